#pragma once
// Clip events: a clip (a sprite or a movie placed as a clip) reacts to nineteen events
// through the clip actions its placement attached (bytecode per event mask, read from the
// movie) and, from version 6, through handler members of its script object ("onLoad",
// "onPress", ...). Dispatching an event never runs a script: it queues entries (actions or
// a handler's event index) on the display's queues, which the interpreter works off.
//
// Clip-action data as a placement carries it: a reserved 16-bit zero, the union of the
// event masks (16 bits below version 6, 32 from 6), then records of an event mask (0 ends
// the list), a 32-bit size of the rest and, for the key press, a key-code byte counted in
// the size, then the actions.

#include <cstdint>
#include <vector>

namespace vx {

class ActionList;
class StageServices;
class DisplayObject;
class Display;
class StageTimeline;
class Timeline;
struct ActionEntry;
struct SecurityContext;

namespace ClipEvent {
// Event bits (mask values); the bit's position is the event index of the handler name.
constexpr uint32_t kLoad = 0x1, kEnterFrame = 0x2, kUnload = 0x4, kMouseMove = 0x8, kMouseDown = 0x10,
                   kMouseUp = 0x20, kKeyDown = 0x40, kKeyUp = 0x80, kData = 0x100, kInitialize = 0x200,
                   kPress = 0x400, kRelease = 0x800, kReleaseOutside = 0x1000, kRollOver = 0x2000,
                   kRollOut = 0x4000, kDragOver = 0x8000, kDragOut = 0x10000, kKeyPress = 0x20000,
                   kConstruct = 0x40000;
// Raised at most once between two EnterFrame dispatches.
constexpr uint32_t kOncePerFrame = 0x40307;
// The other events a clip takes.
constexpr uint32_t kRepeatable = 0x3FCF8;
// The events of clips acting as buttons.
constexpr uint32_t kButtonEvents = 0x3FC00;
// The mouse and key events that untrusted content does not hear while input is restricted.
constexpr uint32_t kInputEvents = kMouseMove | kMouseDown | kMouseUp | kKeyDown | kKeyUp;
}  // namespace ClipEvent

// The clip actions of one timeline: the blocks its placements attached (the newest first).
class ClipActions {
public:
    struct Block {
        const uint8_t* data = nullptr;     // start of the clip-action data
        const uint8_t* records = nullptr;  // first event record
        int32_t length = 0;                // bytes of records
        uint32_t allEvents = 0;            // the union of the records' masks
        int32_t position = 0;              // offset of data in its movie
    };

    // One record of a block as the walk finds it.
    struct Record {
        uint32_t events = 0;
        int32_t keyCode = -1;  // -1 without the key-press bit
        const uint8_t* actions = nullptr;
        int32_t length = 0;
        int32_t position = 0;
    };

    // Reads a block: the reserved header run, the union mask; the records are walked when
    // events are dispatched. False (nothing attached) when the leading header run is
    // malformed, which makes the movie damaged.
    bool addBlock(const uint8_t* data, int32_t length, int32_t position, int32_t version,
                  SecurityContext* context);
    void clear();
    bool empty() const { return m_blocks.empty(); }
    uint32_t unionMask() const;
    int32_t version() const { return m_version; }
    SecurityContext* context() const { return m_context; }
    const std::vector<Block>& blocks() const { return m_blocks; }

    // Walks a block's records in order, calling visit for each well-formed one; the walk
    // ends at a zero mask, a size with its top bit set or one running past the block.
    template <typename Visit>
    void walk(const Block& block, Visit&& visit) const
    {
        Record r;
        int32_t at = 0;
        while (nextRecord(block, at, r))
            visit(r);
    }

    // Whether the actions belong to a Load or Unload record of one of the blocks.
    bool isLoadOrUnloadWork(const uint8_t* actions) const;

private:
    bool nextRecord(const Block& block, int32_t& at, Record& out) const;
    uint32_t readMask(const uint8_t* p) const;
    int32_t maskBytes() const { return m_version < 6 ? 2 : 4; }

    std::vector<Block> m_blocks;
    int32_t m_version = 0;
    SecurityContext* m_context = nullptr;
};

// Dispatches one event to a timeline: its matching clip actions (on queue when given, on
// the init queue for Initialize, the pending queue when deferred, else the main queue), the
// frame label of a clip acting as a button, and its script handler. True when anything
// was queued.
bool dispatchClipEvent(StageTimeline& timeline, uint32_t event, int32_t keyCode = 0, bool menu = false,
                       bool defer = false, ActionList* queue = nullptr);

// A button character's transition: its script object's handler for the event, when it has
// one, is queued on the main queue (version 6 and later).
void queueButtonHandler(StageTimeline& button, uint32_t event);

// Dispatches an event to every timeline the display advances, in list order; with runNow
// the queued work runs at once.
void dispatchClipEventToAll(StageServices& services, uint32_t event, bool runNow);

// A mouse or key event: every clip hears it through its clip events (the queued work runs
// at once), then the listeners of the broadcaster ("Mouse", "Key") through its
// broadcastMessage. clipEvent 0 raises no clip event. True when a listener answered true.
struct EventArgument;
bool raiseInputEvent(StageServices& services, uint32_t clipEvent, const char* broadcaster, const char* listenerEvent,
                     const EventArgument* arguments = nullptr, int32_t count = 0);

// The keyboard focus moved from one object to another (either may be null): the old one's
// clip hears onKillFocus(new), the new one's onSetFocus(old), then the Selection listeners
// onSetFocus(old, new).
void focusMoved(StageServices& services, DisplayObject* from, DisplayObject* to);

// Whether an entry of the timeline's queue is its Load or Unload work (handler or clip
// actions): such entries outlive the cancellation of a removed clip's other work.
bool isLoadOrUnloadWork(const StageTimeline* timeline, const ActionEntry& entry);

// A clip acting as a button: a clip with a timeline whose clip actions or handlers take
// any button event.
bool hasButtonHandlers(const DisplayObject& object);

// The clip a clip acting as a button names as its `hitArea`; null when none.
const DisplayObject* hitAreaOf(const DisplayObject& object);

// The timeline of the nearest clip that encloses the object (for text links and the like):
// below version 6 the timeline the object belongs to; else, from the object up, the first
// clip's own timeline (buttons and text fields have theirs but are passed over); null
// when none.
Timeline* enclosingTimeline(const DisplayObject& object);

// A member of the object's script object (its parent clip's for objects without a timeline
// of their own) read as a boolean; fallback when it is absent or undefined.
bool readBoolProperty(const DisplayObject& object, const char* name, bool fallback);

// ---- The display-list side of clip events

// A placement attached clip actions (or none) to a new clip: Initialize, then Load when
// the load is done at once (a clip with frames, or any clip below version 6).
void clipPlaced(DisplayObject& object, const uint8_t* data, int32_t length, int32_t position, int32_t version);

// A clip is being removed: Unload reaches it and the clips below it. True when unload work
// was queued, the clip then lingers at its unload depth until the queued work has run.
bool clipUnloading(DisplayObject& object);

// The clips that lingered for their unload work go (after a pass of the queues).
void removeLingeringClips(Display& display);

}  // namespace vx
