// MovieClipLoader (class 112): loads a movie or image into a clip or level and tells the
// loader's listeners (the loader is its own first listener) how the load goes, with the
// broadcastMessage of broadcaster objects: onLoadStart, onLoadProgress, onLoadComplete and,
// on the next frame tick after that, onLoadInit; or onLoadError once, with
// "LoadNeverCompleted" after the start and "URLNotFound" before it (also for a request the
// sandbox refused).

#include "script/LoadNatives.h"
#include "script/LoadVarsNatives.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/UrlQueue.h"
#include "movie/player/LoadListener.h"
#include "runtime/CString.h"
#include "runtime/ScanRoot.h"
#include "script/HeldValues.h"
#include "script/Interpreter.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/PropertySlot.h"
#include "script/StageScriptHost.h"
#include "script/StageNatives.h"

#include <memory>
#include <string>

namespace vx {

namespace {

constexpr uint8_t kKindMovieClipLoader = 22;

enum Member : int32_t { kConstructor = 0, kLoadClip = 100, kGetProgress = 101, kUnloadClip = 102 };

std::string text(NativeCall& call, ScriptValue value)
{
    char* t = call.toText(value);
    std::string out = t ? t : "";
    textFree(t);
    return out;
}

// The target of a request: a level name or an absolute slash path (and the level number
// for numeric targets); false when the argument names none.
bool readTarget(NativeCall& call, StageScriptHost& engine, ScriptValue value, std::string& target, uint8_t& flags,
                int32_t& level)
{
    value = value.content();
    flags = LoadActions::kClipTarget;
    level = -1;
    if (value.isNumber()) {
        level = value.toInteger(call.host);
        target = "_level" + std::to_string(level);
        flags = 0;
        return true;
    }
    // A clip names itself by its absolute path (resolved from level 0's root, where no
    // locked root of the caller's stands in the way); a text is the caller's path.
    std::string given;
    Timeline* from = call.callerTimeline;
    if (Timeline* clip = value.toClip()) {
        given = engine.targetPath(clip, '/');
        from = nullptr;
    } else if (value.isString()) {
        given = text(call, value);
    } else {
        return false;
    }
    return LoadActions::resolveLoadTarget(given, from, target, flags, &engine);
}

Timeline* findTarget(CorePlayer& core, StageScriptHost& engine, const std::string& target)
{
    int32_t level = 0;
    if (parseLevelName(target.c_str(), level))
        return CorePlayer::findLevel(core.levels(), level);
    return engine.findClip(nullptr, target.c_str());
}

// A load's reports to the loader object, which it keeps alive until the load has ended.
class ClipLoadRecord final : public LoadListener, public std::enable_shared_from_this<ClipLoadRecord> {
public:
    ClipLoadRecord(CorePlayer& core, StageScriptHost& engine, ScriptObject* loader, std::string target,
                   SecurityContext* context)
        : m_core(core), m_engine(engine), m_loader(loader), m_root(GC::ofObject(loader), &m_loader, sizeof m_loader),
          m_target(std::move(target)), m_context(context)
    {
        m_loader->addRef();
    }
    ~ClipLoadRecord() override
    {
        m_root.clear();
        if (m_loader)
            m_loader->release();
    }

    bool receivesMovie() const override { return true; }

    void loadRefused() override
    {
        broadcast("onLoadError", {clipValue(), string("URLNotFound"), ScriptValue::smallInteger(0)});
        m_ended = true;
    }
    void loadStarted() override
    {
        m_started = true;
        broadcast("onLoadStart", {clipValue()});
    }
    void loadProgress(uint64_t loaded, int64_t total) override
    {
        // The counts of the clip, as getProgress and the clip's own getBytesLoaded and
        // getBytesTotal tell them (a compressed movie counts its uncompressed bytes); the
        // transfer's while no clip holds the load.
        double now = double(loaded), all = double(total);
        if (Timeline* clip = findTarget(m_core, m_engine, m_target); clip && clip->movie()) {
            now = StageNatives::clipBytes(clip, false);
            all = StageNatives::clipBytes(clip, true);
        }
        broadcast("onLoadProgress", {clipValue(), number(now < 0 ? 0.0 : now), number(all < 0 ? 0.0 : all)});
    }
    void loadHttpStatus(int32_t status) override { m_status = status; }
    void loadEnded(bool ok, const std::vector<uint8_t>&) override
    {
        if (m_ended)
            return;
        m_ended = true;
        if (!ok) {
            broadcast("onLoadError", {clipValue(), string(m_started ? "LoadNeverCompleted" : "URLNotFound"),
                                      number(double(uint32_t(m_status)))});
            return;
        }
        // onLoadInit follows in the next frame, after its actions (the loaded clip's first
        // frame's among them) have run, unless the movie loaded goes before.
        Timeline* clip = findTarget(m_core, m_engine, m_target);
        if (MoviePlayer* movie = clip ? clip->movie() : nullptr) {
            std::shared_ptr<ClipLoadRecord> self = shared_from_this();
            m_core.awaitLoadInit(movie, [self] { self->broadcast("onLoadInit", {self->clipValue()}); });
        }
        broadcast("onLoadComplete", {clipValue(), number(double(uint32_t(m_status)))});
    }

private:
    ScriptValue clipValue()
    {
        ScriptValue value;
        if (Timeline* clip = findTarget(m_core, m_engine, m_target))
            value.setMovieClip(&m_engine, clip);
        return value;
    }
    ScriptValue string(const char* s)
    {
        ScriptValue value;
        value.setStringVersioned(&m_engine, s, 8);
        return value;
    }
    ScriptValue number(double x) { return ScriptValue::fromDouble(x, &m_engine); }

