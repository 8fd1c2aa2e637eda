// The loopback bridge as a movie uses it to talk to a companion program on the same
// machine: one text out, the reply up to its zero byte back, one bridge per port, and the
// bridge closed when an exchange fails. The companion here is a small loopback server of
// the test that answers each message by a script.

#include "net/LocalBridge.h"
#include "net/PlayerGlobals.h"
#include "shell/PlayerAssembly.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {
namespace {

// A companion on 127.0.0.1: "ping" gets "pong", "two" gets two replies in one packet, an
// empty text gets "empty", "cut" gets a reply without its zero byte and the connection
// closes, "silent" gets nothing at all, "flood" gets more than the reply limit without a
// zero byte; anything else comes back as it is. It keeps every byte it received.
class Companion {
public:
    Companion()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Companion()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread& t : m_clients)
            t.join();
    }
    int port() const { return m_port; }
    std::string received()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_received;
    }
    // What it received once at least `count` bytes came or a few seconds passed: an
    // exchange answered from replies already held does not wait for its text to arrive.
    std::string receivedAtLeast(size_t count)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string bytes = received();
        while (bytes.size() < count && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            bytes = received();
        }
        return bytes;
    }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0 || m_stopping) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            m_clients.emplace_back([this, client] { talk(client); });
        }
    }
    void talk(int client)
    {
        std::string message;
        char c;
        while (!m_stopping && ::recv(client, &c, 1, 0) == 1) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.push_back(c);
            }
            if (c != 0) {
                message.push_back(c);
                continue;
            }
            if (message == "cut") {
                put(client, std::string("half a reply"));
                break;
            }
            if (message == "silent") {
                // Holds the connection open until the test ends.
                while (!m_stopping && ::recv(client, &c, 1, MSG_DONTWAIT) != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
            }
            if (message == "flood")
                put(client, std::string(LocalBridge::kReplyLimit + 10000, 'x'));
            else if (message == "ping")
                put(client, std::string("pong", 5));
            else if (message == "two")
                put(client, std::string("a\0b\0", 4));
            else if (message.empty())
                put(client, std::string("empty", 6));
            else
                put(client, message + '\0');
            message.clear();
        }
        ::close(client);
    }
    static void put(int client, const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += size_t(n);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::vector<std::thread> m_clients;
    std::mutex m_lock;
    std::string m_received;
};

// The stand-alone player trusts the local movies it plays.
struct BridgePlayer : test::ScriptedPlayer<> {
    BridgePlayer() : test::ScriptedPlayer<>('\n') { player.assembly().globals().storePlayerMode(0); }
    // Plays a movie from url whose first frame binds the bridge's members and runs script.
    void play(const std::string& script, const std::string& url = "file:///bridge.qvm")
    {
        const std::string source = "movie version=8\nscript\n" +
                                   test::MiniScript::compile("open = ZSnative(2341, 5); close = ZSnative(2341, 1);"
                                                             "exchange = ZSnative(2341, 19);" + script) +
                                   "  ClipStop\nend\nframe\n";
        ASSERT_TRUE(open(assembleMovie(source), url));
        tick();
    }
};

TEST(LocalBridgeTest, AMovieTalksToItsCompanionOneBridgePerPort)
{
    Companion companion;
    ASSERT_NE(companion.port(), 0);
    const std::string port = std::to_string(companion.port());
    BridgePlayer player;
    // The second reply of "two" arrived with the first: it answers the next exchange, and
    // each reply after it is one behind.
    player.play("trace(open(" + port + ")); trace(open(" + port + ")); trace(exchange(" + port +
                ", 'ping')); trace(exchange(" + port + ", '')); trace(exchange(" + port +
                ", 'two')); trace(exchange(" + port + ", 'next')); trace(exchange(" + port + ", 'échange'));"
                "trace(close(" + port + ")); trace(close(" + port + ")); trace(exchange(" + port +
                ", 'ping')); trace(open(" + port + "));");
    EXPECT_EQ(player.take(), "true\nfalse\npong\nempty\na\nb\nnext\ntrue\nfalse\n\ntrue\n");
    // An empty text went as a single zero byte.
    const std::string sent("ping\0\0two\0next\0échange\0", 24);
    EXPECT_EQ(companion.receivedAtLeast(sent.size()), sent);
}

TEST(LocalBridgeTest, AReplyCutShortClosesTheBridge)
{
    Companion companion;
    const std::string port = std::to_string(companion.port());
    BridgePlayer player;
    player.play("trace(open(" + port + ")); trace(exchange(" + port + ", 'cut')); trace(close(" + port +
                ")); trace(open(" + port + ")); trace(exchange(" + port + ")); trace(close(" + port + "));");
    // A missing text fails the exchange too.
    EXPECT_EQ(player.take(), "true\n\nfalse\ntrue\n\nfalse\n");
}

TEST(LocalBridgeTest, PortsOutOfRangeAreRefusedWithoutTouchingTheNetwork)
{
    BridgePlayer player;
    player.play("trace(open(1023)); trace(open(65536)); trace(open(-1)); trace(open('x')); trace(open());"
                "trace(close(1023)); trace(exchange(65536, 'a'));");
    EXPECT_EQ(player.take(), "false\nfalse\nfalse\nfalse\nfalse\nfalse\n\n");
}

TEST(LocalBridgeTest, AMovieFromTheNetworkReachesNoLocalService)
{
    Companion companion;
    const std::string port = std::to_string(companion.port());
    BridgePlayer player;
    player.play("trace(open(" + port + ")); trace(exchange(" + port + ", 'ping'));", "http://a.test/bridge.qvm");
    EXPECT_EQ(player.take(), "false\n\n");
    EXPECT_EQ(companion.received(), "");
}

TEST(LocalBridgeTest, ACompanionThatNeverAnswersOrFloodsFailsWithinTheLimits)
{
    Companion companion;
    {
        LocalBridge bridge(300);
        ASSERT_TRUE(bridge.connect(companion.port()));
        std::string reply;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(bridge.exchange("silent", reply));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(250));
        EXPECT_LT(waited, std::chrono::seconds(3));
    }
    LocalBridge bridge;
    ASSERT_TRUE(bridge.connect(companion.port()));
    std::string reply;
    EXPECT_FALSE(bridge.exchange("flood", reply));
    EXPECT_FALSE(bridge.exchange(nullptr, reply));
}

}  // namespace
}  // namespace vx
