// The streaming connection against the loopback test server: connecting, the order of
// the connect command and later commands, routes (direct, port fallback, tunnel, proxy),
// routing by stream id, control messages, damaged servers and silent ones.

#include "stream/kvsp/KvspConnection.h"

#include "runtime/Clock.h"
#include "stream/ZdeBuffer.h"
#include "tests/stream/ChunkTestSupport.h"
#include "tests/stream/KvspTestServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vx::test {
namespace {

using namespace kvsp;

// A "kvspt:" connection straight to the test server's tunnel endpoint.
ConnectArguments tunnelTo(int port)
{
    ConnectArguments a;
    a.host = "127.0.0.1";
    a.port = port;
    a.kind = KvspKind::Tunnel;
    return a;
}

Bytes dataPayload(uint32_t i) { return pattern(1 + (i * 379) % 5000, uint8_t(i)); }

class KvspConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server().reset();
    }
    static KvspTestServer& server() { return KvspTestServer::get(); }
};

TEST_F(KvspConnectionTest, ConnectCommandGoesFirstAndLaterCommandsWaitForItsReply)
{
    KvspTestClient client;
    // Queued while the connection is still being made.
    client.call("echo", 2, {"first"});
    client.call("echo", 3, {"second"});
    ASSERT_TRUE(client.connect(KvspTestClient::direct(server().kvsp), "chat"));
    MessagePtr answer = client.reply(1);
    ASSERT_TRUE(answer);
    std::string name;
    double id = 0;
    ASSERT_TRUE(commandHeader(*answer, name, id));
    EXPECT_EQ(name, "_result");
    EXPECT_TRUE(payloadHas(*answer, "NetConnection.Connect.Success"));
    EXPECT_TRUE(client.transport().isConnected());
    EXPECT_EQ(client.transport().connectedPort(), server().kvsp);
    EXPECT_FALSE(client.transport().viaTunnel());

    // Nothing else went out while the reply was awaited.
    EXPECT_FALSE(client.reply(2, 300));
    client.pending().clear();
    client.transport().wake();
    MessagePtr first = client.reply(2);
    MessagePtr second = client.reply(3);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(payloadHas(*first, "first"));
    EXPECT_TRUE(payloadHas(*second, "second"));

    const std::string log = server().log();
    EXPECT_NE(log.find("\"c2_echoes_s1\": [true]"), std::string::npos) << log;
    EXPECT_LT(log.find("\"name\": \"connect\""), log.find("\"name\": \"echo\""));
    EXPECT_NE(log.find("\"vpad\": false"), std::string::npos);
}

TEST_F(KvspConnectionTest, RejectionAndServerClose)
{
    {
        KvspTestClient client;
        std::string name;
        EXPECT_FALSE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "reject", &name));
        EXPECT_EQ(name, "_error");
        EXPECT_TRUE(client.transport().isOpen());
    }
    KvspTestClient client;
    ASSERT_TRUE(client.connect(KvspTestClient::direct(server().kvsp), "closeonconnect"));
    ASSERT_TRUE(waitFor([&] { return !client.transport().isOpen(); }));
    EXPECT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }, 3000));
}

TEST_F(KvspConnectionTest, ServersOfOtherVersionsAndRefusedPortsEndTheConnection)
{
    for (int port : {server().badVersion, server().oldVersion, server().refused}) {
        KvspTestClient client;
        ASSERT_TRUE(client.connect(KvspTestClient::direct(port), "chat"));
        EXPECT_TRUE(waitFor([&] { return !client.transport().isOpen(); })) << port;
        EXPECT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }, 3000)) << port;
        EXPECT_FALSE(client.next(kCommand, 0)) << port;
    }
    // The refused port with a port in the URL made one attempt: no fallback, no tunnel.
    EXPECT_EQ(server().logCount("tunnel_request"), 0u);
}

TEST_F(KvspConnectionTest, WithoutAPortTheRefusedDirectPortsFallBackToTheTunnel)
{
    KvspTestClient client;
    ConnectArguments a = KvspTestClient::direct(-1);
    for (int port : {1935, 443, 80}) a.settings.directPortRoutes[port] = server().refused;
    a.settings.tunnelPortRoutes[80] = server().tunnel;
    ASSERT_TRUE(client.connectAndWait(a, "chat"));
    EXPECT_TRUE(client.transport().viaTunnel());
    EXPECT_EQ(client.transport().connectedPort(), 80);
    client.call("add", 2, {20, 22});
    MessagePtr sum = client.reply(2);
    ASSERT_TRUE(sum);
}