    // The listeners run in the security context of the code that started the load, so that
    // they see that domain's `_global` and classes (no script is running when a load reports).
    void broadcast(const char* event, std::initializer_list<ScriptValue> arguments)
    {
        // A listener that unloads the target ends the load, and the load lets go of this
        // record, while the record is still broadcasting.
        std::shared_ptr<ClipLoadRecord> self = shared_from_this();
        HeldValues all(m_engine);
        all.push(string(event));
        for (const ScriptValue& v : arguments)
            all.push(v);
        SecurityContext* context = m_context ? m_context : m_loader->securityContext();
        if (context)
            m_engine.withContext(context, [&](ScriptObject*) {
                m_engine.interpreter().callMethod(m_loader, "broadcastMessage", all.data(), uint32_t(all.size()));
            });
        else
            m_engine.interpreter().callMethod(m_loader, "broadcastMessage", all.data(), uint32_t(all.size()));
        m_core.runQueues();
    }

    CorePlayer& m_core;
    StageScriptHost& m_engine;
    ScriptObject* m_loader;  // counted, and scanned while the load lives
    ScanRoot m_root;
    std::string m_target;
    SecurityContext* m_context;  // of the code that called loadClip, lasting: its movie may go first
    int32_t m_status = 0;
    bool m_started = false;
    bool m_ended = false;
};

void setNumber(NativeCall& call, ScriptObject* object, const char* name, double value)
{
    object->setSlot(call.host->nameTable()->internName(name, call.version()),
                    ScriptValue::fromDouble(value < 0 ? 0.0 : value, call.host), 0);
}

}  // namespace

namespace MovieClipLoaderNatives {

void dispatchNative(NativeCall& call)
{
    StageScriptHost* engine = StageNatives::stage(call);
    CorePlayer* core = StageNatives::core(call);
    ScriptObject* self = nativeThisObject(call);
    if (!core || !self)
        return;
    switch (call.memberIndex) {
    case kConstructor: {
        if (!call.constructing)
            return;
        self->setKind(kKindMovieClipLoader);
        ScriptObject* listeners = call.host->newArray();
        if (!listeners)
            return;
        listeners->push(ScriptValue::fromPointer(self, kTypeObject), 0);
        self->setSlot(call.host->nameTable()->internName("_listeners", call.version()),
                      ScriptValue::fromPointer(listeners, kTypeObject), kDontEnum | kDontDelete);
        return;
    }
    case kLoadClip:
    case kUnloadClip: {
        call.result.setBoolean(false);
        const bool load = call.memberIndex == kLoadClip;
        const int32_t targetArg = load ? 1 : 0;
        if (call.argc < targetArg + 1 || (load && !call.args[0].isString()))
            return;
        std::string target;
        uint8_t flags = 0;
        int32_t level = -1;
        if (!readTarget(call, *engine, call.args[targetArg], target, flags, level))
            return;
        auto request = std::make_unique<RequestParams>();
        request->url = load ? text(call, call.args[0]) : std::string();
        request->target = target;
        request->flags = RequestParams::kTargetIsClipPath;
        request->securityContext = engine->currentContext();
        if (load)
            request->listener = std::make_shared<ClipLoadRecord>(*core, *engine, self, target,
                                                                 core->security().lastingContext(engine->currentContext()));
        core->urlQueue().queueRequest(std::move(request));
        call.result.setBoolean(true);
        return;
    }
    case kGetProgress: {
        ScriptObject* progress = call.host->newObject(2);
        if (!progress)
            return;
        NativeRegistry::makeInstanceOf(call.host, call.services, progress, "Object", false);
        call.result = ScriptValue::fromPointer(progress, kTypeObject);
        std::string target;
        uint8_t flags = 0;
        int32_t level = -1;
        Timeline* clip = call.argc > 0 ? call.args[0].toClip() : nullptr;
        if (!clip && call.argc > 0 && readTarget(call, *engine, call.args[0], target, flags, level))
            clip = findTarget(*core, *engine, target);
        if (!clip || !clip->movie())
            return;
        // What the clip's getBytesLoaded and getBytesTotal tell.
        setNumber(call, progress, "bytesLoaded", StageNatives::clipBytes(clip, false));
        setNumber(call, progress, "bytesTotal", StageNatives::clipBytes(clip, true));
        return;
    }
    default:
        return;
    }
}

}  // namespace MovieClipLoaderNatives

}  // namespace vx
