// Post-processing of the shown VP6 picture: deblocking of the 8x8 block edges into a
// post-processing buffer (simple at level 1, banded from level 2), then deringing of busy
// blocks in place at levels 3 and 4; and the choice of level, fixed or automatic from the
// measured decode times. The reference frames are never touched.

#include "media/video/vp6/Vp6Context.h"

#include "media/video/DecodeClock.h"
#include "media/video/vp6/Vp6PostProcess.h"

#include "media/video/vp6/Vp6Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::video::vp6 {

namespace {

inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Folds a correction back towards zero so that large steps, which are likely real picture edges,
// stay sharp. With limit 10, 6 stays 6, 14 becomes 6, -14 becomes -6, and 20 or more becomes 0.
int32_t adjustValue(int32_t x, int32_t limit)
{
    int32_t m = std::abs(x);
    if (m < limit)
        return x;
    if (m < 2 * limit)
        return x < 0 ? -(2 * limit - m) : 2 * limit - m;
    return 0;
}

namespace {

struct Adjust {
    int32_t limit;
    int32_t operator()(int32_t x) const { return adjustValue(x, limit); }
};

// One line across an edge of the simple deblocking: p0, p1 | p2, p3 at p - 2, p - 1, p, p + 1.
void simpleEdge(uint8_t* p, ptrdiff_t across, ptrdiff_t along, const Adjust& adjust)
{
    for (int32_t i = 0; i < 8; ++i, p += along) {
        int32_t p0 = p[-2 * across], p1 = p[-across], p2 = p[0], p3 = p[across];
        // Both sides must be nearly level before the outer samples are changed too; otherwise only
        // the two samples at the edge move.
        bool flat = std::abs(p1 - p0) <= 1 && std::abs(p3 - p2) <= 1;
        // The flat samples 100, 100 | 108, 108 give (3 * 8 + 4) >> 3 = 3. If the limit is above 3,
        // the inner pair becomes 103 and 105 and the outer pair moves by 3 >> 1 to 101 and 107.
        int32_t v = ((flat ? 0 : p0 - p3) + 3 * (p2 - p1) + 4) >> 3;
        int32_t u = adjust(v);
        p[-across] = clamp255(p1 + u);
        p[0] = clamp255(p2 - u);
        if (flat) {
            p[-2 * across] = clamp255(p0 + (u >> 1));
            p[across] = clamp255(p3 - (u >> 1));
        }
    }
}

// Copies one block row at a time and filters it in place in dest. The top edge of a block also
// changes two lines of the block row above, which therefore has to be copied already. Changing the
// order of the edges changes the output, because later edges read samples that earlier ones wrote.
void simpleDeblockPlane(const Plane& source, Plane& dest, const Adjust& adjust)
{
    int32_t blockRows = source.height / 8, blockColumns = source.width / 8;
    for (int32_t k = 0; k < blockRows; ++k) {
        for (int32_t r = 0; r < 8; ++r)
            std::memcpy(dest.row(k * 8 + r), source.row(k * 8 + r), static_cast<size_t>(source.width));
        for (int32_t c = 0; c < blockColumns; ++c) {
            uint8_t* topLeft = dest.row(k * 8) + c * 8;
            if (c > 0)
                simpleEdge(topLeft, 1, dest.stride, adjust);
            if (k > 0)
                simpleEdge(topLeft, dest.stride, 1, adjust);
        }
    }
}

// One line of the band deblocking: ten taps r[-5] .. r[4] across an edge between r[-1] and
// r[0]. Writes eight results r[-4] .. r[3] into out (or only r[-1] and r[0] when
// writeAll is false and the line is not smoothed). Answers the activities.
using Activities = BandActivities;
Activities bandLine(const uint8_t* r, ptrdiff_t step, uint8_t* out, ptrdiff_t outStep, const Adjust& adjust, int32_t step8,
                    int32_t flatLimit, bool writeAll)
{
    int32_t t[10];
    // All ten taps are read before anything is written, which lets r and out be the same line.
    for (int32_t i = 0; i < 10; ++i)
        t[i] = r[(i - 5) * step];
    // t[0..9] = r-5 .. r4
    int32_t a = std::abs(t[0] - t[1]) + std::abs(t[1] - t[2]) + std::abs(t[2] - t[3]) + std::abs(t[3] - t[4]);
    int32_t b = std::abs(t[5] - t[6]) + std::abs(t[6] - t[7]) + std::abs(t[7] - t[8]) + std::abs(t[8] - t[9]);
    // Smoothing needs two quiet sides and a small step between them. A larger step is treated as
    // picture content and gets the limited correction below.
    if (a < flatLimit && b < flatLimit && std::abs(t[5] - t[4]) < step8) {
        // Each row of weights adds up to 8, so +4 and >> 3 give a rounded average that stays
        // within 0 to 255 without clamping. Near the ends, t[0] and t[9] are repeated in place of
        // taps beyond the line.
        int32_t s[8] = {
            (3 * t[0] + 2 * t[1] + t[2] + t[3] + t[4] + 4) >> 3,
            (2 * t[0] + t[1] + 2 * t[2] + t[3] + t[4] + t[5] + 4) >> 3,
            (t[0] + t[1] + t[2] + 2 * t[3] + t[4] + t[5] + t[6] + 4) >> 3,
            (t[1] + t[2] + t[3] + 2 * t[4] + t[5] + t[6] + t[7] + 4) >> 3,
            (t[2] + t[3] + t[4] + 2 * t[5] + t[6] + t[7] + t[8] + 4) >> 3,
            (t[3] + t[4] + t[5] + 2 * t[6] + t[7] + t[8] + t[9] + 4) >> 3,
            (t[4] + t[5] + t[6] + 2 * t[7] + t[8] + 2 * t[9] + 4) >> 3,
            (t[5] + t[6] + t[7] + 2 * t[8] + 3 * t[9] + 4) >> 3,
        };
        for (int32_t i = 0; i < 8; ++i)
            out[(i - 4) * outStep] = static_cast<uint8_t>(s[i]);
    } else {
        // With a separate destination the unchanged samples still have to be copied. Passing false
        // leaves what dest holds there, which in the last block row keeps earlier results of the
        // horizontal edge.
        if (writeAll) {
            for (int32_t i : {1, 2, 3, 6, 7, 8})
                out[(i - 5) * outStep] = static_cast<uint8_t>(t[i]);
        }
        int32_t inner = static_cast<int16_t>((3 * (t[5] - t[4]) + t[3] - t[6] + 4)) >> 3;
        int32_t u = adjust(inner);
        out[-outStep] = clamp255(t[4] + u);
        out[0] = clamp255(t[5] - u);
    }
    // The cap limits what one line can add, so eight lines add at most 2040 to a block's counter
    // per edge.
    return {std::min(a, 255), std::min(b, 255)};
}

}  // namespace

// Portable form of the SSE2 routine below. Both must give the same samples and totals, so a change
// to the arithmetic belongs in both.
BandActivities bandColumnsPlain(const uint8_t* r, ptrdiff_t step, uint8_t* out, ptrdiff_t outStep, int32_t limit,
                                int32_t step8, int32_t flatLimit)
{
    BandActivities total{0, 0};
    for (int32_t i = 0; i < 8; ++i) {
        const Activities act = bandLine(r + i, step, out + i, outStep, Adjust{limit}, step8, flatLimit, true);
        total.before += act.before;
        total.after += act.after;
    }
    return total;
}

#if defined(__SSE2__)
// bandLine across a horizontal edge for eight neighbouring columns at once (every
// intermediate fits 16 bits); answers the activities summed over the eight.
static Activities bandColumnsSse2(const uint8_t* r, ptrdiff_t step, uint8_t* out, ptrdiff_t outStep, int32_t limit,
                           int32_t step8, int32_t flatLimit)
{
    const __m128i zero = _mm_setzero_si128();
    auto load = [zero](const uint8_t* q) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    };
    // Unsigned saturating subtraction gives 0 in the direction that would be negative, so OR-ing
    // both directions leaves the absolute difference.
    auto absDiff = [](__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); };
    auto store = [outStep, out](int32_t i, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (i - 4) * outStep), _mm_packus_epi16(v, v));
    };
    __m128i t[10];
    for (int32_t i = 0; i < 10; ++i)
        t[i] = load(r + (i - 5) * step);
    const __m128i a = _mm_add_epi16(_mm_add_epi16(absDiff(t[0], t[1]), absDiff(t[1], t[2])),
                                    _mm_add_epi16(absDiff(t[2], t[3]), absDiff(t[3], t[4])));
    const __m128i b = _mm_add_epi16(_mm_add_epi16(absDiff(t[5], t[6]), absDiff(t[6], t[7])),
                                    _mm_add_epi16(absDiff(t[7], t[8]), absDiff(t[8], t[9])));
    // The limit is held to 32767 so that narrowing cannot turn it negative. The activities reach
    // at most 4 * 255 = 1020, so the comparison result is unaffected.
    const __m128i flat = _mm_set1_epi16(static_cast<int16_t>(std::min(flatLimit, 32767)));
    const __m128i smooth =
        _mm_and_si128(_mm_and_si128(_mm_cmplt_epi16(a, flat), _mm_cmplt_epi16(b, flat)),
                      _mm_cmplt_epi16(absDiff(t[5], t[4]), _mm_set1_epi16(static_cast<int16_t>(std::min(step8, 32767)))));

    // The smoothed line.
    const __m128i four = _mm_set1_epi16(4);
    // A tap's weight is the number of times it is listed: {0, 0, 0, 1, 1, 2, 3, 4} is 3 * t[0] + 2
    // * t[1] + t[2] + t[3] + t[4]. The sum is at most 8 * 255 + 4 = 2044 and not negative, so a
    // logical shift is enough.
    auto sum = [&](std::initializer_list<int32_t> taps) {
        __m128i v = four;
        for (int32_t i : taps)
            v = _mm_add_epi16(v, t[i]);
        return _mm_srli_epi16(v, 3);
    };
    const __m128i smoothed[8] = {
        sum({0, 0, 0, 1, 1, 2, 3, 4}), sum({0, 0, 1, 2, 2, 3, 4, 5}), sum({0, 1, 2, 3, 3, 4, 5, 6}),
        sum({1, 2, 3, 4, 4, 5, 6, 7}), sum({2, 3, 4, 5, 5, 6, 7, 8}), sum({3, 4, 5, 6, 6, 7, 8, 9}),
        sum({4, 5, 6, 7, 7, 8, 9, 9}), sum({5, 6, 7, 8, 8, 9, 9, 9}),
    };

    // The adjusted edge pair: inner = (3 (t5 - t4) + t3 - t6 + 4) >> 3, then the adjust fold.
    __m128i inner = _mm_sub_epi16(t[5], t[4]);
    inner = _mm_add_epi16(_mm_add_epi16(inner, _mm_add_epi16(inner, inner)), _mm_sub_epi16(t[3], t[6]));
    // This value can be negative, so the shift must be arithmetic to agree with >> in bandLine.
    inner = _mm_srai_epi16(_mm_add_epi16(inner, four), 3);
    const __m128i negative = _mm_cmplt_epi16(inner, zero);
    const __m128i magnitude = _mm_max_epi16(inner, _mm_sub_epi16(zero, inner));
    // The clamp keeps twice the limit within a signed 16-bit lane: 2 * 16383 = 32766.
    const __m128i lim = _mm_set1_epi16(static_cast<int16_t>(std::clamp(limit, -16384, 16383)));
    // XOR with the sign mask and then subtracting it negates just the negative lanes. With limit
    // 10 and inner -14, 20 - 14 = 6 becomes -6, as in adjustValue.
    const __m128i folded = _mm_sub_epi16(_mm_xor_si128(_mm_sub_epi16(_mm_add_epi16(lim, lim), magnitude), negative),
                                         negative);
    const __m128i below = _mm_cmplt_epi16(magnitude, lim);
    const __m128i belowTwice = _mm_cmplt_epi16(magnitude, _mm_add_epi16(lim, lim));
    // Lanes below the limit take inner, lanes from there up to twice the limit take the folded
    // value, and the rest match neither mask and stay 0.
    const __m128i u = _mm_or_si128(_mm_and_si128(below, inner),
                                   _mm_and_si128(_mm_andnot_si128(below, belowTwice), folded));

    auto pick = [&smooth](__m128i ifSmooth, __m128i otherwise) {
        return _mm_or_si128(_mm_and_si128(smooth, ifSmooth), _mm_andnot_si128(smooth, otherwise));
    };
    store(0, pick(smoothed[0], t[1]));
    store(1, pick(smoothed[1], t[2]));
    store(2, pick(smoothed[2], t[3]));
    // The sum may leave 0 to 255 here; the unsigned saturating pack in store does the work of
    // clamp255.
    store(3, pick(smoothed[3], _mm_add_epi16(t[4], u)));
    store(4, pick(smoothed[4], _mm_sub_epi16(t[5], u)));
    store(5, pick(smoothed[5], t[6]));
    store(6, pick(smoothed[6], t[7]));
    store(7, pick(smoothed[7], t[8]));

    // Each column's activities, at most 255, summed.
    const __m128i most = _mm_set1_epi16(255);
    // The low eight bytes hold the activities before the edge and the high eight those after it.
    // The sum of differences against zero then totals each half separately, and the shift by 8
    // bytes fetches the second total.
    const __m128i both = _mm_packus_epi16(_mm_min_epi16(a, most), _mm_min_epi16(b, most));
    const __m128i sums = _mm_sad_epu8(both, zero);
    return {_mm_cvtsi128_si32(sums), _mm_cvtsi128_si32(_mm_srli_si128(sums, 8))};
}
#endif

