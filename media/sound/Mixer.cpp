/*
 * Mixes the playing sound channels into a small set of buffers and keeps an output device fed with
 * them. startSound checks a channel, links it into the list and opens the output; a timer thread
 * then calls service, which mixes and writes the free buffers, and the device's callback,
 * bufferDone, marks them free again. Stopping a sound flags its channel as finished, and
 * reapChannels unlinks it and drops the list's reference. The SoundLock given to init guards this
 * state and is taken again by nested calls, so it must be re-entrant; a second mutex guards the
 * links against bufferDone. init must run before sounds are started.
 */
#include "media/sound/Mixer.h"

#include "platform/ThreadStart.h"
#include "runtime/CString.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vx {

namespace {

constexpr uint32_t kConfiguredBufferBytes = 8192;
constexpr uint32_t kInitialBufferCount = 4;

uint32_t steadyClockMs()
{
    using namespace std::chrono;
    // Keeping 31 bits makes the count wrap to 0 after 2^31 ms, about 24.8 days, so a later reading
    // can be smaller than an earlier one.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) &
           0x7FFFFFFFu;
}

}  // namespace

Mixer::Mixer()
{
    for (auto& inUse : m_bufferInUse)
        inUse.store(false);
    m_clock = steadyClockMs;
}

Mixer::~Mixer()
{
    // The guard ends before the join below. Without a lock, init never ran and there is neither a
    // channel nor a device to shut down.
    if (m_lock) {
        std::lock_guard<SoundLock> guard(*m_lock);
        shutdown();
    }
    stopTimer();
    if (m_timer.joinable())
        m_timer.join();
}

// The mask is applied here too, so a clock given to setClock keeps the same 31-bit range as the
// default one.
uint32_t Mixer::now() const { return m_clock() & 0x7FFFFFFFu; }

void Mixer::setClock(std::function<uint32_t()> clock)
{
    // An empty function brings the steady clock back, so m_clock can be called without a check.
    m_clock = clock ? std::move(clock) : std::function<uint32_t()>(steadyClockMs);
}

// ---------------------------------------------------------------------------------
// Configuration and the output
// ---------------------------------------------------------------------------------

void Mixer::init(SoundLock& lock, WaveSystem& system)
{
    // Both are kept as pointers and used until the destructor, so they must outlive the mixer.
    m_lock = &lock;
    m_system = &system;
    m_bufferCount = kInitialBufferCount;
    m_configuredBufferBytes = 4096;
    configure();
    // Counts the buffer in 44.1 kHz samples whatever the output rate is, the unit used for mixing
    // and timing. At 44.1 kHz, 16-bit stereo, 8192 / 4 = 2048 samples; at 22 kHz, 16-bit mono,
    // 8192 / 2 = 4096 frames, shifted by 1 to 8192.
    m_samplesPerBuffer = (m_configuredBufferBytes / soundFrameSize(m_outputFormat)) << soundRateShift(m_outputFormat);
    m_channels = nullptr;
    m_silentPasses = 0;
}

// Starts from 44 kHz 16-bit stereo and takes away what the device refuses. A device that takes
// nothing above 22 kHz 16-bit mono first loses the 44 kHz rate, then stereo, and ends at 22 kHz
// 16-bit mono. One that refuses every probe ends at 11 kHz 8-bit mono, a format that is not probed
// itself.
void Mixer::configure()
{
    m_bufferCount = kInitialBufferCount;
    m_configuredBufferBytes = kConfiguredBufferBytes;
    uint32_t format = kSoundRate44k | kSound16Bit | kSoundStereo;
    auto supports = [this](uint32_t f) { return m_system->supportsOutput(waveFormatFor(f)); };
    // Lowers the rate bits but never raises them, so the tests below can run one after another
    // without undoing an earlier limit.
    auto limitRate = [](uint32_t f, uint32_t rateBits) {
        return (f & kSoundRateMask) > rateBits ? (f & ~uint32_t{kSoundRateMask}) | rateBits : f;
    };
    if (!supports(kSoundRate44k | kSound16Bit))
        format = limitRate(format, kSoundRate22k);
    if (!supports(kSoundRate22k | kSound16Bit))
        format = limitRate(format, kSoundRate11k);
    if (!supports(kSoundRate22k | kSound16Bit | kSoundStereo))
        format &= ~uint32_t{kSoundStereo};
    if (!supports(kSoundRate22k | kSound16Bit))
        format &= ~uint32_t{kSound16Bit};
    m_outputFormat = format;
}

