/*
 * Keeps the `data` of script objects in files under a storage limit per domain, and leaves the
 * server side to RemoteSharedObject. resolvePath turns a context, URL and name into paths,
 * readFile fills `data` from them, and writeFile encodes the members again and compares them with
 * the bytes last read or written. A write over the limit becomes a question to the storage policy,
 * which reportFlush completes after the answer. The manager owns the native peers, holds a
 * reference on each script object, and writes and detaches them all before it destroys them.
 */
#include "stream/sharedobject/SharedObject.h"

#include "movie/player/CorePlayer.h"
#include "net/PlayerGlobals.h"
#include "net/Url.h"
#include "platform/SettingsStore.h"
#include "runtime/CString.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/StageScriptHost.h"
#include "stream/sharedobject/RemoteSharedObject.h"
#include "stream/sharedobject/SolFile.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace vx {

namespace {

// The settings site's folder on the maker's web host (its trusted code keeps the settings
// there).
constexpr const char* kSettingsFolder = "/support/vexilplayer/sys/";

void removeFile(const std::string& path)
{
    // With the error_code overload a missing file or a failed removal does not throw; the result
    // is dropped.
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove(path, ec);
}

}  // namespace

// ---- SharedObject ---------------------------------------------------------------------

std::string SharedObject::storageDomain(const SecurityContext* context, const std::string& url, bool exact)
{
    if (Url::fromText(url.c_str()).isLocal())
        return "local";
    bool useExact = exact;
    if (!exact && context && !context->isTrusted()) {
        // The context's choice is fixed by its first use.
        if (context->version < 8 && context->domain) {
            // Below version 8 the choice belongs to the domain object, so contexts sharing that
            // domain share the lock and the answer. From version 8, or without a domain, each
            // context has its own.
            context->domain->exactSettingsLocked = true;
            useExact = context->domain->exactSettings;
        } else {
            const_cast<SecurityContext*>(context)->exactSettingsLocked = true;
            useExact = context->exactSettings;
        }
    }
    std::string text = url;
    urlDomain(UrlSchemeList(), text, useExact);
    return text;
}

// An empty url stands for the context's own URL. Without a context nothing resolves, so
// domainFolders then returns no folders and domainUsage 0.
bool SharedObject::resolvePath(const SecurityContext* context, const std::string& url, const std::string& name,
                               const std::optional<std::string>& localPath, bool findExisting, bool secure,
                               ObjectPaths& out)
{
    if (!context)
        return false;
    ObjectPathRequest request;
    request.movieUrl = url.empty() ? context->url : url;
    request.localMovie = Url::fromText(request.movieUrl.c_str()).isLocal();
    // These two URLs are markers that domainFolders passes in to name the two local stores. They
    // decide localWithNetwork directly, whatever sandbox the context has.
    if (url == "file:///local" || url == "file:///localWithNet") {
        request.localMovie = true;
        request.localWithNetwork = url == "file:///localWithNet";
    } else if (url.empty()) {
        request.localWithNetwork = context->sandboxType() == kSandboxLocalWithNetwork;
    }
    // A url given by the caller asks for the exact domain, which skips the branch of storageDomain
    // that locks the context's setting; only the context's own URL fixes that choice.
    if (!request.localMovie)
        request.domain = storageDomain(context, request.movieUrl, !url.empty());
    // The settings site's folder keeps the player's own settings in objects of the maker's
    // domain: other code of that folder may use none of the domain's objects.
    if (!context->isTrusted() && request.domain == PlayerGlobals::kMakerDomainSuffix + 1) {
        const Url movie = Url::fromText(context->url.c_str());
        if (movie.path().text() && startsWithNoCase(movie.path().text(), kSettingsFolder))
            return false;
    }
    request.name = name;
    request.localPath = localPath;
    request.findExisting = findExisting;
    request.secure = secure;
    return SharedObjectPaths::resolve(request, out);
}

