// Editing a text field: the key commands of the focused field, caret moves, typing and
// deleting, the clipboard, and the restrict set and maxChars that typed and pasted text
// passes before it is stored.

#include "movie/display/DisplayObject.h"
#include "movie/records/KeyEvent.h"
#include "platform/CodePages.h"
#include "runtime/ClipboardText.h"
#include "text/field/BoundFields.h"
#include "text/field/EditText.h"
#include "text/field/HtmlText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vx {

namespace {

// Process-wide: the Insert key switches it for every field of every player.
bool g_insertMode = true;
EditText::ChangeHook g_changeHook = nullptr;

bool isLineBreak(char16_t c) { return c == 10 || c == 13; }

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// The unit at a text position, 0 outside the text.
char16_t unitAt(const EditText& field, int32_t position)
{
    if (position < 0 || position >= field.length())
        return 0;
    int32_t lineIndex = 0, offset = 0;
    field.positionToLine(position, lineIndex, offset);
    if (lineIndex >= field.lineCount() || offset >= field.line(lineIndex).count())
        return 0;
    return field.line(lineIndex).chars[size_t(offset)].code;
}

// Whether a position falls between the two units of a character beyond the 16-bit range:
// the keys step over such a character and delete it whole.
bool splitsPair(const EditText& field, int32_t position)
{
    return isLowSurrogate(unitAt(field, position)) && isHighSurrogate(unitAt(field, position - 1));
}

// The other case of an ASCII letter, or 0.
char16_t otherCase(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    if (c >= u'a' && c <= u'z')
        return char16_t(c - 32);
    return 0;
}

// The UTF-16 units a restrict text lets in, one bit each. "^" switches between letting
// in and keeping out, "-" makes a range with the unit before it (from 0 at the start),
// and a backslash takes the next unit as it is.
class RestrictSet {
public:
    explicit RestrictSet(const std::u16string& text) : m_bits(kWords, 0)
    {
        if (!text.empty() && text[0] == u'^')
            std::fill(m_bits.begin(), m_bits.end(), ~uint64_t(0));
        bool include = true;
        bool escaped = false;
        bool inRange = false;
        char16_t rangeStart = 0;
        for (const char16_t u : text) {
            if (!escaped) {
                if (u == u'\\') {
                    escaped = true;
                    continue;
                }
                if (u == u'-') {
                    inRange = true;
                    continue;
                }
                if (u == u'^') {
                    include = !include;
                    continue;
                }
            }
            escaped = false;
            if (!inRange) {
                set(u, include);
                rangeStart = u;
                continue;
            }
            for (uint32_t c = rangeStart; c <= u; ++c)
                set(char16_t(c), include);
            rangeStart = 0;
            inRange = false;
        }
    }
    bool allows(char16_t c) const { return (m_bits[c >> 6] >> (c & 63)) & 1; }

private:
    static constexpr size_t kWords = 65536 / 64;
    void set(char16_t c, bool on)
    {
        const uint64_t bit = uint64_t(1) << (c & 63);
        if (on)
            m_bits[c >> 6] |= bit;
        else
            m_bits[c >> 6] &= ~bit;
    }
    std::vector<uint64_t> m_bits;
};

}  // namespace

void EditText::setChangeHook(ChangeHook hook) { g_changeHook = hook; }

bool EditText::notifyChanged()
{
    if (m_player && m_object && !m_variablePath.empty()) {
        // The variable's watchers and its change handler run at once: they may remove the
        // field, and this engine with it.
        const DisplayObjectLifeline field(*m_object);
        CorePlayer& player = *m_player;
        DisplayObject* object = m_object;
        const std::string name = m_variableName;
        writeFieldVariable(player, object, name, getText());
        if (!field.alive())
            return false;
        callVariableChanged(player, object, name);
        if (!field.alive())
            return false;
    }
    if (g_changeHook)
        g_changeHook(*this);
    return true;
}

bool EditText::insertMode() { return g_insertMode; }
void EditText::setInsertMode(bool on) { g_insertMode = on; }

void EditText::setRestrict(const std::optional<std::string>& text)
{
    m_edit.restrict = text;
}

// ---- Key commands ---------------------------------------------------------------------

