/*
 * Turns a device-space span into bitmap colours in stages: the inverse matrix gives the position
 * of the first pixel, the span is split into edge pixels and interior runs, and the routine picked
 * at build time walks each run. buildBitmapSource has to succeed first, since painting, fetching
 * and compositing call its sampler unchecked and read pixels under the lock it takes;
 * clearBuiltBitmapSource gives back that lock and frees the colour tables. Painting writes to the
 * raster, while fetching and compositing work on a caller's buffer. The row comes from the
 * raster's rowY.
 */
#include "render/bitmap/BitmapFill.h"

#include "render/Blend.h"
#include "render/ColorSource.h"
#include "render/ColorTables.h"
#include "render/Raster.h"
#include "render/bitmap/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vx {

namespace {

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

inline int32_t clampToInt32(int64_t v) { return int32_t(std::clamp(v, kInt32Min, kInt32Max)); }

// NaN becomes 0, since no clamp would catch it. The clamp comes before the cast because converting
// an out-of-range double is undefined: 40000.0 would be 2621440000 and is held at INT32_MAX.
inline int32_t fixedFromDouble(double v)
{
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(std::nearbyint(v * 65536.0), double(INT32_MIN), double(INT32_MAX)));
}

inline int32_t roundHalf(double v) { return int32_t(std::nearbyint(v)); }

// Positions along a span, kept in 64 bits while the walk decides where the bitmap is left.
struct Position {
    int64_t u = 0;
    int64_t v = 0;
};

Position startOf(const BitmapFill& f, int32_t x, int32_t y)
{
    // The inverse applied to (x << 16, y << 16), each product rounded as a 16.16 multiply.
    const Matrix& m = f.inverse;
    const int64_t X = int64_t(x) * 65536, Y = int64_t(y) * 65536;
    // X and Y are whole pixels, so the products are exact: m.a = 0x8000 with x = 3 gives 0x18000,
    // or 1.5 bitmap pixels.
    auto mul = [](int64_t p, int64_t q) { return (p * q + 0x8000) >> 16; };
    Position p{mul(m.a, X) + mul(m.c, Y) + m.tx, mul(m.b, X) + mul(m.d, Y) + m.ty};
    if (f.buildFlags & BitmapFill::kPixelCentres) {
        p.u += f.offsetX;
        p.v += f.offsetY;
    }
    return p;
}

inline Position at(const Position& start, const BitmapFill& f, int64_t i)
{
    return Position{start.u + i * f.sampling.stepX, start.v + i * f.sampling.stepY};
}

// The remainder takes the sign of the dividend, so a negative one is moved up: with a limit of 10,
// -3 becomes 7. limit must not be 0.
inline int64_t wrap(int64_t value, int64_t limit)
{
    int64_t m = value % limit;
    return m < 0 ? m + limit : m;
}

// One pixel of a clipped fill outside its safe interior: the clamping filters.
WidePixel edgePixel(const BitmapFill& f, const ColorSource& s, const Position& p)
{
    const Bitmap& b = *f.bitmap;
    // Holding the position to 16384 pixels either way keeps it in 32 bits, with room for the
    // filters to add a neighbour or a footprint. The filters do the clamping into the bitmap.
    const int32_t u = clampToInt32(std::clamp<int64_t>(p.u, -(int64_t(1) << 30), int64_t(1) << 30));
    const int32_t v = clampToInt32(std::clamp<int64_t>(p.v, -(int64_t(1) << 30), int64_t(1) << 30));
    if (f.buildFlags & BitmapFill::kSmoothing) {
        if (f.buildFlags & BitmapFill::kPixelCentres) {
            const FilterFootprint footprint{s.mode, f.inverse.a, f.inverse.b, f.inverse.c, f.inverse.d};
            return b.sampleFiltered(u, v, footprint);
        }
        return b.sampleBilinear(u, v);
    }
    return b.getPixel(u >> 16, v >> 16);
}

// Where a span of n pixels from `start` produces what: pixels [0, first) and [last, n)
// of a clipped fill are edge pixels; a repeated fill has no edge pixels.
struct Interior {
    int32_t first = 0;
    int32_t last = 0;
};

