/*
 * Splits XML text, 8-bit or UTF-16, into tokens, and decodes and escapes character references. A
 * caller repeats next, which reads one token at m_cursor and hands ordinary tags to readTag. Text
 * runs, tag names, attribute names and attribute values pass through decodeReferences, while
 * CDATA, declarations and document types are handed out as written. The version and the code-page
 * flag given to the constructor steer both the white-space rules and what a numeric reference
 * becomes. When a construct is not closed, the cursor stays at its '<', so another call reports
 * the same error again: a reading loop must stop at any result other than kXmlToken.
 */
#include "net/XmlTokenizer.h"

#include "runtime/CString.h"
#include "runtime/TextEncoding.h"

#include <cstring>

namespace vx {

namespace {

char lowerAscii(uint32_t c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); }

struct NamedReference {
    const char* name;
    char16_t character;
};
// In the order the 8-bit form looks them up.
constexpr NamedReference kNamedReferences[] = {
    {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}, {"lt", u'<'}, {"gt", u'>'}, {"nbsp", 0xA0},
};

// The lenient integer read of references: leading blanks and a sign, then digits up to
// the first character that is not one; false without a digit.
template <class Char>
bool readNumber(const Char* p, const Char* end, int32_t radix, int32_t& out)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    // Unsigned, so that overflow is defined: 4294967361, which is 2^32 + 65, reads as 65.
    uint32_t value = 0;
    bool any = false;
    for (; p < end; ++p) {
        const uint32_t c = uint32_t(*p);
        int32_t digit = -1;
        if (c >= '0' && c <= '9')
            digit = int32_t(c - '0');
        else if (radix == 16 && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')
            digit = lowerAscii(c) - 'a' + 10;
        // What follows the digits is ignored, not refused: "65abc" reads as 65 in decimal.
        if (digit < 0)
            break;
        value = value * uint32_t(radix) + uint32_t(digit);  // wraps at 32 bits
        any = true;
    }
    // Written even without a digit, as 0; the returned flag alone tells whether a number was
    // there.
    out = int32_t(negative ? 0u - value : value);
    return any;
}

// The one or two code-page bytes of a numeric reference; a zero byte ends them.
std::string referenceBytes(int32_t n)
{
    std::string bytes;
    // Negative numbers come here too and give their low byte: -1 becomes 0xFF.
    if (n < 256) {
        bytes.push_back(char(n & 0xFF));
    } else {
        // High byte first: 0x8260 gives 0x82 0x60.
        bytes.push_back(char((n >> 8) & 0xFF));
        bytes.push_back(char(n & 0xFF));
    }
    // The bytes go on as zero-terminated text. 256 is 0x01 0x00 and keeps only 0x01; 0 leaves an
    // empty string.
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    return bytes;
}

// What a numeric reference becomes in 8-bit text.
std::string numericText8(int32_t n, int32_t version, bool codePage)
{
    std::string bytes = referenceBytes(n);
    // Old versions take the raw bytes: reference 233 is the single byte 0xE9 here, but the two
    // bytes 0xC3 0xA9 as UTF-8 from version 6 without the code page.
    if (version < 6)
        return bytes;
    if (codePage) {
        char* converted = codePageToUtf8(bytes.c_str(), kTextSystemCodePage);
        std::string out = converted ? converted : "";
        textFree(converted);
        return out;
    }
    char utf8[4];
    // Only the low 16 bits count, so 65601 (0x10041) encodes as 'A'. A length of zero or less
    // gives an empty string.
    const int32_t length = utf8EncodeChar(uint32_t(n) & 0xFFFF, utf8, utf8 + sizeof utf8);
    return std::string(utf8, size_t(length > 0 ? length : 0));
}

// The UTF-16 counterpart of numericText8. With the code page the number stands for code-page
// bytes, converted by way of UTF-8; a failed conversion gives an empty string, so the reference
// vanishes from the text. Otherwise the result is exactly one unit, the low 16 bits of the number,
// whatever its size.
std::u16string numericText16(int32_t n, int32_t version, bool codePage)
{
    if (version >= 6 && codePage) {
        std::string bytes = referenceBytes(n);
        char* converted = codePageToUtf8(bytes.c_str(), kTextSystemCodePage);
        char16_t* units = converted ? newUtf16FromText(converted) : nullptr;
        textFree(converted);
        std::u16string out = units ? std::u16string(units) : std::u16string();
        textFree(reinterpret_cast<char*>(units));
        return out;
    }
    return std::u16string(1, char16_t(uint32_t(n) & 0xFFFF));
}

// The number of a numeric reference ("#65", "#x41"; an upper-case X is not one).
template <class Char>
bool readReferenceNumber(const Char* name, const Char* end, int32_t& n)
{
    if (name >= end || *name != '#')
        return false;
    // Decimal goes first; for "#x41" it finds no digit at the 'x' and fails, and the hexadecimal
    // read then overwrites n with 65.
    if (readNumber(name + 1, end, 10, n))
        return true;
    // More than two characters are needed, so a bare "#x" is no reference.
    return end - name > 2 && name[1] == 'x' && readNumber(name + 2, end, 16, n);
}

// True when the range and the zero-terminated name end together, so neither "am" nor "ampx" is
// "amp". With anyCase only the range is folded: the name must be passed in lower case.
template <class Char>
bool nameIs(const Char* p, const Char* end, const char* name, bool anyCase)
{
    for (; *name; ++name, ++p) {
        if (p == end)
            return false;
        const uint32_t c = uint32_t(*p);
        if (anyCase ? lowerAscii(c) != *name : c != uint32_t(uint8_t(*name)))
            return false;
    }
    return p == end;
}

}  // namespace