// The object name "x" is only a filler to get through resolvePath, since callers here use the
// folders of the result and not its files. A local movie yields up to two entries, with and
// without network; a URL that does not resolve is left out.
std::vector<ObjectPaths> SharedObject::domainFolders(const SecurityContext* context, const std::string& url)
{
    const std::string& movie = url.empty() && context ? context->url : url;
    std::vector<std::string> urls{url};
    if (movie.compare(0, 5, "file:") == 0 || Url::fromText(movie.c_str()).isLocal())
        urls = {"file:///local", "file:///localWithNet"};
    std::vector<ObjectPaths> out;
    for (const std::string& u : urls) {
        ObjectPaths paths;
        if (resolvePath(context, u, "x", std::nullopt, false, false, paths))
            out.push_back(std::move(paths));
    }
    return out;
}

uint64_t SharedObject::domainUsage(const SecurityContext* context, const std::string& url)
{
    uint64_t total = 0;
    for (const ObjectPaths& paths : domainFolders(context, url))
        for (const std::string& folder : SharedObjectPaths::domainFolderSpellings(paths.currentDomainFolder))
            total += SharedObjectPaths::folderUsage(folder, std::string(), true);
    return total;
}

SharedObject::SharedObject(SharedObjectManager& manager, ScriptObject* scriptObject, int32_t id)
    : m_manager(manager), m_scriptObject(scriptObject), m_id(id)
{
}

SharedObject::~SharedObject() = default;

// Looked up in the script object on each call and not cached, so it follows newData. Null when the
// slot is missing or holds no object; callers must check.
ScriptObject* SharedObject::data() const
{
    StageScriptHost& engine = m_manager.engine();
    PropertySlot* slot = m_scriptObject->findSlotExact(engine.nameTable()->internName("data", 8));
    return slot && slot->value.isObject() ? slot->value.object() : nullptr;
}

void SharedObject::newData()
{
    StageScriptHost& engine = m_manager.engine();
    ScriptObject* data = engine.newObject(4);
    if (!data)
        return;
    NativeRegistry::makeInstanceOf(&engine, &engine, data, "Object", false);
    data->setKind(kDataKind);
    // The replaced object may still be referenced by scripts, so it goes back to the plain kind
    // and only the new one counts as shared data. This has to happen before the slot is
    // overwritten, while data() still finds the old object.
    if (ScriptObject* old = this->data())
        old->setKind(kKindPlain);
    m_scriptObject->setSlot(engine.nameTable()->internName("data", 8), ScriptValue::fromPointer(data, kTypeObject),
                            kDontDelete | kReadOnly | kForceStore);
}

// The result tells whether the method exists, not what it returned.
bool SharedObject::callMethod(const char* method, const ScriptValue* arguments, uint32_t count)
{
    bool found = false;
    m_manager.engine().interpreter().callMethod(m_scriptObject, method, arguments, count, &found);
    return found;
}

void SharedObject::raiseStatus(const char* code, const char* level)
{
    // A status raised from the tick (a storage question answered) runs in the context of
    // the code that made the object, so that its handler sees that domain's `_global`.
    StageScriptHost& e = m_manager.engine();
    if (context && !e.interpreter().running())
        e.withContext(const_cast<SecurityContext*>(context),
                      [&](ScriptObject*) { m_manager.raiseStatusOn(m_scriptObject, code, level, nullptr); });
    else
        m_manager.raiseStatusOn(m_scriptObject, code, level, nullptr);
}

// Read the bytes together with `empty`: no bytes with `empty` true means there is no data object,
// no bytes with `empty` false means the encoding failed. writeFile stops only on the second.
std::vector<uint8_t> SharedObject::serialize(bool& empty)
{
    StageScriptHost& engine = m_manager.engine();
    ZdeStream out(&engine, &engine, false);
    ZdeSharedData shared;
    shared.data = data();
    shared.version = dataVersion;
    shared.localObject = m_flags & kLocal;
    empty = true;
    if (!shared.data)
        return {};
    SolFile::serialize(out, name, serverValue, shared, tag3Path, empty);
    // Data too big to encode gives no file (not a cut one).
    if (out.buffer().error()) {
        empty = false;
        return {};
    }
    return std::vector<uint8_t>(out.buffer().bytes(), out.buffer().bytes() + out.buffer().position());
}

