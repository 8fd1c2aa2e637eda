// Pictures authored on the timeline (shapes defined as tags, placed with matrices, colour
// transforms and clip depths) played through the player and judged by their pixels.

#include <gtest/gtest.h>

#include "tests/render/RedrawnStage.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vx {
namespace {

using PictureStage = test::RedrawnStage;

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// A closed rectangle of one solid fill, in twips.
std::string rectShape(int id, const char* colour, int w, int h)
{
    return "shape " + std::to_string(id) + " form=3 bounds=0," + std::to_string(w) + ",0," + std::to_string(h) +
           "\n  fill solid " + colour + "\n  style move=0,0 fill1=1\n  edge " + std::to_string(w) + " 0\n  edge 0 " +
           std::to_string(h) + "\n  edge -" + std::to_string(w) + " 0\n  edge 0 -" + std::to_string(h) + "\nend\n";
}

TEST(TimelinePicture, AMaskLayerAmongMaskedSiblingsClipsInsideTheOuterMask)
{
    // The outer mask (pixels 50 to 250) clips a red stage-wide shape and a second mask
    // (pixels 125 to 225), which clips a blue stage-wide shape: blue shows only where both
    // masks cover it, red elsewhere inside the outer one. Past the clip depths a green bar
    // is drawn whole.
    struct Case {
        const char* what;
        int outerClipDepth, innerClipDepth;
    } cases[] = {
        {"the inner mask ends first", 5, 4},
        {"the inner mask reaches past the outer one", 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string movie =
            "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n" + rectShape(1, "#FF0000FF", 8000, 6000) +
            rectShape(2, "#000000FF", 2000, 2000) + rectShape(3, "#0000FFFF", 8000, 6000) +
            rectShape(4, "#00FF00FF", 8000, 1000) + "place2 1 id=2 clipdepth=" + std::to_string(c.outerClipDepth) +
            " translate=1000,1000 scale=2,2\nplace2 2 id=1\nplace2 3 id=2 clipdepth=" +
            std::to_string(c.innerClipDepth) + " translate=2500,2500\nplace2 4 id=3\nplace2 6 id=4 translate=0,5000\n"
            "frame\n";
        PictureStage s(movie);
        s.check();
        EXPECT_EQ(s.at(60, 60), kRed);     // the outer mask alone
        EXPECT_EQ(s.at(150, 150), kBlue);  // both masks
        EXPECT_EQ(s.at(240, 150), kRed);
        EXPECT_EQ(s.at(300, 100), kWhite);  // no mask: nothing of the masked shapes
        EXPECT_EQ(s.at(10, 10), kWhite);
        EXPECT_EQ(s.at(60, 280), kGreen);
    }
}

TEST(TimelinePicture, ADotWithSquareCapsIsASquareAsWideAsTheLine)
{
    // Zero-length lines 20 pixels wide at (60, 25), (120, 25) and (180, 25): both caps
    // square, a round start with a square end, a square start with a round end. Each cap
    // draws its half of the dot.
    PictureStage s(
        "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n"
        "shape 1 form=4 bounds=0,4000,0,1000\n"
        "  linestyle 400 #FF0000FF flags=0x280\n  linestyle 400 #FF0000FF flags=0x200\n"
        "  linestyle 400 #FF0000FF flags=0x80\n"
        "  style move=1200,500 line=1\n  edge 0 0\n  style move=2400,500 line=2\n  edge 0 0\n"
        "  style move=3600,500 line=3\n  edge 0 0\nend\n"
        "place2 1 id=1\nframe\n");
    s.check();
    for (int x : {51, 59, 60, 68})
        EXPECT_EQ(s.at(x, 25), kRed) << x;
    EXPECT_EQ(s.at(51, 16), kRed);
    EXPECT_EQ(s.at(68, 33), kRed);
    EXPECT_EQ(s.at(48, 25), kWhite);
    EXPECT_EQ(s.at(72, 25), kWhite);
    EXPECT_EQ(s.at(111, 16), kWhite);  // outside the round half
    EXPECT_EQ(s.at(128, 16), kRed);    // the square half's corner
    EXPECT_EQ(s.at(171, 16), kRed);
    EXPECT_EQ(s.at(189, 16), kWhite);
}

// Shape records packed as bits, most significant first, as a shape tag holds them.
struct ShapeBits {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(uint32_t value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= uint8_t(((value >> i) & 1) << (7 - used++));
        }
    }
    void align() { used = 8; }
    void raw(std::initializer_list<uint8_t> b)
    {
        align();
        bytes.insert(bytes.end(), b);
    }
    // A style change moving to (x, y) and selecting fill 1 with a 1-bit index (16-bit
    // coordinates); `newStyles`: one solid fill of `rgba` follows in the same record.
    void moveAndFill(int32_t x, int32_t y, const uint8_t* newStyles)
    {
        put(0, 1);
        put(0x01 | 0x04 | (newStyles ? 0x10 : 0), 5);
        put(16, 5);
        put(uint32_t(x) & 0xFFFF, 16);
        put(uint32_t(y) & 0xFFFF, 16);
        put(1, 1);
        if (newStyles)
            raw({1, 0x00, newStyles[0], newStyles[1], newStyles[2], newStyles[3], 0, 0x10});
    }
    // A general straight edge with 16-bit deltas.
    void edge(int32_t dx, int32_t dy)
    {
        put(0x3, 2);
        put(14, 4);
        put(1, 1);
        put(uint32_t(dx) & 0xFFFF, 16);
        put(uint32_t(dy) & 0xFFFF, 16);
    }
    void square(int32_t side)
    {
        edge(side, 0);
        edge(0, side);
        edge(-side, 0);
        edge(0, -side);
    }
};

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

TEST(TimelinePicture, AnIndexGivenWithNewStylesSelectsFromTheNewStyles)
{
    // A shape tag (ShapeDef3) whose second square is begun by a record that brings a new
    // fill array (blue) and selects its first fill: a red square at pixel 10, a blue one
    // at pixel 110.
    const uint8_t red[4] = {0xFF, 0, 0, 0xFF}, blue[4] = {0, 0, 0xFF, 0xFF};
    ShapeBits b;
    b.raw({1, 0});                              // character id 1
    b.put(14, 5);                               // bounds 0..4000, 0..1000
    for (uint32_t v : {0u, 4000u, 0u, 1000u})
        b.put(v, 14);
    b.raw({1, 0x00, red[0], red[1], red[2], red[3], 0, 0x10});  // one fill, no lines
    b.moveAndFill(0, 0, nullptr);
    b.square(1000);
    b.moveAndFill(2000, 0, blue);
    b.square(1000);
    b.put(0, 6);  // the end record
    PictureStage s("movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\ntag 32 long " + hex(b.bytes) +
                   "\nplace2 1 id=1 translate=200,200\nframe\n");
    s.check();
    EXPECT_EQ(s.at(30, 30), kRed);
    EXPECT_EQ(s.at(130, 30), kBlue);
    EXPECT_EQ(s.at(80, 30), kWhite);
}

TEST(TimelinePicture, TheChildrenOfAMaskClipCoverWhereTheyOverlap)
{
    // A mask clip (at pixel 50, 50) holding a square (pixels 50 to 150), the same square
    // mirrored (pixels 100 to 200) and a ring drawn with both outlines the same way round
    // (pixels 50 to 150 down from 200, its hole 75 to 125) masks a red stage-wide shape.
    // Where the squares overlap the mask still covers; the ring's hole stays a hole. The
    // same holds for a mask set by script.
    const std::string shapes =
        "movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n" + rectShape(1, "#FF0000FF", 8000, 6000) +
        rectShape(2, "#000000FF", 2000, 2000) +
        "shape 3 form=3 bounds=0,2000,0,2000\n  fill solid #000000FF\n  style move=0,0 fill1=1\n"
        "  edge 2000 0\n  edge 0 2000\n  edge -2000 0\n  edge 0 -2000\n"
        "  style move=500,500 fill1=0 fill0=1\n  edge 1000 0\n  edge 0 1000\n  edge -1000 0\n  edge 0 -1000\nend\n"
        "sprite 10\n  place2 1 id=2\n  place2 2 id=2 scale=-1,1 translate=3000,1000\n"
        "  place2 3 id=3 translate=0,3000\n  frame\nend\n"
        "sprite 11\n  place2 1 id=1\n  frame\nend\n";
    struct Case {
        const char* what;
        std::string placed;
    } cases[] = {
        {"a mask layer", "place2 1 id=10 clipdepth=2 translate=1000,1000\nplace2 2 id=1\nframe\n"},
        {"a mask set by script", "place2 1 id=10 name=m translate=1000,1000\nplace2 2 id=11 name=pic\n"
                                 "script\n  push \"m\"\n  push 1\n  push \"pic\"\n  VarRead\n  push \"setMask\"\n"
                                 "  MethodCall\n  Discard\nend\nframe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureStage s(shapes + c.placed);
        s.check();
        EXPECT_EQ(s.at(60, 60), kRed);
        EXPECT_EQ(s.at(125, 125), kRed);  // both squares
        EXPECT_EQ(s.at(190, 190), kRed);
        EXPECT_EQ(s.at(190, 60), kWhite);
        EXPECT_EQ(s.at(60, 210), kRed);  // the ring
        EXPECT_EQ(s.at(100, 250), kWhite);  // its hole
        EXPECT_EQ(s.at(300, 250), kWhite);
    }
}

TEST(TimelinePicture, ACachedClipWithoutFiltersTakesItsColourTransformPartByPart)
{
    // A clip of two overlapping opaque squares (red, then blue) placed at half alpha,
    // drawn directly and as a cached bitmap: both show the red square through the blue
    // one where they overlap. With a filter the transform applies to the filtered
    // picture as a whole: the overlap shows the blue square alone over the stage.
    PictureStage s("movie version=8 rect=0,8000,0,6000\nbackground #FFFFFF\n" +
                   rectShape(1, "#FF0000FF", 2000, 2000) + rectShape(2, "#0000FFFF", 2000, 2000) +
                   "sprite 10\n  place2 1 id=1\n  place2 2 id=2 translate=1000,1000\n  frame\nend\n"
                   "place2 1 id=10 translate=200,200 mul=256,256,256,128\n"
                   "place3 2 id=10 translate=3200,200 mul=256,256,256,128 cache=1\n"
                   "place3 3 id=10 translate=200,3200 mul=256,256,256,128 "
                   "filters=0101000000010000000100\nframe\n");
    s.check();
    const uint32_t direct = s.at(85, 85), cached = s.at(235, 85), filtered = s.at(85, 235);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(cached >> shift & 0xFF), int(direct >> shift & 0xFF), 2) << shift;
    EXPECT_NEAR(int(direct >> 8 & 0xFF), 0x3F, 2);  // green: the red square shows through
    EXPECT_NEAR(int(filtered >> 8 & 0xFF), 0x7F, 2);
}

}  // namespace
}  // namespace vx
