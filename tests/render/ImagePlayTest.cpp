// Pictures from files and from the movie's own bitmap records, shown in clips as authors
// load and place them, and clips drawn through cached pictures and blend modes.

#include <gtest/gtest.h>

#include "tests/render/RedrawnStage.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::MiniScript;

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string stageMovie(const std::vector<std::string>& frames, const std::string& defs = "")
{
    std::string text =
        "movie version=8 rect=0,8000,0,6000\n"
        "shape 1 form=3 bounds=0,8000,0,6000\n  fill solid #808080FF\n  style move=0,0 fill0=1\n"
        "  edge 8000 0\n  edge 0 6000\n  edge -8000 0\n  edge 0 -6000\nend\n" + defs +
        "place2 1 id=1\n";
    for (size_t i = 0; i < frames.size(); ++i)
        text += "script\n" + MiniScript::compile(frames[i]) + (i + 1 == frames.size() ? "ClipStop\n" : "") +
                "end\nframe\n";
    return text;
}

TEST(ImagePlay, APictureUnloadedJustAfterItShowedLeavesTheStage)
{
    // A gallery shows a picture in a clip, then loads the next one over it or unloads it
    // the frame after it first showed; the stage redraws where it was, cached or not.
    test::TempDir dir;
    fixtures::PngSpec first;
    first.width = 40;
    first.height = 30;
    fixtures::PngSpec second = first;
    second.colourType = 2;
    second.width = 20;
    second.seed = 7;
    writeFile(dir.file("one.png"), fixtures::makePng(first));
    writeFile(dir.file("two.png"), fixtures::makePng(second));
    const std::string base = "file://" + dir.path() + "/";
    struct Case {
        std::string then;
        int width;
    } cases[] = {{"c.unloadMovie();", 0}, {"c.loadMovie('" + base + "two.png');", 20}};
    for (const Case& k : cases) {
        for (const char* cache : {"false", "true"}) {
            SCOPED_TRACE(k.then + " cached " + cache);
            test::RedrawnStage s(stageMovie(
                {std::string("c = createEmptyMovieClip('c', 5); c._x = 20; c._y = 20; c.cacheAsBitmap = ") + cache +
                     "; c.loadMovie('" + base + "one.png');",
                 "trace(c._width);", "trace(c._width);" + k.then, "", "trace(c._width);"}));
            s.next();
            EXPECT_NE(s.at(50, 40), 0x808080u);  // the first picture shows
            s.next();
            s.next();
            s.next();
            EXPECT_EQ(s.scripted.take(), "0|40|" + std::to_string(k.width) + "|");
            EXPECT_EQ(s.at(50, 40), 0x808080u);  // where only the first picture was
        }
    }
}

TEST(ImagePlay, AGifWiderThanAnEdgeReachesShowsWhole)
{
    // The movie made for a loaded picture outlines it with four edges, and one edge spans
    // at most 65535 twips (3276.75 pixels). GIF screens may be wider: the picture shows
    // across its whole width all the same (squeezed here to fit the stage).
    test::TempDir dir;
    for (const int width : {3276, 3277, 6000}) {
        SCOPED_TRACE(width);
        fixtures::GifSpec spec;
        spec.screenWidth = width;
        spec.screenHeight = 40;
        spec.images = {fixtures::GifImage{0, 0, 1, 1, false, false, -1}}; // the rest is background
        writeFile(dir.file("wide.gif"), fixtures::makeGif(spec));
        test::RedrawnStage s(stageMovie({"c = createEmptyMovieClip('c', 5); c._y = 20; c.loadMovie('file://" +
                                             dir.path() + "/wide.gif');",
                                         "", "trace(c._width); c._width = 390;", ""}));
        for (int frame = 0; frame < 4; ++frame)
            s.next();
        EXPECT_EQ(s.scripted.take(), std::to_string(width) + "|");
        for (const int x : {5, 200, 380})
            EXPECT_NE(s.at(x, 40), 0x808080u) << x;
        EXPECT_EQ(s.at(200, 70), 0x808080u); // below the picture
    }
}

