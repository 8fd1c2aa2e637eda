/*
 * Measures and draws UTF-16 text with a selected font, either into the pixels of a surface or as
 * calls to a sink. Ordinary text is decoded to code points and split into runs, each given to the
 * selected font or to a linked font that covers its code pages; text with given advances skips
 * that split. On a surface, glyphs and lines both end in one span routine that clips and mixes
 * pixels, while a sink receives glyph runs and rectangles. A font has to be selected before any
 * text call and must outlive its selection, and the clip can only shrink.
 */
#include "text/device/DeviceTextOutput.h"

#include "render/PixelFormat.h"
#include "render/SpanWriter.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

constexpr size_t kLinkedFontLimit = 16;

// Decodes UTF-16 into code points; a lone surrogate stays as it is.
std::vector<char32_t> decodeUtf16(const char16_t* text, size_t count)
{
    std::vector<char32_t> points;
    points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the second
            // unit is then skipped.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        }
        points.push_back(unit);
    }
    return points;
}

// Relies on the drawable formats being consecutive values from kFormat555 to kFormat32Alpha.
bool drawableFormat(uint8_t format) { return format >= kFormat555 && format <= kFormat32Alpha; }

// Pens and widths add up in 64 bits: a script's letter spacing of a hundred million pixels
// is a few characters from the end of 32 bits. A pen is held within 2^30 (far beyond any
// surface), a width within 32 bits.
constexpr int64_t kFarPen = int64_t(1) << 30;

// The bound leaves room in 32 bits for blendGlyph to add a glyph's own offset to the pen.
int32_t farPen(int64_t x) { return int32_t(std::clamp<int64_t>(x, -kFarPen, kFarPen)); }

int32_t widthOf(int64_t w) { return int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)); }

}  // namespace

DeviceTextOutput::DeviceTextOutput(const TextSurface& surface, const TextClip* clip) : m_surface(surface)
{
    // The clip starts as the whole surface and is only ever intersected, so a pixel inside it is
    // also inside the surface. blendSpan depends on this, having no other bounds check.
    m_clip = TextClip{0, 0, surface.width, surface.height};
    if (clip)
        intersectClip(*clip);
}

DeviceTextOutput::DeviceTextOutput(DeviceTextSink& sink, const TextClip& clip) : m_sink(&sink), m_clip(clip)
{
    m_sink->clip(m_clip);
}

DeviceTextOutput::~DeviceTextOutput() { releaseLinkedFonts(); }

void DeviceTextOutput::selectFont(DeviceFont* font)
{
    // Linked fonts and the remembered failure were derived from the old font and mean nothing for
    // another one. Selecting the same font again keeps them.
    if (font != m_font)
        releaseLinkedFonts();
    m_font = font;
}

void DeviceTextOutput::intersectClip(const TextClip& rect)
{
    // Rectangles that do not meet leave right below left or bottom below top; the drawing tests
    // treat that as empty.
    m_clip.left = std::max(m_clip.left, rect.left);
    m_clip.top = std::max(m_clip.top, rect.top);
    m_clip.right = std::min(m_clip.right, rect.right);
    m_clip.bottom = std::min(m_clip.bottom, rect.bottom);
    if (m_sink)
        m_sink->clip(m_clip);
}

void DeviceTextOutput::releaseLinkedFonts()
{
    m_linked.clear();
    m_failedCodePages = 0;
}

DeviceFont* DeviceTextOutput::mapLinkedFont(uint32_t codePages)
{
    // Only the latest mask that failed is remembered. This spares a repeated query when many runs
    // in a row need the same missing pages.
    if (codePages == 0 || codePages == m_failedCodePages || !m_font)
        return nullptr;
    // One shared bit is enough, and the earliest matching entry wins: a font with pages 0b0110
    // serves a request for 0b0010.
    for (const LinkedFont& entry : m_linked)
        if (entry.codePages & codePages)
            return entry.font.get();
    // The list is full: start it again. No linked font is selected here, so none of them
    // can be in use while they are released.
    if (m_linked.size() >= kLinkedFontLimit)
        m_linked.clear();
    std::unique_ptr<DeviceFont> font = m_font->linkedFont(codePages);
    if (!font) {
        m_failedCodePages = codePages;
        return nullptr;
    }
    // The entry records the pages the font really has, which may serve later requests too. They
    // are read before the move, which leaves font null.
    uint32_t pages = font->codePages();
    m_linked.push_back({std::move(font), pages});
    return m_linked.back().font.get();
}

