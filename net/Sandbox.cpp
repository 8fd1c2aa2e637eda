/*
 * Decides which sandbox a URL's content runs in and what its code may then reach, request or
 * script. The context lookups end in findOrCreateContext and fillContext, which pick a sandbox
 * type and point the context at shared domain records. canAccess, mayRequestUrl and checkUrlAccess
 * judge by those records and types, and allowDomain adds the entries canAccess consults. Some
 * refusals that involve a local movie also go through askLocalAccess, which may show the user a
 * dialog but does not change the refusal. Contexts and records are owned by the manager's two
 * lists and referred to by plain pointers.
 */
#include "net/Sandbox.h"

#include "net/PlayerGlobals.h"
#include "platform/SystemInfo.h"
#include "runtime/CString.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

bool isHttps(const std::string& text) { return startsWithNoCase(text.c_str(), "https:") != nullptr; }

std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

// The local path of a file URL for messages, else the URL's host.
std::string reportSide(const SecurityContext& context)
{
    Url url = Url::fromText(context.url.c_str());
    if (url.isLocal()) {
        std::string path;
        return localPathFromUrl(context.url.c_str(), path) ? path : context.url;
    }
    return textOf(url.host().text());
}

}  // namespace

bool isFileUrlText(const char* text)
{
    if (!text)
        return false;
    if (startsWithNoCase(text, "file://") || (text[0] == '\\' && text[1] == '\\'))
        return true;
    const bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
    return letter && (text[1] == ':' || text[1] == '|');
}

bool isUrlWithHost(const char* text)
{
    if (!text)
        return false;
    const char* sep = std::strstr(text, "://");
    if (!sep || sep == text)
        return false;
    for (const char* p = text; p < sep; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok)
            return false;
    }
    const char after = sep[3];
    return after && after != '/' && after != '?' && after != '#' && !startsWithNoCase(text, "file://");
}

SecurityManager::SecurityManager(HostInterface* host, PlayerGlobals* globals) : m_host(host), m_globals(globals) {}

SecurityManager::~SecurityManager() = default;

// Each context is allocated on its own, so the pointer handed out stays valid when m_contexts
// grows and moves its elements.
SecurityContext* SecurityManager::newContext()
{
    m_contexts.push_back(std::make_unique<SecurityContext>());
    return m_contexts.back().get();
}

bool SecurityManager::isSettingsUrl(const char* url) const
{
    if (!m_globals || !url)
        return false;
    const std::string& settings = m_globals->config().settingsUrl;
    // This is a case-sensitive prefix test, so pages below the settings URL count as well. The
    // test for empty matters: comparing zero characters would make every URL a settings URL.
    return !settings.empty() && std::strncmp(url, settings.c_str(), settings.size()) == 0;
}

// Built once by hand rather than through fillContext, because findOrCreateDomain does not mark a
// record as trusted. findOrCreateContext skips this context, so it is reached only through the
// settings URL checks.
SecurityContext* SecurityManager::builtinContext()
{
    if (m_builtin)
        return m_builtin;
    const std::string text = m_globals ? m_globals->config().settingsUrl : std::string();
    Url url = Url::fromText(text.c_str());
    auto record = std::make_unique<SecurityDomain>();
    record->sandboxType = kSandboxRemote;
    record->url = text;
    record->local = url.isLocal();
    record->exact = true;
    record->trusted = true;
    record->name = textOf(url.host().text());
    SecurityDomain* exact = record.get();
    m_domains.push_back(std::move(record));
    SecurityContext* c = newContext();
    c->url = text;
    c->version = 7;
    c->exactDomain = exact;
    c->domain = exact;
    m_builtin = c;
    return c;
}

// A nonzero administrator setting overrides the user's answer. Two values matter to the callers: 3
// lets local movies up to version 7 run trusted in sandboxTypeFor, and 2 makes askLocalAccess
// refuse such movies without a dialog.
int32_t SecurityManager::localAccessSetting() const
{
    if (!m_globals)
        return 0;
    const int32_t administrator = m_globals->config().localFileLegacyAction;
    if (administrator != 0)
        return administrator;
    // The user's answer lives in the settings when the player has them.
    return m_userSettings.localAccessAnswer ? m_userSettings.localAccessAnswer() : m_globals->localAccessAnswer();
}

