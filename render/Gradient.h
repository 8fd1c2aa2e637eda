#pragma once

#include "render/GradientRecord.h"
#include "render/WidePixel.h"
#include "runtime/Geometry.h"
#include "runtime/HashTable.h"

#include <cstdint>

namespace vx {

struct ColorSource;

// 257 entries 0xAARRGGBB, premultiplied; entry 256 repeats the end of the gradient.
constexpr int kRampSize = 257;

enum GradientKind : int32_t { kGradientLinear = 16, kGradientRadial = 18, kGradientFocal = 19 };

enum GradientFlags : uint8_t {
    kGradientInterpolationMask = 0x03, // 1: linear RGB, else sRGB
    kGradientSpreadMask = 0x0c,        // 4 reflect, 8 repeat, else pad
    kGradientReflect = 0x04,
    kGradientRepeat = 0x08,
};

class RampCache;

// The type data of a gradient colour source.
struct GradientFill {
    int32_t kind = kGradientLinear;
    Matrix matrix;  // as defined: gradient square to raster units
    Matrix inverse; // 16.16: raster 24.8 positions to gradient 24.8 units (square +-0x400000)
    GradientRecord gradient;
    uint8_t flags = 0;
    int16_t focal = 0; // 8.8 focal ratio, -256..255

    // While built: the ramp in use and who owns it.
    const uint32_t* ramp = nullptr;
    RampCache* rampCache = nullptr;
    uint32_t* ownRamp = nullptr;

    // The span this fill last stored straight into its raster's target (row, x0..x1 and
    // the flush it happened in). When every row of the fill is the same, the next row's
    // span with the same start is copied from it.
    const void* storedRaster = nullptr;
    uint32_t storedFlush = 0;
    int32_t storedY = 0;
    int32_t storedX0 = 0;
    int32_t storedX1 = 0;

    // True when the colours along a row do not depend on the row: a linear fill whose
    // gradient axis does not turn with y.
    bool rowsRepeat() const { return kind != kGradientRadial && kind != kGradientFocal && inverse.c == 0; }

    // Sets `matrix` and derives `inverse` from it.
    void setMatrix(const Matrix& toRaster);
};

namespace Gradient {

// Fills 257 entries from the stops; interpolation 1 is linear RGB, anything else sRGB.
void buildRamp(uint32_t* ramp, const GradientRecord& gradient, int interpolation);
// Convert the red, green and blue bytes of a 0xAARRGGBB colour in place.
void toLinearRgb(uint32_t& colour);
void toSrgb(uint32_t& colour);
// The spread rule applied to a raw ramp index.
int32_t spread(int32_t n, uint8_t flags);

} // namespace Gradient

// The player's cache of ramps, shared by fills with equal stops and interpolation: a hash
// table from a gradient's description to its ramp record, which lives as long as some
// colour source uses it.
class RampCache : private HashTable {
public:
    explicit RampCache(uint32_t buckets = 15) : HashTable(buckets, 0) {}
    ~RampCache() override { clear(); }

    // The shared ramp for a fill with one more user; null when memory is out.
    const uint32_t* acquire(const GradientFill& fill);
    // One user fewer for a ramp acquire gave; the last one frees it.
    void release(const uint32_t* ramp);
    size_t size() const { return count(); }
    // How many ramps were built since the cache was made.
    uint32_t builds() const { return m_builds; }

    static uint32_t hashOf(const GradientFill& fill);

private:
    // What makes two ramps the same: the stops and the interpolation bits of the flags.
    struct Key {
        GradientRecord gradient;
        uint8_t flags = 0;
    };
    // The ramp comes first: acquire hands out its address, release finds the record by it.
    struct Record {
        uint32_t ramp[kRampSize];
        Key key;
        int32_t users;
    };
    static uint32_t hashOf(const Key& key);
    uint32_t hash(uintptr_t key) const override;
    bool equal(uintptr_t entryKey, uintptr_t key) const override;
    void releaseEntry(uintptr_t key, uintptr_t value) override;

    uint32_t m_builds = 0;
};

// Gradient colour-source routines.
bool buildGradientSource(ColorSource& source);
void releaseGradientRamp(ColorSource& source);
void gradientPaintSpan(ColorSource& source, int32_t x0, int32_t x1);
void gradientComposite(ColorSource& source, int32_t x0, int32_t x1, WidePixel* buffer);
void gradientPixel(ColorSource& source, int32_t x, WidePixel& colour);
// Writes the colours of pixels x0..x1-1 of the current row.
void gradientFetch(ColorSource& source, int32_t x0, int32_t x1, WidePixel* out);

// Rows of a fill at pixel row y; exposed for tests and the sampler.
void gradientLinearRow(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, WidePixel* out);
void gradientRadialRow(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, WidePixel* out);
void gradientFocalRow(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, WidePixel* out);
WidePixel gradientSample(const GradientFill& fill, int32_t x, int32_t y);

} // namespace vx
