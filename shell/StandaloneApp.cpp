#include "shell/StandaloneApp.h"

#include "net/Url.h"
#include "shell/MenuResources.h"
#include "shell/Projector.h"

#include <fstream>
#include <iterator>

namespace vx {

namespace {
constexpr const char* kAboutText =
    "Vexil Player\nPlays QVM movies: vector shapes, bitmaps, text, sounds and scripts.";
// Movies above this size are refused when opened from a file.
constexpr uint64_t kMaxMovieFile = uint64_t(1) << 31;
}  // namespace

StandaloneApp::StandaloneApp(WindowSystem& window, SettingsStore& settings, std::unique_ptr<ExecutableImage> self,
                             PlayerGlobals* globals)
    : StandalonePlayer(window, globals), m_frame(window), m_recent(settings, window), m_self(std::move(self))
{
    // Sounds play through the process's mixer when a device hears them; without one the
    // movie plays silent and its frames keep to the frame timer.
    ProcessMixer* mixer = globals ? globals->mixer() : nullptr;
    if (mixer && mixer->audible()) {
        m_sound = std::make_unique<MovieSound>(mixer->mixer(), mixer->lock());
        setSoundServices(m_sound.get());
    }
    onMovieSize = [this](int32_t w, int32_t h) {
        if (w > 0 && h > 0)
            m_frame.resizeForMovie(w, h);
    };
    // The movie's quit request ends the program once the tick that saw it is over.
    onQuit = [this] { m_window.postCall([this] { m_window.destroyMainWindow(); }); };
}

StandaloneApp::~StandaloneApp()
{
    attachWindow(false);
    // The movie's sounds stop with their player; the levels unloaded after this find no
    // sound left to stop.
    setSoundServices(nullptr);
    m_sound.reset();
}

std::string StandaloneApp::unquoteArgument(const std::string& argument)
{
    if (argument.empty() || argument.front() != '"')
        return argument;
    std::string s = argument.substr(1);
    if (!s.empty() && s.back() == '"')
        s.pop_back();
    return s;
}

std::string StandaloneApp::pathFromLocation(const std::string& location)
{
    std::string path;
    return localPathFromUrl(location.c_str(), path) ? path : location;
}

bool StandaloneApp::openMovie(const std::string& location)
{
    const std::string path = pathFromLocation(location);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes;
    bool ok = false;
    if (in) {
        const std::streamoff size = in.tellg();
        if (size >= 0 && uint64_t(size) < kMaxMovieFile) {
            in.seekg(0);
            bytes.resize(size_t(size));
            ok = size == 0 || bool(in.read(reinterpret_cast<char*>(bytes.data()), size));
        }
    }
    display().resetBackgroundColor();
    if (!ok || !openRootMovieBytes(bytes.data(), bytes.size(), location)) {
        unloadAll();
        m_movieBytes.clear();
        m_window.invalidateAll();
        m_window.messageBox("The movie " + location + " could not be opened.", kTitle, MessageBoxKind::WarningOk);
        return false;
    }
    m_movieBytes = std::move(bytes);
    releaseRenderBitmap();
    m_window.invalidateAll();
    return true;
}

void StandaloneApp::closeMovie()
{
    unloadAll();
    m_movieBytes.clear();
    const uint8_t white[3] = {255, 255, 255};
    fillBackground(white);
}

bool StandaloneApp::createMainWindow(const std::string& argument)
{
    MainWindowOptions o;
    o.title = kTitle;
    o.windowClass = kWindowClass;
    o.menuBar = mainMenu();
    o.acceptDroppedFiles = true;
    o.clientWidth = 550;
    o.clientHeight = 400;
    m_window.setMessageHandler([this](WindowMessage& m) { return windowProc(m); });
    installAccelerators(m_window, mainAccelerators(), [this] { return trapAllKeys; });
    if (!m_window.createMainWindow(o))
        return false;
    attachWindow(true);

    const std::string path = unquoteArgument(argument);
    if (path.empty() && m_self) {
        const AppendedMovie appended = findAppendedMovie(*m_self);
        if (appended.isProjector) {
            m_isProjector = true;
            if (auto* shared = dynamic_cast<PlayerGlobals*>(globals()))
                shared->setStartPlayerMode(true);
            std::vector<uint8_t> bytes;
            if (appended.valid) {
                feedAppendedMovie(*m_self, appended, [&](const uint8_t* data, size_t n) {
                    bytes.insert(bytes.end(), data, data + n);
                    return true;
                });
            }
            if (openRootMovieBytes(bytes.data(), bytes.size(), "file://" + m_self->path()))
                m_movieBytes = std::move(bytes);
        }
    }
    if (!m_isProjector) {
        if (auto* shared = dynamic_cast<PlayerGlobals*>(globals()))
            shared->setStartPlayerMode(false);
        if (!path.empty()) {
            openMovie(path);
            m_recent.update(&path);
        } else {
            m_recent.update(nullptr);
        }
    }
    updateFileMenu();
    m_window.showMainWindow();
    return true;
}

void StandaloneApp::updateFileMenu()
{
    const bool complete = hasMovie();
    m_window.setMenuItemEnabled(cmd::OpenLocation, !m_isProjector);
    m_window.setMenuItemEnabled(cmd::Close, !m_isProjector && complete);
    m_window.setMenuItemEnabled(cmd::CreateProjector, !m_isProjector && complete);
}

void StandaloneApp::createProjector()
{
    std::vector<std::string> target = m_window.chooseFiles(FrameWindow::projectorFileDialog());
    if (target.empty() || m_movieBytes.empty() || !m_self)
        return;
    if (!makeProjector(*m_self, target.front(), m_movieBytes.data(), m_movieBytes.size()))
        m_window.messageBox("The projector could not be written.", kTitle, MessageBoxKind::WarningOk);
}

intptr_t StandaloneApp::windowProc(WindowMessage& message)
{
    if (std::optional<intptr_t> r = viewWindowProc(message))
        return *r;
    return frameWindowProc(message);
}

intptr_t StandaloneApp::frameWindowProc(WindowMessage& m)
{
    switch (m.message) {
    case wm::Destroy:
        attachWindow(false);
        m_window.quit(0);
        return 0;
    case wm::MenuSelect:
        if (m.lParam != 0 && ((m.wParam >> 16) & wm::MenuFlagPopup) != 0)
            updateFileMenu();
        return 0;
    case wm::DropFiles: {
        auto* files = m.payloadAs<DroppedFiles>();
        if (m_isProjector || !files || files->paths.empty())
            return 0;
        const std::string path = files->paths.front();
        openMovie(path);
        m_recent.update(&path);
        return 0;
    }
    case wm::Command: {
        const uint32_t c = static_cast<uint32_t>(m.wParam & 0xFFFF);
        switch (c) {
        case cmd::OpenLocation:
            if (m_isProjector)
                return 0;
            if (std::optional<std::string> where = m_window.openLocationDialog("Open", FrameWindow::movieFileDialog());
                where && !where->empty()) {
                openMovie(*where);
                m_recent.update(&*where);
            }
            return 0;
        case cmd::About:
        case cmd::AboutFromContextMenu:
            m_window.aboutDialog("About Vexil Player", kAboutText);
            return 0;
        case cmd::CreateProjector:
            if (!m_isProjector)
                createProjector();
            return 0;
        case cmd::FullScreen:
            m_frame.setFullScreen(!m_frame.fullScreen());
            return 0;
        case cmd::LeaveFullScreen:
            m_frame.setFullScreen(false);
            return 0;
        case cmd::Close:
            if (m_isProjector)
                m_window.destroyMainWindow();
            else
                closeMovie();
            return 0;
        case cmd::Exit:
            m_window.destroyMainWindow();
            return 0;
        default:
            if (c >= cmd::FirstRecentMovie && c <= cmd::LastRecentMovie && !m_isProjector) {
                if (std::optional<std::string> path = m_recent.pathForCommand(c)) {
                    const std::string text = *path;
                    openMovie(text);
                    m_recent.update(&text);
                }
            }
            return 0;
        }
    }
    default:
        return 0;
    }
}

}  // namespace vx
