// Text fields under the pointer and around seeks, played through the one player: the
// edit and link menus of a right click, link hover styles, a bound field read by script
// before the tick refreshed it, and the focus a seek gives back to a rebuilt field.

#include "movie/display/DrawingShape.h"
#include "platform/Clipboard.h"
#include "platform/CodePages.h"
#include "text/ime/ConversionModes.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/InputScript.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/text/FieldMoviePlayer.h"
#include "tests/text/TestFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <string>
#include <vector>

namespace vx {
namespace {

using test::MiniScript;
using test::call;
using test::get;
using test::newObject;
using test::set;
using test::setVar;
using test::trace;
using test::var;

std::string pushed(const std::string& item) { return "push " + item + "\n"; }

// A version-8 movie with a multiline HTML input field t (400 x 100 pixels at 10,10) showing
// a link and plain words; frame 1 runs the body, later frames the scripts given.
std::string linkMovie(const std::string& body, const std::vector<std::string>& later = {},
                      const std::string& fieldOptions = "")
{
    std::string source = "movie version=8 rect=0,11000,0,8000\n"
                         "edittext 1 bounds=0,8000,0,2000 multiline wordwrap html font=0 height=240 color=#000000FF " +
                         fieldOptions +
                         " text=\"\"\n"
                         "place2 1 id=1 name=t translate=200,200\n"
                         "script\n" +
                         set(var("t"), "htmlText",
                             pushed("\"<a href='page.html' target='side'>LINK</a> plain words\"")) +
                         body + "\nend\nframe\n";
    for (const std::string& script : later)
        source += "script\n" + script + "\nend\nframe\n";
    return source;
}

struct Played {
    std::string traced;
    std::vector<std::string> host;  // what the host was asked to show
};

// Plays the movie, then the input lines (frames from 2), one frame after each.
Played playInput(const std::string& source, const std::string& input, int frames)
{
    test::useTestFonts();
    test::ScriptedPlayer<> player;
    EXPECT_TRUE(player.open(assembleMovie(source), "file:///played.qvm"));
    InputScript script;
    std::string error;
    EXPECT_TRUE(script.parse(input, error)) << error;
    for (int frame = 2; frame <= frames; ++frame) {
        script.applyThrough(player.host, frame);
        player.tick();
    }
    return {player.take(), player.host.window().hostOperations};
}

struct ClipboardRecorder : platform::ClipboardHost {
    std::string text;
    bool readText(std::string& out) override { out = text; return !text.empty(); }
    bool writeText(const std::string& in) override { text = in; return true; }
    bool hasText() override { return !text.empty(); }
};

std::vector<std::string> menuLines(const std::vector<std::string>& host)
{
    std::vector<std::string> out;
    for (const std::string& line : host)
        if (line.rfind("context menu", 0) == 0 || line.rfind("browser", 0) == 0)
            out.push_back(line);
    return out;
}

TEST(FieldMenus, EditAndLinkMenusFollowTheFieldUnderThePointer)
{
    ClipboardRecorder clipboard;
    platform::installClipboardHost(&clipboard);
    // A click in the plain words focuses the field; its edit menu offers what the empty
    // selection allows; Select All, then Copy, put the text on the clipboard; Paste over
    // the selection puts it back; the menu over the link offers the link's commands.
    const std::string input = "2 click 300 20\n"
                              "3 menu 300 20\n"
                              "3 choose selectall\n"
                              "3 choose cut\n"  // one choice a menu
                              "4 menu 300 20\n"
                              "4 choose copy\n"
                              "5 menu 300 20\n"
                              "5 choose delete\n"
                              "6 menu 20 20\n";
    const std::string check = trace(get(var("t"), "text"));
    Played played = playInput(linkMovie("", {check, check, check, check, check}), input, 6);
    platform::installClipboardHost(nullptr);
    EXPECT_EQ(played.traced, "LINK plain words|LINK plain words|LINK plain words|||");
    EXPECT_EQ(clipboard.text, "LINK plain words");
    const std::vector<std::string> expected = {
        "context menu at 300,20: | Cut (off) | Copy (off) | Paste (off) | Delete (off) | - | Select All",
        "context menu selectall chosen",
        "context menu cut: not offered",
        "context menu at 300,20: | Cut | Copy | Paste (off) | Delete | - | Select All",
        "context menu copy chosen",
        "context menu at 300,20: | Cut | Copy | Paste | Delete | - | Select All",
        "context menu delete chosen",
        // Over the emptied field's former link nothing is left: the edit menu again.
        "context menu at 20,20: | Cut (off) | Copy (off) | Paste | Delete (off) | - | Select All",
    };
    EXPECT_EQ(menuLines(played.host), expected);
}

TEST(FieldMenus, TheMoviesOwnItemsJoinAFieldsEditMenu)
{
    // The root's ContextMenu adds its item to the edit menu, a separator after it as in
    // the window; over a link only the link's commands show. The right press gave the
    // field the focus with an empty selection: of the edit entries only Select All is offered.
    const std::string body =
        setVar("cm", newObject("ContextMenu")) +
        call(get(var("cm"), "customItems"), "push",
             {newObject("ContextMenuItem", {"\"Look up\"", "FuncDefine \"\"\n" + trace(pushed("\"looked up\"")) + "end\n"})}) +
        "Discard\n" + set(var("_root"), "menu", var("cm"));
    const Played played = playInput(linkMovie(body), "2 menu 300 20\n2 choose 0\n3 menu 20 20\n", 3);
    EXPECT_EQ(played.traced, "looked up|");
    const std::vector<std::string> expected = {
        "context menu at 300,20: | 0 Look up | - | Cut (off) | Copy (off) | Paste (off) | Delete (off) | - | Select All",
        "context menu item 0 chosen",
        "context menu at 20,20: | Open Link in New Window | Copy Link",
    };
    EXPECT_EQ(menuLines(played.host), expected);
}

TEST(FieldMenus, ARightPressGivesTheFieldTheFocusAndTheCaret)
{
    // Nothing has the focus: a right press past the end of the text focuses the field with
    // the caret there, so its menu can paste; a right press on the focused field keeps its
    // selection, so the menu can cut what is selected.
    ClipboardRecorder clipboard;
    clipboard.text = "!";
    platform::installClipboardHost(&clipboard);
    const std::string body = MiniScript::compile(R"(t.onSetFocus = function() { trace("focus"); };)");
    const std::string check = trace(get(var("t"), "text"));
    const std::string input = "2 menu 380 100\n"
                              "2 choose paste\n"
                              "3 menu 380 100\n"
                              "3 choose selectall\n"
                              "4 menu 300 20\n"
                              "4 choose cut\n";
    Played played = playInput(linkMovie(body, {check, check, check}), input, 4);
    platform::installClipboardHost(nullptr);
    EXPECT_EQ(played.traced, "focus|LINK plain words!|LINK plain words!||");
    EXPECT_EQ(clipboard.text, "LINK plain words!");
    const std::vector<std::string> expected = {
        "context menu at 380,100: | Cut (off) | Copy (off) | Paste | Delete (off) | - | Select All",
        "context menu paste chosen",
        "context menu at 380,100: | Cut (off) | Copy (off) | Paste | Delete (off) | - | Select All",
        "context menu selectall chosen",
        "context menu at 300,20: | Cut | Copy | Paste | Delete | - | Select All",
        "context menu cut chosen",
    };
    EXPECT_EQ(menuLines(played.host), expected);
}

TEST(FieldMenus, AFieldsOwnMenuServesItsEditMenu)
{
    // The field's ContextMenu, not the root's, joins the menu over the field, wherever the
    // pointer lies in its box (on a word or past the text); off the field the root's does.
    const std::string body = MiniScript::compile(R"(
        fm = new ContextMenu();
        fm.customItems.push(new ContextMenuItem("Field item", function(o) { trace("field " + o); }));
        t.menu = fm;
        rm = new ContextMenu();
        rm.customItems.push(new ContextMenuItem("Root item", function(o) { trace("root " + o); }));
        _root.menu = rm;)");
    const std::string input = "2 menu 300 20\n2 choose 0\n3 menu 380 100\n4 menu 300 200\n4 choose 0\n";
    for (const char* version : {"version=7", "version=8"}) {
        std::string source = linkMovie(body);
        source.replace(source.find("version=8"), 9, version);
        const Played played = playInput(source, input, 4);
        EXPECT_EQ(played.traced, "field _level0.t|root _level0|") << version;
        const std::vector<std::string> lines = menuLines(played.host);
        ASSERT_EQ(lines.size(), 5u) << version;
        EXPECT_EQ(lines[0].rfind("context menu at 300,20: | 0 Field item | - | Cut", 0), 0u) << lines[0];
        EXPECT_EQ(lines[2].rfind("context menu at 380,100: | 0 Field item | - | Cut", 0), 0u) << lines[2];
        EXPECT_EQ(lines[3].rfind("context menu at 300,200: | 0 Root item | - | Zoom In", 0), 0u) << lines[3];
    }
}

TEST(FieldMenus, LinkMenuOpensAndCopiesTheLink)
{
    ClipboardRecorder clipboard;
    platform::installClipboardHost(&clipboard);
    const std::string input = "2 menu 20 20\n2 choose copylink\n2 choose openlink\n3 menu 20 20\n3 choose cut\n"
                              "3 choose openlink\n3 choose openlink\n";
    Played played = playInput(linkMovie(""), input, 4);
    platform::installClipboardHost(nullptr);
    EXPECT_EQ(clipboard.text, "page.html");
    // One choice a menu: the second choice from the first menu is not offered.
    const std::vector<std::string> expected = {
        "context menu at 20,20: | Open Link in New Window | Copy Link",
        "context menu copylink chosen",
        "context menu openlink: not offered",
        "context menu at 20,20: | Open Link in New Window | Copy Link",
        "context menu cut: not offered",
        "context menu openlink chosen",
        "context menu openlink: not offered",
        "browser file:///page.html _blank",
    };
    EXPECT_EQ(menuLines(played.host), expected);

    // Off the field the player's own menu shows.
    played = playInput(linkMovie(""), "2 menu 300 300\n", 2);
    ASSERT_EQ(menuLines(played.host).size(), 1u);
    EXPECT_NE(menuLines(played.host)[0].find("Zoom In"), std::string::npos);
}

// A version-5 movie's text is in the system code page: its link reaches the clipboard as
// the same characters, as a copied selection does.
TEST(FieldMenus, CopyLinkOfAnOlderMovieKeepsItsCodePageCharacters)
{
    platform::setSystemCodePage(1252);
    ClipboardRecorder clipboard;
    platform::installClipboardHost(&clipboard);
    const std::string source = "movie version=5 rect=0,11000,0,8000\n"
                               "edittext 1 bounds=0,8000,0,2000 html readonly font=0 height=240 color=#000000FF "
                               "text=\"<a href='caf\\xE9.html'>LINK</a> plain\"\n"
                               "place2 1 id=1 name=t translate=200,200\nframe\nframe\nframe\n";
    Played played = playInput(source, "2 menu 20 20\n2 choose copylink\n", 3);
    platform::installClipboardHost(nullptr);
    platform::resetSystemCodePage();
    ASSERT_FALSE(menuLines(played.host).empty());
    EXPECT_EQ(menuLines(played.host)[0], "context menu at 20,20: | Open Link in New Window | Copy Link");
    EXPECT_EQ(clipboard.text, "caf\xC3\xA9.html");
}

TEST(FieldMenus, ALinkWhoseMovieWentWhileItsMenuWasOpenLoadsNothing)
{
    // The link's movie plays on level 1 and is unloaded while its menu is open.
    test::useTestFonts();
    test::TempDir dir;
    const std::string child = dir.file("links.qvm");
    const std::vector<uint8_t> bytes = assembleMovie(linkMovie(""));
    std::ofstream(child, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie("movie version=8 rect=0,11000,0,8000\nscript\n  push \"file://" + child +
                                          "\" \"_level1\"\n  UrlRequestValue 0\nend\nframe\nframe\nframe\n"),
                            "file:///played.qvm"));
    player.tick(2);
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("3 menu 20 20\n", error)) << error;
    script.applyThrough(player.host, 3);
    ASSERT_EQ(player.host.contextMenu.linkUrl(), "page.html");
    player.host.unloadLevel(1);
    player.host.contextMenu.runTextCommand(ContextMenuModel::TextCommand::OpenLink);
    player.tick(2);
    for (const std::string& line : player.host.window().hostOperations)
        EXPECT_EQ(line.rfind("browser", 0), std::string::npos) << line;
}

