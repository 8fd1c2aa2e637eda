#pragma once

// Bitmap filters: small parameter records that turn a 32-bit source picture into a
// filtered one (drop shadow, blur, glow, bevel, gradient glow and bevel, convolution,
// colour matrix, displacement map). Display objects carry them in filter lists (from
// placements or scripts) and draw through them when cached; BitmapData.applyFilter runs
// them on script pictures.
//
// Every filter answers how far it grows a rectangle (`growBounds`) and applies itself
// from a source rectangle into a destination rectangle (`apply`): with (gl, gt) the
// filter's own growth to the left and top, the output lands in dstRect moved by
// (gl, gt), its first pixel showing the filtered value at srcRect's corner moved back by
// (gl, gt). `sourceBounds` is the rectangle of valid source pixels.

#include "render/GradientRecord.h"
#include "render/surface/Surface.h"
#include "runtime/Geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

struct BitmapData;

enum FilterType : int32_t {
    kDropShadowFilter = 0,
    kBlurFilter = 1,
    kGlowFilter = 2,
    kBevelFilter = 3,
    kGradientGlowFilter = 4,
    kConvolutionFilter = 5,
    kColorMatrixFilter = 6,
    kGradientBevelFilter = 7,
    kDisplacementMapFilter = 8,
};

struct FilterScale {
    double x = 1.0;
    double y = 1.0;
};

// The pass factor of a blur quality: how many blur widths q passes reach.
double passFactor(int32_t quality);
// Rounds to nearest, ties to even (out of range: the 32-bit indefinite value).
int32_t roundHalfEven(double x);
// v clamped to [low, high]; a NaN passes unchanged.
double clampDouble(double v, double low, double high);
// A blur amount in pixels at a render scale: (blur - 1) * scale + 1, at least 1. A blur
// that is not a number (scripts make one from an undefined value) blurs nothing.
double scaledBlur(double blur, double scale);

// A reader of filter bodies: little-endian fields; past the end reads zeros and stays.
class FilterReader {
public:
    FilterReader(const uint8_t* data, int32_t length) : m_data(data), m_length(length) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    float f32();
    // A colour stored red, green, blue, alpha, as 0xAARRGGBB.
    uint32_t rgba();
    bool atEnd() const { return m_position >= m_length; }
    int32_t position() const { return m_position; }

private:
    const uint8_t* m_data;
    int32_t m_length;
    int32_t m_position = 0;
};

class BitmapFilter {
public:
    virtual ~BitmapFilter() = default;
    virtual int32_t filterType() const = 0;
    // The rectangle inRect becomes once filtered; growth in pixels is multiplied by
    // `multiplier` (1 for pixels, the anti-aliasing factor for raster units).
    virtual Rect growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier,
                            FilterScale scale) = 0;
    virtual bool apply(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                       const Rect& sourceBounds, FilterScale scale) = 0;
    virtual const char* className() const = 0;
    // A copy with the same parameters; null when memory is out.
    virtual std::unique_ptr<BitmapFilter> clone() const = 0;
    virtual bool equals(const BitmapFilter& other) const = 0;

    // How far growBounds reaches left of and above a 100-pixel test square at the scale
    // the filter is applied with (its output lands that far right of and below dstRect).
    void placementGrowth(int32_t& left, int32_t& top, FilterScale scale = FilterScale{});

    // A filter built from a placement's filter record of this id (0 to 7); null for other
    // ids. The reader stands on the record and is left after it.
    static std::unique_ptr<BitmapFilter> readFromMovie(int32_t id, FilterReader& reader);
};

// Drop shadow, glow, bevel and (extended) the gradient filters.
class ShadowFilter : public BitmapFilter {
public:
    uint32_t color = 0xFF000000u;       // straight 0xAARRGGBB; a bevel's highlight
    uint32_t shadowColor = 0xFF000000u; // a bevel's shadow
    double blurX = 4, blurY = 4;
    int32_t quality = 1;
    int32_t strength = 256; // 1/256 units
    double angle = 0.785398163;
    double distance = 4;
    uint8_t inner = 0, knockout = 0, compositeSource = 1, bevel = 0, onTop = 0;

    // Initial values of each kind.
    static std::unique_ptr<ShadowFilter> makeDropShadow();
    static std::unique_ptr<ShadowFilter> makeGlow();
    static std::unique_ptr<ShadowFilter> makeBevel();

    int32_t filterType() const override;
    Rect growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier, FilterScale scale) override;
    bool apply(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect, const Rect& sourceBounds,
               FilterScale scale) override;
    const char* className() const override;
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    void setKind(int32_t kind) { m_kind = kind; }
    // The offset of the effect in 1/256 pixel (both axes, 65536 being no offset).
    void offsetFixed(FilterScale scale, int32_t& hx, int32_t& hy) const;

protected:
    // The colour of a mask value v (-255..255 for bevels).
    virtual uint32_t colourOf(int32_t v, uint32_t colorP, uint32_t shadowP) const;
    bool sameShadow(const ShadowFilter& o) const;
    int32_t m_kind = kDropShadowFilter;
};

