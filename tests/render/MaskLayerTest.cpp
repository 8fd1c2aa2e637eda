// Timeline masks (clip layers) as authoring tools write them, rendered on the stage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

namespace vx {
namespace {

TEST(MaskLayer, AMaskOfLinesOnlyHidesNothing)
{
    // The mask layer's shape has no fill styles, so nothing clips the red square under it:
    // it shows whole. A mask with a fill clips it to the mask's box; one with a fill style
    // and no outline clips it away.
    struct Case {
        const char* name;
        const char* mask;
        uint32_t outside;  // at (50, 50), outside the mask's box
        uint32_t inside;   // at (200, 200), inside it
    };
    const Case cases[] = {
        {"lines only", "  linestyle 100 #000000FF\n  style move=2000,2000 line=1\n", 0xff0000, 0xff0000},
        {"a fill", "  fill solid #00FF00FF\n  style move=2000,2000 fill1=1\n", 0xffffff, 0xff0000},
        {"a fill style without an outline", "  fill solid #00FF00FF\n", 0xffffff, 0xffffff},
    };
    for (const Case& c : cases) {
        std::string mask = std::string("shape 1 form=3 bounds=2000,6000,2000,6000\n") + c.mask;
        if (std::string(c.mask).find("move") != std::string::npos)
            mask += "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\n";
        mask += "end\n";
        const std::string source = "movie version=8 rect=0,8000,0,8000\nbackground #FFFFFF\n" + mask +
                                   "shape 2 form=3 bounds=0,8000,0,8000\n  fill solid #FF0000FF\n"
                                   "  style move=0,0 fill1=1\n  edge 8000 0\n  edge 0 8000\n  edge -8000 0\n"
                                   "  edge 0 -8000\nend\n"
                                   "place2 1 id=1 clipdepth=2\nplace2 2 id=2\nframe\n";
        HeadlessPlayer<> player;
        const std::vector<uint8_t> bytes = assembleMovie(source);
        ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///mask.qvm"));
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(player.host, px, w, h));
        ASSERT_EQ(w, 400);
        EXPECT_EQ(px[50 * 400 + 50] & 0xffffff, c.outside) << c.name;
        EXPECT_EQ(px[200 * 400 + 200] & 0xffffff, c.inside) << c.name;
    }
}

}  // namespace
}  // namespace vx
