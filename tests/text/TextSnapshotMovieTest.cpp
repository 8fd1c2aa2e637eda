// Static text read, selected and searched through TextSnapshot by a played movie, and
// what a selection shows on the stage.

#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"
#include "tests/text/FieldMoviePlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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

TEST(TextSnapshotMovie, ASelectionGoesWithItsTextWhenTheClipGoes)
{
    // Clip "c" holds "HIH"; a snapshot selects it. The clip is removed while the snapshot
    // lives on, then a new clip is placed under the same name.
    std::string s = "movie version=8 rect=0,6000,0,1200\nbackground #FFFFFF\nfont 1 chars=\"HI\"\n"
                    "text 21 bounds=0,3000,0,1000\n"
                    "  run font=1 height=800 color=#000000 x=40 y=800 glyphs=0:600,1:300,0:600\nend\n"
                    "sprite 30\nplace2 1 id=21\nframe\nend\nplace2 1 id=30 name=c translate=200,0\n" +
                    script("s = c.getTextSnapshot(); s.setSelectColor(16776960); s.setSelected(0, 3, true);"
                           "trace(s.getSelectedText(false));") +
                    "frame\nremove 1\n" +
                    script("trace(s.getSelected(0, 3)); trace(s.getSelectedText(false)); s.setSelected(0, 3, true);") +
                    "frame\nplace2 1 id=30 name=c translate=200,0\n" +
                    script("trace(s.getSelected(0, 3)); trace(s.getSelectedText(false));") +
                    "script\nClipStop\nend\nframe\n";
    test::FieldMoviePlayer p(assembleMovie(s), "file:///snapshot.qvm");
    ASSERT_TRUE(p.ok);
    EXPECT_GT(yellowRows(p, 1)[0], 100);
    p.tick(4);
    EXPECT_EQ(p.take(), "HIH|false||false||");
    EXPECT_EQ(yellowRows(p, 1)[0], 0);
}

TEST(TextSnapshotMovie, ASelectionGoesWithItsTextWhenTheLevelIsUnloaded)
{
    // A movie loaded into level 1 selects its "HIH" and hands the snapshot to level 0,
    // which unloads level 1 and then asks the snapshot again.
    test::TempDir dir;
    const std::vector<uint8_t> loaded = assembleMovie(
        "movie version=8 rect=0,6000,0,1200\nfont 1 chars=\"HI\"\ntext 21 bounds=0,3000,0,1000\n"
        "  run font=1 height=800 color=#000000 x=40 y=800 glyphs=0:600,1:300,0:600\nend\n"
        "place2 1 id=21 translate=200,0\n" +
        script("s = this.getTextSnapshot(); s.setSelectColor(16776960); s.setSelected(0, 3, true); _level0.snap = s;") +
        "script\nClipStop\nend\nframe\n");
    {
        std::ofstream out(dir.file("text.qvm"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(loaded.data()), std::streamsize(loaded.size()));
    }
    const std::string s = "movie version=8 rect=0,6000,0,1200\nbackground #FFFFFF\n"
                          "script\nUrlRequest \"text.qvm\" \"_level1\"\nend\nframe\nframe\nframe\n" +
                          script("trace(snap.getSelectedText(false));") +
                          "script\nUrlRequest \"\" \"_level1\"\nend\nframe\nframe\n" +
                          script("trace(snap.getSelected(0, 3)); trace(snap.getSelectedText(false));"
                                 "snap.setSelected(0, 3, true); trace(snap.getCount());") +
                          "script\nClipStop\nend\nframe\n";
    test::FieldMoviePlayer p(assembleMovie(s), ("file://" + dir.path() + "/stage.qvm").c_str());
    ASSERT_TRUE(p.ok);
    int shown = 0;  // the selection as level 1 shows it before the unload
    for (int i = 0; i < 3; ++i) {
        p.tick();
        shown = std::max(shown, yellowRows(p, 1)[0]);
    }
    EXPECT_GT(shown, 100);
    p.tick(4);
    EXPECT_EQ(p.take(), "HIH|false||3|");
    EXPECT_EQ(yellowRows(p, 1)[0], 0);
}

}  // namespace
}  // namespace vx
