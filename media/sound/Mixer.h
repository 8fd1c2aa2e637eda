#pragma once

// The process's mixer: decodes every playing channel, converts it to the output format,
// applies its envelope and the sound transforms around it, sums all channels with
// saturation and hands the buffers to the wave output. Mixing runs on the output's timer
// thread (or whoever calls service); starting and stopping channels on the UI thread. The
// sound lock separates the two.

#include "media/sound/SoundChannel.h"
#include "media/sound/SoundLock.h"
#include "media/sound/WaveDevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

class Mixer {
public:
    static constexpr uint32_t kMaxBuffers = 32;
    static constexpr uint32_t kMaxChannels = 32;
    static constexpr uint32_t kLowPriorityLimit = 8;

    Mixer();
    virtual ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The object that carries the wave output: the mixer itself.
    virtual Mixer* output() { return this; }

    // Done once with the process's sound lock and sound system: chooses the output
    // format and the buffer size.
    void init(SoundLock& lock, WaveSystem& system);

    // Returns 1 when the channel plays. The caller has filled it and holds a reference.
    int startSound(SoundChannel* channel, uint32_t priority);
    void stopAll();
    // Channels started by the timeline; with a name only those whose linkage name equals
    // it without regard to case.
    void stopClipSounds(const void* timeline, const char* linkageName);
    void stopChannelsOf(const SoundData* sound);
    bool isPlayingFor(const SoundData* sound);
    // Unlinks every finished channel, queueing onSoundComplete for completed ones.
    void reapChannels();
    // A timeline goes: channels shaped by it take the root timeline instead (null when
    // the root itself goes).
    void forgetTimeline(const SoundTimeline* dying, SoundTimeline* root);

    // Fills the free output buffers.
    void service();
    // The device finished buffer `index`. Called without the sound lock.
    void bufferDone(uint32_t index);
    // Ends every channel, closes the output and frees the buffers. Run under the lock.
    void shutdown();

    // --- Inspection ------------------------------------------------------------------
    uint32_t outputFormat() const { return m_outputFormat; }
    uint32_t samplesPerBuffer() const { return m_samplesPerBuffer; }
    uint32_t bufferCount() const { return m_bufferCount; }
    uint32_t silentPasses() const { return m_silentPasses; }
    bool isOutputOpen() const { return m_device && m_device->isOpen(); }
    // The device the mix plays through (null until the output first opens).
    const WaveOutDevice* outputDevice() const { return m_device.get(); }
    // Channels that still play.
    uint32_t channelCount();
    // The periodic timer of a real-time output, in ms.
    uint32_t timerPeriodMs() const;
    uint32_t timerResolutionMs() const;
    // The millisecond clock for the stream-sound clock (tests fix it; none: the steady
    // clock again).
    void setClock(std::function<uint32_t()> clock);
    uint32_t now() const;

    // Mixes one output buffer into `out`; exposed for the mixing tests.
    void mixBuffer(uint32_t index);
    const uint8_t* bufferData(uint32_t index) const { return m_buffers[index].data(); }

private:
    void configure();
    bool openOutput();
    void closeOutput();
    bool allocateBuffers();
    void addBuffer();
    void markAllFinished();
    void unlinkFinished();
    void mixStream(SoundChannel& channel, uint8_t* scratch, uint32_t index, uint32_t format);
    void mixEvent(SoundChannel& channel, uint8_t* scratch, uint32_t format);
    void sumInto(uint32_t index, uint32_t channels);
    bool startTimer();
    void stopTimer();
    void timerLoop(uint64_t generation);

    SoundLock* m_lock = nullptr;
    WaveSystem* m_system = nullptr;
    std::unique_ptr<WaveOutDevice> m_device;
    std::function<uint32_t()> m_clock;

    // Guards the links of the channel list against the device's completion callback,
    // which walks the list without the sound lock.
    std::mutex m_listLock;
    SoundChannel* m_channels = nullptr;

    uint32_t m_silentPasses = 0;
    uint32_t m_samplesPerBuffer = 0;
    uint32_t m_bufferCount = 4;
    bool m_opened = false;
    bool m_opening = false;
    uint32_t m_framesPerBuffer = 0;
    uint32_t m_bufferBytes = 0;
    uint32_t m_outputFormat = 0;
    uint32_t m_configuredBufferBytes = 4096;
    std::vector<uint8_t> m_buffers[kMaxBuffers];
    std::atomic<bool> m_bufferInUse[kMaxBuffers];
    std::vector<uint8_t> m_scratch[kMaxBuffers];
    uint32_t m_nextScratch = 0;
    int32_t m_accumulator[1024];

    std::thread m_timer;
    std::atomic<uint64_t> m_timerGeneration{0};
};

}  // namespace vx
