#pragma once

// Checks the signature and header of a PNG stream (the picture size) and decodes the
// image into a premultiplied 32-bit bitmap. Every chunk's CRC-32 is verified; a chunk that
// fails it ends the stream there.

#include <cstddef>
#include <cstdint>

namespace vx {

struct Bitmap;

class PngDecoder {
public:
    // Over the complete data (not owned). `target` null: the header only.
    PngDecoder(const uint8_t* data, size_t size, Bitmap* target);
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // The signature and the IHDR chunk: sizes 1..2879, a known colour type and depth.
    bool readHeader();
    // Decodes the image after readHeader. A failed decode leaves the target in its state
    // at that point; a target that already has pixels is not touched.
    bool decode();

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    bool hasAlpha() const { return m_hasAlpha; }

    // The data length of the next chunk (type in `type`), leaving the position at its
    // data, or -1 for IEND, a CRC mismatch or a truncated chunk.
    int64_t readChunk(uint32_t& type);

private:
    struct Pass {
        uint32_t rowBytes = 0; // including the filter byte
        uint32_t rows = 0;
        uint32_t width = 0;
    };
    Pass passGeometry(int pass) const;
    // Converts one unfiltered row of a pass (its bytes after the filter byte) into the
    // bitmap.
    void storeRow(int pass, uint32_t y, const uint8_t* row, const Pass& geometry);

    Bitmap* m_target = nullptr;
    size_t m_position = 0;
    size_t m_size = 0;
    const uint8_t* m_data = nullptr;
    uint32_t m_transparentKey = 0;
    bool m_hasKey = false;
    bool m_hasAlpha = false;
    int m_interlace = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_colourType = 0;
    uint32_t m_depth = 0;
    uint32_t m_pixelBytes = 1;
    uint32_t m_palette[256] = {};
    uint8_t m_gamma[256] = {};
};

} // namespace vx
