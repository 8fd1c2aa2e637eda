/*
 * Checks how a SpanTarget turns WidePixel spans into packed row bytes and back, for direct and
 * palette formats, with and without dithering. The tests point a target at a small local buffer
 * through attach, call writeSpan or readSpan on a half-open pixel range, and compare exact bytes
 * or colours. The target refers to the caller's row and palette, so both must outlive it, and
 * later edits to the palette tables take effect.
 */
#include "render/SpanWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx {
namespace {

// A grey-ramp palette of 16 entries whose inverse table maps a cell to its red nibble.
struct TestPalette {
    uint32_t colours[256] = {};
    uint8_t inverse[4096] = {};
    TestPalette()
    {
        // 15 * 17 is 255, so the ramp runs from black to full white; entries from 16 up stay 0.
        for (int i = 0; i < 16; ++i)
            colours[i] = 0xff000000u | uint32_t(i * 17) * 0x010101u;
        for (int c = 0; c < 4096; ++c)
            inverse[c] = uint8_t(c >> 8);
    }
};

void attach(SpanTarget& t, uint8_t* row, int format, int dither, TestPalette* pal = nullptr)
{
    t.row = row;
    t.format = uint8_t(format);
    t.ditherMode = uint8_t(dither);
    // The width is 64 even for shorter buffers, so each test has to keep its span inside its own
    // row.
    t.rowWidth = 64;
    if (pal) {
        t.paletteColours = pal->colours;
        t.inverseTable = pal->inverse;
    }
    // Comes after the fields are set. A change of format goes through attach again, while
    // ditherMode alone may change between writes.
    t.selectRoutines(true);
}

TEST(SpanWriter, BitsPerPixelTable)
{
    const int expected[] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bitsPerPixel(i), expected[i]);
    EXPECT_EQ(bitsPerPixel(10), 0);
}

TEST(SpanWriter, Dithered565SaturatesToWhite)
{
    uint16_t row[4] = {};
    SpanTarget t;
    attach(t, reinterpret_cast<uint8_t*>(row), kFormat565, kDitherOrdered);
    WidePixel p{250, 250, 250, 255};
    // Truncation gives 31, 62 and 31 here, so dithering must lift green to 63 while red and blue
    // stop at 31 instead of carrying into other bits.
    t.writeSpan(t, 0, 1, &p);
    EXPECT_EQ(row[0], 0xFFFF);
    // Undithered: plain truncation.
    t.ditherMode = kDitherNone;
    t.writeSpan(t, 1, 2, &p);
    EXPECT_EQ(row[1], uint16_t((250 >> 3) << 11 | (250 >> 2) << 5 | (250 >> 3)));
}

TEST(SpanWriter, EmptySpanWritesNothing)
{
    uint8_t row[16];
    std::memset(row, 0xAB, sizeof row);
    TestPalette pal;
    for (int format = 0; format <= 8; ++format) {
        SpanTarget t;
        attach(t, row, format, kDitherOrdered, &pal);
        WidePixel p{1, 2, 3, 4};
        // Start equals end inside a byte for the packed formats, where even a partial-byte update
        // would disturb the 0xAB filler.
        t.writeSpan(t, 2, 2, &p);
        for (uint8_t b : row)
            ASSERT_EQ(b, 0xAB) << "format " << format;
    }
}

TEST(SpanWriter, ReadersDecodeEachFormat)
{
    SpanTarget t;
    WidePixel p;
    uint16_t v555 = 0x318C;
    attach(t, reinterpret_cast<uint8_t*>(&v555), kFormat555, 1);
    t.readSpan(t, 0, 1, &p);
    // Each five-bit field holds 12 and must read as 95; a bare shift by three would give 96.
    EXPECT_EQ(p, (WidePixel{95, 95, 95, 255}));

    uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    attach(t, bytes, kFormat32, 1);
    t.readSpan(t, 0, 1, &p);
    EXPECT_EQ(p, (WidePixel{0x78, 0x56, 0x34, 255}));
    attach(t, bytes, kFormat32Alpha, 1);
    t.readSpan(t, 0, 1, &p);
    EXPECT_EQ(p, (WidePixel{0x78, 0x56, 0x34, 0x12}));

    uint16_t v565 = uint16_t(31 << 11 | 1 << 5 | 0);
    attach(t, reinterpret_cast<uint8_t*>(&v565), kFormat565, 1);
    t.readSpan(t, 0, 1, &p);
    // Green 1 reads as 7, not 4, while a zero field stays 0 and a full one reaches 255.
    EXPECT_EQ(p, (WidePixel{0, 7, 255, 255}));

    // With the routines deselected, reads give transparent white although the row is still
    // attached.
    t.selectRoutines(false);
    t.readSpan(t, 0, 1, &p);
    EXPECT_EQ(p, (WidePixel{255, 255, 255, 0}));
}

