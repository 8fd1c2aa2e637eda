#pragma once
// What the fuzz targets that feed bytes to the script engine share: one headless player,
// made once per process with small script limits, that has run a movie's first frame; the
// target then works on its engine. Made once and torn down at exit, so the leak check sees
// what the engine held freed.

#include <cstdint>

#include "script/PlayerScriptRunner.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"

namespace vx::fuzzing {

struct ScriptEngine {
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    PlayerScriptRunner& runner = player.scripts();

    // movieSource: qvmasm text of the movie whose first frame sets the engine up.
    explicit ScriptEngine(const char* movieSource)
    {
        host.setScriptLimits(64, 200);
        const auto movie = assembleMovie(movieSource);
        host.openRootMovieBytes(movie.data(), movie.size(), "file:///fuzz.qvm");
    }
    StageScriptHost& engine() { return runner.sandbox(); }

    // Garbage the inputs made is collected every so many runs.
    void afterRun()
    {
        if (++m_runs % 64 == 0)
            engine().gc()->collect();
    }
    uint32_t runs() const { return m_runs; }

private:
    uint32_t m_runs = 0;
};

}  // namespace vx::fuzzing