TEST(FieldMenus, LinkStylesFollowThePointer)
{
    // A:hover colours the link under the pointer, A:active while the button is down; the
    // link's own colour comes back when the pointer leaves.
    const std::string css = var("css");
    const std::string body = setVar("css", newObject("TextField.StyleSheet")) +
                             call(css, "parseCSS", {"\"a { color: #0000FF; } A:hover { color: #FF0000; } "
                                                    "A:active { color: #00FF00; }\""}) +
                             "Discard\n" + set(var("t"), "styleSheet", css) +
                             set(var("t"), "htmlText", pushed("\"<a href='x.html'>LINK</a> words\""));
    const std::string colours = trace(get(call(var("t"), "getTextFormat", {"0"}), "color") +
                                      pushed("\" \"") + "ValueAdd\n" +
                                      get(call(var("t"), "getTextFormat", {"6"}), "color") + "ValueAdd\n");
    const std::string input = "2 move 20 20\n3 down\n4 up\n4 move 300 80\n";
    const Played played = playInput(linkMovie(body + colours, {colours, colours, colours}), input, 4);
    EXPECT_EQ(played.traced, "255 0|16711680 0|65280 0|255 0|") << "blue, hover red, active green, blue again";
}

TEST(FieldMenus, APressPutsTheCaretWhereItLandsAndOpensTheLinkPressed)
{
    // A field pressed takes the focus without its whole text selected: a field taller in
    // text than in view does not scroll to the end of such a selection before the press is
    // placed, so the caret lands under the pointer and the link let go of is the one pressed.
    std::string html = "<a href='asfunction:hit,one'>LINK</a> plain words";
    for (int i = 0; i < 12; ++i)
        html += "<p>line</p>";
    const std::string source =
        "movie version=8 rect=0,11000,0,8000\n"
        "edittext 1 bounds=0,8000,0,600 multiline wordwrap html font=0 height=240 color=#000000FF text=\"\"\n"
        "place2 1 id=1 name=t translate=200,200\n"
        "script\n" +
        set(var("t"), "htmlText", pushed("\"" + html + "\"")) +
        "FuncDefine \"hit\" \"a\"\n" + trace(pushed("\"hit \"") + var("a") + "ValueAdd\n") + "end\n"
        "end\nframe\nframe\nframe\nframe\n"
        "script\n" +
        trace(get(var("t"), "scroll")) + trace(call(var("Selection"), "getBeginIndex")) +
        trace(call(var("Selection"), "getEndIndex")) + "ClipStop\nend\nframe\n";
    const Played played = playInput(source, "2 move 20 20\n3 down\n4 up\n", 6);
    EXPECT_EQ(played.traced, "hit one|1|1|1|");
}

