/*
 * Moves runs of pixels between WidePixel arrays and a row stored in one of the formats 0 to 8.
 * selectRoutines caches a writer, a reader and an index converter in the SpanTarget, and callers
 * then go through those pointers. Writers of up to 8 bits per pixel hand colours to the converter,
 * which looks them up in the inverse table; the others pack the channels themselves. Error
 * diffusion also keeps two rows of carried errors in the target, so advanceErrorRows has to run
 * between rows and spans have to arrive from left to right.
 */
#include "render/SpanWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {

namespace {

// Channels are 16 bits wide; masking keeps table indices in range, but a value above 255 wraps
// (256 becomes 0) rather than saturating.
inline int lowByte(uint16_t v) { return v & 0xff; }

// memcpy puts no alignment demand on the row pointer, and the value is stored in the host's byte
// order.
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline WidePixel fromPaletteEntry(uint32_t c)
{
    // Fields are filled from the lowest byte up: 0xff102030 gives 0x30, 0x20, 0x10 and alpha 0xff.
    return WidePixel{uint16_t(c & 0xff), uint16_t((c >> 8) & 0xff), uint16_t((c >> 16) & 0xff), uint16_t(c >> 24)};
}

// Packed palette targets: bitsShift is log2 of the bits per pixel (0, 1 or 2).
template <int Bits>
void writePacked(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels)
{
    constexpr int perByte = 8 / Bits;
    constexpr uint32_t fieldMask = (1u << Bits) - 1;
    // The index buffer has a fixed size, which is why the span is cut into chunks.
    uint8_t indices[kSpanChunk];
    while (x0 < x1) {
        int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
        // The offset is added before conversion, so the dither column and the error entries follow
        // the position in the row, unlike in writeSpan8.
        int32_t p0 = x0 + t.xOffset;
        t.convertIndex(t, p0, p0 + n, pixels, indices);
        for (int32_t i = 0; i < n; ++i) {
            int32_t p = p0 + i;
            uint8_t* byte = t.row + p / perByte;
            // The leftmost pixel takes the highest bits: with 2 bits per pixel, pixel 5 lies in
            // byte 1 at shift 8 - 2 * 2 = 4. The position must not be negative.
            int shift = 8 - Bits * (p % perByte + 1);
            // The index is masked to its field so that an oversized palette can never
            // spill into the neighbouring pixels.
            *byte = uint8_t((*byte & ~(fieldMask << shift)) | ((indices[i] & fieldMask) << shift));
        }
        x0 += n;
        pixels += n;
    }
}

template <int Bits>
void readPacked(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* pixels)
{
    constexpr int perByte = 8 / Bits;
    constexpr uint32_t fieldMask = (1u << Bits) - 1;
    for (int32_t x = x0; x < x1; ++x) {
        int32_t p = x + t.xOffset;
        // Same addressing as writePacked, so the two have to change together.
        int shift = 8 - Bits * (p % perByte + 1);
        uint32_t index = (t.row[p / perByte] >> shift) & fieldMask;
        *pixels++ = fromPaletteEntry(t.paletteColours[index]);
    }
}

// Thresholds of the error-diffusion converter by (row & 7, column & 7).
const uint8_t kDiffusionThreshold[8][8] = {
    {7, 0, 0, 7, 0, 7, 7, 0}, {0, 7, 0, 7, 0, 7, 0, 7}, {0, 7, 7, 0, 7, 0, 7, 7}, {0, 7, 7, 0, 7, 0, 7, 7},
    {7, 0, 7, 0, 0, 7, 0, 7}, {0, 7, 0, 7, 7, 0, 7, 0}, {7, 7, 0, 7, 0, 7, 0, 0}, {0, 7, 7, 0, 7, 0, 7, 7},
};

// Carried errors can push a channel outside 0..255, so the level is clamped on both sides: -20
// gives 0 and 270 gives 15.
inline int level4(int v)
{
    v >>= 4;
    return v < 0 ? 0 : (v > 15 ? 15 : v);
}

} // namespace

SpanTarget::~SpanTarget() { freeErrorRows(); }

// Both row pointers point into the single errorRows block, so only that is deleted. The null
// pointer makes the next diffusion call allocate again, which is the only way a changed xOffset or
// rowWidth reaches the buffer size.
void SpanTarget::freeErrorRows()
{
    delete[] errorRows;
    errorRows = nullptr;
    errorCurrent = errorNext = nullptr;
    errorRowEntries = 0;
}

