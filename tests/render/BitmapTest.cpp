// Bitmap storage, palettes, the span samplers and bitmap fills painted through a raster.

#include "render/bitmap/Bitmap.h"
#include "render/bitmap/BitmapFill.h"
#include "render/bitmap/BitmapSampler.h"
#include "render/bitmap/Palette.h"

#include "RasterTestSupport.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace bitmap_test {

using test::Canvas;
using test::EdgeList;

// A format-5 bitmap from 0xAARRGGBB words, row by row.
std::unique_ptr<Bitmap> bitmap32(int w, int h, const std::vector<uint32_t>& words)
{
    auto b = std::make_unique<Bitmap>();
    EXPECT_TRUE(b->init(kBitmap32, w, h, nullptr, false));
    for (int y = 0; y < h; ++y)
        std::memcpy(b->pixels + int64_t(y) * b->rowBytes, &words[size_t(y) * w], size_t(w) * 4);
    return b;
}

uint32_t argbOf(const WidePixel& p) { return packColor(p); }

TEST(Bitmap, RowBytesAndInit)
{
    EXPECT_EQ(Bitmap::rowBytesFor(kBitmap1Bit, 1), 4);
    EXPECT_EQ(Bitmap::rowBytesFor(kBitmap555, 3), 8);
    EXPECT_EQ(Bitmap::rowBytesFor(kBitmap8Bit, 5), 8);
    EXPECT_EQ(Bitmap::rowBytesFor(kBitmap32, 3), 12);
    EXPECT_EQ(Bitmap::rowBytesFor(9, 3), 0);

    ColorList opaque;
    opaque.count = 2;
    opaque.entries[0] = 0xff000000u;
    opaque.entries[1] = 0xffffffffu;
    Bitmap b;
    ASSERT_TRUE(b.init(kBitmap8Bit, 5, 2, &opaque, true));
    EXPECT_EQ(b.rowBytes, 16);
    EXPECT_FALSE(b.hasAlpha);
    opaque.entries[1] = 0x80ffffffu;
    Bitmap c;
    ASSERT_TRUE(c.init(kBitmap8Bit, 5, 2, &opaque, false));
    EXPECT_TRUE(c.hasAlpha);

    // Sizes are computed in 64 bits and refused beyond the pixel budget.
    Bitmap huge;
    EXPECT_FALSE(huge.init(kBitmap32, 65535, 65535, nullptr, false));
    EXPECT_FALSE(huge.hasPixels());
    Bitmap empty;
    EXPECT_FALSE(empty.init(kBitmap32, 0, 5, nullptr, false));
}

TEST(Bitmap, LocksCountAndPixelsClamp)
{
    auto b = bitmap32(2, 2, {0xff000001u, 0xff000002u, 0xff000003u, 0xff000004u});
    b->lock();
    b->lock();
    b->unlock();
    EXPECT_NE(b->bits, nullptr);
    EXPECT_EQ(argbOf(b->getPixel(-5, 2 + 3)), 0xff000003u); // bottom-left
    EXPECT_EQ(argbOf(b->getPixel(7, -1)), 0xff000002u);
    b->unlock();
    EXPECT_EQ(b->bits, nullptr);
}

TEST(Bitmap, SwapsMovieByteOrder)
{
    uint8_t words[8] = {0x7c, 0x00, 0x03, 0xe0, 0x80, 0x10, 0x20, 0x30};
    Bitmap::swapPixelBytes(words, 4, kBitmap555);
    EXPECT_EQ(words[0], 0x00);
    EXPECT_EQ(words[1], 0x7c);
    Bitmap::swapPixelBytes(words + 4, 4, kBitmap32);
    uint32_t v;
    std::memcpy(&v, words + 4, 4);
    EXPECT_EQ(v, 0x80102030u); // movie order alpha, red, green, blue
}

TEST(Bitmap, BilinearStretchesEdges)
{
    // One column wide: the column to the right is never read (it would be the next row).
    auto b = bitmap32(1, 2, {0xff0000ffu, 0xffff0000u});
    b->lock();
    EXPECT_EQ(argbOf(b->sampleBilinear(0x8000, 0)), 0xff0000ffu);
    // Between the two rows the colours mix 4:4.
    EXPECT_EQ(argbOf(b->sampleBilinear(0, 0x8000)), 0xff7f007fu);
    // Past the last row the last row stretches.
    EXPECT_EQ(argbOf(b->sampleBilinear(0, 0x30000)), 0xffff0000u);
    b->unlock();
}

