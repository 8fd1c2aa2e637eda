// NetConnection, remoting and remote shared objects as movies use them, played through the
// player against the loopback test server of servers/: every way a connect ends, calls with
// responders, a server that drops the connection, the tunnel when the direct ports are
// refused, remoting batches with headers and failures, two players sharing one remote
// shared object, and typed objects read back on those roads made by their classes.

#include "stream/NetConnection.h"
#include "stream/StorageServices.h"

#include "tests/stream/KvspTestServer.h"
#include "tests/stream/PointClass.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace vx::test {
namespace {

KvspTestServer& server() { return KvspTestServer::get(); }

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The server's ports where @KVSP@, @REFUSED@, @BADVERSION@, @DISCOVERY@ and @TUNNEL@ stand.
std::string withPorts(std::string text)
{
    text = replaceAll(text, "@KVSP@", std::to_string(server().kvsp));
    text = replaceAll(text, "@REFUSED@", std::to_string(server().refused));
    text = replaceAll(text, "@BADVERSION@", std::to_string(server().badVersion));
    text = replaceAll(text, "@DISCOVERY@", std::to_string(server().discovery));
    return replaceAll(text, "@TUNNEL@", std::to_string(server().tunnel));
}

// nc = new NetConnection(); its onStatus traces "code isConnected" and, on a successful
// connect, runs onSuccess.
std::string statusTracer(const std::string& onSuccess = std::string())
{
    return R"(
  push "nc" 0 "NetConnection"
  FuncConstruct
  VarWrite
  push "nc"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "info"
    VarRead
    push "code"
    MemberRead
    push " "
    ValueAdd
    push "nc"
    VarRead
    push "isConnected"
    MemberRead
    ValueAdd
    TraceValue
    push "info"
    VarRead
    push "code"
    MemberRead
    push "NetConnection.Connect.Success"
    StrictEqual
    BoolNot
    BranchIf done
)" + onSuccess + R"(
    done:
  end
  MemberWrite
)";
}

std::string connectTo(const std::string& url, const std::string& connection = "nc")
{
    return "  push \"" + url + "\" 1 \"" + connection + "\"\n  VarRead\n  push \"connect\"\n  MethodCall\n  Discard\n";
}

// A player whose movies are local files allowed the network (as authors mark movies that
// talk to servers), their data folder the server's scratch folder.
struct NetPlayer : ScriptedPlayer<> {
    NetConnectionManager& connections() { return player.assembly().storage()->connections(); }

    // Opens a movie of the given frame scripts (the last one stops) and ticks.
    std::string play(const std::vector<std::string>& frames, int ticks, bool network = true)
    {
        std::string source = "movie version=8 rect=0,8000,0,6000 rate=12\n";
        if (network)
            source += "attributes 1\n";
        for (size_t i = 0; i < frames.size(); ++i)
            source += "script\n" + withPorts(frames[i]) + (i + 1 == frames.size() ? "  ClipStop\n" : "") +
                      "end\nframe\n";
        EXPECT_TRUE(open(assembleMovie(source), "file:///vexil-tests/net/movie.qvm"));
        tick(ticks);
        return take();
    }
    // Ticks until the trace holds text (a server's later messages are not waited for by
    // the player), up to timeoutMs; returns the whole trace since the last take.
    std::string tickUntil(const std::string& text, int32_t timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (traced.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return take();
    }
};

class NetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { server().reset(); }
};

TEST_F(NetConnectionTest, EveryWayAConnectEndsReachesOnStatus)
{
    struct Case {
        const char* url;
        const char* traced;
    } cases[] = {
        {"kvsp://127.0.0.1:@KVSP@/chat", "NetConnection.Connect.Success true|"},
        // The server's own info object, with isConnected false.
        {"kvsp://127.0.0.1:@KVSP@/reject", "NetConnection.Connect.Rejected false|"},
        {"kvsp://127.0.0.1:@REFUSED@/chat", "NetConnection.Connect.Failed false|"},
        {"kvsp://127.0.0.1:@BADVERSION@/chat", "NetConnection.Connect.Failed false|"},
        // Closed by the server before it answered.
        {"kvsp://127.0.0.1:@KVSP@/closeonconnect", "NetConnection.Connect.Failed false|"},
        {"", "NetConnection.Connect.Failed false|"},
        // Failed before a record was made: isConnected keeps the false of a new object. A
        // local movie's streaming URL needs a path from the root.
        {"kvsp:chat", "NetConnection.Connect.Failed false|"},
        {"kvsp:/chat", "NetConnection.Connect.Failed false|"},  // localhost: nobody on 1935
    };
    for (const Case& c : cases) {
        NetPlayer p;
        // A connection to localhost without a port goes nowhere in tests.
        for (int port : {1935, 443, 80})
            p.connections().settings().directPortRoutes[port] = server().refused;
        p.connections().settings().tunnelPortRoutes[80] = server().refused;
        EXPECT_EQ(p.play({statusTracer() + connectTo(c.url)}, 4), c.traced) << c.url;
    }
}