uint32_t Mixer::timerPeriodMs() const
{
    // The buffer's duration: frames at 44.1 kHz over 44.1, in 16.16 fixed point, rounded.
    uint64_t fixed = (uint64_t{m_samplesPerBuffer} << 16) * 10 / 441;
    uint32_t durationMs = static_cast<uint32_t>((fixed + 0x8000) >> 16);
    // Half the buffer's duration, so that a returned buffer is noticed well before the next one
    // runs out: 2048 samples last 46 ms, which gives a period of 23 ms.
    return durationMs / 2;
}

uint32_t Mixer::timerResolutionMs() const
{
    uint64_t fixed = (uint64_t{m_samplesPerBuffer} << 16) * 10 / 441;
    return static_cast<uint32_t>((fixed + 0x8000) >> 16) / 4;
}

bool Mixer::allocateBuffers()
{
    // Frames at the output rate. Buffers of the right length are kept when the output is opened
    // again after a silence.
    uint32_t frames = m_samplesPerBuffer >> soundRateShift(m_outputFormat);
    if (!m_buffers[0].empty() && frames == m_framesPerBuffer)
        return true;
    m_framesPerBuffer = frames;
    m_bufferBytes = frames * soundFrameSize(m_outputFormat);
    for (uint32_t i = 0; i < kMaxBuffers; ++i) {
        m_buffers[i].clear();
        m_buffers[i].shrink_to_fit();
        m_bufferInUse[i] = false;
    }
    for (uint32_t i = 0; i < m_bufferCount; ++i)
        m_buffers[i].assign(m_bufferBytes, 0);
    // Four bytes per 44.1 kHz sample is the size of the widest frame, 16-bit stereo at the full
    // rate. Channels are decoded and converted in place here, so the scratch must hold either
    // format.
    for (auto& scratch : m_scratch)
        if (scratch.size() != size_t{m_samplesPerBuffer} * 4)
            scratch.assign(size_t{m_samplesPerBuffer} * 4, 0);
    return m_buffers[0].size() == m_bufferBytes && m_buffers[1].size() == m_bufferBytes;
}

// Adds one more buffer of queued sound, up to kMaxBuffers; service calls it when the device has
// run nearly dry. The count is not lowered again on closing, so a reopened output starts with the
// larger number.
void Mixer::addBuffer()
{
    if (m_bufferCount >= kMaxBuffers)
        return;
    m_buffers[m_bufferCount].assign(m_bufferBytes, 0);
    m_bufferInUse[m_bufferCount] = false;
    ++m_bufferCount;
}

bool Mixer::openOutput()
{
    if (isOutputOpen())
        return true;
    m_opening = true;
    m_silentPasses = 0;
    if (!allocateBuffers()) {
        m_opening = false;
        closeOutput();
        return false;
    }
    // The device object survives closeOutput and is opened again here; shutdown is what destroys
    // it.
    if (!m_device)
        m_device = m_system->createOutput();
    // The tag is the buffer index that service passes to write, so the callback tells bufferDone
    // which buffer came back.
    bool ok = m_device && m_device->open(waveFormatFor(m_outputFormat), [this](uint32_t tag) { bufferDone(tag); });
    m_opening = false;
    if (!ok)
        return false;
    // Tells the first service pass that all buffers are free because the output is new, not
    // because the device is starving.
    m_opened = true;
    for (uint32_t i = 0; i < kMaxBuffers; ++i)
        m_bufferInUse[i] = false;
    // Without its timer nothing would feed the device: the output stays shut, as when
    // there is no device.
    if (m_system->realTime() && !startTimer()) {
        closeOutput();
        return false;
    }
    return true;
}

