/*
 * Decides network requests against cross-domain policies and runs the fetches this needs. submit
 * settles what needs no policy and passes the rest to checkRequest, which resolves a request,
 * parks it on a covering file that has not finished, or appends the host's default file for it.
 * Fetching starts only in startRequests, which moves files from NotStarted to Loading; an ended
 * fetch reaches complete, which parses the text and sends the parked requests through checkRequest
 * again. The state guards this: complete ignores a file that is not Loading, so late or repeated
 * endings change nothing.
 */
#include "net/PolicyFile.h"

#include "movie/player/CorePlayer.h"
#include "net/PolicySocket.h"
#include "net/UrlStream.h"
#include "net/XmlTokenizer.h"
#include "runtime/CString.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

bool isDottedIpv4(const std::string& text)
{
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        int value = 0;
        while (i < text.size() && isDigitChar(text[i]) && i - start < 4) value = value * 10 + (text[i++] - '0');
        // The loop takes up to four digits, so a part that is too long shows here while value
        // cannot pass 9999, however long the run.
        size_t digits = i - start;
        if (digits == 0 || digits > 3 || value > 255) return false;
        if (++parts == 4) return i == text.size();
        if (i >= text.size() || text[i] != '.') return false;
        i++;
    }
}

// Labels of any characters, none empty, and at least one ASCII letter or '-' in all. A
// character that ends a URL's host or changes what it names (a port, a path, a query, a
// user, an escape, blanks) makes no host name: "b.test:80/sub/x" would otherwise be taken
// for a host whose policy is the one in the folder /sub/x of b.test, and the socket be
// opened to b.test.
bool isHostName(const std::string& text)
{
    if (text.empty()) return false;
    bool letter = false;
    size_t labelLength = 0;
    for (char c : text) {
        // The cast keeps bytes above 0x7F allowed where char is signed. The first test must also
        // catch the zero byte, since strchr would find it as the end of its own list.
        if (uint8_t(c) <= 0x20 || c == 0x7F || std::strchr(":/\\?#@%", c)) return false;
        if (c == '.') {
            if (labelLength == 0) return false;
            labelLength = 0;
            continue;
        }
        labelLength++;
        // Without a letter or '-' the text could be a number such as "1.2.3"; only isDottedIpv4
        // may accept that kind.
        if (isAsciiLetter(uint8_t(c)) || c == '-') letter = true;
    }
    return labelLength > 0 && letter;
}

bool isHostOrAddress(const std::string& text) { return isHostName(text) || isDottedIpv4(text); }

bool endsWithNoCase(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && equalsNoCase(text.c_str() + text.size() - suffix.size(), suffix.c_str());
}

bool beginsWithAny(const UrlSchemeList& schemes, const std::string& text)
{
    for (const char* const* prefix = schemes.schemes; *prefix; ++prefix)
        if (startsWithNoCase(text.c_str(), *prefix)) return true;
    return false;
}

