/*
 * Reshapes and scales sample buffers in place. convertSamples changes rate, then depth, then
 * channel count, and each pass runs forward when the data shrinks and backward when it grows, so
 * no sample is overwritten before it is read. applyEnvelope splits the buffer at the envelope
 * points into stretches of constant or sloping level and scales each stretch. Both take lengths in
 * 44.1 kHz frames and shift them down to the format's own rate.
 */
#include "media/sound/SampleConversion.h"

#include "media/sound/SoundFormat.h"

#include <cstring>

namespace vx {

namespace {

// Averages of two samples: 8-bit as the unsigned sum halved, 16-bit as the signed sum
// halved toward zero.
inline uint8_t average8(uint8_t a, uint8_t b) { return static_cast<uint8_t>((unsigned{a} + b) >> 1); }
inline int16_t average16(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t{a} + b) / 2); }

// Writes frame i from frames 2i and 2i+1, going forward because the write index never passes the
// read index. Stereo averages the pair per side, while mono keeps its first sample. An odd last
// frame is dropped: 5 frames give 2.
void halveRate(uint8_t* buffer, uint32_t frames, bool is16, bool stereo)
{
    uint32_t out = frames / 2;
    if (is16) {
        int16_t* s = reinterpret_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < out; ++i) {
            if (stereo) {
                s[2 * i] = average16(s[4 * i], s[4 * i + 2]);
                s[2 * i + 1] = average16(s[4 * i + 1], s[4 * i + 3]);
            } else {
                s[i] = s[2 * i];
            }
        }
    } else {
        uint8_t* s = buffer;
        for (uint32_t i = 0; i < out; ++i) {
            if (stereo) {
                s[2 * i] = average8(s[4 * i], s[4 * i + 2]);
                s[2 * i + 1] = average8(s[4 * i + 1], s[4 * i + 3]);
            } else {
                s[i] = s[2 * i];
            }
        }
    }
}

// Output frame 2i+1 is input frame i; frame 2i the average of input frames i-1 and i,
// with the previous buffer's last frame before frame 0. Works from the end, in place.
void doubleRate(uint8_t* buffer, uint32_t frames, bool is16, bool stereo, const uint8_t* previous)
{
    const uint32_t channels = stereo ? 2 : 1;
    if (is16) {
        int16_t* s = reinterpret_cast<int16_t*>(buffer);
        int16_t prev[2];
        std::memcpy(prev, previous, channels * sizeof(int16_t));
        // With a previous frame of 0, mono samples 10 and 20 become 5, 10, 15, 20. Both inputs are
        // read into locals before either write, since frame 0 is written over itself.
        for (uint32_t i = frames; i-- > 0;) {
            for (uint32_t c = 0; c < channels; ++c) {
                int16_t current = s[i * channels + c];
                int16_t before = i ? s[(i - 1) * channels + c] : prev[c];
                s[(2 * i + 1) * channels + c] = current;
                s[(2 * i) * channels + c] = average16(before, current);
            }
        }
    } else {
        uint8_t* s = buffer;
        for (uint32_t i = frames; i-- > 0;) {
            for (uint32_t c = 0; c < channels; ++c) {
                uint8_t current = s[i * channels + c];
                uint8_t before = i ? s[(i - 1) * channels + c] : previous[c];
                s[(2 * i + 1) * channels + c] = current;
                s[(2 * i) * channels + c] = average8(before, current);
            }
        }
    }
}

}  // namespace

