/*
 * Turns the filter records of placements into filter objects and works out how far each filter
 * spreads beyond the rectangle it is given. readFromMovie picks the class by id and reads the
 * fields in record order through FilterReader; growBounds then answers from those fields, and
 * placementGrowth derives its margins from growBounds. Some filters keep derived state that has to
 * follow its inputs: the colour ramp, the fixed-point colour matrix and the largest displacement.
 * The reader rebuilds the first two after loading, while the displacement is scanned again on
 * demand when its map changes. Allocation failures come back as null or false, so callers have to
 * test the results.
 */
#include "render/filter/BitmapFilter.h"

#include "render/Gradient.h"
#include "render/bitmapdata/BitmapData.h"
#include "runtime/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vx {

namespace {

// Indexed by quality 0 to 10. The entry for 0 makes the blur size drop out of the bounds
// altogether.
constexpr float kPassFactors[11] = {0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f};

// 16.16 fields of a filter record.
double unsignedFixed(uint32_t v) { return double(v) / 65536.0; }
// The conversion to int32_t comes before the division so that the top bit counts as the sign:
// 0xFFFF8000 is -0.5, where unsignedFixed would give 65535.5.
double signedFixed(uint32_t v) { return double(int32_t(v)) / 65536.0; }

// nothrow covers only the allocation of the object itself. A copy constructor that allocates can
// still throw, which is why ConvolutionFilter::clone puts a catch around this.
template <class T>
std::unique_ptr<BitmapFilter> copyOf(const T& f)
{
    T* copy = new (std::nothrow) T(f);
    return std::unique_ptr<BitmapFilter>(copy);
}

} // namespace

// Gives the factor by which growBounds multiplies a blur size. Past the table it is an integer
// half: 11 gives 5 and 15 gives 7.
double passFactor(int32_t quality)
{
    if (quality >= 0 && quality <= 10)
        return double(kPassFactors[quality]);
    return double(quality / 2);
}

int32_t roundHalfEven(double x) { return roundToInt32(x); }

// Scales the part of a blur above 1, because a blur of 1 spreads nothing and has to stay 1 at any
// scale: 6 at scale 2 gives 11. A NaN fails the comparison and also gives 1.
double scaledBlur(double blur, double scale)
{
    const double b = (blur - 1) * scale + 1;
    return b > 1 ? b : 1.0;
}

// NaN fails both comparisons and passes through, so a caller that goes on to an integer has to
// test for it, as DisplacementMapFilter::growBounds does.
double clampDouble(double v, double low, double high)
{
    if (v < low)
        return low;
    if (v > high)
        return high;
    return v;
}

// Past the end this gives 0 and leaves the position alone, so a short record reads as if padded
// with zeros. The wider reads are built on it and inherit this.
uint8_t FilterReader::u8()
{
    if (m_position >= m_length)
        return 0;
    return m_data[m_position++];
}
uint16_t FilterReader::u16()
{
    // The low byte is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated. u32 does the same with its halves.
    const uint16_t lo = u8();
    return uint16_t(lo | u8() << 8);
}
uint32_t FilterReader::u32()
{
    const uint32_t lo = u16();
    return lo | uint32_t(u16()) << 16;
}
float FilterReader::f32()
{
    const uint32_t bits = u32();
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&f, &bits, 4);
    return f;
}
uint32_t FilterReader::rgba()
{
    // Declarators are evaluated from left to right, so the bytes are taken in record order; 11 22
    // 33 FF becomes 0xFF112233, with alpha on top.
    const uint32_t r = u8(), g = u8(), b = u8(), a = u8();
    return a << 24 | r << 16 | g << 8 | b;
}

// Measures the left and top growth by growing a sample rectangle of 100 by 100 at the origin: an
// xmin of -4 means 4 pixels on the left. Growth that would move an edge inwards counts as 0, and
// so does an empty result.
void BitmapFilter::placementGrowth(int32_t& left, int32_t& top, FilterScale scale)
{
    const Rect test = makeRect(0, 0, 100, 100);
    const Rect grown = growBounds(test, test, 1, scale);
    left = grown.isEmpty() ? 0 : std::max(0, -grown.xmin);
    top = grown.isEmpty() ? 0 : std::max(0, -grown.ymin);
}

// ---- records from placements ----

