// Round trips from our writer's record encoders through the player's reader, and the
// reader's refusals at tag and buffer bounds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "movie/records/StreamReader.h"
#include "runtime/CString.h"
#include "tools/writer/MovieRecords.h"
#include "tools/writer/MovieWriter.h"

namespace vx {
namespace {

// The default limit of -2 stands for the whole vector; any other value, -1 included, goes to
// attach as it is.
StreamReader readerOver(const std::vector<uint8_t>& bytes, int32_t limit = -2)
{
    StreamReader r;
    r.attach(bytes.data(), 0, 8, limit == -2 ? static_cast<int32_t>(bytes.size()) : limit);
    return r;
}

// Writes one tag of each size with an empty tag of code 1 behind it, which must be found at
// tagEnd. Lengths up to 62 fit the low six bits of the code word and give a header of 2 bytes. The
// value 63 there marks the long form, so a body of exactly 63 bytes already needs the u32 length
// and a header of 6.
TEST(StreamReaderTest, TagHeadersShortAndLong)
{
    struct Case {
        size_t body;
        bool forceLong;
        int32_t headerSize;
        // The last case sets code 21 without forceLong and still expects 6 bytes: the writer picks
        // the long form for that code by itself.
        uint16_t code = 777;
    } cases[] = {{0, false, 2}, {62, false, 2}, {63, false, 6}, {5, true, 6}, {300, false, 6}, {5, false, 6, 21}};
    for (const Case& c : cases) {
        TimelineWriter w;
        w.tag(c.code, std::vector<uint8_t>(c.body, 0xAB), c.forceLong);
        w.tag(1, {});
        std::vector<uint8_t> bytes = w.bytes();
        StreamReader r = readerOver(bytes);
        ASSERT_EQ(r.readTagHeader(static_cast<int32_t>(bytes.size())), c.code) << c.body;
        EXPECT_EQ(r.tagStart(), 0);
        EXPECT_EQ(r.position, c.headerSize);
        EXPECT_EQ(r.tagEnd(), c.headerSize + static_cast<int32_t>(c.body));
        r.position = r.tagEnd();
        EXPECT_EQ(r.readTagHeader(static_cast<int32_t>(bytes.size())), 1);
    }
}

// An incomplete tag leaves the position where it was, so the same call can be made again once more
// bytes are there. The argument is the end offset of the bytes available so far, which may lie
// below the reader's limit.
TEST(StreamReaderTest, TagHeadersIncompleteAndMalformed)
{
    // Long form: 63 in the length bits and then the u32 length.
    std::vector<uint8_t> longTag = {0x3F, 0x03, 10, 0, 0, 0, 1, 2, 3};  // code 12, body 10
    StreamReader r = readerOver(longTag);
    EXPECT_EQ(r.readTagHeader(5), StreamReader::kTagIncomplete) << "only three length bytes";
    EXPECT_EQ(r.position, 0);
    // The 6-byte header is whole here, but only 3 of the 10 body bytes are available.
    EXPECT_EQ(r.readTagHeader(9), StreamReader::kTagIncomplete) << "body incomplete";
    EXPECT_EQ(r.position, 0);
    EXPECT_EQ(r.readTagHeader(1), StreamReader::kTagIncomplete);

    // Code 0 with the length 0x80000000, which is 2^31 and too large for a signed 32-bit offset.
    // It is malformed and not incomplete, as no further bytes could finish it.
    std::vector<uint8_t> huge = {0x3f, 0, 0, 0, 0, 0x80};
    r = readerOver(huge);
    EXPECT_EQ(r.readTagHeader(6), StreamReader::kTagMalformed);

    // 0x0040 is a valid empty tag of code 1, so the refusals below come from the position alone.
    std::vector<uint8_t> any = {0x40, 0};
    r = readerOver(any);
    r.position = -1;
    EXPECT_EQ(r.readTagHeader(2), StreamReader::kTagMalformed);
    r.position = 3;  // beyond the limit of 2
    EXPECT_EQ(r.readTagHeader(2), StreamReader::kTagMalformed);
    EXPECT_EQ(r.position, 3);
}

// The fifth number of a record asks for a field width; 0 leaves the writer to find it from the
// values. A rectangle takes 5 bits for the width and then four fields, rounded up to whole bytes:
// 11000 needs 14 bits and a sign, so 5 + 4 * 15 = 65 bits fill 9 bytes.
TEST(StreamReaderTest, RectanglesRoundTrip)
{
    struct Case {
        RectRecord rect;
        size_t bytes;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 1},                  // 0-bit fields: one byte
        {{0, 0, 0, 0, 15}, 9},                 // 5 + 60 bits
        {{-16384, 16383, -1, 1, 0}, 9},        // 15-bit fields by value
        {{0, 11000, 0, 8000, 0}, 9},
        {{-0x40000000, 0x3fffffff, 5, -5, 0}, 17},  // 31-bit fields
    };
    for (const Case& c : cases) {
        ByteWriter w;
        writeRect(w, c.rect);
        w.u8(0xEE);  // a marker after the record
        std::vector<uint8_t> bytes = w.take();
        ASSERT_EQ(bytes.size(), c.bytes + 1);
        StreamReader r = readerOver(bytes);
        Rect out;
        r.readRect(out);
        EXPECT_EQ(out.xmin, c.rect.xmin);
        EXPECT_EQ(out.xmax, c.rect.xmax);
        EXPECT_EQ(out.ymin, c.rect.ymin);
        EXPECT_EQ(out.ymax, c.rect.ymax);
        EXPECT_EQ(r.position, static_cast<int32_t>(c.bytes)) << "the reader fetched ahead but gave bytes back";
        EXPECT_EQ(r.takeU8(), 0xEE);
        EXPECT_FALSE(r.overran());
    }
}

// Fields are taken from the high bit of a byte downwards: 0xF8 begins with five ones, which are -1
// signed and 31 unsigned. Widths of zero or below give 0.
TEST(StreamReaderTest, BitFields)
{
    std::vector<uint8_t> bytes = {0xF8, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
    StreamReader r = readerOver(bytes);
    EXPECT_EQ(r.readSignedBits(5), -1);
    r = readerOver(bytes);
    EXPECT_EQ(r.readBits(5), 31u);
    EXPECT_EQ(r.readBits(0), 0u);
    EXPECT_EQ(r.readSignedBits(-3), 0);
    r = readerOver(bytes);
    r.position = 4;
    EXPECT_EQ(static_cast<uint32_t>(r.readSignedBits(32)), 0xDEADBEEFu);
    // A field spanning the fetched word and the next one.
    r = readerOver(bytes);
    // After 28 bits, the next 8 are the last four zeros of the first word and the high half of
    // 0xDE, which make 0x0D.
    r.readBits(28);
    EXPECT_EQ(r.readBits(8), 0x0Du);
}

// Scale and rotation are 16.16 fixed point: 0x18000 is 1.5 and -0x8000 is -0.5. A record without
// scale must come back with 0x10000, which is 1, in a and d, while absent rotation gives 0 in b
// and c.
TEST(StreamReaderTest, MatricesRoundTrip)
{
    MatrixRecord plain;
    plain.tx = 100;
    plain.ty = -20;
    MatrixRecord scaled = plain;
    scaled.hasScale = true;
    scaled.scaleX = 0x18000;
    scaled.scaleY = -0x8000;
    MatrixRecord rotated = plain;
    rotated.hasRotate = true;
    rotated.rotate0 = 0xB505;
    rotated.rotate1 = -0xB505;
    MatrixRecord both = scaled;
    both.hasRotate = true;
    both.rotate0 = 1;
    both.rotate1 = -0x40000000;  // the widest field: 31 bits
    MatrixRecord zero;
    for (const MatrixRecord& m : {plain, scaled, rotated, both, zero}) {
        ByteWriter w;
        writeMatrix(w, m);
        w.u8(0x5A);
        std::vector<uint8_t> bytes = w.take();
        StreamReader r = readerOver(bytes);
        Matrix out;
        // Starts from the other form, so the check below holds only if readMatrix sets Fixed
        // itself.
        out.form = MatrixForm::Float;
        r.readMatrix(out);
        EXPECT_EQ(out.form, MatrixForm::Fixed);
        EXPECT_EQ(out.a, m.hasScale ? m.scaleX : 0x10000);
        EXPECT_EQ(out.d, m.hasScale ? m.scaleY : 0x10000);
        EXPECT_EQ(out.b, m.hasRotate ? m.rotate0 : 0);
        EXPECT_EQ(out.c, m.hasRotate ? m.rotate1 : 0);
        EXPECT_EQ(out.tx, m.tx);
        EXPECT_EQ(out.ty, m.ty);
        EXPECT_EQ(r.position, static_cast<int32_t>(bytes.size() - 1));
        EXPECT_EQ(r.takeU8(), 0x5A);
    }
}

// A multiplier of 256 and an added 0 leave a channel unchanged, so these must come back for each
// part the record lacks. With alpha false the alpha terms are not carried: the 64 and 200 of the
// full record return as 256 and 0.
TEST(StreamReaderTest, ColorTransformsInBothForms)
{
    CxformRecord full;
    full.hasMul = full.hasAdd = true;
    full.redMul = 128;
    full.greenMul = -256;
    full.blueMul = 512;
    full.alphaMul = 64;
    full.redAdd = -255;
    full.greenAdd = 10;
    full.blueAdd = 0;
    full.alphaAdd = 200;
    CxformRecord addOnly;
    addOnly.hasAdd = true;
    addOnly.redAdd = 1;
    addOnly.alphaAdd = -16000;
    CxformRecord none;
    for (bool alpha : {false, true}) {
        for (const CxformRecord& c : {full, addOnly, none}) {
            ByteWriter w;
            writeColorTransform(w, c, alpha);
            w.u8(0x77);
            std::vector<uint8_t> bytes = w.take();
            StreamReader r = readerOver(bytes);
            ColorTransform out;
            r.readColorTransform(out, alpha);
            EXPECT_EQ(out.flags, (c.hasMul ? 1u : 0u) | (c.hasAdd ? 2u : 0u));
            EXPECT_EQ(out.redMul, c.hasMul ? c.redMul : 256);
            EXPECT_EQ(out.greenMul, c.hasMul ? c.greenMul : 256);
            EXPECT_EQ(out.blueMul, c.hasMul ? c.blueMul : 256);
            EXPECT_EQ(out.alphaMul, c.hasMul && alpha ? c.alphaMul : 256);
            EXPECT_EQ(out.redAdd, c.hasAdd ? c.redAdd : 0);
            EXPECT_EQ(out.greenAdd, c.hasAdd ? c.greenAdd : 0);
            EXPECT_EQ(out.blueAdd, c.hasAdd ? c.blueAdd : 0);
            EXPECT_EQ(out.alphaAdd, c.hasAdd && alpha ? c.alphaAdd : 0);
            EXPECT_EQ(r.takeU8(), 0x77);
        }
    }
}

// Three colours are read in turn from ten bytes: three bytes, four with alpha, then three. Packed,
// red is the lowest byte and alpha the highest; where no alpha byte is read, the alpha is 0xFF.
TEST(StreamReaderTest, ColoursPackedAndWide)
{
    std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33};
    StreamReader r = readerOver(bytes);
    uint32_t packed;
    r.readRgb(packed, false);
    EXPECT_EQ(packed, 0xFF332211u);
    r.readRgb(packed, true);
    EXPECT_EQ(packed, 0x44332211u);
    WidePixel wide;
    r.readWideColor(wide, false);
    EXPECT_EQ(wide, (WidePixel{0x33, 0x22, 0x11, 0xFF}));  // blue, green, red, alpha in memory
    uint16_t raw[4];
    // Views the pixel as four 16-bit numbers in memory order. The channels keep their 8-bit
    // values: blue is 0x33, not widened to 0x3333.
    std::memcpy(raw, &wide, sizeof raw);
    EXPECT_EQ(raw[0], 0x33);
    EXPECT_EQ(raw[3], 0xFF);
}

TEST(StreamReaderTest, BoundedReadsStopAtTagEndAndLimit)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 'a', 'b', 'c'};
    StreamReader r = readerOver(bytes);
    r.setTagEnd(3);
    uint8_t out[8] = {};
    EXPECT_EQ(r.readBytes(out, 8), 3) << "copies only up to the tag end";
    EXPECT_EQ(r.position, 3);
    EXPECT_EQ(r.readBytes(out, 2), 0);

    r = readerOver(bytes);
    r.position = 5;
    // No zero follows the three letters, so only the pointer and the position are checked here.
    // The text is compared through the terminated copy below.
    const char* s = r.readCString();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(r.position, 8) << "an unterminated string stops at the limit";
    EXPECT_EQ(r.readCString(), nullptr);
    r.position = 5;
    char* copy = r.copyCString();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    textFree(copy);

    r = readerOver(bytes);
    // One byte is left, too few for either integer: the result is 0 and the position stays, unlike
    // the take calls in the next test, which use what there is.
    r.position = 7;
    EXPECT_EQ(r.readU16(), 0);
    EXPECT_EQ(r.position, 7);
    EXPECT_EQ(r.readU32(), 0u);
    r.position = -1;
    EXPECT_EQ(r.readU16(), 0);
    EXPECT_EQ(r.readCString(), nullptr);
}

