#pragma once

// The sound of a stream's playback buffer: its audio messages wait here until the mixer's
// channel for the stream takes them, each when the sound before it has been handed out, and
// the samples the channel has played are the stream clock while it plays.
//
// The UI thread queues messages, starts and stops the channel and reads the clock; the
// mixer takes messages on its own thread. Both sides work under the process's sound lock,
// and messages the mixer is done with are freed on the UI thread.

#include "media/sound/AudioStreamPlayer.h"
#include "media/sound/SoundHost.h"
#include "stream/kvsp/KvspMessage.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace vx {

class Mixer;
class SoundChannel;
struct SoundLock;

class StreamAudio final : public SoundStreamFeed {
public:
    StreamAudio(Mixer& mixer, SoundLock& lock);
    ~StreamAudio() override;
    StreamAudio(const StreamAudio&) = delete;
    StreamAudio& operator=(const StreamAudio&) = delete;

    // ---- The UI thread
    // Stops the channel and forgets every message and the clock.
    void reset();
    // Queues an audio message (speech converted to PCM); false when it was dropped (a
    // format no decoder reads).
    bool push(kvsp::MessagePtr message);
    // The timestamps of the first and last queued messages; false when none.
    bool span(uint32_t& first, uint32_t& last);
    bool empty();
    // Bytes of the messages waiting (heldBytes of each).
    uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    // Once a tick: frees what the mixer is done with; when audio is waiting and `release`
    // (the buffer plays), starts the channel, shaped by `transform`, with the priority.
    void service(bool release, const SoundTransform& transform, uint32_t priority);
    // Whether the messages may be taken (the buffer is not filling, or drains).
    void setReleased(bool released) { m_released = released; }
    // A paused stream's channel plays silence and its clock holds.
    void setPaused(bool paused) { m_paused = paused; }
    // Everything queued has been heard (also without a channel).
    bool playedOut();
    // What waits is dropped; the channel plays on (silence moves the clock).
    void dropQueued();
    // The stream has played out: the channel stops.
    void stop();
    // The timestamp of the last message the channel took since the last call (-1: none).
    int64_t takeLastTaken();
    // The clock runs once the channel has played a message.
    bool clockRuns();
    // The stream time in ms of what the channel has played, run on to now.
    uint32_t clock();

    // ---- The mixer, under the sound lock
    bool feed(SoundChannel& channel) override;
    bool streamStopped() const override { return false; }

private:
    class Shape final : public SoundTimeline {
    public:
        SoundTransform effectiveSoundTransform() const override { return transform; }
        SoundTransform transform;
    };
    void stopChannel();
    void clearLocked();
    // The next message the channel may play: none while the buffer fills, or while the
    // sound handed out ends before the head's time.
    kvsp::MessagePtr take();
    void silenceBlock(SoundChannel& channel, uint32_t frames);
    // Milliseconds from the start of the last message to a count of frames handed out.
    double msSinceBase(uint64_t frames) const;

    Mixer& m_mixer;
    SoundLock& m_lock;
    Shape m_shape;
    SoundChannel* m_channel = nullptr;  // counted
    bool m_startRequest = false;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int64_t> m_lastTaken{-1};
    std::atomic<uint64_t> m_bytes{0};  // of m_queue

    std::deque<kvsp::MessagePtr> m_queue;
    kvsp::MessagePtr m_current;                  // being decoded by the channel
    std::vector<kvsp::MessagePtr> m_retired;     // freed by the UI thread
    SoundData m_sound;
    uint32_t m_format = 0xFF;                    // none yet
    int64_t m_firstTimestamp = -1;
    bool m_primed = false;
    uint64_t m_handed = 0;                       // frames handed to the channel
    uint64_t m_soundEnd = 0;                     // m_handed after the last message's sound
    int64_t m_baseTimestamp = 0;                 // the last message's, and the frames handed
    uint64_t m_baseHanded = 0;                   // out before it
    StreamAudioState m_speech;
};

}  // namespace vx
