// The selection of a text field and the scrolling that keeps its caret in view; the
// pointer over a field: pressing, dragging, double clicks, links and the scrolling of a
// drag selection held outside the text.

#include "movie/display/ActionQueue.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/UrlQueue.h"
#include "movie/records/Character.h"
#include "movie/timeline/TimelineHandle.h"
#include "runtime/CString.h"
#include "runtime/ClipboardText.h"
#include "text/field/EditText.h"
#include "text/field/HtmlText.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vx {

namespace {

// The horizontal step of scrolling toward the caret: a quarter of the text's width, at
// least 16 units.
int32_t hscrollStep(const Rect& r)
{
    // The floor of 16 also keeps the step positive for an empty rectangle, which scrollToCaret
    // needs because it divides by it. A text 200 units wide gives 50, one 40 units wide gives 16.
    return std::max(16, (r.xmax - r.xmin) / 4);
}

}  // namespace

// The stored start is the anchor and the stored end is the caret, so a selection made backwards
// has start greater than end. Callers that need a range get 0 <= from <= to <= m_length here, even
// if the stored ends lie past the present text.
void EditText::getOrderedSelection(int32_t& from, int32_t& to) const
{
    from = std::clamp(std::min(m_edit.selectionStart, m_edit.selectionEnd), 0, m_length);
    to = std::clamp(std::max(m_edit.selectionStart, m_edit.selectionEnd), 0, m_length);
}

// Start is the anchor and end the caret; their order is kept, not sorted, so that a later
// extension still moves the right end. Both are clamped to the text. With noScroll the view stays
// where the caller put it.
void EditText::setSelection(int32_t start, int32_t end, bool noScroll)
{
    start = std::clamp(start, 0, m_length);
    end = std::clamp(end, 0, m_length);
    // An unchanged selection leaves early, so it neither resets the current format nor scrolls the
    // caret into view.
    if (start == m_edit.selectionStart && end == m_edit.selectionEnd)
        return;
    m_edit.selectionStart = start;
    m_edit.selectionEnd = end;
    // A caret put elsewhere has no composition standing before it (the composition stays
    // where it is until the input method changes it).
    if (m_edit.composingAtCaret && (start != end || end != m_edit.compositionEnd))
        m_edit.composingAtCaret = false;
    // New text takes the format of the character at the caret (while a drag selects in
    // newer fields, of the one before it).
    const int32_t at = m_version >= 8 && m_edit.mouseSelecting ? end - 1 : end;
    // There is no character to take a format from when the caret is at the end of the text, or
    // when a drag puts it at 0 and the position becomes -1. The current format then stays as it
    // was.
    if (at >= 0 && at < m_length) {
        int32_t lineIndex = 0, offset = 0;
        positionToLine(at, lineIndex, offset);
        if (lineIndex < lineCount() && offset < line(lineIndex).count()) {
            const uint16_t run = line(lineIndex).chars[size_t(offset)].run;
            m_currentFormat.format = m_runs[run].format;
            // Text put before a picture is no picture: it leaves the picture's tag behind.
            m_currentFormat.format.imageTag.clear();
            m_currentFormat.doubleByte = m_runs[run].doubleByte;
            // The format has just been replaced, so metrics worked out for the former one no
            // longer apply.
            m_currentFormat.metricsValid = false;
        }
    }
    if (!noScroll)
        scrollToCaret();
}

