/*
 * Encodes made-up pictures in memory with libpng, giflib and libjpeg, and decodes such streams
 * with the same libraries into 0xAARRGGBB words. For PNG and JPEG a spec's seed drives
 * makePicture, whose words are turned into samples of the wanted format and handed to a shared
 * writer; GIF images draw their own pattern of palette indexes. Callbacks move the bytes between
 * the libraries and a Bytes vector, except in JPEG, where libjpeg's memory source and destination
 * do it. libpng and libjpeg errors jump back to a setjmp in the calling function, while giflib
 * reports by return values. Random state is a local started from the seed, so repeated calls give
 * the same picture.
 */
#include "tests/support/ImageFixtures.h"

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace vx::fixtures {

namespace {

// Advances the caller's state modulo 2^32 and returns its upper 24 bits. Multiplier and increment
// are both odd, so the lowest bit of the state merely alternates; the shift drops it and its weak
// neighbours.
uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Weights red, green and blue 3:6:1 and ignores alpha. The weights add up to the divisor, so the
// result stays within 0 to 255: white gives 2550 / 10 = 255, pure red 765 / 10 = 76.
uint32_t greyOf(uint32_t argb)
{
    return (((argb >> 16) & 0xff) * 3 + ((argb >> 8) & 0xff) * 6 + (argb & 0xff)) / 10;
}

// ---------------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    // The pointer is the vector that writePng registered with png_set_write_fn, so output grows it
    // in call order.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered here, but the function must exist: given a null flush callback, libpng falls
// back to its stdio one, which would take the vector for a FILE.
void pngFlush(png_structp) {}

// A read cursor over bytes it doesn't own, used by the PNG and the GIF reader alike. The vector
// must outlive the decode, and position never passes its size, so size minus position can't wrap.
struct PngInput {
    const Bytes* data;
    size_t position;
};
// Delivers the full length or fails. png_error doesn't return; it jumps to the setjmp in
// referencePng, so the copy below runs only when enough bytes remain.
void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (in->data->size() - in->position < length)
        png_error(png, "truncated");
    std::memcpy(out, in->data->data() + in->position, length);
    in->position += length;
}

// Writes packed rows; false on a libpng error.
bool writePng(Bytes& out, int width, int height, int colourType, int depth, bool interlace,
              const std::vector<std::vector<uint8_t>>& rows, const std::vector<png_color>& palette,
              const std::vector<uint8_t>& alphas, const png_color_16* key)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Constructed before setjmp, so a jump out of libpng doesn't pass over its construction and it
    // is still destroyed normally on the error return. The vector of rows must hold one entry per
    // image line, because png_write_image reads as many pointers as the header's height.
    std::vector<png_bytep> pointers(rows.size());
    // The direct call returns 0 and falls through; a libpng error comes back here with a nonzero
    // value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes the chunks that
    // precede the image data.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // Palette images pass one alpha per entry, grey and RGB images a single key colour. If both
    // were given, the alphas would win.
    if (!alphas.empty())
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    else if (key)
        png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(key));
    png_write_info(png, info);
    for (size_t y = 0; y < rows.size(); ++y)
        pointers[y] = const_cast<png_bytep>(rows[y].data());
    // Takes the whole image at once because libpng then runs the seven Adam7 passes itself;
    // feeding single rows would leave the passes to this code.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---------------------------------------------------------------------------------
// GIF
// ---------------------------------------------------------------------------------

int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the pointer given to EGifOpen. The returned count must equal length, as giflib
    // takes a smaller one for a write error.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Unlike pngRead, this hands over what is left and returns the shorter count, from which giflib
// itself detects the end of the data.
int gifRead(GifFileType* gif, GifByteType* out, int length)
{
    auto* in = static_cast<PngInput*>(gif->UserData);
    const size_t n = std::min<size_t>(size_t(length), in->data->size() - in->position);
    std::memcpy(out, in->data->data() + in->position, n);
    in->position += n;
    return int(n);
}

