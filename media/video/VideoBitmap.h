#pragma once

// What the video decoders need of the renderer and the display list: the bitmap that shows
// a video object's picture, and the video object itself. The stage implements both (a
// video object's bitmap samples its pixels through the renderer's bitmap samplers); tests
// use small stand-ins.
//
// A bitmap shows a picture in one of two ways: format 5 holds 32-bit premultiplied pixels
// of its own, converted whole after every frame; format 6 holds none and asks its source
// decoder for rows as the renderer samples them (VideoDecoder::fetchPixelRun and friends).

#include <cstddef>
#include <cstdint>

namespace vx::video {

class VideoDecoder;

inline constexpr int32_t kVideoBitmapNone = 0;
inline constexpr int32_t kVideoBitmapOwned = 5;     // 32-bit pixels owned by the bitmap
inline constexpr int32_t kVideoBitmapOnDemand = 6;  // pixels from the source decoder

class VideoBitmap {
public:
    virtual ~VideoBitmap() = default;

    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    virtual int32_t format() const = 0;
    // Whether the bitmap can show a picture as it stands: format 6, borrowed pixels, or
    // pixel storage of its own.
    virtual bool hasPixelStorage() const = 0;
    virtual bool pixelsBorrowed() const { return false; }

    // The decoder a format-6 bitmap takes its pixels from (the bitmap holds a reference).
    virtual VideoDecoder* source() const = 0;
    // Releases the old source's reference and takes one on the new source (may be null).
    virtual void setSource(VideoDecoder* decoder) = 0;

    // Releases the pixels (and the source) and sets the bitmap up again: format 5 with
    // storage of width x height pixels (rows rounded up to 16 bytes), or format 6 without.
    // Answers false when storage cannot be had.
    virtual bool reset(int32_t format, int32_t width, int32_t height) = 0;
    virtual void setHasAlpha(bool alpha) = 0;

    // The pixels of a format-5 bitmap for writing, with the bytes per row; null when there
    // are none. Every lock is followed by an unlock.
    virtual uint8_t* lock(ptrdiff_t& rowBytes) = 0;
    virtual void unlock() = 0;
};

// The display object of an embedded or script-made video, as its decoder sees it.
class VideoObject {
public:
    virtual ~VideoObject() = default;

    virtual VideoBitmap* bitmap() = 0;
    // From the video character: its codec id, flags byte (bit 0 smoothing; bits 1 to 3
    // deblocking 0..7) and declared size in twips. hasCharacter is false for script-made
    // video without one.
    virtual bool hasCharacter() const { return true; }
    virtual int32_t codecId() const = 0;
    virtual uint8_t videoFlags() const = 0;
    virtual int32_t widthTwips() const = 0;
    virtual int32_t heightTwips() const = 0;
    // Whether the object's matrix rotates or skews (non-zero b or c).
    virtual bool rotatedOrSkewed() const = 0;
    // Drops the object's cached edges, before its bitmap changes size or format.
    virtual void freeEdges() {}
    // Attaches a decoder to the object (the object keeps the reference it is given).
    virtual void setVideoStream(VideoDecoder* decoder) = 0;

    bool smoothing() const { return videoFlags() & 1; }
    int32_t deblocking() const { return (videoFlags() >> 1) & 7; }
};

}  // namespace vx::video
