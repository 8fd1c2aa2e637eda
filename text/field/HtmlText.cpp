/*
 * Converts between the HTML subset of text fields and styled text, in both directions. The reader
 * takes tokens one at a time, changes the current formats in the caller's HtmlReadState as tags
 * open, and appends characters in those formats; a stack of saved formats lets end tags put the
 * earlier ones back. The writer walks the cells, opens a paragraph when its first cell comes up,
 * and writes tags where the run changes. Many rules depend on the movie version, which both sides
 * are given.
 */
#include "text/field/HtmlText.h"

#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "script/NumberText.h"
#include "text/field/HtmlTokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

// These limits count bytes of the attribute as read, before any decoding; longer values are cut,
// not refused.
constexpr size_t kUrlLimitBeforeVersion8 = 128;
constexpr size_t kTargetLimit = 31;
constexpr size_t kFaceNameLimit = 128;

bool nameIs(const std::string& name, const char* wanted) { return equalsNoCase(name.c_str(), wanted); }

// Twips from a count of points or pixels, held within 32 bits.
int32_t timesTwenty(int32_t value)
{
    // The product is formed in 64 bits because a large attribute value would overflow 32 bits
    // before the clamp could act: 200000000 gives 4000000000, held at 2147483647.
    int64_t twips = int64_t(value) * 20;
    return int32_t(std::clamp<int64_t>(twips, INT32_MIN, INT32_MAX));
}

// False when the attribute is missing or does not parse; callers use `out` only on true, so the
// value they had before stays.
bool readInteger(const HtmlTokenizer::Token& token, const char* attribute, int32_t& out)
{
    const std::string* value = token.attribute(attribute);
    return value && parseInteger(value->c_str(), out, 10, false);
}

// The formats are those in force before the tag changed anything, which is what pop() puts back.
// The name is matched against end tags.
struct StackEntry {
    std::string name;
    RunFormat format;
    ParagraphFormat paragraph;
    int32_t display = 0;  // set by a style found for the entry's tag: 0 block, 1 inline, 2 none
    bool hidden = false;  // this entry or one around it has display none
};

class HtmlReader {
public:
    HtmlReader(StyledText& text, HtmlReadState& state) : m_text(text), m_state(state)
    {
        // This nameless bottom entry is never popped, so m_stack.back() is valid throughout the
        // read.
        m_stack.push_back({std::string(), state.currentFormat, state.defaultParagraph});
        m_paragraphEnd = state.currentFormat;
    }

    // Format changes go straight into m_state, so the formats of tags still open at the end of the
    // text remain there for the caller.
    void run(std::string_view html)
    {
        HtmlTokenizer tokenizer(html, m_state.version, m_state.condenseWhite);
        HtmlTokenizer::Token token;
        while (tokenizer.next(token)) {
            if (token.isTag)
                tag(token);
            else
                text(token.text);
        }
    }

private:
    int32_t version() const { return m_state.version; }
    // Up to version 7 breaks are kept even in a single-line field; from version 8 only a multiline
    // field keeps them.
    bool lineBreaks() const { return version() <= 7 || m_state.multiline; }

    // Text inside an element whose style has display none is not shown. Each entry knows
    // whether it is inside one, so that tags left open by the thousand cost no search.
    bool hidden() const { return m_stack.back().hidden; }

    // Looks a style up and applies it to the current formats; its display goes to the
    // innermost entry.
    bool applyStyle(const std::string& key)
    {
        int32_t display = 0;
        if (!m_state.styles ||
            !m_state.styles->apply(key, m_state.currentFormat, m_state.defaultParagraph, version(), display))
            return false;
        // The display lands on the innermost entry, so a tag has to be pushed before its style is
        // applied; otherwise the style would mark the element around it.
        StackEntry& entry = m_stack.back();
        entry.display = display;
        // Worked out afresh for each style found, so a class style can show again what the tag's
        // style hid, but nothing can show text inside a hidden outer element.
        entry.hidden = display == 2 || (m_stack.size() > 1 && m_stack[m_stack.size() - 2].hidden);
        return true;
    }
    bool applyClassStyle(const HtmlTokenizer::Token& token)
    {
        // Class styles are looked up under a leading dot: class "title" uses the key ".title".
        const std::string* cls = token.attribute("class");
        return cls && applyStyle("." + *cls);
    }

