#pragma once

// Movies assembled from text and played on the scripted player, for tests that read what
// their scripts trace.

#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace vx::test {

// Opens the movie and plays until `frames` frames (the first one included) have shown;
// returns the trace lines, each followed by '|'.
template <typename Host>
std::string playMovie(ScriptedPlayer<Host>& player, const std::string& source, int frames = 1)
{
    EXPECT_TRUE(player.open(assembleMovie(source), "file:///played.qvm"));
    player.tick(frames - 1);
    return player.take();
}

inline std::string playMovie(const std::string& source, int frames = 1)
{
    ScriptedPlayer<> player;
    return playMovie(player, source, frames);
}

// A movie of the version whose first frame runs the script body.
inline std::string frameScript(const std::string& body, int version = 8)
{
    return "movie version=" + std::to_string(version) + "\nscript\n" + body + "\nend\nframe\n";
}

}  // namespace vx::test
