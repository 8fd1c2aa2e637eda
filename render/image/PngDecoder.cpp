/*
 * Turns a PNG held in memory into a 32-bit bitmap whose colours are premultiplied by alpha.
 * readHeader must succeed first: it fixes size, depth and colour type and leaves m_position at the
 * chunk after IHDR. decode then walks the chunks through readChunk, gathering palette, transparent
 * key, gamma table and the places of the image data. Only after that walk are rows inflated,
 * unfiltered against the row above and handed to storeRow, which places them by interlace pass.
 * Samples of 16 bits are cut to their high byte.
 */
#include "render/image/PngDecoder.h"

#include "render/bitmap/Bitmap.h"

#include <emmintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vx {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// readHeader refuses larger sides. The longest row is thus 2879 * 8 = 23032 bytes plus the filter
// byte, so the 32-bit sums in passGeometry cannot overflow.
constexpr uint32_t kMaxSide = 2879;

// Packs four letters in the order readChunk reads a type, so types compare as integers: "IEND"
// gives 0x49454E44. The array reference of five admits only four letters and their terminator.
constexpr uint32_t chunkType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// The first byte is widened before its shift, since a promoted int would have its sign bit hit by
// values from 0x80 up.
inline uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Adam7, indexed by pass 0 (not interlaced) to 7.
constexpr uint32_t kColumnStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t kRowStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
// A pass's pixel (x, y) lands at column x * step + first column, and likewise for rows: pass 4
// holds columns 2, 6, 10 and so on of rows 0, 4, 8 and so on.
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
    // Grey has one channel, and so has a palette picture, whose samples are indices and not
    // colours.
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
        // Repeating the bits spreads the values over the full range: 0, 1, 2, 3 become 0, 0x55,
        // 0xaa, 0xff. The factor 0x11 does the same for 4 bits.
        return value * 0x55;
    case 4:
        return value * 0x11;
    default:
        return value & 0xff;
    }
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. Ties go to a,
// then b, and that order must stay or the decoded bytes change. For a = 10, b = 20, c = 15 the
// distances are 5, 5 and 0, so the result is 15.
inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// The sign mask is 0 or -1, and flipping the bits and subtracting it negates negative lanes only:
// -5 flips to 4, and 4 - (-1) is 5.
inline __m128i absolute16(__m128i v)
{
    const __m128i sign = _mm_srai_epi16(v, 15);
    return _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
}

// Widens a pixel to 16-bit lanes, so that sums up to 510 and negative differences keep their
// value. Exactly PixelBytes bytes are copied, so the last pixel of a row is read without running
// past it.
template <uint32_t PixelBytes>
inline __m128i loadPixel(const uint8_t* q)
{
    uint32_t v = 0;
    std::memcpy(&v, q, PixelBytes);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

// Filter sums wrap modulo 256, but the pack instruction saturates, hence the mask first: 200 + 100
// is stored as 44, not 255. The masked lanes are returned to serve as the next pixel's left
// neighbour. For 3-byte pixels the byte that follows must stay untouched, as it is still filtered.
template <uint32_t PixelBytes>
inline __m128i storePixel(uint8_t* q, __m128i wide)
{
    const __m128i bytes = _mm_and_si128(wide, _mm_set1_epi16(0xff));
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(bytes, _mm_setzero_si128())));
    std::memcpy(q, &v, PixelBytes);
    return bytes;
}

// The average and Paeth filters of 3- and 4-byte pixels, a whole pixel at a time (its
// channels depend only on the pixel to the left, not on each other): the same bytes as
// the byte loops.
template <uint32_t PixelBytes>
void unfilterAveragePixels(uint8_t* p, const uint8_t* up, uint32_t length)
{
    // A zero left neighbour makes the first pixel add half of the one above, as the byte loop
    // does. The length must be a multiple of PixelBytes, which unfilter checks before it calls.
    __m128i a = _mm_setzero_si128();
    for (uint32_t i = 0; i < length; i += PixelBytes) {
        const __m128i b = loadPixel<PixelBytes>(up + i);
        const __m128i x = loadPixel<PixelBytes>(p + i);
        a = storePixel<PixelBytes>(p + i, _mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)));
    }
}

