// Script pictures and filters played as authors use them: filters applied to pictures,
// pixels copied, tested and generated, read back through the picture's members.

#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

using test::frameScript;
using test::MiniScript;
using test::playMovie;

const char* const kClasses = R"(
    BitmapData = vexil.display.BitmapData; Rectangle = vexil.geom.Rectangle; Point = vexil.geom.Point;
    F = vexil.filters; BlurFilter = F.BlurFilter; GlowFilter = F.GlowFilter; DropShadowFilter = F.DropShadowFilter;
    ConvolutionFilter = F.ConvolutionFilter; ColorMatrixFilter = F.ColorMatrixFilter;
    DisplacementMapFilter = F.DisplacementMapFilter; BevelFilter = F.BevelFilter;
)";

TEST(BitmapFilters, AppliedFiltersKeepTheSourceCornerAtTheDestinationPoint)
{
    // One opaque red pixel at (10, 10) of a transparent 21 x 21 picture, filtered into
    // another at (0, 0): blurs and glows spread evenly around it, a shadow of distance 4
    // at angle 0 lies 4 pixels to its right, an identity kernel leaves it in place, and a
    // part of the source starting at (5, 5) put at (2, 2) moves it by 3 pixels, also
    // through the effects that keep to the source picture: inner ones and a displacement
    // map (which shows each pixel the source 4 pixels to its right).
    struct Case {
        const char* filter;
        const char* rect;
        const char* point;
        const char* bounds;
    } cases[] = {
        {"new BlurFilter(3, 3, 1)", "s.rectangle", "new Point(0, 0)", "(x=9, y=9, w=3, h=3)"},
        {"new BlurFilter(9, 9, 1)", "s.rectangle", "new Point(0, 0)", "(x=6, y=6, w=9, h=9)"},
        {"new GlowFilter(255, 1, 3, 3, 1, 1)", "s.rectangle", "new Point(0, 0)", "(x=9, y=9, w=3, h=3)"},
        {"new DropShadowFilter(4, 0, 255, 1, 0, 0, 1, 1)", "s.rectangle", "new Point(0, 0)", "(x=10, y=10, w=5, h=1)"},
        {"new ConvolutionFilter(3, 3, k3, 1)", "s.rectangle", "new Point(0, 0)", "(x=10, y=10, w=1, h=1)"},
        {"new ConvolutionFilter(5, 5, k5, 1)", "s.rectangle", "new Point(0, 0)", "(x=10, y=10, w=1, h=1)"},
        {"new ConvolutionFilter(3, 3, k3, 1)", "new Rectangle(5, 5, 10, 10)", "new Point(2, 2)", "(x=7, y=7, w=1, h=1)"},
        {"new BlurFilter(3, 3, 1)", "new Rectangle(5, 5, 10, 10)", "new Point(2, 2)", "(x=6, y=6, w=3, h=3)"},
        {"new ColorMatrixFilter()", "s.rectangle", "new Point(0, 0)", "(x=10, y=10, w=1, h=1)"},
        {"new GlowFilter(255, 1, 2, 2, 1, 1, true)", "new Rectangle(5, 5, 10, 10)", "new Point(2, 2)",
         "(x=7, y=7, w=1, h=1)"},
        {"new DropShadowFilter(4, 0, 255, 1, 0, 0, 1, 1, true)", "new Rectangle(5, 5, 10, 10)", "new Point(2, 2)",
         "(x=7, y=7, w=1, h=1)"},
        {"new DisplacementMapFilter(m, new Point(0, 0), 1, 2, 16, 0, \"clamp\")", "s.rectangle", "new Point(0, 0)",
         "(x=6, y=10, w=1, h=1)"},
        {"new DisplacementMapFilter(m, new Point(0, 0), 1, 2, 16, 0, \"clamp\")", "new Rectangle(5, 5, 10, 10)",
         "new Point(2, 2)", "(x=3, y=7, w=1, h=1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            k3 = new Array(0, 0, 0, 0, 1, 0, 0, 0, 0);
            k5 = new Array(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            s = new BitmapData(21, 21, true, 0); s.fillRect(new Rectangle(10, 10, 1, 1), 4294901760);
            d = new BitmapData(21, 21, true, 0); m = new BitmapData(21, 21, false, 12615680);
            trace(d.applyFilter(s, )" + std::string(c.rect) + ", " + c.point + ", " + c.filter + R"());
            trace(d.getColorBoundsRect(4278190080, 0, false));)");
        EXPECT_EQ(playMovie(frameScript(body)), std::string("0|") + c.bounds + "|");
    }
}

TEST(BitmapFilters, AFilterAppliedToItsOwnPictureReadsThePictureAsItWas)
{
    // A cloud of noise filtered onto itself, moved down and right, against the same cloud
    // filtered from a copy: every pixel agrees, also for the effects that draw the object
    // first, knock it out or lay the effect over it, and for a colour matrix.
    const char* const filters[] = {
        "new GlowFilter(255, 1, 4, 4, 2, 2, true)",
        "new GlowFilter(255, 1, 4, 4, 2, 2, false, true)",
        "new BevelFilter(3, 45, 16777215, 1, 0, 1, 4, 4, 1, 1, \"full\")",
        "new DropShadowFilter(3, 30, 0, 1, 4, 4, 1, 1)",
        "new BlurFilter(5, 5, 2)",
        "new ConvolutionFilter(3, 3, new Array(1, 1, 1, 1, 1, 1, 1, 1, 1))",
        "new ColorMatrixFilter(new Array(0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0))",
    };
    std::string compare;
    for (int y = 0; y < 30; y += 2)
        for (int x = 0; x < 30; x += 2) {
            const std::string at = std::to_string(x) + ", " + std::to_string(y);
            compare += "trace(b.getPixel32(" + at + ") == c.getPixel32(" + at + "));\n";
        }
    for (const char* filter : filters) {
        SCOPED_TRACE(filter);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            a = new BitmapData(30, 30, true, 0); a.perlinNoise(5, 5, 2, 7, false, true, 15, false);
            b = a.clone(); c = a.clone(); f = )" + filter + R"(;
            trace(b.applyFilter(b, new Rectangle(5, 5, 14, 14), new Point(8, 9), f));
            trace(c.applyFilter(a, new Rectangle(5, 5, 14, 14), new Point(8, 9), f));)" + compare);
        const std::string traced = playMovie(frameScript(body));
        EXPECT_EQ(traced.substr(0, 4), "0|0|");
        EXPECT_EQ(traced.find("false"), std::string::npos) << traced;
    }
}

