/*
 * Decides which parts of the stage need repainting and paints them. Changes of view, background or
 * surface invalidate the whole target. A repaint first lets the content's update pass add its own
 * rectangles, then converts each from raster units to device pixels and draws background and
 * content through one raster. Collecting and rendering both add to the update list, which keeps
 * its rectangles until clearUpdateRects.
 */
#include "render/StageRenderer.h"

#include "render/ColorSource.h"
#include "render/Edge.h"

namespace vx {

namespace {

// A vertical edge from (x, y0) down to (x, y1) toggling one fill.
Edge* verticalEdge(EdgeAllocator& edges, int32_t x, int32_t y0, int32_t y1, ColorSource* s, Edge* next)
{
    Edge* e = edges.alloc();
    // When no edge can be allocated the list comes back unchanged.
    if (!e)
        return next;
    e->x0 = e->cx = e->x1 = static_cast<int16_t>(x);
    e->y0 = static_cast<int16_t>(y0);
    e->y1 = static_cast<int16_t>(y1);
    e->cy = static_cast<int16_t>((y0 + y1) / 2);
    e->straight = 1;
    e->eventKind = kEdgeEvenOdd;
    e->source1 = s;
    e->next = next;
    return e;
}

} // namespace

StageRenderer::StageRenderer()
{
    m_stageMatrix.setIdentity(false);
}

StageRenderer::~StageRenderer() = default;

void StageRenderer::setBackgroundColor(int32_t color, int32_t priority)
{
    // An equal or lower priority is ignored; a higher one with the same colour only raises the
    // stored priority.
    if (m_backgroundPriority >= priority)
        return;
    if (color != m_backgroundColor) {
        m_target.invalidateAll();
        m_backgroundColor = color;
    }
    m_backgroundPriority = priority;
}

void StageRenderer::resetBackgroundColor()
{
    // A colour set with a priority above 1 survives the reset.
    if (m_backgroundPriority > 1)
        return;
    m_backgroundColor = -1;
    m_backgroundPriority = 0;
    m_target.invalidateAll();
}

bool StageRenderer::setView(const Rect& movieRect, const Rect& viewRect, int qualityShift, uint32_t scaleFlags,
                            bool useFloat)
{
    const StageView view = computeStageView(movieRect, viewRect, qualityShift, scaleFlags, useFloat);
    uint32_t quality = 0;
    if (view.factor != 1 && lowQuality == 0)
        quality |= 1;
    if (bestQuality != 0)
        quality |= 4;
    Raster& r = m_target.raster;
    if (m_viewSet && Matrix::sameWords(view.matrix, m_stageMatrix) && r.factor == view.factor && r.bitmapQuality == quality)
        return false;
    m_viewSet = true;
    r.factor = view.factor;
    r.bitmapQuality = quality;
    r.solidDither = view.factor == 1 ? 1 : 2;
    m_stageMatrix = view.matrix;
    // The clip scales with the factor stored above, and invalidateAll uses the clip, so this order
    // matters.
    m_target.resetClip();
    m_target.invalidateAll();
    return true;
}

void StageRenderer::setRenderTarget(const RasterSurface* surface)
{
    m_target.setSurface(surface);
    m_target.invalidateAll();
}

Rect StageRenderer::toDevice(Rect r) const
{
    if (r.isEmpty())
        return r;
    // Factor 4 shifts by 2, so raster units 8..40 become device pixels 2..10.
    const int shift = m_target.raster.factor == 4 ? 2 : m_target.raster.factor == 2 ? 1 : 0;
    r.xmin >>= shift;
    r.xmax >>= shift;
    r.ymin >>= shift;
    r.ymax >>= shift;
    return r;
}

int StageRenderer::collectDirtyRects(StageContent* content, Rect out[DirtyRegion::kMaxRects])
{
    if (content)
        content->updateTree(*this);
    for (int i = 0; i < m_target.dirty.count; ++i)
        m_updateList.add(toDevice(m_target.dirty.rects[i]));
    m_updateList.consolidate();
    for (int i = 0; i < m_updateList.count; ++i)
        out[i] = m_updateList.rects[i];
    return m_updateList.count;
}

void StageRenderer::renderDirtyToTarget(StageContent* content)
{
    if (content)
        content->updateTree(*this);
    if (m_target.dirty.count > 0 && m_target.hasSurface && m_target.surface.bits) {
        m_target.dirty.consolidate();
        for (int i = 0; i < m_target.dirty.count; ++i) {
            const Rect r = toDevice(m_target.dirty.rects[i]);
            m_updateList.add(r);
            renderRect(r, content);
        }
    }
    // Pending rectangles are dropped even when there was no surface to draw on.
    m_target.clearDirty();
}

void StageRenderer::renderRect(const Rect& rect, StageContent* content)
{
    Raster& raster = m_target.raster;
    if (!m_target.hasSurface)
        return;
    // Only colour 0, which paints no background, marks the existing pixels as a valid destination.
    raster.destValid = m_backgroundColor == 0 ? 1 : 0;
    raster.setTarget(m_target.surface, &rect, 0, movieVersion);
    raster.reset();

    ColorSource background(&raster);
    Edge* backgroundEdges = nullptr;
    if (m_backgroundColor != 0) {
        const uint32_t c = static_cast<uint32_t>(m_backgroundColor);
        background.setType(kSourceSolid);
        // Swaps red and blue: the word 0x0000ff becomes 0xffff0000, and the initial -1 gives
        // opaque white.
        background.colour = widePixelFromArgb(0xff000000u | (c & 0xff) << 16 | (c & 0xff00) | (c >> 16 & 0xff));
        background.mode = 0;
        const Rect& clip = raster.deviceClip;
        // Even-odd edges on the left and right clip sides switch the fill on and off again,
        // covering the whole clip.
        backgroundEdges = verticalEdge(m_edges, clip.xmin, clip.ymin, clip.ymax, &background, nullptr);
        backgroundEdges = verticalEdge(m_edges, clip.xmax, clip.ymin, clip.ymax, &background, backgroundEdges);
        raster.paintEdges(backgroundEdges, &background, nullptr, nullptr);
    }
    if (content)
        content->drawTree(*this, raster, m_stageMatrix, stageColorTransform);
    // The raster was given pointers to the edges and to the local background source, so it is
    // flushed before the edges are freed and the source goes out of scope.
    raster.flush();
    m_edges.freeList(backgroundEdges);
}

} // namespace vx
