#include "render/Stroker.h"

#include "render/EdgeAllocator.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace vx::test {
namespace {

constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kRed = 0xffff0000u;

struct Path {
    std::vector<Point> points;
    bool curved = false;
};

// Strokes polylines at factor 1 onto a white canvas and returns it.
struct StrokeScene {
    Canvas canvas;
    EdgeAllocator allocator;
    Edge* head = nullptr;
    std::unique_ptr<ColorSource> source;

    StrokeScene(int w, int h) : canvas(w, h) { canvas.begin(1); source = solidSource(canvas.raster, kRed); }
    ~StrokeScene() { allocator.freeList(head); }

    Stroker stroker(uint16_t flags, uint16_t miterLimit = 3 << 8, int factor = 1)
    {
        return Stroker(&allocator, &head, flags, miterLimit, factor);
    }
    void stroke(uint16_t flags, int width, const std::vector<Point>& pts, uint16_t miterLimit = 3 << 8)
    {
        Stroker s = stroker(flags, miterLimit);
        s.setLineStyle(width, source.get());
        for (size_t i = 1; i < pts.size(); ++i)
            s.addSegment(Curve::makeLine(pts[i - 1], pts[i]));
        s.finishPath();
    }
    void render()
    {
        canvas.raster.paintEdges(head, source.get(), nullptr, nullptr);
        canvas.raster.flush();
    }
    bool red(int x, int y) const { return canvas.at(x, y) == kRed; }
    int count() const
    {
        int n = 0;
        for (uint32_t p : canvas.pixels)
            n += p == kRed;
        return n;
    }
};

TEST(Stroker, OneUnitLineCoversOneRowBelow)
{
    StrokeScene s(20, 10);
    s.stroke(0, 1, {{2, 5}, {12, 5}});
    s.render();
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(s.red(x, 5), x >= 2 && x < 12) << x;
        EXPECT_FALSE(s.red(x, 4));
        EXPECT_FALSE(s.red(x, 6));
    }
}

TEST(Stroker, CapsReachBeyondTheEnds)
{
    struct Case {
        uint16_t flags;
        bool beyondHalf; // covered 2 units past the end
        bool beyondFull; // covered 5 units past the end
        bool atEnd;      // the pixel just inside the end
    } cases[] = {
        {0x000, true, false, true},                                               // round
        {Stroker::kStartCapSquare | Stroker::kEndCapSquare, true, false, true},   // square
        {Stroker::kStartCapNone | Stroker::kEndCapNone, false, false, true},      // none
    };
    for (const Case& c : cases) {
        StrokeScene s(60, 30);
        s.stroke(c.flags, 8, {{10, 15}, {40, 15}});
        s.render();
        EXPECT_EQ(s.red(41, 15), c.beyondHalf) << c.flags;
        EXPECT_EQ(s.red(8, 15), c.beyondHalf) << c.flags;
        EXPECT_EQ(s.red(45, 15), c.beyondFull) << c.flags;
        EXPECT_EQ(s.red(39, 15), c.atEnd) << c.flags;
        EXPECT_TRUE(s.red(25, 12));
        EXPECT_TRUE(s.red(25, 18));
        EXPECT_FALSE(s.red(25, 20));
    }
}

TEST(Stroker, MiterCornersAreSharpRoundOnesAreNot)
{
    const std::vector<Point> square = {{10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 10}};
    StrokeScene miter(60, 60), round(60, 60), bevel(60, 60);
    miter.stroke(Stroker::kJoinMiter, 10, square);
    round.stroke(Stroker::kJoinRound, 10, square);
    bevel.stroke(Stroker::kJoinBevel, 10, square);
    miter.render();
    round.render();
    bevel.render();
    for (Point corner : {Point{44, 5}, Point{44, 44}, Point{5, 44}, Point{5, 5}}) {
        EXPECT_TRUE(miter.red(corner.x, corner.y)) << corner.x << "," << corner.y;
        EXPECT_FALSE(round.red(corner.x, corner.y)) << corner.x << "," << corner.y;
        EXPECT_FALSE(bevel.red(corner.x, corner.y)) << corner.x << "," << corner.y;
    }
    // The inside stays empty for all.
    EXPECT_FALSE(miter.red(25, 25));
    EXPECT_FALSE(round.red(25, 25));
    EXPECT_GT(miter.count(), round.count());
    EXPECT_GT(round.count(), bevel.count());
}

