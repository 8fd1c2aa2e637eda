// The H.263 codec: code tables, picture headers, encoder-decoder round trips (the decoder
// must show exactly the encoder's reconstruction), deblocking, and damaged frames.

#include "media/video/h263/H263Deblocking.h"
#include "media/video/h263/H263Decoder.h"
#include "media/video/h263/H263Encoder.h"
#include "media/video/h263/H263Tables.h"
#include "platform/ThreadStart.h"
#include "tools/video/H263Streams.h"
#include "tools/video/TestPictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx::video {
namespace {

using testvideo::EncodedFrame;
using testvideo::H263StreamOptions;

// Every table is a prefix code and every symbol decodes back to itself.
TEST(H263Tables, PrefixCodesDecodeEverySymbol)
{
    const h263::VlcTable* tables[] = {&h263::mcbpcIntraTable(), &h263::mcbpcInterTable(), &h263::cbpyTable(),
                                      &h263::mvdTable(), &h263::tcoefTable()};
    for (const h263::VlcTable* t : tables) {
        for (int32_t s = t->first(); s < t->first() + t->count(); ++s) {
            for (int32_t o = t->first(); o < t->first() + t->count(); ++o) {
                if (o == s)
                    continue;
                h263::VlcCode a = t->codeOf(s), b = t->codeOf(o);
                if (a.length <= b.length) {
                    ASSERT_NE(a.code, b.code >> (b.length - a.length)) << "symbols " << s << " and " << o;
                }
            }
            uint8_t bytes[8] = {};
            BitReader w;
            w.initWrite(bytes, sizeof bytes);
            h263::VlcCode c = t->codeOf(s);
            w.writeBits(c.code, c.length);
            w.writeBits(1, 1);
            BitReader r;
            r.initRead(bytes, sizeof bytes);
            int32_t decoded = -999;
            ASSERT_TRUE(t->decode(r, decoded));
            EXPECT_EQ(decoded, s);
        }
    }
    EXPECT_EQ(h263::tcoefSymbol(0, 26, 1), 57);
    EXPECT_EQ(h263::tcoefSymbol(1, 40, 1), 101);
    EXPECT_EQ(h263::tcoefSymbol(0, 0, 13), -1);
    EXPECT_EQ(h263::dequantize(4, 1), 11);   // 4 x 3 - 1 for an even quantiser
    EXPECT_EQ(h263::dequantize(5, -2), -25);
    EXPECT_EQ(h263::dequantize(31, 1023), 2047);
}

std::vector<uint8_t> headerBits(std::initializer_list<std::pair<uint32_t, int32_t>> fields)
{
    std::vector<uint8_t> bytes(32, 0);
    BitReader w;
    w.initWrite(bytes.data(), bytes.size());
    for (auto [value, n] : fields)
        w.writeBits(value, n);
    bytes.resize((w.bitsWritten() + 7) / 8);
    return bytes;
}

TEST(H263Header, SizesAndRefusals)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t result, width, height;
    };
    std::vector<Case> cases = {
        {headerBits({{1, 17}, {0, 5}, {0, 8}, {5, 3}, {0, 2}, {0, 1}, {10, 5}, {0, 1}}), 0, 320, 240},
        {headerBits({{1, 17}, {1, 5}, {0, 8}, {0, 3}, {100, 8}, {60, 8}, {1, 2}, {0, 1}, {10, 5}, {0, 1}}), 0, 100, 60},
        {headerBits({{1, 17}, {1, 5}, {0, 8}, {1, 3}, {400, 16}, {300, 16}, {1, 2}, {0, 1}, {10, 5}, {1, 1}, {7, 8},
                     {0, 1}}),
         0, 400, 300},
        {headerBits({{1, 17}, {2, 5}}), kH263InvalidData, 0, 0},                     // version 2
        {headerBits({{1, 16}}), kH263InvalidData, 0, 0},                             // fewer than 17 bits
        {headerBits({{3, 17}, {0, 5}}), kH263InvalidData, 0, 0},                     // start code
        {headerBits({{1, 17}, {0, 5}, {0, 8}, {7, 3}, {0, 8}}), kH263InvalidData, 0, 0},  // size code 7
        {headerBits({{1, 17}, {0, 5}, {0, 8}, {2, 3}, {0, 2}}), kH263DataExhausted, 0, 0},  // cut short
        {headerBits({{1, 17}, {0, 5}, {0, 8}, {2, 3}, {0, 2}, {0, 1}, {0, 5}, {0, 1}}), kH263InvalidData, 0, 0},
    };
    auto decoder = H263Decoder::create(320, 240);
    ASSERT_TRUE(decoder);
    for (size_t i = 0; i < cases.size(); ++i) {
        H263PictureType type;
        int32_t w = -1, h = -1;
        EXPECT_EQ(decoder->readHeader(cases[i].bytes.data(), cases[i].bytes.size(), type, w, h), cases[i].result)
            << "case " << i;
        if (cases[i].result == 0) {
            EXPECT_EQ(w, cases[i].width);
            EXPECT_EQ(h, cases[i].height);
        }
    }
    EXPECT_FALSE(H263Decoder::create(4097, 16));
    EXPECT_FALSE(H263Decoder::create(0, 16));
}

