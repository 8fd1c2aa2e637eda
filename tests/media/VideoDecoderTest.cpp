// The video decoder objects: the two ways a picture reaches a bitmap, bitmap preparation,
// reference counts, size changes and refused messages (H.263 here; VP6 in its own test).

#include "media/video/H263VideoDecoder.h"
#include "tools/video/H263Streams.h"
#include "tools/video/MemoryVideoBitmap.h"

#include <gtest/gtest.h>

namespace vx::video {
namespace {

using testvideo::TestVideoObject;

std::vector<testvideo::EncodedFrame> stream(int32_t width, int32_t height, int32_t frames)
{
    testvideo::H263StreamOptions o;
    o.width = width;
    o.height = height;
    o.frames = frames;
    return testvideo::encodeH263Stream(o);
}

TEST(VideoDecoderObject, BitmapFormatFollowsTheObjectAndOnDemandRowsMatchTheConversion)
{
    auto frames = stream(64, 48, 2);
    struct Case {
        bool rotated;
        uint8_t flags;
        int32_t format;
    };
    // Plain objects take pixels on demand; rotation or smoothing make an owned bitmap.
    for (Case c : {Case{false, 0, kVideoBitmapOnDemand}, Case{true, 0, kVideoBitmapOwned},
                   Case{false, 1, kVideoBitmapOwned}}) {
        TestVideoObject object(kCodecH263, 64, 48, c.flags);
        object.rotated = c.rotated;
        VideoDecoder* decoder = VideoDecoder::createForVideoObject(object);
        ASSERT_NE(decoder, nullptr);
        for (const auto& f : frames)
            ASSERT_TRUE(decoder->decodeFrameTag(&object, f.bytes.data(), f.bytes.size()));
        EXPECT_EQ(object.memory.format(), c.format);
        EXPECT_EQ(object.memory.resets, 1);  // prepared once, kept while the size holds
        if (c.format == kVideoBitmapOnDemand) {
            EXPECT_EQ(object.memory.source(), decoder);
            EXPECT_EQ(decoder->references(), 2);  // the object and the bitmap
            // The rows the renderer pulls are the run conversion of the picture.
            std::vector<uint32_t> rows = object.memory.picture();
            uint32_t pixel;
            decoder->fetchPixel(10, 20, &pixel);
            EXPECT_NEAR(static_cast<int>(rows[20 * 64 + 10] & 255), static_cast<int>(pixel & 255), 3);
        }
    }
}

TEST(VideoDecoderObject, SizeChangeRebuildsTheCodecAndDecodesTheSameFrame)
{
    VideoDecoder* decoder = VideoDecoder::create(kCodecH263);
    ASSERT_NE(decoder, nullptr);
    TestVideoObject object(kCodecH263, 64, 48);
    auto a = stream(64, 48, 1);
    auto b = stream(96, 32, 1);
    ASSERT_TRUE(decoder->decodeFrameTag(&object, a[0].bytes.data(), a[0].bytes.size()));
    ASSERT_TRUE(decoder->decodeFrameTag(&object, b[0].bytes.data(), b[0].bytes.size()));
    EXPECT_EQ(object.memory.width(), 96);
    EXPECT_EQ(static_cast<H263VideoDecoder*>(decoder)->codec()->width(), 96);
    EXPECT_EQ(decoder->framesDecoded(), 2u);
    // A damaged header leaves the bitmap and the picture alone.
    std::vector<uint8_t> junk = {0, 0, 0x80, 0x55};
    EXPECT_FALSE(decoder->decodeFrameTag(&object, junk.data(), junk.size()));
    EXPECT_EQ(object.memory.width(), 96);
    // A header announcing an enormous picture is refused before anything is allocated.
    std::vector<uint8_t> huge = {0, 0, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x40, 0, 0};
    EXPECT_FALSE(decoder->decodeFrameTag(&object, huge.data(), huge.size()));
    // Messages: frame type 0 is refused; a key frame message decodes.
    std::vector<uint8_t> message = {0x02};
    message.insert(message.end(), a[0].bytes.begin(), a[0].bytes.end());
    EXPECT_FALSE(decoder->decodeMessage(nullptr, message.data(), message.size(), true));
    message[0] = 0x12;
    EXPECT_TRUE(decoder->decodeMessage(nullptr, message.data(), message.size(), true));
    EXPECT_TRUE(decoder->isKeyFrame(nullptr, a[0].bytes.data(), a[0].bytes.size()));
    decoder->release();
}

TEST(VideoDecoderObject, RowCache)
{
    VideoDecoder* decoder = VideoDecoder::create(kCodecH263);
    ASSERT_NE(decoder->rowBuffer(64), nullptr);
    EXPECT_TRUE(decoder->rowCacheMiss(5 << 16 | 3, 10));
    EXPECT_FALSE(decoder->rowCacheMiss(5 << 16 | 3, 8));
    EXPECT_TRUE(decoder->rowCacheMiss(5 << 16 | 3, 12));
    decoder->rowBuffer(1024);  // a larger buffer forgets the cached row
    EXPECT_TRUE(decoder->rowCacheMiss(5 << 16 | 3, 12));
    EXPECT_EQ(VideoDecoder::create(7), nullptr);
    decoder->release();
}

}  // namespace
}  // namespace vx::video