// Scans inward from both ends, which is enough because positions follow a straight line through a
// rectangle, so the inside pixels are contiguous. If none is inside, first and last both end at n
// and the whole span is edge pixels.
Interior interiorOf(const BitmapFill& f, const Position& start, int32_t n)
{
    if (!(f.flags & BitmapFill::kClipped))
        return Interior{0, n};
    const Bitmap& b = *f.bitmap;
    int64_t uMin = 0, vMin = 0, uMax = int64_t(b.width) << 16, vMax = int64_t(b.height) << 16;
    // Pixel centres keep one pixel clear on each side, plain smoothing only the last column and
    // row, whose neighbours would lie outside. A bitmap 4 pixels wide allows u from 1.0 up to 3.0
    // in the first case and from 0 up to 3.0 in the second.
    if (f.buildFlags & BitmapFill::kPixelCentres) {
        uMin = vMin = 0x10000;
        uMax -= 0x10000;
        vMax -= 0x10000;
    } else if (f.buildFlags & BitmapFill::kSmoothing) {
        uMax -= 0x10000;
        vMax -= 0x10000;
    }
    auto inside = [&](int32_t i) {
        const Position p = at(start, f, i);
        return p.u >= uMin && p.u < uMax && p.v >= vMin && p.v < vMax;
    };
    Interior in;
    while (in.first < n && !inside(in.first))
        ++in.first;
    in.last = n;
    while (in.last > in.first && !inside(in.last - 1))
        --in.last;
    return in;
}

// The run of a repeated fill from (u, v) that stays inside [0, limit) on both axes.
int32_t runLength(int64_t u, int64_t v, int32_t stepX, int32_t stepY, int64_t limitU, int64_t limitV, int32_t n)
{
    // Counts the positions before each axis leaves its range and takes the smaller count. From 0
    // by 3 under a limit of 10 it is (10 + 2) / 3 = 4, at 0, 3, 6 and 9; from 7 by -3 it is 7 / 3
    // + 1 = 3, at 7, 4 and 1. A step of 0 sets no limit.
    int64_t run = n;
    auto limitBy = [&run](int64_t pos, int32_t step, int64_t limit) {
        if (step > 0)
            run = std::min(run, (limit - pos + step - 1) / step);
        else if (step < 0)
            run = std::min(run, pos / -int64_t(step) + 1);
    };
    limitBy(u, stepX, limitU);
    limitBy(v, stepY, limitV);
    return int32_t(std::max<int64_t>(run, 1));
}

// Calls emit(offset, count, x, y) for each run of the interior [first, last) of the span,
// with 32-bit positions the routines may walk without leaving the bitmap; runs are at
// most kSpanChunk pixels.
template <typename Emit>
void forEachRun(const BitmapFill& f, const Position& start, int32_t first, int32_t last, Emit&& emit)
{
    const Bitmap& b = *f.bitmap;
    if (f.flags & BitmapFill::kClipped) {
        for (int32_t i = first; i < last; i += kSpanChunk) {
            const int32_t count = std::min<int32_t>(kSpanChunk, last - i);
            const Position p = at(start, f, i);
            emit(i, count, int32_t(p.u), int32_t(p.v));
        }
        return;
    }
    // A repeated fill wraps one 16.16 unit short of the bitmap's extent.
    const int64_t limitU = (int64_t(b.width) << 16) - 1, limitV = (int64_t(b.height) << 16) - 1;
    Position p = at(start, f, first);
    p.u = wrap(p.u, limitU);
    p.v = wrap(p.v, limitV);
    for (int32_t i = first; i < last;) {
        const int32_t count = std::min(
            runLength(p.u, p.v, f.sampling.stepX, f.sampling.stepY, limitU, limitV, last - i), kSpanChunk);
        emit(i, count, int32_t(p.u), int32_t(p.v));
        i += count;
        // Wrapped again after each run, because its last step may have crossed the limit, by
        // several tiles if the step is larger than the bitmap.
        p.u = wrap(p.u + int64_t(count) * f.sampling.stepX, limitU);
        p.v = wrap(p.v + int64_t(count) * f.sampling.stepY, limitV);
    }
}

inline void applyTables(const BitmapFill& f, WidePixel* pixels, int32_t n)
{
    if (f.tables)
        f.tables->apply(pixels, n);
}

// Fills out[0..n) with the colours of pixels x0..x0+n-1 of the current row (n <= kSpanChunk
// is not required: the caller's buffer holds n pixels).
void produce(ColorSource& s, int32_t x0, int32_t n, WidePixel* out)
{
    BitmapFill& f = *s.bitmapFill;
    const Position start = startOf(f, x0, s.raster->rowY);
    const Interior in = interiorOf(f, start, n);
    for (int32_t i = 0; i < in.first; ++i)
        out[i] = edgePixel(f, s, at(start, f, i));
    // u and v are the lambda's own copies: the sampler advances them, but the next run brings its
    // own start.
    forEachRun(f, start, in.first, in.last, [&](int32_t i, int32_t count, int32_t u, int32_t v) {
        f.sampler(f.sampling, u, v, count, out + i);
    });
    for (int32_t i = in.last; i < n; ++i)
        out[i] = edgePixel(f, s, at(start, f, i));
    applyTables(f, out, n);
}

