#include "stream/kvsp/KvspConnection.h"

#include "stream/kvsp/ProxyDiscovery.h"
#include "stream/kvsp/SendPacer.h"

#include "platform/Socket.h"
#include "platform/ThreadStart.h"
#include "runtime/Clock.h"

#include <algorithm>
#include <cstring>

namespace vx::kvsp {

namespace {
const uint8_t kZeroByte = 0;

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}
}  // namespace

KvspConnection::KvspConnection(KvspConnectionOwner* owner)
    : m_owner(owner),
      m_writer(millisecondClock()),
      m_tunnel([this] {
          m_idleRequested = true;
          wake();
      }),
      m_receiveBuffer(kReceiveBufferSize),
      m_sendBuffer(std::max(kDirectSendCapacity, kTunnelSendCapacity))
{
    m_reader.setInput(this);
    m_reader.setEventSink(this);
    m_writer.setOutput(this);
}

KvspConnection::~KvspConnection()
{
    close(1);
    if (m_sendThread.joinable()) m_sendThread.join();
    if (m_receiveThread.joinable()) m_receiveThread.join();
}

void KvspConnection::setConnectCommands(MessagePtr viaProxy, MessagePtr direct)
{
    m_connectViaProxy = std::move(viaProxy);
    m_connectDirect = std::move(direct);
}

bool KvspConnection::start(ConnectArguments arguments)
{
    m_arguments = std::move(arguments);
    if (!m_arguments.contentType.empty()) m_tunnel.setContentType(m_arguments.contentType);
    m_tunnel.setRequestTimeout(m_arguments.settings.tunnelRequestTimeoutMs);
    m_sendRunning = true;
    if (!platform::startThread(m_sendThread, [this] { run(); })) {
        m_sendRunning = false;
        recordClose(1);
        return false;
    }
    wake();
    return true;
}

void KvspConnection::recordClose(int32_t reason)
{
    int32_t none = 0;
    m_closeReason.compare_exchange_strong(none, reason);
}

void KvspConnection::close(int32_t reason)
{
    if (reason != 0)
        recordClose(reason);
    else
        m_attemptAbandoned = true;
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        if (m_socket) m_socket->shutdownBoth();
    }
    m_tunnel.abort();
    wake();
}

void KvspConnection::detachOwner()
{
    std::lock_guard<std::mutex> guard(m_ownerLock);
    m_owner = nullptr;
}

void KvspConnection::takeUnclaimed(uint32_t streamId, MessageList& into)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    while (MessagePtr message = m_unclaimed.takeFirst([streamId](const KvspMessage& m) { return m.streamId() == streamId; })) {
        m_unclaimedBytes -= size_t(message->capacity());
        into.pushBack(std::move(message));
    }
}

size_t KvspConnection::unclaimedBytes()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_unclaimedBytes;
}

std::optional<DiscoveryReply> KvspConnection::proxy()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_proxy;
}

int32_t KvspConnection::routedPort(int32_t port, KvspKind kind) const
{
    const auto& routes = kind == KvspKind::Direct ? m_arguments.settings.directPortRoutes
                                                  : m_arguments.settings.tunnelPortRoutes;
    auto it = routes.find(port);
    return it == routes.end() ? port : it->second;
}

// ---- Connect-and-send thread ----

void KvspConnection::run()
{
    findRoute();
    if (m_connected) {
        // The command for the route taken goes first; the other is not needed.
        MessagePtr command = proxy() ? std::move(m_connectViaProxy) : std::move(m_connectDirect);
        m_connectViaProxy.reset();
        m_connectDirect.reset();
        {
            std::lock_guard<std::mutex> guard(m_ownerLock);
            if (m_owner && command) m_owner->pendingConnect().store(std::move(command));
        }
        m_receiveRunning = true;
        if (!platform::startThread(m_receiveThread, [this] { receiveLoop(); })) {
            m_receiveRunning = false;
            recordClose(1);
        }
        sendLoop();
        m_writer.clearQueues();
    } else {
        recordClose(1);
    }
    if (m_discovery) m_discovery->shutdown();
    if (m_tunnelMode) m_tunnel.closeSession();
    wake();
    m_sendRunning = false;
}

