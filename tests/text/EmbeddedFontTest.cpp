#include "text/field/EmbeddedFont.h"

#include "tools/writer/ByteWriter.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// A version-2 font body: two glyphs of one shape byte each ('A' and 'V'), with layout
// and one kerning pair.
std::vector<uint8_t> fontBody(uint8_t flags = EmbeddedFont::kHasLayout, int32_t codeTableShift = 0)
{
    ByteWriter w;
    w.u16(7);  // id
    w.u8(flags);
    w.u8(1);
    w.u8(4);
    w.bytes("Sans", 4);
    w.u16(2);
    // Offsets from the offset table: three u16 entries (6 bytes), two one-byte glyphs.
    w.u16(6);
    w.u16(7);
    w.u16(uint32_t(8 + codeTableShift));
    w.u8(0);
    w.u8(0);
    w.u8('A');
    w.u8('V');
    w.u16(900);  // ascent
    w.u16(200);  // descent
    w.i16(-10);  // leading
    w.i16(600);
    w.i16(640);
    w.u8(0);  // two empty rectangles (field width 0)
    w.u8(0);
    w.u16(1);
    w.u8('A');
    w.u8('V');
    w.i16(-80);
    return w.take();
}

TEST(EmbeddedFontTest, ReadsTablesAndFindsGlyphs)
{
    std::vector<uint8_t> body = fontBody();
    EmbeddedFont font;
    std::string error;
    ASSERT_TRUE(EmbeddedFont::read(body.data(), body.size(), 48, font, &error)) << error;
    EXPECT_EQ(font.name, "Sans");
    EXPECT_EQ(font.glyphCount, 2);
    EXPECT_EQ(font.findGlyphIndex('A'), 0);
    EXPECT_EQ(font.findGlyphIndex('V'), 1);
    EXPECT_EQ(font.findGlyphIndex('B'), -1);
    EXPECT_EQ(font.ascent, 900);
    EXPECT_EQ(font.leading, -10);
    EXPECT_EQ(font.advances, (std::vector<int16_t>{600, 640}));
    EXPECT_EQ(font.kerning.adjustment('A', 'V'), -80);
    EXPECT_EQ(font.kerning.adjustment('V', 'A'), 0);
    EXPECT_EQ(font.emSquare(), 1024);
    size_t begin = 0, end = 0;
    ASSERT_TRUE(font.glyphShape(1, begin, end));
    EXPECT_EQ(end - begin, 1u);
    EXPECT_FALSE(font.glyphShape(2, begin, end));
}

TEST(EmbeddedFontTest, DamagedTablesAreRefused)
{
    std::vector<uint8_t> body = fontBody();
    EmbeddedFont font;
    std::string error;
    // Every cut of the body either reads or is refused with a reason; none reads past it.
    for (size_t cut = 0; cut < body.size(); ++cut) {
        std::vector<uint8_t> part(body.begin(), body.begin() + ptrdiff_t(cut));
        if (!EmbeddedFont::read(part.data(), part.size(), 48, font, &error)) {
            EXPECT_FALSE(error.empty());
        }
    }
    // A code table offset past the body, and offsets that go backwards.
    std::vector<uint8_t> far = fontBody(EmbeddedFont::kHasLayout, 4000);
    EXPECT_FALSE(EmbeddedFont::read(far.data(), far.size(), 48, font, &error));
    std::vector<uint8_t> back = fontBody();
    back[13] = 9;  // the second glyph begins after the code table
    EXPECT_FALSE(EmbeddedFont::read(back.data(), back.size(), 48, font, &error));
    EXPECT_EQ(error, "glyph offsets go backwards");
}

}  // namespace
}  // namespace vx
