// Masks set by script (MovieClip.setMask) played as authors use them: the masked clip
// shows only inside its mask, the mask itself is not drawn, the stage redraws what a
// moved mask uncovers, a cached clip renders its picture inside the mask, hit tests
// follow the mask, and removing either clip leaves the other whole.

#include <gtest/gtest.h>

#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "render/StageRenderer.h"
#include "tests/render/RedrawnStage.h"
#include "tests/script/PlayedMovie.h"
#include "tools/headless/StageSnapshot.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::call;
using test::set;
using test::setVar;
using test::trace;
using test::var;

constexpr uint32_t kMaskWhite = 0xFFFFFF, kMaskRed = 0xC03030, kMaskGreen = 0x30C030;

// A 200 x 200 pixel red picture at (50, 50) and a 50 x 50 green square at (100, 100), both
// clips, on a 400 x 300 stage; each frame's script is one of `frames`.
std::string maskMovie(const std::vector<std::string>& frames, const std::string& extraFrame = "")
{
    std::string text =
        "movie version=8 rect=0,8000,0,6000\n"
        "shape 1 form=3 bounds=0,4000,0,4000\n  fill solid #C03030FF\n  style move=0,0 fill0=1\n"
        "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\nend\n"
        "shape 2 form=3 bounds=0,1000,0,1000\n  fill solid #30C030FF\n  linestyle 40 #000000FF\n"
        "  style move=0,0 fill0=1 line=1\n  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\nend\n"
        "sprite 10\n  place 1 1\n  frame\nend\n"
        "sprite 11\n  place 2 1\n  frame\nend\n"
        "place2 1 id=10 name=pic translate=1000,1000\n"
        "place2 2 id=11 name=m translate=2000,2000\n";
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i + 1 == frames.size())
            text += extraFrame;
        text += "script\n" + frames[i] + (i + 1 == frames.size() ? "ClipStop\n" : "") + "end\nframe\n";
    }
    return text;
}

using MaskStage = test::RedrawnStage;

std::string moveMask(int pixelsX) { return set(var("m"), "_x", "push " + std::to_string(pixelsX) + "\n"); }
std::string hitAt(int x, int y) { return trace(call(var("pic"), "hitTest", {std::to_string(x), std::to_string(y), "true"})); }

TEST(ScriptMask, MaskedClipShowsOnlyInsideItsMaskWhichIsNotDrawn)
{
    struct Case {
        const char* what;
        std::string setup;
    } cases[] = {
        {"drawn directly", ""},
        {"through a bitmap cache", set(var("pic"), "cacheAsBitmap", "push true\n")},
        {"cached, its mask asking for a cache too", set(var("pic"), "cacheAsBitmap", "push true\n") +
                                                        set(var("m"), "cacheAsBitmap", "push true\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaskStage s(maskMovie({c.setup + trace(call(var("pic"), "setMask", {var("m")})),
                               moveMask(200),
                               trace(call(var("pic"), "setMask", {"null"})),
                               trace(call(var("pic"), "setMask", {"\"_root.m\""})) + moveMask(100)}));
        s.check();  // the first frame
        EXPECT_EQ(s.scripted.take(), "true|");
        EXPECT_EQ(s.at(120, 120), kMaskRed);    // inside the mask
        EXPECT_EQ(s.at(70, 70), kMaskWhite);    // outside it
        EXPECT_EQ(s.at(100, 100), kMaskRed);    // the mask's stroke is no part of it, nor drawn
        // The mask moved right: what it left is cleared, what it reaches shows.
        s.next();
        EXPECT_EQ(s.at(120, 120), kMaskWhite);
        EXPECT_EQ(s.at(220, 120), kMaskRed);
        // Unmasked, both show whole again.
        s.next();
        EXPECT_EQ(s.scripted.take(), "true|");
        EXPECT_EQ(s.at(70, 70), kMaskRed);
        EXPECT_EQ(s.at(220, 120), kMaskGreen);
        // Masked again by a path, and the mask moved back in the same frame.
        s.next();
        EXPECT_EQ(s.scripted.take(), "true|");
        EXPECT_EQ(s.at(120, 120), kMaskRed);
        EXPECT_EQ(s.at(220, 120), kMaskWhite);
        EXPECT_EQ(s.at(70, 70), kMaskWhite);
    }
}

