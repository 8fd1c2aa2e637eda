// Movies of ours loading movies and variables over HTTP from the loopback test servers
// (a.test is 127.0.0.1, b.test 127.0.0.2, c.test 127.0.0.3), under the sandbox and the
// policy files.

#include "net/LoadRequestDownload.h"
#include "net/Sandbox.h"
#include "stream/StorageServices.h"
#include "stream/settings/SettingsManager.h"
#include "tests/sandbox/MovieScripts.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/MovieWriter.h"
#include "tests/support/ImageFixtures.h"
#include "movie/records/Character.h"
#include "render/bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::getUrlValue;
using test::movieWithBox;
using test::traceScript;

std::vector<uint8_t> oneFrame(const std::vector<uint8_t>& script) { return test::movieWithScript(8, script); }

using NetworkLoading = test::NetworkMovieTest;

// The cross-domain questions the settings hold, asked or waiting.
size_t crossDomainQuestions(SettingsManager& settings)
{
    size_t n = 0;
    for (const SettingsManager::Request& r : settings.requests())
        n += r.kind == SettingsManager::kCrossDomain ? 1 : 0;
    return n;
}

TEST_F(NetworkLoading, RemoteMovieLoadsAMovieIntoALevelOverHttp)
{
    const std::vector<uint8_t> b = oneFrame(traceScript("b over http"));
    servers.serveFile("127.0.0.1", "sandbox/b.qvm", std::string(b.begin(), b.end()));
    play(oneFrame(getUrlValue("b.qvm", "_level1", 0)), servers.url("a.test", "/sandbox/a.qvm"));
    MoviePlayer* level1 = CorePlayer::findLevel(host->levels(), 1);
    ASSERT_TRUE(level1 && level1->hasData());
    EXPECT_EQ(level1->url(), servers.url("a.test", "/sandbox/b.qvm"));
    EXPECT_EQ(level1->securityContext()->sandboxType(), kSandboxRemote);
    EXPECT_NE(traced.find("b over http"), std::string::npos);
}

TEST_F(NetworkLoading, MovieLoadsIntoAClipOverHttp)
{
    const std::vector<uint8_t> b = oneFrame(traceScript("b in the clip"));
    servers.serveFile("127.0.0.1", "sandbox/b.qvm", std::string(b.begin(), b.end()));
    play(movieWithBox({getUrlValue("b.qvm", "box", 0x40)}), servers.url("a.test", "/sandbox/a.qvm"));
    Timeline* box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_TRUE(box && box->isMainTimeline());
    EXPECT_EQ(box->movie()->url(), servers.url("a.test", "/sandbox/b.qvm"));
    EXPECT_EQ(box->movie()->securityContext()->sandboxType(), kSandboxRemote);
    EXPECT_NE(traced.find("b in the clip"), std::string::npos);
}

TEST_F(NetworkLoading, PicturesLoadIntoClipsOverHttp)
{
    // A JPEG and a PNG become one-frame movies whose bitmap 1 is the picture.
    struct Case {
        const char* file;
        fixtures::Bytes bytes;
        uint32_t firstPixel; // premultiplied, as the player stores it
    };
    const auto picture = fixtures::makePicture(24, 16, 2, false);
    std::vector<uint32_t> half(24 * 16, 0x80ff0000u);
    const std::vector<Case> cases = {
        {"photo.jpg", fixtures::encodeJpegRgb(picture, 24, 16, 90, false), 0},
        {"half.png", fixtures::encodePngRgba(half, 24, 16), 0x807f0000u},
    };
    for (const Case& c : cases) {
        servers.serveFile("127.0.0.1", std::string("sandbox/") + c.file, std::string(c.bytes.begin(), c.bytes.end()));
        traced.clear();
        play(movieWithBox({getUrlValue(c.file, "box", 0x40)}), servers.url("a.test", "/sandbox/a.qvm"));
        Timeline* box = runner->sandbox().findClip(nullptr, "box");
        ASSERT_TRUE(box && box->isMainTimeline()) << c.file;
        MoviePlayer* movie = box->movie();
        ASSERT_TRUE(movie && movie->hasData()) << c.file;
        Character* character = movie->dictionary().findCharacter(1);
        ASSERT_NE(character, nullptr) << c.file;
        Bitmap* bitmap = movie->decodeBitmap(*character);
        ASSERT_TRUE(bitmap && bitmap->hasPixels()) << c.file;
        EXPECT_EQ(bitmap->width, 24);
        EXPECT_EQ(bitmap->height, 16);
        if (c.firstPixel) {
            bitmap->lock();
            EXPECT_EQ(packColor(bitmap->getPixel(0, 0)), c.firstPixel) << c.file;
            bitmap->unlock();
        }
        ASSERT_NE(movie->dictionary().findCharacter(2), nullptr) << c.file << ": the shape showing the picture";
        EXPECT_EQ(movie->movieVersion(), 8) << c.file;
    }
    // Loaded into a clip of a version-7 movie, a JPEG becomes a version-7 movie; a PNG is
    // not recognised there (no picture, no movie).
    play(movieWithBox({getUrlValue("photo.jpg", "box", 0x40)}, 0, 7), servers.url("a.test", "/sandbox/a.qvm"));
    Timeline* box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_TRUE(box && box->movie() && box->movie()->hasData());
    EXPECT_EQ(box->movie()->movieVersion(), 7);
    play(movieWithBox({getUrlValue("half.png", "box", 0x40)}, 0, 7), servers.url("a.test", "/sandbox/a.qvm"));
    box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_TRUE(box && box->movie());
    EXPECT_EQ(box->movie()->dictionary().findCharacter(1), nullptr);
}

