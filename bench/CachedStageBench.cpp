// A stage of 200 clips with drop shadows, cached, drawn again after one clip moves: only
// the moved clip's cache is rendered again, and the frame costs what the two areas the
// clip left and entered cost. The same stage without shadows (nothing cached) drawn whole
// is the reference; the program prints the time of each and their ratio, and how many
// caches each redraw rendered.

#include <benchmark/benchmark.h>

#include "bench/support/RatioReporter.h"
#include "movie/display/BitmapCache.h"
#include "movie/display/CachedRender.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/player/MoviePlayer.h"
#include "render/Raster.h"
#include "render/StageRenderer.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kClips = 200;
constexpr int kWidth = 800, kHeight = 600;

std::vector<uint8_t> stageMovie(bool shadows)
{
    std::string text = "movie version=8 rect=0,16000,0,12000\nbackground #FFFFFF\n"
                       "shape 1 form=3 bounds=0,600,0,600\n  fill solid #3060C0FF\n"
                       "  style move=0,0 fill0=1\n  edge 600 0\n  edge 0 600\n  edge -600 0\n  edge 0 -600\nend\n"
                       "sprite 2\n  place 1 1\n  frame\nend\n";
    for (int i = 0; i < kClips; ++i) {
        const int x = 400 + (i % 20) * 760, y = 400 + (i / 20) * 1100;
        text += "place3 " + std::to_string(i + 1) + " id=2 translate=" + std::to_string(x) + "," +
                std::to_string(y);
        // A drop shadow of 4 pixels at 45 degrees, blur 4 by 4, quality 1.
        if (shadows)
            text += " filters=0100000000ff000004000000040010c9000000000400000121";
        text += "\n";
    }
    text += "script\nClipStop\nend\nframe\n";
    return vx::assembleMovie(text);
}

struct Stage {
    vx::HeadlessPlayer<> player;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
    vx::RasterSurface surface;
    vx::StageRenderer stage;
    std::unique_ptr<vx::DisplayRender> tree;

    explicit Stage(bool shadows)
    {
        const std::vector<uint8_t> movie = stageMovie(shadows);
        player.host.openRootMovieBytes(movie.data(), movie.size(), "file:///bench.qvm");
        player.tick();
        surface.bits = reinterpret_cast<uint8_t*>(pixels.data());
        surface.stride = kWidth * 4;
        surface.width = kWidth;
        surface.height = kHeight;
        surface.format = vx::kFormat32;
        vx::MoviePlayer* m = player.host.level0();
        stage.movieVersion = m->movieVersion();
        stage.setBackgroundColor(int32_t(0xFFFFFFFFu), 1);
        vx::Rect view;
        view.set(0, 0, kWidth, kHeight);
        stage.setRenderTarget(&surface);
        stage.setView(m->intake().frameRect(), view, 2, 0, m->usesFloatMatrices());
        // The display's own render keeps the dirty state: redraws cover what changed.
        tree = std::make_unique<vx::DisplayRender>(player.host.display(), true);
        stage.invalidateAll();
        stage.renderDirtyToTarget(tree.get());
    }

    vx::DisplayObject* clip(int depth) { return vx::Display::findChild(player.host.level0()->object(), depth); }

    // Caches rendered so far, over every clip.
    uint32_t renders()
    {
        uint32_t n = 0;
        for (int d = 1; d <= kClips; ++d)
            if (vx::DisplayObject* o = clip(d); o && o->bitmapCache() && o->bitmapCache()->pixels)
                n += o->bitmapCache()->pixels->renders;
        return n;
    }
};

uint32_t g_rendersPerMove = 0;

void movedClip(benchmark::State& state)
{
    Stage s(true);
    vx::DisplayObject* moving = s.clip(kClips / 2);
    int step = 0;
    const uint32_t before = s.renders();
    for (auto _ : state) {
        moving->matrix.tx += (step++ & 1) ? -40 : 40;
        moving->flags |= vx::DisplayObject::kScriptMatrix;
        moving->markDirty();
        s.stage.renderDirtyToTarget(s.tree.get());
    }
    g_rendersPerMove = state.iterations() ? (s.renders() - before) / uint32_t(state.iterations()) : 0;
}

void wholeUncached(benchmark::State& state)
{
    Stage s(false);
    for (auto _ : state) {
        s.stage.invalidateAll();
        s.stage.renderDirtyToTarget(s.tree.get());
    }
}

void wholeCached(benchmark::State& state)
{
    Stage s(true);
    for (auto _ : state) {
        s.stage.invalidateAll();
        s.stage.renderDirtyToTarget(s.tree.get());
    }
}

BENCHMARK(movedClip)->Name("cachedStage/oneClipMoved")->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeCached)->Name("cachedStage/wholeCached")->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeUncached)->Name("cachedStage/wholeUncached")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("one clip moved on a cached stage / the uncached stage drawn whole: %.3f\n",
                reporter.ratio("cachedStage/oneClipMoved", "cachedStage/wholeUncached"));
    std::printf("the cached stage drawn whole (no cache rendered) / uncached: %.3f\n",
                reporter.ratio("cachedStage/wholeCached", "cachedStage/wholeUncached"));
    std::printf("caches rendered per move: %u (goal 1)\n", g_rendersPerMove);
    return 0;
}
