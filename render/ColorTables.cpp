/*
 * Turns a colour transform into per-channel lookup tables and runs premultiplied wide pixels
 * through them in place. buildFor picks the mode and fills what that mode reads; apply then
 * branches on the mode once per call. An alpha-scale transform needs just one multiplier, so its
 * tables are left as they were.
 */
#include "render/ColorTables.h"

namespace vx {

namespace {

struct ReciprocalTable {
    uint16_t values[256];
    constexpr ReciprocalTable() : values{}
    {
        // 65280 is 255 * 256, so (c * values[a]) >> 8 gives about c * 255 / a: for c 64 and a 128,
        // 64 * 510 >> 8 is 127. Starting at 1 avoids a division by zero.
        for (int a = 1; a < 256; ++a)
            values[a] = uint16_t(65280 / a);
    }
};

constexpr ReciprocalTable kReciprocalTable;

} // namespace

const uint16_t (&kUnpremultiplyReciprocal)[256] = kReciprocalTable.values;

void ColorTables::buildChannel(int16_t mul, int16_t add, uint8_t* table)
{
    for (int i = 0; i < 256; ++i) {
        int32_t v = (int32_t(add) * 256 + i * int32_t(mul)) >> 8;
        table[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void ColorTables::buildFor(const ColorTransform& t)
{
    mode = kModePremultiplied;
    if (t.isAlphaScaleOnly()) {
        mode = kModeAlphaScale;
        multipliers[3] = t.alphaMul;
        return;
    }
    multipliers[0] = t.blueMul;
    multipliers[1] = t.greenMul;
    multipliers[2] = t.redMul;
    multipliers[3] = t.alphaMul;
    additions[0] = t.blueAdd;
    additions[1] = t.greenAdd;
    additions[2] = t.redAdd;
    additions[3] = t.alphaAdd;
    buildChannel(t.redMul, t.redAdd, red);
    buildChannel(t.greenMul, t.greenAdd, green);
    buildChannel(t.blueMul, t.blueAdd, blue);
    buildChannel(t.alphaMul, t.alphaAdd, alpha);
    // Makes apply clear a pixel of alpha 0 even when alphaAdd is positive.
    alpha[0] = 0; // a transparent pixel stays transparent
}

void ColorTables::apply(WidePixel* pixels, int count) const
{
    switch (mode) {
    case kModeAlphaScale: {
        uint32_t k = uint32_t(uint16_t(multipliers[3]));
        for (int i = 0; i < count; ++i) {
            WidePixel& p = pixels[i];
            p.blue = uint16_t((p.blue * k) >> 8);
            p.green = uint16_t((p.green * k) >> 8);
            p.red = uint16_t((p.red * k) >> 8);
            p.alpha = uint16_t((p.alpha * k) >> 8);
        }
        return;
    }
    case kModeDirect:
        for (int i = 0; i < count; ++i) {
            WidePixel& p = pixels[i];
            p.blue = blue[p.blue & 0xff];
            p.green = green[p.green & 0xff];
            p.red = red[p.red & 0xff];
            p.alpha = alpha[p.alpha & 0xff];
        }
        return;
    default:
        for (int i = 0; i < count; ++i) {
            WidePixel& p = pixels[i];
            uint32_t a = p.alpha & 0xff;
            uint32_t na = alpha[a];
            if (na == 0) {
                p = WidePixel{};
                continue;
            }
            // With na + 1, a new alpha of 255 multiplies by 256 and the shift returns the table
            // value unchanged.
            uint32_t n = na + 1;
            uint32_t r = kUnpremultiplyReciprocal[a];
            // The mask keeps the index inside the table when a channel exceeds its alpha.
            auto unpremultiply = [&](uint32_t c) { return a < 255 ? ((c * r) >> 8) & 0xff : c & 0xff; };
            p.blue = uint16_t((n * blue[unpremultiply(p.blue)]) >> 8);
            p.green = uint16_t((n * green[unpremultiply(p.green)]) >> 8);
            p.red = uint16_t((n * red[unpremultiply(p.red)]) >> 8);
            p.alpha = uint16_t(na);
        }
        return;
    }
}

} // namespace vx
