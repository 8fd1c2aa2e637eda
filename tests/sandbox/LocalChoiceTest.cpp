// The file and folder choices of trusted code (System.security.chooseLocalQvmPath) as a
// movie uses them: the chosen files come back as an array of paths, a folder as its path,
// a cancelled dialog as undefined; other movies see no dialog. Trusted code here is a
// movie of the player's own settings site.

#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "stream/StorageServices.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>


namespace vx::test {
namespace {

const char* kChoose = R"(
    trace(System.security.sandboxType);
    var files = System.security.chooseLocalQvmPath(1, "null");
    trace(files.length + " " + files[0] + " " + files[1]);
    trace(System.security.chooseLocalQvmPath(0, "/ignored"));)";

// Plays the script in a movie of the settings site (trusted) or a local one, the file
// dialogs choosing `chosen`.
std::string play(bool trusted, const std::vector<std::string>& chosen, std::vector<std::string>* told = nullptr)
{
    ScriptedPlayer<> player;
    player.host.window().chosenPaths = chosen;
    const std::string source = "movie version=8 rect=0,4000,0,3000\nscript\n" + MiniScript::compile(kChoose) +
                               "ClipStop\nend\nframe\n";
    const std::string url =
        trusted ? player.player.assembly().storage()->settings().settingsUrl() + "chooser.qvm" : "file:///tmp/chooser.qvm";
    EXPECT_TRUE(player.open(assembleMovie(source), url));
    player.tick(2);
    if (told)
        *told = player.host.window().hostOperations;
    return player.take();
}

TEST(LocalChoice, TrustedMoviesGetTheChosenPathsAsScriptValues)
{
    std::vector<std::string> told;
    EXPECT_EQ(play(true, {"/home/u/a.qvm", "/home/u/b c.qvm"}, &told),
              "remote|2 /home/u/a.qvm /home/u/b c.qvm|/home/u/a.qvm|");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "open-file dialog (several files) from (anywhere): /home/u/a.qvm, /home/u/b c.qvm");
    EXPECT_EQ(told[1], "folder dialog: /home/u/a.qvm");
    // Cancelled dialogs give undefined.
    EXPECT_EQ(play(true, {}), "remote|undefined undefined undefined|undefined|");
    // A movie the user does not trust sees no dialog.
    told.clear();
    EXPECT_EQ(play(false, {"/home/u/a.qvm"}, &told), "localWithFile|undefined undefined undefined|undefined|");
    EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace vx::test
