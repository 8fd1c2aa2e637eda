/*
 * Turns the text held in an MP3's ID3 tags into UTF-8. readHeader has to succeed first: it keeps
 * the caller's pointer, so the bytes must stay alive while frames are read, and it sets the
 * version, tag end and unsynchronisation flag that later reads use. nextFrame then moves
 * m_position along through readBytes, strips what precedes a frame's data, inflates it where
 * needed and passes it to decodeText. readId3v1 needs no reader state and shares just decodeText.
 */
#include "media/sound/Id3Reader.h"

#include <cstring>

#include <zlib.h>

namespace vx {

namespace {

// Code points as UTF-8 in the 1- to 6-byte forms; surrogate pairs joined by the caller.
void encodeUtf8(std::string& out, uint32_t c)
{
    // Fills the continuation bytes from the last to the first, six bits at a time, and leaves the
    // top bits for the lead byte. For 0xE9, n is 2: bytes[1] becomes 0xA9, c drops to 3, and
    // bytes[0] becomes 0xC3.
    if (c < 0x80) {
        out += char(c);
        return;
    }
    int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    static const uint8_t lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    char bytes[6];
    for (int i = n - 1; i > 0; --i) {
        bytes[i] = char(0x80 | (c & 0x3F));
        c >>= 6;
    }
    bytes[0] = char(lead[n] | c);
    out.append(bytes, size_t(n));
}

// The largest frame body the reader inflates or copies: tags are small; a frame claiming
// more is damaged.
constexpr uint32_t kMaxFrameBody = 1u << 24;

// Zero padding after the last frame fails this test, which is how nextFrame notices that the
// frames have ended before the tag does.
bool validFrameId(const uint8_t* id)
{
    for (int i = 0; i < 4; ++i)
        if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9')))
            return false;
    return true;
}

} // namespace

// Needs no reader object, so a caller can learn from ten bytes how much to gather before
// readHeader. Each size byte gives seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, and with the
// header 267.
int64_t Id3Reader::announcedSize(const uint8_t* data, size_t length)
{
    if (!data || length < 10 || std::memcmp(data, "ID3", 3) != 0 || (data[3] != 3 && data[3] != 4))
        return -1;
    if ((data[5] & 0x20) || (data[5] & 0x0F))
        return -1;
    int64_t body = 0;
    for (int i = 6; i < 10; ++i)
        body = body << 7 | (data[i] & 0x7F);
    return body + 10;
}

// Each call starts again from the first byte, so after a 0 the caller passes the tag from its
// beginning with more bytes. m_tagSize stays -1 on both the -1 and 0 paths, which makes nextFrame
// answer false until a complete tag was accepted.
int32_t Id3Reader::readHeader(const uint8_t* data, size_t length)
{
    m_data = data;
    m_length = length;
    m_position = 0;
    m_previous = 0;
    m_tagSize = -1;
    if (!data || length < 10 || std::memcmp(data, "ID3", 3) != 0)
        return -1;
    if (data[3] != 3 && data[3] != 4)
        return -1;
    m_version = data[3];
    const uint8_t flags = data[5];
    if ((flags & 0x20) || (flags & 0x0F))
        return -1;
    m_position = 6;
    const uint32_t body = readSyncSafe(4);
    const int64_t size = int64_t(body) + 10;
    if (size > INT32_MAX)
        return -1;
    if (size_t(size) > length)
        return 0;
    m_tagSize = int32_t(size);
    m_limit = size_t(size);
    m_unsync = (flags & 0x80) != 0;
    if (flags & 0x40) {
        // Version 4 stores this size with seven bits a byte, version 3 with eight. A stored 6
        // therefore skips 2 more bytes in version 4 but 6 in version 3; a version 4 size below 4
        // skips nothing, since the subtraction would wrap.
        const uint32_t extended = m_version == 4 ? readSyncSafe(4) : readBigEndian(4);
        // In version 4 the size counts its own four bytes.
        const size_t skip = m_version == 4 ? (extended >= 4 ? extended - 4 : 0) : extended;
        readBytes(skip, nullptr, m_version == 3 && m_unsync);
    }
    return m_tagSize;
}

size_t Id3Reader::readBytes(size_t count, uint8_t* destination, bool honourUnsync)
{
    size_t stored = 0;
    const size_t end = m_limit > 0 ? m_limit : m_length;
    while (stored < count && m_position < end) {
        const uint8_t b = m_data[m_position++];
        // m_previous is signed, so -1 stands for 0xFF. It is kept across calls, so a pair split
        // between two reads is still recognised. Dropping the zero resets it, so FF 00 00 yields
        // FF 00: one zero goes, the next stays.
        if (honourUnsync && b == 0 && m_previous == -1) {
            m_previous = 0;
            continue;
        }
        m_previous = int8_t(b);
        if (destination)
            destination[stored] = b;
        // Dropped zeros are not counted: count is the number of bytes the caller gets, and
        // m_position may advance further than that.
        ++stored;
    }
    return stored;
}

uint32_t Id3Reader::readSyncSafe(int n)
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (readBytes(1, &b, true) != 1)
            break;
        value = value << 7 | (b & 0x7F);
    }
    return value;
}

