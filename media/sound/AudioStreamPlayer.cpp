/*
 * Decodes a stream's messages into wave buffers and keeps the count of queued milliseconds that
 * steers starting, catching up and the reported position. pushMessage picks and prepares the
 * decoder, and decodeBuffer fills a buffer, adds its duration to m_queuedMs and writes it. When
 * the device has finished it, bufferDone takes that duration off again and anchors the position
 * that playbackTime extends by the clock. JitterEstimator supplies the length of queue to aim for.
 * All this state is guarded by the output's lock, which is let go around open, resume, reset and
 * close, so it may change across those calls.
 */
#include "media/sound/AudioStreamPlayer.h"

#include "media/sound/MediaRegistry.h"
#include "media/sound/SoundHost.h"
#include "media/sound/WaveDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace vx {

namespace {

constexpr uint8_t kConvertedSpeech8k = 0x06;   // PCM 11,025 Hz 16-bit mono
constexpr uint8_t kConvertedSpeech16k = 0x0A;  // PCM 22,050 Hz 16-bit mono
// 64 bytes of speech decode to 256 samples, which the conversion stretches to 352: a factor of
// 1.375, close to 11,025 / 8,000.
constexpr uint32_t kSpeechInFrame = 256;
constexpr uint32_t kSpeechOutFrame = 352;
constexpr uint32_t kSpeechBytes = 64;

uint32_t steadyMs()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Unlocks the output for the duration of a call that may wait for its device thread.
class Unlocked {
public:
    // The caller must hold the lock. bufferDone may run before the destructor takes it back, so
    // values read earlier can be out of date afterwards.
    explicit Unlocked(AudioOutput& output) : m_output(output) { m_output.unlock(); }
    ~Unlocked() { m_output.lock(); }

private:
    AudioOutput& m_output;
};

}  // namespace

// Counts frames at the format's own rate; pushMessage shifts the result by soundRateShift for its
// return value. A length of 0 gives a nominal count, and incomplete speech blocks are not counted:
// 150 bytes hold 2 blocks of 64, so 512 frames.
uint32_t streamSamplesPerMessage(uint32_t format, uint32_t dataLength)
{
    const uint32_t shift = soundRateShift(format);
    switch (soundCoding(format)) {
    case kSoundPcm:
    case kSoundPcmLittleEndian:
        return dataLength ? dataLength / soundFrameSize(format) : 1024u >> shift;
    case kSoundAdpcm:
        return 2048u >> shift;
    case kSoundMp3:
        return 1152;
    case kSoundSpeech16k:
    case kSoundSpeech8k:
    case kSoundSpeech: {
        if (dataLength)
            return dataLength / kSpeechBytes * kSpeechInFrame;
        if (soundCoding(format) == kSoundSpeech16k)
            return 768;
        if (soundCoding(format) == kSoundSpeech8k)
            return 256;
        const uint32_t rate = soundIndexRate(soundRateIndex(format));
        // A rate of 22,050 gives 512 doubled once, 1024; 44,100 doubles it twice, 2048.
        uint32_t count = rate < 11001 ? 256 : 512;
        if (rate > 20000)
            count *= 2;
        if (rate > 40000)
            count *= 2;
        return count;
    }
    default:
        return 1024;
    }
}

uint32_t streamDurationMs(uint32_t format, uint32_t frames)
{
    const uint32_t rate = waveFormatFor(format).rate;
    // The product is 64-bit because frames * 1000 can pass 32 bits. The result is rounded down:
    // 1152 frames at 44,100 Hz are 26 ms.
    return rate ? static_cast<uint32_t>(uint64_t{frames} * 1000 / rate) : 0;
}

// ---- JitterEstimator -------------------------------------------------------------------

void JitterEstimator::reset()
{
    for (Slot& s : m_slots)
        s = Slot{};
    m_index = 0;
    m_accumulatedMs = 0;
    m_estimate = kMinimumMs;
}

