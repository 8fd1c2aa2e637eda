// The intake fed by our own movie writer: whole, one byte at a time and in random
// blocks, plain and compressed, and damaged in the ways a network or a file can.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "movie/records/MovieIntake.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

// Answers the intake's questions in place of a player and records what the intake reports back. A
// test sets the answers (target, inherited, allow, mp3Frame) before it feeds bytes, since the
// intake may ask during any block, and reads the counters afterwards. Counters are used rather
// than flags because several tests must show that a call came exactly once, however finely the
// bytes were cut. The struct has to outlive the intake's use of it, so tests declare it first.
struct RecordingHooks : IntakeHooks {
    LoadTarget target = LoadTarget::None;
    int32_t inherited = 8;
    int frames = 0;
    int quits = 0;
    int headers = 0;
    int securityCalls = 0;
    int urlVariables = 0;
    bool allow = true;
    uint32_t attributesSeen = 0;
    std::vector<ContentKind> contentKinds;
    std::vector<WrapFormat> wrapped;
    std::string text;
    bool textSuccess = false;
    int movieFinishes = 0;
    int32_t mp3Frame = -1;  // what the fake MPEG frame parser answers for an FF byte

    LoadTarget loadTarget() const override { return target; }
    int32_t inheritedVersion() const override { return inherited; }
    // Needs four bytes at hand before it recognises a header, so a header cut by a block boundary
    // answers -1 until more has arrived. With mp3Frame left at -1 nothing is ever taken for MP3.
    int32_t mp3FrameLength(const uint8_t* p, size_t avail) const override
    {
        return (avail >= 4 && p[0] == 0xFF && p[1] == 0xFB) ? mp3Frame : -1;
    }
    // Keeps the attributes it was asked about, then gives the answer the test chose; a false here
    // is how a refusal is played.
    bool resolveMovieSecurity(uint32_t attributes) override
    {
        ++securityCalls;
        attributesSeen = attributes;
        return allow;
    }
    void decodeUrlVariables() override { ++urlVariables; }
    void headerParsed() override { ++headers; }
    void frameLoaded() override { ++frames; }
    void requestQuit() override { ++quits; }
    void contentSecurity(ContentKind kind, bool) override { contentKinds.push_back(kind); }
    void wrapContent(const uint8_t*, size_t, WrapFormat f) override { wrapped.push_back(f); }
    // Reads data[n], one byte past the text, so the caller must own at least n + 1 bytes. A failed
    // ASSERT returns from this method only, leaving text unset, so the test's own comparison of
    // the text fails as well.
    void finishText(bool success, const uint8_t* data, size_t n) override
    {
        textSuccess = success;
        ASSERT_EQ(data[n], 0) << "text is handed over zero-terminated";
        text.assign(reinterpret_cast<const char*>(data), n);
    }
    void finishMovie(bool) override { ++movieFinishes; }
};

// A movie of `frames` frames, each with a label and some padding so blocks split tags.
std::vector<uint8_t> makeMovie(bool compressed, int frames, uint8_t version = 8, uint16_t rate = 0x0C00)
{
    MovieHeaderSpec h;
    h.compressed = compressed;
    h.version = version;
    h.frameRate = rate;
    MovieWriter w(h);
    w.backgroundColor({0x33, 0x66, 0x99, 255});
    for (int i = 0; i < frames; ++i) {
        w.frameLabel("frame" + std::to_string(i));
        // A tag's short header has six bits for the length, too few for 70, so this payload forces
        // the long form with its separate four-byte length. Adding i gives each frame a different
        // size, which moves the block boundaries to different places within the tags.
        w.tag(TagCode::FrameScript, std::vector<uint8_t>(70 + i, 0x00));  // long header
        w.frameBreak();
    }
    return w.finish();
}

// The reference for compressed movies too: makeMovie builds both from the same settings apart from
// the compression, so a correctly inflated movie must equal these bytes.
std::vector<uint8_t> plainOf(int frames)
{
    return makeMovie(false, frames);
}

// Cuts the bytes into blocks, the last one shorter if they do not divide evenly. The block size
// must not be zero, or the loop would never advance. streamData takes bytes as they come from a
// stream; pushData is the direct entry, also used by hooks that wrap content.
void feed(MovieIntake& intake, const std::vector<uint8_t>& bytes, size_t block, bool viaStream = true)
{
    for (size_t at = 0; at < bytes.size(); at += block) {
        size_t n = std::min(block, bytes.size() - at);
        viaStream ? intake.streamData(bytes.data() + at, n) : intake.pushData(bytes.data() + at, n);
    }
}

