#pragma once
// The player, as the one assembly puts it together, playing our movies against the loopback
// test servers (a.test is 127.0.0.1, b.test 127.0.0.2, c.test 127.0.0.3).

#include "net/UrlStream.h"
#include "script/PlayerScriptRunner.h"
#include "script/VariableAccess.h"
#include "tests/net/NetTestServers.h"
#include "tools/headless/HeadlessPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::test {

class NetworkMovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        player = std::make_unique<HeadlessPlayer<>>();
        host = &player->host;
        runner = &player->scripts();
        host->setTraceSink([this](const char* text) { traced += std::string(text) + "\n"; });
    }
    void TearDown() override { player.reset(); }

    // Opens the movie by the location given and plays its first frame, then the queue and
    // the network until every load and policy fetch ended.
    void play(const std::vector<uint8_t>& movie, const std::string& location)
    {
        ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), location));
        nextFrame();
    }
    // Plays one more frame and lets its loads end.
    void nextFrame()
    {
        host->advanceClock(uint32_t(host->frameInterval()));
        host->doPlay();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            host->urlQueue().process(false);
            player->requests().purgeFinished();
            if (player->requests().count() == 0)
                break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loads did not end";
            player->pollLoop().runOnce(20, [&](WindowMessage& m) { deliverLoaderMessage(player->requests(), m); });
        }
    }
    // Runs the network until done() holds or timeoutMs passed; returns done().
    bool runNetworkUntil(const std::function<bool()>& done, int32_t timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            player->pollLoop().runOnce(20, [&](WindowMessage& m) { deliverLoaderMessage(player->requests(), m); });
        }
        return true;
    }
    // Plays frames, the queue and the network until done() holds or timeoutMs passed;
    // returns done().
    bool playUntil(const std::function<bool()>& done, int32_t timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            host->advanceClock(uint32_t(host->frameInterval()));
            host->doPlay();
            host->urlQueue().process(false);
            player->requests().purgeFinished();
            player->pollLoop().runOnce(20, [&](WindowMessage& m) { deliverLoaderMessage(player->requests(), m); });
        }
        return done();
    }
    std::string variable(const std::string& name)
    {
        std::string out;
        if (VariableAccess* access = host->variableAccess())
            access->getVariableText(host->levels(), name.c_str(), out);
        return out;
    }

    NetTestServers& servers = NetTestServers::get();
    std::unique_ptr<HeadlessPlayer<>> player;
    NullHost* host = nullptr;
    PlayerScriptRunner* runner = nullptr;
    std::string traced;
};

}  // namespace vx::test