// The decoder's picture (padded area) equals the encoder's reconstruction, frame by frame.
void expectDecodesToReconstruction(const H263StreamOptions& options, const std::vector<EncodedFrame>& frames)
{
    auto decoder = H263Decoder::create(options.width, options.height);
    ASSERT_TRUE(decoder);
    decoder->setDeblocking(H263Deblocking::Never);
    int32_t pw = (options.width + 15) & ~15, ph = (options.height + 15) & ~15;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(decoder->decode(frames[i].bytes.data(), frames[i].bytes.size(), nullptr), 0) << "frame " << i;
        const VideoCodecHandle& h = decoder->handle();
        EXPECT_EQ(testvideo::psnr16(frames[i].y.data(), pw, static_cast<const uint16_t*>(h.planes.y), h.yStride, pw, ph),
                  99.0)
            << "frame " << i;
        EXPECT_EQ(testvideo::psnr16(frames[i].u.data(), pw / 2, static_cast<const uint16_t*>(h.planes.u), h.uvStride,
                                    pw / 2, ph / 2),
                  99.0)
            << "frame " << i;
    }
}

TEST(H263RoundTrip, DecoderShowsTheEncodersReconstruction)
{
    struct Case {
        int32_t width, height, quality, keyInterval;
        bool search;
    };
    // Odd sizes (padded to macroblocks), the fixed size codes, motion search with four
    // vectors, and key frames in the middle.
    const Case cases[] = {{176, 144, 60, 0, false}, {100, 60, 90, 0, true}, {33, 17, 20, 3, true},
                          {320, 240, 40, 0, true},  {400, 300, 75, 4, false}};
    for (const Case& c : cases) {
        H263StreamOptions o;
        o.width = c.width;
        o.height = c.height;
        o.quality = c.quality;
        o.keyInterval = c.keyInterval;
        o.motionSearch = c.search;
        o.frames = 7;
        o.speed = 3;
        std::vector<EncodedFrame> frames = testvideo::encodeH263Stream(o);
        ASSERT_EQ(frames.size(), 7u);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " q" << c.quality);
        expectDecodesToReconstruction(o, frames);
    }
}

