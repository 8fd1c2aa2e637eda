// Text fields as scripts use them, played through the one player: the TextField
// properties and methods per version, createTextField, TextFormat objects applied to
// ranges and read back, style sheets styling HTML, and text fields found by name.

#include "platform/Clipboard.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/InputScript.h"
#include "tools/headless/StageSnapshot.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"
#include "tests/text/TestFonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using test::call;
using test::get;
using test::newObject;
using test::set;
using test::setVar;
using test::trace;
using test::var;

std::string push(const std::string& item) { return "push " + item + "\n"; }

// A movie of the version with one multiline input field named t (400 x 100 pixels) at
// depth 1 whose first frame runs the body.
std::string fieldMovie(const std::string& body, int version = 8, const std::string& fieldOptions = "")
{
    return "movie version=" + std::to_string(version) +
           " rect=0,11000,0,8000\n"
           "edittext 1 bounds=0,8000,0,2000 multiline wordwrap font=0 height=240 color=#000000FF " +
           fieldOptions +
           " text=\"\"\n"
           "place2 1 id=1 name=t translate=200,200\n"
           "script\n" +
           body + "\nend\nframe\n";
}

std::string play(const std::string& source)
{
    test::useTestFonts();
    return test::playMovie(source);
}

const std::string t = var("t");

TEST(TextFieldScript, PlacedFieldIsAnObjectFoundByNameFromVersion6)
{
    const std::string body = trace("push \"t\"\nVarRead\nTypeName\n") + set(t, "text", push("\"hi\"")) +
                             trace(get(t, "text")) + trace(get(get(var("_root"), "t"), "length")) +
                             trace(get(t, "type"));
    EXPECT_EQ(play(fieldMovie(body, 8)), "object|hi|2|input|");
    EXPECT_EQ(play(fieldMovie(body, 6)), "object|hi|2|input|");
    // Before version 6 a field is no script object: nothing answers to its name.
    EXPECT_EQ(play(fieldMovie(trace("push \"t\"\nVarRead\nTypeName\n"), 5)), "undefined|");
}

TEST(TextFieldScript, PropertiesReadBackAsSet)
{
    struct Case {
        const char* property;
        std::string value;  // push item
        const char* expected;
    };
    const Case cases[] = {
        {"scroll", "0", "1"},                      // clamped to the first line
        {"maxChars", "null", "null"},
        {"maxChars", "0", "null"},
        {"maxChars", "12", "12"},
        {"autoSize", "true", "left"},
        {"autoSize", "\"CENTER\"", "center"},
        {"autoSize", "\"middle\"", "none"},
        {"type", "\"Input\"", "input"},
        {"type", "\"dynamic\"", "dynamic"},
        {"type", "\"static\"", "input"},          // unknown words change nothing
        {"gridFitType", "\"Pixel\"", "pixel"},    // exact names only: the default stays
        {"gridFitType", "\"subpixel\"", "subpixel"},
        {"antiAliasType", "\"advanced\"", "advanced"},
        {"borderColor", "0x123456", "1193046"},
        {"backgroundColor", "-1", "16777215"},    // no alpha for scripts
        {"textColor", "0xFF0000", "16711680"},
        {"selectable", "false", "false"},
        {"html", "true", "true"},
        {"border", "1", "true"},
        {"wordWrap", "false", "false"},
        {"restrict", "\"a-z\"", "a-z"},
        {"restrict", "null", "null"},
        {"variable", "null", "null"},
        {"variable", "\"score\"", "score"},
        {"tabIndex", "3", "3"},
        {"tabIndex", "undefined", "undefined"},
        {"condenseWhite", "true", "true"},
        {"mouseWheelEnabled", "false", "false"},
        {"thickness", "-50", "-50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = " + c.value);
        const std::string body = set(t, c.property, push(c.value)) + trace(get(t, c.property));
        EXPECT_EQ(play(fieldMovie(body)), std::string(c.expected) + "|");
    }
    // Read-only properties ignore stores.
    EXPECT_EQ(play(fieldMovie(set(t, "text", push("\"abc\"")) + set(t, "length", push("9")) + trace(get(t, "length")) +
                              trace(get(t, "maxscroll")) + trace(get(t, "bottomScroll")))),
              "3|1|1|");
}

TEST(TextFieldScript, MembersFollowTheMovieVersion)
{
    const std::string body = trace(get(t, "replaceText") + "TypeName\n") + trace(get(t, "getTextFormat") + "TypeName\n") +
                             trace(get(t, "gridFitType"));
    EXPECT_EQ(play(fieldMovie(body, 8)), "function|function|pixel|");
    EXPECT_EQ(play(fieldMovie(body, 6)), "undefined|function||");
}

TEST(TextFieldScript, TextHtmlTextAndReplacing)
{
    // Line ends read back as CR; a plain field's htmlText is its text.
    std::string body = set(t, "text", push("\"one\\ntwo\"")) + trace(get(t, "text") + "push \"\\r\"\nTextEqual\n") +
                       set(t, "text", push("\"hello world\"")) +
                       call(t, "replaceText", {"6", "11", "\"there\""}) + trace(get(t, "text")) +
                       call(t, "replaceText", {"5", "2", "\"x\""}) + trace(get(t, "text")) +
                       call(t, "replaceSel", {"\">>\""}) + trace(get(t, "text"));
    EXPECT_EQ(play(fieldMovie(body)), "false|hello there|hello there|>>hello there|");

    body = set(t, "htmlText", push("\"<p>a <b>bold</b> word</p>\"")) + trace(get(t, "text")) + trace(get(t, "htmlText"));
    const std::string out = play(fieldMovie(body, 8, "html"));
    EXPECT_EQ(out.substr(0, out.find('|')), "a bold word\r");
    EXPECT_NE(out.find("<B>bold</B>"), std::string::npos) << out;
    // A less-than sign written as it is starts no tag that swallows the rest of the text.
    body = set(t, "htmlText", push("\"<p>if 1 < 2 and 3 > 2 then<></p>\"")) + trace(get(t, "text"));
    EXPECT_EQ(play(fieldMovie(body, 8, "html")), "if 1  2 then\r|");
}