// Call once per row change. The errors gathered for the row below become current, and the new next
// row must start at zero because the converter adds into it.
void SpanTarget::advanceErrorRows()
{
    if (!errorRows)
        return;
    std::swap(errorCurrent, errorNext);
    std::memset(errorNext, 0, size_t(errorRowEntries) * 3 * sizeof(int32_t));
}

SpanWriter spanWriterFor(int format)
{
    // The table is indexed by format code; the last two codes share the 32-bit writer, which
    // stores alpha for both.
    static const SpanWriter kWriters[9] = {writeSpan1,   writeSpan2,   writeSpan4,  writeSpan8, writeSpan555,
                                           writeSpan565, writeSpan24,  writeSpan32, writeSpan32};
    return format >= 0 && format < 9 ? kWriters[format] : nullptr;
}

SpanReader spanReaderFor(int format)
{
    // The last two codes share readSpan32, which looks at the target's format to tell them apart.
    static const SpanReader kReaders[9] = {readSpan1,   readSpan2,  readSpan4,  readSpan8, readSpan555,
                                           readSpan565, readSpan24, readSpan32, readSpan32};
    return format >= 0 && format < 9 ? kReaders[format] : nullptr;
}

IndexConverter indexConverterFor(int ditherMode)
{
    switch (ditherMode) {
    case kDitherNone:
        return convertToIndex;
    case kDitherDiffusion:
        return errorDiffusionConvert;
    // Any other mode value falls back to ordered dithering.
    default:
        return convertToIndexDithered;
    }
}

// The choice is cached, so this has to run again after format or ditherMode changes. A format
// outside 0..8 leaves writeSpan null.
void SpanTarget::selectRoutines(bool destValid)
{
    writeSpan = spanWriterFor(format);
    readSpan = destValid ? spanReaderFor(format) : readBlank;
    convertIndex = indexConverterFor(ditherMode);
}

// ---------------------------------------------------------------------------------
// Palette-index converters
// ---------------------------------------------------------------------------------

void convertToIndex(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels, uint8_t* indices)
{
    for (int32_t x = x0; x < x1; ++x, ++pixels) {
        // Four bits of each channel form a 12-bit cell, red highest: red 0xff, green 0x80, blue
        // 0x10 give cell 0xf81.
        uint32_t cell = ((lowByte(pixels->red) & 0xF0u) << 4) | (lowByte(pixels->green) & 0xF0u) |
                        (uint32_t(lowByte(pixels->blue)) >> 4);
        *indices++ = t.inverseTable[cell];
    }
}

void convertToIndexDithered(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels, uint8_t* indices)
{
    const uint8_t* ditherRow = kDither8[t.rowY & 7];
    for (int32_t x = x0; x < x1; ++x, ++pixels) {
        int d = ditherRow[x & 7];
        // The clamp keeps the sum in four bits: red 250 plus a threshold of 7 is 257, which shifts
        // to 16 and would index past the 4096 cells.
        int r4 = std::min(15, (lowByte(pixels->red) + d) >> 4);
        int g4 = std::min(15, (lowByte(pixels->green) + d) >> 4);
        int b4 = std::min(15, (lowByte(pixels->blue) + d) >> 4);
        *indices++ = t.inverseTable[(r4 << 8) | (g4 << 4) | b4];
    }
}

