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

struct Stage {
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    uint32_t at(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)] & 0xffffff; }
};

bool render(const std::string& source, Stage& out)
{
    HeadlessPlayer<> player;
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
    Stage s;
    ASSERT_TRUE(render(source, s));
    ASSERT_EQ(s.w, 400);
    for (int32_t y : {0, 200, 399}) {
        for (int32_t x : {0, 100, 199})
            EXPECT_EQ(s.at(x, y), 0xff0000u) << x << "," << y;
        for (int32_t x : {200, 300, 399})
            EXPECT_EQ(s.at(x, y), 0xffffffu) << x << "," << y;
    }
}

}  // namespace
}  // namespace vx
