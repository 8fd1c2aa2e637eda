#include "render/Raster.h"

#include "render/Blend.h"
#include "render/ClipLayerStack.h"
#include "render/Gradient.h"
#include "runtime/Numeric.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>

namespace vx {

namespace {

constexpr int kActiveEdgeBlock = 256;

inline int32_t floorTo(int32_t v, int32_t f) { return v & ~(f - 1); }
inline int32_t ceilTo(int32_t v, int32_t f) { return int32_t((int64_t(v) + f - 1) & ~int64_t(f - 1)); }

// The searches for where a new edge goes in the active list pass hundreds of edges on a
// busy row: they test eight x at a time and look at single ones only in the group that
// holds the answer. The list is not sorted yet (the row's steps are), so the answer is
// the first (or last) x that passes the test, exactly as a walk one edge at a time.
using Lanes4 = int32_t __attribute__((vector_size(16)));

inline bool anyLane(Lanes4 m)
{
    uint64_t w[2];
    std::memcpy(w, &m, sizeof w);
    return (w[0] | w[1]) != 0;
}

inline Lanes4 loadLanes(const int32_t* p)
{
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first i in c..end-1 with xs[i] >= x, or end.
inline size_t firstNotBelow(const int32_t* xs, size_t c, size_t end, int32_t x)
{
    const Lanes4 xv = Lanes4{} + x;
    while (c + 8 <= end && !anyLane((loadLanes(xs + c) >= xv) | (loadLanes(xs + c + 4) >= xv)))
        c += 8;
    while (c < end && xs[c] < x)
        ++c;
    return c;
}

// The last i in 1..c with xs[i] <= x, or 0.
inline size_t lastNotAbove(const int32_t* xs, size_t c, int32_t x)
{
    const Lanes4 xv = Lanes4{} + x;
    while (c >= 8 && !anyLane((loadLanes(xs + c - 7) <= xv) | (loadLanes(xs + c - 3) <= xv)))
        c -= 8;
    while (c > 0 && xs[c] > x)
        --c;
    return c;
}

} // namespace

Raster::Raster()
{
    ditherMode = kDitherOrdered;
}

Raster::~Raster()
{
    freeActiveEdges();
    for (ActiveEdge* block : m_edgeBlocks)
        delete[] block;
}

// ---------------------------------------------------------------------------------
// Target and life cycle
// ---------------------------------------------------------------------------------

void Raster::setTarget(const RasterSurface& surface, const Rect* clip, int newFactor, int movieVersion)
{
    version = movieVersion;
    if (newFactor == 1 || newFactor == 2 || newFactor == 4)
        factor = newFactor;
    paletteColours = surface.paletteColours;
    inverseTable = surface.inverseTable;
    m_bottomUp = surface.bottomUp;
    m_height = surface.height;
    m_bits = surface.bits;
    m_stride = surface.stride;
    format = surface.format;
    xOffset = 0;
    rowWidth = surface.width;
    targetHasAlpha = surface.format == kFormat32Alpha;
    hasTarget = surface.bits != nullptr && surface.format < kFormatNone && surface.width > 0 && surface.height > 0;
    if (isPaletteFormat(surface.format) && (!surface.paletteColours || !surface.inverseTable))
        hasTarget = false;
    selectRoutines(destValid);
    freeErrorRows();

    Rect r;
    r.xmin = 0;
    r.ymin = 0;
    r.xmax = std::max(surface.width, 0);
    r.ymax = std::max(surface.height, 0);
    if (clip && !clip->isEmpty()) {
        r.xmin = std::max(r.xmin, clip->xmin);
        r.ymin = std::max(r.ymin, clip->ymin);
        r.xmax = std::min(r.xmax, clip->xmax);
        r.ymax = std::min(r.ymax, clip->ymax);
    }
    if (r.xmax < r.xmin)
        r.xmax = r.xmin;
    if (r.ymax < r.ymin)
        r.ymax = r.ymin;
    pixelClip = r;
    deviceClip = r;
    scaleRectUp(deviceClip);
    int64_t rows = int64_t(deviceClip.ymax) - deviceClip.ymin + 1;
    m_rowCount = rows > 0x7ffffffe ? 0 : int32_t(rows);
}

void Raster::reset()
{
    if (size_t(m_rowCount) > m_rowEdges.size()) {
        try {
            m_rowEdges.resize(size_t(m_rowCount));
        } catch (const std::bad_alloc&) {
            m_rowEdges.clear();
            m_rowEdges.shrink_to_fit();
        }
    }
    std::fill(m_rowEdges.begin(), m_rowEdges.end(), nullptr);
    freeActiveEdges();
    m_activeHead = m_activeTail = nullptr;
    m_minY = INT32_MAX;
    m_maxY = 0;
    paintCounter = 0;
    hasEdges = 0;
    emptySinceReset = 1;
}

int Raster::addEdges(Edge* edges)
{
    int32_t buckets = std::min<int32_t>(m_rowCount, int32_t(m_rowEdges.size()));
    if (buckets <= 0)
        return 0;
    int added = 0;
    for (Edge* e = edges; e; e = e->next) {
        if (e->y0 > deviceClip.ymax || e->y1 <= deviceClip.ymin)
            continue;
        int32_t bucket = std::max<int32_t>(e->y0 - deviceClip.ymin, 0);
        if (bucket >= buckets)
            continue;
        e->rowNext = m_rowEdges[size_t(bucket)];
        m_rowEdges[size_t(bucket)] = e;
        m_minY = std::min<int32_t>(m_minY, e->y0);
        m_maxY = std::max<int32_t>(m_maxY, e->y1);
        hasEdges = 1;
        emptySinceReset = 0;
        ++added;
    }
    return added;
}

int Raster::paintEdges(Edge* edges, ColorSource* sources, ColorSource* clipChain, ClipLayerStack* layerStack)
{
    // Clear colours change nothing, except inside an "alpha" group: there they clear what
    // lies below them.
    bool clearPaints = false;
    for (int k = 0; layerStack && k < layerStack->count && !clearPaints; ++k)
        clearPaints = layerStack->modes[k] == kBlendAlpha;
    if (sources && !clearPaints) {
        bool allClear = true;
        for (ColorSource* s = sources; s; s = s->next) {
            if (s->type != kSourceSolid || s->colour.alpha != 0) {
                allClear = false;
                break;
            }
        }
        if (allClear)
            return 0;
    }
    int added = addEdges(edges);
    if (layerStack && layerStack->count > 0)
        layerStack->ids[layerStack->count - 1] = uint16_t(paintCounter >> 16);
    for (ColorSource* s = sources; s; s = s->next) {
        s->raster = this;
        s->clipLink = clipChain;
        s->depth = (paintCounter & 0xffff0000u) | (s->depth & 0xffffu);
        delete s->layers;
        s->layers = nullptr;
        if (layerStack && layerStack->count > 0) {
            if (layerStack->modes[layerStack->count - 1] != kBlendNormal &&
                layerStack->count < ClipLayerStack::kMaxLayers) {
                int k = layerStack->count++;
                layerStack->modes[k] = kBlendNormal;
                layerStack->freeTransform(k);
                // This paint's own id: a slot left from an earlier paint at this depth
                // would join these sources to that paint's group there.
                layerStack->ids[k] = uint16_t(paintCounter >> 16);
            }
            // Without memory for its own copy the source is painted without its groups.
            ClipLayerStack* copy = new (std::nothrow) ClipLayerStack();
            if (copy) {
                copy->assign(*layerStack);
                s->layers = copy;
                s->mode = kBlendNormal;
            }
        }
        if (!s->built)
            s->build();
    }
    paintCounter += 0x10000;
    return added;
}

void Raster::stampLayer(ClipLayerStack* layerStack)
{
    if (layerStack && layerStack->count > 0)
        layerStack->ids[layerStack->count - 1] = uint16_t(paintCounter >> 16);
    paintCounter += 0x10000;
}

void Raster::finish()
{
    if (!hasEdges)
        return;
    if (!emptySinceReset)
        flush();
    reset();
    destValid = 1;
}

void Raster::setRow(int32_t y)
{
    rowY = y;
    row = rowAddress(y);
    advanceErrorRows();
}

bool Raster::rowsCopyable() const
{
    if (!hasTarget || writeSpan != spanWriterFor(format))
        return false;
    switch (format) {
    case kFormat24:
    case kFormat32:
    case kFormat32Alpha:
        return true;
    case kFormat8Bit:
        return ditherMode == kDitherNone && convertIndex == convertToIndex;
    case kFormat555:
    case kFormat565:
        return ditherMode == kDitherNone;
    default:
        return false; // packed palette pixels share bytes with their neighbours
    }
}

void Raster::toDeviceMatrix(const Matrix& matrix, Matrix& out, bool useFloat) const
{
    if (factor == 1) {
        out = matrix;
        return;
    }
    Matrix first = matrix;
    Matrix scale;
    if (useFloat)
        scale.setScaleFloat(1.0f / float(factor), 1.0f / float(factor));
    else
        scale.setScale(0x10000 / factor, 0x10000 / factor);
    out = Matrix::concat(first, scale);
}

void Raster::scaleRectUp(Rect& r) const
{
    if (r.isEmpty())
        return;
    r.xmin = wrapMul(r.xmin, factor);
    r.xmax = wrapMul(r.xmax, factor);
    r.ymin = wrapMul(r.ymin, factor);
    r.ymax = wrapMul(r.ymax, factor);
}

void Raster::scalePointUp(Point& p) const
{
    p.x = wrapMul(p.x, factor);
    p.y = wrapMul(p.y, factor);
}

void Raster::scaleRectDown(Rect& r) const
{
    if (r.isEmpty() || factor == 1)
        return;
    int s = factor == 2 ? 1 : 2;
    r.xmin >>= s;
    r.xmax >>= s;
    r.ymin >>= s;
    r.ymax >>= s;
}

void Raster::scalePointDown(Point& p) const
{
    if (factor == 1)
        return;
    int s = factor == 2 ? 1 : 2;
    p.x >>= s;
    p.y >>= s;
}

void Raster::blendPixel(const WidePixel& s, WidePixel& d, int mode) { vx::blendPixel(s, d, mode); }

void Raster::blendSpan(const WidePixel* s, WidePixel* d, int count, int mode, bool constant)
{
    vx::blendSpan(s, d, count, mode, constant);
}

// ---------------------------------------------------------------------------------
// Active edges
// ---------------------------------------------------------------------------------

ActiveEdge* Raster::takeActiveEdge()
{
    if (!m_freeEdges) {
        ActiveEdge* block = new (std::nothrow) ActiveEdge[kActiveEdgeBlock];
        if (!block)
            return nullptr;
        try {
            m_edgeBlocks.push_back(block);
        } catch (const std::bad_alloc&) {
            delete[] block;
            return nullptr;
        }
        for (int i = 0; i < kActiveEdgeBlock; ++i) {
            block[i].next = m_freeEdges;
            m_freeEdges = &block[i];
        }
    }
    ActiveEdge* e = m_freeEdges;
    m_freeEdges = e->next;
    *e = ActiveEdge{};
    return e;
}

void Raster::returnActiveEdge(ActiveEdge* e)
{
    e->next = m_freeEdges;
    m_freeEdges = e;
}

void Raster::freeActiveEdges()
{
    for (ActiveEdge* e : m_active)
        returnActiveEdge(e);
    m_active.clear();
    m_activeX.clear();
}

void Raster::activateBucket(int32_t y)
{
    int64_t bucket = int64_t(y) - deviceClip.ymin;
    if (bucket < 0 || bucket >= int64_t(m_rowEdges.size()))
        return;
    // Edges were built long before the flush reaches their row: fetching the next
    // row's first edge and each next edge of this row ahead hides most of the wait.
    if (size_t(bucket) + 1 < m_rowEdges.size())
        __builtin_prefetch(m_rowEdges[size_t(bucket) + 1]);
    size_t last = 0; // the edge inserted just before (the head for the first)
    for (Edge* edge = m_rowEdges[size_t(bucket)]; edge; edge = edge->rowNext) {
        __builtin_prefetch(edge->rowNext);
        ActiveEdge* e = takeActiveEdge();
        if (!e)
            break; // the rest of this bucket is dropped
        try {
            if (m_active.size() == m_active.capacity())
                m_active.reserve(std::max<size_t>(64, m_active.capacity() * 2));
            if (m_activeX.size() == m_activeX.capacity())
                m_activeX.reserve(m_active.capacity());
        } catch (const std::bad_alloc&) {
            returnActiveEdge(e);
            break;
        }
        e->init(*edge, y, factor == 1);
        // Insert by x, searching from the edge inserted just before: right to the first
        // edge whose x is not smaller, or left to the first whose x is not larger; the
        // new edge goes before that edge when its x is larger, else after it.
        const size_t n = m_active.size();
        const int32_t* xs = m_activeX.data();
        const int32_t x = e->x;
        size_t pos = 0;
        if (n > 0) {
            size_t c = last;
            if (xs[c] < x)
                c = firstNotBelow(xs, c, n - 1, x);
            else
                c = lastNotAbove(xs, c, x);
            pos = xs[c] > x ? c : c + 1;
        }
        m_active.insert(m_active.begin() + ptrdiff_t(pos), e);
        m_activeX.insert(m_activeX.begin() + ptrdiff_t(pos), x); // capacity reserved above
        last = pos;
    }
}

void Raster::sortActive()
{
    // A stable sort by x (equal x keeps its order); after a row's steps the list is
    // nearly sorted, so an insertion sort touches each edge about once.
    ActiveEdge** a = m_active.data();
    int32_t* xs = m_activeX.data();
    const size_t n = m_active.size();
    for (size_t i = 1; i < n; ++i) {
        const int32_t x = xs[i];
        if (xs[i - 1] <= x)
            continue;
        ActiveEdge* e = a[i];
        size_t j = i;
        do {
            a[j] = a[j - 1];
            xs[j] = xs[j - 1];
            --j;
        } while (j > 0 && xs[j - 1] > x);
        a[j] = e;
        xs[j] = x;
    }
}

// ---------------------------------------------------------------------------------
// Flush
// ---------------------------------------------------------------------------------

void Raster::flush()
{
    // Serials are unique across rasters, so a remembered (raster, serial) pair can never
    // be taken for another raster's flush.
    static std::atomic<uint32_t> flushCounter{0};
    m_flushSerial = ++flushCounter;
    selectRoutines(destValid);
    if (hasTarget && m_minY <= m_maxY && !m_rowEdges.empty()) {
        int32_t first = std::max<int32_t>(deviceClip.ymin, floorTo(m_minY, factor));
        int32_t last = std::min<int32_t>(deviceClip.ymax, ceilTo(m_maxY, factor));
        // A pixel row never has more runs than sub-pixel columns, so merged spans
        // cannot outgrow the run pool.
        m_recordSpans = factor > 1 && !splitRunsPerSubRow &&
                        int64_t(deviceClip.xmax) - deviceClip.xmin <=
                            int64_t(CoverageRunPool::kMaxBlocks) * CoverageRunPool::kBlockRuns;
        m_recorder.clear();
        m_rowsRepeated = 0;
        m_canRepeat = factor == 1 && repeatRows && rowsCopyable() &&
                      (format == kFormat24 || format == kFormat32 || format == kFormat32Alpha);
        // Edges starting above the clip wait in the first bucket.
        for (int32_t y = first; y < last; ++y) {
            m_y = y;
            activateBucket(y);
            sortActive();
            processRow(y);
            if (m_rowRepeats) {
                if ((y & 31) == 0 && serviceHook)
                    serviceHook(serviceContext);
                y = repeatRow(y, last); // the rows copied from it call the hook themselves
                continue;
            }
            if (factor > 1 && (y & (factor - 1)) == factor - 1) {
                if (m_recordSpans)
                    resolveRecordedRow(y / factor);
                else
                    resolveRow(y / factor);
                m_runs.rewindToFirst();
                m_firstRun = nullptr;
                m_runCursor = nullptr;
            }
            if ((y & 31) == 0 && serviceHook)
                serviceHook(serviceContext);
        }
    }
    freeActiveEdges();
    m_firstRun = m_runCursor = nullptr;
    m_runs.rewind();
    m_recorder.release();
    m_columns.release();
    freeErrorRows();
    for (ColorSource* s = m_activeHead; s;) {
        ColorSource* n = s->activeNext;
        s->count = 0;
        s->activeNext = s->activePrev = nullptr;
        s = n;
    }
    m_activeHead = m_activeTail = nullptr;
}

// Copies row y's spans to the rows below it while nothing would draw them differently:
// no edge starts or ends and every edge is vertical. Returns the last row done.
int32_t Raster::repeatRow(int32_t y, int32_t last)
{
    if (m_edgesEnded)
        return y; // row y + 1 lacks edges that row y had
    int32_t end = last; // rows before end are copies
    for (const ActiveEdge* e : m_active) {
        if (!e->holdsX())
            return y;
        end = std::min(end, e->endY);
    }
    const int64_t buckets = int64_t(m_rowEdges.size());
    int32_t r = y + 1;
    const int32_t bytes = bitsPerPixel(format) / 8;
    const uint8_t* from = rowAddress(y);
    for (; r < end; ++r) {
        const int64_t bucket = int64_t(r) - deviceClip.ymin;
        if (bucket < buckets && m_rowEdges[size_t(bucket)])
            break;
        uint8_t* to = rowAddress(r);
        for (int i = 0; i < m_repeatSpans; ++i) {
            const int64_t offset = (int64_t(m_repeatX[2 * i]) + xOffset) * bytes;
            std::memcpy(to + offset, from + offset, size_t(m_repeatX[2 * i + 1] - m_repeatX[2 * i]) * size_t(bytes));
        }
        if ((r & 31) == 0 && serviceHook)
            serviceHook(serviceContext);
    }
    if (r - 1 > y) {
        // Edges ending on row r leave the list as the walk of row r - 1 would have
        // dropped them.
        stepActive(r);
        m_rowsRepeated += r - 1 - y;
    }
    m_y = r - 1;
    return r - 1;
}

void Raster::processRow(int32_t y)
{
    m_rowRepeats = m_canRepeat;
    m_repeatSpans = 0;
    if (factor == 1) {
        setRow(y);
    } else if (!m_recordSpans) {
        if (!m_firstRun) {
            m_firstRun = m_runs.take();
            if (m_firstRun) {
                m_firstRun->x0 = deviceClip.xmin;
                m_firstRun->x1 = deviceClip.xmax;
                m_firstRun->next = nullptr;
            }
        }
        m_runCursor = m_firstRun;
    }
    // Sources never stay active across rows.
    for (ColorSource* s = m_activeHead; s;) {
        ColorSource* n = s->activeNext;
        s->count = 0;
        s->activeNext = s->activePrev = nullptr;
        s = n;
    }
    m_activeHead = m_activeTail = nullptr;

    ActiveEdge* const* a = m_active.data();
    const size_t n = m_active.size();
    // The crossings first, then the steps to the next row: kept apart, each loop's
    // branches follow patterns of their own (whether a crossing starts or ends a fill,
    // how many steps a curve takes), which the processor predicts far better than the
    // two mixed.
    // Each edge's first source is fetched while the edge before is handled: whether a
    // crossing starts or ends a fill is hard to predict, and after a wrong guess the
    // next crossing then waits for one load instead of a chain of them.
    if (n > 0) {
        const ActiveEdge* e = a[0];
        ColorSource* source = e->source1;
        for (size_t i = 1; i < n; ++i) {
            const ActiveEdge* following = a[i];
            ColorSource* followingSource = following->source1;
            edgeEvent(*e, source);
            e = following;
            source = followingSource;
        }
        edgeEvent(*e, source);
        // A fill whose outline is not closed stays on after the row's last crossing. It
        // covers the sources below it there, whose own ends were hidden by it, so the
        // rest of the row is painted with it; otherwise those pixels would keep whatever
        // the surface held before.
        if (m_activeHead)
            emit(deviceClip.xmax);
    }
    stepActive(y + 1);
}

// Its own function: the curve steps get registers of their own rather than those the
// event loop's many paths leave over.
[[gnu::noinline]] void Raster::stepActive(int32_t nextY)
{
    ActiveEdge** a = m_active.data();
    int32_t* xs = m_activeX.data();
    const size_t n = m_active.size();
    // Edges that end on this row leave the list as it is walked.
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        ActiveEdge* e = a[i];
        if (nextY < e->endY) {
            e->stepTo(nextY);
            xs[kept] = e->x;
            a[kept++] = e;
        } else {
            returnActiveEdge(e);
        }
    }
    m_edgesEnded = kept != n;
    m_active.resize(kept);
    m_activeX.resize(kept);
}

// ---------------------------------------------------------------------------------
// Edge events and the active source list
// ---------------------------------------------------------------------------------

bool Raster::clipChainActive(const ColorSource* link)
{
    int guard = 0;
    while (link && link != ColorSource::kClipChainEnd) {
        if (link->count == 0)
            return false;
        link = link->clipLink;
        if (++guard > 4096)
            return false; // a looped chain enables nothing
    }
    return true;
}

[[gnu::always_inline]] inline void Raster::edgeEvent(const ActiveEdge& e, ColorSource* s)
{
    switch (e.eventKind) {
    case kEdgeEvenOdd:
        toggle(s, e.x);
        return;
    case kEdgeWinding: {
        if (!s)
            return;
        if (s->count == 0) {
            insertSource(s, e.x);
            s->count = e.direction;
        } else if (s->count == -e.direction) {
            removeSource(s, e.x);
        } else {
            s->count = int8_t(s->count + e.direction);
        }
        return;
    }
    default:
        toggle(s, e.x);
        toggle(e.source2, e.x);
        return;
    }
}

[[gnu::always_inline]] inline void Raster::toggle(ColorSource* s, int32_t x)
{
    if (!s)
        return;
    if (s->count != 0)
        removeSource(s, x);
    else
        insertSource(s, x);
}

[[gnu::always_inline]] inline void Raster::removeSource(ColorSource* s, int32_t x)
{
    bool visible = true;
    for (ColorSource* a = s->activePrev; a; a = a->activePrev) {
        if (a->isOpaque()) {
            visible = false;
            break;
        }
    }
    if (visible)
        emit(x);
    (s->activePrev ? s->activePrev->activeNext : m_activeHead) = s->activeNext;
    (s->activeNext ? s->activeNext->activePrev : m_activeTail) = s->activePrev;
    s->activeNext = s->activePrev = nullptr;
    s->count = 0;
}

[[gnu::always_inline]] inline void Raster::insertSource(ColorSource* s, int32_t x)
{
    // The first source with a smaller depth; an equal depth goes below the existing one.
    ColorSource* before = m_activeHead;
    bool visible = true;
    while (before && before->depth >= s->depth) {
        visible &= !before->isOpaque();
        before = before->activeNext;
    }
    if (visible)
        emit(x);
    s->activeNext = before;
    s->activePrev = before ? before->activePrev : m_activeTail;
    (s->activePrev ? s->activePrev->activeNext : m_activeHead) = s;
    (before ? before->activePrev : m_activeTail) = s;
    s->count = 1;
}

// Every visible crossing ends a span. The common case (a supersampled row's spans
// recorded) stays inline in the event loop; the others are called.
[[gnu::always_inline]] inline void Raster::emit(int32_t x)
{
    int32_t start = m_spanStart;
    m_spanStart = x;
    if (!m_activeHead || start >= x)
        return;
    if (m_recordSpans)
        recordCoverage(start, x);
    else
        emitUnrecorded(start, x);
}

[[gnu::always_inline]] inline void Raster::recordCoverage(int32_t x0, int32_t x1)
{
    // Only what lies inside the clip takes part in the row's runs.
    x0 = std::max(x0, deviceClip.xmin);
    x1 = std::min(x1, deviceClip.xmax);
    if (x0 >= x1)
        return;
    const int subRow = m_y & (factor - 1);
    ColorSource* top = m_activeHead;
    // An opaque, unclipped solid colour on top hides everything below it: the common
    // list. A translucent one with nothing below is the next most common (a shape drawn
    // over the background). Tested in one go, without a branch per condition.
    const bool plain = ((uintptr_t(top->clipLink) | uintptr_t(top->layers) | top->type) == 0) &
                       ((top->mode == 0) | (top->activeNext == nullptr));
    if (plain) [[likely]] {
        m_recorder.addSingle(subRow, x0, x1, top, uint8_t(uint8_t(top->mode != 0) << 1),
                             packWidePixel(top->colour));
        return;
    }
    recordList(subRow, x0, x1);
}

[[gnu::noinline]] void Raster::recordList(int subRow, int32_t x0, int32_t x1)
{
    const int limit = version >= 8 ? CoverageRun::kMaxSources : 12;
    ColorSource** list = m_recorder.listSpace(subRow, limit);
    if (!list)
        return;
    int n = 0;
    bool full = false;
    uint8_t perPixel = 0, composite = 0, special = 0;
    for (ColorSource* s = m_activeHead; s; s = s->activeNext) {
        if (!sourceVisible(s))
            continue;
        if (n < limit) {
            list[n++] = s;
        } else {
            list[limit - 1] = s;
            full = true;
        }
        perPixel |= uint8_t(s->type != kSourceSolid);
        if (s->mode == 0)
            break;
        composite = 1;
        special |= uint8_t(s->type == kSourceGlyphRun || s->layers);
    }
    if (n == 0)
        return;
    if (full) {
        // Overwritten entries leave the list: its flags are those of what it holds.
        perPixel = composite = special = 0;
        for (int i = 0; i < n; ++i) {
            const ColorSource* s = list[i];
            if (s->type != kSourceSolid)
                perPixel = 1;
            if (s->mode != 0) {
                composite = 1;
                if (s->type == kSourceGlyphRun || s->layers)
                    special = 1;
            }
        }
    }
    // Solid colours put over each other give the list one colour for every pixel.
    WidePixel colour{};
    if (!perPixel && !special) {
        colour = list[n - 1]->colour;
        for (int k = n - 2; k >= 0; --k)
            sourceOverPixel(list[k]->colour, colour);
    }
    m_recorder.addSpan(subRow, x0, x1, n, perPixel, composite, special, packWidePixel(colour));
}

void Raster::emitPixels(int32_t x0, int32_t x1)
{
    x0 = std::max(x0, pixelClip.xmin);
    x1 = std::min(x1, pixelClip.xmax);
    if (x0 >= x1)
        return;
    ColorSource* list[kMaxSpanSources];
    int n = 0;
    for (ColorSource* s = m_activeHead; s; s = s->activeNext) {
        if (!sourceVisible(s))
            continue;
        list[n < kMaxSpanSources ? n++ : kMaxSpanSources - 1] = s;
        if (s->mode == 0)
            break;
    }
    if (n == 0)
        return;
    if (list[0]->mode == 0) {
        if (m_rowRepeats)
            noteRepeatableSpan(*list[0], x0, x1);
        list[0]->paintSpan(*list[0], x0, x1);
    } else {
        m_rowRepeats = false; // put over what the rows hold, which may differ
        compositeSpan(x0, x1, list, n);
    }
}

void Raster::noteRepeatableSpan(const ColorSource& s, int32_t x0, int32_t x1)
{
    const bool same = !s.layers && ((s.type == kSourceSolid && (s.paintSpan == solidFill32 || s.paintSpan == solidFill24)) ||
                                    (s.type == kSourceGradient && s.paintSpan == gradientPaintSpan &&
                                     s.gradient && s.gradient->rowsRepeat()));
    if (!same || m_repeatSpans == kMaxRepeatSpans) {
        m_rowRepeats = false;
        return;
    }
    m_repeatX[2 * m_repeatSpans] = x0;
    m_repeatX[2 * m_repeatSpans + 1] = x1;
    ++m_repeatSpans;
}

[[gnu::noinline]] void Raster::emitUnrecorded(int32_t x0, int32_t x1)
{
    if (factor == 1)
        emitPixels(x0, x1);
    else
        emitCoverage(x0, x1);
}

} // namespace vx