// The range starts at the '#' and stops before the ';'. When it returns false, out is left as it
// was.
bool numericReferenceText(const char* name, const char* end, int32_t version, bool codePage, std::string& out)
{
    int32_t n = 0;
    if (!readReferenceNumber(name, end, n))
        return false;
    out = numericText8(n, version, codePage);
    return true;
}

// Searches from the back, so of duplicate attributes the last one wins: with X="1" x="2", asking
// for "x" gives "2". The name must be given in lower case. The result points into the token and
// goes stale once the token is cleared or filled again.
template <class Char>
const typename BasicXmlToken<Char>::Text* BasicXmlToken<Char>::attribute(const char* name) const
{
    for (size_t i = attributes.size(); i-- > 0;) {
        const Text& n = attributes[i].name;
        if (nameIs(n.data(), n.data() + n.size(), name, true) && std::strlen(name) == n.size())
            return &attributes[i].value;
    }
    return nullptr;
}

// Keeps the pointer and copies nothing, so the text must outlive the tokenizer. A null text counts
// as empty, and the code page is dropped below version 6.
template <class Char>
BasicXmlTokenizer<Char>::BasicXmlTokenizer(const Char* text, size_t count, int32_t version, bool codePage,
                                           bool ignoreWhite)
    : m_text(text), m_count(text ? count : 0), m_version(version), m_codePage(version >= 6 && codePage),
      m_ignoreWhite(ignoreWhite)
{
}

// Tests for a prefix only; what follows the keyword is not looked at.
template <class Char>
bool BasicXmlTokenizer<Char>::startsWithNoCase(size_t at, const char* keyword) const
{
    for (; *keyword; ++keyword, ++at)
        if (atEnd(at) || lowerAscii(uint32_t(m_text[at])) != lowerAscii(uint8_t(*keyword)))
            return false;
    return true;
}

// The exact-case form. The unsigned comparison makes 8-bit and 16-bit characters comparable with
// the keyword's bytes.
template <class Char>
bool BasicXmlTokenizer<Char>::startsWith(size_t at, const char* keyword) const
{
    for (; *keyword; ++keyword, ++at)
        if (atEnd(at) || uint32_t(m_text[at]) != uint32_t(uint8_t(*keyword)))
            return false;
    return true;
}