void convertSamples(uint8_t* buffer, uint32_t frames44, uint32_t source, uint32_t target, const uint8_t* previous)
{
    if ((source & 0x0F) == (target & 0x0F))
        return;
    uint32_t frames = frames44 >> soundRateShift(source);
    bool is16 = soundIs16Bit(source);
    bool stereo = soundIsStereo(source);
    uint32_t sourceIndex = soundRateIndex(source);
    const uint32_t targetIndex = soundRateIndex(target);

    // The frame before the first, in the source's own layout.
    uint8_t before[4] = {0, 0, 0, 0};
    std::memcpy(before, previous, soundFrameSize(source));

    while (sourceIndex > targetIndex) {
        halveRate(buffer, frames, is16, stereo);
        frames /= 2;
        --sourceIndex;
    }
    // A second doubling can use the same before frame: doubling keeps the value of a buffer's last
    // frame, so the previous buffer still ends in it.
    while (sourceIndex < targetIndex) {
        doubleRate(buffer, frames, is16, stereo, before);
        frames *= 2;
        ++sourceIndex;
    }

    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t samples = frames * channels;
    if (!is16 && soundIs16Bit(target)) {
        int16_t* out = reinterpret_cast<int16_t*>(buffer);
        // Runs backward because out[i] covers bytes 2i and 2i+1, which in a forward pass would
        // still hold unread samples. Byte 128 becomes 0, 255 becomes 32512 and 0 becomes -32768.
        for (uint32_t i = samples; i-- > 0;)
            out[i] = static_cast<int16_t>((int32_t{buffer[i]} - 128) * 256);
        // The channel step below picks its sample width from is16, so the flag must follow the
        // buffer.
        is16 = true;
    } else if (is16 && !soundIs16Bit(target)) {
        const int16_t* in = reinterpret_cast<const int16_t*>(buffer);
        // Keeps the high byte and moves it to unsigned: -32768 becomes 0, 0 becomes 128 and 32767
        // becomes 255.
        for (uint32_t i = 0; i < samples; ++i)
            buffer[i] = static_cast<uint8_t>(((static_cast<uint16_t>(in[i]) >> 8) + 128) & 0xFF);
        is16 = false;
    }

    if (stereo && !soundIsStereo(target)) {
        if (is16) {
            int16_t* s = reinterpret_cast<int16_t*>(buffer);
            for (uint32_t i = 0; i < frames; ++i)
                s[i] = average16(s[2 * i], s[2 * i + 1]);
        } else {
            for (uint32_t i = 0; i < frames; ++i)
                buffer[i] = average8(buffer[2 * i], buffer[2 * i + 1]);
        }
    } else if (!stereo && soundIsStereo(target)) {
        if (is16) {
            int16_t* s = reinterpret_cast<int16_t*>(buffer);
            // In a forward pass, sample 0 would overwrite sample 1 before it was read.
            for (uint32_t i = frames; i-- > 0;)
                s[2 * i] = s[2 * i + 1] = s[i];
        } else {
            for (uint32_t i = frames; i-- > 0;)
                buffer[2 * i] = buffer[2 * i + 1] = buffer[i];
        }
    }
}

