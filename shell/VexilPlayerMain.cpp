// vexilplayer [MOVIE]: the desktop player. Without an argument it plays the movie appended
// to its own file (a projector) or shows an empty window; with one it opens that movie
// file (a path or a file: URL). Closing the window ends the program with status 0.

#include "net/NetworkEvents.h"
#include "platform/Associations.h"
#include "platform/GtkWindowSystem.h"
#include "media/sound/SdlWaveSystem.h"
#include "net/PlayerGlobals.h"
#include "net/SandboxLoads.h"
#include "script/LoadNatives.h"
#include "platform/SettingsStore.h"
#include "script/PlayerScriptRunner.h"
#include "shell/StandaloneApp.h"
#include "stream/StorageServices.h"
#include "text/field/TextFieldServices.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    auto window = vx::GtkWindowSystem::create();
    if (!window) {
        std::fprintf(stderr, "vexilplayer: no display to show the player on\n");
        return 1;
    }
    // Network transfers and sockets report to the window system's loop.
    vx::WindowSystemNetworkEvents networkEvents(*window);
    vx::setNetworkEvents(&networkEvents);
    vx::SettingsStore settings(vx::SettingsStore::defaultPath());
    auto self = vx::ExecutableImage::openSelf();
    const std::string selfPath = self ? self->path() : std::string();
    int code = 0;
    // The process's shared state; its mixer plays through the desktop's sound device
    // (none here: silent play).
    vx::PlayerGlobals globals;
    globals.setSoundSystemFactory(vx::createDefaultWaveSystem);
    vx::RequestRegistry registry;  // outlives the player whose loads it lists
    {
        // The interpreter outlives the player that runs it: frame scripts and button
        // actions run through it.
        vx::PlayerScriptRunner scripts;
        vx::StandaloneApp app(*window, settings, std::move(self), &globals);
        app.setScriptRunner(&scripts);
        vx::installTextFields();
        vx::installSandbox(app, registry, &globals);
        vx::LoadActions::install(app, scripts.sandbox());
        // Shared objects and settings; the user answers their questions in the dialog.
        vx::StorageServices storage(app, scripts.sandbox(), &globals);
        app.setRequestRegistry(&registry);
        if (!app.createMainWindow(argc > 1 ? argv[1] : ""))
            return 0;
        // Every start that is not a projector makes this program the one that opens movies.
        if (!app.isProjector() && !selfPath.empty())
            vx::writeFileAssociations(selfPath, vx::AssociationFolders::fromEnvironment());
        code = window->run();
        registry.cancelAndWait(&app);
    }
    vx::setNetworkEvents(nullptr);
    return code;
}
