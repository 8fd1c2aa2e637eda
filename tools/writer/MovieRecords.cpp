/*
 * Packs the movie format's small records into a ByteWriter. The bit-packed ones first measure
 * their values, write the common field width, then write the values at that width, and they flush
 * before and after so that they start and end on a byte boundary. Colours and sound info are
 * written in whole bytes.
 */
#include "tools/writer/MovieRecords.h"

#include <algorithm>
#include <initializer_list>

namespace vx {

namespace {

int widthOf(std::initializer_list<int32_t> values, int minBits)
{
    int n = minBits;
    for (int32_t v : values)
        n = std::max(n, signedBitWidth(v));
    return n;
}

} // namespace

void writeRect(ByteWriter& w, const RectRecord& r)
{
    w.flushBits();
    // All four sides share one width. For 0, 11000, 0, 8000 the widest is 11000 with 14 bits plus
    // sign, so n is 15 and the record takes 5 + 4 * 15 = 65 bits, padded to 9 bytes.
    int n = widthOf({r.xmin, r.xmax, r.ymin, r.ymax}, r.minBits);
    if (n > 31)
        throw WriterError("rectangle field width above 31 bits");
    w.bits(n, 5);
    w.signedBits(r.xmin, n);
    w.signedBits(r.xmax, n);
    w.signedBits(r.ymin, n);
    w.signedBits(r.ymax, n);
    w.flushBits();
}

void writeMatrix(ByteWriter& w, const MatrixRecord& m)
{
    w.flushBits();
    auto pair = [&](int32_t p, int32_t q) {
        // The width has a 5-bit field, hence the limit of 31. Two zeros need no value bits, so a
        // matrix without scale, rotation or translation is 7 zero bits, one byte.
        int n = widthOf({p, q}, 0);
        if (n > 31)
            throw WriterError("matrix field width above 31 bits");
        w.bits(n, 5);
        w.signedBits(p, n);
        w.signedBits(q, n);
    };
    w.bits(m.hasScale ? 1 : 0, 1);
    if (m.hasScale)
        pair(m.scaleX, m.scaleY);
    w.bits(m.hasRotate ? 1 : 0, 1);
    if (m.hasRotate)
        pair(m.rotate0, m.rotate1);
    pair(m.tx, m.ty);
    w.flushBits();
}

void writeColorTransform(ByteWriter& w, const CxformRecord& c, bool withAlpha)
{
    w.flushBits();
    // Multipliers come before additions here although the add flag is written first below; the
    // order of this list is the order in the record.
    std::vector<int32_t> values;
    if (c.hasMul) {
        values.insert(values.end(), {c.redMul, c.greenMul, c.blueMul});
        if (withAlpha)
            values.push_back(c.alphaMul);
    }
    if (c.hasAdd) {
        values.insert(values.end(), {c.redAdd, c.greenAdd, c.blueAdd});
        if (withAlpha)
            values.push_back(c.alphaAdd);
    }
    int n = 0;
    for (int32_t v : values)
        n = std::max(n, signedBitWidth(v));
    // The width field has 4 bits. A multiplier of 256 takes 10 bits with its sign.
    if (n > 15)
        throw WriterError("colour transform value needs more than 15 bits");
    w.bits(c.hasAdd ? 1 : 0, 1);
    w.bits(c.hasMul ? 1 : 0, 1);
    w.bits(n, 4);
    for (int32_t v : values)
        w.signedBits(v, n);
    w.flushBits();
}

void writeColor(ByteWriter& w, RgbaColor c, bool withAlpha)
{
    w.u8(c.red);
    w.u8(c.green);
    w.u8(c.blue);
    if (withAlpha)
        w.u8(c.alpha);
}

void writeSoundInfo(ByteWriter& w, const SoundInfoRecord& s)
{
    // Each low bit announces an optional field, and the fields follow in bit order. A syncFlags of
    // 1 with only a loop count gives 0x14.
    uint8_t flags = static_cast<uint8_t>(s.syncFlags << 4);
    if (s.inPoint)
        flags |= 1;
    if (s.outPoint)
        flags |= 2;
    if (s.loopCount)
        flags |= 4;
    if (s.envelope)
        flags |= 8;
    w.u8(flags);
    if (s.inPoint)
        w.u32(*s.inPoint);
    if (s.outPoint)
        w.u32(*s.outPoint);
    if (s.loopCount)
        w.u16(*s.loopCount);
    if (s.envelope) {
        if (s.envelope->size() > 255)
            throw WriterError("a sound envelope holds at most 255 points");
        w.u8(static_cast<uint32_t>(s.envelope->size()));
        for (const EnvelopePoint& p : *s.envelope) {
            w.u32(p.position);
            w.u16(p.left);
            w.u16(p.right);
        }
    }
}

} // namespace vx
