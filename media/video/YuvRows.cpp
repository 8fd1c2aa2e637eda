// The plain routine of the vector arithmetic, which defines its results, and the choice of
// routine by level.

#include "media/video/YuvRowKernels.h"

namespace vx::video {

void yuvRowVectorReference(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* alpha,
                           uint32_t* out, int32_t width)
{
    for (int32_t x = 0; x < width; ++x)
        out[x] = vectorPixelAlpha(y[x], u[x >> 1], v[x >> 1], alpha ? alpha[x] : 255);
}

YuvRowFn yuvRowVector(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Avx2:
        return yuvRowVectorAvx2;
    case SimdLevel::Sse2:
        return yuvRowVectorSse2;
    case SimdLevel::Plain:
        break;
    }
    return yuvRowVectorReference;
}

}  // namespace vx::video
