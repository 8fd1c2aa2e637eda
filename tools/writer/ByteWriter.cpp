/*
 * Collects little-endian integers, strings and bit fields in one byte buffer. Bit fields fill a
 * pending byte from the top bit down, and any byte-level write first pads that byte with zeros and
 * stores it, so byte data always starts on a byte boundary. The patch functions overwrite bytes
 * already stored, and take() hands the buffer over.
 */
#include "tools/writer/ByteWriter.h"

#include <cstring>

namespace vx {

void ByteWriter::u8(uint32_t v)
{
    flushBits();
    m_bytes.push_back(static_cast<uint8_t>(v));
}

void ByteWriter::u16(uint32_t v)
{
    u8(v);
    u8(v >> 8);
}

void ByteWriter::u32(uint32_t v)
{
    u16(v);
    u16(v >> 16);
}

void ByteWriter::f32(float v)
{
    uint32_t word;
    std::memcpy(&word, &v, 4);
    u32(word);
}

void ByteWriter::bytes(std::span<const uint8_t> data)
{
    flushBits();
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
}

void ByteWriter::bytes(const void* data, size_t n)
{
    bytes(std::span<const uint8_t>(static_cast<const uint8_t*>(data), n));
}

void ByteWriter::cstring(std::string_view text)
{
    // The zero byte is the terminator; one inside the text would make a reader stop early and take
    // the rest for the next fields.
    if (text.find('\0') != std::string_view::npos)
        throw WriterError("a string inside a tag cannot hold a zero byte");
    bytes(text.data(), text.size());
    u8(0);
}

void ByteWriter::bits(uint32_t value, int n)
{
    if (n < 0 || n > 32)
        throw WriterError("bit field width out of range");
    // Bits of value above the lowest n are dropped without an error, and a width of 0 writes
    // nothing.
    for (int i = n - 1; i >= 0; --i) {
        m_bitBuffer = (m_bitBuffer << 1) | ((value >> i) & 1u);
        if (++m_bitCount == 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_bitBuffer));
            m_bitBuffer = 0;
            m_bitCount = 0;
        }
    }
}

void ByteWriter::signedBits(int32_t value, int n)
{
    // A 3-bit field takes -4 to 3: 4 needs 4 bits and throws.
    if (n < 32 && signedBitWidth(value) > n)
        throw WriterError("value " + std::to_string(value) + " does not fit a signed " + std::to_string(n) + "-bit field");
    bits(static_cast<uint32_t>(value), n);
}

void ByteWriter::flushBits()
{
    if (m_bitCount > 0) {
        // Moves the pending bits to the top of the byte: 101 becomes 10100000.
        m_bytes.push_back(static_cast<uint8_t>(m_bitBuffer << (8 - m_bitCount)));
        m_bitBuffer = 0;
        m_bitCount = 0;
    }
}

const std::vector<uint8_t>& ByteWriter::data() const
{
    // Reading the data ends a bit field in progress, so later bits start in a new byte.
    const_cast<ByteWriter*>(this)->flushBits();
    return m_bytes;
}

std::vector<uint8_t> ByteWriter::take()
{
    flushBits();
    std::vector<uint8_t> out;
    // The swap leaves the writer empty and ready for reuse.
    out.swap(m_bytes);
    return out;
}

void ByteWriter::patchU8(size_t at, uint32_t v)
{
    // at() throws std::out_of_range for a position not yet stored; patching never extends the
    // buffer.
    m_bytes.at(at) = static_cast<uint8_t>(v);
}

void ByteWriter::patchU16(size_t at, uint32_t v)
{
    patchU8(at, v);
    patchU8(at + 1, v >> 8);
}

void ByteWriter::patchU32(size_t at, uint32_t v)
{
    patchU16(at, v);
    patchU16(at + 2, v >> 16);
}

int signedBitWidth(int32_t v)
{
    // Zero fits a field of no bits at all, whereas -1 needs one bit and 1 needs two.
    if (v == 0)
        return 0;
    // Bits of the magnitude (of ~v for negatives) plus the sign bit.
    uint32_t m = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return unsignedBitWidth(m) + 1;
}

int unsignedBitWidth(uint32_t v)
{
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

std::vector<uint8_t> parseHex(std::string_view text)
{
    std::vector<uint8_t> out;
    // Holds the first digit of a pair, or -1 between bytes.
    int high = -1;
    for (char ch : text) {
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else if (ch == ' ' || ch == '\t') {
            // Blanks may separate bytes but not split them: "0aFF" and "0a FF" give the same two
            // bytes, "0 a" throws.
            if (high >= 0)
                throw WriterError("hex bytes need two digits each");
            continue;
        } else
            throw WriterError(std::string("bad hex digit '") + ch + "'");
        if (high < 0)
            high = digit;
        else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0)
        throw WriterError("hex bytes need two digits each");
    return out;
}

} // namespace vx
