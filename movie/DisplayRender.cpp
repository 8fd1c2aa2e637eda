/*
 * Draws the display tree by turning each shape into edges and colour sources and passing them to
 * the raster. drawTree starts a pass, drawChildren walks the siblings while combining matrices and
 * colour transforms, and drawShape parses one shape, builds its fill and stroke edges and paints
 * them. Masks go through the same two routines in a mask mode, where their fills collapse into one
 * clip source. Edges and sources stay alive after a pass, until releaseAll runs at the next
 * drawTree or at destruction.
 */
#include "movie/DisplayRender.h"

#include "movie/Character.h"
#include "movie/Display.h"
#include "movie/DisplayObject.h"
#include "movie/ShapeParser.h"
#include "movie/Timeline.h"
#include "render/ColorSource.h"
#include "render/Edge.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Gradient.h"
#include "render/Stroker.h"

namespace vx {

namespace {

// A movie colour word (red bits 0-7 ... alpha 24-31) as a premultiplied 0xAARRGGBB.
uint32_t premultipliedArgb(uint32_t c)
{
    // Adding 127 before the division rounds to nearest. Red 255 at alpha 128 becomes (32640 + 127)
    // / 255 = 128, so 0x800000FF turns into 0x80800000: red also moves from the low byte to bits
    // 16-23.
    const uint32_t a = c >> 24;
    auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
    return a << 24 | mul(c & 0xff) << 16 | mul(c >> 8 & 0xff) << 8 | mul(c >> 16 & 0xff);
}

} // namespace

DisplayRender::~DisplayRender()
{
    releaseAll();
}

void DisplayRender::releaseAll()
{
    // The edges go back to the allocator of the stage they came from, so that stage must still
    // exist here. Before the first drawTree there is no stage and there are no lists.
    if (m_stage) {
        for (Edge*& head : m_edgeLists)
            m_stage->edgeAllocator().freeList(head);
    }
    m_edgeLists.clear();
    m_sources.clear();
}

ColorSource* DisplayRender::newSource()
{
    // Each source is allocated on its own, so the raw pointers held in chains and edges stay valid
    // while m_sources grows.
    m_sources.push_back(std::make_unique<ColorSource>(m_raster));
    return m_sources.back().get();
}

// The order becomes the source's depth. A gradient without stops, or a source left without its
// gradient record, falls through to the solid colour.
ColorSource* DisplayRender::sourceForFill(const ShapeFill& fill, const Matrix& matrix, uint16_t order)
{
    ColorSource* s = newSource();
    s->depth = order;
    if (fill.isGradient() && fill.stopCount > 0) {
        s->setType(kSourceGradient);
        if (s->gradient) {
            GradientFill& g = *s->gradient;
            g.kind = fill.type;
            Matrix first = fill.matrix;
            Matrix second = matrix;
            // Gradients are sampled per device pixel, not per raster unit.
            const Matrix combined = Matrix::concat(first, second);
            Matrix toDevice;
            m_raster->toDeviceMatrix(combined, toDevice, combined.isFloat());
            g.setMatrix(toDevice);
            g.gradient.count = static_cast<uint8_t>(fill.stopCount);
            // A single stop with alpha below 255 is enough to give the whole gradient mode 1, as a
            // translucent solid colour gets below.
            bool opaque = true;
            for (int i = 0; i < fill.stopCount && i < GradientRecord::kMaxStops; ++i) {
                const uint32_t c = fill.stops[i];
                g.gradient.ratios[i] = fill.ratios[i];
                g.gradient.colours[i] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
                opaque = opaque && (c >> 24) == 255;
            }
            // Spread in the top two bits of the modes nibble, interpolation below them.
            g.flags = static_cast<uint8_t>(((fill.modes >> 2) & 3) << 2 | (fill.modes & 3));
            g.focal = fill.focalPoint;
            s->mode = opaque ? 0 : 1;
            return s;
        }
    }
    // Solid colours, and bitmap fills until bitmaps draw (the parser gives their colour).
    s->setType(kSourceSolid);
    s->colour = widePixelFromArgb(premultipliedArgb(fill.color));
    s->mode = (fill.color >> 24) == 255 ? 0 : 1;
    return s;
}

void DisplayRender::drawTree(StageRenderer& stage, Raster& raster, const Matrix& stageMatrix,
                             const ColorTransform& stageColorTransform)
{
    // Must run before m_stage is replaced, since the old edges belong to the previous stage's
    // allocator.
    releaseAll();
    m_stage = &stage;
    m_raster = &raster;
    // Drawing starts with the root's children; the root's own matrix, colour transform and
    // character are not applied.
    drawChildren(m_display.root(), stageMatrix, stageColorTransform, nullptr, false, nullptr);
}

void DisplayRender::drawChildren(const DisplayObject* parent, const Matrix& matrix, const ColorTransform& cx,
                                 ColorSource* clipChain, bool maskMode, ColorSource* maskSource)
{
    // The loop has no step of its own because a mask moves o past all the siblings it covers.
    for (const DisplayObject* o = parent->firstChild; o;) {
        // An invisible object is skipped with its whole subtree, but inside a mask it still adds
        // to the mask's area.
        if (!(o->flags & DisplayObject::kVisible) && !maskMode) {
            o = o->nextSibling;
            continue;
        }
        Matrix own = o->matrix;
        Matrix outer = matrix;
        const Matrix m = Matrix::concat(own, outer);
        ColorTransform c = cx;
        c.concat(o->extras().colorTransform);
        const uint16_t clipDepth = o->extras().clipDepth;
        if (clipDepth != 0 && !maskMode) {
            // A mask: its fills become one clip source, which enables the siblings up to
            // its clip depth wherever the mask covers them.
            ColorSource* clip = newSource();
            clip->setType(kSourceClip);
            clip->mode = 1;
            // The mask's own shape and its whole subtree feed the one clip source. The outer
            // clipChain is applied here, while the mask is painted; the masked siblings below then
            // receive clip in its place.
            drawShape(o, m, c, clipChain, true, clip);
            drawChildren(o, m, c, clipChain, true, clip);
            const DisplayObject* next = o->nextSibling;
            // Relies on siblings being linked in ascending depth, as the walk ends at the first
            // one beyond the clip depth. With a clip depth of 6, siblings at 4 and 6 are masked
            // and one at 9 returns to the outer loop.
            while (next && next->depth <= clipDepth) {
                if (next->flags & DisplayObject::kVisible) {
                    Matrix nOwn = next->matrix;
                    Matrix nOuter = matrix;
                    const Matrix nm = Matrix::concat(nOwn, nOuter);
                    ColorTransform nc = cx;
                    nc.concat(next->extras().colorTransform);
                    drawShape(next, nm, nc, clip, false, nullptr);
                    drawChildren(next, nm, nc, clip, false, nullptr);
                }
                next = next->nextSibling;
            }
            o = next;
            continue;
        }
        drawShape(o, m, c, clipChain, maskMode, maskSource);
        drawChildren(o, m, c, clipChain, maskMode, maskSource);
        o = o->nextSibling;
    }
}

void DisplayRender::drawShape(const DisplayObject* o, const Matrix& matrix, const ColorTransform& cx,
                              ColorSource* clipChain, bool maskMode, ColorSource* maskSource)
{
    const Character* ch = o->character;
    // Other character types draw nothing themselves; the caller visits their children separately.
    if (!ch || (ch->type != CharacterType::Shape) || !ch->data || !o->timeline)
        return;
    ShapeParser parser(o->timeline->movie(), *ch, matrix, &cx);
    std::vector<ShapeEdge> shapeEdges;
    parser.parseAll(shapeEdges); // a damaged shape draws what was read

    Edge* head = nullptr;
    EdgeAllocator& allocator = m_stage->edgeAllocator();
    const int32_t version = m_stage->movieVersion;
    EdgeBuilder fills(&allocator, &head, version);
    std::vector<ColorSource*> fillSources(parser.fills().size(), nullptr);
    std::vector<ColorSource*> lineSources(parser.lines().size(), nullptr);
    uint16_t order = 0;
    auto fillSource = [&](uint32_t index) -> ColorSource* {
        if (index == 0 || index > fillSources.size())
            return nullptr;
        if (maskMode)
            return maskSource;
        ColorSource*& s = fillSources[index - 1];
        if (!s)
            s = sourceForFill(parser.fills()[index - 1], matrix, order++);
        return s;
    };

    std::unique_ptr<Stroker> stroker;
    uint32_t openLine = 0;
    Point lastEnd{INT32_MIN, INT32_MIN};
    for (const ShapeEdge& e : shapeEdges) {
        ColorSource* f0 = fillSource(e.fill0);
        ColorSource* f1 = fillSource(e.fill1);
        // In mask mode every valid fill maps to maskSource, so edges between two filled areas drop
        // out here and the outer borders remain.
        if (f0 && f1 && f0 == f1) {
            // Both sides the same fill: the edge changes nothing.
        } else if (f0 || f1) {
            // A one-sided edge puts its fill in source1 whichever side it was on; a two-sided one
            // keeps fill0 first.
            fills.source1 = f0 ? f0 : f1;
            fills.source2 = f0 ? f1 : nullptr;
            fills.eventKind = f0 && f1 ? kEdgeTwoFills : kEdgeEvenOdd;
            fills.addCurve(e.straight ? Curve::makeLine(e.from, e.to) : Curve::makeCurve(e.from, e.control, e.to));
        }
        if (maskMode)
            continue;
        // Strokes: a new path when the line style changes or the pen moved.
        if (e.line != openLine || e.from.x != lastEnd.x || e.from.y != lastEnd.y) {
            // The path has to be finished before the stroker is destroyed. An edge without a valid
            // line style leaves no stroker open, so the next styled edge starts a new path.
            if (stroker)
                stroker->finishPath();
            stroker.reset();
            openLine = 0;
            if (e.line != 0 && e.line <= lineSources.size()) {
                const ShapeLine& style = parser.lines()[e.line - 1];
                // The source is kept per line style, so separate paths of one style share it and
                // its depth.
                ColorSource*& s = lineSources[e.line - 1];
                if (!s) {
                    ShapeFill solid;
                    solid.color = style.color;
                    s = sourceForFill(style.hasFill ? style.fill : solid, matrix, order++);
                }
                stroker = std::make_unique<Stroker>(&allocator, &head, style.flags, style.miterLimit,
                                                    m_raster->factor, version);
                stroker->setLineStyle(Matrix::transformDistance(matrix, style.width), s);
                openLine = e.line;
            }
        }
        if (stroker)
            stroker->addSegment(e.straight ? Curve::makeLine(e.from, e.to)
                                           : Curve::makeCurve(e.from, e.control, e.to));
        lastEnd = e.to;
    }
    if (stroker)
        stroker->finishPath();
    if (!head)
        return;
    // Recorded once the last edge is in, because the builders change head as they add; releaseAll
    // later frees the list from this pointer.
    m_edgeLists.push_back(head);

    // Chain the sources this shape made (the mask's single clip source in mask mode).
    if (maskMode) {
        m_raster->paintEdges(head, maskSource, clipChain, nullptr);
        return;
    }
    ColorSource* chain = nullptr;
    for (ColorSource* s : lineSources)
        if (s) {
            s->next = chain;
            chain = s;
        }
    for (ColorSource* s : fillSources)
        if (s) {
            s->next = chain;
            chain = s;
        }
    if (chain)
        m_raster->paintEdges(head, chain, clipChain, nullptr);
}

} // namespace vx
