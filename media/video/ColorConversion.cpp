/*
 * Converts between YUV pictures with half-resolution chroma and RGB pixels, in both directions.
 * YUV to RGB has two arithmetics, sums from 256-entry tables and the vector form of the row
 * kernels; the processor, the sample width and the entry point decide which one runs.
 * convertYuvToRgb writes a whole picture, with its alpha if it has 8-bit samples and an alpha
 * plane, while the fetch and sample functions give the renderer 32-bit or 16-bit pixels and leave
 * alpha unread. Tables carried by the handle take precedence over the shared ones, which are built
 * on first use and only read afterwards. convertRgbToYuv420 goes the other way, averaging each 2x2
 * block for chroma and filling the planes out to a padded size.
 */
#include "media/video/ColorConversion.h"

#include "media/video/YuvRowKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx::video {

// ----------------------------------------------------------------------------
// Tables
// ----------------------------------------------------------------------------

namespace {

// trunc(x) then an arithmetic shift right by 8 (floor of the division by 256).
int32_t truncShift(double x) { return static_cast<int32_t>(std::trunc(x)) >> 8; }

// Coefficients are scaled by 256, which truncShift takes out again. Samples outside the nominal
// range count as its nearest end: luma 16 to 235, chroma 16 to 240 (112 either side of 128).
YuvTables makeYuvTables()
{
    // Single-precision coefficients multiplied in double: a sample times a 24-bit mantissa
    // is exact there, as in extended precision.
    const double kY = static_cast<double>(298.082f);
    const double kRv = static_cast<double>(408.583f);
    const double kGv = static_cast<double>(-208.12f);
    const double kGu = static_cast<double>(-100.291f);
    const double kBu = static_cast<double>(516.411f);
    YuvTables t{};
    for (int32_t i = 0; i < 256; ++i) {
        int32_t y = std::clamp(i, 16, 235) - 16;
        int32_t c = std::clamp(i - 128, -112, 112);
        // The 0.5 rounds the product to a whole number before the shift. Luma 235 gives 219 *
        // 298.082 = 65279.96, which becomes 65280 and shifts to exactly 255; without the 0.5 it
        // would be 65279 and white would come out as 254.
        t.y[i] = static_cast<int16_t>(truncShift(y * kY + 0.5));
        // Adding 128, half of 256, rounds the shifted result to the nearest whole number: at c =
        // 112 the product 45761.3 becomes 45889 and gives 179.
        t.rv[i] = static_cast<int16_t>(truncShift(c * kRv + 128));
        t.gv[i] = static_cast<int16_t>(truncShift(c * kGv + 128));
        t.gu[i] = static_cast<int16_t>(truncShift(c * kGu + 128));
        // Blue adds 0.5 and not 128, so its quotient is rounded down: c = 112 gives 57838 >> 8 =
        // 225, and c = -112 gives -226. Changing the bias shifts blue by one level for many
        // inputs.
        t.bu[i] = static_cast<int16_t>(truncShift(c * kBu + 0.5));
    }
    return t;
}

// Rounded products of the RGB-to-YUV direction: half up when positive, half away from
// zero when negative.
struct RgbToYuvTables {
    int32_t yr[256], yg[256], yb[256];
    int32_t ur[256], ug[256], ub[256];
    int32_t vr[256], vg[256], vb[256];
};

int32_t roundProduct(float k, int32_t i)
{
    double x = static_cast<double>(k) * i;
    return static_cast<int32_t>(x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5));
}

const RgbToYuvTables& rgbToYuvTables()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // callers need no lock.
    static const RgbToYuvTables tables = [] {
        RgbToYuvTables t{};
        for (int32_t i = 0; i < 256; ++i) {
            t.yr[i] = roundProduct(65.738f, i);
            t.yg[i] = roundProduct(129.057f, i);
            t.yb[i] = roundProduct(25.064f, i);
            // The three U coefficients add up to zero, as do the three V ones, so equal red, green
            // and blue cancel out: at 255 the products are -9676, -18996 and 28672, whose sum is
            // 0.
            t.ur[i] = roundProduct(-37.945f, i);
            t.ug[i] = roundProduct(-74.494f, i);
            t.ub[i] = roundProduct(112.439f, i);
            t.vr[i] = roundProduct(112.439f, i);
            t.vg[i] = roundProduct(-94.154f, i);
            t.vb[i] = roundProduct(-18.285f, i);
        }
        return t;
    }();
    return tables;
}

