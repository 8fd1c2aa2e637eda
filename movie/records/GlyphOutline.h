#pragma once
// Glyph outlines of embedded fonts as rasterizer edges, and the solid colour sources
// that glyphs are filled with.
//
// A glyph's shape records are those of a shape without style arrays: fill index 1 is
// the glyph's one fill. Its edges add to a winding count, so contours of one glyph that
// overlap fill once and counter-wound holes stay open.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/ColorSource.h"
#include "render/ColorTransform.h"
#include "render/WidePixel.h"
#include "runtime/Geometry.h"

namespace vx {

class EdgeBuilder;
class Raster;
struct ColorSource;
struct FontData;

struct ShapeEdge;

// The edges of one glyph's outline mapped by `glyphMatrix` (font units to the target), each
// with fill 1 on one side, to be filled under the non-zero rule. False when the font has
// no such glyph, its records are damaged (what was read before the damage is kept) or a
// point lies far out (then nothing is kept).
bool glyphOutlineEdges(const FontData& font, uint16_t glyph, const Matrix& glyphMatrix, int32_t version,
                       std::vector<ShapeEdge>& out);

// Adds the outline of one glyph, mapped by `glyphMatrix` (font units to raster units),
// as winding edges filled by `fill`. False when the font has no such glyph or its
// records are damaged (what was read before the damage is kept).
bool addGlyphOutline(EdgeBuilder& builder, const FontData& font, uint16_t glyph, const Matrix& glyphMatrix,
                     ColorSource* fill, int32_t version);

// The solid colour sources of one owner's glyphs (a display object's glyphs, or a text
// field's rectangles): one source per distinct colour, reused while the owner's render
// objects live. The sources belong to this list.
class GlyphColorSources {
public:
    // The source of a movie colour word (red bits 0-7, green 8-15, blue 16-23, alpha
    // 24-31), passed through the transform first when it has any flag set. Null for a
    // mask owner (masks clip with their own source) or when memory runs out.
    ColorSource* sourceFor(uint32_t colour, const ColorTransform* transform, Raster* raster, bool mask);
    // The sources as a chain (head = the newest), for painting.
    ColorSource* chain() const { return m_head; }
    size_t size() const { return m_sources.size(); }
    void clear();

private:
    std::vector<std::unique_ptr<ColorSource>> m_sources;
    std::vector<WidePixel> m_colours;  // as asked for, before premultiplying
    ColorSource* m_head = nullptr;
    uint16_t m_highestOrder = 0;
};

// Premultiplies a wide colour by its alpha ((alpha + 1) / 256); false, with the colour
// unchanged, when alpha is 255.
bool premultiplyWideColor(WidePixel& colour);

}  // namespace vx