void Mixer::closeOutput()
{
    // Ends the timer without waiting for it, because service calls this on the timer thread, which
    // cannot join itself. The buffers handed back reach bufferDone, which does not take the
    // SoundLock, so closing while holding that lock cannot block on it.
    stopTimer();
    if (m_device)
        m_device->close();  // hands every queued buffer back
    for (uint32_t i = 0; i < kMaxBuffers; ++i)
        m_bufferInUse[i] = false;
}

// ---------------------------------------------------------------------------------
// The timer
// ---------------------------------------------------------------------------------

bool Mixer::startTimer()
{
    // The old thread object must be joined or detached before a new thread is assigned to it. When
    // the caller is the timer thread itself a join would deadlock, so that thread is detached and
    // leaves its loop by the generation check.
    if (m_timer.joinable() && m_timer.get_id() != std::this_thread::get_id())
        m_timer.join();  // a timer that stopped itself ends within one period
    else if (m_timer.joinable())
        m_timer.detach();
    // Each timer carries its own number and runs while it is the current one. With a plain stop
    // flag, an old loop that had not yet looked would carry on once a new timer cleared the flag.
    uint64_t generation = ++m_timerGeneration;
    return platform::startThread(m_timer, [this, generation] { timerLoop(generation); });
}

// Returns at once; a pass already under way finishes, and the loop ends at its next check.
void Mixer::stopTimer() { ++m_timerGeneration; }

void Mixer::timerLoop(uint64_t generation)
{
    // At least 1 ms, since a very short buffer would round to 0 and make the loop spin.
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(1, timerPeriodMs()));
    auto deadline = std::chrono::steady_clock::now();
    while (m_timerGeneration.load() == generation) {
        deadline += period;
        std::this_thread::sleep_until(deadline);
        if (m_timerGeneration.load() != generation)
            break;
        // Waiting at most one period lets a thread that is stopping the timer (and holds
        // the lock meanwhile) join it.
        if (m_lock->mutex.try_lock_for(period)) {
            // The timer may have been stopped while this thread waited for the lock, so the number
            // is checked again before mixing.
            if (m_timerGeneration.load() == generation)
                service();
            m_lock->mutex.unlock();
        }
        auto now = std::chrono::steady_clock::now();
        if (deadline + period < now)
            deadline = now;  // do not race to catch up after a stall
    }
}

// ---------------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------------

uint32_t Mixer::channelCount()
{
    // Finished channels stay linked until they are reaped, so they are left out of the count.
    std::lock_guard<SoundLock> guard(*m_lock);
    uint32_t n = 0;
    for (SoundChannel* c = m_channels; c; c = c->next)
        n += c->finished ? 0 : 1;
    return n;
}

bool Mixer::isPlayingFor(const SoundData* sound)
{
    std::lock_guard<SoundLock> guard(*m_lock);
    for (SoundChannel* c = m_channels; c; c = c->next)
        if (!c->finished && c->sound == sound)
            return true;
    return false;
}

