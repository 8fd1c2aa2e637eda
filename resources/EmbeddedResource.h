#pragma once
// Bytes compiled into the program at build time (cmake/EmbedMovie.cmake): a movie made
// by our assembler, possibly stored zlib-compressed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

struct EmbeddedResource {
    const unsigned char* data;
    size_t size;          // bytes stored
    size_t inflatedSize;  // bytes after inflating (= size when not compressed)
    bool compressed;
};

// The resource's bytes as they were before embedding; empty if they cannot be inflated.
std::vector<uint8_t> resourceBytes(const EmbeddedResource& resource);

} // namespace vx
