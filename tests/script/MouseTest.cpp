// The pointer as games and menus use it: buttons and clips acting as buttons, dragging,
// hit tests and the Mouse listeners, in movies played by the headless player and worked
// with the input lines vexil-headless takes.

#include "movie/player/CorePlayer.h"
#include "tests/support/MiniScript.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/InputScript.h"
#include "tools/headless/SoundCapture.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace mouse_test {

using test::MiniScript;

// Plays source for the frames with the input lines; returns the trace lines each followed by '|'.
std::string play(const std::string& source, int frames, const std::string& input = "")
{
    return test::playWithInput(source, frames, input, "file:///mouse.qvm");
}

// box(c, w, h) draws a w x h pixel rectangle into c from its origin.
const char* const kBox = R"(
    box = function(c, w, h) { c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(w, 0); c.lineTo(w, h);
                              c.lineTo(0, h); c.endFill(); };
)";

// A 400 x 300 pixel movie whose one frame runs the script (with box defined) and stops.
std::string scripted(const std::string& mini, int version = 8)
{
    return "movie version=" + std::to_string(version) + " rect=0,8000,0,6000\nscript\n" +
           MiniScript::compile(std::string(kBox) + mini) + "ClipStop\nend\nframe\n";
}

TEST(MouseTest, BelowVersionEightAHeldBackDragHoldsThePointerOnTheKnob)
{
    // A slider knob dragged along its track while the pointer wanders 60 and then 100
    // pixels below it and is released there. Below version 8 the buttons see the pointer
    // where the held-back knob left it, so the knob is released over itself; from 8 they
    // see where the pointer is: it was dragged out and released outside.
    const std::string script = R"(
        k = _root.createEmptyMovieClip("knob", 1); k._x = 100; k._y = 100;
        k.beginFill(255); k.moveTo(-10, -10); k.lineTo(10, -10); k.lineTo(10, 10); k.lineTo(-10, 10); k.endFill();
        k.onPress = function() { this.startDrag(false, 50, 100, 250, 100); trace("press"); };
        k.onDragOut = function() { trace("dragout"); };
        k.onRelease = function() { this.stopDrag(); trace("release " + this._x); };
        k.onReleaseOutside = function() { this.stopDrag(); trace("outside " + this._x); };
    )";
    const std::string input = "2 move 100 100\n3 down\n4 move 150 160\n5 move 180 200\n6 up\n";
    EXPECT_EQ(play(scripted(script, 7), 7, input), "press|release 180|");
    EXPECT_EQ(play(scripted(script, 8), 7, input), "press|dragout|outside 180|");
}

TEST(MouseTest, HitTestsTakeTheirPointInTheSpaceOfTheRoot)
{
    // The root is moved 100 pixels right and squeezed to half its width: the square c
    // covers the stage from 100 to 150. The pointer at (120, 20) is at (40, 20) in the
    // root, where scripts read it and hand it to hitTest.
    const std::string source = scripted(R"(
        _root._x = 100; _root._xscale = 50;
        c = _root.createEmptyMovieClip("c", 1); box(c, 100, 100);
        l = {};
        l.onMouseMove = function() {
            trace(_root._xmouse + "," + _root._ymouse + " " + c.hitTest(_root._xmouse, _root._ymouse, true) + " " +
                  c.hitTest(_root._xmouse, _root._ymouse, false));
        };
        Mouse.addListener(l);
    )");
    EXPECT_EQ(play(source, 2, "2 move 120 20\n2 move 60 20\n2 move 160 20\n"),
              "40,20 true true|-80,20 false false|120,20 false false|");
}

TEST(MouseTest, ATurnedInputFieldTakesClicksOnlyOverItself)
{
    // An input field 100 x 20 pixels turned 45 degrees about (200, 200): a click at
    // (260, 205), inside the box around it but off the field, leaves the focus alone; one
    // at (230, 235), on the field, gives it the focus.
    const std::string source = scripted(R"(
        h = _root.createEmptyMovieClip("h", 1); h._x = 200; h._y = 200; h._rotation = 45;
        h.createTextField("tf", 1, 0, 0, 100, 20); h.tf.type = "input";
        l = {}; l.onMouseUp = function() { trace(Selection.getFocus()); }; Mouse.addListener(l);
    )");
    EXPECT_EQ(play(source, 3, "2 click 260 205\n3 click 230 235\n"), "null|_level0.h.tf|");
}

