/*
 * Holds pictures in palette, 555, 32-bit or source-backed form and turns their pixels into
 * premultiplied WidePixel values, singly or blended from several neighbours. A bitmap either owns
 * memory allocated by init, borrows the rows of a surface through initFromSurface, or asks a
 * BitmapPixelSource for its pixels. Owned pixels can be read only between lock and unlock, because
 * bits is null outside them and the sampling methods then return transparent black. All of these
 * methods decode through pixelAt, after bringing the coordinates into range themselves.
 */
#include "render/bitmap/Bitmap.h"

#include "render/PixelFormat.h"
#include "render/Raster.h"
#include "render/bitmap/BitmapSampler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

inline WidePixel fromPaletteEntry(uint32_t entry) { return widePixelFromArgb(entry); }

// Blue sits in the low five bits and red in bits 10 to 14; the top bit is ignored and the pixel is
// opaque.
inline WidePixel from555(uint16_t v)
{
    return WidePixel{kExpand5[v & 31], kExpand5[(v >> 5) & 31], kExpand5[(v >> 10) & 31], 255};
}

inline void addWeighted(uint32_t sums[4], const WidePixel& p, uint32_t w)
{
    sums[0] += p.blue * w;
    sums[1] += p.green * w;
    sums[2] += p.red * w;
    sums[3] += p.alpha * w;
}

} // namespace

// The larger of the two magnitudes, capped at kMaxFootprint. Widening to 64 bits first keeps the
// absolute value of the smallest int32_t defined.
int64_t footprintExtent(int32_t p, int32_t q)
{
    return std::min(std::max(std::abs(int64_t(p)), std::abs(int64_t(q))), kMaxFootprint);
}

// Rows are padded to a multiple of four bytes: 33 pixels of 1 bit need 5 bytes and get (64 >> 3) =
// 8. A result of 0 stands for a bad width, an unknown format or a row too long for 32 bits, and
// init fails on it.
int32_t Bitmap::rowBytesFor(int32_t format, int32_t width)
{
    if (width <= 0)
        return 0;
    const int64_t w = width;
    int64_t bytes;
    switch (format) {
    case kBitmap1Bit:
        bytes = ((w + 31) >> 3) & ~int64_t(3);
        break;
    case kBitmap2Bit:
        bytes = ((w + 15) >> 2) & ~int64_t(3);
        break;
    case kBitmap4Bit:
        bytes = ((w + 7) >> 1) & ~int64_t(3);
        break;
    case kBitmap8Bit:
        bytes = (w + 3) & ~int64_t(3);
        break;
    case kBitmap555:
        bytes = (2 * w + 3) & ~int64_t(3);
        break;
    case kBitmap32:
    case kBitmapSource:
        bytes = 4 * w;
        break;
    default:
        return 0;
    }
    return bytes > INT32_MAX ? 0 : int32_t(bytes);
}

// Frees nothing and drops no reference, so a bitmap that holds memory or a source has to go
// through release first.
void Bitmap::initEmpty()
{
    pixels = nullptr;
    bits = nullptr;
    colors = nullptr;
    format = width = height = rowBytes = lockCount = hasAlpha = 0;
    source = nullptr;
    cleared = borrowed = 0;
}

// Sets the format and size and allocates cleared pixels. After a false result the colour table may
// already exist, so release is still due.
bool Bitmap::init(int32_t newFormat, int32_t newWidth, int32_t newHeight, const ColorList* list, bool roundTo16)
{
    pixels = nullptr;
    bits = nullptr;
    colors = nullptr;
    lockCount = 0;
    hasAlpha = 0;
    // One entry that isn't fully opaque is enough to mark the bitmap as having alpha.
    if (list) {
        const uint32_t n = std::min<uint32_t>(list->count, 256);
        for (uint32_t i = 0; i < n; ++i) {
            if ((list->entries[i] >> 24) != 255) {
                hasAlpha = 1;
                break;
            }
        }
    }
    format = newFormat;
    width = newWidth;
    height = newHeight;
    rowBytes = rowBytesFor(newFormat, newWidth);
    if (roundTo16 && rowBytes > 0)
        rowBytes = rowBytes > INT32_MAX - 15 ? 0 : (rowBytes + 15) & ~15;
    // The pixels come from the source set by setSource, so there is nothing to allocate.
    if (format == kBitmapSource)
        return true;
    if (format >= kBitmap1Bit && format <= kBitmap8Bit) {
        // Cleared memory makes palette entries past count read as transparent black.
        colors = static_cast<ColorList*>(std::calloc(1, sizeof(ColorList)));
        if (!colors)
            return false;
        if (list) {
            colors->count = std::min<uint32_t>(list->count, 256);
            std::memcpy(colors->entries, list->entries, colors->count * sizeof(uint32_t));
        }
    }
    const int64_t size = int64_t(rowBytes) * (height > 0 ? height : 0);
    if (size == 0 || int64_t(width) * height > kMaxBitmapPixels)
        return false;
    // Cleared: a decoder that stops early leaves the rest of the picture transparent
    // black rather than whatever the memory held.
    pixels = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
    return pixels != nullptr;
}

