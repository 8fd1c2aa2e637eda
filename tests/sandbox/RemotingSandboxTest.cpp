// Remoting calls of a movie served over the network, against the loopback test servers:
// a gateway of another domain answers only when its policy file admits the movie. The
// servers' echo path answers a remoting packet with itself, so each call comes back as a
// call of the connection's method of that name, with the call's arguments.

#include "net/NetworkEvents.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"

namespace vx::test {
namespace {

class RemotingSandboxTest : public NetworkMovieTest {
protected:
    // Plays the script as the first frame of a movie served from a.test at location, then
    // frames until the trace holds `until`.
    void playUntil(const std::string& script, const std::string& until,
                   const std::string& location = "/data/movie.qvm")
    {
        const std::string source =
            "movie version=8\nscript\n" + MiniScript::compile(script) + "  ClipStop\nend\nframe\nframe\n";
        const std::vector<uint8_t> movie = assembleMovie(source);
        ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), servers.url("a.test", location)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (traced.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            nextFrame();
        EXPECT_NE(traced.find(until), std::string::npos) << traced;
    }
    // A connection H to the URL whose onStatus and hello method trace, and one call of hello.
    static std::string connection(const std::string& name, const std::string& url)
    {
        std::string script = R"(H = new NetConnection();
            H.onStatus = function(info) { trace("H status " + info.code); };
            H.hello = function(who) { trace("H hello " + who); };
            H.connect("URL"); H.call("hello", null, "there");
)";
        for (size_t at = script.find('H'); at != std::string::npos; at = script.find('H', at + name.size()))
            script.replace(at, 1, name);
        return script.replace(script.find("URL"), 3, url);
    }
};

TEST_F(RemotingSandboxTest, AGatewayOfAnotherDomainAnswersOnlyWhenItsPolicyAdmitsTheMovie)
{
    // b.test admits a.test; c.test has no policy file. The movie's own host needs none. A
    // batch sent by close() while the policy file is still on its way is answered all the
    // same once it is admitted.
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    playUntil(connection("own", servers.url("a.test", "/echo")) + connection("b", servers.url("b.test", "/echo")) +
                  connection("c", servers.url("c.test", "/echo")) +
                  connection("closing", servers.url("b.test", "/echo")) + "closing.close();",
              "closing hello");
    nextFrame();
    EXPECT_NE(traced.find("own hello there\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("b hello there\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("closing status \nclosing status NetConnection.Connect.Closed\n"), std::string::npos)
        << traced;
    EXPECT_NE(traced.find("c status NetConnection.Call.Prohibited\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("c hello"), std::string::npos) << traced;
    EXPECT_EQ(servers.requestLog("c.test").find("/echo"), std::string::npos) << servers.requestLog("c.test");
}

TEST_F(RemotingSandboxTest, AGatewayRedirectedToAnotherDomainIsDecidedAgain)
{
    // The movie's own host sends one batch on to c.test, which has no policy file, and one
    // to b.test, which admits a.test: only the answer from b.test reaches the movie.
    servers.serveFile("127.0.0.2", "crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\"/></cross-domain-policy>");
    const std::string redirect = "/redirect?code=307&to=";
    playUntil(connection("moved", servers.url("a.test", redirect + servers.url("c.test", "/echo"))) +
                  connection("admitted", servers.url("a.test", redirect + servers.url("b.test", "/echo"))),
              "moved status");
    nextFrame();
    EXPECT_NE(traced.find("admitted hello there\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("moved status NetConnection.Call.Prohibited\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("moved hello"), std::string::npos) << traced;
}

TEST_F(RemotingSandboxTest, AGatewayNamedRelativelyLiesInTheMoviesFolder)
{
    // The movie's address carries a query with slashes in it: the gateway lies beside the
    // movie all the same.
    playUntil(connection("near", "echo"), "near", "/movie.qvm?back=/site/home");
    EXPECT_EQ(traced, "near hello there\n");
}

TEST_F(RemotingSandboxTest, ABatchWhosePostCannotStartFailsOnceAfterAFewTries)
{
    // Without a network road no POST can start: after a few ticks the calls fail once, as a
    // failed call does, and their responder is told; a call made in the same frame as
    // close() fails at once.
    NetworkEvents* road = networkEvents();
    setNetworkEvents(nullptr);
    const std::string script = R"(
        N = new NetConnection();
        N.onStatus = function(info) { trace("N status " + info.code + " " + info.description); };
        N.connect("URL");
        N.call("hello", { onStatus: function(info) { trace("responder " + info.code); } }, "there");
        M = new NetConnection();
        M.onStatus = function(info) { trace("M status " + info.code); };
        M.connect("URL");
        M.call("hello", { onStatus: function(info) { trace("M responder " + info.code); } }, "there");
        M.close();)";
    std::string withUrl = script;
    for (size_t at; (at = withUrl.find("URL")) != std::string::npos;)
        withUrl.replace(at, 3, servers.url("a.test", "/echo"));
    playUntil(withUrl, "N status");
    for (int32_t i = 0; i < 10; ++i)
        nextFrame();
    setNetworkEvents(road);
    EXPECT_EQ(traced, "M status NetConnection.Call.Failed\nM responder NetConnection.Call.Failed\nM status \n"
                      "M status NetConnection.Connect.Closed\n"
                      "N status NetConnection.Call.Failed HTTP: Failed\nresponder NetConnection.Call.Failed\n");
}

}  // namespace
}  // namespace vx::test
