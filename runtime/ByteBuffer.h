#pragma once

// A plain byte buffer {data, used, size} whose storage comes from memAlloc.

#include <cstdint>

namespace vx {

struct ByteBuffer {
    uint8_t* data = nullptr;
    uint32_t used = 0;
    uint32_t size = 0;

    // Allocates `size` bytes (not cleared) when size is not 0. When memory runs out the
    // buffer is left without data and with size 0, so it never claims room it lacks.
    explicit ByteBuffer(uint32_t size = 0);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
};

}  // namespace vx
