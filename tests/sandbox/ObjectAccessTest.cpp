// Script objects between security domains: a movie of one domain loaded into a level or a
// clip of a movie of another cannot read or change the host movie's variables and objects
// until the host allows its domain; movies of one domain, and old movies, see each other; a
// movie's root clip can be named as a value while its members stay closed. The servers are
// our own on 127.0.0.1 (a.test) and 127.0.0.2 (b.test).

#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace vx::test {
namespace {

class ObjectAccess : public NetworkMovieTest {
protected:
    // The host movie at a.test: variables and an object on its root, a clip "box", the
    // given script (an allowDomain call), then the guest loaded into the target (a level
    // name or "box"); its third frame reads the guest and shows its own values again.
    void playHost(int version, const std::string& before, const std::string& guestUrl, const std::string& target,
                  const std::string& readGuest)
    {
        const std::string v = std::to_string(version);
        const std::string source =
            "movie version=" + v + "\n"
            "sprite 2\n  frame\nend\n"
            "place2 1 id=2 name=box\n"
            "script\n" +
            MiniScript::compile("secret = 'a-secret'; obj = { x: 1 }; " + before) +
            "  push \"" + guestUrl + "\" \"" + target + "\"\n  UrlRequestValue " +
            (target.rfind("_level", 0) == 0 ? "0" : "0x40") + "\n"
            "end\nframe\nframe\nscript\n" +
            MiniScript::compile(readGuest + " trace('host ' + secret + ' ' + obj.x);") +
            "  ClipStop\nend\nframe\n";
        play(assembleMovie(source), servers.url("a.test", "/access/host.qvm"));
        nextFrame();
        nextFrame();
        nextFrame();
    }
    // The guest: reads the host's values, tries to change them and keeps one of its own.
    void serveGuest(const char* address, int version)
    {
        const std::string source = "movie version=" + std::to_string(version) + "\nscript\n" +
                                   MiniScript::compile(R"(own = 'guest';
                                       trace(_level0.secret); trace(_level0.obj.x);
                                       trace(_level0 == undefined); trace(_level0.box == undefined);
                                       _level0.secret = 'changed'; _level0.obj.x = 2;)") +
                                   "  ClipStop\nend\nframe\n";
        const std::vector<uint8_t> guest = assembleMovie(source);
        servers.serveFile(address, "access/guest.qvm", std::string(guest.begin(), guest.end()));
    }
};

TEST_F(ObjectAccess, GuestOfAnotherDomainIsKeptOutUntilAllowed)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    struct Case {
        const char* guestHost;
        const char* address;
        int version;
        const char* before;
        const char* target;
        const char* expected;
    } cases[] = {
        // Another domain: nothing of the host's is read or changed; the root is a value,
        // the clip "box" is not.
        {"b.test", "127.0.0.2", 8, "", "_level1",
         "undefined\nundefined\nfalse\ntrue\nhost a-secret 1\n"},
        // Loaded into the clip, the guest's root takes the clip's place: the guest names its
        // own root there.
        {"b.test", "127.0.0.2", 8, "", "box", "undefined\nundefined\nfalse\nfalse\nhost a-secret 1\n"},
        // Allowed by the host: the guest reads and writes.
        {"b.test", "127.0.0.2", 8, "System.security.allowDomain('b.test');", "_level1",
         "a-secret\n1\nfalse\nfalse\nhost changed 2\n"},
        {"b.test", "127.0.0.2", 8, "System.security.allowDomain('b.test');", "box",
         "a-secret\n1\nfalse\nfalse\nhost changed 2\n"},
        // Version 7 keeps the entries on the domain's record, for the player's life.
        {"b.test", "127.0.0.2", 7, "", "_level1", "undefined\nundefined\nfalse\ntrue\nhost a-secret 1\n"},
        {"b.test", "127.0.0.2", 7, "System.security.allowDomain('b.test');", "_level1",
         "a-secret\n1\nfalse\nfalse\nhost changed 2\n"},
        // The same domain.
        {"a.test", "127.0.0.1", 8, "", "_level1", "a-secret\n1\nfalse\nfalse\nhost changed 2\n"},
        // Movies of version 6 follow the same rules; version 5 movies are let through.
        {"b.test", "127.0.0.2", 6, "", "_level1", "\n\nfalse\ntrue\nhost a-secret 1\n"},
        {"b.test", "127.0.0.2", 5, "", "_level1", "a-secret\n1\nfalse\nfalse\nhost changed 2\n"},
    };
    // One player plays every case: an allowDomain call lasts for the rest of its life, so
    // cases that allow nothing come first.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guestHost) + " v" + std::to_string(c.version) + " into " + c.target + " " +
                     c.before);
        traced.clear();
        serveGuest(c.address, c.version);
        playHost(c.version, c.before, servers.url(c.guestHost, "/access/guest.qvm"), c.target, "");
        EXPECT_EQ(traced, c.expected);
    }
}

