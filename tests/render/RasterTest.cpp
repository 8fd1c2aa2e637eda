/*
 * Paints small hand-built edge lists through a Raster onto a 32-bit Canvas and compares single
 * pixels with values worked out by hand. Canvas::begin sets the target with a supersampling factor
 * and resets the raster. Sources are then made for that raster, edges link to them by raw pointer,
 * paintEdges takes the heads of both chains, and flush comes before pixels are read. Edge
 * coordinates are in samples, so pixel 10 starts at 40 when the factor is 4. Edges and sources
 * have to outlive the flush, which is why the tests keep them in local scope.
 */
#include "RasterTestSupport.h"

#include "render/Blend.h"

#include <gtest/gtest.h>

namespace vx::test {
namespace {

// Both are ARGB with alpha 255, so solidSource gives them mode 0; a colour with lower alpha gets
// mode 1. White is also the fill a Canvas starts with unless told otherwise.
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kRed = 0xffff0000u;

TEST(Raster, RectangleAtFullPixels)
{
    Canvas c(16, 8);
    c.begin(1);
    auto red = solidSource(c.raster, kRed);
    EdgeList edges;
    edges.rect(3, 2, 7, 5, red.get());
    // rect() adds just the two vertical sides; the rows covered come from their y range, 2 up to
    // but not including 5.
    EXPECT_EQ(c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr), 2);
    c.raster.flush();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
            ASSERT_EQ(c.at(x, y), inside ? kRed : kWhite) << x << "," << y;
        }
}

// The rectangles start on the same row but end on different ones: 10 to 11 paints row 10 alone, 10
// to 14 paints rows 10 to 13. They meet at x = 4 without overlapping, so columns 1 and 5 test one
// rectangle each.
TEST(Raster, EdgeRowsFollowTopInclusiveBottomExclusive)
{
    Canvas c(8, 16);
    c.begin(1);
    auto red = solidSource(c.raster, kRed);
    EdgeList edges;
    edges.rect(0, 10, 4, 11, red.get());
    edges.rect(4, 10, 8, 14, red.get());
    c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
    c.raster.flush();
    for (int y = 9; y < 15; ++y) {
        EXPECT_EQ(c.at(1, y), y == 10 ? kRed : kWhite) << y;
        EXPECT_EQ(c.at(5, y), y >= 10 && y < 14 ? kRed : kWhite) << y;
    }
}

TEST(Raster, AllClearSolidChainPaintsNothing)
{
    Canvas c(8, 8);
    c.begin(1);
    auto clear = solidSource(c.raster, 0x00000000u);
    EdgeList edges;
    edges.rect(0, 0, 8, 8, clear.get());
    // With a fully clear colour the chain is dropped: the result is 0, where a visible rectangle
    // gives 2, and hasEdges stays 0. Nothing is pending, so no flush is needed.
    EXPECT_EQ(c.raster.paintEdges(edges.head, clear.get(), nullptr, nullptr), 0);
    EXPECT_EQ(c.raster.hasEdges, 0);
}

TEST(Raster, SlopedLineRoundsHalfUp)
{
    // A line from (0, 0) to (3, 2): x at row 1 is 1.5, rounded up to 2.
    Canvas c(8, 4);
    c.begin(1);
    auto red = solidSource(c.raster, kRed);
    EdgeList edges;
    edges.add(0, 0, 3, 2, red.get());
    // The right side is given from bottom to top; EdgeList swaps its ends and records direction
    // -1. The fill is then x 0 to 5 on row 0 and x 2 to 5 on row 1.
    edges.add(6, 2, 6, 0, red.get());
    c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
    c.raster.flush();
    EXPECT_EQ(c.at(0, 0), kRed);
    EXPECT_EQ(c.at(1, 1), kWhite);
    EXPECT_EQ(c.at(2, 1), kRed);
}

