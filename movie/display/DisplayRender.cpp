#include "movie/display/DisplayRender.h"

#include "movie/display/BitmapView.h"
#include "movie/display/StageVideo.h"
#include "movie/records/VideoStreamCharacter.h"
#include "movie/display/ClipActions.h"
#include "movie/display/ClipEvents.h"
#include "movie/records/BitmapCharacter.h"
#include "movie/records/ButtonCharacter.h"
#include "movie/display/SpriteFirstFrame.h"
#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/display/Display.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DrawingShape.h"
#include "movie/display/EditTextHooks.h"
#include "movie/display/ObjectBounds.h"
#include "movie/records/MorphShape.h"
#include "movie/records/MovieContext.h"
#include "movie/records/ShapeParser.h"
#include "movie/display/StaticText.h"
#include "movie/display/StageServices.h"
#include "movie/display/StageTimeline.h"
#include "render/Blend.h"
#include "render/ColorSource.h"
#include "render/Edge.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Gradient.h"
#include "render/Stroker.h"
#include "render/bitmap/Bitmap.h"
#include "render/bitmap/BitmapFill.h"

#include <deque>
#include <utility>
#include <algorithm>
#include <new>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

// The movie a shape's bitmap fills name their bitmaps in, and whose version reads its
// styles: the movie that defined the shape. A shape imported from a library is shown by
// another movie, whose dictionary may hold other characters under those ids.
MovieContext* definingMovie(const DisplayObject& o)
{
    const Character* ch = o.character;
    return ch && ch->movie ? ch->movie : o.stageTimeline ? o.stageTimeline->movieContext() : nullptr;
}

// A movie colour word (red bits 0-7 ... alpha 24-31) as a premultiplied 0xAARRGGBB.
uint32_t premultipliedArgb(uint32_t c)
{
    const uint32_t a = c >> 24;
    auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
    return a << 24 | mul(c & 0xff) << 16 | mul(c >> 8 & 0xff) << 8 | mul(c >> 16 & 0xff);
}

// Version-8 content (and content without a timeline) flattened onto a line by its matrix
// (both elements of one axis 0, as scaling a clip to 0 to hide it does) builds nothing:
// otherwise its strokes would still show as a hairline.
bool flattenedAway(const DisplayObject* o, const Matrix& m)
{
    const MovieContext* movie = o->stageTimeline ? o->stageTimeline->movieContext() : nullptr;
    if (o->stageTimeline && (!movie || movie->movieVersion() < 8))
        return false;
    if (m.isFloat())
        return (m.fa == 0 && m.fb == 0) || (m.fc == 0 && m.fd == 0);
    return (m.a == 0 && m.b == 0) || (m.c == 0 && m.d == 0);
}

} // namespace

int32_t DisplayRender::strokeWidth(const ShapeLine& style, const Matrix& matrix) const
{
    switch (style.scaleMode) {
    case 1:
    case 2: {
        // How long the matrix makes the one axis: turning the object leaves it alone.
        const Point axis = style.scaleMode == 1 ? Point{style.width, 0} : Point{0, style.width};
        return std::max<int32_t>(1, Point::length(Matrix::transformVector(matrix, axis)));
    }
    case 3: {
        // The width in the stage's own pixels, so only a zoom of the whole stage scales it
        // (a script picture has pixels of its own).
        double stageScale = m_offStage ? 1 : std::abs(m_rootMatrix.getA()) * 20 / m_raster->factor;
        if (std::abs(stageScale - 1) < 0.0001)
            stageScale = 1;
        const double width = double(style.width) * m_raster->factor * stageScale / 20;
        return std::max<int32_t>(1, int32_t(std::min(width, 32767.0)));
    }
    default:
        return Matrix::transformDistance(matrix, style.width);
    }
}

DisplayRender::~DisplayRender()
{
    releaseAll();
}

void DisplayRender::releaseEdges(size_t keep)
{
    if (m_stage) {
        for (size_t i = keep; i < m_edgeLists.size(); ++i)
            m_stage->edgeAllocator().freeList(m_edgeLists[i]);
    }
    m_edgeLists.resize(std::min(keep, m_edgeLists.size()));
}

void DisplayRender::releaseAll()
{
    releaseEdges();
    m_sources.clear();
    m_heldSources.clear();
    // After the sources that read them.
    m_pixelsInUse.clear();
    m_heldPixelsInUse.clear();
    m_picturesInUse.clear();
    m_heldPicturesInUse.clear();
}

Bitmap* DisplayRender::keepPicture(std::shared_ptr<Bitmap> picture)
{
    try {
        m_picturesInUse.push_back(std::move(picture));
    } catch (const std::bad_alloc&) {
        return nullptr;  // not drawn rather than read after it went
    }
    return m_picturesInUse.back().get();
}

Bitmap* DisplayRender::pictureOf(BitmapView& view)
{
    return view.bitmap() ? keepPicture(view.sharedBitmap()) : nullptr;
}

ColorSource* DisplayRender::newSource()
{
    m_sources.push_back(std::make_unique<ColorSource>(m_raster));
    return m_sources.back().get();
}

void DisplayRender::setUpBitmapFill(ColorSource& s, const ShapeFill& fill, const Matrix& matrix)
{
    BitmapFill& f = *s.bitmapFill;
    StageServices* services = m_display.services();
    BitmapView* view = BitmapView::of(fill.bitmap);
    Bitmap* bitmap = view ? pictureOf(*view) : services ? services->decodeBitmap(*fill.bitmap) : nullptr;
    if (bitmap && !view) {
        if (std::shared_ptr<Bitmap> held = sharedCharacterBitmap(*fill.bitmap); held.get() == bitmap)
            bitmap = keepPicture(std::move(held));
    }
    f.bitmap = bitmap;
    f.flags = uint8_t((fill.type & (BitmapFill::kClipped | BitmapFill::kNotSmoothed)) | BitmapFill::kFromRenderBuild);
    f.transform = fill.bitmapTransform;
    // Bitmap pixels to raster units, then to device pixels.
    Matrix first = fill.matrix;
    Matrix second = matrix;
    const Matrix combined = Matrix::concat(first, second);
    const double scale = 1.0 / m_raster->factor;
    f.setMatrix(combined.getA() * scale, combined.getB() * scale, combined.getC() * scale, combined.getD() * scale,
                combined.tx * scale, combined.ty * scale);
    // A bitmap without pixels draws nothing.
    s.colour = WidePixel{};
    s.mode = (!bitmap || bitmap->hasAlpha || f.transform.reducesAlpha()) ? 1 : 0;
}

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
    if (fill.isBitmap() && fill.bitmap) {
        s->setType(kSourceBitmap);
        if (s->bitmapFill) {
            setUpBitmapFill(*s, fill, matrix);
            return s;
        }
    }
    // Solid colours (and a fill whose bitmap character is missing: the parser made it red).
    s->setType(kSourceSolid);
    s->colour = widePixelFromArgb(premultipliedArgb(fill.color));
    s->mode = (fill.color >> 24) == 255 ? 0 : 1;
    return s;
}

