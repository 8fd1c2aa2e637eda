#pragma once

// Cross-domain policy files and the network decision. A movie that reaches data outside
// its own domain waits (as a PendingRequest) until the policy files that cover the target
// have been fetched: by HTTP from "/crossdomain.xml" at the host root or from a location
// the movie named (System.security.loadPolicyFile), or from a socket server that answers
// "<policy-file-request/>". Their "allow-access-from" entries are matched against the
// requester's domain (and, for socket policies, the port). Every request's callback is
// called exactly once, unless its player goes first.

#include "net/PendingRequest.h"
#include "net/Url.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class PolicyList;
class RequestRegistry;

struct PortRange {
    bool any = false;  // "*"
    int32_t low = 0;
    int32_t high = 0;
};

struct PolicyEntry {
    std::string domain;
    bool insecure = false;       // secure="false": https content may be read by http movies
    std::vector<PortRange> ports;  // socket policies only
};

class PolicyFile {
public:
    enum State : int32_t { NotStarted = 0, Loading = 1, Failed = 2, Loaded = 3 };

    // Limits of what a policy may be: the bytes a socket server may send, and the
    // attributes a tag may carry.
    static constexpr size_t kSocketBudget = 20480;
    // The bytes kept of a policy fetched by HTTP: a body past this (one that never ends,
    // say) fails the policy at once instead of filling memory until the fetch times out.
    static constexpr size_t kHttpBudget = 1 << 20;

    // The folder the policy at this URL covers: the URL up to the last '/' of its path.
    static std::string folderOf(const std::string& url);
    // The default policy location for a target: for an xmlsocket URL itself when
    // fromSocket is set, else "http://" host "/crossdomain.xml"; for a "scheme://" URL its
    // scheme and authority followed by "/crossdomain.xml"; other text unchanged.
    static std::string defaultUrl(const std::string& url, bool fromSocket);

    // Reads a policy text. True when a "cross-domain-policy" element was seen; the
    // entries stay only when the text was well formed. The state becomes Loaded.
    bool parse(const char* text, size_t length);
    // Adds an entry when the domain (and, for a socket policy, the ports) are valid.
    bool addEntry(const std::string& domain, const std::string* secure, const std::string* toPorts);
    // The port ranges of a to-ports value (empty: none; a stray character: none at all).
    std::vector<PortRange> parsePorts(const std::string& text) const;
    // Whether the policy speaks for the URL.
    bool covers(const std::string& url) const;
    // Whether an entry lets the requester's domain in (port: of a socket target, else -1).
    bool matches(const std::string& requesterDomain, bool insecure, int32_t port) const;

    std::string folder;
    std::string url;
    bool isSocket = false;
    std::string host;  // of a socket policy
    int32_t port = 0;
    uint32_t loaderId = 0;  // the registry id of the running load or socket, 0 when none
    State state = NotStarted;
    std::chrono::steady_clock::time_point started;
    std::vector<std::unique_ptr<PendingRequest>> waiting;
    std::vector<PolicyEntry> entries;
};

// "xmlsocket://" (any case), a host name or dotted IPv4 address, ':', a port 1..65535.
bool parseXmlSocketUrl(const std::string& text, std::string& host, int32_t& port);
// The scheme with its ':' when everything before the first ':' is ASCII letters, '+' or
// '-'; else "http:".
std::string schemeOf(const std::string& url);
// Whether url lies in the domain of recordUrl (a URL with none of the list's prefixes
// counts only as a remote-file path).
bool urlMatchesDomain(const UrlSchemeList& schemes, const std::string& url, const std::string& recordUrl,
                      bool exact);

// The policy files of one player and the decisions waiting on them.
class PolicyList {
public:
    // Socket policy requests that may run at once.
    static constexpr int32_t kSocketRequestLimit = 2;

    PolicyList(CorePlayer* player, RequestRegistry& registry, UrlSchemeList schemes = {});
    ~PolicyList();
    PolicyList(const PolicyList&) = delete;
    PolicyList& operator=(const PolicyList&) = delete;

    // What the sandbox supplies. Administrator setting "LegacyDomainMatching" (2 refuse,
    // 3 allow, 0 ask). The legacy question for a superdomain match of an older movie:
    // the hook takes the request and answers it later (or drops it); without a hook the
    // request is refused.
    int32_t legacyDomainMatching = 0;
    std::function<void(std::unique_ptr<PendingRequest>)> askLegacyDomain;
    // Resolves a target without a scheme for the requester (default: the player's URL
    // resolution, else unchanged).
    std::function<std::string(const PendingRequest&, const std::string&)> resolveTarget;
    // A policy fetch that has not ended after this long fails (a server that accepts and
    // never answers would otherwise hold its requests, and a socket slot, for good).
    int32_t fetchTimeoutMs = 20000;

    // System.security.loadPolicyFile: adds a location unless it is known (any case), when
    // allowed (if given) passes the address it is checked by: the URL, or "http://" and the
    // host of a socket place.
    void addPolicyFile(const std::string& url, const std::function<bool(const std::string&)>& allowed = nullptr);
    // Each tick: fails the fetches that ran out of time, then starts the files not yet
    // started (socket files while fewer than the limit run).
    void startRequests();
    // Decides or queues a request.
    void submit(std::unique_ptr<PendingRequest> request);
    // A policy fetch ended (ok false: failed, or its final URL left the policy's domain).
    void completeByUrl(const std::string& url, bool ok, const char* text, size_t length);
    // The player is going: no more decisions; waiting requests are dropped undecided.
    void playerGoing();

    const std::vector<std::unique_ptr<PolicyFile>>& files() const { return m_files; }
    int32_t socketRequestsRunning() const { return m_socketRequestsRunning; }

    // The policy file ends (used by the loads and sockets the list starts).
    void complete(PolicyFile& file, bool ok, const char* text, size_t length);
    RequestRegistry& registry() { return m_registry; }
    const UrlSchemeList& schemes() const { return m_schemes; }

private:
    void checkRequest(std::unique_ptr<PendingRequest> request);
    void legacyDomainRule(std::unique_ptr<PendingRequest> request);
    PolicyFile* append(const std::string& url, bool socket);
    // The listed file of that URL (any case), or null.
    PolicyFile* findByUrl(const std::string& url) const;
    bool startHttpLoad(PolicyFile& file);
    bool startSocketRequest(PolicyFile& file);
    void stopLoader(PolicyFile& file);

    CorePlayer* m_player;
    RequestRegistry& m_registry;
    UrlSchemeList m_schemes;
    std::vector<std::unique_ptr<PolicyFile>> m_files;
    int32_t m_socketRequestsRunning = 0;
    bool m_going = false;
};

// The free form of the decision: the list's submit.
inline void submitNetworkRequest(PolicyList& list, std::unique_ptr<PendingRequest> request)
{
    list.submit(std::move(request));
}

}  // namespace vx
