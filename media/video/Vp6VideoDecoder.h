#pragma once

// The video decoder of codec ids 4 and 5 over one or two VP6 codecs: the picture, and for
// id 5 an alpha frame whose luma becomes the picture's alpha channel.

#include "media/video/VideoDecoder.h"
#include "media/video/vp6/Vp6Decoder.h"

namespace vx::video {

class Vp6VideoDecoder final : public YuvVideoDecoder {
public:
    int32_t codecId(int32_t index) const override
    {
        return index == 0 ? kCodecVp6 : index == 1 ? kCodecVp6Alpha : -1;
    }
    bool decodeMessage(VideoObject* object, const uint8_t* payload, size_t length, bool allowOnDemand) override;
    bool decodeFrameTag(VideoObject* object, const uint8_t* data, size_t length) override;
    bool isKeyFrame(VideoObject* object, const uint8_t* data, size_t length) override;


    const Vp6Decoder* colour() const { return m_colour.get(); }
    const Vp6Decoder* alpha() const { return m_alpha.get(); }

private:
    bool decodeFrame(VideoObject* object, const uint8_t* data, size_t length, bool hasAlpha, bool allowOnDemand);
    const VideoCodecHandle* picture() const override { return m_colour ? &m_colour->handle() : nullptr; }

    std::unique_ptr<Vp6Decoder> m_colour;
    std::unique_ptr<Vp6Decoder> m_alpha;
    int32_t m_width = 0, m_height = 0;
    int32_t m_cropX = -1, m_cropY = -1;
};

}  // namespace vx::video