BandActivities bandColumns(const uint8_t* r, ptrdiff_t step, uint8_t* out, ptrdiff_t outStep, int32_t limit,
                           int32_t step8, int32_t flatLimit)
{
#if defined(__SSE2__)
    return bandColumnsSse2(r, step, out, outStep, limit, step8, flatLimit);
#else
    return bandColumnsPlain(r, step, out, outStep, limit, step8, flatLimit);
#endif
}

namespace {

// Horizontal edges are filtered from source into dest, and the vertical edges of a block row then
// run in place on dest. Horizontal edge k writes from four lines above it to three below, so block
// row k - 1 is complete only once edge k is done; that is why its vertical edges wait until then.
// At least one block row is required.
void bandDeblockPlane(const Plane& source, Plane& dest, const Adjust& adjust, int32_t step8, uint32_t* activity)
{
    int32_t blockRows = source.height / 8, blockColumns = source.width / 8;
    int32_t flat = (3 * step8) >> 2;
    // Counters are stored by block row, and deringPlane reads them with the same indexing. A block
    // collects from the edges around it: "before" goes to the block left of or above the edge,
    // "after" to the other one.
    auto counter = [&](int32_t row, int32_t column) -> uint32_t& {
        return activity[static_cast<size_t>(row) * blockColumns + column];
    };
    for (int32_t r = 0; r < 4; ++r)
        std::memcpy(dest.row(r), source.row(r), static_cast<size_t>(source.width));
    auto verticalEdges = [&](int32_t row) {
        // Left to right matters: edge c writes column c * 8 + 3, which edge c + 1 reads as its
        // outermost tap.
        for (int32_t c = 1; c < blockColumns; ++c)
            for (int32_t y = row * 8; y < row * 8 + 8; ++y) {
                uint8_t* p = dest.row(y) + c * 8;
                Activities act = bandLine(p, 1, p, 1, adjust, step8, flat, true);
                counter(row, c - 1) += static_cast<uint32_t>(act.before);
                counter(row, c) += static_cast<uint32_t>(act.after);
            }
    };
    for (int32_t k = 1; k < blockRows; ++k) {
        int32_t x = 0;
        // Eight columns (one block column) at a time.
        for (; x + 8 <= source.width; x += 8) {
            const Activities act = bandColumns(source.row(k * 8) + x, source.stride, dest.row(k * 8) + x, dest.stride,
                                               adjust.limit, step8, flat);
            counter(k - 1, x / 8) += static_cast<uint32_t>(act.before);
            counter(k, x / 8) += static_cast<uint32_t>(act.after);
        }
        for (; x < source.width; ++x) {
            const uint8_t* r = source.row(k * 8) + x;
            uint8_t* out = dest.row(k * 8) + x;
            Activities act = bandLine(r, source.stride, out, dest.stride, adjust, step8, flat, true);
            counter(k - 1, x / 8) += static_cast<uint32_t>(act.before);
            counter(k, x / 8) += static_cast<uint32_t>(act.after);
        }
        verticalEdges(k - 1);
    }
    // The last block row: its lower half, then its vertical edges from the decoded frame
    // without activities and with the stricter smoothing bound.
    int32_t last = blockRows - 1;
    for (int32_t r = 4; r < 8; ++r)
        std::memcpy(dest.row(last * 8 + r), source.row(last * 8 + r), static_cast<size_t>(source.width));
    // This bound grows with the square of step8: a step8 of 4 gives 1 where flat is 3, and 20
    // gives 37 where flat is 15.
    int32_t strict = (3 * step8 * step8) >> 5;
    for (int32_t c = 1; c < blockColumns; ++c)
        for (int32_t y = last * 8; y < last * 8 + 8; ++y)
            bandLine(source.row(y) + c * 8, 1, dest.row(y) + c * 8, 1, adjust, step8, strict, false);
}

}  // namespace

