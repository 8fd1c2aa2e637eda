// TextFormat values at the far ends of what scripts may give, applied to fields that are
// then laid out and drawn in a played movie.

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/text/TestFonts.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// Plays a movie whose first frame runs the script, draws the stage and plays the second
// frame, whose script (`then`) traces "drawn" unless given. Returns the trace lines.
std::string playAndDraw(const std::string& script, const std::string& rect = "0,11000,0,8000",
                        const std::string& header = "", const std::string& then = "trace('drawn');",
                        const std::string& version = "8")
{
    test::useTestFonts();
    test::ScriptedPlayer<> p;
    const std::string source = "movie version=" + version + " rect=" + rect + "\n" + header + "script\n" +
                               test::MiniScript::compile(script) + "end\nframe\nscript\n" +
                               test::MiniScript::compile(then) + "end\nframe\n";
    EXPECT_TRUE(p.open(assembleMovie(source), "file:///format.qvm"));
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    EXPECT_TRUE(renderStagePixels(p.host, pixels, width, height));
    p.tick();
    return p.take();
}

// A letter spacing of a hundred million pixels puts a line's characters billions of device
// units apart, beyond 32 bits: the field lays the text out, sizes itself to it and draws it,
// its selection highlighted, whatever its alignment. Spaced the other way, the text runs
// as far off to the left, and its highlight is drawn where it meets the field.
TEST(TextFormatLayout, LetterSpacingFarBeyondTheField)
{
    struct Setting {
        const char* script;
        bool oneLine;  // else a character or two a line
    };
    const Setting settings[] = {
        {"", true},
        {"t.autoSize = 'left';", true},
        {"t.autoSize = 'center';", true},
        {"t.autoSize = 'right';", true},
        {"tf.align = 'right';", true},
        {"tf.align = 'center'; t.text = t.text + '   ';", true},
        {"t.wordWrap = true;", false},
        {"tf.align = 'justify'; t.wordWrap = true;", false},
    };
    for (const char* spacing : {"100000000", "-20000000"}) {
        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::string(spacing) + " " + setting.script);
            const std::string script = std::string(R"(
                _root.createTextField("t", 1, 10, 10, 300, 100);
                t.multiline = true;
                t.text = "a line of text spaced far beyond its field";
                tf = new TextFormat();
                tf.size = 100;
                tf.letterSpacing = )") + spacing + ";" + setting.script + R"(
                t.setTextFormat(tf);
                Selection.setFocus(t);
                t.setSelection(2, 30);
                trace(t.textWidth);)";
            const std::string traced = playAndDraw(script);
            ASSERT_EQ(traced.substr(traced.find('|')), "|drawn|");
            const double width = std::atof(traced.c_str());
            if (spacing[0] == '-')
                EXPECT_EQ(width, 0);
            else if (setting.oneLine)
                EXPECT_GT(width, 100000000);
            else
                EXPECT_GT(width, 0);
        }
    }
}

// Spaced the other way, each line of a selected text runs a billion pixels off to the left
// of a field as tall as a large stage: the highlight is drawn only where it meets the field
// (not walked along its whole length, minutes for one frame).
TEST(TextFormatLayout, HighlightFarOffTheFieldIsDrawnWhereItMeetsIt)
{
    const std::string traced = playAndDraw(R"(
        _root.createTextField("t", 1, 0, 0, 1000, 4000);
        t.multiline = true;
        lines = "spaced far\rto the left\rof a field\ras tall as\rthe stage\rspaced far\rto the left\rof a field\ras tall as\rthe stage\rspaced far\rto the left\rof a field\ras tall as\rthe stage\r";
        t.text = lines + lines;
        tf = new TextFormat();
        tf.size = 100;
        tf.letterSpacing = -100000000;
        t.setTextFormat(tf);
        Selection.setFocus(t);
        t.setSelection(0, t.length);
        trace(t.textWidth);)",
                                           "0,20000,0,80000");
    EXPECT_EQ(traced, "0|drawn|");
}

