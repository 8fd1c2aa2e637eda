// Clips with a scaling grid: corners keep their size, the centre stretches, borders
// shrink in proportion when the clip is too small for them, and the grid is ignored
// where it cannot apply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie/records/Character.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/ScalingGrid.h"
#include "tests/render/StageMovies.h"
#include "tests/support/MiniScript.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/MorphRecords.h"

namespace vx {
namespace {

// A 40-pixel red square with a blue 10-pixel top-left corner and a green centre
// (10..30), inside sprite 3 whose grid is the centre; the sprite is placed scaled.
// With `nested`, sprite 3 also holds sprite 4 (the same square) on top: a clip inside
// the grid owner does not pass the grid on, so that square scales plainly.
std::vector<uint8_t> gridMovie(const MatrixRecord& placement, bool withGrid, bool nested = false, bool cached = false)
{
    MovieWriter w = newMovie(8);
    ShapeSpec s = shape(1, {solid(220, 0, 0), solid(0, 0, 220), solid(0, 200, 0)});
    s.bounds = {0, 40 * kTw, 0, 40 * kTw, 0};
    rectPath(s.records, 0, 0, 40, 40, 1);
    rectPath(s.records, 0, 0, 10, 10, 2);
    rectPath(s.records, 10, 10, 30, 30, 3);
    w.shape(s);
    if (nested) {
        TimelineWriter holder(8);
        holder.placeChar2(place(1, 1));
        holder.frameBreak();
        w.sprite(4, holder);
    }
    TimelineWriter inner(8);
    inner.placeChar2(place(1, 1));
    if (nested)
        inner.placeChar2(place(4, 2));
    inner.frameBreak();
    w.sprite(3, inner);
    if (withGrid) {
        ByteWriter grid;
        grid.u16(3);
        writeRect(grid, {10 * kTw, 30 * kTw, 10 * kTw, 30 * kTw, 0});
        w.tag(78, grid.take());
    }
    PlaceSpec p = place(3, 1);
    p.matrix = placement;
    if (cached) {
        p.cacheAsBitmap = 1;
        w.placeChar3(p);
    } else {
        w.placeChar2(p);
    }
    w.frameBreak();
    return w.finish();
}

struct Picture {
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }
};

Picture render(const std::vector<uint8_t>& movie)
{
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    Picture p;
    EXPECT_TRUE(host.openRootMovieBytes(movie.data(), movie.size(), "file:///grid.qvm"));
    EXPECT_TRUE(renderStagePixels(host, p.pixels, p.width, p.height));
    return p;
}

constexpr uint32_t kRed = 0xDC0000, kBlue = 0x0000DC, kGreen = 0x00C800, kWhite = 0xFFFFFF;

TEST(ScalingGrid, CornersKeepTheirSizeAndTheCentreStretches)
{
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 2 * 65536;      // 80 pixels wide
    m.scaleY = 3 * 65536 / 2;  // 60 pixels high
    m.tx = 5 * kTw;
    m.ty = 5 * kTw;
    const Picture grid = render(gridMovie(m, true));
    ASSERT_EQ(grid.width, 100);
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {7, 7, kBlue}, {13, 13, kBlue},          // the corner: 10 x 10 pixels at (5, 5)
        {17, 8, kRed}, {8, 17, kRed},            // beside it the borders, not the corner
        {17, 17, kGreen}, {73, 53, kGreen},      // the centre: (15, 15) to (75, 55)
        {77, 30, kRed}, {40, 57, kRed},          // right and bottom borders: 10 pixels
        {83, 63, kRed}, {87, 30, kWhite}, {40, 67, kWhite},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(grid.at(p.x, p.y), p.colour) << p.x << "," << p.y;
    // Without the grid the whole square scales.
    const Picture plain = render(gridMovie(m, false));
    EXPECT_EQ(plain.at(17, 8), kBlue);
    EXPECT_EQ(plain.at(17, 17), kBlue);
    EXPECT_EQ(plain.at(27, 27), kGreen);
    // A square one clip deeper is not stretched by the grid.
    const Picture nested = render(gridMovie(m, true, true));
    EXPECT_EQ(nested.at(17, 8), kBlue);
    EXPECT_EQ(nested.at(17, 17), kBlue);
    EXPECT_EQ(nested.at(27, 27), kGreen);
}

// A clip kept as a bitmap draws its grid into its picture as it draws it on the stage:
// the picture's origin moves the stretched content with the rest of it.
TEST(ScalingGrid, ACachedClipKeepsItsGrid)
{
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = 2 * 65536;
    m.scaleY = 3 * 65536 / 2;
    m.tx = 5 * kTw;
    m.ty = 5 * kTw;
    const Picture direct = render(gridMovie(m, true));
    const Picture cached = render(gridMovie(m, true, false, true));
    ASSERT_EQ(cached.width, direct.width);
    EXPECT_EQ(cached.at(13, 13), kBlue);
    EXPECT_EQ(cached.at(17, 8), kRed);
    EXPECT_EQ(cached.at(73, 53), kGreen);
    EXPECT_EQ(cached.pixels, direct.pixels);
}

TEST(ScalingGrid, RotatedClipsIgnoreTheirGrid)
{
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = m.scaleY = 0;  // rotated by 90 degrees: x' = -y, y' = x
    m.hasRotate = true;
    m.rotate0 = 65536;
    m.rotate1 = -65536;
    m.tx = 60 * kTw;
    m.ty = 5 * kTw;
    const Picture grid = render(gridMovie(m, true));
    const Picture plain = render(gridMovie(m, false));
    EXPECT_EQ(grid.pixels, plain.pixels);
}

TEST(ScalingGrid, AClipDividesWhatScriptsDrewIntoIt)
{
    // The square of the movie above drawn by a script (a red frame around a blue 10-pixel
    // corner), the grid set by script and the clip scaled to 80 x 60 pixels at (5, 5).
    const std::string body = test::MiniScript::compile(R"(
        c = this.createEmptyMovieClip("c", 1);
        c.beginFill(14417920, 100); c.moveTo(10, 0); c.lineTo(40, 0); c.lineTo(40, 40); c.lineTo(0, 40);
        c.lineTo(0, 10); c.lineTo(10, 10); c.endFill();
        c.beginFill(220, 100); c.moveTo(0, 0); c.lineTo(10, 0); c.lineTo(10, 10); c.lineTo(0, 10); c.endFill();
        Rectangle = vexil.geom.Rectangle; c.scale9Grid = new Rectangle(10, 10, 20, 20);
        c._x = 5; c._y = 5; c._xscale = 200; c._yscale = 150;)");
    const Picture p = render(assembleMovie("movie version=8 rect=0,2000,0,2000\nscript\n" + body + "end\nframe\n"));
    ASSERT_EQ(p.width, 100);
    EXPECT_EQ(p.at(13, 13), kBlue);  // the corner keeps its 10 x 10 pixels
    EXPECT_EQ(p.at(17, 8), kRed);    // scaled plainly it would reach x = 25 and y = 20
    EXPECT_EQ(p.at(8, 17), kRed);
    EXPECT_EQ(p.at(83, 63), kRed);
}

// A clip with a grid seen through a scroll window: the window moves the sliced content
// as it moves any content. The square above, drawn by a script, 80 x 60 pixels at (5, 5),
// with a window from (5, 4) of its content 35 x 30 big: 10 by 6 pixels in.
TEST(ScalingGrid, AScrollWindowMovesTheSlicedContent)
{
    const std::string draw = R"(
        c = this.createEmptyMovieClip("c", 1);
        c.beginFill(14417920, 100); c.moveTo(10, 0); c.lineTo(40, 0); c.lineTo(40, 40); c.lineTo(0, 40);
        c.lineTo(0, 10); c.lineTo(10, 10); c.endFill();
        c.beginFill(220, 100); c.moveTo(0, 0); c.lineTo(10, 0); c.lineTo(10, 10); c.lineTo(0, 10); c.endFill();
        Rectangle = vexil.geom.Rectangle; c.scale9Grid = new Rectangle(10, 10, 20, 20);
        c._x = 5; c._y = 5; c._xscale = 200; c._yscale = 150;)";
    auto movie = [](const std::string& source) {
        return assembleMovie("movie version=8 rect=0,2000,0,2000\nscript\n" + test::MiniScript::compile(source) +
                             "end\nframe\n");
    };
    const Picture whole = render(movie(draw));
    const Picture window = render(movie(draw + "c.scrollRect = {x: 5, y: 4, width: 35, height: 30};"));
    ASSERT_EQ(window.width, whole.width);
    EXPECT_EQ(whole.at(13, 13), kBlue);
    EXPECT_EQ(window.at(8, 8), kRed);  // the unscaled corner is scrolled out of view
    int differ = 0;
    for (int y = 6; y < 49; ++y)
        for (int x = 6; x < 74; ++x)
            differ += window.at(x, y) != whole.at(x + 10, y + 6);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(window.at(80, 30), kWhite);
    EXPECT_EQ(window.at(30, 55), kWhite);
}

