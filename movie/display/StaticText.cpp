/*
 * Decodes the packed glyph records of a static text character and serves drawing, selection, hit
 * testing and text extraction from that decoding. The glyph walk hands each glyph, with its font,
 * colour and finished matrix, to a visitor that can stop it, and the other operations are mostly
 * such visitors. The render build returns a list of edges plus a chain of colour sources, using an
 * installed glyph run maker where it can and outlines elsewhere. Selections sit in one table keyed
 * by object address and number glyphs through the whole text. The installed hooks are shared by
 * all texts and null until set.
 */
#include "movie/display/StaticText.h"

#include "movie/records/Character.h"
#include "movie/records/Dictionary.h"
#include "movie/display/DisplayObject.h"
#include "movie/records/FontDefinitions.h"
#include "movie/records/GlyphOutline.h"
#include "movie/records/MovieContext.h"
#include "movie/records/StreamReader.h"
#include "render/ColorSource.h"
#include "render/ColorTransform.h"
#include "render/EdgeBuilder.h"
#include "render/Raster.h"
#include "runtime/CString.h"
#include "runtime/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace vx {

namespace {

StaticText::DeviceDrawer g_deviceDrawer = nullptr;
StaticText::DevicePrinter g_devicePrinter = nullptr;

// The glyph scale of a text height: float elements for movies with float matrices,
// else 16.16 (the product taken before the division, so that 20480-unit fonts keep
// their size).
Matrix glyphScale(int32_t height, int32_t em, bool useFloat)
{
    // The em must not be zero; the glyph walk passes 1024 when a record has no font data.
    Matrix m = Matrix::identity(useFloat);
    if (useFloat) {
        m.fa = m.fd = float(height) / float(em);
    } else {
        // A height of 240 on a 1024-unit em gives 240 * 65536 / 1024 = 15360, which is 0.234 in
        // 16.16. The product needs 64 bits because heights are read as 16-bit values, and 32768 *
        // 65536 already exceeds an int32_t.
        m.a = m.d = int32_t(int64_t(height) * 65536 / em);
    }
    return m;
}

}  // namespace

namespace {
StaticGlyphRunMaker g_glyphRunMaker = nullptr;
}  // namespace

void StaticText::setGlyphRunMaker(StaticGlyphRunMaker maker)
{
    g_glyphRunMaker = maker;
}

void StaticText::setDeviceDrawer(DeviceDrawer drawer)
{
    g_deviceDrawer = drawer;
}

void StaticText::setDevicePrinter(DevicePrinter printer)
{
    g_devicePrinter = printer;
}

StaticText::DevicePrinter StaticText::devicePrinter()
{
    return g_devicePrinter;
}

StaticText::DeviceDrawer StaticText::deviceDrawer()
{
    return g_deviceDrawer;
}

