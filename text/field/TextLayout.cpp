// Layout of a text field: line metrics, where characters sit on a line (margins, indents,
// bullets, tabs, alignment and justification), text extents, wrapping and autoSize.

#include "movie/display/DisplayObject.h"
#include "text/field/EditText.h"
#include "text/field/LineBreaking.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

constexpr int32_t kBulletIndent = 720;  // twips
// Lines a field may not exceed when a damaged or hostile text asks for more: each line
// costs a record, and a field with this many is far past anything visible.
constexpr size_t kLineLimit = 1u << 20;

bool isBlank(char16_t c) { return c == 0x20 || c == 0xA0; }
bool isBreakChar(char16_t c) { return c == 10 || c == 13; }

// Lengths from HTML text reach two billion twips, and a scaled field multiplies them. A
// scaled length is held within 2^28 device units (far beyond any view), so that the few of
// them a layout adds up (margins, indents, a tab stop) stay within 32 bits; sums that add
// the field's own position are held within 2^30.
constexpr int64_t kFarLength = int64_t(1) << 28;
constexpr int64_t kFarTextX = int64_t(1) << 30;

int32_t farClamp(int64_t x, int64_t limit) { return int32_t(std::clamp<int64_t>(x, -limit, limit)); }

// A pen moved along a line. Measured widths reach 32 bits (a script's letter spacing of
// millions of pixels), so the pen stays within 2^30 as positions on a line do.
int32_t advanceX(int32_t x, int64_t by) { return farClamp(int64_t(x) + by, kFarTextX); }

}  // namespace

int32_t EditText::scaleLength(int32_t length, bool vertical) const
{
    const Matrix& m = m_layoutMatrix;
    // A turned or skewed field lays out at the scale of its own axes (the lengths of the
    // matrix's columns): its element a or d alone would shrink the text towards nothing
    // as the field turns towards a quarter turn.
    const bool turned = m.isFloat() ? (m.fb != 0 || m.fc != 0) : (m.b != 0 || m.c != 0);
    if (m.isFloat()) {
        const float element = !turned ? (vertical ? m.fd : m.fa)
                                      : (vertical ? std::hypot(m.fc, m.fd) : std::hypot(m.fa, m.fb));
        const float product = element * float(length);
        if (std::isnan(product))
            return 0;
        const float far = float(kFarLength);
        return int32_t(std::lrint(std::clamp(product, -far, far)));
    }
    const int64_t element = !turned ? (vertical ? m.d : m.a)
                                    : std::llround(vertical ? std::hypot(double(m.c), double(m.d))
                                                            : std::hypot(double(m.a), double(m.b)));
    // 16.16 product of the length's low 16 bits, truncated toward zero.
    return farClamp(int64_t(int16_t(uint16_t(uint32_t(length)))) * element / 65536, kFarLength);
}

bool EditText::canBreakAt(int32_t position) const
{
    if (position < 0 || position + 1 >= m_length)
        return false;
    int32_t li = 0, off = 0;
    positionToLine(position, li, off);
    int32_t lj = 0, offj = 0;
    positionToLine(position + 1, lj, offj);
    if (li >= lineCount() || lj >= lineCount())
        return false;
    return canBreakBetweenCells(m_lines[size_t(li)].chars[size_t(off)], m_lines[size_t(lj)].chars[size_t(offj)]);
}

bool EditText::canBreakBetweenCells(const TextChar& before, const TextChar& after) const
{
    if (m_version >= 6)
        return canBreakBetween(before.code, after.code, m_fontLanguage, false);
    return canBreakBetweenMultibyte(before.code, after.code,
                                    m_runs[before.run].doubleByte || m_runs[after.run].doubleByte);
}

void EditText::ensureRunMetrics(FieldRun& run)
{
    if (run.metricsValid)
        return;
    if (m_renderer) {
        const FieldTextRenderer::Metrics m = m_renderer->metrics(run);
        run.ascent = m.ascent;
        run.descent = m.descent;
        run.average = m.average;
    } else {
        run.ascent = run.descent = run.average = 0;
    }
    run.metricsValid = true;
}

