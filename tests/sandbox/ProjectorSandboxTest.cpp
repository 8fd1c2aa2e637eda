// A projector's movie is trusted local content: made into a projector with the player's
// own projector code and played by the desktop player, a movie may load from the network,
// where the same movie opened as a file stays local-with-file and is refused.

#include "net/NetworkEvents.h"
#include "net/PlayerGlobals.h"
#include "platform/ExecutableImage.h"
#include "platform/NullWindowSystem.h"
#include "platform/SettingsStore.h"
#include "script/VariableAccess.h"
#include "media/sound/NullWaveDevice.h"
#include "shell/PlayerAssembly.h"
#include "shell/Projector.h"
#include "shell/StandaloneApp.h"
#include "tests/net/NetTestServers.h"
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

// The desktop player as its program assembles it, on the null window system and without a
// sound device.
struct DesktopPlayer {
    DesktopPlayer(const std::string& settingsPath, std::unique_ptr<ExecutableImage> self)
        : settings(settingsPath),
          player([] { return std::make_unique<NullWaveSystem>(); }, SoundOutput::Device, events, settingsPath, window,
                 settings, std::move(self)),
          app(player.host),
          globals(player.assembly.globals())
    {
        app.setTraceSink([this](const char* text) { traced += std::string(text) + "\n"; });
    }
    std::string variable(const char* name)
    {
        std::string value;
        if (VariableAccess* access = app.variableAccess())
            access->getVariableText(app.levels(), name, value);
        return value;
    }
    // Plays frames, as the frame timer would, until done holds (or a few seconds passed).
    template <typename Done>
    void playUntil(Done done)
    {
        for (int i = 0; i < 3000 && !done(); ++i) {
            app.frameTimer().fire();
            window.dispatchPending();
            usleep(1000);
        }
    }

    NullWindowSystem window;
    WindowSystemNetworkEvents events{window};
    SettingsStore settings;
    AssembledPlayer<StandaloneApp> player;
    StandaloneApp& app;
    PlayerGlobals& globals;
    std::string traced;
};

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
        DesktopPlayer projector(dir.file("projector.ini"), ExecutableImage::open(projectorPath));
        ASSERT_TRUE(projector.app.createMainWindow(""));
        ASSERT_TRUE(projector.app.isProjector());
        EXPECT_EQ(projector.app.level0()->securityContext()->sandboxType(), kSandboxLocalTrusted);
        projector.playUntil([&] { return !projector.variable("from").empty(); });
        EXPECT_EQ(projector.variable("from"), "network");
        EXPECT_EQ(projector.traced.find("refused"), std::string::npos) << projector.traced;
    }
    {
        // Any other start keeps local movies in the sandbox, for good.
        DesktopPlayer plain(dir.file("plain.ini"), ExecutableImage::open(player));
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