void JitterEstimator::record(uint32_t timestamp, uint32_t durationMs, uint32_t now)
{
    // The delay by itself means little, since the two clocks need not start together; slotJitter
    // uses the spread. Delays of 500 and 620 in one slot count as 120 ms.
    const double delay = double(now & 0x7FFFFFFFu) - double(timestamp);
    Slot& slot = m_slots[m_index];
    slot.smallest = std::min(slot.smallest, delay);
    slot.largest = std::max(slot.largest, delay);
    m_accumulatedMs += durationMs;
    // Windows are measured in audio received, not in time passed. The slot moved to is the oldest
    // of the ring, so it is emptied before use.
    if (m_accumulatedMs > kWindowMs) {
        m_index = (m_index + 1) % kSlots;
        m_slots[m_index] = Slot{};
        m_accumulatedMs = 0;
    }
    update();
}

void JitterEstimator::clearCurrent()
{
    // Only the newest window is emptied, so delays from before a break in the stream are not
    // compared with those after it. The older windows and the time gathered in this one stay.
    m_slots[m_index] = Slot{};
    update();
}

double JitterEstimator::slotJitter(const Slot& slot) const
{
    if (slot.smallest == std::numeric_limits<double>::infinity())
        return kMinimumMs;
    return std::max<double>(kMinimumMs, slot.largest - slot.smallest);
}

void JitterEstimator::update()
{
    // Oldest first, weighted 1, 2, 3, 5, 8, ... 1597.
    double sum = 0, weights = 0;
    double previous = 1, weight = 1;
    // k = 1 is the slot after the current one, the oldest; k = kSlots comes round to the current
    // one.
    for (uint32_t k = 1; k <= kSlots; ++k) {
        sum += weight * slotJitter(m_slots[(m_index + k) % kSlots]);
        weights += weight;
        const double next = previous + weight;
        previous = weight;
        weight = next;
    }
    const double mean = sum / weights;
    const double current = slotJitter(m_slots[m_index]);
    // Taking the larger of the two lets the estimate rise at once but fall slowly. A newest slot
    // of 500 gives 500 straight away; when the next slot then starts at 80, the others being 80
    // too, the mean still holds it at 179.
    m_estimate = static_cast<uint32_t>(std::min<double>(std::max(current, mean), kMaximumMs));
}

// ---- AudioStreamPlayer -----------------------------------------------------------------

AudioStreamPlayer::AudioStreamPlayer(WaveSystem& system, MediaRegistry& registry, bool playNative, Clock clock)
    : m_system(system), m_registry(registry), m_clock(std::move(clock)), m_playNative(playNative)
{
    m_current.format = 0x52;
    m_output = std::make_unique<WaveOutPlayer>(*this, m_system);
    // Listed last: the public methods lock through m_output, so it must exist before others can
    // find the player.
    m_registry.addStreamPlayer(this);
}

AudioStreamPlayer::~AudioStreamPlayer()
{
    m_registry.removeStreamPlayer(this);
    // Must come before the output goes: it uses the output's lock and unprepares the buffers the
    // device was given.
    flush();
    m_output.reset();
    delete m_decoder;
}

uint32_t AudioStreamPlayer::now() const { return (m_clock ? m_clock() : steadyMs()) & 0x7FFFFFFFu; }

