// The core player's own repaint: after each frame only the rectangles that changed are
// drawn and handed to the host, and the surface always equals a whole render of the
// same frame.

#include <gtest/gtest.h>

#include <vector>

#include "movie/display/Display.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/StageRepaint.h"
#include "movie/records/KeyEvent.h"
#include "render/Gradient.h"
#include "tests/render/StageMovies.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <string>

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

// The host's stage draws into the 100 x 80 pixels.
void attachSurface(BlitRecorder& host, std::vector<uint32_t>& pixels)
{
    RasterSurface surface = RasterSurface::words(pixels.data(), 100, 80);
    host.stageRepaint().setSurface(&surface);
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
    attachSurface(host, pixels);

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
    attachSurface(host, pixels);
    host.repaint();

    host.blits.clear();
    host.display().offerBackgroundColor(0x00FF00, 5);
    host.repaint();
    EXPECT_EQ(unionOf(host.blits), (Rect{0, 100, 0, 80}));
    EXPECT_EQ(pixels[size_t(70) * 100 + 90] & 0xffffff, 0x00ff00u);

    std::vector<uint32_t> other(100 * 80, 0);
    attachSurface(host, other);
    host.blits.clear();
    host.repaint();
    EXPECT_EQ(unionOf(host.blits), (Rect{0, 100, 0, 80}));
    expectSameAsWholeRender(host, other, 1);
}

// Two gradient squares with the same stops (and another spread) under a moving box; the
// second square goes at the fifth frame, the first at the sixth.
std::vector<uint8_t> gradientsUnderBoxMovie()
{
    MovieWriter w = newMovie();
    const std::vector<std::pair<uint8_t, RgbaColor>> stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
    ShapeSpec left = shape(1, {gradient(0x10, 0, 0, 50, stops)});
    rectPath(left.records, 0, 0, 50, 80, 1);
    ShapeSpec right = shape(3, {gradient(0x10, 50, 0, 50, stops, 4)});
    rectPath(right.records, 50, 0, 100, 80, 1);
    ShapeSpec box = shape(2, {solid(230, 40, 40, 200)});
    rectPath(box.records, 0, 0, 10, 10, 1);
    w.shape(left);
    w.shape(right);
    w.shape(box);
    w.placeChar2(place(1, 1));
    w.placeChar2(place(3, 2));
    for (int k = 0; k < 6; ++k) {
        PlaceSpec move = place(2, 3);
        move.move = k > 0;
        MatrixRecord m;
        m.tx = (40 + 5 * k) * kTw;
        m.ty = 20 * kTw;
        move.matrix = m;
        w.placeChar2(move);
        if (k == 4)
            w.removeChar2(2);
        if (k == 5)
            w.removeChar2(1);
        w.frameBreak();
    }
    w.frameBreak();
    return w.finish();
}

// Gradients that stay on the stage keep their shared ramp from one repaint to the next;
// once no drawn gradient uses it, it goes. The pixels are those of a whole render, which
// builds its own ramps.
TEST(StageRepaint, GradientRampsCarryOverBetweenRepaints)
{
    const std::vector<uint8_t> bytes = gradientsUnderBoxMovie();
    BlitRecorder host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///ramps.qvm"));
    std::vector<uint32_t> pixels(100 * 80, 0);
    attachSurface(host, pixels);
    host.repaint();
    expectSameAsWholeRender(host, pixels, 1);
    const RampCache& ramps = host.rampCache();
    EXPECT_EQ(ramps.builds(), 1u);  // both squares share one ramp
    for (int frame = 2; frame <= 5; ++frame) {
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        host.doPlay();
        ASSERT_FALSE(host.blits.empty());
        expectSameAsWholeRender(host, pixels, frame);
        EXPECT_EQ(ramps.builds(), 1u) << frame;
        EXPECT_EQ(ramps.size(), 1u) << frame;
    }
    for (int frame = 6; frame <= 7; ++frame) {
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        host.doPlay();
        expectSameAsWholeRender(host, pixels, frame);
    }
    host.repaint();
    EXPECT_EQ(ramps.size(), 0u);
    EXPECT_EQ(ramps.builds(), 1u);
}