void DisplayRender::drawTree(StageRenderer& stage, Raster& raster, const Matrix& stageMatrix,
                             const ColorTransform& stageColorTransform)
{
    releaseEdges();
    // The last draw's sources keep the gradient ramps they hold until this draw has taken
    // its own (the raster takes them as it paints): gradients that stay on the stage keep
    // their ramps from one repaint to the next instead of building them again.
    m_heldSources = std::move(m_sources);
    m_sources.clear();
    m_heldPixelsInUse = std::move(m_pixelsInUse);
    m_pixelsInUse.clear();
    m_heldPicturesInUse = std::move(m_picturesInUse);
    m_picturesInUse.clear();
    m_stage = &stage;
    m_raster = &raster;
    m_layers.clear();
    m_layers.count = 0;
    m_rootMatrix = stageMatrix;
    m_rootColorTransform = stageColorTransform;
    m_spaceShift = Point{0, 0};
    m_hasSpaceMatrix = false;
    Frame root;
    rootFrame(root, stageMatrix, stageColorTransform);
    drawChildren(m_display.root(), root, nullptr, false, nullptr);
    drawFocusRect(root);
}

void DisplayRender::drawFocusRect(const Frame& root)
{
    StageServices* services = m_display.services();
    const Rect r = services ? services->focusRect() : Rect();
    if (r.isEmpty())
        return;
    // The rectangle on the raster; four bars inside it, three device pixels wide at any
    // scale of the stage, each a closed rectangle filled on one side.
    const Point p0 = Matrix::transformPoint(root.matrix, Point{r.xmin, r.ymin});
    const Point p1 = Matrix::transformPoint(root.matrix, Point{r.xmax, r.ymax});
    const int32_t x0 = std::min(p0.x, p1.x), x1 = std::max(p0.x, p1.x);
    const int32_t y0 = std::min(p0.y, p1.y), y1 = std::max(p0.y, p1.y);
    const int32_t w = 3 * (m_raster ? m_raster->factor : 1);
    std::vector<ShapeEdge> edges;
    auto bar = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        const Point corners[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
        for (int i = 0; i < 4; ++i) {
            ShapeEdge e;
            e.from = corners[i];
            e.to = corners[i + 1];
            e.control = Point{(e.from.x + e.to.x) / 2, (e.from.y + e.to.y) / 2};
            e.straight = true;
            e.fill0 = 1;
            edges.push_back(e);
        }
    };
    bar(x0, y0, x1, y0 + w);
    bar(x0, y1 - w, x1, y1);
    bar(x0, y0 + w, x0 + w, y1 - w);
    bar(x1 - w, y0 + w, x1, y1 - w);
    std::vector<ShapeFill> fills(1);
    fills[0].color = 0xFF00FFFFu;  // opaque yellow (red in the low byte)
    ColorSource* chain = nullptr;
    Edge* head = buildEdges(edges, fills, {}, false, root.matrix, false, nullptr, chain);
    if (head && chain)
        m_raster->paintEdges(head, chain, nullptr, nullptr);
}

void DisplayRender::rootFrame(Frame& out, const Matrix& stageMatrix, const ColorTransform& cx) const
{
    out.matrix = stageMatrix;
    out.cx = cx;
    out.grid = nullptr;
}

Scale9* DisplayRender::movableGrid(Frame& f)
{
    if (!f.grid)
        return nullptr;
    if (f.grid != f.record.get()) {
        if (!f.record)
            f.record.reset(new (std::nothrow) Scale9);
        if (!f.record) {
            f.grid = nullptr;
            return nullptr;
        }
        *f.record = *f.grid;
        f.grid = f.record.get();
    }
    return f.record.get();
}

void DisplayRender::translateClamped(Matrix& m, int64_t dx, int64_t dy)
{
    m.tx = int32_t(std::clamp<int64_t>(int64_t(m.tx) + dx, INT32_MIN, INT32_MAX));
    m.ty = int32_t(std::clamp<int64_t>(int64_t(m.ty) + dy, INT32_MIN, INT32_MAX));
}

bool DisplayRender::enterChild(const DisplayObject* o, const Frame& parent, bool includeInvisible, Frame& out) const
{
    if (!(o->flags & DisplayObject::kVisible) && !includeInvisible)
        return false;
    Matrix own = o->matrix;
    Matrix outer = parent.matrix;
    out.matrix = Matrix::concat(own, outer);
    out.cx = parent.cx;
    out.cx.concat(o->extras().colorTransform);
    out.grid = nullptr;
    if (parent.grid || !o->extras().scalingGrid.isEmpty()) {
        if (!out.record)
            out.record.reset(new (std::nothrow) Scale9);  // without memory: drawn unsliced
        const bool useFloat = m_display.services() && m_display.services()->usesFloatMatrices();
        if (out.record)
            out.grid = Scale9::setUpFor(*o, parent.matrix, *out.record, parent.grid, useFloat);
    }
    shiftByScroll(o, out);
    return true;
}

// ---- Content bounds --------------------------------------------------------------------

namespace {

// The raster-unit box around every edge of a list: each curve lies within its points.
Rect edgeListBounds(const Edge* head)
{
    Rect bounds;
    for (const Edge* e = head; e; e = e->next) {
        bounds.includePoint(Point{std::min<int32_t>({e->x0, e->cx, e->x1}), e->y0});
        bounds.includePoint(Point{std::max<int32_t>({e->x0, e->cx, e->x1}) + 1, e->y1 + 1});
    }
    return bounds;
}

} // namespace

bool DisplayRender::contentKeepsBounds(const DisplayObject* o, const Frame& f) const
{
    // Content that depends on more than the character, the matrix and the morph ratio is
    // measured afresh each time: shapes under a scaling grid, drawings, selected text.
    return !f.grid && !(o->extras().drawing && o->isClip()) &&
           !(o->character && o->character->type == CharacterType::StaticText && StaticText::selectionOf(*o));
}

bool DisplayRender::knownContentBounds(const DisplayObject* o, const Frame& f, Rect& out, bool hitArea) const
{
    const DisplayObject::ContentBounds& known = o->contentBounds;
    if (known.version != m_stage->movieVersion || known.factor != m_raster->factor || known.hitArea != hitArea ||
        known.character != o->character || known.ratio != o->extras().ratio || !Matrix::sameWords(known.matrix, f.matrix) ||
        !contentKeepsBounds(o, f))
        return false;
    out = known.bounds;
    return true;
}

void DisplayRender::rememberContentBounds(const DisplayObject* o, const Frame& f, const Rect& bounds,
                                          bool hitArea) const
{
    if (!contentKeepsBounds(o, f))
        return;
    // The record is a measure of the display's own objects, kept for the next walk.
    DisplayObject::ContentBounds& known = const_cast<DisplayObject*>(o)->contentBounds;
    known.matrix = f.matrix;
    known.character = o->character;
    known.ratio = o->extras().ratio;
    known.factor = static_cast<int16_t>(m_raster->factor);
    known.version = m_stage->movieVersion;
    known.hitArea = hitArea;
    known.bounds = bounds;
}

