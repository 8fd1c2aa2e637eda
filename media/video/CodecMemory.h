#pragma once

// The small memory routines the codecs share, over the player's allocator (codecAlloc).

#include <cstddef>
#include <cstdint>

namespace vx::video {

// A block of size bytes with every byte set to fill, or null.
void* codecAllocFilled(size_t size, uint8_t fill);

// A block of size bytes whose address is a multiple of alignment, or null. The alignment
// must be a multiple of 4 (else null). The distance from the raw block to the word before
// the answer is kept in that word; free with codecFreeAligned.
void* codecAllocAligned(size_t size, size_t alignment);
void codecFreeAligned(void* p);

}  // namespace vx::video
