#pragma once

// Movies assembled from text and played on the scripted player, for tests that read what
// their scripts trace.

#include "tests/support/ScriptedPlayer.h"
#include "tools/headless/InputScript.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::test {

// ---- Small writers of action text -------------------------------------------------------

// Pushes the arguments so that the first one is the first argument, then their count. An
// argument is a push item ("5", "\"text\"") or action text that leaves a value (ends in a
// line break).
inline std::string args(const std::vector<std::string>& values)
{
    std::string out;
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        out += !it->empty() && it->back() == '\n' ? *it : "push " + *it + "\n";
    return out + "push " + std::to_string(values.size()) + "\n";
}
// object.name(values...) with the object's code pushed after the arguments.
inline std::string call(const std::string& object, const std::string& name, const std::vector<std::string>& values = {})
{
    return args(values) + object + "push \"" + name + "\"\nMethodCall\n";
}
inline std::string var(const std::string& name) { return "push \"" + name + "\"\nVarRead\n"; }
inline std::string newObject(const std::string& cls, const std::vector<std::string>& values = {})
{
    return args(values) + "push \"" + cls + "\"\nFuncConstruct\n";
}
inline std::string setVar(const std::string& name, const std::string& value)
{
    return "push \"" + name + "\"\n" + value + "VarWrite\n";
}
inline std::string get(const std::string& object, const std::string& name)
{
    return object + "push \"" + name + "\"\nMemberRead\n";
}
// object.name = value.
inline std::string set(const std::string& object, const std::string& name, const std::string& value)
{
    return object + "push \"" + name + "\"\n" + value + "MemberWrite\n";
}
inline std::string trace(const std::string& value) { return value + "TraceValue\n"; }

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

// Plays source from url for the frames (the first included), applying the input lines
// (vexil-headless --input notation) before the frames they name; returns the trace lines,
// each followed by '|'.
inline std::string playWithInput(const std::string& source, int frames, const std::string& input,
                                 const std::string& url)
{
    ScriptedPlayer<> player;
    InputScript script;
    std::string error;
    EXPECT_TRUE(script.parse(input, error)) << error;
    EXPECT_TRUE(player.open(assembleMovie(source), url));
    script.applyThrough(player.host, 1);
    for (int f = 2; f <= frames; ++f) {
        script.applyThrough(player.host, f);
        player.tick();
    }
    return player.take();
}

// A movie of the version whose first frame runs the script body.
inline std::string frameScript(const std::string& body, int version = 8)
{
    return "movie version=" + std::to_string(version) + "\nscript\n" + body + "\nend\nframe\n";
}

}  // namespace vx::test