template <uint32_t PixelBytes>
void unfilterPaethPixels(uint8_t* p, const uint8_t* up, uint32_t length)
{
    // With a and c zero the first pixel's predictor comes out as b, so it needs no case of its
    // own.
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (uint32_t i = 0; i < length; i += PixelBytes) {
        const __m128i b = loadPixel<PixelBytes>(up + i);
        const __m128i x = loadPixel<PixelBytes>(p + i);
        const __m128i pa = absolute16(_mm_sub_epi16(b, c));
        const __m128i pb = absolute16(_mm_sub_epi16(a, c));
        const __m128i pc = absolute16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
        // The masks keep the tie order of paeth: a lane takes b only if a was not chosen, and c
        // only if neither was.
        const __m128i takeA = _mm_cmpeq_epi16(smallest, pa);
        const __m128i takeB = _mm_andnot_si128(takeA, _mm_cmpeq_epi16(smallest, pb));
        const __m128i takeC = _mm_andnot_si128(_mm_or_si128(takeA, takeB), _mm_set1_epi16(-1));
        const __m128i predictor = _mm_or_si128(_mm_or_si128(_mm_and_si128(takeA, a), _mm_and_si128(takeB, b)),
                                               _mm_and_si128(takeC, c));
        a = storePixel<PixelBytes>(p + i, _mm_add_epi16(x, predictor));
        c = b;
    }
}

// Four 0xAARRGGBB words premultiplied as the decoder stores colours: alpha 255 keeps
// them, any other alpha takes each colour channel c to c * alpha >> 8 (0 for alpha 0).
inline __m128i premultiplyHalf(__m128i wide)
{
    // Copies each pixel's alpha, its fourth lane, over all four of its lanes.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, 0xff), 0xff);
    const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(wide, alpha), 8);
    // Lanes kept unscaled are those of opaque pixels and the alpha lanes themselves. Without this
    // an opaque 200 would become 200 * 255 >> 8 = 199, and alpha would be multiplied by itself.
    const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(alpha, _mm_set1_epi16(255)),
                                      _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0));
    return _mm_or_si128(_mm_and_si128(keep, wide), _mm_andnot_si128(keep, scaled));
}

inline __m128i premultiplyFour(__m128i words)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(premultiplyHalf(_mm_unpacklo_epi8(words, zero)),
                            premultiplyHalf(_mm_unpackhi_epi8(words, zero)));
}

// Unfilters one row in place; `previous` is the row above in the same pass (a row of
// zeros for the pass's first row). The first pixel's bytes have no left neighbour.
void unfilter(uint8_t* row, const uint8_t* previous, uint32_t length, uint32_t pixelBytes)
{
    const uint8_t type = row[0];
    uint8_t* p = row + 1;
    const uint8_t* up = previous + 1;
    const uint32_t first = std::min(pixelBytes, length);
    switch (type) {
    case 1:
        for (uint32_t i = pixelBytes; i < length; ++i)
            p[i] = uint8_t(p[i] + p[i - pixelBytes]);
        break;
    case 2:
        for (uint32_t i = 0; i < length; ++i)
            p[i] = uint8_t(p[i] + up[i]);
        break;
    case 3:
        // Four bytes are an 8-bit RGBA pixel or a 16-bit grey and alpha one. Both work here
        // because the filters treat every byte separately and need only the distance to the left
        // pixel.
        if (pixelBytes == 4 && length % 4 == 0) {
            unfilterAveragePixels<4>(p, up, length);
            break;
        }
        if (pixelBytes == 3 && length % 3 == 0) {
            unfilterAveragePixels<3>(p, up, length);
            break;
        }
        for (uint32_t i = 0; i < first; ++i)
            p[i] = uint8_t(p[i] + (up[i] >> 1));
        for (uint32_t i = first; i < length; ++i)
            p[i] = uint8_t(p[i] + ((p[i - pixelBytes] + up[i]) >> 1));
        break;
    case 4:
        if (pixelBytes == 4 && length % 4 == 0) {
            unfilterPaethPixels<4>(p, up, length);
            break;
        }
        if (pixelBytes == 3 && length % 3 == 0) {
            unfilterPaethPixels<3>(p, up, length);
            break;
        }
        for (uint32_t i = 0; i < first; ++i)
            p[i] = uint8_t(p[i] + up[i]); // Paeth of (0, b, 0) is b
        for (uint32_t i = first; i < length; ++i)
            p[i] = uint8_t(p[i] + paeth(p[i - pixelBytes], up[i], up[i - pixelBytes]));
        break;
    // Type 0 means the bytes are stored unfiltered; any type above 4 is treated alike.
    default:
        break;
    }
}