TEST_F(ObjectAccess, HostReadsTheGuestOnlyWhenTheGuestAllowsIt)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    struct Case {
        const char* guestHost;
        const char* address;
        bool guestAllows;
        const char* expected;
    } cases[] = {{"b.test", "127.0.0.2", false, "undefined\nundefined\nfalse\n"},
                 {"b.test", "127.0.0.2", true, "guest\nin bag\nfalse\n"},
                 {"a.test", "127.0.0.1", false, "guest\nin bag\nfalse\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guestHost) + (c.guestAllows ? " allowing" : ""));
        const std::string source = "movie version=8\nscript\n" +
                                   MiniScript::compile(std::string("own = 'guest'; bag = { n: 'in bag' };") +
                                                       (c.guestAllows ? "System.security.allowDomain('a.test');" : "")) +
                                   "  ClipStop\nend\nframe\n";
        const std::vector<uint8_t> guest = assembleMovie(source);
        servers.serveFile(c.address, "access/guest.qvm", std::string(guest.begin(), guest.end()));
        traced.clear();
        playHost(8, "", servers.url(c.guestHost, "/access/guest.qvm"), "_level1",
                 "trace(_level1.own); trace(_level1.bag.n); trace(_level1 == undefined);");
        // The host's own line comes last.
        EXPECT_EQ(traced, std::string(c.expected) + "host a-secret 1\n");
    }
}

TEST_F(ObjectAccess, GuestTextFieldShowsOnlyVariablesItsMovieMayRead)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The guest binds a text field of its own to the host's variable and shows what the
    // field holds in the frames after: the field reads as the guest's scripts would.
    const std::vector<uint8_t> guest = assembleMovie(
        "movie version=8\nscript\n" +
        MiniScript::compile("this.createTextField('t', 5, 0, 0, 100, 20); t.variable = '_level0.secret';"
                            "f = function() { trace('field ' + t.text); }; setInterval(f, 10);") +
        "  ClipStop\nend\nframe\n");
    struct Case {
        const char* guestHost;
        const char* address;
        const char* before;
        bool shown;
    } cases[] = {{"b.test", "127.0.0.2", "", false},
                 {"a.test", "127.0.0.1", "", true},
                 {"b.test", "127.0.0.2", "System.security.allowDomain('b.test');", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guestHost) + " " + c.before);
        servers.serveFile(c.address, "access/field.qvm", std::string(guest.begin(), guest.end()));
        traced.clear();
        playHost(8, c.before, servers.url(c.guestHost, "/access/field.qvm"), "_level1", "");
        EXPECT_EQ(traced.find("field a-secret\n") != std::string::npos, c.shown) << traced;
    }
}

