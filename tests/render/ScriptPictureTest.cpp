// Pictures that scripts make (BitmapData) shown on the stage through attachBitmap and
// bitmap fills, judged by the pixels of a stage that redraws only what changed.

#include <gtest/gtest.h>

#include "tests/render/RedrawnStage.h"
#include "tests/support/MiniScript.h"

#include <string>

namespace vx {
namespace {

std::string pictureMovie(const std::string& frame1, const std::string& frame2 = "")
{
    std::string text = "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\nscript\n" +
                       test::MiniScript::compile(frame1) + "end\nframe\n";
    if (!frame2.empty())
        text += "script\n" + test::MiniScript::compile(frame2) + "ClipStop\nend\nframe\n";
    return text;
}

TEST(ScriptPicture, AFillRedrawsWhenItsPixelsChange)
{
    // A red picture fills a square of clip c, of its copy d and of a cached copy e; the
    // next frame paints the picture blue, and every square on the redrawn stage follows.
    test::RedrawnStage s(pictureMovie(R"(
        BitmapData = vexil.display.BitmapData; b = new BitmapData(20, 20, false, 16711680);
        c = this.createEmptyMovieClip("c", 1);
        c.beginBitmapFill(b); c.moveTo(10, 10); c.lineTo(110, 10); c.lineTo(110, 110); c.lineTo(10, 110); c.endFill();
        d = c.duplicateMovieClip("d", 2); d._x = 120; e = c.duplicateMovieClip("e", 3); e._x = 240;
        e.cacheAsBitmap = true;)",
                                      R"(Rectangle = vexil.geom.Rectangle; b.fillRect(new Rectangle(0, 0, 20, 20), 255);)"));
    ASSERT_EQ(s.at(60, 60), 0xFF0000u);
    s.next();
    for (int x : {60, 180, 300})
        EXPECT_EQ(s.at(x, 60), 0x0000FFu) << x;
}

TEST(ScriptPicture, SnappingPutsAPictureOnWholePixels)
{
    // A black 4 x 4 picture attached half a pixel right of and below pixel 10, in each
    // snapping mode, at its own size and at 150 per cent across. On whole pixels its left
    // column is 11 and pixel 10 stays white; between them pixel 10 is half covered.
    test::RedrawnStage s(pictureMovie(R"(
        BitmapData = vexil.display.BitmapData; b = new BitmapData(4, 4, false, 0);
        c = this.createEmptyMovieClip("c", 1); c.attachBitmap(b, 1); c._x = 21 / 2; c._y = 21 / 2;
        c = this.createEmptyMovieClip("n", 2); c.attachBitmap(b, 1, "never"); c._x = 21 / 2; c._y = 61 / 2;
        c = this.createEmptyMovieClip("a", 3); c.attachBitmap(b, 1, "Always"); c._x = 21 / 2; c._y = 101 / 2;
        c._xscale = 150;
        c = this.createEmptyMovieClip("s", 4); c.attachBitmap(b, 1, "auto"); c._x = 21 / 2; c._y = 141 / 2;
        c._xscale = 150;)"));
    struct Case {
        const char* what;
        int y;
        bool onWholePixels;
    } cases[] = {{"auto at its own size", 12, true}, {"never", 32, false}, {"always, scaled", 52, true},
                 {"auto, scaled", 72, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t edge = s.at(10, c.y) & 0xFF;
        if (c.onWholePixels) {
            EXPECT_EQ(edge, 0xFFu);
            EXPECT_EQ(s.at(11, c.y), 0u);
        } else {
            EXPECT_NEAR(int(edge), 0x80, 0x10);
        }
    }
}

TEST(ScriptPicture, ThresholdAndDissolveColoursShowAsTheyRead)
{
    // Half-transparent red written by threshold and by a dissolve into transparent
    // pictures shows over the white stage as light red, as getPixel32 reads it.
    test::RedrawnStage s(pictureMovie(R"(
        BitmapData = vexil.display.BitmapData; Point = vexil.geom.Point;
        b = new BitmapData(40, 40, true, 0); b.threshold(b, b.rectangle, new Point(0, 0), "==", 0, 2164195328);
        d = new BitmapData(40, 40, true, 0); d.pixelDissolve(d, d.rectangle, new Point(0, 0), 1, 2000, 2164195328);
        trace(b.getPixel32(5, 5)); trace(d.getPixel32(5, 5));
        c = this.createEmptyMovieClip("c", 1); c.attachBitmap(b, 1); c._x = 10; c._y = 10;
        e = this.createEmptyMovieClip("e", 2); e.attachBitmap(d, 1); e._x = 60; e._y = 10;)"));
    EXPECT_EQ(s.scripted.take(), "-2130771968|-2130771968|");
    for (int x : {20, 70}) {
        const uint32_t p = s.at(x, 20);
        SCOPED_TRACE(x);
        EXPECT_EQ(p >> 16, 0xFFu);
        EXPECT_NEAR(int((p >> 8) & 0xFF), 0x7F, 2);
        EXPECT_NEAR(int(p & 0xFF), 0x7F, 2);
    }
}

}  // namespace
}  // namespace vx

