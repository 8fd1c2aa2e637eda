// Host commands in the desktop player as its program assembles it: a movie of this machine
// (a file, or the projector's own movie) may start a program from the "qxcommand" folder,
// take the full screen and trap the player's keys; a movie from the network may not, whether
// it was opened by URL or loaded into a local movie. Other host commands obey either.

#include "platform/DesktopLaunch.h"
#include "platform/ExecutableImage.h"
#include "shell/Projector.h"
#include "tests/net/NetTestServers.h"
#include "tests/sandbox/DesktopPlayer.h"
#include "tests/sandbox/MovieScripts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A program in the "qxcommand" folder beside the running executable that leaves a mark in
// a folder of the test when started; removed (with the folder, when it made it) at the end.
struct QxCommandProgram {
    explicit QxCommandProgram(const std::string& markFolder)
        : folder(executableFolder() + "/qxcommand"),
          name("hostcmd_test_" + std::to_string(::getpid()) + ".sh"),
          mark(markFolder + "/started")
    {
        madeFolder = ::mkdir(folder.c_str(), 0755) == 0;
        const std::string path = folder + "/" + name;
        std::ofstream(path) << "#!/bin/sh\ntouch '" << mark << "'\n";
        ::chmod(path.c_str(), 0755);
    }
    ~QxCommandProgram()
    {
        ::unlink((folder + "/" + name).c_str());
        if (madeFolder)
            ::rmdir(folder.c_str());
    }
    bool started() const { return ::access(mark.c_str(), F_OK) == 0; }
    bool startedWithin(int ms) const
    {
        for (int i = 0; i < ms / 10 && !started(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return started();
    }

    std::string folder;
    std::string name;
    std::string mark;
    bool madeFolder = false;
};

// One frame that sends the three guarded commands and "showmenu false", then traces done.
std::vector<uint8_t> commandingMovie(const std::string& program, const std::vector<uint8_t>& before = {})
{
    std::vector<uint8_t> script = before;
    for (const auto& [url, argument] : {std::pair<std::string, std::string>{"QXCommand:fullscreen", "true"},
                                        {"QXCommand:trapallkeys", "true"},
                                        {"QXCommand:exec", program},
                                        {"QXCommand:showmenu", "false"}}) {
        std::vector<uint8_t> action = test::getUrl(url, argument);
        action.pop_back();  // the block's end
        script.insert(script.end(), action.begin(), action.end());
    }
    const std::vector<uint8_t> done = test::traceScript("commands sent");
    script.insert(script.end(), done.begin(), done.end());
    return test::movieWithScript(8, script, 2);
}

// A stand-in for the player's file made into a projector of the movie.
std::string projectorOf(const test::TempDir& dir, const std::vector<uint8_t>& movie)
{
    const std::string player = dir.file("player");
    writeFileBytes(player, std::vector<uint8_t>(3000, 0x90));
    const std::string projector = dir.file("projector");
    auto image = ExecutableImage::open(player);
    EXPECT_TRUE(image && makeProjector(*image, projector, movie.data(), movie.size()));
    return projector;
}

void playUntilSent(test::DesktopPlayer& player)
{
    player.playUntil([&] { return player.traced.find("commands sent") != std::string::npos; });
    ASSERT_NE(player.traced.find("commands sent"), std::string::npos) << player.traced;
    // The requests go out after the frame: "showmenu", sent last, tells when they have.
    player.playUntil([&] { return !player.window.menuShown; });
    ASSERT_FALSE(player.window.menuShown) << "other host commands obey any movie";
}

TEST(HostCommandSender, AMovieOfThisMachineStartsAProgramTakesTheScreenAndTrapsKeys)
{
    for (const bool projector : {false, true}) {
        SCOPED_TRACE(projector ? "the projector's own movie" : "a movie file");
        test::TempDir dir;
        setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
        QxCommandProgram program(dir.path());
        const std::vector<uint8_t> movie = commandingMovie(program.name);
        const std::string moviePath = dir.file("movie.qvm");
        writeFileBytes(moviePath, movie);
        test::DesktopPlayer player(dir.file("player.ini"),
                                   projector ? ExecutableImage::open(projectorOf(dir, movie)) : nullptr);
        ASSERT_TRUE(player.app.createMainWindow(projector ? "" : moviePath));
        ASSERT_EQ(player.app.isProjector(), projector);
        playUntilSent(player);
        EXPECT_TRUE(player.window.fullScreen);
        EXPECT_TRUE(player.app.trapAllKeys());
        EXPECT_TRUE(program.startedWithin(5000));
        EXPECT_EQ(player.traced.find("ignored"), std::string::npos) << player.traced;
        unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
    }
}

TEST(HostCommandSender, AMovieFromTheNetworkCannotStartProgramsTakeTheScreenOrTrapKeys)
{
    auto& servers = test::NetTestServers::get();
    test::TempDir dir;
    setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
    QxCommandProgram program(dir.path());
    const std::vector<uint8_t> remote = commandingMovie(program.name);
    servers.serveFile("127.0.0.1", "hostcmd/remote.qvm", std::string(remote.begin(), remote.end()));
    const std::string remoteUrl = servers.url("a.test", "/hostcmd/remote.qvm");

    struct Case {
        const char* name;
        std::string open;    // the movie the player opens: empty for the projector's own
        std::string target;  // where the projector's movie loads the remote one
    } cases[] = {
        {"opened by URL", remoteUrl, ""},
        {"loaded into a level of the projector's movie", "", "_level1"},
        {"loaded into a clip of the projector's movie", "", "box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(program.mark.c_str());
        std::unique_ptr<ExecutableImage> self;
        if (!c.target.empty()) {
            ActionWriter load;
            load.push({PushItem::string(remoteUrl), PushItem::string(c.target)});
            load.raw(0x9A, {0x40});  // into a clip (or level) by its path
            load.op(ActionCode::ClipStop);  // once: a loop would load it again and again
            self = ExecutableImage::open(projectorOf(dir, test::movieWithBox({load.finish(), {}})));
        }
        test::DesktopPlayer player(dir.file("player.ini"), std::move(self));
        ASSERT_TRUE(player.app.createMainWindow(""));
        if (!c.open.empty()) {
            ASSERT_TRUE(player.app.openMovie(c.open));
        }
        playUntilSent(player);
        EXPECT_FALSE(player.window.fullScreen);
        EXPECT_FALSE(player.app.trapAllKeys());
        for (const char* command : {"fullscreen", "trapallkeys", "exec"})
            EXPECT_NE(player.traced.find(std::string("Host command QXCommand:") + command + " ignored"), std::string::npos)
                << player.traced;
        // Given the time a started program takes to leave its mark.
        EXPECT_FALSE(program.startedWithin(300));
    }
    unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
}

}  // namespace
}  // namespace vx