TEST(BitmapFilters, ADisplacementMapReadsItsPictureAsItWasWhenItIsTheDestination)
{
    // A cloud of noise displaced by a map that is the destination picture itself, also as
    // the source, and a cloud displaced onto itself moved down and right: every pixel
    // agrees with the same filter reading copies of the cloud.
    struct Case {
        const char* what;
        const char* call;
        const char* reference;
    } cases[] = {
        {"map", "b.applyFilter(s, s.rectangle, new Point(0, 0), new DisplacementMapFilter(b, p, 1, 2, 30, 30, \"clamp\"))",
         "c.applyFilter(s, s.rectangle, new Point(0, 0), new DisplacementMapFilter(k, p, 1, 2, 30, 30, \"clamp\"))"},
        {"map and source", "b.applyFilter(b, b.rectangle, new Point(0, 0), new DisplacementMapFilter(b, p, 1, 2, 30, 30))",
         "c.applyFilter(k, k.rectangle, new Point(0, 0), new DisplacementMapFilter(k, p, 1, 2, 30, 30))"},
        {"moved onto itself",
         "b.applyFilter(b, b.rectangle, new Point(5, 5), new DisplacementMapFilter(k, o, 1, 2, 60, 60, \"color\", 255, 1))",
         "c.applyFilter(k, k.rectangle, new Point(5, 5), new DisplacementMapFilter(k, o, 1, 2, 60, 60, \"color\", 255, 1))"},
    };
    std::string compare;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const std::string at = std::to_string(x) + ", " + std::to_string(y);
            compare += "trace(b.getPixel32(" + at + ") == c.getPixel32(" + at + "));\n";
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            a = new BitmapData(20, 20, true, 0); a.perlinNoise(4, 4, 2, 7, false, true, 15, false);
            s = new BitmapData(20, 20, false, 0); s.noise(5); p = new Point(2, 2); o = new Point(0, 0);
            b = a.clone(); c = a.clone(); k = a.clone();
            trace()" + c.call + "); trace(" + c.reference + ");" + compare);
        const std::string traced = playMovie(frameScript(body));
        EXPECT_EQ(traced.substr(0, 4), "0|0|");
        EXPECT_EQ(traced.find("false"), std::string::npos) << traced;
    }
}

