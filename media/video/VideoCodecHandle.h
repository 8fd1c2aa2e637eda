#pragma once

// The decoded picture a video codec presents to the colour converters: the current Y, U,
// V (and alpha) planes of a 4:2:0 picture with their strides and sample width. The H.263
// and VP6 decoders keep one of these up to date after every decoded frame; the converters
// (ColorConversion.h) and the video decoder objects (VideoDecoder.h) only read it.
//
// Plane pointers address the picture's first sample and stay valid until the codec's next
// decode or its destruction. U and V have half the width and height, rounded up.

#include <cstddef>
#include <cstdint>

namespace vx::video {

struct YuvTables;

// The Y, U, V and alpha plane pointers of the current picture; all null until the first
// picture, the alpha pointer null unless an alpha plane is attached. The pointers are
// untyped: the handle's sample width says whether they address bytes or 16-bit samples.
struct PlaneSet {
    const void* y = nullptr;
    const void* u = nullptr;
    const void* v = nullptr;
    const uint8_t* alpha = nullptr;
};

enum class SampleWidth : uint8_t {
    Sixteen = 0,  // 16-bit samples of 0 to 255 (H.263)
    Eight = 1,    // bytes (VP6)
};

struct VideoCodecHandle {
    const YuvTables* tables = nullptr;  // the shared YUV-to-RGB tables (never null once built)
    int32_t width = 0;                  // picture width and height in pixels
    int32_t height = 0;
    PlaneSet planes;
    ptrdiff_t yStride = 0;       // row strides in samples
    ptrdiff_t uvStride = 0;
    ptrdiff_t alphaStride = 0;   // in bytes
    SampleWidth sampleWidth = SampleWidth::Eight;
    int32_t postProcessingMode = 0;  // VP6 only

    bool hasPicture() const { return planes.y != nullptr; }
};

}  // namespace vx::video
