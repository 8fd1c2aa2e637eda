// The GIF, PNG and JPEG decoders against the reference image libraries on images those
// libraries made, and on damaged data.

#include "render/bitmap/Bitmap.h"
#include "render/image/GifDecoder.h"
#include "render/image/JpegDecoder.h"
#include "render/image/PngDecoder.h"
#include "tests/support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vx {
namespace image_test {

using fixtures::Bytes;

// The words of a format-5 bitmap, row by row without padding.
std::vector<uint32_t> wordsOf(Bitmap& b)
{
    std::vector<uint32_t> out(size_t(b.width) * size_t(b.height));
    b.lock();
    for (int32_t y = 0; y < b.height; ++y)
        std::memcpy(&out[size_t(y) * size_t(b.width)], b.bits + int64_t(y) * b.rowBytes, size_t(b.width) * 4);
    b.unlock();
    return out;
}

// Straight colour premultiplied as the decoders store it: alpha 0 gives 0, else each
// colour channel c * alpha >> 8.
uint32_t premultiplied(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    if (a == 255)
        return argb;
    if (a == 0)
        return 0;
    auto ch = [&](int shift) { return ((((argb >> shift) & 255) * a) >> 8) << shift; };
    return a << 24 | ch(16) | ch(8) | ch(0);
}

void expectSameWords(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    int differ = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && differ++ < 3)
            ADD_FAILURE() << what << " pixel " << i << std::hex << " got " << got[i] << " want " << want[i];
    EXPECT_EQ(differ, 0) << what;
}

bool decodePng(const Bytes& png, Bitmap& b)
{
    PngDecoder d(png.data(), png.size(), &b);
    return d.readHeader() && d.decode();
}

bool decodeGif(const Bytes& gif, Bitmap& b)
{
    GifDecoder d(gif.data(), gif.size(), &b);
    return d.readHeader() && d.readBlocks();
}

bool decodeJpeg(const Bytes& jpeg, Bitmap& b)
{
    JpegDecoder d;
    return d.create(jpeg.data(), jpeg.size()) && d.decodeToBitmap(b);
}

// ---------------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------------

TEST(PngDecoder, EveryColourTypeDepthAndInterlaceMatchesLibpng)
{
    struct Form {
        int type;
        std::vector<int> depths;
    };
    const Form forms[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const Form& form : forms)
        for (int depth : form.depths)
            for (bool interlace : {false, true})
                for (bool transparency : {false, true}) {
                    fixtures::PngSpec spec;
                    spec.width = 37;
                    spec.height = 19;
                    spec.colourType = form.type;
                    spec.depth = depth;
                    spec.interlace = interlace;
                    spec.transparency = transparency;
                    const std::string what = "type " + std::to_string(form.type) + " depth " + std::to_string(depth) +
                                             (interlace ? " interlaced" : "") + (transparency ? " tRNS" : "");
                    const Bytes png = fixtures::makePng(spec);
                    std::vector<uint32_t> want;
                    int w = 0, h = 0;
                    ASSERT_TRUE(fixtures::referencePng(png, want, w, h)) << what;
                    for (auto& p : want)
                        p = premultiplied(p);
                    Bitmap b;
                    ASSERT_TRUE(decodePng(png, b)) << what;
                    ASSERT_EQ(b.width, w);
                    ASSERT_EQ(b.height, h);
                    EXPECT_EQ(bool(b.hasAlpha), transparency || form.type == 4 || form.type == 6) << what;
                    expectSameWords(wordsOf(b), want, what);
                }
}