std::unique_ptr<BitmapFilter> BitmapFilter::readFromMovie(int32_t id, FilterReader& r)
{
    // The reads in each case follow the layout of its record, so moving one shifts all the fields
    // after it. An unknown id reads nothing and returns null, which leaves the reader where it
    // was.
    switch (id) {
    case kDropShadowFilter:
    case kGlowFilter: {
        auto f = id == kDropShadowFilter ? ShadowFilter::makeDropShadow() : ShadowFilter::makeGlow();
        if (!f)
            return nullptr;
        f->color = r.rgba();
        f->blurX = unsignedFixed(r.u32());
        f->blurY = unsignedFixed(r.u32());
        if (id == kDropShadowFilter) {
            f->angle = signedFixed(r.u32());
            f->distance = signedFixed(r.u32());
        }
        f->strength = r.u16();
        const uint8_t flags = r.u8();
        f->inner = (flags >> 7) & 1;
        f->knockout = (flags >> 6) & 1;
        f->compositeSource = (flags >> 5) & 1;
        // These two records give quality five bits; the bevel and gradient records below give the
        // fifth to onTop and keep four.
        f->quality = flags & 0x1F;
        return f;
    }
    case kBlurFilter: {
        auto f = std::unique_ptr<BlurFilter>(new (std::nothrow) BlurFilter);
        if (!f)
            return nullptr;
        f->blurX = unsignedFixed(r.u32());
        f->blurY = unsignedFixed(r.u32());
        // Here quality sits in the upper five bits: a byte of 0x18 is quality 3.
        f->quality = r.u8() >> 3;
        return f;
    }
    case kBevelFilter:
    case kGradientGlowFilter:
    case kGradientBevelFilter: {
        std::unique_ptr<ShadowFilter> f;
        if (id == kBevelFilter) {
            f = ShadowFilter::makeBevel();
            if (!f)
                return nullptr;
            f->color = r.rgba();
            f->shadowColor = r.rgba();
        } else {
            auto g = std::unique_ptr<GradientFilter>(new (std::nothrow) GradientFilter(id == kGradientBevelFilter));
            if (!g)
                return nullptr;
            const int32_t count = r.u8();
            // All the colours come first and then all the ratios. Stops beyond kMaxStops are still
            // read, though not stored, because the fields after them would otherwise be read from
            // the wrong place.
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t c = r.rgba();
                if (i < GradientRecord::kMaxStops)
                    g->gradient.colours[i] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)};
            }
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t ratio = r.u8();
                if (i < GradientRecord::kMaxStops)
                    g->gradient.ratios[i] = ratio;
            }
            g->gradient.count = uint8_t(std::min(count, int32_t(GradientRecord::kMaxStops)));
            // The ramp is derived from the stops and count, so it is built only once these are
            // complete.
            g->buildRamp();
            f = std::move(g);
        }
        f->blurX = unsignedFixed(r.u32());
        f->blurY = unsignedFixed(r.u32());
        f->angle = signedFixed(r.u32());
        f->distance = signedFixed(r.u32());
        f->strength = r.u16();
        const uint8_t flags = r.u8();
        f->inner = (flags >> 7) & 1;
        f->knockout = (flags >> 6) & 1;
        f->compositeSource = (flags >> 5) & 1;
        f->onTop = (flags >> 4) & 1;
        f->quality = flags & 0x0F;
        return f;
    }
    case kConvolutionFilter: {
        auto f = std::unique_ptr<ConvolutionFilter>(new (std::nothrow) ConvolutionFilter);
        if (!f)
            return nullptr;
        const int32_t x = r.u8(), y = r.u8();
        f->divisor = r.f32();
        f->bias = r.f32();
        if (!f->setMatrixSize(x, y))
            return nullptr;
        // Coefficients past the end of the data are 0 (the reader gives zeros there).
        for (int32_t i = 0; i < x * y; ++i)
            f->matrix[size_t(i)] = r.f32();
        f->color = r.rgba();
        const uint8_t flags = r.u8();
        f->clamp = (flags >> 1) & 1;
        f->preserveAlpha = flags & 1;
        return f;
    }
    case kColorMatrixFilter: {
        auto f = std::unique_ptr<ColorMatrixFilter>(new (std::nothrow) ColorMatrixFilter);
        if (!f)
            return nullptr;
        for (float& m : f->matrix)
            m = r.f32();
        // Has to follow the loading of the coefficients, since it derives identity, fastPath and
        // the fixed-point tables from them.
        f->prepareMatrix();
        return f;
    }
    default:
        return nullptr;
    }
}