TEST(StreamReaderTest, PlainReadsPastTheLimitReadZerosAndFlagOverrun)
{
    // A rectangle claiming 31-bit fields in a 3-byte buffer: the bit fetch must not
    // touch bytes beyond it (the sanitizer build checks that) and the overrun sticks.
    std::vector<uint8_t> heap(3);
    // Five leading ones announce 31-bit fields, so the rectangle claims 5 + 4 * 31 = 129 bits
    // where the buffer has 24.
    heap[0] = 0xFF;
    heap[1] = 0xFF;
    heap[2] = 0xFF;
    StreamReader r = readerOver(heap);
    Rect out;
    r.readRect(out);
    EXPECT_TRUE(r.overran());
    EXPECT_EQ(r.takeU32(), 0u);
    EXPECT_TRUE(r.overran());

    r = readerOver(heap);
    EXPECT_EQ(r.takeU16(), 0xFFFF);
    EXPECT_FALSE(r.overran());
    // The one byte left becomes the low byte, and the missing high byte reads as zero.
    EXPECT_EQ(r.takeU16(), 0x00FF);
    EXPECT_TRUE(r.overran());
}

// Point i lies at i * 1000 with a right level of 32768 - i, so the eighth and last one kept is at
// 7000 with 32761. The reader must still step over the other two, or the next read would begin
// inside the envelope.
TEST(StreamReaderTest, SoundInfoKeepsEightEnvelopePoints)
{
    SoundInfoRecord s;
    s.syncFlags = 0x3;
    s.inPoint = 44100;
    s.loopCount = 7;
    s.envelope.emplace();
    for (uint32_t i = 0; i < 10; ++i)
        s.envelope->push_back({i * 1000, uint16_t(i), uint16_t(32768 - i)});
    ByteWriter w;
    writeSoundInfo(w, s);
    w.u8(0x99);
    std::vector<uint8_t> bytes = w.take();
    StreamReader r = readerOver(bytes);
    SoundInfo info;
    r.readSoundInfo(&info);
    EXPECT_EQ(info.syncFlags, 3);
    EXPECT_EQ(info.inPoint, 44100u);
    EXPECT_EQ(info.outPoint, 0u);
    EXPECT_EQ(info.loopCount, 7);
    EXPECT_EQ(info.envelopeCount, 8);
    EXPECT_EQ(info.envelope[7].position, 7000u);
    EXPECT_EQ(info.envelope[7].right, 32768 - 7);
    EXPECT_EQ(r.takeU8(), 0x99) << "all ten points were consumed";
}

} // namespace
} // namespace vx

#include "movie/records/TagCodes.h"

namespace vx {
namespace {

// Code 16 has no name and its pass is Skipped. 1023 is the highest code that fits the ten bits
// above the length in a tag's code word.
TEST(TagCodesTest, NamesAndPasses)
{
    EXPECT_STREQ(tagName(26), "PlaceChar2");
    EXPECT_EQ(tagName(16), nullptr);
    EXPECT_EQ(tagPass(0), TagPass::Define) << "TimelineEnd";
    EXPECT_EQ(tagPass(1), TagPass::Control) << "FrameBreak";
    EXPECT_EQ(tagPass(59), TagPass::Control) << "SpriteInitScript";
    EXPECT_EQ(tagPass(69), TagPass::Define) << "MovieAttributes";
    EXPECT_EQ(tagPass(80), TagPass::Define) << "an earlier ShapeDef4 code";
    EXPECT_EQ(tagPass(16), TagPass::Skipped);
    EXPECT_EQ(tagPass(1023), TagPass::Skipped);
}

} // namespace
} // namespace vx
