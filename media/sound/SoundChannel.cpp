/*
 * Handles a channel's allocation, its shared lifetime and the count of stream blocks it has
 * played. While the channel is on a mixer, stop and the destructor mark it finished and leave the
 * rest to the mixer's reap.
 */
#include "media/sound/SoundChannel.h"

#include "media/sound/Mixer.h"
#include "runtime/SizeClassHeap.h"

#include <new>

namespace vx {

void* SoundChannel::operator new(size_t size)
{
    if (void* p = memAlloc(size))
        return p;
    throw std::bad_alloc();
}

void SoundChannel::operator delete(void* p) noexcept { memFree(p); }

SoundChannel::SoundChannel()
{
    for (auto& counter : bufferSamples)
        counter.store(0, std::memory_order_relaxed);
}

SoundChannel::~SoundChannel()
{
    if (mixer) {
        // Still listed though nobody counts it (deleted directly): stand in for the list's
        // reference and hold one more, so the reap's release cannot come back here.
        m_refCount.fetch_add(2);
        finished = true;
        mixer->reapChannels();
    }
    delete decoder;
}

void SoundChannel::release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void SoundChannel::stop()
{
    if (Mixer* m = mixer) {
        finished = true;
        m->reapChannels();
    }
}

uint32_t SoundChannel::elapsedBlocks(uint32_t nowMs) const
{
    return sound ? elapsedBlocks(nowMs, sound->sampleCount) : 0;
}

uint32_t SoundChannel::elapsedBlocks(uint32_t nowMs, uint32_t blockFrames) const
{
    if (!mixer || !sound || blockFrames == 0)
        return 0;
    uint32_t extra = 0;
    if (!starved) {
        // The mask keeps the difference right when the millisecond clock wraps. The cap of 63 ms
        // below stops the estimate from running on when the device reports nothing new.
        uint32_t since = (nowMs - playedAt.load(std::memory_order_relaxed)) & 0x7FFFFFFFu;
        if (since > 63)
            since = 63;
        // About 44 frames pass per millisecond at 44.1 kHz. At shift 1, 20 ms adds 440 frames to
        // 4000 played; with blocks of 2048 that is (4440 + 1024) / 2048 = 2, the nearest block.
        extra = (since * 44) >> soundRateShift(sound->format);
    }
    return (played.load(std::memory_order_relaxed) + extra + blockFrames / 2) / blockFrames;
}

uint32_t SoundChannel::elapsedBlocks() const { return mixer ? elapsedBlocks(mixer->now()) : 0; }

}  // namespace vx
