#pragma once

// The script engine of a core player: the stage-less engine plus what the stage gives
// scripts. Every timeline (root movies and sprites) gets a clip object on first use, with
// the MovieClip class of its `_global`; the object lives while its timeline does (a value
// that outlives the clip then finds a clip placed under the same path, or nothing). Each
// security domain gets its own `_global`, built by running the bootstrap movie. Clip names
// (`_parent`, `_root`, `_levelN`, children), clip properties by number and the timeline
// actions reach the display list through here.

#include "movie/player/SecurityScope.h"
#include "movie/records/SecurityContext.h"
#include "script/ScriptSafePoint.h"
#include "script/ScriptSandbox.h"
#include "script/VariableAccess.h"

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;
class DisplayObject;
class IntervalTimers;
class Timeline;

class StageScriptHost : public ScriptSandbox, public VariableAccess {
public:
    StageScriptHost();
    ~StageScriptHost();

    void setCore(CorePlayer* core);
    CorePlayer* core() const { return m_core; }

    // Runs one queued block with the target's clip object as this and scope, under the
    // security context (the target movie's when null).
    bool runBlock(const uint8_t* code, size_t length, int32_t version, Timeline* target, SecurityContext* context);
    // Runs body with the target's clip object in the scope a block of the target runs in
    // (security context, `_global`, `_root`); false, without running it, when the target
    // has no clip object.
    bool inClipScope(Timeline* target, SecurityContext* context, const std::function<void(ScriptObject* clip)>& body);
    // Calls a function (or, with a method name, that method of object) for the player
    // itself (timers, events), in the context of level 0's root under the given security
    // context (level 0's when null); undefined without a level 0 or when the call failed.
    ScriptValue callFromPlayer(ScriptObject* function, ScriptObject* object, const char* method,
                               const ScriptValue* arguments, uint32_t count, SecurityContext* context);
    // The player's interval timers.
    IntervalTimers& intervals() { return *m_intervals; }

    // Runs body with the context (and its domain's `_global`) current, as a block of a
    // movie of that context would run; body gets that `_global` (null when none).
    void withContext(SecurityContext* context, const std::function<void(ScriptObject*)>& body);

    // `_global` of the current security domain; with create, built (bootstrap) when missing.
    ScriptObject* getGlobal(bool create);
    // Builds `_global` of the current domain; false when it could not be made.
    bool createGlobal();
    SecurityContext* currentContext() const;

    // The timeline's clip object (made on first use); null without a timeline or memory.
    ScriptObject* clipObjectFor(Timeline* timeline);
    // The timeline's clip object when it has been made; null otherwise.
    ScriptObject* clipObjectIfAny(Timeline* timeline) const
    {
        auto found = m_clipObjects.find(timeline);
        return found == m_clipObjects.end() ? nullptr : found->second;
    }
    // The clip object's timeline is going away, or its movie was emptied.
    void forgetTimeline(Timeline* timeline);
    // A movie is going: the running code and the calls it entered keep the lasting equal of
    // the movie's own context instead of the context itself.
    void movieGoing(const SecurityContext* own);
    // The movie's bytes turned out to be a picture or a sound (or of no known kind): the
    // movie's clip objects, made now or later, record the sandbox's context for content.
    void contentLoaded(Timeline* movie, bool unrecognised);
    // The clip a target path names from a timeline (the root of level 0 when null).
    Timeline* findClip(Timeline* from, const char* path);

    // Clip target paths: "_level0.a.b" (dot) or "/a/b" / "_level2/a" (slash). Relative to
    // a locked root, the path stops at the nearest clip above whose `_lockroot` is set
    // ("/b" for clip b in a locked clip, "/" for the locked clip itself).
    std::string targetPath(Timeline* timeline, char separator, bool lockRootRelative = false);
    // `_target`: the slash path, relative to a locked root when that root, or the clip that
    // holds it, belongs to a movie of version 8 or later.
    std::string targetProperty(Timeline* timeline);

    // `_root` and a leading "/" from a clip: the root of its level, or, closer, the nearest
    // clip at or above it whose `_lockroot` is set when its movie or its parent's is of
    // version 7 or later. While a load target or a TargetFromValue path resolves, `_lockroot`
    // is ignored unless the requesting clip, or the locked clip above it, is of version 8 or
    // later or sits in such a movie: the scope sets that state and gives the previous back.
    DisplayObject* lockedRootOf(DisplayObject* object);
    class LegacyResolution {
    public:
        LegacyResolution(StageScriptHost& host, Timeline* from) : m_host(host), m_saved(host.m_ignoreLockRoot)
        {
            host.m_ignoreLockRoot = !host.lateLockRoot(from);
        }
        ~LegacyResolution() { m_host.m_ignoreLockRoot = m_saved; }
        LegacyResolution(const LegacyResolution&) = delete;
        LegacyResolution& operator=(const LegacyResolution&) = delete;

    private:
        StageScriptHost& m_host;
        bool m_saved;
    };

    // The version of the code now running; when none runs (the player itself calls a
    // native, stores a value or looks a handler up), that of the root movie.
    int32_t scriptVersion() override;

