// The box blur: a fractional-width box filter run with one running sum per row and pass,
// end pixels replicated beyond the row, output written transposed so that two calls make
// a two-dimensional blur. BlurFilter's region blur and apply are built on it; the shadow
// family blurs its alpha masks with the one-byte form.

#include "render/filter/BitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace vx {

namespace {

constexpr double kMaxRadius = 254.0;

struct Kernel {
    int32_t u = 1, n = 0, g = 0, w = 1;
    uint32_t m = 0;
};

// unitTop is 7 for four-channel rows (total weight below 128) and 8 for masks (below 256).
Kernel kernelFor(double r, int32_t unitTop)
{
    Kernel k;
    int32_t i = 1;
    while (i <= 7 && !(r < double(1 << i)))
        ++i;
    k.u = i > 7 ? 1 : 1 << (unitTop - i);
    const double half = r * 0.5 - 0.5;
    k.n = int32_t(half);
    k.g = int32_t(half * k.u - double(k.u) * k.n);
    k.w = k.u + 2 * (k.n * k.u + k.g);
    k.m = uint32_t((1u << 24) / uint32_t(k.w)) + 1;
    return k;
}

// Rows are blurred in strips of kStrip rows side by side: the values of one column of a
// strip sit together, channel by channel (all reds of the strip, then all greens...), so a
// step of the running sums is one operation over kLanes values that the compiler turns
// into vector instructions, and the transposed output of a column is kStrip adjacent pixels.
template <int N>
struct Strip {
    static constexpr int32_t kRows = N == 4 ? 8 : 32;
    static constexpr int32_t kLanes = kRows * N;
};

// One pass along a strip of `width` columns. With N = 4 channel 3 is alpha: a pixel whose
// alpha sum is 0 comes out all zero. End columns are replicated beyond the strip.
template <int N>
[[gnu::always_inline]] inline void blurPassOver(const int32_t* __restrict in, int32_t* __restrict out, int32_t width,
                                                const Kernel& k)
{
    constexpr int32_t L = Strip<N>::kLanes, S = Strip<N>::kRows;
    const int32_t n = k.n, u = k.u, g = k.g, ug = k.u - k.g;
    const uint32_t m = k.m;
    alignas(64) int32_t sum[L];
    for (int32_t i = 0; i < L; ++i)
        sum[i] = 2 * (n + 1) * u * in[i];
    for (int32_t l = 0; l <= n; ++l) {
        const int32_t* column = in + int64_t(std::min(l, width - 1)) * L;
        for (int32_t i = 0; i < L; ++i)
            sum[i] += u * (column[i] - in[i]);
    }
    const int32_t* last = in + int64_t(width - 1) * L;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t* enter = x + n + 1 < width ? in + int64_t(x + n + 1) * L : last;
        const int32_t* leave = x - n - 1 >= 0 ? in + int64_t(x - n - 1) * L : in;
        int32_t* __restrict o = out + int64_t(x) * L;
        alignas(64) int32_t value[L];
        for (int32_t i = 0; i < L; ++i) {
            value[i] = sum[i] + g * enter[i] - ug * leave[i];
            o[i] = int32_t((uint32_t(value[i]) * m) >> 24);
            sum[i] += u * (enter[i] - leave[i]);
        }
        if (N == 4) {
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t r = 0; r < S; ++r)
                    o[c * S + r] &= value[3 * S + r] == 0 ? 0 : ~0;
        }
    }
}

// The passes are most of the blur's work: they are built for wider vector units too, and
// the widest one the processor has is chosen when the program starts.
[[gnu::target_clones("avx2", "sse4.1", "default")]] void blurPass4(const int32_t* in, int32_t* out, int32_t width,
                                                                   const Kernel& k)
{
    blurPassOver<4>(in, out, width, k);
}

[[gnu::target_clones("avx2", "sse4.1", "default")]] void blurPass1(const int32_t* in, int32_t* out, int32_t width,
                                                                   const Kernel& k)
{
    blurPassOver<1>(in, out, width, k);
}

