// The text-field engine on its own: the definition record, line breaking, layout numbers
// with a renderer of fixed advances (so every expected value is counted by hand), and
// autoSize with a real device font.

#include "tests/text/FixedFieldRenderer.h"
#include "tests/text/TestFonts.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/EditTextRecord.h"
#include "text/field/LineBreaking.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {
using namespace test;

// ---- Record -----------------------------------------------------------------------------

TEST(EditTextRecordTest, ReadsEveryPartAndStopsAtTheBodyEnd)
{
    const std::vector<uint8_t> full = Body()
                                          .u16(R::kHasFont | R::kHasTextColor | R::kHasMaxLength | R::kHasLayout |
                                               R::kHasText | R::kBorder | R::kAutoSize)
                                          .u16(7).u16(360)            // font id, height
                                          .u8(0x11).u8(0x22).u8(0x33).u8(0x80)  // RGBA
                                          .u16(12)                    // maxChars
                                          .u8(2).u16(100).u16(200).u16(uint16_t(-40)).u16(uint16_t(-20))
                                          .str("score")
                                          .str("hello")
                                          .bytes;
    const EditTextRecord r = EditTextRecord::read(full.data(), full.size());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.fontId, 7);
    EXPECT_EQ(r.fontHeight, 360);
    EXPECT_EQ(r.color, 0x80112233u);
    EXPECT_EQ(r.maxChars, 12);
    EXPECT_EQ(r.align, 2);
    EXPECT_EQ(r.leftMargin, 100);
    EXPECT_EQ(r.rightMargin, 200);
    EXPECT_EQ(r.indent, -40);
    EXPECT_EQ(r.leading, -20);
    EXPECT_EQ(r.variableName, "score");
    EXPECT_EQ(r.initialText, std::optional<std::string>("hello"));

    // Every shorter body keeps what fits and never reads past its end.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        const EditTextRecord part = EditTextRecord::read(cut.data(), cut.size());
        EXPECT_FALSE(part.complete) << n;
    }
}

TEST(EditTextRecordTest, FieldTakesFlagsFormatsAndDefaults)
{
    // Border implies a background; the autoSize bit asks for left autoSize; font id 0 and
    // no font at all give 12-point Times New Roman in black.
    for (uint16_t fontFlags : {uint16_t(0), uint16_t(R::kHasFont)}) {
        Body b;
        b.u16(uint16_t(R::kBorder | R::kAutoSize | fontFlags));
        if (fontFlags)
            b.u16(0).u16(400);
        b.str("");
        Field f(0, 100, 8, b.bytes);
        EXPECT_TRUE(f->hasFlag(R::kBackground));
        EXPECT_EQ(f->autoSize(), 1);
        EXPECT_EQ(f->currentFormat().format.fontName, "Times New Roman");
        EXPECT_EQ(f->currentFormat().format.size, -240);
        EXPECT_EQ(f->currentFormat().format.color, 0xFF000000u);
        EXPECT_EQ(f->lineCount(), 1);
    }
    // A layout part sets the default paragraph (not its alignment in an HTML field).
    const std::vector<uint8_t> html =
        Body().u16(R::kHasLayout | R::kHtml).u8(1).u16(20).u16(40).u16(60).u16(80).str("").bytes;
    Field h(0, 100, 8, html);
    EXPECT_EQ(h->defaultParagraph().align, kAlignLeft);
    EXPECT_EQ(h->defaultParagraph().leftMargin, 20);
    EXPECT_EQ(h->defaultParagraph().leading, 80);
}

// ---- Line breaking ------------------------------------------------------------------------