TEST(FieldMenus, APressOffTheFieldsTakesTheTypingFocusAndLeavesTheButtonItsPress)
{
    // Typed into t, then a press on a drawn button beside it: the field loses the focus
    // (onKillFocus), the button still gets its press and release, and what is typed next
    // reaches no field (t holds what it had when it is pressed again).
    const std::string source = linkMovie(MiniScript::compile(R"(
        t.type = "input"; t.text = "";
        t.onKillFocus = function() { trace("kill"); };
        t.onSetFocus = function() { trace("focus " + t.text); };
        b = _root.createEmptyMovieClip("b", 5);
        b.beginFill(3368652, 100); b.moveTo(0, 0); b.lineTo(40, 0); b.lineTo(40, 20); b.lineTo(0, 20);
        b.endFill();
        b._x = 300; b._y = 200;
        b.onRelease = function() { trace("button"); trace(Selection.getFocus()); };
    )") + "ClipStop\n");
    const Played played =
        playInput(source, "2 click 30 20\n3 type ab\n4 click 310 210\n5 type cd\n6 click 30 20\n", 7);
    EXPECT_EQ(played.traced, "focus |kill|button|null|focus ab|");
}

TEST(FieldMenus, CtrlZUndoesTypingUnlessTheMovieTrapsAllKeys)
{
    // "ab" typed into t, then Ctrl+Z: the typing is taken back, unless the movie keeps
    // every key for itself with its host command, as the window does; then the key is the
    // movie's and the text stays.
    for (const bool trap : {false, true}) {
        SCOPED_TRACE(trap);
        const std::string source =
            linkMovie(MiniScript::compile(R"(
                t.type = "input"; t.text = "";
                t.onChanged = function() { trace(t.text); };
            )") + (trap ? "UrlRequest \"QXCommand:trapallkeys\" \"true\"\n" : "") + "ClipStop\n");
        const Played played =
            playInput(source, "2 click 30 20\n3 type ab\n4 keydown 17\n4 key 90\n4 keyup 17\n", 5);
        EXPECT_EQ(played.traced, trap ? "ab|ab|" : "ab|ab||");
    }
}

