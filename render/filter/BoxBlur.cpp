// The box blur: a fractional-width box filter run with one running sum per row and pass,
// end pixels replicated beyond the row, output written transposed so that two calls make
// a two-dimensional blur. BlurFilter's region blur and apply are built on it; the shadow
// family blurs its alpha masks with the one-byte form.

#include "render/filter/BitmapFilter.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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
// ---- Four channels in 16-bit lanes ----
//
// Every sum of the four-channel kernel stays below 2^16 (at most 255 x 128 for the running
// sum, 255 x W for a weighted sum), so wrapping 16-bit arithmetic gives the same sums as
// 32-bit arithmetic, in twice as many lanes per vector instruction. The division by W is
// a high-half multiplication: with s = floor(log2 W) and d = ceil(2^(16 + s) / W),
// ((X x d) >> 16) >> s is floor(X / W) for every X up to 255 x W while W is below 128
// (a power of two W uses d = 2^15 and s - 1). Strips hold 16 rows, moved in and out of
// their lanes by 16 x 16 byte transposes.

constexpr int32_t kRows16 = 16;
constexpr int32_t kLanes16 = 4 * kRows16;

struct Kernel16 {
    uint16_t u = 1, g = 0, ug = 1, start = 0, d = 0;
    int32_t n = 0, shift = 0;
};

// Whether the kernel's sums and division fit the 16-bit lanes.
bool fitsLanes16(const Kernel& k) { return k.w >= 2 && k.w < 128; }

Kernel16 lanes16(const Kernel& k)
{
    Kernel16 q;
    q.u = uint16_t(k.u);
    q.g = uint16_t(k.g);
    q.ug = uint16_t(k.u - k.g);
    q.n = k.n;
    q.start = uint16_t(2 * (k.n + 1) * k.u);
    int32_t s = 0;
    while ((2 << s) <= k.w)
        ++s;
    if (k.w == 1 << s) {
        q.d = 0x8000;
        q.shift = s - 1;
    } else {
        q.d = uint16_t(((uint32_t(1) << (16 + s)) + uint32_t(k.w) - 1) / uint32_t(k.w));
        q.shift = s;
    }
    return q;
}

// One pass along a strip, written out for the vector units: the high-half multiplication
// has an instruction of its own there, which the compiler does not find in the plain form.
// Register j of a column holds channel j of the strip's 16 rows (channel 3 is alpha).
void blurPass16Sse2(const uint16_t* in, uint16_t* out, int32_t width, const Kernel16& k)
{
    constexpr int32_t R = kLanes16 / 8;  // registers per column
    const __m128i u = _mm_set1_epi16(int16_t(k.u)), g = _mm_set1_epi16(int16_t(k.g));
    const __m128i ug = _mm_set1_epi16(int16_t(k.ug)), d = _mm_set1_epi16(int16_t(k.d));
    const __m128i start = _mm_set1_epi16(int16_t(k.start)), zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(k.shift);
    auto at = [](const uint16_t* p, int32_t j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + j); };
    __m128i sum[R];
    for (int32_t j = 0; j < R; ++j)
        sum[j] = _mm_mullo_epi16(start, at(in, j));
    for (int32_t l = 0; l <= k.n; ++l) {
        const uint16_t* column = in + int64_t(std::min(l, width - 1)) * kLanes16;
        for (int32_t j = 0; j < R; ++j)
            sum[j] = _mm_add_epi16(sum[j], _mm_mullo_epi16(u, _mm_sub_epi16(at(column, j), at(in, j))));
    }
    const uint16_t* last = in + int64_t(width - 1) * kLanes16;
    for (int32_t x = 0; x < width; ++x) {
        const uint16_t* enter = x + k.n + 1 < width ? in + int64_t(x + k.n + 1) * kLanes16 : last;
        const uint16_t* leave = x - k.n - 1 >= 0 ? in + int64_t(x - k.n - 1) * kLanes16 : in;
        __m128i q[R], empty[2];
        for (int32_t j = 0; j < R; ++j) {
            const __m128i e = at(enter, j), v = at(leave, j);
            const __m128i value =
                _mm_sub_epi16(_mm_add_epi16(sum[j], _mm_mullo_epi16(g, e)), _mm_mullo_epi16(ug, v));
            q[j] = _mm_srl_epi16(_mm_mulhi_epu16(value, d), shift);
            sum[j] = _mm_add_epi16(sum[j], _mm_mullo_epi16(u, _mm_sub_epi16(e, v)));
            if (j >= R - 2)
                empty[j - (R - 2)] = _mm_cmpeq_epi16(value, zero);
        }
        __m128i* o = reinterpret_cast<__m128i*>(out + int64_t(x) * kLanes16);
        for (int32_t j = 0; j < R; ++j)
            _mm_storeu_si128(o + j, j < R - 2 ? _mm_andnot_si128(empty[j % 2], q[j]) : q[j]);
    }
}

