/*
 * Turns the text and font specs into tag bodies. Which fields appear follows from the optional
 * parts of a spec, and the presence bits are derived from the same parts, so that a reader can
 * tell which fields to expect. Where one table's layout depends on the size of another, the sizes
 * are worked out first. A body is complete before it reaches the timeline, so a WriterError thrown
 * while building it leaves no partial tag.
 */
#include "tools/writer/TextRecords.h"

#include "tools/writer/ByteWriter.h"

namespace vx {

namespace {

constexpr uint16_t kHasBits = EditTextFlag::HasFont | EditTextFlag::HasMaxLength | EditTextFlag::HasTextColor
                              | EditTextFlag::HasText | EditTextFlag::HasLayout;

}  // namespace

uint16_t editTextFlags(const EditTextSpec& s)
{
    // Has-bits passed in by the caller are dropped: 0x0009 without a fontId becomes 0x0008,
    // keeping only ReadOnly.
    uint16_t flags = uint16_t(s.flags & ~kHasBits);
    if (s.fontId)
        flags |= EditTextFlag::HasFont;
    if (s.maxChars)
        flags |= EditTextFlag::HasMaxLength;
    if (s.color)
        flags |= EditTextFlag::HasTextColor;
    if (s.text)
        flags |= EditTextFlag::HasText;
    if (s.layout)
        flags |= EditTextFlag::HasLayout;
    return flags;
}

void writeEditText(TimelineWriter& t, const EditTextSpec& s)
{
    ByteWriter w;
    w.u16(s.id);
    writeRect(w, s.bounds);
    w.u16(editTextFlags(s));
    // The tests ask whether a part is present, not whether it is non-zero, so a font id of 0 is
    // still written. The field order is not the bit order: colour precedes the length limit
    // although its bit is higher.
    if (s.fontId) {
        w.u16(*s.fontId);
        w.u16(s.fontHeight);
    }
    if (s.color)
        writeColor(w, *s.color, true);
    if (s.maxChars)
        w.u16(*s.maxChars);
    if (s.layout) {
        w.u8(s.layout->align);
        w.u16(s.layout->leftMargin);
        w.u16(s.layout->rightMargin);
        w.i16(s.layout->indent);
        w.i16(s.layout->leading);
    }
    // Has no presence bit, so it is written even when empty.
    w.cstring(s.variable);
    if (s.text)
        w.cstring(*s.text);
    t.tag(TagCode::EditTextDef, w.take());
}

}  // namespace vx

