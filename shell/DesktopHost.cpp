/*
 * Serves the core player's host calls from one desktop window: timers, keys, cursor, view size,
 * browser, message boxes and file dialogs. Ticks come from the frame timer's own thread, or from a
 * window timer when that thread does not start. Dialog texts go by number through loadString, and
 * captions that name a domain are built by callerDomain and dialogCaption. A save takes three
 * calls in order: beginSaveDialog fills the options, runSaveDialog shows them, and
 * takeSelectedPath hands over the path.
 */
#include "shell/DesktopHost.h"

#include "movie/player/CorePlayer.h"
#include "movie/player/PrintRequest.h"
#include "movie/records/SecurityContext.h"
#include "platform/DesktopLaunch.h"
#include "platform/SystemInfo.h"
#include "runtime/String8.h"
#include "shell/BrowserPost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace vx {

DesktopHost::DesktopHost(WindowSystem& window) : m_window(window)
{
    // The tick thread posts at most one tick at a time; the view clears the flag once the
    // tick has run.
    m_frameTimer = std::make_unique<FrameTimer>(
        [this] { return m_window.queue().post(WindowMessage(wm::Tick, kFrameTimerId)); });
}

// Stopped before the members go, since the timer's callback reaches the window through this
// object.
DesktopHost::~DesktopHost() { m_frameTimer->stop(); }

std::string DesktopHost::dialogLanguage() const
{
    return userLanguageCode(m_player ? m_player->scriptVersion() : 8);
}

// Negative codes are turned away before the cast, where -1 would become 4294967295. A key counts
// as down only while the view has the focus; isKeyToggled has no such condition.
bool DesktopHost::isKeyDown(int32_t keyCode)
{
    return keyCode >= 0 && hasFocus() && m_window.isKeyDown(static_cast<uint32_t>(keyCode));
}

bool DesktopHost::isKeyToggled(int32_t keyCode)
{
    return keyCode >= 0 && m_window.isKeyToggled(static_cast<uint32_t>(keyCode));
}

bool DesktopHost::hasFocus()
{
    return m_attached && m_window.hasFocus();
}

void* DesktopHost::hostView()
{
    return m_attached ? &m_window : nullptr;
}

// The caret runs on a window timer in either case; the tick prefers its own thread. Periods of 0
// or less become 1 ms. m_windowFrameTimer records which timer does the ticking, so that stopTimer
// ends the right one.
bool DesktopHost::startTimer(int32_t tickPeriodMs, int32_t caretPeriodMs)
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

void DesktopHost::stopTimer()
{
    m_window.killTimer(kCaretTimerId);
    if (m_windowFrameTimer) {
        m_window.killTimer(kFrameTimerId);
        m_windowFrameTimer = false;
    } else {
        m_frameTimer->stop();
    }
}

void DesktopHost::getClientRect(Rect& out)
{
    if (!m_attached) {
        out.setEmpty();
        return;
    }
    const ClientRect r = m_window.clientRect();
    out.set(0, 0, r.width, r.height);
}

void DesktopHost::getVisibleRect(Rect& out)
{
    getClientRect(out);
}

// Packs three bytes into 0x00RRGGBB: 0x12, 0x34, 0x56 give 0x123456. A null colour or an
// unattached view draws nothing.
void DesktopHost::fillBackground(const uint8_t* rgb)
{
    if (m_attached && rgb)
        m_window.fillBackground(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
}

bool DesktopHost::setCursor(int32_t kind)
{
    if (!m_attached)
        return false;
    static constexpr CursorKind kinds[] = {CursorKind::Hidden, CursorKind::Arrow, CursorKind::Hand,
                                           CursorKind::OpenHand, CursorKind::IBeam};
    // The kind indexes the table, so it must be 0 to 4; any other leaves the cursor as it is.
    if (kind < 0 || kind > 4)
        return false;
    m_window.setCursor(kinds[kind]);
    return true;
}

void DesktopHost::setMovieSize(int32_t width, int32_t height)
{
    if (onMovieSize)
        onMovieSize(width, height);
}

// Returns 1 when the browser call succeeded, else 0. Only method 2 with a body takes the page
// route; when browserPostPage gives nothing, the URL is opened without the body.
int32_t DesktopHost::navigateUrl(const char* url, const char* target, int32_t method, std::string_view body)
{
    (void)target;
    if (!url)
        return 0;
    if (method == 2 && !body.empty()) {
        // Only web addresses are posted to; any other opens as a plain link.
        const std::string page = browserPostPage(url, body);
        if (!page.empty())
            return openPageInBrowser(page) ? 1 : 0;
    }
    return openUrlInBrowser(url) ? 1 : 0;
}

namespace {

// The player's texts by number.
const char* hostString(int32_t id)
{
    // 168 to 170 end in a blank because dialogCaption can put the domain straight after them. An
    // unknown number gives null, which loadString turns into an empty text.
    switch (id) {
    case 104:
        return "A script in this movie is making the player run slowly. If it goes on, the player may stop "
               "responding.\n\nLet the script keep running?";
    case 105: return "Vexil Player";
    case 168: return "Select a file to upload for ";
    case 169: return "Select files to upload for ";
    case 170: return "Select where to save a download for ";
    case 9101: return "Vexil Player Security";
    case 9102: return "The player stopped a possibly unsafe operation. This movie:";
    case 9103: return "tried to reach:";
    case 9104: return "To let it, trust its location in the settings.";
    case 9105: return "Choose a movie";
    case 9106: return "Movies";
    case 9108: return "All files";
    case 9109: return "Settings...";
    case 9110: return "Choose a folder";
    default: return nullptr;
    }
}

// Where the local file choice starts: the desktop folder, else the home folder.
std::string desktopFolder()
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    // The error_code form of is_directory does not throw: a missing Desktop just counts as false,
    // and the home folder is used.
    std::error_code error;
    const std::string desktop = std::string(home) + "/Desktop";
    return std::filesystem::is_directory(desktop, error) ? desktop : std::string(home);
}

std::string text(DesktopHost& host, int32_t id)
{
    String8 out;
    host.loadString(out, id);
    return out.text() ? std::string(out.text()) : std::string();
}

// Measures in the window system's dialog font.
class WindowTextMeasurer : public TextMeasurer {
public:
    explicit WindowTextMeasurer(const WindowSystem& window) : m_window(window) {}
    int32_t averageCharWidth() override { return std::max(1, m_window.dialogTextWidth("x")); }
    int32_t textWidth(std::string_view utf8) override { return m_window.dialogTextWidth(std::string(utf8)); }

private:
    const WindowSystem& m_window;
};

}  // namespace

