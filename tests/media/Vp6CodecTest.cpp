// VP6: streams from our own writer decode to the pictures the writer reconstructs (every
// mode, both coefficient codings, vectors far outside the picture), refused and cut-short
// frames change nothing, and the kernels behave as the format's own examples say.

#include "media/video/Vp6VideoDecoder.h"
#include "media/video/vp6/Vp6Decoder.h"
#include "media/video/vp6/Vp6PostProcess.h"
#include "media/video/vp6/Vp6Tables.h"
#include "media/video/vp6/Vp6Transform.h"
#include "tools/video/MemoryVideoBitmap.h"
#include "tools/video/Vp6Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace vx::video {
namespace {

using testvideo::Vp6Macroblock;
using testvideo::Vp6Writer;
using vp6::MotionVector;

// The decoder's shown planes equal the writer's reconstruction.
void expectPicture(const Vp6Decoder& decoder, const Vp6Writer& writer, const char* what)
{
    const VideoCodecHandle& h = decoder.handle();
    ASSERT_NE(h.planes.y, nullptr) << what;
    auto same = [&](const void* plane, ptrdiff_t stride, const std::vector<uint8_t>& expected, int32_t w, int32_t hgt) {
        for (int32_t y = 0; y < hgt; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t got = static_cast<const uint8_t*>(plane)[y * stride + x];
                if (got != expected[static_cast<size_t>(y * w + x)]) {
                    ADD_FAILURE() << what << ": (" << x << ", " << y << ") " << int(got) << " wanted "
                                  << int(expected[static_cast<size_t>(y * w + x)]);
                    return;
                }
            }
    };
    same(h.planes.y, h.yStride, writer.expectedY(), writer.width(), writer.height());
    same(h.planes.u, h.uvStride, writer.expectedU(), writer.width() / 2, writer.height() / 2);
    same(h.planes.v, h.uvStride, writer.expectedV(), writer.width() / 2, writer.height() / 2);
}

std::unique_ptr<Vp6Decoder> plainDecoder()
{
    auto d = Vp6Decoder::create();
    d->setPostProcessing(1);  // no post-processing: the decoded frame itself
    return d;
}

// Random sparse coefficients: runs of zeros, every token category, both signs.
void fillBlock(std::mt19937& random, testvideo::Vp6Block& block, int32_t dc, bool ac)
{
    block.coefficients[0] = static_cast<int16_t>(dc);
    if (!ac)
        return;
    static const int32_t kMagnitudes[] = {1, 2, 3, 4, 5, 8, 12, 30, 60, 200, 900};
    int32_t count = static_cast<int32_t>(random() % 6);
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 1 + static_cast<int32_t>(random() % (i == 0 ? 63 : 20));
        int32_t m = kMagnitudes[random() % 11];
        block.coefficients[index] = static_cast<int16_t>(random() & 1 ? -m : m);
    }
}

struct CodingCase {
    int32_t version;
    bool huffman;
    bool loopFilter = false;  // the advanced profile, its references smoothed in every plane
    int32_t filterMode = -1;  // the advanced profile with this luma prediction filter
};

class Vp6Coding : public testing::TestWithParam<CodingCase> {};

TEST_P(Vp6Coding, KeyFramesOfFlatAndDetailedBlocks)
{
    std::mt19937 random(99);
    testvideo::Vp6WriterOptions options;
    options.version = GetParam().version;
    options.huffman = GetParam().huffman;
    options.dcUpdate = true;
    Vp6Writer writer(5, 3, options);
    auto decoder = plainDecoder();
    for (bool ac : {false, true}) {
        auto plan = writer.flatPlan([&](int32_t x, int32_t y, int32_t b) { return static_cast<int32_t>(random() % 61) - 30; });
        for (auto& mb : plan)
            for (auto& block : mb.blocks)
                fillBlock(random, block, block.coefficients[0], ac);
        // Runs of zero DCs and of blocks without AC exercise the Huffman run counters.
        for (int32_t i = 0; i < 4; ++i)
            for (auto& block : plan[static_cast<size_t>(i)].blocks)
                block = testvideo::Vp6Block{};
        std::vector<uint8_t> frame = writer.frame(true, 20 + (ac ? 10 : 0), plan);
        ASSERT_EQ(decoder->decodeFrame(frame.data(), frame.size(), nullptr, 80, 48), kVp6Ok);
        expectPicture(*decoder, writer, ac ? "detailed" : "flat");
    }
}

