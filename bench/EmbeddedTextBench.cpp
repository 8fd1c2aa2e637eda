// Drawing 10,000 characters of static text in an embedded font (DejaVu Sans outlines
// made by our font tool) through the stage: glyph records to outline edges, scan
// conversion with the stage's anti-aliasing and the fills, against FreeType rendering
// the same glyphs of the same file at the same pixel size into a coverage buffer.

#include "tools/fontoutline/FontFromFile.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MovieWriter.h"
#include "tools/writer/TextRecords.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace vx;

// Sizes are in pixels; the movie wants twentieths of a pixel, hence the factors of 20 below.
constexpr int32_t kWidth = 800, kLines = 100, kPerLine = 100, kEm = 14, kLineHeight = 20;

// These 53 characters are also the set requested from the font tool, so a character added here
// reaches the font as well.
const std::u16string kAlphabet = u"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes a movie of one frame: the font first, then the static text that refers to it by id, then
// the placement of that text at depth 1.
std::vector<uint8_t> textMovie(const FontDefSpec& font)
{
    MovieHeaderSpec h;
    h.frame = {0, kWidth * 20, 0, kLines * kLineHeight * 20, 0};
    MovieWriter w(h);
    w.backgroundColor({255, 255, 255, 255});
    writeFontDef(w, font);
    StaticTextSpec text;
    text.id = 2;
    text.bounds = h.frame;
    for (int line = 0; line < kLines; ++line) {
        TextRecordSpec r;
        // Font, height and colour are set on the first record only; the later ones count on that
        // style staying in force.
        if (line == 0) {
            r.fontId = font.id;
            r.height = kEm * 20;
            r.color = RgbaColor{32, 32, 32, 255};
        }
        r.x = 0;
        r.y = int16_t((line + 1) * kLineHeight * 20);
        for (int i = 0; i < kPerLine; ++i) {
            const char16_t c = kAlphabet[size_t(line * 7 + i) % kAlphabet.size()];
            // The result indexes font.glyphs directly, so the font must hold each character of the
            // alphabet.
            const int32_t glyph = glyphIndexOf(font, c);
            // Advances are in 1024ths of the em. An advance of 512 becomes 512 * 14 * 20 / 1024 =
            // 140 twentieths, or 7 pixels.
            r.glyphs.push_back({uint32_t(glyph), font.glyphs[size_t(glyph)].advance * kEm * 20 / 1024});
        }
        text.records.push_back(r);
    }
    writeStaticText(w, text);
    PlaceSpec p;
    p.id = 2;
    p.depth = 1;
    w.placeChar2(p);
    w.frameBreak();
    return w.finish();
}

// Each iteration times the stage and then FreeType, but reports only the stage's time to the
// library. FreeType's time appears in the counters alone.
void BM_EmbeddedStaticText(benchmark::State& state)
{
    FontFromFileOptions options;
    options.characters = kAlphabet;
    const FontDefSpec font = fontFromFile(kDejaVuSansPath, options);
    const std::vector<uint8_t> movie = textMovie(font);
    HeadlessPlayer<> player;
    NullHost& host = player.host;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The checks run left to right, so a face is opened only once the movie has loaded and
    // FreeType has started.
    if (!host.openRootMovieBytes(movie.data(), movie.size(), "file:///bench.qvm") || FT_Init_FreeType(&library) != 0
        || FT_New_Face(library, kDejaVuSansPath, 0, &face) != 0) {
        state.SkipWithError("no movie or font");
        return;
    }
    // A width of 0 means the same as the height, giving an em of 14 pixels.
    FT_Set_Pixel_Sizes(face, 0, kEm);
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> coverage(size_t(kWidth) * kLines * kLineHeight, 0);
    int32_t width = 0, height = 0;

    using Clock = std::chrono::steady_clock;
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        renderStagePixels(host, pixels, width, height);
        auto t1 = Clock::now();
        for (int line = 0; line < kLines; ++line) {
            int32_t penX = 0;
            const int32_t penY = (line + 1) * kLineHeight;
            for (int i = 0; i < kPerLine; ++i) {
                const char16_t c = kAlphabet[size_t(line * 7 + i) % kAlphabet.size()];
                // The glyph is loaded and rendered anew for each character. The slot belongs to
                // the face and is overwritten by the next load, so its bitmap is merged at once. A
                // failed load skips the pen advance too.
                if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
                    continue;
                const FT_GlyphSlot slot = face->glyph;
                for (uint32_t row = 0; row < slot->bitmap.rows; ++row) {
                    // bitmap_top counts upwards from the baseline while y grows downwards: with
                    // the pen at 20 and a top of 10, row 0 lands on y = 10.
                    const int32_t y = penY - slot->bitmap_top + int32_t(row);
                    if (y < 0 || y >= kLines * kLineHeight)
                        continue;
                    for (uint32_t column = 0; column < slot->bitmap.width; ++column) {
                        const int32_t x = penX + slot->bitmap_left + int32_t(column);
                        // Pixels outside the buffer are dropped, as a line may run past the right
                        // edge. Overlapping glyphs are combined by OR.
                        if (x >= 0 && x < kWidth)
                            coverage[size_t(y) * kWidth + size_t(x)] |=
                                slot->bitmap.buffer[row * uint32_t(slot->bitmap.pitch) + column];
                    }
                }
                // The advance is in 64ths of a pixel, so 576 moves the pen by 9; a fraction is
                // dropped.
                penX += int32_t(slot->advance.x >> 6);
            }
        }
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        reference += std::chrono::duration<double>(t2 - t1).count();
        // Takes effect because the benchmark is registered with UseManualTime().
        state.SetIterationTime(a);
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::DoNotOptimize(coverage.data());
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["freetype_ms"] = reference / n * 1e3;
    state.counters["ratio_to_freetype"] = reference > 0 ? ours / reference : 0;
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(BM_EmbeddedStaticText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