// Replaced text takes the format of the character at the end of the range it replaces:
// the middle of a bold word stays bold.
TEST(TextFieldScript, ReplacedTextTakesTheFormatAtTheRangeEnd)
{
    const std::string body = test::MiniScript::compile(R"(
        t.text = "hello world";
        bold = new TextFormat();
        bold.bold = true;
        t.setTextFormat(6, 11, bold);
        t.replaceText(6, 8, "WO");
        trace(t.text);
        trace(t.getTextFormat(6, 8).bold);
        t.replaceText(0, 1, "J");
        trace(t.getTextFormat(0).bold);
        t.replaceText(5, 6, "_");
        trace(t.getTextFormat(5).bold);
        t.replaceText(11, 11, "!");
        trace(t.getTextFormat(11).bold);
        trace(t.text);)");
    EXPECT_EQ(play(fieldMovie(body)), "hello WOrld|true|false|true|false|Jello_WOrld!|");
}

// Replacing a range that runs from one wrapped line into the next lays the paragraph out
// as the same text set afresh would be: the line before the range takes back what fits on
// it now. (A paragraph opening with a blank and a word wider than the field breaks after
// the blank; the replacement makes the word short enough to join it.)
TEST(TextFieldScript, ReplacedRangesWrapAsTheSameTextSetAfresh)
{
    const std::string text = "x\\r " + std::string(80, 'w') + " end";
    std::string source;
    std::string expected;
    for (int k = 1; k <= 80; k += 3) {
        source += "t.text = \"" + text + "\"; t.replaceText(4, " + std::to_string(4 + k) +
                  ", \"bb  \"); h = t.textHeight; t.text = t.text; trace(h == t.textHeight);\n";
        expected += "true|";
    }
    EXPECT_EQ(play(fieldMovie(test::MiniScript::compile(source))), expected);
}

// A line scrolled sideways by script comes back into view when the field no longer has
// anything to scroll: a field made wide enough for the line, or one that wraps it.
TEST(TextFieldScript, HScrollComesBackWhenTheFieldNeedsNoneAnyMore)
{
    const std::string body = test::MiniScript::compile(R"(
        _root.createTextField("line", 2, 10, 10, 100, 20);
        line.text = "The quick brown fox jumps over the lazy dog";
        line.hscroll = 1000;
        trace(line.hscroll == line.maxhscroll);
        trace(line.hscroll == 0);
        line._width = 1000;
        trace(line.hscroll);
        line._width = 100;
        line.hscroll = 60;
        line.multiline = true;
        line.wordWrap = true;
        trace(line.hscroll);
        trace(line.maxhscroll);)");
    EXPECT_EQ(play(fieldMovie(body)), "true|false|0|0|0|");
    // A format that makes the line shorter leaves it as much to scroll as it still has.
    const std::string smaller = test::MiniScript::compile(R"(
        _root.createTextField("line", 2, 10, 10, 100, 20);
        line.text = "The quick brown fox jumps over the lazy dog";
        line.hscroll = 1000;
        small = new TextFormat();
        small.size = 6;
        line.setTextFormat(small);
        trace(line.hscroll == line.maxhscroll);
        trace(line.hscroll == 0);)");
    EXPECT_EQ(play(fieldMovie(smaller)), "true|false|");
}

TEST(TextFieldScript, CreateTextFieldPerVersion)
{
    const std::string make = call(var("_root"), "createTextField", {"\"made\"", "5", "10", "20", "100", "30"});
    std::string body = trace(make + "TypeName\n") + trace(call(var("made"), "getDepth")) +
                       trace(get(var("made"), "type")) + set(var("made"), "text", push("\"x\"")) +
                       trace(get(var("made"), "text")) + call(var("made"), "removeTextField") + "Discard\n" +
                       trace("push \"made\"\nVarRead\nTypeName\n") + call(t, "removeTextField") + "Discard\n" +
                       trace("push \"t\"\nVarRead\nTypeName\n");
    EXPECT_EQ(play(fieldMovie(body, 8)), "object|5|dynamic|x|undefined|object|");
    // Before version 8 the call answers nothing, though the field is made all the same.
    EXPECT_EQ(play(fieldMovie(trace(make + "TypeName\n") + trace(call(var("made"), "getDepth")), 7)), "undefined|5|");
}

TEST(TextFormatScript, NewRecordAndSetterRules)
{
    const std::string tf = var("tf");
    const std::string body = setVar("tf", newObject("TextFormat")) + trace(get(tf, "size")) + trace(get(tf, "display")) +
                             trace(get(tf, "bold")) + set(tf, "size", push("12")) + set(tf, "size", push("null")) +
                             trace(get(tf, "size")) + set(tf, "align", push("\"CENTER\"")) +
                             set(tf, "align", push("null")) + trace(get(tf, "align")) +
                             set(tf, "leftMargin", push("-5")) + trace(get(tf, "leftMargin")) +
                             set(tf, "indent", push("-5")) + trace(get(tf, "indent")) + set(tf, "color", push("-1")) +
                             trace(get(tf, "color")) + set(tf, "size", push("12.5")) + trace(get(tf, "size"));
    EXPECT_EQ(play(fieldMovie(body, 8)), "null|block|null|null|center|0|-5|4294967295|12|");
    // Older code truncates and keeps indents from going negative.
    EXPECT_EQ(play(fieldMovie(body, 7)), "null|block|null|null|center|0|0|4294967295|12|");
    // The constructor's arguments, in their order.
    const std::string made =
        setVar("tf", newObject("TextFormat", {"\"_sans\"", "14", "0xFF", "true", "false", "true"})) +
        trace(get(tf, "font")) + trace(get(tf, "size")) + trace(get(tf, "color")) + trace(get(tf, "bold")) +
        trace(get(tf, "italic")) + trace(get(tf, "underline")) + trace(get(tf, "url"));
    EXPECT_EQ(play(fieldMovie(made)), "_sans|14|255|true|false|true|null|");
}

