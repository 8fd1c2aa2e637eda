#pragma once

// The frame window's own state, apart from the player: full screen, the menu bar's
// showing and hiding, sizing the window to the movie (also while in full screen, where
// the size is applied on leaving), and the file dialogs of the frame's commands.

#include "platform/WindowSystem.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class FrameWindow {
public:
    explicit FrameWindow(WindowSystem& window) : m_window(window) {}

    // Enters or leaves full screen; nothing when already so or without a main window.
    // Entering hides the menu bar (remembering whether it was shown); leaving shows it
    // again if it was, and gives the view the size it had, or the movie's size when the
    // movie changed size meanwhile.
    void setFullScreen(bool on);
    bool fullScreen() const { return m_fullScreen; }
    // The desktop put the window into full screen or took it out on its own: the menu bar
    // and the sizes follow as for setFullScreen, except that a full screen entered so
    // leaves the window the size the desktop gives back (or the movie's new size).
    void fullScreenChangedByDesktop(bool on);

    // Shows or hides the menu bar; in full screen it also decides whether the bar comes
    // back on leaving.
    void showMenu(bool show);
    // Gives the menu bar back to the player (the movie that hid it is gone): shown at once
    // in a window, on leaving in full screen.
    void restoreMenu();

    // Sizes the view to the movie (width x height pixels); in full screen the size is
    // kept for leaving.
    void resizeForMovie(int32_t width, int32_t height);

    bool resizePending() const { return m_resizePending; }

    // Filters of a file dialog from a filter text "label|patterns|label|patterns||".
    static std::vector<std::pair<std::string, std::string>> parseFilters(const std::string& text);
    // The movie chooser of the open-location dialog's Browse button.
    static FileDialogOptions movieFileDialog();
    // The save dialog of the create-projector command.
    static FileDialogOptions projectorFileDialog();

private:
    WindowSystem& m_window;
    bool m_fullScreen = false;
    bool m_menuShown = true;
    bool m_resizePending = false;
    int32_t m_keptWidth = 0;
    int32_t m_keptHeight = 0;
};

}  // namespace vx
