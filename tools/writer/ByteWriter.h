#pragma once
// Little-endian byte and most-significant-bit-first bit writer: the lowest layer of our
// own movie writer. Everything the movie reader decodes has its encoder here or in
// the record writers built on it (MovieRecords.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Thrown by the writer for content that cannot be encoded (a value too wide for its
// field, an unresolved label, an unclosed body). The assembler adds the line number.
class WriterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
    void u8(uint32_t v);
    void u16(uint32_t v);
    void u32(uint32_t v);
    void i16(int32_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v);
    void bytes(std::span<const uint8_t> data);
    void bytes(const void* data, size_t n);
    // The text followed by a zero byte. Text holding a zero byte is refused, since the
    // reader would stop at it.
    void cstring(std::string_view text);

    // Bit fields, first bit most significant. A byte-level write first flushes the
    // pending bits (padding the last byte with zeros), as every packed record ends on
    // a byte boundary.
    void bits(uint32_t value, int n);
    void signedBits(int32_t value, int n);
    void flushBits();

    size_t size() const { return m_bytes.size() + (m_bitCount > 0 ? 1 : 0); }
    const std::vector<uint8_t>& data() const;
    std::vector<uint8_t> take();

    void patchU8(size_t at, uint32_t v);
    void patchU16(size_t at, uint32_t v);
    void patchU32(size_t at, uint32_t v);

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_bitBuffer = 0;  // pending bits, right-aligned
    int m_bitCount = 0;        // 0..7
};

// The fewest bits that hold the value as a signed (two's complement) field; 0 for 0.
int signedBitWidth(int32_t v);
// The fewest bits that hold the value as an unsigned field; 0 for 0.
int unsignedBitWidth(uint32_t v);

// Parses hexadecimal digits (whitespace allowed between byte pairs). Throws WriterError.
std::vector<uint8_t> parseHex(std::string_view text);

} // namespace vx
