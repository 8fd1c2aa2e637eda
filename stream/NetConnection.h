#pragma once

// The native peer of a script NetConnection, and the player's list of them.
//
// A connection goes to a streaming server ("kvsp:", "kvspt:", "kvsps:"), carried by a
// KvspConnection; to a remoting gateway ("http:", "https:" and relative URLs), carried by
// RemotingConnections that batch the calls of a frame into one POST; or to null, a
// connection without a server. Everything here runs on the UI thread: the transport's
// threads only fill the connection's queue, which the tick drains.
//
// Commands are ZDE values written one after another: the name, the transaction id, the
// command object (or null), then the arguments. Replies are "_result" and "_error" with
// the id of the call they answer; a call made with a responder object gets a fresh id and
// its reply runs the responder's onResult or onStatus.
//
// Lifetime: the manager holds each connection's script object and its responders' objects
// (counted and traced) until the connection goes: when its transport has ended, when the
// script closes it or connects again, or when the player unloads. A connection to null,
// which nothing answers, does not keep its object: it goes when the object is collected.

#include "script/HeldValues.h"
#include "script/ScriptValue.h"
#include "stream/kvsp/KvspConnection.h"
#include "stream/kvsp/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class NetConnectionManager;
class RemotingConnection;
class ScanRoot;
class ScriptObject;
class SharedObjectManager;
class StageScriptHost;
struct NativeCall;
struct SecurityContext;

// Runs body as the scripts of a security context run: the handlers that network replies
// call run outside any block, so that context becomes the player's current one and its
// `_global` the interpreter's for the duration. A null context keeps the running scope.
void withSecurityScope(StageScriptHost& engine, SecurityContext* context, const std::function<void()>& body);

// What a connection knows of a stream on it: where the messages and events for the stream's
// id go, and how the stream learns that the connection goes.
class ConnectionStream {
public:
    virtual ~ConnectionStream() = default;
    // Receive thread: a message of the stream, or one of its events.
    virtual void pushIncoming(kvsp::MessagePtr message) = 0;
    // The connection goes: the stream's channels are closed on its writer.
    virtual void detach() = 0;
    // Whether the inbox holds as much as it may before the receive thread waits.
    virtual bool inboxFull() const = 0;
};

class NetConnection : public kvsp::KvspConnectionOwner {
public:
    enum class Kind { Kvsp, Http, Null };
    // Commands of a tick: at most this many messages of a queue are taken.
    static constexpr int32_t kMessagesPerTick = 16;
    // Values decoded from one command message at most.
    static constexpr int32_t kMaxCommandValues = 64;

    NetConnection(NetConnectionManager& manager, ScriptObject* object, std::string url, Kind kind,
                  SecurityContext* context);
    ~NetConnection() override;
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Prepares the connect commands and starts the transport; false when it could not start.
    bool startTransport(const std::string& host, int32_t port, kvsp::KvspKind kind, const std::string& app,
                        const std::string& movieUrl, const std::string& tcUrl, const ScriptValue* extra,
                        int32_t extraCount);

    // ---- Script operations
    // A call: by command on the transport, or into the remoting batch of an HTTP connection.
    void call(const ScriptValue& name, ScriptObject* responder, const ScriptValue* args, int32_t count);
    void addHeader(const std::string& name, bool mustUnderstand, const ScriptValue* value);
    // Closes the transport and the remoting connections (the script's close and connect).
    void closeTransport();

    // ---- Status
    // {code, level} to the object's onStatus; an unhandled error goes on to System's.
    void raiseStatus(const char* code, const char* level, ScriptValue info = ScriptValue::undefined());
    void onConnectResult(bool ok, ScriptValue info);
    // "isConnected" false, Connect.Closed (unless an onStatus of this connection runs), then the
    // object is let go.
    void onClosed();
    bool isConnectedMember();

    // ---- The tick
    void processCommands();
    void drainSharedObjectMessages(SharedObjectManager* objects);
    void sendRemotingBatch();
    // Still worth keeping: the transport is open, a null connection's object is there, or an
    // HTTP connection still has remoting connections.
    bool alive() const;
    // Waiting for the network: a connect reply, or the answer to a call with a responder.
    bool awaitingReply();

    // Delivers a remoting reply's value to a method by target path or responder id (the
    // remoting connection's reply parse).
    ScriptObject* findResponder(uint32_t id);
    void removeResponder(uint32_t id);
    // The responders still held, awaiting an answer.
    size_t responderCount() const { return m_responders.size(); }
    void removeRemoting(RemotingConnection* remoting);
    // The remoting connection that collects new calls (null for other connections).
    RemotingConnection* firstRemoting();
    bool firstRemotingIs(const RemotingConnection* remoting) const
    {
        return !m_remotings.empty() && m_remotings.front().get() == remoting;
    }

    // ---- KvspConnectionOwner
    kvsp::MessageQueue& connectionQueue() override { return *m_queue; }
    kvsp::PendingConnect& pendingConnect() override { return m_pending; }
    bool routeToStream(kvsp::MessagePtr& message) override;
    void streamEvent(uint32_t streamId, uint16_t event) override;
    bool streamBacklogFull(uint32_t streamId) override;

