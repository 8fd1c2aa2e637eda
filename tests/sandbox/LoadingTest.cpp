// Movies of ours loading other movies and variables through the URL queue, under the
// sandbox, on the headless core.

#include "movie/player/PrintRequest.h"
#include "movie/display/DisplayObject.h"
#include "movie/player/UrlQueue.h"
#include "script/PlayerScriptRunner.h"
#include "tests/support/TempDir.h"
#include "net/SandboxLoads.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tests/sandbox/MovieScripts.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/MovieWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vx {
namespace {

using test::getUrl;
using test::getUrlValue;
using test::movieWithBox;
using test::movieWithScript;
using test::traceScript;

// A headless host that records navigation and printing.
class LoadWindow : public HeadlessWindow {
public:
    int32_t navigateUrl(const char* url, const char* target, int32_t, std::string_view) override
    {
        navigations.push_back(std::string(url) + " in " + target);
        return 0;
    }
    // The print dialog is cancelled.
    bool showPrintDialog(PrintRequest& request) override
    {
        printModes.push_back(request.flags);
        printedClips.push_back(request.clip);
        return false;
    }
    std::vector<Timeline*> printedClips;
    std::vector<std::string> navigations;
    std::vector<int32_t> printModes;
};
using LoadHost = NullHostWith<LoadWindow>;

class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
        player = std::make_unique<HeadlessPlayer<LoadHost>>();
        host = &player->host;
        runner = &player->scripts();
        host->setTraceSink([this](const char* text) { traced += std::string(text) + "\n"; });
    }
    void TearDown() override
    {
        player.reset();
        unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               std::streamsize(bytes.size()));
        return "file://" + dir.file(name);
    }
    bool open(const std::vector<uint8_t>& bytes, const std::string& url)
    {
        return host->openRootMovieBytes(bytes.data(), bytes.size(), url);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            player->tick();
    }
    MoviePlayer* level(int32_t n) const
    {
        MoviePlayer* m = CorePlayer::findLevel(host->levels(), n);
        return m && m->hasData() ? m : nullptr;
    }

    test::TempDir dir;
    std::unique_ptr<HeadlessPlayer<LoadHost>> player;
    LoadHost* host = nullptr;
    PlayerScriptRunner* runner = nullptr;
    std::string traced;
};

TEST_F(Loading, LocalMovieLoadsAnotherIntoALevelAndUnloadsIt)
{
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    std::vector<uint8_t> a = getUrl("b.qvm", "_level1");
    std::vector<uint8_t> unload = getUrl("", "_level1");
    MovieHeaderSpec header;
    header.version = 8;
    MovieWriter movie(header);
    movie.frameScript(a);
    movie.frameBreak();
    movie.frameBreak();
    movie.frameScript(unload);
    movie.frameBreak();
    std::vector<uint8_t> bytes = movie.finish();
    ASSERT_TRUE(open(bytes, write("a.qvm", bytes)));

    EXPECT_EQ(level(1), nullptr);  // the request waits for the frame's end
    frames(1);
    ASSERT_NE(level(1), nullptr);
    EXPECT_EQ(level(1)->url(), "file://" + dir.file("b.qvm"));
    EXPECT_EQ(level(1)->securityContext()->sandboxType(), kSandboxLocalWithFile);
    EXPECT_NE(traced.find("b loaded"), std::string::npos);
    frames(1);  // the third frame unloads it
    EXPECT_EQ(level(1), nullptr);
}

TEST_F(Loading, LevelNumbersTooLongForALevelLoadNothing)
{
    // Wrapped round, these would be level 0 (replacing the movie) and level 5.
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    write("c.qvm", movieWithScript(8, traceScript("c loaded")));
    std::vector<uint8_t> a = movieWithBox({getUrlValue("b.qvm", "_level5", 0), getUrlValue("c.qvm", "_level4294967301", 0),
                                           getUrlValue("c.qvm", "_level4294967296", 0), {}, {}});
    ASSERT_TRUE(open(a, write("a.qvm", a)));
    frames(4);
    ASSERT_NE(level(5), nullptr);
    EXPECT_EQ(level(5)->url(), "file://" + dir.file("b.qvm"));
    EXPECT_EQ(level(0)->url(), "file://" + dir.file("a.qvm"));
    EXPECT_EQ(traced, "b loaded\n");
}