void paintEdgePixels(ColorSource& s, const Position& start, int32_t x0, int32_t from, int32_t to)
{
    BitmapFill& f = *s.bitmapFill;
    Raster& r = *s.raster;
    WidePixelBuffer<kSpanChunk> buffer;
    for (int32_t i = from; i < to; i += kSpanChunk) {
        const int32_t count = std::min<int32_t>(kSpanChunk, to - i);
        for (int32_t k = 0; k < count; ++k)
            buffer[k] = edgePixel(f, s, at(start, f, i + k));
        applyTables(f, buffer, count);
        r.writeSpan(r, x0 + i, x0 + i + count, buffer);
    }
}

// A target below 8 bits would give 0, but this is called only when a copier is set, and copierFor
// has none for such targets.
inline int bytesPerTargetPixel(int format) { return bitsPerPixel(format) / 8; }

} // namespace

// A bitmap is deleted only through ownedBitmap. The lock taken at build is given back by
// clearBuiltBitmapSource, not here.
BitmapFill::~BitmapFill()
{
    delete tables;
    delete ownedBitmap;
}

void BitmapFill::setMatrix(double a, double b, double c, double d, double tx, double ty)
{
    // A NaN or infinite coefficient makes the determinant non-finite, so one test covers all four;
    // the translation takes no part in it and is tested separately.
    const double det = a * d - b * c;
    if (!(std::isfinite(det)) || det == 0 || !std::isfinite(tx) || !std::isfinite(ty)) {
        inverse = Matrix{};
        inverse.a = inverse.d = 0;
        return;
    }
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    inverse = Matrix{};
    inverse.a = fixedFromDouble(ia);
    inverse.b = fixedFromDouble(ib);
    inverse.c = fixedFromDouble(ic);
    inverse.d = fixedFromDouble(id);
    // The translation is carried back through the inverse in doubles, then rounded. For a scale of
    // 2 with tx = 10, inverse.a is 0x8000 and inverse.tx is -0x50000, so device pixel 10 lands on
    // column 0.
    inverse.tx = fixedFromDouble(-(ia * tx + ic * ty));
    inverse.ty = fixedFromDouble(-(ib * tx + id * ty));
}

