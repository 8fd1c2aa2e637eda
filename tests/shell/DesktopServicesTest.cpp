// The desktop services' rules that need no desktop: host command parsing, the URL handler
// choice, the page that posts to a browser window, the program names "exec" starts and the
// language codes of locales.

#include "movie/player/HostCommand.h"
#include "platform/DesktopLaunch.h"
#include "platform/SystemInfo.h"
#include "shell/BrowserPost.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(HostCommandTest, PrefixAndNamesIgnoreCaseAndArgumentsReadAsBooleans)
{
    EXPECT_FALSE(HostCommand::parse("http://a/QXCommand:quit", ""));
    EXPECT_FALSE(HostCommand::parse(nullptr, ""));
    struct Case {
        const char* url;
        const char* argument;
        HostCommand::Kind kind;
        bool flag;
    };
    const Case cases[] = {
        {"QXCommand:quit", nullptr, HostCommand::Kind::Quit, false},
        {"qxCOMMAND:QUIT", "", HostCommand::Kind::Quit, false},
        {"QXCommand:FullScreen", "true", HostCommand::Kind::FullScreen, true},
        {"QXCommand:allowscale", "-1", HostCommand::Kind::AllowScale, true},
        {"QXCommand:showmenu", "0.0", HostCommand::Kind::ShowMenu, false},
        {"QXCommand:trapallkeys", "Yes", HostCommand::Kind::TrapAllKeys, true},
        {"QXCommand:trapallkeys", "on", HostCommand::Kind::TrapAllKeys, false},
        {"QXCommand:exec", "tool.sh", HostCommand::Kind::Exec, false},
        // A decimal number after blanks, whatever follows it; only its digits count.
        {"QXCommand:fullscreen", " \t1", HostCommand::Kind::FullScreen, true},
        {"QXCommand:fullscreen", "0x10", HostCommand::Kind::FullScreen, false},
        {"QXCommand:fullscreen", "2px", HostCommand::Kind::FullScreen, true},
        {"QXCommand:fullscreen", "-.5e1x", HostCommand::Kind::FullScreen, true},
        {"QXCommand:fullscreen", "0e5", HostCommand::Kind::FullScreen, false},
        {"QXCommand:fullscreen", "1e-999", HostCommand::Kind::FullScreen, false},
        {"QXCommand:fullscreen", "infinity", HostCommand::Kind::FullScreen, false},
        {"QXCommand:fullscreen", " true", HostCommand::Kind::FullScreen, false},
        {"QXCommand:launch", "x", HostCommand::Kind::Unknown, false},
    };
    for (const Case& c : cases) {
        const auto parsed = HostCommand::parse(c.url, c.argument);
        ASSERT_TRUE(parsed) << c.url;
        EXPECT_EQ(parsed->kind, c.kind) << c.url;
        EXPECT_EQ(parsed->flag, c.flag) << c.url << " " << (c.argument ? c.argument : "(none)");
    }
}

TEST(HostCommandTest, ExecTakesOnlyPlainProgramNames)
{
    for (const char* ok : {"tool", "Setup_2.bin", "a.b.c"})
        EXPECT_TRUE(HostCommand::isProgramName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a b", "x;rm", "$(id)", "caf\xc3\xa9"})
        EXPECT_FALSE(HostCommand::isProgramName(bad)) << bad;
}

// The children of this process that have ended and were not collected.
int zombieChildren()
{
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        zombies += state == 'Z' && parent == long(getpid());
    }
    return zombies;
}

