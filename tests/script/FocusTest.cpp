// The keyboard focus as forms meet it: fields and buttons reached by Tab, focus handlers
// that keep or move the focus, and fields rebuilt under the focus. Each movie is assembled
// from text, played by the headless player and worked with the input lines vexil-headless
// takes; the checks read the trace.

#include "movie/player/CorePlayer.h"
#include "tests/support/MiniScript.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/InputScript.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::MiniScript;

// Plays source for the frames with the input lines; returns the trace lines each followed by '|'.
std::string playForm(const std::string& source, int frames, const std::string& input)
{
    return test::playWithInput(source, frames, input, "file:///form.qvm");
}

TEST(FocusTest, AFieldThatKeepsTheFocusInItsKillHandlerHasTheLastWord)
{
    // A login form whose name field will not be left empty: the first Tab is refused by the
    // field's onKillFocus, which takes the focus back. The listeners' last word is that the
    // name field has the focus, the password field never heard it had it, and what is typed
    // goes into the name field; the next Tab moves on.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        _root.createTextField("user", 1, 20, 20, 150, 20);
        user.type = "input";
        _root.createTextField("pass", 2, 20, 50, 150, 20);
        pass.type = "input"; pass.password = true;
        user.onKillFocus = function(next) {
            trace("fill in your name first");
            Selection.setFocus(this);
            delete this.onKillFocus;
        };
        pass.onSetFocus = function(previous) { trace("pass from " + previous); };
        l = new Object();
        l.onSetFocus = function(previous, next) { trace(previous + " -> " + next); };
        Selection.addListener(l);
        k = new Object();
        k.onKeyUp = function() { trace(Selection.getFocus() + " " + user.text); };
        Key.addListener(k);
        Selection.setFocus(user);
    )") + "ClipStop\nend\nframe\n";
    EXPECT_EQ(playForm(source, 4, "2 key 9\n3 type bob\n4 key 9\n"),
              "null -> _level0.user|"
              "fill in your name first|_level0.pass -> _level0.user|_level0.user |"
              "pass from _level0.user|_level0.user -> _level0.pass|_level0.pass bob|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, AnInputFieldKeepsTheFocusWhenTheTimelineLoopsBackOverIt)
{
    // A timeline that loops with gotoAndPlay(1) over an input field bound to `answer`: the
    // loop rebuilds frame 1, and the user typing "4" and then "2" must still be typing into
    // the field. From version 6 the field standing stays (the rebuilt one goes); in a
    // version 5 movie whose field moved, the field of the rebuilt frame takes its place.
    struct Case {
        int version;
        const char* secondFrame;  // what frame 2 does to the field
        const char* focus;        // Selection.getFocus() while the field has the focus
    } cases[] = {{6, "", "_level0.instance1"}, {5, "place2 1 move translate=400,800\n", "_level0.answer"}};
    for (const Case& c : cases) {
        const std::string source = "movie version=" + std::to_string(c.version) + R"(
edittext 1 bounds=0,3000,0,400 border var=answer text=""
place2 1 id=1 translate=400,400
frame
)" + c.secondFrame + "frame\nscript\n" +
                                   MiniScript::compile(R"(
        trace(Selection.getFocus() + " " + answer + " " + Selection.getCaretIndex());
        gotoAndPlay(1);
    )") + "end\nframe\n";
        const std::string focus = c.focus;
        EXPECT_EQ(playForm(source, 5, "2 click 50 25\n2 type 4\n5 type 2\n"), focus + " 4 1|" + focus + " 42 2|")
            << "version " << c.version;
    }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, AVariableChangeHandlerMayRemoveTheFieldBeingTypedInto)
{
    // The handler of the field's variable runs as the key is typed and takes the field
    // away; the key is done with, and the next one finds no field to type into.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        _root.createTextField("f", 1, 20, 20, 150, 20);
        f.type = "input"; f.variable = "v";
        f.onChanged = function() { trace("onChanged"); };
        v_changed = function() { trace("changed " + v); f.removeTextField(); };
        Selection.setFocus(f);
    )") + "ClipStop\nend\nframe\n";
    EXPECT_EQ(playForm(source, 3, "2 type ab\n3 type c\n"), "changed a|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, AButtonThatRemovesItselfAsTheFocusReachesItLeavesTheFocusToNothing)
{
    // Tab reaches a, whose roll-over takes it away: nothing has the focus, the next Tab
    // reaches b and Enter presses it. Right from c, whose roll-out takes it away, finds
    // nothing to its right and nothing to go back to; Tab starts again from the top.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        button = function(name, depth, x, y) {
            var c = _root.createEmptyMovieClip(name, depth);
            c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(40, 0); c.lineTo(40, 20); c.lineTo(0, 20);
            c.endFill();
            c._x = x; c._y = y;
            c.onRelease = function() { trace("release " + this._name); };
        };
        button("a", 1, 10, 10); button("b", 2, 10, 60); button("c", 3, 10, 110);
        a.onRollOver = function() { trace("a goes"); this.removeMovieClip(); };
        c.onRollOut = function() { trace("c goes"); this.removeMovieClip(); };
        l = new Object();
        l.onSetFocus = function(previous, next) { trace(previous + " -> " + next); };
        Selection.addListener(l);
    )") + "ClipStop\nend\nframe\n";
    EXPECT_EQ(playForm(source, 7, "2 key 9\n3 key 9\n4 key 13\n5 key 9\n6 key 39\n7 key 9\n"),
              "a goes|null -> _level0.b|release b|_level0.b -> _level0.c|c goes|null -> _level0.b|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, AFieldThatRemovesItselfAsAClickGivesOrTakesItsFocusSpendsThePress)
{
    // A "click to edit" placeholder takes itself away as the click focuses it; a field that
    // takes itself away when a click off it takes its focus. Neither press goes further.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        _root.createTextField("hint", 1, 20, 20, 150, 20);
        hint.type = "input"; hint.text = "click to edit";
        hint.onSetFocus = function(previous) { trace("hint goes"); this.removeTextField(); };
        _root.createTextField("name", 2, 20, 60, 150, 20);
        name.type = "input"; name.text = "ann";
        name.onKillFocus = function(next) { trace("name goes"); this.removeTextField(); };
        _root.onMouseUp = function() { trace(Selection.getFocus()); };
    )") + "ClipStop\nend\nframe\n";
    EXPECT_EQ(playForm(source, 4, "2 click 50 25\n3 click 50 65\n4 click 300 300\n"),
              "hint goes|null|_level0.name|name goes|null|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, TabAndArrowsGetOnWhenATabEnabledGetterRemovesClips)
{
    // Widgets that answer tabEnabled through a getter, as component classes do; once the
    // first key is up, the getter of a tips panel takes the panel away as the next key
    // walks the tab order for the move, the focused widget among what goes. The walk
    // passes over what went, and Tab or an arrow moves the focus on from nothing.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        box = function(c) {
            c.beginFill(3368652, 100); c.moveTo(0, 0); c.lineTo(40, 0); c.lineTo(40, 20); c.lineTo(0, 20);
            c.endFill();
            c.onRelease = function() { trace("release " + this._name); };
        };
        tips = _root.createEmptyMovieClip("tips", 1);
        box(tips.createEmptyMovieClip("next", 1));
        box(tips.createEmptyMovieClip("close", 2)); tips.close._x = 100;
        box(_root.createEmptyMovieClip("ok", 2)); ok._y = 100;
        dismiss = function() {};
        tips.next.addProperty("tabEnabled", function() { dismiss(); return true; }, function(v) {});
        k = new Object();
        k.onKeyUp = function() {
            dismiss = function() { dismiss = function() { trace("tips go"); tips.removeMovieClip(); }; };
        };
        Key.addListener(k);
        l = new Object();
        l.onSetFocus = function(previous, next) { trace(previous + " -> " + next); };
        Selection.addListener(l);
        Selection.setFocus(tips.close);
    )") + "ClipStop\nend\nframe\n";
    for (const char* secondKey : {"39", "9"}) {
        EXPECT_EQ(playForm(source, 5, std::string("2 key 37\n3 key ") + secondKey + "\n4 key 9\n5 key 13\n"),
                  "null -> _level0.tips.close|_level0.tips.close -> _level0.tips.next|tips go|null -> _level0.ok|"
                  "release ok|")
            << "second key " << secondKey;
    }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, SetFocusOnAClipWhoseFocusEnabledGetterRemovesItFails)
{
    // A widget answers focusEnabled through a getter, as component classes do; a popup's
    // getter closes the popup as a script asks to focus it. Nothing gets the focus.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(
        popup = _root.createEmptyMovieClip("popup", 1);
        field = popup.createEmptyMovieClip("field", 1);
        field.addProperty("focusEnabled", function() { trace("popup goes"); popup.removeMovieClip(); return true; },
                          function(v) {});
        trace(Selection.setFocus(field));
        trace(Selection.getFocus());
    )") + "ClipStop\nend\nframe\n";
    EXPECT_EQ(playForm(source, 1, ""), "popup goes|false|null|");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, ShortcutKeysWorkWhateverTheTabOrderSays)
{
    // A game screen: a button s listens for Left (key condition), a button inside the clip p
    // for Home, and the clip q, acting as a button, for Right. Keeping them out of the tab
    // order, or giving the name field a tab index (which leaves out everything without one),
    // must not silence the shortcuts.
    for (const char* extra : {"", "f.tabIndex = 1;", "s.tabEnabled = false; q.tabEnabled = false;",
                              "p.tabChildren = false;", "p.keys.tabEnabled = false;"}) {
        const std::string source = R"(movie version=8 rect=0,11000,0,8000
shape 2 form=1 bounds=0,2000,0,600
  fill solid #3366CC
  style move=0,0 fill0=1
  edge 2000 0
  edge 0 600
  edge -2000 0
  edge 0 -600
end
button 3
  record uodh 2 1
  on 0 key=1
    push "left"
    TraceValue
  end
end
button 6
  record uodh 2 1
  on 0 key=3
    push "home"
    TraceValue
  end
end
sprite 4
  place2 1 id=6 name=keys translate=200,200
  frame
end
sprite 5
  place2 1 id=2
  frame
end
place2 1 id=3 name=s translate=200,2000
place2 2 id=4 name=p translate=200,3000
place2 3 id=5 name=q translate=200,6000 events
  on 0x20000 key=2
    push "right"
    TraceValue
  end
end
script
)" + MiniScript::compile(std::string(R"(_root.createTextField("f", 5, 10, 10, 100, 20); f.type = "input";)") +
                         extra) +
                                   "ClipStop\nend\nframe\n";
        EXPECT_EQ(playForm(source, 4, "2 key 37\n3 key 39\n4 key 36\n"), "left|right|home|") << extra;
    }
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(FocusTest, TheFocusRectangleGoesWithTheObjectItOutlines)
{
    // A button reached by Tab leaves the stage as the timeline moves on; a dialog's clip
    // reached by Tab is closed by the script as the next key goes down. The yellow rectangle
    // must not stay behind on the stage.
    const std::string timeline = R"(movie version=8 rect=0,8000,0,6000
shape 2 form=1 bounds=0,1000,0,600
  fill solid #3366CC
  style move=0,0 fill0=1
  edge 1000 0
  edge 0 600
  edge -1000 0
  edge 0 -600
end
button 3
  record uodh 2 1
end
place2 1 id=3 name=s translate=1000,1000
frame
frame
remove 1
frame
script
  ClipStop
end
frame
)";
    const std::string script = "movie version=8\nscript\n" + MiniScript::compile(R"(
        d = _root.createEmptyMovieClip("dialog", 1);
        d.beginFill(3368652, 100); d.moveTo(0, 0); d.lineTo(60, 0); d.lineTo(60, 30); d.lineTo(0, 30);
        d.endFill();
        d.onRelease = function() { trace("ok"); };
        k = new Object();
        k.onKeyUp = function() { k.onKeyDown = function() { d.removeMovieClip(); }; };
        Key.addListener(k);
    )") + "ClipStop\nend\nframe\n";
    for (const std::string& source : {timeline, script}) {
        test::ScriptedPlayer<> player;
        ASSERT_TRUE(player.open(assembleMovie(source), "file:///focus.qvm"));
        InputScript input;
        std::string error;
        ASSERT_TRUE(input.parse("2 key 9\n3 key 27\n", error)) << error;
        input.applyThrough(player.host, 2);
        player.tick();
        EXPECT_FALSE(player.host.keyInput().focusRect().isEmpty());
        input.applyThrough(player.host, 3);
        player.tick();
        player.tick();
        EXPECT_TRUE(player.host.keyInput().focusRect().isEmpty());
        EXPECT_EQ(player.take(), "");
    }
}

}  // namespace
}  // namespace vx
