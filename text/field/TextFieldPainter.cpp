/*
 * Paints a laid-out text field through whichever renderer it is handed. Three entry points draw
 * the box, set the clip to the text rectangle and then share one line painter. One of them fills a
 * pixel buffer whose origin is the corner of the painted area, so it passes an offset; the other
 * two draw at the field's own layout coordinates. Selection, caret and composition come from the
 * field's edit state and positions from its current layout, so both must be set before painting.
 * Painting also clears the field's pending scroll event.
 */
#include "text/field/TextFieldPainter.h"

#include "render/PixelFormat.h"
#include "text/field/DeviceFieldRenderer.h"

#include <algorithm>

namespace vx {

namespace {

constexpr int32_t kBulletOffset = 360;  // twips left of the text

// Pictures past this many pixels are not drawn (a huge field under a huge scale).
constexpr int64_t kPictureLimit = int64_t(1) << 26;

// Draws through a renderer with every coordinate moved by (dx, dy).
class MovedRenderer {
public:
    MovedRenderer(FieldTextRenderer& r, int32_t dx, int32_t dy) : m_r(r), m_dx(dx), m_dy(dy) {}
    // `next` is the character code that follows the piece, for kerning, or -1 for none; it passes
    // through untouched because only positions move.
    void text(const FieldRun& run, int32_t x, int32_t y, const char16_t* t, size_t n, int32_t next, uint32_t argb)
    {
        m_r.drawText(run, x + m_dx, y + m_dy, t, n, next, argb);
    }
    void fill(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t argb)
    {
        m_r.fillRect(l + m_dx, t + m_dy, r + m_dx, b + m_dy, argb);
    }
    void caret(int32_t x, int32_t top, int32_t bottom, uint32_t argb)
    {
        m_r.drawCaret(x + m_dx, top + m_dy, bottom + m_dy, argb);
    }
    void clip(const Rect& r) { m_r.clipTo(r.xmin + m_dx, r.ymin + m_dy, r.xmax + m_dx, r.ymax + m_dy); }

private:
    FieldTextRenderer& m_r;
    int32_t m_dx, m_dy;
};

}  // namespace

// Walks down from the scroll line and cuts each line into pieces that can be drawn with one call.
// The caller must already have set the clip, in coordinates moved by the same (dx, dy).
void TextFieldPainter::paintLines(EditText& field, FieldTextRenderer& base, int32_t dx, int32_t dy)
{
    // Drawn: a later scroll change may raise onScroller again.
    field.editState().scrollEventPending = false;
    MovedRenderer out(base, dx, dy);
    const Rect& rect = field.m_textRect;
    const bool password = field.hasFlag(EditTextRecord::kPassword);
    const int32_t version = field.version();
    const FieldEditState& edit = field.m_edit;

    // The range drawn as selected; while a composition stands before the caret, the
    // character being composed.
    int32_t selFrom = 0, selTo = 0;
    field.getOrderedSelection(selFrom, selTo);
    const bool composing = edit.composingAtCaret && edit.caretShown;
    // With selectionEnd 7 and compositionLength 3 the range is 4 to 7; with length 0 it is still
    // one character, 6 to 7. At position 0 it is empty.
    if (composing) {
        selTo = std::clamp(edit.selectionEnd, 0, field.length());
        selFrom = std::max(0, selTo - std::max(1, edit.compositionLength));
    }
    const bool selecting = selFrom != selTo;
    // -1 matches no line, so an ordinary selection draws no caret.
    int32_t caretLine = -1, caretOffset = 0;
    if (!selecting || composing)
        field.positionToLine(edit.selectionEnd, caretLine, caretOffset);
    const bool drawCaret = edit.caretShown && !composing && field.isEditable();

    int32_t y = rect.ymin;
    // Only the local start line is limited; the field's stored scroll stays as it is.
    const int32_t first = std::clamp(field.m_scroll, 0, std::max(0, field.lineCount() - 1));
    int32_t lineStart = 0;  // text position of the line's first character
    for (int32_t i = 0; i < first; ++i)
        lineStart += field.line(i).count();
    // lineStart must grow before i does, since it adds the count of the line just drawn.
    for (int32_t i = first; i < field.lineCount(); lineStart += field.line(i).count(), ++i) {
        TextLine* line = nullptr;
        if (!field.lineMetrics(i, &line))
            break;
        const int32_t baseline = y + line->ascent;
        // A line whose baseline is still inside is drawn and cut by the clip. The first line is
        // drawn even when it is taller than the rectangle.
        if (i > first && baseline > rect.ymax)
            break;
        LineLayout layout;
        field.lineLayout(i, layout);
        const ParagraphFormat& p = *layout.paragraph;
        const bool justified = version >= 8 && p.align == kAlignJustify;
        // The line break is left out of drawing but still counts as a text position, so selection
        // offsets are limited by count() and not by end.
        int32_t end = line->count();
        if (end > 0 && (line->chars[size_t(end - 1)].code == 10 || line->chars[size_t(end - 1)].code == 13))
            --end;
        const bool startsParagraph = i == 0 || field.m_lines[size_t(i - 1)].chars.empty() ||
                                     field.m_lines[size_t(i - 1)].endsParagraph();
        // A wrapped continuation line gets no bullet. The bullet is drawn with the line's first
        // piece, whose run supplies its font.
        bool bulletDone = !(p.bullet && startsParagraph);
        // The selection's ends within this line, as offsets.
        const int32_t lineSelFrom = std::clamp(selFrom - lineStart, 0, line->count());
        // For a line starting at 10 with 6 characters, a selection of 12 to 20 gives offsets 2 and
        // 6 and goes on past the line.
        const int32_t lineSelTo = std::clamp(selTo - lineStart, 0, line->count());
        // A selection going on past this line highlights it to its full height.
        const bool selectionGoesOn = selecting && selTo > lineStart + line->count();
        uint32_t caretColour = field.m_currentFormat.format.color;
        int32_t k = 0;
        while (k < end) {
            const TextChar& c = line->chars[size_t(k)];
            const bool tab = c.code == 9 && !password;
            int32_t j = k + 1;
            // A piece ends where the run changes, between tabs and text, and at the selection's
            // ends, so one run and one colour hold throughout it.
            while (j < end) {
                const TextChar& d = line->chars[size_t(j)];
                if (d.run != c.run || (d.code == 9 && !password) != tab)
                    break;
                // Looks at the character before j, so a space stays with the word it follows: "ab
                // cd" becomes "ab " and "cd", each placed at its own measured x.
                if (justified && line->chars[size_t(j - 1)].code == 0x20)
                    break;
                if (selecting && (j == lineSelFrom || j == lineSelTo))
                    break;
                ++j;
            }
            const bool selected = selecting && k >= lineSelFrom && k < lineSelTo;
            const FieldRun& run = field.m_runs[c.run];
            // The last piece starting before the caret wins; at the line's start the current
            // format's colour remains.
            if (i == caretLine && k < caretOffset)
                caretColour = run.format.color;
            // Both edges come from the field's measuring, so highlight, text and underline line
            // up.
            const int32_t x0 = int32_t(field.xAtOffset(i, k, nullptr, false)) - field.m_hscroll;
            const int32_t x1 = int32_t(field.xAtOffset(i, j, nullptr, false)) - field.m_hscroll;
            if (!bulletDone) {
                // The two version limits differ: versions 6 and 7 use U+2022 but still draw it
                // black.
                const char16_t bullet = version >= 6 ? char16_t(0x2022) : char16_t(0x95);
                const uint32_t colour = version <= 7 ? 0xFF000000u : run.format.color;
                out.text(run, layout.startX - field.scaleLength(kBulletOffset, false) - field.m_hscroll, baseline,
                         &bullet, 1, -1, colour);
                bulletDone = true;
            }
            // Filled before the text so that the white glyphs land on top of it.
            if (selected) {
                const int32_t bottom = selectionGoesOn ? y + line->height : y + line->ascent + line->descent;
                out.fill(std::max(x0, rect.xmin), std::max(y, rect.ymin), std::min(x1, rect.xmax),
                         std::min(bottom, rect.ymax), 0xFF000000u);
            }
            // A tab is only a gap: it can be highlighted, but has no glyph and no underline.
            if (!tab) {
                std::u16string text(size_t(j - k), u'*');
                if (!password)
                    for (int32_t n = k; n < j; ++n)
                        text[size_t(n - k)] = line->chars[size_t(n)].code;
                // The last character kerns with the next cell, as measuring had it.
                int32_t next = -1;
                // Stays -1 at the end of the drawable text and before a tab; it does look across a
                // change of run.
                if (j < end && line->chars[size_t(j)].code != 9)
                    next = password ? int32_t(u'*') : int32_t(line->chars[size_t(j)].code);
                const uint32_t colour = selected ? 0xFFFFFFFFu : run.format.color;
                out.text(run, x0, baseline, text.data(), text.size(), next, colour);
                if (run.format.underline) {
                    // Halfway into the descent: ascent 12 and descent 5 put it at y + 14.
                    const int32_t underlineY = y + line->ascent + line->descent / 2;
                    out.fill(x0, underlineY, std::min(x1, rect.xmax), underlineY + 1, colour);
                }
            }
            k = j;
        }
        if (drawCaret && i == caretLine) {
            // The inner max keeps the upper limit from falling below the lower one in a very
            // narrow rectangle, which std::clamp requires.
            const int32_t x = std::clamp(int32_t(field.xAtOffset(i, caretOffset, nullptr, false)) - field.m_hscroll,
                                         rect.xmin, std::max(rect.xmin, rect.xmax - 1));
            out.caret(x, y, y + line->height, caretColour);
        }
        y += line->height;
    }
}

// Expects the field's layout matrix to be the device one already. Each false return comes before
// `out` is touched.
bool TextFieldPainter::paintDevice(EditText& field, DeviceFieldRenderer& renderer, const Rect* clip, FieldPicture& out)
{
    const bool border = field.hasFlag(EditTextRecord::kBorder);
    const bool background = field.hasFlag(EditTextRecord::kBackground);
    Rect box = Matrix::transformRect(field.layoutMatrix(), field.bounds());
    Rect area;
    if ((border || background) && !box.isEmpty()) {
        area = box;
        // Makes room for the border on the right and bottom; the box handed to drawBox keeps its
        // size.
        if (border) {
            ++area.xmax;
            ++area.ymax;
        }
    } else {
        area = field.textRect();
    }
    if (area.isEmpty())
        return false;
    if (clip)
        area = Rect::intersect(area, *clip);
    if (area.isEmpty() || area.xmax <= area.xmin || area.ymax <= area.ymin)
        return false;
    // Worked out in 64 bits because 50000 by 50000 is already 2.5 billion, past the int32_t range;
    // 8192 by 8192 is exactly the limit and still drawn.
    const int64_t w = int64_t(area.xmax) - area.xmin, h = int64_t(area.ymax) - area.ymin;
    if (w * h > kPictureLimit)
        return false;

    out.left = area.xmin;
    out.top = area.ymin;
    out.width = int32_t(w);
    out.height = int32_t(h);
    out.opaque = background && (field.backgroundColor() >> 24) == 0xFF;
    out.pixels.assign(size_t(w * h), 0);

    TextSurface surface;
    // The surface borrows the vector's storage, so `pixels` must not be resized before endDraw.
    surface.bits = reinterpret_cast<uint8_t*>(out.pixels.data());
    surface.width = out.width;
    surface.height = out.height;
    surface.stride = out.width * 4;
    // Over an opaque background text is blended with grey coverage; on a transparent
    // picture each glyph pixel is either the text colour or nothing.
    surface.format = out.opaque ? kFormat32 : kFormat32Alpha;

    renderer.beginDraw(surface);
    // An area starting at x = 40 gives dx = -40, putting that column at 0 in the picture.
    const int32_t dx = -area.xmin, dy = -area.ymin;
    if (border || background) {
        Rect moved = box;
        moved.xmin += dx;
        moved.xmax += dx;
        moved.ymin += dy;
        moved.ymax += dy;
        renderer.drawBox(moved, border, field.borderColor(), background, field.backgroundColor());
    }
    const Rect& text = field.textRect();
    if (!text.isEmpty()) {
        // Set after the box is drawn, so the box is not cut to the text rectangle.
        renderer.clipTo(text.xmin + dx, text.ymin + dy, text.xmax + dx, text.ymax + dy);
        paintLines(field, renderer, dx, dy);
    }
    renderer.endDraw();
    if (out.opaque) {
        // Gives every pixel full alpha, whatever the drawing left in that byte.
        for (uint32_t& p : out.pixels)
            p |= 0xFF000000u;
    }
    return true;
}

// Needs no offset or pixel buffer, as the sink takes the field's device coordinates directly.
void TextFieldPainter::paintDeviceTo(EditText& field, DeviceFieldRenderer& renderer, DeviceTextSink& sink,
                                     const TextClip& clip)
{
    const bool border = field.hasFlag(EditTextRecord::kBorder);
    const bool background = field.hasFlag(EditTextRecord::kBackground);
    const Rect box = Matrix::transformRect(field.layoutMatrix(), field.bounds());
    renderer.beginDraw(sink, clip);
    if ((border || background) && !box.isEmpty())
        renderer.drawBox(box, border, field.borderColor(), background, field.backgroundColor());
    const Rect& text = field.textRect();
    if (!text.isEmpty()) {
        renderer.clipTo(text.xmin, text.ymin, text.xmax, text.ymax);
        paintLines(field, renderer, 0, 0);
    }
    renderer.endDraw();
}

void TextFieldPainter::paintOutlines(EditText& field, FieldTextRenderer& renderer)
{
    // Uses the bounds untransformed, unlike the device paths, because this layout is in the
    // field's own units.
    const Rect& box = field.bounds();
    const bool border = field.hasFlag(EditTextRecord::kBorder);
    const bool background = field.hasFlag(EditTextRecord::kBackground);
    if (!box.isEmpty() && (border || background))
        renderer.drawBox(box, border, field.borderColor(), background, field.backgroundColor());
    const Rect& text = field.textRect();
    if (text.isEmpty())
        return;
    renderer.clipTo(text.xmin, text.ymin, text.xmax, text.ymax);
    paintLines(field, renderer, 0, 0);
}

}  // namespace vx
