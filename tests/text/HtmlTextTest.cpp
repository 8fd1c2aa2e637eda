#include "text/field/HtmlText.h"

#include <gtest/gtest.h>


namespace vx {
namespace {

struct Read {
    StyledText text;
    HtmlReadState state;
};

Read read(const std::string& html, int32_t version = 8, bool multiline = true, bool condenseWhite = false)
{
    Read result;
    result.state.version = version;
    result.state.multiline = multiline;
    result.state.condenseWhite = condenseWhite;
    result.state.currentFormat.fontName = "Arial";
    readHtmlText(result.text, html, result.state);
    return result;
}

const RunFormat& runAt(const Read& r, size_t i) { return r.text.runFormat(r.text.chars()[i].run); }

TEST(HtmlTextTest, TextAndLineBreaksByVersionAndMultiline)
{
    struct Case {
        const char* html;
        int32_t version;
        bool multiline;
        const char16_t* text;
    };
    const Case cases[] = {
        {"<p>a</p><p>b</p>", 8, false, u"ab"},
        {"<p>a</p><p>b</p>", 8, true, u"a\nb\n"},
        {"<p>a</p><p>b</p>", 7, false, u"a\nb\n"},
        {"</p>x", 8, true, u"x"},
        {"a<br>b<sbr>c<tab>d", 8, false, u"ab\rc\td"},
        {"a<br/>b", 7, false, u"a\nb"},
        {"&lt;&amp;&quot;&apos;&gt;&nbsp;&bogus;", 8, true, u"<&\"'>\u00a0&bogus;"},
        // Numeric references in the text's encoding; an upper-case X is no reference.
        {"&#169;&#xA9;&#8226;&#65x;&#X41;&#;a&#0;b&#x;", 8, true, u"\u00a9\u00a9\u2022A&#X41;&#;ab&#x;"},
        {"&#233;&nbsp;&#65;", 5, true, u"\u00e9\u00a0A"},
        {"<unknown>a</unknown><!-- note -->b", 8, true, u"ab"},
        {"a<b", 8, true, u"a"},  // markup that never closes ends the text
        {"x<>y</>z", 8, true, u"xyz"},  // tags that name nothing are dropped, not the text after them
        {"1 < 2 and 3 > 2", 8, true, u"1  2"},
        {"<li>word</li>", 8, true, u"word\n"},
        {"x<li>y</li>", 8, true, u"x\ny\n"},
        {"<img src=\"pic.jpg\">", 6, true, u""},
        {"<img src=\"pic.jpg\">", 7, true, u" "},
        {"\xc3\xa9", 6, true, u"\u00e9"},
    };
    for (const Case& c : cases) {
        Read r = read(c.html, c.version, c.multiline);
        EXPECT_EQ(r.text.text(), c.text) << c.html << " v" << c.version;
    }
}

TEST(HtmlTextTest, CondenseWhiteDropsBlanksBetweenParagraphs)
{
    Read r = read("<p>a</p>\n   <p>b</p>", 8, true, true);
    EXPECT_EQ(r.text.text(), u"a\nb\n");
    EXPECT_EQ(read("<p>a</p>\n   <p>b</p>", 8, true, false).text.text(), u"a\n\n   b\n");
}

TEST(HtmlTextTest, CondenseWhiteMakesEachRunOfWhiteSpaceOneBlank)
{
    // Runs inside the text, line ends among them, become one blank; a non-breaking space
    // written as a reference is no white space and stays.
    EXPECT_EQ(read("<p>  lots \t of\r\n  white&nbsp;&nbsp;x </p>", 8, true, true).text.text(),
              u"lots of white\u00a0\u00a0x \n");
    EXPECT_EQ(read("a  \n b", 8, false, false).text.text(), u"a  \n b");
}

TEST(HtmlTextTest, UnmatchedEndTagsAreIgnored)
{
    Read r = read("<b>one</i>two</b>three");
    EXPECT_TRUE(runAt(r, 0).bold);
    EXPECT_TRUE(runAt(r, 5).bold);
    EXPECT_FALSE(runAt(r, 6).bold);
}

TEST(HtmlTextTest, FontAttributes)
{
    struct Case {
        const char* html;
        int32_t size;
    };
    const Case sizes[] = {
        {"<font size=\"+2\">x</font>", -280}, {"<font size=\"-2\">x</font>", -200},
        {"<font size=\"200\">x</font>", -2540}, {"<font size=\"0\">x</font>", -20},
        {"<font size=\"junk\">x</font>", -240}, {"<font size=\"2147483647\">x</font>", -2540},
    };
    for (const Case& c : sizes)
        EXPECT_EQ(runAt(read(c.html), 0).size, c.size) << c.html;

    Read r = read("<font face=\"Verdana\" color=\"#12AB34\" letterspacing=\"1.5\" kerning=\"TRUE\">x</font>");
    EXPECT_EQ(runAt(r, 0).fontName, "Verdana");
    EXPECT_EQ(runAt(r, 0).color, 0xFF12AB34u);
    EXPECT_EQ(runAt(r, 0).letterSpacing, 30);
    EXPECT_TRUE(runAt(r, 0).kerning);
    // Letter spacing and kerning belong to version 8.
    Read old = read("<font letterspacing=\"2\" kerning=\"1\">x</font>", 7);
    EXPECT_EQ(runAt(old, 0).letterSpacing, 0);
    EXPECT_FALSE(runAt(old, 0).kerning);
}

TEST(HtmlTextTest, ParagraphFormats)
{
    Read r = read("<textformat leftmargin=\"5\" tabstops=\"10,20\" leading=\"-2\"><p align=\"CENTER\">x</p></textformat>"
                  "<textformat indent=\"99999999999\">y</textformat>");
    const ParagraphFormat& first = r.text.paragraphFormat(r.text.chars()[0].paragraph);
    EXPECT_EQ(first.align, kAlignCenter);
    EXPECT_EQ(first.leftMargin, 100);
    EXPECT_EQ(first.leading, -40);
    EXPECT_EQ(first.tabStops, (std::vector<int32_t>{200, 400}));
    // A number too large for 32 bits does not parse into a wrapped margin.
    const ParagraphFormat& second = r.text.paragraphFormat(r.text.chars()[2].paragraph);
    EXPECT_GE(second.indent, 0);
    EXPECT_EQ(second.align, kAlignLeft);
}

TEST(HtmlTextTest, ImagesBecomeASpaceCarryingTheirTag)
{
    Read r = read("<a href=\"x.html\"><img src=\"pic.jpg\" width=\"10\" align=\"right\" alt='a\"b'></a>", 7);
    ASSERT_EQ(r.text.size(), 1u);
    ASSERT_EQ(r.state.images.size(), 1u);
    const InlineImage& image = r.state.images[0];
    EXPECT_TRUE(image.fromFile);
    EXPECT_TRUE(image.alignRight);
    EXPECT_TRUE(image.atTextStart);
    EXPECT_EQ(image.width, 10);
    EXPECT_EQ(image.alt, "a\"b");
    EXPECT_EQ(image.linkUrl, "x.html");
    EXPECT_EQ(runAt(r, 0).size, -40);
    EXPECT_EQ(runAt(r, 0).imageTag, "<IMG SRC=\"pic.jpg\" WIDTH=\"10\" ALT=\"a&quot;b\" ALIGN=\"right\">");
    EXPECT_EQ(r.state.currentFormat.size, -240);  // the size is back after the tag

    // The writer puts the tag before the link below version 8, after it from 8.
    std::string v7 = writeHtmlText(r.text, 0, 1, 7);
    EXPECT_LT(v7.find("<IMG"), v7.find("<A HREF"));
    std::string v8 = writeHtmlText(r.text, 0, 1, 8);
    EXPECT_GT(v8.find("<IMG"), v8.find("<A HREF"));
}

TEST(HtmlTextTest, PicturesSideBySideEachKeepTheirTag)
{
    // A rating of three stars: the pictures share one format, and each writes its own tag,
    // so that reading the HTML back gives three pictures again.
    for (int32_t version : {7, 8}) {
        Read r = read("<p><img src=\"star.png\" width=\"9\"><img src=\"star.png\" width=\"9\">"
                      "<img src=\"star.png\" width=\"9\"> good</p>",
                      version);
        ASSERT_EQ(r.state.images.size(), 3u);
        const std::string html = writeHtmlText(r.text, 0, r.text.size(), version);
        size_t tags = 0;
        for (size_t at = html.find("<IMG"); at != std::string::npos; at = html.find("<IMG", at + 1))
            ++tags;
        EXPECT_EQ(tags, 3u) << html;
        EXPECT_EQ(read(html, version).state.images.size(), 3u) << html;
    }
}

TEST(HtmlTextTest, HtmlWithPicturesReadsBackTheSame)
{
    // A chat log that appends to its own HTML reads it back each time: the blank that
    // stands for a picture is its tag, so no blank is added beside the picture.
    for (int32_t version : {7, 8}) {
        Read first = read("<p>hi <img src=\"smile.png\" width=\"12\" height=\"12\">there</p>", version);
        const std::string html = writeHtmlText(first.text, 0, first.text.size(), version);
        Read second = read(html, version);
        EXPECT_EQ(second.text.text(), first.text.text()) << html;
        EXPECT_EQ(second.state.images.size(), 1u);
        EXPECT_EQ(writeHtmlText(second.text, 0, second.text.size(), version), html);
    }
}

TEST(HtmlTextTest, WritesParagraphsFontTagsAndEntities)
{
    Read r = read("a<b>b</b>c&lt;\xc2\xa0");
    EXPECT_EQ(writeHtmlText(r.text, 0, r.text.size(), 8),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
              "KERNING=\"0\">a<B>b</B>c&lt;\xc2\xa0</FONT></P>");

    Read list = read("<li>word</li>", 8);
    EXPECT_TRUE(list.text.paragraphFormat(list.text.chars()[0].paragraph).bullet);
    EXPECT_EQ(writeHtmlText(list.text, 0, list.text.size(), 6).substr(0, 10), "<LI><FONT ");
    EXPECT_EQ(writeHtmlText(list.text, 0, list.text.size(), 5).substr(0, 16), "<P ALIGN=\"LEFT\">");

    Read formatted = read("<textformat leftmargin=\"5\" tabstops=\"10,20\">x</textformat>", 8);
    EXPECT_EQ(writeHtmlText(formatted.text, 0, 1, 8).substr(0, 51),
              "<TEXTFORMAT LEFTMARGIN=\"5\" TABSTOPS=\"10,20\"><P ALIG");
}

TEST(HtmlTextTest, FontTagsCloseBackToAnEarlierRun)
{
    Read r = read("a<font color=\"#FF0000\">b</font>c");
    // The third character's run is the first's: the FONT tag opened for b is closed.
    EXPECT_EQ(writeHtmlText(r.text, 0, 3, 8),
              "<P ALIGN=\"LEFT\"><FONT FACE=\"Arial\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
              "KERNING=\"0\">a<FONT COLOR=\"#FF0000\">b</FONT>c</FONT></P>");
}

TEST(HtmlTextTest, WrittenHtmlReadsBackToTheSameTextAndFormats)
{
    const char* sources[] = {
        "<a href='go.html?a=1&amp;b=&quot;2&quot;&lt;x' target='_blank'>link</a> after",
        "<font face='A&amp;B &quot;Sans&quot;'>odd face</font><br>next <i>line</i>",
        "<p align='right'><u>under</u></p><li>item</li>",
    };
    for (const char* source : sources) {
        Read first = read(source);
        std::string html = writeHtmlText(first.text, 0, first.text.size(), 8);
        Read second = read(html);
        // A paragraph written open at the end comes back closed, with its line end.
        std::u16string expected = first.text.text();
        if (expected.back() != u'\n')
            expected += u'\n';
        ASSERT_EQ(second.text.text(), expected) << html;
        for (size_t i = 0; i < first.text.size(); ++i) {
            // A line end takes the format its paragraph ends in, which the HTML does not say.
            if (first.text.chars()[i].code == u'\n')
                continue;
            EXPECT_EQ(runAt(second, i), runAt(first, i)) << html << " at " << i;
            EXPECT_EQ(second.text.paragraphFormat(second.text.chars()[i].paragraph),
                      first.text.paragraphFormat(first.text.chars()[i].paragraph))
                << html << " at " << i;
        }
    }
}

TEST(HtmlTextTest, FormatTablesKeepTheirIndexesValid)
{
    StyledText text;
    RunFormat red;
    red.color = 0xFFFF0000u;
    text.insert(0, u"r", red, ParagraphFormat{});
    // A flood of formats no character keeps: the table is rebuilt instead of wrapping.
    for (uint32_t i = 0; i < 70000; ++i) {
        RunFormat format;
        format.color = i;
        text.addRunFormat(format);
    }
    EXPECT_LE(text.runFormatCount(), StyledText::kFormatLimit);
    EXPECT_EQ(text.runFormat(text.chars()[0].run).color, 0xFFFF0000u);
    RunFormat blue;
    blue.color = 0xFF0000FFu;
    text.insert(1, u"b", blue, ParagraphFormat{});
    EXPECT_EQ(text.runFormat(text.chars()[1].run).color, 0xFF0000FFu);
    EXPECT_EQ(text.runFormat(text.chars()[0].run).color, 0xFFFF0000u);
    // Replacing the whole text drops the formats it no longer uses.
    text.clear();
    EXPECT_EQ(text.runFormatCount(), 1u);
}

TEST(HtmlTextTest, TagsLeftOpenByTheThousandKeepTheirStyle)
{
    // Every tag never closed stays on the reader's stack; a character read does not
    // search that stack again (a search per character would take ten minutes here).
    std::string html;
    for (int i = 0; i < 240000; ++i)
        html += "<b>x";
    Read r = read(html);
    EXPECT_EQ(r.text.size(), 240000u);
    EXPECT_TRUE(runAt(r, 239999).bold);
}

TEST(HtmlTextTest, AmpersandsByTheMillionStayAsWritten)
{
    // A text of ampersands ended by one ';' looks for the ';' once, not once for each.
    const std::string ampersands = std::string(1000000, '&') + ";";
    EXPECT_EQ(read(ampersands).text.size(), ampersands.size());
}

}  // namespace
}  // namespace vx
