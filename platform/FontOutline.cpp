/*
 * Reads line metrics and glyph outlines from a font file, in units of an em the caller chooses.
 * Faces come from the shared table, and glyphs are loaded unscaled, so no pixel size has to be
 * set. FreeType walks the outline and calls back for each piece; the callbacks scale it, turn y to
 * grow downwards, append segments and widen the bounds.
 */
#include "platform/FontOutline.h"

#include "platform/FontFiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

namespace vx {

namespace {

FT_Face faceOf(const std::string& path)
{
    FontFace* face = openFontFace(path, 0);
    return face ? static_cast<FT_Face>(fontFaceHandle(face)) : nullptr;
}

// Font units to em units of the caller, rounded.
struct Scaler {
    double factor;
    int32_t operator()(FT_Pos v) const { return int32_t(std::lround(double(v) * factor)); }
};

struct Decomposer {
    OutlineGlyph* glyph;
    Scaler scale;
    // The current point in font units, neither scaled nor flipped; cubicTo() needs it because
    // FreeType passes no starting point.
    FT_Vector last{0, 0};
};

void addPoint(OutlineGlyph& g, int32_t x, int32_t y, bool first)
{
    // Runs after the segment is stored, so a size of 1 marks the glyph's first point; a later
    // contour's move only widens the bounds.
    if (first && g.segments.size() == 1) {
        g.xmin = g.xmax = x;
        g.ymin = g.ymax = y;
        return;
    }
    g.xmin = std::min(g.xmin, x);
    g.xmax = std::max(g.xmax, x);
    g.ymin = std::min(g.ymin, y);
    g.ymax = std::max(g.ymax, y);
}

// A move starts a contour (the first point sets the bounds), a line continues it.
int pointTo(const FT_Vector* to, void* user, OutlineSegment::Kind kind)
{
    auto* d = static_cast<Decomposer*>(user);
    OutlineSegment s;
    s.kind = kind;
    s.x = d->scale(to->x);
    s.y = -d->scale(to->y);
    d->glyph->segments.push_back(s);
    addPoint(*d->glyph, s.x, s.y, kind == OutlineSegment::Kind::Move);
    d->last = *to;
    return 0;
}

int moveTo(const FT_Vector* to, void* user)
{
    return pointTo(to, user, OutlineSegment::Kind::Move);
}

int lineTo(const FT_Vector* to, void* user)
{
    return pointTo(to, user, OutlineSegment::Kind::Line);
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    OutlineSegment s;
    s.kind = OutlineSegment::Kind::Quad;
    s.cx = d->scale(control->x);
    s.cy = -d->scale(control->y);
    s.x = d->scale(to->x);
    s.y = -d->scale(to->y);
    d->glyph->segments.push_back(s);
    // Control points count too, so the box holds the curve but may be larger than it.
    addPoint(*d->glyph, s.cx, s.cy, false);
    addPoint(*d->glyph, s.x, s.y, false);
    d->last = *to;
    return 0;
}

// A cubic becomes two quadratics, one a half; each half's control point is the one
// that best matches its tangents ((3 (c1 + c2) - p0 - p3) / 4). Plenty for test fonts.
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    const FT_Vector p0 = d->last;
    auto mid = [](FT_Vector a, FT_Vector b) { return FT_Vector{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    auto control = [](FT_Vector s, FT_Vector a, FT_Vector b, FT_Vector e) {
        return FT_Vector{(3 * (a.x + b.x) - s.x - e.x) / 4, (3 * (a.y + b.y) - s.y - e.y) / 4};
    };
    // Halves the curve by repeated midpoints, still in font units; conicTo() does the scaling.
    // From (0,0) with controls (0,32) and (32,32) to (32,0), the centre is (16,24) and the new
    // controls are (2,24) and (30,24).
    const FT_Vector m01 = mid(p0, *c1), m12 = mid(*c1, *c2), m23 = mid(*c2, *to);
    const FT_Vector m012 = mid(m01, m12), m123 = mid(m12, m23);
    const FT_Vector centre = mid(m012, m123);
    const FT_Vector first = control(p0, m01, m012, centre);
    const FT_Vector second = control(centre, m123, m23, *to);
    conicTo(&first, &centre, user);
    conicTo(&second, to, user);
    return 0;
}

}  // namespace

bool readOutlineFontMetrics(const std::string& path, int32_t emUnits, OutlineFontMetrics& out)
{
    FT_Face face = faceOf(path);
    if (!face || face->units_per_EM == 0)
        return false;
    const Scaler scale{double(emUnits) / face->units_per_EM};
    out.ascent = scale(face->ascender);
    // The descender is negative below the baseline, while out.descent is positive. With 2048 units
    // an em and emUnits 1024, an ascender of 1900, descender of -500 and height of 2500 give 950,
    // 250 and a leading of 50.
    out.descent = scale(-face->descender);
    out.leading = std::max(0, scale(face->height) - out.ascent - out.descent);
    return true;
}

bool readGlyphOutline(const std::string& path, char32_t code, int32_t emUnits, OutlineGlyph& out)
{
    out = OutlineGlyph{};
    FT_Face face = faceOf(path);
    if (!face || face->units_per_EM == 0)
        return false;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    // Index 0 is the missing-glyph shape, so an absent character fails instead of returning that
    // shape.
    if (index == 0)
        return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0
        || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    Decomposer d{&out, Scaler{double(emUnits) / face->units_per_EM}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0)
        return false;
    // Unscaled loading leaves the advance in font units, so the same factor fits. A glyph without
    // contours, such as a space, succeeds with no segments.
    out.advance = d.scale(face->glyph->advance.x);
    return true;
}

}  // namespace vx