TEST_F(ObjectAccess, TimelineActionsReachOnlyClipsTheGuestMayTouch)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The guest moves the host's clip by its path, sends it to its second frame by a
    // tell-target and moves the host's root through a tell-target; the host shows where
    // they are. A root may be named by another domain, but not aimed at.
    const std::vector<uint8_t> guest = assembleMovie(
        "movie version=8\nscript\n"
        "  push \"_level0.box\" 0 100\n  PropWrite\n"
        "  TargetFromText \"_level0.box\"\n  FrameGoto 1\n  TargetFromText \"\"\n"
        "  TargetFromText \"_level0\"\n  push \"\" 1 100\n  PropWrite\n  TargetFromText \"\"\n"
        "  ClipStop\nend\nframe\n");
    struct Case {
        const char* guestHost;
        const char* address;
        const char* expected;
    } cases[] = {{"b.test", "127.0.0.2", "0\n1\n0\n"}, {"a.test", "127.0.0.1", "100\n2\n100\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guestHost);
        servers.serveFile(c.address, "access/mover.qvm", std::string(guest.begin(), guest.end()));
        const std::string source = "movie version=8\n"
                                   "sprite 2\n  script\n  ClipStop\n  end\n  frame\n  frame\nend\n"
                                   "place2 1 id=2 name=box\n"
                                   "script\n  push \"" + servers.url(c.guestHost, "/access/mover.qvm") +
                                   "\" \"_level1\"\n  UrlRequestValue 0\nend\nframe\nframe\nscript\n" +
                                   MiniScript::compile("trace(box._x); trace(box._currentframe); trace(_root._y);") +
                                   "  ClipStop\nend\nframe\n";
        traced.clear();
        play(assembleMovie(source), servers.url("a.test", "/access/host.qvm"));
        nextFrame();
        nextFrame();
        nextFrame();
        EXPECT_EQ(traced, c.expected);
    }
}

TEST_F(ObjectAccess, FrameReferencesReachOnlyClipsTheGuestMayTouch)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The guest names the host's fourth frame through the host's root: it calls its
    // actions, or sends the host there. The host stops at its third frame by itself.
    struct Case {
        const char* guestHost;
        const char* address;
        const char* action;
        bool hostFrameRuns;
    } cases[] = {{"b.test", "127.0.0.2", "FrameCall", false},
                 {"b.test", "127.0.0.2", "FrameGotoValue 0", false},
                 {"a.test", "127.0.0.1", "FrameCall", true},
                 {"a.test", "127.0.0.1", "FrameGotoValue 0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guestHost) + " " + c.action);
        const std::vector<uint8_t> guest =
            assembleMovie(std::string("movie version=8\nscript\n  push \"_level0:4\"\n  ") + c.action +
                          "\n  ClipStop\nend\nframe\n");
        servers.serveFile(c.address, "access/caller.qvm", std::string(guest.begin(), guest.end()));
        const std::string source = "movie version=8\nscript\n  push \"" + servers.url(c.guestHost, "/access/caller.qvm") +
                                   "\" \"_level1\"\n  UrlRequestValue 0\nend\nframe\nframe\n"
                                   "script\n  ClipStop\nend\nframe\n"
                                   "script\n  push \"host frame 4 ran\"\n  TraceValue\nend\nframe\n";
        traced.clear();
        play(assembleMovie(source), servers.url("a.test", "/access/host.qvm"));
        for (int i = 0; i < 4; ++i)
            nextFrame();
        EXPECT_EQ(traced.find("host frame 4 ran") != std::string::npos, c.hostFrameRuns) << traced;
    }
}