// ---- shadow family ----

std::unique_ptr<ShadowFilter> ShadowFilter::makeDropShadow()
{
    auto f = std::unique_ptr<ShadowFilter>(new (std::nothrow) ShadowFilter);
    return f;
}

// Starts from the same defaults as a drop shadow and replaces those that differ. With distance 0
// the glow lies centred on its source.
std::unique_ptr<ShadowFilter> ShadowFilter::makeGlow()
{
    auto f = std::unique_ptr<ShadowFilter>(new (std::nothrow) ShadowFilter);
    if (!f)
        return f;
    f->m_kind = kGlowFilter;
    f->distance = 0;
    f->angle = 0;
    f->color = 0xFFFF0000u;
    f->blurX = f->blurY = 6;
    f->strength = 512;
    return f;
}

// Keeps the default angle, distance and blur. The bevel flag makes growBounds extend both sides,
// not just the one the offset points to.
std::unique_ptr<ShadowFilter> ShadowFilter::makeBevel()
{
    auto f = std::unique_ptr<ShadowFilter>(new (std::nothrow) ShadowFilter);
    if (!f)
        return f;
    f->m_kind = kBevelFilter;
    f->color = 0xFFFFFFFFu;
    f->inner = 1;
    f->bevel = 1;
    return f;
}

int32_t ShadowFilter::filterType() const { return m_kind; }

const char* ShadowFilter::className() const
{
    switch (m_kind) {
    case kGlowFilter: return "vexil.filters.GlowFilter";
    case kBevelFilter: return "vexil.filters.BevelFilter";
    default: return "vexil.filters.DropShadowFilter";
    }
}

// Gives the offset in 1/256 pixel on top of a bias of 65536, which callers remove with (hx >> 8) -
// 256. The quarter turn makes angle 0 point right and a positive angle point down. Angle 0 and
// distance 4 at scale 1 give hx = 66560, which is 260 - 256 = 4 pixels, and hy = 65536, which is
// none. NaN counts as 0.
void ShadowFilter::offsetFixed(FilterScale scale, int32_t& hx, int32_t& hy) const
{
    const double a = std::isnan(angle) ? 0.0 : angle;
    const double dist = std::isnan(distance) ? 0.0 : distance;
    const double vx = std::sin(a + 1.57079632) * dist * scale.x;
    const double vy = std::cos(a + 1.57079632) * dist * scale.y;
    const double d = std::sqrt(vx * vx + vy * vy);
    const double t = std::atan2(vx, vy);
    // Offsets beyond any picture are cut so that the fixed-point form cannot overflow.
    const double limit = 4.0 * kMaxSurfaceSide;
    const double ex = std::clamp(std::sin(t) * d, -limit, limit);
    const double ey = std::clamp(std::cos(t) * d, -limit, limit);
    hx = roundHalfEven(ex * 256 + 65536);
    hy = roundHalfEven(65536 - ey * 256);
}