TEST_F(NetConnectionTest, CallsGetTheirAnswersAndTheServerClosingIsHeard)
{
    // add with a responder; fail with a responder that has onStatus; once the sum is in,
    // the server is asked to drop the connection.
    const std::string onSuccess = R"(
    push "sum" 0 "Object"
    FuncConstruct
    VarWrite
    push "sum"
    VarRead
    push "onResult"
    FuncDefine "" "v"
      push "sum " "v"
      VarRead
      ValueAdd
      TraceValue
      push "drop" null "fault" 3 "nc"
      VarRead
      push "call"
      MethodCall
      Discard
    end
    MemberWrite
    push 3 2 "sum"
    VarRead
    push "add" 4 "nc"
    VarRead
    push "call"
    MethodCall
    Discard
    push "failing" 0 "Object"
    FuncConstruct
    VarWrite
    push "failing"
    VarRead
    push "onStatus"
    FuncDefine "" "e"
      push "failed " "e"
      VarRead
      push "code"
      MemberRead
      ValueAdd
      TraceValue
    end
    MemberWrite
    push "failing"
    VarRead
    push "fail" 2 "nc"
    VarRead
    push "call"
    MethodCall
    Discard
)";
    NetPlayer p;
    const std::string traced = p.play({statusTracer(onSuccess) + connectTo("kvsp://127.0.0.1:@KVSP@/chat")}, 3);
    EXPECT_EQ(traced + p.tickUntil("Closed"),
              "NetConnection.Connect.Success true|sum 5|failed NetConnection.Call.Failed|"
              "NetConnection.Connect.Closed false|");
    // The record went with its transport: nothing more is heard.
    p.tick(3);
    EXPECT_EQ(p.take(), "");
    EXPECT_TRUE(p.connections().connections().empty());
}

TEST_F(NetConnectionTest, MessagesTheConnectionDoesNotReadAreNotKept)
{
    // Data messages on the connection's own stream: nothing reads them, so they must not
    // pile up for as long as the connection lasts.
    const std::string onSuccess = R"(
    push "r" 0 "Object"
    FuncConstruct
    VarWrite
    push "r"
    VarRead
    push "onResult"
    FuncDefine ""
      push "sent"
      TraceValue
    end
    MemberWrite
    push 50 0 "r"
    VarRead
    push "streamData" 4 "nc"
    VarRead
    push "call"
    MethodCall
    Discard
)";
    NetPlayer p;
    const std::string traced = p.play({statusTracer(onSuccess) + connectTo("kvsp://127.0.0.1:@KVSP@/chat")}, 3);
    EXPECT_EQ(traced + p.tickUntil("sent"), "NetConnection.Connect.Success true|sent|");
    p.tick(2);
    ASSERT_EQ(p.connections().connections().size(), 1u);
    EXPECT_FALSE(p.connections().connections().front()->connectionQueue().hasIncoming());
}

TEST_F(NetConnectionTest, AServerFasterThanThePlayerIsHeldBackNotStored)
{
    // 40 MB of calls at once while the player does not tick: the connection holds a
    // bounded part of them, and every call still runs once the player takes them.
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
calls = 0;
nc = new NetConnection();
nc.onFlood = function(text) { calls = calls + 1; };
done = new Object();
done.onResult = function(v) { trace("calls " + calls); };
nc.connect("kvsp://127.0.0.1:@KVSP@/chat");
nc.call("floodCommands", done, 4000, 10000);
)")},
                                      0);
    p.tickUntil("NoSuchTrace", 300);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(p.connections().connections().size(), 1u);
    EXPECT_LE(p.connections().connections().front()->connectionQueue().incomingBytes(),
              (size_t(16) << 20) + 20000);  // the backlog allowed and the message let in at its edge
    EXPECT_EQ(traced + p.tickUntil("calls", 60000), "calls 4000|");
}

TEST_F(NetConnectionTest, AServerStatusWithoutItsInfoReachesOnStatus)
{
    // The server calls the client's onStatus with nothing after the command object; the
    // calls queued before the connect was answered go once it is.
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
nc = new NetConnection();
nc.onStatus = function(info) { trace("status " + info.code + " " + info.level); };
sum = new Object();
sum.onResult = function(v) { trace("sum " + v); };
nc.connect("kvsp://127.0.0.1:@KVSP@/chat");
nc.call("callClient", null, "onStatus");
nc.call("add", sum, 1, 2);
)")},
                                      0);
    EXPECT_EQ(traced + p.tickUntil("sum"),
              "status NetConnection.Connect.Success status|status undefined undefined|sum 3|");
}

