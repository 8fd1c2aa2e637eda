/*
 * Paints gradient fills: a fill's stops become a ramp of 257 premultiplied colours, and each pixel
 * is mapped through the inverse matrix to an index into it. buildGradientSource has to succeed
 * first, since it obtains the ramp, shared through RampCache or owned by the fill, and installs
 * the span routines. Those work in chunks: walkRow picks the walk for the fill's kind, and a
 * functor turns indexes into wide pixels or packed words. Linear fills whose rows are alike may
 * instead copy the row above. releaseGradientRamp gives the ramp back.
 */
#include "render/Gradient.h"

#include "runtime/SizeClassHeap.h"

#include "render/Blend.h"
#include "render/ColorSource.h"
#include "render/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vx {

namespace {

// Both tables truncate instead of rounding, so a round trip may lose a step: 128 becomes 55 in
// linear light and comes back as 127.
struct ConversionTables {
    uint8_t toLinear[256];
    uint8_t toSrgb[256];
    ConversionTables()
    {
        for (int c = 0; c < 256; ++c) {
            float x = float(c) * 0.003921569f;
            if (x <= 0.04045f)
                x = x * 0.07739938f;
            else
                x = float(std::pow(double((x + 0.055f) * float(0.9478672985781991)), 2.4));
            toLinear[c] = uint8_t(std::clamp(int(x * 255.0f), 0, 255));

            float y = float(c) * 0.003921569f;
            if (y <= 0.003130805f)
                y = y * 12.92f;
            else
                y = 1.055f * float(std::pow(double(y), 0.4166666666666667)) - 0.055f;
            toSrgb[c] = uint8_t(std::clamp(int(y * 255.0f), 0, 255));
        }
    }
};

const ConversionTables& conversions()
{
    static const ConversionTables tables;
    return tables;
}

inline uint32_t packColour(const GradientRecord::Colour& c)
{
    return uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16 | uint32_t(c.alpha) << 24;
}

inline int channelOf(uint32_t c, int shift) { return int((c >> shift) & 0xff); }

// The squares table of the radial search: entry k = min(k * k, 65535), k = 0..257.
struct Squares {
    // Entry 256 is capped at 65535, which still separates the last ring: the search tests f >
    // v[256], and an integer f above 65535 is at least 256 * 256.
    uint32_t v[258];
    constexpr Squares() : v{}
    {
        for (uint32_t k = 0; k < 258; ++k)
            v[k] = std::min<uint32_t>(k * k, 65535);
    }
};
constexpr Squares kSquares;

inline WidePixel rampPixel(const uint32_t* ramp, int32_t n) { return widePixelFromArgb(ramp[n]); }

// A 16.16 element times one pixel (256 units of 24.8) is element * 256 / 65536, hence the shift:
// 0x10000 gives a step of 256. The dropped fraction makes a long walk drift slightly.
inline int32_t fixedStep(int32_t element) { return element >> 8; }

Point gradientStart(const GradientFill& fill, int32_t x, int32_t y)
{
    Point p{int32_t(uint32_t(x) << 8), int32_t(uint32_t(y) << 8)};
    return Matrix::transformPoint(fill.inverse, p);
}

// Far outside the ramp the index is kept in a range that the spread rules and the
// conversion to an integer handle without overflow.
inline int32_t indexFromDouble(double v)
{
    // NaN has no defined conversion to an integer, so it is caught first and gets the last ramp
    // entry.
    if (!(v == v))
        return 256;
    v = std::clamp(v, -1.0e9, 1.0e9);
    return int32_t(std::nearbyint(v));
}

} // namespace

// ---------------------------------------------------------------------------------
// Ramps
// ---------------------------------------------------------------------------------

void Gradient::toLinearRgb(uint32_t& c)
{
    const auto& t = conversions().toLinear;
    c = (c & 0xff000000u) | uint32_t(t[channelOf(c, 16)]) << 16 | uint32_t(t[channelOf(c, 8)]) << 8 |
        t[channelOf(c, 0)];
}

