// MP3 sound data: the frame-header parser at every offset, and the MP3 reader with its
// encoder delay, accumulated skips and reads, over damaged and truncated streams, for
// every rate and channel layout of the format, converting frames at other rates or not.

#include "media/sound/Mp3Decompressor.h"
#include "media/sound/Mp3FrameHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    for (size_t i = 0; i + 4 <= size && i < 4096; ++i) {
        vx::Mp3FrameInfo info;
        if (vx::parseMp3FrameHeader(data + i, info)) {
            if (info.frameBits == 0 || info.sampleRate == 0 || info.channels < 1 || info.channels > 2)
                __builtin_trap();
        }
    }
    vx::SoundData sound;
    sound.format = vx::kSoundMp3 | vx::kSound16Bit | (data[0] & 1) | (uint32_t(data[0] >> 1) & 3) << 2;
    sound.seekSamples = static_cast<uint16_t>(data[1] * 9);
    sound.convertsRate = (data[0] & 8) == 0;
    sound.data = data + 4;
    sound.length = static_cast<uint32_t>(size - 4);
    sound.sampleCount = 100000;
    vx::Mp3Decompressor decoder;
    decoder.start(&sound, true);
    std::vector<int16_t> out(3000 * 2);
    for (int round = 0; round < 4; ++round) {
        if (data[2] & (1 << round))
            decoder.decode(nullptr, data[3] * 40 + round);
        int32_t n = 1 + ((data[3] * 37 + round * 1000) % 3000);
        int32_t got = decoder.decode(out.data(), n);
        if (got < 0 || got > n)
            __builtin_trap();
        if (round == 2)
            decoder.start(&sound, data[2] & 0x10);
    }
    return 0;
}
