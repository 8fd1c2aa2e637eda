#pragma once

// The clips the NetStream tests play: screen-video frames of a moving scene every 100 ms
// (key frames every fourth), after a metadata message, with cue points as data messages.

#include "tests/support/KvdWriter.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"

#include <cstdint>
#include <vector>

namespace vx::test {

constexpr int32_t kClipWidth = 96, kClipHeight = 64;

// The picture of frame i as 0xRRGGBB pixels.
inline std::vector<uint32_t> clipScene(int32_t frame)
{
    const testvideo::Picture p = testvideo::movingScene(kClipWidth, kClipHeight, frame, 4, 4);
    std::vector<uint32_t> out(size_t(kClipWidth) * kClipHeight);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = uint32_t(p.pixels[4 * k + 2]) << 16 | uint32_t(p.pixels[4 * k + 1]) << 8 | p.pixels[4 * k];
    return out;
}

// A KVD file of `frames` frames with cue points at the given times (ms).
inline std::vector<uint8_t> clipFile(int32_t frames, const std::vector<uint32_t>& cues = {})
{
    KvdWriter kvd;
    kvd.data(0, "onMetaData", {{"duration", frames / 10.0}, {"width", kClipWidth}});
    testvideo::ScreenVideoWriter writer(1, kClipWidth, kClipHeight, 32, 32);
    for (int32_t i = 0; i < frames; ++i) {
        kvd.video(uint32_t(i) * 100, writer.frame(clipScene(i), i % 4 == 0, testvideo::ScreenBlockCoding::Plain));
        for (uint32_t cue : cues)
            if (cue == uint32_t(i) * 100)
                kvd.data(cue, "onCuePoint", {{"time", cue / 1000.0}});
    }
    return kvd.bytes();
}

}  // namespace vx::test