TEST_F(KvspConnectionTest, TunnelRequestsCarryTheContentTypeAgentAndCounter)
{
    KvspTestClient client;
    ConnectArguments a;
    a.host = "127.0.0.1";
    a.kind = KvspKind::Tunnel;
    a.contentType = "application/x-test";
    a.settings.tunnelPortRoutes[80] = server().tunnel;
    ASSERT_TRUE(client.connectAndWait(a, "chat"));
    for (int i = 0; i < 5; i++) client.call("echo", 10 + i, {i});
    for (int i = 0; i < 5; i++) ASSERT_TRUE(client.reply(10 + i)) << i;
    client.transport().close(1);
    ASSERT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }, 5000));

    const std::string log = server().log();
    EXPECT_NE(log.find("\"path\": \"/open/1\", \"content_type\": \"application/x-test\", \"agent\": \"Brontella Vexil\""),
              std::string::npos) << log;
    // The counter runs 0, 1, 2, ... over send, idle and close requests alike, and the
    // close request went out last.
    std::vector<int> numbers;
    std::string lastCommand;
    for (size_t at = log.find("\"tunnel_counter\""); at != std::string::npos;) {
        at = log.find("\"command\": \"", at);
        if (at == std::string::npos) break;
        at += 12;
        lastCommand = log.substr(at, log.find('"', at) - at);
        at = log.find("\"n\": ", at) + 5;
        numbers.push_back(std::atoi(log.c_str() + at));
    }
    ASSERT_GE(numbers.size(), 3u);
    for (size_t i = 0; i < numbers.size(); i++) EXPECT_EQ(numbers[i], int(i));
    EXPECT_EQ(lastCommand, "close");
}

TEST_F(KvspConnectionTest, EncryptedTunnel)
{
    // "kvsps:" without a port: the tunnel on 443 over TLS, the server's certificate checked.
    KvspTestClient client;
    ConnectArguments a;
    a.host = "127.0.0.1";
    a.kind = KvspKind::SecureTunnel;
    a.settings.tunnelPortRoutes[443] = server().tunnelTls;
    ASSERT_TRUE(client.connectAndWait(a, "chat"));
    EXPECT_TRUE(client.transport().viaTunnel());
    EXPECT_EQ(client.transport().connectedPort(), 443);
    // The plain endpoint does not pass for an encrypted one.
    KvspTestClient plain;
    a.settings.tunnelPortRoutes[443] = server().tunnel;
    ASSERT_TRUE(plain.connect(a, "chat"));
    EXPECT_TRUE(waitFor([&] { return plain.transport().threadsFinished(); }, 5000));
    EXPECT_FALSE(plain.transport().isConnected());
}

TEST_F(KvspConnectionTest, TunnelAnswersThatEndIt)
{
    struct Case {
        const char* mode;
        bool opens;
    };
    // An even poll byte ends the connection; an empty id, or one that cannot go into a
    // path, means no tunnel.
    for (Case c : {Case{"poll=16", true}, Case{"tunnelid=", false}, Case{"tunnelid=a/b", false}}) {
        server().reset();
        server().mode(c.mode);
        KvspTestClient client;
        ASSERT_TRUE(client.connect(tunnelTo(server().tunnel), "chat"));
        EXPECT_TRUE(waitFor([&] { return !client.transport().isOpen(); })) << c.mode;
        EXPECT_EQ(client.transport().isConnected(), c.opens) << c.mode;
        EXPECT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }, 5000)) << c.mode;
    }
    // A three-character id is used as it is.
    server().reset();
    server().mode("tunnelid=abc&poll=17");
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(tunnelTo(server().tunnel), "chat"));
    EXPECT_NE(server().log().find("\"id\": \"abc\""), std::string::npos);
}

TEST_F(KvspConnectionTest, SilentServersNeverHoldAThreadAfterClose)
{
    struct Case {
        const char* name;
        ConnectArguments arguments;
        std::string mode;
    };
    ConnectArguments silent = KvspTestClient::direct(server().silent);
    ConnectArguments stalledTunnel = tunnelTo(server().tunnel);
    for (Case c : {Case{"silent TCP server", silent, ""}, Case{"stalled tunnel", stalledTunnel, "stall_tunnel=1"}}) {
        server().reset();
        if (!c.mode.empty()) server().mode(c.mode);
        KvspTestClient client;
        ASSERT_TRUE(client.connect(c.arguments, "chat"));
        sleepMs(300);
        EXPECT_TRUE(client.transport().isOpen()) << c.name;
        const uint32_t start = millisecondClock();
        client.transport().close(1);
        EXPECT_LT(millisecondClock() - start, 50u) << c.name;  // close never waits
        EXPECT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }, 2000)) << c.name;
    }
    // A server that stops answering after connecting.
    server().reset();
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "chat"));
    client.call("fault", 2, {"stall"});
    sleepMs(200);
    for (int i = 0; i < 50; i++) client.call("echo", 3 + i, {std::string(4000, 'x')});
    sleepMs(200);
    client.transport().close(1);
    EXPECT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }, 2000));
}

