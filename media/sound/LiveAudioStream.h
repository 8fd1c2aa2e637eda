#pragma once

// A live audio stream as the process's media registry lists it: the echo suppression of
// the microphones asks whether any is still audible.

namespace vx {

class LiveAudioStream {
public:
    virtual ~LiveAudioStream() = default;
    // True once the stream's last message was its end.
    virtual bool hasEnded() = 0;
};

}  // namespace vx