namespace {

// What kind of edit a key makes, for the undo history (none: the key edits nothing).
std::optional<FieldUndo::Kind> editKind(const KeyEvent& event, bool composing)
{
    using Kind = FieldUndo::Kind;
    if (!event.special)
        return composing ? Kind::Composition : Kind::Typing;
    switch (event.code) {
    case KeyEvent::kDelete: return Kind::DeleteForward;
    case KeyEvent::kBackspace: return Kind::Backspace;
    case KeyEvent::kClear:
    case 9:   // Cut
    case 11:  // Paste
        return Kind::Other;
    case KeyEvent::kEnter:
    case KeyEvent::kSpace: return Kind::Typing;
    default: return std::nullopt;
    }
}

}  // namespace

FieldUndo::State EditText::fieldState() const
{
    FieldUndo::State state{allCells(), m_edit.selectionStart, m_edit.selectionEnd, {}};
    state.images.reserve(m_images.size());
    for (const FieldImage& f : m_images)
        state.images.push_back(f.image);
    return state;
}

FieldUndo::State EditText::undoState() const
{
    FieldUndo::State state = fieldState();
    if (m_edit.compositionLength > 0) {
        if (m_compositionBase)
            return *m_compositionBase;
        // The field as it stands without the composition before the caret.
        const int32_t caret = std::clamp(m_edit.selectionEnd, 0, int32_t(state.cells.size()));
        const int32_t from = std::max(0, caret - m_edit.compositionLength);
        state.cells.erase(state.cells.begin() + from, state.cells.begin() + caret);
        state.selectionStart = state.selectionEnd = from;
        for (InlineImage& image : state.images)
            if (image.position >= size_t(caret))
                image.position -= size_t(caret - from);
    }
    return state;
}

bool EditText::undo()
{
    FieldUndo::Step step;
    if (!isEditable() || !m_undo.take(step))
        return false;
    // A composition being typed goes first: the edit before it comes back as it was.
    setComposition(std::u16string());
    m_edit.pendingLeadByte = -1;
    deleteRange(step.at, step.at + step.inserted);
    insertCells(step.at, step.removed);
    if (!step.removedImages.empty()) {
        // The images of the cells put back stand on them again, in their order, with clips
        // of their own.
        for (InlineImage& image : step.removedImages) {
            FieldImage f;
            f.image = std::move(image);
            auto at = std::find_if(m_images.begin(), m_images.end(),
                                   [&](const FieldImage& other) { return other.image.position > f.image.position; });
            m_images.insert(at, std::move(f));
        }
        relayoutFrom(0);
    }
    setSelection(step.selectionStart, step.selectionEnd, true);
    return true;
}