// Ends the zlib stream on every way out of decode, but only once inflateInit has succeeded. The
// zeroed record matters too: inflateInit reads the allocator fields and the input fields from it.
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

// The data is read in place and must outlive the decoding. Null data counts as empty, so
// readHeader then fails.
PngDecoder::PngDecoder(const uint8_t* data, size_t size, Bitmap* target)
    : m_target(target), m_size(data ? size : 0), m_data(data)
{
}

// Returns the length of the chunk at m_position and moves to its data; the caller must step over
// the data and the 4 CRC bytes before the next call. The result is -1, with the position unmoved,
// at IEND as well as for a cut or corrupt chunk, so callers cannot tell these apart. An accepted
// chunk ends before the data does, which keeps the unsigned subtraction below from wrapping.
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
    // The CRC covers the 4 type bytes and the data, but not the length field.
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
    // The length is tested first, so type is not read when readChunk gave up before setting it.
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
    // The distance in bytes to the left neighbour for the filters. Depths below 8 count as 1 byte,
    // so there the neighbour is the previous byte, not the previous pixel; 16-bit RGBA gives 8.
    m_pixelBytes = ((m_depth + 7) / 8) * channelsOf(m_colourType);
    m_position += 13 + 4;
    return true;
}

// Works out how many pixels and rows of the picture a pass holds, rounding up. A picture 5 wide
// has (5 + 8 - 4 - 1) / 8 = 1 column in pass 2, one 4 wide has none. A pass without pixels has no
// bytes in the stream, not even filter bytes, so it comes back empty and decode skips it.
PngDecoder::Pass PngDecoder::passGeometry(int pass) const
{
    Pass g;
    const uint32_t cs = kColumnStep[pass], rs = kRowStep[pass];
    g.width = (m_width + cs - kFirstColumn[pass] - 1) / cs;
    g.rows = (m_height + rs - kFirstRow[pass] - 1) / rs;
    const uint32_t bytes = (m_depth * channelsOf(m_colourType) * g.width + 7) / 8;
    if (bytes == 0 || g.rows == 0)
        return Pass{};
    // One byte more for the filter type in front of each row.
    g.rowBytes = bytes + 1;
    return g;
}

