/*
 * Turns the sources covering spans of a row's sub-rows into finished pixels. Coverage arrives in
 * one of two forms: a linked list of runs that emitCoverage splits at span ends, or the spans held
 * by a CoverageRecorder. resolveRow and resolveRecordedRow walk these left to right and share the
 * templates below them, so both forms follow the same colour rules. Partly covered pixels gather
 * in one pending pixel (m_pendingColumn and m_pendingSums) that is written when the walk moves to
 * another column, while whole pixels are painted in spans. Source lists run from the topmost
 * source to the bottom one and are composited from their end.
 */
#include "render/CoverageRun.h"

#include "render/CoverageRecorder.h"

#include "render/Blend.h"
#include "render/ClipLayerStack.h"
#include "render/ColorSource.h"
#include "render/PackedWidePixel.h"
#include "render/Raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace vx {

// ---------------------------------------------------------------------------------
// Pool
// ---------------------------------------------------------------------------------

CoverageRun* CoverageRunPool::takeFromNextBlock()
{
    // The table is made on first use with null entries, which lets rewind delete every entry
    // whether or not its block was ever allocated.
    if (!m_table) {
        m_table = new (std::nothrow) Block*[kMaxBlocks]();
        if (!m_table)
            return nullptr;
        m_block = 0;
        m_next = 0;
        m_current = nullptr;
    }
    // m_current is null after a rewind or a failed allocation, so the block index moves on only
    // past a block that was really in use. After a failure the next call tries the same index
    // again.
    if (m_current) {
        // The current block is full.
        m_current = nullptr;
        ++m_block;
        m_next = 0;
    }
    if (m_block >= kMaxBlocks)
        return nullptr; // a row needing more runs is handled as an allocation failure
    if (!m_table[m_block]) {
        m_table[m_block] = new (std::nothrow) Block;
        if (!m_table[m_block])
            return nullptr;
    }
    m_current = m_table[m_block];
    return take();
}

// Frees the blocks but keeps the table for reuse. Runs handed out before are gone afterwards, so
// no run pointer may be kept across this call.
void CoverageRunPool::rewind()
{
    if (m_table) {
        for (int i = 0; i < kMaxBlocks; ++i) {
            delete m_table[i];
            m_table[i] = nullptr;
        }
    }
    m_current = nullptr;
    m_block = 0;
    m_next = 0;
}

void CoverageRunPool::release()
{
    rewind();
    delete[] m_table;
    m_table = nullptr;
}

// ---------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------

void CoverageRun::addRow(ColorSource* const* sources, int n, uint8_t listPerPixel, uint8_t listComposite,
                         uint8_t listSpecial)
{
    // A run holds at most four sub-row lists. An empty list is dropped without using up a row, so
    // rows counts only the sub-rows that cover the run.
    if (n <= 0 || rows >= 4)
        return;
    const int r = rows;
    perPixel |= listPerPixel;
    composite |= listComposite;
    special |= listSpecial;
    // Lists of one source stay inside the run, in first[]. The first longer list moves the run to
    // the separate list storage, and from then on single-source lists go there too, so a run never
    // mixes the two places.
    if (n == 1 && !stored) {
        ColorSource* s = sources[0];
        if (r > 0 && (counts[0] != 1 || first[0] != s))
            differs = 1;
        first[r] = s;
    } else {
        ColorSource** lists = store();
        if (!stored) {
            // Every earlier list held exactly one source, as otherwise stored would already be
            // set, so copying one entry per row moves them completely.
            for (int k = 0; k < r; ++k)
                lists[k * kMaxSources] = first[k];
            stored = 1;
        }
        ColorSource** out = lists + r * kMaxSources;
        if (r > 0) {
            // A list differs from the first in its length or in any entry.
            if (n != counts[0] || std::memcmp(lists, sources, sizeof(ColorSource*) * size_t(n)) != 0)
                differs = 1;
        }
        std::memcpy(out, sources, sizeof(ColorSource*) * size_t(n));
    }
    counts[r] = uint8_t(n);
    rows = uint8_t(r + 1);
}