bool EditText::doEditCommand(const KeyEvent& event)
{
    const bool control = event.control != 0, shift = event.shift != 0;
    const bool password = hasFlag(EditTextRecord::kPassword);
    bool changed = false;
    // The window types a character beyond the 16-bit range as its two halves, one event
    // each: the first waits for the second, and a half without its partner is dropped.
    const char16_t high = m_edit.pendingHighSurrogate;
    m_edit.pendingHighSurrogate = 0;
    const std::optional<FieldUndo::Kind> kind =
        isReadOnly() ? std::nullopt : editKind(event, m_edit.compositionLength > 0);
    std::optional<FieldUndo::State> before;
    if (kind)
        before = undoState();
    else if (!(event.special && event.code == KeyEvent::kUndo))
        m_undo.close();
    // A command that edits the text ends a composition being typed, as a typed character
    // does: it works on what was committed.
    if (kind && event.special)
        setComposition(std::u16string());
    if (event.special) {
        switch (event.code) {
        case KeyEvent::kLeft: moveLeft(control, shift); break;
        case KeyEvent::kRight: moveRight(control, shift); break;
        case KeyEvent::kHome: moveToLineStart(control, shift); break;
        case KeyEvent::kEnd: moveToLineEnd(control, shift); break;
        case KeyEvent::kInsert: setInsertMode(!insertMode()); break;
        case KeyEvent::kDelete:
            deleteForward();
            changed = true;
            break;
        case KeyEvent::kClear:
            if (isEditable()) {
                deleteSelection();
                changed = true;
            }
            break;
        case KeyEvent::kBackspace:
            deleteBackward();
            changed = true;
            break;
        case 9:  // the menu's Cut
            if (!password) {
                cut();
                changed = true;
            }
            break;
        case 10:  // the menu's Copy
            if (!password)
                copySelection();
            break;
        case 11:  // the menu's Paste
            paste();
            changed = true;
            break;
        case 12: selectAll(); break;  // the menu's Select All
        case KeyEvent::kUndo: changed = undo(); break;
        case KeyEvent::kEnter:
            if (!isReadOnly() && hasFlag(EditTextRecord::kMultiline)) {
                typeChar(10);
                changed = true;
            }
            break;
        case KeyEvent::kUp: moveLineUp(control, shift); break;
        case KeyEvent::kDown: moveLineDown(control, shift); break;
        case KeyEvent::kPageUp: pageUp(control, shift); break;
        case KeyEvent::kPageDown: pageDown(control, shift); break;
        case KeyEvent::kSpace:
            if (!isReadOnly()) {
                typeChar(0x20);
                changed = true;
            }
            break;
        default: break;  // Tab, Escape and the rest do nothing here
        }
    } else if (!isReadOnly() && event.code >= 0x20 && event.code != 0x7F) {
        // Control characters are commands (or nothing), never text. A committed
        // character takes the place of the composition it ends.
        setComposition(std::u16string());
        const uint32_t codePage = platform::systemCodePage();
        if (event.code <= 0xFFFF && isHighSurrogate(char16_t(event.code))) {
            m_edit.pendingHighSurrogate = char16_t(event.code);
        } else if (event.code <= 0xFFFF && isLowSurrogate(char16_t(event.code))) {
            if (high)
                typeChar(0x10000 + ((high - 0xD800) << 10) + (event.code - 0xDC00));
        } else if (m_edit.pendingLeadByte >= 0) {
            // A double-byte character of the system code page typed in two halves.
            const char bytes[2] = {char(m_edit.pendingLeadByte), char(event.code & 0xFF)};
            m_edit.pendingLeadByte = -1;
            char16_t unit = 0;
            if (platform::codePageToUtf16(codePage, bytes, 2, &unit, 1) == 1)
                typeChar(unit);
        } else if (event.code >= 0x80 && event.code < 0xA0 && platform::isDoubleByteCodePage(codePage) &&
                   platform::isCodePageLeadByte(codePage, uint8_t(event.code))) {
            // Only a code that is no character of its own (a C1 control) can be the first
            // half of a double-byte character: the window types Unicode characters, and
            // the accented letters from 0xA0 up, lead bytes in these code pages too, are
            // typed as themselves.
            m_edit.pendingLeadByte = event.code;
        } else {
            typeChar(event.code);
        }
        changed = true;
    }
    if (before && changed)
        m_undo.record(*kind, *before, fieldState());
    scrollToCaret();
    return changed;
}

void EditText::setComposition(const std::u16string& text)
{
    // What is composed is an edit apart from the typing before it, also when the input
    // method empties the composition before it commits the characters.
    if (m_edit.compositionLength > 0 || !text.empty())
        m_undo.close();
    if (m_edit.compositionLength == 0 && !text.empty() && isEditable())
        m_compositionBase = undoState();
    else if (text.empty())
        m_compositionBase.reset();
    if (m_edit.compositionLength > 0) {
        // The composition goes from where it was put, also when the caret went elsewhere
        // meanwhile (the selection keeps its place in the text around it). Text set by a
        // program since has taken its place: nothing of that goes.
        const int32_t end = m_edit.compositionEnd;
        const int32_t from = end - m_edit.compositionLength;
        if (m_length == m_edit.compositionFieldLength && from >= 0 && end <= m_length) {
            auto kept = [&](int32_t p) { return p >= end ? p - (end - from) : std::min(p, from); };
            const int32_t anchor = kept(m_edit.selectionStart), caret = kept(m_edit.selectionEnd);
            deleteRange(from, end);
            setSelection(anchor, caret, true);
        }
    }
    m_edit.compositionLength = 0;
    m_edit.composingAtCaret = false;
    if (text.empty() || !isEditable())
        return;
    // The composition takes the place of the selection: it is what stands between the
    // selection's start and the caret.
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    insertAtCaret(text, false);
    m_edit.compositionLength = std::max(0, m_edit.selectionEnd - from);
    m_edit.composingAtCaret = m_edit.compositionLength > 0;
    m_edit.compositionEnd = m_edit.selectionEnd;
    m_edit.compositionFieldLength = m_length;
    scrollToCaret();
}

bool EditText::compositionInText() const
{
    const int32_t from = m_edit.compositionEnd - m_edit.compositionLength;
    return m_edit.compositionLength > 0 && m_length == m_edit.compositionFieldLength && from >= 0 &&
           m_edit.compositionEnd <= m_length;
}