TEST(BitmapFilters, ADisplacementMapFollowsItsPictureWhenThePixelsChange)
{
    // A "color" map of plain grey moves nothing; once the map's pixels are changed to a red
    // of 192 (by each pixel operation an author uses on it) the same filter object moves
    // pixels by 4 columns, so the area it fills grows by 4 on both sides.
    const char* const changes[] = {
        "m.fillRect(m.rectangle, 12615808)",
        "m.setPixel(0, 3, 12615808); m.setPixel(20, 3, 12615808)",
        "m.draw(new BitmapData(21, 21, false, 12615808))",
        "m.copyPixels(new BitmapData(21, 21, false, 12615808), m.rectangle, new Point(0, 0))",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            s = new BitmapData(21, 21, true, 0); s.fillRect(new Rectangle(10, 10, 1, 1), 4294901760);
            m = new BitmapData(21, 21, false, 8421504);
            f = new DisplacementMapFilter(m, new Point(0, 0), 1, 2, 16, 0, "color", 0, 0);
            trace(s.generateFilterRect(s.rectangle, f));
            )" + std::string(change) + R"(;
            trace(s.generateFilterRect(s.rectangle, f));)");
        EXPECT_EQ(playMovie(frameScript(body)), "(x=0, y=0, w=21, h=21)|(x=-4, y=0, w=29, h=21)|");
    }
}

TEST(BitmapFilters, AKernelGivenToTheConstructorHasItsSizesCoefficients)
{
    // Arrays longer than the kernel give their first coefficients, and the divisor made
    // without one is their sum; a shorter array leaves zeros. Written later, the matrix
    // property keeps every element it is given.
    const std::string body = MiniScript::compile(std::string(kClasses) + R"(
        c = new ConvolutionFilter(3, 3, new Array(1, 1, 1, 1, 1, 1, 1, 1, 1, 1)); trace(c.matrix); trace(c.divisor);
        c = new ConvolutionFilter(2, 2, new Array(1, 2, 3, 4, 5, 6)); trace(c.matrix); trace(c.divisor);
        c = new ConvolutionFilter(2, 2, new Array(1, 2, 3, 4, 5, 6), 4); trace(c.matrix); trace(c.divisor);
        c = new ConvolutionFilter(2, 2, new Array(7, 8)); trace(c.matrix);
        c.matrix = new Array(1, 2, 3, 4, 5); trace(c.matrix);)");
    EXPECT_EQ(playMovie(frameScript(body)), "1,1,1,1,1,1,1,1,1|9|1,2,3,4|10|1,2,3,4|4|7,8,0,0|1,2,3,4,5|");
}