TEST_F(NetConnectionTest, AServerCallNumberedOneIsACallNotASecondConnectReply)
{
    // The server numbers its own calls as it likes: its call with id 1 after the connect
    // was answered runs the client's method and is answered, and onStatus hears nothing.
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
nc = new NetConnection();
nc.onStatus = function(info) { trace("status " + info); };
nc.setName = function(n) { trace("named " + n); nc.call("echo", step); return "ok " + n; };
step = new Object();
step.onResult = function(v) { nc.call("lastClientReply", reply); };
reply = new Object();
reply.onResult = function(v) { trace("reply " + v); };
nc.connect("kvsp://127.0.0.1:@KVSP@/chat");
nc.call("callClientAs", null, 1, "setName", "Bob");
)")},
                                      0);
    EXPECT_EQ(traced + p.tickUntil("reply"), "status [object Object]|named Bob|reply _result,ok Bob|");
}

TEST_F(NetConnectionTest, CloseWhileConnectingIsHeardOnce)
{
    NetPlayer p;
    // close() before the stalled server answers: Closed at once, nothing after.
    EXPECT_EQ(p.play({statusTracer() + connectTo("kvsp://127.0.0.1:@KVSP@/stall") +
                      "  push 0 \"nc\"\n  VarRead\n  push \"close\"\n  MethodCall\n  Discard\n"},
                     3),
              "NetConnection.Connect.Closed false|");
    p.tick(2);
    EXPECT_EQ(p.take(), "");

}

TEST_F(NetConnectionTest, RefusedDirectPortsFallBackToTheTunnel)
{
    const std::string onSuccess = R"(
    push "sum" 0 "Object"
    FuncConstruct
    VarWrite
    push "sum"
    VarRead
    push "onResult"
    FuncDefine "" "v"
      push "sum " "v"
      VarRead
      ValueAdd
      TraceValue
    end
    MemberWrite
    push 22 20 "sum"
    VarRead
    push "add" 4 "nc"
    VarRead
    push "call"
    MethodCall
    Discard
)";
    NetPlayer p;
    for (int port : {1935, 443, 80})
        p.connections().settings().directPortRoutes[port] = server().refused;
    p.connections().settings().tunnelPortRoutes[80] = server().tunnel;
    EXPECT_EQ(p.play({statusTracer(onSuccess) + connectTo("kvsp://127.0.0.1/chat")}, 4),
              "NetConnection.Connect.Success true|sum 42|");
    EXPECT_GE(server().logCount("\"/open/1\""), 1u) << server().log();
}

TEST_F(NetConnectionTest, TheMovieChoosesHowProxiesAreLookedFor)
{
    // nc.vpadPort, vpadZone, vpadOnly and vpadWait set before connect decide the proxy
    // discovery. The server itself is refused: only a proxy found at the movie's port
    // (the test server) connects, and its reply shows in vpadInfo; a pair of the reply does
    // not replace the address connected through.
    const std::string traceProxy = R"(
    push "nc"
    VarRead
    push "vpadInfo"
    MemberRead
    push "region"
    MemberRead
    TraceValue
    push "nc"
    VarRead
    push "vpadInfo"
    MemberRead
    push "ip"
    MemberRead
    TraceValue
)";
    auto setMember = [](const std::string& key, const std::string& value) {
        return "  push \"nc\"\n  VarRead\n  push \"" + key + "\" " + value + "\n  MemberWrite\n";
    };
    struct Case {
        const char* zone;
        const char* only;
        const char* expected;
        size_t requests;
    };
    for (const Case& c : {Case{"0", "true", "NetConnection.Connect.Success true|test|127.0.0.1|", 1},
                          Case{"0", "1", "NetConnection.Connect.Success true|test|127.0.0.1|", 1},
                          Case{"-1", "true", "NetConnection.Connect.Failed false|", 0}}) {
        server().reset();
        server().mode("discovery=[{\"port\":" + std::to_string(server().kvsp) +
                      ",\"pairs\":[[\"region\",\"test\"],[\"ip\",\"10.6.6.6\"]]}]");
        NetPlayer p;
        p.connections().settings().discoveryAddress = "127.0.0.1";
        const std::string frame = statusTracer(traceProxy) + setMember("vpadPort", "@DISCOVERY@") +
                                  setMember("vpadZone", c.zone) + setMember("vpadOnly", c.only) +
                                  setMember("vpadWait", "300") + connectTo("kvsp://stream.test:@REFUSED@/chat");
        p.play({frame}, 0);
        EXPECT_EQ(p.tickUntil("NetConnection.Connect."), c.expected) << c.zone << " " << c.only << server().log();
        EXPECT_EQ(server().logCount("discovery_request"), c.requests) << c.zone;
    }
}