TEST(LineBreakingTest, UnicodeAndWrapRules)
{
    struct Case {
        char16_t before, after;
        bool wide, wrap;
    };
    const Case cases[] = {
        {u'a', u'b', false, false},       // inside a Latin word
        {u' ', u'b', true, true},         // after a space
        {u'a', u' ', true, true},         // before a space
        {u'a', u'-', true, false},        // before a hyphen: only the older rule allows it
        {u'-', u'b', true, true},         // after a hyphen
        {0x28, 0x4E00, false, false},     // an opening parenthesis never ends a line
        {0xFF04, u'5', false, false},     // fullwidth dollar stays with its digit
        {u'5', 0xFF05, false, false},     // digit stays with a fullwidth percent sign
        {0x4E00, 0x4E01, true, true},     // two ideographs
        {0x4E00, 0x3002, false, false},   // ideographic full stop never starts a line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canBreakBetweenWide(c.before, c.after), c.wide) << std::hex << int(c.before) << " " << int(c.after);
        EXPECT_EQ(canBreakBetweenForWrap(c.before, c.after, 1, false), c.wrap)
            << std::hex << int(c.before) << " " << int(c.after);
    }
    // Older text: single-byte breaks after a space or hyphen only; double-byte text uses
    // the kinsoku tables, single-byte entries included.
    EXPECT_TRUE(canBreakBetweenMultibyte(u' ', u'a', false));
    EXPECT_FALSE(canBreakBetweenMultibyte(u'a', u' ', false));
    EXPECT_TRUE(canBreakBetweenMultibyte(0x82A0, 0x82A2, true));
    EXPECT_FALSE(canBreakBetweenMultibyte(0x82A0, 0x8141, true));  // 0x8141 may not start a line
    EXPECT_FALSE(canBreakBetweenMultibyte(0x82A0, 0x29, true));    // nor ')'
    EXPECT_FALSE(canBreakBetweenMultibyte(0x28, 0x82A0, true));    // '(' may not end one
    EXPECT_FALSE(canBreakBetweenMultibyte(0x8160, u'1', true));    // prefix before a digit
}

// ---- Layout -----------------------------------------------------------------------------

TEST(TextLayoutTest, WrapsAtOpportunitiesAndCutsLongWords)
{
    struct Case {
        const char16_t* text;
        int32_t width;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        // 10 characters fit in 100 units; the blank at the break hangs on the upper line.
        {u"aaaa bbbb cccc", 100, {u"aaaa bbbb ", u"cccc"}},
        {u"aaaa   bbbb", 60, {u"aaaa   ", u"bbbb"}},
        // A word longer than the line is cut after the last character that fits.
        {u"abcdefghijklmnop", 100, {u"abcdefghij", u"klmnop"}},
        {u"abc", 5, {u"a", u"b", u"c"}},
        // Joined by a hyphen: the break falls after it.
        {u"aaaa-bbbb", 70, {u"aaaa-", u"bbbb"}},
        // A text ending in a line break has an empty last line.
        {u"ab\ncd\n", 100, {u"ab\n", u"cd\n", u""}},
    };
    for (const Case& c : cases) {
        Field f(R::kWordWrap | R::kMultiline, c.width);
        f->insertChars(0, c.text);
        EXPECT_EQ(f.lines(), c.lines) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).size();
    }

    // A paragraph shortened by a deletion pulls the following words back up: here, by
    // replacing the text with a shorter one and widening the field.
    Field f(R::kWordWrap | R::kMultiline, 60);
    f->insertChars(0, u"aaaa bbbb cccc");
    EXPECT_EQ(f->lineCount(), 3);
    Rect wide;
    wide.set(40, 40, 240, 960);
    EXPECT_TRUE(f->setTextRect(wide));
    EXPECT_EQ(f.lines(), (std::vector<std::u16string>{u"aaaa bbbb cccc"}));
}

TEST(TextLayoutTest, LongParagraphWrapsLineByLine)
{
    // 20,000 words of 50 units in lines of 100: two words a line. Each line is measured
    // only as far as it reaches, so this stays quick however long the paragraph is.
    Field f(R::kWordWrap | R::kMultiline, 100);
    std::u16string text;
    for (int i = 0; i < 20000; ++i)
        text += u"word ";
    f->insertChars(0, text);
    ASSERT_EQ(f->lineCount(), 10000);
    EXPECT_EQ(f.lines()[9999], u"word word ");
}