TEST(Stroker, AcuteMiterIsCutAtTheLimit)
{
    // A very sharp turn: the miter would reach far; with limit 1 it is cut near the joint.
    StrokeScene s(120, 60);
    s.stroke(Stroker::kJoinMiter | Stroker::kStartCapNone | Stroker::kEndCapNone, 10,
             {{10, 20}, {100, 30}, {10, 40}}, 1 << 8);
    s.render();
    EXPECT_TRUE(s.red(100, 30));
    EXPECT_FALSE(s.red(112, 30));
    StrokeScene wide(160, 60);
    wide.stroke(Stroker::kJoinMiter | Stroker::kStartCapNone | Stroker::kEndCapNone, 10,
                {{10, 20}, {100, 30}, {10, 40}}, 60 << 8);
    wide.render();
    EXPECT_TRUE(wide.red(112, 30));
}

TEST(Stroker, NoCloseFlagKeepsCapsOnAClosedPath)
{
    const std::vector<Point> square = {{10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 10}};
    StrokeScene closed(60, 60), open(60, 60);
    closed.stroke(Stroker::kJoinMiter | Stroker::kStartCapNone | Stroker::kEndCapNone, 10, square);
    open.stroke(Stroker::kJoinMiter | Stroker::kStartCapNone | Stroker::kEndCapNone | Stroker::kNoClose, 10,
                square);
    closed.render();
    open.render();
    EXPECT_TRUE(closed.red(5, 5));
    EXPECT_FALSE(open.red(5, 5)); // open: the corner where the path starts is cut square
}

TEST(Stroker, ZeroLengthPathWithRoundCapsIsADot)
{
    StrokeScene s(40, 40);
    Stroker st = s.stroker(0);
    st.setLineStyle(16, s.source.get());
    st.addSegment(Curve::makeLine(Point{20, 20}, Point{20, 20}));
    st.finishPath();
    s.render();
    int n = s.count();
    EXPECT_NEAR(double(n), 3.14159 * 64, 24.0);
    EXPECT_TRUE(s.red(20, 20));
    EXPECT_FALSE(s.red(29, 20));
}

// One device pixel at the finest quality is four raster units: too small for a round cap
// to bend, yet the dot must still cover its pixel, and half of it with one cap.
TEST(Stroker, SmallestRoundDotStillCoversItsBox)
{
    struct Case {
        uint16_t flags;
        int pixels;
    } cases[] = {
        {0, 16},                                   // round caps
        {Stroker::kPixelHinting, 16},              // hinted (factor 1 leaves it as it is)
        {0x280, 16},                               // square caps
        {0x200, 16},                               // round start, square end
        {0x100, 8},                                // round start, no end cap
        {0x040, 8},                                // no start cap, round end
    };
    for (const Case& c : cases) {
        StrokeScene s(40, 40);
        Stroker st = s.stroker(c.flags);
        st.setLineStyle(4, s.source.get());
        st.addSegment(Curve::makeLine(Point{20, 20}, Point{20, 20}));
        st.finishPath();
        s.render();
        EXPECT_EQ(s.count(), c.pixels) << "flags " << c.flags;
        EXPECT_TRUE(s.red(c.flags == 0x040 ? 20 : 18, 18)) << "flags " << c.flags;
    }
}

TEST(Stroker, ThinDotsAreSquare)
{
    // Lines up to three raster units wide draw a dot as a plain box, as wide as the line.
    for (int width : {1, 2, 3}) {
        StrokeScene s(40, 40);
        Stroker st = s.stroker(0);
        st.setLineStyle(width, s.source.get());
        st.addSegment(Curve::makeLine(Point{20, 20}, Point{20, 20}));
        st.finishPath();
        s.render();
        EXPECT_EQ(s.count(), width * width) << "width " << width;
        const int left = 20 - width / 2;
        EXPECT_TRUE(s.red(left, 20)) << "width " << width;
        EXPECT_TRUE(s.red(left + width - 1, 20)) << "width " << width;
        EXPECT_FALSE(s.red(left + width, 20)) << "width " << width;
    }
}

