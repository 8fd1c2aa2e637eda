/*
 * Keeps video pictures in plain memory and counts the calls made on them, so that a caller can
 * check how a decoder used its target. The video object hands out its bitmap and holds one decoder
 * reference, while the bitmap may hold another as its source. A bitmap needs reset() with the
 * owned format before lock() gives out pixels.
 */
#pragma once

// Stand-ins for the stage's side of a video: a bitmap in memory and a video object with
// the settings of a video character. Tests and fuzz targets drive decoders through them
// the way the stage does.

#include "media/video/VideoBitmap.h"
#include "media/video/VideoDecoder.h"

#include <cstdint>
#include <vector>

namespace vx::testvideo {

class MemoryVideoBitmap final : public video::VideoBitmap {
public:
    ~MemoryVideoBitmap() override { setSource(nullptr); }
    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }
    int32_t format() const override { return m_format; }
    bool hasPixelStorage() const override { return !m_pixels.empty(); }
    video::VideoDecoder* source() const override { return m_source; }
    // Takes its own reference. The new decoder is retained before the old one is released, so
    // setting the same decoder again cannot drop its last reference.
    void setSource(video::VideoDecoder* decoder) override
    {
        if (decoder)
            decoder->addRef();
        if (m_source)
            m_source->release();
        m_source = decoder;
    }
    bool reset(int32_t format, int32_t width, int32_t height) override
    {
        // A reset bitmap no longer draws from its former decoder, so on-demand use needs
        // setSource() again afterwards.
        setSource(nullptr);
        m_format = format;
        m_width = width;
        m_height = height;
        // Rows are rounded up to 16 bytes: a width of 5 needs 20 bytes and takes 32, so callers
        // must step by the row size lock() reports.
        m_rowBytes = ((static_cast<ptrdiff_t>(width) * 4) + 15) & ~ptrdiff_t{15};
        // Only the owned format gets storage, cleared to zero; for other formats lock() returns
        // null.
        m_pixels.assign(format == video::kVideoBitmapOwned ? static_cast<size_t>(m_rowBytes) * height : 0, 0);
        ++resets;
        return true;
    }
    void setHasAlpha(bool alpha) override { hasAlpha = alpha; }
    uint8_t* lock(ptrdiff_t& rowBytes) override
    {
        ++locks;
        rowBytes = m_rowBytes;
        return m_pixels.empty() ? nullptr : m_pixels.data();
    }
    void unlock() override { ++unlocks; }

    // Blue is the lowest byte in memory and alpha the highest. The position must lie inside a
    // bitmap that has storage.
    uint32_t pixel(int32_t x, int32_t y) const
    {
        const uint8_t* p = m_pixels.data() + m_rowBytes * y + x * 4;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    // The picture as 0xAARRGGBB words, top row first: the bitmap's own pixels, or for a
    // format-6 bitmap the rows its source decoder supplies.
    std::vector<uint32_t> picture() const;

    bool hasAlpha = false;
    int32_t resets = 0;
    int32_t locks = 0;
    int32_t unlocks = 0;

private:
    int32_t m_format = video::kVideoBitmapNone;
    int32_t m_width = 0, m_height = 0;
    ptrdiff_t m_rowBytes = 0;
    std::vector<uint8_t> m_pixels;
    video::VideoDecoder* m_source = nullptr;
};

class TestVideoObject final : public video::VideoObject {
public:
    TestVideoObject(int32_t codec, int32_t width, int32_t height, uint8_t flags = 0)
        : codec(codec), widthPixels(width), heightPixels(height), flags(flags)
    {
    }
    ~TestVideoObject() override { setVideoStream(nullptr); }
    video::VideoBitmap* bitmap() override { return &memory; }
    int32_t codecId() const override { return codec; }
    uint8_t videoFlags() const override { return flags; }
    // A pixel is 20 twips, so 176 pixels give 3520.
    int32_t widthTwips() const override { return widthPixels * 20; }
    int32_t heightTwips() const override { return heightPixels * 20; }
    bool rotatedOrSkewed() const override { return rotated; }
    void freeEdges() override { ++edgesFreed; }
    // Takes over the caller's reference without adding one, unlike setSource() on the bitmap.
    void setVideoStream(video::VideoDecoder* d) override
    {
        if (decoder)
            decoder->release();
        decoder = d;
    }

    MemoryVideoBitmap memory;
    int32_t codec;
    int32_t widthPixels, heightPixels;
    uint8_t flags;
    bool rotated = false;
    int32_t edgesFreed = 0;
    video::VideoDecoder* decoder = nullptr;
};

}  // namespace vx::testvideo
