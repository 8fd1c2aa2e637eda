#pragma once
// Dispatching clip events to one timeline. Dispatching an event never runs a script: it
// queues entries (actions or a handler's event index) on the stage's action queues, which
// the interpreter works off. The display list calls in here when it places and removes
// clips; events that the whole stage hears are StageEvents.h's.

#include <cstdint>
#include <vector>

namespace vx {

class ActionList;
class DisplayObject;
class StageTimeline;
class Timeline;
struct SecurityContext;

// Dispatches one event to a timeline: its matching clip actions (on queue when given, on
// the init queue for Initialize, the pending queue when deferred, else the main queue), the
// frame label of a clip acting as a button, and its script handler. True when anything
// was queued.
bool dispatchClipEvent(StageTimeline& timeline, uint32_t event, int32_t keyCode = 0, bool menu = false,
                       bool defer = false, ActionList* queue = nullptr);

// A button character's transition: its script object's handler for the event, when it has
// one, is queued on the main queue (version 6 and later).
void queueButtonHandler(StageTimeline& button, uint32_t event);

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

// A clip whose content a loaded movie replaces keeps the clip actions it was placed with,
// run under the context of the movie that wrote them: they are attached to the movie's
// timeline with Initialize; its Load comes when the movie's first frame can be shown.
void clipActionsKept(DisplayObject& object, const uint8_t* data, int32_t length, int32_t position,
                     int32_t version, SecurityContext* context);

// A clip is being removed: Unload reaches it and the clips below it. True when unload work
// was queued; the objects whose subtree queued some are added to withWork, and the clip
// then lingers at its unload depth until the queued work has run.
bool clipUnloading(DisplayObject& object, std::vector<const DisplayObject*>& withWork);

}  // namespace vx