int32_t DeviceTextOutput::measure(const char16_t* text, size_t count, int32_t* height)
{
    return linkedText(0, 0, text, count, false, 0, height);
}

int32_t DeviceTextOutput::draw(int32_t x, int32_t y, const char16_t* text, size_t count, ColorRef colour)
{
    return linkedText(x, y, text, count, true, colour, nullptr);
}

int32_t DeviceTextOutput::linkedText(int32_t x, int32_t y, const char16_t* text, size_t count, bool drawing,
                                     ColorRef colour, int32_t* height)
{
    // Empty text still reports the selected font's line height, so an empty line can be laid out.
    // Without a font, height is left untouched.
    if (!m_font || !text || count == 0) {
        if (height && m_font)
            *height = m_font->metrics().ascent + m_font->metrics().descent;
        return 0;
    }
    std::vector<char32_t> points = decodeUtf16(text, count);
    uint32_t fontPages = m_font->codePages();
    int64_t width = 0;
    int32_t tallest = m_font->metrics().ascent + m_font->metrics().descent;
    size_t start = 0;
    while (start < points.size()) {
        // The longest run of characters that the font covers, or that share code pages
        // the font does not cover.
        auto coveredBy = [&](char32_t ch) {
            return (codePagesOfCharacter(ch) & fontPages) != 0 || m_font->hasGlyph(ch);
        };
        bool covered = coveredBy(points[start]);
        uint32_t runPages = codePagesOfCharacter(points[start]);
        size_t end = start + 1;
        while (end < points.size()) {
            char32_t ch = points[end];
            if (covered ? !coveredBy(ch) : (coveredBy(ch) || (codePagesOfCharacter(ch) & runPages) == 0))
                break;
            // Narrowing keeps the pages shared by the whole run, so one linked font can serve it.
            // Pages 0b011 then 0b110 leave 0b010; a following 0b001 starts a new run although it
            // shares a bit with the first. A character with no pages forms a run by itself.
            if (!covered)
                runPages &= codePagesOfCharacter(ch);
            ++end;
        }
        // If no linked font can be had, the selected font draws the run anyway, so its characters
        // still take up their advances.
        DeviceFont* font = m_font;
        if (!covered)
            if (DeviceFont* linked = mapLinkedFont(runPages))
                font = linked;
        width += runText(font, farPen(x + width), y, points.data() + start, end - start, drawing, colour);
        // Linked fonts share the baseline but may be taller, so the line height is the largest
        // among the fonts used.
        tallest = std::max(tallest, font->metrics().ascent + font->metrics().descent);
        start = end;
    }
    if (height)
        *height = tallest;
    return widthOf(width);
}

int32_t DeviceTextOutput::runText(DeviceFont* font, int32_t x, int32_t y, const char32_t* text, size_t count,
                                  bool drawing, ColorRef colour)
{
    // This format takes no blending, so glyphs are requested as one-bit images instead of grey
    // coverage.
    bool mono = m_surface.format == kFormat32Alpha;
    int64_t pen = 0;
    DeviceGlyphImage glyph;
    std::vector<int32_t> pens;
    for (size_t i = 0; i < count; ++i) {
        // For a sink the loop only collects absolute pen positions; the run goes out in one call
        // afterwards.
        if (drawing && m_sink)
            pens.push_back(farPen(x + pen));
        else if (drawing && font->renderGlyph(text[i], mono, glyph))
            blendGlyph(farPen(x + pen), y, glyph, colour);
        // The pen moves whether or not anything is drawn, which makes measure and draw agree. The
        // extra spacing follows each character, the last included.
        pen += int64_t(font->advance(text[i])) + m_characterExtra;
    }
    if (drawing && m_sink && count > 0)
        m_sink->glyphs(*font, text, pens.data(), count, y, colour);
    return widthOf(pen);
}

