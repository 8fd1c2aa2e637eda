/*
 * Decodes packets of two block codings into a grid of blocks that outlives the packet, and
 * composes a 32-bit picture from the grid. decodePacket has decodeFrame read the sizes and lay out
 * the grid, decodeBlockSets handle what precedes the blocks in each coding, and decodeBlocks walk
 * the grid; drawing follows only when all of that succeeds. A block with an empty body keeps its
 * pixels, and primed blocks build on the pixels or codes stored by earlier ones, so packets must
 * be decoded in stream order.
 */
#include "media/video/ScreenVideoDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vx::video {

const uint32_t kScreenVideoDefaultPalette[128] = {
    0x000000, 0x333333, 0x666666, 0x999999, 0xcccccc, 0xffffff, 0x330000, 0x660000, 0x990000, 0xcc0000, 0xff0000,
    0x003300, 0x006600, 0x009900, 0x00cc00, 0x00ff00, 0x000033, 0x000066, 0x000099, 0x0000cc, 0x0000ff, 0x333300,
    0x666600, 0x999900, 0xcccc00, 0xffff00, 0x003333, 0x006666, 0x009999, 0x00cccc, 0x00ffff, 0x330033, 0x660066,
    0x990099, 0xcc00cc, 0xff00ff, 0xffff33, 0xffff66, 0xffff99, 0xffffcc, 0xff33ff, 0xff66ff, 0xff99ff, 0xffccff,
    0x33ffff, 0x66ffff, 0x99ffff, 0xccffff, 0xcccc33, 0xcccc66, 0xcccc99, 0xccccff, 0xcc33cc, 0xcc66cc, 0xcc99cc,
    0xccffcc, 0x33cccc, 0x66cccc, 0x99cccc, 0xffcccc, 0x999933, 0x999966, 0x9999cc, 0x9999ff, 0x993399, 0x996699,
    0x99cc99, 0x99ff99, 0x339999, 0x669999, 0xcc9999, 0xff9999, 0x666633, 0x666699, 0x6666cc, 0x6666ff, 0x663366,
    0x669966, 0x66cc66, 0x66ff66, 0x336666, 0x996666, 0xcc6666, 0xff6666, 0x333366, 0x333399, 0x3333cc, 0x3333ff,
    0x336633, 0x339933, 0x33cc33, 0x33ff33, 0x663333, 0x993333, 0xcc3333, 0xff3333, 0x003366, 0x336600, 0x660033,
    0x006633, 0x330066, 0x663300, 0x336699, 0x669933, 0x993366, 0x339966, 0x663399, 0x996633, 0x6699cc, 0x99cc66,
    0xcc6699, 0x66cc99, 0x9966cc, 0xcc9966, 0x99ccff, 0xccff99, 0xff99cc, 0x99ffcc, 0xcc99ff, 0xffcc99, 0x111111,
    0x222222, 0x444444, 0x555555, 0xaaaaaa, 0xbbbbbb, 0xdddddd, 0xeeeeee,
};

namespace {

// Big-endian: bytes 0x12 0x34 give 0x1234.
uint32_t readU16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

// zlib's whole-buffer inflate: true when the source is empty or it succeeds; out gets the
// decompressed length.
bool uncompressBlock(const uint8_t* source, size_t length, uint8_t* destination, size_t capacity, size_t& out)
{
    out = 0;
    if (length == 0)
        return true;
    // The size goes in as the room available and comes back as the bytes written; data that needs
    // more room than that makes uncompress fail.
    uLongf size = static_cast<uLongf>(capacity);
    if (uncompress(destination, &size, source, static_cast<uLong>(length)) != Z_OK)
        return false;
    out = size;
    return true;
}

}  // namespace

size_t ScreenVideoDecoder::capacity() const
{
    // Slightly more than 3 bytes per pixel, cut down to a multiple of 16: a 64x64 block has 12288
    // pixel bytes and gets 12800, a 16x16 one has 768 and gets 816. Edge blocks use the full block
    // size too, so one figure serves the whole grid.
    return (static_cast<size_t>(m_blockWidth) * m_blockHeight * 312 / 100 + 32) & ~size_t{15};
}