// Moves the view just far enough to show the caret: first by whole lines, then, in fields without
// word wrap, sideways by whole steps of hscrollStep.
void EditText::scrollToCaret()
{
    int32_t a = 0, offset = 0;
    positionToLine(m_edit.selectionEnd, a, offset);
    if (a >= lineCount())
        return;
    if (a < m_scroll) {
        m_scroll = a;
    } else {
        const int32_t visible = visibleLineCount();
        if (a - m_scroll >= visible)
            setScroll(a - visible + 1);
    }
    if (hasFlag(EditTextRecord::kWordWrap))
        return;
    const int32_t x = int32_t(xAtOffset(a, offset, nullptr, false));
    const int32_t step = hscrollStep(m_textRect);
    if (m_defaultParagraph.align != kAlignRight && x - m_hscroll >= m_textRect.xmax - 4) {
        // The distance past the right edge, plus 4, is rounded up to whole steps. With xmin 0,
        // xmax 200, a step of 50 and the caret showing at 230, (50 + 230 - 200 + 3) / 50 is 1, so
        // the text moves by 50 and the caret shows at 180, if setHScroll's limit allows it.
        setHScroll(m_hscroll + step * ((step + (x - m_hscroll) - m_textRect.xmax + 3) / step));
        return;
    }
    // The same rounding toward the left edge. With xmin 0, a step of 50 and the caret showing at
    // -60, (50 + 0 + 60 - 1) / 50 is 2, so the scroll drops by 100; setHScroll stops it at 0.
    if (x - m_hscroll < m_textRect.xmin)
        setHScroll(m_hscroll - step * ((step + m_textRect.xmin - (x - m_hscroll) - 1) / step));
}

void EditText::selectAll()
{
    if (!isSelectable())
        return;
    setSelection(0, m_length);
    // This has to follow setSelection, which puts the caret at the end of the text and may scroll
    // sideways to reach it.
    m_hscroll = 0;
}

void EditText::moveToLineStart(bool toTextStart, bool extend)
{
    int32_t target = 0;
    if (!toTextStart) {
        int32_t lineIndex = 0, offset = 0;
        positionToLine(m_edit.selectionEnd, lineIndex, offset);
        target = lineOffsetToPosition(lineIndex, 0);
    }
    // Extending keeps the anchor and moves only the caret; otherwise both ends meet at the target
    // and nothing stays selected.
    setSelection(extend ? m_edit.selectionStart : target, target);
}

void EditText::moveToLineEnd(bool toTextEnd, bool extend)
{
    int32_t target = m_length;
    if (!toTextEnd) {
        int32_t lineIndex = 0, offset = 0;
        positionToLine(m_edit.selectionEnd, lineIndex, offset);
        // The index is checked before the line is read, since positionToLine may give one that is
        // not below lineCount(); the offset is then 0.
        target = lineOffsetToPosition(lineIndex, lineIndex < lineCount() ? line(lineIndex).count() : 0);
    }
    setSelection(extend ? m_edit.selectionStart : target, target);
}

// Tells whether a word may end with the cell at this position, so the boundary lies after the
// cell, not before it. The double click in onMouseEvent depends on this: a hit at p ends the word
// at p + 1, and a hit at q - 1 starts it at q. The last cell has no neighbour, so only its own
// code counts.
bool EditText::isWordBoundary(const std::vector<TextChar>& cells, int32_t position) const
{
    if (position < 0 || size_t(position) >= cells.size())
        return false;
    const char16_t c = cells[size_t(position)].code;
    return c == 10 || c == 13 || c == u' ' || c == u'-' ||
           (size_t(position) + 1 < cells.size() && canBreakBetweenCells(cells[size_t(position)], cells[size_t(position) + 1]));
}

// ---- Horizontal scrolling ---------------------------------------------------------------

int32_t EditText::getMaxHScroll()
{
    if (hasFlag(EditTextRecord::kWordWrap))
        return 0;
    int32_t widest = 0;
    for (int32_t i = 0; i < lineCount(); ++i) {
        int32_t endX = 0;
        xAtOffset(i, 0, &endX, false);
        widest = std::max(widest, endX - m_textRect.xmin);
    }
    // An editable field can scroll one step past its widest line, which leaves room for a caret at
    // the end of that line.
    if (isEditable())
        widest += hscrollStep(m_textRect);
    // With xmin 0, xmax 200 and a widest line of 260, a read-only field can scroll by 60 and an
    // editable one, with its step of 50, by 110. Text that fits gives 0.
    return std::max(0, m_textRect.xmin + widest - m_textRect.xmax);
}