TEST(MovieIntakeTest, WholeMoviesPlainAndCompressed)
{
    for (bool compressed : {false, true}) {
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        std::vector<uint8_t> file = makeMovie(compressed, 3);
        feed(intake, file, file.size());
        ASSERT_EQ(intake.status(), kIntakeOk);
        EXPECT_EQ(intake.kind(), ContentKind::Movie);
        EXPECT_TRUE(intake.isComplete());
        EXPECT_EQ(intake.framesLoaded(), MovieIntake::kAllFramesLoaded);
        EXPECT_EQ(intake.frameCount(), 3);
        // The rate is 8.8 fixed point: 0x0C00 is 12 frames a second, and 1000 / 12 = 83.3 is cut
        // to 83 milliseconds.
        EXPECT_EQ(intake.frameInterval(), 83);
        EXPECT_EQ(intake.compressed(), compressed);
        std::vector<uint8_t> plain = plainOf(3);
        // Asserted rather than expected, because the memcmp below reads this many bytes from the
        // intake's buffer.
        ASSERT_EQ(intake.length(), static_cast<int32_t>(plain.size()));
        EXPECT_EQ(std::memcmp(intake.data(), plain.data(), plain.size()), 0) << "inflated to the plain file, 'MVQ' first";
        EXPECT_EQ(hooks.securityCalls, 1);
        EXPECT_EQ(hooks.urlVariables, 1);
        EXPECT_EQ(hooks.headers, 1);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(intake.movieSizePixels(w, h));
        EXPECT_EQ(w, 550);
        EXPECT_EQ(h, 400);
    }
}

TEST(MovieIntakeTest, FedOneByteAtATimeAndInRandomBlocks)
{
    // The fixed seed gives the same block sizes on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (bool compressed : {false, true}) {
        std::vector<uint8_t> file = makeMovie(compressed, 6);
        for (int round = 0; round < 20; ++round) {
            RecordingHooks hooks;
            MovieIntake intake(hooks);
            int32_t lastFrames = -1;
            for (size_t at = 0; at < file.size();) {
                // Round 0 sends single bytes, which puts a boundary at every possible place; later
                // rounds send 1 to 40 bytes, capped at what is left of the file.
                size_t n = round == 0 ? 1 : std::min<size_t>(1 + random() % 40, file.size() - at);
                intake.streamData(file.data() + at, n);
                at += n;
                if (at < 8) {
                    EXPECT_EQ(intake.length(), -1) << "nothing happens before the eighth header byte";
                    EXPECT_EQ(intake.status(), kIntakeOk);
                }
                // This also holds at the step that completes the movie, so kAllFramesLoaded must
                // compare no lower than the frame index before it.
                ASSERT_GE(intake.framesLoaded(), lastFrames) << "frames are only ever added";
                lastFrames = intake.framesLoaded();
                // Both sides must change within the same streamData call; a gap between them would
                // let a caller see a complete movie with frames still missing, or the reverse.
                ASSERT_EQ(intake.framesLoaded() == MovieIntake::kAllFramesLoaded, intake.isComplete());
            }
            ASSERT_EQ(intake.status(), kIntakeOk);
            EXPECT_EQ(intake.framesLoaded(), MovieIntake::kAllFramesLoaded);
            EXPECT_EQ(hooks.securityCalls, 1);
            EXPECT_EQ(hooks.quits, 0);
            std::vector<uint8_t> plain = plainOf(6);
            EXPECT_EQ(std::memcmp(intake.data(), plain.data(), plain.size()), 0);
        }
    }
}

TEST(MovieIntakeTest, FramesCountOnlyWhenTheirFrameBreakHasArrived)
{
    std::vector<uint8_t> file = plainOf(3);
    RecordingHooks hooks;
    MovieIntake intake(hooks);
    // Find the first FrameBreak (code 1, short header 0x40 0x00) after the header.
    size_t breakAt = 0;
    // A tag header is a little-endian 16-bit word, the code above six bits of length: code 1 with
    // length 0 is 1 << 6 = 0x0040, stored as 0x40 0x00. The zero-filled scripts cannot imitate
    // that pair.
    for (size_t i = 21; i + 1 < file.size(); ++i)
        if (file[i] == 0x40 && file[i + 1] == 0x00) {
            breakAt = i;
            break;
        }
    ASSERT_GT(breakAt, 0u);
    // Sends everything up to and including the first byte of the two-byte header. framesLoaded is
    // the index of the last complete frame, so -1 means none and 0 means one.
    intake.streamData(file.data(), breakAt + 1);
    EXPECT_EQ(intake.framesLoaded(), -1);
    EXPECT_FALSE(intake.firstFrameReady());
    intake.streamData(file.data() + breakAt + 1, 1);
    EXPECT_EQ(intake.framesLoaded(), 0) << "the first frame is complete";
    EXPECT_TRUE(intake.firstFrameReady());
    EXPECT_EQ(hooks.frames, 1);
}

