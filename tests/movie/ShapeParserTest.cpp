// The shape parser over shapes of our writer and over hand-made style bytes.

#include <gtest/gtest.h>

#include <vector>

#include "movie/records/Character.h"
#include "movie/records/ShapeParser.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

using Mode = ShapeParser::ColorMode;
using Form = ShapeParser::LineForm;

TEST(ShapeParserTest, WriterShapeGivesItsEdgesUnderTheMatrix)
{
    ShapeSpec s;
    s.id = 1;
    s.form = 3;
    s.bounds = RectRecord{0, 200, 0, 100, 0};
    FillStyleSpec fill;
    fill.color = RgbaColor{10, 20, 30, 128};
    s.fills.push_back(fill);
    s.lines.push_back(LineStyleSpec{});
    ShapeRecordSpec style;
    style.moveTo = std::make_pair(0, 0);
    style.fill1 = 1;
    style.line = 1;
    s.records = {style, ShapeRecordSpec::straight(200, 0), ShapeRecordSpec::curve(0, 50, 0, 50),
                 ShapeRecordSpec::straight(-200, -100)};
    MovieWriter w;
    w.shape(s);
    w.frameBreak();
    std::vector<uint8_t> movie = w.finish();
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    ASSERT_TRUE(host.openRootMovieBytes(movie.data(), movie.size(), "file:///s.qvm"));
    Character* c = host.level0()->dictionary().findCharacter(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bounds, (Rect{0, 200, 0, 100}));

    Matrix m = Matrix::identity(false);
    m.a = 0x20000;  // x scaled by 2
    m.tx = 10;
    ShapeParser p(host.level0(), *c, m);
    std::vector<ShapeEdge> edges;
    ASSERT_TRUE(p.parseAll(edges));
    ASSERT_EQ(edges.size(), 3u);
    ASSERT_EQ(p.fills().size(), 1u);
    EXPECT_TRUE(p.fills()[0].transparent);
    EXPECT_EQ(p.fills()[0].color, 10u | 20u << 8 | 30u << 16 | 128u << 24);
    EXPECT_EQ(edges[0].from, (Point{10, 0}));
    EXPECT_EQ(edges[0].to, (Point{410, 0}));
    EXPECT_EQ(edges[0].control, (Point{210, 0}));  // the midpoint of a straight edge
    EXPECT_TRUE(edges[0].straight);
    EXPECT_EQ(edges[1].control, (Point{410, 50}));
    EXPECT_EQ(edges[1].to, (Point{410, 100}));
    EXPECT_EQ(edges[2].to, (Point{10, 0}));
    EXPECT_EQ(edges[0].fill1, 1u);
    EXPECT_EQ(edges[0].line, 1u);
}

// Style arrays and records written by hand, where the writer would not write the form.
TEST(ShapeParserTest, StyleEdgeCases)
{
    const Matrix identity = Matrix::identity(false);
    {
        // 0xFF then a u16 count: 300 solid fills (RGB), no lines; 9 bits per fill index.
        std::vector<uint8_t> b = {0xFF, 0x2C, 0x01};
        for (int i = 0; i < 300; ++i)
            b.insert(b.end(), {0x00, 1, 2, 3});
        b.insert(b.end(), {0x00, 0x90});
        // Style change selecting fill0 = 301 (past the count): flags 0b00010 then 9 bits,
        // then the end record.
        // bits: 0 00010 100101101 0 00000 -> pack
        uint32_t bits = 0;
        int n = 0;
        auto put = [&](uint32_t v, int w) { bits = (bits << w) | v; n += w; };
        put(0, 1); put(0x02, 5); put(301, 9); put(0, 1); put(0, 5);
        bits <<= (24 - n);
        b.insert(b.end(), {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
        ShapeParser p(nullptr, b.data(), int32_t(b.size()), 8, Mode::Rgb, Form::Plain, identity);
        std::vector<ShapeEdge> edges;
        EXPECT_TRUE(p.parseAll(edges));
        EXPECT_EQ(p.fills().size(), 300u);
        EXPECT_EQ(p.fills()[299].color, 0xFF030201u);
    }
    {
        // Flags-word lines: a miter join without its limit field set takes 3.0; the width
        // stays in twips with its scale mode (bit 1: the horizontal scale only), which the
        // renderer applies under the matrix it draws with.
        std::vector<uint8_t> b = {0x00, 0x01, 20, 0, 0x22, 0x00, 0x00, 0x03, 9, 9, 9, 255, 0x00, 0x00};
        Matrix m = identity;
        m.a = 0x20000;
        ShapeParser p(nullptr, b.data(), int32_t(b.size()), 8, Mode::Rgba, Form::FlagsWord, m);
        ASSERT_TRUE(p.readStyles());
        ASSERT_EQ(p.lines().size(), 1u);
        EXPECT_EQ(p.lines()[0].width, 20);
        EXPECT_EQ(p.lines()[0].scaleMode, 1);
        EXPECT_EQ(p.lines()[0].miterLimit, 768);
    }
    {
        // A gradient with a stop of alpha 128 is transparent.
        std::vector<uint8_t> b = {0x01, 0x10, 0x00, 0x02, 0, 255, 0, 0, 255, 255, 0, 0, 255, 128, 0x00, 0x00, 0x00};
        ShapeParser p(nullptr, b.data(), int32_t(b.size()), 8, Mode::Rgba, Form::Plain, identity);
        ASSERT_TRUE(p.readStyles());
        EXPECT_TRUE(p.fills()[0].isGradient());
        EXPECT_EQ(p.fills()[0].stopCount, 2);
        EXPECT_TRUE(p.fills()[0].transparent);
    }
}

TEST(ShapeParserTest, TruncatedShapesEndWithoutReadingPastTheirBytes)
{
    const Matrix identity = Matrix::identity(false);
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {0x05},                         // five fills announced, none present
        {0x00, 0x00, 0x11, 0xFF},       // an edge cut off
        {0x00, 0x00, 0x11, 0xBF, 0xFF}, // a long edge running on
    };
    for (const auto& bytes : cases) {
        // A private copy of exactly the bytes, so the address checker sees any overread.
        std::vector<uint8_t> copy(bytes);
        ShapeParser p(nullptr, copy.empty() ? nullptr : copy.data(), int32_t(copy.size()), 8, Mode::Rgb,
                      Form::Plain, identity);
        std::vector<ShapeEdge> edges;
        EXPECT_FALSE(p.parseAll(edges));
    }
}

} // namespace
} // namespace vx
