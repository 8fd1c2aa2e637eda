#pragma once

// The headless player's sound: a mixer on the null wave system, stepped with the virtual
// clock, whose every buffer is kept so the run's sound can be written as a WAV file.
// Buffers are mixed one at a time as the clock passes them, so a sound started in a frame
// is heard from the next buffer on and every run of a movie gives the same bytes.

#include "media/sound/ProcessMixer.h"
#include "movie/MovieSound.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class SoundCapture {
public:
    static constexpr uint32_t kRate = 44100;

    // On a mixer of its own, or on the process's mixer, which must play through the
    // system nullSoundSystem() makes.
    SoundCapture();
    explicit SoundCapture(ProcessMixer& mixer);
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    // The sound system a capture steps: the null system offering every format (so the
    // mixer takes 44.1 kHz 16-bit stereo, what is written), without a timer of its own.
    static std::unique_ptr<WaveSystem> nullSoundSystem();

    // Install on the player before the movie opens (and keep alive past the player).
    MovieSound& services() { return m_sound; }

    // Mixes the buffers that end by `ms` milliseconds.
    void playUntil(uint64_t ms);
    // The captured sound: 16-bit stereo frames at 44,100 Hz.
    const std::vector<int16_t>& samples() const { return m_samples; }
    // Writes the first `ms` milliseconds as a WAV file (RIFF, PCM, 44,100 Hz, 16-bit
    // stereo). False when the file cannot be written.
    bool writeWav(const std::string& path, uint64_t ms);

private:
    void mixUntil(uint64_t samples, bool pastEnd);

    std::unique_ptr<ProcessMixer> m_own;
    ProcessMixer& m_process;
    Mixer& m_mixer;
    MovieSound m_sound;
    std::vector<int16_t> m_samples;
};

}  // namespace vx
