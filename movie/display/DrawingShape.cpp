#include "movie/display/DrawingShape.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "movie/display/BitmapView.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/StageTimeline.h"
#include "render/ColorSource.h"
#include "render/Stroker.h"

namespace vx {

namespace {

int32_t clampPercent255(double alpha)
{
    // Per cent 0..100 (NaN as 0), stored times 255.
    const double a = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 100.0);
    return static_cast<int32_t>(a * 255.0);
}

// The colour word of the shape styles (red bits 0-7 ... alpha 24-31) from 0xRRGGBB and
// alpha × 255.
uint32_t styleColor(uint32_t rgb, int32_t alpha255)
{
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha255 / 100, 0, 255));
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 | a << 24;
}

void includeBox(Rect& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t inflate)
{
    Rect box;
    box.set(x0, y0, x1, y1);
    box.expand(inflate);
    r = Rect::unite(r, box);
}

// The tight bounds of a quadratic from p through control c to q (its extrema).
void curveExtent(int32_t p, int32_t c, int32_t q, int32_t& lo, int32_t& hi)
{
    lo = std::min(p, q);
    hi = std::max(p, q);
    const double d = double(p) - 2.0 * c + q;
    if (d != 0) {
        const double t = (double(p) - c) / d;
        if (t > 0 && t < 1) {
            const double v = (1 - t) * (1 - t) * p + 2 * t * (1 - t) * c + t * t * q;
            lo = std::min(lo, static_cast<int32_t>(std::floor(v)));
            hi = std::max(hi, static_cast<int32_t>(std::ceil(v)));
        }
    }
}

} // namespace

DrawingState::DrawingState(DisplayObject* owner) : m_owner(owner)
{
    clear();
}

int32_t DrawingState::version() const
{
    const StageTimeline* t = m_owner ? m_owner->stageTimeline : nullptr;
    return t ? t->version() : 8;
}

void DrawingState::touchOwner()
{
    if (m_live && m_owner)
        m_owner->markDirty();
}

void DrawingState::append(const DrawCommand& c)
{
    if (m_commands.size() >= m_commandLimit) {
        // The list is dropped with the command: the bounds, the pen and the styles go with
        // it, and what was drawn disappears.
        clear();
        return;
    }
    m_exactBoundsKnown = false;
    const bool modern = version() >= 8;
    switch (c.type) {
    case DrawCommand::kMoveTo:
        m_penX = c.v[0];
        m_penY = c.v[1];
        break;
    case DrawCommand::kLineTo:
    case DrawCommand::kCurveTo: {
        const bool curve = c.type == DrawCommand::kCurveTo;
        const int32_t ex = curve ? c.v[2] : c.v[0];
        const int32_t ey = curve ? c.v[3] : c.v[1];
        int32_t x0, x1, y0, y1;
        if (curve && modern) {
            curveExtent(m_penX, c.v[0], ex, x0, x1);
            curveExtent(m_penY, c.v[1], ey, y0, y1);
        } else {
            x0 = std::min({m_penX, ex, curve ? c.v[0] : ex});
            x1 = std::max({m_penX, ex, curve ? c.v[0] : ex});
            y0 = std::min({m_penY, ey, curve ? c.v[1] : ey});
            y1 = std::max({m_penY, ey, curve ? c.v[1] : ey});
        }
        if (!modern) {
            includeBox(m_strokeBounds, x0, y0, x1, y1, m_lineWidth);
        } else {
            includeBox(m_edgeBounds, x0, y0, x1, y1, 0);
            int32_t inflate = (m_lineWidth + 1) / 2;
            if (m_miterLimit > 0)
                inflate = std::max<int32_t>(inflate, static_cast<int32_t>(int64_t(m_lineWidth) *
                                                                          (m_miterLimit + 256) / 512));
            includeBox(m_strokeBounds, x0, y0, x1, y1, inflate);
        }
        if (c.type == DrawCommand::kCurveTo || c.v[2]) {
            m_penX = ex;
            m_penY = ey;
        }
        break;
    }
    case DrawCommand::kLineStyle: {
        m_lineWidth = c.v[0];
        m_miterLimit = static_cast<uint32_t>(c.v[5]);
        const uint32_t scale = (static_cast<uint32_t>(c.v[4]) >> 1) & 3;
        if (scale != 0)
            m_flags |= 1;
        if (scale != 3)
            m_flags |= 2;
        break;
    }
    default:
        break;
    }
    m_commands.push_back(c);
    touchOwner();
    if (!modern)
        m_edgeBounds = m_strokeBounds;
}

