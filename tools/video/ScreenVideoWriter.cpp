/*
 * Writes screen-video packets and tracks, for each block, what a decoder would then hold. A packet
 * is a header, for version 2 an optional palette, and then a 16-bit size and a body per block,
 * from the bottom band up. Each block keeps its visible pixels apart from its last full decode,
 * because primed and differential blocks refer to the latter. Since writing a packet changes this
 * state, frames must be decoded in the order they were written, and expected() describes the last
 * one.
 */
#include "tools/video/ScreenVideoWriter.h"

#include "media/video/ScreenVideoDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vx::testvideo {

namespace {

std::vector<uint8_t> zlibOf(const uint8_t* data, size_t size)
{
    // compress2 takes the capacity in this variable and replaces it with the size used, which then
    // trims the buffer.
    uLongf capacity = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(capacity);
    compress2(out.data(), &capacity, data, static_cast<uLong>(size), 6);
    out.resize(capacity);
    return out;
}

std::vector<uint8_t> rawDeflateOf(const std::vector<uint8_t>& data, const std::vector<uint8_t>& dictionary)
{
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum. The dictionary
    // must be set before any data is compressed, and the reader must prime its inflate with the
    // same bytes.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (!dictionary.empty())
        deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    // The buffer covers the worst case, so a single Z_FINISH call can complete the stream.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

void putU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

ScreenVideoWriter::ScreenVideoWriter(int32_t version, int32_t width, int32_t height, int32_t blockWidth,
                                     int32_t blockHeight)
    : m_version(version), m_width(width), m_height(height), m_blockWidth(blockWidth), m_blockHeight(blockHeight)
{
    // Rounding up keeps a partial block at the edge: width 40 with blocks of 16 gives three
    // columns, the last 8 wide.
    m_columns = (width + blockWidth - 1) / blockWidth;
    m_rows = (height + blockHeight - 1) / blockHeight;
    for (int32_t row = 0; row < m_rows; ++row)
        for (int32_t col = 0; col < m_columns; ++col) {
            Block b;
            b.x = col * blockWidth;
            b.width = std::min(blockWidth, width - b.x);
            b.height = std::min(blockHeight, height - row * blockHeight);
            // Block rows count from the bottom while y counts from the top. At height 24 with
            // blocks of 16, row 0 starts at y 8 and is 16 high, and row 1 starts at y 0 and is 8
            // high.
            b.y = height - (row * blockHeight + b.height);
            m_blocks.push_back(b);
        }
    m_palette.assign(video::kScreenVideoDefaultPalette, video::kScreenVideoDefaultPalette + 128);
}

// Holds the compressed palette, three bytes per colour with red first, until the next version 2
// packet. Only a full set of 128 colours also replaces the palette used for coding; another count
// is sent but leaves it as it was.
void ScreenVideoWriter::sendPalette(const std::vector<uint32_t>& colours)
{
    std::vector<uint8_t> bytes;
    for (uint32_t c : colours) {
        bytes.push_back(static_cast<uint8_t>(c >> 16));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
        bytes.push_back(static_cast<uint8_t>(c));
    }
    m_paletteBlock = zlibOf(bytes.data(), bytes.size());
    if (colours.size() == 128)
        m_palette = colours;
}

// Gives the block as blue, green, red bytes with the bottom row first, the layout shared by the
// block state and expected().
std::vector<uint8_t> ScreenVideoWriter::blockPixels(const std::vector<uint32_t>& picture, const Block& b) const
{
    std::vector<uint8_t> pixels;
    for (int32_t k = 0; k < b.height; ++k) {  // from the block's bottom row up
        int32_t y = b.y + b.height - 1 - k;
        for (int32_t x = 0; x < b.width; ++x) {
            uint32_t c = picture[static_cast<size_t>(y) * m_width + b.x + x];
            pixels.push_back(static_cast<uint8_t>(c));
            pixels.push_back(static_cast<uint8_t>(c >> 8));
            pixels.push_back(static_cast<uint8_t>(c >> 16));
        }
    }
    return pixels;
}

// A colour found in the palette takes one byte, its index below 128; any other takes two, marked
// by the top bit of the first. The decoded output gets the colours these codes stand for, since
// the two-byte form loses the low three bits of each channel.
std::vector<uint8_t> ScreenVideoWriter::paletteCodes(const std::vector<uint8_t>& pixels, std::vector<uint8_t>& decoded) const
{
    std::vector<uint8_t> codes;
    decoded.clear();
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        uint32_t colour = static_cast<uint32_t>(pixels[i + 2]) << 16 | static_cast<uint32_t>(pixels[i + 1]) << 8 | pixels[i];
        auto found = std::find(m_palette.begin(), m_palette.end(), colour);
        if (found != m_palette.end()) {
            codes.push_back(static_cast<uint8_t>(found - m_palette.begin()));
        } else {
            uint32_t r = pixels[i + 2] >> 3, g = pixels[i + 1] >> 3, b = pixels[i] >> 3;
            // 0xFF8040 gives the parts 31, 16 and 8, so code 0x7E08, written as 0xFE 0x08 and
            // decoded as 0xF88040.
            uint32_t code = r << 10 | g << 5 | b;
            codes.push_back(static_cast<uint8_t>(0x80 | code >> 8));
            codes.push_back(static_cast<uint8_t>(code));
            colour = r << 19 | g << 11 | b << 3;
        }
        decoded.push_back(static_cast<uint8_t>(colour));
        decoded.push_back(static_cast<uint8_t>(colour >> 8));
        decoded.push_back(static_cast<uint8_t>(colour >> 16));
    }
    return codes;
}

// Needs one coding per block in the order of m_blocks, row by row from the bottom, which is how
// frame() fills the list.
std::vector<uint8_t> ScreenVideoWriter::write(const std::vector<uint32_t>& picture, bool keyFrame,
                                              const std::vector<ScreenBlockCoding>& codings)
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>((keyFrame ? 0x10 : 0x20) | (m_version == 1 ? 3 : 6)));
    // The top four bits hold the block size in steps of 16, minus one, and the low twelve the
    // picture size: blocks of 32 at width 40 give 0x1028. Block sides must therefore be multiples
    // of 16 up to 256, and picture sides below 4096.
    putU16(out, static_cast<uint32_t>((m_blockWidth / 16 - 1) << 12 | m_width));
    putU16(out, static_cast<uint32_t>((m_blockHeight / 16 - 1) << 12 | m_height));
    if (m_version == 2) {
        out.push_back(m_paletteBlock.empty() ? 0 : 1);
        if (!m_paletteBlock.empty()) {
            putU16(out, static_cast<uint32_t>(m_paletteBlock.size()));
            out.insert(out.end(), m_paletteBlock.begin(), m_paletteBlock.end());
            // Cleared so that the palette goes out once; later packets carry a zero flag until a
            // new one is set.
            m_paletteBlock.clear();
        }
    }
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        Block& b = m_blocks[i];
        ScreenBlockCoding coding = codings[i];
        std::vector<uint8_t> pixels = blockPixels(picture, b);
        std::vector<uint8_t> body;
        switch (coding) {
        // The empty body becomes a size of 0, and the block's state stays as it was.
        case ScreenBlockCoding::Skip:
            break;
        case ScreenBlockCoding::Plain: {
            // Version 2 bodies open with a format byte, which version 1 does not have.
            if (m_version == 2)
                body.push_back(0);
            std::vector<uint8_t> z = zlibOf(pixels.data(), pixels.size());
            body.insert(body.end(), z.begin(), z.end());
            b.shown = b.lastPixels = pixels;
            break;
        }
        case ScreenBlockCoding::Palette: {
            std::vector<uint8_t> decoded;
            std::vector<uint8_t> codes = paletteCodes(pixels, decoded);
            body.push_back(video::kScreenBlockPalette);
            std::vector<uint8_t> z = zlibOf(codes.data(), codes.size());
            body.insert(body.end(), z.begin(), z.end());
            b.lastCodes = codes;
            // Later blocks must refer to the decoded colours, not the source pixels, because the
            // 15-bit codes are lossy.
            b.shown = b.lastPixels = decoded;
            break;
        }
        case ScreenBlockCoding::Primed: {
            body.push_back(video::kScreenBlockPrimed);
            std::vector<uint8_t> z = rawDeflateOf(pixels, b.lastPixels);
            body.insert(body.end(), z.begin(), z.end());
            // With no earlier full decode there is nothing to prime from, so the visible pixels
            // are left alone. lastPixels is not updated either, so later primed blocks keep the
            // same reference.
            if (!b.lastPixels.empty())
                b.shown = pixels;
            break;
        }
        case ScreenBlockCoding::Differential: {
            // The rows that differ from the last full decode, which the decoder keeps.
            size_t rowBytes = static_cast<size_t>(b.width) * 3;
            int32_t first = -1, last = -1;
            for (int32_t k = 0; k < b.height; ++k) {
                // Without a last decode of equal size every row counts as different, and the whole
                // block is sent.
                bool same = b.lastPixels.size() == pixels.size() &&
                            std::memcmp(pixels.data() + k * rowBytes, b.lastPixels.data() + k * rowBytes, rowBytes) == 0;
                if (!same) {
                    if (first < 0)
                        first = k;
                    last = k;
                }
            }
            // One run covers the first to the last changed row, with unchanged rows between them:
            // changes in rows 2 and 5 give first 2 and count 4. Rows count from the bottom of the
            // block.
            int32_t count = first < 0 ? 0 : last - first + 1;
            // With no change, first is still -1; raising it to 0 keeps the pointers below inside
            // the buffer while the count stays 0.
            first = std::max(first, 0);
            body.push_back(video::kScreenBlockDifferential);
            body.push_back(static_cast<uint8_t>(first));
            body.push_back(static_cast<uint8_t>(count));
            std::vector<uint8_t> z = zlibOf(pixels.data() + first * rowBytes, static_cast<size_t>(count) * rowBytes);
            body.insert(body.end(), z.begin(), z.end());
            if (!b.lastPixels.empty()) {
                // Rows outside the run come from the last full decode, even if a primed or
                // differential block was shown since.
                b.shown = b.lastPixels;
                std::memcpy(b.shown.data() + first * rowBytes, pixels.data() + first * rowBytes,
                            static_cast<size_t>(count) * rowBytes);
            }
            break;
        }
        }
        putU16(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Blocks that have shown nothing yet stay opaque black. Rows are flipped back, because block
// pixels are stored bottom row first.
std::vector<uint32_t> ScreenVideoWriter::expected() const
{
    std::vector<uint32_t> out(static_cast<size_t>(m_width) * m_height, 0xFF000000u);
    for (const Block& b : m_blocks) {
        if (b.shown.empty())
            continue;
        for (int32_t k = 0; k < b.height; ++k) {
            int32_t y = b.y + b.height - 1 - k;
            for (int32_t x = 0; x < b.width; ++x) {
                const uint8_t* p = b.shown.data() + (static_cast<size_t>(k) * b.width + x) * 3;
                out[static_cast<size_t>(y) * m_width + b.x + x] =
                    0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
            }
        }
    }
    return out;
}

}  // namespace vx::testvideo
