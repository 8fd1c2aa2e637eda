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

}  // namespace
}  // namespace vx
