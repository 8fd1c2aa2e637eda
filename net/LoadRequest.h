#pragma once

// One URL load of a player: a movie or image into a level, variables or XML, a policy
// file, a download. It holds what was asked for and turns the calls of its stream (the
// transfer, see UrlStream.h) into calls of the core player. Every callback runs on the UI
// thread; once the request is released the callbacks do nothing more.

#include "movie/player/CorePlayer.h"
#include "movie/player/LoadListener.h"
#include "net/RequestHeaders.h"
#include "net/RequestRegistry.h"
#include "net/Url.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class LoadRequest : public AsyncRequest {
public:
    // Request flags.
    static constexpr uint16_t kPolicyFile = 0x0020;
    static constexpr uint16_t kDataLoad = 0x0080;       // variables or XML; a fresh copy is asked for
    static constexpr uint16_t kNumberedTarget = 0x0100;
    static constexpr uint16_t kRemotingCall = 0x0200;   // POST of "application/x-zde"
    static constexpr uint16_t kListenerNamesClip = 0x1000;
    static constexpr uint16_t kRemotingReply = 0x2000;
    static constexpr uint16_t kStreamData = 0x4000;
    static constexpr uint16_t kNoCacheWrite = 0x8000;

    LoadRequest(RequestRegistry& registry, CorePlayer* player);
    ~LoadRequest() override;

    // What the load asks for: the URL, the body (owned copy of exactly postLength bytes),
    // the content type (with any custom header lines in the joined form of
    // RequestHeaders.h), the flags and the level it fills. A content type or custom field
    // that could break the header lines is refused: the load will not open.
    void init(const Url& url, const uint8_t* postData, size_t postLength, const char* contentType,
              uint16_t flags, int32_t level);
    // The content type and custom header fields as separate texts (the form to prefer:
    // nothing can be mistaken for a header line). False, and the load will not open, when
    // any text is unsafe (see isSafeHeaderName / isSafeHeaderValue).
    bool setRequestHeaders(const std::string& contentType, const std::vector<HeaderField>& fields);
    // Starts the transfer: true when it started (or, for a local file, completed).
    virtual bool open() { return false; }

    LoadRequest* stream() override { return this; }
    virtual MoviePlayer* targetMovie() const { return m_core.movie; }

    // The stream's callbacks. onOpened and onRedirect answer false to refuse the load.
    virtual bool onOpened();
    virtual void onTotalBytes(int32_t length);
    virtual void onData(const uint8_t* bytes, size_t count);
    virtual void onComplete();
    virtual void onFailed();
    virtual bool onRedirect(const char* finalUrl);
    // A completion that waits for a decision on the final URL: the request stays live
    // after the complete message until the decision finishes or fails it.
    bool completionHeld() const { return m_completionHeld && !released(); }
    // The load's data and completion wait for a decision on its final URL (a redirect of a
    // load that rechecks asks for it); finalUrlDecided ends the wait.
    void awaitFinalUrlDecision() { m_awaitingFinalUrl = true; }
    // The decision on the final URL, on the UI thread: ignored unless the load awaits one
    // and still lives; else finalUrlAnswered hears it.
    void finalUrlDecided(bool allowed);

    // The context whose cross-domain decision the load passed (a data load's requester, a
    // download's file reference): the final URL after redirects must pass it again.
    void setRecheckFor(SecurityContext* context) { m_recheckFor = context; }

    // Drops what the request holds for its load (after the final callback).
    void release();
    // The movie the load fills is going (its clip emptied, replaced or removed, its level
    // closed): the load fails without touching it, and its notifier hears of the end once
    // the removal is over, never from inside it.
    void cancelForGoneMovie();

    // A movie load that reports to a MovieClipLoader: the start (at the length, for a
    // status of 0 or 200 to 299), the progress, and the end (a 404 answer or a failure is
    // no completion).
    void setNotifier(std::shared_ptr<LoadListener> notifier) { m_notifier = std::move(notifier); }

    const Url& url() const { return m_url; }
    uint16_t flags() const { return m_flags; }
    const std::vector<uint8_t>& postData() const { return m_postData; }
    const std::string& contentType() const { return m_contentType; }  // without custom fields
    const std::vector<HeaderField>& headerFields() const { return m_headerFields; }
    bool headersRefused() const { return m_headersRefused; }
    bool hasPostData() const { return m_hasPostData; }
    int32_t httpStatus() const { return m_httpStatus; }
    void setHttpStatus(int32_t status) { m_httpStatus = status; }
    LoadStream& coreStream() { return m_core; }
    // The movie that asked for the load: its sandbox type (-1: none) and trust. A movie
    // loaded by it learns them, for the sandbox's check of local movies loading local movies.
    void setRequester(int32_t sandboxType, bool trusted)
    {
        m_requesterSandbox = sandboxType;
        m_requesterTrusted = trusted;
    }

protected:
    // The movie version that decides how local path bytes are read.
    int32_t scriptVersion() const;
    // The final URL of a redirect as every load checks it: false, and the load failed,
    // when it climbs above its root, even when a server sent it.
    bool acceptFinalUrl(const char* reported, std::string& final);
    // The redirect of a load whose data must come from a permitted place: the final URL
    // is checked (acceptFinalUrl), then the recheck context's cross-domain decision is
    // asked again for it, and the load awaits the answer when there is one to ask (no
    // context, player or loader: nothing to wait for). The answer comes to
    // finalUrlAnswered on the UI thread, perhaps before this returns, and never when the
    // request is gone by then. The onRedirect answer: false when the load ended.
    bool redirectAndRecheck(const char* reported);
    bool awaitingFinalUrl() const { return m_awaitingFinalUrl; }
    // For onComplete: true, and the completion held for the decision, while it is pending.
    bool holdCompletionForFinalUrl();
    // The decision on the final URL; completionWasHeld tells that onComplete came meanwhile.
    virtual void finalUrlAnswered(bool allowed, bool completionWasHeld)
    {
        (void)allowed;
        (void)completionWasHeld;
    }

    Url m_url;
    std::string m_finalUrl;  // after redirects; empty until a transfer reports one
    std::vector<uint8_t> m_postData;
    bool m_hasPostData = false;
    std::string m_contentType;
    std::vector<HeaderField> m_headerFields;
    bool m_headersRefused = false;
    uint16_t m_flags = 0;
    int32_t m_httpStatus = 0;
    int32_t m_requesterSandbox = -1;
    bool m_requesterTrusted = false;
    SecurityContext* m_recheckFor = nullptr;
    LoadStream m_core;
    std::shared_ptr<LoadListener> m_notifier;
    bool m_notifierStarted = false;
    bool m_movieGone = false;
    uint64_t m_received = 0;
    int64_t m_announced = -1;

private:
    void notifyEnd(bool ok);

    bool m_awaitingFinalUrl = false;
    bool m_completionHeld = false;
};

// The final URL of a load after redirects, as the movie is to know it: a query of the
// requested URL survives a final URL that lost it, and an "mhtml:" wrapper is taken off.
std::string finalUrlAfterRedirect(const char* reported, const char* requested);

}  // namespace vx
