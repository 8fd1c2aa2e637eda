// Bitmap caching in the display walk: objects whose placement or scripts ask for
// cacheAsBitmap or filters are rendered with their children into a picture of their own,
// which the filters turn into the picture shown; an opaque background fills the object's
// area first and a scroll rectangle clips it and shifts its content by the scroll origin.

#include "movie/display/CachedRender.h"

#include "movie/display/BitmapCache.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/DisplayRender.h"
#include "movie/records/Character.h"
#include "render/ColorSource.h"
#include "render/Edge.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Blend.h"
#include "render/bitmap/BitmapFill.h"
#include "render/StageRenderer.h"
#include "render/surface/Surface.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vx {

int32_t BitmapCache::liveRecords = 0;

BitmapCache::BitmapCache()
{
    ++liveRecords;
}

BitmapCache::~BitmapCache()
{
    --liveRecords;
}

void BitmapCache::contentChangedAt(DisplayObject* o)
{
    for (DisplayObject* p = o; p; p = p->parent)
        if (BitmapCache* cache = p->bitmapCache())
            ++cache->contentVersion;
}

void BitmapCache::vacatedInside(DisplayObject* o, const Rect& area)
{
    if (liveRecords <= 0 || area.isEmpty())
        return;
    for (DisplayObject* p = o; p; p = p->parent)
        if (BitmapCache* cache = p->bitmapCache(); cache && cache->pixels)
            cache->pixels->vacated.add(area);
}

Rect BitmapCache::shownArea(const DisplayObject* o)
{
    const BitmapCache* cache = o->bitmapCache();
    const CachePixels* px = cache ? cache->pixels.get() : nullptr;
    return px && px->rendered && px->updateKnown ? px->updateOutput : Rect();
}

void BitmapCache::syncFilters()
{
    if (!(state & kRecordsChanged))
        return;
    state &= ~uint32_t(kRecordsChanged);
    filterList.readFromRecords(filters);
}

namespace {

int32_t floorDiv(int32_t v, int32_t c)
{
    return v >= 0 ? v / c : -((-int64_t(v) + c - 1) / c);
}

int32_t ceilDiv(int32_t v, int32_t c)
{
    return -floorDiv(-v, c);
}

bool hasScroll(const BitmapCache& cache) { return (cache.requested & BitmapCache::kScrollRect) != 0; }

// The scroll rectangle's own area: (0, 0) to its width and height, twips.
Rect scrollArea(const BitmapCache& cache)
{
    Rect r;
    r.set(0, 0, cache.scroll.xmax - cache.scroll.xmin, cache.scroll.ymax - cache.scroll.ymin);
    return r;
}

bool rotates(const Matrix& m)
{
    return m.isFloat() ? (m.fb != 0 || m.fc != 0) : (m.b != 0 || m.c != 0);
}

bool sameLinearPart(const Matrix& m, const Matrix& n)
{
    return m.form == n.form && m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d;
}

bool sameMatrix(const Matrix& m, const Matrix& n)
{
    return sameLinearPart(m, n) && m.tx == n.tx && m.ty == n.ty;
}

int32_t clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A rectangle moved, its coordinates held within 32 bits.
Rect moved(const Rect& r, int64_t dx, int64_t dy)
{
    if (r.isEmpty())
        return r;
    Rect out;
    out.set(clamp32(r.xmin + dx), clamp32(r.ymin + dy), clamp32(r.xmax + dx), clamp32(r.ymax + dy));
    return out;
}

// The device pixels a raster-unit rectangle touches.
Rect pixelsOf(const Rect& r, int32_t c)
{
    Rect out;
    out.set(floorDiv(r.xmin, c), floorDiv(r.ymin, c), ceilDiv(r.xmax, c), ceilDiv(r.ymax, c));
    return out;
}

} // namespace

BitmapCache* DisplayRender::drawnCache(const DisplayObject* o)
{
    BitmapCache* cache = o->bitmapCache();
    if (!cache || !cache->wanted(o->extras().clipDepth) || (o->flags & DisplayObject::kIsMask))
        return nullptr;
    cache->syncFilters();
    return cache;
}

Point DisplayRender::scrollShift(const Matrix& m, const BitmapCache& cache) const
{
    return scrollShift(m, cache.scroll);
}

Point DisplayRender::scrollShift(const Matrix& m, const Rect& scroll) const
{
    // Whole device pixels of the parent, so that the content keeps its sub-pixel place.
    const int32_t c = m_raster ? std::max(1, m_raster->factor) : 1;
    const Point v = Matrix::transformVector(m, Point{scroll.xmin, scroll.ymin});
    return Point{v.x / c * c, v.y / c * c};
}

void DisplayRender::shiftByScroll(const DisplayObject* o, Frame& f) const
{
    const BitmapCache* cache = o->bitmapCache();
    if (!cache || !hasScroll(*cache) || !cache->wanted(o->extras().clipDepth) || (o->flags & DisplayObject::kIsMask))
        return;
    const Point shift = scrollShift(f.matrix, *cache);
    translateClamped(f.matrix, -int64_t(shift.x), -int64_t(shift.y));
    // The object's own grid maps its content onto the stage: the window's scroll moves
    // that content too.
    if (Scale9* grid = movableGrid(f))
        translateClamped(grid->outer, -int64_t(shift.x), -int64_t(shift.y));
}

Matrix DisplayRender::unscrolledMatrix(const Frame& f, const BitmapCache& cache) const
{
    Matrix m = f.matrix;
    const Point shift = scrollShift(m, cache);
    translateClamped(m, shift.x, shift.y);
    return m;
}