TEST(BitmapFilters, AmountsThatAreNotNumbersBlurAndDisplaceNothing)
{
    // Blurs and displacement scales computed from undefined values are NaN: each filter
    // grows, draws and shows on a clip as with a blur of 0 and a scale of 0.
    struct Case {
        const char* withNaN;
        const char* plain;
    } cases[] = {
        {"new BlurFilter(n, n, 3)", "new BlurFilter(0, 0, 3)"},
        {"new GlowFilter(255, 1, n, 8, 2, 2)", "new GlowFilter(255, 1, 0, 8, 2, 2)"},
        {"new BevelFilter(4, 45, 16777215, 1, 0, 1, n, n, 1, 2, \"full\")",
         "new BevelFilter(4, 45, 16777215, 1, 0, 1, 0, 0, 1, 2, \"full\")"},
        {"new GradientBevelFilter(4, 45, c, a, r, n, n, 1, 2, \"outer\")",
         "new GradientBevelFilter(4, 45, c, a, r, 0, 0, 1, 2, \"outer\")"},
        {"new DisplacementMapFilter(s, new Point(0, 0), 1, 2, n, n, \"color\", 255, 1)",
         "new DisplacementMapFilter(s, new Point(0, 0), 1, 2, 0, 0, \"color\", 255, 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withNaN);
        std::string traced[2];
        for (int i = 0; i < 2; ++i) {
            const std::string filter = i == 0 ? c.withNaN : c.plain;
            const std::string body = MiniScript::compile(std::string(kClasses) + R"(
                GradientBevelFilter = F.GradientBevelFilter; n = 0 / 0; c = new Array(16711680, 255); a = new Array(1, 1); r = new Array(0, 255);
                s = new BitmapData(30, 30, true, 0); s.fillRect(new Rectangle(10, 10, 10, 10), 4294901760);
                d = new BitmapData(30, 30, true, 0); f = )" + filter + R"(;
                trace(d.generateFilterRect(s.rectangle, f));
                trace(d.applyFilter(s, s.rectangle, new Point(0, 0), f));
                trace(d.getColorBoundsRect(4278190080, 0, false));
                trace(d.getPixel32(9, 15)); trace(d.getPixel32(15, 9)); trace(d.getPixel32(20, 20));
                _root.createEmptyMovieClip("m", 1); m.attachBitmap(s, 1); m.filters = new Array(f);)");
            traced[i] = playMovie(frameScript(body), 2);
        }
        EXPECT_EQ(traced[0], traced[1]);
        EXPECT_EQ(traced[0].substr(traced[0].find('|') + 1, 2), "0|");
    }
}

// Rectangles and points are made by their script classes: a movie that replaced a class by
// something that is no object gets undefined for them, not an empty object.
TEST(BitmapPixels, RectanglesAndPointsOfAReplacedGeometryClassAreUndefined)
{
    const std::string body = MiniScript::compile(std::string(kClasses) + R"(
        s = new BitmapData(20, 10, true, 0); m = new DisplacementMapFilter(s, new Point(3, 4), 1, 2, 5, 5);
        trace(s.rectangle); trace(m.mapPoint);
        vexil.geom.Rectangle = 5; vexil.geom.Point = "none";
        trace(s.rectangle); trace(s.getColorBoundsRect(4278190080, 0)); trace(m.mapPoint); trace(s.width);)");
    EXPECT_EQ(playMovie(frameScript(body)), "(x=0, y=0, w=20, h=10)|(x=3, y=4)|undefined|undefined|undefined|20|");
}

TEST(BitmapPixels, APictureMasksWhatIsCopiedOntoItWithItsAlphaAsItWas)
{
    // A cloud of noise is the alpha picture of a copy onto itself, two rows lower: each
    // copied row takes the alpha the cloud had, as with a copy of the cloud as the mask,
    // merged or not, and also when the cloud is the source as well.
    struct Case {
        const char* what;
        const char* call;
        const char* reference;
    } cases[] = {
        {"merged", "b.copyPixels(s, s.rectangle, new Point(0, 2), b, new Point(0, 0), true)",
         "c.copyPixels(s, s.rectangle, new Point(0, 2), k, new Point(0, 0), true)"},
        {"copied", "b.copyPixels(s, s.rectangle, new Point(0, 2), b, new Point(0, 0), false)",
         "c.copyPixels(s, s.rectangle, new Point(0, 2), k, new Point(0, 0), false)"},
        {"from itself", "b.copyPixels(b, new Rectangle(0, 0, 8, 8), new Point(2, 2), b, new Point(1, 1), true)",
         "c.copyPixels(k, new Rectangle(0, 0, 8, 8), new Point(2, 2), k, new Point(1, 1), true)"},
    };
    std::string compare;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; x += 3) {
            const std::string at = std::to_string(x) + ", " + std::to_string(y);
            compare += "trace(b.getPixel32(" + at + ") == c.getPixel32(" + at + "));\n";
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            a = new BitmapData(10, 10, true, 0); a.perlinNoise(3, 3, 2, 7, false, true, 15, false);
            s = new BitmapData(10, 10, false, 16711680); b = a.clone(); c = a.clone(); k = a.clone();
            trace()" + c.call + "); trace(" + c.reference + ");" + compare);
        const std::string traced = playMovie(frameScript(body));
        EXPECT_EQ(traced.substr(0, 4), "0|0|");
        EXPECT_EQ(traced.find("false"), std::string::npos) << traced;
    }
}