// gw = a remoting connection to the test gateway with the header "user"; its onStatus
// traces "status CODE DESCRIPTION"; a method "served" hears the reply header of that name.
const std::string kGateway = R"(
  push "gw" 0 "NetConnection"
  FuncConstruct
  VarWrite
  push "gw"
  VarRead
  push "onStatus"
  FuncDefine "" "info"
    push "status " "info"
    VarRead
    push "code"
    MemberRead
    ValueAdd
    push " "
    ValueAdd
    push "info"
    VarRead
    push "description"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "gw"
  VarRead
  push "served"
  FuncDefine "" "n"
    push "served " "n"
    VarRead
    ValueAdd
    TraceValue
  end
  MemberWrite
  push "http://127.0.0.1:@TUNNEL@/gateway" 1 "gw"
  VarRead
  push "connect"
  MethodCall
  Discard
  push "ada" false "user" 3 "gw"
  VarRead
  push "addHeader"
  MethodCall
  Discard
  push "answer" 0 "Object"
  FuncConstruct
  VarWrite
  push "answer"
  VarRead
  push "onResult"
  FuncDefine "" "v"
    push "result " "v"
    VarRead
    ValueAdd
    TraceValue
  end
  MemberWrite
)";

std::string gatewayCall(const std::string& method, const std::string& args = std::string(), int argc = 0)
{
    return "  push " + args + (args.empty() ? "" : " ") + "\"answer\"\n  VarRead\n  push \"" + method + "\" " +
           std::to_string(argc + 2) + " \"gw\"\n  VarRead\n  push \"call\"\n  MethodCall\n  Discard\n";
}

TEST_F(NetConnectionTest, AnEmptyRemotingReplyStillEndsItsCall)
{
    // A reply too short to hold anything answers its batch all the same: once closed, the
    // connection goes instead of waiting for good on a reply that came.
    NetPlayer p;
    p.play({kGateway + gatewayCall("empty") + "  push 0 \"gw\"\n  VarRead\n  push \"close\"\n  MethodCall\n  Discard\n"},
           1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!p.connections().connections().empty() && std::chrono::steady_clock::now() < end) {
        p.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(p.connections().connections().empty());
    EXPECT_EQ(server().logCount("\"gateway\""), 1u);
}

TEST_F(NetConnectionTest, RemotingBatchesCarryHeadersAndDeliverResultsAndErrors)
{
    NetPlayer p;
    // Frame 1: three calls travel in one POST; the failing one's responder has no
    // onStatus, so the connection's hears it. Frame 3: a reply header nobody handles but
    // that must be understood ends the reply's parse. Frame 4: a reply of a later version.
    // (The first frame plays as the movie opens, before a tick sends its batch.)
    const std::string traced =
        p.play({kGateway + gatewayCall("add", "3 2", 2) + gatewayCall("fail") + gatewayCall("whoami"), "",
                gatewayCall("mustUnderstand"), gatewayCall("badVersion")},
               5);
    EXPECT_EQ(traced,
              "served 3|result 5|status Gateway.Failed the service failed on purpose|result ada|"
              "served 1|status Client.Header.MustUnderstand noSuchHandler|"
              "status NetConnection.Call.BadVersion |");
    const std::string log = server().log();
    EXPECT_NE(log.find("\"headers\": {\"user\": \"ada\"}, \"calls\": [[\"add\", \"/1\", [2.0, 3.0]], "
                       "[\"fail\", \"/2\", []], [\"whoami\", \"/3\", []]]"),
              std::string::npos)
        << log;
    EXPECT_EQ(server().logCount("\"gateway\""), 1u);
}

TEST_F(NetConnectionTest, RemotingRepliesReachMethodsByPath)
{
    // The gateway's reply calls the method at the end of a path given by the movie: a clip
    // "box" on the root, by a slash path and by a dotted one from the root, with the
    // reply's list as arguments in order. A path that names nothing delivers nothing.
    const std::string box = R"(
  push 1 "box" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  Discard
  push "_root"
  VarRead
  push "box"
  MemberRead
  push "shout"
  FuncDefine "" "a" "b"
    push "shout " "a"
    VarRead
    ValueAdd
    push " "
    ValueAdd
    push "b"
    VarRead
    ValueAdd
    push " "
    ValueAdd
    push "this"
    VarRead
    push "_name"
    MemberRead
    ValueAdd
    TraceValue
  end
  MemberWrite
)";
    NetPlayer p;
    EXPECT_EQ(p.play({box + kGateway + gatewayCall("callClient", "2 1 \"/box/shout\"", 3) +
                          gatewayCall("callClient", "\"y\" \"x\" \"_root.box/shout\"", 3) +
                          gatewayCall("callClient", "3 \"/nobody/shout\"", 2)},
                     3),
              "served 3|shout 1 2 box|shout x y box|");
}

