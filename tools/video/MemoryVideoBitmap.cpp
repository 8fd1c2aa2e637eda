/*
 * Reads a bitmap back as packed words, from its own pixels or row by row from its source decoder.
 */
#include "tools/video/MemoryVideoBitmap.h"

namespace vx::testvideo {

std::vector<uint32_t> MemoryVideoBitmap::picture() const
{
    std::vector<uint32_t> out(static_cast<size_t>(m_width) * m_height, 0);
    for (int32_t y = 0; y < m_height; ++y) {
        if (m_format == video::kVideoBitmapOnDemand) {
            if (m_source)
                m_source->fetchPixelRun(0, y << 16, m_width, out.data() + static_cast<size_t>(y) * m_width);
            continue;
        }
        // Without pixel storage the picture stays all zero, because pixel() must not read an empty
        // buffer.
        for (int32_t x = 0; x < m_width && !m_pixels.empty(); ++x)
            out[static_cast<size_t>(y) * m_width + x] = pixel(x, y);
    }
    return out;
}

}  // namespace vx::testvideo
