#include "movie/display/StageEvents.h"

#include <algorithm>
#include <vector>

#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ScriptRunner.h"
#include "movie/display/StageServices.h"
#include "movie/display/StageTimeline.h"
#include "movie/records/SecurityContext.h"

namespace vx {

void dispatchClipEventToAll(StageServices& services, uint32_t event, bool runNow)
{
    std::vector<StageTimeline*>& timelines = services.display().playingTimelines();
    bool queued = false;
    // Newest first, as the frame advance walks. A label jump may place clips (appended,
    // and not reached) or remove them (null entries).
    const bool restricted = services.inputRestricted() && (event & ClipEvent::kInputEvents);
    for (size_t i = timelines.size(); i-- > 0;) {
        StageTimeline* t = timelines[i];
        if (!t)
            continue;
        if (restricted) {
            const SecurityContext* context = t->securityContext();
            if (!context || !context->isTrusted())
                continue;
        }
        queued |= dispatchClipEvent(*t, event);
    }
    if (runNow && queued) {
        services.runQueues();
        services.repaint();
    }
}

bool raiseInputEvent(StageServices& services, uint32_t clipEvent, const char* broadcaster, const char* listenerEvent,
                     const EventArgument* arguments, int32_t count)
{
    if (clipEvent)
        dispatchClipEventToAll(services, clipEvent, true);
    ScriptRunner* runner = services.scriptRunner();
    if (!runner || !broadcaster || !listenerEvent)
        return false;
    const bool answered = runner->broadcastToGlobals(services.player(), broadcaster, listenerEvent, arguments, count);
    // Listeners may have queued work (a gotoAndStop, a clip event of their own).
    services.runQueues();
    return answered;
}

void focusMoved(StageServices& services, DisplayObject* from, DisplayObject* to, const std::function<bool()>& movedOn)
{
    ScriptRunner* runner = services.scriptRunner();
    if (!runner || from == to)
        return;
    auto clipOf = [](DisplayObject* o) -> Timeline* {
        return o && o->ownsTimeline ? o->timeline : nullptr;
    };
    EventArgument args[2];
    args[0].kind = args[1].kind = EventArgument::kClip;
    args[0].clip = clipOf(from);
    args[1].clip = clipOf(to);
    // A handler may remove either clip: each call first makes sure its clips still play
    // (comparing pointers only).
    auto alive = [&](Timeline*& t) {
        const std::vector<StageTimeline*>& list = services.display().playingTimelines();
        if (t && std::none_of(list.begin(), list.end(), [t](StageTimeline* s) { return s && s->self() == t; }))
            t = nullptr;
    };
    if (args[0].clip)
        runner->callClipMethod(services.player(), args[0].clip, "onKillFocus", &args[1], 1);
    if (movedOn && movedOn())
        return;
    alive(args[0].clip);
    alive(args[1].clip);
    if (args[1].clip)
        runner->callClipMethod(services.player(), args[1].clip, "onSetFocus", &args[0], 1);
    if (movedOn && movedOn())
        return;
    alive(args[0].clip);
    alive(args[1].clip);
    runner->broadcastToGlobals(services.player(), "Selection", "onSetFocus", args, 2);
}

void removeLingeringClips(Display& display)
{
    if (!display.lingeringClips())
        return;
    display.setLingeringClips(false);
    std::vector<DisplayObject*> lingering;
    for (StageTimeline* t : display.playingTimelines()) {
        if (t && (t->flags() & StageTimeline::kRemoving) && t->object() && t->object()->depth < 0 && t->object()->parent)
            lingering.push_back(t->object());
    }
    // A lingering clip inside another lingering clip goes with it: which ones are decided
    // before any is removed, since removing a clip frees the clips inside it. (A clip that
    // a script put below the timeline's depths has a negative depth of its own and is
    // found here beside the clip it lingers in.)
    std::vector<DisplayObject*> outermost;
    for (DisplayObject* o : lingering) {
        bool inside = false;
        for (DisplayObject* p = o->parent; p && !inside; p = p->parent)
            for (DisplayObject* other : lingering)
                inside = inside || other == p;
        if (!inside)
            outermost.push_back(o);
    }
    for (DisplayObject* o : outermost)
        display.removeLingering(o);
}

}  // namespace vx
