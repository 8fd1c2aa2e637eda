// Bitmap caches on the stage: which objects get a cached picture, and when it is rendered
// again. Pixels are checked by the example movies' goldens; here the cache records are.

#include <gtest/gtest.h>

#include "movie/display/BitmapCache.h"
#include "movie/display/CachedRender.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "render/Raster.h"
#include "render/StageRenderer.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tests/render/RedrawnStage.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"

#include <string>
#include <vector>

namespace vx {
namespace {

constexpr const char* kCacheShadow = "0100000000ff000004000000040010c9000000000400000121";
constexpr const char* kRedGlow = "0102ff0000ff0000060000000600000221";

// A sprite 2 holding a square of `side` twips, placed at each depth given with `extra`.
std::vector<uint8_t> cacheClipsMovie(int32_t side, const std::vector<std::string>& placements)
{
    const std::string s = std::to_string(side);
    std::string text = "movie version=8 rect=0,8000,0,6000\nshape 1 form=3 bounds=0," + s + ",0," + s +
                       "\n  fill solid #3060C0FF\n  style move=0,0 fill0=1\n  edge " + s + " 0\n  edge 0 " + s +
                       "\n  edge -" + s + " 0\n  edge 0 -" + s + "\nend\nsprite 2\n  place 1 1\n  frame\nend\n";
    for (const std::string& p : placements)
        text += p + "\n";
    text += "script\nClipStop\nend\nframe\n";
    return assembleMovie(text);
}

struct CacheStage {
    test::ScriptedPlayer<> scripted;
    HeadlessPlayer<>& player = scripted.player;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(400 * 300);
    RasterSurface surface;
    StageRenderer stage;
    std::unique_ptr<DisplayRender> tree;