// When the stream ends or a message is skipped, the value returned is still that of the last
// message measured, as m_current is not touched.
uint32_t AudioStreamPlayer::pushMessage(const AudioMessage& incoming, const SoundTimeline* clip)
{
    AudioOutput& out = *m_output;
    std::lock_guard<AudioOutput> guard(out);
    m_ended = incoming.length == 0 || !incoming.payload;
    if (m_ended) {
        // The end of the stream: whatever is queued plays out.
        m_skipMs = 0;
        m_jitter.clearCurrent();
        // A stream shorter than the jitter estimate would never reach the level that starts
        // playing, so its end starts it. The flag is cleared before unlocking, since bufferDone
        // may set it again meanwhile.
        if (m_waitingToStart && m_queuedMs > 0) {
            m_waitingToStart = false;
            Unlocked u(out);
            out.resume();
        }
        return m_current.sampleCount << soundRateShift(m_current.format);
    }
    if (m_skipMs > 0) {
        // Catching up: whole messages go.
        const uint32_t format = incoming.payload[0];
        const uint32_t ms = streamDurationMs(format, streamSamplesPerMessage(format, incoming.length - 1));
        // With 100 ms to skip, three messages of 40 ms go: 60, 20, then 0. They are not recorded
        // in the jitter either.
        m_skipMs = ms >= m_skipMs ? 0 : m_skipMs - ms;
        return m_current.sampleCount << soundRateShift(m_current.format);
    }
    // Takes effect from the next message on; this one still plays. With 3000 ms queued and an
    // estimate of 500, the next 2500 ms are dropped.
    if (m_queuedMs >= int32_t(JitterEstimator::kMaximumMs))
        m_skipMs = JitterEstimator::kMaximumMs - std::min(m_jitter.estimate(), JitterEstimator::kMaximumMs);
    // Paused while the queue is empty, so that the buffers written next pile up instead of playing
    // at once.
    if (m_waitingToStart && m_queuedMs <= 0)
        out.pause();

    AudioMessage message = incoming;
    // A converted message points into these bytes, so they must live until the decoding below is
    // done.
    std::vector<uint8_t> converted;
    if (!m_playNative) {
        bool done = false;
        message = convertSpeech(m_converter, incoming, converted, done);
    }
    const uint32_t format = message.payload[0];
    // The output's format is derived from m_current, so the device is closed and the old decoder
    // freed before m_current changes. Sound still queued in the old format is lost.
    if (format != m_current.format) {
        flushLocked();
        m_current = SoundData{};
        m_current.format = format;
    }
    m_current.sampleCount = streamSamplesPerMessage(format, message.length - 1);
    m_jitter.record(message.timestamp, streamDurationMs(format, m_current.sampleCount), now());

    bool opened;
    {
        Unlocked u(out);
        opened = out.open() != 0;
    }
    if (!opened) {
        // A device that refuses the speech rates: later speech is converted.
        m_playNative = false;
        // This message is not played. Speech converted from now on carries another format byte, so
        // the next such message passes through the flush above.
        return m_current.sampleCount << soundRateShift(m_current.format);
    }
    // One decoder serves until flushLocked deletes it, so it can carry its state from message to
    // message. If there is none for the coding, the message stays silent.
    if (!m_decoder) {
        m_decoder = SoundDecoder::create(soundCoding(format));
        if (m_decoder)
            m_decoder->start(&m_current, true);
    }
    m_current.data = message.payload + 1;
    m_current.length = message.length - 1;
    if (m_decoder && m_current.sampleCount > 0) {
        m_decoder->start(&m_current, false);
        bool yielded = false;
        decodeBuffer(clip, message, yielded);
        // MP3 messages hold any number of frames: buffers follow while they bring samples
        // (silence after the decoder's end of stream is not any).
        while (yielded && soundCoding(format) == kSoundMp3 && !m_decoder->atEnd())
            decodeBuffer(clip, message, yielded);
    }
    return m_current.sampleCount << soundRateShift(m_current.format);
}