void EditText::setHScroll(int32_t value)
{
    // Zero is taken without measuring the lines. The script flag lets a field that can't be
    // selected scroll, but does nothing for word wrap, where getMaxHScroll returns 0 and the clamp
    // below gives 0 again.
    if (value == 0 || ((hasFlag(EditTextRecord::kWordWrap) || !isSelectable()) && !hasFlag(kHscrollSetByScript))) {
        m_hscroll = 0;
        return;
    }
    m_hscroll = std::clamp(value, 0, getMaxHScroll());
}

// ---- The pointer ------------------------------------------------------------------------

void EditText::lineAndOffsetAtPoint(int32_t x, int32_t y, int32_t& lineIndex, int32_t& offset, bool nearest)
{
    lineIndex = 0;
    offset = 0;
    if (m_lines.empty())
        return;
    // A point outside the text is moved to its nearest edge, so a drag held outside still finds a
    // line and an offset. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp does not allow.
    x = std::clamp(x, m_textRect.xmin, std::max(m_textRect.xmin, m_textRect.xmax));
    y = std::clamp(y, m_textRect.ymin, std::max(m_textRect.ymin, m_textRect.ymax));
    int32_t i = std::clamp(m_scroll, 0, lineCount() - 1);
    int64_t top = m_textRect.ymin;
    for (; i < lineCount(); ++i) {
        lineMetrics(i);
        const int64_t bottom = top + line(i).height;
        // The walk also ends at the last line, or at the one that reaches the bottom edge, so a
        // point below the text falls on one of these.
        if ((y >= top && y < bottom) || i + 1 >= lineCount() || bottom >= m_textRect.ymax)
            break;
        top = bottom;
    }
    i = std::min(i, lineCount() - 1);
    lineIndex = i;
    // Adding the scroll turns the point on the screen into a place in the unscrolled line, the
    // same measure xAtOffset uses.
    const int32_t h = offsetAtX(i, x + m_hscroll, false);
    if (h > 0 && line(i).count() >= h) {
        // Placing a caret needs the nearer gap between characters, while finding a link needs the
        // character itself. For a character from 100 to 110 with no scroll, the middle is 105: x =
        // 104 gives the gap before it, x = 105 the gap after it. Without nearest, both give the
        // character at h - 1.
        if (nearest) {
            const double mid = (xAtOffset(i, h - 1, nullptr, false) + xAtOffset(i, h, nullptr, false)) / 2;
            offset = x < int32_t(mid) - m_hscroll ? h - 1 : h;
        } else {
            offset = h - 1;
        }
    } else {
        offset = std::min(h, line(i).count());
    }
}

std::string EditText::linkAtPoint(int32_t x, int32_t y, std::string* target)
{
    // Cleared first, so that every early return below leaves an empty target with the empty URL.
    if (target)
        target->clear();
    if (!hasFlag(EditTextRecord::kHtml) || m_textRect.isEmpty())
        return {};
    // Needed because lineAndOffsetAtPoint pulls outside points to the edge, where they would pick
    // up the link of a character they are not over.
    if (x < m_textRect.xmin || x > m_textRect.xmax || y < m_textRect.ymin || y > m_textRect.ymax)
        return {};
    // An image's own link first.
    if (const FieldImage* image = inlineImageAtPoint(x, y); image && !image->image.linkUrl.empty()) {
        if (target)
            *target = image->image.linkTarget;
        return image->image.linkUrl;
    }
    int32_t lineIndex = 0, offset = 0;
    lineAndOffsetAtPoint(x, y, lineIndex, offset, false);
    // An offset equal to the line's count lies after its last character, so there is no run to
    // read a link from.
    if (lineIndex >= lineCount() || offset < 0 || offset >= line(lineIndex).count())
        return {};
    const RunFormat& format = m_runs[line(lineIndex).chars[size_t(offset)].run].format;
    if (target)
        *target = format.target;
    return format.url;
}

