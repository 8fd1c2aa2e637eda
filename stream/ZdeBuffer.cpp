#include "stream/ZdeBuffer.h"

#include "runtime/SizeClassHeap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vx {

namespace {

// Encoded data never grows past what a signed 32-bit position can name.
constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

// The size of the last message written on this thread. Messages of one kind (a shared
// object's data, a stream's commands) come again at about the same size, so a new message
// starts with room for that much (up to kMaxSizeHint) rather than growing to it by copies.
constexpr uint32_t kMaxSizeHint = 4u << 20;
thread_local uint32_t t_sizeHint = 0;

}  // namespace

ZdeBuffer::ZdeBuffer(const uint8_t* bytes, uint32_t length) { initForReading(bytes, length); }

ZdeBuffer::~ZdeBuffer() { release(); }

void ZdeBuffer::initForWriting()
{
    release();
}

void ZdeBuffer::initForReading(const uint8_t* bytes, uint32_t length)
{
    release();
    m_owns = false;
    m_bytes = const_cast<uint8_t*>(bytes);
    m_capacity = bytes ? length : 0;
}

void ZdeBuffer::release()
{
    if (m_owns && m_bytes && m_position)
        t_sizeHint = m_position;
    if (m_owns)
        memFree(m_bytes);
    m_bytes = nullptr;
    m_position = m_capacity = m_writeEnd = 0;
    m_owns = true;
    m_error = false;
    m_tagLong = false;
    m_tagCode = 0;
    m_tagStart = 0;
}

// ---- Writing --------------------------------------------------------------------------

bool ZdeBuffer::grow(uint32_t n)
{
    if (!m_owns)
        return false;
    const uint64_t needed = uint64_t(m_position) + n;
    if (needed <= m_capacity) {
        m_writeEnd = m_capacity;
        return true;
    }
    if (needed > kMaxBytes)
        return false;
    // Doubling keeps the copies of a growing message linear in its size.
    uint64_t grown = uint64_t(m_capacity) * 2;
    if (grown < 256)
        grown = 256;
    if (m_capacity == 0) {
        const uint32_t hint = t_sizeHint < kMaxSizeHint ? t_sizeHint : kMaxSizeHint;
        grown = std::max<uint64_t>(grown, hint + hint / 8);
    }
    if (grown < needed)
        grown = needed + 1024;
    if (grown > kMaxBytes)
        grown = kMaxBytes;
    auto* bigger = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(grown)));
    if (!bigger)
        return false;
    if (m_position)
        std::memcpy(bigger, m_bytes, m_position);
    memFree(m_bytes);
    m_bytes = bigger;
    m_capacity = m_writeEnd = static_cast<uint32_t>(grown);
    return true;
}

void ZdeBuffer::writeBytes(const void* data, uint32_t n)
{
    if (n && reserve(n)) {
        std::memcpy(m_bytes + m_position, data, n);
        m_position += n;
    }
}

uint8_t* ZdeBuffer::appendSpace(uint32_t n)
{
    if (!reserve(n))
        return nullptr;
    uint8_t* p = m_bytes + m_position;
    m_position += n;
    return p;
}

void ZdeBuffer::writeString(std::string_view text, uint8_t marker)
{
    if (marker == kZdeString) {
        // A text too long for a short string is cut rather than given a wrong length.
        const uint32_t n = text.size() < kShortTextLimit ? static_cast<uint32_t>(text.size()) : kShortTextLimit - 1;
        if (!reserve(2 + n))
            return;
        writeU16(static_cast<uint16_t>(n));
        writeBytes(text.data(), n);
    } else if (marker == kZdeLongString) {
        if (text.size() > kMaxBytes || !reserve(4 + static_cast<uint32_t>(text.size())))
            return;
        writeU32(static_cast<uint32_t>(text.size()));
        writeBytes(text.data(), static_cast<uint32_t>(text.size()));
    }
}

void ZdeBuffer::patchU32(uint32_t offset, uint32_t v)
{
    if (!m_owns || uint64_t(offset) + 4 > m_position)
        return;
    uint8_t* p = m_bytes + offset;
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// ---- Reading --------------------------------------------------------------------------

bool ZdeBuffer::takeFailed()
{
    // The position stops at the end rather than running past it: a hostile length can
    // never carry it round to a place before the data.
    m_error = true;
    m_position = m_capacity;
    return false;
}

void ZdeBuffer::skip(uint32_t n)
{
    if (take(n))
        m_position += n;
}

// ---- Tag headers ----------------------------------------------------------------------

void ZdeBuffer::beginTag(uint16_t code, bool longForm)
{
    m_tagCode = code;
    m_tagLong = longForm;
    m_tagStart = m_position;
    writeU16(0);
    if (longForm)
        writeU32(0);
}

void ZdeBuffer::endTag()
{
    const uint32_t header = m_tagLong ? 6 : 2;
    if (!m_owns || uint64_t(m_tagStart) + header > m_position)
        return;
    const uint32_t body = m_position - m_tagStart - header;
    const uint32_t end = m_position;
    m_position = m_tagStart;
    if (m_tagLong) {
        writeU16(static_cast<uint16_t>(m_tagCode << 6 | kLongTagLength));
        writeU32(body);
    } else {
        writeU16(static_cast<uint16_t>(m_tagCode << 6 | (body & 0x3F)));
    }
    m_position = end;
}

int32_t ZdeBuffer::readTagHeader(uint32_t& length)
{
    const uint16_t header = readU16();
    if (m_error)
        return -1;
    length = header & 0x3F;
    if (length == kLongTagLength) {
        length = readU32();
        if (m_error)
            return -1;
    }
    return header >> 6;
}

}  // namespace vx
