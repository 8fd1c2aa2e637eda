#pragma once

// The desktop player as its program assembles it, on the null window system and without a
// sound device, for tests that load over the network.

#include "media/sound/NullWaveDevice.h"
#include "net/NetworkEvents.h"
#include "net/PlayerGlobals.h"
#include "platform/ExecutableImage.h"
#include "platform/NullWindowSystem.h"
#include "platform/SettingsStore.h"
#include "script/VariableAccess.h"
#include "shell/PlayerAssembly.h"
#include "shell/StandaloneApp.h"

#include <memory>
#include <string>

#include <unistd.h>

namespace vx::test {

struct DesktopPlayer {
    DesktopPlayer(const std::string& settingsPath, std::unique_ptr<ExecutableImage> self)
        : settings(settingsPath),
          player([] { return std::make_unique<NullWaveSystem>(); }, SoundOutput::Device, events, settingsPath, window,
                 settings, std::move(self)),
          app(player.host),
          globals(player.assembly.globals())
    {
        app.setTraceSink([this](const char* text) { traced += std::string(text) + "\n"; });
    }
    std::string variable(const char* name)
    {
        std::string value;
        if (VariableAccess* access = app.variableAccess())
            access->getVariableText(app.levels(), name, value);
        return value;
    }
    // Plays frames, as the frame timer would, until done holds (or a few seconds passed).
    template <typename Done>
    void playUntil(Done done)
    {
        for (int i = 0; i < 3000 && !done(); ++i) {
            app.frameTimer().fire();
            window.dispatchPending();
            usleep(1000);
        }
    }

    NullWindowSystem window;
    WindowSystemNetworkEvents events{window};
    SettingsStore settings;
    AssembledPlayer<StandaloneApp> player;
    StandaloneApp& app;
    PlayerGlobals& globals;
    std::string traced;
};

}  // namespace vx::test
