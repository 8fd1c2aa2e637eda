#pragma once

// The lossless codec of recorded screen content (codec ids 3 and 6). The picture is a grid
// of blocks; each frame carries, per block, nothing (unchanged) or the block's pixels
// compressed with zlib. The second version adds a 128-colour palette with 15-bit colours,
// differential rows and zlib streams primed with the block's previous contents.
//
// The decoder keeps every block's last pixels and redraws the whole grid into the video
// object's 32-bit bitmap after every frame; it never supplies pixels on demand. A frame
// that fails keeps the blocks decoded before the failure and is not drawn; a frame of
// another geometry that fails leaves the grid as it was.

#include "media/video/VideoDecoder.h"

#include <cstdint>
#include <vector>

namespace vx::video {

// Block flags of the second version.
inline constexpr uint8_t kScreenBlockPrimed = 1;       // raw deflate, previous data as dictionary
inline constexpr uint8_t kScreenBlockZlibPrimed = 2;   // the primed path with a zlib header
inline constexpr uint8_t kScreenBlockDifferential = 4; // only some rows are coded
inline constexpr uint8_t kScreenBlockPalette = 0x10;   // colour coding 2: palette codes

extern const uint32_t kScreenVideoDefaultPalette[128];

class ScreenVideoDecoder final : public VideoDecoder {
public:
    int32_t codecId(int32_t index) const override
    {
        return index == 0 ? kCodecScreenVideo : index == 1 ? kCodecScreenVideo2 : -1;
    }
    bool decodeMessage(VideoObject* object, const uint8_t* payload, size_t length, bool allowOnDemand) override
    {
        return decodePacket(object, payload, length);
    }
    bool decodeFrameTag(VideoObject* object, const uint8_t* data, size_t length) override
    {
        return decodePacket(object, data, length);
    }
    bool isKeyFrame(VideoObject*, const uint8_t* data, size_t length) override
    {
        return length > 4 && (data[0] >> 4) == kVideoKeyFrame;
    }

    // Decodes a packet into the blocks; answers the bytes consumed or -1.
    int32_t decodeFrame(const uint8_t* packet, size_t length, int32_t codec);
    // Draws the grid into a 32-bit bitmap (nothing for a format-6 one).
    void drawBlocks(VideoBitmap& bitmap) const;
    // The grid as 0xFFRRGGBB pixels, top row first (for tests and tools).
    std::vector<uint32_t> picture() const;

    int32_t imageWidth() const { return m_width; }
    int32_t imageHeight() const { return m_height; }
    const uint32_t* palette() const { return m_palette.empty() ? nullptr : m_palette.data(); }

private:
    struct Block {
        std::vector<uint8_t> pixels;      // rows from the bottom, 3 bytes per pixel (capacity sized)
        size_t length = 0;                // bytes of pixel data
        std::vector<uint8_t> lastPixels;  // the last fully decoded pixels
        std::vector<uint8_t> lastCodes;   // the last decompressed palette codes
        int32_t width = 0;
        int32_t height = 0;
        uint8_t flags = 0;
        int32_t firstRow = 0;
        int32_t rowCount = 0;
        bool updated = false;
    };

    // The grid with its geometry, kept aside while a packet of another geometry decodes.
    struct Grid {
        std::vector<Block> blocks;
        std::vector<uint8_t> scratch;
        int32_t width = 0, height = 0, columns = 0, rows = 0, blockWidth = 64, blockHeight = 64;
    };

    bool decodePacket(VideoObject* object, const uint8_t* data, size_t length);
    Grid takeGrid();
    void restoreGrid(Grid&& grid);
    int32_t decodeBlockSets(const uint8_t* packet, size_t length, int32_t codec);
    bool setGeometry(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight);
    int32_t decodeBlocks(const uint8_t* data, size_t length, int32_t codec);
    bool decodeBlockV2(Block& block, const uint8_t* data, size_t length);
    bool decodePrimedBlock(Block& block, const uint8_t* data, size_t length);
    size_t decodeColorCodes(const uint8_t* codes, size_t count, uint8_t* out, size_t maxPixels) const;
    int32_t readPalette(const uint8_t* data, size_t length);
    size_t capacity() const;

    std::vector<uint32_t> m_colorTable;  // 15-bit colours, built on first use of version 2
    std::vector<uint32_t> m_palette;     // 128 colours 0x00RRGGBB
    std::vector<uint8_t> m_scratch;
    int32_t m_width = 0, m_height = 0;
    int32_t m_columns = 0, m_rows = 0;
    int32_t m_blockWidth = 64, m_blockHeight = 64;
    std::vector<Block> m_grid;  // row 0 is the bottom band
};

}  // namespace vx::video