// The first rule that fits decides, so the order is the policy. With the setting at 3 and no
// trusted path, a local version 6 movie becomes trusted, a version 8 one gets local-with-file, and
// a version 6 one that asks for the network gets local-with-network, since that test comes before
// the legacy rule.
int32_t SecurityManager::sandboxTypeFor(const Url& url, int32_t version, int32_t request)
{
    if (m_globals)
        m_globals->lockPlayerMode();
    if (!url.isLocal())
        return kSandboxRemote;
    if (m_globals && (m_globals->playerMode() == 0 || m_globals->isTrustedLocalPath(textOf(url.text().text())) == 3))
        return kSandboxLocalTrusted;
    if (m_globals && m_globals->config().allowUserLocalTrust &&
        (m_userSettings.isTrustedPath ? m_userSettings.isTrustedPath(textOf(url.text().text()))
                                      : m_globals->isUserTrustedPath(textOf(url.text().text()))))
        return kSandboxLocalTrusted;
    if (request == kRequestNetwork)
        return kSandboxLocalWithNetwork;
    if (version <= 7 && localAccessSetting() == 3)
        return kSandboxLocalTrusted;
    return kSandboxLocalWithFile;
}

bool SecurityManager::matchesUrl(const SecurityDomain& record, const Url& url, bool exact) const
{
    const char* text = url.text().text();
    const bool settings = isSettingsUrl(text);
    // A trusted record matches settings URLs and nothing else, and a settings URL matches no
    // ordinary record.
    if (record.trusted || settings)
        return record.trusted && settings;
    // Local URLs all count as one domain whatever their folder. findOrCreateDomain keeps them
    // apart only by sandbox type and by the exact flag.
    if (record.local || url.isLocal())
        return record.local && url.isLocal();
    static const UrlSchemeList schemes;
    return sameDomain(schemes, record.url.c_str(), text, exact);
}

// Movies of one domain have to get the same record, because canAccess compares record pointers
// first. A record is identified by sandbox type, exact flag and domain. Exact records are also
// split by https, so a plain-http movie and an https movie of one host do not share one.
SecurityDomain* SecurityManager::findOrCreateDomain(const Url& url, int32_t sandboxType, bool exact)
{
    const std::string text = textOf(url.text().text());
    for (const auto& record : m_domains) {
        if (record->sandboxType != sandboxType || record->exact != exact || !matchesUrl(*record, url, exact))
            continue;
        if (exact && isHttps(record->url) != isHttps(text))
            continue;
        return record.get();
    }
    auto record = std::make_unique<SecurityDomain>();
    record->sandboxType = sandboxType;
    // The record keeps the URL of the movie that created it, and later URLs are compared with that
    // one.
    record->url = text;
    record->local = url.isLocal();
    record->exact = exact;
    record->exactSettings = exact;
    if (record->local) {
        record->name = "localhost";
    } else {
        static const UrlSchemeList schemes;
        std::string domain = text;
        urlDomain(schemes, domain, exact);
        record->name = domain;
    }
    m_domains.push_back(std::move(record));
    return m_domains.back().get();
}

// Overwrites the url, version and domains of the context. Versions below 7 also get a wider
// superDomain record, which they use unless the exact one is trusted. From 7 on superDomain is
// null, and the two version tests complement each other, so domain is always set.
void SecurityManager::fillContext(SecurityContext& context, const Url& url, int32_t version, int32_t request)
{
    const int32_t type = sandboxTypeFor(url, version, request);
    context.url = textOf(url.text().text());
    context.version = version;
    context.exactDomain = findOrCreateDomain(url, type, true);
    context.superDomain = version < 7 ? findOrCreateDomain(url, type, false) : nullptr;
    const bool useExact = context.exactDomain->trusted || version > 6;
    context.domain = useExact ? context.exactDomain : context.superDomain;
    context.exactSettings = version > 7;
}