TEST(MouseTest, AClipKeepsItsClipActionsWhenAMovieIsLoadedIntoIt)
{
    // A holder placed with clip actions, as preloaders are written: the movie loaded into
    // it replaces its content, not its load, data, mouse and unload actions.
    test::TempDir dir;
    const std::string child = dir.file("child.qvm");
    const std::vector<uint8_t> bytes = assembleMovie(
        "movie version=8 rect=0,2000,0,2000\nscript\n" + MiniScript::compile("trace(\"child\");") + "end\nframe\n");
    std::ofstream(child, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto record = [](const char* mask, const std::string& script) {
        return std::string("  on ") + mask + "\n" + MiniScript::compile(script) + "  end\n";
    };
    const std::string source = R"(movie version=8 rect=0,8000,0,6000
sprite 1
  frame
end
place2 1 id=1 name="h" events
)" + record("0x1", "trace(\"load \" + this);") + record("0x100", "trace(\"data \" + this);") +
                               record("0x10", "trace(\"down \" + this);") + record("0x4", "trace(\"unload\");") +
                               "end\nscript\n  push \"file://" + child + "\" \"h\"\n  UrlRequestValue 64\n  ClipStop\nend\nframe\n";
    EXPECT_EQ(play(source, 4, "4 click 10 10\n"),
              "load _level0.h|unload|load _level0.h|child|data _level0.h|down _level0.h|");
}

TEST(MouseTest, AReleaseOffAPressedButtonThatMovedAwayIsAReleaseOutside)
{
    // A "catch me" button jumps away as it is pressed, so the mouse comes up where it no
    // longer is: that is a release outside, there and then. Passing the pointer over the
    // button afterwards only rolls over it; it does not release it. The same holds for a
    // button character of a menu panel that hides itself as it is pressed.
    const std::string clip = scripted(R"(
        c = _root.createEmptyMovieClip("c", 1); box(c, 100, 50); c._y = 200;
        c.onPress = function() { trace("press"); this._x = 300; };
        c.onRelease = function() { trace("release"); };
        c.onReleaseOutside = function() { trace("releaseOutside"); };
        c.onDragOut = function() { trace("dragOut"); };
        c.onDragOver = function() { trace("dragOver"); };
        c.onRollOver = function() { trace("rollOver"); };
        c.onRollOut = function() { trace("rollOut"); };
    )");
    EXPECT_EQ(play(clip, 6, "2 move 50 210\n3 down\n4 up\n5 move 320 210\n6 move 330 220\n6 move 500 290\n"),
              "rollOver|press|dragOut|releaseOutside|rollOver|rollOut|");

    const std::string button = "movie version=8 rect=0,8000,0,6000\n"
                               "shape 1 form=1 bounds=0,2000,0,1000\n  fill solid #3A5A80\n  style move=0,0 fill0=1\n"
                               "  edge 2000 0\n  edge 0 1000\n  edge -2000 0\n  edge 0 -1000\nend\n"
                               "button 2\n  record uodh 1 1\n  on press\n" +
                               MiniScript::compile("trace(\"press\"); b._y = 200;") + "  end\n  on release\n" +
                               MiniScript::compile("trace(\"release\");") + "  end\n  on releaseoutside\n" +
                               MiniScript::compile("trace(\"releaseOutside\");") + "  end\nend\n"
                               "place2 1 id=2 name=b\nscript\n  ClipStop\nend\nframe\n";
    EXPECT_EQ(play(button, 5, "2 move 20 20\n3 down\n4 up\n5 move 20 210\n5 move 30 220\n5 move 300 290\n"),
              "press|releaseOutside|");
}

