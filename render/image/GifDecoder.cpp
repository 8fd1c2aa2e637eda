#include "render/image/GifDecoder.h"

#include "render/bitmap/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx {

namespace {

constexpr int kMaxCodes = 4096;

inline uint32_t opaqueWord(uint32_t rgb) { return 0xff000000u | (rgb & 0x00ffffffu); }

} // namespace

// The LZW state of one decode: the string table, the output stack and the bit reader over
// the data sub-blocks (read in place from the data).
struct GifDecoder::LzwTables {
    uint16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t stack[kMaxCodes + 1];
    size_t blockLeft = 0; // bytes of the current sub-block not yet read
    bool blocksEnded = false;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
};

GifDecoder::GifDecoder(const uint8_t* data, size_t size, Bitmap* target)
    : m_size(data ? size : 0), m_data(data), m_target(target), m_lzw(new (std::nothrow) LzwTables())
{
}

GifDecoder::~GifDecoder() = default;

bool GifDecoder::readByte(uint8_t& out)
{
    if (m_position >= m_size)
        return false;
    out = m_data[m_position++];
    return true;
}

bool GifDecoder::readBytes(size_t n, const uint8_t*& out)
{
    if (m_size - m_position < n)
        return false;
    out = m_data + m_position;
    m_position += n;
    return true;
}

bool GifDecoder::readColourTable(int count, ColorList& table)
{
    const uint8_t* p;
    if (!readBytes(size_t(count) * 3, p))
        return false;
    table = ColorList{};
    table.count = uint32_t(count);
    for (int i = 0; i < count; ++i)
        table.entries[i] = uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
    return true;
}

bool GifDecoder::readHeader()
{
    const uint8_t* p;
    if (!readBytes(6, p) || (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0))
        return false;
    if (!readBytes(7, p))
        return false;
    m_screenWidth = uint16_t(p[0] | p[1] << 8);
    m_screenHeight = uint16_t(p[2] | p[3] << 8);
    m_background = p[5];
    m_globalCount = uint16_t(2 << (p[4] & 7));
    m_global = ColorList{};
    if (p[4] & 0x80)
        return readColourTable(m_globalCount, m_global);
    m_global.count = m_globalCount;
    return true;
}

bool GifDecoder::skipSubBlocks()
{
    for (;;) {
        uint8_t length;
        const uint8_t* p;
        if (!readByte(length))
            return false;
        if (length == 0)
            return true;
        if (!readBytes(length, p))
            return false;
    }
}

bool GifDecoder::readBlocks()
{
    for (;;) {
        uint8_t introducer;
        if (!readByte(introducer))
            return false;
        if (introducer == 0x21) {
            uint8_t label;
            if (!readByte(label))
                return false;
            if (label == 0xF9) {
                uint8_t size;
                const uint8_t* p;
                if (!readByte(size) || size != 4 || !readBytes(4, p))
                    return false;
                if (p[0] & 1)
                    m_transparent = p[3];
            }
            if (!skipSubBlocks())
                return false;
            continue;
        }
        if (introducer != 0x2C)
            return false;
        const uint8_t* p;
        if (!readBytes(9, p))
            return false;
        const int left = p[0] | p[1] << 8, top = p[2] | p[3] << 8;
        const int width = p[4] | p[5] << 8, height = p[6] | p[7] << 8;
        const uint8_t flags = p[8];
        ColorList local;
        const ColorList* table = &m_global;
        if (flags & 0x80) {
            if (!readColourTable(2 << (flags & 7), local))
                return false;
            table = &local;
        }
        return decodeImage(left, top, width, height, *table, (flags & 0x40) != 0);
    }
}

bool GifDecoder::nextSubBlock()
{
    LzwTables& t = *m_lzw;
    if (t.blocksEnded)
        return false;
    uint8_t length;
    if (!readByte(length) || length == 0) {
        t.blocksEnded = true;
        return false;
    }
    // A sub-block cut short by the end of the data is read as far as it goes.
    t.blockLeft = std::min<size_t>(length, m_size - m_position);
    if (t.blockLeft == 0) {
        t.blocksEnded = true;
        return false;
    }
    return true;
}