TEST_F(ObjectAccess, GuestListsTheHostRootOnlyWhenItMayTouchIt)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // for (k in _level0) in the guest: the host's variable names and its clip's name are
    // the host's to keep from other domains.
    const std::vector<uint8_t> guest = assembleMovie(
        "movie version=8\nscript\n  push \"_level0\"\n  VarRead\n  EnumObject\nloop:\n  RegStore 0\n"
        "  push null\n  ValueEqual\n  BranchIf done\n  push \"name \" reg:0\n  TextConcat\n  TraceValue\n"
        "  Branch loop\ndone:\n  ClipStop\nend\nframe\n");
    struct Case {
        const char* guestHost;
        const char* address;
        bool listed;
    } cases[] = {{"b.test", "127.0.0.2", false}, {"a.test", "127.0.0.1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guestHost);
        servers.serveFile(c.address, "access/lister.qvm", std::string(guest.begin(), guest.end()));
        traced.clear();
        playHost(8, "", servers.url(c.guestHost, "/access/lister.qvm"), "_level1", "");
        EXPECT_EQ(traced.find("name secret\n") != std::string::npos, c.listed) << traced;
        EXPECT_EQ(traced.find("name box\n") != std::string::npos, c.listed) << traced;
        EXPECT_EQ(traced.find("name ") != std::string::npos, c.listed) << traced;
    }
}

TEST_F(ObjectAccess, GuestKeepsTheUseOfWhatItsLoadsMake)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // Documents, variables and listener calls that arrive for the guest in later frames are
    // the guest's, though the host's domain owns level 0.
    servers.serveFile("127.0.0.2", "access/doc.xml", "<book title='t'/>");
    servers.serveFile("127.0.0.2", "access/vars.txt", "v=loaded");
    const std::string guestSource =
        "movie version=8\nscript\n" +
        MiniScript::compile("x = new XML(); x.ignoreWhite = true;"
                            "x.onLoad = function(ok) { trace(this.firstChild.nodeName); trace(this.firstChild.attributes.title); };"
                            "x.load('" + servers.url("b.test", "/access/doc.xml") + "');"
                            "lv = new LoadVars(); lv.onLoad = function(ok) { trace(this.v); };"
                            "lv.load('" + servers.url("b.test", "/access/vars.txt") + "');") +
        "  ClipStop\nend\nframe\n";
    const std::vector<uint8_t> guest = assembleMovie(guestSource);
    servers.serveFile("127.0.0.2", "access/loader.qvm", std::string(guest.begin(), guest.end()));
    const std::string source = "movie version=8\nscript\n  push \"" + servers.url("b.test", "/access/loader.qvm") +
                               "\" \"_level1\"\n  UrlRequestValue 0\nend\nframe\nframe\nframe\nframe\n"
                               "script\n  ClipStop\nend\nframe\n";
    play(assembleMovie(source), servers.url("a.test", "/access/host.qvm"));
    for (int i = 0; i < 4; ++i)
        nextFrame();
    EXPECT_NE(traced.find("book\nt\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("loaded\n"), std::string::npos) << traced;
}

TEST_F(ObjectAccess, FunctionsRunUnderTheDomainThatMadeThem)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The host calls a function of the guest's and constructs with one: the function
    // reaches its own domain's `_global` and classes, and reads only what its own domain may
    // read; back in the host, the host's `_global` is there again. The guest lets the host
    // in, not the other way.
    const std::vector<uint8_t> guest = assembleMovie(
        "movie version=8\nscript\n" +
        MiniScript::compile("System.security.allowDomain('a.test');"
                            "_global.who = 'guest global'; _global.Thing = function() { this.k = 'thing'; };"
                            "gf = function() { return _global.who + ' ' + new Thing().k + ' ' + _level0.secret; };"
                            "Maker = function() { this.k = 'made by ' + _global.who; };") +
        "  ClipStop\nend\nframe\n");
    servers.serveFile("127.0.0.2", "access/api.qvm", std::string(guest.begin(), guest.end()));
    playHost(8, "_global.who = 'host global';", servers.url("b.test", "/access/api.qvm"), "_level1",
             "trace(_level1.gf()); trace(_global.who); M = _level1.Maker; made = new M(); trace(made.k);");
    EXPECT_EQ(traced, "guest global thing undefined\nhost global\nmade by guest global\nhost a-secret 1\n");
}

