#pragma once

// The bitmap tags of the writer: JPEG pictures with their own tables or the movie's
// shared ones, full JPEG tags carrying JPEG, PNG or GIF bytes, JPEG with a zlib-packed
// alpha plane, and the zlib-packed lossless forms.

#include "tools/writer/MovieWriter.h"

#include <cstdint>
#include <vector>

namespace vx {

// A JPEG stream cut into its tables (start marker, quantisation and Huffman tables, end
// marker) and the rest (start marker, every other segment, the scans, end marker). False
// when the bytes are not a JPEG stream.
bool splitJpegTables(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& tables, std::vector<uint8_t>& picture);

// SharedJpegTables (8).
void writeJpegTables(TimelineWriter& t, const std::vector<uint8_t>& tables);
// JpegImage (6): a picture without tables, decoded with the shared ones.
void writeJpegImage(TimelineWriter& t, uint16_t id, const std::vector<uint8_t>& picture);
// JpegImageFull (21): JPEG, PNG or GIF bytes as they are.
void writeImageFull(TimelineWriter& t, uint16_t id, const std::vector<uint8_t>& image);
// JpegImageAlpha (35): the image, then width x height alpha bytes packed with zlib.
void writeImageAlpha(TimelineWriter& t, uint16_t id, const std::vector<uint8_t>& image,
                     const std::vector<uint8_t>& alpha);

// LosslessImage (20) or LosslessImageAlpha (36, `withAlpha`): format 3 (indices into
// `colours`, 0xAARRGGBB; alpha written only with alpha), 4 (16-bit 5-5-5 values) or 5
// (0xAARRGGBB words, premultiplied with alpha, the top byte 255 without). `pixels` holds
// width x height values row by row; rows are padded to 4 bytes and packed with zlib.
void writeLossless(TimelineWriter& t, uint16_t id, bool withAlpha, uint8_t format, uint16_t width, uint16_t height,
                   const std::vector<uint32_t>& colours, const std::vector<uint32_t>& pixels);

} // namespace vx