// Wraps the memory of a surface without copying it, so the surface has to outlive the bitmap's
// use. Without a surface the size is still set, but bits stays null and the getters return
// transparent black.
void Bitmap::initFromSurface(const RasterSurface* surface, int32_t newWidth, int32_t newHeight)
{
    initEmpty();
    format = kBitmap32;
    width = newWidth;
    height = newHeight;
    lockCount = 1;
    borrowed = 1;
    if (!surface || !surface->bits)
        return;
    hasAlpha = surface->format == kFormat32Alpha;
    if (surface->bottomUp) {
        // Starts at the row stored last and steps backwards, so that row 0 is the top one: with
        // height 100 and stride 400, bits begins 39600 bytes in and rowBytes is -400.
        bits = surface->bits + int64_t(surface->height - 1) * surface->stride;
        rowBytes = -surface->stride;
    } else {
        bits = surface->bits;
        rowBytes = surface->stride;
    }
}

void Bitmap::setSource(BitmapPixelSource* pixelSource)
{
    // The new reference is taken before the old one is dropped, so setting the same source again
    // can't release it in between.
    if (pixelSource)
        pixelSource->addReference();
    if (source)
        source->dropReference();
    source = pixelSource;
}

// Locks are counted, and the first one makes the pixels readable. Borrowed and source-backed
// bitmaps need no lock.
void Bitmap::lock()
{
    if (borrowed || format == kBitmapSource)
        return;
    if (lockCount++ == 0)
        bits = pixels;
}

void Bitmap::unlock()
{
    // A surplus unlock is ignored, so the count can't go below zero.
    if (borrowed || format == kBitmapSource || lockCount <= 0)
        return;
    if (--lockCount == 0)
        bits = nullptr;
}

// Frees what the bitmap owns and drops its source; the cleared pointers make a second call
// harmless. Borrowed bits belong to the surface and are left alone.
void Bitmap::release()
{
    if (source) {
        source->dropReference();
        source = nullptr;
    }
    std::free(colors);
    colors = nullptr;
    if (!borrowed) {
        std::free(pixels);
        bits = nullptr;
        lockCount = 0;
    }
    pixels = nullptr;
}

// Reverses the byte order within each 16-bit or 32-bit pixel in place: 11 22 33 44 becomes 22 11
// 44 33 for 555 and 44 33 22 11 for 32-bit. Other formats and bytes after the last whole group of
// four stay as they are.
void Bitmap::swapPixelBytes(uint8_t* data, size_t byteCount, int32_t format)
{
    const size_t words = byteCount / 4;
    if (format == kBitmap555) {
        for (size_t i = 0; i < words; ++i) {
            uint8_t* p = data + 4 * i;
            std::swap(p[0], p[1]);
            std::swap(p[2], p[3]);
        }
    } else if (format == kBitmap32) {
        for (size_t i = 0; i < words; ++i) {
            uint8_t* p = data + 4 * i;
            std::swap(p[0], p[3]);
            std::swap(p[1], p[2]);
        }
    }
}