std::u16string EditText::committedText() const
{
    std::u16string text = plainText();
    if (compositionInText())
        text.erase(size_t(m_edit.compositionEnd - m_edit.compositionLength), size_t(m_edit.compositionLength));
    return text;
}

// ---- Caret moves ----------------------------------------------------------------------

void EditText::moveLeft(bool control, bool shift)
{
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    const int32_t caret = m_edit.selectionEnd;
    if (control) {
        const std::vector<TextChar> cells = allCells();
        int32_t p = caret;
        while (p > 0 && isWordBoundary(cells, p - 1))
            --p;
        while (p > 0 && !isWordBoundary(cells, p - 1))
            --p;
        setSelection(shift ? m_edit.selectionStart : p, p);
    } else if (from == to || shift) {
        int32_t p = std::max(0, caret - 1);
        if (splitsPair(*this, p))
            --p;
        setSelection(shift ? m_edit.selectionStart : p, p);
    } else {
        setSelection(from, from);
    }
}

void EditText::moveRight(bool control, bool shift)
{
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    const int32_t caret = m_edit.selectionEnd;
    if (control) {
        const std::vector<TextChar> cells = allCells();
        int32_t p = caret;
        while (p < m_length && isWordBoundary(cells, p))
            ++p;
        while (p < m_length && !isWordBoundary(cells, p))
            ++p;
        // A word ends before its space or hyphen, after any other separator.
        if (p < m_length && cells[size_t(p)].code != u' ' && cells[size_t(p)].code != u'-')
            ++p;
        p = std::min(p, m_length);
        setSelection(shift ? m_edit.selectionStart : p, p);
    } else if (from != to && !shift) {
        setSelection(to, to);
    } else {
        int32_t p = std::min(m_length, caret + 1);
        if (splitsPair(*this, p))
            ++p;
        setSelection(shift ? m_edit.selectionStart : p, p);
    }
}

void EditText::moveLineUp(bool control, bool shift)
{
    if (control)
        return;
    int32_t lineIndex = 0, offset = 0;
    positionToLine(m_edit.selectionEnd, lineIndex, offset);
    const int32_t p = lineOffsetToPosition(lineIndex - 1, offset);
    setSelection(shift ? m_edit.selectionStart : p, p);
    scrollToCaret();
}

void EditText::moveLineDown(bool control, bool shift)
{
    if (control)
        return;
    int32_t lineIndex = 0, offset = 0;
    positionToLine(m_edit.selectionEnd, lineIndex, offset);
    if (lineIndex + 1 >= lineCount())
        return;  // the last line has nothing below it
    const int32_t p = lineOffsetToPosition(lineIndex + 1, offset);
    setSelection(shift ? m_edit.selectionStart : p, p);
    scrollToCaret();
}

void EditText::pageUp(bool control, bool shift)
{
    int32_t p = 0;
    if (control) {
        p = lineOffsetToPosition(m_scroll, 0);
    } else {
        const int32_t visible = visibleLineCount();
        m_scroll = std::clamp(m_scroll - visible, 0, maxScroll());
        int32_t lineIndex = 0, offset = 0;
        positionToLine(m_edit.selectionEnd, lineIndex, offset);
        p = lineIndex - visible < 0 ? 0 : lineOffsetToPosition(lineIndex - visible, offset);
    }
    setSelection(shift ? m_edit.selectionStart : p, p);
    scrollToCaret();
}

void EditText::pageDown(bool control, bool shift)
{
    const int32_t last = lineCount() - 1;
    if (last < 0)
        return;
    const int32_t visible = visibleLineCount();
    int32_t p = 0;
    if (control) {
        const int32_t lineIndex = std::min(m_scroll + visible - 1, last);
        p = lineOffsetToPosition(lineIndex, std::max(0, line(lineIndex).count() - 1));
    } else {
        m_scroll = std::clamp(m_scroll + visible, 0, maxScroll());
        int32_t lineIndex = 0, offset = 0;
        positionToLine(m_edit.selectionEnd, lineIndex, offset);
        const int32_t target = lineIndex + visible;
        if (target > last)
            p = lineOffsetToPosition(last, line(last).count());
        else
            p = lineOffsetToPosition(target, offset);
    }
    setSelection(shift ? m_edit.selectionStart : p, p);
    scrollToCaret();
}

// ---- Deleting -------------------------------------------------------------------------

