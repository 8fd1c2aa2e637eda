// Laying out and drawing 10,000 characters of wrapped text in a device font, against
// FreeType drawing the same glyphs of the same file at plain pen advances into a
// coverage buffer. Ours measures words to wrap them, then blends each line's glyphs in
// the text colour into a 32-bit surface; the reference does no measuring and only
// accumulates coverage, so the ratio shows what wrapping and blending cost on top of
// the rasterizer.

#include "render/PixelFormat.h"
#include "text/device/DeviceTextOutput.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace vx;

// Times two ways of putting the same text on an 800 by 2400 buffer within each iteration, one
// right after the other. The first wraps word by word and draws through DeviceTextOutput; the
// second loads and renders each character with FreeType and merges its bitmap into a coverage
// buffer. Fontconfig finds the font file for the FreeType side, and both use the same pixel size
// and line height. Only our time is reported as the iteration time, while the averages of both and
// their ratio appear as counters.
constexpr int32_t kWidth = 800, kHeight = 2400, kEm = 14;

std::u16string sampleText()
{
    const char16_t* words[] = {u"quick", u"brown", u"fox", u"jumps", u"over", u"the", u"lazy", u"dog",
                               u"Pack", u"my", u"box", u"with", u"five", u"dozen", u"liquor", u"jugs"};
    std::u16string text;
    for (size_t i = 0; text.size() < 10000; ++i) {
        // 7 and 16 share no factor, so the steps 0, 7, 14, 5 and so on visit all sixteen words
        // before any repeats.
        text += words[(i * 7) % 16];
        text += u' ';
    }
    // Cuts to exactly 10,000 characters, possibly in the middle of a word.
    text.resize(10000);
    return text;
}

// Wraps at spaces to the surface width and draws line by line.
void layOutAndDraw(DeviceTextOutput& output, const std::u16string& text, int32_t lineHeight)
{
    int32_t y = lineHeight, x = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u' ', start);
        // The piece includes its trailing space, so the space counts towards the width. The last
        // piece may have none and then runs to the end of the text.
        end = end == std::u16string::npos ? text.size() : end + 1;
        int32_t width = output.measure(text.data() + start, end - start);
        // At x = 780 a piece 40 wide would reach 820, so it goes to the next line. The test for x
        // > 0 keeps a piece wider than the whole surface from leaving an empty line before it.
        if (x + width > kWidth && x > 0) {
            x = 0;
            y += lineHeight;
        }
        output.draw(x, y, text.data() + start, end - start, 0x202020);
        x += width;
        start = end;
    }
}

std::string fontFileOf(const char* family)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // Both substitution steps are required before FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    // The file string belongs to the match, so it is copied into path before the match is
    // destroyed. Without a match the path stays empty.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

void BM_DeviceText(benchmark::State& state)
{
    DeviceFontRequest request;
    request.face = "DejaVu Sans";
    request.height = -kEm;
    auto font = DeviceFont::create(request);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string path = fontFileOf("DejaVu Sans");
    if (!font || FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        state.SkipWithError("no font");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, kEm);
    std::u16string text = sampleText();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFF);
    std::vector<uint8_t> coverage(size_t(kWidth) * kHeight, 0);
    TextSurface surface{reinterpret_cast<uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4, kFormat32, false};
    int32_t lineHeight = font->metrics().ascent + font->metrics().descent;

    using Clock = std::chrono::steady_clock;
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // The clock starts before the output is constructed, so its setup and the font selection
        // count towards our time.
        auto t0 = Clock::now();
        DeviceTextOutput output(surface, nullptr);
        output.selectFont(font.get());
        layOutAndDraw(output, text, lineHeight);
        auto t1 = Clock::now();
        int32_t penX = 0, penY = kEm;
        for (char16_t ch : text) {
            if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0)
                continue;
            FT_GlyphSlot slot = face->glyph;
            // FreeType gives advances in 1/64 pixel: 576 >> 6 is 9 pixels.
            int32_t advance = int32_t(slot->advance.x >> 6);
            // The reference breaks lines at any character, not only at spaces.
            if (penX + advance > kWidth) {
                penX = 0;
                penY += lineHeight;
            }
            for (uint32_t row = 0; row < slot->bitmap.rows; ++row) {
                // bitmap_top is the height of the top row above the baseline. With penY = 14 and
                // bitmap_top = 10, row 0 lands on y = 4. Rows outside the buffer are skipped.
                int32_t y = penY - slot->bitmap_top + int32_t(row);
                if (y < 0 || y >= kHeight)
                    continue;
                for (uint32_t column = 0; column < slot->bitmap.width; ++column) {
                    // bitmap_left can be negative, so x needs its own check at both edges.
                    int32_t x = penX + slot->bitmap_left + int32_t(column);
                    if (x >= 0 && x < kWidth)
                        coverage[size_t(y) * kWidth + size_t(x)] |= slot->bitmap.buffer[row * slot->bitmap.pitch + column];
                }
            }
            penX += advance;
        }
        // Makes the compiler treat the coverage writes as needed, so they are done before the
        // clock is read.
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        reference += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::DoNotOptimize(coverage.data());
    double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["freetype_ms"] = reference / n * 1e3;
    state.counters["ratio_to_freetype"] = reference > 0 ? ours / reference : 0;
    // The face goes before the library it was created from.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(BM_DeviceText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