TEST_P(Vp6Coding, InterFramesWithEveryModeAndFarVectors)
{
    std::mt19937 random(7);
    testvideo::Vp6WriterOptions options;
    options.version = GetParam().version;
    options.huffman = GetParam().huffman;
    options.modeStatsIndex = 5;
    options.profile = GetParam().loopFilter || GetParam().filterMode >= 0 ? 3 : 0;
    options.loopFilter = GetParam().loopFilter;
    options.filterMode = std::max(GetParam().filterMode, 0);
    options.varianceThreshold = options.version < 8 ? 2 : 40;  // per block: by vector length and variance
    options.maxVectorLength = 2;
    options.filterSelection = 7;
    Vp6Writer writer(6, 4, options);
    auto decoder = plainDecoder();
    auto key = writer.flatPlan([&](int32_t x, int32_t y, int32_t b) { return (x * 7 + y * 13 + b * 5) % 50 - 25; });
    for (auto& mb : key)
        for (auto& block : mb.blocks)
            fillBlock(random, block, block.coefficients[0], true);
    std::vector<uint8_t> frame = writer.frame(true, 12, key);
    ASSERT_EQ(decoder->decodeFrame(frame.data(), frame.size(), nullptr, 96, 64), kVp6Ok);
    expectPicture(*decoder, writer, "key");
    for (int32_t f = 0; f < 6; ++f) {
        std::vector<Vp6Macroblock> plan(24);
        for (size_t i = 0; i < plan.size(); ++i) {
            Vp6Macroblock& mb = plan[i];
            mb.mode = static_cast<int32_t>((i + static_cast<size_t>(f) * 3) % 10);
            auto vector = [&random]() {
                // Fractions, negatives and now and then far beyond the frame's border.
                int32_t range = random() % 5 == 0 ? 500 : 24;
                return MotionVector{static_cast<int16_t>(static_cast<int32_t>(random() % (2 * range + 1)) - range),
                                    static_cast<int16_t>(static_cast<int32_t>(random() % (2 * range + 1)) - range)};
            };
            mb.vector = vector();
            for (int32_t b = 0; b < 4; ++b) {
                static const int32_t kBlockModes[4] = {0, 2, 3, 4};
                mb.blockModes[b] = kBlockModes[random() % 4];
                mb.blockVectors[b] = vector();
            }
            for (auto& block : mb.blocks)
                fillBlock(random, block, static_cast<int32_t>(random() % 21) - 10, random() % 3 == 0);
        }
        frame = writer.frame(false, 10 + f * 5, plan, f == 2);
        ASSERT_EQ(decoder->decodeFrame(frame.data(), frame.size(), nullptr, 96, 64), kVp6Ok) << "frame " << f;
        expectPicture(*decoder, writer, "inter");
    }
}

std::string codingName(const testing::TestParamInfo<CodingCase>& info)
{
    static const char* const kFilters[] = {"Bilinear", "Bicubic", "FilterPerBlock"};
    return "v" + std::to_string(info.param.version) + (info.param.huffman ? "Huffman" : "Bool") +
           (info.param.loopFilter ? "LoopFilter" : "") + (info.param.filterMode >= 0 ? kFilters[info.param.filterMode] : "");
}

INSTANTIATE_TEST_SUITE_P(Versions, Vp6Coding,
                         testing::Values(CodingCase{6, false}, CodingCase{8, false}, CodingCase{6, true},
                                         CodingCase{7, true}, CodingCase{6, false, true}, CodingCase{8, true, true},
                                         CodingCase{8, false, false, 1}, CodingCase{7, false, true, 2},
                                         CodingCase{8, true, false, 2}),
                         codingName);