void KvspConnection::findRoute()
{
    const ConnectArguments& a = m_arguments;
    const bool explicitPort = a.port >= 0;
    int32_t port = a.port;
    if (!explicitPort) port = a.kind == KvspKind::Direct ? 1935 : a.kind == KvspKind::Tunnel ? 80 : 443;

    const std::string host = lowerAscii(a.host);
    const bool discover = host != "localhost" && host != "127.0.0.1" && a.zone != -1;
    auto haveReplies = [&] { return m_discovery && m_discovery->hasReplies(); };
    if (discover) {
        m_discovery = std::make_unique<ProxyDiscovery>([this] { close(0); });
        m_discovery->broadcastRequest(a.settings.discoveryAddress, a.discoveryPort, a.uri, a.zone, a.discoveryOnly,
                                      a.discoveryWaitMs, [this] { return !isOpen(); });
    }

    bool connected = false;
    if (!(discover && a.discoveryOnly)) {
        if (!haveReplies()) connected = connectOnce(a.host, port, a.kind);
        if (!connected && !haveReplies() && a.kind == KvspKind::Direct && !explicitPort)
            connected = connectOnce(a.host, 443, KvspKind::Direct);
        if (!connected && !haveReplies() && a.kind == KvspKind::Direct && !explicitPort)
            connected = connectOnce(a.host, 80, KvspKind::Direct);
    }
    if (m_discovery) {
        // Choosing detaches the discovery: no later reply can interrupt what follows.
        std::optional<DiscoveryReply> reply = m_discovery->chooseReply();
        m_attemptAbandoned = false;
        if (reply) {
            // The proxy wins over a direct connection made meanwhile.
            if (connected) {
                std::lock_guard<std::mutex> guard(m_socketLock);
                m_socket.reset();
            }
            connected = connectOnce(reply->host, reply->port, a.kind);
            if (connected) {
                std::lock_guard<std::mutex> guard(m_stateLock);
                m_proxy = std::move(reply);
            }
        }
    }
    if (!connected && a.kind == KvspKind::Direct && !explicitPort && isOpen())
        connected = connectOnce(a.host, 80, KvspKind::Tunnel);
    m_connected = connected;
}

bool KvspConnection::connectOnce(const std::string& host, int32_t port, KvspKind kind)
{
    if (!isOpen()) return false;
    m_attemptAbandoned = false;
    const int32_t target = routedPort(port, kind);
    bool ok = false;
    if (kind == KvspKind::Direct) {
        m_sendCapacity = kDirectSendCapacity;
        m_tunnelMode = false;
        Socket* socket;
        {
            std::lock_guard<std::mutex> guard(m_socketLock);
            m_socket = std::make_unique<Socket>();
            socket = m_socket.get();
            if (!socket->open()) return false;
        }
        ok = socket->connectByNameWithin(host.empty() ? "127.0.0.1" : host, target, m_arguments.combinePackets,
                                         m_arguments.settings.connectTimeoutMs,
                                         [this] { return !isOpen() || m_attemptAbandoned.load(); });
    } else if (kind == KvspKind::Tunnel || kind == KvspKind::SecureTunnel) {
        m_sendCapacity = kTunnelSendCapacity;
        m_tunnelMode = true;
        m_tunnel.resetAbort();
        if (!isOpen() || m_attemptAbandoned) return false;
        ok = m_tunnel.open(host, target, kind == KvspKind::SecureTunnel);
    }
    ok = ok && isOpen() && !m_attemptAbandoned;
    if (ok) m_connectedPort = port;
    return ok;
}

