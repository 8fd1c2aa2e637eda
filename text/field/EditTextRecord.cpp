/*
 * Parses an edit-text body front to back through a bounds-checked cursor. The flags word comes
 * first and decides which later parts are present, so the reads must keep this order: a part
 * skipped or swapped would shift every one after it. The first read that fails returns the record
 * as filled so far, with complete still false.
 */
#include "text/field/EditTextRecord.h"

namespace vx {

namespace {

class BodyReader {
public:
    // Null data gets a size of 0, so every read fails before a byte is touched.
    BodyReader(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    bool u8(uint8_t& v)
    {
        if (m_pos + 1 > m_size)
            return false;
        v = m_data[m_pos++];
        return true;
    }
    bool u16(uint16_t& v)
    {
        if (m_pos + 2 > m_size)
            return false;
        // Low byte first: the bytes 0x34 0x12 give 0x1234.
        v = uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
        m_pos += 2;
        return true;
    }
    // A zero-terminated string; an unterminated one ends at the body's end.
    bool cstring(std::string& out)
    {
        if (m_pos >= m_size)
            return false;
        const size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != 0)
            ++m_pos;
        out.assign(reinterpret_cast<const char*>(m_data + start), m_pos - start);
        const bool terminated = m_pos < m_size;
        if (terminated)
            ++m_pos;
        return terminated;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

EditTextRecord EditTextRecord::read(const uint8_t* body, size_t size)
{
    EditTextRecord r;
    BodyReader in(body, size);
    uint16_t flags = 0;
    if (!in.u16(flags))
        return r;
    r.flags = flags;
    if (r.flags & kHasFont) {
        if (!in.u16(r.fontId) || !in.u16(r.fontHeight))
            return r;
    }
    if (r.flags & kHasTextColor) {
        uint8_t red, green, blue, alpha;
        if (!in.u8(red) || !in.u8(green) || !in.u8(blue) || !in.u8(alpha))
            return r;
        // The bytes arrive as red, green, blue, alpha and are packed with alpha on top: FF 80 00
        // FF becomes 0xFFFF8000.
        r.color = uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    }
    if ((r.flags & kHasMaxLength) && !in.u16(r.maxChars))
        return r;
    if (r.flags & kHasLayout) {
        uint16_t indent = 0, leading = 0;
        if (!in.u8(r.align) || !in.u16(r.leftMargin) || !in.u16(r.rightMargin) || !in.u16(indent) || !in.u16(leading))
            return r;
        // Both values are read as raw 16 bits and then taken as signed: 0xFFEC becomes -20.
        r.indent = int16_t(indent);
        r.leading = int16_t(leading);
    }
    if (!in.cstring(r.variableName))
        return r;
    if (r.flags & kHasText) {
        std::string text;
        const bool terminated = in.cstring(text);
        // The text is stored before the terminator is checked, so a cut-off string keeps its
        // characters while complete stays false.
        r.initialText = std::move(text);
        if (!terminated)
            return r;
    }
    r.complete = true;
    return r;
}

}  // namespace vx
