#pragma once

// The pixels of a bitmap the renderer can fill with: a bitmap character of a movie, an
// image loaded at run time, a video picture, or a 32-bit surface shown as a bitmap. The
// record owns or borrows the pixel storage, keeps the colour list of palette formats and
// counts locks: the pixels of a bitmap that owns them may be read only while it is locked.
// The record itself is not reference counted; its pixel source is.

#include "render/WidePixel.h"
#include "render/bitmap/Palette.h"

#include <cstddef>
#include <cstdint>

namespace vx {

struct RasterSurface;

enum BitmapFormat : int32_t {
    kBitmap1Bit = 0,   // palette index, leftmost pixel in the top bit
    kBitmap2Bit = 1,   // palette index
    kBitmap4Bit = 2,   // palette index, leftmost pixel in the high nibble
    kBitmap8Bit = 3,   // palette index
    kBitmap555 = 4,    // 16-bit, red 14-10, green 9-5, blue 4-0
    kBitmap32 = 5,     // word 0xAARRGGBB, premultiplied
    kBitmapSource = 6, // no stored pixels: a pixel source supplies 0xAARRGGBB words
};

// Decoded images larger than this are refused: their row bytes times height would need
// more than 64-bit arithmetic checks everywhere, and no picture a movie shows is this
// large. Sizes are computed in 64 bits before the limit is applied.
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 26;

// Supplies the pixels of a format-6 bitmap (a video decoder). Counted: the bitmap holds
// one reference.
class BitmapPixelSource {
public:
    virtual ~BitmapPixelSource() = default;
    // The premultiplied 0xAARRGGBB word at (x, y), both inside the picture.
    virtual uint32_t pixelAt(int32_t x, int32_t y) const = 0;
    // The words of `count` consecutive pixels of row y from column x (all inside the
    // picture), written straight into out.
    virtual void pixelRun(int32_t x, int32_t y, int32_t count, uint32_t* out) const
    {
        for (int32_t i = 0; i < count; ++i)
            out[i] = pixelAt(x + i, y);
    }
    // The same run held by the source (a row cache that a scaled run reads many times), or
    // null when the source keeps none; valid until the source is asked again.
    virtual const uint32_t* cachedRun(int32_t /*x*/, int32_t /*y*/, int32_t /*count*/) const { return nullptr; }

    void addReference() { ++m_references; }
    // Deletes the source when the last reference goes.
    void dropReference()
    {
        if (--m_references <= 0)
            delete this;
    }

private:
    int32_t m_references = 0;
};

struct Bitmap;

// The side of the box a minified device pixel averages is capped at 16 bitmap pixels
// (16.16): beyond that the average hardly changes, and an extreme fill matrix from a movie
// would otherwise make every device pixel read millions of bitmap pixels.
constexpr int64_t kMaxFootprint = int64_t(16) << 16;
// max(|p|, |q|) of two matrix steps, capped at kMaxFootprint.
int64_t footprintExtent(int32_t p, int32_t q);

// What a bitmap fill hands the filtered sampler: the compositing mode of its colour source
// (0 opaque: transparent pixels are left out of averages) and the per-device-pixel steps
// of its inverse matrix.
struct FilterFootprint {
    uint8_t mode = 0;
    int32_t a = 0x10000, b = 0, c = 0, d = 0x10000;
};

struct Bitmap {
    uint8_t* pixels = nullptr; // owned storage: rowBytes x height bytes
    uint8_t* bits = nullptr;   // the top row while locked (always for a borrowed bitmap)
    ColorList* colors = nullptr; // palette formats: an owned copy
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0; // negative for a borrowed bottom-up surface
    int32_t lockCount = 0;
    int32_t hasAlpha = 0;
    BitmapPixelSource* source = nullptr;
    uint8_t cleared = 0;  // a cleared video picture: not drawn
    uint8_t borrowed = 0; // the pixels belong to a surface

    Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ~Bitmap() { release(); }

    // The row byte count of a format at a width (0 for unknown formats or widths <= 0).
    static int32_t rowBytesFor(int32_t format, int32_t width);

    // Forgets every field without freeing anything.
    void initEmpty();
    // Sets the format and size and allocates the storage (cleared) and, for palette
    // formats, the colour list copied from `list` (count and count entries). False when
    // memory is out, the size is 0 or the picture exceeds kMaxBitmapPixels; the bitmap
    // then has no pixels. Format 6 allocates nothing and succeeds.
    bool init(int32_t format, int32_t width, int32_t height, const ColorList* list, bool roundTo16);
    // Wraps a 32-bit surface as a format-5 bitmap with borrowed pixels (locked once and
    // for good). Without a surface the bits stay null.
    void initFromSurface(const RasterSurface* surface, int32_t width, int32_t height);
    // Takes a reference to the pixel source of a format-6 bitmap.
    void setSource(BitmapPixelSource* pixelSource);

    bool hasPixels() const { return borrowed || pixels; }
    void lock();
    void unlock();
    // Drops the pixel source, the colour list and (unless borrowed) the storage.
    void release();

    // Converts pixel data read from a movie to memory order over byteCount / 4 words:
    // format 4 swaps the bytes of each 16-bit value, format 5 reverses each word.
    static void swapPixelBytes(uint8_t* data, size_t byteCount, int32_t format);

    // The pixel at (x, y) clamped into the bitmap.
    WidePixel getPixel(int32_t x, int32_t y) const;
    // Bilinear with the 3-bit weight table; edge pixels are stretched outward. 16.16.
    WidePixel sampleBilinear(int32_t x, int32_t y) const;
    // Bilinear with 8-bit fractions, or the average of the device pixel's footprint when
    // it covers more than one bitmap pixel. 16.16.
    WidePixel sampleFiltered(int32_t x, int32_t y, const FilterFootprint& footprint) const;

    // The stored pixel at (x, y), both inside the bitmap; the bitmap is locked.
    WidePixel pixelAt(int32_t x, int32_t y) const;
    const uint8_t* rowAt(int32_t y) const { return bits + int64_t(y) * rowBytes; }
};

} // namespace vx
