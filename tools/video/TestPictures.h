#pragma once

// Synthetic pictures for video tests and benchmarks: smooth gradients with a few moving
// shapes and fine detail, deterministic for a frame number.

#include "media/video/ColorConversion.h"

#include <cstdint>
#include <vector>

namespace vx::testvideo {

// A picture of 24-bit or 32-bit pixels (blue, green, red[, 255]) and its image record.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 4;
    std::vector<uint8_t> pixels;
    video::RgbImage image();
};

// Frame `frame` of a moving scene: a diagonal gradient, a square sliding right by `speed`
// pixels per frame, a disc sliding down, and a fine checker patch.
Picture movingScene(int32_t width, int32_t height, int32_t frame, int32_t bytesPerPixel = 4, int32_t speed = 2);

// Planes of 4:2:0 samples (bytes) of the same scene, for converters and decoders.
struct YuvPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> y, u, v, alpha;
    int32_t chromaWidth() const { return (width + 1) / 2; }
    int32_t chromaHeight() const { return (height + 1) / 2; }
};
YuvPicture randomYuv(int32_t width, int32_t height, uint32_t seed, bool withAlpha);

// Peak signal-to-noise ratio of two planes (dB; 99 when identical).
double psnr(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride, int32_t width, int32_t height);
double psnr16(const uint8_t* a, ptrdiff_t aStride, const uint16_t* b, ptrdiff_t bStride, int32_t width, int32_t height);

}  // namespace vx::testvideo