void SecurityManager::assignMovieContext(SecurityContext& context)
{
    if (context.url.empty())
        return;
    if (isSettingsUrl(context.url.c_str())) {
        SecurityContext* builtin = builtinContext();
        context.exactDomain = builtin->exactDomain;
        context.superDomain = nullptr;
        context.domain = builtin->domain;
        return;
    }
    // A movie whose header has not arrived counts as the newest version until it has.
    const int32_t known = context.version;
    // fillContext replaces both url and version, so they are saved here and put back afterwards. A
    // movie of version 0 is judged as version 8, without a superDomain, yet still shows version 0
    // to later code.
    const std::string text = context.url;
    const int32_t request = context.sandboxRequest == kRequestNetwork ? kRequestNetwork : kRequestFile;
    fillContext(context, Url::fromText(text.c_str()), known > 0 ? known : 8, request);
    context.url = text;
    context.version = known;
}

// The context is filled in whatever the result; false only says that the load must not go on. For
// example, a local-with-file requester loading a local movie whose attribute bit 0 is set meets
// local-with-network, and the load is refused.
bool SecurityManager::resolveMovieSecurity(SecurityContext& context, uint32_t attributes)
{
    // A local movie whose attributes ask for the network runs local-with-network.
    const bool local = isLocalFileUrl(context.url.c_str()) || Url::fromText(context.url.c_str()).isLocal();
    context.sandboxRequest = local && (attributes & 1) ? kRequestNetwork : kRequestFile;
    assignMovieContext(context);
    if (!local || !m_globals || m_globals->playerMode() == 0 || context.requesterTrusted)
        return true;
    // A local movie may not load a local movie of the other local sandbox: the two could
    // pass file contents to the network between them.
    const int32_t asked = context.requesterSandbox;
    const int32_t type = context.sandboxType();
    const bool askedLocal = asked == kSandboxLocalWithFile || asked == kSandboxLocalWithNetwork;
    const bool typeLocal = type == kSandboxLocalWithFile || type == kSandboxLocalWithNetwork;
    return !(askedLocal && typeLocal && asked != type);
}

bool SecurityManager::addPolicyFile(const std::string& url, const SecurityContext* requester)
{
    if (!m_addPolicyFile)
        return false;
    // The callback keeps plain pointers to the manager and the requester, so both must outlive its
    // use. The flags of -1 make mayRequestUrl pass over its test of the request bits.
    return m_addPolicyFile(url, [this, requester](const std::string& checked) {
        return mayRequestUrl(checked.c_str(), requester, -1);
    });
}

// Maps a context that belongs to a movie to an equal one owned by the manager, for objects that
// may outlive the movie. Contexts already owned, null ones and those without a URL or records come
// back unchanged.
SecurityContext* SecurityManager::lastingContext(SecurityContext* context)
{
    if (!context || !context->exactDomain || context->url.empty())
        return context;  // no movie's own context: nothing goes away with a movie
    for (const auto& owned : m_contexts)
        if (owned.get() == context)
            return context;
    if (isSettingsUrl(context->url.c_str()))
        return builtinContext();
    const int32_t version = context->version > 0 ? context->version : 8;
    const int32_t request = context->sandboxRequest == kRequestNetwork ? kRequestNetwork : kRequestFile;
    // Null here means that the URL already has a context of another version or another local
    // sandbox. That one is left alone and a new context is filled in instead.
    if (SecurityContext* found = findOrCreateContext(context->url.c_str(), version, false, request))
        return found;
    SecurityContext* c = newContext();
    fillContext(*c, Url::fromText(context->url.c_str()), version, request);
    return c;
}

