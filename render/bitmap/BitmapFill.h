#pragma once

// A bitmap fill: the type data of a bitmap colour source. It paints a bitmap through the
// inverse of its fill matrix, repeated or clipped (the outermost pixels stretched outward),
// smoothed or not as the quality and the fill ask, optionally under a colour transform.
//
// Building chooses the routine that walks a span through the bitmap (a sampler or a
// direct copier of BitmapSampler.h) and prepares its state. A span is then cut so that
// the routine never leaves the bitmap: the ends of a clipped fill that fall outside its
// safe interior are produced pixel by pixel with the clamping filters of Bitmap, and a
// repeated fill is cut into runs that end before the position would wrap.

#include "render/ColorTransform.h"
#include "render/WidePixel.h"
#include "render/bitmap/BitmapSampler.h"
#include "runtime/Geometry.h"

#include <cstdint>

namespace vx {

struct Bitmap;
struct ColorSource;
struct ColorTables;

struct BitmapFill {
    enum Flags : uint8_t {
        kClipped = 0x01,     // else repeated
        kNotSmoothed = 0x02,
        kFromRenderBuild = 0x40,
    };
    enum BuildFlags : uint8_t {
        kSmoothing = 0x01,
        kPixelCentres = 0x02, // version 8 and later: positions are offset to pixel centres
        kBoxFilter = 0x04,    // minification averages the footprint (best quality)
    };

    uint8_t flags = 0;
    uint8_t buildFlags = 0;
    Bitmap* bitmap = nullptr;      // not owned unless it is ownedBitmap
    Bitmap* ownedBitmap = nullptr; // a bitmap made for this fill alone, freed with it
    // 16.16 device pixels to 16.16 bitmap pixels.
    Matrix inverse;
    ColorTransform transform;
    ColorTables* tables = nullptr;
    BitmapSamplerFn sampler = nullptr;
    BitmapCopierFn copier = nullptr;
    BitmapSampler sampling;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    bool locked = false; // building locked the bitmap

    BitmapFill() = default;
    BitmapFill(const BitmapFill&) = delete;
    BitmapFill& operator=(const BitmapFill&) = delete;
    ~BitmapFill();

    // Sets `inverse` from the matrix that maps bitmap pixels to device pixels. A matrix
    // that cannot be inverted samples the bitmap's first pixel everywhere.
    void setMatrix(double a, double b, double c, double d, double tx, double ty);
};

// The colour-source routines of bitmap fills (ColorSource calls them for type 1).
void buildBitmapSource(ColorSource& source);
void clearBuiltBitmapSource(ColorSource& source);
void bitmapPaintSpan(ColorSource& source, int32_t x0, int32_t x1);
void bitmapFetch(ColorSource& source, int32_t x0, int32_t x1, WidePixel* buffer);
void bitmapComposite(ColorSource& source, int32_t x0, int32_t x1, WidePixel* buffer);
void bitmapPixel(ColorSource& source, int32_t x, WidePixel& colour);

} // namespace vx
