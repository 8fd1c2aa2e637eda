#pragma once

// The streaming byte stream carried inside HTTP POST requests, for when no direct
// connection reaches the server or the URL asks for it. All requests go to the server's
// host and port:
//
//   "/open/1"               body: one byte 0    answer: the tunnel id (1-31 bytes) and "\n"
//   "/send/ID/N"            body: the bytes     answer: poll byte, then the server's bytes
//   "/idle/ID/N"            body: one byte 0    answer: poll byte, then the server's bytes
//   "/close/ID/N"           body: one byte 0    answer: not read
//
// N counts the requests of one tunnel (send, idle and close alike) from 0. The poll byte
// must be odd; (poll byte >> 1) × 32 ms is how long the client may receive nothing before
// it asks with an idle request. Answers are read in the order of the requests.
//
// Requests are posted on the connection's send thread; each is run to its end there and
// its answer kept until the receive thread has read it. At most two wait at a time. An
// abort (from the connection's close, on any thread) ends every wait of both threads and
// the request in progress.

#include "platform/HttpTransfer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::kvsp {

class HttpTunnel {
public:
    static constexpr const char* kUserAgent = "Brontella Vexil";
    static constexpr const char* kDefaultContentType = "application/x-kxn";
    static constexpr size_t kMaxTunnelId = 31;

    // `requestIdle` is called on the receive thread when the poll interval has passed with
    // nothing to read: the send thread should send an idle request.
    explicit HttpTunnel(std::function<void()> requestIdle);
    ~HttpTunnel();
    HttpTunnel(const HttpTunnel&) = delete;
    HttpTunnel& operator=(const HttpTunnel&) = delete;

    // The "Content-Type" of every request; a text with CR or LF is refused (false) and the
    // previous one stays.
    bool setContentType(const std::string& text);
    // Time limit of each request (the close request has its own short one).
    void setRequestTimeout(int32_t ms) { m_timeoutMs = ms; }

    // Closes any previous tunnel, then opens one; false when no usable tunnel id came back.
    bool open(const std::string& host, int32_t port, bool secure);
    // Posts command + "/" + id + "/" + counter with the body: the length on success, -1 on
    // failure or without a tunnel. A "/close" command ends the tunnel.
    int32_t sendRequest(const char* command, const uint8_t* body, int32_t length);
    // Receive thread: the server's next bytes (up to size); 0 without a tunnel; -1 once the
    // tunnel fails, is aborted or is closed.
    int32_t receive(uint8_t* buffer, int32_t size);
    // Sends "/close" (briefly waited for) and forgets the tunnel and every waiting answer.
    void closeSession();
    // Any thread: ends the waits of both threads and the request in progress.
    void abort();
    // Clears a previous abort before a new attempt.
    void resetAbort() { m_aborted = false; }

    // Answers posted and not yet read.
    int32_t outstanding();

private:
    struct Answer {
        std::vector<uint8_t> body;
        size_t read = 0;
        bool pollPending = true;
    };
    bool post(const std::string& path, const uint8_t* body, size_t length, int32_t timeoutMs, bool cancellable,
              std::vector<uint8_t>& answer);

    std::function<void()> m_requestIdle;
    HttpPostSession m_session;
    std::mutex m_requestLock;  // one request at a time (send thread, and a close)
    std::atomic<bool> m_aborted{false};
    std::atomic<int32_t> m_timeoutMs{30000};

    std::mutex m_lock;  // guards everything below
    std::string m_host;
    int32_t m_port = 0;
    bool m_secure = false;
    std::string m_id;
    uint32_t m_counter = 0;
    std::string m_contentType;
    std::deque<std::unique_ptr<Answer>> m_waiting;
    std::unique_ptr<Answer> m_current;
    uint32_t m_pollInterval = 0;
    uint32_t m_lastPoll = 0;
};

}  // namespace vx::kvsp