TEST(TextFormatScript, RangesRoundTrip)
{
    const std::string tf = var("tf");
    const std::string fmt = [&] {
        std::string s = setVar("tf", newObject("TextFormat"));
        s += set(tf, "bold", push("true")) + set(tf, "size", push("20")) + set(tf, "leftMargin", push("4"));
        return s;
    }();
    std::string body = set(t, "text", push("\"hello world\"")) + fmt + call(t, "setTextFormat", {"0", "5", var("tf")}) +
                       "Discard\n" + setVar("a", call(t, "getTextFormat", {"0", "5"})) + trace(get(var("a"), "bold")) +
                       trace(get(var("a"), "size")) + setVar("w", call(t, "getTextFormat")) +
                       trace(get(var("w"), "bold")) + trace(get(var("w"), "size")) + trace(get(var("w"), "leftMargin")) +
                       trace(get(var("w"), "color")) + setVar("e", call(t, "getTextFormat", {"8"})) +
                       trace(get(var("e"), "bold")) +
                       // Sizes are held to 1..127 points.
                       set(tf, "size", push("200")) + call(t, "setTextFormat", {var("tf")}) + "Discard\n" +
                       trace(get(call(t, "getTextFormat", {"3"}), "size")) + set(tf, "size", push("0")) +
                       call(t, "setTextFormat", {"3", var("tf")}) + "Discard\n" +
                       trace(get(call(t, "getTextFormat", {"3"}), "size"));
    // The margin is one paragraph's: shared over the whole text.
    EXPECT_EQ(play(fieldMovie(body)), "true|20|null|null|null|0|false|127|1|");

    // The new-text format affects only text given afterwards.
    body = set(t, "text", push("\"old\"")) + setVar("tf", newObject("TextFormat")) + set(tf, "italic", push("true")) +
           call(t, "setNewTextFormat", {var("tf")}) + "Discard\n" + trace(get(call(t, "getTextFormat", {"0"}), "italic")) +
           trace(get(call(t, "getNewTextFormat"), "italic")) + set(t, "text", push("\"new\"")) +
           trace(get(call(t, "getTextFormat", {"0"}), "italic"));
    EXPECT_EQ(play(fieldMovie(body)), "false|true|true|");
}

TEST(TextFormatScript, TextExtentMeasuresInTheEmbeddedFontTheFormatNames)
{
    // A format naming a font the movie exports measures the text in that font, as a field
    // showing the text in it measures it; code of every version finds the font.
    for (int version : {6, 7}) {
        const std::string source = "movie version=" + std::to_string(version) + R"( rect=0,11000,0,8000
font 1 chars="HIL" name="Capitals"
export 1 Capitals
script
)" + test::MiniScript::compile(R"(
            _root.createTextField("b", 1, 10, 10, 300, 50);
            b.embedFonts = true;
            b.text = "HIL";
            b.setTextFormat(new TextFormat("Capitals", 30));
            tf = new TextFormat("Capitals", 30);
            e = tf.getTextExtent("HIL");
            trace(e.width == b.textWidth);
            trace(e.height == b.textHeight);)") +
                                   "end\nframe\n";
        EXPECT_EQ(play(source), "true|true|") << "version " << version;
    }
}

TEST(TextFormatScript, TextExtentWrapsAtTheWidthFromVersion7)
{
    // Older code measures the text in one line whatever width it gives.
    const std::string body = test::MiniScript::compile(R"(
        tf = new TextFormat();
        wrapped = tf.getTextExtent("Hello there my friend", 50);
        one = tf.getTextExtent("Hello there my friend");
        trace(wrapped.width == one.width);
        trace(wrapped.height == one.height);
        trace(wrapped.textFieldWidth);)");
    EXPECT_EQ(play(fieldMovie(body, 6)), "true|true||");
    EXPECT_EQ(play(fieldMovie(body, 7)), "false|false|50|");
}

TEST(StyleSheetScript, ParsedStylesStyleHtml)
{
    const std::string css = var("css");
    std::string body =
        setVar("css", newObject("TextField.StyleSheet")) +
        trace(call(css, "parseCSS", {"\"p { color: #FF0000; font-size: 12px; }\\n.big, h1 { font-size: 30 }\""})) +
        trace(get(call(css, "getStyle", {"\"p\""}), "fontSize")) + trace(call(css, "getStyleNames") ) +
        trace(get(get(get(css, "_styles"), "p"), "size")) + trace(get(get(get(css, "_styles"), "h1"), "size")) +
        set(t, "styleSheet", css) +
        set(t, "htmlText", push("\"<p>red <span class='big'>big</span></p>\"")) + trace(get(t, "text")) +
        trace(get(call(t, "getTextFormat", {"0"}), "color")) + trace(get(call(t, "getTextFormat", {"0"}), "size")) +
        trace(get(call(t, "getTextFormat", {"5"}), "size")) + trace(get(t, "htmlText")) +
        // A changed style reaches the field through update.
        setVar("blue", newObject("Object")) + set(var("blue"), "color", push("\"#0000FF\"")) +
        call(css, "setStyle", {"\"p\"", var("blue")}) + "Discard\n" +
        trace(get(call(t, "getTextFormat", {"0"}), "color")) + trace(get(t, "styleSheet") + css + "StrictEqual\n");
    EXPECT_EQ(play(fieldMovie(body, 8, "html")),
              "true|12px|p,.big,h1|12|30|red big\r|16711680|12|30|<p>red <span class='big'>big</span></p>|255|true|");
}

TEST(StyleSheetScript, DisplayOfStylesShowsHidesAndBreaks)
{
    // A tag of the sheet's own with display block ends its line, an inline one does not;
    // display none hides its text, the tags inside it and its line breaks, whether the
    // style is the tag's or a class's.
    const std::string body = test::MiniScript::compile(R"(css = new SS();
        css.parseCSS("h1 { font-size: 20; display: block; } em { font-style: italic; display: inline; } sec { display: none; } .note { display: none; }");
        t.html = true; t.styleSheet = css;
        t.htmlText = "<h1>Title</h1>Body <em>it</em> more<sec>hidden <b>bold</b><p>para</p></sec><p class='note'>gone</p><p>End</p>";
        trace(t.text); trace(t.getTextFormat(0).size); trace(t.getTextFormat(11).italic);)");
    EXPECT_EQ(play(fieldMovie(setVar("SS", get(var("TextField"), "StyleSheet")) + body)),
              "Title\rBody it moreEnd\r|20|true|");
}

