/*
 * Allocates decoders from the codec allocator, maps a format nibble to a decoder class, and keeps
 * a set of one decoder per class. SoundDecoder::create makes a new decoder on each call, whereas
 * SoundDecoderSet::get lends the one made in init. owns tells the two apart, and deleteAll ends
 * the lent ones.
 */
#include "media/sound/SoundDecoder.h"

#include "media/sound/AdpcmDecoder.h"
#include "media/sound/Mp3Decompressor.h"
#include "media/sound/PcmDecoder.h"
#include "media/sound/SpeechSoundDecoder.h"
#include "runtime/SizeClassHeap.h"

#include <cstring>
#include <new>

namespace vx {

void* SoundDecoder::operator new(size_t size)
{
    if (void* p = codecAlloc(size))
        return p;
    throw std::bad_alloc();
}

// Returns null rather than throwing: the new-expressions in create then skip the constructor and
// yield null.
void* SoundDecoder::operator new(size_t size, const std::nothrow_t&) noexcept { return codecAlloc(size); }

void SoundDecoder::operator delete(void* p) noexcept { codecFree(p); }

bool SoundDecoder::start(const SoundData* sound, bool restart)
{
    // Both fields are set before the virtual reset so that a decoder's own reset can already use
    // them.
    m_sound = sound;
    m_position = sound->data;
    return reset(sound, restart);
}

SoundDecoder* SoundDecoder::create(uint32_t formatNibble)
{
    switch (formatNibble) {
    case kSoundPcm:
    case kSoundPcmLittleEndian:
        return new (std::nothrow) PcmDecoder;
    case kSoundAdpcm:
        return new (std::nothrow) AdpcmDecoder;
    case kSoundMp3:
        return new (std::nothrow) Mp3Decompressor;
    case kSoundSpeech16k:
    case kSoundSpeech8k:
    case kSoundSpeech:
        return new (std::nothrow) SpeechSoundDecoder;
    default:
        return nullptr;
    }
}

void writeSilence(void* output, uint32_t format, uint32_t frames)
{
    std::memset(output, soundIs16Bit(format) ? 0 : 0x80, size_t{frames} * soundFrameSize(format));
}

void SoundDecoderSet::init()
{
    deleteAll();
    m_pcm = SoundDecoder::create(kSoundPcm);
    m_adpcm = SoundDecoder::create(kSoundAdpcm);
    m_mp3 = SoundDecoder::create(kSoundMp3);
    m_speech = SoundDecoder::create(kSoundSpeech);
}

SoundDecoder* SoundDecoderSet::get(uint32_t formatNibble) const
{
    switch (formatNibble) {
    case kSoundPcm:
    case kSoundPcmLittleEndian:
        return m_pcm;
    case kSoundAdpcm:
        return m_adpcm;
    case kSoundMp3:
        return m_mp3;
    case kSoundSpeech16k:
    case kSoundSpeech8k:
    case kSoundSpeech:
        return m_speech;
    default:
        return nullptr;
    }
}

bool SoundDecoderSet::owns(const SoundDecoder* decoder) const
{
    // A slot whose allocation failed is null, so without the first test a null decoder would count
    // as owned.
    return decoder && (decoder == m_pcm || decoder == m_adpcm || decoder == m_mp3 || decoder == m_speech);
}

void SoundDecoderSet::deleteAll()
{
    delete m_pcm;
    delete m_adpcm;
    delete m_mp3;
    delete m_speech;
    // With the slots nulled, get returns null and a second deleteAll has nothing to free.
    m_pcm = m_adpcm = m_mp3 = m_speech = nullptr;
}

}  // namespace vx
