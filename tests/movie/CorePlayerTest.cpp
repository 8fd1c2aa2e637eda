// The core player in the headless player: frames, seeking, labels, init actions, the
// display list, levels, the tick's frame-due rule, teardown and damaged movies. Every movie
// is built here with our writer; its scripts trace markers that show which ran.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "movie/records/Character.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MovieSound.h"
#include "movie/player/SecurityScope.h"
#include "movie/records/SecurityContext.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

ShapeSpec square(uint16_t id)
{
    ShapeSpec s;
    s.id = id;
    s.bounds = RectRecord{0, 200, 0, 200, 0};
    s.fills.push_back(FillStyleSpec{});
    ShapeRecordSpec style;
    style.moveTo = std::make_pair(0, 0);
    style.fill1 = 1;
    s.records = {style, ShapeRecordSpec::straight(200, 0), ShapeRecordSpec::straight(0, 200),
                 ShapeRecordSpec::straight(-200, 0), ShapeRecordSpec::straight(0, -200)};
    return s;
}

PlaceSpec placeOf(uint16_t depth, uint16_t id, std::optional<std::string> name = {})
{
    PlaceSpec p;
    p.depth = depth;
    p.id = id;
    p.name = std::move(name);
    return p;
}

// A script that traces a marker.
std::vector<uint8_t> markerScript(int marker)
{
    const std::string text = std::to_string(marker);
    std::vector<uint8_t> code = {0x96, uint8_t(text.size() + 2), 0, 0};
    code.insert(code.end(), text.begin(), text.end());
    code.insert(code.end(), {0, 0x26, 0});  // the string's end, Trace, End
    return code;
}

struct Player {
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    std::vector<int> traced;  // the markers the scripts traced, in order

    explicit Player(const std::vector<uint8_t>& movie)
    {
        host.setTraceSink([this](const char* text) { traced.push_back(std::atoi(text)); });
        ok = host.openRootMovieBytes(movie.data(), movie.size(), "file:///test.qvm");
    }
    // One tick exactly one frame interval later.
    void tick() { player.tick(); }
    Timeline& root() { return *host.level0(); }
    DisplayObject* levelRoot() { return host.level0()->object(); }
    DisplayObject* at(int32_t depth) { return Display::findChild(levelRoot(), depth); }
    bool ok = false;
};

// A movie of n frames whose frame k traces 0x10 + k.
std::vector<uint8_t> markedFrames(int n, uint8_t version = 8)
{
    MovieHeaderSpec h;
    h.version = version;
    MovieWriter w(h);
    for (int k = 0; k < n; ++k) {
        w.frameScript(markerScript(0x10 + k));
        w.frameBreak();
    }
    return w.finish();
}

TEST(CorePlayerTest, FramesAdvanceLoopAndStopAtTheEnd)
{
    Player p(markedFrames(3));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.root().frame(), 0);
    EXPECT_EQ(p.host.window().movieWidth, 550);
    ASSERT_FALSE(p.host.window().timerPeriods.empty());
    std::vector<int> frames;
    for (int i = 0; i < 4; ++i) {
        p.tick();
        frames.push_back(p.root().frame());
    }
    // A looping root returns to frame 0 at the tick after its last frame.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(p.traced, (std::vector<int>{0x10, 0x11, 0x12, 0x10, 0x11}));

    // Without the loop flag the timeline stops on its last frame.
    p.root().setFlags(p.root().flags() & ~Timeline::kLoop);
    p.tick();
    p.tick();
    p.tick();
    EXPECT_EQ(p.root().frame(), 2);
    EXPECT_FALSE(p.root().playing());
}