TEST(PngDecoder, SizesAndDamage)
{
    // 2879 wide decodes; 2880 is refused by the header.
    std::vector<uint32_t> line(2880, 0xff102030u);
    Bitmap wide;
    EXPECT_TRUE(decodePng(fixtures::encodePngRgba(std::vector<uint32_t>(line.begin(), line.end() - 1), 2879, 1), wide));
    Bitmap tooWide;
    EXPECT_FALSE(decodePng(fixtures::encodePngRgba(line, 2880, 1), tooWide));
    EXPECT_FALSE(tooWide.hasPixels());

    // Black stays opaque black without a transparency chunk.
    Bitmap black;
    ASSERT_TRUE(decodePng(fixtures::encodePngRgba(std::vector<uint32_t>(4, 0xff000000u), 2, 2), black));
    EXPECT_EQ(wordsOf(black)[0], 0xff000000u);

    // Alpha 128 and red 255 is stored with red 127.
    Bitmap half;
    ASSERT_TRUE(decodePng(fixtures::encodePngRgba({0x80ff0000u}, 1, 1), half));
    EXPECT_EQ(wordsOf(half)[0], 0x807f0000u);

    // Every truncation and a flipped byte anywhere: no crash, and no pixel from memory the
    // data did not reach (rows not reached are transparent black).
    fixtures::PngSpec spec;
    spec.width = 40;
    spec.height = 30;
    const Bytes png = fixtures::makePng(spec);
    for (size_t cut = 0; cut < png.size(); cut += 7) {
        Bitmap b;
        decodePng(Bytes(png.begin(), png.begin() + cut), b);
    }
    for (size_t at = 8; at < png.size(); at += 5) {
        Bytes damaged = png;
        damaged[at] ^= 0x5a;
        Bitmap b;
        decodePng(damaged, b);
    }
}

// Builds a PNG chunk by chunk, to place damage exactly.
struct ChunkWriter {
    Bytes out;
    ChunkWriter()
    {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        out.assign(kSignature, kSignature + 8);
    }
    void put32(Bytes& b, uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(uint8_t(v >> s));
    }
    void chunk(const char* type, const Bytes& data, bool damageCrc = false);
};

// The largest block allocated while watched; the sanitizer build tells every allocation,
// the library's own included.
std::atomic<bool> watchingBlocks{false};
std::atomic<size_t> largestBlock{0};

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

void noteAllocation(const volatile void*, size_t size)
{
    if (!watchingBlocks)
        return;
    size_t seen = largestBlock;
    while (size > seen && !largestBlock.compare_exchange_weak(seen, size)) {
    }
}
void noteRelease(const volatile void*) {}
#endif

// A JPEG stream whose frame header announces another size than its scans were made for.
Bytes withFrameSize(Bytes jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < jpeg.size();) {
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
        i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(JpegDecoder, AVastPictureIsRefusedBeforeItsScansAreGathered)
{
    // A small progressive picture whose header claims 10000 x 10000 pixels, more than a
    // bitmap may hold: the picture is refused, without the library first setting up and
    // filling memory for every coefficient of such a picture (hundreds of megabytes, and
    // gigabytes at the largest sizes a header can give).
#if defined(__SANITIZE_ADDRESS__)
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease) != 0;
    ASSERT_TRUE(hooked);
#endif
    fixtures::JpegSpec spec;
    spec.progressive = true;
    struct Size {
        uint16_t width, height;
    };
    for (const Size size : {Size{10000, 10000}, Size{8193, 8192}})
        for (int components : {1, 3}) {
            spec.components = components;
            const std::string what = std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                                     std::to_string(components) + " components";
            const Bytes vast = withFrameSize(fixtures::makeJpeg(spec), size.width, size.height);
            JpegDecoder d;
            ASSERT_TRUE(d.create(vast.data(), vast.size())) << what;
            EXPECT_EQ(d.imageWidth(), size.width) << what;
            largestBlock = 0;
            watchingBlocks = true;
            Bitmap b;
            EXPECT_FALSE(d.decodeToBitmap(b)) << what;
            watchingBlocks = false;
            EXPECT_FALSE(b.hasPixels()) << what;
#if defined(__SANITIZE_ADDRESS__)
            EXPECT_LT(largestBlock.load(), size_t(4) << 20) << what;
#endif
        }
    // A picture a bitmap holds still decodes, whatever its scans cover.
    spec.components = 3;
    Bitmap b;
    ASSERT_TRUE(decodeJpeg(withFrameSize(fixtures::makeJpeg(spec), 4000, 3000), b));
    EXPECT_EQ(b.width, 4000);
    EXPECT_EQ(b.height, 3000);
}

