#pragma once
// The embedded video streams of the assembler, made by our own encoders from the moving
// test scene: H.263 through the encoder, screen video through the screen-video writer and
// VP6 (optionally with an alpha frame) through the VP6 writer. Deterministic, so movies
// that embed them play the same pictures every time.

#include <cstdint>
#include <string>
#include <vector>

namespace vx::qvmasm {

struct VideoStreamSpec {
    int32_t codecId = 2;   // 2 H.263, 3 and 6 screen video, 4 VP6, 5 VP6 with alpha
    int32_t width = 64;    // VP6: rounded up to whole macroblocks by the maker
    int32_t height = 48;
    int32_t frames = 4;
    int32_t keyInterval = 0; // 0: only the first frame is a key frame
    int32_t quality = 60;    // H.263 only
};

// The codec id of a name ("h263", "screen", "screen2", "vp6", "vp6alpha"); -1 when unknown.
int32_t videoCodecByName(const std::string& name);

// The frame tag bodies (after the stream id and frame number) of a stream.
std::vector<std::vector<uint8_t>> makeVideoStream(const VideoStreamSpec& spec);

} // namespace vx::qvmasm