TEST(CorePlayerTest, FrameIsDueOncePerIntervalAndLateTicksGiveOneFrame)
{
    Player p(markedFrames(10));
    ASSERT_TRUE(p.ok);
    const uint32_t interval = static_cast<uint32_t>(p.host.frameInterval());
    ASSERT_EQ(interval, 83u);  // 12 frames per second
    p.host.advanceClock(interval);
    p.host.doPlay();
    EXPECT_EQ(p.root().frame(), 1);
    // Early: nothing due.
    p.host.advanceClock(interval - 1);
    p.host.doPlay();
    EXPECT_EQ(p.root().frame(), 1);
    // Three intervals late: one frame, and the next is a full interval after this tick.
    p.host.advanceClock(3 * interval);
    p.host.doPlay();
    EXPECT_EQ(p.root().frame(), 2);
    p.host.advanceClock(interval - 1);
    p.host.doPlay();
    EXPECT_EQ(p.root().frame(), 2);
    p.host.advanceClock(1);
    p.host.doPlay();
    EXPECT_EQ(p.root().frame(), 3);
}

// A stream sound that synchronises the root timeline: it stands in for the movie's sound
// so that the stream's position can be set frame by frame (media's stream tests play real
// stream sound).
struct SyncSound : SoundServices {
    Timeline* timeline = nullptr;
    int32_t position = 0;
    int32_t samples = 0;
    bool hasMixer() override { return true; }
    Timeline* synchronisingTimeline(Display&) override { return timeline; }
    int32_t soundFramePosition(Timeline*) override { return position; }
    int32_t samplesPerFrame44k(Timeline*) override { return samples; }
};

TEST(CorePlayerTest, StreamSoundDecidesHowManyFramesRun)
{
    Player p(markedFrames(40));
    ASSERT_TRUE(p.ok);
    SyncSound sound;
    sound.timeline = &p.root();
    p.host.setSoundServices(&sound);
    sound.position = 4;  // four frames ahead: one tick catches up
    p.tick();
    EXPECT_EQ(p.root().frame(), 4);
    sound.position = 2;  // behind: no frame runs
    p.tick();
    EXPECT_EQ(p.root().frame(), 4);
    // Late ticks with a stream of no samples per frame: the latency correction is
    // skipped instead of dividing by a zero block length.
    sound.samples = 0;
    for (int i = 0; i < 8; ++i) {
        sound.position = p.root().frame() + 1;
        p.host.advanceClock(200);
        p.host.doPlay();
    }
    EXPECT_EQ(p.root().frame(), 12);
    p.host.setSoundServices(p.player.assembly().sound());
}

TEST(CorePlayerTest, TimerPeriodIsATenthOfTheIntervalAndNeverZero)
{
    for (uint16_t rate : {uint16_t(0), uint16_t(0x0C00), uint16_t(0x7800)}) {
        MovieHeaderSpec h;
        h.frameRate = rate;
        MovieWriter w(h);
        w.frameBreak();
        Player p(w.finish());
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.host.window().timerPeriods.size(), 1u);
        EXPECT_EQ(p.host.window().timerPeriods[0], std::max(p.host.frameInterval() / 10, 1)) << rate;
        EXPECT_GE(p.host.window().timerPeriods[0], 1);
    }
}

TEST(CorePlayerTest, SeekingRunsOnlyTheTargetFramesActionsAndKeepsMatchingClips)
{
    MovieWriter w;
    TimelineWriter sprite;
    sprite.frameBreak();
    w.sprite(2, sprite);
    w.shape(square(1));
    w.placeChar2(placeOf(1, 2, "kept"));
    for (int k = 0; k < 12; ++k) {
        w.frameScript(markerScript(0x10 + k));
        if (k == 5)
            w.placeChar2(placeOf(3, 1));  // a shape that exists from frame 5 on
        w.frameBreak();
    }
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    DisplayObject* kept = p.at(1);
    ASSERT_NE(kept, nullptr);

    p.traced.clear();
    p.root().gotoFrame(10);
    p.host.runQueues();
    EXPECT_EQ(p.root().frame(), 10);
    EXPECT_EQ(p.traced, (std::vector<int>{0x10 + 10}));
    EXPECT_NE(p.at(3), nullptr);
    EXPECT_FALSE(p.root().playing());

    p.traced.clear();
    p.root().gotoFrame(3);
    p.host.runQueues();
    EXPECT_EQ(p.traced, (std::vector<int>{0x10 + 3}));
    // The clip placed again with the same character keeps its identity; the shape of
    // frame 5 is gone.
    EXPECT_EQ(p.at(1), kept);
    EXPECT_EQ(kept->name, "kept");
    EXPECT_EQ(p.at(3), nullptr);
}

