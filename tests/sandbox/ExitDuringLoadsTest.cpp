// The program ends while loads and host lookups are still running: the player, its
// network loop and its request registry go in the order the program's end takes them
// down, and the threads still working for them must touch none of them afterwards.

#include "net/NetworkEvents.h"
#include "net/RequestRegistry.h"
#include "net/SocketConnection.h"
#include "platform/SocketAddress.h"
#include "platform/SocketPollLoop.h"
#include "tests/net/NetTestServers.h"
#include "tests/sandbox/MovieScripts.h"
#include "tools/headless/HeadlessPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace vx {
namespace {

// What the program holds for the network while a player plays, each part freed on its own
// (as the program's own objects are), so that a late call into one of them shows.
struct NetworkSide {
    std::unique_ptr<RequestRegistry> registry = std::make_unique<RequestRegistry>();
    std::unique_ptr<SocketPollLoop> loop = std::make_unique<SocketPollLoop>();
    std::unique_ptr<PollLoopNetworkEvents> events = std::make_unique<PollLoopNetworkEvents>(*loop);
    NetworkSide() { setNetworkEvents(events.get()); }
    // Runs the loop, handing loader messages to their requests, for a while.
    void run(int32_t ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            loop->runOnce(5, [&](WindowMessage& message) { deliverLoaderMessage(*registry, message); });
    }
    // The program's end: the loop is taken away and freed, then the registry.
    void end()
    {
        setNetworkEvents(nullptr);
        events.reset();
        loop.reset();
        registry.reset();
    }
};

TEST(ExitDuringLoads, LoadThreadsTouchNothingOfAProgramThatEnded)
{
    auto& servers = test::NetTestServers::get();
    // The server keeps sending for far longer than the player lives.
    const std::string slow = servers.url("a.test", "/slow?n=2000&ms=2");
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // The player goes as the program's end takes it down: the player with its request
        // registry first, then the network loop its transfers report to.
        auto player = std::make_unique<HeadlessPlayer<>>();
        NullHost& host = player->host;
        const std::vector<uint8_t> movie = test::movieWithBox({test::getUrlValue(slow, "_level0", 0x80)});
        ASSERT_TRUE(host.openRootMovieBytes(movie.data(), movie.size(), servers.url("a.test", "/exit.qvm")));
        host.advanceClock(uint32_t(host.frameInterval()));
        host.doPlay();
        host.urlQueue().process(false);
        // The bytes are flowing.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30 + round * 5);
        while (std::chrono::steady_clock::now() < end)
            player->pollLoop().runOnce(5, [&](WindowMessage& m) { deliverLoaderMessage(player->requests(), m); });
        EXPECT_GT(player->requests().count(), 0u);
        player.reset();  // its loads still running
        // A thread still at work would post into the freed loop now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(ExitDuringLoads, ASlowHostLookupEndsQuietlyAfterTheProgram)
{
    auto& servers = test::NetTestServers::get();
    setHostLookupDelay(200);
    struct Undo {
        ~Undo() { setHostLookupDelay(0); }
    } undo;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        NetworkSide side;
        auto* connection = new NotifySocketConnection(*side.registry, nullptr);  // the registry owns it
        ASSERT_TRUE(connection->connect("a.test", servers.http));
        EXPECT_EQ(connection->state(), SocketConnection::Resolving);
        side.end();
        // The lookup, which cannot be stopped, ends and reports now.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

}  // namespace
}  // namespace vx
