#pragma once

// One playing sound on the mixer: an event sound (a StartSound tag, a button, Sound.start),
// the streaming sound of a timeline, or the audio of a stream. Its starter fills the
// fields, hands it to Mixer::startSound and releases its reference.

#include "media/sound/SampleConversion.h"
#include "media/sound/SoundDecoder.h"
#include "media/sound/SoundHost.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vx {

class Mixer;

class SoundChannel {
public:
    static constexpr uint32_t kMaxBuffers = 32;

    SoundChannel();
    virtual ~SoundChannel();
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    // Channels live in the program's allocator.
    static void* operator new(size_t size);
    static void operator delete(void* p) noexcept;

    void retain() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release deletes the channel.
    void release();

    // On a mixer: marks the channel finished and reaps.
    void stop();

    // For the stream-sound clock: the stream blocks played so far, extrapolated from the
    // time the device last reported a buffer, unless the stream is starved.
    uint32_t elapsedBlocks(uint32_t nowMs) const;
    uint32_t elapsedBlocks() const;
    // The same for blocks of a given number of frames (a stream's blocks of varying
    // length are counted in the blocks its head announces).
    uint32_t elapsedBlocks(uint32_t nowMs, uint32_t blockFrames) const;

    bool isStreaming() const { return feed != nullptr; }

    // --- Filled by the starter ---------------------------------------------------------
    const void* startedBy = nullptr;        // the timeline that started the sound
    SoundTimeline* transformClip = nullptr;  // whose sound transforms apply, or null
    SoundCharacter* character = nullptr;
    SoundData* sound = nullptr;
    SoundEnvelope envelope;
    uint32_t syncFlags = 0;  // bit 0 no multiple, bit 1 stop
    uint32_t loops = 0;      // remaining plays; 0 or 1 plays once
    uint32_t inPoint = 0;    // 44.1 kHz frames
    uint32_t outPoint = 0x7FFFFFFF;
    SoundStreamFeed* feed = nullptr;        // streaming channels only
    SoundObjectLink* soundObject = nullptr;

    // --- Stream block state, also set by the feed ----------------------------------------
    int32_t available = 0;   // frames left in the current block
    int32_t blockSeek = 0;
    bool seekPending = false;

    // --- The mixer's ----------------------------------------------------------------------
    Mixer* mixer = nullptr;
    SoundChannel* next = nullptr;
    std::atomic<bool> finished{false};
    bool firstBuffer = true;
    bool silence = false;
    std::atomic<bool> starved{false};  // read by the stream-sound clock on the UI thread
    uint32_t priority = 0;
    uint32_t envelopePosition = 0;
    int64_t position = 0;
    int64_t end = 0;
    bool hasPrevious = false;
    uint8_t previous[4] = {0, 0, 0, 0};
    SoundDecoder* decoder = nullptr;  // owned
    bool complete = false;

    // Written by the device's completion callback without the sound lock.
    std::atomic<uint32_t> bufferSamples[kMaxBuffers];
    std::atomic<uint32_t> played{0};
    std::atomic<uint32_t> playedAt{0};

private:
    std::atomic<int32_t> m_refCount{1};
};

}  // namespace vx
