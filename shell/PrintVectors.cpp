#include "shell/PrintVectors.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "movie/display/StageTimeline.h"
#include "movie/records/Character.h"
#include "movie/records/ShapeParser.h"
#include "platform/PrintDocument.h"
#include "render/ColorTransform.h"

namespace vx::PrintVectors {

namespace {

// Page units: a twentieth of a device pixel, so outlines keep their fractions.
constexpr double kUnitsPerPixel = 20.0;
// How deep clips may nest before the frame is printed as a picture instead.
constexpr int kMaxDepth = 256;

struct Segment {
    Point from, control, to;
    bool straight = false;
};

// One painting operation of the page: the outlines of a fill or a line style of a shape.
struct Paint {
    std::vector<Segment> segments;
    bool stroke = false;
    uint32_t rgb = 0;
    double width = 0;  // device pixels, strokes
};

uint32_t rgbOf(uint32_t color)
{
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

bool solid(const ShapeFill& fill) { return !fill.isGradient() && !fill.isBitmap(); }

class Collector {
public:
    explicit Collector(std::vector<Paint>& out) : m_out(out) {}

    // False when something the object shows cannot be drawn as solid paths.
    bool object(const DisplayObject& o, const Matrix& parentMatrix, const ColorTransform& parentCx, int depth,
                bool root)
    {
        if (depth > kMaxDepth)
            return false;
        if (!root && !(o.flags & DisplayObject::kVisible))
            return true;
        const DisplayExtras& x = o.extras();
        if (x.maskPartner || x.clipDepth > 0 || x.blendMode > 1 || x.bitmapCache || !x.scalingGrid.isEmpty() ||
            x.videoStream || x.editText || x.ownBitmap || (o.flags & DisplayObject::kIsMask))
            return false;
        Matrix own = o.matrix;
        Matrix matrix = Matrix::concatFloat(own, parentMatrix);
        ColorTransform cx = parentCx;
        cx.concat(x.colorTransform);
        if (cx.alphaMul == 0)
            return true;  // nothing of it shows
        // Printed objects are opaque.
        cx.alphaMul = 256;
        cx.alphaAdd = 0;
        cx.updateFlags();

        const Character* ch = o.character;
        const CharacterType type = ch ? ch->type : CharacterType::PlayerSprite;
        switch (type) {
        case CharacterType::Shape:
            if (ch->data && o.stageTimeline) {
                ShapeParser parser(o.stageTimeline->movieContext(), *ch, matrix, &cx);
                std::vector<ShapeEdge> edges;
                parser.parseAll(edges);  // a damaged shape prints what was read
                if (!shape(edges, parser.fills(), parser.lines(), matrix))
                    return false;
            }
            break;
        case CharacterType::Sprite:
        case CharacterType::PlayerSprite:
        case CharacterType::LevelRoot:
            if (auto* drawing = static_cast<DrawingState*>(x.drawing)) {
                std::vector<ShapeEdge> edges;
                std::vector<ShapeFill> fills;
                std::vector<ShapeLine> lines;
                drawing->buildShape(matrix, &cx, edges, fills, lines);
                if (!shape(edges, fills, lines, matrix))
                    return false;
            }
            break;
        default:
            return false;
        }
        for (const DisplayObject* child = o.firstChild; child; child = child->nextSibling)
            if (!object(*child, matrix, cx, depth + 1, false))
                return false;
        return true;
    }

private:
    // A shape's fills and line styles in the order they are first met along its edges,
    // which is the order the stage paints them in.
    bool shape(const std::vector<ShapeEdge>& edges, const std::vector<ShapeFill>& fills,
               const std::vector<ShapeLine>& lines, const Matrix& matrix)
    {
        std::vector<std::pair<bool, uint32_t>> order;  // (line, index)
        std::vector<bool> fillSeen(fills.size() + 1, false), lineSeen(lines.size() + 1, false);
        for (const ShapeEdge& e : edges) {
            for (uint32_t f : {e.fill0, e.fill1})
                if (f != 0 && f <= fills.size() && !fillSeen[f] && e.fill0 != e.fill1) {
                    fillSeen[f] = true;
                    order.emplace_back(false, f);
                }
            if (e.line != 0 && e.line <= lines.size() && !lineSeen[e.line]) {
                lineSeen[e.line] = true;
                order.emplace_back(true, e.line);
            }
        }
        const double scale = std::sqrt(std::fabs(matrix.getA() * matrix.getD() - matrix.getB() * matrix.getC()));
        for (const auto& [isLine, index] : order) {
            if (isLine) {
                const ShapeLine& style = lines[index - 1];
                if (style.hasFill && !solid(style.fill))
                    return false;
                const uint32_t color = style.hasFill ? style.fill.color : style.color;
                if ((color >> 24) == 0)
                    continue;
                stroke(edges, index, rgbOf(color), std::max(style.width * scale / kUnitsPerPixel, 1.0));
            } else {
                const ShapeFill& style = fills[index - 1];
                if (!solid(style))
                    return false;
                if ((style.color >> 24) == 0)
                    continue;
                fill(edges, index, rgbOf(style.color));
            }
        }
        return true;
    }

    // The edges of a fill, each turned so the fill lies on the same side.
    void fill(const std::vector<ShapeEdge>& edges, uint32_t index, uint32_t rgb)
    {
        Paint paint;
        paint.rgb = rgb;
        for (const ShapeEdge& e : edges) {
            if (e.fill0 == e.fill1)
                continue;
            if (e.fill0 == index)
                paint.segments.push_back({e.from, e.control, e.to, e.straight});
            else if (e.fill1 == index)
                paint.segments.push_back({e.to, e.control, e.from, e.straight});
        }
        if (!paint.segments.empty())
            m_out.push_back(std::move(paint));
    }

    // The runs of edges drawn with a line style; a run breaks where the pen moved.
    void stroke(const std::vector<ShapeEdge>& edges, uint32_t index, uint32_t rgb, double width)
    {
        Paint paint;
        paint.stroke = true;
        paint.rgb = rgb;
        paint.width = width;
        for (const ShapeEdge& e : edges)
            if (e.line == index)
                paint.segments.push_back({e.from, e.control, e.to, e.straight});
        if (!paint.segments.empty())
            m_out.push_back(std::move(paint));
    }

    std::vector<Paint>& m_out;
};

double pixels(int32_t units) { return units / kUnitsPerPixel; }

void drawSegment(platform::PrintDocument& document, const Segment& s)
{
    if (s.straight) {
        document.lineTo(pixels(s.to.x), pixels(s.to.y));
        return;
    }
    // The cubic of a quadratic curve: its control points two thirds of the way from each
    // end to the quadratic's.
    const double x0 = pixels(s.from.x), y0 = pixels(s.from.y);
    const double cx = pixels(s.control.x), cy = pixels(s.control.y);
    const double x1 = pixels(s.to.x), y1 = pixels(s.to.y);
    document.curveTo(x0 + (cx - x0) * 2 / 3, y0 + (cy - y0) * 2 / 3, x1 + (cx - x1) * 2 / 3, y1 + (cy - y1) * 2 / 3,
                     x1, y1);
}

// A fill's edges chained end to start into outlines.
void drawFill(platform::PrintDocument& document, const Paint& paint)
{
    const std::vector<Segment>& segments = paint.segments;
    std::multimap<std::pair<int32_t, int32_t>, size_t> byStart;
    for (size_t i = 0; i < segments.size(); ++i)
        byStart.emplace(std::make_pair(segments[i].from.x, segments[i].from.y), i);
    std::vector<bool> used(segments.size(), false);
    for (size_t first = 0; first < segments.size(); ++first) {
        if (used[first])
            continue;
        document.moveTo(pixels(segments[first].from.x), pixels(segments[first].from.y));
        size_t at = first;
        for (;;) {
            used[at] = true;
            drawSegment(document, segments[at]);
            auto [lo, hi] = byStart.equal_range(std::make_pair(segments[at].to.x, segments[at].to.y));
            size_t next = segments.size();
            for (auto it = lo; it != hi; ++it)
                if (!used[it->second]) {
                    next = it->second;
                    break;
                }
            if (next == segments.size())
                break;
            at = next;
        }
    }
    document.fillPath(paint.rgb, false);
}

void drawStroke(platform::PrintDocument& document, const Paint& paint)
{
    Point pen{INT32_MIN, INT32_MIN};
    for (const Segment& s : paint.segments) {
        if (s.from.x != pen.x || s.from.y != pen.y)
            document.moveTo(pixels(s.from.x), pixels(s.from.y));
        drawSegment(document, s);
        pen = s.to;
    }
    document.strokePath(paint.rgb, paint.width);
}

Matrix pageMatrix(const Rect& bounds, double scale)
{
    const double s = scale * kUnitsPerPixel;
    Matrix m;
    m.setIdentity(true);
    m.set(s, 0, 0, s, int32_t(std::lround(-double(bounds.xmin) * s)), int32_t(std::lround(-double(bounds.ymin) * s)));
    return m;
}

bool collect(const DisplayObject& object, const Rect& bounds, double scale, std::vector<Paint>& out)
{
    if (!std::isfinite(scale) || scale <= 0 || scale > 1e4)
        return false;
    Collector collector(out);
    ColorTransform cx;
    cx.setIdentity();
    return collector.object(object, pageMatrix(bounds, scale), cx, 0, true);
}

}  // namespace

bool printFrame(CorePlayer&, platform::PrintDocument& document, const DisplayObject& object, const Rect& bounds,
                double scale)
{
    std::vector<Paint> paints;
    if (!collect(object, bounds, scale, paints))
        return false;
    for (const Paint& paint : paints) {
        if (paint.stroke)
            drawStroke(document, paint);
        else
            drawFill(document, paint);
    }
    return true;
}

}  // namespace vx::PrintVectors