TEST(Vp6Frames, RefusedAndCutShortFramesChangeNothing)
{
    Vp6Writer writer(4, 3);
    auto decoder = plainDecoder();
    auto plan = writer.flatPlan([](int32_t x, int32_t y, int32_t b) { return x + y - b; });
    std::vector<uint8_t> key = writer.frame(true, 30, plan);
    std::vector<Vp6Macroblock> interPlan(12);
    for (auto& mb : interPlan)
        mb.mode = 0;
    std::vector<uint8_t> inter = writer.frame(false, 30, interPlan);

    // An inter frame before any key frame.
    EXPECT_EQ(decoder->decodeFrame(inter.data(), inter.size(), nullptr, 64, 48), kVp6FrameRefused);
    int32_t w = 0, h = 0;
    EXPECT_EQ(decoder->readFrameSize(inter.data(), inter.size(), w, h), kVp6HeaderRefused);
    // Version 9 and the interlace bit.
    for (uint8_t second : {uint8_t(9 << 3), uint8_t(6 << 3 | 1)}) {
        std::vector<uint8_t> bad = key;
        bad[1] = second;
        EXPECT_EQ(decoder->decodeFrame(bad.data(), bad.size(), nullptr, 64, 48), kVp6FrameRefused);
    }
    ASSERT_EQ(decoder->decodeFrame(key.data(), key.size(), nullptr, 64, 48), kVp6Ok);
    const void* shown = decoder->handle().planes.y;
    EXPECT_EQ(decoder->readFrameSize(inter.data(), inter.size(), w, h), kVp6Ok);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // Display sizes beyond the coded size, or none at all.
    EXPECT_EQ(decoder->decodeFrame(key.data(), key.size(), nullptr, 65, 48), kVp6FrameRefused);
    EXPECT_EQ(decoder->decodeFrame(key.data(), key.size(), nullptr, 0, 48), kVp6FrameRefused);
    ASSERT_EQ(decoder->decodeFrame(key.data(), key.size(), nullptr, 64, 48), kVp6Ok);
    shown = decoder->handle().planes.y;
    // Every truncation of the inter frame short of its end is refused without a read past
    // its bytes, and the picture stays.
    for (size_t cut = 0; cut + 6 < inter.size(); ++cut) {
        EXPECT_EQ(decoder->decodeFrame(inter.data(), cut, nullptr, 64, 48), kVp6FrameRefused) << cut;
        EXPECT_EQ(decoder->handle().planes.y, shown);
    }
    ASSERT_EQ(decoder->decodeFrame(inter.data(), inter.size(), nullptr, 64, 48), kVp6Ok);
    expectPicture(*decoder, writer, "after damage");
}

TEST(Vp6Kernels, TransformsFromTheFormatsExamples)
{
    int16_t coefficients[64] = {10};
    int16_t factors[64];
    std::fill(factors, factors + 64, int16_t{100});
    factors[0] = 188;
    int16_t residual[64];
    vp6::inverseTransform(coefficients, factors, 1, residual);
    EXPECT_EQ(residual[0], 59);
    EXPECT_EQ(residual[63], 59);
    // The full transform approximates the exact inverse DCT (of coefficients scaled by 1/4).
    std::mt19937 random(3);
    for (int32_t trial = 0; trial < 20; ++trial) {
        int16_t c[64] = {};
        for (int32_t i = 0; i < 64; ++i)
            c[i] = random() % 4 ? 0 : static_cast<int16_t>(static_cast<int32_t>(random() % 41) - 20);
        std::fill(factors, factors + 64, int16_t{16});
        vp6::inverseTransform(c, factors, 64, residual);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                double sum = 0;
                for (int32_t i = 0; i < 64; ++i) {
                    int32_t raster = vp6::kZigzagToRaster[i];
                    int32_t v = raster >> 3, u = raster & 7;
                    double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    sum += cu * cv * c[i] * 16 * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                }
                EXPECT_NEAR(residual[y * 8 + x], sum / 16, 1.5);
            }
    }
}