namespace {

// Whether a point lies within bounds, their edges included.
bool boundsHold(const Rect& r, Point p)
{
    return !r.isEmpty() && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

} // namespace

// ---- Update pass ---------------------------------------------------------------------

Rect DisplayRender::contentBounds(const DisplayObject* o, const Frame& f, bool fromRecords)
{
    Rect bounds;
    // Shapes of version 8 and later are measured by what their definitions record of
    // their strokes, without building them.
    if (fromRecords && !f.grid && o->stageTimeline && o->stageTimeline->version() >= 8 && !flattenedAway(o, f.matrix) &&
        ObjectBounds::strokedBounds(*o, f.matrix, m_raster->factor, false, bounds))
        return bounds;
    ColorSource* chain = nullptr;
    Edge* head = buildContent(o, f, false, nullptr, chain);
    rememberContentBounds(o, f, edgeListBounds(head));
    if (head)
        return edgeListBounds(head);
    // Content drawn elsewhere (text fields) covers its character's bounds, or a field's
    // own rectangle.
    const Character* ch = o->character;
    const Rect own = ch ? ObjectBounds::characterBounds(*o, true) : Rect();
    if (ch && !own.isEmpty() && ch->type != CharacterType::Sprite) {
        bounds = Matrix::transformRect(f.matrix, own);
        // A field's border lies on the pixels just inside and just past its far edges.
        if (!bounds.isEmpty())
            bounds.expand(ch->type == CharacterType::EditText ? std::max(1, m_raster->factor) : 1);
    }
    return bounds;
}

void DisplayRender::updateChildren(DisplayObject* parent, const Frame& pf, bool changed, bool hidden,
                                   const DisplayObject* maskOwner)
{
    for (DisplayObject* o = parent->firstChild; o; o = o->nextSibling) {
        if (!changed && !(o->flags & (DisplayObject::kChanged | DisplayObject::kChildChanged)))
            continue;
        const bool own = changed || (o->flags & DisplayObject::kChanged);
        Frame f;
        enterChild(o, pf, true, f);
        // A mask shapes what its siblings (or, set by script, its partner) show even though
        // it is not drawn itself: what it covers before and after a change is redrawn.
        // Everything in a script mask's subtree shapes it, visible or not.
        const DisplayObject* owner = isScriptMask(o) ? o->extras().maskPartner : maskOwner;
        const bool oHidden = !owner && (hidden || (!(o->flags & DisplayObject::kVisible) && o->extras().clipDepth == 0));
        if (own && owner)
            maskChanged(owner);
        if (own) {
            if (o->flags & DisplayObject::kDrawnBoundsValid) {
                invalidate(o->drawnBounds);
                o->flags &= ~DisplayObject::kDrawnBoundsValid;
            }
            if (!oHidden) {
                Rect b = contentBounds(o, f, true);
                // A turning object's background reaches past its content's bounds.
                if (const Rect turned = turnedBackgroundArea(o, f); !turned.isEmpty())
                    b = Rect::unite(b, Matrix::transformRect(f.matrix, turned));
                if (!b.isEmpty()) {
                    o->drawnBounds = b;
                    o->flags |= DisplayObject::kDrawnBoundsValid;
                    invalidate(b);
                }
            }
        }
        bool childrenChanged = own;
        const bool partial =
            o->bitmapCache() &&
            updateCached(o, f, (o->flags & (DisplayObject::kChanged | DisplayObject::kChildChanged)) != 0, oHidden,
                         own, childrenChanged);
        o->flags &= ~(DisplayObject::kChanged | DisplayObject::kChildChanged | DisplayObject::kLayeringChanged);
        updateChildren(o, f, childrenChanged, oHidden, owner);
        if (partial)
            endPartialUpdate();
    }
}

void DisplayRender::updateTree(StageRenderer& stage)
{
    if (!m_ownsDirtyState)
        return;
    // What the pass builds to measure goes again at its end; the last draw's objects stay.
    if (m_stage != &stage)
        releaseAll();
    const size_t sourceMark = m_sources.size();
    const size_t edgeMark = m_edgeLists.size();
    m_stage = &stage;
    m_raster = &stage.raster();
    setStageSpace(stage);  // frames composed from the root (a masked picture's) start here
    DirtyRegion& vacated = m_display.vacatedArea();
    for (int i = 0; i < vacated.count; ++i)
        stage.invalidateRectGrown(vacated.rects[i]);
    vacated.clear();
    DisplayObject* root = m_display.root();
    const bool changed = (root->flags & DisplayObject::kChanged) != 0;
    if (changed || (root->flags & DisplayObject::kChildChanged)) {
        Frame top;
        rootFrame(top, stage.stageMatrix(), stage.stageColorTransform);
        updateChildren(root, top, changed, false);
    }
    root->flags &= ~(DisplayObject::kChanged | DisplayObject::kChildChanged | DisplayObject::kLayeringChanged);
    m_sinks.clear();
    releaseEdges(edgeMark);
    m_sources.resize(sourceMark);
}

// ---- Drawing -------------------------------------------------------------------------

void DisplayRender::drawObject(const DisplayObject* o, Frame& f, ColorSource* clipChain)
{
    // A mask set by script is drawn only as the clip of the object it masks.
    if (o->flags & DisplayObject::kIsMask)
        return;
    const uint8_t mode = o->extras().blendMode;
    const uint8_t outer = m_layers.count;
    const bool cached = drawnCache(o) != nullptr;
    // A masked object shows only inside its mask; a cached one applies the mask as it
    // renders its picture.
    if (!cached)
        if (const DisplayObject* mask = scriptMaskOf(o))
            clipChain = paintScriptMask(mask, clipChain);
    if ((mode > kBlendNormal || outer > 0) && outer < ClipLayerStack::kMaxLayers) {
        // A blend group: everything the object and its children paint is composed
        // first and then blended onto what lies below with the object's mode.
        const int k = m_layers.count++;
        m_layers.modes[k] = static_cast<uint8_t>(mode > kBlendNormal ? mode : uint8_t(kBlendNormal));
        m_layers.freeTransform(k);
        if (mode > kBlendNormal && o->firstChild && !f.cx.isIdentity()) {
            // The colour transform applies to the composed group, not to each part.
            m_layers.setTransform(k, &f.cx);
            f.cx.setIdentity();
        }
        if (cached ? !drawThroughCache(o, f, clipChain) : !drawShape(o, f, clipChain, false, nullptr))
            m_raster->stampLayer(&m_layers);
    } else if (cached) {
        drawThroughCache(o, f, clipChain);
    } else {
        drawShape(o, f, clipChain, false, nullptr);
    }
    if (!cached)
        drawChildren(o, f, clipChain, false, nullptr);
    while (m_layers.count > outer)
        m_layers.freeTransform(--m_layers.count);
}

void DisplayRender::drawChildren(const DisplayObject* parent, const Frame& pf, ColorSource* clipChain, bool maskMode,
                                 ColorSource* maskSource)
{
    // The masks open among these children, innermost last: each clips the siblings up to
    // its clip depth, and a mask among them clips inside it.
    std::vector<std::pair<ColorSource*, uint16_t>> masks;
    for (const DisplayObject* o = parent->firstChild; o; o = o->nextSibling) {
        while (!masks.empty() && o->depth > masks.back().second)
            masks.pop_back();
        ColorSource* chain = masks.empty() ? clipChain : masks.back().first;
        Frame f;
        // A clip layer masks its siblings whether it is visible or not.
        if (!enterChild(o, pf, maskMode || o->extras().clipDepth != 0, f))
            continue;
        const uint16_t clipDepth = o->extras().clipDepth;
        if (clipDepth != 0 && !maskMode && clipsNothing(o))
            continue;
        if (clipDepth != 0 && !maskMode) {
            // A mask: its fills become one clip source, which enables the siblings up to
            // its clip depth wherever the mask covers them.
            ColorSource* clip = newSource();
            clip->setType(kSourceClip);
            clip->mode = 1;
            clip->clipLink = chain;
            m_windingMask = m_maskStrokes = o->firstChild != nullptr;
            drawShape(o, f, chain, true, clip);
            drawChildren(o, f, chain, true, clip);
            m_windingMask = m_maskStrokes = false;
            masks.emplace_back(clip, clipDepth);
            continue;
        }
        if (maskMode) {
            drawShape(o, f, clipChain, maskMode, maskSource);
            drawChildren(o, f, clipChain, maskMode, maskSource);
        } else {
            drawObject(o, f, chain);
        }
    }
}

// ---- Masks set by script -------------------------------------------------------------

const DisplayObject* DisplayRender::scriptMaskOf(const DisplayObject* o)
{
    const DisplayObject* mask = o->extras().maskPartner;
    if (!mask || (o->flags & DisplayObject::kIsMask) || mask->extras().maskPartner != o)
        return nullptr;
    return mask;
}

bool DisplayRender::isScriptMask(const DisplayObject* o)
{
    return (o->flags & DisplayObject::kIsMask) && o->extras().maskPartner;
}

bool DisplayRender::maskFrame(const DisplayObject* mask, std::deque<Frame>& frames) const
{
    // The mask may stand anywhere on the stage: its frame is composed from the root down.
    std::vector<const DisplayObject*> chain;
    for (const DisplayObject* a = mask; a && a != m_display.root(); a = a->parent)
        chain.push_back(a);
    if (chain.empty() || chain.back()->parent != m_display.root())
        return false;
    frames.clear();
    frames.emplace_back();
    rootFrame(frames.back(), m_rootMatrix, m_rootColorTransform);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Frame& parent = frames.back();
        frames.emplace_back();
        enterChild(*it, parent, true, frames.back());
    }
    // The mask's frame, and the grid that maps its content, moved into the space drawn in.
    auto intoSpace = [this](Matrix& m) {
        if (m_hasSpaceMatrix) {
            Matrix space = m_spaceMatrix;
            m = Matrix::concat(m, space);
        }
        translateClamped(m, m_spaceShift.x, m_spaceShift.y);
    };
    intoSpace(frames.back().matrix);
    if (Scale9* grid = movableGrid(frames.back()))
        intoSpace(grid->outer);
    return true;
}