TEST_F(Loading, IntervalsOfAnUnloadedMovieGoOn)
{
    // The movie in level 1 starts an interval and is unloaded by the root in its third
    // frame; the interval's function lives on and keeps being called after its movie went.
    const std::string guest = "movie version=8\nscript\n" +
                              test::MiniScript::compile("setInterval(function() { trace('tick'); }, 10);") +
                              "  ClipStop\nend\nframe\n";
    write("b.qvm", assembleMovie(guest));
    std::vector<uint8_t> a = getUrl("b.qvm", "_level1");
    std::vector<uint8_t> unload = getUrl("", "_level1");
    MovieHeaderSpec header;
    header.version = 8;
    MovieWriter movie(header);
    movie.frameScript(a);
    movie.frameBreak();
    movie.frameBreak();
    movie.frameScript(unload);
    movie.frameBreak();
    movie.frameBreak();
    std::vector<uint8_t> bytes = movie.finish();
    ASSERT_TRUE(open(bytes, write("a.qvm", bytes)));
    frames(2);
    EXPECT_EQ(level(1), nullptr);
    EXPECT_EQ(traced.find("handler"), std::string::npos);  // they would run at the next frame
    traced.clear();
    frames(3);
    EXPECT_NE(traced.find("tick"), std::string::npos);
}

TEST_F(Loading, ALevelThatGoesTakesItsClipsWaitingForUnloadWork)
{
    // The movie in level 1 has clips with unload work (a clip action and onUnload
    // handlers). The root unloads that level, or loads another movie into it, in its third
    // frame: the level's clips go with their movie once that work has run. They used to
    // wait at their unload depth, the unloaded movie's clips then running their handlers on
    // its freed records, and the replaced movie's old root clip staying on the stage for good.
    const std::string guest = "movie version=8\n"
                              "sprite 2\nframe\nend\n"
                              "place2 1 id=2 name=red events\n  on 0x4\n    push \"red unloads\"\n"
                              "    TraceValue\n  end\nend\n"
                              "script\n" +
                              test::MiniScript::compile(R"(
                                  red.onUnload = function() { trace("red handler " + this); };
                                  var k = this.createEmptyMovieClip("k", 5);
                                  k.onUnload = function() { trace("k handler " + this._parent); };
                                  trace("b loaded");)") +
                              "  ClipStop\nend\nframe\n";
    write("b.qvm", assembleMovie(guest));
    write("c.qvm", movieWithScript(8, traceScript("c loaded")));
    for (const char* second : {"", "c.qvm"}) {
        MovieHeaderSpec header;
        header.version = 8;
        MovieWriter movie(header);
        movie.frameScript(getUrl("b.qvm", "_level1"));
        movie.frameBreak();
        movie.frameBreak();
        movie.frameScript(getUrl(second, "_level1"));
        movie.frameBreak();
        movie.frameBreak();
        movie.frameBreak();
        std::vector<uint8_t> bytes = movie.finish();
        traced.clear();
        ASSERT_TRUE(open(bytes, write("a.qvm", bytes)));
        frames(4);  // the root is in its last frame, with the unload work of level 1's clips run
        EXPECT_NE(traced.find("b loaded"), std::string::npos) << second;
        if (*second)
            EXPECT_NE(traced.find("c loaded"), std::string::npos) << traced;
        else
            EXPECT_EQ(level(1), nullptr);
        for (DisplayObject* o = host->display().root()->firstChild; o; o = o->nextSibling)
            EXPECT_GE(o->depth, 0) << second;
    }
}