TEST(DesktopLaunchTest, AProgramStartedFromItsFolderRunsThereAndLeavesNoZombie)
{
    test::TempDir dir;
    const std::string program = dir.file("tool.sh");
    std::ofstream(program) << "#!/bin/sh\ntouch ran\n";
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    const int before = zombieChildren();
    ASSERT_TRUE(startProgramInFolder(dir.path(), "tool.sh"));
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("ran")); ++i)
        usleep(10000);
    EXPECT_TRUE(std::filesystem::exists(dir.file("ran")));
    int zombies = zombieChildren();
    for (int i = 0; i < 200 && zombies > before; ++i) {
        usleep(10000);
        zombies = zombieChildren();
    }
    EXPECT_EQ(zombies, before);
    EXPECT_FALSE(startProgramInFolder(dir.path(), "missing.sh"));
}

// The player ignores a broken pipe and may block signals on its thread; the program it
// starts does neither, as when started from a shell.
TEST(DesktopLaunchTest, AProgramStartsWithNoSignalIgnoredOrBlocked)
{
    test::TempDir dir;
    std::ofstream(dir.file("tool.sh")) << "#!/bin/sh\ngrep -E '^Sig(Ign|Blk)' /proc/$$/status > signals.tmp\n"
                                          "mv signals.tmp signals\n";
    ASSERT_EQ(chmod(dir.file("tool.sh").c_str(), 0700), 0);
    const auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t user, old;
    sigemptyset(&user);
    sigaddset(&user, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &user, &old);
    const bool started = startProgramInFolder(dir.path(), "tool.sh");
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGPIPE, oldPipe);
    ASSERT_TRUE(started);
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("signals")); ++i)
        usleep(10000);
    std::ifstream in(dir.file("signals"));
    std::string blockedLine, ignoredLine;
    ASSERT_TRUE(std::getline(in, blockedLine) && std::getline(in, ignoredLine));
    EXPECT_EQ(std::stoull(blockedLine.substr(7), nullptr, 16), 0u) << blockedLine;
    EXPECT_EQ(std::stoull(ignoredLine.substr(7), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignoredLine;
}

// The program gets none of the player's open files, sockets or pipes, only the standard
// input, output and error.
TEST(DesktopLaunchTest, AProgramInheritsNoDescriptorOfThePlayer)
{
    test::TempDir dir;
    std::ofstream(dir.file("tool.sh")) << "#!/bin/sh\nls /proc/$$/fd > fds.tmp\nmv fds.tmp fds\n";
    ASSERT_EQ(chmod(dir.file("tool.sh").c_str(), 0700), 0);
    // A descriptor the player left inheritable (a library's socket, say).
    const int open = ::open(dir.file("tool.sh").c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    ASSERT_EQ(::dup2(open, 200), 200);
    const bool started = startProgramInFolder(dir.path(), "tool.sh");
    ::close(200);
    ::close(open);
    ASSERT_TRUE(started);
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("fds")); ++i)
        usleep(10000);
    std::ifstream in(dir.file("fds"));
    std::set<int> fds;
    for (std::string line; std::getline(in, line);)
        fds.insert(std::stoi(line));
    ASSERT_TRUE(fds.count(1)) << "the listing";
    EXPECT_FALSE(fds.count(200));
    EXPECT_FALSE(fds.count(open));
}

TEST(DesktopLaunchTest, MailNewsAndTelnetGoToTheirHandlersEverythingElseToTheBrowser)
{
    EXPECT_EQ(urlHandlerScheme("mailto:a@example.invalid"), "mailto");
    EXPECT_EQ(urlHandlerScheme("NEWS:comp.lang"), "news");
    EXPECT_EQ(urlHandlerScheme("telnet://host.invalid"), "telnet");
    EXPECT_EQ(urlHandlerScheme("https://example.invalid/a?b=c"), "http");
    EXPECT_EQ(urlHandlerScheme("file:///tmp/a.html"), "http");
    EXPECT_EQ(urlHandlerScheme("mailtox:a"), "http");
    // No handler is given an empty URL or one with control characters.
    EXPECT_FALSE(urlHandlerScheme(""));
    EXPECT_FALSE(urlHandlerScheme("https://example.invalid/\n--new-window"));
    EXPECT_FALSE(urlHandlerScheme(std::string("https://a/\x7f", 11)));
    EXPECT_FALSE(openUrlInBrowser("https://example.invalid/\r"));
    // Nor text without a scheme in front, which a handler would read as its options.
    EXPECT_EQ(urlHandlerScheme("x-my.app+1:go"), "http");
    for (const char* bad : {"-P:profile", "--new-window:x", "1a:b", ":x", "page.html", "a b:c"})
        EXPECT_FALSE(urlHandlerScheme(bad)) << bad;
    EXPECT_FALSE(openUrlInBrowser("--new-window:https://example.invalid/"));
}

