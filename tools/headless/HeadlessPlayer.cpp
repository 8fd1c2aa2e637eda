#include "tools/headless/HeadlessPlayer.h"

#include "media/sound/WaveDevice.h"
#include "net/NetworkEvents.h"
#include "net/PlayerGlobals.h"
#include "net/SandboxLoads.h"
#include "platform/SocketPollLoop.h"
#include "stream/StorageServices.h"

namespace vx {

struct HeadlessRunner::Loop {
    SocketPollLoop loop;
    PollLoopNetworkEvents events{loop};
};

HeadlessRunner::HeadlessRunner() : m_loop(std::make_unique<Loop>()) {}

HeadlessRunner::~HeadlessRunner() = default;

SocketPollLoop& HeadlessRunner::pollLoop() { return m_loop->loop; }

NetworkEvents& HeadlessRunner::networkEvents() { return m_loop->events; }

PlayerAssembly::WaveSystemFactory HeadlessRunner::soundSystem() { return SoundCapture::nullSoundSystem; }

ProcessMixer& HeadlessRunner::mixerOf(PlayerAssembly& assembly) { return *assembly.globals().mixer(); }

void HeadlessRunner::tick(NullHost& host, PlayerAssembly& assembly, SoundCapture& capture)
{
    const uint32_t interval = static_cast<uint32_t>(host.frameInterval());
    host.advanceClock(interval);
    m_elapsedMs += interval;
    capture.playUntil(m_elapsedMs);
    settleLoads(assembly.requests(), m_loop->loop, kLoadWaitMs);
    // Connections being opened and calls awaiting their answers are waited for the same way.
    if (StorageServices* storage = assembly.storage())
        storage->connections().settle(kLoadWaitMs);
    host.doPlay();
    if (host.quitPending())
        host.obeyQuit();
}

}  // namespace vx
