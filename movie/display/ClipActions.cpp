#include "movie/display/ClipActions.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "movie/display/ActionQueue.h"
#include "movie/records/Character.h"
#include "movie/records/SecurityContext.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ScriptRunner.h"
#include "movie/display/StageServices.h"
#include "movie/display/StageTimeline.h"

namespace vx {

namespace {

uint32_t readLE(const uint8_t* p, int32_t bytes)
{
    uint32_t v = 0;
    for (int32_t i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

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

// ---- Records ---------------------------------------------------------------------------

void ClipActionsDeleter::operator()(ClipActions* actions) const
{
    delete actions;
}

void ClipActions::clear()
{
    m_blocks.clear();
    m_version = 0;
    m_context = nullptr;
}

uint32_t ClipActions::readMask(const uint8_t* p) const
{
    return readLE(p, maskBytes());
}

bool ClipActions::addBlock(const uint8_t* data, int32_t length, int32_t position, int32_t version,
                           SecurityContext* context)
{
    if (!data || length <= 0)
        return true;
    m_version = version;
    m_context = context;
    // The reserved word is read as a run of tag headers ending at an End header: in every
    // movie written it is a single zero.
    int32_t at = 0;
    for (;;) {
        if (at + 2 > length)
            return false;
        const uint32_t header = readLE(data + at, 2);
        at += 2;
        if (header == 0)
            break;
        int64_t size = header & 0x3f;
        if (size == 0x3f) {
            if (at + 4 > length)
                return false;
            size = readLE(data + at, 4);
            at += 4;
            if (size & 0x80000000u)
                return false;
        }
        if (size > length - at)
            return false;
        at += static_cast<int32_t>(size);
    }
    Block block;
    block.data = data;
    if (at + maskBytes() > length)
        return true;  // no mask and no records: nothing to attach
    block.allEvents = readMask(data + at);
    at += maskBytes();
    block.records = data + at;
    block.length = length - at;
    block.position = position;
    m_blocks.insert(m_blocks.begin(), block);
    return true;
}

uint32_t ClipActions::unionMask() const
{
    uint32_t mask = 0;
    for (const Block& b : m_blocks)
        mask |= b.allEvents;
    return mask;
}

bool ClipActions::nextRecord(const Block& block, int32_t& at, Record& out) const
{
    const int32_t maskSize = maskBytes();
    if (at < 0 || at + maskSize > block.length)
        return false;
    const uint32_t events = readMask(block.records + at);
    if (events == 0 || at + maskSize + 4 > block.length)
        return false;
    const uint32_t size = readLE(block.records + at + maskSize, 4);
    const int32_t body = at + maskSize + 4;
    if ((size & 0x80000000u) || static_cast<int64_t>(size) > block.length - body)
        return false;
    out.events = events;
    out.actions = block.records + body;
    out.length = static_cast<int32_t>(size);
    out.keyCode = -1;
    if (events & ClipEvent::kKeyPress) {
        if (size < 1)
            return false;
        out.keyCode = block.records[body];
        out.actions += 1;
        out.length -= 1;
    }
    out.position = block.position + static_cast<int32_t>(out.actions - block.data);
    at = body + static_cast<int32_t>(size);
    return true;
}

bool ClipActions::isLoadOrUnloadWork(const uint8_t* actions) const
{
    if (!actions)
        return false;
    bool found = false;
    for (const Block& b : m_blocks) {
        walk(b, [&](const Record& r) {
            if (r.actions == actions && (r.events & (ClipEvent::kLoad | ClipEvent::kUnload)))
                found = true;
        });
    }
    return found;
}

// ---- Dispatch ----------------------------------------------------------------------------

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

    Display& display = services->display();
    bool queued = false;
    if (const ClipActions* actions = t.clipActions.get()) {
        for (const ClipActions::Block& block : actions->blocks()) {
            if (!(block.allEvents & event))
                continue;
            actions->walk(block, [&](const ClipActions::Record& r) {
                if (!(r.events & event))
                    return;
                if (event == ClipEvent::kKeyPress && r.keyCode != keyCode)
                    return;
                ActionList& list = queue                              ? *queue
                                   : event == ClipEvent::kInitialize ? display.initQueue()
                                   : defer                            ? display.pendingQueue()
                                                                      : display.mainQueue();
                queued |= list.queue(r.actions, r.position, &t, -1, actions->context(), r.length);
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
                           : event == ClipEvent::kInitialize ? display.initQueue()
                                                              : display.mainQueue();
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
        services->display().mainQueue().queue(nullptr, 0, &t, index, nullptr);
}

void dispatchClipEventToAll(StageServices& services, uint32_t event, bool runNow)
{
    std::vector<StageTimeline*>& timelines = services.display().playingTimelines();
    bool queued = false;
    // Index walk: a label jump may place clips (appended) or remove them (null entries).
    const bool restricted = services.inputRestricted() && (event & ClipEvent::kInputEvents);
    for (size_t i = 0; i < timelines.size(); ++i) {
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

void focusMoved(StageServices& services, DisplayObject* from, DisplayObject* to)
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
    alive(args[0].clip);
    alive(args[1].clip);
    if (args[1].clip)
        runner->callClipMethod(services.player(), args[1].clip, "onSetFocus", &args[0], 1);
    alive(args[0].clip);
    alive(args[1].clip);
    runner->broadcastToGlobals(services.player(), "Selection", "onSetFocus", args, 2);
}

bool isLoadOrUnloadWork(const StageTimeline* timeline, const ActionEntry& entry)
{
    if (entry.event == 0 || entry.event == 2)
        return true;
    return entry.event == -1 && timeline && timeline->clipActions &&
           timeline->clipActions->isLoadOrUnloadWork(entry.actions);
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
    if (!o.character || !o.timeline)
        return fallback;
    StageTimeline& t = *o.stageTimeline;
    ScriptRunner* runner = runnerOf(t);
    return runner ? runner->readBoolProperty(t.services()->player(), o.timeline, name, fallback) : fallback;
}

// ---- Display list ----------------------------------------------------------------------

void clipPlaced(DisplayObject& o, const uint8_t* data, int32_t length, int32_t position, int32_t version)
{
    if (!o.ownsTimeline || !o.timeline)
        return;
    StageTimeline& t = *o.stageTimeline;
    if (data && length > 0) {
        if (!t.clipActions)
            t.clipActions.reset(new ClipActions());
        if (!t.clipActions->addBlock(data, length, position, version, t.securityContext())) {
            if (t.services())
                t.services()->requestQuit();
            return;
        }
    }
    dispatchClipEvent(t, ClipEvent::kInitialize);
    if (t.tagBytesEnd() > 0 || t.version() < 6)
        dispatchClipEvent(t, ClipEvent::kLoad);
}

namespace {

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
                work |= dispatchClipEvent(t, ClipEvent::kUnload);
                t.setFlags(t.flags() | StageTimeline::kRemoving);
            }
        }
        if (work)
            withWork.push_back(&o);
    }
    return std::find(withWork.begin(), withWork.end(), &top) != withWork.end();
}

// A lingering clip keeps only the children its unload work may still reach: in list order,
// from the first child with unload work (its own or below it) on, the clips stay; the
// children before it and every child that is no clip go now. The first child that stays
// becomes the clip's lingering head.
void pruneForLingering(DisplayObject& top, Display& display, const std::vector<const DisplayObject*>& withWork)
{
    std::vector<DisplayObject*> stack{&top};
    while (!stack.empty()) {
        DisplayObject* o = stack.back();
        stack.pop_back();
        std::vector<DisplayObject*> going;
        bool keeping = false;
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling) {
            keeping = keeping || std::find(withWork.begin(), withWork.end(), c) != withWork.end();
            if (keeping && isClip(*c))
                stack.push_back(c);
            else
                going.push_back(c);
        }
        for (DisplayObject* c : going)
            display.removeLingering(c);
        // The children that stay are reached from the clip's lingering head; a placement
        // just before it ends the child list there (Display::placeObject).
        if (!going.empty())
            o->setLingeringHead(o->firstChild);
    }
}

}  // namespace

bool clipUnloading(DisplayObject& o)
{
    // Children first: a clip's unload work queues after that of the clips inside it.
    std::vector<const DisplayObject*> withWork;
    const bool work = dispatchUnload(o, withWork);
    Display* display = o.stageTimeline ? o.stageTimeline->display() : nullptr;
    if (work && display)
        pruneForLingering(o, *display, withWork);
    return work;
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
    for (DisplayObject* o : lingering) {
        // A lingering clip inside another lingering clip goes with it.
        bool inside = false;
        for (DisplayObject* p = o->parent; p && !inside; p = p->parent)
            for (DisplayObject* other : lingering)
                inside = inside || other == p;
        if (!inside)
            display.removeLingering(o);
    }
}

}  // namespace vx