TEST(ScriptMask, CachedClipAndCachedMaskMaskByTheMasksAlpha)
{
    // A half-transparent mask: by its pixels when both clips are cached and neither has an
    // opaque background (half the picture shows), else as a clip layer (all of it).
    const std::string cachePic = set(var("pic"), "cacheAsBitmap", "push true\n");
    const std::string cacheMask = set(var("m"), "cacheAsBitmap", "push true\n");
    const std::string halfMask = set(var("m"), "_alpha", "push 50\n");
    struct Case {
        const char* what;
        std::string setup;
        bool byPixels;
    } cases[] = {
        {"both cached", cachePic + cacheMask, true},
        {"only the clip cached", cachePic, false},
        {"the clip with an opaque background", cachePic + cacheMask + set(var("pic"), "opaqueBackground", "push 0xFFFFFF\n"),
         false},
        {"neither cached", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaskStage s(maskMovie({c.setup + halfMask + call(var("pic"), "setMask", {var("m")}) + "Discard\n",
                               moveMask(110)}));
        s.check();
        const uint32_t p = s.at(120, 120);
        if (c.byPixels) {
            // Red at half alpha over white.
            EXPECT_NEAR(int(p >> 16), 0xDF, 3);
            EXPECT_NEAR(int(p >> 8 & 0xFF), 0x97, 3);
        } else {
            EXPECT_EQ(p, kMaskRed);
        }
        EXPECT_EQ(s.at(70, 70), kMaskWhite);
        // The mask moved: the picture is rendered again inside it.
        s.next();
        EXPECT_EQ(s.at(120, 120), p);
        EXPECT_EQ(s.at(150, 120), p);
        EXPECT_EQ(s.at(105, 120), kMaskWhite);
    }
}

TEST(ScriptMask, ABlurredClipsSoftEdgeFollowsTheMovingMask)
{
    // The blur spreads what the mask lets through past the mask: where the edge was is
    // cleared and where it goes is drawn, as a whole render of the frame shows them.
    const std::string blurFilter =
        test::args({"8", "8", "1"}) + test::get(var("vexil"), "filters") + "push \"BlurFilter\"\nMethodConstruct\n";
    const std::string blur = setVar("a", test::newObject("Array")) + call(var("a"), "push", {blurFilter}) +
                             "Discard\n" + set(var("pic"), "filters", var("a"));
    MaskStage s(maskMovie({blur + call(var("pic"), "setMask", {var("m")}) + "Discard\n", moveMask(200)}));
    s.check();
    const uint32_t edge = s.at(153, 125);
    EXPECT_NE(edge, kMaskWhite);  // the soft edge just right of the mask
    EXPECT_NE(edge, kMaskRed);
    s.next();
    EXPECT_EQ(s.at(153, 125), kMaskWhite);
    EXPECT_NE(s.at(197, 125), kMaskWhite);
}

TEST(ScriptMask, ABlurredMasksSoftEdgeFollowsItOverACachedClip)
{
    // Both cached, the clip is masked by the blurred mask's pixels, which reach past the
    // mask's own square: as it moves, its old soft edge is cleared and the new one drawn.
    const std::string blurFilter =
        test::args({"8", "8", "1"}) + test::get(var("vexil"), "filters") + "push \"BlurFilter\"\nMethodConstruct\n";
    const std::string blur = setVar("a", test::newObject("Array")) + call(var("a"), "push", {blurFilter}) +
                             "Discard\n" + set(var("m"), "filters", var("a"));
    MaskStage s(maskMovie({blur + set(var("pic"), "cacheAsBitmap", "push true\n") +
                               call(var("pic"), "setMask", {var("m")}) + "Discard\n",
                           moveMask(200), set(var("m"), "_y", "push 40\n")}));
    s.check();
    const uint32_t edge = s.at(153, 125);
    EXPECT_NE(edge, kMaskWhite);  // the soft edge just right of the mask
    EXPECT_NE(edge, kMaskRed);
    s.next();
    EXPECT_EQ(s.at(153, 125), kMaskWhite);
    EXPECT_NE(s.at(197, 125), kMaskWhite);
    // Moved up past the top of the clip, its soft edge still reaches into it.
    s.next();
    EXPECT_EQ(s.at(225, 125), kMaskWhite);
    EXPECT_NE(s.at(225, 52), kMaskWhite);
}

TEST(ScriptMask, AnInvisibleMaskStillMasks)
{
    MaskStage s(maskMovie({set(var("m"), "_visible", "push false\n") + call(var("pic"), "setMask", {var("m")}) +
                               "Discard\n",
                           moveMask(200)}));
    s.check();
    EXPECT_EQ(s.at(120, 120), kMaskRed);
    EXPECT_EQ(s.at(70, 70), kMaskWhite);
    s.next();
    EXPECT_EQ(s.at(120, 120), kMaskWhite);
    EXPECT_EQ(s.at(220, 120), kMaskRed);
}

TEST(ScriptMask, ATimelineMaskTakenByScriptLeavesItsSiblingsWhole)
{
    // The square masks the picture as a clip layer, until a script makes it the mask of
    // another clip: then the picture shows whole.
    std::string movie = maskMovie({"", call(var("other"), "setMask", {var("m")}) + "TraceValue\n"});
    const std::string placed = "place2 1 id=10 name=pic translate=1000,1000\nplace2 2 id=11 name=m translate=2000,2000\n";
    ASSERT_NE(movie.find(placed), std::string::npos);
    movie.replace(movie.find(placed), placed.size(),
                  "place2 1 id=11 name=m translate=2000,2000 clipdepth=2\n"
                  "place2 2 id=10 name=pic translate=1000,1000\n"
                  "place2 3 id=10 name=other translate=6000,4000\n");
    MaskStage s(movie);
    s.check();
    EXPECT_EQ(s.at(70, 70), kMaskWhite);
    EXPECT_EQ(s.at(120, 120), kMaskRed);
    s.next();
    EXPECT_EQ(s.scripted.take(), "true|");
    EXPECT_EQ(s.at(70, 70), kMaskRed);
}

TEST(ScriptMask, HitTestsFollowTheMask)
{
    // The point is taken in stage pixels; the shape test of the masked clip holds only
    // inside the mask, the bounds test ignores it.
    MaskStage s(maskMovie({call(var("pic"), "setMask", {var("m")}) + "Discard\n" + hitAt(120, 120) + hitAt(70, 70) +
                           trace(call(var("pic"), "hitTest", {"70", "70", "false"})) +
                           trace(call(var("m"), "hitTest", {"120", "120", "true"})) +
                           call(var("pic"), "setMask", {"undefined"}) + "Discard\n" + hitAt(70, 70) +
                           trace(call(var("m"), "hitTest", {"120", "120", "true"}))}));
    s.next();
    // A mask takes the point only as a button does (it has no handlers here).
    EXPECT_EQ(s.scripted.take(), "true|false|true|false|true|true|");
}

TEST(ScriptMask, RemovingEitherClipUndoesTheMask)
{
    // The mask removed by the timeline: the picture shows whole; then the picture removed
    // with the mask set again: the mask shows as a clip of its own.
    {
        MaskStage s(maskMovie({call(var("pic"), "setMask", {var("m")}) + "Discard\n", ""}, "remove 2\n"));
        s.check();
        EXPECT_EQ(s.at(70, 70), kMaskWhite);
        s.next();
        EXPECT_EQ(s.at(70, 70), kMaskRed);
        EXPECT_EQ(s.at(120, 120), kMaskRed);
        const DisplayObject* pic = Display::findChild(s.scripted.player.host.level0()->object(), 1);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->extras().maskPartner, nullptr);
    }
    {
        MaskStage s(maskMovie({call(var("pic"), "setMask", {var("m")}) + "Discard\n", ""}, "remove 1\n"));
        s.check();
        EXPECT_EQ(s.at(120, 120), kMaskRed);
        s.next();
        EXPECT_EQ(s.at(120, 120), kMaskGreen);
        const DisplayObject* m = Display::findChild(s.scripted.player.host.level0()->object(), 2);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->extras().maskPartner, nullptr);
        EXPECT_FALSE(m->flags & DisplayObject::kIsMask);
    }
}

} // namespace
} // namespace vx