TEST(Vp6Kernels, PredictionFilters)
{
    uint8_t plane[16 * 16];
    for (int32_t i = 0; i < 256; ++i)
        plane[i] = static_cast<uint8_t>(i % 16 * 10);
    uint8_t out[64];
    // A luma vector (-1, 0): 0.25 x ref(x - 1) + 0.75 x ref(x), bilinear taps (32, 96).
    vp6::filterBlock(plane + 4 * 16 + 3, 16, 6, 0, false, 16, out);
    EXPECT_EQ(out[0], (30 * 32 + 40 * 96 + 64) >> 7);
    // Bicubic sums below 0 and above 255 x 128 clamp (half-pel taps of set 0: -4 68 68 -4).
    uint8_t low[16] = {255, 0, 0, 255}, high[16] = {0, 255, 255, 0};
    vp6::filterBlock(low + 1, 0, 4, 0, true, 0, out);
    EXPECT_EQ(out[0], 0);
    vp6::filterBlock(high + 1, 0, 4, 0, true, 0, out);
    EXPECT_EQ(out[0], 255);
    // The smoothing edge filter: v = 2t leaves both samples; v = t + 1 moves them by t - 1.
    uint8_t line[4] = {0, 0, 16, 16};  // v = (0 - 16 + 48 + 4) >> 3 = 4
    vp6::predictionEdgeFilter(line + 2, 1, 0, 1, 2);
    EXPECT_EQ(line[1], 0);
    EXPECT_EQ(line[2], 16);
    uint8_t moved[4] = {0, 0, 16, 16};
    vp6::predictionEdgeFilter(moved + 2, 1, 0, 1, 3);  // v = 4 = t + 1: u = 2
    EXPECT_EQ(moved[1], 2);
    EXPECT_EQ(moved[2], 14);
    // The adjust table for limit 8.
    EXPECT_EQ(vp6::adjustValue(3, 8), 3);
    EXPECT_EQ(vp6::adjustValue(10, 8), 6);
    EXPECT_EQ(vp6::adjustValue(-12, 8), -4);
    EXPECT_EQ(vp6::adjustValue(16, 8), 0);
    EXPECT_EQ(vp6::adjustValue(5, 0), 0);
}

TEST(Vp6Kernels, HuffmanTreeTieBreaksAndZeroWeights)
{
    // Weights 0 become 1; equal lightest nodes: the later-inserted is the 0 branch.
    uint32_t weights[3] = {0, 5, 1};
    vp6::HuffmanTree tree;
    tree.build(weights, 3);
    EXPECT_EQ(weights[0], 1u);
    // Symbols 0 and 2 (weight 1 each) merge first, symbol 2 inserted later stands first.
    EXPECT_EQ(tree.entries[2], 2 * 2 + 1);
    EXPECT_EQ(tree.entries[3], 2 * 0 + 1);
}

TEST(Vp6PostProcessing, FlatFramesStayFlatAtEveryLevel)
{
    Vp6Writer writer(4, 3);
    auto plan = writer.flatPlan([](int32_t, int32_t, int32_t b) { return b < 4 ? 0 : 0; });
    std::vector<uint8_t> key = writer.frame(true, 40, plan);
    for (int32_t mode = 1; mode <= 5; ++mode) {
        auto decoder = Vp6Decoder::create();
        decoder->setPostProcessing(mode);
        ASSERT_EQ(decoder->decodeFrame(key.data(), key.size(), nullptr, 64, 48), kVp6Ok);
        EXPECT_EQ(decoder->context().level(), mode - 1);
        expectPicture(*decoder, writer, "post-processed flat frame");
    }
}