TEST(CorePlayerTest, BackwardSeekKeepsObjectsAtScriptDepths)
{
    MovieWriter w;
    w.shape(square(1));
    w.placeChar2(placeOf(1, 1));
    w.frameBreak();
    w.frameBreak();
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    p.tick();
    ASSERT_EQ(p.root().frame(), 1);
    PlaceRecord r;
    r.initTransforms(false);
    r.character = p.host.level0()->dictionary().findCharacter(1);
    r.depth = 16384;
    r.flags = PlaceRecord::kCreatedByScript;
    DisplayObject* scripted = p.host.display().placeObject(p.levelRoot(), r);
    ASSERT_NE(scripted, nullptr);
    p.root().gotoFrame(0);
    EXPECT_EQ(p.at(16384), scripted);
    EXPECT_NE(p.at(1), nullptr);
}

TEST(CorePlayerTest, FrameLabelsAreFoundWithoutRegardToCase)
{
    MovieWriter w;
    w.frameBreak();
    w.frameLabel("Intro");
    w.frameBreak();
    w.frameLabel("Loop");
    w.frameBreak();
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.root().findFrameLabel("intro", 0), 1);
    EXPECT_EQ(p.root().findFrameLabel("LOOP", 0), 2);
    EXPECT_EQ(p.root().findFrameLabel("loop", 3), -1);
    EXPECT_EQ(p.root().findFrameLabel("missing", 0), -1);
}

TEST(CorePlayerTest, SpriteInitActionsRunOncePerMovieAndBeforeFrameActions)
{
    MovieWriter w;
    TimelineWriter sprite;
    sprite.frameBreak();
    w.sprite(2, sprite);
    w.spriteInitScript(2, markerScript(0x21));
    w.spriteInitScript(2, markerScript(0x22));  // the same sprite again: ignored
    w.spriteInitScript(9, markerScript(0x23));  // no such sprite: ignored
    w.frameScript(markerScript(0x10));
    w.frameBreak();
    w.spriteInitScript(2, markerScript(0x24));
    w.frameBreak();
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    p.tick();
    p.tick();  // loops to frame 0: the tags run again
    // The init actions once, before the first frame's actions, which run at each pass.
    EXPECT_EQ(p.traced, (std::vector<int>{0x21, 0x10, 0x10}));
}

TEST(CorePlayerTest, PlaceMoveReplaceAndRemoveByDepth)
{
    MovieWriter w;
    w.shape(square(1));
    w.shape(square(4));
    PlaceSpec first = placeOf(2, 1, "a");
    first.matrix = MatrixRecord{};
    first.matrix->tx = 100;
    w.placeChar2(first);
    w.placeChar2(placeOf(1, 1, "b"));
    w.frameBreak();
    PlaceSpec move;
    move.depth = 2;
    move.move = true;
    move.matrix = MatrixRecord{};
    move.matrix->tx = 500;
    w.placeChar2(move);
    PlaceSpec replace = move;
    replace.depth = 1;
    replace.matrix.reset();
    replace.id = 4;
    w.placeChar2(replace);
    w.placeChar2(placeOf(7, 99));  // unknown character: ignored
    w.frameBreak();
    w.removeChar2(2);
    w.removeChar(1, 1);
    w.frameBreak();
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.at(1), nullptr);
    EXPECT_EQ(p.levelRoot()->firstChild, p.at(1));  // sorted by depth
    EXPECT_EQ(p.at(2)->matrix.tx, 100);
    DisplayObject* a = p.at(2);
    p.tick();
    EXPECT_EQ(p.at(2), a);
    EXPECT_EQ(a->matrix.tx, 500);
    EXPECT_EQ(p.at(1)->characterId(), 4);
    EXPECT_EQ(p.at(7), nullptr);
    p.tick();
    EXPECT_EQ(p.levelRoot()->firstChild, nullptr);
}

