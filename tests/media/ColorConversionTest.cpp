// Colour conversion: the table arithmetic's fixed points, the vector arithmetic's routines
// against their plain definition, alpha, 16-bit output and the encoder's input planes.

#include "media/video/CodecMemory.h"
#include "media/video/ColorConversion.h"
#include "media/video/YuvRowKernels.h"
#include "runtime/SizeClassHeap.h"
#include "tools/video/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vx::video {
namespace {

// Checks YUV to RGB conversion at three scales, single pixels, rows and whole pictures, then the
// reverse conversion and the codec allocators. Two arithmetics are in play and do not agree:
// studio white is 0xFFFFFFFF from tablePixel but 0xFFFEFEFE from vectorPixel, so each expectation
// has to use the one its path runs on. The picture tests wrap random planes in a handle and
// compare the converters' output with per-pixel results or with each other.
TEST(ColorTables, StudioRangeEndsAndClamping)
{
    const YuvTables& t = *yuvTables();
    EXPECT_EQ(tablePixel(t, 16, 128, 128), 0xFF000000u);
    EXPECT_EQ(tablePixel(t, 235, 128, 128), 0xFFFFFFFFu);
    // Luma beyond the studio range converts like its ends; chroma beyond 16..240 like 16 and 240.
    for (uint32_t y : {0u, 5u, 15u})
        EXPECT_EQ(tablePixel(t, y, 128, 128), tablePixel(t, 16, 128, 128));
    for (uint32_t y : {236u, 255u})
        EXPECT_EQ(tablePixel(t, y, 128, 128), tablePixel(t, 235, 128, 128));
    EXPECT_EQ(tablePixel(t, 100, 0, 255), tablePixel(t, 100, 16, 240));
    EXPECT_EQ(tablePixel16(t, 235, 128, 128, false), 0x7FFF);
    // In the 5-6-5 layout green comes out as 62 of 63, so white is 0xFFDF and not 0xFFFF.
    EXPECT_EQ(tablePixel16(t, 235, 128, 128, true), 0xFFDF);
}

TEST(ColorTables, VectorArithmeticMatchesItsFormulaAtTheEnds)
{
    EXPECT_EQ(vectorPixel(16, 128, 128), 0xFF000000u);
    // t = 74 x 219 + 109 = 16315 -> 254 after the shift: the vector path is not the tables.
    EXPECT_EQ(vectorPixel(235, 128, 128), 0xFFFEFEFEu);
    // Saturation: strong blue on white clamps to 255, not wraps.
    EXPECT_EQ(vectorPixel(255, 255, 128) & 0xFF, 0xFFu);
}

// Every routine of the vector arithmetic gives the plain routine's bytes, for every width
// up to 70 (all tails), with and without alpha, over random samples.
TEST(ColorRows, VectorRoutinesGiveThePlainRoutinesBytes)
{
    // A fixed start value gives the same sequence on each run, so a failing width can be
    // reproduced.
    std::mt19937 random(12345);
    for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2}) {
        // The comparison relies on SimdLevel listing weaker instruction sets before stronger ones.
        if (simdLevel() < level)
            continue;  // the processor lacks it
        YuvRowFn routine = yuvRowVector(level);
        for (int32_t width = 1; width <= 70; ++width) {
            for (bool alpha : {false, true}) {
                testvideo::YuvPicture p = testvideo::randomYuv(width, 1, random(), alpha);
                std::vector<uint32_t> expected(static_cast<size_t>(width)), got(static_cast<size_t>(width));
                // Null stands for a picture without alpha; both routines get the same pointer, so
                // they take the same case.
                const uint8_t* a = alpha ? p.alpha.data() : nullptr;
                yuvRowVectorReference(p.y.data(), p.u.data(), p.v.data(), a, expected.data(), width);
                routine(p.y.data(), p.u.data(), p.v.data(), a, got.data(), width);
                ASSERT_EQ(expected, got) << "level " << int(level) << " width " << width << " alpha " << alpha;
            }
        }
    }
}