TEST_F(Loading, ALevelThatGoesRunsTheUnloadHandlersOfItsClipsUnderItsOwnMovie)
{
    // The movie in level 1 has a clip with an Unload clip action and an onUnload handler,
    // and a script-made clip with one inside another. Its level goes (unloaded by the root,
    // by its own frame script, or replaced by another movie): every handler runs, in list
    // order and inner clips first, under the movie that goes (its _root still the one that set "who"), and
    // then the movie is gone. A handler may itself load and unload other levels.
    struct Case {
        const char* name;
        const char* rootAction;  // the root's third frame: a request for level 1
        const char* ownScript;   // b's second frame
        const char* kHandler;    // more of k's onUnload
        const char* expected;    // traced after the handlers
        bool level1;             // a movie (c) in level 1 at the end
        bool level2;             // a movie (c) in level 2 at the end
    };
    const char* handlers = "red unloads\nred handler _level1.red b\nn handler _level1.k.n b\nk handler _level1.k b\n";
    const Case cases[] = {
        {"unloaded", "UrlRequest \"\" \"_level1\"", "", "", "", false, false},
        {"replaced", "UrlRequest \"c.qvm\" \"_level1\"", "", "", "c loaded\n", true, false},
        {"unloaded by its own frame", "", "_root.unloadMovie();", "", "", false, false},
        {"a handler loads a level", "UrlRequest \"\" \"_level1\"", "",
         "var l = new MovieClipLoader(); l.loadClip(\"c.qvm\", 2);", "c loaded\n", false, true},
        {"a handler unloads its going level", "UrlRequest \"\" \"_level1\"", "", "_root.unloadMovie(); this.unloadMovie();",
         "", false, false},
        // What the handlers of a level that went ask of that level (by its name or its root)
        // would reach the next movie there: the requests are dropped.
        {"a handler unloads its level's next movie", "UrlRequest \"c.qvm\" \"_level1\"", "",
         "_level1.unloadMovie(); _root.unloadMovie();", "c loaded\n", true, false},
        {"a handler loads into its level over the next movie", "UrlRequest \"c.qvm\" \"_level1\"", "",
         "_level1.loadMovie(\"d.qvm\"); _root.loadMovie(\"d.qvm\");", "c loaded\n", true, false},
    };
    write("d.qvm", movieWithScript(8, traceScript("d loaded")));
    write("c.qvm", movieWithScript(8, traceScript("c loaded")));
    for (const Case& c : cases) {
        const std::string guest =
            "movie version=8\n"
            "sprite 2\nframe\nend\n"
            "place2 1 id=2 name=red events\n  on 0x4\n    push \"red unloads\"\n    TraceValue\n  end\nend\n"
            "script\n" +
            test::MiniScript::compile(std::string(R"(
                who = "b";
                red.onUnload = function() { trace("red handler " + this + " " + _root.who); };
                var k = this.createEmptyMovieClip("k", 5);
                var n = k.createEmptyMovieClip("n", 1);
                n.onUnload = function() { trace("n handler " + this + " " + _root.who); };
                k.onUnload = function() { trace("k handler " + this + " " + _root.who); )") +
                                      c.kHandler + "};") +
            "end\nframe\nscript\n" + test::MiniScript::compile(c.ownScript) + "  ClipStop\nend\nframe\n";
        write("b.qvm", assembleMovie(guest));
        const std::string root = std::string("movie version=8\nscript\n  UrlRequest \"b.qvm\" \"_level1\"\nend\n") +
                                 "frame\nframe\nscript\n  " + c.rootAction + "\n  ClipStop\nend\nframe\nframe\n";
        const std::vector<uint8_t> bytes = assembleMovie(root);
        traced.clear();
        ASSERT_TRUE(open(bytes, write("a.qvm", bytes))) << c.name;
        frames(6);
        EXPECT_EQ(traced, handlers + std::string(c.expected)) << c.name;
        for (auto [n, expected] : {std::pair{1, c.level1}, std::pair{2, c.level2}}) {
            EXPECT_EQ(level(n) != nullptr, expected) << c.name << " level " << n;
            if (level(n)) {
                EXPECT_EQ(level(n)->url(), "file://" + dir.file("c.qvm")) << c.name;
            }
        }
        // The movie that went is deleted, its waiting clips with it.
        int32_t level1 = 0;
        for (StageTimeline* t : host->display().playingTimelines())
            level1 += t && t->isMainTimeline() && t->level() == 1;
        EXPECT_EQ(level1, c.level1 ? 1 : 0) << c.name;
        for (DisplayObject* o = host->display().root()->firstChild; o; o = o->nextSibling)
            EXPECT_GE(o->depth, 0) << c.name;
    }
    // A new root movie comes while the unloaded level waits for its handlers: everything
    // goes at once, that level with it, and nothing of it runs later.
    const std::vector<uint8_t> bytes = assembleMovie(
        "movie version=8\nscript\n  UrlRequest \"b.qvm\" \"_level1\"\nend\nframe\nframe\nscript\n"
        "  UrlRequest \"\" \"_level1\"\n  ClipStop\nend\nframe\n");
    ASSERT_TRUE(open(bytes, write("a.qvm", bytes)));
    frames(2);
    EXPECT_EQ(level(1), nullptr);
    traced.clear();
    ASSERT_TRUE(open(bytes, write("a.qvm", bytes)));
    EXPECT_EQ(traced, "");
}

TEST_F(Loading, LocalWithFileMoviesSendNoQueryAndNoFragment)
{
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    struct Case {
        const char* url;
        bool loads;
    } cases[] = {{"b.qvm?x=1#top", true}, {"?x=1", false}, {"#top", false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> a = movieWithScript(8, getUrl(c.url, "_level2"));
        ASSERT_TRUE(open(a, write("a.qvm", a)));
        frames(1);
        EXPECT_EQ(level(2) != nullptr, c.loads) << c.url;
    }
}

TEST_F(Loading, RemoteMovieMayNotLoadLocalFiles)
{
    const std::string local = write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    std::vector<uint8_t> a = movieWithScript(8, getUrl(local, "_level1"));
    ASSERT_TRUE(open(a, "http://127.0.0.1/a.qvm"));
    EXPECT_EQ(host->levels()->securityContext()->sandboxType(), kSandboxRemote);
    frames(2);
    EXPECT_EQ(level(1), nullptr);
    EXPECT_EQ(traced.find("b loaded"), std::string::npos);
}

TEST_F(Loading, HostCommandsPrintTargetsAndWindowsNeverLoad)
{
    // Trust lists are read once, at the first movie.
    std::filesystem::create_directories(dir.file("VexilPlayerTrust"));
    std::filesystem::create_directories(dir.file("trusted"));
    std::ofstream(dir.file("VexilPlayerTrust/t.cfg")) << dir.file("trusted") << "\n";
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    ActionWriter w;
    for (auto part : {getUrl("QXCommand:quit", "_level1"), getUrl("http://www.example.com/", "_blank"),
                      getUrl("Print:#bmax", "_level0"), getUrl("PrintAsBitmap:#bframe", "_level0")}) {
        w.rawBytes(std::vector<uint8_t>(part.begin(), part.end() - 1));  // without the end mark
    }
    std::vector<uint8_t> a = movieWithScript(8, w.finish());
    // A local-with-file movie reaches no web page and loses the print bounds after '#'.
    ASSERT_TRUE(open(a, write("a.qvm", a)));
    frames(1);
    EXPECT_EQ(level(1), nullptr);
    ASSERT_EQ(host->hostCommands.size(), 1u);
    EXPECT_EQ(host->hostCommands[0], "QXCommand:quit");
    EXPECT_TRUE(host->window().navigations.empty());
    EXPECT_EQ(host->window().printModes, (std::vector<int32_t>{1, 1 | 0x20}));

    // The same movie from a trusted folder.
    host->hostCommands.clear();
    host->window().printModes.clear();
    ASSERT_TRUE(open(a, write("trusted/a.qvm", a)));
    ASSERT_EQ(host->levels()->securityContext()->sandboxType(), kSandboxLocalTrusted);
    frames(1);
    EXPECT_EQ(level(1), nullptr);
    EXPECT_EQ(host->hostCommands.size(), 1u);
    EXPECT_EQ(host->window().navigations, (std::vector<std::string>{"http://www.example.com/ in _blank"}));
    EXPECT_EQ(host->window().printModes, (std::vector<int32_t>{9, 1 | 0x20 | 0x10}));
}

TEST_F(Loading, PrintTargetsNameLevelsAndClips)
{
    ActionWriter w;
    for (auto part : {getUrl("Print:", "box"), getUrl("Print:", "_level0"), getUrl("Print:", "nothing")})
        w.rawBytes(std::vector<uint8_t>(part.begin(), part.end() - 1));  // without the end mark
    std::vector<uint8_t> a = movieWithBox({w.finish()});
    ASSERT_TRUE(open(a, write("a.qvm", a)));
    frames(1);
    Timeline* box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_NE(box, nullptr);
    // A target that names no clip prints the root movie.
    EXPECT_EQ(host->window().printedClips, (std::vector<Timeline*>{box, host->levels(), host->levels()}));
}

TEST_F(Loading, PrintBoundsAndTargetsFromTheRequestingClip)
{
    // Print targets name clips from the requesting clip ("box" and "_level0/box" are the same
    // clip); "#bmax" adds 0x08 to the mode, "#bframe" 0x10, PrintAsBitmap 0x20.
    ActionWriter w;
    for (auto part : {getUrl("Print:#bmax", "_level0/box"), getUrlValue("PrintAsBitmap:#bframe", "box", 0),
                      getUrl("Print:", "/")})
        w.rawBytes(std::vector<uint8_t>(part.begin(), part.end() - 1));  // without the end mark
    std::vector<uint8_t> a = movieWithBox({w.finish()});
    ASSERT_TRUE(open(a, "http://127.0.0.1/a.qvm"));
    frames(1);
    Timeline* box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(host->window().printedClips, (std::vector<Timeline*>{box, box, host->levels()}));
    EXPECT_EQ(host->window().printModes, (std::vector<int32_t>{9, 1 | 0x20 | 0x10, 1}));
}

TEST_F(Loading, AdministratorMayForbidReadingLocalFiles)
{
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    for (bool disabled : {false, true}) {
        // The administrator's settings are read when the first player starts.
        player.reset();
        std::ofstream(dir.file("kqs.cfg")) << "LocalFileReadDisable = " << (disabled ? 1 : 0) << "\n";
        SetUp();
        traced.clear();
        std::vector<uint8_t> a = movieWithScript(8, getUrl("b.qvm", "_level1"));
        ASSERT_TRUE(open(a, write("a.qvm", a)));
        frames(1);
        EXPECT_EQ(level(1) != nullptr, !disabled) << disabled;
        EXPECT_EQ(traced.find("b loaded") != std::string::npos, !disabled) << traced;
    }
}

TEST_F(Loading, LoadsOfLocalFilesForbiddenByTheAdministratorAreToldTheyFailed)
{
    // Whoever waits for such a load hears that it failed, on the next frame as for a missing
    // file, instead of waiting for ever.
    std::ofstream(dir.file("vars.txt")) << "a=1";
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    player.reset();
    std::ofstream(dir.file("kqs.cfg")) << "LocalFileReadDisable = 1\n";
    SetUp();
    traced.clear();
    const std::vector<uint8_t> a = assembleMovie("movie version=8\nscript\n" + test::MiniScript::compile(R"(
        var lv = new LoadVars();
        lv.onData = function(text) { trace("data " + text); };
        trace("load " + lv.load("vars.txt"));
        var mcl = new MovieClipLoader();
        mcl.onLoadError = function(clip, code) { trace("clip " + code); };
        mcl.loadClip("b.qvm", this.createEmptyMovieClip("holder", 1));
        var s = new Sound();
        s.onLoad = function(ok) { trace("sound " + ok); };
        s.loadSound("song.mp3", false);
        trace("asked");)") + "  ClipStop\nend\nframe\nframe\n");
    ASSERT_TRUE(open(a, write("a.qvm", a)));
    frames(1);
    EXPECT_EQ(traced.substr(0, traced.find("asked\n") + 6), "load true\nasked\n");
    frames(2);
    for (const char* told : {"data undefined\n", "clip URLNotFound\n", "sound false\n"})
        EXPECT_NE(traced.find(told), std::string::npos) << told << traced;
    EXPECT_EQ(traced.find("b loaded"), std::string::npos) << traced;
}

TEST_F(Loading, VariablesFromAFileIntoTheRoot)
{
    std::ofstream(dir.file("vars.txt")) << "greeting=hello+there&count=%33&=skipped&plain";
    ActionWriter later;
    later.push({PushItem::string("greeting")});
    later.op(ActionCode::VarRead);
    later.op(ActionCode::TraceValue);
    later.push({PushItem::string("count")});
    later.op(ActionCode::VarRead);
    later.op(ActionCode::TraceValue);
    MovieHeaderSpec header;
    header.version = 8;
    MovieWriter movie(header);
    movie.frameScript(getUrlValue("vars.txt", "_level0", 0x80));
    movie.frameBreak();
    movie.frameBreak();
    movie.frameScript(later.finish());
    movie.frameBreak();
    std::vector<uint8_t> bytes = movie.finish();
    ASSERT_TRUE(open(bytes, write("a.qvm", bytes)));
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    frames(3);
    EXPECT_NE(traced.find("hello there\n3\n"), std::string::npos) << traced;
}

// System.security.allowDomain("other.example") as movies call it.
std::vector<uint8_t> allowDomainScript()
{
    ActionWriter w;
    w.push({PushItem::string("other.example"), PushItem::integerValue(1), PushItem::string("System")});
    w.op(ActionCode::VarRead);
    w.push({PushItem::string("security")});
    w.op(ActionCode::MemberRead);
    w.push({PushItem::string("allowDomain")});
    w.op(ActionCode::MethodCall);
    w.op(ActionCode::TraceValue);
    return w.finish();
}

TEST_F(Loading, AllowDomainOfAMovieGoesToItsContext)
{
    struct Case {
        int32_t version;
        bool remote;
    } cases[] = {{8, false}, {8, true}, {6, true}};
    for (const Case& c : cases) {
        traced.clear();
        std::vector<uint8_t> a = movieWithScript(c.version, allowDomainScript());
        ASSERT_TRUE(open(a, c.remote ? std::string("http://www.example.com/a.qvm") : write("a.qvm", a)));
        if (traced.empty())
            GTEST_SKIP() << "the bootstrap does not run in this script engine";
        EXPECT_EQ(traced, "true\n");
        // Version-8 movies keep the entries on their own context, older ones on the domain.
        SecurityContext* context = host->levels()->securityContext();
        const std::vector<AllowEntry>& list = c.version >= 8 ? context->allowList : context->exactDomain->allowList;
        ASSERT_EQ(list.size(), 1u) << c.version;
        EXPECT_EQ(list[0].url, "http://other.example");
        EXPECT_EQ(list[0].insecure, c.version < 7);
    }
}

TEST(UrlTexts, LevelNamesScriptUrlsAndLocalSplits)
{
    struct Level {
        const char* text;
        bool ok;
        int32_t level;
    } levels[] = {{"_level0", true, 0},   {"_LEVEL12", true, 12}, {"_vexil3", true, 3}, {"_level4/", true, 4},
                  {"_level-1", true, -1}, {"_level1.5", true, 1},  {"_level", false, 0}, {"_level1a", false, 0},
                  {"_level1//", false, 0}, {"_level1.2.3", false, 0}, {"level1", false, 0},
                  {"_level4294967301", true, INT32_MAX}, {"_level-4294967296", true, -INT32_MAX}};
    for (const Level& c : levels) {
        int32_t n = -99;
        EXPECT_EQ(parseLevelName(c.text, n), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.level) << c.text;
        }
    }
    EXPECT_TRUE(isScriptUrl("javascript:alert(1)"));
    EXPECT_TRUE(isScriptUrl("VBScript:x"));
    EXPECT_TRUE(isScriptUrl("script:x"));
    EXPECT_FALSE(isScriptUrl("scrip:x"));
    EXPECT_FALSE(isScriptUrl("http://x/javascript:y"));
    EXPECT_TRUE(isMailtoUrl("  mailto:a@b"));
    EXPECT_FALSE(isMailtoUrl("mailtox:a"));
    EXPECT_TRUE(hasNoPathAfterScheme("http://host"));
    EXPECT_FALSE(hasNoPathAfterScheme("http://host/"));
    bool keep = false;
    EXPECT_EQ(splitLocalUrl("page.html?x=1#top", keep), "page.html");
    EXPECT_TRUE(keep);
    splitLocalUrl("?x=1", keep);
    EXPECT_FALSE(keep);
    const char* prefixes[] = {"http://", "https://", nullptr};
    EXPECT_TRUE(startsWithAnyPrefix(prefixes, "HTTPS://x"));
    EXPECT_FALSE(startsWithAnyPrefix(prefixes, "ftp://x"));
}

// Traces what the names are, one line each.
std::vector<uint8_t> traceNames(std::initializer_list<const char*> names)
{
    ActionWriter w;
    for (const char* name : names) {
        w.push({PushItem::string(name)});
        w.op(ActionCode::VarRead);
        w.op(ActionCode::TraceValue);
    }
    return w.finish();
}

TEST_F(Loading, MovieLoadsIntoAClipThatKeepsItsPlaceAndUnloads)
{
    write("b.qvm", movieWithScript(8, traceNames({"this", "_root", "_parent"})));
    std::vector<uint8_t> a =
        movieWithBox({getUrlValue("b.qvm", "box", 0x40), {}, getUrlValue("", "_level0.box", 0x40)});
    ASSERT_TRUE(open(a, write("a.qvm", a)));
    frames(1);
    Timeline* box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isMainTimeline());  // the clip shows a movie of its own now
    EXPECT_TRUE(box->movie()->inClip);
    EXPECT_EQ(box->movie()->url(), "file://" + dir.file("b.qvm"));
    EXPECT_EQ(box->movie()->securityContext()->sandboxType(), kSandboxLocalWithFile);
    EXPECT_EQ(box->object()->name, "box");
    EXPECT_EQ(box->object()->depth, 1);
    // `_root` and `_parent` of the loaded movie are those of the clip it fills.
    EXPECT_EQ(traced, "_level0.box\n_level0\n_level0\n");
    EXPECT_EQ(CorePlayer::findLevel(host->levels(), 1), nullptr);  // no level was made

    frames(1);  // the third frame unloads the clip: it stays, empty
    box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->movie()->hasData());
    EXPECT_EQ(box->object()->firstChild, nullptr);
    frames(1);  // the root loops to its first frame: the clip fills again
    box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->movie()->hasData());
}

