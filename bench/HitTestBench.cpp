// Hit testing as the mouse does it: the topmost of 500 filled discs under a point, found
// through the player's own mouse path (the stage view, the display tree, the drawn
// geometry), against cairo_in_fill over the same discs from the top down, stopping at the
// first that holds the point. Both answer 256 points per iteration; the scene does not
// change between them, as while a pointer moves over a still stage.

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <random>
#include <vector>

#include "movie/CorePlayer.h"
#include "tests/render/StageMovies.h"
#include "tools/headless/HeadlessPlayer.h"

namespace {

using namespace vx;

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kDiscs = 500;
constexpr int kPoints = 256;

struct Disc {
    int x, y, r;
};

// Built once from a fixed seed, so both benchmarks work on the same discs, the last of them
// topmost. A braced list is evaluated left to right, so x, y and r take their random draws in that
// order; the radius runs from 15 to 15 + 45 = 60.
const std::vector<Disc>& discs()
{
    static const std::vector<Disc> all = [] {
        std::mt19937 rng(7);
        std::vector<Disc> v;
        for (int i = 0; i < kDiscs; ++i)
            v.push_back({int(rng() % kWidth), int(rng() % kHeight), 15 + int(rng() % 46)});
        return v;
    }();
    return all;
}

const std::vector<Point>& points()
{
    static const std::vector<Point> all = [] {
        // The seed differs from that of the discs: with 7 here, the first point would be the first
        // disc's centre, as both take two draws modulo the same width and height.
        std::mt19937 rng(11);
        std::vector<Point> v;
        for (int i = 0; i < kPoints; ++i)
            v.push_back(Point{int32_t(rng() % kWidth), int32_t(rng() % kHeight)});
        return v;
    }();
    return all;
}

std::vector<uint8_t> discMovie()
{
    MovieHeaderSpec h;
    h.version = 8;
    h.frame = {0, kWidth * kTw, 0, kHeight * kTw, 0};
    MovieWriter w(h);
    uint16_t id = 1;
    for (const Disc& d : discs()) {
        // The colour products wrap to a byte: id 7 gives 7 * 37 = 259, stored as 3.
        ShapeSpec s = shape(id, {solid(uint8_t(id * 37), uint8_t(id * 91), uint8_t(id * 53))});
        circlePath(s.records, d.x, d.y, d.r, 1);
        w.shape(s);
        w.placeChar2(place(id, id));
        ++id;
    }
    w.frameBreak();
    return w.finish();
}

void ours(benchmark::State& state)
{
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    const std::vector<uint8_t> movie = discMovie();
    // The movie has to be open before the loop, since the hit tests search what it put on the
    // stage.
    if (!host.openRootMovieBytes(movie.data(), movie.size(), "file:///discs.qvm")) {
        state.SkipWithError("the movie did not open");
        return;
    }
    int hits = 0;
    for (auto _ : state) {
        for (const Point& p : points())
            hits += host.mouseInput().hitTestPoint(p) != nullptr;
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

// The same eight quadratic arcs as circlePath, as cubics.
void discPath(cairo_t* cr, const Disc& d)
{
    // Each arc spans 45 degrees: 0.707 is about cos 45, and 0.414 about tan 22.5, which gives the
    // way along the tangent to the quadratic's control point. With R = 20 the first arc runs from
    // (20, 0) to (14.14, 14.14) with its control point at (20, 8.28).
    const double R = d.r, k = R * 0.414, m = R * 0.707;
    const double pts[8][2] = {{R, 0}, {m, m}, {0, R}, {-m, m}, {-R, 0}, {-m, -m}, {0, -R}, {m, -m}};
    cairo_move_to(cr, d.x + R, d.y);
    for (int i = 0; i < 8; ++i) {
        const double* a = pts[i];
        const double* b = pts[(i + 1) % 8];
        const double cx = a[0] - a[1] * k / R, cy = a[1] + a[0] * k / R;
        // Each cubic control lies two thirds of the way from an end to the quadratic's control
        // point: (20, 5.52) and (18.05, 10.23) for that first arc, relative to the centre.
        cairo_curve_to(cr, d.x + a[0] + 2.0 / 3 * (cx - a[0]), d.y + a[1] + 2.0 / 3 * (cy - a[1]),
                       d.x + b[0] + 2.0 / 3 * (cx - b[0]), d.y + b[1] + 2.0 / 3 * (cy - b[1]), d.x + b[0], d.y + b[1]);
    }
    cairo_close_path(cr);
}

void cairo(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    std::vector<cairo_path_t*> paths;
    // Paths are built ahead of the timed loop, so an iteration pays only for replaying and testing
    // them.
    for (const Disc& d : discs()) {
        cairo_new_path(cr);
        discPath(cr, d);
        paths.push_back(cairo_copy_path(cr));
    }
    int hits = 0;
    for (auto _ : state) {
        for (const Point& p : points()) {
            for (size_t i = paths.size(); i-- > 0;) {
                // Without this the path would gather the discs already tried, and cairo_in_fill
                // would test them together.
                cairo_new_path(cr);
                cairo_append_path(cr, paths[i]);
                if (cairo_in_fill(cr, p.x + 0.5, p.y + 0.5)) {
                    ++hits;
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
    for (cairo_path_t* path : paths)
        cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(ours)->Name("hit/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(cairo)->Name("hit/cairo")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter(vx::RatioReporter::Clock::Processor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("hit/ours"), ref = reporter.time("hit/cairo");
    // Above 1 our side is faster: 200 us beside cairo's 500 us prints 2.50x.
    if (ours > 0 && ref > 0)
        std::printf("256 points over 500 discs: ours %.0f us, cairo %.0f us, cairo/ours = %.2fx\n", ours, ref,
                    ref / ours);
    benchmark::Shutdown();
    return 0;
}
