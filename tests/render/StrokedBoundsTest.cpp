// The bounds of shapes and morph shapes whose definitions record their strokes apart from
// their geometry: the stage redraws every pixel of thick strokes as they move, rotate,
// scale and morph, getBounds counts the strokes and getRect does not, a morph measures at
// its ratio, and a text field made by script measures by its own rectangle.

#include <gtest/gtest.h>

#include "tests/render/RedrawnStage.h"
#include "tests/script/PlayedMovie.h"

#include <string>
#include <vector>

namespace vx {
namespace {

using test::call;
using test::get;
using test::set;
using test::trace;
using test::var;

// A 50 x 50 pixel square with a 20-pixel line around it (its stroke bounds 10 pixels
// wider on each side), a morph whose square grows from 50 to 100 pixels with a line from
// 20 to 40 pixels wide, each in a clip; `frames` are the scripts of the frames after the
// first.
std::string strokedMovie(const std::vector<std::string>& frames)
{
    std::string text =
        "movie version=8 rect=0,8000,0,6000\n"
        "shape 1 form=4 bounds=-200,1200,-200,1200 edges=0,1000,0,1000 flags=1\n"
        "  fill solid #30C030FF\n  linestyle 400 #203080FF\n"
        "  style move=0,0 fill0=1 line=1\n  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\nend\n"
        "morph 2 form=2 start=-200,1200,-200,1200 end=-400,2400,-400,2400 startedges=0,1000,0,1000 "
        "endedges=0,2000,0,2000 flags=1\n"
        "  fill solid #C03030FF #C03030FF\n  linestyle 400 800 #000000FF #000000FF\n"
        "  style move=0,0 fill0=1 line=1\n  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\n"
        "  endshape\n  style move=0,0\n  edge 2000 0\n  edge 0 2000\n  edge -2000 0\n  edge 0 -2000\nend\n"
        "sprite 10\n  place 1 1\n  frame\nend\n"
        "sprite 11\n  place2 1 id=2 ratio=0\n  frame\n  place2 1 move ratio=32768\n  frame\n"
        "  place2 1 move ratio=65535\n  frame\nend\n"
        "place2 1 id=10 name=box translate=1000,1000\n"
        "place2 2 id=11 name=grow translate=4000,2000\n"
        "script\n" +
        call(var("grow"), "stop") + "Discard\nend\nframe\n";
    for (size_t i = 0; i < frames.size(); ++i)
        text += "script\n" + frames[i] + (i + 1 == frames.size() ? "ClipStop\n" : "") + "end\nframe\n";
    return text;
}

std::string setNumber(const std::string& clip, const std::string& property, const std::string& value)
{
    return set(var(clip), property, "push " + value + "\n");
}

TEST(StrokedBounds, ThickStrokesAreRedrawnWhereverTheirShapesGo)
{
    // Each frame is drawn only where something changed and must equal a whole render:
    // the redrawn areas come from the recorded stroke bounds, not from built edges.
    test::RedrawnStage s(strokedMovie({
        setNumber("box", "_x", "150"),
        setNumber("box", "_rotation", "30"),
        setNumber("box", "_xscale", "250") + call(var("grow"), "nextFrame") + "Discard\n",
        setNumber("box", "_yscale", "20") + setNumber("box", "_x", "40") + call(var("grow"), "nextFrame") +
            "Discard\n",
        setNumber("box", "_visible", "false") + setNumber("grow", "_rotation", "-45") + call(var("grow"), "prevFrame") +
            "Discard\n",
        setNumber("grow", "_x", "20") + setNumber("grow", "_y", "20"),
    }));
    for (int i = 0; i < 6; ++i)
        s.next();
}

// xMin, xMax, yMin and yMax of a bounds object, joined by commas.
std::string traceBounds(const std::string& bounds)
{
    std::string out = "push \"b\"\n" + bounds + "VarWrite\n";
    for (const char* edge : {"xMin", "xMax", "yMin", "yMax"})
        out += trace(get(var("b"), edge));
    return out;
}

TEST(StrokedBounds, GetBoundsCountsStrokesGetRectDoesNotAndMorphsMeasureAtTheirRatio)
{
    const std::string movie = strokedMovie({
        traceBounds(call(var("box"), "getBounds", {var("box")})) +
            traceBounds(call(var("box"), "getRect", {var("box")})) +
            trace(get(var("box"), "_width")) +
            call(var("grow"), "nextFrame") + "Discard\n",
        traceBounds(call(var("grow"), "getBounds", {var("grow")})) +
            traceBounds(call(var("grow"), "getRect", {var("grow")})) +
            call(var("grow"), "nextFrame") + "Discard\n",
        traceBounds(call(var("grow"), "getRect", {var("grow")})),
    });
    EXPECT_EQ(test::playMovie(movie, 4),
              "-10|60|-10|60|"   // with the line
              "0|50|0|50|"       // the square alone
              "70|"              // _width counts the line
              "-15|90|-15|90|"   // half way: (-10 .. 60) to (-20 .. 120)
              "0|75|0|75|"
              "0|100|0|100|");
}

// A morph part way is measured where its drawn edges lie: each edge of its bounds moves
// by the same rounded step as the outline's coordinates (start + (ratio x (end - start)
// + 32768) >> 16), so getRect, _width and a bounds hit test agree with the picture to the
// twip.
TEST(StrokedBounds, AMorphPartWayIsMeasuredWhereItsEdgesAreDrawn)
{
    const std::string movie =
        "movie version=8 rect=0,8000,0,6000\n"
        "morph 2 start=0,1000,0,1000 end=0,3000,-1000,1000\n"
        "  fill solid #C03030FF #3030C0FF\n"
        "  style move=0,0 fill0=1\n  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\n"
        "  endshape\n  style move=0,-1000\n  edge 3000 0\n  edge 0 2000\n  edge -3000 0\n  edge 0 -2000\nend\n"
        "sprite 10\n  place2 1 id=2 ratio=30000\n  frame\nend\n"
        "sprite 11\n  place2 1 id=2 ratio=50000\n  frame\nend\n"
        "place2 1 id=10 name=p\n"
        "place2 2 id=11 name=q\n"
        "script\n" +
        traceBounds(call(var("p"), "getRect", {var("p")})) + trace(get(var("p"), "_width")) +
        traceBounds(call(var("q"), "getRect", {var("q")})) + trace(get(var("q"), "_height")) +
        "end\nframe\n";
    // Ratio 30000: x max 1000 + 916, y min -458 twips; ratio 50000: 1000 + 1526 and -763.
    EXPECT_EQ(test::playMovie(movie),
              "0|95.8|-22.9|50|95.8|"
              "0|126.3|-38.15|50|88.15|");
}

TEST(StrokedBounds, AFieldMadeByScriptMeasuresByItsRectangle)
{
    // The field's rectangle, before and after it sized itself to its text; its holder clip
    // is measured by it too.
    const std::string script =
        call(var("_root"), "createEmptyMovieClip", {"\"holder\"", "5"}) + "Discard\n" +
        call(var("holder"), "createTextField", {"\"t\"", "1", "10", "20", "100", "30"}) + "Discard\n" +
        "push \"t\"\n" + get(var("holder"), "t") + "VarWrite\n" +
        traceBounds(call(var("holder"), "getBounds", {var("holder")})) +
        trace(get(var("t"), "_width")) + trace(get(var("t"), "_x")) +
        set(var("t"), "autoSize", "push \"left\"\n") +
        set(var("t"), "text", "push \"a\"\n") +
        trace(get(var("t"), "_width") + "push 100\nValueLess\n") +
        "push \"r\"\n" + call(var("holder"), "getBounds", {var("holder")}) + "VarWrite\n" +
        trace(get(var("r"), "xMax") + get(var("t"), "_width") + get(var("t"), "_x") + "ValueAdd\nValueEqual\n");
    EXPECT_EQ(test::playMovie(test::frameScript(script)), "10|110|20|50|100|10|true|true|");
}

}  // namespace
}  // namespace vx
