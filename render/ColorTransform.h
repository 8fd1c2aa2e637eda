#pragma once

#include <cstdint>

namespace vx {

struct GradientRecord;
struct WidePixel;

// Scales and offsets the four channels of a colour. Multipliers are signed 8.8 fixed
// point (256 is 1.0), additions are in channel units (0..255 scale). A plain value:
// copied by value, owns nothing. The layout (a flags word and eight signed 16-bit
// values, 20 bytes) is copied whole into placement records.
struct ColorTransform {
    enum : uint32_t {
        kHasMultipliers = 1u << 0, // some multiplier differs from 256
        kHasAdditions = 1u << 1,   // some addition is non-zero
    };

    uint32_t flags = 0;
    int16_t alphaMul = 256;
    int16_t alphaAdd = 0;
    int16_t redMul = 256;
    int16_t redAdd = 0;
    int16_t greenMul = 256;
    int16_t greenAdd = 0;
    int16_t blueMul = 256;
    int16_t blueAdd = 0;

    void setIdentity();
    // One of the eight values from a script number (a multiplier already times 256):
    // truncated toward zero and held to the 16-bit range, NaN as 0, so a value past the
    // range stays at its end instead of wrapping round to the other sign.
    static int16_t fromNumber(double v);
    // Recomputes `flags` from the eight values.
    void updateFlags();
    bool isIdentity() const { return flags == 0; }

    // Makes this transform the composition of `other` applied first and this one second.
    // Products are 32-bit with an arithmetic shift; results are held to the 16-bit range.
    void concat(const ColorTransform& other);

    // Transforms a colour with red in bits 0..7, green 8..15, blue 16..23, alpha 24..31.
    uint32_t apply(uint32_t colour) const;

    // Transforms unpremultiplied wide colours (channels 0..255) in place.
    void applyToColors(WidePixel* colours, int count) const;

    // Transforms the stops of a gradient in place; limits its stop count to 16 first.
    // The identity leaves the record untouched.
    void applyToGradient(GradientRecord& gradient) const;

    static bool equals(const ColorTransform& a, const ColorTransform& b);

    // Alpha multiplier in 0..256, colour multipliers 256, every addition 0.
    bool isAlphaScaleOnly() const;

    // Active and lowering alpha (multiplier below 256 or negative addition): a bitmap
    // fill under it cannot be treated as opaque.
    bool reducesAlpha() const;

    friend bool operator==(const ColorTransform& a, const ColorTransform& b) { return equals(a, b); }
};
static_assert(sizeof(ColorTransform) == 20);

} // namespace vx