int Mixer::startSound(SoundChannel* channel, uint32_t priority)
{
    // Returns 1 when the channel was linked and the output is open, else 0. A 0 is also the normal
    // result of a request that just stops a sound or finds it already playing.
    std::lock_guard<SoundLock> guard(*m_lock);
    uint32_t all = 0;
    uint32_t low = 0;
    for (SoundChannel* c = m_channels; c; c = c->next) {
        if (c->finished)
            continue;
        ++all;
        if (c->priority < kLowPriorityLimit)
            ++low;
    }
    // Bit 2 of the sync flags asks to stop the sound instead of starting it. It is honoured even
    // when the channel is not admitted or no decoder exists for it, so a full mixer can still be
    // told to stop a sound.
    const bool stopFlag = !channel->isStreaming() && (channel->syncFlags & 2);
    // kLowPriorityLimit is both the priority threshold and the number of channels allowed below
    // it. Low-priority sounds therefore cannot use up the whole mixer, while those at or above the
    // threshold are bounded by kMaxChannels alone.
    const bool admitted = (low < kLowPriorityLimit || priority >= kLowPriorityLimit) && all < kMaxChannels;
    if (!admitted || !channel->sound) {
        if (stopFlag && channel->sound)
            stopChannelsOf(channel->sound);
        return 0;
    }

    SoundData* sound = channel->sound;
    // The channel owns its decoder and may have been played before, so the old one goes before a
    // new one is made.
    delete channel->decoder;
    channel->decoder = SoundDecoder::create(soundCoding(sound->format));
    if (!channel->decoder) {
        if (stopFlag)
            stopChannelsOf(sound);
        return 0;
    }
    // Counts left from an earlier play would otherwise be added to the played total when buffers
    // come back.
    for (auto& counter : channel->bufferSamples)
        counter.store(0, std::memory_order_relaxed);

    if (channel->isStreaming()) {
        // A stream whose blocks hold no frames would never advance the mix or the
        // stream-sound clock: it is no stream.
        if (sound->sampleCount == 0)
            return 0;
        channel->playedAt = now();
        channel->decoder->start(sound, true);
    } else {
        if (stopFlag) {
            stopChannelsOf(sound);
            return 0;
        }
        if ((channel->syncFlags & 1) && isPlayingFor(sound))
            return 0;
        // The in and out points are in 44.1 kHz samples, the position and end in the sound's own
        // frames. With a shift of 1, an in point of 22050 becomes frame 11025. The end is also
        // held to the sound's length, and an empty range is refused below.
        const uint32_t shift = soundRateShift(sound->format);
        channel->position = channel->inPoint >> shift;
        channel->end = std::min<int64_t>(channel->outPoint >> shift, sound->sampleCount);
        channel->envelopePosition = 0;
        if (channel->position >= channel->end)
            return 0;
        channel->decoder->start(sound, true);
        // Decoding into no output skips the frames before the in point, as the decoder has to run
        // through them to reach it.
        if (channel->position > 0)
            channel->decoder->decode(nullptr, static_cast<int32_t>(channel->position));
    }

    channel->hasPrevious = false;
    channel->priority = priority;
    // Besides clearing out ended channels, this unlinks the given channel if it had finished but
    // was still in the list, so it is not linked twice.
    reapChannels();
    // This reference belongs to the list; reapChannels releases it.
    channel->retain();
    {
        // Held just while linking: openOutput below may close the device, whose returned buffers
        // make bufferDone take this same non-recursive mutex.
        std::lock_guard<std::mutex> links(m_listLock);
        channel->mixer = this;
        channel->next = nullptr;
        channel->finished = false;
        SoundChannel** tail = &m_channels;
        while (*tail)
            tail = &(*tail)->next;
        *tail = channel;
    }
    // With no output nothing would advance the channels, so all of them are dropped, not just the
    // new one.
    if (!openOutput()) {
        markAllFinished();
        reapChannels();
        return 0;
    }
    return 1;
}

void Mixer::markAllFinished()
{
    // The caller holds the SoundLock and follows with reapChannels. The complete flag is left
    // alone, so a sound stopped this way queues no completion unless the mixing had already
    // reached its end.
    for (SoundChannel* c = m_channels; c; c = c->next)
        c->finished = true;
}

void Mixer::stopAll()
{
    std::lock_guard<SoundLock> guard(*m_lock);
    markAllFinished();
    reapChannels();
}

void Mixer::stopClipSounds(const void* timeline, const char* linkageName)
{
    std::lock_guard<SoundLock> guard(*m_lock);
    // Without a name, all sounds started by the timeline stop; with one, a channel must also have
    // a character whose linkage name matches regardless of case.
    for (SoundChannel* c = m_channels; c; c = c->next) {
        if (c->startedBy != timeline)
            continue;
        if (linkageName && !(c->character && equalsNoCase(c->character->linkageName(), linkageName)))
            continue;
        c->finished = true;
    }
    reapChannels();
}

void Mixer::stopChannelsOf(const SoundData* sound)
{
    std::lock_guard<SoundLock> guard(*m_lock);
    for (SoundChannel* c = m_channels; c; c = c->next)
        if (c->sound == sound)
            c->finished = true;
    reapChannels();
}