TEST(TextLayoutTest, TabsMoveToMultiplesOrStops)
{
    // Default tabs: 4 x average width 50 = 200 units, counted from 0 and not from the
    // line start (40): a tab at x 120 moves to 200, at 200 to 400.
    Field f(R::kMultiline, 1000);
    f.renderer->average = 50;
    f->insertChars(0, u"12345678\t");  // x 40 + 80 = 120
    EXPECT_EQ(f->xAtOffset(0, 9, nullptr, true), 200);
    Field g(R::kMultiline, 1000);
    g.renderer->average = 50;
    g->insertChars(0, u"abcdefghijklmnop\t");  // x 200
    EXPECT_EQ(g->xAtOffset(0, 17, nullptr, true), 400);

    // Stops (pixels x 20 units from the text start); none beyond x leaves x where it is.
    Field s(R::kHtml | R::kMultiline, 1000);
    s->setHtmlText("<textformat tabstops=\"1,2\">ab\tc</textformat>", true);
    EXPECT_EQ(s->xAtOffset(0, 3, nullptr, true), 40 + 40);  // "ab" ends at 60, stop 2 is at 80
    Field t(R::kHtml | R::kMultiline, 1000);
    t->setHtmlText("<textformat tabstops=\"1\">abc\td</textformat>", true);
    EXPECT_EQ(t->xAtOffset(0, 4, nullptr, true), 70);
}

TEST(TextLayoutTest, AlignmentShiftsAndJustification)
{
    // 100 units free, "abcd" 40 wide.
    Field right(R::kHtml, 100);
    right->setHtmlText("<p align=\"right\">abcd</p>", true);
    EXPECT_EQ(right->xAtOffset(0, 0, nullptr, false), 40 + 100 - 40 - 1);
    // Center: (100 - 30) / 2 = 35; an odd remainder floors.
    Field center(R::kHtml, 100);
    center->setHtmlText("<p align=\"center\">abc</p>", true);
    EXPECT_EQ(center->xAtOffset(0, 0, nullptr, false), 40 + 35);
    Field odd(R::kHtml, 101);
    odd->setHtmlText("<p align=\"center\">abcd</p>", true);
    EXPECT_EQ(odd->xAtOffset(0, 0, nullptr, false), 40 + 30);

    // Justified: the 20 spare units of "aa bb cc " on a 100-unit line are shared by the two
    // gaps (the trailing blank is no gap); the paragraph's last line is not stretched.
    Field j(R::kHtml | R::kWordWrap | R::kMultiline, 100);
    j->setHtmlText("<p align=\"justify\">aa bb cc dddddddd</p>", true);
    ASSERT_EQ(j->lineCount(), 3);  // the paragraph end leaves an empty last line
    EXPECT_EQ(j->xAtOffset(0, 3, nullptr, false), 40 + 30 + 10);   // "bb" after one gap
    EXPECT_EQ(j->xAtOffset(0, 6, nullptr, false), 40 + 60 + 20);   // "cc" after both
    EXPECT_EQ(j->xAtOffset(1, 0, nullptr, false), 40);
}

TEST(TextLayoutTest, MetricsExtentsAndMarginsAndPassword)
{
    Field f(R::kMultiline, 200);
    f->insertChars(0, u"abc\nabcdef");
    EXPECT_EQ(f->textWidth(), 60);
    EXPECT_EQ(f->textHeight(), 20);  // two lines of 8 + 2
    int32_t line = -1, offset = -1;
    f->positionToLine(4, line, offset);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(offset, 0);

    // An empty line takes ascent and descent from the current format; a negative leading
    // that makes the height negative gives 0 in a current field.
    Field lead(R::kHtml | R::kMultiline, 200);
    lead->setHtmlText("<textformat leading=\"-30\">x</textformat>", true);
    TextLine* l = nullptr;
    ASSERT_TRUE(lead->lineMetrics(0, &l));
    EXPECT_EQ(l->height, 0);
    Field empty(R::kMultiline, 200);
    ASSERT_TRUE(empty->lineMetrics(0, &l));
    EXPECT_EQ(l->ascent, 8);
    EXPECT_EQ(l->descent, 2);

    // Margins, indent and block indent push the line start; a bullet adds 720.
    Field m(R::kHtml | R::kMultiline, 2000);
    m->setHtmlText("<textformat leftmargin=\"2\" indent=\"3\" blockindent=\"4\"><li>x</li></textformat>", true);
    EXPECT_EQ(m->xAtOffset(0, 0, nullptr, true), 40 + 40 + 60 + 80 + 720);

    // A password line measures '*' characters.
    Field p(R::kPassword, 200);
    p->insertChars(0, u"secret");
    p->textWidth();
    EXPECT_EQ(p.renderer->lastMeasured, u"******");
}

