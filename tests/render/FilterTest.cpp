// The filter engine, script pictures and blits at the values where their rules change.

#include "render/bitmapdata/BitmapData.h"
#include "render/filter/BitmapFilter.h"
#include "render/surface/Surface.h"
#include "runtime/Numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vx {
namespace {

// boxBlurAlpha writes its result transposed, so the single input row comes out as a column. With
// an output stride of 1 byte that column lies contiguous in out, and the tests can compare it as
// if it were still a row.
std::vector<uint8_t> blurRow(std::vector<uint8_t> row, double radius)
{
    std::vector<uint8_t> out(row.size());
    boxBlurAlpha(row.data(), int32_t(row.size()), out.data(), 1, int32_t(row.size()), 1, radius, 1);
    return out;
}

TEST(BoxBlur, FractionalBoxWidths)
{
    const std::vector<uint8_t> spike = {0, 0, 0, 0, 255, 0, 0, 0, 0};
    // Traced with the arithmetic of directBoxBlur: radius 4 gives whole taps of weight 16, n = 1,
    // end taps of weight 8 and a total of 64. A 255 then spreads to 255 * 16 / 64 = 63 on the
    // three inner pixels and 255 * 8 / 64 = 31 on the two outer ones, fractions dropped.
    EXPECT_EQ(blurRow(spike, 4), (std::vector<uint8_t>{0, 0, 31, 63, 63, 63, 31, 0, 0}));
    // Radius 2 has one whole tap of weight 32 and end taps of 16, total 64 again: 255 * 32 / 64 =
    // 127 in the middle and 63 on either side.
    EXPECT_EQ(blurRow(spike, 2), (std::vector<uint8_t>{0, 0, 0, 63, 127, 63, 0, 0, 0}));
    // A uniform row stays as it is; a radius of 1 copies.
    EXPECT_EQ(blurRow(std::vector<uint8_t>(7, 200), 30), std::vector<uint8_t>(7, 200));
    EXPECT_EQ(blurRow(spike, 1), spike);
}

TEST(BoxBlur, TransparentReachGivesTransparentBlack)
{
    // Colour without alpha (invalid premultiplied data) does not leak out of the blur.
    std::vector<uint32_t> row(8, 0x00FF00FFu), out(8, 1);
    // The output is transposed, so eight pixels across become eight output rows of one 4-byte
    // pixel. out starts filled with 1, so a blur that skipped transparent pixels instead of
    // writing zeros would show up.
    boxBlurArgb(reinterpret_cast<uint8_t*>(row.data()), 32, reinterpret_cast<uint8_t*>(out.data()), 4, 8, 1, 3, 2);
    EXPECT_EQ(out, std::vector<uint32_t>(8, 0u));
}

// The box blur written from its definition, one pixel at a time: a box of 2n+1 whole taps
// of weight u and one tap of weight g at each end, end pixels replicated, fixed-point
// scaled by the total weight, a pixel whose alpha sum is 0 all zero; output transposed.
void directBoxBlur(const uint32_t* src, int32_t width, int32_t height, uint32_t* dst, double radius, int32_t passes)
{
    // The radius is capped twice, at 254 and at half the row's width. A row 1 pixel wide gets r =
    // 0.5 and one 2 pixels wide gets r = 1, and neither is blurred because the pass loop needs r >
    // 1; such pictures are merely transposed.
    double r = std::min(radius, 254.0);
    r = std::min(r, width * 0.5);
    int32_t i = 1;
    // Finds the smallest i from 1 to 7 with r below 2^i, or 8 when there is none. The whole-tap
    // weight u halves each time the radius crosses a power of two, so the total weight, about u *
    // r, stays below 255.
    while (i <= 7 && !(r < double(1 << i)))
        ++i;
    const int32_t u = i > 7 ? 1 : 1 << (7 - i);
    // The box covers r pixels: one centre tap, n whole taps on each side, and what is left over
    // shared between the two end taps. For r = 3.3: i = 2, u = 32, half = 1.15, n = 1, and g =
    // int(36.8 - 32) = 4.
    const double half = r * 0.5 - 0.5;
    const int32_t n = int32_t(half);
    const int32_t g = int32_t(half * u - double(u) * n);
    // The reciprocal of the total weight in 24-bit fixed point, plus 1 so that truncation cannot
    // darken a uniform row. For r = 3.3 the total is 32 + 2 * (32 + 4) = 104 and m = 161319 + 1. A
    // channel sum is at most 255 times the total, so its product with m still fits 32 unsigned
    // bits and gives at most 255.
    const uint32_t m = uint32_t((1u << 24) / uint32_t(u + 2 * (n * u + g))) + 1;
    for (int32_t y = 0; y < height; ++y) {
        std::vector<uint32_t> row(src + size_t(y) * width, src + size_t(y + 1) * width);
        // Each pass reads the finished result of the one before from row and writes to next.
        // Blurring within one buffer would mix blurred and unblurred neighbours.
        for (int32_t pass = 0; r > 1 && pass < passes; ++pass) {
            auto at = [&](int32_t x, int c) { return int32_t(row[std::clamp(x, 0, width - 1)] >> (8 * c) & 0xFF); };
            std::vector<uint32_t> next(row.size());
            for (int32_t x = 0; x < width; ++x) {
                int32_t value[4];
                for (int c = 0; c < 4; ++c) {
                    value[c] = g * (at(x - n - 1, c) + at(x + n + 1, c));
                    for (int32_t t = x - n; t <= x + n; ++t)
                        value[c] += u * at(t, c);
                }
                // next starts at zero, so stopping the loop on a zero alpha sum leaves the pixel 0
                // whatever its colour sums are.
                for (int c = 0; value[3] != 0 && c < 4; ++c)
                    next[x] |= ((uint32_t(value[c]) * m) >> 24) << (8 * c);
            }
            row.swap(next);
        }
        // Column x of the picture becomes row x of dst, and a dst row is height pixels long.
        for (int32_t x = 0; x < width; ++x)
            dst[size_t(x) * height + y] = row[x];
    }
}

TEST(BoxBlur, MatchesItsDefinition)
{
    uint32_t seed = 12345;
    // A linear congruential generator in wrapping 32-bit arithmetic. The fixed seed gives the same
    // pictures on each run, so a failure can be repeated.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Three rows, and enough rows for several whole strips and a part of one.
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 3}, {2, 3}, {5, 3}, {37, 3}, {300, 3}, {37, 150}, {70, 83}};
    for (const auto& size : sizes) {
        const int32_t width = size.width, height = size.height;
        std::vector<uint32_t> picture(size_t(width) * size_t(height));
        for (uint32_t& p : picture) {
            const uint32_t a = next() >> 24;
            // About one pixel in five is fully transparent, which exercises the zero-alpha rule.
            // The others get colour bytes independent of alpha, so colour may exceed alpha; the
            // blur must treat such pixels exactly as the reference does.
            p = next() % 5 == 0 ? 0 : a << 24 | (next() >> 8 & 0x00FFFFFFu);
        }
        // The radii cover the copy case (1), fractional end taps (1.5, 3.3), several tap weights,
        // and values above half the picture's width. In the 300-pixel row, 130 is used as it is
        // while 300 is cut to 150.
        for (const double radius : {1.0, 1.5, 2.0, 3.3, 8.0, 17.0, 64.0, 130.0, 300.0})
            for (const int32_t passes : {1, 2, 3, 15}) {
                // The reference costs one step for each tap of each pixel in each pass. The tall
                // pictures are there for the division into strips and run with radii up to 20 and
                // at most three passes.
                if (height > 3 && (radius > 20 || passes > 3))
                    continue;
                std::vector<uint32_t> ours(picture.size()), expected(picture.size());
                directBoxBlur(picture.data(), width, height, expected.data(), radius, passes);
                // Strides are in bytes. The source stride follows the width and the output stride
                // the height, because the result is transposed.
                boxBlurArgb(reinterpret_cast<const uint8_t*>(picture.data()), width * 4,
                            reinterpret_cast<uint8_t*>(ours.data()), height * 4, width, height, radius, passes);
                ASSERT_EQ(ours, expected) << width << "x" << height << " " << radius << " " << passes;
            }
    }
}

