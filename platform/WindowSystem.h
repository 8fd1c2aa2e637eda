#pragma once

// The window system as the desktop shell sees it: one main window with a menu bar and a
// view area, the message queue that feeds the window procedures, timers, cursors, files
// dropped on the window, full screen, modal dialogs and message boxes, and the blit of
// the display surface into the view.
//
// Everything the window system reports arrives as a WindowMessage at the one message
// handler (the shell's window procedure): window events as they happen, and messages
// posted to the queue in the order they were posted. Every call here is made on the UI
// thread, except MessageQueue::post, which any thread may call.
//
// Two backends: GtkWindowSystem (the desktop) and NullWindowSystem (tests: records what
// was asked and answers dialogs from a script).

#include "platform/MessageQueue.h"
#include "platform/PrintDocument.h"
#include "platform/WindowSystemMenu.h"
#include "platform/WindowSystemMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// The cursors the view can show.
enum class CursorKind : uint8_t {
    Hidden,    // fully transparent (the movie hid the mouse)
    Arrow,
    Hand,      // pointing hand, hot spot at the fingertip (buttons and links)
    OpenHand,  // a zoomed stage with nothing under the mouse
    IBeam,     // editable text
};

// Pixels to show: rows of 32-bit (blue, green, red, unused byte in memory order),
// 24-bit (blue, green, red), 16-bit 5-6-5 or 5-5-5, or 8-bit palette indices.
struct SurfacePixels {
    enum class Layout : uint8_t { Xrgb32, Bgr24, Rgb565, Rgb555, Indexed8 };

    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;     // bytes per row in memory
    bool bottomUp = false;  // row 0 in memory is the bottom row of the picture
    Layout layout = Layout::Xrgb32;
    const uint32_t* palette = nullptr;  // Indexed8: 256 entries 0x00RRGGBB
};

struct ClientRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

enum class MessageBoxKind : uint8_t { WarningOk, WarningYesNo, InformationOk };
enum class MessageBoxAnswer : uint8_t { Ok, Yes, No, Cancel };

struct FileDialogOptions {
    enum class Mode : uint8_t { Open, OpenMultiple, Save, Folder };
    Mode mode = Mode::Open;
    std::string title;
    // Pairs of a label and patterns separated by ';' ("Movies", "*.qvm;*.zqk").
    std::vector<std::pair<std::string, std::string>> filters;
    std::string defaultExtension;  // added to a typed name without one (Save)
    std::string initialFolder;     // where the dialog starts; empty: where it likes
    std::string initialName;
    bool confirmOverwrite = true;  // Save
};

// The security warning: why, the two places it names (already shortened to fit) and
// the buttons OK and Settings.
struct SecurityDialogContent {
    std::string title;
    std::string message;       // above the first place
    std::string firstPlace;    // the movie that was stopped
    std::string linkText;      // between the two places
    std::string secondPlace;   // what it tried to reach
    std::string question;      // below them
    std::string okLabel = "OK";
    std::string settingsLabel = "Settings...";
};
enum class SecurityDialogAnswer : uint8_t { Ok, Settings };

// Where a dialog of a size goes beside its owner window, in screen pixels: centred on
// an owner wider and taller than it by more than 10 pixels each, else its corner at the
// owner's centre; then kept at least 10 pixels inside the desktop's right edge and the
// bottom limit (the task bar's top, else the desktop's bottom), the top and left limits
// of 10 pixels winning when both apply.
struct DialogPosition {
    int32_t x = 0, y = 0;
};
DialogPosition placeOwnedDialog(const ClientRect& dialog, const ClientRect& owner, const ClientRect& desktop,
                                int32_t bottomLimit);

struct MainWindowOptions {
    std::string title;
    std::string windowClass;  // the program's class name for the desktop
    MenuDescription menuBar;
    bool acceptDroppedFiles = true;
    int32_t clientWidth = 0;   // 0: the window system's default size
    int32_t clientHeight = 0;
};

class WindowSystem {
public:
    using MessageHandler = std::function<intptr_t(WindowMessage&)>;

    virtual ~WindowSystem() = default;