void CoverageRun::copyFrom(const CoverageRun& other)
{
    // The slot belongs to the run itself and not to its contents. It is put back after the
    // assignment so that the lists copied below do not land in the other run's storage.
    const uint8_t ownSlot = slot;
    *this = other;
    slot = ownSlot;
    if (stored) {
        ColorSource** to = store();
        ColorSource* const* from = other.store();
        for (int r = 0; r < rows; ++r)
            std::memcpy(to + r * kMaxSources, from + r * kMaxSources, sizeof(ColorSource*) * counts[r]);
    }
}

CoverageRun* Raster::splitRun(CoverageRun* run, int32_t x)
{
    CoverageRun* right = m_runs.take();
    if (!right)
        return nullptr;
    // The copy must come before the links and ends change: it gives the right part the old x1 and
    // the old next, so only its x0 is left to set. A run 0..16 split at 4 becomes 0..4 followed by
    // 4..16, both with the same lists.
    right->copyFrom(*run);
    right->x0 = x;
    run->x1 = x;
    run->next = right;
    return right;
}

void Raster::emitCoverage(int32_t x0, int32_t x1)
{
    const int limit = version >= 8 ? CoverageRun::kMaxSources : 12;
    CoverageList list;
    int n = 0;
    for (ColorSource* s = m_activeHead; s; s = s->activeNext) {
        if (!sourceVisible(s))
            continue;
        // When the list is full, later sources overwrite the last entry. With a limit of 12 and 14
        // visible sources, entries 0 to 10 hold the first eleven and entry 11 ends up with the
        // fourteenth, so the bottom source is kept and the ones just above it are lost.
        list.sources[n < limit ? n++ : limit - 1] = s;
        // A source of mode 0 hides whatever lies below it. It can therefore only be the last
        // entry, and a list without the composite mark is exactly one such source.
        if (s->mode == 0)
            break;
    }
    if (n == 0)
        return;
    list.n = n;
    // What the list makes of a run is worked out once for all the runs it reaches.
    for (int i = 0; i < n; ++i) {
        const ColorSource* s = list.sources[i];
        if (s->type != kSourceSolid)
            list.perPixel = 1;
        if (s->mode != 0) {
            list.composite = 1;
            if (s->type == kSourceGlyphRun || s->layers)
                list.special = 1;
        }
    }
    CoverageRun* run = m_runCursor;
    while (run && run->x1 <= x0)
        run = run->next;
    if (!run) {
        m_runCursor = nullptr;
        return;
    }
    if (run->x0 < x0) {
        run = splitRun(run, x0);
        if (!run) {
            // With the cursor null, later calls return without recording until the cursor is set
            // again.
            m_runCursor = nullptr; // nothing more is recorded on this row
            return;
        }
    }
    while (run && run->x0 < x1) {
        if (run->x1 > x1)
            splitRun(run, x1); // on failure the whole run takes the list
        run->addRow(list);
        run = run->next;
    }
    m_runCursor = run;
}

// ---------------------------------------------------------------------------------
// Resolving a pixel row
// ---------------------------------------------------------------------------------

void Raster::listColour(ColorSource* const* list, int n, bool composite, bool special, int32_t x, WidePixel& out)
{
    // Works out the colour of one list at pixel x. A special list gives a result that already
    // includes the destination; any other composite list gives the sources' colour alone, which
    // the caller still has to put over the destination. paintWholeColumns relies on this
    // difference.
    if (!composite) {
        list[0]->refreshColour(x);
        out = list[0]->colour;
        return;
    }
    int k = n - 1;
    if (special) {
        readSpan(*this, x, x + 1, &out);
        while (k >= 0) {
            ColorSource* s = list[k];
            if (s->layers) {
                // compositeLayersAt returns how many sources are left above the ones it used, so
                // one less is the index of the next source to draw.
                k = compositeLayersAt(list, k + 1, x, out, -1) - 1;
                continue;
            }
            if (s->type == kSourceGlyphRun) {
                // Sub-pixel glyphs blend each colour channel straight onto what lies below.
                if (PixelRoutine blendOnto = pixelRoutineFor(s->type))
                    blendOnto(*s, x, out);
                --k;
                continue;
            }
            s->refreshColour(x);
            sourceOverPixel(s->colour, out);
            --k;
        }
        return;
    }
    list[k]->refreshColour(x);
    out = list[k]->colour;
    for (--k; k >= 0; --k) {
        list[k]->refreshColour(x);
        sourceOverPixel(list[k]->colour, out);
    }
}

