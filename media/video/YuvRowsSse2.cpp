// The vector arithmetic eight pixels at a time in SSE2 (part of every x86-64 processor).

#include "media/video/YuvRowKernels.h"

#include <emmintrin.h>

#include <cstring>

namespace vx::video {

// Each pass turns eight luma and four chroma samples into eight pixels in 16-bit lanes. x advances
// by eight, so the remainder starts on an even column and x / 2 is its first chroma sample, as
// yuvRowVectorReference needs.
void yuvRowVectorSse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                      uint32_t* out, int32_t width)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k16 = _mm_set1_epi16(16);
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i k74 = _mm_set1_epi16(74);
    const __m128i k102 = _mm_set1_epi16(102);
    const __m128i k25 = _mm_set1_epi16(25);
    const __m128i k52 = _mm_set1_epi16(52);
    const __m128i k129 = _mm_set1_epi16(129);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        // Exactly four chroma bytes are copied, so the load reads nothing beyond the samples these
        // eight pixels use and needs no alignment.
        uint32_t u4, v4;
        std::memcpy(&u4, u + x / 2, 4);
        std::memcpy(&v4, v + x / 2, 4);
        __m128i yy = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero), k16);
        __m128i cu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(u4)), zero);
        __m128i cv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v4)), zero);
        cu = _mm_sub_epi16(_mm_unpacklo_epi16(cu, cu), k128);  // each chroma sample twice
        cv = _mm_sub_epi16(_mm_unpacklo_epi16(cv, cv), k128);
        __m128i t = _mm_adds_epi16(_mm_mullo_epi16(yy, k74), _mm_srai_epi16(yy, 1));
        __m128i r = _mm_srai_epi16(_mm_adds_epi16(t, _mm_mullo_epi16(cv, k102)), 6);
        __m128i g = _mm_srai_epi16(
            _mm_subs_epi16(t, _mm_adds_epi16(_mm_mullo_epi16(cu, k25), _mm_mullo_epi16(cv, k52))), 6);
        // Saturation matters for bright pixels: y 255 and u 255 give 17805 + 16383 = 34188, which
        // is held at 32767 and packed to 255. A wrapping add would turn negative and pack to 0.
        __m128i b = _mm_srai_epi16(_mm_adds_epi16(t, _mm_mullo_epi16(cu, k129)), 6);
        __m128i r8 = _mm_packus_epi16(r, r);
        __m128i g8 = _mm_packus_epi16(g, g);
        __m128i b8 = _mm_packus_epi16(b, b);
        __m128i a8 = opaque;
        if (alpha) {
            a8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + x));
            r8 = _mm_min_epu8(r8, a8);
            g8 = _mm_min_epu8(g8, a8);
            b8 = _mm_min_epu8(b8, a8);
        }
        // The bytes land in memory as B, G, R, A, which a little-endian uint32_t reads with alpha
        // on top, the layout of vectorPixelAlpha.
        __m128i bg = _mm_unpacklo_epi8(b8, g8);
        __m128i ra = _mm_unpacklo_epi8(r8, a8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(bg, ra));
    }
    if (x < width)
        yuvRowVectorReference(y + x, u + x / 2, v + x / 2, alpha ? alpha + x : nullptr, out + x, width - x);
}

}  // namespace vx::video
