#include "media/video/Vp6VideoDecoder.h"

#include <algorithm>

namespace vx::video {

namespace {

// The post-processing mode of a video character's deblocking bits.
int32_t modeOf(VideoObject* object) { return object && object->hasCharacter() ? object->deblocking() : -1; }

}  // namespace

bool Vp6VideoDecoder::decodeMessage(VideoObject* object, const uint8_t* payload, size_t length, bool allowOnDemand)
{
    // Frame type and codec id, then the crops; a payload too short for them is refused.
    if (length < 2 || payload[0] < 16)
        return false;
    m_cropX = payload[1] >> 4;
    m_cropY = payload[1] & 15;
    return decodeFrame(object, payload + 2, length - 2, (payload[0] & 15) == kCodecVp6Alpha, allowOnDemand);
}

bool Vp6VideoDecoder::decodeFrameTag(VideoObject* object, const uint8_t* data, size_t length)
{
    if (!object)
        return false;
    m_width = object->widthTwips() / 20;
    m_height = object->heightTwips() / 20;
    m_cropX = m_cropY = -1;
    return decodeFrame(object, data, length, object->codecId() == kCodecVp6Alpha, true);
}

bool Vp6VideoDecoder::isKeyFrame(VideoObject* object, const uint8_t* data, size_t length)
{
    size_t at = object && object->codecId() == kCodecVp6Alpha ? 3 : 0;
    return length > at && !(data[at] & 0x80);
}

bool Vp6VideoDecoder::decodeFrame(VideoObject* object, const uint8_t* data, size_t length, bool hasAlpha,
                                  bool allowOnDemand)
{
    const uint8_t* colourFrame = data;
    size_t colourLength = length;
    bool cropKnown = m_cropX >= 0 || m_cropY >= 0;
    int32_t mode = modeOf(object);
    // The alpha plane is attached afresh to each frame with alpha: a frame without alpha
    // is opaque, and a refused frame keeps no plane the alpha decoder may since have let go.
    if (m_colour)
        m_colour->detachAlphaDecoder();
    if (hasAlpha) {
        // A 24-bit offset, the colour frame, then the alpha frame; an offset that runs past
        // the data is refused.
        if (length < 3)
            return false;
        size_t offset = static_cast<size_t>(data[0]) << 16 | static_cast<size_t>(data[1]) << 8 | data[2];
        if (offset > length - 3)
            return false;
        colourFrame = data + 3;
        colourLength = offset;
        const uint8_t* alphaFrame = data + 3 + offset;
        size_t alphaLength = length - 3 - offset;
        if (!m_alpha && !(m_alpha = Vp6Decoder::create()))
            return false;
        if (mode >= 0)
            m_alpha->setPostProcessing(mode);
        if (cropKnown && colourLength > 0 && !(colourFrame[0] & 0x80)) {
            int32_t w = 0, h = 0;
            if (m_alpha->readFrameSize(alphaFrame, alphaLength, w, h) != kVp6Ok)
                return false;
            m_width = w - std::max(m_cropX, 0);
            m_height = h - std::max(m_cropY, 0);
        }
        if (m_alpha->decodeFrame(alphaFrame, alphaLength, nullptr, m_width, m_height) != kVp6Ok)
            return false;
    }
    if (!m_colour && !(m_colour = Vp6Decoder::create()))
        return false;
    if (mode >= 0)
        m_colour->setPostProcessing(mode);
    if (cropKnown && colourLength > 0 && !(colourFrame[0] & 0x80)) {
        int32_t w = 0, h = 0;
        if (m_colour->readFrameSize(colourFrame, colourLength, w, h) != kVp6Ok)
            return false;
        m_width = w - std::max(m_cropX, 0);
        m_height = h - std::max(m_cropY, 0);
    }
    if (m_width <= 0 || m_height <= 0)
        return false;  // no picture size (a crop larger than the frame)
    prepareBitmap(object, m_width, m_height, allowOnDemand, hasAlpha);
    if (hasAlpha)
        m_colour->attachAlphaDecoder(*m_alpha);
    bool decoded = decodeInto(object, !hasAlpha, [&](const RgbImage* image) {
        return m_colour->decodeFrame(colourFrame, colourLength, image, m_width, m_height) == kVp6Ok;
    });
    if (decoded)
        countFrame();
    return decoded;
}

}  // namespace vx::video