// Grows inRect by half the spread of the blur, shifted by the shadow's offset. Blur 6 at quality 1
// and scale 1 gives (6 + 1) / 2 = 3.5, rounded to 4. With an offset of 4 to the right, the right
// edge moves by 8 and the left edge stays. The sums are made in 64 bits because multiplier could
// push them past int32_t.
Rect ShadowFilter::growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier, FilterScale scale)
{
    Rect out = inRect;
    if (out.isEmpty())
        return out;
    const double bx = scaledBlur(blurX, scale.x);
    const double by = scaledBlur(blurY, scale.y);
    const double f = passFactor(quality);
    // Growth is limited to a picture's side: more could never be drawn.
    const int64_t gx = int64_t(std::min(roundHalfEven(std::min((bx * f + 1) * 0.5, 1e6)), kMaxSurfaceSide)) * multiplier;
    const int64_t gy = int64_t(std::min(roundHalfEven(std::min((by * f + 1) * 0.5, 1e6)), kMaxSurfaceSide)) * multiplier;
    int32_t hx, hy;
    offsetFixed(scale, hx, hy);
    // The shift rounds down, so an offset of half a pixel to the left counts as a whole one: 65408
    // >> 8 is 255, hence -1.
    int64_t ox = int64_t((hx >> 8) - 256) * multiplier;
    int64_t oy = int64_t((hy >> 8) - 256) * multiplier;
    // The limit keeps the edges in int32_t and leaves room for the width between two extreme edges
    // to fit as well.
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -0x3FFFFFF, 0x3FFFFFF)); };
    // A bevel reaches along its offset and against it, so both sides grow by the offset's size
    // plus the blur.
    if (bevel) {
        ox = std::abs(ox);
        oy = std::abs(oy);
        out.xmin = clamp32(out.xmin - ox - gx);
        out.xmax = clamp32(out.xmax + ox + gx);
        out.ymin = clamp32(out.ymin - oy - gy);
        out.ymax = clamp32(out.ymax + oy + gy);
    } else {
        // An edge only moves outwards. The picture itself stays inside the result even when the
        // shadow lies wholly to one side of it.
        if (ox - gx < 0)
            out.xmin = clamp32(out.xmin + ox - gx);
        if (ox + gx > 0)
            out.xmax = clamp32(out.xmax + ox + gx);
        if (oy - gy < 0)
            out.ymin = clamp32(out.ymin + oy - gy);
        if (oy + gy > 0)
            out.ymax = clamp32(out.ymax + oy + gy);
    }
    // An inner effect is confined to the source, whatever the blur and offset came to.
    if (inner)
        out = Rect::intersect(out, sourceBounds);
    return out;
}

// Compares the fields that filters of this family share, apart from the type, which callers test
// first. The floating-point fields are compared exactly, so a NaN in one makes a filter differ
// even from its own copy.
bool ShadowFilter::sameShadow(const ShadowFilter& o) const
{
    return color == o.color && shadowColor == o.shadowColor && blurX == o.blurX && blurY == o.blurY &&
           quality == o.quality && strength == o.strength && angle == o.angle && distance == o.distance &&
           inner == o.inner && knockout == o.knockout && compositeSource == o.compositeSource && bevel == o.bevel &&
           onTop == o.onTop;
}

bool ShadowFilter::equals(const BitmapFilter& other) const
{
    // The type test has to come first: it is what makes the unchecked cast valid.
    return other.filterType() == filterType() && sameShadow(static_cast<const ShadowFilter&>(other));
}

std::unique_ptr<BitmapFilter> ShadowFilter::clone() const { return copyOf(*this); }

GradientFilter::GradientFilter(bool isBevel)
{
    m_kind = isBevel ? kGradientBevelFilter : kGradientGlowFilter;
    bevel = isBevel ? 1 : 0;
    inner = 1;
}

// Has to run again after a change to the stops. The count is cut to the array's size before use,
// and without stops the ramp is all zeros, so nothing is left over from an earlier gradient.
void GradientFilter::buildRamp()
{
    if (gradient.count > GradientRecord::kMaxStops)
        gradient.count = GradientRecord::kMaxStops;
    if (gradient.count == 0) {
        std::fill(std::begin(ramp), std::end(ramp), 0u);
        return;
    }
    Gradient::buildRamp(ramp, gradient, 0);
}

const char* GradientFilter::className() const
{
    return bevel ? "vexil.filters.GradientBevelFilter" : "vexil.filters.GradientGlowFilter";
}

std::unique_ptr<BitmapFilter> GradientFilter::clone() const { return copyOf(*this); }

// Compares the stops in use but not the ramp, which follows from them.
bool GradientFilter::equals(const BitmapFilter& other) const
{
    if (other.filterType() != filterType())
        return false;
    const auto& o = static_cast<const GradientFilter&>(other);
    if (!sameShadow(o) || gradient.count != o.gradient.count)
        return false;
    for (int i = 0; i < gradient.usedCount(); ++i)
        if (!(gradient.colours[i] == o.gradient.colours[i]) || gradient.ratios[i] != o.gradient.ratios[i])
            return false;
    return true;
}

// ---- blur ----