    // The movie after `ticks` frames, drawn whole.
    explicit CacheStage(const std::vector<uint8_t>& movie, int ticks = 1)
    {
        player.host.openRootMovieBytes(movie.data(), movie.size(), "file:///cache.qvm");
        for (int i = 0; i < ticks; ++i)
            player.tick();
        surface = RasterSurface::words(pixels.data(), 400, 300);
        MoviePlayer* m = player.host.level0();
        stage.movieVersion = m->movieVersion();
        Rect view;
        view.set(0, 0, 400, 300);
        stage.setRenderTarget(&surface);
        stage.setView(m->intake().frameRect(), view, 2, 0, m->usesFloatMatrices());
        tree = std::make_unique<DisplayRender>(player.host.display(), true);
        stage.invalidateAll();
        stage.renderDirtyToTarget(tree.get());
    }
    DisplayObject* clip(int depth) { return Display::findChild(player.host.level0()->object(), depth); }
    uint32_t renders(int depth)
    {
        DisplayObject* o = clip(depth);
        return o && o->bitmapCache() && o->bitmapCache()->pixels ? o->bitmapCache()->pixels->renders : 0;
    }
    void redraw() { stage.renderDirtyToTarget(tree.get()); }
    uint32_t partialRenders(int depth)
    {
        DisplayObject* o = clip(depth);
        return o && o->bitmapCache() && o->bitmapCache()->pixels ? o->bitmapCache()->pixels->partialRenders : 0;
    }
};

TEST(BitmapCache, OnlyTheChangedObjectRendersItsCacheAgain)
{
    CacheStage s(cacheClipsMovie(600, {std::string("place3 1 id=2 translate=200,200 filters=") + kCacheShadow,
                             std::string("place3 2 id=2 translate=2200,200 filters=") + kCacheShadow,
                             "place3 3 id=2 translate=4200,200 cache=1"}));
    ASSERT_EQ(s.renders(1), 1u);
    ASSERT_EQ(s.renders(2), 1u);
    ASSERT_EQ(s.renders(3), 1u);
    // Drawn again with nothing changed: every cache is shown as it is.
    s.stage.invalidateAll();
    s.redraw();
    EXPECT_EQ(s.renders(1) + s.renders(2) + s.renders(3), 3u);
    // One clip moved by a whole pixel: its picture is shown where it now lies; by half a
    // pixel more, its cache alone is rendered again.
    DisplayObject* moved = s.clip(2);
    for (int32_t by : {20, 10}) {
        moved->matrix.tx += by;
        moved->flags |= DisplayObject::kScriptMatrix;
        moved->markDirty();
        s.redraw();
    }
    EXPECT_EQ(s.renders(1), 1u);
    EXPECT_EQ(s.renders(2), 2u);
    EXPECT_EQ(s.renders(3), 1u);
    // A change inside a cached clip renders that part of its picture again.
    s.clip(3)->firstChild->markDirty();
    s.redraw();
    EXPECT_EQ(s.renders(1), 1u);
    EXPECT_EQ(s.renders(3), 1u);
    EXPECT_EQ(s.partialRenders(3), 1u);
}

TEST(BitmapCache, AClipHiddenAndShownAgainKeepsItsPicture)
{
    // A cached clip and a glowing one hidden and shown again, one of them moved by whole
    // pixels while hidden: both show their pictures as they were, rendered once, and the
    // stage is the stage drawn whole. A child changed while hidden renders it again.
    const std::string movie =
        "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n"
        "shape 1 form=3 bounds=0,1000,0,1000\n  fill solid #C03030FF\n  style move=0,0 fill0=1\n"
        "  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\nend\n"
        "sprite 2\n  place 1 1\n  frame\nend\nsprite 3\n  place3 1 id=2 name=inner\n  frame\nend\n"
        "place3 1 id=3 name=c translate=1000,1000 cache=1\n"
        "place3 2 id=3 name=g translate=4000,1000 filters=" + std::string(kRedGlow) + "\n";
    const std::vector<std::string> frames = {
        "",
        "c._visible = false; g._visible = false;",
        "c._visible = true; g._x = g._x + 10;",
        "g._visible = true;",
        "c._visible = false; c.inner._x = 5;",
        "c._visible = true;",
    };
    std::string text = movie;
    for (size_t i = 0; i < frames.size(); ++i)
        text += "script\n" + test::MiniScript::compile(frames[i]) + (i + 1 == frames.size() ? "ClipStop\n" : "") +
                "end\nframe\n";
    test::RedrawnStage s(text);
    auto renders = [&](int depth) {
        const DisplayObject* o = Display::findChild(s.scripted.player.host.level0()->object(), depth);
        const CachePixels* px = o && o->bitmapCache() ? o->bitmapCache()->pixels.get() : nullptr;
        return px ? px->renders + px->partialRenders : 0u;
    };
    ASSERT_EQ(renders(1), 1u);
    ASSERT_EQ(renders(2), 1u);
    for (size_t i = 1; i < 4; ++i)
        s.next();
    EXPECT_EQ(renders(1), 1u);
    EXPECT_EQ(renders(2), 1u);
    EXPECT_EQ(s.at(210, 60), 0xC03030u);  // g moved by ten pixels
    s.next();
    s.next();
    EXPECT_EQ(renders(1), 2u);
}

TEST(BitmapCache, AScrollWindowCachedShowsWhatItShowsDrawnDirectly)
{
    // A red square seen through a 30-pixel window, placed a quarter pixel off the grid or
    // turned: the cached picture holds the window's far edges, whose last pixels the
    // edge crosses at their first quarter, as the window drawn directly shows them.
    const std::string movie = "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n"
                              "shape 1 form=3 bounds=0,1000,0,1000\n  fill solid #C03030FF\n  style move=0,0 fill0=1\n"
                              "  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\nend\n"
                              "sprite 2\n  place 1 1\n  frame\nend\nplace3 1 id=2 name=w translate=4000,2000\n";
    for (const char* place : {"w._x = 200.25; w._y = 100.25;", "w._xscale = 101; w._yscale = 101;", "w._rotation = 20;"}) {
        SCOPED_TRACE(place);
        const std::string setup = std::string("w.scrollRect = {x: 5, y: 5, width: 30, height: 30};") + place;
        auto shown = [&](const std::string& script) {
            test::RedrawnStage s(movie + "script\n" + test::MiniScript::compile(script) + "ClipStop\nend\nframe\n");
            return s.pixels;
        };
        const std::vector<uint32_t> direct = shown(setup), cached = shown(setup + "w.cacheAsBitmap = true;");
        size_t differ = 0;
        for (size_t i = 0; i < direct.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int(direct[i] >> shift & 0xFF) - int(cached[i] >> shift & 0xFF)) > 3) {
                    ++differ;
                    break;
                }
        EXPECT_EQ(differ, 0u);
    }
}

// A cached clip "holder" at depth 1: a half-transparent panel with round clips on it, "a"
// and "b" placed at half pixels, with `extra` on its placement. Frame 1 runs `first`,
// frame 2 nothing, each later frame one of `steps`; the last one stops.
std::vector<uint8_t> changingCacheMovie(const std::string& extra, const std::string& first,
                                        const std::vector<std::string>& steps, const std::string& extraOfA)
{
    std::string text = "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n"
                       "shape 1 form=3 bounds=0,4000,0,3000\n  fill solid #3060C080\n  style move=0,0 fill0=1\n"
                       "  edge 4000 0\n  edge 0 3000\n  edge -4000 0\n  edge 0 -3000\nend\n"
                       "shape 3 form=3 bounds=-330,330,-330,330\n  fill solid #20A040C0\n  linestyle 40 #802020FF\n"
                       "  style move=300,0 fill0=1 line=1\n  curve 0 300 -300 0\n  curve -300 0 0 -300\n"
                       "  curve 0 -300 300 0\n  curve 300 0 0 300\nend\n"
                       "sprite 4\n  place 3 1\n  frame\nend\n"
                       "sprite 2\n  place 1 1\n  place3 2 id=4 name=a translate=810,810 " + extraOfA + "\n"
                       "  place3 3 id=4 name=b translate=2010,1210\n"
                       // Two more across the edges the scroll rectangles below uncover.
                       "  place3 4 id=4 translate=250,230\n  place3 5 id=4 translate=3000,2500\n  frame\nend\n"
                       "place3 1 id=2 name=holder translate=1000,1000 " + extra + "\n";
    text += "script\n" + test::MiniScript::compile(first) + "end\nframe\nframe\n";
    for (size_t i = 0; i < steps.size(); ++i) {
        text += "script\n" + test::MiniScript::compile(steps[i]) + (i + 1 == steps.size() ? "ClipStop\n" : "") +
                "end\nframe\n";
    }
    return assembleMovie(text);
}

TEST(BitmapCache, APictureRedrawnInPartsIsThePictureDrawnWhole)
{
    // The stage drawn frame after frame, each cached picture redrawn only where it changed,
    // against the same frame drawn whole from nothing: the same pixels.
    const std::vector<std::string> inside = {
        "holder.a._x = holder.a._x + 7;",                                         // a child moves
        "c = new Color(holder.b); c.setRGB(16711680);",                          // its colour changes
        "holder.a.duplicateMovieClip(\"d\", 10); holder.d._y = holder.d._y + 33;",  // one is added
        "holder.d.removeMovieClip();",                                           // and removed
        "holder.b._alpha = 50; holder.a._y = holder.a._y + 0.35;",
        "holder._x = holder._x + 10;",                                           // the picture moves
        "holder.a._x = holder.a._x + -5; holder._y = holder._y + 0.5;",          // moves and changes
        "holder.a._x = holder.a._x + 1;",
        "holder.b._x = holder.a._x + 10; holder.b._y = holder.a._y;",            // over a
        "holder.b._visible = false;",
        "holder.b._visible = true; holder.b.swapDepths(holder.a);",              // under a
    };
    const std::vector<std::string> scrolled = {
        "holder.scrollRect = { x: 12, y: 10, width: 150, height: 120 };",  // whole pixels
        "holder.scrollRect = { x: 12, y: 4, width: 150, height: 120 };",
        "holder.scrollRect = { x: 12.5, y: 4, width: 150, height: 120 };",  // half a pixel
        "holder.scrollRect = { x: 15.5, y: 8.5, width: 150, height: 120 };",
        "holder.a._x = holder.a._x + 7; holder.scrollRect = { x: 14, y: 8, width: 150, height: 120 };",
        "holder.b._x = holder.b._x + -3;",
        "holder.scrollRect = { x: 180, y: 8, width: 150, height: 120 };",  // further than its width
        "holder.scrollRect = { x: 14, y: 8, width: 140, height: 120 };",   // resized
    };
    const std::string scroll = "holder.scrollRect = { x: 10, y: 10, width: 150, height: 120 };";
    struct Case {
        const char* what;
        std::string extra;
        std::string first;
        std::vector<std::string> steps;
        uint32_t partial;  // steps that redraw parts of the picture
        std::string extraOfA = "";
        uint32_t whole = 2;  // whole renders: the first, and at a move by a fraction of a pixel
    } cases[] = {
        {"cacheAsBitmap", "cache=1", "", inside, 9},
        {"a glow", std::string("filters=") + kRedGlow, "", inside, 9},
        {"a scroll rectangle", "cache=1", scroll, scrolled, 7},
        {"a scroll rectangle with a shadow", std::string("filters=") + kCacheShadow, scroll, scrolled, 7},
        {"a scroll rectangle and a background", "cache=1", scroll + " holder.opaqueBackground = 12632256;", scrolled, 7},
        {"changes inside a scroll rectangle", "cache=1", scroll, inside, 9},
        {"a glowing cached clip inside", "cache=1", "", inside, 9, std::string("filters=") + kRedGlow},
        {"a text field inside", "cache=1",
         "holder.createTextField(\"t\", 20, 30, 90, 120, 30); holder.t.border = true; holder.t.text = \"Hello\";",
         {"holder.t.text = \"World\";", "holder.a._x = holder.a._x + 7;", "holder.t._x = holder.t._x + 3;"}, 3, "", 1},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> movie = changingCacheMovie(c.extra, c.first, c.steps, c.extraOfA);
        CacheStage parts(movie);  // frames 1 and 2
        for (size_t step = 1; step <= c.steps.size(); ++step) {
            parts.player.tick();
            parts.redraw();
            CacheStage whole(movie, int(step) + 1);
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < whole.pixels.size(); ++i)
                if (parts.pixels[i] != whole.pixels[i] && differ++ == 0)
                    first = i;
            EXPECT_EQ(differ, 0u) << c.what << ", step " << step << " (" << c.steps[step - 1] << "): first at ("
                                  << first % 400 << ", " << first / 400 << ") " << std::hex << parts.pixels[first]
                                  << " drawn whole " << whole.pixels[first];
        }
        // Made whole once, and again only when it moved by a fraction of a pixel or its scroll
        // rectangle was resized; redrawn in parts at every other change.
        EXPECT_EQ(parts.renders(1), c.whole) << c.what;
        EXPECT_EQ(parts.partialRenders(1), c.partial) << c.what;
    }
}

