// Lines of version-8 shape definitions whose line flags say how their width follows the
// clip's scale: normally with it, with one axis of it, or not at all (the width stays in
// pixels). Each case draws a 10-pixel horizontal line in a scaled clip and measures how
// thick it comes out on the stage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/StageMovies.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/ByteWriter.h"

namespace vx {
namespace {

// The dark pixels of column x (the line is black on white).
int darkRun(const std::vector<uint32_t>& px, int32_t w, int32_t h, int32_t x)
{
    int n = 0;
    for (int32_t y = 0; y < h; ++y)
        n += (px[size_t(y) * size_t(w) + size_t(x)] & 0xff) < 128;
    return n;
}

TEST(LineScale, RecordedLineFlagsDecideHowTheWidthFollowsTheScale)
{
    struct Case {
        int flags;
        const char* scale;
        int thickness;
    };
    const Case cases[] = {
        {0, "4,4", 40},  // normal: scaled with the clip
        {6, "4,4", 10},  // none: 10 pixels whatever the scale
        {6, "1,1", 10},
        {2, "4,1", 40},  // the horizontal scale only
        {4, "4,1", 10},  // the vertical scale only
        {4, "1,3", 30},
        // Turned by 45 degrees: the scale of each axis stays 1, the band crosses a column
        // over 10 / cos 45 pixels.
        {2, "0.70710678,0.70710678 rotate=0.70710678,-0.70710678", 14},
        {4, "0.70710678,0.70710678 rotate=0.70710678,-0.70710678", 14},
    };
    for (const Case& c : cases) {
        std::string source = "movie version=8 rect=0,8000,0,6000\n"
                             "shape 1 form=4 bounds=-100,1100,-100,100 edges=0,1000,0,0 flags=1\n"
                             "  linestyle 200 #000000FF flags=";
        source += std::to_string(c.flags);
        source += "\n  style move=0,0 line=1\n  edge 1000 0\nend\nplace2 1 id=1 translate=400,3000 scale=";
        source += c.scale;
        source += "\nframe\n";
        HeadlessPlayer<> player;
        const std::vector<uint8_t> bytes = assembleMovie(source);
        ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///lines.qvm"));
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(player.host, px, w, h));
        ASSERT_EQ(w, 400);
        EXPECT_NEAR(darkRun(px, w, h, 45), c.thickness, 1) << "flags " << c.flags << " scale " << c.scale;
    }
}

TEST(LineScale, ALineThatKeepsItsWidthFollowsAZoomOfTheWholeStage)
{
    // The stage shown in a view twice its size: the 10-pixel line that keeps its width
    // under the clip's scale comes out 20 view pixels thick, like the normal one.
    for (int flags : {0, 6}) {
        std::string source = "movie version=8 rect=0,8000,0,6000\n"
                             "shape 1 form=4 bounds=-100,1100,-100,100 edges=0,1000,0,0 flags=1\n"
                             "  linestyle 200 #000000FF flags=" +
                             std::to_string(flags) +
                             "\n  style move=0,0 line=1\n  edge 1000 0\nend\n"
                             "place2 1 id=1 translate=400,3000\nframe\n";
        HeadlessPlayer<> player;
        player.host.window().setViewSize(800, 600);
        const std::vector<uint8_t> bytes = assembleMovie(source);
        ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///lines.qvm"));
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(player.host, px, w, h));
        ASSERT_EQ(w, 800);
        EXPECT_NEAR(darkRun(px, w, h, 90), 20, 1) << "flags " << flags;
    }
}

TEST(LineScale, AScriptPictureOfALineThatKeepsItsWidthIgnoresTheZoomOfTheStage)
{
    // The same line in a clip drawn into a BitmapData while the stage is shown twice its
    // size: the picture has pixels of its own, the line is 10 of them thick (rows 145 to
    // 154 of column 45).
    const std::string source =
        "movie version=8 rect=0,8000,0,6000\n"
        "shape 1 form=4 bounds=-100,1100,-100,100 edges=0,1000,0,0 flags=1\n"
        "  linestyle 200 #000000FF flags=6\n  style move=0,0 line=1\n  edge 1000 0\nend\n"
        "sprite 2\n  place2 1 id=1 translate=400,3000\n  frame\nend\n"
        "place2 1 id=2 name=line\n"
        "script\n"
        "  push 16777215 false 300 400 4 \"vexil\"\n  VarRead\n  push \"display\"\n  MemberRead\n"
        "  push \"BitmapData\"\n  MethodConstruct\n  push \"bd\"\n  SwapTop\n  VarWrite\n"
        "  push \"line\"\n  VarRead\n  push 1 \"bd\"\n  VarRead\n  push \"draw\"\n  MethodCall\n  Discard\n"
        "  push 142 45 2 \"bd\"\n  VarRead\n  push \"getPixel\"\n  MethodCall\n  TraceValue\n"
        "  push 146 45 2 \"bd\"\n  VarRead\n  push \"getPixel\"\n  MethodCall\n  TraceValue\n"
        "  push 157 45 2 \"bd\"\n  VarRead\n  push \"getPixel\"\n  MethodCall\n  TraceValue\n"
        "end\nframe\n";
    HeadlessPlayer<> player;
    std::string traced;
    player.host.setTraceSink([&traced](const char* text) { traced.append(text).push_back('|'); });
    player.host.window().setViewSize(800, 600);
    const std::vector<uint8_t> bytes = assembleMovie(source);
    ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///lines.qvm"));
    player.tick();
    EXPECT_EQ(traced, "16777215|0|16777215|");
}

