#pragma once

// The adapter over the system's MPEG audio decoder: feeds bytes, decodes one frame at a
// time, and reports the statuses the MP3 sound reader works with.

#include <cstdint>
#include <memory>

namespace vx {

class Mp3Library;

class Mp3Decoder {
public:
    enum Result : int {
        kDecoded = 0,
        kNeedMore = 1,
        kSyncLost = 2,
        kError = 3,
        kEndOfStream = 4,
    };

    // Opens one decoder instance; isOpen() is false when that failed.
    Mp3Decoder();
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    bool isOpen() const { return m_library != nullptr; }
    // Empties the input, clears an end-of-input mark, synchronises afresh.
    void reset();
    // Accepts up to the free input space; -1 (and the input marked finished) when there
    // is none.
    int32_t feed(uint32_t length, const uint8_t* bytes);
    // Decodes at most one frame. After a success that produced nothing, a loss of
    // synchronisation or the end of the stream, the input is marked finished. An error
    // closes the instance. Without an instance the result is kError.
    int decode(uint8_t* output, uint32_t space, uint32_t& produced, uint32_t* sampleRate = nullptr,
               uint32_t* channels = nullptr);

private:
    std::unique_ptr<Mp3Library> m_library;
};

}  // namespace vx
