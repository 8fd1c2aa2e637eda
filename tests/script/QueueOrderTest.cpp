// The order in which the player runs queued scripts, traced by assembled movies: init actions
// before construction before frame actions (also when a frame script queues them midway),
// frame calls that end with their clip, and scripts running again after an abort once a new
// root movie opens.

#include "script/PlayerScriptRunner.h"

#include "movie/player/CorePlayer.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

struct Player : test::ScriptedPlayer<> {
    // Opens the movie and plays frames more frames; the trace lines since the last play.
    std::string play(const std::string& source, int frames = 0)
    {
        EXPECT_TRUE(open(assembleMovie(source), "file:///order.qvm"));
        tick(frames);
        return take();
    }
};

// The first frame's first script jumps to frame 2, whose tags queue init actions of sprite 2,
// place that sprite (its own frame script and its construction) and queue frame 2's script.
// The jumping block ends first; the init actions then run before the first frame's second
// script, which goes before everything frame 2 queued on the main queue.
TEST(QueueOrder, InitActionsQueuedMidwayRunBeforeTheNextFrameScript)
{
    Player p;
    std::string out = p.play(R"(
        movie version=8
        sprite 2
          script
            push "clip frame"
            TraceValue
          end
          frame
        end
        script
          push "A1"
          TraceValue
          FrameGoto 1
          push "A2"
          TraceValue
        end
        script
          push "B"
          TraceValue
        end
        frame
        initscript 2
          push "init"
          TraceValue
        end
        place2 1 id=2 name=c
        script
          push "frame two"
          TraceValue
          ClipStop
        end
        frame
    )");
    EXPECT_EQ(out, "A1|A2|init|B|clip frame|frame two|");
}

// The scripts of a called frame stop once one of them removed the clip they run in.
TEST(QueueOrder, FrameCallEndsWithItsClip)
{
    Player p;
    std::string out = p.play(R"(
        movie version=8
        sprite 2
          frame
          script
            push "first"
            TraceValue
            push 0 "this"
            VarRead
            push "removeMovieClip"
            MethodCall
            Discard
          end
          script
            push "second"
            TraceValue
          end
          frame
        end
        place2 1 id=2 name=a
        script
          push "a" "d" 16385
          ClipDuplicate
          push "d:2"
          FrameCall
          push "d"
          VarRead
          TypeName
          TraceValue
          ClipStop
        end
        frame
    )");
    EXPECT_EQ(out, "first|undefined|");
}

// A clip whose own frame script removes it: the rest of that block does not run. The
// placed original (depth 1) cannot be removed by script and runs its block to the end,
// after the copy's (the newer clip advances first).
TEST(QueueOrder, BlockThatRemovesItsClipEndsThere)
{
    for (int version : {6, 8}) {
        Player p;
        std::string out = p.play("movie version=" + std::to_string(version) + R"(
            sprite 2
              frame
              script
                push "inside"
                TraceValue
                push 0 "this"
                VarRead
                push "removeMovieClip"
                MethodCall
                Discard
                push "after removal"
                TraceValue
              end
              frame
            end
            place2 1 id=2 name=a
            script
              push "a" "d" 16385
              ClipDuplicate
              push "main"
              TraceValue
              ClipStop
            end
            frame
        )", 2);
        EXPECT_EQ(out, "main|inside|inside|after removal|") << "version " << version;
    }
}

// A script stopped by the recursion limit closes the queues; the next root movie opened in
// the same player runs its scripts again.
TEST(QueueOrder, NewRootMovieRunsScriptsAfterAnAbort)
{
    Player p;
    std::string out = p.play(R"(
        movie version=8
        limits 16 15
        script
          FuncDefine "f"
            push 0 "f"
            FuncCall
          end
          push 0 "f"
          FuncCall
          push "not reached"
          TraceValue
        end
        script
          push "later block"
          TraceValue
        end
        frame
        frame
    )", 2);
    EXPECT_EQ(out, "");
    out = p.play(R"(
        movie version=8
        script
          push "new movie"
          TraceValue
          ClipStop
        end
        frame
    )");
    EXPECT_EQ(out, "new movie|");
}

}  // namespace
}  // namespace vx