void SharedObject::readFile()
{
    bool migrate = false;
    std::string file = paths.existingFile;
    if (file.empty()) {
        file = paths.olderFile;
        migrate = true;
    }
    std::vector<uint8_t> bytes;
    if (file.empty() || !SolFile::readWhole(file, bytes))
        return;
    StageScriptHost& engine = m_manager.engine();
    ZdeSharedData shared;
    shared.data = data();
    shared.localObject = m_flags & kLocal;
    uint32_t server = 0;
    if (!SolFile::read(bytes.data(), static_cast<uint32_t>(bytes.size()), name, &engine, &engine, shared, server))
        return;
    dataVersion = shared.version;
    serverValue = server;
    // A remote object whose file was read with `changed` set still has something for the server,
    // so it is marked pending.
    if (!(m_flags & kLocal) && shared.changed)
        pending = true;
    if (!migrate) {
        // Keeping the bytes as read lets the next writeFile see that nothing changed and leave the
        // file alone.
        m_written = std::move(bytes);
        return;
    }
    // A file of the older location moves to the current one.
    m_dirty = true;
    // The older file goes only after a result of 1. If the write was refused (0) or waits for an
    // answer (-1), it is still the sole copy on disk.
    if (writeFile(true, 0) == 1)
        removeFile(file);
}

