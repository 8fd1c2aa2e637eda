#pragma once
// Security contexts: every loaded movie, and every piece of content a script can reach,
// carries one, naming where it came from, its movie version and the two domain records that
// decide what it may touch. The records and the rules live in the sandbox of the loading
// subsystem (net/Sandbox.h), which the core reaches through SecurityServices. Until a
// sandbox is installed each movie has its own permissive record, so nothing is refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class ScriptObject;

// Where a movie runs: what it may reach follows from it.
enum : int32_t {
    kSandboxRemote = 0,
    kSandboxLocalWithFile = 1,
    kSandboxLocalWithNetwork = 2,
    kSandboxLocalTrusted = 3,
};

// One entry of an allowDomain list.
struct AllowEntry {
    bool wildcard = false;  // "*"
    std::string url;        // the allowed URL ("http://" added to bare host names)
    bool insecure = false;  // made by allowInsecureDomain (or by old movies' allowDomain)
};

// One distinct domain (per URL kind, sandbox type, exactness and, for exact records,
// https-ness). Movies of one record share its `_global`.
struct SecurityDomain {
    std::string name;                 // the effective domain ("localhost" for local files)
    ScriptObject* global = nullptr;   // `_global` of the domain, made on first use

    int32_t sandboxType = kSandboxLocalTrusted;
    std::string url;                  // the URL of the first context that made the record
    bool local = true;                // the URL is a local file
    bool exact = true;                // exact-domain record (else superdomain record)
    bool trusted = false;             // the built-in settings context's record
    std::vector<AllowEntry> allowList;  // allowDomain entries of movies below version 8
    bool exactSettings = true;
    bool exactSettingsLocked = false;
    // The user's answer to the legacy cross-domain question, which holds for every movie of
    // the record: 0 not asked, 1 asking, 2 denied, 3 allowed. Requests that come while the
    // question is up wait in `waiting` for the answer. `question` lives while the question
    // is asked: a question dropped unanswered (the player unloaded everything) is asked anew.
    int32_t decision = 0;
    std::vector<std::function<void(bool allowed)>> waiting;
    std::weak_ptr<void> question;
};

struct SecurityContext {
    std::string url;
    SecurityDomain* domain = nullptr; // the effective record
    int32_t version = 0;              // the movie's version
    uint32_t passiveContent = 0;      // the passive-content word queue entries carry

    SecurityDomain* exactDomain = nullptr;
    SecurityDomain* superDomain = nullptr;  // only below version 7
    const SecurityContext* source = nullptr;  // for a copy: the context it copies
    bool content = false;             // made for loaded images, sounds or text
    bool copy = false;                // a copy made by the sandbox
    bool hostUrl = false;             // made from a URL the host supplied (provisional)
    std::vector<AllowEntry> allowList;  // allowDomain entries of version-8 movies and "*"
    bool exactSettings = false;
    bool exactSettingsLocked = false;
    // What the movie's header asks for: 2 network access (a local movie whose attributes
    // say so), else 1 local file access.
    int32_t sandboxRequest = 1;
    // The movie that asked for this movie's load, as it was when the load began: its
    // sandbox type (-1 when no movie asked, the player's own open) and whether it is trusted.
    int32_t requesterSandbox = -1;
    bool requesterTrusted = false;

    // 0 effective, 1 superdomain, 2 exact record.
    SecurityDomain* pickDomain(int32_t selector) const
    {
        if (selector == 1)
            return superDomain;
        if (selector == 2)
            return exactDomain ? exactDomain : domain;
        return domain;
    }
    bool isTrusted() const { return exactDomain && exactDomain->trusted; }
    bool usesExactDomain() const { return isTrusted() || version > 6; }
    int32_t sandboxType() const { return domain ? domain->sandboxType : kSandboxLocalTrusted; }
};

