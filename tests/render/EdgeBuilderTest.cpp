#include "render/EdgeBuilder.h"

#include "render/ColorSource.h"
#include "render/EdgeAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx {
namespace {

struct Built {
    EdgeAllocator allocator;
    Edge* head = nullptr;
    EdgeBuilder builder{&allocator, &head};
    ~Built() { allocator.freeList(head); }

    std::vector<Edge*> edges() const
    {
        std::vector<Edge*> out;
        for (Edge* e = head; e; e = e->next)
            out.push_back(e);
        return out;
    }
};

Curve curve(int x0, int y0, int cx, int cy, int x1, int y1)
{
    return Curve::makeCurve(Point{x0, y0}, Point{cx, cy}, Point{x1, y1});
}

TEST(EdgeBuilder, HorizontalPiecesAreDropped)
{
    Built b;
    b.builder.addLine(Point{0, 5}, Point{100, 5});
    b.builder.addCurve(curve(0, 5, 50, 4, 100, 5)); // snaps flat
    EXPECT_EQ(b.head, nullptr);
}

TEST(EdgeBuilder, UpwardLineIsTurnedRound)
{
    Built b;
    b.builder.addLine(Point{0, 100}, Point{0, 0});
    auto edges = b.edges();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]->y0, 0);
    EXPECT_EQ(edges[0]->y1, 100);
    EXPECT_EQ(edges[0]->direction, -1);
    EXPECT_EQ(edges[0]->straight, 1);
}

TEST(EdgeBuilder, ControlAboveAnchorSnapsOrSplits)
{
    // One or two units above the upper anchor: the control is pulled onto it.
    for (int above : {1, 2}) {
        Built b;
        b.builder.addCurve(curve(0, 0, 40, -above, 80, 60));
        auto edges = b.edges();
        ASSERT_EQ(edges.size(), 1u);
        EXPECT_EQ(edges[0]->cy, 0);
    }
    // Further out the curve is split at its extreme into y-monotonic halves.
    struct Case {
        int controlY;
        size_t edges;
    } cases[] = {{0, 0}, {1, 2}, {-1, 2}};
    for (const Case& c : cases) {
        Built b;
        b.builder.addCurve(curve(0, 0, 40, c.controlY * 4, 80, 0)); // extreme at controlY * 2
        auto edges = b.edges();
        ASSERT_EQ(edges.size(), c.edges) << c.controlY;
        for (Edge* e : edges) {
            EXPECT_LE(e->y0, e->cy);
            EXPECT_LE(e->cy, e->y1);
        }
    }
}

TEST(EdgeBuilder, ControlsNearTheIntegerRangeSplitWithoutOverflow)
{
    // A damaged glyph or shape can put a control point at the edge of the integer range;
    // the turning point is still found (under the sanitizer build an overflow would fail).
    const int big = 0x7fffff00;
    Built b;
    b.builder.addCurve(curve(0, 0, 10, -big, 20, 10));
    b.builder.addCurve(curve(0, -big, 10, big, 20, -big + 5));
    for (Edge* e : b.edges()) {
        EXPECT_LE(e->y0, e->cy);
        EXPECT_LE(e->cy, e->y1);
    }
}

TEST(EdgeBuilder, TallPiecesSplitOnlyWhenCurved)
{
    Built line;
    line.builder.addLine(Point{10, 0}, Point{10, 600});
    EXPECT_EQ(line.edges().size(), 1u);

    Built c;
    c.builder.addCurve(curve(10, 0, 10, 300, 10, 600));
    auto edges = c.edges();
    ASSERT_EQ(edges.size(), 4u);
    for (Edge* e : edges)
        EXPECT_EQ(e->y1 - e->y0, 150);
}

TEST(EdgeBuilder, WideCurvesSplitFromVersion8)
{
    Built v7;
    v7.builder.version = 7;
    v7.builder.addCurve(curve(0, 0, 300, 5, 600, 10));
    EXPECT_EQ(v7.edges().size(), 1u);
    Built v8;
    v8.builder.addCurve(curve(0, 0, 300, 5, 600, 10));
    auto edges = v8.edges();
    EXPECT_GT(edges.size(), 1u);
    for (Edge* e : edges)
        EXPECT_LE(std::abs(e->x1 - e->x0), 256);
}

TEST(EdgeBuilder, FarOutsidePiecesAreClampedToVerticalEdges)
{
    Built b;
    b.builder.addLine(Point{-30000, -20000}, Point{-25000, 100});
    auto edges = b.edges();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]->x0, -16320);
    EXPECT_EQ(edges[0]->x1, -16320);
    EXPECT_EQ(edges[0]->y0, -16320);
    EXPECT_EQ(edges[0]->y1, 100);

    Built gone;
    gone.builder.addLine(Point{0, -30000}, Point{10, -20000});
    EXPECT_EQ(gone.head, nullptr);

    // Straddling the range: split until the pieces fit, every stored value in range.
    Built straddle;
    straddle.builder.addLine(Point{-20000, 0}, Point{100, 50});
    auto parts = straddle.edges();
    ASSERT_FALSE(parts.empty());
    for (Edge* e : parts) {
        EXPECT_GE(e->x0, -16384);
        EXPECT_GE(e->x1, -16384);
    }
}

