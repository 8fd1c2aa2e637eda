#pragma once

// The VP6 codec (codec ids 4 and 5), decoding side: one compressed frame at a time into a
// YUV 4:2:0 picture with 8-bit samples, post-processed at a level fixed by the movie or
// chosen from the measured decode times, and converted to RGB on request. A second decoder
// whose luma plane is attached as the picture's alpha serves codec id 5.

#include "media/video/VideoCodecHandle.h"
#include "media/video/vp6/Vp6Context.h"

#include <cstdint>
#include <memory>

namespace vx::video {

struct RgbImage;

inline constexpr int32_t kVp6Ok = 0;
inline constexpr int32_t kVp6HeaderRefused = 5;  // readFrameSize
inline constexpr int32_t kVp6ConversionFailed = 6;
inline constexpr int32_t kVp6FrameRefused = 7;

class Vp6Decoder {
public:
    static std::unique_ptr<Vp6Decoder> create();

    // The coded size (16 x macroblocks) after parsing the frame's header, which has the
    // header's side effects (a key frame of a new size resizes the decoder).
    int32_t readFrameSize(const uint8_t* data, size_t length, int32_t& width, int32_t& height);
    // Decodes a frame; the display size must lie within the coded size. With an image the
    // shown picture (with any attached alpha) is converted into it.
    int32_t decodeFrame(const uint8_t* data, size_t length, const RgbImage* image, int32_t displayWidth,
                        int32_t displayHeight);
    // Makes the alpha decoder luma-only and its current luma plane this picture's alpha. A
    // frame whose display size the attached alpha picture does not cover is refused.
    int32_t attachAlphaDecoder(Vp6Decoder& alpha);
    // The picture has no alpha plane (again).
    void detachAlphaDecoder();
    // Mode 1: no post-processing; 2 to 5: fixed levels 1 to 4; any other: automatic.
    int32_t setPostProcessing(int32_t mode);

    const VideoCodecHandle& handle() const { return m_handle; }
    vp6::Vp6Context& context() { return m_context; }

private:
    Vp6Decoder() = default;
    VideoCodecHandle m_handle;
    vp6::Vp6Context m_context;
    int32_t m_alphaWidth = 0, m_alphaHeight = 0;  // the attached alpha picture's size
};

}  // namespace vx::video