TEST_F(KvspConnectionTest, DamagedChunksEndTheConnection)
{
    for (const char* fault : {"damaged", "chunk0", "oversize", "shortcontrol", "drop"}) {
        KvspTestClient client;
        ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "chat")) << fault;
        client.call("fault", 2, {fault});
        EXPECT_TRUE(waitFor([&] { return !client.transport().isOpen(); })) << fault;
        EXPECT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }, 3000)) << fault;
    }
}

TEST_F(KvspConnectionTest, EveryHeaderKindFromTheServer)
{
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "chat"));
    client.call("sequence", 2);
    ASSERT_TRUE(client.reply(2));
    // What the server sent, in order: [timestamp, length].
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1000, 300}, {1040, 50}, {1100, 50}, {1160, 50}, {0x1000005, 200},
        {0x2000005, 40}, {0x2000100, 700}, {0x2000200, 700}};
    for (auto [timestamp, length] : expected) {
        MessagePtr m = client.next(kData, 2000);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->timestamp(), timestamp);
        ASSERT_EQ(m->length(), length);
        for (uint32_t i = 0; i < length; i++) ASSERT_EQ(m->payload()[i], uint8_t(i * 13 + length)) << i;
    }
}

TEST_F(KvspConnectionTest, LongestMessageArrivesWholeAndIsAcknowledged)
{
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "chat"));
    client.call("fault", 2, {"maxsize"});
    MessagePtr m = client.next(kData, 20000);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->length(), kMaxMessageLength);
    EXPECT_EQ(m->payload()[0], 0x5A);
    EXPECT_EQ(m->payload()[kMaxMessageLength - 1], 0x5A);
    // The server asked for acknowledgements every 2,500,000 bytes (half of that window).
    ASSERT_TRUE(waitFor([&] { return server().logCount("client_ack") > 0; }, 5000));
    EXPECT_TRUE(client.transport().isOpen());
}

TEST_F(KvspConnectionTest, DataMessagesRoundTrip)
{
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "chat"));
    for (uint32_t i = 0; i < 100; i++) {
        const auto payload = dataPayload(i);
        client.queue().send(kData, payload.data(), uint32_t(payload.size()), i);
    }
    for (uint32_t i = 0; i < 100; i++) {
        MessagePtr m = client.next(kData);
        ASSERT_TRUE(m) << i;
        ASSERT_EQ(m->length(), dataPayload(i).size());
        EXPECT_TRUE(std::equal(m->payload(), m->payload() + m->length(), dataPayload(i).begin())) << i;
    }
}

