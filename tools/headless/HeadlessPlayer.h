#pragma once

// The player without a window: the one assembly with a virtual clock (NullHost, on the
// headless window or a test's window derived from it), its sound mixed into a capture as
// the clock passes, and its network transfers reporting to a poll loop run between
// frames. vexil-headless, the test support, the fuzz targets and the benchmarks play
// movies through it.

#include "shell/PlayerAssembly.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/SoundCapture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace vx {

class ProcessMixer;
class SocketPollLoop;

// What every headless player has besides its host: the poll loop its transfers report
// to (made before the player) and the steps of a tick that do not depend on the host.
class HeadlessRunner {
public:
    // How long a frame waits for the loads in flight.
    static constexpr uint32_t kLoadWaitMs = 10000;

    SocketPollLoop& pollLoop();

protected:
    HeadlessRunner();
    ~HeadlessRunner();
    HeadlessRunner(const HeadlessRunner&) = delete;
    HeadlessRunner& operator=(const HeadlessRunner&) = delete;

    NetworkEvents& networkEvents();
    // The sound system the capture steps (SoundCapture::nullSoundSystem).
    static PlayerAssembly::WaveSystemFactory soundSystem();
    static ProcessMixer& mixerOf(PlayerAssembly& assembly);
    // One frame interval of the clock passes in the steps of the frame timer (a tenth of
    // the interval), the host ticking after each: the sound of that time is mixed, the
    // loads the movie started, connections being opened and calls awaiting their answers
    // are waited for before the frame's step (up to a limit, so runs with loads give the
    // same frames every time); a damaged movie's quit is obeyed at once.
    void tick(NullHost& host, PlayerAssembly& assembly, SoundCapture& capture);
    // The cameras of a headless player: the synthetic ones, on the host's virtual clock.
    void useSyntheticCameras(PlayerAssembly& assembly);
    // The microphones stamp what they send on the host's virtual clock while the player lives.
    void useVirtualMicrophoneClock(PlayerAssembly& assembly);
    void releaseMicrophoneClock(PlayerAssembly& assembly);
    // Starts loading the root movie from a URL and waits (up to the limit) until the
    // transfer is over; false when the load could not start or brought no movie.
    bool openUrl(NullHost& host, PlayerAssembly& assembly, const std::string& url);

public:
    // The virtual time passed since the start.
    uint64_t elapsedMs() const { return m_elapsedMs; }

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
    uint64_t m_elapsedMs = 0;
    std::atomic<uint32_t> m_deviceClock{0};  // the host's clock, as the camera and microphone threads read it
};

template <typename Host = NullHost>
class HeadlessPlayer : public HeadlessRunner {
public:
    // The host is made from the assembly's shared state and hostArgs. The per-user
    // settings are the player's own file (the tests point HOME at a folder of their own).
    template <typename... Args>
    explicit HeadlessPlayer(Args&&... hostArgs)
        : m_player(soundSystem(), SoundOutput::SteppedByHost, networkEvents(), std::string(),
                   std::forward<Args>(hostArgs)...),
          host(m_player.host),
          capture(mixerOf(m_player.assembly))
    {
        useSyntheticCameras(m_player.assembly);
        useVirtualMicrophoneClock(m_player.assembly);
    }
    ~HeadlessPlayer() { releaseMicrophoneClock(m_player.assembly); }

    bool open(const uint8_t* bytes, size_t n, const std::string& url)
    {
        return host.openRootMovieBytes(bytes, n, url);
    }
    // The root movie from an http, https or ftp URL, through the loader.
    bool openUrl(const std::string& url) { return HeadlessRunner::openUrl(host, m_player.assembly, url); }
    // One frame interval passes and the player ticks.
    void tick() { HeadlessRunner::tick(host, m_player.assembly, capture); }

    PlayerAssembly& assembly() { return m_player.assembly; }
    PlayerScriptRunner& scripts() { return m_player.assembly.scripts(); }
    RequestRegistry& requests() { return m_player.assembly.requests(); }

private:
    AssembledPlayer<Host> m_player;

public:
    Host& host;
    SoundCapture capture;  // after the player: it steps the assembly's mixer
};

}  // namespace vx
