// Static text read, selected and searched through TextSnapshot by a played movie, and
// what a selection shows on the stage.

#include "tests/support/MiniScript.h"
#include "tests/text/FieldMoviePlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

std::string script(const std::string& source) { return "script\n" + test::MiniScript::compile(source) + "end\n"; }

// Yellow pixels in each 60-pixel row of the stage.
std::vector<int> yellowRows(test::FieldMoviePlayer& p, int rows)
{
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(renderStagePixels(p.host, pixels, w, h));
    std::vector<int> out(size_t(rows), 0);
    for (int y = 0; y < h && y / 60 < rows; ++y)
        for (int x = 0; x < w; ++x)
            out[size_t(y / 60)] += (pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) == 0xFFFF00;
    return out;
}

TEST(TextSnapshotMovie, SelectedGlyphsAreHighlightedOnEveryRoad)
{
    // "HIH" twice: drawn with advanced anti-aliasing, then as outlines.
    std::string s = "movie version=8 rect=0,6000,0,2400\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n";
    for (int id = 21; id <= 22; ++id) {
        s += "text " + std::to_string(id) + " bounds=0,3000,0,1000\n"
             "  run font=1 height=800 color=#000000 x=40 y=800 glyphs=0:600,1:300,0:600\nend\n";
        s += "place2 " + std::to_string(id - 20) + " id=" + std::to_string(id) + " translate=200," +
             std::to_string((id - 21) * 1200) + "\n";
    }
    s += "tag 74 1500 40 00000000 00000000 00\n";
    s += script("s = _root.getTextSnapshot(); s.setSelected(0, 6, true);") + "frame\n";
    test::FieldMoviePlayer p(assembleMovie(s), "file:///snapshot.qvm");
    ASSERT_TRUE(p.ok);
    const std::vector<int> yellow = yellowRows(p, 2);
    ASSERT_GT(yellow[1], 500);
    EXPECT_NEAR(yellow[0], yellow[1], yellow[1] / 5);
}

}  // namespace
}  // namespace vx
