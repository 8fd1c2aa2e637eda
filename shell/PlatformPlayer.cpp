#include "shell/PlatformPlayer.h"

#include "movie/player/StageRepaint.h"
#include "render/StageRenderer.h"

#include "movie/player/HostCommand.h"
#include "platform/DesktopLaunch.h"

#include <cstring>
#include <string>

namespace vx {

PlatformPlayer::PlatformPlayer(WindowSystem& window, SharedPlayerState* globals)
    : CorePlayer(globals), m_window(window)
{
    // The tick thread posts at most one tick at a time; the view clears the flag once the
    // tick has run.
    m_frameTimer = std::make_unique<FrameTimer>(
        [this] { return m_window.queue().post(WindowMessage(wm::Tick, kFrameTimerId)); });
}

PlatformPlayer::~PlatformPlayer()
{
    // The tick thread must be gone before the levels it ticks are unloaded.
    m_frameTimer->stop();
    m_attached = false;
}

void PlatformPlayer::paintRect(const ClientRect& rect)
{
    if (!m_attached)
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
        fillBackground(rgb);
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
    if (m_attached && !r.isEmpty())
        m_surface.blitToWindow(m_window, ClientRect{r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin});
}

bool PlatformPlayer::isKeyToggled(int32_t keyCode)
{
    return keyCode >= 0 && m_window.isKeyToggled(static_cast<uint32_t>(keyCode));
}

bool PlatformPlayer::hasFocus()
{
    return m_attached && m_window.hasFocus();
}

void* PlatformPlayer::hostView()
{
    return m_attached ? &m_window : nullptr;
}

bool PlatformPlayer::startTimer(int32_t tickPeriodMs, int32_t caretPeriodMs)
{
    const bool caret = m_window.setTimer(kCaretTimerId, static_cast<uint32_t>(caretPeriodMs > 0 ? caretPeriodMs : 1));
    const uint32_t period = static_cast<uint32_t>(tickPeriodMs > 0 ? tickPeriodMs : 1);
    if (m_frameTimer->start(period)) {
        m_windowFrameTimer = false;
        return caret;
    }
    // No tick thread: the window's own timer ticks the player.
    m_windowFrameTimer = true;
    return m_window.setTimer(kFrameTimerId, period);
}

void PlatformPlayer::stopTimer()
{
    m_window.killTimer(kCaretTimerId);
    if (m_windowFrameTimer) {
        m_window.killTimer(kFrameTimerId);
        m_windowFrameTimer = false;
    } else {
        m_frameTimer->stop();
    }
}

void PlatformPlayer::getClientRect(Rect& out)
{
    if (!m_attached) {
        out.setEmpty();
        return;
    }
    const ClientRect r = m_window.clientRect();
    out.set(0, 0, r.width, r.height);
}

void PlatformPlayer::getVisibleRect(Rect& out)
{
    getClientRect(out);
}

void PlatformPlayer::fillBackground(const uint8_t* rgb)
{
    if (m_attached && rgb)
        m_window.fillBackground(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
}

bool PlatformPlayer::setCursor(int32_t kind)
{
    if (!m_attached)
        return false;
    static constexpr CursorKind kinds[] = {CursorKind::Hidden, CursorKind::Arrow, CursorKind::Hand,
                                           CursorKind::OpenHand, CursorKind::IBeam};
    if (kind < 0 || kind > 4)
        return false;
    m_window.setCursor(kinds[kind]);
    return true;
}

void PlatformPlayer::setMovieSize(int32_t width, int32_t height)
{
    if (onMovieSize)
        onMovieSize(width, height);
}

void PlatformPlayer::repaint()
{
    MoviePlayer* movie = level0();
    if (m_attached && !m_painter && movie && movie->intake().headerParsed()) {
        // The core draws what changed and copies only those rectangles to the view.
        attachStageSurface();
        CorePlayer::repaint();
        return;
    }
    const bool changed = display().changed();
    CorePlayer::repaint();
    if (changed && m_attached) {
        const ClientRect view = m_window.clientRect();
        paintRect({0, 0, view.width, view.height});
    }
}

void PlatformPlayer::invalidateDirty()
{
    const bool changed = display().changed();
    CorePlayer::invalidateDirty();
    if (changed && m_attached)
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

int32_t PlatformPlayer::navigateUrl(const char* url, const char* target, uint32_t, uint32_t, uint32_t)
{
    (void)target;
    return url && openUrlInBrowser(url) ? 1 : 0;
}

bool PlatformPlayer::askAbortScript()
{
    const MessageBoxAnswer answer = m_window.messageBox(
        "A script in this movie is making the player run slowly. If it goes on, the player may stop responding.\n\n"
        "Let the script keep running?",
        "Vexil Player", MessageBoxKind::WarningYesNo);
    return answer != MessageBoxAnswer::Yes;
}

int32_t PlatformPlayer::showSecurityDialog(const char* refused, const char* other, int32_t pathStyle)
{
    (void)pathStyle;
    const std::string text = std::string("The player stopped a possibly unsafe operation.\n\n") +
                             "This movie:\n" + (refused ? refused : "") + "\n\ntried to reach:\n" +
                             (other ? other : "") +
                             "\n\nTo let it, trust its location in the settings. Open the settings now?";
    // The texts are shown as they are: the dialog reads no markup in them.
    const MessageBoxAnswer answer = m_window.messageBox(text, "Vexil Player Security", MessageBoxKind::WarningYesNo);
    return answer == MessageBoxAnswer::Yes ? 2 : 1;
}

int32_t PlatformPlayer::browseForOpenFile(uintptr_t out, uintptr_t kind, uintptr_t multiple, uintptr_t, uintptr_t,
                                          uintptr_t initialPath)
{
    auto* path = reinterpret_cast<std::string*>(out);
    if (!path)
        return 0;
    FileDialogOptions options;
    options.mode = FileDialogOptions::Mode::Open;
    (void)multiple;
    (void)initialPath;
    if (kind == 1)
        options.filters = {{"Movies", "*.qvm"}, {"All files", "*"}};
    const std::vector<std::string> chosen = m_window.chooseFiles(options);
    if (chosen.empty())
        return 0;
    *path = chosen.front();
    return 1;
}

int32_t PlatformPlayer::browseForFolder(uintptr_t out, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    auto* path = reinterpret_cast<std::string*>(out);
    if (!path)
        return 0;
    FileDialogOptions options;
    options.mode = FileDialogOptions::Mode::Folder;
    const std::vector<std::string> chosen = m_window.chooseFiles(options);
    if (chosen.empty())
        return 0;
    *path = chosen.front();
    return 1;
}

void PlatformPlayer::platformCapabilities(PlatformCapabilities& out, int32_t movieVersion)
{
    CorePlayer::platformCapabilities(out, movieVersion);
    const ClientRect screen = m_window.screenSize();
    if (screen.width > 0 && screen.height > 0) {
        out.screenWidth = screen.width;
        out.screenHeight = screen.height;
    }
    out.hasIme = m_window.hasInputMethod();
}

}  // namespace vx
