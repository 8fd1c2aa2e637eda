#pragma once

// The native peer of a script SharedObject, and the player's list of them.
//
// A local shared object keeps its `data` between runs in a file (SharedObjectPaths,
// SolFile): read when the object is made, written by flush, close, clear and when the
// player unloads. A write asks the settings for the domain's storage limit; when the data
// would not fit, flush answers "pending" and the question goes to the user, whose answer
// arrives later as onStatus "SharedObject.Flush.Success" or "SharedObject.Flush.Failed".
//
// Files are replaced whole (a temporary file, then a rename), so a player killed during a
// flush leaves the old file or the new one, never a torn one.
//
// Remote shared objects (a streaming server's, with or without a local copy) share this
// record: the flags, server value, store states and send bookkeeping are kept for them,
// and the steps that need a connection are left to the streaming classes.
//
// Lifetime: a peer and its script object live until the player unloads (the manager holds
// the script object), so two getLocal calls with one name always meet the same object.

#include "movie/records/SecurityContext.h"
#include "runtime/ScanRoot.h"
#include "script/ScriptValue.h"
#include "stream/sharedobject/SharedObjectPaths.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class ScriptObject;
class SharedObjectManager;
class StageScriptHost;
struct RemoteSyncState;

// The storage limit and the question for more room, answered by the settings.
class StoragePolicy {
public:
    // Bytes the context may store: -1 never store, -2 unlimited.
    virtual int64_t storageLimit(const SecurityContext* context) = 0;
    // Asks the user for room for neededBytes; the object with objectId is told the answer.
    virtual void requestStorage(const SecurityContext* context, int64_t neededBytes, int32_t objectId) = 0;

protected:
    ~StoragePolicy() = default;
};

class SharedObject {
public:
    enum Flags : uint16_t { kPersistent = 1, kServerPersistent = 2, kLocal = 4, kSecure = 8 };
    // Kind bytes of the script object and of its `data` object.
    static constexpr uint8_t kObjectKind = 19;
    static constexpr uint8_t kDataKind = 20;

    SharedObject(SharedObjectManager& manager, ScriptObject* scriptObject, int32_t id);
    virtual ~SharedObject();

    // ---- The virtual operations (remote objects extend them)
    virtual void detach();
    virtual void newData();
    virtual bool callMethod(const char* name, const ScriptValue* arguments, uint32_t count);
    virtual void raiseStatus(const char* code, const char* level);

    // Forms the paths of an object of code running in context: the movie URL is the
    // context's unless url is given (then the storage domain is exact); false when refused.
    static bool resolvePath(const SecurityContext* context, const std::string& url, const std::string& name,
                            const std::optional<std::string>& localPath, bool findExisting, bool secure,
                            ObjectPaths& out);
    // The paths (of a placeholder object) whose domain folders hold what a domain keeps:
    // the domain of url, else of the context. Local movies share one domain whatever their
    // sandbox, so for a local one these are the folders of both local sandboxes.
    static std::vector<ObjectPaths> domainFolders(const SecurityContext* context, const std::string& url);
    // What the objects of those folders take on the disk.
    static uint64_t domainUsage(const SecurityContext* context, const std::string& url);
    // The storage domain of a URL for the context (the superdomain for trusted code, else
    // as the context's exact-settings choice says); "local" for local files.
    static std::string storageDomain(const SecurityContext* context, const std::string& url, bool exact);

    // ---- Files
    // Reads the existing (or an older) file into `data`; a damaged or foreign file loads
    // nothing.
    void readFile();
    // 1 written (or nothing to write), 0 failed, -1 pending (the question is asked).
    int32_t writeFile(bool mayAsk, int64_t minimumSize);
    // The encoded file; empty tells whether `data` had no member.
    std::vector<uint8_t> serialize(bool& empty);
    // Answers a storage question for needed bytes: writes without asking when the limit now
    // allows it and raises Flush.Success, else Flush.Failed.
    void reportFlush(int64_t needed);
    void close(bool mayAsk);
    void clear();

    ScriptObject* scriptObject() const { return m_scriptObject; }
    ScriptObject* data() const;
    int32_t id() const { return m_id; }
    uint16_t flags() const { return m_flags; }
    bool isDirty() const { return m_dirty; }
    void markDirty() { m_dirty = true; }

    std::string key, name, remoteUri, tag3Path, movieUrl;
    ObjectPaths paths;
    const SecurityContext* context = nullptr;
    uint32_t dataVersion = 0;
    uint32_t serverValue = 0;
    uint16_t m_flags = 0;
    double lastSendTime = 0;
    double sendInterval = 0;
    bool pending = false;
    bool inFlight = false;
    bool awaitingInitialSync = false;
    // A remote object's connection and what the server holds of its data.
    std::unique_ptr<RemoteSyncState> remote;
    SharedObjectManager& manager() const { return m_manager; }

private:
    friend class SharedObjectManager;
    SharedObjectManager& m_manager;
    ScriptObject* m_scriptObject;  // held (counted and traced) by the manager
    int32_t m_id;
    bool m_dirty = false;
    std::vector<uint8_t> m_written;  // the bytes last read or written
};

class SharedObjectManager {
public:
    SharedObjectManager(CorePlayer& core, StageScriptHost& engine);
    ~SharedObjectManager();
    SharedObjectManager(const SharedObjectManager&) = delete;
    SharedObjectManager& operator=(const SharedObjectManager&) = delete;

    CorePlayer& core() { return m_core; }
    StageScriptHost& engine() { return m_engine; }
    void setStoragePolicy(StoragePolicy* policy) { m_policy = policy; }
    StoragePolicy* storagePolicy() const { return m_policy; }

    // Makes the peer of a script object (linked at the head of the list).
    SharedObject* create(ScriptObject* scriptObject);
    // The object with the key (case-blind) of the kind asked for.
    SharedObject* find(const std::string& key, const std::string& remoteUri, bool persistence, bool secure);
    SharedObject* byId(int32_t id);
    // The peer of a script object (null for other objects).
    SharedObject* peerOf(ScriptObject* scriptObject);
    // Every tick (writeFlag 2) and at unload (1, asking not allowed): persistent objects
    // are written when bit 0 of writeFlag is set.
    void serviceAll(int32_t writeFlag, bool mayAsk);
    // Unload: everything is written, then every peer goes.
    void deleteAllObjects();
    // Every live object whose current domain folder is folder will be written again in full.
    void markDomainDirty(const std::string& folder);
    // The stored objects of the domain SharedObject::domainFolders names go (its current
    // and legacy folders); its live objects will be written again in full.
    void deleteDomainObjects(const SecurityContext* context, const std::string& url);
    const std::vector<std::unique_ptr<SharedObject>>& objects() const { return m_objects; }

    // "Could not create shared object." on `_global.System`.
    void raiseCreationFailed();
    // Calls onStatus of object with {code, level}; false when nothing handled it.
    bool raiseStatusOn(ScriptObject* object, const char* code, const char* level, const char* description);

private:
    void syncRoot();

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    StoragePolicy* m_policy = nullptr;
    std::vector<std::unique_ptr<SharedObject>> m_objects;  // newest first
    std::vector<ScriptObject*> m_held;                     // their script objects
    std::unique_ptr<ScanRoot> m_heldRoot;
    int32_t m_nextId = 0;
};

}  // namespace vx
