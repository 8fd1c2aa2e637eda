/*
 * Keeps the text of an edit field as lines of cells, a cell being a character code with indexes
 * into the field's tables of run and paragraph formats. Set-up reads the field's record into
 * flags, default formats, variable name and initial text; setHtmlText and insertChars bring text
 * in and have it laid out, and the getters walk the same cells. updateFromVariable ties this to
 * script: it reads the bound variable, replaces the text when needed and may take back a saved
 * focus. Script run on the way can remove the field, which has to be checked before its members
 * are used again.
 */
#include "text/field/EditText.h"

#include "movie/records/Character.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/KeyInput.h"
#include "movie/player/MoviePlayer.h"
#include "movie/timeline/Timeline.h"
#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "text/advanced/TextEngine.h"
#include "text/field/BoundFields.h"
#include "text/field/HtmlText.h"

#include <algorithm>

namespace vx {

namespace {

EditText::FontLookup g_fontLookup = nullptr;
EditText::RendererChooser g_rendererChooser = nullptr;

std::string utf8FromUnits(const std::u16string& units)
{
    std::string out;
    out.reserve(units.size());
    char buffer[4];
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A surrogate without its partner goes to the encoder as it is.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        const int32_t n = utf8EncodeChar(u, buffer, buffer + sizeof buffer);
        // A result of zero or less adds nothing to the text.
        out.append(buffer, size_t(std::max(n, 0)));
    }
    return out;
}

}  // namespace

void FieldTextRenderer::drawBox(const Rect& box, bool border, uint32_t borderColour, bool background,
                                uint32_t backgroundColour)
{
    if (box.isEmpty())
        return;
    if (background)
        fillRect(box.xmin, box.ymin, box.xmax, box.ymax, backgroundColour);
    // The border's right and bottom lines lie on xmax and ymax themselves, one pixel beyond the
    // background: for a box from 0 to 10 the background fills 0 to 9 and the right line is column
    // 10.
    if (border) {
        fillRect(box.xmin, box.ymin, box.xmax + 1, box.ymin + 1, borderColour);
        fillRect(box.xmin, box.ymax, box.xmax + 1, box.ymax + 1, borderColour);
        fillRect(box.xmin, box.ymin, box.xmin + 1, box.ymax + 1, borderColour);
        fillRect(box.xmax, box.ymin, box.xmax + 1, box.ymax + 1, borderColour);
    }
}

void EditText::setFontLookup(FontLookup lookup)
{
    g_fontLookup = lookup;
}

EditText::EditText(DisplayObject* object, CorePlayer* player) : m_object(object), m_player(player)
{
    const uint8_t* body = nullptr;
    size_t size = 0;
    if (object && object->character) {
        m_character = object->character;
        m_bounds = m_character->bounds;
        if (m_character->movie)
            m_version = m_character->movie->movieVersion();
        // A character of another type, or one without data, still gives its bounds and version,
        // but the field is then set up without a record.
        if (m_character->type == CharacterType::EditText && m_character->data && m_character->dataLength > 0) {
            body = m_character->data;
            size = size_t(m_character->dataLength);
        }
    }
    commonSetUp(body, size);
    // This has to follow the common set-up, which is what takes the variable name out of the
    // record.
    if (!m_variableName.empty())
        resolveVariablePath();
}

EditText::RenderSettings& EditText::renderSettings()
{
    // The character's settings are read once, on first use. Later calls return the same object, so
    // changes made through the reference stay.
    if (!m_renderSettingsRead && m_character) {
        m_renderSettingsRead = true;
        const TextRenderSettings tag = TextRenderSettings::of(*m_character);
        m_renderSettings.gridFitType = tag.gridFit;
        m_renderSettings.antiAliasType = tag.useAdvanced;
        m_renderSettings.thickness = tag.thickness;
        m_renderSettings.sharpness = tag.sharpness;
    }
    return m_renderSettings;
}

const MoviePlayer* EditText::characterMovie() const
{
    return m_character && m_character->movie ? MoviePlayer::of(m_character->movie) : nullptr;
}

EditText::EditText(const uint8_t* body, size_t size, const Rect& bounds, int32_t version) : m_version(version)
{
    m_bounds = bounds;
    commonSetUp(body, size);
}