// Builds a random colour map that the caller must release with GifFreeMapObject. giflib makes maps
// only for sizes that are powers of two, so `colours` should be 2, 4, 8 and so on up to 256. The
// entries are copied into the map, so the local vector may go.
ColorMapObject* gifPalette(int colours, uint32_t seed)
{
    std::vector<GifColorType> entries(static_cast<size_t>(colours));
    uint32_t state = seed * 7919u + 1;
    for (auto& e : entries) {
        e.Red = GifByteType(nextRandom(state));
        e.Green = GifByteType(nextRandom(state));
        e.Blue = GifByteType(nextRandom(state));
    }
    return GifMakeMapObject(colours, entries.data());
}

// ---------------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// libjpeg requires that error_exit doesn't return, and its default ends the process. Jumping
// instead lets one bad image become a failed call.
[[noreturn]] void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
// Takes the place of emit_message while decoding, so warnings about damaged data are neither
// printed nor treated as failure; only errors reach jpegErrorExit.
void jpegSilent(j_common_ptr, int) {}

// The order matters: jpeg_set_defaults reads the input colour space and resets the other
// parameters, so quality and progression can only be applied after it.
void setUpCompress(jpeg_compress_struct& c, const JpegSpec& spec)
{
    c.image_width = JDIMENSION(spec.width);
    c.image_height = JDIMENSION(spec.height);
    c.input_components = spec.components;
    // Component counts other than 1 and 4 are taken as RGB.
    c.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&c);
}

// Lays the picture out as interleaved bytes, one group per pixel without row padding, which is the
// stride compressJpeg assumes. For four components the red, green and blue bytes serve directly as
// C, M and Y, and K is half the grey: pure red becomes 255, 0, 0, 38.
std::vector<uint8_t> jpegSamples(const JpegSpec& spec)
{
    const auto picture = makePicture(spec.width, spec.height, spec.seed, false);
    std::vector<uint8_t> samples;
    samples.reserve(picture.size() * size_t(spec.components));
    for (uint32_t p : picture) {
        if (spec.components == 1) {
            samples.push_back(uint8_t(greyOf(p)));
        } else {
            samples.push_back(uint8_t(p >> 16));
            samples.push_back(uint8_t(p >> 8));
            samples.push_back(uint8_t(p));
            if (spec.components == 4)
                samples.push_back(uint8_t(greyOf(p) / 2));
        }
    }
    return samples;
}

// TablesOnly is a stream of tables with no image, Abbreviated an image that relies on tables read
// earlier from such a stream. The two match only when made from the same spec.
enum class JpegPart { Whole, TablesOnly, Abbreviated };

// Returns an empty vector on a libjpeg error. Samples must hold height rows of width times
// components bytes, except for TablesOnly, which returns before looking at them.
Bytes compressJpeg(const JpegSpec& spec, const std::vector<uint8_t>& samples, JpegPart part)
{
    jpeg_compress_struct c;
    JpegErrors errors;
    c.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&c);
    setUpCompress(c, spec);
    // Abbreviated also goes through here although its table bytes are thrown away:
    // jpeg_write_tables marks the tables as sent, and jpeg_start_compress with FALSE then leaves
    // out those so marked.
    if (part != JpegPart::Whole) {
        unsigned char* tables = nullptr;
        unsigned long tableSize = 0;
        jpeg_mem_dest(&c, &tables, &tableSize);
        jpeg_write_tables(&c);
        if (part == JpegPart::TablesOnly) {
            // jpeg_write_tables finishes its destination by itself, so pointer and size are
            // already valid here. The block was allocated by jpeg_mem_dest and belongs to this
            // function, which must free it after copying.
            out.assign(tables, tables + tableSize);
            std::free(tables);
            jpeg_destroy_compress(&c);
            return out;
        }
        std::free(tables);
    }
    // Points the compressor at a fresh buffer, so the image stream doesn't continue the tables
    // stream.
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_start_compress(&c, part == JpegPart::Whole ? TRUE : FALSE);
    const size_t stride = size_t(spec.width) * size_t(spec.components);
    // jpeg_write_scanlines advances next_scanline, which is both the loop counter and the row
    // index.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing flushes the last bytes and sets buffer and size, so the copy must come after it.
    jpeg_finish_compress(&c);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&c);
    return out;
}

} // namespace

