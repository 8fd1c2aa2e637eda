#pragma once

// Conversion between the codecs' YUV 4:2:0 pictures and RGB.
//
// YUV to RGB follows BT.601 with studio-swing input (Y 16 to 235, chroma centred on 128).
// Two arithmetics exist, both part of the pictures users see:
//  - the table arithmetic: per component a lookup of its contribution, with Y and chroma
//    first limited to the studio range; used for 16-bit sample planes, single pixels and
//    16-bit output, and for 8-bit planes when the processor lacks vector units;
//  - the vector arithmetic: 6-bit fixed-point coefficients in saturating 16-bit lanes,
//    without the studio-range limit; used for whole 8-bit pictures and for the renderer's
//    pixel runs. Its plain routine (yuvRowVectorReference) defines the result; the SSE2 and
//    AVX2 routines give identical bytes and are chosen by CpuFeatures.h.
//
// RGB to YUV (the encoder's input) uses nine tables of rounded BT.601 products.

#include "media/video/VideoCodecHandle.h"

#include <cstddef>
#include <cstdint>

namespace vx::video {

// An RGB picture: kind 2 has 3 bytes per pixel (blue, green, red), kind 3 a little-endian
// 0xAARRGGBB word. A bottom-up picture's first row is its last row in memory.
struct RgbImage {
    int32_t kind = 3;
    int32_t width = 0;
    int32_t height = 0;
    bool bottomUp = false;
    ptrdiff_t stride = 0;  // bytes
    uint8_t* pixels = nullptr;
};

inline constexpr int32_t kRgbImage24 = 2;
inline constexpr int32_t kRgbImage32 = 3;

// Status of convertYuvToRgb: 0 or this for an image kind other than 2 or 3.
inline constexpr int32_t kConvertBadKind = 50;

// The table arithmetic's components: y' for a luma sample and the red, green and blue
// contributions of the chroma samples.
struct YuvTables {
    int16_t y[256];
    int16_t rv[256];
    int16_t gv[256];
    int16_t gu[256];
    int16_t bu[256];
};

// The process-wide tables (built on first use; never freed).
const YuvTables* yuvTables();

// One pixel by the table arithmetic, as an opaque 0xFFRRGGBB word, and as 16-bit RGB555
// (use565 false) or RGB565.
uint32_t tablePixel(const YuvTables& tables, uint32_t y, uint32_t u, uint32_t v);
uint16_t tablePixel16(const YuvTables& tables, uint32_t y, uint32_t u, uint32_t v, bool use565);

// One pixel by the vector arithmetic (opaque).
uint32_t vectorPixel(uint32_t y, uint32_t u, uint32_t v);

// Converts the handle's current picture into a kind-3 image of the picture's size (rows
// beyond either size are left alone). Answers 0, also when there is no picture or image
// yet; kConvertBadKind for an image that is neither kind 2 nor kind 3 (kind 2 output is
// not offered: no caller asks for it, and nothing is written).
int32_t convertYuvToRgb(const VideoCodecHandle& handle, const RgbImage* image);

// The renderer's on-demand pixels. x and y of the runs are 16.16 fixed point, those of the
// single pixels integers; the caller keeps the run inside the picture. Without a picture
// the 32-bit forms write opaque black and the 16-bit forms 0.
void fetchYuvRun(const VideoCodecHandle& handle, int32_t x, int32_t y, int32_t count, uint32_t* out);
void fetchYuvPixel(const VideoCodecHandle& handle, int32_t x, int32_t y, uint32_t* out);
void sampleYuvRun(const VideoCodecHandle& handle, int32_t x, int32_t y, int32_t count, uint16_t* out, bool use565);
void sampleYuvPixel(const VideoCodecHandle& handle, int32_t x, int32_t y, uint16_t* out, bool use565);

// Planes of the encoder's input: Y of paddedWidth x paddedHeight bytes, U and V of half of
// each (strides paddedWidth and paddedWidth / 2).
struct YuvPlanes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};

// Converts a kind-2 or kind-3 image into 4:2:0 planes padded to paddedWidth x paddedHeight
// (the image's size rounded up to 16) by repeating the last column and row. Answers false
// (nothing written) for another kind, an empty image or padded sizes that do not cover it.
bool convertRgbToYuv420(const RgbImage& image, int32_t paddedWidth, int32_t paddedHeight, const YuvPlanes& planes);

}  // namespace vx::video