bool ScreenVideoDecoder::setGeometry(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight)
{
    // An unchanged geometry must keep the grid, because blocks that a packet leaves out are shown
    // from it.
    if (!m_grid.empty() && width == m_width && height == m_height && blockWidth == m_blockWidth &&
        blockHeight == m_blockHeight)
        return true;
    m_width = width;
    m_height = height;
    m_blockWidth = blockWidth;
    m_blockHeight = blockHeight;
    m_scratch.assign(std::max<size_t>(capacity(), 1024), 0);
    // Rounding up adds a column for the remainder: width 100 with 32-pixel blocks gives 4 columns,
    // the last one 100 - 96 = 4 pixels wide.
    m_columns = (width + blockWidth - 1) / blockWidth;
    m_rows = (height + blockHeight - 1) / blockHeight;
    m_grid.assign(static_cast<size_t>(m_columns) * m_rows, Block{});
    for (int32_t row = 0; row < m_rows; ++row)
        for (int32_t col = 0; col < m_columns; ++col) {
            Block& b = m_grid[static_cast<size_t>(row * m_columns + col)];
            b.width = std::min(blockWidth, width - col * blockWidth);
            b.height = std::min(blockHeight, height - row * blockHeight);
        }
    return true;
}

bool ScreenVideoDecoder::decodePacket(VideoObject* object, const uint8_t* data, size_t length)
{
    if (length < 1)
        return false;
    // The low four bits of the first byte name the codec; the high four are the frame type, which
    // decodeFrame requires to be nonzero.
    int32_t codec = data[0] & 15;
    if (codec != kCodecScreenVideo && codec != kCodecScreenVideo2)
        return false;
    if (decodeFrame(data, length, codec) < 0)
        return false;
    if (object) {
        prepareBitmap(object, m_width, m_height, false, false);
        if (VideoBitmap* bitmap = object->bitmap())
            drawBlocks(*bitmap);
    }
    countFrame();
    return true;
}

int32_t ScreenVideoDecoder::decodeFrame(const uint8_t* packet, size_t length, int32_t codec)
{
    if (length <= 6 || packet[0] < 16)
        return -1;
    // Each pair of bytes packs a block size in its top 4 bits, in steps of 16 starting at 16, and
    // a picture size in the other 12. Bytes 0x31 0x40 mean blocks 64 wide and a picture 320 wide.
    int32_t blockWidth = static_cast<int32_t>((packet[1] >> 4) + 1) * 16;
    int32_t width = static_cast<int32_t>(readU16(packet + 1) & 0xFFF);
    int32_t blockHeight = static_cast<int32_t>((packet[3] >> 4) + 1) * 16;
    int32_t height = static_cast<int32_t>(readU16(packet + 3) & 0xFFF);
    if (width == 0 || height == 0)
        return -1;
    // A packet of another geometry takes the grid's place only when it decodes: one whose
    // sizes are damaged leaves the blocks the picture is made of, for the frames after it.
    const bool regrid = m_grid.empty() || width != m_width || height != m_height || blockWidth != m_blockWidth ||
                        blockHeight != m_blockHeight;
    Grid kept;
    if (regrid)
        kept = takeGrid();
    int32_t used = -1;
    if (setGeometry(width, height, blockWidth, blockHeight))
        used = decodeBlockSets(packet, length, codec);
    if (used < 0 && regrid)
        restoreGrid(std::move(kept));
    return used;
}

ScreenVideoDecoder::Grid ScreenVideoDecoder::takeGrid()
{
    Grid g{std::move(m_grid), std::move(m_scratch), m_width, m_height, m_columns, m_rows, m_blockWidth, m_blockHeight};
    // A moved-from vector has no guaranteed content, so both are emptied explicitly; setGeometry
    // and decodeFrame take an empty grid to mean that there is none.
    m_grid.clear();
    m_scratch.clear();
    return g;
}

void ScreenVideoDecoder::restoreGrid(Grid&& g)
{
    // The sizes must return together with the blocks: the grid is indexed by row * m_columns +
    // col, and columns from another geometry would point at wrong blocks or past the end.
    m_grid = std::move(g.blocks);
    m_scratch = std::move(g.scratch);
    m_width = g.width;
    m_height = g.height;
    m_columns = g.columns;
    m_rows = g.rows;
    m_blockWidth = g.blockWidth;
    m_blockHeight = g.blockHeight;
}

