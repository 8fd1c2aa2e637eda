// The script members that the bootstrap movie writes in script (MovieClip's URL helpers,
// the loading classes, style sheets, streams, shared objects, geometry values, the context
// menu classes), run inside the player. Natives that are not served yet answer undefined, so
// where a body's work is to call a native the movies replace `ZSnative` with a recorder that
// traces each call: the bodies look the native up when they run.

#include "script/PlayerScriptRunner.h"

#include "tests/support/TempDir.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

// A headless player with the script runner that opens movies assembled from text.
template <typename Host = NullHost>
struct Stage : test::ScriptedPlayer<Host> {
    template <typename... Args>
    explicit Stage(Args&&... hostArgs) : test::ScriptedPlayer<Host>('|', std::forward<Args>(hostArgs)...)
    {
    }
    bool open(const std::string& source, const std::string& url)
    {
        return test::ScriptedPlayer<Host>::open(assembleMovie(source), url);
    }
};

// Runs the frame script body in a movie of the version (8 unless given) and returns the
// trace lines.
std::string run(const std::string& body, int version = 8)
{
    Stage<> stage;
    EXPECT_TRUE(stage.open("movie version=" + std::to_string(version) + "\nscript\n" + body + "\nend\nframe\n",
                           "file:///bootstrap-scripts.qvm"));
    return stage.traced;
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

TEST(BootstrapScripts, GeometryValuesAndContextMenus)
{
    // Constructors keep their arguments (defaults: the origin, the identity) and print them.
    std::string out = run(R"(
        push 4 3 2 "vexil"
        VarRead
        push "geom"
        MemberRead
        push "Point"
        MethodConstruct
        TraceValue
        push 40 30 2 1 4 "vexil"
        VarRead
        push "geom"
        MemberRead
        push "Rectangle"
        MethodConstruct
        TraceValue
        push 0 "vexil"
        VarRead
        push "geom"
        MemberRead
        push "Matrix"
        MethodConstruct
        TraceValue
        push "m" 20 10 2 0 0 2 6 "vexil"
        VarRead
        push "geom"
        MemberRead
        push "Matrix"
        MethodConstruct
        VarWrite
        push "7" 5 2 "m"
        VarRead
        push "translate"
        MethodCall
        Discard
        push "m"
        VarRead
        TraceValue
        push "cm" 0 "ContextMenu"
        FuncConstruct
        VarWrite
        push "cm"
        VarRead
        push "builtInItems"
        MemberRead
        push "zoom"
        MemberRead
        TraceValue
        push 0 "cm"
        VarRead
        push "hideBuiltInItems"
        MethodCall
        Discard
        push "cm"
        VarRead
        push "builtInItems"
        MemberRead
        push "print"
        MemberRead
        TraceValue
        push "cm"
        VarRead
        push "customItems"
        MemberRead
        push "length"
        MemberRead
        TraceValue
        push "ci" false "f" "Save" 3 "ContextMenuItem"
        FuncConstruct
        VarWrite
        push "ci"
        VarRead
        push "caption"
        MemberRead
        push "ci"
        VarRead
        push "separatorBefore"
        MemberRead
        push "ci"
        VarRead
        push "enabled"
        MemberRead
        push "ci"
        VarRead
        push "visible"
        MemberRead
        push 4
        ArrayBuild
        TraceValue
    )");
    EXPECT_EQ(out, "(x=3, y=4)|(x=1, y=2, w=30, h=40)|(a=1, b=0, c=0, d=1, tx=0, ty=0)|(a=2, b=0, c=0, d=2, tx=15, ty=27)|true|false|0|"
                   "true,true,false,Save|");
}

TEST(BootstrapScripts, LoadVarsTextAndRequestHeaders)
{
    // toString encodes the variables (not the methods); addRequestHeader keeps pairs from
    // two strings or from an array, in a hidden list.
    std::string out = run(R"(
        push "lv" 0 "LoadVars"
        FuncConstruct
        VarWrite
        push "lv"
        VarRead
        push "a" "x y&"
        MemberWrite
        push "lv"
        VarRead
        TraceValue
        push "v1" "X-A" 2 "lv"
        VarRead
        push "addRequestHeader"
        MethodCall
        Discard
        push 5 "X-C" "v2" "X-B" 4
        ArrayBuild
        push 1 "lv"
        VarRead
        push "addRequestHeader"
        MethodCall
        Discard
        push 7 "X-D" 2 "lv"
        VarRead
        push "addRequestHeader"
        MethodCall
        Discard
        push "lv"
        VarRead
        push "_customHeaders"
        MemberRead
        TraceValue
        push "lv"
        VarRead
        TraceValue
        push "lv"
        VarRead
        push "contentType"
        MemberRead
        TraceValue
    )");
    EXPECT_EQ(out, "a=x%20y%26|X-A,v1,X-B,v2,X-C,5|a=x%20y%26|application/x-www-form-urlencoded|");
}

TEST(BootstrapScripts, NativeCallsOfScriptMembers)
{
    struct Case {
        const char* name;
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        // The constructor hands the new object to its native.
        {"NetConnection", R"(
            push 0 "NetConnection"
            FuncConstruct
            Discard
        )", "2100:200:[object Object]|"},
        // NetStream binds itself to the connection, asks it for a stream and hands the
        // answer to native 201; the commands go to native 202 with times in milliseconds.
        {"NetStream", R"(
            push "c" 0
            ObjectBuild
            VarWrite
            push "c"
            VarRead
            push "call"
            FuncDefine "" "command" "responder"
              push "command"
              VarRead
              TraceValue
              push "_global"
              VarRead
              push "r"
              push "responder"
              VarRead
              MemberWrite
            end
            MemberWrite
            push "ns" "c"
            VarRead
            push 1 "NetStream"
            FuncConstruct
            VarWrite
            push 7 1 "r"
            VarRead
            push "onResult"
            MethodCall
            Discard
            push 3 2 "s" 3 "ns"
            VarRead
            push "play"
            MethodCall
            Discard
            push 1.5 1 "ns"
            VarRead
            push "seek"
            MethodCall
            Discard
            push "ns"
            VarRead
            push "time" 2
            MemberWrite
            push true 1 "ns"
            VarRead
            push "pause"
            MethodCall
            Discard
            push "live" "s" 2 "ns"
            VarRead
            push "publish"
            MethodCall
            Discard
        )", "2101:200:[object Object],[object Object]|createStream|2101:201:[object Object],7|"
            "2101:202:[object Object],play,null,s,2000,3000|2101:202:[object Object],seek,null,1500|"
            "2101:202:[object Object],pause,null,true,2000|2101:202:[object Object],publish,null,s,live|"},
        // getLocal: the lookup first; without an object a new one that the native fills,
        // null when that fails.
        {"SharedObject", R"(
            push true "/" "so" 3 "SharedObject"
            VarRead
            push "getLocal"
            MethodCall
            TraceValue
            push "answer" 1
            VarWrite
            push "so" 1 "SharedObject"
            VarRead
            push "getLocal"
            MethodCall
            TraceValue
        )", "2106:202:so,/,true|2106:204:[object Object],so,/,true|null|2106:202:so,undefined,undefined|1|"},
        // Product methods pass the kept name; download passes the object too.
        {"Product", R"(
            push "p" "app" 1 "System"
            VarRead
            push "Product"
            MethodConstruct
            VarWrite
            push 0 "p"
            VarRead
            push "isRunning"
            MethodCall
            Discard
            push 0 "p"
            VarRead
            push "installedVersion"
            MethodCall
            Discard
            push "x" 1 "p"
            VarRead
            push "download"
            MethodCall
            Discard
        )", "2201:0:app|2201:4:app|2201:3:[object Object],app,x|"},
        {"getters", R"(
            push "Camera"
            VarRead
            push "names"
            MemberRead
            Discard
            push "Microphone"
            VarRead
            push "names"
            MemberRead
            Discard
            push 0 "RemoteLSOUsage"
            VarRead
            push "getURLPageSupport"
            MethodCall
            Discard
        )", "2102:201:|2104:201:|2198:101:|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string(kRecorder) + c.body), c.expected) << c.name;
}