bool PngDecoder::decode()
{
    // The chunk walk: palette, transparency and gamma take effect wherever they stand;
    // the image data is every IDAT chunk before the walk ends (at IEND, a CRC mismatch or
    // the end of the data).
    std::vector<std::pair<size_t, uint32_t>> dataChunks;
    bool sawPalette = false;
    int gammaUsed = 0;
    uint32_t type;
    for (int64_t length; (length = readChunk(type)) >= 0; m_position += size_t(length) + 4) {
        const uint8_t* p = m_data + m_position;
        if (type == chunkType("IDAT")) {
            // Only place and length are noted. The chunks form one zlib stream that may be split
            // at any byte, even within a row.
            dataChunks.emplace_back(m_position, uint32_t(length));
        } else if (type == chunkType("PLTE")) {
            if (length % 3 != 0 || length > 768)
                return false;
            // Entries past the palette's end become transparent black. The reset also wipes alpha
            // set earlier, so a tRNS chunk counts for a palette picture only after its PLTE.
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
                // The key is brought to 8 bits just as storeRow brings the samples, so the two can
                // be compared: at depth 4 a key of 7 becomes 0x77. At depth 16 only high bytes are
                // compared.
                const uint32_t grey = (m_depth == 16 ? p[0] : scaleGrey(uint32_t(p[0]) << 8 | p[1], m_depth)) & 0xff;
                m_transparentKey = 0xff000000u | grey << 16 | grey << 8 | grey;
                m_hasKey = true;
            } else if (m_colourType == 2) {
                if (length != 6)
                    return false;
                // Each key sample takes two bytes. A 16-bit one is represented by its high byte,
                // an 8-bit one has its value in the second.
                const int low = m_depth == 16 ? 0 : 1;
                m_transparentKey = 0xff000000u | uint32_t(p[low]) << 16 | uint32_t(p[2 + low]) << 8 | p[4 + low];
                m_hasKey = true;
            }
        } else if (type == chunkType("gAMA")) {
            if (length != 4)
                return false;
            // The chunk holds gamma times 100000. A value of 100000 gives the exponent 1 / 2.2,
            // which takes 64 to 135. A value of 0 makes the exponent infinite and the whole table
            // 0, which switches the correction off.
            const double exponent = 1.0 / (double(bigEndian32(p)) * 0.00001 * 2.2);
            for (int j = 0; j < 256; ++j) {
                const double v = std::pow(j / 256.0, exponent) * 255.0;
                m_gamma[j] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
            gammaUsed = m_gamma[255] != 0;
        }
    }
    // The last table entry doubles as the switch storeRow reads: 0 means no gamma correction.
    if (!gammaUsed)
        m_gamma[255] = 0;
    if (dataChunks.empty())
        return true;
    if (m_colourType == 3 && !sawPalette)
        return false;
    // Without a bitmap to fill, or with one that already has pixels, the call still succeeds; the
    // chunks have been checked and their settings taken.
    if (!m_target || m_target->hasPixels())
        return true;

    // The rows are inflated one at a time into two row buffers (this one and the one
    // above it in the same pass), unfiltered there and stored into the bitmap.
    InflateStream stream;
    if (inflateInit(&stream.z) != Z_OK)
        return false;
    stream.started = true;
    const int firstPass = m_interlace ? 1 : 0, lastPass = m_interlace ? 7 : 0;
    uint32_t widest = 0;
    for (int pass = firstPass; pass <= lastPass; ++pass)
        widest = std::max(widest, passGeometry(pass).rowBytes);
    // Two rows that change places, and a third that stays zero. The third stands in above each
    // pass's first row, where the buffers still hold rows of the previous pass.
    std::vector<uint8_t> rows(size_t(widest) * 3, 0);
    uint8_t* zeros = rows.data() + 2 * size_t(widest);
    if (!m_target->init(kBitmap32, int32_t(m_width), int32_t(m_height), nullptr, false))
        return false;
    m_target->hasAlpha = m_hasAlpha;
    m_target->lock();
    size_t nextChunk = 0;
    bool failed = false;
    // Fills n bytes; false when the data ends first (the rest of the picture stays
    // transparent black) or is not a valid stream.
    auto inflateRow = [&](uint8_t* out, uint32_t n) {
        stream.z.next_out = out;
        stream.z.avail_out = n;
        while (stream.z.avail_out > 0) {
            // Input is refilled before inflate is called, as inflate without any input reports an
            // error that would count as damage here. An empty chunk just leads to the next one.
            if (stream.z.avail_in == 0) {
                if (nextChunk == dataChunks.size())
                    return false;
                stream.z.next_in = const_cast<Bytef*>(m_data + dataChunks[nextChunk].first);
                stream.z.avail_in = dataChunks[nextChunk].second;
                ++nextChunk;
                continue;
            }
            const int result = inflate(&stream.z, Z_NO_FLUSH);
            // A stream that ends exactly with the row still yields that row; one that ends within
            // it does not.
            if (result == Z_STREAM_END)
                return stream.z.avail_out == 0;
            if (result != Z_OK) {
                failed = true;
                return false;
            }
        }
        return true;
    };
    bool more = true;
    for (int pass = firstPass; pass <= lastPass && more; ++pass) {
        const Pass g = passGeometry(pass);
        if (g.rowBytes == 0)
            continue;
        uint8_t* current = rows.data();
        uint8_t* above = rows.data() + widest;
        for (uint32_t y = 0; y < g.rows; ++y) {
            // A row that was only partly filled is dropped. Earlier rows stay, and decode still
            // succeeds unless the stream itself was invalid.
            if (!inflateRow(current, g.rowBytes)) {
                more = false;
                break;
            }
            unfilter(current, y ? above : zeros, g.rowBytes - 1, m_pixelBytes);
            storeRow(pass, y, current + 1, g);
            std::swap(current, above);
        }
    }
    m_target->unlock();
    if (failed) {
        // Damaged compressed data: no picture.
        m_target->release();
        return false;
    }
    return true;
}

