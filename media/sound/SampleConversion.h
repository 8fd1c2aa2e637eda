#pragma once

// The mixer's in-place sample work: format conversion and envelopes. All integer, so
// expected buffers can be computed exactly.

#include <cstdint>

namespace vx {

struct SoundEnvelopePoint {
    uint32_t position = 0;   // 44.1 kHz frames
    uint16_t left = 0;       // 0 to 32768 (unity)
    uint16_t right = 0;
};

struct SoundEnvelope {
    uint32_t count = 0;  // 0 to 8
    SoundEnvelopePoint points[8];
};

// Converts `frames44` frames (counted at 44.1 kHz) of `source` format to `target` format
// in place: rate halving or doubling (interpolating from `previous`, the last frame of the
// previous buffer in the source format), then depth, then channels. The buffer must hold
// the converted size. Nothing happens when the formats' low nibbles are equal.
void convertSamples(uint8_t* buffer, uint32_t frames44, uint32_t source, uint32_t target, const uint8_t* previous);

// Applies the envelope to `frames44` frames of the format starting at the 44.1 kHz
// position.
void applyEnvelope(uint32_t format, uint8_t* buffer, uint32_t frames44, uint32_t position44,
                   const SoundEnvelope& envelope);

}  // namespace vx