    // ---- Access between security domains
    // Whether the running code may use the object: at once when the object was made under
    // the player's current context or one of its domain, otherwise as mayAccessObject says.
    bool canAccessObject(ScriptObject* object, int32_t purpose) override;
    // The slower test: purpose kAccessAlways; no object, or one that records no creating
    // context (made by the player itself); old code at a clip of an old movie; a reference
    // to a movie's root clip; no running code; else the sandbox's rule between the current
    // context and the object's creating one, allowDomain lists included.
    bool mayAccessObject(ScriptObject* object, int32_t purpose);

    // ---- ScriptHost
    ScriptObject* toObject(ScriptValue value) override;
    ClipReference* clipReferenceOf(ScriptObject* object) override;
    char* clipTargetPath(ScriptObject* object) override;
    ScriptObject* resolveClipPath(const char* path) override;
    int32_t clipLevel(Timeline* clip) override;
    ScriptObject* clipObjectOf(Timeline* clip) override { return clipObjectFor(clip); }
    void stampContexts(ScriptObject* object) override;
    SecurityContext* suspendSecurity() override;
    void restoreSecurity(SecurityContext* saved) override;
    void clipObjectDestroyed(Timeline* clip, ScriptObject* object) override;
    bool watchersHeld() override { return interpreter().scriptHooksHeld(); }
    bool handlersChanged() override;
    void setHandlersChanged() override;
    bool clipEventContext(Timeline* clip, int32_t& version, int32_t& characterType) override;

    // ---- NativeServices
    ScriptObject* global() override { return getGlobal(true); }
    SecurityServices* securityServices() override;
    SecurityContext* runningSecurityContext() override { return currentContext(); }
    SecurityContext* effectiveSecurityContext() override;
    // Object.registerClass: a table of classes per security domain.
    bool registerClass(const char* name, ScriptObject* classObject) override;
    ScriptObject* registeredClass(const char* name) override;
    // The bootstrap asks whether it runs as the bootstrap.
    bool constructingRun() override { return m_bootstrapping; }
    StageScriptHost* stage() override { return this; }
    // `System.useCodepage` of the running code's `_global`.
    bool useCodepage() override;

    // ---- InterpreterHost
    // Past the time limit the host asks the user whether the script may go on.
    bool continueAfterTimeLimit() override;
    // The scripts' timer reads the player's clock, the one its frames run on (the host's:
    // virtual on the headless player), from the player's start. The time limit reads the
    // machine's clock, which also catches natives that hold it up, moved on by what the
    // host charged for the scripts' work: on a clock that stands still while scripts run,
    // a script that runs away meets its limit at the same action on every machine.
    uint32_t clockMs() override;
    uint32_t elapsedMs() override;
    void clipAction(ScriptObject* clip, ClipOp op, int32_t frame, const char* label, bool play) override;
    bool clipRelative(ScriptObject* clip, const char* name, bool exactCase, bool withSpecial, ScriptValue& out) override;
    bool getClipProperty(ScriptObject* clip, int32_t index, ScriptValue& out) override;
    bool setClipProperty(ScriptObject* clip, int32_t index, ScriptValue value) override;
    ScriptObject* clipAtPath(ScriptObject* from, const char* path) override;
    int32_t clipFrameOfLabel(ScriptObject* clip, const char* label) override;
    int32_t clipFramesLoaded(ScriptObject* clip) override;
    void callClipFrame(ScriptObject* clip, int32_t frame) override;
    void clipChildNames(ScriptObject* clip, std::vector<std::string>& names) override;
    void removeClip(ScriptObject* clip) override;
    ScriptObject* duplicateClip(ScriptObject* clip, const char* name, int32_t depth, ScriptObject* init) override;
    void startDrag(ScriptObject* clip, bool lockCenter, bool constrained, double left, double top, double right,
                   double bottom) override;
    void stopDrag() override;
    void stopAllSounds() override;
    void toggleQuality() override;
    const void* targetMovieBytes(ScriptObject* target, const uint8_t*& data, size_t& length) override;
    bool enterLegacyResolution(ScriptObject* target) override;
    void leaveLegacyResolution(bool previous) override { m_ignoreLockRoot = previous; }
    bool enterCallContext(ScriptObject* function) override;
    void leaveCallContext() override;
    std::shared_ptr<const uint8_t> bytesOwner(ScriptObject* target, const uint8_t* p) override;

    // ---- VariableAccess
    bool getVariableText(Timeline* base, const char* path, std::string& out) override;
    bool setVariableText(Timeline* base, const char* path, const char* text) override;
    bool absoluteVariablePath(Timeline* base, const char* path, std::string& out) override;

    // The end of the outermost script thread: objects whose counts fell to zero are reaped.
    void safePoint() { m_safePoint.reach(interpreter(), gc()); }
    ScriptSafePoint& safePointState() { return m_safePoint; }

    // How a clip a running script made is set up at once (its class, construct event and
    // init object): installed by the runner, which reaches the class library. Without one
    // the clip is set up from the construct queue, without the init object.
    using ScriptClipSetUp = void (*)(StageScriptHost& host, Timeline* clip, ScriptObject* init);
    void setScriptClipSetUp(ScriptClipSetUp setUp) { m_scriptClipSetUp = setUp; }