void KvspConnection::sendLoop()
{
    // Each pass writes what the pace allows into the send buffer and sends it at once. A
    // pass stopped by the pace waits only until the next batch is allowed; one that found
    // nothing to write (no message, or the writer holding back for the peer's
    // acknowledgement) waits without a time limit for what wakes it: a new message, an
    // acknowledgement or a window from the peer, or the close.
    SendPacer pacer(millisecondClock(), m_writer.window());
    while (isOpen()) {
        // A smaller window from the peer may come in before this pass writes: the writer
        // then writes nothing, and the wake that came with the window starts a pass at it.
        const int32_t window = m_writer.window();
        pacer.refill(millisecondClock(), window);
        const int64_t batch = pacer.batch(m_sendCapacity);
        bool paced = pacer.available() < batch;
        if (!paced) {
            // The client's half of the handshake goes out in one piece (its first part
            // is written once; it fits a full bucket at the writer's first window anyway),
            // and a pass that writes it ends with it.
            const bool handshaking = !m_writer.handshakeDone();
            m_passLimit = handshaking ? m_sendCapacity : int32_t(std::min<int64_t>(m_sendCapacity, pacer.available()));
            // One batch fills the buffer as far as the pass allows; the messages that
            // finished sending are freed once the writer's lock is released.
            MessageList finished;
            bool wrote = true;
            while (wrote && m_sendCount < m_passLimit) {
                wrote = m_writer.writeBatch(finished, window);
                if (handshaking) break;
            }
            paced = m_sendCount >= m_passLimit && m_passLimit < m_sendCapacity;
            m_passLimit = 0;
        }
        if (m_tunnelMode && m_idleRequested.exchange(false) && m_tunnel.outstanding() == 0) {
            // An idle request that fails means the tunnel is gone, as for a failed send.
            if (m_tunnel.sendRequest("/idle", &kZeroByte, 1) < 0) {
                recordClose(1);
                break;
            }
        }
        if (m_sendCount > 0) {
            pacer.spend(m_sendCount);
            if (!flush()) {
                recordClose(1);
                break;
            }
        } else {
            m_wake.wait(paced ? std::max<uint32_t>(pacer.msUntil(batch), 1) : ThreadEvent::kInfinite);
        }
    }
}

bool KvspConnection::flush()
{
    const int32_t count = m_sendCount;
    m_sendCount = 0;
    if (m_tunnelMode) return m_tunnel.sendRequest("/send", m_sendBuffer.data(), count) == count;
    int32_t done = 0;
    while (done < count) {
        const int32_t n = m_socket->send(m_sendBuffer.data() + done, size_t(count - done));
        if (n < 0 || !isOpen()) return false;
        done += n;
    }
    return true;
}

int32_t KvspConnection::write(const uint8_t* bytes, int32_t count)
{
    // Never past what the pace allows this pass: the writer keeps the rest of a piece for
    // the next one.
    const int32_t n = std::min(count, m_passLimit - m_sendCount);
    if (n <= 0) return 0;
    std::memcpy(m_sendBuffer.data() + m_sendCount, bytes, size_t(n));
    m_sendCount += n;
    return n;
}

int32_t KvspConnection::space(uint8_t*& bytes)
{
    bytes = m_sendBuffer.data() + m_sendCount;
    return std::max(0, m_passLimit - m_sendCount);
}

void KvspConnection::commit(int32_t count)
{
    m_sendCount += std::clamp(count, 0, std::max(0, m_passLimit - m_sendCount));
}

// ---- Receive thread ----

void KvspConnection::receiveLoop()
{
    while (isOpen() && !m_reader.hasError()) {
        const int32_t n = m_tunnelMode ? m_tunnel.receive(m_receiveBuffer.data(), kReceiveBufferSize)
                                       : m_socket->receive(m_receiveBuffer.data(), kReceiveBufferSize);
        if (n == 0 && !m_tunnelMode) continue;  // interrupted; the socket blocks otherwise
        if (n <= 0) break;
        m_receiveOffset = 0;
        m_receiveCount = n;
        dispatchReceived();
    }
    recordClose(1);
    wake();
    m_reader.clear();
    m_receiveRunning = false;
}

int32_t KvspConnection::read(uint8_t* dest, int32_t count)
{
    const int32_t n = std::min(count, m_receiveCount - m_receiveOffset);
    if (n <= 0) return 0;
    std::memcpy(dest, m_receiveBuffer.data() + m_receiveOffset, size_t(n));
    m_receiveOffset += n;
    return n;
}

int32_t KvspConnection::peek(const uint8_t*& bytes)
{
    bytes = m_receiveBuffer.data() + m_receiveOffset;
    return m_receiveCount - m_receiveOffset;
}

void KvspConnection::consume(int32_t count)
{
    m_receiveOffset += std::clamp(count, 0, m_receiveCount - m_receiveOffset);
}