TEST(BrowserPostTest, ThePagePostsTheBodysVariablesToAWebAddressOnly)
{
    const std::string page = browserPostPage("https://a.test/f?x=1&y=\"2\"", "who=Ann+%26+Bo&note=%3Cb%3E'hi'%0D%0A&bare&&=v&50%25=%zz");
    EXPECT_NE(page.find("<body onload=\"document.forms[0].submit()\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<form method=\"post\" accept-charset=\"utf-8\" action=\"https://a.test/f?x=1&amp;y=&quot;2&quot;\">"),
              std::string::npos) << page;
    // Each pair decoded, then escaped for the page (line ends as references, so that they
    // stay in the value); a pair without '=' has an empty value,
    // empty pairs are skipped, a '%' without two hex digits stays.
    const char* fields[] = {
        "<input type=\"hidden\" name=\"who\" value=\"Ann &amp; Bo\">",
        "<input type=\"hidden\" name=\"note\" value=\"&lt;b&gt;&#39;hi&#39;&#13;&#10;\">",
        "<input type=\"hidden\" name=\"bare\" value=\"\">",
        "<input type=\"hidden\" name=\"\" value=\"v\">",
        "<input type=\"hidden\" name=\"50%\" value=\"%zz\">",
    };
    size_t at = 0;
    for (const char* field : fields) {
        const size_t found = page.find(field, at);
        ASSERT_NE(found, std::string::npos) << field << "\n" << page;
        at = found;
    }
    EXPECT_EQ(page.find("<input", page.find("%zz")), page.find("<input type=\"submit\""));

    // Nothing but web addresses is posted to (the request opens as a plain link).
    for (const char* url : {"javascript:alert(1)", "file:///tmp/x.html", "mailto:a@a.test", "data:text/html,x",
                            "https://a.test/\n", "ftp://a.test/"})
        EXPECT_EQ(browserPostPage(url, "a=1"), "") << url;
    EXPECT_NE(browserPostPage("HTTP://a.test/", "a=1"), "");
}

TEST(BrowserPostTest, ThePageGoesIntoAFileOnlyItsUserMayRead)
{
    const std::string path = writePrivatePage("<p>page</p>");
    ASSERT_FALSE(path.empty());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(path.substr(path.size() - 5), ".html");
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), "<p>page</p>");
    // Each page has a file of its own.
    const std::string second = writePrivatePage("");
    EXPECT_NE(second, path);
    ::unlink(path.c_str());
    ::unlink(second.c_str());
}

TEST(SystemInfoTest, LanguageCodesOfLocales)
{
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"zh_TW.UTF-8", "zh-TW"}, {"zh_HK", "zh-TW"}, {"zh_CN.GB18030", "zh-CN"},
        {"zh", "zh-CN"},       {"pt_BR", "pt"},          {"nb_NO.UTF-8", "no"}, {"el_GR.UTF-8", "xu"},
        {"ja_JP.eucJP", "ja"}, {"", "xu"},
        // The portable locale, also with a codeset as containers and minimal systems set it.
        {"C", "en"},           {"POSIX", "en"},          {"C.UTF-8", "en"},     {"C.utf8", "en"},
    };
    for (const auto& [locale, code] : cases)
        EXPECT_EQ(languageCodeForLocale(locale), code) << locale;
}

}  // namespace
}  // namespace vx