TEST(CorePlayerTest, SameDepthPlacementDependsOnVersion)
{
    for (uint8_t version : {uint8_t(5), uint8_t(6)}) {
        MovieHeaderSpec h;
        h.version = version;
        MovieWriter w(h);
        w.shape(square(1));
        w.shape(square(4));
        w.placeChar2(placeOf(1, 1));
        w.placeChar2(placeOf(1, 4));
        w.frameBreak();
        Player p(w.finish());
        ASSERT_TRUE(p.ok);
        DisplayObject* first = p.levelRoot()->firstChild;
        ASSERT_NE(first, nullptr);
        if (version == 5) {
            // Both kept; the newer one is drawn behind the older.
            ASSERT_NE(first->nextSibling, nullptr);
            EXPECT_EQ(first->characterId(), 4);
            EXPECT_EQ(first->nextSibling->characterId(), 1);
        } else {
            EXPECT_EQ(first->nextSibling, nullptr);
            EXPECT_EQ(first->characterId(), 1);
        }
    }
}

TEST(CorePlayerTest, AutomaticNamesForUnnamedClipsOnly)
{
    MovieWriter w;
    TimelineWriter sprite;
    sprite.frameBreak();
    w.sprite(2, sprite);
    w.shape(square(1));
    w.placeChar2(placeOf(1, 1));
    w.placeChar2(placeOf(2, 2));
    w.frameBreak();
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.at(1)->name, "");
    EXPECT_EQ(p.at(2)->name, "instance1");
}

TEST(CorePlayerTest, MaskCoversSiblingsUpToItsClipDepth)
{
    MovieWriter w;
    w.shape(square(1));
    PlaceSpec mask = placeOf(1, 1);
    mask.clipDepth = 3;
    w.placeChar2(mask);
    for (uint16_t d : {2, 3, 4})
        w.placeChar2(placeOf(d, 1));
    w.frameBreak();
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    DisplayObject* m = p.at(1);
    EXPECT_EQ(m->extras().clipDepth, 3);
    EXPECT_TRUE(Display::masks(m, p.at(2)));
    EXPECT_TRUE(Display::masks(m, p.at(3)));
    EXPECT_FALSE(Display::masks(m, p.at(4)));
    EXPECT_FALSE(Display::masks(p.at(2), p.at(3)));
}

TEST(CorePlayerTest, LevelsAreOrderedReplacedAndUnloaded)
{
    Player p(markedFrames(2));
    ASSERT_TRUE(p.ok);
    std::vector<uint8_t> other = markedFrames(1);
    ASSERT_NE(p.host.loadLevelBytes(5, other.data(), other.size(), "file:///five.qvm"), nullptr);
    ASSERT_NE(p.host.loadLevelBytes(3, other.data(), other.size(), "file:///three.qvm"), nullptr);
    std::vector<int32_t> order;
    for (MoviePlayer* m = p.host.levels(); m; m = m->nextLevel)
        order.push_back(m->level());
    EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 5}));
    EXPECT_NE(Display::findChild(p.host.display().root(), 5), nullptr);
    EXPECT_EQ(p.host.openLevel(kReservedLevel, false), nullptr);
    EXPECT_NE(p.host.openLevel(kReservedLevel, false, true), nullptr);
    p.host.unloadLevel(kReservedLevel);

    p.host.unloadLevel(3);
    EXPECT_EQ(CorePlayer::findLevel(p.host.levels(), 3), nullptr);
    EXPECT_EQ(Display::findChild(p.host.display().root(), 3), nullptr);

    // A new root movie replaces level 0 and unloads every other level.
    std::vector<uint8_t> next = markedFrames(4);
    ASSERT_TRUE(p.host.openRootMovieBytes(next.data(), next.size(), "file:///next.qvm"));
    EXPECT_EQ(p.host.levels()->nextLevel, nullptr);
    EXPECT_EQ(p.host.level0()->frameCount(), 4);
    EXPECT_EQ(p.host.display().root()->firstChild->nextSibling, nullptr);
    EXPECT_TRUE(p.host.playing());
}

