#pragma once

// A window system without a display, for tests. It keeps a model of what a real one
// would show (the menu bar, the view's pixels, the cursor, full screen, timers), writes
// a line per request into a log, answers dialogs from queues the test fills, and runs
// the message queue when asked.

#include "platform/WindowSystem.h"

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx {

class NullWindowSystem final : public WindowSystem {
public:
    NullWindowSystem();

    // --- what a test reads ---
    std::vector<std::string> log;          // one line per request, e.g. "setCursor Hand"
    MenuDescription menuBar;               // the live menu bar
    std::vector<uint32_t> screen;          // the view's pixels, 0x00RRGGBB, row by row
    int32_t viewWidth = 640;
    int32_t viewHeight = 480;
    CursorKind cursor = CursorKind::Arrow;
    std::map<uint32_t, uint32_t> timers;   // id -> period
    std::vector<ClientRect> invalidated;
    bool fullScreen = false;
    bool menuShown = true;
    bool focused = false;
    bool windowExists = false;
    bool shown = false;
    std::string title;
    std::optional<int> quitCode;
    int32_t pointerX = 0, pointerY = 0;
    bool pointerInside = true;
    std::set<uint32_t> keysDown;
    std::set<uint32_t> keysToggled;
    // The layout's characters by virtual key: {without Shift, with Shift}.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> keyCharacters;
    // Where the input method was last told to show its composition (x, y, height).
    std::optional<std::array<int32_t, 3>> inputMethodSpot;
    int inputMethodFocusMoves = 0;     // the times the input method was told the focus moved
    bool inputMethodPassword = false;  // as last told

    // --- what a test scripts ---
    std::deque<MessageBoxAnswer> messageBoxAnswers;        // default Ok/No when empty
    std::deque<std::vector<std::string>> fileAnswers;      // default: cancelled
    std::deque<std::optional<std::string>> locationAnswers;  // default: cancelled
    std::deque<SecurityDialogAnswer> securityAnswers;        // default: OK

    void setInputMethodSpot(int32_t x, int32_t y, int32_t height) override { inputMethodSpot = {{x, y, height}}; }
    void inputMethodFocusMoved() override { ++inputMethodFocusMoves; }
    void setInputMethodPassword(bool password) override { inputMethodPassword = password; }

    // Runs what waits in the queue (in order); returns how many ran.
    size_t dispatchPending();
    // Fires a timer once, as its period would.
    void fireTimer(uint32_t id);
    // Reports events on a watched descriptor, as the loop would.
    void fireFd(uint32_t watchId, uint32_t events);
    struct FdWatch {
        int fd;
        uint32_t events;
        FdCallback callback;
    };
    std::map<uint32_t, FdWatch> fdWatches;
    uint32_t pixel(int32_t x, int32_t y) const { return screen[size_t(y) * size_t(viewWidth) + size_t(x)]; }

    // WindowSystem
    uint32_t watchFd(int fd, uint32_t events, FdCallback callback) override;
    void unwatchFd(uint32_t watchId) override;
    bool createMainWindow(const MainWindowOptions& options) override;
    bool hasMainWindow() const override { return windowExists; }
    void showMainWindow() override;
    void destroyMainWindow() override;
    void setTitle(const std::string& text) override;
    int run() override;
    void quit(int code) override;
    ClientRect clientRect() const override { return {0, 0, viewWidth, viewHeight}; }
    void resizeClient(int32_t width, int32_t height) override;
    void invalidate(const ClientRect& rect) override;
    void invalidateAll() override;
    bool blit(const SurfacePixels& pixels, const ClientRect& rect) override;
    void fillBackground(uint32_t rgb) override;
    void setCursor(CursorKind kind) override;
    bool hasFocus() const override { return focused; }
    void focusView() override;
    bool pointerInView(int32_t* x, int32_t* y) const override;
    bool isKeyDown(uint32_t virtualKey) const override { return keysDown.count(virtualKey) != 0; }
    bool isKeyToggled(uint32_t virtualKey) const override { return keysToggled.count(virtualKey) != 0; }
    uint32_t keyCharacter(uint32_t virtualKey, bool shifted) const override
    {
        const auto found = keyCharacters.find(virtualKey);
        return found == keyCharacters.end() ? 0 : shifted ? found->second.second : found->second.first;
    }
    void setFullScreen(bool on) override;
    bool isFullScreen() const override { return fullScreen; }
    void showMenuBar(bool show) override;
    bool menuBarShown() const override { return menuShown; }
    bool hasMenuBar() const override { return windowExists && !menuBar.items.empty(); }
    bool insertMenuItem(uint32_t beforeCommand, const MenuItem& item) override;
    bool removeMenuItem(uint32_t command) override;
    void setMenuItemEnabled(uint32_t command, bool enabled) override;
    void setMenuItemChecked(uint32_t command, bool checked) override;
    std::optional<std::string> menuItemText(uint32_t command) const override;
    void popupMenu(const MenuItem& popup, int32_t x, int32_t y) override;
    bool setTimer(uint32_t id, uint32_t periodMs) override;
    void killTimer(uint32_t id) override;
    MessageBoxAnswer messageBox(const std::string& text, const std::string& caption, MessageBoxKind kind) override;
    std::vector<std::string> chooseFiles(const FileDialogOptions& options) override;
    std::optional<std::string> openLocationDialog(const std::string& title, const FileDialogOptions& browse) override;
    void aboutDialog(const std::string& title, const std::string& text) override;
    SecurityDialogAnswer securityDialog(const SecurityDialogContent& content) override;

    // The last pop-up menu shown.
    std::optional<MenuItem> lastPopup;

private:
    uint32_t m_nextWatch = 1;
};

}  // namespace vx