EditText::~EditText()
{
    // The table of bound fields holds a plain pointer to this field, so the record must go before
    // the field does.
    if (m_registered)
        unregisterBoundField(this);
    forgetLoadingImages();
}

void EditText::commonSetUp(const uint8_t* body, size_t size)
{
    m_layoutMatrix.setIdentity(false);
    if (body) {
        m_record = EditTextRecord::read(body, size);
        m_flags = m_record.flags & 0xFFFF;
        // A border in the record brings the background with it. This holds for the record only:
        // setFlags takes the flags as given.
        if (m_flags & EditTextRecord::kBorder)
            m_flags |= EditTextRecord::kBackground;
        if (m_flags & EditTextRecord::kAutoSize)
            m_autoSize = 1;
        m_maxChars = m_record.maxChars;
        if (m_flags & EditTextRecord::kHasLayout) {
            // An HTML field does not take the record's alignment here; from version 8 on,
            // initialFormat gives it when the HTML is read.
            if (!(m_flags & EditTextRecord::kHtml))
                m_defaultParagraph.align = m_record.align;
            m_defaultParagraph.leftMargin = m_record.leftMargin;
            m_defaultParagraph.rightMargin = m_record.rightMargin;
            m_defaultParagraph.indent = m_record.indent;
            m_defaultParagraph.leading = m_record.leading;
        }
        m_variableName = m_record.variableName;
        if (m_record.initialText)
            m_initialText = m_record.initialText;
    }
    m_textRect = m_bounds;
    // Without a paragraph to fill, this sets only the run format and leaves the margins and
    // alignment set above alone.
    initialFormat(m_currentFormat, nullptr);
    m_lines.emplace_back();
}

// Resets a run, and from version 8 on also a paragraph when one is given, to what the field's
// record says. Colour falls back to opaque black. Metrics are marked invalid because the font or
// size may have changed.
void EditText::initialFormat(FieldRun& run, ParagraphFormat* paragraph)
{
    RunFormat& f = run.format;
    f.url.clear();
    f.target.clear();
    f.color = (m_flags & EditTextRecord::kHasTextColor) ? m_record.color : 0xFF000000u;
    if (m_flags & EditTextRecord::kHasFont)
        f.size = -int32_t(m_record.fontHeight);
    if (paragraph && m_version >= 8 && (m_flags & EditTextRecord::kHasLayout)) {
        paragraph->align = m_record.align;
        paragraph->leftMargin = m_record.leftMargin;
        paragraph->rightMargin = m_record.rightMargin;
        paragraph->indent = m_record.indent;
        paragraph->leading = m_record.leading;
    }
    const uint16_t fontId = (m_flags & EditTextRecord::kHasFont) ? m_record.fontId : 0;
    // Without a font the default face and size apply, and they replace any size set from the
    // record above.
    if (fontId == 0) {
        f.fontName = "Times New Roman";
        f.size = -240;
        f.bold = f.italic = false;
        run.doubleByte = false;
    } else {
        FontInfo info;
        // When the lookup is not installed or does not know the font, the name stays empty, and
        // bold, italic and the double-byte mark keep what the run had before.
        f.fontName.clear();
        if (g_fontLookup && g_fontLookup(m_character, fontId, info)) {
            f.fontName = info.name;
            // An HTML field starts out plain even when its font is bold or italic.
            const bool html = (m_flags & EditTextRecord::kHtml) != 0;
            f.bold = info.bold && !html;
            f.italic = info.italic && !html;
            run.doubleByte = info.doubleByte;
            m_fontLanguage = info.language;
        }
    }
    run.metricsValid = false;
}

void EditText::setRenderer(std::unique_ptr<FieldTextRenderer> renderer)
{
    m_renderer = std::move(renderer);
    invalidateMetrics();
}

void EditText::switchRenderer(std::unique_ptr<FieldTextRenderer> renderer, const Matrix& layoutMatrix)
{
    m_renderer = std::move(renderer);
    // Everything measured so far is in the old renderer's units.
    m_relayoutPending = true;
    setLayoutMatrix(layoutMatrix);
}

void EditText::setRendererChooser(RendererChooser chooser)
{
    g_rendererChooser = chooser;
}

