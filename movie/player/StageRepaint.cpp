#include "movie/player/StageRepaint.h"

#include "movie/player/HostInterface.h"
#include "movie/player/PlayerServices.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/StageLayout.h"
#include "movie/display/Display.h"

namespace vx {

void applyStageQuality(PlayerServices& core, StageRenderer& stage)
{
    // The root movie's version, not that of a script running at the moment: a repaint
    // from inside an older loaded movie's script must not flip the words (and redraw the
    // whole stage) until the next tick flips them back.
    MoviePlayer* movie = core.level0();
    const bool ready = movie && movie->intake().headerParsed();
    if (!ready || movie->movieVersion() > 7) {
        stage.lowQuality = core.quality() == 0 ? 1 : 0;
        stage.bestQuality = core.bestQuality() ? 1 : 0;
        return;
    }
    const bool animated = movie->intake().frameCount() >= 2;
    stage.lowQuality = animated && !core.bestQuality() ? 1 : 0;
    stage.bestQuality = 0;
}

StageRepaint::StageRepaint(PlayerServices& core) : m_core(core), m_tree(core.display(), true)
{
    m_stage.raster().rampCache = &core.rampCache();
}

void StageRepaint::setSurface(const RasterSurface* surface)
{
    m_hasSurface = surface && surface->bits && surface->width > 0 && surface->height > 0;
    if (m_hasSurface)
        m_surface = *surface;
    m_stage.setRenderTarget(m_hasSurface ? &m_surface : nullptr);
}

void StageRepaint::updateView()
{
    MoviePlayer* movie = m_core.level0();
    const bool ready = movie && movie->intake().headerParsed();
    const Rect frame = ready ? movie->intake().frameRect() : Rect{0, 1440, 0, 1440};
    m_stage.movieVersion = ready ? movie->movieVersion() : 8;
    Rect view;
    if (m_hasSurface)
        view.set(0, 0, m_surface.width, m_surface.height);
    const int quality = m_core.quality() < 0 ? 0 : m_core.quality() > 2 ? 2 : m_core.quality();
    applyStageQuality(m_core, m_stage);
    if (m_stage.setView(m_core.stageLayout().mappedRect(frame), view, quality, m_core.stageLayout().modeWord(), ready && movie->usesFloatMatrices()))
        m_core.display().root()->markDirty();  // every bound is in the old raster units

    // The display keeps "no colour set" as -1, which the stage paints white.
    const int32_t bg = m_core.display().backgroundColor();
    if (!m_backgroundKnown || bg != m_background) {
        m_backgroundKnown = true;
        m_background = bg;
        m_stage.resetBackgroundColor();
        if (bg != -1)
            m_stage.setBackgroundColor(static_cast<int32_t>(static_cast<uint32_t>(bg) | 0xff000000u), 1);
        m_stage.invalidateAll();
    }
}

int StageRepaint::collectDirtyRects(Rect out[DirtyRegion::kMaxRects])
{
    updateView();
    return m_stage.collectDirtyRects(&m_tree, out);
}

void StageRepaint::renderDirty()
{
    updateView();
    m_stage.renderDirtyToTarget(&m_tree);
}

} // namespace vx
