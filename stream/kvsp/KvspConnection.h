#pragma once

// The transport of one streaming connection.
//
// Its connect-and-send thread finds a route to the server: proxy discovery (unless the
// host is the local machine), a direct TCP connection (for "kvsp:" URLs without a port
// on 1935, then 443, then 80), then the HTTP tunnel on port 80; "kvspt:" and "kvsps:" URLs
// go through the tunnel (port 80, or 443 encrypted) at once. It then paces the chunk
// writer's output onto the socket or the tunnel at the peer's bandwidth (SendPacer),
// within the writer's acknowledgement window. Its receive thread feeds what arrives to
// the chunk reader and routes each finished message by stream id: 0 to the connection's
// own queue, others to the stream holding the id (or, for an id no stream holds yet, kept
// until a stream claims it; audio for such an id is dropped).
//
// Ending: close() records the reason and interrupts every blocking point at once (the
// socket is shut down, a connection attempt in progress and the tunnel's requests are
// cancelled, the send loop is woken), so both threads end within moments even when the
// server has stopped answering; the UI thread never waits for the network. A connection
// is freed only once both threads have ended (RetiredConnections); its owner detaches
// first, so no message reaches a freed owner.

#include "stream/kvsp/ChunkReader.h"
#include "stream/kvsp/ChunkWriter.h"
#include "stream/kvsp/DhcpPacket.h"
#include "stream/kvsp/HttpTunnel.h"
#include "stream/kvsp/KvspMessage.h"
#include "stream/kvsp/MessageQueue.h"

#include "runtime/Thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vx {
class Socket;
}

namespace vx::kvsp {

class ProxyDiscovery;

enum class KvspKind : int32_t { Direct = 1, Tunnel = 3, SecureTunnel = 4 };

// The player's settings for streaming connections.
struct KvspSettings {
    // Where proxy discovery sends its request: the local network's broadcast address by
    // default; tests and CI name a port on 127.0.0.1.
    std::string discoveryAddress = "255.255.255.255";
    // Time limit of one direct connection attempt.
    int32_t connectTimeoutMs = 10000;
    // Time limit of one tunnel request.
    int32_t tunnelRequestTimeoutMs = 30000;
    // Test hooks: a direct connection, or a tunnel, to port A goes to port B instead.
    std::map<int32_t, int32_t> directPortRoutes;
    std::map<int32_t, int32_t> tunnelPortRoutes;
};

// What a connection is asked to reach, read from the connect URL and the connection's
// script object.
struct ConnectArguments {
    std::string host;
    int32_t port = -1;  // -1: the URL gives none
    KvspKind kind = KvspKind::Direct;
    std::string contentType;   // the tunnel's; empty keeps the default
    bool combinePackets = false;  // keep the socket's packet coalescing
    int32_t discoveryPort = 67;
    std::string uri;
    int32_t zone = 0;          // -1: no discovery
    bool discoveryOnly = false;
    int32_t discoveryWaitMs = 100;
    KvspSettings settings;
};

// What the transport needs of the connection that owns it. The transport calls it from its
// threads while holding its owner lock; detachOwner() waits for such a call to end.
class KvspConnectionOwner {
public:
    virtual ~KvspConnectionOwner() = default;
    // The connection's own queue: its outgoing channel and the messages of stream id 0.
    virtual MessageQueue& connectionQueue() = 0;
    virtual PendingConnect& pendingConnect() = 0;
    // Hands a message whose stream id is not 0 to the stream holding that id; false (the
    // message untouched) when no stream does.
    virtual bool routeToStream(MessagePtr& message) = 0;
    // A user-control event for a stream: 0 begin, 1 end, 2 dry, 4 recorded.
    virtual void streamEvent(uint32_t streamId, uint16_t event) = 0;
    // Whether the stream holding the id has all the commands and events waiting that it
    // may: the receive thread then waits for the player to take some.
    virtual bool streamBacklogFull(uint32_t /*streamId*/) { return false; }
};

class KvspConnection : private ChunkInput, private ChunkOutput, private ReaderEventSink {
public:
    // A socket takes and gives bytes in batches of up to 64 KB: one system call per batch
    // rather than per 4 KB. A tunnel's batch is one "/send" request of at most 8 KB.
    static constexpr int32_t kReceiveBufferSize = 65536;
    static constexpr int32_t kDirectSendCapacity = 65536;
    static constexpr int32_t kTunnelSendCapacity = 8192;

    explicit KvspConnection(KvspConnectionOwner* owner);
    // Closes and waits for both threads (which end promptly once closed).
    ~KvspConnection() override;
    KvspConnection(const KvspConnection&) = delete;
    KvspConnection& operator=(const KvspConnection&) = delete;

