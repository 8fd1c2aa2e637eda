#pragma once

// The window system on the desktop, over GTK 3. The toolkit's signals become
// WindowMessages for the shell's window procedure; the message queue is a source of the
// toolkit's main loop, so posted messages run on the UI thread in order, also while a
// modal dialog runs its own loop. Frames are blitted straight into the view's window
// from the tick; the toolkit's redraws serve only real exposes (wm::Paint).
//
// This header includes no toolkit header: the core sees only the WindowSystem interface.

#include "platform/WindowSystem.h"

#include <memory>

namespace vx {

class GtkWindowSystem final : public WindowSystem {
public:
    // Opens the display; null when there is none (no DISPLAY, or it cannot be reached).
    static std::unique_ptr<GtkWindowSystem> create();
    ~GtkWindowSystem() override;

    // The virtual-key number of a key symbol (0 when the key has none).
    static uint32_t virtualKeyForKeySymbol(uint32_t keySymbol);
    // The virtual-key number of the key at a place of the keyboard (an X or Wayland key
    // code), as the US layout names that place; 0 for a place without one.
    static uint32_t virtualKeyForKeyCode(uint32_t keyCode);
    // Whether a file dialog's filter of patterns ("*.jpg; *.gif") shows a file of that name.
    static bool fileFilterShows(const std::string& patterns, const std::string& fileName);

    // Reads back what the view shows now, from the display itself: 0x00RRGGBB, row by
    // row. False without a visible window. (Tests and diagnostics.)
    bool captureView(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);
    // Saves the whole screen as a PNG file (diagnostics: menus and dialogs included).
    bool saveScreenshot(const std::string& path);
    // Runs the toolkit's pending events (tests).
    void runPendingEvents();
    // Feeds a key press or release to the main window as if typed (tests): keySymbol is
    // an X key symbol, modifiers the Accelerator-style mask held (1 Shift, 2 Ctrl, 4 Alt).
    bool injectKey(uint32_t keySymbol, uint8_t modifiers, bool press);

    uint32_t watchFd(int fd, uint32_t events, FdCallback callback) override;
    void unwatchFd(uint32_t watchId) override;
    bool createMainWindow(const MainWindowOptions& options) override;
    bool hasMainWindow() const override;
    void showMainWindow() override;
    void destroyMainWindow() override;
    void setTitle(const std::string& title) override;
    int run() override;
    void quit(int code) override;
    ClientRect clientRect() const override;
    void resizeClient(int32_t width, int32_t height) override;
    void invalidate(const ClientRect& rect) override;
    void invalidateAll() override;
    bool blit(const SurfacePixels& pixels, const ClientRect& rect) override;
    void fillBackground(uint32_t rgb) override;
    void setCursor(CursorKind kind) override;
    bool hasFocus() const override;
    void focusView() override;
    bool pointerInView(int32_t* x, int32_t* y) const override;
    bool isKeyDown(uint32_t virtualKey) const override;
    bool isKeyToggled(uint32_t virtualKey) const override;
    uint32_t keyCharacter(uint32_t virtualKey, bool shifted) const override;
    void setFullScreen(bool on) override;
    bool isFullScreen() const override;
    void showMenuBar(bool show) override;
    bool menuBarShown() const override;
    bool hasMenuBar() const override;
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
    std::unique_ptr<platform::PrintDocument> printDialog(PrintPages& pages) override;
    SecurityDialogAnswer securityDialog(const SecurityDialogContent& content) override;
    int32_t dialogTextWidth(const std::string& text) const override;
    ClientRect screenSize() const override;
    bool hasInputMethod() const override { return true; }
    bool subpixelTextLayout() const override;
    void setInputMethodSpot(int32_t x, int32_t y, int32_t height) override;
    void inputMethodFocusMoved() override;
    void setInputMethodPassword(bool password) override;
    // Whether the input method is told now that the text typed is a password (tests).
    bool inputMethodTakesPassword() const;

    struct Impl;

private:
    GtkWindowSystem();
    std::unique_ptr<Impl> m;
};

}  // namespace vx
