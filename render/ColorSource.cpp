/*
 * Prepares the colour sources that a raster paints with and carries out the solid ones. setType
 * makes the record a type needs, build() fills it and selects paintSpan and compositeSpan, and
 * painting then goes through those two pointers. clearBuilt() undoes a build and release() frees
 * the records as well. Gradients and bitmaps are passed to their own routines, other types to
 * operations registered in a table shared by all sources. When a solid's pattern cannot be
 * prepared, its span fill becomes a no-op.
 */
#include "render/ColorSource.h"

#include "render/Blend.h"
#include "render/ClipLayerStack.h"
#include "render/Gradient.h"
#include "render/Raster.h"
#include "render/bitmap/BitmapFill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vx {

// Not a real object: the value may be compared with but never dereferenced.
ColorSource* const ColorSource::kClipChainEnd = reinterpret_cast<ColorSource*>(uintptr_t(1));

// SolidPattern::build reads an entry as four rows of four bits, top row first. A set bit picks the
// first colour, and higher indexes show more of the second.
const uint16_t kSolidDitherPatterns[17] = {0xffff, 0x7fff, 0x7fdf, 0x5fdf, 0x5f5f, 0x5b5f, 0x5b5e, 0x5a5e, 0x5a5a,
                                           0x1a5a, 0x1a4a, 0x0a4a, 0x0a0a, 0x020a, 0x0208, 0x0008, 0x0000};