class GradientFilter : public ShadowFilter {
public:
    GradientRecord gradient; // at most 16 stops
    uint32_t ramp[257] = {}; // premultiplied, by effect strength

    explicit GradientFilter(bool isBevel);
    // Rebuilds the ramp after any change of colours, alphas or ratios.
    void buildRamp();

    int32_t filterType() const override { return bevel ? kGradientBevelFilter : kGradientGlowFilter; }
    const char* className() const override;
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

protected:
    uint32_t colourOf(int32_t v, uint32_t colorP, uint32_t shadowP) const override;
};

class BlurFilter : public BitmapFilter {
public:
    double blurX = 4, blurY = 4;
    int32_t quality = 1;

    int32_t filterType() const override { return kBlurFilter; }
    Rect growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier, FilterScale scale) override;
    bool apply(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect, const Rect& sourceBounds,
               FilterScale scale) override;
    const char* className() const override { return "vexil.filters.BlurFilter"; }
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    // Blurs srcRect of src into dst at dstPoint (same size); src and dst may be one picture.
    void blurRect(const Surface& src, Rect srcRect, Surface& dst, Point dstPoint, FilterScale scale) const;
};

class ConvolutionFilter : public BitmapFilter {
public:
    // Kernels made by scripts and movies are capped at this side: a larger kernel would
    // cost its area in work per pixel for no visible purpose.
    static constexpr int32_t kMaxSide = 255;

    int32_t matrixX = 0, matrixY = 0;
    std::vector<float> matrix; // row by row; at least matrixX * matrixY entries
    float divisor = 1.0f, bias = 0.0f;
    uint8_t preserveAlpha = 1, clamp = 1;
    uint32_t color = 0;

    // Sets the kernel size; the coefficient array grows (new entries 0) but never shrinks.
    // False (sizes unchanged) when the array cannot be allocated.
    bool setMatrixSize(int32_t x, int32_t y);
    bool useFixedPoint() const;

    int32_t filterType() const override { return kConvolutionFilter; }
    Rect growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier, FilterScale scale) override;
    bool apply(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect, const Rect& sourceBounds,
               FilterScale scale) override;
    const char* className() const override { return "vexil.filters.ConvolutionFilter"; }
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

private:
    void floatPath(const Surface& src, const Rect& sourceBounds, Surface& dst, const Rect& area, int32_t dx,
                   int32_t dy) const;
};

class ColorMatrixFilter : public BitmapFilter {
public:
    float matrix[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    uint8_t fastPath = 0, identity = 1;
    int16_t fixedCoefficients[16] = {};
    int16_t fixedOffsets[4] = {};

    void prepareMatrix();

    int32_t filterType() const override { return kColorMatrixFilter; }
    Rect growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier, FilterScale scale) override;
    bool apply(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect, const Rect& sourceBounds,
               FilterScale scale) override;
    const char* className() const override { return "vexil.filters.ColorMatrixFilter"; }
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

    // The filtered value of one stored pixel (source with or without alpha).
    uint32_t filterPixel(uint32_t s, bool sourceAlpha, bool destinationAlpha) const;
};

class DisplacementMapFilter : public BitmapFilter {
public:
    DisplacementMapFilter() = default;
    ~DisplacementMapFilter() override;
    DisplacementMapFilter(const DisplacementMapFilter&) = delete;
    DisplacementMapFilter& operator=(const DisplacementMapFilter&) = delete;

    int32_t mapPointX = 0, mapPointY = 0;
    int32_t componentX = 0, componentY = 0;
    float scaleX = 0, scaleY = 0;
    int32_t mode = 0; // 0 wrap, 1 clamp, 2 ignore, 3 color
    uint32_t color = 0;
    int32_t maxOffsetX = 0, maxOffsetY = 0;
    uint8_t offsetsKnown = 0;

    BitmapData* map() const { return m_map; }
    // Takes a reference to the new map (none for null) and drops the old one.
    void setMap(BitmapData* map);
    void computeMaxOffsets();
    // The maxima, scanned again when they are unknown or the map's pixels changed since.
    void updateMaxOffsets();
    static int32_t modeFromName(const char* lowerCaseName);
    static const char* modeName(int32_t mode);

    int32_t filterType() const override { return kDisplacementMapFilter; }
    Rect growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier, FilterScale scale) override;
    bool apply(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect, const Rect& sourceBounds,
               FilterScale scale) override;
    const char* className() const override { return "vexil.filters.DisplacementMapFilter"; }
    std::unique_ptr<BitmapFilter> clone() const override;
    bool equals(const BitmapFilter& other) const override;

private:
    BitmapData* m_map = nullptr;
    uint32_t m_mapChangesScanned = 0;
};

// The row kernels of the box blur: each of `height` rows of `width` pixels is blurred
// `passes` times along the row, and row j of the result is written as column j of dst.
// False (dst untouched) when the work rows cannot be allocated.
bool boxBlurArgb(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width,
                 int32_t height, double radius, int32_t passes);
bool boxBlurAlpha(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width,
                  int32_t height, double radius, int32_t passes);

} // namespace vx
