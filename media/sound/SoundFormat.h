#pragma once

// The sound format byte and the description of a sound's samples.
//
// Format byte: bits 4-7 the coding (0 and 3 PCM, 1 ADPCM, 2 MP3, 4 speech at 16 kHz,
// 5 speech at 8 kHz, 6 speech at the rate of the rate index), bits 2-3 the rate index
// (5512, 11025, 22050, 44100 Hz), bit 1 16-bit samples, bit 0 stereo.

#include <cstdint>

namespace vx {

// Codings (the format byte's high nibble).
inline constexpr uint32_t kSoundPcm = 0x00;
inline constexpr uint32_t kSoundAdpcm = 0x10;
inline constexpr uint32_t kSoundMp3 = 0x20;
inline constexpr uint32_t kSoundPcmLittleEndian = 0x30;
inline constexpr uint32_t kSoundSpeech16k = 0x40;
inline constexpr uint32_t kSoundSpeech8k = 0x50;
inline constexpr uint32_t kSoundSpeech = 0x60;

// The low nibble.
inline constexpr uint32_t kSoundStereo = 0x01;
inline constexpr uint32_t kSound16Bit = 0x02;
inline constexpr uint32_t kSoundRateMask = 0x0C;
inline constexpr uint32_t kSoundRate5k = 0x00;
inline constexpr uint32_t kSoundRate11k = 0x04;
inline constexpr uint32_t kSoundRate22k = 0x08;
inline constexpr uint32_t kSoundRate44k = 0x0C;
inline constexpr uint32_t kSoundCodingMask = 0xF0;

inline uint32_t soundCoding(uint32_t format) { return format & kSoundCodingMask; }
inline uint32_t soundRateIndex(uint32_t format) { return (format >> 2) & 3; }
inline bool soundIsStereo(uint32_t format) { return (format & kSoundStereo) != 0; }
inline bool soundIs16Bit(uint32_t format) { return (format & kSound16Bit) != 0; }

// A count of frames at the format's rate shifted left by the rate shift is the count at
// 44.1 kHz, the unit in which the mixer measures positions.
inline uint32_t soundRateShift(uint32_t format) { return 3 - soundRateIndex(format); }

// Bytes of one sample frame.
inline uint32_t soundFrameSize(uint32_t format)
{
    return (soundIs16Bit(format) ? 2u : 1u) * (soundIsStereo(format) ? 2u : 1u);
}

// The layout a decoder of the format delivers: ADPCM, MP3 and speech always give 16-bit
// samples, speech always mono, whatever a damaged format byte says.
inline uint32_t soundDecodedFormat(uint32_t format)
{
    switch (soundCoding(format)) {
    case kSoundAdpcm:
    case kSoundMp3:
        return format | kSound16Bit;
    case kSoundSpeech16k:
    case kSoundSpeech8k:
    case kSoundSpeech:
        return (format | kSound16Bit) & ~kSoundStereo;
    default:
        return format;
    }
}

// The sampling rate of the rate index: 5512, 11025, 22050 or 44100 Hz.
uint32_t soundIndexRate(uint32_t rateIndex);

// Speech at 16 or 8 kHz has a rate no rate index names. The mixer plays it stretched by
// 11/8 (each 256-sample frame becomes 352 samples), at 22,050 or 11,025 Hz: the format
// with that rate index, and the counts of its frames once stretched.
inline bool soundHasSpeechRate(uint32_t format)
{
    return soundCoding(format) == kSoundSpeech16k || soundCoding(format) == kSoundSpeech8k;
}
inline uint32_t soundStretchedSpeechFormat(uint32_t format)
{
    return (format & ~kSoundRateMask) | (soundCoding(format) == kSoundSpeech16k ? kSoundRate22k : kSoundRate11k);
}
inline uint32_t soundStretchedSpeechFrames(uint32_t frames)
{
    const uint64_t stretched = (uint64_t{frames} * 11 + 7) / 8;
    return stretched > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(stretched);
}

// What one sound's samples are. The owner sets every field and keeps the bytes alive;
// the record does not own them.
struct SoundData {
    uint32_t format = 0;
    uint32_t sampleCount = 0;  // sample frames (for a timeline's stream: of one block)
    const uint8_t* data = nullptr;
    uint32_t length = 0;       // bytes at data
    uint16_t seekSamples = 0;  // MP3 only: leading frames the encoder added
    // MP3: frames decoded at another rate than the format's are converted to it (the
    // counts are of converted frames). Loaded MP3 files, whose rate no format may name.
    // Speech at 16 or 8 kHz: frames are stretched by 11/8; the format's rate index names
    // the stretched rate (soundStretchedSpeechFormat) and the counts are of stretched frames.
    bool convertsRate = false;
};

}  // namespace vx
