#include "net/SandboxLoads.h"

#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/DisplayObject.h"
#include "net/PlayerGlobals.h"
#include "net/Sandbox.h"
#include "platform/SocketPollLoop.h"
#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/VariableAccess.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

bool mentionsCodepage(const char* text, size_t n)
{
    static const char kKey[] = "usecodepage";
    const size_t k = sizeof(kKey) - 1;
    for (size_t i = 0; i + k + 5 <= n; ++i) {
        size_t j = 0;
        while (j < k && std::tolower(uint8_t(text[i + j])) == kKey[j])
            ++j;
        if (j == k && strncasecmp(text + i + k + 1, "true", 4) == 0)
            return true;
    }
    return false;
}

// Decodes up to (not including) any of the stop bytes; at is left on the stop byte.
std::string decodePart(const char* text, size_t n, size_t& at, const char* stops, int32_t version, bool useCodepage,
                       bool join)
{
    std::string out;
    std::string run;  // a run of escapes when joining
    auto flushRun = [&]() {
        if (run.empty())
            return;
        char* converted = codePageToUtf8(run.c_str(), kTextSystemCodePage);
        out += converted ? converted : run;
        textFree(converted);
        run.clear();
    };
    // A NUL byte is data here, never one of the stop bytes.
    while (at < n && (text[at] == 0 || !std::strchr(stops, text[at]))) {
        const uint8_t byte = uint8_t(text[at]);
        if (byte != '%') {
            flushRun();
            if (version >= 6 && !useCodepage && byte >= 0xC0) {
                size_t length = size_t(utf8SequenceLength(byte));
                if (length < 1)
                    length = 1;
                if (length > n - at)
                    length = n - at;
                out.append(text + at, length);
                at += length;
                continue;
            }
            out.push_back(byte == '+' ? ' ' : char(byte));
            ++at;
            continue;
        }
        const int hi = at + 1 < n ? hexValue(uint8_t(text[at + 1])) : -1;
        if (hi < 0) {
            at = std::min(n, at + 2);
            run.clear();
            continue;
        }
        const int lo = at + 2 < n ? hexValue(uint8_t(text[at + 2])) : -1;
        at = std::min(n, at + 3);
        if (lo < 0) {
            run.clear();
            continue;
        }
        const char decoded = char(hi * 16 + lo);
        if (join && decoded != 0)
            run.push_back(decoded);
        else
            out.push_back(decoded);
    }
    flushRun();
    return out;
}

std::string convertForVersion(const std::string& text, int32_t version, bool useCodepage)
{
    char* converted = convertUrlVariableText(text.c_str(), version, useCodepage);
    std::string out = converted ? converted : text;
    textFree(converted);
    return out;
}

}  // namespace

void decodeUrlVariables(const char* text, size_t n, int32_t version, bool useCodepage, bool join,
                        const std::function<void(const std::string&, const std::string&)>& store)
{
    if (!text)
        return;
    if (mentionsCodepage(text, n))
        useCodepage = true;
    size_t at = 0;
    while (at < n) {
        std::string name = decodePart(text, n, at, "=&", version, useCodepage, join);
        if (at < n && text[at] == '=')
            ++at;
        std::string value = decodePart(text, n, at, "&", version, useCodepage, join);
        if (at < n && text[at] == '&')
            ++at;
        // A text held in memory may end in NUL bytes of its own: they end the name.
        const size_t nul = name.find('\0');
        if (nul != std::string::npos)
            name.resize(nul);
        if (!name.empty())
            store(convertForVersion(name, version, useCodepage), convertForVersion(value, version, useCodepage));
    }
}

bool textAfterByteOrderMark(const uint8_t* bytes, size_t count, std::string& out)
{
    const int32_t n = int32_t(std::min<size_t>(count, 0x7FFFFFF0));
    const int32_t type = textTypeFromByteOrderMark(bytes, n);
    if (type == kTextUtf8) {
        out.assign(reinterpret_cast<const char*>(bytes) + 3, size_t(n - 3));
        return true;
    }
    if (type != kTextUtf16BE && type != kTextUtf16LE)
        return false;
    char* converted = convertTextN(reinterpret_cast<const char*>(bytes) + 2, n - 2, type);
    out = converted ? converted : "";
    textFree(converted);
    return true;
}

// ---- Variables loads -------------------------------------------------------------------

