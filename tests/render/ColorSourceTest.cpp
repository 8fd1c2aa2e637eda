/*
 * Drives colour sources, colour tables, layer stacks and the rasterizer, and checks the resulting
 * pixels or table entries. The drawing tests share one path: prepare a canvas, create a source,
 * put rectangles for it in an EdgeList, queue that list with paintEdges, then call flush before
 * reading pixels. Where translucent layers or a blend meet, the expected pixel is worked out
 * separately with sourceOverPixel or blendPixel, lowest layer first. Sources, edge lists and layer
 * stacks stay alive until after the flush.
 */
#include "render/Blend.h"
#include "render/ClipLayerStack.h"
#include "render/ColorSource.h"
#include "render/ColorTables.h"

#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vx::test {
namespace {

// A palette target of one byte per pixel with a 16-entry grey ramp (index i = grey i * 17)
// and an inverse table that maps a cell to the grey of its red nibble.
struct PaletteCanvas {
    uint32_t colours[256] = {};
    uint8_t inverse[4096] = {};
    std::vector<uint8_t> bytes;
    // The surface points into colours, inverse and bytes of this same object, so a copied canvas
    // would still refer to the arrays of the one it was copied from.
    RasterSurface surface;
    Raster raster;
    int width;

    PaletteCanvas(int w, int h, uint8_t format) : bytes(size_t(w) * h, 0), width(w)
    {
        for (int i = 0; i < 16; ++i)
            colours[i] = 0xff000000u | uint32_t(i * 17) * 0x010101u;
        // The cell index has 12 bits with red in the top four, so cell 0x7c7 gives index 7,
        // whatever green and blue are.
        for (int c = 0; c < 4096; ++c)
            inverse[c] = uint8_t(c >> 8);
        surface.bits = bytes.data();
        surface.stride = w;
        surface.width = w;
        surface.height = h;
        surface.format = format;
        surface.paletteColours = colours;
        surface.inverseTable = inverse;
        raster.setTarget(surface, nullptr, 1);
        raster.reset();
    }
};

TEST(ColorSource, OneBitGreyUsesHalfPattern)
{
    PaletteCanvas c(8, 4, kFormat1Bit);
    c.inverse[0] = 0;
    // Replaces the ramp's answer of 15, which does not fit in one bit, so that white maps to index
    // 1.
    c.inverse[0xFFF] = 1;
    auto grey = solidSource(c.raster, 0xff808080u);
    grey->build();
    ASSERT_TRUE(grey->built);
    // (384 + 3) / 48 = 8: pattern 0x5a5a, rows 0101 1010 0101 1010.
    EXPECT_EQ(grey->solid->rowBits[0], 0x5);
    EXPECT_EQ(grey->solid->rowBits[1], 0xa);
    EXPECT_EQ(grey->solid->first, 0);
    EXPECT_EQ(grey->solid->second, 1);
    EdgeList edges;
    edges.rect(0, 0, 8, 2, grey.get());
    c.raster.paintEdges(edges.head, grey.get(), nullptr, nullptr);
    c.raster.flush();
    // Set pattern bits select black (index 0): row 0 is 0101 repeated -> bits 1010 1010.
    EXPECT_EQ(c.bytes[0], 0xAA);
    // Row 1 uses pattern 1010, whose set bits pick index 0, so its pixels read 0101 0101. Eight
    // pixels fill one byte here, but the stride is still 8.
    EXPECT_EQ(c.bytes[8], 0x55); // row 1 starts one stride (8 bytes) on
}

TEST(ColorSource, EightBitCloseColourUsesOneIndex)
{
    PaletteCanvas c(16, 1, kFormat8Bit);
    // Palette grey 8 is 136; 138 is within a difference sum of 6.
    auto close = solidSource(c.raster, 0xff8a8888u);
    close->build();
    EXPECT_EQ(close->solid->first, close->solid->second);
    EXPECT_EQ(close->solid->first, 8);
    // 0x78 lies between greys 7 (119) and 8 (136): two indices mixed by a pattern.
    auto between = solidSource(c.raster, 0xff7c7c7cu);
    // Grey 0x7c is 124. Index 7 is 119, off by 5 in each of three channels, a sum of 15 and too
    // far for a single index.
    between->build();
    EXPECT_NE(between->solid->first, between->solid->second);
    EdgeList edges;
    edges.rect(0, 0, 16, 1, between.get());
    c.raster.paintEdges(edges.head, between.get(), nullptr, nullptr);
    c.raster.flush();
    int sum = 0;
    for (uint8_t b : c.bytes) {
        EXPECT_TRUE(b == 7 || b == 8);
        sum += (c.colours[b] & 0xff);
    }
    // The tolerance accepts averages from 118 to 130, so up to ten of the sixteen pixels may be
    // grey 136. A row made only of index 8 fails.
    EXPECT_NEAR(sum / 16.0, 0x7c, 6.0);
}

TEST(ColorSource, GeneralSolidPathMatchesFillers)
{
    for (uint8_t dither : {1, 2}) {
        Canvas c(300, 2);
        // Both dither settings must give the exact colour, because a 32-bit target can hold it
        // without mixing.
        c.raster.solidDither = dither;
        c.begin(1);
        auto s = solidSource(c.raster, 0xff123456u);
        EdgeList edges;
        edges.rect(3, 0, 290, 2, s.get()); // longer than one 224-pixel chunk
        c.raster.paintEdges(edges.head, s.get(), nullptr, nullptr);
        c.raster.flush();
        for (int x = 3; x < 290; ++x)
            ASSERT_EQ(c.at(x, 1), 0xff123456u) << int(dither) << " " << x;
        // The right edge is exclusive: pixel 290 keeps the white background. The span covers 287
        // pixels, one chunk of 224 and a second of 63.
        EXPECT_EQ(c.at(290, 1), 0xffffffffu);
    }
}

TEST(ColorSource, ChunkedCompositingEqualsPerPixelSourceOver)
{
    Canvas c(500, 1, 0xff204060u);
    c.begin(1);
    // Colours are premultiplied, so no channel exceeds alpha (0x40, 0x20 and 0x10 under alpha
    // 0x80). The last argument orders the sources, with 2 lying above 1.
    auto a = solidSource(c.raster, 0x80402010u, 1);
    auto b = solidSource(c.raster, 0x40100804u, 2);
    EdgeList ea, eb;
    ea.rect(0, 0, 500, 1, a.get());
    eb.rect(10, 0, 480, 1, b.get());
    c.raster.paintEdges(ea.head, a.get(), nullptr, nullptr);
    c.raster.paintEdges(eb.head, b.get(), nullptr, nullptr);
    c.raster.flush();
    WidePixel expect = widePixelFromArgb(0xff204060u);
    sourceOverPixel(a->colour, expect);
    sourceOverPixel(b->colour, expect);
    // Only pixels 10 to 479 lie under both sources. That stretch of 470 pixels is longer than two
    // 224-pixel chunks, so chunk joins are compared as well.
    for (int x = 10; x < 480; ++x)
        ASSERT_EQ(c.at(x, 0), widePixelToArgb(expect)) << x;
}

TEST(ColorSource, ManyTranslucentSourcesKeepTheLowestInLastSlot)
{
    // 300 faint layers at factor 1: only 255 are collected, the last slot holding the
    // lowest (a strong red), so 254 faint layers end up over it rather than 299.
    Canvas c(4, 1, 0xff000000u);
    c.begin(1);
    std::vector<std::unique_ptr<ColorSource>> sources;
    // Sized up front so that no list moves after its head is handed to paintEdges. The sources may
    // be appended one by one because each sits behind its own pointer.
    std::vector<EdgeList> lists(300);
    for (int i = 0; i < 300; ++i) {
        sources.push_back(solidSource(c.raster, i == 0 ? 0x80800000u : 0x01000100u, uint32_t(i)));
        lists[size_t(i)].rect(0, 0, 4, 1, sources.back().get());
        c.raster.paintEdges(lists[size_t(i)].head, sources.back().get(), nullptr, nullptr);
    }
    c.raster.flush();
    WidePixel expect = widePixelFromArgb(0xff000000u);
    sourceOverPixel(widePixelFromArgb(0x80800000u), expect);
    // Of the 299 faint layers, 45 are left out. They all have the same colour, so the result does
    // not depend on which ones go.
    for (int i = 0; i < 254; ++i)
        sourceOverPixel(widePixelFromArgb(0x01000100u), expect);
    EXPECT_EQ(c.at(0, 0), widePixelToArgb(expect));
}

TEST(ColorTables, PremultipliedModeKeepsPremultiplication)
{
    ColorTables t;
    ColorTransform identity;
    identity.alphaMul = 255; // not the identity, so tables are built
    // Flags are worked out from the current values, so this call has to follow a direct write to a
    // field.
    identity.updateFlags();
    t.buildFor(identity);
    // Force identity-valued tables, with alpha entry 128 = 128.
    for (int i = 0; i < 256; ++i)
        t.red[i] = t.green[i] = t.blue[i] = t.alpha[i] = uint8_t(i);
    t.alpha[0] = 0;
    t.mode = ColorTables::kModePremultiplied;
    WidePixel p{64, 64, 64, 128};
    t.apply(&p, 1);
    // The fall from 64 to 63 fits truncation in both directions: 64 * 255 / 128 gives 127, and 127
    // * 128 / 255 gives 63.
    EXPECT_EQ(p, (WidePixel{63, 63, 63, 128}));
    // A new alpha of 0 clears every channel.
    WidePixel q{10, 20, 30, 0};
    t.apply(&q, 1);
    EXPECT_EQ(q, WidePixel{});
}

TEST(ColorTables, ChannelTablesClampAndAlphaScaleSkipsTables)
{
    uint8_t table[256];
    // An entry is i * multiplier / 256 + addition, held to 0..255. Here entry 255 is -255 + 255 =
    // 0. In the second table, entry 5 is 10 - 20, held at 0, and entry 200 is 400 - 20 = 380, held
    // at 255.
    ColorTables::buildChannel(-256, 255, table);
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[255], 0);
    ColorTables::buildChannel(512, -20, table);
    EXPECT_EQ(table[5], 0);
    EXPECT_EQ(table[200], 255);

