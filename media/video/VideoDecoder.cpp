#include "media/video/VideoDecoder.h"

#include "media/video/H263VideoDecoder.h"
#include "media/video/ScreenVideoDecoder.h"
#include "media/video/Vp6VideoDecoder.h"

#include <new>

namespace vx::video {

VideoDecoder* VideoDecoder::create(int32_t codecId)
{
    switch (codecId) {
    case kCodecH263:
        return new (std::nothrow) H263VideoDecoder();
    case kCodecVp6:
    case kCodecVp6Alpha:
        return new (std::nothrow) Vp6VideoDecoder();
    case kCodecScreenVideo:
    case kCodecScreenVideo2:
        return new (std::nothrow) ScreenVideoDecoder();
    default:
        return nullptr;
    }
}

VideoDecoder* VideoDecoder::createForVideoObject(VideoObject& object)
{
    VideoDecoder* decoder = nullptr;
    switch (object.codecId()) {
    case kCodecH263:
    case kCodecScreenVideo:
    case kCodecVp6:
    case kCodecVp6Alpha:
        decoder = create(object.codecId());
        break;
    default:
        return nullptr;  // embedded second-version screen video and unknown ids show nothing
    }
    object.setVideoStream(decoder);
    return decoder;
}

VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool VideoDecoder::handlesCodec(int32_t id) const
{
    for (int32_t i = 0;; ++i) {
        int32_t mine = codecId(i);
        if (mine < 0)
            return false;
        if (mine == id)
            return true;
    }
}

uint32_t* VideoDecoder::rowBuffer(size_t bytes)
{
    if (!m_rowBuffer || m_rowBufferBytes < bytes) {
        size_t words = (bytes + 3) / 4;
        m_rowBuffer.reset(new (std::nothrow) uint32_t[words]);
        m_rowBufferBytes = m_rowBuffer ? words * 4 : 0;
        m_cachedKey = -1;
        m_cachedCount = 0;
    }
    return m_rowBuffer.get();
}

bool VideoDecoder::rowCacheMiss(int32_t key, int32_t count)
{
    if (key == m_cachedKey && m_cachedKey != -1 && m_cachedCount >= count)
        return false;
    m_cachedKey = key;
    m_cachedCount = count;
    return true;
}

void VideoDecoder::prepareBitmap(VideoObject* object, int32_t width, int32_t height, bool allowOnDemand, bool hasAlpha)
{
    if (!object)
        return;
    VideoBitmap* bitmap = object->bitmap();
    if (!bitmap)
        return;
    // Smoothing samples pixels of the bitmap's own: an on-demand bitmap gives way to one once
    // the stream's smoothing is on (another object of the stream may have turned it on).
    bool usable = (bitmap->format() == kVideoBitmapOnDemand && !hasAlpha && !object->smoothing()) ||
                  bitmap->pixelsBorrowed() ||
                  (bitmap->format() == kVideoBitmapOwned && bitmap->hasPixelStorage());
    if (width != bitmap->width() || height != bitmap->height() || !usable) {
        object->freeEdges();
        bool owned = object->rotatedOrSkewed() || !allowOnDemand || object->smoothing() || hasAlpha;
        bitmap->reset(owned ? kVideoBitmapOwned : kVideoBitmapOnDemand, width, height);
    }
    bitmap->setHasAlpha(hasAlpha);
}

bool YuvVideoDecoder::renderToBitmap(VideoBitmap& bitmap)
{
    const VideoCodecHandle* handle = picture();
    if (!handle)
        return false;
    ptrdiff_t rowBytes = 0;
    uint8_t* pixels = bitmap.lock(rowBytes);
    if (pixels) {
        RgbImage image{kRgbImage32, bitmap.width(), bitmap.height(), false, rowBytes, pixels};
        convertYuvToRgb(*handle, &image);
    }
    bitmap.unlock();
    return true;
}

void YuvVideoDecoder::fetchPixelRun(int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    static const VideoCodecHandle none;
    const VideoCodecHandle* handle = picture();
    fetchYuvRun(handle ? *handle : none, x, y, count, out);
}

void YuvVideoDecoder::fetchPixel(int32_t x, int32_t y, uint32_t* out)
{
    static const VideoCodecHandle none;
    const VideoCodecHandle* handle = picture();
    fetchYuvPixel(handle ? *handle : none, x, y, out);
}

void YuvVideoDecoder::sampleRun(int32_t x, int32_t y, int32_t count, uint16_t* out, bool use565)
{
    static const VideoCodecHandle none;
    const VideoCodecHandle* handle = picture();
    sampleYuvRun(handle ? *handle : none, x, y, count, out, use565);
}

void YuvVideoDecoder::samplePixel(int32_t x, int32_t y, uint16_t* out, bool use565)
{
    static const VideoCodecHandle none;
    const VideoCodecHandle* handle = picture();
    sampleYuvPixel(handle ? *handle : none, x, y, out, use565);
}

}  // namespace vx::video
