#pragma once

// Screen-video packets of our own: both versions, with unchanged blocks, a palette block,
// palette-coded blocks, primed blocks and differential rows. The writer follows what the
// decoder keeps per block, so a stream's decoded pictures are known: expected() gives the
// picture the decoder must show after the last frame written.

#include <cstdint>
#include <vector>

namespace vx::testvideo {

enum class ScreenBlockCoding {
    Skip,          // size 0: unchanged
    Plain,         // zlib of 24-bit pixels
    Palette,       // version 2: palette and 15-bit colour codes
    Primed,        // version 2: raw deflate primed with the block's last full pixels
    Differential,  // version 2: only the rows that changed, zlib
};

class ScreenVideoWriter {
public:
    ScreenVideoWriter(int32_t version, int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight);

    // One packet for a picture of 0x00RRGGBB words, top row first. coding(col, row) picks
    // each block's coding (row 0 is the bottom band).
    template <typename Coding>
    std::vector<uint8_t> frame(const std::vector<uint32_t>& picture, bool keyFrame, const Coding& coding)
    {
        std::vector<ScreenBlockCoding> codings;
        for (int32_t row = 0; row < m_rows; ++row)
            for (int32_t col = 0; col < m_columns; ++col)
                codings.push_back(coding(col, row));
        return write(picture, keyFrame, codings);
    }
    std::vector<uint8_t> frame(const std::vector<uint32_t>& picture, bool keyFrame, ScreenBlockCoding all)
    {
        return frame(picture, keyFrame, [all](int32_t, int32_t) { return all; });
    }

    // Version 2: a palette block goes with the next frame (128 colours 0x00RRGGBB), or raw
    // palette bytes (to write a damaged one).
    void sendPalette(const std::vector<uint32_t>& colours);
    void sendPaletteBytes(const std::vector<uint8_t>& zlibData) { m_paletteBlock = zlibData; }

    // The picture the decoder shows after the frames written so far, 0xFFRRGGBB.
    std::vector<uint32_t> expected() const;

    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }

private:
    struct Block {
        int32_t x = 0, y = 0, width = 0, height = 0;  // y: first image row (top) of the block
        std::vector<uint8_t> shown;                    // what the decoder shows (bottom-up BGR)
        std::vector<uint8_t> lastPixels;               // the decoder's last full decode
        std::vector<uint8_t> lastCodes;
    };
    std::vector<uint8_t> write(const std::vector<uint32_t>& picture, bool keyFrame,
                               const std::vector<ScreenBlockCoding>& codings);
    std::vector<uint8_t> blockPixels(const std::vector<uint32_t>& picture, const Block& b) const;
    std::vector<uint8_t> paletteCodes(const std::vector<uint8_t>& pixels, std::vector<uint8_t>& decoded) const;

    int32_t m_version;
    int32_t m_width, m_height, m_blockWidth, m_blockHeight;
    int32_t m_columns, m_rows;
    std::vector<Block> m_blocks;
    std::vector<uint32_t> m_palette;
    std::vector<uint8_t> m_paletteBlock;
};

}  // namespace vx::testvideo
