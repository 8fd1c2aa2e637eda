#include "movie/records/MorphShape.h"

#include "movie/records/Character.h"
#include "movie/records/MovieContext.h"

namespace vx {

namespace {

Point blend(Point start, Point end, int32_t ratio)
{
    return Point{ShapeParser::morphValue(start.x, end.x, ratio), ShapeParser::morphValue(start.y, end.y, ratio)};
}

} // namespace

bool parseMorphShape(MovieContext* movie, const Character& morph, const Matrix& matrix,
                     const ColorTransform* colorTransform, uint16_t ratio, MorphShapeResult& out)
{
    out = {};
    // The body starts with the offset of the end shape, counted from just after it.
    if (!morph.data || morph.dataLength < 4)
        return false;
    const uint8_t* d = morph.data;
    const uint32_t offset = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    const uint32_t rest = static_cast<uint32_t>(morph.dataLength) - 4;
    if (offset > rest)
        return false;
    const int32_t version = movie ? movie->movieVersion() : 8;
    const auto form = ShapeParser::lineFormOf(morph.tagCode);
    ShapeParser start(movie, d + 4, static_cast<int32_t>(rest), version, ShapeParser::ColorMode::Rgba, form, matrix,
                      colorTransform);
    ShapeParser end(movie, d + 4 + offset, static_cast<int32_t>(rest - offset), version,
                    ShapeParser::ColorMode::Rgba, form, matrix, colorTransform);
    start.setMorphRatio(ratio);
    end.setMorphRatio(ratio);
    if (!start.readStyles() || !end.readIndexWidths())
        return false;
    bool sound = false;
    // Every start record takes at least 6 bits, so the walk ends with the bytes.
    for (;;) {
        ShapeEdge a;
        const int r = start.readEdge(a);
        if (r == ShapeParser::kEnd) {
            sound = true;
            break;
        }
        if (r == ShapeParser::kError)
            break;
        if (r != ShapeParser::kEdge)
            continue;
        // The end shape's next edge; the moves before it are taken first (each record
        // takes bits of the end shape, so this too ends with its bytes).
        ShapeEdge b;
        int s = end.readEdge(b);
        while (s != ShapeParser::kEdge && s != ShapeParser::kEnd && s != ShapeParser::kError)
            s = end.readEdge(b);
        if (s != ShapeParser::kEdge)
            break;  // the end shape has fewer edges: the morph is damaged here
        ShapeEdge e = a;
        e.straight = a.straight && b.straight;
        e.from = Matrix::transformPoint(matrix, blend(a.from, b.from, ratio));
        e.to = Matrix::transformPoint(matrix, blend(a.to, b.to, ratio));
        e.control = e.straight ? Point{static_cast<int32_t>((int64_t(e.from.x) + e.to.x) / 2),
                                       static_cast<int32_t>((int64_t(e.from.y) + e.to.y) / 2)}
                               : Matrix::transformPoint(matrix, blend(a.control, b.control, ratio));
        out.edges.push_back(e);
    }
    out.fills = start.fills();
    out.lines = start.lines();
    return sound;
}

} // namespace vx