TEST(BoxBlur, LargeResultOnCacheLinesMatchesItsDefinition)
{
    // A result too large for the caches, its rows on cache lines: the last pass streams
    // whole strips straight into it, and the last strip, of fewer rows, is copied.
    const int32_t width = 1100, height = 1033, step = 1040;
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<uint32_t> picture(size_t(width) * height);
    for (uint32_t& p : picture)
        p = next() % 7 == 0 ? 0 : next();
    // The 16 extra pixels are one cache line of slack, which lets the start move forward to a
    // 64-byte boundary without running off the end.
    std::vector<uint32_t> storage(size_t(width) * step + 16);
    // Bytes up to the next 64-byte boundary, divided by 4 to count pixels. The outer remainder
    // turns 64 into 0 for storage that is already aligned; otherwise the start moves by at most 15
    // pixels.
    uint32_t* ours = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64 / 4;
    for (const double radius : {8.0, 5.0})
        for (const int32_t passes : {1, 2}) {
            std::vector<uint32_t> expected(picture.size());
            directBoxBlur(picture.data(), width, height, expected.data(), radius, passes);
            ASSERT_TRUE(boxBlurArgb(reinterpret_cast<const uint8_t*>(picture.data()), width * 4,
                                    reinterpret_cast<uint8_t*>(ours), step * 4, width, height, radius, passes));
            // The rows are compared one at a time, since expected is packed tightly while ours has
            // padding after each row. The padding itself is not checked.
            for (int32_t x = 0; x < width; ++x)
                ASSERT_TRUE(std::equal(ours + size_t(x) * step, ours + size_t(x) * step + height,
                                       expected.begin() + ptrdiff_t(x) * height))
                    << "row " << x << " " << radius << " " << passes;
        }
}

// The blur's working area whole, blurred and copied out: what BlurFilter::apply must match
// when it blurs only the part that reaches the destination picture.
void blurWholeWorkingArea(BlurFilter& blur, const Surface& src, const Rect& srcRect, Surface& dst, const Rect& dstRect)
{
    // Growing the bounds by the blur gives negative shifts at the left and top; their sizes, u and
    // v, are the margins used for the rest of the function.
    const Rect grown = blur.growBounds(src.bounds(), makeRect(0, 0, 1, 1), 1, {});
    const int32_t u = -grown.xmin, v = -grown.ymin;
    // A is the part of the source plane that ends up in dstRect, and K is A with a further margin
    // of u and v on each side, so that the blur at A's edges still sees its neighbours. The
    // source's left edge lies at column 2u of T, and after the copy out it lands at dstRect.xmin +
    // 2u.
    const Rect A = makeRect(srcRect.xmin - u, srcRect.ymin - v, rectWidth(dstRect), rectHeight(dstRect));
    const Rect K = makeRect(A.xmin - u, A.ymin - v, rectWidth(A) + 2 * u, rectHeight(A) + 2 * v);
    Surface T;
    // The working picture can be far larger than an ordinary one, hence the side limit of four
    // times kMaxSurfaceSide.
    ASSERT_TRUE(T.create(rectWidth(K), rectHeight(K), dst.format, 4 * kMaxSurfaceSide));
    const Rect inside = clipRect(K, src.bounds());
    // When the source does not meet K, T stays transparent and the blur of nothing is still copied
    // to the destination. That is the all-zero result apply must give too.
    if (!inside.isEmpty())
        copyPixels(src, T, inside, {inside.xmin - K.xmin, inside.ymin - K.ymin}, nullptr, {}, true);
    // The blur runs in place over the whole of T, margins included. The copy below then leaves the
    // margins out, as their pixels lack neighbours on the outer side.
    blur.blurRect(T, T.bounds(), T, {0, 0}, {});
    copyPixels(T, dst, makeRect(u, v, rectWidth(A), rectHeight(A)), {dstRect.xmin + u, dstRect.ymin + v}, nullptr, {},
               true);
}