void EditText::invalidateMetrics()
{
    for (FieldRun& r : m_runs)
        r.metricsValid = false;
    m_currentFormat.metricsValid = false;
    for (TextLine& l : m_lines)
        l.invalidate();
    m_autoSizeDone = false;
    m_maxLineWidth = -1;
    if (m_renderer)
        m_renderer->reset();
}

bool EditText::lineMetrics(int32_t i, TextLine** out)
{
    if (i < 0 || i >= lineCount())
        return false;
    TextLine& l = m_lines[size_t(i)];
    if (out)
        *out = &l;
    if (!l.metricsValid)
        computeLineMetrics(l);
    return true;
}

void EditText::computeLineMetrics(TextLine& l)
{
    const ParagraphFormat& p = l.chars.empty() ? m_defaultParagraph : m_paragraphs[l.chars[0].paragraph];
    ensureRunMetrics(m_currentFormat);
    l.leading = scaleLength(p.leading, true);
    if (l.chars.empty()) {
        l.ascent = m_currentFormat.ascent;
        l.descent = m_currentFormat.descent;
    } else {
        l.ascent = 0;
        l.descent = 0;
        int32_t lastRun = -1;
        for (const TextChar& c : l.chars) {
            if (c.run == lastRun)
                continue;
            lastRun = c.run;
            FieldRun& r = m_runs[c.run];
            ensureRunMetrics(r);
            l.ascent = std::max(l.ascent, r.ascent);
            l.descent = std::max(l.descent, r.descent);
        }
    }
    l.height = l.ascent + l.leading + l.descent;
    if (m_version >= 8)
        l.height = std::max(0, l.height);
    l.metricsValid = true;
}

bool EditText::continuationLine(int32_t i) const
{
    if (i <= 0)
        return false;
    const TextLine& previous = m_lines[size_t(i - 1)];
    return !previous.chars.empty() && !previous.endsParagraph();
}

int32_t EditText::lineStartX(int32_t, const LineLayout& layout) const
{
    const int32_t inset = layout.leftMargin + layout.indentTotal;
    const int32_t start = farClamp(int64_t(m_textRect.xmin) + (m_version >= 8 ? std::max(0, inset) : inset), kFarTextX);
    return std::min(start, m_textRect.xmax);
}

LineLayout EditText::layoutFor(const ParagraphFormat& p, bool paragraphStart) const
{
    LineLayout out;
    out.paragraph = &p;
    const int32_t indent = paragraphStart ? scaleLength(p.indent, false) : 0;
    out.indentTotal = indent + scaleLength(p.blockIndent, false) + (p.bullet ? scaleLength(kBulletIndent, false) : 0);
    out.leftMargin = scaleLength(p.leftMargin, false);
    out.rightMargin = scaleLength(p.rightMargin, false);
    out.startX = lineStartX(0, out);
    return out;
}

bool EditText::lineLayout(int32_t i, LineLayout& out, bool withSegments)
{
    if (!lineMetrics(i))
        return false;
    TextLine& l = m_lines[size_t(i)];
    const ParagraphFormat& p = l.chars.empty() ? m_defaultParagraph : m_paragraphs[l.chars[0].paragraph];
    out = layoutFor(p, !continuationLine(i));
    // Images floating beside the line push its text in.
    if (l.imageLeft > out.leftMargin) {
        out.leftMargin = l.imageLeft;
        out.startX = lineStartX(i, out);
    }
    out.rightMargin = std::max(out.rightMargin, l.imageRight);
    if (withSegments && !l.segmentsValid)
        buildSegments(i, out);
    return true;
}

