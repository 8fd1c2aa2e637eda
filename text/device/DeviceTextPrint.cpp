/*
 * Passes device text on to a print document: glyph runs as placed characters, rectangles as origin
 * and size, colours through the transform. Each new clip closes the saved state of the one before
 * and opens another, so at most one is open, and the destructor closes the last.
 */
#include "text/device/DeviceTextPrint.h"

#include <algorithm>
#include <vector>

#include "platform/PrintDocument.h"

namespace vx {

DeviceTextPrinter::~DeviceTextPrinter()
{
    if (m_clipped)
        m_document.restore();
}

void DeviceTextPrinter::glyphs(DeviceFont& font, const char32_t* text, const int32_t* x, size_t count, int32_t y,
                               ColorRef colour)
{
    std::vector<platform::PrintGlyph> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(platform::PrintGlyph{text[i], double(x[i]), double(y)});
    m_document.drawGlyphs(font, out.data(), out.size(), rgbOf(colour));
}

void DeviceTextPrinter::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef colour)
{
    m_document.fillRect(left, top, right - left, bottom - top, rgbOf(colour));
}

void DeviceTextPrinter::clip(const TextClip& clip)
{
    if (m_clipped)
        m_document.restore();
    m_document.save();
    m_document.clipRect(clip.left, clip.top, std::max(0, clip.right - clip.left), std::max(0, clip.bottom - clip.top));
    m_clipped = true;
}

// 0xRRGGBB of a text colour (red in the low byte, as movie colour words keep it) through
// the transform; printed text is opaque.
uint32_t DeviceTextPrinter::rgbOf(ColorRef colour) const
{
    uint32_t word = 0xFF000000u | (colour & 0xFFFFFF);
    if (!m_cx.isIdentity())
        word = m_cx.apply(word);
    // Swaps red and blue and drops the alpha: with no transform, red text 0x0000FF is the word
    // 0xFF0000FF here and returns 0xFF0000.
    return (word & 0xFF) << 16 | (word & 0xFF00) | (word >> 16 & 0xFF);
}

}  // namespace vx