// Tabulates the weight of a neighbour by its absolute difference from the centre sample. With base
// 10 the strong filter has cap 30, so difference 0 gives 30, 20 gives 22, 50 gives 0 and 107 gives
// edgeWeight. The weak filter falls twice as fast: 20 gives 2.
DeringFilter::DeringFilter(int32_t strength, bool strongFilter)
{
    strength = std::clamp(strength, 0, 63);
    const int32_t base = kDeringBase[strength];
    strong = strongFilter;
    edgeWeight = kDeringEdgeWeight[strength];
    // With 32 as the highest cap, four neighbours weigh at most 128 together, which leaves the
    // centre a weight of at least 0.
    cap = strong ? std::min(3 * base, 32) : std::min(3 * base, 24);
    base32 = base + 32;
    for (int32_t d = 0; d < 256; ++d) {
        int32_t h = strong ? base - d + 32 : base + 2 * (16 - d);
        byDifference[d] = static_cast<int16_t>(h < -64 ? edgeWeight : h < 0 ? 0 : std::min(h, cap));
    }
}

// Filters one 8x8 block in place and reads one sample beyond it on each side, so blocks at the
// picture's edge need extended borders. The weights come from unfiltered samples, but the row
// above is already filtered when its samples are summed; the SSE2 routine keeps this order as
// well.
void deringBlockPlain(uint8_t* p, ptrdiff_t stride, const DeringFilter& filter)
{
    auto weight = [&filter](int32_t a, int32_t b) { return static_cast<int32_t>(filter.byDifference[std::abs(a - b)]); };
    // Weights from the samples before filtering: vertical pairs (row r - 1, r) for r = 0..8,
    // horizontal pairs (column c - 1, c) for c = 0..8.
    int32_t vertical[9][8], horizontal[8][9];
    for (int32_t r = 0; r <= 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            vertical[r][c] = weight(p[(r - 1) * stride + c], p[r * stride + c]);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c <= 8; ++c)
            horizontal[r][c] = weight(p[r * stride + c - 1], p[r * stride + c]);
    for (int32_t r = 0; r < 8; ++r) {
        uint8_t* row = p + r * stride;
        // Results wait here until the row is finished, so that the left neighbour is still
        // unfiltered when the next column reads it.
        uint8_t results[8];
        for (int32_t c = 0; c < 8; ++c) {
            int32_t wl = horizontal[r][c], wr = horizontal[r][c + 1], wu = vertical[r][c], wd = vertical[r + 1][c];
            // The five weights total 128, hence +64 and >> 7. A centre of 100 with four neighbours
            // of 108 at weight 16 gives (64 * 108 + 64 * 100 + 64) >> 7 = 104.
            int32_t sum = wl * row[c - 1] + wr * row[c + 1] + wu * row[c - stride] + wd * row[c + stride] +
                          (128 - wl - wr - wu - wd) * row[c] + 64;
            results[c] = clamp255(sum < 0 ? 0 : sum >> 7);
        }
        std::memcpy(row, results, 8);
    }
}

