/*
 * Composites four-channel premultiplied pixels in integer arithmetic and packs them to 16 bits.
 * blendSpan sends plain source-over modes to the two source-over loops and everything else through
 * blendPixel, which works out alpha itself and takes each colour channel from blendChannel. The
 * destination is changed in place.
 */
#include "render/Blend.h"

#include "render/PixelFormat.h"

#include <algorithm>

namespace vx {

const char* const kBlendModeNames[kBlendModeCount] = {
    "opaque", "normal", "layer",  "multiply", "screen", "lighten", "darken",    "difference",
    "add",    "subtract", "invert", "alpha",  "erase",  "overlay", "hardlight",
};

WidePixel widePixelFromBgra(const uint8_t* b) { return WidePixel{b[0], b[1], b[2], b[3]}; }

WidePixel widePixelFrom555(uint16_t v)
{
    return WidePixel{kExpand5[v & 31], kExpand5[(v >> 5) & 31], kExpand5[(v >> 10) & 31], 255};
}

uint16_t widePixelTo555(const WidePixel& p)
{
    // Low bits are cut off, not rounded: 200 becomes 25. Channels are expected within 0..255, as
    // the mask would turn 256 into 0.
    return uint16_t(((p.red & 0xff) >> 3) << 10 | ((p.green & 0xff) >> 3) << 5 | ((p.blue & 0xff) >> 3));
}

uint16_t widePixelTo565(const WidePixel& p)
{
    return uint16_t(((p.red & 0xff) >> 3) << 11 | ((p.green & 0xff) >> 2) << 5 | ((p.blue & 0xff) >> 3));
}

void sourceOverSpan(const WidePixel* source, WidePixel* destination, int count)
{
    for (int i = 0; i < count; ++i)
        sourceOverPixel(source[i], destination[i]);
}

void sourceOverConstant(const WidePixel& colour, WidePixel* destination, int count)
{
    // Source-over with an all-zero pixel has k = 256 and changes nothing. Alpha 0 alone is not
    // enough, since any colour left would still be added.
    if (colour.alpha == 0 && colour.red == 0 && colour.green == 0 && colour.blue == 0)
        return;
    for (int i = 0; i < count; ++i)
        sourceOverPixel(colour, destination[i]);
}

namespace {

// Results are stored as channels; premultiplied inputs stay within 0..255 by the
// formulas, and anything else is kept there rather than wrapping.
inline uint16_t channel(int32_t v) { return uint16_t(std::clamp(v, 0, 255)); }

inline int32_t unionAlpha(int32_t sa, int32_t da) { return da == 255 ? 255 : sa + divide255(da * (255 - sa)); }

// The upper branch is screen-like, the lower multiply-like. With both alphas 255, s = 100 and d =
// 50 take the lower one: divide255(100 * 100) = 39.
inline int32_t overlayLike(int32_t s, int32_t d, int32_t sa, int32_t da, bool upper)
{
    if (upper)
        return s + d + divide255((sa - 2 * s) * d + (s - sa) * da);
    return divide255((2 * d - da + 255) * s + (255 - sa) * d);
}

int32_t blendChannel(int mode, int32_t s, int32_t d, int32_t sa, int32_t da)
{
    switch (mode) {
    case kBlendMultiply:
        return divide255(s * (d - da + 255) + (255 - sa) * d);
    case kBlendScreen:
        return s + d - divide255(s * d);
    case kBlendLighten:
        return std::max(s + divide255(d * (255 - sa)), d + divide255(s * (255 - da)));
    case kBlendDarken:
        return std::min(s + divide255(d * (255 - sa)), d + divide255(s * (255 - da)));
    case kBlendDifference:
        return s + d - 2 * divide255(std::min(s * da, d * sa));
    case kBlendAdd:
        return std::min(s + d, 255);
    case kBlendSubtract:
        return std::max(d - s, 0);
    case kBlendInvert:
        // Only the source's alpha counts here: with sa = 255, d = 40 gives 40 + 255 - 80 = 215.
        return d + sa - 2 * divide255(d * sa);
    case kBlendOverlay:
        // Overlay chooses by the destination channel and hard light by the source, each against
        // half its own alpha because channels are premultiplied.
        return overlayLike(s, d, sa, da, (da >> 1) < d);
    case kBlendHardlight:
        return overlayLike(s, d, sa, da, (sa >> 1) < s);
    default:
        return d;
    }
}

} // namespace

void blendPixel(const WidePixel& s, WidePixel& d, int mode)
{
    switch (mode) {
    case kBlendAlpha:
    case kBlendErase: {
        int32_t sa = mode == kBlendAlpha ? s.alpha : 255 - s.alpha;
        // Maps 0..255 onto 0..256 so that 255 gives exactly 256 and leaves the channel unchanged;
        // 128 stays 128.
        uint32_t k = uint32_t(sa * 257 + 1) >> 8;
        d.blue = uint16_t((d.blue * k) >> 8);
        d.green = uint16_t((d.green * k) >> 8);
        d.red = uint16_t((d.red * k) >> 8);
        d.alpha = uint16_t((d.alpha * k) >> 8);
        return;
    }
    case kBlendMultiply:
    case kBlendScreen:
    case kBlendLighten:
    case kBlendDarken:
    case kBlendDifference:
    case kBlendInvert:
    case kBlendOverlay:
    case kBlendHardlight:
    case kBlendAdd:
    case kBlendSubtract: {
        // The channel formulas need the old destination alpha, so d.alpha is written last.
        int32_t sa = s.alpha, da = d.alpha;
        // Add and subtract sum the alphas: 200 and 100 saturate at 255, where the union gives 200
        // + 21 = 221.
        int32_t alpha = (mode == kBlendAdd || mode == kBlendSubtract) ? std::min(sa + da, 255) : unionAlpha(sa, da);
        d.blue = channel(blendChannel(mode, s.blue, d.blue, sa, da));
        d.green = channel(blendChannel(mode, s.green, d.green, sa, da));
        d.red = channel(blendChannel(mode, s.red, d.red, sa, da));
        d.alpha = channel(alpha);
        return;
    }
    default:
        sourceOverPixel(s, d);
        return;
    }
}

void blendSpan(const WidePixel* source, WidePixel* destination, int count, int mode, bool constant)
{
    bool over = mode < kBlendMultiply || mode >= kBlendModeCount;
    if (over) {
        if (constant)
            sourceOverConstant(*source, destination, count);
        else
            sourceOverSpan(source, destination, count);
        return;
    }
    for (int i = 0; i < count; ++i)
        blendPixel(constant ? *source : source[i], destination[i], mode);
}

} // namespace vx
