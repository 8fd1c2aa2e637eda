#pragma once
// The nine-region mapping of a clip or button with a scaling grid: the corners of its
// content keep their size, the edges stretch in one direction and the centre in both.
// Shapes drawn inside the grid owner (the owner's own content and its direct shape
// children) map every point through it before the owner's parent matrix.

#include <cstdint>

#include "runtime/Geometry.h"

namespace vx {

class DisplayObject;

struct Scale9 {
    Rect grid;          // in the owner's coordinates
    Matrix regions[9];  // row * 3 + column; rows top to bottom, columns left to right
    Matrix outer;       // the owner's parent space to raster units
    Matrix inner;       // the drawn object's space to the owner's (identity for the owner)

    // No grid, identity regions and inner, the given outer matrix.
    void init(bool useFloat, const Matrix& outerMatrix);
    // The region of a point in the owner's space (boundary points go to the outer rows
    // and columns).
    int regionOf(Point p) const;
    // A point of the drawn object to raster units.
    Point mapPoint(Point p) const;
    // inner followed by outer: what strokes and text scale by (the regions do not
    // stretch them).
    Matrix plainMatrix() const;
    // Fills the grid and the regions for the owner; false when the grid cannot apply
    // (too small, the owner rotated, skewed or flipped, no content, a border of 0 or less).
    bool compute(const DisplayObject& owner, const Rect& ownerGrid, bool useFloat);

    // The record to draw the object with, or null: its own grid (set up in `record`),
    // else the inherited one passed on to shapes, morphs and objects without a
    // character (in `record` with the object's matrix taken into `inner`).
    static const Scale9* setUpFor(const DisplayObject& object, const Matrix& outerMatrix, Scale9& record,
                                  const Scale9* inherited, bool useFloat);
};

} // namespace vx