bool DisplayRender::scrollRectHolds(const DisplayObject* o, const Frame& f, Point p) const
{
    const BitmapCache* cache = o->bitmapCache();
    if (!cache || !hasScroll(*cache) || !cache->wanted(o->extras().clipDepth) || (o->flags & DisplayObject::kIsMask))
        return true;
    const Matrix m = unscrolledMatrix(f, *cache);
    const Rect area = scrollArea(*cache);
    if (!rotates(m)) {
        const Rect r = Matrix::transformRect(m, area);
        return !r.isEmpty() && p.x >= r.xmin && p.x < r.xmax && p.y >= r.ymin && p.y < r.ymax;
    }
    const Point local = Matrix::transformPoint(Matrix::invert(m, m.isFloat()), p);
    return local.x >= area.xmin && local.x < area.xmax && local.y >= area.ymin && local.y < area.ymax;
}

FilterScale DisplayRender::filterScale() const
{
    // Filter sizes are movie pixels: the stage's zoom scales them.
    FilterScale scale;
    if (!m_stage || !m_raster || m_offStage)
        return scale;
    const Matrix& m = m_stage->stageMatrix();
    const double c = std::max(1, m_raster->factor);
    const double x = std::hypot(m.getA(), m.getB()) * 20.0 / c;
    const double y = std::hypot(m.getC(), m.getD()) * 20.0 / c;
    if (x > 0 && std::isfinite(x))
        scale.x = x;
    if (y > 0 && std::isfinite(y))
        scale.y = y;
    return scale;
}

Rect DisplayRender::subtreeBounds(const DisplayObject* o, const Frame& f)
{
    const BitmapCache* cache = drawnCache(o);
    if (cache && hasScroll(*cache)) {
        // As content bounds do, the window's reach one unit past its far edges, so that
        // a pixel its edge crosses at the first unit is part of it.
        Rect window = Matrix::transformRect(unscrolledMatrix(f, *cache), scrollArea(*cache));
        if (!window.isEmpty())
            window.set(window.xmin, window.ymin, clamp32(int64_t(window.xmax) + 1), clamp32(int64_t(window.ymax) + 1));
        return window;
    }
    // The bounds kept from the last build are those of the edges; a text field draws
    // elsewhere and is measured by its rectangle each time.
    Rect bounds;
    const bool field = o->character && o->character->type == CharacterType::EditText;
    if (field || !knownContentBounds(o, f, bounds))
        bounds = contentBounds(o, f);
    for (const DisplayObject* c = o->firstChild; c; c = c->nextSibling) {
        Frame cf;
        if (!enterChild(c, f, false, cf) || c->extras().clipDepth != 0 || isScriptMask(c))
            continue;
        bounds = Rect::unite(bounds, outputBounds(c, cf));
    }
    // The background of a turning object fills its own area, turned with it.
    if (const Rect turned = turnedBackgroundArea(o, f); !turned.isEmpty())
        bounds = Rect::unite(bounds, Matrix::transformRect(f.matrix, turned));
    return bounds;
}

Rect DisplayRender::turnedBackgroundArea(const DisplayObject* o, const Frame& f)
{
    const BitmapCache* cache = drawnCache(o);
    if (!cache || hasScroll(*cache) || !(cache->requested & BitmapCache::kOpaqueBackground) || !rotates(f.matrix))
        return Rect();
    Frame own;
    own.matrix = Matrix::identity(f.matrix.isFloat());
    own.cx = f.cx;
    return subtreeBounds(o, own);
}

Rect DisplayRender::outputBounds(const DisplayObject* o, const Frame& f)
{
    Rect bounds = subtreeBounds(o, f);
    const BitmapCache* cache = drawnCache(o);
    if (cache && !bounds.isEmpty() && !cache->filterList.empty())
        bounds = cache->filterList.grow(bounds, std::max(1, m_raster->factor), filterScale());
    return bounds;
}

void DisplayRender::invalidate(const Rect& r)
{
    if (r.isEmpty())
        return;
    if (m_sinks.empty()) {
        m_stage->invalidateRectGrown(r);
        return;
    }
    CacheSink& sink = m_sinks.back();
    if (sink.whole)
        return;  // the whole picture is made again
    // Grown as the stage grows what it redraws, relative to the cached object's place.
    Rect local = moved(r, -int64_t(sink.tx), -int64_t(sink.ty));
    local.expand(2 * std::max(1, m_raster->factor));
    sink.px->dirty.add(local);
}

void DisplayRender::invalidateShown(const CachePixels& px)
{
    // Where the update pass last saw the picture; a picture it never saw was shown where
    // it was drawn, which is the stage unless it lies inside another picture.
    if (px.updateKnown)
        invalidate(px.updateOutput);
    else if (!m_sinks.empty())
        m_sinks.back().whole = true;
    else
        m_stage->invalidateRectGrown(px.output);
}