void Gradient::toSrgb(uint32_t& c)
{
    const auto& t = conversions().toSrgb;
    c = (c & 0xff000000u) | uint32_t(t[channelOf(c, 16)]) << 16 | uint32_t(t[channelOf(c, 8)]) << 8 |
        t[channelOf(c, 0)];
}

// Walks the entries once with a window lo..hi between the stops prev and next. For black at ratio
// 0 and white at 255, entry 0 is black, entry 1 opens the window 0..255, entry 128 is 255 * 128 /
// 255 = 128, and entry 256 repeats white. Each entry is interpolated, returned to sRGB and only
// then premultiplied, because the transfer curve applies to channels not yet scaled by alpha.
void Gradient::buildRamp(uint32_t* ramp, const GradientRecord& g, int interpolation)
{
    const bool linear = (interpolation & 3) == 1;
    const int count = g.usedCount();
    uint32_t prev = packColour(g.colours[0]);
    if (linear)
        toLinearRgb(prev);
    // With prev equal to next, the entries up to the first ratio are flat in the first colour; a
    // record with no stops gives colours[0] throughout.
    uint32_t next = prev;
    int lo = 0, hi = g.ratios[0], j = 1;
    for (int i = 0; i < kRampSize; ++i) {
        if (i > hi) {
            lo = hi;
            prev = next;
            if (j < count) {
                hi = g.ratios[j];
                next = packColour(g.colours[j]);
                if (linear)
                    toLinearRgb(next);
                ++j;
            } else {
                hi = 256;
            }
        }
        uint32_t entry = prev;
        // Two stops with the same ratio leave an empty window, which would divide by zero; the
        // entry then takes prev.
        if (hi - lo > 0) {
            entry = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                int v = (channelOf(prev, shift) * (hi - i) + channelOf(next, shift) * (i - lo)) / (hi - lo);
                entry |= uint32_t(v & 0xff) << shift;
            }
        }
        if (linear)
            toSrgb(entry);
        uint32_t alpha = entry >> 24;
        if (alpha == 0) {
            entry = 0;
        } else if (alpha != 255) {
            // Scaling by alpha + 1 over 256 avoids a division and keeps a channel at or below
            // alpha: with alpha 128, 255 * 129 >> 8 is 128.
            uint32_t k = alpha + 1;
            entry = (alpha << 24) | ((channelOf(entry, 16) * k) >> 8) << 16 | ((channelOf(entry, 8) * k) >> 8) << 8 |
                    ((channelOf(entry, 0) * k) >> 8);
        }
        ramp[i] = entry;
    }
}

// Reflect reverses the odd periods: 300 is 0x12c, bit 8 is set, so 0x2c ^ 0xff gives 211. The
// masks also hold for negative n, -1 giving 0 for reflect and 255 for repeat. Only pad can return
// 256, and both spread bits together count as pad.
int32_t Gradient::spread(int32_t n, uint8_t flags)
{
    switch (flags & kGradientSpreadMask) {
    case kGradientReflect:
        return (n & 0x100) ? ((n & 0xff) ^ 0xff) : (n & 0xff);
    case kGradientRepeat:
        return n & 0xff;
    default:
        return std::clamp(n, 0, 256);
    }
}

void GradientFill::setMatrix(const Matrix& toRaster)
{
    matrix = toRaster;
    // Positions are 24.8 on both sides: the translation scales by 256.
    Matrix m = toRaster;
    if (m.isFloat())
        m.toFixed();
    m.tx = int32_t(uint32_t(m.tx) << 8);
    m.ty = int32_t(uint32_t(m.ty) << 8);
    inverse = Matrix::invert(m, false);
    // The walks read the inverse's elements as 16.16 integers, and rowsRepeat tests inverse.c, so
    // it must not stay in float form.
    if (inverse.isFloat())
        inverse.toFixed();
}

// ---------------------------------------------------------------------------------
// Ramp cache
// ---------------------------------------------------------------------------------