// Each UTF-16 unit is one glyph of the selected font here: no surrogate joining and no linked
// fonts, so advances[i] stays matched to text[i]. Null advances fall back to the font's own, and
// the extra character spacing is not added.
void DeviceTextOutput::drawWithAdvances(int32_t x, int32_t y, const char16_t* text, size_t count,
                                        const int32_t* advances, ColorRef colour)
{
    if (!m_font || !text)
        return;
    bool mono = m_surface.format == kFormat32Alpha;
    DeviceGlyphImage glyph;
    int64_t pen = x;
    std::vector<char32_t> codes;
    std::vector<int32_t> pens;
    for (size_t i = 0; i < count; ++i) {
        if (m_sink) {
            codes.push_back(text[i]);
            pens.push_back(farPen(pen));
        } else if (m_font->renderGlyph(text[i], mono, glyph)) {
            blendGlyph(farPen(pen), y, glyph, colour);
        }
        pen += advances ? advances[i] : m_font->advance(text[i]);
    }
    if (m_sink && count > 0)
        m_sink->glyphs(*m_font, codes.data(), pens.data(), count, y, colour);
}

uint8_t* DeviceTextOutput::rowAddress(int32_t y) const
{
    // In a bottom-up surface 100 rows high, y = 0 is stored in row 99. The row is widened before
    // the multiplication so that a large surface does not overflow 32 bits.
    int32_t row = m_surface.bottomUp ? m_surface.height - 1 - y : y;
    return m_surface.bits + ptrdiff_t(row) * m_surface.stride;
}