// Position of the first full match at or after from, or npos. A match cut off by the end of the
// text does not count, which is how next recognizes an unclosed comment or CDATA section.
template <class Char>
size_t BasicXmlTokenizer<Char>::find(size_t from, const char* what) const
{
    const size_t n = std::strlen(what);
    for (size_t i = from; !atEnd(i); ++i) {
        size_t k = 0;
        while (k < n && !atEnd(i + k) && uint32_t(m_text[i + k]) == uint32_t(uint8_t(what[k])))
            ++k;
        if (k == n)
            return i;
    }
    return std::string::npos;
}

// Replaces references in one pass over the text. Output is not read again, so "&amp;lt;" becomes
// "&lt;" and not "<". Anything that is no known reference stays as written.
template <class Char>
void BasicXmlTokenizer<Char>::decodeReferences(std::basic_string<Char>& text) const
{
    constexpr bool wide = sizeof(Char) == 2;
    if (text.find(Char('&')) == std::basic_string<Char>::npos)
        return;
    std::basic_string<Char> out;
    out.reserve(text.size());
    const Char* p = text.data();
    const Char* end = p + text.size();
    // The first ';' behind the '&' being read. It serves every '&' before it, so that a
    // text of many ampersands is not searched again for each of them.
    const Char* semicolon = p;
    while (p < end) {
        if (*p != '&') {
            out.push_back(*p++);
            continue;
        }
        // Search again only once the remembered ';' lies behind p. In "a & b & c;" the first '&'
        // finds the ';' at index 9, and the second, at index 6, reuses it.
        if (semicolon <= p) {
            semicolon = p + 1;
            while (semicolon < end && *semicolon != ';')
                ++semicolon;
        }
        // Without a ';' ahead no reference can follow, so the rest is copied and the loop ends.
        if (semicolon == end) {
            out.append(p, end);
            break;
        }
        const Char* name = p + 1;
        bool decoded = false;
        if (name < semicolon && *name == '#') {
            int32_t n = 0;
            if constexpr (wide) {
                if (readReferenceNumber(name, semicolon, n)) {
                    out += numericText16(n, m_version, m_codePage);
                    decoded = true;
                }
            } else {
                std::string bytes;
                if (numericReferenceText(name, semicolon, m_version, m_codePage, bytes)) {
                    out += bytes;
                    decoded = true;
                }
            }
        } else {
            for (const NamedReference& reference : kNamedReferences) {
                // The 8-bit form accepts any case, the 16-bit form only lower case: "&AMP;" is
                // decoded in the first and kept in the second.
                if (nameIs(name, semicolon, reference.name, !wide)) {
                    // The 8-bit form writes the one byte, also for the no-break space.
                    out.push_back(Char(wide ? reference.character : char16_t(uint8_t(reference.character))));
                    decoded = true;
                    break;
                }
            }
        }
        if (decoded) {
            // Continuing behind the ';' is what keeps decoded characters from being decoded twice.
            p = semicolon + 1;
        } else {
            out.push_back(*p++);  // the '&' stays; the rest is read as text
        }
    }
    text.swap(out);
}

// Copies the range [from, to) of the source, replacing what out held.
template <class Char>
void BasicXmlTokenizer<Char>::store(std::basic_string<Char>& out, size_t from, size_t to, bool decode) const
{
    out.assign(m_text + from, m_text + to);
    if (decode)
        decodeReferences(out);
}

