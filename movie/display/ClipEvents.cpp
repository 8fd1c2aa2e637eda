#include "movie/display/ClipEvents.h"

#include <algorithm>
#include <bit>

#include "movie/display/ActionQueue.h"
#include "movie/display/ClipActions.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ScriptRunner.h"
#include "movie/display/StageServices.h"
#include "movie/display/StageTimeline.h"
#include "movie/records/Character.h"

namespace vx {

namespace {

int32_t eventIndex(uint32_t bit)
{
    if (bit == 0 || (bit & (bit - 1)) != 0)
        return -1;
    const int32_t index = std::countr_zero(bit);
    return index < 19 ? index : -1;
}

bool isClip(const DisplayObject& o)
{
    return o.character &&
           (o.character->type == CharacterType::Sprite || o.character->type == CharacterType::PlayerSprite);
}

ScriptRunner* runnerOf(StageTimeline& t)
{
    return t.services() ? t.services()->scriptRunner() : nullptr;
}

// The frame label a clip acting as a button shows after a button event ("" for none).
const char* buttonLabel(uint32_t event, bool menu)
{
    switch (event) {
    case ClipEvent::kPress:
    case ClipEvent::kDragOver: return "_down";
    case ClipEvent::kRelease:
    case ClipEvent::kRollOver: return "_over";
    case ClipEvent::kReleaseOutside:
    case ClipEvent::kRollOut: return "_up";
    case ClipEvent::kDragOut: return menu ? "_up" : "_over";
    default: return "";
    }
}

}  // namespace

bool dispatchClipEvent(StageTimeline& t, uint32_t event, int32_t keyCode, bool menu, bool defer, ActionList* queue)
{
    StageServices* services = t.services();
    if (!services)
        return false;
    if (event == ClipEvent::kEnterFrame)
        t.firedEvents = 0;
    if (event & ClipEvent::kOncePerFrame) {
        if (t.firedEvents & event)
            return false;
    } else if (!(event & ClipEvent::kRepeatable)) {
        return false;
    }
    t.firedEvents |= event;

    ActionQueues& queues = services->actionQueues();
    bool queued = false;
    if (const ClipActions* actions = t.clipActions.get()) {
        // Actions kept from before a loaded movie replaced the clip's content are read from
        // the parent's movie.
        StageTimeline* source = nullptr;
        if (actions->inParentMovie() && t.object() && t.object()->parent)
            source = t.object()->parent->stageTimeline;
        for (const ClipActions::Block& block : actions->blocks()) {
            if (!(block.allEvents & event))
                continue;
            actions->walk(block, [&](const ClipActions::Record& r) {
                if (!(r.events & event))
                    return;
                if (event == ClipEvent::kKeyPress && r.keyCode != keyCode)
                    return;
                ActionList& list = queue                              ? *queue
                                   : event == ClipEvent::kInitialize ? queues.initQueue()
                                   : defer                            ? queues.pendingQueue()
                                                                      : queues.mainQueue();
                queued |= list.queue(r.actions, r.position, &t, -1, actions->context(), r.length, source);
            });
        }
    }
    if (t.version() < 6)
        return queued;

    const int32_t index = eventIndex(event);
    if (event & ClipEvent::kButtonEvents) {
        const char* label = buttonLabel(event, menu);
        if (*label) {
            const int32_t frame = t.findFrameLabel(label, 0);
            if (frame >= 0)
                t.gotoFrame(frame);
        }
    }
    ScriptRunner* runner = runnerOf(t);
    const uint32_t handlers = runner ? runner->clipHandlerMask(services->player(), t.self()) : 0;
    bool handler = event == ClipEvent::kLoad || (index >= 0 && (handlers & (1u << index)));
    if (handler && (event == ClipEvent::kKeyDown || event == ClipEvent::kKeyUp))
        handler = t.object() && t.object() == services->focusObject();
    if (handler && index >= 0) {
        ActionList& list = queue                              ? *queue
                           : event == ClipEvent::kInitialize ? queues.initQueue()
                                                              : queues.mainQueue();
        queued |= list.queue(nullptr, 0, &t, index, nullptr);
    }
    return queued;
}

void queueButtonHandler(StageTimeline& t, uint32_t event)
{
    StageServices* services = t.services();
    ScriptRunner* runner = runnerOf(t);
    const int32_t index = eventIndex(event);
    if (!services || !runner || index < 0 || t.version() < 6)
        return;
    if (runner->clipHandlerMask(services->player(), t.self()) & (1u << index))
        services->actionQueues().mainQueue().queue(nullptr, 0, &t, index, nullptr);
}

bool hasButtonHandlers(const DisplayObject& o)
{
    if (!isClip(o) || !o.ownsTimeline || !o.timeline)
        return false;
    StageTimeline& t = *o.stageTimeline;
    uint32_t mask = t.clipActions ? t.clipActions->unionMask() : 0;
    if (ScriptRunner* runner = runnerOf(t))
        mask |= runner->clipHandlerMask(t.services()->player(), o.timeline);  // bit n for event n: the events' own bits
    return (mask & ClipEvent::kButtonEvents) != 0;
}

const DisplayObject* hitAreaOf(const DisplayObject& o)
{
    if (!o.ownsTimeline || !o.timeline)
        return nullptr;
    StageTimeline& t = *o.stageTimeline;
    ScriptRunner* runner = runnerOf(t);
    Timeline* area = runner ? runner->readClipMember(t.services()->player(), o.timeline, "hitArea") : nullptr;
    StageTimeline* stage = area ? t.services()->stageTimeline(area) : nullptr;
    return stage ? stage->object() : nullptr;
}

Timeline* enclosingTimeline(const DisplayObject& object)
{
    if (object.stageTimeline && object.stageTimeline->version() < 6)
        return object.timeline;
    for (const DisplayObject* o = &object; o; o = o->parent) {
        if (!o->timeline || !o->ownsTimeline || !o->character)
            continue;
        const CharacterType type = o->character->type;
        if (type != CharacterType::Button && type != CharacterType::EditText)
            return o->timeline;
    }
    return nullptr;
}

bool readBoolProperty(const DisplayObject& o, const char* name, bool fallback)
{
    // An object without a timeline of its own (a button or text field below version 6, a
    // shape) has no script object: the timeline it sits on is its parent's, whose
    // variables are no settings of the object's.
    if (!o.character || !o.timeline || !o.ownsTimeline)
        return fallback;
    StageTimeline& t = *o.stageTimeline;
    ScriptRunner* runner = runnerOf(t);
    return runner ? runner->readBoolProperty(t.services()->player(), o.timeline, name, fallback) : fallback;
}

// ---- Display list ----------------------------------------------------------------------

namespace {

// Attaches the placement's clip actions to the clip's timeline and raises Initialize;
// false when the actions are damaged (the movie then quits).
bool attachClipActions(StageTimeline& t, const uint8_t* data, int32_t length, int32_t position, int32_t version,
                       SecurityContext* context)
{
    if (data && length > 0) {
        if (!t.clipActions)
            t.clipActions.reset(new ClipActions());
        if (!t.clipActions->addBlock(data, length, position, version, context)) {
            if (t.services())
                t.services()->requestQuit();
            return false;
        }
    }
    dispatchClipEvent(t, ClipEvent::kInitialize);
    return true;
}

}  // namespace

void clipPlaced(DisplayObject& o, const uint8_t* data, int32_t length, int32_t position, int32_t version)
{
    if (!o.ownsTimeline || !o.timeline)
        return;
    StageTimeline& t = *o.stageTimeline;
    if (!attachClipActions(t, data, length, position, version, t.securityContext()))
        return;
    if (t.tagBytesEnd() > 0 || t.version() < 6)
        dispatchClipEvent(t, ClipEvent::kLoad);
}

void clipActionsKept(DisplayObject& o, const uint8_t* data, int32_t length, int32_t position, int32_t version,
                     SecurityContext* context)
{
    if (!o.ownsTimeline || !o.timeline)
        return;
    StageTimeline& t = *o.stageTimeline;
    if (attachClipActions(t, data, length, position, version, context) && t.clipActions)
        t.clipActions->setInParentMovie(true);
}

namespace {

// Whether a clip that heard Unload earlier still has work waiting in the queues: only its
// load and unload work is left there, which must run before the clip goes.
bool unloadWorkWaits(StageTimeline& t)
{
    StageServices* services = t.services();
    if (!services)
        return false;
    const Timeline* self = t.self();
    ActionQueues& queues = services->actionQueues();
    for (const ActionList* list : {&queues.mainQueue(), &queues.pendingQueue()})
        for (const ActionEntry* e = list->head(); e; e = e->next)
            if (e->target == self)
                return true;
    return false;
}

// Unload for the clips of one subtree, the inner ones first (walked without recursion:
// trees may be deep). Answers whether any queued unload work; the objects whose subtree
// did are collected.
bool dispatchUnload(DisplayObject& top, std::vector<const DisplayObject*>& withWork)
{
    std::vector<DisplayObject*> order;
    std::vector<DisplayObject*> stack{&top};
    while (!stack.empty()) {
        DisplayObject* d = stack.back();
        stack.pop_back();
        order.push_back(d);
        for (DisplayObject* c = d->firstChild; c; c = c->nextSibling)
            stack.push_back(c);
    }
    // Reversed, every object comes after the objects below it.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        DisplayObject& o = **it;
        bool work = false;
        for (DisplayObject* c = o.firstChild; c && !work; c = c->nextSibling)
            work = std::find(withWork.begin(), withWork.end(), c) != withWork.end();
        if (isClip(o) && o.ownsTimeline && o.timeline) {
            StageTimeline& t = *o.stageTimeline;
            if (!(t.flags() & StageTimeline::kRemoving)) {
                const bool own = dispatchClipEvent(t, ClipEvent::kUnload);
                work |= own;
                t.setFlags(t.flags() | StageTimeline::kRemoving);
                // A clip going with the one removed runs none of the frame's work queued
                // for it (its enterFrame, its frame scripts); only its own load and unload
                // work stays. The removed clip's entries are the caller's to blank.
                if (&o != &top && t.services())
                    t.services()->actionQueues().mainQueue().cancelEntriesOf(&t, own);
            } else {
                // Removed before (by its parent's timeline or a script) and lingering for
                // its unload work, which the removal of an ancestor must not drop.
                work |= unloadWorkWaits(t);
            }
        }
        if (work)
            withWork.push_back(&o);
    }
    return std::find(withWork.begin(), withWork.end(), &top) != withWork.end();
}

}  // namespace

bool clipUnloading(DisplayObject& o, std::vector<const DisplayObject*>& withWork)
{
    // Children first: a clip's unload work queues after that of the clips inside it.
    return dispatchUnload(o, withWork);
}

}  // namespace vx