TEST(MouseTest, AnEnabledOrTrackAsMenuGetterMayRemoveTheButtonItIsAskedFor)
{
    // Buttons that answer enabled and trackAsMenu through getters, as component classes
    // do; a panel whose getter closes it, the button asked among what goes (as the pointer
    // rolls over it, and as a press drags off it). The pointer goes on to the button left.
    struct Case {
        const char* member;
        const char* traced;
    } cases[] = {{"enabled", "panel goes|over c|"}, {"trackAsMenu", "over b|press b|panel goes|over c|"}};
    for (const Case& k : cases) {
        const char* member = k.member;
        const std::string source = scripted(std::string(R"(
            panel = _root.createEmptyMovieClip("panel", 1);
            b = panel.createEmptyMovieClip("b", 1); box(b, 100, 50);
            b.onRollOver = function() { trace("over b"); };
            b.onPress = function() { trace("press b"); };
            c = _root.createEmptyMovieClip("c", 2); box(c, 100, 50); c._y = 100;
            c.onRollOver = function() { trace("over c"); };
            b.addProperty(")") + member + R"(", function() { trace("panel goes"); panel.removeMovieClip(); return true; },
                          function(v) {});
        )");
        const std::string traced = play(source, 6, "2 move 10 10\n3 down\n4 move 10 110\n5 up\n6 move 20 120\n");
        EXPECT_EQ(traced, k.traced) << member;
    }
}

TEST(MouseTest, AHitAreaGetterThatRemovesClipsLeavesThePointerOnWhatIsLeft)
{
    // A clip acting as a button answers hitArea through a getter; the getter of a popup
    // closes it, that button among what goes, while the pointer looks for the button
    // under it. The pointer finds the button left below.
    const std::string source = scripted(R"(
        c = _root.createEmptyMovieClip("c", 1); box(c, 100, 100);
        c.onRollOver = function() { trace("over c"); };
        popup = _root.createEmptyMovieClip("popup", 2);
        b = popup.createEmptyMovieClip("b", 1); box(b, 50, 50);
        b.onRollOver = function() { trace("over b"); };
        b.addProperty("hitArea", function() { trace("popup goes"); popup.removeMovieClip(); return b; },
                      function(v) {});
    )");
    EXPECT_EQ(play(source, 3, "2 move 10 10\n3 move 20 20\n"), "popup goes|over c|");
}

TEST(MouseTest, AClickSoundPlaysOnWhenTheButtonClosesItsDialog)
{
    // A dialog's close button clicks as it is released, and its release takes the dialog
    // away: the click is heard all the same. A tenth of a second of a square wave.
    std::string samples;
    for (int i = 0; i < 4410; ++i)
        samples += (i / 50) % 2 ? "401F" : "C0E0";
    const std::string source = "movie version=8 rate=10 rect=0,8000,0,6000\n"
                               "shape 1 form=1 bounds=0,2000,0,1000\n  fill solid #3A5A80\n  style move=0,0 fill0=1\n"
                               "  edge 2000 0\n  edge 0 1000\n  edge -2000 0\n  edge 0 -1000\nend\n"
                               "sound 5 0x3E 4410 " + samples + "\n"
                               "button 2\n  record uodh 1 1\n  on release\n" +
                               MiniScript::compile("trace(\"close\"); _root.dialog.removeMovieClip();") +
                               "  end\nend\nbuttonsounds 2 release=5\n"
                               "sprite 3\n  place2 1 id=2 name=close\n  frame\nend\nexport 3 dialog\nscript\n" +
                               MiniScript::compile("_root.attachMovie(\"dialog\", \"dialog\", 1);") +
                               "  ClipStop\nend\nframe\n";
    test::ScriptedPlayer<> player;
    SoundCapture& capture = player.player.capture;
    capture.keepSamples();
    ASSERT_TRUE(player.open(assembleMovie(source), "file:///mouse.qvm"));
    InputScript input;
    std::string error;
    ASSERT_TRUE(input.parse("2 click 10 10\n", error)) << error;
    for (int f = 2; f <= 4; ++f) {
        input.applyThrough(player.host, f);
        player.tick();
    }
    capture.playUntil(400);
    EXPECT_EQ(player.take(), "close|");
    double energy = 0;
    for (int16_t v : capture.samples())
        energy += double(v) * v;
    EXPECT_GT(energy, 0);
}