TEST(Vp6PostProcessing, LevelsSmoothBlockEdgesButNotTheReference)
{
    std::mt19937 random(5);
    Vp6Writer writer(4, 4);
    auto plan = writer.flatPlan([&](int32_t, int32_t, int32_t) { return static_cast<int32_t>(random() % 9) - 4; });
    std::vector<uint8_t> key = writer.frame(true, 50, plan);
    std::vector<Vp6Macroblock> still(16);
    for (auto& mb : still)
        mb.mode = 0;
    std::vector<uint8_t> inter = writer.frame(false, 50, still);
    for (int32_t mode = 2; mode <= 5; ++mode) {
        auto decoder = Vp6Decoder::create();
        decoder->setPostProcessing(mode);
        ASSERT_EQ(decoder->decodeFrame(key.data(), key.size(), nullptr, 64, 64), kVp6Ok);
        // The shown picture differs from the decoded one at block edges...
        const uint8_t* shown = static_cast<const uint8_t*>(decoder->handle().planes.y);
        const vp6::FrameBuffer& decoded = decoder->context().lastFrame();
        int32_t differences = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                differences += shown[y * decoder->handle().yStride + x] != decoded.y.row(y)[x];
        EXPECT_GT(differences, 0) << "mode " << mode;
        // ... and the next frame still copies the unfiltered reference.
        ASSERT_EQ(decoder->decodeFrame(inter.data(), inter.size(), nullptr, 64, 64), kVp6Ok);
        for (int32_t y = 0; y < 64; ++y)
            ASSERT_EQ(std::memcmp(decoder->context().lastFrame().y.row(y), writer.expectedY().data() + y * 64, 64), 0);
    }
}

TEST(Vp6PostProcessing, BandDeblockingGivesThePlainRoutinesBytes)
{
    // Ten rows of eight columns across an edge: flat sides with a step (smoothed), busy
    // sides (adjusted pair only) and noise, at every strength's limits and some beyond.
    std::mt19937 random(11);
    for (int32_t strength = 0; strength < 64; ++strength)
        for (int32_t trial = 0; trial < 24; ++trial) {
            const int32_t limit = trial < 20 ? vp6::kDeblockLimit[strength] : int32_t(random() % 300);
            const int32_t step8 = vp6::kDcQuant[strength] / 2 + 2;
            const int32_t flat = trial % 4 == 3 ? (3 * step8 * step8) >> 5 : (3 * step8) >> 2;
            const int32_t spread = trial % 3 == 0 ? 256 : trial % 3 == 1 ? 6 : 2;
            uint8_t source[10 * 8];
            for (int32_t i = 0; i < 80; ++i) {
                const int32_t level = i / 8 >= 5 ? 100 + (trial * 7) % 60 : 100;
                source[i] = uint8_t(std::clamp<int32_t>(level + int32_t(random() % spread) - spread / 2, 0, 255));
            }
            uint8_t plain[10 * 8], fast[10 * 8];
            std::memset(plain, 0xA5, sizeof plain);
            std::memset(fast, 0xA5, sizeof fast);
            const vp6::BandActivities a = vp6::bandColumnsPlain(source + 40, 8, plain + 40, 8, limit, step8, flat);
            const vp6::BandActivities b = vp6::bandColumns(source + 40, 8, fast + 40, 8, limit, step8, flat);
            ASSERT_EQ(0, std::memcmp(plain, fast, sizeof plain)) << "strength " << strength << " trial " << trial;
            EXPECT_EQ(a.before, b.before);
            EXPECT_EQ(a.after, b.after);
        }
}

TEST(Vp6PostProcessing, DeringingGivesThePlainRoutinesBytes)
{
    // Random 10x10 surrounds (smooth ramps with noise, hard edges and full-range noise) at
    // every strength, strong and weak, three passes as busy blocks get.
    std::mt19937 random(7);
    for (int32_t strength = 0; strength < 64; ++strength)
        for (bool strong : {false, true})
            for (int32_t trial = 0; trial < 12; ++trial) {
                uint8_t a[10 * 10], b[10 * 10];
                const int32_t spread = trial % 3 == 0 ? 256 : trial % 3 == 1 ? 24 : 4;
                for (int32_t i = 0; i < 100; ++i) {
                    const int32_t ramp = (i % 10) * 20 + (trial % 2 ? 0 : (i / 10 >= 5 ? 90 : 0));
                    a[i] = uint8_t(std::clamp<int32_t>(ramp + int32_t(random() % spread) - spread / 2, 0, 255));
                }
                std::memcpy(b, a, sizeof a);
                const vp6::DeringFilter filter(strength, strong);
                for (int32_t pass = 0; pass < 3; ++pass) {
                    vp6::deringBlockPlain(a + 11, 10, filter);
                    vp6::deringBlock(b + 11, 10, filter);
                }
                ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "strength " << strength << " strong " << strong;
            }
}

