// The tags of movies as authors write them, played by the headless player: what scripts
// find of the characters a movie defines and the names it exports them under.

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/TempDir.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::MiniScript;

// Plays a movie whose first frame runs `script` after the `tags`, and answers its trace.
std::string play(const std::string& tags, const std::string& script)
{
    test::ScriptedPlayer<> p;
    const std::string source = "movie version=8 rect=0,4000,0,3000\n" + tags + "script\n" +
                               MiniScript::compile(script) + "  ClipStop\nend\nframe\n";
    EXPECT_TRUE(p.open(assembleMovie(source), "file:///tags.qvm"));
    p.tick(1);
    return p.take();
}

TEST(MovieTagsTest, EveryNameAClipIsExportedUnderFindsIt)
{
    // Clip 3 is exported as "Ball" and "Sphere"; "Thing" names clip 4, then clip 3.
    const std::string tags = R"(
        sprite 3
          frame
        end
        sprite 4
          frame
          frame
        end
        export 3 Ball 4 Thing
        export 3 Sphere 3 Thing
    )";
    EXPECT_EQ(play(tags, R"(
        trace(this.attachMovie("ball", "a", 1)); trace(this.attachMovie("Sphere", "b", 2));
        trace(this.attachMovie("Thing", "c", 3)); trace(this.attachMovie("Cube", "d", 4));
        trace(a._totalframes + " " + b._totalframes + " " + c._totalframes);)"),
              "_level0.a|_level0.b|_level0.c|undefined|1 1 1|");
}

TEST(MovieTagsTest, TensOfThousandsOfExportNamesAreEnteredWithoutStalling)
{
    // A damaged or hostile movie may give one clip any number of names: entering each must
    // not look through all those before it (60000 names took minutes).
    std::string names;
    for (int i = 0; i < 60000; ++i)
        names += " 3 name" + std::to_string(i);
    const std::string tags = "sprite 3\n  frame\nend\nexport" + names + "\nexport 3 LAST\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(play(tags, R"(trace(this.attachMovie("NAME59999", "a", 1)); trace(this.attachMovie("last", "b", 2));)"),
              "_level0.a|_level0.b|");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Three nested calls, traced after "ran": a recursion limit of 2 stops them.
const char* const kNestedCalls = R"(
    trace("ran"); three = function() { return 3; }; two = function() { return three(); };
    one = function() { return two(); }; trace(one());)";

TEST(MovieTagsTest, AScriptLimitsTagTooShortForItsTwoWordsLeavesTheLimitsAlone)
{
    // Read past its end, such a tag took its words from the tag after it (a recursion
    // limit of 2 here, which stops the nested calls).
    EXPECT_EQ(play("limits 2 15\n", kNestedCalls), "ran|");
    for (const char* damaged : {"tag 65\n", "tag 65 02\ntag 200\n", "tag 65 0200 00\n"})
        EXPECT_EQ(play(damaged, kNestedCalls), "ran|3|") << damaged;
}

TEST(MovieTagsTest, TextSettingsAndScalingGridTagsEachSetOnlyTheirOwnOnTheirOwnCharacters)
{
    // Settings (advanced, subpixel fitting, thickness 100) and a grid (5 to 15 pixels each
    // way) are given to a clip and a field each: the clip takes only the grid and the field
    // only the settings.
    const std::string tags = R"(
        sprite 3
          frame
        end
        sprite 4
          frame
        end
        edittext 5 bounds=0,2000,0,400 text="a"
        edittext 6 bounds=0,2000,0,400 text="b"
        tag 74 0300 500000c84200000000 00
        tag 78 0400 50c8960c8960
        tag 78 0500 50c8960c8960
        tag 74 0600 500000c84200000000 00
        place2 1 id=3 name=c
        place2 2 id=4 name=d
        place2 3 id=5 name=f
        place2 4 id=6 name=g
    )";
    EXPECT_EQ(play(tags, R"(
        trace(c.scale9Grid); trace(d.scale9Grid);
        trace(f.antiAliasType + " " + f.thickness); trace(g.antiAliasType + " " + g.thickness);)"),
              "undefined|(x=5, y=5, w=10, h=10)|normal 0|advanced 100|");
}