TEST(BoxBlur, ApplyBlursOnlyWhatReachesTheDestination)
{
    Surface src;
    src.create(64, 64, kFormat32Alpha);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            src.row32(y)[x] = (x * 5 + y * 3) % 7 ? 0xFF000000u | uint32_t(x * 0x0401 + y * 0x0900) : 0;
    struct Case {
        double blurX, blurY;
        int32_t quality;
        Rect srcRect, dstRect;
    };
    const Case cases[] = {
        {8, 8, 1, makeRect(0, 0, 127, 3000), makeRect(3, -5, 135, 3008)},
        {8, 8, 3, makeRect(10, 20, 30, 30), makeRect(-25, 30, 38, 38)},
        {40, 3, 2, makeRect(-50, 5, 400, 60), makeRect(-100, 2, 440, 70)},
        {255, 255, 15, makeRect(0, 0, 64, 64), makeRect(10, 10, 64, 64)},
        {5.5, 17, 3, makeRect(30, 30, 500, 500), makeRect(20, 20, 520, 520)},
        // The source far outside the working area's part that lands: all zero.
        {255, 255, 15, makeRect(5000, -3000, 64, 64), makeRect(0, 0, 1850, 1850)},
        // The left of the picture beyond every pass's reach from the source, the right within.
        {60, 8, 15, makeRect(-275, 0, 900, 64), makeRect(-205, 3, 1000, 70)},
        // The source's reach narrower than the blur: the whole working area's width counts.
        {255, 255, 1, makeRect(108, 108, 64, 64), makeRect(-123, -123, 300, 300)},
        {1.5, 255, 2, makeRect(-40, 20, 64, 64), makeRect(3, -300, 90, 700)},
    };
    // Every destination rectangle leaves part of the picture alone (a covered picture is
    // blurred in place, another way).
    for (const Case& c : cases) {
        BlurFilter blur;
        blur.blurX = c.blurX;
        blur.blurY = c.blurY;
        blur.quality = c.quality;
        Surface ours, expected;
        ours.create(48, 40, kFormat32Alpha);
        expected.create(48, 40, kFormat32Alpha);
        // Both pictures start with the same non-zero fill, and the whole storage is compared. This
        // checks the blurred pixels as well as those outside the destination rectangle, which have
        // to keep the fill.
        fillRect(ours, ours.bounds(), 0x80402010u);
        fillRect(expected, expected.bounds(), 0x80402010u);
        blurWholeWorkingArea(blur, src, c.srcRect, expected, c.dstRect);
        EXPECT_TRUE(blur.apply(src, c.srcRect, ours, c.dstRect, src.bounds(), {}));
        EXPECT_EQ(ours.storage, expected.storage) << c.blurX << " " << c.quality;
    }
}

TEST(Colours, PremultiplyRoundTripsInEveryAlpha)
{
    for (uint32_t a = 1; a < 256; ++a) {
        const uint32_t stored = premultiplyColor(0xFFFF8000u, a);
        EXPECT_EQ(stored >> 24, a);
        const uint32_t back = unpremultiplyColor(stored);
        EXPECT_EQ(back >> 24, a);
        // One step of a stored channel is worth 255 / a once alpha is divided out again, so the
        // error allowed shrinks as alpha grows: 6 at alpha 51, and 2 at alpha 255.
        EXPECT_NEAR(double((back >> 16) & 0xFF), 255.0, 255.0 / a + 1) << a;
    }
    // Colour above alpha cannot carry into the next channel.
    EXPECT_EQ(unpremultiplyColor(0x10FFFFFFu), 0x10FFFFFFu);
}

TEST(Blits, OverlappingCopyOnOnePictureMatchesACopyFromElsewhere)
{
    // At (5, 15) and (12, 8) the 10 x 10 target shares pixels with the source square at (10, 10),
    // one moving down and left, the other up and right, so no single row order suits both. At (1,
    // 0) and (0, 0) the target ends at row 9, just above the source.
    for (Point to : {Point{1, 0}, Point{5, 15}, Point{12, 8}, Point{0, 0}}) {
        Surface a, b;
        a.create(32, 32, kFormat32Alpha);
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x)
                a.row32(y)[x] = 0xFF000000u | uint32_t(y * 32 + x);
        b.create(32, 32, kFormat32Alpha);
        copyPixels(a, b, a.bounds(), {0, 0});
        // This copy has to come before the one within a, because it needs a's pixels unchanged. b
        // was made equal to a first, so the pixels around the target match as well.
        copyPixels(a, b, makeRect(10, 10, 10, 10), to);
        copyPixels(a, a, makeRect(10, 10, 10, 10), to);
        EXPECT_EQ(a.storage, b.storage) << to.x << "," << to.y;
    }
}

TEST(Blits, RectanglesOutsideThePicturesAreClipped)
{
    Surface a, b;
    a.create(4, 4, kFormat32Alpha);
    b.create(4, 4, kFormat32Alpha);
    fillRect(a, a.bounds(), 0xFF112233u);
    Rect changed;
    // Source pixel (0, 0) lands at (3, 3); the rest falls outside one picture or the other.
    EXPECT_TRUE(copyPixels(a, b, makeRect(-2, -2, 4, 4), {1, 1}, nullptr, {}, true, &changed));
    EXPECT_EQ(changed, makeRect(3, 3, 1, 1));
    EXPECT_EQ(b.pixel32(3, 3), 0xFF112233u);
    EXPECT_EQ(b.pixel32(2, 2), 0u);
    // With the target at (3, 3), source pixel (0, 0) would land at (5, 5). Nothing is left after
    // clipping, and the return value says so.
    EXPECT_FALSE(copyPixels(a, b, makeRect(-2, -2, 4, 4), {3, 3}));
    EXPECT_FALSE(copyPixels(a, b, makeRect(100, 100, 4, 4), {0, 0}));
    // The target's right edge, INT32_MAX - 1 + 4, does not fit in 32 bits. A sum that wrapped
    // round to a negative value would make the clipping go wrong.
    EXPECT_FALSE(copyPixels(a, b, makeRect(0, 0, 4, 4), {INT32_MAX - 1, 0}));
    // This rectangle ends at INT32_MIN + INT32_MAX = -1, left of and above the picture. No result
    // is compared; the call has to cope with the extreme coordinates and return.
    fillRect(a, makeRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 0);
}