uint32_t RampCache::hashOf(const Key& key)
{
    const GradientRecord& g = key.gradient;
    const int count = g.usedCount();
    // A fill without stops hashes by its flags alone.
    uint32_t colours = count > 0 ? (packColour(g.colours[count - 1]) ^ packColour(g.colours[0])) : 0;
    // The shift starts the stop count at bit 26 and adds the interpolation bits at 30 and 31,
    // while the spread bits 4 and 8 fall off the top. Fills that differ just in spread thus hash
    // alike, as they must to share a ramp.
    return (colours & 0x3fffffffu) | (uint32_t(count + 16 * key.flags) << 26);
}

uint32_t RampCache::hashOf(const GradientFill& fill)
{
    return hashOf(Key{fill.gradient, fill.flags});
}

uint32_t RampCache::hash(uintptr_t key) const
{
    return hashOf(*reinterpret_cast<const Key*>(key));
}

// Compares just the stops in use, so leftovers beyond the count do not keep two fills apart.
// Spread is left out because it acts on the index, not on the ramp.
bool RampCache::equal(uintptr_t entryKey, uintptr_t key) const
{
    const Key& a = *reinterpret_cast<const Key*>(entryKey);
    const Key& b = *reinterpret_cast<const Key*>(key);
    const int count = a.gradient.usedCount();
    return (a.flags & kGradientInterpolationMask) == (b.flags & kGradientInterpolationMask) &&
           count == b.gradient.usedCount() &&
           std::memcmp(a.gradient.ratios, b.gradient.ratios, size_t(count)) == 0 &&
           std::equal(a.gradient.colours, a.gradient.colours + count, b.gradient.colours);
}

void RampCache::releaseEntry(uintptr_t, uintptr_t value)
{
    memFree(reinterpret_cast<Record*>(value));
}

const uint32_t* RampCache::acquire(const GradientFill& fill)
{
    // This key on the stack serves the lookup only; a new entry is inserted under the copy in the
    // record, which lives as long as the entry.
    const Key key{fill.gradient, fill.flags};
    uintptr_t found = 0;
    if (find(uintptr_t(&key), &found)) {
        auto* record = reinterpret_cast<Record*>(found);
        ++record->users;
        return record->ramp;
    }
    auto* record = static_cast<Record*>(memAlloc(sizeof(Record)));
    if (!record)
        return nullptr;
    record->key = key;
    record->key.gradient.count = uint8_t(key.gradient.usedCount());
    record->users = 1;
    Gradient::buildRamp(record->ramp, fill.gradient, fill.flags & kGradientInterpolationMask);
    ++m_builds;
    if (!insert(uintptr_t(&record->key), uintptr_t(record))) {
        memFree(record);
        return nullptr;
    }
    return record->ramp;
}

// Takes only ramps that came from acquire: a fill's ownRamp has no record behind it.
void RampCache::release(const uint32_t* ramp)
{
    if (!ramp)
        return;
    // The ramp is the first member of its record.
    auto* record = reinterpret_cast<Record*>(const_cast<uint32_t*>(ramp));
    if (--record->users <= 0)
        remove(uintptr_t(&record->key));  // frees the record
}

// ---------------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------------