TEST_F(NetworkLoading, AClipEmptiedWhileItsMovieLoadsStopsTheLoad)
{
    // The first frame starts a slow load into the clip, the second empties the clip: the
    // load's movie is gone before its bytes come, and nothing may reach it.
    play(movieWithBox({getUrlValue(servers.url("a.test", "/slow?n=20&ms=50"), "box", 0x40),
                       getUrlValue("", "box", 0x40)}),
         servers.url("a.test", "/sandbox/a.qvm"));
    Timeline* box = runner->sandbox().findClip(nullptr, "box");
    ASSERT_TRUE(box && box->isMainTimeline());
    EXPECT_FALSE(box->movie()->hasData());
    EXPECT_EQ(player->requests().count(), 0u);
}

TEST_F(NetworkLoading, PolicyFilePlacesAreKeptOnlyWhereTheCodeMayRequest)
{
    // System.security.loadPolicyFile from a remote movie fetches the place at the next
    // tick; from a local movie that may read only files the place is not kept (and the
    // call still answers true).
    servers.serveFile("127.0.0.3", "p/policy.xml",
                      "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>");
    const std::string place = servers.url("c.test", "/p/policy.xml");
    const std::vector<uint8_t> movie = assembleMovie(
        "movie version=8\nscript\n"
        "  push \"" + place + "\" 1 \"System\"\n  VarRead\n  push \"security\"\n  MemberRead\n"
        "  push \"loadPolicyFile\"\n  MethodCall\n  TraceValue\n"
        "end\nframe\n");
    for (const bool remote : {false, true}) {
        traced.clear();
        const std::string before = servers.requestLog("c.test");
        play(movie, remote ? servers.url("a.test", "/sandbox/a.qvm") : std::string("file:///nowhere/local.qvm"));
        nextFrame();
        nextFrame();
        const std::string log = servers.requestLog("c.test").substr(before.size());
        EXPECT_EQ(traced, "true\n");
        EXPECT_EQ(log.find("/p/policy.xml") != std::string::npos, remote) << log;
    }
}