TEST(BootstrapScripts, StyleSheetsAndDocumentsInScript)
{
    // A style is kept as a copy and turned into a text format; onData reports the load.
    std::string out = run(R"(
        push "ss" 0 "TextField"
        VarRead
        push "StyleSheet"
        MethodConstruct
        VarWrite
        push "fontSize" "12px" "fontWeight" "bold" "textAlign" "center" "display" "x" "marginLeft" "" 5
        ObjectBuild
        push "h1" 2 "ss"
        VarRead
        push "setStyle"
        MethodCall
        Discard
        push "h1" 1 "ss"
        VarRead
        push "getStyle"
        MethodCall
        push "fontSize"
        MemberRead
        TraceValue
        push "f" "ss"
        VarRead
        push "_styles"
        MemberRead
        push "h1"
        MemberRead
        VarWrite
        push "f"
        VarRead
        push "size"
        MemberRead
        push "f"
        VarRead
        push "bold"
        MemberRead
        push "f"
        VarRead
        push "align"
        MemberRead
        push "f"
        VarRead
        push "display"
        MemberRead
        push "f"
        VarRead
        push "leftMargin"
        MemberRead
        TypeName
        push 5
        ArrayBuild
        TraceValue
        push 0 "ss"
        VarRead
        push "getStyleNames"
        MethodCall
        TraceValue
        push "none" 1 "ss"
        VarRead
        push "getStyle"
        MethodCall
        TraceValue
        push 0 "ss"
        VarRead
        push "clear"
        MethodCall
        Discard
        push 0 "ss"
        VarRead
        push "getStyleNames"
        MethodCall
        push "length"
        MemberRead
        TraceValue
        push "x" 0 "XML"
        FuncConstruct
        VarWrite
        push "x"
        VarRead
        push "onLoad"
        FuncDefine "" "ok"
          push "ok"
          VarRead
          TraceValue
        end
        MemberWrite
        push undefined 1 "x"
        VarRead
        push "onData"
        MethodCall
        Discard
        push "<a/>" 1 "x"
        VarRead
        push "onData"
        MethodCall
        Discard
        push "x"
        VarRead
        push "loaded"
        MemberRead
        TraceValue
    )");
    // An empty margin sets nothing: the TextFormat answers null for it.
    EXPECT_EQ(out, "12px|null,block,center,true,12|h1|null|0|false|true|true|");
}