bool StaticText::forEachGlyph(const Character& text, const Matrix& toTarget,
                              const std::function<bool(const StaticGlyph&)>& visit, bool skipOutsideFont)
{
    if (text.type != CharacterType::StaticText || !text.data || text.dataLength <= 0)
        return false;
    MovieContext* movie = text.movie;
    // A character without a movie is read as version 8 with float matrices, and its font ids
    // cannot be looked up.
    const int32_t version = movie ? movie->movieVersion() : 8;
    const bool useFloat = movie ? movie->usesFloatMatrices() : true;
    const bool withAlpha = text.tagCode == 33;

    StreamReader r;
    r.attach(text.data, 0, version, text.dataLength);
    Matrix textMatrix;
    r.readMatrix(textMatrix);
    // The matrix is bit-packed, so its leftover bits are dropped here: the two width bytes start
    // on a byte boundary. The same is done before each record, because the glyph entries of the
    // one before are bit-packed too.
    r.unreadBufferedBytes();
    r.resetBits();
    Matrix outer = toTarget;
    const Matrix textToTarget = Matrix::concat(textMatrix, outer);
    const int32_t glyphBits = r.takeU8();
    const int32_t advanceBits = r.takeU8();
    // Widths above 32 bits are refused before the first visit, so the reads in the glyph loop
    // never ask for more than kMaxBits.
    if (r.overran() || glyphBits > kMaxBits || advanceBits > kMaxBits)
        return false;

    // This one structure lasts for the whole walk. A record that names no font, colour or height
    // keeps those of the record before, and textIndex runs on across records.
    StaticGlyph g;
    int32_t x = 0, y = 0;
    for (int32_t record = 0;; ++record) {
        r.unreadBufferedBytes();
        r.resetBits();
        const uint8_t flags = r.takeU8();
        if (r.overran())
            return false;
        // A zero flag byte ends the records and is the one way to a true result. Running out of
        // data is a failure, even when glyphs have been visited by then.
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
        // Offsets replace the position instead of adding to it, and they are signed: 0xFFEC
        // becomes -20. Without the flag, x goes on from where the previous record's last glyph
        // left it.
        if (flags & 0x01)
            x = int16_t(r.takeU16());
        if (flags & 0x02)
            y = int16_t(r.takeU16());
        // The height depends on the same flag as the font id but is stored after the colour and
        // offsets, so the flag is tested twice to keep the reading order.
        if (flags & 0x08)
            g.height = r.takeU16();
        g.recordY = y;
        const int32_t count = r.takeU8();
        if (r.overran())
            return false;
        const int32_t em = g.fontData ? g.fontData->emSquare() : 1024;
        const uint16_t fontGlyphs = g.fontData ? g.fontData->glyphCount() : 0;
        g.record = record;
        for (int32_t i = 0; i < count; ++i) {
            // Both fields are read before a glyph can be skipped; otherwise the bit position would
            // be wrong for the rest of the record.
            g.index = uint16_t(r.readBits(glyphBits));
            g.advance = r.readSignedBits(advanceBits);
            if (r.overran())
                return false;
            g.indexInRun = i;
            // A skipped glyph moves neither x nor textIndex, but indexInRun still counts it. A
            // glyph count of 0 turns the check off.
            if (skipOutsideFont && fontGlyphs != 0 && g.index >= fontGlyphs)
                continue;
            Matrix glyph = glyphScale(g.height, em, useFloat);
            glyph.tx = x;
            glyph.ty = y;
            g.x = x;
            g.textMatrix = textToTarget;
            Matrix target = textToTarget;
            // The glyph is scaled from font units and moved to its pen position in the text's
            // space first, and only then taken to the target.
            g.matrix = Matrix::concat(glyph, target);
            if (!visit(g))
                return false;
            // Adding as unsigned makes an extreme sum wrap, where signed overflow would be
            // undefined.
            x = int32_t(uint32_t(x) + uint32_t(g.advance));
            ++g.textIndex;
        }
    }
}