ColorSource* DisplayRender::paintScriptMask(const DisplayObject* mask, ColorSource* clipChain)
{
    std::deque<Frame> frames;
    if (!maskFrame(mask, frames))
        return clipChain;
    // As a clip layer: the mask's fills become one clip source, which enables what is drawn
    // with it wherever the mask covers it (nowhere when the mask draws nothing).
    ColorSource* clip = newSource();
    clip->setType(kSourceClip);
    clip->mode = 1;
    clip->clipLink = clipChain;
    m_windingMask = m_maskStrokes = true;
    drawShape(mask, frames.back(), clipChain, true, clip);
    drawChildren(mask, frames.back(), clipChain, true, clip);
    m_windingMask = m_maskStrokes = false;
    return clip;
}

bool DisplayRender::clipCovers(const DisplayObject* o, const Frame& f, Point p)
{
    // Movies of version 5 and older ask the mask's own content alone, as it clips (its
    // fills); later ones wind the whole mask subtree.
    const MovieContext* movie = o->character ? o->character->movie : nullptr;
    if (movie && movie->movieVersion() <= 5)
        return o->characterType() == static_cast<int32_t>(CharacterType::EditText) ? contentContains(o, f, p)
                                                                                    : layerFillsContain(o, f, p);
    int32_t counter = 0;
    const bool winding = m_windingMask, strokes = m_maskStrokes;
    m_windingMask = true;
    m_maskStrokes = o->firstChild != nullptr || isScriptMask(o);
    windClip(o, f, p, counter);
    m_windingMask = winding;
    m_maskStrokes = strokes;
    return counter != 0;
}

bool DisplayRender::clipsNothing(const DisplayObject* o)
{
    const Character* ch = o->character;
    if (o->firstChild || o->extras().drawing || !ch || !ch->data || !o->stageTimeline)
        return false;
    const Matrix identity = Matrix::identity(false);
    if (ch->type == CharacterType::Shape) {
        ShapeParser parser(definingMovie(*o), *ch, identity);
        if (!parser.readStyles())
            return true; // a shape whose styles cannot be read builds nothing
        if (!parser.fills().empty())
            return false;
        // Styles can also be given anew among the records.
        ShapeEdge edge;
        for (int kind = parser.readEdge(edge); kind != ShapeParser::kEnd && kind != ShapeParser::kError;
             kind = parser.readEdge(edge)) {
            if (!parser.fills().empty())
                return false;
        }
        return parser.fills().empty();
    }
    if (ch->type == CharacterType::MorphShape) {
        // Its strokes are not part of a mask of its own: without fills it clips nothing.
        MorphShapeResult morph;
        parseMorphShape(definingMovie(*o), *ch, identity, nullptr, o->extras().ratio, morph);
        return morph.fills.empty();
    }
    return false;
}

void DisplayRender::setStageSpace(StageRenderer& stage)
{
    m_rootMatrix = stage.stageMatrix();
    m_rootColorTransform = stage.stageColorTransform;
    m_spaceShift = Point{0, 0};
    m_hasSpaceMatrix = false;
}

bool DisplayRender::scriptMaskHolds(const DisplayObject* mask, Point p)
{
    std::deque<Frame> frames;
    if (!maskFrame(mask, frames))
        return true;  // a mask off the stage masks nothing
    return clipCovers(mask, frames.back(), p);
}

namespace {

// Shape records in the object's own space mapped through the grid into raster units.
// Each fill stretches as the edges that use it do: its matrix maps the fill's own
// bounds onto their bounds in the grid owner's parent space, and from there it goes
// to the raster as the edges do, so a rotated or skewed ancestor turns the fill with
// the shape.
void mapThroughGrid(const Scale9& grid, std::vector<ShapeEdge>& edges, size_t fillCount,
                    std::vector<Matrix>& fillMatrices, bool useFloat)
{
    std::vector<Rect> local(fillCount), mapped(fillCount);
    for (ShapeEdge& e : edges) {
        Point* points[3] = {&e.from, &e.to, &e.control};
        const int count = e.straight ? 2 : 3;
        for (int i = 0; i < count; ++i) {
            const Point before = *points[i];
            const Point owner = Matrix::transformPoint(grid.inner, before);
            const Point parent = Matrix::transformPoint(grid.regions[grid.regionOf(owner)], owner);
            *points[i] = Matrix::transformPoint(grid.outer, parent);
            for (uint32_t fill : {e.fill0, e.fill1}) {
                if (fill == 0 || fill > fillCount)
                    continue;
                local[fill - 1].includePoint(before);
                mapped[fill - 1].includePoint(parent);
            }
        }
    }
    const Matrix plain = grid.plainMatrix();
    fillMatrices.assign(fillCount, plain);
    for (size_t i = 0; i < fillCount; ++i) {
        if (local[i].isEmpty())
            continue;
        Matrix stretch = Matrix::mapRect(local[i], mapped[i], useFloat);
        Matrix outer = grid.outer;
        fillMatrices[i] = Matrix::concat(stretch, outer);
    }
}

} // namespace

