#pragma once

#include "media/sound/Mp3Decoder.h"
#include "media/sound/RateConverter.h"
#include "media/sound/SoundDecoder.h"

#include <memory>

namespace vx {

// MP3 sounds: 16-bit samples in the channels of the sound's format, at its rate when the
// sound converts rates (else at the stream's own). MPEG audio decoded at another rate (it
// has rates from 8 to 48 kHz, of which only 11,025, 22,050 and 44,100 Hz are rates of a
// format) or in other channels goes through a rate converter; once one frame did, the
// rest of the sound does too, so that its phase runs on. Leading frames the encoder added (the sound's seek samples) and skipped frames are
// dropped by walking frame headers where whole frames can go, and by decoding and
// discarding the rest; counts are of frames at the format's rate.
class Mp3Decompressor final : public SoundDecoder {
public:
    static constexpr uint32_t kOutputBytes = 10240;
    static constexpr uint32_t kDecodedBytes = 4608;  // one MPEG-1 stereo frame

    Mp3Decompressor();
    ~Mp3Decompressor() override;

    bool start(const SoundData* sound, bool restart) override;
    // Without an output only adds count to the frames to drop and returns that total.
    // With one, drops those frames first, then returns the frames delivered; what was
    // not delivered is silence.
    int32_t decode(void* output, int32_t count) override;
    bool atEnd() const override { return m_atEnd; }

    bool hasDecoder() const { return m_decoder != nullptr; }

private:
    int32_t read(uint8_t* output, int32_t count);
    uint32_t walkFrames(uint32_t framesToDrop);
    uint32_t take(uint8_t* output, uint32_t delivered, uint32_t wanted);
    bool needsConversion(uint32_t rate, uint32_t channels) const;
    void convertDecoded();
    void restartConversion();

    std::unique_ptr<Mp3Decoder> m_decoder;
    uint32_t m_inputOffset = 0;
    alignas(4) uint8_t m_output[kOutputBytes];
    uint32_t m_outputFill = 0;
    uint32_t m_pendingSkip = 0;
    // A decoded frame at its own rate and channels, waiting for the converter.
    int16_t m_decoded[kDecodedBytes / 2];
    uint32_t m_decodedFill = 0;  // bytes
    uint32_t m_decodedAt = 0;
    uint32_t m_decodedRate = 0;
    uint32_t m_decodedChannels = 0;
    bool m_converting = false;
    bool m_atEnd = false;  // the last read ended in the decoder's end of stream
    int16_t m_lastFrame[2] = {0, 0};  // the last frame passed on unconverted
    RateConverter m_converter;
};

}  // namespace vx
