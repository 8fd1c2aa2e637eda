#pragma once

#include "render/WidePixel.h"

#include <cstdint>

namespace vx {

// Compositing modes of colour sources and blend-mode groups.
enum BlendMode : uint8_t {
    kBlendOpaque = 0,
    kBlendNormal = 1,
    kBlendLayer = 2,
    kBlendMultiply = 3,
    kBlendScreen = 4,
    kBlendLighten = 5,
    kBlendDarken = 6,
    kBlendDifference = 7,
    kBlendAdd = 8,
    kBlendSubtract = 9,
    kBlendInvert = 10,
    kBlendAlpha = 11,
    kBlendErase = 12,
    kBlendOverlay = 13,
    kBlendHardlight = 14,
};

constexpr int kBlendModeCount = 15;

// Names by mode value 0..14, as the blend mode property reads and writes them.
extern const char* const kBlendModeNames[kBlendModeCount];

// The division by 255 used throughout compositing: (t + (t >> 8) + 1) >> 8, arithmetic.
inline int32_t divide255(int32_t t) { return (t + (t >> 8) + 1) >> 8; }

WidePixel widePixelFromBgra(const uint8_t* bytes);
WidePixel widePixelFrom555(uint16_t value);
uint16_t widePixelTo555(const WidePixel& p);
uint16_t widePixelTo565(const WidePixel& p);

// Source-over: each channel c = s + ((d * (256 - sa)) >> 8), alpha included.
inline void sourceOverPixel(const WidePixel& s, WidePixel& d)
{
    uint32_t k = 256u - s.alpha;
    d.blue = uint16_t(s.blue + ((d.blue * k) >> 8));
    d.green = uint16_t(s.green + ((d.green * k) >> 8));
    d.red = uint16_t(s.red + ((d.red * k) >> 8));
    d.alpha = uint16_t(s.alpha + ((d.alpha * k) >> 8));
}

void sourceOverSpan(const WidePixel* source, WidePixel* destination, int count);
void sourceOverConstant(const WidePixel& colour, WidePixel* destination, int count);

// Blends one pixel into the destination with a compositing mode (values outside the
// table composite like "normal").
void blendPixel(const WidePixel& source, WidePixel& destination, int mode);
// Blends count pixels; with `constant` the source is one pixel used for all of them.
void blendSpan(const WidePixel* source, WidePixel* destination, int count, int mode, bool constant);

} // namespace vx
