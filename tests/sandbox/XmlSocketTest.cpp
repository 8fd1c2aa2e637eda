// XMLSocket as chat and game movies use it, against the loopback text socket of the test
// servers: messages that end with a zero byte both ways, however the packets cut them,
// onConnect with the outcome, onClose when the server goes (and not when the movie closes),
// and the policy a host of another domain must give first.

#include "net/SandboxLoads.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tools/qvmasm/Assembler.h"

#include <chrono>
#include <thread>

namespace vx::test {
namespace {

class XmlSocketTest : public NetworkMovieTest {
protected:
    // Plays the script as the first frame of a movie served from host, then the network
    // (and the player's ticks, which start policy fetches) until the trace holds `until`.
    void playUntil(const std::string& script, const std::string& until, const std::string& movieHost = "a.test")
    {
        playFromUntil(script, until, servers.url(movieHost, "/data/movie.qvm"));
    }
    void playFromUntil(const std::string& script, const std::string& until, const std::string& location)
    {
        const std::string source =
            "movie version=8\nscript\n" + MiniScript::compile(script) + "  ClipStop\nend\nframe\nframe\n";
        const std::vector<uint8_t> movie = assembleMovie(source);
        ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), location));
        host->advanceClock(uint32_t(host->frameInterval()));
        host->doPlay();
        EXPECT_TRUE(runNetworkUntil([&] {
            host->urlQueue().process(false);
            return traced.find(until) != std::string::npos;
        })) << traced;
    }
    // Lets the network run a little longer: nothing more may arrive.
    void settle()
    {
        runNetworkUntil([] { return false; }, 300);
    }
    std::string port(int p) { return std::to_string(p); }
};

TEST_F(XmlSocketTest, MessagesGoBothWaysWhateverThePacketsAndTheServerClosing)
{
    // The answer to "pair" comes as two messages in one packet, the answer to "split" as one
    // message in two packets; "bye" makes the server close.
    playUntil(R"(s = new XMLSocket();
        s.next = { helloworld: function() { this.send("pair"); }, b: function() { this.send("split"); },
                   partial: function() { this.send("bye"); } };
        s.onConnect = function(ok) { trace("connect " + ok); this.send("hello", "world"); };
        s.onData = function(t) { trace("data " + t); this.step = this.next[t]; this.step(); };
        s.onClose = function() { trace("closed by the server"); };
        trace(s.connect(null, )" + port(servers.chat) + "));",
              "closed by the server\n");
    settle();
    EXPECT_EQ(traced, "true\nconnect true\ndata helloworld\ndata a\ndata b\ndata partial\nclosed by the server\n");
}

TEST_F(XmlSocketTest, DocumentsArriveAsXmlAndTheMovieClosesQuietly)
{
    // Without an onData of its own the object hears each message as a parsed document.
    playUntil(R"(s = new XMLSocket();
        s.onConnect = function(ok) { this.send(new XML("<score player='ann'>42</score>")); };
        s.onXML = function(doc) { trace(doc.firstChild.attributes.player + " " + doc.firstChild.firstChild.nodeValue);
                                  this.close(); this.send("after close"); trace("closed"); };
        s.onClose = function() { trace("onClose"); };
        s.connect("", )" + port(servers.chat) + ");",
              "closed\n");
    settle();
    EXPECT_EQ(traced, "ann 42\nclosed\n");
}