bool SecurityManager::chooseLocalPath(const SecurityContext* context, int32_t kind, const char* initialPath,
                                      std::vector<std::string>& out)
{
    out.clear();
    if (!context || !context->isTrusted() || !m_host)
        return false;
    const char* initial = initialPath;
    // A script value turned into text can arrive as these words; they count as no starting path.
    if (initial && (std::strcmp(initial, "null") == 0 || std::strcmp(initial, "undefined") == 0))
        initial = nullptr;
    bool chosen = false;
    if (kind != 0) {
        OpenFileRequest request;
        request.kind = kind;
        request.multiple = true;
        request.initialPath = initial;
        chosen = m_host->browseForOpenFile(request, out);
    } else {
        std::string folder;  // a folder dialog starts where it likes
        chosen = m_host->browseForFolder(folder) && !folder.empty();
        if (chosen)
            out.push_back(std::move(folder));
    }
    if (!chosen)
        out.clear();
    // True exactly when out holds something: a dialog that reports success with no path still
    // counts as cancelled.
    return !out.empty();
}

SecurityContext* SecurityManager::findOrCreateContext(const char* urlText, int32_t version, bool hostFlag,
                                                      int32_t request)
{
    // A version or request of 0 asks only for a lookup: an existing context may be returned, but
    // none is created or refilled.
    const bool create = version != 0 && request != 0;
    const std::string text = textOf(urlText);
    Url url = Url::fromText(text.c_str());
    for (const auto& owned : m_contexts) {
        SecurityContext* c = owned.get();
        // Clones and the settings context are passed over. The first remaining context with the
        // same URL text settles the call, either by being returned or by a mismatch that gives
        // null.
        if (c->copy || c->url != text || c == m_builtin)
            continue;
        // A host lookup accepts the context a movie already has, whatever its version or sandbox.
        if (hostFlag && !c->hostUrl)
            return c;
        if (!create || hostFlag || !c->hostUrl) {
            if (version != 0 && version != c->version)
                return nullptr;
            if (url.isLocal() && request != 0) {
                if (c->sandboxType() == kSandboxLocalWithNetwork && request == kRequestFile)
                    return nullptr;
                if (c->sandboxType() == kSandboxLocalWithFile && request == kRequestNetwork)
                    return nullptr;
            }
            return c;
        }
        // A provisional host context becomes the movie's own.
        c->hostUrl = false;
        // The sandbox type has to be read before fillContext assigns a new one. The object itself
        // is kept: a context made for the host as version 5 becomes, say, version 8 in place, and
        // holders of the pointer see the change.
        const bool widen = c->sandboxType() == kSandboxLocalWithFile && request == kRequestNetwork;
        fillContext(*c, url, version, widen ? kRequestNetwork : kRequestFile);
        return c;
    }
    if (!create)
        return nullptr;
    SecurityContext* c = newContext();
    fillContext(*c, url, version, request);
    c->hostUrl = hostFlag;
    return c;
}

// May return null: an existing context for the URL whose version is not 5 is a mismatch in
// findOrCreateContext.
SecurityContext* SecurityManager::contextForUrl(const char* url)
{
    return isSettingsUrl(url) ? builtinContext() : findOrCreateContext(url, 5, false, kRequestFile);
}

SecurityContext* SecurityManager::contextForHostUrl(const char* url)
{
    return isSettingsUrl(url) ? builtinContext() : findOrCreateContext(url, 5, true, kRequestFile);
}

SecurityContext* SecurityManager::contextForMovie(const char* url, int32_t version, int32_t request)
{
    return isSettingsUrl(url) ? builtinContext() : findOrCreateContext(url, version, false, request);
}

SecurityContext* SecurityManager::contextForContent(const char* url, int32_t version)
{
    if (isSettingsUrl(url))
        return builtinContext();
    // The lookup with zeros takes a context of any version as it stands and does not mark it. Only
    // one that has to be made here gets the content mark, which lets canAccess admit callers that
    // pass contentFlag.
    if (SecurityContext* found = findOrCreateContext(url, 0, false, 0))
        return found;
    SecurityContext* c = findOrCreateContext(url, version ? version : 5, false, kRequestFile);
    if (c)
        c->content = true;
    return c;
}

