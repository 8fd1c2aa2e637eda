#include "net/NetworkTransfer.h"

#include "net/NetworkEvents.h"
#include "net/UrlStream.h"
#include "runtime/CString.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

namespace vx {

namespace {

// How long a worker keeps offering a message to a full queue before it gives up.
constexpr auto kPostPatience = std::chrono::seconds(30);

class LoaderPoster : public HttpTransferSink {
public:
    LoaderPoster(PlatformStream& request, const NetworkReporter& events, bool ftp)
        : m_request(request), m_events(events), m_id(request.id()), m_ftp(ftp) {}

    // Also once the loop it reports to is gone: nobody would hear of the rest.
    bool cancelled() override { return m_request.released() || m_lost || !m_events.live(); }
    bool allowRedirect(const std::string& nextUrl) override { return redirectHopAllowed(nextUrl); }

    void status(int32_t code) override { post(LoaderEvent::HttpStatus, uint32_t(code)); }

    void opened(int64_t contentLength, const std::string& finalUrl) override
    {
        if (!post(LoaderEvent::Opened)) return;
        if (!m_ftp && !post(LoaderEvent::Redirect, 0, {}, finalUrl)) return;
        // Lengths the 32-bit total cannot carry are announced as unknown.
        uint32_t total = contentLength < 0 || contentLength > std::numeric_limits<int32_t>::max()
                             ? 0xFFFFFFFFu
                             : uint32_t(contentLength);
        post(LoaderEvent::TotalBytes, m_ftp ? 0 : total);
    }

    bool data(const uint8_t* bytes, size_t count) override
    {
        while (count > 0) {
            size_t n = std::min<size_t>(count, PlatformStream::kBlockSize);
            if (m_request.released()) return false;
            if (!post(LoaderEvent::Data, uint32_t(n), std::vector<uint8_t>(bytes, bytes + n))) return false;
            bytes += n;
            count -= n;
        }
        return true;
    }

    // The last message: complete only after a transfer that delivered every byte.
    void finish(bool complete)
    {
        if (m_request.released() || m_lost) return;
        post(complete ? LoaderEvent::Complete : LoaderEvent::Failed);
    }

    // A transfer that never reached an answer still reports itself opened and complete
    // (streaming and remote-file addresses have no transfer here).
    void emptyAnswer()
    {
        if (post(LoaderEvent::Opened) && post(LoaderEvent::TotalBytes, 0)) finish(true);
    }

private:
    bool post(LoaderEvent event, uint32_t value = 0, std::vector<uint8_t> data = {}, std::string text = {})
    {
        if (m_lost) return false;
        auto deadline = std::chrono::steady_clock::now() + kPostPatience;
        while (true) {
            // The message is made again for each try: a refused post frees it.
            if (m_events.post(makeLoaderMessage(m_id, event, value, data, text))) return true;
            if (m_request.released() || !m_events.live() || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_lost = true;  // the queue is gone or stuck: nothing more reaches the request
        return false;
    }

    PlatformStream& m_request;
    const NetworkReporter& m_events;
    uint32_t m_id;
    bool m_ftp;
    bool m_lost = false;
};

void runWorker(PlatformStream* request, const NetworkReporter& events, const HttpTransferSpec& spec, UrlKind kind)
{
    {
        LoaderPoster poster(*request, events, kind == UrlKind::Ftp);
        if (kind == UrlKind::Streaming || kind == UrlKind::RemoteFile) {
            poster.emptyAnswer();
        } else {
            HttpTransferResult result = runHttpTransfer(spec, poster);
            if (result != HttpTransferResult::Cancelled) poster.finish(result == HttpTransferResult::Complete);
        }
    }
    // The very last act: from here on the registry may delete the request.
    request->setIdle(true);
}

}  // namespace

bool redirectHopAllowed(const std::string& nextUrl)
{
    const char* text = nextUrl.c_str();
    if (!startsWithNoCase(text, "http://") && !startsWithNoCase(text, "https://")) return false;
    return hasAuthority(text) && !hasParentSegments(text, true);
}

HttpTransferSpec networkTransferSpec(const PlatformStream& request)
{
    HttpTransferSpec spec;
    const Url& url = request.url();
    spec.url = url.text().text() ? url.text().text() : "";
    spec.userAgent = kUserAgent;
    bool remoting = (request.flags() & LoadRequest::kRemotingCall) != 0;
    spec.post = request.hasPostData() && (remoting || !request.postData().empty());
    if (spec.post) spec.body = request.postData();
    spec.freshCopy = (request.flags() & LoadRequest::kDataLoad) != 0;
    spec.noCacheWrite = (request.flags() & LoadRequest::kNoCacheWrite) != 0;
    if (url.kind() == UrlKind::Network) {
        RequestHeaderInput input;
        input.url = spec.url;
        input.hasBody = spec.post;
        input.remotingCall = remoting;
        input.contentType = request.contentType();
        input.fields = request.headerFields();
        spec.bodyHeaderLines = networkBodyHeaderLines(input);
        input.hasBody = false;  // the body's lines go apart: a redirect may drop them
        spec.headerLines = networkRequestHeaderLines(input);
    }
    return spec;
}

bool PlatformStream::startNetworkTransfer()
{
    if (!networkEvents()) return false;
    auto spec = std::make_shared<const HttpTransferSpec>(networkTransferSpec(*this));
    UrlKind kind = m_url.kind();
    setIdle(false);
    PlatformStream* request = this;
    if (!startNetworkWorker([request, spec, kind](const NetworkReporter& events) {
            runWorker(request, events, *spec, kind);
        })) {
        setIdle(true);
        return false;
    }
    return true;
}

}  // namespace vx