[[gnu::target("avx2")]] inline __m256i lanesAt(const uint16_t* p, int32_t j)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + j);
}

// Column x's 16 results as 16 pixels at `to`: the channels packed to bytes and interleaved
// within each 128-bit half (pixels 0-3 and 8-11, then 4-7 and 12-15), then the halves put
// in order.
template <bool Stream = false>
[[gnu::target("avx2")]] inline void storePixels16(const __m256i q[4], uint32_t* to)
{
    const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3, 11,
                                           4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i bgPairs = _mm256_shuffle_epi8(_mm256_packus_epi16(q[0], q[1]), pairs);
    const __m256i raPairs = _mm256_shuffle_epi8(_mm256_packus_epi16(q[2], q[3]), pairs);
    const __m256i low = _mm256_unpacklo_epi16(bgPairs, raPairs), high = _mm256_unpackhi_epi16(bgPairs, raPairs);
    __m256i* o = reinterpret_cast<__m256i*>(to);
    if (Stream) {
        _mm256_stream_si256(o, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_stream_si256(o + 1, _mm256_permute2x128_si256(low, high, 0x31));
    } else {
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(low, high, 0x31));
    }
}

// A kernel whose end taps weigh half a unit (u = 2g: every blur of an even whole width)
// gives the weighted sum as sum + g x (entering - leaving), and the next running sum as that
// plus the same again: three fewer operations a register.
// With `Packed`, the strip's last pass: columns [first, end) go straight out as pixels, one
// column every `packedStep` pixels from `packed`, and no strip is written; with `Stream` too
// they go around the caches (`packed` and the step then keep every column on a cache line).
template <bool HalfEnds, bool Packed, bool PowerOfTwo, bool Stream = false>
[[gnu::target("avx2")]] inline void blurPass16Avx2Over(const uint16_t* in, uint16_t* out, int32_t width,
                                                      const Kernel16& k, uint32_t* packed = nullptr,
                                                      int32_t packedStep = 0, int32_t first = 0, int32_t end = 0)
{
    constexpr int32_t R = kLanes16 / 16;  // registers per column: one channel each
    const __m256i u = _mm256_set1_epi16(int16_t(k.u)), g = _mm256_set1_epi16(int16_t(k.g));
    const __m256i ug = _mm256_set1_epi16(int16_t(k.ug)), d = _mm256_set1_epi16(int16_t(k.d));
    const __m256i start = _mm256_set1_epi16(int16_t(k.start)), zero = _mm256_setzero_si256();
    // A total weight 2^s divides by the high half of a multiplication by 2^(16 - s): one
    // step, where a shift by a count held in a register takes two.
    const __m128i shift = _mm_cvtsi32_si128(k.shift);
    const __m256i byPower = _mm256_set1_epi16(int16_t(uint16_t(1u << (15 - k.shift))));
    __m256i sum[R];
    for (int32_t j = 0; j < R; ++j)
        sum[j] = _mm256_mullo_epi16(start, lanesAt(in, j));
    for (int32_t l = 0; l <= k.n; ++l) {
        const uint16_t* column = in + int64_t(std::min(l, width - 1)) * kLanes16;
        for (int32_t j = 0; j < R; ++j)
            sum[j] = _mm256_add_epi16(sum[j], _mm256_mullo_epi16(u, _mm256_sub_epi16(lanesAt(column, j), lanesAt(in, j))));
    }
    // The columns entering and leaving the box move one column a step, but for the end
    // columns, which stay where they are while the box reaches past them.
    const uint16_t* enter = in + int64_t(std::min(k.n + 1, width - 1)) * kLanes16;
    const uint16_t* leave = in;
    uint32_t* pixels = packed;
    for (int32_t x = 0; x < (Packed ? end : width); ++x) {
        const uint16_t* const nextEnter = x + k.n + 2 < width ? enter + kLanes16 : enter;
        const uint16_t* const nextLeave = x - k.n - 1 >= 0 ? leave + kLanes16 : leave;
        __m256i q[R], empty = zero;
        for (int32_t j = 0; j < R; ++j) {
            const __m256i e = lanesAt(enter, j), v = lanesAt(leave, j);
            __m256i value;
            if (HalfEnds) {
                const __m256i t = _mm256_mullo_epi16(g, _mm256_sub_epi16(e, v));
                value = _mm256_add_epi16(sum[j], t);
                sum[j] = _mm256_add_epi16(value, t);
            } else {
                value = _mm256_sub_epi16(_mm256_add_epi16(sum[j], _mm256_mullo_epi16(g, e)), _mm256_mullo_epi16(ug, v));
                sum[j] = _mm256_add_epi16(sum[j], _mm256_mullo_epi16(u, _mm256_sub_epi16(e, v)));
            }
            q[j] = PowerOfTwo ? _mm256_mulhi_epu16(value, byPower) : _mm256_srl_epi16(_mm256_mulhi_epu16(value, d), shift);
            if (j == R - 1)
                empty = _mm256_cmpeq_epi16(value, zero);
        }
        for (int32_t j = 0; j < R - 1; ++j)
            q[j] = _mm256_andnot_si256(empty, q[j]);
        if (Packed) {
            if (x >= first) {
                storePixels16<Stream>(q, pixels);
                pixels += packedStep;
            }
        } else {
            __m256i* o = reinterpret_cast<__m256i*>(out + int64_t(x) * kLanes16);
            for (int32_t j = 0; j < R; ++j)
                _mm256_storeu_si256(o + j, q[j]);
        }
        enter = nextEnter;
        leave = nextLeave;
    }
}

