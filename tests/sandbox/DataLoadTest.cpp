// LoadVars and XML objects loading and sending over the loopback HTTP servers, as movies
// use them: onLoad with the variables or the document, onData with undefined for refusals
// and failures, onHTTPStatus, the progress members, methods and content types, and the
// headers a script may and may not set.

#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"

namespace vx::test {
namespace {

class DataLoadTest : public NetworkMovieTest {
protected:
    // Plays the script as the first frame of a movie served from a.test, then a frame more.
    void playScript(const std::string& script, int version = 8)
    {
        const std::string source = "movie version=" + std::to_string(version) + "\nscript\n" +
                                   MiniScript::compile(script) + "  ClipStop\nend\nframe\nframe\n";
        play(assembleMovie(source), servers.url("a.test", "/data/movie.qvm"));
        nextFrame();
    }
    std::string log() { return servers.requestLog("a.test"); }
};

TEST_F(DataLoadTest, VariablesArriveWithTheirStatusAndProgress)
{
    servers.serveFile("127.0.0.1", "data/vars.txt", "name=Ann+Lee&score=%34%32");
    playScript(R"(lv = new LoadVars();
        lv.onHTTPStatus = function(s) { trace("status " + s); };
        lv.onLoad = function(ok) { trace(ok); trace(this.name + " " + this.score); trace(this.getBytesLoaded() + "/" + this.getBytesTotal()); };
        lv.load("vars.txt"); trace(lv.loaded); trace(lv.getBytesLoaded());)");
    EXPECT_EQ(traced, "false\n0\nstatus 200\ntrue\nAnn Lee 42\n25/25\n");
}

TEST_F(DataLoadTest, PathsFromTheServersRootHearTheirStatus)
{
    // A URL written from the server's root is a network URL like any relative one.
    servers.serveFile("127.0.0.1", "data/vars.txt", "v=1");
    playScript(R"(lv = new LoadVars(); lv.onHTTPStatus = function(s) { trace("vars " + s); };
        lv.onLoad = function(ok) { trace(this.v); }; lv.load("/data/vars.txt");
        x = new XML(); x.onHTTPStatus = function(s) { trace("xml " + s); }; x.load("/data/none.xml");)");
    EXPECT_NE(traced.find("vars 200\n1\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("xml 404\n"), std::string::npos) << traced;
}

TEST_F(DataLoadTest, BlanksInAUrlTravelEscaped)
{
    // Authors name files with blanks, and a document sent by GET puts its markup, blanks
    // and all, after the '?'.
    servers.serveFile("127.0.0.1", "data/my vars.txt", "v=1");
    playScript(R"(lv = new LoadVars(); lv.onLoad = function(ok) { trace(ok + " " + this.v); }; lv.load("my vars.txt");
        x = new XML("<a b='1'/>"); x.send("/echo", null, "GET");)");
    EXPECT_EQ(traced, "true 1\n");
    EXPECT_NE(log().find("\"path\": \"/echo?<a%20b=\\\"1\\\"%20/>\""), std::string::npos) << log();
}

TEST_F(DataLoadTest, VariablesInTheCodePage)
{
    // With System.useCodepage an answer without a byte-order mark is in the system code
    // page, written out or escaped; what decode is given is script text already.
    servers.serveFile("127.0.0.1", "data/ansi.txt", "a=caf\xE9&b=%E9t%E9");
    playScript(R"(System.useCodepage = true;
        lv = new LoadVars(); lv.onLoad = function(ok) { trace(this.a + " " + this.b); }; lv.load("ansi.txt");
        d = new LoadVars(); d.decode("a=d\xC3\xA9j\xC3\xA0&b=%E0"); trace(d.a + " " + d.b);)");
    EXPECT_EQ(traced, "d\xC3\xA9j\xC3\xA0 \xC3\xA0\ncaf\xC3\xA9 \xC3\xA9t\xC3\xA9\n");
}

TEST_F(DataLoadTest, AServerThatCannotBeReachedGivesStatusNothing)
{
    // The movie's own server has gone: the load fails without any status line, which the
    // object hears as 0 before onData.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(lv = new LoadVars();
        lv.onHTTPStatus = function(s) { trace("status " + s); }; lv.onData = function(src) { trace(src); };
        lv.load("vars.txt");)") + "  ClipStop\nend\nframe\nframe\n";
    play(assembleMovie(source), "http://127.0.0.1:1/data/movie.qvm");
    nextFrame();
    EXPECT_EQ(traced, "status 0\nundefined\n");
}

TEST_F(DataLoadTest, AnAnswerOfNoAnnouncedLengthCountsATotalOfNothing)
{
    playScript(R"(lv = new LoadVars();
        lv.onData = function(src) { trace(src); trace(this.getBytesLoaded() + "/" + this.getBytesTotal()); };
        lv.load("/nolength");)");
    EXPECT_EQ(traced, "no length here\n14/0\n");
}

TEST_F(DataLoadTest, FailuresAndRefusalsReachOnData)
{
    // A missing file, a transfer cut short of its length, and a host whose policy allows
    // nothing: each gives onData(undefined) and so onLoad(false), never a loaded answer.
    playScript(R"(f = function(src) { trace(this.which + " " + src); };
        a = new LoadVars(); a.which = "missing"; a.onData = f; a.onHTTPStatus = function(s) { trace("status " + s); }; a.load("nothere.txt");
        b = new LoadVars(); b.which = "cut"; b.onData = f; b.load("/truncated");
        c = new XML(); c.onLoad = function(ok) { trace("other host " + ok + " " + this.loaded); };
        c.load(")" + servers.url("b.test", "/data/x.xml") + R"(");)");
    EXPECT_NE(traced.find("status 404\nmissing undefined\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("cut undefined\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("other host false false\n"), std::string::npos) << traced;
    // Movies before version 8 hear no status.
    traced.clear();
    playScript(R"(a = new LoadVars(); a.onHTTPStatus = function(s) { trace("status " + s); };
        a.onLoad = function(ok) { trace(ok); }; a.load("nothere.txt");)", 7);
    EXPECT_EQ(traced, "false\n");
}

TEST_F(DataLoadTest, AnotherHostsRootWithAQueryIsDecidedByItsPolicyOnce)
{
    // An address with a query or a fragment right behind the host asks for the root
    // folder: the root policy decides, once, and the load ends either way.
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    const size_t before = servers.requestLog("b.test").size() - 1;  // behind the closing ']'
    playScript(R"(f = function(src) { trace(this.which + " " + src); };
        s = function(code) { trace(this.which + " status " + code); };
        a = new LoadVars(); a.which = "query"; a.onHTTPStatus = s; a.onData = f; a.load(")" + servers.url("b.test", "") + R"(?x=1");
        b = new XML(); b.which = "fragment"; b.onHTTPStatus = s; b.onData = f; b.load(")" + servers.url("b.test", "") + R"(#top");
        c = new LoadVars(); c.which = "no policy"; c.onData = f; c.load(")" + servers.url("c.test", "") + R"(?x=1");)");
    EXPECT_NE(traced.find("query status 404\nquery undefined\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("fragment status 404\nfragment undefined\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("no policy undefined\n"), std::string::npos) << traced;
    const std::string requests = servers.requestLog("b.test").substr(before);
    const size_t policy = requests.find("\"path\": \"/crossdomain.xml\"");
    EXPECT_NE(policy, std::string::npos) << requests;
    EXPECT_EQ(policy, requests.rfind("\"path\": \"/crossdomain.xml\"")) << requests;
    EXPECT_NE(requests.find("\"path\": \"/?x=1\""), std::string::npos) << requests;
}

TEST_F(DataLoadTest, SendAndLoadByMethodWithHeaders)
{
    playScript(R"(out = new LoadVars(); out.a = "x y"; out.contentType = "text/plain";
        out.addRequestHeader("X-Custom", "1"); out.addRequestHeader("Host", "evil"); out.addRequestHeader("te", "x");
        out.addRequestHeader("X-Custom", "2"); out.addRequestHeader("X-Bad", "v\r\nX-Injected: 1");
        back = new LoadVars(); back.onLoad = function(ok) { trace("post " + ok + " " + this.a); };
        trace(out.sendAndLoad("/echo", back));
        g = new LoadVars(); g.b = "1";
        trace(g.sendAndLoad("/echo", 5)); trace(g.send()); trace(g.send("/echo?", null, "get"));)");
    EXPECT_EQ(traced, "true\nfalse\nfalse\ntrue\npost true x y\n");
    const std::string requests = log();
    EXPECT_NE(requests.find("\"method\": \"POST\", \"path\": \"/echo\""), std::string::npos) << requests;
    EXPECT_NE(requests.find("[\"X-Custom\", \"2\"]"), std::string::npos) << requests;
    EXPECT_NE(requests.find("[\"Content-Type\", \"text/plain\"]"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("evil"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("X-Injected"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("X-Bad"), std::string::npos) << requests;
    EXPECT_NE(requests.find("\"method\": \"GET\", \"path\": \"/echo??b=1\""), std::string::npos) << requests;
}

TEST_F(DataLoadTest, RedirectedFormsFollowAsTheirStatusSays)
{
    // A form answered by 302 or 303 is fetched again by a GET without a body, so without
    // the form's content type; 307 and 308 send the same form on.
    playScript(R"(f = function(ok) { trace(this.tag + " " + ok + " " + this.a); };
        out = new LoadVars(); out.a = "x y";
        s = function(c) { var back = new LoadVars(); back.tag = c; back.onLoad = f;
            out.sendAndLoad("/redirect?code=" + c + "&to=/echo%3Fc%3D" + c, back, "POST"); };
        s(302); s(303); s(307); s(308);)");
    EXPECT_NE(traced.find("302 true undefined\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("303 true undefined\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("307 true x y\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("308 true x y\n"), std::string::npos) << traced;
    const std::string requests = log();
    for (const char* code : {"302", "303"}) {
        const size_t at = requests.find(std::string("\"method\": \"GET\", \"path\": \"/echo?c=") + code + "\"");
        ASSERT_NE(at, std::string::npos) << code << " " << requests;
        const std::string request = requests.substr(at, requests.find("}", at) - at);
        EXPECT_EQ(request.find("Content-"), std::string::npos) << request;
    }
    for (const char* code : {"307", "308"}) {
        const size_t at = requests.find(std::string("\"method\": \"POST\", \"path\": \"/echo?c=") + code + "\"");
        ASSERT_NE(at, std::string::npos) << code << " " << requests;
        const std::string request = requests.substr(at, requests.find("}", at) - at);
        EXPECT_NE(request.find("[\"Content-Type\", \"application/x-www-form-urlencoded\"]"), std::string::npos) << request;
        EXPECT_NE(request.find("\"body\": \"a=x%20y\""), std::string::npos) << request;
    }
}

TEST_F(DataLoadTest, LettersBeyondAsciiInAUrlTravelEscaped)
{
    // A request line is ASCII: a file named with accented letters goes out as the %XY
    // escapes of its UTF-8 bytes and reaches the file of that name.
    servers.serveFile("127.0.0.1", "data/caf\xC3\xA9.txt", "v=1");
    servers.serveFile("127.0.0.1", "data/caf\xC3\xA9.xml", "<m/>");
    playScript("lv = new LoadVars(); lv.onLoad = function(ok) { trace(ok + \" \" + this.v); }; lv.load(\"caf\xC3\xA9.txt\");"
               "x = new XML(); x.onLoad = function(ok) { trace(ok + \" \" + this.firstChild.nodeName); };"
               "x.load(\"caf\xC3\xA9.xml?q=\xC3\xA9\");");
    EXPECT_NE(traced.find("true 1\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("true m\n"), std::string::npos) << traced;
    EXPECT_NE(log().find("\"path\": \"/data/caf%C3%A9.txt\""), std::string::npos) << log();
    EXPECT_NE(log().find("\"path\": \"/data/caf%C3%A9.xml?q=%C3%A9\""), std::string::npos) << log();
}

TEST_F(DataLoadTest, SendsWithoutAWindowAllGoOut)
{
    // A send without a window receives nothing into the object, so neither a second send
    // nor a load of the object in the same frame takes its place.
    servers.serveFile("127.0.0.1", "data/vars.txt", "v=1");
    playScript(R"(lv = new LoadVars(); lv.event = "start"; lv.send("/echo"); lv.event = "stop"; lv.send("/echo");
        lv.onLoad = function(ok) { trace(ok + " " + this.v); }; lv.load("vars.txt");)");
    EXPECT_EQ(traced, "true 1\n");
    EXPECT_NE(log().find("\"body\": \"event=start\""), std::string::npos) << log();
    EXPECT_NE(log().find("\"body\": \"event=stop\""), std::string::npos) << log();
}

TEST_F(DataLoadTest, ContentTypeHeaderReplacesTheFormType)
{
    playScript(R"(out = new LoadVars(); out.k = "v"; out.addRequestHeader("content-type", "text/xml");
        back = new LoadVars(); back.onLoad = function(ok) { trace(ok); }; out.sendAndLoad("/echo", back);)");
    EXPECT_EQ(traced, "true\n");
    EXPECT_NE(log().find("[\"Content-Type\", \"text/xml\"]"), std::string::npos) << log();
}

TEST_F(DataLoadTest, XmlDocumentsInEveryEncoding)
{
    const std::string utf8 = "<m><i label=\"Caf\xC3\xA9\"/></m>";
    servers.serveFile("127.0.0.1", "data/plain.xml", utf8);
    servers.serveFile("127.0.0.1", "data/bom8.xml", "\xEF\xBB\xBF" + utf8);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    const std::u16string wide = u"<m><i label=\"Caf\u00E9\"/></m>";
    for (char16_t c : wide) {
        le += char(c & 0xFF);
        le += char(c >> 8);
        be += char(c >> 8);
        be += char(c & 0xFF);
    }
    servers.serveFile("127.0.0.1", "data/le.xml", le);
    servers.serveFile("127.0.0.1", "data/be.xml", be);
    playScript(R"(f = function(ok) { trace(this.firstChild.firstChild.attributes.label.length + " " + this.status); };
        a = new XML(); a.onLoad = f; a.load("plain.xml");
        b = new XML(); b.onLoad = f; b.load("bom8.xml");
        c = new XML(); c.onLoad = f; c.load("le.xml");
        d = new XML(); d.onLoad = f; d.load("be.xml");)");
    EXPECT_EQ(traced, "4 0\n4 0\n4 0\n4 0\n");
}

TEST_F(DataLoadTest, LaterRequestForTheSameObjectReplacesTheQueuedOne)
{
    servers.serveFile("127.0.0.1", "data/one.txt", "v=1");
    servers.serveFile("127.0.0.1", "data/two.txt", "v=2");
    playScript(R"(lv = new LoadVars(); lv.onLoad = function(ok) { trace(this.v); }; lv.load("one.txt"); lv.load("two.txt");
        lv.decode("w=a%20b&x=1"); trace(lv.w + lv.x);)");
    EXPECT_EQ(traced, "a b1\n2\n");
}

TEST_F(DataLoadTest, AnswersOutliveTheMovieThatAskedForThem)
{
    // A movie in a level starts a load into an object of level 0 and unloads itself before
    // the answer comes: the handlers still run, in the context of the movie that asked.
    servers.serveFile("127.0.0.1", "data/vars.txt", "a=1");
    const std::string child = "movie version=8\nscript\n" +
                              MiniScript::compile(R"(_level0.lv = new LoadVars();
        _level0.lv.onHTTPStatus = function(s) { trace("status " + s); };
        _level0.lv.onLoad = function(ok) { trace(ok + " " + this.a); }; _level0.lv.load("vars.txt");)") +
                              "  push \"\" \"_level1\"\n  UrlRequestValue 0\n  ClipStop\nend\nframe\n";
    const std::vector<uint8_t> bytes = assembleMovie(child);
    servers.serveFile("127.0.0.1", "data/child.qvm", std::string(bytes.begin(), bytes.end()));
    play(assembleMovie("movie version=8\nscript\n  push \"child.qvm\" \"_level1\"\n  UrlRequestValue 0\n"
                       "  ClipStop\nend\nframe\nframe\n"),
         servers.url("a.test", "/data/root.qvm"));
    nextFrame();
    nextFrame();
    EXPECT_EQ(traced, "status 200\ntrue 1\n");
    EXPECT_EQ(CorePlayer::findLevel(host->levels(), 1), nullptr);
}

}  // namespace
}  // namespace vx::test