// Picks the nearest table colour for the pixel plus its carried error, then passes the remaining
// error on to neighbours. The rows persist in the target, so consecutive chunks of one row
// continue each other's errors.
void errorDiffusionConvert(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels, uint8_t* indices)
{
    if (!t.errorRows) {
        // The packed writers pass x with the offset already added, hence its magnitude in the
        // size. The sum is taken in 64 bits so that it cannot overflow.
        int64_t entries = int64_t(std::abs(int64_t(t.xOffset))) + int64_t(t.rowWidth) + 2;
        if (entries <= 0 || entries > (int64_t(1) << 26))
            return;
        // Two rows of three channels, zeroed by the trailing parentheses; a width of 550 without
        // offset takes 552 entries, or 3312 integers.
        int32_t* rows = new (std::nothrow) int32_t[size_t(entries) * 6]();
        if (!rows)
            return; // indices stay unwritten
        t.errorRows = rows;
        t.errorRowEntries = int32_t(entries);
        t.errorCurrent = rows;
        t.errorNext = rows + entries * 3;
    }
    const uint8_t* thresholdRow = kDiffusionThreshold[t.rowY & 7];
    // Entry x + 1 holds pixel x's errors, so the left neighbour of pixel 0 is entry 0
    // and the right neighbour of the last pixel is still inside the row.
    const int32_t limit = t.errorRowEntries;
    for (int32_t x = x0; x < x1; ++x, ++pixels, ++indices) {
        int32_t e = x + 1;
        // Both the left and the right neighbour entry must exist. With 552 entries, x = 549 uses
        // entries 549 to 551 and is the last pixel accepted.
        bool inRow = e >= 1 && e + 1 < limit;
        int32_t* cur = t.errorCurrent + size_t(inRow ? e : 0) * 3;
        int tval = thresholdRow[x & 7];
        int v[3] = {lowByte(pixels->red), lowByte(pixels->green), lowByte(pixels->blue)};
        if (inRow)
            for (int c = 0; c < 3; ++c)
                v[c] += cur[c];
        int index = t.inverseTable[(level4(v[0] + tval) << 8) | (level4(v[1] + tval) << 4) | level4(v[2] + tval)];
        *indices = uint8_t(index);
        // A pixel outside the error rows still gets an index but neither receives nor spreads
        // errors.
        if (!inRow)
            continue;
        uint32_t pc = t.paletteColours[index];
        int pal[3] = {int((pc >> 16) & 0xff), int((pc >> 8) & 0xff), int(pc & 0xff)};
        int32_t* right = cur + 3;
        int32_t* below = t.errorNext + size_t(e) * 3;
        int32_t* belowLeft = below - 3;
        for (int c = 0; c < 3; ++c) {
            // The error is measured without the threshold, which only sways the choice of index
            // and must not be carried along.
            int err = v[c] - pal[c];
            // Half goes right, a quarter below and a quarter below left; an error of 10 spreads as
            // 5, 2 and 2, the rest being lost to rounding.
            right[c] += err >> 1;
            below[c] += err >> 2;
            belowLeft[c] += err >> 2;
        }
    }
}

// ---------------------------------------------------------------------------------
// Span writers
// ---------------------------------------------------------------------------------

void writeSpan1(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* p) { writePacked<1>(t, x0, x1, p); }
void writeSpan2(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* p) { writePacked<2>(t, x0, x1, p); }
void writeSpan4(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* p) { writePacked<4>(t, x0, x1, p); }

void writeSpan8(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels)
{
    // The converter sees the pixel's own x (the dither column), the row gets the offset.
    while (x0 < x1) {
        int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
        // One index is one byte here, so the converter writes straight into the row without a
        // buffer.
        t.convertIndex(t, x0, x0 + n, pixels, t.row + x0 + t.xOffset);
        x0 += n;
        pixels += n;
    }
}

void writeSpan555(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels)
{
    // The sum of x and offset must not be negative, since it is cast to an unsigned size.
    uint8_t* out = t.row + size_t(x0 + t.xOffset) * 2;
    if (t.ditherMode == kDitherNone) {
        for (int32_t x = x0; x < x1; ++x, ++pixels, out += 2)
            store16(out, uint16_t((lowByte(pixels->red) >> 3) << 10 | (lowByte(pixels->green) >> 3) << 5 |
                                  (lowByte(pixels->blue) >> 3)));
        return;
    }
    // Diffusion mode also ends up here, as only palette targets use the converters.
    const uint8_t* ditherRow = kDither4[t.rowY & 3];
    for (int32_t x = x0; x < x1; ++x, ++pixels, out += 2) {
        int d = ditherRow[x & 3];
        // Without the clamp, 255 plus a threshold of 5 would shift to 32 and spill into the next
        // field.
        int r = std::min(31, (lowByte(pixels->red) + d) >> 3);
        int g = std::min(31, (lowByte(pixels->green) + d) >> 3);
        int b = std::min(31, (lowByte(pixels->blue) + d) >> 3);
        store16(out, uint16_t(r << 10 | g << 5 | b));
    }
}

