/*
 * Carries a two-way byte stream over numbered POST requests. The sending side posts a request and
 * queues its answer; the receiving side takes answers from the front of the queue, strips the poll
 * byte and hands out the rest, and asks for an idle request when the server has been quiet too
 * long. m_requestLock covers a whole request, while m_lock covers the shared state only briefly
 * and is not held during a post. Where both are needed, m_requestLock is taken first. After an
 * abort, resetAbort() has to come before the next open().
 */
#include "stream/kvsp/HttpTunnel.h"

#include "runtime/Clock.h"

#include <algorithm>
#include <cstring>

namespace vx::kvsp {

namespace {
constexpr uint32_t kSleepMs = 20;
// The close request is sent as the connection ends and is not waited for long.
constexpr int32_t kCloseTimeoutMs = 1000;
const uint8_t kZeroByte = 0;

// A tunnel id goes into the path of every later request: visible ASCII without the
// characters that would end or escape a path segment.
bool usableTunnelId(const std::string& id)
{
    if (id.empty() || id.size() > HttpTunnel::kMaxTunnelId) return false;
    for (char c : id) {
        const auto u = static_cast<unsigned char>(c);
        // The cast matters where char is signed: a byte of 0x80 or more would be negative there.
        if (u <= 0x20 || u >= 0x7F || c == '/' || c == '?' || c == '#' || c == '%') return false;
    }
    return true;
}
}  // namespace

HttpTunnel::HttpTunnel(std::function<void()> requestIdle)
    : m_requestIdle(std::move(requestIdle)), m_contentType(std::string("Content-Type: ") + kDefaultContentType)
{
}

HttpTunnel::~HttpTunnel() = default;

bool HttpTunnel::setContentType(const std::string& text)
{
    // A line break would end the header line and let the rest of the text pass as further headers.
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_contentType = "Content-Type: " + text;
    return true;
}

bool HttpTunnel::post(const std::string& path, const uint8_t* body, size_t length, int32_t timeoutMs,
                      bool cancellable, std::vector<uint8_t>& answer)
{
    HttpPostSession::Request request;
    {
        // The target is copied under the lock, so the blocking post below runs without it and
        // receive() can go on reading. Callers hold m_requestLock, which keeps m_session to one
        // request at a time.
        std::lock_guard<std::mutex> guard(m_lock);
        request.host = m_host;
        request.port = m_port;
        request.secure = m_secure;
        request.headerLines.push_back(m_contentType);
    }
    request.path = path;
    request.body = body;
    request.length = length;
    request.userAgent = kUserAgent;
    request.timeoutMs = timeoutMs;
    if (cancellable) request.cancelled = [this] { return m_aborted.load(); };
    int32_t status = 0;
    // Only an answer of the tunnel itself counts: an error page is not a stream of bytes.
    return m_session.post(request, status, answer) && status == 200;
}

bool HttpTunnel::open(const std::string& host, int32_t port, bool secure)
{
    // Has to run before m_requestLock is taken: closeSession() locks that mutex itself, and it is
    // not recursive.
    closeSession();
    std::lock_guard<std::mutex> requestGuard(m_requestLock);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_host = host;
        m_port = port;
        m_secure = secure;
    }
    std::vector<uint8_t> answer;
    bool ok = post("/open/1", &kZeroByte, 1, m_timeoutMs, true, answer);
    std::string id;
    if (ok) {
        // One byte more than the longest id is searched, to make room for the newline: a 31-byte
        // id has it at index 31. An answer with no newline in that range fails.
        const size_t limit = std::min(answer.size(), kMaxTunnelId + 1);
        const auto end = std::find(answer.begin(), answer.begin() + ptrdiff_t(limit), uint8_t('\n'));
        ok = end != answer.begin() + ptrdiff_t(limit);
        if (ok) id.assign(answer.begin(), end);
        ok = ok && usableTunnelId(id);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (!ok) {
        m_host.clear();
        m_port = 0;
        m_secure = false;
        m_id.clear();
        m_session.reset();
        return false;
    }
    m_id = id;
    m_counter = 0;
    // A zero interval makes receive() ask for an idle request as soon as it finds nothing to read,
    // without waiting for a first poll byte.
    m_pollInterval = 0;
    m_lastPoll = millisecondClock();
    return true;
}

int32_t HttpTunnel::sendRequest(const char* command, const uint8_t* body, int32_t length)
{
    // Going on with at most one answer waiting means this request makes it two at most. The answer
    // being read has left the queue and is not counted.
    while (outstanding() > 1) {
        if (m_aborted) return -1;
        sleepMs(kSleepMs);
    }
    std::lock_guard<std::mutex> requestGuard(m_requestLock);
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_id.empty()) return -1;
        path = std::string(command) + "/" + m_id + "/" + std::to_string(m_counter++);
    }
    auto answer = std::make_unique<Answer>();
    if (!post(path, body, size_t(length < 0 ? 0 : length), m_timeoutMs, true, answer->body)) return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    // closeSession() may have cleared the id during the post; the answer then belongs to a closed
    // tunnel and is dropped. A new id cannot be in place yet, since open() needs m_requestLock,
    // still held here.
    if (m_id.empty()) return -1;
    m_waiting.push_back(std::move(answer));
    return length;
}