bool DisplayRender::updateCached(DisplayObject* o, const Frame& f, bool contentChanged, bool hidden, bool own,
                                 bool& childrenChanged)
{
    BitmapCache* cache = drawnCache(o);
    if (!cache) {
        // A cache no longer wanted gives its pixels back; its last picture's area is redrawn.
        if (BitmapCache* old = o->bitmapCache(); old && old->pixels) {
            if (old->pixels->rendered)
                invalidateShown(*old->pixels);
            old->pixels.reset();
        }
        return false;
    }
    // The record of the picture comes with the first pass that sees the object, so that
    // the pass knows where its first picture lies.
    if (!cache->pixels && !hidden && m_ownsDirtyState && !(cache->state & BitmapCache::kAllocationFailed) &&
        ((cache->requested & BitmapCache::kCacheAsBitmap) || !cache->filterList.empty())) {
        try {
            cache->pixels = std::make_shared<CachePixels>();
        } catch (const std::bad_alloc&) {
        }
    }
    CachePixels* px = cache->pixels.get();
    const Matrix um = hasScroll(*cache) ? unscrolledMatrix(f, *cache) : f.matrix;
    const Rect bounds = hidden ? Rect() : subtreeBounds(o, f);
    const Rect now = bounds.isEmpty() || cache->filterList.empty()
                         ? bounds
                         : cache->filterList.grow(bounds, std::max(1, m_raster->factor), filterScale());
    // A change inside an object that keeps its picture's place redraws only what changed;
    // an object that only moved by whole pixels, or was only hidden or shown, shows its
    // picture where it now lies.
    const bool usable = px && px->rendered && !px->stale && contentChanged;
    const bool shownAsItWas = usable && px->updateHidden && !hidden && onlyMoved(o, f, um, *cache, *px);
    const bool partial = usable && !hidden && !shownAsItWas &&
                         beginPartialUpdate(o, f, um, bounds, *cache, *px, own, childrenChanged);
    if (!partial) {
        if (px) {
            if (shownAsItWas || (usable && onlyMoved(o, f, um, *cache, *px)))
                px->version = cache->contentVersion;
            else if (contentChanged)
                px->stale = true;
            if (px->rendered)
                invalidateShown(*px);
            px->dirty.clear();
            px->vacated.clear();
            px->shift = Point{0, 0};
        }
        invalidate(now);
    }
    if (!partial && (cache->requested & BitmapCache::kOpaqueBackground)) {
        // The background fills the area the children span, which changes with them
        // without the object changing: unless the picture keeps its box, the area it
        // filled last is redrawn too (drawn directly, nothing else redraws it), and the
        // new one is remembered as the object's own.
        if (o->flags & DisplayObject::kDrawnBoundsValid)
            invalidate(o->drawnBounds);
        if (now.isEmpty()) {
            o->flags &= ~DisplayObject::kDrawnBoundsValid;
        } else {
            o->drawnBounds = now;
            o->flags |= DisplayObject::kDrawnBoundsValid;
        }
    }
    if (px) {
        px->updateKnown = true;
        px->updateHidden = hidden;
        px->updateMatrix = um;
        px->updateCx = f.cx;
        px->updateOutput = now;
        px->updateRequested = cache->requested;
        px->updateBackground = cache->background;
    }
    return partial;
}

bool DisplayRender::scrollMovesPixels(const DisplayObject* o, const Matrix& um, const BitmapCache& cache,
                                      const CachePixels& px, Point& move) const
{
    // The pixels of a clip's children move with its scroll.
    if (!hasScroll(cache) || rotates(um) ||
        rectWidth(px.scroll) != rectWidth(cache.scroll) || rectHeight(px.scroll) != rectHeight(cache.scroll))
        return false;
    // The clip edges lie between pixels, so that the pixels inside are all that moves.
    const int32_t c = std::max(1, m_raster->factor);
    const Rect area = Matrix::transformRect(um, scrollArea(cache));
    if (area.isEmpty() || area.xmin % c || area.ymin % c || area.xmax % c || area.ymax % c)
        return false;
    const Point was = scrollShift(um, px.scroll), now = scrollShift(um, cache.scroll);
    move = Point{int32_t((int64_t(was.x) - now.x) / c), int32_t((int64_t(was.y) - now.y) / c)};
    return true;
}

void DisplayRender::offsetUpdateState(DisplayObject* parent, int32_t dx, int32_t dy)
{
    std::vector<DisplayObject*> work;
    for (DisplayObject* c = parent->firstChild; c; c = c->nextSibling)
        work.push_back(c);
    while (!work.empty()) {
        DisplayObject* o = work.back();
        work.pop_back();
        if (o->flags & DisplayObject::kDrawnBoundsValid)
            o->drawnBounds = moved(o->drawnBounds, dx, dy);
        if (BitmapCache* cache = o->bitmapCache(); cache && cache->pixels) {
            CachePixels& px = *cache->pixels;
            px.updateMatrix.tx = clamp32(int64_t(px.updateMatrix.tx) + dx);
            px.updateMatrix.ty = clamp32(int64_t(px.updateMatrix.ty) + dy);
            px.updateOutput = moved(px.updateOutput, dx, dy);
            for (int i = 0; i < px.vacated.count; ++i)
                px.vacated.rects[i] = moved(px.vacated.rects[i], dx, dy);
        }
        for (DisplayObject* c = o->firstChild; c; c = c->nextSibling)
            work.push_back(c);
    }
}

bool DisplayRender::onlyMoved(const DisplayObject* o, const Frame& f, const Matrix& um, const BitmapCache& cache,
                              const CachePixels& px) const
{
    // Nothing inside changed or went, and nothing of the object's own but its place: a
    // clip that draws nothing of its own, moved by whole device pixels.
    const int32_t c = std::max(1, m_raster->factor);
    return (o->flags & DisplayObject::kChanged) && !(o->flags & DisplayObject::kChildChanged) &&
           px.vacated.count == 0 && o->isClip() && !o->drawing() && !f.grid && px.factor == c && px.updateKnown &&
           sameLinearPart(px.updateMatrix, um) && (int64_t(um.tx) - px.updateMatrix.tx) % c == 0 &&
           (int64_t(um.ty) - px.updateMatrix.ty) % c == 0 && px.updateCx == f.cx && px.scroll == cache.scroll &&
           px.updateRequested == cache.requested && px.updateBackground == cache.background &&
           !(cache.state & BitmapCache::kFilterListChanged) && !px.masked && !scriptMaskOf(o);
}