TEST(SpanWriter, RoundTripOfDirectFormats)
{
    const WidePixel in[3] = {{1, 2, 3, 4}, {255, 128, 0, 255}, {8, 16, 248, 200}};
    for (int format : {kFormat24, kFormat32Alpha}) {
        uint8_t row[32] = {};
        SpanTarget t;
        attach(t, row, format, kDitherNone);
        t.writeSpan(t, 1, 4, in);
        WidePixel out[3];
        t.readSpan(t, 1, 4, out);
        for (int i = 0; i < 3; ++i) {
            WidePixel want = in[i];
            // 24-bit pixels store no alpha, so it reads back opaque.
            if (format == kFormat24)
                want.alpha = 255;
            EXPECT_EQ(out[i], want) << "format " << format << " pixel " << i;
        }
    }
}

TEST(SpanWriter, PackedPalettePixelsLandInTheirFields)
{
    TestPalette pal;
    // writeSpan1 at x0 = 3 changes bit 4 of the first byte only.
    uint8_t row1[2] = {0x00, 0x00};
    SpanTarget t;
    attach(t, row1, kFormat1Bit, kDitherNone, &pal);
    WidePixel white{255, 255, 255, 255};
    // White falls in cell 0xFFF, whose default index 15 does not fit in one bit.
    pal.inverse[0xFFF] = 1;
    t.writeSpan(t, 3, 4, &white);
    EXPECT_EQ(row1[0], 0x10);
    EXPECT_EQ(row1[1], 0x00);

    // 4-bit: pixel 1 is the low nibble, pixel 2 the high nibble of byte 1.
    uint8_t row4[3] = {0xFF, 0xFF, 0xFF};
    attach(t, row4, kFormat4Bit, kDitherNone, &pal);
    WidePixel grey[2] = {{0x50, 0x50, 0x50, 255}, {0x90, 0x90, 0x90, 255}};
    t.writeSpan(t, 1, 3, grey);
    EXPECT_EQ(row4[0], 0xF5);
    EXPECT_EQ(row4[1], 0x9F);
    WidePixel back[2];
    t.readSpan(t, 1, 3, back);
    // Reading goes through the palette, so the written 0x50 (80) returns as entry 5, which is 85.
    EXPECT_EQ(back[0].red, 5 * 17);
    EXPECT_EQ(back[1].red, 9 * 17);

    // 2-bit: leftmost in bits 7-6.
    uint8_t row2[1] = {0};
    attach(t, row2, kFormat2Bit, kDitherNone, &pal);
    WidePixel g3{0x30, 0x30, 0x30, 255};
    t.writeSpan(t, 2, 3, &g3);
    // Grey 0x30 maps to index 3, and pixel 2 occupies bits 3-2, giving 0x0C.
    EXPECT_EQ(row2[0], 0x03 << 2);
}

TEST(SpanWriter, WhiteDithered8BitUsesTopCell)
{
    TestPalette pal;
    pal.inverse[0xFFF] = 200;
    uint8_t row[16] = {};
    SpanTarget t;
    attach(t, row, kFormat8Bit, kDitherOrdered, &pal);
    std::vector<WidePixel> white(16, WidePixel{255, 255, 255, 255});
    for (int y = 0; y < 8; ++y) {
        t.rowY = y;
        // Every position must pick index 200; a dither offset wrapping past 255 would land in
        // another cell.
        t.writeSpan(t, 0, 16, white.data());
        for (uint8_t b : row)
            ASSERT_EQ(b, 200);
    }
}

TEST(SpanWriter, ErrorDiffusionKeepsAverageAndStaysInRow)
{
    // Mid grey 0x78 lies between palette greys 7 (119) and 8 (136); diffusion must
    // produce a mixture whose average stays close to the input.
    TestPalette pal;
    for (int c = 0; c < 4096; ++c)
        pal.inverse[c] = uint8_t(c >> 8);
    std::vector<uint8_t> row(64);
    SpanTarget t;
    attach(t, row.data(), kFormat8Bit, kDitherDiffusion, &pal);
    std::vector<WidePixel> grey(64, WidePixel{0x7C, 0x7C, 0x7C, 255});
    long sum = 0;
    for (int y = 0; y < 16; ++y) {
        t.rowY = y;
        // Called once per row, before that row is written.
        t.advanceErrorRows();
        t.writeSpan(t, 0, 64, grey.data());
        for (uint8_t b : row)
            sum += pal.colours[b] & 0xff;
    }
    double mean = double(sum) / (64 * 16);
    // The input is 124: using only 119 would miss by 5 and only 136 by 12, so the tolerance of 3
    // demands a mixture, about 5 pixels in 17 at 136.
    EXPECT_NEAR(mean, 0x7C, 3.0);
    ASSERT_NE(t.errorRows, nullptr);
    EXPECT_EQ(t.errorRowEntries, 64 + 2);
}

} // namespace
} // namespace vx
