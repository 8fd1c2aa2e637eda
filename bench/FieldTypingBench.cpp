// Typing one character into the middle of a 20,000-word wrapped text field and drawing
// the field again, against Pango laying out the same text from scratch at the same width.
// The field lays out again only the lines from the edit to where the old line breaks
// return, and draws only the lines it shows.

#include "bench/support/RatioReporter.h"
#include "movie/records/KeyEvent.h"
#include "text/field/DeviceFieldRenderer.h"
#include "text/field/EditText.h"
#include "text/field/EditTextRecord.h"
#include "text/field/FieldPicture.h"
#include "text/field/TextFieldPainter.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vx;

constexpr int32_t kWidthPx = 600, kHeightPx = 400, kWords = 20000;

// Since 7 and 16 share no factor, the index visits all sixteen words before it repeats: quick,
// dog, liquor, the and so on. One round is 80 characters with its spaces, so 20,000 words make
// exactly 100,000.
std::u16string sampleText()
{
    const char16_t* words[] = {u"quick", u"brown", u"fox", u"jumps", u"over", u"the", u"lazy", u"dog",
                               u"Pack", u"my", u"box", u"with", u"five", u"dozen", u"liquor", u"jugs"};
    std::u16string text;
    for (int i = 0; i < kWords; ++i) {
        text += words[(i * 7) % 16];
        text += u' ';
    }
    return text;
}

// Each code unit becomes one byte, which is valid UTF-8 only below 0x80. Sample words with other
// letters would need a real conversion.
std::string utf8Of(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(char(c));  // the sample is ASCII
    return out;
}

// Holds a field filled with the sample text. The field owns its renderer; the plain pointer beside
// it is for the painter and is good only while the field keeps that renderer.
struct TypingField {
    std::unique_ptr<EditText> field;
    DeviceFieldRenderer* renderer = nullptr;

    TypingField()
    {
        const uint16_t flags = EditTextRecord::kMultiline | EditTextRecord::kWordWrap;
        // The flags go in as two bytes, low byte first.
        std::vector<uint8_t> body{uint8_t(flags), uint8_t(flags >> 8), 0};
        Rect bounds;
        bounds.set(0, 0, kWidthPx * 20, kHeightPx * 20);
        field = std::make_unique<EditText>(body.data(), body.size(), bounds, 8);
        auto r = std::make_unique<DeviceFieldRenderer>(*field);
        // The pointer has to be taken before the move below, which leaves r empty.
        renderer = r.get();
        field->setRenderer(std::move(r));
        field->updateTransform();
        field->insertChars(0, sampleText());
    }
};

void BM_FieldTypeAndRedraw(benchmark::State& state)
{
    TypingField t;
    // Taken once: each insertion is undone by the next iteration, so the position stays in the
    // middle.
    const int32_t middle = t.field->length() / 2;
    FieldPicture picture;
    bool inserting = true;
    for (auto _ : state) {
        // Alternately a character typed and taken back, so the text stays the same size.
        t.field->setSelection(middle, middle);
        // The selection was just set back to the middle, in front of the x typed the round before,
        // so the delete key removes exactly that x. The reported time is the average of both kinds
        // of edit.
        if (inserting)
            t.field->doEditCommand(KeyEvent(u'x', 0, 0, 0, 0, 1, 0));
        else
            t.field->doEditCommand(KeyEvent(KeyEvent::kDelete, 1, 0, 0, 0, 1, 0));
        inserting = !inserting;
        // A new picture each time, so that no pixels are carried over from the last drawing.
        picture = FieldPicture();
        TextFieldPainter::paintDevice(*t.field, *t.renderer, nullptr, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    // Shown beside Pango's own line count, to tell whether both sides broke the text into a
    // similar number of lines.
    state.counters["lines"] = t.field->lineCount();
}

void BM_PangoLayout(benchmark::State& state)
{
    const std::string text = utf8Of(sampleText());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidthPx, kHeightPx);
    cairo_t* cr = cairo_create(surface);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Serif 12px");
    int32_t lines = 0;
    for (auto _ : state) {
        // A layout keeps its result once computed, so each iteration makes a new one to pay the
        // full cost again.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        // Pango measures in 1024ths of a pixel: 596 pixels are 610,304 units.
        pango_layout_set_width(layout, (kWidthPx - 4) * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_text(layout, text.data(), int(text.size()));
        int w = 0, h = 0;
        // The setters above only store their values; asking for the size is what makes Pango lay
        // out the text. Without a query like this the loop would measure almost nothing.
        pango_layout_get_pixel_size(layout, &w, &h);
        lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(w + h);
        g_object_unref(layout);
    }
    state.counters["lines"] = lines;
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

BENCHMARK(BM_FieldTypeAndRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PangoLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions. The first is divided by the second: 200 us
    // against 50,000 us prints 0.0040. A result that is not above zero prints nothing.
    const double r = reporter.ratio("BM_FieldTypeAndRedraw", "BM_PangoLayout");
    if (r > 0)
        std::printf("typing and redrawing / Pango layout from scratch: %.4f (below 1: faster)\n", r);
    benchmark::Shutdown();
    return 0;
}
