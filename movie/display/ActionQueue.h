#pragma once
// The action queues. Scripts never run at the moment a tag, a button or a clip event asks
// for them: the request becomes an ActionEntry on one of the display's four queues, and
// the interpreter works the queues off in the order init, construct, main (through the
// ScriptRunner installed in the core).

#include <cstdint>

namespace vx {

class CorePlayer;
class StageTimeline;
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
    Timeline* source = nullptr;    // whose movie holds the actions, when not the target's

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
    // A source names the timeline whose movie holds the actions when another one runs them.
    bool queue(const uint8_t* actions, int32_t position, StageTimeline* target, int32_t event,
               SecurityContext* context, int32_t lengthLimit = kUnbounded, StageTimeline* source = nullptr);
    // Moves every entry of other to the end of this queue.
    void append(ActionList& other);
    // Moves the entries for the timeline, in order, to the end of destination; with
    // skipFirst the first entry (the one being run) is not examined.
    void moveEntriesOf(const Timeline* timeline, ActionList& destination, bool skipFirst);
    // Blanks the entries for the timeline and those whose actions its movie holds; with
    // keepLoadUnload the Load (0) and Unload (2) event entries stay.
    void cancelEntriesOf(StageTimeline* timeline, bool keepLoadUnload);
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
    ActionEntry* tail() const { return m_tail; }
    // Blanks the entries queued after `mark` (every entry when mark is null, or when the
    // queue was emptied since clearCount gave `clears`): work a caller made while it only
    // looked at frames, which must not run.
    void blankAfter(const ActionEntry* mark, uint32_t clears);
    bool empty() const { return m_head == nullptr; }
    bool closed() const { return m_closed; }
    int32_t count() const;

private:
    ActionEntry* m_head = nullptr;
    ActionEntry* m_tail = nullptr;
    uint32_t m_clears = 0;
    bool m_closed = false;
};

// Whether an entry of the timeline's queue is its Load or Unload work (handler or clip
// actions): such entries outlive the cancellation of a removed clip's other work.
bool isLoadOrUnloadWork(const StageTimeline* timeline, const ActionEntry& entry);

class ActionRunner;

// The stage's four action queues and the stack of runners working them (the display holds
// them; the clip events queue on them through the stage services).
class ActionQueues {
public:
    ActionQueues() = default;
    ActionQueues(const ActionQueues&) = delete;
    ActionQueues& operator=(const ActionQueues&) = delete;

    ActionList& initQueue() { return m_initQueue; }
    ActionList& constructQueue() { return m_constructQueue; }
    ActionList& mainQueue() { return m_mainQueue; }
    ActionList& pendingQueue() { return m_pendingQueue; }
    int32_t pushRunner(ActionRunner* runner);
    ActionRunner* popRunner();
    ActionRunner* topRunner() const { return m_runnerStack; }
    int32_t runnerCount() const { return m_runnerCount; }
    // Empties and closes every queue (scripts were aborted); reopenQueues undoes it.
    void closeQueues();
    void reopenQueues();

protected:
    ~ActionQueues() = default;

private:
    ActionList m_initQueue;
    ActionList m_constructQueue;
    ActionList m_mainQueue;
    ActionList m_pendingQueue;
    ActionRunner* m_runnerStack = nullptr;
    int32_t m_runnerCount = 0;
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
    friend class ActionQueues;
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

} // namespace vx
