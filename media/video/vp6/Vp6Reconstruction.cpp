// VP6 block reconstruction: the inverse transform (full, reduced or DC-only by the block's
// selector), and the prediction each block's residual is added to: 128, the co-located
// block of a reference, or a motion-compensated block.

#include "media/video/vp6/Vp6Context.h"
#include "media/video/vp6/Vp6Transform.h"

#include "media/video/vp6/Vp6Tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx::video::vp6 {

namespace {

// Saturates instead of wrapping: a prediction of 250 plus a residual of 20 gives 255, where a bare
// cast would leave 14.
inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// ----------------------------------------------------------------------------
// Inverse transform
// ----------------------------------------------------------------------------

namespace {

// Fixed-point factors below one, in units of 1/65536 to match the shift in mul: C4 is 46341/65536,
// about 0.7071.
constexpr int32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;

// The product is widened to 64 bits because it can pass 32. The shift rounds down, so mul(-1, C4)
// is -1 and not 0; regrouping the sums in transform8 can therefore change the result.
inline int32_t mul(int32_t x, int32_t c) { return static_cast<int32_t>((static_cast<int64_t>(x) * c) >> 16); }

// The eight-point transform of one row or column.
inline void transform8(const int32_t* x, int32_t* out)
{
    // a to dd come from the odd inputs and e to h from the even ones; the outputs are sums and
    // differences of the two halves. With x[0] = 64 alone, e and f are 45 and so are all eight
    // outputs.
    int32_t a = mul(x[1], C1) + mul(x[7], C7);
    int32_t b = mul(x[1], C7) - mul(x[7], C1);
    int32_t c = mul(x[3], C3) + mul(x[5], C5);
    int32_t d = mul(x[5], C3) - mul(x[3], C5);
    int32_t ad = mul(a - c, C4);
    int32_t bd = mul(b - d, C4);
    int32_t cd = a + c;
    int32_t dd = b + d;
    int32_t e = mul(x[0] + x[4], C4);
    int32_t f = mul(x[0] - x[4], C4);
    int32_t g = mul(x[2], C2) + mul(x[6], C6);
    int32_t h = mul(x[2], C6) - mul(x[6], C2);
    int32_t ed = e - g;
    int32_t gd = e + g;
    int32_t add = f + ad;
    int32_t bdd = bd - h;
    int32_t fd = f - ad;
    int32_t hd = bd + h;
    out[0] = gd + cd;
    out[1] = add + hd;
    out[2] = add - hd;
    out[3] = ed + dd;
    out[4] = ed - dd;
    out[5] = fd + bdd;
    out[6] = fd - bdd;
    out[7] = gd - cd;
}

}  // namespace

// Works in two passes, rows into middle and then columns into residual. Coefficients outside the
// form the selector picks are ignored, so the selector has to cover the ones that matter. Each
// path writes all 64 residuals.
void inverseTransform(const int16_t* coefficients, const int16_t* factors, int32_t selector, int16_t* residual)
{
    if (selector <= 1) {
        // Each pass scales DC by about 0.7071 and the column pass ends with a shift by 4, together
        // 1/32, done here in one step. A product of 64 gives (64 + 15) >> 5 = 2; the two passes
        // give 45, then 31, then (31 + 8) >> 4 = 2.
        int16_t v = static_cast<int16_t>((coefficients[0] * factors[0] + 15) >> 5);
        std::fill(residual, residual + 64, v);
        return;
    }
    bool reduced = selector <= 10;
    int32_t input[64] = {};
    for (int32_t i = 0; i < 64; ++i) {
        if (coefficients[i] == 0)
            continue;
        int32_t raster = kZigzagToRaster[i];
        if (reduced && ((raster >> 3) >= 4 || (raster & 7) >= 4))
            continue;  // outside the reduced transform's square: no effect
        // The factors are indexed by zig-zag position, like the coefficients; only the destination
        // is in raster order.
        input[raster] = coefficients[i] * factors[i];
    }
    int32_t rows = reduced ? 4 : 8;
    // The zero fill stands in for the rows skipped below, whose transform would be zero.
    int16_t middle[64] = {};
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t* x = input + r * 8;
        if (!(x[0] | x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]))
            continue;
        int32_t out[8];
        transform8(x, out);
        for (int32_t c = 0; c < 8; ++c)
            middle[r * 8 + c] = static_cast<int16_t>(out[c]);  // stored as 16-bit values
    }
    for (int32_t c = 0; c < 8; ++c) {
        int32_t x[8] = {};
        bool any = false;
        // In the reduced form x[4] to x[7] stay zero, but the row pass has spread its input over
        // all eight columns, so each column still needs its transform.
        for (int32_t r = 0; r < rows; ++r) {
            x[r] = middle[r * 8 + c];
            any |= x[r] != 0;
        }
        if (!any) {
            for (int32_t r = 0; r < 8; ++r)
                residual[r * 8 + c] = 0;
            continue;
        }
        int32_t out[8];
        transform8(x, out);
        for (int32_t r = 0; r < 8; ++r)
            residual[r * 8 + c] = static_cast<int16_t>((out[r] + 8) >> 4);
    }
}