// The clone shares the domain records but starts with an allow list of its own. The copy mark
// hides it from lookups by URL, and source lets canAccess treat it as the original, which must
// therefore outlive it. canAccess follows source one step only.
SecurityContext* SecurityManager::cloneContext(const SecurityContext& context)
{
    SecurityContext* c = newContext();
    c->url = context.url;
    c->version = context.version;
    c->hostUrl = context.hostUrl;
    c->exactDomain = context.exactDomain;
    c->superDomain = context.superDomain;
    c->domain = context.domain;
    c->copy = true;
    c->source = &context;
    return c;
}

// ---- Access between contexts ---------------------------------------------------------

bool SecurityManager::isAllowedBy(const SecurityDomain* accessor, const SecurityDomain* target,
                                  const std::vector<const std::vector<AllowEntry>*>& lists) const
{
    if (accessor == target)
        return true;
    if (!target || !accessor)
        return false;
    // Trust works one way: a trusted accessor reaches everything, while an untrusted one cannot
    // reach a trusted target even through an allow list.
    if (accessor->trusted)
        return true;
    if (target->trusted)
        return false;
    Url targetUrl = Url::fromText(target->url.c_str());
    // An https movie reaches a movie of its own exact domain without any entry, even a plain-http
    // one whose record differs. The reverse needs an entry marked insecure.
    if (accessor->exact && isHttps(accessor->url) && matchesUrl(*accessor, targetUrl, true))
        return true;
    for (const auto* list : lists) {
        for (const AllowEntry& entry : *list) {
            // An https movie admits plain-http movies only through allowInsecureDomain.
            if (accessor->exact && isHttps(target->url) && !isHttps(accessor->url) && !entry.insecure)
                continue;
            if (entry.wildcard)
                return true;
            // Entries that name a domain admit remote accessors only. A local accessor that gets
            // this far can pass by a wildcard alone.
            if (accessor->sandboxType == kSandboxRemote &&
                matchesUrl(*accessor, Url::fromText(entry.url.c_str()), accessor->exact))
                return true;
        }
    }
    return false;
}

void SecurityManager::reportDenied(const SecurityContext& refused, const SecurityContext& other)
{
    Url otherUrl = Url::fromText(other.url.c_str());
    askLocalAccess(refused.url.c_str(), reportSide(other).c_str(), otherUrl.isLocal(), refused.version,
                   other.version);
}

// Here a is the context of the running code and t the one it wants to reach. Identity comes first,
// then a shared domain record, the rule for old versions, the pair of sandboxes, and last the
// allow lists. The order matters: a local-with-file movie is turned away from a remote one before
// any allowDomain entry is looked at.
bool SecurityManager::canAccess(const SecurityContext* a, const SecurityContext* t, bool contentFlag)
{
    if (!a)
        return true;  // no running code of any domain
    if (a == t)
        return true;
    if (!t)
        return false;
    const SecurityContext* as = a->source ? a->source : a;
    const SecurityContext* ts = t->source ? t->source : t;
    if (as == ts)
        return true;
    // One side that is trusted or of version 7 or later is enough for the exact comparison.
    // Versions 6 and 8 compare exact domains, while 6 and 6 compare the wider superDomain records.
    const bool exact = a->isTrusted() || t->isTrusted() || a->version > 6 || t->version > 6;
    const SecurityDomain* ra = exact ? a->exactDomain : a->superDomain;
    const SecurityDomain* rt = exact ? t->exactDomain : t->superDomain;
    if (!a->exactDomain && !t->exactDomain) {
        // Contexts the sandbox never saw (no sandbox installed): one record, one domain.
        ra = a->domain;
        rt = t->domain;
    }
    if (!ra || !rt)
        return false;
    if (ra == rt) {
        // Equal records do not suffice for the host's own context in the local-with-file sandbox;
        // it is refused and reported.
        if (rt->sandboxType == kSandboxLocalWithFile && a->hostUrl) {
            reportDenied(*a, *t);
            return false;
        }
        return true;
    }
    // Versions up to 5 reach one another freely: 5 to 5 passes here, while 5 to 6 goes on to the
    // tests below.
    if ((a->version >= 1 && a->version <= 5 && t->version < 6) || a->isTrusted())
        return true;
    if (t->isTrusted())
        return false;
    if (t->content && contentFlag)
        return true;
    const int32_t at = a->sandboxType();
    const int32_t tt = t->sandboxType();
    if (at == kSandboxLocalTrusted)
        return true;
    if (at == kSandboxLocalWithFile) {
        if (tt == kSandboxRemote) {
            reportDenied(*a, *t);
            return false;
        }
        if (tt == kSandboxLocalWithNetwork)
            return false;
    }
    if (at == kSandboxLocalWithNetwork && tt == kSandboxLocalWithFile)
        return false;
    std::vector<const std::vector<AllowEntry>*> lists{&t->allowList};
    // allowDomain stores the named domains of movies below version 8 on the shared records, so for
    // those the record's list counts too. A version 8 movie answers for its own list alone.
    if (t->version <= 7)
        lists.push_back(&rt->allowList);
    bool allowed = isAllowedBy(ra, rt, lists);
    // Even an entry that matches does not let a remote movie into a local-with-file one.
    if (allowed && at == kSandboxRemote && tt == kSandboxLocalWithFile) {
        reportDenied(*a, *t);
        allowed = false;
    }
    return allowed;
}