    NetConnectionManager& manager() { return m_manager; }
    ScriptObject* object() const { return m_object; }
    const std::string& url() const { return m_url; }
    Kind kind() const { return m_kind; }
    bool inStatus() const { return m_inStatus; }
    kvsp::KvspConnection* transport() const { return m_transport.get(); }
    SecurityContext* context() const { return m_context; }
    // The object goes (the connection forgets it; the record is dropped by the tick).
    void detachObject();
    // A null connection answers no calls: it lives only as long as its object, which it
    // then does not keep. The object's collection ends it (the tick drops the record).
    void stopKeepingObject();
    void objectCollected() { m_object = nullptr; }
    // Sends a type and payload on the connection's queue.
    void sendMessage(uint8_t type, const uint8_t* bytes, uint32_t length);
    // Writes the values as one command and sends it on the connection's queue.
    void sendCommand(const ScriptValue* values, int32_t count);

    // ---- Streams on this connection (their channels and inboxes)
    void addStream(ConnectionStream* stream);
    void removeStream(ConnectionStream* stream);
    // The stream holds the id from now on: what the transport kept for it moves to its inbox.
    void claimStream(ConnectionStream* stream, uint32_t streamId);
    // A responder for a stream's command: its transaction id.
    uint32_t addResponder(ScriptObject* responder);
    // Runs a server's call: a name with "/" names a target path (from the root of level 0
    // when it starts with "/"), others a method of `self`. False when no function ran.
    bool callByPath(ScriptObject* self, const std::string& name, const ScriptValue* args, int32_t count,
                    ScriptValue& result);

private:
    friend class NetConnectionManager;
    struct Responder {
        uint32_t id;
        ScriptObject* object;  // counted
    };
    void handleCommand(const HeldValues& values);

    NetConnectionManager& m_manager;
    ScriptObject* m_object;  // counted; null once detached
    std::string m_url;
    Kind m_kind;
    SecurityContext* m_context;  // lasting: the security manager keeps it
    uint32_t m_transactionCounter = 1;
    bool m_inStatus = false;
    bool m_connectAnswered = false;  // the server answered the connect command
    std::vector<Responder> m_responders;
    std::vector<std::shared_ptr<RemotingConnection>> m_remotings;  // the first collects new calls
    kvsp::PendingConnect m_pending;
    std::unique_ptr<kvsp::KvspConnection> m_transport;
    std::unique_ptr<kvsp::MessageQueue> m_queue;
    // The streams, with the ids they hold (0: none yet), guarded against the receive thread.
    std::mutex m_streamsLock;
    std::vector<std::pair<ConnectionStream*, uint32_t>> m_streams;
};

// The player's connections, serviced once a tick and closed at unload.
class NetConnectionManager {
public:
    // A closing connection's transport gets this long to end at unload.
    static constexpr uint32_t kCloseWaitMs = 3000;

    NetConnectionManager(CorePlayer& core, StageScriptHost& engine);
    ~NetConnectionManager();
    NetConnectionManager(const NetConnectionManager&) = delete;
    NetConnectionManager& operator=(const NetConnectionManager&) = delete;

    CorePlayer& core() { return m_core; }
    StageScriptHost& engine() { return m_engine; }
    kvsp::KvspSettings& settings() { return m_settings; }
    void setSharedObjects(SharedObjectManager* objects) { m_objects = objects; }
    SharedObjectManager* sharedObjects() const { return m_objects; }

    NetConnection* add(std::unique_ptr<NetConnection> connection);
    // The record of a script object (null for other objects).
    NetConnection* of(ScriptObject* object);
    // Drops a record at once (its object let go, its transport retired).
    void remove(NetConnection* connection);

    // Tick, before the frames: the retired transports are reaped, then each connection's
    // commands and shared-object messages are handled; a connection whose transport ended
    // goes (with Connect.Closed, or Connect.Failed when it never connected).
    void service();
    // Tick, after the frames: each HTTP connection sends its batch of calls.
    void sendRemotingBatches();
    // Unload: every connection goes; transports get kCloseWaitMs to end.
    void closeAll();
    // Whether a connection waits for the network (vexil-headless waits before a frame).
    bool awaitingReplies();
    // Waits up to timeoutMs while a connection awaits a reply that has not arrived.
    void settle(uint32_t timeoutMs);

    // The counted script objects the connections keep (their own and their responders').
    void hold(ScriptObject* object);
    void letGo(ScriptObject* object);

    const std::vector<std::unique_ptr<NetConnection>>& connections() const { return m_connections; }

private:
    void syncRoot();

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    SharedObjectManager* m_objects = nullptr;
    kvsp::KvspSettings m_settings;
    std::vector<std::unique_ptr<NetConnection>> m_connections;
    kvsp::RetiredConnections m_retired;
    std::vector<ScriptObject*> m_held;
    std::unique_ptr<ScanRoot> m_heldRoot;
    friend class NetConnection;
};

// A connect URL completed against the movie's URL: "kvsp:", "kvspt:", "kvsps:", "http:" and
// "https:" (any case; other text is taken as "http:" text); "scheme:/path" gets the movie's
// host ("localhost" for a local movie), a relative HTTP path the movie's folder. False when
// nothing usable is left (a streaming URL must name a path from the root).
bool completeConnectUrl(const std::string& text, const std::string& movieUrl, std::string& out);

// Where a streaming URL points: host, port (-1 when none is given) and application path.
struct ConnectTarget {
    std::string host;
    int32_t port = -1;
    std::string app;
};
void splitConnectUrl(const std::string& url, ConnectTarget& target);

// The natives of NetConnection (class 2100).
namespace NetConnectionNatives {
void dispatchNative(NativeCall& call);
}

}  // namespace vx
