// The assembler's text directives give the same tags as the writer.

#include <gtest/gtest.h>

#include "tools/fontoutline/FontFromFile.h"
#include "tools/qvmasm/Assembler.h"
#include "tools/writer/TextRecords.h"

namespace vx {
namespace {

// Assembles a movie from text directives, builds the same movie by hand with the writer, and
// compares the finished bytes, so tag order, defaults and omitted fields must all agree. A second
// test feeds in sources that must throw rather than assemble.
TEST(TextAssembler, DirectivesWriteTheWritersTags)
{
    const std::vector<uint8_t> assembled = assembleMovie(R"(movie version=8
edittext 5 bounds=0,2000,0,400 wordwrap multiline border font=1 height=240 color=#102030FF maxchars=12 align=2 margins=20,40 indent=-5 leading=2 var=_root.v text="hi"
font 1 chars="ab" form=2 flags=0x20
font 2 chars="z" form=1
fontinfo 2 "Info" flags=1 second language=3 chars="z"
text 9 bounds=0,100,0,100 second translate=20,40
  run font=1 height=240 color=#00FF0080 x=10 y=200 glyphs=0:120,1:118
  run y=400 glyphs=1:-3
end
frame
)");

    MovieWriter w;
    EditTextSpec e;
    e.id = 5;
    e.bounds = {0, 2000, 0, 400, 0};
    e.flags = EditTextFlag::WordWrap | EditTextFlag::Multiline | EditTextFlag::Border;
    e.fontId = 1;
    e.fontHeight = 240;
    e.color = RgbaColor{0x10, 0x20, 0x30, 0xFF};
    e.maxChars = 12;
    // In order: align, the two margins, indent, leading.
    e.layout = EditTextLayout{2, 20, 40, -5, 2};
    e.variable = "_root.v";
    e.text = "hi";
    writeEditText(w, e);
    // The form is left at its default, which has to equal the directive's form=2 for the bytes to
    // match.
    FontFromFileOptions f;
    f.id = 1;
    f.characters = u"ab";
    f.flags = FontFlag::SmallText;
    writeFontDef(w, fontFromFile(kDejaVuSansPath, f));
    f.id = 2;
    f.form = 1;
    f.characters = u"z";
    // The options object is reused, so font 1's SmallText flag would otherwise carry over into
    // font 2.
    f.flags = 0;
    writeFontDef(w, fontFromFile(kDejaVuSansPath, f));
    FontInfoSpec info;
    info.fontId = 2;
    info.name = "Info";
    info.flags = 1;
    info.second = true;
    info.language = 3;
    info.codes = {'z'};
    writeFontInfo(w, info);
    StaticTextSpec t;
    t.id = 9;
    t.second = true;
    t.bounds = {0, 100, 0, 100, 0};
    t.matrix.tx = 20;
    t.matrix.ty = 40;
    TextRecordSpec r1;
    r1.fontId = 1;
    r1.height = 240;
    // The directive puts alpha last: #00FF0080 ends in hex 80, which is 128.
    r1.color = RgbaColor{0, 255, 0, 128};
    r1.x = 10;
    r1.y = 200;
    r1.glyphs = {{0, 120}, {1, 118}};
    // Font, height, colour and x stay unset because the second run names none of them; filling
    // them in would add fields to the record.
    TextRecordSpec r2;
    r2.y = 400;
    r2.glyphs = {{1, -3}};
    t.records = {r1, r2};
    writeStaticText(w, t);
    w.frameBreak();
    EXPECT_EQ(assembled, w.finish());
}

TEST(TextAssembler, RefusesIncompleteDirectives)
{
    // Among these are a character cut off after two of its three UTF-8 bytes, an unknown line
    // inside a text block, a glyph with no advance, and a height with no font.
    for (const char* source : {"edittext 1\n", "font 1 form=2\n", "font 1 chars=\"\xE2\x98\" form=2\n",
                               "fontinfo 1\n", "text 1\nend\n", "text 1 bounds=0,1,0,1\nglyph\nend\n",
                               "text 1 bounds=0,1,0,1\nrun glyphs=3\nend\n", "edittext 1 bounds=0,1,0,1 height=3\n"}) {
        EXPECT_THROW(assembleMovie(source), AssemblyError) << source;
    }
}

}  // namespace
}  // namespace vx
