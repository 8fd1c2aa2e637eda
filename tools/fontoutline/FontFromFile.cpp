/*
 * Builds a font definition for a set of characters from the outlines in a font file. fontFromFile
 * picks the em square for the form, sorts the characters and reads their outlines, which recordsOf
 * turns into shape records; the layout metrics come last. A failed read throws, so no partial font
 * is returned. Glyphs stand in ascending code order, and glyphIndexOf reports their places in it.
 */
#include "tools/fontoutline/FontFromFile.h"

#include "platform/FontOutline.h"

#include <algorithm>

namespace vx {

int32_t emSquareOfForm(int form)
{
    return form == 3 ? 20480 : 1024;
}

namespace {

// Outline points are absolute while edge records are relative, so x and y follow the pen through
// each segment, including those that give no record.
std::vector<ShapeRecordSpec> recordsOf(const OutlineGlyph& glyph)
{
    std::vector<ShapeRecordSpec> records;
    int32_t x = 0, y = 0;
    bool first = true;
    for (const OutlineSegment& s : glyph.segments) {
        switch (s.kind) {
        case OutlineSegment::Kind::Move: {
            ShapeRecordSpec r;
            r.kind = ShapeRecordSpec::Kind::StyleChange;
            r.moveTo = std::make_pair(s.x, s.y);
            // The fill is chosen once, on the first move; later contours carry on with it.
            if (first)
                r.fill1 = 1;
            first = false;
            records.push_back(r);
            break;
        }
        case OutlineSegment::Kind::Line:
            // A line back to the pen's own position has no length and is dropped.
            if (s.x != x || s.y != y)
                records.push_back(ShapeRecordSpec::straight(s.x - x, s.y - y));
            break;
        case OutlineSegment::Kind::Quad:
            if (s.x == x && s.y == y && s.cx == x && s.cy == y)
                break;
            // The control point is relative to the pen and the end point to the control point:
            // from 0,0 by 10,20 to 30,20 gives 10,20 and 20,0.
            records.push_back(ShapeRecordSpec::curve(s.cx - x, s.cy - y, s.x - s.cx, s.y - s.cy));
            break;
        }
        x = s.x;
        y = s.y;
    }
    return records;
}

}  // namespace

FontDefSpec fontFromFile(const std::string& path, const FontFromFileOptions& options)
{
    const int32_t em = emSquareOfForm(options.form);
    FontDefSpec font;
    font.id = options.id;
    font.form = options.form;
    font.flags = options.flags;
    font.name = options.name.empty() ? "DejaVu Sans" : options.name;
    std::u16string characters = options.characters;
    // Sorting first lets unique remove all repeats, as it compares neighbours alone: "banab"
    // becomes "abn".
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    for (char16_t c : characters) {
        OutlineGlyph outline;
        if (!readGlyphOutline(path, c, em, outline))
            throw WriterError("the font file " + path + " has no glyph for character " + std::to_string(int(c)));
        GlyphDefSpec g;
        g.code = c;
        g.records = recordsOf(outline);
        // Values beyond 16 bits stop at the limit instead of wrapping: 40000 becomes 32767, not a
        // negative advance.
        g.advance = int16_t(std::clamp<int32_t>(outline.advance, -32768, 32767));
        g.bounds = RectRecord{outline.xmin, outline.xmax, outline.ymin, outline.ymax, 0};
        font.glyphs.push_back(std::move(g));
    }
    if (options.form != 1 && options.layout) {
        OutlineFontMetrics metrics;
        if (!readOutlineFontMetrics(path, em, metrics))
            throw WriterError("the font file " + path + " is no outline font");
        FontLayoutSpec layout;
        layout.ascent = uint16_t(std::clamp<int32_t>(metrics.ascent, 0, 65535));
        layout.descent = uint16_t(std::clamp<int32_t>(metrics.descent, 0, 65535));
        layout.leading = int16_t(std::clamp<int32_t>(metrics.leading, -32768, 32767));
        font.layout = layout;
    }
    return font;
}

int32_t glyphIndexOf(const FontDefSpec& font, char16_t code)
{
    for (size_t i = 0; i < font.glyphs.size(); ++i)
        if (font.glyphs[i].code == code)
            return int32_t(i);
    return -1;
}

}  // namespace vx
