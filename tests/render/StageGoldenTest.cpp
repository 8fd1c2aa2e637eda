// Movies written by our writer, played on the null host and rendered through the
// headless stage snapshot, compared pixel for pixel with reviewed goldens. Set
// VX_UPDATE_GOLDEN=1 to rewrite the goldens after a reviewed change.

#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "movie/Display.h"
#include "tools/writer/BitmapRecords.h"
#include "tools/writer/ByteWriter.h"
#include "tools/writer/MovieRecords.h"
#include "movie/DisplayRender.h"
#include "movie/MoviePlayer.h"
#include "render/StageRenderer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/headless/PngWriter.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/BitmapRecords.h"
#include "tools/writer/MovieWriter.h"
#include "tests/render/StageMovies.h"

namespace vx {
namespace {

// Solid and translucent fills, a curved outline and strokes.
// A shape filled with a lossless bitmap whose right half is transparent: hit tests follow
// the shape's edges, not the bitmap's pixels.
std::vector<uint8_t> bitmapFillMovie()
{
    MovieWriter w = newMovie();
    writeLossless(w, 9, true, 5, 2, 1, {}, {0xff20a040u, 0x00000000u});
    FillStyleSpec picture;
    picture.type = 0x41; // clipped bitmap
    ByteWriter body;
    body.u16(9);
    MatrixRecord scale;
    scale.hasScale = true;
    scale.scaleX = scale.scaleY = 25 * kTw * 0x10000; // one bitmap pixel is 25 pixels
    writeMatrix(body, scale);
    picture.raw = body.take();
    ShapeSpec s = shape(1, {picture});
    rectPath(s.records, 10, 10, 60, 35, 1);
    w.shape(s);
    w.placeChar2(place(1, 1));
    w.frameBreak();
    return w.finish();
}

std::vector<uint8_t> fillsMovie()
{
    MovieWriter w = newMovie();
    ShapeSpec red = shape(1, {solid(220, 30, 30)});
    rectPath(red.records, 10, 10, 60, 50, 1);
    ShapeSpec blue = shape(2, {solid(30, 60, 230, 128)});
    rectPath(blue.records, 40, 30, 90, 70, 1);
    LineStyleSpec pen;
    pen.width = 3 * kTw;
    pen.color = {0, 0, 0, 255};
    ShapeSpec disc = shape(3, {solid(40, 180, 60)}, {pen});
    circlePath(disc.records, 70, 25, 15, 1, 1);
    LineStyleSpec hair;
    hair.width = kTw;
    hair.color = {120, 0, 120, 255};
    ShapeSpec line = shape(4, {}, {hair});
    line.records.push_back(moveTo(5 * kTw, 75 * kTw, std::nullopt, std::nullopt, 1));
    line.records.push_back(ShapeRecordSpec::straight(90 * kTw, -10 * kTw));
    for (const ShapeSpec* s : {&red, &blue, &disc, &line})
        w.shape(*s);
    for (uint16_t i = 1; i <= 4; ++i)
        w.placeChar2(place(i, i));
    w.frameBreak();
    return w.finish();
}

// One fill over two overlapping squares (the overlap is a hole) and two fills meeting
// along a shared edge.
std::vector<uint8_t> overlapMovie()
{
    MovieWriter w = newMovie();
    ShapeSpec twice = shape(1, {solid(0, 120, 200)});
    rectPath(twice.records, 5, 5, 45, 45, 1);
    rectPath(twice.records, 25, 25, 65, 65, 1);
    ShapeSpec split = shape(2, {solid(250, 180, 0), solid(100, 0, 160)});
    // Left half fill 1, right half fill 2: the middle edge has fill 1 on one side, 2 on the other.
    split.records.push_back(moveTo(70 * kTw, 10 * kTw, std::nullopt, 1));
    split.records.push_back(ShapeRecordSpec::straight(10 * kTw, 0));
    split.records.push_back(moveTo(80 * kTw, 10 * kTw, 2, 1));
    split.records.push_back(ShapeRecordSpec::curve(8 * kTw, 30 * kTw, -8 * kTw, 30 * kTw));
    split.records.push_back(moveTo(80 * kTw, 70 * kTw, 0, 1));
    split.records.push_back(ShapeRecordSpec::straight(-10 * kTw, 0));
    split.records.push_back(ShapeRecordSpec::straight(0, -60 * kTw));
    split.records.push_back(moveTo(80 * kTw, 10 * kTw, 0, 2));
    split.records.push_back(ShapeRecordSpec::straight(15 * kTw, 0));
    split.records.push_back(ShapeRecordSpec::straight(0, 60 * kTw));
    split.records.push_back(ShapeRecordSpec::straight(-15 * kTw, 0));
    w.shape(twice);
    w.shape(split);
    w.placeChar2(place(1, 1));
    w.placeChar2(place(2, 2));
    w.frameBreak();
    return w.finish();
}

std::vector<uint8_t> gradientMovie()
{
    MovieWriter w = newMovie();
    ShapeSpec linear = shape(1, {gradient(0x10, 5, 5, 40, {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}})});
    rectPath(linear.records, 5, 5, 45, 45, 1);
    ShapeSpec radial = shape(2, {gradient(0x12, 50, 5, 45,
                                          {{0, {255, 255, 255, 255}}, {128, {0, 160, 0, 255}}, {255, {0, 0, 0, 0}}})});
    rectPath(radial.records, 50, 5, 95, 50, 1);
    ShapeSpec reflect = shape(3, {gradient(0x10, 30, 55, 20, {{0, {0, 0, 0, 255}}, {255, {255, 200, 0, 255}}}, 0x4)});
    rectPath(reflect.records, 5, 55, 95, 75, 1);
    w.shape(linear);
    w.shape(radial);
    w.shape(reflect);
    for (uint16_t i = 1; i <= 3; ++i)
        w.placeChar2(place(i, i));
    w.frameBreak();
    return w.finish();
}

// One shape placed three times: as defined, with multipliers, and with additions and a matrix.
std::vector<uint8_t> colorTransformMovie()
{
    MovieWriter w = newMovie();
    ShapeSpec s = shape(1, {solid(200, 100, 50)});
    rectPath(s.records, 5, 5, 30, 30, 1);
    w.shape(s);
    w.placeChar2(place(1, 1));
    PlaceSpec half = place(1, 2);
    half.matrix = MatrixRecord{};
    half.matrix->tx = 30 * kTw;
    half.cxform = CxformRecord{};
    half.cxform->hasMul = true;
    half.cxform->redMul = 128;
    half.cxform->greenMul = 256;
    half.cxform->blueMul = 512;
    half.cxform->alphaMul = 128;
    w.placeChar2(half);
    PlaceSpec added = place(1, 3);
    added.matrix = MatrixRecord{};
    added.matrix->hasScale = true;
    added.matrix->scaleX = 0x18000;
    added.matrix->scaleY = 0x10000;
    added.matrix->hasRotate = true;
    added.matrix->rotate0 = 0x4000;
    added.matrix->rotate1 = -0x2000;
    added.matrix->tx = 50 * kTw;
    added.matrix->ty = 35 * kTw;
    added.cxform = CxformRecord{};
    added.cxform->hasAdd = true;
    added.cxform->redAdd = -200;
    added.cxform->greenAdd = 100;
    added.cxform->blueAdd = 150;
    w.placeChar2(added);
    w.frameBreak();
    return w.finish();
}

// A disc masking two shapes (a third stays unmasked), and inside a rotated clip a mask
// of its own over a shape.
std::vector<uint8_t> maskMovie()
{
    MovieWriter w = newMovie();
    ShapeSpec disc = shape(1, {solid(0, 0, 0)});
    circlePath(disc.records, 30, 40, 25, 1);
    ShapeSpec bars = shape(2, {solid(230, 40, 40)});
    rectPath(bars.records, 0, 10, 100, 30, 1);
    ShapeSpec bar2 = shape(3, {solid(40, 40, 230, 160)});
    rectPath(bar2.records, 20, 0, 40, 80, 1);
    ShapeSpec free = shape(4, {solid(40, 160, 40)});
    rectPath(free.records, 0, 60, 100, 70, 1);
    ShapeSpec small = shape(5, {solid(0, 0, 0)});
    rectPath(small.records, -10, -10, 10, 10, 1);
    ShapeSpec big = shape(6, {solid(250, 150, 0)});
    rectPath(big.records, -20, -4, 20, 4, 1);
    for (const ShapeSpec* s : {&disc, &bars, &bar2, &free, &small, &big})
        w.shape(*s);

    TimelineWriter clip(6);
    PlaceSpec inner = place(5, 1);
    inner.clipDepth = 2;
    clip.placeChar2(inner);
    clip.placeChar2(place(6, 2));
    clip.frameBreak();
    clip.end();
    w.sprite(7, clip);

    PlaceSpec mask = place(1, 1);
    mask.clipDepth = 3;
    w.placeChar2(mask);
    w.placeChar2(place(2, 2));
    w.placeChar2(place(3, 3));
    w.placeChar2(place(4, 4));
    PlaceSpec rotated = place(7, 5);
    rotated.matrix = MatrixRecord{};
    rotated.matrix->hasScale = true;
    rotated.matrix->scaleX = rotated.matrix->scaleY = 0xB505;
    rotated.matrix->hasRotate = true;
    rotated.matrix->rotate0 = 0xB505;
    rotated.matrix->rotate1 = -0xB505;
    rotated.matrix->tx = 75 * kTw;
    rotated.matrix->ty = 45 * kTw;
    w.placeChar2(rotated);
    w.frameBreak();
    return w.finish();
}

// The fourteen blend modes (1 to 14, two rows of seven) of one translucent pink square
// each over bands of white, grey, orange and dark blue; on the right a clip in
// "multiply" whose two overlapping children are composed first.
std::vector<uint8_t> blendMovie()
{
    MovieWriter w = newMovie(8);
    const RgbaColor bands[4] = {{255, 255, 255, 255}, {128, 128, 128, 255}, {250, 150, 30, 255}, {20, 30, 120, 255}};
    for (uint16_t i = 0; i < 8; ++i) {
        ShapeSpec band = shape(static_cast<uint16_t>(1 + i), {solid(bands[i % 4].red, bands[i % 4].green, bands[i % 4].blue)});
        rectPath(band.records, 0, i * 10, 100, i * 10 + 10, 1);
        w.shape(band);
        w.placeChar2(place(static_cast<uint16_t>(1 + i), static_cast<uint16_t>(1 + i)));
    }
    ShapeSpec square = shape(20, {solid(220, 60, 160, 190)});
    rectPath(square.records, 0, 0, 10, 34, 1);
    w.shape(square);
    for (uint8_t mode = 1; mode <= 14; ++mode) {
        PlaceSpec p = place(20, static_cast<uint16_t>(20 + mode));
        p.matrix = MatrixRecord{};
        p.matrix->tx = (1 + ((mode - 1) % 7) * 12) * kTw;
        p.matrix->ty = (3 + ((mode - 1) / 7) * 40) * kTw;
        p.blendMode = mode;
        w.placeChar3(p);
    }
    ShapeSpec a = shape(30, {solid(0, 200, 255, 200)});
    rectPath(a.records, 0, 0, 10, 50, 1);
    ShapeSpec b = shape(31, {solid(255, 230, 0, 200)});
    rectPath(b.records, 4, 20, 14, 70, 1);
    w.shape(a);
    w.shape(b);
    TimelineWriter group(8);
    group.placeChar2(place(30, 1));
    group.placeChar2(place(31, 2));
    group.frameBreak();
    group.end();
    w.sprite(32, group);
    PlaceSpec g = place(32, 40);
    g.matrix = MatrixRecord{};
    g.matrix->tx = 85 * kTw;
    g.matrix->ty = 5 * kTw;
    g.blendMode = 3;
    w.placeChar3(g);
    w.frameBreak();
    return w.finish();
}

// Caps and joins: four zig-zags (round, bevel, miter and no joins) with round, no,
// square and "nothing" caps; a closed mitred frame, one left open by flag 0x400, and a
// hinted thin line.
std::vector<uint8_t> strokeMovie()
{
    MovieWriter w = newMovie(8);
    // A line-only shape in the form whose line styles carry flags.
    auto lineShape = [](uint16_t id, const LineStyleSpec& pen) {
        ShapeSpec s = shape(id, {}, {pen});
        s.form = 4;
        s.edgeBounds = s.bounds;
        return s;
    };
    const uint16_t joins[4] = {0x00, 0x10, 0x20, 0x30};
    const uint16_t caps[4] = {0x000, 0x140, 0x280, 0x3C0};
    for (uint16_t i = 0; i < 4; ++i) {
        LineStyleSpec pen;
        pen.width = 6 * kTw;
        pen.color = {static_cast<uint8_t>(60 * i), 40, static_cast<uint8_t>(200 - 40 * i), 255};
        pen.flags = static_cast<uint16_t>(joins[i] | caps[i]);
        pen.miterLimit = 0x200;
        ShapeSpec zig = lineShape(static_cast<uint16_t>(1 + i), pen);
        zig.records.push_back(moveTo(8 * kTw, (8 + 18 * i) * kTw, std::nullopt, std::nullopt, 1));
        zig.records.push_back(ShapeRecordSpec::straight(12 * kTw, 10 * kTw));
        zig.records.push_back(ShapeRecordSpec::straight(12 * kTw, -10 * kTw));
        zig.records.push_back(ShapeRecordSpec::straight(6 * kTw, 10 * kTw));
        zig.records.push_back(ShapeRecordSpec::curve(6 * kTw, -10 * kTw, 6 * kTw, 0));
        w.shape(zig);
        w.placeChar2(place(static_cast<uint16_t>(1 + i), static_cast<uint16_t>(1 + i)));
    }
    const uint16_t frames[2] = {0x20, 0x20 | 0x400};
    for (uint16_t i = 0; i < 2; ++i) {
        LineStyleSpec pen;
        pen.width = 4 * kTw;
        pen.color = {0, 140, 60, 255};
        pen.flags = frames[i];
        pen.miterLimit = 0x300;
        ShapeSpec box = lineShape(static_cast<uint16_t>(10 + i), pen);
        rectPath(box.records, 62, 6 + 30 * i, 92, 26 + 30 * i, 0, 1);
        box.records[0].fill1.reset();
        w.shape(box);
        w.placeChar2(place(static_cast<uint16_t>(10 + i), static_cast<uint16_t>(10 + i)));
    }
    LineStyleSpec hair;
    hair.width = kTw + kTw / 2;
    hair.color = {0, 0, 0, 255};
    hair.flags = 0x1;
    ShapeSpec hinted = lineShape(12, hair);
    hinted.records.push_back(moveTo(50 * kTw + 7, 75 * kTw + 7, std::nullopt, std::nullopt, 1));
    hinted.records.push_back(ShapeRecordSpec::straight(45 * kTw, 0));
    w.shape(hinted);
    w.placeChar2(place(12, 12));
    w.frameBreak();
    return w.finish();
}

// Every spread (pad, reflect, repeat) in both interpolations (RGB, linear RGB) of a
// small linear gradient over a wider box, and two focal gradients (focal -0.6 and 0.8).
std::vector<uint8_t> spreadMovie()
{
    MovieWriter w = newMovie(8);
    const std::vector<std::pair<uint8_t, RgbaColor>> stops = {
        {0, {255, 0, 0, 255}}, {128, {0, 255, 0, 255}}, {255, {0, 0, 255, 255}}};
    uint16_t id = 1;
    for (uint8_t interpolation = 0; interpolation < 2; ++interpolation) {
        for (uint8_t spread = 0; spread < 3; ++spread) {
            const int x = 2 + spread * 32;
            const int y = 2 + interpolation * 20;
            ShapeSpec s = shape(id, {gradient(0x10, x + 10, y, 10, stops,
                                              static_cast<uint8_t>(spread << 2 | interpolation))});
            rectPath(s.records, x, y, x + 30, y + 17, 1);
            w.shape(s);
            w.placeChar2(place(id, id));
            ++id;
        }
    }
    const int16_t focal[2] = {-154, 205};
    for (int i = 0; i < 2; ++i) {
        FillStyleSpec f = gradient(0x13, 5 + i * 50, 44, 34,
                                   {{0, {255, 255, 255, 255}}, {160, {240, 120, 0, 255}}, {255, {60, 0, 90, 255}}},
                                   static_cast<uint8_t>(i == 0 ? 0 : 1 << 2));
        f.raw.push_back(static_cast<uint8_t>(focal[i] & 0xff));
        f.raw.push_back(static_cast<uint8_t>((focal[i] >> 8) & 0xff));
        ShapeSpec s = shape(id, {f});
        rectPath(s.records, 2 + i * 50, 42, 48 + i * 50, 78, 1);
        w.shape(s);
        w.placeChar2(place(id, id));
        ++id;
    }
    w.frameBreak();
    return w.finish();
}

// Overlapping contours of one non-zero stroke and one fill: a figure-eight path crossed
// by a thick stroke over itself, the crossing painted once.
std::vector<uint8_t> windingMovie()
{
    MovieWriter w = newMovie(8);
    LineStyleSpec pen;
    pen.width = 10 * kTw;
    pen.color = {30, 90, 200, 140};
    ShapeSpec loop = shape(1, {}, {pen});
    loop.records.push_back(moveTo(10 * kTw, 20 * kTw, std::nullopt, std::nullopt, 1));
    loop.records.push_back(ShapeRecordSpec::straight(70 * kTw, 40 * kTw));
    loop.records.push_back(ShapeRecordSpec::straight(0, -40 * kTw));
    loop.records.push_back(ShapeRecordSpec::straight(-70 * kTw, 40 * kTw));
    loop.records.push_back(ShapeRecordSpec::straight(0, -40 * kTw));
    w.shape(loop);
    w.placeChar2(place(1, 1));
    w.frameBreak();
    return w.finish();
}

// One morph placed four times at half size: ratios 0, 1/3, 2/3 and 65535.
std::vector<uint8_t> morphGoldenMovie()
{
    MovieWriter w = newMovie(8);
    MorphShapeSpec m = squareToBox(2);
    m.lines[0].flags = 0x20;
    writeMorphShape(w, m);
    const uint16_t ratios[4] = {0, 21845, 43690, 65535};
    for (uint16_t i = 0; i < 4; ++i) {
        PlaceSpec p = place(1, static_cast<uint16_t>(1 + i));
        p.ratio = ratios[i];
        p.matrix = MatrixRecord{};
        p.matrix->hasScale = true;
        p.matrix->scaleX = p.matrix->scaleY = 0x8000;
        p.matrix->tx = (i % 2) * 50 * kTw;
        p.matrix->ty = (i / 2) * 40 * kTw;
        w.placeChar2(p);
    }
    w.frameBreak();
    return w.finish();
}

struct Spot {
    int x, y;
    uint32_t rgb;
};

struct GoldenCase {
    const char* name;
    std::vector<uint8_t> (*movie)();
    // Pixels whose colour follows from the movie alone (checked before the golden).
    std::vector<Spot> spots;
};

class StageGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(StageGolden, MatchesReviewedImage)
{
    const GoldenCase& c = GetParam();
    const std::vector<uint8_t> bytes = c.movie();
    // VX_SAVE_MOVIES=DIR keeps the movies (seeds for the stage fuzz target).
    if (const char* dirName = std::getenv("VX_SAVE_MOVIES"); dirName && *dirName) {
        FILE* f = std::fopen((std::string(dirName) + "/" + c.name + ".qvm").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///golden.qvm"));
    test::TempDir dir;
    const std::string out = dir.path() + "/" + c.name + ".png";
    ASSERT_TRUE(renderStageToPng(host, out));
    std::vector<uint32_t> got;
    int w = 0, h = 0;
    ASSERT_TRUE(readPngFile(out, got, w, h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 80);

    for (const Spot& s : c.spots)
        EXPECT_EQ(got[size_t(s.y) * w + s.x] & 0xffffff, s.rgb) << c.name << " at " << s.x << "," << s.y;

    test::expectMatchesGolden(std::string(VX_GOLDEN_DIR) + "/" + c.name + ".png", got, w, h);
}

INSTANTIATE_TEST_SUITE_P(Movies, StageGolden,
                         ::testing::Values(
                             // Opaque red, white background, the disc's green inside its stroke.
                             GoldenCase{"fills", fillsMovie, {{20, 20, 0xdc1e1e}, {2, 2, 0xffffff}, {70, 25, 0x28b43c}}},
                             // The overlap of one fill's two squares is a hole; both sides of the shared curve.
                             GoldenCase{"overlap", overlapMovie,
                                        {{10, 10, 0x0078c8}, {35, 35, 0xffffff}, {60, 60, 0x0078c8},
                                         {72, 40, 0xfab400}, {92, 40, 0x6400a0}}},
                             GoldenCase{"gradient", gradientMovie, {}},
                             // Multipliers 0.5, 1, 2 (clamped); additions -200, +100, +150 (clamped).
                             GoldenCase{"cxform", colorTransformMovie, {{15, 15, 0xc86432}}},
                             GoldenCase{"blend", blendMovie, {}},
                             GoldenCase{"strokes", strokeMovie, {}},
                             GoldenCase{"spreads", spreadMovie, {}},
                             GoldenCase{"winding", windingMovie, {}},
                             GoldenCase{"morph", morphGoldenMovie, {}},
                             // Masked bars only inside the disc; the unmasked bar everywhere.
                             GoldenCase{"mask", maskMovie,
                                        {{15, 25, 0xe62828}, {80, 20, 0xffffff}, {95, 65, 0x28a028}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A movie on the null host and its display tree seen through a 100 x 80 pixel view, for
// hit tests.
struct HitStage {
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    StageRenderer stage;
    std::unique_ptr<DisplayRender> tree;
    explicit HitStage(const std::vector<uint8_t>& bytes)
    {
        if (!host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///hit.qvm"))
            ADD_FAILURE() << "the movie did not open";
        Rect view;
        view.set(0, 0, 100, 80);
        stage.setView(host.level0()->intake().frameRect(), view, 2, kScaleShowAll,
                      host.level0()->usesFloatMatrices());
        tree = std::make_unique<DisplayRender>(host.display());
    }
    // Every object of the tree measures its content again at its next test.
    static void forgetBounds(DisplayObject* o)
    {
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling) {
            c->contentBounds.version = -1;
            forgetBounds(c);
        }
    }
};

// Hit tests use the geometry that is drawn: holes, masks and strokes included.
TEST(StageHitTest, TopmostObjectUnderPoint)
{
    struct Probe {
        int x, y;
        int32_t depth; // 0: nothing
    };
    struct Case {
        std::vector<uint8_t> (*movie)();
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {fillsMovie, {{20, 20, 1}, {50, 40, 2}, {70, 25, 3}, {70, 10, 3}, {2, 2, 0}, {95, 5, 0}}},
        {overlapMovie, {{10, 10, 1}, {35, 35, 0}, {60, 60, 1}, {72, 40, 2}, {92, 40, 2}}},
        {maskMovie, {{15, 25, 2}, {30, 20, 3}, {80, 20, 0}, {30, 75, 0}, {95, 65, 4}, {5, 65, 4}}},
        {bitmapFillMovie, {{20, 20, 1}, {50, 30, 1}, {70, 20, 0}, {20, 50, 0}}},
    };
    for (const Case& c : cases) {
        HitStage s(c.movie());
        for (const Probe& p : c.probes) {
            const DisplayObject* hit = s.tree->hitTestPoint(s.stage, Point{p.x, p.y});
            EXPECT_EQ(hit ? hit->depth : 0, p.depth) << p.x << "," << p.y;
        }
    }
}

// Hit tests pass over objects whose known content bounds miss the point: at every pixel
// they find what a test that builds every object afresh finds.
TEST(StageHitTest, KnownBoundsGiveTheSameHitsAsBuildingEverything)
{
    for (auto* movie : {fillsMovie, overlapMovie, maskMovie, strokeMovie, windingMovie, morphGoldenMovie}) {
        HitStage s(movie());
        int hits = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 100; ++x) {
                HitStage::forgetBounds(s.host.display().root());
                const DisplayObject* built = s.tree->hitTestPoint(s.stage, Point{x, y});  // measures again
                const DisplayObject* known = s.tree->hitTestPoint(s.stage, Point{x, y});
                ASSERT_EQ(known, built) << x << "," << y;
                hits += built != nullptr;
            }
        }
        EXPECT_GT(hits, 400);
    }
}

// The same for buttons, hit over their hit-area records: two buttons whose hit areas are
// a square and a curved shape away from what they show, one of them scaled.
TEST(StageHitTest, KnownHitAreaBoundsGiveTheSameButtons)
{
    const std::vector<uint8_t> bytes = assembleMovie(R"(
        movie version=8 rect=0,2000,0,1600
        shape 1 form=1 bounds=0,400,0,400
          fill solid #FF0000
          style move=0,0 fill1=1
          edge 400 0
          edge 0 400
          edge -400 0
          edge 0 -400
        end
        shape 2 form=1 bounds=0,500,0,400
          fill solid #00FF00
          style move=0,0 fill1=1
          edge 300 0
          curve 200 200 -200 200
          edge -300 0
          edge 0 -400
        end
        button 3
          record uo 1 1
          record h 1 2 translate=500,0
          record h 2 3 translate=0,500
        end
        place2 1 id=3 translate=100,100
        place2 2 id=3 translate=900,500 scale=1.5,1.5
        frame
    )");
    HitStage s(bytes);
    int hits = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            HitStage::forgetBounds(s.host.display().root());
            const DisplayObject* built = s.tree->findButtonUnder(s.stage, Point{x, y});  // measures again
            const DisplayObject* known = s.tree->findButtonUnder(s.stage, Point{x, y});
            ASSERT_EQ(known, built) << x << "," << y;
            hits += built != nullptr;
        }
    }
    EXPECT_GT(hits, 300);
    // Nothing is hit where a button only shows its up state.
    EXPECT_EQ(s.tree->findButtonUnder(s.stage, Point{7, 7}), nullptr);
}

// A stroked square and a clip holding one, each scaled to 0 on one axis: from version 8
// they draw nothing (and cannot be hit); older movies still show the strokes as a line.
TEST(StageFlattened, AVersion8ObjectScaledToZeroOnOneAxisDrawsNothing)
{
    for (int version : {7, 8}) {
        const std::vector<uint8_t> bytes = assembleMovie(R"(
            movie version=)" + std::to_string(version) + R"( rect=0,2000,0,1600
            background #FFFFFF
            shape 1 form=1 bounds=-40,440,-40,440
              fill solid #FF0000
              linestyle 40 #000000
              style move=0,0 fill1=1 line=1
              edge 400 0
              edge 0 400
              edge -400 0
              edge 0 -400
            end
            sprite 2
              place2 1 id=1
              frame
            end
            place2 1 id=1 translate=400,400 scale=0,1
            place2 2 id=2 translate=1200,400 scale=1,0
            frame
        )");
        HitStage s(bytes);
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(s.host, pixels, w, h));
        const size_t dark = size_t(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) {
            return (p & 0xffffff) != 0xffffff;
        }));
        EXPECT_EQ(dark == 0, version >= 8) << dark << " pixels drawn in version " << version;
        if (version >= 8) {
            EXPECT_EQ(s.tree->hitTestPoint(s.stage, Point{20, 30}), nullptr);
        }
    }
}

// A clip layer made of a clip whose child is a disc, over a bar. From version 6 the
// mask's subtree decides where the bar can be hit; in version 5 and older only the
// mask's own content counts, and a clip has none.
TEST(StageHitTest, ClipLayerRuleFollowsTheMovieVersion)
{
    for (uint8_t version : {5, 6}) {
        MovieWriter w = newMovie(version);
        ShapeSpec disc = shape(1, {solid(0, 0, 0)});
        circlePath(disc.records, 30, 40, 25, 1);
        ShapeSpec bar = shape(2, {solid(230, 40, 40)});
        rectPath(bar.records, 0, 10, 100, 30, 1);
        w.shape(disc);
        w.shape(bar);
        TimelineWriter clip(version);
        clip.placeChar2(place(1, 1));
        clip.frameBreak();
        clip.end();
        w.sprite(3, clip);
        PlaceSpec mask = place(3, 1);
        mask.clipDepth = 2;
        w.placeChar2(mask);
        w.placeChar2(place(2, 2));
        w.frameBreak();
        const std::vector<uint8_t> bytes = w.finish();
        HeadlessPlayer<> player;
        NullHost& host = player.host;
        ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///hit.qvm"));
        StageRenderer stage;
        Rect view;
        view.set(0, 0, 100, 80);
        stage.setView(host.level0()->intake().frameRect(), view, 2, kScaleShowAll, false);
        DisplayRender tree(host.display());
        const DisplayObject* inside = tree.hitTestPoint(stage, Point{30, 20});
        const DisplayObject* outside = tree.hitTestPoint(stage, Point{80, 20});
        EXPECT_EQ(inside ? inside->depth : 0, version >= 6 ? 2 : 0) << int(version);
        EXPECT_EQ(outside ? outside->depth : 0, 0) << int(version);
    }
}

} // namespace
} // namespace vx