TEST(Raster, LaterPaintLiesAboveAndTranslucentComposites)
{
    Canvas c(8, 1);
    c.begin(1);
    auto blue = solidSource(c.raster, 0xff0000ffu);
    auto half = solidSource(c.raster, 0x80800000u); // red at alpha 128, premultiplied
    // Two separate paintEdges calls with sources of equal depth 0: the later call goes on top.
    // Colours are premultiplied, so red 128 at alpha 128 is added in full.
    EdgeList a, b;
    a.rect(0, 0, 6, 1, blue.get());
    b.rect(2, 0, 8, 1, half.get());
    c.raster.paintEdges(a.head, blue.get(), nullptr, nullptr);
    c.raster.paintEdges(b.head, half.get(), nullptr, nullptr);
    c.raster.flush();
    EXPECT_EQ(c.at(0, 0), 0xff0000ffu);
    // upper + (lower * 128 >> 8) per channel.
    EXPECT_EQ(c.at(3, 0), 0xff80007fu);
    // Here the lower colour is the white canvas: 255 * 128 >> 8 = 127, so red becomes 128 + 127 =
    // 255 while green and blue stay at 127 (0x7f).
    EXPECT_EQ(c.at(7, 0), 0xffff7f7fu);
}

TEST(Raster, EqualDepthActivatedLaterLiesBelow)
{
    Canvas c(12, 1);
    c.begin(1);
    auto a = solidSource(c.raster, kRed, 5);
    auto b = solidSource(c.raster, 0xff0000ffu, 5);
    // Sources used by one edge list have to be chained through next, since paintEdges receives
    // only the head.
    a->next = b.get();
    EdgeList edges;
    edges.rect(0, 0, 8, 1, a.get());
    edges.rect(4, 0, 12, 1, b.get());
    c.raster.paintEdges(edges.head, a.get(), nullptr, nullptr);
    c.raster.flush();
    // Both fills cover x 4 to 7. Scanning from the left, a starts at 0 and b at 4, so a keeps the
    // overlap and b appears from x = 8, where a ends.
    EXPECT_EQ(c.at(5, 0), kRed);
    EXPECT_EQ(c.at(9, 0), 0xff0000ffu);
}

TEST(Raster, SpanOutsideClipPaintsNothing)
{
    Canvas c(8, 2);
    Rect clip;
    clip.set(2, 0, 6, 2);
    // begin() passes no clip, so the target is set directly here, followed by the same reset. The
    // clip covers columns 2 to 5.
    c.raster.setTarget(c.surface, &clip, 1);
    c.raster.reset();
    auto red = solidSource(c.raster, kRed);
    EdgeList edges;
    // This span starts left of the clip and is cut to columns 2 and 3. The next one, from x = 7,
    // lies wholly to the right of the clip and has to leave its row untouched.
    edges.rect(-5, 0, 4, 1, red.get());
    edges.rect(7, 1, 30, 2, red.get());
    c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
    c.raster.flush();
    EXPECT_EQ(c.at(1, 0), kWhite);
    EXPECT_EQ(c.at(2, 0), kRed);
    EXPECT_EQ(c.at(3, 0), kRed);
    EXPECT_EQ(c.at(4, 0), kWhite);
    EXPECT_EQ(c.at(7, 1), kWhite);
}

TEST(Raster, WindingRuleFillsOverlapOnce)
{
    Canvas c(12, 1);
    c.begin(1);
    auto red = solidSource(c.raster, kRed);
    EdgeList edges;
    // Left sides get direction -1 and right sides 1, so between x 4 and 8 two left sides have been
    // crossed and the count is -2, which is not zero and therefore filled. At 8 it returns to -1
    // and the fill goes on to 12.
    edges.rect(0, 0, 8, 1, red.get(), kEdgeWinding);
    edges.rect(4, 0, 12, 1, red.get(), kEdgeWinding);
    c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
    c.raster.flush();
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(c.at(x, 0), kRed) << x;
    // Even-odd leaves the overlap empty.
    Canvas d(12, 1);
    d.begin(1);
    auto red2 = solidSource(d.raster, kRed);
    EdgeList eo;
    // The same two rectangles with the default even-odd kind: the second left side at x = 4
    // switches the fill off, and the first right side at x = 8 switches it on again.
    eo.rect(0, 0, 8, 1, red2.get());
    eo.rect(4, 0, 12, 1, red2.get());
    d.raster.paintEdges(eo.head, red2.get(), nullptr, nullptr);
    d.raster.flush();
    EXPECT_EQ(d.at(5, 0), kWhite);
    EXPECT_EQ(d.at(9, 0), kRed);
}

