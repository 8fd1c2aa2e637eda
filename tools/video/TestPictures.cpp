/*
 * Makes repeatable test pictures and measures how far decoded planes are from their source. The
 * scene depends only on its arguments, so a frame can be drawn again for comparison without
 * keeping it. Smooth gradients, moving shapes and a fine checkerboard give an encoder flat, moving
 * and detailed areas.
 */
#include "tools/video/TestPictures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vx::testvideo {

// The image points into this picture's pixels without copying them, so the picture must outlive it
// and keep its buffer unchanged in size.
video::RgbImage Picture::image()
{
    video::RgbImage img;
    img.kind = bytesPerPixel == 3 ? video::kRgbImage24 : video::kRgbImage32;
    img.width = width;
    img.height = height;
    img.bottomUp = false;
    img.stride = static_cast<ptrdiff_t>(width) * bytesPerPixel;
    img.pixels = pixels.data();
    return img;
}

Picture movingScene(int32_t width, int32_t height, int32_t frame, int32_t bytesPerPixel, int32_t speed)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.bytesPerPixel = bytesPerPixel;
    p.pixels.assign(static_cast<size_t>(width) * height * bytesPerPixel, 0);
    // At 176x144 the square is 36 wide and the disc has radius 18; the lower limits keep both
    // visible in tiny pictures.
    int32_t side = std::max(4, std::min(width, height) / 4);
    // The square wraps at the right edge: at speed 2 and width 176 it is back at the start after
    // 88 frames. The disc moves down at half that speed.
    int32_t squareX = (frame * speed) % std::max(1, width);
    int32_t squareY = height / 3;
    int32_t discX = width * 2 / 3, discY = (frame * speed / 2) % std::max(1, height);
    int32_t radius = std::max(2, side / 2);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The max() guards against a division by zero when a side is one pixel.
            int32_t r = (x * 255) / std::max(1, width - 1);
            int32_t g = (y * 255) / std::max(1, height - 1);
            int32_t b = ((x + y) * 127) / std::max(1, width + height - 2) + 64;
            if (x >= squareX && x < squareX + side && y >= squareY && y < squareY + side) {
                r = 230;
                g = 40;
                b = 40;
            }
            int32_t dx = x - discX, dy = y - discY;
            if (dx * dx + dy * dy < radius * radius) {
                r = 30;
                g = 60;
                b = 220;
            }
            // Drawn last, so the still checkerboard of 2x2 cells in the bottom left corner covers
            // the moving shapes.
            if (x < width / 5 && y > height * 3 / 4)
                r = g = b = ((x / 2 + y / 2) & 1) ? 250 : 10;
            uint8_t* px = p.pixels.data() + (static_cast<size_t>(y) * width + x) * bytesPerPixel;
            px[0] = static_cast<uint8_t>(b);
            px[1] = static_cast<uint8_t>(g);
            px[2] = static_cast<uint8_t>(r);
            // Three-byte pixels have no alpha, and writing it would touch the next pixel or run
            // past the buffer.
            if (bytesPerPixel == 4)
                px[3] = 255;
        }
    }
    return p;
}

YuvPicture randomYuv(int32_t width, int32_t height, uint32_t seed, bool withAlpha)
{
    std::mt19937 random(seed);
    YuvPicture p;
    p.width = width;
    p.height = height;
    auto fill = [&](std::vector<uint8_t>& plane, size_t n) {
        plane.resize(n);
        for (uint8_t& s : plane)
            s = static_cast<uint8_t>(random());
    };
    fill(p.y, static_cast<size_t>(width) * height);
    fill(p.u, static_cast<size_t>(p.chromaWidth()) * p.chromaHeight());
    fill(p.v, static_cast<size_t>(p.chromaWidth()) * p.chromaHeight());
    // Alpha is filled last from the shared generator, so the same seed gives the same Y, U and V
    // with or without it.
    if (withAlpha)
        fill(p.alpha, static_cast<size_t>(width) * height);
    return p;
}

namespace {
// Strides count samples, not bytes, which matters for the 16-bit plane of psnr16().
template <typename B>
double psnrOf(const uint8_t* a, ptrdiff_t aStride, const B* b, ptrdiff_t bStride, int32_t width, int32_t height)
{
    double sum = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double d = static_cast<double>(a[y * aStride + x]) - static_cast<double>(b[y * bStride + x]);
            sum += d * d;
        }
    // Identical planes would divide by zero below, so they get a fixed 99. A mean squared error of
    // 1 gives about 48.1 dB.
    if (sum == 0)
        return 99.0;
    double mse = sum / (static_cast<double>(width) * height);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}
}  // namespace

double psnr(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride, int32_t width, int32_t height)
{
    return psnrOf(a, aStride, b, bStride, width, height);
}

double psnr16(const uint8_t* a, ptrdiff_t aStride, const uint16_t* b, ptrdiff_t bStride, int32_t width, int32_t height)
{
    return psnrOf(a, aStride, b, bStride, width, height);
}

}  // namespace vx::testvideo