void PngDecoder::storeRow(int pass, uint32_t y, const uint8_t* p, const Pass& g)
{
    Bitmap& target = *m_target;
    const bool gamma = m_gamma[255] != 0;
    const uint32_t key = m_transparentKey & 0x00ffffffu;
    const bool hasKey = m_hasKey;
    // The order matters: the key is compared with the samples as stored, before gamma changes
    // them, and gamma is applied before the colours are scaled by alpha.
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
    const uint32_t step = m_depth == 16 ? 2 : 1; // bytes from one sample's high byte to the next
    const uint32_t pb = m_pixelBytes;
    // Pixels of this pass that land inside the picture (all of them, for a valid header).
    const uint32_t columns = std::min<uint32_t>(g.width, (uint32_t(target.width) - c0 + cs - 1) / cs);
    {
        const uint32_t pictureY = y * kRowStep[pass] + kFirstRow[pass];
        if (pictureY >= uint32_t(target.height))
            return;
        uint32_t* out = reinterpret_cast<uint32_t*>(target.bits + int64_t(pictureY) * target.rowBytes) + c0;
        switch (m_colourType) {
        case 0:
        case 3:
            for (uint32_t x = 0; x < columns; ++x) {
                uint32_t sample;
                if (m_depth >= 8) {
                    sample = p[x * step];
                } else {
                    // The leftmost pixel sits in the highest bits. At depth 2, pixel 5 is in byte
                    // 1 with a shift of 8 - 2 * 2 = 4, so its bits are 5 and 4.
                    const uint32_t perByte = 8 / m_depth;
                    const uint32_t shift = 8 - m_depth * (x % perByte + 1);
                    sample = (p[x / perByte] >> shift) & ((1u << m_depth) - 1);
                }
                if (m_colourType == 3) {
                    const uint32_t e = m_palette[sample];
                    out[x * cs] = finish((e >> 16) & 0xff, (e >> 8) & 0xff, e & 0xff, e >> 24);
                } else {
                    const uint32_t grey = m_depth >= 8 ? sample : scaleGrey(sample, m_depth);
                    out[x * cs] = finish(grey, grey, grey, 255);
                }
            }
            break;
        case 2:
            for (uint32_t x = 0; x < columns; ++x, p += pb)
                out[x * cs] = finish(p[0], p[step], p[2 * step], 255);
            break;
        case 4:
            for (uint32_t x = 0; x < columns; ++x, p += pb)
                out[x * cs] = finish(p[0], p[0], p[0], p[step]);
            break;
        default:
            // Must give the same words as finish would. A column step of 1 holds for pictures
            // without interlace and also for pass 7.
            if (!hasKey && !gamma && step == 1 && cs == 1) {
                // The common case: 8-bit RGBA, premultiplied straight into the row; four
                // opaque pixels at a time only swap red and blue.
                auto one = [](const uint8_t* q) -> uint32_t {
                    const uint32_t a = q[3];
                    if (a == 255)
                        return 0xff000000u | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
                    if (a == 0)
                        return 0;
                    return a << 24 | ((q[0] * a) >> 8) << 16 | ((q[1] * a) >> 8) << 8 | ((q[2] * a) >> 8);
                };
                const __m128i alphaBits = _mm_set1_epi32(int(0xff000000u));
                const __m128i redBlue = _mm_set1_epi32(0x00ff00ff);
                uint32_t x = 0;
                for (; x + 4 <= columns; x += 4, p += 16) {
                    // The load is unaligned because the row's pixels start one byte into the
                    // buffer, after the filter type.
                    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    __m128i rb = _mm_and_si128(px, redBlue);
                    // Loaded as little-endian words, the bytes R, G, B, A read 0xAABBGGRR.
                    // Shifting the masked pair both ways exchanges red and blue: 0xff332211
                    // becomes 0xff112233.
                    rb = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
                    const __m128i swapped = _mm_or_si128(rb, _mm_andnot_si128(redBlue, px));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, alphaBits), alphaBits)) != 0xffff)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), premultiplyFour(swapped));
                    else
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), swapped);
                }
                // The up to three pixels left over are done singly, so no load reads beyond the
                // row.
                for (; x < columns; ++x, p += 4)
                    out[x] = one(p);
                break;
            }
            for (uint32_t x = 0; x < columns; ++x, p += pb)
                out[x * cs] = finish(p[0], p[step], p[2 * step], p[3 * step]);
            break;
        }
    }
}

} // namespace vx
