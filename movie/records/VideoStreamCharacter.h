#pragma once

// The video stream of a movie: its definition tag gives the frame count, the picture size,
// a flags byte (bit 0 smoothing, bits 1 to 3 deblocking) and the codec id; each video-frame
// tag then names one frame of the stream and where its compressed bytes lie in the movie.
// Nothing is decoded here: every placed video object decodes the frames it shows with its
// own decoder (StageVideo).

#include "movie/records/Character.h"

#include <cstdint>
#include <vector>

namespace vx {

class StreamReader;

struct VideoFrameSlot {
    const uint8_t* data = nullptr; // into the movie's bytes; null until the frame's tag is read
    int32_t length = 0;
};

struct VideoStreamPayload final : CharacterPayload {
    int32_t codecId = 0;
    // Bit 0 smoothing, bits 1 to 3 deblocking (0..7). Scripts change it for every object
    // that shows the stream.
    uint8_t flags = 0;
    std::vector<VideoFrameSlot> frames; // one slot per frame of the stream

    static constexpr uint8_t kSmoothing = 0x01;
    bool smoothing() const { return flags & kSmoothing; }
    int32_t deblocking() const { return (flags >> 1) & 7; }
    void setSmoothing(bool on) { flags = uint8_t(on ? flags | kSmoothing : flags & ~kSmoothing); }
    void setDeblocking(int32_t level) { flags = uint8_t((flags & ~0x0E) | ((level & 7) << 1)); }
};

// The stream of a video character (null for other characters).
VideoStreamPayload* videoStreamOf(const Character* c);

// The definition body after the id, with the reader at the frame count: fills the new
// character. False when the frame table cannot be had (the caller frees the character).
bool readVideoStreamDef(Character& c, StreamReader& reader);

// A video-frame body after the stream id, with the reader at the frame number: records the
// frame's bytes in its slot (the number taken modulo the frame count). `data` is the movie
// byte the reader's positions count from. Streams without frames, and tags too short for
// a frame number, give nothing.
void readVideoFrameData(Character& c, StreamReader& reader, const uint8_t* data);

} // namespace vx
