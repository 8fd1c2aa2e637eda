// Audio messages as a stream brings them (a format byte, then the samples, any length, any
// timestamps), played by a live stream player on the null output with its buffers finishing
// in between, and by a stream's sound on the mixer: any message must decode within its
// bytes, and every queue must stay bounded and drain.
//
// Input: one byte of switches (bit 0: speech at its own rate, bit 1: the output refuses
// 8 kHz, bit 2: the stream's sound is paused for a while), then records of a big-endian
// u16 length, a timestamp step in ms and that many bytes of message.

#include "media/sound/AudioStreamPlayer.h"
#include "media/sound/MediaRegistry.h"
#include "media/sound/Mixer.h"
#include "media/sound/NullWaveDevice.h"
#include "stream/NetStreamAudio.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t switches = data[0];
    ++data;
    --size;

    vx::NullWaveSystem liveSystem;
    if (switches & 2)
        liveSystem.formatSupport = [](const vx::WaveFormat& f) { return f.rate != 8000; };
    vx::MediaRegistry registry;
    uint32_t clock = 1000;
    vx::AudioStreamPlayer live(liveSystem, registry, (switches & 1) != 0, [&clock] { return clock; });

    vx::SoundLock lock;
    vx::NullWaveSystem mixSystem;
    vx::Mixer mixer;
    mixer.setClock([&clock] { return clock; });
    mixer.init(lock, mixSystem);
    {
        vx::StreamAudio sound(mixer, lock);
        uint32_t timestamp = 0;
        int turn = 0;
        while (size >= 3) {
            const uint32_t length = uint32_t{data[0]} << 8 | data[1];
            timestamp += data[2];
            data += 3;
            size -= 3;
            const uint32_t n = length < size ? length : uint32_t(size);
            live.pushMessage(vx::AudioMessage{timestamp, data, n});
            auto message = vx::kvsp::KvspMessage::create(int32_t(n));
            if (message) {
                if (n)
                    std::memcpy(message->payload(), data, n);
                message->setType(vx::kvsp::kAudio);
                message->setLength(n);
                message->setTimestamp(timestamp);
                sound.push(std::move(message));
            }
            data += n;
            size -= n;
            clock += 20;
            if (vx::NullWaveOutDevice* device = liveSystem.lastOutput())
                device->completeNext();
            sound.setPaused((switches & 4) && turn % 8 < 2);
            sound.service(true, vx::SoundTransform{}, 8);
            mixer.service();
            for (int i = 0; i < 2 && mixSystem.lastOutput(); ++i) {
                mixSystem.lastOutput()->completeNext();
                mixer.service();
            }
            (void)sound.clock();
            ++turn;
        }
        live.pushMessage(vx::AudioMessage{timestamp, nullptr, 0});
        for (int i = 0; i < 200 && liveSystem.lastOutput() && liveSystem.lastOutput()->completeNext(); ++i) {
        }
        for (int i = 0; i < 8 && mixSystem.lastOutput(); ++i) {
            mixSystem.lastOutput()->completeNext();
            mixer.service();
        }
        sound.stop();
    }
    {
        std::lock_guard<vx::SoundLock> guard(lock);
        mixer.shutdown();
    }
    return 0;
}