TEST(StyleSheetScript, AStyledInputFieldMeasuresAsADynamicOne)
{
    // Paragraphs end in a line break, which leaves an empty last line. A field the user
    // cannot type in (dynamic, or styled by a sheet) leaves that line out of its height
    // and its scrolling, and sizes itself without room for a caret.
    const std::string body = test::MiniScript::compile(R"(css = new SS();
        css.parseCSS("p { font-size: 20; }");
        _root.createTextField("d", 2, 10, 150, 100, 60);
        _root.createTextField("s", 3, 150, 150, 100, 60);
        d.html = true; d.multiline = true; d.autoSize = "left";
        s.type = "input"; s.multiline = true; s.autoSize = "left"; s.styleSheet = css;
        d.htmlText = "<p><font size='20'>one</font></p><p><font size='20'>two</font></p>";
        s.htmlText = "<p>one</p><p>two</p>";
        trace(s.textHeight == d.textHeight); trace(s._height == d._height); trace(s._width == d._width);
        trace(d.maxscroll); trace(s.maxscroll);
        s.styleSheet = null;
        trace(s.textHeight == d.textHeight);)");
    EXPECT_EQ(play(fieldMovie(setVar("SS", get(var("TextField"), "StyleSheet")) + body)),
              "true|true|true|1|1|false|");
}

TEST(StyleSheetScript, ASheetTheMovieLetGoOfStylesNothing)
{
    // The field's hidden member is what keeps its sheet; a movie that overwrites it and
    // drops its own variable leaves the sheet to the collector. The field then reads its
    // HTML without styles, and says it has no sheet.
    const std::string first = test::MiniScript::compile(R"(css = new SS();
        css.parseCSS("p { font-size: 30; }");
        t.html = true; t.styleSheet = css;
        t.htmlText = "<p>one</p>"; trace(t.getTextFormat(0).size);
        css = null; t.__styleSheet = null;)");
    const std::string second = test::MiniScript::compile(R"(t.htmlText = "<p>two</p>";
        trace(t.text); trace(t.getTextFormat(0).size); trace(t.styleSheet);)");
    test::useTestFonts();
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(fieldMovie(setVar("SS", get(var("TextField"), "StyleSheet")) + first) +
                                          "script\n" + second + "ClipStop\nend\nframe\n"),
                            "file:///played.qvm"));
    EXPECT_EQ(player.take(), "30|");
    player.runner.sandbox().gc()->collect();  // as memory running short between frames would
    player.tick();
    EXPECT_EQ(player.take(), "two\r|12|undefined|");
}

TEST(StyleSheetScript, ParserErrorsAndHelpers)
{
    const std::string css = var("css");
    struct Case {
        std::string expression;
        const char* expected;
    };
    const Case cases[] = {
        {call(css, "parseCSS", {"\"a b { color: #000000 }\""}), "false"},    // no descendant selectors
        {call(css, "parseCSS", {"\"p { color: #000000;\""}), "true"},          // a missing last brace is fine
        {call(css, "parseCSS", {"\"p {  }\""}), "true"},                      // blanks alone, from version 8
        {call(css, "parseColor", {"\"#fff\""}), "null"},
        {call(css, "parseColor", {"\"#00ff00\""}), "65280"},
        {call(css, "parseCSSFontFamily", {"\"Arial, sans-serif\""}), "Arial,_sans"},
        {call(css, "parseCSSFontFamily", {"\"\\\"Times New\\\", mono\""}), "Times New,_typewriter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::string body = setVar("css", newObject("TextField.StyleSheet")) + trace(c.expression);
        EXPECT_EQ(play(fieldMovie(body)), std::string(c.expected) + "|");
    }
    // Version 7 code reading CSS itself must write something in a block.
    EXPECT_EQ(play(fieldMovie(setVar("css", newObject("TextField.StyleSheet")) +
                                  trace(call(css, "parseCSSInternal", {"\"p {  }\""})) +
                                  trace(call(css, "parseCSSInternal", {"\"p {}\""}) + "TypeName\n"),
                              7)),
              "null|object|");
}

TEST(TextSnapshotScript, StaticTextOfAClip)
{
    // Two static texts on the root, "ab" then "cd".
    const std::string movie = R"(movie version=8
font 1 chars=" abcd" device
fontinfo 1 "DejaVu Sans" chars=" abcd"
text 2 bounds=0,2000,0,600
  run font=1 height=400 color=#000000 x=0 y=400 glyphs=1:200,2:200
end
text 3 bounds=0,2000,0,600
  run font=1 height=400 color=#000000 x=0 y=400 glyphs=3:200,4:200
end
place2 1 id=2 translate=100,100
place2 2 id=3 translate=100,1000
script
)";
    const std::string snap = var("snap");
    const std::string body =
        setVar("snap", call(var("_root"), "getTextSnapshot")) + trace(call(snap, "getCount")) +
        trace(call(snap, "getText", {"1", "3"})) + trace(call(snap, "getText", {"0", "4", "true"})) +
        trace(call(snap, "findText", {"0", "\"C\"", "false"})) + trace(call(snap, "findText", {"0", "\"C\"", "true"})) +
        call(snap, "setSelected", {"1", "3", "true"}) + "Discard\n" + trace(call(snap, "getSelected", {"0", "1"})) +
        trace(call(snap, "getSelected", {"1", "2"})) + trace(call(snap, "getSelectedText", {"false"})) +
        trace(get(call(snap, "getTextRunInfo", {"0", "4"}), "length")) +
        // The wrong number of arguments does nothing.
        trace(call(snap, "getCount", {"1"}));
    EXPECT_EQ(play(movie + body + "end\nframe\n"), "4|bc|ab\ncd|2|-1|false|true|bc|4|undefined|");

    // A new snapshot of the clip starts with nothing selected, for every snapshot of it.
    const std::string again =
        call(snap, "setSelected", {"0", "4", "true"}) + "Discard\n" + trace(call(snap, "getSelectedText", {"false"})) +
        setVar("other", call(var("_root"), "getTextSnapshot")) + trace(call(snap, "getSelected", {"0", "4"})) +
        trace(call(var("other"), "getSelectedText", {"false"})) +
        call(var("other"), "setSelected", {"3", "4", "true"}) + "Discard\n" +
        trace(call(snap, "getSelectedText", {"false"}));
    EXPECT_EQ(play(movie + setVar("snap", call(var("_root"), "getTextSnapshot")) + again + "end\nframe\n"),
              "abcd|false||d|");
}