bool GifDecoder::decodeImage(int left, int top, int width, int height, const ColorList& table, bool interlaced)
{
    if (!m_lzw)
        return false;
    Bitmap* target = m_target;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = int(i) == m_transparent ? 0 : opaqueWord(table.entries[i]);
    struct Unlock {
        Bitmap* b;
        ~Unlock()
        {
            if (b)
                b->unlock();
        }
    } unlock{nullptr};
    if (target) {
        if (!target->hasPixels()) {
            if (!target->init(kBitmap32, m_screenWidth, m_screenHeight, nullptr, false))
                return false;
            target->hasAlpha = m_transparent != -1;
        }
        target->lock();
        unlock.b = target;
        if (!target->bits || target->format != kBitmap32)
            return false;
        const uint32_t background = m_background == m_transparent ? 0 : opaqueWord(table.entries[m_background]);
        for (int32_t y = 0; y < target->height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(target->bits + int64_t(y) * target->rowBytes);
            std::fill(row, row + target->width, background);
        }
    }

    LzwTables& t = *m_lzw;
    t.blockLeft = 0;
    t.blocksEnded = false;
    t.bitBuffer = 0;
    t.bitCount = 0;
    uint8_t minimumSize;
    if (!readByte(minimumSize) || minimumSize > 11)
        return false;
    const int clear = 1 << minimumSize, end = clear + 1, firstFree = clear + 2;
    int codeSize = minimumSize + 1;
    int next = firstFree;
    int previous = 0;
    std::memset(t.prefix, 0, sizeof t.prefix);
    std::memset(t.suffix, 0, sizeof t.suffix);
    for (int i = 0; i < clear; ++i)
        t.suffix[i] = uint8_t(i);
    const uint8_t mask = uint8_t(table.count - 1);

    // Where the next pixel goes.
    int column = 0, row = 0, pass = 0;
    static const int kPassStart[4] = {0, 4, 2, 1};
    static const int kPassStep[4] = {8, 8, 4, 2};
    bool rowsLeft = height > 0 && width > 0;
    uint32_t* line = nullptr;
    auto selectRow = [&] {
        line = nullptr;
        const int y = top + row;
        if (target && y < target->height && left < target->width)
            line = reinterpret_cast<uint32_t*>(target->bits + int64_t(y) * target->rowBytes);
    };
    if (rowsLeft)
        selectRow();
    const int visibleColumns = target ? std::max(0, std::min(width, target->width - left)) : 0;

    for (;;) {
        // The next code, least significant bit first across the sub-blocks.
        while (t.bitCount < codeSize) {
            if (t.blockLeft == 0 && !nextSubBlock())
                return true; // the image data ended: what was decoded stays
            t.bitBuffer |= uint32_t(m_data[m_position++]) << t.bitCount;
            --t.blockLeft;
            t.bitCount += 8;
        }
        const int code = int(t.bitBuffer & ((1u << codeSize) - 1));
        t.bitBuffer >>= codeSize;
        t.bitCount -= codeSize;

        if (code == clear) {
            codeSize = minimumSize + 1;
            next = firstFree;
            previous = clear;
            continue;
        }
        if (code == end) {
            while (t.blockLeft > 0 || nextSubBlock()) {
                m_position += t.blockLeft;
                t.blockLeft = 0;
            }
            return true;
        }

        // Unwind the string onto the stack (last character first).
        int depth = 0;
        int c = code;
        if (code >= next) {
            // Not yet in the table: the previous string and its own first character.
            c = previous;
            ++depth; // room for the repeated first character, written below
        }
        while (c >= clear) {
            if (depth >= kMaxCodes || c >= kMaxCodes)
                return false;
            t.stack[depth++] = t.suffix[c];
            c = t.prefix[c];
        }
        if (depth >= kMaxCodes + 1)
            return false;
        t.stack[depth++] = uint8_t(c);
        const uint8_t first = uint8_t(c);
        if (code >= next)
            t.stack[0] = first;

        // A full table stays as it is until the next clear code: encoders may go on with
        // 12-bit codes rather than send one.
        if (previous != clear && next < kMaxCodes) {
            t.prefix[next] = uint16_t(previous);
            t.suffix[next] = first;
            ++next;
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;

        if (!target || !rowsLeft)
            continue;
        while (depth > 0) {
            const uint8_t index = uint8_t(t.stack[--depth] & mask);
            if (line && column < visibleColumns && left + column >= 0)
                line[left + column] = colours[index];
            if (++column == width) {
                column = 0;
                if (!interlaced) {
                    ++row;
                } else {
                    row += kPassStep[pass];
                    while (row >= height && pass < 3) {
                        ++pass;
                        row = kPassStart[pass];
                    }
                }
                if (row >= height) {
                    rowsLeft = false;
                    break;
                }
                selectRow();
            }
        }
    }
}

} // namespace vx