// Works in three stages: it prepares the selection boxes and perhaps a glyph run, walks the
// glyphs, then joins the lists. Depths are handed out in the order sources are made: the highlight
// first, then the outline colours, and the run last. A mask build makes no sources of its own and
// has neither highlight nor run.
Edge* StaticText::build(StaticTextBuild& b, const Character& text, const Matrix& matrix,
                        const ColorTransform& colorTransform, ColorSource* maskSource, ColorSource*& chain)
{
    chain = nullptr;
    Edge* head = nullptr;
    EdgeBuilder edges(b.allocator, &head, b.version);
    ColorSource* fill = maskSource;
    int32_t fillRecord = -1;
    uint32_t fillColour = 0;
    uint16_t order = 0;
    bool failed = false;
    // Selected glyphs stand on boxes of the selection colour, below every glyph.
    const TextSelection* selection =
        !maskSource && b.selection && b.selection->selectedCount > 0 ? b.selection : nullptr;
    ColorSource* highlight = nullptr;
    Edge* highlightHead = nullptr;
    EdgeBuilder highlights(b.allocator, &highlightHead, b.version);
    if (selection) {
        highlight = b.newSource ? b.newSource() : nullptr;
        if (!highlight)
            return nullptr;
        highlight->setType(kSourceSolid);
        const uint32_t c = colorTransform.isIdentity() ? selection->colour : colorTransform.apply(selection->colour);
        // Colours hold red in the low byte, so the channels go in as bits 16-23, 8-15, 0-7 and
        // then alpha. The default 0xFF00FFFF gives 0, 255, 255, 255, an opaque yellow.
        WidePixel colour{uint16_t(c >> 16 & 0xff), uint16_t(c >> 8 & 0xff), uint16_t(c & 0xff), uint16_t(c >> 24)};
        highlight->mode = premultiplyWideColor(colour) ? 1 : 0;
        highlight->colour = colour;
        highlight->depth = order++;
        // Neighbouring boxes overlap: the winding rule keeps their overlap filled.
        highlights.source1 = highlight;
        highlights.eventKind = kEdgeWinding;
    }
    // The advanced road: a text matrix of positive scales without skew, drawn into a
    // raster and neither a mask nor under one.
    std::unique_ptr<StaticGlyphRun> run;
    double runScale = 0;  // device pixels per text pixel, down the text
    if (g_glyphRunMaker && b.glyphRunsAllowed && !maskSource && b.raster && b.version >= 6 && text.data) {
        // The run must exist before the first glyph is visited, so the text matrix is read here
        // separately from the walk.
        StreamReader r;
        r.attach(text.data, 0, b.version, text.dataLength);
        Matrix textMatrix;
        r.readMatrix(textMatrix);
        Matrix outer = matrix;
        const Matrix m = Matrix::concat(textMatrix, outer);
        const double a = m.getA(), bb = m.getB(), c = m.getC(), d = m.getD();
        // Compares the dot product of the two axes with their lengths, so the tolerance does not
        // depend on scale. A pure rotation passes as well. The determinant test below then turns
        // away mirrored and collapsed matrices.
        const bool skewed = std::fabs(a * c + bb * d) > 1e-6 * std::hypot(a, bb) * std::hypot(c, d);
        if (!r.overran() && !skewed && a * d - bb * c > 0) {
            run = g_glyphRunMaker(text, m, b.raster);
            // The factor 20 turns twips into pixels, and dividing by the raster's factor turns
            // raster units into device pixels. An axis length of 0.2 at factor 4 gives 0.2 * 20 /
            // 4 = 1.
            runScale = std::hypot(c, d) * 20 / std::max(1, b.raster->factor);
        }
    }
    // The walk's result is not used: if the records break off, the glyphs already built are kept.
    // Only a missing colour source sets failed.
    forEachGlyph(
        text, matrix,
        [&](const StaticGlyph& g) {
            // The box goes under the glyph whichever road draws the glyph.
            Rect box;
            if (selection && selection->isSelected(g.textIndex) && g.fontData && glyphBox(*g.fontData, g.index, box)) {
                box.expand(32);
                // The four corners are transformed one by one, so the box turns and slants with
                // its glyph.
                const Point p[4] = {Matrix::transformPoint(g.matrix, Point{box.xmin, box.ymin}),
                                    Matrix::transformPoint(g.matrix, Point{box.xmax, box.ymin}),
                                    Matrix::transformPoint(g.matrix, Point{box.xmax, box.ymax}),
                                    Matrix::transformPoint(g.matrix, Point{box.xmin, box.ymax})};
                for (int k = 0; k < 4; ++k)
                    highlights.addLine(p[k], p[(k + 1) % 4]);
            }
            // The limit equals 256 device pixels of text height: at a runScale of 1, 5120 twips /
            // 20 = 256. Taller glyphs, and those the run refuses, go on to the outline path, so
            // one text can mix both.
            if (run && g.fontData && double(g.height) * runScale <= 5120) {
                const uint32_t c = colorTransform.isIdentity() ? g.colour : colorTransform.apply(g.colour);
                // Swaps red and blue for the run: opaque red is 0xFF0000FF in glyph colours and
                // 0xFFFF0000 here.
                const uint32_t argb = (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16;
                if (run->addGlyph(g, argb))
                    return true;
            }
            // Sources are made only when an outline needs one, so glyphs taken by the run cost
            // none. Records coloured black, black, red, black make three sources: the second
            // reuses the first, but the last does not go back to it. The colours compared are
            // those before the transform.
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
                WidePixel colour{uint16_t(c >> 16 & 0xff), uint16_t(c >> 8 & 0xff), uint16_t(c & 0xff),
                                 uint16_t(c >> 24)};
                fill->mode = premultiplyWideColor(colour) ? 1 : 0;
                fill->colour = colour;
                fill->depth = order++;
                // New sources go to the front, so the chain runs from the highest depth down to
                // the lowest.
                fill->next = chain;
                chain = fill;
            }
            if (g.fontData)
                addGlyphOutline(edges, *g.fontData, g.index, g.matrix, fill, b.version);
            return true;
        },
        true);
    if (run && !failed) {
        // The run paints wherever the text's bounds, grown by three pixels, are visible.
        ColorSource* source = b.newSource ? b.newSource() : nullptr;
        // A source is chained only if the run placed a glyph. Otherwise it stays out of the chain,
        // and the caller, who owns it, still releases it.
        if (source && run->finish(*source)) {
            source->depth = order++;
            source->next = chain;
            chain = source;
            Rect r = text.bounds;
            // Bounds are in twips, so 60 is three pixels. They lie in the object's space, which is
            // why the corners go through matrix without the text matrix.
            r.set(r.xmin - 60, r.ymin - 60, r.xmax + 60, r.ymax + 60);
            const Point p[4] = {Matrix::transformPoint(matrix, Point{r.xmin, r.ymin}),
                                Matrix::transformPoint(matrix, Point{r.xmax, r.ymin}),
                                Matrix::transformPoint(matrix, Point{r.xmax, r.ymax}),
                                Matrix::transformPoint(matrix, Point{r.xmin, r.ymax})};
            EdgeBuilder area(b.allocator, &head, b.version);
            area.source1 = source;
            area.eventKind = kEdgeEvenOdd;
            for (int k = 0; k < 4; ++k)
                area.addLine(p[k], p[(k + 1) % 4]);
        }
    }
    // Without any box the highlight source has no edges, so it is left out of the chain.
    if (highlightHead) {
        // The boxes join the glyphs' list; their source ends the chain (it is the lowest).
        Edge* last = highlightHead;
        while (last->next)
            last = last->next;
        last->next = head;
        head = highlightHead;
        // Following the address of each next pointer also covers an empty chain, where the
        // highlight becomes the first source.
        ColorSource** end = &chain;
        while (*end)
            end = &(*end)->next;
        *end = highlight;
    }
    if (failed && !head)
        return nullptr;
    // No source was chained during a mask build, so the caller's source is reported here, and only
    // if some edge uses it.
    if (maskSource)
        chain = head ? maskSource : nullptr;
    return head;
}

