#pragma once
// The action queues. Scripts never run at the moment a tag, a button or a clip event asks
// for them: the request becomes an ActionEntry on one of the display's four queues, and
// the interpreter works the queues off in the order init, construct, main. The core runs
// the interpreter only through the ScriptRunner it was given, so it plays (and drops the
// queued work) without one.

#include <cstdint>

namespace vx {

class CorePlayer;
class GC;
class Timeline;
struct SecurityContext;

struct ActionEntry {
    int32_t position = 0;          // offset of the actions in the movie file
    int32_t positionCopy = 0;
    uint32_t securityValue = 0;    // the passive-content word of the chosen context
    const uint8_t* actions = nullptr;  // null: an event-only or construct entry
    Timeline* target = nullptr;
    int32_t event = -1;            // clip-event index 0..18, -1 for plain actions
    SecurityContext* context = nullptr;
    ActionEntry* next = nullptr;
    int32_t lengthLimit = 0x7fffffff;  // bytes the actions may use; 0x7fffffff unbounded

    // A blanked entry runs nothing (its target was removed).
    bool blank() const { return actions == nullptr && target == nullptr; }
};

class ActionList {
public:
    static constexpr int32_t kUnbounded = 0x7fffffff;

    ActionList() = default;
    ~ActionList() { clear(); }
    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    // Appends an entry or refuses silently (closed queue, an event for a timeline of a
    // movie below version 6, no security context, no memory). Answers whether it queued.
    bool queue(CorePlayer* core, const uint8_t* actions, int32_t position, Timeline* target,
               int32_t event, SecurityContext* context, int32_t lengthLimit = kUnbounded);
    // Moves every entry of other to the end of this queue.
    void append(ActionList& other);
    // Moves the entries for the timeline, in order, to the end of destination; with
    // skipFirst the first entry (the one being run) is not examined.
    void moveEntriesOf(const Timeline* timeline, ActionList& destination, bool skipFirst);
    // Blanks the entries for the timeline; with keepLoadUnload the Load (0) and Unload (2)
    // event entries stay.
    void cancelEntriesOf(const Timeline* timeline, bool keepLoadUnload);
    // Unlinks and frees the first entry.
    void popFront();
    // Frees every entry.
    void clear();
    // Counts the times the queue was emptied at once: a block that ran from the head may
    // be popped only when no clear freed it meanwhile.
    uint32_t clearCount() const { return m_clears; }
    // Empties and closes the queue (scripts were aborted).
    void closeAfterAbort()
    {
        clear();
        m_closed = true;
    }
    void reopen() { m_closed = false; }

    ActionEntry* head() const { return m_head; }
    bool empty() const { return m_head == nullptr; }
    bool closed() const { return m_closed; }
    int32_t count() const;

private:
    ActionEntry* m_head = nullptr;
    ActionEntry* m_tail = nullptr;
    uint32_t m_clears = 0;
    bool m_closed = false;
};

// The record of one queue or call the interpreter is working through, on the display's
// runner stack. The interpreter extends it with its own state.
class ActionRunner {
public:
    enum Kind : uint8_t { kFrameActions = 0, kFunctionCall = 1, kConstruct = 2 };

    ActionRunner(CorePlayer* core, ActionList* queue, bool ownsQueue)
        : m_core(core), m_queue(queue), m_ownsQueue(ownsQueue) {}
    virtual ~ActionRunner();

    CorePlayer* core() const { return m_core; }
    ActionList* queue() const { return m_queue; }
    ActionRunner* next() const { return m_next; }
    Timeline* target() const { return m_target; }
    void setTarget(Timeline* t) { m_target = t; m_targetValid = t != nullptr; }
    Timeline* thisClip() const { return m_thisClip; }
    void setThisClip(Timeline* t) { m_thisClip = t; }
    int32_t version() const { return m_version; }
    void setVersion(int32_t v) { m_version = v; }
    uint8_t kind() const { return m_kind; }
    void setKind(uint8_t k) { m_kind = k; }

private:
    friend class Display;
    CorePlayer* m_core;
    ActionList* m_queue;
    ActionRunner* m_next = nullptr;
    Timeline* m_target = nullptr;
    Timeline* m_thisClip = nullptr;
    int32_t m_version = 0;
    uint8_t m_kind = kFrameActions;
    bool m_ownsQueue;
    bool m_targetValid = false;
};

// One argument of an event the core reports to scripts: a number, a clip (null for none) or
// undefined.
struct EventArgument {
    enum Kind : uint8_t { kUndefined, kNumber, kClip };
    Kind kind = kUndefined;
    double number = 0;
    Timeline* clip = nullptr;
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
    virtual void timelineDestroyed(CorePlayer& core, Timeline* timeline) { (void)core; (void)timeline; }
    // A movie was emptied (a new movie will fill it): its clip's script object is cleared.
    virtual void movieClosed(CorePlayer& core, Timeline* movie) { (void)core; (void)movie; }
    // The outermost script thread ended (Display::endScriptThread): a collector safe
    // point. The runner reaps the objects whose counts fell to zero, keeping what its
    // operand stack still holds.
    virtual void safePoint(CorePlayer& core) { (void)core; }
    // The script engine's collector (null when it has none): the tick clears the stack
    // it left behind, and teardown may write its statistics.
    virtual GC* collector() { return nullptr; }
    // Variables by path for bound text fields; null when the runner offers none.
    virtual class VariableAccess* variableAccess() { return nullptr; }
    // The interval timers the scripts set: those due fire (only the ones faster than the
    // frame rate when fastOnly, between frames); clearIntervals drops them all.
    virtual void fireIntervals(CorePlayer& core, bool fastOnly) { (void)core; (void)fastOnly; }
    virtual void clearIntervals(CorePlayer& core) { (void)core; }
    // broadcastMessage(event) on the object at a dotted path from each domain's `_global`.
    virtual bool broadcastToGlobals(CorePlayer& core, const char* path, const char* event)
    {
        (void)core; (void)path; (void)event;
        return false;
    }

    // ---- Events
    // The clip events (bit n: event n) the clip's script object has handlers for.
    virtual uint32_t clipHandlerMask(CorePlayer& core, Timeline* clip) { (void)core; (void)clip; return 0; }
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