// ---- Requests ------------------------------------------------------------------------

bool SecurityManager::isLocalFileUrl(const char* url)
{
    // Besides the file-URL forms, an absolute path is a local file on this system. Every
    // URL a load reads from the disk is among these (see loadTargetOf).
    return isFileUrlText(url) || (url && url[0] == '/');
}

// Judges whether the requester may load the URL. A null requester is not bound by any sandbox, yet
// blocked schemes and network URLs without a host are refused for it too.
bool SecurityManager::mayRequestUrl(const char* url, const SecurityContext* requester, int32_t requestFlags)
{
    if (!url)
        return false;
    const int32_t type = requester ? requester->sandboxType() : kSandboxLocalTrusted;
    if (isBlockedScheme(url, requester && type == kSandboxRemote))
        return false;
    // The URL is judged as the load will carry it out. A network URL without a host
    // ("http:///host/x", "http:/host/x") is refused outright: transfer libraries find a
    // host in such text where the check would see none.
    if (hasNetworkScheme(url) && loadTargetOf(Url::fromText(url)) != UrlTarget::Network)
        return false;
    // Any "file:" text counts as local: what the loader cannot read, the browser that a
    // navigation hands it to opens as a file all the same ("file:/etc/x").
    const bool local = isLocalFileUrl(url) || startsWithNoCase(url, "file:");
    if (!local && !isUrlWithHost(url))
        return true;  // not loadable as it stands: it fails later
    if (!requester)
        return true;
    switch (type) {
    case kSandboxLocalTrusted:
        return true;
    case kSandboxLocalWithFile:
        if (local)
            return true;
        // The other version is passed as 0, so the requester's version alone decides which prompt
        // rule applies. The request is refused whatever the user answers.
        askLocalAccess(requester->url.c_str(), textOf(Url::fromText(url).host().text()).c_str(), false,
                       requester->version, 0);
        return false;
    case kSandboxLocalWithNetwork:
        // A local URL passes only when none of these request bits is set: flags of 0 pass, 0x800
        // is refused. Negative flags skip the test, and URLs that are not local pass in any case.
        return !local || requestFlags < 0 || (requestFlags & (0x80 | 0x800 | 0x1000 | 0x2000 | 0x4000)) == 0;
    default:
        return !local;
    }
}

// Gives the host page's context only for a status of 0. The status starts at 1, which
// checkUrlAccess takes as an unknown page, and keeps that value without a host. The text is
// released with std::free, so the host must allocate it to match.
SecurityContext* SecurityManager::pageSecurityDomain(int32_t& status)
{
    status = 1;
    char* text = nullptr;
    if (m_host)
        m_host->getPageUrl(status, text);
    const std::string page = textOf(text);
    std::free(text);
    return status == 0 ? contextForHostUrl(page.c_str()) : nullptr;
}