TEST(MovieTagsTest, AScalingGridCutOffByItsTagEndGivesNoGrid)
{
    // Read on, the rectangles took their last fields from the tag after them.
    const std::string clips = "sprite 3\n  frame\nend\nsprite 4\n  frame\nend\n";
    const std::string places = "place2 1 id=3 name=c\nplace2 2 id=4 name=d\n";
    for (const char* grid : {"tag 78 0300\n", "tag 78 0300 50c8960c89\n", "tag 78 0300 50\n"})
        EXPECT_EQ(play(clips + grid + "tag 78 0400 50c8960c8960\n" + places, "trace(c.scale9Grid); trace(d.scale9Grid);"),
                  "undefined|(x=5, y=5, w=10, h=10)|")
            << grid;
}

// Movies and their libraries as files side by side, the first one played.
class LibraryFiles : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& source)
    {
        const std::vector<uint8_t> bytes = assembleMovie(source);
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::string script(const std::string& text) { return "script\n" + MiniScript::compile(text) + "end\n"; }
    std::string play(const std::string& name, int frames)
    {
        std::ifstream in(dir.file(name), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(player.open(bytes, "file://" + dir.file(name)));
        player.tick(frames);
        return player.take();
    }

    test::TempDir dir;
    test::ScriptedPlayer<> player;
};

TEST_F(LibraryFiles, AMovieExportingAnImportedClipLeavesTheLibrarysNameAlone)
{
    // Level 1 borrows the library's Ball and exports it again as Other; the library's clip
    // keeps its own name (and class) for every movie, also once level 1 has gone.
    write("lib.qvm", "movie version=8\nsprite 3\n  frame\nend\nexport 3 Ball\ninitscript 3\n" +
                         MiniScript::compile(R"(_global.Ball = function() { trace("ctor " + this._name); };
                                                Object.registerClass("Ball", Ball);)") +
                         "end\nframe\n");
    write("b.qvm", "movie version=8\nimport lib.qvm flag=1 8 Ball\nexport 8 Other\n" +
                       script(R"(o = this.attachMovie("Other", "o", 1); trace("b " + (o instanceof Ball));)") +
                       "frame\n");
    write("main.qvm", "movie version=8\nimport lib.qvm flag=1 7 Ball\nscript\n  UrlRequest \"b.qvm\" \"_level1\"\nend\n"
                      "frame\nscript\n  UrlRequest \"\" \"_level1\"\nend\nframe\n" +
                          script(R"(x = this.attachMovie("Ball", "x", 1); trace("main " + (x instanceof Ball)); stop();)") +
                          "frame\n");
    EXPECT_EQ(play("main.qvm", 4), "ctor o|b true|ctor x|main true|");
}

TEST_F(LibraryFiles, TagsOfAnImporterAddNothingToTheLibrarysCharacters)
{
    // Level 1 borrows a button and a video stream and gives them colours and frames of its
    // own bytes; once it has gone, level 0 shows the same library characters as they are.
    write("lib.qvm", R"(
        movie version=8
        shape 1 form=1 bounds=0,200,0,200
          fill solid #E05030
          style move=0,0 fill0=1
          edge 200 0
          edge 0 200
          edge -200 0
          edge 0 -200
        end
        button 3 form=1
          record uodh 1 1
        end
        video 4 codec=screen width=64 height=64 frames=2
        export 3 Btn 4 Vid
        frame
    )");
    write("b.qvm", R"(
        movie version=8
        import lib.qvm flag=1 8 Btn 9 Vid
        buttoncolors 8
          color mul=256,0,0
        end
        tag 61 09000000 11223344556677889900aabbccddeeff
        frame
    )");
    write("main.qvm", "movie version=8\nimport lib.qvm flag=1 7 Btn 6 Vid\nscript\n  UrlRequest \"b.qvm\" \"_level1\"\n"
                      "end\nframe\nscript\n  UrlRequest \"\" \"_level1\"\nend\nframe\nplace2 2 id=6 name=v\n" +
                          script(R"(x = this.attachMovie("Btn", "x", 1); trace(x + " " + v); stop();)") + "frame\n");
    EXPECT_EQ(play("main.qvm", 3), "_level0.x _level0.v|");
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(renderStagePixels(player.host, pixels, width, height));
    ASSERT_GT(width, 5);
    EXPECT_EQ(pixels[5 * width + 5] & 0xFFFFFF, 0xE05030u);
}

} // namespace
} // namespace vx
