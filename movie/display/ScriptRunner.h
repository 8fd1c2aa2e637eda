#pragma once
// The script engine as the core sees it. The interpreter installs one ScriptRunner in the
// core player; the core, its display and its input reach scripts only through it, so a
// player without one plays (and drops the queued work).

#include <cstdint>

namespace vx {

class ActionRunner;
class CorePlayer;
class GC;
struct SecurityContext;
class Timeline;
class VariableAccess;
struct ActionEntry;

// One argument of an event the core reports to scripts: a number, a clip (null for none), a
// text (UTF-8, kept by the caller for the call) or undefined.
struct EventArgument {
    enum Kind : uint8_t { kUndefined, kNumber, kClip, kText };
    Kind kind = kUndefined;
    double number = 0;
    Timeline* clip = nullptr;
    const char* text = nullptr;
};

// Installed by the interpreter: works off the display's queues (init, construct, main).
class ScriptRunner {
public:
    ScriptRunner() = default;
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;
    // A runner that goes before the player it was installed in uninstalls itself.
    virtual ~ScriptRunner();
    virtual void doActions(CorePlayer& core) = 0;
    // Runs the block of one entry (not blank) for the thread working its queue, whose
    // target and version are set; CorePlayer::runScriptThreads calls it. A construct entry
    // has no actions.
    virtual void runBlock(CorePlayer& core, ActionRunner& thread, const ActionEntry& entry)
    {
        (void)core; (void)thread; (void)entry;
    }
    // Calls the script function an "asfunction:NAME[,ARGUMENT]" URL names, from the clip.
    virtual void runFunctionUrl(CorePlayer& core, Timeline* clip, const char* url, SecurityContext* context)
    {
        (void)core; (void)clip; (void)url; (void)context;
    }
    // The abort flag: once the script limits stopped the scripts, nothing runs until a new
    // root movie is opened (clearScriptAbort).
    virtual bool scriptsAborted() { return false; }
    virtual void clearScriptAbort() {}
    // Builds `_global` of the current security domain (running the bootstrap movie);
    // false when it cannot be made.
    virtual bool createGlobal(CorePlayer& core) { (void)core; return false; }
    // A timeline is being destroyed: its script object must let go of it.
    virtual void timelineDestroyed(Timeline* timeline) { (void)timeline; }
    // A movie was emptied (a new movie will fill it): its clip's script object is cleared.
    virtual void movieClosed(Timeline* movie) { (void)movie; }
    // A movie is going (closed or destroyed), perhaps while its own code runs: whatever
    // the runner keeps of the movie's own security context (own) takes its lasting equal.
    virtual void movieGoing(const SecurityContext* own) { (void)own; }
    // A movie's bytes turned out to be loaded content (a picture or a sound; unrecognised:
    // bytes of no known kind): its clip object takes the sandbox's context for content.
    virtual void contentLoaded(CorePlayer& core, Timeline* movie, bool unrecognised)
    {
        (void)core; (void)movie; (void)unrecognised;
    }
    // The outermost script thread ended (Display::endScriptThread): a collector safe
    // point. The runner reaps the objects whose counts fell to zero, keeping what its
    // operand stack still holds.
    virtual void safePoint() {}
    // The script engine's collector (null when it has none): the tick clears the stack
    // it left behind, and teardown may write its statistics.
    virtual GC* collector() { return nullptr; }
    // Variables by path for bound text fields; null when the runner offers none.
    virtual VariableAccess* variableAccess() { return nullptr; }
    // System.useCodepage as the scripts set it: loaded text without a byte-order mark is in
    // the system code page rather than UTF-8.
    virtual bool useCodepage() { return false; }
    // The interval timers the scripts set: those due fire (only the ones faster than the
    // frame rate when fastOnly, between frames); clearIntervals drops them all.
    virtual void fireIntervals(CorePlayer& core, bool fastOnly) { (void)core; (void)fastOnly; }
    virtual void clearIntervals() {}

    // ---- Events
    // The clip events (bit n: event n) the clip's script object has handlers for.
    virtual uint32_t clipHandlerMask(CorePlayer& core, Timeline* clip) { (void)core; (void)clip; return 0; }
    // The frame's handler changes are settled: every clip object of the timelines stores
    // its handler mask again (read from then on until the next change).
    virtual void storeClipHandlerMasks(CorePlayer& core) { (void)core; }
    // A member of the clip's script object as a boolean; fallback when absent or undefined.
    virtual bool readBoolProperty(CorePlayer& core, Timeline* clip, const char* name, bool fallback)
    {
        (void)core; (void)clip; (void)name;
        return fallback;
    }
    // Calls broadcastMessage(event, arguments...) of the object at the dotted path under the
    // `_global` of every security domain; true when a broadcast answered true.
    virtual bool broadcastToGlobals(CorePlayer& core, const char* path, const char* event,
                                    const EventArgument* arguments, int32_t count)
    {
        (void)core; (void)path; (void)event; (void)arguments; (void)count;
        return false;
    }
    // Calls onSoundComplete of the Sound objects whose sounds finished since the last call.
    virtual void dispatchSoundComplete(CorePlayer& core) { (void)core; }
    // The clip a member of the clip's script object names (as `hitArea` does); null when the
    // member is no clip.
    virtual Timeline* readClipMember(CorePlayer& core, Timeline* clip, const char* name)
    {
        (void)core; (void)clip; (void)name;
        return nullptr;
    }
    // Runs the actions of a frame (from 0) of the clip at once, as a frame call does.
    virtual void callClipFrame(CorePlayer& core, Timeline* clip, int32_t frame)
    {
        (void)core; (void)clip; (void)frame;
    }
    // Calls a method of the clip's script object, when it has one, with the arguments.
    virtual void callClipMethod(CorePlayer& core, Timeline* clip, const char* name, const EventArgument* arguments,
                                int32_t count)
    {
        (void)core; (void)clip; (void)name; (void)arguments; (void)count;
    }

private:
    friend class CorePlayer;
    CorePlayer* m_installedIn = nullptr;
};

} // namespace vx
