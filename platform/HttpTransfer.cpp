#include "platform/HttpTransfer.h"

#include "platform/SocketAddress.h"

#include <curl/curl.h>

#include <algorithm>
#include <strings.h>
#include <memory>
#include <mutex>

namespace vx {

namespace {

std::once_flag g_curlInit;
std::mutex g_testLock;
std::string g_caFile;
std::vector<std::string> g_connectTo;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

bool appendList(Slist& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// The state of one hop, seen by curl's callbacks.
struct Hop {
    CURL* easy = nullptr;
    HttpTransferSink* sink = nullptr;
    bool ftp = false;
    bool started = false;   // the final answer's opened() was reported
    bool refused = false;   // the sink refused data
    bool badStatus = false;
    bool redirecting = false;
    long code = 0;
};

bool isRedirectStatus(long code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Decides at the first body byte (or at the end of an empty answer) what this hop is.
void classify(Hop& hop)
{
    if (hop.started || hop.badStatus || hop.redirecting) return;
    if (hop.ftp) {
        hop.started = true;
        char* url = nullptr;
        curl_easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &url);
        hop.sink->opened(0, url ? url : "");
        return;
    }
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &hop.code);
    // curl knows the redirect's target only once the answer is over; until then a
    // redirect status is taken for a redirect and its body skipped.
    if (isRedirectStatus(hop.code)) {
        hop.redirecting = true;
        return;
    }
    hop.sink->status(int32_t(hop.code));
    if (hop.code != 200) {
        hop.badStatus = true;
        return;
    }
    hop.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    char* url = nullptr;
    curl_easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &url);
    hop.sink->opened(int64_t(length), url ? url : "");
}

size_t onBody(char* bytes, size_t size, size_t count, void* user)
{
    Hop& hop = *static_cast<Hop*>(user);
    size_t n = size * count;
    classify(hop);
    if (hop.redirecting) return n;   // a redirect's own body is not the answer
    if (hop.badStatus) return 0;     // stop reading an error page
    if (!hop.sink->data(reinterpret_cast<const uint8_t*>(bytes), n)) {
        hop.refused = true;
        return 0;
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Hop*>(user)->sink->cancelled() ? 1 : 0;
}

// The host and port curl will connect to for a URL, for the host overrides.
bool hostAndPort(const std::string& url, std::string& host, std::string& port)
{
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    bool ok = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        char* p = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            host = h;
            port = p;
            ok = true;
        }
        curl_free(h);
        curl_free(p);
    }
    curl_url_cleanup(parsed);
    return ok;
}

// Schemes are the same in any case ("HTTPS://" is "https://").
bool startsWithScheme(const std::string& text, const char* prefix)
{
    const size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The URL names its host right after "scheme://". curl skips further slashes and finds a
// host in the path of "http:///host/x"; the player's checks see no host there, so such a
// URL is never fetched.
bool hostFollowsScheme(const std::string& url)
{
    const size_t sep = url.find("://");
    if (sep == std::string::npos || sep + 3 >= url.size()) return false;
    const char first = url[sep + 3];
    return first != '/' && first != '\\' && first != '?' && first != '#';
}

// The URL as the request line carries it: blanks, control characters and the bytes of
// letters beyond ASCII, which movies write into file names and query values but which no
// request line may hold, go as %XY escapes (as browsers send them).
std::string wireUrl(const std::string& url)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F) {
            out += c;
            continue;
        }
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace

void setHttpTestOptions(std::string caFile, std::vector<std::string> connectTo)
{
    std::lock_guard<std::mutex> lock(g_testLock);
    g_caFile = std::move(caFile);
    g_connectTo = std::move(connectTo);
}