template <typename Run>
void Raster::sampleRun(const Run& run, int32_t x, int32_t sums[4])
{
    if constexpr (std::is_same_v<Run, CoverageRecorder::Piece>) {
        if (run.constant) {
            // The sum of the lists' colours, each worked out once for its span.
            const uint64_t p = run.packedSums;
            sums[0] = int32_t(p & 0xffff);
            sums[1] = int32_t((p >> 16) & 0xffff);
            sums[2] = int32_t((p >> 32) & 0xffff);
            sums[3] = int32_t(p >> 48);
            return;
        }
    }
    // With no composite list and no difference, all lists are the same single source, and its
    // colour times the number of rows is the sum. Three sub-rows of alpha 255 give 765; the
    // missing sub-row adds nothing, which is how coverage turns into alpha.
    if (!run.composite && !run.perPixel && !run.differs) {
        // One solid colour on every recorded sub-row: the common partial pixel of a
        // shape's edge.
        const WidePixel& c = run.entry(0, 0)->colour;
        const int32_t w = run.rows;
        sums[0] = c.blue * w;
        sums[1] = c.green * w;
        sums[2] = c.red * w;
        sums[3] = c.alpha * w;
        return;
    }
    sampleLists(run, x, sums);
}

template <typename Run>
void Raster::sampleLists(const Run& run, int32_t x, int32_t sums[4])
{
    if (!run.composite && !run.perPixel) {
        // Solid colours, one per sub-row.
        int32_t b = 0, g = 0, r = 0, a = 0;
        // Equal lists are worked out once and weighted by the number of rows; differing ones are
        // added one by one. Entry 0 is enough here because a list that is not composite has a
        // single source.
        const int lists = run.differs ? run.rows : 1;
        for (int k = 0; k < lists; ++k) {
            const WidePixel& c = run.entry(k, 0)->colour;
            b += c.blue;
            g += c.green;
            r += c.red;
            a += c.alpha;
        }
        const int32_t w = run.differs ? 1 : run.rows;
        sums[0] = b * w;
        sums[1] = g * w;
        sums[2] = r * w;
        sums[3] = a * w;
        return;
    }
    WidePixel c;
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
    int lists = run.differs ? run.rows : 1;
    int weight = run.differs ? 1 : run.rows;
    // The composite and special marks are those of the whole run, so all its lists are worked out
    // the same way, even one that would not need it by itself. Their results can then be added on
    // equal terms.
    for (int r = 0; r < lists; ++r) {
        listColour(run.list(r), run.count(r), run.composite, run.special, x, c);
        sums[0] += c.blue * weight;
        sums[1] += c.green * weight;
        sums[2] += c.red * weight;
        sums[3] += c.alpha * weight;
    }
}

