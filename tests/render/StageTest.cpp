// Dirty-rectangle bookkeeping, the stage's view mapping and the stage's repaint.

#include <gtest/gtest.h>

#include "RasterTestSupport.h"
#include "render/DirtyRegion.h"
#include "render/RenderTarget.h"
#include "render/StageRenderer.h"
#include "render/StageView.h"

namespace vx {
namespace {

Rect R(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    Rect r;
    r.xmin = xmin;
    r.xmax = xmax;
    r.ymin = ymin;
    r.ymax = ymax;
    return r;
}

RenderTarget& bigTarget(RenderTarget& t)
{
    t.raster.factor = 1;
    t.resetClip(); // 2000 x 2000 without a surface
    return t;
}

TEST(DirtyRegionTest, FarApartRectanglesKeepThreeAfterTheFourth)
{
    RenderTarget t;
    bigTarget(t);
    EXPECT_FALSE(t.invalidateRect(R(0, 10, 0, 10), false));
    EXPECT_FALSE(t.invalidateRect(R(500, 510, 0, 10), false));
    EXPECT_EQ(t.dirty.count, 2);
    EXPECT_FALSE(t.invalidateRect(R(0, 10, 1000, 1010), false));
    // The fourth forces the cheapest merge: it is next to the first.
    EXPECT_TRUE(t.invalidateRect(R(20, 30, 0, 10), false));
    ASSERT_EQ(t.dirty.count, 3);
    EXPECT_EQ(t.dirty.rects[0], R(0, 30, 0, 10));
    EXPECT_EQ(t.dirty.areas[0], 300);
    EXPECT_EQ(t.dirtyUnion, R(0, 510, 0, 1010));
}

TEST(DirtyRegionTest, IdenticalMergeTouchingStayApart)
{
    RenderTarget t;
    bigTarget(t);
    t.invalidateRect(R(0, 10, 0, 10), false);
    EXPECT_TRUE(t.invalidateRect(R(0, 10, 0, 10), false));
    EXPECT_EQ(t.dirty.count, 1);
    EXPECT_FALSE(t.invalidateRect(R(10, 20, 0, 10), false));
    EXPECT_EQ(t.dirty.count, 2);
}

TEST(DirtyRegionTest, TiesTakeTheFirstPair)
{
    DirtyRegion d;
    d.add(R(0, 10, 0, 10));
    d.add(R(100, 110, 0, 10));
    d.add(R(200, 210, 0, 10));
    EXPECT_FALSE(d.mergeBest(false));
    EXPECT_TRUE(d.mergeBest(true));
    ASSERT_EQ(d.count, 2);
    EXPECT_EQ(d.rects[0], R(0, 110, 0, 10));
    EXPECT_EQ(d.rects[1], R(200, 210, 0, 10));
    EXPECT_EQ(d.areas[1], 100);
}

TEST(DirtyRegionTest, ConsolidateSplitsOverlapsIntoBands)
{
    struct Case {
        Rect a, b, wantA, wantB;
    };
    const Case cases[] = {
        // A tall narrow box crossed by a wide thin bar near its top: top band alone.
        {R(0, 10, 0, 10), R(5, 100, 5, 6), R(0, 10, 0, 5), R(0, 100, 5, 10)},
        // Crossed near its bottom: top and middle together, bottom alone.
        {R(0, 10, 0, 10), R(5, 100, 1, 2), R(0, 100, 0, 2), R(0, 10, 2, 10)},
    };
    for (const Case& c : cases) {
        DirtyRegion d;
        d.add(c.a);
        d.add(c.b);
        d.consolidate();
        ASSERT_EQ(d.count, 2);
        EXPECT_EQ(d.rects[0], c.wantA);
        EXPECT_EQ(d.rects[1], c.wantB);
        EXPECT_EQ(d.areas[0], DirtyRegion::area(c.wantA));
        EXPECT_EQ(d.areas[1], DirtyRegion::area(c.wantB));
    }
}

TEST(RenderTargetTest, GrowClipDisableAndSuspend)
{
    RenderTarget t;
    t.raster.factor = 4;
    t.resetClip();
    EXPECT_EQ(t.clip, R(0, 8000, 0, 8000));
    t.invalidateRect(R(2, 20, 100, 120), true); // grown by 8 raster units, cut at 0
    ASSERT_EQ(t.dirty.count, 1);
    EXPECT_EQ(t.dirty.rects[0], R(0, 28, 92, 128));
    t.invalidateRect(R(9000, 9100, 0, 10), true); // wholly outside
    EXPECT_EQ(t.dirty.count, 1);
    EXPECT_EQ(t.dirtyUnion, R(0, 28, 92, 128));
    t.suspended = true;
    t.invalidateRect(R(500, 510, 500, 510), false);
    t.suspended = false;
    t.enabled = false;
    t.invalidateRect(R(500, 510, 500, 510), false);
    EXPECT_EQ(t.dirty.count, 1);
}

TEST(StageViewTest, ScaleModesAlignmentAndSnapping)
{
    const Rect movie = R(0, 11000, 0, 8000); // 550 x 400 pixels
    struct Case {
        Rect view;
        int shift;
        uint32_t flags;
        int32_t a, d, tx, ty;
    };
    const Case cases[] = {
        {R(0, 550, 0, 400), 0, kScaleShowAll, 0x0ccd, 0x0ccd, 0, 0},
        // Wider view: shown whole, centred horizontally.
        {R(0, 1100, 0, 400), 0, kScaleShowAll, 0x0ccd, 0x0ccd, 275, 0},
        {R(0, 1100, 0, 400), 0, kScaleShowAll | kAlignLeft, 0x0ccd, 0x0ccd, 0, 0},
        {R(0, 1100, 0, 400), 0, kScaleNoBorder, 0x199a, 0x199a, 0, -200},
        {R(0, 1100, 0, 400), 0, kScaleExactFit, 0x199a, 0x0ccd, 0, 0},
        // No scale at factor 4: 0.2 raster units per twip, centred, snapped to 4.
        {R(0, 301, 0, 300), 2, kScaleNoScale, 13107, 13107, -498 & -4, -200},
        // A zero-sized client stands for the movie's own size.
        {R(0, 0, 0, 0), 2, kScaleShowAll, 0x3333, 0x3333, 0, 0},
    };
    for (const Case& c : cases) {
        const StageView v = computeStageView(movie, c.view, c.shift, c.flags, false);
        EXPECT_EQ(v.factor, 1 << c.shift);
        EXPECT_EQ(v.matrix.a, c.a);
        EXPECT_EQ(v.matrix.d, c.d);
        EXPECT_EQ(v.matrix.tx, c.tx) << c.flags;
        EXPECT_EQ(v.matrix.ty, c.ty) << c.flags;
        EXPECT_EQ(v.matrix.tx % v.factor, 0);
        EXPECT_EQ(v.matrix.ty % v.factor, 0);
    }
    // Views too large for the edges' 16-bit raster units at the quality's factor take a
    // smaller one.
    const struct {
        Rect view;
        int shift, factor;
    } large[] = {
        {R(0, 4000, 0, 400), 2, 4}, {R(0, 4001, 0, 400), 2, 2}, {R(0, 400, 0, 6000), 2, 2},
        {R(0, 8000, 0, 400), 1, 2}, {R(0, 8001, 0, 400), 2, 1}, {R(0, 8001, 0, 400), 0, 1},
    };
    for (const auto& c : large)
        EXPECT_EQ(computeStageView(movie, c.view, c.shift, kScaleShowAll, false).factor, c.factor)
            << c.view.xmax << "x" << c.view.ymax;
    const StageView f = computeStageView(movie, R(0, 1100, 0, 400), 0, kScaleShowAll, true);
    EXPECT_TRUE(f.matrix.isFloat());
    EXPECT_FLOAT_EQ(f.matrix.fa, 0.05f);
    EXPECT_EQ(f.matrix.tx, 275);
}

// Content that fills one twip rectangle through the stage matrix.
struct BoxContent : StageContent {
    Rect twips;
    uint32_t argb = 0xff0000ffu;
    void drawTree(StageRenderer& stage, Raster& raster, const Matrix& m, const ColorTransform&) override
    {
        source = test::solidSource(raster, argb);
        const Rect r = Matrix::transformRect(m, twips);
        edges.rect(r.xmin, r.ymin, r.xmax, r.ymax, source.get());
        raster.paintEdges(edges.head, source.get(), nullptr, nullptr);
    }
    std::unique_ptr<ColorSource> source;
    test::EdgeList edges;
};

TEST(StageRendererTest, BackgroundAndTreeIntoDirtyRectangles)
{
    test::Canvas canvas(40, 30, 0x12345678u, kFormat32);
    StageRenderer stage;
    stage.setRenderTarget(&canvas.surface);
    EXPECT_TRUE(stage.setView(R(0, 800, 0, 600), R(0, 40, 0, 30), 2, kScaleShowAll, false));
    EXPECT_FALSE(stage.setView(R(0, 800, 0, 600), R(0, 40, 0, 30), 2, kScaleShowAll, false));

    Rect rects[DirtyRegion::kMaxRects];
    ASSERT_EQ(stage.collectDirtyRects(nullptr, rects), 1);
    EXPECT_EQ(rects[0], R(0, 40, 0, 30));
    stage.clearUpdateRects();

    BoxContent box;
    box.twips = R(100, 210, 100, 200); // pixels 5 to 10.5 across, 5 to 10 down
    stage.setBackgroundColor(static_cast<int32_t>(0xff996633u), 1);
    stage.renderDirtyToTarget(&box);
    EXPECT_EQ(stage.target().dirty.count, 0);
    EXPECT_EQ(canvas.at(0, 0) & 0xffffff, 0x336699u);
    EXPECT_EQ(canvas.at(39, 29) & 0xffffff, 0x336699u);
    EXPECT_EQ(canvas.at(5, 5) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(canvas.at(9, 9) & 0xffffff, 0x0000ffu);
    // Column 10 is half covered at factor 4: an even mix of blue and the background.
    const uint32_t half = canvas.at(10, 7);
    EXPECT_NEAR(int(half & 0xff), (0x99 + 0xff) / 2, 2);
    EXPECT_NEAR(int(half >> 16 & 0xff), 0x33 / 2, 2);
    EXPECT_EQ(canvas.at(11, 7) & 0xffffff, 0x336699u);

    // Background 0 paints nothing: what the surface holds stays.
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0xff010203u);
    stage.setBackgroundColor(0, 2);
    stage.renderDirtyToTarget(nullptr);
    EXPECT_EQ(canvas.at(0, 0), 0xff010203u);
}

} // namespace
} // namespace vx