inline uint32_t clamp255(int32_t x) { return static_cast<uint32_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

struct Rgb {
    uint32_t r, g, b;
};

// The masks keep each index inside its 256-entry table, so a wider sample counts by its low byte.
// The sums can leave 0 to 255 (luma 235 with V 240 gives red 255 + 179 = 434), hence the clamps.
inline Rgb tableRgb(const YuvTables& t, uint32_t y, uint32_t u, uint32_t v)
{
    int32_t yy = t.y[y & 255];
    return {clamp255(yy + t.rv[v & 255]), clamp255(yy + t.gv[v & 255] + t.gu[u & 255]), clamp255(yy + t.bu[u & 255])};
}

// Both layouts keep five bits of each channel. With use565 green occupies bits 6 to 10 and bit 5
// stays 0, so white packs to 0xFFDF; otherwise it packs to 0x7FFF.
inline uint16_t pack16(uint32_t r, uint32_t g, uint32_t b, bool use565)
{
    if (use565)
        return static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3));
    return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

}  // namespace

// The tables belong to this function and last as long as the process; callers must not free them.
const YuvTables* yuvTables()
{
    static const YuvTables tables = makeYuvTables();
    return &tables;
}

uint32_t tablePixel(const YuvTables& tables, uint32_t y, uint32_t u, uint32_t v)
{
    Rgb c = tableRgb(tables, y, u, v);
    return 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
}

uint16_t tablePixel16(const YuvTables& tables, uint32_t y, uint32_t u, uint32_t v, bool use565)
{
    Rgb c = tableRgb(tables, y, u, v);
    return pack16(c.r, c.g, c.b, use565);
}

uint32_t vectorPixel(uint32_t y, uint32_t u, uint32_t v)
{
    return vectorPixelAlpha(static_cast<int32_t>(y), static_cast<int32_t>(u), static_cast<int32_t>(v), 255);
}

// ----------------------------------------------------------------------------
// Whole pictures
// ----------------------------------------------------------------------------

namespace {

// The table arithmetic over one row; Sample is uint16_t or uint8_t. With an alpha row a
// pixel of alpha 0 is all zero and every colour is limited to at most its alpha.
template <typename Sample>
void tableRow(const YuvTables& t, const Sample* y, const Sample* u, const Sample* v, const uint8_t* alpha,
              uint32_t* out, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        Rgb c = tableRgb(t, y[x], u[x >> 1], v[x >> 1]);
        if (!alpha) {
            out[x] = 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
            continue;
        }
        uint32_t a = alpha[x];
        // The alpha is a ceiling, not a factor: with alpha 100 a colour of 200 becomes 100, while
        // one of 80 stays 80.
        out[x] = a == 0 ? 0u : a << 24 | std::min(c.r, a) << 16 | std::min(c.g, a) << 8 | std::min(c.b, a);
    }
}

}  // namespace

