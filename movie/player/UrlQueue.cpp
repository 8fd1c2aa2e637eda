#include "movie/player/UrlQueue.h"
#include "movie/player/CoreServices.h"

#include "movie/player/LoadListener.h"

#include "movie/records/Character.h"
#include "movie/player/Levels.h"
#include "movie/player/HostCommand.h"
#include "movie/player/HostInterface.h"
#include "movie/player/PlayerServices.h"
#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/ScriptRunner.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/SecurityContext.h"
#include "runtime/CString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The context of the movie in a level, or null when the level is empty.
SecurityContext* levelContext(PlayerServices& core, int32_t level)
{
    MoviePlayer* movie = Levels::find(core.level0(), level);
    return movie && !movie->url().empty() ? movie->securityContext() : nullptr;
}

}  // namespace

bool isScriptUrl(const char* text)
{
    if (!text)
        return false;
    const char* colon = std::strchr(text, ':');
    if (!colon || colon - text < 6)
        return false;
    return startsWithNoCase(colon - 6, "script") != nullptr;
}

bool startsWithAnyPrefix(const char* const* list, const char* text)
{
    if (!list || !text)
        return false;
    for (; *list; ++list)
        if (startsWithNoCase(text, *list))
            return true;
    return false;
}

bool parseLevelName(const char* text, int32_t& level)
{
    if (!text)
        return false;
    const char* p = startsWithNoCase(text, "_level");
    if (!p)
        p = startsWithNoCase(text, "_vexil");
    if (!p)
        return false;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (!isAsciiDigit(*p))
        return false;
    // Past the range of level numbers the number stays at the largest one: a long row of
    // digits wrapping round would name level 0 or another level already in use.
    uint32_t value = 0;
    bool dot = false;
    for (; *p; ++p) {
        if (isAsciiDigit(*p)) {
            if (!dot)
                value = value > (uint32_t(INT32_MAX) - 9u) / 10u ? uint32_t(INT32_MAX)
                                                                : value * 10u + uint32_t(*p - '0');
        } else if (*p == '.' && !dot) {
            dot = true;
        } else if (*p == '/' && p[1] == 0) {
            break;
        } else {
            return false;
        }
    }
    level = int32_t(negative ? 0u - value : value);
    return true;
}

std::string splitLocalUrl(const char* url, bool& keep)
{
    std::string text = url ? url : "";
    keep = text.empty() || (text[0] != '?' && text[0] != '#');
    const size_t cut = text.find_first_of("?#");
    if (cut != std::string::npos)
        text.resize(cut);
    return text;
}

bool isMailtoUrl(const char* text)
{
    if (!text)
        return false;
    while (*text && uint8_t(*text) <= 32)
        ++text;
    const char* colon = std::strchr(text, ':');
    return colon && colon - text == 6 && startsWithNoCase(text, "mailto");
}

bool hasNoPathAfterScheme(const char* text)
{
    const char* sep = text ? std::strstr(text, "://") : nullptr;
    return sep && !std::strchr(sep + 3, '/');
}

