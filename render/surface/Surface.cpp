/*
 * Moves rectangles of pixels between pictures of different formats by clipping both rectangles,
 * choosing a row kernel for the pair of formats and running it once per row. copyPixels is the
 * centre: clipBlitRects trims the rectangles with clipRect and mapBetween, kernelFor supplies the
 * kernel, and an overlapping self-copy reads from a temporary surface. scrollPixels is such a
 * self-copy. Rows are reached through bits and a signed stride, so bottom-up memory needs no
 * special case once borrow has set them up. The colour helpers work on 32-bit words, one channel
 * or one pair of channels at a time.
 */
#include "render/surface/Surface.h"

#include "render/Raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {

namespace {

// Returns 0 for an unknown format, which create treats as a failure.
int32_t bytesOf(uint8_t format)
{
    switch (format) {
    case kFormat8Bit: return 1;
    case kFormat555:
    case kFormat565: return 2;
    case kFormat24: return 3;
    case kFormat32:
    case kFormat32Alpha: return 4;
    default: return 0;
    }
}

// One row of a blit: count pixels from s to d; row and column place the dither pattern.
using BlitKernel = void (*)(uint8_t* d, const uint8_t* s, int32_t count, int32_t row, int32_t column);

// Goes through memcpy because a byte pointer promises no alignment for a wider read; the other
// load and store helpers do the same.
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Sets the two low bits of every non-zero value, so 63 becomes 255 and 1 becomes 7, while 0 stays
// exactly black.
inline uint32_t expand6(uint32_t g) { return g ? (g << 2) | 3 : 0; }

// s over d with every byte sum saturating at 255 (the vector unit's form of the sum).
inline uint32_t compositeSaturated(uint32_t s, uint32_t d)
{
    const uint32_t a = s >> 24;
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    // Scaling by 256 - a with a shift of 8 avoids a division and still reaches full white: a
    // source channel of 100 at alpha 100 over 255 gives 100 + (255 * 156 >> 8) = 100 + 155 = 255.
    // Only a colour above its own alpha can pass 255 and meet the cap below.
    const uint32_t k = 256 - a;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = ((s >> shift) & 0xFF) + ((((d >> shift) & 0xFF) * k) >> 8);
        out |= std::min<uint32_t>(c, 255) << shift;
    }
    return out;
}

