// ADPCM sound data of any length and declared size: decoding, skipping inside and across
// blocks, and reading past the end must stay inside the bytes and always fill the output.

#include "media/sound/AdpcmDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    vx::SoundData sound;
    sound.format = vx::kSoundAdpcm | vx::kSound16Bit | (data[0] & 1);
    sound.sampleCount = uint32_t{data[1]} << 8;
    sound.data = data + 4;
    sound.length = static_cast<uint32_t>(size - 4);
    vx::AdpcmDecoder decoder;
    decoder.start(&sound, true);
    std::vector<int16_t> out(4100 * 2);
    // Alternate skips and decodes of sizes taken from the header bytes.
    uint32_t skip = (uint32_t{data[2]} << 6) | (data[3] & 0x3F);
    for (int round = 0; round < 4; ++round) {
        decoder.decode(nullptr, static_cast<int32_t>(skip));
        uint32_t n = 1 + (skip % 4100);
        if (decoder.decode(out.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n))
            __builtin_trap();
        skip = skip * 3 + 4093;
    }
    return 0;
}
