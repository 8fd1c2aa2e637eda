/*
 * Packs bitmap data into tags and hands them to a TimelineWriter. JPEG input can first be cut by
 * splitJpegTables() into shared tables and a picture, which then go out as separate tags. The
 * alpha plane and the lossless pixels pass through deflateBytes(), while other image bytes are
 * copied unchanged.
 */
#include "tools/writer/BitmapRecords.h"

#include "tools/writer/ByteWriter.h"

#include <zlib.h>

namespace vx {

namespace {

std::vector<uint8_t> deflateBytes(const std::vector<uint8_t>& raw)
{
    // compressBound() gives the worst-case size, so the buffer has room even for data that does
    // not shrink. compress2() then replaces size with the real length.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw WriterError("zlib could not pack the bitmap");
    out.resize(size);
    return out;
}

// 0xDB defines quantisation tables and 0xC4 Huffman tables.
bool isTableMarker(uint8_t marker) { return marker == 0xDB || marker == 0xC4; }

} // namespace

// Walks the segments up to the first scan. The outputs are replaced once the start marker is seen,
// so after a false result they may hold partial data and must not be used.
bool splitJpegTables(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& tables, std::vector<uint8_t>& picture)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return false;
    tables = {0xFF, 0xD8};
    picture = {0xFF, 0xD8};
    size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i] != 0xFF)
            return false;
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xDA) {
            // The first scan and everything after it belong to the picture.
            picture.insert(picture.end(), jpeg.begin() + long(i), jpeg.end());
            // The picture inherits whatever ending the source has; the tables need an end marker
            // of their own.
            tables.insert(tables.end(), {0xFF, 0xD9});
            return true;
        }
        // The big-endian length counts its own two bytes but not the marker. A segment at 2 with
        // length 67 therefore ends at 71, where the next marker must be.
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (length < 2 || i + 2 + length > jpeg.size())
            return false;
        std::vector<uint8_t>& to = isTableMarker(marker) ? tables : picture;
        to.insert(to.end(), jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + length));
        i += 2 + length;
    }
    return false;
}

void writeJpegTables(TimelineWriter& t, const std::vector<uint8_t>& tables) { t.tag(8, tables, true); }

void writeJpegImage(TimelineWriter& t, uint16_t id, const std::vector<uint8_t>& picture)
{
    ByteWriter w;
    w.u16(id);
    w.bytes(picture);
    t.tag(6, w.take(), true);
}

void writeImageFull(TimelineWriter& t, uint16_t id, const std::vector<uint8_t>& image)
{
    ByteWriter w;
    w.u16(id);
    w.bytes(image);
    t.tag(21, w.take(), true);
}

void writeImageAlpha(TimelineWriter& t, uint16_t id, const std::vector<uint8_t>& image,
                     const std::vector<uint8_t>& alpha)
{
    ByteWriter w;
    w.u16(id);
    // The image length tells a reader where the packed alpha plane begins.
    w.u32(uint32_t(image.size()));
    w.bytes(image);
    w.bytes(deflateBytes(alpha));
    t.tag(35, w.take(), true);
}

void writeLossless(TimelineWriter& t, uint16_t id, bool withAlpha, uint8_t format, uint16_t width, uint16_t height,
                   const std::vector<uint32_t>& colours, const std::vector<uint32_t>& pixels)
{
    if (format != 3 && format != 4 && format != 5)
        throw WriterError("lossless bitmaps have format 3, 4 or 5");
    if (pixels.size() != size_t(width) * height)
        throw WriterError("lossless bitmap: width x height pixel values needed");
    if (format == 3 && (colours.empty() || colours.size() > 256))
        throw WriterError("lossless bitmap: format 3 needs 1 to 256 colours");
    // Colour table and rows are packed as one zlib stream, table first. Table entries put alpha
    // after the colour, unlike format 5 pixels, which put it in front.
    std::vector<uint8_t> raw;
    for (uint32_t c : colours) {
        raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        if (withAlpha)
            raw.push_back(uint8_t(c >> 24));
    }
    const size_t bytesPerPixel = format == 3 ? 1 : format == 4 ? 2 : 4;
    // Rounds up to a multiple of 4: five pixels of format 4 take 10 bytes and are padded to 12.
    const size_t rowBytes = (size_t(width) * bytesPerPixel + 3) & ~size_t(3);
    for (uint16_t y = 0; y < height; ++y) {
        const size_t start = raw.size();
        for (uint16_t x = 0; x < width; ++x) {
            const uint32_t v = pixels[size_t(y) * width + x];
            if (format == 3)
                raw.push_back(uint8_t(v));
            else if (format == 4)
                raw.insert(raw.end(), {uint8_t(v >> 8), uint8_t(v)});
            else
                raw.insert(raw.end(), {uint8_t(withAlpha ? v >> 24 : 255), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        }
        raw.resize(start + rowBytes, 0);
    }
    ByteWriter w;
    w.u16(id);
    w.u8(format);
    w.u16(width);
    w.u16(height);
    if (format == 3)
        w.u8(uint32_t(colours.size() - 1));
    w.bytes(deflateBytes(raw));
    t.tag(withAlpha ? 36 : 20, w.take(), true);
}

} // namespace vx