// A clip with a grid masking its sibling inside a clip kept as a bitmap: the mask is drawn
// into the picture where it shows on the stage. The mask is the square above without its
// blue corner, 80 x 60 pixels at (15, 15) on the stage: a notch of 10 x 10 pixels.
TEST(ScalingGrid, AMaskWithAGridInsideAPictureKeepsItsPlace)
{
    auto movie = [](const char* cache) {
        return assembleMovie("movie version=8 rect=0,2000,0,2000\nscript\n" + test::MiniScript::compile(std::string(R"(
            holder = this.createEmptyMovieClip("holder", 1); holder._x = 10; holder._y = 10;
            c = holder.createEmptyMovieClip("c", 1);
            c.beginFill(51200, 100); c.moveTo(0, 0); c.lineTo(90, 0); c.lineTo(90, 90); c.lineTo(0, 90); c.endFill();
            m = holder.createEmptyMovieClip("m", 2);
            m.beginFill(14417920, 100); m.moveTo(10, 0); m.lineTo(40, 0); m.lineTo(40, 40); m.lineTo(0, 40);
            m.lineTo(0, 10); m.lineTo(10, 10); m.endFill();
            Rectangle = vexil.geom.Rectangle; m.scale9Grid = new Rectangle(10, 10, 20, 20);
            m._x = 5; m._y = 5; m._xscale = 200; m._yscale = 150; c.setMask(m);)") + cache) + "end\nframe\n");
    };
    const Picture direct = render(movie(""));
    const Picture cached = render(movie("holder.cacheAsBitmap = true;"));
    EXPECT_EQ(direct.at(17, 22), kWhite);  // the notch keeps its 10 pixels
    EXPECT_EQ(direct.at(27, 27), kGreen);
    EXPECT_EQ(direct.at(90, 70), kGreen);
    EXPECT_EQ(direct.at(97, 30), kWhite);
    EXPECT_EQ(cached.pixels, direct.pixels);
}

// The regions computed for an owner whose content is one child's 0..40 pixel square and
// whose grid leaves 10-pixel borders.
struct GridOwner {
    Character square;
    DisplayObject owner, child;
    GridOwner()
    {
        square.type = CharacterType::Shape;
        square.bounds = {0, 40 * kTw, 0, 40 * kTw};
        child.character = &square;
        child.parent = &owner;
        owner.firstChild = &child;
    }
    ~GridOwner()
    {
        owner.firstChild = nullptr;
        child.character = nullptr;
    }
};

TEST(ScalingGrid, BordersShrinkInProportionAndUnusableGridsAreRefused)
{
    const Rect centre{10 * kTw, 30 * kTw, 10 * kTw, 30 * kTw};
    GridOwner g;
    g.owner.matrix.setScale(65536 / 4, 65536 / 4);  // 10 pixels: too small for two borders
    Scale9 s;
    s.init(false, Matrix::identity(false));
    ASSERT_TRUE(s.compute(g.owner, centre, false));
    // The corners of the content stay where the plain scale puts them; the borders
    // divide the rest in proportion, leaving a centre of about one twip.
    const Point topLeft = Matrix::transformPoint(s.regions[0], Point{0, 0});
    const Point inner = Matrix::transformPoint(s.regions[0], Point{10 * kTw, 10 * kTw});
    const Point bottomRight = Matrix::transformPoint(s.regions[8], Point{40 * kTw, 40 * kTw});
    EXPECT_EQ(topLeft, (Point{0, 0}));
    EXPECT_EQ(bottomRight, (Point{10 * kTw, 10 * kTw}));
    EXPECT_NEAR(inner.x, 100, 1);
    EXPECT_NEAR(inner.y, 100, 1);

    struct Refusal {
        const char* what;
        Rect grid;
        Matrix matrix;
    } refusals[] = {
        {"a border of 0", Rect{0, 30 * kTw, 10 * kTw, 30 * kTw}, Matrix::identity(false)},
        {"narrower than a twip", Rect{10 * kTw, 10 * kTw, 10 * kTw, 30 * kTw}, Matrix::identity(false)},
        {"flipped", centre, [] {
             Matrix m = Matrix::identity(false);
             m.a = -65536;
             return m;
         }()},
    };
    for (const Refusal& r : refusals) {
        g.owner.matrix = r.matrix;
        EXPECT_FALSE(s.compute(g.owner, r.grid, false)) << r.what;
    }
    // An owner without content has nothing to divide.
    DisplayObject empty;
    EXPECT_FALSE(s.compute(empty, centre, false));
}

// A morph in a clip with a grid is divided as it shows at its ratio: a 10-pixel square
// tweened to a 40 x 10 bar, at the end of the tween in a clip scaled by 2, spans the
// 80 pixels the plain scale gives it.
TEST(ScalingGrid, AMorphIsDividedAsItShowsAtItsRatio)
{
    MorphShapeSpec m;
    m.id = 1;
    m.startBounds = {0, 10 * kTw, 0, 10 * kTw, 0};
    m.endBounds = {0, 40 * kTw, 0, 10 * kTw, 0};
    m.startEdgeBounds = m.startBounds;
    m.endEdgeBounds = m.endBounds;
    MorphFillSpec f;
    f.start = f.end = {220, 0, 0, 255};
    m.fills = {f};
    auto box = [](int width) {
        return std::vector<ShapeRecordSpec>{moveTo(0, 0, std::nullopt, 1), ShapeRecordSpec::straight(width * kTw, 0),
                                            ShapeRecordSpec::straight(0, 10 * kTw),
                                            ShapeRecordSpec::straight(-width * kTw, 0),
                                            ShapeRecordSpec::straight(0, -10 * kTw)};
    };
    m.startRecords = box(10);
    m.endRecords = box(40);
    m.endRecords[0].fill1.reset();
    MovieWriter w = newMovie(8);
    writeMorphShape(w, m);
    TimelineWriter inner(8);
    PlaceSpec tween = place(1, 1);
    tween.ratio = 65535;
    inner.placeChar2(tween);
    inner.frameBreak();
    w.sprite(3, inner);
    ByteWriter grid;
    grid.u16(3);
    writeRect(grid, {4 * kTw, 6 * kTw, 4 * kTw, 6 * kTw, 0});
    w.tag(78, grid.take());
    PlaceSpec p = place(3, 1);
    MatrixRecord scale;
    scale.hasScale = true;
    scale.scaleX = scale.scaleY = 2 << 16;
    p.matrix = scale;
    w.placeChar2(p);
    w.frameBreak();
    const Picture picture = render(w.finish());
    EXPECT_EQ(picture.at(2, 10), kRed);
    EXPECT_EQ(picture.at(60, 10), kRed);
    EXPECT_EQ(picture.at(78, 10), kRed);
    EXPECT_EQ(picture.at(82, 10), kWhite);
    EXPECT_EQ(picture.at(40, 22), kWhite);
}

// A clip acting as a button divides what it shows in its own space: a 40-pixel square
// with a blue 10-pixel corner, placed centred on the clip (at -20, -20), with a grid of
// the middle 20 pixels, scaled by 3: the corner keeps its 10 pixels.
TEST(ScalingGrid, AClipActingAsAButtonDividesWhatItShows)
{
    const std::string source = "movie version=8 rect=0,4000,0,3000\n"
                               "background #FFFFFF\n"
                               "shape 1 form=3 bounds=0,800,0,800\n"
                               "  fill solid #DC0000\n  fill solid #0000DC\n"
                               "  style move=0,0 fill0=1\n  edge 800 0\n  edge 0 800\n  edge -800 0\n  edge 0 -800\n"
                               "  style move=0,0 fill0=2\n  edge 200 0\n  edge 0 200\n  edge -200 0\n  edge 0 -200\n"
                               "end\n"
                               "sprite 3\n  place2 1 id=1 translate=-400,-400\n  frame\nend\n"
                               "tag 78 03004ce191386400\n" // the grid -10..10 pixels
                               "place2 1 id=3 scale=3,3 translate=1200,1200 events\n"
                               "  on 0x800\n    push 1\n    Discard\n  end\n"
                               "end\n"
                               "frame\n";
    const Picture p = render(assembleMovie(source));
    EXPECT_EQ(p.at(5, 5), kBlue);
    EXPECT_EQ(p.at(15, 15), kRed);   // scaled plainly the corner would reach 30 pixels
    EXPECT_EQ(p.at(115, 115), kRed);
    EXPECT_EQ(p.at(125, 125), kWhite);
}

// A clip with a grid inside a turned clip: a gradient turns with its shape. At the
// owner's own size the grid leaves every region in place, so the picture is the one
// without a grid.
TEST(ScalingGrid, AFillTurnsWithItsShapeInsideATurnedClip)
{
    auto movie = [](bool grid) {
        return assembleMovie(std::string("movie version=8 rect=0,4000,0,3000\n"
                                         "background #FFFFFF\n"
                                         "shape 1 form=3 bounds=0,800,0,800\n"
                                         // A red-to-blue linear gradient across the 40-pixel square.
                                         "  fill raw 16 c40c800640306406400200dc0000ffff0000dcff\n"
                                         "  style move=0,0 fill1=1\n  edge 800 0\n  edge 0 800\n  edge -800 0\n"
                                         "  edge 0 -800\nend\n"
                                         "sprite 3\n  place2 1 id=1\n  frame\nend\n") +
                             (grid ? "tag 78 0300606412c06412c0\n" : "") +  // the grid 10..30 pixels
                             "sprite 5\n  place2 1 id=3\n  frame\nend\n"
                             "place2 1 id=5 rotate=0.5,-0.5 scale=0.866,0.866 translate=1500,500\n"
                             "frame\n");
    };
    const Picture plain = render(movie(false));
    const Picture sliced = render(movie(true));
    ASSERT_EQ(sliced.width, plain.width);
    int differ = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i)
        differ += (plain.pixels[i] & 0xFFFFFF) != (sliced.pixels[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
}

} // namespace
} // namespace vx
