/*
 * Feeds Id3Reader small tags, most of them written byte by byte, and checks what it hands back. A
 * header is read first, and only a positive result lets the reading of bytes or frames go on;
 * framesOf below packs that order into one call for the frame tests. Refused or damaged input
 * shows up as -1, 0 or an empty list. The text decoder and the trailer reader need no reader
 * object and are tested directly.
 */
#include "media/sound/Id3Reader.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Id3Reader, HeaderAnswersTagSizeOrWhatIsMissing)
{
    // A version-4 header announcing 100 body bytes (sync-safe 0x64).
    Bytes header{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0x64};
    // The expected value has three meanings: -1 for bytes that are refused, 0 for a good header
    // whose body is still incomplete, and otherwise the whole tag size, here 10 header bytes + 100
    // body bytes = 110.
    struct Case {
        const char* what;
        Bytes bytes;
        size_t available;
        int32_t expected;
    } cases[] = {
        {"version 2", {'I', 'D', '3', 2, 0, 0, 0, 0, 0, 0x64}, 200, -1},
        {"not a tag", {'I', 'D', '4', 4, 0, 0, 0, 0, 0, 0x64}, 200, -1},
        {"experimental flag", {'I', 'D', '3', 4, 0, 0x20, 0, 0, 0, 0x64}, 200, -1},
        {"unknown flag bits", {'I', 'D', '3', 3, 0, 0x01, 0, 0, 0, 0x64}, 200, -1},
        {"fewer than ten bytes", header, 9, -1},
        {"half the body", header, 60, 0},
        {"whole body", header, 110, 110},
    };
    for (Case& c : cases) {
        // Pads with zeros so that the reader may touch all the bytes it is told of. The nine-byte
        // case keeps its ten bytes and differs only in the count passed on.
        c.bytes.resize(std::max(c.bytes.size(), c.available), 0);
        Id3Reader reader;
        EXPECT_EQ(reader.readHeader(c.bytes.data(), c.available), c.expected) << c.what;
    }
    // The announced size comes from the ten header bytes alone, with no body present.
    EXPECT_EQ(Id3Reader::announcedSize(header.data(), header.size()), 110);
}

TEST(Id3Reader, UnsynchronisationDropsTheInsertedZero)
{
    // Flag 0x80 marks the tag as unsynchronised, and the size of 4 counts the stored bytes,
    // including the zero put in after 0xFF; hence 10 + 4 = 14 below.
    Bytes tag{'I', 'D', '3', 3, 0, 0x80, 0, 0, 0, 4, 0xFF, 0x00, 0xE0, 0x41};
    Id3Reader reader;
    ASSERT_EQ(reader.readHeader(tag.data(), tag.size()), 14);
    uint8_t out[3] = {};
    // The count is of bytes delivered, not of bytes consumed: three come out although four are
    // stored.
    EXPECT_EQ(reader.readBytes(3, out, true), 3u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xE0);
    EXPECT_EQ(out[2], 0x41);
}

TEST(Id3Reader, TextInEveryEncoding)
{
    // Encoding 1 takes its byte order from the mark, 2 is big-endian without one, and 3 is already
    // UTF-8. The surrogate pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four
    // bytes in UTF-8. In the broken pair both units are lost, so the 'A' goes too and only "B" is
    // left.
    struct Case {
        Bytes bytes;
        int encoding;
        std::string expected;
    } cases[] = {
        {{0xFF, 0xFE, 0x41, 0x00}, 1, "A"},                           // little-endian by its mark
        {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, 1, "AB"},
        {{0xD8, 0x3D, 0xDE, 0x00}, 2, "\xF0\x9F\x98\x80"},            // a surrogate pair
        {{0xD8, 0x3D, 0x00, 0x41, 0x00, 0x42}, 2, "B"},               // a broken pair goes whole
        {{'c', 0xE9, 0, 'x'}, 0, "c\xC3\xA9"},                        // ISO-8859-1, cut at zero
        {{0xC3, 0xA9, 'z'}, 3, "\xC3\xA9z"},
        {{0x00, 0x41, 0x00}, 2, "A"},                                 // an odd last byte
    };
    for (const Case& c : cases) {
        std::string out;
        Id3Reader::decodeText(out, c.bytes.data(), c.bytes.data() + c.bytes.size(), c.encoding);
        EXPECT_EQ(out, c.expected);
    }
}

// Reads a whole tag into (id, text) pairs in tag order. The list is empty both when the header is
// refused or incomplete and when no frame can be read, so an empty result alone does not tell
// which happened.
std::vector<std::pair<std::string, std::string>> framesOf(const Bytes& tag)
{
    std::vector<std::pair<std::string, std::string>> out;
    Id3Reader reader;
    if (reader.readHeader(tag.data(), tag.size()) <= 0)
        return out;
    Id3Frame frame;
    while (reader.nextFrame(frame))
        out.emplace_back(frame.id, frame.text);
    return out;
}

