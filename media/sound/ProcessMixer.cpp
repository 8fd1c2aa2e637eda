/*
 * Starts the mixer on the given or the null sound system and shuts it down under the lock before
 * the members go.
 */
#include "media/sound/ProcessMixer.h"

#include "media/sound/NullWaveDevice.h"

#include <mutex>

namespace vx {

ProcessMixer::ProcessMixer(std::unique_ptr<WaveSystem> system)
    : m_system(system ? std::move(system) : std::make_unique<NullWaveSystem>())
{
    m_mixer.init(m_lock, *m_system);
}

ProcessMixer::~ProcessMixer()
{
    std::lock_guard<SoundLock> guard(m_lock);
    m_mixer.shutdown();
}

}  // namespace vx