namespace {

// Levels above unity (a damaged envelope) saturate instead of wrapping.
inline int16_t scale16(int16_t v, int32_t level)
{
    // Level 32768 is unity, hence the shift by 15. A level of 65535, the most a point can hold,
    // takes 20000 to 39999, which is cut to 32767.
    int64_t r = (int64_t{v} * level) >> 15;
    return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

inline uint8_t scale8(uint8_t v, int32_t level)
{
    // 8-bit samples swing around 128, so the level applies to the distance from it: 228 at level
    // 16384 gives 50 + 128 = 178.
    int64_t r = (((int64_t{v} - 128) * level) >> 15) + 128;
    return static_cast<uint8_t>(r > 255 ? 255 : (r < 0 ? 0 : r));
}

// frame counts frames of the format, not bytes. Mono has one sample for both sides, so it takes
// the mean of the two levels.
inline void scaleFrame(uint8_t* buffer, uint32_t frame, bool is16, bool stereo, int32_t left, int32_t right)
{
    if (is16) {
        int16_t* s = reinterpret_cast<int16_t*>(buffer);
        if (stereo) {
            s[2 * frame] = scale16(s[2 * frame], left);
            s[2 * frame + 1] = scale16(s[2 * frame + 1], right);
        } else {
            s[frame] = scale16(s[frame], (left + right) / 2);
        }
    } else {
        if (stereo) {
            buffer[2 * frame] = scale8(buffer[2 * frame], left);
            buffer[2 * frame + 1] = scale8(buffer[2 * frame + 1], right);
        } else {
            buffer[frame] = scale8(buffer[frame], (left + right) / 2);
        }
    }
}

void applyConstant(uint32_t format, uint8_t* buffer, uint32_t first, uint32_t count, int32_t left, int32_t right)
{
    const bool is16 = soundIs16Bit(format);
    const bool stereo = soundIsStereo(format);
    if (left == 32768 && right == 32768)
        return;
    if (left == 0 && right == 0) {
        uint32_t size = soundFrameSize(format);
        // Silence is 0 for signed 16-bit samples but 0x80, the midpoint, for unsigned 8-bit ones.
        std::memset(buffer + size_t{first} * size, is16 ? 0 : 0x80, size_t{count} * size);
        return;
    }
    for (uint32_t i = first; i < first + count; ++i)
        scaleFrame(buffer, i, is16, stereo, left, right);
}

}  // namespace

void applyEnvelope(uint32_t format, uint8_t* buffer, uint32_t frames44, uint32_t position44,
                   const SoundEnvelope& envelope)
{
    if (envelope.count == 0)
        return;
    // points has 8 entries, so a larger count must not be followed.
    const uint32_t count = envelope.count > 8 ? 8 : envelope.count;
    const uint32_t shift = soundRateShift(format);
    const uint32_t frames = frames44 >> shift;
    const bool is16 = soundIs16Bit(format);
    const bool stereo = soundIsStereo(format);
    uint32_t done = 0;
    uint64_t position = position44;
    while (done < frames) {
        // Finds the first point past the position. This ensures earlier.position <= position <
        // later.position, so the unsigned differences below cannot wrap.
        uint32_t next = 0;
        while (next < count && envelope.points[next].position <= position)
            ++next;
        const uint32_t remaining = frames - done;
        if (next == count) {
            // Past the last point, its levels hold to the end of the buffer.
            const SoundEnvelopePoint& p = envelope.points[count - 1];
            applyConstant(format, buffer, done, remaining, p.left, p.right);
            return;
        }
        const SoundEnvelopePoint& later = envelope.points[next];
        // Frames up to the later point, at least one so that every turn advances.
        uint64_t untilLater = ((later.position - position) + ((uint64_t{1} << shift) - 1)) >> shift;
        uint32_t n = untilLater < remaining ? static_cast<uint32_t>(untilLater) : remaining;
        if (n == 0)
            n = 1;
        if (next == 0) {
            applyConstant(format, buffer, done, n, later.left, later.right);
        } else {
            const SoundEnvelopePoint& earlier = envelope.points[next - 1];
            // Two points closer than one output frame (possible below 44.1 kHz) count as
            // one frame apart rather than dividing by zero.
            int64_t distance = int64_t{(later.position - earlier.position) >> shift};
            if (distance < 1)
                distance = 1;
            // Levels carry 15 fraction bits so that small steps add up. From 0 to 32768 over 4
            // frames the step is 8192 << 15, and the frames get 0, 8192, 16384 and 24576; the
            // later point's own level comes with the next stretch.
            int64_t stepLeft = (int64_t{later.left - earlier.left} << 15) / distance;
            int64_t stepRight = (int64_t{later.right - earlier.right} << 15) / distance;
            // A buffer can begin between two points, so the slope is entered part-way: 6 positions
            // past the earlier point at shift 1 is frame 3.
            int64_t into = int64_t{static_cast<int64_t>(position - earlier.position) >> shift};
            int64_t left = (int64_t{earlier.left} << 15) + stepLeft * into;
            int64_t right = (int64_t{earlier.right} << 15) + stepRight * into;
            for (uint32_t i = 0; i < n; ++i) {
                scaleFrame(buffer, done + i, is16, stereo, static_cast<int32_t>(left >> 15),
                           static_cast<int32_t>(right >> 15));
                left += stepLeft;
                right += stepRight;
            }
        }
        done += n;
        // Rounding up to whole frames may carry the position a little past the later point; the
        // next search skips whatever was passed.
        position += uint64_t{n} << shift;
    }
}

}  // namespace vx
