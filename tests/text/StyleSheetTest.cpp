// The style-sheet reader: selectors, declarations, comments and errors, font-family
// lists and colours.

#include "text/field/StyleSheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// "selector{name=value;...}" for each style, or "error".
std::string parsed(const std::string& css, int32_t version = 8)
{
    std::vector<StyleSheet::Style> styles;
    if (!StyleSheet::parseCss(css, version, styles))
        return "error";
    std::string out;
    for (const StyleSheet::Style& s : styles) {
        out += s.selector + "{";
        for (const auto& [name, value] : s.declarations)
            out += name + "=" + value + ";";
        out += "}";
    }
    return out;
}

TEST(StyleSheetReader, RulesAndErrors)
{
    struct Case {
        const char* css;
        int32_t version;
        const char* expected;
    };
    const Case cases[] = {
        {"p { color: #FF0000; font-size: 12px; }", 8, "p{color=#FF0000;fontSize=12px;}"},
        {"h1, .big { font-weight: bold }", 8, "h1{fontWeight=bold ;}.big{fontWeight=bold ;}"},
        {"a b { color: red }", 8, "error"},                      // no descendant selectors
        {"p { text-align : left }", 8, "p{textAlign =left ;}"},  // the blank stays in the name
        {"p {  }", 8, "p{}"},
        {"p {  }", 7, "error"},                                  // older code: a declaration at once
        {"p {}", 7, "p{}"},
        {"p { color: #000000;", 8, "p{color=#000000;}"},         // the last brace may be missing
        {"p { color: #000000 ", 8, "error"},                     // a value must end
        {"p", 8, "error"},
        {"p,", 8, "p{}"},                                        // a comma at the very end
        {"/* one */ p /* two */ { /* three */ margin-left: 4; }", 8, "p{marginLeft=4;}"},
        {"/* open comment", 8, ""},
        {"p { -x-Y: 1 }", 8, "p{Xy=1 ;}"},                       // case swapped after each '-'
        {"p { color }", 8, "error"},
        {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,q,r {x:1}", 8, "error"},  // at most 16 selectors a rule
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsed(c.css, c.version), c.expected) << c.css;
    EXPECT_EQ(parsed("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,q{x:1}").substr(0, 8), "a{x=1;}b");
}

TEST(StyleSheetReader, FontFamiliesAndColours)
{
    EXPECT_EQ(StyleSheet::parseFontFamily("Arial, sans-serif"), "Arial,_sans");
    EXPECT_EQ(StyleSheet::parseFontFamily("\"Times New\" , MONO, Serif"), "Times New,_typewriter,_serif");
    EXPECT_EQ(StyleSheet::parseFontFamily("\"A\" junk, b"), "");  // the list ends at a bad quoted item
    EXPECT_EQ(StyleSheet::parseFontFamily("\"\", x"), "x");
    EXPECT_EQ(StyleSheet::parseFontFamily(""), "");
    EXPECT_EQ(StyleSheet::parseColor("#00ff00"), 0x00FF00);
    EXPECT_EQ(StyleSheet::parseColor("#fff"), -1);
    EXPECT_EQ(StyleSheet::parseColor("#00ff0g"), -1);
    EXPECT_EQ(StyleSheet::parseColor("00ff00"), -1);
    EXPECT_EQ(StyleSheet::parseColor("#00ff00 "), -1);
}

}  // namespace
}  // namespace vx