    void insert(const std::u16string& units)
    {
        if (!units.empty() && !hidden())
            m_text.insert(m_text.size(), units, m_state.currentFormat, m_state.defaultParagraph);
    }

    // Has to run before a tag changes the current formats, since it saves them for pop() to
    // restore.
    void push(const std::string& name)
    {
        const bool inHidden = m_stack.back().hidden;
        m_stack.push_back({name, m_state.currentFormat, m_state.defaultParagraph});
        m_stack.back().hidden = inHidden;
    }
    void pop()
    {
        if (m_stack.size() <= 1)
            return;  // the outermost entry holds the field's formats
        m_state.currentFormat = m_stack.back().format;
        m_state.defaultParagraph = m_stack.back().paragraph;
        m_stack.pop_back();
    }
    void popIfInnermost(const char* name)
    {
        if (m_stack.size() > 1 && nameIs(m_stack.back().name, name))
            pop();
    }

    // Ends the open block with one line end; a second end tag finds m_inBlock false and adds
    // nothing. With dependOnMultiline false the line end goes in whatever lineBreaks() says.
    void endParagraph(bool dependOnMultiline)
    {
        if (m_styleApplied) {
            m_paragraphEnd = m_state.currentFormat;
            m_styleApplied = false;
        }
        if (!m_inBlock)
            return;
        // The line end takes the format of the text it closes, not the one outside it. For a P
        // holding a FONT of size 20, the end of FONT has already restored the outer size, but
        // m_paragraphEnd still holds -400.
        m_state.currentFormat = m_paragraphEnd;
        push(std::string());
        if (!dependOnMultiline || lineBreaks())
            insert(u"\n");
        pop();
        m_inBlock = false;
    }

