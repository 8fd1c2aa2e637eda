#pragma once

// Every picture of embedded video, streamed video and the camera's own display passes
// through a VideoDecoder: one per codec id, made by the factory, reference counted
// (holders: the stream that feeds it, video objects it is attached to and format-6
// bitmaps whose pixels it supplies). It decodes compressed frames into a picture it keeps
// and hands that picture to the renderer in one of the two ways of VideoBitmap.h.
//
// Decoding is strictly in stream order: each decoder keeps its reference pictures between
// calls, so a caller that seeks decodes from the nearest preceding key frame (isKeyFrame)
// up to the wanted frame. A frame that fails leaves the last good picture shown.

#include "media/video/ColorConversion.h"
#include "media/video/VideoBitmap.h"
#include "media/video/VideoCodecHandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx::video {

inline constexpr int32_t kCodecH263 = 2;
inline constexpr int32_t kCodecScreenVideo = 3;
inline constexpr int32_t kCodecVp6 = 4;
inline constexpr int32_t kCodecVp6Alpha = 5;
inline constexpr int32_t kCodecScreenVideo2 = 6;

// Frame types of the first byte of stream messages and screen-video packets (high nibble).
inline constexpr int32_t kVideoKeyFrame = 1;
inline constexpr int32_t kVideoInterFrame = 2;
inline constexpr int32_t kVideoDisposableFrame = 3;

class VideoDecoder {
public:
    // A new decoder with one reference, or null for an unknown id. 2: H.263; 4 and 5: VP6;
    // 3 and 6: screen video.
    static VideoDecoder* create(int32_t codecId);
    // For an embedded video object, by its character's codec id (6 gets none: embedded
    // second-version screen video is not decoded); the new decoder is attached to the
    // object. Answers the decoder (the object holds its one reference) or null.
    static VideoDecoder* createForVideoObject(VideoObject& object);

    void addRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the decoder is deleted at 0.
    void release();
    int32_t references() const { return m_references.load(std::memory_order_relaxed); }
    uint32_t framesDecoded() const { return m_framesDecoded; }

    // The index-th codec id this decoder handles, -1 past the last.
    virtual int32_t codecId(int32_t index) const { return -1; }
    bool handlesCodec(int32_t id) const;
    // The payload of a video stream message (byte 0: frame type and codec id). True when a
    // frame was decoded.
    virtual bool decodeMessage(VideoObject* object, const uint8_t* payload, size_t length, bool allowOnDemand)
    {
        return false;
    }
    // The body of an embedded video-frame tag (after the stream id and frame number).
    virtual bool decodeFrameTag(VideoObject* object, const uint8_t* data, size_t length) { return false; }
    virtual bool isKeyFrame(VideoObject* object, const uint8_t* data, size_t length) { return false; }
    virtual bool isReady() const { return false; }

    // The renderer's ways to the picture (no picture: opaque black, or 0 for 16-bit).
    virtual bool renderToBitmap(VideoBitmap& bitmap) { return false; }
    virtual void fetchPixelRun(int32_t x, int32_t y, int32_t count, uint32_t* out) {}
    virtual void fetchPixel(int32_t x, int32_t y, uint32_t* out) {}
    virtual void sampleRun(int32_t x, int32_t y, int32_t count, uint16_t* out, bool use565) {}
    virtual void samplePixel(int32_t x, int32_t y, uint16_t* out, bool use565) {}

    // The renderer's row cache for format-6 bitmaps: a scratch row of at least `bytes`
    // (null when memory runs out), and whether the row of `key` (start column << 16 | row)
    // must be fetched again for `count` pixels (recording the key when it must).
    uint32_t* rowBuffer(size_t bytes);
    bool rowCacheMiss(int32_t key, int32_t count);

    // Sets up the object's bitmap for a picture of the given size before a frame is decoded.
    static void prepareBitmap(VideoObject* object, int32_t width, int32_t height, bool allowOnDemand, bool hasAlpha);

protected:
    VideoDecoder() = default;
    virtual ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The common tail of the YUV codecs: after prepareBitmap, decodes through `decode`
    // (given an RgbImage over the bitmap's pixels, or null) as the bitmap's format asks.
    template <typename Decode>
    bool decodeInto(VideoObject* object, bool takeOverOnDemand, const Decode& decode);

    void countFrame() { ++m_framesDecoded; }

private:
    std::unique_ptr<uint32_t[]> m_rowBuffer;
    size_t m_rowBufferBytes = 0;
    int32_t m_cachedKey = -1;
    int32_t m_cachedCount = 0;
    std::atomic<int32_t> m_references{1};
    uint32_t m_framesDecoded = 0;
};

// The decoders whose codecs present a YUV picture (H.263, VP6): the renderer's ways to
// the picture go through the colour converters over the codec's handle.
class YuvVideoDecoder : public VideoDecoder {
public:
    bool renderToBitmap(VideoBitmap& bitmap) override;
    void fetchPixelRun(int32_t x, int32_t y, int32_t count, uint32_t* out) override;
    void fetchPixel(int32_t x, int32_t y, uint32_t* out) override;
    void sampleRun(int32_t x, int32_t y, int32_t count, uint16_t* out, bool use565) override;
    void samplePixel(int32_t x, int32_t y, uint16_t* out, bool use565) override;

protected:
    // The codec's picture, null while there is no codec.
    virtual const VideoCodecHandle* picture() const = 0;
};

template <typename Decode>
bool VideoDecoder::decodeInto(VideoObject* object, bool takeOverOnDemand, const Decode& decode)
{
    VideoBitmap* bitmap = object ? object->bitmap() : nullptr;
    if (!bitmap)
        return decode(nullptr);
    if (bitmap->format() == kVideoBitmapOnDemand) {
        // The renderer pulls the pixels later, from this decoder.
        if (bitmap->source() != this && takeOverOnDemand)
            bitmap->setSource(this);
        return decode(nullptr);
    }
    ptrdiff_t rowBytes = 0;
    uint8_t* pixels = bitmap->lock(rowBytes);
    RgbImage image{kRgbImage32, bitmap->width(), bitmap->height(), false, rowBytes, pixels};
    bool decoded = decode(pixels ? &image : nullptr);
    bitmap->unlock();
    return decoded;
}

}  // namespace vx::video