TEST(CorePlayerTest, DamagedTagStopsThePlayerCleanly)
{
    MovieWriter w;
    w.shape(square(1));
    w.placeChar2(placeOf(1, 1));
    w.frameBreak();
    // A tag header whose long length no reader can address.
    w.rawBytes({0x3f, 0x00, 0xff, 0xff, 0xff, 0xff});
    w.frameBreak();
    Player p(w.finish(false));
    ASSERT_TRUE(p.ok);
    p.tick();
    p.tick();
    p.tick();
    // The quit request is obeyed at the next tick: the host is told once that the movie
    // is damaged (never that it asked to quit) and everything is unloaded.
    EXPECT_TRUE(p.host.quitPending());
    EXPECT_TRUE(p.host.hostCommands.empty());
    EXPECT_EQ(p.host.window().troubles, std::vector<MovieTrouble>{MovieTrouble::Damaged});
    EXPECT_EQ(p.host.display().root()->firstChild, nullptr);
    EXPECT_FALSE(p.host.playing());
}

TEST(CorePlayerTest, ARootMovieThatEndsShortOfItsLengthIsReported)
{
    const std::vector<uint8_t> whole = markedFrames(3);
    struct Case {
        const char* name;
        size_t keep;
        std::vector<MovieTrouble> troubles;
    } cases[] = {
        {"whole", whole.size(), {}},
        {"last frame cut", whole.size() - 4, {MovieTrouble::Truncated}},
        {"first frame cut", 30, {MovieTrouble::NoFrame}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessPlayer<> player;
        player.open(whole.data(), c.keep, "file:///cut.qvm");
        EXPECT_EQ(player.host.window().troubles, c.troubles);
        player.tick();
        EXPECT_EQ(player.host.window().troubles, c.troubles) << "told once";
    }
}

TEST(CorePlayerTest, BadHeadersAreRefused)
{
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {'X', 'Y', 'Z', 8, 20, 0, 0, 0},
        {'M', 'V', 'Q'},
    };
    for (const auto& bytes : bad) {
        HeadlessPlayer<> player;
        NullHost& host = player.host;
        EXPECT_FALSE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///bad.qvm"));
        host.advanceClock(100);
        host.doPlay();
        EXPECT_EQ(host.display().root()->firstChild, nullptr);
    }
}

TEST(CorePlayerTest, FreeingAPlacedCharacterKeepsItAliveForItsObject)
{
    MovieWriter w;
    w.shape(square(1));
    w.placeChar2(placeOf(1, 1));
    w.characterFree(1);
    w.frameBreak();
    w.removeChar2(1);
    w.frameBreak();
    Player p(w.finish());
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.at(1), nullptr);
    EXPECT_EQ(p.host.level0()->dictionary().findCharacter(1), nullptr);
    EXPECT_EQ(p.at(1)->characterId(), 1);  // still readable (checked by the address checker)
    p.tick();
    EXPECT_EQ(p.at(1), nullptr);
}

TEST(CorePlayerTest, DeepTreesAreTornDownWithoutRecursion)
{
    Player p(markedFrames(1));
    ASSERT_TRUE(p.ok);
    Character* c = p.host.level0()->dictionary().createCharacter(50);
    ASSERT_NE(c, nullptr);
    PlaceRecord r;
    r.initTransforms(false);
    r.character = c;
    r.depth = 1;
    DisplayObject* parent = p.levelRoot();
    for (int i = 0; i < 200000 && parent; ++i)
        parent = p.host.display().placeObject(parent, r);
    ASSERT_NE(parent, nullptr);
    std::vector<uint8_t> next = markedFrames(1);
    ASSERT_TRUE(p.host.openRootMovieBytes(next.data(), next.size(), "file:///next.qvm"));
}

