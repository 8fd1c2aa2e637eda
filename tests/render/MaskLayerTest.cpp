// Timeline masks (clip layers) as authoring tools write them, rendered on the stage.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/RedrawnStage.h"
#include "tests/support/MiniScript.h"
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

// A morph with a fill and a 20-pixel line as a mask over a red stage. As a mask layer of
// its own, its fill alone clips; inside a clip used as the mask, its line is part of the
// mask as well, the fill and the line covering together where they overlap.
TEST(MaskLayer, AMorphMasksWithItsFillAndInsideAMaskClipWithItsLine)
{
    const std::string morph = "morph 1 start=1800,6200,1800,6200 end=1800,6200,1800,6200\n"
                              "  fill solid #00FF00FF #00FF00FF\n"
                              "  linestyle 400 400 #000000FF #000000FF\n"
                              "  style move=2000,2000 fill1=1 line=1\n"
                              "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\n"
                              "  endshape\n"
                              "  style move=2000,2000\n"
                              "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\n"
                              "end\n"
                              "sprite 3\n  place2 1 id=1\n  frame\nend\n";
    const std::string red = "shape 2 form=3 bounds=0,8000,0,8000\n  fill solid #FF0000FF\n"
                            "  style move=0,0 fill1=1\n  edge 8000 0\n  edge 0 8000\n  edge -8000 0\n"
                            "  edge 0 -8000\nend\n";
    struct Case {
        const char* name;
        uint16_t mask;
        uint32_t outerLine;  // at (95, 200): the line's outer half
        uint32_t innerLine;  // at (105, 200): its inner half, over the fill
    };
    const Case cases[] = {{"the morph as the mask layer", 1, 0xffffff, 0xff0000},
                          {"the morph inside the mask clip", 3, 0xff0000, 0xff0000}};
    for (const Case& c : cases) {
        const std::string source = "movie version=8 rect=0,8000,0,8000\nbackground #FFFFFF\n" + morph + red +
                                   "place2 1 id=" + std::to_string(c.mask) + " clipdepth=2\nplace2 2 id=2\nframe\n";
        HeadlessPlayer<> player;
        const std::vector<uint8_t> bytes = assembleMovie(source);
        ASSERT_TRUE(player.host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///mask.qvm"));
        std::vector<uint32_t> px;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(renderStagePixels(player.host, px, w, h));
        auto at = [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)] & 0xffffff; };
        EXPECT_EQ(at(95, 200), c.outerLine) << c.name;
        EXPECT_EQ(at(105, 200), c.innerLine) << c.name;
        EXPECT_EQ(at(200, 200), 0xff0000u) << c.name;
        EXPECT_EQ(at(50, 200), 0xffffffu) << c.name;
        EXPECT_EQ(at(350, 200), 0xffffffu) << c.name;  // nothing runs on past the mask
    }
}

TEST(MaskLayer, AHiddenMaskLayerStillMasks)
{
    // A script hides the mask layer over a red clip: the mask is never drawn, so hiding it
    // changes nothing; the clip shows inside the mask's box only, on a stage redrawn where
    // it changed as on one drawn whole.
    const std::string source =
        "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n"
        "shape 1 form=3 bounds=1000,3000,1000,3000\n  fill solid #00FF00FF\n  style move=1000,1000 fill1=1\n"
        "  edge 2000 0\n  edge 0 2000\n  edge -2000 0\n  edge 0 -2000\nend\n"
        "sprite 3\n  place 1 1\n  frame\nend\n"
        "shape 2 form=3 bounds=0,8000,0,6000\n  fill solid #FF0000FF\n  style move=0,0 fill1=1\n"
        "  edge 8000 0\n  edge 0 6000\n  edge -8000 0\n  edge 0 -6000\nend\n"
        "sprite 4\n  place 2 1\n  frame\nend\n"
        "place2 1 id=3 name=mk clipdepth=2\nplace2 2 id=4 name=c\nframe\nscript\n" +
        test::MiniScript::compile("mk._visible = false;") +
        "ClipStop\nend\nframe\n";
    test::RedrawnStage s(source);
    s.next();
    EXPECT_EQ(s.at(100, 100), 0xFF0000u);
    EXPECT_EQ(s.at(250, 250), 0xFFFFFFu);
}

}  // namespace
}  // namespace vx
