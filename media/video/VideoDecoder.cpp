/*
 * Makes video decoders by codec id, counts their references, sets up the bitmap before a frame is
 * decoded, and hands YUV pictures to the renderer. A bitmap with its own pixels is converted whole
 * by renderToBitmap, while an on-demand one is read through the fetch calls (32-bit) or sample
 * calls (16-bit). These read the handle picture() returns and check coordinates against its size
 * first. rowBuffer and rowCacheMiss share the state of one cached row.
 */
#include "media/video/VideoDecoder.h"

#include "media/video/H263VideoDecoder.h"
#include "media/video/ScreenVideoDecoder.h"
#include "media/video/Vp6VideoDecoder.h"

#include <algorithm>
#include <new>

namespace vx::video {

// Null means either an unknown id or no memory. A new decoder starts with one reference, which the
// caller must hand on or release.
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
    // The object takes over the only reference, so the returned pointer is borrowed and callers
    // must not release it.
    object.setVideoStream(decoder);
    return decoder;
}

VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::release()
{
    // fetch_sub answers the count before the drop, so 1 marks the last holder. The acquire-release
    // order makes other threads' earlier writes visible before the delete.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Asks for ids until a negative one, so every codecId override must end its list with -1 or this
// loop never stops.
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
        // Rounds up to whole 32-bit words: 10 bytes take 3 words, recorded as 12.
        size_t words = (bytes + 3) / 4;
        m_rowBuffer.reset(new (std::nothrow) uint32_t[words]);
        m_rowBufferBytes = m_rowBuffer ? words * 4 : 0;
        // The new storage has none of the old row's pixels, so the key must go too or rowCacheMiss
        // would report a hit on garbage.
        m_cachedKey = -1;
        m_cachedCount = 0;
    }
    return m_rowBuffer.get();
}

bool VideoDecoder::rowCacheMiss(int32_t key, int32_t count)
{
    // A shorter run from the same key is a hit: after 100 pixels, 80 hit but 120 miss. Key -1
    // marks an empty cache and always misses.
    if (key == m_cachedKey && m_cachedKey != -1 && m_cachedCount >= count)
        return false;
    // Recorded before the pixels exist, so the caller must fill the row after a miss.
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
        // Rotation and allowOnDemand count only here, when the bitmap is being reset; by
        // themselves they don't replace a usable one.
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
    // Unlocks even when lock gave null, as each lock needs its unlock; the answer is still true
    // then.
    bitmap.unlock();
    return true;
}

namespace {

// The part of a run of `count` pixels of row y from column x that lies inside the picture:
// `count` pixels from `offset` on, starting at column x + offset. The picture can be
// smaller than the bitmap the renderer samples (a frame of a new size that was refused
// after the bitmap took that size); pixels outside it are black, as before any picture.
struct PictureRun {
    int32_t offset = 0;
    int32_t count = 0;
};

PictureRun insidePicture(const VideoCodecHandle& handle, int32_t x, int32_t y, int32_t count)
{
    if (count <= 0 || y < 0 || y >= handle.height || x >= handle.width)
        return {};
    // Negated in 64 bits because the lowest int32_t has no positive counterpart. With width 100, x
    // -3 and count 10 give offset 3 and 7 pixels; x 95 gives offset 0 and 5 pixels.
    int32_t offset = x < 0 ? static_cast<int32_t>(std::min<int64_t>(-int64_t{x}, count)) : 0;
    return {offset, std::min(count - offset, handle.width - (x + offset))};
}

const VideoCodecHandle kNoPicture{};

}  // namespace

void YuvVideoDecoder::fetchPixelRun(int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    const VideoCodecHandle* handle = picture();
    // Counts of zero or less leave here too, so the fill below never gets a negative length.
    if (!handle || !handle->hasPicture() || count <= 0) {
        fetchYuvRun(kNoPicture, x, y, count, out);
        return;
    }
    // Run coordinates are 16.16 fixed point, and clipping needs whole pixels. The fill then
    // blackens whatever the clipped run won't overwrite.
    PictureRun run = insidePicture(*handle, x / 65536, y / 65536, count);
    std::fill(out, out + count, 0xFF000000u);
    if (run.count > 0)
        fetchYuvRun(*handle, static_cast<int32_t>(static_cast<uint32_t>(x / 65536 + run.offset) << 16), y, run.count,
                    out + run.offset);
}

// Takes whole pixel coordinates, unlike fetchPixelRun.
void YuvVideoDecoder::fetchPixel(int32_t x, int32_t y, uint32_t* out)
{
    const VideoCodecHandle* handle = picture();
    if (handle && insidePicture(*handle, x, y, 1).count == 1)
        fetchYuvPixel(*handle, x, y, out);
    else
        fetchYuvPixel(kNoPicture, x, y, out);
}

void YuvVideoDecoder::sampleRun(int32_t x, int32_t y, int32_t count, uint16_t* out, bool use565)
{
    const VideoCodecHandle* handle = picture();
    if (!handle || !handle->hasPicture() || count <= 0) {
        sampleYuvRun(kNoPicture, x, y, count, out, use565);
        return;
    }
    PictureRun run = insidePicture(*handle, x / 65536, y / 65536, count);
    // Zero is black in 16-bit pixels, with or without use565.
    std::fill(out, out + count, uint16_t{0});
    if (run.count > 0)
        sampleYuvRun(*handle, static_cast<int32_t>(static_cast<uint32_t>(x / 65536 + run.offset) << 16), y, run.count,
                     out + run.offset, use565);
}

void YuvVideoDecoder::samplePixel(int32_t x, int32_t y, uint16_t* out, bool use565)
{
    const VideoCodecHandle* handle = picture();
    if (handle && insidePicture(*handle, x, y, 1).count == 1)
        sampleYuvPixel(*handle, x, y, out, use565);
    else
        sampleYuvPixel(kNoPicture, x, y, out, use565);
}

}  // namespace vx::video