TEST_F(Loading, AClipShowingALoadedMovieIsNotDuplicated)
{
    // The clip is the root of the movie it shows: neither the method nor the action copies
    // it, and the clips at the depths asked for stay.
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    const std::vector<uint8_t> a = assembleMovie(
        "movie version=8\nsprite 1\nend\nplace2 1 id=1 name=box\nscript\n" +
        test::MiniScript::compile(R"(box.loadMovie("b.qvm");)") + "end\nframe\nframe\nscript\n" +
        test::MiniScript::compile(R"(
            this.createEmptyMovieClip("keep", 4);
            this.createEmptyMovieClip("keep2", 5);
            trace(box.duplicateMovieClip("copy", 4));)") +
        "  push \"box\" \"copy2\" 16389\n  ClipDuplicate\n"
        "  push \"box\" \"copy3\" 16390\n  ClipDuplicate\n  ClipStop\nend\nframe\n");
    ASSERT_TRUE(open(a, write("a.qvm", a)));
    frames(3);
    EXPECT_EQ(traced, "b loaded\nundefined\n");
    std::vector<std::string> names;
    for (DisplayObject* o = level(0)->object()->firstChild; o; o = o->nextSibling)
        names.push_back(o->name + "@" + std::to_string(o->depth));
    EXPECT_EQ(names, (std::vector<std::string>{"box@1", "keep@16388", "keep2@16389"}));
}

