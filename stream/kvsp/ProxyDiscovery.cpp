/*
 * Sends one discovery datagram and gathers the replies on two background threads. broadcastRequest
 * sends and starts the receive thread; handleReply, on that thread, stores accepted replies and
 * starts the wait thread at the first one. The wait thread ends the listening when its time is up,
 * and chooseReply picks from what was gathered. m_lock guards the replies and the wait state,
 * while the atomic m_stopListening ends the receive loop.
 */
#include "stream/kvsp/ProxyDiscovery.h"

#include "platform/ThreadStart.h"
#include "runtime/Clock.h"

#include <algorithm>

namespace vx::kvsp {

namespace {
constexpr int32_t kSliceMs = 20;
constexpr size_t kMaxDatagram = 1024;
// Replies kept for the choice. Anyone on the network may answer, as often as it likes, for
// as long as the first reply's wait: later replies beyond these are not kept.
constexpr size_t kMaxReplies = 64;
}  // namespace

ProxyDiscovery::ProxyDiscovery(std::function<void()> interruptAttempt)
    : m_interruptAttempt(std::move(interruptAttempt))
{
}

ProxyDiscovery::~ProxyDiscovery()
{
    shutdown();
}

bool ProxyDiscovery::broadcastRequest(const std::string& address, int32_t port, const std::string& uri, int32_t zone,
                                      bool only, int32_t waitMs, const std::function<bool()>& cancelled)
{
    if (!portAllowed(port) || !m_socket.open(true)) return false;
    const uint32_t clock = millisecondClock();
    m_xid = clock;
    const std::vector<uint8_t> request = buildDiscoveryRequest(m_xid, clock, zone, uri);
    if (m_socket.sendTo(address, port, request.data(), request.size()) != int32_t(request.size())) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set before the receive thread starts, so the first reply already finds it. Without
        // `only` it stays -1, which handleReply replaces with the reply's own wait.
        if (only) m_waitMs = waitMs;
    }
    m_receiving = true;
    if (!platform::startThread(m_receiver, [this] { receiveLoop(); })) {
        m_receiving = false;
        m_socket.close();
        return false;
    }
    for (int64_t waited = 0; waited < waitMs; waited += kSliceMs) {
        if (cancelled && cancelled()) break;
        // The last step is cut to what remains: a wait of 50 sleeps 20, 20 and 10.
        sleepMs(uint32_t(std::min<int64_t>(kSliceMs, waitMs - waited)));
    }
    return true;
}

void ProxyDiscovery::receiveLoop()
{
    uint8_t buffer[kMaxDatagram];
    while (!m_stopListening) {
        std::string address;
        int32_t port = 0;
        const int32_t n = m_socket.receiveFrom(buffer, sizeof buffer, kSliceMs, address, port);
        if (n < 0) break;
        if (n == 0) continue;
        DiscoveryReply reply;
        if (!parseDiscoveryReply(buffer, size_t(n), m_xid, reply)) continue;
        const uint8_t zero = 0;
        m_socket.sendTo(address, port, &zero, 1);
        handleReply(std::move(reply));
    }
    m_receiving = false;
}

void ProxyDiscovery::handleReply(DiscoveryReply reply)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_replies.size() >= kMaxReplies) return;
    m_replies.push_back(std::move(reply));
    if (m_replies.size() != 1) return;
    if (m_waitMs == -1) m_waitMs = std::max(m_replies.front().wait, 0);
    if (m_waitMs == 0) m_stopListening = true;
    if (!m_waiterStarted) {
        m_waiterStarted = true;
        // With nobody to wait the first reply's time, the replies so far are all there is.
        if (!platform::startThread(m_waiter, [this] { waitLoop(); }))
            m_stopListening = true;
    }
}

void ProxyDiscovery::waitLoop()
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate keeps a spurious wakeup from ending the wait early. The callback below runs
    // with m_lock held, so it must not call hasReplies, chooseReply or shutdown, which take the
    // same lock.
    m_event.wait_for(guard, std::chrono::milliseconds(m_waitMs), [this] { return m_eventSet; });
    m_stopListening = true;
    // A direct attempt still hanging gives way to the proxy.
    if (m_attached && !m_replies.empty() && m_interruptAttempt) m_interruptAttempt();
}

bool ProxyDiscovery::hasReplies()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_replies.empty();
}

std::optional<DiscoveryReply> ProxyDiscovery::chooseReply()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_attached = false;
    m_stopListening = true;
    if (m_replies.empty()) return std::nullopt;
    size_t chosen = 0;
    for (size_t i = 1; i < m_replies.size(); i++) {
        // On equal affinity the clock's lowest bit decides: with 5, 3, 3 the second beats the
        // first, and the third replaces it only on an odd millisecond.
        if (m_replies[i].affinity < m_replies[chosen].affinity ||
            (m_replies[i].affinity == m_replies[chosen].affinity && (millisecondClock() & 1)))
            chosen = i;
    }
    return m_replies[chosen];
}

void ProxyDiscovery::shutdown()
{
    m_stopListening = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_eventSet = true;
        m_attached = false;
    }
    m_event.notify_all();
    // Joined without m_lock, which both threads may need to finish. The receive thread goes first
    // because it is the one that starts m_waiter.
    if (m_receiver.joinable()) m_receiver.join();
    if (m_waiter.joinable()) m_waiter.join();
    m_socket.close();
    std::lock_guard<std::mutex> guard(m_lock);
    m_replies.clear();
}

}  // namespace vx::kvsp