TEST_F(NetworkLoading, VariablesFromAnotherDomainNeedItsPolicyAlsoAfterARedirect)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    servers.serveFile("127.0.0.2", "sandbox/vars.txt", "from=b");
    servers.serveFile("127.0.0.3", "sandbox/vars.txt", "from=c");
    servers.serveFile("127.0.0.1", "sandbox/vars.txt", "own=a");
    struct Case {
        const char* host;
        const char* name;
        const char* value;
    } cases[] = {{"a.test", "own", "a"}, {"b.test", "from", "b"}, {"c.test", "from", ""}};
    // Into the root, and into a clip of the root (the clip's movie is the one asked about).
    for (const char* target : {"_level0", "box"}) {
        const bool clip = std::string(target) == "box";
        for (const Case& c : cases) {
            play(movieWithBox({getUrlValue(servers.url(c.host, "/sandbox/vars.txt"), target, clip ? 0xC0 : 0x80)}),
                 servers.url("a.test", "/sandbox/a.qvm"));
            EXPECT_EQ(variable((clip ? std::string("/box:") : std::string()) + c.name), c.value)
                << c.host << " into " << target;
        }
    }
    // The movie's own domain answers with a redirect: the final host decides, and a refusal
    // is told.
    for (const Case& c : cases) {
        traced.clear();
        const std::string url = servers.url("a.test", "/redirect?to=" + servers.url(c.host, "/sandbox/vars.txt"));
        play(oneFrame(getUrlValue(url, "_level0", 0x80)), servers.url("a.test", "/sandbox/a.qvm"));
        EXPECT_EQ(variable(c.name), c.value) << "redirected to " << c.host;
        EXPECT_EQ(traced.find("refused") != std::string::npos, *c.value == 0) << traced;
    }
}

TEST_F(NetworkLoading, ALoadedMovieIsAMovieClipOfItsOwnDomainWhoeverNamesItFirst)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The movie's frame 1 stops it; frame 2 would say so if it played on. Its root clip may
    // be made before its own code runs: for the variables of its URL's query (a redirect
    // keeps the query), or for a loader's listener of the host's, before its header tells
    // its version.
    for (int version : {6, 8}) {
        const std::vector<uint8_t> guest = assembleMovie(
            "movie version=" + std::to_string(version) + "\nscript\n" +
            test::MiniScript::compile("trace((this.stop == undefined) + ' ' + (this instanceof MovieClip)); stop();") +
            "end\nframe\nscript\n" + test::MiniScript::compile("trace('played on');") + "end\nframe\nframe\n");
        const std::string file = "sandbox/stopper" + std::to_string(version) + ".qvm";
        servers.serveFile("127.0.0.1", file, std::string(guest.begin(), guest.end()));
        servers.serveFile("127.0.0.2", file, std::string(guest.begin(), guest.end()));
    }
    const std::string a = servers.url("a.test", "/sandbox/stopper8.qvm");
    const std::string b = servers.url("b.test", "/sandbox/stopper8.qvm");
    struct Case {
        std::string url;
        bool byLoader;  // a MovieClipLoader into the clip "box", else into level 1
        const char* expected;
    } cases[] = {
        {a + "?v=1", false, "false true\n"},
        {b + "?v=1", false, "false true\n"},
        {servers.url("a.test", "/redirect?to=" + a), false, "false true\n"},
        {servers.url("a.test", "/redirect?to=" + b), false, "false true\n"},
        {a, true, "start box\nfalse true\n"},
        {b, true, "start box\nfalse true\n"},
        {servers.url("b.test", "/sandbox/stopper6.qvm"), true, "start box\nfalse true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.byLoader ? " by a loader" : ""));
        const std::string load =
            c.byLoader ? test::MiniScript::compile("l = {}; l.onLoadStart = function(t) { trace('start ' + t._name); };"
                                                   "mcl = new MovieClipLoader(); mcl.addListener(l);"
                                                   "mcl.loadClip('" + c.url + "', box);")
                       : "  push \"" + c.url + "\" \"_level1\"\n  UrlRequestValue 0\n";
        traced.clear();
        play(assembleMovie("movie version=8\nsprite 2\n  frame\nend\nplace2 1 id=2 name=box\nscript\n" + load +
                           "  ClipStop\nend\nframe\n"),
             servers.url("a.test", "/sandbox/a.qvm"));
        for (int i = 0; i < 4; ++i)
            nextFrame();
        EXPECT_EQ(traced, c.expected);
    }
}

