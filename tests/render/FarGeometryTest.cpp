// Shapes zoomed in so far that most of their outline lies thousands of screen widths away:
// what is on the stage must still be filled exactly as the outline says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

namespace vx {
namespace {

struct FarStage {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    uint32_t at(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)] & 0xffffff; }
};

bool renderFar(const std::string& source, FarStage& out, int32_t viewWidth = 0, int32_t viewHeight = 0)
{
    HeadlessPlayer<> player;
    if (viewWidth)
        player.host.window().setViewSize(viewWidth, viewHeight);
    const std::vector<uint8_t> bytes = assembleMovie(source);
    if (!player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///far.qvm"))
        return false;
    return renderStagePixels(player.host, out.px, out.w, out.h);
}

TEST(FarGeometry, AFillBoundedByACurveFarOffTheStageStillEndsAtItsVisibleSide)
{
    // A red region whose right side is a straight line through the middle of the stage and
    // whose left side is one curve; zoomed 3000 times, the curve passes millions of pixels
    // to the left. The stage left of the line is red, right of it the white background.
    const std::string source = "movie version=8 rect=0,8000,0,8000\nbackground #FFFFFF\n"
                               "shape 1 form=3 bounds=-40000,0,-30000,30000\n"
                               "  fill solid #FF0000FF\n"
                               "  style move=0,-30000 fill1=1\n"
                               "  edge 0 60000\n  edge -30000 0\n"
                               "  curve -10000 -30000 10000 -30000\n"
                               "  edge 30000 0\n"
                               "end\n"
                               "place2 1 id=1 translate=4000,4000 scale=3000,3000\nframe\n";
    FarStage s;
    ASSERT_TRUE(renderFar(source, s));
    ASSERT_EQ(s.w, 400);
    for (int32_t y : {0, 200, 399}) {
        for (int32_t x : {0, 100, 199})
            EXPECT_EQ(s.at(x, y), 0xff0000u) << x << "," << y;
        for (int32_t x : {200, 300, 399})
            EXPECT_EQ(s.at(x, y), 0xffffffu) << x << "," << y;
    }
}

TEST(FarGeometry, AWindowOverFourThousandPixelsWideShowsTheWholeStage)
{
    // A red stage with a blue border, shown in windows wider than the supersampled edges
    // reach at high quality: the stage fills each window to its right side.
    const std::string source = "movie version=8 rect=0,8000,0,2000\nbackground #FFFFFF\n"
                               "shape 1 form=3 bounds=0,8000,0,2000\n"
                               "  fill solid #FF0000FF\n  linestyle 40 #0000FFFF\n"
                               "  style move=0,0 fill1=1 line=1\n"
                               "  edge 8000 0\n  edge 0 2000\n  edge -8000 0\n  edge 0 -2000\n"
                               "end\n"
                               "place2 1 id=1\nframe\n";
    for (int32_t width : {2000, 6000, 8000}) {
        const int32_t height = width / 4;
        FarStage s;
        ASSERT_TRUE(renderFar(source, s, width, height));
        ASSERT_EQ(s.w, width);
        for (int32_t x : {width / 2, width - width / 8, width - width / 100})
            EXPECT_EQ(s.at(x, height / 2), 0xff0000u) << width << ": " << x;
        EXPECT_EQ(s.at(width - 1, height / 2), 0x0000ffu) << width;
        EXPECT_EQ(s.at(width / 2, height - 1), 0x0000ffu) << width;
    }
}

}  // namespace
}  // namespace vx