void copy16(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t) { std::memmove(d, s, size_t(count) * 2); }
// Rows go through the library's copy, which picks the widest moves the processor has (a
// loop of 16-byte moves of our own ran about 1.25 times its time on rows of 640 and 1920
// pixels here).
void copy32(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t) { std::memmove(d, s, size_t(count) * 4); }
// Forces the alpha byte to 255, so whatever the unused top byte of an opaque source holds cannot
// become transparency in the destination.
void copyOpaque32(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t)
{
    for (int32_t i = 0; i < count; ++i)
        store32(d + 4 * i, load32(s + 4 * i) | 0xFF000000u);
}
// Serves opaque 32-bit destinations too: a destination alpha of 255 stays 255 under any valid
// source alpha, so the result needs no repair.
void composite32(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t)
{
    for (int32_t i = 0; i < count; ++i)
        store32(d + 4 * i, compositeSaturated(load32(s + 4 * i), load32(d + 4 * i)));
}
void copyTo24(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = load32(s + 4 * i);
        d[3 * i] = uint8_t(v);
        d[3 * i + 1] = uint8_t(v >> 8);
        d[3 * i + 2] = uint8_t(v >> 16);
    }
}
void compositeTo24(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = load32(s + 4 * i);
        const uint32_t a = v >> 24;
        // Alpha 0 leaves the destination bytes alone even if the source word still carries colour.
        if (a == 0)
            continue;
        for (int c = 0; c < 3; ++c) {
            const uint32_t sc = (v >> (8 * c)) & 0xFF;
            d[3 * i + c] = a == 255 ? uint8_t(sc) : uint8_t(sc + ((d[3 * i + c] * (256 - a)) >> 8));
        }
    }
}
void expand555(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = load16(s + 2 * i);
        // The 16-bit pixel supplies colour only, so the result is made opaque; its top bit is
        // masked away and has no effect.
        store32(d + 4 * i, 0xFF000000u | uint32_t(kExpand5[(p >> 10) & 31]) << 16 |
                               uint32_t(kExpand5[(p >> 5) & 31]) << 8 | kExpand5[p & 31]);
    }
}
void expand565(uint8_t* d, const uint8_t* s, int32_t count, int32_t, int32_t)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = load16(s + 2 * i);
        store32(d + 4 * i, 0xFF000000u | uint32_t(kExpand5[(p >> 11) & 31]) << 16 | expand6((p >> 5) & 63) << 8 |
                               kExpand5[p & 31]);
    }
}
// Adds a position-dependent step before the low three bits are dropped, so flat areas spread their
// rounding error over a 4 by 4 pattern. The cap is needed at the bright end: 255 plus a step of 1
// is 256, which shifts to 32 and would spill into the next field.
void dither555(uint8_t* d, const uint8_t* s, int32_t count, int32_t row, int32_t column)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = load32(s + 4 * i);
        const uint32_t k = kDither4[row & 3][(column + i) & 3];
        const uint32_t r = std::min<uint32_t>((((v >> 16) & 0xFF) + k) >> 3, 31);
        const uint32_t g = std::min<uint32_t>((((v >> 8) & 0xFF) + k) >> 3, 31);
        const uint32_t b = std::min<uint32_t>(((v & 0xFF) + k) >> 3, 31);
        store16(d + 2 * i, uint16_t(r << 10 | g << 5 | b));
    }
}
void dither565(uint8_t* d, const uint8_t* s, int32_t count, int32_t row, int32_t column)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = load32(s + 4 * i);
        const uint32_t k = kDither4[row & 3][(column + i) & 3];
        // Green keeps six bits and loses two, where red and blue lose three, so it gets only half
        // the dither step.
        const uint32_t rk = ((v >> 16) & 0xFF) + k, bk = (v & 0xFF) + k, e = ((v >> 8) & 0xFF) + k / 2;
        const uint32_t r = rk < 255 ? rk >> 3 : 31, b = bk < 255 ? bk >> 3 : 31, g = e < 255 ? e >> 2 : 63;
        store16(d + 2 * i, uint16_t(r << 11 | g << 5 | b));
    }
}
// The vector forms of compositing onto 16-bit targets: the destination is widened by
// shifting, the full dither step is added to every channel with saturation, and the top
// bits are packed.
template <bool k565>
void compositeDither16(uint8_t* d, const uint8_t* s, int32_t count, int32_t row, int32_t column)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = load32(s + 4 * i);
        const uint32_t a = v >> 24;
        if (a == 0)
            continue;
        const uint32_t k = kDither4[row & 3][(column + i) & 3];
        uint32_t r, g, b;
        if (a == 255) {
            r = (v >> 16) & 0xFF;
            g = (v >> 8) & 0xFF;
            b = v & 0xFF;
        } else {
            // Shifting leaves the low bits zero, so a full 5-bit channel reads back as 248 here,
            // not as the 255 that expand555 and expand565 would be expected to aim for. The dither
            // step is added after blending.
            const uint32_t p = load16(d + 2 * i);
            const uint32_t dr = k565 ? ((p >> 11) & 31) << 3 : ((p >> 10) & 31) << 3;
            const uint32_t dg = k565 ? ((p >> 5) & 63) << 2 : ((p >> 5) & 31) << 3;
            const uint32_t db = (p & 31) << 3;
            r = ((v >> 16) & 0xFF) + ((dr * (256 - a)) >> 8);
            g = ((v >> 8) & 0xFF) + ((dg * (256 - a)) >> 8);
            b = (v & 0xFF) + ((db * (256 - a)) >> 8);
        }
        // Saturating before the shift keeps each field in its own bits: 255 packs to 31, or to 63
        // for six-bit green. Unlike in dither565, green takes the whole step.
        r = std::min<uint32_t>(r + k, 255);
        g = std::min<uint32_t>(g + k, 255);
        b = std::min<uint32_t>(b + k, 255);
        store16(d + 2 * i, k565 ? uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                                : uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)));
    }
}