#if defined(__SSE2__)
// The same filter a row of eight samples at a time. The weights lie within -32 .. 32, so
// the weighted differences from the centre sum within 16 bits: the result is the centre
// plus (sum + 64) >> 7, and sum < 0 in the plain routine is exactly a result below 0.
static void deringBlockSse2(uint8_t* p, ptrdiff_t stride, const DeringFilter& filter)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i base32 = _mm_set1_epi16(static_cast<int16_t>(filter.base32));
    const __m128i cap = _mm_set1_epi16(static_cast<int16_t>(filter.cap));
    const __m128i edge = _mm_set1_epi16(static_cast<int16_t>(filter.edgeWeight));
    const __m128i belowEdge = _mm_set1_epi16(-64);
    const __m128i round = _mm_set1_epi16(64);
    const bool strong = filter.strong;
    auto load = [zero](const uint8_t* q) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    };
    auto weight = [&](__m128i a, __m128i b) {
        __m128i d = _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
        // This is the table's formula computed directly: base32 minus the difference, or minus
        // twice the difference for the weak filter. DeringFilter's constructor must stay in step
        // with it.
        __m128i h = _mm_sub_epi16(base32, strong ? d : _mm_add_epi16(d, d));
        __m128i w = _mm_min_epi16(_mm_max_epi16(h, zero), cap);
        __m128i isEdge = _mm_cmplt_epi16(h, belowEdge);
        return _mm_or_si128(_mm_and_si128(isEdge, edge), _mm_andnot_si128(isEdge, w));
    };
    // All vertical weights are computed before the first row is stored, because storing a row
    // changes the upper samples of the next pair.
    __m128i vertical[9];
    __m128i previous = load(p - stride);
    for (int32_t r = 0; r <= 8; ++r) {
        __m128i current = load(p + r * stride);
        vertical[r] = weight(previous, current);
        previous = current;
    }
    __m128i up = load(p - stride);
    for (int32_t r = 0; r < 8; ++r) {
        uint8_t* row = p + r * stride;
        const __m128i centre = load(row), left = load(row - 1), right = load(row + 1), down = load(row + stride);
        const __m128i wl = weight(left, centre), wr = weight(centre, right);
        // Weighting differences removes the 128 * centre term, which would use up much of the
        // 16-bit range. The largest sum is 4 * 32 * 255 = 32640, and adding the rounding 64 still
        // fits.
        __m128i sum = _mm_mullo_epi16(wl, _mm_sub_epi16(left, centre));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(wr, _mm_sub_epi16(right, centre)));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(vertical[r], _mm_sub_epi16(up, centre)));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(vertical[r + 1], _mm_sub_epi16(down, centre)));
        const __m128i result = _mm_add_epi16(centre, _mm_srai_epi16(_mm_add_epi16(sum, round), 7));
        const __m128i packed = _mm_packus_epi16(result, result);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), packed);
        // The next row's upper neighbour is this row filtered.
        up = _mm_unpacklo_epi8(packed, zero);
    }
}
#endif