namespace {

// The row walks of the three kinds. Each hands the ramp index of pixel i (0..n-1) of the
// row starting at x0 to `out(i, index)`, so the same walk feeds wide pixels or stores
// packed ramp entries straight into a 32-bit row.

template <typename Out>
void linearWalk(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, Out&& out)
{
    Point g = gradientStart(fill, x0, y);
    const uint32_t step = uint32_t(fixedStep(fill.inverse.a));
    // Held unsigned, so stepping far outside the square wraps instead of overflowing a signed
    // integer.
    uint32_t gx = uint32_t(g.x);
    // The spread rule is chosen once per row rather than per pixel.
    switch (fill.flags & kGradientSpreadMask) {
    case kGradientReflect:
        for (int32_t i = 0; i < n; ++i, gx += step) {
            // The square's edges, -0x400000 and 0x400000, shift to -128 and 128, so adding 128
            // gives 0 and 256.
            int32_t k = (int32_t(gx) >> 15) + 128;
            out(i, (k & 0x100) ? ((k & 0xff) ^ 0xff) : (k & 0xff));
        }
        break;
    case kGradientRepeat:
        for (int32_t i = 0; i < n; ++i, gx += step)
            out(i, ((int32_t(gx) >> 15) + 128) & 0xff);
        break;
    default:
        for (int32_t i = 0; i < n; ++i, gx += step)
            out(i, std::clamp((int32_t(gx) >> 15) + 128, int32_t(0), int32_t(256)));
        break;
    }
}

// Searches for each pixel's ring from a guess, the previous index plus the previous change, since
// neighbouring pixels move by similar amounts. At (0x300000, 0x200000) the parts are 192 and 128,
// f is 53248, and k settles at 230, as 230 * 230 is 52900 and 231 * 231 is 53361.
template <typename Out>
void radialWalk(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, Out&& out)
{
    Point g = gradientStart(fill, x0, y);
    int32_t stepX = fixedStep(fill.inverse.a), stepY = fixedStep(fill.inverse.b);
    int32_t index = std::min(Point::length(g) >> 14, int32_t(256));
    int32_t change = 0;
    int32_t gx = g.x, gy = g.y;
    for (int32_t i = 0; i < n; ++i) {
        // Squares in 64 bits: far from the centre they pass 32 bits, and the pad colour
        // must still come out rather than a wrapped ring.
        int64_t ax = gx >> 14, ay = gy >> 14;
        uint64_t f = uint64_t(ax * ax) + uint64_t(ay * ay);
        int32_t k = std::clamp(index + change, int32_t(0), int32_t(256));
        while (k > 0 && f < kSquares.v[k])
            --k;
        while (k < 256 && f > kSquares.v[k + 1])
            ++k;
        change = k - index;
        index = k;
        out(i, k);
        gx = int32_t(uint32_t(gx) + uint32_t(stepX));
        gy = int32_t(uint32_t(gy) + uint32_t(stepY));
    }
}

struct FocalSetup {
    double e, g;
};

FocalSetup focalSetup(const GradientFill& fill)
{
    // A focal ratio of exactly -1 would put the focal point on the circle and make the
    // scale infinite; it is drawn as the nearest ratio inside.
    int32_t focal = std::clamp<int32_t>(fill.focal, -255, 255);
    double e = double(focal) / 256.0;
    return {e, 1.0 / (1.0 - e * e)};
}

inline int32_t focalIndex(double d, double o, uint8_t flags)
{
    return Gradient::spread(std::clamp(indexFromDouble((d + o) * 256.0), -0x40000000, 0x3fffffff), flags);
}

// The ramp position is how far a pixel lies from the focal point towards the unit circle, the root
// o + sqrt(t) of a quadratic. With e = 0.5 and a pixel at (1, 0), X is 0.5, g is 4/3, o is 1/3 and
// t is 4/9, so the sum is 1 and the index 256. Along a row o is linear and t quadratic, so B, E
// and C update them by addition alone.
template <typename Out>
void focalWalk(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, Out&& out)
{
    if (n <= 0)
        return;
    FocalSetup fs = focalSetup(fill);
    const double e = fs.e, g = fs.g;
    Point p = gradientStart(fill, x0, y);
    double X = double(p.x) * (1.0 / 4194304.0) - e;
    double Y = double(p.y) * (1.0 / 4194304.0);
    // One pixel is inverse.a / 256 gradient units and the square's half side is 2^22 units, hence
    // the division by 2^30.
    double u = double(fill.inverse.a) * (1.0 / 1073741824.0);
    double v = double(fill.inverse.b) * (1.0 / 1073741824.0);
    double o = e * g * X;
    double t = g * (X * X + Y * Y) + o * o;
    double B = u * e * g;
    double E = 2 * g * (u * X + v * Y) + g * (u * u + v * v) + 2 * o * B + B * B;
    double C = 2 * B * B + 2 * g * (u * u + v * v);
    double D = std::sqrt(std::max(t, 0.0));
    for (int32_t i = 0; i < n; ++i) {
        int32_t remaining = n - i;
        if (i > 0) {
            // Rounding in the repeated additions can push t a little below zero, where sqrt would
            // give NaN.
            double tt = std::max(t, 0.0);
            // Two Newton steps from the previous root stand in for sqrt in alternating groups of
            // sixteen pixels, counted from the end of the run, so their error is regularly
            // cleared. A zero root cannot be divided by and takes the exact path.
            if ((remaining & 16) || D <= 0) {
                D = std::sqrt(tt);
            } else {
                D = (D + tt / D) / 2;
                D = (D + tt / D) / 2;
            }
        }
        out(i, focalIndex(D, o, fill.flags));
        o += B;
        t += E;
        E += C;
    }
}

template <typename Out>
void walkRow(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, Out&& out)
{
    switch (fill.kind) {
    case kGradientRadial:
        radialWalk(fill, x0, y, n, out);
        break;
    case kGradientFocal:
        focalWalk(fill, x0, y, n, out);
        break;
    default:
        linearWalk(fill, x0, y, n, out);
        break;
    }
}

struct ToWide {
    const uint32_t* ramp;
    WidePixel* pixels;
    void operator()(int32_t i, int32_t k) const { pixels[i] = rampPixel(ramp, k); }
};

// A 32-bit row stores exactly the ramp's packed entries.
struct ToPacked {
    const uint32_t* ramp;
    uint32_t* pixels;
    void operator()(int32_t i, int32_t k) const { pixels[i] = ramp[k]; }
};

} // namespace