    ColorTransform half;
    half.alphaMul = 128;
    half.updateFlags();
    ColorTables t;
    t.buildFor(half);
    EXPECT_EQ(t.mode, ColorTables::kModeAlphaScale);
    WidePixel p{200, 100, 50, 255};
    t.apply(&p, 1);
    // All four channels are scaled by 128 / 256, which keeps the pixel premultiplied; alpha 255
    // gives 127 because the half is cut off.
    EXPECT_EQ(p, (WidePixel{100, 50, 25, 127}));
}

TEST(ClipLayerStack, AssignCopiesTransformsWithoutTables)
{
    ClipLayerStack a, b;
    a.count = 2;
    a.ids[0] = 5;
    a.modes[1] = kBlendMultiply;
    ColorTransform t;
    t.redMul = 128;
    t.updateFlags();
    ASSERT_TRUE(a.setTransform(1, &t));
    ASSERT_TRUE(a.buildTables(1));
    EXPECT_FALSE(a.buildTables(0)); // no record
    ASSERT_TRUE(b.assign(a));
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.ids[0], 5);
    ASSERT_NE(b.transforms[1], nullptr);
    // The copy receives the transform but not the tables built for it in the original stack.
    EXPECT_EQ(b.transforms[1]->tables, nullptr);
    EXPECT_TRUE(ColorTransform::equals(b.transforms[1]->transform, t));
    ClipLayerStack empty;
    b.assign(empty);
    EXPECT_EQ(b.count, 0);
    // Assigning an empty stack must also clear the slots past the new count, not just lower the
    // count.
    EXPECT_EQ(b.transforms[1], nullptr);
}