void deringBlock(uint8_t* p, ptrdiff_t stride, const DeringFilter& filter)
{
#if defined(__SSE2__)
    deringBlockSse2(p, stride, filter);
#else
    deringBlockPlain(p, stride, filter);
#endif
}

namespace {

// Chooses a filter for each block from its activity. At level 4 a luma block at 3000 gets one
// strong pass, or three if a direct neighbour exceeds 5760; a chroma block gets three from 5761.
// Otherwise 2305 and above means one strong pass, 385 to 2304 one weak pass, and less leaves the
// block alone. Blocks are filtered in place, so later ones read filtered neighbours.
void deringPlane(Plane& plane, const uint32_t* activity, int32_t level, int32_t strength, bool chroma)
{
    int32_t blockRows = plane.height / 8, blockColumns = plane.width / 8;
    const DeringFilter strongWeights(strength, true);
    const DeringFilter weakWeights(strength, false);
    for (int32_t k = 0; k < blockRows; ++k)
        for (int32_t c = 0; c < blockColumns; ++c) {
            uint32_t t = activity[static_cast<size_t>(k) * blockColumns + c];
            uint8_t* p = plane.row(k * 8) + c * 8;
            int32_t strongPasses = 0;
            bool weak = false;
            if (!chroma && level == 4 && t >= 2881) {
                strongPasses = 1;
                auto busy = [&](int32_t kk, int32_t cc) {
                    // The range tests come first so that a block at the picture's edge does not
                    // index outside the counters.
                    return kk >= 0 && kk < blockRows && cc >= 0 && cc < blockColumns &&
                           activity[static_cast<size_t>(kk) * blockColumns + cc] > 5760;
                };
                if (busy(k, c - 1) || busy(k, c + 1) || busy(k - 1, c) || busy(k + 1, c))
                    strongPasses = 3;
            } else if (chroma && level == 4 && t >= 5761) {
                strongPasses = 3;
            } else if (t >= 2305) {
                strongPasses = 1;
            } else if (t >= 385) {
                weak = true;
            }
            // Each pass takes new weights from the previous pass's output.
            for (int32_t i = 0; i < strongPasses; ++i)
                deringBlock(p, plane.stride, strongWeights);
            if (weak)
                deringBlock(p, plane.stride, weakWeights);
        }
}

}  // namespace

