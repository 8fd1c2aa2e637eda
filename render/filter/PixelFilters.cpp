// The per-pixel filters: convolution (with a fixed-point form for small integer 3 x 3
// kernels), the 4 x 5 colour matrix (with its prepared fixed-point and alpha-only forms)
// and the displacement map.

#include "render/filter/BitmapFilter.h"

#include "render/bitmapdata/BitmapData.h"
#include "runtime/Numeric.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx {

namespace {

// Reads pixels from a source surface, computes new colours and writes them into a clipped
// rectangle of a destination surface. Surfaces with alpha hold premultiplied colour, so the
// convolution and the general colour matrix work on straight values and premultiply again on
// writing, while displaced source pixels are blended as stored. Convolution splits its area into
// an interior for integer arithmetic and a border for floatPath, the colour matrix sends each
// pixel through filterPixel, and the displacement map fills, copies and then displaces.
// Convolution and displacement copy a source that shares its pixels with the destination; the
// colour matrix orders its rows instead.
inline int32_t clampByte(int32_t v) { return std::clamp(v, 0, 255); }

// Inputs may lie outside 0..255, since filter sums overshoot; each is clamped before it is shifted
// so that it cannot spill into a neighbouring channel. The alpha byte is 255, which is the form
// premultiplyColor is given throughout.
inline uint32_t packStraight(int32_t r, int32_t g, int32_t b)
{
    return 0xFF000000u | uint32_t(clampByte(r)) << 16 | uint32_t(clampByte(g)) << 8 | uint32_t(clampByte(b));
}

// Colour channels scaled by a with the rounding of the fixed-point paths.
inline uint32_t scaleByAlpha(uint32_t p, uint32_t a)
{
    if (a == 255)
        return p | 0xFF000000u;
    if (a == 0)
        return 0;
    // The alpha byte of p is ignored and replaced by a, so callers can pass a colour with an empty
    // top byte.
    uint32_t out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        // Stands in for a division by 255. For channel 200 and alpha 128, t is 25600 and (25600 +
        // 100 + 1) >> 8 gives 100; channel 255 gives back exactly 128.
        const uint32_t t = ((p >> shift) & 0xFF) * a;
        out |= (((t + (t >> 8) + 1) >> 8) & 0xFF) << shift;
    }
    return out;
}

// A picture of its own when the filter reads and writes one surface.
const Surface* separateSource(const Surface& src, const Surface& dst, Surface& copy)
{
    // The test compares pixel storage, not Surface objects. In the copying case the result points
    // at the caller's copy, which must therefore outlive every use of it; null means that the copy
    // could not be created.
    if (src.bits != dst.bits)
        return &src;
    if (!copy.create(src.width, src.height, src.format, INT32_MAX))
        return nullptr;
    copyPixels(src, copy, src.bounds(), {0, 0}, nullptr, {}, true);
    return &copy;
}

} // namespace

// ---- convolution ----

