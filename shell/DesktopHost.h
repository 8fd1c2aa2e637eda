#pragma once

// The desktop window as the core player's host: the host operations served by the window
// system (timers, focus, cursors, the view's size, background fill, the browser, message
// boxes and file dialogs). The platform player holds one and is the player it serves.

#include "movie/player/HostInterface.h"
#include "platform/FrameTimer.h"
#include "platform/WindowSystem.h"
#include "text/field/TextHelpers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class CorePlayer;

class DesktopHost : public HostInterface {
public:
    // Window timer ids: the frame timer when no tick thread runs, and the caret blink.
    static constexpr uint32_t kFrameTimerId = 1;
    static constexpr uint32_t kCaretTimerId = 3;

    explicit DesktopHost(WindowSystem& window);
    ~DesktopHost() override;
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    // The player the window shows (its movie's version names the dialogs' language).
    void attachPlayer(CorePlayer& player) { m_player = &player; }

    WindowSystem& window() { return m_window; }
    FrameTimer& frameTimer() { return *m_frameTimer; }
    bool usingWindowFrameTimer() const { return m_windowFrameTimer; }
    // Whether a view window is attached (painting, cursors and invalidation need one).
    bool attached() const { return m_attached; }
    void setAttached(bool on) { m_attached = on; }

    // ---- Host operations
    bool hasFocus() override;
    bool isKeyDown(int32_t keyCode) override;
    bool isKeyToggled(int32_t keyCode) override;
    void* hostView() override;
    bool startTimer(int32_t tickPeriodMs, int32_t caretPeriodMs) override;
    void stopTimer() override;
    void getClientRect(Rect& out) override;
    void getVisibleRect(Rect& out) override;
    void fillBackground(const uint8_t* rgb) override;
    bool setCursor(int32_t kind) override;
    // The pointer belongs to the view while a pressed button is tracked. The window
    // system keeps delivering a held button's moves and release to the view by itself,
    // so the capture is the host's own record.
    void captureMouse() override { m_mouseCaptured = true; }
    void releaseMouse() override { m_mouseCaptured = false; }
    bool mouseCaptured() const { return m_mouseCaptured; }
    void setMovieSize(int32_t width, int32_t height) override;
    // A URL for a browser window: the desktop's handler opens it; a POST with a body goes
    // by way of a private page that posts the body's variables to a web address on load.
    int32_t navigateUrl(const char* url, const char* target, int32_t method, std::string_view body) override;
    // The question about a slow script: true stops it.
    bool askAbortScript() override;
    // The local-access warning: 1 OK, 2 open the settings. The places are shortened to
    // the dialog's width: the first and a path-style second cut in the middle at '/', a
    // host name cut from the left at '.'.
    int32_t showSecurityDialog(const char* refused, const char* other, int32_t pathStyle) override;
    // The file chooser (a local movie of trusted code, kind 1, or a file to upload, whose
    // caption names the requester's domain) and the folder chooser; the keyboard focus
    // goes back to the view when they close.
    bool browseForOpenFile(const OpenFileRequest& request, std::vector<std::string>& paths) override;
    bool browseForFolder(std::string& path) override;
    // The save dialog of downloads (slots 50 to 52).
    bool beginSaveDialog(const SecurityContext* requester, const char* suggestedName) override;
    bool runSaveDialog() override;
    // The desktop's print dialog (the window system's).
    bool showPrintDialog(PrintRequest& request) override;
    void printFailed(const std::string& why) override;
    void takeSelectedPath(String8& out) override;
    // The player's texts by number (dialog titles, questions, filter names).
    void loadString(String8& out, int32_t resourceId) override;
    void platformCapabilities(PlatformCapabilities& out, int32_t movieVersion) override;
    bool systemUsesClearType() override { return m_window.subpixelTextLayout(); }
    void movieTrouble(MovieTrouble trouble) override
    {
        if (onMovieTrouble)
            onMovieTrouble(trouble);
    }

    // The caption of a dialog a domain asked for: the domain shortened (cut from the left
    // at '.') so that title and domain fit `space` pixels, joined by the user's language:
    // "ja" domain, a blank, title; "ko" domain then title; others title then domain.
    static std::string dialogCaption(TextMeasurer& measurer, const std::string& title, const std::string& domain,
                                     const std::string& language, int32_t space);
    // The domain a dialog's caption names for a requester ("localhost" for local files).
    static std::string callerDomain(const SecurityContext* requester);
    // The room for a dialog caption and for a place in the security warning (pixels).
    static constexpr int32_t kCaptionSpace = 420;
    static constexpr int32_t kPlaceWidth = 360;

    // Told when the root movie announces its size, and of trouble with the movie.
    std::function<void(int32_t, int32_t)> onMovieSize;
    std::function<void(MovieTrouble)> onMovieTrouble;

private:
    // The language of the dialogs: the user's, as the movie playing sees it.
    std::string dialogLanguage() const;

    WindowSystem& m_window;
    CorePlayer* m_player = nullptr;
    bool m_attached = false;
    std::unique_ptr<FrameTimer> m_frameTimer;
    bool m_windowFrameTimer = false;
    bool m_mouseCaptured = false;
    // The save dialog between its steps.
    FileDialogOptions m_saveDialog;
    std::string m_savePath;
};

}  // namespace vx