// Fills and queues one buffer; the caller holds the lock. yielded tells whether the decoder gave
// any frames, and stays false when memory runs out.
void AudioStreamPlayer::decodeBuffer(const SoundTimeline* clip, const AudioMessage& message, bool& yielded)
{
    yielded = false;
    AudioOutput& out = *m_output;
    const uint32_t format = outputFormat();
    const uint32_t frameSize = soundFrameSize(format);
    const uint64_t wanted = uint64_t{m_current.sampleCount} * frameSize;
    // Keeps the byte size within a signed 32-bit number.
    if (wanted > 0x7FFFFFFFu)
        return;
    const uint32_t size = static_cast<uint32_t>(wanted);

    // A finished buffer of the right size is used again; finished ones of other sizes go.
    Buffer* buffer = nullptr;
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        Buffer& b = **it;
        // Not done means the device may still be reading it, so it is neither reused nor freed.
        if (!b.head.done) {
            ++it;
        } else if (!buffer && b.head.dataSize == size) {
            buffer = &b;
            ++it;
        } else {
            out.unprepare(&b.head);
            it = m_buffers.erase(it);
        }
    }
    if (!buffer) {
        auto made = std::unique_ptr<Buffer>(new (std::nothrow) Buffer);
        if (!made)
            return;
        try {
            made->bytes.resize(size);
        } catch (const std::bad_alloc&) {
            return;
        }
        made->head.owner = this;
        // The bytes are not resized after this and the Buffer stays at its place on the heap, so
        // the device's pointers hold however the list changes.
        made->head.samples = made->bytes.data();
        made->head.dataSize = size;
        buffer = made.get();
        m_buffers.push_front(std::move(made));
        out.prepare(&buffer->head);
    }
    buffer->head.done = false;

    const int32_t got = m_decoder->decode(buffer->head.samples, static_cast<int32_t>(m_current.sampleCount));
    if (got <= 0) {
        // This buffer is not written, so the device will not report it; marking it done here lets
        // the search above find it again.
        buffer->head.done = true;
        return;
    }
    yielded = true;
    uint32_t frames = std::min<uint32_t>(uint32_t(got), m_current.sampleCount);
    if (clip)
        clip->effectiveSoundTransform().apply(format, buffer->head.samples, frames);

    // Catching up: a queue well past the estimate loses every f-th frame of new buffers.
    const int32_t estimate = int32_t(m_jitter.estimate());
    // With an estimate of 500 and 900 queued, 600 is passed and the excess is 400, so f is 64: of
    // 1152 frames 18 go and 1134 are kept.
    if (double(estimate) * 1.2 < double(m_queuedMs)) {
        const int32_t over = m_queuedMs - estimate;
        const uint32_t f = over > 1200 ? 16 : over > 600 ? 32 : over > 300 ? 64 : 128;
        uint8_t* s = buffer->head.samples;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            if (i % f == 0)
                continue;
            if (kept != i)
                std::memmove(s + size_t{kept} * frameSize, s + size_t{i} * frameSize, frameSize);
            ++kept;
        }
        frames = kept;
    }

    // Measured after the dropping, so the queue is charged with what will really play. The header
    // must be complete before write, as bufferDone relies on its duration and endTime.
    const uint32_t duration = streamDurationMs(format, frames);
    m_queuedMs += int32_t(duration);
    buffer->head.duration = duration;
    buffer->head.byteCount = frames * frameSize;
    buffer->head.endTime = duration + message.timestamp;
    out.write(&buffer->head);
    // With an estimate of 200 and messages of 64 ms, playing starts on the fourth, at 256.
    if (m_waitingToStart && m_queuedMs >= estimate) {
        m_waitingToStart = false;
        Unlocked u(out);
        out.resume();
    }
}

// Takes no lock itself, so the output's lock must already be held. It subtracts exactly what
// decodeBuffer added for this buffer.
void AudioStreamPlayer::bufferDone(WaveOutBuffer* buffer)
{
    buffer->done = true;
    m_queuedMs -= int32_t(buffer->duration);
    // The end of this buffer in stream time is tied to the clock now: an endTime of 5000 is
    // reported as 5030 when asked 30 ms later.
    m_positionBase = m_lastPosition = buffer->endTime;
    m_positionTime = now();
    m_positionRuns = true;
    if (m_queuedMs <= 0) {
        // Dry: the position holds until the next buffer finishes.
        m_waitingToStart = true;
        m_positionBase = 0;
        m_positionRuns = false;
    }
}

bool AudioStreamPlayer::isPlaying()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    // Also false before the first message, as m_ended starts out true.
    return !(m_ended && m_queuedMs <= 0);
}

bool AudioStreamPlayer::hasEnded()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    return m_ended;
}

bool AudioStreamPlayer::waitingToStart()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    return m_waitingToStart;
}

uint32_t AudioStreamPlayer::playbackTime()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    // The result is stored, so while paused or dry the last position given is returned again.
    if ((!m_ended || m_queuedMs > 0) && !m_output->isPaused() && m_positionRuns)
        m_lastPosition = m_positionBase + (now() - m_positionTime);
    return m_lastPosition;
}

bool AudioStreamPlayer::positionRuns()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    return m_positionRuns && !m_output->isPaused() && (!m_ended || m_queuedMs > 0);
}

