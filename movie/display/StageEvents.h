#pragma once
// Events the whole stage hears: a clip event raised on every timeline the display
// advances, mouse and key events with their broadcasters' listeners, the keyboard focus
// moving, and the removal of the clips that lingered for their unload work.

#include <cstdint>
#include <functional>

namespace vx {

class Display;
class DisplayObject;
class StageServices;
struct EventArgument;

// Dispatches an event to every timeline the display advances, in list order; with runNow
// the queued work runs at once.
void dispatchClipEventToAll(StageServices& services, uint32_t event, bool runNow);

// A mouse or key event: every clip hears it through its clip events (the queued work runs
// at once), then the listeners of the broadcaster ("Mouse", "Key") through its
// broadcastMessage. clipEvent 0 raises no clip event. True when a listener answered true.
bool raiseInputEvent(StageServices& services, uint32_t clipEvent, const char* broadcaster, const char* listenerEvent,
                     const EventArgument* arguments = nullptr, int32_t count = 0);

// The keyboard focus moved from one object to another (either may be null): the old one's
// clip hears onKillFocus(new), the new one's onSetFocus(old), then the Selection listeners
// onSetFocus(old, new). When a handler moves the focus on itself (`movedOn` answers true),
// that move has told its own events and the rest of these would tell what is no longer so:
// they are left out.
void focusMoved(StageServices& services, DisplayObject* from, DisplayObject* to, const std::function<bool()>& movedOn);

// The clips that lingered for their unload work go (after a pass of the queues).
void removeLingeringClips(Display& display);

}  // namespace vx