bool DisplayRender::beginPartialUpdate(DisplayObject* o, const Frame& f, const Matrix& um, const Rect& bounds,
                                       BitmapCache& cache, CachePixels& px, bool own, bool& childrenChanged)
{
    const int32_t c = std::max(1, m_raster->factor);
    // The picture stays only where it would be rendered the same: same place, colours,
    // requests and filters, no mask set by script.
    if (px.factor != c || !px.updateKnown || !sameMatrix(px.updateMatrix, um) || !(px.updateCx == f.cx) ||
        (cache.state & BitmapCache::kFilterListChanged) || px.masked || scriptMaskOf(o) ||
        px.updateRequested != cache.requested || px.updateBackground != cache.background)
        return false;
    // ... and with the same box: content that grows or shrinks it makes it again.
    if (bounds.isEmpty())
        return false;
    const int64_t x0 = floorDiv(bounds.xmin, c), y0 = floorDiv(bounds.ymin, c);
    const int64_t x1 = ceilDiv(bounds.xmax - 1, c), y1 = ceilDiv(bounds.ymax - 1, c);
    Rect box;
    box.set(clamp32(x0 * c - um.tx), clamp32(y0 * c - um.ty), clamp32(x1 * c - um.tx), clamp32(y1 * c - um.ty));
    if (!(box == px.localBox))
        return false;
    Point move{0, 0};
    if (own) {
        // The object itself changed (its children came or went, its scroll moved). What it
        // draws itself was redrawn below, not in its picture: only a clip that draws
        // nothing of its own keeps its picture, its children redrawn in it where they
        // were and are; or, when only its scroll moved by whole pixels, where they changed.
        if (!o->isClip() || o->drawing())
            return false;
        if (!(px.scroll == cache.scroll)) {
            if (f.grid || !scrollMovesPixels(o, um, cache, px, move))
                return false;
            childrenChanged = false;
        }
    } else if (!(px.scroll == cache.scroll)) {
        return false;
    }
    // What descendants left since the last pass is redrawn.
    for (int i = 0; i < px.vacated.count; ++i) {
        Rect local = moved(px.vacated.rects[i], -int64_t(um.tx), -int64_t(um.ty));
        local.expand(2 * c);
        px.dirty.add(local);
    }
    px.vacated.clear();
    if (move.x != 0 || move.y != 0) {
        // The pixels move with the scroll, and so does what was to be redrawn; the band
        // they uncover is rendered, and the descendants' last places move along.
        const int64_t mx = int64_t(move.x) * c, my = int64_t(move.y) * c;
        for (int i = 0; i < px.dirty.count; ++i)
            px.dirty.rects[i] = moved(px.dirty.rects[i], mx, my);
        const Rect& b = px.localBox;
        Rect band;
        if (move.x > 0)
            band.set(b.xmin, b.ymin, clamp32(b.xmin + mx), b.ymax);
        else if (move.x < 0)
            band.set(clamp32(b.xmax + mx), b.ymin, b.xmax, b.ymax);
        if (move.x != 0)
            px.dirty.add(band);
        if (move.y > 0)
            band.set(b.xmin, b.ymin, b.xmax, clamp32(b.ymin + my));
        else if (move.y < 0)
            band.set(b.xmin, clamp32(b.ymax + my), b.xmax, b.ymax);
        if (move.y != 0)
            px.dirty.add(band);
        px.shift = Point{clamp32(int64_t(px.shift.x) + move.x), clamp32(int64_t(px.shift.y) + move.y)};
        offsetUpdateState(o, clamp32(mx), clamp32(my));
        // The whole picture shows anew where it lies.
        invalidate(px.updateOutput);
    }
    px.scroll = cache.scroll;
    px.version = cache.contentVersion;
    try {
        m_sinks.push_back(CacheSink{&px, &cache, um.tx, um.ty, false});
    } catch (const std::bad_alloc&) {
        px.dirty.clear();
        px.shift = Point{0, 0};
        return false;
    }
    return true;
}

void DisplayRender::endPartialUpdate()
{
    const CacheSink sink = m_sinks.back();
    m_sinks.pop_back();
    CachePixels& px = *sink.px;
    if (sink.whole) {
        // Something inside changed where the pass cannot tell: the picture is made again.
        px.stale = true;
        px.dirty.clear();
        px.shift = Point{0, 0};
        invalidate(px.updateOutput);
        return;
    }
    // The parts redrawn in the picture show on the target below, spread by the filters.
    px.dirty.consolidate();
    const int32_t c = std::max(1, m_raster->factor);
    for (int i = 0; i < px.dirty.count; ++i) {
        Rect r = moved(px.dirty.rects[i], sink.tx, sink.ty);
        if (!sink.cache->filterList.empty())
            r = sink.cache->filterList.grow(r, c, filterScale());
        invalidate(r);
    }
}

ColorSource* DisplayRender::paintQuad(const Matrix& m, const Rect& area, ColorSource* source, ColorSource* clipChain)
{
    Edge* head = nullptr;
    EdgeBuilder edges(&m_stage->edgeAllocator(), &head, m_stage->movieVersion);
    edges.source1 = source;
    edges.eventKind = kEdgeEvenOdd;
    const Point corners[4] = {Matrix::transformPoint(m, Point{area.xmin, area.ymin}),
                              Matrix::transformPoint(m, Point{area.xmax, area.ymin}),
                              Matrix::transformPoint(m, Point{area.xmax, area.ymax}),
                              Matrix::transformPoint(m, Point{area.xmin, area.ymax})};
    for (int i = 0; i < 4; ++i)
        edges.addLine(corners[i], corners[(i + 1) % 4]);
    if (!head)
        return nullptr;
    m_edgeLists.push_back(head);
    m_raster->paintEdges(head, source, clipChain,
                         source->type != kSourceClip && m_layers.count > 0 ? &m_layers : nullptr);
    return source;
}

