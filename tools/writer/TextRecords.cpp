#include "tools/writer/TextRecords.h"

#include "tools/writer/ByteWriter.h"

namespace vx {

namespace {

constexpr uint16_t kHasBits = EditTextFlag::HasFont | EditTextFlag::HasMaxLength | EditTextFlag::HasTextColor
                              | EditTextFlag::HasText | EditTextFlag::HasLayout;

}  // namespace

uint16_t editTextFlags(const EditTextSpec& s)
{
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
    w.cstring(s.variable);
    if (s.text)
        w.cstring(*s.text);
    t.tag(TagCode::EditTextDef, w.take());
}

}  // namespace vx