TEST_F(NetConnectionTest, RemotingFailuresAreReportedOnTheConnection)
{
    // A path the server does not know: an HTTP failure with the status, the URI as details.
    NetPlayer p;
    std::string gateway = replaceAll(kGateway, "/gateway\"", "/nowhere\"");
    EXPECT_EQ(p.play({gateway + gatewayCall("add", "3 2", 2)}, 3),
              "status NetConnection.Call.Failed HTTP: Status 404|");

    // A local movie without network access may not post: refused before anything travels.
    server().reset();
    NetPlayer local;
    EXPECT_EQ(local.play({kGateway + gatewayCall("add", "3 2", 2)}, 3, false),
              "status NetConnection.Call.Prohibited |");
    EXPECT_EQ(server().logCount("\"gateway\""), 0u);
}

TEST_F(NetConnectionTest, RespondersOfARemotingBatchThatGotNoAnswerHearOnceAndAreLetGo)
{
    // A POST that failed, one the sandbox refused, a reply that names no responder, and a
    // call made after close(): each responder hears the failure through its onStatus once
    // (besides the connection) and none stays held.
    struct Case {
        const char* path;
        const char* method;
        bool network;
        bool closeFirst;
        const char* heard;
    };
    const Case cases[] = {
        {"nowhere", "add", true, false,
         "status NetConnection.Call.Failed|answer NetConnection.Call.Failed|answer NetConnection.Call.Failed|"},
        {"gateway", "add", false, false,
         "status NetConnection.Call.Prohibited|answer NetConnection.Call.Prohibited|"
         "answer NetConnection.Call.Prohibited|"},
        {"gateway", "empty", true, false, ""},
        {"gateway", "add", true, true, "status |status NetConnection.Connect.Closed|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.method);
        server().reset();
        NetPlayer p;
        const std::string traced = p.play({MiniScript::compile(R"(
gw = new NetConnection();
gw.onStatus = function(info) { trace("status " + info.code); };
gw.connect("http://127.0.0.1:@TUNNEL@/)" + std::string(c.path) + R"(");
answer = new Object();
answer.onStatus = function(info) { trace("answer " + info.code); };
answer.onResult = function(v) { trace("result " + v); };
)" + std::string(c.closeFirst ? "gw.close();\n" : "") + R"(
gw.call(")" + c.method + R"(", answer, 3, 4);
gw.call(")" + c.method + R"(", answer, 5, 6);
)")},
                                          0, c.network);
        std::string heard = traced;
        auto held = [&] {
            size_t n = 0;
            for (const auto& connection : p.connections().connections())
                n += connection->responderCount();
            return n;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((held() > 0 || heard.size() < std::string(c.heard).size()) && std::chrono::steady_clock::now() < end) {
            p.tick();
            heard += p.take();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        p.tick(3);
        heard += p.take();
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(held(), 0u);
    }
}

TEST_F(NetConnectionTest, ConnectionsTheMovieDroppedStillAnswerTheirCalls)
{
    // The movie lets go of its connections with calls still waiting and collects: each
    // call's responder is still answered, or told when its connection ends; none stays held.
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
kv = new NetConnection();
kv.onStatus = function(info) { trace("kv " + info.code); };
kv.connect("kvsp://127.0.0.1:@KVSP@/chat");
sum = new Object();
sum.onResult = function(v) { trace("kv result " + v); };
kv.call("add", sum, 3, 4);
kv = undefined;
gw = new NetConnection();
gw.onStatus = function(info) { trace("gw " + info.code); };
gw.connect("http://127.0.0.1:@TUNNEL@/gateway");
both = new Object();
both.onResult = function(v) { trace("gw result " + v); };
gw.call("add", both, 5, 6);
gw = undefined;
dropped = new NetConnection();
dropped.onStatus = function(info) { trace("dropped " + info.code); };
dropped.connect("kvsp://127.0.0.1:@KVSP@/chat");
never = new Object();
never.onResult = function(v) { trace("never " + v); };
never.onStatus = function(v) { trace("never " + v.code); };
dropped.call("fault", null, "drop");
dropped.call("add", never, 1, 2);
dropped = undefined;
)")},
                                      0);
    p.runner.sandbox().gc()->collect();
    std::string heard = traced + p.tickUntil("kv result");
    p.runner.sandbox().gc()->collect();
    heard += p.tickUntil("gw result");
    heard += p.tickUntil("dropped NetConnection.Connect.Closed");
    p.runner.sandbox().gc()->collect();
    p.tick(3);
    heard += p.take();
    EXPECT_NE(heard.find("dropped NetConnection.Connect.Closed|"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("never"), std::string::npos) << heard;
    EXPECT_NE(heard.find("kv result 7|"), std::string::npos) << heard;
    EXPECT_NE(heard.find("gw result 11|"), std::string::npos) << heard;
    size_t held = 0;
    for (const auto& connection : p.connections().connections())
        held += connection->responderCount();
    EXPECT_EQ(held, 0u);
}

TEST_F(NetConnectionTest, AMethodNameThatClosesItsConnectionDropsTheCall)
{
    // The call's name is an object whose toString closes the connection on the way: the
    // call goes nowhere, and a later connection's calls still travel.
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
gw = new NetConnection();
gw.onStatus = function(info) { trace("status " + info.code); };
gw.connect("http://127.0.0.1:@TUNNEL@/gateway");
answer = new Object();
answer.onResult = function(v) { trace("result " + v); };
name = new Object();
name.toString = function() { trace("naming"); gw.close(); return "add"; };
gw.call(name, answer, 1, 2);
gw.connect("http://127.0.0.1:@TUNNEL@/gateway");
gw.call("add", answer, 3, 4);
)")},
                                      0);
    EXPECT_EQ(traced + p.tickUntil("result"), "naming|status |status NetConnection.Connect.Closed|result 7|");
    EXPECT_NE(server().log().find("\"calls\": [[\"add\", \"/1\", [3.0, 4.0]]]"), std::string::npos) << server().log();
}

TEST_F(NetConnectionTest, ARemotingReplyCutShortIsAFailedCall)
{
    // The reply's transfer completes but its packet ends within its last message: what
    // came whole is delivered, and the connection hears that the rest failed.
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
gw = new NetConnection();
gw.onStatus = function(info) { trace("status " + info.code + " " + info.description); };
gw.connect("http://127.0.0.1:@TUNNEL@/gateway");
answer = new Object();
answer.onResult = function(v) { trace("result " + v); };
gw.call("add", answer, 3, 4);
gw.call("truncated", answer);
)")},
                                      0);
    EXPECT_EQ(traced + p.tickUntil("status"), "result 7|status NetConnection.Call.Failed HTTP: Failed|");
}