// Chooses the row function for a pair of formats; null means the pair is unsupported, and callers
// must test for it. 16-bit targets accept their own format or a 32-bit source, the 24-bit target
// accepts 32-bit sources only, and nothing reads from or writes to the 8-bit format. An ARGB
// source gets a compositing kernel for every target listed; replacing instead is decided in
// copyPixels.
BlitKernel kernelFor(uint8_t source, uint8_t destination)
{
    switch (destination) {
    case kFormat555:
        return source == kFormat555 ? copy16 : source == kFormat32 ? dither555
             : source == kFormat32Alpha ? compositeDither16<false> : nullptr;
    case kFormat565:
        return source == kFormat565 ? copy16 : source == kFormat32 ? dither565
             : source == kFormat32Alpha ? compositeDither16<true> : nullptr;
    case kFormat24:
        return source == kFormat32 ? copyTo24 : source == kFormat32Alpha ? compositeTo24 : nullptr;
    case kFormat32:
    case kFormat32Alpha:
        switch (source) {
        case kFormat555: return expand555;
        case kFormat565: return expand565;
        case kFormat32: return destination == kFormat32 ? copy32 : copyOpaque32;
        case kFormat32Alpha: return composite32;
        default: return nullptr;
        }
    default:
        return nullptr;
    }
}

} // namespace