void EditText::removeLines(int32_t first, int32_t last)
{
    if (last < first || first < 0 || first >= lineCount())
        return;
    last = std::min(last, lineCount() - 1);
    for (int32_t i = first; i <= last; ++i)
        m_length -= m_lines[size_t(i)].count();
    m_lines.erase(m_lines.begin() + first, m_lines.begin() + last + 1);
}

void EditText::deleteRange(int32_t from, int32_t to)
{
    from = std::clamp(from, 0, m_length);
    to = std::clamp(to, 0, m_length);
    if (m_lines.empty() || from >= to)
        return;
    m_autoSizeDone = false;
    m_maxLineWidth = -1;
    shiftImages(from, from - to);
    int32_t la = 0, oa = 0, lb = 0, ob = 0;
    positionToLine(from, la, oa);
    positionToLine(to, lb, ob);
    if (lb >= lineCount()) {
        lb = lineCount() - 1;
        ob = line(lb).count();
    }
    TextLine& a = m_lines[size_t(la)];
    if (la == lb) {
        a.chars.erase(a.chars.begin() + oa, a.chars.begin() + ob);
        m_length -= ob - oa;
    } else {
        // The first line keeps its head and takes the last line's tail; the lines
        // between go.
        TextLine& b = m_lines[size_t(lb)];
        m_length -= a.count() - oa;
        a.chars.erase(a.chars.begin() + oa, a.chars.end());
        a.chars.insert(a.chars.end(), b.chars.begin() + ob, b.chars.end());
        m_length += b.count() - ob;
        removeLines(la + 1, lb);
    }
    a.invalidate();
    relayoutFrom(std::max(0, la - 1), la + 1);
    // Fewer or shorter lines may leave the view scrolled past what fills it.
    m_scroll = std::clamp(m_scroll, 0, maxScroll());
    m_hscroll = std::clamp(m_hscroll, 0, getMaxHScroll());
}

void EditText::deleteSelection()
{
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    if (from == to)
        return;
    deleteRange(from, to);
    setSelection(from, from, true);
    scrollToCaret();
}

void EditText::deleteForward()
{
    if (!isEditable())
        return;
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    if (from != to)
        deleteSelection();
    else
        deleteRange(from, splitsPair(*this, from + 1) ? from + 2 : from + 1);
    scrollToCaret();
}

void EditText::deleteBackward()
{
    if (!isEditable())
        return;
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    if (from != to) {
        deleteSelection();
    } else if (from > 0) {
        const int32_t at = splitsPair(*this, from - 1) ? from - 2 : from - 1;
        deleteRange(at, from);
        setSelection(at, at, true);
    }
    scrollToCaret();
}

void EditText::cut()
{
    if (!isEditable())
        return;
    copySelection();
    deleteSelection();
}

void EditText::copySelection()
{
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    if (from != to)
        setClipboardText(getTextRange(from, to, "\r\n"), m_version);
}

void EditText::paste()
{
    if (!isEditable())
        return;
    std::string text = clipboardText(m_version);
    if (!hasFlag(EditTextRecord::kMultiline))
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   text.end());
    insertText(text, true);
    scrollToCaret();
}

// ---- Inserting ------------------------------------------------------------------------

void EditText::typeChar(int32_t code)
{
    if (!isEditable() || code <= 0 || code > 0x10FFFF)
        return;
    // The window hands over characters, not code-page bytes.
    std::u16string units;
    if (code >= 0x10000) {
        units.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
        units.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        units.push_back(char16_t(code));
    }
    if (m_version <= 5) {
        // Older fields hold code-page text: what the code page cannot hold is not typed.
        char bytes[4] = {};
        const int32_t n = platform::utf16ToCodePage(platform::systemCodePage(), units.data(), int32_t(units.size()),
                                                    bytes, 4);
        if (n <= 0 || (n == 1 && bytes[0] == '?' && code != '?'))
            return;
        insertText(std::string(bytes, size_t(n)), true);
    } else {
        insertAtCaret(units, true);
    }
    scrollToCaret();
}

void EditText::insertText(const std::string& text, bool userInput)
{
    insertAtCaret(decodeProgramText(text, m_version), userInput);
}