// Visits the cells from from up to, but not including, to, and lets the visitor change them.
// Returns the index of the first line reached, or -1 if there is none, so that the caller knows
// where a new layout has to begin.
int32_t EditText::forEachCell(int32_t from, int32_t to, const std::function<void(int32_t, TextChar&)>& visit)
{
    from = std::clamp(from, 0, m_length);
    to = std::clamp(to, 0, m_length);
    int32_t position = 0, firstLine = -1;
    for (size_t i = 0; i < m_lines.size() && position < to; ++i) {
        TextLine& line = m_lines[i];
        const int32_t start = position;
        position += line.count();
        if (position <= from)
            continue;
        if (firstLine < 0)
            firstLine = int32_t(i);
        for (int32_t k = std::max(0, from - start); k < line.count() && start + k < to; ++k)
            visit(start + k, line.chars[size_t(k)]);
        // The visitor may have given cells another run, so what the line had worked out from the
        // old ones is dropped.
        line.invalidate();
    }
    return firstLine;
}

// Forgets the hover without putting the saved formats back, unlike updateLinkHover. The values are
// those updateLinkHover computes for a pointer over no link, so its next call away from links
// finds no change.
void EditText::resetLinkHover()
{
    m_hoverState = 0;
    m_hoverStart = m_hoverEnd = -1;
    m_hoverSaved.clear();
}

// Gives the link under the pointer the style sheet's look and takes it away again when the pointer
// leaves. State 0 is no link, 1 is hovering and 2 is pressed. Returns true only if the state or
// the link's range changed.
bool EditText::updateLinkHover(int32_t x, int32_t y, bool down)
{
    if (!m_styleSheet)
        return false;
    int32_t state = 0, start = -1, end = -1;
    const std::string url = linkAtPoint(x, y, nullptr);
    if (!url.empty()) {
        // The link is every neighbouring character whose run carries the same URL.
        int32_t lineIndex = 0, offset = 0;
        lineAndOffsetAtPoint(x, y, lineIndex, offset, false);
        // The run indices of all lines are joined into one list, so that the search can follow a
        // link across line ends. If the link covers positions 12 to 17 and the pointer is over 14,
        // start becomes 12 and end 18.
        std::vector<uint16_t> runs;
        runs.reserve(size_t(m_length));
        int32_t at = 0;
        for (int32_t i = 0; i < lineCount(); ++i) {
            if (i == lineIndex)
                at = int32_t(runs.size()) + offset;
            for (const TextChar& c : line(i).chars)
                runs.push_back(c.run);
        }
        auto linked = [&](int32_t p) { return m_runs[runs[size_t(p)]].format.url == url; };
        start = at;
        while (start > 0 && linked(start - 1))
            --start;
        end = at + 1;
        while (end < int32_t(runs.size()) && linked(end))
            ++end;
        state = down ? 2 : 1;
    }
    // Moving within the same link ends here, which spares a restyling for each pointer event.
    if (state == m_hoverState && start == m_hoverStart && end == m_hoverEnd)
        return false;
    // The old formats must return before the new range is saved below; otherwise a change from
    // hover to pressed would save the hover look as the link's own.
    if (!m_hoverSaved.empty()) {
        // The link's own formats come back.
        size_t k = 0;
        const int32_t restoredLine = forEachCell(m_hoverStart, m_hoverStart + int32_t(m_hoverSaved.size()),
                                                 [&](int32_t, TextChar& cell) {
                                                     const TextChar& saved = m_hoverSaved[k++];
                                                     // A cell that now holds another character is
                                                     // skipped, so text changed during the hover does not
                                                     // receive a format saved for something else.
                                                     if (cell.code == saved.code) {
                                                         cell.run = saved.run;
                                                         cell.paragraph = saved.paragraph;
                                                     }
                                                 });
        m_hoverSaved.clear();
        if (state == 0 && restoredLine >= 0) {
            m_autoSizeDone = false;
            m_maxLineWidth = -1;
            // Layout starts one line early, because a change of width at the start of a line can
            // alter where the line before it breaks.
            relayoutFrom(std::max(0, restoredLine - 1));
        }
    }
    m_hoverState = state;
    m_hoverStart = start;
    m_hoverEnd = end;
    if (state != 0) {
        // Whole cells are copied before restyleRange touches them; the character code kept with
        // them is what the restoring step compares.
        forEachCell(start, end, [&](int32_t, TextChar& cell) { m_hoverSaved.push_back(cell); });
        const HtmlStyleLookup* sheet = m_styleSheet.get();
        const std::string key = state == 2 ? "A:active" : "A:hover";
        restyleRange(start, end, [&](RunFormat& run, ParagraphFormat& paragraph) {
            int32_t display = 0;
            sheet->apply(key, run, paragraph, m_version, display);
        });
    }
    return true;
}

