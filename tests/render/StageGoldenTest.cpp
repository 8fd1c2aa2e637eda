// Movies written by our writer, played on the null host and rendered through the
// headless stage snapshot, compared pixel for pixel with reviewed goldens. Set
// VX_UPDATE_GOLDEN=1 to rewrite the goldens after a reviewed change.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "movie/Display.h"
#include "movie/DisplayRender.h"
#include "movie/MoviePlayer.h"
#include "render/StageRenderer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/PngWriter.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

constexpr int32_t kTw = 20; // twips per pixel

ShapeRecordSpec moveTo(int32_t x, int32_t y, std::optional<uint32_t> fill0, std::optional<uint32_t> fill1,
                       std::optional<uint32_t> line = {})
{
    ShapeRecordSpec r;
    r.moveTo = std::make_pair(x, y);
    r.fill0 = fill0;
    r.fill1 = fill1;
    r.line = line;
    return r;
}

// A closed rectangle path in pixels, drawn clockwise.
void rectPath(std::vector<ShapeRecordSpec>& out, int x0, int y0, int x1, int y1, uint32_t fill,
              std::optional<uint32_t> line = {})
{
    out.push_back(moveTo(x0 * kTw, y0 * kTw, std::nullopt, fill, line));
    out.push_back(ShapeRecordSpec::straight((x1 - x0) * kTw, 0));
    out.push_back(ShapeRecordSpec::straight(0, (y1 - y0) * kTw));
    out.push_back(ShapeRecordSpec::straight((x0 - x1) * kTw, 0));
    out.push_back(ShapeRecordSpec::straight(0, (y0 - y1) * kTw));
}

// A circle of four quadratic arcs per quadrant pair (eight curves), centre and radius in pixels.
void circlePath(std::vector<ShapeRecordSpec>& out, int cx, int cy, int r, uint32_t fill,
                std::optional<uint32_t> line = {})
{
    const int32_t R = r * kTw;
    const int32_t k = R * 414 / 1000; // tan(22.5 degrees)
    const int32_t m = R * 707 / 1000;
    out.push_back(moveTo(cx * kTw + R, cy * kTw, std::nullopt, fill, line));
    const int32_t pts[8][2] = {{R, 0}, {m, m}, {0, R}, {-m, m}, {-R, 0}, {-m, -m}, {0, -R}, {m, -m}};
    for (int i = 0; i < 8; ++i) {
        const int32_t* a = pts[i];
        const int32_t* b = pts[(i + 1) % 8];
        // The control point is where the tangents at both ends meet.
        const int32_t tx = a[0] - a[1] * k / R;
        const int32_t ty = a[1] + a[0] * k / R;
        out.push_back(ShapeRecordSpec::curve(tx - a[0], ty - a[1], b[0] - tx, b[1] - ty));
    }
}

FillStyleSpec solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    FillStyleSpec f;
    f.color = {r, g, b, a};
    return f;
}

// A gradient fill (0x10 linear, 0x12 radial) spanning a square of `size` pixels at (x, y).
FillStyleSpec gradient(uint8_t type, int x, int y, int size, std::vector<std::pair<uint8_t, RgbaColor>> stops,
                       uint8_t modes = 0)
{
    FillStyleSpec f;
    f.type = type;
    ByteWriter w;
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = m.scaleY = size * kTw * 2; // the gradient square is 32768 twips wide
    m.tx = (x + size / 2) * kTw;
    m.ty = (y + size / 2) * kTw;
    writeMatrix(w, m);
    w.u8(static_cast<uint32_t>(modes << 4 | stops.size()));
    for (auto& [ratio, c] : stops) {
        w.u8(ratio);
        writeColor(w, c, true);
    }
    f.raw = w.take();
    return f;
}

ShapeSpec shape(uint16_t id, std::vector<FillStyleSpec> fills, std::vector<LineStyleSpec> lines = {})
{
    ShapeSpec s;
    s.id = id;
    s.form = 3;
    s.bounds = {0, 100 * kTw, 0, 80 * kTw, 0};
    s.fills = std::move(fills);
    s.lines = std::move(lines);
    return s;
}

PlaceSpec place(uint16_t id, uint16_t depth)
{
    PlaceSpec p;
    p.id = id;
    p.depth = depth;
    return p;
}

MovieWriter newMovie(uint8_t version = 6)
{
    MovieHeaderSpec h;
    h.version = version;
    h.frame = {0, 100 * kTw, 0, 80 * kTw, 0};
    MovieWriter w(h);
    w.backgroundColor({255, 255, 255, 255});
    return w;
}

// Solid and translucent fills, a curved outline and strokes.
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
    NullHost host;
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

    const std::string golden = std::string(VX_GOLDEN_DIR) + "/" + c.name + ".png";
    if (const char* update = std::getenv("VX_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(writePngFile(golden, got.data(), w, h, false));
        return;
    }
    std::vector<uint32_t> want;
    int gw = 0, gh = 0;
    ASSERT_TRUE(readPngFile(golden, want, gw, gh)) << golden;
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    int differ = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        if (want[i] != got[i] && differ++ < 5)
            ADD_FAILURE() << c.name << " pixel " << i % w << "," << i / w << std::hex << " got " << got[i]
                          << " want " << want[i];
    }
    EXPECT_EQ(differ, 0);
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
                             // Masked bars only inside the disc; the unmasked bar everywhere.
                             GoldenCase{"mask", maskMovie,
                                        {{15, 25, 0xe62828}, {80, 20, 0xffffff}, {95, 65, 0x28a028}}}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = c.movie();
        NullHost host;
        ASSERT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///hit.qvm"));
        StageRenderer stage;
        Rect view;
        view.set(0, 0, 100, 80);
        stage.setView(host.level0()->intake().frameRect(), view, 2, kScaleShowAll,
                      host.level0()->usesFloatMatrices());
        DisplayRender tree(host.display());
        for (const Probe& p : c.probes) {
            const DisplayObject* hit = tree.hitTestPoint(stage, Point{p.x, p.y});
            EXPECT_EQ(hit ? hit->depth : 0, p.depth) << p.x << "," << p.y;
        }
    }
}

} // namespace
} // namespace vx