void DeviceTextOutput::blendGlyph(int32_t x, int32_t y, const DeviceGlyphImage& glyph, ColorRef colour)
{
    if (!glyph.pixels || glyph.width <= 0 || glyph.height <= 0)
        return;
    int32_t left = x + glyph.left;
    // The glyph's top counts upwards from the baseline while y grows downwards, hence the
    // subtraction.
    int32_t top = y - glyph.top;
    uint8_t coverage[kSpanChunk];
    for (int32_t row = 0; row < glyph.height; ++row) {
        const uint8_t* source = glyph.pixels + ptrdiff_t(row) * glyph.pitch;
        // Wide glyphs go out in pieces because blendSpan reads pixels into an array of kSpanChunk
        // entries; no caller may pass it a larger count on a surface.
        for (int32_t column = 0; column < glyph.width; column += kSpanChunk) {
            int32_t n = std::min<int32_t>(kSpanChunk, glyph.width - column);
            for (int32_t i = 0; i < n; ++i) {
                int32_t c = column + i;
                // One-bit rows store the leftmost pixel in the highest bit: column 10 is bit 5 of
                // byte 1.
                coverage[i] = glyph.mono ? ((source[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0) : source[c];
            }
            blendSpan(left + column, top + row, coverage, n, colour);
        }
    }
}

void DeviceTextOutput::blendSpan(int32_t x, int32_t y, const uint8_t* coverage, int32_t count, ColorRef colour)
{
    if (m_sink) {
        // Spans reach a sink only from lines, which cover their pixels fully.
        const int32_t x0 = std::max(x, m_clip.left), x1 = std::min(x + count, m_clip.right);
        if (x0 < x1 && y >= m_clip.top && y < m_clip.bottom)
            m_sink->fillRect(x0, y, x1, y + 1, colour);
        return;
    }
    if (!m_surface.bits || !drawableFormat(m_surface.format) || y < m_clip.top || y >= m_clip.bottom)
        return;
    int32_t x0 = std::max(x, m_clip.left);
    int32_t x1 = std::min(x + count, m_clip.right);
    if (x0 >= x1)
        return;
    // After clipping, coverage[0] must belong to x0: a span starting at -3 with the clip at 0
    // skips three entries.
    coverage += x0 - x;
    // A ColorRef holds red in its low byte, the reverse of the order built for the 32-bit format
    // below.
    uint16_t red = colour & 0xff, green = (colour >> 8) & 0xff, blue = (colour >> 16) & 0xff;
    uint8_t* row = rowAddress(y);

    if (m_surface.format == kFormat32Alpha) {
        // Set pixels become the opaque colour; the colour is not blended.
        uint32_t opaque = 0xFF000000u | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
        for (int32_t i = x0; i < x1; ++i)
            if (coverage[i - x0] >= 128)
                std::memcpy(row + size_t(i) * 4, &opaque, 4);
        return;
    }

    SpanTarget target;
    target.row = row;
    target.rowY = y;
    target.rowWidth = m_surface.width;
    target.format = m_surface.format;
    target.ditherMode = kDitherNone;
    target.selectRoutines(true);
    WidePixel pixels[kSpanChunk];
    // The span is read, mixed and written back as a whole; pixels with zero coverage return as
    // they were read.
    target.readSpan(target, x0, x1, pixels);
    for (int32_t i = 0; i < x1 - x0; ++i) {
        uint32_t c = coverage[i];
        if (c == 0)
            continue;
        WidePixel& p = pixels[i];
        auto mix = [c](uint16_t under, uint16_t over) {
            // Adding 127 rounds to the nearest value: 200 over 0 at coverage 128 gives 25727 / 255
            // = 100. Full coverage yields exactly the new colour, which is what lets fillRect
            // share this path.
            return uint16_t((uint32_t(under) * (255 - c) + uint32_t(over) * c + 127) / 255);
        };
        p.red = mix(p.red, red);
        p.green = mix(p.green, green);
        p.blue = mix(p.blue, blue);
        p.alpha = 255;
    }
    target.writeSpan(target, x0, x1, pixels);
}

void DeviceTextOutput::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef colour)
{
    // Corners may come in either order; after the swaps, right and bottom are exclusive.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // Only what lies inside the clip is visited: a rectangle may reach far off the surface.
    left = std::max(left, m_clip.left);
    right = std::min(right, m_clip.right);
    if (m_sink) {
        top = std::max(top, m_clip.top);
        bottom = std::min(bottom, m_clip.bottom);
        if (left < right && top < bottom)
            m_sink->fillRect(left, top, right, bottom, colour);
        return;
    }
    uint8_t full[kSpanChunk];
    std::memset(full, 255, sizeof full);
    for (int32_t y = std::max(top, m_clip.top); y < std::min(bottom, m_clip.bottom); ++y)
        for (int32_t x = left; x < right; x += kSpanChunk)
            blendSpan(x, y, full, std::min<int32_t>(kSpanChunk, right - x), colour);
}

void DeviceTextOutput::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ColorRef colour)
{
    // Text fields draw only horizontal and vertical lines (underlines, borders, the
    // caret); a line without width or height covers one pixel across.
    if (y1 == y2) {
        // The larger end is excluded: a line from x = 10 to 20 covers 10 to 19. When both points
        // coincide, the added 1 makes it a single pixel.
        fillRect(std::min(x1, x2), y1, std::max(x1, x2) + (x1 == x2 ? 1 : 0), y1 + 1, colour);
    } else if (x1 == x2) {
        fillRect(x1, std::min(y1, y2), x1 + 1, std::max(y1, y2), colour);
    } else {
        // A slanted line: one pixel a step along its longer axis (Bresenham).
        int32_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
        // dy is kept negative so that one error term steers both axes. From (0,0) to (3,1) the
        // error starts at 2 and the pixels are (0,0), (1,0) and (2,1); the loop stops on reaching
        // the end point, which is not drawn.
        int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, error = dx + dy;
        uint8_t full = 255;
        while (x1 != x2 || y1 != y2) {
            // Each pixel is clipped separately, so a slanted line walks its full length even where
            // it lies outside the clip.
            blendSpan(x1, y1, &full, 1, colour);
            int32_t twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x1 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y1 += sy;
            }
        }
    }
}

}  // namespace vx
