#include "shell/PrintVectors.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "movie/display/BitmapCache.h"
#include "movie/display/BitmapView.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/display/DrawingShape.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/ObjectBounds.h"
#include "movie/display/StageServices.h"
#include "movie/display/StageTimeline.h"
#include "movie/display/StaticText.h"
#include "movie/player/CorePlayer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/records/Character.h"
#include "movie/records/GlyphOutline.h"
#include "movie/records/MorphShape.h"
#include "movie/records/ShapeParser.h"
#include "platform/PrintDocument.h"
#include "render/Blend.h"
#include "render/ColorTransform.h"
#include "render/StageRenderer.h"
#include "render/bitmap/Bitmap.h"
#include "render/surface/Surface.h"

namespace vx::PrintVectors {

namespace {

// The movie that defined a shape, in whose dictionary its bitmap fills are found (a shape
// imported from a library names the library's bitmaps).
MovieContext* definingMovie(const DisplayObject& o)
{
    const Character* ch = o.character;
    return ch && ch->movie ? ch->movie : o.stageTimeline ? o.stageTimeline->movieContext() : nullptr;
}

// Page units: a twentieth of a device pixel, so outlines keep their fractions.
constexpr double kUnitsPerPixel = 20.0;
// How deep clips may nest before the frame is printed as a picture instead.
constexpr int kMaxDepth = 256;
// The smallest size an off-screen picture is tried at: 1/2^kMaxReduction of the page's.
constexpr int kMaxReduction = 6;

struct Segment {
    Point from, control, to;
    bool straight = false;
};

// One operation of the page, in painting order.
struct Op {
    enum Kind : uint8_t {
        kFill,     // segments filled with rgb
        kStroke,   // segments stroked with rgb, width device pixels wide
        kPattern,  // segments filled with a gradient or bitmap fill rendered off screen
        kPicture,  // an object (and what it holds) rendered off screen and placed on the page
        kText,     // text printed as device text where it can be, else as kPicture
        kSave,
        kClip,     // drawing shows only inside the segments (non-zero winding) until the restore
        kRestore,
    };
    explicit Op(Kind k) : kind(k) {}
    Kind kind;
    std::vector<Segment> segments;
    uint32_t rgb = 0;
    double width = 0;
    bool winding = false;                   // kFill: the non-zero rule, else even-odd
    ShapeFill fill;                         // kPattern
    Matrix matrix;                          // the shape's or object's twips to page units
    ColorTransform cx;                      // kPicture, kText
    const DisplayObject* object = nullptr;  // kPicture, kText
    Rect area;                              // kPicture, kText: the object's area in page units
    int reduction = 0;                      // kPicture, kText
};

uint32_t rgbOf(uint32_t color)
{
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

bool solid(const ShapeFill& fill) { return !fill.isGradient() && !fill.isBitmap(); }

bool mirrors(const Matrix& m) { return m.getA() * m.getD() - m.getB() * m.getC() < 0; }

Segment reversed(const Segment& s) { return {s.to, s.control, s.from, s.straight}; }

// The mask a script set on the object (null when none, or when the object is itself one).
const DisplayObject* scriptMaskOf(const DisplayObject& o)
{
    const DisplayObject* mask = o.extras().maskPartner;
    if (!mask || (o.flags & DisplayObject::kIsMask) || mask->extras().maskPartner != &o)
        return nullptr;
    return mask;
}

bool isScriptMask(const DisplayObject& o) { return (o.flags & DisplayObject::kIsMask) && o.extras().maskPartner; }

// The edges of a fill, each turned so that the fill lies on the same side (a morph's edge
// with the same fill on both sides bounds that fill).
void fillEdges(const std::vector<ShapeEdge>& edges, uint32_t index, bool morph, std::vector<Segment>& out)
{
    for (const ShapeEdge& e : edges) {
        if (e.fill0 == e.fill1 && !morph)
            continue;
        if (e.fill0 == index)
            out.push_back({e.from, e.control, e.to, e.straight});
        else if (e.fill1 == index)
            out.push_back({e.to, e.control, e.from, e.straight});
    }
}

class Collector {
public:
    Collector(std::vector<Op>& out, const Matrix& stageToPage, double pixelsPerTwip)
        : m_out(out), m_stageToPage(stageToPage), m_pixelsPerTwip(pixelsPerTwip)
    {
    }

    // False when something the object shows has no drawing on the printer.
    bool object(const DisplayObject& o, const Matrix& parentMatrix, const ColorTransform& parentCx, int depth,
                bool root)
    {
        if (depth > kMaxDepth)
            return false;
        if (!root && (!(o.flags & DisplayObject::kVisible) || isScriptMask(o)))
            return true;
        const DisplayExtras& x = o.extras();
        // Blends that change what shows below, filters, scroll rectangles, cache
        // backgrounds and scaling grids are for the picture of the page.
        if ((x.blendMode > kBlendLayer) || !x.scalingGrid.isEmpty())
            return false;
        if (const BitmapCache* cache = x.bitmapCache;
            cache && (cache->requested & (BitmapCache::kScrollRect | BitmapCache::kFilters |
                                          BitmapCache::kOpaqueBackground)))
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

        // Inside its mask's outline, placed where the mask stands on the stage.
        bool masked = false;
        if (const DisplayObject* mask = scriptMaskOf(o)) {
            Matrix toStage = mask->matrixToStage(false, true);
            std::vector<Segment> outline;
            bool anyFill = false;
            if (!outlines(*mask, Matrix::concatFloat(toStage, m_stageToPage), depth + 1, true, outline, anyFill))
                return false;
            m_out.push_back(Op{Op::kSave});
            Op clip{Op::kClip};
            clip.segments = std::move(outline);
            m_out.push_back(std::move(clip));
            masked = true;
        }
        if (!content(o, matrix, cx))
            return false;
        if (!pictured(o) && !children(o, matrix, cx, depth))
            return false;
        if (masked)
            m_out.push_back(Op{Op::kRestore});
        return true;
    }

private:
    // Objects drawn by the player's renderer and placed as pictures: text, video and
    // pictures held by clips.
    static bool pictured(const DisplayObject& o)
    {
        const Character* ch = o.character;
        if (o.extras().videoStream || o.extras().editText || o.extras().ownBitmap || BitmapView::of(ch))
            return true;
        return ch && (ch->type == CharacterType::EditText || ch->type == CharacterType::VideoStream);
    }

    bool content(const DisplayObject& o, const Matrix& matrix, const ColorTransform& cx)
    {
        if (pictured(o))
            return picture(o, matrix, cx);
        const Character* ch = o.character;
        const CharacterType type = ch ? ch->type : CharacterType::PlayerSprite;
        switch (type) {
        case CharacterType::StaticText:
            return staticText(o, matrix, cx);
        case CharacterType::Shape:
            if (ch->data && o.stageTimeline) {
                ShapeParser parser(definingMovie(o), *ch, matrix, &cx);
                std::vector<ShapeEdge> edges;
                parser.parseAll(edges);  // a damaged shape prints what was read
                return shape(edges, parser.fills(), parser.lines(), matrix, false);
            }
            return true;
        case CharacterType::MorphShape:
            if (ch->data && o.stageTimeline) {
                MorphShapeResult morph;
                parseMorphShape(definingMovie(o), *ch, matrix, &cx, o.extras().ratio, morph);
                return shape(morph.edges, morph.fills, morph.lines, matrix, true);
            }
            return true;
        case CharacterType::Sprite:
        case CharacterType::PlayerSprite:
        case CharacterType::LevelRoot:
        case CharacterType::Button:
            if (auto* drawing = static_cast<DrawingState*>(o.extras().drawing)) {
                std::vector<ShapeEdge> edges;
                std::vector<ShapeFill> fills;
                std::vector<ShapeLine> lines;
                drawing->buildShape(matrix, &cx, edges, fills, lines);
                return shape(edges, fills, lines, matrix, false);
            }
            return true;
        default:
            return false;
        }
    }

    // The children in depth order; a clip layer takes the siblings it clips.
    bool children(const DisplayObject& o, const Matrix& matrix, const ColorTransform& cx, int depth)
    {
        for (const DisplayObject* child = o.firstChild; child;) {
            if (child->extras().clipDepth > 0 && !isScriptMask(*child)) {
                if (!clipLayer(*child, matrix, cx, depth + 1, child))
                    return false;
                continue;
            }
            if (!object(*child, matrix, cx, depth + 1, false))
                return false;
            child = child->nextSibling;
        }
        return true;
    }

    // The siblings above the layer up to its clip depth print inside its outline; `next`
    // becomes the first sibling past them.
    bool clipLayer(const DisplayObject& layer, const Matrix& parentMatrix, const ColorTransform& cx, int depth,
                   const DisplayObject*& next)
    {
        if (depth > kMaxDepth)
            return false;
        Matrix own = layer.matrix;
        std::vector<Segment> outline;
        bool anyFill = false;
        if (!outlines(layer, Matrix::concatFloat(own, parentMatrix), depth, true, outline, anyFill))
            return false;
        // A layer with no fill styles (lines only) has nothing to clip with: it hides nothing.
        const bool clips = anyFill || !(layer.character && layer.character->type == CharacterType::Shape);
        m_out.push_back(Op{Op::kSave});
        if (clips) {
            Op clip{Op::kClip};
            clip.segments = std::move(outline);
            m_out.push_back(std::move(clip));
        }
        const int32_t clipDepth = layer.extras().clipDepth;
        next = layer.nextSibling;
        while (next && next->depth <= clipDepth) {
            if (next->extras().clipDepth > 0 && !isScriptMask(*next)) {
                if (!clipLayer(*next, parentMatrix, cx, depth + 1, next))
                    return false;
                continue;
            }
            if (!object(*next, parentMatrix, cx, depth + 1, false))
                return false;
            next = next->nextSibling;
        }
        m_out.push_back(Op{Op::kRestore});
        return true;
    }

    // The fill outlines of an object and its subtree, wound the same way round whatever
    // the matrices mirror (so overlapping parts cover once under the non-zero rule).
    // False when something in it has no outline (text, pictures).
    bool outlines(const DisplayObject& o, const Matrix& matrix, int depth, bool root, std::vector<Segment>& out,
                  bool& anyFill)
    {
        if (depth > kMaxDepth)
            return false;
        if (!root && !(o.flags & DisplayObject::kVisible))
            return true;
        if (pictured(o) || (o.character && o.character->type == CharacterType::StaticText))
            return false;
        const bool turn = mirrors(matrix);
        auto add = [&](const std::vector<ShapeEdge>& edges, size_t fillCount, bool morph) {
            anyFill = anyFill || fillCount > 0;
            const size_t first = out.size();
            for (uint32_t f = 1; f <= fillCount; ++f)
                fillEdges(edges, f, morph, out);
            if (turn)
                for (size_t i = first; i < out.size(); ++i)
                    out[i] = reversed(out[i]);
        };
        const Character* ch = o.character;
        const CharacterType type = ch ? ch->type : CharacterType::PlayerSprite;
        if (type == CharacterType::Shape && ch->data && o.stageTimeline) {
            ShapeParser parser(definingMovie(o), *ch, matrix, nullptr);
            std::vector<ShapeEdge> edges;
            parser.parseAll(edges);
            add(edges, parser.fills().size(), false);
        } else if (type == CharacterType::MorphShape && ch->data && o.stageTimeline) {
            MorphShapeResult morph;
            parseMorphShape(definingMovie(o), *ch, matrix, nullptr, o.extras().ratio, morph);
            add(morph.edges, morph.fills.size(), true);
        } else if (auto* drawing = static_cast<DrawingState*>(o.extras().drawing)) {
            std::vector<ShapeEdge> edges;
            std::vector<ShapeFill> fills;
            std::vector<ShapeLine> lines;
            drawing->buildShape(matrix, nullptr, edges, fills, lines);
            add(edges, fills.size(), false);
        }
        for (const DisplayObject* child = o.firstChild; child; child = child->nextSibling) {
            Matrix own = child->matrix;
            if (!outlines(*child, Matrix::concatFloat(own, matrix), depth + 1, false, out, anyFill))
                return false;
        }
        return true;
    }

    // A shape's fills and line styles in the order they are first met along its edges,
    // which is the order the stage paints them in.
    bool shape(const std::vector<ShapeEdge>& edges, const std::vector<ShapeFill>& fills,
               const std::vector<ShapeLine>& lines, const Matrix& matrix, bool morph)
    {
        std::vector<std::pair<bool, uint32_t>> order;  // (line, index)
        std::vector<bool> fillSeen(fills.size() + 1, false), lineSeen(lines.size() + 1, false);
        for (const ShapeEdge& e : edges) {
            for (uint32_t f : {e.fill0, e.fill1})
                if (f != 0 && f <= fills.size() && !fillSeen[f] && (e.fill0 != e.fill1 || morph)) {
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
                if ((color >> 24) == 0 || (morph && style.width == 0))
                    continue;
                Op op{Op::kStroke};
                op.rgb = rgbOf(color);
                op.width = std::max(style.width * scale / kUnitsPerPixel, 1.0);
                for (const ShapeEdge& e : edges)
                    if (e.line == index)
                        op.segments.push_back({e.from, e.control, e.to, e.straight});
                m_out.push_back(std::move(op));
            } else {
                const ShapeFill& style = fills[index - 1];
                if (solid(style) && (style.color >> 24) == 0)
                    continue;
                Op op{solid(style) ? Op::kFill : Op::kPattern};
                op.rgb = rgbOf(style.color);
                fillEdges(edges, index, morph, op.segments);
                if (op.segments.empty())
                    continue;
                if (op.kind == Op::kPattern) {
                    op.fill = style;
                    // Printed opaque: the stops lose their alpha.
                    for (int i = 0; i < style.stopCount && i < GradientRecord::kMaxStops; ++i)
                        op.fill.stops[i] |= 0xFF000000u;
                    op.matrix = matrix;
                }
                m_out.push_back(std::move(op));
            }
        }
        return true;
    }

    // The glyphs of static text as outlines filled in their records' colours; text in
    // device fonts (glyphs without outlines) is rendered as a picture.
    bool staticText(const DisplayObject& o, const Matrix& matrix, const ColorTransform& cx)
    {
        const size_t first = m_out.size();
        const int32_t version = o.character->movie ? o.character->movie->movieVersion() : 8;
        bool outlined = false;
        uint32_t colour = 0;
        StaticText::forEachGlyph(
            *o.character, matrix,
            [&](const StaticGlyph& g) {
                if (!g.fontData)
                    return true;
                std::vector<ShapeEdge> edges;
                glyphOutlineEdges(*g.fontData, g.index, g.matrix, version, edges);
                if (edges.empty())
                    return true;
                outlined = true;
                const uint32_t c = cx.isIdentity() ? g.colour : cx.apply(g.colour);
                if ((c >> 24) == 0)
                    return true;
                if (m_out.size() == first || m_out.back().kind != Op::kFill || colour != c) {
                    Op op{Op::kFill};
                    op.rgb = rgbOf(c);
                    op.winding = true;
                    m_out.push_back(std::move(op));
                    colour = c;
                }
                for (const ShapeEdge& e : edges)
                    m_out.back().segments.push_back({e.from, e.control, e.to, e.straight});
                return true;
            },
            true);
        if (outlined)
            return true;
        m_out.erase(m_out.begin() + std::ptrdiff_t(first), m_out.end());
        if (!picture(o, matrix, cx))
            return false;
        // Device text where the text engine takes it.
        if (first < m_out.size())
            m_out.back().kind = Op::kText;
        return true;
    }

    // Rendered off screen at the printer's resolution, or a quarter or half of it where
    // that still gives a pixel for each of the object's pixels on the stage.
    bool picture(const DisplayObject& o, const Matrix& matrix, const ColorTransform& cx)
    {
        const Rect local = ObjectBounds::localBounds(o, true);
        if (local.isEmpty())
            return true;
        Op op{Op::kPicture};
        op.object = &o;
        op.matrix = matrix;
        op.cx = cx;
        op.area = Matrix::transformRect(matrix, local);
        const bool field = o.character && o.character->type == CharacterType::EditText;
        const bool text = field || (o.character && o.character->type == CharacterType::StaticText);
        // A field with pictures in its text (its children) is a picture with them.
        if (field && !o.firstChild)
            op.kind = Op::kText;
        // Text keeps the printer's resolution; pictures need no more than one pixel a pixel.
        const double devicePerStagePixel = m_pixelsPerTwip * 20.0;
        op.reduction = 0;
        if (!text)
            for (int e = 2; e > 0 && op.reduction == 0; --e)
                if (double(1 << e) <= devicePerStagePixel)
                    op.reduction = e;
        m_out.push_back(std::move(op));
        return true;
    }

    std::vector<Op>& m_out;
    Matrix m_stageToPage;
    double m_pixelsPerTwip;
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

// Edges chained end to start into outlines. Where no edge starts at a chain's end one
// that ends there is taken backwards (both sides of an edge bound the same area under
// the even-odd rule), unless the outline is wound.
void tracePath(platform::PrintDocument& document, const std::vector<Segment>& segments, bool wound)
{
    using Key = std::pair<int32_t, int32_t>;
    std::multimap<Key, size_t> byStart, byEnd;
    for (size_t i = 0; i < segments.size(); ++i) {
        byStart.emplace(Key(segments[i].from.x, segments[i].from.y), i);
        if (!wound)
            byEnd.emplace(Key(segments[i].to.x, segments[i].to.y), i);
    }
    std::vector<bool> used(segments.size(), false);
    auto unused = [&](const std::multimap<Key, size_t>& index, Point p) {
        auto [lo, hi] = index.equal_range(Key(p.x, p.y));
        for (auto it = lo; it != hi; ++it)
            if (!used[it->second])
                return it->second;
        return segments.size();
    };
    for (size_t first = 0; first < segments.size(); ++first) {
        if (used[first])
            continue;
        document.moveTo(pixels(segments[first].from.x), pixels(segments[first].from.y));
        Segment at = segments[first];
        used[first] = true;
        for (;;) {
            drawSegment(document, at);
            size_t next = unused(byStart, at.to);
            if (next < segments.size()) {
                at = segments[next];
            } else if (next = unused(byEnd, at.to); next < segments.size()) {
                at = reversed(segments[next]);
            } else {
                break;
            }
            used[next] = true;
        }
    }
}

void drawStroke(platform::PrintDocument& document, const Op& op)
{
    Point pen{INT32_MIN, INT32_MIN};
    for (const Segment& s : op.segments) {
        if (s.from.x != pen.x || s.from.y != pen.y)
            document.moveTo(pixels(s.from.x), pixels(s.from.y));
        drawSegment(document, s);
        pen = s.to;
    }
    document.strokePath(op.rgb, op.width);
}

// The device pixels an area of page units covers within the page (empty when none).
Rect pixelArea(double xmin, double ymin, double xmax, double ymax, int32_t pageWidth, int32_t pageHeight)
{
    Rect r;
    r.xmin = int32_t(std::max(0.0, std::floor(xmin / kUnitsPerPixel)));
    r.ymin = int32_t(std::max(0.0, std::floor(ymin / kUnitsPerPixel)));
    r.xmax = int32_t(std::min(double(pageWidth), std::ceil(xmax / kUnitsPerPixel)));
    r.ymax = int32_t(std::min(double(pageHeight), std::ceil(ymax / kUnitsPerPixel)));
    if (r.xmax <= r.xmin || r.ymax <= r.ymin)
        return Rect();
    return r;
}

// What draws the off-screen pictures of a page: the player's renderer over the tree.
class OffScreen {
public:
    OffScreen(CorePlayer& core, platform::PrintDocument& document)
        : m_core(core), m_document(document), m_render(core.display())
    {
        MoviePlayer* movie = core.level0();
        m_view.movieVersion = movie ? movie->movieVersion() : 8;
        Rect area;
        area.set(0, 0, document.printableWidth(), document.printableHeight());
        m_view.setView(area, area, 0, 0, core.usesFloatMatrices());
        // Pictures are smoothed as at the best quality's factor.
        m_view.raster().bitmapQuality = 1;
    }

    // A gradient or bitmap fill over the bounds of its outline, shown only inside it.
    void pattern(const Op& op)
    {
        double xmin = HUGE_VAL, ymin = HUGE_VAL, xmax = -HUGE_VAL, ymax = -HUGE_VAL;
        for (const Segment& s : op.segments)
            for (const Point& p : {s.from, s.control, s.to}) {
                xmin = std::min(xmin, double(p.x));
                ymin = std::min(ymin, double(p.y));
                xmax = std::max(xmax, double(p.x));
                ymax = std::max(ymax, double(p.y));
            }
        const Rect area = pixelArea(xmin, ymin, xmax, ymax, m_document.printableWidth(), m_document.printableHeight());
        if (area.isEmpty())
            return;
        // A bitmap keeps one pixel of the picture for each of its own where a quarter
        // or half of the printer's resolution does not; gradients take a quarter.
        int reduction = 2;
        if (op.fill.isBitmap() && op.fill.bitmap) {
            Bitmap* bitmap = bitmapOf(*op.fill.bitmap);
            const int32_t bw = bitmap ? bitmap->width : 0, bh = bitmap ? bitmap->height : 0;
            // A repeated bitmap keeps a pixel for each of its pixels too, however small
            // each copy is.
            Matrix first = op.fill.matrix;
            const Matrix m = Matrix::concatFloat(first, op.matrix);
            const double texel = std::min(std::hypot(m.getA(), m.getB()), std::hypot(m.getC(), m.getD())) / kUnitsPerPixel;
            while (reduction > 0 && ((area.xmax - area.xmin) >> reduction < bw ||
                                     (area.ymax - area.ymin) >> reduction < bh || !(double(1 << reduction) <= texel)))
                --reduction;
        }
        Surface surface;
        if (!makeSurface(area, reduction, surface))
            return;
        const Matrix matrix = Matrix::concatFloat(op.matrix, toPicture(surface, area));
        if (!m_render.paintFill(m_view, surface, op.fill, matrix))
            return;
        m_document.save();
        tracePath(m_document, op.segments, false);
        m_document.clipToPath(false);
        place(surface, area);
        m_document.restore();
    }

    // An object rendered alone (its children with it) and placed over its area.
    void picture(const Op& op)
    {
        // A pixel more each way: a field's border stands a pixel outside its box.
        const double grow = kUnitsPerPixel;
        const Rect area = pixelArea(op.area.xmin - grow, op.area.ymin - grow, op.area.xmax + grow,
                                    op.area.ymax + grow, m_document.printableWidth(), m_document.printableHeight());
        if (area.isEmpty())
            return;
        Surface surface;
        if (!makeSurface(area, op.reduction, surface))
            return;
        const Matrix matrix = Matrix::concatFloat(op.matrix, toPicture(surface, area));
        if (!m_render.drawInto(m_view, surface, op.object, matrix, op.cx, 0, surface.bounds()))
            return;
        place(surface, area);
    }

private:
    Bitmap* bitmapOf(Character& character)
    {
        if (BitmapView* view = BitmapView::of(&character))
            return view->bitmap();
        StageServices* services = m_core.display().services();
        return services ? services->decodeBitmap(character) : nullptr;
    }

    // Page units to the pixels of a picture of `area` (device pixels of the page).
    static Matrix toPicture(const Surface& surface, const Rect& area)
    {
        const double sx = double(surface.width) / (area.xmax - area.xmin) / kUnitsPerPixel;
        const double sy = double(surface.height) / (area.ymax - area.ymin) / kUnitsPerPixel;
        Matrix m;
        m.setIdentity(true);
        m.set(sx, 0, 0, sy, int32_t(std::lround(-area.xmin * kUnitsPerPixel * sx)),
              int32_t(std::lround(-area.ymin * kUnitsPerPixel * sy)));
        return m;
    }

    // A transparent picture of the area reduced by 2^reduction, smaller again while it
    // cannot be made.
    static bool makeSurface(const Rect& area, int reduction, Surface& surface)
    {
        for (int e = reduction; e <= kMaxReduction; e = std::max(e + 1, 3))
            if (surface.create(std::max(1, (area.xmax - area.xmin) >> e), std::max(1, (area.ymax - area.ymin) >> e),
                               kFormat32Alpha))
                return true;
        return false;
    }

    void place(const Surface& surface, const Rect& area)
    {
        m_document.drawPixels(reinterpret_cast<const uint32_t*>(surface.pixelAddress(0, 0)), surface.width,
                              surface.height, surface.stride, area.xmin, area.ymin, area.xmax - area.xmin,
                              area.ymax - area.ymin);
    }

    CorePlayer& m_core;
    platform::PrintDocument& m_document;
    StageRenderer m_view;
    DisplayRender m_render;
};

Matrix pageMatrix(const Rect& bounds, double scale)
{
    const double s = scale * kUnitsPerPixel;
    Matrix m;
    m.setIdentity(true);
    m.set(s, 0, 0, s, int32_t(std::lround(-double(bounds.xmin) * s)), int32_t(std::lround(-double(bounds.ymin) * s)));
    return m;
}

}  // namespace

bool printFrame(CorePlayer& core, platform::PrintDocument& document, const DisplayObject& object, const Rect& bounds,
                double scale)
{
    if (!std::isfinite(scale) || scale <= 0 || scale > 1e4)
        return false;
    const Matrix page = pageMatrix(bounds, scale);
    // Masks stand anywhere on the stage: the stage's twips reach the page through the
    // printed object's parent.
    Matrix parentToStage = Matrix::identity(true);
    if (object.parent && object.parent != core.display().root())
        parentToStage = object.parent->matrixToStage(true, true);
    const Matrix stageToPage = Matrix::concatFloat(Matrix::invert(parentToStage, true), page);
    std::vector<Op> ops;
    Collector collector(ops, stageToPage, scale);
    ColorTransform cx;
    cx.setIdentity();
    if (!collector.object(object, page, cx, 0, true))
        return false;
    OffScreen offScreen(core, document);
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::kFill:
            tracePath(document, op.segments, op.winding);
            document.fillPath(op.rgb, op.winding);
            break;
        case Op::kStroke:
            drawStroke(document, op);
            break;
        case Op::kPattern:
            offScreen.pattern(op);
            break;
        case Op::kText: {
            // Device text where the text is shown in device fonts.
            Matrix toPixels;
            toPixels.setIdentity(true);
            toPixels.set(1 / kUnitsPerPixel, 0, 0, 1 / kUnitsPerPixel, 0, 0);
            const Matrix toDevice = Matrix::concatFloat(op.matrix, toPixels);
            if (op.object->character && op.object->character->type == CharacterType::StaticText) {
                if (StaticText::devicePrinter() && StaticText::devicePrinter()(*op.object, toDevice, op.cx, document))
                    break;
            } else if (const TextFieldServices* text = textFieldServices();
                       text && text->print && text->print(const_cast<DisplayObject&>(*op.object), toDevice, op.cx,
                                                          document)) {
                break;
            }
            offScreen.picture(op);
            break;
        }
        case Op::kPicture:
            offScreen.picture(op);
            break;
        case Op::kSave:
            document.save();
            break;
        case Op::kClip:
            tracePath(document, op.segments, true);
            document.clipToPath(true);
            break;
        case Op::kRestore:
            document.restore();
            break;
        }
    }
    return true;
}

}  // namespace vx::PrintVectors