// Decodes one pixel without checking x, y or bits; callers have to do that.
WidePixel Bitmap::pixelAt(int32_t x, int32_t y) const
{
    switch (format) {
    case kBitmap1Bit:
    case kBitmap2Bit:
    case kBitmap4Bit:
    case kBitmap8Bit: {
        const int shiftBits = format == kBitmap8Bit ? 3 : format; // log2 of bits per pixel
        const int bitsPer = 1 << shiftBits;
        const int perByte = 8 / bitsPer;
        const uint8_t byte = rowAt(y)[x / perByte];
        // The leftmost pixel lies in the highest bits of its byte: with 2 bits per pixel, x = 5 is
        // in byte 1 at position 1, so the shift is 8 - 2 * 2 = 4.
        const int shift = 8 - bitsPer * (x % perByte + 1);
        const uint32_t index = (byte >> shift) & ((1u << bitsPer) - 1);
        return fromPaletteEntry(colors ? colors->entries[index] : 0);
    }
    case kBitmap555: {
        uint16_t v;
        std::memcpy(&v, rowAt(y) + 2 * int64_t(x), 2);
        return from555(v);
    }
    case kBitmap32: {
        uint32_t v;
        std::memcpy(&v, rowAt(y) + 4 * int64_t(x), 4);
        return widePixelFromArgb(v);
    }
    case kBitmapSource:
        return source ? widePixelFromArgb(source->pixelAt(x, y)) : WidePixel{};
    default:
        return WidePixel{};
    }
}