int32_t AudioStreamPlayer::queuedTime()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    return m_queuedMs;
}

uint32_t AudioStreamPlayer::jitterEstimate()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    return m_jitter.estimate();
}

void AudioStreamPlayer::resetTiming()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    // Forgets the measured delays only; the queue and the position go on.
    m_jitter.reset();
}

void AudioStreamPlayer::flush()
{
    std::lock_guard<AudioOutput> guard(*m_output);
    flushLocked();
}

// Called with the lock held. The order matters: the device must hand back every buffer before they
// are unprepared, and they must be unprepared before their memory is freed. The lock is let go for
// reset because the device thread may need it to report those buffers.
void AudioStreamPlayer::flushLocked()
{
    AudioOutput& out = *m_output;
    {
        Unlocked u(out);
        out.reset();  // every queued and held buffer comes back as done
    }
    for (auto& b : m_buffers)
        out.unprepare(&b->head);
    m_buffers.clear();
    {
        Unlocked u(out);
        out.close();
    }
    delete m_decoder;
    m_decoder = nullptr;
    m_queuedMs = 0;
}

AudioMessage AudioStreamPlayer::convertSpeech(StreamAudioState& state, const AudioMessage& message,
                                              std::vector<uint8_t>& storage, bool& converted)
{
    converted = false;
    if (!message.payload || message.length == 0)
        return message;
    const uint32_t coding = soundCoding(message.payload[0]);
    if (coding != kSoundSpeech8k && coding != kSoundSpeech16k)
        return message;
    if (!state.decoder) {
        // Both speech rates use this one decoder; the rate shows only in the format byte chosen
        // below.
        state.decoder = SoundDecoder::create(kSoundSpeech8k);
        if (!state.decoder)
            return message;
        state.decoder->start(&state.sound, true);
    }
    const uint32_t n = (message.length - 1) / kSpeechBytes;
    std::vector<int16_t> speech;
    try {
        // One format byte, then two bytes a sample: 128 bytes of speech make 2 * 352 samples, 1409
        // bytes.
        storage.assign(size_t{n} * kSpeechOutFrame * 2 + 1, 0);
        speech.assign(size_t{n} * kSpeechInFrame, 0);
    } catch (const std::bad_alloc&) {
        storage.clear();
        return message;
    }
    storage[0] = coding == kSoundSpeech8k ? kConvertedSpeech8k : kConvertedSpeech16k;
    if (n > 0) {
        state.sound.data = message.payload + 1;
        state.sound.length = n * kSpeechBytes;
        state.sound.sampleCount = n * kSpeechInFrame;
        state.decoder->start(&state.sound, false);
        state.decoder->decode(speech.data(), int32_t(n * kSpeechInFrame));

        // Stretched by linear interpolation, truncated; the ends keep their samples.
        const uint32_t inCount = n * kSpeechInFrame, outCount = n * kSpeechOutFrame;
        auto put = [&](uint32_t i, int32_t v) {
            // Low byte first, after the format byte.
            storage[1 + 2 * size_t{i}] = uint8_t(v);
            storage[2 + 2 * size_t{i}] = uint8_t(uint32_t(v) >> 8);
        };
        put(0, speech[0]);
        put(1, speech[1]);
        put(outCount - 1, speech[inCount - 1]);
        for (uint32_t i = 2; i + 1 < outCount; ++i) {
            // 64-bit, since the product passes 32 bits for long messages. For one block, i = 100
            // gives 25600: sample 72 and a remainder of 256, so the result lies 256/352 of the way
            // to sample 73.
            const uint64_t position = uint64_t{i} * inCount;
            const uint32_t at = uint32_t(position / outCount);
            const int64_t fraction = int64_t(position % outCount);
            const int32_t a = speech[at], b = speech[std::min(at + 1, inCount - 1)];
            put(i, a + int32_t(int64_t(b - a) * fraction / int64_t(outCount)));
        }
    }
    converted = true;
    return AudioMessage{message.timestamp, storage.data(), uint32_t(storage.size())};
}

}  // namespace vx
