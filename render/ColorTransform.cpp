/*
 * Composes colour transforms and applies them to packed colours, wide pixels and gradient stops.
 * The eight channel values carry the transform, while flags caches whether they differ from the
 * identity; concat and the apply methods take a shortcut when it is zero. Code that writes the
 * values directly must therefore call updateFlags before using these methods, or the change may be
 * ignored.
 */
#include "render/ColorTransform.h"

#include "render/GradientRecord.h"
#include "render/WidePixel.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

inline int clampChannel(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : int(v));
}

// cAdd + ((cMul * c) >> 8), clamped to a channel.
inline int transformChannel(int c, int16_t mul, int16_t add)
{
    return clampChannel(int32_t(add) + ((int32_t(mul) * c) >> 8));
}

inline int16_t saturate16(int32_t v)
{
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// One channel of a composition: add first (it uses the outer multiplier before it
// changes), then the multiplier. 32-bit products (they cannot overflow), arithmetic
// shift; a result past the 16-bit range stays at its end, so two brightening clips, one
// inside the other, show brighter still rather than wrapping round to dark.
inline void concatChannel(int16_t& mul, int16_t& add, int16_t otherMul, int16_t otherAdd)
{
    // Expands mul * (otherMul * c + otherAdd) + add. With mul 128, add 10, otherMul 128 and
    // otherAdd 100, add becomes 10 + 50 = 60 and mul becomes 64.
    add = saturate16(int32_t(add) + ((int32_t(mul) * int32_t(otherAdd)) >> 8));
    mul = saturate16((int32_t(mul) * int32_t(otherMul)) >> 8);
}

} // namespace

int16_t ColorTransform::fromNumber(double v)
{
    if (std::isnan(v))
        return 0;
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined. Infinities end at the limits; NaN, which clamp would let through, has already
    // returned.
    return int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

void ColorTransform::setIdentity()
{
    *this = ColorTransform{};
}

void ColorTransform::updateFlags()
{
    uint32_t f = 0;
    if (alphaMul != 256 || redMul != 256 || greenMul != 256 || blueMul != 256)
        f |= kHasMultipliers;
    if (alphaAdd != 0 || redAdd != 0 || greenAdd != 0 || blueAdd != 0)
        f |= kHasAdditions;
    flags = f;
}

// No clamp to 0..255 falls between the two transforms, so the result can differ from applying them
// in turn: adding 200 and then -200 composes to the identity, while 255 taken through both ends at
// 55.
void ColorTransform::concat(const ColorTransform& other)
{
    if (other.flags == 0)
        return;
    if (flags == 0) {
        *this = other;
        return;
    }
    concatChannel(alphaMul, alphaAdd, other.alphaMul, other.alphaAdd);
    concatChannel(redMul, redAdd, other.redMul, other.redAdd);
    concatChannel(greenMul, greenAdd, other.greenMul, other.greenAdd);
    concatChannel(blueMul, blueAdd, other.blueMul, other.blueAdd);
    // Multipliers can cancel, as 128 and 512 give 256, so the flags are worked out afresh rather
    // than merged.
    updateFlags();
}

uint32_t ColorTransform::apply(uint32_t colour) const
{
    if (flags == 0)
        return colour;
    uint32_t r = uint32_t(transformChannel(int(colour & 0xff), redMul, redAdd));
    uint32_t g = uint32_t(transformChannel(int((colour >> 8) & 0xff), greenMul, greenAdd));
    uint32_t b = uint32_t(transformChannel(int((colour >> 16) & 0xff), blueMul, blueAdd));
    uint32_t a = uint32_t(transformChannel(int(colour >> 24), alphaMul, alphaAdd));
    return r | (g << 8) | (b << 16) | (a << 24);
}

void ColorTransform::applyToColors(WidePixel* colours, int count) const
{
    if (flags == 0)
        return;
    for (int i = 0; i < count; ++i) {
        WidePixel& p = colours[i];
        if (flags & kHasMultipliers) {
            p.alpha = uint16_t(transformChannel(p.alpha, alphaMul, alphaAdd));
            p.red = uint16_t(transformChannel(p.red, redMul, redAdd));
            p.green = uint16_t(transformChannel(p.green, greenMul, greenAdd));
            p.blue = uint16_t(transformChannel(p.blue, blueMul, blueAdd));
        } else {
            // Without the multiplier flag each multiplier is 256, and (256 * c) >> 8 is c, so the
            // sum alone gives the same result.
            p.alpha = uint16_t(clampChannel(int32_t(p.alpha) + alphaAdd));
            p.red = uint16_t(clampChannel(int32_t(p.red) + redAdd));
            p.green = uint16_t(clampChannel(int32_t(p.green) + greenAdd));
            p.blue = uint16_t(clampChannel(int32_t(p.blue) + blueAdd));
        }
    }
}

void ColorTransform::applyToGradient(GradientRecord& gradient) const
{
    if (flags == 0)
        return;
    if (gradient.count > GradientRecord::kMaxStops)
        gradient.count = GradientRecord::kMaxStops;
    for (int i = 0; i < gradient.count; ++i) {
        GradientRecord::Colour& c = gradient.colours[i];
        c.alpha = uint8_t(transformChannel(c.alpha, alphaMul, alphaAdd));
        c.red = uint8_t(transformChannel(c.red, redMul, redAdd));
        c.green = uint8_t(transformChannel(c.green, greenMul, greenAdd));
        c.blue = uint8_t(transformChannel(c.blue, blueMul, blueAdd));
    }
}

bool ColorTransform::equals(const ColorTransform& a, const ColorTransform& b)
{
    return a.flags == b.flags && a.alphaMul == b.alphaMul && a.alphaAdd == b.alphaAdd && a.redMul == b.redMul &&
           a.redAdd == b.redAdd && a.greenMul == b.greenMul && a.greenAdd == b.greenAdd &&
           a.blueMul == b.blueMul && a.blueAdd == b.blueAdd;
}

bool ColorTransform::isAlphaScaleOnly() const
{
    // The 0..256 range lets ColorTables::apply scale premultiplied pixels without a clamp; the
    // identity qualifies too.
    return alphaMul >= 0 && alphaMul <= 256 && redMul == 256 && greenMul == 256 && blueMul == 256 &&
           alphaAdd == 0 && redAdd == 0 && greenAdd == 0 && blueAdd == 0;
}

bool ColorTransform::reducesAlpha() const
{
    // Looks at each value alone, not at the final alpha: a multiplier of 128 with an addition of
    // 255 still counts, though every alpha then ends at 255.
    return flags != 0 && (alphaMul < 256 || alphaAdd < 0);
}

} // namespace vx