void EditText::refreshRenderer()
{
    // A field without a display object keeps the renderer it was given.
    if (g_rendererChooser && m_object)
        g_rendererChooser(*this);
}

void EditText::setFlags(uint32_t flags)
{
    m_flags = flags;
    invalidateMetrics();
    refreshRenderer();
}

void EditText::setAutoSize(int32_t mode)
{
    m_autoSize = mode;
    invalidateMetrics();
}

void EditText::setScroll(int32_t line)
{
    m_scroll = std::clamp(line, 0, maxScroll());
}

// ---- Storage ----------------------------------------------------------------------------

int32_t EditText::addRunFormat(const FieldRun& run)
{
    // Equal formats share one entry, so a cell needs only its index. A full table gives -1, which
    // callers must check before they narrow the index to 16 bits.
    for (size_t i = 0; i < m_runs.size(); ++i)
        if (m_runs[i].sameFormat(run))
            return int32_t(i);
    if (m_runs.size() >= StyledText::kFormatLimit)
        return -1;
    m_runs.push_back(run);
    // The run handed in may carry metrics from elsewhere; the stored copy has to be measured for
    // itself.
    m_runs.back().metricsValid = false;
    return int32_t(m_runs.size() - 1);
}

int32_t EditText::addParagraphFormat(const ParagraphFormat& paragraph)
{
    for (size_t i = 0; i < m_paragraphs.size(); ++i)
        if (m_paragraphs[i] == paragraph)
            return int32_t(i);
    if (m_paragraphs.size() >= StyledText::kFormatLimit)
        return -1;
    m_paragraphs.push_back(paragraph);
    return int32_t(m_paragraphs.size() - 1);
}

void EditText::clearText()
{
    // The lines go before the format tables, because their cells index into those. Inline images
    // are not touched here: setHtmlText removes them itself before it calls this.
    m_lines.clear();
    m_lines.emplace_back();
    m_length = 0;
    // Nothing points at the format tables any more: they start again, so that a field
    // whose text keeps changing does not collect formats without end.
    m_runs.clear();
    m_paragraphs.clear();
    // The edits of the user were edits of the text that went.
    m_undo.clear();
    m_compositionBase.reset();
    // A composition being typed is over: the text it stood in is not there any more.
    m_edit.compositionLength = 0;
    m_edit.composingAtCaret = false;
    resetLinkHover();
    m_maxLineWidth = -1;
    m_autoSizeDone = false;
    m_scroll = 0;
    m_hscroll = 0;
}

void EditText::positionToLine(int32_t position, int32_t& lineIndex, int32_t& offset) const
{
    lineIndex = 0;
    offset = 0;
    if (m_lines.empty())
        return;
    int32_t before = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const int32_t n = m_lines[i].count();
        // A position between two lines counts as the start of the later one, not the end of the
        // earlier.
        if (position < before + n) {
            lineIndex = int32_t(i);
            offset = std::max(0, position - before);
            return;
        }
        before += n;
    }
    const int32_t last = int32_t(m_lines.size()) - 1;
    // After a final line break the position is on a line that does not exist yet, so the index can
    // equal the number of lines. Callers must test for that before using it, as insertCells does.
    if (m_lines.back().endsParagraph()) {
        lineIndex = last + 1;
        offset = 0;
    } else {
        lineIndex = last;
        offset = m_lines.back().count();
    }
}

int32_t EditText::lineOffsetToPosition(int32_t lineIndex, int32_t offset) const
{
    if (lineIndex < 0)
        return 0;
    int32_t position = 0;
    const int32_t n = std::min<int32_t>(lineIndex, int32_t(m_lines.size()));
    for (int32_t i = 0; i < n; ++i)
        position += m_lines[size_t(i)].count();
    if (lineIndex < int32_t(m_lines.size())) {
        const TextLine& l = m_lines[size_t(lineIndex)];
        // The offset stops before the cell that ends the paragraph: in a line of "ab" and its
        // break, offset 9 gives position 2, not 3.
        const int32_t usable = l.count() - (l.endsParagraph() ? 1 : 0);
        position += std::clamp(offset, 0, usable);
    } else {
        // Past the last line the offset is added to the whole length and has no upper limit here.
        position += std::max(offset, 0);
    }
    return position;
}

