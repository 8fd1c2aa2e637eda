// Movies at the far ends of what their records can say, played by the player: sprites that
// nest thousands deep and objects placed billions of twips away.

#include "movie/CorePlayer.h"
#include "movie/DisplayObject.h"
#include "movie/KeyEvent.h"
#include "tests/support/ScriptedPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// Sprite 1 traces "innermost"; sprite k places sprite k - 1; the root places sprite depth.
std::string nestedSprites(int depth)
{
    std::string source = "sprite 1\n  script\n    push \"innermost\"\n    TraceValue\n  end\n  frame\nend\n";
    for (int k = 2; k <= depth; ++k)
        source += "sprite " + std::to_string(k) + "\n  place2 1 id=" + std::to_string(k - 1) + "\n  frame\nend\n";
    return source + "place2 1 id=" + std::to_string(depth) + "\nframe\n";
}

// Each sprite plays its first frame as it is placed, inside the frame that places it: a
// chain of 60,000 (15,000 in the sanitizer build) exhausted the native stack. Clips that
// deep stay empty.
TEST(StageExtremes, SpritesNestedThousandsDeepStayEmptyBelowTheLimit)
{
    for (int depth : {100, 60000}) {
        SCOPED_TRACE(depth);
        test::ScriptedPlayer<> player;
        ASSERT_TRUE(player.open(assembleMovie(nestedSprites(depth)), "file:///nested.qvm"));
        player.tick(2);
        EXPECT_EQ(player.take(), depth == 100 ? "innermost|" : "");
    }
}

// Tab order keys are xmin / 3 + ymin * 2 in twips: an object two billion twips down has a
// key beyond 32 bits, and still comes after the one at the top.
TEST(StageExtremes, TabOrderReachesFarObjectsLast)
{
    const std::string movie = R"(
        shape 1 form=1 bounds=0,400,0,400
          fill solid #FF0000
          style move=0,0 fill0=1
          edge 400 0
          edge 0 400
          edge -400 0
          edge 0 -400
        end
        button 2
          record uodh 1 1
        end
        sprite 3
          place2 1 id=2 name=far translate=0,1000000000
          frame
        end
        place2 1 id=3 translate=0,1000000000
        place2 2 id=2 name=near translate=0,0
        frame
    )";
    test::ScriptedPlayer<> player;
    ASSERT_TRUE(player.open(assembleMovie(movie), "file:///far.qvm"));
    // Tab moves through the order and reports running off its end (for the host to move
    // the window focus on).
    const KeyEvent tab(KeyEvent::kTab, 1, 0, 0, 0, 0, 0);
    std::string order;
    for (int i = 0; i < 3; ++i) {
        int32_t direction = 0;
        player.host.handleKeyEvent(tab, &direction);
        const DisplayObject* focus = player.host.keyInput().keyboardFocus().object;
        order += (focus ? focus->name : "none") + (direction ? " off " : " ");
    }
    EXPECT_EQ(order, "near far far off ");
}

}  // namespace
}  // namespace vx
