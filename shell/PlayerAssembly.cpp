#include "shell/PlayerAssembly.h"

#include "movie/CorePlayer.h"
#include "net/NetworkEvents.h"
#include "net/SandboxLoads.h"
#include "script/LoadNatives.h"
#include "stream/StorageServices.h"
#include "text/field/TextFieldServices.h"
#include "text/glyph/StaticTextDevice.h"

namespace vx {

PlayerAssembly::PlayerAssembly(PlayerGlobals::SoundSystemFactory waveSystem, SoundOutput output,
                               NetworkEvents& networkEvents, std::string settingsPath)
{
    // The shared state is held from here to the end, so the mixer is there before the
    // movie's sound that plays on it and after the host that starts sounds.
    m_globals.setSoundSystemFactory(std::move(waveSystem));
    m_globals.setUserSettingsPath(std::move(settingsPath));
    m_globals.acquire();
    // Text fields and static text in device fonts are drawn by the render build through
    // hooks the whole process shares; installing them again changes nothing.
    installTextFields();
    StaticTextDevice::install();
    m_previousEvents = vx::networkEvents();
    setNetworkEvents(&networkEvents);
    ProcessMixer* mixer = m_globals.mixer();
    if (mixer && (output == SoundOutput::SteppedByHost || mixer->audible()))
        m_sound = std::make_unique<MovieSound>(mixer->mixer(), mixer->lock());
}

PlayerAssembly::~PlayerAssembly()
{
    // The host is gone: its sounds were stopped by its teardown.
    m_sound.reset();
    setNetworkEvents(m_previousEvents);
    m_globals.release();
}

void PlayerAssembly::attach(CorePlayer& host)
{
    host.setScriptRunner(&m_scripts);
    host.setSoundServices(m_sound.get());
    installSandbox(host, m_requests, &m_globals);
    LoadActions::install(host, m_scripts.sandbox());
    m_storage = std::make_unique<StorageServices>(host, m_scripts.sandbox(), &m_globals);
}

void PlayerAssembly::detach(CorePlayer& host)
{
    // Every shared object is written while the host still stands.
    m_storage.reset();
    // Loader threads must not call into a host that is going.
    m_requests.cancelAndWait(&host);
}

}  // namespace vx
