/*
 * Tests gradients from the colour ramp outwards: ramp building and spreading first, then rows
 * sampled through a ramp, then ramp sharing, and last whole fills painted by the raster. The
 * black-to-white stops let a pixel's red channel stand for its ramp entry, so many checks compare
 * plain numbers. The sampling tests call the row functions directly with a ramp held by the
 * fixture. The raster tests set up the source and its matrix before paintEdges, and read pixels
 * only after flush.
 */
#include "render/Gradient.h"

#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vx {
namespace {

// Over ratios 0 to 255 the grey follows the entry number, so entry 128 holds 128; the final entry,
// 256, holds 255.
GradientRecord blackToWhite()
{
    GradientRecord g;
    g.count = 2;
    g.ratios[0] = 0;
    g.ratios[1] = 255;
    g.colours[0] = {0, 0, 0, 255};
    g.colours[1] = {255, 255, 255, 255};
    return g;
}

uint32_t red(uint32_t c) { return (c >> 16) & 0xff; }

TEST(Gradient, RampInterpolatesBetweenStops)
{
    uint32_t ramp[kRampSize];
    Gradient::buildRamp(ramp, blackToWhite(), 0);
    EXPECT_EQ(ramp[0], 0xff000000u);
    EXPECT_EQ(red(ramp[128]), 128u);
    EXPECT_EQ(ramp[256], 0xffffffffu);

    // A single stop at ratio 100 must fill the entries on both sides of it.
    GradientRecord one;
    one.count = 1;
    one.ratios[0] = 100;
    one.colours[0] = {10, 20, 30, 255};
    Gradient::buildRamp(ramp, one, 0);
    for (int i = 0; i < kRampSize; ++i)
        ASSERT_EQ(ramp[i], 0xff0a141eu) << i;
}

TEST(Gradient, EqualRatiosTakeEffectOneEntryLater)
{
    GradientRecord g;
    g.count = 3;
    g.ratios[0] = 0;
    // Two stops at ratio 0 enclose an interval of no width. Red still holds entry 1, and green
    // takes over from entry 2, where the expected value is green 253 and blue 2.
    g.ratios[1] = 0;
    g.ratios[2] = 255;
    g.colours[0] = {255, 0, 0, 255};
    g.colours[1] = {0, 255, 0, 255};
    g.colours[2] = {0, 0, 255, 255};
    uint32_t ramp[kRampSize];
    Gradient::buildRamp(ramp, g, 0);
    EXPECT_EQ(ramp[1], 0xffff0000u);
    // Entry 2 interpolates green to blue over 0..255.
    EXPECT_EQ(ramp[2], 0xff000000u | ((255 * 253 / 255) << 8) | (255 * 2 / 255));
}

TEST(Gradient, TransparentStopsClearColour)
{
    GradientRecord g = blackToWhite();
    g.colours[1] = {255, 255, 255, 0};
    uint32_t ramp[kRampSize];
    Gradient::buildRamp(ramp, g, 0);
    // The stop is white, but alpha 0 must clear the colour channels as well.
    EXPECT_EQ(ramp[256], 0u);
    // Half alpha premultiplies by (alpha + 1) >> 8.
    uint32_t mid = ramp[128];
    // Alpha falls to 255 - 128 = 127 while straight red is 128, so the stored red is 128 * 128 >>
    // 8 = 64.
    EXPECT_EQ(mid >> 24, 127u);
    EXPECT_EQ(red(mid), (128u * 128) >> 8);
}

TEST(Gradient, LinearRgbMiddleIsBrighter)
{
    uint32_t srgb[kRampSize], lin[kRampSize];
    Gradient::buildRamp(srgb, blackToWhite(), 0);
    Gradient::buildRamp(lin, blackToWhite(), 1);
    // Half of full light has an sRGB value well above 128, while black is the same either way.
    EXPECT_GT(red(lin[128]), red(srgb[128]));
    EXPECT_EQ(lin[0], 0xff000000u);
}

TEST(Gradient, SpreadRules)
{
    // Reflect gives 511 - 300 = 211, repeat 300 - 256 = 44, and pad stops at 256. Below zero,
    // reflect mirrors between entries, so -1 lands on 0.
    EXPECT_EQ(Gradient::spread(300, kGradientReflect), 211);
    EXPECT_EQ(Gradient::spread(300, kGradientRepeat), 44);
    EXPECT_EQ(Gradient::spread(300, 0), 256);
    EXPECT_EQ(Gradient::spread(-5, 0), 0);
    EXPECT_EQ(Gradient::spread(-1, kGradientReflect), 0);
}

// The fill points into the ramp of the same object, so a copied fixture would still read the first
// one's ramp.
struct FillFixture {
    GradientFill fill;
    uint32_t ramp[kRampSize];
    explicit FillFixture(int kind, uint8_t flags = 0)
    {
        fill.kind = kind;
        fill.flags = flags;
        fill.gradient = blackToWhite();
        // Built with flags 0 whatever the fixture's own flags are.
        Gradient::buildRamp(ramp, fill.gradient, 0);
        fill.ramp = ramp;
        // The identity inverse: pixel x is gradient x (in 24.8 both ways).
        fill.inverse = Matrix::identity(false);
    }
};

TEST(Gradient, LinearPadEnds)
{
    FillFixture f(kGradientLinear);
    // gx = 0x400000 (the right edge of the square) is pixel 0x4000: entry 256.
    EXPECT_EQ(widePixelToArgb(gradientSample(f.fill, 0x4000, 0)), f.ramp[256]);
    // -0x700000 >> 15 is -224, and adding 128 gives -96, which pads to entry 0.
    EXPECT_EQ(widePixelToArgb(gradientSample(f.fill, -0x7000, 0)), f.ramp[0]);
    EXPECT_EQ(widePixelToArgb(gradientSample(f.fill, 0, 0)), f.ramp[128]);
    WidePixel row[4];
    gradientLinearRow(f.fill, 0x3ffe, 0, 4, row);
    EXPECT_EQ(widePixelToArgb(row[3]), f.ramp[256]);
}

TEST(Gradient, RadialCentreAndFarPad)
{
    FillFixture f(kGradientRadial);
    WidePixel p[1];
    gradientRadialRow(f.fill, 0, 0, 1, p);
    EXPECT_EQ(widePixelToArgb(p[0]), f.ramp[0]);
    // Far beyond the 32-bit range of the squares the pad colour still comes out.
    gradientRadialRow(f.fill, 3000000, 3000000, 1, p);
    // 3000000 pixels are 46875 after the shift by 14; the two squares sum to 4394531250, just
    // beyond 32 bits.
    EXPECT_EQ(widePixelToArgb(p[0]), f.ramp[256]);
}

TEST(Gradient, RadialRowAgreesWithDistance)
{
    // The incremental search must land within one entry of the exact distance.
    FillFixture f(kGradientRadial);
    f.fill.inverse.a = 0x20000; // two gradient units per pixel
    f.fill.inverse.d = 0x20000;
    const int n = 200;
    WidePixel row[n];
    for (int y : {-9000, -100, 0, 3000}) {
        gradientRadialRow(f.fill, -9000, y, n, row);
        for (int i = 0; i < n; ++i) {
            double gx = (-9000.0 + i) * 2 * 256, gy = double(y) * 2 * 256;
            // Dividing a 24.8 distance by 16384 gives ramp entries: the radius 0x400000 becomes
            // 256.
            double exact = std::min(256.0, std::sqrt(gx * gx + gy * gy) / 16384.0);
            // Grey tops out at 255 where the entries reach 256, hence the rescaling.
            double got = red(widePixelToArgb(row[i])) * 256.0 / 255.0;
            ASSERT_NEAR(got, exact, 2.5) << "y " << y << " i " << i;
        }
    }
}

TEST(Gradient, FocalRowMatchesExactSamples)
{
    // -256 would put the focus on the circle itself, where the focal formula divides by zero
    // unless the ratio is limited.
    for (int focal : {0, 128, -200, -256}) {
        FillFixture f(kGradientFocal);
        f.fill.focal = int16_t(focal);
        f.fill.inverse.a = 0x9000;
        const int n = 300;
        WidePixel row[n];
        gradientFocalRow(f.fill, -0x3000, 0x800, n, row);
        for (int i = 0; i < n; ++i) {
            int got = red(widePixelToArgb(row[i]));
            // Each reference pixel is sampled separately, so error building up along the row would
            // show as a growing difference.
            int want = red(widePixelToArgb(gradientSample(f.fill, -0x3000 + i, 0x800)));
            ASSERT_NEAR(got, want, 1) << "focal " << focal << " i " << i;
        }
    }
}

TEST(Gradient, RampCacheSharesEqualStops)
{
    RampCache cache;
    FillFixture a(kGradientLinear), b(kGradientRadial, kGradientReflect);
    const uint32_t* ra = cache.acquire(a.fill);
    const uint32_t* rb = cache.acquire(b.fill);
    EXPECT_EQ(ra, rb); // spread and kind do not matter
    // The stops are the same but flag 1 selects linear interpolation, which changes the entries
    // and so needs its own ramp.
    FillFixture c(kGradientLinear, 1);
    const uint32_t* rc = cache.acquire(c.fill);
    EXPECT_NE(ra, rc);
    EXPECT_EQ(cache.size(), 2u);
    // ra and rb are the same pointer, yet each acquire needs its own release before the cache is
    // empty.
    cache.release(ra);
    cache.release(rb);
    cache.release(rc);
    EXPECT_EQ(cache.size(), 0u);
    GradientFill empty;
    EXPECT_NE(cache.acquire(empty), nullptr); // no stops: a defined ramp, no stray read
}

TEST(Gradient, PaintsThroughTheRaster)
{
    test::Canvas canvas(64, 4, 0xff00ff00u);
    canvas.begin(1);
    ColorSource source(&canvas.raster);
    source.setType(kSourceGradient);
    source.gradient->gradient = blackToWhite();
    source.gradient->kind = kGradientLinear;
    // The gradient square (-16384..16384) mapped onto pixels 0..64.
    Matrix m = Matrix::identity(false);
    // 64 / 32768 in 16.16 is 128. One pixel then covers 512 gradient units, or four ramp entries,
    // so column 32 falls on entry 128 and column 63 on 252.
    m.a = 64 * 65536 / 32768;
    m.d = m.a;
    m.tx = 32;
    m.ty = 2;
    source.gradient->setMatrix(m);
    test::EdgeList edges;
    edges.rect(0, 0, 64, 4, &source);
    canvas.raster.paintEdges(edges.head, &source, nullptr, nullptr);
    canvas.raster.flush();
    EXPECT_EQ(red(canvas.at(0, 1)), 0u);
    EXPECT_NEAR(double(red(canvas.at(32, 1))), 128.0, 2.0);
    EXPECT_GE(red(canvas.at(63, 1)), 250u);
}

TEST(Gradient, SupersampledInteriorMatchesFullPixels)
{
    // Whole pixels covered on every sub-row are painted by the gradient's own span
    // routine; a column half covered gets half of that pixel's colour.
    std::vector<uint32_t> rows[2];
    for (int pass = 0; pass < 2; ++pass) {
        int factor = pass ? 4 : 1;
        test::Canvas canvas(40, 3, 0xff000000u);
        canvas.begin(factor);
        ColorSource source(&canvas.raster);
        source.setType(kSourceGradient);
        source.gradient->gradient = blackToWhite();
        Matrix m = Matrix::identity(false);
        m.a = m.d = 40 * 65536 / 32768;
        m.tx = 20;
        source.gradient->setMatrix(m);
        test::EdgeList edges;
        // At factor 4 the right edge is sub-column 122: columns 0 to 29 are fully covered and
        // column 30 gets two of its four sub-columns.
        edges.rect(0, 0, (pass ? 30 * 4 + 2 : 30), 3 * factor, &source);
        canvas.raster.paintEdges(edges.head, &source, nullptr, nullptr);
        canvas.raster.flush();
        // Keeps the middle of the three rows, 40 pixels long.
        rows[pass].assign(canvas.pixels.begin() + 40, canvas.pixels.begin() + 80);
    }
    for (int x = 0; x < 30; ++x)
        ASSERT_EQ(rows[1][size_t(x)], rows[0][size_t(x)]) << x;
    // Column 30 at factor 4: two of four sub-columns. The pixel lies at 3/4 of the
    // gradient (ramp entry 192, grey 192), so it gets half of that over black.
    EXPECT_NEAR(double(red(rows[1][30])), 96.0, 1.0);
}

} // namespace
} // namespace vx
