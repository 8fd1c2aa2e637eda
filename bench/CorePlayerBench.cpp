// Core player speed: placing 10,000 clips each above the highest depth and removing them
// by depth, against std::map insert/erase of the same depths (goal: no worse than linear:
// the ratio stays flat from 1,000 to 10,000 clips); a tick with no frame due (goal: a
// few microseconds), against a bare clock read; and a frame tick of a stopped movie with
// a 14,000-character HTML field bound to a variable that does not change, against the
// same tick with the field plain (goal: the HTML field costs no more than the plain one).

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "movie/Character.h"
#include "runtime/Clock.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/qvmasm/Assembler.h"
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

// A stopped movie whose one field is bound to a variable of 14,000 characters of HTML.
std::vector<uint8_t> boundFieldMovie(bool html)
{
    std::string text;
    while (text.size() < 14000)
        text += "<p>Some <b>bold</b> and <i>italic</i> words in a long paragraph of a help page.</p>";
    return vx::assembleMovie(std::string("movie version=8 rect=0,8000,0,8000\n"
                                         "font 9 chars=\"a\" name=\"DejaVu Sans\"\n"
                                         "edittext 1 bounds=0,8000,0,8000 multiline wordwrap font=9 height=240 var=msg ") +
                             (html ? "html" : "") + "\nplace2 1 id=1\nscript\npush \"msg\" \"" + text +
                             "\"\nVarWrite\nClipStop\nend\nframe\n");
}

void boundFieldTick(benchmark::State& state)
{
    vx::HeadlessPlayer<> player;
    vx::NullHost& host = player.host;
    const std::vector<uint8_t> movie = boundFieldMovie(state.range(0) != 0);
    host.openRootMovieBytes(movie.data(), movie.size(), "file:///bench.qvm");
    for (int i = 0; i < 3; ++i) {
        host.advanceClock(100);
        host.doPlay();
    }
    for (auto _ : state) {
        host.advanceClock(100);  // a frame is due at every tick
        host.doPlay();
    }
}

BENCHMARK(placeAndRemove)->Name("clips/ours")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(mapInsertErase)->Name("clips/std::map")->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(idleTick)->Name("idleTick/ours");
BENCHMARK(clockRead)->Name("idleTick/clock");
BENCHMARK(boundFieldTick)->Name("boundField/html")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(boundFieldTick)->Name("boundField/plain")->Arg(0)->Unit(benchmark::kMicrosecond);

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
    const double html = reporter.time("boundField/html/1"), plain = reporter.time("boundField/plain/0");
    if (html > 0 && plain > 0)
        std::printf("bound 14,000-character field, frame tick: html %.1f us, plain %.1f us, plain/html = %.2fx (goal >= 1)\n",
                    html, plain, plain / html);
    benchmark::Shutdown();
    return 0;
}
