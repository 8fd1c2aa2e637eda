#pragma once

// Tags of MP3 files: the ID3v2 tag at the start (versions 3 and 4: its header, bytes read
// with unsynchronisation, its text frames) and the 128-byte "TAG" trailer at the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx {

// One frame of an ID3v2 tag as text: text frames ("T..."), comments ("COMM") and links
// ("W...").
struct Id3Frame {
    char id[5] = {};
    std::string text;  // UTF-8
};

class Id3Reader {
public:
    // The tag header at data: -1 when there is no usable tag there, 0 when more bytes are
    // needed, else the size of the whole tag (10 header bytes and the body).
    int32_t readHeader(const uint8_t* data, size_t length);
    // The size of the whole tag a header announces (its first 10 bytes suffice); -1 when
    // the bytes begin no usable tag.
    static int64_t announcedSize(const uint8_t* data, size_t length);

    // Up to count bytes into destination (null: skipped); with unsynchronisation honoured,
    // a zero that follows a 0xFF is dropped. Answers the bytes stored.
    size_t readBytes(size_t count, uint8_t* destination, bool honourUnsync);
    uint32_t readSyncSafe(int n);
    uint32_t readBigEndian(int n);

    // The next text, comment or link frame of the tag (other frames are passed over);
    // false at the end of the frames or on a damaged one.
    bool nextFrame(Id3Frame& frame);

    int32_t tagSize() const { return m_tagSize; }
    int32_t version() const { return m_version; }

    // Text of the tag's encoding (0 ISO-8859-1, 1 UTF-16 with byte-order mark, 2 UTF-16
    // big-endian, 3 UTF-8) appended to out as UTF-8, up to the first zero character.
    static void decodeText(std::string& out, const uint8_t* data, const uint8_t* end, int encoding);

private:
    bool atEnd() const { return m_position >= m_limit; }

    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
    size_t m_limit = 0;       // the end of the tag within the data
    int32_t m_tagSize = -1;
    size_t m_position = 0;
    bool m_unsync = false;
    int32_t m_version = 4;
    int32_t m_previous = 0;   // the byte read last, as a signed byte
};

// Trailing tabs, line feeds, carriage returns and spaces removed.
void trimTrailingSpace(std::string& text);

// The fields of a 128-byte "TAG" trailer by their script names (songname, artist, album,
// year, comment, track when present, genre); empty when the bytes are no trailer.
std::vector<std::pair<std::string, std::string>> readId3v1(const uint8_t* trailer, size_t n);

}  // namespace vx
