/*
 * Keeps outgoing bytes in a growable ring and sends them over a non-blocking socket driven by
 * events of the UI loop. Connecting moves the state from Resolving (skipped in effect for a dotted
 * address) through Connecting to Connected, and failure or the peer's close ends in Closed. The
 * state changes go through setState(), which calls the connection's callbacks and on Closed also
 * releases the request. Text may be queued before the connection stands; flush() sends it
 * afterwards, and watch() asks for writability while bytes remain. The worker and the loop's
 * callbacks hold the registry and an id rather than the object, so a late answer finds nothing
 * instead of a destroyed connection.
 */
#include "net/SocketConnection.h"

#include "net/NetworkEvents.h"
#include "platform/SocketAddress.h"
#include "platform/ThreadStart.h"

#include <cstring>
#include <new>
#include <thread>

namespace vx {

// ---- SocketRing ----

SocketRing::SocketRing() : m_buffer(new (std::nothrow) uint8_t[kInitialCapacity])
{
    // A failed allocation leaves capacity 0, which the other methods accept; the next append()
    // tries to allocate again.
    m_capacity = m_buffer ? kInitialCapacity : 0;
}

size_t SocketRing::size() const
{
    // When the write index has wrapped, the bytes run to the buffer's end and on from its start:
    // capacity 8, read 6, write 2 gives 8 - 6 + 2 = 4.
    return m_write >= m_read ? m_write - m_read : m_capacity - m_read + m_write;
}

std::pair<const uint8_t*, size_t> SocketRing::firstSpan() const
{
    if (empty()) return {nullptr, 0};
    if (m_read < m_write) return {m_buffer.get() + m_read, m_write - m_read};
    return {m_buffer.get() + m_read, m_capacity - m_read};
}

std::pair<const uint8_t*, size_t> SocketRing::secondSpan() const
{
    // There is a second part only after a wrap; a write index of 0 means the bytes end exactly at
    // the buffer's end.
    if (empty() || m_read < m_write || m_write == 0) return {nullptr, 0};
    return {m_buffer.get(), m_write};
}

// Drops the n oldest bytes, or none at all when fewer are held. The capacity test avoids a
// remainder by zero for a ring without a buffer.
bool SocketRing::consume(size_t n)
{
    if (n > size()) return false;
    if (m_capacity) m_read = (m_read + n) % m_capacity;
    return true;
}

// Copies the held bytes in order to the front of a buffer twice the size, so the wrap is gone
// afterwards. If the allocation fails, the old content and indices stay as they were.
bool SocketRing::grow()
{
    size_t capacity = m_capacity ? m_capacity * 2 : kInitialCapacity;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (!bigger) return false;
    size_t held = 0;
    for (auto span : {firstSpan(), secondSpan()}) {
        if (span.second) std::memcpy(bigger.get() + held, span.first, span.second);
        held += span.second;
    }
    m_buffer = std::move(bigger);
    m_capacity = capacity;
    m_read = 0;
    m_write = held;
    return true;
}

bool SocketRing::append(uint8_t byte)
{
    // One slot stays free, since equal indices mean an empty ring: capacity 8 holds at most 7
    // bytes. Testing for capacity 0 first keeps the remainder from dividing by zero.
    bool full = m_capacity == 0 || (m_write + 1) % m_capacity == m_read;
    if (full && !grow()) return false;
    m_buffer[m_write] = byte;
    m_write = (m_write + 1) % m_capacity;
    return true;
}

// ---- SocketConnection ----

void SocketConnection::setState(State state, bool quiet)
{
    // Repeating a state does nothing, so a callback that closes again from inside onClose() or
    // onConnect() does not start a second round; for this the new state is stored before the
    // callbacks run.
    if (state == m_state) return;
    State old = m_state;
    m_state = state;
    if (state == Closed) {
        // Closing an established connection reports onClose() unless quiet; closing from an
        // earlier state reports a failed connect through onConnect(true), quiet or not.
        if (old == Connected) {
            if (!quiet) onClose();
        } else {
            onConnect(true);
        }
        closeSocket();
        setReleased();
    } else if (state == Connected) {
        onConnect(false);
    }
}

bool SocketConnection::putByteIfOpen(uint8_t byte)
{
    if (m_state == Closed) return false;
    return m_ring.append(byte);
}

// Only queues the text, without its terminating zero; flush() does the sending. After false, the
// bytes that did fit are still in the ring.
bool SocketConnection::sendText(const char* text)
{
    if (m_state == Closed || !text) return false;
    bool all = true;
    for (; *text; ++text) all = m_ring.append(uint8_t(*text)) && all;
    return all;
}

void SocketConnection::flush()
{
    if (m_state != Connected || m_ring.empty()) return;
    auto first = m_ring.firstSpan();
    // Both parts are taken before consume(), which moves only the read index, so the second
    // pointer stays valid.
    auto second = m_ring.secondSpan();
    int32_t sent = send(first.first, first.second);
    if (sent > 0) m_ring.consume(size_t(sent));
    // The second part may follow only a first part sent whole, or bytes would leave out of order.
    // With parts of 6 and 4 bytes and 3 accepted, 7 stay queued for the next writable event.
    if (sent >= 0 && size_t(sent) == first.second && second.second) {
        int32_t more = send(second.first, second.second);
        if (more > 0) m_ring.consume(size_t(more));
    }
    outgoingChanged();
}

// ---- NotifySocketConnection ----

NotifySocketConnection::NotifySocketConnection(RequestRegistry& registry, CorePlayer* player)
    : SocketConnection(registry, player)
{
    m_socket.open();
}

NotifySocketConnection::~NotifySocketConnection()
{
    // A lookup still running reports by id and finds nothing.
    if (m_watchId)
        if (NetworkEvents* events = networkEvents()) events->unwatchFd(m_watchId);
    // Closing directly rather than through setState() keeps callbacks from running during
    // destruction.
    m_socket.closeQuietly();
}

// True means only that the attempt is under way; the outcome arrives through onConnect(). A dotted
// address without an override needs no lookup and connects at once.
bool NotifySocketConnection::connect(const std::string& host, int32_t port)
{
    NetworkEvents* events = networkEvents();
    if (!m_socket.isOpen() || !events) return false;
    m_port = port;
    setState(Resolving);
    if (isDottedAddress(host) && !hostOverride(host)) return connectToAddress(host);
    // The lookup runs on a worker that knows only the registry and the id, and reports
    // through the loop's reporter: a slow lookup that ends after the loop (and the player)
    // went touches neither. It is not waited for: a lookup cannot be stopped.
    RequestRegistry* registry = &this->registry();
    uint32_t id = this->id();
    NetworkReporter reporter = NetworkReporter::current();
    m_lookupRunning = true;
    const bool started = platform::startDetachedThread([registry, id, host, reporter] {
        std::optional<std::string> address = resolveHostName(host);
        // The call runs on the UI thread only while the loop is installed, and the
        // registry outlives the loop's use.
        reporter.postCall([registry, id, address] {
            AsyncRequest* request = registry->findById(id);
            if (!request) return;
            if (auto* connection = dynamic_cast<NotifySocketConnection*>(request->socketConnection()))
                connection->lookupDone(address.has_value(), address.value_or(""));
        });
    });
    if (!started) {
        m_lookupRunning = false;
        m_socket.closeQuietly();
        return false;
    }
    return true;
}

void NotifySocketConnection::lookupDone(bool ok, const std::string& address)
{
    // An answer that comes after closeSocket() cleared the flag is dropped.
    if (!m_lookupRunning || state() != Resolving) return;
    m_lookupRunning = false;
    // connectToAddress() closes by itself when it fails, and the repeated setState() is then
    // ignored; the call here matters for a failed lookup.
    if (!ok || !connectToAddress(address)) setState(Closed);
}

bool NotifySocketConnection::connectToAddress(const std::string& address)
{
    Socket::ConnectResult result = m_socket.connectToAddress(address, m_port);
    if (result == Socket::ConnectResult::Failed) {
        m_socket.closeQuietly();
        setState(Closed);
        return false;
    }
    // The state must change before watch(), which asks for writability on an empty ring only while
    // connecting, and that event tells when the connect has ended.
    setState(Connecting);
    watch();
    // Without a watch the end of the connect would go unnoticed, so the attempt fails here.
    if (!m_watchId) {
        setState(Closed);
        return false;
    }
    if (result == Socket::ConnectResult::Connected) {
        setState(Connected);
        flush();
    }
    return true;
}

void NotifySocketConnection::watch()
{
    NetworkEvents* events = networkEvents();
    if (!events || !m_socket.isOpen()) return;
    // Writability matters while connecting and while bytes wait to go.
    uint32_t wanted = NetworkEvents::FdReadable | NetworkEvents::FdHangUp | NetworkEvents::FdError;
    if (state() == Connecting || !ring().empty()) wanted |= NetworkEvents::FdWritable;
    // Registers again only when the wanted events differ from those already watched.
    if (m_watchId && wanted == m_watchedEvents) return;
    RequestRegistry* registry = &this->registry();
    uint32_t id = this->id();
    m_watchedEvents = wanted;
    m_watchId = events->rewatchFd(m_watchId, m_socket.handle(), wanted, [registry, id](int, uint32_t got) {
        AsyncRequest* request = registry->findById(id);
        if (!request) return;
        if (auto* connection = dynamic_cast<NotifySocketConnection*>(request->socketConnection()))
            connection->onSocketEvent(got);
    });
}

void NotifySocketConnection::outgoingChanged()
{
    // No watch means the socket is not connecting yet or is already closed, and none is started
    // from here.
    if (m_watchId) watch();
}

void NotifySocketConnection::onSocketEvent(uint32_t events)
{
    if (state() == Connecting) {
        if (!(events & (NetworkEvents::FdWritable | NetworkEvents::FdError | NetworkEvents::FdHangUp))) return;
        // A failed connect can also make a socket writable, so the pending error decides between
        // success and failure.
        if (m_socket.pendingError() != 0) {
            setState(Closed);
            return;
        }
        setState(Connected);
        // onConnect() may have closed the connection.
        if (state() != Connected) return;
        flush();
        // flush() returns early on an empty ring without updating the watch. This call then drops
        // the interest in writability, which a level-triggered loop would otherwise keep
        // reporting.
        watch();
        return;
    }
    if (state() != Connected) return;
    // Hang-up and error also go through receive(), so bytes that arrived before the close are
    // delivered before Closed is set.
    if (events & NetworkEvents::FdReadable || events & (NetworkEvents::FdHangUp | NetworkEvents::FdError)) {
        // At most a share of what waits, then back to the loop (its watch is level
        // triggered and calls again): a server that never pauses would otherwise hold the
        // UI thread here for good.
        uint8_t block[1024];
        // onBytes() may close or release the connection, so both are tested before each further
        // read.
        for (int32_t reads = 0; reads < kReadsPerEvent && state() == Connected && !released(); ++reads) {
            int32_t n = m_socket.receive(block, sizeof block);
            if (n > 0) {
                onBytes(0, block, size_t(n));
                continue;
            }
            if (n < 0) setState(Closed);  // the peer closed, or the connection broke
            break;
        }
    }
    if (state() == Connected && (events & NetworkEvents::FdWritable)) flush();
}

bool NotifySocketConnection::closeSocket()
{
    // Clearing the flag makes lookupDone() ignore a lookup that is still running.
    m_lookupRunning = false;
    if (m_watchId)
        if (NetworkEvents* events = networkEvents()) events->unwatchFd(m_watchId);
    // The watch is removed before the socket closes, so the loop does not go on watching a handle
    // number the system may reuse; id 0 stands for no watch.
    m_watchId = 0;
    return m_socket.close();
}

int32_t NotifySocketConnection::send(const uint8_t* bytes, size_t count)
{
    return m_socket.send(bytes, count);
}

}  // namespace vx