TEST(CorePlayerTest, RemovedClipLeavesBlankedQueueEntries)
{
    Player p(markedFrames(1));
    ASSERT_TRUE(p.ok);
    MovieWriter w;
    TimelineWriter sprite;
    sprite.frameScript(markerScript(0x30));
    sprite.frameBreak();
    w.sprite(2, sprite);
    w.placeChar2(placeOf(1, 2));
    w.frameBreak();
    w.removeChar2(1);
    w.frameBreak();
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    std::vector<uint8_t> movie = w.finish();
    ASSERT_TRUE(host.openRootMovieBytes(movie.data(), movie.size(), "file:///q.qvm"));
    Display& d = host.display();
    // Queue an entry for the clip, then let the next frame remove it (only the root's
    // timeline advances: no queue runs).
    DisplayObject* clip = Display::findChild(host.level0()->object(), 1);
    ASSERT_NE(clip, nullptr);
    d.pendingQueue().queue(clip->timeline->movie() ? reinterpret_cast<const uint8_t*>("\x30") : nullptr, 0,
                           clip->timeline, -1, nullptr);
    ASSERT_EQ(d.pendingQueue().count(), 1);
    host.level0()->advanceFrame(1);
    ASSERT_EQ(Display::findChild(host.level0()->object(), 1), nullptr);
    EXPECT_TRUE(d.pendingQueue().head()->blank());
}

// Entering a context makes it current and secondary until the scope ends; a content
// context leaves a running one current; a copy entered between threads from code of its
// own domain keeps that code as the secondary context before version 7 and changes
// nothing from version 7.
TEST(CorePlayerTest, SecurityScopesSwitchTheCurrentAndSecondaryContexts)
{
    NullHost core;
    SecurityDomain site, other;
    auto context = [](SecurityDomain* domain, int32_t version, bool copy = false, bool content = false) {
        SecurityContext c;
        c.domain = domain;
        c.version = version;
        c.copy = copy;
        c.content = content;
        return c;
    };
    SecurityContext outer6 = context(&site, 6), outer8 = context(&site, 8);
    SecurityContext copy6 = context(&site, 6, true), copyOther = context(&other, 6, true);
    SecurityContext image = context(&other, 8, false, true);
    struct Case {
        SecurityContext* running;  // current (and secondary) before, or null
        SecurityContext* entered;
        SecurityContext* current;  // after entering
        SecurityContext* secondary;
    } cases[] = {
        {nullptr, &outer8, &outer8, &outer8},
        {&outer8, &outer8, &outer8, &outer8},     // already current: nothing
        {&outer8, &image, &outer8, &outer8},      // content under running code: nothing
        {nullptr, &image, &image, &image},
        {&outer6, &copy6, &copy6, &outer6},       // a copy of the same domain before 7
        {&outer8, &copy6, &outer8, &outer8},      // ... and from 7 on: nothing
        {&outer6, &copyOther, &copyOther, &copyOther},
        {&outer6, nullptr, &outer6, &outer6},
    };
    for (const Case& c : cases) {
        core.setCurrentSecurityContext(c.running);
        core.setSecondarySecurityContext(c.running);
        {
            SecurityScope scope(&core, c.entered);
            EXPECT_EQ(core.currentSecurityContext(), c.current);
            EXPECT_EQ(core.secondarySecurityContext(), c.secondary);
        }
        EXPECT_EQ(core.currentSecurityContext(), c.running);
        EXPECT_EQ(core.secondarySecurityContext(), c.running);
    }
}

} // namespace
} // namespace vx
