#pragma once

// A headless player with the script runner installed, keeping what its movies trace. Tests
// that play movies and read their trace lines share it.

#include "script/PlayerScriptRunner.h"
#include "tools/headless/NullHost.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

template <typename Host = NullHost>
struct ScriptedPlayer {
    // Each trace line is kept followed by `separator`.
    template <typename... Args>
    explicit ScriptedPlayer(char lineEnd = '|', Args&&... hostArgs)
        : host(std::forward<Args>(hostArgs)...), separator(lineEnd)
    {
        host.setScriptRunner(&runner);
        host.setTraceSink([this](const char* text) { traced.append(text).push_back(separator); });
    }
    ~ScriptedPlayer() { host.setScriptRunner(nullptr); }
    ScriptedPlayer(const ScriptedPlayer&) = delete;
    ScriptedPlayer& operator=(const ScriptedPlayer&) = delete;

    bool open(const std::vector<uint8_t>& movie, const std::string& url)
    {
        return host.openRootMovieBytes(movie.data(), movie.size(), url);
    }
    // Frame intervals pass, the player ticking after each.
    void tick(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
            host.doPlay();
        }
    }
    // What was traced since the last take.
    std::string take() { return std::exchange(traced, std::string()); }

    PlayerScriptRunner runner; // outlives the player that runs it
    Host host;
    std::string traced;
    char separator;
};

} // namespace vx::test