MoviePlayer* emptyClipForMovie(PlayerServices& core, Timeline* clip)
{
    Display& display = core.display();
    DisplayObject* old = clip ? clip->object() : nullptr;
    if (!old || !old->parent || old->parent == display.root() || (old->flags & DisplayObject::kRemoving))
        return nullptr;
    DisplayObject* parent = old->parent;
    const DisplayExtras& extras = old->extras();
    PlaceRecord record = PlaceRecord::copying(*old);
    record.flags |= PlaceRecord::kHasRatio;
    if (extras.clipDepth != 0) {
        record.flags |= PlaceRecord::kHasClipDepth;
        record.clipDepth = extras.clipDepth;
    }
    if (old->flags & DisplayObject::kCreatedByScript)
        record.flags |= PlaceRecord::kCreatedByScript;
    record.scriptMatrix = (old->flags & DisplayObject::kScriptMatrix) ? 1 : 0;
    record.lockRoot = (old->flags & DisplayObject::kLockRoot) ? 1 : 0;
    record.blendMode = extras.blendMode;
    const uint32_t kept = old->flags & (DisplayObject::kVisible | DisplayObject::kAutoName);
    // The clip actions stay with the clip, under the context of the movie that wrote them.
    SecurityContext* actionsContext =
        old->ownsTimeline && old->stageTimeline && old->stageTimeline->clipActions
            ? old->stageTimeline->clipActions->context()
            : nullptr;
    const Rect bounds = old->character ? old->character->bounds : Rect();
    const Rect edgeBounds = old->character ? old->character->edgeBounds : Rect();
    // The empty clip answers scripts as the clip did until a loaded movie says otherwise.
    SecurityContext before;
    if (MoviePlayer* owner = clip->movie(); owner && owner->securityContext()->exactDomain)
        before = *owner->securityContext();

    auto* movie = new (std::nothrow) MoviePlayer(&core);
    Character* c = movie ? Character::create() : nullptr;
    if (!c) {
        delete movie;
        return nullptr;
    }
    c->init(movie, kPlayerSpriteId, CharacterType::PlayerSprite, kPlayerMadeTagCode);
    c->bounds = bounds;
    c->edgeBounds = edgeBounds;
    c->freePending = true;  // no dictionary lists it: it goes with the object that shows it
    record.character = c;
    movie->inClip = true;
    if (before.exactDomain) {
        SecurityContext& context = *movie->securityContext();
        context.url = before.url;
        context.version = before.version;
        context.exactDomain = before.exactDomain;
        context.superDomain = before.superDomain;
        context.domain = before.domain;
    }
    const int32_t depth = old->depth;
    display.removeObject(parent, depth);  // the old clip, its children and its timeline go
    DisplayObject* o = display.placeObject(parent, record);
    if (!o) {
        Character::destroy(c);
        delete movie;
        return nullptr;
    }
    o->flags = (o->flags & ~(DisplayObject::kVisible | DisplayObject::kAutoName)) | kept;
    o->setTimeline(movie);
    o->ownsTimeline = true;
    movie->attach(&display, depth);
    movie->setObject(o);
    if (record.flags & PlaceRecord::kHasClipActions)
        clipActionsKept(*o, record.clipActionData, record.clipActionLength, record.clipActionPosition, record.version,
                        actionsContext);
    return movie;
}

UrlQueue::~UrlQueue()
{
    m_requests.clear();
}

bool UrlQueue::queueRequest(std::unique_ptr<RequestParams> request)
{
    if (!request)
        return false;
    if (localFileReadDisabled(resolve(request->url, request->securityContext))) {
        // The answer is false and nothing is loaded; a load that someone waits for (a data
        // object, a loader, a Sound) is told of the refusal on the next processing, as of
        // any other, rather than waiting for ever.
        if (request->listener || request->soundMovieKey >= 0) {
            request->refusedLocalRead = true;
            request->targetObject = nullptr;  // replaces nothing and is replaced by nothing
            m_requests.push_back(std::move(request));
        }
        return false;
    }
    // Code of a level that went (its clips' unload handlers) no longer holds that level:
    // what it asks of the level or of a clip in it would reach the movie there next.
    if (const int32_t going = m_core.goingLevelOf(request->securityContext); going >= 0) {
        const std::string& target = request->target;
        int32_t level = -1;
        if (parseLevelName(target.substr(0, target.find_first_of("/.:", 1)).c_str(), level) && level == going)
            return false;
    }
    const bool replacing = request->flags == 0x800 || request->flags == 0x1000 || request->flags == 0x4000;
    if (request->targetObject && (m_core.scriptVersion() >= 8 || replacing)) {
        for (auto& queued : m_requests) {
            if (queued->targetObject == request->targetObject) {
                queued = std::move(request);  // the new request takes the old one's place
                return true;
            }
        }
    }
    m_requests.push_back(std::move(request));
    return true;
}

