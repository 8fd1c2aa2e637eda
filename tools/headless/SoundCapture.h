#pragma once

// The headless player's sound: the process's mixer on the null wave system, stepped with
// the virtual clock. Buffers are mixed one at a time as the clock passes them, so a sound
// started in a frame is heard from the next buffer on and every run of a movie gives the
// same bytes; the mixed sound is the stream-sound clock, as a device's is. The outputs of
// their own that live streams play through (microphones heard in clips, streams of a
// server played as they arrive) are played on the same clock, each buffer once it has
// had its time, and heard with the mix, as a desktop's sound server mixes every output.
// When asked, every buffer is kept so the run's sound can be written as a WAV file.

#include "media/sound/RateConverter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class Mixer;
class ProcessMixer;
class WaveSystem;

class SoundCapture {
public:
    static constexpr uint32_t kRate = 44100;

    // On the process's mixer, which must play through the system nullSoundSystem() makes.
    explicit SoundCapture(ProcessMixer& mixer);
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    // The sound system a capture steps: the null system offering every format (so the
    // mixer takes 44.1 kHz 16-bit stereo, what is written), without a timer of its own.
    static std::unique_ptr<WaveSystem> nullSoundSystem();

    // Keeps what is mixed from now on (for samples() and writeWav).
    void keepSamples()
    {
        m_keep = true;
        m_keptFrom = m_mixed;
    }
    // Mixes the buffers that end by `ms` milliseconds.
    void playUntil(uint64_t ms);
    // The kept sound: 16-bit stereo frames at 44,100 Hz.
    const std::vector<int16_t>& samples() const { return m_samples; }
    // Writes the first `ms` milliseconds of the kept sound as a WAV file (RIFF, PCM,
    // 44,100 Hz, 16-bit stereo). False when the file cannot be written.
    bool writeWav(const std::string& path, uint64_t ms);

private:
    // Mixes until `values` 16-bit values (two a frame) were mixed: whole buffers that end
    // by then, or (pastEnd) until they reach it.
    void mixUntil(uint64_t values, bool pastEnd);
    // The other outputs play the buffers that end by `frames`.
    void playOutputs(uint64_t frames);
    // Adds 16-bit values to the kept sound from the value at `position` on (clipping).
    void addKept(uint64_t position, const int16_t* values, size_t count);

    struct Output;
    ProcessMixer& m_process;
    Mixer& m_mixer;
    uint64_t m_mixed = 0;  // 16-bit values mixed so far (two a frame)
    bool m_keep = false;
    uint64_t m_keptFrom = 0;  // the value the kept sound starts at
    std::vector<int16_t> m_samples;
    std::vector<std::unique_ptr<Output>> m_outputs;
    uint64_t m_outputsReached = 0;  // the frame the outputs were last played to
};

}  // namespace vx