int32_t EditText::measureCells(const TextChar* cells, size_t n, const TextChar* next)
{
    if (!m_renderer || n == 0)
        return 0;
    const bool password = (m_flags & EditTextRecord::kPassword) != 0;
    std::u16string text(n, u'*');
    if (!password)
        for (size_t k = 0; k < n; ++k)
            text[k] = cells[k].code;
    // The last character kerns with the cell after it, as it will be drawn; a line break
    // or tab there has no pair.
    int32_t following = -1;
    if (next && next->code != 9 && !isBreakChar(next->code))
        following = password ? int32_t(u'*') : int32_t(next->code);
    return m_renderer->measure(m_runs[cells[0].run], text.data(), n, following);
}

// The cell after `end` cells of a line, or null at its end.
static const TextChar* cellAfter(const TextLine& l, int32_t end)
{
    return end < l.count() ? &l.chars[size_t(end)] : nullptr;
}

int32_t EditText::tabStop(int32_t x, uint16_t run, const ParagraphFormat& p, int32_t leftMargin)
{
    if (p.tabStops.empty()) {
        FieldRun& r = m_runs[run];
        ensureRunMetrics(r);
        const int32_t w = 4 * r.average;
        if (w != 0)
            return (x + w) / w * w;
        return x;
    }
    for (int32_t stop : p.tabStops) {
        // Stops are kept in twips.
        const int32_t position = farClamp(int64_t(scaleLength(stop, false)) + m_textRect.xmin + leftMargin, kFarTextX);
        if (position > x)
            return position;
    }
    return x;
}

void EditText::buildSegments(int32_t i, const LineLayout& layout)
{
    TextLine& l = m_lines[size_t(i)];
    l.segments.clear();
    const bool password = (m_flags & EditTextRecord::kPassword) != 0;
    int32_t end = l.count();
    if (end > 0 && isBreakChar(l.chars[size_t(end - 1)].code))
        --end;
    int32_t x = layout.startX;
    int32_t k = 0;
    while (k < end) {
        const TextChar& c = l.chars[size_t(k)];
        if (c.code == 9 && !password) {
            const int32_t next = tabStop(x, c.run, *layout.paragraph, layout.leftMargin);
            l.segments.push_back({1, int32_t(std::min<int64_t>(int64_t(next) - x, INT32_MAX)), true});
            x = next;
            ++k;
            continue;
        }
        int32_t j = k + 1;
        while (j < end && l.chars[size_t(j)].run == c.run && (password || l.chars[size_t(j)].code != 9))
            ++j;
        const int32_t width = measureCells(&l.chars[size_t(k)], size_t(j - k), cellAfter(l, j));
        l.segments.push_back({j - k, width, false});
        x = advanceX(x, width);
        k = j;
    }
    l.segmentsValid = true;
}

