#include "render/image/PngDecoder.h"

#include "render/bitmap/Bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vx {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kMaxSide = 2879;

constexpr uint32_t chunkType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

inline uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Adam7, indexed by pass 0 (not interlaced) to 7.
constexpr uint32_t kColumnStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t kRowStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
constexpr uint32_t kFirstColumn[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t kFirstRow[8] = {0, 0, 0, 4, 0, 2, 0, 1};

inline uint32_t channelsOf(uint32_t colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// A grey sample of the image's depth brought to 8 bits.
inline uint32_t scaleGrey(uint32_t value, uint32_t depth)
{
    switch (depth) {
    case 1:
        return value ? 255 : 0;
    case 2:
        return value * 0x55;
    case 4:
        return value * 0x11;
    default:
        return value & 0xff;
    }
}

inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Unfilters one row in place; `previous` is the row above in the same pass (null for the
// pass's first row).
void unfilter(uint8_t* row, const uint8_t* previous, uint32_t length, uint32_t pixelBytes)
{
    const uint8_t type = row[0];
    uint8_t* p = row + 1;
    const uint8_t* up = previous ? previous + 1 : nullptr;
    switch (type) {
    case 1:
        for (uint32_t i = pixelBytes; i < length; ++i)
            p[i] = uint8_t(p[i] + p[i - pixelBytes]);
        break;
    case 2:
        if (up)
            for (uint32_t i = 0; i < length; ++i)
                p[i] = uint8_t(p[i] + up[i]);
        break;
    case 3:
        for (uint32_t i = 0; i < length; ++i) {
            const int a = i >= pixelBytes ? p[i - pixelBytes] : 0, b = up ? up[i] : 0;
            p[i] = uint8_t(p[i] + ((a + b) >> 1));
        }
        break;
    case 4:
        for (uint32_t i = 0; i < length; ++i) {
            const int a = i >= pixelBytes ? p[i - pixelBytes] : 0, b = up ? up[i] : 0;
            const int c = (up && i >= pixelBytes) ? up[i - pixelBytes] : 0;
            p[i] = uint8_t(p[i] + paeth(a, b, c));
        }
        break;
    default:
        break;
    }
}

struct InflateStream {
    z_stream z{};
    bool started = false;
    ~InflateStream()
    {
        if (started)
            inflateEnd(&z);
    }
};

} // namespace

PngDecoder::PngDecoder(const uint8_t* data, size_t size, Bitmap* target)
    : m_target(target), m_size(data ? size : 0), m_data(data)
{
}

int64_t PngDecoder::readChunk(uint32_t& type)
{
    if (m_size - m_position <= 8)
        return -1;
    const uint8_t* p = m_data + m_position;
    const uint32_t length = bigEndian32(p);
    type = bigEndian32(p + 4);
    // The data and the CRC must end before the end of the data.
    if (uint64_t(length) + 12 >= uint64_t(m_size - m_position))
        return -1;
    const uint32_t stored = bigEndian32(p + 8 + length);
    const uint32_t crc = uint32_t(crc32(0, p + 4, uInt(length) + 4));
    if (crc != stored || type == chunkType("IEND"))
        return -1;
    m_position += 8;
    return length;
}

bool PngDecoder::readHeader()
{
    m_position = 0;
    if (m_size <= 8 || std::memcmp(m_data, kSignature, 8) != 0)
        return false;
    m_position = 8;
    uint32_t type;
    if (readChunk(type) != 13 || type != chunkType("IHDR"))
        return false;
    const uint8_t* h = m_data + m_position;
    m_width = bigEndian32(h);
    m_height = bigEndian32(h + 4);
    if (m_width < 1 || m_width > kMaxSide || m_height < 1 || m_height > kMaxSide)
        return false;
    m_depth = h[8];
    m_colourType = h[9];
    bool valid;
    switch (m_colourType) {
    case 0:
        valid = m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8 || m_depth == 16;
        break;
    case 3:
        valid = m_depth == 1 || m_depth == 2 || m_depth == 4 || m_depth == 8;
        break;
    case 2:
        valid = m_depth == 8 || m_depth == 16;
        break;
    case 4:
    case 6:
        valid = m_depth == 8 || m_depth == 16;
        if (valid)
            m_hasAlpha = true;
        break;
    default:
        valid = false;
    }
    if (!valid || h[10] != 0 || h[11] != 0 || h[12] > 1)
        return false;
    m_interlace = h[12];
    m_pixelBytes = ((m_depth + 7) / 8) * channelsOf(m_colourType);
    m_position += 13 + 4;
    return true;
}

PngDecoder::Pass PngDecoder::passGeometry(int pass) const
{
    Pass g;
    const uint32_t cs = kColumnStep[pass], rs = kRowStep[pass];
    g.width = (m_width + cs - kFirstColumn[pass] - 1) / cs;
    g.rows = (m_height + rs - kFirstRow[pass] - 1) / rs;
    const uint32_t bytes = (m_depth * channelsOf(m_colourType) * g.width + 7) / 8;
    if (bytes == 0 || g.rows == 0)
        return Pass{};
    g.rowBytes = bytes + 1;
    return g;
}

bool PngDecoder::decode()
{
    // One buffer for the whole inflated image, every pass of it.
    const int firstPass = m_interlace ? 1 : 0, lastPass = m_interlace ? 7 : 0;
    uint64_t total = 0;
    for (int pass = firstPass; pass <= lastPass; ++pass) {
        const Pass g = passGeometry(pass);
        total += uint64_t(g.rows) * g.rowBytes;
    }
    // Cleared: rows that the compressed data does not reach show as transparent black.
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::calloc(size_t(total) + 1, 1)),
                                                          &std::free);
    if (!buffer)
        return false;
    InflateStream stream;
    bool sawData = false, sawPalette = false;
    int gammaUsed = 0;
    uint32_t type;
    for (int64_t length; (length = readChunk(type)) >= 0; m_position += size_t(length) + 4) {
        const uint8_t* p = m_data + m_position;
        if (type == chunkType("IDAT")) {
            if (!stream.started) {
                if (inflateInit(&stream.z) != Z_OK)
                    return false;
                stream.started = true;
                stream.z.next_out = buffer.get();
                stream.z.avail_out = uInt(total);
            }
            sawData = true;
            if (length == 0)
                continue;
            stream.z.next_in = const_cast<Bytef*>(p);
            stream.z.avail_in = uInt(length);
            const int result = inflate(&stream.z, Z_SYNC_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                return false;
        } else if (type == chunkType("PLTE")) {
            if (length % 3 != 0 || length > 768)
                return false;
            std::fill(m_palette, m_palette + 256, 0u);
            for (int64_t i = 0; i < length / 3; ++i)
                m_palette[i] = 0xff000000u | uint32_t(p[3 * i]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i + 2];
            sawPalette = true;
        } else if (type == chunkType("tRNS")) {
            m_hasAlpha = true;
            if (m_colourType == 3) {
                if (length > 256)
                    return false;
                for (int64_t i = 0; i < length; ++i)
                    m_palette[i] = (m_palette[i] & 0x00ffffffu) | uint32_t(p[i]) << 24;
            } else if (m_colourType == 0) {
                if (length != 2)
                    return false;
                const uint32_t grey = (m_depth == 16 ? p[0] : scaleGrey(uint32_t(p[0]) << 8 | p[1], m_depth)) & 0xff;
                m_transparentKey = 0xff000000u | grey << 16 | grey << 8 | grey;
                m_hasKey = true;
            } else if (m_colourType == 2) {
                if (length != 6)
                    return false;
                const int low = m_depth == 16 ? 0 : 1;
                m_transparentKey = 0xff000000u | uint32_t(p[low]) << 16 | uint32_t(p[2 + low]) << 8 | p[4 + low];
                m_hasKey = true;
            }
        } else if (type == chunkType("gAMA")) {
            if (length != 4)
                return false;
            const double exponent = 1.0 / (double(bigEndian32(p)) * 0.00001 * 2.2);
            for (int j = 0; j < 256; ++j) {
                const double v = std::pow(j / 256.0, exponent) * 255.0;
                m_gamma[j] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
            gammaUsed = m_gamma[255] != 0;
        }
    }
    if (!gammaUsed)
        m_gamma[255] = 0;
    if (!sawData)
        return true;
    if (m_colourType == 3 && !sawPalette)
        return false;
    if (!m_target || m_target->hasPixels())
        return true;
    if (!m_target->init(kBitmap32, int32_t(m_width), int32_t(m_height), nullptr, false))
        return false;
    m_target->hasAlpha = m_hasAlpha;
    m_target->lock();
    // Rows the compressed data did not reach stay transparent black.
    const size_t inflated = stream.started ? size_t(total - stream.z.avail_out) : 0;
    size_t offset = 0;
    for (int pass = firstPass; pass <= lastPass && offset < inflated; ++pass) {
        Pass g = passGeometry(pass);
        if (g.rowBytes == 0)
            continue;
        const size_t size = size_t(g.rows) * g.rowBytes;
        g.rows = uint32_t(std::min(size, inflated - offset) / g.rowBytes);
        storePass(pass, buffer.get() + offset, g);
        offset += size;
    }
    m_target->unlock();
    return true;
}

void PngDecoder::storePass(int pass, uint8_t* data, const Pass& g)
{
    Bitmap& target = *m_target;
    const bool gamma = m_gamma[255] != 0;
    const uint32_t key = m_transparentKey & 0x00ffffffu;
    const bool hasKey = m_hasKey;
    auto finish = [&](uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) -> uint32_t {
        if (hasKey && (red << 16 | green << 8 | blue) == key)
            return 0;
        if (gamma) {
            red = m_gamma[red];
            green = m_gamma[green];
            blue = m_gamma[blue];
        }
        if (alpha < 255) {
            if (alpha == 0)
                return 0;
            red = (red * alpha) >> 8;
            green = (green * alpha) >> 8;
            blue = (blue * alpha) >> 8;
        }
        return alpha << 24 | red << 16 | green << 8 | blue;
    };
    const uint32_t cs = kColumnStep[pass], c0 = kFirstColumn[pass];
    const uint32_t length = g.rowBytes - 1;
    const bool wide = m_depth == 16;
    for (uint32_t y = 0; y < g.rows; ++y) {
        uint8_t* row = data + size_t(y) * g.rowBytes;
        unfilter(row, y ? row - g.rowBytes : nullptr, length, m_pixelBytes);
        const uint8_t* p = row + 1;
        const uint32_t pictureY = y * kRowStep[pass] + kFirstRow[pass];
        uint32_t* out = reinterpret_cast<uint32_t*>(target.bits + int64_t(pictureY) * target.rowBytes);
        for (uint32_t x = 0; x < g.width; ++x) {
            uint32_t word;
            switch (m_colourType) {
            case 0:
            case 3: {
                uint32_t sample;
                if (wide) {
                    sample = p[2 * x];
                } else if (m_depth == 8) {
                    sample = p[x];
                } else {
                    const uint32_t perByte = 8 / m_depth;
                    const uint32_t shift = 8 - m_depth * (x % perByte + 1);
                    sample = (p[x / perByte] >> shift) & ((1u << m_depth) - 1);
                }
                if (m_colourType == 3) {
                    const uint32_t e = m_palette[sample];
                    word = finish((e >> 16) & 0xff, (e >> 8) & 0xff, e & 0xff, e >> 24);
                } else {
                    const uint32_t grey = wide ? sample : scaleGrey(sample, m_depth);
                    word = finish(grey, grey, grey, 255);
                }
                break;
            }
            case 2: {
                const uint8_t* q = p + size_t(x) * m_pixelBytes;
                word = wide ? finish(q[0], q[2], q[4], 255) : finish(q[0], q[1], q[2], 255);
                break;
            }
            case 4: {
                const uint8_t* q = p + size_t(x) * m_pixelBytes;
                word = wide ? finish(q[0], q[0], q[0], q[2]) : finish(q[0], q[0], q[0], q[1]);
                break;
            }
            default: {
                const uint8_t* q = p + size_t(x) * m_pixelBytes;
                word = wide ? finish(q[0], q[2], q[4], q[6]) : finish(q[0], q[1], q[2], q[3]);
                break;
            }
            }
            const uint32_t pictureX = x * cs + c0;
            if (pictureX < uint32_t(target.width) && pictureY < uint32_t(target.height))
                out[pictureX] = word;
        }
    }
}

} // namespace vx