// Red rises from left to right, green from top to bottom, and blue follows a diagonal sine wave
// shifted by the seed. With alpha on, each pixel draws two or three random numbers instead of one,
// so the red noise differs from that of an opaque picture of the same seed.
std::vector<uint32_t> makePicture(int width, int height, uint32_t seed, bool alpha)
{
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t noise = nextRandom(state) & 15;
            // The divisor is at least 1, so a picture one pixel wide doesn't divide by zero. The
            // XOR touches only the low four bits, so the value stays within 0 to 255.
            const uint32_t r = uint32_t(x * 255 / std::max(1, width - 1)) ^ noise;
            const uint32_t g = uint32_t(y * 255 / std::max(1, height - 1));
            // The wave runs from 1 to 255 and never goes negative, which the conversion to
            // unsigned needs.
            const uint32_t b = uint32_t(128 + 127 * std::sin((x + y + int(seed)) * 0.2));
            // About one pixel in three is fully opaque and the others get a random alpha, so both
            // cases appear.
            const uint32_t a = alpha ? (nextRandom(state) % 3 == 0 ? 255 : nextRandom(state) & 255) : 255;
            out[size_t(y) * width + x] = a << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
        }
    }
    return out;
}

// Scales the 8-bit picture to the spec's depth, packs the rows as PNG stores them and collects the
// palette or key on the way.
Bytes makePng(const PngSpec& s)
{
    const bool alpha = s.colourType == 4 || s.colourType == 6;
    const auto picture = makePicture(s.width, s.height, s.seed, alpha);
    // The highest palette index: 1 for depth 1, 15 for depth 4, 255 for depth 8.
    const int maxSample = (1 << std::min(s.depth, 8)) - 1;
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(s.height));
    std::vector<png_color> palette;
    std::vector<uint8_t> alphas;
    png_color_16 key{};
    bool hasKey = false;
    if (s.colourType == 3) {
        uint32_t state = s.seed + 99;
        // Braced initialisers are evaluated from left to right, so red always gets the first draw
        // and green the second. Blue is a ramp over the indexes, which keeps entries apart even if
        // the random parts coincide.
        for (int i = 0; i <= maxSample; ++i)
            palette.push_back(png_color{png_byte(nextRandom(state)), png_byte(nextRandom(state)), png_byte(i * 255 / maxSample)});
        // Every third entry is opaque and the others get i * 37 cut to a byte: 255, 37, 74, 255,
        // 148 for the first five.
        if (s.transparency)
            for (int i = 0; i <= maxSample; ++i)
                alphas.push_back(uint8_t(i % 3 == 0 ? 255 : i * 37));
    }
    // A sample of the depth (16-bit samples repeat their byte, so the key's high byte
    // identifies it alone).
    auto sampleOf = [&](uint32_t v8) -> uint32_t { return s.depth == 16 ? v8 * 257 : v8 >> (8 - std::min(s.depth, 8)); };
    for (int y = 0; y < s.height; ++y) {
        std::vector<uint32_t> samples;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t p = picture[size_t(y) * s.width + x];
            switch (s.colourType) {
            case 0:
                samples.push_back(sampleOf(greyOf(p)));
                break;
            case 3:
                // The top bits of the grey select the entry, so an index can't exceed maxSample:
                // at depth 2 a grey of 200 gives 3. Palette images need a depth of 8 or less.
                samples.push_back(greyOf(p) >> (8 - s.depth));
                break;
            case 4:
                samples.push_back(sampleOf(greyOf(p)));
                samples.push_back(sampleOf(p >> 24));
                break;
            default:
                samples.push_back(sampleOf((p >> 16) & 255));
                samples.push_back(sampleOf((p >> 8) & 255));
                samples.push_back(sampleOf(p & 255));
                if (s.colourType == 6)
                    samples.push_back(sampleOf(p >> 24));
                break;
            }
        }
        // The key is the first pixel's colour, so at least that pixel turns transparent. It is
        // taken from the scaled samples, because a key is compared at the image's own depth. Types
        // 4 and 6 carry their own alpha and get none.
        if (y == 0 && s.transparency && (s.colourType == 0 || s.colourType == 2)) {
            hasKey = true;
            if (s.colourType == 0) {
                key.gray = png_uint_16(samples[0]);
            } else {
                key.red = png_uint_16(samples[0]);
                key.green = png_uint_16(samples[1]);
                key.blue = png_uint_16(samples[2]);
            }
        }
        std::vector<uint8_t>& row = rows[size_t(y)];
        // PNG stores 16-bit samples with the high byte first.
        if (s.depth == 16) {
            for (uint32_t v : samples) {
                row.push_back(uint8_t(v >> 8));
                row.push_back(uint8_t(v));
            }
        } else if (s.depth == 8) {
            for (uint32_t v : samples)
                row.push_back(uint8_t(v));
        } else {
            // Rows are padded to whole bytes and the leftmost sample takes the highest bits. Five
            // samples of depth 2 need (10 + 7) / 8 = 2 bytes; sample 3 is shifted by 0 into byte
            // 0, sample 4 by 6 into byte 1. The zero fill matters because samples are ORed in.
            row.assign((samples.size() * size_t(s.depth) + 7) / 8, 0);
            for (size_t i = 0; i < samples.size(); ++i)
                row[i * s.depth / 8] |= uint8_t(samples[i] << (8 - s.depth - int(i * s.depth % 8)));
        }
    }
    Bytes out;
    writePng(out, s.width, s.height, s.colourType, s.depth, s.interlace, rows, palette, alphas, hasKey ? &key : nullptr);
    return out;
}

