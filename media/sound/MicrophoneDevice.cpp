/*
 * Records one input on a thread of its own and sends subscribers encoded speech while someone
 * talks. run reads a buffer, process scales it, measures its level, stamps it and decides between
 * talk and silence, and encodeAndSend packs it for send. Subscribing alone starts nothing:
 * updateThread must follow, and it starts or stops the thread by the number of consumers. A new
 * rate is left in m_pendingFormat, and the thread picks it up at its next buffer. m_lock,
 * m_formatLock and m_encoderLock are never held together.
 */
#include "media/sound/MicrophoneDevice.h"

#include "platform/Clock.h"
#include "platform/ThreadPriority.h"
#include "platform/ThreadStart.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

uint32_t machineClockMs() { return uint32_t(platform::monotonicNanoseconds() / 1000000) & 0x7FFFFFFFu; }

}  // namespace

MicrophoneDevice::MicrophoneDevice(WaveSystem& system, uint32_t deviceIndex, std::function<bool()> audible,
                                   std::function<uint32_t()> clock)
    : m_audible(std::move(audible)), m_system(system), m_deviceIndex(deviceIndex),
      m_clock(clock ? std::move(clock) : std::function<uint32_t()>(machineClockMs)), m_recorder(*this, system)
{
    // Gives the first startCapture its format; -1 stands for no change waiting.
    m_pendingFormat = kFormat8k;
}

MicrophoneDevice::~MicrophoneDevice()
{
    // The thread goes first, since it uses the encoder closed below.
    stopThread();
    std::lock_guard<std::mutex> guard(m_encoderLock);
    if (m_encoder)
        SpeechEncoder::close(m_encoder);
}

// ---- Settings -------------------------------------------------------------------------

void MicrophoneDevice::setSilenceLevel(double level, int32_t timeOutMs)
{
    // clamp would let a NaN through, and no level would then reach the threshold in process.
    m_silenceLevel = std::clamp(std::isnan(level) ? 0.0 : level, 0.0, 100.0);
    // A negative time would become a huge one when process converts it to unsigned.
    m_silenceTimeOut = std::max(0, timeOutMs);
}

// Takes the next rate up: 12 becomes 16, 23 becomes 44, and zero or less becomes 5.
uint8_t MicrophoneDevice::formatForRate(int32_t khz)
{
    if (khz <= 5)
        return kFormat5k;
    if (khz <= 8)
        return kFormat8k;
    if (khz <= 11)
        return kFormat11k;
    if (khz <= 16)
        return kFormat16k;
    if (khz <= 22)
        return kFormat22k;
    return kFormat44k;
}

int32_t MicrophoneDevice::rateOfFormat(uint8_t format)
{
    if ((format & 0xF0) == 0x50)
        return 8;
    if ((format & 0xF0) == 0x40)
        return 16;
    return int32_t(waveFormatFor(format).rate / 1000);
}

// Counts samples, not bytes. The count grows with the rate so that a buffer lasts a similar time:
// 512 samples at 11025 Hz and 2048 at 44100 Hz are both about 46 ms.
uint32_t MicrophoneDevice::samplesPerBuffer(uint8_t format)
{
    if ((format & 0xF0) == 0x40)
        return 768;
    if ((format & 0xF0) == 0x50)
        return 256;
    const uint32_t hz = waveFormatFor(format).rate;
    uint32_t count = hz < 11001 ? 256 : 512;
    if (hz > 20000)
        count *= 2;
    if (hz > 40000)
        count *= 2;
    return count;
}

void MicrophoneDevice::setRate(int32_t khz)
{
    const uint8_t format = formatForRate(khz);
    // Shows the chosen rate at once, before the input has changed; startCapture sets it again to
    // the rate that really opened.
    m_rate = rateOfFormat(format);
    {
        std::lock_guard<std::mutex> guard(m_encoderLock);
        if (m_encoder)
            SpeechEncoder::close(m_encoder);
    }
    std::lock_guard<std::mutex> guard(m_formatLock);
    m_pendingFormat = format;
}

void MicrophoneDevice::setGain(double gain)
{
    if (std::isnan(gain) || gain < 0.001) {
        m_gain = 0;
        m_gainFactor = 0.0f;
        return;
    }
    gain = std::min(gain, 100.0);
    m_gain = gain;
    // Gain 50 gives a factor of 1, 100 gives 10, and values near zero approach 0.1. Real silence
    // therefore needs the separate branch above.
    m_gainFactor = float(std::pow(10.0, gain * 0.02 - 1));
}

void MicrophoneDevice::setUseEchoSuppression(bool on, bool followsSettings)
{
    m_useEchoSuppression = on;
    m_echoFollowsSettings = followsSettings;
}

// ---- Subscribers and the thread -------------------------------------------------------

void MicrophoneDevice::subscribe(MicrophoneSubscriber* subscriber)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A second subscription of the same object is ignored, so it gets each message once.
    if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end())
        m_subscribers.insert(m_subscribers.begin(), subscriber);
}

