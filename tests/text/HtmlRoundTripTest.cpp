// HTML text written by a field and read back: every character keeps its format, and the
// written HTML settles.

#include "text/field/HtmlText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

StyledText read(const std::string& html, int32_t version)
{
    HtmlReadState state;
    state.version = version;
    state.currentFormat.fontName = "Arial";
    StyledText text;
    readHtmlText(text, html, state);
    return text;
}

std::string write(const StyledText& text, int32_t version) { return writeHtmlText(text, 0, text.size(), version); }

// Each character with the parts of its format the version's HTML carries.
std::vector<std::string> formats(const StyledText& text, int32_t version)
{
    std::vector<std::string> out;
    for (const TextChar& c : text.chars()) {
        const RunFormat& f = text.runFormat(c.run);
        char line[192];
        std::snprintf(line, sizeof line, "%c %s %d %06x %d%d%d %d %d %s", char(c.code), f.fontName.c_str(), f.size,
                      f.color & 0xFFFFFFu, f.bold, f.italic, f.underline, version >= 8 ? f.letterSpacing : 0,
                      version >= 8 ? int(f.kerning) : 0, f.url.c_str());
        out.push_back(line);
    }
    return out;
}

// Read, written, read again: the characters keep their formats (the second reading may end
// with the line break of the paragraph the writer closes). From the second writing on,
// every pass writes the same HTML.
void expectRoundTrip(const std::string& html, int32_t version)
{
    SCOPED_TRACE("version " + std::to_string(version) + ": " + html);
    const StyledText first = read(html, version);
    const std::string written = write(first, version);
    const StyledText second = read(written, version);
    const std::vector<std::string> before = formats(first, version);
    std::vector<std::string> after = formats(second, version);
    ASSERT_GE(after.size(), before.size());
    after.resize(before.size());
    EXPECT_EQ(after, before) << written;
    const std::string settled = write(second, version);
    std::string again = settled;
    for (int pass = 0; pass < 3; ++pass)
        again = write(read(again, version), version);
    EXPECT_EQ(again, settled);
}

TEST(HtmlRoundTrip, NestedFontTagsCloseBackToTheRunTheyReturnTo)
{
    // Back from three nested sizes to the outer one in one step.
    const std::string nested = "<p><font size=\"10\">a<font size=\"12\">b<font size=\"14\">c<font size=\"16\">d"
                               "</font></font></font>e</font></p>";
    // Three hundred nested colours, then the text outside them all.
    std::string deep = "<p>";
    for (int i = 1; i <= 300; ++i) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "<font color=\"#%06X\">x", i);
        deep += tag;
    }
    for (int i = 1; i <= 300; ++i)
        deep += "</font>";
    deep += "y</p>";
    for (int32_t version : {6, 7, 8}) {
        expectRoundTrip(nested, version);
        expectRoundTrip(deep, version);
    }
}

// Random nestings of FONT (size, relative size, colour, face, letter spacing), B, I, U
// and A elements with text between them.
TEST(HtmlRoundTrip, RandomFormattingSurvives)
{
    std::mt19937 random(17);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int trial = 0; trial < 500 && !testing::Test::HasFailure(); ++trial) {
        std::string html;
        std::vector<std::string> open;
        for (uint32_t k = 0, n = 5 + pick(30); k < n; ++k) {
            switch (pick(8)) {
            case 0:
                if (!open.empty()) {
                    html += "</" + open.back() + ">";
                    open.pop_back();
                }
                break;
            case 1: {
                html += "<font";
                if (pick(2))
                    html += " size=\"" + std::string(pick(3) ? "" : "+") + std::to_string(8 + pick(4)) + "\"";
                if (!pick(3))
                    html += " color=\"#10000" + std::to_string(pick(3)) + "\"";
                if (!pick(4))
                    html += " face=\"F" + std::to_string(pick(2)) + "\"";
                if (!pick(4))
                    html += " letterspacing=\"" + std::to_string(pick(3)) + "\"";
                html += ">";
                open.push_back("font");
                break;
            }
            case 2: {
                const std::string tag = std::string(1, "biu"[pick(3)]);
                html += "<" + tag + ">";
                open.push_back(tag);
                break;
            }
            case 3:
                html += "<a href=\"u" + std::to_string(pick(2)) + "\">";
                open.push_back("a");
                break;
            default:
                html += char('a' + pick(26));
                break;
            }
        }
        for (int32_t version : {6, 7, 8})
            expectRoundTrip(html, version);
    }
}

}  // namespace
}  // namespace vx