// Only queues the request; nothing is opened during the call. The request carries the security
// context of the movie that holds the field's character, or null if there is none, and an empty
// target becomes "_self".
void EditText::openLink(const std::string& url, const std::string& target)
{
    if (!m_object || !m_player || url.empty())
        return;
    auto request = std::make_unique<RequestParams>();
    request->url = url;
    request->target = target.empty() ? "_self" : target;
    MoviePlayer* movie = m_object->character ? MoviePlayer::of(m_object->character->movie) : nullptr;
    request->securityContext = movie ? movie->securityContext() : nullptr;
    // An "asfunction:" link calls into the clip the field sits in, if it is still there
    // when the queue reaches the request.
    if (startsWithNoCase(url.c_str(), "asfunction:") && m_object->parent && m_object->parent->timeline) {
        // The lambda shares ownership of the hold and asks it for the timeline only when called,
        // so no bare pointer waits in the queue.
        auto hold = std::make_shared<TimelineHold>(m_object->parent->timeline);
        request->functionTarget = [hold]() { return hold->timeline(); };
    }
    m_player->urlQueue().queueRequest(std::move(request));
}

// Kind 0 is a press, 1 a drag and 2 a release; 3 is ignored, and 4, a double click, is also set
// below. Links come before the isSelectable test, so they work in fields whose text can't be
// selected.
void EditText::onMouseEvent(int32_t x, int32_t y, int32_t kind, bool shift, int32_t timeMs, int32_t doubleClickMs)
{
    if (kind == 3)
        return;
    if (kind == 2) {
        std::string target;
        const std::string url = linkAtPoint(x, y, &target);
        // A link opens when the pointer is let go where it was pressed; an image's link
        // wherever the press was (and the release ends there unless a drag selects).
        if (!url.empty() && inlineImageAtPoint(x, y)) {
            openLink(url, target);
            if (!m_edit.mouseSelecting)
                return;
        } else if (!url.empty() && std::abs(x - m_edit.linkPressX) <= 4 && std::abs(y - m_edit.linkPressY) <= 4) {
            openLink(url, target);
        }
    } else if (kind == 0) {
        m_edit.linkPressX = x;
        m_edit.linkPressY = y;
        m_undo.close();  // typing after a click is an edit of its own
    }
    if (!isSelectable())
        return;
    if (kind == 0 || kind == 1) {
        // Dropping the top bit keeps the time from being negative, so the subtraction below can't
        // overflow. With doubleClickMs at 500, presses at 1000 and 1300 on the same point make a
        // double click.
        const int32_t t = timeMs & 0x7fffffff;
        if (x == m_edit.lastPressX && y == m_edit.lastPressY && t - m_edit.lastClickTime < doubleClickMs)
            kind = 4;
        m_edit.lastClickTime = t;
    }
    if (kind == 4) {
        // The word around the caret, without the space or hyphen after it.
        const std::vector<TextChar> cells = allCells();
        int32_t end = m_length;
        // In "one two" with the caret at 1, the space at 3 is a boundary: end becomes 4 and then
        // 3, the backward search finds nothing and start stays 0, so "one" is selected.
        for (int32_t p = m_edit.selectionEnd; p < m_length; ++p) {
            if (isWordBoundary(cells, p)) {
                end = p + 1;
                if (cells[size_t(p)].code == u' ' || cells[size_t(p)].code == u'-')
                    --end;
                break;
            }
        }
        int32_t start = 0;
        for (int32_t q = std::min(m_edit.selectionEnd, m_length); q > 0; --q) {
            if (isWordBoundary(cells, q - 1)) {
                start = q;
                break;
            }
        }
        setSelection(start, end);
        return;
    }
    // A drag, or a release that ends no press of this field (the second press of a
    // double click selected a word), leaves the selection as it is.
    if ((kind == 1 || kind == 2) && !m_edit.mouseSelecting)
        return;
    // Drags update this point too, and autoScrollTick reads it as the place where the pointer is
    // held.
    m_edit.lastPressX = x;
    m_edit.lastPressY = y;
    m_edit.selectingByPress = kind != 2;
    int32_t lineIndex = 0, offset = 0;
    lineAndOffsetAtPoint(x, y, lineIndex, offset, true);
    const int32_t caret = lineOffsetToPosition(lineIndex, offset);
    int32_t anchor = m_edit.selectionStart;
    // The first event of a selection sets the anchor at the pointer, or with shift keeps the old
    // anchor and extends from it. Later drags find the flag set and move only the caret.
    if (!m_edit.mouseSelecting) {
        m_edit.mouseSelecting = true;
        if (!shift)
            anchor = caret;
    }
    // Cleared before setSelection, which reads this flag to choose the character whose format new
    // text takes.
    if (kind == 2)
        m_edit.mouseSelecting = false;
    setSelection(anchor, caret);
}

