#pragma once
// The stage's side of a repaint: the view mapping, the background colour, the update list
// handed to the host (device pixels) and the rendering of dirty rectangles into the stage
// target's surface. The display tree itself is drawn by whoever implements StageContent
// (the movie side walks its display objects), so the renderer does not depend on it.

#include <cstdint>

#include "render/ColorTransform.h"
#include "render/DirtyRegion.h"
#include "render/EdgeAllocator.h"
#include "render/RenderTarget.h"
#include "render/StageView.h"
#include "runtime/Geometry.h"

namespace vx {

class StageContent {
public:
    virtual ~StageContent() = default;
    // Brings bounds up to date and invalidates what changed (the update pass).
    virtual void updateTree(class StageRenderer&) {}
    // Draws the display tree into the raster under the stage matrix and colour transform.
    virtual void drawTree(StageRenderer& stage, Raster& raster, const Matrix& stageMatrix,
                          const ColorTransform& stageColorTransform) = 0;
};

class StageRenderer {
public:
    StageRenderer();
    ~StageRenderer();
    StageRenderer(const StageRenderer&) = delete;
    StageRenderer& operator=(const StageRenderer&) = delete;

    RenderTarget& target() { return m_target; }
    Raster& raster() { return m_target.raster; }
    EdgeAllocator& edgeAllocator() { return m_edges; }
    const Matrix& stageMatrix() const { return m_stageMatrix; }
    ColorTransform stageColorTransform;
    int32_t lowQuality = 0;
    int32_t bestQuality = 0;
    int32_t movieVersion = 8;

    // Colour word: red bits 0-7, green 8-15, blue 16-23; 0 paints no background.
    int32_t backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(int32_t color, int32_t priority);
    void resetBackgroundColor();

    // The view for the window (see computeStageView); a view that changes nothing
    // invalidates nothing. Answers whether the view changed.
    bool setView(const Rect& movieRect, const Rect& viewRect, int qualityShift, uint32_t scaleFlags,
                 bool useFloat);
    void setRenderTarget(const RasterSurface* surface);
    void invalidateAll() { m_target.invalidateAll(); }
    void invalidateRectGrown(const Rect& r) { m_target.invalidateRect(r, true); }

    // The stage target's dirty rectangles in device pixels, added to the update list
    // and consolidated; returns the count and copies them out.
    int collectDirtyRects(StageContent* content, Rect out[DirtyRegion::kMaxRects]);
    void clearUpdateRects() { m_updateList.clear(); }
    // Renders every dirty rectangle into the target's surface and empties its region.
    void renderDirtyToTarget(StageContent* content);
    // Renders the stage for one device-pixel rectangle.
    void renderRect(const Rect& rect, StageContent* content);

private:
    Rect toDevice(Rect r) const;

    RenderTarget m_target;
    EdgeAllocator m_edges;
    Matrix m_stageMatrix;
    bool m_viewSet = false;
    int32_t m_backgroundColor = -1;
    int32_t m_backgroundPriority = 0;
    DirtyRegion m_updateList;
};

} // namespace vx