TEST(FieldMenus, BoundFieldShowsItsVariableBeforeEachMember)
{
    // The variable changed in this frame: the field's members see the new text at once.
    const std::string body = setVar("v", pushed("\"fresh\"")) + trace(get(var("t"), "text")) +
                             trace(get(var("t"), "length"));
    const Played played = playInput(linkMovie(body, {}, "var=v"), "", 1);
    EXPECT_EQ(played.traced, "fresh|5|");
}

TEST(FieldMenus, SeekGivesTheFocusBackToTheRebuiltField)
{
    // Frame 1 focuses the bound field and selects part of it; frame 2 removes it and
    // frame 3 places it again: a seek to frame 3 passes over the removal, and the new
    // field takes back the focus and the selection.
    const std::string source =
        "movie version=8 rect=0,11000,0,8000\n"
        "edittext 1 bounds=0,8000,0,2000 multiline wordwrap font=0 height=240 color=#000000FF var=v text=\"\"\n"
        "place2 1 id=1 name=t translate=200,200\n"
        "script\n" +
        setVar("v", pushed("\"remember me\"")) + trace(get(var("t"), "text")) +
        call(var("Selection"), "setFocus", {"\"t\""}) + "Discard\n" +
        call(var("Selection"), "setSelection", {"3", "8"}) + "Discard\n" + trace(call(var("Selection"), "getFocus")) + "FrameGoto 2\n" +
        trace(call(var("Selection"), "getFocus")) + trace(call(var("Selection"), "getBeginIndex")) +
        trace(call(var("Selection"), "getEndIndex")) +
        "end\nframe\n"
        "remove 1\nframe\n"
        "place2 1 id=1 name=t translate=200,200\nframe\n";
    const Played played = playInput(source, "", 1);
    EXPECT_EQ(played.traced, "remember me|_level0.t|_level0.t|3|8|");
}

// A version-8 movie with a 40-pixel square exported as "square" and a wrapping HTML
// field t (400 x 100 pixels at 10,10) whose HTML is given.
std::string imageMovie(const std::string& html, const std::string& more = "")
{
    return "movie version=8 rect=0,11000,0,8000\n"
           "shape 1 form=1 bounds=0,800,0,800\n  fill solid #C03030\n  style move=0,0 fill0=1\n"
           "  edge 800 0\n  edge 0 800\n  edge -800 0\n  edge 0 -800\nend\n"
           "sprite 2\n  place2 1 id=1\n  frame\nend\n"
           "export 2 square\n"
           "edittext 3 bounds=0,8000,0,2000 multiline wordwrap html font=0 height=240 color=#000000FF text=\"\"\n"
           "place2 1 id=3 name=t translate=200,200\n"
           "script\n" +
           set(var("t"), "htmlText", pushed("\"" + html + "\"")) + more + "\nend\nframe\n";
}

TEST(FieldImages, SymbolImagesFloatBesideTheTextTheyStandIn)
{
    const std::string words = "one two three four five six seven eight nine ten eleven twelve";
    test::FieldMoviePlayer player(assembleMovie(imageMovie(
                                      "<img src='square' width='40' height='40' hspace='4' id='pic'>" + words +
                                      " <a href='x.html'><img src='square' width='20' height='20' align='right'></a>" +
                                      words + " " + words + " " + words + " " + words)),
                                  "file:///played.qvm");
    ASSERT_TRUE(player.ok);
    EditText* field = player.field(1);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->inlineImages().size(), 2u);
    // The first image stands before any text: it floats from the top, the lines beside it
    // start right of it (48 pixels: its width and twice its hspace) until it ends.
    const FieldImage& left = field->inlineImages()[0];
    EXPECT_TRUE(left.reserving);
    EXPECT_EQ(left.top, 0);
    ASSERT_GE(field->lineCount(), 4);
    LineLayout layout;
    ASSERT_TRUE(field->lineLayout(0, layout));
    EXPECT_EQ(field->line(0).imageLeft, field->scaleLength(48 * 20, false));
    EXPECT_GE(layout.startX, field->textRect().xmin + field->line(0).imageLeft);
    int32_t besideLeft = 0;
    for (int32_t i = 0; i < field->lineCount(); ++i)
        besideLeft += field->line(i).imageLeft > 0 ? 1 : 0;
    EXPECT_GE(besideLeft, 2);  // 40 pixels are more than one line of 12-point text
    EXPECT_LT(besideLeft, field->lineCount());
    // Its clip sits in the field, named by its id, at hspace from the left and the default
    // vspace of 8 pixels from the top.
    DisplayObject* object = Display::findChild(player.host.level0()->object(), 1);
    ASSERT_NE(object, nullptr);
    const DisplayObject* clip = Display::findChild(object, left.clipDepth);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name, "pic");
    EXPECT_EQ(clip->matrix.tx, 4 * 20);
    EXPECT_EQ(clip->matrix.ty, 8 * 20);
    // Each clip has a mask of its own 10000 depths above it that shows it only inside the
    // field's box: the two are linked as a script links a clip and its mask.
    const DisplayObject* mask = Display::findChild(object, left.clipDepth + 10000);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->name, "clipper-o-Depth" + std::to_string(left.clipDepth));
    EXPECT_TRUE(mask->flags & DisplayObject::kIsMask);
    EXPECT_EQ(mask->extras().maskPartner, clip);
    EXPECT_EQ(clip->extras().maskPartner, mask);
    // The second floats right from below the line it stands in, and carries its link.
    const FieldImage& right = field->inlineImages()[1];
    EXPECT_TRUE(right.reserving);
    EXPECT_GT(right.top, 0);
    EXPECT_EQ(right.image.linkUrl, "x.html");
    const DisplayObject* rightClip = Display::findChild(object, right.clipDepth);
    ASSERT_NE(rightClip, nullptr);
    EXPECT_EQ(rightClip->matrix.tx, (400 - 8 - 20 - 4) * 20);  // the default hspace of 8
    std::string target;
    const int32_t inImageX = field->textRect().xmax - field->scaleLength(10 * 20, false);
    const int32_t inImageY = field->textRect().ymin + right.top + field->scaleLength(10 * 20, true);
    EXPECT_EQ(field->linkAtPoint(inImageX, inImageY, &target), "x.html");
    // Pressed on the image and let go elsewhere on it, its link opens all the same.
    const double pixels = 100.0 / field->scaleLength(2000, true);
    const int32_t imageX = 10 + 376 + 4, imageY = 10 + int32_t(right.top * pixels) + 4;
    player.host.handleMouseMove(imageX, imageY);
    player.host.handleMouseDown(imageX, imageY);
    player.host.handleMouseMove(imageX + 10, imageY + 10);
    player.host.handleMouseUp(imageX + 10, imageY + 10);
    player.tick();
    EXPECT_NE(std::find(player.host.window().hostOperations.begin(), player.host.window().hostOperations.end(),
                        "browser file:///x.html _self"),
              player.host.window().hostOperations.end());

    // Deleting the text an image stands on takes the image and its clip away.
    const int32_t depth = left.clipDepth;
    field->deleteRange(0, 1);
    ASSERT_EQ(field->inlineImages().size(), 1u);
    EXPECT_EQ(Display::findChild(object, depth), nullptr);
    // New HTML without images takes the rest.
    field->setHtmlText("plain", true);
    EXPECT_TRUE(field->inlineImages().empty());
    EXPECT_EQ(object->firstChild, nullptr);
}

