#pragma once

#include "render/WidePixel.h"
#include "runtime/Geometry.h"

#include <cstdint>

namespace vx {

class Raster;
struct ClipLayerStack;
struct BitmapFill;
struct ColorSource;
struct GradientFill;

enum ColorSourceType : uint8_t {
    kSourceSolid = 0,
    kSourceBitmap = 1,
    kSourceGradient = 2,
    kSourceGlyphRun = 3,
    kSourceGlyphRunBuffered = 4,
    kSourceClip = 5, // a mask's fill: never painted, its activity enables clipped sources
};

// Paints pixels x0..x1-1 of the raster's current row straight into the target.
using PaintSpanFn = void (*)(ColorSource& source, int32_t x0, int32_t x1);
// Combines the source's colours for x0..x1-1 into a buffer: mode 0 writes them, mode 1
// puts them over the buffer, modes 2 and up blend them into it.
using CompositeSpanFn = void (*)(ColorSource& source, int32_t x0, int32_t x1, WidePixel* buffer);
// Computes the colour of pixel x of the raster's current row into `colour`.
using PixelRoutine = void (*)(ColorSource& source, int32_t x, WidePixel& colour);

// The built form of a solid colour for one target format.
struct SolidPattern {
    uint32_t value = 0;    // 15/16-bit: the packed colour twice; 24/32-bit: bytes b, g, r, a
    uint8_t rowBits[4] = {}; // palette targets: per dither row, 4 bits, bit 3 leftmost
    uint8_t first = 0;     // palette index where a pattern bit is set
    uint8_t second = 0;    // palette index elsewhere

    // Fills the pattern from two pixel values and a 16-bit dither pattern, rotated by
    // the x phase.
    static void build(SolidPattern& out, int xPhase, uint32_t first, uint32_t second, int format,
                      uint16_t pattern);
};

// Routines a colour source type supplies when it is not built here (glyph runs live with
// their own code).
struct ColorSourceTypeOps {
    void (*build)(ColorSource& source) = nullptr;      // choose routines, set `built`
    void (*clearBuilt)(ColorSource& source) = nullptr; // free what building made
    void (*releaseData)(ColorSource& source) = nullptr; // free the type data
    PixelRoutine pixel = nullptr;
};
void registerColorSourceType(int type, const ColorSourceTypeOps* ops);

// The bounds the render build collects for the scaling grid.
struct SourceBounds {
    Rect first;
    Rect second;
};

// One fill as the raster sees it. Created and owned by the render build; the raster
// links it into its active list while painting.
struct ColorSource {
    // The clip chain's end marker (a clip source's clipLink continues the chain).
    static ColorSource* const kClipChainEnd;

    // What the scan converter reads for every edge event comes first, close together.
    uint32_t stamp = 0x80008000u; // packed position (y << 16 | x & 0xffff) of `colour`
    WidePixel colour;             // premultiplied
    ColorSource* activeNext = nullptr;
    ColorSource* activePrev = nullptr;
    uint32_t depth = 0;           // high 16 bits: paint number; low 16: order in its object
    uint8_t mode = 0;             // 0 opaque, 1 source-over, 2..14 blend modes in groups
    int8_t count = 0;             // active flag or winding count
    uint8_t type = kSourceSolid;
    uint8_t built = 0;
    ColorSource* clipLink = nullptr;
    ClipLayerStack* layers = nullptr;
    PaintSpanFn paintSpan;
    CompositeSpanFn compositeSpan;
    Raster* raster = nullptr;
    ColorSource* next = nullptr;
    SourceBounds* bounds = nullptr;
    // Type data, owned: the solid pattern, the bitmap or gradient fill, or another type's
    // record.
    SolidPattern* solid = nullptr;
    BitmapFill* bitmapFill = nullptr;
    GradientFill* gradient = nullptr;
    void* data = nullptr;

    explicit ColorSource(Raster* raster);
    ColorSource(const ColorSource&) = delete;
    ColorSource& operator=(const ColorSource&) = delete;
    ~ColorSource() { release(); }

    // Changes the type, freeing the old type data and bounds; allocates the new type's
    // data (left null when memory is out).
    void setType(int kind);
    SourceBounds* ensureBounds();
    // Prepares the span routines for the raster's current target.
    void build();
    void clearBuilt();
    void clearType();
    void release();

    // Opaque for visibility: mode 0, not clipped, no layers. One test rather than
    // three: the row walk asks this of every source it passes.
    bool isOpaque() const { return (uintptr_t(clipLink) | uintptr_t(layers) | mode) == 0; }

    // Brings `colour` up to date for pixel x of the current row (solid colours are
    // always current).
    void refreshColour(int32_t x);
};

// The pixel routine of a source type (null for solid and unknown types).
PixelRoutine pixelRoutineFor(int type);

// Solid routines.
void noopSpan(ColorSource&, int32_t, int32_t);
void noopComposite(ColorSource&, int32_t, int32_t, WidePixel*);
void solidSpan(ColorSource& source, int32_t x0, int32_t x1);
void solidComposite(ColorSource& source, int32_t x0, int32_t x1, WidePixel* buffer);
void solidFillPalette(ColorSource& source, int32_t x0, int32_t x1);
void solidFill16(ColorSource& source, int32_t x0, int32_t x1);
void solidFill24(ColorSource& source, int32_t x0, int32_t x1);
void solidFill32(ColorSource& source, int32_t x0, int32_t x1);

// Applies the source's layer tables (every set from the bottom layer up) to pixels.
void applyLayerTables(ColorSource& source, WidePixel* pixels, int count);

extern const uint16_t kSolidDitherPatterns[17];

} // namespace vx
