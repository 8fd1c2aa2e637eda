#pragma once

#include "render/ColorSource.h"
#include "render/CoverageColumns.h"
#include "render/CoverageRecorder.h"
#include "render/CoverageRun.h"
#include "render/Edge.h"
#include "render/SpanWriter.h"
#include "runtime/Geometry.h"

#include <cstdint>
#include <vector>

namespace vx {

struct ClipLayerStack;
class RampCache;

// The pixels a raster draws into: rows of a format, top-down unless bottomUp.
struct RasterSurface {
    uint8_t* bits = nullptr;
    int32_t stride = 0; // bytes per row
    int32_t width = 0;
    int32_t height = 0;
    uint8_t format = kFormat32;
    bool bottomUp = false;
    // Palette targets: 256 colours 0xAARRGGBB and the 4096-cell inverse table.
    const uint32_t* paletteColours = nullptr;
    const uint8_t* inverseTable = nullptr;

    // Rows of 32-bit words, width words each, top-down.
    static RasterSurface words(uint32_t* pixels, int32_t width, int32_t height)
    {
        RasterSurface s;
        s.bits = reinterpret_cast<uint8_t*>(pixels);
        s.stride = width * 4;
        s.width = width;
        s.height = height;
        s.format = kFormat32;
        return s;
    }
};

// The scan converter. Edge lists with their chains of colour sources are added between
// reset() and flush(); the flush walks the target row by row (sub-row by sub-row at a
// supersampling factor of 2 or 4), keeps the edges that cross the row in an x-ordered
// active list and paints what the crossings make visible.
class Raster : public SpanTarget {
public:
    // Spans collected at full-pixel resolution per emit.
    static constexpr int kMaxSpanSources = 255;

    int32_t factor = 1;
    uint32_t bitmapQuality = 0;
    uint8_t solidDither = 1; // 2: solid colours take the general span path
    uint32_t paintCounter = 0;
    uint8_t destValid = 0;
    uint8_t hasEdges = 0;
    uint8_t emptySinceReset = 1;
    uint8_t targetHasAlpha = 0;
    Rect deviceClip; // raster units; xmax and ymax exclusive
    Rect pixelClip;
    int32_t ditherX = 0;
    int32_t ditherY = 0;
    int32_t version = 8; // movie version of the running code when the target was set
    bool hasTarget = false;
    // The player's shared gradient ramps (null: each fill keeps its own).
    RampCache* rampCache = nullptr;
    // Supersampled rows split their runs at every span as each sub-row is drawn instead
    // of merging the sub-rows' spans once per pixel row. Both give the same runs; the
    // split form is kept for clips wider than a row's runs can be counted in and as the
    // reference the merged form is checked against.
    bool splitRunsPerSubRow = false;
    // At full-pixel resolution, rows that would be drawn exactly like the row above
    // (its edges all vertical, none starting or ending, every span painted opaque by a
    // source whose pixels do not change from row to row) are copied from it instead of
    // walked. Off, every row is walked (the reference the copies are checked against).
    bool repeatRows = true;
    // Called every 32 raster rows during a flush (the sound mixer's service).
    void (*serviceHook)(void* context) = nullptr;
    void* serviceContext = nullptr;

    Raster();
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;
    ~Raster();

    // Takes a surface (required) clipped to `clip` (pixels; null for all of it).
    // `newFactor` 0 keeps the factor.
    void setTarget(const RasterSurface& surface, const Rect* clip, int newFactor, int movieVersion = 8);
    void reset();
    // Hands an edge list to the row buckets; returns the number accepted.
    int addEdges(Edge* edges);
    // Adds an edge list with its chain of sources; returns the number of edges added.
    int paintEdges(Edge* edges, ColorSource* sources, ColorSource* clipChain, ClipLayerStack* layerStack);
    void stampLayer(ClipLayerStack* layerStack);
    void flush();
    void finish();
    void setRow(int32_t y);

    // A matrix onto raster units made into one onto device pixels (a scale by
    // 1 / factor after it; float when the player uses float matrices).
    void toDeviceMatrix(const Matrix& matrix, Matrix& out, bool useFloat) const;
    void toDeviceMatrixInPlace(Matrix& matrix, bool useFloat) const { toDeviceMatrix(matrix, matrix, useFloat); }

    void scaleRectUp(Rect& r) const;
    void scalePointUp(Point& p) const;
    void scaleRectDown(Rect& r) const;
    void scalePointDown(Point& p) const;

    // Compositing of several sources (topmost first) into the current row.
    void compositeSpan(int32_t x0, int32_t x1, ColorSource* const* sources, int n);
    int compositeLayers(ColorSource* const* sources, int n, int32_t x0, int32_t x1, WidePixel* buffer, int depth);
    int compositeLayersAt(ColorSource* const* sources, int n, int32_t x, WidePixel& pixel, int depth);
    // Stores one pixel of the current row (source-over when not opaque).
    void putPixel(int32_t x, const WidePixel& colour);

    static void blendPixel(const WidePixel& source, WidePixel& destination, int mode);
    static void blendSpan(const WidePixel* source, WidePixel* destination, int count, int mode, bool constant);

    // True when every source of a clip chain is active.
    static bool clipChainActive(const ColorSource* link);
    // A source counts as visible when it is not clipped, or it is not a clip source and
    // its whole clip chain is active.
    static bool sourceVisible(const ColorSource* s)
    {
        return s->clipLink == nullptr || (s->type != kSourceClip && clipChainActive(s->clipLink));
    }

