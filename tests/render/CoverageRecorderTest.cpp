// Supersampled rows build their coverage runs by merging each sub-row's spans once per
// pixel row; splitting the runs at every span as each sub-row is drawn gives the same
// runs. Random scenes (fills and strokes of curves and lines, every edge kind, opaque,
// translucent and gradient fills, masks, blend groups, clipped targets, shapes beyond
// the target, several pixel formats and movie versions) are drawn both ways at every
// factor and must give the same bytes.

#include "render/Blend.h"
#include "render/ClipLayerStack.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Gradient.h"
#include "render/Stroker.h"

#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace vx {
namespace {

struct RecorderScene {
    uint32_t seed;
    int width, height, factor;
    uint8_t format;
    bool split; // runs split per sub-row (the reference)
    bool repeat = true; // full-pixel rows copied from the row above where they repeat
    bool rectangles = false; // every shape and mask an axis-aligned rectangle
    bool opaque = false;     // every fill opaque
};

// Draws the scene the seed describes and returns the target's bytes.
std::vector<uint8_t> drawRecorderScene(const RecorderScene& scene, int64_t* rowsRepeated = nullptr)
{
    std::mt19937 rng(scene.seed);
    auto rnd = [&](int n) { return int(rng() % uint32_t(n)); };
    const int f = scene.factor;

    test::ByteCanvas canvas(scene.width, scene.height, scene.format, rng);

    Raster raster;
    raster.splitRunsPerSubRow = scene.split;
    raster.repeatRows = scene.repeat;
    raster.destValid = uint8_t(rnd(4) != 0);
    raster.ditherMode = uint8_t(rnd(3));
    Rect clip{};
    const bool clipped = rnd(3) == 0;
    if (clipped) {
        clip.xmin = rnd(scene.width);
        clip.xmax = clip.xmin + 1 + rnd(scene.width - clip.xmin);
        clip.ymin = rnd(scene.height);
        clip.ymax = clip.ymin + 1 + rnd(scene.height - clip.ymin);
    }
    raster.setTarget(canvas.surface, clipped ? &clip : nullptr, f, rnd(4) == 0 ? 7 : 8);
    raster.reset();

    EdgeAllocator allocator;
    std::vector<std::unique_ptr<ColorSource>> sources;
    std::vector<Edge*> lists;
    ClipLayerStack layers;
    ColorSource* mask = nullptr;

    auto point = [&] {
        // Mostly on the target, some beyond its edges.
        return Point{(rnd(scene.width + 20) - 10) * f + rnd(f), (rnd(scene.height + 20) - 10) * f + rnd(f)};
    };
    auto newSource = [&](uint32_t depth) {
        auto s = std::make_unique<ColorSource>(&raster);
        int kind = rnd(8);
        if (scene.opaque && kind >= 4)
            kind = rnd(4);
        if (kind == 0) {
            s->setType(kSourceGradient);
            GradientFill& g = *s->gradient;
            g.kind = rnd(2) ? kGradientLinear : kGradientRadial;
            g.gradient.count = 2;
            g.gradient.ratios[0] = 0;
            g.gradient.ratios[1] = 255;
            const uint8_t alpha = rnd(2) || scene.opaque ? 255 : uint8_t(rng());
            g.gradient.colours[0] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), alpha};
            g.gradient.colours[1] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
            Matrix m = Matrix::identity(false);
            m.a = m.d = int32_t(int64_t(scene.width * f) * 65536 / 32768 / (1 + rnd(4)));
            m.b = rnd(3) == 0 ? m.a / 3 : 0;
            m.tx = rnd(scene.width * f);
            m.ty = rnd(scene.height * f);
            g.setMatrix(m);
            s->mode = alpha == 255 ? 0 : 1;
        } else {
            s->setType(kSourceSolid);
            const uint32_t argb = (kind < 4 ? 0xff000000u : uint32_t(rng()) << 24) | (rng() & 0xffffffu);
            s->colour = widePixelFromArgb(argb);
            if (kind >= 4) {
                // Premultiplied.
                const uint32_t a = s->colour.alpha;
                s->colour.blue = uint16_t(s->colour.blue * a / 255);
                s->colour.green = uint16_t(s->colour.green * a / 255);
                s->colour.red = uint16_t(s->colour.red * a / 255);
            }
            s->mode = s->colour.alpha == 255 ? 0 : 1;
        }
        s->depth = depth;
        sources.push_back(std::move(s));
        return sources.back().get();
    };

    const int shapes = 1 + rnd(rnd(5) == 0 ? 24 : 8);
    for (int i = 0; i < shapes; ++i) {
        int what = rnd(10);
        if (scene.rectangles && what != 0)
            what = 2;
        if (what == 0 && !mask) {
            // A mask: following shapes are drawn only where it covers them.
            auto clipSource = std::make_unique<ColorSource>(&raster);
            clipSource->setType(kSourceClip);
            clipSource->mode = 1;
            mask = clipSource.get();
            sources.push_back(std::move(clipSource));
            Edge* head = nullptr;
            EdgeBuilder builder(&allocator, &head);
            builder.source1 = mask;
            builder.eventKind = kEdgeEvenOdd;
            Point a = point(), b = point(), c = point();
            if (scene.rectangles) {
                builder.addLine(a, Point{a.x, b.y});
                builder.addLine(Point{b.x, a.y}, b);
            } else {
                builder.addLine(a, b);
                builder.addLine(b, c);
                builder.addLine(c, a);
            }
            raster.paintEdges(head, mask, nullptr, nullptr);
            lists.push_back(head);
            continue;
        }
        if (what == 1 && layers.count == 0) {
            // A blend group around the rest of the scene.
            layers.count = 1;
            const uint8_t modes[] = {kBlendLayer, kBlendMultiply, kBlendScreen, kBlendDifference, kBlendAlpha};
            layers.modes[0] = modes[rnd(5)];
        }
        ColorSource* s1 = newSource(uint32_t(i) << 4);
        ColorSource* s2 = rnd(4) == 0 ? newSource((uint32_t(i) << 4) | 1) : nullptr;
        if (s2)
            s1->next = s2;
        Edge* head = nullptr;
        if (what == 2) {
            // A rectangle: vertical sides, rows that repeat.
            EdgeBuilder builder(&allocator, &head, raster.version);
            builder.source1 = s1;
            builder.source2 = s2;
            builder.eventKind = s2 ? uint8_t(kEdgeTwoFills) : uint8_t(kEdgeEvenOdd);
            const Point a = point(), b = point();
            builder.addLine(Point{a.x, a.y}, Point{a.x, b.y});
            builder.addLine(Point{b.x, a.y}, Point{b.x, b.y});
        } else if (rnd(2)) {
            uint16_t flags = uint16_t(rnd(4) << 4 | rnd(4) << 6 | rnd(4) << 8 | (rnd(3) == 0 ? Stroker::kNoClose : 0) |
                                      (rnd(4) == 0 ? Stroker::kPixelHinting : 0));
            Stroker stroker(&allocator, &head, flags, uint16_t(256 + rnd(1024)), f, raster.version);
            const int widths[] = {1, 2, 3, 4, 6, 12, 20, 40};
            stroker.setLineStyle(widths[rnd(8)] * (rnd(2) ? f : 1), s1);
            Point p = point();
            const int segments = 1 + rnd(6);
            for (int k = 0; k < segments; ++k) {
                Point q = point();
                stroker.addSegment(rnd(2) ? Curve::makeCurve(p, point(), q) : Curve::makeLine(p, q));
                p = q;
            }
            stroker.finishPath();
            s1->next = nullptr;
            s2 = nullptr;
        } else {
            EdgeBuilder builder(&allocator, &head, raster.version);
            builder.source1 = s1;
            builder.source2 = s2;
            const uint8_t kinds[] = {kEdgeTwoFills, kEdgeEvenOdd, kEdgeWinding};
            builder.eventKind = s2 ? uint8_t(kEdgeTwoFills) : kinds[rnd(3)];
            const int corners = 3 + rnd(5);
            const Point start = point();
            Point p = start;
            for (int k = 1; k <= corners; ++k) {
                Point q = k == corners ? start : point();
                builder.addCurve(rnd(2) ? Curve::makeCurve(p, point(), q) : Curve::makeLine(p, q));
                p = q;
            }
        }
        raster.paintEdges(head, s1, mask && rnd(2) ? mask : nullptr, layers.count ? &layers : nullptr);
        lists.push_back(head);
    }
    raster.flush();
    if (rowsRepeated)
        *rowsRepeated = raster.rowsRepeated();
    for (Edge*& e : lists)
        allocator.freeList(e);
    return canvas.pixels;
}