TEST_F(KvspConnectionTest, ThePeersWindowPacesTheOutput)
{
    // A window of 20,000 bytes a second: 24,000 bytes of data (beyond the 1,000 bytes of a
    // full bucket) cannot all have left in much under a second, however fast the machine.
    // Only the lower bound is checked; all of it arrives in order.
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "bandwidth/20000"));
    // The window comes before the answer, but the reader may still be taking it in.
    ASSERT_TRUE(waitFor([&] { return client.transport().writer().window() == 20000; }, 5000));
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 12; i++) {
        const auto payload = pattern(2000, uint8_t(i));
        client.queue().send(kData, payload.data(), uint32_t(payload.size()), i);
    }
    for (uint32_t i = 0; i < 12; i++) {
        MessagePtr m = client.next(kData);
        ASSERT_TRUE(m) << i;
        EXPECT_EQ(m->payload()[0], pattern(2000, uint8_t(i))[0]) << i;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(KvspConnectionTest, MessagesAreRoutedByStreamId)
{
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "chat"));
    MessageQueue& early = client.claimStream(5);
    client.call("streamData", 2, {5, 2});
    client.call("streamData", 3, {7, 3});  // no stream holds 7 yet
    ASSERT_TRUE(client.reply(3));
    // Stream 5 got its data, audio and video; the connection's queue none of them.
    int counts[32] = {};
    while (MessagePtr m = early.popIncoming(-1)) counts[m->type()]++;
    EXPECT_EQ(counts[kData], 2);
    EXPECT_EQ(counts[kAudio], 1);
    EXPECT_EQ(counts[kVideo], 1);
    EXPECT_FALSE(client.queue().popIncoming(kData));
    // Stream 7 claims its id later: data and video were held, audio dropped.
    MessageQueue& late = client.claimStream(7);
    int held[32] = {};
    while (MessagePtr m = late.popIncoming(-1)) held[m->type()]++;
    EXPECT_EQ(held[kData], 3);
    EXPECT_EQ(held[kVideo], 1);
    EXPECT_EQ(held[kAudio], 0);
    // Held messages for an id no stream claims stop at the newest 256: a server cannot grow
    // them without end.
    client.call("streamData", 4, {9, 400});
    ASSERT_TRUE(client.reply(4));
    MessageQueue& last = client.claimStream(9);
    int kept = 0;
    MessagePtr first;
    while (MessagePtr m = last.popIncoming(-1)) {
        if (!first) first = std::move(m);
        ++kept;
    }
    EXPECT_EQ(kept, 256);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timestamp(), (400 + 1 - 256) * 10u);  // 400 data and a video message
    // Nor in bytes: of 40 pictures of a megabyte for an id nobody claims, the newest few
    // are kept.
    client.call("streamFlood", 5, {11, 40, 1000000});
    client.call("echo", 6);
    ASSERT_TRUE(client.reply(6));
    EXPECT_LE(client.transport().unclaimedBytes(), size_t(8) << 20);
    MessageQueue& flooded = client.claimStream(11);
    int pictures = 0;
    uint32_t newest = 0;
    while (MessagePtr m = flooded.popIncoming(kVideo)) {
        ++pictures;
        newest = m->timestamp();
    }
    EXPECT_GE(pictures, 7);
    EXPECT_LE(pictures, 8);
    EXPECT_EQ(newest, 39 * 100u);
    EXPECT_EQ(client.transport().unclaimedBytes(), 0u);
}

TEST_F(KvspConnectionTest, PingsAreAnswered)
{
    KvspTestClient client;
    ASSERT_TRUE(client.connectAndWait(KvspTestClient::direct(server().kvsp), "chat"));
    client.call("ping", 2, {123456789});
    ASSERT_TRUE(client.reply(2));
    EXPECT_TRUE(waitFor([&] { return server().logCount("\"pong\": [123456789]") == 1; }, 3000)) << server().log();
}

TEST_F(KvspConnectionTest, ProxyDiscoveryChoosesTheLowestAffinity)
{
    // Two proxies answer (both the test server); the one with affinity 3 wins and its
    // further pairs are kept. The direct attempt goes to a refused port.
    server().mode("discovery=" +
                  std::string("[{\"port\":") + std::to_string(server().refused) + ",\"affinity\":5,\"wait\":300}," +
                  "{\"port\":" + std::to_string(server().kvsp) +
                  ",\"affinity\":3,\"wait\":50,\"pairs\":[[\"region\",\"test\"],[\"x\",\"1\"]]}]");
    KvspTestClient client;
    ConnectArguments a = KvspTestClient::direct(server().refused, "proxy.test");
    a.discoveryPort = server().discovery;
    a.uri = "kvsp://proxy.test/chat";
    a.settings.discoveryAddress = "127.0.0.1";
    ASSERT_TRUE(client.connectAndWait(a, "chat")) << server().log();
    auto proxy = client.transport().proxy();
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->port, server().kvsp);
    EXPECT_EQ(proxy->affinity, 3);
    ASSERT_EQ(proxy->pairs.size(), 2u);
    EXPECT_EQ(proxy->pairs[0].first, "region");
    const std::string log = server().log();
    EXPECT_NE(log.find("uri=kvsp://proxy.test/chat"), std::string::npos) << log;
    EXPECT_NE(log.find("\"vpad\": true"), std::string::npos);  // the command for a proxy
    EXPECT_NE(log.find("\"discovery_ack\""), std::string::npos);
}

