// The video decoder objects: the two ways a picture reaches a bitmap, bitmap preparation,
// reference counts, size changes and refused messages (H.263 here; VP6 in its own test).

#include "media/video/H263EncoderStream.h"
#include "media/video/H263VideoDecoder.h"
#include "tools/video/TestPictures.h"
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

namespace vx::video {
namespace {

// Camera frames of the moving scene, bottom-up 24-bit rows.
std::vector<uint8_t> cameraPixels(int32_t width, int32_t height, int32_t frame)
{
    testvideo::Picture p = testvideo::movingScene(width, height, frame, 3, 4);
    std::vector<uint8_t> flipped(p.pixels.size());
    size_t row = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < height; ++y)
        std::copy(p.pixels.begin() + static_cast<ptrdiff_t>(row * y), p.pixels.begin() + static_cast<ptrdiff_t>(row * (y + 1)),
                  flipped.begin() + static_cast<ptrdiff_t>(row * (height - 1 - y)));
    return flipped;
}

uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

TEST(EncoderStream, PictureSequenceKeyFramesAndDecodableMessages)
{
    CameraSettings settings{4, 0, 50};
    H263EncoderStream stream;
    stream.setClock(testClock);
    VideoDecoder* decoder = VideoDecoder::create(kCodecH263);
    std::vector<uint8_t> firsts;
    for (int32_t i = 0; i < 6; ++i) {
        std::vector<uint8_t> pixels = cameraPixels(80, 64, i);
        CameraFrame frame(&settings, 80, 64, 15.0f);
        frame.setPixels(pixels.data());
        int32_t motion = -1;
        auto message = stream.encodeFrame(frame, motion);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->type, 9);
        EXPECT_GE(motion, 0);
        firsts.push_back(message->payload[0]);
        EXPECT_TRUE(decoder->decodeMessage(nullptr, message->payload.data(), message->payload.size(), true)) << i;
    }
    // Key, disposable, inter, disposable, then the interval's next key frame.
    EXPECT_EQ(firsts, (std::vector<uint8_t>{0x12, 0x32, 0x22, 0x32, 0x12, 0x32}));
    // A new size makes a new encoder whose first frame is a key frame.
    std::vector<uint8_t> pixels = cameraPixels(48, 32, 0);
    CameraFrame small(&settings, 48, 32, 15.0f);
    small.setPixels(pixels.data());
    int32_t motion = 0;
    auto message = stream.encodeFrame(small, motion);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload[0], 0x12);
    decoder->release();
}

TEST(EncoderStream, RateLimitDropsWhileOverBandwidthAndRestartsWithAKeyFrame)
{
    H263EncoderStream stream;
    stream.setClock(testClock);
    std::vector<uint8_t> firsts;
    for (auto [bandwidth, quality] : {std::pair{0, 90}, std::pair{100, 0}, std::pair{100, 90}}) {
        CameraSettings settings{100, bandwidth, quality};
        int32_t sent = 0, dropped = 0;
        bool keyAfterDrop = true, previousDropped = false;
        for (int32_t i = 0; i < 12; ++i) {
            g_now += 100;
            std::vector<uint8_t> pixels = cameraPixels(64, 48, i);
            CameraFrame frame(&settings, 64, 48, 10.0f);
            frame.setPixels(pixels.data());
            int32_t motion = 0;
            auto message = stream.encodeFrame(frame, motion);
            if (!message) {
                ++dropped;
                previousDropped = true;
                continue;
            }
            ++sent;
            if (previousDropped)
                keyAfterDrop &= message->payload[0] == 0x12;
            previousDropped = false;
        }
        if (bandwidth == 100 && quality == 90) {
            // Each frame is far more than 100 bytes a second: most are dropped.
            EXPECT_GT(dropped, 0);
            EXPECT_GT(sent, 0);
            EXPECT_TRUE(keyAfterDrop);
        } else {
            EXPECT_EQ(dropped, 0) << bandwidth << " " << quality;
        }
    }
}

// Aiming at a bandwidth, a picture gets the bandwidth's share of one frame at the camera's
// frame rate: after a change of mode to three times the frames, a second of them is about
// the bandwidth still.
TEST(EncoderStream, BandwidthIsSharedByTheFramesOfTheCurrentRate)
{
    H263EncoderStream stream;
    stream.setClock(testClock);
    CameraSettings settings{1000, 15000, 0};
    auto second = [&](float rate, int32_t width, int32_t height) {
        size_t bytes = 0;
        for (int32_t i = 0; i < int32_t(rate); ++i) {
            std::vector<uint8_t> pixels = cameraPixels(width, height, i);
            CameraFrame frame(&settings, width, height, rate);
            frame.setPixels(pixels.data());
            int32_t motion = 0;
            auto message = stream.encodeFrame(frame, motion);
            if (message && message->payload[0] != 0x12)
                bytes += message->payload.size();  // the inter pictures
        }
        return bytes * size_t(rate) / size_t(rate - 1);
    };
    EXPECT_LT(second(10.0f, 176, 144), 15000u * 13 / 10);
    EXPECT_LT(second(30.0f, 176, 144), 15000u * 13 / 10);
    EXPECT_LT(second(30.0f, 160, 120), 15000u * 13 / 10);  // a new mode with a new size
}

TEST(EncoderStream, RateMeterKeepsAboutOneSecondOfFrames)
{
    RateMeter meter;
    meter.addSample(100, 10.0f, 1000);  // the first only records its time
    EXPECT_EQ(meter.sampleCount(), 0u);
    for (uint32_t t = 1100; t <= 3000; t += 100)
        meter.addSample(t % 200 ? 0 : 500, 10.0f, t);
    EXPECT_EQ(meter.sampleCount(), 10u);
    RateMeter::Rates r = meter.rates();
    EXPECT_DOUBLE_EQ(r.bytesPerSecond, 2500.0);   // 5 x 500 bytes over 1000 ms
    EXPECT_DOUBLE_EQ(r.framesPerSecond, 5.0);
    for (uint32_t t = 3100; t <= 4500; t += 100)
        meter.addSample(0, 10.0f, t);  // no sending frames: samples are kept until one sends
    EXPECT_GT(meter.sampleCount(), 10u);
    meter.clear();
    EXPECT_DOUBLE_EQ(meter.rates().bytesPerSecond, 0.0);
}

}  // namespace
}  // namespace vx::video