void Mixer::reapChannels()
{
    if (!m_lock)
        return;
    // Works in two steps: finished channels move to a private chain under the link lock, then
    // their references are released outside it.
    std::lock_guard<SoundLock> guard(*m_lock);
    SoundChannel* reaped = nullptr;
    {
        std::lock_guard<std::mutex> links(m_listLock);
        // Points at the link that leads to the current channel, so the head and the middle of the
        // list are unlinked alike.
        SoundChannel** link = &m_channels;
        while (SoundChannel* c = *link) {
            if (!c->finished) {
                link = &c->next;
                continue;
            }
            *link = c->next;
            // Must come before the reference is dropped. Channels that were stopped have complete
            // unset and are not announced.
            if (c->complete && c->soundObject)
                c->soundObject->queueSoundComplete();
            // Resetting these lets the same channel object be started again later.
            c->finished = false;
            c->mixer = nullptr;
            c->next = reaped;
            reaped = c;
        }
    }
    // The list's references go outside the link lock: a release may delete the channel.
    while (reaped) {
        SoundChannel* c = reaped;
        reaped = c->next;
        c->next = nullptr;
        c->release();
    }
}

void Mixer::forgetTimeline(const SoundTimeline* dying, SoundTimeline* root)
{
    // Moves the channels that took their sound transform from the dying clip over to the root.
    // When the root itself dies the pointer becomes null, and mixBuffer then applies no transform.
    std::lock_guard<SoundLock> guard(*m_lock);
    for (SoundChannel* c = m_channels; c; c = c->next)
        if (c->transformClip == dying)
            c->transformClip = dying == root ? nullptr : root;
}

void Mixer::shutdown()
{
    if (!m_lock)
        return;
    std::lock_guard<SoundLock> guard(*m_lock);
    markAllFinished();
    reapChannels();
    // The device is closed and destroyed before the buffers are freed, because it may still hold
    // pointers into the ones written to it.
    closeOutput();
    m_device.reset();
    for (uint32_t i = 0; i < kMaxBuffers; ++i) {
        m_buffers[i].clear();
        m_buffers[i].shrink_to_fit();
    }
    m_framesPerBuffer = 0;
}

// ---------------------------------------------------------------------------------
// Service and completion
// ---------------------------------------------------------------------------------

void Mixer::service()
{
    // serviceBusy stops a nested call: the lock is re-entrant, so a feed that called back into
    // service on this thread would pass it and mix over the buffers in progress. The test is
    // repeated below, as the state may change while waiting for the lock.
    if (!m_lock || !isOutputOpen() || m_lock->serviceBusy)
        return;
    {
        std::lock_guard<SoundLock> guard(*m_lock);
        if (m_lock->serviceBusy || !isOutputOpen())
            return;
        m_lock->serviceBusy = true;
        uint32_t free = 0;
        // The second pass picks up buffers the device returned while the first was mixing.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t i = 0; i < m_bufferCount; ++i) {
                if (m_bufferInUse[i] || m_buffers[i].empty())
                    continue;
                ++free;
                mixBuffer(i);
                // Marked before the write, because the device may finish at once and bufferDone's
                // clearing of the flag must come last.
                m_bufferInUse[i] = true;
                m_device->write(m_buffers[i].data(), m_bufferBytes, i);
            }
        }
        // Finding all buffers but one free means the queue nearly ran out: with 4 buffers, filling
        // 3 or more adds a fifth. The first pass after opening is exempt, as it finds them all
        // free.
        if (m_opened)
            m_opened = false;
        else if (free >= m_bufferCount - 1)
            addBuffer();  // the device was starving
        // Silent long enough: close the device; the next sound opens it again.
        if (m_silentPasses > m_bufferCount)
            closeOutput();
        m_lock->serviceBusy = false;
    }
}