TEST(Id3Reader, FramesOfBothVersions)
{
    const std::vector<std::pair<std::string, std::string>> frames{
        {"TIT2", "Night Drive"}, {"TPE1", "The Wires"}, {"COMM", "first take"}, {"WOAR", "http://example.test/"}};
    for (int version : {3, 4})
        EXPECT_EQ(framesOf(testsound::id3v2Tag(frames, version)), frames) << "version " << version;

    // A frame the reader does not read (a picture) is passed over; padding ends the frames.
    Bytes tag = testsound::id3v2Tag({{"APIC", "xxxx"}, {"TALB", "Side A"}}, 3);
    tag.resize(tag.size() + 20, 0);
    // Adds the padding to the lowest size byte. This works only while the sum stays below 128,
    // because each size byte carries seven bits; a larger tag would need a carry into tag[8].
    tag[9] = uint8_t(tag[9] + 20);
    EXPECT_EQ(framesOf(tag), (std::vector<std::pair<std::string, std::string>>{{"TALB", "Side A"}}));
}

TEST(Id3Reader, CompressedFramesAndDamage)
{
    // A version-3 frame compressed with zlib: its inflated size first.
    const Bytes text{0, 'S', 'q', 'u', 'e', 'e', 'z', 'e', 'd'};
    // compressBound gives the worst case for the buffer; compress then overwrites packedSize with
    // the real length, to which the vector is cut.
    uLongf packedSize = compressBound(uLong(text.size()));
    Bytes packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, text.data(), uLong(text.size())), Z_OK);
    packed.resize(packedSize);
    // Builds the same tag around any claimed inflated size, so the good and the bad case differ in
    // that field alone.
    auto makeTag = [&](uint32_t claimed) {
        Bytes body{'T', 'I', 'T', '2'};
        // The four bytes of the inflated size belong to the frame body and are counted in its
        // size.
        const uint32_t n = uint32_t(packed.size() + 4);
        body.insert(body.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0x80});
        body.insert(body.end(), {uint8_t(claimed >> 24), uint8_t(claimed >> 16), uint8_t(claimed >> 8), uint8_t(claimed)});
        body.insert(body.end(), packed.begin(), packed.end());
        const uint32_t size = uint32_t(body.size());
        // The tag size is sync-safe, seven bits to a byte, while the version-3 frame size above
        // uses all eight. A size of 300 would be written as 0, 0, 2, 44.
        Bytes tag{'I', 'D', '3', 3, 0, 0, uint8_t(size >> 21 & 0x7F), uint8_t(size >> 14 & 0x7F),
                  uint8_t(size >> 7 & 0x7F), uint8_t(size & 0x7F)};
        tag.insert(tag.end(), body.begin(), body.end());
        return tag;
    };
    EXPECT_EQ(framesOf(makeTag(uint32_t(text.size()))),
              (std::vector<std::pair<std::string, std::string>>{{"TIT2", "Squeezed"}}));
    // A size that does not match ends the reading.
    EXPECT_TRUE(framesOf(makeTag(uint32_t(text.size() + 3))).empty());

    // A frame claiming more bytes than the tag holds ends the reading cleanly.
    Bytes cut = testsound::id3v2Tag({{"TIT2", "Long title"}}, 4);
    // The frame begins after the 10-byte header: its id is at 10 to 13 and its size at 14 to 17,
    // so this sets the lowest size byte to 127.
    cut[17] = 0x7F;
    EXPECT_TRUE(framesOf(cut).empty());
}

TEST(Id3Reader, TrailerFields)
{
    // The blanks and the tab after "Song" are there to be trimmed.
    const Bytes withTrack = testsound::id3v1Trailer("Song  \t", "Band", "Album", "1999", "note", 7, 17);
    EXPECT_EQ(readId3v1(withTrack.data(), withTrack.size()),
              (std::vector<std::pair<std::string, std::string>>{{"songname", "Song"}, {"artist", "Band"},
                                                                {"album", "Album"},   {"year", "1999"},
                                                                {"comment", "note"},  {"track", "7"},
                                                                {"genre", "17"}}));
    // Without a track the comment runs to 30 bytes and no track is given.
    const Bytes long30 = testsound::id3v1Trailer("a", "b", "c", "2000", std::string(30, 'x'), 0, 255);
    const auto fields = readId3v1(long30.data(), long30.size());
    // The track entry is left out, not given as empty, so the genre moves up to index 5.
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[4].second, std::string(30, 'x'));
    EXPECT_EQ(fields[5].second, "255");
    // One byte short of the 128-byte trailer gives no fields.
    EXPECT_TRUE(readId3v1(long30.data(), 127).empty());
}

}  // namespace
}  // namespace vx