// Attributes of a policy tag are matched exactly; the first of duplicate names counts.
const std::string* policyAttribute(const XmlToken& tag, const char* name)
{
    // The result points into the tag, so it must be used before the tokenizer fills the tag again.
    for (const auto& a : tag.attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

// The HTTP fetch of a policy file: the answer in memory (within its budget), then the list
// is told.
class PolicyLoadRequest : public PlatformStream {
public:
    PolicyLoadRequest(RequestRegistry& registry, CorePlayer* player, PolicyList& list, std::string policyUrl)
        : PlatformStream(registry, player), m_list(list), m_policyUrl(std::move(policyUrl)) {}

    bool onOpened() override { return !released(); }
    void onTotalBytes(int32_t) override {}
    void onData(const uint8_t* bytes, size_t count) override
    {
        if (released()) return;
        // A body of exactly kHttpBudget bytes is still kept. The chunk that would pass it is not
        // copied, and the policy fails rather than being parsed in part.
        if (m_text.size() + count > PolicyFile::kHttpBudget) {
            m_text.clear();
            finish(false);  // released: the transfer stops
            return;
        }
        m_text.insert(m_text.end(), bytes, bytes + count);
    }
    bool onRedirect(const char* finalUrl) override
    {
        // No redirect is refused here and a later one replaces an earlier one. Only the last
        // address is judged, in finish.
        if (!released()) m_finalUrl = finalUrl ? finalUrl : "";
        return true;
    }
    void onComplete() override { finish(true); }
    void onFailed() override { finish(false); }

private:
    void finish(bool ok)
    {
        if (released()) return;
        // Released before the list is told, because completing the file can resolve requests and
        // run their callbacks; an end reported again must find this load done.
        setReleased();
        // A policy whose fetch ended in another domain speaks for nobody.
        if (ok && !m_finalUrl.empty() && !urlMatchesDomain(m_list.schemes(), m_finalUrl, m_policyUrl, true))
            ok = false;
        std::vector<char> text(std::move(m_text));
        m_list.completeByUrl(m_policyUrl, ok, text.data(), text.size());
    }

    // A plain reference: the list's destructor releases running loads through playerGoing, and the
    // callbacks here leave the list alone once released.
    PolicyList& m_list;
    std::string m_policyUrl;
    // Empty while no redirect was reported; finish then skips the domain test.
    std::string m_finalUrl;
    std::vector<char> m_text;
};

}  // namespace

// ---- PolicyFile ----

namespace {

// The URL as a server may read its path: escaped dots and slashes decoded, and a
// backslash, escaped ("%5c") or not, taken for a slash as many servers take it. Otherwise
// "/sub/..\other/" would lie inside the folder "/sub/" here and outside it on the server.
std::string pathSeparatorsUnified(const std::string& url)
{
    std::string text = unescapeDotsAndSlashes(url.c_str());
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            out += '/';
        } else if (text[i] == '%' && i + 2 < text.size() && text[i + 1] == '5' && (text[i + 2] | 0x20) == 'c') {
            // The bit 0x20 makes 'C' and 'c' equal. The jump of two and the loop's own step
            // together pass the three characters of the escape.
            out += '/';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string PolicyFile::folderOf(const std::string& url)
{
    std::string text = pathSeparatorsUnified(url);
    size_t end = text.find_first_of("?#");
    if (end != std::string::npos) text.resize(end);
    size_t scheme = text.find("://");
    size_t pathStart = scheme == std::string::npos ? 0 : text.find('/', scheme + 3);
    if (pathStart == std::string::npos) return text + "/";
    size_t last = text.rfind('/');
    return text.substr(0, std::max(last, pathStart) + 1);
}

std::string PolicyFile::defaultUrl(const std::string& url, bool fromSocket)
{
    std::string host;
    int32_t port = 0;
    if (parseXmlSocketUrl(url, host, port)) return fromSocket ? url : "http://" + host + "/crossdomain.xml";
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t authorityEnd = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, authorityEnd) + "/crossdomain.xml";
}

// A text with a policy tag and a later error returns true without entries, so the file counts as
// Loaded and lets nobody in. A text without a policy tag returns false, which complete turns into
// Failed.
bool PolicyFile::parse(const char* text, size_t length)
{
    state = Loaded;
    entries.clear();
    // Read as version-6 XML without code-page conversion, white space kept; a zero byte
    // (the end of a socket policy) ends the text.
    XmlTokenizer reader(text, length, 6, false, false);
    bool seenPolicy = false, inPolicy = false, inEntry = false, error = false;
    XmlToken tag;
    while (!error) {
        const int32_t result = reader.next(tag);
        if (result == kXmlEnd) break;
        if (result != kXmlToken) {
            error = true;
            break;
        }
        if (tag.kind != kXmlTag) continue;
        const std::string& name = tag.text;
        // Closing tags arrive as names with a leading '/'. An empty "<cross-domain-policy/>"
        // counts as seen but opens nothing, and an opening tag inside an open policy is an error.
        if (name == "cross-domain-policy") {
            seenPolicy = true;
            if (inPolicy) error = true;
            else if (!tag.empty) inPolicy = true;
        } else if (name == "/cross-domain-policy") {
            inPolicy = false;
        } else if (name == "allow-access-from") {
            if (inEntry) {
                error = true;
            } else {
                if (!tag.empty) inEntry = true;
                // Entries outside the policy element are not added. The result of addEntry is not
                // used: an entry with a bad domain or port list is left out and the others stand.
                const std::string* domain = policyAttribute(tag, "domain");
                if (inPolicy && domain)
                    addEntry(*domain, policyAttribute(tag, "secure"), policyAttribute(tag, "to-ports"));
            }
        } else if (name == "/allow-access-from") {
            inEntry = false;
        }
    }
    // All or nothing: an element still open at the end, as in a text cut short, also removes the
    // entries read before it.
    if (inPolicy || inEntry || error) entries.clear();
    return seenPolicy;
}

bool PolicyFile::addEntry(const std::string& domain, const std::string* secure, const std::string* toPorts)
{
    if (domain.empty()) return false;
    PolicyEntry entry;
    // A socket entry without usable ports grants nothing and is dropped. For an HTTP policy the
    // to-ports value is ignored.
    if (isSocket) {
        entry.ports = parsePorts(toPorts ? *toPorts : std::string());
        if (entry.ports.empty()) return false;
    }
    bool valid = domain == "*" || isHostOrAddress(domain) ||
                 (domain.size() > 2 && domain[0] == '*' && domain[1] == '.' && isHostName(domain.substr(2)));
    if (!valid) return false;
    entry.domain = domain;
    // Only "false", in any case, opens https content to http requesters; a missing or different
    // value keeps it closed.
    entry.insecure = secure && equalsNoCase(secure->c_str(), "false");
    entries.push_back(std::move(entry));
    return true;
}

// A syntax error voids the whole list, while a well-formed range with impossible numbers is only
// left out: "70000,2000" gives port 2000, but "80,", "80, 90" and "80,*" give nothing.
std::vector<PortRange> PolicyFile::parsePorts(const std::string& text) const
{
    std::vector<PortRange> ranges;
    if (text.empty()) return ranges;
    if (text == "*") {
        ranges.push_back(PortRange{true, 0, 0});
        return ranges;
    }
    size_t i = 0;
    auto number = [&](int64_t& value) {
        size_t start = i;
        value = 0;
        while (i < text.size() && isDigitChar(text[i])) {
            // Past this limit digits are consumed but no longer added, so a long run cannot
            // overflow and still fails the 65535 test below.
            if (value < 1000000) value = value * 10 + (text[i] - '0');
            i++;
        }
        return i > start;
    };
    while (true) {
        int64_t low = 0, high = 0;
        if (!number(low)) return {};
        high = low;
        if (i < text.size() && text[i] == '-') {
            i++;
            if (!number(high)) return {};
        }
        // A policy server on port 1024 or above cannot speak for lower ports: from port 2000,
        // "1000-3000" is cut to 1024-3000 and "80" is dropped. From a port below 1024 both stay
        // whole.
        if (port >= 1024 && low < 1024 && high >= 1024) low = 1024;
        if (1 <= low && low <= high && high <= 65535 && (port < 1024 || low >= 1024))
            ranges.push_back(PortRange{false, int32_t(low), int32_t(high)});
        if (i == text.size()) break;
        if (text[i] != ',') return {};
        i++;
    }
    return ranges;
}

bool PolicyFile::covers(const std::string& target) const
{
    std::string text = target;
    std::string socketHost;
    int32_t socketPort = 0;
    if (!isSocket && parseXmlSocketUrl(target, socketHost, socketPort)) text = "http://" + socketHost;
    // The server reads the path alone: a query or a fragment right behind the host
    // ("http://b.test?x=1") asks for the root folder, as the folder of a file ignores them.
    size_t end = text.find_first_of("?#");
    if (end != std::string::npos) text.resize(end);
    std::string collapsed;
    // Parent steps must go before the prefix test, or "/sub/../x" would pass for a place inside
    // "/sub/". When they cannot be collapsed, the policy does not cover the target.
    if (!collapseParentSegments(pathSeparatorsUnified(text).c_str(), collapsed)) return false;
    collapsed += '/';
    return startsWithNoCase(collapsed.c_str(), folder.c_str()) != nullptr;
}

bool PolicyFile::matches(const std::string& requester, bool insecure, int32_t targetPort) const
{
    // Needed besides the clipping in parsePorts, because a to-ports of "*" becomes a range with
    // any set, which has no limits.
    if (targetPort >= 0 && isSocket && targetPort <= 1023 && port >= 1024) return false;
    for (const PolicyEntry& entry : entries) {
        // Ports count for socket policies alone, the secure flag for the others. An http requester
        // of https content needs secure="false" even on a "*" entry.
        if (targetPort >= 0 && isSocket) {
            bool inRange = std::any_of(entry.ports.begin(), entry.ports.end(), [&](const PortRange& r) {
                return r.any || (targetPort >= r.low && targetPort <= r.high);
            });
            if (!inRange) continue;
        } else if (insecure && !entry.insecure) {
            continue;
        }
        if (entry.domain == "*") return true;
        // A local requester with network access arrives as "*" and has no domain to compare, so
        // only a "*" entry lets it in.
        if (requester == "*") continue;
        if (entry.domain.size() > 2 && entry.domain[0] == '*' && entry.domain[1] == '.') {
            std::string suffix = entry.domain.substr(2);
            // The dot before the suffix matters: "*.b.test" lets in "a.b.test" and "b.test"
            // itself, but not "ab.test".
            if (endsWithNoCase(requester, "." + suffix) || equalsNoCase(requester.c_str(), suffix.c_str()))
                return true;
            continue;
        }
        if (equalsNoCase(requester.c_str(), entry.domain.c_str())) return true;
    }
    return false;
}

// ---- free helpers ----

bool parseXmlSocketUrl(const std::string& text, std::string& host, int32_t& port)
{
    if (!startsWithNoCase(text.c_str(), "xmlsocket://")) return false;
    std::string rest = text.substr(12);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    std::string name = rest.substr(0, colon);
    std::string digits = rest.substr(colon + 1);
    // At most five digits keep value below 100000, so it cannot overflow before the range test.
    if (!isHostOrAddress(name) || digits.empty() || digits.size() > 5) return false;
    int32_t value = 0;
    for (char c : digits) {
        if (!isDigitChar(c)) return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    // The outputs are written only on success, so a preset such as the -1 in submit survives a
    // failure.
    host = name;
    port = value;
    return true;
}

std::string schemeOf(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "http:";
    for (size_t i = 0; i < colon; i++) {
        char c = url[i];
        // A dot is not accepted in a scheme, so "b.test:80/x" gives "http:" and not "b.test:".
        if (!isAsciiLetter(uint8_t(c)) && c != '+' && c != '-') return "http:";
    }
    return url.substr(0, colon + 1);
}

bool urlMatchesDomain(const UrlSchemeList& schemes, const std::string& url, const std::string& recordUrl, bool exact)
{
    if (!beginsWithAny(schemes, url) && Url::fromText(url.c_str()).kind() != UrlKind::RemoteFile) return false;
    std::string a = url, b = recordUrl;
    // urlDomain works on its argument in place, hence the copies.
    urlDomain(schemes, a, exact);
    urlDomain(schemes, b, exact);
    return equalsNoCase(a.c_str(), b.c_str());
}

// ---- PolicyList ----

PolicyList::PolicyList(CorePlayer* player, RequestRegistry& registry, UrlSchemeList schemes)
    : m_player(player), m_registry(registry), m_schemes(schemes)
{
}

PolicyList::~PolicyList()
{
    playerGoing();
}

void PolicyList::playerGoing()
{
    // Set first, so that submit and checkRequest drop a request that comes up while the loads are
    // being stopped.
    m_going = true;
    // Loads and sockets still running are released: their late callbacks find nothing.
    for (auto& file : m_files) {
        stopLoader(*file);
        file->waiting.clear();
    }
}

// Only cuts the tie to the running fetch. State, waiting requests and the socket slot stay as they
// are, so a caller that wants the file ended must call complete next, as the timeout does.
void PolicyList::stopLoader(PolicyFile& file)
{
    if (file.loaderId)
        if (AsyncRequest* request = m_registry.findById(file.loaderId)) {
            if (auto* socket = dynamic_cast<PolicySocket*>(request->socketConnection())) {
                socket->detach();
                socket->closeQuietly();
            }
            request->setReleased();
        }
    file.loaderId = 0;
}

PolicyFile* PolicyList::append(const std::string& url, bool socket)
{
    auto file = std::make_unique<PolicyFile>();
    file->url = url;
    file->isSocket = socket;
    if (socket) {
        parseXmlSocketUrl(url, file->host, file->port);
        // The folder stops at the ':', so the policy covers sockets of its host whatever their
        // port; the entries' port ranges decide later.
        file->folder = "xmlsocket://" + file->host + ":";
    } else {
        file->folder = PolicyFile::folderOf(url);
    }
    // Files are held by pointer, so a PolicyFile reference stays valid when m_files grows during a
    // completion.
    m_files.push_back(std::move(file));
    return m_files.back().get();
}

// Only lists the place; startRequests fetches it later. Text that is neither a URL with a listed
// scheme nor a socket address is ignored without notice.
void PolicyList::addPolicyFile(const std::string& url, const std::function<bool(const std::string&)>& allowed)
{
    if (findByUrl(url)) return;
    std::string host;
    int32_t port = 0;
    bool socket = false;
    std::string checked;
    if (beginsWithAny(m_schemes, url)) {
        checked = url;
    } else if (parseXmlSocketUrl(url, host, port)) {
        socket = true;
        checked = "http://" + host;
    } else {
        return;
    }
    if (isBlockedScheme(checked.c_str(), true)) return;
    if (allowed && !allowed(checked)) return;
    append(url, socket);
}

void PolicyList::startRequests()
{
    if (m_going) return;
    auto now = std::chrono::steady_clock::now();
    // Completing a file may append new files: index, not iterate.
    for (size_t i = 0; i < m_files.size(); i++) {
        PolicyFile& file = *m_files[i];
        // Timeouts have a pass of their own before the starts, so a socket slot freed here can
        // serve a waiting file in the same tick.
        if (file.state == PolicyFile::Loading && now - file.started > std::chrono::milliseconds(fetchTimeoutMs)) {
            stopLoader(file);
            complete(file, false, nullptr, 0);
        }
    }
    for (size_t i = 0; i < m_files.size(); i++) {
        PolicyFile& file = *m_files[i];
        if (file.state != PolicyFile::NotStarted) continue;
        // Set anew each tick while a socket file waits for a slot, so that the timeout runs only
        // from the real start.
        file.started = now;
        if (file.isSocket) {
            if (m_socketRequestsRunning >= kSocketRequestLimit) continue;
            // State and slot count change before the connection is tried, because complete ignores
            // a file that is not Loading and gives back a slot for a failed start too.
            file.state = PolicyFile::Loading;
            m_socketRequestsRunning++;
            if (!startSocketRequest(file)) complete(file, false, nullptr, 0);
        } else {
            file.state = PolicyFile::Loading;
            if (!startHttpLoad(file)) complete(file, false, nullptr, 0);
        }
    }
}

bool PolicyList::startHttpLoad(PolicyFile& file)
{
    auto* request = new PolicyLoadRequest(m_registry, m_player, *this, file.url);
    request->init(Url::fromText(file.url.c_str()), nullptr, 0, nullptr, LoadRequest::kPolicyFile, 0);
    // Taken before open: if the file completes inside open, complete sets the id to 0, and storing
    // it afterwards would bring back the id of a finished load.
    file.loaderId = request->id();
    // A local policy completes inside open; a failure there has completed the file too.
    bool started = request->open();
    if (!started) request->setReleased();
    // Also true when open failed but has already completed the file, since the caller then has
    // nothing left to do.
    return started || file.state != PolicyFile::Loading;
}

bool PolicyList::startSocketRequest(PolicyFile& file)
{
    auto* socket = new PolicySocket(m_registry, m_player, *this, file);
    file.loaderId = socket->id();
    if (socket->connect(file.host, file.port)) return true;
    file.loaderId = 0;
    socket->setReleased();
    return false;
}

void PolicyList::completeByUrl(const std::string& url, bool ok, const char* text, size_t length)
{
    if (PolicyFile* file = findByUrl(url)) complete(*file, ok, text, length);
}

PolicyFile* PolicyList::findByUrl(const std::string& url) const
{
    // URLs in the list are unique regardless of case, because both callers of append look here
    // first. completeByUrl relies on this to reach the right file.
    for (const auto& file : m_files)
        if (equalsNoCase(file->url.c_str(), url.c_str())) return file.get();
    return nullptr;
}

void PolicyList::complete(PolicyFile& file, bool ok, const char* text, size_t length)
{
    if (file.state != PolicyFile::Loading) return;
    file.loaderId = 0;
    if (!ok || !file.parse(text ? text : "", text ? length : 0)) {
        file.state = PolicyFile::Failed;
        file.entries.clear();
    }
    // The state has left Loading by now, so a second completion returns early and the slot is
    // given back only once.
    if (file.isSocket) m_socketRequestsRunning--;
    // Moved out first, because checkRequest can run callbacks, append files and queue requests
    // again. Each request is judged afresh against the whole list and may go on to wait for
    // another file.
    std::vector<std::unique_ptr<PendingRequest>> waiting = std::move(file.waiting);
    file.waiting.clear();
    for (auto& request : waiting) checkRequest(std::move(request));
}

void PolicyList::submit(std::unique_ptr<PendingRequest> request)
{
    if (!request || m_going) return;
    PendingRequest& r = *request;
    // 1. Trusted and local-file requesters decide nothing here.
    if (r.trusted || r.sandboxType == PendingRequest::kLocalWithFile || r.sandboxType == PendingRequest::kLocalTrusted) {
        r.resolve(true);
        return;
    }
    // 2. A target without a scheme is resolved for the requester first.
    if (r.targetUrl.find(':') == std::string::npos) {
        if (resolveTarget) {
            r.targetUrl = resolveTarget(r, r.targetUrl);
        } else if (m_player) {
            String8 resolved;
            if (r.version >= 8 || r.sandboxType == PendingRequest::kLocalWithNetwork)
                m_player->host().resolveRequestUrl(resolved, r.targetUrl.c_str());
            else
                m_player->host().resolveUrl(resolved, r.targetUrl.c_str());
            if (resolved.text()) r.targetUrl = resolved.text();
        }
        if (r.targetUrl.find(':') == std::string::npos) {
            r.resolve(true);
            return;
        }
    }
    // 3. Which targets may use the same-domain shortcut.
    std::string socketHost;
    int32_t socketPort = -1;
    bool xmlSocket = parseXmlSocketUrl(r.targetUrl, socketHost, socketPort);
    bool localTarget = !xmlSocket && !beginsWithAny(m_schemes, r.targetUrl) && Url::fromText(r.targetUrl.c_str()).isLocal();
    bool shortcut = beginsWithAny(m_schemes, r.targetUrl);
    if (!shortcut) {
        if (r.sandboxType == PendingRequest::kLocalWithNetwork && localTarget) {
            r.resolve(true);  // 5. a local target of a local movie with network access
            return;
        }
        if (xmlSocket) {
            // A socket on port 1024 or above may be settled by the same-domain test below; a lower
            // port needs a policy even for a requester from the same host.
            shortcut = socketPort >= 1024;
        } else {
            r.resolve(false);
            return;
        }
    }
    // 4. A remote requester in the target's own domain.
    if (r.sandboxType == PendingRequest::kRemote && shortcut) {
        bool exact = r.domainMode != 0;
        bool insecure = startsWithNoCase(r.targetUrl.c_str(), "https:") && !startsWithNoCase(r.requesterUrl.c_str(), "https:");
        if (sameDomain(m_schemes, r.requesterUrl.c_str(), r.targetUrl.c_str(), exact) && (!exact || !insecure)) {
            r.resolve(true);
            return;
        }
    }
    // 6. The policy files decide.
    checkRequest(std::move(request));
}

void PolicyList::checkRequest(std::unique_ptr<PendingRequest> request)
{
    if (m_going) return;
    PendingRequest& r = *request;
    bool insecure = startsWithNoCase(r.targetUrl.c_str(), "https:") && !startsWithNoCase(r.requesterUrl.c_str(), "https:");
    std::string requester = "*";
    if (r.sandboxType != PendingRequest::kLocalWithNetwork) {
        requester = r.requesterUrl;
        urlDomain(m_schemes, requester, true);
    }
    std::string socketHost;
    int32_t socketPort = -1;
    bool xmlSocket = parseXmlSocketUrl(r.targetUrl, socketHost, socketPort);

    // Ends as the last covering file that has not finished. Waiting on one is enough: when it
    // ends, the request is checked again and finds any other. A match in a loaded file resolves
    // the request without waiting.
    PolicyFile* pending = nullptr;
    bool defaultCovered = false, defaultFailed = false, loadedCovered = false;
    for (auto& file : m_files) {
        if (!file->covers(r.targetUrl)) continue;
        // The default place as this request names it: a socket place the movie named is not
        // the host's default, and once it has had its say the host's root policy has its own.
        bool isDefault = equalsNoCase(file->url.c_str(), PolicyFile::defaultUrl(file->url, r.socketPolicy).c_str());
        if (isDefault) defaultCovered = true;
        switch (file->state) {
        case PolicyFile::Loaded:
            loadedCovered = true;
            if (file->matches(requester, insecure, xmlSocket ? socketPort : -1)) {
                r.resolve(true);
                return;
            }
            break;
        case PolicyFile::NotStarted:
        case PolicyFile::Loading:
            pending = file.get();
            break;
        case PolicyFile::Failed:
            if (isDefault) defaultFailed = true;
            break;
        }
    }
    if (pending) {
        pending->waiting.push_back(std::move(request));
        return;
    }
    // A socket below port 1024 causes no fetch of a default policy: unless a file already listed
    // lets it in, it is refused.
    bool mayFetch = !(xmlSocket && socketPort < 1024);
    if (!defaultCovered && mayFetch) {
        // A default location listed already has had its say: fetching it once more for a
        // target it does not cover would repeat at every check and leave the request undecided.
        std::string location = PolicyFile::defaultUrl(r.targetUrl, r.socketPolicy);
        if (!findByUrl(location)) {
            std::string host;
            int32_t port = 0;
            PolicyFile* file = append(location, parseXmlSocketUrl(location, host, port));
            // The file is still NotStarted; startRequests fetches it, and complete then brings the
            // request back through this method.
            file->waiting.push_back(std::move(request));
            return;
        }
    }
    // A loaded policy without a match is a refusal. The legacy rule gets its turn only when the
    // default policy failed and no covering policy was loaded.
    if (loadedCovered || !mayFetch || !defaultFailed) {
        r.resolve(false);
        return;
    }
    legacyDomainRule(std::move(request));
}

void PolicyList::legacyDomainRule(std::unique_ptr<PendingRequest> request)
{
    if (m_going) return;  // dropped without a decision
    PendingRequest& r = *request;
    if (r.sandboxType != PendingRequest::kLocalWithNetwork && r.domainMode == 2 &&
        sameDomain(m_schemes, r.requesterUrl.c_str(), r.targetUrl.c_str(), false)) {
        if (legacyDomainMatching == 2) {
            r.resolve(false);
        } else if (legacyDomainMatching == 3) {
            r.resolve(true);
        } else if (askLegacyDomain) {
            // The hook now owns the request, so r must not be used after this call.
            askLegacyDomain(std::move(request));
        } else {
            r.resolve(false);
        }
        return;
    }
    r.resolve(false);
}

}  // namespace vx