TEST(ImagePlay, AScriptPictureGoesWithItsClipJustAfterItShowed)
{
    // A script's red picture shown by attachBitmap or a bitmap fill; the frame after it
    // first showed the clip is removed (or its drawing cleared, or the picture disposed):
    // the stage shows what lies below, cached or not.
    const std::string fill = "c.beginBitmapFill(b); c.moveTo(0, 0); c.lineTo(30, 0); c.lineTo(30, 30); c.lineTo(0, 30);"
                             "c.endFill();";
    struct Case {
        std::string show, then;
    } cases[] = {{"c.attachBitmap(b, 1);", "c.removeMovieClip();"},
                 {"c.attachBitmap(b, 1);", "b.dispose();"},
                 {fill, "c.removeMovieClip();"},
                 {fill, "c.clear();"}};
    for (const Case& k : cases) {
        for (const char* cache : {"false", "true"}) {
            SCOPED_TRACE(k.show + " " + k.then + " cached " + cache);
            test::RedrawnStage s(stageMovie({"BitmapData = vexil.display.BitmapData; b = new BitmapData(30, 30, false, "
                                             "16711680); c = createEmptyMovieClip('c', 5); c._x = 10; c._y = 10;"
                                             "c.cacheAsBitmap = " + std::string(cache) + ";" + k.show,
                                             k.then, ""}));
            EXPECT_EQ(s.at(20, 20), 0xFF0000u);
            s.next();
            s.next();
            EXPECT_EQ(s.at(20, 20), 0x808080u);
        }
    }
}

TEST(ImagePlay, BlendModesReadBackByNameOnlyWithinTheList)
{
    // The property takes names and numbers; "opaque" and numbers past the list are kept
    // but read back as undefined, and such a clip draws as a normal one.
    struct Case {
        const char* set;
        const char* read;
    } cases[] = {{"3", "multiply"},   {"'bogus'", "multiply"}, {"null", "normal"},   {"'Add'", "normal"},
                 {"0", "undefined"},  {"'layer'", "layer"},    {"15", "undefined"}, {"14", "hardlight"},
                 {"'opaque'", "undefined"}, {"7 / 2", "multiply"}, {"300", "undefined"}, {"undefined", "normal"}};
    std::string script = "c = createEmptyMovieClip('c', 5); c.beginFill(255); c.moveTo(10, 10); c.lineTo(30, 10);"
                         "c.lineTo(30, 30); c.endFill();";
    std::string expected;
    for (const Case& k : cases) {
        script += std::string("c.blendMode = ") + k.set + "; trace(c.blendMode);";
        expected += std::string(k.read) + "|";
    }
    test::RedrawnStage s(stageMovie({script + "c.blendMode = 20;", ""}));
    EXPECT_EQ(s.scripted.take(), expected);
    s.next();
    EXPECT_EQ(s.at(20, 15), 0x0000FFu);
}

TEST(ImagePlay, AnOpaqueBackgroundCoversWholePixelsCachedOrNot)
{
    // Two black squares in opposite corners of a 30 x 30 pixel box with a blue opaque
    // background, on whole pixels: the background fills the box's pixels and not a faint
    // line past its right and bottom edges, drawn directly as through a cached picture.
    for (const char* cache : {"false", "true"}) {
        SCOPED_TRACE(cache);
        test::RedrawnStage s(stageMovie(
            {std::string("c = createEmptyMovieClip('c', 5); c.beginFill(0); c.moveTo(0, 0); c.lineTo(10, 0);"
                         "c.lineTo(10, 10); c.lineTo(0, 10); c.endFill(); c.beginFill(0); c.moveTo(20, 20);"
                         "c.lineTo(30, 20); c.lineTo(30, 30); c.lineTo(20, 30); c.endFill(); c._x = 10; c._y = 10;"
                         "c.opaqueBackground = 255; c.cacheAsBitmap = ") + cache + ";",
             ""}));
        s.next();
        EXPECT_EQ(s.at(35, 15), 0x0000FFu);  // between the squares
        EXPECT_EQ(s.at(39, 15), 0x0000FFu);  // the box's last column
        EXPECT_EQ(s.at(40, 15), 0x808080u);  // just past it
        EXPECT_EQ(s.at(15, 39), 0x0000FFu);
        EXPECT_EQ(s.at(15, 40), 0x808080u);
    }
}

}  // namespace
}  // namespace vx
