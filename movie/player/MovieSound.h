#pragma once

// The movie core's sound: SoundStart tags and scripts start event channels on the mixer,
// and a timeline's stream sound (its head, then one block per frame) becomes one
// streaming channel that also serves as the clock the timeline's frames follow.
// Installed on a core player as its SoundServices.
//
// The stream feed runs on the mixer's thread under the sound lock; it only takes blocks
// the UI thread has copied into the stream's queue, and never touches the movie, its
// bytes or its dictionary. The UI thread reads the blocks ahead of the playhead (as far
// as the movie has arrived) so the mixer always has sound to play.

#include "media/sound/Mixer.h"
#include "movie/player/CoreServices.h"
#include "movie/timeline/TimelineSound.h"

#include <cstdint>
#include <map>
#include <memory>

namespace vx {

class MovieSound final : public SoundServices {
public:
    static constexpr int32_t kDefaultBufferTime = 5;  // seconds
    // How far ahead of the playhead stream blocks are read: more than the mixer can
    // have queued on the device.
    static constexpr int32_t kReadAheadMs = 2000;

    // The mixer must have been initialised with this lock and its wave system.
    MovieSound(Mixer& mixer, SoundLock& lock);
    // Stops the streams and the sounds the timelines started.
    ~MovieSound() override;
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    bool hasMixer() override { return true; }
    Timeline* synchronisingTimeline(Display& display) override;
    int32_t soundFramePosition(Timeline* timeline) override;
    int32_t samplesPerFrame44k(Timeline* timeline) override;
    bool holdsFrame(Timeline& timeline) override;
    void stopAllSounds() override;
    void dispatchSoundComplete() override;
    void startSound(Timeline& timeline, Character* sound, const SoundInfo& info) override;
    void startScriptSound(Timeline& timeline, Character* sound, double secondOffset, int32_t loops) override;
    void startObjectSound(Timeline& timeline, Character* sound, double secondOffset, int32_t loops,
                          std::shared_ptr<SoundObjectLink> link) override;
    void stopClipSounds(Timeline* timeline, const char* linkageName) override;
    void streamSoundHead(Timeline& timeline, const uint8_t* body, int32_t length) override;
    void streamSoundBlock(Timeline& timeline, const uint8_t* body, int32_t length) override;
    void stopStreamSound(Timeline& timeline) override;
    void forgetTimeline(Timeline& timeline) override;

    // The sound transform of a clip's sounds (null: the player's global transform);
    // setting one reshapes every sound it encloses from the next mixed buffer on.
    SoundTransform soundTransform(const Timeline* timeline) const override;
    SoundTransform effectiveSoundTransform(const Timeline* timeline) const override;
    void setSoundTransform(Timeline* timeline, const SoundTransform& transform) override;

    // The stream-sound buffer time in seconds: a main timeline's stream waits until that
    // much of the movie has arrived before it plays.
    void setBufferTime(int32_t seconds) override { m_bufferTime = seconds; }

    Mixer& mixer() { return m_mixer; }

    // For tests: the timeline's stream channel plays; its stream still waits out the
    // buffer time.
    bool streamPlaying(const Timeline& timeline) const;
    bool streamBuffering(const Timeline& timeline) const;

private:
    class Stream;
    Stream* streamOf(const Timeline* timeline) const;
    // The timeline plays a streaming sound load, which keeps its own time.
    static bool exemptFromSync(const Timeline& timeline);
    // Active: a channel that has not finished and a stream not yet played out.
    bool streamActive(const Stream& stream) const;
    void stopStream(Stream& stream);
    void readAhead(Timeline& timeline, Stream& stream);
    void startEvent(Timeline& timeline, Character* sound, const SoundInfo& info,
                    std::shared_ptr<SoundObjectLink> link = nullptr);
    TimelineSound& timelineSound(Timeline& timeline);
    void refreshTransforms();

    Mixer& m_mixer;
    SoundLock& m_lock;
    std::map<const Timeline*, std::unique_ptr<Stream>> m_streams;
    std::map<const Timeline*, std::unique_ptr<TimelineSound>> m_shapes;
    SoundTransform m_global;
    Timeline* m_sync = nullptr;  // the timeline whose stream paces this tick's frames
    int32_t m_bufferTime = kDefaultBufferTime;
};

}  // namespace vx