namespace vx {

std::vector<uint8_t> fontDefBody(const FontDefSpec& s)
{
    if (s.form < 1 || s.form > 3)
        throw WriterError("font form must be 1 to 3");
    // The glyph shapes first, to learn the offsets.
    std::vector<std::vector<uint8_t>> shapes;
    for (const GlyphDefSpec& g : s.glyphs) {
        ByteWriter w;
        writeShapeRecords(w, g.records, 1, 0);
        shapes.push_back(w.take());
    }
    ByteWriter w;
    w.u16(s.id);
    if (s.form == 1) {
        // Offsets count from the start of the table. Three shapes of 10, 12 and 5 bytes give a
        // 6-byte table and offsets 6, 16 and 28; the first offset also reveals the glyph count, 6
        // / 2.
        const size_t table = 2 * shapes.size();
        size_t offset = table;
        for (const auto& shape : shapes) {
            if (offset > 0xFFFF)
                throw WriterError("font glyphs too large for 16-bit offsets");
            w.u16(uint32_t(offset));
            offset += shape.size();
        }
        for (const auto& shape : shapes)
            w.bytes(shape);
        return w.take();
    }
    if (s.glyphs.size() > 0xFFFF)
        throw WriterError("too many glyphs");
    uint8_t flags = uint8_t(s.flags & ~FontFlag::HasLayout);
    if (s.layout)
        flags |= FontFlag::HasLayout;
    size_t shapeBytes = 0;
    for (const auto& shape : shapes)
        shapeBytes += shape.size();
    // Measured with 2-byte entries, including the extra one for the code table, which is the
    // largest offset. Two glyphs with 65529 shape bytes reach 65535 and stay narrow; one byte more
    // needs wide offsets.
    if ((shapes.size() + 1) * 2 + shapeBytes > 0xFFFF)
        flags |= FontFlag::WideOffsets;
    for (const GlyphDefSpec& g : s.glyphs)
        if (g.code > 0xFF)
            flags |= FontFlag::WideCodes;
    // Kerning pairs share the code table's width, so one large code in either place widens both.
    if (s.layout)
        for (const KerningSpec& k : s.layout->kerning)
            if (k.first > 0xFF || k.second > 0xFF)
                flags |= FontFlag::WideCodes;
    const bool wideOffsets = (flags & FontFlag::WideOffsets) != 0;
    const bool wideCodes = (flags & FontFlag::WideCodes) != 0;
    if (s.name.size() > 255)
        throw WriterError("font name longer than 255 bytes");

    w.u8(flags);
    w.u8(s.language);
    w.u8(uint32_t(s.name.size()));
    w.bytes(s.name.data(), s.name.size());
    w.u16(uint32_t(s.glyphs.size()));
    const size_t entry = wideOffsets ? 4 : 2;
    size_t offset = (shapes.size() + 1) * entry;
    for (const auto& shape : shapes) {
        wideOffsets ? w.u32(uint32_t(offset)) : w.u16(uint32_t(offset));
        offset += shape.size();
    }
    wideOffsets ? w.u32(uint32_t(offset)) : w.u16(uint32_t(offset));  // the code table
    for (const auto& shape : shapes)
        w.bytes(shape);
    // Codes, and later advances and bounds, are separate runs in glyph order; a glyph's position
    // is what ties them together.
    for (const GlyphDefSpec& g : s.glyphs)
        wideCodes ? w.u16(g.code) : w.u8(g.code);
    if (s.layout) {
        w.u16(s.layout->ascent);
        w.u16(s.layout->descent);
        w.i16(s.layout->leading);
        for (const GlyphDefSpec& g : s.glyphs)
            w.i16(g.advance);
        for (const GlyphDefSpec& g : s.glyphs)
            writeRect(w, g.bounds);
        w.u16(uint32_t(s.layout->kerning.size()));
        for (const KerningSpec& k : s.layout->kerning) {
            wideCodes ? w.u16(k.first) : w.u8(k.first);
            wideCodes ? w.u16(k.second) : w.u8(k.second);
            w.i16(k.adjustment);
        }
    }
    return w.take();
}

void writeFontDef(TimelineWriter& t, const FontDefSpec& s)
{
    static const uint16_t codes[] = {10, 48, 75};
    // Must come before the lookup below, since it rejects forms outside 1 to 3 that would index
    // past the array.
    std::vector<uint8_t> body = fontDefBody(s);
    t.tag(codes[s.form - 1], body);
}

void writeFontInfo(TimelineWriter& t, const FontInfoSpec& s)
{
    if (s.name.size() > 255)
        throw WriterError("font name longer than 255 bytes");
    ByteWriter w;
    w.u16(s.fontId);
    w.u8(uint32_t(s.name.size()));
    w.bytes(s.name.data(), s.name.size());
    w.u8(s.flags);
    if (s.second)
        w.u8(s.language);
    // The width comes from the caller's flag and is not derived from the codes, so a code above
    // 0xFF needs bit 0x01 set.
    for (uint16_t code : s.codes)
        (s.flags & 0x01) ? w.u16(code) : w.u8(code);
    t.tag(s.second ? 62 : 13, w.take());
}

void writeStaticText(TimelineWriter& t, const StaticTextSpec& s)
{
    int glyphBits = s.glyphBits;
    int advanceBits = s.advanceBits;
    // One pair of widths serves the whole tag, so a width left at 0 grows to fit the largest value
    // across all records. Glyph indexes 3 and 9 give 4 bits.
    for (const TextRecordSpec& r : s.records) {
        if (r.glyphs.size() > 255)
            throw WriterError("a text record holds at most 255 glyphs");
        for (const TextGlyphSpec& g : r.glyphs) {
            if (s.glyphBits == 0)
                glyphBits = std::max(glyphBits, unsignedBitWidth(g.index));
            if (s.advanceBits == 0)
                advanceBits = std::max(advanceBits, signedBitWidth(g.advance));
        }
    }
    ByteWriter w;
    w.u16(s.id);
    writeRect(w, s.bounds);
    writeMatrix(w, s.matrix);
    w.u8(uint32_t(glyphBits));
    w.u8(uint32_t(advanceBits));
    for (const TextRecordSpec& r : s.records) {
        // The top bit is set in every record, so its first byte is never 0 and cannot be mistaken
        // for the end marker. A font plus an x offset gives 0x89.
        const uint32_t flags = 0x80 | (r.fontId ? 0x08 : 0) | (r.color ? 0x04 : 0) | (r.y ? 0x02 : 0) | (r.x ? 0x01 : 0);
        w.u8(flags);
        if (r.fontId)
            w.u16(*r.fontId);
        if (r.color)
            writeColor(w, *r.color, s.second);
        if (r.x)
            w.i16(*r.x);
        if (r.y)
            w.i16(*r.y);
        // The height belongs to the font but comes after the offsets, apart from the font id.
        if (r.fontId)
            w.u16(r.height);
        w.u8(uint32_t(r.glyphs.size()));
        for (const TextGlyphSpec& g : r.glyphs) {
            w.bits(g.index, glyphBits);
            w.signedBits(g.advance, advanceBits);
        }
        // Ends the packed bits, so the next record's flags start on a whole byte.
        w.flushBits();
    }
    // End marker in place of a record's flags byte; no record count is stored.
    w.u8(0);
    t.tag(s.second ? 33 : 11, w.take());
}

}  // namespace vx