// Stores one finished pixel: an opaque colour replaces the destination without a read, any other
// is put over what is there.
void Raster::putPixel(int32_t x, const WidePixel& colour)
{
    if (colour.alpha >= 255) {
        uint8_t* p = row + int64_t(x + xOffset) * (bitsPerPixel(format) / 8);
        switch (format) {
        case kFormat555: {
            uint16_t v = widePixelTo555(colour);
            std::memcpy(p, &v, 2);
            return;
        }
        case kFormat565: {
            uint16_t v = widePixelTo565(colour);
            std::memcpy(p, &v, 2);
            return;
        }
        case kFormat32:
        case kFormat32Alpha: {
            uint32_t v = widePixelToArgb(colour) | 0xff000000u;
            std::memcpy(p, &v, 4);
            return;
        }
        default:
            writeSpan(*this, x, x + 1, &colour);
            return;
        }
    }
    // The short way is taken only when the span functions are the very ones it stands in for;
    // another reader or writer must still be called.
    if (writeSpan == writeSpan32 && (readSpan == readSpan32 || readSpan == readBlank)) {
        // The 32-bit reader (or the blank one) and writer for one pixel, without the
        // calls.
        uint8_t* p = row + int64_t(x + xOffset) * 4;
        uint32_t v;
        WidePixel d{255, 255, 255, 0};
        if (readSpan == readSpan32) {
            std::memcpy(&v, p, 4);
            d = widePixelFromArgb(v);
            // Without an alpha channel the top byte of the stored pixel carries no alpha, so the
            // destination counts as opaque.
            if (format != kFormat32Alpha)
                d.alpha = 255;
        }
        sourceOverPixel(colour, d);
        v = widePixelToArgb(d);
        std::memcpy(p, &v, 4);
        return;
    }
    WidePixel d;
    readSpan(*this, x, x + 1, &d);
    sourceOverPixel(colour, d);
    writeSpan(*this, x, x + 1, &d);
}

void Raster::choosePendingStore()
{
    // The choice is made once per row, ahead of the first pending pixel, so that the flush tests
    // one value instead of the format and both function pointers. putPacked32 is reached only with
    // one of the two 32-bit choices.
    m_pendingStore = kStorePixel;
    if ((format == kFormat32 || format == kFormat32Alpha) && writeSpan == writeSpan32) {
        if (readSpan == readSpan32)
            m_pendingStore = kStore32;
        else if (readSpan == readBlank)
            m_pendingStore = kStore32Blank;
    }
}

// Stores a packed colour at x of the current 32-bit row as putPixel stores it: an
// opaque colour as it is, any other put over the destination.
inline void Raster::putPacked32(int32_t x, uint64_t colour)
{
    uint8_t* p = row + int64_t(x + xOffset) * 4;
    uint32_t v;
    // Alpha sits in the top 16 bits of the packed colour, so the shift alone yields it.
    if (colour >> 48 >= 255) {
        v = packedToArgb(colour) | 0xff000000u;
        std::memcpy(p, &v, 4);
        return;
    }
    uint64_t d = packWidePixel(WidePixel{255, 255, 255, 0}); // what the blank reader reads
    if (m_pendingStore == kStore32) {
        std::memcpy(&v, p, 4);
        d = packedFromArgb(v);
        if (format != kFormat32Alpha)
            d |= uint64_t(255) << 48;
    }
    v = packedToArgb(packedSourceOver(colour, d));
    std::memcpy(p, &v, 4);
}

inline void Raster::flushPendingPixel()
{
    // The sums are cleared before anything else, so a second flush in a row writes nothing. An
    // alpha sum of 0 means that no sample left a visible colour, and the pixel keeps its contents.
    const uint64_t sums = m_pendingSums;
    m_pendingSums = 0;
    if (sums >> 48 == 0)
        return;
    // Each channel's sum over the pixel's samples averaged, in place: the bits shifted
    // in from the channel above are cut off.
    const int shift = factor == 2 ? 2 : 4;
    // A pixel has 4 samples at factor 2 and 16 at factor 4, hence the shifts by 2 and 4. At factor
    // 4, eight samples of alpha 255 sum to 2040, and 2040 >> 4 is 127: uncovered samples count as
    // transparent.
    const uint64_t c = (sums >> shift) & (uint64_t(0xffffu >> shift) * 0x0001000100010001ull);
    if (m_pendingStore != kStorePixel) {
        putPacked32(m_pendingColumn, c);
        return;
    }
    putPixel(m_pendingColumn, unpackWidePixel(c));
}

