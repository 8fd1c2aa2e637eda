#pragma once

// The one player of the desktop program: the standalone player with the main window,
// its menus, recent movies, full screen, projector state and the frame procedure that
// carries out the frame's commands (open, close, exit, about, full screen, projector
// making, recent movies, dropped files).

#include "platform/ExecutableImage.h"
#include "platform/SettingsStore.h"
#include "shell/FrameWindow.h"
#include "shell/RecentMovies.h"
#include "shell/StandalonePlayer.h"

#include <memory>
#include <string>
#include <vector>

namespace vx {

class PlayerAssembly;

class StandaloneApp : public StandalonePlayer {
public:
    static constexpr const char* kTitle = "Vexil Player";
    static constexpr const char* kWindowClass = "BrontellaVexil";

    // Made by the player's assembly (AssembledPlayer<StandaloneApp>), whose shared state
    // and request registry it uses. self: the program's own file (projector test and
    // projector making); may be null.
    StandaloneApp(PlayerAssembly& assembly, WindowSystem& window, SettingsStore& settings,
                  std::unique_ptr<ExecutableImage> self);
    ~StandaloneApp() override;

    // Creates the main window and attaches the player to it; then, without an argument,
    // plays the movie appended to the program (a projector), else opens the argument (a
    // path, quoted or not, or a file: URL) and records it in the recent movies. Shows
    // the window. False when the window could not be made.
    bool createMainWindow(const std::string& argument);

    // The window procedure of the main window: the view first, then the frame.
    intptr_t windowProc(WindowMessage& message);
    intptr_t frameWindowProc(WindowMessage& message);

    // Opens a movie file (path or file: URL) as the root movie and records it, as an
    // absolute path, in the recent movies. False, with a message box that says why, when
    // it cannot be read or played: the movie playing then goes on. An HTTP or HTTPS URL
    // is fetched into level 0: it enters the recent movies once its movie arrives, and a
    // message box with the URL says why when none does.
    bool openMovie(const std::string& location);
    // Closes the movie: the levels are unloaded and the view shows the empty stage.
    void closeMovie();

    bool isProjector() const { return m_isProjector; }
    // Whether a root movie is open and has arrived (all of it, or all its source had),
    // whether it came from a file, a URL or a load into level 0.
    bool hasMovie() const;
    RecentMovies& recentMovies() { return m_recent; }
    FrameWindow& frame() { return m_frame; }
    // The bytes of the root movie playing now (what a projector made now would carry);
    // empty while it has not arrived.
    std::vector<uint8_t> movieBytes() const;

    // Trouble with the movie is shown in a message box once the work at hand is done.
    void movieTrouble(MovieTrouble trouble);

    // The argument without enclosing double quotes.
    static std::string unquoteArgument(const std::string& argument);
    // The argument text of the program's command line: the words after the program's name
    // joined by blanks, so that a path with blanks given without quotes is one path.
    static std::string argumentText(int argc, const char* const* argv);

private:
    void updateFileMenu();
    void createProjector();
    // Releases the loads the movies being replaced still wait for.
    void forgetPendingLoads();
    // What the movie being closed or replaced kept for itself goes back to the player: the
    // keys it trapped and the menu bar it hid.
    void releaseMovieHold();

    FrameWindow m_frame;
    RecentMovies m_recent;
    std::unique_ptr<ExecutableImage> m_self;
    bool m_isProjector = false;
    // A root movie opened by URL enters the recent list once it arrives; what went wrong
    // with it before then is told with its URL.
    std::string m_awaitedRoot;
};

}  // namespace vx