namespace {

// Holds the caller's pointers, not copies, so the operations must stay alive while sources use
// them.
const ColorSourceTypeOps* g_typeOps[6] = {};

inline const ColorSourceTypeOps* opsFor(int type)
{
    return type >= 0 && type < 6 ? g_typeOps[type] : nullptr;
}

inline uint32_t cellOf(int red, int green, int blue)
{
    // Four top bits per channel make a 12-bit cell: 0x12, 0x34, 0x56 gives 0x135.
    return uint32_t((red & 0xF0) << 4 | (green & 0xF0) | ((blue & 0xff) >> 4));
}

inline int colourDistance(uint32_t paletteColour, int red, int green, int blue)
{
    return std::abs(int((paletteColour >> 16) & 0xff) - red) + std::abs(int((paletteColour >> 8) & 0xff) - green) +
           std::abs(int(paletteColour & 0xff) - blue);
}

void buildSolid(ColorSource& s)
{
    Raster& r = *s.raster;
    int format = r.format;
    switch (format) {
    case kFormat1Bit:
    case kFormat2Bit:
    case kFormat4Bit:
    case kFormat8Bit:
        s.paintSpan = solidFillPalette;
        break;
    case kFormat555:
    case kFormat565:
        s.paintSpan = solidFill16;
        break;
    case kFormat24:
        s.paintSpan = solidFill24;
        break;
    case kFormat32:
    case kFormat32Alpha:
        s.paintSpan = solidFill32;
        break;
    default:
        s.paintSpan = noopSpan;
        break;
    }
    s.compositeSpan = solidComposite;
    if (r.solidDither == 2) {
        s.paintSpan = solidSpan;
        return;
    }
    int red = s.colour.red & 0xff, green = s.colour.green & 0xff, blue = s.colour.blue & 0xff;
    uint32_t first = 0, second = 0;
    uint16_t pattern = 0xffff;
    bool dither = r.solidDither != 0;
    if (isPaletteFormat(format)) {
        if (!r.inverseTable || !r.paletteColours) {
            s.paintSpan = noopSpan;
            return;
        }
        if (format == kFormat1Bit && dither) {
            first = r.inverseTable[0];
            second = r.inverseTable[0xFFF];
            // Brightness sets the mix of the two ends of the table: black gives 3 / 48 = 0, a grey
            // of 128 gives 387 / 48 = 8 and white 768 / 48 = 16.
            pattern = kSolidDitherPatterns[std::min(16, (blue + green + red + 3) / 48)];
        } else {
            // Without dithering a 1-bit target takes the nearest index like the deeper
            // palette formats rather than always the index of black.
            first = r.inverseTable[cellOf(red, green, blue)];
            second = first;
            if (dither && format != kFormat1Bit) {
                uint32_t pal = r.paletteColours[first];
                int e1 = colourDistance(pal, red, green, blue);
                // Errors below 8 stay undithered, which also keeps e1 + e2 above zero.
                if (e1 >= 8) {
                    // Aims as far beyond the wanted colour as the first entry falls short, so that
                    // the two average out: wanting 100 with a palette value of 80 looks up 120.
                    int r2 = std::clamp(2 * red - int((pal >> 16) & 0xff), 0, 255);
                    int g2 = std::clamp(2 * green - int((pal >> 8) & 0xff), 0, 255);
                    int b2 = std::clamp(2 * blue - int(pal & 0xff), 0, 255);
                    second = r.inverseTable[cellOf(r2, g2, b2)];
                    int e2 = colourDistance(r.paletteColours[second], red, green, blue);
                    // The share of the second colour grows with the first one's error: e1 = 20 and
                    // e2 = 20 give pattern 8. The cap keeps some of the first colour even when e2
                    // is 0.
                    pattern = kSolidDitherPatterns[std::min(16 * e1 / (e1 + e2), 15)];
                }
            }
        }
    } else if (format == kFormat555) {
        first = second = widePixelTo555(s.colour);
    } else if (format == kFormat565) {
        first = second = widePixelTo565(s.colour);
    } else {
        first = second = packColor(s.colour);
    }
    // A gradient falling back to its plain colour arrives without a pattern, as setType makes one
    // only for solids.
    if (!s.solid) {
        s.solid = new (std::nothrow) SolidPattern();
        if (!s.solid) {
            s.paintSpan = noopSpan; // nothing rather than an undefined pattern
            return;
        }
    }
    SolidPattern::build(*s.solid, r.ditherX & 3, first, second, format, pattern);
    s.built = 1;
    s.stamp = 0x80008000u;
}

template <int Bits>
void fillPacked(uint8_t* row, int32_t p0, int32_t p1, const SolidPattern& pat, uint8_t rowBits)
{
    constexpr int perByte = 8 / Bits;
    constexpr uint32_t fieldMask = (1u << Bits) - 1;
    for (int32_t p = p0; p < p1; ++p) {
        uint32_t index = ((rowBits >> (3 - (p & 3))) & 1) ? pat.first : pat.second;
        uint8_t* byte = row + p / perByte;
        // The leftmost pixel sits in the highest bits: at 2 bits, p = 5 is in byte 1 at shift 8 -
        // 2 * 2 = 4. Neighbouring pixels in the byte are kept.
        int shift = 8 - Bits * (p % perByte + 1);
        *byte = uint8_t((*byte & ~(fieldMask << shift)) | ((index & fieldMask) << shift));
    }
}

} // namespace

void registerColorSourceType(int type, const ColorSourceTypeOps* ops)
{
    if (type >= 0 && type < 6)
        g_typeOps[type] = ops;
}

void SolidPattern::build(SolidPattern& out, int xPhase, uint32_t first, uint32_t second, int format,
                         uint16_t pattern)
{
    out.first = uint8_t(first);
    out.second = uint8_t(second);
    if (format == kFormat555 || format == kFormat565)
        out.value = (first & 0xffff) | (first << 16);
    else
        out.value = first;
    for (int r = 0; r < 4; ++r) {
        uint32_t bits = (pattern >> (12 - 4 * r)) & 0xf;
        int phase = xPhase & 3;
        // Rotates the row left so the tile still wraps every four pixels: 1000 with phase 1
        // becomes 0001.
        out.rowBits[r] = uint8_t(((bits << phase) | (bits >> (4 - phase))) & 0xf);
    }
}

ColorSource::ColorSource(Raster* owner) : paintSpan(noopSpan), compositeSpan(noopComposite), raster(owner) {}