void ConvolutionFilter::floatPath(const Surface& src, const Rect& sourceBounds, Surface& dst, const Rect& area,
                                  int32_t dx, int32_t dy) const
{
    // area: destination pixels; (x - dx, y - dy) is the kernel centre in the source.
    if (area.isEmpty())
        return;
    // A zero divisor counts as 1, so the sums are used undivided.
    const float reciprocal = divisor == 0.0f ? 1.0f : 1.0f / divisor;
    // Before a round-to-nearest conversion, taking off 0.499 comes close to truncating: 10.9
    // becomes 10.401 and gives 10, while a whole 10 becomes 9.501 and still gives 10.
    const float biasAdjusted = bias - 0.499f;
    // Source coordinates start at 0 here, and only the size of sourceBounds counts. The smaller of
    // that size and the surface's keeps reads inside the pixels.
    const int32_t width = std::min(rectWidth(sourceBounds), src.width);
    const int32_t height = std::min(rectHeight(sourceBounds), src.height);
    const bool empty = width <= 0 || height <= 0;

    // The coefficients that contribute, in kernel order, as offsets from the kernel centre.
    struct Tap {
        int32_t ox, oy;
        float w;
        int32_t iw;
    };
    std::vector<Tap> taps;
    int32_t oxMin = 0, oxMax = 0, oyMin = 0, oyMax = 0;
    double magnitude = 0;
    bool integral = true;
    for (int32_t k = 0; k < matrixY; ++k) {
        for (int32_t l = 0; l < matrixX; ++l) {
            const float w = matrix[size_t(k) * size_t(matrixX) + size_t(l)];
            // Zero coefficients add nothing, and leaving them out also narrows the extents below,
            // so more centres count as wholly outside the source.
            if (w == 0)
                continue;
            const Tap t{l - matrixX / 2, k - matrixY / 2, w, 0};
            // The extents start from the first tap rather than from 0, because the centre need not
            // contribute. A kernel with weights only in its right column, 3 wide, has oxMin =
            // oxMax = 1.
            if (taps.empty()) {
                oxMin = oxMax = t.ox;
                oyMin = oyMax = t.oy;
            }
            oxMin = std::min(oxMin, t.ox), oxMax = std::max(oxMax, t.ox);
            oyMin = std::min(oyMin, t.oy), oyMax = std::max(oyMax, t.oy);
            integral = integral && std::isfinite(w) && std::trunc(w) == w;
            magnitude += std::fabs(double(w));
            taps.push_back(t);
        }
    }
    // Whole coefficients whose sums stay within 2^24 give the same f32 sums summed as integers.
    integral = integral && magnitude * 255.0 <= 16777216.0;
    if (integral)
        for (Tap& t : taps)
            t.iw = int32_t(t.w);

    // A kernel that lies wholly left of (or above) the source reads the same pixels wherever it
    // stands there, and likewise right of (or below) it: such centres share one representative.
    auto canonical = [&](int32_t c, int32_t lo, int32_t hi, int32_t size) {
        // With no source pixels every fetch yields color, so one centre serves for all.
        if (empty)
            return int32_t(0);
        // The addition is done in 64 bits so that a far centre cannot overflow. With offsets -1..1
        // and size 10, centre -50 becomes -2 and centre 40 becomes 11, the nearest centres whose
        // taps all miss the source.
        if (int64_t(c) + hi < 0)
            return -hi - 1;
        if (int64_t(c) + lo >= size)
            return size - lo;
        return c;
    };

    // The straight colour of the source pixels the area's kernels can reach.
    const int32_t cxFirst = area.xmin - dx, cxLast = area.xmax - 1 - dx;
    const int32_t cyFirst = area.ymin - dy, cyLast = area.ymax - 1 - dy;
    Rect reach{};
    std::vector<uint32_t> straight;
    if (!empty && !taps.empty()) {
        // Both ends are clamped into the source, so at least one column and one row are kept even
        // when the area lies far outside. Clamped fetches need those edge pixels.
        reach.xmin = std::clamp(cxFirst + oxMin, 0, width - 1);
        reach.xmax = std::clamp(cxLast + oxMax, 0, width - 1) + 1;
        reach.ymin = std::clamp(cyFirst + oyMin, 0, height - 1);
        reach.ymax = std::clamp(cyLast + oyMax, 0, height - 1) + 1;
        straight.resize(size_t(rectWidth(reach)) * size_t(rectHeight(reach)));
        uint32_t* to = straight.data();
        // Converting once here saves unpremultiplying the same pixel again for every tap that
        // reads it.
        for (int32_t y = reach.ymin; y < reach.ymax; ++y) {
            const uint32_t* from = src.row32(y);
            for (int32_t x = reach.xmin; x < reach.xmax; ++x)
                *to++ = src.hasAlpha() ? unpremultiplyColor(from[x]) : (from[x] | 0xFF000000u);
        }
    }
    const size_t reachWidth = size_t(rectWidth(reach));
    // Coordinates that get past the range checks must fall within reach, since the index into
    // straight is not checked. That holds because reach covers every centre of the area widened by
    // the tap extents.
    auto fetch = [&](int32_t x, int32_t y) -> uint32_t {
        if (clamp) {
            x = std::clamp(x, 0, std::max(width - 1, 0));
            y = std::clamp(y, 0, std::max(height - 1, 0));
        } else if (x < 0 || y < 0 || x >= width || y >= height) {
            return color;
        }
        // Needed for clamp mode, where an empty source turns every coordinate into 0 and straight
        // holds nothing to index.
        if (empty)
            return color;
        return straight[size_t(y - reach.ymin) * reachWidth + size_t(x - reach.xmin)];
    };

    // The colour (alpha 255) and the computed alpha of the kernel centred on (cx, cy).
    struct Result {
        uint32_t pixel;
        int32_t alpha;
    };
    // Both branches feed the same scaling and rounding, so they differ only in how the sums are
    // built. With no taps the sums stay 0 and each channel comes from the bias alone.
    auto convolve = [&](int32_t cx, int32_t cy) -> Result {
        float r = 0, g = 0, b = 0, a = 0;
        if (integral) {
            int32_t ir = 0, ig = 0, ib = 0, ia = 0;
            for (const Tap& t : taps) {
                const uint32_t p = fetch(cx + t.ox, cy + t.oy);
                ir += int32_t((p >> 16) & 0xFF) * t.iw;
                ig += int32_t((p >> 8) & 0xFF) * t.iw;
                ib += int32_t(p & 0xFF) * t.iw;
                ia += int32_t(p >> 24) * t.iw;
            }
            r = float(ir), g = float(ig), b = float(ib), a = float(ia);
        } else {
            for (const Tap& t : taps) {
                const uint32_t p = fetch(cx + t.ox, cy + t.oy);
                r += float((p >> 16) & 0xFF) * t.w;
                g += float((p >> 8) & 0xFF) * t.w;
                b += float(p & 0xFF) * t.w;
                a += float(p >> 24) * t.w;
            }
        }
        return {packStraight(roundFloatToInt32(r * reciprocal + biasAdjusted),
                             roundFloatToInt32(g * reciprocal + biasAdjusted),
                             roundFloatToInt32(b * reciprocal + biasAdjusted)),
                clampByte(roundFloatToInt32(a * reciprocal + biasAdjusted))};
    };

    // One row of results, reused while the representative row stays the same.
    std::vector<Result> row(size_t(rectWidth(area)));
    // A separate flag is needed because any int32 value, 0 included, can be a real row key.
    bool rowKnown = false;
    int32_t rowKey = 0;
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        const int32_t cy = y - dy;
        const int32_t key = canonical(cy, oyMin, oyMax, height);
        if (!rowKnown || key != rowKey) {
            bool have = false;
            int32_t lastColumn = 0;
            Result last{};
            for (int32_t x = area.xmin; x < area.xmax; ++x) {
                const int32_t column = canonical(x - dx, oxMin, oxMax, width);
                // Neighbouring columns that share a representative reuse the last result, so a
                // wide stretch beside the source costs one convolution per row.
                if (!have || column != lastColumn)
                    last = convolve(column, key), lastColumn = column, have = true;
                row[size_t(x - area.xmin)] = last;
            }
            rowKnown = true;
            rowKey = key;
        }
        uint32_t* out = dst.row32(y);
        for (int32_t x = area.xmin; x < area.xmax; ++x) {
            const int32_t cx = x - dx;
            const Result& res = row[size_t(x - area.xmin)];
            uint32_t pixel = res.pixel;
            if (dst.hasAlpha()) {
                int32_t alpha = res.alpha;
                // Preserved alpha belongs to the true centre (cx, cy), not to the representative
                // one, so it cannot be stored in the cached row and is looked up for each pixel.
                if (preserveAlpha) {
                    int32_t px = cx, py = cy;
                    if (clamp) {
                        px = std::clamp(px, 0, std::max(width - 1, 0));
                        py = std::clamp(py, 0, std::max(height - 1, 0));
                    }
                    // Outside the source the alpha of color is used as it is; the forced 255
                    // applies only to pixels read from a source without alpha.
                    alpha = int32_t((px < 0 || py < 0 || px >= width || py >= height ? color : src.pixel32(px, py) |
                                     (src.hasAlpha() ? 0 : 0xFF000000u)) >> 24);
                }
                if (alpha != 255)
                    pixel = premultiplyColor(pixel, uint32_t(alpha));
            }
            out[x] = pixel;
        }
    }
}

