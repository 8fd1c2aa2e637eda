// Bitmap tags decoded as a movie's bitmap characters are, and the movies made for loaded
// pictures.

#include "movie/BitmapCharacter.h"
#include "movie/SynthesizedMovie.h"
#include "render/image/JpegDecoder.h"
#include "tests/support/ImageFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace vx {
namespace bitmap_tag_test {

using fixtures::Bytes;

Bytes deflated(const Bytes& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    out.resize(size);
    return out;
}

// A tag in the long header form: the code, the character id 1, then the body.
Bytes tag(uint16_t code, const Bytes& body)
{
    MovieByteWriter w;
    w.beginTag(code, true);
    w.u16(1);
    w.bytes(body.data(), body.size());
    w.endTag();
    return w.data();
}

uint32_t pixel(Bitmap& b, int x, int y)
{
    b.lock();
    const uint32_t v = packColor(b.getPixel(x, y));
    b.unlock();
    return v;
}

TEST(BitmapTags, LosslessForms)
{
    struct Case {
        const char* name;
        uint16_t code;
        Bytes header;     // format, u16 width, u16 height (and the colour count - 1)
        Bytes packed;     // the colour table and rows, before zlib
        uint32_t pixels[2];
        bool alpha;
    };
    const Case cases[] = {
        // Indices into a table of RGB (alpha 255), rows padded to 4 bytes.
        {"palette", 20, {3, 2, 0, 1, 0, 1}, {10, 20, 30, 200, 100, 50, 1, 0, 0, 0}, {0xffc86432u, 0xff0a141eu}, false},
        {"palette with alpha", 36, {3, 2, 0, 1, 0, 1}, {10, 20, 30, 128, 100, 50, 25, 255, 0, 1, 0, 0},
         {0x800a141eu, 0xff643219u}, true},
        // 5-5-5, high byte first: pure red and pure blue.
        {"5-5-5", 20, {4, 2, 0, 1, 0}, {0x7c, 0x00, 0x00, 0x1f}, {0xffff0000u, 0xff0000ffu}, false},
        // 32-bit: the first byte of an opaque form does not make it transparent.
        {"32-bit", 20, {5, 2, 0, 1, 0}, {0, 1, 2, 3, 0x00, 9, 8, 7}, {0xff010203u, 0xff090807u}, false},
        {"32-bit with alpha", 36, {5, 2, 0, 1, 0}, {0x80, 0x40, 0x20, 0x10, 0, 0, 0, 0}, {0x80402010u, 0u}, true},
    };
    for (const Case& c : cases) {
        Bytes body = c.header;
        const Bytes packed = deflated(c.packed);
        body.insert(body.end(), packed.begin(), packed.end());
        const Bytes t = tag(c.code, body);
        Bitmap b;
        ASSERT_TRUE(decodeBitmapTag(t.data(), t.size(), b, nullptr)) << c.name;
        EXPECT_EQ(b.width, 2) << c.name;
        EXPECT_EQ(b.height, 1) << c.name;
        EXPECT_EQ(bool(b.hasAlpha), c.alpha) << c.name;
        EXPECT_EQ(pixel(b, 0, 0), c.pixels[0]) << c.name;
        EXPECT_EQ(pixel(b, 1, 0), c.pixels[1]) << c.name;
    }
}

TEST(BitmapTags, JpegFormsAndAlphaPlane)
{
    const auto white = std::vector<uint32_t>(8 * 4, 0xffffffffu);
    const Bytes jpeg = fixtures::encodeJpegRgb(white, 8, 4, 95, false);
    // Alpha 0 over white gives all channels 0; alpha 128 keeps no channel above 128.
    Bytes alpha(8 * 4, 128);
    alpha[0] = 0;
    Bytes body;
    const uint32_t n = uint32_t(jpeg.size());
    body.insert(body.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    const Bytes plane = deflated(alpha);
    body.insert(body.end(), plane.begin(), plane.end());
    const Bytes withAlpha = tag(35, body);
    Bitmap b;
    ASSERT_TRUE(decodeBitmapTag(withAlpha.data(), withAlpha.size(), b, nullptr));
    EXPECT_TRUE(b.hasAlpha);
    EXPECT_EQ(pixel(b, 0, 0), 0u);
    EXPECT_EQ(pixel(b, 1, 0) >> 24, 128u);
    EXPECT_LE((pixel(b, 1, 0) >> 16) & 0xff, 128u);

    // A full tag whose JPEG follows an end and a start marker (as loaded pictures are
    // wrapped) decodes like the JPEG alone.
    Bytes marked = {0xFF, 0xD9, 0xFF, 0xD8};
    marked.insert(marked.end(), jpeg.begin(), jpeg.end());
    const Bytes full = tag(21, marked);
    Bitmap m;
    ASSERT_TRUE(decodeBitmapTag(full.data(), full.size(), m, nullptr));
    EXPECT_EQ(m.width, 8);

    // Two pictures of one movie decode with its single shared tables.
    fixtures::JpegSpec spec;
    const Bytes tables = fixtures::makeJpegTables(spec);
    JpegDecoder shared;
    ASSERT_TRUE(shared.create(tables.data(), tables.size()));
    for (uint32_t seed : {5u, 6u}) {
        spec.seed = seed;
        const Bytes picture = tag(6, fixtures::makeJpegAbbreviated(spec));
        Bitmap p;
        EXPECT_TRUE(decodeBitmapTag(picture.data(), picture.size(), p, &shared)) << seed;
        EXPECT_EQ(p.width, spec.width);
        Bitmap none;
        EXPECT_FALSE(decodeBitmapTag(picture.data(), picture.size(), none, nullptr)) << "no shared tables";
    }
}

TEST(BitmapTags, DamagedTagsLeaveTheBitmapEmpty)
{
    const Bytes cases[] = {
        {},
        {0x3f},                                        // a header cut short
        tag(20, {3, 2, 0, 1, 0}),                      // no colour count, no data
        tag(20, {9, 2, 0, 1, 0, 0x78, 0x9c}),          // an unknown format
        tag(36, {5, 0xff, 0xff, 0xff, 0xff, 0x78}),    // 65535 x 65535: beyond the pixel budget
        tag(35, {0xff, 0xff, 0xff, 0x7f, 1, 2, 3}),    // an image length beyond the tag
        tag(21, {0xFF, 0xD8, 0xFF, 0x00}),             // a JPEG that is not one
    };
    for (const Bytes& t : cases) {
        Bitmap b;
        EXPECT_FALSE(decodeBitmapTag(t.data(), t.size(), b, nullptr));
        EXPECT_FALSE(b.hasPixels());
    }
}

// Reads the frame rectangle of a movie: its field width and its xmax and ymax.
struct RectFields {
    int bits;
    int32_t xmax, ymax;
};
RectFields frameRect(const Bytes& movie)
{
    uint64_t bits = 0;
    int have = 0;
    size_t at = 8;
    auto take = [&](int n) {
        while (have < n) {
            bits = bits << 8 | movie[at++];
            have += 8;
        }
        const uint32_t v = uint32_t(bits >> (have - n)) & ((1u << n) - 1);
        have -= n;
        return v;
    };
    RectFields r;
    r.bits = int(take(5));
    take(r.bits);
    r.xmax = int32_t(take(r.bits));
    take(r.bits);
    r.ymax = int32_t(take(r.bits));
    return r;
}

TEST(SynthesizedMovie, PictureSizesMakeTheFrame)
{
    // One pixel: 20 twips in 15-bit fields; 4000 x 3000: limited to 2880 pixels a side.
    const Bytes tiny = fixtures::encodeJpegRgb({0xff808080u}, 1, 1, 90, false);
    const Bytes tinyMovie = synthesizeImageMovie(tiny.data(), tiny.size(), WrapFormat::Jpeg, 8);
    ASSERT_GT(tinyMovie.size(), 20u);
    EXPECT_EQ(tinyMovie[0], 'M');
    EXPECT_EQ(tinyMovie[3], 8);
    const RectFields one = frameRect(tinyMovie);
    EXPECT_EQ(one.bits, 15);
    EXPECT_EQ(one.xmax, 20);
    EXPECT_EQ(one.ymax, 20);
    const uint32_t length = uint32_t(tinyMovie[4]) | uint32_t(tinyMovie[5]) << 8 | uint32_t(tinyMovie[6]) << 16 |
                            uint32_t(tinyMovie[7]) << 24;
    EXPECT_EQ(length, tinyMovie.size());

    // The size is read from the header alone: a small picture's frame header says 4000 x 3000.
    Bytes large = tiny;
    for (size_t i = 0; i + 9 < large.size(); ++i)
        if (large[i] == 0xFF && large[i + 1] == 0xC0) {
            large[i + 5] = 3000 >> 8;
            large[i + 6] = 3000 & 0xff;
            large[i + 7] = 4000 >> 8;
            large[i + 8] = 4000 & 0xff;
            break;
        }
    const RectFields limited = frameRect(synthesizeImageMovie(large.data(), large.size(), WrapFormat::Jpeg, 7));
    EXPECT_EQ(limited.xmax, 57600);
    EXPECT_EQ(limited.ymax, 57600);

    // A version-7 target gets a version-7 movie; a picture without a readable header
    // makes none.
    EXPECT_EQ(synthesizeImageMovie(tiny.data(), tiny.size(), WrapFormat::Jpeg, 7)[3], 7);
    EXPECT_EQ(synthesizeImageMovie(tiny.data(), tiny.size(), WrapFormat::Jpeg, 5)[3], 6);
    EXPECT_TRUE(synthesizeImageMovie(tiny.data(), 10, WrapFormat::Png, 8).empty());
}

} // namespace bitmap_tag_test
} // namespace vx