TEST(BitmapCache, PicturesOnlyWithinTheSizeLimitAndNeverForMasks)
{
    struct Case {
        const char* what;
        int32_t side;  // twips
        std::string placement;
        bool cached;
        bool shows;
    } cases[] = {
        {"2880 pixels a side", 2880 * 20, "place3 1 id=2 cache=1", true, true},
        {"2881 pixels: drawn directly", 2881 * 20, "place3 1 id=2 cache=1", false, true},
        {"a mask", 600, "place3 1 id=2 cache=1 clipdepth=5", false, false},
        {"an empty filter list", 600, "place3 1 id=2 filters=00", false, true},
    };
    for (const Case& c : cases) {
        HeadlessPlayer<> player;
        const std::vector<uint8_t> movie = cacheClipsMovie(c.side, {c.placement});
        player.host.openRootMovieBytes(movie.data(), movie.size(), "file:///cache.qvm");
        player.tick();
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(player.host, pixels, w, h)) << c.what;
        DisplayObject* o = Display::findChild(player.host.level0()->object(), 1);
        ASSERT_TRUE(o && o->bitmapCache()) << c.what;
        const CachePixels* px = o->bitmapCache()->pixels.get();
        EXPECT_EQ(px && px->rendered, c.cached) << c.what;
        // Drawn directly or through the cache, the square shows.
        if (c.shows) {
            EXPECT_EQ(pixels[size_t(5) * size_t(w) + 5] & 0xFFFFFFu, 0x3060C0u) << c.what;
        }
    }
}