// Returns true when there is nothing to draw, and false when a surface is not 32-bit or the source
// copy fails; in the false cases nothing has been written yet.
bool ConvolutionFilter::apply(const Surface& srcIn, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                              const Rect& sourceBounds, FilterScale)
{
    // Rectangles may lie anywhere in the 32-bit plane: the corners moved by the kernel and
    // the distance between source and destination are worked out in 64 bits.
    const int32_t hx = matrixX >> 1, hy = matrixY >> 1;
    if (dstRect.isEmpty())
        return true;
    // R: dstRect moved by the kernel's half size; C: the part of it on the destination.
    const int64_t rx = int64_t(dstRect.xmin) + hx, ry = int64_t(dstRect.ymin) + hy;
    const int64_t rw = int64_t(dstRect.xmax) - dstRect.xmin, rh = int64_t(dstRect.ymax) - dstRect.ymin;
    const int64_t cx0 = std::max<int64_t>(rx, 0), cx1 = std::min<int64_t>(rx + rw, dst.width);
    const int64_t cy0 = std::max<int64_t>(ry, 0), cy1 = std::min<int64_t>(ry + rh, dst.height);
    if (cx0 >= cx1 || cy0 >= cy1)
        return true;
    const Rect C = makeRect(int32_t(cx0), int32_t(cy0), int32_t(cx1 - cx0), int32_t(cy1 - cy0));
    // Destination pixel (x, y) of C has its kernel centre at (x - dx, y - dy) in the source.
    const int64_t dx64 = rx - (int64_t(srcRect.xmin) - hx), dy64 = ry - (int64_t(srcRect.ymin) - hy);
    // The size test also protects floatPath, which indexes matrix by matrixX and matrixY without
    // checking.
    if (matrixX == 0 || matrixY == 0 || matrix.size() < size_t(matrixX) * size_t(matrixY)) {
        // No kernel: the source is copied. Source corners far outside the source copy nothing
        // wherever they are, so they are held within 32 bits.
        constexpr int64_t kFar = int64_t(1) << 30;
        const int64_t sx = std::clamp<int64_t>(cx0 - rx + srcRect.xmin, -kFar, kFar);
        const int64_t sy = std::clamp<int64_t>(cy0 - ry + srcRect.ymin, -kFar, kFar);
        copyPixels(srcIn, dst, makeRect(int32_t(sx), int32_t(sy), rectWidth(C), rectHeight(C)), {C.xmin, C.ymin},
                   nullptr, {}, true);
        return true;
    }
    if (!srcIn.is32() || !dst.is32())
        return false;
    // A kernel centre beyond the source by more than the kernel reads what every such centre
    // reads; a distance past all of the pictures and the kernel together is held there, so
    // centres and kernel positions stay well within 32 bits.
    const int64_t far = int64_t(srcIn.width) + srcIn.height + dst.width + dst.height + matrixX + matrixY + 2;
    const int32_t dx = int32_t(std::clamp(dx64, -far, far)), dy = int32_t(std::clamp(dy64, -far, far));
    Surface copy;
    const Surface* srcp = separateSource(srcIn, dst, copy);
    if (!srcp)
        return false;
    const Surface& src = *srcp;
    // The integer code further down reads nine coefficients and divides by divisor, so it relies
    // on useFixedPoint holding only for 3 x 3 kernels with a usable divisor.
    if (!useFixedPoint()) {
        floatPath(src, sourceBounds, dst, C, dx, dy);
        return true;
    }
    const int32_t width = std::min(rectWidth(sourceBounds), src.width);
    const int32_t height = std::min(rectHeight(sourceBounds), src.height);
    // Centres whose whole 3 x 3 neighbourhood lies in the source. With width 10 they are columns 1
    // to 8, so the loop below can read its nine pixels without range checks.
    Rect interior = makeRect(1 + dx, 1 + dy, width - 2, height - 2);
    interior = clipRect(interior, C);
    Rect parts[4];
    // The rest of C, at most four rectangles, goes through floatPath, which handles taps beyond
    // the edge. With no interior that is all of C.
    const int32_t count = interior.isEmpty() ? (parts[0] = C, 1) : subtractRect(interior, C, parts);
    for (int32_t i = 0; i < count; ++i)
        floatPath(src, sourceBounds, dst, parts[i], dx, dy);
    if (interior.isEmpty())
        return true;
    // Division becomes a multiplication and a shift by 16. The added 1 stops exact multiples from
    // falling one short: for divisor 9, m is 7282 and a sum of 900 gives 100, where 7281 would
    // give 99.
    const uint32_t m = uint32_t(65536.0 / double(divisor)) + 1;
    int32_t w[9];
    for (int i = 0; i < 9; ++i)
        w[i] = int32_t(matrix[size_t(i)]);
    const int32_t b = int32_t(bias);
    for (int32_t y = interior.ymin; y < interior.ymax; ++y) {
        uint32_t* out = dst.row32(y);
        const int32_t cy = y - dy;
        for (int32_t x = interior.xmin; x < interior.xmax; ++x) {
            const int32_t cx = x - dx;
            // Order is blue, green, red, alpha. Sums are cut to 16 bits after each term, so a
            // total must fit -32768..32767 to be right; the choice of fixed-point kernels has to
            // ensure that.
            int16_t sums[4] = {0, 0, 0, 0};
            for (int k = 0; k < 9; ++k) {
                uint32_t p = src.row32(cy - 1 + k / 3)[cx - 1 + k % 3];
                if (src.hasAlpha() && (p >> 24) < 255)
                    p = unpremultiplyColor(p);
                else if (!src.hasAlpha())
                    p |= 0xFF000000u;
                for (int c = 0; c < 4; ++c)
                    sums[c] = int16_t(sums[c] + int16_t(((p >> (8 * c)) & 0xFF) * w[k]));
            }
            int32_t ch[4];
            for (int c = 0; c < 4; ++c) {
                const int64_t v = (int64_t(sums[c]) * m) >> 16;
                // The value is held to -1..256 while still 64 bits wide, so narrowing cannot wrap
                // a large result back into the byte range.
                ch[c] = clampByte(int32_t(std::clamp<int64_t>(v + b, -1, 256)));
            }
            const uint32_t pixel = uint32_t(ch[2]) << 16 | uint32_t(ch[1]) << 8 | uint32_t(ch[0]);
            if (!dst.hasAlpha()) {
                out[x] = pixel | 0xFF000000u;
                continue;
            }
            uint32_t a = preserveAlpha ? (src.row32(cy)[cx] | (src.hasAlpha() ? 0 : 0xFF000000u)) >> 24 : uint32_t(ch[3]);
            out[x] = scaleByAlpha(pixel, a);
        }
    }
    return true;
}

