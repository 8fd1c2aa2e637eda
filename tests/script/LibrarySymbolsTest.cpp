// Library symbols in movies as authors use them: attachMovie by export name with its init
// object and depth rules, classes registered to symbols (constructed when attached and when
// placed by the timeline, with the prototype's onLoad heard), and the get-URL actions that
// call script functions ("asfunction:") or print a clip named from the requesting one.

#include "movie/player/PrintRequest.h"
#include "movie/player/CorePlayer.h"
#include "movie/timeline/Timeline.h"
#include "tests/support/MiniScript.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using test::MiniScript;

struct Player : test::ScriptedPlayer<> {
    std::string play(const std::string& source, int frames = 1)
    {
        EXPECT_TRUE(open(assembleMovie(source), "file:///library.qvm"));
        tick(frames);
        return take();
    }
};

// Sprite 2 exported as "ball", with the class Ball registered to it by its init actions.
std::string ballMovie(const std::string& frameScript, const std::string& extraTags = "", int version = 8)
{
    return "movie version=" + std::to_string(version) + R"(
        sprite 2
          frame
        end
        export 2 ball
        initscript 2
        )" + MiniScript::compile(R"(
          _global.Ball = function() { trace("ctor " + this._name + " " + this.speed); };
          Ball.prototype = new MovieClip();
          Ball.prototype.move = function() { trace("move " + this._name); };
          Ball.prototype.onLoad = function() { trace("load " + this._name); };
          Object.registerClass("ball", Ball);)") + R"(
        end
        )" + extraTags + R"(
        script
        )" + MiniScript::compile(frameScript) + R"(
          ClipStop
        end
        frame
        frame
    )";
}

TEST(LibrarySymbols, AttachedSymbolIsAnInstanceOfItsRegisteredClass)
{
    Player p;
    // The name is found without regard to case; the init object's members are there when
    // the constructor runs, which is before attachMovie answers.
    const std::string out = p.play(ballMovie(R"(
        o = new Object(); o.speed = 3;
        b = this.attachMovie("BALL", "b1", 1, o);
        trace(b._name); trace(b.__proto__ == Ball.prototype); trace(b.getDepth()); b.move();
        trace(this.attachMovie("nothing", "x", 2));
        trace(this.attachMovie("ball", "deep", -20000));
        c = this.attachMovie("ball", "b2", 1);
        trace(b1); trace(b2.getDepth());)"));
    EXPECT_EQ(out, "ctor b1 3|b1|true|1|move b1|undefined|undefined|ctor b2 undefined|undefined|1|"
                   "load b2|");
}

TEST(LibrarySymbols, InitObjectGoesThroughTheSettersOfTheRegisteredClass)
{
    // A component property made with addProperty on the class: from version 7 the value an
    // init object gives it (attachMovie, duplicateMovieClip) goes through its setter before
    // the constructor runs, and leaves no own member hiding the property. A version 6 movie
    // takes the init object as the clip is placed, before it is of its class: the value
    // becomes a member of the clip of its own, which the constructor sees too.
    const std::string script = R"(
        Ball.prototype.addProperty("label", function() { return "<" + this.shown + ">"; },
                                   function(v) { trace("set " + v); this.shown = v; });
        o = new Object(); o.label = "OK"; o.speed = 2;
        b = this.attachMovie("ball", "b1", 1, o);
        trace(b.label); trace(b.hasOwnProperty("label"));
        d = b.duplicateMovieClip("b2", 2, o);
        trace(d.label);)";
    for (const auto& [version, expected] : std::vector<std::pair<int, std::string>>{
             {8, "set OK|ctor b1 2|<OK>|false|set OK|ctor b2 2|<OK>|load b1|load b2|"},
             {7, "set OK|ctor b1 2|<OK>|false|set OK|ctor b2 2|<OK>|load b1|load b2|"},
             {6, "ctor b1 2|OK|true|ctor b2 2|OK|load b1|load b2|"}}) {
        SCOPED_TRACE(version);
        Player p;
        EXPECT_EQ(p.play(ballMovie(script, "", version)), expected);
    }
}

TEST(LibrarySymbols, PlacedClipIsConstructedBeforeFrameActions)
{
    Player p;
    const std::string out = p.play(ballMovie(R"(trace("frame " + placed._name); trace(placed.__proto__ == Ball.prototype);)",
                                             "place2 1 id=2 name=placed"));
    EXPECT_EQ(out, "ctor placed undefined|load placed|frame placed|true|");
}

