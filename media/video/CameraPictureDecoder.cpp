#include "media/video/CameraPictureDecoder.h"

#include "render/bitmap/Bitmap.h"
#include "render/image/JpegDecoder.h"

#include <cstring>

namespace vx::video {

namespace {

constexpr int32_t kMaxSide = 8192;

}  // namespace

struct CameraPictureDecoder::State {
    Bitmap picture;  // kept between pictures of one size
};

CameraPictureDecoder::CameraPictureDecoder() : m_state(std::make_unique<State>()) {}

CameraPictureDecoder::~CameraPictureDecoder() = default;

bool CameraPictureDecoder::decode(const uint8_t* data, size_t length, int32_t width, int32_t height)
{
    if (!data || length == 0 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // The header first: a picture of another size is not decoded at all.
    JpegDecoder decoder;
    if (!decoder.create(data, length) || decoder.imageWidth() != width || decoder.imageHeight() != height)
        return false;
    Bitmap& picture = m_state->picture;
    if (picture.hasPixels() && (picture.width != width || picture.height != height))
        picture.release();
    if (!decoder.decodeToBitmap(picture) || decoder.lastPictureDamaged() || picture.format != kBitmap32 ||
        picture.width != width || picture.height != height)
        return false;
    // Blue, green, red, alpha rows from the top into blue, green, red rows from the bottom.
    m_rows.resize(size_t(width) * size_t(height) * 3);
    picture.lock();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = picture.bits + int64_t(y) * picture.rowBytes;
        uint8_t* out = m_rows.data() + size_t(height - 1 - y) * size_t(width) * 3;
        for (int32_t x = 0; x < width; ++x, in += 4, out += 3)
            std::memcpy(out, in, 3);
    }
    picture.unlock();
    return true;
}

}  // namespace vx::video
