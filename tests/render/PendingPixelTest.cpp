// The pending partial pixel of supersampled rows, summed and put packed four channels
// to a 64-bit word: the packed arithmetic gives what the channel-by-channel routines
// give (source-over for every source alpha a partial pixel can carry, the 32-bit
// conversions, channels above 255 included), and a partial pixel goes over what each
// kind of 32-bit target holds.

#include "RasterTestSupport.h"

#include "render/Blend.h"
#include "render/PackedWidePixel.h"

#include <gtest/gtest.h>

#include <random>

namespace vx {
namespace {

TEST(PackedWidePixel, SourceOverMatchesChannelByChannel)
{
    std::mt19937 rng(1215);
    const uint16_t edges[] = {0, 1, 127, 128, 254, 255};
    for (int alpha = 0; alpha <= 254; ++alpha) {
        for (int round = 0; round < 400; ++round) {
            // Source channels may exceed their alpha (colour transforms), up to 255.
            auto channel = [&] { return round < 6 ? edges[round] : uint16_t(rng() % 256); };
            const WidePixel source{channel(), channel(), channel(), uint16_t(alpha)};
            WidePixel destination{channel(), channel(), channel(), channel()};
            const uint64_t packed = packedSourceOver(packWidePixel(source), packWidePixel(destination));
            sourceOverPixel(source, destination);
            ASSERT_EQ(unpackWidePixel(packed), destination) << "alpha " << alpha << " round " << round;
        }
    }
}

TEST(PackedWidePixel, ArgbConversionsMatchTheWidePixelOnes)
{
    std::mt19937 rng(20261215);
    for (int round = 0; round < 20000; ++round) {
        const uint32_t argb = uint32_t(rng());
        ASSERT_EQ(unpackWidePixel(packedFromArgb(argb)), widePixelFromArgb(argb));
        // A blend of channels above 255 keeps each channel's low byte only.
        const WidePixel wide{uint16_t(rng() % 511), uint16_t(rng() % 511), uint16_t(rng() % 511),
                             uint16_t(rng() % 511)};
        ASSERT_EQ(packedToArgb(packWidePixel(wide)), widePixelToArgb(wide));
    }
}

// Columns 10.25 to 12.5 at factor 4 in a translucent colour: pixel 10 holds 12 of its
// 16 samples, pixel 12 eight; both are put over the destination as the target reads it
// (alpha 255 without an alpha channel, white of alpha 0 when the destination is not
// valid yet).
TEST(PendingPixel, PartialPixelsGoOverEachKindOf32BitTarget)
{
    const uint32_t fill = 0x80402010u, colour = 0x90306090u;
    struct Case {
        uint8_t format;
        uint8_t destValid;
        WidePixel destination;
    } cases[] = {
        {kFormat32Alpha, 1, widePixelFromArgb(fill)},
        {kFormat32, 1, widePixelFromArgb(fill | 0xff000000u)},
        {kFormat32Alpha, 0, WidePixel{255, 255, 255, 0}},
        {kFormat32, 0, WidePixel{255, 255, 255, 0}},
    };
    for (const Case& k : cases) {
        test::Canvas c(16, 1, fill, k.format);
        c.raster.destValid = k.destValid;
        c.begin(4);
        auto source = test::solidSource(c.raster, colour);
        test::EdgeList edges;
        edges.rect(41, 0, 50, 4, source.get());
        c.raster.paintEdges(edges.head, source.get(), nullptr, nullptr);
        c.raster.flush();
        for (auto [x, samples] : {std::pair{10, 12}, std::pair{12, 8}}) {
            const WidePixel s = widePixelFromArgb(colour);
            const WidePixel average{uint16_t(s.blue * samples >> 4), uint16_t(s.green * samples >> 4),
                                    uint16_t(s.red * samples >> 4), uint16_t(s.alpha * samples >> 4)};
            WidePixel expected = k.destination;
            sourceOverPixel(average, expected);
            EXPECT_EQ(c.at(x, 0), widePixelToArgb(expected))
                << "format " << int(k.format) << " valid " << int(k.destValid) << " x " << x;
        }
        EXPECT_EQ(c.at(9, 0), fill);
        EXPECT_EQ(c.at(13, 0), fill);
    }
}

} // namespace
} // namespace vx
