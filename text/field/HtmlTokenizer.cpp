/*
 * Turns HTML into a stream of tokens, one per call to next: a run of text up to the next '<', or a
 * single tag with its attributes. The position saved between calls is the only state that moves,
 * and the source is held as a view, so it must outlive the tokenizer. Text is condensed first,
 * when asked for, and decoded afterwards; attribute values are decoded but never condensed. Start
 * and end tags are not paired here: an end tag comes out with its "/" in the name, and the caller
 * matches them.
 */
#include "text/field/HtmlTokenizer.h"

#include "net/XmlTokenizer.h"
#include "runtime/CString.h"

namespace vx {

namespace {

struct Entity {
    const char* name;
    const char* text;
};
// Names are compared with case, so "&AMP;" stays as written. The null text of nbsp marks the one
// entry whose bytes depend on the version; it is chosen while decoding.
constexpr Entity kEntities[] = {
    {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"}, {"nbsp", nullptr},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works within one text token only: blanks on both sides of a tag lie in two tokens, and each
// keeps its own.
std::string condensedWhite(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (const char c : text) {
        const bool white = isBlank(c);
        if (white && !inRun)
            out += ' ';
        else if (!white)
            out += c;
        inRun = white;
    }
    return out;
}

}  // namespace

std::string decodeHtmlEntities(std::string_view text, int32_t version)
{
    std::string out;
    out.reserve(text.size());
    // The first ';' behind the '&' being read, kept for the ampersands before it.
    size_t semicolon = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // A new search runs only once the last ';' found has been passed, and npos lies behind
            // every position, so many lone ampersands cost no repeated scans. In "a & b &lt;" both
            // ampersands use the ';' at 9: the first gives no known name and is copied, the second
            // gives "lt".
            if (semicolon <= i)
                semicolon = text.find(';', i + 1);
            if (semicolon != std::string_view::npos) {
                const std::string_view name = text.substr(i + 1, semicolon - i - 1);
                bool decoded = false;
                if (!name.empty() && name[0] == '#') {
                    std::string character;
                    decoded = numericReferenceText(name.data(), name.data() + name.size(), version, false, character);
                    // A zero character would end the text where the field reads it.
                    out.append(character.c_str());
                } else {
                    for (const Entity& entity : kEntities)
                        if (name == entity.name) {
                            // The no-break space in the text's own encoding.
                            out += entity.text ? entity.text : version < 6 ? "\xa0" : "\xc2\xa0";
                            decoded = true;
                            break;
                        }
                }
                if (decoded) {
                    // The loop's own step then passes the ';'. Decoded text is not read again, so
                    // "&amp;lt;" gives "&lt;" and not "<".
                    i = semicolon;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// The first of several attributes with the same name wins. The pointer leads into this token and
// dies when next refills it.
const std::string* HtmlTokenizer::Token::attribute(std::string_view attributeName) const
{
    std::string wanted(attributeName);
    for (const auto& [key, value] : attributes)
        if (equalsNoCase(key.c_str(), wanted.c_str()))
            return &value;
    return nullptr;
}

bool HtmlTokenizer::next(Token& token)
{
    token = Token{};
    const std::string_view s = m_source;
    // Moved only when a whole piece has been read. At markup that never closes it stays put, so
    // later calls give false again; the token may then be half filled.
    size_t& p = m_position;
    while (p < s.size()) {
        if (s[p] != '<') {
            size_t end = s.find('<', p);
            if (end == std::string_view::npos)
                end = s.size();
            const std::string_view raw = s.substr(p, end - p);
            token.text = decodeHtmlEntities(m_condenseWhite ? condensedWhite(raw) : raw, m_version);
            p = end;
            return true;
        }
        // Comments, declarations and processing instructions.
        if (s.substr(p, 4) == "<!--") {
            // Starting behind the opening four characters keeps "<!-->" from closing itself with
            // its own dashes.
            size_t end = s.find("-->", p + 4);
            if (end == std::string_view::npos)
                return false;
            p = end + 3;
            continue;
        }
        if (p + 1 < s.size() && (s[p + 1] == '!' || s[p + 1] == '?')) {
            size_t end = s.find('>', p);
            if (end == std::string_view::npos)
                return false;
            p = end + 1;
            continue;
        }
        size_t q = p + 1;
        size_t nameStart = q;
        if (q < s.size() && s[q] == '/')
            ++q;
        // A '/' ends the name except as its first character: "<br/>" gives "br", "</p>" gives
        // "/p".
        while (q < s.size() && !isBlank(s[q]) && s[q] != '>' && !(s[q] == '/' && q > nameStart))
            ++q;
        token.isTag = true;
        token.name = std::string(s.substr(nameStart, q - nameStart));
        // Attributes up to the closing '>'.
        while (true) {
            while (q < s.size() && (isBlank(s[q]) || s[q] == '/'))
                ++q;
            if (q >= s.size())
                return false;
            if (s[q] == '>') {
                p = q + 1;
                break;
            }
            size_t keyStart = q;
            while (q < s.size() && !isBlank(s[q]) && s[q] != '=' && s[q] != '>' && s[q] != '/')
                ++q;
            std::string key(s.substr(keyStart, q - keyStart));
            while (q < s.size() && isBlank(s[q]))
                ++q;
            std::string value;
            if (q < s.size() && s[q] == '=') {
                ++q;
                while (q < s.size() && isBlank(s[q]))
                    ++q;
                // Between quotes a '>' or the other kind of quote is plain text.
                if (q < s.size() && (s[q] == '"' || s[q] == '\'')) {
                    char quote = s[q];
                    size_t end = s.find(quote, q + 1);
                    if (end == std::string_view::npos)
                        return false;
                    value = decodeHtmlEntities(s.substr(q + 1, end - q - 1), m_version);
                    q = end + 1;
                } else {
                    size_t valueStart = q;
                    // A '/' does not end an unquoted value, so a path stays whole.
                    while (q < s.size() && !isBlank(s[q]) && s[q] != '>')
                        ++q;
                    value = decodeHtmlEntities(s.substr(valueStart, q - valueStart), m_version);
                }
            }
            // A '=' without a key still has its value consumed, which keeps the loop moving, but
            // nothing is stored.
            if (!key.empty())
                token.attributes.emplace_back(std::move(key), std::move(value));
        }
        if (!token.name.empty() && token.name != "/")
            return true;
        token = Token{};  // "<>" and "</>" name nothing: the text after them is read as text
    }
    return false;
}

}  // namespace vx
