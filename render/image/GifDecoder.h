#pragma once

// Reads the header of a GIF87a or GIF89a stream (the picture size) and decodes the
// stream's first image into a 32-bit bitmap the size of the logical screen. Animation
// frames after the first image, comments and application extensions are not used.

#include "render/bitmap/Palette.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx {

struct Bitmap;

class GifDecoder {
public:
    // Over the complete data (not owned). `target` null: the header only.
    GifDecoder(const uint8_t* data, size_t size, Bitmap* target);
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;
    ~GifDecoder();

    // The signature, the logical screen descriptor and the global colour table.
    bool readHeader();
    // Walks the blocks after the header and decodes the first image; true when it was
    // decoded. A failed decode leaves the target with what was decoded so far.
    bool readBlocks();

    uint16_t screenWidth() const { return m_screenWidth; }
    uint16_t screenHeight() const { return m_screenHeight; }

private:
    struct LzwTables;

    bool readByte(uint8_t& out);
    bool readBytes(size_t n, const uint8_t*& out);
    bool skipSubBlocks();
    bool readColourTable(int count, ColorList& table);
    bool decodeImage(int left, int top, int width, int height, const ColorList& table, bool interlaced);
    // The next data sub-block into the tables' block; false at the zero-length one or the
    // end of the data.
    bool nextSubBlock();

    size_t m_position = 0;
    size_t m_size = 0;
    const uint8_t* m_data = nullptr;
    Bitmap* m_target = nullptr;
    std::unique_ptr<LzwTables> m_lzw;
    uint16_t m_screenWidth = 0;
    uint16_t m_screenHeight = 0;
    uint8_t m_background = 0;
    uint16_t m_globalCount = 0;
    int16_t m_transparent = -1;
    ColorList m_global; // entries hold the file's red, green, blue bytes in their first three
};

} // namespace vx
