#pragma once

// The one way a complete player is put together. The desktop window, the headless player,
// the tests, the fuzz targets and the benchmarks all build their player here; they differ
// only in what they pass in: their host (the core player with its window or none, and its
// clock), the sound system the process's mixer plays through, the loop that network
// transfers report to, and the per-user settings file.
//
// The assembly owns the process's shared player state, the request registry, the script
// runner and the movie's sound, and installs every service the core can be given, in one
// order: the text-field engine and static text in device fonts (process-wide), the loop
// of network events, then in the host the script runner, the sound, the sandbox with its
// loader, the get-URL actions and local storage with the settings. Going, it removes them
// in reverse: local storage writes its shared objects and leaves, the host's requests
// are cancelled while the host still stands, the host goes with every other service still in
// place (its teardown unloads movies, which runs script and sound hooks), then the loop
// of network events is handed back and the shared state released.
//
// It links no window system and no sound device: those come in from the caller.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace vx {

namespace platform {
class CameraSystem;
}

class CorePlayer;
class MovieSound;
class NetworkEvents;
class PlayerGlobals;
class PlayerScriptRunner;
class RequestRegistry;
class SharedPlayerState;
class StorageServices;
class WaveSystem;

// Who plays the mixer's output.
enum class SoundOutput {
    // The sound system's device, in real time; a system that plays nothing in real time
    // (no device) leaves the movie silent, its frames kept by the frame timer.
    Device,
    // The host steps the mixer with its own clock (the headless player's capture): the
    // movie's sound is always installed and stream sound paces the frames.
    SteppedByHost,
};

class PlayerAssembly {
public:
    // Makes the sound system the process's mixer plays through.
    using WaveSystemFactory = std::function<std::unique_ptr<WaveSystem>()>;

    // Every argument is needed: the process's mixer is made through waveSystem, transfers
    // report to networkEvents (which must outlive the assembly), and the sandbox keeps the
    // user's local-security answers in the settings file at settingsPath.
    PlayerAssembly(WaveSystemFactory waveSystem, SoundOutput output, NetworkEvents& networkEvents,
                   std::string settingsPath);
    ~PlayerAssembly();
    PlayerAssembly(const PlayerAssembly&) = delete;
    PlayerAssembly& operator=(const PlayerAssembly&) = delete;

    // Installs the player's services in the host (made with sharedState()).
    void attach(CorePlayer& host);
    // Before the host goes: its requests are failed and their workers waited for.
    void detach(CorePlayer& host);

    PlayerGlobals& globals();
    SharedPlayerState* sharedState();
    RequestRegistry& requests();
    PlayerScriptRunner& scripts();
    // The movie's sound on the process's mixer; null when nothing plays the mixer.
    MovieSound* sound();
    // The attached host's shared objects and settings; null when no host is attached.
    StorageServices* storage();
    // What the cameras are (before a movie first asks for one): by default the machine's
    // devices, or what the environment's VX_CAMERA chooses.
    using CameraSystemFactory = std::function<std::unique_ptr<platform::CameraSystem>()>;
    void setCameraSystem(CameraSystemFactory factory);

    // Whether the text names a movie the loader fetches (an http, https or ftp URL) rather than
    // a file the program reads itself.
    static bool isNetworkLocation(const std::string& location);
    // Unloads everything and starts loading the URL into level 0 through the loader, as a
    // movie's own load would; its query becomes variables of the movie. False when the
    // request could not be started.
    static bool openRootMovieUrl(CorePlayer& host, const std::string& url);

private:
    // The parts live out of line: the assembly's header stays light for the many test
    // programs and tools that include it.
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// An assembly with its host. The host is made after the assembly and goes before it; its
// constructor takes the assembly (when it wants more of it than the shared state), the
// shared state, or neither, then the arguments given here.
template <typename Host>
class AssembledPlayer {
public:
    template <typename... Args>
    AssembledPlayer(PlayerAssembly::WaveSystemFactory waveSystem, SoundOutput output, NetworkEvents& networkEvents,
                    std::string settingsPath, Args&&... hostArgs)
        : assembly(std::move(waveSystem), output, networkEvents, std::move(settingsPath)),
          host(makeHost(assembly, std::forward<Args>(hostArgs)...))
    {
        assembly.attach(host);
    }
    ~AssembledPlayer() { assembly.detach(host); }
    AssembledPlayer(const AssembledPlayer&) = delete;
    AssembledPlayer& operator=(const AssembledPlayer&) = delete;

    PlayerAssembly assembly;
    Host host;

private:
    template <typename... Args>
    static Host makeHost(PlayerAssembly& parts, Args&&... args)
    {
        if constexpr (std::is_constructible_v<Host, PlayerAssembly&, Args...>)
            return Host(parts, std::forward<Args>(args)...);
        else if constexpr (std::is_constructible_v<Host, SharedPlayerState*, Args...>)
            return Host(parts.sharedState(), std::forward<Args>(args)...);
        else
            return Host(std::forward<Args>(args)...);  // the assembly holds the shared state itself
    }
};

}  // namespace vx