// Adds cells at the end of a line and keeps m_length in step, but lays nothing out. setHtmlText
// does that once, after all cells are in.
void EditText::appendLineCells(int32_t lineIndex, const TextChar* cells, size_t n)
{
    TextLine& l = m_lines[size_t(lineIndex)];
    l.chars.insert(l.chars.end(), cells, cells + n);
    l.invalidate();
    m_length += int32_t(n);
}

void EditText::insertChars(int32_t position, const std::u16string& text)
{
    if (text.empty())
        return;
    const int32_t run = addRunFormat(m_currentFormat);
    const int32_t paragraph = addParagraphFormat(m_defaultParagraph);
    // With either format table full nothing is inserted, since the cells would have no valid index
    // to carry.
    if (run < 0 || paragraph < 0)
        return;
    std::vector<TextChar> cells(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        cells[i] = {text[i], uint16_t(run), uint16_t(paragraph)};
    insertCells(position, cells);
}

void EditText::insertCells(int32_t position, const std::vector<TextChar>& cells)
{
    if (cells.empty())
        return;
    position = std::clamp(position, 0, m_length);
    int32_t lineIndex = 0, offset = 0;
    positionToLine(position, lineIndex, offset);
    // The position follows a final line break, so the line it belongs to is made now.
    if (lineIndex >= int32_t(m_lines.size())) {
        m_lines.emplace_back();
        lineIndex = int32_t(m_lines.size()) - 1;
        offset = 0;
    }
    // The cells go into the line as they are; laying the paragraph out again splits it at
    // the line breaks they bring.
    TextLine& l = m_lines[size_t(lineIndex)];
    l.chars.insert(l.chars.begin() + offset, cells.begin(), cells.end());
    l.invalidate();
    m_length += int32_t(cells.size());
    // Images are kept by position, so those behind the insertion must move along with their text.
    shiftImages(position, int32_t(cells.size()));
    m_autoSizeDone = false;
    m_maxLineWidth = -1;
    // Layout starts one line early, because a changed word at the start of a line may now fit on
    // the line before.
    relayoutFrom(std::max(0, lineIndex - 1), lineIndex + 1);
    refreshRenderer();
}

std::u16string EditText::plainText() const
{
    std::u16string out;
    out.reserve(size_t(m_length));
    for (const TextLine& l : m_lines)
        for (const TextChar& c : l.chars)
            out.push_back(c.code);
    return out;
}

std::vector<TextChar> EditText::allCells() const
{
    std::vector<TextChar> out;
    out.reserve(size_t(m_length));
    for (const TextLine& l : m_lines)
        out.insert(out.end(), l.chars.begin(), l.chars.end());
    return out;
}

std::string EditText::getTextRange(int32_t from, int32_t to, const char* lineEnd) const
{
    if (!lineEnd)
        lineEnd = "\r\n";
    std::string out;
    std::u16string pending;
    // Units are collected and encoded together, so that both halves of a surrogate pair reach the
    // UTF-8 encoder at once. Below version 6 a unit of 256 or more is written as two bytes, high
    // one first: 0x82A0 gives 82 A0, and "A" gives the single byte 41.
    auto flush = [&] {
        if (pending.empty())
            return;
        if (m_version >= 6) {
            out += utf8FromUnits(pending);
        } else {
            for (char16_t u : pending) {
                if (u >= 256)
                    out.push_back(char(u >> 8));
                out.push_back(char(u & 0xFF));
            }
        }
        pending.clear();
    };
    int32_t position = 0;
    for (const TextLine& l : m_lines) {
        for (const TextChar& c : l.chars) {
            if (position >= from && position < to) {
                // Pending text is written out before the line end to keep the order. Code 13 is
                // left out of the result but still counts as a position.
                if (c.code == 10) {
                    flush();
                    out += lineEnd;
                } else if (c.code != 13) {
                    pending.push_back(c.code);
                }
            }
            ++position;
        }
    }
    flush();
    return out;
}

std::string EditText::getText() const
{
    // With a style sheet the source is returned as it was set, not rebuilt from the formatted
    // cells.
    if (m_styleSheet && m_htmlSource)
        return *m_htmlSource;
    if (m_flags & EditTextRecord::kHtml) {
        StyledText styled;
        for (const TextLine& l : m_lines)
            for (const TextChar& c : l.chars) {
                // Cells go over one at a time, each with its own formats, because neighbours may
                // differ in either.
                const FieldRun& run = m_runs[c.run];
                styled.insert(styled.size(), std::u16string(1, c.code), run.format, m_paragraphs[c.paragraph]);
            }
        return writeHtmlText(styled, 0, styled.size(), m_version);
    }
    // Line breaks stored as 10 come out as 13, the reverse of what setHtmlText does to plain text,
    // so "a", 13, "b" reads back the same.
    return getTextRange(0, m_length, "\r");
}

bool EditText::setHtmlText(const std::string& text, bool fromHtml)
{
    // Only text that comes in with fromHtml set is compared and skipped when equal; otherwise the
    // field is always rebuilt. The result tells whether the text was set.
    if (fromHtml && getText() == text)
        return false;
    // The old text's images go with it.
    for (FieldImage& f : m_images)
        removeImageClip(f);
    m_images.clear();
    clearText();
    if (m_styleSheet)
        m_htmlSource = text;
    if (m_styleSheet || (fromHtml && (m_flags & EditTextRecord::kHtml))) {
        readHtml(text);
    } else {
        std::u16string units = decodeProgramText(text, m_version);
        for (char16_t& u : units)
            if (u == 13)
                u = 10;
        insertChars(0, units);
    }
    // The selection stays where it was, within the new text.
    m_edit.selectionStart = std::clamp(m_edit.selectionStart, 0, m_length);
    m_edit.selectionEnd = std::clamp(m_edit.selectionEnd, 0, m_length);
    // readHtml only appends cells, and insertChars returns early on empty text, so the layout is
    // done here for both.
    relayoutFrom(0);
    refreshRenderer();
    return true;
}

void EditText::readHtml(const std::string& html)
{
    // Each reading starts again from the record's formats, so that those left by the last text do
    // not carry over. A field without a character, or from version 8 on one whose character has no
    // data, keeps its current formats instead.
    if (m_character && !(m_version >= 8 && !m_character->data)) {
        initialFormat(m_currentFormat, &m_defaultParagraph);
        // Up to version 7 initialFormat leaves the paragraph alone, so the alignment is put back
        // to left here, while margins and leading stay.
        if (m_version <= 7)
            m_defaultParagraph.align = kAlignLeft;
    }
    StyledText styled;
    HtmlReadState state;
    state.version = m_version;
    state.multiline = (m_flags & EditTextRecord::kMultiline) != 0;
    state.condenseWhite = m_condenseWhite;
    state.currentFormat = m_currentFormat.format;
    state.defaultParagraph = m_defaultParagraph;
    state.styles = m_styleSheet.get();
    readHtmlText(styled, html, state);
    for (InlineImage& image : state.images) {
        FieldImage f;
        f.image = std::move(image);
        m_images.push_back(std::move(f));
    }
    // The formats in force at the end of the HTML become the field's own, and insertChars uses
    // them for text added later.
    m_currentFormat.format = state.currentFormat;
    m_defaultParagraph = state.defaultParagraph;

    int32_t lineIndex = 0;
    for (const TextChar& c : styled.chars()) {
        // The indexes in a parsed cell belong to the parser's tables. Each format is looked up
        // there and entered in the field's tables to get the index stored here.
        FieldRun run;
        run.format = styled.runFormat(c.run);
        run.doubleByte = m_currentFormat.doubleByte;
        const int32_t r = addRunFormat(run);
        const int32_t p = addParagraphFormat(styled.paragraphFormat(c.paragraph));
        // When a format table is full the rest of the text is dropped and what was read so far
        // stays.
        if (r < 0 || p < 0)
            break;
        const TextChar cell{c.code, uint16_t(r), uint16_t(p)};
        appendLineCells(lineIndex, &cell, 1);
        if (c.code == 10 || c.code == 13) {
            m_lines.emplace_back();
            ++lineIndex;
        }
    }
}

// ---- Variable binding -----------------------------------------------------------------

void EditText::setVariableName(const std::string& name)
{
    m_variableName = name;
    resolveVariablePath();
}

void EditText::resolveVariablePath()
{
    const bool wasRegistered = m_registered;
    // The field leaves the table while it still has its old path, under which its record is looked
    // up first. The new path must stand before registering, because the record copies it.
    if (m_registered) {
        unregisterBoundField(this);
        m_registered = false;
    }
    m_variablePath.clear();
    if (m_player && m_object && !m_variableName.empty()) {
        m_variablePath = boundVariablePath(m_player, m_object, m_variableName);
        registerBoundField(this);
        m_registered = true;
    }
    // Only a field that was bound before takes its text again here; a first binding leaves that to
    // a later update.
    if (wasRegistered)
        updateFromVariable();
}

bool EditText::updateFromVariable()
{
    if (!m_player)
        return false;
    // Reading and writing the variable run script (a getter, a toString, a watcher), which
    // may remove the field, and this engine with it.
    std::optional<DisplayObjectLifeline> field;
    if (m_object)
        field.emplace(*m_object);
    auto gone = [&] { return field && !field->alive(); };
    std::string value;
    // A field without a path counts as not found and falls through to its initial text.
    const bool found = !m_variablePath.empty() && readFieldVariable(*m_player, m_object, m_variableName, value);
    if (gone())
        return false;
    bool changed = false;
    if (found) {
        // An HTML text is seldom written back the way the player writes it, nor a plain
        // one with line ends as the field gives them, so comparing with the field's text
        // alone would read the field anew, back at its top, whenever a script touches it.
        // A composition being typed stands in the text without being in the variable.
        if (!m_variableTaken || *m_variableTaken != value ||
            (!compositionInText() && getText() != m_textAfterVariable)) {
            changed = setHtmlText(value, true);
            m_variableTaken = value;
            // The field's own form of the text is kept beside the variable's value. If the next
            // call finds both unchanged, it leaves text and scroll alone.
            m_textAfterVariable = getText();
        }
    } else if (m_initialText) {
        // A local copy, because the write below can run script that removes the field, and the
        // string must outlive it.
        const std::string initial = *m_initialText;
        changed = setHtmlText(initial, true);
        if (!m_variablePath.empty()) {
            writeFieldVariable(*m_player, m_object, m_variableName, initial);
            if (gone())
                return changed;
        } else if (m_object && !m_object->name.empty()) {
            // An unbound field with a name takes its initial text only once, so later updates do
            // not put it back over newer text.
            m_initialText.reset();
        }
    }
    takeBackSavedFocus();
    return changed;
}

bool EditText::takeBackSavedFocus()
{
    // A field rebuilt by a seek takes back the focus and selection of the field bound to
    // the same variable at the same depth, once that field has gone: while it stands (a
    // backward seek makes the new field before it knows which of the two stays) the focus
    // is its own. Not while tags run: the focus handlers could send back or remove the
    // clips at work. The seek that placed the field gives it the focus after its tags.
    if (Timeline::runningTags())
        return false;
    // The player is used unchecked: updateFromVariable has already returned if there is none.
    KeyInput& keys = m_player->keyInput();
    const SavedTextFocus& saved = keys.savedTextFocus();
    if (!m_object || saved.variablePath.empty() || saved.depth != m_object->depth || m_variablePath.empty() ||
        keys.focusObject() ||
        !equalsNoCase(saved.variablePath.c_str(), boundVariablePath(m_player, m_object, m_variableName).c_str()))
        return false;
    // Setting the focus below may change the saved state that the reference points to, so the
    // values are copied first.
    const SavedTextFocus copy = saved;
    // Focused first: taking the focus selects the whole text, and the saved selection
    // stands over that. The focus handlers may remove the field: it must still hold the
    // focus afterwards.
    DisplayObject* object = m_object;
    keys.setKeyboardFocus(object);
    // The test uses only locals, since the field may be gone by now. True means that the focus was
    // given, not that the field kept it.
    if (keys.focusObject() != object)
        return true;
    // The text may be shorter than when the selection was saved: with 5 cells, a saved range of 3
    // to 9 becomes 3 to 5.
    m_edit.selectionStart = std::clamp(copy.selectionStart, 0, m_length);
    m_edit.selectionEnd = std::clamp(copy.selectionEnd, 0, m_length);
    m_edit.mouseSelecting = copy.mouseSelecting;
    setHScroll(copy.hscroll);
    setScroll(copy.scroll);
    return true;
}

}  // namespace vx
