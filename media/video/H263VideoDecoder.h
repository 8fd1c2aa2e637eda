#pragma once

// The video decoder of codec id 2 over the H.263 codec. It makes a new codec whenever the
// frames' picture size changes.

#include "media/video/VideoDecoder.h"
#include "media/video/h263/H263Decoder.h"

namespace vx::video {

class H263VideoDecoder final : public YuvVideoDecoder {
public:
    H263VideoDecoder();

    int32_t codecId(int32_t index) const override { return index == 0 ? kCodecH263 : -1; }
    bool decodeMessage(VideoObject* object, const uint8_t* payload, size_t length, bool allowOnDemand) override;
    bool decodeFrameTag(VideoObject* object, const uint8_t* data, size_t length) override
    {
        return decodeFrame(object, data, length, true);
    }
    bool isKeyFrame(VideoObject* object, const uint8_t* data, size_t length) override;
    bool isReady() const override { return true; }


    const H263Decoder* codec() const { return m_codec.get(); }

private:
    bool decodeFrame(VideoObject* object, const uint8_t* data, size_t length, bool allowOnDemand);
    const VideoCodecHandle* picture() const override { return m_codec ? &m_codec->handle() : nullptr; }

    std::unique_ptr<H263Decoder> m_codec;
};

}  // namespace vx::video