// Adds the samples of `weight` sub-pixel columns to a pixel, first writing the pending one if it
// is another. Pieces of a row do not overlap, so a channel reaches at most 16 * 255 = 4080 and
// cannot carry into the next 16-bit field.
inline void Raster::addPending(int32_t column, int32_t weight, uint64_t packedSums)
{
    if (column != m_pendingColumn) {
        flushPendingPixel();
        m_pendingColumn = column;
    }
    m_pendingSums += uint64_t(weight) * packedSums;
}

template <typename Run>
uint64_t Raster::partialSums(const Run& run, int32_t x)
{
    if constexpr (std::is_same_v<Run, CoverageRecorder::Piece>) {
        if (run.constant)
            return run.packedSums;
    }
    int32_t sums[4];
    sampleRun(run, x, sums);
    // Four sub-rows of 255 make 1020 at most, so each sum fits its 16 bits.
    return uint64_t(uint32_t(sums[0])) | uint64_t(uint32_t(sums[1])) << 16 | uint64_t(uint32_t(sums[2])) << 32 |
           uint64_t(uint32_t(sums[3])) << 48;
}

// Paints the pixels p0..p1 (p1 exclusive), all of whose sub-pixel columns lie in the run. When
// every sub-row has the same list, the sources paint or composite the span directly. Otherwise the
// sub-rows' colours are averaged: at factor 4, three rows of alpha 255 sum to 765, and 765 >> 2 is
// 191, which then goes over the destination.
template <typename Run>
void Raster::paintWholeColumns(const Run& run, int32_t p0, int32_t p1)
{
    const int averageShift = factor == 2 ? 1 : 2; // a column sums one sample per sub-row
    const bool partial = run.rows < factor;
    if (run.differs || partial) {
        // Runs whose sub-rows already composited onto the destination are written as
        // they are once every sub-row is present.
        const bool over = partial || (run.composite && !run.special);
        int32_t sums[4];
        WidePixelBuffer<kSpanChunk> colours;
        WidePixelBuffer<kSpanChunk> dest;
        WidePixel once;
        // Without per-pixel colours the sample is taken once, at p0, and used for the whole span.
        if (!run.perPixel) {
            sampleRun(run, p0, sums);
            once = WidePixel{uint16_t(sums[0] >> averageShift), uint16_t(sums[1] >> averageShift),
                             uint16_t(sums[2] >> averageShift), uint16_t(sums[3] >> averageShift)};
        }
        for (int32_t x = p0; x < p1;) {
            int32_t n = std::min<int32_t>(p1 - x, kSpanChunk);
            for (int32_t i = 0; i < n; ++i) {
                if (run.perPixel) {
                    sampleRun(run, x + i, sums);
                    colours[i] = WidePixel{uint16_t(sums[0] >> averageShift), uint16_t(sums[1] >> averageShift),
                                           uint16_t(sums[2] >> averageShift), uint16_t(sums[3] >> averageShift)};
                } else {
                    colours[i] = once;
                }
            }
            if (over) {
                readSpan(*this, x, x + n, dest);
                sourceOverSpan(colours, dest, n);
                writeSpan(*this, x, x + n, dest);
            } else {
                // All sub-rows are present here and no colour still has to go over the
                // destination, so the averages replace it without a read.
                writeSpan(*this, x, x + n, colours);
            }
            x += n;
        }
    } else if (run.composite) {
        compositeSpan(p0, p1, run.list(0), run.count(0));
    } else {
        ColorSource* s = run.entry(0, 0);
        s->paintSpan(*s, p0, p1);
    }
}

