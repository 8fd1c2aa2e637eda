// RemoteLSOUsage.getURLPageSupport as a movie asks it: trusted code (a movie of the player's
// own settings site) learns true in the standalone player, which has no embedding page, and
// false when the host names one; other code learns nothing (undefined).

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "stream/StorageServices.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vx::test {
namespace {

// A headless window embedded in a page.
class EmbeddedWindow : public HeadlessWindow {
public:
    void getPageUrl(int32_t& status, char*& text) override
    {
        status = 0;
        text = strdup("http://pages.example/index.html");
    }
};

template <typename Host>
std::string ask(bool trusted)
{
    ScriptedPlayer<Host> player;
    const std::string source = "movie version=8 rect=0,4000,0,3000\nscript\n" +
                               MiniScript::compile("trace(RemoteLSOUsage.getURLPageSupport());") +
                               "ClipStop\nend\nframe\n";
    const std::string url =
        trusted ? player.player.assembly().storage()->settings().settingsUrl() + "usage.qvm" : "file:///tmp/usage.qvm";
    EXPECT_TRUE(player.open(assembleMovie(source), url));
    player.tick(2);
    return player.take();
}

TEST(PageSupport, TrustedCodeLearnsWhetherAPageEmbedsThePlayer)
{
    EXPECT_EQ(ask<NullHost>(true), "true|");
    EXPECT_EQ(ask<NullHostWith<EmbeddedWindow>>(true), "false|");
    EXPECT_EQ(ask<NullHost>(false), "undefined|");
    EXPECT_EQ(ask<NullHostWith<EmbeddedWindow>>(false), "undefined|");
}

}  // namespace
}  // namespace vx::test