// Loops only to step over comments; every other path returns. Texts on both sides of a comment
// therefore arrive as two tokens.
template <class Char>
int32_t BasicXmlTokenizer<Char>::next(BasicXmlToken<Char>& token)
{
    for (;;) {
        token.clear();
        if (atEnd(m_cursor))
            return kXmlEnd;
        if (m_ignoreWhite) {
            size_t i = m_cursor;
            while (!atEnd(i) && isXmlWhite(uint32_t(m_text[i])))
                ++i;
            // White space is skipped only when a '<' or the end follows it. Blanks in front of
            // real text belong to that text and are kept.
            if (atEnd(i) || m_text[i] == '<')
                m_cursor = i;
            // Below version 6 white space at the very end still gives one empty text token.
            if (m_version >= 6 && atEnd(m_cursor))
                return kXmlEnd;
        }
        // With the cursor at the end this yields the empty text token of older versions; the next
        // call then returns kXmlEnd.
        if (atEnd(m_cursor) || m_text[m_cursor] != '<') {
            size_t end = m_cursor;
            while (!atEnd(end) && m_text[end] != '<')
                ++end;
            token.text.assign(m_text + m_cursor, m_text + end);
            m_cursor = end;
            // Each run of white space becomes one space, so "a \n b" gives "a b". This comes
            // before decoding, so white space written as references is not condensed.
            if (condenseWhite && sizeof(Char) == 1) {
                std::basic_string<Char> condensed;
                bool inWhite = false;
                for (Char c : token.text) {
                    const bool white = isXmlWhite(uint32_t(c));
                    if (!white || !inWhite)
                        condensed.push_back(white ? Char(' ') : c);
                    inWhite = white;
                }
                token.text.swap(condensed);
            }
            decodeReferences(token.text);
            token.kind = kXmlText;
            return kXmlToken;
        }
        const size_t start = m_cursor;
        // Any tag that merely begins this way is taken too, such as "<?xml-stylesheet". Other "<?"
        // constructs fall through to readTag.
        if (startsWithNoCase(start, "<?xml")) {
            size_t i = start + 5;
            for (;;) {
                if (atEnd(i))
                    return kXmlDeclarationOpen;
                if (m_text[i] == '?' && !atEnd(i + 1) && m_text[i + 1] == '>')
                    break;
                if (m_version >= 6 && startsWith(i, "encoding=")) {
                    // The encodings movies name are stepped over; the text keeps its own.
                    i += 9;
                    if (!atEnd(i))
                        ++i;  // the opening quote
                    if (startsWith(i, "ISO-8859-1"))
                        i += 10;
                    else if (startsWith(i, "Shift-JIS"))
                        i += 9;
                    // Back to the end test without a further step, since i already stands on an
                    // unread character and may be at the end.
                    continue;
                }
                ++i;
            }
            token.text.assign(m_text + start, m_text + i + 2);
            token.kind = kXmlDeclaration;
            m_cursor = i + 2;
            return kXmlToken;
        }
        if (startsWithNoCase(start, "<!DOCTYPE")) {
            size_t i = start + 9;
            // Counts the '<' still open inside the document type. In "<!DOCTYPE a [<!ELEMENT b
            // ANY>]>" the inner pair goes to 1 and back to 0, and the last '>' ends the token.
            // Brackets inside quotes count as well.
            int32_t depth = 0;
            for (;; ++i) {
                if (atEnd(i))
                    return kXmlDocTypeOpen;
                if (m_text[i] == '<') {
                    ++depth;
                } else if (m_text[i] == '>') {
                    if (depth == 0)
                        break;
                    --depth;
                }
            }
            token.text.assign(m_text + start, m_text + i + 1);
            token.kind = kXmlDocType;
            m_cursor = i + 1;
            return kXmlToken;
        }
        if (startsWithNoCase(start, "<![CDATA[")) {
            const size_t close = find(start + 9, "]]>");
            if (close == std::string::npos)
                return kXmlCDataOpen;
            token.text.assign(m_text + start + 9, m_text + close);
            token.kind = kXmlCData;
            m_cursor = close + 3;
            return kXmlToken;
        }
        if (startsWithNoCase(start, "<!--")) {
            // The search begins behind the opening "<!--", so "<!-->" does not close itself.
            const size_t close = find(start + 4, "-->");
            if (close == std::string::npos)
                return kXmlCommentOpen;
            m_cursor = close + 3;
            continue;  // a comment gives no token
        }
        return readTag(token);
    }
}