// Rows [outFirst, outEnd) of the transposed result are written (dst points at the first of
// them); the others are computed only as far as the passes need them.
template <int N>
bool boxBlur(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width, int32_t height,
             double radius, int32_t passes, int32_t outFirst, int32_t outEnd)
{
    outFirst = std::max(outFirst, 0);
    outEnd = std::min(outEnd, width);
    if (width <= 0 || height <= 0 || outFirst >= outEnd)
        return true;
    constexpr int32_t L = Strip<N>::kLanes, S = Strip<N>::kRows;
    double r = std::isnan(radius) ? 1.0 : std::min(radius, kMaxRadius);
    r = std::min(r, width * 0.5);
    const bool blurs = r > 1;
    if (blurs && passes <= 0)
        return true;
    std::vector<int32_t> strips[2];
    try {
        for (auto& strip : strips)
            strip.resize(size_t(width) * L);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const Kernel k = blurs ? kernelFor(r, N == 4 ? 7 : 8) : Kernel{};
    for (int32_t j0 = 0; j0 < height; j0 += S) {
        const int32_t rows = std::min(S, height - j0);
        const uint8_t* s = src + int64_t(j0) * srcRowStep;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel[S] = {};
            for (int32_t row = 0; row < rows; ++row) {
                if (N == 4)
                    std::memcpy(&pixel[row], s + int64_t(row) * srcRowStep + int64_t(x) * 4, 4);
                else
                    pixel[row] = s[int64_t(row) * srcRowStep + x];
            }
            int32_t* column = strips[0].data() + int64_t(x) * L;
            for (int32_t c = 0; c < N; ++c)
                for (int32_t row = 0; row < S; ++row)
                    column[c * S + row] = int32_t((pixel[row] >> (8 * c)) & 0xFF);
        }
        const int32_t* in = strips[0].data();
        for (int32_t pass = 0; blurs && pass < passes; ++pass) {
            int32_t* out = strips[1 - (pass & 1)].data();
            if (N == 4)
                blurPass4(in, out, width, k);
            else
                blurPass1(in, out, width, k);
            in = out;
        }
        // Column x of the strip is row x of the output, its rows side by side.
        for (int32_t x = outFirst; x < outEnd; ++x) {
            uint8_t* d = dst + int64_t(x - outFirst) * dstStep + int64_t(j0) * N;
            const int32_t* column = in + int64_t(x) * L;
            uint32_t pixel[S];
            for (int32_t row = 0; row < S; ++row) {
                pixel[row] = uint32_t(column[row]);
                for (int32_t c = 1; c < N; ++c)
                    pixel[row] |= uint32_t(column[c * S + row]) << (8 * c);
            }
            if (N == 4) {
                std::memcpy(d, pixel, size_t(rows) * 4);
            } else {
                for (int32_t row = 0; row < rows; ++row)
                    d[row] = uint8_t(pixel[row]);
            }
        }
    }
    return true;
}

// The span [lo, hi) of the working area [k0, k1) that a blur of `passes` passes needs to
// give exact results over [a, b): the reach of every pass on both sides, and at least the
// width under which the blur would shrink its radius.
// How far `passes` passes of a blur of this amount carry a pixel along the row.
int64_t passReach(double blur, int32_t passes)
{
    const double r = std::isnan(blur) ? kMaxRadius : std::clamp(blur, 1.0, kMaxRadius);
    return int64_t(passes) * (int64_t(r * 0.5) + 1);
}

// The row length under which the blur would cut its radius.
int64_t leastSpan(double blur)
{
    const double r = std::isnan(blur) ? kMaxRadius : std::clamp(blur, 1.0, kMaxRadius);
    return 2 * int64_t(std::ceil(r)) + 2;
}

void reachSpan(int32_t a, int32_t b, int32_t k0, int32_t k1, double blur, int32_t passes, int32_t& lo, int32_t& hi)
{
    const int64_t reach = passReach(blur, passes);
    const int64_t least = leastSpan(blur);
    int64_t l = std::max<int64_t>(k0, a - reach), h = std::min<int64_t>(k1, b + reach);
    if (h - l < least) {
        h = std::min<int64_t>(k1, l + least);
        l = std::max<int64_t>(k0, h - least);
    }
    lo = int32_t(l);
    hi = int32_t(h);
}


