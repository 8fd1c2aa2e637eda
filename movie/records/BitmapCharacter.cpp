/*
 * Decodes the bitmap tags of a movie into the Bitmap that a character's payload holds. A character
 * is decoded on first demand: its payload and empty bitmap are made, the tag header is read, and
 * the tag code selects zlib-packed pixels, a picture stream, or a picture followed by an alpha
 * plane. The outcome stays with the payload, so later calls return at once. Tags of code 6 also
 * need a JPEG decoder supplied by the caller.
 */
#include "movie/records/BitmapCharacter.h"

#include "render/image/GifDecoder.h"
#include "render/image/JpegDecoder.h"
#include "render/image/PngDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vx {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A little-endian reader over one tag body that remembers running out.
struct BodyReader {
    const uint8_t* p;
    size_t left;
    bool overrun = false;
    uint32_t take(int bytes)
    {
        // A failed read also empties the reader, so later reads fail too and callers may take
        // several fields before checking overrun once.
        if (left < size_t(bytes)) {
            overrun = true;
            left = 0;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        p += bytes;
        left -= size_t(bytes);
        return v;
    }
};

// Inflates into out[0..n); true when all n bytes came out.
bool inflateInto(z_stream& z, uint8_t* out, size_t n)
{
    // The stream keeps its position between calls, which lets the colour table and then the rows
    // come out of one zlib stream.
    z.next_out = out;
    z.avail_out = uInt(n);
    while (z.avail_out > 0) {
        const int result = inflate(&z, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END || result != Z_OK)
            break;
    }
    return z.avail_out == 0;
}

struct Inflater {
    z_stream z{};
    bool ok = false;
    Inflater(const uint8_t* data, size_t n)
    {
        z.next_in = const_cast<Bytef*>(data);
        // zlib counts its input in 32 bits, so a longer block is cut rather than wrapped to a
        // small number.
        z.avail_in = uInt(std::min<size_t>(n, UINT32_MAX));
        ok = inflateInit(&z) == Z_OK;
    }
    ~Inflater()
    {
        // The stream may only be ended if its initialisation succeeded.
        if (ok)
            inflateEnd(&z);
    }
};

// Formats 3 (with a colour table of count entries), 4 and 5, packed with zlib: the table
// (3 bytes an entry, 4 with alpha) then the rows, each padded to 4 bytes.
bool decodeLossless(BodyReader& r, bool withAlpha, Bitmap& bitmap)
{
    const int32_t format = int32_t(r.take(1));
    const int32_t width = int32_t(r.take(2)), height = int32_t(r.take(2));
    if (format != kBitmap8Bit && format != kBitmap555 && format != kBitmap32)
        return false;
    // The byte holds the entry count less one: 255 means 256 entries, which at 4 bytes each just
    // fill the table buffer below.
    const uint32_t count = format == kBitmap8Bit ? r.take(1) + 1 : 0;
    if (r.overrun)
        return false;
    // Every header field must be read by now, since the zlib data starts at the reader's current
    // position.
    Inflater inflater(r.p, r.left);
    if (!inflater.ok)
        return false;
    ColorList table;
    if (format == kBitmap8Bit) {
        const size_t entryBytes = withAlpha ? 4 : 3;
        uint8_t bytes[256 * 4];
        if (!inflateInto(inflater.z, bytes, count * entryBytes))
            return false;
        table.count = count;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = bytes + i * entryBytes;
            // Entries are stored red, green, blue and perhaps alpha, and become 0xAARRGGBB: bytes
            // 10 20 30 (hex) without alpha give 0xFF102030.
            table.entries[i] = uint32_t(withAlpha ? e[3] : 255) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
        }
    }
    if (!bitmap.init(format, width, height, format == kBitmap8Bit ? &table : nullptr, false))
        return false;
    if (withAlpha)
        bitmap.hasAlpha = 1;
    const size_t size = size_t(bitmap.rowBytes) * size_t(height);
    // Rows the data does not reach stay transparent black (the storage is cleared).
    inflateInto(inflater.z, bitmap.pixels, size);
    // Must precede the opaque fill below: the tag puts a pixel's alpha or unused byte first, while
    // the fill expects it at offset 3.
    Bitmap::swapPixelBytes(bitmap.pixels, size, format);
    if (format == kBitmap32 && !withAlpha) {
        // The first byte of an opaque form's pixel is unused: the pixels are opaque.
        for (size_t i = 3; i < size; i += 4)
            bitmap.pixels[i] = 255;
    }
    return true;
}

// A zlib-packed plane of width x height alpha bytes over a decoded picture: each pixel
// takes its byte as alpha, and no colour channel stays above it.
void applyAlphaPlane(const uint8_t* data, size_t n, Bitmap& bitmap)
{
    Inflater inflater(data, n);
    if (!inflater.ok || bitmap.format != kBitmap32)
        return;
    bitmap.lock();
    uint8_t chunk[2048];
    // The position carries over from chunk to chunk because rows need not end on a chunk boundary:
    // at width 100, the first 2048 bytes end in row 20 with x at 48.
    int32_t x = 0, y = 0;
    while (y < bitmap.height) {
        inflater.z.next_out = chunk;
        inflater.z.avail_out = sizeof chunk;
        const int result = inflate(&inflater.z, Z_SYNC_FLUSH);
        const size_t produced = sizeof chunk - inflater.z.avail_out;
        for (size_t i = 0; i < produced && y < bitmap.height; ++i) {
            uint8_t* p = bitmap.bits + int64_t(y) * bitmap.rowBytes + 4 * int64_t(x);
            const uint8_t a = chunk[i];
            // Colours are held premultiplied, so none may exceed alpha: 200, 100, 50 with alpha
            // 128 becomes 128, 100, 50.
            p[0] = std::min(p[0], a);
            p[1] = std::min(p[1], a);
            p[2] = std::min(p[2], a);
            p[3] = a;
            if (++x == bitmap.width) {
                x = 0;
                ++y;
            }
        }
        // Checked after the chunk is used, so the last bytes before the end or an error still
        // count. Pixels the plane doesn't reach keep their decoded values.
        if (result != Z_OK || produced == 0)
            break;
    }
    bitmap.unlock();
    bitmap.hasAlpha = 1;
}