TEST(MouseTest, OldButtonsDoNotTakeTheirTimelinesVariablesForTheirSettings)
{
    // Before version 6 a button has no script object: variables of the timeline it sits on
    // that happen to be called enabled or trackAsMenu are no settings of the button's.
    const std::string source = "movie version=5 rect=0,8000,0,6000\n"
                               "shape 1 form=1 bounds=0,2000,0,1000\n  fill solid #3A5A80\n  style move=0,0 fill0=1\n"
                               "  edge 2000 0\n  edge 0 1000\n  edge -2000 0\n  edge 0 -1000\nend\n"
                               "button 2\n  record uodh 1 1\n  on press,dragover\n" +
                               MiniScript::compile("trace(\"press\");") + "  end\n  on release\n" +
                               MiniScript::compile("trace(\"release\");") + "  end\nend\n"
                               "place2 1 id=2\nscript\n" +
                               MiniScript::compile("enabled = false; trackAsMenu = true;") + "  ClipStop\nend\nframe\n";
    EXPECT_EQ(play(source, 5, "2 move 20 20\n3 click 20 20\n4 move 300 200\n4 down\n5 move 20 20\n"),
              "press|release|");
}

TEST(MouseTest, AMaskLayerTakesThePointerWhereItShowsWhatItMasks)
{
    // A morph with a fill and a 20-pixel line masks a red clip acting as a button. As a
    // mask layer of its own only its fill shows the clip, so a press on the line's outer
    // half (95, 200) misses the clip; inside a clip used as the mask its line shows the
    // clip too, and the same press hits it.
    const std::string morph = "morph 1 start=1800,6200,1800,6200 end=1800,6200,1800,6200\n"
                              "  fill solid #00FF00FF #00FF00FF\n"
                              "  linestyle 400 400 #000000FF #000000FF\n"
                              "  style move=2000,2000 fill1=1 line=1\n"
                              "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\n"
                              "  endshape\n"
                              "  style move=2000,2000\n"
                              "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\n"
                              "end\n"
                              "sprite 3\n  place2 1 id=1\n  frame\nend\n"
                              "shape 2 form=3 bounds=0,8000,0,8000\n  fill solid #FF0000FF\n"
                              "  style move=0,0 fill1=1\n  edge 8000 0\n  edge 0 8000\n  edge -8000 0\n"
                              "  edge 0 -8000\nend\n"
                              "sprite 4\n  place2 1 id=2\n  frame\nend\n";
    const std::string press = MiniScript::compile(R"(c.onPress = function() { trace("press " + _root._xmouse); };)");
    const std::string input = "2 click 95 200\n2 click 105 200\n";
    for (int mask : {1, 3}) {
        const std::string source = "movie version=8 rect=0,8000,0,8000\n" + morph + "place2 1 id=" +
                                   std::to_string(mask) + " clipdepth=2\nplace2 2 id=4 name=c\nscript\n" + press +
                                   "ClipStop\nend\nframe\n";
        EXPECT_EQ(play(source, 3, input), mask == 1 ? "press 105|" : "press 95|press 105|") << mask;
    }
}


TEST(MouseTest, AnOldMovieMaskLayerTakesThePointerWithItsFillsOnly)
{
    // Version 5: a mask layer's own shape decides where the button under it is hit. The
    // shape's 20-pixel outline does not clip (only fills do), so a press on its outer half
    // (95, 200), where nothing of the button shows, misses the button.
    const std::string source = "movie version=5 rect=0,8000,0,8000\n"
                               "shape 1 form=1 bounds=1800,6200,1800,6200\n  fill solid #00FF00\n"
                               "  linestyle 400 #000000\n  style move=2000,2000 fill1=1 line=1\n"
                               "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\nend\n"
                               "shape 2 form=1 bounds=0,8000,0,8000\n  fill solid #FF0000\n"
                               "  style move=0,0 fill1=1\n  edge 8000 0\n  edge 0 8000\n  edge -8000 0\n"
                               "  edge 0 -8000\nend\n"
                               "button 3\n  record uodh 2 1\n  on press\n" +
                               MiniScript::compile("trace(\"press \" + _xmouse);") +
                               "  end\nend\n"
                               "place2 1 id=1 clipdepth=2\nplace2 2 id=3\nscript\n  ClipStop\nend\nframe\n";
    EXPECT_EQ(play(source, 3, "2 click 95 200\n2 click 105 200\n2 click 50 200\n"), "press 105|");
}

}  // namespace mouse_test
}  // namespace vx

