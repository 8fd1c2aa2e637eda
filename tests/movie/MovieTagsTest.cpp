// The tags of movies as authors write them, played by the headless player: what scripts
// find of the characters a movie defines and the names it exports them under.

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vx