void buildBitmapSource(ColorSource& s)
{
    BitmapFill* f = s.bitmapFill;
    Raster& r = *s.raster;
    Bitmap* b = f ? f->bitmap : nullptr;
    const bool ready = b && b->width > 0 && b->height > 0 &&
                       (b->format == kBitmapSource ? b->source != nullptr : b->hasPixels());
    if (!ready) {
        // Painted with the fill's colour until the bitmap has pixels; built again then.
        s.paintSpan = solidSpan;
        s.compositeSpan = solidComposite;
        return;
    }
    s.paintSpan = bitmapPaintSpan;
    s.compositeSpan = s.mode != 0 ? bitmapComposite : bitmapFetch;
    // The flag lets a rebuild keep the one lock already held, which clearBuiltBitmapSource
    // releases once. Locking must come before b->bits is copied below, as that pointer holds only
    // while locked.
    if (!f->locked) {
        b->lock();
        f->locked = true;
    }
    const Matrix& inv = f->inverse;
    BitmapSampler& sm = f->sampling;
    sm = BitmapSampler{};
    // The raster is kept rather than its row, because the 8-bit copier dithers by the rowY current
    // when a span is painted.
    sm.target = &r;
    sm.stepX = inv.a;
    sm.stepY = inv.b;
    sm.pixels = b->bits;
    sm.rowBytes = b->rowBytes;
    sm.colors = b->colors ? b->colors->entries : nullptr;
    sm.width = b->width;
    sm.height = b->height;
    sm.inverseTable = r.inverseTable;
    sm.bitmap = b;
    sm.c = inv.c;
    sm.d = inv.d;
    sm.mode = s.mode;
    sm.clipped = (f->flags & BitmapFill::kClipped) != 0;

    // The colour transform.
    delete f->tables;
    f->tables = nullptr;
    const ColorTransform& t = f->transform;
    const bool alphaOnly = t.isAlphaScaleOnly();
    // Tables are skipped when the transform changes nothing. If their allocation fails the pointer
    // stays null and the fill is painted untransformed.
    if (!t.isIdentity() && !(r.version >= 7 && alphaOnly && t.alphaMul == 256)) {
        f->tables = new (std::nothrow) ColorTables();
        if (f->tables) {
            if (r.version >= 7 && alphaOnly) {
                f->tables->mode = ColorTables::kModeAlphaScale;
                f->tables->multipliers[3] = t.alphaMul;
            } else {
                f->tables->buildFor(t);
                if (alphaOnly) {
                    // Before version 7 an alpha scale goes through the four tables too.
                    ColorTables::buildChannel(t.redMul, t.redAdd, f->tables->red);
                    ColorTables::buildChannel(t.greenMul, t.greenAdd, f->tables->green);
                    ColorTables::buildChannel(t.blueMul, t.blueAdd, f->tables->blue);
                    ColorTables::buildChannel(t.alphaMul, t.alphaAdd, f->tables->alpha);
                    f->tables->alpha[0] = 0;
                }
                f->tables->mode = (t.alphaMul < 256 || t.alphaAdd < 0 || s.mode != 0)
                                      ? ColorTables::kModePremultiplied
                                      : ColorTables::kModeDirect;
            }
        }
    }

    f->copier = nullptr;
    f->buildFlags = 0;
    f->offsetX = f->offsetY = 0;
    const bool v8 = r.version >= 8;
    if (v8) {
        f->buildFlags |= BitmapFill::kPixelCentres;
        if (r.bitmapQuality & 4)
            f->buildFlags |= BitmapFill::kBoxFilter;
        // Starting from the smallest of 0 and the two steps makes mirrored fills land right: inv.a
        // = -0x10000 gives -0x10000, and the half length added below for nearest sampling brings
        // it to -0x8000, the centre of the mirrored pixel.
        f->offsetX = std::min(0, std::min(inv.a, inv.c));
        f->offsetY = std::min(0, std::min(inv.b, inv.d));
    }
    sm.boxFilter = (f->buildFlags & BitmapFill::kBoxFilter) != 0;
    // A horizontal scale within about 16 units of 0x10000 counts as unscaled, so small rounding in
    // the matrix does not switch smoothing on.
    const bool transformed = std::abs(int64_t(inv.a)) < 0xfff1 || std::abs(int64_t(inv.a)) > 0x10010 || inv.b != 0 ||
                             inv.c != 0;
    const bool fractional = v8 && ((inv.tx & 0xffff) != 0 || (inv.ty & 0xffff) != 0);
    const bool smoothing = b->format != kBitmapSource && (r.bitmapQuality & 1) &&
                           !(f->flags & BitmapFill::kNotSmoothed) && (transformed || fractional);
    const double lengthX = std::sqrt(double(inv.a) * inv.a + double(inv.c) * inv.c);
    const double lengthY = std::sqrt(double(inv.b) * inv.b + double(inv.d) * inv.d);
    f->sampler = nullptr;
    if (smoothing) {
        f->buildFlags |= BitmapFill::kSmoothing;
        f->sampler = s.mode != 0 ? bilinearSamplerFor(b->format) : bilinearOpaqueSamplerFor(b->format);
        if (v8) {
            f->sampler = bestSamplerFor(b->format);
            // Bilinear weights are measured from pixel centres, hence the half pixel taken off.
            // Enlarged twice, the length is 0x8000 and the shift -0x4000: the device pixel's
            // centre at 0.25, less 0.5.
            f->offsetX -= roundHalf((65536.0 - lengthX) / 2);
            f->offsetY -= roundHalf((65536.0 - lengthY) / 2);
        }
    }
    if (!f->sampler) {
        // Formats without a smoothing routine (the sub-byte palettes) sample the nearest
        // pixel.
        f->buildFlags &= uint8_t(~BitmapFill::kSmoothing);
        f->sampler = nearestSamplerFor(b->format);
        // A copier bypasses the wide-colour buffer, so it cannot serve a fill with colour tables
        // or a palette target with diffusion dithering, and an 8-bit target needs the inverse
        // table to find its index.
        if (!f->tables && !(isPaletteFormat(r.format) && r.ditherMode == kDitherDiffusion) &&
            (r.format != kFormat8Bit || r.inverseTable))
            f->copier = copierFor(r.format, b->format);
        if (v8) {
            f->offsetX += roundHalf(lengthX / 2);
            f->offsetY += roundHalf(lengthY / 2);
        }
    }
    if (!f->sampler) {
        s.paintSpan = solidSpan;
        s.compositeSpan = solidComposite;
        return;
    }
    s.built = 1;
    s.stamp = 0x80008000u;
}