bool Surface::create(int32_t w, int32_t h, uint8_t pixelFormat, int32_t maxSide)
{
    // Releasing first means that a failed create leaves a surface without pixels, not the previous
    // picture.
    release();
    const int32_t bpp = bytesOf(pixelFormat);
    if (w < 1 || h < 1 || w > maxSide || h > maxSide || bpp == 0)
        return false;
    // Rounds each row up to a multiple of four bytes: five 24-bit pixels take 15 bytes and get a
    // stride of 16.
    const int64_t rowBytes = (int64_t(w) * bpp + 3) & ~int64_t(3);
    try {
        storage.assign(size_t(rowBytes * h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bits = storage.data();
    stride = int32_t(rowBytes);
    width = w;
    height = h;
    format = pixelFormat;
    return true;
}

// Points at the target's memory without owning it, so that memory must outlive this surface's use.
// For a bottom-up target, row 0 is the last row in memory: with height 3 and stride 16, bits
// starts 32 bytes in and the stride becomes -16.
void Surface::borrow(const RasterSurface& target)
{
    release();
    width = target.width;
    height = target.height;
    format = target.format;
    if (target.bottomUp) {
        bits = target.bits + int64_t(target.height - 1) * target.stride;
        stride = -target.stride;
    } else {
        bits = target.bits;
        stride = target.stride;
    }
}

RasterSurface Surface::rasterView() const
{
    RasterSurface view;
    view.width = width;
    view.height = height;
    view.format = format;
    // Undoes borrow's flip: from the top row, two steps of -16 lead back to the lowest address,
    // and the view gets a positive stride plus the bottomUp mark.
    if (stride < 0) {
        view.bits = bits + int64_t(height - 1) * stride;
        view.stride = -stride;
        view.bottomUp = true;
    } else {
        view.bits = bits;
        view.stride = stride;
    }
    return view;
}

void Surface::release()
{
    // Assigning a new vector gives the memory back, whereas clear would keep its capacity. The
    // format is left as it was.
    storage = std::vector<uint8_t>();
    bits = nullptr;
    stride = width = height = 0;
}

Rect Surface::bounds() const { return makeRect(0, 0, width, height); }
int32_t Surface::bytesPerPixel() const { return bytesOf(format); }

uint32_t Surface::pixel32(int32_t x, int32_t y) const
{
    if (!is32() || !bits || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return row32(y)[x];
}

Rect makeRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    Rect r;
    r.xmin = x;
    r.ymin = y;
    // The far edge is summed in 64 bits and held at the integer limits, so x = 2147483000 with
    // width 2880 ends at 2147483647 and does not wrap to a negative edge.
    r.xmax = int32_t(std::clamp<int64_t>(int64_t(x) + w, INT32_MIN, INT32_MAX));
    r.ymax = int32_t(std::clamp<int64_t>(int64_t(y) + h, INT32_MIN, INT32_MAX));
    return r;
}

Rect clipRect(const Rect& r, const Rect& s)
{
    Rect out = Rect::intersect(r, s);
    // Turns an intersection without area into the empty state, so callers need to test only
    // isEmpty.
    if (!hasArea(out))
        out.setEmpty();
    return out;
}

Rect mapBetween(const Rect& inner, const Rect& from, const Rect& to)
{
    if (inner.isEmpty() || from.isEmpty() || to.isEmpty())
        return Rect();
    // Far-off rectangles (a destination point near the end of the integers) move past
    // the 32-bit range: worked out wide and held at its ends, where nothing is drawn.
    auto at = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Rect out;
    // The minimum edges move by the change in from's minimum and the maximum edges by the change
    // in its maximum. If from spans x 10 to 110 and to spans 30 to 110, an inner span of 0 to 100
    // becomes 20 to 100: both lose 20 pixels on the left.
    out.xmin = at(int64_t(inner.xmin) + to.xmin - from.xmin);
    out.ymin = at(int64_t(inner.ymin) + to.ymin - from.ymin);
    out.xmax = at(int64_t(inner.xmax) - from.xmax + to.xmax);
    out.ymax = at(int64_t(inner.ymax) - from.ymax + to.ymax);
    if (out.xmax <= out.xmin || out.ymax <= out.ymin)
        out.setEmpty();
    return out;
}

int32_t subtractRect(const Rect& cut, const Rect& from, Rect out[4])
{
    if (from.isEmpty())
        return 0;
    if (cut.isEmpty() || !Rect::intersects(cut, from)) {
        out[0] = from;
        return 1;
    }
    int32_t n = 0;
    auto add = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        if (x1 > x0 && y1 > y0) {
            out[n].xmin = x0;
            out[n].ymin = y0;
            out[n].xmax = x1;
            out[n].ymax = y1;
            ++n;
        }
    };
    // The left and right pieces take the full height, and the top and bottom pieces only the
    // columns between them, so no two pieces overlap. Cutting 3 to 6 on both axes from a square of
    // 0 to 10 gives areas 30, 40, 9 and 12, which with the 9 cut away make 100.
    if (from.xmin < cut.xmin)
        add(from.xmin, from.ymin, cut.xmin, from.ymax);
    if (cut.xmax < from.xmax)
        add(cut.xmax, from.ymin, from.xmax, from.ymax);
    const int32_t x0 = std::max(from.xmin, cut.xmin), x1 = std::min(from.xmax, cut.xmax);
    if (from.ymin < cut.ymin)
        add(x0, from.ymin, x1, cut.ymin);
    if (cut.ymax < from.ymax)
        add(x0, cut.ymax, x1, from.ymax);
    return n;
}

uint32_t premultiplyColor(uint32_t v, uint32_t a)
{
    if (a == 0)
        return 0;
    if (a >= 255)
        return v;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Divides by 255 with rounding but without a division. For a channel of 200 and a = 128, t
        // is 25727 and (25727 + 100 + 1) >> 8 is 100, the nearest integer to 100.39.
        const uint32_t t = ((v >> shift) & 0xFF) * a + 127;
        out |= (((t + (t >> 8) + 1) >> 8) & 0xFF) << shift;
    }
    return out;
}

namespace {
// Holds 255 / a in units of 1/256, so that restoring a colour costs one multiplication per
// channel. Alpha 128 gives 510; entry 0 is set by hand because it has no quotient.
struct UnpremultiplyTable {
    uint32_t factor[256];
    UnpremultiplyTable()
    {
        factor[0] = 0;
        for (uint32_t a = 1; a < 256; ++a)
            factor[a] = 65280 / a;
    }
};
const UnpremultiplyTable kUnpremultiply;
} // namespace

uint32_t unpremultiplyColor(uint32_t s)
{
    const uint32_t a = s >> 24;
    if (s == 0 || a == 255)
        return s;
    // With alpha 0 the factor is 0, so stray colour disappears. With alpha 100 the factor is 652,
    // and an invalid channel of 200 works out at 509 before the cap brings it to 255.
    const uint32_t m = kUnpremultiply.factor[a];
    uint32_t out = s & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min<uint32_t>((((s >> shift) & 0xFF) * m + 127) >> 8, 255) << shift;
    return out;
}

uint32_t blendOverValue(uint32_t dst, uint32_t src, uint32_t weight)
{
    const uint32_t k = 256 - weight;
    // Handles two channels per multiplication: masking leaves eight free bits above each one, and
    // 255 * 256 still fits in 16 bits. The weight must therefore lie between 0 and 256.
    const uint32_t rb = ((((dst & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu);
    const uint32_t ag = (((((dst >> 8) & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu) << 8;
    // This is a plain addition of whole words, so each source channel and its scaled destination
    // channel must total at most 255, or the carry changes the next channel.
    return src + rb + ag;
}

bool clipBlitRects(const Surface& src, const Surface& dst, Rect& srcRect, Rect& dstRect)
{
    Rect s = clipRect(srcRect, src.bounds());
    if (s.isEmpty())
        return false;
    // Each cut is carried over to the other rectangle. Source x -10 to 90 aimed at 0 to 100 is
    // first cut to 0 to 90, which moves the destination to 10 to 100; a destination 50 wide then
    // cuts that to 10 to 50, and the source follows to 0 to 40.
    Rect d = mapBetween(dstRect, srcRect, s);
    Rect dc = clipRect(d, dst.bounds());
    if (dc.isEmpty())
        return false;
    s = mapBetween(s, d, dc);
    if (s.isEmpty())
        return false;
    // The caller's rectangles are written only on success; a false return leaves them unchanged.
    srcRect = s;
    dstRect = dc;
    return true;
}

bool copyPixels(const Surface& src, Surface& dst, Rect srcRect, Point dstPoint, const Surface* alphaSource,
                Point alphaPoint, bool copyMode, Rect* changed)
{
    if (!src.valid() || !dst.valid() || srcRect.isEmpty())
        return false;
    Rect dstRect = makeRect(dstPoint.x, dstPoint.y, rectWidth(srcRect), rectHeight(srcRect));
    // The rectangle before clipping is kept because alphaPoint matches its corner, so whatever
    // clipping removes at the left or top must also shift the mask.
    const Rect srcBefore = srcRect;
    if (!clipBlitRects(src, dst, srcRect, dstRect))
        return false;
    const bool withAlpha = alphaSource && alphaSource->valid() && alphaSource->is32();
    Rect alphaRect;
    if (withAlpha) {
        // The alpha picture lines up with the (unclipped) source rectangle at alphaPoint.
        alphaRect = makeRect(alphaPoint.x + (srcRect.xmin - srcBefore.xmin), alphaPoint.y + (srcRect.ymin - srcBefore.ymin),
                             rectWidth(srcRect), rectHeight(srcRect));
        Rect a = clipRect(alphaRect, alphaSource->bounds());
        if (a.isEmpty())
            return false;
        // Pixels outside the mask picture are not drawn: its clipping cuts the source and
        // destination by the same amounts.
        srcRect = mapBetween(srcRect, alphaRect, a);
        dstRect = mapBetween(dstRect, alphaRect, a);
        alphaRect = a;
        if (srcRect.isEmpty() || dstRect.isEmpty())
            return false;
    }
    // A masked source counts as ARGB whatever its own format, because its rows are converted to
    // ARGB and scaled before the kernel sees them.
    const uint8_t sourceFormat = withAlpha ? uint8_t(kFormat32Alpha) : src.format;
    BlitKernel kernel = kernelFor(sourceFormat, dst.format);
    // Copy mode replaces the kernel for this pair only; an ARGB source on an opaque target keeps
    // its compositing kernel.
    if (copyMode && sourceFormat == kFormat32Alpha && dst.format == kFormat32Alpha)
        kernel = copy32;
    if (!kernel)
        return false;
    if (changed)
        *changed = dstRect;
    const int32_t w = rectWidth(srcRect), h = rectHeight(srcRect);

    // One picture copied onto itself: when the two rectangles overlap, a row written early
    // could be read later, so the source part goes through a copy first.
    Surface temporary;
    const Surface* from = &src;
    // The same picture is recognised by the address of row 0.
    if (src.bits == dst.bits && !clipRect(srcRect, dstRect).isEmpty()) {
        // The side limit is lifted because the surfaces may be borrowed and larger than the
        // default maximum.
        if (!temporary.create(w, h, src.format, INT32_MAX))
            return false;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(temporary.pixelAddress(0, y), src.pixelAddress(srcRect.xmin, srcRect.ymin + y),
                        size_t(w) * src.bytesPerPixel());
        from = &temporary;
        srcRect = makeRect(0, 0, w, h);
    }

    if (!withAlpha) {
        // Absolute destination coordinates go to the kernel, so the dither pattern continues
        // without a seam across neighbouring blits.
        for (int32_t y = 0; y < h; ++y)
            kernel(dst.pixelAddress(dstRect.xmin, dstRect.ymin + y), from->pixelAddress(srcRect.xmin, srcRect.ymin + y),
                   w, dstRect.ymin + y, dstRect.xmin);
        return true;
    }
    // kernelFor would return composite32 for an ARGB source, which would blend each row with what
    // the previous one left in the work buffer; a plain copy is needed here.
    BlitKernel toArgb = from->format == kFormat32Alpha ? copy32 : kernelFor(from->format, kFormat32Alpha);
    if (!toArgb)
        return false;
    // The destination may also be the alpha picture: its alpha is read from a copy when
    // rows written early could be read later.
    Surface alphaCopy;
    if (alphaSource->bits == dst.bits && !clipRect(alphaRect, dstRect).isEmpty()) {
        if (!alphaCopy.create(w, h, kFormat32Alpha, INT32_MAX))
            return false;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(alphaCopy.row32(y), alphaSource->row32(alphaRect.ymin + y) + alphaRect.xmin, size_t(w) * 4);
        alphaSource = &alphaCopy;
        alphaRect = makeRect(0, 0, w, h);
    }
    std::vector<uint32_t> work(size_t(w) + 1);
    uint8_t* workBytes = reinterpret_cast<uint8_t*>(work.data());
    for (int32_t y = 0; y < h; ++y) {
        toArgb(workBytes, from->pixelAddress(srcRect.xmin, srcRect.ymin + y), w, 0, 0);
        const uint32_t* alphaRow = alphaSource->row32(alphaRect.ymin + y) + alphaRect.xmin;
        for (int32_t x = 0; x < w; ++x) {
            // Mask alpha 255 is skipped rather than multiplied, since 255 * 255 >> 8 is 254 and
            // would darken the pixel slightly. All four bytes are scaled, which keeps the word
            // premultiplied.
            const uint32_t a = alphaRow[x] >> 24;
            if (a == 0) {
                work[x] = 0;
            } else if (a != 255) {
                const uint32_t p = work[x];
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    out |= ((((p >> shift) & 0xFF) * a) >> 8) << shift;
                work[x] = out;
            }
        }
        // Pixels masked to 0 leave the destination as it was under a compositing kernel, but clear
        // it under copy32.
        kernel(dst.pixelAddress(dstRect.xmin, dstRect.ymin + y), workBytes, w, dstRect.ymin + y, dstRect.xmin);
    }
    return true;
}

bool scrollPixels(Surface& surface, int32_t dx, int32_t dy)
{
    const int64_t w = surface.width, h = surface.height;
    // In 64 bits: the most negative distance has no 32-bit opposite.
    if (!surface.valid() || dx >= w || -int64_t(dx) >= w || dy >= h || -int64_t(dy) >= h || (dx == 0 && dy == 0))
        return false;
    // The source is the part that stays inside after the move: at width 100, dx = 10 moves columns
    // 0 to 90 to x = 10, and dx = -10 moves columns 10 to 100 to x = 0.
    const Rect from = makeRect(std::max(0, -dx), std::max(0, -dy), int32_t(w - std::abs(int64_t(dx))),
                               int32_t(h - std::abs(int64_t(dy))));
    // Copy mode makes ARGB pixels replace what they land on instead of blending with it, and
    // copyPixels takes care of the overlap.
    copyPixels(surface, surface, from, {std::max(0, dx), std::max(0, dy)}, nullptr, {}, true);
    return true;
}

void fillRect(Surface& surface, const Rect& rect, uint32_t value)
{
    if (!surface.valid() || !surface.is32())
        return;
    const Rect r = clipRect(rect, surface.bounds());
    if (r.isEmpty())
        return;
    for (int32_t y = r.ymin; y < r.ymax; ++y)
        std::fill(surface.row32(y) + r.xmin, surface.row32(y) + r.xmax, value);
}

} // namespace vx
