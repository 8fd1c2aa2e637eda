// The blit of a display surface into the window's pixel format, against memcpy of the
// same frame. A frame of the view is shown by laying a cairo image surface over the
// surface's memory and painting it into the window's 32-bit picture; for the 32-bit
// surface this should cost little more than copying the bytes (goal: within twice
// memcpy's time). The 16-bit and 8-bit layouts convert on the way and are shown for
// comparison.

#include "platform/GtkSurfaceBlit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using namespace vx;

void runBlit(benchmark::State& state, SurfacePixels::Layout layout, int bytesPerPixel, bool bottomUp)
{
    const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    const int32_t srcStride = (w * bytesPerPixel + 3) & ~3;
    std::vector<uint8_t> src(size_t(srcStride) * h);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 2654435761u >> 24);
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = i * 0x010101u;
    std::vector<uint8_t> window(size_t(w) * h * 4);
    std::vector<uint8_t> copy(size_t(w) * h * 4);
    SurfacePixels pixels{src.data(), w, h, srcStride, bottomUp, layout, palette.data()};
    // memcpy moves the bytes of a 32-bit frame of the same size.
    std::vector<uint8_t> frame32(size_t(w) * h * 4, 1);

    using Clock = std::chrono::steady_clock;
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        bool ok = blitToImage(pixels, {0, 0, w, h}, window.data(), w, h, w * 4);
        auto t1 = Clock::now();
        std::memcpy(copy.data(), frame32.data(), frame32.size());
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        if (!ok)
            state.SkipWithError("blit failed");
        double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        reference += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    benchmark::DoNotOptimize(window.data());
    benchmark::DoNotOptimize(copy.data());
    double n = double(state.iterations());
    state.counters["blit_us"] = ours / n * 1e6;
    state.counters["memcpy_us"] = reference / n * 1e6;
    state.counters["ratio_to_memcpy"] = reference > 0 ? ours / reference : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w) * h * 4);
}

void BM_Blit32BottomUp(benchmark::State& s) { runBlit(s, SurfacePixels::Layout::Xrgb32, 4, true); }
void BM_Blit32TopDown(benchmark::State& s) { runBlit(s, SurfacePixels::Layout::Xrgb32, 4, false); }
void BM_Blit565(benchmark::State& s) { runBlit(s, SurfacePixels::Layout::Rgb565, 2, true); }
void BM_Blit8Palette(benchmark::State& s) { runBlit(s, SurfacePixels::Layout::Indexed8, 1, true); }

BENCHMARK(BM_Blit32BottomUp)->Args({550, 400})->Args({1024, 768})->Args({1920, 1080})->UseManualTime();
BENCHMARK(BM_Blit32TopDown)->Args({1024, 768})->UseManualTime();
BENCHMARK(BM_Blit565)->Args({1024, 768})->UseManualTime();
BENCHMARK(BM_Blit8Palette)->Args({1024, 768})->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