    // The stream-sound buffer time in seconds (`_soundbuftime`).
    int32_t soundBufferTime() const { return m_soundBufferTime; }

private:
    // The running script's work charged to the player's clock (see CorePlayer); answers the
    // milliseconds charged so far.
    uint32_t chargeScriptWork();
    // getClipProperty for the properties past `_y` of a clip with a display object.
    bool clipProperty(Timeline* t, DisplayObject* o, int32_t index, ScriptValue& out);
    // Runs the native constructor of a class of `_global` on an object made for a placed
    // character.
    void constructNatively(ScriptObject* object, const char* className);
    void holdGlobal(ScriptObject* global);
    void setInterpreterRoot(ScriptObject* object);
    // Runs body with the base timeline (level 0's root when null) and its clip object under
    // the base movie's security context and `_global`; false without a clip object.
    bool withVariableScope(Timeline* base, const std::function<bool(Timeline*, ScriptObject*)>& body);
    void syncRoots();
    // Adds the object to the held list / takes it out (false when it was not there).
    void hold(ScriptObject* object);
    bool unhold(ScriptObject* object);
    Timeline* levelRootTimeline(int32_t level);
    DisplayObject* rootOf(DisplayObject* object);
    // Whether a clip, or the nearest clip at or above it with `_lockroot` set, belongs to a
    // movie of version 8 or later or sits in one.
    bool lateLockRoot(Timeline* clip);
    bool m_ignoreLockRoot = false;
    // Objects outlive the movies whose code made them: they record the sandbox's lasting
    // equal of a movie's own context, remembered for the last few contexts and forgotten
    // when a movie closes (its context's memory may then serve another movie).
    // Objects come in runs under one context: the first kept entry is tried inline.
    SecurityContext* lastingContext(SecurityContext* context)
    {
        if (context && m_core && m_lastingKeys[0] == context)
            return m_lastingValues[0];
        return lastingContextLookUp(context);
    }
    SecurityContext* lastingContextLookUp(SecurityContext* context);
    static constexpr int kLastingContexts = 4;
    SecurityContext* m_lastingKeys[kLastingContexts] = {};
    SecurityContext* m_lastingValues[kLastingContexts] = {};
    int m_lastingNext = 0;
    // Runs a block without touching the engine's run bookkeeping (nested in a running one
    // or as the outermost one).
    bool runNested(const uint8_t* code, size_t length, int32_t version, ScriptObject* target);
    // Runs body with the target's clip object (null without a target) under the security
    // context (the target movie's when null), its domain's `_global` and its level's `_root`.
    void inRunContext(Timeline* target, SecurityContext* context, const std::function<void(ScriptObject*)>& body);

    CorePlayer* m_core = nullptr;
    SecurityContext* const* m_currentContext;  // the core's current context (none without a core)
    bool m_askingAboutTime = false;  // the time-limit question is up
    SecurityContext* m_context = nullptr;  // the running block's
    // What each call entered under its function's context replaced, innermost last.
    struct CallContext {
        SecurityScope scope;
        SecurityContext* context = nullptr;
        ScriptObject* global = nullptr;
    };
    std::deque<CallContext> m_callContexts;
    // The contexts that runs and scopes entered from the running code will restore.
    std::vector<SecurityContext**> m_savedContexts;
    struct SavedContext {
        explicit SavedContext(StageScriptHost& host) : m_host(host), value(host.m_context)
        {
            host.m_savedContexts.push_back(&value);
        }
        ~SavedContext() { m_host.m_savedContexts.pop_back(); }
        SavedContext(const SavedContext&) = delete;
        SavedContext& operator=(const SavedContext&) = delete;
        StageScriptHost& m_host;
        SecurityContext* value;
    };
    std::vector<ScriptObject*> m_held;     // clip objects of live timelines, then globals
    std::unordered_map<ScriptObject*, size_t> m_heldAt;  // where each is in m_held
    std::unique_ptr<ScanRoot> m_heldRoot;
    std::unordered_map<Timeline*, ScriptObject*> m_clipObjects;
    // Clip objects that record their movie's own context (it has no lasting equal).
    std::unordered_set<ScriptObject*> m_movieContextClips;
    // The registered classes of each security domain (the tables are traced through the
    // root over the list).
    class AtomTable* registeredClasses(bool create);
    std::unordered_map<const SecurityDomain*, class AtomTable*> m_classTables;
    std::vector<class AtomTable*> m_classTableList;
    std::unique_ptr<ScanRoot> m_classTablesRoot;
    std::vector<std::vector<uint8_t>> m_bootstrap;  // its functions point into these bytes
    bool m_bootstrapLoaded = false;
    bool m_bootstrapping = false;
    int32_t m_soundBufferTime = 5;
    ScriptSafePoint m_safePoint;
    ScriptObject* m_interpreterRoot = nullptr;  // counted; the interpreter's root traces it
    std::unique_ptr<IntervalTimers> m_intervals;
    ScriptClipSetUp m_scriptClipSetUp = nullptr;
};

}  // namespace vx
