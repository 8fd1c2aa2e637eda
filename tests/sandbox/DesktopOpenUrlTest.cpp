// A root movie opened by URL in the desktop player: what arrives plays and enters the recent
// movies; a URL that gives no movie is told in a message box with the URL.

#include "tests/net/NetTestServers.h"
#include "tests/sandbox/DesktopPlayer.h"
#include "tests/sandbox/MovieScripts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

std::vector<std::string> messageBoxes(const NullWindowSystem& window)
{
    std::vector<std::string> boxes;
    for (const std::string& line : window.log)
        if (line.rfind("messageBox ", 0) == 0)
            boxes.push_back(line);
    return boxes;
}

TEST(DesktopOpenUrl, AUrlThatGivesNoMovieIsToldAndStaysOutOfTheRecentMovies)
{
    auto& servers = test::NetTestServers::get();
    const std::vector<uint8_t> movie = test::movieWithScript(8, {}, 2);
    servers.serveFile("127.0.0.1", "open/movie.qvm", std::string(movie.begin(), movie.end()));
    servers.serveFile("127.0.0.1", "open/page.html", "<html><body>no movie here</body></html>");
    test::TempDir dir;
    test::DesktopPlayer player(dir.file("player.ini"), nullptr);
    ASSERT_TRUE(player.app.createMainWindow(""));

    struct Case {
        std::string url;
        const char* why;  // empty: the movie plays
    } cases[] = {
        {"http://127.0.0.1:1/open/movie.qvm", "the server cannot be reached or did not send it"},
        {servers.url("a.test", "/open/page.html"), "what the server sent is not a movie"},
        {servers.url("a.test", "/open/missing.qvm"), "the server cannot be reached or did not send it"},
        {servers.url("a.test", "/open/movie.qvm"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        player.window.log.clear();
        ASSERT_TRUE(player.app.openMovie(c.url));
        EXPECT_TRUE(player.app.recentMovies().entries().empty());
        if (*c.why) {
            player.playUntil([&] { return !messageBoxes(player.window).empty(); });
            const std::vector<std::string> boxes = messageBoxes(player.window);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("The movie " + c.url + " could not be opened: " + c.why + "."), std::string::npos)
                << boxes[0];
            EXPECT_FALSE(player.app.hasMovie());
            EXPECT_TRUE(player.app.recentMovies().entries().empty());
        } else {
            player.playUntil([&] { return player.app.hasMovie(); });
            EXPECT_TRUE(player.app.hasMovie());
            EXPECT_TRUE(messageBoxes(player.window).empty());
            EXPECT_EQ(player.app.recentMovies().entries(), std::vector<std::string>{c.url});
        }
    }
}

TEST(DesktopOpenUrl, AMovieOnAnFtpServerPlaysAndEntersTheRecentMovies)
{
    // Typed into Open as a location: fetched by the loader like a web address, not looked
    // for as a file of that name.
    auto& servers = test::NetTestServers::get();
    const std::vector<uint8_t> movie = test::movieWithScript(8, {}, 2);
    servers.serveFile("ftp", "open/movie.qvm", std::string(movie.begin(), movie.end()));
    test::TempDir dir;
    test::DesktopPlayer player(dir.file("player.ini"), nullptr);
    ASSERT_TRUE(player.app.createMainWindow(""));
    const std::string url = "ftp://127.0.0.1:" + std::to_string(servers.ftp) + "/open/movie.qvm";
    ASSERT_TRUE(player.app.openMovie(url));
    player.playUntil([&] { return player.app.hasMovie() || !messageBoxes(player.window).empty(); });
    EXPECT_TRUE(player.app.hasMovie());
    EXPECT_TRUE(messageBoxes(player.window).empty()) << messageBoxes(player.window).front();
    EXPECT_EQ(player.app.recentMovies().entries(), std::vector<std::string>{url});
}

TEST(DesktopOpenUrl, AMovieOpenedWhileAUrlStillLoadsIsNotReplacedByIt)
{
    auto& servers = test::NetTestServers::get();
    test::TempDir dir;
    const std::vector<uint8_t> movie = test::movieWithScript(8, {}, 2);
    const std::string local = dir.file("local.qvm");
    {
        std::ofstream out(local, std::ios::binary);
        out.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    }
    test::DesktopPlayer player(dir.file("player.ini"), nullptr);
    ASSERT_TRUE(player.app.createMainWindow(""));
    // The user gives up waiting for a slow location and opens a file instead.
    ASSERT_TRUE(player.app.openMovie(servers.url("a.test", "/slow?n=5&ms=100")));
    ASSERT_TRUE(player.app.openMovie(local));
    ASSERT_TRUE(player.app.hasMovie());
    // Half a second of data; then some more ticks for its last messages.
    player.playUntil([&] { return player.player.assembly.requests().countInFlight() == 0; });
    int ticks = 0;
    player.playUntil([&] { return ++ticks > 100; });
    EXPECT_TRUE(player.app.hasMovie());
    EXPECT_NE(player.app.level0()->url().find("local.qvm"), std::string::npos) << player.app.level0()->url();
    EXPECT_TRUE(messageBoxes(player.window).empty()) << messageBoxes(player.window).front();
}

}  // namespace
}  // namespace vx