TEST_F(XmlSocketTest, FailedAndRefusedConnectionsAreReportedAsFailures)
{
    // Nothing listens on that port of c.test; b.test is another domain whose default socket
    // policy place has no server; a port beyond the range is no attempt at all.
    playUntil(R"(a = new XMLSocket(); a.onConnect = function(ok) { trace("own host " + ok); };
        trace("own host started " + a.connect(null, )" + port(servers.chat) + R"());
        b = new XMLSocket(); b.onConnect = function(ok) { trace("other domain " + ok); };
        trace("other domain started " + b.connect("b.test", )" + port(servers.chat) + R"());
        c = new XMLSocket(); c.onConnect = function(ok) { trace("beyond " + ok); };
        trace("beyond started " + c.connect(null, 70000));)",
              "other domain false\n", "c.test");
    settle();
    // A refusal the system reports at once makes connect answer false; a later one is heard
    // in onConnect. Either way exactly one of them tells.
    const bool atOnce = traced.find("own host started false\n") != std::string::npos;
    EXPECT_EQ(traced.find("own host false\n") != std::string::npos, !atOnce) << traced;
    EXPECT_NE(traced.find("other domain started true\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("beyond started false\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("beyond false"), std::string::npos) << traced;
    EXPECT_EQ(traced.find(" true\n", traced.find("beyond started")), std::string::npos) << traced;
}

TEST_F(XmlSocketTest, FramesGoOnBesideAnOpenConnection)
{
    // Each frame of a windowless run waits for the loads in flight, but not for a
    // connection that stays open; what it received is handed over at a frame.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(s = new XMLSocket();
        s.onConnect = function(ok) { this.send("ping"); }; s.onData = function(t) { trace(t); };
        s.connect(null, )" + port(servers.chat) + ");") + "  ClipStop\nend\nframe\nframe\n";
    const std::vector<uint8_t> movie = assembleMovie(source);
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), servers.url("a.test", "/data/movie.qvm")));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100 && traced.empty(); ++i) {
        player->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(traced, "ping\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(XmlSocketTest, ALocalMovieThatReadsFilesReachesNoHost)
{
    // Whatever host it names, a policy would not be asked: the movie may not use the network.
    playFromUntil(R"(s = new XMLSocket(); s.onConnect = function(ok) { trace("connect " + ok); };
        s.onData = function(t) { trace(t); }; trace(s.connect("a.test", )" + port(servers.chat) + R"());
        s.send("leaked");)",
                  "false\n", "file:///tmp/vx-xmlsocket/movie.qvm");
    settle();
    EXPECT_EQ(traced, "false\n");
}

TEST_F(XmlSocketTest, AnotherDomainsHostIsReachedThroughItsSocketPolicy)
{
    servers.serveFile(".", "socket-policy.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\" to-ports=\"" + port(servers.chat) +
                          "\"/></cross-domain-policy>");
    playUntil(R"(System.security.loadPolicyFile("xmlsocket://b.test:)" + port(servers.policyAnswer) + R"(");
        s = new XMLSocket();
        s.onConnect = function(ok) { trace("connect " + ok); this.send("over there"); };
        s.onData = function(t) { trace(t); };
        s.connect("b.test", )" + port(servers.chat) + ");",
              "over there\n");
    EXPECT_EQ(traced, "connect true\nover there\n");
}

TEST_F(XmlSocketTest, ALaterConnectOrACloseSupersedesAConnectWaitingForItsPolicy)
{
    // A connect button pressed twice while the policy is fetched gives one connection, the
    // last one asked for; a socket closed while its policy is fetched never connects.
    servers.serveFile(".", "socket-policy.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\" to-ports=\"" + port(servers.chat) +
                          "\"/></cross-domain-policy>");
    playUntil(R"(System.security.loadPolicyFile("xmlsocket://b.test:)" + port(servers.policyAnswer) + R"(");
        s = new XMLSocket();
        s.onConnect = function(ok) { trace("connect " + ok); this.send("once"); };
        s.onData = function(t) { trace(t); this.close(); this.send("after close"); };
        s.onClose = function() { trace("onClose"); };
        s.connect("b.test", )" + port(servers.chat) + R"();
        s.connect("b.test", )" + port(servers.chat) + R"();
        q = new XMLSocket();
        q.onConnect = function(ok) { trace("closed one " + ok); this.send("leaked"); };
        q.onData = function(t) { trace(t); };
        q.connect("b.test", )" + port(servers.chat) + R"();
        q.close();)",
              "once\n");
    settle();
    EXPECT_EQ(traced, "connect true\nonce\n");
}