TEST(TextFieldScript, FontListAndClipboard)
{
    const std::string body = trace(call(var("TextField"), "getFontList") + "TypeName\n") +
                             trace(get(call(var("TextField"), "getFontList"), "length") + "push 0\nValueGreater\n");
    EXPECT_EQ(play(fieldMovie(body)), "object|true|");

    // System.setClipboard puts its one argument on the installed clipboard.
    struct Recorder : platform::ClipboardHost {
        std::string last = "untouched";
        bool readText(std::string& text) override { text = last; return true; }
        bool writeText(const std::string& text) override { last = text; return true; }
        bool hasText() override { return true; }
    } recorder;
    platform::installClipboardHost(&recorder);
    play(fieldMovie(call(var("System"), "setClipboard", {"\"one\"", "\"two\""}) + "Discard\n"));
    EXPECT_EQ(recorder.last, "untouched");
    play(fieldMovie(call(var("System"), "setClipboard", {"\"caf\xC3\xA9\""}) + "Discard\n"));
    platform::installClipboardHost(nullptr);
    EXPECT_EQ(recorder.last, "caf\xC3\xA9");
}

// A handler that traces its tag, then the named member of its one argument (the field).
std::string handler(const std::string& tag, const std::string& member)
{
    return "FuncDefine \"\" \"f\"\n" + trace(push("\"" + tag + "\"") + get(var("f"), member) + "ValueAdd\n") +
           "end\n";
}

// Plays the movie, then the input lines (frame numbers from 2), one frame after each frame
// named, the stage drawn before each frame when asked (as the window draws it); answers
// what was traced.
std::string playTyped(const std::string& source, const std::string& input, int frames, bool draw = false)
{
    test::useTestFonts();
    test::ScriptedPlayer<> player;
    EXPECT_TRUE(player.open(assembleMovie(source), "file:///played.qvm"));
    InputScript script;
    std::string error;
    EXPECT_TRUE(script.parse(input, error)) << error;
    for (int frame = 2; frame <= frames; ++frame) {
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        if (draw) {
            EXPECT_TRUE(renderStagePixels(player.host, pixels, width, height));
        }
        script.applyThrough(player.host, frame);
        player.tick();
    }
    return player.take();
}

TEST(TextFieldScript, TypingRaisesOnChangedForTheFieldAndItsListeners)
{
    // The field's own onChanged and a listener added with addListener hear every typed or
    // deleted character that changed the text; a character the restrict set refuses and a
    // Backspace in an empty field change nothing and raise nothing.
    const std::string body = set(t, "onChanged", handler("own ", "text")) + setVar("l", newObject("Object")) +
                             set(var("l"), "onChanged", handler("heard ", "_name")) +
                             call(t, "addListener", {var("l")}) + "Discard\n" +
                             set(t, "restrict", push("\"0-9\"")) +
                             call(var("Selection"), "setFocus", {"\"t\""}) + "Discard\n";
    const std::string input = "2 type 4a2\n3 key 8\n3 key 8\n3 key 8\n";
    EXPECT_EQ(playTyped(fieldMovie(body + "ClipStop\n"), input, 4),
              "own 42|heard t|own 42|heard t|own 4|heard t|own |heard t|");
    // Before version 6 fields have no script objects: typing still works, unheard.
    EXPECT_EQ(playTyped(fieldMovie("ClipStop\n", 5), "2 click 250 30\n2 type 4\n", 3), "");
}

TEST(TextFieldScript, ChangeHandlersGetTheFieldAsItself)
{
    // The field handed to onChanged (and the field as the handler's this) is the field: it
    // prints as its path, as its name does.
    const std::string body = test::MiniScript::compile(R"(
        t.onChanged = function(f) { trace(f); trace(f == t); trace(this); };
        l = new Object();
        l.onChanged = function() { trace("heard " + arguments[0]); };
        t.addListener(l);
        Selection.setFocus("t");)");
    EXPECT_EQ(playTyped(fieldMovie(body + "ClipStop\n"), "2 type a\n", 3),
              "_level0.t|true|_level0.t|heard _level0.t|");
}

TEST(TextFieldScript, FocusingAFieldSelectsItsTextForTyping)
{
    // Selection.setFocus and Tab both select the whole text of the field they reach, so
    // typing replaces it, and Tab back does the same for the first field.
    const std::string source = R"(movie version=8 rect=0,11000,0,8000
edittext 1 bounds=0,8000,0,600 font=0 height=240 color=#000000FF text=""
place2 1 id=1 name=t translate=200,200
place2 2 id=1 name=u translate=200,2000
script
)" + test::MiniScript::compile(R"(
        t.text = "Hello world"; u.text = "second";
        t.onChanged = function(f) { trace(f.text); };
        u.onChanged = function(f) { trace(f.text); };
        u.onSetFocus = function() {
            trace("u " + Selection.getBeginIndex() + " " + Selection.getEndIndex());
        };
        Selection.setFocus("t");
        trace("t " + Selection.getBeginIndex() + " " + Selection.getEndIndex());)") +
                               "ClipStop\nend\nframe\n";
    const std::string input = "2 type X\n3 key 9\n4 type Y\n5 key 9\n6 type Z\n";
    EXPECT_EQ(playTyped(source, input, 7), "t 0 11|X|u 0 6|Y|Z|");
}

