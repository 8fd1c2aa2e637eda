#pragma once

// The display surface: the pixels the stage is drawn into for the view, 32 bits a pixel
// (blue, green, red and an unused byte in memory), rows bottom-up with a stride rounded
// to 4 bytes, and the copy of a rectangle of it to the same place in the view.
//
// The desktop's windows take 32-bit pixels at full speed, so the surface is always made
// in that one format; no format is measured and no palette is needed.

#include "platform/WindowSystem.h"

#include <cstdint>
#include <vector>

namespace vx {

class DisplaySurface {
public:
    // Format code of the 32-bit display surface.
    static constexpr int32_t kFormat32 = 7;

    // Makes the surface width x height, dropping what it held. False (and empty) for a
    // size of 0 or above 16384 pixels a side.
    bool create(int32_t width, int32_t height);
    void release();

    bool hasBits() const { return !m_bits.empty(); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t stride() const { return m_width * 4; }
    bool bottomUp() const { return true; }
    int32_t format() const { return kFormat32; }
    uint8_t* bits() { return m_bits.empty() ? nullptr : reinterpret_cast<uint8_t*>(m_bits.data()); }

    // The pixel at (x, y) in view coordinates, 0x00RRGGBB.
    uint32_t pixel(int32_t x, int32_t y) const { return m_bits[size_t(m_height - 1 - y) * size_t(m_width) + size_t(x)] & 0xFFFFFFu; }
    // Fills a rectangle (view coordinates, clipped) with 0x00RRGGBB.
    void fill(const ClientRect& rect, uint32_t rgb);

    // Copies the rectangle (clipped to the surface) to the same place in the view. Draws
    // nothing without bits or when the rectangle misses the surface.
    bool blitToWindow(WindowSystem& window, const ClientRect& rect) const;

    // The rectangle clipped to the surface; width or height 0 when it misses.
    ClientRect clip(const ClientRect& rect) const;

private:
    std::vector<uint32_t> m_bits;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace vx
