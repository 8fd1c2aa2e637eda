#pragma once

// The most-significant-bit-first bit stream of the H.263 decoder and encoder. Reading is
// bounded by the given bytes: once fewer bits remain than asked for, the read answers 0
// and the error becomes kBitsExhausted (sticky: the first error is kept). Writing is
// bounded by the room given at init: a write that does not fit writes nothing and sets
// kBitsNoRoom.

#include <cstddef>
#include <cstdint>

namespace vx::video {

inline constexpr int32_t kBitsNoRoom = 2;
inline constexpr int32_t kBitsExhausted = 4;
inline constexpr int32_t kBitsInvalidCode = 12;
inline constexpr int32_t kBitsNoSuchSymbol = 13;

class BitReader {
public:
    // Reading: all bits of the given bytes.
    void initRead(const uint8_t* data, size_t length);
    // Writing: room for the buffer's bits minus 24.
    void initWrite(uint8_t* buffer, size_t length);

    // The next n bits (n up to 25), or 0 with kBitsExhausted when fewer remain.
    uint32_t readBits(int32_t n);
    // The next 32 bits without advancing; bits past the end read as 0.
    uint32_t peek32() const;
    void skipBits(int32_t n) { m_position += static_cast<size_t>(n); }
    size_t bitsLeft() const { return m_position < m_bitCount ? m_bitCount - m_position : 0; }

    // Writes the low n bits of value (n up to 32), most significant first.
    void writeBits(uint32_t value, int32_t n);
    // Zero bits up to the next byte boundary.
    void alignByte();
    size_t bitsWritten() const { return m_position; }

    int32_t error() const { return m_error; }
    void setError(int32_t error)
    {
        if (m_error == 0)
            m_error = error;
    }
    void clearError() { m_error = 0; }

private:
    const uint8_t* m_data = nullptr;
    uint8_t* m_out = nullptr;
    size_t m_bitCount = 0;  // reading: bits available; writing: room in bits
    size_t m_position = 0;
    int32_t m_error = 0;
};

}  // namespace vx::video