TEST(H263RoundTrip, PictureTypesAndQualityByQuantiser)
{
    // The stream's settings: 0, 2, 1, 2, 1 ...
    H263StreamOptions o;
    o.frames = 5;
    std::vector<EncodedFrame> frames = testvideo::encodeH263Stream(o);
    ASSERT_EQ(frames.size(), 5u);
    const H263PictureType expected[] = {H263PictureType::Intra, H263PictureType::Disposable, H263PictureType::Inter,
                                        H263PictureType::Disposable, H263PictureType::Inter};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(frames[i].type, expected[i]);

    // Luma PSNR against the encoder's input falls as the quantiser rises.
    double previous = 100;
    for (int32_t quality : {100, 70, 40, 0}) {
        auto encoder = H263Encoder::create(176, 144);
        auto decoder = H263Decoder::create(176, 144);
        std::vector<uint8_t> out(176 * 144 * 4 + 1024);
        double worst = 100;
        for (int32_t i = 0; i < 4; ++i) {
            testvideo::Picture p = testvideo::movingScene(176, 144, i, 4);
            H263EncodeResult r;
            ASSERT_EQ(encoder->encodeRgbFrame(p.image(), i == 0, 0, quality, 30, out.data(), out.size(), r), 0);
            ASSERT_EQ(decoder->decode(out.data(), r.size, nullptr), 0);
            const VideoCodecHandle& h = decoder->handle();
            worst = std::min(worst, testvideo::psnr16(encoder->inputPlanes().y, 176,
                                                      static_cast<const uint16_t*>(h.planes.y), h.yStride, 176, 144));
        }
        SCOPED_TRACE(quality);
        EXPECT_LT(worst, previous);
        EXPECT_GT(worst, quality == 100 ? 45.0 : quality == 0 ? 24.0 : 30.0);
        previous = worst;
    }
}

TEST(H263RoundTrip, BandwidthModeStartsAtQuantiserFiveAndHoldsTheBudget)
{
    auto encoder = H263Encoder::create(176, 144);
    std::vector<uint8_t> out(176 * 144 * 4 + 1024);
    size_t total = 0;
    for (int32_t i = 0; i < 20; ++i) {
        testvideo::Picture p = testvideo::movingScene(176, 144, i, 3, 4);
        H263EncodeResult r;
        ASSERT_EQ(encoder->encodeRgbFrame(p.image(), i == 0, 1500, 0, 15, out.data(), out.size(), r), 0);
        if (i == 0) {
            BitReader reader;
            reader.initRead(out.data(), r.size);
            H263PictureHeader header;
            ASSERT_EQ(readH263PictureHeader(reader, header), 0);
            EXPECT_EQ(header.quantizer, 5);
        } else {
            total += r.size;
        }
    }
    EXPECT_LT(total, 19u * 1500u * 13 / 10);
}

// A picture that does not change costs little more than refreshing each macroblock once per
// refresh period. The period's start values come from a generator shared by every encoder of
// the process, so the test looks at a whole period rather than at frames where a refresh may
// or may not fall.
TEST(H263RoundTrip, StaticPicturesCodeNearlyNothing)
{
    auto encoder = H263Encoder::create(176, 144);
    std::vector<uint8_t> out(176 * 144 * 4 + 1024);
    testvideo::Picture p = testvideo::movingScene(176, 144, 0, 3, 0);
    H263EncodeResult r;
    ASSERT_EQ(encoder->encodeRgbFrame(p.image(), true, 0, 50, 30, out.data(), out.size(), r), 0);
    const size_t intra = r.size;
    size_t period = 0;
    for (int32_t i = 0; i < 132; ++i) {
        ASSERT_EQ(encoder->encodeRgbFrame(p.image(), false, 0, 50, 30, out.data(), out.size(), r), 0);
        period += r.size;
    }
    // Each macroblock refreshed once, plus a picture header and a skip bit per macroblock.
    EXPECT_LT(period, intra * 5 / 4 + 132 * 24);
    EXPECT_GT(r.motion, 90);  // little difference from the reference: a value near 100
    H263EncodeResult small;
    EXPECT_EQ(encoder->encodeRgbFrame(p.image(), true, 0, 50, 30, out.data(), 40, small), kH263EncodeOutputFull);
}

