// The renderer of the mask-based effects (drop shadow, glow, bevel, gradient glow and
// gradient bevel): the source's alpha becomes a mask, the mask is box-blurred, sampled at
// the effect's offset to 1/256 pixel, turned into colour (one colour scaled by strength,
// the two bevel colours, or the gradient ramp) and combined with the source as the
// inner, knockout, hideObject and full-bevel flags ask.

#include "render/filter/BitmapFilter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace vx {

namespace {

struct Mask {
    std::vector<uint8_t> bytes;
    Rect area; // in source coordinates
    int32_t width = 0;
    int32_t height = 0;

    int32_t at(int32_t sx, int32_t sy) const
    {
        return bytes[size_t(sy - area.ymin) * size_t(width) + size_t(sx - area.xmin)];
    }
    bool inside(int32_t sx, int32_t sy) const
    {
        return sx >= area.xmin && sy >= area.ymin && sx < area.xmax && sy < area.ymax;
    }
};

} // namespace

uint32_t ShadowFilter::colourOf(int32_t v, uint32_t colorP, uint32_t shadowP) const
{
    const int64_t s = std::max(strength, 0);
    if (!bevel)
        return premultiplyColor(colorP, uint32_t(std::min<int64_t>((v * s) >> 8, 255)));
    if (v >= 0)
        return premultiplyColor(colorP, uint32_t(std::min<int64_t>((s * v) >> 8, 255)));
    return premultiplyColor(shadowP, uint32_t(std::min<int64_t>((-s * v) >> 8, 255)));
}

uint32_t GradientFilter::colourOf(int32_t v, uint32_t, uint32_t) const
{
    const int64_t s = std::max(strength, 0);
    int64_t index = (s * v) >> 8;
    if (bevel)
        index = (index + 256) / 2;
    return ramp[std::clamp<int64_t>(index, 0, 255)];
}