TEST(Raster, TwoFillEdgesToggleBothSides)
{
    Canvas c(12, 1);
    c.begin(1);
    auto red = solidSource(c.raster, kRed, 1);
    auto blue = solidSource(c.raster, 0xff0000ffu, 2);
    red->next = blue.get();
    EdgeList edges;
    edges.add(2, 1, 2, 0, red.get(), kEdgeEvenOdd);
    // One edge carries both sources: crossing x = 6 ends red and starts blue, so neighbouring
    // fills share a border with no gap or overlap.
    edges.add(6, 0, 6, 1, red.get(), kEdgeTwoFills, blue.get());
    edges.add(10, 0, 10, 1, blue.get(), kEdgeEvenOdd);
    c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
    c.raster.flush();
    EXPECT_EQ(c.at(1, 0), kWhite);
    EXPECT_EQ(c.at(3, 0), kRed);
    EXPECT_EQ(c.at(7, 0), 0xff0000ffu);
    EXPECT_EQ(c.at(10, 0), kWhite);
}

TEST(Raster, FactorFourPartialColumns)
{
    // Columns 10.25 to 12.5 on all four sub-rows: three quarters, full, half.
    Canvas c(16, 1, 0xff000000u);
    c.begin(4);
    auto white = solidSource(c.raster, kWhite);
    EdgeList edges;
    // Samples 41, 42 and 43 fall in pixel 10, giving 3 * 4 = 12 of its 16; samples 48 and 49 fall
    // in pixel 12, giving 8 of 16.
    edges.rect(41, 0, 50, 4, white.get());
    c.raster.paintEdges(edges.head, white.get(), nullptr, nullptr);
    c.raster.flush();
    EXPECT_EQ(c.at(9, 0), 0xff000000u);
    // 3/4 white over black: colour 191 alpha 191 put over opaque black.
    WidePixel quarter3{191, 191, 191, 191};
    // The opaque black destination is changed in place by sourceOverPixel, then packed to compare
    // with the canvas. The 191 is 255 * 12 >> 4.
    WidePixel black{0, 0, 0, 255};
    sourceOverPixel(quarter3, black);
    EXPECT_EQ(c.at(10, 0), widePixelToArgb(black));
    EXPECT_EQ(c.at(11, 0), kWhite);
    EXPECT_EQ(c.at(12, 0), 0xff7f7f7fu);
    EXPECT_EQ(c.at(13, 0), 0xff000000u);
}

TEST(Raster, FactorTwoPartialColumnsAndRows)
{
    // 10.5 to 12.5 pixels across, 0.5 to 2 pixels down: half columns at both ends and a
    // half-covered first row; the corner pixel gets a quarter.
    Canvas c(16, 2, 0xff000000u);
    c.begin(2);
    auto white = solidSource(c.raster, kWhite);
    EdgeList edges;
    // A pixel has 2 * 2 samples here. Pixel 10 gets column 21 and pixel 12 gets column 24; pixel
    // row 0 gets sub-row 1 alone. The corner (10, 0) so has 1 of 4 samples, 255 / 4 = 63 (0x3f).
    edges.rect(21, 1, 25, 4, white.get());
    c.raster.paintEdges(edges.head, white.get(), nullptr, nullptr);
    c.raster.flush();
    EXPECT_EQ(c.at(11, 1), kWhite);
    EXPECT_EQ(c.at(10, 1), 0xff7f7f7fu);
    EXPECT_EQ(c.at(12, 1), 0xff7f7f7fu);
    EXPECT_EQ(c.at(11, 0), 0xff7f7f7fu);
    EXPECT_EQ(c.at(10, 0), 0xff3f3f3fu);
    EXPECT_EQ(c.at(13, 1), 0xff000000u);
}

