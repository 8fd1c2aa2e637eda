#pragma once

// The byte layer of ZDE, the encoding in which script values leave the engine (shared-object
// files, streaming messages, remoting bodies): a growable big-endian buffer whose reads
// never pass its end, with the tag headers that shared-object files are made of.
//
// A buffer is in one of two modes. Writing: it owns its bytes, `position` is the number of
// bytes written and `capacity` the room allocated. Reading: it borrows the caller's bytes,
// `position` is the read position and `capacity` the number of bytes present.
//
// Reading never fails outright. A read that would pass the end sets the sticky error flag,
// yields 0 (or an empty text) and leaves the position at the end, so that every loop over
// the data ends there; callers check the flag once when they are done.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vx {

// The one-byte type marker in front of every ZDE value.
enum ZdeType : uint8_t {
    kZdeNumber = 0,
    kZdeBoolean = 1,
    kZdeString = 2,
    kZdeObject = 3,
    kZdeShortText = 4,      // never written; read like a string
    kZdeNull = 5,
    kZdeUndefined = 6,
    kZdeReference = 7,
    kZdeEcmaArray = 8,
    kZdeObjectEnd = 9,
    kZdeStrictArray = 10,
    kZdeDate = 11,
    kZdeLongString = 12,
    kZdeUnsupported = 13,
    kZdeXml = 15,
    kZdeTypedObject = 16,
};

class ZdeBuffer {
public:
    // Texts shorter than this go with a u16 length (marker 2), longer ones with a u32.
    static constexpr uint32_t kShortTextLimit = 65536;
    // The length field of a tag header that announces a u32 body length.
    static constexpr uint32_t kLongTagLength = 63;

    // An empty buffer for writing.
    ZdeBuffer() = default;
    // Reading the caller's bytes (not copied; they must outlive the buffer).
    ZdeBuffer(const uint8_t* bytes, uint32_t length);
    ~ZdeBuffer();
    ZdeBuffer(const ZdeBuffer&) = delete;
    ZdeBuffer& operator=(const ZdeBuffer&) = delete;

    void initForWriting();
    void initForReading(const uint8_t* bytes, uint32_t length);
    // Frees owned bytes; the buffer is then empty (writing mode).
    void release();

    bool owns() const { return m_owns; }
    bool error() const { return m_error; }
    // Marks the data as unusable: a reader that met a value it refuses goes to the end; a
    // writer keeps what it wrote (the message has failed).
    void setError()
    {
        m_error = true;
        if (!m_owns)
            m_position = m_capacity;
    }
    uint32_t position() const { return m_position; }
    uint32_t capacity() const { return m_capacity; }
    const uint8_t* bytes() const { return m_bytes; }
    // Read mode: the bytes from the position to the end.
    uint32_t remaining() const { return m_capacity - m_position; }

    // ---- Writing ----
    // True when n more bytes fit after the position (growing when needed); false when
    // memory runs out: the caller then writes nothing, the stream goes on.
    bool reserve(uint32_t n) { return uint64_t(m_position) + n <= m_writeEnd || grow(n); }
    void writeU8(uint8_t v)
    {
        if (reserve(1))
            m_bytes[m_position++] = v;
    }
    void writeU16(uint16_t v)
    {
        if (!reserve(2))
            return;
        m_bytes[m_position] = static_cast<uint8_t>(v >> 8);
        m_bytes[m_position + 1] = static_cast<uint8_t>(v);
        m_position += 2;
    }
    void writeU32(uint32_t v)
    {
        if (!reserve(4))
            return;
        uint8_t* p = m_bytes + m_position;
        p[0] = static_cast<uint8_t>(v >> 24);
        p[1] = static_cast<uint8_t>(v >> 16);
        p[2] = static_cast<uint8_t>(v >> 8);
        p[3] = static_cast<uint8_t>(v);
        m_position += 4;
    }
    void writeDouble(double v)
    {
        if (!reserve(8))
            return;
        storeDouble(m_bytes + m_position, v);
        m_position += 8;
    }
    // A marker and a double (as writeU8 then writeDouble).
    void writeMarkedDouble(uint8_t marker, double v)
    {
        if (!reserve(9)) {
            writeU8(marker);
            writeDouble(v);
            return;
        }
        m_bytes[m_position] = marker;
        storeDouble(m_bytes + m_position + 1, v);
        m_position += 9;
    }
    // The end of an object's members: the empty name and the end marker (as writeU16(0)
    // then writeU8(kZdeObjectEnd)).
    void writeEnd()
    {
        if (!reserve(3)) {
            writeU16(0);
            writeU8(kZdeObjectEnd);
            return;
        }
        m_bytes[m_position] = 0;
        m_bytes[m_position + 1] = 0;
        m_bytes[m_position + 2] = kZdeObjectEnd;
        m_position += 3;
    }
    void writeBytes(const void* data, uint32_t n);
    // Room for n bytes the caller fills in at once, the position moved past them; null
    // when memory runs out.
    uint8_t* appendSpace(uint32_t n);
    // Room for n bytes after the position, which stays; the caller fills in some and
    // moves past them with advance. Null when memory runs out.
    uint8_t* spaceFor(uint32_t n) { return reserve(n) ? m_bytes + m_position : nullptr; }
    void advance(uint32_t n) { m_position += n; }
    // Marker 2: a u16 length; marker 12: a u32 length; then the bytes. Other markers write
    // nothing.
    void writeString(std::string_view text, uint8_t marker);
    // Overwrites four bytes already written at offset.
    void patchU32(uint32_t offset, uint32_t v);