TEST(Vp6PostProcessing, ModesAndTheAutomaticLevel)
{
    auto decoder = Vp6Decoder::create();
    vp6::Vp6Context& c = decoder->context();
    EXPECT_EQ(c.automaticPercentage(), 70);
    decoder->setPostProcessing(0);  // the same as at creation: nothing changes
    EXPECT_EQ(c.automaticPercentage(), 70);
    decoder->setPostProcessing(1);
    EXPECT_EQ(c.level(), 0);
    EXPECT_EQ(c.automaticPercentage(), 0);
    decoder->setPostProcessing(6);
    EXPECT_EQ(c.automaticPercentage(), 70);
    // 640 x 480 at 500 MHz: level 0; 320 x 240 at 1000 MHz: level 4.
    Vp6Writer big(40, 30), small(20, 15);
    std::vector<uint8_t> bigKey = big.frame(true, 10, big.flatPlan([](int32_t, int32_t, int32_t) { return 0; }));
    std::vector<uint8_t> smallKey = small.frame(true, 10, small.flatPlan([](int32_t, int32_t, int32_t) { return 0; }));
    c.setSpeedMHz(500);
    int32_t w, h;
    ASSERT_EQ(decoder->readFrameSize(bigKey.data(), bigKey.size(), w, h), kVp6Ok);
    EXPECT_EQ(c.level(), 0);
    c.setSpeedMHz(1000);
    ASSERT_EQ(decoder->readFrameSize(smallKey.data(), smallKey.size(), w, h), kVp6Ok);
    EXPECT_EQ(c.level(), 4);
}

// Codec id 5: the alpha frame's luma becomes the picture's alpha.
TEST(Vp6VideoObject, AlphaFramesGiveAPremultipliedPicture)
{
    Vp6Writer colour(2, 2), alpha(2, 2);
    auto colourPlan = colour.flatPlan([](int32_t x, int32_t, int32_t b) { return b < 4 ? 20 : x ? 10 : -10; });
    auto alphaPlan = alpha.flatPlan([](int32_t x, int32_t y, int32_t b) { return b < 4 ? (x ? 40 : -100) : 0; });
    std::vector<uint8_t> c = colour.frame(true, 20, colourPlan);
    std::vector<uint8_t> a = alpha.frame(true, 20, alphaPlan);
    std::vector<uint8_t> body = {static_cast<uint8_t>(c.size() >> 16), static_cast<uint8_t>(c.size() >> 8),
                                 static_cast<uint8_t>(c.size())};
    body.insert(body.end(), c.begin(), c.end());
    body.insert(body.end(), a.begin(), a.end());
    testvideo::TestVideoObject object(kCodecVp6Alpha, 30, 20, 2 << 1);  // deblocking 2: no post-processing
    VideoDecoder* decoder = VideoDecoder::createForVideoObject(object);
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->decodeFrameTag(&object, body.data(), body.size()));
    EXPECT_EQ(object.memory.format(), kVideoBitmapOwned);
    EXPECT_TRUE(object.memory.hasAlpha);
    EXPECT_EQ(object.memory.width(), 30);
    for (int32_t x : {3, 25}) {
        uint32_t px = object.memory.pixel(x, 5);
        uint32_t wanted = alpha.expectedY()[static_cast<size_t>(5 * 32 + x)];
        EXPECT_EQ(px >> 24, wanted) << x;
        EXPECT_LE((px >> 16) & 255, wanted);
    }
    // A damaged offset is refused; the picture stays.
    std::vector<uint8_t> damaged = body;
    damaged[0] = 0x7F;
    uint32_t before = object.memory.pixel(25, 5);
    EXPECT_FALSE(decoder->decodeFrameTag(&object, damaged.data(), damaged.size()));
    EXPECT_EQ(object.memory.pixel(25, 5), before);
    EXPECT_TRUE(decoder->isKeyFrame(&object, body.data(), body.size()));
}

