#pragma once

// The process's one mixer with the sound lock that guards it and the sound system it
// plays through. The shared player state makes it when the first player arrives and
// tears it down when the last one leaves; every player's sounds go through it.

#include "media/sound/MediaRegistry.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundLock.h"
#include "media/sound/WaveDevice.h"

#include <memory>

namespace vx {

class ProcessMixer {
public:
    // Takes the sound system (null: the null system, which plays nothing in real time).
    explicit ProcessMixer(std::unique_ptr<WaveSystem> system);
    // Ends every channel and closes the output under the sound lock.
    ~ProcessMixer();
    ProcessMixer(const ProcessMixer&) = delete;
    ProcessMixer& operator=(const ProcessMixer&) = delete;

    Mixer& mixer() { return m_mixer; }
    // The process's live media (the audio stream players).
    MediaRegistry& media() { return m_media; }
    SoundLock& lock() { return m_lock; }
    WaveSystem& system() { return *m_system; }
    // Whether sound is heard: the system plays in real time. On a system that does not,
    // nothing consumes the output, so stream sound must not pace the frames.
    bool audible() const { return m_system->realTime(); }

private:
    SoundLock m_lock;
    MediaRegistry m_media;
    std::unique_ptr<WaveSystem> m_system;
    Mixer m_mixer;
};

}  // namespace vx