int32_t convertYuvToRgb(const VideoCodecHandle& handle, const RgbImage* image)
{
    // A result of 0 does not prove that pixels were written: it is also returned for a null image,
    // a handle with no picture, an image with no pixels and a 24-bit image.
    if (!image || !handle.hasPicture())
        return 0;
    if (image->kind != kRgbImage24 && image->kind != kRgbImage32)
        return kConvertBadKind;
    if (image->kind != kRgbImage32 || !image->pixels)
        return 0;
    // Only the area common to picture and image is converted, from the top left; image pixels
    // beyond it keep their contents.
    int32_t width = std::min(handle.width, image->width);
    int32_t height = std::min(handle.height, image->height);
    if (width <= 0 || height <= 0)
        return 0;
    const YuvTables& tables = handle.tables ? *handle.tables : *yuvTables();
    uint8_t* firstRow = image->pixels;
    ptrdiff_t step = image->stride;
    // The start is the last memory row of the whole image, not of the clipped area, so a shorter
    // picture still sits at the top. With 240 rows of stride 1280, picture row 0 goes to byte 1280
    // * 239 and each later row lies 1280 bytes lower.
    if (image->bottomUp) {
        firstRow += image->stride * (image->height - 1);
        step = -step;
    }
    if (handle.sampleWidth == SampleWidth::Sixteen) {
        // 16-bit planes: the table arithmetic; any alpha plane is ignored.
        auto* ys = static_cast<const uint16_t*>(handle.planes.y);
        auto* us = static_cast<const uint16_t*>(handle.planes.u);
        auto* vs = static_cast<const uint16_t*>(handle.planes.v);
        for (int32_t row = 0; row < height; ++row) {
            auto* out = reinterpret_cast<uint32_t*>(firstRow + step * row);
            // The plane pointers are typed, so yStride and uvStride count samples here, not bytes.
            // Rows 2n and 2n + 1 read the same chroma row.
            tableRow(tables, ys + handle.yStride * row, us + handle.uvStride * (row >> 1),
                     vs + handle.uvStride * (row >> 1), nullptr, out, width);
        }
        return 0;
    }
    auto* ys = static_cast<const uint8_t*>(handle.planes.y);
    auto* us = static_cast<const uint8_t*>(handle.planes.u);
    auto* vs = static_cast<const uint8_t*>(handle.planes.v);
    const uint8_t* alpha = handle.planes.alpha;
    // Processors with vector units use the vector arithmetic; others the tables.
    YuvRowFn vectorRow = hasSSE() ? yuvRowVector(simdLevel()) : nullptr;
    for (int32_t row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(firstRow + step * row);
        const uint8_t* y = ys + handle.yStride * row;
        const uint8_t* u = us + handle.uvStride * (row >> 1);
        const uint8_t* v = vs + handle.uvStride * (row >> 1);
        const uint8_t* a = alpha ? alpha + handle.alphaStride * row : nullptr;
        if (vectorRow)
            vectorRow(y, u, v, a, out, width);
        else
            tableRow(tables, y, u, v, a, out, width);
    }
    return 0;
}

// ----------------------------------------------------------------------------
// Runs and single pixels for the renderer
// ----------------------------------------------------------------------------

namespace {

// Sample (x, y) of a plane whose samples are bytes or 16-bit words.
inline uint32_t sampleAt(const void* plane, ptrdiff_t stride, int32_t x, int32_t y, SampleWidth width)
{
    // Only the low byte of a 16-bit sample is used.
    if (width == SampleWidth::Sixteen)
        return static_cast<const uint16_t*>(plane)[stride * y + x] & 255u;
    return static_cast<const uint8_t*>(plane)[stride * y + x];
}

struct PixelYuv {
    uint32_t y, u, v;
};

// Coordinates are whole pixels and are not checked against the picture, so callers must keep them
// inside it.
inline PixelYuv yuvAt(const VideoCodecHandle& h, int32_t x, int32_t y)
{
    return {sampleAt(h.planes.y, h.yStride, x, y, h.sampleWidth),
            sampleAt(h.planes.u, h.uvStride, x >> 1, y >> 1, h.sampleWidth),
            sampleAt(h.planes.v, h.uvStride, x >> 1, y >> 1, h.sampleWidth)};
}

}  // namespace

// x and y are 16.16 fixed point. The run steps one whole pixel per output along one row, ignoring
// the fraction, and must lie inside the picture because nothing clips it.
void fetchYuvRun(const VideoCodecHandle& handle, int32_t x, int32_t y, int32_t count, uint32_t* out)
{
    if (count <= 0)
        return;
    if (!handle.hasPicture()) {
        std::fill(out, out + count, 0xFF000000u);
        return;
    }
    // Division truncates toward zero: 98304 (1.5) gives column 1 and -32768 (-0.5) gives column 0,
    // where a right shift would give -1.
    int32_t x0 = x / 65536;
    int32_t y0 = y / 65536;
    bool vector = hasMMX();
    if (vector && handle.sampleWidth == SampleWidth::Eight) {
        auto* ys = static_cast<const uint8_t*>(handle.planes.y) + handle.yStride * y0;
        auto* us = static_cast<const uint8_t*>(handle.planes.u) + handle.uvStride * (y0 >> 1);
        auto* vs = static_cast<const uint8_t*>(handle.planes.v) + handle.uvStride * (y0 >> 1);
        int32_t start = x0;
        // The row kernel is always started on an even column, where a chroma pair begins. A run of
        // 4 from column 5 converts column 5 with chroma 2, then columns 6 to 8 starting at chroma
        // 3.
        if (start & 1) {
            // An odd first column is converted alone; the chroma column then advances.
            *out++ = vectorPixel(ys[start], us[start >> 1], vs[start >> 1]);
            ++start;
            --count;
        }
        // A run of one pixel from an odd column is already finished here.
        if (count > 0)
            yuvRowVector(simdLevel())(ys + start, us + (start >> 1), vs + (start >> 1), nullptr, out, count);
        return;
    }
    // Reached for 16-bit samples or without MMX. Unlike convertYuvToRgb, 16-bit samples get the
    // vector arithmetic here when the processor has it.
    const YuvTables& tables = handle.tables ? *handle.tables : *yuvTables();
    for (int32_t i = 0; i < count; ++i) {
        PixelYuv p = yuvAt(handle, x0 + i, y0);
        out[i] = vector ? vectorPixel(p.y, p.u, p.v) : tablePixel(tables, p.y, p.u, p.v);
    }
}

