// The vector arithmetic sixteen pixels at a time in AVX2 (this file alone is compiled for
// AVX2; it runs only where CpuFeatures.h reports it).

#include "media/video/YuvRowKernels.h"

#include <immintrin.h>

namespace vx::video {

void yuvRowVectorAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                      uint32_t* out, int32_t width)
{
    const __m256i k16 = _mm256_set1_epi16(16);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i k74 = _mm256_set1_epi16(74);
    const __m256i k102 = _mm256_set1_epi16(102);
    const __m256i k25 = _mm256_set1_epi16(25);
    const __m256i k52 = _mm256_set1_epi16(52);
    const __m256i k129 = _mm256_set1_epi16(129);
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i yy = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x))), k16);
        __m128i u8 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)));
        __m128i v8 = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)));
        // Each chroma sample twice, in pixel order across both halves.
        __m256i cu = _mm256_sub_epi16(
            _mm256_set_m128i(_mm_unpackhi_epi16(u8, u8), _mm_unpacklo_epi16(u8, u8)), k128);
        __m256i cv = _mm256_sub_epi16(
            _mm256_set_m128i(_mm_unpackhi_epi16(v8, v8), _mm_unpacklo_epi16(v8, v8)), k128);
        __m256i t = _mm256_adds_epi16(_mm256_mullo_epi16(yy, k74), _mm256_srai_epi16(yy, 1));
        __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(t, _mm256_mullo_epi16(cv, k102)), 6);
        __m256i g = _mm256_srai_epi16(
            _mm256_subs_epi16(t, _mm256_adds_epi16(_mm256_mullo_epi16(cu, k25), _mm256_mullo_epi16(cv, k52))), 6);
        __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(t, _mm256_mullo_epi16(cu, k129)), 6);
        r = _mm256_min_epi16(_mm256_max_epi16(r, zero), k255);
        g = _mm256_min_epi16(_mm256_max_epi16(g, zero), k255);
        b = _mm256_min_epi16(_mm256_max_epi16(b, zero), k255);
        __m256i a = k255;
        if (alpha) {
            a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x)));
            r = _mm256_min_epi16(r, a);
            g = _mm256_min_epi16(g, a);
            b = _mm256_min_epi16(b, a);
        }
        __m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
        __m256i ra = _mm256_or_si256(r, _mm256_slli_epi16(a, 8));
        __m256i lo = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 and 8-11
        __m256i hi = _mm256_unpackhi_epi16(bg, ra);  // pixels 4-7 and 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    if (x < width)
        yuvRowVectorReference(y + x, u + x / 2, v + x / 2, alpha ? alpha + x : nullptr, out + x, width - x);
}

}  // namespace vx::video
