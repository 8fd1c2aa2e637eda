// vexil-headless: plays a movie as level 0 on the null host for a number of frames,
// each tick advancing the virtual clock by one frame interval.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/PlayerGlobals.h"
#include "net/NetworkEvents.h"
#include "net/SandboxLoads.h"
#include "platform/SocketPollLoop.h"
#include "script/LoadNatives.h"
#include "script/PlayerScriptRunner.h"
#include "stream/StorageServices.h"
#include "text/field/TextFieldServices.h"
#include "text/glyph/StaticTextDevice.h"
#include "tools/headless/NullHost.h"
#include "tools/headless/SoundCapture.h"
#include "tools/headless/StageSnapshot.h"

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: vexil-headless [--frames N] [--trace] [--display-list] [--png FILE] [--wav FILE] [--answer yes|no] MOVIE\n"
                 "  --answer: how the player's questions (storage, camera and microphone, cross-domain) are\n"
                 "            answered, since no one can click (default no)\n");
}

// A file: URL becomes its path (percent escapes decoded); anything else is a path.
std::string pathOf(const std::string& movie)
{
    if (movie.compare(0, 5, "file:") != 0)
        return movie;
    std::string rest = movie.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        rest = rest.substr(2);
        const size_t slash = rest.find('/');
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

} // namespace

// How long a frame waits for the loads in flight.
constexpr uint32_t kLoadWaitMs = 10000;

int main(int argc, char** argv)
{
    long frames = 1;
    bool trace = false;
    bool displayList = false;
    const char* png = nullptr;
    const char* wav = nullptr;
    const char* movie = nullptr;
    bool answerYes = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || frames < 0) {
                std::fprintf(stderr, "vexil-headless: bad frame count: %s\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--trace") == 0) {
            trace = true;
        } else if (std::strcmp(a, "--display-list") == 0) {
            displayList = true;
        } else if (std::strcmp(a, "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else if (std::strcmp(a, "--wav") == 0 && i + 1 < argc) {
            wav = argv[++i];
        } else if (std::strcmp(a, "--answer") == 0 && i + 1 < argc) {
            const char* answer = argv[++i];
            if (std::strcmp(answer, "yes") != 0 && std::strcmp(answer, "no") != 0) {
                std::fprintf(stderr, "vexil-headless: --answer takes yes or no, not %s\n", answer);
                return 2;
            }
            answerYes = std::strcmp(answer, "yes") == 0;
        } else if (a[0] == '-' && a[1] != 0) {
            usage();
            return 2;
        } else if (!movie) {
            movie = a;
        } else {
            usage();
            return 2;
        }
    }
    if (!movie) {
        usage();
        return 2;
    }
    const std::string path = pathOf(movie);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vexil-headless: cannot open %s\n", movie);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // The process's shared state; its mixer, stepped by the sound capture, plays every
    // sound. Held from here so the mixer is there before the capture that uses it.
    vx::PlayerGlobals globals;
    globals.setSoundSystemFactory(vx::SoundCapture::nullSoundSystem);
    globals.acquire();
    struct Hold {
        vx::PlayerGlobals& globals;
        ~Hold() { globals.release(); }
    } hold{globals};
    vx::PlayerScriptRunner scripts;  // outlives the player that runs it
    vx::SoundCapture sound(*globals.mixer());  // outlives the player whose sounds it plays
    // Loads the movie starts: the registry outlives the player whose loads it lists, and
    // network transfers report to a poll loop run between frames.
    vx::RequestRegistry registry;
    vx::SocketPollLoop loop;
    vx::PollLoopNetworkEvents networkEvents(loop);
    vx::setNetworkEvents(&networkEvents);
    struct UnsetEvents {
        ~UnsetEvents() { vx::setNetworkEvents(nullptr); }
    } unsetEvents;
    vx::NullHost host(&globals);
    if (wav)
        host.setSoundServices(&sound.services());
    host.setScriptRunner(&scripts);
    vx::installSandbox(host, registry, &globals);
    vx::LoadActions::install(host, scripts.sandbox());
    vx::installTextFields();
    vx::StaticTextDevice::install();
    // Shared objects and settings; the questions they ask are answered as --answer says.
    vx::StorageServices storage(host, scripts.sandbox(), &globals);
    storage.settings().setAutomaticAnswer(answerYes);
    if (trace) {
        host.setTraceSink([](const char* text) {
            std::fputs(text, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
    }
    if (!host.openRootMovieBytes(bytes.data(), bytes.size(), movie)) {
        std::fprintf(stderr, "vexil-headless: %s is not a playable movie (bad header)\n", movie);
        return 1;
    }

    auto report = [&]() {
        if (!displayList)
            return;
        std::printf("frame %d\n", host.level0()->frame() + 1);
        std::fputs(vx::describeDisplayList(host.display()).c_str(), stdout);
        std::fflush(stdout);
    };
    // The first frame shows once the movie is in; every further frame is one tick.
    if (frames > 0)
        report();
    for (long f = 1; f < frames; ++f) {
        host.advanceClock(static_cast<uint32_t>(host.frameInterval()));
        if (wav)
            sound.playUntil(uint64_t(f) * uint32_t(host.frameInterval()));
        // A frame waits (up to a limit) for the loads the movie started, so runs with
        // loads give the same frames every time.
        vx::settleLoads(registry, loop, kLoadWaitMs);
        host.doPlay();
        if (host.quitPending()) {
            std::fprintf(stderr, "vexil-headless: the movie is damaged; playing stopped\n");
            return 1;
        }
        report();
    }
    if (wav && !sound.writeWav(wav, uint64_t(std::max(frames, 0L)) * uint32_t(host.frameInterval()))) {
        std::fprintf(stderr, "vexil-headless: cannot write %s\n", wav);
        return 1;
    }
    if (png && !vx::renderStageToPng(host, png)) {
        std::fprintf(stderr, "vexil-headless: cannot write %s\n", png);
        return 1;
    }
    return 0;
}