// The result tells whether the event was queued; without a player or a timeline it is false, and
// checkScrollChanged then marks nothing as pending.
bool EditText::queueFieldEvent(int32_t event)
{
    Timeline* timeline = m_object ? m_object->timeline : nullptr;
    if (!m_player || !timeline)
        return false;
    return m_player->display().mainQueue().queue(nullptr, 0, timeline, event, nullptr);
}

bool EditText::checkScrollChanged()
{
    if (!m_object || !m_player || m_version < 6)
        return false;
    const int32_t maxScroll = this->maxScroll(), maxHScroll = getMaxHScroll();
    FieldEditState& e = m_edit;
    if (m_scroll == e.lastScroll && maxScroll == e.lastMaxScroll && m_hscroll == e.lastHScroll &&
        maxHScroll == e.lastMaxHScroll)
        return false;
    e.lastScroll = m_scroll;
    e.lastMaxScroll = maxScroll;
    e.lastHScroll = m_hscroll;
    e.lastMaxHScroll = maxHScroll;
    // While one event is pending, further changes add no second one. If queueing failed, the flag
    // stays false and the next change tries again.
    if (!e.scrollEventPending)
        e.scrollEventPending = queueFieldEvent(20);
    positionImageClips();
    return true;
}

void EditText::autoScrollTick(int32_t timeMs)
{
    if (!isSelectable() || !m_edit.mouseSelecting)
        return;
    const int32_t x = m_edit.lastPressX, y = m_edit.lastPressY;
    if (x >= m_textRect.xmin && x <= m_textRect.xmax && y >= m_textRect.ymin && y <= m_textRect.ymax)
        return;
    const int32_t t = timeMs & 0x7fffffff;
    // Scrolls at most once in 100 ms. A time lower than the last one, as after the masked clock
    // wraps, passes at once instead of blocking the scroll.
    if (t - m_edit.lastAutoScrollTime < 100 && t >= m_edit.lastAutoScrollTime)
        return;
    m_edit.lastAutoScrollTime = t;
    bool scrolled = false;
    if (y < m_textRect.ymin && m_edit.selectionEnd > 0 && m_scroll > 0) {
        --m_scroll;
        scrolled = true;
    } else if (y > m_textRect.ymax && m_edit.selectionEnd < m_length && m_scroll < maxScroll()) {
        ++m_scroll;
        scrolled = true;
    }
    if (!hasFlag(EditTextRecord::kWordWrap)) {
        const int32_t step = hscrollStep(m_textRect);
        int32_t lineIndex = 0, offset = 0;
        positionToLine(m_edit.selectionEnd, lineIndex, offset);
        const int32_t lineEnd = lineIndex < lineCount() ? line(lineIndex).count() : 0;
        if (x > m_textRect.xmax && offset < lineEnd) {
            int32_t endX = 0;
            xAtOffset(std::min(lineIndex, lineCount() - 1), 0, &endX, false);
            const int32_t hidden = std::max(0, endX - m_textRect.xmax);
            // The step stops where the line's end comes into view, and never moves back. With a
            // scroll of 80, a step of 50 and 110 units hidden, next is 110, not 130.
            const int32_t next = std::min(m_hscroll + step, std::max(m_hscroll, hidden));
            scrolled |= next != m_hscroll;
            m_hscroll = next;
        } else if (x < m_textRect.xmin && offset > 0 && m_hscroll > 0) {
            m_hscroll = std::max(0, m_hscroll - step);
            scrolled = true;
        }
    }
    if (!scrolled)
        return;
    // The selection follows to where the pointer is held.
    int32_t lineIndex = 0, offset = 0;
    lineAndOffsetAtPoint(x, y, lineIndex, offset, true);
    // Passes noScroll because this tick has already moved the view; scrollToCaret could move it
    // again.
    setSelection(m_edit.selectionStart, lineOffsetToPosition(lineIndex, offset), true);
}