// ---- Snapshot operations ----------------------------------------------------------------

TextSelection::TextSelection(uint32_t c, int32_t count)
    : colour(c), glyphCount(std::max(0, count)), selectedFlags(size_t(glyphCount), 0)
{
}

// The count moves only when a flag really flips, so it stays equal to the number of set flags.
// Selecting 0..4 and then 3..6 in a long enough text adds 5 and then 2. A reversed range does
// nothing.
void TextSelection::select(int32_t from, int32_t to, bool on)
{
    from = std::max(from, 0);
    to = std::min(to, glyphCount - 1);
    for (int32_t i = from; i <= to; ++i) {
        uint8_t& flag = selectedFlags[size_t(i)];
        if ((flag != 0) != on) {
            flag = on ? 1 : 0;
            selectedCount += on ? 1 : -1;
        }
    }
}

namespace {

// The selections of static text objects; one goes with its object.
class Selections : public DisplayObjectWatcher {
public:
    // Keys are bare addresses, so an entry must go with its object; a later object at the same
    // address would otherwise inherit the selection.
    void objectGone(DisplayObject* o) override { m_table.erase(o); }
    TextSelection* find(const DisplayObject* o) const
    {
        const auto it = m_table.find(o);
        return it == m_table.end() ? nullptr : it->second.get();
    }
    void remove(const DisplayObject* o) { m_table.erase(o); }
    TextSelection* add(DisplayObject* o, std::unique_ptr<TextSelection> s)
    {
        o->flags |= DisplayObject::kWatched;
        // The table owns the selection, and callers only borrow the pointer. Storing over an
        // existing entry would destroy the old one, so ensureSelection looks for it first.
        return (m_table[o] = std::move(s)).get();
    }

private:
    std::unordered_map<const DisplayObject*, std::unique_ptr<TextSelection>> m_table;
};

Selections& selections()
{
    static Selections table;
    return table;
}

bool isStaticText(const DisplayObject& o)
{
    return o.character && o.character->type == CharacterType::StaticText;
}

}  // namespace