TEST_F(ObjectAccess, FocusListenersGetNullForClipsTheyMayNotReach)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The guest focuses a clip of its own; the host's Selection listener hears of it.
    const std::vector<uint8_t> guest = assembleMovie(
        "movie version=8\nscript\n" +
        MiniScript::compile("l = {}; l.onSetFocus = function(o, n) { trace('guest hears ' + n); };"
                            "Selection.addListener(l); this.createEmptyMovieClip('b1', 1); b1.focusEnabled = true;"
                            "Selection.setFocus(b1);") +
        "  ClipStop\nend\nframe\n");
    struct Case {
        const char* guestHost;
        const char* address;
        const char* hostHears;
    } cases[] = {{"b.test", "127.0.0.2", "host hears null\n"}, {"a.test", "127.0.0.1", "host hears _level1.b1\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guestHost);
        servers.serveFile(c.address, "access/focus.qvm", std::string(guest.begin(), guest.end()));
        const std::string source =
            "movie version=8\nscript\n" +
            MiniScript::compile("l = {}; l.onSetFocus = function(o, n) { trace('host hears ' + n); };"
                                "Selection.addListener(l);") +
            "  push \"" + servers.url(c.guestHost, "/access/focus.qvm") +
            "\" \"_level1\"\n  UrlRequestValue 0\nend\nframe\nframe\nscript\n  ClipStop\nend\nframe\n";
        traced.clear();
        play(assembleMovie(source), servers.url("a.test", "/access/host.qvm"));
        nextFrame();
        nextFrame();
        EXPECT_NE(traced.find("guest hears _level1.b1\n"), std::string::npos) << traced;
        EXPECT_NE(traced.find(c.hostHears), std::string::npos) << traced;
    }
}

TEST_F(ObjectAccess, LoaderKeepsTheUseOfPicturesOfOtherDomains)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // A picture loaded into a clip of the host's is the host's to place, measure and
    // remove, wherever it came from; a method the picture does not have is simply not
    // called.
    fixtures::JpegSpec jpegSpec;
    jpegSpec.width = 64;
    jpegSpec.height = 48;
    fixtures::PngSpec pngSpec;
    pngSpec.width = 20;
    pngSpec.height = 10;
    const fixtures::Bytes jpeg = fixtures::makeJpeg(jpegSpec);
    const fixtures::Bytes png = fixtures::makePng(pngSpec);
    struct Case {
        const char* pictureHost;
        const char* address;
        const char* file;
        const fixtures::Bytes* bytes;
        const char* expected;
    } cases[] = {
        {"b.test", "127.0.0.2", "access/photo.jpg", &jpeg, "40\n64\n40 104\nundefined\nafter\nundefined\n"},
        {"b.test", "127.0.0.2", "access/icon.png", &png, "40\n20\n40 60\nundefined\nafter\nundefined\n"},
        {"a.test", "127.0.0.1", "access/photo.jpg", &jpeg, "40\n64\n40 104\nundefined\nafter\nundefined\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pictureHost) + " " + c.file);
        servers.serveFile(c.address, c.file, std::string(c.bytes->begin(), c.bytes->end()));
        const std::string url = servers.url(c.pictureHost, std::string("/") + c.file);
        const std::string source =
            "movie version=8\nscript\n" +
            MiniScript::compile("this.createEmptyMovieClip('box', 1); box.loadMovie('" + url + "');") +
            "end\nframe\nframe\nscript\n" +
            MiniScript::compile("box._x = 40; trace(box._x); trace(box._width);"
                                "b = box.getBounds(this); trace(b.xMin + ' ' + b.xMax);"
                                "trace(typeof(box.notThere)); box.notThere(); trace('after');"
                                "box.removeMovieClip(); trace(box._name);") +
            "  ClipStop\nend\nframe\n";
        traced.clear();
        play(assembleMovie(source), servers.url("a.test", "/access/host.qvm"));
        nextFrame();
        nextFrame();
        EXPECT_EQ(traced, c.expected);
    }
}