TEST(TextLayoutTest, AutoSizeKeepsItsAnchor)
{
    // 100 pixels wide (2000 twips) at one pixel per 20 twips; "abcd" is 40 pixels; a
    // read-only field gets no caret room: 44 pixels around the same centre.
    Field f(R::kReadOnly, 1920);
    Matrix scale;
    scale.setIdentity(true);
    scale.setScaleFloat(0.05f, 0.05f);
    f->setLayoutMatrix(scale);
    f->insertChars(0, u"abcd");
    f->setAutoSize(2);
    const Rect b = f->updateAutoSize();
    EXPECT_EQ(b.xmin, 1000 - 440);
    EXPECT_EQ(b.xmax, 1000 + 440);
    EXPECT_EQ(b.ymax - b.ymin, 10 * 20 + 80);
    // Left keeps xmin, right keeps xmax.
    for (int32_t mode : {1, 3}) {
        Field g(R::kReadOnly, 1920);
        g->setLayoutMatrix(scale);
        g->insertChars(0, u"abcd");
        g->setAutoSize(mode);
        const Rect r = g->updateAutoSize();
        EXPECT_EQ(r.xmax - r.xmin, 880);
        EXPECT_EQ(mode == 1 ? r.xmin : r.xmax, mode == 1 ? 0 : 2000);
    }
}

TEST(TextLayoutTest, DeviceFontFieldMeasuresWithTheSystemFont)
{
    test::useTestFonts();
    const std::vector<uint8_t> b = body(R::kReadOnly);
    Rect bounds;
    bounds.set(0, 0, 4000, 1000);
    EditText field(b.data(), b.size(), bounds, 8);
    field.setRenderer(std::make_unique<DeviceFieldRenderer>(field));
    field.updateTransform();  // one pixel per 20 twips
    field.insertChars(0, u"Hello world");

    // The width is what the font gives the same text at 12 pixels.
    DeviceFontRequest request;
    request.face = "Liberation Serif";
    request.height = -12;
    std::unique_ptr<DeviceFont> font = DeviceFont::create(request);
    ASSERT_TRUE(font);
    int32_t expected = 0;
    for (char c : std::string("Hello world"))
        expected += font->advance(char32_t(c));
    EXPECT_EQ(field.textWidth(), expected);
    EXPECT_EQ(field.textHeight(), font->metrics().ascent + font->metrics().descent);
    field.setAutoSize(1);
    EXPECT_EQ(field.updateAutoSize().xmax, expected * 20 + 80);
}

TEST(EditTextTest, PlainAndHtmlText)
{
    Field plain(R::kMultiline, 500);
    plain->setHtmlText("a\rb", false);
    EXPECT_EQ(plain->lineCount(), 2);
    EXPECT_EQ(plain->getText(), "a\rb");
    EXPECT_EQ(plain->plainText(), u"a\nb");

    // An HTML field reads tags only from htmlText; the text property inserts them as text.
    Field html(R::kHtml | R::kMultiline, 500);
    html->setHtmlText("<b>x</b>y", true);
    EXPECT_EQ(html->plainText(), u"xy");
    EXPECT_TRUE(html->runFormat(html->line(0).chars[0].run).format.bold);
    EXPECT_FALSE(html->runFormat(html->line(0).chars[1].run).format.bold);
    html->setHtmlText("<b>x</b>", false);
    EXPECT_EQ(html->plainText(), u"<b>x</b>");

    // Replacing the text again and again does not collect run formats.
    for (int i = 0; i < 50; ++i)
        html->setHtmlText("<font color=\"#" + std::to_string(100000 + i) + "\">c</font>", true);
    EXPECT_LE(html->runFormatCount(), 2u);
}

TEST(EditTextTest, TextPutBeforeAPictureIsNoPicture)
{
    // The caret before a picture takes the picture's format for the text to come, but
    // not its tag: the new text stays text in the HTML, and the picture stays one.
    Field f(R::kHtml | R::kMultiline, 1000);
    f->setHtmlText("<p>a<img src=\"x.png\">b</p>", true);
    ASSERT_EQ(f->length(), 4);
    f->setSelection(1, 1, true);
    f->replaceRange(1, 1, u"new ");
    const std::string html = f->getText();
    EXPECT_NE(html.find("new "), std::string::npos) << html;
    EXPECT_EQ(html.find("<IMG"), html.rfind("<IMG")) << html;
}

}  // namespace
}  // namespace vx
