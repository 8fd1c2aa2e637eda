#pragma once

// A network decision waiting to be made: a movie (the requester) wants to reach a URL
// outside what it may reach by itself (a cross-domain data load, a redirected load, a
// file transfer, a socket connection). The sandbox fills one in with what it knows of the
// requester and hands it to the policy list (net/PolicyFile.h, submitNetworkRequest),
// which calls the callback exactly once with allowed or refused: at once, after policy
// files were fetched, or after the legacy domain question was answered. A request that
// dies without a decision (its player is going) calls nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vx {

class CorePlayer;

class PendingRequest {
public:
    using Callback = std::function<void(PendingRequest& request, bool allowed)>;
    // The requester's sandbox type, numbered as the security contexts number them.
    static constexpr int32_t kRemote = 0, kLocalWithFile = 1, kLocalWithNetwork = 2, kLocalTrusted = 3;

    // domainMode: 0 superdomain compare, 1 exact, 2 exact first and then the legacy
    // superdomain rule.
    PendingRequest(CorePlayer* player, Callback callback, std::string requesterUrl, std::string targetUrl,
                   std::string reportRequesterUrl, std::string reportTargetUrl, int32_t domainMode)
        : player(player), requesterUrl(std::move(requesterUrl)), targetUrl(std::move(targetUrl)),
          reportRequesterUrl(std::move(reportRequesterUrl)), reportTargetUrl(std::move(reportTargetUrl)),
          domainMode(domainMode), m_callback(std::move(callback)) {}
    virtual ~PendingRequest() = default;
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Calls the callback with the decision, once; later calls do nothing.
    void resolve(bool allowed)
    {
        if (m_resolved) return;
        m_resolved = true;
        if (m_callback) m_callback(*this, allowed);
    }
    bool resolved() const { return m_resolved; }

    CorePlayer* player;
    // The requester, as the sandbox sees it.
    int32_t sandboxType = kRemote;
    bool trusted = false;        // the built-in settings context
    int32_t version = 0;         // the requester's movie version
    void* context = nullptr;     // the requester's security context (the sandbox's record)
    std::string requesterUrl;
    std::string targetUrl;       // may be resolved against the player by the decision
    std::string reportRequesterUrl;
    std::string reportTargetUrl;
    int32_t domainMode;
    bool socketPolicy = false;   // never set: requests do not ask the socket itself
    // Caller data.
    uint32_t requestId = 0;      // the load request waiting for the decision
    int32_t port = 0;            // the port of a socket connection

private:
    Callback m_callback;
    bool m_resolved = false;
};

}  // namespace vx