TEST(MovieIntakeTest, BadHeaders)
{
    // A length left empty keeps the one the writer works out. Length 7 is less than the eight
    // header bytes themselves, while 0xFFFFFFFF is a well-formed field that cannot be held as a
    // signed 32-bit position, hence the different status.
    struct Case {
        const char* name;
        std::string signature;
        std::optional<uint32_t> length;
        int16_t status;
    } cases[] = {
        {"lower-case signature", "mvq", {}, kIntakeBadHeader},
        {"unknown signature", "FWQ", {}, kIntakeBadHeader},
        {"length 7", "MVQ", 7u, kIntakeBadHeader},
        {"length beyond 32-bit positions", "MVQ", 0xFFFFFFFFu, kIntakeOutOfMemory},
    };
    for (const Case& c : cases) {
        MovieHeaderSpec h;
        h.signature = c.signature;
        h.declaredLength = c.length;
        MovieWriter w(h);
        w.frameBreak();
        std::vector<uint8_t> file = w.finish();
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        intake.pushData(file.data(), file.size());
        EXPECT_EQ(intake.status(), c.status) << c.name;
        // The second push starts with the same bad header, so it shows that an error is final and
        // the intake does not begin again with the next block.
        intake.pushData(file.data(), file.size());
        EXPECT_EQ(intake.status(), c.status) << c.name << ": later blocks are ignored";
        EXPECT_EQ(hooks.frames, 0) << c.name;
        EXPECT_EQ(hooks.headers, 0) << c.name;
    }
}

TEST(MovieIntakeTest, DeclaredLengthBoundsThePlainFile)
{
    std::vector<uint8_t> file = plainOf(2);
    std::vector<uint8_t> longer = file;
    longer.insert(longer.end(), 100, 0xCC);
    RecordingHooks hooks;
    MovieIntake intake(hooks);
    feed(intake, longer, 17);
    EXPECT_EQ(intake.present(), static_cast<int32_t>(file.size()));
    EXPECT_TRUE(intake.isComplete());
    // Reads one byte past the movie's end, so the buffer must extend beyond the declared length
    // and be zero there; a 0xCC would mean the surplus had been copied in.
    EXPECT_EQ(intake.data()[file.size()], 0) << "the extra bytes were dropped";
}

TEST(MovieIntakeTest, HugeDeclaredLengthCostsNothingUntilBytesArrive)
{
    MovieHeaderSpec h;
    // Only 255 below the largest signed 32-bit value, so it is still accepted as a length, unlike
    // the 0xFFFFFFFF of the bad headers.
    h.declaredLength = 0x7FFFFF00u;
    MovieWriter w(h);
    w.frameLabel("a label long enough to pass the security step's 35 bytes");
    w.frameBreak();
    std::vector<uint8_t> file = w.finish(false);
    RecordingHooks hooks;
    MovieIntake intake(hooks);
    intake.pushData(file.data(), file.size());
    // Being refused the address space is a property of the machine, not a failure of the intake,
    // so the test steps aside instead of failing.
    if (intake.status() == kIntakeOutOfMemory)
        GTEST_SKIP() << "this machine refuses to reserve 2 GB of address space";
    ASSERT_EQ(intake.status(), kIntakeOk);
    EXPECT_FALSE(intake.isComplete());
    EXPECT_EQ(intake.framesLoaded(), 0);
}