// Reads start, empty and end tags alike: "</a>" gives a tag named "/a". The cursor moves only on
// success, but the token may already hold the name and some attributes when an error is returned.
template <class Char>
int32_t BasicXmlTokenizer<Char>::readTag(BasicXmlToken<Char>& token)
{
    size_t i = m_cursor + 1;
    const size_t nameStart = i;
    for (;; ++i) {
        if (atEnd(i))
            return kXmlMalformedTag;
        const Char c = m_text[i];
        // A '/' ends the name only directly before '>': "<a/>" is named "a", "<a/b>" is named
        // "a/b".
        if (isXmlWhite(uint32_t(c)) || c == '>' || (c == '/' && !atEnd(i + 1) && m_text[i + 1] == '>'))
            break;
    }
    if (i == nameStart)
        return kXmlMalformedTag;
    store(token.text, nameStart, i, true);
    token.kind = kXmlTag;
    for (;;) {
        if (atEnd(i))
            return kXmlMalformedTag;
        while (!atEnd(i) && isXmlWhite(uint32_t(m_text[i])))
            ++i;
        if (atEnd(i))
            return kXmlMalformedTag;
        if (m_text[i] == '>')
            break;
        if (m_text[i] == '/' && !atEnd(i + 1) && m_text[i + 1] == '>') {
            token.empty = true;
            // Step onto the '>', so that both ways out of the loop leave i there.
            ++i;
            break;
        }
        const size_t attributeStart = i;
        // A '/' does not end an attribute name, so in "<a b/>" the name is "b/" and the missing
        // '=' makes the tag malformed.
        while (!atEnd(i) && !isXmlWhite(uint32_t(m_text[i])) && m_text[i] != '=' && m_text[i] != '>')
            ++i;
        if (atEnd(i) || i == attributeStart)
            return kXmlMalformedTag;
        typename BasicXmlToken<Char>::Attribute attribute;
        store(attribute.name, attributeStart, i, true);
        while (!atEnd(i) && isXmlWhite(uint32_t(m_text[i])))
            ++i;
        if (atEnd(i) || m_text[i] != '=')
            return kXmlMalformedTag;
        ++i;
        while (!atEnd(i) && isXmlWhite(uint32_t(m_text[i])))
            ++i;
        if (atEnd(i) || (m_text[i] != '"' && m_text[i] != '\''))
            return kXmlMalformedTag;
        const Char quote = m_text[i++];
        const size_t valueStart = i;
        for (;; ++i) {
            if (atEnd(i))
                return kXmlValueOpen;
            const Char c = m_text[i];
            if (c == quote)
                break;
            // A '<' inside a value is taken as a missing closing quote; below version 7 a line
            // break is too. A '>' is allowed.
            if (c == '<' || (m_version < 7 && (c == '\r' || c == '\n')))
                return kXmlValueOpen;
        }
        // Decoded only after the closing quote was found, so "&quot;" inside a value does not end
        // it.
        store(attribute.value, valueStart, i, true);
        ++i;
        token.attributes.push_back(std::move(attribute));
    }
    if (!atEnd(i) && m_text[i] == '>')
        ++i;
    m_cursor = i;
    return kXmlToken;
}

// Appends to out and keeps what it holds. For "a<b" the run "a" is copied, then "&lt;", and run
// moves to 2; the final append adds "b".
void appendEscapedXmlText(std::u16string& out, const char16_t* text, size_t count)
{
    // Runs without a character to escape are copied whole.
    size_t run = 0;
    for (size_t i = 0; i < count; ++i) {
        const char16_t* reference = nullptr;
        switch (text[i]) {
        case u'&': reference = u"&amp;"; break;
        case u'"': reference = u"&quot;"; break;
        case u'\'': reference = u"&apos;"; break;
        case u'<': reference = u"&lt;"; break;
        case u'>': reference = u"&gt;"; break;
        // Continues the for loop, leaving the character in the current run.
        default: continue;
        }
        out.append(text + run, i - run);
        out += reference;
        run = i + 1;
    }
    out.append(text + run, count - run);
}

std::u16string escapeXmlText(const char16_t* text, size_t count)
{
    std::u16string out;
    // Room for half as much again is only a starting size; a reference takes up to six units, and
    // the string grows when needed.
    out.reserve(count + count / 2);
    appendEscapedXmlText(out, text, count);
    return out;
}

// The template members are defined in this source file, so other sources can link only against the
// character types instantiated here.
template struct BasicXmlToken<char>;
template struct BasicXmlToken<char16_t>;
template class BasicXmlTokenizer<char>;
template class BasicXmlTokenizer<char16_t>;

}  // namespace vx
