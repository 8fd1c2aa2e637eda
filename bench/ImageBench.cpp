// Image decoding and bitmap fills beside the reference libraries, in one run each:
// PNG against libpng, GIF against giflib, our JPEG glue against the JPEG library used
// directly, and a full-stage rotated, scaled, smoothed bitmap fill against cairo's
// bilinear pattern fill. Each benchmark reports both times and their ratio (ours / theirs).

#include "render/ColorSource.h"
#include "render/Raster.h"
#include "render/bitmap/Bitmap.h"
#include "render/bitmap/BitmapFill.h"
#include "render/image/GifDecoder.h"
#include "render/image/JpegDecoder.h"
#include "render/image/PngDecoder.h"
#include "tests/render/RasterTestSupport.h"
#include "tests/support/ImageFixtures.h"
#include "bench/support/SideBySide.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace vx;
using fixtures::Bytes;

// Both callables do one whole decode or frame, output storage included, so neither side gains from
// a buffer kept by its caller.
template <typename Ours, typename Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs)
{
    // Processor time of this thread: the decoders and fills run on it alone.
    compareSideBySide(state, ours, theirs, "ref", SideBySideClock::Thread);
}

constexpr int kImageWidth = 1024;
constexpr int kImageHeight = 768;

// ---------------------------------------------------------------------------------
// PNG
// ---------------------------------------------------------------------------------

struct PngInput {
    // Borrowed, so the bytes must outlive the decode. The position counts bytes already handed
    // out; both readers, PNG and GIF, keep it at or below the size.
    const Bytes* data;
    size_t position;
};

// libpng expects exactly the length it asked for. A shortfall goes to png_error, which does not
// return but jumps to the setjmp in libpngDecode.
void readFromBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // Comparing with what is left, not adding the length to the position, cannot overflow, because
    // the position never exceeds the size.
    if (in->data->size() - in->position < length)
        png_error(png, "truncated");
    std::memcpy(out, in->data->data() + in->position, length);
    in->position += length;
}

// libpng to 8-bit RGBA rows in one buffer.
void libpngDecode(const Bytes& data, std::vector<uint8_t>& pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngInput input{&data, 0};
    // Constructed before setjmp, so a jump back does not leave the vector's scope and its
    // destructor still runs on the early return.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, &input, readFromBytes);
    png_read_info(png, info);
    // These requests must come before png_read_update_info, which settles the row layout from
    // them. Palettes and low bit depths expand to 8 bits, 16-bit samples lose their low byte, and
    // the filler gives pixels without alpha a fourth byte of 0xff, so an RGB row also takes 4
    // bytes a pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.resize(w * h * 4);
    rows.resize(h);
    // Row pointers are taken only after the resize, which may move the buffer. At a width of 1024,
    // row 2 starts at byte 2 * 1024 * 4 = 8192.
    for (size_t y = 0; y < h; ++y)
        rows[y] = pixels.data() + y * w * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_PngDecode(benchmark::State& state)
{
    // The benchmark argument, 0 or 1, chooses a picture without or with alpha; it is made and
    // encoded once, outside the timed work.
    const bool alpha = state.range(0) != 0;
    const auto picture = fixtures::makePicture(kImageWidth, kImageHeight, 5, alpha);
    const Bytes png = fixtures::encodePngRgba(picture, kImageWidth, kImageHeight);
    compare(
        state,
        [&] {
            // The bitmap is declared before the decoder that holds its address, so it is destroyed
            // after it.
            Bitmap b;
            PngDecoder d(png.data(), png.size(), &b);
            d.readHeader();
            d.decode();
            benchmark::DoNotOptimize(b.pixels);
        },
        [&] {
            std::vector<uint8_t> theirs; // a new picture per decode, as ours makes
            libpngDecode(png, theirs);
            benchmark::DoNotOptimize(theirs.data());
        });
}

// ---------------------------------------------------------------------------------
// GIF
// ---------------------------------------------------------------------------------

int readGif(GifFileType* gif, GifByteType* out, int length)
{
    auto* in = static_cast<PngInput*>(gif->UserData);
    // A short read is clamped and reported by its count, where the PNG reader raises an error:
    // with 10 bytes left and 255 asked for, 10 are copied and returned, and the next call returns
    // 0.
    const size_t n = std::min<size_t>(size_t(length), in->data->size() - in->position);
    std::memcpy(out, in->data->data() + in->position, n);
    in->position += n;
    return int(n);
}

// giflib's decode of the first image, its indices mapped to 32-bit colours.
void giflibDecode(const Bytes& data, std::vector<uint32_t>& pixels)
{
    PngInput input{&data, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, readGif, &error);
    if (!gif)
        return;
    // DGifSlurp decodes the whole file into memory owned by gif, so the indices and colour maps
    // must be used before DGifCloseFile frees them.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& image = gif->SavedImages[0];
        // An image's own colour map takes precedence over the screen's. With neither, map is null,
        // the loop below does nothing and the table stays zero.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        // Indices are single bytes, so 256 entries cover whatever the image holds; those past the
        // end of the map give 0.
        uint32_t colours[256] = {};
        for (int i = 0; map && i < map->ColorCount && i < 256; ++i)
            colours[i] = 0xff000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
                         map->Colors[i].Blue;
        const size_t n = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
        pixels.resize(n);
        for (size_t i = 0; i < n; ++i)
            pixels[i] = colours[image.RasterBits[i]];
    }
    DGifCloseFile(gif, &error);
}