TEST(LibrarySymbols, ARegisteredSymbolHearsItsConstructEventBeforeItsInitObjectAndClass)
{
    Player p;
    // The clip the timeline places, and its copy made with an init object, run their
    // construct clip action first (already of their class, before the init object), then
    // the constructor, and hear their Load after that.
    const std::string placed = R"(
        place2 1 id=2 name=placed events
          on 0x40000
        )" + MiniScript::compile(R"(trace("construct " + this._name + " " + this.speed + " " + (this instanceof Ball));)") +
                               R"(
          end
          on 0x1
        )" + MiniScript::compile(R"(trace("load action " + this._name);)") + R"(
          end
        end)";
    const std::string out = p.play(ballMovie(R"(
        placed.duplicateMovieClip("copy", 2, { speed: 4 }); trace("copied " + copy.speed);)", placed));
    EXPECT_EQ(out, "construct placed undefined true|ctor placed undefined|load action placed|load placed|"
                   "construct copy undefined true|ctor copy 4|copied 4|load action copy|load copy|");
}

TEST(LibrarySymbols, RegisterClassRefusesNonFunctionsAndUnregistersWithNull)
{
    Player p;
    const std::string out = p.play(ballMovie(R"(
        trace(Object.registerClass("ball", 5)); trace(Object.registerClass("ball"));
        trace(Object.registerClass("ball", null));
        d = this.attachMovie("ball", "plain", 4);
        trace(d.__proto__ == MovieClip.prototype); trace(d.move);)"));
    EXPECT_EQ(out, "false|false|true|true|undefined|");
}

TEST(LibrarySymbols, OlderCodeMayAttachAtNegativeDepths)
{
    Player p;
    // Version 5 code gets no result from attachMovie but may use depths below -16384.
    const std::string out = p.play(ballMovie(R"(
        trace(this.attachMovie("ball", "low", -20000)); trace(low._name);)", "", 5));
    EXPECT_EQ(out, "|low|");
}

TEST(LibrarySymbols, FunctionUrlsCallTheNamedFunctionWithOneText)
{
    Player p;
    const std::string out = p.play(R"(
        movie version=8
        sprite 2
          frame
        end
        place2 1 id=2 name=box
        script
        )" + MiniScript::compile(R"(
          f = function(a) { trace("root " + a + " " + arguments.length); };
          box.g = function(a) { trace("box " + a); };)") + R"(
          UrlRequest "asfunction:f,a,b" ""
          UrlRequest "ASFUNCTION:f" ""
          UrlRequest "asfunction:box.g,x" ""
          UrlRequest "asfunction:missing,x" ""
          ClipStop
        end
        frame
    )", 2);
    EXPECT_EQ(out, "root a,b 1|root undefined 0|box x|");
}

// The print dialog, recorded (the clip and the print flags) and cancelled.
struct PrintingWindow : HeadlessWindow {
    bool showPrintDialog(PrintRequest& request) override
    {
        prints.emplace_back(reinterpret_cast<uintptr_t>(request.clip), uintptr_t(request.flags));
        return false;
    }
    std::vector<std::pair<uintptr_t, uintptr_t>> prints;
};
using PrintingHost = NullHostWith<PrintingWindow>;

TEST(LibrarySymbols, PrintTargetsAreClipsNamedFromTheRequestingClip)
{
    test::ScriptedPlayer<PrintingHost> p;
    // The script of clip "outer" prints its child "inner" by a relative name; "#bmax" adds 8.
    ASSERT_TRUE(p.open(assembleMovie(R"(
        movie version=8
        sprite 3
          frame
        end
        sprite 2
          place2 1 id=3 name=inner
          script
            UrlRequest "Print:#bmax" "inner"
            ClipStop
          end
          frame
        end
        place2 1 id=2 name=outer
        frame
    )"), "http://a.test/print.qvm"));
    p.tick(2);
    ASSERT_EQ(p.host.window().prints.size(), 1u);
    const auto* clip = reinterpret_cast<const Timeline*>(p.host.window().prints[0].first);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(p.host.window().prints[0].second, 9u);
    EXPECT_EQ(clip->object()->name, "inner");
}

}  // namespace
}  // namespace vx