ColorSource* DisplayRender::clipAndBackground(const DisplayObject* o, const Frame& f, const BitmapCache& cache,
                                              ColorSource* clipChain, bool& painted)
{
    const Matrix m = hasScroll(cache) ? unscrolledMatrix(f, cache) : f.matrix;
    ColorSource* clip = clipChain;
    if (hasScroll(cache)) {
        ColorSource* s = newSource();
        s->setType(kSourceClip);
        s->mode = 1;
        // A rectangle without area clips everything away.
        clip = paintQuad(m, scrollArea(cache), s, clipChain);
        if (!clip)
            return nullptr;
    }
    if (cache.requested & BitmapCache::kOpaqueBackground) {
        ColorSource* s = newSource();
        s->setType(kSourceSolid);
        const uint32_t c = cache.background;
        s->colour = widePixelFromArgb(0xFF000000u | (c & 0xff) << 16 | (c & 0xff00) | (c >> 16 & 0xff));
        s->mode = 0;
        if (hasScroll(cache)) {
            painted = paintQuad(m, scrollArea(cache), s, clip) != nullptr || painted;
        } else {
            // The object's own area: its bounds on the parent, or where it rotates its
            // bounds in its own space, turned with it.
            const bool turns = rotates(m);
            Rect area = turns ? turnedBackgroundArea(o, f) : subtreeBounds(o, f);
            if (!turns && !area.isEmpty()) {
                // Whole pixels, as a cached picture of the object covers them (content
                // bounds reach one unit past the last edge).
                const int32_t c = std::max(1, m_raster->factor);
                area.set(clamp32(int64_t(floorDiv(area.xmin, c)) * c), clamp32(int64_t(floorDiv(area.ymin, c)) * c),
                         clamp32(int64_t(ceilDiv(area.xmax - 1, c)) * c), clamp32(int64_t(ceilDiv(area.ymax - 1, c)) * c));
            }
            if (!area.isEmpty())
                painted = paintQuad(turns ? m : Matrix::identity(m.isFloat()), area, s, clip) != nullptr || painted;
        }
    }
    return clip;
}

bool DisplayRender::drawThroughCache(const DisplayObject* o, Frame& f, ColorSource* clipChain)
{
    BitmapCache& cache = *drawnCache(o);
    // Filters on an empty list ask for nothing.
    if (cache.filterList.empty())
        cache.requested &= ~uint32_t(BitmapCache::kFilters);
    else
        cache.requested |= BitmapCache::kFilters;
    bool painted = false;
    if ((cache.requested & (BitmapCache::kCacheAsBitmap | BitmapCache::kFilters)) &&
        !(cache.state & BitmapCache::kAllocationFailed) && drawCachedPixels(o, f, clipChain, cache, painted))
        return painted;
    if (!m_offStage)
        cache.pixels.reset();
    // Drawn directly, a masked object is clipped to its mask as any other is.
    if (const DisplayObject* mask = scriptMaskOf(o))
        clipChain = paintScriptMask(mask, clipChain);
    bool cut = !hasScroll(cache);
    ColorSource* clip = clipAndBackground(o, f, cache, clipChain, painted);
    if (!clip && !cut)
        return painted;  // clipped to nothing
    if (drawShape(o, f, clip, false, nullptr))
        painted = true;
    drawChildren(o, f, clip, false, nullptr);
    return painted;
}

