#pragma once

#include "media/sound/SoundDecoder.h"
#include "media/sound/SpeechCodec.h"

namespace vx {

// Speech sounds: 64-byte frames of 256 mono 16-bit samples. Speech at 16 or 8 kHz whose
// sound converts its rate delivers each frame stretched to 352 samples.
class SpeechSoundDecoder final : public SoundDecoder {
public:
    SpeechSoundDecoder();
    ~SpeechSoundDecoder() override;

    // The input offset returns to 0; samples decoded but not yet delivered stay, unless
    // the sound restarts from its beginning (or its stretch changes), which also forgets
    // the overlap.
    bool reset(const SoundData* sound, bool restart) override;
    // Returns count. A frame that is not wholly inside the data plays as silence.
    int32_t decode(void* output, int32_t count) override;

    // Tests fix the noise clock of the codec.
    void setNoiseClock(SpeechClock clock);
    uint32_t bufferedSamples() const { return m_frameSamples - m_used; }

    static constexpr uint32_t kStretchedFrameSamples = kSpeechFrameSamples * 11 / 8;

private:
    void decodeNextFrame(bool keep);
    void stretchFrame();

    SpeechHandle* m_codec = nullptr;
    int16_t m_buffer[kSpeechFrameSamples] = {};
    int16_t m_stretched[kStretchedFrameSamples] = {};
    int16_t m_last = 0;  // the last sample of the frame before, where a stretch starts from
    uint32_t m_frameSamples = kSpeechFrameSamples;  // 352 when stretching
    uint32_t m_used = kSpeechFrameSamples;          // m_frameSamples means empty
    uint32_t m_inputOffset = 0;
};

}  // namespace vx
