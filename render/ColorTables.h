#pragma once

#include "render/ColorTransform.h"
#include "render/WidePixel.h"

#include <cstdint>

namespace vx {

// The lookup form of a colour transform, applied per pixel to premultiplied wide
// pixels. Built once per layer (or per bitmap source) and kept with its owner.
struct ColorTables {
    enum Mode : uint8_t {
        kModeDirect = 0,        // each channel through its table as stored
        kModePremultiplied = 1, // un-premultiply, look up, re-premultiply
        kModeAlphaScale = 3,    // all four channels scaled by the alpha multiplier
    };

    uint8_t red[256] = {};
    uint8_t green[256] = {};
    uint8_t blue[256] = {};
    uint8_t alpha[256] = {};
    uint8_t mode = kModePremultiplied;
    // Multipliers then additions, in wide-pixel channel order (blue, green, red, alpha).
    int16_t multipliers[4] = {};
    int16_t additions[4] = {};

    // table[i] = clamp((add * 256 + i * mul) >> 8, 0, 255).
    static void buildChannel(int16_t mul, int16_t add, uint8_t* table);
    // The tables of a layer's colour transform (alpha-scale-only transforms keep
    // only the multiplier). Entry 0 of the alpha table is forced to 0.
    void buildFor(const ColorTransform& transform);
    // Transforms count premultiplied pixels in place.
    void apply(WidePixel* pixels, int count) const;
};

// 65280 / a for a in 1..255, 0 for 0: the un-premultiply reciprocals.
extern const uint16_t (&kUnpremultiplyReciprocal)[256];

// A colour transform together with its lazily built tables, as layers hold them.
struct ColorTransformRecord {
    ColorTransform transform;
    ColorTables* tables = nullptr;

    ColorTransformRecord() = default;
    ColorTransformRecord(const ColorTransformRecord&) = delete;
    ColorTransformRecord& operator=(const ColorTransformRecord&) = delete;
    ~ColorTransformRecord() { delete tables; }
    void dropTables()
    {
        delete tables;
        tables = nullptr;
    }
};

} // namespace vx
