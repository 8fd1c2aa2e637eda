// The vector arithmetic thirty-two pixels at a time in AVX2 (this file alone is compiled
// for AVX2; it runs only where CpuFeatures.h reports it). The chroma terms are formed once
// per chroma sample and then spread over its two pixels.

#include "media/video/YuvRowKernels.h"

#include <immintrin.h>

namespace vx::video {

namespace {

struct Constants {
    __m256i k16 = _mm256_set1_epi16(16);
    __m256i k128 = _mm256_set1_epi16(128);
    __m256i k74 = _mm256_set1_epi16(74);
    __m256i k102 = _mm256_set1_epi16(102);
    __m256i k25 = _mm256_set1_epi16(25);
    __m256i k52 = _mm256_set1_epi16(52);
    __m256i k129 = _mm256_set1_epi16(129);
    // Interleaves the two 8-byte halves of each 128-bit lane: a0 b0 a1 b1 ...
    __m256i interleave = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3, 11,
                                          4, 12, 5, 13, 6, 14, 7, 15);
};

// Sixteen pixels from their luma and the chroma terms spread over them.
inline void sixteen(const Constants& k, const uint8_t* y, __m256i rv, __m256i guv, __m256i bu, const uint8_t* alpha,
                    uint32_t* out)
{
    __m256i yy = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))), k.k16);
    __m256i t = _mm256_adds_epi16(_mm256_mullo_epi16(yy, k.k74), _mm256_srai_epi16(yy, 1));
    __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(t, rv), 6);
    __m256i g = _mm256_srai_epi16(_mm256_subs_epi16(t, guv), 6);
    __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(t, bu), 6);
    // Saturating packs clamp to 0..255: per 128-bit lane, B then G, and R then A.
    __m256i bg = _mm256_packus_epi16(b, g);
    __m256i ra;
    if (alpha) {
        __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha)));
        ra = _mm256_packus_epi16(r, a);
        // Colours at most alpha: B, G and R against the alpha bytes (alpha against itself).
        __m256i aa = _mm256_unpackhi_epi64(ra, ra);  // alpha in both halves of each lane
        bg = _mm256_min_epu8(bg, aa);
        ra = _mm256_min_epu8(ra, aa);
    } else {
        ra = _mm256_packus_epi16(r, _mm256_set1_epi16(255));
    }
    bg = _mm256_shuffle_epi8(bg, k.interleave);  // b0 g0 b1 g1 ...
    ra = _mm256_shuffle_epi8(ra, k.interleave);  // r0 a0 r1 a1 ...
    __m256i lo = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 and 8-11
    __m256i hi = _mm256_unpackhi_epi16(bg, ra);  // pixels 4-7 and 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
}

}  // namespace

void yuvRowVectorAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                      uint32_t* out, int32_t width)
{
    const Constants k;
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        // Sixteen chroma samples in the order that spreads them over pixels 0-15, 16-31.
        __m256i cu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), k.k128);
        __m256i cv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), k.k128);
        cu = _mm256_permute4x64_epi64(cu, 0xD8);
        cv = _mm256_permute4x64_epi64(cv, 0xD8);
        __m256i rv = _mm256_mullo_epi16(cv, k.k102);
        __m256i guv = _mm256_adds_epi16(_mm256_mullo_epi16(cu, k.k25), _mm256_mullo_epi16(cv, k.k52));
        __m256i bu = _mm256_mullo_epi16(cu, k.k129);
        sixteen(k, y + x, _mm256_unpacklo_epi16(rv, rv), _mm256_unpacklo_epi16(guv, guv), _mm256_unpacklo_epi16(bu, bu),
                alpha ? alpha + x : nullptr, out + x);
        sixteen(k, y + x + 16, _mm256_unpackhi_epi16(rv, rv), _mm256_unpackhi_epi16(guv, guv),
                _mm256_unpackhi_epi16(bu, bu), alpha ? alpha + x + 16 : nullptr, out + x + 16);
    }
    if (x < width)
        yuvRowVectorReference(y + x, u + x / 2, v + x / 2, alpha ? alpha + x : nullptr, out + x, width - x);
}

}  // namespace vx::video
