#pragma once

// Sound output and capture through SDL2. An output plays queued buffers in order and
// reports each one when the device has taken all of its bytes; it plays silence while
// nothing is queued. SDL converts any rate and sample format to the hardware's. Includes
// no system header.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class SdlAudioOutput {
public:
    using Done = std::function<void(uint32_t tag)>;

    // Null when the audio subsystem or the default device cannot be opened.
    static std::unique_ptr<SdlAudioOutput> open(uint32_t rate, uint32_t channels, uint32_t bits, Done done);
    ~SdlAudioOutput();

    void write(const uint8_t* data, uint32_t length, uint32_t tag);
    // Hands every queued buffer back as done, on the calling thread.
    void reset();

    struct State;

private:
    explicit SdlAudioOutput(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

class SdlAudioCapture {
public:
    using Data = std::function<void(const uint8_t* bytes, uint32_t length)>;

    // Opens the recording device of the index (in the order of sdlCaptureDeviceNames),
    // paused. Null on failure.
    static std::unique_ptr<SdlAudioCapture> open(uint32_t deviceIndex, uint32_t rate, uint32_t channels,
                                                 uint32_t bits, Data data);
    ~SdlAudioCapture();
    void setRunning(bool running);

    struct State;

private:
    explicit SdlAudioCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Whether SDL can open sound devices at all here.
bool sdlAudioAvailable();
// Whether the default output device opens now (it is closed again at once); false with
// the reason. The sound libraries' own complaints about a missing device are kept off
// standard error: the caller says it once, in its own words.
bool sdlOutputDeviceOpens(std::string& why);
std::vector<std::string> sdlCaptureDeviceNames();

}  // namespace vx
