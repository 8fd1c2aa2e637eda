/*
 * Builds a movie as a growing run of tags in m_tags and wraps it into a file. The typed methods
 * hand a body to tag(), which adds the header, appends the result and keeps the frame count and
 * end state. finish() uses that state to fill in the header and add a missing end tag, then
 * compresses all but the first eight bytes if asked. A sprite is a separate TimelineWriter whose
 * bytes are copied into a tag, so it must be filled before it is passed on. Bodies are checked
 * while they are built, so a WriterError leaves m_tags unchanged.
 */
#include "tools/writer/MovieWriter.h"

#include <algorithm>

#include <zlib.h>

namespace vx {

ShapeRecordSpec ShapeRecordSpec::straight(int32_t dx, int32_t dy)
{
    ShapeRecordSpec r;
    r.kind = Kind::Straight;
    r.dx = dx;
    r.dy = dy;
    return r;
}

ShapeRecordSpec ShapeRecordSpec::curve(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady)
{
    ShapeRecordSpec r;
    r.kind = Kind::Curve;
    r.dx = cdx;
    r.dy = cdy;
    r.adx = adx;
    r.ady = ady;
    return r;
}

// The 16-bit header has the code in its upper ten bits, hence the 1023 limit, and the length in
// the lower six. Code 46 with a 10-byte body gives 46 << 6 | 10 = 0x0B8A.
void TimelineWriter::tag(uint16_t code, const std::vector<uint8_t>& body, bool forceLong)
{
    if (code > 1023)
        throw WriterError("tag code " + std::to_string(code) + " above 1023");
    if (body.size() > 0x7fffffffu)
        throw WriterError("tag body too long");
    // Bitmap tags and stream-sound blocks are always written in the long form: their
    // readers locate data relative to a 6-byte header.
    static const uint16_t alwaysLong[] = {6, 19, 20, 21, 35, 36};
    for (uint16_t c : alwaysLong)
        if (code == c)
            forceLong = true;
    ByteWriter w;
    // A length field of 63 marks the long form, so a body of exactly 63 bytes already needs it; 62
    // is the longest short body.
    if (body.size() >= 63 || forceLong) {
        w.u16(static_cast<uint32_t>(code) << 6 | 0x3f);
        w.u32(static_cast<uint32_t>(body.size()));
    } else {
        w.u16(static_cast<uint32_t>(code) << 6 | static_cast<uint32_t>(body.size()));
    }
    w.bytes(body);
    const std::vector<uint8_t>& head = w.data();
    m_tags.insert(m_tags.end(), head.begin(), head.end());
    // Counted here rather than in frameBreak() and end(), so that tags passed in by plain code
    // update the state too.
    if (code == static_cast<uint16_t>(TagCode::FrameBreak))
        ++m_frames;
    if (code == static_cast<uint16_t>(TagCode::TimelineEnd))
        m_ended = true;
}

// Bypasses tag(): a frame break or end tag among these bytes changes neither frames() nor ended(),
// so finish() would still append its own end tag.
void TimelineWriter::rawBytes(const std::vector<uint8_t>& bytes)
{
    m_tags.insert(m_tags.end(), bytes.begin(), bytes.end());
}

void TimelineWriter::frameBreak()
{
    tag(TagCode::FrameBreak, {});
}

void TimelineWriter::end()
{
    tag(TagCode::TimelineEnd, {});
}

void TimelineWriter::backgroundColor(RgbaColor c)
{
    ByteWriter w;
    writeColor(w, c, false);
    tag(TagCode::BackgroundColor, w.take());
}

void TimelineWriter::frameLabel(const std::string& name)
{
    ByteWriter w;
    w.cstring(name);
    tag(TagCode::FrameName, w.take());
}

void TimelineWriter::frameScript(const std::vector<uint8_t>& actions)
{
    tag(TagCode::FrameScript, actions);
}

void TimelineWriter::spriteInitScript(uint16_t spriteId, const std::vector<uint8_t>& actions)
{
    ByteWriter w;
    w.u16(spriteId);
    w.bytes(actions);
    tag(TagCode::SpriteInitScript, w.take());
}

void TimelineWriter::characterFree(uint16_t id)
{
    ByteWriter w;
    w.u16(id);
    tag(TagCode::CharacterFree, w.take());
}

void TimelineWriter::removeChar(uint16_t id, uint16_t depth)
{
    ByteWriter w;
    w.u16(id);
    w.u16(depth);
    tag(TagCode::RemoveChar, w.take());
}

void TimelineWriter::removeChar2(uint16_t depth)
{
    ByteWriter w;
    w.u16(depth);
    tag(TagCode::RemoveChar2, w.take());
}

// No flag marks the colour transform in this form; without one the body simply ends after the
// matrix.
void TimelineWriter::placeChar(uint16_t id, uint16_t depth, const MatrixRecord& m, const std::optional<CxformRecord>& c)
{
    ByteWriter w;
    w.u16(id);
    w.u16(depth);
    writeMatrix(w, m);
    if (c)
        writeColorTransform(w, *c, false);
    tag(TagCode::PlaceChar, w.take());
}

void TimelineWriter::placeChar2(const PlaceSpec& p)
{
    place2(static_cast<uint16_t>(TagCode::PlaceChar2), p, false);
}

void TimelineWriter::placeChar3(const PlaceSpec& p)
{
    place2(static_cast<uint16_t>(TagCode::PlaceChar3), p, true);
}

// Shared body of both placement forms. The flags are collected first because they precede the
// fields they announce; an id and a matrix alone give 0x06, a move with a matrix 0x05.
void TimelineWriter::place2(uint16_t code, const PlaceSpec& p, bool third)
{
    uint32_t flags = 0;
    if (p.move)
        flags |= 0x01;
    if (p.id)
        flags |= 0x02;
    if (p.matrix)
        flags |= 0x04;
    if (p.cxform)
        flags |= 0x08;
    if (p.ratio)
        flags |= 0x10;
    if (p.name)
        flags |= 0x20;
    if (p.clipDepth)
        flags |= 0x40;
    if (p.clipActions)
        flags |= 0x80;
    if (p.filters)
        flags |= 0x100;
    if (p.blendMode)
        flags |= 0x200;
    if (p.cacheAsBitmap)
        flags |= 0x400;
    // 0x700 covers the three flags held in the second flag byte, which only the third form writes.
    if (!third && (flags & 0x700))
        throw WriterError("filters, blend mode and cacheAsBitmap need PlaceChar3");

    ByteWriter w;
    w.u8(flags);
    if (third)
        w.u8(flags >> 8);
    w.u16(p.depth);
    if (p.id)
        w.u16(*p.id);
    if (p.matrix)
        writeMatrix(w, *p.matrix);
    if (p.cxform)
        writeColorTransform(w, *p.cxform, true);
    if (p.ratio)
        w.u16(*p.ratio);
    if (p.name)
        w.cstring(*p.name);
    if (p.clipDepth)
        w.u16(*p.clipDepth);
    // The fields do not strictly follow the flag bits: clip actions have bit 0x80 but come last,
    // after these three.
    if (p.filters)
        w.bytes(*p.filters);
    if (p.blendMode)
        w.u8(*p.blendMode);
    if (p.cacheAsBitmap)
        w.u8(*p.cacheAsBitmap);
    if (p.clipActions) {
        // Event masks are 16 bits below version 6 and 32 bits from version 6.
        bool wide = m_version >= 6;
        auto mask = [&](uint32_t m) {
            if (!wide && m > 0xFFFF)
                throw WriterError("clip event mask above 16 bits in a movie below version 6");
            wide ? w.u32(m) : w.u16(m);
        };
        // The union of all event masks stands ahead of the records, so it takes a pass of its own
        // over the list.
        uint32_t all = 0;
        for (const ClipEventSpec& e : *p.clipActions)
            all |= e.mask;
        w.u16(0);
        mask(all);
        for (const ClipEventSpec& e : *p.clipActions) {
            // A zero mask ends the list, as written after the loop, so a record with one would cut
            // the list short for the reader.
            if (e.mask == 0)
                throw WriterError("a clip event record needs a non-zero event mask");
            mask(e.mask);
            // The key byte counts towards the record length: 10 bytes of actions with a key give
            // 11. Bit 0x20000 lies above 16 bits, so mask() has already refused it below version
            // 6.
            bool key = (e.mask & 0x20000) != 0;
            w.u32(static_cast<uint32_t>(e.actions.size() + (key ? 1 : 0)));
            if (key)
                w.u8(e.keyCode.value_or(0));
            w.bytes(e.actions);
        }
        mask(0);
    }
    tag(code, w.take());
}

namespace {

// Without the extended form 254 is the highest count, and 255 is refused rather than written,
// since that byte value is the escape for a 16-bit count.
void writeCount(ByteWriter& w, size_t count, bool extended, const char* what)
{
    if (count < 255)
        w.u8(static_cast<uint32_t>(count));
    else if (extended && count <= 0xFFFF) {
        w.u8(0xFF);
        w.u16(static_cast<uint32_t>(count));
    } else
        throw WriterError(std::string("too many ") + what + " for this shape form");
}

// Raw bytes win over the colour even for type 0x00. The rgba flag affects only the colour branch;
// raw data must already suit the shape form.
void writeFill(ByteWriter& w, const FillStyleSpec& f, bool rgba)
{
    w.u8(f.type);
    if (f.type == 0x00 && f.raw.empty())
        writeColor(w, f.color, rgba);
    else
        w.bytes(f.raw);
}

} // namespace

// Records are a continuous bit stream: nothing may be written at byte level between the widths
// byte and the end record, as that would pad the stream in the middle.
void writeShapeRecords(ByteWriter& w, const std::vector<ShapeRecordSpec>& records, size_t fillCount, size_t lineCount)
{
    // Indices run from 0 to the count, so the count itself decides the width: 3 fills need 2 bits,
    // 4 fills need 3. With no styles the width is 0 and an index of 0 takes no bits.
    int fillBits = unsignedBitWidth(static_cast<uint32_t>(fillCount));
    int lineBits = unsignedBitWidth(static_cast<uint32_t>(lineCount));
    w.u8(static_cast<uint32_t>(fillBits << 4 | lineBits));

    for (const ShapeRecordSpec& r : records) {
        switch (r.kind) {
        case ShapeRecordSpec::Kind::StyleChange: {
            uint32_t flags = (r.moveTo ? 1 : 0) | (r.fill0 ? 2 : 0) | (r.fill1 ? 4 : 0) | (r.line ? 8 : 0);
            // A leading 0 bit and five zero flags are exactly the end record, so an empty style
            // change would end the shape early.
            if (flags == 0)
                throw WriterError("a style change needs a move, a fill or a line");
            w.bits(0, 1);
            w.bits(flags, 5);
            if (r.moveTo) {
                // The move has its own 5-bit width, independent of the style index widths, and
                // both coordinates share it.
                int n = std::max(signedBitWidth(r.moveTo->first), signedBitWidth(r.moveTo->second));
                if (n > 31)
                    throw WriterError("move coordinates too large");
                w.bits(n, 5);
                w.signedBits(r.moveTo->first, n);
                w.signedBits(r.moveTo->second, n);
            }
            // Writes nothing for an absent index, whose flag bit is clear. The three calls below
            // must keep the order fill0, fill1, line.
            auto index = [&](const std::optional<uint32_t>& v, int width, size_t count, const char* what) {
                if (!v)
                    return;
                if (*v > count)
                    throw WriterError(std::string(what) + " index " + std::to_string(*v) + " beyond the styles defined");
                w.bits(*v, width);
            };
            index(r.fill0, fillBits, fillCount, "fill");
            index(r.fill1, fillBits, fillCount, "fill");
            index(r.line, lineBits, lineCount, "line");
            break;
        }
        case ShapeRecordSpec::Kind::Straight: {
            // The width is stored as n - 2 in 4 bits, so n runs from 2 to 17 and a delta from
            // -65536 to 65535.
            int n = std::max({2, signedBitWidth(r.dx), signedBitWidth(r.dy)});
            if (n > 17)
                throw WriterError("edge delta too large");
            w.bits(1, 1);
            w.bits(1, 1);
            w.bits(n - 2, 4);
            // An edge along one axis stores a single delta. With dx 100 and dy 0, n is 8 and the
            // record takes 2 + 4 + 2 + 8 = 16 bits. If both are 0, it becomes a vertical edge of
            // length 0.
            if (r.dx != 0 && r.dy != 0) {
                w.bits(1, 1);
                w.signedBits(r.dx, n);
                w.signedBits(r.dy, n);
            } else {
                w.bits(0, 1);
                bool vertical = r.dx == 0;
                w.bits(vertical ? 1 : 0, 1);
                w.signedBits(vertical ? r.dy : r.dx, n);
            }
            break;
        }
        case ShapeRecordSpec::Kind::Curve: {
            // One width serves all four deltas, so the largest sets the cost of the others. The
            // control point goes first, then the anchor.
            int n = std::max({2, signedBitWidth(r.dx), signedBitWidth(r.dy), signedBitWidth(r.adx), signedBitWidth(r.ady)});
            if (n > 17)
                throw WriterError("curve delta too large");
            w.bits(1, 1);
            w.bits(0, 1);
            w.bits(n - 2, 4);
            w.signedBits(r.dx, n);
            w.signedBits(r.dy, n);
            w.signedBits(r.adx, n);
            w.signedBits(r.ady, n);
            break;
        }
        }
    }
    w.bits(0, 6);  // end record
    // Pads to a byte boundary, so a caller may take the bytes or append further data directly.
    w.flushBits();
}

// The form selects the tag code and the layout: from 2 on, counts may exceed 254, from 3 on,
// colours have alpha, and 4 adds edge bounds, shape flags and the longer line styles.
void TimelineWriter::shape(const ShapeSpec& s)
{
    static const uint16_t codes[] = {2, 22, 32, 83};
    if (s.form < 1 || s.form > 4)
        throw WriterError("shape form must be 1 to 4");
    bool rgba = s.form >= 3;
    ByteWriter w;
    w.u16(s.id);
    writeRect(w, s.bounds);
    if (s.form == 4) {
        writeRect(w, s.edgeBounds);
        w.u8(s.shapeFlags);
    }
    writeCount(w, s.fills.size(), s.form >= 2, "fill styles");
    for (const FillStyleSpec& f : s.fills)
        writeFill(w, f, rgba);
    writeCount(w, s.lines.size(), s.form >= 2, "line styles");
    for (const LineStyleSpec& l : s.lines) {
        w.u16(l.width);
        if (s.form == 4) {
            // Bit 3 is set whenever a fill is given, even if the caller left it out, because the
            // fill then takes the place of the colour.
            uint16_t flags = l.flags;
            if (l.fill)
                flags |= 0x08;
            w.u16(flags);
            // Bits 4-5 hold the join style; the miter limit is present only for the value 2, so it
            // must be written under the same test.
            if (((flags >> 4) & 3) == 2)
                w.u16(l.miterLimit);
            if (l.fill)
                writeFill(w, *l.fill, true);
            else
                writeColor(w, l.color, true);
        } else {
            writeColor(w, l.color, rgba);
        }
    }
    // The widths inside come from the same two counts as the tables above, which keeps the indices
    // consistent with the styles.
    writeShapeRecords(w, s.records, s.fills.size(), s.lines.size());
    tag(codes[s.form - 1], w.take());
}

// The sprite's tags are copied as already encoded, so its own version, not this timeline's,
// decided the width of its clip event masks.
void TimelineWriter::sprite(uint16_t id, const TimelineWriter& sprite, std::optional<uint16_t> frameCount)
{
    ByteWriter w;
    w.u16(id);
    w.u16(frameCount.value_or(static_cast<uint16_t>(sprite.frames())));
    w.bytes(sprite.bytes());
    // A zero word is an end tag: code 0 with length 0.
    if (!sprite.ended())
        w.u16(0);
    tag(TagCode::SpriteDef, w.take());
}

void TimelineWriter::assetExport(const std::vector<std::pair<uint16_t, std::string>>& assets)
{
    ByteWriter w;
    w.u16(static_cast<uint32_t>(assets.size()));
    for (const auto& [id, name] : assets) {
        w.u16(id);
        w.cstring(name);
    }
    tag(TagCode::AssetExport, w.take());
}

void TimelineWriter::assetImport(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& assets,
                                 int flag)
{
    ByteWriter w;
    w.cstring(url);
    // A negative flag selects the older form, which goes from the url straight to the count; the
    // newer one puts the flag byte and a zero byte between them.
    if (flag >= 0) {
        w.u8(static_cast<uint8_t>(flag));
        w.u8(0);
    }
    w.u16(static_cast<uint32_t>(assets.size()));
    for (const auto& [id, name] : assets) {
        w.u16(id);
        w.cstring(name);
    }
    tag(flag >= 0 ? TagCode::AssetImport2 : TagCode::AssetImport, w.take());
}

void TimelineWriter::scriptLimits(uint16_t recursion, uint16_t timeoutSeconds)
{
    ByteWriter w;
    w.u16(recursion);
    w.u16(timeoutSeconds);
    tag(TagCode::ScriptLimitsDef, w.take());
}

void TimelineWriter::movieAttributes(uint32_t flags)
{
    ByteWriter w;
    w.u32(flags);
    tag(TagCode::MovieAttributes, w.take());
}

// Leaves the writer unchanged, so it can be called again, also after more tags or header changes.
std::vector<uint8_t> MovieWriter::finish(bool appendEnd) const
{
    ByteWriter body;
    writeRect(body, m_header.frame);
    body.u16(m_header.frameRate);
    // The frame count field has 16 bits, so a longer timeline is reported as 65535 frames.
    body.u16(m_header.frameCount.value_or(static_cast<uint16_t>(std::min(frames(), 0xFFFF))));
    body.bytes(m_tags);
    if (appendEnd && !ended())
        body.u16(0);
    std::vector<uint8_t> rest = body.take();

    std::string signature = m_header.signature;
    if (signature.empty())
        signature = m_header.compressed ? "CVQ" : "MVQ";
    if (signature.size() != 3)
        throw WriterError("a movie signature has three bytes");
    // The length covers the 8 bytes of signature, version and length plus the uncompressed rest,
    // also when the file is compressed.
    uint64_t length = 8 + static_cast<uint64_t>(rest.size());
    if (length > 0xFFFFFFFFu)
        throw WriterError("movie too long");
    ByteWriter file;
    file.bytes(signature.data(), 3);
    file.u8(m_header.version);
    file.u32(m_header.declaredLength.value_or(static_cast<uint32_t>(length)));
    if (m_header.compressed)
        file.bytes(zlibCompress(rest));
    else
        file.bytes(rest);
    return file.take();
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& bytes, int level)
{
    // compressBound gives the worst-case size, so the buffer suffices even for data that does not
    // shrink. compress2 then replaces size with the real length, and the resize below drops the
    // unused tail.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level) != Z_OK)
        throw WriterError("zlib compression failed");
    out.resize(size);
    return out;
}

} // namespace vx
