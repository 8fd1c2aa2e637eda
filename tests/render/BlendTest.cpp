/*
 * Checks the integer arithmetic of pixel compositing against worked values: division by 255,
 * source-over, a table of blend modes, and packed pixel formats. Colours are already multiplied by
 * their alpha. The blend calls overwrite their destination argument, so each starts from a fresh
 * one, and comparisons are exact, so changed rounding can fail them.
 */
#include "render/Blend.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

WidePixel grey(int c, int a) { return WidePixel{uint16_t(c), uint16_t(c), uint16_t(c), uint16_t(a)}; }

TEST(Blend, Divide255)
{
    EXPECT_EQ(divide255(0), 0);
    EXPECT_EQ(divide255(255 * 255), 255);
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ(divide255(255 * s), s);
}

TEST(Blend, SourceOver)
{
    WidePixel d{10, 20, 30, 255};
    sourceOverPixel(WidePixel{1, 2, 3, 255}, d);
    EXPECT_EQ(d, (WidePixel{1, 2, 3, 255}));
    WidePixel e{10, 20, 30, 40};
    sourceOverPixel(WidePixel{}, e);
    EXPECT_EQ(e, (WidePixel{10, 20, 30, 40}));
    // The source adds its 64 unscaled: 64 + 200 * 127 / 255 is about 163.6, expected as 164.
    WidePixel f = grey(200, 255);
    sourceOverPixel(grey(64, 128), f);
    EXPECT_EQ(f, (WidePixel{164, 164, 164, 255}));
}

struct ModeCase {
    int mode;
    WidePixel source;
    WidePixel destination;
    WidePixel expected;
};

TEST(Blend, ModeExamples)
{
    // Add clamps 200 + 100 to 255. Subtract leaves 200 - 50 = 150 in the colours but adds the
    // alphas, 50 + 200 = 250.
    const ModeCase cases[] = {
        {kBlendMultiply, grey(255, 255), WidePixel{10, 99, 200, 255}, WidePixel{10, 99, 200, 255}},
        {kBlendScreen, grey(0, 255), WidePixel{10, 99, 200, 255}, WidePixel{10, 99, 200, 255}},
        {kBlendScreen, grey(0, 0), WidePixel{10, 20, 30, 100}, WidePixel{10, 20, 30, 100}},
        {kBlendAdd, grey(200, 200), grey(100, 100), grey(255, 255)},
        {kBlendSubtract, grey(50, 50), grey(200, 200), WidePixel{150, 150, 150, 250}},
        {kBlendAlpha, grey(0, 128), grey(255, 255), grey(127, 127)},
        {kBlendErase, grey(0, 128), grey(255, 255), grey(126, 126)},
        {kBlendDifference, grey(255, 255), grey(55, 255), grey(200, 255)},
        {kBlendInvert, grey(0, 255), grey(55, 255), grey(200, 255)},
        {kBlendLighten, grey(100, 255), grey(50, 255), grey(100, 255)},
        {kBlendDarken, grey(100, 255), grey(50, 255), grey(50, 255)},
        // Overlay switches formula at an opaque destination between 127 and 128.
        {kBlendOverlay, grey(100, 255), grey(127, 255), grey(divide255((2 * 127) * 100), 255)},
        {kBlendOverlay, grey(100, 255), grey(128, 255),
         grey(100 + 128 + divide255((255 - 200) * 128 + (100 - 255) * 255), 255)},
        {kBlendHardlight, grey(200, 255), grey(100, 255),
         grey(200 + 100 + divide255((255 - 400) * 100 + (200 - 255) * 255), 255)},
        // Unknown modes composite like normal.
        {99, grey(64, 128), grey(200, 255), grey(164, 255)},
    };
    for (const ModeCase& c : cases) {
        WidePixel d = c.destination;
        blendPixel(c.source, d, c.mode);
        EXPECT_EQ(d, c.expected) << "mode " << c.mode;
        WidePixel span[3] = {c.destination, c.destination, c.destination};
        // The source is one pixel, so the final true must make the span reuse it; stepping on
        // would read past c.source. The last pixel shows the reuse held.
        blendSpan(&c.source, span, 3, c.mode, true);
        EXPECT_EQ(span[2], c.expected) << "span mode " << c.mode;
    }
}

TEST(Blend, UnionAlphaBelowOpaque)
{
    // Neither alpha is opaque, so they join as 60 + 100 * (255 - 60) / 255, about 136.
    WidePixel d = grey(50, 100);
    blendPixel(grey(60, 60), d, kBlendScreen);
    EXPECT_EQ(d.alpha, 60 + divide255(100 * 195));
}

TEST(Blend, NamesInModeOrder)
{
    // A name inserted or dropped before index 11 shifts both later checks.
    EXPECT_STREQ(kBlendModeNames[0], "opaque");
    EXPECT_STREQ(kBlendModeNames[11], "alpha");
    EXPECT_STREQ(kBlendModeNames[14], "hardlight");
}

TEST(Blend, PackedConversions)
{
    // Each five-bit field holds 12 and widens to 95; repeating its high bits would give 99.
    EXPECT_EQ(widePixelFrom555(0x318C), (WidePixel{95, 95, 95, 255}));
    // Fields run blue, green, red, so red 8 packs to 1, while green 128 packs to 16 in five bits
    // and 32 in six.
    WidePixel p{0xff, 0x80, 0x08, 255};
    EXPECT_EQ(widePixelTo555(p), uint16_t(1 << 10 | 16 << 5 | 31));
    EXPECT_EQ(widePixelTo565(p), uint16_t(1 << 11 | 32 << 5 | 31));
    const uint8_t bgra[4] = {1, 2, 3, 4};
    EXPECT_EQ(widePixelFromBgra(bgra), (WidePixel{1, 2, 3, 4}));
}

} // namespace
} // namespace vx