[[gnu::target("avx2")]] void blurPass16Avx2(const uint16_t* in, uint16_t* out, int32_t width, const Kernel16& k)
{
    const bool halfEnds = k.ug == k.g, powerOfTwo = k.d == 0x8000;
    if (halfEnds && powerOfTwo)
        blurPass16Avx2Over<true, false, true>(in, out, width, k);
    else if (halfEnds)
        blurPass16Avx2Over<true, false, false>(in, out, width, k);
    else if (powerOfTwo)
        blurPass16Avx2Over<false, false, true>(in, out, width, k);
    else
        blurPass16Avx2Over<false, false, false>(in, out, width, k);
}

template <bool Stream>
[[gnu::target("avx2")]] void blurLastPass16Avx2(const uint16_t* in, int32_t width, const Kernel16& k, uint32_t* packed,
                                               int32_t packedStep, int32_t first, int32_t end)
{
    const bool halfEnds = k.ug == k.g, powerOfTwo = k.d == 0x8000;
    if (halfEnds && powerOfTwo)
        blurPass16Avx2Over<true, true, true, Stream>(in, nullptr, width, k, packed, packedStep, first, end);
    else if (halfEnds)
        blurPass16Avx2Over<true, true, false, Stream>(in, nullptr, width, k, packed, packedStep, first, end);
    else if (powerOfTwo)
        blurPass16Avx2Over<false, true, true, Stream>(in, nullptr, width, k, packed, packedStep, first, end);
    else
        blurPass16Avx2Over<false, true, false, Stream>(in, nullptr, width, k, packed, packedStep, first, end);
}

// The widest form the processor runs, chosen once.
void blurPass16(const uint16_t* in, uint16_t* out, int32_t width, const Kernel16& k)
{
    static const auto pass = __builtin_cpu_supports("avx2") ? blurPass16Avx2 : blurPass16Sse2;
    pass(in, out, width, k);
}