int32_t StaticText::glyphCount(const Character& text)
{
    int32_t n = 0;
    // Glyphs outside their font count too, since the walk is not told to skip them. Damaged
    // records give the number of glyphs reached before the damage.
    forEachGlyph(text, Matrix::identity(false), [&](const StaticGlyph&) {
        ++n;
        return true;
    });
    return n;
}

bool StaticText::glyphBox(const FontData& font, uint16_t index, Rect& box)
{
    if (!font.font.hasLayout() || index >= font.font.advances.size())
        return false;
    // y grows downwards, so the ascent is negated: advance 500, ascent 900 and descent 200 give a
    // box from (0, -900) to (500, 200). On failure the box is left as it was.
    box.set(0, -int32_t(font.font.ascent), uint16_t(font.font.advances[index]), int32_t(font.font.descent));
    return true;
}

TextSelection* StaticText::selectionOf(const DisplayObject& object)
{
    return isStaticText(object) ? selections().find(&object) : nullptr;
}

TextSelection* StaticText::ensureSelection(DisplayObject& object)
{
    if (!isStaticText(object))
        return nullptr;
    if (TextSelection* s = selections().find(&object))
        return s;
    return selections().add(&object, std::make_unique<TextSelection>(0xFF00FFFFu, glyphCount(*object.character)));
}

void StaticText::clearSelection(DisplayObject& object)
{
    const TextSelection* s = selectionOf(object);
    if (!s)
        return;
    // Read before the removal, which destroys the selection s points to.
    const bool shown = s->selectedCount > 0;
    selections().remove(&object);
    if (shown)
        object.markDirty();
}

void StaticText::setSelected(DisplayObject& object, int32_t from, int32_t to, bool on)
{
    TextSelection* s = ensureSelection(object);
    if (!s)
        return;
    const int32_t before = s->selectedCount;
    s->select(from, to, on);
    // One call switches flags in a single direction, so an unchanged count means that no flag
    // changed and no redraw is needed.
    if (s->selectedCount != before)
        object.markDirty();
}

bool StaticText::rangeValid(const TextSelection& selection, int32_t from, int32_t to)
{
    // Nothing is clamped here, unlike in select: with 10 glyphs, 3..9 is valid and 3..10 is not.
    return from >= 0 && from < selection.glyphCount && to < selection.glyphCount && to >= from;
}

bool StaticText::rangeSelected(const DisplayObject& object, int32_t from, int32_t to)
{
    const TextSelection* s = selectionOf(object);
    if (!s || !rangeValid(*s, from, to))
        return false;
    for (int32_t i = from; i <= to; ++i)
        if (s->isSelected(i))
            return true;
    return false;
}

Rect StaticText::selectedBounds(const Character& text, const TextSelection& selection, const Matrix& toTarget)
{
    Rect bounds;
    if (selection.selectedCount == 0)
        return bounds;
    forEachGlyph(text, toTarget, [&](const StaticGlyph& g) {
        Rect box;
        if (selection.isSelected(g.textIndex) && g.fontData && glyphBox(*g.fontData, g.index, box)) {
            // The same margin as the boxes drawn by the build, so these bounds cover them. It is
            // added in font units and scales with the glyph: 32 units at height 240 on a 1024 em
            // are 7.5 twips.
            box.expand(32);
            bounds = Rect::unite(bounds, Matrix::transformRect(g.matrix, box));
        }
        return true;
    });
    return bounds;
}