// Gives the caret's place in the field's coordinates, or false when its line is above the view,
// starts below the bottom edge or has no metrics. A line cut off by the bottom edge still counts.
bool EditText::caretBox(int32_t& x, int32_t& top, int32_t& bottom)
{
    int32_t caretLine = 0, offset = 0;
    positionToLine(m_edit.selectionEnd, caretLine, offset);
    if (m_lines.empty() || caretLine < m_scroll)
        return false;
    caretLine = std::min(caretLine, lineCount() - 1);
    // Heights are added in 64 bits so that a long run of tall lines can't overflow; the bottom is
    // capped when it is narrowed again.
    int64_t y = m_textRect.ymin;
    for (int32_t i = std::max(0, m_scroll); i < caretLine; ++i) {
        TextLine* l = nullptr;
        if (!lineMetrics(i, &l))
            return false;
        y += l->height;
    }
    TextLine* l = nullptr;
    if (!lineMetrics(caretLine, &l) || y > m_textRect.ymax)
        return false;
    // A caret scrolled out sideways is held at the edge, at most one unit inside the right one, so
    // it stays within the text rectangle.
    x = std::clamp(int32_t(xAtOffset(caretLine, offset, nullptr, false)) - m_hscroll, m_textRect.xmin,
                   std::max(m_textRect.xmin, m_textRect.xmax - 1));
    top = int32_t(y);
    bottom = int32_t(std::min<int64_t>(y + l->height, INT32_MAX));
    return true;
}

uint32_t EditText::contextMenuFlags()
{
    if (!isSelectable())
        return 0;
    uint32_t bits = 0x20;
    int32_t from = 0, to = 0;
    getOrderedSelection(from, to);
    // A password's text must not reach the clipboard, so bits 0x04 and 0x02 stay off for it. Bit
    // 0x10 needs only a selection in an editable field: a password field with a selection and text
    // on the clipboard gives 0x38, an ordinary one 0x3e.
    const bool copy = from != to && !hasFlag(EditTextRecord::kPassword);
    if (copy)
        bits |= 0x04;
    if (isEditable()) {
        if (copy)
            bits |= 0x02;
        if (from != to)
            bits |= 0x10;
        if (clipboardHasText())
            bits |= 0x08;
    }
    return bits;
}

}  // namespace vx
