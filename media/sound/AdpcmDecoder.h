#pragma once

#include "media/sound/SoundDecoder.h"

namespace vx {

// ADPCM: a bit string read most significant bit first. A 2-bit code size field (2 to 5
// bits), then blocks of 4096 frames; each block starts with a 16-bit sample and a 6-bit
// step index per channel, and every further frame holds one code per channel.
class AdpcmDecoder final : public SoundDecoder {
public:
    static constexpr uint32_t kBlockFrames = 4096;

    bool reset(const SoundData* sound, bool restart) override;
    // Returns count. Frames past the end of the data are silence.
    int32_t decode(void* output, int32_t count) override;

private:
    // Decodes up to count frames; returns the frames decoded before the input ran out.
    uint32_t decodeFrames(int16_t* output, uint32_t count);
    void skip(uint32_t count);
    uint32_t readBits(uint32_t bits);
    uint64_t bitsLeft() const { return m_endBit - m_bitPosition; }

    uint64_t m_bitPosition = 0;
    uint64_t m_endBit = 0;
    uint32_t m_codeSize = 0;  // 0 until the size field has been read
    uint32_t m_channels = 1;
    uint32_t m_frameCounter = 0;
    int32_t m_predictor[2] = {0, 0};
    int32_t m_index[2] = {0, 0};
};

}  // namespace vx