// Running out of bytes ends the loop early and returns what was gathered so far, without an error;
// readSyncSafe does the same.
uint32_t Id3Reader::readBigEndian(int n)
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t b = 0;
        if (readBytes(1, &b, m_unsync) != 1)
            break;
        value = value << 8 | b;
    }
    return value;
}

void Id3Reader::decodeText(std::string& out, const uint8_t* data, const uint8_t* end, int encoding)
{
    if (encoding == 0 || encoding == 3) {
        // In ISO-8859-1 the byte value is the code point, so bytes from 0x80 up grow to two. UTF-8
        // input is copied unchanged and is not checked.
        for (const uint8_t* p = data; p < end && *p; ++p) {
            if (encoding == 0)
                encodeUtf8(out, *p);
            else
                out += char(*p);
        }
        return;
    }
    bool little = false;
    const uint8_t* p = data;
    // Without a mark the text is read as big-endian, the same as encoding 2.
    if (encoding == 1 && end - p >= 2) {
        // The byte-order mark is no text, in either order.
        const uint32_t mark = uint32_t(p[0]) << 8 | p[1];
        if (mark == 0xFFFE || mark == 0xFFFF || mark == 0xFEFF) {
            little = mark == 0xFFFE;
            p += 2;
        }
    }
    uint32_t high = 0;  // a held high surrogate
    for (; end - p >= 2; p += 2) {
        const uint32_t unit = little ? (uint32_t(p[1]) << 8 | p[0]) : (uint32_t(p[0]) << 8 | p[1]);
        if (unit == 0)
            break;
        // Units D83D DE00 join to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Zero can mean "none
        // held" because a high surrogate is at least 0xD800. A half still held when the text ends
        // is dropped.
        if (high) {
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                encodeUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            // A unit that breaks the pair goes with the held half.
            high = 0;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
            continue;
        }
        encodeUtf8(out, unit);
    }
}

