// Variables as movies of each version write them, played by the player.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::playMovie;

TEST(Variables, DeleteWithTheNameAloneRemovesAVariableBeforeVersion7)
{
    // Older compilers write `delete x` as a member delete with nothing under the name: the
    // variable goes. From version 7 that delete has no object and removes nothing.
    const std::string script = R"(
        push "x" 1
        VarWrite
        push "x"
        MemberDelete
        TraceValue
        push "x"
        VarRead
        TraceValue
    )";
    EXPECT_EQ(playMovie(frameScript(script, 6)), "true||");
    EXPECT_EQ(playMovie(frameScript(script, 7)), "false|1|");
}

TEST(Variables, AVariableNamedByAnObjectAsksItForTheNameOnce)
{
    // eval(key), set(key, v), key() and delete by a name object read its text once.
    const std::string setup = test::MiniScript::compile(R"(
        n = 0;
        key = { toString: function() { n = n + 1; return "target"; } };
        target = function() { return "called"; };
    )");
    const std::string uses[] = {
        "push \"key\"\nVarRead\nVarRead\nDiscard\n",
        "push \"key\"\nVarRead\npush 1\nVarWrite\n",
        "push 0 \"key\"\nVarRead\nFuncCall\nDiscard\n",
        "push \"key\"\nVarRead\nVarDelete\nDiscard\n",
        "push \"key\"\nVarRead\nEnumVar\nDiscard\n",
    };
    for (const std::string& use : uses) {
        std::string out = playMovie(frameScript(setup + use + test::MiniScript::compile("trace(n);")));
        EXPECT_EQ(out, "1|") << use;
    }
}

TEST(Variables, AFunctionWhoseClipWentUsesTheTimelineItRunsOn)
{
    // A function defined on a clip's timeline reads and writes that clip's variables while
    // the clip is there. Once the clip is removed, the timeline the call runs on stands in
    // for it: the caller's, or level 0's for a call made by a native.
    const std::string clipScript = test::MiniScript::compile(R"(
        mine = "clip's";
        _global.fromClip = function() { made = "made"; return mine; };
        _global.fromClipByNative = function() { madeByNative = "made by native"; return mine; };
    )");
    const std::string movie = "movie version=8\nsprite 1 frames=1\nscript\n" + clipScript +
                              "end\nframe\nend\nplace2 1 id=1 name=\"mc\"\nframe\nscript\n" +
                              test::MiniScript::compile(R"(
        mine = "root's";
        trace(fromClip());
        trace(mc.made);
        trace(made);
    )") + "end\nframe\nremove 1\nscript\n" +
                              test::MiniScript::compile(R"(
        trace(fromClip());
        trace(made);
        trace(fromClipByNative.call(null));
        trace(madeByNative);
        trace(_global.made);
    )") + "end\nframe\n";
    EXPECT_EQ(playMovie(movie, 3), "clip's|made|undefined|root's|made|root's|made by native|undefined|");
}

}  // namespace
}  // namespace vx