// Moves alpha from the top of the word to the end of the pixel, as PNG orders it: 0x80112233
// becomes 11 22 33 80. The picture must hold at least width times height words.
Bytes encodePngRgba(const std::vector<uint32_t>& argb, int width, int height)
{
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = argb[size_t(y) * width + x];
            rows[size_t(y)].insert(rows[size_t(y)].end(),
                                   {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    Bytes out;
    writePng(out, width, height, 6, 8, false, rows, {}, {}, nullptr);
    return out;
}

// Asks libpng for four bytes per pixel whatever the input type, then regroups them into words. On
// failure argb is untouched, though width and height may already be set.
bool referencePng(const Bytes& data, std::vector<uint32_t>& argb, int& width, int& height)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngInput input{&data, 0};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, pngRead);
    png_read_info(png, info);
    // Expands palettes to RGB, small grey samples to 8 bits and a tRNS chunk to an alpha channel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte only where the pixels have no alpha by now, so the buffer size
    // and the loop below hold for every colour type.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Makes the requested conversions take effect, so it must follow them and precede the reading
    // of rows.
    png_read_update_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    pixels.resize(size_t(width) * size_t(height) * 4);
    rows.resize(size_t(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = pixels.data() + size_t(y) * size_t(width) * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    argb.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* p = &pixels[i * 4];
        argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return true;
}

// Global and local colour maps are copied by giflib when passed in, so this function still owns
// its own and frees them.
Bytes makeGif(const GifSpec& s)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif)
        return {};
    // The version goes out with the screen descriptor, so it must be chosen first; transparency
    // needs the 89a form.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = s.globalPalette ? gifPalette(s.colours, s.seed) : nullptr;
    EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, 8, s.background, global);
    uint32_t state = s.seed;
    int n = 0;
    for (const GifImage& image : s.images) {
        // A graphics control block applies to the image that follows it, so it goes before the
        // descriptor. A negative index writes no block.
        if (image.transparent >= 0) {
            const GifByteType control[4] = {1, 0, 0, GifByteType(image.transparent)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        ColorMapObject* local = image.localPalette ? gifPalette(s.colours, s.seed + 17 + uint32_t(n)) : nullptr;
        EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlace, local);
        std::vector<std::vector<GifPixelType>> rows(static_cast<size_t>(image.height),
                                                std::vector<GifPixelType>(static_cast<size_t>(image.width)));
        // Blocks three pixels wide and two high share a base index, plus 0 to 3 of noise: at x =
        // 4, y = 5 that is (1 + 2) * 5 = 15, so 15 to 18. The remainder keeps the index inside the
        // palette.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                rows[size_t(y)][size_t(x)] = GifPixelType(((x / 3 + y / 2) * 5 + (nextRandom(state) & 3)) % s.colours);
        // giflib writes lines in the order it is given them, so the interlaced order is made here.
        // For 8 rows it is 0, 4, 2, 6, 1, 3, 5, 7, each row once.
        if (image.interlace) {
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < image.height; y += kStep[pass])
                    EGifPutLine(gif, rows[size_t(y)].data(), image.width);
        } else {
            for (auto& row : rows)
                EGifPutLine(gif, row.data(), image.width);
        }
        if (local)
            GifFreeMapObject(local);
        ++n;
    }
    // Closing writes the trailer through gifWrite into the vector, so it must come before the
    // return.
    EGifCloseFile(gif, &error);
    if (global)
        GifFreeMapObject(global);
    return out;
}

