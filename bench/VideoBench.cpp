// Video speed: YUV 4:2:0 to ARGB of a 1280x720 picture beside libyuv's I420ToARGB (goal:
// within 1.5x), and the codecs as multiples of real time at 30 frames a second on one
// core: H.263 decoding at 352x288 (goal 20x), VP6 decoding at 640x480 (goal 5x) and the
// H.263 encoder at 320x240 (goal 4x). Streams come from our own encoder and VP6 writer.

#include "bench/support/RatioReporter.h"
#include "media/video/ColorConversion.h"
#include "media/video/CpuFeatures.h"
#include "media/video/h263/H263Decoder.h"
#include "media/video/h263/H263Encoder.h"
#include "media/video/vp6/Vp6Decoder.h"
#include "tools/video/H263Streams.h"
#include "tools/video/TestPictures.h"
#include "tools/video/Vp6Writer.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace vx;

// The stills and streams are built once, in function-local statics or ahead of the timed loop, so
// the loops time conversion and coding but not the making of input. The two converters read the
// same picture through picture720, and the two VP6 benchmarks share vp6Decode and one stream. Each
// codec benchmark makes a new codec per iteration and feeds it the whole sequence in order, since
// inter frames build on earlier ones. After the runs, main looks times up by benchmark name, so a
// renamed function needs its string there renamed too.
constexpr int32_t kWidth = 1280, kHeight = 720;

const testvideo::YuvPicture& picture720()
{
    // Built on the first call and kept until exit, so pointers into its planes stay valid for both
    // converters. The fixed 42 keeps the input the same on each call.
    static const testvideo::YuvPicture p = testvideo::randomYuv(kWidth, kHeight, 42, false);
    return p;
}