VariablesLoad::VariablesLoad(RequestRegistry& registry, CorePlayer* player, int32_t level, std::string clipPath,
                             SecurityContext* recheckFor)
    : PlatformStream(registry, player), m_level(level), m_clipPath(std::move(clipPath))
{
    setRecheckFor(recheckFor);
}

VariablesLoad::VariablesLoad(RequestRegistry& registry, CorePlayer* player, std::shared_ptr<LoadListener> listener,
                             SecurityContext* recheckFor)
    : PlatformStream(registry, player), m_listener(std::move(listener)), m_level(-1)
{
    setRecheckFor(recheckFor);
}

bool VariablesLoad::onOpened()
{
    if (released() || !player())
        return false;
    if (m_listener)
        m_listener->loadStarted();
    return !released();
}

void VariablesLoad::onTotalBytes(int32_t length)
{
    if (released())
        return;
    m_announced = length;
    if (m_listener)
        m_listener->loadProgress(m_bytes.size(), m_announced);
}

void VariablesLoad::end(bool ok)
{
    std::shared_ptr<LoadListener> listener = std::move(m_listener);
    std::vector<uint8_t> bytes;
    bytes.swap(m_bytes);
    setReleased();
    release();
    if (listener) {
        // Also without a status line (0): the server could not be reached.
        listener->loadHttpStatus(httpStatus());
        listener->loadEnded(ok, bytes);
    }
}

bool VariablesLoad::onRedirect(const char* finalUrl)
{
    // Data that a redirect brought from elsewhere needs the same permission as the URL that
    // was asked for: the final URL goes through the cross-domain decision again, and the
    // variables wait for it.
    return redirectAndRecheck(finalUrl);
}

void VariablesLoad::finalUrlAnswered(bool allowed, bool completionWasHeld)
{
    if (!allowed) {
        if (CorePlayer* core = player())
            reportRefusal(*core, m_url.text().text(), "no policy file permits its final URL after redirects");
        onFailed();
    } else if (completionWasHeld) {
        onComplete();
    } else {
        passHeldBlocks();
    }
}

void VariablesLoad::passHeldBlocks()
{
    if (!m_listener || !m_listener->takesBlocks() || m_bytes.empty() || released())
        return;
    std::vector<uint8_t> held;
    held.swap(m_bytes);
    m_passed += held.size();
    m_listener->loadBlock(held.data(), held.size(), m_announced);
}

void VariablesLoad::onData(const uint8_t* bytes, size_t count)
{
    if (released() || m_tooLong)
        return;
    // Blocks go on as they come, once the answer may be read (an error page never does).
    if (m_listener && m_listener->takesBlocks() && !awaitingFinalUrl()) {
        if (httpStatus() >= 400)
            return;
        passHeldBlocks();
        m_passed += count;
        std::shared_ptr<LoadListener> listener = m_listener;
        listener->loadBlock(bytes, count, m_announced);
        if (!released() && m_listener)
            m_listener->loadProgress(m_passed, m_announced);
        return;
    }
    if (m_bytes.size() + count > kMaxBytes) {
        // The load fails now and its transfer stops: a body this long may never end, and
        // waiting for its end would keep the load (and its object's onData) open for good.
        m_tooLong = true;
        m_bytes.clear();
        if (CorePlayer* core = player()) {
            const std::string text = "Loaded variables longer than " + std::to_string(kMaxBytes >> 20) +
                                     " MB, not loaded: " + (m_url.text().text() ? m_url.text().text() : "");
            core->trace(text.c_str());
        }
        onFailed();
        return;
    }
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    if (m_listener)
        m_listener->loadProgress(m_bytes.size(), m_announced);
}

