#pragma once
// A minimal PNG encoder for tools and tests: 8-bit RGB or RGBA from 0xAARRGGBB words,
// one deflate stream, no filtering.

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Writes `height` rows of `width` words; with `withAlpha` the alpha byte is kept (RGBA),
// otherwise it is dropped (RGB). Answers false when the file cannot be written.
bool writePngFile(const std::string& path, const uint32_t* pixels, int width, int height, bool withAlpha);

} // namespace vx

namespace vx {

// Reads back what writePngFile wrote (8-bit RGB or RGBA, unfiltered rows) as 0xAARRGGBB
// words (alpha 255 for RGB); false for anything else.
bool readPngFile(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height);

} // namespace vx