void Vp6Context::postProcessFrame(const FrameBuffer& source, FrameBuffer& destination, int32_t level, int32_t strength)
{
    // The strength indexes the tables below, so it is limited to 0 to 63 first.
    strength = std::clamp(strength, 0, 63);
    Adjust adjust{kDeblockLimit[strength]};
    int32_t step8 = kDcQuant[strength] / 2 + 2;
    const Plane* sources[3] = {&source.y, &source.u, &source.v};
    Plane* targets[3] = {&destination.y, &destination.u, &destination.v};
    int32_t planes = m_lumaOnly ? 1 : 3;
    size_t lumaBlocks = static_cast<size_t>(source.y.width / 8) * (source.y.height / 8);
    size_t chromaBlocks = static_cast<size_t>(source.u.width / 8) * (source.u.height / 8);
    if (m_activity.size() < lumaBlocks + 2 * chromaBlocks)
        m_activity.assign(lumaBlocks + 2 * chromaBlocks, 0);
    // One array holds the counters of luma, then U, then V. A 320x240 picture has 1200 luma and
    // 300 blocks per chroma plane, so U starts at 1200 and V at 1500.
    uint32_t* counters[3] = {m_activity.data(), m_activity.data() + lumaBlocks, m_activity.data() + lumaBlocks + chromaBlocks};
    // Band deblocking adds to the counters, so counts left from the previous frame would make
    // blocks look busier than they are.
    std::fill(m_activity.begin(), m_activity.end(), 0u);
    for (int32_t i = 0; i < planes; ++i) {
        // Without a whole block, bandDeblockPlane would compute -1 as its last block row.
        if (sources[i]->width < 8 || sources[i]->height < 8)
            continue;
        if (level == 1)
            simpleDeblockPlane(*sources[i], *targets[i], adjust);
        else
            bandDeblockPlane(*sources[i], *targets[i], adjust, step8, counters[i]);
    }
    if (level >= 3) {
        // Deringing reads one sample outside the blocks at the picture's edge, so the borders must
        // be extended from the deblocked picture, after deblocking and before the first deringing
        // pass.
        destination.extendBorders(m_lumaOnly);
        for (int32_t i = 0; i < planes; ++i)
            if (targets[i]->width >= 8 && targets[i]->height >= 8)
                deringPlane(*targets[i], counters[i], level, strength, i > 0);
    }
}

