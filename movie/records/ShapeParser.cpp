/*
 * Decodes the bit-packed styles and edge records of a shape into fill, line and edge lists. Style
 * tables come first, then edges, moves and style changes in stream order; a style change may bring
 * further tables, which are appended to the lists. The current point, the selected styles and the
 * index widths carry over from one record to the next, so records must be read in sequence.
 * Colours pass through the colour transform as they are read, and points through the matrix unless
 * a morph is being read. A morph stores start and end values side by side, and its styles are
 * blended here at the given ratio.
 */
#include "movie/records/ShapeParser.h"

#include <algorithm>
#include <cmath>

#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/records/MovieContext.h"

namespace vx {

// Picks the layout from the tag: codes 2 and 22 store colours without alpha, the others with it.
// Without data the length counts as 0, and without a movie version 8 is assumed.
ShapeParser::ShapeParser(MovieContext* movie, const Character& shape, const Matrix& matrix,
                         const ColorTransform* colorTransform)
    : ShapeParser(movie, shape.data, shape.data ? shape.dataLength : 0, movie ? movie->movieVersion() : 8,
                  shape.tagCode == 2 || shape.tagCode == 22 ? ColorMode::Rgb : ColorMode::Rgba,
                  lineFormOf(shape.tagCode), matrix, colorTransform)
{
}

ShapeParser::LineForm ShapeParser::lineFormOf(uint16_t tagCode)
{
    switch (tagCode) {
    case 80: // earlier codes of ShapeDef4 and MorphShapeDef2, with the same line styles
    case 81:
    case 83:
    case 84:
        return LineForm::FlagsWord;
    case 67: // the first codes of those tags
    case 68:
        return LineForm::FlagsByte;
    default:
        return LineForm::Plain;
    }
}

ShapeParser::ShapeParser(MovieContext* movie, const uint8_t* data, int32_t length, int32_t version,
                         ColorMode mode, LineForm form, const Matrix& matrix, const ColorTransform* colorTransform)
    : m_movie(movie), m_matrix(matrix), m_mode(mode), m_form(form)
{
    static const uint8_t kNothing[1] = {0};
    // The reader gets a valid pointer even when there is no data, with length 0, so the first read
    // overruns and is reported by damaged(). A negative length also counts as 0.
    m_reader.attach(data ? data : kNothing, 0, version, data ? (length > 0 ? length : 0) : 0);
    if (colorTransform)
        m_cxform = *colorTransform;
    else
        m_cxform.setIdentity();
}

// Works on a copy, so giving back the buffered bytes leaves the real reader's bit position alone.
// Without that step, bytes merely fetched ahead near the end of the data could pass for an
// overrun.
bool ShapeParser::damaged() const
{
    StreamReader used = m_reader;
    used.unreadBufferedBytes();
    return used.overran();
}

uint32_t ShapeParser::readColor()
{
    uint32_t c = 0;
    m_reader.readRgb(c, m_mode == ColorMode::Rgba);
    return c;
}

// Blends in 16.16 steps with rounding, in 64 bits so the product cannot overflow. From 100 to 200
// at ratio 16384: (16384 * 100 + 32768) >> 16 is 25, giving 125.
int32_t ShapeParser::morphValue(int32_t start, int32_t end, int32_t ratio)
{
    const int64_t v = int64_t(start) + ((int64_t(ratio) * (int64_t(end) - start) + 32768) >> 16);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Must be called before any styles are read: it changes not only the blending but also the record
// layout, since morph styles store each value twice.
void ShapeParser::setMorphRatio(uint16_t ratio)
{
    m_morph = true;
    m_ratio = ratio;
}

// Runs once the stops are final, after any morph blend, so the colour transform is applied a
// single time to each. One stop below full alpha makes the whole fill transparent. The first
// stop's colour also becomes the fill's plain colour, or 0 when there are no stops.
void ShapeParser::finishGradient(ShapeFill& fill)
{
    for (int i = 0; i < fill.stopCount; ++i) {
        fill.stops[i] = m_cxform.apply(fill.stops[i]);
        if ((fill.stops[i] >> 24) < 255)
            fill.transparent = true;
    }
    if (m_cxform.reducesAlpha())
        fill.transparent = true;
    if (fill.type == 0x12 && fill.modes != 0)
        fill.type = 0x13;  // drawn as a focal gradient with focal point 0
    fill.color = fill.stopCount > 0 ? fill.stops[0] : 0;
}

// A bitmap keeps the colour transform beside it, as there is no single colour to apply it to here.
// An id that is missing or names another kind of character turns the fill into a solid one, so the
// shape still parses.
void ShapeParser::findBitmap(ShapeFill& fill)
{
    Character* c = m_movie ? m_movie->dictionary().findCharacter(fill.bitmapId) : nullptr;
    if (c && c->type == CharacterType::Bitmap) {
        fill.bitmap = c;
        fill.bitmapTransform = m_cxform;
        fill.transparent = m_cxform.reducesAlpha();
    } else {
        fill.type = 0x00;
        fill.color = 0xFF0000FF;  // solid opaque red
    }
}

void ShapeParser::readFill(ShapeFill& fill)
{
    fill.type = m_reader.takeU8();
    // Bit 0x10 marks gradients and is tested before 0x40, which marks bitmaps; any other type is
    // read as a solid colour.
    if (fill.type & 0x10) {
        m_reader.resetBits();
        m_reader.readMatrix(fill.matrix);
        const uint8_t b = m_reader.takeU8();
        fill.modes = b >> 4;
        // The low four bits count the stops and the high four hold the modes: 0x4A means modes 4
        // and 10 stops. Stops beyond kMaxStops are still read below, then dropped, because the
        // next field starts after the last of them.
        fill.stopCount = std::min<int>(b & 0x0F, ShapeFill::kMaxStops);
        for (int i = 0; i < (b & 0x0F); ++i) {
            const uint8_t ratio = m_reader.takeU8();
            const uint32_t c = readColor();
            if (i >= ShapeFill::kMaxStops)
                continue;
            fill.ratios[i] = ratio;
            fill.stops[i] = c;
        }
        // Tested before finishGradient, which may turn type 0x12 into 0x13: such a fill has no
        // focal point in the stream, and reading one would shift everything after it.
        if (fill.type == 0x13)
            fill.focalPoint = static_cast<int16_t>(m_reader.takeU16());
        finishGradient(fill);
    } else if (fill.type & 0x40) {
        fill.bitmapId = m_reader.takeU16();
        m_reader.resetBits();
        m_reader.readMatrix(fill.matrix);
        findBitmap(fill);
    } else {
        fill.color = m_cxform.apply(readColor());
        fill.transparent = (fill.color >> 24) < 255;
    }
}

// A morph fill holds the start and the end form of everything it draws with: gradients
// two matrices and per stop a start ratio and colour then an end ratio and colour (and
// two focal points for focal gradients), bitmaps their id and two matrices, solid fills
// two colours. Colours always carry alpha.
void ShapeParser::readMorphFill(ShapeFill& fill)
{
    fill.type = m_reader.takeU8();
    // Each matrix starts on a byte boundary, so the bit state is reset before both of them.
    auto readTwoMatrices = [this]() {
        Matrix from, to;
        m_reader.resetBits();
        m_reader.readMatrix(from);
        m_reader.resetBits();
        m_reader.readMatrix(to);
        return Matrix::interpolate(from, to, m_ratio, false);
    };
    if (fill.type & 0x10) {
        fill.matrix = readTwoMatrices();
        const uint8_t b = m_reader.takeU8();
        fill.modes = b >> 4;
        fill.stopCount = std::min<int>(b & 0x0F, ShapeFill::kMaxStops);
        for (int i = 0; i < (b & 0x0F); ++i) {
            const int32_t r0 = m_reader.takeU8();
            const uint32_t c0 = readColor();
            const int32_t r1 = m_reader.takeU8();
            const uint32_t c1 = readColor();
            if (i >= ShapeFill::kMaxStops)
                continue;
            fill.ratios[i] = static_cast<uint8_t>(std::clamp(morphValue(r0, r1, m_ratio), 0, 255));
            // Only the blend happens here; finishGradient applies the colour transform afterwards.
            fill.stops[i] = interpolateRgba(c0, c1, m_ratio);
        }
        if (fill.type == 0x13) {
            const int32_t f0 = static_cast<int16_t>(m_reader.takeU16());
            const int32_t f1 = static_cast<int16_t>(m_reader.takeU16());
            fill.focalPoint = static_cast<int16_t>(morphValue(f0, f1, m_ratio));
        }
        finishGradient(fill);
    } else if (fill.type & 0x40) {
        fill.bitmapId = m_reader.takeU16();
        fill.matrix = readTwoMatrices();
        findBitmap(fill);
    } else {
        // The two reads are separate statements because the evaluation order of function arguments
        // is not fixed, and the start colour comes first in the stream.
        const uint32_t c0 = readColor();
        const uint32_t c1 = readColor();
        fill.color = m_cxform.apply(interpolateRgba(c0, c1, m_ratio));
        fill.transparent = (fill.color >> 24) < 255;
    }
}

// Reads the width, then for the extended forms the flags, an optional miter limit and either a
// fill or a colour. The flags decide which fields follow, so they must be known before anything
// else is read.
void ShapeParser::readLineStyle(ShapeLine& l)
{
    uint32_t width = m_reader.takeU16();
    if (m_morph)
        width = static_cast<uint32_t>(morphValue(static_cast<int32_t>(width), m_reader.takeU16(), m_ratio));
    auto readLineColor = [this]() {
        const uint32_t c0 = readColor();
        return m_cxform.apply(m_morph ? interpolateRgba(c0, readColor(), m_ratio) : c0);
    };
    if (m_form != LineForm::Plain) {
        if (m_form == LineForm::FlagsWord) {
            l.flags = m_reader.takeU16();
        } else {
            const uint16_t b = m_reader.takeU8();
            // Widens the byte to the layout of the flags word by copying its top two bits to bits
            // 8 and 9 as well: 0xC8 becomes 0x3C8.
            l.flags = static_cast<uint16_t>(b | (b >> 6) << 8);
        }
        // The limit is present only when bits 4-5 hold 2, and values under 256 are raised to 256.
        // With flags 0x28 both a limit and a fill follow.
        if (((l.flags >> 4) & 3) == 2)
            l.miterLimit = std::max<uint16_t>(m_reader.takeU16(), 256);
        // Bits 1-2: how the width follows the matrix the shape is drawn under; the
        // renderer applies it to the width in twips.
        l.scaleMode = static_cast<uint8_t>((l.flags >> 1) & 3);
        if (l.flags & 8) {
            l.hasFill = true;
            if (m_morph)
                readMorphFill(l.fill);
            else
                readFill(l.fill);
            l.color = l.fill.color;
        } else {
            l.color = readLineColor();
        }
    } else {
        l.color = readLineColor();
    }
    l.width = static_cast<uint16_t>(std::min<uint32_t>(width, 0xFFFF));
}

// Appends one fill table and one line table, then reads the index widths that go with them.
// Earlier entries stay in place, so edges already returned keep valid indexes; the base and count
// fields describe just the newest tables.
bool ShapeParser::readStyles()
{
    m_reader.resetBits();
    uint32_t fillCount = m_reader.takeU8();
    // A count byte of 0xFF means that the real count follows in 16 bits.
    if (fillCount == 0xFF)
        fillCount = m_reader.takeU16();
    if (damaged() || m_fills.size() + fillCount > kMaxStyles)
        return false;
    m_fillBase = static_cast<uint32_t>(m_fills.size());
    // Stops early on damage, leaving fewer fills than fillCount; the check after the line count
    // then fails the whole call.
    for (uint32_t i = 0; i < fillCount && !damaged(); ++i) {
        ShapeFill f;
        if (m_morph)
            readMorphFill(f);
        else
            readFill(f);
        m_fills.push_back(f);
    }
    m_fillCount = fillCount;

    uint32_t lineCount = m_reader.takeU8();
    if (lineCount == 0xFF)
        lineCount = m_reader.takeU16();
    if (damaged() || m_lines.size() + lineCount > kMaxStyles)
        return false;
    m_lineBase = static_cast<uint32_t>(m_lines.size());
    for (uint32_t i = 0; i < lineCount && !damaged(); ++i) {
        ShapeLine l;
        readLineStyle(l);
        m_lines.push_back(l);
    }
    m_lineCount = lineCount;
    return readIndexWidths();
}

bool ShapeParser::readIndexWidths()
{
    // High four bits for fill indexes, low four for line indexes: 0x32 means 3 and 2 bits. The
    // records after it begin on a fresh byte.
    const uint8_t bits = m_reader.takeU8();
    m_fillBits = bits >> 4;
    m_lineBits = bits & 0x0F;
    m_reader.resetBits();
    return !damaged();
}

// Reads one record and returns kEdge with out filled, kEnd, kError, or the flags of a move or
// style change. Those last leave out untouched and act through the members, which later edges pick
// up.
int ShapeParser::readEdge(ShapeEdge& out)
{
    if (damaged())
        return kError;
    if (m_reader.readBit()) {
        const bool straight = m_reader.readBit() != 0;
        // The stored width is biased by 2, so deltas take 2 to 17 bits.
        const int32_t n = static_cast<int32_t>(m_reader.readBits(4)) + 2;
        Point from = m_point;
        Point control, to;
        if (straight) {
            int32_t dx = 0, dy = 0;
            // A first bit of 1 means both deltas follow. Otherwise a second bit chooses a vertical
            // line (1) or a horizontal one (0), with a single delta.
            if (m_reader.readBit()) {
                dx = m_reader.readSignedBits(n);
                dy = m_reader.readSignedBits(n);
            } else if (m_reader.readBit()) {
                dy = m_reader.readSignedBits(n);
            } else {
                dx = m_reader.readSignedBits(n);
            }
            to = Point{static_cast<int32_t>(static_cast<uint32_t>(from.x) + static_cast<uint32_t>(dx)),
                       static_cast<int32_t>(static_cast<uint32_t>(from.y) + static_cast<uint32_t>(dy))};
        } else {
            // The control point is relative to the start and the end point relative to the control
            // point: from (100, 100), deltas (20, 0) and (0, 20) give control (120, 100) and end
            // (120, 120). The sums are unsigned so that overflow wraps instead of being undefined.
            const int32_t cdx = m_reader.readSignedBits(n);
            const int32_t cdy = m_reader.readSignedBits(n);
            const int32_t adx = m_reader.readSignedBits(n);
            const int32_t ady = m_reader.readSignedBits(n);
            control = Point{static_cast<int32_t>(static_cast<uint32_t>(from.x) + static_cast<uint32_t>(cdx)),
                            static_cast<int32_t>(static_cast<uint32_t>(from.y) + static_cast<uint32_t>(cdy))};
            to = Point{static_cast<int32_t>(static_cast<uint32_t>(control.x) + static_cast<uint32_t>(adx)),
                       static_cast<int32_t>(static_cast<uint32_t>(control.y) + static_cast<uint32_t>(ady))};
        }
        // Checked before m_point moves, so a truncated edge is neither returned nor allowed to
        // shift the current point.
        if (damaged())
            return kError;
        m_point = to;
        out.straight = straight;
        if (m_morph) {
            // Twips before the matrix: the morph blends the two shapes' points first.
            out.from = from;
            out.to = to;
            out.control = straight ? Point{static_cast<int32_t>((int64_t(from.x) + to.x) / 2),
                                           static_cast<int32_t>((int64_t(from.y) + to.y) / 2)}
                                   : control;
            out.fill0 = m_fill0;
            out.fill1 = m_fill1;
            out.line = m_line;
            return kEdge;
        }
        out.from = transformed(from);
        out.to = transformed(to);
        // Straight edges also get a control point, halfway between the transformed ends, so they
        // can be handled as curves. The sum is taken in 64 bits, as two large coordinates may not
        // fit in 32.
        if (straight) {
            const int64_t mx = (int64_t(out.from.x) + out.to.x) / 2;
            const int64_t my = (int64_t(out.from.y) + out.to.y) / 2;
            out.control = Point{static_cast<int32_t>(mx), static_cast<int32_t>(my)};
        } else {
            out.control = transformed(control);
        }
        out.fill0 = m_fill0;
        out.fill1 = m_fill1;
        out.line = m_line;
        return kEdge;
    }

    const int flags = static_cast<int>(m_reader.readBits(5));
    if (flags == 0)
        return damaged() ? kError : kEnd;
    // Moves are absolute: they replace the current point instead of adding to it, and are kept in
    // coordinates before the matrix.
    if (flags & 1) {
        const int32_t n = static_cast<int32_t>(m_reader.readBits(5));
        m_point.x = m_reader.readSignedBits(n);
        m_point.y = m_reader.readSignedBits(n);
    }
    // The indexes come before any new style arrays of the record and select from them.
    const uint32_t fill0 = (flags & 2) ? m_reader.readBits(m_fillBits) : 0;
    const uint32_t fill1 = (flags & 4) ? m_reader.readBits(m_fillBits) : 0;
    const uint32_t line = (flags & 8) ? m_reader.readBits(m_lineBits) : 0;
    if (flags & 16) {
        // Style tables are read by whole bytes, so bytes the bit reader took ahead must be given
        // back first, or the tables would be read from too far on.
        m_reader.unreadBufferedBytes();
        m_reader.resetBits();
        if (!readStyles())
            return kError;
        // Old selections do not carry over to new tables; a style this record does not select
        // stays at none.
        m_fill0 = m_fill1 = m_line = 0;
    }
    // Turns an index within the newest table into one over the whole list, still counted from 1,
    // with 0 for none. With base 5 and count 3, index 2 becomes 7, while 4 is out of range and
    // becomes 0. It needs the base and count as they stand after readStyles.
    auto index = [](uint32_t i, uint32_t count, uint32_t base) -> uint32_t {
        return (i == 0 || i > count) ? 0 : base + i;
    };
    if (flags & 2)
        m_fill0 = index(fill0, m_fillCount, m_fillBase);
    if (flags & 4)
        m_fill1 = index(fill1, m_fillCount, m_fillBase);
    if (flags & 8)
        m_line = index(line, m_lineCount, m_lineBase);
    return damaged() ? kError : flags;
}

// Moves and style changes add nothing to the list themselves. On failure, edges read before the
// damage stay in the list, so the caller must look at the result.
bool ShapeParser::parseAll(std::vector<ShapeEdge>& edges)
{
    if (!readStyles())
        return false;
    // Every record takes at least 6 bits, so the loop ends with the bytes.
    for (;;) {
        ShapeEdge e;
        const int r = readEdge(e);
        if (r == kEnd)
            return true;
        if (r == kError)
            return false;
        if (r == kEdge)
            edges.push_back(e);
    }
}

} // namespace vx