// Here x and y are whole pixels, not the fixed point of fetchYuvRun, and the tables are used
// whatever the processor offers.
void fetchYuvPixel(const VideoCodecHandle& handle, int32_t x, int32_t y, uint32_t* out)
{
    if (!handle.hasPicture()) {
        *out = 0xFF000000u;
        return;
    }
    PixelYuv p = yuvAt(handle, x, y);
    *out = tablePixel(handle.tables ? *handle.tables : *yuvTables(), p.y, p.u, p.v);
}

// Takes 16.16 fixed-point coordinates like fetchYuvRun, but converts with the tables on every
// processor. Without a picture the run is filled with 0, which is black in both layouts.
void sampleYuvRun(const VideoCodecHandle& handle, int32_t x, int32_t y, int32_t count, uint16_t* out, bool use565)
{
    if (count <= 0)
        return;
    if (!handle.hasPicture()) {
        std::fill(out, out + count, uint16_t{0});
        return;
    }
    const YuvTables& tables = handle.tables ? *handle.tables : *yuvTables();
    int32_t x0 = x / 65536;
    int32_t y0 = y / 65536;
    for (int32_t i = 0; i < count; ++i) {
        PixelYuv p = yuvAt(handle, x0 + i, y0);
        out[i] = tablePixel16(tables, p.y, p.u, p.v, use565);
    }
}

// Takes whole-pixel coordinates, as fetchYuvPixel does.
void sampleYuvPixel(const VideoCodecHandle& handle, int32_t x, int32_t y, uint16_t* out, bool use565)
{
    if (!handle.hasPicture()) {
        *out = 0;
        return;
    }
    PixelYuv p = yuvAt(handle, x, y);
    *out = tablePixel16(handle.tables ? *handle.tables : *yuvTables(), p.y, p.u, p.v, use565);
}

// ----------------------------------------------------------------------------
// RGB to YUV 4:2:0
// ----------------------------------------------------------------------------

