/*
 * Keeps track of which parts of a surface must be redrawn. The clip is derived from the surface
 * size and the raster factor, so it has to be recomputed when either changes. Incoming rectangles
 * are cut to it and then feed both the region and the union.
 */
#include "render/RenderTarget.h"

#include <algorithm>

namespace vx {

RenderTarget::RenderTarget()
{
    resetClip();
}

RenderTarget::~RenderTarget() = default;

void RenderTarget::setSurface(const RasterSurface* s)
{
    hasSurface = s != nullptr;
    surface = s ? *s : RasterSurface();
    surfaceBorrowed = true;
    surfaceFormat = s ? static_cast<int32_t>(s->format) : static_cast<int32_t>(kFormatNone);
    resetClip();
}

void RenderTarget::resetClip()
{
    const int32_t f = raster.factor;
    clip.xmin = 0;
    clip.ymin = 0;
    if (hasSurface && surface.bits) {
        clip.xmax = surface.width * f;
        clip.ymax = surface.height * f;
    } else {
        clip.xmax = 2000 * f;
        clip.ymax = 2000 * f;
    }
}

bool RenderTarget::invalidateRect(Rect r, bool grow)
{
    if (!enabled || suspended || r.isEmpty())
        return false;
    // Growing comes before the clip test, so the margin can bring in a rectangle just outside;
    // factor 4 expands by 8 units.
    if (grow)
        r.expand(2 * raster.factor);
    // Touching the clip counts as meeting it.
    if (r.xmax < clip.xmin || r.xmin > clip.xmax || r.ymax < clip.ymin || r.ymin > clip.ymax)
        return false;
    r.xmin = std::max(r.xmin, clip.xmin);
    r.ymin = std::max(r.ymin, clip.ymin);
    r.xmax = std::min(r.xmax, clip.xmax);
    r.ymax = std::min(r.ymax, clip.ymax);
    dirty.rects[dirty.count] = r;
    dirty.areas[dirty.count] = DirtyRegion::area(r);
    ++dirty.count;
    dirtyUnion = Rect::unite(dirtyUnion, r);
    // A full array forces a merge, because the store above needs a free slot on the next call.
    return dirty.mergeBest(dirty.count == DirtyRegion::kMaxRects);
}

void RenderTarget::clearDirty()
{
    dirty.clear();
    dirtyUnion.setEmpty();
}

} // namespace vx
