// Movie intake speed: a large compressed movie fed in 64 KB blocks through the intake,
// against plain zlib inflate of the same bytes in the same blocks (goal: at most 1.2x),
// and the tag walk over a large uncompressed movie in MB/s.

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "movie/records/MovieIntake.h"
#include "movie/records/StreamReader.h"
#include "tools/writer/MovieWriter.h"

namespace {

// Builds one synthetic movie in two forms, compressed and plain, and times three jobs on it. The
// compressed form is pushed block by block through a MovieIntake and through a bare zlib loop,
// while the plain form is loaded once and its tag headers are walked repeatedly. Both forms are
// cached in function statics and come from the same random seed, so they hold the same content.
// main collects the times by benchmark name, so the registered names and the names it looks up
// must stay equal.
constexpr size_t kBlock = 64 * 1024;

// About 8 MB of typical content (random coordinates, so it compresses only a little): shapes, placements, scripts and frame breaks.
std::vector<uint8_t> buildMovie(bool compressed)
{
    vx::MovieHeaderSpec h;
    h.compressed = compressed;
    vx::MovieWriter w(h);
    // The fixed seed gives the compressed and the plain build the same numbers, which lets
    // plainMovie().size() stand for the inflated size of compressedMovie().
    std::mt19937 random(42);
    for (int frame = 0; frame < 30000; ++frame) {
        vx::ShapeSpec s;
        // With 30000 frames the modulus never wraps: ids run from 1 to 30000, each used once and
        // within 16 bits.
        s.id = static_cast<uint16_t>(1 + frame % 60000);
        s.form = 3;
        s.bounds = {0, int32_t(random() % 4000), 0, int32_t(random() % 4000), 0};
        s.fills.push_back({0, {uint8_t(random()), uint8_t(random()), 0, 255}, {}});
        vx::ShapeRecordSpec move;
        move.moveTo = std::make_pair(int32_t(random() % 1000), int32_t(random() % 1000));
        move.fill0 = 1;
        s.records.push_back(move);
        // Each offset lies in -200 to 199. The cast to int32_t comes before the subtraction, so
        // small remainders turn negative instead of wrapping as unsigned.
        for (int e = 0; e < 40; ++e)
            s.records.push_back(vx::ShapeRecordSpec::curve(int32_t(random() % 400) - 200, int32_t(random() % 400) - 200,
                                                           int32_t(random() % 400) - 200, int32_t(random() % 400) - 200));
        w.shape(s);
        vx::PlaceSpec p;
        p.depth = static_cast<uint16_t>(1 + frame % 16);
        // Depths cycle through 1 to 16, so frame 16 is the first to meet an occupied depth (depth
        // 1, filled by frame 0). From there on each placement is marked as a move.
        p.move = frame >= 16;
        p.id = s.id;
        vx::MatrixRecord m;
        m.tx = int32_t(random() % 10000);
        m.ty = int32_t(random() % 10000);
        p.matrix = m;
        w.placeChar2(p);
        vx::ActionWriter a;
        a.push({vx::PushItem::string("counter"), vx::PushItem::integerValue(frame)});
        a.op(vx::ActionCode::VarWrite);
        w.frameScript(a.finish());
        w.frameBreak();
    }
    return w.finish();
}

const std::vector<uint8_t>& compressedMovie()
{
    static const std::vector<uint8_t> movie = buildMovie(true);
    return movie;
}

const std::vector<uint8_t>& plainMovie()
{
    static const std::vector<uint8_t> movie = buildMovie(false);
    return movie;
}

void intakeCompressed(benchmark::State& state)
{
    const std::vector<uint8_t>& file = compressedMovie();
    vx::IntakeHooks hooks;
    for (auto _ : state) {
        vx::MovieIntake intake(hooks);
        // The last block is shorter than kBlock unless the file size is an exact multiple of it.
        for (size_t at = 0; at < file.size(); at += kBlock)
            intake.streamData(file.data() + at, std::min(kBlock, file.size() - at));
        // A load that stopped early would look fast, so an incomplete one is reported as an error
        // instead of a time.
        if (!intake.isComplete() || intake.framesLoaded() != vx::MovieIntake::kAllFramesLoaded)
            state.SkipWithError("the movie did not load");
        benchmark::DoNotOptimize(intake.data());
    }
    // Counts uncompressed bytes, as zlibInflate does, so the two rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plainMovie().size()));
}

void zlibInflate(benchmark::State& state)
{
    const std::vector<uint8_t>& file = compressedMovie();
    // Bytes 4 to 7 hold the uncompressed length, low byte first, and include the 8 header bytes.
    // For example 00 12 7A 00 reads as 0x007A1200, which is 8,000,000.
    uint32_t length = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
    for (auto _ : state) {
        // The same work the intake must do: a buffer of the whole length, inflated into
        // block by block as the bytes arrive.
        uint8_t* out = static_cast<uint8_t*>(std::calloc(length + 1, 1));
        // The first 8 bytes are stored uncompressed, so they are copied as they are, and inflate
        // gets only what follows, with length - 8 bytes of room.
        std::memcpy(out, file.data(), 8);
        z_stream z{};
        inflateInit(&z);
        z.next_out = out + 8;
        z.avail_out = length - 8;
        for (size_t at = 8; at < file.size(); at += kBlock) {
            z.next_in = const_cast<Bytef*>(file.data() + at);
            z.avail_in = static_cast<uInt>(std::min(kBlock, file.size() - at));
            inflate(&z, Z_NO_FLUSH);
        }
        // The total shows whether the whole body came out, so the results of the single inflate
        // calls are not looked at.
        if (z.total_out != length - 8)
            state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plainMovie().size()));
}

