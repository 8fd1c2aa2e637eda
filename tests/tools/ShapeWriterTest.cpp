// Our shape writer's bytes decoded field by field with the player's reader, in the
// layout the shape parser reads: styles, index widths, and the four record kinds.

#include <gtest/gtest.h>

#include "movie/records/StreamReader.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

// Builds shape specs, has TimelineWriter serialise each one, and reads the bytes back with
// StreamReader, one field at a time. The first test follows a form 3 shape to the last bit of its
// records. The second follows a form 4 shape as far as the index width byte, then checks that form
// 1 rejects 255 fills. Reads must keep the layout's order, even for values nobody checks, because
// one skipped field shifts all that follow.
TEST(ShapeWriterTest, ShapeDef3RecordsDecode)
{
    ShapeSpec s;
    s.id = 9;
    s.form = 3;
    s.bounds = {0, 300, -60, 200, 0};
    s.fills.push_back({0, {0x10, 0x20, 0x30, 0x80}, {}});
    LineStyleSpec line;
    line.width = 40;
    line.color = {1, 2, 3, 4};
    s.lines.push_back(line);
    ShapeRecordSpec style;
    style.moveTo = std::make_pair(-5, 7);
    style.fill0 = 1;
    style.line = 1;
    s.records = {style, ShapeRecordSpec::straight(200, 0), ShapeRecordSpec::straight(0, -3),
                 ShapeRecordSpec::straight(100, -50), ShapeRecordSpec::curve(-100, 50, -100, -250)};
    TimelineWriter w;
    w.shape(s);
    const std::vector<uint8_t>& bytes = w.bytes();

    StreamReader r;
    r.attach(bytes.data(), 0, 8, static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(r.readTagHeader(static_cast<int32_t>(bytes.size())), 32);
    r.setLimit(r.tagEnd());
    EXPECT_EQ(r.takeU16(), 9);
    Rect bounds;
    r.readRect(bounds);
    EXPECT_EQ(bounds.ymin, -60);
    EXPECT_EQ(r.takeU8(), 1) << "fill count";
    EXPECT_EQ(r.takeU8(), 0) << "solid fill";
    uint32_t rgba;
    r.readRgb(rgba, true);
    // Red is the lowest byte and alpha the highest, so 10 20 30 80 reads back as 0x80302010.
    EXPECT_EQ(rgba, 0x80302010u);
    EXPECT_EQ(r.takeU8(), 1) << "line count";
    EXPECT_EQ(r.takeU16(), 40);
    r.readRgb(rgba, true);
    EXPECT_EQ(rgba, 0x04030201u);
    EXPECT_EQ(r.takeU8(), 0x11) << "one bit each for fill and line indexes";

    r.resetBits();
    EXPECT_EQ(r.readBits(1), 0u) << "style change";
    // The lowest bit is the move, then fill 0, and 8 is the line: 1 + 2 + 8 = 0x0B.
    EXPECT_EQ(r.readBits(5), 0x0Bu) << "move, fill 0, line";
    int32_t n = static_cast<int32_t>(r.readBits(5));
    EXPECT_EQ(r.readSignedBits(n), -5);
    EXPECT_EQ(r.readSignedBits(n), 7);
    // The fill 0 index, then the line index, each one bit wide as the 0x11 byte declared.
    EXPECT_EQ(r.readBits(1), 1u);
    EXPECT_EQ(r.readBits(1), 1u);

    // Horizontal straight edge: dx only.
    EXPECT_EQ(r.readBits(2), 3u);
    // The stored width is two less than the real one: 200 needs 9 signed bits, so 7 is enough
    // here.
    n = static_cast<int32_t>(r.readBits(4)) + 2;
    EXPECT_EQ(r.readBits(1), 0u) << "not general";
    EXPECT_EQ(r.readBits(1), 0u) << "horizontal";
    EXPECT_EQ(r.readSignedBits(n), 200);
    // Vertical straight edge: dy only.
    EXPECT_EQ(r.readBits(2), 3u);
    n = static_cast<int32_t>(r.readBits(4)) + 2;
    EXPECT_EQ(r.readBits(2), 1u) << "vertical";
    EXPECT_EQ(r.readSignedBits(n), -3);
    // General straight edge: 100, -50 takes 8-bit fields, n = 6.
    EXPECT_EQ(r.readBits(2), 3u);
    EXPECT_EQ(r.readBits(4), 6u);
    EXPECT_EQ(r.readBits(1), 1u) << "general";
    EXPECT_EQ(r.readSignedBits(8), 100);
    EXPECT_EQ(r.readSignedBits(8), -50);
    // Curve.
    EXPECT_EQ(r.readBits(2), 2u);
    n = static_cast<int32_t>(r.readBits(4)) + 2;
    EXPECT_EQ(r.readSignedBits(n), -100);
    EXPECT_EQ(r.readSignedBits(n), 50);
    EXPECT_EQ(r.readSignedBits(n), -100);
    EXPECT_EQ(r.readSignedBits(n), -250);
    // End record.
    EXPECT_EQ(r.readBits(6), 0u);
    // Bit reads may have buffered bytes ahead, so whole unused ones go back before position is
    // compared.
    r.unreadBufferedBytes();
    EXPECT_EQ(r.position, r.tagEnd()) << "the records end at the tag's end";
    EXPECT_FALSE(r.overran());
}

TEST(ShapeWriterTest, ShapeDef4LineStylesAndExtendedCounts)
{
    ShapeSpec s;
    s.form = 4;
    s.bounds = {0, 10, 0, 10, 0};
    s.edgeBounds = {1, 9, 1, 9, 0};
    s.shapeFlags = 0x05;
    // 300 is more than one byte can count, which forces the extended form; the red value wraps
    // after 255.
    for (int i = 0; i < 300; ++i)
        s.fills.push_back({0, {uint8_t(i), 0, 0, 255}, {}});
    LineStyleSpec miter;
    miter.width = 20;
    miter.flags = 0x20;  // miter join
    miter.miterLimit = 0x280;
    LineStyleSpec filled;
    filled.width = 30;
    filled.fill = FillStyleSpec{0, {9, 8, 7, 6}, {}};
    s.lines = {miter, filled};
    TimelineWriter w;
    w.shape(s);
    const std::vector<uint8_t>& bytes = w.bytes();
    StreamReader r;
    r.attach(bytes.data(), 0, 8, static_cast<int32_t>(bytes.size()));
    // 83 cannot be the body's length, since the fills alone take 1500 bytes.
    ASSERT_EQ(r.readTagHeader(static_cast<int32_t>(bytes.size())), 83);
    r.takeU16();
    Rect rect;
    r.readRect(rect);
    // The second read overwrites the shape bounds, leaving the edge bounds to check.
    r.readRect(rect);
    EXPECT_EQ(rect.xmin, 1) << "edge bounds";
    EXPECT_EQ(r.takeU8(), 0x05) << "flags byte";
    EXPECT_EQ(r.takeU8(), 0xFF);
    EXPECT_EQ(r.takeU16(), 300) << "extended fill count";
    // Each solid fill is a type byte and four colour bytes.
    r.position += 300 * 5;
    EXPECT_EQ(r.takeU8(), 2);
    EXPECT_EQ(r.takeU16(), 20);
    EXPECT_EQ(r.takeU16(), 0x20);
    EXPECT_EQ(r.takeU16(), 0x280) << "miter limit follows a miter join";
    uint32_t rgba;
    r.readRgb(rgba, true);
    EXPECT_EQ(r.takeU16(), 30);
    // The spec set no flags on this line; the writer adds this one because the line has a fill.
    EXPECT_EQ(r.takeU16(), 0x08) << "fill flag";
    EXPECT_EQ(r.takeU8(), 0) << "the line's fill style";
    r.readRgb(rgba, true);
    EXPECT_EQ(rgba, 0x06070809u);
    // Indexes count from 1, so the widths must hold 300 and 2 themselves.
    EXPECT_EQ(r.takeU8(), 9 << 4 | 2) << "9 bits index 300 fills, 2 bits index 2 lines";

    ShapeSpec tooMany;
    tooMany.form = 1;
    // 255 is the first count that collides with the 0xFF marker.
    tooMany.fills.resize(255);
    EXPECT_THROW(w.shape(tooMany), WriterError) << "ShapeDef has no extended count";
}

} // namespace
} // namespace vx
