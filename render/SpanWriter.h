#pragma once

#include "render/PixelFormat.h"
#include "render/WidePixel.h"

#include <cstdint>

namespace vx {

struct SpanTarget;

// Span routines work on pixels x0..x1-1 of the target's current row; element i of the
// pixel array belongs to pixel x0 + i.
using SpanWriter = void (*)(SpanTarget& target, int32_t x0, int32_t x1, const WidePixel* pixels);
using SpanReader = void (*)(SpanTarget& target, int32_t x0, int32_t x1, WidePixel* pixels);
using IndexConverter = void (*)(SpanTarget& target, int32_t x0, int32_t x1, const WidePixel* pixels,
                                uint8_t* indices);

// Span drivers hand at most this many pixels at a time; buffers of this size live on
// the stack.
constexpr int kSpanChunk = 224;

// Dither modes of palette targets.
enum DitherMode : uint8_t { kDitherNone = 0, kDitherOrdered = 1, kDitherDiffusion = 2 };

// What a span routine reads of the raster: the current row of the target and how to
// store into it. The raster embeds one; tests may drive one directly.
struct SpanTarget {
    uint8_t* row = nullptr;   // first byte of the current row
    int32_t xOffset = 0;      // added to every x before addressing the row
    int32_t rowY = 0;         // pixel y of the current row (dither phase)
    int32_t rowWidth = 0;     // pixels in a row (error-diffusion rows are sized by it)
    uint8_t format = kFormatNone;
    uint8_t ditherMode = kDitherOrdered;

    // Palette targets: 256 entries 0xAARRGGBB and the 4096-cell inverse colour table.
    const uint32_t* paletteColours = nullptr;
    const uint8_t* inverseTable = nullptr;

    SpanWriter writeSpan = nullptr;
    SpanReader readSpan = nullptr;
    IndexConverter convertIndex = nullptr;

    // Error-diffusion state: two rows of (|xOffset| + width + 2) entries of three errors.
    int32_t* errorRows = nullptr;
    int32_t errorRowEntries = 0;
    int32_t* errorCurrent = nullptr;
    int32_t* errorNext = nullptr;

    SpanTarget() = default;
    SpanTarget(const SpanTarget&) = delete;
    SpanTarget& operator=(const SpanTarget&) = delete;
    ~SpanTarget();

    // Chooses writeSpan, readSpan and convertIndex for `format` and `ditherMode`.
    // With destValid clear the reader is readBlank.
    void selectRoutines(bool destValid);
    // Swaps the error rows and clears the new next row (called when the row changes).
    void advanceErrorRows();
    void freeErrorRows();
};

// Routine tables by format code 0..8 (entries for code 9 are null).
SpanWriter spanWriterFor(int format);
SpanReader spanReaderFor(int format);
IndexConverter indexConverterFor(int ditherMode);

void writeSpan1(SpanTarget&, int32_t, int32_t, const WidePixel*);
void writeSpan2(SpanTarget&, int32_t, int32_t, const WidePixel*);
void writeSpan4(SpanTarget&, int32_t, int32_t, const WidePixel*);
void writeSpan8(SpanTarget&, int32_t, int32_t, const WidePixel*);
void writeSpan555(SpanTarget&, int32_t, int32_t, const WidePixel*);
void writeSpan565(SpanTarget&, int32_t, int32_t, const WidePixel*);
void writeSpan24(SpanTarget&, int32_t, int32_t, const WidePixel*);
void writeSpan32(SpanTarget&, int32_t, int32_t, const WidePixel*);

void readSpan1(SpanTarget&, int32_t, int32_t, WidePixel*);
void readSpan2(SpanTarget&, int32_t, int32_t, WidePixel*);
void readSpan4(SpanTarget&, int32_t, int32_t, WidePixel*);
void readSpan8(SpanTarget&, int32_t, int32_t, WidePixel*);
void readSpan555(SpanTarget&, int32_t, int32_t, WidePixel*);
void readSpan565(SpanTarget&, int32_t, int32_t, WidePixel*);
void readSpan24(SpanTarget&, int32_t, int32_t, WidePixel*);
void readSpan32(SpanTarget&, int32_t, int32_t, WidePixel*);
void readBlank(SpanTarget&, int32_t, int32_t, WidePixel*);

void convertToIndex(SpanTarget&, int32_t, int32_t, const WidePixel*, uint8_t*);
void convertToIndexDithered(SpanTarget&, int32_t, int32_t, const WidePixel*, uint8_t*);
void errorDiffusionConvert(SpanTarget&, int32_t, int32_t, const WidePixel*, uint8_t*);

} // namespace vx
