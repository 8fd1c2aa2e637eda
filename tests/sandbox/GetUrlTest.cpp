// The get-URL actions as movies use them (getURL, loadMovie, loadVariables with a method),
// played from the loopback HTTP servers: what each request carries and where it loads.

#include "movie/display/DisplayObject.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"

namespace vx::test {
namespace {

class GetUrlTest : public NetworkMovieTest {
protected:
    // A movie of one frame running the script lines (qvmasm), then stopping.
    static std::vector<uint8_t> movie(const std::string& script)
    {
        return assembleMovie("movie version=8\nscript\n" + script + "  ClipStop\nend\nframe\nframe\n");
    }
    std::string log() { return servers.requestLog("a.test"); }
};

TEST_F(GetUrlTest, VariablesTravelInTheQueryOrTheBody)
{
    // The clip's variables (not those named with '$') follow a URL without a path after a
    // '/', after '&' when the URL has a query already; POST sends them as the body; a URL
    // of mail never carries a body.
    const std::string host = servers.url("a.test", "");
    play(movie("  push \"a\" 1\n  VarWrite\n  push \"b\" 2\n  VarWrite\n  push \"$c\" 3\n  VarWrite\n"
               "  push \"" + host + "\" \"_level0\"\n  UrlRequestValue 0x81\n"
               "  push \"" + host + "/echo?x=1\" \"_level0\"\n  UrlRequestValue 0x81\n"
               "  push \"" + host + "/echo\" \"_level0\"\n  UrlRequestValue 0x82\n"),
         servers.url("a.test", "/m/movie.qvm"));
    const std::string requests = log();
    EXPECT_NE(requests.find("\"method\": \"GET\", \"path\": \"/?a=1&b=2\""), std::string::npos) << requests;
    EXPECT_NE(requests.find("\"method\": \"GET\", \"path\": \"/echo?x=1&a=1&b=2\""), std::string::npos) << requests;
    EXPECT_NE(requests.find("\"method\": \"POST\", \"path\": \"/echo\""), std::string::npos) << requests;
    EXPECT_NE(requests.find("\"body\": \"a=1&b=2\""), std::string::npos) << requests;
    EXPECT_EQ(requests.find("$c"), std::string::npos) << requests;
}

TEST_F(GetUrlTest, LoadTargetsOfAMovieInALevel)
{
    // A movie in level 3 loads into "/", its own level's root, and so replaces itself; an
    // empty target names no clip and loads nothing; a clip name loads into that clip.
    const std::vector<uint8_t> next = movie("  push \"next\"\n  TraceValue\n");
    servers.serveFile("127.0.0.1", "m/next.qvm", std::string(next.begin(), next.end()));
    const std::vector<uint8_t> inLevel = movie("  push \"level 3\"\n  TraceValue\n"
                                               "  push \"next.qvm\" \"\"\n  UrlRequestValue 0x40\n"
                                               "  push \"next.qvm\" \"/\"\n  UrlRequestValue 0x40\n");
    servers.serveFile("127.0.0.1", "m/three.qvm", std::string(inLevel.begin(), inLevel.end()));
    play(movie("  push \"three.qvm\" \"_level3\"\n  UrlRequestValue 0\n"), servers.url("a.test", "/m/root.qvm"));
    nextFrame();
    EXPECT_EQ(traced, "level 3\nnext\n");
    MoviePlayer* three = CorePlayer::findLevel(host->levels(), 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->url(), servers.url("a.test", "/m/next.qvm"));
    EXPECT_EQ(host->levels()->url(), servers.url("a.test", "/m/root.qvm"));  // level 0 stays
    const std::string requests = log();
    EXPECT_EQ(requests.find("\"path\": \"/m/next.qvm\""), requests.rfind("\"path\": \"/m/next.qvm\"")) << requests;
}

TEST_F(GetUrlTest, LoadTargetsUnderALockedRoot)
{
    // Clip a sets its own `_lockroot` and loads into "/" (by the action, or by its loadMovie
    // method, which names the clip by its `_target`, or by a MovieClipLoader given the clip).
    // From version 8 "/" is the locked clip itself, so the load replaces a; a version-7
    // movie loads into its level as before.
    const std::vector<uint8_t> next = movie("  push \"next\"\n  TraceValue\n");
    servers.serveFile("127.0.0.1", "m/next.qvm", std::string(next.begin(), next.end()));
    struct Case {
        int version;
        const char* load;
        bool levelReplaced;
    };
    const Case cases[] = {
        {7, "  push \"next.qvm\" \"/\"\n  UrlRequestValue 0x40\n", true},
        {8, "  push \"next.qvm\" \"/\"\n  UrlRequestValue 0x40\n", false},
        {8, "  push \"next.qvm\" 1 \"this\"\n  VarRead\n  push \"loadMovie\"\n  MethodCall\n  Discard\n", false},
        {8,
         "  push \"this\"\n  VarRead\n  push \"next.qvm\" 2 0 \"MovieClipLoader\"\n  FuncConstruct\n"
         "  push \"loadClip\"\n  MethodCall\n  Discard\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        const std::string source = "movie version=" + std::to_string(c.version) +
                                   "\n"
                                   "sprite 2\n"
                                   "  script\n"
                                   "  push \"this\"\n  VarRead\n  push \"_lockroot\" true\n  MemberWrite\n"
                                   "  end\n"
                                   "  frame\n"
                                   "  script\n" + std::string(c.load) + "  ClipStop\n  end\n"
                                   "  frame\n"
                                   "end\n"
                                   "place2 1 id=2 name=a\n"
                                   "frame\n";
        traced.clear();
        play(assembleMovie(source), servers.url("a.test", "/m/root.qvm"));
        nextFrame();
        nextFrame();
        EXPECT_EQ(traced, "next\n");
        EXPECT_EQ(host->levels()->url(),
                  servers.url("a.test", c.levelReplaced ? "/m/next.qvm" : "/m/root.qvm"));
    }
}

TEST_F(GetUrlTest, VariablesThatArriveTellTheClipTheyFilled)
{
    // loadVariables into a clip with clip actions, into a clip with an onData handler and
    // into level 0: each target hears its data event once its variables are in.
    servers.serveFile("127.0.0.1", "m/vars.txt", "name=Ann");
    const std::string root =
        "movie version=8\n"
        "sprite 2\n  frame\nend\n"
        "place2 1 id=2 name=old events\n"
        "  on 0x100\n    push \"old \" \"name\"\n    VarRead\n    ValueAdd\n    TraceValue\n  end\n"
        "end\n"
        "script\n" +
        MiniScript::compile(R"(this.createEmptyMovieClip("box", 2);
            box.onData = function() { trace("box " + this.name); };
            this.onData = function() { trace("root " + this.name); };
            old.loadVariables("vars.txt"); box.loadVariables("vars.txt");)") +
        "  push \"vars.txt\" \"_level0\"\n  UrlRequestValue 0x80\n  ClipStop\nend\nframe\nframe\n";
    play(assembleMovie(root), servers.url("a.test", "/m/root.qvm"));
    nextFrame();
    for (const char* line : {"old Ann\n", "box Ann\n", "root Ann\n"}) {
        EXPECT_NE(traced.find(line), std::string::npos) << traced;
        EXPECT_EQ(traced.find(line), traced.rfind(line)) << traced;
    }
}

TEST_F(GetUrlTest, VariablesForAnEmptyLevelOpenIt)
{
    // loadVariablesNum into a level that holds no movie opens the level with a root clip at
    // the level's depth and stores the variables there, where level 0's scripts read them:
    // variables from the movie's own server and from one whose policy permits a.test. A load
    // the sandbox refuses opens nothing.
    servers.serveFile("127.0.0.1", "m/level.txt", "name=Ann");
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    servers.serveFile("127.0.0.2", "m/level.txt", "name=Bob");
    servers.serveFile("127.0.0.3", "m/level.txt", "name=Cid");
    struct Case {
        const char* host;
        const char* traced;
    };
    for (const Case& c : {Case{"a.test", "Ann\n"}, Case{"b.test", "Bob\n"}, Case{"c.test", "undefined\n"}}) {
        SCOPED_TRACE(c.host);
        const std::string root = "movie version=8\nscript\n  push \"" + servers.url(c.host, "/m/level.txt") +
                                 "\" \"_level2\"\n  UrlRequestValue 0x80\nend\nframe\nframe\nscript\n" +
                                 MiniScript::compile("trace(_level2.name);") + "  ClipStop\nend\nframe\n";
        traced.clear();
        play(assembleMovie(root), servers.url("a.test", "/m/root.qvm"));  // frame 2 lets the load end
        nextFrame();
        EXPECT_NE(traced.find(c.traced), std::string::npos) << traced;
        MoviePlayer* level = CorePlayer::findLevel(host->levels(), 2);
        if (std::string(c.host) == "c.test") {
            EXPECT_EQ(level, nullptr);
        } else {
            ASSERT_NE(level, nullptr);
            ASSERT_NE(level->object(), nullptr);
            EXPECT_EQ(level->object()->depth, 2);
        }
    }
}

TEST_F(GetUrlTest, LoadedVariablesInEveryEncoding)
{
    // A byte-order mark names the encoding of a variables file (and is no part of the first
    // name); a file without one is in the system code page once the movie says so.
    std::string le = "\xFF\xFE";
    for (char16_t c : std::u16string(u"name=d\u00E9j\u00E0"))
        le += {char(c & 0xFF), char(c >> 8)};
    servers.serveFile("127.0.0.1", "m/le.txt", le);
    servers.serveFile("127.0.0.1", "m/bom8.txt", "\xEF\xBB\xBFname=caf\xC3\xA9&n=%C3%A9");
    servers.serveFile("127.0.0.1", "m/ansi.txt", "name=caf\xE9&n=%E9");
    const std::string root = "movie version=8\nscript\n" +
                             MiniScript::compile(R"(System.useCodepage = true;
                                 this.createEmptyMovieClip("a", 1); this.createEmptyMovieClip("b", 2);
                                 f = function() { trace(this._name + " " + this.name + " " + this.n); };
                                 a.onData = f; b.onData = f;)") +
                             "  push \"bom8.txt\" \"a\"\n  UrlRequestValue 0xC0\n"
                             "  push \"ansi.txt\" \"b\"\n  UrlRequestValue 0xC0\n"
                             "  push \"le.txt\" \"_level2\"\n  UrlRequestValue 0x80\nend\nframe\nframe\nscript\n" +
                             MiniScript::compile("trace(_level2.name);") + "  ClipStop\nend\nframe\n";
    play(assembleMovie(root), servers.url("a.test", "/m/root.qvm"));
    nextFrame();
    for (const char* line : {"a caf\xC3\xA9 \xC3\xA9\n", "b caf\xC3\xA9 \xC3\xA9\n", "d\xC3\xA9j\xC3\xA0\n"})
        EXPECT_NE(traced.find(line), std::string::npos) << traced;
}

TEST_F(GetUrlTest, RelativeUrlsOfALoadedMovieStartBesideTheRootMovie)
{
    // A movie loaded from a folder below the root movie's names its data by paths from the
    // root movie's folder, as the movies written for the root's place do.
    servers.serveFile("127.0.0.1", "m/data.txt", "where=beside+the+root");
    servers.serveFile("127.0.0.1", "m/parts/data.txt", "where=beside+the+part");
    const std::vector<uint8_t> part = assembleMovie(
        "movie version=8\nscript\n" +
        MiniScript::compile(R"(lv = new LoadVars(); lv.onLoad = function(ok) { trace(this.where); }; lv.load("data.txt");)") +
        "end\nframe\n");
    servers.serveFile("127.0.0.1", "m/parts/part.qvm", std::string(part.begin(), part.end()));
    play(movie(MiniScript::compile(R"(this.createEmptyMovieClip("holder", 1); holder.loadMovie("parts/part.qvm");)")),
         servers.url("a.test", "/m/root.qvm"));
    nextFrame();
    nextFrame();
    EXPECT_EQ(traced, "beside the root\n");
}

TEST_F(GetUrlTest, VariablesAimedFromALockedRootAreCheckedAtTheClipTheyReach)
{
    // Code inside a locked clip of a version-8 movie loads variables into "_level0.other",
    // a clip holding a movie of another domain (in the clip's third frame, once that movie
    // is there): the path is found from level 0's root for the check too, so the load is
    // dropped; one into its own level is made.
    const std::vector<uint8_t> other = movie("  push \"other\"\n  TraceValue\n");
    servers.serveFile("127.0.0.2", "m/other.qvm", std::string(other.begin(), other.end()));
    servers.serveFile("127.0.0.1", "m/vars.txt", "v=1");
    const std::string root =
        "movie version=8\n"
        "sprite 2\n"
        "  script\n  push \"this\"\n  VarRead\n  push \"_lockroot\" true\n  MemberWrite\n  end\n"
        "  frame\n"
        "  frame\n"
        "  script\n"
        "  push \"vars.txt?into=other\" \"_level0.other\"\n  UrlRequestValue 0xC0\n"
        "  push \"vars.txt?into=own\" \"_level0\"\n  UrlRequestValue 0xC0\n  ClipStop\n"
        "  end\n"
        "  frame\n"
        "end\n"
        "place2 1 id=2 name=lock\n"
        "script\n"
        "  push 5 \"other\" 2 \"this\"\n  VarRead\n  push \"createEmptyMovieClip\"\n  MethodCall\n  Discard\n"
        "  push \"" + servers.url("b.test", "/m/other.qvm") + "\" \"other\"\n  UrlRequestValue 0x40\n"
        "end\n"
        "frame\n";
    play(assembleMovie(root), servers.url("a.test", "/m/root.qvm"));
    nextFrame();
    nextFrame();
    EXPECT_EQ(traced, "other\n");
    const std::string requests = log();
    EXPECT_EQ(requests.find("into=other"), std::string::npos) << requests;
    EXPECT_NE(requests.find("\"path\": \"/m/vars.txt?into=own\""), std::string::npos) << requests;
}

TEST_F(GetUrlTest, VariablesGoOnlyIntoClipsTheCodeMayTouch)
{
    // A movie of another domain in level 1: a variables load aimed at it is dropped before
    // any request; the same load into the movie's own level is made.
    const std::vector<uint8_t> other = movie("  push \"other\"\n  TraceValue\n");
    servers.serveFile("127.0.0.2", "m/other.qvm", std::string(other.begin(), other.end()));
    servers.serveFile("127.0.0.1", "m/vars.txt", "v=1");
    const std::string root = "movie version=8\nscript\n  push \"" + servers.url("b.test", "/m/other.qvm") +
                             "\" \"_level1\"\n  UrlRequestValue 0\nend\nframe\nframe\nscript\n"
                             "  push \"vars.txt?into=1\" \"_level1\"\n  UrlRequestValue 0x80\n"
                             "  push \"vars.txt?into=0\" \"_level0\"\n  UrlRequestValue 0x80\n  ClipStop\nend\nframe\n";
    play(assembleMovie(root), servers.url("a.test", "/m/root.qvm"));
    nextFrame();
    EXPECT_EQ(traced, "other\n");
    nextFrame();
    const std::string requests = log();
    EXPECT_EQ(requests.find("into=1"), std::string::npos) << requests;
    EXPECT_NE(requests.find("\"path\": \"/m/vars.txt?into=0\""), std::string::npos) << requests;
}

}  // namespace
}  // namespace vx::test