namespace {

// A stroke's outline winds against the way a mask winds its fills (see buildEdges): the
// edges put in front of `before` are turned so that the two add up where they overlap.
void windLikeFills(Edge* head, const Edge* before)
{
    for (Edge* e = head; e && e != before; e = e->next)
        e->direction = int8_t(-e->direction);
}

// The object or an ancestor is a clip layer, or masks or is masked.
bool underMaskOrClip(const DisplayObject* o)
{
    for (; o; o = o->parent)
        if ((o->flags & DisplayObject::kIsMask) || o->extras().maskPartner || o->extras().clipDepth != 0)
            return true;
    return false;
}

}  // namespace

Edge* DisplayRender::buildContent(const DisplayObject* o, const Frame& f, bool maskMode, ColorSource* maskSource,
                                  ColorSource*& chain)
{
    chain = nullptr;
    const Matrix& matrix = f.matrix;
    const ColorTransform& cx = f.cx;
    const Character* ch = o->character;
    if (flattenedAway(o, matrix))
        return nullptr;
    if (ch && ch->type == CharacterType::VideoStream)
        return buildVideo(o, f, maskMode, maskSource, chain);
    if (BitmapView* view = BitmapView::of(ch))
        return buildPicture(o, view->placed(matrix, m_raster->factor), cx, pictureOf(*view), view->smoothing(), maskMode,
                            maskSource, chain);
    if (ch && ch->type == CharacterType::StaticText)
        return buildStaticText(*ch, matrix, cx, maskMode ? maskSource : nullptr, chain,
                               maskMode ? nullptr : StaticText::selectionOf(*o), !maskMode && !underMaskOrClip(o));
    // Shapes under a scaling grid are read in their own space and mapped point by point.
    const Scale9* grid = f.grid;
    const Matrix identity = Matrix::identity(matrix.isFloat());
    const Matrix& readMatrix = grid ? identity : matrix;
    std::vector<Matrix> fillMatrices;
    auto build = [&](std::vector<ShapeEdge>& edges, const std::vector<ShapeFill>& fills,
                     const std::vector<ShapeLine>& lines, bool morph) -> Edge* {
        if (!grid)
            return buildEdges(edges, fills, lines, morph, matrix, maskMode, maskSource, chain);
        const bool useFloat = m_display.services() && m_display.services()->usesFloatMatrices();
        mapThroughGrid(*grid, edges, fills.size(), fillMatrices, useFloat);
        return buildEdges(edges, fills, lines, morph, grid->plainMatrix(), maskMode, maskSource, chain, &fillMatrices);
    };
    if (auto* drawing = static_cast<DrawingState*>(o->extras().drawing); drawing && o->isClip()) {
        // What scripts drew into the clip, under its children.
        std::vector<ShapeEdge> edges;
        std::vector<ShapeFill> fills;
        std::vector<ShapeLine> lines;
        drawing->buildShape(readMatrix, &cx, edges, fills, lines);
        return build(edges, fills, lines, false);
    }
    if (!ch || !ch->data || !o->timeline)
        return nullptr;
    if (ch->type == CharacterType::Shape) {
        ShapeParser parser(definingMovie(*o), *ch, readMatrix, &cx);
        std::vector<ShapeEdge> shapeEdges;
        parser.parseAll(shapeEdges); // a damaged shape draws what was read
        return build(shapeEdges, parser.fills(), parser.lines(), false);
    }
    if (ch->type == CharacterType::MorphShape) {
        MorphShapeResult morph;
        parseMorphShape(definingMovie(*o), *ch, readMatrix, &cx, o->extras().ratio, morph);
        return build(morph.edges, morph.fills, morph.lines, true);
    }
    return nullptr;
}

Edge* DisplayRender::buildEdges(const std::vector<ShapeEdge>& shapeEdges, const std::vector<ShapeFill>& fillStyles,
                               const std::vector<ShapeLine>& lineStyles, bool morph, const Matrix& matrix,
                               bool maskMode, ColorSource* maskSource, ColorSource*& chain,
                               const std::vector<Matrix>* fillMatrices)
{
    chain = nullptr;
    Edge* head = nullptr;
    EdgeAllocator& allocator = m_stage->edgeAllocator();
    const int32_t version = m_stage->movieVersion;
    EdgeBuilder fills(&allocator, &head, version);
    std::vector<ColorSource*> fillSources(fillStyles.size(), nullptr);
    std::vector<ColorSource*> lineSources(lineStyles.size(), nullptr);
    uint16_t order = 0;
    auto fillSource = [&](uint32_t index) -> ColorSource* {
        if (index == 0 || index > fillSources.size())
            return nullptr;
        if (maskMode)
            return maskSource;
        ColorSource*& s = fillSources[index - 1];
        if (!s) {
            const bool own = fillMatrices && index <= fillMatrices->size();
            s = sourceForFill(fillStyles[index - 1], own ? (*fillMatrices)[index - 1] : matrix, order++);
        }
        return s;
    };

    const bool mirrored = matrix.getA() * matrix.getD() - matrix.getB() * matrix.getC() < 0;
    std::unique_ptr<Stroker> stroker;
    uint32_t openLine = 0;
    Point lastEnd{INT32_MIN, INT32_MIN};
    for (const ShapeEdge& e : shapeEdges) {
        const Curve curve = e.straight ? Curve::makeLine(e.from, e.to) : Curve::makeCurve(e.from, e.control, e.to);
        ColorSource* f0 = fillSource(e.fill0);
        ColorSource* f1 = fillSource(e.fill1);
        if (morph && !maskMode) {
            // A morph edge toggles fill0 alone when fill1 is missing or the same;
            // otherwise both, even when fill0 is missing. In a mask every fill is the
            // mask's, which only the outline of the fills as a whole changes.
            if (f0 || f1) {
                const bool one = !f1 || f0 == f1;
                fills.source1 = f0;
                fills.source2 = one ? nullptr : f1;
                fills.eventKind = one ? kEdgeEvenOdd : kEdgeTwoFills;
                if (!fills.source1) {
                    fills.source1 = f1;
                    fills.source2 = nullptr;
                    fills.eventKind = kEdgeEvenOdd;
                }
                fills.addCurve(curve);
            }
        } else if (f0 && f1 && f0 == f1) {
            // Both sides the same fill: the edge changes nothing.
        } else if ((f0 || f1) && maskMode && m_windingMask) {
            // Wound with the covered side on the right of its direction (fill 1's side,
            // fill 0's once mirrored), the same for every part of the mask.
            fills.source1 = maskSource;
            fills.source2 = nullptr;
            fills.eventKind = kEdgeWinding;
            const bool reverse = (f0 != nullptr) != mirrored;
            fills.addCurve(reverse ? (e.straight ? Curve::makeLine(e.to, e.from) : Curve::makeCurve(e.to, e.control, e.from))
                                   : curve);
        } else if (f0 || f1) {
            fills.source1 = f0 ? f0 : f1;
            fills.source2 = f0 ? f1 : nullptr;
            fills.eventKind = f0 && f1 ? kEdgeTwoFills : kEdgeEvenOdd;
            fills.addCurve(curve);
        }
        // Masks have no strokes, except a morph's inside a masking subtree, which become
        // part of the mask wound as its fills are.
        if (maskMode && !(morph && m_maskStrokes))
            continue;
        // Strokes: a new path when the line style changes or the pen moved.
        Edge* const before = head;
        if (e.line != openLine || e.from.x != lastEnd.x || e.from.y != lastEnd.y) {
            if (stroker)
                stroker->finishPath();
            stroker.reset();
            openLine = 0;
            if (e.line != 0 && e.line <= lineSources.size() && !(morph && lineStyles[e.line - 1].width == 0)) {
                const ShapeLine& style = lineStyles[e.line - 1];
                ColorSource* unused = nullptr;
                ColorSource*& s = maskMode ? (unused = maskSource) : lineSources[e.line - 1];
                if (!s) {
                    ShapeFill solid;
                    solid.color = style.color;
                    s = sourceForFill(style.hasFill ? style.fill : solid, matrix, order++);
                }
                stroker = std::make_unique<Stroker>(&allocator, &head, style.flags, style.miterLimit,
                                                    m_raster->factor, version);
                stroker->setLineStyle(strokeWidth(style, matrix), s);
                openLine = e.line;
            }
        }
        if (stroker)
            stroker->addSegment(curve);
        if (maskMode)
            windLikeFills(head, before);
        lastEnd = e.to;
    }
    if (stroker) {
        Edge* const before = head;
        stroker->finishPath();
        if (maskMode)
            windLikeFills(head, before);
    }
    if (!head)
        return nullptr;
    m_edgeLists.push_back(head);
    if (maskMode) {
        chain = maskSource;
        return head;
    }
    // The chain of the sources this shape made, fills first.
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
    return head;
}

