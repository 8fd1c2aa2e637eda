#include "tools/headless/HeadlessPlayer.h"

#include "media/sound/MediaRegistry.h"
#include "media/sound/NullWaveDevice.h"
#include "media/sound/WaveDevice.h"
#include "media/video/DecodeClock.h"
#include "net/NetworkEvents.h"
#include "net/PlayerGlobals.h"
#include "net/SandboxLoads.h"
#include "platform/CameraSource.h"
#include "platform/SocketPollLoop.h"
#include "stream/Camera.h"
#include "stream/StorageServices.h"

#include <algorithm>

namespace vx {

struct HeadlessRunner::Loop {
    SocketPollLoop loop;
    PollLoopNetworkEvents events{loop};
};

HeadlessRunner::HeadlessRunner() : m_loop(std::make_unique<Loop>())
{
    // The virtual clock does not move while a frame is decoded: decoders that fit their
    // post-processing to the time a frame takes always find time for all of it.
    video::setDecodeClock([]() -> uint32_t { return 0; });
}

HeadlessRunner::~HeadlessRunner() = default;

SocketPollLoop& HeadlessRunner::pollLoop() { return m_loop->loop; }

NetworkEvents& HeadlessRunner::networkEvents() { return m_loop->events; }

PlayerAssembly::WaveSystemFactory HeadlessRunner::soundSystem() { return SoundCapture::nullSoundSystem; }

ProcessMixer& HeadlessRunner::mixerOf(PlayerAssembly& assembly) { return *assembly.globals().mixer(); }

void HeadlessRunner::tick(NullHost& host, PlayerAssembly& assembly, SoundCapture& capture)
{
    // The clock moves in the steps of the frame timer the core asked for (a tenth of the
    // frame interval), the core ticking after each as in the window: the frame comes with
    // the step at which it is due, and timers faster than the frame rate fire in between.
    const uint32_t interval = static_cast<uint32_t>(std::max(1, host.frameInterval()));
    const uint32_t period = host.window().timerRunning && !host.window().timerPeriods.empty() && host.window().timerPeriods.back() > 0
                                ? static_cast<uint32_t>(host.window().timerPeriods.back())
                                : std::max<uint32_t>(1, interval / 10);
    // A host whose clock reads cost time may pass the interval sooner: the tick ends when
    // the virtual time has.
    const uint32_t start = host.virtualNow();
    auto passed = [&] { return host.virtualNow() - start; };  // wraps with the clock
    // The synthetic microphones hear the virtual time too; their threads catch up with
    // what they heard before each step, so what a step sees does not depend on the
    // machine's speed either.
    MediaRegistry* media = assembly.globals().media();
    auto* microphones = media ? dynamic_cast<NullWaveSystem*>(&media->inputSystem()) : nullptr;
    if (microphones)
        media->settleMicrophones(kLoadWaitMs);
    while (passed() < interval) {
        const uint32_t step = std::min(period, interval - passed());
        host.advanceClock(step);
        m_elapsedMs += step;
        m_deviceClock = host.virtualNow();
        capture.playUntil(m_elapsedMs);
        if (microphones) {
            // A capture a script started during the last step hears this one.
            media->settleMicrophones(kLoadWaitMs, true);
            microphones->advanceInputs(step);
            // Every step plays what the microphones made of what they heard in it: an
            // event a step delivers reads the level of the step's last block.
            media->settleMicrophones(kLoadWaitMs);
        }
        if (passed() >= interval) {
            settleLoads(assembly.requests(), m_loop->loop, kLoadWaitMs);
            // Connections being opened and calls awaiting their answers are waited for the
            // same way.
            if (StorageServices* storage = assembly.storage())
                storage->connections().settle(kLoadWaitMs);
        }
        // Streams read what has arrived of their files before every step, so what a step
        // shows does not depend on the machine's speed.
        // Cameras deliver the frame of the moment the same way.
        if (StorageServices* storage = assembly.storage()) {
            storage->streams().settle(kLoadWaitMs);
            storage->cameras().settle(kLoadWaitMs);
        }
        host.doPlay();
        if (host.quitPending()) {
            host.obeyQuit();
            break;
        }
    }
}

void HeadlessRunner::useSyntheticCameras(PlayerAssembly& assembly)
{
    assembly.setCameraSystem([this] { return platform::makeSyntheticCameraSystem([this] { return m_deviceClock.load(); }); });
}

void HeadlessRunner::useVirtualMicrophoneClock(PlayerAssembly& assembly)
{
    if (MediaRegistry* media = assembly.globals().media())
        media->setInputClock(this, [this] { return m_deviceClock.load(); });
}

void HeadlessRunner::releaseMicrophoneClock(PlayerAssembly& assembly)
{
    if (MediaRegistry* media = assembly.globals().media())
        media->clearInputClock(this);
}

bool HeadlessRunner::openUrl(NullHost& host, PlayerAssembly& assembly, const std::string& url)
{
    if (!PlayerAssembly::openRootMovieUrl(host, url))
        return false;
    settleLoads(assembly.requests(), m_loop->loop, kLoadWaitMs);
    MoviePlayer* root = host.level0();
    return root && root->intake().headerParsed();
}

}  // namespace vx