TEST(Bitmap, FilteredAveragesTheFootprint)
{
    auto b = bitmap32(4, 2, {0xffff0000u, 0xff0000ffu, 0xffff0000u, 0xff0000ffu, 0xffff0000u, 0xff0000ffu,
                             0xffff0000u, 0xff0000ffu});
    b->lock();
    // Minified by 2: red and blue columns average; the first column weighs 255, the last 0.
    FilterFootprint f{0, 0x20000, 0, 0, 0x20000};
    const WidePixel p = b->sampleFiltered(0, 0, f);
    EXPECT_NEAR(p.red, 127, 1);
    EXPECT_NEAR(p.blue, 127, 1);
    EXPECT_GE(p.alpha, 254); // the reciprocal division may lose one unit
    // A transparent footprint of a composited source is transparent.
    auto clear = bitmap32(2, 2, {0, 0, 0, 0});
    clear->lock();
    EXPECT_EQ(argbOf(clear->sampleFiltered(0, 0, FilterFootprint{1, 0x20000, 0, 0, 0x20000})), 0u);
    clear->unlock();
    b->unlock();
}

TEST(Palette, CacheSharesEqualListsAndInverseFindsNearEntries)
{
    PaletteCache cache;
    ColorList bw;
    bw.count = 2;
    bw.entries[0] = 0xff000000u;
    bw.entries[1] = 0xffffffffu;
    ColorList bwClear = bw;
    bwClear.entries[1] = 0x00ffffffu; // differs only in alpha
    Palette* p = cache.acquire(bw);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cache.acquire(bwClear), p);
    EXPECT_EQ(p->references, 2);
    Palette* q = cache.acquire(bw, true);
    EXPECT_NE(q, p);
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(p->inverse[0x000], 0);
    EXPECT_EQ(p->inverse[0xfff], 1);
    EXPECT_EQ(p->inverse[0x777], 0);
    EXPECT_EQ(cache.release(p), 1);
    EXPECT_EQ(cache.release(p), 0);
    EXPECT_EQ(cache.release(q), 0);
    EXPECT_EQ(cache.size(), 0);

    ColorList cube;
    buildColorCube(cube);
    EXPECT_EQ(cube.count, 216u);
    EXPECT_EQ(cube.entries[0] & 0xffffff, 0u);
    EXPECT_EQ(cube.entries[215] & 0xffffff, 0xffffffu);
    EXPECT_EQ(cube.entries[5] & 0xffffff, 0xff0000u);
}

TEST(BitmapSampler, RoutinesByTheirRules)
{
    auto white = bitmap32(2, 2, std::vector<uint32_t>(4, 0xffffffffu));
    white->lock();
    BitmapSampler s;
    s.pixels = white->bits;
    s.rowBytes = white->rowBytes;
    s.width = s.height = 2;
    s.stepX = 0x8000;
    WidePixel out[2];
    int32_t x = 0x4000, y = 0x4000;
    sampleBilinearOpaque32(s, x, y, 2, out);
    EXPECT_EQ(out[0].blue, 254); // the opaque set drops blue's lowest bit
    EXPECT_EQ(x, 0x14000);
    x = y = 0x4000;
    sampleBilinear32(s, x, y, 1, out);
    EXPECT_EQ(out[0].blue, 255);
    white->unlock();

    // At the last column the bilinear samplers blend with column 0 of the same row.
    auto row = bitmap32(2, 1, {0xff000000u, 0xffff0000u});
    row->lock();
    s.pixels = row->bits;
    s.rowBytes = row->rowBytes;
    s.height = 1;
    x = 0x18000;
    y = 0;
    sampleBilinear32(s, x, y, 1, out);
    EXPECT_EQ(out[0].red, 127);

    // A 1:1 span of a 32-bit bitmap onto a 32-bit target copies the words unchanged.
    s.stepX = 0x10000;
    uint32_t target[2] = {};
    x = y = 0;
    copierFor(kFormat32, kBitmap32)(s, x, y, 2, reinterpret_cast<uint8_t*>(target), 0);
    EXPECT_EQ(target[0], 0xff000000u);
    EXPECT_EQ(target[1], 0xffff0000u);
    row->unlock();

    Bitmap blue555;
    ASSERT_TRUE(blue555.init(kBitmap555, 1, 1, nullptr, false));
    const uint16_t v = 0x001f;
    std::memcpy(blue555.pixels, &v, 2);
    blue555.lock();
    s.pixels = blue555.bits;
    s.rowBytes = blue555.rowBytes;
    s.width = 1;
    uint16_t pixel = 0;
    x = y = 0;
    copierFor(kFormat565, kBitmap555)(s, x, y, 1, reinterpret_cast<uint8_t*>(&pixel), 0);
    EXPECT_EQ(pixel, 0x003f);
    blue555.unlock();
}