TEST_F(XmlSocketTest, AServerThatNeverPausesLeavesThePlayerRunning)
{
    // The server sends messages as fast as it can; the player takes a share of them at a
    // time and goes back to its other work (here, the test's loop) between shares.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(s = new XMLSocket(); n = 0;
        s.onConnect = function(ok) { this.send("stream"); };
        s.at = { m3000: function() { this.close(); trace("closed"); } };
        s.onData = function(t) { n = n + 1; this.step = this.at["m" + n]; this.step(); };
        s.connect(null, )" + port(servers.chat) + ");") + "  ClipStop\nend\nframe\nframe\n";
    const std::vector<uint8_t> movie = assembleMovie(source);
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), servers.url("a.test", "/data/movie.qvm")));
    host->advanceClock(uint32_t(host->frameInterval()));
    host->doPlay();
    std::string firstSeen;
    EXPECT_TRUE(runNetworkUntil([&] {
        if (firstSeen.empty() && variable("n") != "0")
            firstSeen = variable("n");
        return traced == "closed\n";
    }));
    EXPECT_LT(std::stoi(firstSeen), 1000) << "the player got control back only after " << firstSeen << " messages";
}

TEST_F(XmlSocketTest, AMessageThatNeverEndsClosesTheConnection)
{
    // The server sends bytes without ever ending a message: the player keeps no more than a
    // message may hold, closes the connection and tells the movie so.
    const std::string source = "movie version=8\nscript\n" + MiniScript::compile(R"(s = new XMLSocket();
        s.onConnect = function(ok) { this.send("endless"); };
        s.onData = function(t) { trace("data"); };
        s.onClose = function() { trace("closed"); };
        s.connect(null, )" + port(servers.chat) + ");") + "  ClipStop\nend\nframe\nframe\n";
    const std::vector<uint8_t> movie = assembleMovie(source);
    ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), servers.url("a.test", "/data/movie.qvm")));
    host->advanceClock(uint32_t(host->frameInterval()));
    host->doPlay();
    EXPECT_TRUE(runNetworkUntil([&] { return traced.find("closed\n") != std::string::npos; }, 30000)) << traced;
    EXPECT_EQ(traced, "XMLSocket message longer than 16 MB: the connection is closed\nclosed\n");
}

TEST_F(XmlSocketTest, AHostThatNeverAnswersFailsTheConnectOnceItsTimeIsUp)
{
    // Nothing ever answers at that port: once the connect time-out has passed, the movie
    // hears onConnect(false) as for a refused connection, and nothing more.
    auto* loader = dynamic_cast<SandboxLoader*>(host->urlQueue().loader());
    ASSERT_TRUE(loader);
    loader->socketConnectTimeoutMs = 500;
    playUntil(R"(s = new XMLSocket();
        s.onConnect = function(ok) { trace("connect " + ok); };
        s.onClose = function() { trace("closed"); };
        trace(s.connect(null, )" + port(servers.unanswered) + "));",
              "connect false\n");
    settle();
    EXPECT_EQ(traced, "true\nconnect false\n");
    player->requests().purgeFinished();
    EXPECT_EQ(player->requests().count(), 0u);
}

TEST_F(XmlSocketTest, AHostWithAPathIsNoHostAndGetsNoPolicyOfAFolder)
{
    // A policy in a folder of b.test (one its users may upload to) speaks for that folder,
    // never for sockets of b.test: a "host" that carries a path into the folder is refused.
    servers.serveFile("127.0.0.2", "sub/crossdomain.xml",
                      "<cross-domain-policy><allow-access-from domain=\"a.test\" to-ports=\"*\"/></cross-domain-policy>");
    playUntil(R"(System.security.loadPolicyFile(")" + servers.url("b.test", "/sub/crossdomain.xml") + R"(");
        s = new XMLSocket();
        s.onConnect = function(ok) { trace("connect " + ok); };
        s.connect("b.test:)" + port(servers.http) + R"(/sub/x", )" + port(servers.chat) + ");",
              "connect ");
    settle();
    EXPECT_EQ(traced, "connect false\n");
}

}  // namespace
}  // namespace vx::test