TEST(BitmapPixels, DrawingAClipThatShowsThePictureReadsThePictureAsItWas)
{
    // Noise drawn into itself through a clip: a fill of the picture moved by (3, 3), the
    // picture attached and drawn twice as large, and attached and drawn moved. Clip f
    // shows picture b, clip g shows k, a copy of the same noise drawn into c: every pixel
    // of b agrees with c.
    struct Case {
        const char* what;
        const char* show;
        const char* matrix;
    } cases[] = {
        {"fill", "beginBitmapFill(PIC, new Matrix(1, 0, 0, 1, 3, 3)); CLIP.moveTo(0, 0); CLIP.lineTo(20, 0); "
                 "CLIP.lineTo(20, 20); CLIP.lineTo(0, 20); CLIP.endFill()",
         "new Matrix()"},
        {"attached, scaled", "attachBitmap(PIC, 1)", "new Matrix(2, 0, 0, 2, 1, 1)"},
        {"attached, moved", "attachBitmap(PIC, 1)", "new Matrix(1, 0, 0, 1, 2, 3)"},
    };
    auto show = [](std::string text, const std::string& clip, const std::string& picture) {
        for (size_t at; (at = text.find("PIC")) != std::string::npos;)
            text.replace(at, 3, picture);
        for (size_t at; (at = text.find("CLIP")) != std::string::npos;)
            text.replace(at, 4, clip);
        return clip + "." + text + ";";
    };
    std::string compare;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; x += 2) {
            const std::string at = std::to_string(x) + ", " + std::to_string(y);
            compare += "trace(b.getPixel32(" + at + ") == c.getPixel32(" + at + "));\n";
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            Matrix = vexil.geom.Matrix; a = new BitmapData(20, 20, false, 0); a.noise(3);
            b = a.clone(); c = a.clone(); k = a.clone();
            f = this.createEmptyMovieClip("f", 1); g = this.createEmptyMovieClip("g", 2);)" +
                                                     show(c.show, "f", "b") + show(c.show, "g", "k") + "trace(b.draw(f, " +
                                                     c.matrix + ")); trace(c.draw(g, " + c.matrix + "));" + compare);
        const std::string traced = playMovie(frameScript(body));
        EXPECT_EQ(traced.substr(0, 4), "0|0|");
        EXPECT_EQ(traced.find("false"), std::string::npos) << traced;
    }
}