TEST(FieldImages, SymbolImagesTakeTheSymbolsSizeOrScaleToTheTags)
{
    // The exported clip shows a 40-pixel square: without a size in the tag the image is
    // that big and the lines beside it make room for it; with one, the clip is scaled to it.
    test::FieldMoviePlayer player(
        assembleMovie(imageMovie("<img src='square' id='own' hspace='2'>one two three four five six seven "
                                 "eight nine ten<br><img src='square' width='20' height='10' id='small'>more words")),
        "file:///played.qvm");
    ASSERT_TRUE(player.ok);
    EditText* field = player.field(1);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->inlineImages().size(), 2u);
    const FieldImage& own = field->inlineImages()[0];
    EXPECT_EQ(own.image.width, 40);
    EXPECT_EQ(own.image.height, 40);
    EXPECT_EQ(field->line(0).imageLeft, field->scaleLength((40 + 2 * 2) * 20, false));
    DisplayObject* object = Display::findChild(player.host.level0()->object(), 1);
    ASSERT_NE(object, nullptr);
    const DisplayObject* small = Display::findChild(object, field->inlineImages()[1].clipDepth);
    ASSERT_NE(small, nullptr);
    EXPECT_DOUBLE_EQ(small->matrix.getA(), 0.5);
    EXPECT_DOUBLE_EQ(small->matrix.getD(), 0.25);
}

TEST(FieldImages, FileImagesLoadIntoTheirClipsAndTakeTheirSize)
{
    // Two pictures from beside the movie: one with the tag's size, which scales it, one
    // without, which gives its own and moves the text aside once it has arrived.
    test::TempDir dir;
    fixtures::PngSpec spec;
    spec.width = 30;
    spec.height = 20;
    const fixtures::Bytes png = fixtures::makePng(spec);
    std::ofstream(dir.file("pic.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                 std::streamsize(png.size()));
    test::FieldMoviePlayer player(
        assembleMovie(imageMovie("<img src='pic.png' width='60' height='40' id='big'>first words<br>" +
                                 std::string(60, 'x') + " <img src='pic.png' align='right' id='own'>more words and more words and more words and more "
                                 "words and more words and more words and more words and more words and more")),
        ("file://" + dir.file("played.qvm")).c_str());
    ASSERT_TRUE(player.ok);
    EditText* field = player.field(1);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->inlineImages().size(), 2u);
    EXPECT_EQ(field->inlineImages()[1].image.width, 0);
    player.tick(3);
    const FieldImage& big = field->inlineImages()[0];
    const FieldImage& own = field->inlineImages()[1];
    EXPECT_TRUE(big.loaded);
    EXPECT_TRUE(own.loaded);
    DisplayObject* object = Display::findChild(player.host.level0()->object(), 1);
    const DisplayObject* bigClip = Display::findChild(object, big.clipDepth);
    ASSERT_NE(bigClip, nullptr);
    EXPECT_DOUBLE_EQ(bigClip->matrix.getA(), 2.0);
    EXPECT_DOUBLE_EQ(bigClip->matrix.getD(), 2.0);
    EXPECT_EQ(own.image.width, 30);
    EXPECT_EQ(own.image.height, 20);
    // The line after the right one's takes its room now (with the default hspace of 8
    // pixels on each side).
    bool besideRight = false;
    for (int32_t i = 0; i < field->lineCount(); ++i)
        besideRight = besideRight || field->line(i).imageRight == field->scaleLength((30 + 2 * 8) * 20, false);
    EXPECT_TRUE(besideRight);
}

TEST(FieldImages, MasksFollowTheFieldsBox)
{
    // The field is made narrower and shorter by script a frame later: the image's mask
    // shows the new box, less the bottom gutter, from the next tick on.
    test::FieldMoviePlayer player(
        assembleMovie(imageMovie("<img src='square' width='40' height='40' id='pic'>words") + "script\n" +
                      set(var("t"), "_width", "push 150\n") + set(var("t"), "_height", "push 30\n") +
                      "ClipStop\nend\nframe\n"),
        "file:///played.qvm");
    ASSERT_TRUE(player.ok);
    EditText* field = player.field(1);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->inlineImages().size(), 1u);
    DisplayObject* object = Display::findChild(player.host.level0()->object(), 1);
    ASSERT_NE(object, nullptr);
    const DisplayObject* mask = Display::findChild(object, field->inlineImages()[0].clipDepth + 10000);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(mask->drawing(), nullptr);
    EXPECT_EQ(mask->drawing()->edgeBounds(), (Rect{0, 400 * 20, 0, 100 * 20 - 60}));
    player.tick();
    EXPECT_EQ(mask->drawing()->edgeBounds(), (Rect{0, 150 * 20, 0, 30 * 20 - 60}));
    EXPECT_EQ(mask->extras().maskPartner, Display::findChild(object, field->inlineImages()[0].clipDepth));
}

