#pragma once

// The file version of a Windows executable image (a PE file): the fixed file information
// of its version resource, as "a.b.c.d" (the high and low 16 bits of the most significant
// and then of the least significant version word). Every offset and size read from the
// file is checked against the file's size and against the part that holds it; anything
// out of place means the file has no version.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vx {

// Reads up to count bytes at offset into buffer; how many were read.
using ImageReader = std::function<size_t(uint64_t offset, void* buffer, size_t count)>;

std::optional<std::string> peFileVersion(uint64_t fileSize, const ImageReader& read);
// The same over bytes in memory.
std::optional<std::string> peFileVersion(const uint8_t* bytes, size_t count);

}  // namespace vx