TEST(Raster, FactorFourHorizontalEdgeHalfway)
{
    Canvas c(4, 2, 0xff000000u);
    c.begin(4);
    auto white = solidSource(c.raster, kWhite);
    EdgeList edges;
    // The columns are whole pixels, so the half coverage comes from rows alone: sub-rows 2 and 3
    // of the first pixel row, 8 of 16 samples.
    edges.rect(0, 2, 16, 8, white.get());
    c.raster.paintEdges(edges.head, white.get(), nullptr, nullptr);
    c.raster.flush();
    EXPECT_EQ(c.at(1, 0), 0xff7f7f7fu);
    EXPECT_EQ(c.at(1, 1), kWhite);
}

TEST(Raster, AdjacentShapesShareOnePendingPixel)
{
    // Red covers columns up to 10.5, blue from 10.5: pixel 10 is half of each, opaque.
    Canvas c(16, 1, 0xff000000u);
    c.begin(4);
    auto red = solidSource(c.raster, kRed);
    auto blue = solidSource(c.raster, 0xff0000ffu);
    EdgeList a, b;
    a.rect(0, 0, 42, 4, red.get());
    b.rect(42, 0, 64, 4, blue.get());
    c.raster.paintEdges(a.head, red.get(), nullptr, nullptr);
    c.raster.paintEdges(b.head, blue.get(), nullptr, nullptr);
    c.raster.flush();
    // Both halves are summed before the pixel is put down: 8 samples of red and 8 of blue give 127
    // each and a full alpha of 255. Putting them down one after the other would let blue's half
    // coverage dim the red to about half of 127.
    EXPECT_EQ(c.at(10, 0), 0xff7f007fu);
    EXPECT_EQ(c.at(9, 0), kRed);
    EXPECT_EQ(c.at(11, 0), 0xff0000ffu);
}

TEST(Raster, FactorTwoMatchesFactorOneOnWholePixels)
{
    // The rectangle is scaled by the factor, so its sides fall on pixel borders and no pixel is
    // partly covered; the three factors have to give the same picture.
    for (int factor : {1, 2, 4}) {
        Canvas c(10, 6);
        c.begin(factor);
        auto red = solidSource(c.raster, kRed);
        EdgeList edges;
        edges.rect(2 * factor, 1 * factor, 7 * factor, 5 * factor, red.get());
        c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
        c.raster.flush();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                bool inside = x >= 2 && x < 7 && y >= 1 && y < 5;
                ASSERT_EQ(c.at(x, y), inside ? kRed : kWhite) << "factor " << factor << " at " << x << "," << y;
            }
    }
}

TEST(Raster, Version7KeepsTwelveSourcesPerSubRow)
{
    // 13 translucent layers; version 7 records 12, the last slot holding the lowest.
    Canvas c7(2, 1, 0xff000000u), c8(2, 1, 0xff000000u);
    for (Canvas* c : {&c7, &c8}) {
        // The last argument is the movie version, the sole difference between the two canvases.
        // Version 8 serves as the comparison that keeps the thirteenth layer.
        c->raster.setTarget(c->surface, nullptr, 4, c == &c7 ? 7 : 8);
        c->raster.reset();
    }
    // Holds the sources until the flushes below, since the edges refer to them by raw pointer.
    std::vector<std::unique_ptr<ColorSource>> keep;
    // Thirteen layers for two canvases: layer i of canvas `which` uses list i * 2 + which.
    std::vector<EdgeList> lists(26);
    for (int i = 0; i < 13; ++i) {
        for (int which = 0; which < 2; ++which) {
            Canvas& c = which ? c8 : c7;
            // The lowest layer is red, the others faint green.
            auto s = solidSource(c.raster, i == 0 ? 0x40400000u : 0x10001000u);
            lists[size_t(i * 2 + which)].rect(0, 0, 8, 4, s.get());
            c.raster.paintEdges(lists[size_t(i * 2 + which)].head, s.get(), nullptr, nullptr);
            keep.push_back(std::move(s));
        }
    }
    c7.raster.flush();
    c8.raster.flush();
    uint32_t p7 = c7.at(0, 0), p8 = c8.at(0, 0);
    EXPECT_NE(p7, p8);
    // The background is black and the green layers have no red, so any red here can come only from
    // the lowest layer.
    EXPECT_GT((p7 >> 16) & 0xff, 0u); // the red lowest layer still shows
}