void gradientLinearRow(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, WidePixel* out)
{
    linearWalk(fill, x0, y, n, ToWide{fill.ramp, out});
}

void gradientRadialRow(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, WidePixel* out)
{
    radialWalk(fill, x0, y, n, ToWide{fill.ramp, out});
}

void gradientFocalRow(const GradientFill& fill, int32_t x0, int32_t y, int32_t n, WidePixel* out)
{
    focalWalk(fill, x0, y, n, ToWide{fill.ramp, out});
}

WidePixel gradientSample(const GradientFill& fill, int32_t x, int32_t y)
{
    Point p = gradientStart(fill, x, y);
    int32_t n;
    switch (fill.kind) {
    case kGradientRadial:
        n = Gradient::spread(Point::length(p) >> 14, fill.flags);
        break;
    case kGradientFocal: {
        FocalSetup fs = focalSetup(fill);
        double X = double(p.x) * (1.0 / 4194304.0) - fs.e;
        double Y = double(p.y) * (1.0 / 4194304.0);
        double o = fs.e * fs.g * X;
        double t = fs.g * (X * X + Y * Y) + o * o;
        n = focalIndex(std::sqrt(std::max(t, 0.0)), o, fill.flags);
        break;
    }
    default:
        n = Gradient::spread((p.x >> 15) + 128, fill.flags);
        break;
    }
    return rampPixel(fill.ramp, n);
}

// ---------------------------------------------------------------------------------
// Colour-source routines
// ---------------------------------------------------------------------------------

void gradientFetch(ColorSource& s, int32_t x0, int32_t x1, WidePixel* out)
{
    const GradientFill& fill = *s.gradient;
    walkRow(fill, x0, s.raster->rowY, x1 - x0, ToWide{fill.ramp, out});
}

namespace {

// Copies the span x0..x1 from the row above when this fill stored a span with the same
// start and at least that length there, in this flush, and its rows are all alike.
// Every pixel of a row is stored once per flush, so those bytes are still the fill's.
bool copyStoredRow(GradientFill& fill, Raster& r, int32_t x0, int32_t x1)
{
    if (fill.storedRaster != &r || fill.storedFlush != r.flushSerial() || fill.storedY != r.rowY - 1 ||
        fill.storedX0 != x0 || fill.storedX1 < x1)
        return false;
    size_t bytes = size_t(bitsPerPixel(r.format) / 8);
    size_t offset = size_t(int64_t(x0) + r.xOffset) * bytes;
    std::memcpy(r.row + offset, r.rowAddress(r.rowY - 1) + offset, size_t(x1 - x0) * bytes);
    return true;
}

} // namespace

