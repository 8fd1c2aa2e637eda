/*
 * Works out which part of the root movie the view shows and keeps the stage size scripts read. The
 * movie's frame and the zoom rectangle are in twips, 20 to a pixel, while the view and the pan
 * points are in pixels. Mode, zoom and pan changes end in updateStage, which takes the stage size
 * again before it marks the stage dirty. Zooming by a factor and panning return from pixels to
 * twips through the inverse of the current view matrix.
 */
#include "movie/player/StageLayout.h"

#include <algorithm>

#include "movie/player/CoreServices.h"
#include "movie/player/HostInterface.h"
#include "movie/player/PlayerServices.h"
#include "movie/display/Display.h"
#include "movie/player/MoviePlayer.h"
#include "render/StageView.h"

namespace vx {

namespace {

// The 16.16 product rounded at bit 15, as the zoom arithmetic takes it.
int32_t scaleByFactor(int32_t value, int32_t factor)
{
    // The product needs 64 bits. Adding bit 15 rounds halves up: 3 times 0x8000 is 0x18000, or
    // 1.5, and gives 2.
    const int64_t p = static_cast<int64_t>(value) * factor;
    return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
}

}  // namespace

Rect StageLayout::frameRect() const
{
    MoviePlayer* movie = m_core.level0();
    if (!movie || !movie->intake().headerParsed())
        return Rect();
    return movie->intake().frameRect();
}

Rect StageLayout::viewRect() const
{
    Rect view;
    m_core.host().getClientRect(view);
    // Without a usable client rectangle the frame stands in, so 11000 by 8000 twips gives 550 by
    // 400 pixels. The minimum of 1 keeps a tiny movie from making an empty view.
    if (view.isEmpty() || view.xmax <= view.xmin || view.ymax <= view.ymin) {
        const Rect frame = frameRect();
        if (frame.isEmpty())
            view.setEmpty();
        else
            view.set(0, 0, std::max((frame.xmax - frame.xmin) / 20, 1), std::max((frame.ymax - frame.ymin) / 20, 1));
    }
    return view;
}

Rect StageLayout::mappedRect(const Rect& frame) const
{
    if (m_zoom.isEmpty() || scaleMode() == kNoScale)
        return frame;
    return m_zoom;
}

void StageLayout::setScaleMode(int32_t mode)
{
    // Only the low four bits change, so the alignment in bits 4-7 survives.
    const int32_t next = (m_mode & ~0xF) | (mode & 0xF);
    if (next == m_mode)
        return;
    m_mode = next;
    updateStage(2);
}

void StageLayout::setAlignment(uint32_t bits)
{
    const int32_t next = (m_mode & ~0xF0) | static_cast<int32_t>(bits & 0xF0u);
    if (next == m_mode)
        return;
    m_mode = next;
    updateStage(2);
}

void StageLayout::handleResize()
{
    int32_t width = 0, height = 0;
    bool fire = false;
    if (scaleMode() == kNoScale) {
        const Rect view = viewRect();
        if (!view.isEmpty()) {
            width = view.xmax - view.xmin;
            height = view.ymax - view.ymin;
        }
        // A zero in the last size counts as a change, so the first resize in no-scale mode is
        // announced too. Nothing is sent while the player unloads.
        fire = !m_core.unloading() && !(m_lastWidth != 0 && m_lastHeight != 0 && m_lastWidth == width &&
                                 m_lastHeight == height);
    } else {
        const Rect frame = frameRect();
        if (!frame.isEmpty()) {
            width = (frame.xmax - frame.xmin) / 20;
            height = (frame.ymax - frame.ymin) / 20;
        }
    }
    // Stored before the broadcast, so that an onResize handler reads the new size.
    m_lastWidth = width;
    m_lastHeight = height;
    if (fire)
        m_core.broadcastToGlobals("Stage", "onResize");
}

void StageLayout::updateStage(int32_t reason)
{
    handleResize();
    // Every bound on the stage is in the old raster units: the whole stage redraws, and
    // the view is told so even when nothing of the movie changed.
    m_core.display().root()->markDirty();
    m_core.display().markChanged();
    m_core.streamingServices().stageMapped();
    if (reason == 1)
        m_core.repaint();
    else if (reason == 2)
        m_core.invalidateDirty();
}

void StageLayout::zoomTo(int32_t w, int32_t h, int32_t cx, int32_t cy)
{
    // The zoom rectangle is ignored in no-scale mode, so zooming first goes back to show-all.
    if (scaleMode() == kNoScale)
        m_mode &= ~0xF;
    const Rect client = viewRect();
    if (!client.isEmpty()) {
        // A view pixel never shows less than a twip: zoom stops at 20 times.
        w = std::max(w, client.xmax - client.xmin);
        h = std::max(h, client.ymax - client.ymin);
    }
    const int32_t gx = w / 2, gy = h / 2;
    Rect z;
    z.xmin = cx - gx;
    z.xmax = cx + gx;
    z.ymin = cy - gy;
    z.ymax = cy + gy;
    const Rect f = frameRect();
    if (f.isEmpty()) {
        m_zoom.setEmpty();
        return;
    }
    // Kept inside the movie: moved back from whichever edge it crossed.
    if (z.xmin < f.xmin) {
        z.xmin = f.xmin;
        z.xmax = f.xmin + 2 * gx;
    }
    // A zoom wider than the movie gets a left edge outside the frame here, which the intersection
    // below trims. With a frame of 0 to 11000, a range of 0 to 12000 becomes -1000 to 11000 and
    // then 0 to 11000.
    if (z.xmax > f.xmax) {
        z.xmin -= z.xmax - f.xmax;
        z.xmax = f.xmax;
    }
    if (z.ymin < f.ymin) {
        z.ymin = f.ymin;
        z.ymax = f.ymin + 2 * gy;
    }
    if (z.ymax > f.ymax) {
        z.ymin -= z.ymax - f.ymax;
        z.ymax = f.ymax;
    }
    m_zoom = Rect::intersect(f, z);
    // One side shorter than the movie's is enough to stay zoomed.
    if (m_zoom.isEmpty() || !(w < f.xmax - f.xmin || h < f.ymax - f.ymin)) {
        // The zoom covers the whole movie: back to the unzoomed view.
        if (scaleMode() == kNoScale)
            m_mode &= ~0xF;
        m_zoom.setEmpty();
    }
    updateStage(2);
}

void StageLayout::zoomBy(int32_t factor, const Point* point)
{
    const Rect frame = frameRect();
    const Rect client = viewRect();
    if (frame.isEmpty() || client.isEmpty())
        return;
    // The device matrix of the view as it stands (one raster unit a pixel).
    const StageView view = computeStageView(mappedRect(frame), client, 0, modeWord(), false);
    const Matrix inverse = Matrix::invert(view.matrix, false);
    const Rect visible = Matrix::transformRect(inverse, client);
    int32_t cx = static_cast<int32_t>((static_cast<int64_t>(visible.xmin) + visible.xmax) / 2);
    int32_t cy = static_cast<int32_t>((static_cast<int64_t>(visible.ymin) + visible.ymax) / 2);
    if (point) {
        const Point p = Matrix::transformPoint(inverse, *point);
        cx = p.x;
        cy = p.y;
    }
    // The factor scales the visible area, not the magnification: 0x8000 halves the area and so
    // doubles the size on screen.
    zoomTo(scaleByFactor(visible.xmax - visible.xmin, factor), scaleByFactor(visible.ymax - visible.ymin, factor),
           cx, cy);
}

void StageLayout::viewActualSize()
{
    m_zoom.setEmpty();
    // Sets both low bits, which makes the mode no-scale, and keeps the alignment.
    m_mode = (m_mode & ~0xC) | 0x3;
    updateStage(2);
}

void StageLayout::showAll()
{
    if (scaleMode() == kNoScale)
        m_mode &= ~0xF;
    m_zoom.setEmpty();
    updateStage(2);
}

bool StageLayout::beginPan(Point at)
{
    m_panning = zoomed();
    m_panStart = at;
    return m_panning;
}

void StageLayout::panTo(Point at)
{
    const Rect frame = frameRect();
    const Rect client = viewRect();
    if (!m_panning || frame.isEmpty() || client.isEmpty() || !zoomed())
        return;
    const StageView view = computeStageView(mappedRect(frame), client, 0, modeWord(), false);
    // How far the view may move before an edge of the movie enters it.
    const Rect movie = Matrix::transformRect(view.matrix, frame);
    // The low bound is at most 0 and the high one at least 0, as std::clamp needs. With a view of
    // 0 to 500 and the movie at -200 to 800, the shift stays within -200 to 300.
    const int32_t lowX = std::min(movie.xmin - client.xmin, 0), highX = std::max(movie.xmax - client.xmax, 0);
    const int32_t lowY = std::min(movie.ymin - client.ymin, 0), highY = std::max(movie.ymax - client.ymax, 0);
    // Start minus pointer: dragging right moves the visible window left over the movie.
    const int32_t dx = std::clamp(m_panStart.x - at.x, lowX, highX);
    const int32_t dy = std::clamp(m_panStart.y - at.y, lowY, highY);
    Rect moved = client;
    moved.xmin += dx;
    moved.xmax += dx;
    moved.ymin += dy;
    moved.ymax += dy;
    m_zoom = Matrix::transformRect(Matrix::invert(view.matrix, false), moved);
    // Each move is measured from the previous one, because the view matrix is computed again from
    // the new zoom.
    m_panStart = at;
    updateStage(1);
}

} // namespace vx
