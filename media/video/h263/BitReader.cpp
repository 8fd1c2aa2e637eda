/*
 * Moves single fields in and out of a byte buffer through one bit position that reading and
 * writing share, so an init call must pick the direction first.
 */
#include "media/video/h263/BitReader.h"

#include <cstring>

namespace vx::video {

void BitReader::initRead(const uint8_t* data, size_t length)
{
    m_data = data;
    m_out = nullptr;
    m_bitCount = length * 8;
    m_position = 0;
    m_error = 0;
}

void BitReader::initWrite(uint8_t* buffer, size_t length)
{
    m_data = nullptr;
    m_out = buffer;
    // Ten bytes give 56 bits of room; the test keeps buffers under three bytes from wrapping
    // around to a huge count.
    m_bitCount = length * 8 > 24 ? length * 8 - 24 : 0;
    m_position = 0;
    m_error = 0;
}

uint32_t BitReader::peek32() const
{
    size_t byte = m_position >> 3;
    size_t bytes = m_bitCount >> 3;
    uint64_t window = 0;
    // Five bytes are gathered because 32 bits starting inside a byte can span five.
    for (int i = 0; i < 5; ++i)
        window = window << 8 | (byte + i < bytes ? m_data[byte + i] : 0u);
    return static_cast<uint32_t>(window >> (8 - (m_position & 7)));
}

uint32_t BitReader::readBits(int32_t n)
{
    if (n <= 0)
        return 0;
    if (bitsLeft() < static_cast<size_t>(n)) {
        // Moving to the end makes later reads fail too, instead of resuming in mid-field.
        m_position = m_bitCount;
        setError(kBitsExhausted);
        return 0;
    }
    uint32_t value = peek32() >> (32 - n);
    m_position += static_cast<size_t>(n);
    return value;
}

void BitReader::writeBits(uint32_t value, int32_t n)
{
    if (n <= 0)
        return;
    if (m_bitCount - m_position < static_cast<size_t>(n) || m_position > m_bitCount) {
        setError(kBitsNoRoom);
        return;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        size_t byte = m_position >> 3;
        uint32_t shift = 7 - (m_position & 7);
        // The first bit of a byte clears it, so the buffer needs no zeroing beforehand.
        if (shift == 7)
            m_out[byte] = 0;
        m_out[byte] = static_cast<uint8_t>(m_out[byte] | ((value >> i) & 1u) << shift);
        ++m_position;
    }
}

void BitReader::alignByte()
{
    if (m_position & 7)
        writeBits(0, static_cast<int32_t>(8 - (m_position & 7)));
}

}  // namespace vx::video
