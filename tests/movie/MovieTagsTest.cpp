// The tags of movies as authors write them, played by the headless player: what scripts
// find of the characters a movie defines and the names it exports them under.

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace
} // namespace vx
