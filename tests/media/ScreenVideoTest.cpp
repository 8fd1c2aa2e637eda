// Screen video, both versions: pictures from our own writer decode to the writer's
// expected pictures; damaged and out-of-order blocks fail the frame without harm.

#include "media/video/ScreenVideoDecoder.h"
#include "tools/video/MemoryVideoBitmap.h"
#include "tools/video/ScreenVideoWriter.h"
#include "tools/video/TestPictures.h"

#include <gtest/gtest.h>

namespace vx::video {
namespace {

using testvideo::ScreenBlockCoding;
using testvideo::ScreenVideoWriter;

std::vector<uint32_t> scene(int32_t width, int32_t height, int32_t frame)
{
    testvideo::Picture p = testvideo::movingScene(width, height, frame, 4, 5);
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint32_t>(p.pixels[i * 4]) | static_cast<uint32_t>(p.pixels[i * 4 + 1]) << 8 |
                 static_cast<uint32_t>(p.pixels[i * 4 + 2]) << 16;
    return out;
}

bool decode(ScreenVideoDecoder& decoder, const std::vector<uint8_t>& packet)
{
    return decoder.decodeFrameTag(nullptr, packet.data(), packet.size());
}

TEST(ScreenVideo, FirstVersionGridRemaindersAndUnchangedBlocks)
{
    // 100 x 50 in 32 x 32 blocks: 4 x 2 blocks, the last column 4 wide, the top band 18 high.
    ScreenVideoWriter writer(1, 100, 50, 32, 32);
    EXPECT_EQ(writer.columns(), 4);
    EXPECT_EQ(writer.rows(), 2);
    ScreenVideoDecoder decoder;
    std::vector<uint32_t> first = scene(100, 50, 0);
    ASSERT_TRUE(decode(decoder, writer.frame(first, true, ScreenBlockCoding::Plain)));
    EXPECT_EQ(decoder.picture(), writer.expected());
    // Every block unchanged: the same picture again.
    ASSERT_TRUE(decode(decoder, writer.frame(scene(100, 50, 3), false, ScreenBlockCoding::Skip)));
    EXPECT_EQ(decoder.picture(), writer.expected());
    // Only the bottom-left block changes.
    std::vector<uint32_t> next = scene(100, 50, 4);
    ASSERT_TRUE(decode(decoder, writer.frame(next, false, [](int32_t c, int32_t r) {
        return c == 0 && r == 0 ? ScreenBlockCoding::Plain : ScreenBlockCoding::Skip;
    })));
    EXPECT_EQ(decoder.picture(), writer.expected());
    EXPECT_EQ(decoder.picture()[49 * 100 + 0], 0xFF000000u | next[49 * 100 + 0]);
    EXPECT_TRUE(decoder.isKeyFrame(nullptr, std::vector<uint8_t>{0x13, 0, 0, 0, 0}.data(), 5));
    EXPECT_FALSE(decoder.isKeyFrame(nullptr, std::vector<uint8_t>{0x13, 0, 0, 0}.data(), 4));
}

TEST(ScreenVideo, SizeChangeDrawsBlackUntilBlocksArrive)
{
    ScreenVideoDecoder decoder;
    ScreenVideoWriter big(1, 64, 64, 32, 32);
    ASSERT_TRUE(decode(decoder, big.frame(scene(64, 64, 0), true, ScreenBlockCoding::Plain)));
    ScreenVideoWriter small(1, 48, 40, 16, 16);
    ASSERT_TRUE(decode(decoder, small.frame(scene(48, 40, 1), true, [](int32_t c, int32_t) {
        return c == 1 ? ScreenBlockCoding::Plain : ScreenBlockCoding::Skip;
    })));
    std::vector<uint32_t> shown = decoder.picture();
    EXPECT_EQ(shown, small.expected());
    EXPECT_EQ(shown[0], 0xFF000000u);
}

TEST(ScreenVideo, SecondVersionPalettePrimedAndDifferentialBlocks)
{
    ScreenVideoWriter writer(2, 80, 48, 32, 16);
    ScreenVideoDecoder decoder;
    // Palette-coded blocks under the default palette (exact entries and 15-bit colours).
    ASSERT_TRUE(decode(decoder, writer.frame(scene(80, 48, 0), true, ScreenBlockCoding::Palette)));
    EXPECT_EQ(decoder.picture(), writer.expected());
    // Plain, then primed and differential blocks against those pixels.
    ASSERT_TRUE(decode(decoder, writer.frame(scene(80, 48, 1), false, ScreenBlockCoding::Plain)));
    ASSERT_TRUE(decode(decoder, writer.frame(scene(80, 48, 2), false, [](int32_t c, int32_t r) {
        return (c + r) % 2 ? ScreenBlockCoding::Primed : ScreenBlockCoding::Differential;
    })));
    EXPECT_EQ(decoder.picture(), writer.expected());
    // A new palette goes before the image blocks and stays for later frames; one that does
    // not inflate to 384 bytes keeps the palette.
    std::vector<uint32_t> colours(128);
    for (uint32_t i = 0; i < 128; ++i)
        colours[i] = i * 0x020201;
    writer.sendPalette(colours);
    ASSERT_TRUE(decode(decoder, writer.frame(scene(80, 48, 3), false, ScreenBlockCoding::Palette)));
    EXPECT_EQ(decoder.picture(), writer.expected());
    EXPECT_EQ(decoder.palette()[5], 5u * 0x020201);
    writer.sendPalette(std::vector<uint32_t>(100, 0x123456));
    ASSERT_TRUE(decode(decoder, writer.frame(scene(80, 48, 4), false, ScreenBlockCoding::Skip)));
    EXPECT_EQ(decoder.palette()[5], 5u * 0x020201);
}

TEST(ScreenVideo, PrimedOrDifferentialBlockWithoutAFullDecodeFailsTheFrame)
{
    for (ScreenBlockCoding coding : {ScreenBlockCoding::Primed, ScreenBlockCoding::Differential}) {
        ScreenVideoWriter writer(2, 32, 32, 16, 16);
        ScreenVideoDecoder decoder;
        EXPECT_FALSE(decode(decoder, writer.frame(scene(32, 32, 0), true, coding)));
    }
}

TEST(ScreenVideo, DamagedPacketsFailWithoutHarm)
{
    ScreenVideoWriter writer(2, 64, 32, 16, 16);
    ScreenVideoDecoder decoder;
    std::vector<uint8_t> good = writer.frame(scene(64, 32, 0), true, ScreenBlockCoding::Plain);
    ASSERT_TRUE(decode(decoder, good));
    std::vector<uint32_t> before = decoder.picture();
    // Every truncation of a later frame fails, or leaves a whole picture; none reads past.
    std::vector<uint8_t> next = writer.frame(scene(64, 32, 6), false, ScreenBlockCoding::Differential);
    for (size_t cut = 0; cut < next.size(); ++cut) {
        std::vector<uint8_t> part(next.begin(), next.begin() + static_cast<ptrdiff_t>(cut));
        EXPECT_FALSE(decode(decoder, part)) << cut;
    }
    // Differential rows beyond the block's height are refused.
    std::vector<uint8_t> rows = {0x26, 0x10, 16, 0x10, 16, 0};
    for (int i = 0; i < 8; ++i) {
        rows.insert(rows.end(), {0, 5, video::kScreenBlockDifferential, 12, 5, 0x78, 0x9c});
    }
    EXPECT_FALSE(decode(decoder, rows));
    EXPECT_FALSE(decode(decoder, {0x06, 0x10, 16, 0x10, 16, 0, 0}));  // no frame type
    EXPECT_FALSE(decode(decoder, {0x16, 0x10, 0, 0x10, 16, 0, 0}));   // zero width
}

// A damaged packet whose sizes read as another picture is refused, and the blocks stay as
// they were: the next frame, which changes one block, shows the others as before.
TEST(ScreenVideo, DamagedPacketOfAnotherSizeKeepsTheBlocks)
{
    for (int32_t version : {1, 2}) {
        SCOPED_TRACE(version);
        ScreenVideoWriter writer(version, 64, 32, 16, 16);
        ScreenVideoDecoder decoder;
        ASSERT_TRUE(decode(decoder, writer.frame(scene(64, 32, 0), true, ScreenBlockCoding::Plain)));
        const std::vector<uint32_t> before = decoder.picture();
        std::vector<uint8_t> garbled = writer.frame(scene(64, 32, 1), false, ScreenBlockCoding::Skip);
        garbled[2] = 128;  // an image 128 wide: more blocks than the packet holds
        EXPECT_FALSE(decode(decoder, garbled));
        EXPECT_EQ(decoder.imageWidth(), 64);
        EXPECT_EQ(decoder.picture(), before);
        ASSERT_TRUE(decode(decoder, writer.frame(scene(64, 32, 2), false, [](int32_t c, int32_t r) {
            return c == 1 && r == 0 ? ScreenBlockCoding::Plain : ScreenBlockCoding::Skip;
        })));
        EXPECT_EQ(decoder.picture(), writer.expected());
    }
}

TEST(ScreenVideo, DecoderObjectDrawsIntoAThirtyTwoBitBitmap)
{
    testvideo::TestVideoObject object(kCodecScreenVideo, 40, 30);
    VideoDecoder* decoder = VideoDecoder::createForVideoObject(object);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(object.decoder, decoder);
    ScreenVideoWriter writer(1, 40, 30, 16, 16);
    std::vector<uint8_t> packet = writer.frame(scene(40, 30, 2), true, ScreenBlockCoding::Plain);
    ASSERT_TRUE(decoder->decodeFrameTag(&object, packet.data(), packet.size()));
    EXPECT_EQ(object.memory.format(), kVideoBitmapOwned);
    EXPECT_EQ(object.memory.picture(), writer.expected());
    EXPECT_EQ(object.memory.locks, object.memory.unlocks);
    EXPECT_EQ(decoder->framesDecoded(), 1u);
    // Embedded second-version screen video gets no decoder.
    testvideo::TestVideoObject second(kCodecScreenVideo2, 40, 30);
    EXPECT_EQ(VideoDecoder::createForVideoObject(second), nullptr);
    VideoDecoder* streamed = VideoDecoder::create(kCodecScreenVideo2);
    ASSERT_NE(streamed, nullptr);
    EXPECT_TRUE(streamed->handlesCodec(3));
    EXPECT_TRUE(streamed->handlesCodec(6));
    EXPECT_FALSE(streamed->handlesCodec(2));
    streamed->release();
}

}  // namespace
}  // namespace vx::video
