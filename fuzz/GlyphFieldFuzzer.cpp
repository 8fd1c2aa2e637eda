// Glyph outlines of embedded fonts on the advanced anti-aliasing road: any bytes as a font
// definition body; every glyph that has an outline becomes a distance field and a glyph
// image. Fields keep their record's layout and images stay inside their pixels.

#include "movie/records/FontDefinitions.h"
#include "text/advanced/DistanceField.h"
#include "text/advanced/GlyphRunSource.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vx;
    std::unique_ptr<FontData> font(readFontDefinition(data, size, 48, 8));
    for (uint16_t glyph = 0; glyph < font->glyphCount() && glyph < 4; ++glyph) {
        GlyphShape shape;
        if (!glyphShapeOf(*font, glyph, shape))
            continue;
        const auto field = DistanceField::build(shape, 3, 0.0002f, 0);
        if (!field)
            continue;
        if (field->word(0) != DistanceField::kTag || field->word(4) != field->byteSize() || field->depth() > 3)
            std::abort();
        GlyphRenderParams params;
        params.x = 10.5f;
        params.y = -3.5f;
        params.size = 14;
        params.gridFit = 1;
        const GlyphPlacement p = placeGlyph(*field, params);
        if (p.width <= 0 || p.height <= 0 || int64_t(p.width) * p.height > (1 << 16))
            continue;
        GlyphImage image(p.width, p.height);
        rasteriseGlyph(*field, p, image);
    }
    return 0;
}