// ----------------------------------------------------------------------------
// Motion-compensated prediction
// ----------------------------------------------------------------------------

uint32_t blockVariance(const uint8_t* p, ptrdiff_t stride)
{
    // Takes 16 samples, so the variance is (16 * squares - sum * sum) / 256. Eight samples of 0
    // and eight of 16 give sum 128 and squares 2048, hence 16384 >> 8 = 64. The largest product,
    // 16 * 16 * 255 * 255, fits 32 bits.
    uint32_t sum = 0, squares = 0;
    for (int32_t r = 0; r < 8; r += 2)
        for (int32_t c = 0; c < 8; c += 2) {
            uint32_t v = p[r * stride + c];
            sum += v;
            squares += v * v;
        }
    return (16 * squares - sum * sum) >> 8;
}

void predictionEdgeFilter(uint8_t* p, ptrdiff_t across, ptrdiff_t along, int32_t count, int32_t limit)
{
    for (int32_t i = 0; i < count; ++i, p += along) {
        // Reads two samples on each side of the edge and changes the nearest one on each. Across
        // 100, 100, 120, 120 the value is (-20 + 60 + 4) >> 3 = 5, which within the limit gives
        // 100, 105, 115, 120.
        int32_t v = (p[-2 * across] - p[across] + 3 * (p[0] - p[-across]) + 4) >> 3;
        int32_t m = std::abs(v);
        // Small steps are smoothed in full, larger ones less and less, and strong ones are left as
        // real detail. With limit 10, a value of 15 becomes 5 and one of 20 or more becomes 0.
        int32_t u = m <= limit ? v : m < 2 * limit ? (v < 0 ? -(2 * limit - m) : 2 * limit - m) : 0;
        p[-across] = clamp255(p[-across] + u);
        p[0] = clamp255(p[0] - u);
    }
}

void filterBlock(const uint8_t* source, ptrdiff_t stride, int32_t phaseX, int32_t phaseY, bool bicubic,
                 int32_t selection, uint8_t* out)
{
    // source is the top-left of the filter's window (the vector rounded down); phases in
    // eighths.
    if (!bicubic) {
        // Each pair of weights sums to 128 and neither is negative, so the results need no clamp.
        // Phase 2 gives 96 and 32: samples 100 and 140 make (9600 + 4480 + 64) >> 7 = 110.
        int32_t h0 = 128 - 16 * phaseX, h1 = 16 * phaseX;
        int32_t v0 = 128 - 16 * phaseY, v1 = 16 * phaseY;
        if (phaseX && phaseY) {
            // Nine rows, because the vertical pass mixes each row with the one below it. Both
            // passes round, so merging them would change samples.
            int32_t temp[9 * 8];
            for (int32_t r = 0; r < 9; ++r)
                for (int32_t c = 0; c < 8; ++c)
                    temp[r * 8 + c] = (source[r * stride + c] * h0 + source[r * stride + c + 1] * h1 + 64) >> 7;
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t c = 0; c < 8; ++c)
                    out[r * 8 + c] = static_cast<uint8_t>((temp[r * 8 + c] * v0 + temp[(r + 1) * 8 + c] * v1 + 64) >> 7);
            return;
        }
        ptrdiff_t step = phaseX ? 1 : stride;
        int32_t t0 = phaseX ? h0 : v0, t1 = phaseX ? h1 : v1;
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c) {
                const uint8_t* s = source + r * stride + c;
                out[r * 8 + c] = static_cast<uint8_t>((s[0] * t0 + s[step] * t1 + 64) >> 7);
            }
        return;
    }
    const int16_t* th = kBicubicTaps[selection][phaseX];
    const int16_t* tv = kBicubicTaps[selection][phaseY];
    // Reads one sample before s and two after it along step. Unlike the bilinear case, the sum is
    // clamped to a sample.
    auto tap4 = [](const uint8_t* s, ptrdiff_t step, const int16_t* t) {
        return clamp255((s[-step] * t[0] + s[0] * t[1] + s[step] * t[2] + s[2 * step] * t[3] + 64) >> 7);
    };
    if (phaseX && phaseY) {
        // Eleven rows, from one above the block to two below, feed the vertical taps; row r of the
        // block is row r + 1 here. The first pass is already rounded and clamped, so the passes
        // cannot be swapped freely.
        uint8_t temp[11 * 8];
        for (int32_t r = 0; r < 11; ++r)
            for (int32_t c = 0; c < 8; ++c)
                temp[r * 8 + c] = tap4(source + (r - 1) * stride + c, 1, th);
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                out[r * 8 + c] = tap4(temp + (r + 1) * 8 + c, 8, tv);
        return;
    }
    ptrdiff_t step = phaseX ? 1 : stride;
    const int16_t* t = phaseX ? th : tv;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            out[r * 8 + c] = tap4(source + r * stride + c, step, t);
}