void VariablesLoad::onComplete()
{
    if (holdCompletionForFinalUrl())
        return;  // finished once the final URL is permitted
    CorePlayer* core = player();
    // A transfer cut short of the length its server announced is no complete answer.
    const bool whole = !m_tooLong && (m_announced < 0 || m_bytes.size() + m_passed >= uint64_t(m_announced));
    const bool errorStatus = httpStatus() >= 400;
    if (m_listener && !released()) {
        if (!errorStatus)
            passHeldBlocks();
        end(whole && !errorStatus && core);
        return;
    }
    if (!released() && core && whole) {
        Timeline* base = nullptr;
        std::string prefix;
        int32_t version = core->scriptVersion();
        if (m_level >= 0) {
            // Variables for an empty level open it with a root clip to hold them. The clip
            // belongs to the place the variables came from, as loaded content does, unless
            // the level holds a movie of its own.
            MoviePlayer* movie = core->openLevel(m_level, true);
            if (movie && movie->url().empty() && !movie->contentContext()) {
                const char* requested = m_url.text().text();
                const std::string from = !m_finalUrl.empty() ? m_finalUrl : requested ? requested : "";
                movie->setContentContext(core->security().contentContext(from.c_str(), 0));
            }
            if (movie)
                movie->ensureClip();
            base = movie;
            if (movie && movie->movieVersion() > 0)
                version = movie->movieVersion();
        } else {
            prefix = m_clipPath + ":";
        }
        VariableAccess* access = core->variableAccess();
        if (access && (base || !prefix.empty())) {
            // From version 6 a byte-order mark names the text's encoding; text without one is
            // UTF-8, or in the system code page when the scripts asked for it.
            std::string marked;
            const bool unicode = version >= 6 && textAfterByteOrderMark(m_bytes.data(), m_bytes.size(), marked);
            const bool codePage = version >= 6 && !unicode && core->scriptRunner() && core->scriptRunner()->useCodepage();
            const char* text = unicode ? marked.data() : reinterpret_cast<const char*>(m_bytes.data());
            decodeUrlVariables(text, unicode ? marked.size() : m_bytes.size(), version, codePage, false,
                               [&](const std::string& name, const std::string& value) {
                                   access->setVariableText(base, (prefix + name).c_str(), value.c_str());
                               });
        }
        // The clip the variables went into hears of them: its data event (onClipEvent(data),
        // onData).
        Timeline* clip = base ? base : core->urlQueue().findClip(m_clipPath);
        if (clip && clip->object() && !(clip->object()->flags & DisplayObject::kRemoving)) {
            dispatchClipEvent(*clip, ClipEvent::kData);
            if (!core->scriptRunning())
                core->runQueues();
        }
    }
    m_bytes.clear();
    setReleased();
    release();
}

void VariablesLoad::onFailed()
{
    if (m_listener && !released()) {
        end(false);
        return;
    }
    m_bytes.clear();
    setReleased();
    release();
}

// ---- The loader --------------------------------------------------------------------------

std::string SandboxLoader::resolveUrl(const std::string& text, const std::string& base)
{
    if (text.empty())
        return text;
    std::string joined = base.empty() ? text : resolveRelativeUrl(base.c_str(), text.c_str(), true);
    return std::string(Url::fromText(joined.c_str()).text().text() ? Url::fromText(joined.c_str()).text().text() : "");
}

bool SandboxLoader::localFileReadDisabled()
{
    return m_globals && m_globals->config().localFileReadDisable;
}

SandboxLoader::SandboxLoader(CorePlayer& core, RequestRegistry& registry, PlayerGlobals* globals)
    : m_core(core), m_registry(registry), m_globals(globals), m_policies(&core, registry)
{
    if (globals)
        m_policies.legacyDomainMatching = globals->config().legacyDomainMatching;
}

SandboxLoader::~SandboxLoader()
{
    m_policies.playerGoing();
    // The player is being destroyed: its loads stop, and nothing of theirs reaches it.
    m_registry.releaseForPlayer(&m_core);
}

void SandboxLoader::requestPermission(CorePlayer& core, SecurityContext* target, const std::string& url,
                                      std::function<void(bool)> done)
{
    // Local files passed the sandbox rule already.
    if (core.security().isLocalFileUrl(url.c_str()) || !target) {
        done(target != nullptr);
        return;
    }
    // Network data for the target's movie: its own domain, or what the policy files of the
    // data's host allow.
    const int32_t mode = target->usesExactDomain() ? 1 : 2;
    auto request = std::make_unique<PendingRequest>(
        &core, [done](PendingRequest&, bool allowed) { done(allowed); }, target->url, url, target->url, url, mode);
    request->sandboxType = target->sandboxType();
    request->trusted = target->isTrusted();
    request->version = target->version;
    // The decision may outlive the target's movie (a legacy domain question reads the
    // context when policy files failed): it keeps the context that outlives the movie.
    request->context = core.security().lastingContext(target);
    submitNetworkRequest(m_policies, std::move(request));
}