TEST_F(NetworkLoading, ADownloadRedirectedElsewhereNeedsThePolicyOfItsFinalHost)
{
    struct Recorder : DownloadTransfer {
        void onOpen() override {}
        void onProgress(uint64_t, int64_t) override {}
        void onComplete() override { log += "complete;"; }
        void onIOError() override { log += "ioerror;"; }
        void onSecurityError() override { log += "security;"; }
        std::string log;
    };
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        servers.serveFile(address, "sandbox/song.txt", std::string("from ") + address);
    // The file reference belongs to a movie of a.test.
    auto* sandbox = dynamic_cast<SecurityManager*>(&host->security());
    ASSERT_NE(sandbox, nullptr);
    SecurityContext* requester = sandbox->contextForMovie(servers.url("a.test", "/sandbox/a.qvm").c_str(), 8, 1);
    ASSERT_NE(requester, nullptr);
    test::TempDir dir;
    struct Case {
        const char* host;
        const char* log;
        const char* saved;
    } cases[] = {{"a.test", "complete;", "from 127.0.0.1"},
                 {"b.test", "complete;", "from 127.0.0.2"},
                 {"c.test", "security;", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string destination = dir.file(std::string(c.host) + ".txt");
        Recorder transfer;
        auto* download = new FileDownloadRequest(player->requests(), host, &transfer, destination);
        const std::string url = servers.url("a.test", "/redirect?to=" + servers.url(c.host, "/sandbox/song.txt"));
        download->init(Url::fromText(url.c_str()), nullptr, 0, nullptr, 0, 0);
        download->setRecheckFor(requester);
        ASSERT_TRUE(download->open());
        EXPECT_TRUE(runNetworkUntil([&] {
            host->urlQueue().process(false);
            player->requests().purgeFinished();
            return player->requests().count() == 0;
        }));
        EXPECT_EQ(transfer.log, c.log);
        EXPECT_EQ(std::filesystem::exists(destination), c.saved != nullptr);
        if (c.saved) {
            std::ostringstream text;
            text << std::ifstream(destination).rdbuf();
            EXPECT_EQ(text.str(), c.saved);
        }
    }
}

TEST_F(NetworkLoading, ALoaderListenerMayEndTheLoadItHearsOf)
{
    // While the loader tells of the first block of a slow answer, its listener empties,
    // removes or loads again into the target clip, or unloads the movie: the load ends
    // there, once.
    const std::string loader = R"(
        l = new MovieClipLoader();
        o = new Object();
        o.onLoadError = function(c, e, s) { trace('error ' + c + ' ' + e + ' ' + s); };
        o.onLoadInit = function(c) { trace('init ' + c); };
        l.addListener(o);
        this.createEmptyMovieClip('box', 1);
        l.loadClip('/slow?n=4&ms=50', box);
    )";
    struct Case {
        const char* onProgress;
        const char* expected;
    } cases[] = {
        {"box.removeMovieClip();", "error undefined LoadNeverCompleted 200\n"},
        {"l.unloadClip(box);", "error _level0.box LoadNeverCompleted 200\n"},
        // The whole movie goes; the loader still hears, with no clip left.
        {"l.unloadClip(0);", "error undefined LoadNeverCompleted 200\n"},
        {"l.loadClip('/slow?n=1&ms=1', box);", "error _level0.box LoadNeverCompleted 200\ninit _level0.box\n"},
    };
    for (const Case& c : cases) {
        traced.clear();
        const std::string script = loader + "o.onLoadProgress = function() { o.onLoadProgress = null; " + c.onProgress + " };";
        play(assembleMovie("movie version=8\nscript\n" + test::MiniScript::compile(script) + "end\nframe\nframe\nframe\n"),
             servers.url("a.test", "/sandbox/a.qvm"));
        nextFrame();
        EXPECT_EQ(traced, c.expected) << c.onProgress;
    }
}