bool convertRgbToYuv420(const RgbImage& image, int32_t paddedWidth, int32_t paddedHeight, const YuvPlanes& planes)
{
    if (image.kind != kRgbImage24 && image.kind != kRgbImage32)
        return false;
    int32_t width = image.width, height = image.height;
    // The padded sizes must be even because an odd last column or row is written twice: width 5
    // also writes luma column 5, which a padded width of at least 6 has room for. The planes must
    // hold paddedWidth * paddedHeight luma samples and a quarter of that for each chroma.
    if (width <= 0 || height <= 0 || !image.pixels || paddedWidth < width || paddedHeight < height ||
        (paddedWidth & 1) || (paddedHeight & 1))
        return false;
    const RgbToYuvTables& t = rgbToYuvTables();
    const int32_t bpp = image.kind == kRgbImage24 ? 3 : 4;
    auto rowAt = [&](int32_t row) -> const uint8_t* {
        int32_t memoryRow = image.bottomUp ? image.height - 1 - row : row;
        return image.pixels + image.stride * memoryRow;
    };
    // White sums to 16763 + 32910 + 6391 = 56064, which is 219 * 256, so luma is 235; black gives
    // 16. The result needs no clamp.
    auto lumaOf = [&](uint32_t r, uint32_t g, uint32_t b) {
        return static_cast<uint8_t>(((t.yr[r] + t.yg[g] + t.yb[b]) >> 8) + 16);
    };
    // The sum stays within -28672 to 28672, so the byte stays within 16 to 240 and needs no clamp;
    // the same holds for V.
    auto chromaU = [&](uint32_t r, uint32_t g, uint32_t b) {
        return static_cast<uint8_t>(((t.ur[r] + t.ug[g] + t.ub[b]) >> 8) + 128);
    };
    auto chromaV = [&](uint32_t r, uint32_t g, uint32_t b) {
        return static_cast<uint8_t>(((t.vr[r] + t.vg[g] + t.vb[b]) >> 8) + 128);
    };
    const int32_t chromaStride = paddedWidth / 2;
    for (int32_t row = 0; row < height; row += 2) {
        bool pairRow = row + 1 < height;
        const uint8_t* p0 = rowAt(row);
        // With no second row, p1 repeats p0, so the luma row below an odd last row becomes its
        // copy.
        const uint8_t* p1 = pairRow ? rowAt(row + 1) : p0;
        uint8_t* y0 = planes.y + static_cast<ptrdiff_t>(paddedWidth) * row;
        uint8_t* y1 = y0 + paddedWidth;
        uint8_t* u = planes.u + static_cast<ptrdiff_t>(chromaStride) * (row / 2);
        uint8_t* v = planes.v + static_cast<ptrdiff_t>(chromaStride) * (row / 2);
        for (int32_t col = 0; col < width; col += 2) {
            bool pairCol = col + 1 < width;
            const uint8_t* a = p0 + col * bpp;
            const uint8_t* b = pairCol ? a + bpp : a;
            const uint8_t* c = p1 + col * bpp;
            const uint8_t* d = pairCol ? c + bpp : c;
            // Pixels are blue, green, red in memory.
            y0[col] = lumaOf(a[2], a[1], a[0]);
            y0[col + 1] = lumaOf(b[2], b[1], b[0]);
            y1[col] = lumaOf(c[2], c[1], c[0]);
            y1[col + 1] = lumaOf(d[2], d[1], d[0]);
            uint32_t r, g, bl;
            // Colours are averaged before conversion, giving one U and one V per block. The shift
            // drops the remainder: 10, 11, 11 and 11 average to 10.
            if (pairRow && pairCol) {
                r = (a[2] + b[2] + c[2] + d[2]) >> 2;
                g = (a[1] + b[1] + c[1] + d[1]) >> 2;
                bl = (a[0] + b[0] + c[0] + d[0]) >> 2;
            } else if (pairRow) {  // odd last column: the column's two pixels
                r = (a[2] + c[2]) >> 1;
                g = (a[1] + c[1]) >> 1;
                bl = (a[0] + c[0]) >> 1;
            } else if (pairCol) {  // odd last row: the row's two pixels
                r = (a[2] + b[2]) >> 1;
                g = (a[1] + b[1]) >> 1;
                bl = (a[0] + b[0]) >> 1;
            } else {  // the single bottom-right pixel
                r = a[2];
                g = a[1];
                bl = a[0];
            }
            u[col / 2] = chromaU(r, g, bl);
            v[col / 2] = chromaV(r, g, bl);
        }
        // Padding columns repeat the last written sample of their row.
        int32_t written = (width + 1) & ~1;
        // For width 5 the block loop has filled columns 0 to 5, so padding starts at column 6.
        // Both luma rows are padded, including the copy made for an odd last row.
        for (int32_t col = written; col < paddedWidth; ++col) {
            y0[col] = y0[written - 1];
            y1[col] = y1[written - 1];
        }
        for (int32_t col = written / 2; col < chromaStride; ++col) {
            u[col] = u[written / 2 - 1];
            v[col] = v[written / 2 - 1];
        }
    }
    // Padding rows repeat the row above (the odd last row was already written twice).
    int32_t writtenRows = (height + 1) & ~1;
    // Rows go from top to bottom because each copies the one just filled: height 5 padded to 8
    // copies row 5 into 6, then 6 into 7.
    for (int32_t row = writtenRows; row < paddedHeight; ++row)
        std::memcpy(planes.y + static_cast<ptrdiff_t>(paddedWidth) * row,
                    planes.y + static_cast<ptrdiff_t>(paddedWidth) * (row - 1), paddedWidth);
    // In chroma rows the same example has rows 0 to 2 written and copies row 2 into row 3.
    for (int32_t row = writtenRows / 2; row < paddedHeight / 2; ++row) {
        std::memcpy(planes.u + static_cast<ptrdiff_t>(chromaStride) * row,
                    planes.u + static_cast<ptrdiff_t>(chromaStride) * (row - 1), chromaStride);
        std::memcpy(planes.v + static_cast<ptrdiff_t>(chromaStride) * row,
                    planes.v + static_cast<ptrdiff_t>(chromaStride) * (row - 1), chromaStride);
    }
    return true;
}

}  // namespace vx::video