// Skips the end-of-image and start-of-image pair some writers put before a picture's own
// start-of-image marker (the synthesized movies of loaded JPEG files do).
void skipLeadingEndMarker(const uint8_t*& data, size_t& n)
{
    if (n >= 4 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8) {
        data += 4;
        n -= 4;
    }
}

bool decodeImageData(const uint8_t* data, size_t n, Bitmap& bitmap)
{
    // The kind of picture is told from its leading bytes, not from the tag code; whatever is
    // neither PNG nor GIF is tried as JPEG.
    if (n >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
        PngDecoder d(data, n, &bitmap);
        return d.readHeader() && d.decode() && bitmap.hasPixels();
    }
    if (n >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        GifDecoder d(data, n, &bitmap);
        d.readHeader() && d.readBlocks();
        return bitmap.hasPixels(); // a damaged GIF keeps what it decoded
    }
    skipLeadingEndMarker(data, n);
    JpegDecoder d;
    return d.create(data, n) && d.decodeToBitmap(bitmap);
}

} // namespace

// Makes the payload and an empty bitmap when they are absent, without decoding anything. Null
// means another character type or a failed allocation; a payload whose bitmap couldn't be made is
// kept, and the next call tries again.
Bitmap* characterBitmap(Character& c)
{
    if (c.type != CharacterType::Bitmap)
        return nullptr;
    if (!c.payload)
        c.payload = new (std::nothrow) BitmapPayload();
    auto* payload = static_cast<BitmapPayload*>(c.payload);
    if (payload && !payload->bitmap) {
        try {
            payload->bitmap = std::make_shared<Bitmap>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return payload ? payload->bitmap.get() : nullptr;
}

// Shares ownership of the bitmap but never creates one, so the answer is null before
// characterBitmap has run, and the bitmap may still be without pixels.
std::shared_ptr<Bitmap> sharedCharacterBitmap(const Character& c)
{
    if (c.type != CharacterType::Bitmap || !c.payload)
        return nullptr;
    return static_cast<const BitmapPayload*>(c.payload)->bitmap;
}

bool decodeBitmapTag(const uint8_t* tag, size_t size, Bitmap& bitmap, JpegDecoder* sharedTables)
{
    BodyReader header{tag, size};
    const uint32_t word = header.take(2);
    // The low six bits are the length and the rest the code; 63 announces a 32-bit length instead.
    // Word 0x057F gives code 21 and the long form.
    size_t length = word & 63;
    if (length == 63)
        length = header.take(4);
    if (header.overrun)
        return false;
    // A length larger than the data at hand is cut to what is there, so a truncated tag is still
    // decoded as far as possible.
    BodyReader r{header.p, std::min(length, header.left)};
    const uint32_t code = word >> 6;
    r.take(2); // the character id
    if (r.overrun)
        return false;
    // The returns above leave the caller's bitmap untouched; from here on its former content is
    // given up, even if decoding fails.
    bitmap.release();
    bitmap.initEmpty();
    switch (code) {
    case 6: {
        if (!sharedTables)
            return false;
        const uint8_t* data = r.p;
        size_t n = r.left;
        skipLeadingEndMarker(data, n);
        sharedTables->setSource(data, n);
        return sharedTables->decodeToBitmap(bitmap);
    }
    case 20:
    case 36:
        return decodeLossless(r, code == 36, bitmap);
    case 21:
        return decodeImageData(r.p, r.left, bitmap);
    case 35: {
        // This length separates the picture from the alpha plane: with 1000 bytes left and a
        // length of 900, the last 100 are the plane.
        const size_t imageLength = r.take(4);
        if (r.overrun || imageLength > r.left)
            return false;
        if (!decodeImageData(r.p, imageLength, bitmap))
            return false;
        // The plane's outcome isn't reported: if it can't be unpacked, the picture still counts as
        // decoded.
        applyAlphaPlane(r.p + imageLength, r.left - imageLength, bitmap);
        return true;
    }
    default:
        return false;
    }
}

bool decodeBitmapCharacter(Character& c, JpegDecoder* sharedTables)
{
    Bitmap* bitmap = characterBitmap(c);
    if (!bitmap)
        return false;
    auto* payload = static_cast<BitmapPayload*>(c.payload);
    if (bitmap->hasPixels())
        return true;
    // A character without data returns before the attempt is recorded, so it can still be decoded
    // once data is present.
    if (payload->decodeTried || !c.data || c.dataLength <= 0)
        return false;
    // Set before decoding so that a failed tag isn't decoded again on each request. This includes
    // a code 6 tag that failed for want of sharedTables, so those must be ready at the first call.
    payload->decodeTried = true;
    return decodeBitmapTag(c.data, size_t(c.dataLength), *bitmap, sharedTables) && bitmap->hasPixels();
}

} // namespace vx
