// vexilplayer [MOVIE]: the desktop player. Without an argument it plays the movie appended
// to its own file (a projector) or shows an empty window; with one it opens that movie
// file (a path or a file: URL). Closing the window ends the program with status 0.

#include "media/sound/SdlWaveSystem.h"
#include "net/NetworkEvents.h"
#include "platform/Associations.h"
#include "platform/GtkWindowSystem.h"
#include "platform/SettingsStore.h"
#include "shell/PlayerAssembly.h"
#include "shell/StandaloneApp.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kHelp =
    "usage: vexilplayer [MOVIE]\n"
    "Plays MOVIE (a path or a file: URL) in a window. Without MOVIE it plays the movie\n"
    "appended to its own program file (a projector), or opens an empty window whose File\n"
    "menu opens movies. See README.md for the keyboard shortcuts and for what the player\n"
    "writes on the desktop.\n";

// The sound device, or the null system when none opens. The player asks for one for its
// mixer and again for sound capture (and again when it starts anew): that there is none
// is said once, not for each of them.
std::unique_ptr<vx::WaveSystem> desktopSound()
{
    static std::atomic<bool> told{false};
    std::string why;
    std::unique_ptr<vx::WaveSystem> system = vx::createDefaultWaveSystem(&why);
    if (!why.empty() && !told.exchange(true))
        std::fprintf(stderr, "vexilplayer: no sound device (%s): movies play silent\n", why.c_str());
    return system;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    auto window = vx::GtkWindowSystem::create();
    if (!window) {
        std::fprintf(stderr, "vexilplayer: no display to show the player on\n");
        return 1;
    }
    // Network transfers and sockets report to the window system's loop.
    vx::WindowSystemNetworkEvents networkEvents(*window);
    vx::SettingsStore settings(vx::SettingsStore::defaultPath());
    auto self = vx::ExecutableImage::openSelf();
    const std::string selfPath = self ? self->path() : std::string();
    int code = 0;
    {
        vx::AssembledPlayer<vx::StandaloneApp> player(desktopSound, vx::SoundOutput::Device, networkEvents,
                                                      vx::SettingsStore::defaultPath(), *window, settings,
                                                      std::move(self));
        vx::StandaloneApp& app = player.host;
        if (!app.createMainWindow(vx::StandaloneApp::argumentText(argc, argv)))
            return 0;
        // Every start that is not a projector makes this program the one that opens movies.
        if (!app.isProjector() && !selfPath.empty())
            vx::writeFileAssociations(selfPath, vx::AssociationFolders::fromEnvironment());
        code = window->run();
    }
    return code;
}