// The lock goes back to whatever f->bitmap points at, so that must still be the bitmap locked at
// build. A second call changes nothing.
void clearBuiltBitmapSource(ColorSource& s)
{
    BitmapFill* f = s.bitmapFill;
    if (!f)
        return;
    delete f->tables;
    f->tables = nullptr;
    if (f->locked && f->bitmap)
        f->bitmap->unlock();
    f->locked = false;
}

void bitmapPaintSpan(ColorSource& s, int32_t x0, int32_t x1)
{
    if (x0 >= x1)
        return;
    BitmapFill& f = *s.bitmapFill;
    Raster& r = *s.raster;
    const int32_t n = x1 - x0;
    const Position start = startOf(f, x0, r.rowY);
    const Interior in = interiorOf(f, start, n);
    paintEdgePixels(s, start, x0, 0, in.first);
    if (f.copier) {
        const int bytes = bytesPerTargetPixel(r.format);
        forEachRun(f, start, in.first, in.last, [&](int32_t i, int32_t count, int32_t u, int32_t v) {
            // The copier writes into the row itself, so xOffset is added here; writeSpan is handed
            // x without it.
            const int32_t column = x0 + i + r.xOffset;
            f.copier(f.sampling, u, v, count, r.row + int64_t(column) * bytes, column);
        });
    } else {
        WidePixelBuffer<kSpanChunk> buffer;
        forEachRun(f, start, in.first, in.last, [&](int32_t i, int32_t count, int32_t u, int32_t v) {
            f.sampler(f.sampling, u, v, count, buffer);
            applyTables(f, buffer, count);
            r.writeSpan(r, x0 + i, x0 + i + count, buffer);
        });
    }
    paintEdgePixels(s, start, x0, in.last, n);
}

// Overwrites the buffer whatever it held, which is why the build picks it only for mode 0.
void bitmapFetch(ColorSource& s, int32_t x0, int32_t x1, WidePixel* buffer)
{
    if (x0 < x1)
        produce(s, x0, x1 - x0, buffer);
}

void bitmapComposite(ColorSource& s, int32_t x0, int32_t x1, WidePixel* buffer)
{
    BitmapFill& f = *s.bitmapFill;
    const Bitmap& b = *f.bitmap;
    while (x0 < x1) {
        const int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
        // Unscaled 32-bit pixels with alpha go straight over the buffer.
        if (f.sampling.stepX == 0x10000 && f.sampling.stepY == 0 && s.mode == 1 && !f.tables &&
            !(f.buildFlags & BitmapFill::kSmoothing) && b.format == kBitmap32) {
            const Position p = startOf(f, x0, s.raster->rowY);
            // The whole piece must lie in the bitmap, as this path neither clamps nor wraps: at
            // column 80 of a bitmap 100 wide, 30 pixels would reach 110 and take the general path
            // below.
            if (p.u >= 0 && (p.u >> 16) + n <= b.width && p.v >= 0 && (p.v >> 16) < b.height) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(b.rowAt(int32_t(p.v >> 16))) + (p.u >> 16);
                for (int32_t i = 0; i < n; ++i) {
                    uint32_t word;
                    std::memcpy(&word, row + i, 4);
                    const uint32_t alpha = word >> 24;
                    if (alpha == 0)
                        continue;
                    WidePixel& d = buffer[i];
                    if (alpha == 255)
                        unpackColor(word, d);
                    else
                        sourceOverPixel(widePixelFromArgb(word), d);
                }
                x0 += n;
                buffer += n;
                continue;
            }
        }
        WidePixelBuffer<kSpanChunk> colours;
        produce(s, x0, n, colours);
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

void bitmapPixel(ColorSource& s, int32_t x, WidePixel& colour)
{
    BitmapFill* f = s.bitmapFill;
    // A fill never built has no sampler; colour then keeps the caller's value.
    if (!f || !f->sampler || !f->bitmap)
        return;
    const Bitmap& b = *f->bitmap;
    const Position p = startOf(*f, x, s.raster->rowY);
    // The clamping filters hold for positions inside and outside alike, so a lone pixel needs no
    // interior test.
    if (f->flags & BitmapFill::kClipped) {
        colour = edgePixel(*f, s, p);
    } else {
        // No step follows a single pixel, so wrapping alone keeps it inside. The sampler takes u
        // and v by reference, hence the named variables.
        int32_t u = int32_t(wrap(p.u, int64_t(b.width) << 16)), v = int32_t(wrap(p.v, int64_t(b.height) << 16));
        f->sampler(f->sampling, u, v, 1, &colour);
    }
    applyTables(*f, &colour, 1);
}

} // namespace vx