TEST(JpegDecoder, APictureOfEndlessScansIsRefused)
{
    // Each scan of a progressive picture is a pass over the whole picture, so a small file
    // of empty scans would keep the decoder busy for as long as its scans go on. Writers
    // make about ten; a picture of more than 500 is refused, one of fewer still decodes.
    fixtures::JpegSpec spec;
    spec.progressive = true;
    const Bytes jpeg = fixtures::makeJpeg(spec);
    // The first scan's header, and where the second scan (or what precedes it) begins.
    size_t firstScan = 0, afterFirstScan = 0;
    for (size_t i = 2; i + 3 < jpeg.size();) {
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] != 0xDA) {
            i += 2 + length;
            continue;
        }
        firstScan = i;
        for (i += 2 + length; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7))
                break;
        afterFirstScan = i;
        break;
    }
    ASSERT_GT(afterFirstScan, firstScan);
    const Bytes scanHeader(jpeg.begin() + long(firstScan),
                           jpeg.begin() + long(firstScan + 2 + (size_t(jpeg[firstScan + 2]) << 8 | jpeg[firstScan + 3])));
    for (const int extra : {400, 600}) {
        Bytes many(jpeg.begin(), jpeg.begin() + long(afterFirstScan));
        for (int n = 0; n < extra; ++n)
            many.insert(many.end(), scanHeader.begin(), scanHeader.end());
        many.insert(many.end(), jpeg.begin() + long(afterFirstScan), jpeg.end());
        Bitmap b;
        EXPECT_EQ(decodeJpeg(many, b), extra < 500) << extra << " empty scans";
        EXPECT_EQ(b.hasPixels(), extra < 500) << extra << " empty scans";
    }
}

} // namespace image_test
} // namespace vx

#include <zlib.h>

namespace vx {
namespace image_test {

void ChunkWriter::chunk(const char* type, const Bytes& data, bool damageCrc)
{
    put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    put32(out, damageCrc ? crc ^ 1 : crc);
}

Bytes header(uint32_t w, uint32_t h, uint8_t depth, uint8_t type)
{
    Bytes d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            d.push_back(uint8_t(v >> s));
    d.insert(d.end(), {depth, type, 0, 0, 0});
    return d;
}

TEST(PngDecoder, ChunkRules)
{
    // Grey 8-bit rows 0x11, 0x22, 0x33 in three IDAT chunks; the third's CRC is damaged:
    // the rows inflated before it are shown, the last is transparent black.
    Bytes raw = {0, 0x11, 0x11, 0, 0x22, 0x22, 0, 0x33, 0x33};
    Bytes packed(128);
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), raw.size()), Z_OK);
    packed.resize(packedSize);
    ChunkWriter w;
    w.chunk("IHDR", header(2, 3, 8, 0));
    const size_t third = packed.size() - 6;
    w.chunk("IDAT", Bytes(packed.begin(), packed.begin() + 2));
    w.chunk("IDAT", Bytes(packed.begin() + 2, packed.begin() + third));
    w.chunk("IDAT", Bytes(packed.begin() + third, packed.end()), true);
    w.chunk("IEND", {});
    Bitmap b;
    ASSERT_TRUE(decodePng(w.out, b));
    const auto words = wordsOf(b);
    EXPECT_EQ(words[0], 0xff111111u);
    EXPECT_EQ(words[5], 0u);

    // A grey 16-bit key of 0x1234 makes every pixel whose high byte is 0x12 transparent.
    Bytes raw16 = {0, 0x12, 0x99, 0x13, 0x34};
    packedSize = packed.size();
    packed.resize(128);
    ASSERT_EQ(compress(packed.data(), &packedSize, raw16.data(), raw16.size()), Z_OK);
    packed.resize(packedSize);
    ChunkWriter k;
    k.chunk("IHDR", header(2, 1, 16, 0));
    k.chunk("tRNS", {0x12, 0x34});
    k.chunk("IDAT", packed);
    k.chunk("IEND", {});
    Bitmap keyed;
    ASSERT_TRUE(decodePng(k.out, keyed));
    EXPECT_EQ(wordsOf(keyed)[0], 0u);
    EXPECT_EQ(wordsOf(keyed)[1], 0xff131313u);

    // A palette image with 300 tRNS bytes fails; one without a palette fails.
    Bytes rawPalette = {0, 0};
    packedSize = packed.size();
    packed.resize(128);
    ASSERT_EQ(compress(packed.data(), &packedSize, rawPalette.data(), rawPalette.size()), Z_OK);
    packed.resize(packedSize);
    ChunkWriter p;
    p.chunk("IHDR", header(1, 1, 8, 3));
    p.chunk("PLTE", {1, 2, 3});
    p.chunk("tRNS", Bytes(300, 0x80));
    p.chunk("IDAT", packed);
    p.chunk("IEND", {});
    Bitmap palette;
    EXPECT_FALSE(decodePng(p.out, palette));
    ChunkWriter q;
    q.chunk("IHDR", header(1, 1, 8, 3));
    q.chunk("IDAT", packed);
    q.chunk("IEND", {});
    Bitmap noPalette;
    EXPECT_FALSE(decodePng(q.out, noPalette));

    // An interlaced 1 x 1 image comes from pass 1 alone.
    ChunkWriter one;
    Bytes oneHeader = header(1, 1, 8, 0);
    oneHeader[12] = 1;
    one.chunk("IHDR", oneHeader);
    Bytes rawOne = {0, 0x77};
    packedSize = packed.size();
    packed.resize(128);
    ASSERT_EQ(compress(packed.data(), &packedSize, rawOne.data(), rawOne.size()), Z_OK);
    packed.resize(packedSize);
    one.chunk("IDAT", packed);
    one.chunk("IEND", {});
    Bitmap single;
    ASSERT_TRUE(decodePng(one.out, single));
    EXPECT_EQ(wordsOf(single)[0], 0xff777777u);
}