TEST(ShadowFilter, OffsetAndBoundsOfTheDefaults)
{
    auto shadow = ShadowFilter::makeDropShadow();
    int32_t hx, hy;
    shadow->offsetFixed({}, hx, hy);
    // The offset is in 1/256 pixel with 256 whole pixels added. Here 2 + 212 / 256 = 2.828, which
    // is 4 * cos 45 degrees: 724 / 256.
    EXPECT_EQ((hx >> 8) - 256, 2);
    EXPECT_EQ(hx & 255, 212);
    EXPECT_EQ(hy & 255, 212);
    shadow->inner = 1;
    const Rect source = makeRect(0, 0, 50, 50);
    // An inner shadow is drawn within the object, so it needs no room outside the source.
    EXPECT_EQ(shadow->growBounds(source, source, 1, {}), source);
    auto glow = ShadowFilter::makeGlow();
    const Rect grown = glow->growBounds(source, source, 1, {});
    // A glow has no offset, so it grows equally on opposite sides. The source is 50 wide and high,
    // hence the 50 taken from the far edges.
    EXPECT_EQ(-grown.xmin, grown.xmax - 50);
    EXPECT_EQ(-grown.ymin, grown.ymax - 50);
    BlurFilter blur;
    blur.quality = 0;
    // At quality 0 the blur asks for no extra room.
    EXPECT_EQ(blur.growBounds(source, source, 1, {}), source);
}

// A 20 x 20 opaque red square in the middle of a 40 x 40 transparent picture, filtered.
Surface filtered(BitmapFilter& f)
{
    Surface src, dst;
    src.create(40, 40, kFormat32Alpha);
    fillRect(src, makeRect(10, 10, 20, 20), 0xFFFF0000u);
    dst.create(40, 40, kFormat32Alpha);
    int32_t gl, gt;
    // The destination rectangle starts at minus the placement growth and has the grown size. This
    // cancels the shift that growth brings, so the square stays at 10 to 29 in dst and the tests
    // can use source coordinates.
    f.placementGrowth(gl, gt);
    const Rect g = f.growBounds(src.bounds(), src.bounds(), 1, {});
    EXPECT_TRUE(f.apply(src, src.bounds(), dst, makeRect(-gl, -gt, rectWidth(g), rectHeight(g)), src.bounds(), {}));
    return dst;
}

TEST(ShadowFilter, FlagsDecideWhatRemains)
{
    auto shadow = ShadowFilter::makeDropShadow();
    Surface plain = filtered(*shadow);
    EXPECT_EQ(plain.pixel32(20, 20), 0xFFFF0000u);           // the object over its shadow
    // The square ends at 29 and the shadow lies about 2.8 pixels further right and down, so (31,
    // 31) is outside the object but still well inside the shadow.
    EXPECT_GT(plain.pixel32(31, 31) >> 24, 0x80u);            // shadow below right
    EXPECT_EQ(plain.pixel32(5, 5), 0u);                       // nothing above left
    shadow->compositeSource = 0;                               // hideObject
    EXPECT_EQ(filtered(*shadow).pixel32(20, 20), 0xFF000000u);
    shadow->compositeSource = 1;
    shadow->knockout = 1;
    // Knockout removes the object and also the shadow beneath it, so the middle becomes empty.
    // With only the object hidden, the same pixel was opaque black.
    EXPECT_EQ(filtered(*shadow).pixel32(20, 20), 0u);
    // Knockout has to be off again here; otherwise the flag from the step before would still shape
    // the result, and strength would not be tested alone.
    shadow->knockout = 0;
    shadow->strength = 0;
    EXPECT_EQ(filtered(*shadow).pixel32(31, 31), 0u);

    auto glow = ShadowFilter::makeGlow();
    glow->inner = 1;
    // The object is pure red and the glow pure blue, so a non-zero blue byte can only have come
    // from the glow.
    glow->color = 0xFF0000FFu;
    Surface inner = filtered(*glow);
    EXPECT_EQ(inner.pixel32(20, 20), 0xFFFF0000u); // the middle keeps the object
    EXPECT_NE(inner.pixel32(10, 20) & 0xFF, 0u);   // glow colour along the inside edge
    EXPECT_EQ(inner.pixel32(5, 20), 0u);           // nothing outside
}

TEST(ShadowFilter, OversizedMaskFails)
{
    BlurFilter probe;
    auto shadow = ShadowFilter::makeDropShadow();
    shadow->blurX = 255;
    shadow->quality = 3;
    Surface src, dst;
    src.create(2000, 4, kFormat32Alpha);
    dst.create(2880, 40, kFormat32Alpha);
    // The two pictures themselves can be created. What grows too large is the mask for a
    // horizontal blur of 255 at quality 3 around a source 2000 pixels wide, and apply reports that
    // by returning false.
    EXPECT_FALSE(shadow->apply(src, src.bounds(), dst, makeRect(0, 0, 2880, 40), src.bounds(), {}));
}