// ---- colour matrix ----

uint32_t ColorMatrixFilter::filterPixel(uint32_t s, bool sourceAlpha, bool destinationAlpha) const
{
    // Scaling all four premultiplied channels by one factor keeps them consistent, so no
    // unpremultiplying is needed. Two channels share each multiplication, which works while f is
    // 0..256 because a product then fits in 16 bits. With matrix[18] at 0.5, f is 128 and 200
    // becomes 100.
    if (identity) {
        const uint32_t f = uint32_t(int32_t(matrix[18] * 256.0f));
        const uint32_t rb = (((s & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
        const uint32_t ag = ((((s >> 8) & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
        return rb | ag << 8;
    }
    // All four inputs are zero, so only the constant column of the matrix counts, and there is no
    // zero alpha to divide by. An alpha offset of 255 turns such an empty pixel opaque.
    if (s == 0) {
        const int32_t r = clampByte(roundFloatToInt32(matrix[4])), g = clampByte(roundFloatToInt32(matrix[9]));
        const int32_t b = clampByte(roundFloatToInt32(matrix[14])), a = clampByte(roundFloatToInt32(matrix[19]));
        const uint32_t p = packStraight(r, g, b);
        return destinationAlpha ? premultiplyColor(p, uint32_t(a)) : p;
    }
    const uint32_t u = sourceAlpha ? unpremultiplyColor(s) : (s | 0xFF000000u);
    const int32_t in[4] = {int32_t((u >> 16) & 0xFF), int32_t((u >> 8) & 0xFF), int32_t(u & 0xFF), int32_t(u >> 24)};
    if (fastPath) {
        // Output order blue, green, red, alpha; 16-bit lanes as the vector unit has them.
        int32_t out[4];
        for (int k = 0; k < 4; ++k) {
            int16_t acc = 0;
            for (int input = 0; input < 4; ++input) {
                // An input times 128 is at most 32640 and fits 16 bits. A coefficient of 2048
                // stands for 1.0: input 200 gives 25600 * 2048 >> 16 = 800, and the final shift by
                // 2 brings back 200. fixedOffsets are thus in quarter levels.
                const int32_t product = (int32_t(int16_t(in[input] * 128)) * fixedCoefficients[input * 4 + k]) >> 16;
                acc = int16_t(acc + int16_t(product));
            }
            acc = int16_t(acc + fixedOffsets[k]);
            out[k] = clampByte(acc >> 2);
        }
        const uint32_t pixel = packStraight(out[2], out[1], out[0]);
        if (!destinationAlpha)
            return pixel;
        return scaleByAlpha(pixel, uint32_t(out[3]));
    }
    int32_t out[4];
    for (int row = 0; row < 4; ++row) {
        const float* m = matrix + row * 5;
        const double v = double(in[2]) * m[2] + double(in[1]) * m[1] + double(in[0]) * m[0] + double(in[3]) * m[3] +
                         double(m[4]);
        // The clamp keeps the value within int32 before conversion, however large the coefficients
        // are.
        out[row] = roundToInt32(std::clamp(v, -1e9, 1e9));
    }
    const uint32_t pixel = packStraight(out[0], out[1], out[2]);
    // Alpha of 255 or more needs no premultiplying, and a negative alpha is raised to 0 below
    // before it becomes unsigned.
    if (!destinationAlpha || out[3] >= 255)
        return pixel;
    return premultiplyColor(pixel, uint32_t(std::max(out[3], 0)));
}

bool ColorMatrixFilter::apply(const Surface& src, const Rect& srcRectIn, Surface& dst, const Rect& dstRectIn,
                              const Rect&, FilterScale)
{
    Rect srcRect = srcRectIn;
    // Only the corner of dstRectIn is used; the size comes from the source rectangle, and
    // clipBlitRects then trims the two together.
    Rect dstRect = makeRect(dstRectIn.xmin, dstRectIn.ymin, rectWidth(srcRectIn), rectHeight(srcRectIn));
    if (!src.valid() || !dst.valid() || !clipBlitRects(src, dst, srcRect, dstRect))
        return true;
    if (!src.is32() || !dst.is32())
        return false;
    const int32_t w = rectWidth(srcRect);
    // Rows written before could be read later when the source is the destination moved
    // down: the source rows are visited from the far end then (each row is copied before
    // it is written, so moving along a row needs nothing).
    const int32_t h = rectHeight(srcRect);
    const bool upwards = src.bits == dst.bits && dstRect.ymin > srcRect.ymin;
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int32_t k = 0; k < h; ++k) {
        const int32_t y = upwards ? h - 1 - k : k;
        const uint32_t* in = src.row32(srcRect.ymin + y) + srcRect.xmin;
        std::copy(in, in + w, row.begin());
        uint32_t* out = dst.row32(dstRect.ymin + y) + dstRect.xmin;
        for (int32_t x = 0; x < w; ++x) {
            uint32_t s = row[size_t(x)];
            // The top byte of a source without alpha carries no meaning. Setting it also keeps
            // black from reaching filterPixel as 0, where it would be taken for an empty pixel.
            if (!src.hasAlpha())
                s |= 0xFF000000u;
            out[x] = filterPixel(s, src.hasAlpha(), dst.hasAlpha());
            // The alpha-only branch of filterPixel returns a scaled alpha whatever the destination
            // is, so the opaque byte is restored here.
            if (!dst.hasAlpha())
                out[x] |= 0xFF000000u;
        }
    }
    return true;
}

// ---- displacement map ----

bool DisplacementMapFilter::apply(const Surface& srcIn, const Rect& srcRect, Surface& dst, const Rect& dstRect,
                                  const Rect& sourceBounds, FilterScale scale)
{
    if (!dst.valid() || !dst.is32() || !srcIn.is32())
        return false;
    const Surface* map = nullptr;
    if (m_map && m_map->isValid()) {
        // Sizes are rounded up unless the fraction is tiny: 11 * 1.5 = 16.5 gives 17, while 10 *
        // 1.5 gives 15.
        const double ww = std::trunc(m_map->width() * scale.x + 0.99), wh = std::trunc(m_map->height() * scale.y + 0.99);
        const int32_t mw = int32_t(clampDouble(ww, 0, kMaxSurfaceSide)), mh = int32_t(clampDouble(wh, 0, kMaxSurfaceSide));
        map = (mw == m_map->width() && mh == m_map->height()) ? &m_map->surface : m_map->scaledTo(mw, mh);
    }
    // The maxOffsetX and maxOffsetY values are read just below, so this call has to come first.
    updateMaxOffsets();
    // A scale that is not a number (scripts make one from an undefined value) displaces
    // nothing, as it grows nothing.
    auto whole = [](double v, double limit) { return std::isnan(v) ? 0 : int32_t(std::trunc(std::clamp(v, -limit, limit))); };
    int32_t ex = 0, ey = 0;
    // Mode 3 alone moves the output, by the largest whole displacement. A maxOffsetX of 128 with
    // scaleX 50 at scale 1 gives 128 * 50 / 256 = 25 columns.
    if (mode == 3) {
        ex = std::min(std::abs(whole(maxOffsetX * double(scaleX) * scale.x / 256, 1e6)), kMaxSurfaceSide);
        ey = std::min(std::abs(whole(maxOffsetY * double(scaleY) * scale.y / 256, 1e6)), kMaxSurfaceSide);
    }
    const Rect G = growBounds(sourceBounds, srcRect, 1, scale);
    const int32_t gl = G.isEmpty() ? 0 : srcRect.xmin - G.xmin, gt = G.isEmpty() ? 0 : srcRect.ymin - G.ymin;
    const uint32_t fillColour = premultiplyColor(color | 0xFF000000u, color >> 24);
    Rect D = dstRect;
    D.offset(ex, ey);
    // From here on destination (x, y) stands for source (x - shiftX, y - shiftY). The source
    // bounds and the map rectangle are moved by the same shift, so all three can be compared in
    // destination coordinates.
    const int32_t shiftX = D.xmin + gl - srcRect.xmin, shiftY = D.ymin + gt - srcRect.ymin;
    Rect movedBounds = sourceBounds;
    movedBounds.offset(shiftX, shiftY);
    // The source and the map may be the destination picture: both are read from copies
    // taken before anything is written.
    Surface copy;
    const Surface* srcp = separateSource(srcIn, dst, copy);
    if (!srcp)
        return false;
    const Surface& src = *srcp;
    Surface mapCopy;
    if (map && !(map = separateSource(*map, dst, mapCopy)))
        return false;
    Rect parts[4];
    // Parts of the output beyond the source get the fill colour first; the displacement loop may
    // then overwrite them where the map reaches.
    for (int32_t i = 0, n = subtractRect(movedBounds, D, parts); i < n; ++i)
        fillRect(dst, parts[i], fillColour);
    // Without a usable map nothing is displaced, and the source is copied to the moved position.
    if (!map) {
        copyPixels(src, dst, srcRect, {D.xmin, D.ymin}, nullptr, {}, true);
        return true;
    }
    // The map point is held to 1e8 either way so that the shift can be added without leaving 32
    // bits.
    Rect MD = makeRect(int32_t(clampDouble(std::trunc(mapPointX * scale.x), -1e8, 1e8)) + shiftX,
                       int32_t(clampDouble(std::trunc(mapPointY * scale.y), -1e8, 1e8)) + shiftY, map->width,
                       map->height);
    const Rect movedInside = clipRect(D, movedBounds);
    // Source pixels that the map does not cover are copied undisplaced.
    for (int32_t i = 0, n = subtractRect(MD, movedInside, parts); i < n; ++i) {
        Rect s = parts[i];
        s.offset(-shiftX, -shiftY);
        copyPixels(src, dst, s, {parts[i].xmin, parts[i].ymin}, nullptr, {}, true);
    }
    const Rect area = clipRect(clipRect(MD, D), dst.bounds());
    if (area.isEmpty())
        return true;
    const int32_t width = std::min(rectWidth(sourceBounds), src.width);
    const int32_t height = std::min(rectHeight(sourceBounds), src.height);
    // An empty source would make fetch divide by zero in mode 0 and clamp to an upper limit of -1
    // in the clamping modes.
    if (width <= 0 || height <= 0)
        return true;
    // The factor carries 8 fraction bits, and so does the displacement. Component 192 with scaleX
    // 50 gives 64 * 12800 >> 8 = 3200, which is 12 pixels and 128/256, or 12.5.
    const int32_t factorX = whole(double(scaleX) * scale.x * 256, 1e7);
    const int32_t factorY = whole(double(scaleY) * scale.y * 256, 1e7);
    auto component = [](uint32_t p, int32_t code) -> int32_t {
        switch (code) {
        case 1: return int32_t((p >> 16) & 0xFF);
        case 2: return int32_t((p >> 8) & 0xFF);
        case 4: return int32_t(p & 0xFF);
        case 8: return int32_t(p >> 24);
        // An unknown code yields -1, which the loop treats as no displacement on that axis.
        default: return -1;
        }
    };
    auto fetch = [&](int64_t col, int64_t row) -> uint32_t {
        if (mode == 0) {
            // The remainder takes the sign of col, so the width is added before the second one:
            // with width 10, column -3 becomes 7.
            col = ((col % width) + width) % width;
            row = ((row % height) + height) % height;
        } else if (mode == 3) {
            if (col < 0 || row < 0 || col >= width || row >= height)
                return fillColour;
        } else {
            col = std::clamp<int64_t>(col, 0, width - 1);
            row = std::clamp<int64_t>(row, 0, height - 1);
        }
        return src.row32(int32_t(row))[col] | (src.hasAlpha() ? 0 : 0xFF000000u);
    };
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        uint32_t* out = dst.row32(y);
        const uint32_t* mapRow = map->row32(y - MD.ymin);
        const int32_t v = y - shiftY;
        for (int32_t x = area.xmin; x < area.xmax; ++x) {
            const int32_t u = x - shiftX;
            uint32_t mp = mapRow[x - MD.xmin];
            // The displacement is read from straight colour; premultiplied values would pull it
            // away from the neutral 128 wherever the map is translucent.
            if (map->hasAlpha())
                mp = unpremultiplyColor(mp);
            const int32_t cxv = component(mp, componentX), cyv = component(mp, componentY);
            const int64_t nx = cxv < 0 ? 0 : (int64_t(cxv - 128) * factorX) >> 8;
            const int64_t ny = cyv < 0 ? 0 : (int64_t(cyv - 128) * factorY) >> 8;
            // The shift rounds down and the mask keeps a positive fraction, so negative moves
            // blend correctly: nx = -50 gives column -1 with fraction 206, and -1 + 206/256 is
            // -50/256.
            int64_t col = u + (nx >> 8), row = v + (ny >> 8);
            const int32_t fx = int32_t(nx & 255), fy = int32_t(ny & 255);
            // Each axis falls back on its own to the undisplaced coordinate, so a pixel can still
            // move vertically when its column would leave the source.
            if (mode == 2) {
                if (col < 0 || col >= width)
                    col = u;
                if (row < 0 || row >= height)
                    row = v;
            }
            const uint32_t p00 = fetch(col, row);
            // The weights would be 256, 0, 0 and 0 here and give p00 unchanged, so three fetches
            // are saved.
            if (fx == 0 && fy == 0) {
                out[x] = p00;
                continue;
            }
            const uint32_t p10 = fetch(col + 1, row), p01 = fetch(col, row + 1), p11 = fetch(col + 1, row + 1);
            // Weights are truncated separately, so they total at most 256 and sometimes less.
            // Fractions 128 and 128 give four times 64; fractions 1 and 1 give 254, 0, 0 and 0,
            // which darkens the pixel very slightly.
            const uint32_t w00 = uint32_t(((256 - fx) * (256 - fy)) >> 8), w10 = uint32_t((fx * (256 - fy)) >> 8);
            const uint32_t w01 = uint32_t(((256 - fx) * fy) >> 8), w11 = uint32_t((fx * fy) >> 8);
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t c = (w00 * ((p00 >> shift) & 0xFF) + w10 * ((p10 >> shift) & 0xFF) +
                                    w01 * ((p01 >> shift) & 0xFF) + w11 * ((p11 >> shift) & 0xFF)) >> 8;
                pixel |= std::min<uint32_t>(c, 255) << shift;
            }
            out[x] = dst.hasAlpha() ? pixel : (pixel | 0xFF000000u);
        }
    }
    return true;
}

} // namespace vx