// The handle only borrows the picture's planes, so the picture must outlive it. Strides count
// samples, not bytes: the 16-bit test swaps in wider planes and leaves the strides as they are.
VideoCodecHandle handleOver(const testvideo::YuvPicture& p)
{
    VideoCodecHandle h;
    h.tables = yuvTables();
    h.width = p.width;
    h.height = p.height;
    h.planes = {p.y.data(), p.u.data(), p.v.data(), p.alpha.empty() ? nullptr : p.alpha.data()};
    h.yStride = p.width;
    h.uvStride = p.chromaWidth();
    h.alphaStride = p.width;
    h.sampleWidth = SampleWidth::Eight;
    return h;
}

TEST(ColorPictures, WholePictureIsTheSameAtEveryLevelAndBottomUpIsMirrored)
{
    // Both sizes are odd, so the last column and the last row have chroma samples that no
    // neighbour shares.
    testvideo::YuvPicture p = testvideo::randomYuv(37, 11, 7, true);
    VideoCodecHandle h = handleOver(p);
    std::vector<uint32_t> plain(37 * 11), fast(37 * 11), flipped(37 * 11);
    RgbImage image{kRgbImage32, 37, 11, false, 37 * 4, reinterpret_cast<uint8_t*>(plain.data())};
    {
        // The limit lasts until the closing brace; the conversion after it runs at the processor's
        // own level.
        ScopedSimdLimit limit(SimdLevel::Plain);
        ASSERT_EQ(convertYuvToRgb(h, &image), 0);
    }
    image.pixels = reinterpret_cast<uint8_t*>(fast.data());
    ASSERT_EQ(convertYuvToRgb(h, &image), 0);
    EXPECT_EQ(plain, fast);
    image.pixels = reinterpret_cast<uint8_t*>(flipped.data());
    image.bottomUp = true;
    ASSERT_EQ(convertYuvToRgb(h, &image), 0);
    // Top-down row r must equal bottom-up row 10 - r, so row 3 is compared with row 7.
    for (int32_t row = 0; row < 11; ++row)
        EXPECT_TRUE(std::equal(fast.begin() + row * 37, fast.begin() + row * 37 + 37, flipped.begin() + (10 - row) * 37));
    // Alpha: zero alpha gives an all-zero pixel, and no colour exceeds its alpha.
    for (int32_t i = 0; i < 37 * 11; ++i) {
        int32_t row = i / 37, col = i % 37;
        uint32_t a = p.alpha[static_cast<size_t>(row * 37 + col)];
        uint32_t px = fast[static_cast<size_t>(i)];
        EXPECT_EQ(px >> 24, a);
        if (a == 0) {
            EXPECT_EQ(px, 0u);
        }
        // Colours are stored multiplied by alpha, which is why none may be larger than it.
        EXPECT_LE(std::max({(px >> 16) & 255, (px >> 8) & 255, px & 255}), a);
    }
    image.kind = 4;
    EXPECT_EQ(convertYuvToRgb(h, &image), kConvertBadKind);
}