bool DisplayRender::drawCachedPixels(const DisplayObject* o, const Frame& f, ColorSource* clipChain,
                                     BitmapCache& cache, bool& painted)
{
    const int32_t c = std::max(1, m_raster->factor);
    CachePixels* use = nullptr;
    const bool temporary = m_offStage || m_maskPixels;
    if (temporary) {
        // A drawing into a script picture leaves the stage's caches as they are.
        try {
            m_pixelsInUse.emplace_back(new (std::nothrow) CachePixels);
            if (!m_pixelsInUse.back())
                return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        use = m_pixelsInUse.back().get();
    } else {
        if (!cache.pixels) {
            try {
                cache.pixels = std::make_shared<CachePixels>();
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
        use = cache.pixels.get();
    }
    if (!use)
        return false;
    CachePixels& px = *use;
    // A mask set by script is applied inside the picture: the picture holds while the mask
    // keeps its place against the object (and its content, see updateChildren).
    const DisplayObject* mask = scriptMaskOf(o);
    std::deque<Frame> maskFrames;
    const bool masked = mask && maskFrame(mask, maskFrames);
    const Matrix maskMatrix = masked ? maskFrames.back().matrix : Matrix();
    // The picture's place goes by the object's matrix without its scroll, which moves the
    // content inside the picture.
    const Matrix um = hasScroll(cache) ? unscrolledMatrix(f, cache) : f.matrix;
    const bool maskHolds = px.masked == masked &&
                           (!masked || (sameLinearPart(px.maskMatrix, maskMatrix) &&
                                        int64_t(maskMatrix.tx) - px.maskMatrix.tx == int64_t(um.tx) - px.matrix.tx &&
                                        int64_t(maskMatrix.ty) - px.maskMatrix.ty == int64_t(um.ty) - px.matrix.ty));
    // Without filters the colour transform goes into the picture with each part drawn;
    // with filters it applies to the filtered picture as it is shown.
    const ColorTransform renderedCx = cache.filterList.empty() ? f.cx : ColorTransform();
    const bool reuse = px.rendered && !px.stale && px.version == cache.contentVersion && px.scroll == cache.scroll &&
                       px.factor == c && sameLinearPart(px.matrix, um) && maskHolds && px.cx == renderedCx &&
                       !(cache.state & BitmapCache::kFilterListChanged) &&
                       (int64_t(um.tx) - px.matrix.tx) % c == 0 && (int64_t(um.ty) - px.matrix.ty) % c == 0;
    if (reuse) {
        // The same pixels, moved by whole device pixels.
        px.origin.x += int32_t((int64_t(um.tx) - px.matrix.tx) / c);
        px.origin.y += int32_t((int64_t(um.ty) - px.matrix.ty) / c);
        px.matrix = um;
        px.maskMatrix = maskMatrix;
        // What changed inside since is rendered again where it lies.
        if ((px.dirty.count > 0 || px.shift.x != 0 || px.shift.y != 0) && !renderDirtyParts(o, f, um, cache, px)) {
            if (!temporary)
                cache.state |= BitmapCache::kAllocationFailed;
            return false;
        }
    } else {
        px.rendered = false;
        // Drawn at the scroll shift, the content's area is where it shows.
        const Rect bounds = subtreeBounds(o, f);
        if (bounds.isEmpty())
            return true;  // nothing to show: handled
        // Content bounds reach one unit past the last edge.
        const int32_t x0 = floorDiv(bounds.xmin, c), y0 = floorDiv(bounds.ymin, c);
        const int64_t w = int64_t(ceilDiv(bounds.xmax - 1, c)) - x0, h = int64_t(ceilDiv(bounds.ymax - 1, c)) - y0;
        if (w < 1 || h < 1)
            return true;
        if (w > kMaxSurfaceSide || h > kMaxSurfaceSide)
            return false;  // too large to cache: drawn directly
        if (!cache.filterList.empty()) {
            const Rect grown = cache.filterList.grow(makeRect(0, 0, int32_t(w), int32_t(h)), 1, filterScale());
            if (rectWidth(grown) > kMaxSurfaceSide || rectHeight(grown) > kMaxSurfaceSide)
                return false;
        }
        if (!px.cache.create(int32_t(w), int32_t(h), kFormat32Alpha)) {
            if (!temporary)
                cache.state |= BitmapCache::kAllocationFailed;
            return false;
        }
        const bool pixelMask = masked && masksByPixels(o, cache, mask);
        px.cx = renderedCx;
        renderIntoCache(o, f, cache, px, x0, y0, pixelMask);
        if (pixelMask)
            applyPixelMask(mask, px, x0, y0);
        px.filtered.release();
        px.filterOrigin = Point{0, 0};
        bool filterFailed = false;
        if (!cache.filterList.empty() &&
            !cache.filterList.apply(px.cache, px.filtered, px.filterOrigin, filterScale(), &filterFailed)) {
            // A filter that cannot work at this size (its own work exceeds the largest
            // picture) draws the object directly for now, as a picture too large does;
            // only memory running out gives up the cache for good.
            if (!temporary && !filterFailed)
                cache.state |= BitmapCache::kAllocationFailed;
            return false;
        }
        const RasterSurface view = px.picture().rasterView();
        px.shown.initFromSurface(&view, px.picture().width, px.picture().height);
        px.matrix = um;
        px.localBox.set(clamp32(int64_t(x0) * c - um.tx), clamp32(int64_t(y0) * c - um.ty),
                        clamp32((int64_t(x0) + w) * c - um.tx), clamp32((int64_t(y0) + h) * c - um.ty));
        px.dirty.clear();
        px.shift = Point{0, 0};
        px.masked = masked;
        px.maskMatrix = maskMatrix;
        px.factor = c;
        px.origin = Point{x0, y0};
        px.stale = false;
        px.rendered = true;
        px.version = cache.contentVersion;
        ++px.renders;
        px.scroll = cache.scroll;
        if (!temporary)
            cache.state &= ~uint32_t(BitmapCache::kFilterListChanged);
    }
    // The source that shows the picture reads it until the source is released, which may
    // come after the object dropped its cache or went away: the renderer holds it as long.
    if (!temporary) {
        try {
            m_pixelsInUse.push_back(cache.pixels);
        } catch (const std::bad_alloc&) {
            return true;
        }
    }
    // The picture onto the target, pixel for pixel (under the object's colour transform
    // when filters made it).
    const Surface& picture = px.picture();
    const int32_t x = px.origin.x + px.filterOrigin.x, y = px.origin.y + px.filterOrigin.y;
    px.output.set(x * c, y * c, (x + picture.width) * c, (y + picture.height) * c);
    ColorSource* s = newSource();
    s->setType(kSourceBitmap);
    if (!s->bitmapFill)
        return true;
    BitmapFill& fill = *s->bitmapFill;
    fill.bitmap = &px.shown;
    fill.flags = BitmapFill::kClipped | BitmapFill::kNotSmoothed | BitmapFill::kFromRenderBuild;
    fill.transform = cache.filterList.empty() ? ColorTransform() : f.cx;
    fill.setMatrix(1, 0, 0, 1, x, y);
    s->colour = WidePixel{};
    s->mode = 1;
    Rect area;
    area.set(0, 0, picture.width * c, picture.height * c);
    Matrix at = Matrix::identity(false);
    at.tx = x * c;
    at.ty = y * c;
    painted = paintQuad(at, area, s, clipChain) != nullptr;
    return true;
}

bool DisplayRender::renderDirtyParts(const DisplayObject* o, const Frame& f, const Matrix& um, BitmapCache& cache,
                                     CachePixels& px)
{
    const int32_t c = std::max(1, m_raster->factor);
    if (px.shift.x != 0 || px.shift.y != 0) {
        scrollPixels(px.cache, px.shift.x, px.shift.y);
        px.shift = Point{0, 0};
    }
    // Each part, cleared, is rendered as the whole picture would have it: the content
    // clipped to the part's pixels.
    px.dirty.consolidate();
    const Rect whole = makeRect(0, 0, px.cache.width, px.cache.height);
    for (int i = 0; i < px.dirty.count; ++i) {
        const Rect r = moved(px.dirty.rects[i], int64_t(um.tx) - int64_t(px.origin.x) * c,
                             int64_t(um.ty) - int64_t(px.origin.y) * c);
        const Rect part = Rect::intersect(pixelsOf(r, c), whole);
        if (part.isEmpty() || rectWidth(part) <= 0 || rectHeight(part) <= 0)
            continue;
        fillRect(px.cache, part, 0);
        renderIntoCache(o, f, cache, px, px.origin.x, px.origin.y, false, &part);
    }
    px.dirty.clear();
    ++px.partialRenders;
    if (cache.filterList.empty())
        return true;
    // The filters run again over the whole picture.
    px.filtered.release();
    px.filterOrigin = Point{0, 0};
    if (!cache.filterList.apply(px.cache, px.filtered, px.filterOrigin, filterScale()))
        return false;
    const RasterSurface view = px.picture().rasterView();
    px.shown.initFromSurface(&view, px.picture().width, px.picture().height);
    return true;
}

void DisplayRender::renderIntoCache(const DisplayObject* o, const Frame& f, BitmapCache& cache, CachePixels& px,
                                    int32_t x0, int32_t y0, bool pixelMask, const Rect* part)
{
    const int32_t c = std::max(1, m_raster->factor);
    Raster& raster = px.raster;
    raster.bitmapQuality = m_raster->bitmapQuality;
    raster.rampCache = m_raster->rampCache;
    raster.destValid = 1;
    raster.setTarget(px.cache.rasterView(), part, c, m_stage->movieVersion);
    raster.reset();
    // The object's frame moved so that the cache's first pixel is the origin.
    Frame cf;
    cf.matrix = f.matrix;
    cf.cx = px.cx;
    cf.matrix.tx = int32_t(int64_t(f.matrix.tx) - int64_t(x0) * c);
    cf.matrix.ty = int32_t(int64_t(f.matrix.ty) - int64_t(y0) * c);
    cf.grid = f.grid;
    // A grid maps its points onto the stage: it moves with the picture's origin too.
    if (Scale9* grid = movableGrid(cf)) {
        grid->outer.tx = int32_t(int64_t(grid->outer.tx) - int64_t(x0) * c);
        grid->outer.ty = int32_t(int64_t(grid->outer.ty) - int64_t(y0) * c);
    }
    Raster* outer = m_raster;
    ClipLayerStack groups;
    groups.assign(m_layers);
    m_layers.clear();
    m_layers.count = 0;
    m_raster = &raster;
    // Masks placed inside the picture move with its origin.
    const Point outerShift = m_spaceShift;
    m_spaceShift.x = int32_t(std::clamp<int64_t>(int64_t(outerShift.x) - int64_t(x0) * c, INT32_MIN, INT32_MAX));
    m_spaceShift.y = int32_t(std::clamp<int64_t>(int64_t(outerShift.y) - int64_t(y0) * c, INT32_MIN, INT32_MAX));
    // A mask set by script clips everything the picture holds, its background too.
    ColorSource* maskClip = nullptr;
    if (const DisplayObject* mask = scriptMaskOf(o); mask && !pixelMask)
        maskClip = paintScriptMask(mask, nullptr);
    bool painted = false;
    ColorSource* clip = clipAndBackground(o, cf, cache, maskClip, painted);
    if (clip || !hasScroll(cache)) {
        drawShape(o, cf, clip, false, nullptr);
        drawChildren(o, cf, clip, false, nullptr);
    }
    raster.flush();
    m_spaceShift = outerShift;
    m_raster = outer;
    m_layers.clear();
    m_layers.assign(groups);
}

void DisplayRender::maskChanged(const DisplayObject* owner)
{
    BitmapCache* cache = owner->bitmapCache();
    if (!cache || !cache->pixels || cache->pixels->stale)
        return;
    cache->pixels->stale = true;
    // Filters spread what the mask lets through past the mask's own area, the object's
    // filters and those of a mask applied by its pixels alike: the picture is redrawn
    // where it showed and wherever it may show now.
    const BitmapCache* drawn = drawnCache(owner);
    if (!drawn)
        return;
    const DisplayObject* mask = scriptMaskOf(owner);
    const bool spreadingMask =
        mask && masksByPixels(owner, *drawn, mask) && !mask->bitmapCache()->filterList.empty();
    if (drawn->filterList.empty() && !spreadingMask)
        return;
    if (cache->pixels->rendered)
        invalidateShown(*cache->pixels);
    std::deque<Frame> frames;
    if (maskFrame(owner, frames))
        invalidate(outputBounds(owner, frames.back()));
}

bool DisplayRender::masksByPixels(const DisplayObject* o, const BitmapCache& cache, const DisplayObject* mask)
{
    BitmapCache* own = mask->bitmapCache();
    if (!own || !own->wanted(mask->extras().clipDepth) || o == mask)
        return false;
    own->syncFilters();
    const bool cached = (own->requested & BitmapCache::kCacheAsBitmap) || !own->filterList.empty();
    return cached && !(own->requested & BitmapCache::kOpaqueBackground) &&
           !(cache.requested & BitmapCache::kOpaqueBackground);
}

void DisplayRender::applyPixelMask(const DisplayObject* mask, CachePixels& px, int32_t x0, int32_t y0)
{
    Surface& target = px.cache;
    Surface alpha;
    std::deque<Frame> frames;
    const int32_t c = std::max(1, m_raster->factor);
    // Without the mask's picture (off the stage, out of memory) nothing of the object shows.
    bool drawn = false;
    if (maskFrame(mask, frames) && alpha.create(target.width, target.height, kFormat32Alpha)) {
        Raster raster;
        raster.bitmapQuality = m_raster->bitmapQuality;
        raster.rampCache = m_raster->rampCache;
        raster.destValid = 1;
        raster.setTarget(alpha.rasterView(), nullptr, c, m_stage->movieVersion);
        raster.reset();
        Frame& mf = frames.back();
        // The mask's frame was placed for the outer target: moved onto the picture.
        translateClamped(mf.matrix, -int64_t(x0) * c, -int64_t(y0) * c);
        Raster* outer = m_raster;
        const Point outerShift = m_spaceShift;
        ClipLayerStack groups;
        groups.assign(m_layers);
        m_layers.clear();
        m_layers.count = 0;
        m_raster = &raster;
        m_spaceShift.x = int32_t(std::clamp<int64_t>(int64_t(outerShift.x) - int64_t(x0) * c, INT32_MIN, INT32_MAX));
        m_spaceShift.y = int32_t(std::clamp<int64_t>(int64_t(outerShift.y) - int64_t(y0) * c, INT32_MIN, INT32_MAX));
        const bool wasMaskPixels = m_maskPixels;
        m_maskPixels = true;
        // The mask as it would show: through its own cache and filters when it can be.
        BitmapCache& own = *mask->bitmapCache();
        own.syncFilters();
        if (own.filterList.empty())
            own.requested &= ~uint32_t(BitmapCache::kFilters);
        else
            own.requested |= BitmapCache::kFilters;
        bool painted = false;
        if (!drawCachedPixels(mask, mf, nullptr, own, painted)) {
            drawShape(mask, mf, nullptr, false, nullptr);
            drawChildren(mask, mf, nullptr, false, nullptr);
        }
        raster.flush();
        m_maskPixels = wasMaskPixels;
        m_spaceShift = outerShift;
        m_raster = outer;
        m_layers.clear();
        m_layers.assign(groups);
        drawn = true;
    }
    for (int32_t y = 0; y < target.height; ++y) {
        uint32_t* row = target.row32(y);
        const uint32_t* a = drawn ? alpha.row32(y) : nullptr;
        for (int32_t x = 0; x < target.width; ++x) {
            const uint32_t k = a ? a[x] >> 24 : 0;
            if (k == 255)
                continue;
            const uint32_t p = row[x];
            // Premultiplied channels scale together: (c × alpha) >> 8 each.
            row[x] = k == 0 ? 0
                            : ((((p >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u) | ((((p & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu);
        }
    }
}

// ---- Drawing into a script picture ------------------------------------------------

bool DisplayRender::drawInto(StageRenderer& stage, Surface& target, const DisplayObject* o, const Matrix& matrix,
                             const ColorTransform& cx, uint8_t blendMode, const Rect& clip)
{
    // A clip without pixels lets nothing through (a raster given an empty clip would take
    // its whole target).
    if (!o || !target.valid() || !hasArea(clipRect(clip, target.bounds())))
        return false;
    releaseAll();
    Raster raster;
    raster.bitmapQuality = stage.raster().bitmapQuality;
    raster.destValid = 1;
    raster.setTarget(target.rasterView(), &clip, stage.raster().factor, stage.movieVersion);
    raster.reset();
    m_stage = &stage;
    m_raster = &raster;
    m_offStage = true;
    m_layers.clear();
    m_layers.count = 0;
    if (blendMode > kBlendNormal) {
        m_layers.count = 1;
        m_layers.modes[0] = blendMode;
    }
    // The object without its own placement: the draw's matrix and colour transform alone.
    // A scrolled object shows its window at its origin, as on the stage.
    Frame f;
    f.matrix = matrix;
    f.cx = cx;
    shiftByScroll(o, f);
    // Masks inside it are placed by their stage frames mapped as the object's is.
    m_rootMatrix = stage.stageMatrix();
    m_rootColorTransform = stage.stageColorTransform;
    m_spaceShift = Point{0, 0};
    m_hasSpaceMatrix = false;
    {
        std::deque<Frame> own;
        if (maskFrame(o, own)) {
            Matrix toPicture = f.matrix;
            Matrix fromStage = Matrix::invert(own.back().matrix, own.back().matrix.isFloat());
            m_spaceMatrix = Matrix::concat(fromStage, toPicture);
            m_hasSpaceMatrix = true;
        }
    }
    if (drawnCache(o)) {
        drawThroughCache(o, f, nullptr);
    } else {
        // A masked object shows only inside its mask, as on the stage and through a cache.
        ColorSource* clipChain = nullptr;
        if (const DisplayObject* mask = scriptMaskOf(o))
            clipChain = paintScriptMask(mask, clipChain);
        drawShape(o, f, clipChain, false, nullptr);
        drawChildren(o, f, clipChain, false, nullptr);
    }
    raster.flush();
    m_layers.clear();
    m_layers.count = 0;
    releaseAll();
    m_pixelsInUse.clear();
    m_offStage = false;
    m_hasSpaceMatrix = false;
    m_raster = nullptr;
    return true;
}

bool DisplayRender::paintFill(StageRenderer& stage, Surface& target, const ShapeFill& fill, const Matrix& matrix)
{
    if (!target.valid())
        return false;
    releaseAll();
    Raster raster;
    raster.bitmapQuality = stage.raster().bitmapQuality;
    raster.destValid = 1;
    const Rect area = target.bounds();
    raster.setTarget(target.rasterView(), &area, 1, stage.movieVersion);
    raster.reset();
    m_stage = &stage;
    m_raster = &raster;
    ColorSource* source = sourceForFill(fill, matrix, 0);
    paintQuad(Matrix::identity(matrix.isFloat()), area, source, nullptr);
    raster.flush();
    releaseAll();
    m_raster = nullptr;
    return true;
}

Rect DisplayRender::boundsUnder(StageRenderer& stage, const DisplayObject* o, const Matrix& matrix)
{
    releaseAll();
    m_stage = &stage;
    m_raster = &stage.raster();
    m_offStage = true;
    Frame f;
    f.matrix = matrix;
    shiftByScroll(o, f);
    const Rect r = outputBounds(o, f);
    releaseAll();
    m_offStage = false;
    return r;
}

} // namespace vx
