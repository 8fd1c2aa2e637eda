/*
 * Checks how a ColorTransform sets its flags, combines with another transform, and changes packed
 * colours, wide pixels and gradients. Each channel becomes value * multiplier / 256 + addition, so
 * 256 means unchanged. The tests build their transforms through make, which refreshes the flags
 * after writing the fields.
 */
#include "render/ColorTransform.h"

#include "render/GradientRecord.h"
#include "render/WidePixel.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Arguments come in pairs of multiplier and addition, in the order alpha, red, green, blue.
ColorTransform make(int aM, int aA, int rM, int rA, int gM, int gA, int bM, int bA)
{
    ColorTransform t;
    t.alphaMul = int16_t(aM);
    t.alphaAdd = int16_t(aA);
    t.redMul = int16_t(rM);
    t.redAdd = int16_t(rA);
    t.greenMul = int16_t(gM);
    t.greenAdd = int16_t(gA);
    t.blueMul = int16_t(bM);
    t.blueAdd = int16_t(bA);
    t.updateFlags();
    return t;
}

TEST(ColorTransform, FlagsFollowValues)
{
    EXPECT_EQ(make(256, 0, 256, 0, 256, 0, 256, 0).flags, 0u);
    EXPECT_EQ(make(256, 0, 255, 0, 256, 0, 256, 0).flags, 1u);
    EXPECT_EQ(make(256, 0, 256, 0, 256, 0, 256, -1).flags, 2u);
    // Bit 0 means some multiplier differs from 256 and bit 1 that some addition is not zero; alpha
    // counts like the colours.
    EXPECT_EQ(make(0, 1, 256, 0, 256, 0, 256, 0).flags, 3u);
}

TEST(ColorTransform, ConcatWithIdentityKeepsOtherExactly)
{
    ColorTransform odd = make(-300, 17, 1000, -5, 3, 2, 256, 9);
    ColorTransform id;
    ColorTransform a = odd;
    a.concat(id);
    EXPECT_TRUE(ColorTransform::equals(a, odd));
    ColorTransform b = id;
    b.concat(odd);
    EXPECT_TRUE(ColorTransform::equals(b, odd));
}

TEST(ColorTransform, ConcatAppliesOtherFirst)
{
    // other: halve red then add 10; this: add 100 then double.
    ColorTransform outer = make(256, 0, 512, 100, 256, 0, 256, 0);
    ColorTransform inner = make(256, 0, 128, 10, 256, 0, 256, 0);
    outer.concat(inner);
    EXPECT_EQ(outer.redMul, 256);
    // The inner addition passes through the outer multiplier: 10 * 512 / 256 = 20.
    EXPECT_EQ(outer.redAdd, 100 + 20);
    // Results past the 16-bit range stay at its ends rather than wrap to the other sign.
    ColorTransform big = make(256, 0, 3072, 0, 256, 0, -3072, 0);
    big.concat(make(256, 0, 3072, 0, 256, 0, 3072, 30000));
    // 3072 * 3072 / 256 is 36864, above the limit of 32767. The blue addition would be -3072 *
    // 30000 / 256 = -360000.
    EXPECT_EQ(big.redMul, 32767);
    EXPECT_EQ(big.blueMul, -32768);
    EXPECT_EQ(big.blueAdd, -32768);
}

TEST(ColorTransform, ApplyInvertsAndClamps)
{
    ColorTransform invert = make(256, 0, -256, 255, 256, 0, 256, 0);
    // Red is the lowest byte of the packed value that apply takes, so the mask 0xff reads the
    // inverted channel.
    EXPECT_EQ(invert.apply(0xff000000u) & 0xff, 255u);
    EXPECT_EQ(invert.apply(0xff0000ffu) & 0xff, 0u);
    // 300 becomes 255 and -20 becomes 0; alpha is the top byte.
    ColorTransform t = make(256, -20, 256, 45, 256, 0, 256, 0);
    EXPECT_EQ(t.apply(0x0000ffffu) & 0xff, 255u);
    EXPECT_EQ(t.apply(0x0000ffffu) >> 24, 0u);
    EXPECT_EQ(ColorTransform{}.apply(0x12345678u), 0x12345678u);
}

TEST(ColorTransform, ApplyToColorsAddsOnlyWhenNoMultipliers)
{
    WidePixel p{10, 20, 250, 100};
    make(256, -200, 256, 10, 256, 0, 256, 0).applyToColors(&p, 1);
    EXPECT_EQ(p, (WidePixel{10, 20, 255, 0}));
    WidePixel q{10, 20, 30, 200};
    make(128, 0, 256, 0, 256, 0, 512, 1).applyToColors(&q, 1);
    // Wide pixels list blue first: 10 * 2 + 1 = 21. Halving alpha leaves the colours alone, as
    // green and red show.
    EXPECT_EQ(q, (WidePixel{21, 20, 30, 100}));
}

TEST(ColorTransform, ApplyToGradientLimitsCountOnlyWhenActive)
{
    GradientRecord g;
    g.count = 40;
    for (auto& c : g.colours)
        c = {100, 100, 100, 200};
    ColorTransform{}.applyToGradient(g);
    EXPECT_EQ(g.count, 40);
    // Only additions: still the full multiply-add form.
    make(256, 0, 256, 0, 256, -50, 256, 0).applyToGradient(g);
    // An active transform cuts the count from 40 to 16, while the identity above left it alone.
    EXPECT_EQ(g.count, 16);
    EXPECT_EQ(g.colours[15], (GradientRecord::Colour{100, 50, 100, 200}));
}

TEST(ColorTransform, AlphaPredicates)
{
    EXPECT_TRUE(make(128, 0, 256, 0, 256, 0, 256, 0).isAlphaScaleOnly());
    // A multiplier above 256 would raise alpha, so it does not count as a plain scale.
    EXPECT_FALSE(make(300, 0, 256, 0, 256, 0, 256, 0).isAlphaScaleOnly());
    EXPECT_FALSE(make(128, 1, 256, 0, 256, 0, 256, 0).isAlphaScaleOnly());
    EXPECT_TRUE(make(255, 0, 256, 0, 256, 0, 256, 0).reducesAlpha());
    EXPECT_TRUE(make(256, -1, 256, 0, 256, 0, 256, 0).reducesAlpha());
    // Removing red entirely does not matter here; only the alpha pair is considered.
    EXPECT_FALSE(make(256, 0, 0, 0, 256, 0, 256, 0).reducesAlpha());
    EXPECT_FALSE(ColorTransform{}.reducesAlpha());
}

} // namespace
} // namespace vx