// The convolution written from its definition: every kernel element of every destination
// pixel, fetched and summed in kernel order, with positions in 64 bits. The filter's faster
// forms must give these pixels.
std::vector<uint32_t> referenceConvolution(const ConvolutionFilter& f, const Surface& src, const Rect& srcRect,
                                           const Surface& dstShape, const Rect& dstRect, const Rect& sourceBounds)
{
    // Pixels that are not drawn keep this value. The tests fill the real destination with the same
    // one, so the comparison also catches writes outside the rectangle.
    std::vector<uint32_t> out(size_t(dstShape.width) * size_t(dstShape.height), 0xDEADBEEFu);
    const int32_t hx = f.matrixX >> 1, hy = f.matrixY >> 1;
    // A destination pixel x has its kernel centred on source pixel x - dx. For a 3 x 3 kernel with
    // srcRect.xmin = 0 and dstRect.xmin = -1, dx is 1 and drawing starts at column 0, whose centre
    // is source column -1, one pixel outside the source.
    const int64_t dx = int64_t(dstRect.xmin) + hx - (int64_t(srcRect.xmin) - hx);
    const int64_t dy = int64_t(dstRect.ymin) + hy - (int64_t(srcRect.ymin) - hy);
    const int32_t width = std::min(rectWidth(sourceBounds), src.width);
    const int32_t height = std::min(rectHeight(sourceBounds), src.height);
    // A divisor of 0 counts as 1 and so avoids a division by zero.
    const float reciprocal = f.divisor == 0.0f ? 1.0f : 1.0f / f.divisor;
    // Taking 0.499 off before rounding keeps a fraction from being rounded up: 10.9 becomes 10.401
    // and gives 10.
    const float badj = f.bias - 0.499f;
    auto inside = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
    // Outside the source, clamp repeats the nearest edge pixel; without it f.color is used as it
    // stands, not premultiplied. Source pixels have alpha divided out to match, and a picture
    // without alpha counts as opaque.
    auto fetch = [&](int64_t x, int64_t y) -> uint32_t {
        if (f.clamp) {
            x = std::clamp<int64_t>(x, 0, width - 1);
            y = std::clamp<int64_t>(y, 0, height - 1);
        } else if (!inside(x, y)) {
            return f.color;
        }
        const uint32_t p = src.pixel32(int32_t(x), int32_t(y));
        return src.hasAlpha() ? unpremultiplyColor(p) : (p | 0xFF000000u);
    };
    auto channel = [&](float sum) { return std::clamp(roundFloatToInt32(sum * reciprocal + badj), 0, 255); };
    if (dstRect.isEmpty())
        return out;
    const int64_t ax = int64_t(dstRect.xmin) + hx, ay = int64_t(dstRect.ymin) + hy;
    // The rectangle's width is taken in 64 bits, because xmax - xmin may exceed a 32-bit integer
    // for a rectangle spanning the plane. The range is then clipped to the destination.
    const int64_t xEnd = std::min<int64_t>(ax + (int64_t(dstRect.xmax) - dstRect.xmin), dstShape.width);
    const int64_t yEnd = std::min<int64_t>(ay + (int64_t(dstRect.ymax) - dstRect.ymin), dstShape.height);
    for (int64_t y = std::max<int64_t>(ay, 0); y < yEnd; ++y) {
        for (int64_t x = std::max<int64_t>(ax, 0); x < xEnd; ++x) {
            const int64_t cx = x - dx, cy = y - dy;
            float s[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < f.matrixY; ++k) {
                for (int32_t l = 0; l < f.matrixX; ++l) {
                    const float w = f.matrix[size_t(k * f.matrixX + l)];
                    if (w == 0)
                        continue;
                    // The kernel is applied without mirroring. A size of 5 reaches from 2 before
                    // the centre to 2 after it; an even size of 4 reaches from 2 before to 1
                    // after.
                    const uint32_t p = fetch(cx - f.matrixX / 2 + l, cy - f.matrixY / 2 + k);
                    for (int c = 0; c < 4; ++c)
                        s[c] += float((p >> (8 * c)) & 0xFF) * w;
                }
            }
            uint32_t pixel = 0xFF000000u | uint32_t(channel(s[2])) << 16 | uint32_t(channel(s[1])) << 8 |
                             uint32_t(channel(s[0]));
            if (dstShape.hasAlpha()) {
                int32_t a = channel(s[3]);
                // With preserveAlpha the alpha comes from the pixel under the kernel's centre, or
                // from f.color when that point is outside. It is read from the stored pixel, since
                // premultiplying does not alter the alpha byte.
                if (f.preserveAlpha) {
                    const int64_t px = f.clamp ? std::clamp<int64_t>(cx, 0, width - 1) : cx;
                    const int64_t py = f.clamp ? std::clamp<int64_t>(cy, 0, height - 1) : cy;
                    a = int32_t((inside(px, py) ? src.pixel32(int32_t(px), int32_t(py)) | (src.hasAlpha() ? 0 : 0xFF000000u)
                                                : f.color) >>
                                24);
                }
                // The sums were made on colours without premultiplication, so alpha is multiplied
                // in at the end. A destination without alpha skips this and stays opaque.
                if (a != 255)
                    pixel = premultiplyColor(pixel, uint32_t(a));
            }
            out[size_t(y) * size_t(dstShape.width) + size_t(x)] = pixel;
        }
    }
    return out;
}

TEST(PixelFilters, ConvolutionMatchesItsDefinition)
{
    struct Kernel {
        const char* name;
        int32_t mx, my;
        std::vector<float> w; // empty: all zero
        float divisor, bias;
    };
    std::vector<float> wide(size_t(41 * 37), 0.0f);
    // Of 41 * 37 weights, four are not zero: the first, the centre, the last and one between. The
    // first and last reach the farthest pixels the kernel can touch.
    wide[0] = 3;
    wide[size_t(18 * 41 + 20)] = -2;
    wide[size_t(36 * 41 + 40)] = 1;
    wide[size_t(5 * 41 + 33)] = 0.25f;
    std::vector<float> integral(size_t(5 * 4));
    for (size_t i = 0; i < integral.size(); ++i)
        integral[i] = float(int(i * 7 % 11) - 5);
    std::vector<float> fractional(size_t(3 * 5));
    for (size_t i = 0; i < fractional.size(); ++i)
        fractional[i] = float(i % 4) * 0.37f - 0.4f;
    // The all-zero kernel has a sum of 0, which stays 0 even after scaling by 1e30, so the bias
    // alone decides the channels. The large integers drive sums far past 255 in both directions
    // and use the divisor 0, which counts as 1.
    const Kernel kernels[] = {
        {"integral 5x4", 5, 4, integral, 3.0f, 2.0f},
        {"fractional 3x5", 3, 5, fractional, 0.7f, -1.5f},
        {"sparse 41x37", 41, 37, wide, 2.5f, 0.0f},
        {"zero 61x59", 61, 59, {}, 1e-30f, 4.0f},
        {"large integers 3x3", 3, 3, {100000, -3, 7, 0, 1e6f, 0, -5, 9, 2}, 0.0f, 0.0f},
    };
    Surface pictures[2];
    pictures[0].create(13, 11, kFormat32Alpha);
    pictures[1].create(13, 11, kFormat32);
    for (Surface& s : pictures)
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                const uint32_t a = uint32_t((x * 37 + y * 91) % 256);
                const uint32_t c = (uint32_t(x * 53 + y * 17) * 2654435761u) >> 8;
                s.row32(y)[x] = premultiplyColor(c | 0xFF000000u, s.hasAlpha() ? a : 255);
            }
    for (const Kernel& k : kernels) {
        for (const Surface& src : pictures) {
            for (int flags = 0; flags < 4; ++flags) {
                ConvolutionFilter f;
                ASSERT_TRUE(f.setMatrixSize(k.mx, k.my));
                std::copy(k.w.begin(), k.w.end(), f.matrix.begin());
                f.divisor = k.divisor;
                f.bias = k.bias;
                f.clamp = uint8_t(flags & 1);
                f.preserveAlpha = uint8_t(flags >> 1);
                f.color = 0x80C04020u;
                const Rect srcRect = src.bounds();
                // The destination takes the source grown by the kernel, and one clipped at the left.
                for (const Rect& dstRect : {makeRect(-(k.mx >> 1), -(k.my >> 1), 13 + 2 * (k.mx >> 1), 11 + 2 * (k.my >> 1)),
                                            makeRect(-(k.mx >> 1) - 4, 0, 20, 9)}) {
                    Surface dst;
                    dst.create(std::max(rectWidth(dstRect), 8), std::max(rectHeight(dstRect), 8), kFormat32Alpha);
                    fillRect(dst, dst.bounds(), 0xDEADBEEFu);
                    ASSERT_TRUE(f.apply(src, srcRect, dst, dstRect, src.bounds(), {}));
                    const std::vector<uint32_t> want = referenceConvolution(f, src, srcRect, dst, dstRect, src.bounds());
                    size_t wrong = 0, first = 0;
                    // Mismatches are counted and the first position kept, so a broken kernel gives
                    // one message rather than one for each pixel.
                    for (int32_t y = 0; y < dst.height; ++y)
                        for (int32_t x = 0; x < dst.width; ++x)
                            if (dst.row32(y)[x] != want[size_t(y * dst.width + x)] && wrong++ == 0)
                                first = size_t(y * dst.width + x);
                    EXPECT_EQ(wrong, 0u) << k.name << " alpha source " << src.hasAlpha() << " flags " << flags
                                         << " first at " << first;
                }
            }
        }
    }
}