TEST_F(NetConnectionTest, UnhandledRemotingErrorsReachSystemOnStatus)
{
    // Neither the responder nor the connection has an onStatus: a service's error and an
    // HTTP failure reach System.onStatus, as a streaming connection's errors do.
    for (const char* path : {"gateway", "nowhere"}) {
        server().reset();
        NetPlayer p;
        const std::string traced = p.play({MiniScript::compile(R"(
System.onStatus = function(info) { trace("System " + info.code + " " + info.description); };
gw = new NetConnection();
gw.connect("http://127.0.0.1:@TUNNEL@/)" + std::string(path) + R"(");
gw.call("fail", new Object());
)")},
                                          0);
        EXPECT_EQ(traced + p.tickUntil("System"), std::string(path) == "gateway"
                                                      ? "System Gateway.Failed the service failed on purpose|"
                                                      : "System NetConnection.Call.Failed HTTP: Status 404|");
    }
}

TEST_F(NetConnectionTest, ARemotingBatchSentByCloseIsStillAnswered)
{
    // A call made just before close() goes out with the close and its reply still runs
    // the responder; the connection goes once that reply is in.
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
gw = new NetConnection();
gw.onStatus = function(info) { trace("status " + info.code); };
gw.connect("http://127.0.0.1:@TUNNEL@/gateway");
trace(gw.isConnected);
answer = new Object();
answer.onResult = function(v) { trace("result " + v); };
gw.call("add", answer, 3, 4);
gw.close();
)")},
                                      0);
    EXPECT_EQ(traced + p.tickUntil("result"), "false|status |status NetConnection.Connect.Closed|result 7|");
    p.tick(2);
    EXPECT_EQ(p.take(), "");
    EXPECT_TRUE(p.connections().connections().empty());
}

// Traces PREFIX, whether the variable holds a Point (tests/stream/PointClass.h), and its x.
std::string tracePoint(const std::string& prefix, const std::string& variable)
{
    return "  push \"" + prefix + "\" \"" + variable + "\"\n  VarRead\n  push \"Point\"\n  VarRead\n  IsInstance\n"
           "  ValueAdd\n  push \" \"\n  ValueAdd\n  push \"" + variable + "\"\n  VarRead\n  push \"x\"\n  MemberRead\n"
           "  ValueAdd\n  TraceValue\n";
}

// A typed object in a call's result is made by its registered class on the tick, the
// constructor seeing the movie's globals, its root and the members read, as the result
// handler does; the same through a streaming connection and a remoting gateway.
TEST_F(NetConnectionTest, TypedObjectsOfACallResultAreMadeByTheirClass)
{
    const std::string onSuccess = R"(
    push "echoed" 0 "Object"
    FuncConstruct
    VarWrite
    push "echoed"
    VarRead
    push "onResult"
    FuncDefine "" "v"
)" + tracePoint("echoed ", "v") + R"(
    end
    MemberWrite
    push "pt"
    VarRead
    push "echoed"
    VarRead
    push "echo" 3 "nc"
    VarRead
    push "call"
    MethodCall
    Discard
)";
    NetPlayer p;
    const std::string traced =
        p.play({kPointClass + statusTracer(onSuccess) + connectTo("kvsp://127.0.0.1:@KVSP@/chat")}, 0);
    EXPECT_EQ(traced + p.tickUntil("echoed"),
              "ctor function 2 g undefined r|NetConnection.Connect.Success true|ctor function 2 g 4 r|echoed true 4|")
        << server().log();

    NetPlayer remoting;
    const std::string answer = R"(
  push "answer"
  VarRead
  push "onResult"
  FuncDefine "" "v"
)" + tracePoint("result ", "v") + R"(
  end
  MemberWrite
  push "pt"
  VarRead
  push "answer"
  VarRead
  push "echo" 3 "gw"
  VarRead
  push "call"
  MethodCall
  Discard
)";
    EXPECT_EQ(remoting.play({kPointClass + kGateway + answer}, 3),
              "ctor function 2 g undefined r|served 1|ctor function 2 g 4 r|result true 4|");
}