    int32_t currentY() const { return m_y; }
    // Rows copied from the row above during the last flush (see repeatRows).
    int64_t rowsRepeated() const { return m_rowsRepeated; }
    // Counts flushes; a source that remembers what it stored on a row keeps the count
    // with it, since the target's rows mean nothing to it after that flush.
    uint32_t flushSerial() const { return m_flushSerial; }
    // The first byte of pixel row y of the target.
    uint8_t* rowAddress(int32_t y) const
    {
        int32_t index = m_bottomUp ? m_height - y - 1 : y;
        return m_bits + int64_t(index) * m_stride;
    }
    // True when the span writer stores a pixel the same way on every row (no dither
    // phase, no error carried between pixels), so a stored row can be copied to the
    // next one instead of being written again.
    bool rowsCopyable() const;

private:
    // Scan conversion.
    void processRow(int32_t y);
    int32_t repeatRow(int32_t y, int32_t last);
    void noteRepeatableSpan(const ColorSource& s, int32_t x0, int32_t x1);
    void stepActive(int32_t nextY);
    void activateBucket(int32_t y);
    void sortActive();
    // `s` is e.source1, fetched ahead.
    void edgeEvent(const ActiveEdge& e, ColorSource* s);
    void toggle(ColorSource* s, int32_t x);
    void insertSource(ColorSource* s, int32_t x);
    void removeSource(ColorSource* s, int32_t x);
    void emit(int32_t x);
    void emitUnrecorded(int32_t x0, int32_t x1);
    void emitPixels(int32_t x0, int32_t x1);
    void emitCoverage(int32_t x0, int32_t x1);
    void recordCoverage(int32_t x0, int32_t x1);
    void recordList(int subRow, int32_t x0, int32_t x1);
    ActiveEdge* takeActiveEdge();
    void returnActiveEdge(ActiveEdge* e);
    void freeActiveEdges();

    // Coverage runs.
    CoverageRun* splitRun(CoverageRun* run, int32_t x);
    // The pixel row from the runs split per sub-row, or from the merged sub-row spans
    // (added up column by column when every list on the row is constant, else walked
    // piece by piece). Each paints whole pixels the same way (paintWholeColumns) and
    // sums partial ones into the pending pixel.
    void resolveRow(int32_t pixelY);
    void resolveRecordedRow(int32_t pixelY);
    void resolveColumns(CoverageRecorder::Sweep& sweep);
    template <typename Run>
    void resolveRun(const Run& run);
    template <typename Run>
    void paintWholeColumns(const Run& run, int32_t p0, int32_t p1);
    // A run's samples at column x, packed for the pending pixel.
    template <typename Run>
    uint64_t partialSums(const Run& run, int32_t x);
    template <typename Run>
    void sampleRun(const Run& run, int32_t x, int32_t sums[4]);
    template <typename Run>
    void sampleLists(const Run& run, int32_t x, int32_t sums[4]);
    void listColour(ColorSource* const* list, int n, bool composite, bool special, int32_t x, WidePixel& out);
    void addPending(int32_t column, int32_t weight, uint64_t packedSums);
    void flushPendingPixel();
    // Chooses how this row's pending pixels are stored (see m_pendingStore).
    void choosePendingStore();
    void putPacked32(int32_t x, uint64_t colour);

    ColorSource* m_activeHead = nullptr;
    ColorSource* m_activeTail = nullptr;
    int32_t m_spanStart = 0;
    // The active edges in x order (the order the row's events are processed in).
    std::vector<ActiveEdge*> m_active;
    // Their x in the same order: the searches and the sort read x of every edge on
    // every row, and a compact copy keeps those reads in a few cache lines.
    std::vector<int32_t> m_activeX;
    std::vector<Edge*> m_rowEdges;
    int32_t m_rowCount = 0;
    int32_t m_y = 0;
    uint32_t m_flushSerial = 0;
    int32_t m_minY = 0;
    int32_t m_maxY = 0;
    uint8_t* m_bits = nullptr;
    int32_t m_stride = 0;
    int32_t m_height = 0;
    bool m_bottomUp = false;

    std::vector<ActiveEdge*> m_edgeBlocks;
    ActiveEdge* m_freeEdges = nullptr;

    CoverageRunPool m_runs;
    CoverageRun* m_firstRun = nullptr;
    CoverageRun* m_runCursor = nullptr;
    CoverageRecorder m_recorder;
    CoverageColumns m_columns;
    bool m_recordSpans = false; // this flush merges sub-row spans (see splitRunsPerSubRow)
    // The spans of the current full-pixel row, while every one of them would come out
    // the same on the next row (repeatRows).
    static constexpr int kMaxRepeatSpans = 16;
    bool m_canRepeat = false; // the flush's target stores every row alike
    bool m_rowRepeats = false;
    bool m_edgesEnded = false; // the last step to the next row dropped edges
    int m_repeatSpans = 0;
    int32_t m_repeatX[2 * kMaxRepeatSpans] = {};
    int64_t m_rowsRepeated = 0;
    int32_t m_pendingColumn = -32000;
    // The pending pixel's sums packed as packWidePixel packs a colour:
    // a pixel sums at most 16 samples of channels up to 255, so no lane overflows.
    uint64_t m_pendingSums = 0;
    // 32-bit targets with the plain reader (or the blank one) and writer take the
    // pending pixel packed as it is summed, without the calls and format tests of
    // putPixel; others go through putPixel.
    enum PendingStore : uint8_t { kStorePixel, kStore32, kStore32Blank };
    uint8_t m_pendingStore = kStorePixel;
};

} // namespace vx