void tagWalk(benchmark::State& state)
{
    const std::vector<uint8_t>& file = plainMovie();
    vx::IntakeHooks hooks;
    vx::MovieIntake intake(hooks);
    // Loading happens once, outside the timed loop, so only the walk is measured.
    intake.streamData(file.data(), file.size());
    int32_t tags = 0;
    for (auto _ : state) {
        vx::StreamReader r;
        r.attach(intake.data(), intake.firstTagPosition(), intake.version(), intake.length());
        tags = 0;
        while (true) {
            // A code of zero or less ends the walk.
            int32_t code = r.readTagHeader(intake.present());
            if (code <= 0)
                break;
            // Jumps over the tag's body. Without this the next header would be read from the
            // body's own bytes.
            r.position = r.tagEnd();
            ++tags;
        }
        benchmark::DoNotOptimize(tags);
    }
    state.counters["tags"] = tags;
    // The whole file counts as processed although the bodies are skipped, so the rate is much
    // higher than a full parse would give.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

BENCHMARK(intakeCompressed)->Name("intake/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(zlibInflate)->Name("intake/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK(tagWalk)->Name("tagWalk/ours")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("movie: %zu bytes uncompressed, %zu compressed\n", plainMovie().size(), compressedMovie().size());
    vx::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.time("intake/ours"), ref = reporter.time("intake/zlib");
    // A benchmark left out by a command line filter has no positive time, and its line is then not
    // printed.
    if (ours > 0 && ref > 0)
        std::printf("compressed intake: ours %.2f ms, zlib %.2f ms, ours/zlib = %.2fx (goal <= 1.2x)\n", ours, ref,
                    ours / ref);
    double walk = reporter.time("tagWalk/ours");
    // The time is in milliseconds, as registered. For example 8,000,000 bytes in 2 ms is 8e6 /
    // 0.002 / 1e6 = 4000 MB/s.
    if (walk > 0)
        std::printf("tag walk: %.0f MB/s\n", double(plainMovie().size()) / (walk / 1000.0) / 1e6);
    benchmark::Shutdown();
    return 0;
}
