#include "shell/StandaloneApp.h"

#include "movie/player/MoviePlayer.h"
#include "movie/records/MovieFile.h"
#include "net/PlayerGlobals.h"
#include "net/RequestRegistry.h"
#include "net/Url.h"
#include "shell/MenuResources.h"
#include "shell/PlayerAssembly.h"
#include "shell/Projector.h"

namespace vx {

namespace {
// The About box: the name, the version the player reports to movies, and what it does.
std::string aboutText()
{
    std::string version = CorePlayer::kVersionText;
    if (const size_t blank = version.find(' '); blank != std::string::npos)
        version.erase(0, blank + 1);
    for (char& c : version)
        if (c == ',')
            c = '.';
    return "Vexil Player\nVersion " + version + "\n\nPlays QVM movies: vector shapes, bitmaps, text, sounds and scripts.";
}
}  // namespace

StandaloneApp::StandaloneApp(PlayerAssembly& assembly, WindowSystem& window, SettingsStore& settings,
                             std::unique_ptr<ExecutableImage> self)
    : StandalonePlayer(window, assembly.sharedState()), m_frame(window), m_recent(settings, window), m_self(std::move(self))
{
    setRequestRegistry(&assembly.requests());
    m_desktop.onMovieSize = [this](int32_t w, int32_t h) {
        if (w > 0 && h > 0)
            m_frame.resizeForMovie(w, h);
        if (!m_awaitedRoot.empty()) {
            m_recent.update(&m_awaitedRoot);
            m_awaitedRoot.clear();
        }
    };
    m_desktop.onMovieTrouble = [this](MovieTrouble trouble) { movieTrouble(trouble); };
    // The movie's quit request ends the program once the tick that saw it is over.
    onQuit = [this] { m_window.postCall([this] { m_window.destroyMainWindow(); }); };
    onFullScreen = [this](bool on) { m_frame.setFullScreen(on); };
    onShowMenu = [this](bool show) { m_frame.showMenu(show); };
}

StandaloneApp::~StandaloneApp()
{
    attachWindow(false);
    // The window outlives the app: what it tells from here on finds no one.
    m_desktop.onMovieSize = nullptr;
    m_desktop.onMovieTrouble = nullptr;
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

std::string StandaloneApp::argumentText(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

bool StandaloneApp::openMovie(const std::string& location)
{
    m_awaitedRoot.clear();
    if (PlayerAssembly::isNetworkLocation(location)) {
        // The loader fetches it into level 0 and the movie starts as it streams in.
        display().resetBackgroundColor();
        forgetPendingLoads();
        // The last movie is unloaded whether or not the load starts: the keys and the menu
        // bar it kept for itself go back to the player.
        releaseMovieHold();
        if (!PlayerAssembly::openRootMovieUrl(*this, location)) {
            m_window.messageBox("The movie " + location + " could not be opened.", kTitle, MessageBoxKind::WarningOk);
            return false;
        }
        releaseRenderBitmap();
        m_window.invalidateAll();
        m_awaitedRoot = location;
        return true;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (readMovieFile(moviePathOf(location), bytes, why))
        why = whyNotPlayable(bytes.data(), bytes.size());
    if (!why.empty()) {
        // Refused before it replaces anything: the movie playing goes on.
        m_window.messageBox("The movie " + location + " could not be opened: " + why + ".", kTitle,
                            MessageBoxKind::WarningOk);
        return false;
    }
    display().resetBackgroundColor();
    // The keys and the menu bar the last movie kept for itself go back to the player.
    releaseMovieHold();
    forgetPendingLoads();
    if (!openRootMovieBytes(bytes.data(), bytes.size(), location)) {
        unloadAll();
        m_window.invalidateAll();
        m_window.messageBox("The movie " + location + " could not be opened: it cannot be read as a movie.", kTitle,
                            MessageBoxKind::WarningOk);
        return false;
    }
    releaseRenderBitmap();
    m_window.invalidateAll();
    // Kept absolute: the program may start in another folder next time.
    const std::string recorded = absoluteMovieLocation(location);
    m_recent.update(&recorded);
    return true;
}

void StandaloneApp::movieTrouble(MovieTrouble trouble)
{
    if (trouble == MovieTrouble::RootNotLoaded || trouble == MovieTrouble::RootNotAMovie) {
        // Told for the movie this window was asked to open; a movie's own load into level 0
        // that fails leaves the stage empty as it would in a page.
        if (m_awaitedRoot.empty())
            return;
        const std::string text = "The movie " + m_awaitedRoot + " could not be opened: " + describeMovieTrouble(trouble) + ".";
        m_awaitedRoot.clear();
        WindowSystem* window = &m_window;
        m_window.postCall([window, text] { window->messageBox(text, kTitle, MessageBoxKind::WarningOk); });
        return;
    }
    switch (trouble) {
    case MovieTrouble::Truncated:
    case MovieTrouble::CompressedDamaged:
    case MovieTrouble::NoFrame:
    case MovieTrouble::Damaged:
        break;
    default:
        return;  // the scripts' limits stop them without a word here
    }
    if (trouble == MovieTrouble::Damaged) {
        // Everything is unloaded: what the movies kept for themselves goes back to the user.
        releaseMovieHold();
        m_window.invalidateAll();
    }
    std::string text = describeMovieTrouble(trouble);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    // Told between messages: the trouble is found in the middle of a tick or an open,
    // which a dialog's own message loop must not re-enter.
    WindowSystem* window = &m_window;
    m_window.postCall([window, text] { window->messageBox(text + ".", kTitle, MessageBoxKind::WarningOk); });
}

void StandaloneApp::forgetPendingLoads()
{
    // Whatever the movies being replaced still wait for (a location opened before, a movie
    // loading into a level) arrives for no one: it must not replace the movie opened now.
    if (RequestRegistry* requests = requestRegistry())
        requests->releaseLoadsForPlayer(this);
}

void StandaloneApp::releaseMovieHold()
{
    releaseTrappedKeys();
    // A movie that hid the menu bar (its host command or Stage.showMenu) took the File menu
    // with it: the next movie starts with the menu shown, as the first one did.
    stageLayout().setShowMenu(true);
    m_frame.restoreMenu();
}

void StandaloneApp::closeMovie()
{
    m_awaitedRoot.clear();
    forgetPendingLoads();
    unloadAll();
    releaseMovieHold();
    const uint8_t white[3] = {255, 255, 255};
    host().fillBackground(white);
}

static_assert(kMaxAppendedMovieBytes == kMaxMovieFileBytes, "a projector's movie is bound as movie files are");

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
    installAccelerators(m_window, mainAccelerators(), [this] { return trapAllKeys(); });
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
            const std::string why = appended.valid ? whyNotPlayable(bytes.data(), bytes.size()) : appended.why;
            if (!why.empty())
                m_window.messageBox("The movie of this program cannot be played: " + why + ".", kTitle,
                                    MessageBoxKind::WarningOk);
            else
                // Known by the URL of the program's file: what it loads by a relative URL
                // comes from beside the program, whatever the folder's name holds.
                openRootMovieBytes(bytes.data(), bytes.size(), fileUrlOfPath(m_self->path()));
        }
    }
    if (!m_isProjector) {
        if (auto* shared = dynamic_cast<PlayerGlobals*>(globals()))
            shared->setStartPlayerMode(false);
        // The recent movies are listed now unless the movie opened has listed them with
        // itself; a movie fetched by URL enters the list only once it arrives.
        if (path.empty() || !openMovie(path) || !m_awaitedRoot.empty())
            m_recent.update(nullptr);
    }
    updateFileMenu();
    m_window.showMainWindow();
    return true;
}

bool StandaloneApp::hasMovie() const
{
    // A truncated movie plays what arrived: it is open too.
    const MoviePlayer* root = level0();
    return root && root->intake().headerParsed() && (root->intake().isComplete() || root->intake().loadFinished());
}

std::vector<uint8_t> StandaloneApp::movieBytes() const
{
    if (!hasMovie())
        return {};
    const MovieIntake& intake = level0()->intake();
    std::vector<uint8_t> bytes(intake.data(), intake.data() + intake.present());
    // A packed movie is held unpacked under its own header: marked as the unpacked form.
    if (intake.compressed())
        bytes[0] = 'M';
    return bytes;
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
    const std::vector<uint8_t> movie = movieBytes();
    if (target.empty() || movie.empty())
        return;
    // A projector is a copy of this program: without its file there is nothing to copy.
    if (!m_self)
        m_window.messageBox("The projector could not be written: the player cannot read its own program file.",
                            kTitle, MessageBoxKind::WarningOk);
    else if (!makeProjector(*m_self, target.front(), movie.data(), movie.size()))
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
        if (m.lParam != 0 && ((m.wParam >> 16) & wm::MenuFlagPopup) != 0) {
            updateFileMenu();
            updateMenuStates();
        }
        return 0;
    case wm::FullScreenChanged:
        m_frame.fullScreenChangedByDesktop(m.wParam != 0);
        return 0;
    case wm::DropFiles: {
        auto* files = m.payloadAs<DroppedFiles>();
        if (m_isProjector || !files || files->paths.empty())
            return 0;
        openMovie(files->paths.front());
        return 0;
    }
    case wm::Command: {
        const uint32_t c = static_cast<uint32_t>(m.wParam & 0xFFFF);
        switch (c) {
        case cmd::OpenLocation:
            if (m_isProjector)
                return 0;
            if (std::optional<std::string> where = m_window.openLocationDialog("Open", FrameWindow::movieFileDialog());
                where && !where->empty())
                openMovie(*where);
            return 0;
        case cmd::About:
        case cmd::AboutFromContextMenu:
            m_window.aboutDialog("About Vexil Player", aboutText());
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
                if (std::optional<std::string> path = m_recent.pathForCommand(c))
                    openMovie(std::string(*path));
            }
            return 0;
        }
    }
    default:
        return 0;
    }
}

}  // namespace vx