// Returns 1 when the file is up to date, 0 when nothing could be written and -1 when the user's
// storage question is open. A minimumSize above 0 also checks that this much room is allowed, even
// if the data is unchanged.
int32_t SharedObject::writeFile(bool mayAsk, int64_t minimumSize)
{
    if (!(m_flags & kPersistent))
        return 0;
    bool empty = true;
    std::vector<uint8_t> bytes = serialize(empty);
    if (bytes.empty() && !empty)
        return 0;
    // Changes are found by comparing with what the file holds.
    const bool dirty = m_dirty || bytes != m_written;
    if (!dirty && minimumSize == 0)
        return 1;
    StoragePolicy* policy = m_manager.storagePolicy();
    // -2 means no limit is applied, as when there is no policy. -1 is turned below into a limit of
    // 0 that must not lead to a question.
    int64_t limit = policy ? policy->storageLimit(context) : -2;
    if (!dirty && (limit > minimumSize || limit == -2))
        return 1;
    if (!paths.currentFile.empty()) {
        if (limit == -1) {
            limit = 0;
            mayAsk = false;
        }
        if (limit != -2) {
            // Every spelling of the host's folder counts against the domain's one limit.
            int64_t used = 0;
            for (const std::string& folder : SharedObjectPaths::domainFolderSpellings(paths.currentDomainFolder))
                used += static_cast<int64_t>(SharedObjectPaths::folderUsage(folder, paths.existingFile, true));
            const int64_t needed = std::max<int64_t>(minimumSize > 0 ? minimumSize : 0, int64_t(bytes.size()));
            // With a limit of 100000, 95000 used and 6000 bytes to write, 6000 exceeds the 5000
            // left, so the policy is asked for a total of 101000. The arithmetic is signed, so a
            // domain already over its limit gives a negative remainder and is refused too.
            if (needed > limit - used) {
                if (!mayAsk || !policy)
                    return 0;
                policy->requestStorage(context, needed + used, m_id);
                return -1;
            }
        }
        // Trusted code writes to the legacy path, all other code to the current one.
        const bool trusted = context && context->isTrusted();
        const std::string& target = trusted ? paths.legacyFile : paths.currentFile;
        if (empty) {
            // An object without members leaves no file.
            removeFile(target);
            // For trusted code this is the same path as the target; removing it twice does no
            // harm.
            removeFile(paths.legacyFile);
            paths.existingFile.clear();
        } else {
            if (!replaceFileAtomically(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
                return 0;
            paths.existingFile = target;
        }
    }
    // The failing paths return before this point, so the dirty mark and the old bytes stay and a
    // later write tries again.
    m_dirty = false;
    m_written = std::move(bytes);
    return 1;
}

// The limit is read again because the answer may have changed it. The write may not ask a second
// time, so it ends in 1 or 0 and exactly one status is raised.
void SharedObject::reportFlush(int64_t needed)
{
    StoragePolicy* policy = m_manager.storagePolicy();
    const int64_t limit = policy ? policy->storageLimit(context) : -2;
    if (limit != -2 && limit < needed) {
        raiseStatus("SharedObject.Flush.Failed", "error");
        return;
    }
    // Forces the write past the check for unchanged data.
    m_dirty = true;
    const int32_t result = writeFile(false, 0);
    raiseStatus(result == 1 ? "SharedObject.Flush.Success" : "SharedObject.Flush.Failed",
                result == 1 ? "status" : "error");
}

void SharedObject::close(bool mayAsk)
{
    if (m_flags & kPersistent)
        writeFile(mayAsk, 0);
    if (!(m_flags & kLocal))
        RemoteSharedObject::close(*this);
}

void SharedObject::clear()
{
    // Closing goes through the script method and comes before newData, while the members are still
    // there to be compared and sent.
    if (!(m_flags & kLocal))
        callMethod("close", nullptr, 0);
    // Only the local copy starts again: what the server holds is not deleted, and comes
    // back with the next connect.
    if (remote)
        remote->agreed.clear();
    newData();
    dataVersion = 0;
    m_dirty = true;
    writeFile(false, 0);
}

// The order matters: close still needs `data` and the peer. Afterwards the script object's native
// pointer is zeroed, because scripts can keep that object longer than the peer lives.
void SharedObject::detach()
{
    close(false);
    if (ScriptObject* d = data())
        d->setKind(kKindPlain);
    m_scriptObject->setNativeData(0);
}

// ---- SharedObjectManager --------------------------------------------------------------

SharedObjectManager::SharedObjectManager(CorePlayer& core, StageScriptHost& engine) : m_core(core), m_engine(engine)
{
    m_heldRoot = std::make_unique<ScanRoot>(engine.gc(), nullptr, 0);
}

SharedObjectManager::~SharedObjectManager() { deleteAllObjects(); }

// The root holds the raw address and byte size of m_held, so this must follow every change to the
// vector: growth can move the storage and leave the collector scanning freed memory.
void SharedObjectManager::syncRoot() { m_heldRoot->set(m_held.data(), m_held.size() * sizeof(ScriptObject*)); }

SharedObject* SharedObjectManager::create(ScriptObject* scriptObject)
{
    auto peer = std::make_unique<SharedObject>(*this, scriptObject, ++m_nextId);
    scriptObject->addRef();
    m_held.push_back(scriptObject);
    syncRoot();
    scriptObject->setKind(SharedObject::kObjectKind);
    scriptObject->setNativeData(reinterpret_cast<intptr_t>(peer.get()));
    // Inserted at the front, so searches meet the newest object first. The list owns the peer; the
    // returned pointer is borrowed.
    m_objects.insert(m_objects.begin(), std::move(peer));
    return m_objects.front().get();
}

// An empty remoteUri matches only local objects and ignores persistence. Otherwise the object must
// be remote, with the same URI and the same server persistence.
SharedObject* SharedObjectManager::find(const std::string& key, const std::string& remoteUri, bool persistence,
                                        bool secure)
{
    for (const auto& o : m_objects) {
        // The masked flag is reduced to a bool before comparing; a raw mask value such as 4 would
        // never equal true, which compares as 1.
        if (!equalsNoCase(o->key, key) || bool(o->flags() & SharedObject::kSecure) != secure)
            continue;
        if (remoteUri.empty() ? (o->flags() & SharedObject::kLocal) != 0
                              : (!(o->flags() & SharedObject::kLocal) && equalsNoCase(o->remoteUri, remoteUri) &&
                                 bool(o->flags() & SharedObject::kServerPersistent) == persistence))
            return o.get();
    }
    return nullptr;
}

SharedObject* SharedObjectManager::byId(int32_t id)
{
    for (const auto& o : m_objects)
        if (o->id() == id)
            return o.get();
    return nullptr;
}

// The peer is found through the list and not through the native pointer, so a script object whose
// peer is gone gives null.
SharedObject* SharedObjectManager::peerOf(ScriptObject* scriptObject)
{
    if (!scriptObject || scriptObject->kind() != SharedObject::kObjectKind)
        return nullptr;
    for (const auto& o : m_objects)
        if (o->scriptObject() == scriptObject)
            return o.get();
    return nullptr;
}

void SharedObjectManager::serviceAll(int32_t writeFlag, bool mayAsk)
{
    // An index stays usable if the list grows during a call, where an iterator would not. As
    // create inserts at the front, the current object would then be visited again.
    for (size_t i = 0; i < m_objects.size(); ++i) {
        SharedObject* o = m_objects[i].get();
        if (o->remote)
            RemoteSharedObject::sendChanges(*o, false);
        // Only bit 0 of writeFlag asks for files: 3 writes them, 2 just sends remote changes.
        if ((writeFlag & 1) && (o->flags() & SharedObject::kPersistent))
            o->writeFile(mayAsk, 0);
    }
}

void SharedObjectManager::deleteAllObjects()
{
    // No questions here, since the objects are gone before an answer could reach them. The peers
    // are destroyed before the references to their script objects are released.
    serviceAll(1, false);
    for (const auto& o : m_objects)
        o->detach();
    m_objects.clear();
    for (ScriptObject* held : m_held)
        held->release();
    m_held.clear();
    syncRoot();
}

void SharedObjectManager::markDomainDirty(const std::string& folder)
{
    for (const auto& o : m_objects)
        if (o->paths.currentDomainFolder == folder) {
            // An open object keeps its members in memory after its folder is deleted. The mark
            // makes its next write create the file again, and the cleared path stops it from
            // naming a file that no longer exists.
            o->markDirty();
            o->paths.existingFile.clear();
        }
}

void SharedObjectManager::deleteDomainObjects(const SecurityContext* context, const std::string& url)
{
    for (const ObjectPaths& paths : SharedObject::domainFolders(context, url)) {
        for (const std::string& folder : SharedObjectPaths::domainFolderSpellings(paths.legacyDomainFolder))
            SharedObjectPaths::deleteFolder(folder, true);
        for (const std::string& folder : SharedObjectPaths::domainFolderSpellings(paths.currentDomainFolder)) {
            SharedObjectPaths::deleteFolder(folder, true);
            markDomainDirty(folder);
        }
    }
}

// Returns whether the object has an onStatus handler, not whether the handler succeeded.
bool SharedObjectManager::raiseStatusOn(ScriptObject* object, const char* code, const char* level,
                                        const char* description)
{
    if (!object)
        return false;
    StageScriptHost& e = m_engine;
    ScriptObject* info = e.newObject(4);
    if (!info)
        return false;
    NativeRegistry::makeInstanceOf(&e, &e, info, "Object", false);
    auto set = [&](const char* member, const char* text) {
        ScriptValue v;
        v.setStringVersioned(&e, text, 8);
        info->setSlot(e.nameTable()->internName(member, 8), v, 0);
    };
    set("code", code);
    set("level", level);
    if (description)
        set("description", description);
    ScriptValue argument = ScriptValue::fromPointer(info, kTypeObject);
    bool found = false;
    e.interpreter().callMethod(object, "onStatus", &argument, 1, &found);
    return found;
}

// With no shared object to carry the status, it goes to the global System object, and is dropped
// silently if that is missing.
void SharedObjectManager::raiseCreationFailed()
{
    ScriptObject* global = m_engine.getGlobal(true);
    if (!global)
        return;
    ScriptValue system = m_engine.interpreter().getMember(global, m_engine.nameTable()->internName("System", 8), 0);
    if (system.isObject())
        raiseStatusOn(system.object(), "SharedObject.Failed", "error", "Could not create shared object.");
}

}  // namespace vx