// The frame's id and text count only when this answers true: frames passed over late in the loop
// have already overwritten them. Damage ends the walk with false, while a frame that merely cannot
// be used is skipped.
bool Id3Reader::nextFrame(Id3Frame& frame)
{
    if (m_tagSize < 0)
        return false;
    while (!atEnd()) {
        uint8_t header[10];
        if (readBytes(10, header, m_unsync) != 10 || !validFrameId(header))
            return false;  // padding, the end, or damage
        const uint32_t size = m_version == 4 ? (uint32_t(header[4] & 0x7F) << 21 | uint32_t(header[5] & 0x7F) << 14 |
                                                uint32_t(header[6] & 0x7F) << 7 | uint32_t(header[7] & 0x7F))
                                             : (uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 |
                                                uint32_t(header[6]) << 8 | header[7]);
        // Tested before the allocation, so a damaged size cannot ask for gigabytes.
        if (size > kMaxFrameBody)
            return false;
        std::vector<uint8_t> body(size);
        // The whole body is taken before the flags are judged, so m_position already stands at the
        // next frame when a continue below skips this one.
        if (readBytes(size, body.data(), m_unsync) != size)
            return false;
        const uint8_t flags = header[9];
        bool compressed, unsupported, grouped, lengthGiven = false;
        if (m_version == 4) {
            compressed = (flags & 0x08) != 0;
            grouped = (flags & 0x40) != 0;
            lengthGiven = (flags & 0x01) != 0;
            // A compressed version 4 frame without a given length is passed over, because the
            // inflating below needs to know the output size beforehand.
            unsupported = (flags & 0x04) || (flags & 0x02) || (compressed && !lengthGiven);
        } else {
            compressed = (flags & 0x80) != 0;
            grouped = (flags & 0x20) != 0;
            unsupported = (flags & 0x40) != 0;
        }
        if (unsupported)
            continue;
        size_t at = 0;
        uint32_t inflated = 0;
        // The order of the extras differs: version 3 has the inflated size before the group byte,
        // version 4 has the group byte first and then the length. A version 3 frame with both
        // starts its data at offset 5.
        if (m_version == 3 && compressed) {
            if (body.size() < 4)
                continue;
            inflated = uint32_t(body[0]) << 24 | uint32_t(body[1]) << 16 | uint32_t(body[2]) << 8 | body[3];
            at = 4;
        }
        if (grouped)
            at += 1;
        if (m_version == 4 && lengthGiven) {
            if (body.size() < at + 4)
                continue;
            const uint8_t* q = body.data() + at;
            inflated = uint32_t(q[0] & 0x7F) << 21 | uint32_t(q[1] & 0x7F) << 14 | uint32_t(q[2] & 0x7F) << 7 | (q[3] & 0x7F);
            at += 4;
        }
        // The group byte was added without a look at the body's size. An empty grouped body would
        // leave at = 1, and the subtraction and iterators below would run past the end.
        if (at > body.size())
            continue;
        std::vector<uint8_t> data;
        if (compressed) {
            if (inflated > kMaxFrameBody)
                return false;
            data.resize(inflated);
            uLongf produced = inflated;
            if (uncompress(data.data(), &produced, body.data() + at, uLong(body.size() - at)) != Z_OK ||
                produced != inflated)
                return false;  // a size that does not match ends the reading
        } else {
            data.assign(body.begin() + long(at), body.end());
        }
        std::memcpy(frame.id, header, 4);
        frame.id[4] = 0;
        frame.text.clear();
        const uint8_t* p = data.data();
        const uint8_t* end = p + data.size();
        if (header[0] == 'W') {
            decodeText(frame.text, p, end, 0);
            return true;
        }
        const bool comment = std::memcmp(header, "COMM", 4) == 0;
        if (header[0] != 'T' && !comment)
            continue;
        // An empty frame has no encoding byte, and values above 3 name no encoding that decodeText
        // knows.
        if (p == end || *p > 3)
            continue;
        const int encoding = *p++;
        if (comment) {
            // The language, then the short description up to its terminating zero.
            p = end - p >= 3 ? p + 3 : end;
            const bool wide = encoding == 1 || encoding == 2;
            while (p < end) {
                if (!wide) {
                    if (*p++ == 0)
                        break;
                } else {
                    if (end - p < 2) {
                        p = end;
                        break;
                    }
                    // Tested in whole units, since zeros may touch across two of them: 41 00 00 01
                    // is two little-endian characters, not a terminator. A description that never
                    // ends leaves p at end and the text empty.
                    const bool zero = p[0] == 0 && p[1] == 0;
                    p += 2;
                    if (zero)
                        break;
                }
            }
        }
        decodeText(frame.text, p, end, encoding);
        return true;
    }
    return false;
}

void trimTrailingSpace(std::string& text)
{
    while (!text.empty()) {
        const char c = text.back();
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            break;
        text.pop_back();
    }
}

std::vector<std::pair<std::string, std::string>> readId3v1(const uint8_t* trailer, size_t n)
{
    std::vector<std::pair<std::string, std::string>> fields;
    if (!trailer || n < 128 || std::memcmp(trailer, "TAG", 3) != 0)
        return fields;
    // The fields lie back to back: 3, 33, 63, 93 and 97, with the last byte, 127, for the genre. A
    // blank field is still listed, with empty text.
    auto field = [&](const char* name, size_t at, size_t length) {
        // ISO-8859-1 text, cut at its field's end and its first zero.
        std::string text;
        Id3Reader::decodeText(text, trailer + at, trailer + at + length, 0);
        trimTrailingSpace(text);
        fields.emplace_back(name, std::move(text));
    };
    // A zero at 125 marks byte 126 as the track number and cuts the comment to bytes 97 to 124.
    const bool hasTrack = trailer[125] == 0;
    field("songname", 3, 30);
    field("artist", 33, 30);
    field("album", 63, 30);
    field("year", 93, 4);
    field("comment", 97, hasTrack ? 28 : 30);
    if (hasTrack)
        fields.emplace_back("track", std::to_string(trailer[126]));
    fields.emplace_back("genre", std::to_string(trailer[127]));
    return fields;
}

}  // namespace vx
