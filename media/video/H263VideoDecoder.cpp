#include "media/video/H263VideoDecoder.h"

#include "media/video/ColorConversion.h"

#include <algorithm>

namespace vx::video {

H263VideoDecoder::H263VideoDecoder() : m_codec(H263Decoder::create(320, 240)) {}

bool H263VideoDecoder::decodeMessage(VideoObject* object, const uint8_t* payload, size_t length, bool allowOnDemand)
{
    if (length < 1 || payload[0] < 16)
        return false;  // no frame type
    return decodeFrame(object, payload + 1, length - 1, allowOnDemand);
}

bool H263VideoDecoder::isKeyFrame(VideoObject*, const uint8_t* data, size_t length)
{
    BitReader reader;
    reader.initRead(data, length);
    H263PictureHeader header;
    if (readH263PictureHeader(reader, header) != kH263Ok)
        return true;
    return header.type == H263PictureType::Intra;
}

bool H263VideoDecoder::decodeFrame(VideoObject* object, const uint8_t* data, size_t length, bool allowOnDemand)
{
    if (!m_codec)
        return false;
    if (object && object->hasCharacter()) {
        int32_t d = object->deblocking();
        m_codec->setDeblocking(d == 0 ? H263Deblocking::AsHeader : d == 1 ? H263Deblocking::Never
                                                                            : H263Deblocking::Always);
    }
    H263PictureType type;
    int32_t width = 0, height = 0;
    // A frame whose header cannot be read changes nothing: the bitmap keeps the last good
    // picture.
    if (m_codec->readHeader(data, length, type, width, height) != kH263Ok)
        return false;
    if (width != m_codec->width() || height != m_codec->height()) {
        // A frame of a new size gets a codec of that size, which takes the old one's place
        // only once the frame has decoded: a damaged frame of another size changes nothing
        // either, neither the picture shown nor the pictures the next frames predict from.
        // The bitmap is made over for the new size after that.
        std::unique_ptr<H263Decoder> codec = H263Decoder::create(width, height);
        if (!codec)
            return false;
        codec->setDeblocking(m_codec->deblocking());
        if (codec->decode(data, length, nullptr) != kH263Ok)
            return false;
        m_codec = std::move(codec);
        prepareBitmap(object, width, height, allowOnDemand, false);
        decodeInto(object, true, [&](const RgbImage* image) {
            if (image)
                convertYuvToRgb(m_codec->handle(), image);
            return true;
        });
        countFrame();
        return true;
    }
    prepareBitmap(object, width, height, allowOnDemand, false);
    if (!decodeInto(object, true,
                    [&](const RgbImage* image) { return m_codec->decode(data, length, image) == kH263Ok; }))
        return false;
    countFrame();
    return true;
}

}  // namespace vx::video
