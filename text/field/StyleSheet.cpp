/*
 * Reads style sheet text into a list of named styles, and turns single font and colour values into
 * the form text fields use. parseCss walks the text once with a single position, adding one style
 * for each selector and then giving every declaration of the rule to all of them. Property names
 * are converted on the way, but values stay raw strings; parseFontFamily and parseColor are
 * separate steps for whoever reads those values. Nothing is kept between calls.
 */
#include "text/field/StyleSheet.h"

#include "runtime/CString.h"

namespace vx {

namespace StyleSheet {

namespace {

constexpr size_t kSelectorsPerRule = 16;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "font-size" -> "fontSize": a '-' followed by a character goes, and that character's
// case is swapped.
std::string camelCase(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // The character after the '-' is consumed with it, so it is not looked at as a hyphen
        // itself: "a--b" gives "a-b". A '-' at the very end stays.
        if (c == '-' && i + 1 < name.size()) {
            c = name[++i];
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
            else if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        }
        out.push_back(c);
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Gives the position to read on from, which is the end of the text when a comment never closes.
// pos may equal the text's size but not exceed it, or substr throws.
size_t skipBlanksAndComments(std::string_view text, size_t pos)
{
    for (;;) {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
        if (text.substr(pos, 2) != "/*")
            return pos;
        const size_t end = text.find("*/", pos + 2);
        pos = end == std::string_view::npos ? text.size() : end + 2;
        if (pos >= text.size() || !isBlank(text[pos]))
            return pos;
    }
}

// Any error empties the list and gives false, so a caller never sees half a sheet. A selector that
// occurs in two rules gets two entries, in the order of the text.
bool parseCss(std::string_view text, int32_t version, std::vector<Style>& out)
{
    out.clear();
    const size_t n = text.size();
    size_t pos = 0;
    auto fail = [&] {
        out.clear();
        return false;
    };
    while (pos < n) {
        pos = skipBlanksAndComments(text, pos);
        if (pos >= n)
            break;
        // Selectors up to "{".
        const size_t firstStyle = out.size();
        for (;;) {
            pos = skipBlanksAndComments(text, pos);
            const size_t start = pos;
            while (pos < n && !isBlank(text[pos]) && text[pos] != '{' && text[pos] != ',')
                ++pos;
            if (pos >= n) {
                if (pos > start)
                    return fail();
                return true;  // a "," ended the text
            }
            // Sixteen selectors are allowed; a seventeenth in one rule fails the whole sheet.
            if (out.size() - firstStyle >= kSelectorsPerRule)
                return fail();
            out.push_back({std::string(text.substr(start, pos - start)), {}});
            pos = skipBlanksAndComments(text, pos);
            if (pos < n && text[pos] == '{') {
                ++pos;
                break;
            }
            if (pos < n && text[pos] == ',') {
                ++pos;
                continue;
            }
            // Only '{' or ',' may follow a selector, so two names with just a blank between them,
            // as in "p b {", fail.
            return fail();
        }
        // Declarations up to "}" (a missing one at the end is no error).
        for (;;) {
            if (pos >= n)
                return true;
            if (text[pos] == '}') {
                ++pos;
                break;
            }
            // Below version 8 only blanks are skipped here, so a comment at this place is read as
            // part of the property name.
            if (version >= 8) {
                pos = skipBlanksAndComments(text, pos);
                if (pos < n && text[pos] == '}') {
                    ++pos;
                    break;
                }
            } else {
                while (pos < n && isBlank(text[pos]))
                    ++pos;
            }
            if (pos >= n)
                return true;
            const size_t nameStart = pos;
            while (pos < n && !isBlank(text[pos]) && text[pos] != ':')
                ++pos;
            pos = skipBlanksAndComments(text, pos);
            if (pos >= n || text[pos] != ':')
                return fail();
            const std::string name = camelCase(text.substr(nameStart, pos - nameStart));
            pos = skipBlanksAndComments(text, pos + 1);
            if (pos >= n)
                return fail();
            const size_t valueStart = pos;
            // A line end closes the value just as ';' does. Blanks before the end are kept in the
            // value.
            while (pos < n && text[pos] != '\n' && text[pos] != '\r' && text[pos] != ';' && text[pos] != '}')
                ++pos;
            // Text that ends inside a value is an error, whereas ending between declarations is
            // accepted above.
            if (pos >= n)
                return fail();
            const std::string value(text.substr(valueStart, pos - valueStart));
            // Only the ';' is consumed here; a '}' is left for the top of the loop, which closes
            // the rule.
            if (text[pos] == ';')
                pos = skipBlanksAndComments(text, pos + 1);
            // In "h1, h2 {color: #FF0000}" both styles get the colour. A repeated property is
            // appended again, not replaced.
            for (size_t i = firstStyle; i < out.size(); ++i)
                out[i].declarations.emplace_back(name, value);
        }
    }
    return true;
}

// Gives the names joined by commas without blanks after them, generic names replaced: Arial,
// "Times New Roman", serif becomes Arial,Times New Roman,_serif. Empty items are dropped.
std::string parseFontFamily(std::string_view text)
{
    std::string out;
    auto add = [&out](std::string_view item) {
        if (item.empty())
            return;
        std::string name(item);
        if (equalsNoCase(name.c_str(), "sans-serif"))
            name = "_sans";
        else if (equalsNoCase(name.c_str(), "serif"))
            name = "_serif";
        else if (equalsNoCase(name.c_str(), "mono"))
            name = "_typewriter";
        if (!out.empty())
            out += ',';
        out += name;
    };
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        while (pos < n && isBlank(text[pos]))
            ++pos;
        if (pos >= n)
            break;
        if (text[pos] == '"') {
            const size_t close = text.find('"', pos + 1);
            // A quote that never closes ends the list; the names before it are kept.
            if (close == std::string_view::npos)
                break;
            const std::string_view item = text.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            while (pos < n && isBlank(text[pos]))
                ++pos;
            if (pos < n && text[pos] != ',')
                break;  // something after the quotes: the list ends before this item
            add(item);
            // Passes the comma, or steps beyond the end of the text, which ends the loop.
            ++pos;
            continue;
        }
        const size_t comma = text.find(',', pos);
        const size_t end = comma == std::string_view::npos ? n : comma;
        add(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// Accepts only '#' with six hex digits: "#FF8000" gives 0xFF8000, "#F80" gives -1. Colours run
// from 0 to 0xFFFFFF, so -1 cannot be mistaken for one.
int32_t parseColor(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return -1;
    int32_t value = 0;
    for (size_t i = 1; i < 7; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace StyleSheet

}  // namespace vx