Edge* DisplayRender::buildVideo(const DisplayObject* o, const Frame& f, bool maskMode, ColorSource* maskSource,
                                ColorSource*& chain)
{
    StageVideo* video = StageVideo::of(*o);
    Bitmap* picture = video ? video->picture(m_display.services()) : nullptr;
    if (picture)
        picture = keepPicture(video->sharedPicture());
    const VideoStreamPayload* stream = video ? video->stream() : nullptr;
    return buildPicture(o, f.matrix, f.cx, picture, stream && stream->smoothing(), maskMode, maskSource, chain);
}

Edge* DisplayRender::buildPicture(const DisplayObject* o, const Matrix& matrix, const ColorTransform& cx,
                                  Bitmap* picture, bool smoothing, bool maskMode, ColorSource* maskSource,
                                  ColorSource*& chain)
{
    const Character& ch = *o->character;
    const Rect& r = ch.bounds;
    if (!picture || r.isEmpty())
        return nullptr;
    ColorSource* s = maskSource;
    if (!maskMode) {
        s = newSource();
        s->setType(kSourceBitmap);
        if (!s->bitmapFill)
            return nullptr;
        // The picture's pixels onto the character's rectangle, then to device pixels.
        BitmapFill& fill = *s->bitmapFill;
        fill.bitmap = picture;
        fill.flags = BitmapFill::kClipped | BitmapFill::kFromRenderBuild | (smoothing ? 0 : BitmapFill::kNotSmoothed);
        fill.transform = cx;
        const Matrix& m = matrix;
        const double sx = double(r.xmax - r.xmin) / picture->width;
        const double sy = double(r.ymax - r.ymin) / picture->height;
        const double a = m.getA(), b = m.getB(), c = m.getC(), d = m.getD();
        const double toDevice = 1.0 / m_raster->factor;
        fill.setMatrix(a * sx * toDevice, b * sx * toDevice, c * sy * toDevice, d * sy * toDevice,
                       (a * r.xmin + c * r.ymin + m.tx) * toDevice, (b * r.xmin + d * r.ymin + m.ty) * toDevice);
        s->colour = WidePixel{};
        s->mode = (picture->hasAlpha || cx.reducesAlpha()) ? 1 : 0;
    }
    Edge* head = nullptr;
    EdgeBuilder edges(&m_stage->edgeAllocator(), &head, m_stage->movieVersion);
    edges.source1 = s;
    edges.eventKind = kEdgeEvenOdd;
    Point corners[4] = {
        Matrix::transformPoint(matrix, Point{r.xmin, r.ymin}), Matrix::transformPoint(matrix, Point{r.xmax, r.ymin}),
        Matrix::transformPoint(matrix, Point{r.xmax, r.ymax}), Matrix::transformPoint(matrix, Point{r.xmin, r.ymax})};
    if (maskMode && m_windingMask) {
        // Part of a mask's wound coverage: the rectangle runs clockwise on the stage.
        edges.eventKind = kEdgeWinding;
        const Matrix& m = matrix;
        if (m.getA() * m.getD() - m.getB() * m.getC() < 0)
            std::swap(corners[1], corners[3]);
    }
    for (int i = 0; i < 4; ++i)
        edges.addLine(corners[i], corners[(i + 1) % 4]);
    if (!head)
        return nullptr;
    m_edgeLists.push_back(head);
    chain = s;
    return head;
}

Edge* DisplayRender::buildStaticText(const Character& text, const Matrix& matrix, const ColorTransform& cx,
                                     ColorSource* maskSource, ColorSource*& chain, const TextSelection* selection,
                                     bool glyphRunsAllowed)
{
    // Static text is read and drawn by the rules of the movie that defined it, which may be
    // a loaded movie of another version than the stage's.
    const int32_t version = text.movie ? text.movie->movieVersion() : m_stage->movieVersion;
    StaticTextBuild build{&m_stage->edgeAllocator(), m_raster, version, [this] { return newSource(); }};
    build.selection = selection;
    build.glyphRunsAllowed = glyphRunsAllowed;
    Edge* head = StaticText::build(build, text, matrix, cx, maskSource, chain);
    if (head)
        m_edgeLists.push_back(head);
    return head;
}

bool DisplayRender::drawShape(const DisplayObject* o, const Frame& f, ColorSource* clipChain, bool maskMode,
                              ColorSource* maskSource)
{
    const Matrix& matrix = f.matrix;
    const ColorTransform& cx = f.cx;
    if (flattenedAway(o, matrix))
        return false;
    auto textRequest = [&] {
        TextFieldDrawRequest request;
        request.object = const_cast<DisplayObject*>(o);
        request.stage = m_stage;
        request.raster = m_raster;
        request.matrix = matrix;
        request.colorTransform = cx;
        request.clipChain = clipChain;
        request.layers = m_layers.count > 0 && !maskMode ? &m_layers : nullptr;
        request.sources = &m_sources;
        request.edgeLists = &m_edgeLists;
        request.offStage = m_offStage;
        return request;
    };
    if (o->character && o->character->type == CharacterType::EditText) {
        const TextFieldServices* text = textFieldServices();
        if (text && text->draw && !maskMode)
            text->draw(textRequest());
        return false;
    }
    // Static text in device fonts goes to the text engine when it takes it; its picture is
    // painted through the clip chain and the open layers like any fill.
    if (o->character && o->character->type == CharacterType::StaticText && !maskMode
        && StaticText::deviceDrawer() && StaticText::deviceDrawer()(textRequest()))
        return true;
    ColorSource* chain = nullptr;
    Edge* head = buildContent(o, f, maskMode, maskSource, chain);
    if (!head || !chain)
        return false;
    m_raster->paintEdges(head, chain, clipChain, m_layers.count > 0 && !maskMode ? &m_layers : nullptr);
    return true;
}

