#pragma once
// A player with the sandbox and the load actions, playing our movies against the loopback
// test servers (a.test is 127.0.0.1, b.test 127.0.0.2, c.test 127.0.0.3).

#include "net/PlayerGlobals.h"
#include "net/SandboxLoads.h"
#include "script/LoadNatives.h"
#include "script/PlayerScriptRunner.h"
#include "script/VariableAccess.h"
#include "tests/net/NetTestServers.h"
#include "tools/headless/NullHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx::test {

class NetworkMovieTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<NullHost>(&globals);
        host->setScriptRunner(&runner);
        host->setTraceSink([this](const char* text) { traced += std::string(text) + "\n"; });
        installSandbox(*host, loop.registry(), &globals);
        LoadActions::install(*host, runner.sandbox());
    }
    void TearDown() override { host.reset(); }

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
        EXPECT_TRUE(loop.runUntil([&] {
            host->urlQueue().process(false);
            loop.registry().purgeFinished();
            return loop.registry().count() == 0;
        }));
    }
    std::string variable(const std::string& name)
    {
        std::string out;
        if (VariableAccess* access = host->variableAccess())
            access->getVariableText(host->levels(), name.c_str(), out);
        return out;
    }

    NetTestServers& servers = NetTestServers::get();
    NetTestLoop loop;
    PlayerGlobals globals;
    PlayerScriptRunner runner;
    std::unique_ptr<NullHost> host;
    std::string traced;
};

}  // namespace vx::test
