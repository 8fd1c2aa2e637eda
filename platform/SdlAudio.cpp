/*
 * Plays and records sound through SDL, whose audio thread runs the two State::callback functions.
 * For output, write queues a buffer, the callback copies it into the device's stream, and done
 * reports its tag once its last byte is taken or reset hands it back. For capture, each block goes
 * straight to the data function. Every successful open holds the audio subsystem until the
 * destructor, which closes the device before anything the callback uses goes away.
 */
#include "platform/SdlAudio.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>

namespace vx {

namespace {

// Each user holds the audio subsystem open; SDL counts the holds itself. SDL's own
// handlers of interrupt and terminate signals are not installed: they would only post a
// quit event that nobody reads, and the player would no longer end on Ctrl+C or a kill.
bool holdAudio()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
void releaseAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

SDL_AudioSpec specFor(uint32_t rate, uint32_t channels, uint32_t bits)
{
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = static_cast<int>(rate);
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    // About 20 ms per device period: small enough for the mixer's buffers of ~46 ms.
    uint32_t frames = rate / 50;
    // Rounds up to a power of two, at least 256: 44100 / 50 = 882 gives 1024 frames, about 23 ms,
    // and 8000 / 50 = 160 gives 256.
    uint32_t power = 256;
    while (power < frames)
        power <<= 1;
    want.samples = static_cast<Uint16>(power);
    return want;
}

}  // namespace

struct SdlAudioOutput::State {
    SDL_AudioDeviceID device = 0;
    Uint8 silence = 0;
    std::mutex lock;  // guards the queue only; never held while calling back
    struct Pending {
        // Not a copy: the caller's bytes must stay valid until the tag is reported.
        const uint8_t* data;
        uint32_t length;
        uint32_t tag;
        uint32_t used;
    };
    std::deque<Pending> queue;
    Done done;

    static void callback(void* user, Uint8* stream, int length)
    {
        State* s = static_cast<State*>(user);
        uint32_t tags[64];
        uint32_t finished = 0;
        uint32_t wanted = static_cast<uint32_t>(length);
        {
            std::lock_guard<std::mutex> guard(s->lock);
            // Fills the stream across buffer borders: with 1000 and 3000 bytes queued and 4096
            // wanted, both buffers finish and 96 bytes of silence follow. The limit of 64 keeps
            // tags within its bounds.
            while (wanted > 0 && !s->queue.empty() && finished < 64) {
                Pending& p = s->queue.front();
                uint32_t n = p.length - p.used < wanted ? p.length - p.used : wanted;
                std::memcpy(stream, p.data + p.used, n);
                stream += n;
                wanted -= n;
                p.used += n;
                if (p.used == p.length) {
                    tags[finished++] = p.tag;
                    s->queue.pop_front();
                }
            }
        }
        if (wanted > 0)
            std::memset(stream, s->silence, wanted);  // starving: the mixer adds a buffer
        // Called after the lock is released, because done may call write, which takes the same
        // mutex and would deadlock.
        for (uint32_t i = 0; i < finished; ++i)
            s->done(tags[i]);
    }
};

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::open(uint32_t rate, uint32_t channels, uint32_t bits, Done done)
{
    if (!holdAudio())
        return nullptr;
    auto state = std::make_unique<State>();
    state->done = std::move(done);
    SDL_AudioSpec want = specFor(rate, channels, bits);
    want.callback = &State::callback;
    want.userdata = state.get();
    SDL_AudioSpec have;
    state->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (state->device == 0) {
        releaseAudio();
        return nullptr;
    }
    state->silence = have.silence;
    // SDL opens devices paused; silence has to be set before the callback can run.
    SDL_PauseAudioDevice(state->device, 0);
    return std::unique_ptr<SdlAudioOutput>(new SdlAudioOutput(std::move(state)));
}

SdlAudioOutput::SdlAudioOutput(std::unique_ptr<State> state) : m_state(std::move(state)) {}

SdlAudioOutput::~SdlAudioOutput()
{
    // With the device closed, no callback can touch the queue or State any more, and reset then
    // reports the buffers that were not finished.
    SDL_CloseAudioDevice(m_state->device);  // waits for a running callback to return
    reset();
    releaseAudio();
}

void SdlAudioOutput::write(const uint8_t* data, uint32_t length, uint32_t tag)
{
    if (!length) {
        m_state->done(tag);
        return;
    }
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->queue.push_back(State::Pending{data, length, tag, 0});
}

void SdlAudioOutput::reset()
{
    std::deque<State::Pending> handedBack;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // The swap empties the queue under the lock and the reports follow without it, so done may
        // call write. A buffer that was partly played is handed back too, and its rest is dropped.
        handedBack.swap(m_state->queue);
    }
    for (const State::Pending& p : handedBack)
        m_state->done(p.tag);
}