TEST(PixelFilters, ConvolutionOfRectanglesAtTheEdgesOfThePlane)
{
    // Source and destination rectangles anywhere in the 32-bit plane: the kernel centre is
    // their distance plus the kernel's half size, which passes 32 bits here. The pixels are
    // those of a placement near the picture whose kernels stand in the same place (far left,
    // far right or the same offset), and for the sparse 3x3 kernel those of the definition
    // too (the fixed-point form rounds its own way): the colour or the clamped edge far away,
    // nothing drawn for a rectangle beside the picture.
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    // The plane's width, INT32_MAX - INT32_MIN, is 2^32 - 1 and does not fit a signed 32-bit
    // integer.
    const Rect plane{kMin, kMax, kMin, kMax};
    struct Case {
        const char* name;
        Rect srcRect, dstRect;
        Rect nearSrc, nearDst;
    };
    // For the source at the far left, the distance is -1 - INT32_MIN + 2 = 2147483649, two more
    // than INT32_MAX. In 32 bits it would wrap to a negative number and put the kernels on the
    // wrong side. The near placement, 200 pixels away, sees the same far-left surroundings.
    const Case cases[] = {
        {"source at the far left", makeRect(kMin, kMin, 13, 11), makeRect(-1, -1, 15, 13), makeRect(-200, -200, 13, 11),
         makeRect(-1, -1, 15, 13)},
        {"source at the far right", makeRect(kMax - 12, kMax - 10, 13, 11), makeRect(-1, -1, 15, 13),
         makeRect(200, 200, 13, 11), makeRect(-1, -1, 15, 13)},
        {"destination spanning the plane", makeRect(0, 0, 13, 11), plane, makeRect(300, 300, 13, 11),
         makeRect(-1, -1, 14, 12)},
        {"both spanning the plane", plane, plane, makeRect(-1, -1, 13, 11), makeRect(-1, -1, 14, 12)},
        {"destination at the far right", makeRect(0, 0, 13, 11), makeRect(kMax - 1, kMax - 1, 13, 11),
         makeRect(0, 0, 13, 11), makeRect(100, 100, 13, 11)},
        {"destination at the far left", makeRect(kMax - 12, 0, 13, 11), makeRect(kMin, kMin, 13, 11),
         makeRect(0, 0, 13, 11), makeRect(-100, -100, 13, 11)},
        {"source far left, destination partly on", makeRect(kMin + 3, 2, 13, 11), makeRect(-9, 3, 15, 13),
         makeRect(-200, 2, 13, 11), makeRect(-9, 3, 15, 13)},
    };
    Surface src;
    src.create(13, 11, kFormat32Alpha);
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x)
            src.row32(y)[x] = premultiplyColor(((uint32_t(x * 53 + y * 17) * 2654435761u) >> 8) | 0xFF000000u,
                                               uint32_t((x * 37 + y * 91) % 256));
    // Rows are gathered through row32 into a tightly packed vector, the layout
    // referenceConvolution returns.
    auto pixels = [&](ConvolutionFilter& f, const Rect& srcRect, const Rect& dstRect) {
        Surface dst;
        dst.create(12, 10, kFormat32Alpha);
        fillRect(dst, dst.bounds(), 0xDEADBEEFu);
        EXPECT_TRUE(f.apply(src, srcRect, dst, dstRect, src.bounds(), {}));
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < dst.height; ++y)
            out.insert(out.end(), dst.row32(y), dst.row32(y) + dst.width);
        return out;
    };
    Surface shape;
    shape.create(12, 10, kFormat32Alpha);
    for (const Case& c : cases) {
        // Bit 0 is clamp, bit 1 preserveAlpha and bit 2 the kernel that suits fixed point.
        for (int flags = 0; flags < 8; ++flags) {
            ConvolutionFilter f;
            ASSERT_TRUE(f.setMatrixSize(3, 3));
            const bool fixedPoint = flags & 4;
            for (int i = 0; i < 9; ++i)
                f.matrix[size_t(i)] = fixedPoint ? float(1 + i % 3) : (i == 0 || i == 8 ? 1.5f : 0.0f);
            f.divisor = fixedPoint ? 18.0f : 3.0f;
            // Confirms which form of the filter is about to run. Without it, a change in how the
            // form is chosen could leave one of the two untested.
            ASSERT_EQ(f.useFixedPoint(), fixedPoint);
            f.clamp = uint8_t(flags & 1);
            f.preserveAlpha = uint8_t((flags >> 1) & 1);
            f.color = 0x80C04020u;
            const std::vector<uint32_t> got = pixels(f, c.srcRect, c.dstRect);
            EXPECT_EQ(got, pixels(f, c.nearSrc, c.nearDst)) << c.name << " flags " << flags;
            if (!fixedPoint) {
                EXPECT_EQ(got, referenceConvolution(f, src, c.srcRect, shape, c.dstRect, src.bounds()))
                    << c.name << " flags " << flags;
            }
        }
    }
}