// A pixel source (a video picture) that records how it is asked: its pixel at (x, y) is
// 0xff00YYXX.
struct RecordingSource final : BitmapPixelSource {
    mutable std::string calls;
    mutable uint32_t row[64] = {};
    uint32_t pixelAt(int32_t x, int32_t y) const override
    {
        calls += "at ";
        return 0xff000000u | uint32_t(y) << 8 | uint32_t(x);
    }
    void pixelRun(int32_t x, int32_t y, int32_t count, uint32_t* out) const override
    {
        calls += "run " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(count) + " ";
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0xff000000u | uint32_t(y) << 8 | uint32_t(x + i);
    }
    const uint32_t* cachedRun(int32_t x, int32_t y, int32_t count) const override
    {
        calls += "cached " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(count) + " ";
        for (int32_t i = 0; i < count; ++i)
            row[i] = 0xff000000u | uint32_t(y) << 8 | uint32_t(x + i);
        return row;
    }
};

TEST(BitmapSampler, PixelSourcesAreAskedARunAtATime)
{
    // A span one to one along a row is fetched straight; a magnified one reads the
    // columns it covers, from its first, once; a span with a vertical step or a mirrored
    // one goes a pixel at a time. Samplers and copiers alike.
    struct Case {
        int32_t x, y, stepX, stepY;
        const char* calls;
        uint32_t first, last;  // the first and the last of four pixels
    } cases[] = {
        {3 << 16, 2 << 16, 0x10000, 0, "run 3,2,4 ", 0xff000203u, 0xff000206u},
        {5 << 16, 1 << 16, 0x8000, 0, "cached 5,1,2 ", 0xff000105u, 0xff000106u},
        {(5 << 16) + 0xc000, 1 << 16, 0x5555, 0, "cached 5,1,2 ", 0xff000105u, 0xff000106u},
        {0, 0, 0x10000, 0x8000, "at at at at ", 0xff000000u, 0xff000103u},
        {9 << 16, 3 << 16, -0x10000, 0, "at at at at ", 0xff000309u, 0xff000306u},
    };
    for (const Case& c : cases) {
        auto* source = new RecordingSource;
        Bitmap picture;
        ASSERT_TRUE(picture.init(kBitmapSource, 16, 4, nullptr, false));
        picture.setSource(source);
        BitmapSampler s;
        s.bitmap = &picture;
        s.width = 16;
        s.height = 4;
        s.stepX = c.stepX;
        s.stepY = c.stepY;
        WidePixel out[4];
        int32_t x = c.x, y = c.y;
        nearestSamplerFor(kBitmapSource)(s, x, y, 4, out);
        EXPECT_EQ(source->calls, c.calls) << c.calls;
        EXPECT_EQ(packColor(out[0]), c.first) << c.calls;
        EXPECT_EQ(packColor(out[3]), c.last) << c.calls;
        EXPECT_EQ(x, int32_t(uint32_t(c.x) + 4u * uint32_t(c.stepX)));

        source->calls.clear();
        uint32_t copied[4] = {};
        x = c.x;
        y = c.y;
        copierFor(kFormat32, kBitmapSource)(s, x, y, 4, reinterpret_cast<uint8_t*>(copied), 0);
        EXPECT_EQ(source->calls, c.calls) << c.calls;
        EXPECT_EQ(copied[0], c.first) << c.calls;
        EXPECT_EQ(copied[3], c.last) << c.calls;
        picture.release();
    }
}

// A bitmap fill of a rectangle of the canvas, painted through a raster.
struct FillCase {
    int version = 8;
    uint32_t quality = 1; // raster quality flags: 1 smoothing, 4 best
    int factor = 1;
    uint8_t flags = BitmapFill::kClipped;
    uint8_t mode = 0;
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0; // bitmap pixels to device pixels
};