TEST(FieldImages, UndoPutsBackTheImagesOfTheTextItTookAway)
{
    // Two images stand on the spaces of "ab_cd_ef"; the user selects from b to e and
    // deletes the selection, types over it, or types over it and goes on typing: the
    // images go with their characters, and Ctrl+Z brings back the text with both images,
    // each with its clip and mask again.
    const char* const edits[] = {"1 key 46\n", "1 type xy\n", "1 type x\n1 type yz\n"};
    for (const char* edit : edits) {
        SCOPED_TRACE(edit);
        test::FieldMoviePlayer player(
            assembleMovie(imageMovie("ab<img src='square' width='40' height='40' id='pic'>cd"
                                     "<img src='square' width='20' height='20' id='small'>ef",
                                     call(var("Selection"), "setFocus", {"\"t\""}) + "Discard\n" +
                                         call(var("Selection"), "setSelection", {"1", "7"}) + "Discard\n")),
            "file:///played.qvm");
        ASSERT_TRUE(player.ok);
        EditText* field = player.field(1);
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(field->plainText(), u"ab cd ef");
        InputScript input;
        std::string error;
        ASSERT_TRUE(input.parse(std::string(edit) + "2 keydown 17\n2 key 90\n2 keyup 17\n", error)) << error;
        input.applyThrough(player.host, 1);
        EXPECT_TRUE(field->inlineImages().empty());
        input.applyThrough(player.host, 2);
        EXPECT_EQ(field->plainText(), u"ab cd ef");
        ASSERT_EQ(field->inlineImages().size(), 2u);
        DisplayObject* object = Display::findChild(player.host.level0()->object(), 1);
        ASSERT_NE(object, nullptr);
        const char* const names[] = {"pic", "small"};
        const size_t positions[] = {2, 5};
        for (size_t i = 0; i < 2; ++i) {
            const FieldImage& image = field->inlineImages()[i];
            EXPECT_EQ(image.image.position, positions[i]);
            const DisplayObject* clip = Display::findChild(object, image.clipDepth);
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->name, names[i]);
            EXPECT_NE(Display::findChild(object, image.clipDepth + 10000), nullptr);
        }
    }
}

TEST(FieldImages, MissingSymbolsAndImagesBeforeVersion7)
{
    // A symbol the movie does not have leaves the image without a clip; the text still
    // lays out.
    test::FieldMoviePlayer player(assembleMovie(imageMovie("<img src='nothing' width='30' height='30'>text")),
                                  "file:///played.qvm");
    ASSERT_TRUE(player.ok);
    EditText* field = player.field(1);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->inlineImages().size(), 1u);
    EXPECT_EQ(field->inlineImages()[0].clipDepth, -1);
    EXPECT_EQ(field->plainText(), u" text");
}

TEST(FieldMenus, SelectionFindsFieldsByTheirVariable)
{
    // setFocus with a path that names no clip focuses the field bound to that variable;
    // getFocus names a field of a newer movie by its own path (an unnamed one has its
    // automatic name), one of an older movie by its variable.
    auto source = [](int version) {
        return "movie version=" + std::to_string(version) + " rect=0,11000,0,8000\n"
        "edittext 1 bounds=0,8000,0,2000 multiline wordwrap font=0 height=240 color=#000000FF var=score text=\"\"\n"
        "place2 1 id=1 translate=200,200\n"
        "edittext 2 bounds=0,8000,0,2000 font=0 height=240 color=#000000FF var=other text=\"\"\n"
        "place2 2 id=2 name=named translate=200,3000\n"
        "script\n" +
        trace(call(var("Selection"), "setFocus", {"\"score\""})) + trace(call(var("Selection"), "getFocus")) +
        trace(call(var("Selection"), "setFocus", {"\"nothing\""})) + trace(call(var("Selection"), "getFocus")) +
        trace(call(var("Selection"), "setFocus", {"\"other\""})) + trace(call(var("Selection"), "getFocus")) +
        trace(call(var("Selection"), "setSelection", {"0", "1", "2"}) + "TypeName\n") + "\nend\nframe\n";
    };
    EXPECT_EQ(playInput(source(8), "", 1).traced, "true|_level0.instance1|false|_level0.instance1|true|_level0.named|undefined|");
    EXPECT_EQ(playInput(source(5), "", 1).traced, "true|_level0.score|false|_level0.score|true|_level0.other|undefined|");
}