    // The queue whose messages reach the handler in order. Post from any thread.
    MessageQueue& queue() { return m_queue; }

    // The window procedure that gets every message.
    void setMessageHandler(MessageHandler handler) { m_handler = std::move(handler); }
    // Sees key messages (wm::KeyDown, wm::SysKeyDown, wm::Char, wm::SysChar) before the
    // window procedure, as the message loop's accelerator translation does: when it
    // returns true the message is consumed, and a consumed key-down makes no character.
    void setPreTranslate(std::function<bool(WindowMessage&)> filter) { m_preTranslate = std::move(filter); }
    bool preTranslate(WindowMessage& message) { return m_preTranslate && m_preTranslate(message); }
    intptr_t sendMessage(WindowMessage& message) { return m_handler ? m_handler(message) : 0; }
    intptr_t sendMessage(uint32_t msg, uintptr_t w = 0, intptr_t l = 0)
    {
        WindowMessage m(msg, w, l);
        return sendMessage(m);
    }

    // Runs fn on the UI thread between messages, in order with what was posted before it.
    // postCall returns at once; callOnUiThread (never from the UI thread) waits until fn
    // has run. False when the queue refused the call (full or closed): fn does not run.
    bool postCall(std::function<void()> fn);
    bool callOnUiThread(std::function<void()> fn);

    // What a loop does with a message taken off the queue: a posted call runs, anything
    // else goes to the message handler.
    void deliverQueued(WindowMessage& message);

    // --- descriptors the loop watches for the UI thread (sockets) ---
    enum FdEvents : uint32_t { FdReadable = 1, FdWritable = 2, FdHangUp = 4, FdError = 8 };
    using FdCallback = std::function<void(int fd, uint32_t events)>;
    // Calls callback on the UI thread whenever one of the events holds for fd, until
    // unwatched. Returns a watch id, 0 on failure.
    virtual uint32_t watchFd(int fd, uint32_t events, FdCallback callback) = 0;
    virtual void unwatchFd(uint32_t watchId) = 0;

    // --- the main window ---
    virtual bool createMainWindow(const MainWindowOptions& options) = 0;
    virtual bool hasMainWindow() const = 0;
    virtual void showMainWindow() = 0;
    // Destroys the window; the handler gets wm::Destroy.
    virtual void destroyMainWindow() = 0;
    virtual void setTitle(const std::string& title) = 0;

    // Runs the loop until quit() and returns its code.
    virtual int run() = 0;
    virtual void quit(int code) = 0;

    // --- the view area ---
    virtual ClientRect clientRect() const = 0;
    // Resizes the window so that its view area is width x height.
    virtual void resizeClient(int32_t width, int32_t height) = 0;
    virtual void invalidate(const ClientRect& rect) = 0;
    virtual void invalidateAll() = 0;
    // Copies a rectangle of the pixels to the same place in the view, at once: inside a
    // paint into the paint, otherwise straight into the window. False when nothing could
    // be drawn (no window, no pixels).
    virtual bool blit(const SurfacePixels& pixels, const ClientRect& rect) = 0;
    // Fills the view (inside a paint: its clip box) with a colour 0x00RRGGBB.
    virtual void fillBackground(uint32_t rgb) = 0;
    virtual void setCursor(CursorKind kind) = 0;
    virtual bool hasFocus() const = 0;
    virtual void focusView() = 0;
    // The mouse position in view pixels, and whether it is over the view (edges inside).
    virtual bool pointerInView(int32_t* x, int32_t* y) const = 0;
    // Key state by virtual-key number, kept from the key events the window saw.
    virtual bool isKeyDown(uint32_t virtualKey) const = 0;
    virtual bool isKeyToggled(uint32_t virtualKey) const = 0;
    // The character the key of a virtual key types on the keyboard's layout, without or
    // with Shift, as the key that last went down by that number gave it (letters in
    // capitals); 0 when the window does not know it.
    virtual uint32_t keyCharacter(uint32_t virtualKey, bool shifted) const
    {
        (void)virtualKey;
        (void)shifted;
        return 0;
    }

