// The script threads of the display's queues. Each queue the interpreter works through is a
// thread (ActionRunner) on the display's runner stack; before every block the core asks
// whether higher-priority work waits and, if so, pushes a thread for it, so that init actions
// run before construction and construction before plain actions, even in the middle of the
// main queue. A block always runs to its end: preemption happens only between blocks.

#include "movie/player/CorePlayer.h"

#include <new>

#include "movie/timeline/Timeline.h"

namespace vx {

namespace {

bool pushQueueThread(CorePlayer& core, ActionList& queue)
{
    // Queue threads share the display's queue; calls make threads that own theirs.
    auto* thread = new (std::nothrow) ActionRunner(&core, &queue, false);
    if (!thread)
        return false;
    core.display().pushRunner(thread);
    return true;
}

}  // namespace

bool CorePlayer::pushPriorityQueues()
{
    if (scriptsAborted())
        return false;
    ActionList& main = m_display.mainQueue();
    ActionList& construct = m_display.constructQueue();
    ActionList& init = m_display.initQueue();
    bool pushed = false;
    ActionRunner* top = m_display.topRunner();
    if ((!top || top->queue() == &main) && !construct.empty())
        pushed = pushQueueThread(*this, construct);
    top = m_display.topRunner();
    if ((!top || top->queue() == &main || top->queue() == &construct) && !init.empty())
        pushed = pushQueueThread(*this, init) || pushed;
    return pushed;
}

void CorePlayer::runListNow(ActionList& list)
{
    ScriptRunner* runner = m_scriptRunner;
    if (!runner || runner->scriptsAborted() || list.empty()) {
        list.clear();
        return;
    }
    // The thread owns the entries, so that removing a clip meanwhile blanks them.
    auto* own = new (std::nothrow) ActionList;
    auto* thread = own ? new (std::nothrow) ActionRunner(this, own, true) : nullptr;
    if (!thread) {
        delete own;
        list.clear();
        return;
    }
    own->append(list);
    m_display.pushRunner(thread);
    while (!own->empty() && !runner->scriptsAborted()) {
        ActionEntry* entry = own->head();
        if (!entry->blank()) {
            thread->setTarget(entry->target);
            thread->setThisClip(entry->target);
            thread->setVersion(entry->target ? entry->target->version() : 8);
            runner->runBlock(*this, *thread, *entry);
        }
        if (own->head() == entry)
            own->popFront();
    }
    if (m_display.topRunner() == thread)
        m_display.endScriptThread();
}

void CorePlayer::runScriptThreads(ScriptRunner& runner)
{
    Display& d = m_display;
    if (!d.topRunner() && d.initQueue().empty() && d.constructQueue().empty() && d.mainQueue().empty())
        return;
    if (runner.scriptsAborted())
        return;
    if (!d.topRunner() && !pushQueueThread(*this, d.mainQueue()))
        return;
    ActionRunner* const stop = d.topRunner()->next();
    pushPriorityQueues();
    while (d.topRunner() != stop && !runner.scriptsAborted()) {
        pushPriorityQueues();
        ActionRunner* thread = d.topRunner();
        ActionList* queue = thread->queue();
        bool preempted = false;
        while (queue && !queue->empty() && !runner.scriptsAborted()) {
            // The block at the head waits (still queued) while the pushed thread runs.
            if (pushPriorityQueues()) {
                preempted = true;
                break;
            }
            ActionEntry* entry = queue->head();
            const uint32_t clears = queue->clearCount();
            // The entry stays queued while its block runs: removing its clip blanks it
            // like every other entry of that clip.
            if (!entry->blank()) {
                thread->setTarget(entry->target);
                thread->setThisClip(entry->target);
                thread->setVersion(entry->target ? entry->target->version()
                                                 : (level0() ? level0()->movieVersion() : 8));
                runner.runBlock(*this, *thread, *entry);
            }
            if (runner.scriptsAborted())
                break;
            // A block whose entry moved elsewhere (parked for an import) or was freed with
            // its whole queue leaves the head alone.
            if (queue->clearCount() == clears && queue->head() == entry)
                queue->popFront();
        }
        if (runner.scriptsAborted())
            break;
        if (!preempted)
            d.endScriptThread();
    }
    if (runner.scriptsAborted()) {
        // Every running script stops and nothing is queued until a new root movie opens.
        while (d.topRunner() && d.topRunner() != stop)
            d.endScriptThread();
        d.closeQueues();
    }
}

}  // namespace vx