bool referenceGif(const Bytes& data, std::vector<uint32_t>& argb, int& width, int& height)
{
    PngInput input{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, gifRead, &error);
    if (!gif)
        return false;
    // Reads every image and puts interlaced rows back in order, so an error in a later image also
    // fails the call although only the first is used.
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &error);
        return false;
    }
    width = gif->SWidth;
    height = gif->SHeight;
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    // Index 0 is a valid colour, so the zero from the initialiser would wrongly mean that it is
    // transparent when the image has no control block.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    // Transparency is tested before the palette, so a transparent index beyond the map still gives
    // 0. Other indexes outside the map, or a missing map, give opaque black.
    auto colourOf = [&](int index) -> uint32_t {
        if (index == control.TransparentColor)
            return 0;
        if (!map || index >= map->ColorCount)
            return 0xff000000u;
        const GifColorType& c = map->Colors[index];
        return 0xff000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    };
    // The background index is looked up in the same map as the pixels, which is the image's local
    // one if it has it.
    argb.assign(size_t(width) * size_t(height), colourOf(gif->SBackGroundColor));
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int sx = d.Left + x, sy = d.Top + y;
            // Cuts off what lies right of or below the screen. A transparent pixel stores 0 here;
            // it doesn't let the background colour show through.
            if (sx < width && sy < height)
                argb[size_t(sy) * width + sx] = colourOf(image.RasterBits[size_t(y) * d.Width + x]);
        }
    // The map and the raster belong to the handle, so it is closed only after the last lookup.
    DGifCloseFile(gif, &error);
    return true;
}

Bytes makeJpeg(const JpegSpec& spec) { return compressJpeg(spec, jpegSamples(spec), JpegPart::Whole); }
// Needs no samples, because the tables depend on the settings alone.
Bytes makeJpegTables(const JpegSpec& spec) { return compressJpeg(spec, {}, JpegPart::TablesOnly); }
Bytes makeJpegAbbreviated(const JpegSpec& spec) { return compressJpeg(spec, jpegSamples(spec), JpegPart::Abbreviated); }

// Drops alpha and leaves the spec's component count at its default of 3, which matches the three
// bytes pushed per pixel.
Bytes encodeJpegRgb(const std::vector<uint32_t>& argb, int width, int height, int quality, bool progressive)
{
    JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.quality = quality;
    spec.progressive = progressive;
    std::vector<uint8_t> samples;
    for (uint32_t p : argb)
        samples.insert(samples.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return compressJpeg(spec, samples, JpegPart::Whole);
}

// On failure argb may hold some decoded rows followed by zeros, so it counts only when the result
// is true.
bool referenceJpeg(const Bytes& data, std::vector<uint32_t>& argb, int& width, int& height)
{
    jpeg_decompress_struct d;
    JpegErrors errors;
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegSilent;
    std::vector<uint8_t> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
    // TRUE demands an image, so a stream with only tables is an error and the call returns false.
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    width = int(d.output_width);
    height = int(d.output_height);
    const int n = d.output_components;
    row.resize(size_t(width) * size_t(n));
    argb.assign(size_t(width) * size_t(height), 0);
    while (d.output_scanline < d.output_height) {
        // Read before jpeg_read_scanlines, which moves output_scanline on to the next row.
        const size_t y = d.output_scanline;
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&d, &p, 1);
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = &row[size_t(x) * size_t(n)];
            uint32_t word;
            // The multiplication copies the grey byte into red, green and blue: 0x80 becomes
            // 0x808080.
            if (n == 1)
                word = 0xff000000u | uint32_t(s[0]) * 0x010101u;
            else if (n == 3)
                word = 0xff000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
            else
                word = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
            argb[y * size_t(width) + size_t(x)] = word;
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

} // namespace vx::fixtures