double EditText::xAtOffset(int32_t i, int32_t n, int32_t* endX, bool raw)
{
    LineLayout layout;
    if (!lineLayout(i, layout))
        return 0;
    TextLine& l = m_lines[size_t(i)];
    const ParagraphFormat& p = *layout.paragraph;
    int32_t x = layout.startX;

    int64_t trailing = 0;
    int32_t trailingCount = 0;
    bool paragraphEnd = i == lineCount() - 1;
    if (m_version >= 7 && !raw && p.align != kAlignLeft) {
        int32_t k = l.count() - 1;
        if (k >= 0 && isBreakChar(l.chars[size_t(k)].code)) {
            paragraphEnd = true;
            --k;
        }
        for (; k >= 0 && isBlank(l.chars[size_t(k)].code); --k) {
            trailing += measureCells(&l.chars[size_t(k)], 1, cellAfter(l, k + 1));
            ++trailingCount;
        }
    } else if (l.endsParagraph()) {
        paragraphEnd = true;
    }

    const bool justifying = m_version >= 8 && !raw && p.align == kAlignJustify && !paragraphEnd;
    int32_t spacesBefore = 0, spacesInLine = 0;
    bool found = false;
    double result = 0;
    int32_t u = 0;
    for (const TextLine::Segment& s : l.segments) {
        if (!found && n == u) {
            result = x;
            found = true;
            if (!endX && raw)
                return result;
        } else if (!found && n > u && n < u + s.count && !s.tab) {
            result = advanceX(x, measureCells(&l.chars[size_t(u)], size_t(n - u), cellAfter(l, n)));
            found = true;
            if (!endX && raw)
                return result;
        }
        if (justifying) {
            if (s.tab) {
                spacesBefore = spacesInLine = 0;
            } else {
                spacesBefore = spacesInLine = 0;
                for (int32_t k = 0; k < l.count(); ++k) {
                    if (l.chars[size_t(k)].code != 0x20)
                        continue;
                    ++spacesInLine;
                    if (k < n)
                        ++spacesBefore;
                }
            }
        }
        x = advanceX(x, s.width);
        u += s.count;
    }
    if (!found)
        result = x;

    if (!raw) {
        const int64_t lineStart = layout.startX;
        const int64_t free = std::max<int64_t>(0, int64_t(m_textRect.xmax) - layout.rightMargin - lineStart);
        int64_t shift = 0;
        switch (p.align) {
        case kAlignRight:
            if (m_version >= 8)
                x = advanceX(x, -trailing);
            shift = lineStart + free - x - 1;
            break;
        case kAlignCenter:
            if (m_version >= 8)
                x = advanceX(x, -trailing);
            shift = (lineStart + free - x) >> 1;
            break;
        case kAlignJustify:
            if (m_version >= 8) {
                x = advanceX(x, -trailing);
                if (!l.chars.empty())
                    x = advanceX(x, -int64_t(scaleLength(m_runs[l.chars.back().run].format.letterSpacing, false)));
                const int32_t gaps = spacesInLine - trailingCount;
                if (gaps >= 1) {
                    const int64_t extra = lineStart + free - x;
                    shift = gaps >= spacesBefore ? extra * spacesBefore / gaps : extra;
                }
            }
            break;
        default:
            break;
        }
        if (shift >= 1) {
            result = advanceX(int32_t(result), shift);
            x = advanceX(x, shift);
        }
    }
    if (endX)
        *endX = x;
    return result;
}

int32_t EditText::offsetAtX(int32_t i, int32_t x, bool raw)
{
    if (i < 0 || i >= lineCount())
        return 0;
    int32_t lo = 0, hi = m_lines[size_t(i)].count();
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t c = int32_t(xAtOffset(i, mid, nullptr, raw));
        if (c == x)
            return mid;
        if (x < c)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return lo;
}

int32_t EditText::measureLine(int32_t i, int32_t to, int32_t* endX)
{
    return int32_t(xAtOffset(i, to, endX, true));
}

int32_t EditText::textWidth()
{
    if (m_maxLineWidth >= 0)
        return m_maxLineWidth;
    int32_t widest = 0;
    for (int32_t i = 0; i < lineCount(); ++i) {
        int32_t end = 0;
        const int32_t start = int32_t(xAtOffset(i, 0, &end, false));
        const int64_t width = int64_t(end) - (m_version < 7 ? m_textRect.xmin : start);
        widest = int32_t(std::clamp<int64_t>(width, widest, INT32_MAX));
    }
    m_maxLineWidth = widest;
    return widest;
}

// The leading a line's height holds: a negative leading no deeper than the line's glyphs
// are high (newer fields keep a line's height at 0 or more).
static int32_t leadingInHeight(const TextLine& l)
{
    return int32_t(int64_t(l.height) - l.ascent - l.descent);
}