TEST(CoverageRecorder, MergedSubRowSpansGiveTheRunsOfSplitting)
{
    std::mt19937 rng(20261215);
    const uint8_t formats[] = {kFormat32, kFormat32Alpha, kFormat565, kFormat8Bit, kFormat24};
    const int factors[] = {1, 2, 4};
    for (int round = 0; round < 600; ++round) {
        RecorderScene scene;
        scene.seed = uint32_t(rng());
        scene.width = 1 + int(rng() % 90);
        scene.height = 1 + int(rng() % 40);
        scene.factor = factors[rng() % 3];
        scene.format = formats[rng() % 5];
        SCOPED_TRACE(testing::Message() << "round " << round << " seed " << scene.seed << " factor " << scene.factor
                                        << " format " << int(scene.format));
        scene.split = true;
        const std::vector<uint8_t> expected = drawRecorderScene(scene);
        scene.split = false;
        const std::vector<uint8_t> merged = drawRecorderScene(scene);
        ASSERT_EQ(merged, expected);
    }
}

// Many translucent shapes stacked on one stretch: a version-7 movie keeps 12 sources a
// sub-row and a version-8 one 24, the last slot holding the lowest.
// Rows copied from the row above come out as walking them gives, whatever is drawn
// (rectangles with solid and gradient fills, translucent fills and masks over them,
// every pixel format).
TEST(CoverageRecorder, RepeatedFullPixelRowsMatchWalkedRows)
{
    std::mt19937 rng(20261216);
    int64_t repeated = 0;
    for (int round = 0; round < 400; ++round) {
        RecorderScene scene;
        scene.seed = uint32_t(rng());
        scene.width = 1 + int(rng() % 90);
        scene.height = 1 + int(rng() % 70);
        scene.factor = 1;
        scene.split = false;
        scene.rectangles = round % 4 != 0;
        scene.opaque = round % 2 != 0;
        const uint8_t formats[] = {kFormat32, kFormat32Alpha, kFormat24, kFormat565, kFormat8Bit};
        scene.format = formats[rng() % 5];
        SCOPED_TRACE(testing::Message() << "round " << round << " seed " << scene.seed);
        scene.repeat = false;
        const std::vector<uint8_t> walked = drawRecorderScene(scene);
        scene.repeat = true;
        int64_t rows = 0;
        ASSERT_EQ(drawRecorderScene(scene, &rows), walked);
        repeated += rows;
    }
    EXPECT_GT(repeated, 1000); // the copies were made
}