void DesktopHost::loadString(String8& out, int32_t resourceId)
{
    const char* found = hostString(resourceId);
    out.assign(found ? found : "");
}

// The text asks whether to keep running, so Yes gives false; any other answer stops the script.
bool DesktopHost::askAbortScript()
{
    const MessageBoxAnswer answer =
        m_window.messageBox(text(*this, 104), text(*this, 105), MessageBoxKind::WarningYesNo);
    // The box covered part of the view: show the stage again.
    if (m_attached)
        m_window.invalidateAll();
    return answer != MessageBoxAnswer::Yes;
}

// Null places become empty texts. Each place is fitted to kPlaceWidth by itself, so a long first
// one takes no room from the second.
int32_t DesktopHost::showSecurityDialog(const char* refused, const char* other, int32_t pathStyle)
{
    WindowTextMeasurer measurer(m_window);
    SecurityDialogContent c;
    c.title = text(*this, 9101);
    c.message = text(*this, 9102);
    c.firstPlace = fitTextWithEllipsis(measurer, refused ? refused : "", '/', kPlaceWidth, EllipsisMode::CutMiddle);
    c.linkText = text(*this, 9103);
    c.secondPlace = pathStyle ? fitTextWithEllipsis(measurer, other ? other : "", '/', kPlaceWidth, EllipsisMode::CutMiddle)
                              : fitTextWithEllipsis(measurer, other ? other : "", '.', kPlaceWidth, EllipsisMode::CutStart);
    c.question = text(*this, 9104);
    c.settingsLabel = text(*this, 9109);
    return m_window.securityDialog(c) == SecurityDialogAnswer::Settings ? 2 : 1;
}

std::string DesktopHost::callerDomain(const SecurityContext* requester)
{
    const SecurityDomain* domain = requester ? requester->pickDomain(2) : nullptr;
    if (!domain || domain->name.empty() || domain->name == "local")
        return "localhost";
    return domain->name;
}

// Only the domain is shortened; the title keeps its full width and the domain gets the rest. With
// 420 pixels and a title of 250, the domain is fitted to 170.
std::string DesktopHost::dialogCaption(TextMeasurer& measurer, const std::string& title, const std::string& domain,
                                          const std::string& language, int32_t space)
{
    const std::string fitted =
        fitTextWithEllipsis(measurer, domain, '.', space - measurer.textWidth(title), EllipsisMode::CutStart);
    if (language == "ja")
        return fitted + " " + title;
    if (language == "ko")
        return fitted + title;
    return title + fitted;
}