// One run (or piece) of the row: a first partial pixel, whole pixels, a last partial
// pixel.
template <typename Run>
void Raster::resolveRun(const Run& run)
{
    const int shift = factor == 2 ? 1 : 2;
    const int32_t mask = factor - 1;
    // At factor 4 a run 5..18 gives p0 = 1, f0 = 1, p1 = 4 and f1 = 2: weight 3 goes to pixel 1,
    // pixels 2 and 3 are painted whole, and weight 2 goes to pixel 4. As x1 is exclusive, f1 = 0
    // means that pixel p1 is not touched.
    int32_t p0 = run.x0 >> shift, f0 = run.x0 & mask;
    int32_t p1 = run.x1 >> shift, f1 = run.x1 & mask;
    // A pending pixel further left has to be written before whole pixels are painted. One in
    // column p0 stays pending, as this run may add to it.
    if (p0 != m_pendingColumn && m_pendingSums >> 48 != 0)
        flushPendingPixel();
    if (p0 == p1) {
        addPending(p0, f1 - f0, partialSums(run, p0));
        return;
    }
    if (f0) {
        addPending(p0, factor - f0, partialSums(run, p0));
        ++p0;
    }
    if (p0 < p1)
        paintWholeColumns(run, p0, p1);
    if (f1)
        addPending(p1, f1, partialSums(run, p1));
}

void Raster::resolveRow(int32_t pixelY)
{
    if (!m_firstRun)
        return;
    setRow(pixelY);
    choosePendingStore();
    // With the sums at 0, the first change of column writes nothing, whatever the starting column
    // is.
    m_pendingColumn = -32000;
    m_pendingSums = 0;
    for (const CoverageRun* run = m_firstRun; run; run = run->next) {
        // Runs no sub-row covers have no list to read and leave the destination as it is.
        if (run->rows)
            resolveRun(*run);
    }
    // No later column pushes out the last partial pixel, so it is written here.
    flushPendingPixel();
}

void Raster::resolveRecordedRow(int32_t pixelY)
{
    const int shift = factor == 2 ? 1 : 2;
    CoverageRecorder::Sweep sweep(m_recorder, shift);
    setRow(pixelY);
    choosePendingStore();
    m_pendingColumn = -32000;
    m_pendingSums = 0;
    // When gather succeeds, partial pixels come as sums ready per column. When it does not, the
    // sweep, which has not moved yet, hands out the pieces one by one.
    if (m_columns.gather(m_recorder, shift, (deviceClip.xmax >> shift) + 1)) {
        resolveColumns(sweep);
    } else {
        while (const CoverageRecorder::Piece* piece = sweep.next())
            resolveRun(*piece);
    }
    flushPendingPixel();
    // Pieces point into the recorder's spans and lists, so the recorder may be emptied only after
    // the last of them is painted.
    m_recorder.clear();
}

void Raster::resolveColumns(CoverageRecorder::Sweep& sweep)
{
    const int shift = factor == 2 ? 1 : 2;
    // The pixels are written in the order the pieces would write them, error diffusion
    // included: a partial pixel when the next column's first samples come, or when a
    // piece starts painting whole pixels in another column; a piece that began inside
    // the pending pixel's column paints its whole pixels first.
    uint8_t before = 0; // the flags of the column before
    // The callback returns the column to visit next, and each path returns one beyond c, so the
    // walk moves on even when nothing is painted.
    m_columns.walk([&](int32_t c, const CoverageColumns::Column& column) -> int32_t {
        const uint8_t left = before;
        before = column.flags;
        if (column.flags & CoverageColumns::kPartial) {
            // The column's sums already cover all its samples, hence the weight of 1.
            addPending(c, 1, column.sums);
            return c + 1;
        }
        if (!column.spans) {
            // A gap between spans: no cell up to the next span's first column holds a
            // difference, so the walk goes on there (rows of scattered shapes would
            // otherwise cost their whole width).
            const int32_t start = sweep.nextStart(c << shift) >> shift;
            return start > c ? start : c + 1;
        }
        // Whole: one piece covers the column, and goes on over every whole column
        // after it up to its end.
        const CoverageRecorder::Piece* piece = sweep.pieceAt(c << shift);
        if (!piece)
            return c + 1;
        // A partial column on the left with no edge at this column means that the piece began
        // inside the pending pixel. resolveRun would paint the whole pixels before that pixel is
        // written, so the flush is held back here as well.
        const bool carried = (left & CoverageColumns::kPartial) && !(column.flags & CoverageColumns::kEdge);
        if (!carried && c != m_pendingColumn && m_pendingSums >> 48 != 0)
            flushPendingPixel();
        // The end is rounded down: at factor 4 a piece ending at 18 is painted up to column 4, and
        // the walk then visits column 4 as a partial one.
        const int32_t end = piece->x1 >> shift;
        paintWholeColumns(*piece, c, end);
        before = 0; // the piece's last column holds no boundary either
        return end > c ? end : c + 1;
    });
}