TEST(ClipLayerStack, NextTablesIteratesUpward)
{
    ClipLayerStack s;
    s.count = 4;
    ColorTransform t;
    t.blueAdd = 10;
    t.updateFlags();
    s.setTransform(1, &t);
    s.setTransform(3, &t);
    s.cursor = 0x80;
    int counter = 0;
    // The counter carries the position from call to call, so a new walk must start it at 0. Layers
    // 0 and 2 have no transform and are passed over.
    EXPECT_EQ(s.nextTables(&counter), s.transforms[1]->tables);
    EXPECT_EQ(s.nextTables(&counter), s.transforms[3]->tables);
    EXPECT_EQ(s.nextTables(&counter), nullptr);
    s.cursor = 3;
    counter = 0;
    // With the cursor at 3, the record at layer 1 is skipped although the counter starts from 0
    // again.
    EXPECT_EQ(s.nextTables(&counter), s.transforms[3]->tables);
    EXPECT_EQ(s.nextTables(&counter), nullptr);
}

TEST(Raster, AlphaGroupIsDroppedWithoutTargetAlpha)
{
    for (uint8_t format : {kFormat32, kFormat32Alpha}) {
        Canvas c(4, 1, 0xff0000ffu, format);
        c.begin(1);
        auto red = solidSource(c.raster, 0x80800000u);
        ClipLayerStack group;
        group.count = 1;
        group.modes[0] = kBlendAlpha;
        EdgeList edges;
        edges.rect(0, 0, 4, 1, red.get());
        c.raster.paintEdges(edges.head, red.get(), nullptr, &group);
        c.raster.flush();
        // Without stored alpha the group leaves the blue background untouched; with it, the pixel
        // has to change.
        if (format == kFormat32)
            EXPECT_EQ(c.at(1, 0), 0xff0000ffu);
        else
            EXPECT_NE(c.at(1, 0), 0xff0000ffu);
    }
}