TEST(BootstrapScripts, ClipsFollowThePointerWhileDragged)
{
    // The drag action with the lock flag centres the clip on the pointer; a constrained
    // startDrag keeps it inside its rectangle; the end-drag action and stopDrag, even called
    // on no clip at all, end the drag.
    // Traces [d._y, d._x].
    const std::string position = R"(
  push "d"
  VarRead
  push "_x"
  MemberRead
  push "d"
  VarRead
  push "_y"
  MemberRead
  push 2
  ArrayBuild
  TraceValue
)";
    Stage<> stage;
    ASSERT_TRUE(stage.open(R"(movie version=8
sprite 2
  frame
end
place2 1 id=2 name=d
script
  push 0 1 "d"
  DragBegin
end
frame
script
)" + position + R"(
  push 50 40 30 20 false 5 "d"
  VarRead
  push "startDrag"
  MethodCall
  Discard
end
frame
script
)" + position + R"(
  DragEnd
end
frame
script
)" + position + R"(
  push false 1 "d"
  VarRead
  push "startDrag"
  MethodCall
  Discard
  push 0 "_root"
  VarRead
  push "stopDrag"
  MemberRead
  push "call"
  MethodCall
  Discard
end
frame
script
)" + position + R"(
  ClipStop
end
frame
)", "file:///drag.qvm"));
    const int32_t moves[][2] = {{5, 7}, {100, 200}, {300, 300}, {10, 10}};
    for (const auto& m : moves) {
        stage.host.handleMouseMove(m[0], m[1]);
        stage.tick();
    }
    EXPECT_EQ(stage.traced, "7,5|50,40|50,40|50,40|");
}

// A headless host that records the pages it is asked to show.
class NavigationWindow : public HeadlessWindow {
public:
    int32_t navigateUrl(const char* url, const char* target, int32_t method, std::string_view body) override
    {
        navigations += std::string(url) + " in " + target;
        if (method == 2)
            navigations += " posting " + std::string(body);
        navigations += "|";
        return 0;
    }
    std::string navigations;
};
using NavigationHost = NullHostWith<NavigationWindow>;