TEST(Vp6VideoObject, MessagesCarryCropsAndReadTheSizeOnKeyFrames)
{
    Vp6Writer writer(3, 2);
    std::vector<uint8_t> key = writer.frame(true, 20, writer.flatPlan([](int32_t x, int32_t, int32_t) { return x * 9; }));
    std::vector<uint8_t> message = {0x14, 0x35};  // key frame of codec 4; crops 3 and 5
    message.insert(message.end(), key.begin(), key.end());
    VideoDecoder* decoder = VideoDecoder::create(kCodecVp6);
    testvideo::TestVideoObject object(kCodecVp6, 0, 0);
    ASSERT_TRUE(decoder->decodeMessage(&object, message.data(), message.size(), true));
    EXPECT_EQ(object.memory.width(), 48 - 3);
    EXPECT_EQ(object.memory.height(), 32 - 5);
    EXPECT_EQ(object.memory.format(), kVideoBitmapOnDemand);
    message[1] = 0xF0;  // a crop beyond the frame: no picture size
    EXPECT_FALSE(decoder->decodeMessage(&object, message.data(), 1, true));
    message[0] = 0x04;
    EXPECT_FALSE(decoder->decodeMessage(&object, message.data(), message.size(), true));
    decoder->release();
}


// A stream message of codec id 4 or 5: frame type and codec, the crops, then the body.
std::vector<uint8_t> vp6Message(uint8_t first, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> message = {first, 0x00};
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

// A key frame of a new size that turns out damaged leaves the on-demand bitmap at the new
// size while the picture is still the old one: the renderer's requests beyond the picture
// get black, never samples from outside its planes.
TEST(Vp6VideoObject, ADamagedKeyFrameOfANewSizeKeepsRequestsInsideThePicture)
{
    Vp6Writer small(3, 2), large(10, 8);
    std::vector<uint8_t> first = small.frame(true, 20, small.flatPlan([](int32_t x, int32_t, int32_t) { return x * 9; }));
    std::vector<uint8_t> second = large.frame(true, 20, large.flatPlan([](int32_t x, int32_t y, int32_t) { return x - y; }));
    second.resize(12);  // the header whole, the macroblocks cut short
    VideoDecoder* decoder = VideoDecoder::create(kCodecVp6);
    testvideo::TestVideoObject object(kCodecVp6, 0, 0);
    std::vector<uint8_t> message = vp6Message(0x14, first);
    ASSERT_TRUE(decoder->decodeMessage(&object, message.data(), message.size(), true));
    ASSERT_EQ(object.memory.format(), kVideoBitmapOnDemand);
    std::vector<uint32_t> before = object.memory.picture();
    message = vp6Message(0x14, second);
    EXPECT_FALSE(decoder->decodeMessage(&object, message.data(), message.size(), true));
    std::vector<uint32_t> after = object.memory.picture();
    int32_t w = object.memory.width(), h = object.memory.height();
    ASSERT_GE(w, 48);
    ASSERT_GE(h, 32);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t wanted = x < 48 && y < 32 ? before[static_cast<size_t>(y * 48 + x)] : 0xFF000000u;
            ASSERT_EQ(after[static_cast<size_t>(y * w + x)], wanted) << x << ", " << y;
        }
    uint32_t pixel = 0;
    decoder->fetchPixel(w - 1, h - 1, &pixel);
    EXPECT_EQ(pixel, 0xFF000000u);
    uint16_t word = 1;
    decoder->samplePixel(w - 1, h - 1, &word, true);
    EXPECT_EQ(word, 0);
    decoder->release();
}

// The body of a codec-5 frame: a 24-bit offset, the colour frame, the alpha frame.
std::vector<uint8_t> withAlpha(const std::vector<uint8_t>& colour, const std::vector<uint8_t>& alpha)
{
    std::vector<uint8_t> body = {static_cast<uint8_t>(colour.size() >> 16), static_cast<uint8_t>(colour.size() >> 8),
                                 static_cast<uint8_t>(colour.size())};
    body.insert(body.end(), colour.begin(), colour.end());
    body.insert(body.end(), alpha.begin(), alpha.end());
    return body;
}

