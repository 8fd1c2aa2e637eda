// Morph shapes: the blend of the start and end records and styles at a ratio, damaged
// morphs, and the drawn result (ratio 0 is the start shape exactly).

#include <gtest/gtest.h>

#include <vector>

#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/records/MorphShape.h"
#include "movie/player/MoviePlayer.h"
#include "tests/render/StageMovies.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MorphRecords.h"

namespace vx {
namespace {

std::vector<uint8_t> morphMovie(const MorphShapeSpec& m, std::vector<uint16_t> ratios)
{
    MovieWriter w = newMovie(8);
    writeMorphShape(w, m);
    uint16_t depth = 1;
    for (uint16_t r : ratios) {
        PlaceSpec p = place(m.id, depth++);
        p.ratio = r;
        w.placeChar2(p);
    }
    w.frameBreak();
    return w.finish();
}

struct Parsed {
    bool ok = false;
    MorphShapeResult result;
};

Parsed parseAt(const std::vector<uint8_t>& movie, uint16_t ratio)
{
    Parsed p;
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    if (!host.openRootMovieBytes(movie.data(), movie.size(), "file:///morph.qvm"))
        return p;
    const Character* c = host.level0()->dictionary().findCharacter(1);
    if (!c || c->type != CharacterType::MorphShape)
        return p;
    Matrix identity;
    identity.setIdentity(false);
    p.ok = parseMorphShape(host.level0(), *c, identity, nullptr, ratio, p.result);
    return p;
}

TEST(MorphShape, BlendsEdgesAndStylesByRatio)
{
    struct Case {
        uint16_t ratio;
        Point firstTo;      // end of the top edge, twips
        Point curveControl; // the right side's control point
        bool rightStraight;
        uint32_t fill;      // red bits 0-7 ... alpha 24-31
        uint16_t lineWidth;
    };
    const Case cases[] = {
        // Ratio 0: the start shape, its straight right side (control at the midpoint).
        {0, {600, 200}, {600, 400}, false, 0xFF0000FF, 20},
        // Half way: v = s + (32768 (e - s) + 32768) >> 16.
        {32768, {1100, 400}, {1200, 650}, false, 0xC0800080, 60},
        // 65535 stops short of the end, but rounding reaches it here.
        {65535, {1600, 600}, {1800, 900}, false, 0x80FF0000, 100},
    };
    const std::vector<uint8_t> movie = morphMovie(squareToBox(), {});
    for (const Case& c : cases) {
        const Parsed p = parseAt(movie, c.ratio);
        ASSERT_TRUE(p.ok) << c.ratio;
        ASSERT_EQ(p.result.edges.size(), 4u);
        EXPECT_EQ(p.result.edges[0].to, c.firstTo) << c.ratio;
        EXPECT_TRUE(p.result.edges[0].straight);
        // A piece is a line only when both of its forms are lines.
        EXPECT_EQ(p.result.edges[1].straight, c.rightStraight) << c.ratio;
        EXPECT_EQ(p.result.edges[1].control, c.curveControl) << c.ratio;
        ASSERT_EQ(p.result.fills.size(), 1u);
        EXPECT_EQ(p.result.fills[0].color, c.fill) << std::hex << p.result.fills[0].color;
        ASSERT_EQ(p.result.lines.size(), 1u);
        EXPECT_EQ(p.result.lines[0].width, c.lineWidth) << c.ratio;
        EXPECT_EQ(p.result.edges[0].fill1, 1u);
        EXPECT_EQ(p.result.edges[0].line, 1u);
    }
}

// Moves pair with nothing: each shape may move its pen as often as it likes between
// edges (an author's tool that starts a path, then moves again before drawing), and the
// edges still pair in order.
TEST(MorphShape, MovesBetweenEdgesPairWithNothing)
{
    struct Case {
        const char* name;
        int startMoves;  // moves before the first edge
        int endMoves;
    };
    const Case cases[] = {{"one each", 1, 1}, {"two each", 2, 2}, {"three in the end shape", 1, 3},
                          {"two in the start shape", 2, 1}};
    for (const Case& c : cases) {
        MorphShapeSpec m = squareToBox();
        for (int i = 1; i < c.startMoves; ++i)
            m.startRecords.insert(m.startRecords.begin(), moveTo(0, 0, std::nullopt, std::nullopt));
        for (int i = 1; i < c.endMoves; ++i)
            m.endRecords.insert(m.endRecords.begin(), moveTo(0, 0, std::nullopt, std::nullopt));
        const Parsed p = parseAt(morphMovie(m, {}), 32768);
        EXPECT_TRUE(p.ok) << c.name;
        ASSERT_EQ(p.result.edges.size(), 4u) << c.name;
        EXPECT_EQ(p.result.edges[0].from, (Point{500, 400})) << c.name;
        EXPECT_EQ(p.result.edges[0].to, (Point{1100, 400})) << c.name;
        EXPECT_EQ(p.result.edges[3].to, (Point{500, 400})) << c.name;
    }
}

// Damaged morphs: an end-shape offset past the body, an end shape with fewer edges and a
// body cut short draw what was read and report the damage.
TEST(MorphShape, DamagedMorphsStopCleanly)
{
    // The end shape loses its last two edges.
    MorphShapeSpec shortEnd = squareToBox();
    shortEnd.endRecords.resize(3);
    const Parsed fewer = parseAt(morphMovie(shortEnd, {}), 0);
    EXPECT_FALSE(fewer.ok);
    EXPECT_EQ(fewer.result.edges.size(), 2u);

    // The end-shape offset (after the id and the two rectangles) pointing past the body.
    MorphShapeSpec s = squareToBox();
    TimelineWriter probe(8);
    writeMorphShape(probe, s);
    const std::vector<uint8_t> tagBytes = probe.bytes();
    const size_t header = (tagBytes[0] & 0x3F) == 0x3F ? 6 : 2;
    const std::vector<uint8_t> rects = [&] {
        ByteWriter w;
        writeRect(w, s.startBounds);
        writeRect(w, s.endBounds);
        return w.take();
    }();
    auto movieWithBody = [](const std::vector<uint8_t>& body) {
        MovieWriter w = newMovie(8);
        w.tag(46, body);
        w.frameBreak();
        return w.finish();
    };
    std::vector<uint8_t> body(tagBytes.begin() + static_cast<long>(header), tagBytes.end());
    EXPECT_TRUE(parseAt(movieWithBody(body), 0).ok);
    body[2 + rects.size() + 3] = 0x7F;
    EXPECT_FALSE(parseAt(movieWithBody(body), 0).ok);

    // Every cut of the morph body parses without reading past it.
    for (size_t cut = 0; cut < tagBytes.size() - header; cut += 3) {
        std::vector<uint8_t> part(tagBytes.begin() + static_cast<long>(header), tagBytes.end());
        part.resize(cut);
        parseAt(movieWithBody(part), 40000);
    }
}

// A fill whose outline does not close (a shape missing its last side, or a morph whose
// end shape ran out of edges) still leaves no pixel of the stage unpainted: the stage
// picture starts black, the background is white.
TEST(MorphShape, AnOpenFillLeavesNoPixelUnpainted)
{
    MovieWriter w = newMovie(8);
    ShapeSpec open = shape(2, {solid(255, 0, 0)});
    open.bounds = {10 * kTw, 30 * kTw, 40 * kTw, 60 * kTw, 0};
    open.records = {moveTo(10 * kTw, 40 * kTw, std::nullopt, 1), ShapeRecordSpec::straight(20 * kTw, 0),
                    ShapeRecordSpec::straight(0, 20 * kTw), ShapeRecordSpec::straight(-20 * kTw, 0)};
    w.shape(open);
    MorphShapeSpec shortEnd = squareToBox();
    shortEnd.endRecords.resize(3);
    shortEnd.lines.clear();
    shortEnd.startRecords[0].line.reset();
    writeMorphShape(w, shortEnd);
    w.placeChar2(place(2, 1));
    w.placeChar2(place(1, 2));
    w.frameBreak();
    const std::vector<uint8_t> movie = w.finish();

    HeadlessPlayer<> player;
    ASSERT_TRUE(player.host.openRootMovieBytes(movie.data(), movie.size(), "file:///open.qvm"));
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(renderStagePixels(player.host, pixels, width, height));
    int unpainted = 0;
    for (uint32_t p : pixels)
        unpainted += (p & 0xffffff) == 0;
    EXPECT_EQ(unpainted, 0);
    // Left of the open outlines the background shows.
    EXPECT_EQ(pixels[size_t(50) * size_t(width) + 5] & 0xffffff, 0xffffffu);
    EXPECT_EQ(pixels[size_t(20) * size_t(width) + 5] & 0xffffff, 0xffffffu);
}

// At ratio 0 a morph draws exactly what a shape with its start records draws.
TEST(MorphShape, RatioZeroDrawsTheStartShape)
{
    MorphShapeSpec m = squareToBox();
    m.lines.clear();
    for (ShapeRecordSpec& r : m.startRecords)
        r.line.reset();
    m.startRecords[0].line.reset();
    const std::vector<uint8_t> morph = morphMovie(m, {0});

    MovieWriter w = newMovie(8);
    ShapeSpec plain = shape(1, {solid(255, 0, 0)});
    plain.records = m.startRecords;
    w.shape(plain);
    w.placeChar2(place(1, 1));
    w.frameBreak();
    const std::vector<uint8_t> shapeMovie = w.finish();

    std::vector<uint32_t> a, b;
    int32_t wa = 0, ha = 0, wb = 0, hb = 0;
    HeadlessPlayer<> pa, pb;
    NullHost& ha1 = pa.host;
    NullHost& hb1 = pb.host;
    ASSERT_TRUE(ha1.openRootMovieBytes(morph.data(), morph.size(), "file:///m.qvm"));
    ASSERT_TRUE(hb1.openRootMovieBytes(shapeMovie.data(), shapeMovie.size(), "file:///s.qvm"));
    ASSERT_TRUE(renderStagePixels(ha1, a, wa, ha));
    ASSERT_TRUE(renderStagePixels(hb1, b, wb, hb));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[size_t(20) * 100 + 20] & 0xffffff, 0xff0000u);
}

} // namespace
} // namespace vx