    // --- full screen and the menu bar ---
    // isFullScreen tells the state last asked for, or the one the desktop gave the window
    // on its own since (the handler then got wm::FullScreenChanged).
    virtual void setFullScreen(bool on) = 0;
    virtual bool isFullScreen() const = 0;
    virtual void showMenuBar(bool show) = 0;
    virtual bool menuBarShown() const = 0;

    // --- menu bar items, by command number anywhere in the bar ---
    virtual bool hasMenuBar() const = 0;
    virtual bool insertMenuItem(uint32_t beforeCommand, const MenuItem& item) = 0;
    virtual bool removeMenuItem(uint32_t command) = 0;
    virtual void setMenuItemEnabled(uint32_t command, bool enabled) = 0;
    virtual void setMenuItemChecked(uint32_t command, bool checked) = 0;
    virtual std::optional<std::string> menuItemText(uint32_t command) const = 0;

    // Shows a pop-up menu at a view position; the chosen command arrives later as
    // wm::Command. Returns at once.
    virtual void popupMenu(const MenuItem& popup, int32_t x, int32_t y) = 0;

    // --- timers: wm::Timer with the id as wParam, every periodMs, until killed ---
    virtual bool setTimer(uint32_t id, uint32_t periodMs) = 0;
    virtual void killTimer(uint32_t id) = 0;

    // --- modal dialogs; the queue keeps running behind them ---
    virtual MessageBoxAnswer messageBox(const std::string& text, const std::string& caption,
                                        MessageBoxKind kind) = 0;
    // The chosen paths (UTF-8); empty when cancelled.
    virtual std::vector<std::string> chooseFiles(const FileDialogOptions& options) = 0;
    // The open-location dialog: a location field (OK is enabled only while it holds
    // text), a browse button that picks a movie file, OK and Cancel. Nothing on Cancel.
    virtual std::optional<std::string> openLocationDialog(const std::string& title,
                                                          const FileDialogOptions& browse) = 0;
    // The About box: the text and one button.
    virtual void aboutDialog(const std::string& title, const std::string& text) = 0;
    // The print dialog: the document of the printer the user chose, or null when cancelled
    // (or when there is no printing). It offers pages fromPage to toPage of minPage to
    // maxPage unless noPageNumbers is set, and gives back the range chosen.
    struct PrintPages {
        int32_t minPage = 1, maxPage = 1, fromPage = 1, toPage = 1;
        bool noPageNumbers = true;
    };
    virtual std::unique_ptr<platform::PrintDocument> printDialog(PrintPages& pages)
    {
        (void)pages;
        return nullptr;
    }
    // The security warning, placed by placeOwnedDialog over the main window; the cancel
    // key and a closed window answer OK.
    virtual SecurityDialogAnswer securityDialog(const SecurityDialogContent& content) = 0;
    // The width in pixels of a UTF-8 text in the dialogs' font.
    virtual int32_t dialogTextWidth(const std::string& text) const;
    // The size of the screen (monitor) the main window is on, else the primary one; zero
    // when unknown.
    virtual ClientRect screenSize() const { return ClientRect{}; }
    // Whether text input goes through an input method.
    virtual bool hasInputMethod() const { return false; }
    // Whether the desktop smooths text with the three colour stripes of each pixel, red,
    // green and blue from the left.
    virtual bool subpixelTextLayout() const { return false; }
    // Where the input method shows its composition: beside the caret at a view point, a
    // caret `height` pixels tall.
    virtual void setInputMethodSpot(int32_t x, int32_t y, int32_t height) { (void)x; (void)y; (void)height; }
    // The movie's typing focus moved on (to another text field, to something else or to
    // nothing): the input method drops what it was composing for the object left.
    virtual void inputMethodFocusMoved() {}
    // Whether what is typed now goes into a password field: the input method is told so,
    // and shows the characters in no composition, candidate or preview window of its own.
    virtual void setInputMethodPassword(bool password) { (void)password; }

protected:
    MessageQueue m_queue;
    MessageHandler m_handler;
    std::function<bool(WindowMessage&)> m_preTranslate;
};

}  // namespace vx
