// Picture work of script pictures and filters beside references in one run:
//   - copyPixels of 32-bit rectangles beside pixman's SRC composite of the same rectangles
//     (goal: no slower);
//   - a 1920 x 1080 blur of 8 x 8 at quality 1 and 3 beside a memcpy of the picture
//     (goals: at most 8x and 20x the memcpy);
//   - a 640 x 480 convolution with a dense 5 x 5 kernel of whole numbers and with a 255 x 255
//     kernel of three coefficients beside a memcpy of the picture (its cost follows the
//     coefficients that are not zero, not the kernel's size).
// Each benchmark reports both times and their ratio.

#include "render/filter/BitmapFilter.h"
#include "render/surface/Surface.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void fillPattern(vx::Surface& s)
{
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            s.row32(y)[x] = 0xFF000000u | uint32_t(x * 7 + y * 13) * 0x010101u;
}

void BM_CopyPixels(benchmark::State& state)
{
    const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    vx::Surface src, dst;
    src.create(w, h, vx::kFormat32Alpha, 1 << 14);
    dst.create(w, h, vx::kFormat32Alpha, 1 << 14);
    fillPattern(src);
    pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(src.bits), src.stride);
    std::vector<uint32_t> other(size_t(w) * h);
    pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, other.data(), w * 4);
    double ours = 0, reference = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // The two take turns going first: the second finds the source in the caches the
        // first brought it to.
        auto runOurs = [&] {
            const auto t0 = Clock::now();
            vx::copyPixels(src, dst, vx::makeRect(1, 1, w - 2, h - 2), {1, 1}, nullptr, {}, true);
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        auto runReference = [&] {
            const auto t0 = Clock::now();
            pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 1, 1, 0, 0, 1, 1, w - 2, h - 2);
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        double a, b;
        if (oursFirst) {
            a = runOurs();
            b = runReference();
        } else {
            b = runReference();
            a = runOurs();
        }
        oursFirst = !oursFirst;
        ours += a;
        reference += b;
        state.SetIterationTime(a);
    }
    benchmark::DoNotOptimize(dst.bits);
    benchmark::DoNotOptimize(other.data());
    pixman_image_unref(ps);
    pixman_image_unref(pd);
    const double n = double(state.iterations());
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["pixman_us"] = reference / n * 1e6;
    state.counters["ratio_to_pixman"] = reference > 0 ? ours / reference : 0;
}

// Times `work` on each iteration beside a memcpy of the source picture, and reports both
// and their ratio under `label`.
template <typename Work>
void timeAgainstMemcpy(benchmark::State& state, const vx::Surface& src, vx::Surface& dst, const char* label,
                       Work work)
{
    std::vector<uint8_t> copy(src.storage.size());
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        work();
        const auto t1 = Clock::now();
        std::memcpy(copy.data(), src.storage.data(), copy.size());
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        reference += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    benchmark::DoNotOptimize(dst.bits);
    benchmark::DoNotOptimize(copy.data());
    const double n = double(state.iterations());
    state.counters[label] = ours / n * 1e6;
    state.counters["memcpy_us"] = reference / n * 1e6;
    state.counters["ratio_to_memcpy"] = reference > 0 ? ours / reference : 0;
}

void BM_Blur(benchmark::State& state)
{
    const int32_t w = 1920, h = 1080;
    vx::Surface src, dst;
    src.create(w, h, vx::kFormat32Alpha, 1 << 14);
    dst.create(w, h, vx::kFormat32Alpha, 1 << 14);
    fillPattern(src);
    vx::BlurFilter blur;
    blur.blurX = blur.blurY = 8;
    blur.quality = int32_t(state.range(0));
    timeAgainstMemcpy(state, src, dst, "blur_us", [&] { blur.blurRect(src, src.bounds(), dst, {0, 0}, {}); });
}

void BM_Convolution(benchmark::State& state)
{
    const int32_t w = 640, h = 480;
    vx::Surface src, dst;
    src.create(w, h, vx::kFormat32Alpha, 1 << 14);
    fillPattern(src);
    vx::ConvolutionFilter conv;
    if (state.range(0) == 5) {
        conv.setMatrixSize(5, 5);
        for (size_t i = 0; i < 25; ++i)
            conv.matrix[i] = float(int(i % 7) - 3);
    } else {
        conv.setMatrixSize(255, 255);
        conv.matrix[0] = 1;
        conv.matrix[127 * 255 + 127] = 2;
        conv.matrix[255 * 255 - 1] = 1;
    }
    conv.divisor = 3;
    conv.clamp = 0;
    const int32_t hx = conv.matrixX >> 1, hy = conv.matrixY >> 1;
    const vx::Rect out = vx::makeRect(-hx, -hy, w + 2 * hx, h + 2 * hy);
    dst.create(vx::rectWidth(out), vx::rectHeight(out), vx::kFormat32Alpha, 1 << 14);
    timeAgainstMemcpy(state, src, dst, "convolution_us", [&] { conv.apply(src, src.bounds(), dst, out, src.bounds(), {}); });
}

BENCHMARK(BM_CopyPixels)->Args({640, 480})->Args({1920, 1080})->UseManualTime();
BENCHMARK(BM_Blur)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convolution)->Arg(5)->Arg(255)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