int32_t ScreenVideoDecoder::decodeBlockSets(const uint8_t* packet, size_t length, int32_t codec)
{
    if (codec == kCodecScreenVideo) {
        // In this coding the blocks follow the 5 header bytes directly. Each block takes at least
        // its 2-byte length, so a successful walk is always positive.
        int32_t used = decodeBlocks(packet + 5, length - 5, codec);
        return used <= 0 ? -1 : 5 + used;
    }
    if (m_colorTable.empty()) {
        // 0RRRRRGGGGGBBBBB -> 0x00RRGGBB with each field shifted left by 3.
        m_colorTable.resize(32768);
        // The low 3 bits of each component stay 0, so the brightest entry, 0x7FFF, becomes
        // 0xF8F8F8.
        for (uint32_t i = 0; i < 32768; ++i)
            m_colorTable[i] = ((i >> 10) & 31) << 19 | ((i >> 5) & 31) << 11 | (i & 31) << 3;
    }
    // Loaded only while there is no palette yet, so one that arrived in a packet stays in force
    // for later packets.
    if (m_palette.empty())
        m_palette.assign(kScreenVideoDefaultPalette, kScreenVideoDefaultPalette + 128);
    for (Block& b : m_grid)
        b.updated = false;
    uint8_t flags = packet[5];
    size_t at = 6;
    if (flags & 1)
        at += static_cast<size_t>(readPalette(packet + at, length - at));
    // readPalette answers 2 even when fewer than 2 bytes are left, which can carry the position
    // past the end: with length 7 it becomes 8. This has to be caught before the unsigned length -
    // at below, which would wrap.
    if (at > length)
        return -1;
    int32_t used = decodeBlocks(packet + at, length - at, codec);
    if (used <= 0)
        return -1;
    at += static_cast<size_t>(used);
    // Bit 1 announces a second set of blocks over the same grid. It is decoded on top of the
    // first, so its primed blocks can build on what the first set stored.
    if ((flags & 2) && at < length) {
        for (Block& b : m_grid)
            b.updated = false;
        used = decodeBlocks(packet + at, length - at, codec);
        if (used <= 0)
            return -1;
        at += static_cast<size_t>(used);
    }
    return static_cast<int32_t>(at);
}

// Returns the bytes to step over, not whether a palette was loaded. Once the size field is usable
// the answer is 2 + size even if inflating fails, so the blocks behind it are still found and the
// former palette stays.
int32_t ScreenVideoDecoder::readPalette(const uint8_t* data, size_t length)
{
    if (length < 2)
        return 2;
    size_t size = readU16(data);
    if (size == 0 || size > length - 2)
        return 2;  // nothing loaded
    uint8_t colours[385];
    size_t out = 0;
    // 128 colours of 3 bytes, red first, make 384; any other length leaves the palette untouched.
    if (uncompressBlock(data + 2, size, colours, sizeof colours, out) && out == 384) {
        for (size_t i = 0; i < 128; ++i)
            m_palette[i] = static_cast<uint32_t>(colours[i * 3]) << 16 | static_cast<uint32_t>(colours[i * 3 + 1]) << 8 |
                           colours[i * 3 + 2];
    }
    return static_cast<int32_t>(2 + size);
}

// Walks the grid row by row, taking for each block a 2-byte length and that many bytes. Returns
// the bytes consumed, or -1 when the data ends early or a block fails. The position never passes
// the length, so length - at cannot wrap.
int32_t ScreenVideoDecoder::decodeBlocks(const uint8_t* data, size_t length, int32_t codec)
{
    size_t at = 0;
    for (int32_t row = 0; row < m_rows; ++row) {
        for (int32_t col = 0; col < m_columns; ++col) {
            if (length - at < 2)
                return -1;
            size_t n = readU16(data + at);
            at += 2;
            if (n > length - at)
                return -1;
            const uint8_t* body = data + at;
            at += n;
            // A zero length means the block is unchanged: its pixels and length stay as earlier
            // packets left them.
            if (n == 0)
                continue;
            Block& block = m_grid[static_cast<size_t>(row * m_columns + col)];
            // Pixel storage is allocated when a block first receives data; at full capacity it
            // holds the block's pixels with a little to spare.
            if (block.pixels.size() < capacity())
                block.pixels.resize(capacity(), 0);
            if (codec == kCodecScreenVideo) {
                size_t out = 0;
                if (!uncompressBlock(body, n, block.pixels.data(), block.pixels.size(), out))
                    return -1;
                block.length = out;
                continue;
            }
            uint8_t flags = body[0];
            // One flag byte, followed in a differential block by the first row and the row count,
            // which are read only after the length check.
            size_t header = (flags & kScreenBlockDifferential) ? 3 : 1;
            if (n < header)
                return -1;
            if (block.updated)
                continue;
            block.flags = flags;
            if (flags & kScreenBlockDifferential) {
                block.firstRow = body[1];
                block.rowCount = body[2];
            }
            if (!decodeBlockV2(block, body + header, n - header))
                return -1;
        }
    }
    return static_cast<int32_t>(at);
}