// Fills one FileDialogOptions by request kind, then shows it. Kind 2 gets a caption with the
// requester's domain, kind 1 a fixed title and movie filters; kinds other than 1 use the filters
// in request.types, or "All files" when it has none. paths is overwritten in any case, so a
// cancelled dialog leaves it empty and returns false.
bool DesktopHost::browseForOpenFile(const OpenFileRequest& request, std::vector<std::string>& paths)
{
    FileDialogOptions options;
    options.mode = request.multiple ? FileDialogOptions::Mode::OpenMultiple : FileDialogOptions::Mode::Open;
    if (request.kind == 2) {
        WindowTextMeasurer measurer(m_window);
        options.title = dialogCaption(measurer, text(*this, request.multiple ? 169 : 168),
                                      callerDomain(request.requester), dialogLanguage(),
                                      kCaptionSpace);
    }
    // An initial folder, or a folder and the file name to offer.
    if (request.initialPath && *request.initialPath) {
        const std::string initial = request.initialPath;
        std::error_code error;
        // An existing folder is used whole. Otherwise the path splits at its last slash:
        // /home/a/film.qvm gives the folder /home/a and the name film.qvm, and /film.qvm gives the
        // folder /. A bare name without a slash sets neither.
        if (std::filesystem::is_directory(initial, error)) {
            options.initialFolder = initial;
        } else if (const size_t slash = initial.rfind('/'); slash != std::string::npos) {
            options.initialFolder = slash == 0 ? "/" : initial.substr(0, slash);
            // A name of 16384 bytes or more is not offered, but its folder still is.
            if (initial.size() - slash - 1 < 16384)
                options.initialName = initial.substr(slash + 1);
        }
    }
    if (request.kind == 1) {
        if (options.initialFolder.empty())
            options.initialFolder = desktopFolder();
        options.title = text(*this, 9105);
        // Projectors are programs without an extension here: "All files" finds them.
        options.filters = {{text(*this, 9106) + " (*.qvm)", "*.qvm"}, {text(*this, 9108) + " (*)", "*"}};
    } else if (request.types && !request.types->empty()) {
        for (const auto& [description, extensions] : *request.types) {
            // An empty description ends the list; entries after it are not read.
            if (description.empty())
                break;
            options.filters.emplace_back(description, extensions);
        }
    } else {
        options.filters = {{text(*this, 9108) + " (*)", "*"}};
    }
    paths = m_window.chooseFiles(options);
    m_window.focusView();
    return !paths.empty();
}

// path is written only when a folder was chosen, so cancelling keeps the caller's value.
bool DesktopHost::browseForFolder(std::string& path)
{
    FileDialogOptions options;
    options.mode = FileDialogOptions::Mode::Folder;
    options.title = text(*this, 9110);
    const std::vector<std::string> chosen = m_window.chooseFiles(options);
    m_window.focusView();
    if (chosen.empty() || chosen.front().empty())
        return false;
    path = chosen.front();
    return true;
}

// Shows nothing yet. The options start afresh, so nothing of an earlier save carries over, and the
// old path is cleared so that takeSelectedPath cannot hand it out before runSaveDialog has run.
bool DesktopHost::beginSaveDialog(const SecurityContext* requester, const char* suggestedName)
{
    WindowTextMeasurer measurer(m_window);
    m_saveDialog = FileDialogOptions();
    m_saveDialog.mode = FileDialogOptions::Mode::Save;
    m_saveDialog.title = dialogCaption(measurer, text(*this, 170), callerDomain(requester),
                                       dialogLanguage(), kCaptionSpace);
    m_saveDialog.initialName = suggestedName ? suggestedName : "";
    m_saveDialog.filters = {{text(*this, 9108) + " (*)", "*"}};
    m_saveDialog.confirmOverwrite = true;
    m_savePath.clear();
    return true;
}

bool DesktopHost::showPrintDialog(PrintRequest& request)
{
    WindowSystem::PrintPages pages;
    pages.minPage = request.minPage;
    pages.maxPage = request.maxPage;
    pages.fromPage = request.fromPage;
    pages.toPage = request.toPage;
    pages.noPageNumbers = request.noPageNumbers;
    request.document = m_window.printDialog(pages);
    // Without a document, fromPage and toPage stay as the caller set them. Otherwise the page
    // range held in pages after the dialog is copied back.
    if (!request.document)
        return false;
    request.fromPage = pages.fromPage;
    request.toPage = pages.toPage;
    return true;
}

void DesktopHost::printFailed(const std::string& why)
{
    m_window.messageBox("The movie could not be printed: " + why + ".", "Print", MessageBoxKind::WarningOk);
}

bool DesktopHost::runSaveDialog()
{
    const std::vector<std::string> chosen = m_window.chooseFiles(m_saveDialog);
    m_window.focusView();
    m_savePath = chosen.empty() ? std::string() : chosen.front();
    return !m_savePath.empty();
}

// Hands the path over once: a second call without a new runSaveDialog gives an empty text.
void DesktopHost::takeSelectedPath(String8& out)
{
    out.assign(m_savePath.c_str());
    m_savePath.clear();
}

void DesktopHost::platformCapabilities(PlatformCapabilities& out, int32_t movieVersion)
{
    // The base class fills the record first, so that the window system's values replace its own.
    // When a side of the screen is reported as 0, the base's size stays.
    HostInterface::platformCapabilities(out, movieVersion);
    const ClientRect screen = m_window.screenSize();
    if (screen.width > 0 && screen.height > 0) {
        out.screenWidth = screen.width;
        out.screenHeight = screen.height;
    }
    out.hasIme = m_window.hasInputMethod();
}

}  // namespace vx