TEST(PixelFilters, ConvolutionAndColourMatrixEdgeValues)
{
    ConvolutionFilter c;
    ASSERT_TRUE(c.setMatrixSize(3, 3));
    c.matrix[4] = 1;
    Surface src, dst;
    src.create(6, 6, kFormat32Alpha);
    fillRect(src, src.bounds(), 0xFF804020u);
    dst.create(6, 6, kFormat32Alpha);
    ASSERT_TRUE(c.apply(src, src.bounds(), dst, makeRect(-1, -1, 8, 8), src.bounds(), {}));
    EXPECT_EQ(dst.pixel32(3, 3), 0xFF804020u);
    c.divisor = 2;
    EXPECT_TRUE(c.useFixedPoint());
    ASSERT_TRUE(c.apply(src, src.bounds(), dst, makeRect(-1, -1, 8, 8), src.bounds(), {}));
    // Each colour byte is halved, 0x80 to 0x40 and so on, while alpha remains 0xFF: the filter's
    // default keeps the source's alpha.
    EXPECT_EQ(dst.pixel32(3, 3), 0xFF402010u);
    // One negative weight is enough to rule out the fixed-point form.
    c.matrix[0] = -1;
    EXPECT_FALSE(c.useFixedPoint());

    ColorMatrixFilter m;
    // Element 18 is row 3, column 3 of a matrix with five columns: the share of alpha that goes
    // into alpha. The identity flag stays true, so it does not cover this element.
    m.matrix[18] = 0.5f;
    m.prepareMatrix();
    EXPECT_TRUE(m.identity);
    // 255 * 0.5 gives alpha 127, or 0x7F. The result is premultiplied, so red is 128 * 127 / 255 =
    // 63.7, which rounds to 0x40.
    EXPECT_EQ(m.filterPixel(0xFF804020u, true, true), 0x7F402010u);
    ColorMatrixFilter red;
    for (float& v : red.matrix)
        v = 0;
    // Elements 4 and 19 are the constants added to red and alpha. With the rest at 0, the input no
    // longer matters, and even a transparent pixel becomes opaque red.
    red.matrix[4] = 255;
    red.matrix[19] = 255;
    red.prepareMatrix();
    EXPECT_EQ(red.filterPixel(0, true, true), 0xFFFF0000u);
    EXPECT_EQ(red.filterPixel(0x80402010u, true, true), 0xFFFF0000u);
}

TEST(BitmapData, SizesPixelsAndDissolve)
{
    BitmapData* big = BitmapData::create(2880, 2880, false, 0);
    ASSERT_NE(big, nullptr);
    // The picture from create belongs to the caller, who gives it up with release.
    big->release(nullptr);
    // 2880 is the longest side accepted, and a side of 0 is refused too. Both refusals come back
    // as null.
    EXPECT_EQ(BitmapData::create(2881, 1, true, 0), nullptr);
    EXPECT_EQ(BitmapData::create(1, 0, true, 0), nullptr);

    BitmapData* b = BitmapData::create(16, 16, true, 0x40FF0000u);
    // The surface stores premultiplied colour, so red 0xFF at alpha 0x40 is held as 0x40.
    // getPixel32 divides alpha out again and returns the colour that was given.
    EXPECT_EQ(b->surface.pixel32(0, 0), 0x40400000u);
    EXPECT_EQ(b->getPixel32(0, 0), 0x40FF0000u);
    EXPECT_EQ(b->getPixel32(-1, 0), 0u);
    // Writing outside the picture is ignored, and reading there gives 0.
    b->setPixel32(99, 99, 0xFFFFFFFFu);
    b->setPixel(1, 1, 0x00FF00u);
    // setPixel changes the colour and keeps the pixel's alpha of 0x40.
    EXPECT_EQ(b->getPixel32(1, 1), 0x4000FF00u);

    // Two dissolves of a and b pixels make one of a + b.
    BitmapData* one = BitmapData::create(8, 8, true, 0);
    BitmapData* two = BitmapData::create(8, 8, true, 0);
    // The returned value is the seed from which the next call carries on, so 10 and then 15 pixels
    // must cover the same ones as 25 from the first seed.
    const int32_t s = one->pixelDissolve(*one, makeRect(0, 0, 8, 8), {0, 0}, 7, 10, 0xFFFFFFFFu);
    one->pixelDissolve(*one, makeRect(0, 0, 8, 8), {0, 0}, s, 15, 0xFFFFFFFFu);
    two->pixelDissolve(*two, makeRect(0, 0, 8, 8), {0, 0}, 7, 25, 0xFFFFFFFFu);
    EXPECT_EQ(one->surface.storage, two->surface.storage);
    // A huge count finishes (one period covers every pixel).
    two->pixelDissolve(*two, makeRect(0, 0, 8, 8), {0, 0}, 7, -1, 0xFF00FF00u);
    EXPECT_EQ(two->getPixel32(7, 7), 0xFF00FF00u);
    // For a rectangle one pixel wide the seed comes back unchanged.
    EXPECT_EQ(two->pixelDissolve(*two, makeRect(0, 0, 1, 8), {0, 0}, 9, 5, 0), 9);
    // A seed that steps the register to 0 ends the dissolve instead of hanging it.
    EXPECT_EQ(two->pixelDissolve(*two, makeRect(0, 0, 8, 8), {0, 0}, 2 * 0x30 + 1, 1000, 0), 0);
    one->release(nullptr);
    two->release(nullptr);
    b->release(nullptr);
}

TEST(BitmapData, ScrollFartherThanThePictureKeepsItsPixels)
{
    BitmapData* b = BitmapData::create(3, 2, false, 0);
    ASSERT_NE(b, nullptr);
    b->setPixel32(0, 0, 0xFFFF0000u);
    b->setPixel32(2, 1, 0xFF0000FFu);
    const std::vector<uint8_t> before = b->surface.storage;
    // INT32_MIN has no positive counterpart in 32 bits, so taking its size by negation would
    // overflow. A shift of -3 is exactly the picture's width, the smallest one at which no old
    // pixel remains in view.
    for (const Point d : {Point{INT32_MIN, 0}, Point{0, INT32_MIN}, Point{INT32_MAX, INT32_MIN}, Point{-3, 0}})
        b->scroll(d.x, d.y);
    EXPECT_EQ(b->surface.storage, before);
    b->scroll(-1, 0);
    // Scrolling left by one moves the blue pixel from (2, 1) to (1, 1).
    EXPECT_EQ(b->getPixel32(1, 1), 0xFF0000FFu);
    b->release(nullptr);
}