void gradientPaintSpan(ColorSource& s, int32_t x0, int32_t x1)
{
    if (x0 >= x1)
        return;
    GradientFill& fill = *s.gradient;
    Raster& r = *s.raster;
    const bool remember = fill.rowsRepeat() && r.rowsCopyable();
    if (remember && copyStoredRow(fill, r, x0, x1)) {
        fill.storedY = r.rowY;
        // The row now holds just this span, which may be shorter, so the next row may copy no more
        // than that.
        fill.storedX1 = x1;
        return;
    }
    const int32_t y = r.rowY;
    const int32_t start = x0;
    if (r.writeSpan == writeSpan32) {
        uint32_t* row = reinterpret_cast<uint32_t*>(r.row) + r.xOffset;
        while (x0 < x1) {
            // Each chunk starts again from a freshly transformed position, so step truncation
            // cannot build up over a wide span. Both paths use the same chunk length and thus get
            // the same indexes.
            int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
            walkRow(fill, x0, y, n, ToPacked{fill.ramp, row + x0});
            x0 += n;
        }
    } else {
        WidePixelBuffer<kSpanChunk> buffer;
        while (x0 < x1) {
            int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
            walkRow(fill, x0, y, n, ToWide{fill.ramp, buffer});
            r.writeSpan(r, x0, x0 + n, buffer);
            x0 += n;
        }
    }
    if (remember) {
        fill.storedRaster = &r;
        fill.storedFlush = r.flushSerial();
        fill.storedY = y;
        fill.storedX0 = start;
        fill.storedX1 = x1;
    }
}

// The buffer is both backdrop and result, and moves along with x0 so that its first pixel belongs
// to the chunk's start.
void gradientComposite(ColorSource& s, int32_t x0, int32_t x1, WidePixel* buffer)
{
    WidePixelBuffer<kSpanChunk> colours;
    while (x0 < x1) {
        int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
        gradientFetch(s, x0, x0 + n, colours);
        if (s.mode <= kBlendNormal) {
            sourceOverSpan(colours, buffer, n);
        } else {
            applyLayerTables(s, colours, n);
            blendSpan(colours, buffer, n, s.mode, false);
        }
        x0 += n;
        buffer += n;
    }
}

// Leaves colour untouched when there is no ramp.
void gradientPixel(ColorSource& s, int32_t x, WidePixel& colour)
{
    if (!s.gradient || !s.gradient->ramp)
        return;
    colour = gradientSample(*s.gradient, x, s.raster->rowY);
}

// s.raster must be set before the first build, which looks there for the cache. A ramp already
// held is kept, so a repeated build adds no second user. On failure neither the routines nor built
// are set.
bool buildGradientSource(ColorSource& s)
{
    GradientFill* fill = s.gradient;
    if (!fill)
        return false;
    if (!fill->ramp) {
        RampCache* cache = s.raster->rampCache;
        if (cache) {
            fill->ramp = cache->acquire(*fill);
            // rampCache is set only along with a ramp from the cache, which tells
            // releaseGradientRamp whose ramp it is.
            fill->rampCache = fill->ramp ? cache : nullptr;
        } else {
            // A raster without a player keeps a private ramp per fill.
            fill->ownRamp = new (std::nothrow) uint32_t[kRampSize];
            if (fill->ownRamp) {
                Gradient::buildRamp(fill->ownRamp, fill->gradient, fill->flags & kGradientInterpolationMask);
                fill->ramp = fill->ownRamp;
            }
        }
    }
    if (!fill->ramp)
        return false;
    s.paintSpan = gradientPaintSpan;
    s.compositeSpan = gradientComposite;
    s.built = 1;
    return true;
}

// Clearing the pointers makes a second call do nothing and lets a later build fetch a new ramp.
void releaseGradientRamp(ColorSource& s)
{
    GradientFill* fill = s.gradient;
    if (!fill)
        return;
    if (fill->rampCache && fill->ramp)
        fill->rampCache->release(fill->ramp);
    delete[] fill->ownRamp;
    fill->ownRamp = nullptr;
    fill->ramp = nullptr;
    fill->rampCache = nullptr;
}

} // namespace vx
