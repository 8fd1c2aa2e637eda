#pragma once

// The player without a window: the one assembly on a host with a virtual clock (NullHost
// or a test's host derived from it), its sound mixed into a capture as the clock passes,
// and its network transfers reporting to a poll loop run between frames. vexil-headless,
// the test support, the fuzz targets and the benchmarks play movies through it.

#include "net/NetworkEvents.h"
#include "net/SandboxLoads.h"
#include "platform/SocketPollLoop.h"
#include "shell/PlayerAssembly.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/SoundCapture.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vx {

// The loop comes before the player whose transfers report to it.
struct HeadlessLoop {
    SocketPollLoop loop;
    PollLoopNetworkEvents events{loop};
};

template <typename Host = NullHost>
class HeadlessPlayer : private HeadlessLoop {
public:
    // How long a frame waits for the loads in flight.
    static constexpr uint32_t kLoadWaitMs = 10000;

    // The host is made from the assembly's shared state and hostArgs. The per-user
    // settings are the player's own file (the tests point HOME at a folder of their own).
    template <typename... Args>
    explicit HeadlessPlayer(Args&&... hostArgs)
        : m_player(SoundCapture::nullSoundSystem, SoundOutput::SteppedByHost, events, std::string(),
                   std::forward<Args>(hostArgs)...),
          host(m_player.host),
          capture(*m_player.assembly.globals().mixer())
    {
    }
    HeadlessPlayer(const HeadlessPlayer&) = delete;
    HeadlessPlayer& operator=(const HeadlessPlayer&) = delete;

    bool open(const uint8_t* bytes, size_t n, const std::string& url)
    {
        return host.openRootMovieBytes(bytes, n, url);
    }
    // One frame interval passes: the sound of that time is mixed, the loads the movie
    // started are waited for (up to a limit, so runs with loads give the same frames every
    // time), and the player ticks. A damaged movie's quit is obeyed at once.
    void tick()
    {
        const uint32_t interval = static_cast<uint32_t>(host.frameInterval());
        host.advanceClock(interval);
        m_elapsedMs += interval;
        capture.playUntil(m_elapsedMs);
        settleLoads(requests(), loop, kLoadWaitMs);
        host.doPlay();
        if (host.quitPending())
            host.obeyQuit();
    }
    // The virtual time passed since the start.
    uint64_t elapsedMs() const { return m_elapsedMs; }

    PlayerAssembly& assembly() { return m_player.assembly; }
    PlayerScriptRunner& scripts() { return m_player.assembly.scripts(); }
    RequestRegistry& requests() { return m_player.assembly.requests(); }
    SocketPollLoop& pollLoop() { return loop; }

private:
    AssembledPlayer<Host> m_player;

public:
    Host& host;
    SoundCapture capture;  // after the player: it steps the assembly's mixer

private:
    uint64_t m_elapsedMs = 0;
};

}  // namespace vx