// ---------------------------------------------------------------------------------
// Compositing several sources
// ---------------------------------------------------------------------------------

void Raster::compositeSpan(int32_t x0, int32_t x1, ColorSource* const* sources, int n)
{
    if (n <= 0)
        return;
    // Work goes in chunks of at most kSpanChunk pixels, which is also the size of the group
    // buffers in compositeLayers, so no longer span may be passed on to it.
    WidePixelBuffer<kSpanChunk> buffer;
    ColorSource* bottom = sources[n - 1];
    while (x0 < x1) {
        int32_t len = std::min<int32_t>(x1 - x0, kSpanChunk);
        int remaining = n;
        if (bottom->mode != 0 || bottom->layers || bottom->type == kSourceGlyphRun) {
            readSpan(*this, x0, x0 + len, buffer);
        } else if (bottom->type == kSourceSolid) {
            WidePixel c = bottom->colour;
            // Solid sources directly above a solid bottom are folded into one colour before the
            // buffer is filled. If all are solid, k ends at -1, remaining is 0 and no per-pixel
            // compositing is done.
            int k = n - 2;
            while (k >= 0 && sources[k]->type == kSourceSolid && !sources[k]->layers) {
                sourceOverPixel(sources[k]->colour, c);
                --k;
            }
            std::fill(buffer.data(), buffer + len, c);
            remaining = k + 1;
        } else {
            // An opaque fill at the bottom writes its colours over nothing.
            std::fill(buffer.data(), buffer + len, WidePixel{});
        }
        for (int i = remaining - 1; i >= 0;) {
            ColorSource* s = sources[i];
            if (s->layers) {
                i = compositeLayers(sources, i + 1, x0, x0 + len, buffer, -1) - 1;
                continue;
            }
            s->compositeSpan(*s, x0, x0 + len, buffer);
            --i;
        }
        writeSpan(*this, x0, x0 + len, buffer);
        x0 += len;
    }
}

namespace {

// The first depth from d + 1 up whose mode is not "normal" (the layer count when none).
int groupDepth(const ClipLayerStack& layers, int d)
{
    for (int i = d + 1; i < layers.count; ++i)
        if (layers.modes[i] != kBlendNormal)
            return i;
    return layers.count;
}

// Tells whether a layer at depth `from` or deeper has the alpha or erase mode.
bool needsTargetAlpha(const ClipLayerStack& layers, int from)
{
    for (int k = from; k < layers.count; ++k)
        if (layers.modes[k] == kBlendAlpha || layers.modes[k] == kBlendErase)
            return true;
    return false;
}

// Compares the ids at one depth only; stacks that do not reach that depth never match.
inline bool sameGroup(const ColorSource* a, const ColorSource* b, int depth)
{
    return a->layers && b->layers && a->layers->count > depth && b->layers->count > depth &&
           a->layers->ids[depth] == b->layers->ids[depth];
}

} // namespace

