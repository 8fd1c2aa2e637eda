// Sounds as a movie describes them (format byte, sample count, envelope, loops, in and out
// points) over arbitrary bytes, mixed through the null output: any description must mix
// within its buffers and end.

#include "media/sound/Mixer.h"
#include "media/sound/NullWaveDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 24)
        return 0;
    vx::SoundLock lock;
    vx::NullWaveSystem system;
    if (data[0] & 0x80)
        system.formatSupport = [](const vx::WaveFormat& f) { return f.bitsPerSample == 8; };
    vx::Mixer mixer;
    mixer.setClock([] { return 5u; });
    mixer.init(lock, system);

    vx::SoundData sounds[2];
    for (int i = 0; i < 2; ++i) {
        const uint8_t* p = data + i * 12;
        vx::SoundData& s = sounds[i];
        s.format = p[0] % 0x70;
        if (s.format >= 0x40)
            s.format = (s.format & 0x0F) | 0x40;  // speech sounds decode slowly; one kind is enough
        s.sampleCount = (uint32_t{p[1]} << 8 | p[2]) * 16;
        s.seekSamples = p[3];
        s.convertsRate = (p[11] & 2) != 0;  // a loaded MP3, or speech stretched to a mixer rate
        s.data = data + 24;
        s.length = static_cast<uint32_t>(size - 24);
        auto* c = new vx::SoundChannel;
        c->sound = &s;
        c->loops = p[4] & 7;
        c->inPoint = uint32_t{p[5]} * 97;
        c->outPoint = (p[6] & 1) ? 0x7FFFFFFF : uint32_t{p[6]} * 401;
        c->envelope.count = p[7] % 9;
        for (uint32_t e = 0; e < c->envelope.count; ++e) {
            c->envelope.points[e].position = uint32_t{p[8 + (e & 3)]} * (e + 1) * 37;
            c->envelope.points[e].left = static_cast<uint16_t>(p[9 + (e & 1)] * 300);
            c->envelope.points[e].right = static_cast<uint16_t>(p[10] * 257);
        }
        c->syncFlags = p[11] & 1;
        mixer.startSound(c, 8);
        c->release();  // the mixer's list keeps a started channel
    }
    mixer.service();
    for (int turn = 0; turn < 6 && system.lastOutput(); ++turn) {
        while (system.lastOutput()->completeNext()) {
        }
        mixer.service();
    }
    {
        std::lock_guard<vx::SoundLock> guard(lock);
        mixer.shutdown();
    }
    return 0;
}