    // The two prepared connect commands: the one for a connection through a discovered
    // proxy and the one without.
    void setConnectCommands(MessagePtr viaProxy, MessagePtr direct);
    // Starts the connect-and-send thread; false when it could not start (the connection is
    // then closed).
    bool start(ConnectArguments arguments);
    // Any thread. A reason other than 0 ends the connection (the first reason recorded
    // stays); 0 only gives up the connection attempt in progress.
    void close(int32_t reason);
    bool isOpen() const { return m_closeReason.load() == 0; }
    int32_t closeReason() const { return m_closeReason.load(); }
    bool threadsFinished() const { return !m_sendRunning.load() && !m_receiveRunning.load(); }
    // Wakes the send loop (new messages, acknowledgements).
    void wake() { m_wake.set(); }
    // The owner goes: from now on nothing is handed to it.
    void detachOwner();

    ChunkWriter& writer() { return m_writer; }
    // Moves the messages held for a stream id that no stream claimed until now.
    void takeUnclaimed(uint32_t streamId, MessageList& into);
    // The payload bytes held for stream ids no stream claimed yet.
    size_t unclaimedBytes();

    // After connecting: the port reached, whether through the tunnel, and the proxy's reply
    // when the connection went through one.
    bool isConnected() const { return m_connected.load(); }
    int32_t connectedPort() const { return m_connectedPort.load(); }
    bool viaTunnel() const { return m_tunnelMode.load(); }
    std::optional<DiscoveryReply> proxy();

private:
    void run();
    void findRoute();
    bool connectOnce(const std::string& host, int32_t port, KvspKind kind);
    void sendLoop();
    bool flush();
    void receiveLoop();
    void dispatchReceived();
    void route(MessagePtr message);
    // Waits while the connection is open and the place of the id (0: the connection's own
    // queue, else the stream holding it) holds all the commands it may.
    void waitWhileBacklogged(uint32_t streamId);
    int32_t routedPort(int32_t port, KvspKind kind) const;
    void recordClose(int32_t reason);

    // ChunkInput: the received bytes not yet read, copied or lent.
    int32_t read(uint8_t* dest, int32_t count) override;
    int32_t peek(const uint8_t*& bytes) override;
    void consume(int32_t count) override;
    // ChunkOutput: into the send buffer, copied or put in its lent room.
    int32_t write(const uint8_t* bytes, int32_t count) override;
    int32_t space(uint8_t*& bytes) override;
    void commit(int32_t count) override;
    bool onReaderEvent(ReaderEvent event, ReaderEventData& data) override;

    std::mutex m_ownerLock;
    KvspConnectionOwner* m_owner;

    ConnectArguments m_arguments;
    ChunkReader m_reader;
    ChunkWriter m_writer;
    HttpTunnel m_tunnel;
    std::unique_ptr<ProxyDiscovery> m_discovery;
    MessagePtr m_connectViaProxy;
    MessagePtr m_connectDirect;

    std::mutex m_socketLock;  // guards replacing the socket against a shutdown
    std::unique_ptr<Socket> m_socket;

    std::thread m_sendThread;
    std::thread m_receiveThread;
    std::atomic<bool> m_sendRunning{false};
    std::atomic<bool> m_receiveRunning{false};
    ThreadEvent m_wake;

    std::atomic<int32_t> m_closeReason{0};
    std::atomic<bool> m_attemptAbandoned{false};
    std::atomic<bool> m_idleRequested{false};
    std::atomic<bool> m_tunnelMode{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int32_t> m_connectedPort{0};

    std::mutex m_stateLock;  // guards the two below
    // Messages for stream ids no stream holds yet; a server that sends on ids nobody
    // claims does not grow them past this.
    static constexpr int32_t kMaxUnclaimed = 256;
    // And at most this many payload bytes of them (the newest message is always kept).
    static constexpr size_t kMaxUnclaimedBytes = size_t(8) << 20;
    // What the connection's own queue may hold before the receive thread waits for the
    // player to take some (the server is then held back by the socket): room for the
    // longest message and more.
    static constexpr size_t kMaxConnectionBacklog = size_t(16) << 20;
    MessageList m_unclaimed;
    size_t m_unclaimedBytes = 0;
    std::optional<DiscoveryReply> m_proxy;

    std::vector<uint8_t> m_receiveBuffer;
    int32_t m_receiveOffset = 0;
    int32_t m_receiveCount = 0;
    std::vector<uint8_t> m_sendBuffer;
    int32_t m_sendCount = 0;
    int32_t m_sendCapacity = kDirectSendCapacity;
    int32_t m_passLimit = 0;  // what the send buffer may hold in this pass of the send loop
};

// Connections whose owners went, kept until both their threads have ended.
class RetiredConnections {
public:
    static constexpr uint32_t kWaitLimitMs = 5000;

    RetiredConnections() = default;
    // Waits for what is still listed, as reap(true) does, then frees the rest.
    ~RetiredConnections();
    RetiredConnections(const RetiredConnections&) = delete;
    RetiredConnections& operator=(const RetiredConnections&) = delete;

    // Closes the connection (reason 1), detaches its owner and keeps it.
    void retire(std::unique_ptr<KvspConnection> connection);
    // Frees the connections whose threads have ended and asks the others again to close.
    // With `wait`, passes repeat until none is left or kWaitLimitMs have passed.
    void reap(bool wait);
    size_t size() const { return m_list.size(); }

private:
    std::vector<std::unique_ptr<KvspConnection>> m_list;
};

}  // namespace vx::kvsp