int32_t EditText::textHeight()
{
    // Newer fields leave the last line's leading out, as far as the line's height holds it:
    // a leading that pulls the lines up past their glyphs leaves the last line's glyphs.
    const int32_t n = shownLineCount();
    if (n <= 0)
        return 0;
    if (m_runs.size() == 1 && m_paragraphs.size() == 1) {
        lineMetrics(0);
        const TextLine& first = m_lines[0];
        if (first.height != 0) {
            int64_t h = int64_t(n) * first.height;
            if (m_version >= 8 && n >= 2)
                h -= leadingInHeight(first);
            return int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
        }
    }
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        lineMetrics(i);
        total += m_lines[size_t(i)].height;
    }
    if (m_version >= 8 && n > 1)
        total -= leadingInHeight(m_lines[size_t(n - 1)]);
    return int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

int32_t EditText::shownLineCount() const
{
    // The empty line after a closing line end is no line of a field the user cannot type in.
    const int32_t n = lineCount();
    return !isEditable() && n > 0 && m_lines.back().chars.empty() ? n - 1 : n;
}

int32_t EditText::maxScroll()
{
    // Lines fit up from the last one while their glyphs do; newer fields want the room of
    // a line's leading below it too, when that leading is positive.
    const int32_t room = m_textRect.isEmpty() ? 0 : m_textRect.ymax - m_textRect.ymin;
    int32_t k = shownLineCount();
    int64_t total = 0;
    while (k > 0) {
        lineMetrics(k - 1);
        const TextLine& l = m_lines[size_t(k - 1)];
        const int64_t need = int64_t(l.ascent) + l.descent + (m_version >= 8 ? std::max(0, l.leading) : 0) + total;
        if (need > room)
            break;
        total += l.height;
        --k;
    }
    if (k >= lineCount())
        k = lineCount() - 1;
    return std::max(0, k);
}

int32_t EditText::visibleLineCount()
{
    // A line is in view when its glyphs are, whether or not the leading below it fits.
    const int32_t room = m_textRect.isEmpty() ? 0 : m_textRect.ymax - m_textRect.ymin;
    int32_t count = 0;
    int64_t y = 0;
    for (int32_t i = m_scroll; i < lineCount(); ++i) {
        lineMetrics(i);
        const TextLine& l = m_lines[size_t(i)];
        if (int64_t(l.ascent) + l.descent + y > room && count > 0)
            break;
        y += l.height;
        ++count;
    }
    return count;
}

// ---- Wrapping -----------------------------------------------------------------------------

struct EditText::LineStarts {
    // Cell offsets (from the relayout's first cell) where the kept lines start, their line
    // indexes, and whether each began a paragraph; ascending.
    std::vector<size_t> offsets;
    std::vector<int32_t> lines;
    std::vector<bool> paragraphStarts;
    int32_t reached = -1;  // the kept line a new line started at
    bool continuesParagraph = false;  // the first cell starts a line within a paragraph

    bool reach(size_t offset, bool paragraphStart)
    {
        const auto it = std::lower_bound(offsets.begin(), offsets.end(), offset);
        if (it == offsets.end() || *it != offset)
            return false;
        const size_t k = size_t(it - offsets.begin());
        if (paragraphStarts[k] != paragraphStart)
            return false;
        reached = lines[k];
        return true;
    }
};

