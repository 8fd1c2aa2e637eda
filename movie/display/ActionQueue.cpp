/*
 * Keeps script requests in singly linked lists, and the runners that work them on a linked stack.
 * Requests join at the tail and are popped from the head, while whole lists or one timeline's
 * entries move between lists by relinking, without copying. Cancelling empties entries where they
 * stand and frees nothing, so an entry a caller still holds stays linked. Popping and clearing are
 * what delete entries.
 */
#include "movie/display/ActionQueue.h"
#include "movie/records/SecurityContext.h"

#include <new>

#include "movie/display/ClipActions.h"
#include "movie/display/StageTimeline.h"

namespace vx {

bool ActionList::queue(const uint8_t* actions, int32_t position, StageTimeline* target, int32_t event,
                       SecurityContext* context, int32_t lengthLimit, StageTimeline* source)
{
    if (m_closed)
        return false;
    // Movies before version 6 have no event handlers.
    if (target && event != -1 && target->version() < 6)
        return false;
    // An explicit context wins; otherwise the target's own is used, and without either the request
    // is refused before anything is allocated.
    if (!context && target)
        context = target->securityContext();
    if (!context)
        return false;
    auto* e = new (std::nothrow) ActionEntry;
    if (!e)
        return false;
    e->position = position;
    e->positionCopy = position;
    e->securityValue = context->passiveContent;
    e->actions = actions;
    e->target = target ? target->self() : nullptr;
    e->event = event;
    e->context = context;
    e->lengthLimit = lengthLimit;
    e->source = source ? source->self() : nullptr;
    if (m_tail)
        m_tail->next = e;
    else
        m_head = e;
    m_tail = e;
    return true;
}

void ActionList::append(ActionList& other)
{
    if (!other.m_head)
        return;
    if (m_tail)
        m_tail->next = other.m_head;
    else
        m_head = other.m_head;
    m_tail = other.m_tail;
    other.m_head = other.m_tail = nullptr;
}

void ActionList::moveEntriesOf(const Timeline* timeline, ActionList& destination, bool skipFirst)
{
    ActionEntry* prev = nullptr;
    ActionEntry* e = m_head;
    if (skipFirst && e) {
        prev = e;
        e = e->next;
    }
    while (e) {
        // Saved first, because moving the entry cuts its link. For entries A1 B1 A2 moved for A
        // with skipFirst, A1 and B1 stay, A2 goes over and B1 becomes the tail.
        ActionEntry* next = e->next;
        if (e->target == timeline) {
            if (prev)
                prev->next = next;
            else
                m_head = next;
            if (m_tail == e)
                m_tail = prev;
            e->next = nullptr;
            if (destination.m_tail)
                destination.m_tail->next = e;
            else
                destination.m_head = e;
            destination.m_tail = e;
        } else {
            prev = e;
        }
        e = next;
    }
}

namespace {

// An entry that runs nothing any more; it keeps its place in the list.
void blank(ActionEntry& e)
{
    e.actions = nullptr;
    e.target = nullptr;
    e.source = nullptr;
    e.event = -1;
    e.context = nullptr;
}

}  // namespace

void ActionList::cancelEntriesOf(StageTimeline* timeline, bool keepLoadUnload)
{
    const Timeline* whole = timeline ? timeline->self() : nullptr;
    for (ActionEntry* e = m_head; e; e = e->next) {
        // A null timeline matches only entries without a target; the source is not compared then,
        // since null is its default and would match unrelated entries.
        if (e->target != whole && (!whole || e->source != whole))
            continue;
        if (keepLoadUnload && isLoadOrUnloadWork(timeline, *e))
            continue;
        blank(*e);
    }
}

void ActionList::blankAfter(const ActionEntry* mark, uint32_t clears)
{
    // A changed clear count means the mark may already be freed, so every entry now present counts
    // as later. Otherwise blanking starts with the entry after the mark.
    bool found = mark == nullptr || clears != m_clears;
    for (ActionEntry* e = m_head; e; e = e->next) {
        if (!found) {
            found = e == mark;
            continue;
        }
        blank(*e);
    }
}

void ActionList::popFront()
{
    ActionEntry* e = m_head;
    if (!e)
        return;
    m_head = e->next;
    if (!m_head)
        m_tail = nullptr;
    delete e;
}

void ActionList::clear()
{
    // Only a clear that frees something counts; popFront on its own leaves the count alone.
    if (m_head)
        ++m_clears;
    while (m_head)
        popFront();
}

int32_t ActionList::count() const
{
    int32_t n = 0;
    for (ActionEntry* e = m_head; e; e = e->next)
        ++n;
    return n;
}

bool isLoadOrUnloadWork(const StageTimeline* timeline, const ActionEntry& entry)
{
    if (entry.event == 0 || entry.event == 2)
        return true;
    // Plain actions carry no event number, so the clip's action records are asked about the
    // actions pointer.
    return entry.event == -1 && timeline && timeline->clipActions &&
           timeline->clipActions->isLoadOrUnloadWork(entry.actions);
}

ActionRunner::~ActionRunner()
{
    if (m_ownsQueue)
        delete m_queue;
}

// ---- The stage's queues ----------------------------------------------------------------

int32_t ActionQueues::pushRunner(ActionRunner* runner)
{
    // The stack links through the runner itself and does not own it; the answer is the new depth,
    // 1 for the first runner.
    runner->m_next = m_runnerStack;
    m_runnerStack = runner;
    return ++m_runnerCount;
}

ActionRunner* ActionQueues::popRunner()
{
    ActionRunner* r = m_runnerStack;
    if (r) {
        m_runnerStack = r->m_next;
        r->m_next = nullptr;
        --m_runnerCount;
    }
    return r;
}

void ActionQueues::closeQueues()
{
    m_initQueue.closeAfterAbort();
    m_constructQueue.closeAfterAbort();
    m_mainQueue.closeAfterAbort();
    m_pendingQueue.closeAfterAbort();
}

void ActionQueues::reopenQueues()
{
    m_initQueue.reopen();
    m_constructQueue.reopen();
    m_mainQueue.reopen();
    m_pendingQueue.reopen();
}

} // namespace vx