TEST(BitmapData, OperationsOntoThemselvesReadThePixelsAsTheyWere)
{
    // Each operation from a picture onto itself one row lower gives what it gives from a
    // copy of the picture.
    auto picture = [] {
        BitmapData* b = BitmapData::create(2, 3, true, 0);
        for (int32_t x = 0; x < 2; ++x) {
            b->setPixel32(x, 0, 0xFFFF0000u);
            b->setPixel32(x, 1, 0x80204080u);
            b->setPixel32(x, 2, 0xFF0000FFu);
        }
        return b;
    };
    std::vector<uint32_t> table(256);
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = (255 - i) << 16;
    // Two rows are read from row 0 and written from row 1, so row 1 is both target and source.
    // Writing from the top down without care would replace it before it is read for row 2.
    const Rect r = makeRect(0, 0, 2, 2);
    auto run = [&](int op, BitmapData& to, const BitmapData& from) {
        switch (op) {
        case 0: to.threshold(from, r, {0, 1}, 2, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFFFFu, true); break;
        case 1: to.paletteMap(from, r, {0, 1}, table.data(), nullptr, nullptr, nullptr); break;
        case 2: to.merge(from, r, {0, 1}, 128, 128, 128, 128); break;
        default: to.copyChannel(from, r, {0, 1}, 1, 4); break;
        }
    };
    for (int op = 0; op < 4; ++op) {
        BitmapData* self = picture();
        BitmapData* other = picture();
        BitmapData* copy = picture();
        // self reads from itself while other reads from an untouched copy. The two start out
        // equal, so a difference shows that an operation read its own output.
        run(op, *self, *self);
        run(op, *other, *copy);
        EXPECT_EQ(self->surface.storage, other->surface.storage) << op;
        for (BitmapData* b : {self, other, copy})
            b->release(nullptr);
    }
}

TEST(BitmapData, ApplyFilterAtTheEdgesOfThePlane)
{
    // Destination points anywhere a script can give them, with source rectangles as wide as
    // scripts make them: every filter answers success, and a small rectangle placed at the
    // edges of the plane leaves the picture as it was.
    constexpr int32_t kFar = 0x3FFFFFF;
    BlurFilter blur;
    blur.blurX = blur.blurY = 6;
    auto shadow = ShadowFilter::makeDropShadow();
    ColorMatrixFilter matrix;
    ConvolutionFilter convolution;
    ASSERT_TRUE(convolution.setMatrixSize(3, 3));
    convolution.matrix[4] = 1;
    // The bias changes colours wherever the convolution draws, so a stray write would be noticed,
    // and the value at the end can be worked out.
    convolution.bias = 40;
    BitmapFilter* filters[] = {&blur, shadow.get(), &matrix, &convolution};
    const Point points[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MAX - 1, 0}, {0, INT32_MIN + 1},
                            {-kFar - 20, 0}, {kFar, kFar}};
    const Rect sources[] = {makeRect(kFar - 8, 0, 8, 8), makeRect(0, 0, 16, 16), makeRect(-kFar, -kFar, 2 * kFar, 2 * kFar)};
    BitmapData* source = BitmapData::create(16, 16, true, 0xFF3060C0u);
    BitmapData* target = BitmapData::create(16, 16, true, 0x80102030u);
    const std::vector<uint8_t> before = target->surface.storage;
    for (const Rect& r : sources)  // the wide rectangle last: it may reach the picture
        for (BitmapFilter* f : filters)
            for (const Point& p : points) {
                EXPECT_TRUE(target->applyFilter(*source, r, p, *f)) << f->className() << " " << p.x << "," << p.y;
                // Only the two narrow rectangles must leave the target unchanged. The wide one may
                // draw on it, after which before no longer describes the target; it therefore has
                // to stay last in sources.
                if (rectWidth(r) <= 16) {
                    EXPECT_EQ(target->surface.storage, before) << f->className() << " " << p.x << "," << p.y;
                }
            }
    fillRect(target->surface, target->surface.bounds(), 0x80102030u);
    // A source rectangle reaching in from far left, placed so that it meets the picture.
    EXPECT_TRUE(target->applyFilter(*source, makeRect(-kFar, 0, kFar + 16, 16), {-kFar, 0}, convolution));
    // Rectangle and target point start at the same far-left column, so the source lands on itself.
    // The kernel copies and the bias adds 40: 0x30 becomes 0x58, 0x60 becomes 0x88 and 0xC0
    // becomes 0xE8, with alpha kept.
    EXPECT_EQ(target->getPixel32(8, 8), 0xFF5888E8u);
    source->release(nullptr);
    target->release(nullptr);
}

TEST(BitmapData, FloodFillAndColourBounds)
{
    BitmapData* b = BitmapData::create(20, 20, false, 0xFFFFFF);
    // A black column at x = 5 divides the white picture, so a fill from (0, 0) can reach columns 0
    // to 4 and must not cross to column 6.
    b->fillRect(makeRect(5, 0, 1, 20), 0);
    EXPECT_TRUE(b->floodFill(0, 0, 0xFF0000));
    EXPECT_EQ(b->getPixel32(4, 19), 0xFFFF0000u);
    EXPECT_EQ(b->getPixel32(6, 0), 0xFFFFFFFFu);
    // The start pixel already has the fill colour, so there is nothing to change and the call
    // returns false.
    EXPECT_FALSE(b->floodFill(0, 0, 0xFF0000));
    // The filled area is 5 columns by 20 rows. A colour that does not occur gives an empty
    // rectangle at the origin.
    EXPECT_EQ(b->colorBoundsRect(0xFFFFFFFFu, 0xFF0000u, true), makeRect(0, 0, 5, 20));
    EXPECT_EQ(b->colorBoundsRect(0xFFFFFFFFu, 0x123456u, true), makeRect(0, 0, 0, 0));
    b->release(nullptr);
}

} // namespace
} // namespace vx