void EditText::insertAtCaret(const std::u16string& input, bool userInput)
{
    if (input.empty() && m_version <= 7)
        return;
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    if (from != to) {
        deleteRange(from, to);
        setSelection(from, from, true);
    }
    const int32_t run = addRunFormat(m_currentFormat);
    const int32_t paragraph = addParagraphFormat(m_defaultParagraph);
    if (run < 0 || paragraph < 0 || input.empty())
        return;

    // Typed and pasted text passes the embedded font's coverage and the restrict set;
    // text from a program only the coverage of older fields.
    std::u16string units;
    units.reserve(input.size());
    const bool embedded = hasFlag(EditTextRecord::kEmbedFonts) && m_renderer;
    std::optional<RestrictSet> restrict;
    if (userInput && m_edit.restrict)
        restrict.emplace(decodeProgramText(*m_edit.restrict, m_version));
    for (char16_t c : input) {
        if (isLineBreak(c)) {
            units.push_back(c);
            continue;
        }
        if (embedded && !m_renderer->hasGlyph(m_runs[size_t(run)], c)) {
            if (userInput) {
                const char16_t other = otherCase(c);
                if (!other || !m_renderer->hasGlyph(m_runs[size_t(run)], other))
                    continue;
                c = other;
            } else if (m_version <= 5) {
                continue;
            }
        }
        if (restrict && !restrict->allows(c)) {
            const char16_t other = otherCase(c);
            if (!other || !restrict->allows(other))
                continue;
            c = other;
        }
        units.push_back(c);
    }

    int32_t caret = std::clamp(std::min(from, to), 0, m_length);
    int32_t lineIndex = 0, offset = 0;
    positionToLine(caret, lineIndex, offset);
    if (lineIndex >= lineCount()) {
        m_lines.emplace_back();
        lineIndex = lineCount() - 1;
        offset = 0;
    }
    m_autoSizeDone = false;
    m_maxLineWidth = -1;

    const bool overwrite = userInput && !g_insertMode;
    const TextChar cell{0, uint16_t(run), uint16_t(paragraph)};
    const int32_t firstLine = lineIndex;
    size_t k = 0;
    while (k < units.size()) {
        // One segment: up to and with a line break.
        size_t end = k;
        while (end < units.size() && !isLineBreak(units[end]))
            ++end;
        if (end < units.size())
            ++end;
        int32_t n = int32_t(end - k);
        TextLine& l = m_lines[size_t(lineIndex)];
        const int32_t room = l.count() - (l.endsParagraph() ? 1 : 0) - offset;
        // A line break starts a line where it goes: it takes the place of no character.
        const int32_t typed = n - (isLineBreak(units[end - 1]) ? 1 : 0);
        const int32_t replaced = overwrite ? std::clamp(typed, 0, std::max(0, room)) : 0;
        if (userInput && m_maxChars != 0) {
            const int32_t grows = n - replaced;
            const int32_t over = m_length + grows - m_maxChars;
            if (over > 0)
                n = overwrite ? std::max(0, n - over) : std::max(0, std::min(n, m_maxChars - m_length));
            // A character of two units goes in whole or not at all.
            if (n > 0 && k + size_t(n) < units.size() && isHighSurrogate(units[k + size_t(n) - 1]) &&
                isLowSurrogate(units[k + size_t(n)]))
                --n;
            if (n <= 0)
                break;
        }
        const int32_t taken = std::min(replaced, n);
        shiftImages(caret, -taken);
        shiftImages(caret, n);
        std::vector<TextChar> cells(size_t(n), cell);
        for (int32_t i = 0; i < n; ++i)
            cells[size_t(i)].code = units[k + size_t(i)];
        l.chars.erase(l.chars.begin() + offset, l.chars.begin() + offset + taken);
        l.chars.insert(l.chars.begin() + offset, cells.begin(), cells.end());
        l.invalidate();
        m_length += n - taken;
        caret += n;
        k += size_t(n);
        if (n > 0 && isLineBreak(units[k - 1])) {
            // What followed the insertion point moves to a new line after this one.
            TextLine next;
            next.chars.assign(l.chars.begin() + offset + n, l.chars.end());
            l.chars.erase(l.chars.begin() + offset + n, l.chars.end());
            m_lines.insert(m_lines.begin() + lineIndex + 1, std::move(next));
            ++lineIndex;
            offset = 0;
        } else {
            offset += n;
        }
        if (k < end)
            break;  // cut by maxChars
    }
    relayoutFrom(std::max(0, firstLine - 1), lineIndex + 1);
    refreshRenderer();
    setSelection(caret, caret, true);
}

}  // namespace vx