std::vector<uint32_t> paintFill(Bitmap& bitmap, const FillCase& fc, int w, int h, uint8_t format = kFormat32)
{
    Canvas canvas(w, h, 0xff000000u, format);
    canvas.raster.bitmapQuality = fc.quality;
    canvas.raster.setTarget(canvas.surface, nullptr, fc.factor, fc.version);
    canvas.raster.reset();
    auto source = std::make_unique<ColorSource>(&canvas.raster);
    source->setType(kSourceBitmap);
    BitmapFill& fill = *source->bitmapFill;
    fill.bitmap = &bitmap;
    fill.flags = fc.flags;
    fill.setMatrix(fc.a, fc.b, fc.c, fc.d, fc.tx, fc.ty);
    source->mode = fc.mode;
    source->colour = widePixelFromArgb(0xffff00ffu);
    EdgeList edges;
    edges.rect(0, 0, w * fc.factor, h * fc.factor, source.get());
    canvas.raster.paintEdges(edges.head, source.get(), nullptr, nullptr);
    canvas.raster.flush();
    std::vector<uint32_t> out = canvas.pixels;
    for (auto& p : out)
        p |= format == kFormat32 ? 0xff000000u : 0;
    source->release();
    return out;
}

TEST(BitmapFill, ClippedStretchesAndRepeatedRepeats)
{
    auto b = bitmap32(2, 2, {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu});
    FillCase fc;
    fc.version = 7;
    fc.quality = 0;
    const auto clipped = paintFill(*b, fc, 6, 6);
    EXPECT_EQ(clipped[0], 0xffff0000u);
    EXPECT_EQ(clipped[5], 0xff00ff00u);                // the right column stretches
    EXPECT_EQ(clipped[5 * 6 + 5], 0xffffffffu);        // and the bottom-right corner
    EXPECT_EQ(clipped[5 * 6 + 0], 0xff0000ffu);
    fc.flags = 0;
    for (int version : {7, 8}) {
        fc.version = version;
        const auto repeated = paintFill(*b, fc, 6, 6);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(repeated[size_t(y) * 6 + x], repeated[size_t(y % 2) * 6 + x % 2]) << x << "," << y;
        EXPECT_EQ(repeated[0], 0xffff0000u);
        EXPECT_EQ(repeated[1], 0xff00ff00u);
    }
}

TEST(BitmapFill, SmoothingFollowsTheMatrixAndVersion)
{
    auto b = bitmap32(2, 1, {0xff000000u, 0xffffffffu});
    FillCase fc;
    fc.flags = BitmapFill::kClipped;
    // Version 8, scale 1, whole-pixel translation: nearest even with smoothing on.
    fc.tx = 1;
    auto whole = paintFill(*b, fc, 4, 1);
    EXPECT_EQ(whole[1], 0xff000000u);
    EXPECT_EQ(whole[2], 0xffffffffu);
    // Half a pixel: smoothed, the two pixels mix.
    fc.tx = 1.5;
    auto half = paintFill(*b, fc, 4, 1);
    EXPECT_EQ(half[2] & 0xff, 0x7fu);
    // Scaled only vertically before version 8: not smoothed.
    auto tall = bitmap32(2, 2, {0xff000000u, 0xffffffffu, 0xff000000u, 0xffffffffu});
    FillCase v7;
    v7.version = 7;
    v7.d = 2;
    auto rows = paintFill(*tall, v7, 2, 4);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(rows[size_t(y) * 2], 0xff000000u);
        EXPECT_EQ(rows[size_t(y) * 2 + 1], 0xffffffffu);
    }
}

TEST(BitmapFill, BoxFilterAveragesWhenMinified)
{
    // Every fourth column white, minified by 4 at best quality: each device pixel averages
    // its footprint (about a quarter white); bilinear sampling between two black columns
    // would see no white at all.
    std::vector<uint32_t> stripes(64);
    for (int i = 0; i < 64; ++i)
        stripes[i] = (i % 4 == 3) ? 0xffffffffu : 0xff000000u;
    auto b = bitmap32(8, 8, stripes);
    FillCase fc;
    fc.quality = 1 | 4;
    fc.flags = 0;
    fc.a = fc.d = 0.25;
    auto out = paintFill(*b, fc, 2, 2);
    for (uint32_t p : out)
        EXPECT_NEAR(int(p & 0xff), 64, 3) << std::hex << p;
    fc.quality = 1;
    auto bilinear = paintFill(*b, fc, 2, 2);
    for (uint32_t p : bilinear)
        EXPECT_LT(int(p & 0xff), 10) << std::hex << p;
}