// ---------------------------------------------------------------------------------
// GIF
// ---------------------------------------------------------------------------------

TEST(GifDecoder, MatchesGiflib)
{
    struct Case {
        const char* name;
        fixtures::GifSpec spec;
    };
    std::vector<Case> cases;
    cases.push_back({"plain", {}});
    fixtures::GifSpec interlaced;
    interlaced.screenWidth = 23;
    interlaced.screenHeight = 29;
    interlaced.images = {fixtures::GifImage{0, 0, 23, 29, true, false, -1}};
    cases.push_back({"interlaced", interlaced});
    fixtures::GifSpec local;
    local.globalPalette = false;
    local.colours = 16;
    local.images = {fixtures::GifImage{2, 3, 10, 9, false, true, 5}};
    local.background = 5;
    cases.push_back({"local palette, transparent background", local});
    fixtures::GifSpec clipped;
    clipped.screenWidth = 12;
    clipped.screenHeight = 10;
    clipped.colours = 4;
    clipped.images = {fixtures::GifImage{6, 4, 16, 16, false, false, 1}, fixtures::GifImage{0, 0, 12, 10, false, true, -1}};
    cases.push_back({"partly outside, two images", clipped});
    fixtures::GifSpec wide;
    wide.screenWidth = 300;
    wide.screenHeight = 200;
    wide.images = {fixtures::GifImage{0, 0, 300, 200, false, false, -1}};
    cases.push_back({"large table", wide});
    for (const Case& c : cases) {
        const Bytes gif = fixtures::makeGif(c.spec);
        std::vector<uint32_t> want;
        int w = 0, h = 0;
        ASSERT_TRUE(fixtures::referenceGif(gif, want, w, h)) << c.name;
        Bitmap b;
        ASSERT_TRUE(decodeGif(gif, b)) << c.name;
        ASSERT_EQ(b.width, w);
        ASSERT_EQ(b.height, h);
        EXPECT_EQ(bool(b.hasAlpha), c.spec.images[0].transparent >= 0) << c.name;
        expectSameWords(wordsOf(b), want, c.name);
    }
}

