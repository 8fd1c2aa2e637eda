#pragma once

// The movie core's sound: SoundStart tags become event channels on the mixer, and a
// timeline's stream sound (its head and one block per frame) becomes one streaming
// channel fed block by block. Installed on a core player as its SoundServices.
//
// The stream feed runs on the mixer's thread under the sound lock; it only takes blocks
// the UI thread has copied into the stream's queue, and never touches the movie, its
// bytes or its dictionary.

#include "media/sound/Mixer.h"
#include "movie/CoreServices.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace vx {

class MovieSound final : public SoundServices {
public:
    // The mixer must have been initialised with this lock and its wave system.
    MovieSound(Mixer& mixer, SoundLock& lock);
    ~MovieSound() override;
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    bool hasMixer() override { return true; }
    void stopAllSounds() override;
    void dispatchSoundComplete() override;
    void startSound(Timeline& timeline, Character* sound, const SoundInfo& info) override;
    void streamSoundHead(Timeline& timeline, const uint8_t* body, int32_t length) override;
    void streamSoundBlock(Timeline& timeline, const uint8_t* body, int32_t length) override;
    void forgetTimeline(Timeline& timeline) override;

    Mixer& mixer() { return m_mixer; }

    // The stream channel of a timeline plays (for tests).
    bool streamPlaying(const Timeline& timeline) const;

private:
    class Stream;
    void stopStream(Stream& stream);

    Mixer& m_mixer;
    SoundLock& m_lock;
    std::map<const Timeline*, std::unique_ptr<Stream>> m_streams;
};

}  // namespace vx
