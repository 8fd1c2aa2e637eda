#pragma once

// LocalConnection (class 2200: connect, send, close, domain): a movie calls a method, by
// name and with arguments, on a LocalConnection object that another movie connected under
// a connection name, in this player or in another player process of the user.
//
// Every player of the user shares one block (stream/LocalConnectionBlock.h) holding the
// list of connected names and one message slot. A player that sends queues the message
// here; on every tick the hub delivers the message in the slot when it names one of this
// player's listeners, and posts its own oldest queued message when the slot is free,
// telling the sender through onStatus whether anyone listed the name. A message is a run
// of ZDE values: the connection name, the sender's domain, what the receiving level
// carries of the sender's security (exact-domain and https flags; sandbox type, version
// and, for local movies that read files, the movie's path), the method name and the
// arguments, the last one first.
//
// The hub takes the block's lock only for the block's own work: the listener's
// allowDomain, the called method and onStatus run after it was let go, so a long script
// never stalls the other players. A lock that stays busy is waited for a bounded time
// (the tick tries again at the next one).

#include "script/HeldValues.h"
#include "script/NativeRegistry.h"
#include "script/ScriptValue.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class ScriptObject;
class StageScriptHost;
class WeakHandle;
class ZdeStream;
namespace platform {
class SharedBlockFile;
}

// The values of a message, read from its bytes. Only plain values (numbers, booleans,
// texts, null and undefined) are taken for the fields before the arguments; anything
// else there marks the message damaged.
struct LocalConnectionMessage {
    std::string name;
    std::string domain;
    int32_t level = 1;              // 1, 2 or 3, by what the message carries
    bool exactDomain = false;       // levels 2 and 3
    bool https = false;             // levels 2 and 3
    bool hasSandbox = false;        // level 3
    int32_t sandboxType = 0;
    int32_t version = 0;
    std::string filePath;           // sandbox type 1
    std::string method;
    bool damaged = false;
};

namespace LocalConnectionMessages {
// Reads the first value when it is a text; false otherwise (the stream stays put).
bool readText(ZdeStream& in, StageScriptHost& engine, std::string& out);
// Reads a message's fields; the arguments that follow are read into arguments in the
// order they come (the last argument first). The stream must be over the message alone.
void read(ZdeStream& in, StageScriptHost& engine, LocalConnectionMessage& message, HeldValues* arguments);
}  // namespace LocalConnectionMessages

class LocalConnectionHub {
public:
    static constexpr int32_t kExpiryMs = 5000;
    // Messages a player keeps waiting for the slot; sends beyond it are refused.
    static constexpr size_t kMaxQueued = 1024;
    // Bounded lock waits: a script's request, and the tick's.
    static constexpr int32_t kScriptWaitMs = 1000;
    static constexpr int32_t kTickWaitMs = 20;

    // Opens the shared block; without it every operation that needs the lock fails.
    LocalConnectionHub(CorePlayer& core, StageScriptHost& engine);
    // The player's names leave the list; queued messages are dropped.
    ~LocalConnectionHub();
    LocalConnectionHub(const LocalConnectionHub&) = delete;
    LocalConnectionHub& operator=(const LocalConnectionHub&) = delete;

    bool hasBlock() const { return m_block != nullptr; }

    // The script members, on a LocalConnection object.
    bool connect(ScriptObject* object, const std::string& fullName);
    bool close(ScriptObject* object);
    // The receiving name's protocol level (0: not listed, or the block cannot be had).
    int32_t listenerProtocol(const std::string& fullName);
    bool queueMessage(ScriptObject* sender, const uint8_t* bytes, uint32_t size);
    size_t queuedCount() const { return m_queue.size(); }
    size_t listenerCount() const { return m_listeners.size(); }

    // Once per tick.
    void pump();

    // The object's domain: "localhost" for a local movie, else its URL's domain (exact or
    // superdomain form); empty when the object has no security context.
    static std::string domainOf(ScriptObject* object, bool exact);
    static bool isHttpsMovie(ScriptObject* object);

private:
    struct Listener {
        std::string name;
        std::unique_ptr<WeakHandle> object;
    };
    struct Queued {
        std::vector<uint8_t> bytes;
        std::unique_ptr<WeakHandle> sender;
    };
    class Lock;

    int32_t lock(int32_t waitMs);
    void unlock();
    void purgeDeadListeners();
    void expireMessage();
    // Takes the message in the slot when it names a live listener of this player.
    bool takeMessage(std::vector<uint8_t>& bytes, Listener*& listener);
    void deliver(const std::vector<uint8_t>& bytes, ScriptObject* listener);
    // Posts the oldest queued message; 0 nothing posted, 1 listed ("status"), 2 not ("error").
    int32_t postMessage(Queued& posted);
    void tellSender(const Queued& posted, bool listed);

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    std::unique_ptr<platform::SharedBlockFile> m_file;
    uint8_t* m_block = nullptr;
    int32_t m_depth = 0;
    uint32_t m_lockTime = 0;
    std::vector<Listener> m_listeners;  // newest first
    std::deque<Queued> m_queue;
};

namespace LocalConnectionNatives {
// The members of class 2200; hubOf gives the hub of the player the call runs in (made on
// first use), or null.
void dispatchNative(NativeCall& call, const std::function<LocalConnectionHub*()>& hubOf);
}

}  // namespace vx
