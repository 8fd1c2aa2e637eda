/*
 * Walks a movie's bytes with a single moving position, which the byte, string and bit reads all
 * share. A reader is first attached to a buffer; reading a tag header then moves the position to
 * the body and sets the end that readBytes honours. Plain reads advance regardless and mark an
 * overrun, while bounded reads that refuse leave the position where it was. Bit reads fetch four
 * bytes at a time, so the position runs ahead of the bits used. Each packed record therefore
 * begins by dropping old bits and ends by giving unused bytes back, after which byte reads can
 * resume.
 */
#include "movie/records/StreamReader.h"

#include <cstring>

#include "runtime/CString.h"

namespace vx {

// ---- ByteCursor ----------------------------------------------------------------------

const char* ByteCursor::takeCString()
{
    // The pointer aliases the buffer, so it is valid only while those bytes are.
    const char* s = reinterpret_cast<const char*>(data + position);
    position += static_cast<int32_t>(std::strlen(s)) + 1;
    return s;
}

char* ByteCursor::copyCString()
{
    return strDup(takeCString());
}

void ByteCursor::skipCString()
{
    takeCString();
}

// ---- StreamReader --------------------------------------------------------------------

void StreamReader::attach(const uint8_t* bytes, int32_t pos, int32_t version, int32_t limit)
{
    data = bytes;
    position = pos;
    m_version = version;
    // Until a header or setTagEnd gives a real end, this distant one leaves the limit as the
    // working bound of readBytes.
    m_tagEnd = kUnboundedTagEnd;
    if (limit >= 0)
        m_limit = limit;
    m_overrun = false;
    resetBits();
}

bool StreamReader::fits(int64_t n) const
{
    if (position < 0)
        return false;
    // The sum is taken in 64 bits, so a position clamped at 0x7fffffff cannot wrap and appear to
    // fit.
    return m_limit == kNoLimit || int64_t(position) + n <= int64_t(m_limit);
}

uint8_t StreamReader::byteAt(int64_t index) const
{
    if (index < 0 || (m_limit != kNoLimit && index >= m_limit))
        return 0;
    return data[index];
}

// Returns the position before the move, from which the caller fetches its bytes one by one. With
// limit 10 and position 9, takeU16 gets byte 9 as its low half and 0 as its high half, sets the
// overrun flag and leaves the position at 11.
int64_t StreamReader::advancePlain(int32_t n)
{
    int64_t at = position;
    if (!fits(n))
        m_overrun = true;
    int64_t next = at + n;
    // Positions stay within i32; a reader pushed that far is broken anyway.
    position = next > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(next);
    return at;
}

int32_t StreamReader::readTagHeader(int32_t available)
{
    if (position < 0 || (m_limit != kNoLimit && position > m_limit))
        return kTagMalformed;
    if (m_limit != kNoLimit && available > m_limit)
        available = m_limit;
    m_tagStart = position;
    if (int64_t(available) - position < 2)
        return kTagIncomplete;
    uint32_t word = uint32_t(data[position]) | uint32_t(data[position + 1]) << 8;
    position += 2;
    // This is the raw word, length bits included, until the shift at the end; after a failed
    // result tagCode() is not a usable code.
    m_tagCode = static_cast<int32_t>(word);
    // The low six bits are the length and the upper ten the code: 0x0243 is code 9 with a 3-byte
    // body. A length of 0x3f means that a 32-bit length follows.
    int64_t length = word & 0x3f;
    if (length == 0x3f) {
        if (int64_t(available) - position < 4) {
            position = m_tagStart;
            return kTagIncomplete;
        }
        uint32_t longLength = uint32_t(data[position]) | uint32_t(data[position + 1]) << 8 |
                              uint32_t(data[position + 2]) << 16 | uint32_t(data[position + 3]) << 24;
        position += 4;
        if (longLength > 0x7fffffffu)
            return kTagMalformed;
        length = longLength;
    }
    // Computed wide because position plus length can exceed 32 bits; once it is known to be within
    // available, the narrowing below loses nothing.
    int64_t end = int64_t(position) + length;
    if (end > available) {
        position = m_tagStart;
        return kTagIncomplete;
    }
    m_tagEnd = static_cast<int32_t>(end);
    m_tagCode = static_cast<int32_t>(word >> 6);
    return m_tagCode;
}

uint8_t StreamReader::takeU8()
{
    int64_t at = advancePlain(1);
    return byteAt(at);
}

uint16_t StreamReader::takeU16()
{
    int64_t at = advancePlain(2);
    return static_cast<uint16_t>(byteAt(at) | byteAt(at + 1) << 8);
}

uint32_t StreamReader::takeU32()
{
    int64_t at = advancePlain(4);
    return uint32_t(byteAt(at)) | uint32_t(byteAt(at + 1)) << 8 | uint32_t(byteAt(at + 2)) << 16 |
           uint32_t(byteAt(at + 3)) << 24;
}

void StreamReader::readRgb(uint32_t& out, bool withAlpha)
{
    // Separate statements fix the order of the reads, which operands of | in one expression would
    // not.
    uint32_t red = takeU8();
    uint32_t green = takeU8();
    uint32_t blue = takeU8();
    uint32_t alpha = withAlpha ? takeU8() : 255;
    out = red | green << 8 | blue << 16 | alpha << 24;
}

void StreamReader::readWideColor(WidePixel& out, bool withAlpha)
{
    out.red = takeU8();
    out.green = takeU8();
    out.blue = takeU8();
    out.alpha = withAlpha ? takeU8() : 255;
}

void StreamReader::readSoundInfo(SoundInfo* out)
{
    SoundInfo info;
    info.flags = takeU8();
    info.syncFlags = info.flags >> 4;
    if (info.flags & 1)
        info.inPoint = takeU32();
    if (info.flags & 2)
        info.outPoint = takeU32();
    if (info.flags & 4)
        info.loopCount = takeU16();
    if (info.flags & 8) {
        // Every counted point is consumed, so a count of 10 moves 80 bytes on but stores 8 points,
        // and the position still lands after the record.
        int count = takeU8();
        for (int i = 0; i < count; ++i) {
            SoundInfo::EnvelopePoint p;
            p.position = takeU32();
            p.left = takeU16();
            p.right = takeU16();
            if (i < SoundInfo::kMaxEnvelopePoints)
                info.envelope[i] = p;
        }
        info.envelopeCount = count < SoundInfo::kMaxEnvelopePoints ? count : SoundInfo::kMaxEnvelopePoints;
    }
    if (out)
        *out = info;
}

uint16_t StreamReader::readU16()
{
    // A refusal returns 0 without setting the overrun flag, so only the unmoved position tells it
    // from a stored zero.
    if (!fits(2))
        return 0;
    uint16_t v = static_cast<uint16_t>(data[position] | data[position + 1] << 8);
    position += 2;
    return v;
}

uint32_t StreamReader::readU32()
{
    if (!fits(4))
        return 0;
    const uint8_t* p = data + position;
    position += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t StreamReader::readBytes(void* destination, int32_t n)
{
    if (position < 0)
        return 0;
    int64_t count = n;
    // The tag end shortens the copy, but the limit refuses it outright: at position 10 with tag
    // end 14 and limit 12, a request for 8 becomes 4 and then copies nothing.
    if (count > int64_t(m_tagEnd) - position)
        count = int64_t(m_tagEnd) - position;
    if (count <= 0 || !fits(count))
        return 0;
    std::memcpy(destination, data + position, static_cast<size_t>(count));
    position += static_cast<int32_t>(count);
    return static_cast<int32_t>(count);
}

const char* StreamReader::readCString()
{
    if (position < 0 || (m_limit != kNoLimit && position >= m_limit))
        return nullptr;
    const char* s = reinterpret_cast<const char*>(data + position);
    if (m_limit == kNoLimit) {
        position += static_cast<int32_t>(std::strlen(s)) + 1;
        return s;
    }
    const void* zero = std::memchr(s, 0, static_cast<size_t>(m_limit - position));
    position = zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - data) + 1 : m_limit;
    return s;
}

char* StreamReader::copyCString()
{
    int32_t start = position;
    const char* s = readCString();
    if (!s)
        return nullptr;
    int32_t n = position - start;
    // Without a terminator before the limit the copy ends at the limit.
    if (n > 0 && data[position - 1] == 0)
        --n;
    return strDupN(s, static_cast<size_t>(n));
}

void StreamReader::skipCString()
{
    readCString();
}

// Unread bits sit at the top of m_bitBuffer. Reading 5 bits from empty leaves 27; a following read
// of 30 takes those 27 as the high part, fetches a word, adds its top 3 bits and leaves 29.
uint32_t StreamReader::readBits(int32_t n)
{
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    uint32_t result = 0;
    if (m_bitCount < n) {
        // Take what is left as the high part, then fetch the next big-endian word.
        int32_t rest = n - m_bitCount;
        // Shifting a 32-bit value by 32 is undefined, so an empty buffer here and a rest of 32
        // below are handled apart.
        uint32_t high = m_bitCount ? (m_bitBuffer >> (32 - m_bitCount)) : 0;
        int64_t at = position;
        // Fetching past the limit is not yet an overrun, since the bits may never be used;
        // unreadBufferedBytes judges that.
        uint32_t word = uint32_t(byteAt(at)) << 24 | uint32_t(byteAt(at + 1)) << 16 |
                        uint32_t(byteAt(at + 2)) << 8 | uint32_t(byteAt(at + 3));
        int64_t next = at + 4;
        position = next > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(next);
        m_bitBuffer = word;
        m_bitCount = 32;
        result = rest == 32 ? 0 : (high << rest);
        result |= m_bitBuffer >> (32 - rest);
        m_bitBuffer = rest == 32 ? 0 : (m_bitBuffer << rest);
        m_bitCount -= rest;
        return result;
    }
    result = m_bitBuffer >> (32 - n);
    m_bitBuffer = n == 32 ? 0 : (m_bitBuffer << n);
    m_bitCount -= n;
    return result;
}

int32_t StreamReader::readSignedBits(int32_t n)
{
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    uint32_t v = readBits(n);
    // Copies the sign bit upwards: 5 bits 11110 read as 30 become -2. A full 32-bit value needs no
    // extension.
    if (n < 32 && (v & (1u << (n - 1))))
        v |= ~0u << n;
    return static_cast<int32_t>(v);
}

void StreamReader::unreadBufferedBytes()
{
    // With 27 bits left, three bytes go back and 3 padding bits stay buffered, so the next record
    // must call resetBits first.
    while (m_bitCount >= 8) {
        --position;
        m_bitCount -= 8;
    }
    // Checked after the give-back, so only bits really consumed beyond the limit count.
    if (m_limit != kNoLimit && int64_t(position) > m_limit)
        m_overrun = true;
}

void StreamReader::readRect(Rect& out)
{
    resetBits();
    // One width serves all four sides. At 15 bits the record is 65 bits and ends after 9 bytes; at
    // 0 every side is 0.
    int32_t n = static_cast<int32_t>(readBits(5));
    out.xmin = readSignedBits(n);
    out.xmax = readSignedBits(n);
    out.ymin = readSignedBits(n);
    out.ymax = readSignedBits(n);
    unreadBufferedBytes();
}

void StreamReader::readMatrix(Matrix& out)
{
    // The first word is fetched directly and its top bit is has-scale.
    resetBits();
    out.form = MatrixForm::Fixed;
    out.a = kFixedOne;
    out.b = 0;
    out.c = 0;
    out.d = kFixedOne;
    if (readBit()) {
        int32_t n = static_cast<int32_t>(readBits(5));
        out.a = readSignedBits(n);
        out.d = readSignedBits(n);
    }
    if (readBit()) {
        int32_t n = static_cast<int32_t>(readBits(5));
        out.b = readSignedBits(n);
        out.c = readSignedBits(n);
    }
    // Unlike the scale and skew pairs, the translation has no presence bit; a width of 0 stands
    // for none.
    int32_t n = static_cast<int32_t>(readBits(5));
    out.tx = readSignedBits(n);
    out.ty = readSignedBits(n);
    unreadBufferedBytes();
}

void StreamReader::readColorTransform(ColorTransform& out, bool withAlpha)
{
    resetBits();
    uint32_t flags = readBits(2);  // bit 1 additions, bit 0 multipliers
    int32_t n = static_cast<int32_t>(readBits(4));
    out.flags = flags;
    // Absent terms keep these values, as alpha does when withAlpha is false, in which case no
    // alpha bits are read.
    out.redMul = out.greenMul = out.blueMul = out.alphaMul = 256;
    out.redAdd = out.greenAdd = out.blueAdd = out.alphaAdd = 0;
    // Multipliers come before additions in the record. The width is at most 15, so the 16-bit
    // casts lose nothing.
    if (flags & 1) {
        out.redMul = static_cast<int16_t>(readSignedBits(n));
        out.greenMul = static_cast<int16_t>(readSignedBits(n));
        out.blueMul = static_cast<int16_t>(readSignedBits(n));
        if (withAlpha)
            out.alphaMul = static_cast<int16_t>(readSignedBits(n));
    }
    if (flags & 2) {
        out.redAdd = static_cast<int16_t>(readSignedBits(n));
        out.greenAdd = static_cast<int16_t>(readSignedBits(n));
        out.blueAdd = static_cast<int16_t>(readSignedBits(n));
        if (withAlpha)
            out.alphaAdd = static_cast<int16_t>(readSignedBits(n));
    }
    unreadBufferedBytes();
}

} // namespace vx