// ---- Hit testing -------------------------------------------------------------------

namespace {

// Toggles or winds the sources of every edge the rightward ray from `p` crosses.
bool applyCrossings(Edge* head, Point p, int32_t* windingOnly)
{
    bool crossed = false;
    for (Edge* e = head; e; e = e->next) {
        if (!(e->y0 <= p.y && p.y < e->y1))
            continue;
        const Point a{e->x0, e->y0};
        const Point c{e->cx, e->cy};
        const Point b{e->x1, e->y1};
        const Curve curve = e->straight ? Curve::makeLine(a, b) : Curve::makeCurve(a, c, b);
        if ((Curve::crossings(curve, p, 0) & 1) == 0)
            continue;
        crossed = true;
        if (windingOnly) {
            if (e->source1 && !e->source2)
                *windingOnly += e->direction;
            continue;
        }
        if (e->eventKind == kEdgeWinding) {
            if (e->source1)
                e->source1->count = static_cast<int8_t>(e->source1->count + e->direction);
        } else {
            if (e->source1)
                e->source1->count = static_cast<int8_t>(e->source1->count ^ 1);
            if (e->eventKind == kEdgeTwoFills && e->source2)
                e->source2->count = static_cast<int8_t>(e->source2->count ^ 1);
        }
    }
    return crossed;
}

} // namespace

bool DisplayRender::contentContains(const DisplayObject* o, const Frame& f, Point p)
{
    if (o->characterType() == static_cast<int32_t>(CharacterType::EditText)) {
        // A text field is hit over its whole box as it is sized now, not only over its
        // glyphs; a turned or skewed box only over itself, not over the box around it.
        const TextFieldServices* text = textFieldServices();
        Rect box;
        return text && text->bounds && text->bounds(*o, box) && Matrix::mappedRectContains(f.matrix, box, p);
    }
    // Only content whose bounds hold the point (edges included) is built and tested.
    Rect known;
    const bool measured = knownContentBounds(o, f, known);
    if (measured && !boundsHold(known, p))
        return false;
    ColorSource* chain = nullptr;
    Edge* head = buildContent(o, f, false, nullptr, chain);
    if (!measured)
        rememberContentBounds(o, f, edgeListBounds(head));
    if (!head || !applyCrossings(head, p, nullptr))
        return false;
    bool inside = false;
    for (ColorSource* s = chain; s; s = s->next) {
        inside = inside || s->count != 0;
        s->count = 0;
    }
    return inside;
}

bool DisplayRender::layerFillsContain(const DisplayObject* o, const Frame& f, Point p)
{
    ColorSource* clip = newSource();
    clip->setType(kSourceClip);
    const bool winding = m_windingMask, strokes = m_maskStrokes;
    m_windingMask = m_maskStrokes = false;
    ColorSource* chain = nullptr;
    Edge* head = buildContent(o, f, true, clip, chain);
    m_windingMask = winding;
    m_maskStrokes = strokes;
    const bool inside = head && applyCrossings(head, p, nullptr) && clip->count != 0;
    clip->count = 0;
    return inside;
}

void DisplayRender::windClip(const DisplayObject* o, const Frame& f, Point p, int32_t& counter)
{
    // The ray from the point crosses nothing of content that lies wholly above, below or
    // to the left of it; the mask's fills lie within the content's bounds.
    Rect known;
    const bool crossable = !knownContentBounds(o, f, known) ||
                           (!known.isEmpty() && p.y >= known.ymin && p.y < known.ymax && p.x < known.xmax);
    ColorSource* clip = crossable ? newSource() : nullptr;
    if (clip)
        clip->setType(kSourceClip);
    ColorSource* chain = nullptr;
    if (Edge* head = clip ? buildContent(o, f, true, clip, chain) : nullptr)
        applyCrossings(head, p, &counter);
    for (const DisplayObject* c = o->firstChild; c; c = c->nextSibling) {
        Frame cf;
        enterChild(c, f, true, cf);
        windClip(c, cf, p, counter);
    }
}

void DisplayRender::findHit(const DisplayObject* parent, const Frame& pf, Point p, bool includeInvisible,
                            const DisplayObject*& result, bool buttonsOnly)
{
    for (const DisplayObject* o = parent->firstChild; o;) {
        Frame f;
        if (!enterChild(o, pf, includeInvisible || o->extras().clipDepth != 0, f)) {
            o = o->nextSibling;
            continue;
        }
        if (!scrollRectHolds(o, f, p)) {
            o = o->nextSibling;
            continue;
        }
        // A masked object and its subtree are hit only where the mask covers the point.
        if (const DisplayObject* mask = scriptMaskOf(o); mask && !scriptMaskHolds(mask, p)) {
            o = o->nextSibling;
            continue;
        }
        const uint16_t clipDepth = o->extras().clipDepth;
        if (clipDepth != 0 && clipsNothing(o)) {
            o = o->nextSibling;
            continue;
        }
        if (clipDepth != 0) {
            // A mask is never hit itself (it has no button handlers here); where it does
            // not cover the point, the siblings it masks are not hit either.
            const bool inside = clipCovers(o, f, p);
            o = o->nextSibling;
            if (!inside) {
                while (o && o->depth <= clipDepth)
                    o = o->nextSibling;
            }
            continue;
        }
        // A mask set by script and its subtree take the pointer only as buttons.
        const bool only = buttonsOnly || isScriptMask(o);
        if (only && o->characterType() == static_cast<int32_t>(CharacterType::EditText)) {
            // A selectable text field takes the pointer over its box.
            const TextFieldServices* text = textFieldServices();
            if (text && text->hitField && text->hitField(*o, f.matrix, p))
                result = o;
            o = o->nextSibling;
            continue;
        }
        if (only && hasButtonHandlers(*o)) {
            // A clip acting as a button takes the pointer over anything it shows, or over
            // its hit-area clip where it names one.
            const uint64_t destroyed = m_display.destroyedCount();
            const DisplayObject* area = hitAreaOf(*o);
            if (m_display.destroyedCount() != destroyed) {
                // A getter of hitArea removed objects: the walk may stand on freed ones.
                m_hitAborted = true;
                return;
            }
            if (area) {
                if (subtreeContains(area, p))
                    result = o;
            } else if (subtreeContains(o, f, p, includeInvisible)) {
                result = o;
            }
            o = o->nextSibling;
            continue;
        }
        if (only ? o->characterType() == static_cast<int32_t>(CharacterType::Button) &&
                              buttonHitAreaContains(o, f, p)
                        : contentContains(o, f, p))
            result = o;
        findHit(o, f, p, includeInvisible, result, only);
        if (m_hitAborted)
            return;
        o = o->nextSibling;
    }
}

bool DisplayRender::subtreeContains(const DisplayObject* o, const Frame& f, Point p, bool includeInvisible)
{
    const DisplayObject* inside = nullptr;
    findHit(o, f, p, includeInvisible, inside, false);
    return inside || contentContains(o, f, p);
}