TEST(MovieIntakeTest, CompressedDataTruncatedDamagedAndFollowedByJunk)
{
    std::vector<uint8_t> file = makeMovie(true, 4);
    std::vector<uint8_t> plain = plainOf(4);

    {  // truncated: stops where the data stops, no error
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        feed(intake, std::vector<uint8_t>(file.begin(), file.end() - 30), 9);
        EXPECT_EQ(intake.status(), kIntakeOk);
        EXPECT_FALSE(intake.isComplete());
        EXPECT_LT(intake.framesLoaded(), 4);
    }
    {  // damaged: the zlib header check fails
        std::vector<uint8_t> bad = file;
        // Byte 8 is the first of the zlib stream, right after the eight header bytes that stay
        // uncompressed. Flipping it spoils the zlib header, so inflating fails before any output.
        bad[8] ^= 0xFF;
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        feed(intake, bad, 64);
        EXPECT_EQ(intake.status(), kIntakeInflateError);
    }
    {  // damaged in the middle of the deflate data
        std::vector<uint8_t> bad = file;
        // Starts beyond the two-byte zlib header at 8 and 9 and stops before the checksum at the
        // end, so only deflate data is hit. Where inflating notices depends on the data, so the
        // test asks only that the status is not OK.
        for (size_t i = 14; i < bad.size() - 8; i += 3)
            bad[i] ^= 0x5A;
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        feed(intake, bad, 64);
        EXPECT_NE(intake.status(), kIntakeOk);
    }
    {  // bytes after the end of the zlib stream are ignored
        std::vector<uint8_t> extra = file;
        // Fifty bytes in blocks of seven mean that whole blocks arrive after the zlib stream has
        // ended, not just a tail in its last block.
        extra.insert(extra.end(), 50, 0x99);
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        feed(intake, extra, 7);
        EXPECT_EQ(intake.status(), kIntakeOk);
        EXPECT_TRUE(intake.isComplete());
        EXPECT_EQ(std::memcmp(intake.data(), plain.data(), plain.size()), 0);
    }
}

TEST(MovieIntakeTest, TagsRunningPastTheDataAndMalformedHeaders)
{
    {  // a tag whose length runs past the declared length: never counted, no quit
        MovieWriter w;
        w.frameLabel("padding past the security step's 35 bytes");
        w.frameBreak();
        // The low six bits of 0x3F are all set, which announces a four-byte length: 00 10 00 00 is
        // 0x1000, or 4096. The FrameBreak written next lies inside that claimed payload, so it
        // must not count and framesLoaded stays 0.
        w.rawBytes({0x3F, 0x00, 0x00, 0x10, 0x00, 0x00});  // TimelineEnd claiming 4096 bytes
        w.frameBreak();
        std::vector<uint8_t> file = w.finish(false);
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        // Holding back the last byte keeps the movie short of its declared length, so it cannot be
        // taken as complete and the count has to come from walking the tags.
        feed(intake, std::vector<uint8_t>(file.begin(), file.end() - 1), 5);
        EXPECT_EQ(intake.framesLoaded(), 0);
        EXPECT_EQ(hooks.quits, 0);
    }
    {  // a long length above 0x7fffffff: the player quits, once
        MovieWriter w;
        w.frameBreak();
        // 0x7F 0x00 is code 1, a FrameBreak, in the long form, and its length reads 0x80000000,
        // one above the limit. The scan must stop here: blocks of three bytes keep arriving
        // afterwards, and a tag examined again would ask to quit again.
        w.rawBytes({0x7F, 0x00, 0x00, 0x00, 0x00, 0x80});
        w.frameBreak();
        std::vector<uint8_t> file = w.finish(false);
        file.insert(file.end(), 40, 0);
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        // Declare more bytes than we send so the scan walks the tags.
        uint32_t declared = static_cast<uint32_t>(file.size() + 100);
        // Bytes 4 to 7 of the header hold the declared length.
        std::memcpy(file.data() + 4, &declared, 4);
        feed(intake, file, 3);
        EXPECT_EQ(intake.framesLoaded(), 0);
        EXPECT_EQ(hooks.quits, 1);
    }
}

