#include "media/video/CodecMemory.h"

#include "runtime/SizeClassHeap.h"

#include <cstring>

namespace vx::video {

void* codecAllocFilled(size_t size, uint8_t fill)
{
    void* p = codecAlloc(size);
    if (p)
        std::memset(p, fill, size);
    return p;
}

void* codecAllocAligned(size_t size, size_t alignment)
{
    if (alignment == 0 || alignment % 4 != 0 || size > SIZE_MAX - alignment)
        return nullptr;
    auto* raw = static_cast<uint8_t*>(codecAlloc(size + alignment));
    if (!raw)
        return nullptr;
    // The first multiple of the alignment above the raw start (1 to alignment bytes in).
    // The allocator's blocks are at least 4-aligned, so the word before it lies inside.
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start / alignment + 1) * alignment;
    auto* result = raw + (aligned - start);
    uint32_t distance = static_cast<uint32_t>(result - 4 - raw);
    std::memcpy(result - 4, &distance, 4);
    return result;
}

void codecFreeAligned(void* p)
{
    if (!p)
        return;
    auto* bytes = static_cast<uint8_t*>(p);
    uint32_t distance;
    std::memcpy(&distance, bytes - 4, 4);
    codecFree(bytes - 4 - distance);
}

}  // namespace vx::video