void writeSpan565(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels)
{
    uint8_t* out = t.row + size_t(x0 + t.xOffset) * 2;
    if (t.ditherMode == kDitherNone) {
        for (int32_t x = x0; x < x1; ++x, ++pixels, out += 2)
            store16(out, uint16_t((lowByte(pixels->red) >> 3) << 11 | (lowByte(pixels->green) >> 2) << 5 |
                                  (lowByte(pixels->blue) >> 3)));
        return;
    }
    const uint8_t* ditherRow = kDither4[t.rowY & 3];
    for (int32_t x = x0; x < x1; ++x, ++pixels, out += 2) {
        int d = ditherRow[x & 3];
        int r = std::min(255, lowByte(pixels->red) + d) >> 3;
        // Green has six bits and so steps of 4 instead of 8, which is why it takes half the
        // threshold: 100 with threshold 6 gives 103 >> 2 = 25.
        int g = std::min(255, lowByte(pixels->green) + (d >> 1)) >> 2;
        int b = std::min(255, lowByte(pixels->blue) + d) >> 3;
        store16(out, uint16_t(r << 11 | g << 5 | b));
    }
}

void writeSpan24(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels)
{
    uint8_t* out = t.row + size_t(x0 + t.xOffset) * 3;
    for (int32_t x = x0; x < x1; ++x, ++pixels, out += 3) {
        // Bytes are stored blue first and alpha is dropped; readSpan24 relies on this order.
        out[0] = uint8_t(pixels->blue);
        out[1] = uint8_t(pixels->green);
        out[2] = uint8_t(pixels->red);
    }
}

void writeSpan32(SpanTarget& t, int32_t x0, int32_t x1, const WidePixel* pixels)
{
    uint8_t* out = t.row + size_t(x0 + t.xOffset) * 4;
    for (int32_t x = x0; x < x1; ++x, ++pixels, out += 4)
        store32(out, widePixelToArgb(*pixels));
}

// ---------------------------------------------------------------------------------
// Span readers
// ---------------------------------------------------------------------------------

void readSpan1(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* p) { readPacked<1>(t, x0, x1, p); }
void readSpan2(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* p) { readPacked<2>(t, x0, x1, p); }
void readSpan4(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* p) { readPacked<4>(t, x0, x1, p); }

void readSpan8(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* pixels)
{
    const uint8_t* in = t.row + x0 + t.xOffset;
    for (int32_t x = x0; x < x1; ++x)
        *pixels++ = fromPaletteEntry(t.paletteColours[*in++]);
}

void readSpan555(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* pixels)
{
    const uint8_t* in = t.row + size_t(x0 + t.xOffset) * 2;
    for (int32_t x = x0; x < x1; ++x, in += 2) {
        // The top bit is ignored, and alpha is set opaque because the format stores none.
        uint16_t v = load16(in);
        *pixels++ = WidePixel{kExpand5[v & 31], kExpand5[(v >> 5) & 31], kExpand5[(v >> 10) & 31], 255};
    }
}

void readSpan565(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* pixels)
{
    const uint8_t* in = t.row + size_t(x0 + t.xOffset) * 2;
    for (int32_t x = x0; x < x1; ++x, in += 2) {
        uint16_t v = load16(in);
        // Filling the low bits with ones maps 63 to 255 and 1 to 7, while 0 is kept apart so that
        // black stays black.
        int g = (v >> 5) & 63;
        *pixels++ = WidePixel{kExpand5[v & 31], uint16_t(g ? (g << 2) | 3 : 0), kExpand5[(v >> 11) & 31], 255};
    }
}

void readSpan24(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* pixels)
{
    const uint8_t* in = t.row + size_t(x0 + t.xOffset) * 3;
    for (int32_t x = x0; x < x1; ++x, in += 3)
        *pixels++ = WidePixel{in[0], in[1], in[2], 255};
}

void readSpan32(SpanTarget& t, int32_t x0, int32_t x1, WidePixel* pixels)
{
    const uint8_t* in = t.row + size_t(x0 + t.xOffset) * 4;
    bool hasAlpha = t.format == kFormat32Alpha;
    for (int32_t x = x0; x < x1; ++x, in += 4) {
        WidePixel p = widePixelFromArgb(load32(in));
        // Only the alpha format keeps its stored top byte; in the other 32-bit format the pixel
        // counts as opaque.
        if (!hasAlpha)
            p.alpha = 255;
        *pixels++ = p;
    }
}

// Stands in for the real reader when the destination is not valid: it yields white with zero alpha
// and never touches the row.
void readBlank(SpanTarget&, int32_t x0, int32_t x1, WidePixel* pixels)
{
    for (int32_t x = x0; x < x1; ++x)
        *pixels++ = WidePixel{255, 255, 255, 0};
}

} // namespace vx
