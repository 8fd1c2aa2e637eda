/*
 * Covers the outgoing byte ring, a connection's flushing of it, and real connections to local test
 * servers. The flush test replaces send with a scripted one, so no socket is needed and each
 * partial write can be set exactly. The connection tests instead pump an event loop until the
 * recorded events show the outcome. In both, callbacks append to a string, so a repeated or
 * misplaced event shows up in the comparison.
 */
#include "net/SocketConnection.h"
#include "tests/net/NetTestServers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using test::NetTestLoop;
using test::NetTestServers;

// The first span must come first: when the data wraps, it holds the older bytes up to the end of
// the buffer and the second span holds the rest from the start.
std::string contents(const SocketRing& ring)
{
    std::string out;
    for (auto span : {ring.firstSpan(), ring.secondSpan()}) out.append(reinterpret_cast<const char*>(span.first), span.second);
    return out;
}

// One slot stays free, so 8191 bytes fit in 8192. The next byte doubles the capacity to 16384 and
// must keep the order of those already queued.
TEST(SocketRing, HoldsOneByteLessThanItsCapacityAndGrowsInOrder)
{
    SocketRing ring;
    std::string expected;
    for (int i = 0; i < 8191; i++) {
        ASSERT_TRUE(ring.append(uint8_t(i)));
        expected += char(uint8_t(i));
    }
    EXPECT_EQ(ring.capacity(), 8192u);
    ASSERT_TRUE(ring.append(0xAB));
    expected += char(0xAB);
    EXPECT_EQ(ring.capacity(), 16384u);
    EXPECT_EQ(contents(ring), expected);
    // Asking for 8193 of the 8192 queued bytes is refused as a whole; the exact consume that
    // follows still finds them all.
    EXPECT_FALSE(ring.consume(expected.size() + 1));
    EXPECT_TRUE(ring.consume(expected.size()));
    EXPECT_TRUE(ring.empty());
}

// A connection whose socket takes at most `accept` bytes a call, recording the calls.
class ScriptedConnection : public SocketConnection {
public:
    using SocketConnection::SocketConnection;
    // Records only the bytes it accepted, and returns their number as a socket would, so a result
    // below count means a partial write.
    int32_t send(const uint8_t* bytes, size_t count) override
    {
        size_t n = std::min(count, accept);
        calls.push_back(std::string(reinterpret_cast<const char*>(bytes), n));
        return int32_t(n);
    }
    void onClose() override { events += "close;"; }
    void onConnect(bool failed) override { events += failed ? "connect failed;" : "connected;"; }
    size_t accept = 1 << 20;
    std::vector<std::string> calls;
    std::string events;
};

// The first piece is 192 bytes. With 100 accepted, the flush stops after one call, since sending
// the second piece then would put later bytes ahead of the 92 still waiting. The next flush sends
// those 92 and then the 108 from the start of the buffer. The sum is 300, so sendText queues no
// terminating zero.
TEST(SocketConnection, WrappedRingIsSentInTwoPiecesTheSecondOnlyAfterTheFirst)
{
    RequestRegistry registry;
    auto* connection = new ScriptedConnection(registry, nullptr);
    connection->setState(SocketConnection::Connecting);
    std::string first(8000, 'a');
    connection->sendText(first.c_str());
    connection->setState(SocketConnection::Connected);
    connection->flush();  // read index moves to 8000
    connection->sendText(std::string(300, 'b').c_str());  // wraps: 192 at the end, 108 at the start
    connection->calls.clear();
    connection->accept = 100;
    connection->flush();
    EXPECT_EQ(connection->calls, std::vector<std::string>{std::string(100, 'b')});
    connection->accept = 1000;
    connection->calls.clear();
    connection->flush();
    EXPECT_EQ(connection->calls, (std::vector<std::string>{std::string(92, 'b'), std::string(108, 'b')}));
    EXPECT_TRUE(connection->ring().empty());

    // Closing quietly raises nothing; a closed connection queues nothing more.
    connection->closeQuietly();
    EXPECT_EQ(connection->events, "connected;");
    EXPECT_TRUE(connection->released());
    EXPECT_FALSE(connection->sendText("x"));
    registry.purgeFinished();
}

class RecordingConnection : public NotifySocketConnection {
public:
    using NotifySocketConnection::NotifySocketConnection;
    void onClose() override { events += "close;"; }
    void onConnect(bool failed) override { events += failed ? "connect failed;" : "connected;"; }
    // Bytes are appended because a stream socket may deliver one answer in several pieces.
    void onBytes(uint32_t, const uint8_t* bytes, size_t count) override
    {
        received.append(reinterpret_cast<const char*>(bytes), count);
    }
    std::string events, received;
};

TEST(SocketConnection, ConnectsByAddressOrNameAndReportsEachEndOnce)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    // A refused port: the attempt fails at once or on its first event.
    auto* refused = new RecordingConnection(loop.registry(), nullptr);
    // A false result means the failure was already reported during the call, so there is no event
    // left to wait for.
    if (refused->connect("127.0.0.3", 1)) {
        EXPECT_TRUE(loop.runUntil([&] { return !refused->events.empty(); }));
    }
    EXPECT_EQ(refused->events, "connect failed;");
    EXPECT_TRUE(refused->released());

    // By name (looked up on a worker): the server answers the policy request and closes.
    servers.serveFile(".", "socket-policy.xml", "<cross-domain-policy/>");
    auto* named = new RecordingConnection(loop.registry(), nullptr);
    ASSERT_TRUE(named->connect("b.test", servers.policyAnswer));
    EXPECT_EQ(named->state(), SocketConnection::Resolving);
    // Queued while the name is still being looked up. The zero byte is added separately because
    // sendText leaves it out.
    named->sendText("<policy-file-request/>");
    named->putByteIfOpen(0);
    // Waits for the close rather than for the first event, because "connected;" arrives before the
    // answer does.
    ASSERT_TRUE(loop.runUntil([&] { return named->events.find("close;") != std::string::npos; }));
    EXPECT_EQ(named->events, "connected;close;");
    // Adding '\0' as a character keeps the zero in the expected string; as part of a literal it
    // would be lost.
    EXPECT_EQ(named->received, std::string("<cross-domain-policy/>") + '\0');

    // A name that does not resolve fails the attempt.
    auto* nowhere = new RecordingConnection(loop.registry(), nullptr);
    // The call succeeds because the lookup has only begun; the failure arrives later through the
    // loop.
    ASSERT_TRUE(nowhere->connect("nowhere.invalid", 80));
    EXPECT_TRUE(loop.runUntil([&] { return !nowhere->events.empty(); }));
    EXPECT_EQ(nowhere->events, "connect failed;");
}

}  // namespace
}  // namespace vx