size_t EditText::wrapCells(const std::vector<TextChar>& cells, size_t a, size_t b, std::vector<TextLine>& out,
                           LineStarts* kept)
{
    const bool current = m_version >= 8;
    const bool wordWrap = (m_flags & EditTextRecord::kWordWrap) != 0;
    const bool password = (m_flags & EditTextRecord::kPassword) != 0;
    const size_t end = (b > a && isBreakChar(cells[b - 1].code)) ? b - 1 : b;
    int32_t imageLeft = 0, imageRight = 0;
    auto emit = [&](size_t from, size_t to) {
        TextLine line;
        line.chars.assign(cells.begin() + long(from), cells.begin() + long(to));
        line.imageLeft = imageLeft;
        line.imageRight = imageRight;
        if (m_floats)
            advanceImageFloats(*m_floats, from, to, line);
        out.push_back(std::move(line));
    };
    size_t pos = a;
    while (true) {
        if (!wordWrap || m_textRect.isEmpty() || pos >= end || out.size() >= kLineLimit) {
            emit(pos, b);
            return b;
        }
        const ParagraphFormat& p = m_paragraphs[cells[pos].paragraph];
        if (m_floats)
            lineImageIndents(*m_floats, imageLeft, imageRight);
        const int32_t rightEdge = m_textRect.xmax - std::max(scaleLength(p.rightMargin, false), imageRight);
        const int32_t leftEdge =
            std::min(m_textRect.xmin + std::max(scaleLength(p.leftMargin, false), imageLeft), m_textRect.xmax);
        const int32_t right = std::max(rightEdge, leftEdge);
        // Characters are measured one by one from the line start only as far as they fit,
        // so that wrapping a long paragraph costs what its lines hold.
        LineLayout layout = layoutFor(p, pos == a && !(kept && kept->continuesParagraph && a == 0));
        if (imageLeft > layout.leftMargin) {
            layout.leftMargin = imageLeft;
            layout.startX = lineStartX(0, layout);
        }
        int32_t x = layout.startX;
        size_t fit = pos;
        bool overflow = false;
        for (size_t k = pos; k < end; ++k) {
            const TextChar& c = cells[k];
            if (c.code == 9 && !password)
                x = tabStop(x, c.run, p, layout.leftMargin);
            else
                x = advanceX(x, measureCells(&c, 1, k + 1 < end ? &cells[k + 1] : nullptr));
            if (x > right) {
                overflow = true;
                break;
            }
            fit = k + 1;
        }
        if (!overflow) {
            emit(pos, b);
            return b;
        }
        // The last break opportunity within what fits; else cut after what fits (at
        // least one character).
        size_t k = 0;
        for (size_t j = std::max(fit, pos + 1); j > pos; --j) {
            const TextChar& before = cells[j - 1];
            const char16_t after = j < cells.size() ? cells[j].code : 0;
            bool allowed;
            if (m_version < 6)
                allowed = canBreakBetweenMultibyte(before.code, after, m_runs[before.run].doubleByte);
            else if (current)
                allowed = canBreakBetweenForWrap(before.code, after, m_fontLanguage, false);
            else
                allowed = canBreakBetween(before.code, after, m_fontLanguage, false);
            if (allowed && j < end + 1) {
                k = j;
                break;
            }
        }
        if (k == 0)
            k = std::max(pos + 1, fit);
        // Blanks at the break hang at the end of the upper line.
        if (current) {
            while (k < end && isBlank(cells[k].code))
                ++k;
        } else if (k < end && cells[k].code == 0x20) {
            ++k;
        }
        if (k >= end) {
            emit(pos, b);
            return b;
        }
        emit(pos, k);
        pos = k;
        // A line that starts where a kept line started lays out as it did.
        if (kept && kept->reach(pos, false))
            return pos;
    }
}

