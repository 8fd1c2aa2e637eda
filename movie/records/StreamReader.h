#pragma once
// The cursor through which every byte of a movie is read: tag headers, little-endian
// integers, zero-terminated strings and the bit-packed records (rectangles, matrices,
// colour transforms). A plain value type: callers copy it freely to scan ahead.
//
// Reads never leave the buffer. `limit` is the number of bytes that may be read at all
// (-1: the caller vouches for the bytes, as for action data the player built itself).
// The bounded reads refuse at the limit; the plain reads, meant for tag bodies that
// have fully arrived, read zeros past the limit instead of running off the buffer and
// set a sticky overrun flag, so a damaged record can be read whole and checked once.

#include <cstddef>
#include <cstdint>

#include "render/ColorTransform.h"
#include "render/WidePixel.h"
#include "runtime/Geometry.h"

namespace vx {

// A bare cursor over bytes that carry no bound (action data, string pools).
struct ByteCursor {
    const uint8_t* data = nullptr;
    int32_t position = 0;

    // The string at the position; the position moves past its terminator.
    const char* takeCString();
    // The same as a new copy (strDup); null when out of memory.
    char* copyCString();
    void skipCString();
};

// One sound-info record (sound start tags and button sounds), as the mixer's channel
// takes it over. At most 8 envelope points are kept; the record's others are skipped.
struct SoundInfo {
    static constexpr int kMaxEnvelopePoints = 8;
    struct EnvelopePoint {
        uint32_t position = 0;  // in samples at 44,100 Hz
        uint16_t left = 0;
        uint16_t right = 0;
    };
    uint8_t syncFlags = 0;      // bit 1 stop, bit 0 no second instance
    uint32_t inPoint = 0;
    uint32_t outPoint = 0;
    uint16_t loopCount = 0;
    uint8_t flags = 0;          // the record's flags byte: which of the fields were present
    int envelopeCount = 0;      // 0..8
    EnvelopePoint envelope[kMaxEnvelopePoints];
};

class StreamReader : public ByteCursor {
public:
    static constexpr int32_t kNoLimit = -1;
    static constexpr int32_t kUnboundedTagEnd = 0x20000000;

    // Results of readTagHeader besides a tag code.
    static constexpr int32_t kTagIncomplete = -1;
    static constexpr int32_t kTagMalformed = -2;

    StreamReader() = default;

    // Sets data, position and version; tagEnd becomes 0x20000000; a negative limit
    // keeps the limit in force.
    void attach(const uint8_t* bytes, int32_t position, int32_t version, int32_t limit);

    // ---- Tag level
    // Reads the tag header at the position against the `available` bytes that have
    // arrived. Returns the tag code, with the position at the body and tagStart, tagEnd
    // and tagCode set; kTagIncomplete when the tag has not fully arrived (position back
    // at the tag start); kTagMalformed for a broken reader or header.
    int32_t readTagHeader(int32_t available);

    // ---- Plain reads (inside a tag body that has arrived)
    uint8_t takeU8();
    uint16_t takeU16();
    uint32_t takeU32();
    // Packed colour: red bits 0-7, green 8-15, blue 16-23, alpha 24-31 (255 for RGB).
    void readRgb(uint32_t& out, bool withAlpha);
    // Wide colour of fill styles: channels blue, green, red, alpha (255 for RGB).
    void readWideColor(WidePixel& out, bool withAlpha);
    // Reads the record; out may be null to skip it.
    void readSoundInfo(SoundInfo* out);

    // ---- Bounded reads
    uint16_t readU16();
    uint32_t readU32();
    // Copies min(n, tagEnd - position) bytes; 0 when refused.
    int32_t readBytes(void* destination, int32_t n);
    // The string at the position, stopping early at the limit; null when refused.
    // A string cut off by the limit is not terminated in the buffer: use copyCString
    // where the text outlives the read.
    const char* readCString();
    // The string (cut at the limit) as a new terminated copy; null when refused.
    char* copyCString();
    void skipCString();

    // ---- Bit level
    void resetBits()
    {
        m_bitCount = 0;
        m_bitBuffer = 0;
    }
    uint32_t readBits(int32_t n);
    int32_t readSignedBits(int32_t n);
    uint32_t readBit() { return readBits(1); }
    // Gives back every whole byte fetched ahead of the consumed bits.
    void unreadBufferedBytes();

    // ---- Records
    void readRect(Rect& out);
    void readMatrix(Matrix& out);
    void readColorTransform(ColorTransform& out, bool withAlpha);

    // ---- State
    int32_t tagStart() const { return m_tagStart; }
    int32_t tagEnd() const { return m_tagEnd; }
    int32_t tagCode() const { return m_tagCode; }
    int32_t version() const { return m_version; }
    int32_t limit() const { return m_limit; }
    void setLimit(int32_t limit) { m_limit = limit; }
    void setTagEnd(int32_t end) { m_tagEnd = end; }
    // Set once any plain read went past the limit (zeros were read instead); sticky.
    bool overran() const { return m_overrun; }
    void clearOverrun() { m_overrun = false; }

private:
    // True when n bytes from the position may be read under the limit.
    bool fits(int64_t n) const;
    // The byte at index, or 0 past the limit (no byte of the buffer beyond it is touched).
    uint8_t byteAt(int64_t index) const;
    // Advances by n for a plain read, noting an overrun.
    int64_t advancePlain(int32_t n);

    uint32_t m_bitBuffer = 0;
    int32_t m_bitCount = 0;
    int32_t m_tagStart = 0;
    int32_t m_tagEnd = 0;
    int32_t m_tagCode = 0;
    int32_t m_version = -1;
    int32_t m_limit = 0x7fffffff;
    bool m_overrun = false;
};

} // namespace vx