// What the core asks of the sandbox. The default (no sandbox installed) refuses nothing.
class SecurityServices {
public:
    virtual ~SecurityServices() = default;
    // A movie's URL or version became known: its context gets its sandbox type and records.
    virtual void assignMovieContext(SecurityContext& context) { (void)context; }
    // The movie's header arrived with its attributes word: its context takes the sandbox it
    // asks for. False refuses the movie (a local movie asking for another local sandbox than
    // the local movie that loads it).
    virtual bool resolveMovieSecurity(SecurityContext& context, uint32_t attributes)
    {
        (void)attributes;
        assignMovieContext(context);
        return true;
    }
    // Whether code of the accessor context may touch objects of the target context.
    virtual bool canAccess(const SecurityContext* accessor, const SecurityContext* target, bool contentFlag)
    {
        (void)accessor; (void)target; (void)contentFlag;
        return true;
    }
    // Blocked schemes and the sandbox rule for a request of the requester's movie;
    // requestFlags is that of the queued request (negative: no request record).
    virtual bool mayRequestUrl(const char* url, const SecurityContext* requester, int32_t requestFlags)
    {
        (void)url; (void)requester; (void)requestFlags;
        return true;
    }
    // A context equal to the given one for requests (URL, version, sandbox) that lives as
    // long as the player: a movie's own context goes with its movie, while a request that
    // waits for a decision may outlive it.
    virtual SecurityContext* lastingContext(SecurityContext* context) { return context; }
    // Whether the requester may run a script URL in, or script, the embedding page.
    virtual bool checkUrlAccess(const SecurityContext* requester) { (void)requester; return true; }
    // The embedding page's context, asked of the host: status 0 with the page's context
    // (null when none can be made of its URL), 1 when there is no page, as in the standalone
    // player, and 2 when the host cannot tell.
    virtual SecurityContext* pageSecurityDomain(int32_t& status)
    {
        status = 1;
        return nullptr;
    }
    // Whether the URL (already resolved) names a local file.
    virtual bool isLocalFileUrl(const char* url) { (void)url; return false; }
    // The trusted context of the player's own settings site (null without a sandbox).
    virtual SecurityContext* builtinContext() { return nullptr; }
    // The context of a URL whose content a movie reaches without loading it (the stream a
    // Video shows): the URL's own context, made when missing. Null without a sandbox, or
    // when none can be made (which the sandbox takes as a refusal).
    virtual SecurityContext* contextForUrl(const char* url)
    {
        (void)url;
        return nullptr;
    }
    // The context of content (a picture or sound, or bytes of no known kind) loaded from
    // the URL: the URL's own context when it has one, else a new one marked as content
    // (version 5 when 0 is given). Null without a sandbox.
    virtual SecurityContext* contentContext(const char* url, int32_t version)
    {
        (void)url; (void)version;
        return nullptr;
    }

    // ---- System.security
    // allowDomain (insecure false) / allowInsecureDomain of code running in context;
    // answers whether at least one text was given.
    virtual bool allowDomain(SecurityContext* context, const std::vector<std::string>& texts, bool insecure)
    {
        (void)context; (void)insecure;
        return !texts.empty();
    }
    // loadPolicyFile: a further place for policy files, kept only when the requester may
    // request it; false when none can be kept.
    virtual bool addPolicyFile(const std::string& url, const SecurityContext* requester)
    {
        (void)url; (void)requester;
        return false;
    }
    // escapeDomain: "http:" or "https:" kept, the rest percent-encoded.
    virtual std::string escapeDomain(const char* url) { return url ? url : ""; }
    // chooseLocalQvmPath: the host's open-file dialog (kind not 0: every file chosen) or
    // folder dialog (kind 0: the folder) for code of context; false when nothing was
    // chosen or nothing may be.
    virtual bool chooseLocalPath(const SecurityContext* context, int32_t kind, const char* initialPath,
                                 std::vector<std::string>& out)
    {
        (void)context; (void)kind; (void)initialPath; (void)out;
        return false;
    }
};

// "remote", "localWithFile", "localWithNetwork" or "localTrusted".
inline const char* sandboxTypeName(int32_t type)
{
    switch (type) {
    case kSandboxRemote:
        return "remote";
    case kSandboxLocalWithFile:
        return "localWithFile";
    case kSandboxLocalWithNetwork:
        return "localWithNetwork";
    default:
        return "localTrusted";
    }
}

} // namespace vx
