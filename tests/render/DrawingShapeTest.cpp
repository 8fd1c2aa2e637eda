// Drawing commands of clips: the command list and its bounds, the automatic closing of
// open fills, and what the stage draws of them.

#include <gtest/gtest.h>

#include <vector>

#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "movie/player/MoviePlayer.h"
#include "tests/render/StageMovies.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"

namespace vx {
namespace {

struct Stage {
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    DisplayObject* root = nullptr;
    explicit Stage(uint8_t version)
    {
        MovieWriter w = newMovie(version);
        w.frameBreak();
        const std::vector<uint8_t> bytes = w.finish();
        if (host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///draw.qvm"))
            root = host.level0()->object();
    }
    uint32_t pixel(int x, int y)
    {
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        if (!renderStagePixels(host, px, w, h))
            return 0;
        return px[size_t(y) * size_t(w) + size_t(x)] & 0xffffff;
    }
};

// Three sides of a square (pixels), leaving the fourth to the automatic closing.
void threeSides(DrawingState& d, int x0, int y0, int x1, int y1)
{
    d.moveTo(x0 * kTw, y0 * kTw);
    d.lineTo(x1 * kTw, y0 * kTw);
    d.lineTo(x1 * kTw, y1 * kTw);
    d.lineTo(x0 * kTw, y1 * kTw);
}

TEST(DrawingShape, OpenFillIsClosedAndThePlaceholderKeepsTheLine)
{
    Stage s(8);
    ASSERT_TRUE(s.root);
    auto* d = new DrawingState(s.root);
    s.root->setDrawing(d);
    d->beginFill(0xFF0000, 100, false);
    threeSides(*d, 10, 10, 60, 60);
    d->endFill();
    EXPECT_EQ(s.pixel(30, 40), 0xff0000u);  // inside the square the closing line completes
    EXPECT_EQ(s.pixel(50, 20), 0xff0000u);
    EXPECT_EQ(s.pixel(80, 40), 0xffffffu);
    const std::vector<DrawCommand>& c = d->commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.back().type, DrawCommand::kEndFill);
    const DrawCommand& close = c[c.size() - 2];
    EXPECT_EQ(close.type, DrawCommand::kLineTo);
    EXPECT_EQ(close.v[0], 10 * kTw);
    EXPECT_EQ(close.v[1], 10 * kTw);
    EXPECT_EQ(close.v[2], 0);  // the pen stays
    // Drawing again gives the same picture (the written line is not doubled).
    EXPECT_EQ(s.pixel(30, 40), 0xff0000u);
}

// A moveTo inside an open fill closes the subpath drawn so far: two separate squares.
TEST(DrawingShape, MoveToClosesTheSubpath)
{
    Stage s(8);
    ASSERT_TRUE(s.root);
    auto* d = new DrawingState(s.root);
    s.root->setDrawing(d);
    d->beginFill(0x0000FF, 50, false);
    threeSides(*d, 5, 5, 35, 35);
    threeSides(*d, 50, 5, 80, 35);
    d->endFill();
    const uint32_t half = s.pixel(20, 20);
    EXPECT_EQ(half, s.pixel(65, 20));
    EXPECT_NE(half, 0xffffffu);
    EXPECT_EQ(s.pixel(42, 20), 0xffffffu);
}

TEST(DrawingShape, LineStyleClampsAndBoundsFollowTheVersion)
{
    struct Case {
        uint8_t version;
        Rect withStrokes;
        Rect withoutStrokes;
    };
    // A 10-pixel line from (20, 20) to (40, 20) pixels: version 7 grows by the whole width
    // on both lists, version 8 only the stroke bounds and by half.
    const Case cases[] = {
        {7, {200, 1000, 200, 600}, {200, 1000, 200, 600}},
        {8, {300, 900, 300, 500}, {400, 800, 400, 400}},
    };
    for (const Case& c : cases) {
        Stage s(c.version);
        ASSERT_TRUE(s.root);
        DrawingState d(s.root);
        d.lineStyle(10, 0, 100, false, 0, 0);
        d.moveTo(20 * kTw, 20 * kTw);
        d.lineTo(40 * kTw, 20 * kTw);
        EXPECT_EQ(d.bounds(true), c.withStrokes) << int(c.version);
        EXPECT_EQ(d.bounds(false), c.withoutStrokes) << int(c.version);
    }
    Stage s(8);
    DrawingState d(s.root);
    d.lineStyle(300, 0x123456, 150, false, 0x20, 100);
    const DrawCommand& l = d.commands().back();
    EXPECT_EQ(l.v[0], 255 * 20);
    EXPECT_EQ(l.v[2], 100 * 255);
    EXPECT_EQ(l.v[5], 256);  // a miter limit is at least 1.0
    std::vector<int32_t> badRatio{0, 300};
    EXPECT_FALSE(d.beginGradientFill(true, {0, 0}, {100, 100}, badRatio, Matrix::identity(false), false, 0, false));
    EXPECT_EQ(d.commands().size(), 1u);

    s.root->flags &= ~(DisplayObject::kChanged | DisplayObject::kChildChanged);
    d.clear();
    EXPECT_TRUE(d.commands().empty());
    EXPECT_TRUE(d.bounds(true).isEmpty());
    EXPECT_TRUE(s.root->flags & DisplayObject::kChanged);
}

TEST(DrawingShape, ALongListDroppedAtItsBoundTakesItsBoundsAndPixelsAlong)
{
    Stage s(8);
    ASSERT_TRUE(s.root);
    auto* d = new DrawingState(s.root);
    s.root->setDrawing(d);
    d->setCommandLimit(10);
    d->lineStyle(4, 0, 100, false, 0, 0);
    d->beginFill(0xFF0000, 100, false);  // a placeholder and the fill
    threeSides(*d, 10, 10, 60, 60);      // a placeholder, moveTo and three lines
    ASSERT_EQ(d->commands().size(), 8u);
    EXPECT_EQ(s.pixel(30, 40), 0xff0000u);
    d->endFill();                        // its placeholder and itself fill the list
    ASSERT_EQ(d->commands().size(), 10u);
    s.root->flags &= ~(DisplayObject::kChanged | DisplayObject::kChildChanged);
    d->lineTo(90 * kTw, 90 * kTw);   // past the bound: everything goes
    EXPECT_TRUE(d->commands().empty());
    EXPECT_TRUE(d->bounds(true).isEmpty());
    EXPECT_TRUE(d->bounds(false).isEmpty());
    EXPECT_TRUE(s.root->flags & DisplayObject::kChanged);
    EXPECT_EQ(s.pixel(30, 40), 0xffffffu);
    // Drawing goes on from nothing: the bounds are those of the new line alone, its width
    // gone with the old line style.
    d->moveTo(100 * kTw, 100 * kTw);
    d->lineTo(120 * kTw, 100 * kTw);
    EXPECT_EQ(d->bounds(false), (Rect{100 * kTw, 120 * kTw, 100 * kTw, 100 * kTw}));
    EXPECT_EQ(d->bounds(true), d->bounds(false));
}

} // namespace
} // namespace vx