void DrawingState::placeholder()
{
    DrawCommand c;
    c.type = DrawCommand::kPlaceholder;
    append(c);
}

void DrawingState::moveTo(int32_t x, int32_t y)
{
    placeholder();
    DrawCommand c;
    c.type = DrawCommand::kMoveTo;
    c.v[0] = x;
    c.v[1] = y;
    append(c);
}

void DrawingState::lineTo(int32_t x, int32_t y)
{
    DrawCommand c;
    c.type = DrawCommand::kLineTo;
    c.v[0] = x;
    c.v[1] = y;
    c.v[2] = 1;
    append(c);
}

void DrawingState::curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay)
{
    DrawCommand c;
    c.type = DrawCommand::kCurveTo;
    c.v[0] = cx;
    c.v[1] = cy;
    c.v[2] = ax;
    c.v[3] = ay;
    append(c);
}

void DrawingState::beginFill(uint32_t rgb, double alpha, bool noFill)
{
    placeholder();
    DrawCommand c;
    c.type = DrawCommand::kSolidFill;
    c.v[0] = noFill ? 1 : 0;
    c.v[1] = static_cast<int32_t>(rgb & 0xFFFFFF);
    c.v[2] = clampPercent255(alpha);
    append(c);
}

bool DrawingState::beginGradientFill(bool linear, const std::vector<uint32_t>& rgbs, const std::vector<double>& alphas,
                                     const std::vector<int32_t>& ratios, const Matrix& matrix, bool noFill,
                                     uint32_t mode, bool lineGradient)
{
    for (int32_t r : ratios)
        if (r < 0 || r > 255)
            return false;
    auto g = std::make_shared<DrawGradient>();
    g->matrix = matrix;
    g->linear = linear;
    g->mode = mode;
    const size_t n = std::min({rgbs.size(), alphas.size(), ratios.size(), size_t(GradientRecord::kMaxStops)});
    g->count = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) {
        g->ratios[i] = static_cast<uint8_t>(ratios[i]);
        g->colors[i] = styleColor(rgbs[i], clampPercent255(alphas[i]));
    }
    placeholder();
    DrawCommand c;
    c.type = DrawCommand::kGradientFill;
    c.v[0] = noFill ? 1 : 0;
    c.v[1] = lineGradient ? 1 : 0;
    c.gradient = std::move(g);
    append(c);
    return true;
}

void DrawingState::beginBitmapFill(const Matrix& matrix, bool clamp, bool smoothing, std::shared_ptr<Character> bitmap)
{
    placeholder();
    DrawCommand c;
    c.type = DrawCommand::kBitmapFill;
    c.v[0] = clamp ? 1 : 0;
    c.v[1] = smoothing ? 1 : 0;
    c.bitmapMatrix = matrix;
    c.bitmap = std::move(bitmap);
    hearPictureChanges(c);
    append(c);
}

void DrawingState::hearPictureChanges(const DrawCommand& c)
{
    // The clip that draws with a picture redraws when its pixels change.
    if (BitmapView* view = BitmapView::of(c.bitmap.get()))
        view->setOnChange([this] { touchOwner(); });
}

void DrawingState::lineStyle(double width, uint32_t rgb, double alpha, bool noLine, uint16_t flags,
                             uint32_t miterLimit)
{
    const double w = std::isnan(width) ? 0.0 : std::clamp(width, 0.0, 255.0);
    DrawCommand c;
    c.type = DrawCommand::kLineStyle;
    c.v[0] = static_cast<int32_t>(w) * 20;
    c.v[1] = static_cast<int32_t>(rgb & 0xFFFFFF);
    c.v[2] = clampPercent255(alpha);
    c.v[3] = noLine ? 1 : 0;
    c.v[4] = flags;
    uint32_t limit = 0;
    if (((flags >> 4) & 3) == 2) {
        limit = std::clamp<uint32_t>(miterLimit, 256, 0xFFFF);
        m_maxMiterLimit = std::max(m_maxMiterLimit, limit);
    }
    c.v[5] = static_cast<int32_t>(limit);
    append(c);
}