HttpTransferResult runHttpTransfer(const HttpTransferSpec& spec, HttpTransferSink& sink)
{
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return HttpTransferResult::Failed;

    std::string caFile;
    std::vector<std::string> connectTo;
    {
        std::lock_guard<std::mutex> lock(g_testLock);
        caFile = g_caFile;
        connectTo = g_connectTo;
    }

    std::string url = spec.url;
    bool post = spec.post;
    for (int32_t hopCount = 0;; hopCount++) {
        if (sink.cancelled()) return HttpTransferResult::Cancelled;
        if (!hostFollowsScheme(url)) return HttpTransferResult::Failed;
        CURL* e = easy.get();
        curl_easy_reset(e);
        Hop hop;
        hop.easy = e;
        hop.sink = &sink;
        hop.ftp = startsWithScheme(url, "ftp://");
        bool https = startsWithScheme(url, "https://");

        Slist headers, resolve, routes;
        for (const std::string& line : spec.headerLines)
            if (!appendList(headers, line)) return HttpTransferResult::Failed;
        if (post)
            for (const std::string& line : spec.bodyHeaderLines)
                if (!appendList(headers, line)) return HttpTransferResult::Failed;
        // curl adds headers of its own that the request does not ask for.
        if (!hop.ftp && (!appendList(headers, "Expect:") || !appendList(headers, "Accept:")))
            return HttpTransferResult::Failed;
        if (spec.freshCopy && (!appendList(headers, "Cache-Control: no-cache") || !appendList(headers, "Pragma: no-cache")))
            return HttpTransferResult::Failed;
        if (spec.noCacheWrite && !appendList(headers, "Cache-Control: no-store")) return HttpTransferResult::Failed;
        const std::string wire = wireUrl(url);
        std::string host, port;
        if (hostAndPort(wire, host, port)) {
            if (https && spec.httpsPort443) port = "443";
            if (auto address = hostOverride(host))
                if (!appendList(resolve, host + ":" + port + ":" + *address)) return HttpTransferResult::Failed;
        }
        for (const std::string& route : connectTo)
            if (!appendList(routes, route)) return HttpTransferResult::Failed;

        curl_easy_setopt(e, CURLOPT_URL, wire.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, spec.userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(spec.connectTimeoutSeconds));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &hop);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        if (https && spec.httpsPort443) curl_easy_setopt(e, CURLOPT_PORT, 443L);
        if (!hop.ftp) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
        if (routes) curl_easy_setopt(e, CURLOPT_CONNECT_TO, routes.get());
        if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        if (hop.ftp) curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
        if (post && !hop.ftp) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(spec.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, spec.body.empty() ? "" : reinterpret_cast<const char*>(spec.body.data()));
        }

        CURLcode result = curl_easy_perform(e);
        if (result == CURLE_OK) classify(hop);  // an answer without body bytes
        if (sink.cancelled() || result == CURLE_ABORTED_BY_CALLBACK) return HttpTransferResult::Cancelled;
        if (hop.badStatus) return HttpTransferResult::BadStatus;
        if (result != CURLE_OK || hop.refused) return HttpTransferResult::Failed;
        if (hop.started) return HttpTransferResult::Complete;
        if (!hop.redirecting) return HttpTransferResult::Failed;

        // A redirect: each hop is shown to the sink before it is followed.
        char* location = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
        if (!location) {
            // A redirect status without a target is a final answer like any other.
            sink.status(int32_t(hop.code));
            return HttpTransferResult::BadStatus;
        }
        if (hopCount + 1 > spec.maxRedirects) return HttpTransferResult::Failed;
        std::string next = location;
        if (!startsWithScheme(next, "http://") && !startsWithScheme(next, "https://")) return HttpTransferResult::Failed;
        if (!sink.allowRedirect(next)) return HttpTransferResult::Failed;
        // As browsers do: 301, 302 and 303 turn a POST into a GET without body.
        if (hop.code != 307 && hop.code != 308) post = false;
        url = next;
    }
}

// ---- POST sessions ----

namespace {

struct PostAnswer {
    std::vector<uint8_t>* body = nullptr;
    const std::function<size_t(uint8_t*, size_t)>* readBody = nullptr;
    size_t bodyLeft = 0;
    size_t limit = 0;
    bool tooLong = false;
    const std::function<bool()>* cancelled = nullptr;
};

size_t onPostBody(char* bytes, size_t size, size_t count, void* user)
{
    PostAnswer& answer = *static_cast<PostAnswer*>(user);
    size_t n = size * count;
    if (answer.body->size() + n > answer.limit) {
        answer.tooLong = true;
        return 0;
    }
    answer.body->insert(answer.body->end(), reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + n);
    return n;
}

size_t onPostRead(char* to, size_t size, size_t count, void* user)
{
    PostAnswer& answer = *static_cast<PostAnswer*>(user);
    const size_t room = std::min(size * count, answer.bodyLeft);
    if (room == 0) return 0;
    const size_t n = (*answer.readBody)(reinterpret_cast<uint8_t*>(to), room);
    if (n == 0 || n > room) return CURL_READFUNC_ABORT;
    answer.bodyLeft -= n;
    return n;
}

int onPostProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const PostAnswer& answer = *static_cast<PostAnswer*>(user);
    return *answer.cancelled && (*answer.cancelled)() ? 1 : 0;
}