    // ---- Reading ----
    uint8_t readU8()
    {
        if (!take(1))
            return 0;
        return m_bytes[m_position++];
    }
    uint16_t readU16()
    {
        if (!take(2))
            return 0;
        const uint8_t* p = m_bytes + m_position;
        m_position += 2;
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    uint32_t readU32()
    {
        if (!take(4))
            return 0;
        const uint8_t* p = m_bytes + m_position;
        m_position += 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    double readDouble()
    {
        if (!take(8))
            return 0;
        const double v = loadDouble(m_bytes + m_position);
        m_position += 8;
        return v;
    }
    // The double of the eight big-endian bytes at p.
    static double loadDouble(const uint8_t* p)
    {
        uint64_t bits;
        std::memcpy(&bits, p, 8);
        if constexpr (std::endian::native == std::endian::little)
            bits = __builtin_bswap64(bits);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // A text with a u16 length (marker 2 and 4) or a u32 length (any other marker). The
    // view points into the buffer; it is empty when the bytes are not all present (the error
    // flag is then set).
    std::string_view readString(uint8_t marker)
    {
        const uint32_t n = (marker == kZdeString || marker == kZdeShortText) ? readU16() : readU32();
        if (m_error || !take(n))
            return {};
        const char* text = reinterpret_cast<const char*>(m_bytes + m_position);
        m_position += n;
        return {text, n};
    }
    // Moves the read position by n (to the end, with the error flag, when fewer are there).
    void skip(uint32_t n);

    // ---- Tag headers of shared-object files ----
    // A u16 holding code << 6 | length; a length field of 63 means a u32 length follows.
    // beginTag remembers where the header goes and writes a zero header (6 bytes long,
    // 2 short); endTag fills it in with the body's length. A short tag holds bodies of at
    // most 62 bytes: the caller chooses long when the body may be longer.
    void beginTag(uint16_t code, bool longForm);
    void endTag();
    // The tag code and its body length; -1 when the header is not all there.
    int32_t readTagHeader(uint32_t& length);

private:
    // True when n more bytes are there to read; else the error (see takeFailed).
    bool take(uint32_t n) { return n <= m_capacity - m_position || takeFailed(); }
    // v's eight bytes, big-endian.
    static void storeDouble(uint8_t* p, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        if constexpr (std::endian::native == std::endian::little)
            bits = __builtin_bswap64(bits);
        std::memcpy(p, &bits, 8);
    }
    bool takeFailed();
    bool grow(uint32_t n);

    uint8_t* m_bytes = nullptr;
    uint32_t m_position = 0;
    uint32_t m_capacity = 0;
    // Writing: the capacity; reading: 0 (a reading buffer never has room to write).
    uint32_t m_writeEnd = 0;
    bool m_owns = true;
    bool m_error = false;
    bool m_tagLong = false;
    uint16_t m_tagCode = 0;
    uint32_t m_tagStart = 0;
};

}  // namespace vx