TEST_F(Loading, ClipTargetsNameClipsLevelsOrNothing)
{
    write("b.qvm", movieWithScript(8, traceScript("b loaded")));
    struct Case {
        const char* target;
        int32_t level;      // the level that gets the movie, -1 none
        bool intoBox;
    } cases[] = {
        {"box", -1, true},
        {"/box", -1, true},
        {"_level3", 3, false},
        {"/", 0, false},       // level 0: the root movie itself is replaced
        {"nothing", -1, false},
    };
    for (const Case& c : cases) {
        traced.clear();
        std::vector<uint8_t> a = movieWithBox({getUrlValue("b.qvm", c.target, 0x40)});
        ASSERT_TRUE(open(a, write("a.qvm", a)));
        frames(1);
        Timeline* box = runner->sandbox().findClip(nullptr, "box");
        EXPECT_EQ(box && box->isMainTimeline(), c.intoBox) << c.target;
        if (c.level >= 0) {
            ASSERT_NE(level(c.level), nullptr) << c.target;
            EXPECT_EQ(level(c.level)->url(), "file://" + dir.file("b.qvm")) << c.target;
        }
        EXPECT_EQ(traced == "b loaded\n", c.intoBox || c.level >= 0) << c.target;
    }
}

TEST_F(Loading, LocalMoviesAskForNetworkAccessInTheirHeader)
{
    auto withAttributes = [](uint32_t attributes, const std::vector<uint8_t>& script) {
        MovieHeaderSpec header;
        header.version = 8;
        MovieWriter movie(header);
        movie.movieAttributes(attributes);
        movie.frameScript(script);
        movie.frameBreak();
        return movie.finish();
    };
    write("file.qvm", withAttributes(0, traceScript("file movie")));
    write("net.qvm", withAttributes(1, traceScript("network movie")));
    // A local movie loads only local movies of its own local sandbox, into levels and clips.
    struct Case {
        uint32_t rootAttributes;
        const char* loads;
        const char* target;
        bool runs;
    } cases[] = {
        {0, "file.qvm", "_level1", true},   {0, "net.qvm", "_level1", false},
        {1, "net.qvm", "_level1", true},    {1, "file.qvm", "_level1", false},
        {0, "net.qvm", "box", false},       {1, "net.qvm", "box", true},
    };
    for (const Case& c : cases) {
        traced.clear();
        const bool clip = std::string(c.target) == "box";
        std::vector<uint8_t> root = movieWithBox({getUrlValue(c.loads, c.target, clip ? 0x40 : 0)}, c.rootAttributes);
        ASSERT_TRUE(open(root, write("root.qvm", root)));
        EXPECT_EQ(host->levels()->securityContext()->sandboxType(),
                  c.rootAttributes ? kSandboxLocalWithNetwork : kSandboxLocalWithFile);
        frames(1);
        const std::string expected = std::string(c.loads) == "net.qvm" ? "network movie\n" : "file movie\n";
        EXPECT_EQ(traced.find(expected) != std::string::npos, c.runs) << c.rootAttributes << " " << c.loads << " " << c.target;
        if (!c.runs) {  // the refusal is told in the trace
            EXPECT_NE(traced.find("refused"), std::string::npos) << traced;
        }
        if (c.runs && !clip) {
            ASSERT_NE(level(1), nullptr);
            EXPECT_EQ(level(1)->securityContext()->sandboxType(),
                      c.rootAttributes ? kSandboxLocalWithNetwork : kSandboxLocalWithFile);
        }
    }
}