struct SdlAudioCapture::State {
    SDL_AudioDeviceID device = 0;
    Data data;

    static void callback(void* user, Uint8* stream, int length)
    {
        State* s = static_cast<State*>(user);
        s->data(stream, static_cast<uint32_t>(length));
    }
};

std::unique_ptr<SdlAudioCapture> SdlAudioCapture::open(uint32_t deviceIndex, uint32_t rate, uint32_t channels,
                                                       uint32_t bits, Data data)
{
    if (!holdAudio())
        return nullptr;
    auto state = std::make_unique<State>();
    state->data = std::move(data);
    SDL_AudioSpec want = specFor(rate, channels, bits);
    want.callback = &State::callback;
    want.userdata = state.get();
    const char* name = nullptr;
    // An index past the end leaves name null, which asks SDL for its default recording device.
    if (static_cast<int>(deviceIndex) < SDL_GetNumAudioDevices(1))
        name = SDL_GetAudioDeviceName(static_cast<int>(deviceIndex), 1);
    SDL_AudioSpec have;
    state->device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (state->device == 0) {
        releaseAudio();
        return nullptr;
    }
    return std::unique_ptr<SdlAudioCapture>(new SdlAudioCapture(std::move(state)));
}

SdlAudioCapture::SdlAudioCapture(std::unique_ptr<State> state) : m_state(std::move(state)) {}

SdlAudioCapture::~SdlAudioCapture()
{
    SDL_CloseAudioDevice(m_state->device);
    releaseAudio();
}

void SdlAudioCapture::setRunning(bool running) { SDL_PauseAudioDevice(m_state->device, running ? 0 : 1); }

bool sdlAudioAvailable()
{
    if (!holdAudio())
        return false;
    releaseAudio();
    return true;
}

bool sdlOutputDeviceOpens(std::string& why)
{
    // The sound library may write lines of its own to standard error for every device it
    // fails to open; they go to the null device for the length of the probe.
    std::fflush(stderr);
    const int saved = dup(2);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Descriptor 2 belongs to the whole process, so other threads' error output is silenced during
    // the probe as well. If either descriptor is missing, the probe runs without the redirection.
    if (saved >= 0 && quiet >= 0)
        dup2(quiet, 2);
    bool opened = false;
    if (!holdAudio()) {
        why = SDL_GetError();
    } else {
        SDL_AudioSpec want = specFor(44100, 2, 16);
        SDL_AudioSpec have;
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device != 0) {
            SDL_CloseAudioDevice(device);
            opened = true;
        } else {
            why = SDL_GetError();
        }
        releaseAudio();
    }
    // Flushed while still redirected, so buffered text goes to the null device and not to the
    // restored stream.
    std::fflush(stderr);
    if (saved >= 0 && quiet >= 0)
        dup2(saved, 2);
    if (saved >= 0)
        close(saved);
    if (quiet >= 0)
        close(quiet);
    return opened;
}

std::vector<std::string> sdlCaptureDeviceNames()
{
    std::vector<std::string> names;
    if (!holdAudio())
        return names;
    int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        // A device without a name still gets an entry, because a position in this list is the
        // index SdlAudioCapture::open takes.
        names.emplace_back(name ? name : "");
    }
    releaseAudio();
    return names;
}

}  // namespace vx
