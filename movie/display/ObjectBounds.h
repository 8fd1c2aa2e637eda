#pragma once
// The bounds of what one display object draws itself (not its children): in its own twips
// for scripts (getBounds, getRect, _width), and in raster units for the redraw areas of
// shapes and morph shapes, from what their definitions record about their strokes.

#include <cstdint>

#include "runtime/Geometry.h"

namespace vx {

class DisplayObject;

namespace ObjectBounds {

// Line kinds of a shape definition's flags byte.
constexpr uint8_t kScalingLines = 0x1;
constexpr uint8_t kNonScalingLines = 0x2;

// The object's own bounds in its twips: a clip's drawing, a text field's rectangle after
// it sized itself, a morph's bounds at its ratio, else its character's. With strokes the
// lines count, without them (version 8 and later) only the geometry does. Empty for
// clips without a drawing and for objects without a character.
Rect characterBounds(const DisplayObject& o, bool withStrokes);

// What the object and its subtree show in its own twips: its characterBounds and its
// children's, at most 256 levels down. A clip seen through a scroll rectangle measures as
// that rectangle.
Rect localBounds(const DisplayObject& o, bool withStrokes, int depth = 0);

// The edge bounds under the matrix, grown so that strokes drawn around them are covered:
// b is the most the stroke bounds pass the edge bounds on any side (by 1.42 when the
// matrix rotates or skews); lines that scale grow by b through the matrix, lines that
// keep their width by b in raster units (rasterFactor raster units a pixel) or through
// the matrix's linear part, whichever is more; without kinds the lines scale.
Rect expandForStrokes(const Rect& edges, const Rect& strokes, const Matrix& matrix, uint8_t lineKinds,
                      int32_t rasterFactor);

// The raster bounds of a shape or morph shape under `matrix` (twips to raster units) from
// its recorded edge and stroke bounds; false for other objects (their content is measured
// as it is built). A scaling grid makes every line count as one that keeps its width.
bool strokedBounds(const DisplayObject& o, const Matrix& matrix, int32_t rasterFactor, bool underGrid, Rect& out);

}  // namespace ObjectBounds

}  // namespace vx
