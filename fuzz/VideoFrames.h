#pragma once

// Fuzz input of the video decoders: a sequence of frames, each a 16-bit big-endian length
// and that many bytes (a length past the end takes what is left).

#include <cstddef>
#include <cstdint>

namespace vx::fuzzvideo {

template <typename Frame>
void forEachFrame(const uint8_t* data, size_t size, const Frame& frame)
{
    size_t at = 0;
    for (int32_t count = 0; at + 2 <= size && count < 64; ++count) {
        size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        frame(data + at, length);
        at += length;
    }
}

}  // namespace vx::fuzzvideo