void MicrophoneDevice::unsubscribe(MicrophoneSubscriber* subscriber)
{
    // Messages are delivered under this lock, so none is still on its way to the subscriber when
    // this returns. A subscriber must not call this from within deliver.
    std::lock_guard<std::mutex> guard(m_lock);
    m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber), m_subscribers.end());
}

void MicrophoneDevice::updateThread(bool removingOne)
{
    int32_t consumers = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (MicrophoneSubscriber* s : m_subscribers)
            consumers += s->consumerCount();
    }
    // With removingOne the leaving consumer is still counted, so a count of 1 then means nobody
    // remains. The lock is already released here, because stopThread waits for a thread that may
    // need it in send.
    if (consumers > (removingOne ? 1 : 0)) {
        if (!m_thread.joinable()) {
            m_stopRequested = false;
            // settle takes the first round as the sign that the input runs, so an earlier thread's
            // count must not remain.
            m_loops = 0;
            // Without a thread the microphone stays silent; the next change of its
            // consumers tries again.
            platform::startThread(m_thread, [this] { run(); });
        }
    } else {
        stopThread();
    }
}

void MicrophoneDevice::stopThread()
{
    if (!m_thread.joinable())
        return;
    m_stopRequested = true;
    // run does not test m_stopRequested itself; its loop ends when the recorder's read answers
    // false. This must not be called on the device's own thread, which cannot join itself.
    m_thread.join();
    m_stopRequested = false;
}

void MicrophoneDevice::settle(uint32_t timeoutMs, bool startedOnly)
{
    if (!m_thread.joinable())
        return;
    // One deadline covers all the waits below together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto wait = [&](auto done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    };
    // The thread has read once (its input then runs), nothing waits in the input, and two
    // more rounds went by (whatever was taken has been processed).
    if (!wait([&] { return m_loops >= 1; }) || startedOnly)
        return;
    if (!wait([&] { return m_recorder.readyCount() == 0; }))
        return;
    const uint64_t seen = m_loops;
    wait([&] { return m_loops >= seen + 2 || m_stopRequested; });
}

void MicrophoneDevice::run()
{
    platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
    if (startCapture()) {
        for (;;) {
            bool gotData = false;
            // The buffer's address is taken anew each round, because startCapture may have
            // replaced m_samples.
            if (!m_recorder.read(reinterpret_cast<uint8_t*>(m_samples.data()), gotData))
                break;
            if (gotData) {
                bool pending;
                {
                    std::lock_guard<std::mutex> guard(m_formatLock);
                    pending = m_pendingFormat >= 0;
                }
                if (pending) {
                    // The buffer was captured in the old format: it goes with the old input.
                    m_recorder.stop();
                    if (!startCapture())
                        break;
                } else {
                    process(m_samples.data(), m_sampleCount);
                }
            }
            ++m_loops;
        }
    }
    // Reached both when capture never started and when the loop ends, so the recorder is stopped
    // on either path.
    m_recorder.stop();
    m_samples.clear();
    m_activity = -1.0f;
    m_loops = ~uint64_t(0) >> 1;  // nothing more to wait for
}

bool MicrophoneDevice::startCapture()
{
    uint8_t wanted;
    {
        std::lock_guard<std::mutex> guard(m_formatLock);
        wanted = m_pendingFormat >= 0 ? uint8_t(m_pendingFormat) : m_captureFormat.load();
        // Cleared even if the format then fails to open, so a bad choice is tried once and not
        // again at every buffer.
        m_pendingFormat = -1;
    }
    auto tryFormat = [&](uint8_t format) {
        m_captureFormat = format;
        m_sampleCount = samplesPerBuffer(format);
        m_samples.assign(m_sampleCount, 0);
        if (m_recorder.start(m_sampleCount * 2))
            return true;
        m_recorder.stop();
        return false;
    };
    bool started = tryFormat(wanted);
    if (started) {
        std::lock_guard<std::mutex> guard(m_formatLock);
        m_lastGoodFormat = wanted;
    } else {
        uint8_t fallback;
        {
            std::lock_guard<std::mutex> guard(m_formatLock);
            fallback = m_lastGoodFormat;
        }
        // The last format that opened is the way back, unless it is the one that just failed.
        started = fallback != wanted && tryFormat(fallback);
    }
    if (!started) {
        m_samples.clear();
        return false;
    }
    m_rate = rateOfFormat(m_captureFormat);
    // Starts as silent, so the first loud buffer announces activity.
    m_silent = true;
    m_silenceTiming = false;
    m_talkStart = 0;
    m_talkSamples = 0;
    return true;
}