TEST_F(NetworkLoading, ContentWhoseBodyNeverEndsFailsPastTheBufferedLimit)
{
    // A picture, other content into a clip and an event sound are kept whole until their
    // stream ends: a server that never ends the body makes the load fail at the limit, and
    // the movie is told as of any failed load.
    host->setBufferedContentLimit(size_t(1) << 20);
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {R"(l = new MovieClipLoader(); o = new Object(); l.addListener(o);
            o.onLoadError = function(c, e, s) { trace('error ' + c + ' ' + e + ' ' + s); };
            o.onLoadInit = function(c) { trace('init ' + c); };
            this.createEmptyMovieClip('box', 1); l.loadClip('/endless?kind=jpeg', box);)",
         "error _level0.box LoadNeverCompleted 200\n"},
        {R"(l = new MovieClipLoader(); o = new Object(); l.addListener(o);
            o.onLoadError = function(c, e, s) { trace('error ' + c + ' ' + e + ' ' + s); };
            this.createEmptyMovieClip('box', 1); l.loadClip('/endless?kind=png', box);)",
         "error _level0.box LoadNeverCompleted 200\n"},
        {R"(l = new MovieClipLoader(); o = new Object(); l.addListener(o);
            o.onLoadError = function(c, e, s) { trace('error ' + c + ' ' + e + ' ' + s); };
            this.createEmptyMovieClip('box', 1); l.loadClip('/endless', box);)",
         "error _level0.box LoadNeverCompleted 200\n"},
        {R"(s = new Sound(); s.onLoad = function(ok) { trace('sound ' + ok); }; s.loadSound('/endless', false);)",
         "sound false\n"},
    };
    for (const Case& c : cases) {
        traced.clear();
        play(assembleMovie("movie version=8\nscript\n" + test::MiniScript::compile(c.script) + "end\nframe\nframe\nframe\n"),
             servers.url("a.test", "/sandbox/a.qvm"));
        ASSERT_TRUE(playUntil([&] { return traced.find(c.expected) != std::string::npos; }, 20000)) << c.script << traced;
        EXPECT_NE(traced.find("Loaded content longer than 1 MB, not loaded: "), std::string::npos) << traced;
        Timeline* box = runner->sandbox().findClip(nullptr, "box");
        if (box && box->movie() && box->movie() != host->level0()) {
            EXPECT_EQ(box->movie()->intake().contentBuffer(), nullptr) << c.script;
            EXPECT_FALSE(box->movie()->hasData()) << c.script;
        }
    }
}

TEST_F(NetworkLoading, TextWhoseBodyNeverEndsFailsPastTheVariablesLimit)
{
    // Text and variables are kept whole until their stream ends: past the limit the load
    // fails at once (its object hears onData with nothing) and its transfer stops, rather
    // than reading and dropping a body that never ends.
    const char* scripts[] = {
        "v = new LoadVars(); v.onData = function(d) { trace('vars ' + d); }; v.load('/endless');",
        "x = new XML(); x.onData = function(d) { trace('xml ' + d); }; x.load('/endless');",
        "this.createEmptyMovieClip('box', 1); loadVariables('/endless', box);",
    };
    const char* expected[] = {"vars undefined\n", "xml undefined\n", ""};
    for (size_t i = 0; i < 3; ++i) {
        traced.clear();
        play(assembleMovie("movie version=8\nscript\n" + test::MiniScript::compile(scripts[i]) + "end\nframe\nframe\n"),
             servers.url("a.test", "/sandbox/a.qvm"));
        ASSERT_TRUE(playUntil([&] { return player->requests().count() == 0; }, 20000)) << scripts[i] << traced;
        EXPECT_EQ(traced, "Loaded variables longer than 16 MB, not loaded: " + servers.url("a.test", "/endless") +
                              "\n" + expected[i])
            << scripts[i];
    }
}

TEST_F(NetworkLoading, ALoadWhoseClipGoesIsToldOfOnceTheClipHasGone)
{
    // A second load into the clip empties it while the first is under way: the first load's
    // error reaches its listeners after the clip was emptied and filled again, and what
    // they do there (remove the clip's parent, place another clip at its depth, load again)
    // cannot pull the clip out from under its emptying.
    const std::vector<uint8_t> child = assembleMovie("movie version=8\nscript\n" + test::MiniScript::compile("x = 5;") + "end\nframe\n");
    servers.serveFile("127.0.0.1", "sandbox/child.qvm", std::string(child.begin(), child.end()));
    const std::string loader = R"(
        l = new MovieClipLoader();
        o = new Object();
        o.onLoadInit = function(c) { trace('init ' + c + ' ' + c.x); };
        l.addListener(o);
        this.createEmptyMovieClip('holder', 1);
        holder.createEmptyMovieClip('box', 1);
        l.loadClip('/slow?n=20&ms=50', holder.box);
        l.loadClip('child.qvm', holder.box);
        o.onLoadError = function(c, e, s) { trace('error ' + c + ' ' + e + ' ' + s); o.onLoadError = null; )";
    struct Case {
        const char* onError;
        const char* expected;
    } cases[] = {
        {"_root.holder.removeMovieClip();", "error _level0.holder.box URLNotFound 0\n"},
        {"_root.holder.createEmptyMovieClip('box', 1);", "error _level0.holder.box URLNotFound 0\n"},
        {"l.loadClip('child.qvm', c);", "error _level0.holder.box URLNotFound 0\ninit _level0.holder.box 5\n"},
    };
    for (const Case& c : cases) {
        traced.clear();
        const std::string script = loader + c.onError + " };";
        play(assembleMovie("movie version=8\nscript\n" + test::MiniScript::compile(script) + "  ClipStop\nend\nframe\n"),
             servers.url("a.test", "/sandbox/a.qvm"));
        nextFrame();
        nextFrame();
        EXPECT_EQ(traced, c.expected) << c.onError;
        EXPECT_EQ(player->requests().count(), 0u) << c.onError;
    }
}

