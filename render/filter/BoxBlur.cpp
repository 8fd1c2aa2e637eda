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

// One pass over a row of `width` pixels of N interleaved channels. With N = 4 channel 3
// is alpha: a pixel whose alpha sum is 0 comes out all zero.
template <int N>
void blurPass(const int32_t* in, int32_t* out, int32_t width, const Kernel& k)
{
    const int32_t n = k.n, u = k.u, g = k.g;
    const uint32_t m = k.m;
    int32_t sum[N];
    for (int c = 0; c < N; ++c) {
        const int32_t p0 = in[c];
        int32_t s = 2 * (n + 1) * u * p0;
        for (int32_t l = 0; l <= n; ++l)
            s += u * (in[std::min(l, width - 1) * N + c] - p0);
        sum[c] = s;
    }
    auto step = [&](int32_t x, const int32_t* enter, const int32_t* leave) {
        int32_t* o = out + x * N;
        if (N == 4 && sum[3] + g * enter[3] - (u - g) * leave[3] == 0) {
            for (int c = 0; c < N; ++c) {
                o[c] = 0;
                sum[c] += u * (enter[c] - leave[c]);
            }
            return;
        }
        for (int c = 0; c < N; ++c) {
            const int32_t value = sum[c] + g * enter[c] - (u - g) * leave[c];
            o[c] = int32_t((uint32_t(value) * m) >> 24);
            sum[c] += u * (enter[c] - leave[c]);
        }
    };
    const int32_t* first = in;
    const int32_t* last = in + (width - 1) * N;
    int32_t x = 0;
    // Left stretch: the leaving tap is before the row.
    for (; x < width && x - n - 1 < 0; ++x)
        step(x, x + n + 1 < width ? in + (x + n + 1) * N : last, first);
    // Middle: every tap inside the row. The channels of a pixel go together and the
    // transparent case is a mask, so the compiler can keep a pixel in one vector register.
    const int32_t ug = u - g;
    for (; x + n + 1 < width; ++x) {
        const int32_t* enter = in + (x + n + 1) * N;
        const int32_t* leave = in + (x - n - 1) * N;
        int32_t value[N];
        uint32_t result[N];
        for (int c = 0; c < N; ++c) {
            value[c] = sum[c] + g * enter[c] - ug * leave[c];
            result[c] = (uint32_t(value[c]) * m) >> 24;
            sum[c] += u * (enter[c] - leave[c]);
        }
        const uint32_t keep = N == 4 && value[N - 1] == 0 ? 0u : ~0u;
        int32_t* o = out + x * N;
        for (int c = 0; c < N; ++c)
            o[c] = int32_t(result[c] & keep);
    }
    // Right stretch: the entering tap is past the row.
    for (; x < width; ++x)
        step(x, last, in + (x - n - 1) * N);
}

template <int N>
bool boxBlur(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width, int32_t height,
             double radius, int32_t passes)
{
    if (width <= 0 || height <= 0)
        return true;
    constexpr int32_t bpp = N == 4 ? 4 : 1;
    double r = std::isnan(radius) ? 1.0 : std::min(radius, kMaxRadius);
    r = std::min(r, width * 0.5);
    auto writeColumn = [&](int32_t j, const int32_t* values) {
        for (int32_t k = 0; k < width; ++k) {
            uint8_t* d = dst + int64_t(k) * dstStep + int64_t(j) * bpp;
            if (N == 4) {
                const int32_t* v = values + k * 4;
                const uint32_t p = uint32_t(v[3]) << 24 | uint32_t(v[2]) << 16 | uint32_t(v[1]) << 8 | uint32_t(v[0]);
                std::memcpy(d, &p, 4);
            } else {
                *d = uint8_t(values[k]);
            }
        }
    };
    std::vector<int32_t> rows[3];
    try {
        for (auto& row : rows)
            row.resize(size_t(width) * N);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto load = [&](int32_t j) {
        const uint8_t* s = src + int64_t(j) * srcRowStep;
        int32_t* v = rows[0].data();
        for (int32_t k = 0; k < width; ++k) {
            if (N == 4) {
                uint32_t p;
                std::memcpy(&p, s + 4 * k, 4);
                v[4 * k] = int32_t(p & 0xFF);
                v[4 * k + 1] = int32_t((p >> 8) & 0xFF);
                v[4 * k + 2] = int32_t((p >> 16) & 0xFF);
                v[4 * k + 3] = int32_t(p >> 24);
            } else {
                v[k] = s[k];
            }
        }
    };
    if (r <= 1) {
        for (int32_t j = 0; j < height; ++j) {
            load(j);
            writeColumn(j, rows[0].data());
        }
        return true;
    }
    if (passes <= 0)
        return true;
    const Kernel k = kernelFor(r, N == 4 ? 7 : 8);
    for (int32_t j = 0; j < height; ++j) {
        load(j);
        const int32_t* in = rows[0].data();
        for (int32_t pass = 0; pass < passes; ++pass) {
            int32_t* out = rows[1 + (pass & 1)].data();
            blurPass<N>(in, out, width, k);
            in = out;
        }
        writeColumn(j, in);
    }
    return true;
}

// The span [lo, hi) of the working area [k0, k1) that a blur of `passes` passes needs to
// give exact results over [a, b): the reach of every pass on both sides, and at least the
// width under which the blur would shrink its radius.
void reachSpan(int32_t a, int32_t b, int32_t k0, int32_t k1, double blur, int32_t passes, int32_t& lo, int32_t& hi)
{
    const double r = std::isnan(blur) ? kMaxRadius : std::clamp(blur, 1.0, kMaxRadius);
    const int64_t reach = int64_t(passes) * (int64_t(r * 0.5) + 1);
    const int64_t least = 2 * int64_t(std::ceil(r)) + 2;
    int64_t l = std::max<int64_t>(k0, a - reach), h = std::min<int64_t>(k1, b + reach);
    if (h - l < least) {
        h = std::min<int64_t>(k1, l + least);
        l = std::max<int64_t>(k0, h - least);
    }
    lo = int32_t(l);
    hi = int32_t(h);
}

} // namespace

bool boxBlurArgb(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width,
                 int32_t height, double radius, int32_t passes)
{
    return boxBlur<4>(src, srcRowStep, dst, dstStep, width, height, radius, passes);
}

bool boxBlurAlpha(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width,
                  int32_t height, double radius, int32_t passes)
{
    return boxBlur<1>(src, srcRowStep, dst, dstStep, width, height, radius, passes);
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
        return true;
    const Rect inside = clipRect(work, sourceBounds);
    if (!inside.isEmpty())
        copyPixels(src, T, inside, {inside.xmin - work.xmin, inside.ymin - work.ymin}, nullptr, {}, true);
    blurRect(T, T.bounds(), T, {0, 0}, scale);
    copyPixels(T, dst, makeRect(need.xmin - work.xmin, need.ymin - work.ymin, rectWidth(need), rectHeight(need)),
               {clipped.xmin, clipped.ymin}, nullptr, {}, true);
    return true;
}

} // namespace vx