bool DisplayRender::subtreeContains(const DisplayObject* area, Point p)
{
    // The object's frame from the stage down: every ancestor's step, then its own. A hit
    // area may be invisible (it usually is).
    std::vector<const DisplayObject*> chain;
    for (const DisplayObject* a = area; a && a != m_display.root(); a = a->parent)
        chain.push_back(a);
    if (chain.empty() || chain.back()->parent != m_display.root())
        return false;  // not on the stage
    std::vector<Frame> frames(chain.size() + 1);
    rootFrame(frames[0], m_rootMatrix, m_rootColorTransform);
    for (size_t i = 0; i < chain.size(); ++i)
        enterChild(chain[chain.size() - 1 - i], frames[i], true, frames[i + 1]);
    return subtreeContains(area, frames.back(), p, true);
}

bool DisplayRender::buttonHitAreaContains(const DisplayObject* button, const Frame& f, Point p)
{
    const Character& c = *button->character;
    if (!c.movie)
        return false;
    // The hit-area records are built only when their bounds together hold the point; a
    // button not yet measured for this frame builds them all once to learn those bounds.
    Rect known;
    const bool measured = knownContentBounds(button, f, known, true);
    if (measured && !boundsHold(known, p))
        return false;
    Rect all;
    bool found = false;
    int visits = 0;
    ButtonRecordReader records(c);
    ButtonRecord r;
    while (records.next(r)) {
        if (!(r.flags & ButtonRecord::kHitArea))
            continue;
        Character* shape = c.movie->dictionary().findCharacter(r.characterId);
        if (!shape)
            continue;
        found = hitAreaCharacterContains(button, shape, r.matrix, 0, f, p, measured ? nullptr : &all, 0, visits) ||
                found;
        if (found && measured)
            return true;
    }
    if (!measured)
        rememberContentBounds(button, f, all, true);
    return found;
}

bool DisplayRender::hitAreaCharacterContains(const DisplayObject* button, Character* c, const Matrix& matrix,
                                             uint16_t ratio, const Frame& f, Point p, Rect* all, int nesting,
                                             int& visits)
{
    // A stand-in object for the character, as it would be placed inside the button.
    DisplayObject area;
    area.character = c;
    area.setTimeline(button->stageTimeline);
    area.matrix = matrix;
    area.flags = DisplayObject::kVisible;
    area.setRatio(ratio);
    Frame af;
    enterChild(&area, f, true, af);
    af.cx = f.cx;  // hit tests do not depend on the record's colours
    bool hit = false;
    if (c->type == CharacterType::EditText) {
        // The stand-in has no field of its own to lay out: a text field in the hit
        // area takes the pointer over the box its definition gives it (turned with it).
        hit = Matrix::mappedRectContains(af.matrix, c->bounds, p);
        if (all)
            *all = Rect::unite(*all, Matrix::transformRect(af.matrix, c->bounds));
    } else if (c->type == CharacterType::Sprite) {
        // A sprite is hit over what its first frame shows, read from its definition: no
        // timeline is made and no script runs. A mask there is not hit itself, and what it
        // masks is hit only where it covers the point.
        uint16_t maskEnd = 0;
        bool maskHolds = true;
        const std::vector<SpritePlacement> placed =
            nesting < kMaxSpriteNesting ? spriteFirstFrame(*c) : std::vector<SpritePlacement>();
        for (const SpritePlacement& s : placed) {
            if (++visits > kMaxSpriteVisits)
                break;
            if (s.depth > maskEnd)
                maskHolds = true;
            if (s.clipDepth != 0) {
                maskEnd = s.clipDepth;
                maskHolds = hitAreaCharacterContains(button, s.character, s.matrix, s.ratio, af, p, nullptr,
                                                     nesting + 1, visits);
                continue;
            }
            if (!maskHolds && !all)
                continue;
            const bool inside = hitAreaCharacterContains(button, s.character, s.matrix, s.ratio, af, p, all,
                                                         nesting + 1, visits);
            hit = hit || (inside && maskHolds);
            if (hit && !all)
                break;
        }
    } else if (c->type != CharacterType::Button) {
        hit = contentContains(&area, af, p);  // measures the character too
        if (all)
            *all = Rect::unite(*all, area.contentBounds.bounds);
    }
    area.character = nullptr;  // the stand-in holds no use of the character
    return hit;
}

DisplayObject* DisplayRender::findButtonUnder(StageRenderer& stage, Point devicePoint)
{
    releaseAll();
    m_stage = &stage;
    m_raster = &stage.raster();
    Point p = devicePoint;
    m_raster->scalePointUp(p);
    const DisplayObject* result = nullptr;
    // A walk that a hitArea getter cut short starts again on what is left (a getter that
    // keeps removing things leaves nothing found).
    for (int attempt = 0; attempt < 3; ++attempt) {
        Frame root;
        rootFrame(root, stage.stageMatrix(), stage.stageColorTransform);
        setStageSpace(stage);
        m_hitAborted = false;
        result = nullptr;
        findHit(m_display.root(), root, p, false, result, true);
        releaseAll();
        if (!m_hitAborted)
            break;
        result = nullptr;
    }
    // The display's own objects: the caller may act on what it found.
    return const_cast<DisplayObject*>(result);
}

const DisplayObject* DisplayRender::hitTestPoint(StageRenderer& stage, Point devicePoint, bool includeInvisible)
{
    releaseAll();
    m_stage = &stage;
    m_raster = &stage.raster();
    Point p = devicePoint;
    m_raster->scalePointUp(p);
    const DisplayObject* result = nullptr;
    Frame root;
    rootFrame(root, stage.stageMatrix(), stage.stageColorTransform);
    setStageSpace(stage);
    findHit(m_display.root(), root, p, includeInvisible, result);
    releaseAll();
    return result;
}

bool DisplayRender::hitTestWithin(StageRenderer& stage, const DisplayObject* object, Point rasterPoint)
{
    releaseAll();
    m_stage = &stage;
    m_raster = &stage.raster();
    const Point p = rasterPoint;
    setStageSpace(stage);
    // The object's frame: the ancestors' matrices composed from the root down.
    std::vector<const DisplayObject*> chain;
    for (const DisplayObject* o = object; o && o != m_display.root(); o = o->parent)
        chain.push_back(o);
    std::deque<Frame> frames(1);
    rootFrame(frames.back(), stage.stageMatrix(), stage.stageColorTransform);
    bool clippedAway = false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Frame& parent = frames.back();
        frames.emplace_back();
        enterChild(*it, parent, true, frames.back());
        clippedAway = clippedAway || !scrollRectHolds(*it, frames.back(), p);
    }
    if (clippedAway) {
        releaseAll();
        return false;
    }
    const DisplayObject* result = nullptr;
    m_hitAborted = false;
    const DisplayObject* mask = scriptMaskOf(object);
    if (mask && !scriptMaskHolds(mask, p)) {
        // The clip shows only inside its mask.
    } else if (isScriptMask(object)) {
        // A mask takes the point only as a button does.
        if (hasButtonHandlers(*object) && subtreeContains(object, frames.back(), p, false))
            result = object;
        else
            findHit(object, frames.back(), p, false, result, true);
    } else {
        // Hidden clips count here, the clip's own children as much as the clip itself: a
        // script asks about the shapes, not about what shows.
        if (contentContains(object, frames.back(), p))
            result = object;
        if (!result)
            findHit(object, frames.back(), p, true, result);
    }
    releaseAll();
    // A walk cut short by a hitArea getter found nothing it can stand by.
    return result != nullptr && !m_hitAborted;
}

} // namespace vx