TEST_F(NetworkLoading, ALoaderHearsOfALoadTheSandboxRefusedAsAnUrlNotFound)
{
    // A remote movie may not load a local file: its loader hears of the failure with one of
    // the two error codes it knows, before any start.
    const std::string script = R"(
        l = new MovieClipLoader();
        l.onLoadStart = function(c) { trace('start ' + c); };
        l.onLoadError = function(c, e, s) { trace('error ' + c + ' ' + e + ' ' + s); };
        this.createEmptyMovieClip('box', 1);
        l.loadClip('file:///tmp/child.qvm', box);
    )";
    play(assembleMovie("movie version=8\nscript\n" + test::MiniScript::compile(script) + "  ClipStop\nend\nframe\n"),
         servers.url("a.test", "/sandbox/a.qvm"));
    nextFrame();
    EXPECT_NE(traced.find("refused"), std::string::npos) << traced;
    EXPECT_NE(traced.find("error _level0.box URLNotFound 0\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("start"), std::string::npos) << traced;
}

TEST_F(NetworkLoading, TheLegacyDomainQuestionIsAskedOnceForTheMoviesDomain)
{
    // An old movie at www.b.test reads data of b.test, which has no policy file (nothing
    // listens on port 1): the two share their superdomain, so the user is asked. Loads that
    // arrive while the question is up wait for its answer, and later ones take it without
    // asking again.
    SettingsManager& settings = player->assembly().storage()->settings();
    auto questions = [&] { return crossDomainQuestions(settings); };
    auto load = [](const char* name) {
        return std::string(name) + " = new LoadVars(); " + name + ".onLoad = function(ok) { trace('" + name +
               " ' + ok); }; " + name + ".load('http://b.test:1/legacy/" + name + ".txt');";
    };
    auto movie = [&](const std::string& script) {
        return assembleMovie("movie version=6\nscript\n" + test::MiniScript::compile(script) + "  ClipStop\nend\nframe\n");
    };
    const std::vector<uint8_t> first = movie(load("one") + load("two"));
    ASSERT_TRUE(host->openRootMovieBytes(first.data(), first.size(), servers.url("www.b.test", "/legacy/m.qvm")));
    ASSERT_TRUE(playUntil([&] { return questions() > 0; }));
    playUntil([] { return false; }, 500);  // time enough for a second question, if one came
    EXPECT_EQ(questions(), 1u);

    ASSERT_TRUE(settings.dialogShown());
    ScriptValue allow;
    allow.setStringVersioned(&runner->sandbox(), "allow", 8);
    settings.answer(allow);
    ASSERT_TRUE(playUntil([&] { return traced.find("one ") != std::string::npos &&
                                       traced.find("two ") != std::string::npos; }));
    EXPECT_EQ(questions(), 0u);
    // Both were allowed: they failed at the server, not at the sandbox.
    EXPECT_EQ(traced.find("refused"), std::string::npos) << traced;
    EXPECT_FALSE(settings.dialogShown());

    // A later movie of that domain takes the answer given; asked again, its load would now
    // be refused.
    settings.setAutomaticAnswer(false);
    traced.clear();
    const std::vector<uint8_t> second = movie(load("three"));
    ASSERT_TRUE(host->openRootMovieBytes(second.data(), second.size(), servers.url("www.b.test", "/legacy/n.qvm")));
    ASSERT_TRUE(playUntil([&] { return traced.find("three ") != std::string::npos; }));
    EXPECT_EQ(traced.find("refused"), std::string::npos) << traced;
}

TEST_F(NetworkLoading, ALegacyDomainQuestionDroppedUnansweredIsAskedAgain)
{
    // The question is up when a new root movie of the same domain replaces the one that
    // asked: the question goes with it, and the new movie's load is asked about afresh.
    SettingsManager& settings = player->assembly().storage()->settings();
    auto questions = [&] { return crossDomainQuestions(settings); };
    auto movie = [&](const char* name) {
        return assembleMovie("movie version=6\nscript\n" +
                             test::MiniScript::compile(std::string("v = new LoadVars(); v.onLoad = function(ok) { "
                                                                   "trace('") + name + " ' + ok); }; v.load('http://b.test:1/legacy/" +
                                                       name + ".txt');") +
                             "  ClipStop\nend\nframe\n");
    };
    const std::vector<uint8_t> first = movie("one");
    ASSERT_TRUE(host->openRootMovieBytes(first.data(), first.size(), servers.url("www.b.test", "/legacy/m.qvm")));
    ASSERT_TRUE(playUntil([&] { return questions() == 1; }));

    const std::vector<uint8_t> second = movie("two");
    ASSERT_TRUE(host->openRootMovieBytes(second.data(), second.size(), servers.url("www.b.test", "/legacy/n.qvm")));
    ASSERT_TRUE(playUntil([&] { return questions() == 1 && settings.dialogShown(); }));
    ScriptValue allow;
    allow.setStringVersioned(&runner->sandbox(), "allow", 8);
    settings.answer(allow);
    ASSERT_TRUE(playUntil([&] { return traced.find("two ") != std::string::npos; }));
    EXPECT_EQ(traced.find("refused"), std::string::npos) << traced;
}

TEST_F(NetworkLoading, ALevelUnloadedWhileItsDataWaitsForTheLegacyQuestionLeavesTheQuestionSafe)
{
    // An old movie of b.test in level 1 reads data of www.b.test into its own level; the
    // policy file named for www.b.test is slow, so the decision (and then the legacy
    // question about the movie's domain) comes after level 1 was unloaded.
    SettingsManager& settings = player->assembly().storage()->settings();
    auto questions = [&] { return crossDomainQuestions(settings); };
    // Script lines as an authoring tool writes them: loadMovieNum, loadVariablesNum and
    // unloadMovieNum are get-URL requests.
    auto movie = [&](const std::string& lines) {
        return assembleMovie("movie version=6\nscript\n" + lines + "  ClipStop\nend\nframe\n");
    };
    auto request = [](const std::string& url, const char* target, int32_t flags) {
        return "push \"" + url + "\" \"" + target + "\"\nUrlRequestValue " + std::to_string(flags) + "\n";
    };
    // The child reads the data into its own level, then unloads that level.
    const std::vector<uint8_t> child = movie(request(servers.url("www.b.test", "/legacy/data.txt"), "_level1", 0x80) +
                                             test::MiniScript::compile("trace('child');") + request("", "_level1", 0));
    servers.serveFile("127.0.0.2", "legacy/child.qvm", std::string(child.begin(), child.end()));
    const std::vector<uint8_t> root = movie(
        test::MiniScript::compile("System.security.loadPolicyFile('" + servers.url("www.b.test", "/slow?n=20&ms=50") + "');") +
        request("child.qvm", "_level1", 0));
    ASSERT_TRUE(host->openRootMovieBytes(root.data(), root.size(), servers.url("b.test", "/legacy/m.qvm")));
    // The domain may hold an answer from an earlier movie: then no question comes, and the
    // decision reads the domain's answer instead.
    playUntil([&] {
        return questions() > 0 || (traced.find("child\n") != std::string::npos && player->requests().count() == 0);
    });
    EXPECT_NE(traced.find("child\n"), std::string::npos) << traced;
    if (questions() > 0) {
        ScriptValue allow;
        allow.setStringVersioned(&runner->sandbox(), "allow", 8);
        settings.answer(allow);
    }
    for (int32_t i = 0; i < 10; ++i)
        nextFrame();
    EXPECT_EQ(CorePlayer::findLevel(host->levels(), 1), nullptr);
}

}  // namespace
}  // namespace vx