TEST(Raster, CurveStaysInsideItsHull)
{
    // A filled quarter-circle-like curve: pixels beyond the control hull stay empty.
    Canvas c(40, 40);
    for (int factor : {1, 2, 4}) {
        // One canvas serves the three factors, so the previous pass has to be wiped first.
        std::fill(c.pixels.begin(), c.pixels.end(), kWhite);
        c.begin(factor);
        auto red = solidSource(c.raster, kRed);
        EdgeList edges;
        // add() makes a straight edge with its control at the midpoint, so the control and the
        // straight flag are replaced afterwards. With control (32, 0) in pixels the curve bulges
        // up and to the right, passing (24, 8) half way; the fill lies between it and the vertical
        // side at x = 32.
        Edge& e = edges.add(0, 0, 32 * factor, 32 * factor, red.get());
        e.cx = int16_t(32 * factor);
        e.cy = 0;
        e.straight = 0;
        edges.add(32 * factor, 32 * factor, 32 * factor, 0, red.get());
        c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
        c.raster.flush();
        EXPECT_EQ(c.at(31, 1), kRed) << factor;
        EXPECT_EQ(c.at(1, 30), kWhite) << factor;
        EXPECT_EQ(c.at(22, 3), kRed) << factor; // the curve passes x = 16.6 at this row
        // At y = 16 the curve is already near x = 29, so this pixel is well outside the fill.
        EXPECT_EQ(c.at(8, 16), kWhite) << factor;
    }
}

TEST(Raster, DeviceMatrixAndScaling)
{
    Canvas c(8, 8);
    c.begin(4);
    Matrix m = Matrix::identity(false);
    m.tx = 400;
    m.ty = -80;
    Matrix out;
    c.raster.toDeviceMatrix(m, out, false);
    // Going to device pixels divides by the factor: the unit scale 0x10000 becomes 0x4000 and tx
    // 400 becomes 100. At factor 1, below, tx stays 400.
    EXPECT_EQ(out.a, 0x4000);
    EXPECT_EQ(out.tx, 100);
    EXPECT_EQ(out.ty, -20);
    Point p{-7, 9};
    c.raster.scalePointDown(p);
    // Scaling down rounds towards minus infinity: -7 / 4 = -1.75 gives -2, where truncation would
    // give -1. Scaling up multiplies by 4, so the remainder is lost and the point comes back as
    // (-8, 8).
    EXPECT_EQ(p, (Point{-2, 2}));
    c.raster.scalePointUp(p);
    EXPECT_EQ(p, (Point{-8, 8}));
    c.begin(1);
    c.raster.toDeviceMatrix(m, out, false);
    EXPECT_EQ(out.tx, 400);
    EXPECT_EQ(c.raster.deviceClip.xmax, 8);
}

TEST(Raster, ServiceHookEvery32Rows)
{
    // Rows copied from the row above count as rows too; the rectangle's top row is 32
    // in the second case, the row its copies are made from.
    for (bool repeat : {false, true}) {
        for (int top : {5, 32}) {
            Canvas c(4, 100);
            c.begin(1);
            c.raster.repeatRows = repeat;
            auto red = solidSource(c.raster, kRed);
            EdgeList edges;
            edges.rect(0, top, 4, 70, red.get());
            int calls = 0;
            // A lambda without captures, so it can be stored as a plain function pointer; the
            // counter reaches it through serviceContext.
            c.raster.serviceHook = [](void* ctx) { ++*static_cast<int*>(ctx); };
            c.raster.serviceContext = &calls;
            c.raster.paintEdges(edges.head, red.get(), nullptr, nullptr);
            c.raster.flush();
            // The painted rows are 5 to 69 or 32 to 69; both ranges contain 32 and 64, so starting
            // exactly on row 32 neither loses nor adds a call.
            EXPECT_EQ(calls, 2) << repeat << " " << top; // rows 32 and 64
            EXPECT_EQ(c.raster.rowsRepeated() > 0, repeat);
        }
    }
}

} // namespace
} // namespace vx::test
