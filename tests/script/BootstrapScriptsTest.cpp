// The script members that the bootstrap movie writes in script (MovieClip's URL helpers,
// the loading classes, style sheets, streams, shared objects, geometry values, the context
// menu classes), run inside the player. Natives that are not served yet answer undefined, so
// where a body's work is to call a native the movies replace `ZSnative` with a recorder that
// traces each call: the bodies look the native up when they run.

#include "script/PlayerScriptRunner.h"

#include "tools/headless/NullHost.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

// Runs the frame script body in a version-8 movie and returns the trace lines, each
// followed by '|'.
std::string run(const std::string& body)
{
    std::vector<uint8_t> bytes = assembleMovie("movie version=8\nscript\n" + body + "\nend\nframe\n");
    PlayerScriptRunner runner;
    NullHost host;
    host.setScriptRunner(&runner);
    std::string traced;
    host.setTraceSink([&](const char* text) { traced += std::string(text) + "|"; });
    EXPECT_TRUE(host.openRootMovieBytes(bytes.data(), bytes.size(), "file:///bootstrap-scripts.qvm"));
    host.setScriptRunner(nullptr);
    return traced;
}

// _global.ZSnative becomes a function whose natives trace "class:member:" and their
// arguments joined by ',' and return the value of the variable "answer".
const char* kRecorder = R"(
    push "_global"
    VarRead
    push "ZSnative"
    FuncDefine "" "cls" "member"
      push "f"
      FuncDefine ""
        push "cls"
        VarRead
        push ":"
        ValueAdd
        push "member"
        VarRead
        ValueAdd
        push ":"
        ValueAdd
        push "," 1
        push "arguments"
        VarRead
        push "join"
        MethodCall
        ValueAdd
        TraceValue
        push "answer"
        VarRead
        FuncReturn
      end
      LocalWrite
      push "f"
      VarRead
      FuncReturn
    end
    MemberWrite
)";

TEST(BootstrapScripts, MovieClipMethodNames)
{
    // meth: the request method by name, letters in any case.
    std::string out = run(R"(
        push "POST" 1 "_root"
        VarRead
        push "meth"
        MethodCall
        TraceValue
        push "Get" 1 "_root"
        VarRead
        push "meth"
        MethodCall
        TraceValue
        push 0 "_root"
        VarRead
        push "meth"
        MethodCall
        TraceValue
        push 0 "_root"
        VarRead
        push "getTextSnapshot"
        MethodCall
        push "TextSnapshot"
        VarRead
        IsInstance
        TraceValue
    )");
    EXPECT_EQ(out, "2|1|0|true|");
}

}  // namespace
}  // namespace vx