// Connects to the room app with the Point class and takes the remote object "shapes"; each
// sync traces "sync " with whether data.p is a Point and its x. With write, after the
// initial sync it stores pt as data.p.
std::string shapesMovie(const std::string& app, bool write)
{
    const std::string onSuccess = R"(
    push "shapes" false "kvsp://127.0.0.1:@KVSP@/)" + app + R"(" "shapes" 3 "SharedObject"
    VarRead
    push "getRemote"
    MethodCall
    VarWrite
    push "shapes"
    VarRead
    push "onSync"
    FuncDefine "" "changes"
      push "p" "shapes"
      VarRead
      push "data"
      MemberRead
      push "p"
      MemberRead
      VarWrite
)" + tracePoint("sync ", "p") + R"(
      push "wrote"
      VarRead
      BranchIf written
      push "wrote" true
      VarWrite
      push "shapes"
      VarRead
      push "data"
      MemberRead
      push "p" "pt"
      VarRead
      MemberWrite
      written:
    end
    MemberWrite
    push "nc"
    VarRead
    push 1 "shapes"
    VarRead
    push "connect"
    MethodCall
    Discard
)";
    return std::string("  push \"wrote\" ") + (write ? "false" : "true") + "\n  VarWrite\n" + kPointClass +
           statusTracer(onSuccess) + connectTo("kvsp://127.0.0.1:@KVSP@/" + app);
}

// A typed object a remote shared object's sync brings is made by its class on the tick, as
// a call's result is.
TEST_F(NetConnectionTest, TypedObjectsOfARemoteSharedObjectAreMadeByTheirClass)
{
    // The server keeps its objects while it runs: a room of this run's own.
    const std::string room = "shapes" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    NetPlayer first, second;
    std::string traced = first.play({shapesMovie(room, true)}, 0);
    EXPECT_EQ(traced + first.tickUntil("sync true"),
              "ctor function 2 g undefined r|NetConnection.Connect.Success true|sync false undefined|sync true 4|");
    // The second reads the Point in the initial sync.
    traced = second.play({shapesMovie(room, false)}, 0);
    EXPECT_EQ(traced + second.tickUntil("sync"),
              "ctor function 2 g undefined r|NetConnection.Connect.Success true|ctor function 2 g 4 r|sync true 4|");
}

// Connects to the room app, takes the remote object "board" and traces each sync entry as
// "sync CODE NAME VALUE"; after the initial sync it writes data[KEY] = VALUE.
std::string boardMovie(const std::string& app, const std::string& key, const std::string& value)
{
    const std::string onSuccess = R"(
    push "board" false "kvsp://127.0.0.1:@KVSP@/)" + app + R"(" "board" 3 "SharedObject"
    VarRead
    push "getRemote"
    MethodCall
    VarWrite
    push "board"
    VarRead
    push "onSync"
    FuncDefine "" "changes"
      push "i" 0
      VarWrite
      next:
      push "i"
      VarRead
      push "changes"
      VarRead
      push "length"
      MemberRead
      ValueLess
      BoolNot
      BranchIf synced
      push "entry" "changes"
      VarRead
      push "i"
      VarRead
      MemberRead
      VarWrite
      push "sync " "entry"
      VarRead
      push "code"
      MemberRead
      ValueAdd
      push " "
      ValueAdd
      push "entry"
      VarRead
      push "name"
      MemberRead
      ValueAdd
      push " "
      ValueAdd
      push "board"
      VarRead
      push "data"
      MemberRead
      push "entry"
      VarRead
      push "name"
      MemberRead
      MemberRead
      ValueAdd
      TraceValue
      push "i" "i"
      VarRead
      Inc
      VarWrite
      Branch next
      synced:
      push "wrote"
      VarRead
      BranchIf written
      push "wrote" true
      VarWrite
      push "board"
      VarRead
      push "data"
      MemberRead
      push ")" + key + R"(" ")" + value + R"("
      MemberWrite
      written:
    end
    MemberWrite
    push "nc"
    VarRead
    push 1 "board"
    VarRead
    push "connect"
    MethodCall
    Discard
)";
    return "  push \"wrote\" false\n  VarWrite\n" + statusTracer(onSuccess) +
           connectTo("kvsp://127.0.0.1:@KVSP@/" + app);
}