void Mixer::bufferDone(uint32_t index)
{
    // Runs from the device's callback, so it takes just the link lock and never the SoundLock,
    // which a thread closing the device may hold.
    if (index >= kMaxBuffers)
        return;
    const uint32_t t = now();
    {
        std::lock_guard<std::mutex> links(m_listLock);
        for (SoundChannel* c = m_channels; c; c = c->next) {
            // Taking the count and leaving 0 credits a buffer's frames once, even if it is handed
            // back again.
            c->played.fetch_add(c->bufferSamples[index].exchange(0, std::memory_order_relaxed),
                                std::memory_order_relaxed);
            c->playedAt.store(t, std::memory_order_relaxed);
        }
    }
    // Freed last: once the flag is clear, service may refill the buffer and store a new count,
    // which the loop above would then credit before it was heard.
    m_bufferInUse[index] = false;
}

// ---------------------------------------------------------------------------------
// Mixing
// ---------------------------------------------------------------------------------

void Mixer::mixStream(SoundChannel& channel, uint8_t* scratch, uint32_t index, uint32_t format)
{
    // Fills the scratch buffer with frames in the stream's own format, block by block.
    // channel.available holds what is left of the current block, and the feed is asked for the
    // next one when it reaches 0.
    SoundData& sound = *channel.sound;
    const uint32_t shift = soundRateShift(format);
    const uint32_t frameSize = soundFrameSize(format);
    uint32_t wanted = m_samplesPerBuffer >> shift;
    uint8_t* out = scratch;
    channel.bufferSamples[index].store(0, std::memory_order_relaxed);

    while (wanted > 0) {
        if (channel.available > 0) {
            uint32_t n = std::min<uint32_t>(wanted, static_cast<uint32_t>(channel.available));
            if (channel.silence) {
                writeSilence(out, format, n);
            } else {
                int32_t got = channel.decoder->decode(out, static_cast<int32_t>(n));
                // Nothing decoded and nothing fed: the rest of the buffer becomes silence after
                // the loop.
                if (got <= 0 && channel.starved)
                    break;
                if (got < static_cast<int32_t>(n))
                    writeSilence(out + size_t(std::max(got, 0)) * frameSize, format, n - std::max<uint32_t>(got, 0));
            }
            // Filler used while the feed has nothing to give is not counted, so the played total
            // stands still instead of running ahead of the stream.
            if (!channel.starved)
                channel.bufferSamples[index].fetch_add(n, std::memory_order_relaxed);
            out += size_t{n} * frameSize;
            wanted -= n;
            channel.available -= static_cast<int32_t>(n);
        }
        if (channel.available <= 0) {
            channel.starved = !channel.feed->feed(channel);
            // A stream that changes its format starts the new block with the next buffer,
            // mixed in its own format.
            const bool changed = soundDecodedFormat(sound.format) != format;
            bool silent = false;
            if (channel.available <= 0) {
                silent = true;
                if (channel.seekPending) {
                    // An MP3 block that starts early brings its lead as silence.
                    channel.seekPending = false;
                    // A negative seek is a number of frames to wait: -576 gives 576 frames of
                    // silence. It is negated in 64 bits because the lowest 32-bit value has no
                    // positive counterpart.
                    channel.available = channel.blockSeek < 0 ? static_cast<int32_t>(
                                                                    std::min<int64_t>(-int64_t{channel.blockSeek}, 0x7FFFFFFF))
                                                              : 0;
                    channel.blockSeek = 0;
                }
                // Otherwise the silence lasts one block, after which the feed is asked again.
                if (channel.available <= 0)
                    channel.available = static_cast<int32_t>(std::min<uint32_t>(sound.sampleCount, 0x7FFFFFFF));
                if (channel.available <= 0 && sound.sampleCount == 0) {
                    // A block of no frames cannot advance the mix: the rest is silence.
                    writeSilence(out, format, wanted);
                    out += size_t{wanted} * frameSize;
                    wanted = 0;
                }
            } else if (channel.soundObject) {
                // Advances by the block's length in 44.1 kHz samples: 576 frames with a shift of 1
                // add 1152.
                channel.soundObject->setPosition(channel.soundObject->position() +
                                                 (sound.sampleCount << soundRateShift(sound.format)));
            }
            channel.silence = silent;
            if (changed && wanted > 0) {
                writeSilence(out, format, wanted);
                out += size_t{wanted} * frameSize;
                wanted = 0;
            }
        }
    }
    if (wanted > 0)
        writeSilence(out, format, wanted);

    // The first buffer rises from 0 to 32768 so the stream does not start with a click. With 2048
    // samples per buffer the rise takes the whole buffer; 11025 samples, a quarter of a second, is
    // the longest.
    if (channel.firstBuffer) {
        channel.firstBuffer = false;
        SoundEnvelope fade;
        fade.count = 2;
        fade.points[0] = SoundEnvelopePoint{0, 0, 0};
        fade.points[1] = SoundEnvelopePoint{std::min<uint32_t>(m_samplesPerBuffer, 11025), 32768, 32768};
        applyEnvelope(format, scratch, m_samplesPerBuffer, 0, fade);
    }
    // Checked after the mixing, so what was just decoded is still heard. The channel stays linked,
    // skipped by mixBuffer, until the next reapChannels.
    if (channel.feed->streamStopped()) {
        channel.finished = true;
        channel.complete = true;
    }
}