TEST(BitmapCache, AGlowTooLargeForItsOwnWorkDrawsTheClipDirectlyUntilItFits)
{
    // A square of 2868 pixels: its glowing picture is within the largest picture, the
    // blurred mask the glow works in is not. The square is drawn directly, without its
    // glow, and the glow comes back once the clip is small enough.
    CacheStage s(cacheClipsMovie(2868 * 20, {std::string("place3 1 id=2 translate=400,400 filters=") + kRedGlow}));
    DisplayObject* o = s.clip(1);
    ASSERT_TRUE(o && o->bitmapCache());
    EXPECT_FALSE(o->bitmapCache()->pixels && o->bitmapCache()->pixels->rendered);
    auto at = [&](int x, int y) { return s.pixels[size_t(y) * 400 + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(40, 40), 0x3060C0u);
    EXPECT_EQ(at(18, 40), 0xFFFFFFu);  // no glow around it
    // Scaled down to 30 pixels, it glows red.
    o->matrix.setA(30.0 / 2868);
    o->matrix.setD(30.0 / 2868);
    o->flags |= DisplayObject::kScriptMatrix;
    o->markDirty();
    s.redraw();
    EXPECT_TRUE(o->bitmapCache()->pixels && o->bitmapCache()->pixels->rendered);
    EXPECT_EQ(at(30, 30), 0x3060C0u);
    const uint32_t beside = at(18, 30);
    EXPECT_GT(beside >> 16, 0x40u) << std::hex << beside;
}

TEST(BitmapCache, DrawingACachedClipIntoAPictureLeavesItsStageCache)
{
    // Frame 2 draws the shadowed clip into a script picture and reads a pixel of it back.
    std::vector<uint8_t> movie = assembleMovie(
        std::string("movie version=8 rect=0,8000,0,6000\n"
                    "shape 1 form=3 bounds=0,600,0,600\n  fill solid #3060C0FF\n  style move=0,0 fill0=1\n"
                    "  edge 600 0\n  edge 0 600\n  edge -600 0\n  edge 0 -600\nend\n"
                    "sprite 2\n  place 1 1\n  frame\nend\n"
                    "place3 1 id=2 translate=2000,2000 name=c filters=") +
        kCacheShadow +
        "\nframe\nscript\n"
        "  push \"bd\" 0 true 60 60 4 \"vexil\"\n  VarRead\n  push \"display\"\n  MemberRead\n"
        "  push \"BitmapData\"\n  MethodConstruct\n  VarWrite\n"
        "  push \"c\"\n  VarRead\n  push 1 \"bd\"\n  VarRead\n  push \"draw\"\n  MethodCall\n  TraceValue\n"
        "  push 10 10 2 \"bd\"\n  VarRead\n  push \"getPixel32\"\n  MethodCall\n  TraceValue\n"
        "  ClipStop\nend\nframe\n");
    CacheStage s(movie);
    ASSERT_EQ(s.renders(1), 1u);
    const CachePixels* before = s.clip(1)->bitmapCache()->pixels.get();
    const Rect shownBefore = before->output;
    s.player.tick();
    // Drawn at the picture's own origin and scale through a cache of its own.
    EXPECT_EQ(s.scripted.take(), "0|-13606720|");
    // The stage's cache is the one it was: shown again, not rendered again.
    s.stage.invalidateAll();
    s.redraw();
    EXPECT_EQ(s.clip(1)->bitmapCache()->pixels.get(), before);
    EXPECT_EQ(s.renders(1), 1u);
    EXPECT_EQ(before->output, shownBefore);
}

TEST(BitmapCache, ButtonsAndTextFieldsDrawThroughTheirFilters)
{
    // A button with a shadow from its placement and a glow in its up record, a text field
    // given a shadow by script; the lists read back as clones and assigned anew.
    const std::string movie = std::string("movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n") +
        "font 1 chars=\" \" device\nfontinfo 1 \"DejaVu Sans\" chars=\" \"\n"
        "shape 5 form=3 bounds=0,1200,0,600\n  fill solid #3060C0FF\n  style move=0,0 fill0=1\n"
        "  edge 1200 0\n  edge 0 600\n  edge -1200 0\n  edge 0 -600\nend\n"
        "button 3\n  record uod 5 1 filters=" + kRedGlow + "\n  record h 5 2\nend\n"
        "edittext 4 bounds=0,2400,0,480 border background font=1 height=320 color=#000000FF text=\"Label\"\n"
        "place3 1 id=3 translate=400,400 name=b filters=" + kCacheShadow + "\n"
        "place3 2 id=4 translate=400,2000 name=t\n"
        "script\n"
        // b.filters: one shadow, four pixels away; b.cacheAsBitmap is true through it
        "  push \"b\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  push \"length\"\n  MemberRead\n  TraceValue\n"
        "  push \"b\"\n  VarRead\n  push \"cacheAsBitmap\"\n  MemberRead\n  TraceValue\n"
        "  push \"b\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  push 0\n  MemberRead\n"
        "  push \"distance\"\n  MemberRead\n  TraceValue\n"
        // b.filters = [new GlowFilter(), 5, b.filters[0]]: two filters, the glow first
        "  push \"b\"\n  VarRead\n  push \"filters\"\n"
        "  push \"b\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  push 0\n  MemberRead\n  push 5\n"
        "  push 0 \"vexil\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  push \"GlowFilter\"\n  MethodConstruct\n"
        "  push 3\n  ArrayBuild\n  MemberWrite\n"
        "  push \"b\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  Dup\n  push \"length\"\n  MemberRead\n  TraceValue\n"
        "  push 0\n  MemberRead\n  push \"blurX\"\n  MemberRead\n  TraceValue\n"
        // t.filters = [new DropShadowFilter(6)]
        "  push \"t\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  push \"length\"\n  MemberRead\n  TraceValue\n"
        "  push \"t\"\n  VarRead\n  push \"filters\"\n"
        "  push 6 1 \"vexil\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  push \"DropShadowFilter\"\n"
        "  MethodConstruct\n  push 1\n  ArrayBuild\n  MemberWrite\n"
        "  push \"t\"\n  VarRead\n  push \"filters\"\n  MemberRead\n  push 0\n  MemberRead\n"
        "  push \"distance\"\n  MemberRead\n  TraceValue\n"
        // a field made by script, bordered, with a shadow: s at (20, 150), 200 x 30
        "  push 30 200 150 20 3 \"s\" 6 \"_root\"\n  VarRead\n  push \"createTextField\"\n  MethodCall\n"
        "  Discard\n  push \"s\"\n  VarRead\n  push \"border\" true\n  MemberWrite\n"
        "  push \"s\"\n  VarRead\n  push \"filters\" 0 \"vexil\"\n  VarRead\n  push \"filters\"\n  MemberRead\n"
        "  push \"DropShadowFilter\"\n  MethodConstruct\n  push 1\n  ArrayBuild\n  MemberWrite\n"
        "  ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> sp;
    ASSERT_TRUE(sp.open(assembleMovie(movie), "file:///cache.qvm"));
    sp.tick();
    EXPECT_EQ(sp.take(), "1|true|4|2|6|0|6|");
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(sp.host, pixels, w, h));
    DisplayObject* button = Display::findChild(sp.host.level0()->object(), 1);
    DisplayObject* field = Display::findChild(sp.host.level0()->object(), 2);
    ASSERT_TRUE(button && button->bitmapCache() && field && field->bitmapCache());
    EXPECT_EQ(button->bitmapCache()->filterList.count(), 2);
    EXPECT_EQ(field->bitmapCache()->filterList.count(), 1);
    for (DisplayObject* o : {button, field}) {
        const CachePixels* px = o->bitmapCache()->pixels.get();
        EXPECT_TRUE(px && px->rendered && px->filtered.valid()) << o->depth;
    }
    // The up record's own filter list came with its placement inside the button.
    DisplayObject* record = button->firstChild;
    ASSERT_TRUE(record && record->bitmapCache());
    record->bitmapCache()->syncFilters();
    ASSERT_EQ(record->bitmapCache()->filterList.count(), 1);
    EXPECT_EQ(record->bitmapCache()->filterList.at(0).filterType(), kGlowFilter);
    // The glow reddens the white stage beside the box; the field's shadow darkens below it.
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu; };
    const int32_t s = w / 400;  // stage pixels per movie pixel
    EXPECT_EQ(at(50 * s, 35 * s), 0x3060C0u);
    const uint32_t beside = at(18 * s, 35 * s);
    EXPECT_GT(beside >> 16, (beside >> 8 & 0xFFu) + 40) << std::hex << beside;
    EXPECT_GT(beside >> 16, (beside & 0xFFu) + 40) << std::hex << beside;
    const uint32_t below = at(60 * s, 127 * s);
    EXPECT_LT(below & 0xFFu, 0xFFu);
    // The script's field is measured by its own rectangle: drawn whole through its cache,
    // its far border included.
    DisplayObject* made = nullptr;
    for (DisplayObject* o = sp.host.level0()->object()->firstChild; o; o = o->nextSibling)
        if (o->name == "s")
            made = o;
    ASSERT_TRUE(made && made->bitmapCache() && made->bitmapCache()->pixels);
    EXPECT_TRUE(made->bitmapCache()->pixels->rendered);
    auto blackIn = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (at(x * s, y * s) == 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(blackIn(216, 226, 165, 166));  // the right border
    EXPECT_TRUE(blackIn(120, 121, 176, 186));  // the bottom border
}