int32_t HttpTunnel::receive(uint8_t* buffer, int32_t size)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_id.empty()) return 0;
    }
    for (;;) {
        if (m_aborted) return -1;
        bool idle = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_id.empty()) return -1;
            if (!m_current && !m_waiting.empty()) {
                m_current = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            if (m_current) {
                Answer& answer = *m_current;
                if (answer.pollPending) {
                    if (answer.body.empty() || (answer.body[0] & 1) == 0) return -1;
                    // The poll byte is taken once per answer, before its data: 9 is odd and gives
                    // (9 >> 1) * 32 = 128 ms. Setting read to 1 keeps it out of the stream.
                    m_pollInterval = uint32_t(answer.body[0] >> 1) * 32;
                    m_lastPoll = millisecondClock();
                    answer.pollPending = false;
                    answer.read = 1;
                }
                if (answer.read < answer.body.size()) {
                    const size_t n = std::min(size_t(size), answer.body.size() - answer.read);
                    std::memcpy(buffer, answer.body.data() + answer.read, n);
                    answer.read += n;
                    return int32_t(n);
                }
                m_current.reset();
                // The next answer follows without a sleep; the pause is only for an empty queue.
                if (!m_waiting.empty()) continue;
            } else {
                idle = millisecondClock() - m_lastPoll >= m_pollInterval;
            }
        }
        // Called with m_lock released, so the callback may use the tunnel. It repeats about every
        // 20 ms until a new poll byte arrives, so the callback has to tolerate repeats.
        if (idle && m_requestIdle) m_requestIdle();
        sleepMs(kSleepMs);
    }
}

void HttpTunnel::closeSession()
{
    std::string id;
    uint32_t counter = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Taking the id first makes receive() and new sends stop before this thread waits for a
        // request still in progress.
        id.swap(m_id);
        counter = m_counter;
        m_waiting.clear();
        m_current.reset();
    }
    std::lock_guard<std::mutex> requestGuard(m_requestLock);
    if (!id.empty()) {
        std::vector<uint8_t> ignored;
        // Not cancellable, so that the server is still told after an abort; the short time limit
        // bounds the wait instead.
        post("/close/" + id + "/" + std::to_string(counter), &kZeroByte, 1, kCloseTimeoutMs, false, ignored);
    }
    m_session.reset();
    std::lock_guard<std::mutex> guard(m_lock);
    m_host.clear();
    m_port = 0;
    m_secure = false;
    m_counter = 0;
}

void HttpTunnel::abort()
{
    m_aborted = true;
}

int32_t HttpTunnel::outstanding()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int32_t(m_waiting.size());
}

}  // namespace vx::kvsp
