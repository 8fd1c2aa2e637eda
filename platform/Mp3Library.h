#pragma once

// One instance of the system's MPEG audio decoder, fed bytes and asked for one frame at a
// time. Output is 16-bit signed native-endian samples at the stream's own rate and
// channel count. Includes no system header.

#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

namespace vx {

class Mp3Library {
public:
    enum class Status {
        Decoded,   // a frame (or a recoverable notice); produced may be 0
        NeedMore,  // input exhausted or still searching for a frame
        SyncLost,
        Error,
        End,       // the input was marked finished and is used up
    };

    // Null when the library cannot make an instance.
    static std::unique_ptr<Mp3Library> open();
    ~Mp3Library();

    // Empties the input, clears the end-of-input mark, starts synchronisation afresh.
    void reset();
    // Bytes the input buffer can still take.
    uint32_t freeSpace() const;
    // Copies up to the free space; returns the bytes accepted.
    uint32_t feed(const uint8_t* bytes, uint32_t length);
    // No more input will come.
    void endOfInput();
    bool inputEnded() const;
    // Decodes at most one frame into output (at most space bytes; the rest of a larger
    // frame comes with the next call).
    Status decodeFrame(uint8_t* output, uint32_t space, uint32_t& produced, uint32_t& sampleRate,
                       uint32_t& channels);

    struct State;

private:
    explicit Mp3Library(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// The library decoding a whole buffer on its own, for comparisons in tests and benchmarks:
// appends 16-bit samples to out and returns false when it fails to open.
bool mp3DecodeWhole(const uint8_t* bytes, size_t length, std::vector<int16_t>& samples, uint32_t& sampleRate,
                    uint32_t& channels);

}  // namespace vx