size_t ScreenVideoDecoder::decodeColorCodes(const uint8_t* codes, size_t count, uint8_t* out, size_t maxPixels) const
{
    // A byte below 128 indexes the palette; a byte with bit 7 set and the next byte give a
    // 15-bit colour. Expansion stops at the block's pixel count.
    size_t pixels = 0;
    for (size_t i = 0; i < count && pixels < maxPixels; ++i) {
        uint32_t colour;
        if (codes[i] < 128) {
            colour = m_palette[codes[i]];
        } else {
            // A two-byte code cut off at the end of the data gives no pixel.
            if (i + 1 >= count)
                break;
            // Bytes 0xFC 0x00 make index 0x7C00, full red, which the table turns into 0xF80000.
            colour = m_colorTable[static_cast<size_t>(codes[i] & 0x7F) << 8 | codes[i + 1]];
            ++i;
        }
        // Stored blue, green, red, the order in which picture() reads the blocks.
        out[pixels * 3] = static_cast<uint8_t>(colour);
        out[pixels * 3 + 1] = static_cast<uint8_t>(colour >> 8);
        out[pixels * 3 + 2] = static_cast<uint8_t>(colour >> 16);
        ++pixels;
    }
    return pixels;
}

bool ScreenVideoDecoder::decodeBlockV2(Block& block, const uint8_t* data, size_t length)
{
    // Any of the low three flag bits makes the block depend on earlier data. Only the path below
    // replaces lastPixels, so successive primed blocks all refer to the last block coded on its
    // own, not to one another.
    if (block.flags & 7)
        return decodePrimedBlock(block, data, length);
    size_t pixelBytes = static_cast<size_t>(block.width) * block.height * 3;
    int32_t coding = block.flags & 0x18;
    size_t out = 0;
    if (coding == 0) {
        if (!uncompressBlock(data, length, block.pixels.data(), block.pixels.size(), out))
            return false;
    } else {
        if (!uncompressBlock(data, length, m_scratch.data(), m_scratch.size(), out))
            return false;
        // The codes are kept before the coding is examined, since a later primed palette block may
        // use them as its dictionary.
        block.lastCodes.assign(m_scratch.begin(), m_scratch.begin() + static_cast<ptrdiff_t>(out));
        if (coding != kScreenBlockPalette || block.pixels.size() * 2 < out * 3)
            return true;  // other codings leave the pixels as they were
        // The pixel limit bounds the write, because a one-byte code grows to 3 bytes; the factor 3
        // turns the pixel count returned into bytes.
        out = decodeColorCodes(m_scratch.data(), out, block.pixels.data(),
                               static_cast<size_t>(block.width) * block.height) * 3;
    }
    // The pixel buffer is larger than the block, 816 against 768 bytes for 16x16, so the copy is
    // limited to the block's real pixels.
    block.lastPixels.assign(block.pixels.begin(), block.pixels.begin() + static_cast<ptrdiff_t>(std::min(out, pixelBytes)));
    if (out > 0) {
        block.length = out;
        block.updated = true;
    }
    return true;
}