// Decides whether a movie may script the page around it. An unknown page stops only a
// local-with-file movie. Identical URLs always pass, two remote sides are compared by domain from
// version 8 on, and the remaining pairs are read from the table below.
bool SecurityManager::checkUrlAccess(const SecurityContext* requester)
{
    if (!requester || requester->sandboxType() == kSandboxLocalTrusted)
        return true;
    int32_t status = 1;
    SecurityContext* p = pageSecurityDomain(status);
    const int32_t rt = requester->sandboxType();
    if (status == 1) {
        if (rt == kSandboxLocalWithFile) {
            askLocalAccess(requester->url.c_str(), "<unknown>", false, requester->version, 0);
            return false;
        }
        return true;
    }
    if (status != 0)
        return false;
    if (!p)
        return false;
    if (p->url == requester->url)
        return true;
    const int32_t pt = p->sandboxType();
    if (rt == kSandboxRemote && pt == kSandboxRemote) {
        if (requester->version <= 7)
            return true;
        static const UrlSchemeList schemes;
        auto known = [](const std::string& u) {
            for (const char* const* s = schemes.schemes; *s; ++s)
                if (startsWithNoCase(u.c_str(), *s))
                    return true;
            return false;
        };
        // From version 8 on, both URLs must start with a scheme from the list before their domains
        // are compared.
        if (!known(requester->url) || !known(p->url))
            return false;
        // A plain-http movie never scripts an https page.
        if (isHttps(p->url) && !isHttps(requester->url))
            return false;
        return sameDomain(schemes, requester->url.c_str(), p->url.c_str(), true);
    }
    // Local on either side: the table by requester and page sandbox, in the mode of the
    // requester's version. 'D' asks about the requester, 'd' about the page.
    static const char kTable[3][3][3] = {
        // page: localWithFile, localTrusted, remote; each "mode 0, mode 1"
        {"DD", "NY", "DD"},  // requester localWithFile
        {"NN", "NY", "NY"},  // requester localWithNetwork
        {"Nd", "NY", "NN"},  // requester remote
    };
    // A trusted requester has returned already, so three sandbox types are left and the last row
    // serves remote.
    const int row = rt == kSandboxLocalWithFile ? 0 : rt == kSandboxLocalWithNetwork ? 1 : 2;
    int column;
    if (pt == kSandboxLocalWithFile)
        column = 0;
    else if (pt == kSandboxLocalTrusted)
        column = 1;
    else if (pt == kSandboxRemote)
        column = 2;
    else
        return false;  // a local-with-network page has no entry: refused
    // The second character of a cell serves versions up to 7. A remote version 6 movie in a
    // local-with-file page reads row 2, column 0, character 1, which is 'd': the page is reported
    // and access refused. Version 8 reads 'N' there and is refused silently.
    const char verdict = kTable[row][column][requester->version <= 7 ? 1 : 0];
    if (verdict == 'Y')
        return true;
    if (verdict == 'D')
        reportDenied(*requester, *p);
    else if (verdict == 'd')
        reportDenied(*p, *requester);
    return false;
}

// ---- System.security -----------------------------------------------------------------

bool SecurityManager::allowDomain(SecurityContext* context, const std::vector<std::string>& texts,
                                  bool insecureCall)
{
    // Movies below version 7 that are not trusted get insecure entries from a plain allowDomain
    // call, so an https movie of that age admits plain-http ones. From version 7 on this takes the
    // insecure call.
    const bool insecure = insecureCall || !context || (!context->isTrusted() && context->version < 7);
    // Objects that the movie's code made record the lasting equal of its context: entries
    // kept on the context itself are kept there too, so that they admit those objects alike.
    SecurityContext* lasting = lastingContext(context);
    auto keepOnContext = [&](const AllowEntry& entry) {
        context->allowList.push_back(entry);
        if (lasting && lasting != context)
            lasting->allowList.push_back(entry);
    };
    for (const std::string& text : texts) {
        if (!context)
            continue;
        AllowEntry entry;
        entry.insecure = insecure;
        if (text == "*") {
            // A wildcard is kept on the context whatever the version, so it does not open other
            // movies that share the domain record.
            entry.wildcard = true;
            keepOnContext(entry);
            continue;
        }
        // A bare host name is read as a plain-http URL; text that has a colon is taken as it is.
        std::string full = text.find(':') == std::string::npos ? "http://" + text : text;
        entry.url = textOf(Url::fromText(full.c_str()).text().text());
        // Below version 8 an entry goes to the shared records and so speaks for other movies of
        // the same domain up to version 7. From version 8 on it covers this context and its
        // lasting equal only.
        if (context->version < 8) {
            if (context->exactDomain)
                context->exactDomain->allowList.push_back(entry);
            if (context->superDomain)
                context->superDomain->allowList.push_back(entry);
            if (!context->exactDomain && !context->superDomain)
                keepOnContext(entry);
        } else {
            keepOnContext(entry);
        }
    }
    // The result tells only whether any text was given; it is true for a null context too,
    // although nothing is stored then.
    return !texts.empty();
}