Rect BlurFilter::growBounds(const Rect&, const Rect& inRect, int32_t multiplier, FilterScale scale)
{
    Rect out = inRect;
    if (out.isEmpty())
        return out;
    const double f = passFactor(quality);
    const double bx = scaledBlur(blurX, scale.x);
    const double by = scaledBlur(blurY, scale.y);
    const int64_t gx = int64_t(std::min(roundHalfEven(std::min(bx * f + 1, 1e6)) >> 1, kMaxSurfaceSide)) * multiplier;
    const int64_t gy = int64_t(std::min(roundHalfEven(std::min(by * f + 1, 1e6)) >> 1, kMaxSurfaceSide)) * multiplier;
    out.xmin = int32_t(std::max<int64_t>(out.xmin - gx, -0x3FFFFFF));
    out.xmax = int32_t(std::min<int64_t>(out.xmax + gx, 0x3FFFFFF));
    out.ymin = int32_t(std::max<int64_t>(out.ymin - gy, -0x3FFFFFF));
    out.ymax = int32_t(std::min<int64_t>(out.ymax + gy, 0x3FFFFFF));
    return out;
}

std::unique_ptr<BitmapFilter> BlurFilter::clone() const { return copyOf(*this); }

bool BlurFilter::equals(const BitmapFilter& other) const
{
    if (other.filterType() != kBlurFilter)
        return false;
    const auto& o = static_cast<const BlurFilter&>(other);
    return blurX == o.blurX && blurY == o.blurY && quality == o.quality;
}

// ---- convolution ----