TEST(Stroker, WidthRules)
{
    EdgeAllocator allocator;
    Edge* head = nullptr;
    Stroker hinted(&allocator, &head, Stroker::kPixelHinting, 0, 4);
    hinted.setLineStyle(10, nullptr);
    EXPECT_EQ(hinted.width, 8);
    Stroker thin(&allocator, &head, 0, 0, 4);
    thin.setLineStyle(1, nullptr);
    EXPECT_EQ(thin.width, 4); // one device pixel at least
    EXPECT_TRUE(thin.outline);
    Stroker unit(&allocator, &head, 0, 0, 1);
    unit.setLineStyle(3, nullptr);
    EXPECT_FALSE(unit.outline);
}

TEST(Stroker, HintedHorizontalLineLandsOnPixelCentre)
{
    EdgeAllocator allocator;
    Edge* head = nullptr;
    Stroker s(&allocator, &head, Stroker::kPixelHinting | Stroker::kStartCapNone | Stroker::kEndCapNone, 0, 4);
    s.setLineStyle(4, nullptr);
    s.addSegment(Curve::makeLine(Point{0, 41}, Point{80, 41}));
    s.finishPath();
    // y = (41 & ~3) | 2 = 42; the outline spans 40..44, whole device pixel 10.
    int minY = 1 << 30, maxY = -(1 << 30);
    for (Edge* e = head; e; e = e->next) {
        minY = std::min<int>(minY, e->y0);
        maxY = std::max<int>(maxY, e->y1);
    }
    EXPECT_EQ(minY, 40);
    EXPECT_EQ(maxY, 44);
    allocator.freeList(head);
}

TEST(Stroker, CurvedStrokeStaysAroundItsPath)
{
    StrokeScene s(80, 80);
    Stroker st = s.stroker(0);
    st.setLineStyle(6, s.source.get());
    st.addSegment(Curve::makeCurve(Point{10, 70}, Point{40, 0}, Point{70, 70}));
    st.finishPath();
    Stroker thin = s.stroker(0);
    thin.setLineStyle(2, s.source.get());
    thin.addSegment(Curve::makeCurve(Point{10, 75}, Point{40, 60}, Point{70, 78}));
    thin.finishPath();
    s.render();
    EXPECT_TRUE(s.red(40, 35));  // the apex of the curve at t = 0.5
    EXPECT_FALSE(s.red(40, 50)); // inside the arch
    EXPECT_FALSE(s.red(40, 25));
    EXPECT_TRUE(s.red(10, 70));
}

} // namespace
} // namespace vx::test

namespace vx::test {
namespace {

// Every join and cap, on open, closed and one-point paths, gives closed outlines: along
// every row the winding of the crossed edges sums to 0, so no fill runs on to the end of
// the row ("no join" and "nothing" caps included).
TEST(Stroker, EveryJoinAndCapClosesItsOutline)
{
    const std::vector<std::vector<Point>> paths = {
        {{10, 10}, {40, 30}, {70, 10}, {90, 40}},
        {{20, 20}, {80, 20}, {80, 60}, {20, 60}, {20, 20}},
        {{50, 50}, {50, 50}},
    };
    for (uint16_t join : {0x00, 0x10, 0x20, 0x30}) {
        for (uint16_t startCap : {0x00, 0x40, 0x80, 0xC0}) {
            for (uint16_t endCap : {0x000, 0x100, 0x200, 0x300}) {
                for (size_t k = 0; k < paths.size(); ++k) {
                    EdgeAllocator allocator;
                    Edge* head = nullptr;
                    ColorSource source(nullptr);
                    const uint16_t flags = static_cast<uint16_t>(join | startCap | endCap);
                    Stroker s(&allocator, &head, flags, 3 << 8, 1);
                    s.setLineStyle(12, &source);
                    const std::vector<Point>& pts = paths[k];
                    for (size_t i = 1; i < pts.size(); ++i)
                        s.addSegment(Curve::makeLine(pts[i - 1], pts[i]));
                    s.finishPath();
                    for (int32_t y = 0; y < 100; ++y) {
                        int32_t winding = 0;
                        for (const Edge* e = head; e; e = e->next)
                            if (e->y0 <= y && y < e->y1)
                                winding += e->direction;
                        ASSERT_EQ(winding, 0) << "flags " << std::hex << flags << std::dec << " path " << k
                                              << " row " << y;
                    }
                    allocator.freeList(head);
                }
            }
        }
    }
}

} // namespace
} // namespace vx::test
