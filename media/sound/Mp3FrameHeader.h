#pragma once

// The four-byte header of an MPEG audio frame.

#include <cstddef>
#include <cstdint>

namespace vx {

struct Mp3FrameInfo {
    uint32_t frameBits = 0;        // length of the whole frame in bits
    uint32_t samplesPerFrame = 0;
    uint32_t version = 0;          // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    uint32_t rateIndex = 0;
    uint32_t sampleRate = 0;       // Hz
    uint32_t channels = 0;         // 1 or 2
    float durationMs = 0;
};

// Validates four header bytes and fills the record; returns 1 when valid, else 0 with the
// record all zeros. Free-format and reserved values are refused.
int parseMp3FrameHeader(const uint8_t header[4], Mp3FrameInfo& info);

// The length in bytes of the frame whose header starts at p (avail bytes from p), or -1
// when fewer than four bytes are there or they are no valid header.
int32_t mp3FrameLength(const uint8_t* p, size_t avail);

// Where MPEG audio starts in the bytes: the first byte FF that begins a valid frame whose
// length either ends the data exactly or is followed by a second valid header; -1 when
// there is none (and always for data that begins "RIFF", case-blind).
int64_t findMp3Start(const uint8_t* bytes, size_t n);

}  // namespace vx