// A key frame the encoder could not code (its output full) is owed: the next picture is
// coded intra whatever the caller asks, so that a receiver never gets inter pictures with
// no key frame before them; then inter pictures follow as before.
TEST(H263RoundTrip, KeyFrameThatFailedMakesTheNextPictureIntra)
{
    for (int32_t failAt : {0, 3}) {
        SCOPED_TRACE(failAt);
        auto encoder = H263Encoder::create(176, 144);
        std::vector<uint8_t> out(176 * 144 * 4 + 1024);
        std::vector<H263PictureType> types;
        for (int32_t i = 0; i < failAt + 4; ++i) {
            testvideo::Picture p = testvideo::movingScene(176, 144, i, 4);
            H263EncodeResult r;
            if (i == failAt) {
                ASSERT_EQ(encoder->encodeRgbFrame(p.image(), true, 0, 50, 30, out.data(), 40, r),
                          kH263EncodeOutputFull);
                continue;
            }
            ASSERT_EQ(encoder->encodeRgbFrame(p.image(), i == 0, 0, 50, 30, out.data(), out.size(), r), 0);
            if (i > failAt)
                types.push_back(r.type);
            if (i == failAt + 1) {
                // A receiver that starts here shows the picture.
                auto decoder = H263Decoder::create(176, 144);
                ASSERT_TRUE(decoder);
                EXPECT_EQ(decoder->decode(out.data(), r.size, nullptr), 0);
            }
        }
        const std::vector<H263PictureType> expected = {H263PictureType::Intra, H263PictureType::Inter,
                                                       H263PictureType::Inter};
        EXPECT_EQ(types, expected);
    }
}

// A camera switched from a fixed quality to a bandwidth goes on from the quantiser it was
// using: its next picture is neither coded at the finest quantiser far over the budget nor
// followed by coarse ones that pay that back.
TEST(H263RoundTrip, BandwidthAfterFixedQualityStartsFromItsQuantiser)
{
    auto encoder = H263Encoder::create(320, 240);
    std::vector<uint8_t> out(320 * 240 * 4 + 1024);
    for (int32_t i = 0; i < 8; ++i) {
        testvideo::Picture p = testvideo::movingScene(320, 240, i, 3, 2);
        const bool bandwidth = i >= 5;
        H263EncodeResult r;
        ASSERT_EQ(encoder->encodeRgbFrame(p.image(), i == 0, bandwidth ? 300 : 0, bandwidth ? 0 : 80, 30, out.data(),
                                          out.size(), r),
                  0);
        BitReader reader;
        reader.initRead(out.data(), r.size);
        H263PictureHeader header;
        ASSERT_EQ(readH263PictureHeader(reader, header), 0);
        SCOPED_TRACE(i);
        if (!bandwidth) {
            EXPECT_EQ(header.quantizer, 7);  // quality 80
        } else {
            // The first bandwidth picture goes on from quantiser 7. Later ones may climb a little
            // when the periodic intra refresh (its start values shared by every encoder of the
            // process) falls on them, but never to the coarse quantisers that pay back a picture
            // far over its budget.
            EXPECT_LT(r.size, 300u * 2);
            EXPECT_LE(header.quantizer, i == 5 ? 7 : 20);
        }
    }
}

// Damaged frames: every cut-short frame and a flipped byte answer an error or decode
// without reading past the end; a failed frame leaves the picture shown before it.
TEST(H263Decoding, TruncatedAndDamagedFramesKeepTheLastPicture)
{
    H263StreamOptions o;
    o.frames = 3;
    o.motionSearch = true;
    std::vector<EncodedFrame> frames = testvideo::encodeH263Stream(o);
    ASSERT_EQ(frames.size(), 3u);
    auto decoder = H263Decoder::create(176, 144);
    decoder->setDeblocking(H263Deblocking::Never);
    ASSERT_EQ(decoder->decode(frames[0].bytes.data(), frames[0].bytes.size(), nullptr), 0);
    const EncodedFrame& f = frames[2];
    for (size_t cut = 0; cut + 1 < f.bytes.size(); cut += 7) {
        std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + static_cast<ptrdiff_t>(cut));
        const void* before = decoder->handle().planes.y;
        int32_t result = decoder->decode(part.data(), part.size(), nullptr);
        EXPECT_NE(result, 0) << "cut at " << cut;
        EXPECT_EQ(decoder->handle().planes.y, before);
    }
    // The intact frame still decodes to the encoder's picture: failures changed nothing.
    ASSERT_EQ(decoder->decode(frames[1].bytes.data(), frames[1].bytes.size(), nullptr), 0);
    ASSERT_EQ(decoder->decode(f.bytes.data(), f.bytes.size(), nullptr), 0);
    const VideoCodecHandle& h = decoder->handle();
    EXPECT_EQ(testvideo::psnr16(f.y.data(), 176, static_cast<const uint16_t*>(h.planes.y), h.yStride, 176, 144), 99.0);
    EXPECT_EQ(decoder->decode(f.bytes.data(), f.bytes.size(), nullptr), 0);
    auto other = H263Decoder::create(320, 240);
    EXPECT_EQ(other->decode(f.bytes.data(), f.bytes.size(), nullptr), kH263SizeChanged);
}