void BM_OursYuvToArgb(benchmark::State& state)
{
    const testvideo::YuvPicture& p = picture720();
    video::VideoCodecHandle h;
    h.tables = video::yuvTables();
    h.width = kWidth;
    h.height = kHeight;
    // The handle only points at the planes held by the static picture; nothing is copied here.
    h.planes = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    h.yStride = kWidth;
    // Chroma rows are shorter than luma rows in 4:2:0, so their stride comes from the picture and
    // not from kWidth.
    h.uvStride = p.chromaWidth();
    h.sampleWidth = video::SampleWidth::Eight;
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    // The image writes into out, which has to outlive it. A row is 1280 * 4 = 5120 bytes, exactly
    // one uint32_t per pixel with no padding.
    video::RgbImage image{video::kRgbImage32, kWidth, kHeight, false, kWidth * 4, reinterpret_cast<uint8_t*>(out.data())};
    // One untimed conversion touches the output memory first, so the cost of fresh pages stays out
    // of the loop.
    video::convertYuvToRgb(h, &image);
    for (auto _ : state) {
        video::convertYuvToRgb(h, &image);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_OursYuvToArgb)->Unit(benchmark::kMicrosecond);

void BM_LibyuvI420ToArgb(benchmark::State& state)
{
    const testvideo::YuvPicture& p = picture720();
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    // The same untimed first run as on our side; without it the ratio would charge libyuv alone
    // for the new memory.
    libyuv::I420ToARGB(p.y.data(), kWidth, p.u.data(), p.chromaWidth(), p.v.data(), p.chromaWidth(), out.data(),
                       kWidth * 4, kWidth, kHeight);
    for (auto _ : state) {
        libyuv::I420ToARGB(p.y.data(), kWidth, p.u.data(), p.chromaWidth(), p.v.data(), p.chromaWidth(), out.data(),
                           kWidth * 4, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibyuvI420ToArgb)->Unit(benchmark::kMicrosecond);

void BM_OursYuvToArgbPlain(benchmark::State& state)
{
    // The limit holds for the life of this named object, which covers both the untimed run and the
    // loop of the benchmark called below.
    video::ScopedSimdLimit plain(video::SimdLevel::Plain);
    BM_OursYuvToArgb(state);
}
BENCHMARK(BM_OursYuvToArgbPlain)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------

constexpr int32_t kFrames = 60;

const std::vector<testvideo::EncodedFrame>& h263Stream()
{
    static const std::vector<testvideo::EncodedFrame> frames = [] {
        testvideo::H263StreamOptions o;
        o.width = 352;
        o.height = 288;
        o.frames = kFrames;
        // At 30 frames a second this is 4000 * 8 * 30 = 960,000 bits a second.
        o.bytesPerFrame = 4000;  // about 1 Mbit/s
        o.keyInterval = 30;
        o.motionSearch = true;
        o.speed = 3;
        return testvideo::encodeH263Stream(o);
    }();
    return frames;
}

void BM_H263Decode352x288(benchmark::State& state)
{
    const auto& frames = h263Stream();
    for (auto _ : state) {
        // A new decoder for each pass keeps the last frame of one pass from serving as reference
        // for the first of the next. Its creation is part of the measured time.
        auto decoder = video::H263Decoder::create(352, 288);
        for (const auto& f : frames)
            benchmark::DoNotOptimize(decoder->decode(f.bytes.data(), f.bytes.size(), nullptr));
    }
    // One iteration decodes 60 / 30 = 2 seconds of video, and kIsRate divides the total by the
    // elapsed time. At 50 ms an iteration the counter shows 2 / 0.05 = 40.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kFrames) / 30.0 * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_H263Decode352x288)->Unit(benchmark::kMillisecond);

// A VP6 stream of 640 x 480 from our writer: a key frame with detail, then inter frames
// mixing the modes with a share of coded coefficients, as a moving scene would.
const std::vector<std::vector<uint8_t>>& vp6Stream()
{
    static const std::vector<std::vector<uint8_t>> frames = [] {
        // The fixed seed gives the same stream in every run. All draws share this generator, so
        // adding or removing one changes everything after it.
        std::mt19937 random(11);
        // The size is in macroblocks of 16 pixels: 40 * 16 = 640 by 30 * 16 = 480, which must
        // agree with the size passed to decodeFrame.
        testvideo::Vp6Writer writer(40, 30);
        std::vector<std::vector<uint8_t>> out;
        // Sets the first coefficient to -40..39 and up to count others, at positions 1..30, to
        // -7..7. A position may be drawn twice or get zero, so count is an upper bound. The
        // remainder is made signed before the subtraction, which would otherwise wrap.
        auto coefficients = [&random](testvideo::Vp6Block& block, int32_t count) {
            block.coefficients[0] = static_cast<int16_t>(static_cast<int32_t>(random() % 80) - 40);
            for (int32_t i = 0; i < count; ++i)
                block.coefficients[1 + random() % 30] = static_cast<int16_t>(static_cast<int32_t>(random() % 15) - 7);
        };
        auto key = writer.flatPlan([](int32_t, int32_t, int32_t) { return 0; });
        for (auto& mb : key)
            for (auto& b : mb.blocks)
                coefficients(b, 6);
        out.push_back(writer.frame(true, 20, key));
        // Starts at 1 because the key frame is already in the list; the total is then kFrames, on
        // which the real-time figures rest.
        for (int32_t f = 1; f < kFrames; ++f) {
            std::vector<testvideo::Vp6Macroblock> plan(40 * 30);
            for (auto& mb : plan) {
                // Repeated entries weight the draw: mode 0 comes up three times in ten, 2 and 3
                // twice each, and 4, 1 and 7 once each.
                static const int32_t kModes[] = {0, 0, 0, 2, 2, 3, 3, 4, 1, 7};
                mb.mode = kModes[random() % 10];
                mb.vector = {static_cast<int16_t>(static_cast<int32_t>(random() % 33) - 16),
                             static_cast<int16_t>(static_cast<int32_t>(random() % 17) - 8)};
                // Filled in whatever mode was drawn, with all four blocks following the
                // macroblock's own vector.
                for (int32_t b = 0; b < 4; ++b) {
                    mb.blockModes[b] = 2;
                    mb.blockVectors[b] = mb.vector;
                }
                for (auto& b : mb.blocks)
                    if (random() % 3 == 0)
                        coefficients(b, 2);
            }
            out.push_back(writer.frame(false, 24, plan));
        }
        return out;
    }();
    return frames;
}

// Shared body of the two VP6 benchmarks, which differ only in the post-processing mode, set before
// the first frame is decoded.
void vp6Decode(benchmark::State& state, int32_t mode)
{
    const auto& frames = vp6Stream();
    for (auto _ : state) {
        auto decoder = video::Vp6Decoder::create();
        decoder->setPostProcessing(mode);
        for (const auto& f : frames)
            benchmark::DoNotOptimize(decoder->decodeFrame(f.data(), f.size(), nullptr, 640, 480));
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kFrames) / 30.0 * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
void BM_Vp6Decode640x480(benchmark::State& state) { vp6Decode(state, 1); }
void BM_Vp6Decode640x480Deringing(benchmark::State& state) { vp6Decode(state, 5); }
BENCHMARK(BM_Vp6Decode640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vp6Decode640x480Deringing)->Unit(benchmark::kMillisecond);

void BM_H263Encode320x240(benchmark::State& state)
{
    std::vector<testvideo::Picture> pictures;
    for (int32_t i = 0; i < 30; ++i)
        pictures.push_back(testvideo::movingScene(320, 240, i, 3, 3));
    std::vector<uint8_t> out(320 * 240 * 4 + 1024);
    for (auto _ : state) {
        auto encoder = video::H263Encoder::create(320, 240);
        video::H263EncoderSettings settings;
        // Reads the current settings first, so that only maxDisposableRun changes when they are
        // written back.
        encoder->getSettings(settings);
        settings.maxDisposableRun = 1;  // the camera's settings
        encoder->setSettings(settings);
        for (int32_t i = 0; i < 30; ++i) {
            video::H263EncodeResult r;
            encoder->encodeRgbFrame(pictures[static_cast<size_t>(i)].image(), i % 15 == 0, 0, 60, 30, out.data(),
                                    out.size(), r);
        }
    }
    // Thirty pictures at 30 a second make one second of video, so the iteration count is itself
    // the seconds encoded.
    state.counters["x_realtime"] = benchmark::Counter(1.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_H263Encode320x240)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter(vx::RatioReporter::Clock::Processor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = reporter.ratio("BM_OursYuvToArgb", "BM_LibyuvI420ToArgb");
    // The ratio is negative when either side was filtered out, and then no line is printed.
    if (ratio > 0)
        std::printf("YUV 4:2:0 -> ARGB 1280x720: ours/libyuv = %.2fx (goal <= 1.5)\n", ratio);
    // The time comes in the unit each benchmark was registered with, so these must stay in
    // milliseconds. For 60 frames in 40 ms the result is 60 / 30 / 0.04 = 50.0x.
    auto realTime = [&](const char* name, double frames, double goal) {
        double t = reporter.time(name);  // milliseconds per iteration
        if (t > 0)
            std::printf("%s: %.1fx real time (goal >= %.0f)\n", name, frames / 30.0 / (t / 1000.0), goal);
    };
    realTime("BM_H263Decode352x288", kFrames, 20);
    realTime("BM_Vp6Decode640x480", kFrames, 5);
    realTime("BM_Vp6Decode640x480Deringing", kFrames, 5);
    realTime("BM_H263Encode320x240", 30, 4);
    return 0;
}