TEST(TextFieldScript, NewTextKeepsTheSelectionWithinIt)
{
    // The focused field's caret stood past the end of the shorter text put in by script:
    // the caret index must not be beyond the end index.
    const std::string body = test::MiniScript::compile(R"(
        t.text = "hello world";
        Selection.setFocus("t");
        Selection.setSelection(4, 11);
        t.text = "ab";
        trace(Selection.getBeginIndex() + " " + Selection.getEndIndex() + " " + Selection.getCaretIndex());
        t.text = "hello world";
        Selection.setSelection(9, 1);
        t.text = "xyz";
        trace(Selection.getBeginIndex() + " " + Selection.getEndIndex() + " " + Selection.getCaretIndex());)");
    EXPECT_EQ(play(fieldMovie(body)), "2 2 2|1 3 1|");
}

TEST(TextFieldScript, HeldShiftAndControlReachTheFieldsKeys)
{
    // Arrows pressed while Shift is held select; with Control they go by words, and Shift
    // let go ends the selecting: typed text replaces what was selected.
    const std::string body = test::MiniScript::compile(R"(
        t.text = "one two three";
        Selection.setFocus("t");
        Selection.setSelection(0, 0);
        t.onChanged = function(f) {
            trace(f.text + " " + Selection.getBeginIndex() + " " + Selection.getEndIndex());
        };)");
    const std::string input = "2 keydown 16\n2 key 39\n2 key 39\n2 keyup 16\n2 type X\n"
                              "3 key 35\n3 keydown 17\n3 keydown 16\n3 key 37\n3 keyup 16\n3 keyup 17\n3 type Y\n";
    EXPECT_EQ(playTyped(fieldMovie(body + "ClipStop\n"), input, 4), "Xe two three 1 1|Xe two Y 8 8|");
}

TEST(TextFieldScript, ControlWithALetterIsTheEditKeyAndTypesNothing)
{
    // As in the window: Ctrl+A selects the whole text (typed X replaces it), Ctrl+B and
    // Ctrl+1 type nothing.
    const std::string body = test::MiniScript::compile(R"(
        t.text = "hello";
        Selection.setFocus("t");
        Selection.setSelection(5, 5);
        t.onChanged = function(f) {
            trace(f.text + " " + Selection.getBeginIndex() + " " + Selection.getEndIndex());
        };)");
    const std::string input = "2 keydown 17\n2 key 65\n2 key 66\n2 key 49\n2 keyup 17\n2 type X\n";
    EXPECT_EQ(playTyped(fieldMovie(body + "ClipStop\n"), input, 3), "X 1 1|");
}

// Input lines of one step a frame from frame 2 on (a change is heard once its frame plays):
// "undo" is Ctrl+Z as the window's keyboard sends it, Control held and Z pressed.
std::string stepsByFrame(const std::vector<std::string>& steps)
{
    std::string input;
    int frame = 2;
    for (const std::string& step : steps) {
        const std::string f = std::to_string(frame++) + " ";
        if (step == "undo")
            input += f + "keydown 17\n" + f + "key 90\n" + f + "keyup 17\n";
        else
            input += f + step + "\n";
    }
    return input;
}

TEST(TextFieldScript, ControlZTakesBackTheLastEditAndItsSelection)
{
    // Typed characters are one edit, a run of Backspace another; a cut and each paste stand
    // alone. Each Ctrl+Z puts back the text and selection from before one edit and is heard
    // as a change; with nothing left to take back it changes nothing and is not heard.
    platform::MemoryClipboard clipboard;
    platform::installClipboardHost(&clipboard);
    const std::string body = test::MiniScript::compile(R"(
        t.text = "one";
        Selection.setFocus("t");
        Selection.setSelection(3, 3);
        t.onChanged = function(f) {
            trace(f.text + " " + Selection.getBeginIndex() + " " + Selection.getEndIndex());
        };)");
    const std::string input = stepsByFrame({
        "type X", "type Y", "key 8", "key 8", "undo", "undo", "undo",
        // "ne" selected and typed over; then all cut and pasted twice.
        "keydown 16", "key 37", "key 37", "keyup 16", "type Z",
        "keydown 17", "key 65", "key 88", "key 86", "key 86", "keyup 17",
        "undo", "undo", "undo", "undo"});
    const std::string traced = playTyped(fieldMovie(body + "ClipStop\n"), input, 26);
    platform::installClipboardHost(nullptr);
    EXPECT_EQ(traced,
              "oneX 4 4|oneXY 5 5|oneX 4 4|one 3 3|"  // typed, then two Backspaces
              "oneXY 5 5|one 3 3|"                    // each Ctrl+Z one edit back
              "oZ 2 2|"                               // "ne" typed over
              " 0 0|oZ 2 2|oZoZ 4 4|"                 // cut, pasted twice
              "oZ 2 2| 0 0|oZ 0 2|one 1 3|");         // back to the selection typed over
}

