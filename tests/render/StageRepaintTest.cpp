// The core player's own repaint: after each frame only the rectangles that changed are
// drawn and handed to the host, and the surface always equals a whole render of the
// same frame.

#include <gtest/gtest.h>

#include <vector>

#include "movie/Display.h"
#include "movie/MoviePlayer.h"
#include "movie/StageRepaint.h"
#include "tests/render/StageMovies.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/StageSnapshot.h"

namespace vx {
namespace {

class BlitRecorder : public NullHost {
public:
    void blitStageRect(const Rect& r) override { blits.push_back(r); }
    std::vector<Rect> blits;
};

// A still background and a translucent stroked box that moves right for three frames,
// stays for one, and is removed.
std::vector<uint8_t> movingBoxMovie()
{
    MovieWriter w = newMovie();
    ShapeSpec back = shape(1, {solid(0, 120, 200)});
    rectPath(back.records, 0, 0, 40, 80, 1);
    LineStyleSpec pen;
    pen.width = 2 * kTw;
    pen.color = {0, 0, 0, 255};
    ShapeSpec box = shape(2, {solid(230, 40, 40, 200)}, {pen});
    rectPath(box.records, 0, 0, 10, 10, 1, 1);
    w.shape(back);
    w.shape(box);
    w.placeChar2(place(1, 1));
    auto at = [](int x) {
        MatrixRecord m;
        m.tx = x * kTw;
        m.ty = 10 * kTw;
        return m;
    };
    PlaceSpec first = place(2, 2);
    first.matrix = at(50);
    w.placeChar2(first);
    w.frameBreak();
    for (int k = 1; k <= 3; ++k) {
        PlaceSpec move;
        move.depth = 2;
        move.move = true;
        move.matrix = at(50 + 7 * k);
        w.placeChar2(move);
        w.frameBreak();
    }
    w.frameBreak();
    w.removeChar2(2);
    w.frameBreak();
    return w.finish();
}

void expectSameAsWholeRender(BlitRecorder& host, const std::vector<uint32_t>& surface, int frame)
{
    std::vector<uint32_t> whole;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(renderStagePixels(host, whole, w, h));
    ASSERT_EQ(whole.size(), surface.size());
    int differ = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        if ((surface[i] | 0xff000000u) != whole[i] && differ++ < 3)
            ADD_FAILURE() << "frame " << frame << " pixel " << i % w << "," << i / w << std::hex << " repainted "
                          << surface[i] << " whole " << whole[i];
    }
    EXPECT_EQ(differ, 0) << "frame " << frame;
}

Rect unionOf(const std::vector<Rect>& rects)
{
    Rect u;
    for (const Rect& r : rects)
        u = Rect::unite(u, r);
    return u;
}

TEST(StageRepaint, DrawsOnlyWhatChangedAndMatchesWholeRender)
{
    const std::vector<uint8_t> bytes = movingBoxMovie();
    BlitRecorder host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///moving.qvm"));
    std::vector<uint32_t> pixels(100 * 80, 0x12345678u);
    RasterSurface surface;
    surface.bits = reinterpret_cast<uint8_t*>(pixels.data());
    surface.stride = 100 * 4;
    surface.width = 100;
    surface.height = 80;
    surface.format = kFormat32;
    host.stageRepaint().setSurface(&surface);

    // A new surface is drawn whole.
    host.repaint();
    ASSERT_FALSE(host.blits.empty());
    const Rect all = unionOf(host.blits);
    EXPECT_EQ(all, (Rect{0, 100, 0, 80}));
    expectSameAsWholeRender(host, pixels, 1);

    for (int frame = 2; frame <= 6; ++frame) {
        host.blits.clear();
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        host.doPlay();
        expectSameAsWholeRender(host, pixels, frame);
        const Rect u = unionOf(host.blits);
        if (frame == 5) {
            EXPECT_TRUE(host.blits.empty()) << "a frame without changes copies nothing";
            continue;
        }
        ASSERT_FALSE(host.blits.empty()) << frame;
        if (frame == 6)
            continue;  // a removal redraws its parent's content
        // Only the box's old and new places (with the stroke and the anti-alias margin).
        EXPECT_GE(u.xmin, 46) << frame;
        EXPECT_LE(u.xmax, 86) << frame;
        EXPECT_GE(u.ymin, 4) << frame;
        EXPECT_LE(u.ymax, 26) << frame;
    }
}

// A change of the background colour or of the surface redraws everything.
TEST(StageRepaint, BackgroundAndSurfaceChangesRedrawAll)
{
    const std::vector<uint8_t> bytes = movingBoxMovie();
    BlitRecorder host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///moving.qvm"));
    std::vector<uint32_t> pixels(100 * 80, 0);
    RasterSurface surface;
    surface.bits = reinterpret_cast<uint8_t*>(pixels.data());
    surface.stride = 100 * 4;
    surface.width = 100;
    surface.height = 80;
    host.stageRepaint().setSurface(&surface);
    host.repaint();

    host.blits.clear();
    host.display().offerBackgroundColor(0x00FF00, 5);
    host.repaint();
    EXPECT_EQ(unionOf(host.blits), (Rect{0, 100, 0, 80}));
    EXPECT_EQ(pixels[size_t(70) * 100 + 90] & 0xffffff, 0x00ff00u);

    std::vector<uint32_t> other(100 * 80, 0);
    surface.bits = reinterpret_cast<uint8_t*>(other.data());
    host.stageRepaint().setSurface(&surface);
    host.blits.clear();
    host.repaint();
    EXPECT_EQ(unionOf(host.blits), (Rect{0, 100, 0, 80}));
    expectSameAsWholeRender(host, other, 1);
}

} // namespace
} // namespace vx