bool ConvolutionFilter::setMatrixSize(int32_t x, int32_t y)
{
    x = std::clamp(x, 0, kMaxSide);
    y = std::clamp(y, 0, kMaxSide);
    const size_t needed = size_t(x) * size_t(y);
    if (matrix.size() < needed) {
        try {
            matrix.resize(needed, 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    matrixX = x;
    matrixY = y;
    return true;
}

Rect ConvolutionFilter::growBounds(const Rect&, const Rect& inRect, int32_t multiplier, FilterScale)
{
    Rect out = inRect;
    if (out.isEmpty())
        return out;
    // Half the matrix, rounded down, reaches past each edge: 1 pixel for a side of 3, 2 for a side
    // of 4 or 5.
    out.xmin -= (matrixX >> 1) * multiplier;
    out.xmax += (matrixX >> 1) * multiplier;
    out.ymin -= (matrixY >> 1) * multiplier;
    out.ymax += (matrixY >> 1) * multiplier;
    return out;
}

std::unique_ptr<BitmapFilter> ConvolutionFilter::clone() const
{
    try {
        return copyOf(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool ConvolutionFilter::equals(const BitmapFilter& other) const
{
    if (other.filterType() != kConvolutionFilter)
        return false;
    const auto& o = static_cast<const ConvolutionFilter&>(other);
    if (matrixX != o.matrixX || matrixY != o.matrixY || matrix.size() != o.matrix.size() || divisor != o.divisor ||
        bias != o.bias || preserveAlpha != o.preserveAlpha || clamp != o.clamp || color != o.color)
        return false;
    for (size_t i = 0; i < matrix.size(); ++i)
        if (!(matrix[i] == o.matrix[i]))
            return false;
    return true;
}

// Tells whether small integer arithmetic can stand in for floating point: a 3 by 3 matrix of whole
// numbers, a whole bias and a divisor in range. The array must hold exactly 9 entries, so a filter
// reduced from a larger matrix does not qualify.
bool ConvolutionFilter::useFixedPoint() const
{
    if (matrixX != 3 || matrixY != 3 || matrix.size() != 9)
        return false;
    bool negative = false;
    int32_t running = 0;
    for (float w : matrix) {
        // Written as a negated range test so that NaN is refused as well.
        if (!(w >= -127 && w <= 127) || w != std::trunc(w))
            return false;
        // Each partial sum has to fit, not just the total: 100, 100, -100 fails at 200 although it
        // ends at 100.
        running += int32_t(w);
        if (running < -127 || running > 127)
            return false;
        negative |= w < 0;
    }
    if (bias != std::trunc(bias) || !(std::fabs(bias) < 65536))
        return false;
    return negative ? (divisor >= 2.0001f && divisor <= 256) : (divisor >= 1.1f && divisor <= 256);
}

// ---- colour matrix ----

void ColorMatrixFilter::prepareMatrix()
{
    // Both flags are cleared first, so an early return below leaves neither set and no old
    // fixed-point table is taken as valid.
    fastPath = identity = 0;
    const float* m = matrix;
    bool isIdentity = true;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col)
            isIdentity &= m[row * 5 + col] == (col == row ? 1.0f : 0.0f);
    isIdentity &= m[15] == 0 && m[16] == 0 && m[17] == 0 && m[19] == 0 && m[18] >= 0 && m[18] <= 1;
    if (isIdentity) {
        identity = 1;
        return;
    }
    for (int row = 0; row < 4; ++row) {
        // Coefficients are scaled by 2048 and have to fit int16_t: 1.0 becomes 2048, while 16.0
        // would be 32768 and is refused. The negated test also refuses NaN.
        for (int col = 0; col < 4; ++col)
            if (!(m[row * 5 + col] * 2048.0f >= -32767 && m[row * 5 + col] * 2048.0f <= 32767))
                return;
        if (!(m[row * 5 + 4] >= -8000 && m[row * 5 + 4] <= 8000))
            return;
    }
    // Coefficients by input channel (red, green, blue, alpha), each in the output order
    // blue, green, red, alpha; offsets in the output order.
    static constexpr int kOutputRow[4] = {2, 1, 0, 3};
    // For example m[10], what red adds to blue, goes to index 0, and m[0], what red adds to red,
    // goes to index 2.
    for (int input = 0; input < 4; ++input)
        for (int k = 0; k < 4; ++k)
            fixedCoefficients[input * 4 + k] = int16_t(roundFloatToInt32(m[kOutputRow[k] * 5 + input] * 2048.0f));
    // Offsets are held in quarters, and the 2 added is half a unit at that scale: an offset of 10
    // becomes 42. The limit of 8000 above keeps the result, at most 32002, within int16_t.
    for (int k = 0; k < 4; ++k)
        fixedOffsets[k] = int16_t(roundFloatToInt32(m[kOutputRow[k] * 5 + 4] * 4.0f) + 2);
    fastPath = 1;
}

// Each pixel depends on itself alone, so nothing spreads.
Rect ColorMatrixFilter::growBounds(const Rect&, const Rect& inRect, int32_t, FilterScale) { return inRect; }

std::unique_ptr<BitmapFilter> ColorMatrixFilter::clone() const { return copyOf(*this); }

bool ColorMatrixFilter::equals(const BitmapFilter& other) const
{
    if (other.filterType() != kColorMatrixFilter)
        return false;
    const auto& o = static_cast<const ColorMatrixFilter&>(other);
    for (int i = 0; i < 20; ++i)
        if (!(matrix[i] == o.matrix[i]))
            return false;
    return true;
}

// ---- displacement map ----

DisplacementMapFilter::~DisplacementMapFilter() { setMap(nullptr); }

// The new map is taken before the old one is released, so setting the map already held never
// leaves it without this filter's hold. The known offsets belong to the old map and are dropped.
void DisplacementMapFilter::setMap(BitmapData* map)
{
    if (map)
        map->addViewer(nullptr);
    if (m_map)
        m_map->release(nullptr);
    m_map = map;
    offsetsKnown = 0;
}

// Names are matched exactly and in lower case; an unknown one means 0, wrap. The name must not be
// null.
int32_t DisplacementMapFilter::modeFromName(const char* name)
{
    if (!std::strcmp(name, "clamp"))
        return 1;
    if (!std::strcmp(name, "color"))
        return 3;
    if (!std::strcmp(name, "ignore"))
        return 2;
    return 0;
}

const char* DisplacementMapFilter::modeName(int32_t m)
{
    switch (m) {
    case 0: return "wrap";
    case 1: return "clamp";
    case 2: return "ignore";
    case 3: return "color";
    default: return "unknown";
    }
}

namespace {
// Component is a single bit, 1, 2, 4 or 8 for red, green, blue or alpha. Other values,
// combinations included, give -1, which the caller takes as no displacement on that axis.
int32_t channelOf(uint32_t p, int32_t component)
{
    switch (component) {
    case 1: return int32_t((p >> 16) & 0xFF);
    case 2: return int32_t((p >> 8) & 0xFF);
    case 4: return int32_t(p & 0xFF);
    case 8: return int32_t(p >> 24);
    default: return -1;
    }
}
} // namespace

// Finds the largest distance of a map channel from 128, the value that displaces nothing: 0 is 128
// away and 255 is 127. Colours are unpremultiplied first, as alpha would otherwise darken them and
// alter the distance.
void DisplacementMapFilter::computeMaxOffsets()
{
    if (!m_map || !m_map->surface.valid())
        return;
    const Surface& s = m_map->surface;
    int32_t mx = 0, my = 0;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint32_t* row = s.row32(y);
        for (int32_t x = 0; x < s.width; ++x) {
            const uint32_t p = s.hasAlpha() ? unpremultiplyColor(row[x]) : row[x];
            const int32_t cx = channelOf(p, componentX), cy = channelOf(p, componentY);
            if (cx >= 0)
                mx = std::max(mx, std::abs(cx - 128));
            if (cy >= 0)
                my = std::max(my, std::abs(cy - 128));
        }
    }
    maxOffsetX = mx;
    maxOffsetY = my;
    offsetsKnown = 1;
    // Remembers the state of the map that was scanned, so that updateMaxOffsets can see later
    // changes.
    m_mapChangesScanned = m_map->changes;
}

// A scan visits every pixel of the map, so it is repeated only for a new map or after its change
// counter has moved.
void DisplacementMapFilter::updateMaxOffsets()
{
    if (!offsetsKnown || (m_map && m_map->changes != m_mapChangesScanned))
        computeMaxOffsets();
}

Rect DisplacementMapFilter::growBounds(const Rect& sourceBounds, const Rect& inRect, int32_t multiplier,
                                       FilterScale scale)
{
    // Outside mode 3 the result is cut to sourceBounds anyway, so a rectangle that already equals
    // it needs no scan.
    if (mode != 3 && inRect == sourceBounds)
        return inRect;
    updateMaxOffsets();
    Rect out = inRect;
    if (out.isEmpty())
        return out;
    // A largest offset of 128 with scaleX 50 at scale 1 moves pixels by up to 128 * 50 / 256 = 25.
    // The sign is dropped because both sides grow alike.
    const double ex = std::fabs(std::trunc(clampDouble(maxOffsetX * double(scaleX) * scale.x / 256, -1e6, 1e6)));
    const double ey = std::fabs(std::trunc(clampDouble(maxOffsetY * double(scaleY) * scale.y / 256, -1e6, 1e6)));
    const int64_t gx = int64_t(std::isnan(ex) ? 0 : std::min(ex, double(kMaxSurfaceSide))) * multiplier;
    const int64_t gy = int64_t(std::isnan(ey) ? 0 : std::min(ey, double(kMaxSurfaceSide))) * multiplier;
    out.xmin = int32_t(std::max<int64_t>(out.xmin - gx, -0x3FFFFFF));
    out.xmax = int32_t(std::min<int64_t>(out.xmax + gx, 0x3FFFFFF));
    out.ymin = int32_t(std::max<int64_t>(out.ymin - gy, -0x3FFFFFF));
    out.ymax = int32_t(std::min<int64_t>(out.ymax + gy, 0x3FFFFFF));
    if (mode != 3)
        out = Rect::intersect(out, sourceBounds);
    return out;
}

// Copies field by field, not through copyOf, because the map has to be taken with setMap: the
// destructor releases it once for each filter. The offsets are left to be scanned anew.
std::unique_ptr<BitmapFilter> DisplacementMapFilter::clone() const
{
    auto* f = new (std::nothrow) DisplacementMapFilter;
    if (!f)
        return nullptr;
    f->mapPointX = mapPointX;
    f->mapPointY = mapPointY;
    f->componentX = componentX;
    f->componentY = componentY;
    f->scaleX = scaleX;
    f->scaleY = scaleY;
    f->mode = mode;
    f->color = color;
    f->setMap(m_map);
    return std::unique_ptr<BitmapFilter>(f);
}

bool DisplacementMapFilter::equals(const BitmapFilter& other) const
{
    if (other.filterType() != kDisplacementMapFilter)
        return false;
    const auto& o = static_cast<const DisplacementMapFilter&>(other);
    // Maps are compared by identity, so two maps with equal pixels still make the filters differ.
    return m_map == o.m_map && mapPointX == o.mapPointX && mapPointY == o.mapPointY && componentX == o.componentX &&
           componentY == o.componentY && scaleX == o.scaleX && scaleY == o.scaleY && mode == o.mode &&
           color == o.color;
}

} // namespace vx