std::string UrlQueue::baseUrl(const SecurityContext* context) const
{
    // Relative URLs start beside the root movie, whichever movie names them.
    MoviePlayer* root = m_core.level0();
    if (root && !root->url().empty())
        return root->url();
    return context ? context->url : std::string();
}

std::string UrlQueue::resolve(const std::string& text, const SecurityContext* context) const
{
    return m_loader ? m_loader->resolveUrl(text, baseUrl(context)) : text;
}

bool UrlQueue::localFileReadDisabled(const std::string& resolved) const
{
    return m_loader && m_loader->localFileReadDisabled() && m_core.security().isLocalFileUrl(resolved.c_str());
}

void UrlQueue::process(bool flush)
{
    // Requests queued while these run wait for the next time.
    std::vector<std::unique_ptr<RequestParams>> batch;
    batch.swap(m_requests);
    m_running.push_back(&batch);
    for (auto& owned : batch) {
        RequestParams& r = *owned;
        m_inProgress = &r;
        if (flush)
            continue;
        if (r.refusedLocalRead) {
            reportRefusal(m_core, r.url, "reading local files is disabled");
            if (r.listener)
                r.listener->loadRefused();
            failSoundLoad(r);
            continue;
        }
        // "asfunction:" names a script function to call, not a place to load; no sandbox
        // rule applies to it.
        if (startsWithNoCase(r.url.c_str(), "asfunction:")) {
            Timeline* clip = r.functionTarget ? r.functionTarget() : nullptr;
            if (ScriptRunner* runner = m_core.scriptRunner())
                runner->runFunctionUrl(m_core.player(), clip ? clip : m_core.level0(), r.url.c_str(), r.securityContext);
            continue;
        }
        // A host command's target is its argument, which may be empty ("quit" takes none);
        // a request with a listener (a send without a window) loads into nothing.
        if (r.target.empty() && !r.targetObject && !r.listener && !startsWithNoCase(r.url.c_str(), "QXCommand:"))
            continue;
        // The target's context: a level's movie (levels are movie roots, always reachable),
        // or the movie of a clip the requesting code may touch.
        SecurityContext* target = targetContext(r);
        const std::string url = resolve(r.url, r.securityContext);
        if (r.securityContext &&
            !m_core.security().mayRequestUrl(url.c_str(), r.securityContext, int32_t(r.flags & 0xffff))) {
            reportRefusal(m_core, url, "the security sandbox refused it");
            if (r.listener)
                r.listener->loadRefused();
            failSoundLoad(r);
            continue;
        }
        if (r.flags & RequestParams::kNeedsPermission) {
            // Data for a movie: its own domain, or what the policy files of the data's host
            // allow. Without a target movie the requester's domain decides; the variables
            // load asks again for its final URL after redirects (net/SandboxLoads).
            SecurityContext* asker = target ? target : r.securityContext;
            if (!asker || !m_loader) {
                if (r.listener)
                    r.listener->loadRefused();
                continue;
            }
            // The decision may come later: the request waits for it in a copy whose requester
            // outlives its movie, and finds its target again then (it may have gone).
            auto waiting = std::make_shared<RequestParams>(r);
            waiting->securityContext = m_core.security().lastingContext(r.securityContext);
            SecurityContext* lastingAsker = target ? nullptr : waiting->securityContext;
            m_loader->requestPermission(m_core.player(), asker, url, [this, waiting, lastingAsker, url](bool allowed) {
                if (!allowed) {
                    reportRefusal(m_core, url, "no policy file of its host permits it");
                    if (waiting->listener)
                        waiting->listener->loadRefused();
                    return;
                }
                if (SecurityContext* now = lastingAsker ? lastingAsker : targetContext(*waiting))
                    startRequest(*waiting, now, true);
            });
            continue;
        }
        SecurityContext* context = target ? target : r.securityContext;
        if (!context)
            context = levelContext(m_core, 0);
        startRequest(r, context, false);
    }
    m_inProgress = nullptr;
    m_running.pop_back();
    if (!flush && m_loader)
        m_loader->afterRequests(m_core.player());
}