TEST(FieldMenus, TheWheelScrollsTheFieldUnderThePointer)
{
    // Three notches down scroll three lines; up again past the top stops at the first;
    // a field with mouseWheelEnabled off stays where it is. Its Mouse listeners hear the
    // wheel either way.
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += "line " + std::to_string(i) + "<br>";
    const std::string body = setVar("m", newObject("Object")) +
                             set(var("m"), "onMouseWheel",
                                 "FuncDefine \"\" \"d\"\n" + trace(pushed("\"wheel \"") + var("d") + "ValueAdd\n") +
                                 "end\n") +
                             call(var("Mouse"), "addListener", {var("m")}) + "Discard\n";
    const std::string scroll = trace(get(var("t"), "scroll"));
    const std::string off = set(var("t"), "mouseWheelEnabled", "push false\n");
    const Played played = playInput(linkMovie(set(var("t"), "htmlText", pushed("\"" + lines + "\"")) + body,
                                              {scroll, scroll, off + scroll, scroll}),
                                    "2 move 100 40\n2 wheel -3\n3 wheel 5\n5 wheel -2\n", 5);
    EXPECT_EQ(played.traced, "wheel -3|4|wheel 5|1|1|wheel -2|1|");
}

TEST(FieldMenus, ConversionModesByCodePage)
{
    EXPECT_EQ(conversionModeName(932, 25), "JAPANESE_HIRAGANA");
    EXPECT_EQ(conversionModeName(932, 1049), "JAPANESE_HIRAGANA");  // with the symbol bit
    EXPECT_EQ(conversionModeName(932, 1024), "UNKNOWN");
    EXPECT_EQ(conversionModeName(949, 9), "KOREAN");
    EXPECT_EQ(conversionModeName(950, 8), "ALPHANUMERIC_FULL");
    EXPECT_EQ(conversionModeName(1252, 0), "UNKNOWN");
    int32_t status = -1;
    EXPECT_FALSE(conversionModeStatus(949, "JAPANESE_HIRAGANA", status));
    EXPECT_FALSE(conversionModeStatus(932, "japanese_hiragana", status));
    EXPECT_TRUE(conversionModeStatus(936, "CHINESE", status));
    EXPECT_EQ(status, 1);
}

TEST(FieldMenus, ImeThroughTheHostsInputMethod)
{
    // Without an input method every member gives its failure value; with a Japanese
    // keyboard's the modes read and set by name, and a composition shows in the focused
    // field only.
    const std::string ime = get(var("System"), "IME");
    const std::string body =
        trace(call(ime, "getEnabled")) + trace(call(ime, "setEnabled", {"true"})) + trace(call(ime, "getEnabled")) +
        trace(call(ime, "setEnabled", {"1"})) + trace(call(ime, "getConversionMode")) +
        trace(call(ime, "setConversionMode", {"\"KOREAN\""})) +
        trace(call(ime, "setConversionMode", {"\"JAPANESE_HIRAGANA\""})) + trace(call(ime, "getConversionMode")) +
        trace(call(ime, "setCompositionString", {"\"ka\""})) +
        call(var("Selection"), "setFocus", {"\"t\""}) + "Discard\n" +
        trace(call(ime, "setCompositionString", {"\"\""})) +
        trace(call(ime, "setCompositionString", {"\"ka\""})) + trace(get(var("t"), "length")) +
        trace(call(ime, "doConversion"));
    test::useTestFonts();
    for (int32_t codePage : {0, 932}) {
        test::ScriptedPlayer<> player;
        player.host.window().imeCodePage = codePage;
        ASSERT_TRUE(player.open(assembleMovie(linkMovie(set(var("t"), "htmlText", pushed("\"\"")) + body)),
                                "file:///played.qvm"));
        EXPECT_EQ(player.take(), codePage == 0
                                     ? "false|false|false|false|UNKNOWN|false|false|UNKNOWN|false|false|false|0|false|"
                                     : "false|true|true|false|UNKNOWN|false|true|JAPANESE_HIRAGANA|false|false|true|2|false|");
    }
}

TEST(FieldMenus, ACompositionShowsInTheFieldsFontAndSize)
{
    // The input method's composition is drawn in the field itself, at the caret, in the
    // format new text takes there: the field's font and size.
    const std::string ime = get(var("System"), "IME");
    const std::string format = "push \"f\"\n" + newObject("TextFormat") + "VarWrite\n" +
                               set(var("f"), "font", pushed("\"_serif\"")) + set(var("f"), "size", pushed("30")) +
                               call(var("t"), "setNewTextFormat", {var("f")}) + "Discard\n";
    const std::string composed = "push \"g\"\n" + call(var("t"), "getTextFormat", {"0", "2"}) + "VarWrite\n";
    const std::string body = set(var("t"), "htmlText", pushed("\"\"")) + format +
                             call(var("Selection"), "setFocus", {"\"t\""}) + "Discard\n" +
                             call(ime, "setCompositionString", {"\"\xE3\x81\x8B\xE3\x81\x8D\""}) + "Discard\n" +
                             trace(get(var("t"), "length")) + composed + trace(get(var("g"), "font")) +
                             trace(get(var("g"), "size"));
    test::useTestFonts();
    test::ScriptedPlayer<> player;
    player.host.window().imeCodePage = 932;
    ASSERT_TRUE(player.open(assembleMovie(linkMovie(body)), "file:///played.qvm"));
    EXPECT_EQ(player.take(), "2|_serif|30|");
}