// Bytes 16 rows by 16 columns turned so that register k holds column k of the rows.
inline void transpose16(__m128i r[16])
{
    for (int round = 0; round < 4; ++round) {
        __m128i o[16];
        for (int i = 0; i < 8; ++i) {
            o[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            o[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
        for (int i = 0; i < 16; ++i)
            r[i] = o[i];
    }
}

// Rows [j0, j0 + rows) of the source into a strip: column x's lanes c * 16 + row, from
// column `x` on.
void loadStrip16Sse2(const uint8_t* s, int32_t srcRowStep, int32_t rows, int32_t width, uint16_t* strip, int32_t x = 0)
{
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4) {
        __m128i r[16];
        const uint8_t* at = s + int64_t(x) * 4;
        if (rows == kRows16) {
            for (int32_t row = 0; row < kRows16; ++row)
                r[row] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + int64_t(row) * srcRowStep));
        } else {
            for (int32_t row = 0; row < kRows16; ++row)
                r[row] = row < rows ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + int64_t(row) * srcRowStep))
                                    : zero;
        }
        transpose16(r);
        for (int32_t k = 0; k < 16; ++k) {
            uint16_t* lanes = strip + int64_t(x + k / 4) * kLanes16 + (k % 4) * kRows16;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), _mm_unpacklo_epi8(r[k], zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 8), _mm_unpackhi_epi8(r[k], zero));
        }
    }
    for (; x < width; ++x) {
        uint16_t* lanes = strip + int64_t(x) * kLanes16;
        for (int32_t row = 0; row < kRows16; ++row) {
            uint32_t pixel = 0;
            if (row < rows)
                std::memcpy(&pixel, s + int64_t(row) * srcRowStep + int64_t(x) * 4, 4);
            for (int32_t c = 0; c < 4; ++c)
                lanes[c * kRows16 + row] = uint16_t((pixel >> (8 * c)) & 0xFF);
        }
    }
}

// The same with the wide vector units, eight columns at a time, four in each 128-bit half:
// the pixels of four rows gathered column by column (a 4 x 4 transpose of 32-bit values),
// their bytes put channel by channel within each column, and the four groups of rows
// transposed again, leaving each register with one channel of one column down all 16 rows.
// That takes fewer steps than a transpose of bytes, and none of its values leave the
// registers.
[[gnu::target("avx2")]] void loadStrip16Avx2(const uint8_t* s, int32_t srcRowStep, int32_t rows, int32_t width,
                                            uint16_t* strip)
{
    const __m256i byChannel =
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3,
                         7, 11, 15);
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint8_t* at = s + int64_t(x) * 4;
        __m256i t[4][4];  // t[p][g]: column p of each half, rows 4g to 4g + 3, channel by channel
        for (int32_t g = 0; g < 4; ++g) {
            __m256i in[4];
            for (int32_t i = 0; i < 4; ++i)
                in[i] = 4 * g + i < rows ? _mm256_loadu_si256(
                                               reinterpret_cast<const __m256i*>(at + int64_t(4 * g + i) * srcRowStep))
                                         : zero;
            const __m256i a = in[0], b = in[1], c = in[2], d = in[3];
            const __m256i abLow = _mm256_unpacklo_epi32(a, b), abHigh = _mm256_unpackhi_epi32(a, b);
            const __m256i cdLow = _mm256_unpacklo_epi32(c, d), cdHigh = _mm256_unpackhi_epi32(c, d);
            t[0][g] = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(abLow, cdLow), byChannel);
            t[1][g] = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(abLow, cdLow), byChannel);
            t[2][g] = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(abHigh, cdHigh), byChannel);
            t[3][g] = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(abHigh, cdHigh), byChannel);
        }
        for (int32_t p = 0; p < 4; ++p) {
            const __m256i eLow = _mm256_unpacklo_epi32(t[p][0], t[p][1]), eHigh = _mm256_unpackhi_epi32(t[p][0], t[p][1]);
            const __m256i fLow = _mm256_unpacklo_epi32(t[p][2], t[p][3]), fHigh = _mm256_unpackhi_epi32(t[p][2], t[p][3]);
            const __m256i channel[4] = {_mm256_unpacklo_epi64(eLow, fLow), _mm256_unpackhi_epi64(eLow, fLow),
                                        _mm256_unpacklo_epi64(eHigh, fHigh), _mm256_unpackhi_epi64(eHigh, fHigh)};
            __m256i* low = reinterpret_cast<__m256i*>(strip + int64_t(x + p) * kLanes16);
            __m256i* high = reinterpret_cast<__m256i*>(strip + int64_t(x + 4 + p) * kLanes16);
            for (int32_t c = 0; c < 4; ++c) {
                _mm256_storeu_si256(low + c, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(channel[c])));
                _mm256_storeu_si256(high + c, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(channel[c], 1)));
            }
        }
    }
    loadStrip16Sse2(s, srcRowStep, rows, width, strip, x);
}