void UrlQueue::movieGoing(MoviePlayer* movie)
{
    if (m_loader)
        m_loader->movieGoing(movie);
    // A movie that unloads itself (or another's) in a request may have made those after it.
    const SecurityContext* own = movie ? movie->ownContext() : nullptr;
    auto keep = [&](std::vector<std::unique_ptr<RequestParams>>& list) {
        for (auto& r : list)
            if (r && r->securityContext == own)
                r->securityContext = m_core.security().lastingContext(r->securityContext);
    };
    keep(m_requests);
    for (auto* batch : m_running)
        keep(*batch);
}

SecurityContext* UrlQueue::targetContext(const RequestParams& r) const
{
    int32_t level = 0;
    if (parseLevelName(r.target.c_str(), level))
        return levelContext(m_core, level);
    if (!(r.flags & RequestParams::kTargetIsClipPath) || r.target.empty() || !m_findClip)
        return nullptr;
    Timeline* clip = m_findClip(r.target);
    MoviePlayer* movie = clip ? clip->movie() : nullptr;
    if (!movie || movie->url().empty())
        return nullptr;
    SecurityContext* context = movie->securityContext();
    // A clip the requesting code may not touch names no target.
    if (r.securityContext && r.securityContext != context &&
        !m_core.security().canAccess(r.securityContext, context, false))
        return nullptr;
    return context;
}

void UrlQueue::startRequest(const RequestParams& request, SecurityContext* context, bool passedPermission)
{
    getUrl(request, context, passedPermission);
}

bool UrlQueue::handlePrintUrl(const std::string& url, const std::string& target, const SecurityContext* requester)
{
    const char* rest = startsWithNoCase(url.c_str(), "Print:");
    int32_t mode = 1;
    if (!rest) {
        rest = startsWithNoCase(url.c_str(), "PrintAsBitmap:");
        mode |= 0x20;
    }
    if (!rest)
        return false;
    // The clip (its timeline) named by a level or a path from level 0's root, when the
    // requesting code may touch it.
    int32_t level = 0;
    Timeline* timeline = nullptr;
    if (!target.empty() && parseLevelName(target.c_str(), level))
        timeline = Levels::find(m_core.level0(), level);
    else if (!target.empty() && m_findClip)
        timeline = m_findClip(target);
    if (timeline && requester && timeline->movie() && !timeline->isMainTimeline()) {
        SecurityContext* owner = timeline->movie()->securityContext();
        if (owner != requester && !m_core.security().canAccess(requester, owner, false))
            timeline = nullptr;
    }
    if (startsWithNoCase(rest, "#bframe"))
        mode |= 0x10;
    else if (startsWithNoCase(rest, "#bmax"))
        mode |= 0x08;
    m_core.shellServices().printMovie(timeline, mode);
    return true;
}

