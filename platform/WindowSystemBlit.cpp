/*
 * Clips rectangles to a pixel surface and converts its rows to 32-bit words with the top byte
 * clear. copyRectToXrgb32 and convertRowToXrgb32 check no bounds, so a rectangle goes through
 * clipToPixels first. The copy walks picture rows from the top, has pixelRow find each in memory
 * and passes it to the converter, which picks a loop by layout.
 */
#include "platform/WindowSystemBlit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx {

ClientRect clipToPixels(const SurfacePixels& pixels, const ClientRect& rect)
{
    if (!pixels.bits || pixels.width <= 0 || pixels.height <= 0)
        return {};
    // The sums are 64-bit because x + width can overflow int32_t. With x = -5 and width = 20 on 10
    // pixels, x0 is 0 and x1 is min(15, 10) = 10, so the width becomes 10.
    int64_t x0 = std::max<int64_t>(rect.x, 0);
    int64_t y0 = std::max<int64_t>(rect.y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, pixels.width);
    int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, pixels.height);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// Repeating the top bits at the bottom spreads the field over the full range: 31 gives 248 | 7 =
// 255 and 0 stays 0.
static inline uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
static inline uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// Every 16-bit pixel's 32-bit colour, made once per process (256 KiB each): a table look-up
// per pixel is several times faster than unpacking and widening the fields.
static const uint32_t* sixteenBitTable(bool sixBitGreen)
{
    // The first call for either format builds both tables; later calls only read them.
    static const std::vector<uint32_t> tables[2] = {
        [] {
            std::vector<uint32_t> t(65536);
            for (uint32_t v = 0; v < 65536; ++v)
                t[v] = expand5((v >> 10) & 0x1F) << 16 | expand5((v >> 5) & 0x1F) << 8 | expand5(v & 0x1F);
            return t;
        }(),
        [] {
            std::vector<uint32_t> t(65536);
            for (uint32_t v = 0; v < 65536; ++v)
                t[v] = expand5(v >> 11) << 16 | expand6((v >> 5) & 0x3F) << 8 | expand5(v & 0x1F);
            return t;
        }(),
    };
    return tables[sixBitGreen ? 1 : 0].data();
}

void convertRowToXrgb32(const SurfacePixels& pixels, const uint8_t* row, int32_t x, int32_t count,
                        uint32_t* out)
{
    switch (pixels.layout) {
    case SurfacePixels::Layout::Xrgb32:
        std::memcpy(out, row + intptr_t(x) * 4, size_t(count) * 4);
        // memcpy brings the source's top byte along, so it is cleared afterwards.
        for (int32_t i = 0; i < count; ++i)
            out[i] &= 0x00FFFFFFu;
        break;
    case SurfacePixels::Layout::Bgr24: {
        const uint8_t* p = row + intptr_t(x) * 3;
        for (int32_t i = 0; i < count; ++i, p += 3)
            out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        break;
    }
    case SurfacePixels::Layout::Rgb565:
    case SurfacePixels::Layout::Rgb555: {
        const uint32_t* table = pixels.layout == SurfacePixels::Layout::Rgb565 ? sixteenBitTable(true)
                                                                               : sixteenBitTable(false);
        const uint8_t* p = row + intptr_t(x) * 2;
        for (int32_t i = 0; i < count; ++i, p += 2)
            out[i] = table[uint32_t(p[0]) | uint32_t(p[1]) << 8];
        break;
    }
    case SurfacePixels::Layout::Indexed8: {
        const uint8_t* p = row + x;
        // Without a palette the pixels come out black; with one, it must have an entry for each
        // index in the row.
        for (int32_t i = 0; i < count; ++i)
            out[i] = pixels.palette ? pixels.palette[p[i]] & 0x00FFFFFFu : 0;
        break;
    }
    }
}

void copyRectToXrgb32(const SurfacePixels& pixels, const ClientRect& rect, uint8_t* out, intptr_t outStride)
{
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        auto* dst = reinterpret_cast<uint32_t*>(out + intptr_t(y) * outStride) + rect.x;
        convertRowToXrgb32(pixels, pixelRow(pixels, y), rect.x, rect.width, dst);
    }
}

}  // namespace vx