    void text(const std::string& bytes)
    {
        std::string_view view = bytes;
        if (version() >= 8 && m_state.condenseWhite) {
            auto isWhite = [](char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
            const auto& chars = m_text.chars();
            // White space is dropped at the front when the text is empty or already ends in white
            // space, so "a " followed by " b" reads as "a b". The check looks at the text itself
            // and so works across tags.
            if (chars.empty() || isWhite(chars.back().code))
                while (!view.empty() && isWhite(char16_t(view.front())))
                    view.remove_prefix(1);
        }
        insert(decodeProgramText(view, version()));
        m_atStart = false;
    }

    void fontTag(const HtmlTokenizer::Token& token)
    {
        RunFormat& format = m_state.currentFormat;
        if (const std::string* face = token.attribute("face"))
            format.fontName = face->substr(0, std::min(face->size(), kFaceNameLimit));
        if (const std::string* colour = token.attribute("color")) {
            // Only colours written with a number sign are taken. The alpha byte is forced to
            // opaque: "#FF8000" gives 0xFFFF8000.
            if (!colour->empty() && (*colour)[0] == '#') {
                uint32_t rgb = uint32_t(std::strtoul(colour->c_str() + 1, nullptr, 16));
                format.color = 0xFF000000u | (rgb & 0xFFFFFFu);
            }
        }
        if (const std::string* sizeText = token.attribute("size")) {
            int32_t size = 0;
            if (parseInteger(sizeText->c_str(), size, 10, false)) {
                int64_t twips = int64_t(size) * 20;
                char first = sizeText->empty() ? 0 : (*sizeText)[0];
                // A sign makes the size relative to the current one: at -240, "-2" gives -40 + 240
                // = 200. Sizes set here are stored negative, so the result is -200. The clamp
                // comes before the sign is turned, so its limits are positive sizes.
                if (first == '+' || first == '-')
                    twips += std::abs(int64_t(format.size));
                format.size = -int32_t(std::clamp<int64_t>(twips, kMinRunSize, kMaxRunSize));
            }
        }
        if (version() >= 8) {
            double spacing = 0;
            // Stored in twentieths, so 1.5 becomes 30. Infinity and NaN have to be refused first,
            // because lround gives no defined result for them.
            if (const std::string* value = token.attribute("letterspacing"))
                if (parseNumber(value->c_str(), spacing, false) && std::isfinite(spacing))
                    format.letterSpacing = int32_t(std::clamp(std::lround(spacing * 20), -1000000L, 1000000L));
            if (const std::string* value = token.attribute("kerning")) {
                int32_t flag = 0;
                if (equalsNoCase(value->c_str(), "true"))
                    format.kerning = true;
                else if (parseInteger(value->c_str(), flag, 10, false))
                    format.kerning = flag != 0;
            }
        }
    }

    void textFormatTag(const HtmlTokenizer::Token& token)
    {
        ParagraphFormat& paragraph = m_state.defaultParagraph;
        struct Field {
            const char* name;
            int32_t ParagraphFormat::*member;
        };
        // Each attribute is tied to the member it sets, and one that is missing or unreadable
        // leaves the inherited value alone. A LEFTMARGIN of 36 is stored as 720.
        const Field fields[] = {{"leftmargin", &ParagraphFormat::leftMargin},
                                {"rightmargin", &ParagraphFormat::rightMargin},
                                {"indent", &ParagraphFormat::indent},
                                {"blockindent", &ParagraphFormat::blockIndent},
                                {"leading", &ParagraphFormat::leading}};
        for (const Field& field : fields) {
            int32_t value = 0;
            if (readInteger(token, field.name, value))
                paragraph.*field.member = timesTwenty(value);
        }
        if (const std::string* stops = token.attribute("tabstops")) {
            // A TABSTOPS attribute replaces the inherited list instead of adding to it: "50,100"
            // leaves 1000 and 2000. Entries that do not parse are skipped.
            paragraph.tabStops.clear();
            std::string_view rest = *stops;
            while (!rest.empty()) {
                size_t comma = rest.find(',');
                std::string entry(rest.substr(0, comma));
                int32_t value = 0;
                if (parseInteger(entry.c_str(), value, 10, false))
                    paragraph.tabStops.push_back(timesTwenty(value));
                // After the last entry there is no comma, so the rest is emptied to end the loop;
                // npos + 1 would wrap to 0 and read the same entry for ever.
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        }
    }

    void imageTag(const HtmlTokenizer::Token& token)
    {
        const std::string* src = token.attribute("src");
        if (version() < 7 || !src)
            return;
        InlineImage image;
        // Taken before the blank is inserted, so it is the index the blank gets.
        image.position = m_text.size();
        image.src = *src;
        // The extension may stand anywhere in the source, so a query after the file name does no
        // harm, but mixed case such as ".Jpg" does not match.
        for (const char* extension : {".jpg", ".qvm", ".JPG", ".QVM", ".png", ".PNG", ".gif", ".GIF"})
            if (src->find(extension) != std::string::npos)
                image.fromFile = true;
        if (m_atStart) {
            image.atTextStart = true;
            m_atStart = false;
        }
        // The tag is rebuilt from the values read, escaped so that it reads back the same.
        std::string tagText = "<IMG SRC=\"" + escapeAttribute(*src) + "\"";
        // Sets the member and adds the attribute to the rebuilt tag from the same parsed number;
        // an attribute that is missing or unreadable leaves the member at its default and stays
        // out of the tag.
        auto addInteger = [&](const char* name, const char* upper, int32_t& member) {
            int32_t value = 0;
            if (readInteger(token, name, value)) {
                member = value;
                tagText += std::string(" ") + upper + "=\"" + std::to_string(value) + "\"";
            }
        };
        addInteger("width", "WIDTH", image.width);
        addInteger("height", "HEIGHT", image.height);
        if (const std::string* alt = token.attribute("alt")) {
            image.alt = *alt;
            tagText += " ALT=\"" + escapeAttribute(*alt) + "\"";
        }
        if (const std::string* id = token.attribute("id")) {
            image.id = *id;
            tagText += " ID=\"" + escapeAttribute(*id) + "\"";
        }
        if (const std::string* align = token.attribute("align")) {
            // Only the exact lower-case word "right" aligns right; other values are written back
            // as left.
            image.alignRight = *align == "right";
            tagText += image.alignRight ? " ALIGN=\"right\"" : " ALIGN=\"left\"";
        }
        addInteger("vspace", "VSPACE", image.vspace);
        addInteger("hspace", "HSPACE", image.hspace);
        tagText += ">";
        image.linkUrl = m_state.currentFormat.url;
        image.linkTarget = m_state.currentFormat.target;

        // The push and pop confine the image tag and the small size to this one blank; text after
        // it goes on in the surrounding format.
        push(token.name);
        m_state.currentFormat.imageTag = tagText;
        m_state.currentFormat.size = -40;
        insert(u" ");
        pop();
        m_state.images.push_back(std::move(image));
    }

public:
    // Works character by character, so the ampersands it writes itself are not escaped again. It
    // is public and static because HtmlWriter uses it too.
    static std::string escapeAttribute(std::string_view value)
    {
        std::string out;
        for (char c : value) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            default: out += c;
            }
        }
        return out;
    }

private:
    void tag(const HtmlTokenizer::Token& token)
    {
        const std::string& name = token.name;
        // A reference to the live format: after a push, a style or a pop it shows the new values,
        // which the branches below rely on.
        RunFormat& format = m_state.currentFormat;
        if (nameIs(name, "p")) {
            push(name);
            m_styleApplied = false;
            // The "body" style is only a fallback for a sheet without a "p" style. The class style
            // is laid over either; its call stands first in the next expression so that a style
            // already found does not skip it.
            bool styled = applyStyle("p") || applyStyle("body");
            styled = applyClassStyle(token) || styled;
            if (styled)
                m_styleApplied = true;
            if (const std::string* align = token.attribute("align")) {
                // A value that is not recognised means left, and so overrides an inherited
                // alignment; only a missing attribute keeps it.
                uint8_t value = kAlignLeft;
                if (equalsNoCase(align->c_str(), "right"))
                    value = kAlignRight;
                else if (equalsNoCase(align->c_str(), "center"))
                    value = kAlignCenter;
                else if (equalsNoCase(align->c_str(), "justify"))
                    value = kAlignJustify;
                m_state.defaultParagraph.align = value;
            }
            m_inBlock = true;
        } else if (nameIs(name, "/p")) {
            // The line end has to go in before the pop, while the paragraph's alignment is still
            // in force.
            endParagraph(true);
            popIfInnermost("p");
        } else if (nameIs(name, "br")) {
            if (lineBreaks())
                insert(u"\n");
        } else if (nameIs(name, "sbr")) {
            insert(u"\r");
        } else if (nameIs(name, "tab")) {
            insert(u"\t");
        } else if (nameIs(name, "a")) {
            push(name);
            applyStyle("a");
            // A link with a class takes that class's style in place of "A:link", even when the
            // sheet has no such class.
            if (token.attribute("class"))
                applyClassStyle(token);
            else
                applyStyle("A:link");
            if (const std::string* href = token.attribute("href"))
                format.url = version() <= 7 ? href->substr(0, std::min(href->size(), kUrlLimitBeforeVersion8)) : *href;
            if (const std::string* target = token.attribute("target"))
                format.target = target->substr(0, std::min(target->size(), kTargetLimit));
        } else if (nameIs(name, "font")) {
            push(name);
            fontTag(token);
        } else if (nameIs(name, "b") || nameIs(name, "i") || nameIs(name, "u")) {
            push(name);
            // Setting bit 0x20 makes an ASCII letter lower case ('B' 0x42 becomes 'b' 0x62); the
            // names were matched without regard to case.
            char letter = char(name[0] | 0x20);
            (letter == 'b' ? format.bold : letter == 'i' ? format.italic : format.underline) = true;
        } else if (nameIs(name, "/b") || nameIs(name, "/i") || nameIs(name, "/u") || nameIs(name, "/a")) {
            popIfInnermost(name.c_str() + 1);
        } else if (nameIs(name, "/font") || nameIs(name, "/span")) {
            // Remembered before the pop restores the outer format, so that a following end of
            // paragraph can give its line end the look of this text.
            m_paragraphEnd = format;
            popIfInnermost(name.c_str() + 1);
        } else if (nameIs(name, "li")) {
            const auto& chars = m_text.chars();
            // An item starts on a new line unless the text is empty or already ends in one. Two
            // closed items "a" and "b" thus read as "a\nb\n" with no blank line between them.
            if (!chars.empty() && chars.back().code != '\r' && chars.back().code != '\n' && lineBreaks())
                insert(u"\n");
            push(name);
            m_styleApplied = false;
            bool styled = applyStyle("li");
            styled = applyClassStyle(token) || styled;
            if (styled)
                m_styleApplied = true;
            // Set after the push, so that the bullet goes away again when the item is popped.
            m_state.defaultParagraph.bullet = true;
        } else if (nameIs(name, "/li")) {
            if (m_styleApplied) {
                m_paragraphEnd = format;
                m_styleApplied = false;
            }
            // The line end is inserted before the pop and so still belongs to the bulleted
            // paragraph.
            if (m_stack.size() > 1 && nameIs(m_stack.back().name, "li")) {
                if (lineBreaks())
                    insert(u"\n");
                pop();
            }
        } else if (nameIs(name, "textformat")) {
            push(name);
            textFormatTag(token);
        } else if (nameIs(name, "/textformat")) {
            popIfInnermost("textformat");
        } else if (nameIs(name, "img")) {
            imageTag(token);
        } else if (nameIs(name, "span")) {
            push(name);
            applyClassStyle(token);
        } else if (!name.empty() && name[0] == '/') {
            if (m_stack.size() > 1 && nameIs(m_stack.back().name, name.c_str() + 1)) {
                // An inline element ends without a line end and only leaves its format for the
                // enclosing paragraph's.
                if (m_stack.back().display == 1) {
                    m_paragraphEnd = format;
                } else {
                    // An end tag closing the innermost block entry ends its paragraph.
                    endParagraph(false);
                }
                pop();
            }
        } else if (!name.empty()) {
            // A tag of the style sheet's own (unknown ones name no style and have no effect).
            push(name);
            if (applyStyle(name)) {
                m_styleApplied = true;
                m_inBlock = true;
            } else {
                // The entry is taken off again so that an unknown tag cannot stand between an open
                // tag and its end tag, which has to find its own entry innermost.
                m_stack.pop_back();
            }
        }
    }

