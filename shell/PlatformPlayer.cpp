#include "shell/PlatformPlayer.h"

#include "movie/player/StageRepaint.h"
#include "render/StageRenderer.h"

#include "movie/player/HostCommand.h"
#include "platform/DesktopLaunch.h"

#include "platform/SystemInfo.h"

#include <string>

namespace vx {

PlatformPlayer::PlatformPlayer(WindowSystem& window, SharedPlayerState* globals)
    : PlatformPlayer(std::make_unique<DesktopHost>(window), globals)
{
}

PlatformPlayer::PlatformPlayer(std::unique_ptr<DesktopHost> host, SharedPlayerState* globals)
    : DesktopHostHolder{std::move(host)}, CorePlayer(*ownedHost, globals), m_desktop(*ownedHost),
      m_window(ownedHost->window())
{
    m_desktop.attachPlayer(*this);
}

PlatformPlayer::~PlatformPlayer()
{
    // The tick thread must be gone before the levels it ticks are unloaded.
    m_desktop.frameTimer().stop();
    m_desktop.setAttached(false);
}

void PlatformPlayer::paintRect(const ClientRect& rect)
{
    if (!viewAttached())
        return;
    const ClientRect view = m_window.clientRect();
    if (!m_surface.hasBits() || m_surface.width() != view.width || m_surface.height() != view.height) {
        m_surface.create(view.width, view.height);
        m_stageBits = nullptr;  // new pixels: the stage draws all of them
    }
    const ClientRect r = m_surface.clip(rect);
    if (!m_surface.hasBits()) {
        const int32_t bg = display().backgroundColor();
        const uint8_t rgb[3] = {uint8_t(bg == -1 ? 255 : bg & 0xFF), uint8_t(bg == -1 ? 255 : (bg >> 8) & 0xFF),
                                uint8_t(bg == -1 ? 255 : (bg >> 16) & 0xFF)};
        m_desktop.fillBackground(rgb);
        return;
    }
    if (r.width == 0)
        return;
    if (m_painter) {
        m_painter(*this, m_surface, r);
    } else {
        drawStage(r);
    }
    m_surface.blitToWindow(m_window, r);
}

void PlatformPlayer::drawStage(const ClientRect& rect)
{
    const int32_t bg = display().backgroundColor();
    MoviePlayer* movie = level0();
    const Rect frame = movie ? movie->intake().frameRect() : Rect();
    if (!movie || !movie->intake().headerParsed() || frame.isEmpty() || frame.xmax <= frame.xmin ||
        frame.ymax <= frame.ymin) {
        // No movie: the empty stage.
        const uint32_t c = static_cast<uint32_t>(bg);
        m_surface.fill(rect, bg == -1 ? 0xFFFFFFu : (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        return;
    }
    // The core's stage redraws what changed since its last repaint (all of it after a
    // new surface); the rectangles it redrew are copied out with the one asked for.
    if (!attachStageSurface())
        return;
    StageRepaint& stage = stageRepaint();
    Rect rects[DirtyRegion::kMaxRects];
    const int n = stage.collectDirtyRects(rects);
    stage.renderDirty();
    for (int i = 0; i < n; ++i)
        blitStageRect(rects[i]);
    stage.clearUpdateRects();
}

void PlatformPlayer::releaseRenderBitmap()
{
    m_surface.release();
    m_stageBits = nullptr;
    // The stage must not draw into the pixels let go: until a paint makes the surface
    // again (a view too large for one never gets it), it has none.
    stageRepaint().setSurface(nullptr);
}

bool PlatformPlayer::attachStageSurface()
{
    const ClientRect view = m_window.clientRect();
    if (!m_surface.hasBits() || m_surface.width() != view.width || m_surface.height() != view.height) {
        m_surface.create(view.width, view.height);
        m_stageBits = nullptr;  // new pixels: the stage draws all of them
    }
    if (!m_surface.hasBits())
        return false;
    if (m_stageBits != m_surface.bits() || !stageRepaint().hasSurface()) {
        RasterSurface target;
        target.bits = m_surface.bits();
        target.stride = m_surface.stride();
        target.width = m_surface.width();
        target.height = m_surface.height();
        target.format = kFormat32;
        target.bottomUp = m_surface.bottomUp();
        stageRepaint().setSurface(&target);
        m_stageBits = m_surface.bits();
    }
    return true;
}

void PlatformPlayer::blitStageRect(const Rect& r)
{
    if (viewAttached() && !r.isEmpty())
        m_surface.blitToWindow(m_window, ClientRect{r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin});
}

void PlatformPlayer::repaint()
{
    MoviePlayer* movie = level0();
    if (viewAttached() && !m_painter && movie && movie->intake().headerParsed()) {
        // The core draws what changed and copies only those rectangles to the view.
        attachStageSurface();
        CorePlayer::repaint();
        return;
    }
    const bool changed = display().changed();
    CorePlayer::repaint();
    if (changed && viewAttached()) {
        const ClientRect view = m_window.clientRect();
        paintRect({0, 0, view.width, view.height});
    }
}

void PlatformPlayer::invalidateDirty()
{
    const bool changed = display().changed();
    CorePlayer::invalidateDirty();
    if (changed && viewAttached())
        m_window.invalidateAll();
}

void PlatformPlayer::handleHostCommand(const char* command, const char* argument)
{
    CorePlayer::handleHostCommand(command, argument);
    const std::optional<HostCommand> c = HostCommand::parse(command, argument);
    if (!c)
        return;
    switch (c->kind) {
    case HostCommand::Kind::Quit:
        if (onQuit)
            onQuit();
        break;
    case HostCommand::Kind::FullScreen:
        if (onFullScreen)
            onFullScreen(c->flag);
        break;
    case HostCommand::Kind::ShowMenu:
        if (onShowMenu)
            onShowMenu(c->flag);
        break;
    case HostCommand::Kind::Exec: {
        // Only a plain program name, started from the "qxcommand" folder beside the player.
        const std::string folder = executableFolder();
        if (HostCommand::isProgramName(c->argument) && !folder.empty())
            startProgramInFolder(folder + "/qxcommand", c->argument);
        break;
    }
    default:
        break;
    }
}

}  // namespace vx