// Locates the reference block, copies and smooths its surround if needed, then copies whole-sample
// blocks or hands the others to filterBlock. The result is a packed 8x8 block. Modes 0, 1 and 5
// are handled by reconstructMacroblock and do not come here.
void Vp6Context::predictBlock(int32_t block, uint8_t* prediction)
{
    bool luma = block < 4;
    const FrameBuffer& reference = (m_blockModes[block] == 6 || m_blockModes[block] == 8 || m_blockModes[block] == 9)
                                       ? m_frames[m_golden]
                                       : m_frames[m_last];
    const Plane& plane = luma ? reference.y : block == 4 ? reference.u : reference.v;
    int32_t bx = luma ? m_mbx * 16 + (block & 1) * 8 : m_mbx * 8;
    int32_t by = luma ? m_mby * 16 + (block >> 1) * 8 : m_mby * 8;
    // Luma vectors count quarter samples and chroma vectors eighths; the phases below are doubled
    // for luma so that both reach filterBlock in eighths.
    int32_t shift = luma ? 2 : 3, mask = luma ? 3 : 7;
    int32_t mx = m_blockVectors[block].x, my = m_blockVectors[block].y;
    // The anchor: the integer parts toward zero.
    int32_t ix = (mx + (mx < 0 ? mask : 0)) >> shift;
    int32_t iy = (my + (my < 0 ? mask : 0)) >> shift;
    int32_t phaseX = (mx & mask) * (luma ? 2 : 1);
    int32_t phaseY = (my & mask) * (luma ? 2 : 1);

    // The 12 x 12 samples around the anchor (two before, two after the block), from the
    // frame where the border holds them, else with every coordinate held to the border:
    // the nearest border sample continues the edge replication.
    int32_t ax = bx + ix, ay = by + iy;
    // The loop filter smooths the references of chroma blocks as well as luma blocks.
    bool smooth = m_profile != 0 && m_useLoopFilter;
    uint8_t window[12 * 16];
    const uint8_t* anchor;
    ptrdiff_t stride;
    // The window ends at ax + 9, one short of what this test asks for. A block that misses by that
    // one sample takes the copy, which holds the same samples.
    bool inside = ax - 2 >= -plane.border && ay - 2 >= -plane.border && ax + 10 <= plane.width + plane.border - 1 &&
                  ay + 10 <= plane.height + plane.border - 1;
    // Smoothing forces the copy even inside the frame, because predictionEdgeFilter works in place
    // and the reference must stay unchanged for other blocks.
    if (inside && !smooth) {
        anchor = plane.row(ay) + ax;
        stride = plane.stride;
    } else {
        for (int32_t r = 0; r < 12; ++r) {
            int32_t y = std::clamp(ay - 2 + r, -plane.border, plane.height + plane.border - 1);
            const uint8_t* row = plane.row(y);
            for (int32_t c = 0; c < 12; ++c)
                window[r * 16 + c] = row[std::clamp(ax - 2 + c, -plane.border, plane.width + plane.border - 1)];
        }
        if (smooth) {
            int32_t limit = kPredictionEdgeLimit[m_quantizer];
            // Finds the 8-sample grid line of the reference that crosses the window. For ix = 3 it
            // lies 5 samples after the anchor, at bx + 8; for ix = -3 it lies 3 after, at bx. A
            // multiple of 8 puts the block on the grid and needs no filter. The horizontal edge is
            // done second, on samples already changed here.
            if (ix & 7)
                predictionEdgeFilter(window + 2 + ((-ix) & 7), 1, 16, 12, limit);
            if (iy & 7)
                predictionEdgeFilter(window + (2 + ((-iy) & 7)) * 16, 16, 1, 12, limit);
        }
        anchor = window + 2 * 16 + 2;
        stride = 16;
    }

    if (phaseX == 0 && phaseY == 0) {
        for (int32_t r = 0; r < 8; ++r)
            std::memcpy(prediction + r * 8, anchor + r * stride, 8);
        return;
    }
    bool bicubic = false;
    if (luma && m_profile != 0) {
        if (m_filterMode == 1) {
            bicubic = true;
        } else if (m_filterMode == 2) {
            // The bound is in quarter samples: a length of 3 gives 16, so a component beyond four
            // whole samples selects bilinear. A length of 0 turns this test off, and a variance
            // threshold of 0 selects bicubic for the vectors that pass it.
            int32_t bound = 1 << (m_maxVectorLength + 1);
            if (m_maxVectorLength != 0 && (std::abs(mx) > bound || std::abs(my) > bound))
                bicubic = false;
            else if (m_varianceThreshold == 0)
                bicubic = true;
            else
                bicubic = blockVariance(anchor, stride) >= static_cast<uint32_t>(m_varianceThreshold);
        }
    }
    // The filter's top-left lies at the vector rounded down: one sample before the anchor
    // for a negative component with a fraction.
    const uint8_t* origin = anchor - (mx < 0 && (mx & mask) ? 1 : 0) - (my < 0 && (my & mask) ? stride : 0);
    // For a luma mx of -3, ix is 0, the phase is 2 and origin is one sample left of the anchor: -1
    // + 2/8 is the wanted -3/4. Bicubic taps then reach two samples before the anchor, which the
    // window provides.
    filterBlock(origin, stride, phaseX, phaseY, bicubic, m_filterSelection, prediction);
}