TEST_F(Loading, LoaderHearsOfAMovieOfTheOtherLocalSandboxAsAnError)
{
    // A local-with-network movie's MovieClipLoader loads a local-with-file movie: the movie
    // is refused before any frame of it runs, and the loader hears of an error, not of a
    // completion.
    write("file.qvm", movieWithScript(8, traceScript("file movie")));
    const std::vector<uint8_t> root = assembleMovie(
        "movie version=8\nattributes 1\nscript\n" + test::MiniScript::compile(R"(
            this.createEmptyMovieClip("box", 1); mcl = new MovieClipLoader();
            mcl.onLoadComplete = function(t) { trace("complete"); };
            mcl.onLoadInit = function(t) { trace("init"); };
            mcl.onLoadError = function(t, e) { trace("error " + t + " " + e); };
            mcl.loadClip("file.qvm", box);)") + "end\nframe\nframe\nframe\n");
    ASSERT_TRUE(open(root, write("root.qvm", root)));
    frames(3);
    EXPECT_EQ(traced.find("file movie"), std::string::npos) << traced;
    EXPECT_NE(traced.find("error _level0.box LoadNeverCompleted\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("complete"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("init"), std::string::npos) << traced;
}

TEST_F(Loading, PipesAndDevicesAreNotLoadedAsFiles)
{
    // A local movie's loader aims at a named pipe (read, it would hold the player until
    // something writes to it) and at a device that never ends: both loads fail at once as
    // files that cannot be read, and the movie plays on.
    ASSERT_EQ(mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    const std::vector<uint8_t> root = assembleMovie(
        "movie version=8\nscript\n" + test::MiniScript::compile(R"(
            this.createEmptyMovieClip("a", 1); this.createEmptyMovieClip("b", 2); mcl = new MovieClipLoader();
            mcl.onLoadComplete = function(t) { trace("complete " + t); };
            mcl.onLoadError = function(t, e) { trace("error " + t + " " + e); };
            mcl.loadClip("pipe.jpg", a); mcl.loadClip("file:///dev/zero", b);)") +
        "end\nframe\nscript\n" + test::MiniScript::compile("trace('on');") + "ClipStop\nend\nframe\n");
    ASSERT_TRUE(open(root, write("root.qvm", root)));
    frames(3);
    EXPECT_EQ(traced, "on\nerror _level0.a URLNotFound\nerror _level0.b URLNotFound\n");
}

TEST(UrlVariables, DecodesPairs)
{
    struct Case {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a=1&b=%41+c", "a=1;b=A c;"},
        {"plain&=x&c=", "plain=;c=;"},
        {"bad=%zz%4&x=%4", "bad=zx=;"},  // an escape that goes wrong eats what it read
        {"u=%C3%A9", "u=\xC3\xA9;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        decodeUrlVariables(c.text, std::strlen(c.text), 8, false, false,
                           [&](const std::string& n, const std::string& v) { out += n + "=" + v + ";"; });
        EXPECT_EQ(out, c.decoded) << c.text;
    }
    // A NUL byte in a file ends its value's text, and the decoding goes on past it.
    const char withNul[] = "a=1\0x&b=2";
    std::string out;
    decodeUrlVariables(withNul, sizeof(withNul) - 1, 8, false, false,
                       [&](const std::string& n, const std::string& v) { out += n + "=" + v + ";"; });
    EXPECT_EQ(out, "a=1;b=2;");
}

}  // namespace
}  // namespace vx