TEST(H263Deblocking, EdgeFilterAndStrength)
{
    int32_t a = 100, b = 100, c = 140, d = 140;
    deblockEdge(a, b, c, d, deblockStrength(0), true);
    EXPECT_EQ(b, 100);  // strength 0: unchanged
    EXPECT_EQ(deblockStrength(31), 12);
    // d = (100 - 400 + 560 - 140) / 8 = 15; strength 12: d1 = 15 - 2 x 3 = 9; d2 = clip(-10, -4, 4).
    deblockEdge(a, b, c, d, 12, true);
    EXPECT_EQ(a, 104);
    EXPECT_EQ(b, 109);
    EXPECT_EQ(c, 131);
    EXPECT_EQ(d, 136);
    // The two roundings differ for a negative sum that is not a multiple of 8.
    int32_t t[4] = {0, 1, 0, 0}, f[4] = {0, 1, 0, 0};
    deblockEdge(t[0], t[1], t[2], t[3], 12, true);   // -4 / 8 = 0
    deblockEdge(f[0], f[1], f[2], f[3], 12, false);  // -4 >> 3 = -1
    EXPECT_EQ(t[1], 1);
    EXPECT_EQ(f[1], 0);
}

// The shown picture is filtered, the reference is not: a decoder that deblocks always
// shows exactly the filter applied to what a decoder that never deblocks shows, frame after
// frame (all macroblocks share the fixed-quality quantiser); the worker changes nothing.
TEST(H263Deblocking, ShownPictureFilteredReferenceNot)
{
    H263StreamOptions o;
    o.frames = 5;
    o.quality = 30;
    o.motionSearch = true;
    std::vector<EncodedFrame> frames = testvideo::encodeH263Stream(o);
    auto plain = H263Decoder::create(176, 144);
    auto filtered = H263Decoder::create(176, 144);
    plain->setDeblocking(H263Deblocking::Never);
    filtered->setDeblocking(H263Deblocking::Always);
    const int32_t q = (3050 - 30 * 30) / 100 + 1;
    std::vector<int32_t> quantizers(11 * 9, q);
    DeblockWorker worker;
    // A worker the system gave no thread does its share on the caller's thread.
    platform::failNextThreadStartsForTesting(1);
    DeblockWorker threadless;
    for (const EncodedFrame& f : frames) {
        ASSERT_EQ(plain->decode(f.bytes.data(), f.bytes.size(), nullptr), 0);
        ASSERT_EQ(filtered->decode(f.bytes.data(), f.bytes.size(), nullptr), 0);
        const VideoCodecHandle& p = plain->handle();
        const VideoCodecHandle& s = filtered->handle();
        for (DeblockWorker* w : {static_cast<DeblockWorker*>(nullptr), &worker, &threadless}) {
            std::vector<uint16_t> y(static_cast<size_t>(p.yStride) * 144), u(static_cast<size_t>(p.uvStride) * 72),
                v(static_cast<size_t>(p.uvStride) * 72);
            for (int32_t r = 0; r < 144; ++r)
                std::memcpy(y.data() + r * p.yStride, static_cast<const uint16_t*>(p.planes.y) + r * p.yStride, 176 * 2);
            for (int32_t r = 0; r < 72; ++r) {
                std::memcpy(u.data() + r * p.uvStride, static_cast<const uint16_t*>(p.planes.u) + r * p.uvStride, 88 * 2);
                std::memcpy(v.data() + r * p.uvStride, static_cast<const uint16_t*>(p.planes.v) + r * p.uvStride, 88 * 2);
            }
            DeblockPlanes planes{y.data(), u.data(), v.data()};
            deblockFrame(planes, planes, {p.yStride, p.uvStride, 11, 9}, quantizers.data(), w);
            for (int32_t r = 0; r < 144; ++r)
                ASSERT_EQ(std::memcmp(y.data() + r * p.yStride, static_cast<const uint16_t*>(s.planes.y) + r * s.yStride,
                                      176 * 2),
                          0)
                    << "row " << r;
            for (int32_t r = 0; r < 72; ++r)
                ASSERT_EQ(std::memcmp(v.data() + r * p.uvStride,
                                      static_cast<const uint16_t*>(s.planes.v) + r * s.uvStride, 88 * 2),
                          0);
        }
    }
}

}  // namespace
}  // namespace vx::video