// An object whose length claims two billion tab stops is read only while scripts may run
// (one second here): the script stops there, as a script running too long does, instead of
// holding the player for minutes and gigabytes.
TEST(TextFormatLayout, TabStopsOfAnEndlessListStopAtTheTimeLimit)
{
    const std::string traced = playAndDraw(R"(
        tf = new TextFormat();
        tf.tabStops = new Array(10, 20);
        trace(tf.tabStops);
        tf.tabStops = { length: 2000000000 };
        trace("not reached");)",
                                           "0,11000,0,8000", "limits 256 1\n");
    EXPECT_EQ(traced, "10,20|");
}

// A leading that pulls the lines up past their own height stacks them on one another: the
// text is as high as one line's glyphs, and a field sized to it is that high, however far
// the leading goes.
TEST(TextFormatLayout, LeadingBeyondTheLineHeightLeavesTheTextOneLineHigh)
{
    for (const char* leading : {"-30", "-2000000000"}) {
        SCOPED_TRACE(leading);
        const std::string traced = playAndDraw(std::string(R"(
            _root.createTextField("t", 1, 10, 10, 200, 100);
            t.multiline = true;
            t.text = "one";
            single = t.textHeight;
            t.text = "one\rtwo\rthree";
            tf = new TextFormat();
            tf.leading = ")") + leading + R"(";
            t.setTextFormat(tf);
            trace(t.textHeight == single);
            t.autoSize = "left";
            framed = single + 4;
            trace(t._height == framed);)");
        EXPECT_EQ(traced, "true|true|drawn|");
    }
}

// A line is in view when its glyphs are, whether or not the leading below it fits too:
// a field just tall enough for five lines' glyphs and the four leadings between them shows
// five lines, and bottomScroll counts them. Scrolled to the end, a version-8 field keeps
// the last line's leading in view as well (four lines); an older one shows five.
TEST(TextFormatLayout, LinesWhoseGlyphsFitAreInViewWithoutTheirLeading)
{
    for (const auto& [version, expected] : {std::pair<std::string, std::string>{"8", "5|7|10|drawn|"},
                                            std::pair<std::string, std::string>{"7", "5|6|10|drawn|"}}) {
        SCOPED_TRACE(version);
        const std::string traced = playAndDraw(R"(
            _root.createTextField("t", 1, 10, 10, 200, 400);
            t.multiline = true;
            t.text = "x";
            glyphs = t.textHeight;
            tf = new TextFormat();
            tf.leading = 6;
            t.setNewTextFormat(tf);
            t.text = "1\r2\r3\r4\r5\r6\r7\r8\r9\r10";
            line = glyphs + 6;
            t._height = line * 4 + glyphs + 4;
            trace(t.bottomScroll);
            t.scroll = t.maxscroll;
            trace(t.scroll);
            trace(t.bottomScroll);)",
                                               "0,11000,0,8000", "", "trace('drawn');", version);
        EXPECT_EQ(traced, expected);
    }
}

// An input field scrolled to its end that becomes dynamic has one scroll position fewer
// (its empty last line is no line any more): drawn, it stands at its new last position
// instead of past it.
TEST(TextFormatLayout, ADrawnFieldStandsAtItsLastScrollPositionAtMost)
{
    const std::string traced = playAndDraw(R"(
        _root.createTextField("t", 1, 10, 10, 200, 50);
        t.type = "input";
        t.multiline = true;
        t.text = "1\r2\r3\r4\r5\r6\r7\r8\r";
        t.scroll = t.maxscroll;
        t.type = "dynamic";
        before = t.maxscroll;
        trace(t.scroll == before);)",
                                           "0,11000,0,8000", "", "trace(t.scroll == before);");
    EXPECT_EQ(traced, "false|true|");
}

}  // namespace
}  // namespace vx