// The blur of the working area K (source coordinates; zero outside sourceBounds, its edges
// replicated) for the pixels of `need` only, written into dst moved by `toDst`. A pixel
// travels at most a pass's reach per pass, so what lies farther than every pass's reach from
// the source comes out 0 and is not blurred; rows of the working area without source pixels
// are 0 after the horizontal passes, so those passes run on the source rows only; and the
// vertical passes run on the columns of `need` only. False (dst untouched) when the work
// pictures cannot be allocated.
bool blurSparse(const Surface& src, const Rect& sourceBounds, const Rect& K, const Rect& need, Surface& dst,
                Point toDst, double bx, double by, int32_t passes)
{
    const Rect source = clipRect(K, sourceBounds);
    Rect live;
    if (!source.isEmpty()) {
        const int64_t rx = passReach(bx, passes), ry = passReach(by, passes);
        live.xmin = int32_t(std::max<int64_t>(K.xmin, source.xmin - rx));
        live.xmax = int32_t(std::min<int64_t>(K.xmax, source.xmax + rx));
        live.ymin = int32_t(std::max<int64_t>(K.ymin, source.ymin - ry));
        live.ymax = int32_t(std::min<int64_t>(K.ymax, source.ymax + ry));
    }
    const Rect reached = source.isEmpty() ? Rect() : clipRect(need, live);
    // The span of the working area the blur needs on one axis: within `live` when that is
    // wide enough for the blur not to cut its radius, else within the whole working area.
    auto span = [&](int32_t a, int32_t b, int32_t l0, int32_t l1, int32_t k0, int32_t k1, double blur, int32_t& lo,
                    int32_t& hi) {
        reachSpan(a, b, l0, l1, blur, passes, lo, hi);
        if (hi - lo < leastSpan(blur) && hi - lo < k1 - k0)
            reachSpan(a, b, k0, k1, blur, passes, lo, hi);
    };
    Surface rows;
    std::vector<uint32_t> columns;
    Rect work, content;
    if (!reached.isEmpty()) {
        span(reached.xmin, reached.xmax, live.xmin, live.xmax, K.xmin, K.xmax, bx, work.xmin, work.xmax);
        span(reached.ymin, reached.ymax, live.ymin, live.ymax, K.ymin, K.ymax, by, work.ymin, work.ymax);
        content = clipRect(work, sourceBounds);
    }
    if (!content.isEmpty()) {
        if (!rows.create(rectWidth(work), rectHeight(content), dst.format, 4 * kMaxSurfaceSide))
            return false;
        try {
            columns.resize(size_t(rectWidth(reached)) * size_t(rectHeight(work)));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (!content.isEmpty()) {
        copyPixels(src, rows, content, {content.xmin - work.xmin, 0}, nullptr, {}, true);
        const int32_t h = rectHeight(work);
        uint8_t* columnBytes = reinterpret_cast<uint8_t*>(columns.data());
        if (!boxBlur<4>(rows.bits, rows.stride, columnBytes + int64_t(content.ymin - work.ymin) * 4, h * 4,
                        rectWidth(work), rectHeight(content), std::max(bx, 1.0), passes, reached.xmin - work.xmin,
                        reached.xmax - work.xmin) ||
            !boxBlur<4>(columnBytes, h * 4, dst.pixelAddress(reached.xmin + toDst.x, reached.ymin + toDst.y),
                        dst.stride, h, rectWidth(reached), std::max(by, 1.0), passes, reached.ymin - work.ymin,
                        reached.ymax - work.ymin))
            return false;
    }
    Rect parts[4];
    const int32_t count = subtractRect(content.isEmpty() ? Rect() : reached, need, parts);
    for (int32_t i = 0; i < count; ++i) {
        Rect p = parts[i];
        p.offset(toDst.x, toDst.y);
        fillRect(dst, p, 0);
    }
    return true;
}

} // namespace

bool boxBlurArgb(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width,
                 int32_t height, double radius, int32_t passes)
{
    return boxBlur<4>(src, srcRowStep, dst, dstStep, width, height, radius, passes, 0, width);
}

bool boxBlurAlpha(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width,
                  int32_t height, double radius, int32_t passes)
{
    return boxBlur<1>(src, srcRowStep, dst, dstStep, width, height, radius, passes, 0, width);
}

void BlurFilter::blurRect(const Surface& src, Rect srcRect, Surface& dst, Point dstPoint, FilterScale scale) const
{
    const double bx = (blurX - 1) * scale.x + 1;
    const double by = (blurY - 1) * scale.y + 1;
    Rect dstRect = makeRect(dstPoint.x, dstPoint.y, rectWidth(srcRect), rectHeight(srcRect));
    if (!src.valid() || !dst.valid() || !clipBlitRects(src, dst, srcRect, dstRect) || !dst.is32())
        return;
    if (quality == 0 || (!(bx > 1.00001) && !(by > 1.00001))) {
        copyPixels(src, dst, srcRect, {dstRect.xmin, dstRect.ymin}, nullptr, {}, true);
        return;
    }
    const int32_t w = rectWidth(srcRect), h = rectHeight(srcRect);
    Surface converted;
    const Surface* from = &src;
    if (src.format != dst.format) {
        if (!converted.create(w, h, dst.format, INT32_MAX))
            return;
        copyPixels(src, converted, srcRect, {0, 0}, nullptr, {}, true);
        from = &converted;
        srcRect = makeRect(0, 0, w, h);
    }
    std::vector<uint32_t> buffer;
    try {
        buffer.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc&) {
        return;
    }
    uint8_t* bufferBytes = reinterpret_cast<uint8_t*>(buffer.data());
    const int32_t q = std::clamp(quality, 0, 15);
    if (!boxBlurArgb(from->pixelAddress(srcRect.xmin, srcRect.ymin), from->stride, bufferBytes, h * 4, w, h,
                     std::max(bx, 1.0), q))
        return;
    boxBlurArgb(bufferBytes, h * 4, dst.pixelAddress(dstRect.xmin, dstRect.ymin), dst.stride, h, w,
                std::max(by, 1.0), q);
}

bool BlurFilter::apply(const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                       const Rect& sourceBounds, FilterScale scale)
{
    if (srcRect.isEmpty() || dstRect.isEmpty() || !dst.valid())
        return true;
    const Rect grown = growBounds(sourceBounds, makeRect(0, 0, 1, 1), 1, scale);
    const int32_t u = -grown.xmin, v = -grown.ymin;
    Rect R = dstRect;
    R.offset(u, v);
    const Rect A = makeRect(srcRect.xmin - u, srcRect.ymin - v, rectWidth(dstRect), rectHeight(dstRect));
    const Rect clipped = clipRect(R, dst.bounds());
    if (clipped.isEmpty())
        return true;
    if (clipped == dst.bounds() && src.bits != dst.bits) {
        Rect parts[4];
        const int32_t count = subtractRect(sourceBounds, A, parts);
        for (int32_t i = 0; i < count; ++i) {
            Rect p = parts[i];
            p.offset(R.xmin - A.xmin, R.ymin - A.ymin);
            fillRect(dst, p, 0);
        }
        const Rect inside = clipRect(A, sourceBounds);
        if (!inside.isEmpty())
            copyPixels(src, dst, inside, {R.xmin + inside.xmin - A.xmin, R.ymin + inside.ymin - A.ymin}, nullptr, {},
                       true);
        blurRect(dst, R, dst, {R.xmin, R.ymin}, scale);
        return true;
    }
    // The blur's working area is A with room for its reach; only the part of it that lands
    // inside the destination picture matters, so the picture blurred is cut down to that
    // part plus the reach of every pass (never past the working area, whose edges the blur
    // replicates, and never narrower than the radius clamp of the blur would notice).
    Rect K = A;
    K.xmin -= u;
    K.xmax += u;
    K.ymin -= v;
    K.ymax += v;
    Rect need = clipped;
    need.offset(A.xmin - R.xmin, A.ymin - R.ymin);
    const double bx = (blurX - 1) * scale.x + 1;
    const double by = (blurY - 1) * scale.y + 1;
    const int32_t passes = std::clamp(quality, 0, 15);
    if (passes > 0 && (bx > 1.00001 || by > 1.00001) && dst.is32())
        return blurSparse(src, sourceBounds, K, need, dst, {R.xmin - A.xmin, R.ymin - A.ymin}, bx, by, passes);
    int32_t lo = 0, hi = 0;
    reachSpan(need.xmin, need.xmax, K.xmin, K.xmax, bx, passes, lo, hi);
    Rect work;
    work.xmin = lo;
    work.xmax = hi;
    reachSpan(need.ymin, need.ymax, K.ymin, K.ymax, by, passes, lo, hi);
    work.ymin = lo;
    work.ymax = hi;
    Surface T;
    if (!T.create(rectWidth(work), rectHeight(work), dst.format, 4 * kMaxSurfaceSide))
        return false;
    const Rect inside = clipRect(work, sourceBounds);
    if (!inside.isEmpty())
        copyPixels(src, T, inside, {inside.xmin - work.xmin, inside.ymin - work.ymin}, nullptr, {}, true);
    blurRect(T, T.bounds(), T, {0, 0}, scale);
    copyPixels(T, dst, makeRect(need.xmin - work.xmin, need.ymin - work.ymin, rectWidth(need), rectHeight(need)),
               {clipped.xmin, clipped.ymin}, nullptr, {}, true);
    return true;
}

} // namespace vx