bool UrlQueue::getUrl(const RequestParams& r, SecurityContext* context, bool passedPermission)
{
    // An empty URL is no load but an unload of the target.
    if (localFileReadDisabled(resolve(r.url, context)))
        return false;
    if (handlePrintUrl(r.url, r.target, r.securityContext))
        return false;
    if (startsWithNoCase(r.url.c_str(), "QXCommand:")) {
        // Host commands are never loaded, whether or not the host knows them. Those that
        // start a program or take the screen and keys from the user obey only a movie of
        // this machine (or the player itself, which sends without a context): a movie
        // from the network, opened by URL or loaded into a local one, is ignored.
        const std::optional<HostCommand> command = HostCommand::parse(r.url.c_str(), r.target.c_str());
        if (command && command->needsLocalSender() && r.securityContext &&
            r.securityContext->sandboxType() == kSandboxRemote) {
            m_core.trace(("Host command " + r.url + " ignored: only a movie of this machine may send it").c_str());
            return false;
        }
        m_core.handleHostCommand(r.url.c_str(), r.target.c_str());
        return false;
    }
    int32_t level = -1;
    const bool isLevel = parseLevelName(r.target.c_str(), level);
    const bool isClip = !isLevel && (r.flags & RequestParams::kTargetIsClipPath) && !r.target.empty();
    if (isLevel && level < 0) {
        // Levels count from 0 up: a load into a level below 0 loads nothing (and leaves
        // level 0 as it is).
        if (r.listener)
            r.listener->loadEnded(false, {});
        return false;
    }
    if (isScriptUrl(r.url.c_str()) && !m_core.security().checkUrlAccess(r.securityContext))
        return false;
    if (!isLevel && !isClip && !(r.flags & RequestParams::kLoadWithoutTarget)) {
        // Browser navigation: the host opens the URL in the named window.
        const std::string url = resolve(r.url, context);
        if (!url.empty())
            m_core.host().navigateUrl(url.c_str(), r.target.c_str(), r.dataWord,
                                      r.hasData ? std::string_view(r.data) : std::string_view());
        return false;
    }
    return loadUrl(r, isLevel ? level : -1, isClip ? &r.target : nullptr, context, passedPermission);
}

void UrlQueue::failSoundLoad(const RequestParams& r)
{
    // A Sound object's load refused by the sandbox ends as a failed one: its movie tells
    // the object (onLoad with false).
    if (r.soundMovieKey < 0)
        return;
    if (MoviePlayer* movie = m_core.findImportMovie(r.soundMovieKey))
        movie->finishLoad(false);
}

bool UrlQueue::loadUrl(const RequestParams& r, int32_t level, const std::string* clipPath,
                       SecurityContext* context, bool passedPermission)
{
    const bool variables =
        (r.flags & RequestParams::kNeedsPermission) != 0 || (r.listener && !r.listener->receivesMovie());
    MoviePlayer* clipMovie = nullptr;
    if (r.soundMovieKey >= 0) {
        // A Sound object's MP3 goes into the movie kept for it (gone: nothing to load).
        clipMovie = m_core.findImportMovie(r.soundMovieKey);
        if (!clipMovie)
            return false;
        if (r.url.empty()) {
            // No file named: the load fails at once, and the object hears it (onLoad).
            clipMovie->finishLoad(false);
            return false;
        }
    } else if (clipPath && !variables) {
        Timeline* clip = m_findClip ? m_findClip(*clipPath) : nullptr;
        DisplayObject* object = clip ? clip->object() : nullptr;
        if (!object)
            return false;
        if (object->parent == m_core.display().root()) {
            // A level's root clip: the movie goes into (or leaves) the level.
            level = clip->level();
            clipPath = nullptr;
        } else {
            // The clip's content goes now, also when the load fails later; an empty URL only
            // unloads.
            clipMovie = emptyClipForMovie(m_core, clip);
            if (!clipMovie || r.url.empty())
                return false;
        }
    }
    if (!clipPath && r.url.empty() && !variables) {
        if (level >= 0)
            m_core.unloadLevel(level);
        return false;
    }
    if (!m_loader || r.url.empty())
        return false;
    LoadParams p;
    p.url = resolve(r.url, r.securityContext ? r.securityContext : context);
    p.level = clipPath ? -1 : level;
    if (clipPath)
        p.clipPath = *clipPath;
    p.variables = variables;
    p.postData = r.data;
    p.hasPostData = r.hasData;
    p.headers = r.headers;
    p.flags = r.flags & 0xffff;
    p.requester = r.securityContext ? r.securityContext : context;
    p.targetKind = passedPermission ? 1 : 2;
    p.movie = clipMovie;
    p.listener = r.listener;
    if (!m_loader->startLoad(m_core.player(), p)) {
        if (r.listener)
            r.listener->loadEnded(false, {});
        return false;
    }
    return true;
}

} // namespace vx