TEST_F(KvspConnectionTest, DiscoveryRules)
{
    // A reply to another request (wrong xid) is ignored: with vpadOnly the server is then
    // never tried, and the connection fails.
    server().mode("discovery=[{\"port\":" + std::to_string(server().kvsp) + ",\"xid\":false}]");
    {
        KvspTestClient client;
        ConnectArguments a = KvspTestClient::direct(server().kvsp, "proxy.test");
        a.discoveryPort = server().discovery;
        a.discoveryOnly = true;
        a.discoveryWaitMs = 200;
        a.settings.discoveryAddress = "127.0.0.1";
        ASSERT_TRUE(client.connect(a, "chat"));
        EXPECT_TRUE(waitFor([&] { return client.transport().threadsFinished(); }));
        EXPECT_FALSE(client.transport().isConnected());
        EXPECT_EQ(server().logCount("tcp_connection"), 0u);
        EXPECT_EQ(server().logCount("discovery_request"), 1u);
    }
    // Connections to the local machine, with zone -1, or with a port a movie may not
    // choose never send a request.
    server().reset();
    for (auto [host, zone, port] : {std::tuple<const char*, int32_t, int32_t>{"localhost", 0, server().discovery},
                                    {"127.0.0.1", 0, server().discovery},
                                    {"stream.test", -1, server().discovery},
                                    {"stream.test", 0, 138}}) {
        KvspTestClient client;
        ConnectArguments a = KvspTestClient::direct(server().kvsp, host);
        a.zone = zone;
        a.discoveryPort = port;
        a.settings.discoveryAddress = "127.0.0.1";
        ASSERT_TRUE(client.connectAndWait(a, "chat")) << host;
    }
    sleepMs(100);
    EXPECT_EQ(server().logCount("discovery_request"), 0u);
}

// A shared-object message: the object's name, data version, flags and server value, then
// events of a type byte and a u32 length.
void sendShared(KvspTestClient& client, const std::string& name, uint8_t event, const ZdeBuffer* body)
{
    ZdeBuffer out;
    out.writeString(name, kZdeString);
    out.writeU32(0);
    out.writeU32(2);
    out.writeU32(0);
    out.writeU8(event);
    out.writeU32(body ? body->position() : 0);
    if (body) out.writeBytes(body->bytes(), body->position());
    client.queue().send(kSharedObject, out.bytes(), out.position(), millisecondClock());
}

// The event types of a shared-object message.
std::vector<uint8_t> sharedEvents(const KvspMessage& message)
{
    ZdeBuffer in(message.payload(), message.length());
    in.readString(kZdeString);
    in.skip(12);
    std::vector<uint8_t> events;
    while (in.remaining() > 0 && !in.error()) {
        events.push_back(in.readU8());
        in.skip(in.readU32());
    }
    return events;
}

TEST_F(KvspConnectionTest, SharedObjectMessagesReachEveryClientOfTheObject)
{
    KvspTestClient a, b;
    ASSERT_TRUE(a.connectAndWait(KvspTestClient::direct(server().kvsp), "room"));
    ASSERT_TRUE(b.connectAndWait(KvspTestClient::direct(server().kvsp), "room"));
    for (KvspTestClient* client : {&a, &b}) {
        sendShared(*client, "chat", 1, nullptr);  // use
        MessagePtr sync = client->next(kSharedObject);
        ASSERT_TRUE(sync);
        EXPECT_EQ(sharedEvents(*sync).back(), 11);  // the initial sync is done
    }
    ZdeBuffer change;
    change.writeString("topic", kZdeString);
    change.writeU8(kZdeString);
    change.writeString("hello", kZdeString);
    sendShared(a, "chat", 3, &change);
    MessagePtr answer = a.next(kSharedObject);
    MessagePtr seen = b.next(kSharedObject);
    ASSERT_TRUE(answer && seen);
    EXPECT_EQ(sharedEvents(*answer), (std::vector<uint8_t>{5}));  // success
    EXPECT_EQ(sharedEvents(*seen), (std::vector<uint8_t>{4}));    // the change
    EXPECT_TRUE(payloadHas(*seen, "hello"));
}

TEST_F(KvspConnectionTest, RetiredConnectionsAreFreedOnceTheirThreadsEnd)
{
    RetiredConnections retired;
    for (int i = 0; i < 3; i++) {
        // Connected to a server that never answers; the owner is gone.
        auto transport = std::make_unique<KvspConnection>(nullptr);
        ASSERT_TRUE(transport->start(KvspTestClient::direct(server().silent)));
        retired.retire(std::move(transport));
    }
    EXPECT_EQ(retired.size(), 3u);
    const uint32_t start = millisecondClock();
    retired.reap(true);
    EXPECT_EQ(retired.size(), 0u);
    EXPECT_LT(millisecondClock() - start, 2000u);
}

}  // namespace
}  // namespace vx::test
