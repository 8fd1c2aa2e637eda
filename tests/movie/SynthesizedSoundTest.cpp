// Loaded MP3 files wrapped into movies: the event sound of a whole file and the stream
// sound grown block by block.

#include "media/sound/Mp3FrameHeader.h"
#include "movie/records/StreamReader.h"
#include "movie/records/SynthesizedMovie.h"
#include "tools/sound/TestSounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kMpeg1[4] = {0xFF, 0xFB, 0x90, 0x64};  // 417 bytes, 1152 samples, 44.1 kHz, stereo

struct Tag {
    uint16_t code;
    Bytes body;
};

// The tags after the header (rectangle, rate, count) of a synthesized movie.
std::vector<Tag> tagsOf(const Bytes& movie, size_t& headerEnd)
{
    std::vector<Tag> tags;
    const int32_t rectBits = movie[8] >> 3;
    size_t at = 8 + size_t((5 + 4 * rectBits + 7) / 8) + 4;
    headerEnd = at;
    while (at + 2 <= movie.size()) {
        const uint16_t word = uint16_t(movie[at] | movie[at + 1] << 8);
        at += 2;
        uint32_t length = word & 63;
        if (length == 63) {
            length = uint32_t(movie[at]) | uint32_t(movie[at + 1]) << 8 | uint32_t(movie[at + 2]) << 16 |
                     uint32_t(movie[at + 3]) << 24;
            at += 4;
        }
        if (at + length > movie.size())
            break;
        tags.push_back({uint16_t(word >> 6), Bytes(movie.begin() + long(at), movie.begin() + long(at + length))});
        at += length;
    }
    return tags;
}

TEST(SynthesizedSound, EventSoundStartsAtTheFirstFrame)
{
    Bytes file(10, 0x55);  // junk before the audio
    const Bytes frames = testsound::silentMp3Frames(3, kMpeg1);
    file.insert(file.end(), frames.begin(), frames.end());
    const Bytes movie = synthesizeEventSoundMovie(file.data(), file.size(), 8);
    ASSERT_FALSE(movie.empty());
    EXPECT_EQ(std::string(movie.begin(), movie.begin() + 3), "MVQ");
    EXPECT_EQ(movie[3], 8);
    EXPECT_EQ(uint32_t(movie[4] | movie[5] << 8 | movie[6] << 16 | movie[7] << 24), movie.size());
    size_t headerEnd = 0;
    const std::vector<Tag> tags = tagsOf(movie, headerEnd);
    ASSERT_EQ(tags.size(), 1u);
    ASSERT_EQ(tags[0].code, 14);
    const Bytes& b = tags[0].body;
    EXPECT_EQ(b[0] | b[1] << 8, 1);           // sound 1
    EXPECT_EQ(b[2], 0x2F);                    // MP3, 44 kHz, 16-bit, stereo
    EXPECT_EQ(b[3] | b[4] << 8, 3 * 1152);    // the sample count of the frames
    EXPECT_EQ(Bytes(b.begin() + 9, b.end()), frames);  // from the first frame to the end

    // Not MPEG audio: no movie.
    const Bytes junk(500, 0x55);
    EXPECT_TRUE(synthesizeEventSoundMovie(junk.data(), junk.size(), 8).empty());
}

TEST(SynthesizedSound, RateCodesFollowTheSampleRate)
{
    struct Case {
        uint8_t header[4];
        uint8_t format;  // the format byte of the sound tag
    } cases[] = {
        {{0xFF, 0xF3, 0x80, 0xC4}, 0x2A},  // MPEG-2 22,050 Hz mono: code 2
        {{0xFF, 0xF3, 0x84, 0xC4}, 0x2E},  // MPEG-2 24,000 Hz mono: code 3
        {{0xFF, 0xE3, 0x80, 0x44}, 0x27},  // MPEG-2.5 11,025 Hz stereo: code 1
        {{0xFF, 0xE3, 0x84, 0x44}, 0x2B},  // MPEG-2.5 12,000 Hz stereo: code 2
        {{0xFF, 0xE3, 0x88, 0x44}, 0x2F},  // MPEG-2.5 8,000 Hz stereo: code 3
    };
    for (const Case& c : cases) {
        const Bytes file = testsound::silentMp3Frames(2, c.header);
        ASSERT_FALSE(file.empty());
        size_t headerEnd = 0;
        const std::vector<Tag> tags = tagsOf(synthesizeEventSoundMovie(file.data(), file.size(), 6), headerEnd);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].body[2], c.format) << std::hex << int(c.header[2]);
    }
}

TEST(SynthesizedSound, StreamWaitsForWholeFramesAndSetsTheRate)
{
    const Bytes file = testsound::silentMp3Frames(40, kMpeg1);
    Mp3StreamWrapper wrapper;
    std::vector<int32_t> tagKinds;
    auto tags = [&](const uint8_t*, size_t, int32_t kind) { tagKinds.push_back(kind); };
    // The first block ends inside the third frame: the two whole frames are wrapped (the
    // second is followed by the third's header), the third waits for the next block.
    const size_t firstBlock = 2 * 417 + 100;
    Bytes movie = wrapper.wrap(file.data(), firstBlock, 8, tags);
    EXPECT_EQ(wrapper.frames(), 2);
    ASSERT_GT(movie.size(), 20u);
    EXPECT_EQ(movie[3], 8);
    // 1152 samples at 44.1 kHz last 26.12 ms: 38 frames a second.
    EXPECT_NEAR(wrapper.frameDurationMs(), 26.12, 0.01);
    EXPECT_EQ(movie[17], 0);
    EXPECT_EQ(movie[18], 38);
    size_t headerEnd = 0;
    std::vector<Tag> t = tagsOf(movie, headerEnd);
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[0].code, 18);
    EXPECT_EQ(t[0].body[1], 0x2F);  // MP3 at 44 kHz, 16-bit, stereo
    EXPECT_EQ(t[0].body[2] | t[0].body[3] << 8, 1152);
    EXPECT_EQ(t[1].code, 1);
    EXPECT_EQ(t[2].code, 19);  // the silent lead-in
    EXPECT_EQ(t[2].body.size(), 4u + 417u);
    EXPECT_EQ(t[3].code, 19);
    EXPECT_EQ(Bytes(t[3].body.begin() + 4, t[3].body.end()), Bytes(file.begin(), file.begin() + 417));
    EXPECT_EQ(t[4].code, 1);

    // The rest arrives: every frame is wrapped, the last one once it ends the data.
    const Bytes rest = wrapper.wrap(file.data() + firstBlock, file.size() - firstBlock, 8, tags);
    EXPECT_EQ(wrapper.frames(), 40);
    EXPECT_EQ(std::string(rest.begin(), rest.begin() + 2), std::string("\x40\x00", 2));  // no second header
    EXPECT_NEAR(wrapper.soundDurationMs(), 40 * 26.122, 0.1);
    EXPECT_EQ(wrapper.frameInterval(), 26);
    EXPECT_EQ(tagKinds.front(), 2);
    EXPECT_EQ(tagKinds.back(), 4);
}

TEST(SynthesizedSound, StreamOnlyCarriesVersionsSevenAndEight)
{
    const Bytes file = testsound::silentMp3Frames(2, kMpeg1);
    for (auto [target, expected] : {std::pair{9, 6}, {8, 8}, {7, 7}, {5, 6}}) {
        Mp3StreamWrapper wrapper;
        EXPECT_EQ(wrapper.wrap(file.data(), file.size(), target, {})[3], expected) << target;
    }
}

}  // namespace
}  // namespace vx