TEST(BootstrapScripts, MovieClipUrlHelpersMakeRequests)
{
    // c.loadVariables loads variables into clip c; getURL shows a page.
    test::TempDir dir;
    setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
    std::ofstream(dir.file("vars.txt")) << "a=1&b=two";
    {
        Stage<NavigationHost> stage;
        ASSERT_TRUE(stage.open(R"(movie version=8
sprite 2
  frame
end
place2 1 id=2 name=c
script
  push "vars.txt" 1 "c"
  VarRead
  push "loadVariables"
  MethodCall
  Discard
  push "_blank" "page.html" 2 "_root"
  VarRead
  push "getURL"
  MethodCall
  Discard
end
frame
script
end
frame
script
  push "c"
  VarRead
  push "b"
  MemberRead
  TraceValue
  ClipStop
end
frame
)", "file://" + dir.file("movie.qvm")));
        for (int i = 0; i < 4; ++i)
            stage.tick();
        EXPECT_EQ(stage.traced, "two|");
        EXPECT_EQ(stage.host.window().navigations, "file://" + dir.file("page.html") + " in _blank|");
    }
    unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
}

TEST(BootstrapScripts, BrowserWindowsGetTheBodyOfAPost)
{
    // getURL with POST sends the clip's variables as the body of the browser's request, with
    // GET in its URL; a mailto URL carries no body. The host is handed method and body.
    Stage<NavigationHost> stage;
    ASSERT_TRUE(stage.open(R"(movie version=8
script
  push "who" "Ann & Bo"
  VarWrite
  push "http://a.test/form" "_blank"
  UrlRequestValue 2
  push "http://a.test/list" "_self"
  UrlRequestValue 1
  push "http://a.test/plain" "_top"
  UrlRequestValue 0
  push "mailto:a@a.test" "_blank"
  UrlRequestValue 2
end
frame
)", "http://a.test/movie.qvm"));
    stage.tick();
    EXPECT_EQ(stage.host.window().navigations, "http://a.test/form in _blank posting who=Ann+%26+Bo|"
                                      "http://a.test/list?who=Ann+%26+Bo in _self|"
                                      "http://a.test/plain in _top|"
                                      "mailto:a@a.test in _blank posting |");
}

TEST(BootstrapScripts, OldTextActionsByVersion)
{
    // From version 6 strings count and slice UTF-16 units (both forms); below 6 the plain
    // forms count bytes. Text comparison orders by characters, not numbers.
    const char* lengths = R"(
        push "a\xC3\xA9"
        TextLength
        TraceValue
        push "a\xC3\xA9"
        TextLengthMB
        TraceValue
        push "h\xC3\xA9llo" 2 2
        TextSlice
        TraceValue
        push "hello" 0 2
        TextSlice
        TraceValue
        push "hello" 4 100
        TextSliceMB
        TraceValue
        push "hello" 10 1
        TextSlice
        TraceValue
        push "10" "9"
        TextLess
        TraceValue
        push "b" "a"
        TextGreater
        TraceValue
    )";
    EXPECT_EQ(run(lengths, 8), "2|2|\xC3\xA9l|he|lo||true|true|");
    EXPECT_EQ(run(lengths, 5), "3|3|\xC3\xA9|he|lo||true|true|");

    // Character codes: from 6 UTF-16 units in both forms, below 6 bytes;
    // the multibyte form of CodeToChar writes two bytes for codes from 256.
    const char* codes = R"(
        push "\xC3\xA9x"
        CharCode
        TraceValue
        push "\xC3\xA9"
        CharCodeMB
        TraceValue
        push 233
        CodeToChar
        TraceValue
        push 65536
        CodeToChar
        TraceValue
        push 16706
        CodeToCharMB
        TraceValue
    )";
    EXPECT_EQ(run(codes, 8), "233|233|\xC3\xA9||\xE4\x85\x82|");
    EXPECT_EQ(run(codes, 5), "195|195|\xE9||AB|");
}

}  // namespace
}  // namespace vx
