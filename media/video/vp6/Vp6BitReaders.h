#pragma once

// The readers of a VP6 frame: the boolean decoder of the partitions and the plain
// most-significant-bit-first reader of Huffman-coded coefficients. Both are bounded by
// the frame's bytes: past the end they deliver zero bytes and count how many they
// delivered, so a truncated frame can be told from a whole one.

#include <cstddef>
#include <cstdint>

namespace vx::video::vp6 {

class BoolDecoder {
public:
    void init(const uint8_t* data, size_t size)
    {
        m_data = data;
        m_size = size;
        m_next = 0;
        m_overrun = 0;
        m_range = 255;
        m_value = 0;
        for (int i = 0; i < 4; ++i)
            m_value = m_value << 8 | nextByte();
        m_count = 8;
    }

    // One bit with probability p (of a 0 bit, in 256ths).
    int32_t decode(uint32_t p)
    {
        uint32_t split = 1 + (((m_range - 1) * p) >> 8);
        uint32_t bigSplit = split << 24;
        int32_t bit;
        if (m_value >= bigSplit) {
            bit = 1;
            m_value -= bigSplit;
            m_range -= split;
        } else {
            bit = 0;
            m_range = split;
        }
        while (m_range < 128) {
            m_range <<= 1;
            shift();
        }
        return bit;
    }

    // An even bit, with exactly one shift whatever the range (the range may reach 256).
    int32_t readBit()
    {
        uint32_t split = (m_range + 1) >> 1;
        int32_t bit;
        if (m_value >= split << 24) {
            bit = 1;
            m_range -= split;
            m_value -= split << 24;
        } else {
            bit = 0;
            m_range = split;
        }
        m_range <<= 1;
        shift();
        return bit;
    }

    uint32_t readLiteral(int32_t bits)
    {
        uint32_t v = 0;
        for (int32_t i = 0; i < bits; ++i)
            v = v << 1 | static_cast<uint32_t>(readBit());
        return v;
    }

    // Bytes delivered past the end of the data.
    size_t overrun() const { return m_overrun; }
    uint32_t range() const { return m_range; }

private:
    void shift()
    {
        m_value <<= 1;
        if (--m_count == 0) {
            m_value |= nextByte();
            m_count = 8;
        }
    }
    uint32_t nextByte()
    {
        if (m_next < m_size)
            return m_data[m_next++];
        ++m_overrun;
        return 0;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_next = 0;
    size_t m_overrun = 0;
    uint32_t m_range = 255;
    uint32_t m_value = 0;
    int32_t m_count = 8;
};

class HuffmanBitReader {
public:
    void init(const uint8_t* data, size_t size)
    {
        m_data = data;
        m_size = size;
        m_next = 0;
        m_word = 0;
        m_bits = 0;
        m_overrun = 0;
    }
    int32_t readBit()
    {
        if (m_bits == 0) {
            for (int i = 0; i < 4; ++i)
                m_word = m_word << 8 | (m_next < m_size ? m_data[m_next++] : (++m_overrun, 0u));
            m_bits = 32;
        }
        --m_bits;
        return static_cast<int32_t>((m_word >> m_bits) & 1);
    }
    uint32_t readBits(int32_t n)
    {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i)
            v = v << 1 | static_cast<uint32_t>(readBit());
        return v;
    }
    size_t overrun() const { return m_overrun; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_next = 0;
    uint32_t m_word = 0;
    int32_t m_bits = 0;
    size_t m_overrun = 0;
};

}  // namespace vx::video::vp6
