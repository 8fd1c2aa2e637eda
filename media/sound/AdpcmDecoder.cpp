/*
 * Turns ADPCM bits into 16-bit samples, interleaved when there are two channels. decode is the way
 * in: with an output it runs decodeFrames and fills what is missing with silence, without one it
 * runs skip, which moves the same state forward. The bit position, code size, frame counter,
 * predictors and indexes carry over between calls, so a sound can be decoded in pieces of any
 * length once reset has set them up. readBits checks no bounds, so its callers compare bitsLeft
 * first.
 */
#include "media/sound/AdpcmDecoder.h"

#include "media/sound/AdpcmTables.h"

#include <cstring>

namespace vx {

namespace {

using adpcm::kIndexTables;
using adpcm::kStepTable;

}  // namespace

bool AdpcmDecoder::reset(const SoundData* sound, bool)
{
    m_bitPosition = 0;
    // Widened before multiplying, so the bit count of a long sound cannot overflow.
    m_endBit = uint64_t{sound->length} * 8;
    m_codeSize = 0;
    m_channels = soundIsStereo(sound->format) ? 2 : 1;
    m_frameCounter = 0;
    m_predictor[0] = m_predictor[1] = 0;
    m_index[0] = m_index[1] = 0;
    return true;
}

uint32_t AdpcmDecoder::readBits(uint32_t bits)
{
    const uint8_t* data = m_sound->data;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        uint64_t p = m_bitPosition++;
        // The top bit of a byte comes first: p = 10 takes byte 1 shifted right by 5.
        value = (value << 1) | ((data[p >> 3] >> (7 - (p & 7))) & 1u);
    }
    return value;
}

uint32_t AdpcmDecoder::decodeFrames(int16_t* output, uint32_t count)
{
    for (uint32_t frame = 0; frame < count; ++frame) {
        if (m_codeSize == 0) {
            if (bitsLeft() < 2)
                return frame;
            m_codeSize = readBits(2) + 2;
        }
        if (m_frameCounter % kBlockFrames == 0) {
            // Tested for all channels before any bit is read, here and for codes below: a frame is
            // decoded whole or not at all, and m_frameCounter stays on the first missing one.
            if (bitsLeft() < 22 * m_channels)
                return frame;
            for (uint32_t c = 0; c < m_channels; ++c) {
                m_predictor[c] = static_cast<int16_t>(static_cast<uint16_t>(readBits(16)));
                m_index[c] = static_cast<int32_t>(readBits(6));
                if (m_index[c] > 88)
                    m_index[c] = 88;
                if (output)
                    *output++ = static_cast<int16_t>(m_predictor[c]);
            }
        } else {
            if (bitsLeft() < uint64_t{m_codeSize} * m_channels)
                return frame;
            const uint32_t signBit = 1u << (m_codeSize - 1);
            const int32_t* indexTable = kIndexTables[m_codeSize];
            for (uint32_t c = 0; c < m_channels; ++c) {
                uint32_t code = readBits(m_codeSize);
                int32_t step = kStepTable[m_index[c]];
                int32_t difference = 0;
                int32_t part = step;
                // Each magnitude bit adds the step halved once more than the bit before it. With
                // 4-bit codes, index 8 (step 16) and code 5: 16 + 4, then 16 >> 3 = 2 below, makes
                // 22; the index moves by 4 to 12.
                for (uint32_t bit = signBit >> 1; bit; bit >>= 1) {
                    if (code & bit)
                        difference += part;
                    part >>= 1;
                }
                difference += step >> (m_codeSize - 1);
                int32_t predictor = (code & signBit) ? m_predictor[c] - difference : m_predictor[c] + difference;
                if (predictor > 32767)
                    predictor = 32767;
                if (predictor < -32768)
                    predictor = -32768;
                m_predictor[c] = predictor;
                int32_t index = m_index[c] + indexTable[code & (signBit - 1)];
                m_index[c] = index < 0 ? 0 : (index > 88 ? 88 : index);
                if (output)
                    *output++ = static_cast<int16_t>(predictor);
            }
        }
        ++m_frameCounter;
    }
    return count;
}

void AdpcmDecoder::skip(uint32_t count)
{
    // Whole blocks are passed over by bit arithmetic: each block restarts the predictor
    // and the index from its header, so nothing decoded inside it matters afterwards.
    int16_t scratch[1024];
    const uint32_t scratchFrames = 1024 / m_channels;
    while (count > 0) {
        if (m_codeSize == 0) {
            if (bitsLeft() < 2)
                return;
            m_codeSize = readBits(2) + 2;
        }
        if (m_frameCounter % kBlockFrames == 0 && count >= kBlockFrames) {
            uint32_t blocks = count / kBlockFrames;
            // One block of mono 4-bit codes takes 22 + 4095 * 4 = 16402 bits.
            uint64_t blockBits = uint64_t{m_channels} * (22 + uint64_t{kBlockFrames - 1} * m_codeSize);
            uint64_t bits = blockBits * blocks;
            // Stops at the end of the data, as bitsLeft is unsigned and would wrap if the position
            // passed m_endBit.
            m_bitPosition = bits < bitsLeft() ? m_bitPosition + bits : m_endBit;
            m_frameCounter += blocks * kBlockFrames;
            count -= blocks * kBlockFrames;
            continue;
        }
        // Decoding stops at the block's end so the next round can jump whole blocks. At frame
        // 4000, skipping 10000 decodes 96, jumps 8192 and decodes the last 1712.
        uint32_t toBoundary = kBlockFrames - m_frameCounter % kBlockFrames;
        uint32_t n = count < toBoundary ? count : toBoundary;
        if (n > scratchFrames)
            n = scratchFrames;
        if (decodeFrames(scratch, n) < n)
            return;  // the input is used up: nothing further can be decoded
        count -= n;
    }
}

int32_t AdpcmDecoder::decode(void* output, int32_t count)
{
    if (count <= 0 || !m_sound)
        return 0;
    uint32_t frames = static_cast<uint32_t>(count);
    if (!output) {
        skip(frames);
        return count;
    }
    int16_t* out = static_cast<int16_t*>(output);
    uint32_t done = decodeFrames(out, frames);
    if (done < frames)
        std::memset(out + size_t{done} * m_channels, 0, size_t{frames - done} * m_channels * sizeof(int16_t));
    return count;
}

}  // namespace vx
