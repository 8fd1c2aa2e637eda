// UTF-8 to UTF-16: our decoder against iconv, on ASCII text and on mixed text (Latin with
// accents, Cyrillic, CJK and punctuation). Prints both times and the ratio per text; the goal
// is at least 3 times faster than iconv.

#include "runtime/TextEncoding.h"

#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Compares two UTF-8 to UTF-16 converters on the same two texts, each built by repeating a phrase
// until it reaches at least 64 KB. The benchmark argument picks the text, 0 for ASCII and 1 for
// mixed. Each converter writes into a buffer allocated before timing starts, and main then pairs
// up the results by name and argument.
std::string makeAscii()
{
    std::string s;
    while (s.size() < 64 * 1024)
        s += "The quick brown fox jumps over the lazy dog; 0123456789 (ASCII only) text. ";
    return s;
}

std::string makeMixed()
{
    std::string s;
    while (s.size() < 64 * 1024) {
        // The literal is split before the e because a hex escape takes every hex digit that
        // follows, and e is one.
        s += "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, ";                           // Latin-1
        s += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80, "; // Cyrillic
        s += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87, ";               // CJK
        s += "price 12 \xE2\x82\xAC; plain words between them. ";
    }
    return s;
}

const std::string& text(int which)
{
    // Both texts are built on the first call and live until exit, so the returned references stay
    // valid.
    static const std::string ascii = makeAscii();
    static const std::string mixed = makeMixed();
    return which == 0 ? ascii : mixed;
}

void ours(benchmark::State& state)
{
    const std::string& in = text(int(state.range(0)));
    // One unit per input byte is enough, since UTF-8 never needs fewer bytes than UTF-16 needs
    // units: three bytes give one unit, four bytes give two.
    std::vector<char16_t> out(in.size() + 1);
    for (auto _ : state) {
        int32_t n = vx::utf8ToUtf16(in.data(), int32_t(in.size()), out.data(), int32_t(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void reference(benchmark::State& state)
{
    const std::string& in = text(int(state.range(0)));
    std::vector<char16_t> out(in.size() + 1);
    // Naming the byte order keeps iconv from writing a byte order mark.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        // Puts the converter back into its initial state before each round.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances the pointers and lowers the counts, so all four are set afresh in each
        // round.
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = reinterpret_cast<char*>(out.data());
        // iconv counts bytes, and each unit has two.
        size_t dstLeft = out.size() * 2;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

BENCHMARK(ours)->Arg(0)->Arg(1)->Name("utf8ToUtf16/ours");
BENCHMARK(reference)->Arg(0)->Arg(1)->Name("utf8ToUtf16/iconv");

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Processor time per iteration: steadier than wall time on a busy machine.
    vx::RatioReporter reporter(vx::RatioReporter::Clock::Processor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* names[] = {"ASCII", "mixed"};
    for (int i = 0; i < 2; ++i) {
        // The library appends the argument to the name, as in utf8ToUtf16/ours/0.
        std::string suffix = "/" + std::to_string(i);
        double ours = reporter.time("utf8ToUtf16/ours" + suffix);
        double ref = reporter.time("utf8ToUtf16/iconv" + suffix);
        if (ours <= 0 || ref <= 0)
            continue;
        // Times arrive in nanoseconds, the default unit, and are divided by 1000 for microseconds.
        std::printf("%s text (CPU time per 64 KB): ours %.1f us, iconv %.1f us, iconv/ours = %.2fx\n",
                    names[i], ours / 1000.0, ref / 1000.0, ref / ours);
    }
    benchmark::Shutdown();
    return 0;
}
