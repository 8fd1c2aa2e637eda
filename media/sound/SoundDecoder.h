#pragma once

// Decoders that turn a sound's encoded bytes into PCM samples on request. One variant per
// coding: PCM, ADPCM, MP3 and speech. Every decoder is bounded by the bytes it is given:
// whatever lies beyond the sound's data is delivered as silence, never read.

#include "media/sound/SoundFormat.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace vx {

class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;

    // Remembers the sound, sets the read position to its data and resets the variant's
    // state. Called again to play the sound from the beginning or, for a reused decoder,
    // to continue with the next block of the same stream.
    virtual bool start(const SoundData* sound, bool restart);

    // Writes count sample frames (interleaved left, right) to output; without an output
    // skips count frames. Returns a count of frames (see each variant).
    virtual int32_t decode(void* output, int32_t count) { return 0; }
    // True when the last decode met the end of what the decoder can ever deliver and
    // filled the rest with silence (so asking again brings only more silence).
    virtual bool atEnd() const { return false; }

    virtual bool reset(const SoundData* sound, bool restart) { return true; }

    // Decoders live in the codecs' allocator.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;

    // A new decoder for the format byte masked with 0xF0, or null for codings 7 to 15.
    static SoundDecoder* create(uint32_t formatNibble);
    static bool isSupportedFormat(uint32_t format) { return format < 0x70; }

    const SoundData* sound() const { return m_sound; }

protected:
    const uint8_t* m_position = nullptr;
    const SoundData* m_sound = nullptr;
};

// Fills count frames of the format with silence (0 for 16-bit, 0x80 for 8-bit).
void writeSilence(void* output, uint32_t format, uint32_t frames);

// One decoder of each variant, made together (a stream keeps one set for its audio).
class SoundDecoderSet {
public:
    SoundDecoderSet() = default;
    ~SoundDecoderSet() { deleteAll(); }
    SoundDecoderSet(const SoundDecoderSet&) = delete;
    SoundDecoderSet& operator=(const SoundDecoderSet&) = delete;

    void init();
    SoundDecoder* get(uint32_t formatNibble) const;
    bool owns(const SoundDecoder* decoder) const;
    void deleteAll();

private:
    SoundDecoder* m_pcm = nullptr;
    SoundDecoder* m_adpcm = nullptr;
    SoundDecoder* m_mp3 = nullptr;
    SoundDecoder* m_speech = nullptr;
};

}  // namespace vx
