// A projector's movie is trusted local content: made into a projector with the player's
// own projector code and played by the desktop player, a movie may load from the network,
// where the same movie opened as a file stays local-with-file and is refused.

#include "net/PlayerGlobals.h"
#include "platform/ExecutableImage.h"
#include "shell/Projector.h"
#include "tests/net/NetTestServers.h"
#include "tests/sandbox/DesktopPlayer.h"
#include "tests/sandbox/MovieScripts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace vx {
namespace {

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ProjectorSandbox, AProjectorsMovieMayUseTheNetwork)
{
    auto& servers = test::NetTestServers::get();
    servers.serveFile("127.0.0.1", "projector/vars.txt", "from=network");
    test::TempDir dir;
    setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
    // Each frame asks for the variables again, so a refusal shows as a value that never comes.
    const std::vector<uint8_t> movie =
        test::movieWithScript(8, test::getUrlValue(servers.url("a.test", "/projector/vars.txt"), "_level0", 0x80), 2);
    const std::string moviePath = dir.file("movie.qvm");
    writeBytes(moviePath, movie);
    // A stand-in for the player's own file, made into a projector of the movie.
    const std::string player = dir.file("player");
    writeBytes(player, std::vector<uint8_t>(3000, 0x90));
    const std::string projectorPath = dir.file("projector");
    auto playerImage = ExecutableImage::open(player);
    ASSERT_NE(playerImage, nullptr);
    ASSERT_TRUE(makeProjector(*playerImage, projectorPath, movie.data(), movie.size()));

    {
        test::DesktopPlayer projector(dir.file("projector.ini"), ExecutableImage::open(projectorPath));
        ASSERT_TRUE(projector.app.createMainWindow(""));
        ASSERT_TRUE(projector.app.isProjector());
        EXPECT_EQ(projector.app.level0()->securityContext()->sandboxType(), kSandboxLocalTrusted);
        projector.playUntil([&] { return !projector.variable("from").empty(); });
        EXPECT_EQ(projector.variable("from"), "network");
        EXPECT_EQ(projector.traced.find("refused"), std::string::npos) << projector.traced;
    }
    {
        // Any other start keeps local movies in the sandbox, for good.
        test::DesktopPlayer plain(dir.file("plain.ini"), ExecutableImage::open(player));
        ASSERT_TRUE(plain.app.createMainWindow(moviePath));
        EXPECT_EQ(plain.app.level0()->securityContext()->sandboxType(), kSandboxLocalWithFile);
        plain.globals.storePlayerMode(0);
        EXPECT_EQ(plain.globals.playerMode(), 1);
        plain.playUntil([&] { return plain.traced.find("refused") != std::string::npos; });
        EXPECT_NE(plain.traced.find("refused"), std::string::npos);
        EXPECT_EQ(plain.variable("from"), "");
    }
    unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
}

}  // namespace
}  // namespace vx
