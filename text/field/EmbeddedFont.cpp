/*
 * Turns the body of an embedded font definition into tables that can be indexed, and answers
 * lookups on them. One forward pass reads the offset table, checks it, jumps over the glyph shapes
 * to the code table and then takes the layout block if the flags announce one. Later stages rely
 * on earlier ones: the last glyph offset locates the code table, and the glyph count sizes the
 * loops after it.
 */
#include "text/field/EmbeddedFont.h"

#include <algorithm>

namespace vx {

namespace {

// Failure is sticky: once a read or seek passes the end, reads return 0, so a caller may run a
// whole loop and test failed() once afterwards.
class BodyReader {
public:
    BodyReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t position() const { return m_position; }
    void seek(size_t position) { m_position = position; m_failed |= position > m_size; }
    bool failed() const { return m_failed; }
    // The failure test must come first: after a seek past the end, the unsigned subtraction would
    // wrap to a huge remainder.
    bool has(size_t bytes) const { return !m_failed && m_size - m_position >= bytes; }

    uint8_t u8()
    {
        if (!has(1)) {
            m_failed = true;
            return 0;
        }
        return m_data[m_position++];
    }
    uint16_t u16()
    {
        // Low byte first; the separate statement fixes the order of the two reads, which operands
        // of | would not.
        uint16_t low = u8();
        return uint16_t(low | (u8() << 8));
    }
    uint32_t u32()
    {
        uint32_t low = u16();
        return low | (uint32_t(u16()) << 16);
    }
    // A bit-packed rectangle: five bits of field width, then four fields.
    void skipRect()
    {
        if (!has(1)) {
            m_failed = true;
            return;
        }
        uint32_t bits = m_data[m_position] >> 3;
        // Rounds up to whole bytes: a width of 15 gives 65 bits, so (5 + 60 + 7) / 8 = 9 bytes.
        seek(m_position + (5 + 4 * bits + 7) / 8);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_failed = false;
};

bool fail(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return false;
}

}  // namespace

int32_t EmbeddedFont::findGlyphIndex(uint16_t code) const
{
    // Binary search; with no codes hi starts at -1 and the loop never runs. For codes 65, 66, 70,
    // looking up 70 tries index 1, then finds 2.
    int32_t lo = 0, hi = int32_t(codes.size()) - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        if (codes[size_t(mid)] == code)
            return mid;
        if (codes[size_t(mid)] < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

bool EmbeddedFont::glyphShape(uint16_t glyph, size_t& begin, size_t& end) const
{
    if (glyph >= glyphCount || size_t(glyph) + 1 >= glyphOffsets.size())
        return false;
    begin = offsetTableStart + glyphOffsets[glyph];
    end = offsetTableStart + glyphOffsets[size_t(glyph) + 1];
    return true;
}

void KerningTable::set(uint32_t first, uint32_t second, int16_t adjustment, uint32_t expected)
{
    if (!m_pairs) {
        // Room for every pair the font announces before the table has to grow.
        m_pairs = std::make_unique<HashTable>(std::max<uint32_t>(15, std::min<uint32_t>(expected, 0x8000) * 2 + 1), 0);
    }
    // Going through uint16_t stops sign extension: -20 is stored as 65516, and adjustment() casts
    // it back to -20.
    m_pairs->insert((first << 16) | (second & 0xFFFF), uintptr_t(uint16_t(adjustment)));
}

int16_t KerningTable::adjustment(uint32_t first, uint32_t second) const
{
    uintptr_t value = 0;
    if (!m_pairs || !m_pairs->find((first << 16) | (second & 0xFFFF), &value))
        return 0;
    return int16_t(uint16_t(value));
}

bool EmbeddedFont::read(const uint8_t* body, size_t size, uint8_t tagCode, EmbeddedFont& out, std::string* error)
{
    out = EmbeddedFont{};
    out.tagCode = tagCode;
    BodyReader in(body, size);
    in.u16();  // character id

    if (tagCode == 10) {
        // The first offset says how many entries the table has.
        out.offsetTableStart = in.position();
        uint16_t first = in.u16();
        if (in.failed())
            return fail(error, "font body ends before its offset table");
        // Entries are two bytes and the first glyph follows the table directly, so a first offset
        // of 6 means three glyphs.
        out.glyphCount = uint16_t(first / 2);
        out.glyphOffsets.push_back(first);
        for (uint16_t i = 1; i < out.glyphCount; ++i)
            out.glyphOffsets.push_back(in.u16());
        // This table has no closing entry, so the body's end serves as the end of the last glyph.
        out.glyphOffsets.push_back(uint32_t(size - out.offsetTableStart));
    } else {
        out.flags = in.u8();
        out.language = in.u8();
        uint8_t nameLength = in.u8();
        if (!in.has(nameLength))
            return fail(error, "font name runs past the body");
        for (uint8_t i = 0; i < nameLength; ++i)
            out.name.push_back(char(in.u8()));
        out.glyphCount = in.u16();
        out.offsetTableStart = in.position();
        bool wide = (out.flags & kWideOffsets) != 0;
        // One entry more than there are glyphs; the 32-bit counter lets the loop end even at 65535
        // glyphs.
        for (uint32_t i = 0; i <= out.glyphCount; ++i)
            out.glyphOffsets.push_back(wide ? in.u32() : in.u16());
    }
    if (in.failed())
        return fail(error, "font body ends inside its offset table");

    // Offsets go forward and stay inside the body.
    size_t room = size - out.offsetTableStart;
    // Equal neighbours pass and give an empty shape; an offset equal to room is the body's very
    // end.
    for (size_t i = 0; i < out.glyphOffsets.size(); ++i) {
        if (out.glyphOffsets[i] > room)
            return fail(error, "glyph offset past the end of the font body");
        if (i > 0 && out.glyphOffsets[i] < out.glyphOffsets[i - 1])
            return fail(error, "glyph offsets go backwards");
    }
    if (tagCode == 10)
        return true;

    in.seek(out.offsetTableStart + out.glyphOffsets.back());
    bool wideCodes = (out.flags & kWideCodes) != 0;
    for (uint16_t i = 0; i < out.glyphCount; ++i)
        out.codes.push_back(wideCodes ? in.u16() : in.u8());
    if (in.failed())
        return fail(error, "code table runs past the font body");

    if (out.hasLayout()) {
        out.ascent = in.u16();
        out.descent = in.u16();
        out.leading = int16_t(in.u16());
        for (uint16_t i = 0; i < out.glyphCount; ++i)
            out.advances.push_back(int16_t(in.u16()));
        // The rectangles vary in length, so each must be stepped over to reach the kerning count.
        for (uint16_t i = 0; i < out.glyphCount && !in.failed(); ++i)
            in.skipRect();
        uint16_t kerningCount = in.u16();
        for (uint16_t i = 0; i < kerningCount && !in.failed(); ++i) {
            uint32_t firstCode = wideCodes ? in.u16() : in.u8();
            uint32_t secondCode = wideCodes ? in.u16() : in.u8();
            int16_t adjustment = int16_t(in.u16());
            // Keeps a pair cut off by the body's end, its missing parts read as 0, out of the
            // table.
            if (!in.failed())
                out.kerning.set(firstCode, secondCode, adjustment, kerningCount);
        }
        if (in.failed())
            return fail(error, "layout block runs past the font body");
    }
    return true;
}

}  // namespace vx