void BM_GifDecode(benchmark::State& state)
{
    fixtures::GifSpec spec;
    spec.screenWidth = kImageWidth;
    spec.screenHeight = kImageHeight;
    spec.images = {fixtures::GifImage{0, 0, kImageWidth, kImageHeight, state.range(0) != 0, false, -1}};
    const Bytes gif = fixtures::makeGif(spec);
    compare(
        state,
        [&] {
            Bitmap b;
            GifDecoder d(gif.data(), gif.size(), &b);
            d.readHeader();
            d.readBlocks();
            benchmark::DoNotOptimize(b.pixels);
        },
        [&] {
            std::vector<uint32_t> theirs;
            giflibDecode(gif, theirs);
            benchmark::DoNotOptimize(theirs.data());
        });
}

// ---------------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------------

// The JPEG library straight into 32-bit rows.
void libjpegDecode(const Bytes& data, std::vector<uint8_t>& pixels)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // errors through it. The standard one ends the process on a fatal error, so there is no
    // failure path here.
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d, TRUE);
    // Set between the two calls on purpose: jpeg_read_header fills in a default colour space, and
    // jpeg_start_decompress fixes the output format. BGRA makes the library write 4 bytes a pixel,
    // as the stride below assumes.
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    const size_t stride = size_t(d.output_width) * 4;
    pixels.resize(stride * d.output_height);
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew on each
    // pass. All rows must be read before jpeg_finish_decompress, which treats missing ones as an
    // error.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

void BM_JpegDecode(benchmark::State& state)
{
    const auto picture = fixtures::makePicture(kImageWidth, kImageHeight, 9, false);
    const Bytes jpeg = fixtures::encodeJpegRgb(picture, kImageWidth, kImageHeight, 85, state.range(0) != 0);
    compare(
        state,
        [&] {
            Bitmap b;
            JpegDecoder d;
            d.create(jpeg.data(), jpeg.size());
            d.decodeToBitmap(b);
            benchmark::DoNotOptimize(b.pixels);
        },
        [&] {
            std::vector<uint8_t> theirs;
            libjpegDecode(jpeg, theirs);
            benchmark::DoNotOptimize(theirs.data());
        });
}

// ---------------------------------------------------------------------------------
// A full-stage bitmap fill, rotated, scaled and smoothed
// ---------------------------------------------------------------------------------

constexpr int kStageWidth = 1920;
constexpr int kStageHeight = 1080;

void BM_BitmapFill(benchmark::State& state)
{
    const auto picture = fixtures::makePicture(512, 384, 3, false);
    Bitmap bitmap;
    bitmap.init(kBitmap32, 512, 384, nullptr, false);
    // Copied row by row because the bitmap's rowBytes need not equal the 512 * 4 = 2048 bytes of a
    // picture row.
    for (int y = 0; y < 384; ++y)
        std::memcpy(bitmap.pixels + int64_t(y) * bitmap.rowBytes, &picture[size_t(y) * 512], 512 * 4);
    // Rotated by 20 degrees and scaled by 1.7, repeated over the stage.
    const double angle = 20 * M_PI / 180, scale = 1.7;
    // The matrix takes picture points to the stage: a and d are about 1.597, b about 0.581 and c
    // its negative. The picture's corner (0, 0) lands at (100.5, 50.25) and (512, 0) near (918.4,
    // 347.9).
    const double a = scale * std::cos(angle), b = scale * std::sin(angle), c = -b, d = a;
    const double tx = 100.5, ty = 50.25;

    test::Canvas canvas(kStageWidth, kStageHeight, 0xff000000u, kFormat32);
    auto ourFrame = [&] {
        canvas.raster.bitmapQuality = 1;
        canvas.raster.setTarget(canvas.surface, nullptr, 1, 8);
        canvas.raster.reset();
        ColorSource source(&canvas.raster);
        source.setType(kSourceBitmap);
        source.bitmapFill->bitmap = &bitmap;
        source.bitmapFill->flags = 0;
        source.bitmapFill->setMatrix(a, b, c, d, tx, ty);
        test::EdgeList edges;
        edges.rect(0, 0, kStageWidth, kStageHeight, &source);
        canvas.raster.paintEdges(edges.head, &source, nullptr, nullptr);
        canvas.raster.flush();
        // The source is released only after the flush, since the edges and the paint call refer to
        // it until then.
        source.release();
    };

    // Cairo draws straight into this vector, so it must outlive the target surface and must not be
    // resized meanwhile.
    std::vector<uint32_t> cairoPixels(size_t(kStageWidth) * kStageHeight);
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(cairoPixels.data()), CAIRO_FORMAT_RGB24, kStageWidth, kStageHeight,
        kStageWidth * 4);
    // This surface shares the bitmap's pixels instead of copying them, so both sides sample the
    // same memory.
    cairo_surface_t* image = cairo_image_surface_create_for_data(bitmap.pixels, CAIRO_FORMAT_ARGB32, 512, 384,
                                                                 bitmap.rowBytes);
    cairo_t* cr = cairo_create(target);
    auto cairoFrame = [&] {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
        cairo_matrix_t m;
        cairo_matrix_init(&m, a, b, c, d, tx, ty);
        // Cairo's pattern matrix goes from the stage to the picture, the reverse of the matrix
        // given to our fill: inverted, it takes (100.5, 50.25) back to (0, 0).
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        // One scaled copy covers 512 * 384 * 1.7 * 1.7, about 568,000 pixels of the stage's
        // 2,073,600, so the picture has to repeat to fill it.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, 0, 0, kStageWidth, kStageHeight);
        cairo_fill(cr);
        // This drops only our reference; the context keeps its own to the current source.
        cairo_pattern_destroy(pattern);
        cairo_surface_flush(target);
    };
    compare(state, ourFrame, cairoFrame);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    cairo_surface_destroy(target);
}

} // namespace

// The iteration count is fixed at 20, so the library does not search for one; each Arg reaches its
// benchmark as state.range(0).
BENCHMARK(BM_PngDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GifDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_JpegDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BitmapFill)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