TEST(BitmapPixels, DrawingAScrolledClipShowsTheWindowTheStageShows)
{
    // Clip c is red from 0 to 10 and blue from 10 to 20 and shows its content from x = 5
    // through a 10 x 20 window: drawn, as on the stage, red covers 0 to 5 and blue 5 to
    // 10 and nothing lies beyond, also under a matrix that doubles and moves it. A green
    // child over the content, masked by a sibling from x = 6 to 10, shows only there.
    struct Case {
        const char* what;
        const char* setUp;
        const char* matrix;
        const char* bounds; // red, green, blue, everything
    } cases[] = {
        {"as it is", "", "new Matrix()", "(x=0, y=0, w=5, h=20)|(x=0, y=0, w=0, h=0)|(x=5, y=0, w=5, h=20)|"
                                         "(x=0, y=0, w=10, h=20)|"},
        {"doubled and moved", "", "new Matrix(2, 0, 0, 2, 3, 1)",
         "(x=3, y=1, w=10, h=40)|(x=0, y=0, w=0, h=0)|(x=13, y=1, w=10, h=40)|(x=3, y=1, w=20, h=40)|"},
        {"with a mask inside",
         "s = c.createEmptyMovieClip(\"s\", 1); box(s, 65280, 0, 0, 20, 20); "
         "m = c.createEmptyMovieClip(\"m\", 2); box(m, 0, 6, 0, 10, 20); s.setMask(m);",
         "new Matrix()", "(x=0, y=0, w=1, h=20)|(x=1, y=0, w=4, h=20)|(x=5, y=0, w=5, h=20)|(x=0, y=0, w=10, h=20)|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            Matrix = vexil.geom.Matrix;
            box = function(clip, colour, left, top, right, bottom) {
                clip.beginFill(colour); clip.moveTo(left, top); clip.lineTo(right, top); clip.lineTo(right, bottom);
                clip.lineTo(left, bottom); clip.endFill(); };
            c = this.createEmptyMovieClip("c", 1); c._x = 30; c._y = 40;
            box(c, 16711680, 0, 0, 10, 20); box(c, 255, 10, 0, 20, 20);
            )" + std::string(c.setUp) + R"(
            c.scrollRect = new Rectangle(5, 0, 10, 20);
            b = new BitmapData(50, 50, true, 0); b.draw(c, )" + c.matrix + R"();
            trace(b.getColorBoundsRect(4294967295, 4294901760)); trace(b.getColorBoundsRect(4294967295, 4278255360));
            trace(b.getColorBoundsRect(4294967295, 4278190335)); trace(b.getColorBoundsRect(4278190080, 0, false));)");
        EXPECT_EQ(playMovie(frameScript(body)), c.bounds);
    }
}