// Rebuilds a block from stored data in up to two ways: a differential block takes the rows that
// are not coded from lastPixels, and a raw stream is inflated with earlier pixels or codes as its
// dictionary.
bool ScreenVideoDecoder::decodePrimedBlock(Block& block, const uint8_t* data, size_t length)
{
    if (block.lastPixels.empty())
        return false;  // nothing to prime with or to take unchanged rows from
    size_t rowBytes = static_cast<size_t>(block.width) * 3;
    size_t pixelBytes = rowBytes * block.height;
    bool paletteCoded = (block.flags & 0x18) == kScreenBlockPalette;
    // The rows to inflate: the differential rows, or the whole block.
    size_t first = 0, count = static_cast<size_t>(block.height);
    if (block.flags & kScreenBlockDifferential) {
        if (block.firstRow + block.rowCount > block.height)
            return false;  // rows outside the block
        first = static_cast<size_t>(block.firstRow);
        count = static_cast<size_t>(block.rowCount);
        // Rows outside the coded ones come from the last pixels.
        std::memset(block.pixels.data(), 0, pixelBytes);
        std::memcpy(block.pixels.data(), block.lastPixels.data(), std::min(pixelBytes, block.lastPixels.size()));
        // No coded rows means the block equals the last pixels, and no stream is read.
        if (count == 0) {
            block.length = pixelBytes;
            block.updated = true;
            return true;
        }
    }
    z_stream z{};
    bool raw = block.flags & kScreenBlockPrimed;
    // Negative window bits select raw deflate without the zlib header. On such a stream zlib
    // accepts a dictionary before the first inflate call, whereas a wrapped stream has to ask for
    // one first.
    if (inflateInit2(&z, raw ? -15 : 15) != Z_OK)
        return false;
    if (raw) {
        // The dictionary should resemble what the stream inflates to: colour codes for a palette
        // block, pixel bytes otherwise or when no codes are stored.
        const std::vector<uint8_t>& dictionary =
            paletteCoded && !block.lastCodes.empty() ? block.lastCodes : block.lastPixels;
        if (dictionary.empty() ||
            inflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
            inflateEnd(&z);
            return false;
        }
    }
    // For a block 64 pixels wide, first row 5 starts at byte 5 * 192 = 960.
    uint8_t* target = block.pixels.data() + first * rowBytes;
    size_t targetBytes = count * rowBytes;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(length);
    bool ok = true;
    if (paletteCoded) {
        z.next_out = m_scratch.data();
        z.avail_out = static_cast<uInt>(m_scratch.size());
        int status = inflate(&z, Z_FINISH);
        // Codes must inflate completely, otherwise the block fails and the packet with it. The
        // direct path below is more lenient: a stream that stops early or overfills the rows keeps
        // the pixels it produced.
        ok = status == Z_STREAM_END;
        if (ok)
            decodeColorCodes(m_scratch.data(), m_scratch.size() - z.avail_out, target, count * block.width);
    } else {
        z.next_out = target;
        z.avail_out = static_cast<uInt>(targetBytes);
        int status = inflate(&z, Z_FINISH);
        if (status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR)
            std::memset(target, 0, targetBytes);  // an inflate error blanks the area
    }
    // Releases zlib's state on success and failure alike, so it has to come before the return
    // below.
    inflateEnd(&z);
    if (!ok)
        return false;
    block.length = pixelBytes;
    block.updated = true;
    return true;
}

void ScreenVideoDecoder::drawBlocks(VideoBitmap& bitmap) const
{
    if (bitmap.format() == kVideoBitmapOnDemand)
        return;
    ptrdiff_t rowBytes = 0;
    uint8_t* pixels = bitmap.lock(rowBytes);
    if (pixels && bitmap.width() >= m_width && bitmap.height() >= m_height) {
        std::vector<uint32_t> picture = this->picture();
        // Copied row by row because the bitmap's row pitch may differ from the picture's width
        // times 4.
        for (int32_t y = 0; y < m_height; ++y)
            std::memcpy(pixels + rowBytes * y, picture.data() + static_cast<size_t>(y) * m_width,
                        static_cast<size_t>(m_width) * 4);
    }
    bitmap.unlock();
}

std::vector<uint32_t> ScreenVideoDecoder::picture() const
{
    std::vector<uint32_t> out(static_cast<size_t>(m_width) * m_height, 0xFF000000u);
    for (int32_t row = 0; row < m_rows; ++row) {
        for (int32_t col = 0; col < m_columns; ++col) {
            const Block& b = m_grid[static_cast<size_t>(row * m_columns + col)];
            if (b.length == 0)
                continue;  // a block without pixels is black
            // The block's rows run from its bottom; bytes it lacks show black.
            size_t available = std::min(b.length, b.pixels.size());
            for (int32_t k = 0; k < b.height; ++k) {
                int32_t y = m_height - 1 - (row * m_blockHeight + k);
                uint32_t* line = out.data() + static_cast<size_t>(y) * m_width + col * m_blockWidth;
                for (int32_t x = 0; x < b.width; ++x) {
                    size_t at = (static_cast<size_t>(k) * b.width + x) * 3;
                    // A pixel is drawn only when all 3 of its bytes are present; the remainder
                    // keeps the opaque black the picture was filled with.
                    if (at + 3 > available)
                        break;
                    line[x] = 0xFF000000u | static_cast<uint32_t>(b.pixels[at + 2]) << 16 |
                              static_cast<uint32_t>(b.pixels[at + 1]) << 8 | b.pixels[at];
                }
            }
        }
    }
    return out;
}

}  // namespace vx::video