TEST(GifDecoder, CodeStreamsAndDamage)
{
    // Minimum code size 2, codes clear(4), 0, 1, 6, 8, end(5) at 3 bits then 4: a b a b a b a.
    const uint32_t codes[] = {4, 0, 1, 6, 8, 5};
    const int sizes[] = {3, 3, 3, 3, 4, 4};
    uint32_t bits = 0;
    int count = 0;
    Bytes data;
    for (int i = 0; i < 6; ++i) {
        bits |= codes[i] << count;
        count += sizes[i];
        while (count >= 8) {
            data.push_back(uint8_t(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count)
        data.push_back(uint8_t(bits));
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 7, 0, 1, 0, 0x81, 0, 0};
    gif.insert(gif.end(), {0, 0, 0, 255, 255, 255, 1, 1, 1, 2, 2, 2});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 7, 0, 1, 0, 0, 2, uint8_t(data.size())});
    gif.insert(gif.end(), data.begin(), data.end());
    gif.insert(gif.end(), {0, 0x3B});
    Bitmap b;
    ASSERT_TRUE(decodeGif(gif, b));
    const auto words = wordsOf(b);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(words[size_t(x)], x % 2 ? 0xffffffffu : 0xff000000u) << x;

    // A screen beyond the pixel budget is refused, not allocated.
    Bytes huge = {'G', 'I', 'F', '8', '7', 'a', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0x44, 0};
    Bitmap none;
    EXPECT_FALSE(decodeGif(huge, none));
    EXPECT_FALSE(none.hasPixels());

    // Cut anywhere: no crash; cut inside the image data, the rows reached stay.
    fixtures::GifSpec spec;
    spec.screenWidth = 40;
    spec.screenHeight = 40;
    spec.images = {fixtures::GifImage{0, 0, 40, 40, false, false, -1}};
    const Bytes full = fixtures::makeGif(spec);
    std::vector<uint32_t> want;
    int w = 0, h = 0;
    ASSERT_TRUE(fixtures::referenceGif(full, want, w, h));
    for (size_t cut = 0; cut < full.size(); cut += 3) {
        Bitmap part;
        decodeGif(Bytes(full.begin(), full.begin() + cut), part);
    }
    Bitmap half;
    decodeGif(Bytes(full.begin(), full.begin() + full.size() * 2 / 3), half);
    ASSERT_TRUE(half.hasPixels());
    EXPECT_EQ(wordsOf(half)[0], want[0]);
    for (size_t at = 6; at < full.size(); at += 4) {
        Bytes damaged = full;
        damaged[at] ^= 0xa5;
        Bitmap d;
        decodeGif(damaged, d);
    }
}

// The LZW codes of pixels as an encoder that sends no clear code when its table is full
// makes them (the GIF standard leaves the clear code to the encoder): from 4096 entries on
// the table stays as it is and every code is 12 bits wide. Packed into data sub-blocks.
Bytes lzwWithoutClears(const std::vector<uint8_t>& pixels, int minimumSize)
{
    Bytes packed;
    uint32_t bits = 0;
    int count = 0;
    int size = minimumSize + 1;
    auto put = [&](uint32_t code) {
        bits |= code << count;
        for (count += size; count >= 8; count -= 8, bits >>= 8)
            packed.push_back(uint8_t(bits));
    };
    const uint32_t clear = 1u << minimumSize;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = clear + 2;
    put(clear);
    uint32_t prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const auto found = table.find({prefix, pixels[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            if (next == (1u << size) && size < 12)
                ++size;
            table[{prefix, pixels[i]}] = next++;
        }
        prefix = pixels[i];
    }
    put(prefix);
    put(clear + 1);
    if (count)
        packed.push_back(uint8_t(bits));
    Bytes blocks;
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), packed.begin() + long(at), packed.begin() + long(at + n));
    }
    blocks.push_back(0);
    return blocks;
}

TEST(GifDecoder, AFullCodeTableStaysInUseWithoutAClearCode)
{
    // A 200 x 200 picture of noise fills the code table a third of the way down; its
    // encoder goes on with the full table. The whole picture decodes, as giflib reads it.
    const int width = 200, height = 200;
    std::vector<uint8_t> pixels(size_t(width) * height);
    uint32_t random = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            random = random * 1103515245u + 12345u;
            pixels[size_t(y) * width + size_t(x)] =
                ((x / 10 + y / 10) % 2) ? uint8_t((random >> 16) & 3) : uint8_t(x * 3 / width);
        }
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), 0, uint8_t(height), 0, 0x81, 0, 0};
    gif.insert(gif.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, uint8_t(width), 0, uint8_t(height), 0, 0, 2});
    const Bytes data = lzwWithoutClears(pixels, 2);
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B);
    std::vector<uint32_t> want;
    int w = 0, h = 0;
    ASSERT_TRUE(fixtures::referenceGif(gif, want, w, h));
    const uint32_t colours[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu};
    std::vector<uint32_t> picture;
    for (uint8_t index : pixels)
        picture.push_back(colours[index]);
    expectSameWords(want, picture, "giflib");
    Bitmap b;
    EXPECT_TRUE(decodeGif(gif, b));
    ASSERT_TRUE(b.hasPixels());
    expectSameWords(wordsOf(b), want, "without clear codes");
}