void DrawingState::endFill()
{
    placeholder();
    DrawCommand c;
    c.type = DrawCommand::kEndFill;
    append(c);
}

void DrawingState::clear()
{
    m_commands.clear();
    m_commands.shrink_to_fit();
    m_strokeBounds.setEmpty();
    m_edgeBounds.setEmpty();
    m_penX = m_penY = 0;
    m_lineWidth = 0;
    m_miterLimit = 0;
    m_maxMiterLimit = 0;
    m_flags = 0;
    m_exactBoundsKnown = false;
    touchOwner();
}

std::unique_ptr<DrawingState> DrawingState::copy() const
{
    // The commands, the pen, the styles and the bounds as they stand (a copy draws in the
    // same movie, so nothing is worked out again); the gradients become the copy's own.
    auto made = std::make_unique<DrawingState>(*this);
    made->m_owner = nullptr;
    for (DrawCommand& d : made->m_commands) {
        if (d.gradient)
            d.gradient = std::make_shared<DrawGradient>(*d.gradient);
        // A picture fill gets a view of its own, which tells the copy's clip of changes.
        if (const BitmapView* view = BitmapView::of(d.bitmap.get())) {
            Character* c = BitmapView::makeCharacter(nullptr, view->data(), view->snapping(), view->smoothing());
            d.bitmap = c ? std::shared_ptr<Character>(c, [](Character* x) { Character::destroy(x); }) : nullptr;
            made->hearPictureChanges(d);
        }
    }
    return made;
}

Rect DrawingState::bounds(bool withStrokes) const
{
    return withStrokes || version() < 8 ? strokeBounds() : m_edgeBounds;
}

Rect DrawingState::strokeBounds() const
{
    if (m_maxMiterLimit == 0)
        return m_strokeBounds;
    if (!m_exactBoundsKnown) {
        m_exactBounds = exactBounds();
        m_exactBoundsKnown = true;
    }
    return m_exactBounds.isEmpty() ? m_strokeBounds : m_exactBounds;
}

Rect DrawingState::exactBounds() const
{
    std::vector<ShapeEdge> edges;
    std::vector<ShapeFill> fills;
    std::vector<ShapeLine> lines;
    // Building the shape reads the commands only.
    const_cast<DrawingState*>(this)->buildShape(Matrix::identity(false), nullptr, edges, fills, lines);
    // The stroker works in raster units: far-out coordinates keep the margin bounds.
    constexpr int32_t kMeasurable = 1 << 26;
    auto far = [](Point p) { return p.x < -kMeasurable || p.x > kMeasurable || p.y < -kMeasurable || p.y > kMeasurable; };
    for (const ShapeEdge& e : edges)
        if (far(e.from) || far(e.control) || far(e.to))
            return Rect();
    Rect r;
    for (const ShapeEdge& e : edges) {
        const Curve curve = e.straight ? Curve::makeLine(e.from, e.to) : Curve::makeCurve(e.from, e.control, e.to);
        r = Rect::unite(r, Curve::exactBounds(curve));
    }
    // The outlines the lines are painted as, measured and never made into edges: the
    // measure is kept by a stand-in source.
    ColorSource measure(nullptr);
    measure.setType(kSourceGradient);
    if (measure.type != kSourceGradient || !measure.ensureBounds())
        return r;
    Edge* none = nullptr;
    std::unique_ptr<Stroker> stroker;
    uint32_t openLine = 0;
    Point lastEnd{INT32_MIN, INT32_MIN};
    for (const ShapeEdge& e : edges) {
        // A new path when the line style changes or the pen moved, as when painted.
        if (e.line != openLine || e.from.x != lastEnd.x || e.from.y != lastEnd.y) {
            if (stroker)
                stroker->finishPath();
            stroker.reset();
            openLine = 0;
            if (e.line != 0 && e.line <= lines.size()) {
                const ShapeLine& style = lines[e.line - 1];
                stroker = std::make_unique<Stroker>(nullptr, &none, style.flags, style.miterLimit, 1);
                stroker->flags = EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsFirst;
                stroker->setLineStyle(std::max<int32_t>(1, style.width), &measure);
                openLine = e.line;
            }
        }
        if (stroker)
            stroker->addSegment(e.straight ? Curve::makeLine(e.from, e.to) : Curve::makeCurve(e.from, e.control, e.to));
        lastEnd = e.to;
    }
    if (stroker)
        stroker->finishPath();
    return Rect::unite(r, measure.bounds->first);
}

