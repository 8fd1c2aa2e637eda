#pragma once

// The headless player's sound: the process's mixer on the null wave system, stepped with
// the virtual clock. Buffers are mixed one at a time as the clock passes them, so a sound
// started in a frame is heard from the next buffer on and every run of a movie gives the
// same bytes; the mixed sound is the stream-sound clock, as a device's is. When asked, every
// buffer is kept so the run's sound can be written as a WAV file.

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
    void keepSamples() { m_keep = true; }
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

    ProcessMixer& m_process;
    Mixer& m_mixer;
    uint64_t m_mixed = 0;  // 16-bit values mixed so far (two a frame)
    bool m_keep = false;
    std::vector<int16_t> m_samples;
};

}  // namespace vx
