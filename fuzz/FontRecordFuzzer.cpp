// Embedded font definitions: any bytes as the body of each font tag kind. A body that
// reads must give glyph shapes inside the body and a code table the lookups can use.

#include "movie/records/EmbeddedFont.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vx;
    for (uint8_t tag : {uint8_t(10), uint8_t(48), uint8_t(75)}) {
        EmbeddedFont font;
        std::string error;
        if (!EmbeddedFont::read(data, size, tag, font, &error))
            continue;
        for (uint16_t glyph = 0; glyph < font.glyphCount; ++glyph) {
            size_t begin = 0, end = 0;
            if (font.glyphShape(glyph, begin, end) && (begin > end || end > size))
                std::abort();
        }
        for (uint16_t code : font.codes)
            if (font.findGlyphIndex(code) >= int32_t(font.glyphCount))
                std::abort();
    }
    return 0;
}