TEST(MovieIntakeTest, FrameIntervals)
{
    // Intervals are 1000 over the 8.8 rate, cut to whole milliseconds: 0x1E00 is 30, giving 33;
    // 0xFFFF is just under 256, giving 3. A rate of 0 has no quotient and answers 1.
    struct Case {
        uint16_t rate;
        int32_t interval;
    } cases[] = {{0, 1}, {0x0C00, 83}, {0x1E00, 33}, {0x0100, 1000}, {0xFFFF, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file = makeMovie(false, 1, 8, c.rate);
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        intake.streamData(file.data(), file.size());
        // The 8.8 rate is handed out as 16.16, so 0x0C00 becomes 0x0C0000, still 12.
        EXPECT_EQ(intake.frameRate(), c.rate << 8);
        EXPECT_EQ(intake.frameInterval(), c.interval) << c.rate;
    }
}

TEST(MovieIntakeTest, MovieAttributesReachTheSecurityStepAndARefusalStopsTheLoad)
{
    MovieWriter w;
    w.movieAttributes(1);
    w.frameBreak();
    w.frameBreak();
    std::vector<uint8_t> file = w.finish();
    {
        RecordingHooks hooks;
        MovieIntake intake(hooks);
        // Byte by byte, the attributes tag is incomplete for several calls; the security step must
        // wait for its value and then run only once.
        feed(intake, file, 1);
        EXPECT_EQ(hooks.securityCalls, 1);
        EXPECT_EQ(hooks.attributesSeen, 1u);
        EXPECT_EQ(intake.attributes(), 1u);
    }
    {
        RecordingHooks hooks;
        // After the refusal the rest of the file is still fed, yet no frame is counted, the URL
        // variables are not decoded and the question is not asked again.
        hooks.allow = false;
        MovieIntake intake(hooks);
        feed(intake, file, 1);
        EXPECT_EQ(hooks.securityCalls, 1);
        EXPECT_EQ(hooks.frames, 0);
        EXPECT_EQ(hooks.urlVariables, 0);
    }
}

TEST(MovieIntakeTest, SniffingOtherContent)
{
    const std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0};
    const std::vector<uint8_t> mp3 = {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3, 4, 0xFF, 0xFB, 0x90, 0x00};
    // Holds the same MP3 bytes four places in, with valid headers 8 bytes apart, so a search
    // beyond the start would find them; the expected kind is still Unknown.
    const std::vector<uint8_t> riff = {'r', 'i', 'f', 'f', 0xFF, 0xFB, 0x90, 0x00, 1, 2, 3, 4, 0xFF, 0xFB, 0x90, 0x00};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Such content has no movie header to give a version, so the inherited one decides: the
        // same PNG bytes are recognised at 8 but not at 7.
        int32_t version;
        uint32_t loadFlags;
        ContentKind kind;
        std::optional<WrapFormat> wrap;
        LoadTarget target = LoadTarget::None;
    } cases[] = {
        {"PNG at version 8", png, 8, 0, ContentKind::Png, WrapFormat::Png},
        {"PNG at version 7", png, 7, 0, ContentKind::Unknown, {}},
        {"JPEG at version 5", jpeg, 5, 0, ContentKind::Jpeg, WrapFormat::Jpeg},
        {"GIF at version 8", gif, 8, 0, ContentKind::Gif, WrapFormat::Gif},
        {"MP3 event sound", mp3, 8, MovieIntake::kLoadEventSound, ContentKind::EventMp3, WrapFormat::EventMp3},
        {"MP3 for variables", mp3, 8, 0, ContentKind::Unknown, {}, LoadTarget::Path},
        {"RIFF is never MP3", riff, 8, MovieIntake::kLoadEventSound, ContentKind::Unknown, {}},
    };
    for (const Case& c : cases) {
        RecordingHooks hooks;
        hooks.inherited = c.version;
        hooks.target = c.target;
        // Matches the mp3 bytes above, where a second header follows 8 bytes after the first.
        hooks.mp3Frame = 8;
        MovieIntake intake(hooks);
        intake.setLoadFlags(c.loadFlags);
        // Blocks of three split the signatures, so recognition has to work on what has been
        // gathered and not on a single block.
        feed(intake, c.bytes, 3);
        EXPECT_EQ(intake.kind(), c.kind) << c.name;
        EXPECT_EQ(intake.contentCount(), c.bytes.size()) << c.name;
        // Wrapping happens here, once all bytes are in. Unrecognised content is gathered just the
        // same, but is dropped without a wrapContent call, and the buffer is released either way.
        intake.endBufferedContent();
        if (c.wrap) {
            ASSERT_EQ(hooks.wrapped.size(), 1u) << c.name;
            EXPECT_EQ(hooks.wrapped[0], *c.wrap) << c.name;
        } else {
            EXPECT_TRUE(hooks.wrapped.empty()) << c.name;
        }
        EXPECT_EQ(intake.contentBuffer(), nullptr) << c.name;
    }
}

TEST(MovieIntakeTest, TextForAScriptObjectIsGatheredAndHandedOverTerminated)
{
    RecordingHooks hooks;
    hooks.target = LoadTarget::ScriptObject;
    MovieIntake intake(hooks);
    std::string xml = "<?xml version=\"1.0\"?><a>" + std::string(5000, 'x') + "</a>";
    feed(intake, std::vector<uint8_t>(xml.begin(), xml.end()), 700);
    EXPECT_EQ(intake.kind(), ContentKind::Movie);
    EXPECT_EQ(intake.present(), static_cast<int32_t>(xml.size()));
    // Leads to finishText above, which checks the terminator. The terminator is not part of
    // present(), and the intake gives up its buffer once the text is handed over.
    intake.finishLoad(true);
    EXPECT_TRUE(hooks.textSuccess);
    EXPECT_EQ(hooks.text, xml);
    EXPECT_EQ(intake.data(), nullptr);
}

