#pragma once

// Asks the local network for a streaming proxy before a connection tries its server: one
// request datagram, then the acknowledgements of proxies for a while; the transport then
// connects through the best one (lowest affinity).
//
// Where the request goes is a setting (the broadcast address 255.255.255.255 by default;
// tests and CI send it to 127.0.0.1). A movie may choose the port only among the
// protocol's own (67) and those from 1024 up, and only replies that carry the request's
// xid count; a reply is acknowledged with one zero byte only once it was accepted.
//
// Threads: the request goes out on the transport's connect thread; replies arrive on a
// receive thread; a wait thread ends the listening once the first reply's wait has passed
// and then asks the transport to give up a direct attempt still in progress.

#include "stream/kvsp/DhcpPacket.h"

#include "platform/DatagramSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vx::kvsp {

class ProxyDiscovery {
public:
    static constexpr int32_t kDefaultPort = 67;

    // `interruptAttempt` is called on the wait thread when replies exist and the transport
    // is still attached: it should end the direct attempt in progress.
    explicit ProxyDiscovery(std::function<void()> interruptAttempt);
    ~ProxyDiscovery();
    ProxyDiscovery(const ProxyDiscovery&) = delete;
    ProxyDiscovery& operator=(const ProxyDiscovery&) = delete;

    // Whether a movie may send the request to this port.
    static bool portAllowed(int32_t port) { return port == kDefaultPort || (port >= 1024 && port <= 65535); }

    // Sends the request to address:port and listens. With `only`, the listening lasts
    // `waitMs`; otherwise as long as the first reply says. Returns after waiting `waitMs`
    // (in short steps, ending early when `cancelled` turns true); false when the request
    // did not go out whole.
    bool broadcastRequest(const std::string& address, int32_t port, const std::string& uri, int32_t zone, bool only,
                          int32_t waitMs, const std::function<bool()>& cancelled);
    bool hasReplies();
    // Detaches the transport (no interruption follows), stops listening and returns the
    // reply with the lowest affinity; nothing without replies.
    std::optional<DiscoveryReply> chooseReply();
    // Stops listening and waits for both threads.
    void shutdown();

    uint32_t requestXid() const { return m_xid; }

private:
    void receiveLoop();
    void waitLoop();
    void handleReply(DiscoveryReply reply);

    std::function<void()> m_interruptAttempt;
    DatagramSocket m_socket;
    std::thread m_receiver;
    std::thread m_waiter;
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_stopListening{false};

    std::mutex m_lock;  // guards everything below
    std::condition_variable m_event;
    bool m_eventSet = false;
    bool m_attached = true;
    std::vector<DiscoveryReply> m_replies;
    int32_t m_waitMs = -1;
    bool m_waiterStarted = false;
    uint32_t m_xid = 0;
};

}  // namespace vx::kvsp