TEST(LineScale, DotsOfTheThinnestLinesShowOnTheStage)
{
    // Points a line visits without moving (a dotted line's dots) are drawn as dots: with
    // round caps from a hairline up, one device pixel wide and more. Each dot sits at the
    // centre of a pixel and darkens that pixel alone (the stage draws at the finest quality).
    for (int width : {0, 20, 26}) {
        for (int flags : {0, 0x280}) {
            const std::string source = "movie version=8 rect=0,8000,0,6000\n"
                                       "shape 1 form=4 bounds=-100,100,-100,100 edges=0,0,0,0 flags=1\n"
                                       "  linestyle " +
                                       std::to_string(width) + " #000000FF flags=" + std::to_string(flags) +
                                       "\n  style move=0,0 line=1\n  edge 0 0\nend\n"
                                       "place2 1 id=1 translate=4010,3010\nframe\n";
            HeadlessPlayer<> player;
            const std::vector<uint8_t> bytes = assembleMovie(source);
            ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///dots.qvm"));
            std::vector<uint32_t> px;
            int32_t w = 0, h = 0;
            ASSERT_TRUE(renderStagePixels(player.host, px, w, h));
            ASSERT_EQ(w, 400);
            EXPECT_EQ(darkRun(px, w, h, 200), 1) << "width " << width << " flags " << flags;
        }
    }
}

// The earlier codes of the flags-word shape and morph tags carry the same line styles:
// 80 and 81 a flags word, 67 and 68 one flags byte. A green 10-pixel line that keeps its
// width (flags 6) in a clip scaled by 4 reads the same in each.
TEST(LineScale, EarlierTagCodesOfFlaggedLinesReadTheirFlags)
{
    const ShapeRecordSpec start = moveTo(0, 0, std::nullopt, std::nullopt, 1);
    const std::vector<ShapeRecordSpec> records = {start, ShapeRecordSpec::straight(1000, 0)};
    auto lineStyle = [](ByteWriter& w, bool morph, bool flagsByte) {
        w.u8(0); // no fills
        w.u8(1);
        for (int i = 0; i < (morph ? 2 : 1); ++i)
            w.u16(200);
        if (flagsByte)
            w.u8(6);
        else
            w.u16(6);
        for (int i = 0; i < (morph ? 2 : 1); ++i)
            for (uint8_t c : {0, 160, 0, 255})
                w.u8(c);
    };
    for (uint16_t code : {83, 80, 67, 84, 81, 68}) {
        const bool morph = code == 84 || code == 81 || code == 68;
        const RectRecord bounds{-100, 1100, -100, 100, 0};
        ByteWriter body;
        body.u16(1);
        writeRect(body, bounds);
        writeRect(body, bounds);
        if (morph) {
            writeRect(body, bounds);
            writeRect(body, bounds);
        }
        if (code == 83 || code == 84)
            body.u8(0);
        if (morph) {
            ByteWriter styled, end;
            lineStyle(styled, true, code == 68);
            writeShapeRecords(styled, records, 0, 1);
            writeShapeRecords(end, {moveTo(0, 0, std::nullopt, std::nullopt), ShapeRecordSpec::straight(1000, 0)}, 0, 0);
            const std::vector<uint8_t> first = styled.take();
            body.u32(uint32_t(first.size()));
            body.bytes(first);
            body.bytes(end.take());
        } else {
            lineStyle(body, false, code == 67);
            writeShapeRecords(body, records, 0, 1);
        }
        MovieWriter w = newMovie(8);
        w.tag(code, body.take());
        PlaceSpec p = place(1, 1);
        MatrixRecord m;
        m.hasScale = true;
        m.scaleX = m.scaleY = 4 << 16;
        m.tx = 400;
        m.ty = 1000;
        p.matrix = m;
        w.placeChar2(p);
        w.frameBreak();
        const std::vector<uint8_t> bytes = w.finish();
        HeadlessPlayer<> player;
        ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///lines.qvm"));
        std::vector<uint32_t> px;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(renderStagePixels(player.host, px, width, height));
        EXPECT_NEAR(darkRun(px, width, height, 45), 10, 1) << "tag " << code;
        EXPECT_EQ(px[size_t(50) * size_t(width) + 45] & 0xffffff, 0x00a000u) << "tag " << code;
    }
}

}  // namespace
}  // namespace vx
