#pragma once
// The core player's own stage: the stage renderer that keeps the dirty rectangles and
// the view mapping, the display tree drawn into it, and the surface it draws into (the
// host's, borrowed). A repaint brings the tree up to date, renders only the rectangles
// that changed and tells the host which device-pixel rectangles to copy to the window.

#include <cstdint>

#include "movie/display/DisplayRender.h"
#include "render/StageRenderer.h"

namespace vx {

class PlayerServices;

// The stage's two quality words for the player's quality. Content of version 8 and later
// leaves bitmaps unsmoothed only at low quality and samples them best at "BEST"; older
// content draws the bitmaps of an animated root movie (two frames or more) unsmoothed at
// every quality but "BEST", and knows no best sampling.
void applyStageQuality(PlayerServices& core, StageRenderer& stage);

class StageRepaint {
public:
    explicit StageRepaint(PlayerServices& core);
    StageRepaint(const StageRepaint&) = delete;
    StageRepaint& operator=(const StageRepaint&) = delete;

    // Borrows the surface (null detaches); all of it is drawn at the next repaint.
    void setSurface(const RasterSurface* surface);
    bool hasSurface() const { return m_hasSurface; }

    // The view for the surface's size (or the movie's size without one), the quality and
    // the background colour of the display; a change marks the whole stage dirty.
    void updateView();
    // Brings the tree up to date and answers the device-pixel rectangles to redraw.
    int collectDirtyRects(Rect out[DirtyRegion::kMaxRects]);
    // Renders every dirty rectangle into the surface.
    void renderDirty();
    void clearUpdateRects() { m_stage.clearUpdateRects(); }

    StageRenderer& stage() { return m_stage; }
    DisplayRender& tree() { return m_tree; }

private:
    PlayerServices& m_core;
    StageRenderer m_stage;
    DisplayRender m_tree;
    RasterSurface m_surface;
    bool m_hasSurface = false;
    bool m_backgroundKnown = false;
    int32_t m_background = 0;
};

} // namespace vx