TEST(MovieIntakeTest, AStreamedMp3WithoutALengthGrowsItsMovieWithoutCopyingItPerBlock)
{
    // An MP3 streamed without an announced length (a live stream) grows the movie it is
    // wrapped into block by block: the movie's buffer must grow by more than the block, or
    // each block copies everything before it and a long stream stalls the player.
    struct WrappingHooks : RecordingHooks {
        // Set after construction, because the intake needs its hooks first; it must be in place
        // before the first block, as wrapMp3 goes through it.
        MovieIntake* intake = nullptr;
        int moves = 0;
        // Re-enters the intake from within streamData: raw MP3 comes in through streamData, and
        // what it is wrapped into goes back through pushData. Here the bytes pass unchanged, so
        // positions in the movie equal positions in the stream.
        void wrapMp3(const uint8_t* bytes, size_t n) override { intake->pushData(bytes, n); }
        void dataMoved(const uint8_t*) override { ++moves; }
    };
    // -1 stands for no announced length; 1000 is one that the first block already uses up, so
    // growth past a wrong announcement is covered too.
    for (int32_t announced : {-1, 1000}) {
        WrappingHooks hooks;
        hooks.mp3Frame = 100;
        MovieIntake intake(hooks);
        hooks.intake = &intake;
        intake.setTotalBytes(announced);
        std::vector<uint8_t> block(1000, 0x55);
        for (size_t at = 0; at < block.size(); at += 100) {
            block[at] = 0xFF;
            block[at + 1] = 0xFB;
        }
        constexpr int kBlocks = 4000;
        for (int i = 0; i < kBlocks; ++i) {
            // Marks each block with the low eight bits of its number, outside the two bytes the
            // fake parser checks. Block 397 carries 397 - 256 = 141, and the loop at the end looks
            // for it at offset 397002.
            block[2] = uint8_t(i);
            intake.streamData(block.data(), block.size());
        }
        ASSERT_EQ(intake.kind(), ContentKind::StreamMp3) << announced;
        ASSERT_EQ(intake.present(), kBlocks * 1000) << announced;
        // Growing by one block at a time could move the buffer up to 4000 times; doubling from
        // 1000 bytes reaches the 4,000,000 in 12 steps, so 64 leaves room for other growth rules.
        EXPECT_LT(hooks.moves, 64) << announced;
        for (int i = 0; i < kBlocks; i += 397)
            EXPECT_EQ(intake.data()[i * 1000 + 2], uint8_t(i)) << announced << " block " << i;
    }
}

TEST(MovieIntakeTest, DeferredFinishWaitsForTheSecurityAnswer)
{
    std::vector<uint8_t> file = plainOf(1);
    RecordingHooks hooks;
    MovieIntake intake(hooks);
    intake.streamData(file.data(), file.size());
    // Must come before finishLoad, which then only notes the finish; resumeFinish carries it out.
    // The second resume finds nothing pending and must not finish the movie twice.
    intake.deferFinish();
    intake.finishLoad(true);
    EXPECT_EQ(hooks.movieFinishes, 0);
    intake.resumeFinish(true);
    EXPECT_EQ(hooks.movieFinishes, 1);
    EXPECT_TRUE(intake.loadFinished());
    intake.resumeFinish(true);
    EXPECT_EQ(hooks.movieFinishes, 1);
}

TEST(MovieIntakeTest, VersionIsInheritedUntilTheHeaderArrives)
{
    RecordingHooks hooks;
    hooks.inherited = 6;
    MovieIntake intake(hooks);
    EXPECT_EQ(intake.version(), 6);
    std::vector<uint8_t> file = makeMovie(false, 1, 5);
    // Eight bytes are enough for the version to be the movie's own. Closing forgets the header, so
    // the inherited version and the length of -1 come back.
    intake.streamData(file.data(), 8);
    EXPECT_EQ(intake.version(), 5);
    EXPECT_FALSE(intake.atLeastVersion7());
    intake.close();
    EXPECT_EQ(intake.version(), 6);
    EXPECT_EQ(intake.length(), -1);
}

} // namespace
} // namespace vx