bool ShadowFilter::apply(const Surface& srcIn, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                         const Rect& sourceBounds, FilterScale scale)
{
    if (!dst.valid() || !srcIn.valid() || srcRect.isEmpty() || dstRect.isEmpty())
        return dst.valid();
    const double bx = scaledBlur(blurX, scale.x);
    const double by = scaledBlur(blurY, scale.y);
    int32_t hx, hy;
    offsetFixed(scale, hx, hy);
    const int32_t ox = (hx >> 8) - 256, oy = (hy >> 8) - 256;
    const int32_t fx = hx & 255, fy = hy & 255;

    const bool drawnUnder = !knockout && !inner && !onTop && compositeSource;
    Surface copy;
    const Surface* srcp = &srcIn;
    // The source is read after output has been written (the object drawn first, the mask,
    // the object drawn under): one surface for both is read from a copy.
    if (srcIn.bits == dst.bits) {
        if (!copy.create(srcIn.width, srcIn.height, srcIn.format, INT32_MAX))
            return false;
        copyPixels(srcIn, copy, srcIn.bounds(), {0, 0}, nullptr, {}, true);
        srcp = &copy;
    }
    const Surface& src = *srcp;

    int32_t gl = 0, gt = 0;
    if (!inner)
        placementGrowth(gl, gt, scale);
    const Rect G = growBounds(sourceBounds, srcRect, 1, scale);
    if (G.isEmpty())
        return true;
    const Rect A = makeRect(G.xmin, G.ymin, rectWidth(dstRect), rectHeight(dstRect));
    Rect R = dstRect;
    R.offset(gl, gt);
    const Rect C = clipRect(R, dst.bounds());
    if (C.isEmpty())
        return true;
    // The source positions of C.
    const int32_t shiftX = A.xmin - R.xmin, shiftY = A.ymin - R.ymin;
    Rect B = C;
    B.offset(shiftX, shiftY);
    if (bevel) {
        B.xmin -= std::abs(ox);
        B.xmax += std::abs(ox);
        B.ymin -= std::abs(oy);
        B.ymax += std::abs(oy);
    } else {
        B.offset(-ox, -oy);
    }
    if (!dst.hasAlpha())
        return false;
    if ((inner || onTop) && !knockout && compositeSource)
        copyPixels(src, dst, A, {R.xmin, R.ymin}, nullptr, {}, true);

    const int32_t q = std::clamp(quality, 0, 15);
    const int32_t rx = std::max(0, roundHalfEven((passFactor(q) * std::max(bx, 1.0) + 1) * 0.5));
    const int32_t ry = std::max(0, roundHalfEven((passFactor(q) * std::max(by, 1.0) + 1) * 0.5));
    const int64_t mw = 2 * int64_t(rx) + rectWidth(B) + 1, mh = 2 * int64_t(ry) + rectHeight(B) + 1;
    if (mw > kMaxSurfaceSide || mh > kMaxSurfaceSide)
        return false;

    const int32_t type = filterType();
    const bool bevelKind = type == kBevelFilter || type == kGradientGlowFilter || type == kGradientBevelFilter;
    const bool invert = inner && !bevelKind;
    Mask mask;
    mask.width = int32_t(mw);
    mask.height = int32_t(mh);
    mask.area.xmin = B.xmin - rx - 1;
    mask.area.ymin = B.ymin - ry - 1;
    mask.area.xmax = mask.area.xmin + mask.width;
    mask.area.ymax = mask.area.ymin + mask.height;
    try {
        mask.bytes.assign(size_t(mw) * size_t(mh), invert ? 255 : 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const Rect taken = clipRect(clipRect(mask.area, sourceBounds), src.bounds());
    for (int32_t y = taken.ymin; y < taken.ymax && !taken.isEmpty(); ++y) {
        uint8_t* m = &mask.bytes[size_t(y - mask.area.ymin) * size_t(mw) + size_t(taken.xmin - mask.area.xmin)];
        if (src.hasAlpha()) {
            const uint32_t* row = src.row32(y);
            for (int32_t x = taken.xmin; x < taken.xmax; ++x)
                *m++ = uint8_t(invert ? 255 - (row[x] >> 24) : row[x] >> 24);
        } else {
            std::fill(m, m + rectWidth(taken), invert ? 0 : 255);
        }
    }
    if ((bx > 1.00001 || by > 1.00001) && q > 0 && !taken.isEmpty()) {
        // Rows without source pixels hold one value, which a blur along them keeps: only the
        // source's rows are blurred across. Down the columns, only those the samples below
        // read are blurred (the ones beside B).
        const int32_t fill = invert ? 255 : 0;
        const int32_t y0 = taken.ymin - mask.area.ymin, rows = rectHeight(taken);
        const int32_t x0 = std::max(B.xmin - 1 - mask.area.xmin, 0);
        const int32_t x1 = std::min(B.xmax + 1 - mask.area.xmin, mask.width);
        std::vector<uint8_t> scratch;
        try {
            scratch.assign(size_t(mw) * size_t(mh), uint8_t(fill));
        } catch (const std::bad_alloc&) {
            scratch.clear();
        }
        if (!scratch.empty() && x0 < x1 &&
            boxBlurAlpha(mask.bytes.data() + size_t(y0) * size_t(mw), mask.width, scratch.data() + y0, mask.height,
                         mask.width, rows, std::max(bx, 1.0), q))
            boxBlurAlpha(scratch.data() + size_t(x0) * size_t(mh), mask.height, mask.bytes.data() + x0, mask.width,
                         mask.height, x1 - x0, std::max(by, 1.0), q);
    }

    const uint32_t colorP = premultiplyColor(color | 0xFF000000u, color >> 24);
    const uint32_t shadowP = premultiplyColor(shadowColor | 0xFF000000u, shadowColor >> 24);
    const int32_t w11 = (256 - fy) * (256 - fx) / 256;
    const int32_t w01 = (256 - fy) * fx / 256;
    const int32_t w10 = (256 - fx) * fy / 256;
    const int32_t w00 = 256 - w11 - w01 - w10;
    // The four bytes of a bilinear sample; dx, dy step away from the anchor.
    auto sample = [&](int32_t sx, int32_t sy, int32_t dx, int32_t dy, bool outsideIsZero) -> int32_t {
        if (outsideIsZero && (!mask.inside(sx, sy) || !mask.inside(sx + dx, sy + dy)))
            return 0;
        const int32_t a = mask.at(sx, sy), b = mask.at(sx + dx, sy), c = mask.at(sx, sy + dy),
                      d = mask.at(sx + dx, sy + dy);
        if (a == b && a == c && a == d)
            return a;
        return (a * w11 + b * w01 + c * w10 + d * w00) >> 8;
    };
    const Rect srcSurfaceInSource = clipRect(sourceBounds, src.bounds());
    int32_t lastV = INT32_MIN;
    uint32_t c = 0;
    for (int32_t y = C.ymin; y < C.ymax; ++y) {
        uint32_t* out = dst.row32(y);
        const int32_t sy = y + shiftY;
        for (int32_t x = C.xmin; x < C.xmax; ++x) {
            const int32_t sx = x + shiftX;
            int32_t v;
            if (bevel)
                v = sample(sx + ox, sy + oy, 1, 1, true) - sample(sx - ox, sy - oy, -1, -1, true);
            else
                v = sample(sx - ox, sy - oy, -1, -1, false);
            if (v != lastV) {
                c = colourOf(v, colorP, shadowP);
                lastV = v;
            }
            const bool insideSource = sx >= 0 && sy >= 0 && sx < rectWidth(sourceBounds) && sy < rectHeight(sourceBounds);
            const uint32_t s = src.pixel32(sx, sy) | (src.hasAlpha() ? 0 : 0xFF000000u);
            uint32_t& d = out[x];
            if (inner) {
                if (!Rect::containsPoint(srcSurfaceInSource, Point{sx, sy}) || sx >= src.width || sy >= src.height) {
                    d = 0;
                } else if (!compositeSource || knockout) {
                    d = premultiplyColor(c, s >> 24);
                } else if ((d >> 24) == 255) {
                    d = blendOverValue(d, c, c >> 24);
                } else {
                    d = premultiplyColor(blendOverValue(unpremultiplyColor(d) | 0xFF000000u, c, c >> 24), d >> 24);
                }
            } else if (!knockout) {
                d = bevelKind && onTop && insideSource ? blendOverValue(d, c, c >> 24) : c;
            } else if (bevelKind && onTop) {
                d = c;
            } else {
                d = insideSource ? premultiplyColor(c, 255 - (s >> 24)) : c;
            }
        }
    }
    if (drawnUnder)
        copyPixels(src, dst, A, {R.xmin, R.ymin}, nullptr, {}, false);
    return true;
}

} // namespace vx