TEST_F(ObjectAccess, GetInstanceAtDepthGivesOnlyClipsTheCallerMayTouch)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The guest asks the host's root for its clip at depth 3 (the method called on the
    // host's root, which the guest may name) and its own root for a clip of its own; the
    // host asks its own root and the guest's. A clip of another domain is not handed out.
    const std::vector<uint8_t> guest = assembleMovie(
        "movie version=8\nscript\n" +
        MiniScript::compile("this.createEmptyMovieClip('mine', 4);"
                            "f = MovieClip.prototype.getInstanceAtDepth;"
                            "trace('guest ' + f.call(_level0, 3) + ' ' + f.call(this, 4));") +
        "  ClipStop\nend\nframe\n");
    struct Case {
        const char* guestHost;
        const char* address;
        const char* before;
        const char* expected;
    } cases[] = {{"b.test", "127.0.0.2", "", "guest undefined _level1.mine\n"},
                 {"a.test", "127.0.0.1", "", "guest _level0.inner _level1.mine\n"},
                 {"b.test", "127.0.0.2", "System.security.allowDomain('b.test');", "guest _level0.inner _level1.mine\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guestHost) + " " + c.before);
        servers.serveFile(c.address, "access/depths.qvm", std::string(guest.begin(), guest.end()));
        traced.clear();
        playHost(8, std::string("this.createEmptyMovieClip('inner', 3);") + c.before,
                 servers.url(c.guestHost, "/access/depths.qvm"), "_level1",
                 "trace('host ' + this.getInstanceAtDepth(3) + ' ' + _level1.getInstanceAtDepth(4));");
        EXPECT_EQ(traced, std::string(c.expected) + "host _level0.inner " +
                              (c.guestHost[0] == 'a' ? "_level1.mine" : "undefined") + "\nhost a-secret 1\n");
    }
}

TEST_F(ObjectAccess, APictureDrawsAGuestOnlyWhenTheGuestMayBeRead)
{
    // The guest, a movie that fills its root red or a red image, is loaded into level 1;
    // the host draws the level into a white picture and reads it back. Another domain's
    // guest is refused (-5) and leaves the picture white unless the movie allows the
    // host's domain.
    struct Case {
        const char* guestHost;
        const char* address;
        const char* guestAllows; // null: the guest is an image
        const char* expected;
    } cases[] = {{"b.test", "127.0.0.2", "", "-5\n16777215\n"},
                 {"b.test", "127.0.0.2", nullptr, "-5\n16777215\n"},
                 {"a.test", "127.0.0.1", "", "0\n16711680\n"},
                 {"a.test", "127.0.0.1", nullptr, "0\n16711680\n"},
                 {"b.test", "127.0.0.2", "System.security.allowDomain('a.test');", "0\n16711680\n"}};
    // One player plays every case: the allowing one comes last, as an allowDomain call
    // lasts for the player's life.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guestHost) + " " + (c.guestAllows ? c.guestAllows : "image"));
        std::vector<uint8_t> guest;
        if (c.guestAllows) {
            guest = assembleMovie("movie version=8\nscript\n" +
                                  MiniScript::compile(std::string("beginFill(16711680); moveTo(0, 0); lineTo(20, 0); "
                                                                  "lineTo(20, 20); lineTo(0, 20); endFill();") +
                                                      c.guestAllows) +
                                  "  ClipStop\nend\nframe\n");
        } else {
            guest = fixtures::encodePngRgba(std::vector<uint32_t>(400, 0xFFFF0000u), 20, 20);
        }
        servers.serveFile(c.address, "access/painted", std::string(guest.begin(), guest.end()));
        traced.clear();
        playHost(8, "", servers.url(c.guestHost, "/access/painted"), "_level1",
                 "BD = vexil.display.BitmapData; p = new BD(10, 10, false, 16777215); trace(p.draw(_level1)); "
                 "trace(p.getPixel(5, 5));");
        EXPECT_EQ(traced, std::string(c.expected) + "host a-secret 1\n");
    }
}

}  // namespace
}  // namespace vx::test
