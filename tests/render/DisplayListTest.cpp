// Display-list bookkeeping: depth swaps, unload depths, placement moves with their
// cache and filter requests, the end of script threads and counted stores.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie/display/ActionQueue.h"
#include "movie/display/BitmapCache.h"
#include "movie/records/Character.h"
#include "movie/display/Display.h"
#include "movie/records/FilterRecords.h"
#include "movie/timeline/Timeline.h"
#include "runtime/GCRef.h"
#include "tests/render/StageMovies.h"
#include "script/PlayerScriptRunner.h"
#include "tools/headless/HeadlessPlayer.h"

namespace vx {
namespace {

// "depth:id" of each child in list order.
std::string childList(const DisplayObject* parent)
{
    // An empty parent gives an empty string. A child whose parent link is wrong gets extra text
    // behind its entry, so a plain string comparison checks the links as well as order, depths and
    // ids.
    std::string out;
    for (const DisplayObject* c = parent->firstChild; c; c = c->nextSibling) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(c->depth) + ':' + std::to_string(c->characterId());
        if (c->parent != parent)
            out += "(wrong parent)";
    }
    return out;
}

// Shapes 1-3 and a sprite 4 placed at depths 1, 2, 3 and 5 of the root clip.
std::vector<uint8_t> fourObjectMovie(const std::vector<PlaceSpec>& secondFrame = {}, uint8_t version = 8)
{
    MovieWriter w = newMovie(version);
    for (uint16_t id = 1; id <= 3; ++id) {
        ShapeSpec s = shape(id, {solid(uint8_t(60 * id), 0, 0)});
        rectPath(s.records, 0, 0, 10, 10, 1);
        w.shape(s);
    }
    TimelineWriter inner(version);
    // The sprite gets a single empty frame. It draws nothing; the tests need it as an object that
    // owns a timeline and is not a shape.
    inner.frameBreak();
    w.sprite(4, inner);
    w.placeChar2(place(1, 1));
    w.placeChar2(place(2, 2));
    w.placeChar2(place(3, 3));
    // Depth 4 stays free, so tests can move an object into a gap between two others.
    w.placeChar2(place(4, 5));
    w.frameBreak();
    // These records land between the two frame breaks, so they apply when the second frame is
    // entered and not when the movie opens.
    for (const PlaceSpec& p : secondFrame) {
        // The extended record is written only for placements that set one of these fields. A
        // filter list holding just a zero count still counts as set, which is how a test asks for
        // filters to be removed.
        if (p.filters || p.blendMode || p.cacheAsBitmap)
            w.placeChar3(p);
        else
            w.placeChar2(p);
    }
    w.frameBreak();
    return w.finish();
}

// Opens a movie in a headless player. Members are built in declaration order and destroyed in
// reverse, so the movie bytes outlive the player that was given a pointer to them. A failed open
// is reported but does not stop the test.
struct Player {
    explicit Player(const std::vector<uint8_t>& movie) : bytes(movie)
    {
        EXPECT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///list.qvm"));
    }
    DisplayObject* level() { return host.display().root()->firstChild; }
    void nextFrame()
    {
        // The cast cuts the frame interval to a whole number. The clock has to move before doPlay,
        // which then finds the next frame due.
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        host.doPlay();
    }
    std::vector<uint8_t> bytes;
    HeadlessPlayer<> player;
    NullHost& host = player.host;
};

TEST(DisplayList, SwapDepthsExchangesOrMovesAndKeepsTheListSorted)
{
    struct Case {
        int32_t from, to;
        const char* after;
    } cases[] = {
        {1, 2, "1:2 2:1 3:3 5:4"},      // neighbours
        {2, 1, "1:2 2:1 3:3 5:4"},
        {1, 5, "1:4 2:2 3:3 5:1"},      // first and last
        {3, 4, "1:1 2:2 4:3 5:4"},      // into a free depth
        {1, 9, "2:2 3:3 5:4 9:1"},      // to the top
        {5, -3, "-3:4 1:1 2:2 3:3"},    // below everything
        {4, 1, "1:1 2:2 3:3 5:4"},      // nothing at the depth: no change
        {2, 2, "1:1 2:2 3:3 5:4"},
    };
    for (const Case& c : cases) {
        // Each case needs its own player, because a swap changes the list that the next case would
        // start from.
        Player p(fourObjectMovie());
        DisplayObject* level = p.level();
        ASSERT_NE(level, nullptr);
        ASSERT_EQ(childList(level), "1:1 2:2 3:3 5:4");
        p.host.display().swapDepths(level, c.from, level, c.to);
        EXPECT_EQ(childList(level), c.after) << c.from << " -> " << c.to;
        // Flags are checked only where something moved. The case 4 to 1 finds shape 1 at the
        // target depth, but its list is unchanged, so that untouched object is skipped; 2 to 2 is
        // skipped as well.
        if (DisplayObject* moved = Display::findChild(level, c.to); moved && c.from != c.to &&
                                                                   std::string(c.after) != "1:1 2:2 3:3 5:4") {
            // Comparing the masked value with both bits demands that both are set; a plain truth
            // test would pass with either one.
            EXPECT_EQ(moved->flags & (DisplayObject::kScriptMatrix | DisplayObject::kLayeringChanged),
                      DisplayObject::kScriptMatrix | DisplayObject::kLayeringChanged);
        }
    }
    // A clip's timeline follows its depth.
    Player p(fourObjectMovie());
    DisplayObject* level = p.level();
    DisplayObject* clip = Display::findChild(level, 5);
    ASSERT_TRUE(clip && clip->timeline && clip->ownsTimeline);
    // The sprite and shape 1 trade places here, giving "1:4 2:2 3:3 5:1". The next swap moves the
    // sprite alone, since depth 7 is empty, which leads to the list expected at the end.
    p.host.display().swapDepths(level, 5, level, 1);
    EXPECT_EQ(clip->depth, 1);
    EXPECT_EQ(clip->timeline->level(), 1);
    p.host.display().swapDepths(level, 1, level, 7);
    EXPECT_EQ(clip->timeline->level(), 7);
    // Missing parents change nothing.
    p.host.display().swapDepths(nullptr, 7, level, 1);
    p.host.display().swapDepths(level, 7, nullptr, 1);
    EXPECT_EQ(childList(level), "2:2 3:3 5:1 7:4");
}

// Builds a placement that addresses the object already at a depth. Callers add only the fields
// they want changed; an added id asks for another character.
PlaceSpec moveAt(uint16_t depth)
{
    PlaceSpec m;
    m.depth = depth;
    m.move = true;
    return m;
}

TEST(DisplayList, PlacementMovesReplaceCharactersByKind)
{
    // Depth 1 (a shape) takes shape 3; depth 5 (a sprite) refuses shape 2.
    PlaceSpec shapeToShape = moveAt(1);
    shapeToShape.id = 3;
    PlaceSpec spriteToShape = moveAt(5);
    spriteToShape.id = 2;
    Player p(fourObjectMovie({shapeToShape, spriteToShape}));
    p.nextFrame();
    EXPECT_EQ(childList(p.level()), "1:3 2:2 3:3 5:4");
}

TEST(DisplayList, PlacementMovesLeaveObjectsScriptsTookOver)
{
    PlaceSpec move = moveAt(2);
    MatrixRecord m;
    m.tx = 200;
    move.matrix = m;
    CxformRecord cx;
    cx.hasMul = true;
    // Half of the neutral multiplier 256, so an applied move would show in the colour transform as
    // well as in the matrix.
    cx.alphaMul = 128;
    move.cxform = cx;
    Player p(fourObjectMovie({move}));
    DisplayObject* level = p.level();
    // The order matters: shape 2 must leave depth 2 first, so that shape 3 moves into an empty
    // depth. The list is then "1:1 2:3 4:2 5:4", and the frame's move for depth 2 meets shape 3,
    // which a swap has also marked.
    p.host.display().swapDepths(level, 2, level, 4);  // taken over, now at depth 4
    p.host.display().swapDepths(level, 3, level, 2);  // another object takes depth 2
    p.nextFrame();
    DisplayObject* atTwo = Display::findChild(level, 2);
    EXPECT_EQ(atTwo->characterId(), 3);
    EXPECT_EQ(atTwo->matrix.tx, 0) << "the move found a taken-over object at its depth";
    EXPECT_EQ(atTwo->extras().colorTransform.alphaMul, 256);
}

TEST(DisplayList, PlacementMovesUpdateTheScaleCache)
{
    PlaceSpec move = moveAt(2);
    MatrixRecord m;
    m.hasScale = true;
    // Scales are 16.16 fixed point, where 65536 is 1.0. The factors 2.0 and 0.5 must come out as
    // 200 and 50 percent in the cached values.
    m.scaleX = 2 * 65536;
    m.scaleY = 65536 / 2;
    move.matrix = m;
    for (uint8_t version : {6, 8}) {
        Player p(fourObjectMovie({move}, version));
        p.nextFrame();
        DisplayObject* o = Display::findChild(p.level(), 2);
        EXPECT_NEAR(o->xScale, 200.0, 0.01) << int(version);
        EXPECT_NEAR(o->yScale, 50.0, 0.01) << int(version);
        EXPECT_EQ(o->rotation, 0.0);
    }
}

// A blur filter record (id 1, blurX 2.0, blurY 2.0, quality 1) as a one-entry list.
std::vector<uint8_t> blurList()
{
    return {1, 1, 0, 0, 2, 0, 0, 0, 2, 0, 1 << 3};
}

TEST(DisplayList, CacheAndFilterRequestsOfPlacements)
{
    PlaceSpec both = moveAt(1);
    both.filters = blurList();
    both.cacheAsBitmap = 1;
    both.blendMode = 3;  // read from behind the filter list
    PlaceSpec cleared = moveAt(2);
    // A present list with no entries, which differs from leaving the field unset.
    cleared.filters = std::vector<uint8_t>{0};
    cleared.cacheAsBitmap = 0;
    Player p(fourObjectMovie({both, cleared}));
    EXPECT_FALSE(p.host.display().bitmapEffects());
    EXPECT_EQ(Display::findChild(p.level(), 1)->bitmapCache(), nullptr);
    p.nextFrame();
    EXPECT_TRUE(p.host.display().bitmapEffects());
    DisplayObject* a = Display::findChild(p.level(), 1);
    ASSERT_NE(a->bitmapCache(), nullptr);
    // Tested for equality, so any further request bit would fail too.
    EXPECT_EQ(a->bitmapCache()->requested, uint32_t(BitmapCache::kCacheAsBitmap | BitmapCache::kFilters));
    EXPECT_EQ(a->bitmapCache()->filters.bytes(), blurList());
    EXPECT_TRUE(a->bitmapCache()->state & BitmapCache::kFilterListChanged);
    // The blend mode follows the filters in the record, so a wrongly measured list would make this
    // value come from the wrong byte.
    EXPECT_EQ(a->extras().blendMode, 3);
    DisplayObject* b = Display::findChild(p.level(), 2);
    // Even a placement that only switches things off creates the cache object; it just carries no
    // requests.
    ASSERT_NE(b->bitmapCache(), nullptr);
    EXPECT_EQ(b->bitmapCache()->requested, 0u);
    EXPECT_TRUE(b->bitmapCache()->filters.empty());
}

// A backward seek keeps the object that stayed at its depth; it takes the requests and
// filters of the frame's own placement.
TEST(DisplayList, ObjectsKeptByABackwardSeekTakeTheFramesRequests)
{
    MovieWriter w = newMovie(8);
    ShapeSpec s = shape(1, {solid(200, 0, 0)});
    rectPath(s.records, 0, 0, 10, 10, 1);
    w.shape(s);
    PlaceSpec first = place(1, 1);
    first.filters = blurList();
    first.cacheAsBitmap = 1;
    w.placeChar3(first);
    w.frameBreak();
    PlaceSpec off = moveAt(1);
    off.filters = std::vector<uint8_t>{0};
    off.cacheAsBitmap = 0;
    w.placeChar3(off);
    w.frameBreak();
    w.frameBreak();
    Player p(w.finish());
    DisplayObject* o = Display::findChild(p.level(), 1);
    ASSERT_TRUE(o && o->bitmapCache());
    EXPECT_EQ(o->bitmapCache()->requested, uint32_t(BitmapCache::kCacheAsBitmap | BitmapCache::kFilters));
    p.nextFrame();
    EXPECT_EQ(o->bitmapCache()->requested, 0u);
    // Wiping the state ensures that the changed flag checked at the end was set by the seek and
    // not left over from an earlier frame.
    o->bitmapCache()->state = 0;
    p.host.gotoRootFrame(0);
    // This must stop the test on failure: the lines below read through the old pointer, which
    // would be stale if the seek had replaced the object.
    ASSERT_EQ(Display::findChild(p.level(), 1), o) << "the object survives the seek";
    EXPECT_EQ(o->bitmapCache()->requested, uint32_t(BitmapCache::kCacheAsBitmap | BitmapCache::kFilters));
    EXPECT_EQ(o->bitmapCache()->filters.bytes(), blurList());
    EXPECT_TRUE(o->bitmapCache()->state & BitmapCache::kFilterListChanged);
}

TEST(FilterRecords, MeasuresEachFilterBody)
{
    // Most lists carry spare bytes behind their last entry, so a measure that merely returned the
    // buffer size would fail. The last two are cut short and must yield exactly the buffer size.
    struct Case {
        const char* what;
        std::vector<uint8_t> list;
        int32_t length;
    } cases[] = {
        {"no entries", {0, 7, 7}, 1},
        {"unknown id takes its byte only", {2, 9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA}, 12},
        {"drop shadow", [] {
             std::vector<uint8_t> v{1, 0};
             v.resize(2 + 23 + 4, 0xFF);
             return v;
         }(), 2 + 23},
        {"gradient glow of two colours", [] {
             // Three leading bytes, then 2 * 5 for the colours and 19 fixed bytes make 32; the 3
             // extra bytes must not be counted.
             std::vector<uint8_t> v{1, 4, 2};
             v.resize(v.size() + 2 * 5 + 19 + 3, 0);
             return v;
         }(), 3 + 10 + 19},
        {"convolution 3x2", [] {
             // The matrix has 3 * 2 = 6 values of 4 bytes, hence the 24. With 4 leading bytes, 8
             // and 5 the list takes 41 bytes, and 2 spare ones follow.
             std::vector<uint8_t> v{1, 5, 3, 2};
             v.resize(v.size() + 8 + 24 + 5 + 2, 0);
             return v;
         }(), 4 + 8 + 24 + 5},
        {"colour matrix then bevel", [] {
             // The second entry is found only if the first is measured correctly: 2 + 80 bytes
             // reach the bevel's id, and 1 + 27 more end the list at 110.
             std::vector<uint8_t> v{2, 6};
             v.resize(2 + 80, 0);
             v.push_back(3);
             v.resize(v.size() + 27 + 1, 0);
             return v;
         }(), 2 + 80 + 1 + 27},
        {"truncated body stops at the end", {1, 0, 1, 2, 3}, 5},
        {"huge convolution stops at the end", {1, 5, 255, 255, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilterRecords::measure(c.list.data(), int32_t(c.list.size())), c.length) << c.what;
    }
    EXPECT_EQ(FilterRecords::measure(nullptr, 0), 0);
    FilterRecords a, b;
    EXPECT_TRUE(a.equals(b));
    const std::vector<uint8_t> blur = blurList();
    ASSERT_TRUE(a.read(blur.data(), int32_t(blur.size())));
    EXPECT_FALSE(a.equals(b));
    b.assign(a);
    EXPECT_TRUE(b.equals(a));
    // Assigning a list to itself must keep its contents; a copy that released the old bytes first
    // would lose the entry.
    b.assign(b);
    EXPECT_EQ(b.count(), 1);
}

// Runs no actions and only counts safe points, so the test sees exactly when the display reports
// one.
class SafePointCounter : public ScriptRunner {
public:
    void doActions(CorePlayer&) override {}
    void safePoint() override { ++safePoints; }
    int safePoints = 0;
};

TEST(DisplayList, OnlyTheOutermostScriptThreadEndIsASafePoint)
{
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    SafePointCounter runner;
    host.setScriptRunner(&runner);
    Display& d = host.display();
    d.endScriptThread();  // nothing running
    EXPECT_EQ(runner.safePoints, 0);
    d.pushRunner(new ActionRunner(&host, nullptr, false));
    d.pushRunner(new ActionRunner(&host, nullptr, false));
    // Two runners are stacked, so this end leaves the outer one running and no safe point may be
    // reported yet.
    d.endScriptThread();
    EXPECT_EQ(d.runnerCount(), 1);
    EXPECT_EQ(runner.safePoints, 0);
    d.endScriptThread();
    EXPECT_EQ(d.runnerCount(), 0);
    EXPECT_EQ(runner.safePoints, 1);
    // The counter is a local declared after the player and is destroyed before it, so the player's
    // own runner has to be put back first.
    host.setScriptRunner(&player.scripts());
}

struct Counted : CountedObject {};

TEST(CountedStores, StoringTheHeldObjectAgainDoesNotQueueIt)
{
    GC gc;
    gc.setStressMode(false);
    auto* a = new (&gc) Counted;
    auto* b = new (&gc) Counted;
    ASSERT_TRUE(a && b);
    Counted* slot = nullptr;
    GCRef::assign(slot, a);
    EXPECT_EQ(a->refCount(), 1u);
    GCRef::assignIfChanged(slot, a);
    // The whole count word is compared, not just the count, so a mark left beside the count would
    // show up here.
    EXPECT_EQ(a->refWord(), 1u);
    EXPECT_EQ(gc.zeroCountTableSize(), 0u);
    GCRef::assign(slot, a);  // passes through 0: queued, then counted again
    EXPECT_EQ(a->refCount(), 1u);
    EXPECT_EQ(gc.zeroCountTableSize(), 1u);
    // Replacing the held object drops a to 0 and raises b to 1 in one store.
    GCRef::assignIfChanged(slot, b);
    EXPECT_EQ(a->refCount(), 0u);
    EXPECT_EQ(b->refCount(), 1u);
    GCRef::assign(slot, static_cast<Counted*>(nullptr));
    EXPECT_EQ(b->refCount(), 0u);
    // Neither object is read after this, since both have a count of 0 and reaping may free them.
    gc.reapZeroCountTable();
    EXPECT_EQ(gc.zeroCountTableSize(), 0u);
}

} // namespace
} // namespace vx