// Changes the samples in place, so the level, the silence test and the encoder all work on the
// scaled sound.
void MicrophoneDevice::process(int16_t* samples, uint32_t count)
{
    if (count == 0)
        return;
    const float echo = m_useEchoSuppression && m_audible && m_audible() ? 0.5f : 1.0f;
    const float factor = m_gainFactor;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float scaled = float(samples[i]) * factor * echo;
        // Limits instead of wrapping: a sample of 5000 at factor 10 becomes 32767.
        const int32_t v = int32_t(std::clamp(std::trunc(scaled), -32768.0f, 32767.0f));
        samples[i] = int16_t(v);
        sum += uint32_t(std::abs(v));
    }
    const float mean = float(sum) / float(count);
    // Takes the halving back out of the shown activity. The silence test below keeps the halved
    // mean, so while something is audible a voice must be twice as loud to count.
    m_activity = mean / echo;

    // The stream clock: a talk spurt keeps the time its samples take unless it falls
    // behind the clock.
    const uint32_t hz = std::max<uint32_t>(1, waveFormatFor(m_captureFormat).rate);
    const uint32_t t = std::max(m_timestamp, m_clock() & 0x7FFFFFFFu);
    if (m_talkStart != 0) {
        // At 8000 Hz a 256-sample buffer lasts 32 ms. If a spurt began at 1000, the second buffer
        // is stamped 1032 when the clock says 1030, but a clock at 1040 restarts the spurt there.
        const uint32_t expected = m_talkStart + uint32_t(m_talkSamples * 1000 / hz);
        if (expected > t) {
            m_timestamp = expected;
        } else {
            m_talkStart = t;
            m_talkSamples = 0;
            m_timestamp = t;
        }
    } else {
        m_talkStart = t;
        m_talkSamples = 0;
        m_timestamp = t;
    }
    // Added after the stamp is made, so a stamp marks the start of its buffer.
    m_talkSamples += count;

    // Level 100 asks for a mean of 4096 and level 10 for 409.6. At level 0 every buffer passes, so
    // silence never begins.
    if (double(mean) >= m_silenceLevel * 40.96) {
        if (m_silent) {
            m_silent = false;
            announceActivity();
        }
        m_silenceTiming = false;
    } else if (!m_silent) {
        // The first quiet buffer starts the timing but is not counted. With 2000 ms at 8000 Hz and
        // 256 samples, 63 more make 2016 ms, so the 64th in a row brings silence.
        if (!m_silenceTiming) {
            m_silenceTiming = true;
            m_silenceSamples = 0;
        } else {
            m_silenceSamples += count;
            if (m_silenceSamples * 1000 / hz >= uint64_t(m_silenceTimeOut.load())) {
                m_silent = true;
                m_silenceTiming = false;
                announceActivity();
                // An empty payload marks the end of the talk; a message with sound has at least
                // its format byte.
                send(MicrophoneMessage{m_timestamp, {}});
            }
        }
    }
    // Quiet buffers within the time-out are still sent, so short pauses do not cut the speech.
    // Once silent, the spurt is forgotten and the next one takes its start from the clock.
    if (!m_silent)
        encodeAndSend(samples, count);
    else
        m_talkStart = 0;
}

void MicrophoneDevice::announceActivity()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (MicrophoneSubscriber* s : m_subscribers)
        s->activityChanged();
}

void MicrophoneDevice::encodeAndSend(const int16_t* samples, uint32_t count)
{
    MicrophoneMessage message;
    message.timestamp = m_timestamp;
    // One format byte, then two bits a sample: 256 samples make 65 bytes. The sound of sample i
    // begins at offset 1 + i / 4, which places each frame below.
    message.payload.assign(size_t(count) * 2 / 8 + 1, 0);
    message.payload[0] = m_captureFormat;
    {
        std::lock_guard<std::mutex> guard(m_encoderLock);
        // Made on first use. If that fails the buffer is dropped and the next one tries again; a
        // frame that fails to encode likewise drops the whole message.
        if (!m_encoder && SpeechEncoder::create(m_encoder) != kSpeechOk)
            return;
        int16_t frame[kSpeechFrameSamples];
        // Takes whole frames only; the bytes for a shorter rest would stay zero.
        for (uint32_t i = 0; i + kSpeechFrameSamples <= count; i += kSpeechFrameSamples) {
            std::copy(samples + i, samples + i + kSpeechFrameSamples, frame);
            SpeechFrame record;
            record.samples = frame;
            record.bytes = message.payload.data() + 1 + i / 4;
            record.byteCount = kSpeechFrameBytes;
            if (SpeechEncoder::encodeFrame(m_encoder, &record) != kSpeechOk)
                return;
        }
    }
    send(message);
}

void MicrophoneDevice::send(const MicrophoneMessage& message)
{
    // Subscribers are called on the device's thread with the lock held, so a slow deliver delays
    // the reading of the next buffer.
    std::lock_guard<std::mutex> guard(m_lock);
    for (MicrophoneSubscriber* s : m_subscribers)
        if (s->takesMessages())
            s->deliver(message);
}

}  // namespace vx
