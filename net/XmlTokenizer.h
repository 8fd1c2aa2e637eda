#pragma once

// The XML-like text reader of the player: it cuts a text into tokens one at a time (tags
// with their attributes, text, the XML declaration, the DOCTYPE declaration and CDATA
// sections; comments are skipped). It builds no tree and checks no nesting: the XML
// documents of scripts, the policy files and the HTML text reader do that.
//
// It is lenient where movies rely on it (an end tag is a tag whose name begins with '/',
// references are decoded in names, values and text) and strict elsewhere (every attribute
// needs a quoted value). One reader serves 8-bit text (UTF-8 from movie version 6, the
// system code page below) and UTF-16 text; the two differ only in their references: the
// 8-bit form knows the six named ones in any case, the UTF-16 form only in lower case,
// and numeric ones become bytes, UTF-8 or one UTF-16 unit by version and form.

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

enum XmlTokenKind : int32_t {
    kXmlNone = 0,
    kXmlTag = 1,
    kXmlText = 3,
    kXmlDeclaration = 4,
    kXmlDocType = 5,
    kXmlCData = 6,
};

// Results of next(): a token, the end, or the reason the text cannot be read further.
enum XmlStatus : int32_t {
    kXmlToken = 0,
    kXmlEnd = -1,
    kXmlCDataOpen = -2,
    kXmlDeclarationOpen = -3,
    kXmlDocTypeOpen = -4,
    kXmlCommentOpen = -5,
    kXmlMalformedTag = -6,
    kXmlOutOfMemory = -7,
    kXmlValueOpen = -8,
    kXmlElementOpen = -9,       // documents only: an element was not closed
    kXmlUnmatchedEndTag = -10,  // documents only: an end tag matched no open element
};

template <class Char>
struct BasicXmlToken {
    using Text = std::basic_string<Char>;
    struct Attribute {
        Text name;
        Text value;
    };

    Text text;
    XmlTokenKind kind = kXmlNone;
    bool empty = false;  // a tag closed by "/>"
    // In document order (the last of duplicate names is the one attribute() finds).
    std::vector<Attribute> attributes;

    void clear()
    {
        text.clear();
        kind = kXmlNone;
        empty = false;
        attributes.clear();
    }
    // The value of the last attribute of the name in document order, compared case-blind;
    // null when none.
    const Text* attribute(const char* name) const;
};

using XmlToken = BasicXmlToken<char>;
using WideXmlToken = BasicXmlToken<char16_t>;

template <class Char>
class BasicXmlTokenizer {
public:
    // Reads count characters of text (not copied: the text must outlive the reader; a zero
    // character ends it early). codePage: numeric references from version 6 are bytes of the
    // system code page (ignored below 6).
    BasicXmlTokenizer(const Char* text, size_t count, int32_t version, bool codePage, bool ignoreWhite);

    // Clears the token and reads the next one into it: kXmlToken, kXmlEnd, or an error
    // status (after which the position is undefined; callers stop).
    int32_t next(BasicXmlToken<Char>& token);

    // Every run of white space becomes one space (the HTML reader's condenseWhite).
    bool condenseWhite = false;

    // In place, one pass: the known references are replaced, a decoded character is never
    // looked at again ('&amp;lt;' gives '&lt;'), unknown ones stay as they are.
    void decodeReferences(std::basic_string<Char>& text) const;

private:
    bool atEnd(size_t i) const { return i >= m_count || m_text[i] == 0; }
    bool startsWithNoCase(size_t at, const char* keyword) const;
    bool startsWith(size_t at, const char* keyword) const;
    size_t find(size_t from, const char* what) const;
    int32_t readTag(BasicXmlToken<Char>& token);
    void store(std::basic_string<Char>& out, size_t from, size_t to, bool decode) const;

    const Char* m_text;
    size_t m_count;
    size_t m_cursor = 0;
    int32_t m_version;
    bool m_codePage;
    bool m_ignoreWhite;
};

using XmlTokenizer = BasicXmlTokenizer<char>;
using WideXmlTokenizer = BasicXmlTokenizer<char16_t>;

// The 8-bit text of a numeric character reference, name being what stands between '&' and
// ';' ("#233", "#xE9"): below version 6 the number's code-page bytes, from 6 its UTF-8 (or,
// with codePage, its code-page bytes as UTF-8). False when name is no such reference.
bool numericReferenceText(const char* name, const char* end, int32_t version, bool codePage, std::string& out);

// White space of XML texts: tab, LF, CR and space.
inline bool isXmlWhite(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// The text with '&', '"', '\'', '<' and '>' written as references.
std::u16string escapeXmlText(const char16_t* text, size_t count);
// The same appended to out.
void appendEscapedXmlText(std::u16string& out, const char16_t* text, size_t count);

}  // namespace vx
