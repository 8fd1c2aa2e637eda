#include "shell/PlayerAssembly.h"

#include "movie/CorePlayer.h"
#include "movie/MovieSound.h"
#include "net/NetworkEvents.h"
#include "net/PlayerGlobals.h"
#include "net/RequestRegistry.h"
#include "net/SandboxLoads.h"
#include "script/LoadNatives.h"
#include "script/PlayerScriptRunner.h"
#include "stream/StorageServices.h"
#include "text/field/TextFieldServices.h"
#include "text/glyph/StaticTextDevice.h"

namespace vx {

// In the order they are made; they go in reverse.
struct PlayerAssembly::Parts {
    PlayerGlobals globals;
    NetworkEvents* previousEvents = nullptr;
    RequestRegistry requests;             // outlives the host whose loads it lists
    PlayerScriptRunner scripts;           // outlives the host that runs it
    std::unique_ptr<MovieSound> sound;    // outlives the host whose sounds it plays
    std::unique_ptr<StorageServices> storage;  // made for the host, gone before it
};

PlayerAssembly::PlayerAssembly(WaveSystemFactory waveSystem, SoundOutput output, NetworkEvents& networkEvents,
                               std::string settingsPath)
    : m_parts(std::make_unique<Parts>())
{
    Parts& p = *m_parts;
    // The shared state is held from here to the end, so the mixer is there before the
    // movie's sound that plays on it and after the host that starts sounds.
    p.globals.setSoundSystemFactory(std::move(waveSystem));
    p.globals.setUserSettingsPath(std::move(settingsPath));
    p.globals.acquire();
    // Text fields and static text in device fonts are drawn by the render build through
    // hooks the whole process shares; installing them again changes nothing.
    installTextFields();
    StaticTextDevice::install();
    p.previousEvents = vx::networkEvents();
    setNetworkEvents(&networkEvents);
    ProcessMixer* mixer = p.globals.mixer();
    if (mixer && (output == SoundOutput::SteppedByHost || mixer->audible()))
        p.sound = std::make_unique<MovieSound>(mixer->mixer(), mixer->lock());
}

PlayerAssembly::~PlayerAssembly()
{
    Parts& p = *m_parts;
    // The host is gone: its sounds were stopped by its teardown.
    p.sound.reset();
    setNetworkEvents(p.previousEvents);
    p.globals.release();
}

void PlayerAssembly::attach(CorePlayer& host)
{
    Parts& p = *m_parts;
    host.setScriptRunner(&p.scripts);
    host.setSoundServices(p.sound.get());
    installSandbox(host, p.requests, &p.globals);
    LoadActions::install(host, p.scripts.sandbox());
    p.storage = std::make_unique<StorageServices>(host, p.scripts.sandbox(), &p.globals);
}

void PlayerAssembly::detach(CorePlayer& host)
{
    // Every shared object is written while the host still stands.
    m_parts->storage.reset();
    // Loader threads must not call into a host that is going.
    m_parts->requests.cancelAndWait(&host);
}

PlayerGlobals& PlayerAssembly::globals() { return m_parts->globals; }
SharedPlayerState* PlayerAssembly::sharedState() { return &m_parts->globals; }
RequestRegistry& PlayerAssembly::requests() { return m_parts->requests; }
PlayerScriptRunner& PlayerAssembly::scripts() { return m_parts->scripts; }
MovieSound* PlayerAssembly::sound() { return m_parts->sound.get(); }
StorageServices* PlayerAssembly::storage() { return m_parts->storage.get(); }

}  // namespace vx
