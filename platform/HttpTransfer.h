#pragma once

// One HTTP, HTTPS or FTP transfer, run to its end on the calling (worker) thread. The
// caller learns of it through a sink: each redirect hop before it is followed, the status,
// the start of the final answer with its length and URL, and the body in blocks. The sink
// is polled for cancellation, so a cancelled transfer ends promptly even on a silent
// server. Proxies come from the environment as the system configures them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vx {

struct HttpTransferSpec {
    std::string url;
    bool post = false;                     // POST with `body`, else GET
    std::vector<uint8_t> body;
    std::vector<std::string> headerLines;  // "Name: value", sent as given (checked by the caller)
    // Lines that describe the body (its type, the script's fields), sent only while the
    // request carries it: a redirect that turns a POST into a GET leaves them out.
    std::vector<std::string> bodyHeaderLines;
    std::string userAgent;
    bool freshCopy = false;                // ask caches for a fresh copy
    bool noCacheWrite = false;             // ask caches not to keep the answer
    bool httpsPort443 = true;              // https connects to port 443 whatever the URL names
    int32_t maxRedirects = 10;
    int32_t connectTimeoutSeconds = 60;
};

class HttpTransferSink {
public:
    virtual ~HttpTransferSink() = default;
    // Polled while the transfer runs; true stops it.
    virtual bool cancelled() = 0;
    // Before a redirect is followed, with the absolute URL of the next hop; false stops
    // the transfer as failed.
    virtual bool allowRedirect(const std::string& nextUrl) = 0;
    // The status of the final answer (HTTP only).
    virtual void status(int32_t code) = 0;
    // The final answer starts (status 200, or an FTP file): its length (-1 unknown) and
    // the URL it came from.
    virtual void opened(int64_t contentLength, const std::string& finalUrl) = 0;
    // Body bytes; false stops the transfer as failed.
    virtual bool data(const uint8_t* bytes, size_t count) = 0;
};

enum class HttpTransferResult {
    Complete,    // every byte of the answer arrived
    Failed,      // no answer, a cut-off body, a refused redirect, a data refusal
    BadStatus,   // the final status was not 200 (reported through status)
    Cancelled,
};

HttpTransferResult runHttpTransfer(const HttpTransferSpec& spec, HttpTransferSink& sink);

// A series of HTTP POST requests to one server, one at a time on the calling thread, over
// a connection kept open between them. Each request is run to its end: the answer's
// status and its whole body, which may not pass a given size. Proxies come from the
// environment; redirects are not followed (a redirect is an answer like any other).
class HttpPostSession {
public:
    struct Request {
        std::string host;
        int32_t port = 80;
        bool secure = false;                   // https
        std::string path;                      // from "/"; visible ASCII only
        const uint8_t* body = nullptr;
        size_t length = 0;
        std::vector<std::string> headerLines;  // "Name: value", checked by the caller
        std::string userAgent;
        int32_t timeoutMs = 30000;             // the whole request, connection included
        size_t maxAnswer = 16u << 20;
        std::function<bool()> cancelled;       // polled while the request runs; may be empty
        // When set, the body's `length` bytes come from here instead of `body`, as they are
        // sent: it fills at most `room` bytes and answers how many; 0 before the end (a
        // file that cannot be read) fails the request.
        std::function<size_t(uint8_t* to, size_t room)> readBody;
        bool http10 = false;                   // an HTTP/1.0 request
        std::string accept;                    // the Accept header's value; empty: none
    };

    HttpPostSession();
    ~HttpPostSession();
    HttpPostSession(const HttpPostSession&) = delete;
    HttpPostSession& operator=(const HttpPostSession&) = delete;

    // True when an answer arrived whole (whatever its status); `status` and `answer` hold it.
    bool post(const Request& request, int32_t& status, std::vector<uint8_t>& answer);
    // Drops the kept connection.
    void reset();

private:
    void* m_easy = nullptr;
};

// Test hooks: a certificate authority file trusted in place of the system's, and
// "host:port:address:port" routes that send a connection elsewhere (the system's host
// name overrides of platform/SocketAddress.h apply too).
void setHttpTestOptions(std::string caFile, std::vector<std::string> connectTo);

}  // namespace vx