void ColorSource::setType(int kind)
{
    if (kind == type && (type != kSourceSolid || solid))
        return;
    // Must come before type changes, because clearType() finds releaseData by the old type.
    clearType();
    type = uint8_t(kind);
    switch (kind) {
    case kSourceSolid:
        solid = new (std::nothrow) SolidPattern();
        break;
    case kSourceBitmap:
        bitmapFill = new (std::nothrow) BitmapFill();
        break;
    case kSourceGradient:
        gradient = new (std::nothrow) GradientFill();
        break;
    default:
        break; // other types bring their own records
    }
}

SourceBounds* ColorSource::ensureBounds()
{
    if (!bounds)
        bounds = new (std::nothrow) SourceBounds();
    return bounds;
}

void ColorSource::build()
{
    if (built)
        return;
    paintSpan = noopSpan;
    compositeSpan = noopComposite;
    // built stays 0, so a later build() tries again once there is a target.
    if (!raster || !raster->hasTarget)
        return;
    stamp = 0x80008000u;
    switch (type) {
    case kSourceSolid:
        buildSolid(*this);
        return;
    case kSourceGradient:
        if (!buildGradientSource(*this)) {
            // No ramp: paint the fill's colour, and try again at the next build.
            buildSolid(*this);
            built = 0;
        }
        return;
    case kSourceBitmap:
        buildBitmapSource(*this);
        return;
    case kSourceClip:
        built = 1;
        return;
    default:
        // Nothing here sets built for these types; a routine that leaves it 0 is run again at the
        // next build().
        if (const ColorSourceTypeOps* ops = opsFor(type); ops && ops->build)
            ops->build(*this);
        return;
    }
}

void ColorSource::clearBuilt()
{
    if (built) {
        built = 0;
        if (type == kSourceGradient && gradient)
            releaseGradientRamp(*this);
        else if (type == kSourceBitmap && bitmapFill)
            clearBuiltBitmapSource(*this);
        else if (const ColorSourceTypeOps* ops = opsFor(type); ops && ops->clearBuilt)
            ops->clearBuilt(*this);
    }
    // The layers go even when nothing was built, and their destructor frees the transforms.
    delete layers;
    layers = nullptr;
}

void ColorSource::clearType()
{
    delete solid;
    solid = nullptr;
    if (bitmapFill) {
        clearBuiltBitmapSource(*this);
        delete bitmapFill;
        bitmapFill = nullptr;
    }
    if (gradient) {
        releaseGradientRamp(*this);
        delete gradient;
        gradient = nullptr;
    }
    if (data) {
        if (const ColorSourceTypeOps* ops = opsFor(type); ops && ops->releaseData)
            ops->releaseData(*this);
        data = nullptr;
    }
    delete bounds;
    bounds = nullptr;
}

void ColorSource::release()
{
    // For a built gradient or bitmap both calls run its clean-up routine, which must therefore
    // accept a source with nothing left to free.
    clearBuilt();
    clearType();
}

PixelRoutine pixelRoutineFor(int type)
{
    if (type == kSourceGradient)
        return gradientPixel;
    if (type == kSourceBitmap)
        return bitmapPixel;
    if (const ColorSourceTypeOps* ops = opsFor(type))
        return ops->pixel;
    return nullptr;
}

void ColorSource::refreshColour(int32_t x)
{
    if (type == kSourceSolid)
        return;
    // Row and column form a key, so that row 2, x 5 is 0x00020005 and repeated calls for one pixel
    // run the routine once.
    uint32_t position = (uint32_t(raster->rowY) << 16) | (uint32_t(x) & 0xffff);
    if (stamp == position)
        return;
    if (PixelRoutine routine = pixelRoutineFor(type))
        routine(*this, x, colour);
    stamp = position;
}

void applyLayerTables(ColorSource& source, WidePixel* pixels, int count)
{
    if (!source.layers)
        return;
    int counter = 0;
    while (const ColorTables* tables = source.layers->nextTables(&counter))
        tables->apply(pixels, count);
}