void DrawingState::buildShape(const Matrix& matrix, const ColorTransform* colorTransform,
                              std::vector<ShapeEdge>& edges, std::vector<ShapeFill>& fills,
                              std::vector<ShapeLine>& lines)
{
    edges.clear();
    fills.clear();
    lines.clear();
    ColorTransform cx;
    if (colorTransform)
        cx = *colorTransform;
    else
        cx.setIdentity();
    const bool mask = m_owner && m_owner->extras().clipDepth != 0;

    Point pen{0, 0};
    Point fillStart{0, 0};
    uint32_t fill = 0;  // index of the open fill (1-based), 0 none
    uint32_t line = 0;  // index of the current line style, 0 none
    // A line gradient given once the current style has stroked something becomes a style
    // of its own: what was stroked keeps its colour. The stroke under way keeps it to its
    // end (the next moveTo); the new style (`pendingLine`) takes over there.
    bool lineUsed = false;   // the current style stroked a segment
    bool strokeOpen = false; // ... and the stroke has not ended since
    uint32_t pendingLine = 0;
    bool closed = true; // the last segment ended at the fill's start (or none was drawn)
    auto segment = [&](Point control, Point to, bool straight, bool advance) {
        ShapeEdge e;
        e.from = Matrix::transformPoint(matrix, pen);
        e.to = Matrix::transformPoint(matrix, to);
        e.straight = straight;
        e.control = straight ? Point{static_cast<int32_t>((int64_t(e.from.x) + e.to.x) / 2),
                                     static_cast<int32_t>((int64_t(e.from.y) + e.to.y) / 2)}
                             : Matrix::transformPoint(matrix, control);
        e.fill1 = fill;
        e.line = line;
        edges.push_back(e);
        if (line != 0)
            lineUsed = strokeOpen = true;
        closed = to.x == fillStart.x && to.y == fillStart.y;
        if (advance)
            pen = to;
    };
    // An open fill whose pen is away from its start is closed by a line back to it.
    auto closeFill = [&]() {
        if (fill != 0 && !closed)
            segment(fillStart, fillStart, true, false);
    };
    // A gradient's fill (for a shape or a line): its kind, spread, interpolation and focal
    // point, and the stops through the colour transform.
    auto gradientFill = [&](const DrawGradient& g) {
        ShapeFill f;
        const int32_t focal = static_cast<int32_t>(g.mode << 23) >> 23;  // signed 9 bits
        const uint32_t spread = (g.mode & 0x800) ? 1 : (g.mode & 0x1000) ? 2 : 0;
        f.type = (focal != 0 || (!g.linear && spread != 0)) ? 0x13 : g.linear ? 0x10 : 0x12;
        f.matrix = g.matrix;
        f.modes = static_cast<uint8_t>(spread << 2 | ((g.mode & 0x200) ? 1 : 0));
        f.focalPoint = static_cast<int16_t>(std::clamp(focal, -255, 255) * 256 / 255);
        f.stopCount = g.count;
        for (int k = 0; k < g.count; ++k) {
            f.ratios[k] = g.ratios[k];
            f.stops[k] = cx.apply(g.colors[k]);
            f.transparent = f.transparent || (f.stops[k] >> 24) < 255;
        }
        f.color = g.count > 0 ? f.stops[0] : 0;
        return f;
    };
    auto fillFromColor = [&](uint32_t color) {
        ShapeFill f;
        f.color = cx.apply(color);
        f.transparent = (f.color >> 24) < 255;
        return f;
    };

    for (size_t i = 0; i < m_commands.size(); ++i) {
        DrawCommand& c = m_commands[i];
        switch (c.type) {
        case DrawCommand::kMoveTo:
            closeFill();
            strokeOpen = false;
            if (pendingLine != 0) {
                line = std::exchange(pendingLine, 0u);
                lineUsed = false;
            }
            pen = Point{c.v[0], c.v[1]};
            if (line != 0 && !edges.empty() && edges.back().line == line) {
                // A move ends the stroke. A stroke that starts again where the last one
                // ended would be joined on to it, not capped: an edge of no length,
                // without line or fill, stands between them.
                const Point from = Matrix::transformPoint(matrix, pen);
                if (from.x == edges.back().to.x && from.y == edges.back().to.y) {
                    ShapeEdge gap;
                    gap.from = gap.control = gap.to = from;
                    gap.straight = true;
                    edges.push_back(gap);
                }
            }
            fillStart = pen;
            closed = true;
            break;
        case DrawCommand::kLineTo:
            segment(Point{}, Point{c.v[0], c.v[1]}, true, c.v[2] != 0);
            break;
        case DrawCommand::kCurveTo:
            segment(Point{c.v[0], c.v[1]}, Point{c.v[2], c.v[3]}, false, true);
            break;
        case DrawCommand::kLineStyle: {
            line = 0;
            lineUsed = strokeOpen = false;
            pendingLine = 0;
            if (c.v[3] || mask)
                break;
            ShapeLine l;
            l.width = static_cast<uint16_t>(std::clamp(c.v[0], 0, 0xFFFF));
            l.flags = static_cast<uint16_t>(c.v[4]);
            l.miterLimit = static_cast<uint16_t>(c.v[5] ? c.v[5] : 768);
            l.color = cx.apply(styleColor(static_cast<uint32_t>(c.v[1]), c.v[2]));
            l.scaleMode = static_cast<uint8_t>((c.v[4] >> 1) & 3);
            lines.push_back(l);
            line = static_cast<uint32_t>(lines.size());
            break;
        }
        case DrawCommand::kSolidFill:
        case DrawCommand::kGradientFill:
        case DrawCommand::kBitmapFill: {
            const bool lineGradient = c.type == DrawCommand::kGradientFill && c.v[1];
            if (lineGradient) {
                // The gradient colours the current line instead of filling; without
                // colours it takes the gradient off, and the line has its own colour again.
                if (line != 0 && c.gradient) {
                    uint32_t target = pendingLine != 0 ? pendingLine : line;
                    if (target == line && lineUsed) {
                        const ShapeLine copy = lines[line - 1];
                        lines.push_back(copy);
                        target = static_cast<uint32_t>(lines.size());
                        if (strokeOpen) {
                            pendingLine = target;
                        } else {
                            line = target;
                            lineUsed = false;
                        }
                    }
                    ShapeLine& l = lines[target - 1];
                    l.hasFill = !c.v[0];
                    l.fill = c.v[0] ? ShapeFill() : gradientFill(*c.gradient);
                }
                break;
            }
            closeFill();
            fill = 0;
            if (c.v[0] && c.type != DrawCommand::kBitmapFill)
                break;  // no fill until the next one
            ShapeFill f;
            if (c.type == DrawCommand::kSolidFill) {
                f = fillFromColor(styleColor(static_cast<uint32_t>(c.v[1]), c.v[2]));
            } else if (c.type == DrawCommand::kGradientFill && c.gradient) {
                f = gradientFill(*c.gradient);
            } else if (c.type == DrawCommand::kBitmapFill && c.bitmap) {
                f.type = static_cast<uint8_t>(0x40 | (c.v[0] ? 0x01 : 0) | (c.v[1] ? 0 : 0x02));
                f.matrix = c.bitmapMatrix;
                f.bitmap = c.bitmap.get();
                f.bitmapTransform = cx;
                f.color = 0;
                f.transparent = true;
            } else {
                // Bitmap fills without pixels paint nothing.
                f.color = 0;
                f.transparent = true;
            }
            fills.push_back(f);
            fill = static_cast<uint32_t>(fills.size());
            fillStart = pen;
            closed = true;
            break;
        }
        case DrawCommand::kEndFill:
            if (fill != 0 && !closed && i > 0 && m_commands[i - 1].type == DrawCommand::kPlaceholder) {
                // The closing line is written into the placeholder for good.
                DrawCommand& close = m_commands[i - 1];
                close.type = DrawCommand::kLineTo;
                close.v[0] = fillStart.x;
                close.v[1] = fillStart.y;
                close.v[2] = 0;
            }
            closeFill();
            fill = 0;
            break;
        default:
            break;  // placeholders
        }
    }
    closeFill();
}

void deleteDrawing(DrawingState* drawing)
{
    delete drawing;
}

} // namespace vx