// ----------------------------------------------------------------------------
// Level
// ----------------------------------------------------------------------------

void Vp6Context::setFixedLevel(int32_t level)
{
    m_level = level;
    // Zero marks the level as fixed: chooseLevel then returns m_level unchanged.
    m_autoPercentage = 0;
}

void Vp6Context::setAutomaticLevel(int32_t percentage)
{
    if (percentage == 0)
        return;
    // Estimates a starting level from picture size and processor speed. At 1000 MHz and 70 percent
    // c is 700: 640x480 gives d of about 79 and level 4, 1280x720 about 137 and level 1. An
    // unknown speed of 0 gives level 0.
    double c = static_cast<double>(m_speedMHz) * percentage * 0.01;
    double d = c == 0 ? 100000.0 : std::sqrt(static_cast<double>(codedWidth()) * codedHeight()) / c * 100;
    m_level = d > 150 ? 0 : d > 100 ? 1 : d > 90 ? 2 : d > 80 ? 3 : 4;
    m_autoPercentage = percentage;
}

int32_t Vp6Context::chooseLevel()
{
    uint32_t a = m_averageTime;
    // A level without a measured time is assumed to cost a fraction of the average decode time:
    // half for levels 4 and 3, a quarter for 2, an eighth for 1.
    if (m_levelTime[4] == 0)
        m_levelTime[4] = a >> 1;
    if (m_levelTime[3] == 0)
        m_levelTime[3] = a >> 1;
    if (m_levelTime[2] == 0)
        m_levelTime[2] = a >> 2;
    if (m_levelTime[1] == 0)
        m_levelTime[1] = a >> 3;
    uint32_t p = static_cast<uint32_t>(m_autoPercentage);
    if (p == 0)
        return m_level;
    uint32_t t = m_decodeTime;
    uint32_t spent = t + m_levelTime[m_level];
    uint32_t x, bound;
    // At 70 percent the upper bound is 21700. Beyond it the average is replaced by this frame's
    // time, so the choice reacts at once to a slow frame.
    if (static_cast<int32_t>(spent) > static_cast<int32_t>(p * 31000 / 100)) {
        m_averageTime = t;
        x = t;
        bound = p * 31000 / 100;
    } else {
        bound = p * 28000 / 100;
        // Between 19600 and 21000 at 70 percent the level is kept, which stops it from switching
        // back and forth on small variations.
        if (bound < spent && spent < p * 30000 / 100)
            return m_level;
        x = m_averageTime;
    }
    // The highest level that fits wins. With a bound of 19600, x of 16000 and times of 4000 and
    // 3000 for levels 4 and 3, level 4 reaches 20000 and fails, while level 3 reaches 19000 and is
    // taken.
    if (x + m_levelTime[4] < bound)
        return 4;
    if (x + m_levelTime[3] < bound)
        return 3;
    if (x + m_levelTime[2] < bound)
        return 2;
    if (x + m_levelTime[1] < bound)
        return 1;
    return 0;
}

// Returns the decoded frame itself at level 0 and the post-processing buffer otherwise. The result
// is a reference into the context, and at level 0 it is also a reference frame, so callers must
// not write to it.
const FrameBuffer& Vp6Context::postProcess()
{
    uint32_t start = decodeClockMicros();
    m_level = chooseLevel();
    const FrameBuffer* shown = &m_frames[m_last];
    if (m_level > 0) {
        postProcessFrame(m_frames[m_last], m_postProcessed[0], m_level, m_strength);
        shown = &m_postProcessed[0];
    }
    uint32_t e = decodeClockMicros() - start;
    uint32_t& average = m_levelTime[m_level];
    // A running average with weight 1/8 for the new time: 800 followed by a measured 1600 gives
    // (1600 + 5600) >> 3 = 900. chooseLevel uses it as the level's expected cost for the next
    // frame.
    average = average == 0 ? e : (e + 7 * average) >> 3;
    return *shown;
}

}  // namespace vx::video::vp6