void EditText::relayoutFrom(int32_t start, int32_t unchangedFrom)
{
    m_maxLineWidth = -1;
    m_autoSizeDone = false;
    if (m_lines.empty())
        m_lines.emplace_back();
    // Images float down the text: it is laid out whole, their clips placed first (a
    // clip's size decides the room it takes).
    ImageFloats floats;
    if (!m_images.empty()) {
        start = 0;
        unchangedFrom = -1;
        placeImageClips();
        startImageFloats(floats);
        if ((m_flags & EditTextRecord::kWordWrap) && !m_textRect.isEmpty())
            m_floats = &floats;
    }
    struct FloatsScope {
        EditText& field;
        ~FloatsScope() { field.m_floats = nullptr; }
    } floatsScope{*this};
    // From the start of the paragraph the line belongs to; after an edit (lines kept)
    // from the line itself, whose start the edit did not move.
    size_t first = size_t(std::clamp(start, 0, lineCount() - 1));
    LineStarts kept;
    if (unchangedFrom >= 0 && first > 0 && !m_lines[first - 1].endsParagraph())
        kept.continuesParagraph = true;
    while (!kept.continuesParagraph && first > 0 && !m_lines[first - 1].endsParagraph())
        --first;
    std::vector<TextChar> cells;
    for (size_t i = first; i < m_lines.size(); ++i) {
        if (unchangedFrom >= 0 && i > first && i >= size_t(unchangedFrom)) {
            kept.offsets.push_back(cells.size());
            kept.lines.push_back(int32_t(i));
            kept.paragraphStarts.push_back(m_lines[i - 1].endsParagraph());
        }
        cells.insert(cells.end(), m_lines[i].chars.begin(), m_lines[i].chars.end());
    }
    std::vector<TextLine> out;
    out.reserve(m_lines.size());
    for (size_t i = 0; i < first; ++i)
        out.push_back(std::move(m_lines[i]));
    LineStarts* stops = kept.offsets.empty() && !kept.continuesParagraph ? nullptr : &kept;
    size_t a = 0;
    while (a < cells.size()) {
        if (stops && a > 0 && stops->reach(a, true))
            break;
        size_t b = a;
        while (b < cells.size() && !isBreakChar(cells[b].code))
            ++b;
        if (b < cells.size())
            ++b;  // the paragraph keeps its line break
        a = wrapCells(cells, a, b, out, stops);
        if (kept.reached >= 0)
            break;
    }
    if (kept.reached >= 0) {
        for (size_t i = size_t(kept.reached); i < m_lines.size(); ++i)
            out.push_back(std::move(m_lines[i]));
    } else if (out.empty() || out.back().endsParagraph()) {
        out.emplace_back();  // a text ending in a line break has an empty last line
    }
    m_lines = std::move(out);
    if (!m_images.empty())
        positionImageClips();
}

// ---- Transform, text rectangle and autoSize ----------------------------------------------

void EditText::setLayoutMatrix(const Matrix& matrix)
{
    const Matrix& old = m_layoutMatrix;
    const bool scaleChanged = !m_layoutMatrixSet || old.form != matrix.form || old.a != matrix.a ||
                              old.b != matrix.b || old.c != matrix.c || old.d != matrix.d || m_relayoutPending;
    const bool moved = old.tx != matrix.tx || old.ty != matrix.ty;
    if (!scaleChanged && !moved)
        return;
    m_relayoutPending = false;
    m_layoutMatrix = matrix;
    m_layoutMatrixSet = true;
    if (scaleChanged)
        invalidateMetrics();
    Rect inner = m_bounds;
    if (!inner.isEmpty())
        inner.inset(40);
    Rect rect = Matrix::transformRect(m_layoutMatrix, inner);
    if (!setTextRect(rect) && scaleChanged)
        relayoutFrom(0);
}

Matrix EditText::treeMatrix(const Matrix* stageToDevice) const
{
    Matrix stage;
    if (stageToDevice) {
        stage = *stageToDevice;
    } else if (m_version >= 8) {
        stage.setIdentity(true);
        stage.setScaleFloat(0.05f, 0.05f);
    } else {
        stage.setScale(3276, 3276);
    }
    Matrix m;
    m.setIdentity(stage.isFloat());
    for (const DisplayObject* o = m_object; o; o = o->parent) {
        Matrix own = o->matrix;
        m = Matrix::concat(m, own);
    }
    return Matrix::concat(m, stage);
}

void EditText::updateTransform(const Matrix* stageToDevice)
{
    setLayoutMatrix(treeMatrix(stageToDevice));
}