void SandboxLoader::afterRequests(CorePlayer&)
{
    m_registry.purgeFinished();
    m_policies.startRequests();
    std::vector<std::function<bool()>> tasks;
    tasks.swap(m_tickTasks);
    for (auto& task : tasks)
        if (!task())
            m_tickTasks.push_back(std::move(task));
}

bool SandboxLoader::addPolicyFile(const std::string& url, const std::function<bool(const std::string&)>& allowed)
{
    if (url.empty())
        return false;
    m_policies.addPolicyFile(url, allowed);
    return true;
}

bool SandboxLoader::startLoad(CorePlayer& core, const LoadParams& p)
{
    if (localFileReadDisabled() && core.security().isLocalFileUrl(p.url.c_str()))
        return false;
    // Finished requests are purged on the tick (afterRequests), never here: a load may
    // start inside another request's callback (a policy decision), and that request must
    // outlive its own callback.
    // A data load that passed the cross-domain decision has a lasting requester context.
    SecurityContext* recheckFor = p.targetKind == 1 ? p.requester : nullptr;
    const bool forObject = p.listener && !p.listener->receivesMovie();
    PlatformStream* stream = forObject     ? new VariablesLoad(m_registry, &core, p.listener, recheckFor)
                             : p.variables ? new VariablesLoad(m_registry, &core, p.level, p.clipPath, recheckFor)
                                           : new PlatformStream(m_registry, &core);
    Url url = Url::fromText(p.url.c_str());
    const uint8_t* body = p.hasPostData ? reinterpret_cast<const uint8_t*>(p.postData.data()) : nullptr;
    const char* contentType = p.hasPostData ? "application/x-www-form-urlencoded" : nullptr;
    // A sound load keeps its sound bits: the movie's intake sniffs MP3 only for them.
    const uint32_t soundBits = p.movie ? p.flags & (RequestParams::kStreamingSound | RequestParams::kEventSound) : 0;
    // A load that asks caches not to keep its answer says so on the wire.
    const uint32_t cacheBits = p.flags & LoadRequest::kNoCacheWrite;
    stream->init(url, body, p.postData.size(), contentType,
                 uint16_t((p.variables ? LoadRequest::kDataLoad : 0) | soundBits | cacheBits), p.level < 0 ? 0 : p.level);
    if (p.hasPostData && !p.headers.empty()) {
        // The script's content type and header fields, each checked again here.
        std::string type;
        std::vector<HeaderField> fields;
        if (!splitRequestHeaders(p.headers, type, fields) || !stream->setRequestHeaders(type, fields)) {
            stream->setReleased();
            return false;
        }
    }
    if (p.movie && !p.variables)
        stream->coreStream().movie = p.movie;  // the clip's movie, made when the load was queued
    if (p.listener && !forObject)
        stream->setNotifier(p.listener);
    if (p.requester)
        stream->setRequester(p.requester->sandboxType(), p.requester->isTrusted());
    const bool started = stream->open();
    if (!started)
        stream->setReleased();  // the registry frees it
    return started;
}

void SandboxLoader::movieGoing(MoviePlayer* movie)
{
    if (movie)
        m_registry.cancelForClip(movie);
}

void installSandbox(CorePlayer& core, RequestRegistry& registry, PlayerGlobals* globals)
{
    auto sandbox = std::make_unique<SecurityManager>(&core.host(), globals);
    auto loader = std::make_unique<SandboxLoader>(core, registry, globals);
    SandboxLoader* policies = loader.get();
    sandbox->setPolicyFileSink([policies](const std::string& url, const SecurityManager::RequestCheck& allowed) {
        return policies->addPolicyFile(url, allowed);
    });
    core.setSecurityServices(std::move(sandbox));
    core.urlQueue().setLoader(std::move(loader));
}

bool settleLoads(RequestRegistry& registry, SocketPollLoop& loop, uint32_t limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto deliver = [&](WindowMessage& message) { deliverLoaderMessage(registry, message); };
    for (;;) {
        registry.purgeFinished();
        if (registry.countInFlight() == 0) {
            // Open connections are not waited for; what they received meanwhile is theirs.
            loop.runOnce(0, deliver);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        loop.runOnce(20, deliver);
    }
}

}  // namespace vx
