// The script threads over the display's queues (init before construct before main, queue
// threads preempted only between blocks, nothing once scripts are aborted) and the counted
// timeline handle that tells whether a clip survived.

#include "movie/player/CorePlayer.h"
#include "movie/timeline/TimelineHandle.h"
#include "script/PlayerScriptRunner.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/MovieWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vx {
namespace {

// Runs blocks by calling back into the test: each entry's first action byte names it.
struct ScriptedRunner : ScriptRunner {
    std::function<void(CorePlayer&, ActionRunner&, const ActionEntry&)> onBlock;
    std::string order;
    bool aborted = false;

    void doActions(CorePlayer& core) override { core.runScriptThreads(*this); }
    void runBlock(CorePlayer& core, ActionRunner& thread, const ActionEntry& entry) override
    {
        order += entry.actions ? char(entry.actions[0]) : '-';
        if (onBlock)
            onBlock(core, thread, entry);
    }
    bool scriptsAborted() override { return aborted; }
    void clearScriptAbort() override { aborted = false; }
};

struct Stage {
    ScriptedRunner runner;  // outlives the player it is installed in
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    SecurityContext context;

    Stage() { host.setScriptRunner(&runner); }
    ~Stage() { host.setScriptRunner(&player.scripts()); }
    Display& display() { return host.display(); }
    // Queues a block whose action bytes are the static text (its first byte names it).
    bool queue(ActionList& list, const char* name)
    {
        return list.queue(reinterpret_cast<const uint8_t*>(name), 0, nullptr, -1, &context);
    }
};

// What pushPriorityQueues pushes, from each kind of thread on top, with both higher queues
// holding work: "c" a construct thread, "i" an init thread, "ci" both (init on top).
TEST(ScriptThreads, PriorityQueuesPushedByTopThread)
{
    enum Top { kNone, kMain, kConstruct, kInit, kCall };
    struct Case {
        Top top;
        bool construct, init, aborted;
        const char* pushed;
    } cases[] = {
        {kNone, true, true, false, "ci"},   {kMain, true, true, false, "ci"},
        {kMain, true, false, false, "c"},   {kMain, false, true, false, "i"},
        {kConstruct, true, true, false, "i"}, {kInit, true, true, false, ""},
        // A function thread (its own queue) is never preempted.
        {kCall, true, true, false, ""},     {kMain, false, false, false, ""},
        {kMain, true, true, true, ""},
    };
    for (const Case& c : cases) {
        Stage s;
        Display& d = s.display();
        ActionList own;
        ActionList* topQueue = c.top == kMain ? &d.mainQueue()
                               : c.top == kConstruct ? &d.constructQueue()
                               : c.top == kInit ? &d.initQueue()
                               : &own;
        if (c.top != kNone)
            d.pushRunner(new ActionRunner(&s.host, topQueue, false));
        ActionRunner* const before = d.topRunner();
        if (c.construct)
            s.queue(d.constructQueue(), "C");
        if (c.init)
            s.queue(d.initQueue(), "I");
        s.runner.aborted = c.aborted;
        const bool result = s.host.pushPriorityQueues();
        std::string pushed;
        for (ActionRunner* r = d.topRunner(); r != before; r = r->next()) {
            pushed.insert(pushed.begin(), r->queue() == &d.initQueue() ? 'i' : 'c');
            EXPECT_NE(r->queue()->head(), nullptr);
        }
        const std::string want = c.pushed;
        EXPECT_EQ(pushed, want) << int(&c - cases);
        EXPECT_EQ(result, !want.empty()) << int(&c - cases);
        while (d.topRunner())
            d.endScriptThread();
        s.runner.aborted = false;
    }
}

// Work queued by a block waits for that block to end, then runs before the next block of
// the queue it outranks: init before construct before main.
TEST(ScriptThreads, WorkQueuedMidBlockRunsBeforeTheNextLowerBlock)
{
    Stage s;
    Display& d = s.display();
    std::string stacks;
    s.runner.onBlock = [&](CorePlayer&, ActionRunner& thread, const ActionEntry& entry) {
        // The running block is still at the head of its queue.
        EXPECT_EQ(thread.queue()->head(), &entry);
        stacks += std::to_string(d.runnerCount());
        switch (entry.actions[0]) {
        case '1':
            s.queue(d.constructQueue(), "C");
            s.queue(d.initQueue(), "I");
            s.queue(d.mainQueue(), "4");
            break;
        case 'C':
            s.queue(d.initQueue(), "J");
            s.queue(d.constructQueue(), "D");
            break;
        default:
            break;
        }
    };
    s.queue(d.mainQueue(), "1");
    s.queue(d.mainQueue(), "2");
    s.queue(d.mainQueue(), "3");
    s.host.runQueues();
    EXPECT_EQ(s.runner.order, "1ICJD234");
    // Main alone; construct and init pushed together over main, init on top; then
    // construct over main, init over construct again; main alone.
    EXPECT_EQ(stacks, "13232111");
    EXPECT_EQ(d.runnerCount(), 0);
    EXPECT_TRUE(d.mainQueue().empty());
    EXPECT_TRUE(d.initQueue().empty());
    EXPECT_TRUE(d.constructQueue().empty());
}

TEST(ScriptThreads, BlankedEntriesAndEmptiedQueuesRunNothing)
{
    Stage s;
    Display& d = s.display();
    s.runner.onBlock = [&](CorePlayer&, ActionRunner&, const ActionEntry& entry) {
        // "2" is blanked (its clip went) while "1" runs.
        if (entry.actions[0] == '1')
            d.mainQueue().head()->next->actions = nullptr;
        // The queue is emptied under "3" and gets "5": "5" is not taken for the freed "3".
        if (entry.actions[0] == '3') {
            d.mainQueue().clear();
            s.queue(d.mainQueue(), "5");
        }
    };
    s.queue(d.mainQueue(), "1");
    s.queue(d.mainQueue(), "2");
    s.queue(d.mainQueue(), "3");
    s.host.runQueues();
    EXPECT_EQ(s.runner.order, "135");
}

// A run started while blocks run does nothing: the running block stays at its queue's head.
TEST(ScriptThreads, RunRequestedInsideABlockHasNoEffect)
{
    Stage s;
    Display& d = s.display();
    s.runner.onBlock = [&](CorePlayer& core, ActionRunner&, const ActionEntry&) { core.runQueues(); };
    s.queue(d.mainQueue(), "1");
    s.queue(d.mainQueue(), "2");
    s.host.runQueues();
    EXPECT_EQ(s.runner.order, "12");
}

TEST(ScriptThreads, AbortStopsEveryThreadAndClosesTheQueues)
{
    Stage s;
    Display& d = s.display();
    s.runner.onBlock = [&](CorePlayer&, ActionRunner&, const ActionEntry& entry) {
        if (entry.actions[0] == 'I')
            s.runner.aborted = true;
    };
    s.queue(d.mainQueue(), "1");
    s.queue(d.initQueue(), "I");
    s.queue(d.constructQueue(), "C");
    s.host.runQueues();
    EXPECT_EQ(s.runner.order, "I");
    EXPECT_EQ(d.runnerCount(), 0);
    EXPECT_TRUE(d.mainQueue().empty());
    EXPECT_TRUE(d.constructQueue().empty());
    EXPECT_FALSE(s.queue(d.mainQueue(), "2"));
    EXPECT_FALSE(s.queue(d.pendingQueue(), "2"));
    EXPECT_FALSE(s.host.pushPriorityQueues());

    // A new root movie clears the abort and opens the queues again.
    MovieWriter m(MovieHeaderSpec{});
    m.frameBreak();
    const std::vector<uint8_t> movie = m.finish();
    ASSERT_TRUE(s.host.openRootMovieBytes(movie.data(), movie.size(), "file:///next.qvm"));
    EXPECT_FALSE(s.runner.aborted);
    EXPECT_TRUE(s.queue(d.mainQueue(), "5"));
    s.host.runQueues();
    EXPECT_EQ(s.runner.order, "I5");
}

// The handle of a clip's timeline reports it gone once the clip is removed, and is freed
// when its last holder lets go.
TEST(TimelineHandles, ReportRemovedTimelineAndFreeWithLastHold)
{
    MovieHeaderSpec header;
    header.version = 8;
    MovieWriter m(header);
    TimelineWriter sprite;
    sprite.frameBreak();
    m.sprite(2, sprite);
    PlaceSpec place;
    place.depth = 1;
    place.id = 2;
    m.placeChar2(place);
    m.frameBreak();
    const std::vector<uint8_t> movie = m.finish();

    const int32_t live = TimelineHandle::liveCount();
    {
        HeadlessPlayer<> player;
        NullHost& host = player.host;
        ASSERT_TRUE(host.openRootMovieBytes(movie.data(), movie.size(), "file:///handles.qvm"));
        DisplayObject* clip = Display::findChild(host.level0()->object(), 1);
        ASSERT_TRUE(clip && clip->timeline);
        Timeline* t = clip->timeline;
        TimelineHandle* h = t->handle();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(t->handle(), h);  // made once and kept
        EXPECT_EQ(h->count, 1);
        {
            TimelineHold hold(t);
            EXPECT_EQ(h->count, 2);
            h->acquire();  // a second holder, as a print job would be
            EXPECT_TRUE(hold.alive());
            ASSERT_TRUE(host.display().removeObject(host.level0()->object(), 1));
            EXPECT_FALSE(hold.alive());
            EXPECT_EQ(hold.timeline(), nullptr);
            EXPECT_EQ(h->count, 2);
        }
        EXPECT_EQ(TimelineHandle::liveCount(), live + 1);
        h->release();
        EXPECT_EQ(TimelineHandle::liveCount(), live);

        // A handle nobody holds goes with its timeline.
        host.level0()->handle();
        EXPECT_EQ(TimelineHandle::liveCount(), live + 1);
    }
    EXPECT_EQ(TimelineHandle::liveCount(), live);
}

}  // namespace
}  // namespace vx
