// Core player speed: placing 10,000 clips each above the highest depth and removing them
// by depth, against std::map insert/erase of the same depths (goal: no worse than linear:
// the ratio stays flat from 1,000 to 10,000 clips); and a tick with no frame due (goal: a
// few microseconds), against a bare clock read.

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "movie/Character.h"
#include "runtime/Clock.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/writer/MovieWriter.h"

namespace {

std::vector<uint8_t> emptyMovie()
{
    vx::MovieWriter w;
    w.frameBreak();
    w.frameBreak();
    return w.finish();
}

void placeAndRemove(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    std::vector<uint8_t> movie = emptyMovie();
    host.openRootMovieBytes(movie.data(), movie.size(), "file:///bench.qvm");
    vx::Character* c = host.level0()->dictionary().createCharacter(7);
    c->type = vx::CharacterType::Shape;
    vx::DisplayObject* parent = host.level0()->object();
    vx::Display& display = host.display();
    vx::PlaceRecord r;
    r.initTransforms(false);
    r.character = c;
    for (auto _ : state) {
        for (int d = 0; d < n; ++d) {
            r.depth = 16384 + d;
            display.placeObject(parent, r);
        }
        for (int d = 0; d < n; ++d)
            display.removeObject(parent, 16384 + d);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void mapInsertErase(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::map<int, void*> m;
    for (auto _ : state) {
        for (int d = 0; d < n; ++d)
            m.emplace_hint(m.end(), 16384 + d, &m);
        for (int d = 0; d < n; ++d)
            m.erase(16384 + d);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void idleTick(benchmark::State& state)
{
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    std::vector<uint8_t> movie = emptyMovie();
    host.openRootMovieBytes(movie.data(), movie.size(), "file:///bench.qvm");
    host.advanceClock(100);
    host.doPlay();  // a frame ran; the next is due a full interval later
    for (auto _ : state)
        host.doPlay();
}

void clockRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::millisecondClock());
}

BENCHMARK(placeAndRemove)->Name("clips/ours")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(mapInsertErase)->Name("clips/std::map")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(idleTick)->Name("idleTick/ours");
BENCHMARK(clockRead)->Name("idleTick/clock");

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("clips 1000: ours/std::map = %.2fx; clips 10000: ours/std::map = %.2fx (goal: the ratio does not grow with the count)\n",
                reporter.ratio("clips/ours/1000", "clips/std::map/1000"),
                reporter.ratio("clips/ours/10000", "clips/std::map/10000"));
    double tick = reporter.time("idleTick/ours");
    if (tick > 0)
        std::printf("idle tick: %.3f us (goal: a few microseconds), ours/clock = %.1fx\n", tick / 1000.0,
                    reporter.ratio("idleTick/ours", "idleTick/clock"));
    benchmark::Shutdown();
    return 0;
}
