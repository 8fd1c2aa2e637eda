// The desktop services' rules that need no desktop: host command parsing, the URL handler
// choice, the program names "exec" starts and the language codes of locales.

#include "movie/player/HostCommand.h"
#include "platform/DesktopLaunch.h"
#include "platform/SystemInfo.h"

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
}

TEST(SystemInfoTest, LanguageCodesOfLocales)
{
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"zh_TW.UTF-8", "zh-TW"}, {"zh_HK", "zh-TW"}, {"zh_CN.GB18030", "zh-CN"},
        {"zh", "zh-CN"},       {"pt_BR", "pt"},          {"nb_NO.UTF-8", "no"}, {"el_GR.UTF-8", "xu"},
        {"ja_JP.eucJP", "ja"}, {"", "xu"},
    };
    for (const auto& [locale, code] : cases)
        EXPECT_EQ(languageCodeForLocale(locale), code) << locale;
}

}  // namespace
}  // namespace vx