TEST(BitmapFill, TransparentPixelsCompositeOverTheTarget)
{
    auto b = bitmap32(2, 1, {0x00000000u, 0x80800000u});
    FillCase fc;
    fc.mode = 1;
    fc.quality = 0;
    auto out = paintFill(*b, fc, 2, 1, kFormat32Alpha);
    EXPECT_EQ(out[0], 0xff000000u);                 // transparent: the black background stays
    EXPECT_EQ(out[1], 0xff800000u);                 // half red over black
}

// Chunked spans equal single pixels: the pixel routine (used at partial pixels) and the
// span walk agree for nearest fills, repeated and clipped, at any rotation.
TEST(BitmapFill, SpanWalkStaysInsideAndMatchesPixels)
{
    std::vector<uint32_t> words(7 * 5);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0xff000000u | uint32_t(i * 0x050a0f);
    auto b = bitmap32(7, 5, words);
    for (uint8_t flags : {uint8_t(0), uint8_t(BitmapFill::kClipped)}) {
        for (double angle : {0.0, 0.3, 2.0, -1.2}) {
            FillCase fc;
            fc.flags = flags | BitmapFill::kNotSmoothed;
            fc.version = 7;
            fc.a = 1.7 * std::cos(angle);
            fc.b = 1.7 * std::sin(angle);
            fc.c = -1.3 * std::sin(angle);
            fc.d = 1.3 * std::cos(angle);
            fc.tx = 250.3;
            fc.ty = -3.7;
            auto wide = paintFill(*b, fc, 300, 20);
            Canvas canvas(1, 1);
            canvas.raster.setTarget(canvas.surface, nullptr, 1, 7);
            ColorSource source(&canvas.raster);
            source.setType(kSourceBitmap);
            source.bitmapFill->bitmap = b.get();
            source.bitmapFill->flags = fc.flags;
            source.bitmapFill->setMatrix(fc.a, fc.b, fc.c, fc.d, fc.tx, fc.ty);
            source.build();
            for (int y = 0; y < 20; y += 7) {
                canvas.raster.rowY = y;
                for (int x = 0; x < 300; x += 13) {
                    WidePixel p;
                    bitmapPixel(source, x, p);
                    ASSERT_EQ(packColor(p), wide[size_t(y) * 300 + x]) << x << "," << y << " angle " << angle;
                }
            }
        }
    }
}

// A rotated, scaled photo-like bitmap at each quality, against goldens.
TEST(BitmapFill, QualitiesMatchGoldens)
{
    std::vector<uint32_t> words(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            words[size_t(y) * 16 + x] = 0xff000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 |
                                        uint32_t(((x ^ y) & 1) ? 255 : 0);
    auto b = bitmap32(16, 16, words);
    struct Quality {
        const char* name;
        int factor;
        uint32_t flags;
    };
    const Quality qualities[] = {{"low", 1, 0}, {"medium", 2, 1}, {"high", 4, 1}, {"best", 4, 5}};
    for (const Quality& q : qualities) {
        for (int version : {7, 8}) {
            FillCase fc;
            fc.version = version;
            fc.quality = q.flags;
            fc.factor = q.factor;
            fc.flags = 0;
            const double angle = 0.4;
            fc.a = 3.1 * std::cos(angle);
            fc.b = 3.1 * std::sin(angle);
            fc.c = -2.2 * std::sin(angle);
            fc.d = 2.2 * std::cos(angle);
            fc.tx = 20.25;
            fc.ty = 3.5;
            auto small = paintFill(*b, fc, 64, 48);
            fc.a /= 8;
            fc.b /= 8;
            fc.c /= 8;
            fc.d /= 8;
            auto minified = paintFill(*b, fc, 64, 16);
            small.insert(small.end(), minified.begin(), minified.end());
            test::expectMatchesGolden(std::string(VX_RENDER_GOLDEN_DIR) + "/bitmap-fill-" + q.name + "-v" +
                                          std::to_string(version) + ".png",
                                      small, 64, 64);
        }
    }
}

} // namespace bitmap_test
} // namespace vx