TEST(BitmapPixels, ADrawnClipShowsOnlyInsideItsMaskAsOnTheStage)
{
    // Red clip c at (20, 0) is masked by m, which covers its right half on the stage:
    // drawn into a picture, plainly, through a bitmap cache or with a filter, and under a
    // matrix that doubles it, only that half is painted.
    struct Case {
        const char* setUp;
        const char* matrix;
        const char* bounds;
    } cases[] = {
        {"", "new Matrix()", "(x=5, y=0, w=5, h=10)|"},
        {"c.cacheAsBitmap = true;", "new Matrix()", "(x=5, y=0, w=5, h=10)|"},
        {"fl = new Array(); fl.push(new BlurFilter(0, 0, 1)); c.filters = fl;", "new Matrix()",
         "(x=5, y=0, w=5, h=10)|"},
        {"", "new Matrix(2, 0, 0, 2, 0, 0)", "(x=10, y=0, w=10, h=20)|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setUp) + " " + c.matrix);
        const std::string body = MiniScript::compile(std::string(kClasses) + R"(
            Matrix = vexil.geom.Matrix;
            box = function(clip, colour) {
                clip.beginFill(colour); clip.moveTo(0, 0); clip.lineTo(10, 0); clip.lineTo(10, 10);
                clip.lineTo(0, 10); clip.endFill(); };
            c = this.createEmptyMovieClip("c", 1); box(c, 16711680); c._x = 20;
            m = this.createEmptyMovieClip("m", 2); box(m, 255); m._x = 25;
            c.setMask(m);
            )" + std::string(c.setUp) + R"(
            b = new BitmapData(30, 30, false, 16777215); b.draw(c, )" + c.matrix + R"();
            trace(b.getColorBoundsRect(16777215, 16711680));)");
        EXPECT_EQ(playMovie(frameScript(body)), c.bounds);
    }
}

TEST(BitmapPixels, ADrawingKeepsToItsClipRectangleAlsoWhenItHoldsNoPixels)
{
    // A red clip and a red picture drawn into a white picture through clip rectangles:
    // only what lies inside is painted, and a rectangle without pixels on the picture
    // (empty, beside it, or of negative size) paints nothing.
    struct Case {
        const char* rect;
        const char* bounds;
    } cases[] = {
        {"new Rectangle(2, 3, 4, 5)", "(x=2, y=3, w=4, h=5)|"},
        {"new Rectangle(-5, -5, 7, 6)", "(x=0, y=0, w=2, h=1)|"},
        {"new Rectangle(0, 0, 0, 0)", "(x=0, y=0, w=0, h=0)|"},
        {"new Rectangle(20, 20, 5, 5)", "(x=0, y=0, w=0, h=0)|"},
        {"new Rectangle(5, 5, -3, -3)", "(x=0, y=0, w=0, h=0)|"},
    };
    for (const char* source : {"c", "r"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(source) + " " + c.rect);
            const std::string body = MiniScript::compile(std::string(kClasses) + R"(
                c = this.createEmptyMovieClip("c", 1);
                c.beginFill(16711680); c.moveTo(0, 0); c.lineTo(10, 0); c.lineTo(10, 10); c.lineTo(0, 10);
                c.endFill();
                r = new BitmapData(10, 10, false, 16711680); Matrix = vexil.geom.Matrix;
                b = new BitmapData(10, 10, false, 16777215);
                trace(b.draw()" + source + ", new Matrix(), null, null, " + c.rect + R"());
                trace(b.getColorBoundsRect(16777215, 16711680));)");
            EXPECT_EQ(playMovie(frameScript(body)), std::string("0|") + c.bounds);
        }
    }
}

TEST(BitmapPixels, LoadBitmapCopiesALibraryImage)
{
    // Exported images: one with alpha (red, half-transparent red, nothing, blue), one
    // opaque and one of a palette whose last index lies past its colours. A picture of an
    // opaque image is opaque everywhere; a copy is the picture's own; an unknown name gives
    // undefined.
    const std::string movie = "movie version=8\n"
                              "lossless 5 alpha format=5 width=2 height=2 pixels=FFFF0000,80800000,00000000,FF0000FF\n"
                              "lossless 6 format=5 width=2 height=1 pixels=FF00FF00,FF123456\n"
                              "lossless 7 format=3 width=3 height=1 colors=FF0000,00FF00 pixels=0,1,5\n"
                              "export 5 pic 6 opaque 7 palette\n"
                              "script\n" +
                              MiniScript::compile(R"(
        BitmapData = vexil.display.BitmapData; Rectangle = vexil.geom.Rectangle;
        p = BitmapData.loadBitmap("pic"); trace(p.width + " " + p.height + " " + p.transparent);
        trace(p.getPixel32(0, 0)); trace(p.getPixel32(1, 0)); trace(p.getPixel32(0, 1)); trace(p.getPixel32(1, 1));
        o = BitmapData.loadBitmap("opaque"); trace(o.transparent); trace(o.getPixel32(1, 0));
        q = BitmapData.loadBitmap("palette"); trace(q.transparent); trace(q.getPixel32(1, 0)); trace(q.getPixel32(2, 0));
        c = p.clone(); p.fillRect(p.rectangle, 0); trace(c.getPixel32(1, 0)); trace(p.getPixel32(1, 0));
        trace(BitmapData.loadBitmap("nothing")); trace(p instanceof BitmapData);)") +
                              "end\nframe\n";
    EXPECT_EQ(playMovie(movie), "2 2 true|-65536|-2130771968|0|-16776961|false|-15584170|false|-16711936|-16777216|"
                                "-2130771968|0|undefined|true|");
}


} // namespace
} // namespace vx