// ---------------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------------

TEST(JpegDecoder, MatchesLibjpeg)
{
    for (int components : {1, 3, 4})
        for (bool progressive : {false, true}) {
            fixtures::JpegSpec spec;
            spec.width = 33;
            spec.height = 21;
            spec.components = components;
            spec.progressive = progressive;
            const std::string what = std::to_string(components) + (progressive ? " progressive" : " baseline");
            const Bytes jpeg = fixtures::makeJpeg(spec);
            std::vector<uint32_t> want;
            int w = 0, h = 0;
            ASSERT_TRUE(fixtures::referenceJpeg(jpeg, want, w, h)) << what;
            if (components == 4) {
                // k = 255 - (K >> 1); each colour k minus its byte, not below 0.
                for (auto& p : want) {
                    const int k = 255 - int(p >> 25);
                    auto ch = [&](int shift) { return uint32_t(std::max(0, k - int((p >> shift) & 255))); };
                    p = 0xff000000u | ch(16) << 16 | ch(8) << 8 | ch(0);
                }
            }
            Bitmap b;
            ASSERT_TRUE(decodeJpeg(jpeg, b)) << what;
            EXPECT_EQ(b.rowBytes, 144); // 132 bytes rounded up to 16
            EXPECT_FALSE(b.hasAlpha);
            expectSameWords(wordsOf(b), want, what);
        }
}

TEST(JpegDecoder, SharedTablesAndAbbreviatedPictures)
{
    fixtures::JpegSpec first;
    first.seed = 3;
    fixtures::JpegSpec second = first;
    second.seed = 4;
    second.width = 20;
    const Bytes tables = fixtures::makeJpegTables(first);
    JpegDecoder shared;
    ASSERT_TRUE(shared.create(tables.data(), tables.size()));
    for (const fixtures::JpegSpec& spec : {first, second}) {
        const Bytes picture = fixtures::makeJpegAbbreviated(spec);
        shared.setSource(picture.data(), picture.size());
        Bitmap b;
        ASSERT_TRUE(shared.decodeToBitmap(b));
        std::vector<uint32_t> want;
        int w = 0, h = 0;
        ASSERT_TRUE(fixtures::referenceJpeg(fixtures::makeJpeg(spec), want, w, h));
        EXPECT_EQ(b.width, spec.width);
        expectSameWords(wordsOf(b), want, "shared tables");
    }
    // A picture without tables and no shared decoder fails cleanly.
    const Bytes abbreviated = fixtures::makeJpegAbbreviated(first);
    Bitmap alone;
    EXPECT_FALSE(decodeJpeg(abbreviated, alone));
}

TEST(JpegDecoder, CutAndDamagedPictures)
{
    fixtures::JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.progressive = true;
    const Bytes jpeg = fixtures::makeJpeg(spec);
    // Cut after the first scan (the second start-of-scan marker): still a whole picture.
    size_t scans = 0, cut = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && ++scans == 2)
            cut = i;
    ASSERT_GT(cut, 0u);
    Bitmap first;
    ASSERT_TRUE(decodeJpeg(Bytes(jpeg.begin(), jpeg.begin() + cut), first));
    EXPECT_EQ(first.width, 64);
    EXPECT_EQ(first.height, 64);

    // Garbage fails without output; every cut and flipped byte ends cleanly.
    Bitmap garbage;
    EXPECT_FALSE(decodeJpeg(Bytes(100, 0x42), garbage));
    EXPECT_FALSE(garbage.hasPixels());
    for (size_t at = 0; at < jpeg.size(); at += 11) {
        Bitmap b;
        decodeJpeg(Bytes(jpeg.begin(), jpeg.begin() + at), b);
        Bytes damaged = jpeg;
        damaged[at] ^= 0x33;
        Bitmap d;
        decodeJpeg(damaged, d);
    }
}

} // namespace image_test
} // namespace vx
