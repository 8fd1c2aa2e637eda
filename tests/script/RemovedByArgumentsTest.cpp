// Clip, drawing, Sound, Color and Transform members whose arguments run script (a valueOf or toString)
// that removes the clip they work on, as a movie plays them: the member finds the clip
// gone and does nothing, and the movie plays on.

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace vx::test {
namespace {

// `fresh()` makes the clip m (and k beside it) and a Sound on m; `gone` removes m
// when it is read as a number or as a text.
const char* kSetUp = R"(
fresh = function() { _root.createEmptyMovieClip("m", 1); _root.createEmptyMovieClip("k", 2); snd = new Sound(m); };
gone = { valueOf: function() { m.removeMovieClip(); return 3; }, toString: function() { m.removeMovieClip(); return "k"; } };
)";

std::string play(const std::string& statements)
{
    ScriptedPlayer<> player;
    const std::string source = "movie version=8 rect=0,4000,0,3000\nscript\n" +
                               MiniScript::compile(std::string(kSetUp) + statements + "trace(\"playing\");") +
                               "ClipStop\nend\nframe\n";
    EXPECT_TRUE(player.open(assembleMovie(source), "file:///gone.qvm"));
    player.tick(2);
    return player.take();
}

TEST(RemovedByArguments, ClipMembersFindTheClipGone)
{
    const struct {
        const char* statement;
        const char* traced;
    } cases[] = {
        {"m.tabIndex = gone; trace(m.tabIndex);", "undefined|"},
        {"trace(m.createEmptyMovieClip(\"e\", gone));", "undefined|"},
        {"trace(m.attachMovie(\"sym\", \"n\", gone));", "undefined|"},
        {"trace(m.getInstanceAtDepth(gone));", "undefined|"},
        {"BD = vexil.display.BitmapData; trace(m.attachBitmap(new BD(4, 4), gone)); trace(k.getDepth());", "undefined|2|"},
        {"p = { y: 1 }; p.addProperty(\"x\", function() { m.removeMovieClip(); return 2; }, null); "
         "m.localToGlobal(p); trace(p.y);", "1|"},
        {"trace(m.hitTest(gone, gone));", "false|"},
        {"trace(m.hitTest(gone));", "false|"},
        {"trace(m.getBounds(gone));", "undefined|"},
        {"trace(m.swapDepths(gone));", "undefined|"},
        {"trace(m.setMask(gone));", "false|"},
        {"m.scrollRect = { x: gone, y: 0, width: 10, height: 10 }; trace(m.scrollRect);", "undefined|"},
        {"m.scale9Grid = { x: gone, y: 0, width: 10, height: 10 }; trace(m.scale9Grid);", "undefined|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(play(std::string("fresh(); ") + c.statement), std::string(c.traced) + "playing|") << c.statement;
}

TEST(RemovedByArguments, DrawingMembersFindTheClipGone)
{
    for (const char* statement : {
             "m.beginFill(gone);",
             "m.lineTo(gone, gone);",
             "m.curveTo(gone, gone, gone, gone);",
             "m.lineStyle(gone);",
             "m.beginGradientFill(\"linear\", new Array(gone, 255), new Array(100, 100), new Array(0, 255), "
             "{ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0, g: 0, h: 0, i: 1 });",
         })
        EXPECT_EQ(play(std::string("fresh(); ") + statement + " trace(m);"), "undefined|playing|") << statement;
}

TEST(RemovedByArguments, SoundMembersFindTheirClipGone)
{
    for (const char* statement : {
             "snd.setVolume(gone); trace(snd.getVolume());",
             "snd.setPan(gone); trace(snd.getPan());",
             "snd.setTransform({ ll: gone }); trace(snd.getTransform());",
             "snd.attachSound(gone); trace(snd.getDuration());",
         })
        EXPECT_EQ(play(std::string("fresh(); ") + statement), "undefined|playing|") << statement;
}

TEST(RemovedByArguments, ColorAndTransformFindTheirClipGone)
{
    for (const char* statement : {
             "c = new Color(m); c.setRGB(gone); trace(c.getRGB());",
             "c = new Color(m); c.setTransform({ ra: gone, rb: 5 }); trace(c.getTransform());",
             "TR = vexil.geom.Transform; t = new TR(m); t.matrix = { a: gone, b: 0, c: 0, d: 1, tx: 0, ty: 0 }; "
             "trace(t.matrix);",
         })
        EXPECT_EQ(play(std::string("fresh(); ") + statement), "undefined|playing|") << statement;
}

TEST(RemovedByArguments, ButtonTabIndexFindsTheButtonGone)
{
    // The button b lives on frame 1 only; the new tab index sends the root to frame 2.
    ScriptedPlayer<> player;
    const std::string source = R"(movie version=8 rect=0,4000,0,3000
shape 1 form=1 bounds=0,200,0,200
  fill solid #3366CC
  style move=0,0 fill0=1
  edge 200 0
  edge 0 200
  edge -200 0
  edge 0 -200
end
button 2
  record uh 1 1
end
place2 1 id=2 name="b"
script
)" + MiniScript::compile("b.tabIndex = { valueOf: function() { _root.gotoAndStop(2); return 4; } }; trace(b.tabIndex);") +
                               "end\nframe\nremove 1\nscript\nClipStop\nend\nframe\n";
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///gone.qvm"));
    player.tick(3);
    EXPECT_EQ(player.take(), "undefined|");
}

}  // namespace
}  // namespace vx::test
