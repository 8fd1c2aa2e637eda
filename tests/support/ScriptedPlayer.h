#pragma once

// The headless player (the one assembly on a null host) keeping what its movies trace.
// Tests that play movies and read their trace lines share it.

#include "script/PlayerScriptRunner.h"
#include "tools/headless/HeadlessPlayer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::test {

template <typename Host = NullHost>
struct ScriptedPlayer {
    // Each trace line is kept followed by `separator`. The host is made from the player's
    // shared state and hostArgs.
    template <typename... Args>
    explicit ScriptedPlayer(char lineEnd = '|', Args&&... hostArgs)
        : player(std::forward<Args>(hostArgs)...), runner(player.scripts()), host(player.host), separator(lineEnd)
    {
        host.setTraceSink([this](const char* text) { traced.append(text).push_back(separator); });
    }
    ScriptedPlayer(const ScriptedPlayer&) = delete;
    ScriptedPlayer& operator=(const ScriptedPlayer&) = delete;

    bool open(const std::vector<uint8_t>& movie, const std::string& url)
    {
        return player.open(movie.data(), movie.size(), url);
    }
    // Frame intervals pass, the player ticking after each.
    void tick(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            player.tick();
    }
    // What was traced since the last take.
    std::string take() { return std::exchange(traced, std::string()); }

    HeadlessPlayer<Host> player;
    PlayerScriptRunner& runner;  // the player's script runner
    Host& host;
    std::string traced;
    char separator;
};

} // namespace vx::test