TEST(Raster, MultiplyGroupBlendsWithBackground)
{
    Canvas c(4, 1, 0xff80ff40u);
    c.begin(1);
    auto grey = solidSource(c.raster, 0xff808080u);
    ClipLayerStack group;
    group.count = 1;
    group.modes[0] = kBlendMultiply;
    EdgeList edges;
    edges.rect(0, 0, 4, 1, grey.get());
    c.raster.paintEdges(edges.head, grey.get(), nullptr, &group);
    c.raster.flush();
    WidePixel d = widePixelFromArgb(0xff80ff40u);
    // The second argument is both backdrop and result, so d must hold the background first.
    // Multiplying by mid grey roughly halves each colour, for example 255 to about 128.
    blendPixel(widePixelFromArgb(0xff808080u), d, kBlendMultiply);
    EXPECT_EQ(c.at(2, 0), widePixelToArgb(d));
}

TEST(Raster, ClippedSourceShowsOnlyInsideItsMask)
{
    Canvas c(12, 1);
    c.begin(1);
    ColorSource mask(&c.raster);
    mask.setType(kSourceClip);
    mask.mode = 1;
    mask.clipLink = ColorSource::kClipChainEnd;
    EdgeList maskEdges;
    maskEdges.rect(4, 0, 8, 1, &mask);
    // The mask's own edges are queued before the source that names it as its clip.
    c.raster.paintEdges(maskEdges.head, &mask, nullptr, nullptr);
    auto red = solidSource(c.raster, 0xffff0000u);
    EdgeList edges;
    edges.rect(0, 0, 12, 1, red.get());
    c.raster.paintEdges(edges.head, red.get(), &mask, nullptr);
    c.raster.flush();
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(c.at(x, 0), x >= 4 && x < 8 ? 0xffff0000u : 0xffffffffu) << x;
}

} // namespace
} // namespace vx::test
