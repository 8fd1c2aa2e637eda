#pragma once

// The desktop player above the core: the core on the desktop window (DesktopHost, its
// host), painting the stage through the display surface and carrying out the window's
// part of host commands.

#include "movie/player/CorePlayer.h"
#include "platform/FrameTimer.h"
#include "platform/WindowSystem.h"
#include "shell/DesktopHost.h"
#include "shell/DisplaySurface.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Holds the desktop host so that it is made before the player that holds it, and goes after.
struct DesktopHostHolder {
    std::unique_ptr<DesktopHost> ownedHost;
};

class PlatformPlayer : private DesktopHostHolder, public CorePlayer {
public:
    // Window timer ids: the frame timer when no tick thread runs, and the caret blink.
    static constexpr uint32_t kFrameTimerId = DesktopHost::kFrameTimerId;
    static constexpr uint32_t kCaretTimerId = DesktopHost::kCaretTimerId;

    // globals: the process-wide state the player shares (none: the player runs alone).
    explicit PlatformPlayer(WindowSystem& window, SharedPlayerState* globals = nullptr);
    ~PlatformPlayer() override;

    // The window as the player's host, and the window system it is made of.
    DesktopHost& desktopHost() { return m_desktop; }
    WindowSystem& window() { return m_window; }
    FrameTimer& frameTimer() { return m_desktop.frameTimer(); }
    DisplaySurface& surface() { return m_surface; }
    bool usingWindowFrameTimer() const { return m_desktop.usingWindowFrameTimer(); }

    // Draws the stage into a rectangle of the surface (view pixels). The default draws
    // the display tree with the stage renderer, the movie shown whole in the view; tests
    // plug in their own.
    using StagePainter = std::function<void(PlatformPlayer&, DisplaySurface&, const ClientRect&)>;
    void setStagePainter(StagePainter painter) { m_painter = std::move(painter); }

    // Paints a rectangle of the view: makes the surface for the view's size when
    // missing, draws the stage into it and copies it to the view; without a surface the
    // background is filled instead.
    void paintRect(const ClientRect& rect);
    // Drops the surface; the next paint makes it again for the view's size.
    void releaseRenderBitmap();

    // ---- The player's own part of painting and host commands
    void repaint() override;
    void invalidateDirty() override;
    void blitStageRect(const Rect& deviceRect) override;
    void handleHostCommand(const char* command, const char* argument) override;

    // Told when the movie asks to quit, to switch full screen and to show or hide the
    // menu bar (the window tells of the movie's size: desktopHost().onMovieSize).
    std::function<void()> onQuit;
    std::function<void(bool)> onFullScreen;
    std::function<void(bool)> onShowMenu;

protected:
    // The player on a window of its own kind (a DesktopHost that serves more).
    PlatformPlayer(std::unique_ptr<DesktopHost> host, SharedPlayerState* globals);
    // Whether a view window is attached (painting, cursors and invalidation need one).
    bool viewAttached() const { return m_desktop.attached(); }
    DesktopHost& m_desktop;
    WindowSystem& m_window;

private:
    void drawStage(const ClientRect& rect);
    // Makes the surface for the view's size when missing and lends it to the core's
    // stage; false without a surface.
    bool attachStageSurface();

    DisplaySurface m_surface;
    StagePainter m_painter;
    const uint8_t* m_stageBits = nullptr;  // the surface the core's stage draws into
};

}  // namespace vx
