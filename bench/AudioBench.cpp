// Sound decoding and mixing speed, in times real time: one minute of each sound format
// through its decoder, and 32 channels through the mixer. The MP3 reader is measured side
// by side with the system's MPEG audio decoder called directly on the same bytes; the
// reader's framing and buffering should add under 10% ("mp3_overhead" below 1.10).

#include "media/sound/AdpcmDecoder.h"
#include "media/sound/Mixer.h"
#include "media/sound/Mp3Decompressor.h"
#include "media/sound/NullWaveDevice.h"
#include "media/sound/PcmDecoder.h"
#include "media/sound/SpeechSoundDecoder.h"
#include "platform/Mp3Library.h"
#include "tools/sound/TestSounds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vx;

// The sox command in mp3Minute() spells the same 60 seconds out as a literal, so the two must
// change together. Otherwise sampleCount no longer fits the encoded tone.
constexpr uint32_t kSeconds = 60;

// The counter is seconds of audio times iterations, which kIsRate then divides by the measured
// time. Ten iterations of one minute done in half a second give 600 / 0.5 = 1200 times real time.
void reportRealTime(benchmark::State& state, double secondsOfAudio)
{
    state.counters["x_realtime"] =
        benchmark::Counter(secondsOfAudio * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Each iteration starts the decoder again from the beginning and pulls the sound in blocks of 4096
// sample frames. A minute at 44.1 kHz is 2,646,000 frames and takes 646 calls; the last one still
// asks for 4096 although 4,080 remain. The value of channels must match the sound's format,
// because it alone sizes the output block.
void decodeAll(benchmark::State& state, SoundDecoder& decoder, const SoundData& sound, uint32_t channels)
{
    std::vector<int16_t> out(4096 * channels);
    for (auto _ : state) {
        decoder.start(&sound, true);
        for (uint32_t done = 0; done < sound.sampleCount; done += 4096)
            benchmark::DoNotOptimize(decoder.decode(out.data(), 4096));
    }
}

void BM_Pcm(benchmark::State& state)
{
    // Static, because the benchmark library may call this function several times while it looks
    // for an iteration count. The tone is then built once, and sound.data stays valid for each
    // run.
    static const std::vector<uint8_t> bytes =
        testsound::pcm16Bytes(testsound::tone(44100 * kSeconds, 44100, 440, 9000, true));
    SoundData sound;
    sound.format = kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo;
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    // Counts sample frames, not single values: a stereo pair counts once, as decodeAll() expects.
    sound.sampleCount = 44100 * kSeconds;
    PcmDecoder decoder;
    decodeAll(state, decoder, sound, 2);
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_Pcm)->Unit(benchmark::kMillisecond);

void BM_Adpcm(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes =
        testsound::encodeAdpcm(testsound::tone(44100 * kSeconds, 44100, 440, 9000, true), true, 4);
    SoundData sound;
    sound.format = kSoundAdpcm | kSoundRate44k | kSound16Bit | kSoundStereo;
    sound.data = bytes.data();
    // The length is that of the compressed bytes, while sampleCount below still gives the decoded
    // frames.
    sound.length = static_cast<uint32_t>(bytes.size());
    sound.sampleCount = 44100 * kSeconds;
    AdpcmDecoder decoder;
    decodeAll(state, decoder, sound, 2);
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_Adpcm)->Unit(benchmark::kMillisecond);

void BM_Speech(benchmark::State& state)
{
    static const std::vector<uint8_t> bytes =
        testsound::encodeSpeech(testsound::tone(16000 * kSeconds, 16000, 440, 9000, false));
    SoundData sound;
    // No stereo flag here, which is why decodeAll() gets one channel below.
    sound.format = kSoundSpeech16k | kSound16Bit;
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    sound.sampleCount = 16000 * kSeconds;
    SpeechSoundDecoder decoder;
    decodeAll(state, decoder, sound, 1);
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_Speech)->Unit(benchmark::kMillisecond);

// One minute of a stereo tone encoded by the system's MP3 encoder, or empty without it.
const std::vector<uint8_t>& mp3Minute()
{
    // The lambda runs once per process and its result is kept, even when it is empty. Both MP3
    // benchmarks and reportMp3Overhead() therefore read identical bytes, and missing tools are not
    // tried again.
    static const std::vector<uint8_t> bytes = [] {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char folder[] = "/tmp/vx-audio-bench-XXXXXX";
        if (!mkdtemp(folder))
            return std::vector<uint8_t>{};
        std::string wav = std::string(folder) + "/tone.wav";
        std::string mp3 = std::string(folder) + "/tone.mp3";
        // The && lets lame run only after sox has written the wave file, so a zero status means
        // that both succeeded. With -t lame leaves out its information tag.
        std::string command = "sox -n -r 44100 -b 16 -c 2 " + wav + " synth 60 sine 440 vol 0.5 2>/dev/null && lame --quiet -t -b 128 " +
                              wav + " " + mp3;
        std::vector<uint8_t> result;
        if (std::system(command.c_str()) == 0)
            result = testsound::readFile(mp3);
        // rmdir removes only an empty folder, so both files go first. If a tool failed, removing a
        // file that was not made just returns an error, which is ignored.
        std::remove(wav.c_str());
        std::remove(mp3.c_str());
        rmdir(folder);
        return result;
    }();
    return bytes;
}

void BM_Mp3Reader(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = mp3Minute();
    // SkipWithError only marks the run as failed and does not leave the function, hence the
    // return.
    if (bytes.empty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    SoundData sound;
    sound.format = kSoundMp3 | kSoundRate44k | kSound16Bit | kSoundStereo;
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    sound.sampleCount = 44100 * kSeconds;
    Mp3Decompressor decoder;
    decodeAll(state, decoder, sound, 2);
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_Mp3Reader)->Unit(benchmark::kMillisecond);

void BM_Mp3Library(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = mp3Minute();
    if (bytes.empty()) {
        state.SkipWithError("sox or lame missing");
        return;
    }
    std::vector<int16_t> out;
    // Room for 5,292,000 samples of the minute plus 44,100 more, since MP3 comes in whole frames
    // of 1152 and 2,646,000 is not a multiple of that. As clear() keeps the capacity, the timed
    // loop need not grow the vector for such a surplus.
    out.reserve(44100 * kSeconds * 2 + 44100);
    for (auto _ : state) {
        out.clear();
        uint32_t rate = 0, channels = 0;
        mp3DecodeWhole(bytes.data(), bytes.size(), out, rate, channels);
        benchmark::DoNotOptimize(out.data());
    }
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_Mp3Library)->Unit(benchmark::kMillisecond);

// 32 channels of 22.05 kHz mono 8-bit and 44.1 kHz stereo 16-bit PCM with envelopes and a
// transform, mixed into one minute of output buffers.
struct Shaping : SoundTimeline {
    // Returns the same transform at each call and holds no state, so one instance serves all the
    // channels that use it.
    SoundTransform effectiveSoundTransform() const override { return SoundTransform{80, 100, 20, 20, 100}; }
};

void BM_Mix32(benchmark::State& state)
{
    static const std::vector<uint8_t> low =
        testsound::pcm8Bytes(testsound::tone(22050 * kSeconds, 22050, 300, 9000, false));
    static const std::vector<uint8_t> high =
        testsound::pcm16Bytes(testsound::tone(44100 * kSeconds, 44100, 500, 3000, true));
    SoundData lowSound, highSound;
    lowSound.format = kSoundPcm | kSoundRate22k;
    lowSound.data = low.data();
    lowSound.length = static_cast<uint32_t>(low.size());
    lowSound.sampleCount = 22050 * kSeconds;
    highSound.format = kSoundPcm | kSoundRate44k | kSound16Bit | kSoundStereo;
    highSound.data = high.data();
    highSound.length = static_cast<uint32_t>(high.size());
    highSound.sampleCount = 44100 * kSeconds;
    Shaping shaping;

    for (auto _ : state) {
        // Setup and teardown stay off the clock. Each iteration needs a new mixer and new
        // channels, because the last one has already played its sounds through.
        state.PauseTiming();
        SoundLock lock;
        NullWaveSystem system;
        auto mixer = std::make_unique<Mixer>();
        mixer->init(lock, system);
        for (int i = 0; i < 32; ++i) {
            auto* c = new SoundChannel;
            c->sound = (i & 1) ? &highSound : &lowSound;
            // Channels 0, 4 up to 28 get an envelope: eight in all, each with an even number and
            // so playing lowSound. The second point lies at 1,323,000, half of the minute counted
            // at 44.1 kHz.
            if (i % 4 == 0) {
                c->envelope.count = 2;
                c->envelope.points[0] = SoundEnvelopePoint{0, 0, 32768};
                c->envelope.points[1] = SoundEnvelopePoint{44100 * 30, 32768, 0};
            }
            // Eleven channels, 0, 3 up to 30, are shaped; 0, 12 and 24 have an envelope as well.
            if (i % 3 == 0)
                c->transformClip = &shaping;
            // The loop gives up its own hold on the channel only after startSound has received it,
            // and does not touch the channel again.
            mixer->startSound(c, 8);
            c->release();
        }
        state.ResumeTiming();
        // Whole buffers only; the division drops a remainder shorter than one buffer.
        const uint32_t buffers = 44100 * kSeconds / mixer->samplesPerBuffer();
        // The index runs 0, 1, 2, 3 and round again, so buffer 5 is mixed into slot 1.
        for (uint32_t b = 0; b < buffers; ++b)
            mixer->mixBuffer(b & 3);
        benchmark::DoNotOptimize(mixer->bufferData(0));
        state.PauseTiming();
        {
            // shutdown() runs with the lock held. The inner scope gives the lock back before the
            // mixer is destroyed, and the mixer goes before the lock and the wave system it was
            // set up with.
            std::lock_guard<SoundLock> guard(lock);
            mixer->shutdown();
        }
        mixer.reset();
        // The benchmark loop stops the timer itself when it ends and expects to find it running.
        state.ResumeTiming();
    }
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_Mix32)->Unit(benchmark::kMillisecond);

// The MP3 reader against the library alone, timed side by side over the same minute.
void reportMp3Overhead()
{
    const std::vector<uint8_t>& bytes = mp3Minute();
    if (bytes.empty())
        return;
    using Clock = std::chrono::steady_clock;
    double ours = 0, library = 0;
    std::vector<int16_t> out(4096 * 2), whole;
    whole.reserve(44100 * kSeconds * 2 + 44100);
    SoundData sound;
    sound.format = kSoundMp3 | kSoundRate44k | kSound16Bit | kSoundStereo;
    sound.data = bytes.data();
    sound.length = static_cast<uint32_t>(bytes.size());
    sound.sampleCount = 44100 * kSeconds;
    // The two sides alternate for five rounds, so a drift in machine speed falls on both. The
    // decoder is constructed before t0; only start() and decoding count.
    for (int round = 0; round < 5; ++round) {
        Mp3Decompressor decoder;
        auto t0 = Clock::now();
        decoder.start(&sound, true);
        for (uint32_t done = 0; done < sound.sampleCount; done += 4096)
            decoder.decode(out.data(), 4096);
        auto t1 = Clock::now();
        whole.clear();
        uint32_t rate = 0, channels = 0;
        mp3DecodeWhole(bytes.data(), bytes.size(), whole, rate, channels);
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        library += std::chrono::duration<double>(t2 - t1).count();
    }
    // Totals in seconds become milliseconds per round. Totals of 0.55 and 0.50 print 110.0 ms,
    // 100.0 ms and an overhead of 1.100, which just misses the goal.
    std::printf("mp3: reader %.1f ms, library alone %.1f ms per minute; mp3_overhead %.3f (goal < 1.10)\n",
                ours * 1000 / 5, library * 1000 / 5, ours / library);
}

}  // namespace

// The overhead report comes after the registered benchmarks and does not depend on the filter
// given on the command line. An unknown argument ends the program before anything is measured.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportMp3Overhead();
    return 0;
}