TEST(ColorPictures, SixteenBitPlanesUseTheTablesAndRunsUseTheVectorArithmetic)
{
    testvideo::YuvPicture p = testvideo::randomYuv(9, 4, 3, false);
    // Widening keeps the sample values, so the expected pixels can still be computed from the
    // 8-bit picture.
    std::vector<uint16_t> y(p.y.begin(), p.y.end()), u(p.u.begin(), p.u.end()), v(p.v.begin(), p.v.end());
    VideoCodecHandle h = handleOver(p);
    h.planes = {y.data(), u.data(), v.data(), nullptr};
    h.sampleWidth = SampleWidth::Sixteen;
    std::vector<uint32_t> out(9 * 4);
    RgbImage image{kRgbImage32, 9, 4, false, 9 * 4, reinterpret_cast<uint8_t*>(out.data())};
    ASSERT_EQ(convertYuvToRgb(h, &image), 0);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t col = 0; col < 9; ++col) {
            // Nine columns need five chroma samples a row, each shared by a 2 x 2 block: row 3,
            // column 8 gives 1 x 5 + 4 = 9, the last of the ten.
            size_t c = static_cast<size_t>((row / 2) * 5 + col / 2);
            uint32_t yy = p.y[static_cast<size_t>(row * 9 + col)];
            EXPECT_EQ(out[static_cast<size_t>(row * 9 + col)], tablePixel(*yuvTables(), yy, p.u[c], p.v[c]));
            uint32_t pixel = 0;
            // Takes column before row, and must agree with the whole-picture conversion.
            fetchYuvPixel(h, col, row, &pixel);
            EXPECT_EQ(pixel, out[static_cast<size_t>(row * 9 + col)]);
        }
    // A run from an odd column: the first pixel alone, then pairs.
    for (SampleWidth width : {SampleWidth::Sixteen, SampleWidth::Eight}) {
        VideoCodecHandle run = width == SampleWidth::Eight ? handleOver(p) : h;
        uint32_t pixels[6];
        // Start positions are 16.16 fixed point: column 3, row 2.
        fetchYuvRun(run, 3 << 16, 2 << 16, 6, pixels);
        for (int32_t i = 0; i < 6; ++i) {
            // Row 2 uses chroma row 1, which starts at index 5. Column 3 takes sample 6, columns 4
            // and 5 share 7, and column 8 takes 9.
            size_t c = static_cast<size_t>(5 + (3 + i) / 2);
            EXPECT_EQ(pixels[i], vectorPixel(p.y[static_cast<size_t>(2 * 9 + 3 + i)], p.u[c], p.v[c]));
        }
    }
    // No picture yet: opaque black and 0.
    VideoCodecHandle empty;
    uint32_t black[3];
    // Starts at 1 so that a run which writes nothing is noticed.
    uint16_t zero[3] = {1, 1, 1};
    fetchYuvRun(empty, 0, 0, 3, black);
    sampleYuvRun(empty, 0, 0, 3, zero, true);
    EXPECT_EQ(black[2], 0xFF000000u);
    EXPECT_EQ(zero[2], 0);
}

TEST(RgbToYuv, OnePixelFillsThePaddedPlanes)
{
    uint8_t pixel[3] = {30, 200, 90};  // blue, green, red
    RgbImage image{kRgbImage24, 1, 1, true, 3, pixel};
    // A 16 x 16 luma plane has 256 samples and each 8 x 8 chroma plane 64.
    std::vector<uint8_t> y(256, 0), u(64, 0), v(64, 0);
    ASSERT_TRUE(convertRgbToYuv420(image, 16, 16, {y.data(), u.data(), v.data()}));
    // The planes began as zeros and y[0] is 142, so a sample left unwritten would show.
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [&](uint8_t s) { return s == y[0]; }));
    EXPECT_TRUE(std::all_of(u.begin(), u.end(), [&](uint8_t s) { return s == u[0]; }));
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [&](uint8_t s) { return s == v[0]; }));
    // 65.738 x 90 + 129.057 x 200 + 25.064 x 30 rounded per product, >> 8, + 16.
    EXPECT_EQ(y[0], ((5916 + 25811 + 752) >> 8) + 16);
    // Grey converts back through the tables to itself within two levels.
    uint8_t grey[4] = {128, 128, 128, 255};
    RgbImage greyImage{kRgbImage32, 1, 1, false, 4, grey};
    ASSERT_TRUE(convertRgbToYuv420(greyImage, 16, 16, {y.data(), u.data(), v.data()}));
    uint32_t back = tablePixel(*yuvTables(), y[0], u[0], v[0]);
    EXPECT_NEAR(static_cast<int>(back & 255), 128, 2);  // two truncations down
    EXPECT_FALSE(convertRgbToYuv420(RgbImage{5, 1, 1, false, 4, grey}, 16, 16, {y.data(), u.data(), v.data()}));
}

TEST(CodecMemory, AlignedBlocks)
{
    // An alignment that is not a power of two is refused with null.
    EXPECT_EQ(codecAllocAligned(100, 6), nullptr);
    for (size_t alignment : {4u, 16u, 32u, 64u}) {
        void* p = codecAllocAligned(1000, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        // Touches the last byte, so the block must be usable to its full size after alignment.
        static_cast<uint8_t*>(p)[999] = 1;
        codecFreeAligned(p);
    }
    auto* filled = static_cast<uint8_t*>(codecAllocFilled(33, 0x7F));
    ASSERT_NE(filled, nullptr);
    // The last byte of an odd size shows that the fill reaches the tail.
    EXPECT_EQ(filled[32], 0x7F);
    codecFree(filled);
}

}  // namespace
}  // namespace vx::video