// ----------------------------------------------------------------------------
// Macroblock reconstruction
// ----------------------------------------------------------------------------

void Vp6Context::reconstructMacroblock()
{
    FrameBuffer& current = m_frames[m_current];
    int32_t blocks = m_lumaOnly ? 4 : 6;
    for (int32_t b = 0; b < 6; ++b) {
        int16_t residual[64];
        inverseTransform(m_coefficients[b], m_dequant[b < 4 ? 0 : 1], m_selectors[b], residual);
        // Cleared after the transform has read them and before the luma-only skip, so the chroma
        // arrays start the next macroblock at zero as well.
        std::memset(m_coefficients[b], 0, sizeof m_coefficients[b]);
        if (b >= blocks)
            continue;
        bool luma = b < 4;
        Plane& plane = luma ? current.y : b == 4 ? current.u : current.v;
        int32_t bx = luma ? m_mbx * 16 + (b & 1) * 8 : m_mbx * 8;
        int32_t by = luma ? m_mby * 16 + (b >> 1) * 8 : m_mby * 8;
        uint8_t* out = plane.row(by) + bx;
        int32_t mode = m_blockModes[b];
        if (mode == 1) {
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t c = 0; c < 8; ++c)
                    out[r * plane.stride + c] = clamp255(residual[r * 8 + c] + 128);
            continue;
        }
        // These modes take the co-located block and ignore the block's vector. The reference has
        // its own stride, separate from that of the output plane.
        if (mode == 0 || mode == 5) {
            const FrameBuffer& ref = mode == 0 ? m_frames[m_last] : m_frames[m_golden];
            const Plane& rp = luma ? ref.y : b == 4 ? ref.u : ref.v;
            const uint8_t* in = rp.row(by) + bx;
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t c = 0; c < 8; ++c)
                    out[r * plane.stride + c] = clamp255(in[r * rp.stride + c] + residual[r * 8 + c]);
            continue;
        }
        uint8_t prediction[64];
        predictBlock(b, prediction);
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t c = 0; c < 8; ++c)
                out[r * plane.stride + c] = clamp255(prediction[r * 8 + c] + residual[r * 8 + c]);
    }
}

}  // namespace vx::video::vp6
