#pragma once

// The routines that walk one span of a bitmap fill through its bitmap: copiers, which
// write straight into the target row in the target's format when no colour transform or
// compositing is needed, and samplers, which produce wide pixels for the compositing path
// (nearest, bilinear, and the best-quality bilinear with box-filtered minification).
//
// Positions are signed 16.16 bitmap pixels. Each call gets the position of the span's
// first pixel and leaves the position after the span in it. The routines check nothing:
// the bitmap fill guarantees that every pixel they address lies in the bitmap (it cuts
// runs before they would wrap and produces the edge pixels of clipped fills itself).

#include "render/WidePixel.h"

#include <cstdint>

namespace vx {

struct Bitmap;
struct SpanTarget;

// Weights of the pixels (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1), summing to 8, at
// index ((x >> 13) & 7) << 3 | ((y >> 13) & 7).
struct BilinearWeights {
    int32_t w00, w10, w01, w11;
};
extern const BilinearWeights kBilinearWeights[64];

// The state a bitmap fill prepares for its routines.
struct BitmapSampler {
    const SpanTarget* target = nullptr; // the row, its x offset and y (8-bit dithering)
    int32_t stepX = 0x10000;            // bitmap-space steps per device pixel along the span
    int32_t stepY = 0;
    const uint8_t* pixels = nullptr;    // the locked bitmap's top row
    int32_t rowBytes = 0;
    const uint32_t* colors = nullptr;   // palette entries (formats 3 and below)
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* inverseTable = nullptr; // 8-bit targets
    const Bitmap* bitmap = nullptr;     // format 6 (its pixel source) and the sub-byte formats
    int32_t c = 0;                      // the inverse matrix's steps along the device y axis
    int32_t d = 0x10000;
    // Read by the best-quality samplers.
    uint8_t mode = 0;       // the colour source's compositing mode (0: opaque)
    bool clipped = false;   // texels of a minified footprint are clamped (else wrapped)
    bool boxFilter = false; // minification averages the footprint
};

// Sampler(sampler, x, y, count, pixels): count wide pixels.
using BitmapSamplerFn = void (*)(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, WidePixel* out);
// Copier(sampler, x, y, count, destination, column): count pixels in the target format at
// destination; column is the first pixel's x in the target row (the dither phase).
using BitmapCopierFn = void (*)(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, uint8_t* destination,
                                int32_t column);

// Routine tables by bitmap format 0..6 (null where a format has no routine).
BitmapSamplerFn nearestSamplerFor(int32_t bitmapFormat);
BitmapSamplerFn bilinearOpaqueSamplerFor(int32_t bitmapFormat);
BitmapSamplerFn bilinearSamplerFor(int32_t bitmapFormat);
BitmapSamplerFn bestSamplerFor(int32_t bitmapFormat);
// The direct copier from a bitmap format to a target format (targets 3, 4, 5 and 7 only).
BitmapCopierFn copierFor(int32_t targetFormat, int32_t bitmapFormat);

void sampleNearest8(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleNearest555(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleNearest32(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleNearestSource(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBilinearOpaque8(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBilinearOpaque555(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBilinearOpaque32(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBilinear8(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBilinear555(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBilinear32(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBest8(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBest555(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBest32(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);
void sampleBox(const BitmapSampler&, int32_t&, int32_t&, int32_t, WidePixel*);

} // namespace vx