void Mixer::mixEvent(SoundChannel& channel, uint8_t* scratch, uint32_t format)
{
    SoundData& sound = *channel.sound;
    const uint32_t shift = soundRateShift(format);
    const uint32_t frameSize = soundFrameSize(format);
    uint32_t wanted = m_samplesPerBuffer >> shift;
    uint8_t* out = scratch;
    while (wanted > 0) {
        int64_t left = channel.end - channel.position;
        if (left <= 0) {
            // The count is the number of plays, with 0 treated as 1. With 3, the end is met with 3
            // and then 2, which restart the sound, and then with 1, which finishes it.
            uint32_t loops = channel.loops;
            if (loops > 0)
                channel.loops = loops - 1;
            if (loops <= 1) {
                if (channel.character && channel.character->belongsToMovie())
                    channel.complete = true;
                writeSilence(out, format, wanted);
                channel.finished = true;
                return;
            }
            channel.position = channel.inPoint >> shift;
            channel.decoder->start(&sound, true);
            if (channel.position > 0)
                channel.decoder->decode(nullptr, static_cast<int32_t>(channel.position));
            // An empty range would restart for ever without filling a frame, so it ends the
            // channel.
            if (channel.end - channel.position <= 0) {
                writeSilence(out, format, wanted);
                channel.finished = true;
                return;
            }
            continue;
        }
        uint32_t n = static_cast<uint32_t>(std::min<int64_t>(wanted, left));
        int32_t got = channel.decoder->decode(out, static_cast<int32_t>(n));
        // A short decode leaves silence, never what the scratch buffer held before.
        if (got < static_cast<int32_t>(n))
            writeSilence(out + size_t(std::max(got, 0)) * frameSize, format, n - std::max<uint32_t>(got, 0));
        // Moves by the frames asked for, even when the decoder gave fewer, so a truncated sound
        // still reaches its end.
        channel.position += n;
        out += size_t{n} * frameSize;
        wanted -= n;
        if (channel.soundObject)
            channel.soundObject->setPosition(static_cast<uint32_t>(channel.position << shift));
    }
}

