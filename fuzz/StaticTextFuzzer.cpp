// Embedded fonts and static text: any bytes as a font definition body (tag 10, 48 or 75)
// and a static text body (11 or 33) naming it, played by the headless player and drawn; the
// font also measures and draws a run as text fields do, and the text's snapshot
// operations (selection and its highlight, text extraction, hit and run information) run
// over it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "movie/Dictionary.h"
#include "movie/Display.h"
#include "movie/DisplayObject.h"
#include "movie/EmbeddedGlyphRun.h"
#include "movie/FontDefinitions.h"
#include "movie/MoviePlayer.h"
#include "movie/StaticText.h"
#include "render/EdgeAllocator.h"
#include "tools/headless/HeadlessPlayer.h"
#include "tools/headless/StageSnapshot.h"
#include "tools/writer/MovieWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vx;
    if (size < 2)
        return 0;
    static const uint16_t fontCodes[] = {10, 48, 75};
    const uint16_t fontCode = fontCodes[(data[0] & 3) % 3];
    const uint16_t textCode = (data[0] & 4) ? 33 : 11;
    const bool withInfo = (data[0] & 8) != 0;
    const size_t split = 2 + (size - 2) * data[1] / 255;

    MovieHeaderSpec header;
    header.frame = {0, 64 * 20, 0, 48 * 20, 0};
    MovieWriter w(header);
    std::vector<uint8_t> font = {1, 0};
    font.insert(font.end(), data + 2, data + split);
    w.tag(fontCode, font, true);
    if (withInfo) {
        // Font information over the same bytes: name, flags and codes.
        w.tag(13, font, true);
    }
    std::vector<uint8_t> text = {2, 0, 0};  // id 2, empty bounds
    text.insert(text.end(), data + split, data + size);
    w.tag(textCode, text, true);
    PlaceSpec p;
    p.id = 2;
    p.depth = 1;
    w.placeChar2(p);
    w.frameBreak();
    const std::vector<uint8_t> movie = w.finish();

    HeadlessPlayer<> player;
    NullHost& host = player.host;
    if (!host.openRootMovieBytes(movie.data(), movie.size(), "file:///fuzz.qvm"))
        return 0;
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    renderStagePixels(host, pixels, width, height);

    if (DisplayObject* object = host.level0() ? Display::findChild(host.level0()->object(), 1) : nullptr) {
        StaticText::setSelected(*object, 1, 1 << 20, true);
        renderStagePixels(host, pixels, width, height);
        std::u16string text;
        StaticText::extractText(*object->character, 0, 1 << 20, u"\r\n", text);
        StaticText::extractText(*object->character, 2, 1, nullptr, text);
        double best = 1e300;
        int32_t nearest = -1;
        StaticText::nearestCharIndex(*object, 0, Point{100, -100}, &best, &nearest);
        StaticText::runInfo(*object, 0, 64);
        if (const TextSelection* s = StaticText::selectionOf(*object))
            StaticText::selectedBounds(*object->character, *s, object->matrix);
    }

    const FontData* f = host.level0() ? fontData(host.level0()->dictionary().findCharacter(1)) : nullptr;
    if (f && f->outlines) {
        const char16_t sample[] = {u'A', u'g', u' ', 0x263A, 0};
        GlyphRunStyle style;
        style.kerning = true;
        style.letterSpacing = 3;
        EmbeddedGlyphRun::measure(*f, sample, 5, 'x', style);
        EdgeAllocator allocator;
        Edge* head = nullptr;
        GlyphRunTarget target{&allocator, &head, 4};
        Matrix layout = Matrix::identity(true);
        layout.fa = layout.fd = 0.2f;
        EmbeddedGlyphRun::draw(target, *f, 10, 200, sample, 5, -1, style, layout, nullptr);
        allocator.freeList(head);
    }
    return 0;
}