TEST(TextFieldScript, TextAProgramSetsEndsWhatCtrlZTakesBack)
{
    // Once a script has set the text (whole or in part) there is nothing to take back; its
    // formatting of the text leaves the typing to take back.
    struct Case {
        const char* change;
        const char* traced;
    } cases[] = {
        {"t.text = 'set';", "a|ab|"},
        {"t.htmlText = 'set';", "a|ab|"},
        {"t.replaceSel('!');", "a|ab|"},
        {"t.replaceText(0, 1, 'A');", "a|ab|"},
        {"t.setTextFormat(new TextFormat('_sans', 20));", "a|ab||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // F2 makes the change once.
        const std::string body = test::MiniScript::compile(std::string(R"(
            Selection.setFocus("t");
            t.onChanged = function(f) { trace(f.text); };
            k = new Object();
            k.onKeyDown = function() {)") + c.change + R"( Key.removeListener(k); };
            Key.addListener(k);)");
        EXPECT_EQ(playTyped(fieldMovie(body + "ClipStop\n"), stepsByFrame({"type a", "type b", "key 113", "undo"}), 6),
                  c.traced);
    }
}

TEST(TextFieldScript, CtrlZWritesTheBoundVariableAndKeepsTheFormats)
{
    // A bound field's variable follows the text Ctrl+Z puts back; an HTML field gets its
    // formatted words back as they were.
    const std::string bound = test::MiniScript::compile(R"(
        t.variable = "v";
        v = "abc";
        t.onChanged = function(f) { trace(_root.v); };
        Selection.setFocus("t");)");
    EXPECT_EQ(playTyped(fieldMovie(bound + "ClipStop\n"),
                        stepsByFrame({"move 0 0", "keydown 17", "key 65", "keyup 17", "key 46", "undo"}), 8),
              "|abc|");

    const std::string html = test::MiniScript::compile(R"(
        t.html = true;
        t.htmlText = "<b>bold</b> plain";
        was = t.htmlText;
        Selection.setFocus("t");
        Selection.setSelection(0, 4);
        t.onChanged = function(f) { trace(f.text + " " + (f.htmlText == _root.was)); };)");
    EXPECT_EQ(playTyped(fieldMovie(html + "ClipStop\n"), stepsByFrame({"type x", "undo"}), 4),
              "x plain false|bold plain true|");
}

TEST(TextFieldScript, AFieldRemovedWhileItsVariableIsReadIsLeftAlone)
{
    // Reading a bound variable runs its toString; when that removes the field (with the
    // clip around it), what was reading goes no further with the field: a script reading
    // the field's text, the frame's update of bound fields, or the wheel turned over the
    // field.
    const std::string setup = R"(
        _root.createEmptyMovieClip("holder", 1);
        holder.createTextField("a", 1, 0, 0, 200, 40);
        _root.noop = function() { };
        _root.drop = function() { trace("drop"); holder.removeMovieClip(); };
        _root.act = _root.noop;
        score = new Object();
        score.toString = function() { _root.act(); return "1\r2\r3\r4\r5\r6"; };
        holder.a.variable = "_root.score";)";
    const std::string read = test::MiniScript::compile(setup + R"(
        _root.act = _root.drop;
        trace(holder.a.text);
        trace(holder.a);)");
    EXPECT_EQ(play(test::frameScript(read)), "drop|undefined|undefined|");
    const std::string tick = test::MiniScript::compile(setup + R"(_root.act = _root.drop;)");
    EXPECT_EQ(test::playMovie(test::frameScript(tick), 2), "drop|");
    const std::string wheel = test::MiniScript::compile(setup + R"(
        keys = new Object();
        keys.onKeyDown = function() { _root.act = _root.drop; };
        Key.addListener(keys);)");
    EXPECT_EQ(playTyped(test::frameScript(wheel + "ClipStop\n"), "2 move 50 20\n2 key 65\n2 wheel -1\n", 3), "drop|");
}

TEST(TextFieldScript, AFieldRemovedByItsOwnArgumentsOrVariableIsLeftAlone)
{
    // An argument's toString or valueOf, or a watcher of the bound variable, may remove the
    // field (or the clip making one) while a method or setter of the field runs, or
    // Selection's: it ends there.
    const std::string setup = R"(
        _root.createEmptyMovieClip("holder", 1);
        holder.createTextField("a", 1, 0, 0, 200, 40);
        a = holder.a;
        a.text = "hello";
        bomb = new Object();
        bomb.toString = function() { holder.removeMovieClip(); return "boom"; };
        bomb.valueOf = function() { holder.removeMovieClip(); return 1; };
        drop = function(name, was, now) { holder.removeMovieClip(); return now; };)";
    const char* const cases[] = {
        "a.text = bomb;",
        "a.htmlText = bomb;",
        "a.variable = bomb;",
        "a.restrict = bomb;",
        "a.scroll = bomb;",
        "a.gridFitType = bomb;",
        "a.thickness = bomb;",
        "a.replaceSel(bomb);",
        "a.replaceText(0, 1, bomb);",
        "a.replaceText(0, bomb, 'x');",
        "a.setTextFormat(0, bomb, new TextFormat());",
        "a.getTextFormat(0, bomb);",
        "a.variable = 'v'; holder.watch('v', drop); a.text = 'typed';",
        "score = 'x'; a.variable = '_root.score'; a.variable = '_root.bomb';",
        "Selection.setFocus(a); Selection.setSelection(bomb, 2);",
        "Selection.setFocus(a); Selection.setSelection(0, bomb);",
        "holder.createTextField(bomb, 5, 0, 0, 10, 10);",
        "holder.createTextField('z', 5, 0, 0, 10, bomb);",
        "a._x = bomb;",
        "a._width = bomb;",
        "a._name = bomb;",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const std::string body = test::MiniScript::compile(setup + c + "trace(holder);");
        EXPECT_EQ(play(test::frameScript(body)), "undefined|");
    }
}

TEST(TextFieldScript, KeyPressButtonsHearKeysTypedIntoAField)
{
    // A chat form: Enter in the message field presses the send button (its key condition
    // names Enter), and a key a button listens for goes to the button, not into the field.
    const std::string source = R"(movie version=8 rect=0,11000,0,8000
edittext 1 bounds=0,8000,0,600 font=0 height=240 color=#000000FF var=msg text=""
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
  on release,0 key=13
    push "send " "msg"
    VarRead
    ValueAdd
    TraceValue
  end
  on 0 key=33
    push "bang"
    TraceValue
  end
end
place2 1 id=1 name=t translate=200,200
place2 2 id=3 translate=200,2000
script
)" + test::MiniScript::compile(R"(Selection.setFocus("t");)") +
                               "ClipStop\nend\nframe\n";
    EXPECT_EQ(playTyped(source, "2 type hi!\n3 key 13\n", 4), "bang|send hi|");
}

TEST(TextFieldScript, TypingIntoABoundFieldCallsItsVariablesChangedHandler)
{
    // A field bound to v: each change typed calls v_changed on the field's clip, after the
    // variable took the text and before onChanged is heard...
    const std::string method = fieldMovie(test::MiniScript::compile(R"(
        t.variable = "v";
        v_changed = function() { trace("v_changed " + v + " " + this + " " + arguments.length); };
        t.onChanged = function(f) { trace("onChanged " + f.text); };
        Selection.setFocus("t");)") + "ClipStop\n");
    EXPECT_EQ(playTyped(method, "2 type a\n3 key 8\n", 4),
              "v_changed a _level0 0|onChanged a|v_changed  _level0 0|onChanged |");
    // ... or, when the clip has a frame of that name, runs that frame's actions at once.
    const std::string frame = R"(movie version=5 rect=0,11000,0,8000
edittext 1 bounds=0,8000,0,600 font=0 height=240 color=#000000FF var=amount text=""
sprite 2
  place2 1 id=1 translate=0,0
  script
    ClipStop
  end
  frame
  label amount_changed
  script
    push "frame " "amount"
    VarRead
    ValueAdd
    TraceValue
  end
  frame
end
place2 1 id=2 name=form translate=200,200
script
  push "form.amount" 1 "Selection"
  VarRead
  push "setFocus"
  MethodCall
  Discard
  ClipStop
end
frame
)";
    EXPECT_EQ(playTyped(frame, "2 type 42\n", 3), "frame 4|frame 42|");
}