// A stream may carry codec 5 and then codec 4 through the same decoder: the frames
// without alpha are opaque, and no alpha plane of an earlier frame is read for them (here
// the alpha decoder has moved to a new size and let the old plane go).
TEST(Vp6VideoObject, FramesWithoutAlphaAfterFramesWithAlphaAreOpaque)
{
    Vp6Writer colour(3, 2), alpha(3, 2), newAlpha(4, 2);
    auto colourPlan = colour.flatPlan([](int32_t x, int32_t, int32_t b) { return b < 4 ? 20 + x : 0; });
    std::vector<uint8_t> key = colour.frame(true, 20, colourPlan);
    std::vector<uint8_t> alphaKey = alpha.frame(true, 20, alpha.flatPlan([](int32_t, int32_t, int32_t) { return -60; }));
    std::vector<uint8_t> newAlphaKey =
        newAlpha.frame(true, 20, newAlpha.flatPlan([](int32_t, int32_t, int32_t) { return -90; }));
    std::vector<uint8_t> refused = key;
    refused[1] = 9 << 3;  // version 9: the colour frame is refused
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "alpha decoder resized" : "plain switch");
        VideoDecoder* decoder = VideoDecoder::create(kCodecVp6);
        testvideo::TestVideoObject object(kCodecVp6, 0, 0);
        std::vector<uint8_t> message = vp6Message(0x15, withAlpha(key, alphaKey));
        ASSERT_TRUE(decoder->decodeMessage(&object, message.data(), message.size(), true));
        ASSERT_EQ(object.memory.format(), kVideoBitmapOwned);
        EXPECT_LT(object.memory.pixel(5, 5) >> 24, 255u);
        if (damaged) {
            message = vp6Message(0x15, withAlpha(refused, newAlphaKey));
            EXPECT_FALSE(decoder->decodeMessage(&object, message.data(), message.size(), true));
        }
        message = vp6Message(0x14, key);
        EXPECT_TRUE(decoder->decodeMessage(&object, message.data(), message.size(), true));
        std::vector<uint32_t> picture = object.memory.picture();
        EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint32_t px) { return px >> 24 == 255; }));
        decoder->release();
    }
}

// Stream messages take the picture size from the colour frame: an alpha frame too small to
// cover it is refused rather than read beyond its plane.
TEST(Vp6VideoObject, AnAlphaFrameSmallerThanItsColourFrameIsRefused)
{
    Vp6Writer colour(10, 8), alpha(1, 1), fullAlpha(10, 8);
    std::vector<uint8_t> key = colour.frame(true, 20, colour.flatPlan([](int32_t x, int32_t, int32_t) { return x; }));
    std::vector<uint8_t> smallAlpha = alpha.frame(true, 20, alpha.flatPlan([](int32_t, int32_t, int32_t) { return 50; }));
    std::vector<uint8_t> alphaKey =
        fullAlpha.frame(true, 20, fullAlpha.flatPlan([](int32_t, int32_t, int32_t) { return 50; }));
    VideoDecoder* decoder = VideoDecoder::create(kCodecVp6Alpha);
    testvideo::TestVideoObject object(kCodecVp6Alpha, 0, 0);
    std::vector<uint8_t> message = vp6Message(0x15, withAlpha(key, smallAlpha));
    EXPECT_FALSE(decoder->decodeMessage(&object, message.data(), message.size(), true));
    message = vp6Message(0x15, withAlpha(key, alphaKey));
    EXPECT_TRUE(decoder->decodeMessage(&object, message.data(), message.size(), true));
    EXPECT_EQ(object.memory.width(), 160);
    EXPECT_EQ(object.memory.pixel(159, 127) >> 24, fullAlpha.expectedY()[127 * 160 + 159]);
    decoder->release();
}

}  // namespace
}  // namespace vx::video
