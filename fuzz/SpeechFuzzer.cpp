// Speech sound data and raw frames: any bytes decode to bounded samples, damaged
// exponents included, and a sound never reads beyond its bytes.

#include "media/sound/SpeechCodec.h"
#include "media/sound/SpeechSoundDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
uint32_t fixedClock() { return 99; }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // A frame call at a wrapped position inside a small buffer.
    {
        vx::SpeechHandle* decoder = nullptr;
        vx::SpeechDecoder::create(decoder);
        std::vector<uint8_t> buffer(data + 2, data + size);
        int16_t samples[256];
        vx::SpeechFrame frame;
        frame.samples = samples;
        frame.bytes = buffer.data();
        frame.byteCount = static_cast<uint16_t>(buffer.size() > 0xFFFF ? 0xFFFF : buffer.size());
        frame.readByte = data[0];
        frame.readBit = data[1] & 7;
        decoder->clock = fixedClock;
        for (int i = 0; i < 3; ++i)
            vx::SpeechDecoder::decodeFrame(decoder, &frame);
        vx::SpeechDecoder::close(decoder);
    }
    // A sound that declares more samples than it holds.
    vx::SoundData sound;
    sound.format = vx::kSoundSpeech16k | vx::kSound16Bit;
    sound.data = data + 2;
    sound.length = static_cast<uint32_t>(size - 2);
    sound.sampleCount = 1u << 16;
    sound.convertsRate = (data[1] & 1) != 0;  // frames stretched by 11/8
    vx::SpeechSoundDecoder decoder;
    decoder.setNoiseClock(fixedClock);
    decoder.start(&sound, true);
    std::vector<int16_t> out(1000);
    uint32_t skip = data[0] * 7u;
    for (int round = 0; round < 3; ++round) {
        decoder.decode(nullptr, static_cast<int32_t>(skip));
        decoder.decode(out.data(), 1 + data[1] * 3);
        skip += 300;
    }
    return 0;
}
