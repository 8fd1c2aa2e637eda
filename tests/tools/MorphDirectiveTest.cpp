// The assembler's morph directive writes the same morph-shape tags as the writer.

#include <gtest/gtest.h>

#include "tools/qvmasm/Assembler.h"
#include "tools/writer/MorphRecords.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

// Assembles a text movie with two morph shapes, builds the same movie by hand through MovieWriter,
// and requires the two byte vectors to be equal. The source and the specs mirror each other
// directive by directive and in the same order, so a change to one side needs the matching change
// on the other. Two malformed morph blocks must then throw.
TEST(MorphDirectiveTest, AssembledMorphsEqualTheWritersBytes)
{
    const std::vector<uint8_t> assembled = assembleMovie(R"(movie version=8
morph 1 start=0,400,0,400 end=100,900,100,700
  fill solid #FF000080 #0000FFFF
  fill raw 0x10 00 00 01 20 00 FF0000FF 40 00FF00FF
  linestyle 20 100 #000000FF #808080FF
  style move=0,0 fill0=1 line=1
  edge 400 0
  curve 0 200 0 200
  style fill1=2
  edge -400 0
  edge 0 -400
  endshape
  style move=100,100
  edge 800 0
  curve 100 300 -100 300
  edge -800 0
  edge 0 -600
end
morph 2 form=2 start=0,200,0,200 end=0,400,0,400 startedges=10,190,10,190 endedges=10,390,10,390 flags=1
  fill solid 255,0,0,255 0,255,0,128
  linestyle 40 80 #000000FF #FFFFFFFF flags=0x20 miter=0x280
  style move=0,0 fill1=1 line=1
  edge 200 200
  endshape
  style move=0,0
  edge 400 400
end
place2 1 id=1 ratio=0x8000
frame
)");

    MovieHeaderSpec header;
    header.version = 8;
    // The source gives no rect or rate, so this frame has to equal the assembler's default, and
    // the rate left unset here has to agree with it too.
    header.frame = {0, 11000, 0, 8000, 0};
    MovieWriter w(header);
    MorphShapeSpec a;
    a.id = 1;
    a.startBounds = {0, 400, 0, 400, 0};
    a.endBounds = {100, 900, 100, 700, 0};
    // The first morph has no startedges or endedges, so its edge bounds are taken from the shape
    // bounds.
    a.startEdgeBounds = a.startBounds;
    a.endEdgeBounds = a.endBounds;
    a.fills.push_back({0x00, {255, 0, 0, 0x80}, {0, 0, 255, 255}, {}});
    // The fill type 0x10 stands apart from the body: the 14 bytes are the source's hex groups in
    // order, with FF0000FF split into FF 00 00 FF.
    a.fills.push_back({0x10, {}, {}, {0x00, 0x00, 0x01, 0x20, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x40, 0x00, 0xFF, 0x00, 0xFF}});
    MorphLineSpec line;
    line.startWidth = 20;
    line.endWidth = 100;
    line.start = {0, 0, 0, 255};
    line.end = {0x80, 0x80, 0x80, 255};
    a.lines.push_back(line);
    ShapeRecordSpec first;
    first.moveTo = std::make_pair(0, 0);
    first.fill0 = 1;
    first.line = 1;
    ShapeRecordSpec second;
    second.fill1 = 2;
    // The deltas close the outline: x goes +400, 0, -400, 0 and y goes 0, +200+200, 0, -400.
    a.startRecords = {first, ShapeRecordSpec::straight(400, 0), ShapeRecordSpec::curve(0, 200, 0, 200), second,
                      ShapeRecordSpec::straight(-400, 0), ShapeRecordSpec::straight(0, -400)};
    ShapeRecordSpec endMove;
    endMove.moveTo = std::make_pair(100, 100);
    // These are the records after endshape. They hold four edges in the same straight, curve,
    // straight, straight order as the start, but no partner for its second style change. From
    // 100,100 the corners reach 900 and 700, which gives endBounds.
    a.endRecords = {endMove, ShapeRecordSpec::straight(800, 0), ShapeRecordSpec::curve(100, 300, -100, 300),
                    ShapeRecordSpec::straight(-800, 0), ShapeRecordSpec::straight(0, -600)};
    writeMorphShape(w, a);

    MorphShapeSpec b;
    b.id = 2;
    b.form = 2;
    b.startBounds = {0, 200, 0, 200, 0};
    b.endBounds = {0, 400, 0, 400, 0};
    // Form 2 carries edge bounds of its own, so they differ from the shape bounds here to show
    // that each set lands in its own field.
    b.startEdgeBounds = {10, 190, 10, 190, 0};
    b.endEdgeBounds = {10, 390, 10, 390, 0};
    b.flags = 1;
    b.fills.push_back({0x00, {255, 0, 0, 255}, {0, 255, 0, 128}, {}});
    MorphLineSpec thick;
    thick.startWidth = 40;
    thick.endWidth = 80;
    thick.start = {0, 0, 0, 255};
    thick.end = {255, 255, 255, 255};
    thick.flags = 0x20;
    thick.miterLimit = 0x280;
    b.lines.push_back(thick);
    ShapeRecordSpec bFirst;
    bFirst.moveTo = std::make_pair(0, 0);
    bFirst.fill1 = 1;
    bFirst.line = 1;
    ShapeRecordSpec bEnd;
    bEnd.moveTo = std::make_pair(0, 0);
    b.startRecords = {bFirst, ShapeRecordSpec::straight(200, 200)};
    b.endRecords = {bEnd, ShapeRecordSpec::straight(400, 400)};
    writeMorphShape(w, b);

    PlaceSpec p;
    p.depth = 1;
    p.id = 1;
    p.ratio = 0x8000;
    w.placeChar2(p);
    w.frameBreak();
    // The whole movie is compared, so a differing header default fails here as well as a differing
    // morph tag.
    EXPECT_EQ(assembled, w.finish());

    // The end shape takes no styles, and styles come first.
    EXPECT_THROW(assembleMovie("morph 1 start=0,1,0,1 end=0,1,0,1\n  endshape\n  style fill0=1\nend\n"),
                 std::exception);
    // An edge ends the part of the block where fills may be defined, so the later fill is refused.
    EXPECT_THROW(assembleMovie("morph 1 start=0,1,0,1 end=0,1,0,1\n  edge 1 1\n  fill solid #000000FF #000000FF\nend\n"),
                 std::exception);
}

} // namespace
} // namespace vx
