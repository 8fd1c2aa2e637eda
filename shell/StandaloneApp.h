#pragma once

// The one player of the desktop program: the standalone player with the main window,
// its menus, recent movies, full screen, projector state and the frame procedure that
// carries out the frame's commands (open, close, exit, about, full screen, projector
// making, recent movies, dropped files).

#include "movie/MovieSound.h"
#include "net/PlayerGlobals.h"
#include "platform/ExecutableImage.h"
#include "platform/SettingsStore.h"
#include "shell/FrameWindow.h"
#include "shell/RecentMovies.h"
#include "shell/StandalonePlayer.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class StandaloneApp : public StandalonePlayer {
public:
    static constexpr const char* kTitle = "Vexil Player";
    static constexpr const char* kWindowClass = "BrontellaVexil";

    // self: the program's own file (projector test and projector making); may be null.
    // globals: the process's shared state, whose mixer plays the movie's sounds (none:
    // the movie plays silent).
    StandaloneApp(WindowSystem& window, SettingsStore& settings, std::unique_ptr<ExecutableImage> self,
                  PlayerGlobals* globals = nullptr);
    ~StandaloneApp() override;

    // Creates the main window and attaches the player to it; then, without an argument,
    // plays the movie appended to the program (a projector), else opens the argument (a
    // path, quoted or not, or a file: URL) and records it in the recent movies. Shows
    // the window. False when the window could not be made.
    bool createMainWindow(const std::string& argument);

    // The window procedure of the main window: the view first, then the frame.
    intptr_t windowProc(WindowMessage& message);
    intptr_t frameWindowProc(WindowMessage& message);

    // Opens a movie file (path or file: URL) as the root movie. False (with a message
    // box) when it cannot be read or is no movie.
    bool openMovie(const std::string& location);
    // Closes the movie: the levels are unloaded and the view shows the empty stage.
    void closeMovie();

    bool isProjector() const { return m_isProjector; }
    // Whether a root movie is open (it has fully arrived: movies are read whole).
    bool hasMovie() const { return !m_movieBytes.empty(); }
    RecentMovies& recentMovies() { return m_recent; }
    FrameWindow& frame() { return m_frame; }
    // The bytes of the movie playing now (what a projector made now would carry).
    const std::vector<uint8_t>& movieBytes() const { return m_movieBytes; }

    // The path a file: URL names (percent escapes decoded), or the text as given.
    static std::string pathFromLocation(const std::string& location);
    // The argument without enclosing double quotes.
    static std::string unquoteArgument(const std::string& argument);

private:
    void updateFileMenu();
    void createProjector();

    FrameWindow m_frame;
    RecentMovies m_recent;
    std::unique_ptr<ExecutableImage> m_self;
    bool m_isProjector = false;
    std::vector<uint8_t> m_movieBytes;
    // The movie's sounds on the process's mixer; none without a device that hears them.
    std::unique_ptr<MovieSound> m_sound;
};

}  // namespace vx
