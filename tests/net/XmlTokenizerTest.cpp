// The XML token reader on the texts its users give it: tags, attributes, references,
// declarations, white space and every error code, in both text forms.

#include "net/XmlTokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// The tokens of an 8-bit text in a compact form: kind:text, '/' for an empty tag, and
// attributes as [name=value] in document order; the end as "." or "!CODE".
std::string tokens8(const std::string& text, int32_t version = 8, bool ignoreWhite = false, bool condense = false)
{
    XmlTokenizer reader(text.data(), text.size(), version, false, ignoreWhite);
    reader.condenseWhite = condense;
    XmlToken token;
    std::string out;
    for (;;) {
        const int32_t status = reader.next(token);
        if (status != kXmlToken)
            return out + (status == kXmlEnd ? "." : "!" + std::to_string(status));
        out += std::to_string(token.kind) + ":" + token.text + (token.empty ? "/" : "");
        for (const auto& a : token.attributes)
            out += "[" + a.name + "=" + a.value + "]";
        out += " ";
    }
}

std::string tokens16(const std::u16string& text, int32_t version = 8)
{
    WideXmlTokenizer reader(text.data(), text.size(), version, false, false);
    WideXmlToken token;
    std::string out;
    for (;;) {
        const int32_t status = reader.next(token);
        if (status != kXmlToken)
            return out + (status == kXmlEnd ? "." : "!" + std::to_string(status));
        out += std::to_string(token.kind) + ":";
        for (char16_t c : token.text)
            out += c < 0x80 ? std::string(1, char(c)) : "<U+" + std::to_string(int(c)) + ">";
        out += " ";
    }
}

TEST(XmlTokenizer, TokensOfTexts)
{
    struct Case {
        const char* text;
        int32_t version;
        bool ignoreWhite;
        const char* expected;
    } cases[] = {
        {"<a/>", 8, false, "1:a/ ."},
        {"<a></a>", 8, false, "1:a 1:/a ."},
        {"<a b='1' b=\"2\">t</a>", 8, false, "1:a[b=1][b=2] 3:t 1:/a ."},
        {"<a b = 'x y' c='&lt;'/>", 8, false, "1:a/[b=x y][c=<] ."},
        {"<!-- a --><b/>", 8, false, "1:b/ ."},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", 8, false,
         "4:<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?> 1:r/ ."},
        {"<!DOCTYPE r [<!ENTITY e 'x'>]><r/>", 8, false, "5:<!DOCTYPE r [<!ENTITY e 'x'>]> 1:r/ ."},
        {"<![CDATA[<&amp;>]]>", 8, false, "6:<&amp;> ."},
        {"  <a/>  ", 8, true, "1:a/ ."},
        {"  <a/>  ", 5, true, "1:a/ 3: ."},
        {"  x <a/>", 8, true, "3:  x  1:a/ ."},
        // Errors: every code the reader gives.
        {"<![CDATA[x", 8, false, "!-2"},
        {"<?xml x", 8, false, "!-3"},
        {"<!DOCTYPE <x>", 8, false, "!-4"},
        {"<!-- x", 8, false, "!-5"},
        {"<a b>", 8, false, "!-6"},
        {"<a b=1>", 8, false, "!-6"},
        {"< a>", 8, false, "!-6"},
        {"<>", 8, false, "!-6"},
        {"<a", 8, false, "!-6"},
        {"<a b='<'>", 8, false, "!-8"},
        {"<a b='x", 8, false, "!-8"},
        {"<a b='x\ny'/>", 6, false, "!-8"},
        {"<a b='x\ny'/>", 7, false, "1:a/[b=x\ny] ."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens8(c.text, c.version, c.ignoreWhite), c.expected) << c.text;
}

TEST(XmlTokenizer, ReferencesByFormAndVersion)
{
    struct Case {
        const char* text;
        int32_t version;
        const char* expected;
    } cases[] = {
        {"&amp;lt;", 8, "3:&lt; ."},
        {"&AMP;", 8, "3:& ."},
        {"&foo; & x", 8, "3:&foo; & x ."},
        {"&#65;&#x41;&#65abc;&#X41;", 8, "3:AAA&#X41; ."},
        {"a&#0;b", 5, "3:ab ."},
        {"&nbsp;", 8, "3:\xA0 ."},
        {"&#233;", 8, "3:\xC3\xA9 ."},
        {"&#233;", 5, "3:\xE9 ."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokens8(c.text, c.version), c.expected) << c.text;
    // The UTF-16 form knows only the lower-case names and writes one unit per number.
    EXPECT_EQ(tokens16(u"&AMP;&amp;&#233;&#x10041;"), "3:&AMP;&<U+233>A .");
    EXPECT_EQ(tokens16(u"<a b='1'>t</a>"), "1:a 3:t 1:/a .");
}

TEST(XmlTokenizer, CondensedWhiteSpaceAndAttributeLookup)
{
    EXPECT_EQ(tokens8("a \t\r\n b", 8, false, true), "3:a b .");
    std::string text = "<p ALIGN='left' align='right'>";
    XmlTokenizer reader(text.data(), text.size(), 8, false, false);
    XmlToken token;
    ASSERT_EQ(reader.next(token), kXmlToken);
    ASSERT_NE(token.attribute("align"), nullptr);
    EXPECT_EQ(*token.attribute("align"), "right");
    EXPECT_EQ(token.attribute("size"), nullptr);
}

TEST(XmlTokenizer, TextEndsAtItsLengthOrAZero)
{
    const char text[] = "<a/>\0<b/>";
    EXPECT_EQ(tokens8(std::string(text, sizeof text - 1)), "1:a/ .");
    XmlTokenizer reader(nullptr, 5, 8, false, false);
    XmlToken token;
    EXPECT_EQ(reader.next(token), kXmlEnd);
}

TEST(XmlTokenizer, EscapedTextRoundTrips)
{
    const std::u16string text = u"a<b>&\"'";
    EXPECT_EQ(escapeXmlText(text.data(), text.size()), u"a&lt;b&gt;&amp;&quot;&apos;");
}

TEST(XmlTokenizer, AmpersandsByTheMillionStayAsWritten)
{
    // Every '&' of a text of ampersands ended by one ';' stays as it is. The ';' is looked
    // for once, not once for each of them: a search from each would take an hour here.
    const std::string text = std::string(1000000, '&') + ";";
    const std::u16string wide(text.begin(), text.end());
    XmlTokenizer reader(text.data(), text.size(), 8, false, false);
    XmlToken token;
    ASSERT_EQ(reader.next(token), kXmlToken);
    EXPECT_EQ(token.text, text);
    WideXmlTokenizer wideReader(wide.data(), wide.size(), 8, false, false);
    WideXmlToken wideToken;
    ASSERT_EQ(wideReader.next(wideToken), kXmlToken);
    EXPECT_TRUE(wideToken.text == wide);
    // References among them still decode.
    EXPECT_EQ(tokens8("&&amp;&&#65;&"), "3:&&&A& .");
}

}  // namespace
}  // namespace vx