TEST(TextFieldScript, ScrollChangesRaiseOnScrollerOncePerDrawing)
{
    // Filling the field past its height moves maxscroll, and scrolling moves scroll: the
    // changes raise one onScroller, heard by the field and its listeners after the script,
    // however many values changed; the next one waits until the field was drawn.
    std::string lines;
    for (int i = 0; i < 20; ++i)
        lines += "line\r";
    const std::string body = set(t, "onScroller", handler("own ", "maxscroll")) +
                             setVar("l", newObject("Object")) +
                             set(var("l"), "onScroller", handler("heard ", "scroll")) +
                             call(t, "addListener", {var("l")}) + "Discard\n" +
                             set(t, "text", push("\"" + lines + "\"")) + set(t, "scroll", "push 3\n") +
                             set(t, "scroll", "push 5\n") + trace(push("\"script done\""));
    const std::string frame2 = set(t, "scroll", "push 2\n") + "ClipStop\n";
    const std::string source = fieldMovie(body) + "script\n" + frame2 + "end\nframe\n";
    EXPECT_EQ(playTyped(source, "", 3, true), "script done|own 16|heard 5|own 16|heard 2|");
    EXPECT_EQ(playTyped(source, "", 3, false), "script done|own 16|heard 5|");
}

TEST(TextFieldScript, FormatsNamingAnEmbeddedFontDrawFieldsInIt)
{
    // Fields made by script turn to the movie's own font as soon as a format names it:
    // the new-text format of an empty input field (typing then keeps to the font's
    // letters, a small letter coming in as its capital) and a format set over text that
    // was in a device font (it then measures as the typed text does).
    const std::string source = R"(movie version=8 rect=0,11000,0,8000
font 1 chars="HIL" name="Capitals"
export 1 Capitals
script
)" + test::MiniScript::compile(R"(
        _root.createTextField("a", 1, 10, 10, 300, 50);
        a.embedFonts = true;
        a.type = "input";
        a.setNewTextFormat(new TextFormat("Capitals", 30));
        _root.createTextField("b", 2, 10, 100, 300, 50);
        b.embedFonts = true;
        b.text = "HIL";
        b.setTextFormat(new TextFormat("Capitals", 30));
        a.onChanged = function(f) { trace(f.text); trace(f.textWidth == b.textWidth); };
        Selection.setFocus("a");)") +
                               "ClipStop\nend\nframe\n";
    EXPECT_EQ(playTyped(source, "2 type hil\n", 3), "HIL|true|HIL|true|HIL|true|");
}

TEST(TextFieldScript, TextSizeFollowsAScaleSetAfterTheFieldWasMade)
{
    // A field scaled after it was made measures its text as one made inside a clip of the
    // same scale, in the same frame, before anything is drawn.
    const std::string body = test::MiniScript::compile(R"(
        _root.createTextField("a", 1, 10, 10, 300, 50);
        a.text = "Some words";
        a._xscale = 300;
        a._yscale = 200;
        _root.createEmptyMovieClip("holder", 2);
        holder._xscale = 300;
        holder._yscale = 200;
        holder.createTextField("b", 1, 10, 10, 300, 50);
        holder.b.text = "Some words";
        trace(a.textWidth == holder.b.textWidth);
        trace(a.textHeight == holder.b.textHeight);)");
    EXPECT_EQ(play(fieldMovie(body)), "true|true|");
}

TEST(TextFieldScript, DeviceTextSizeInPixelsIsWhatItsFormatMeasures)
{
    // A device-font field reports the pixels its text takes, as getTextExtent measures the
    // same text in the same format, at sizes whose pixels come out whole.
    for (const char* format : {"\"_sans\", 20", "\"_serif\", 16", "\"_typewriter\", 13", "\"DejaVu Sans\", 31"}) {
        const std::string body = test::MiniScript::compile(std::string(R"(
            _root.createTextField("a", 1, 10, 10, 300, 50);
            a.text = "Hello device text";
            tf = new TextFormat()") + format + R"();
            a.setTextFormat(tf);
            e = tf.getTextExtent("Hello device text");
            trace(e.width == a.textWidth);
            trace(e.height == a.textHeight);)");
        EXPECT_EQ(play(fieldMovie(body)), "true|true|") << format;
    }
}

TEST(TextFieldScript, TurnedDeviceTextKeepsItsSize)
{
    // A turned device-font field measures its text at the size it has unturned, and
    // autoSize fits the field around that text: a quarter turn swaps its width and height.
    struct Case {
        const char* turn;
        const char* expected;
    };
    for (const Case& c : {Case{"90", "true|true|true|true|"}, Case{"-90", "true|true|true|true|"},
                          Case{"30", "true|true|false|false|"}}) {
        const std::string body = test::MiniScript::compile(std::string(R"(
            _root.createTextField("a", 1, 10, 10, 300, 50);
            _root.createTextField("b", 2, 200, 100, 300, 50);
            a.text = "Turned text";
            b.text = "Turned text";
            a.setTextFormat(new TextFormat("_sans", 20));
            b.setTextFormat(new TextFormat("_sans", 20));
            b._rotation = )") + c.turn + R"(;
            trace(a.textWidth == b.textWidth);
            trace(a.textHeight == b.textHeight);
            a.autoSize = "left";
            b.autoSize = "left";
            trace(Math.round(a._width) == Math.round(b._height));
            trace(Math.round(a._height) == Math.round(b._width));)");
        EXPECT_EQ(play(fieldMovie(body)), c.expected) << c.turn;
    }
}

}  // namespace
}  // namespace vx