TEST(BitmapCache, AFilteredClipKeepsItsPlaceOnAZoomedStage)
{
    // A red square 40 pixels wide at (100, 100), shown in a view twice the movie's size:
    // it covers view columns 200 to 279 of row 240 unfiltered, and as much with a glow or
    // a shadow drawn under it; blurred, its half-covered edges stay there too.
    const char* const lists[] = {
        "",
        "01020000ffff0000060000000600000221", // blue glow 6 x 6
        "0100000000ff000004000000040010c9000000000400000121", // black shadow
        "0101000006000000060008", // blur 6 x 6
        "0101000010000000100018", // blur 16 x 16, quality 3
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        std::string source = "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n"
                             "shape 1 form=3 bounds=0,800,0,800\n  fill solid #FF0000FF\n  style move=0,0 fill0=1\n"
                             "  edge 800 0\n  edge 0 800\n  edge -800 0\n  edge 0 -800\nend\n"
                             "sprite 2\n  place 1 1\n  frame\nend\nplace3 1 id=2 translate=2000,2000";
        if (*list)
            source += std::string(" filters=") + list;
        source += "\nframe\n";
        HeadlessPlayer<> player;
        player.host.window().setViewSize(800, 600);
        const std::vector<uint8_t> bytes = assembleMovie(source);
        ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///zoom.qvm"));
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(player.host, px, w, h));
        ASSERT_EQ(w, 800);
        // The columns of row 240 and the rows of column 240 where red covers more than half.
        auto run = [&](bool across, int32_t& first, int32_t& last) {
            first = last = -1;
            for (int32_t i = 0; i < 800 && (across || i < 600); ++i) {
                const uint32_t p = across ? px[240 * size_t(w) + size_t(i)] : px[size_t(i) * size_t(w) + 240];
                if (((p >> 16) & 0xFF) >= 128 && ((p >> 8) & 0xFF) < 128) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            }
        };
        int32_t first = 0, last = 0;
        run(true, first, last);
        EXPECT_NEAR(first, 200, 1);
        EXPECT_NEAR(last, 279, 1);
        run(false, first, last);
        EXPECT_NEAR(first, 200, 1);
        EXPECT_NEAR(last, 279, 1);
    }
}

} // namespace
} // namespace vx
