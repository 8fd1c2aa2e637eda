#pragma once

// H.263 streams of our own: frames of the moving test scene through our own encoder.

#include "media/video/h263/H263Encoder.h"

#include <cstdint>
#include <vector>

namespace vx::testvideo {

struct H263StreamOptions {
    int32_t width = 176;
    int32_t height = 144;
    int32_t frames = 6;
    int32_t keyInterval = 0;      // 0: only the first frame is a key frame
    int32_t quality = 60;         // fixed quality when bytesPerFrame is 0
    int32_t bytesPerFrame = 0;
    int32_t maxDisposableRun = 1;
    bool motionSearch = false;    // the encoder's search (otherwise the zero vector only)
    bool deblockingFlag = false;
    int32_t speed = 2;
};

struct EncodedFrame {
    std::vector<uint8_t> bytes;
    video::H263PictureType type = video::H263PictureType::Intra;
    // The encoder's reconstruction (what the decoder shows without deblocking).
    std::vector<uint8_t> y, u, v;
};

// Encodes the scene; every frame keeps its reconstruction for comparison.
std::vector<EncodedFrame> encodeH263Stream(const H263StreamOptions& options);

}  // namespace vx::testvideo
