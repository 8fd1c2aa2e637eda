#include "script/LoadNatives.h"
#include "movie/timeline/TimelineHandle.h"

#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/UrlQueue.h"
#include "runtime/CString.h"
#include "runtime/String8.h"
#include "script/Interpreter.h"
#include "script/LoadVarsNatives.h"
#include "script/PropertySlot.h"
#include "script/ScriptSandbox.h"
#include "script/StageScriptHost.h"

#include <memory>

namespace vx {

namespace LoadActions {

namespace {

bool isPrintUrl(const char* url)
{
    return startsWithNoCase(url, "Print:") || startsWithNoCase(url, "PrintAsBitmap:");
}

SecurityContext* runningContext(CorePlayer& core, Timeline* target)
{
    if (SecurityContext* c = core.currentSecurityContext())
        return c;
    // Without a known clip the code is the root movie's.
    MoviePlayer* movie = target ? target->movie() : core.level0();
    return movie ? movie->securityContext() : nullptr;
}

}  // namespace

std::string encodeVariables(Interpreter& interpreter, ScriptObject* clip, int32_t version, bool useCodepage)
{
    if (!clip)
        return std::string();
    String8 out;
    bool first = true;
    for (uint32_t i = 0; i < clip->slotCount(); ++i) {
        const PropertySlot& slot = clip->slots()[i];
        // Only what a for-in loop of this version would see is sent.
        const uint32_t attributes = slot.attributes();
        if ((attributes & kDontEnum) || (version < 6 && (attributes & kHiddenBelow6)) ||
            (version >= 6 && (attributes & kHiddenFrom6)) || (version < 7 && (attributes & kHiddenBelow7)) ||
            (version < 8 && (attributes & kHiddenBelow8)))
            continue;
        ScriptString* name = slot.atom();
        char* text = name ? name->toUtf8() : nullptr;
        if (text && text[0] != '$') {
            const std::string value = interpreter.toText(slot.value);
            out.appendQueryPair(text, value.c_str(), version, useCodepage, true, first);
        }
        textFree(text);
    }
    return out.text() ? std::string(out.text()) : std::string();
}

bool resolveLoadTarget(const std::string& text, Timeline* target, std::string& out, uint8_t& flags,
                       StageScriptHost* engine)
{
    // A clip whose root is locked answers "/" with itself (movies above version 7 only).
    bool locked = false;
    if (DisplayObject* o = target ? target->object() : nullptr; o && (o->flags & DisplayObject::kLockRoot)) {
        MoviePlayer* movie = target->movie();
        MoviePlayer* parentMovie = o->parent && o->parent->timeline ? o->parent->timeline->movie() : nullptr;
        locked = (movie && movie->movieVersion() > 7) || (parentMovie && parentMovie->movieVersion() > 7);
    }
    // A load target ignores `_lockroot` unless the requesting clip is of a late movie.
    Timeline* clip = nullptr;
    if (!text.empty() && engine) {
        StageScriptHost::LegacyResolution legacy(*engine, target);
        clip = engine->findClip(target, text.c_str());
    }
    int32_t level = 0;
    if (parseLevelName(text.c_str(), level)) {
        flags &= uint8_t(~kClipTarget);
        out = text;
        return true;
    }
    if (text == "/" && !locked) {
        // The root of the requesting clip's level: a load into that level.
        flags &= uint8_t(~kClipTarget);
        out = clip && clip->level() > 0 ? engine->targetPath(clip, '/') : std::string("_level0");
        return true;
    }
    if (!engine) {
        out = text;
        return !text.empty();
    }
    // The clip's absolute path: the queue finds it again from level 0's root at the frame's end.
    if (!clip)
        return false;
    std::string path = engine->targetPath(clip, '/');
    if (path.empty())
        path = text;
    if (path == "/") {
        flags &= uint8_t(~kClipTarget);
        path = "_level0";
    }
    level = 0;
    if (parseLevelName(path.c_str(), level))
        flags &= uint8_t(~kClipTarget);
    out = path;
    return true;
}

bool queueGetUrl(CorePlayer& core, Timeline* target, SecurityContext* context, const char* urlText,
                 const char* targetText, uint8_t flags, bool valueForm, const std::string& variables,
                 StageScriptHost* engine)
{
    auto request = std::make_unique<RequestParams>();
    std::string url = urlText ? urlText : "";
    std::string where = targetText ? targetText : "";
    if (!context)
        context = runningContext(core, target);
    const bool withFile = context && context->sandboxType() == kSandboxLocalWithFile;
    // A print target names a clip from the requesting clip: the queue prints the clip of
    // its absolute path.
    if (isPrintUrl(url.c_str()) && engine && !where.empty()) {
        if (Timeline* clip = engine->findClip(target, where.c_str())) {
            const std::string path = engine->targetPath(clip, '/');
            if (!path.empty())
                where = path;
        }
    }
    // A clip target becomes the clip's absolute path (or a level name).
    const bool absolute = valueForm && (flags & kClipTarget);
    if (absolute) {
        std::string resolved;
        if (!resolveLoadTarget(where, target, resolved, flags, engine))
            return false;
        where = resolved;
    }
    if (valueForm) {
        const uint8_t method = flags & kMethodMask;
        if (method == 1 && target && !withFile) {
            if (hasNoPathAfterScheme(url.c_str()))
                url += '/';
            if (!variables.empty()) {
                // A URL that already holds a query (or a pair) gets the variables after '&'.
                String8 text(url.c_str());
                const int32_t version = target->movie() ? target->movie()->movieVersion() : core.scriptVersion();
                url += text.queryHasSeparator(version) ? '&' : '?';
                url += variables;
            }
        } else if (method == 2 && target && !withFile && !variables.empty()) {
            request->data = variables;
            request->hasData = true;
        }
        request->dataWord = method;
    }
    if (withFile) {
        // A local-with-file movie sends nothing: no query, no fragment.
        bool keep = false;
        url = splitLocalUrl(url.c_str(), keep);
        if (!keep)
            return false;
    }
    if (isMailtoUrl(url.c_str())) {
        request->data.clear();
        request->hasData = false;
    }
    if (valueForm && (flags & kLoadVariables) && !where.empty() && !isPrintUrl(url.c_str())) {
        // Variables go only into a clip the running code may touch.
        int32_t level = 0;
        MoviePlayer* movie = nullptr;
        if (parseLevelName(where.c_str(), level)) {
            movie = CorePlayer::findLevel(core.levels(), level);
        } else if (engine) {
            // An absolute path is found from level 0's root: under a locked root "/" would
            // name another clip, and the check would pass over the one loaded into.
            Timeline* clip = engine->findClip(absolute ? nullptr : target, where.c_str());
            movie = clip ? clip->movie() : nullptr;
        }
        if (movie && !movie->url().empty() && movie->securityContext() != context &&
            !core.security().canAccess(context, movie->securityContext(), false))
            return false;
    }
    // A function URL calls into the requesting clip when the queue reaches it.
    if (startsWithNoCase(url.c_str(), "asfunction:") && target) {
        auto hold = std::make_shared<TimelineHold>(target);
        request->functionTarget = [hold]() { return hold->timeline(); };
    }
    request->url = std::move(url);
    request->target = std::move(where);
    request->flags = flags;
    request->securityContext = context;
    return core.urlQueue().queueRequest(std::move(request));
}

void install(CorePlayer& core, StageScriptHost& engine)
{
    NativeRegistry::installDispatcher(301, LoadVarsNatives::dispatchNative);
    NativeRegistry::installDispatcher(112, MovieClipLoaderNatives::dispatchNative);
    NativeRegistry::installDispatcher(14, ExternalInterfaceNatives::dispatchNative);
    CorePlayer* player = &core;
    StageScriptHost* scripts = &engine;
    core.urlQueue().setClipFinder([scripts](const std::string& path) { return scripts->findClip(nullptr, path.c_str()); });
    engine.setUrlRequestSink([player, scripts](const char* url, const char* target, uint8_t flags, bool valueForm,
                                               ScriptObject* clip) {
        Timeline* timeline = clip ? clip->clip() : nullptr;
        std::string variables;
        const uint8_t method = flags & kMethodMask;
        if (valueForm && (method == 1 || method == 2)) {
            const int32_t version = timeline && timeline->movie() ? timeline->movie()->movieVersion()
                                                                 : player->scriptVersion();
            variables = encodeVariables(scripts->interpreter(), clip, version, scripts->useCodepage());
        }
        queueGetUrl(*player, timeline, nullptr, url, target, flags, valueForm, variables, scripts);
    });
}

}  // namespace LoadActions

}  // namespace vx
