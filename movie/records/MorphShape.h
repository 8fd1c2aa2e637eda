#pragma once
// A morph shape character read at a ratio: its styles blended between their start and
// end forms, and each edge of the start shape blended with the matching edge of the end
// shape, then transformed by the object's matrix. Ratio 0 gives the start shape exactly;
// 65535 stops just short of the end shape.

#include <cstdint>
#include <vector>

#include "movie/records/ShapeParser.h"

namespace vx {

class MovieContext;
struct Character;

struct MorphShapeResult {
    std::vector<ShapeEdge> edges;
    std::vector<ShapeFill> fills;
    std::vector<ShapeLine> lines;
};

// False for a damaged morph (the edges read before the damage stay in `out`).
bool parseMorphShape(MovieContext* movie, const Character& morph, const Matrix& matrix,
                     const ColorTransform* colorTransform, uint16_t ratio, MorphShapeResult& out);

} // namespace vx