void Mixer::mixBuffer(uint32_t index)
{
    // Each live channel gets its own scratch buffer; channels beyond kMaxBuffers are left
    // untouched and do not advance. Buffers mixed with no live channel are counted in a row, and
    // service closes the output once the run exceeds the buffer count, by when the last audible
    // one has left the queue.
    m_nextScratch = 0;
    uint32_t live = 0;
    const uint32_t outFrames = m_samplesPerBuffer >> soundRateShift(m_outputFormat);
    for (SoundChannel* c = m_channels; c && m_nextScratch < kMaxBuffers; c = c->next) {
        if (c->finished || !c->sound || !c->decoder)
            continue;
        ++live;
        uint8_t* scratch = m_scratch[m_nextScratch++].data();
        const uint32_t format = soundDecodedFormat(c->sound->format);
        const uint32_t frameSize = soundFrameSize(format);

        if (c->isStreaming())
            mixStream(*c, scratch, index, format);
        else
            mixEvent(*c, scratch, format);

        // Interpolation across buffers needs the previous buffer's last frame; the first
        // buffer uses its own first frame.
        const uint32_t frames = m_samplesPerBuffer >> soundRateShift(format);
        uint8_t saved[4] = {0, 0, 0, 0};
        // Saved now because the conversion below overwrites the scratch buffer in place.
        if (frames)
            std::memcpy(saved, scratch + size_t{frames - 1} * frameSize, frameSize);
        if (!c->hasPrevious) {
            std::memcpy(c->previous, scratch, frameSize);
            c->hasPrevious = true;
        }
        convertSamples(scratch, m_samplesPerBuffer, format, m_outputFormat, c->previous);
        std::memcpy(c->previous, saved, frameSize);

        // Applied after the conversion, with a position in 44.1 kHz samples that carries over from
        // buffer to buffer: 0, 2048, 4096.
        if (c->envelope.count) {
            applyEnvelope(m_outputFormat, scratch, m_samplesPerBuffer, c->envelopePosition, c->envelope);
            c->envelopePosition += m_samplesPerBuffer;
        }
        if (c->transformClip)
            c->transformClip->effectiveSoundTransform().apply(m_outputFormat, scratch, outFrames);
    }
    if (live == 0)
        ++m_silentPasses;
    else
        m_silentPasses = 0;
    sumInto(index, m_nextScratch);
}

void Mixer::sumInto(uint32_t index, uint32_t count)
{
    uint8_t* out = m_buffers[index].data();
    const uint32_t bytes = m_bufferBytes;
    // Samples are limited to their range instead of wrapping: 30000 + 10000 gives 32767, not a
    // negative value.
    if (soundIs16Bit(m_outputFormat)) {
        int16_t* o = reinterpret_cast<int16_t*>(out);
        const uint32_t samples = bytes / 2;
        if (count == 0) {
            std::memset(out, 0, bytes);
        } else if (count == 1) {
            std::memcpy(out, m_scratch[0].data(), bytes);
        } else if (count == 2) {
            const int16_t* a = reinterpret_cast<const int16_t*>(m_scratch[0].data());
            const int16_t* b = reinterpret_cast<const int16_t*>(m_scratch[1].data());
            for (uint32_t i = 0; i < samples; ++i)
                o[i] = static_cast<int16_t>(std::clamp(int32_t{a[i]} + b[i], -32768, 32767));
        } else {
            // Sums in 32 bits and limits once at the end, 1024 samples at a time to fit the
            // accumulator. 30000 + 10000 - 20000 gives 20000, where limiting after each channel
            // would give 12767.
            for (uint32_t start = 0; start < samples; start += 1024) {
                uint32_t n = std::min<uint32_t>(1024, samples - start);
                std::memset(m_accumulator, 0, sizeof m_accumulator);
                for (uint32_t c = 0; c < count; ++c) {
                    const int16_t* s = reinterpret_cast<const int16_t*>(m_scratch[c].data()) + start;
                    for (uint32_t i = 0; i < n; ++i)
                        m_accumulator[i] += s[i];
                }
                for (uint32_t i = 0; i < n; ++i)
                    o[start + i] = static_cast<int16_t>(std::clamp(m_accumulator[i], -32768, 32767));
            }
        }
    } else {
        if (count == 0) {
            // Unsigned 8-bit samples rest at 128, so silence is 0x80, not 0.
            std::memset(out, 0x80, bytes);
        } else if (count == 1) {
            std::memcpy(out, m_scratch[0].data(), bytes);
        } else if (count == 2) {
            const uint8_t* a = m_scratch[0].data();
            const uint8_t* b = m_scratch[1].data();
            // Both samples carry the 128 offset, so one is taken off: 200 + 100 - 128 = 172.
            for (uint32_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>(std::clamp(int32_t{a[i]} + b[i] - 128, 0, 255));
        } else {
            for (uint32_t i = 0; i < bytes; ++i) {
                int32_t sum = 0;
                for (uint32_t c = 0; c < count; ++c)
                    sum += int32_t{m_scratch[c][i]} - 128;
                out[i] = static_cast<uint8_t>(std::clamp(sum + 128, 0, 255));
            }
        }
    }
}

}  // namespace vx
