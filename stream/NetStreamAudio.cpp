/*
 * Carries a stream's audio from the UI thread to a mixer channel and turns what the channel has
 * played into the stream time. Messages pass push, which queues them, then service, which starts a
 * channel once the buffer is released, then feed, which the mixer calls for each next block. The
 * queue, the current sound and the frame counters are shared under the sound lock, and payloads
 * feed has finished with wait in a retired list until the UI thread frees them.
 */
#include "stream/NetStreamAudio.h"

#include "media/sound/Mixer.h"
#include "media/sound/Mp3FrameHeader.h"
#include "media/sound/SoundChannel.h"
#include "media/sound/SoundLock.h"
#include "stream/MediaSpan.h"

#include <algorithm>
#include <mutex>

namespace vx {

namespace {

constexpr uint32_t kPausedFrames44k = 2205;  // 50 ms
constexpr double kGapToleranceMs = 5;

// The frames of the MPEG audio frames in the bytes, walked by their headers.
uint32_t mp3Frames(const uint8_t* p, uint32_t n)
{
    // Counting ends at the first header that does not parse, and the frames before it still count.
    // The cap keeps the total within the int32_t that feed stores in the channel.
    uint64_t total = 0;
    uint32_t at = 0;
    while (at + 4 <= n) {
        Mp3FrameInfo info;
        const int32_t length = mp3FrameLength(p + at, n - at);
        if (length <= 0 || !parseMp3FrameHeader(p + at, info))
            break;
        total += info.samplesPerFrame;
        at += uint32_t(length);
    }
    return uint32_t(std::min<uint64_t>(total, 0x7FFFFFFF));
}

}  // namespace

StreamAudio::StreamAudio(Mixer& mixer, SoundLock& lock) : m_mixer(mixer), m_lock(lock) {}

StreamAudio::~StreamAudio()
{
    // The channel holds pointers to this object, m_sound and m_shape, so it has to be stopped
    // before any of them goes away.
    stopChannel();
    std::lock_guard<SoundLock> guard(m_lock);
    clearLocked();
    m_retired.clear();
}

void StreamAudio::stopChannel()
{
    if (!m_channel)
        return;
    // Once stopped the mixer has let the channel go and feeds it no more.
    m_channel->stop();
    m_channel->release();
    m_channel = nullptr;
}

// The caller holds the lock. The current message is retired, not freed, and m_released and
// m_paused keep their values.
void StreamAudio::clearLocked()
{
    m_queue.clear();
    m_bytes = 0;
    if (m_current)
        m_retired.push_back(std::move(m_current));
    m_format = 0xFF;
    m_sound = SoundData{};
    m_firstTimestamp = -1;
    m_baseTimestamp = 0;
    m_baseHanded = 0;
    m_primed = false;
    m_handed = 0;
    m_soundEnd = 0;
    m_startRequest = false;
    m_lastTaken = -1;
}

void StreamAudio::reset()
{
    stopChannel();
    std::lock_guard<SoundLock> guard(m_lock);
    clearLocked();
    m_retired.clear();
    m_released = false;
}

// Unlike reset, this leaves m_released as it was and the retired messages for the next service.
void StreamAudio::stop()
{
    stopChannel();
    std::lock_guard<SoundLock> guard(m_lock);
    clearLocked();
}

void StreamAudio::dropQueued()
{
    std::lock_guard<SoundLock> guard(m_lock);
    m_queue.clear();
    m_bytes = 0;
}

// Speech is converted before the lock is taken, so the mixer is not held up by it. A message of
// length 0 skips the format check and is queued for its timestamp.
bool StreamAudio::push(kvsp::MessagePtr message)
{
    if (!message)
        return false;
    if (message->length() > 0) {
        const uint8_t format = message->payload()[0];
        if (!SoundDecoder::isSupportedFormat(format))
            return false;
        // Speech is queued as the PCM it converts to.
        std::vector<uint8_t> storage;
        bool converted = false;
        const AudioMessage in{message->timestamp(), message->payload(), message->length()};
        const AudioMessage out = AudioStreamPlayer::convertSpeech(m_speech, in, storage, converted);
        if (converted) {
            kvsp::MessagePtr pcm = kvsp::KvspMessage::create(int32_t(out.length));
            if (!pcm)
                return false;
            std::copy(out.payload, out.payload + out.length, pcm->payload());
            pcm->setType(kvsp::kAudio);
            pcm->setLength(out.length);
            pcm->setTimestamp(message->timestamp());
            pcm->setStreamId(message->streamId());
            message = std::move(pcm);
        }
    }
    std::lock_guard<SoundLock> guard(m_lock);
    // Counted before the move empties the pointer; take subtracts the same amount.
    m_bytes += heldBytes(*message);
    m_queue.push_back(std::move(message));
    m_startRequest = true;
    return true;
}

bool StreamAudio::span(uint32_t& first, uint32_t& last)
{
    std::lock_guard<SoundLock> guard(m_lock);
    if (m_queue.empty())
        return false;
    first = m_queue.front()->timestamp();
    last = m_queue.back()->timestamp();
    return true;
}

bool StreamAudio::empty()
{
    std::lock_guard<SoundLock> guard(m_lock);
    return m_queue.empty();
}

void StreamAudio::service(bool release, const SoundTransform& transform, uint32_t priority)
{
    {
        std::lock_guard<SoundLock> guard(m_lock);
        m_retired.clear();
        m_shape.transform = transform;
        m_released = release;
        if (m_channel && m_channel->finished) {
            // Stopped from outside (every sound stopped): the next audio starts it again.
            m_channel->release();
            m_channel = nullptr;
            // clearLocked would drop the waiting messages too, so they are set aside and put back.
            // If there are any and the buffer is released, a new channel starts in this same call,
            // with a fresh clock.
            const bool waiting = !m_queue.empty();
            std::deque<kvsp::MessagePtr> queue = std::move(m_queue);
            const uint64_t bytes = m_bytes;
            clearLocked();
            m_queue = std::move(queue);
            m_bytes = bytes;
            m_startRequest = waiting;
        }
        if (!m_startRequest || !release || m_channel)
            return;
        m_startRequest = false;
        // The channel starts at the format of the first message with samples.
        auto head = std::find_if(m_queue.begin(), m_queue.end(), [](const auto& m) { return m->length() > 0; });
        // With only empty messages queued the request is used up, and the next push makes a new
        // one.
        if (head == m_queue.end())
            return;
        m_format = (*head)->payload()[0];
        m_sound = SoundData{};
        m_sound.format = m_format;
        m_sound.sampleCount = streamSamplesPerMessage(m_format, 0);
    }
    auto* channel = new SoundChannel;
    channel->feed = this;
    channel->sound = &m_sound;
    channel->transformClip = &m_shape;
    if (m_mixer.startSound(channel, priority) != 1) {
        // No room on the mixer: the stream plays on without its sound.
        channel->release();
        // The request is already cleared, so a start is tried again only after another push.
        std::lock_guard<SoundLock> guard(m_lock);
        m_queue.clear();
        m_bytes = 0;
        m_format = 0xFF;
        return;
    }
    // Set only after the start, so feed works on the channel it is given and never on m_channel.
    m_channel = channel;
}

// Negative while the channel is still playing what came before the base: with shift 0, base 1152
// and 576 frames played, it gives about -13 ms. Converting to double first keeps the unsigned
// counts from wrapping.
double StreamAudio::msSinceBase(uint64_t frames) const
{
    const uint32_t shift = m_format == 0xFF ? 0 : soundRateShift(m_format);
    return (double(frames) - double(m_baseHanded)) * double(1u << shift) * 1000.0 / 44100.0;
}

// m_soundEnd leaves out the silence handed out after the last message, so that padding does not
// delay the end.
bool StreamAudio::playedOut()
{
    std::lock_guard<SoundLock> guard(m_lock);
    return !m_channel ||
           (m_queue.empty() && m_channel->played.load(std::memory_order_relaxed) >= m_soundEnd);
}

// Reading and clearing in one step loses no timestamp the mixer stores in between.
int64_t StreamAudio::takeLastTaken() { return m_lastTaken.exchange(-1); }

bool StreamAudio::clockRuns()
{
    std::lock_guard<SoundLock> guard(m_lock);
    return m_channel && m_firstTimestamp >= 0;
}

// For a message stamped 1000 with base 4608 and shift 0, 5184 frames played give 1013 ms, plus the
// time since that buffer. A result of 0 can also mean the clock is not running; clockRuns tells
// them apart.
uint32_t StreamAudio::clock()
{
    std::lock_guard<SoundLock> guard(m_lock);
    if (!m_channel || m_firstTimestamp < 0)
        return 0;
    // The time of the message being heard, and how far into it the channel has played.
    int64_t t = m_baseTimestamp + int64_t(msSinceBase(m_channel->played.load(std::memory_order_relaxed)));
    if (!m_paused) {
        // Run on from the last buffer the device finished.
        const uint32_t since = (m_mixer.now() - m_channel->playedAt.load(std::memory_order_relaxed)) & 0x7FFFFFFFu;
        t += since;
    }
    return uint32_t(std::max<int64_t>(t, 0));
}

kvsp::MessagePtr StreamAudio::take()
{
    if (!m_released || m_queue.empty())
        return nullptr;
    // After 1152 frames at shift 0 from a message stamped 1000, the sound ends at 1026.1. A head
    // stamped 1031 is taken, one stamped 1032 waits while feed adds silence to m_handed until the
    // gap closes.
    if (m_primed) {
        // The sound handed out ends before the head's time: the gap plays as silence.
        // (Timestamps in whole milliseconds do not count as gaps.)
        const double ahead = double(m_baseTimestamp) + msSinceBase(m_handed);
        if (ahead + kGapToleranceMs < double(m_queue.front()->timestamp()))
            return nullptr;
    }
    kvsp::MessagePtr m = std::move(m_queue.front());
    m_queue.pop_front();
    m_bytes -= heldBytes(*m);
    return m;
}

// Clearing the data pointer keeps m_sound from referring to an earlier message's payload.
void StreamAudio::silenceBlock(SoundChannel& channel, uint32_t frames)
{
    m_sound.data = nullptr;
    m_sound.length = 0;
    m_sound.sampleCount = std::max<uint32_t>(frames, 1);
    channel.available = 0;
}

// Runs on the mixer's thread. It returns true for a block that belongs to the stream's time and
// false for filler that m_handed does not count.
bool StreamAudio::feed(SoundChannel& channel)
{
    std::lock_guard<SoundLock> guard(m_lock);
    channel.blockSeek = 0;
    channel.seekPending = false;
    const uint32_t shift = m_format == 0xFF ? 0 : soundRateShift(m_format);
    if (m_paused) {
        silenceBlock(channel, kPausedFrames44k >> shift);
        return false;
    }
    kvsp::MessagePtr message = take();
    if (message && message->length() > 0) {
        // m_sound still points into the old payload here, so it must outlive this step.
        if (m_current)
            m_retired.push_back(std::move(m_current));
        m_current = std::move(message);
        const kvsp::KvspMessage& m = *m_current;
        m_lastTaken = m.timestamp();
        if (!m_primed) {
            // The clock starts at this message: the counters begin together.
            m_primed = true;
            m_firstTimestamp = m.timestamp();
            // Empty messages may already have advanced m_handed. With 500 played of 1152 handed,
            // the counts become 0 and 652, so the clock starts 652 frames before this message's
            // time.
            const uint64_t played = channel.played.load(std::memory_order_relaxed);
            const uint64_t smaller = std::min(played, m_handed);
            channel.played.fetch_sub(uint32_t(smaller), std::memory_order_relaxed);
            m_handed -= smaller;
            m_soundEnd = m_handed;
        }
        const uint8_t format = m.payload()[0];
        if (format != m_format) {
            m_format = format;
            // Assigned in place, because the channel and its decoder hold the address of m_sound.
            m_sound = SoundData{};
            m_sound.format = format;
            delete channel.decoder;
            channel.decoder = SoundDecoder::create(soundCoding(format));
            if (channel.decoder)
                channel.decoder->start(&m_sound, true);
        }
        // The first byte is the format and the rest is sound.
        const uint8_t* data = m.payload() + 1;
        const uint32_t length = m.length() - 1;
        const uint32_t frames = soundCoding(format) == kSoundMp3 ? mp3Frames(data, length)
                                                                  : streamSamplesPerMessage(format, length);
        m_baseTimestamp = m.timestamp();
        // Taken before m_handed grows, so it marks where this message's first frame will play.
        m_baseHanded = m_handed;
        m_handed += frames;
        m_soundEnd = m_handed;
        // Sound that cannot be decoded still counts its frames, so the clock moves on through
        // silence.
        if (frames == 0 || !channel.decoder) {
            silenceBlock(channel, frames);
            return true;
        }
        m_sound.data = data;
        m_sound.length = length;
        m_sound.sampleCount = frames;
        channel.decoder->start(&m_sound, false);
        channel.available = int32_t(frames);
        return true;
    }
    // Noted now, since the move below leaves the pointer null.
    const bool empty = message != nullptr;
    if (message) {
        m_lastTaken = message->timestamp();
        m_retired.push_back(std::move(message));
    }
    if (empty || m_primed) {
        // A message without samples, or none while the stream plays: a message's worth of
        // silence that moves the clock.
        const uint32_t frames = streamSamplesPerMessage(m_format == 0xFF ? 0 : m_format, 0);
        // m_soundEnd stays put, so playedOut does not wait for this silence.
        m_handed += frames;
        silenceBlock(channel, frames);
        return true;
    }
    // Nothing has played yet, so this filler stays out of m_handed and the first message still
    // sets the clock.
    silenceBlock(channel, kPausedFrames44k >> shift);
    return false;
}

}  // namespace vx
