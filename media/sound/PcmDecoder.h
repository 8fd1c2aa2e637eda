#pragma once

#include "media/sound/SoundDecoder.h"

namespace vx {

// Uncompressed samples as stored: 8-bit unsigned or 16-bit signed little-endian.
class PcmDecoder final : public SoundDecoder {
public:
    bool reset(const SoundData* sound, bool restart) override;
    // Copies count frames from the current frame position; frames beyond the data are
    // silence. Returns count.
    int32_t decode(void* output, int32_t count) override;

private:
    uint32_t m_frameSize = 1;
    uint32_t m_framePosition = 0;
};

}  // namespace vx