WidePixel Bitmap::getPixel(int32_t x, int32_t y) const
{
    if (width <= 0 || height <= 0 || (!bits && format != kBitmapSource))
        return WidePixel{};
    return pixelAt(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

// Blends four neighbours at a 16.16 position, with the fraction cut to eighths: x = 0x14000 is
// column 1 and two eighths. The final shift by 3 relies on table weights that add up to 8.
WidePixel Bitmap::sampleBilinear(int32_t x, int32_t y) const
{
    if (format > kBitmapSource || width <= 0 || height <= 0 || (!bits && format != kBitmapSource))
        return WidePixel{};
    const BilinearWeights& table = kBilinearWeights[((x >> 13) & 7) << 3 | ((y >> 13) & 7)];
    int32_t w00 = table.w00, w10 = table.w10, w01 = table.w01, w11 = table.w11;
    int32_t c, r;
    // Outside the picture the weights move to the edge column. On the right, c stops at width - 2
    // so that c + 1 is still a valid column; a single column is handled here because width - 2
    // would be negative. Rows follow the same scheme.
    if (x < 0 || width == 1) {
        c = 0;
        w00 += w10;
        w01 += w11;
        w10 = w11 = 0;
    } else {
        c = x >> 16;
        if (c >= width - 1) {
            c = width - 2;
            w10 += w00;
            w11 += w01;
            w00 = w01 = 0;
        }
    }
    if (y < 0 || height == 1) {
        r = 0;
        w00 += w01;
        w10 += w11;
        w01 = w11 = 0;
    } else {
        r = y >> 16;
        if (r >= height - 1) {
            r = height - 2;
            w01 += w00;
            w11 += w10;
            w00 = w10 = 0;
        }
    }
    // A pixel source is read once, without blending.
    if (format == kBitmapSource)
        return pixelAt(c, r);
    uint32_t sums[4] = {};
    // The first pixel is always read; its weight may have moved to a neighbour.
    addWeighted(sums, pixelAt(c, r), uint32_t(w00));
    if (w10)
        addWeighted(sums, pixelAt(c + 1, r), uint32_t(w10));
    if (w01)
        addWeighted(sums, pixelAt(c, r + 1), uint32_t(w01));
    if (w11)
        addWeighted(sums, pixelAt(c + 1, r + 1), uint32_t(w11));
    return WidePixel{uint16_t(sums[0] >> 3), uint16_t(sums[1] >> 3), uint16_t(sums[2] >> 3), uint16_t(sums[3] >> 3)};
}

WidePixel Bitmap::sampleFiltered(int32_t x, int32_t y, const FilterFootprint& f) const
{
    if (format > kBitmapSource || width <= 0 || height <= 0 || (!bits && format != kBitmapSource))
        return WidePixel{};
    const int64_t fw = footprintExtent(f.a, f.c), fh = footprintExtent(f.b, f.d);
    // The footprint is no larger than one bitmap pixel, so four neighbours are blended with
    // fractions in 256ths.
    if (fw <= 0x10000 && fh <= 0x10000) {
        const uint32_t fx = uint32_t(x >> 8) & 255, fy = uint32_t(y >> 8) & 255;
        const uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
        const uint32_t w10 = (fx * (256 - fy)) >> 8;
        const uint32_t w01 = ((256 - fx) * fy) >> 8;
        // Taking the remainder makes the weights total exactly 256 despite the truncation above,
        // so a flat colour keeps its value.
        const uint32_t w11 = 256 - w00 - w10 - w01;
        const int32_t c = std::clamp(x >> 16, 0, width - 1), r = std::clamp(y >> 16, 0, height - 1);
        // At the border the neighbour is the edge pixel itself, which then receives both weights.
        const int32_t c1 = (x >= 0 && c < width - 1) ? c + 1 : c;
        const int32_t r1 = (y >= 0 && r < height - 1) ? r + 1 : r;
        uint32_t sums[4] = {};
        addWeighted(sums, pixelAt(c, r), w00);
        addWeighted(sums, pixelAt(c1, r), w10);
        addWeighted(sums, pixelAt(c, r1), w01);
        addWeighted(sums, pixelAt(c1, r1), w11);
        return WidePixel{uint16_t(sums[0] >> 8), uint16_t(sums[1] >> 8), uint16_t(sums[2] >> 8),
                         uint16_t(sums[3] >> 8)};
    }
    // The device pixel covers more than one bitmap pixel: average its footprint.
    const int64_t x0 = x, y0 = y, x1 = x0 + fw, y1 = y0 + fh;
    const int64_t firstColumn = x0 >> 16, lastColumn = x1 >> 16;
    const int64_t firstRow = y0 >> 16, lastRow = y1 >> 16;
    uint64_t sums[4] = {}, weightSum = 0;
    bool counted = false;
    for (int64_t j = std::max<int64_t>(firstRow, 0); j <= std::min<int64_t>(lastRow, height - 1); ++j) {
        // Rows and columns only partly covered count by their share, whole ones by 256: a
        // footprint from 1.5 to 3.5 weighs columns 1, 2 and 3 with 127, 256 and 128.
        const uint32_t rowWeight =
            j == firstRow ? 255 - (uint32_t(y0 >> 8) & 255) : j == lastRow ? uint32_t(y1 >> 8) & 255 : 256;
        for (int64_t k = std::max<int64_t>(firstColumn, 0); k <= std::min<int64_t>(lastColumn, width - 1); ++k) {
            const uint32_t columnWeight =
                k == firstColumn ? 255 - (uint32_t(x0 >> 8) & 255) : k == lastColumn ? uint32_t(x1 >> 8) & 255 : 256;
            const WidePixel p = pixelAt(int32_t(k), int32_t(j));
            // In mode 0 transparent pixels stay out of the sums and of weightSum, so they don't
            // fade the visible ones; in other modes they count and the result grows more
            // transparent.
            if (p.alpha == 0 && f.mode == 0)
                continue;
            const uint32_t w = (columnWeight * rowWeight) >> 8;
            counted = true;
            weightSum += w;
            sums[0] += uint64_t(p.blue) * w;
            sums[1] += uint64_t(p.green) * w;
            sums[2] += uint64_t(p.red) * w;
            sums[3] += uint64_t(p.alpha) * w;
        }
    }
    // Nothing visible was gathered, for instance because the footprint lies outside the picture.
    // Unless transparent pixels were counted on purpose, the nearest pixel is used.
    if (sums[3] == 0 || weightSum == 0) {
        if (counted && f.mode != 0)
            return WidePixel{};
        return pixelAt(std::clamp<int32_t>(x >> 16, 0, width - 1), std::clamp<int32_t>(y >> 16, 0, height - 1));
    }
    WidePixel out;
    uint16_t* channels[4] = {&out.blue, &out.green, &out.red, &out.alpha};
    if (weightSum > 65535) {
        for (int i = 0; i < 4; ++i)
            *channels[i] = uint16_t(sums[i] / weightSum);
    } else {
        // One division replaces four. Up to a weightSum of 65535 a sum of 8-bit channels stays
        // below 2^24, so the truncated reciprocal lowers a channel by at most one.
        const uint64_t reciprocal = 0x1000000u / weightSum;
        for (int i = 0; i < 4; ++i)
            *channels[i] = uint16_t((sums[i] * reciprocal) >> 24);
    }
    return out;
}

} // namespace vx