bool visibleAsciiOrSpace(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

bool visibleAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

}  // namespace

HttpPostSession::HttpPostSession() = default;

HttpPostSession::~HttpPostSession()
{
    reset();
}

void HttpPostSession::reset()
{
    if (m_easy) curl_easy_cleanup(static_cast<CURL*>(m_easy));
    m_easy = nullptr;
}

bool HttpPostSession::post(const Request& request, int32_t& status, std::vector<uint8_t>& answer)
{
    status = 0;
    answer.clear();
    if (request.path.empty() || request.path[0] != '/' || !visibleAscii(request.path)) return false;
    if (request.port <= 0 || request.port > 65535) return false;
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!m_easy) m_easy = curl_easy_init();
    CURL* e = static_cast<CURL*>(m_easy);
    if (!e) return false;

    // The URL is put together part by part, so a host name cannot carry a path, a user or
    // a second URL.
    CURLU* parts = curl_url();
    if (!parts) return false;
    std::unique_ptr<CURLU, void (*)(CURLU*)> partsOwner(parts, curl_url_cleanup);
    const std::string port = std::to_string(request.port);
    if (curl_url_set(parts, CURLUPART_SCHEME, request.secure ? "https" : "http", 0) != CURLUE_OK ||
        curl_url_set(parts, CURLUPART_HOST, request.host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parts, CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parts, CURLUPART_PATH, request.path.c_str(), 0) != CURLUE_OK)
        return false;

    std::string caFile;
    {
        std::lock_guard<std::mutex> lock(g_testLock);
        caFile = g_caFile;
    }
    Slist headers, resolve;
    for (const std::string& line : request.headerLines)
        if (!appendList(headers, line)) return false;
    const std::string accept = "Accept:" + (request.accept.empty() ? std::string() : " " + request.accept);
    if (!visibleAsciiOrSpace(accept)) return false;
    if (!appendList(headers, "Expect:") || !appendList(headers, accept) ||
        !appendList(headers, "Cache-Control: no-cache, no-store") || !appendList(headers, "Pragma: no-cache"))
        return false;
    if (auto address = hostOverride(request.host))
        if (!appendList(resolve, request.host + ":" + port + ":" + *address)) return false;

    PostAnswer collected;
    collected.body = &answer;
    collected.limit = request.maxAnswer;
    collected.cancelled = &request.cancelled;
    collected.readBody = request.readBody ? &request.readBody : nullptr;
    collected.bodyLeft = request.length;

    curl_easy_reset(e);  // keeps the connection cache
    curl_easy_setopt(e, CURLOPT_CURLU, parts);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
    if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.length));
    if (collected.readBody) {
        curl_easy_setopt(e, CURLOPT_READFUNCTION, onPostRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &collected);
    } else {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.length ? reinterpret_cast<const char*>(request.body) : "");
    }
    if (request.http10) {
        // An HTTP/1.0 request's connection ends with its answer. Taking it again could meet
        // a socket the server is closing; a body read from a reader cannot be sent again on
        // a fresh one, so the request would fail.
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onPostBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onPostProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &collected);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    CURLcode result = curl_easy_perform(e);
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    // The lists and URL parts go with this call; the handle must not point at them later.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(e, CURLOPT_RESOLVE, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(e, CURLOPT_CURLU, static_cast<CURLU*>(nullptr));
    if (result != CURLE_OK || collected.tooLong) {
        // A connection cut off in the middle of an answer is not reused.
        reset();
        answer.clear();
        return false;
    }
    status = int32_t(code);
    return true;
}

}  // namespace vx