void loadStrip16Plain(const uint8_t* s, int32_t srcRowStep, int32_t rows, int32_t width, uint16_t* strip)
{
    loadStrip16Sse2(s, srcRowStep, rows, width, strip);
}

// The widest form the processor runs, chosen once.
void loadStrip16(const uint8_t* s, int32_t srcRowStep, int32_t rows, int32_t width, uint16_t* strip)
{
    static const auto load = __builtin_cpu_supports("avx2") ? loadStrip16Avx2 : loadStrip16Plain;
    load(s, srcRowStep, rows, width, strip);
}

// Column x of a strip as `rows` pixels at out.
inline void storeColumn16(const uint16_t* lanes, int32_t rows, uint8_t* out)
{
    auto channel = [&](int32_t c) {
        const __m128i* p = reinterpret_cast<const __m128i*>(lanes + c * kRows16);
        return _mm_packus_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
    };
    const __m128i b = channel(0), g = channel(1), r = channel(2), a = channel(3);
    const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i raLow = _mm_unpacklo_epi8(r, a), raHigh = _mm_unpackhi_epi8(r, a);
    alignas(16) __m128i pixels[4] = {_mm_unpacklo_epi16(bgLow, raLow), _mm_unpackhi_epi16(bgLow, raLow),
                                     _mm_unpacklo_epi16(bgHigh, raHigh), _mm_unpackhi_epi16(bgHigh, raHigh)};
    if (rows == kRows16) {
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + i, pixels[i]);
    } else {
        std::memcpy(out, pixels, size_t(rows) * 4);
    }
}

