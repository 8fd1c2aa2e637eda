/*
 * Encodes a shape that has a start and an end form into a single tag. writeMorphShape gathers the
 * style tables and the start records in a buffer of their own, because their total length has to
 * be written ahead of them, and then adds the end records. Each style holds its start value
 * followed by its end value. morphGradientBody prepares bytes that a gradient fill can carry in
 * its raw field.
 */
#include "tools/writer/MorphRecords.h"

namespace vx {

namespace {

// 255 is the escape value, so 254 is the largest one-byte count: 300 is written as FF 2C 01.
void writeMorphCount(ByteWriter& w, size_t count, const char* what)
{
    if (count < 255) {
        w.u8(static_cast<uint32_t>(count));
    } else if (count <= 0xFFFF) {
        w.u8(0xFF);
        w.u16(static_cast<uint32_t>(count));
    } else {
        throw WriterError(std::string("too many ") + what);
    }
}

}  // namespace

std::vector<uint8_t> morphGradientBody(const MatrixRecord& start, const MatrixRecord& end,
                                       const std::vector<MorphStopSpec>& stops, uint8_t modes)
{
    ByteWriter w;
    writeMatrix(w, start);
    writeMatrix(w, end);
    w.u8(static_cast<uint32_t>(modes << 4 | (stops.size() & 0x0F)));
    for (const MorphStopSpec& s : stops) {
        w.u8(s.startRatio);
        writeColor(w, s.start, true);
        w.u8(s.endRatio);
        writeColor(w, s.end, true);
    }
    return w.take();
}

void writeMorphShape(TimelineWriter& t, const MorphShapeSpec& s)
{
    if (s.form < 1 || s.form > 2)
        throw WriterError("morph shape form must be 1 or 2");
    ByteWriter w;
    w.u16(s.id);
    writeRect(w, s.startBounds);
    writeRect(w, s.endBounds);
    if (s.form == 2) {
        writeRect(w, s.startEdgeBounds);
        writeRect(w, s.endEdgeBounds);
        w.u8(s.flags);
    }

    ByteWriter body;
    writeMorphCount(body, s.fills.size(), "fill styles");
    for (const MorphFillSpec& f : s.fills) {
        body.u8(f.type);
        // A solid fill with raw bytes set takes the raw branch, and its two colours are then
        // ignored.
        if (f.type == 0x00 && f.raw.empty()) {
            writeColor(body, f.start, true);
            writeColor(body, f.end, true);
        } else {
            body.bytes(f.raw);
        }
    }
    writeMorphCount(body, s.lines.size(), "line styles");
    for (const MorphLineSpec& l : s.lines) {
        body.u16(l.startWidth);
        body.u16(l.endWidth);
        if (s.form == 2) {
            // Bit 3 announces a line fill in place of colours; two colours always follow here, so
            // it is cleared.
            body.u16(l.flags & ~0x08u);
            if (((l.flags >> 4) & 3) == 2)
                body.u16(l.miterLimit);
        }
        writeColor(body, l.start, true);
        writeColor(body, l.end, true);
    }
    writeShapeRecords(body, s.startRecords, s.fills.size(), s.lines.size());
    const std::vector<uint8_t> start = body.take();

    // The end shape follows at the offset written first (counted from after it).
    ByteWriter endShape;
    // Zero counts give index widths of 0, and any non-zero style index in the end records throws.
    writeShapeRecords(endShape, s.endRecords, 0, 0);
    w.u32(static_cast<uint32_t>(start.size()));
    w.bytes(start);
    w.bytes(endShape.take());
    t.tag(s.form == 2 ? 84 : 46, w.take());
}

}  // namespace vx
