/*
 * Writes 32-bit pixels, alpha in the top byte and then red, green and blue, as an 8-bit PNG, and
 * reads such files back into the same layout. Writing builds the rows, packs them with zlib and
 * wraps them in chunks; reading gathers the chunks, unpacks them and rebuilds the pixels. Both
 * directions use unfiltered rows only, so the reader refuses a PNG whose rows use another filter.
 */
#include "tools/headless/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vx {

namespace {

// PNG numbers go high byte first: 258 becomes 0, 0, 1, 2.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    put32(out, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so its start is marked after
    // the length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    put32(out, uint32_t(crc));
}

} // namespace

bool writePngFile(const std::string& path, const uint32_t* pixels, int width, int height, bool withAlpha)
{
    if (width <= 0 || height <= 0)
        return false;
    const size_t bytesPerPixel = withAlpha ? 4 : 3;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * bytesPerPixel + 1));
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter byte, 0 for none; a row of 2 pixels without alpha thus
        // takes 7 bytes.
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[size_t(y) * width + x];
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
            if (withAlpha)
                raw.push_back(uint8_t(p >> 24));
        }
    }
    // size goes in as the room available and comes back as the bytes used, hence the resize below.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, raw.data(), uLong(raw.size())) != Z_OK)
        return false;
    packed.resize(size);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    // Bit depth 8, colour type 6 (with alpha) or 2 (without), then default compression, filtering
    // and no interlacing: 13 bytes with the two sizes.
    header.insert(header.end(), {8, uint8_t(withAlpha ? 6 : 2), 0, 0, 0});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first so that the file is closed even after a short write, and its own failure,
    // such as a last flush, counts too.
    return std::fclose(f) == 0 && ok;
}

} // namespace vx

namespace vx {

namespace {

uint32_t get32(const uint8_t* p)
{
    // The casts come before the shifts because a byte of 128 or more moved up 24 bits would not
    // fit a signed int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

bool readPngFile(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> in;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        in.insert(in.end(), buffer, buffer + n);
    std::fclose(f);
    // The least that can hold the 8-byte signature and a header chunk of 12 + 13 bytes.
    if (in.size() < 8 + 25)
        return false;
    std::vector<uint8_t> packed;
    size_t pos = 8;
    int bytesPerPixel = 0;
    width = height = 0;
    while (pos + 12 <= in.size()) {
        const uint32_t length = get32(&in[pos]);
        // The loop condition keeps this subtraction from wrapping, and comparing this way avoids a
        // sum that could overflow.
        if (length > in.size() - pos - 12)
            return false;
        const uint8_t* type = &in[pos + 4];
        const uint8_t* data = &in[pos + 8];
        if (std::equal(type, type + 4, "IHDR") && length >= 13) {
            width = int(get32(data));
            height = int(get32(data + 4));
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0)
                return false;
            bytesPerPixel = data[9] == 6 ? 4 : 3;
        } else if (std::equal(type, type + 4, "IDAT")) {
            // One zlib stream may be split over several IDAT chunks, so their data is joined
            // before unpacking.
            packed.insert(packed.end(), data, data + length);
        }
        pos += 12 + length;
    }
    // A missing header leaves bytesPerPixel at 0, and sizes beyond int turn up negative. The upper
    // limit keeps the unpacked rows near 1 GiB, at most 16384 rows of 65537 bytes.
    if (bytesPerPixel == 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    const size_t rowBytes = size_t(width) * bytesPerPixel + 1;
    std::vector<uint8_t> raw(rowBytes * size_t(height));
    uLongf size = uLongf(raw.size());
    // The unpacked data must fill the rows exactly; a shorter or longer stream is refused.
    if (uncompress(raw.data(), &size, packed.data(), uLong(packed.size())) != Z_OK || size != raw.size())
        return false;
    pixels.assign(size_t(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &raw[size_t(y) * rowBytes];
        if (row[0] != 0)
            return false;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + 1 + size_t(x) * bytesPerPixel;
            // Pixels stored without alpha become fully opaque.
            const uint32_t a = bytesPerPixel == 4 ? p[3] : 255;
            pixels[size_t(y) * width + x] = a << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    return true;
}

} // namespace vx