// A 2 x 2 pixel bitmap (red, blue over green, black) drawn 30 times its size: how the
// stage samples it at each quality, in the window and in a whole render. Movies before
// version 8 draw the bitmaps of an animated root movie unsmoothed unless the quality is
// best; a still one, and newer movies, smooth them above low quality.
TEST(StageRepaint, OlderAnimatedMoviesSmoothBitmapsOnlyAtBestQuality)
{
    struct Case {
        int version, frames;
        const char* quality;
        bool smoothed;
    } cases[] = {
        {6, 2, "HIGH", false}, {7, 3, "MEDIUM", false}, {6, 2, "BEST", true},
        {6, 1, "HIGH", true},  {8, 2, "HIGH", true},    {8, 2, "LOW", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.frames) + " " + c.quality);
        std::string text = "movie version=" + std::to_string(c.version) +
                           " rect=0,2000,0,1600\nbackground #FFFFFF\n"
                           "lossless 1 format=5 width=2 height=2 pixels=FFFF0000,FF0000FF,FF00FF00,FF000000\n"
                           "shape 2 form=1 bounds=0,1200,0,1200\n  fill bitmap 1 clipped scale=600,600\n"
                           "  style move=0,0 fill0=1\n  edge 1200 0\n  edge 0 1200\n  edge -1200 0\n  edge 0 -1200\nend\n"
                           "place2 1 id=2 translate=200,200\n";
        for (int f = 0; f < c.frames; ++f)
            text += "frame\n";
        const std::vector<uint8_t> bytes = assembleMovie(text);
        BlitRecorder host;
        ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///bitmap.qvm"));
        host.setQualityByName(c.quality);
        std::vector<uint32_t> pixels(100 * 80, 0);
        attachSurface(host, pixels);
        host.repaint();
        std::vector<uint32_t> whole;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(host, whole, w, h));
        // Near the right side of the red pixel: smoothing mixes in the blue beside it.
        for (uint32_t p : {pixels[20 * 100 + 38], whole[20 * 100 + 38]}) {
            const int blue = int(p & 0xFF);
            if (c.smoothed)
                EXPECT_GT(blue, 40) << std::hex << p;
            else
                EXPECT_EQ(p & 0xFFFFFFu, 0xFF0000u) << std::hex << p;
        }
    }
}

// A button of 40 x 20 pixels at (20, 20) given the keyboard focus with Tab: its yellow
// rectangle is three view pixels wide inside the button's bounds, whatever the scale of
// the stage in the view and at every quality.
TEST(StageRepaint, TheFocusRectangleIsThreeViewPixelsWide)
{
    const std::vector<uint8_t> bytes = assembleMovie(
        "movie version=8 rect=0,2000,0,1600\nbackground #FFFFFF\n"
        "shape 1 form=3 bounds=0,800,0,400\n  fill solid #0000FFFF\n  style move=0,0 fill0=1\n"
        "  edge 800 0\n  edge 0 400\n  edge -800 0\n  edge 0 -400\nend\n"
        "button 2\n  record uodh 1 1\nend\nplace2 1 id=2 translate=400,400\nframe\n");
    for (int scale : {1, 2, 3}) {
        for (const char* quality : {"LOW", "HIGH"}) {
            SCOPED_TRACE(std::to_string(scale) + " " + quality);
            BlitRecorder host;
            const int w = 100 * scale, h = 80 * scale;
            host.window().setViewSize(w, h);
            ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///focus.qvm"));
            host.setQualityByName(quality);
            std::vector<uint32_t> pixels(size_t(w) * h, 0);
            RasterSurface surface = RasterSurface::words(pixels.data(), w, h);
            host.stageRepaint().setSurface(&surface);
            host.repaint();
            int32_t direction = 0;
            ASSERT_TRUE(host.handleKeyEvent(KeyEvent(KeyEvent::kTab, 1, 0, 0, 0, 0, 0), &direction));
            ASSERT_FALSE(host.keyInput().focusRect().isEmpty());
            host.repaint();
            // Across the left side of the button, half way down, and down its middle.
            const int left = 20 * scale, top = 20 * scale, y = 30 * scale, x = 40 * scale;
            for (int k = 0; k < 5; ++k) {
                const uint32_t across = pixels[size_t(y) * w + size_t(left + k)] & 0xFFFFFFu;
                const uint32_t down = pixels[size_t(top + k) * w + size_t(x)] & 0xFFFFFFu;
                const uint32_t expected = k < 3 ? 0xFFFF00u : 0x0000FFu;
                EXPECT_EQ(across, expected) << "column " << k << std::hex << " " << across;
                EXPECT_EQ(down, expected) << "row " << k << std::hex << " " << down;
            }
            expectSameAsWholeRender(host, pixels, 1);
        }
    }
}

} // namespace
} // namespace vx