TEST_F(NetConnectionTest, ChangesMadeWhileARemoteObjectIsClosedGoAfterItsNextConnect)
{
    // The board agrees "msg" and "gone" with the server, is closed, changes "msg" and
    // deletes "gone" while closed, and connects again: the server's copies in the new
    // initial sync do not overwrite them, and both changes are sent and confirmed. Each
    // step is the next onSync handler.
    const std::string room = "offline" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
nc = new NetConnection();
nc.connect("kvsp://127.0.0.1:@KVSP@/)" + room + R"(");
board = SharedObject.getRemote("board", nc.uri, false);
first = function(list) { board.onSync = agreedOne; board.data.msg = "first"; board.data.gone = 1; };
agreedOne = function(list) { board.onSync = agreedBoth; };
agreedBoth = function(list) {
  trace("agreed " + board.data.msg + " " + board.data.gone);
  board.onSync = again;
  board.close();
  board.data.msg = "offline";
  delete board.data.gone;
  board.connect(nc);
};
again = function(list) { trace("again " + list.length + " " + board.data.msg + " " + board.data.gone); board.onSync = sent; };
sent = function(list) { trace(list[0].code + " " + list[0].name); };
board.onSync = first;
board.connect(nc);
)")},
                                      0);
    EXPECT_EQ(traced + p.tickUntil("success gone"),
              "agreed first 1|again 0 offline undefined|success msg|success gone|");
}

TEST_F(NetConnectionTest, ClearingARemoteObjectLeavesTheServersCopy)
{
    // clear() empties the local copy only: the next connect brings the server's data back.
    const std::string room = "clear" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    NetPlayer p;
    const std::string traced = p.play({MiniScript::compile(R"(
nc = new NetConnection();
nc.connect("kvsp://127.0.0.1:@KVSP@/)" + room + R"(");
board = SharedObject.getRemote("board", nc.uri, false);
first = function(list) { board.onSync = agreed; board.data.a = "kept"; };
agreed = function(list) { board.onSync = again; board.clear(); trace("cleared " + board.data.a); board.connect(nc); };
again = function(list) { trace("again " + list[0].code + " " + list[0].name + " " + board.data.a); };
board.onSync = first;
board.connect(nc);
)")},
                                      0);
    EXPECT_EQ(traced + p.tickUntil("again"), "cleared undefined|again change a kept|");
}

TEST_F(NetConnectionTest, TwoPlayersShareOneRemoteSharedObject)
{
    NetPlayer first, second;
    // The first player's write is confirmed by the server.
    // (Each plays only until its confirmation is traced, the movie opened before the
    // trace is waited for.)
    std::string traced = first.play({boardMovie("room1", "b", "from first")}, 0);
    EXPECT_EQ(traced + first.tickUntil("sync success"), "NetConnection.Connect.Success true|sync success b from first|");
    // The second joins: the board's data comes in, and its own write is confirmed.
    traced = second.play({boardMovie("room1", "a", "from second")}, 0);
    EXPECT_EQ(traced + second.tickUntil("sync success"),
              "NetConnection.Connect.Success true|sync change b from first|sync success a from second|");
    // The first hears the second's change while playing.
    EXPECT_EQ(first.tickUntil("sync change"), "sync change a from second|");
}

TEST_F(NetConnectionTest, APeerCannotClearAnotherPlayersRemoteObject)
{
    // A member of the room sends "clear" to everyone connected to the board: the object's
    // own methods are no handlers a peer may call, so the first player's copy and its
    // connection stay, and it goes on hearing the room's changes.
    const std::string room = "prank" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string connect = R"(
nc = new NetConnection();
nc.connect("kvsp://127.0.0.1:@KVSP@/)" + room + R"(");
board = SharedObject.getRemote("board", nc.uri, false);
)";
    NetPlayer first, second;
    std::string traced = first.play({MiniScript::compile(connect + R"(
board.onSync = function(list) { board.onSync = heard; board.data.a = "kept"; };
heard = function(list) { trace(list[0].code + " " + list[0].name + " " + board.data.a + " " + board.data.b); };
board.connect(nc);
)")},
                                    0);
    EXPECT_EQ(traced + first.tickUntil("success a"), "success a kept undefined|");
    traced = second.play({MiniScript::compile(connect + R"(
board.onSync = function(list) { board.onSync = null; board.send("clear"); board.data.b = "later"; board.onSync = function(list) { trace(list[0].code + " " + list[0].name); }; };
board.connect(nc);
)")},
                         0);
    EXPECT_EQ(traced + second.tickUntil("success b"), "success b|");
    EXPECT_EQ(first.tickUntil("change b"), "change b kept later|");
}

}  // namespace
}  // namespace vx::test

