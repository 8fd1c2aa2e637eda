// Display effects that scripts give clips, played as authors use them.

#include <gtest/gtest.h>

#include "tests/render/RedrawnStage.h"
#include "tests/support/MiniScript.h"

#include <string>
#include <vector>

namespace vx {
namespace {

using test::MiniScript;

// A 200 x 200 red square clip `pic` at (50, 50), a 50 x 50 green square clip `m` at
// (100, 100) on a white 400 x 300 stage; each frame's script is one of `frames`
// (MiniScript), the last one stops.
std::string effectsMovie(const std::vector<std::string>& frames)
{
    std::string text =
        "movie version=8 rect=0,8000,0,6000\n"
        "shape 1 form=3 bounds=0,4000,0,4000\n  fill solid #C03030FF\n  style move=0,0 fill0=1\n"
        "  edge 4000 0\n  edge 0 4000\n  edge -4000 0\n  edge 0 -4000\nend\n"
        "shape 2 form=3 bounds=0,1000,0,1000\n  fill solid #30C030FF\n"
        "  style move=0,0 fill0=1\n  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\nend\n"
        "sprite 10\n  place 1 1\n  frame\nend\n"
        "sprite 11\n  place 2 1\n  frame\nend\n"
        "export 10 pic 11 square\n"
        "place2 1 id=10 name=pic translate=1000,1000\n"
        "place2 2 id=11 name=m translate=2000,2000\n";
    for (size_t i = 0; i < frames.size(); ++i)
        text += "script\n" + MiniScript::compile(frames[i]) + (i + 1 == frames.size() ? "ClipStop\n" : "") +
                "end\nframe\n";
    return text;
}

TEST(ClipEffects, AnOpaqueBackgroundTurnsWithItsClip)
{
    // Two squares in opposite corners of a 100 x 100 pixel box, the box's background blue,
    // the clip turned by 30 degrees: the background fills the turned box between the
    // squares, not the upright rectangle around it.
    const std::string pair =
        "p = _root.createEmptyMovieClip('p', 5); p.beginFill(0); p.moveTo(0, 0); p.lineTo(40, 0); p.lineTo(40, 40);"
        "p.lineTo(0, 40); p.endFill(); p.beginFill(0); p.moveTo(60, 60); p.lineTo(100, 60); p.lineTo(100, 100);"
        "p.lineTo(60, 100); p.endFill(); p._x = 300; p._y = 50; p._rotation = 30; p.opaqueBackground = 255;";
    for (const char* cache : {"", "p.cacheAsBitmap = true;"}) {
        SCOPED_TRACE(cache);
        test::RedrawnStage s(effectsMovie({pair + cache, "p._rotation = 60;", "p._rotation = 0;"}));
        EXPECT_EQ(s.at(350, 102), 0x0000FFu);  // (70, 20) in the box
        // Outside the box, within the upright rectangle around the squares.
        EXPECT_EQ(s.at(285, 55), 0xFFFFFFu);
        EXPECT_EQ(s.at(354, 180), 0xFFFFFFu);
        EXPECT_EQ(s.at(307, 77), 0u);          // (20, 20), in the first square
        // Turned further and back upright: the stage redraws what the box leaves.
        s.next();
        EXPECT_EQ(s.at(260, 120), 0x0000FFu);  // (20, 60) at 60 degrees
        s.next();
        EXPECT_EQ(s.at(260, 120), 0xFFFFFFu);
        EXPECT_EQ(s.at(370, 60), 0x0000FFu);   // (70, 10) upright
    }
}

TEST(ClipEffects, AnOpaqueBackgroundGrowsAndShrinksWithTheChildrenItSpans)
{
    // Two black squares as children of p, the background blue over the rectangle they
    // span; one moves away and back, upright and turned, drawn directly and cached: the
    // background follows it and leaves nothing of itself behind.
    const std::string pair =
        "p = _root.createEmptyMovieClip('p', 5); a = p.createEmptyMovieClip('a', 1); a.beginFill(0);"
        "a.moveTo(0, 0); a.lineTo(20, 0); a.lineTo(20, 20); a.lineTo(0, 20); a.endFill();"
        "b = p.createEmptyMovieClip('b', 2); b.beginFill(0); b.moveTo(0, 0); b.lineTo(20, 0); b.lineTo(20, 20);"
        "b.lineTo(0, 20); b.endFill(); b._y = 30; p._x = 280; p._y = 20; p.opaqueBackground = 255;";
    for (const char* turn : {"", "p._rotation = 20;"})
        for (const char* cache : {"", "p.cacheAsBitmap = true;"}) {
            SCOPED_TRACE(std::string(turn) + cache);
            test::RedrawnStage s(effectsMovie({pair + turn + cache, "b._x = 80;", "b._x = 0;", "p._rotation = 0;"}));
            s.next();
            if (!*turn)
                EXPECT_EQ(s.at(340, 25), 0x0000FFu);  // between the squares
            s.next();
            s.next();
            EXPECT_EQ(s.at(340, 25), 0xFFFFFFu);
            EXPECT_EQ(s.at(290, 40), 0x0000FFu);
        }
    // The same clip drawn through a cached picture while the background grows, then
    // drawn directly once its shadow or cache goes: the background shrinks back all the same.
    for (const char* cache : {"D = vexil.filters.DropShadowFilter; p.filters = new Array(new D());", "p.cacheAsBitmap = true;"}) {
        SCOPED_TRACE(cache);
        test::RedrawnStage s(effectsMovie({pair + cache, "b._x = 80;", "p.filters = new Array(); p.cacheAsBitmap = false;",
                                           "b._x = 0;"}));
        for (int i = 0; i < 3; ++i)
            s.next();
        EXPECT_EQ(s.at(340, 25), 0xFFFFFFu);
    }
}

TEST(ClipEffects, TextFieldsTakePartInTheBlendGroupsAroundThem)
{
    // Green text on a white box (device and embedded fonts) and advanced green text without
    // a box, each in a clip over red: a "layer" clip at half alpha fades the whole field,
    // a "multiply" clip multiplies it onto the red.
    const std::string movie =
        "movie version=8 rect=0,8000,0,6000\nfont 1 chars=\"HELO\"\n"
        "shape 9 form=3 bounds=0,8000,0,6000\n  fill solid #C03030FF\n  style move=0,0 fill0=1\n"
        "  edge 8000 0\n  edge 0 6000\n  edge -8000 0\n  edge 0 -6000\nend\n"
        "edittext 2 bounds=0,4000,0,1200 font=1 height=800 color=#00FF00FF text=\"HELLO\" readonly background\n"
        "edittext 3 bounds=0,4000,0,1200 font=1 height=800 color=#00FF00FF text=\"HELLO\" readonly embed background\n"
        "edittext 4 bounds=0,4000,0,1200 font=1 height=800 color=#00FF00FF text=\"HELLO\" readonly embed\n"
        "sprite 10\n  place2 1 id=2 name=t\n  frame\nend\n"
        "sprite 11\n  place2 1 id=3 name=t\n  frame\nend\n"
        "sprite 12\n  place2 1 id=4 name=t\n  frame\nend\n"
        "place2 1 id=9\nplace2 2 id=10 name=d translate=200,200\nplace2 3 id=11 name=e translate=200,2000\n"
        "place2 4 id=12 name=a translate=200,3800\n"
        "script\n" +
        MiniScript::compile("a.t.antiAliasType = 'advanced'; d.blendMode = 'layer'; e.blendMode = 'layer';"
                            "a.blendMode = 'layer'; d._alpha = 50; e._alpha = 50; a._alpha = 50;") +
        "end\nframe\nscript\n" +
        MiniScript::compile("d.blendMode = 'multiply'; e.blendMode = 'multiply'; a.blendMode = 'multiply';"
                            "d._alpha = 100; e._alpha = 100; a._alpha = 100;") +
        "ClipStop\nend\nframe\n";
    test::RedrawnStage s(movie);
    // The advanced text's pixel that is most green, or least red; a pixel of each box
    // right of the text.
    auto textPixel = [&s](int shift, bool most) {
        uint32_t best = s.at(10, 190);
        for (int y = 190; y < 250; ++y)
            for (int x = 10; x < 150; ++x)
                if (most ? ((s.at(x, y) >> shift) & 0xFF) > ((best >> shift) & 0xFF)
                         : ((s.at(x, y) >> shift) & 0xFF) < ((best >> shift) & 0xFF))
                    best = s.at(x, y);
        return best;
    };
    auto near = [](uint32_t got, uint32_t want) {
        for (int k = 0; k < 24; k += 8)
            if (std::abs(int((got >> k) & 0xFF) - int((want >> k) & 0xFF)) > 2)
                return false;
        return true;
    };
    const uint32_t halfWhite = 0xDF9797u;  // white at half alpha over the red
    EXPECT_PRED2(near, s.at(190, 20), halfWhite) << std::hex << s.at(190, 20);
    EXPECT_PRED2(near, s.at(190, 110), halfWhite) << std::hex << s.at(190, 110);
    EXPECT_PRED2(near, textPixel(8, true), 0x609818u) << std::hex << textPixel(8, true);  // green at half alpha over the red
    s.next();
    EXPECT_PRED2(near, s.at(190, 20), 0xC03030u) << std::hex << s.at(190, 20);  // white multiplied onto red
    EXPECT_PRED2(near, s.at(190, 110), 0xC03030u) << std::hex << s.at(190, 110);
    EXPECT_PRED2(near, textPixel(16, false), 0x003000u) << std::hex << textPixel(16, false);  // green onto red
}

TEST(ClipEffects, AnAlphaChildFadedOutClearsItsGroupUnderIt)
{
    // A blue square in a "layer" clip with a black "alpha" child over its middle: the child
    // makes the square as transparent as itself there, the white stage showing through,
    // down to fully transparent at alpha 0.
    const std::string group =
        "g = _root.createEmptyMovieClip('g', 10); g.blendMode = 'layer'; g.beginFill(255); g.moveTo(0, 0);"
        "g.lineTo(100, 0); g.lineTo(100, 100); g.lineTo(0, 100); g.endFill();"
        "h = g.createEmptyMovieClip('h', 1); h.blendMode = 'alpha'; h.beginFill(0); h.moveTo(25, 25);"
        "h.lineTo(75, 25); h.lineTo(75, 75); h.lineTo(25, 75); h.endFill(); g._x = 250; g._y = 50; h._alpha = 50;";
    test::RedrawnStage s(effectsMovie({group, "h._alpha = 1;", "h._alpha = 0;"}));
    EXPECT_EQ(s.at(255, 55), 0x0000FFu);
    EXPECT_EQ(s.at(300, 100), 0x8181FFu);
    s.next();
    EXPECT_EQ(s.at(300, 100), 0xFFFFFFu);
    s.next();
    EXPECT_EQ(s.at(300, 100), 0xFFFFFFu);
    EXPECT_EQ(s.at(255, 55), 0x0000FFu);
}

TEST(ClipEffects, SiblingGroupsStayApartInsideALayer)
{
    // In a "layer" clip: a red square in "subtract" one clip down, and a green square in
    // "difference" beside that clip, over it. Where they overlap the green square's group
    // is its own: green over the black the subtraction leaves, not both squares subtracted
    // together as one group.
    const std::string groups =
        "g = _root.createEmptyMovieClip('g', 10); g.blendMode = 'layer'; p = g.createEmptyMovieClip('p', 1);"
        "a = p.createEmptyMovieClip('a', 1); a.beginFill(16711680); a.moveTo(260, 20); a.lineTo(320, 20);"
        "a.lineTo(320, 80); a.lineTo(260, 80); a.endFill(); a.blendMode = 'subtract';"
        "b = g.createEmptyMovieClip('b', 2); b.beginFill(65280); b.moveTo(290, 50); b.lineTo(350, 50);"
        "b.lineTo(350, 110); b.lineTo(290, 110); b.endFill(); b.blendMode = 'difference';";
    test::RedrawnStage s(effectsMovie({groups}));
    EXPECT_EQ(s.at(305, 65), 0x00FF00u);
    EXPECT_EQ(s.at(335, 95), 0x00FF00u);
}

}  // namespace
}  // namespace vx