int32_t StaticText::nearestCharIndex(const DisplayObject& object, int32_t base, Point point, double* bestDistance,
                                     int32_t* nearest)
{
    if (!isStaticText(object))
        return -1;
    int32_t found = -1;
    Matrix own = object.matrix;
    forEachGlyph(*object.character, own, [&](const StaticGlyph& g) {
        Rect box;
        if (!g.fontData || !glyphBox(*g.fontData, g.index, box))
            return true;
        const Point centre = Matrix::transformPoint(g.matrix, Point{(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2});
        const int64_t dx = int64_t(centre.x) - point.x, dy = int64_t(centre.y) - point.y;
        // Centres 32767 twips or more away on either axis are not noted as nearest, though the
        // glyph's box is still tested below.
        if (std::llabs(dx) < 0x7fff && std::llabs(dy) < 0x7fff) {
            const double distance = double(dx * dx + dy * dy);
            // bestDistance is read as well as written, so the caller must set a starting value.
            // Passing the same variables for several objects, each with its own base, finds the
            // nearest glyph among them all.
            if (bestDistance && distance < *bestDistance) {
                *bestDistance = distance;
                if (nearest)
                    *nearest = base + g.textIndex;
            }
        }
        // A zero determinant, as from a text height of 0, has no inverse, so such a glyph cannot
        // be hit.
        if (g.matrix.getA() * g.matrix.getD() - g.matrix.getB() * g.matrix.getC() == 0)
            return true;
        const Matrix inverse = Matrix::invert(g.matrix, g.matrix.isFloat());
        const Point local = Matrix::transformPoint(inverse, point);
        // Testing in font units keeps the box exact under rotation. The edges count as inside, so
        // a point on a shared edge goes to the earlier glyph, and the search ends there.
        if (local.x >= box.xmin && local.x <= box.xmax && local.y >= box.ymin && local.y <= box.ymax) {
            found = base + g.textIndex;
            return false;
        }
        return true;
    });
    return found;
}

namespace {

// Code-page bytes as UTF-16 units; false when they do not convert.
bool appendCodePage(const std::string& bytes, int32_t type, std::u16string& out)
{
    if (bytes.empty())
        return true;
    std::unique_ptr<char, decltype(&textFree)> utf8(codePageToUtf8(bytes.c_str(), type), &textFree);
    if (!utf8 || !*utf8)
        return false;
    const int32_t length = int32_t(std::strlen(utf8.get()));
    // UTF-16 never needs more units than UTF-8 needs bytes, so this size is enough.
    std::u16string units(size_t(length) + 1, u'\0');
    const int32_t n = utf8ToUtf16(utf8.get(), length, units.data(), int32_t(units.size()));
    if (n <= 0)
        return false;
    out.append(units.data(), size_t(n));
    return true;
}

}  // namespace

bool StaticText::extractText(const Character& text, int32_t from, int32_t to, const char16_t* lineEnd,
                             std::u16string& out, bool* endingsInserted)
{
    out.clear();
    if (endingsInserted)
        *endingsInserted = false;
    // The glyphs record by record: whether the record starts a new line, and its codes.
    struct Run {
        const FontData* font = nullptr;
        bool newLine = false;
        std::vector<int32_t> glyphs;
    };
    std::vector<Run> runs;
    int32_t previousY = 0;
    forEachGlyph(text, Matrix::identity(false), [&](const StaticGlyph& g) {
        if (runs.empty() || g.indexInRun == 0) {
            // Stopping the walk keeps the records gathered so far, and the extraction goes on with
            // those.
            if (!g.fontData)
                return false;  // text without a font has no characters
            Run run;
            run.font = g.fontData;
            // The drop is measured against this record's own height: after a baseline of 300 and
            // with a height of 240, 540 stays on the line and 541 starts a new one.
            run.newLine = !runs.empty() && g.recordY > previousY + g.height;
            previousY = g.recordY;
            runs.push_back(std::move(run));
        }
        runs.back().glyphs.push_back(g.index);
        return true;
    });
    int32_t total = 0;
    for (const Run& r : runs)
        total += int32_t(r.glyphs.size());
    if (total == 0)
        return false;
    // After clamping at least one glyph remains: in a text of 5, 7..9 becomes 4..4, and 3..1
    // becomes 3..3.
    to = std::min(to, total - 1);
    from = std::clamp(from, 0, total - 1);
    if (to < from)
        to = from;
    const int32_t expected = to - from + 1;
    const size_t endLength = lineEnd ? std::char_traits<char16_t>::length(lineEnd) : 0;
    int32_t endings = 0;
    int32_t index = 0;
    bool begun = false;
    for (size_t k = 0; k < runs.size(); ++k) {
        const Run& run = runs[k];
        // No ending goes out before the first extracted character, even if its record starts a
        // line.
        if (lineEnd && run.newLine && begun && index <= to) {
            out.append(lineEnd, endLength);
            ++endings;
        }
        const bool wide = run.font->wideCodes();
        const bool sjis = run.font->shiftJis();
        std::string bytes;
        for (int32_t glyph : run.glyphs) {
            if (index >= from && index <= to) {
                begun = true;
                const uint16_t code = run.font->codeOf(uint16_t(glyph));
                if (sjis) {
                    // A two-byte code goes out lead byte first, so 0x82A0 becomes 0x82, 0xA0; a
                    // code below 256 is a single byte.
                    if (code >> 8)
                        bytes.push_back(char(code >> 8));
                    bytes.push_back(char(code & 0xFF));
                } else if (wide) {
                    if (!appendCodePage(bytes, kTextSystemCodePage, out))
                        return false;
                    bytes.clear();
                    out.push_back(char16_t(code));
                } else {
                    bytes.push_back(char(code & 0xFF));
                }
            }
            ++index;
        }
        if (!appendCodePage(bytes, sjis ? kTextCodePage932 : kTextSystemCodePage, out))
            return false;
        if (index > to) {
            // A range that stops exactly at the end of a line takes its ending along. With two
            // lines of 5 glyphs, 0..4 ends with one and 0..3 does not.
            if (lineEnd && index - 1 == to && k + 1 < runs.size() && runs[k + 1].newLine) {
                out.append(lineEnd, endLength);
                ++endings;
            }
            break;
        }
    }
    // Each glyph must yield exactly one UTF-16 unit: 5 glyphs and one two-unit ending make 7. A
    // code that vanishes, merges with its neighbour or needs a surrogate pair makes the whole
    // extraction fail.
    if (int64_t(out.size()) != int64_t(expected) + int64_t(endings) * int64_t(endLength)) {
        out.clear();
        return false;
    }
    if (endingsInserted)
        *endingsInserted = endings > 0;
    return true;
}

std::vector<GlyphRunInfo> StaticText::runInfo(const DisplayObject& object, int32_t from, int32_t to)
{
    std::vector<GlyphRunInfo> out;
    if (!isStaticText(object))
        return out;
    const TextSelection* selection = selectionOf(object);
    Matrix own = object.matrix;
    forEachGlyph(*object.character, own, [&](const StaticGlyph& g) {
        // The range is not clamped: a large to just runs to the end of the text, and a reversed
        // range gives an empty list.
        if (g.textIndex > to)
            return false;
        if (g.textIndex < from)
            return true;
        GlyphRunInfo info;
        if (g.fontData) {
            info.hasFont = true;
            info.font = g.fontData->name;
        }
        const uint32_t c = g.colour;
        info.colour = (c & 0xFF000000u) | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        info.indexInRun = g.indexInRun;
        info.height = g.height * 0.05;
        // Cancels the text height out of the matrix. At height 240 a 1024 em gives 240 / 1024 *
        // 1024 / 240 = 1 and a 20480 em gives 0.05, before the text's and object's own scales. A
        // height of 0 gives zeros instead of a division by zero.
        const double perHeight = g.height != 0 ? 1024.0 / g.height : 0.0;
        info.a = g.matrix.getA() * perHeight;
        info.b = g.matrix.getB() * perHeight;
        info.c = g.matrix.getC() * perHeight;
        info.d = g.matrix.getD() * perHeight;
        info.tx = g.matrix.tx * 0.05;
        info.ty = g.matrix.ty * 0.05;
        info.selected = selection && selection->isSelected(g.textIndex);
        Rect box;
        if (g.fontData && glyphBox(*g.fontData, g.index, box)) {
            info.hasCorners = true;
            // With y growing downwards, the corners start at the lower left and go by the lower
            // right and upper right to the upper left.
            const Point corners[4] = {{box.xmin, box.ymax}, {box.xmax, box.ymax}, {box.xmax, box.ymin}, {box.xmin, box.ymin}};
            for (int k = 0; k < 4; ++k) {
                const Point p = Matrix::transformPoint(g.matrix, corners[k]);
                info.corners[2 * k] = p.x * 0.05;
                info.corners[2 * k + 1] = p.y * 0.05;
            }
        }
        out.push_back(std::move(info));
        return true;
    });
    return out;
}

}  // namespace vx
