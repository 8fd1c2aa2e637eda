// What scripts do to a field's text beyond replacing it: formats over ranges, colours,
// replacing a range, horizontal scrolling and the style sheet its HTML is read with.

#include "text/field/EditText.h"
#include "text/field/HtmlText.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vx {

void EditText::setTextColor(uint32_t argb)
{
    m_currentFormat.format.color = argb;
    for (FieldRun& run : m_runs)
        run.format.color = argb;
}

void EditText::setCurrentFormat(const RunFormat& format)
{
    if (m_currentFormat.format == format)
        return;
    m_currentFormat.format = format;
    m_currentFormat.metricsValid = false;
    refreshRenderer();  // text to come may name an embedded font
}

void EditText::restyleRange(int32_t from, int32_t to,
                            const std::function<void(RunFormat&, ParagraphFormat&)>& edit)
{
    from = std::clamp(from, 0, m_length);
    to = std::clamp(to, 0, m_length);
    if (from >= to)
        return;
    // Each distinct (run, paragraph) pair of the range is edited once.
    std::map<std::pair<uint16_t, uint16_t>, std::pair<int32_t, int32_t>> done;
    const int32_t firstLine = forEachCell(from, to, [&](int32_t, TextChar& cell) {
        const auto key = std::make_pair(cell.run, cell.paragraph);
        auto found = done.find(key);
        if (found == done.end()) {
            FieldRun run = m_runs[cell.run];
            ParagraphFormat paragraph = m_paragraphs[cell.paragraph];
            edit(run.format, paragraph);
            run.metricsValid = false;
            found = done.emplace(key, std::make_pair(addRunFormat(run), addParagraphFormat(paragraph))).first;
        }
        // A full format table leaves the cell as it was.
        if (found->second.first >= 0)
            cell.run = uint16_t(found->second.first);
        if (found->second.second >= 0)
            cell.paragraph = uint16_t(found->second.second);
    });
    m_autoSizeDone = false;
    m_maxLineWidth = -1;
    relayoutFrom(std::max(0, firstLine - 1));
    // Smaller or fewer lines may leave the view scrolled past what fills it.
    m_scroll = std::clamp(m_scroll, 0, maxScroll());
    m_hscroll = std::clamp(m_hscroll, 0, getMaxHScroll());
    refreshRenderer();  // the range may now name an embedded font, or no longer
}

void EditText::visitRange(int32_t from, int32_t to,
                          const std::function<void(const RunFormat&, const ParagraphFormat&)>& visit) const
{
    from = std::clamp(from, 0, m_length);
    to = std::clamp(to, 0, m_length);
    int32_t position = 0;
    for (const TextLine& line : m_lines) {
        for (const TextChar& cell : line.chars) {
            if (position >= to)
                return;
            if (position >= from)
                visit(m_runs[cell.run].format, m_paragraphs[cell.paragraph]);
            ++position;
        }
    }
}

void EditText::replaceRange(int32_t from, int32_t to, const std::u16string& text)
{
    from = std::clamp(from, 0, m_length);
    to = std::clamp(to, from, m_length);
    // Text a program puts in ends what the user can take back.
    m_undo.clear();
    m_compositionBase.reset();
    // A composition being typed that the range leaves alone stays standing where it is
    // (the input method's next change replaces it there); one the range takes part of is
    // over.
    const int32_t composedFrom = m_edit.compositionEnd - m_edit.compositionLength;
    const bool composedBefore = compositionInText() && from >= m_edit.compositionEnd;
    const bool composedAfter = compositionInText() && to <= composedFrom;
    m_edit.composingAtCaret = false;
    if (!composedBefore && !composedAfter)
        m_edit.compositionLength = 0;
    const int32_t lengthBefore = m_length;
    // The range goes as a deletion does: the lines it touched become one and are laid out
    // again from the line before, so that the lines after it are the ones a relayout may
    // keep and the text put in starts inside that line, not at the next line's start.
    if (from < to)
        deleteRange(from, to);
    std::u16string units = text;
    for (char16_t& u : units)
        if (u == 13)
            u = 10;
    if (units.empty())
        relayoutFrom(0);
    else
        insertChars(from, units);
    if (m_edit.compositionLength > 0) {
        if (composedAfter)
            m_edit.compositionEnd += m_length - lengthBefore;
        m_edit.compositionFieldLength = m_length;
    }
    m_scroll = std::clamp(m_scroll, 0, maxScroll());
}

void EditText::setBounds(const Rect& bounds)
{
    m_bounds = bounds;
    m_autoSizeDone = false;
    m_relayoutPending = true;
    const Matrix matrix = m_layoutMatrix;
    setLayoutMatrix(matrix);
}

void EditText::setStyleSheet(std::shared_ptr<HtmlStyleLookup> sheet)
{
    const bool had = m_styleSheet != nullptr;
    if (!had && sheet)
        m_htmlSource = getText();
    m_styleSheet = std::move(sheet);
    if (!m_styleSheet)
        m_htmlSource.reset();
    reparseHtml();
}

void EditText::reparseHtml()
{
    if (!m_styleSheet)
        return;
    std::string source = m_htmlSource ? std::move(*m_htmlSource) : getText();
    m_htmlSource.reset();
    // With a style sheet the text is read as HTML whatever its origin.
    setHtmlText(source, false);
}

}  // namespace vx