// Percent-encodes everything after a leading "http:" or "https:". The scheme is cut off first and
// put back in its own spelling, so the encoder never sees it. A null url gives empty text.
std::string SecurityManager::escapeDomainText(const char* url)
{
    std::string text = textOf(url);
    std::string prefix;
    if (startsWithNoCase(text.c_str(), "https:"))
        prefix = text.substr(0, 6);
    else if (startsWithNoCase(text.c_str(), "http:"))
        prefix = text.substr(0, 5);
    String8 rest(text.c_str() + prefix.size());
    char* encoded = rest.percentEncode(true);
    std::string out = prefix + textOf(encoded);
    textFree(encoded);
    return out;
}

// ---- The local-access prompt ---------------------------------------------------------

void SecurityManager::askLocalAccess(const char* refusedUrl, const char* other, bool otherIsLocal, int32_t versionA,
                                     int32_t versionB)
{
    // State 0 means that nothing has been asked yet, 1 that a dialog is open and 2 that the matter
    // is settled. Once past 0, further refusals bring up no dialog.
    if (m_promptState != 0 || !m_promptsAllowed)
        return;
    // If either side is newer than version 7, the dialog appears only with the author prompt
    // enabled, and otherwise the state stays 0. For older movies a setting of 2 settles the matter
    // without asking.
    if (versionA > 7 || versionB > 7) {
        if (!m_globals || !m_globals->authorPromptEnabled())
            return;
    } else if (localAccessSetting() == 2) {
        m_promptState = 2;
        return;
    }
    std::string refused;
    if (!localPathFromUrl(refusedUrl, refused))
        refused = textOf(refusedUrl);
    std::string side = textOf(other);
    // The placeholder for an unknown page is shown as it is; encoding would alter its angle
    // brackets.
    if (side != "<unknown>") {
        if (otherIsLocal) {
            std::string path;
            if (localPathFromUrl(other, path))
                side = path;
        } else {
            String8 raw(side.c_str());
            char* encoded = raw.percentEncode(true);
            side = textOf(encoded);
            textFree(encoded);
        }
    }
    // Set before the dialog opens, so that a refusal arising while it is up returns at the top
    // instead of opening a second one.
    m_promptState = 1;
    // Only an answer of 2 has further effect: it stores the movie's path and then opens the
    // settings page. Without a host the answer is 0 and the matter still counts as settled.
    const int32_t answer = m_host ? m_host->showSecurityDialog(refused.c_str(), side.c_str(), otherIsLocal) : 0;
    if (answer == 2 && m_globals) {
        // The settings page learns which movie to offer for trust.
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        m_globals->storeLocalSecurityPath(refused, now);
    }
    if (answer == 2 && m_host && m_globals && !m_globals->config().siteUrl.empty()) {
        // The settings page where the user can trust the movie's folder.
        std::string page = m_globals->config().siteUrl + "/go/settmgr_locsecy_" + userInterfaceLanguage() +
                           (m_globals->authorPromptEnabled() ? "_author" : "_user");
        m_host->navigateUrl(page.c_str(), "_blank", 0, {});
    }
    m_promptState = 2;
}

}  // namespace vx