TEST(CoverageRecorder, LongSourceListsMergeLikeSplitRuns)
{
    auto drawStack = [](int version, bool split) {
        test::Canvas c(40, 6);
        c.raster.splitRunsPerSubRow = split;
        c.raster.setTarget(c.surface, nullptr, 4, version);
        c.raster.reset();
        std::vector<std::unique_ptr<ColorSource>> sources;
        std::vector<test::EdgeList> lists(30);
        for (int i = 0; i < 30; ++i) {
            sources.push_back(test::solidSource(c.raster, 0x30000000u | uint32_t(i * 0x081020), uint32_t(i) << 16));
            // Each rectangle is offset by a quarter pixel and slanted so every sub-row
            // differs.
            lists[size_t(i)].add(4 + i, 24, 4 + i + 3, 1, sources.back().get());
            lists[size_t(i)].add(100 + i, 1, 100 + i + 5, 24, sources.back().get());
            c.raster.paintEdges(lists[size_t(i)].head, sources.back().get(), nullptr, nullptr);
        }
        c.raster.flush();
        return c.pixels;
    };
    for (int version : {7, 8})
        EXPECT_EQ(drawStack(version, false), drawStack(version, true)) << "version " << version;
    EXPECT_NE(drawStack(7, false), drawStack(8, false));
}

// Error diffusion carries each pixel's error to the next one written, so the order
// pixels are written in shows. A stretch starting a quarter into pixel 10 paints
// pixels 11 to 13 whole before pixel 10's partial sum is written; one starting on a
// pixel's edge comes after the partial pixel before it. Rows with only solid
// colours and rows with a gradient on them (walked another way) must both keep that
// order.
TEST(CoverageRecorder, PartialPixelsKeepTheirPlaceAmongWholePixelsUnderErrorDiffusion)
{
    auto draw = [](bool split, bool gradient) {
        std::mt19937 rng(7);
        test::ByteCanvas canvas(24, 2, kFormat8Bit, rng);
        Raster raster;
        raster.splitRunsPerSubRow = split;
        raster.destValid = 1;
        raster.ditherMode = kDitherDiffusion;
        raster.setTarget(canvas.surface, nullptr, 4);
        raster.reset();
        std::vector<std::unique_ptr<ColorSource>> sources;
        std::vector<test::EdgeList> lists(5);
        // Painted bottom first; x in quarter pixels, y in quarter rows.
        auto paint = [&](size_t i, int x0, int y0, int x1, int y1, uint32_t argb) {
            sources.push_back(test::solidSource(raster, argb));
            ColorSource* s = sources.back().get();
            if (gradient && i == 0) {
                s->setType(kSourceGradient);
                GradientFill& g = *s->gradient;
                g.kind = kGradientLinear;
                g.gradient.count = 2;
                g.gradient.ratios[0] = 0;
                g.gradient.ratios[1] = 255;
                g.gradient.colours[0] = {0, 0, 0, 255};
                g.gradient.colours[1] = {255, 255, 255, 255};
                Matrix m = Matrix::identity(false);
                m.a = m.d = 96 * 65536 / 32768;
                m.tx = 48;
                g.setMatrix(m);
            }
            lists[i].rect(x0, y0, x1, y1, s);
            raster.paintEdges(lists[i].head, s, nullptr, nullptr);
        };
        // An opaque fill under the second row; 2 to 6.5 opaque and 6.5 to 9.75
        // translucent meeting inside pixel 6; 10.25 to 14.5 translucent, then 15 to 18
        // from a pixel's edge.
        paint(0, 1, 4, 90, 8, 0xffa0a0a0u);
        paint(1, 8, 0, 26, 8, 0xff303030u);
        paint(2, 26, 0, 39, 8, 0x40c0c0c0u);
        paint(3, 41, 0, 58, 8, 0x80606060u);
        paint(4, 60, 0, 72, 8, 0xc0404040u);
        raster.flush();
        return canvas.pixels;
    };
    for (bool gradient : {false, true})
        EXPECT_EQ(draw(false, gradient), draw(true, gradient)) << "gradient " << gradient;
}

} // namespace
} // namespace vx