// Two input fields, t and u (u bound to the variable v), whose onChanged handlers trace the
// field and its text; frame 1 runs the body, later frames the scripts given. The input
// method is a Japanese keyboard's.
Played playComposing(const std::string& body, const std::vector<std::string>& later, const std::string& input,
                     int frames)
{
    const std::string onChanged = "FuncDefine \"\" \"f\"\n" +
                                  trace(pushed("\"changed \"") + get(var("f"), "_name") + "ValueAdd\n" +
                                        pushed("\" \"") + "ValueAdd\n" + get(var("f"), "text") + "ValueAdd\n") +
                                  "end\n";
    std::string source = "movie version=8 rect=0,11000,0,8000\n"
                         "edittext 1 bounds=0,8000,0,600 font=0 height=240 color=#000000FF text=\"\"\n"
                         "edittext 2 bounds=0,8000,0,600 font=0 height=240 color=#000000FF var=v text=\"\"\n"
                         "place2 1 id=1 name=t translate=200,200\n"
                         "place2 2 id=2 name=u translate=200,1200\n"
                         "script\n" +
                         set(var("t"), "onChanged", onChanged) + set(var("u"), "onChanged", onChanged) + body +
                         "\nend\nframe\n";
    for (const std::string& script : later)
        source += "script\n" + script + "\nend\nframe\n";
    test::useTestFonts();
    test::ScriptedPlayer<> player;
    player.host.window().imeCodePage = 932;
    EXPECT_TRUE(player.open(assembleMovie(source), "file:///played.qvm"));
    InputScript script;
    std::string error;
    EXPECT_TRUE(script.parse(input, error)) << error;
    for (int frame = 2; frame <= frames; ++frame) {
        script.applyThrough(player.host, frame);
        player.tick();
    }
    return {player.take(), player.host.window().hostOperations};
}

std::string composeIn(const char* field, const char* text)
{
    return call(var("Selection"), "setFocus", {"\"" + std::string(field) + "\""}) + "Discard\n" +
           call(get(var("System"), "IME"), "setCompositionString", {"\"" + std::string(text) + "\""}) + "Discard\n";
}

TEST(FieldMenus, ACommittedCompositionChangesTheFieldOnce)
{
    // The composition shows in the field but is not yet its text: the commit of the same
    // character is the change that onChanged tells, in a bound field as in another. The
    // bound field keeps showing the composition while its variable holds only what was
    // committed.
    const std::string boundText = trace(get(var("u"), "text") + pushed("\" v=\"") + "ValueAdd\n" + var("v") +
                                        "ValueAdd\n");
    const Played played = playComposing(composeIn("t", "\xE3\x81\x8B"),
                                        {trace(get(var("t"), "text")), "", composeIn("u", "\xE3\x81\x8D"),
                                         boundText, boundText, boundText},
                                        "3 type \xE3\x81\x8B\n6 type \xE3\x81\x8D\n", 7);
    EXPECT_EQ(played.traced,
              "\xE3\x81\x8B|changed t \xE3\x81\x8B|"
              "\xE3\x81\x8D v=|changed u \xE3\x81\x8D|\xE3\x81\x8D v=\xE3\x81\x8D|\xE3\x81\x8D v=\xE3\x81\x8D|");
}

TEST(FieldMenus, ACompositionDoesNotStayInTheFieldThatLostTheFocus)
{
    // What was being composed in a field the focus leaves (for another field, a click
    // off the fields, or nothing) is not its text: it goes with the focus, and only what
    // is committed afterwards lands, in the field that has the focus then.
    const std::string both = trace(pushed("\"t=\"") + get(var("t"), "text") + "ValueAdd\n" + pushed("\" u=\"") +
                                   "ValueAdd\n" + get(var("u"), "text") + "ValueAdd\n" + pushed("\" v=\"") +
                                   "ValueAdd\n" + var("v") + "ValueAdd\n");
    const std::string focusU = call(var("Selection"), "setFocus", {"\"u\""}) + "Discard\n";
    const std::string focusNothing = call(var("Selection"), "setFocus", {"null"}) + "Discard\n";
    const Played played = playComposing(composeIn("t", "ab"),
                                        {focusU + both, both, composeIn("u", "cd"), both, composeIn("t", "ef"),
                                         focusU + both, both, composeIn("u", "gh"), focusNothing + both},
                                        "3 type X\n5 click 300 150\n8 type Y\n", 10);
    EXPECT_EQ(played.traced, "t= u= v=|changed u X|t= u=X v=X|t= u=X v=X|t= u=X v=X|changed u Y|t= u=Y v=Y|"
                             "t= u=Y v=Y|");
}

TEST(FieldMenus, AnEditWhileComposingEndsTheCompositionFirst)
{
    // Pasted from the menu, or a space the input method left to the field, while a
    // composition shows: the composition ends first and the edit works on the committed
    // text, so what is composed next does not find the old composition standing as text.
    ClipboardRecorder clipboard;
    clipboard.text = "X";
    platform::installClipboardHost(&clipboard);
    const std::string check = trace(get(var("t"), "text"));
    const Played played =
        playComposing(composeIn("t", "ab"), {check, composeIn("t", "abc") + check, check, composeIn("t", "d") + check},
                      "2 menu 300 20\n2 choose paste\n4 key 32\n", 5);
    platform::installClipboardHost(nullptr);
    EXPECT_EQ(played.traced, "changed t X|X|Xabc|changed t X |X |X d|");
}

TEST(FieldMenus, TextAScriptPutsBesideACompositionLeavesItComposing)
{
    // A script puts text in the field while the user composes (after the composition, at
    // the caret, and before it): the composition stays what it was, and the input method's
    // next change replaces it rather than standing beside what it left as text.
    const std::string check = trace(get(var("t"), "text"));
    const Played played = playComposing(
        composeIn("t", "ab"),
        {call(var("t"), "replaceSel", {"\"X\""}) + "Discard\n" + check, composeIn("t", "abc") + check,
         call(var("t"), "replaceText", {"0", "1", "\"YZ\""}) + "Discard\n" + check, composeIn("t", "abcd") + check,
         call(var("t"), "replaceText", {"1", "4", "\"\""}) + "Discard\n" + composeIn("t", "e") + check},
        "", 6);
    EXPECT_EQ(played.traced, "abX|Xabc|YZabc|YZabcd|Ycde|");
}

}  // namespace
}  // namespace vx
