/*
 * Keeps the stage's pixels in one vector of 32-bit values and copies rectangles of it to the
 * window. Nothing can be drawn until create has succeeded. fill and blitToWindow both pass their
 * rectangle through clip first, which keeps them inside the pixels.
 */
#include "shell/DisplaySurface.h"

#include <algorithm>

namespace vx {

bool DisplaySurface::create(int32_t width, int32_t height)
{
    // Released before the size check, so a refused size leaves the surface empty.
    release();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    m_bits.assign(size_t(width) * size_t(height), 0);
    m_width = width;
    m_height = height;
    return true;
}

void DisplaySurface::release()
{
    // Swapping with an empty vector lets the memory go; clear() would keep the capacity.
    std::vector<uint32_t>().swap(m_bits);
    m_width = m_height = 0;
}

ClientRect DisplaySurface::clip(const ClientRect& rect) const
{
    // 64-bit sums: a rectangle near the 32-bit limits must not wrap into the surface.
    const int64_t x0 = std::max<int64_t>(rect.x, 0), y0 = std::max<int64_t>(rect.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, m_width);
    const int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, m_height);
    if (x1 <= x0 || y1 <= y0)
        return {0, 0, 0, 0};
    // On a surface 100 wide, x -10 with width 30 becomes x 0 with width 20.
    return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

void DisplaySurface::fill(const ClientRect& rect, uint32_t rgb)
{
    const ClientRect r = clip(rect);
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        // Rows are stored bottom-up: with a height of 100, view row 0 is memory row 99.
        uint32_t* row = m_bits.data() + size_t(m_height - 1 - y) * size_t(m_width);
        std::fill(row + r.x, row + r.x + r.width, rgb & 0xFFFFFFu);
    }
}

bool DisplaySurface::blitToWindow(WindowSystem& window, const ClientRect& rect) const
{
    if (m_bits.empty())
        return false;
    const ClientRect r = clip(rect);
    if (r.width == 0)
        return false;
    SurfacePixels p;
    p.bits = reinterpret_cast<const uint8_t*>(m_bits.data());
    p.width = m_width;
    p.height = m_height;
    p.stride = m_width * 4;
    p.bottomUp = true;
    p.layout = SurfacePixels::Layout::Xrgb32;
    return window.blit(p, r);
}

}  // namespace vx
