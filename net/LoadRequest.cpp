/*
 * Keeps what one load asked for and passes its transfer's events to the core player, the loaded
 * movie and an optional listener. Opening, length and data are forwarded only while the request is
 * unreleased and has a player. Completion and failure both tell the player, mark the request
 * released, drop the request data and then report to the listener, in that order. A redirect is
 * cleaned and checked first, and a load with a recheck context also waits for a permission answer.
 */
#include "net/LoadRequest.h"

#include "runtime/CString.h"

namespace vx {

std::string finalUrlAfterRedirect(const char* reportedText, const char* requestedText)
{
    std::string final = reportedText ? reportedText : "";
    std::string requested = requestedText ? requestedText : "";
    size_t requestedQuery = requested.find('?');
    if (requestedQuery != std::string::npos) {
        size_t own = final.find('?');
        if (own != std::string::npos) final.resize(own);
        final += requested.substr(requestedQuery);
    }
    if (startsWithNoCase(final.c_str(), "mhtml:")) {
        final.erase(0, 6);
        size_t bang = final.find('!');
        if (bang != std::string::npos) final.resize(bang);
    }
    return final;
}

LoadRequest::LoadRequest(RequestRegistry& registry, CorePlayer* player) : AsyncRequest(registry, player)
{
}

LoadRequest::~LoadRequest()
{
    release();
}

void LoadRequest::init(const Url& url, const uint8_t* postData, size_t postLength, const char* contentType,
                       uint16_t flags, int32_t level)
{
    m_url.copy(url);
    // Kept apart from the bytes: a non-null pointer with length 0 still counts as post data, and
    // the flag outlives release().
    m_hasPostData = postData != nullptr;
    if (postData) m_postData.assign(postData, postData + postLength);
    m_contentType.clear();
    m_headerFields.clear();
    m_headersRefused = contentType && !splitRequestHeaders(contentType, m_contentType, m_headerFields);
    m_flags = flags;
    m_core.level = level;
    m_core.flags = flags;
}

bool LoadRequest::setRequestHeaders(const std::string& contentType, const std::vector<HeaderField>& fields)
{
    std::string joined;
    // The join is made only for its verdict and the joined text is dropped. On refusal the earlier
    // type and fields stay as they were.
    if (!joinRequestHeaders(contentType, fields, joined)) {
        m_headersRefused = true;
        return false;
    }
    m_contentType = contentType;
    m_headerFields = fields;
    m_headersRefused = false;
    return true;
}

int32_t LoadRequest::scriptVersion() const
{
    return player() ? player()->scriptVersion() : 8;
}

bool LoadRequest::onOpened()
{
    if (released() || !player()) return false;
    if (!player()->streamBegin(m_core)) return false;
    if (m_core.movie) {
        SecurityContext& context = *m_core.movie->securityContext();
        context.sandboxRequest = 1;  // until the movie's header asks for more
        context.requesterSandbox = m_requesterSandbox;
        context.requesterTrusted = m_requesterTrusted;
    }
    // The movie knows where its bytes come from: the final URL after redirects.
    if (m_core.movie) m_core.movie->setUrl(m_finalUrl.empty() ? std::string(m_url.text().text()) : m_finalUrl);
    return true;
}

void LoadRequest::onTotalBytes(int32_t length)
{
    if (released() || !player()) return;
    player()->announceTotalBytes(m_core, length);
    m_announced = length;
    // The start is told once, and a status outside 200 to 299, such as 404, suppresses it; 0 means
    // no status was set.
    if (m_notifier && !m_notifierStarted && (m_httpStatus == 0 || (m_httpStatus >= 200 && m_httpStatus <= 299))) {
        m_notifierStarted = true;
        m_notifier->loadStarted();
    }
}

void LoadRequest::onData(const uint8_t* bytes, size_t count)
{
    if (released() || !player() || player()->quitPending()) return;
    if (!player()->deliverStreamData(m_core, bytes, count)) {
        // More than may be kept whole: the load fails and its transfer stops.
        onFailed();
        return;
    }
    m_received += count;
    // Released is tested again after the delivery, so a load that ended meanwhile reports no
    // progress.
    if (m_notifier && count > 0 && !released()) m_notifier->loadProgress(m_received, m_announced);
}

void LoadRequest::notifyEnd(bool ok)
{
    // Moving the listener out means the end is told at most once.
    std::shared_ptr<LoadListener> notifier = std::move(m_notifier);
    if (!notifier) return;
    // Copied so that the deferred call needs nothing of this request, which may be gone by then.
    const int32_t status = m_httpStatus;
    auto tell = [notifier, ok, status] {
        if (status != 0) notifier->loadHttpStatus(status);
        notifier->loadEnded(ok, {});
    };
    if (m_movieGone && player())
        player()->afterRemovals(std::move(tell));
    else
        tell();
}

void LoadRequest::cancelForGoneMovie()
{
    // The movie is cleared and the flag set before onFailed, so that failStream sees no movie and
    // notifyEnd defers its report.
    m_core.movie = nullptr;
    m_core.done = true;
    m_movieGone = true;
    onFailed();
}

void LoadRequest::onComplete()
{
    // Taken before setReleased, after which it would be false and the listener would never hear
    // the end.
    const bool live = !released() && player();
    // A movie the sandbox refused as its header arrived did not load, however many bytes came.
    const bool refused = m_core.movie && m_core.movie->intake().refused();
    if (live) player()->completeStream(m_core);
    setReleased();
    release();
    // A transfer cut short of its announced length did not complete.
    const bool whole = m_announced < 0 || m_received >= uint64_t(m_announced);
    if (live) notifyEnd(m_httpStatus != 404 && whole && !refused);
}

void LoadRequest::onFailed()
{
    // A repeated call finds the request released and tells nobody again.
    const bool live = !released() && player();
    if (live) player()->failStream(m_core);
    setReleased();
    release();
    if (live) notifyEnd(false);
}

bool LoadRequest::acceptFinalUrl(const char* reported, std::string& final)
{
    final = finalUrlAfterRedirect(reported, m_url.text().text());
    if (hasParentSegments(final.c_str(), true)) {
        onFailed();
        return false;
    }
    return true;
}

bool LoadRequest::redirectAndRecheck(const char* reported)
{
    if (released()) return true;
    std::string final;
    if (!acceptFinalUrl(reported, final)) return false;
    CorePlayer* core = player();
    UrlLoader* loader = core ? core->urlQueue().loader() : nullptr;
    if (!m_recheckFor || !loader) return true;
    // Set before asking, because the answer may come inside the call and finalUrlDecided ignores
    // one that nobody awaits.
    m_awaitingFinalUrl = true;
    // The callback holds the registry and the id, not this request, which may be destroyed before
    // the answer.
    RequestRegistry& requests = registry();
    const uint32_t requestId = id();
    loader->requestPermission(*core, m_recheckFor, final, [&requests, requestId](bool allowed) {
        // The load may have ended or gone meanwhile.
        AsyncRequest* request = requests.findById(requestId);
        if (LoadRequest* load = request ? request->stream() : nullptr) load->finalUrlDecided(allowed);
    });
    return !released();
}

bool LoadRequest::holdCompletionForFinalUrl()
{
    if (!m_awaitingFinalUrl || released()) return false;
    m_completionHeld = true;
    return true;
}

void LoadRequest::finalUrlDecided(bool allowed)
{
    if (released() || !m_awaitingFinalUrl) return;
    m_awaitingFinalUrl = false;
    // The wait was ended first, so a second answer is ignored.
    finalUrlAnswered(allowed, m_completionHeld);
}

bool LoadRequest::onRedirect(const char* reported)
{
    if (released()) return true;
    std::string final;
    if (!acceptFinalUrl(reported, final)) return false;
    // Kept for onOpened, which hands it to a movie that does not exist yet.
    m_finalUrl = final;
    if (MoviePlayer* movie = targetMovie()) movie->setUrl(final);
    // The security checks of a redirected network load (the cross-domain decision and the
    // local-target rule for remote requesters) join here with the sandbox.
    return true;
}

void LoadRequest::release()
{
    m_postData.clear();
    m_postData.shrink_to_fit();
    m_contentType.clear();
    m_headerFields.clear();
}

}  // namespace vx