// ---------------------------------------------------------------------------------
// Solid routines
// ---------------------------------------------------------------------------------

void noopSpan(ColorSource&, int32_t, int32_t) {}
void noopComposite(ColorSource&, int32_t, int32_t, WidePixel*) {}

void solidSpan(ColorSource& s, int32_t x0, int32_t x1)
{
    WidePixelBuffer<kSpanChunk> buffer;
    int32_t n0 = std::min<int32_t>(x1 - x0, kSpanChunk);
    // One fill serves all chunks, since no later chunk is longer than the first. It relies on
    // writeSpan leaving the buffer unchanged, and max() guards against a reversed span.
    std::fill(buffer.data(), buffer + std::max(n0, 0), s.colour);
    Raster& r = *s.raster;
    while (x0 < x1) {
        int32_t n = std::min<int32_t>(x1 - x0, kSpanChunk);
        r.writeSpan(r, x0, x0 + n, buffer);
        x0 += n;
    }
}

void solidComposite(ColorSource& s, int32_t x0, int32_t x1, WidePixel* buffer)
{
    int n = int(x1 - x0);
    if (s.mode <= kBlendNormal) {
        sourceOverConstant(s.colour, buffer, n);
        return;
    }
    // A copy, so that the layer tables do not alter s.colour and pile up from span to span.
    WidePixel c = s.colour;
    applyLayerTables(s, &c, 1);
    blendSpan(&c, buffer, n, s.mode, true);
}

void solidFillPalette(ColorSource& s, int32_t x0, int32_t x1)
{
    Raster& r = *s.raster;
    if (!s.solid || x0 >= x1)
        return;
    // The pattern's vertical phase follows the row, the horizontal one the pixel's place in the
    // row after xOffset.
    uint8_t rowBits = s.solid->rowBits[(r.ditherY + r.rowY) & 3];
    int32_t p0 = x0 + r.xOffset, p1 = x1 + r.xOffset;
    switch (r.format) {
    case kFormat1Bit:
        fillPacked<1>(r.row, p0, p1, *s.solid, rowBits);
        break;
    case kFormat2Bit:
        fillPacked<2>(r.row, p0, p1, *s.solid, rowBits);
        break;
    case kFormat4Bit:
        fillPacked<4>(r.row, p0, p1, *s.solid, rowBits);
        break;
    default:
        for (int32_t p = p0; p < p1; ++p)
            r.row[p] = ((rowBits >> (3 - (p & 3))) & 1) ? s.solid->first : s.solid->second;
        break;
    }
}

void solidFill16(ColorSource& s, int32_t x0, int32_t x1)
{
    Raster& r = *s.raster;
    if (!s.solid)
        return;
    // Dither patterns do not reach this fill: value holds the first colour only, twice over for 16
    // bits.
    uint16_t v = uint16_t(s.solid->value);
    uint8_t* out = r.row + size_t(x0 + r.xOffset) * 2;
    for (int32_t x = x0; x < x1; ++x, out += 2)
        std::memcpy(out, &v, 2);
}

void solidFill24(ColorSource& s, int32_t x0, int32_t x1)
{
    Raster& r = *s.raster;
    if (!s.solid)
        return;
    uint32_t v = s.solid->value;
    uint8_t* out = r.row + size_t(x0 + r.xOffset) * 3;
    for (int32_t x = x0; x < x1; ++x, out += 3) {
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
    }
}

void solidFill32(ColorSource& s, int32_t x0, int32_t x1)
{
    Raster& r = *s.raster;
    if (!s.solid || x0 >= x1)
        return;
    uint32_t v = s.solid->value;
    // Stores whole words, so the row must be aligned to four bytes. The check above keeps
    // std::fill from getting a reversed range.
    uint32_t* out = reinterpret_cast<uint32_t*>(r.row + size_t(x0 + r.xOffset) * 4);
    std::fill(out, out + (x1 - x0), v);
}

} // namespace vx