void KvspConnection::dispatchReceived()
{
    while (!m_reader.hasError()) {
        MessagePtr message = m_reader.readMessage();
        if (!message) break;
        route(std::move(message));
    }
    m_reader.sendAckIfDue(1);
}

void KvspConnection::route(MessagePtr message)
{
    // The player takes a few commands a tick: a server that sends commands faster waits
    // here instead of filling memory. A stream's sound, pictures and data are dropped
    // instead when it holds too much.
    const uint32_t streamId = message->streamId();
    const uint8_t type = message->type();
    if (streamId == 0 || (type != kAudio && type != kVideo && type != kData)) waitWhileBacklogged(streamId);
    std::lock_guard<std::mutex> guard(m_ownerLock);
    if (!m_owner) return;
    if (streamId == 0) {
        m_owner->connectionQueue().pushIncoming(std::move(message));
        return;
    }
    if (m_owner->routeToStream(message)) return;
    // No stream holds the id yet: audio is of no use later, anything else waits for it, as
    // far as the newest kMaxUnclaimed messages.
    if (type == kAudio) return;
    std::lock_guard<std::mutex> stateGuard(m_stateLock);
    // Counted in bytes as well: a few long messages for a stream nobody plays would
    // otherwise hold hundreds of megabytes.
    const size_t bytes = size_t(message->capacity());
    while (!m_unclaimed.empty() &&
           (m_unclaimed.count() >= kMaxUnclaimed || m_unclaimedBytes + bytes > kMaxUnclaimedBytes))
        m_unclaimedBytes -= size_t(m_unclaimed.popFront()->capacity());
    m_unclaimedBytes += bytes;
    m_unclaimed.pushBack(std::move(message));
}

void KvspConnection::waitWhileBacklogged(uint32_t streamId)
{
    for (;;) {
        {
            // The owner's lock is not held while waiting.
            std::lock_guard<std::mutex> guard(m_ownerLock);
            if (!m_owner || !isOpen()) return;
            const bool full = streamId == 0
                                  ? m_owner->connectionQueue().incomingBytes() >= kMaxConnectionBacklog
                                  : m_owner->streamBacklogFull(streamId);
            if (!full) return;
        }
        sleepMs(5);
    }
}

bool KvspConnection::onReaderEvent(ReaderEvent event, ReaderEventData& data)
{
    if (event != ReaderEvent::UserControl) {
        const bool accepted = m_writer.onReaderEvent(event, data);
        if (accepted)
            wake();
        else
            close(1);
        return accepted;
    }
    const KvspMessage& message = *data.message;
    if (message.length() < 6) return true;  // every event handled here names a stream or a value
    const uint8_t* payload = message.payload();
    const uint16_t type = readU16(payload);
    if (type == 6) {
        // Ping: the same six bytes go back as event 7.
        uint8_t answer[6];
        std::memcpy(answer, payload, 6);
        answer[0] = 0;
        answer[1] = 7;
        m_writer.sendUserControl(answer, 6);
        wake();
        return true;
    }
    if (type == 0 || type == 1 || type == 2 || type == 4) {
        if (const uint32_t streamId = readU32(payload + 2) & 0xFFFFFF; streamId != 0) waitWhileBacklogged(streamId);
        std::lock_guard<std::mutex> guard(m_ownerLock);
        if (m_owner) m_owner->streamEvent(readU32(payload + 2), type);
    }
    return true;
}

// ---- Retired connections ----

RetiredConnections::~RetiredConnections()
{
    reap(true);
    m_list.clear();
}

void RetiredConnections::retire(std::unique_ptr<KvspConnection> connection)
{
    if (!connection) return;
    connection->close(1);
    connection->detachOwner();
    m_list.push_back(std::move(connection));
}

void RetiredConnections::reap(bool wait)
{
    const uint32_t start = millisecondClock();
    for (;;) {
        for (auto it = m_list.begin(); it != m_list.end();) {
            if (wait) (*it)->wake();
            if (!(*it)->threadsFinished()) {
                (*it)->close(1);
                ++it;
                continue;
            }
            it = m_list.erase(it);
        }
        if (!wait || m_list.empty() || millisecondClock() - start >= kWaitLimitMs) return;
        sleepMs(20);
    }
}

}  // namespace vx::kvsp
