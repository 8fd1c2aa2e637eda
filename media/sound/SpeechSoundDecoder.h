#pragma once

#include "media/sound/SoundDecoder.h"
#include "media/sound/SpeechCodec.h"

namespace vx {

// Speech sounds: 64-byte frames of 256 mono 16-bit samples.
class SpeechSoundDecoder final : public SoundDecoder {
public:
    SpeechSoundDecoder();
    ~SpeechSoundDecoder() override;

    // The input offset returns to 0; samples decoded but not yet delivered stay, unless
    // the sound restarts from its beginning, which also forgets the overlap.
    bool reset(const SoundData* sound, bool restart) override;
    // Returns count. A frame that is not wholly inside the data plays as silence.
    int32_t decode(void* output, int32_t count) override;

    // Tests fix the noise clock of the codec.
    void setNoiseClock(SpeechClock clock);
    uint32_t bufferedSamples() const { return kSpeechFrameSamples - m_used; }

private:
    void decodeNextFrame(bool keep);

    SpeechHandle* m_codec = nullptr;
    int16_t m_buffer[kSpeechFrameSamples] = {};
    uint32_t m_used = kSpeechFrameSamples;  // 256 means empty
    uint32_t m_inputOffset = 0;
};

}  // namespace vx