// boxBlur<4> for a kernel that fits the 16-bit lanes (radius above 1, passes above 0).
bool boxBlurArgb16(const uint8_t* src, int32_t srcRowStep, uint8_t* dst, int32_t dstStep, int32_t width,
                   int32_t height, const Kernel& kernel, int32_t passes, int32_t outFirst, int32_t outEnd)
{
    // The results of kGroup strips gather in `rows` before they go out: each output row
    // then takes kGroup x 16 pixels in one run instead of 16 at a time.
    constexpr int32_t kGroup = 4, kGroupRows = kGroup * kRows16;
    const int32_t outCount = outEnd - outFirst;
    const Kernel16 k = lanes16(kernel);
    static const bool wideUnits = __builtin_cpu_supports("avx2");
    const bool packedLastPass = wideUnits && passes > 0;
    // A result larger than the processor's caches goes around them to memory; a smaller
    // one stays where its reader finds it.
    const bool streaming = int64_t(outCount) * height * 4 > (int64_t(4) << 20);
    // Where every whole strip's column fills a cache line of the result, the last pass
    // streams it there itself and nothing is gathered; a last strip of fewer rows goes
    // through `gathered` alone.
    const bool direct = packedLastPass && streaming && reinterpret_cast<uintptr_t>(dst) % 64 == 0 && dstStep % 64 == 0;
    // Every lane of the work buffers is written before it is read: they are not cleared.
    const size_t gatheredRows = direct ? kRows16 : kGroupRows;
    std::unique_ptr<uint16_t[]> stripBuffers[2];
    for (auto& strip : stripBuffers)
        strip.reset(new (std::nothrow) uint16_t[size_t(width) * kLanes16]);
    std::unique_ptr<uint32_t[]> gathered(new (std::nothrow) uint32_t[size_t(outCount) * gatheredRows]);
    if (!stripBuffers[0] || !stripBuffers[1] || !gathered)
        return false;
    uint16_t* strips[2] = {stripBuffers[0].get(), stripBuffers[1].get()};
    if (direct) {
        for (int32_t j0 = 0; j0 < height; j0 += kRows16) {
            const int32_t rows = std::min(kRows16, height - j0);
            loadStrip16(src + int64_t(j0) * srcRowStep, srcRowStep, rows, width, strips[0]);
            const uint16_t* in = strips[0];
            for (int32_t pass = 0; pass < passes - 1; ++pass) {
                uint16_t* out = strips[1 - (pass & 1)];
                blurPass16(in, out, width, k);
                in = out;
            }
            uint8_t* to = dst + int64_t(j0) * 4;
            if (rows == kRows16) {
                blurLastPass16Avx2<true>(in, width, k, reinterpret_cast<uint32_t*>(to), dstStep / 4, outFirst, outEnd);
                continue;
            }
            blurLastPass16Avx2<false>(in, width, k, gathered.get(), kRows16, outFirst, outEnd);
            for (int32_t x = 0; x < outCount; ++x)
                std::memcpy(to + int64_t(x) * dstStep, gathered.get() + int64_t(x) * kRows16, size_t(rows) * 4);
        }
        _mm_sfence();
        return true;
    }
    for (int32_t g0 = 0; g0 < height; g0 += kGroupRows) {
        const int32_t groupRows = std::min(kGroupRows, height - g0);
        for (int32_t j0 = g0; j0 < g0 + groupRows; j0 += kRows16) {
            const int32_t rows = std::min(kRows16, height - j0);
            loadStrip16(src + int64_t(j0) * srcRowStep, srcRowStep, rows, width, strips[0]);
            const uint16_t* in = strips[0];
            uint32_t* to = gathered.get() + (j0 - g0);
            // With the wide vector units the last pass writes its columns out as pixels.
            const int32_t stripPasses = packedLastPass ? passes - 1 : passes;
            for (int32_t pass = 0; pass < stripPasses; ++pass) {
                uint16_t* out = strips[1 - (pass & 1)];
                blurPass16(in, out, width, k);
                in = out;
            }
            if (packedLastPass) {
                blurLastPass16Avx2<false>(in, width, k, to, kGroupRows, outFirst, outEnd);
            } else {
                for (int32_t x = outFirst; x < outEnd; ++x)
                    storeColumn16(in + int64_t(x) * kLanes16, kRows16,
                                  reinterpret_cast<uint8_t*>(to + int64_t(x - outFirst) * kGroupRows));
            }
        }
        const int32_t whole = groupRows / 4;  // runs of four pixels
        for (int32_t x = 0; x < outCount; ++x) {
            uint8_t* to = dst + int64_t(x) * dstStep + int64_t(g0) * 4;
            const uint32_t* from = gathered.get() + int64_t(x) * kGroupRows;
            if (streaming && reinterpret_cast<uintptr_t>(to) % 16 == 0) {
                for (int32_t i = 0; i < whole; ++i)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(to) + i,
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
            } else {
                for (int32_t i = 0; i < whole; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to) + i,
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + i));
            }
            std::memcpy(to + whole * 16, from + whole * 4, size_t(groupRows % 4) * 4);
        }
        if (streaming)
            _mm_sfence();
    }
    return true;
}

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
    const Kernel k = blurs ? kernelFor(r, N == 4 ? 7 : 8) : Kernel{};
    if (N == 4 && blurs && fitsLanes16(k))
        return boxBlurArgb16(src, srcRowStep, dst, dstStep, width, height, k, passes, outFirst, outEnd);
    std::vector<int32_t> strips[2];
    try {
        for (auto& strip : strips)
            strip.resize(size_t(width) * L);
    } catch (const std::bad_alloc&) {
        return false;
    }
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
    const double bx = scaledBlur(blurX, scale.x);
    const double by = scaledBlur(blurY, scale.y);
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
    // The transposed rows start on cache lines: the blur writes them a strip of whole
    // lines at a time.
    // The first blur writes every pixel of it that the second reads: it is not cleared.
    const int32_t step = (h + 15) & ~15;
    std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[size_t(w) * size_t(step) + 16]);
    if (!buffer)
        return;
    uint8_t* bufferBytes = reinterpret_cast<uint8_t*>(buffer.get());
    bufferBytes += (64 - reinterpret_cast<uintptr_t>(bufferBytes) % 64) % 64;
    const int32_t q = std::clamp(quality, 0, 15);
    if (!boxBlurArgb(from->pixelAddress(srcRect.xmin, srcRect.ymin), from->stride, bufferBytes, step * 4, w, h,
                     std::max(bx, 1.0), q))
        return;
    boxBlurArgb(bufferBytes, step * 4, dst.pixelAddress(dstRect.xmin, dstRect.ymin), dst.stride, h, w,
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
    const double bx = scaledBlur(blurX, scale.x);
    const double by = scaledBlur(blurY, scale.y);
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