// Composites sources from sources[n - 1] upwards for as long as they share the layer id at depth
// max(d, 0), and returns how many are left. d is the depth of the enclosing group, -1 at the
// outermost level. Sources that belong together at a deeper layer with its own mode are first
// drawn into a buffer of their own and then blended as one.
int Raster::compositeLayers(ColorSource* const* sources, int n, int32_t x0, int32_t x1, WidePixel* buffer, int d)
{
    if (n <= 0)
        return 0;
    const int e = std::max(d, 0);
    ColorSource* first = sources[n - 1];
    if (!first->layers || first->layers->count <= e)
        return n;
    const uint16_t id = first->layers->ids[e];
    const int len = int(x1 - x0);
    while (n > 0) {
        ColorSource* s = sources[n - 1];
        if (!s->layers || s->layers->count <= e || s->layers->ids[e] != id)
            break;
        ClipLayerStack& layers = *s->layers;
        // Normal layers need no buffer and are passed over. With modes normal, multiply, normal,
        // screen, the outer call (d = -1) finds depth 1, and the call for that group (d = 1) finds
        // depth 3.
        int i = groupDepth(layers, d);
        int m = i < layers.count ? int(layers.modes[i]) : int(kBlendNormal);
        if (d == -1 && needsTargetAlpha(layers, i) && !targetHasAlpha) {
            --n; // alpha and erase groups need a target with an alpha channel
            continue;
        }
        if (n >= 2 && i < layers.count && sameGroup(s, sources[n - 2], i)) {
            WidePixel group[kSpanChunk] = {};
            // The inner call takes at least sources[n - 1], whose id it compares with itself, so n
            // shrinks and the loop ends. The depth grows with each nested call, which bounds the
            // recursion by the layer count.
            n = compositeLayers(sources, n, x0, x1, group, i);
            layers.cursor = uint8_t(i);
            // The layer's colour tables act on the finished group, before it is blended with what
            // lies below.
            if (layers.buildTables(i))
                layers.transforms[i]->tables->apply(group, len);
            vx::blendSpan(group, buffer, len, m, false);
            continue;
        }
        // A source alone in its group needs no buffer: it is drawn straight onto the buffer with
        // the layer's mode in place of its own. The old mode must come back, since compositeSpan
        // tests it again for the next chunk and emitCoverage uses it to end a list.
        uint8_t savedMode = s->mode;
        s->mode = uint8_t(m);
        layers.cursor = uint8_t(i | 0x80);
        s->compositeSpan(*s, x0, x1, buffer);
        s->mode = savedMode;
        --n;
    }
    return n;
}

// The one-pixel form of compositeLayers, used by listColour. Grouping, skipping and the returned
// count follow the same steps, so a change to one belongs in the other too, or edge pixels will
// differ from the whole pixels beside them.
int Raster::compositeLayersAt(ColorSource* const* sources, int n, int32_t x, WidePixel& pixel, int d)
{
    if (n <= 0)
        return 0;
    const int e = std::max(d, 0);
    ColorSource* first = sources[n - 1];
    if (!first->layers || first->layers->count <= e)
        return n;
    const uint16_t id = first->layers->ids[e];
    while (n > 0) {
        ColorSource* s = sources[n - 1];
        if (!s->layers || s->layers->count <= e || s->layers->ids[e] != id)
            break;
        ClipLayerStack& layers = *s->layers;
        int i = groupDepth(layers, d);
        int m = i < layers.count ? int(layers.modes[i]) : int(kBlendNormal);
        if (d == -1 && needsTargetAlpha(layers, i) && !targetHasAlpha) {
            --n;
            continue;
        }
        if (n >= 2 && i < layers.count && sameGroup(s, sources[n - 2], i)) {
            WidePixel group{};
            n = compositeLayersAt(sources, n, x, group, i);
            layers.cursor = uint8_t(i);
            if (layers.buildTables(i))
                layers.transforms[i]->tables->apply(&group, 1);
            vx::blendPixel(group, pixel, m);
            continue;
        }
        s->refreshColour(x);
        // The tables work on a copy, so the source's own colour stays unchanged for later pixels.
        WidePixel c = s->colour;
        if (m > kBlendNormal) {
            layers.cursor = uint8_t(i | 0x80);
            applyLayerTables(*s, &c, 1);
        }
        vx::blendPixel(c, pixel, m);
        --n;
    }
    return n;
}

} // namespace vx
