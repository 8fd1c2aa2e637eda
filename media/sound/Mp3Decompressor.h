#pragma once

#include "media/sound/Mp3Decoder.h"
#include "media/sound/SoundDecoder.h"

#include <memory>

namespace vx {

// MP3 sounds: 16-bit samples at the stream's own rate and channels. Leading frames the
// encoder added (the sound's seek samples) and skipped frames are dropped by walking
// frame headers where whole frames can go, and by decoding and discarding the rest.
class Mp3Decompressor final : public SoundDecoder {
public:
    static constexpr uint32_t kOutputBytes = 10240;

    Mp3Decompressor();
    ~Mp3Decompressor() override;

    bool start(const SoundData* sound, bool restart) override;
    // Without an output only adds count to the frames to drop and returns that total.
    // With one, drops those frames first, then returns the frames delivered; what was
    // not delivered is silence.
    int32_t decode(void* output, int32_t count) override;

    bool hasDecoder() const { return m_decoder != nullptr; }

private:
    int32_t read(uint8_t* output, int32_t count);
    uint32_t walkFrames(uint32_t framesToDrop);
    uint32_t take(uint8_t* output, uint32_t delivered, uint32_t wanted);

    std::unique_ptr<Mp3Decoder> m_decoder;
    uint32_t m_inputOffset = 0;
    uint8_t m_output[kOutputBytes];
    uint32_t m_outputFill = 0;
    uint32_t m_pendingSkip = 0;
};

}  // namespace vx