    StyledText& m_text;
    HtmlReadState& m_state;
    std::vector<StackEntry> m_stack;
    // Format for the line end of the current block; set by an end of FONT or SPAN, by an inline
    // end tag, or from the current format when a block's style was applied.
    RunFormat m_paragraphEnd;
    // A block tag's style was applied and m_paragraphEnd has not yet been taken from it; the next
    // end of paragraph or of a list item does so.
    bool m_styleApplied = false;
    // A block is open that still owes a line end.
    bool m_inBlock = false;
    // Neither a text token nor an image has come up in this read; text the field held before does
    // not count.
    bool m_atStart = true;
};

// ---- Writing ----------------------------------------------------------------------------

class HtmlWriter {
public:
    HtmlWriter(const StyledText& text, int32_t version) : m_text(text), m_version(version) {}

    // Usable once per writer, since the result is moved out of m_out. A line end closes the
    // paragraph it is in, and the next one opens only when another cell follows, so in a single
    // format "a" and "a\n" are written alike.
    std::string run(size_t from, size_t to)
    {
        const auto& chars = m_text.chars();
        to = std::min(to, chars.size());
        for (size_t i = from; i < to; ++i) {
            const TextChar& cell = chars[i];
            if (!m_paragraphOpen)
                openParagraph(m_text.paragraphFormat(cell.paragraph));
            // A picture's character writes its own tag even when the one before it is a
            // picture of the same format, so that pictures side by side are all read back.
            const bool picture = !m_text.runFormat(cell.run).imageTag.empty();
            if (!m_hasRun || cell.run != m_run || picture) {
                if (m_hasRun)
                    writeRunClosers(m_text.runFormat(m_run));
                // Has to come before m_run changes, because the tag holds only what differs from
                // the previous run.
                writeFontTag(cell.run);
                m_run = cell.run;
                m_hasRun = true;
            }
            if (cell.code == '\r' || cell.code == '\n') {
                closeParagraph();
                continue;
            }
            // The blank a picture stands in is its tag: reading the tag makes the blank
            // again, so writing it too would add a blank on every read back.
            if (picture)
                continue;
            writeCharacter(cell.code);
        }
        if (m_paragraphOpen)
            closeParagraph();
        // TEXTFORMAT stays open after its paragraph closes; it is ended by the next paragraph that
        // opens or, for the last one, here.
        if (m_textFormatOpen)
            m_out += "</TEXTFORMAT>";
        return std::move(m_out);
    }

private:
    void openParagraph(const ParagraphFormat& paragraph)
    {
        m_paragraphOpen = true;
        m_listItem = false;
        if (m_version >= 6) {
            if (m_textFormatOpen) {
                m_out += "</TEXTFORMAT>";
                m_textFormatOpen = false;
            }
            if (!paragraph.isPlain()) {
                m_out += "<TEXTFORMAT";
                const std::pair<const char*, int32_t> values[] = {
                    {"LEFTMARGIN", paragraph.leftMargin}, {"RIGHTMARGIN", paragraph.rightMargin},
                    {"INDENT", paragraph.indent},         {"LEADING", paragraph.leading},
                    {"BLOCKINDENT", paragraph.blockIndent}};
                // Zero values are left out, since the reader keeps its default for a missing
                // attribute. Twips become whole points, 720 giving "36"; a remainder is dropped.
                for (const auto& [name, twips] : values)
                    if (twips != 0)
                        m_out += std::string(" ") + name + "=\"" + std::to_string(twips / 20) + "\"";
                if (!paragraph.tabStops.empty()) {
                    m_out += " TABSTOPS=\"";
                    for (size_t i = 0; i < paragraph.tabStops.size(); ++i)
                        m_out += (i ? "," : "") + std::to_string(paragraph.tabStops[i] / 20);
                    m_out += "\"";
                }
                m_out += ">";
                m_textFormatOpen = true;
            }
            if (paragraph.bullet) {
                m_out += "<LI>";
                m_listItem = true;
                // A list item is written without a P tag, so its alignment is not written either.
                // m_listItem makes closeParagraph() choose the matching end tag.
                return;
            }
        }
        // Indexed by the alignment value, so the order of the names has to follow those values;
        // the mask keeps the index within the four names.
        static const char* const kAlignNames[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
        m_out += "<P ALIGN=\"";
        m_out += kAlignNames[paragraph.align & 3];
        m_out += "\">";
    }

    void closeParagraph()
    {
        if (m_hasRun)
            writeRunClosers(m_text.runFormat(m_run));
        for (size_t i = 0; i < m_fontStack.size(); ++i)
            m_out += "</FONT>";
        m_fontStack.clear();
        m_out += m_listItem ? "</LI>" : "</P>";
        m_paragraphOpen = false;
        // The next paragraph then has no previous run to compare with and writes a full FONT tag,
        // as it must after every FONT was closed here.
        m_hasRun = false;
    }

    // Closes in the reverse of the order writeFontTag() opens them: link, bold, italic, underline.
    // FONT tags are left alone, since they may stay open across runs.
    void writeRunClosers(const RunFormat& run)
    {
        if (run.underline)
            m_out += "</U>";
        if (run.italic)
            m_out += "</I>";
        if (run.bold)
            m_out += "</B>";
        if (!run.url.empty())
            m_out += "</A>";
    }

    void writeFontTag(uint16_t runIndex)
    {
        const RunFormat& run = m_text.runFormat(runIndex);
        const RunFormat* previous = m_hasRun ? &m_text.runFormat(m_run) : nullptr;
        bool face = !previous || !equalsNoCase(run.fontName.c_str(), previous->fontName.c_str());
        bool size = !previous || run.size != previous->size;
        bool colour = !previous || run.color != previous->color;
        bool spacing = !previous || run.letterSpacing != previous->letterSpacing;
        bool kerning = !previous || run.kerning != previous->kerning;
        if (face || size || colour || spacing || kerning) {
            // Going back to a run whose FONT tag is still open closes every tag above it, so
            // that a reader is back in that run's format. Every tag written is on the stack:
            // a tag left out of it would stay open when the stack says it was closed.
            auto found = std::find(m_fontStack.rbegin(), m_fontStack.rend(), runIndex);
            if (found != m_fontStack.rend()) {
                // Index of the matching tag counted from the outermost: with runs 3, 5, 7 on the
                // stack, going back to 5 gives depth 1, so only the tag of 7 is closed.
                size_t depth = size_t(m_fontStack.rend() - found) - 1;
                while (m_fontStack.size() > depth + 1) {
                    m_out += "</FONT>";
                    m_fontStack.pop_back();
                }
            } else {
                m_fontStack.push_back(runIndex);
                m_out += "<FONT";
                if (face)
                    m_out += " FACE=\"" + HtmlReader::escapeAttribute(run.fontName) + "\"";
                // The size is stored negative in twentieths, so -240 is written as "12".
                if (size)
                    m_out += " SIZE=\"" + std::to_string(run.size / -20) + "\"";
                if (colour) {
                    static const char kHex[] = "0123456789ABCDEF";
                    m_out += " COLOR=\"#";
                    // Takes four bits at a time from bit 23 down, which leaves out the alpha byte:
                    // 0xFFFF8000 is written as FF8000.
                    for (int shift = 20; shift >= 0; shift -= 4)
                        m_out += kHex[(run.color >> shift) & 0xF];
                    m_out += "\"";
                }
                if (spacing) {
                    char buffer[kNumberTextCapacity];
                    formatNumber(run.letterSpacing * 0.05, buffer);
                    m_out += std::string(" LETTERSPACING=\"") + buffer + "\"";
                }
                if (kerning)
                    m_out += run.kerning ? " KERNING=\"1\"" : " KERNING=\"0\"";
                m_out += ">";
            }
        }
        // The picture's tag stands before the link's tag up to version 7 and inside the link from
        // version 8 on.
        if (m_version <= 7)
            m_out += run.imageTag;
        if (!run.url.empty())
            m_out += "<A HREF=\"" + HtmlReader::escapeAttribute(run.url) + "\" TARGET=\"" +
                     HtmlReader::escapeAttribute(run.target) + "\">";
        if (m_version >= 8)
            m_out += run.imageTag;
        if (run.bold)
            m_out += "<B>";
        if (run.italic)
            m_out += "<I>";
        if (run.underline)
            m_out += "<U>";
    }

    void writeCharacter(char16_t code)
    {
        switch (code) {
        case '&': m_out += "&amp;"; return;
        case '"': m_out += "&quot;"; return;
        case '\'': m_out += "&apos;"; return;
        case '<': m_out += "&lt;"; return;
        case '>': m_out += "&gt;"; return;
        default: break;
        }
        // Before version 6 the text is bytes, not UTF-8: a code above 255 is written as two bytes,
        // high one first, so 0x82A0 gives 0x82 and 0xA0.
        if (m_version < 6) {
            if (code > 255)
                m_out += char(code >> 8);
            m_out += char(code & 0xFF);
            return;
        }
        // Four bytes are enough, since a single UTF-16 unit takes at most three in UTF-8.
        char buffer[4];
        int32_t length = utf8EncodeChar(code, buffer, buffer + sizeof buffer);
        m_out.append(buffer, size_t(length));
    }

    const StyledText& m_text;
    int32_t m_version;
    std::string m_out;
    // Run indexes whose FONT tag is open, outermost first. It has to match the tags written,
    // because closeParagraph() writes one end tag for each entry.
    std::vector<uint16_t> m_fontStack;
    bool m_paragraphOpen = false;
    bool m_listItem = false;
    bool m_textFormatOpen = false;
    // m_run means something only while this is true.
    bool m_hasRun = false;
    uint16_t m_run = 0;
};

}  // namespace

std::u16string decodeProgramText(std::string_view bytes, int32_t version)
{
    std::u16string out;
    // The view need not end in a zero byte, which the converters' C strings require, hence the
    // copy.
    std::string copy(bytes);
    char16_t* units = version < 6 ? multiByteToWide(copy.c_str(), 0, int32_t(copy.size()))
                                  : newUtf16FromText(copy.c_str());
    if (units) {
        // Copied up to the first zero unit before the converter's buffer is freed; a null result
        // leaves the string empty.
        out = units;
        textFree(units);
    }
    return out;
}

// Appends to what the text already holds. The state is both input and output: its formats are the
// starting point, and formats and images are updated in place.
void readHtmlText(StyledText& text, std::string_view html, HtmlReadState& state)
{
    HtmlReader reader(text, state);
    reader.run(html);
}

// Writes the cells from `from` up to but not including `to`. An end past the text is cut to its
// length, and an empty range gives an empty string.
std::string writeHtmlText(const StyledText& text, size_t from, size_t to, int32_t version)
{
    HtmlWriter writer(text, version);
    return writer.run(from, to);
}

}  // namespace vx