bool EditText::setTextRect(const Rect& rect)
{
    const bool wordWrap = (m_flags & EditTextRecord::kWordWrap) != 0;
    auto width = [](const Rect& r) { return r.isEmpty() ? 0 : r.xmax - r.xmin; };
    auto height = [](const Rect& r) { return r.isEmpty() ? 0 : r.ymax - r.ymin; };
    const bool sizeChanged = width(rect) != width(m_textRect) || height(rect) != height(m_textRect) ||
                             wordWrap != m_laidOutWordWrap;
    const bool cornerMoved = rect.xmin != m_textRect.xmin || rect.ymin != m_textRect.ymin;
    if (!sizeChanged && !cornerMoved)
        return false;
    m_textRect = rect;
    m_laidOutWordWrap = wordWrap;
    bool laidOut = false;
    if (sizeChanged || m_version <= 7) {
        invalidateMetrics();
        relayoutFrom(0);
        laidOut = true;
    } else {
        for (TextLine& l : m_lines)
            l.invalidate();  // x positions start from the rectangle's corner
        m_maxLineWidth = -1;
    }
    m_scroll = std::clamp(m_scroll, 0, maxScroll());
    // A wider rectangle or wrapped lines may leave less to scroll sideways, or nothing.
    if (m_hscroll == 0 || ((wordWrap || (m_flags & EditTextRecord::kNoSelect)) && !(m_flags & kHscrollSetByScript)))
        m_hscroll = 0;
    else
        m_hscroll = std::clamp(m_hscroll, 0, getMaxHScroll());
    return laidOut;
}

Rect EditText::updateAutoSize()
{
    if (m_autoSize == 0 || m_autoSizeDone)
        return m_bounds;
    int64_t width = textWidth();
    if (m_version >= 8) {
        int64_t widestMargins = 0;
        for (int32_t i = 0; i < lineCount(); ++i) {
            LineLayout layout;
            if (lineLayout(i, layout))
                widestMargins = std::max(widestMargins, int64_t(layout.rightMargin) +
                                                            std::max(0, layout.leftMargin + layout.indentTotal));
        }
        width += widestMargins;
    }
    if (isEditable()) {
        ensureRunMetrics(m_currentFormat);
        width += m_currentFormat.average / 2;
    }
    const int32_t height = textHeight();
    // Back to twips through the inverse of the layout scale (the lengths of the matrix's
    // columns, which a turned field has in b and c as well).
    const double sx = std::hypot(m_layoutMatrix.getA(), m_layoutMatrix.getB());
    const double sy = std::hypot(m_layoutMatrix.getC(), m_layoutMatrix.getD());
    // Sizes and edges in twips, held within 2^30 as the text's own positions are.
    auto twips = [](double length, double scale) {
        return int64_t(std::clamp(scale > 0 ? std::round(length / scale) : length, -double(kFarTextX),
                                  double(kFarTextX)));
    };
    const int64_t widthTwips = twips(double(width), sx);
    const int64_t heightTwips = twips(height, sy);

    Rect b = m_bounds;
    if (b.isEmpty())
        b.set(0, 0, 0, 0);
    if (!(m_flags & EditTextRecord::kWordWrap)) {
        const int64_t w = widthTwips + 80;
        if (m_autoSize == 1) {
            b.xmax = farClamp(b.xmin + w, kFarTextX);
        } else if (m_autoSize == 2) {
            const int64_t centre = (int64_t(b.xmin) + b.xmax) / 2;
            b.xmin = farClamp(centre - w / 2, kFarTextX);
            b.xmax = farClamp(b.xmin + w, kFarTextX);
        } else if (m_autoSize == 3) {
            b.xmin = farClamp(b.xmax - w, kFarTextX);
        }
    }
    b.ymax = farClamp(b.ymin + heightTwips + 80, kFarTextX);
    if (!(b == m_bounds)) {
        m_bounds = b;
        m_relayoutPending = true;
        const Matrix matrix = m_layoutMatrix;
        setLayoutMatrix(matrix);
    }
    m_scroll = 0;
    m_hscroll = 0;
    m_autoSizeDone = true;
    return m_bounds;
}

}  // namespace vx