TEST(EdgeBuilder, CurvesWhollyBeyondTheRangeAreSettledInOnePiece)
{
    // Too tall to be split into curves the raster can step within the split depth: a curve
    // beside the range becomes one vertical edge at the limit over the rows it crosses, in
    // its direction; one above or below it, nothing.
    Built beside;
    beside.builder.addCurve(curve(-90000000, 50000000, -120000000, 0, -90000000, -50000000));
    auto edges = beside.edges();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]->x0, -16320);
    EXPECT_EQ(edges[0]->x1, -16320);
    EXPECT_EQ(edges[0]->y0, -16320);
    EXPECT_EQ(edges[0]->y1, 16319);
    EXPECT_EQ(edges[0]->direction, -1);

    // Leaving and coming back on the same row crosses no row.
    Built loop;
    loop.builder.addCurve(curve(30000, 0, 60000, 90000000, 40000, 0));
    EXPECT_EQ(loop.head, nullptr);

    Built below;
    below.builder.addCurve(curve(0, 20000, 9000, 90000000, 100, 30000));
    EXPECT_EQ(below.head, nullptr);
}

TEST(EdgeBuilder, VectorOutputKeepsPathAsGiven)
{
    Built b;
    b.builder.vectorOutput = true;
    b.builder.lineWidth = 40;
    b.builder.addLine(Point{100, 5}, Point{0, 5});
    auto edges = b.edges();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]->x0, 100);
    EXPECT_EQ(edges[0]->direction, 1);
    EXPECT_EQ(edges[0]->lineWidth, 40);
}

TEST(EdgeBuilder, BoundsOnlyGrowsGradientBounds)
{
    Built b;
    ColorSource gradient(nullptr), solid(nullptr);
    gradient.setType(kSourceGradient);
    b.builder.source1 = &gradient;
    b.builder.source2 = &solid;
    b.builder.flags = EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsFirst;
    b.builder.addCurve(curve(0, 0, 50, 40, 100, 0)); // its lowest point is y = 20
    EXPECT_EQ(b.head, nullptr);
    ASSERT_NE(gradient.bounds, nullptr);
    EXPECT_EQ(gradient.bounds->first.xmin, 0);
    EXPECT_EQ(gradient.bounds->first.xmax, 100);
    EXPECT_EQ(gradient.bounds->first.ymax, 20);
    EXPECT_TRUE(gradient.bounds->second.isEmpty());
    EXPECT_EQ(solid.bounds, nullptr);
}

TEST(EdgeBuilder, AllocationFailureLosesOnlyThatPiece)
{
    Built b;
    b.builder.addLine(Point{0, 0}, Point{0, 10});
    b.allocator.failAfter(0);
    b.builder.addLine(Point{5, 0}, Point{5, 10});
    b.allocator.failAfter(-1);
    b.builder.addLine(Point{9, 0}, Point{9, 10});
    EXPECT_EQ(b.edges().size(), 2u);
}

TEST(EdgeBuilder, NearlyFlatCurvesAreMarkedStraight)
{
    Built b;
    b.builder.addCurve(curve(0, 0, 51, 50, 100, 100));
    b.builder.addCurve(curve(0, 0, 60, 40, 100, 100));
    auto edges = b.edges();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[1]->straight, 1);
    EXPECT_EQ(edges[0]->straight, 0);
}

} // namespace
} // namespace vx

#include "render/PointerList.h"

namespace vx {
namespace {

TEST(PointerList, PushRemoveAndWalk)
{
    PointerList list;
    int a = 1, b = 2, c = 3;
    ASSERT_TRUE(list.pushFront(&a));
    ASSERT_TRUE(list.pushFront(&b));
    ASSERT_TRUE(list.pushFront(&a));
    list.remove(&a); // only the first match goes
    list.remove(&c); // nothing
    PointerList::Node* head = list.head();
    PointerList::Node* cursor = nullptr;
    copyWord(&cursor, &head);
    EXPECT_EQ(PointerList::next(cursor), &b);
    EXPECT_EQ(PointerList::next(cursor), &a);
    EXPECT_EQ(PointerList::next(cursor), nullptr);
    EXPECT_TRUE(list.contains(&a));
    list.remove(&a);
    EXPECT_FALSE(list.contains(&a));
}

} // namespace
} // namespace vx
