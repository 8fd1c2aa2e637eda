/*
 * Turns a static text character into filled glyph outlines. forEachGlyph parses the text records
 * and hands each glyph, with its font, colour and matrix to the target, to a visitor; build is
 * such a visitor, adding outlines to one edge list and making solid colour sources as the colour
 * changes. The records are parsed anew on each call, and the device drawer is the only state kept
 * between calls.
 */
#include "movie/StaticText.h"

#include "movie/Character.h"
#include "movie/Dictionary.h"
#include "movie/FontDefinitions.h"
#include "movie/GlyphOutline.h"
#include "movie/MoviePlayer.h"
#include "movie/StreamReader.h"
#include "render/ColorSource.h"
#include "render/ColorTransform.h"
#include "render/EdgeBuilder.h"

namespace vx {

namespace {

// One drawer for the whole process, null until it is set.
StaticText::DeviceDrawer g_deviceDrawer = nullptr;

// The glyph scale of a text height: float elements for movies with float matrices,
// else 16.16 (the product taken before the division, so that 20480-unit fonts keep
// their size).
Matrix glyphScale(int32_t height, int32_t em, bool useFloat)
{
    Matrix m = Matrix::identity(useFloat);
    if (useFloat) {
        m.fa = m.fd = float(height) / float(em);
    } else {
        // The 64-bit product is needed because heights from 32768 up would overflow 32 bits.
        // Height 240 on a 1024 em gives 15360, which is 0.234375 in 16.16.
        m.a = m.d = int32_t(int64_t(height) * 65536 / em);
    }
    return m;
}

}  // namespace

void StaticText::setDeviceDrawer(DeviceDrawer drawer)
{
    g_deviceDrawer = drawer;
}

StaticText::DeviceDrawer StaticText::deviceDrawer()
{
    return g_deviceDrawer;
}

// Answers true only when the closing zero flag byte is reached. Data that ends early, oversized
// bit widths or a visitor answering false give false, though glyphs may already have been visited
// by then.
bool StaticText::forEachGlyph(const Character& text, const Matrix& toTarget,
                              const std::function<bool(const StaticGlyph&)>& visit, bool skipOutsideFont)
{
    if (text.type != CharacterType::StaticText || !text.data || text.dataLength <= 0)
        return false;
    MoviePlayer* movie = text.movie;
    const int32_t version = movie ? movie->movieVersion() : 8;
    const bool useFloat = movie ? movie->usesFloatMatrices() : true;
    const bool withAlpha = text.tagCode == 33;

    StreamReader r;
    r.attach(text.data, 0, version, text.dataLength);
    Matrix textMatrix;
    r.readMatrix(textMatrix);
    // The matrix is bit-packed and what follows is byte-aligned, so the reader is realigned here
    // and again before each record.
    r.unreadBufferedBytes();
    r.resetBits();
    Matrix outer = toTarget;
    const Matrix textToTarget = Matrix::concat(textMatrix, outer);
    const int32_t glyphBits = r.takeU8();
    const int32_t advanceBits = r.takeU8();
    if (r.overran() || glyphBits > kMaxBits || advanceBits > kMaxBits)
        return false;

    // Lives outside the record loop because a record states only what changes: font, height,
    // colour and position carry over from earlier ones.
    StaticGlyph g;
    int32_t x = 0, y = 0;
    for (int32_t record = 0;; ++record) {
        r.unreadBufferedBytes();
        r.resetBits();
        const uint8_t flags = r.takeU8();
        if (r.overran())
            return false;
        if (flags == 0)
            return true;
        if (flags & 0x08) {
            const uint16_t id = r.takeU16();
            Character* font = movie ? movie->dictionary().findCharacter(id) : nullptr;
            g.font = font;
            g.fontData = fontData(font);
        }
        if (flags & 0x04)
            r.readRgb(g.colour, withAlpha);
        // Offsets are signed 16-bit and replace the position instead of adding to it: FFEC in hex
        // becomes -20.
        if (flags & 0x01)
            x = int16_t(r.takeU16());
        if (flags & 0x02)
            y = int16_t(r.takeU16());
        // Shares its flag with the font id but is stored after the colour and offsets, so these
        // reads can't be merged.
        if (flags & 0x08)
            g.height = r.takeU16();
        const int32_t count = r.takeU8();
        if (r.overran())
            return false;
        const int32_t em = g.fontData ? g.fontData->emSquare() : 1024;
        const uint16_t fontGlyphs = g.fontData ? g.fontData->glyphCount() : 0;
        g.record = record;
        for (int32_t i = 0; i < count; ++i) {
            g.index = uint16_t(r.readBits(glyphBits));
            g.advance = r.readSignedBits(advanceBits);
            if (r.overran())
                return false;
            g.indexInRun = i;
            // The index and advance bits are already consumed, so the reader stays in step. A
            // skipped glyph moves neither x nor textIndex, while indexInRun still counts it. A
            // glyph count of 0 turns the check off.
            if (skipOutsideFont && fontGlyphs != 0 && g.index >= fontGlyphs)
                continue;
            Matrix glyph = glyphScale(g.height, em, useFloat);
            glyph.tx = x;
            glyph.ty = y;
            Matrix target = textToTarget;
            // The glyph is scaled from em units and placed at the pen position first, then taken
            // through the text matrix and on to the target.
            g.matrix = Matrix::concat(glyph, target);
            if (!visit(g))
                return false;
            // Added as unsigned so that extreme advances wrap instead of overflowing a signed
            // integer.
            x = int32_t(uint32_t(x) + uint32_t(g.advance));
            ++g.textIndex;
        }
    }
}

// Returns the edge list and sets chain to the sources it uses. The walk's result is ignored, so
// text cut short still yields the glyphs read before the cut.
Edge* StaticText::build(StaticTextBuild& b, const Character& text, const Matrix& matrix,
                        const ColorTransform& colorTransform, ColorSource* maskSource, ColorSource*& chain)
{
    chain = nullptr;
    Edge* head = nullptr;
    EdgeBuilder edges(b.allocator, &head, b.version);
    // In a mask the given source fills every glyph and no colour sources are made.
    ColorSource* fill = maskSource;
    int32_t fillRecord = -1;
    uint32_t fillColour = 0;
    uint16_t order = 0;
    bool failed = false;
    forEachGlyph(
        text, matrix,
        [&](const StaticGlyph& g) {
            // Records coloured red, red, blue make two sources with depths 0 and 1; the second red
            // record reuses the first source.
            if (!maskSource && g.record != fillRecord && (!fill || g.colour != fillColour)) {
                // A solid source for the glyphs of each record that changes the colour.
                fillRecord = g.record;
                fillColour = g.colour;
                fill = b.newSource ? b.newSource() : nullptr;
                if (!fill) {
                    failed = true;
                    return false;
                }
                fill->setType(kSourceSolid);
                const uint32_t c = colorTransform.isIdentity() ? g.colour : colorTransform.apply(g.colour);
                // Unpacks alpha from the top byte, then red, green and blue: 80FF0000 in hex is
                // red 255 with alpha 128.
                WidePixel colour{uint16_t(c >> 16 & 0xff), uint16_t(c >> 8 & 0xff), uint16_t(c & 0xff),
                                 uint16_t(c >> 24)};
                fill->mode = premultiplyWideColor(colour) ? 1 : 0;
                fill->colour = colour;
                fill->depth = order++;
                // New sources go in front, so the chain runs from the latest colour to the first
                // while depth rises in text order.
                fill->next = chain;
                chain = fill;
            }
            if (g.fontData)
                addGlyphOutline(edges, *g.fontData, g.index, g.matrix, fill, b.version);
            return true;
        },
        true);
    // If a source couldn't be made, outlines finished before that are still returned.
    if (failed && !head)
        return nullptr;
    // The mask source joins the chain only when there are edges to fill.
    if (maskSource)
        chain = head ? maskSource : nullptr;
    return head;
}

}  // namespace vx