namespace vx::video {
namespace {

// A vector of -32 half-pels at the left edge reads only border samples, which repeat the
// reference's first column; a not-coded macroblock copies the reference exactly.
TEST(H263Decoding, VectorsAtTheEdgeReadTheBorder)
{
    H263StreamOptions o;
    o.width = 32;
    o.height = 16;
    o.frames = 1;
    std::vector<EncodedFrame> key = testvideo::encodeH263Stream(o);
    ASSERT_EQ(key.size(), 1u);
    std::vector<uint8_t> inter(64, 0);
    BitReader w;
    w.initWrite(inter.data(), inter.size());
    w.writeBits(33, 22);                  // start code, version 1
    w.writeBits(1, 8);                    // temporal reference
    w.writeBits(0, 3);                    // 8-bit size
    w.writeBits(32, 8);
    w.writeBits(16, 8);
    w.writeBits(1, 2);                    // inter picture
    w.writeBits(0, 1);
    w.writeBits(10, 5);
    w.writeBits(0, 1);
    auto put = [&w](const h263::VlcTable& t, int32_t symbol) {
        h263::VlcCode c = t.codeOf(symbol);
        w.writeBits(c.code, c.length);
    };
    // Macroblock 0: one vector (-32, 0), nothing coded; macroblock 1: not coded.
    w.writeBits(0, 1);
    put(h263::mcbpcInterTable(), 0);
    put(h263::cbpyTable(), 15);  // inverted: no luma block coded
    put(h263::mvdTable(), -32);
    put(h263::mvdTable(), 0);
    w.writeBits(1, 1);
    w.alignByte();
    inter.resize((w.bitsWritten() + 7) / 8 + 2);

    auto decoder = H263Decoder::create(32, 16);
    decoder->setDeblocking(H263Deblocking::Never);
    ASSERT_EQ(decoder->decode(key[0].bytes.data(), key[0].bytes.size(), nullptr), 0);
    ASSERT_EQ(decoder->decode(inter.data(), inter.size(), nullptr), 0);
    const VideoCodecHandle& h = decoder->handle();
    auto* y = static_cast<const uint16_t*>(h.planes.y);
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 32; ++c) {
            uint16_t wanted = c < 16 ? key[0].y[static_cast<size_t>(r * 32)] : key[0].y[static_cast<size_t>(r * 32 + c)];
            ASSERT_EQ(y[r * h.yStride + c], wanted) << r << ", " << c;
        }
    auto* u = static_cast<const uint16_t*>(h.planes.u);
    for (int32_t r = 0; r < 8; ++r)
        EXPECT_EQ(u[r * h.uvStride + 7], key[0].u[static_cast<size_t>(r * 16)]);
}

}  // namespace
}  // namespace vx::video
