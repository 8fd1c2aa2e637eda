/*
 * Smooths block edges of a decoded picture in place, after copying it to the destination if that
 * is a different set of planes. deblockFrame first filters across horizontal edges and then, once
 * those are finished, across vertical ones, since the second phase works on the results of the
 * first. Each phase may hand its first half to a DeblockWorker and must wait for it before going
 * on. The worker's owner and thread share a job and two flags under one mutex, and one condition
 * variable signals both directions.
 */
#include "media/video/h263/H263Deblocking.h"

#include "media/video/CpuFeatures.h"
#include "platform/ThreadStart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vx::video {

// ----------------------------------------------------------------------------
// Worker
// ----------------------------------------------------------------------------

DeblockWorker::DeblockWorker()
{
    // The thread starts in the constructor body, when the mutex and flags that main() uses at once
    // are already built.
    platform::startThread(m_thread, [this] { main(); });
}

DeblockWorker::~DeblockWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is set under the mutex so that a thread about to sleep cannot miss the
        // notification.
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Holds a single job: a second start before wait() would replace a job not yet taken.
void DeblockWorker::start(std::function<void()> job)
{
    // Without a thread of its own (the system gave none) the job runs here.
    if (!m_thread.joinable()) {
        job();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_busy = true;
    }
    m_changed.notify_all();
}

// Returns at once when nothing is pending, which includes a job that start() ran itself.
void DeblockWorker::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
}

void DeblockWorker::main()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_busy; });
        if (m_busy) {
            std::function<void()> job = std::move(m_job);
            // The job runs unlocked while m_busy stays true, so wait() keeps blocking until the
            // job is finished and not merely taken.
            lock.unlock();
            job();
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
            // Going round again tests m_busy before m_quit, so a job handed over just before
            // destruction still runs.
            continue;
        }
        if (m_quit)
            return;
    }
}

bool DeblockWorker::useful()
{
    // hardware_concurrency() may answer 0 when the count is unknown; that counts as a single
    // processor.
    static const bool many = std::thread::hardware_concurrency() > 1;
    return many;
}

// ----------------------------------------------------------------------------
// The filter
// ----------------------------------------------------------------------------

int32_t deblockStrength(int32_t quantizer)
{
    static const uint8_t kStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4,  4,  5,  5,  6,  6,  7,  7,
                                          7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};
    return quantizer >= 0 && quantizer < 32 ? kStrength[quantizer] : 0;
}

// The correction grows with the step up to the strength, then shrinks to nothing at twice the
// strength, so strong picture edges survive. With 100, 100 | 120, 120 and strength 5, sum is 60,
// delta 7 and d1 is 7 - 4 = 3. The inner samples become 103 and 117, and the outer ones move by
// half of d1, rounded down, to 101 and 119.
void deblockEdge(int32_t& a, int32_t& b, int32_t& c, int32_t& d, int32_t strength, bool truncating)
{
    int32_t sum = a - 4 * b + 4 * c - d;
    // The two roundings differ for negative sums: -60 gives -7 by division and -8 by shift.
    int32_t delta = truncating ? sum / 8 : sum >> 3;
    int32_t magnitude = std::abs(delta);
    int32_t d1 = std::max(0, magnitude - std::max(0, 2 * (magnitude - strength)));
    if (delta < 0)
        d1 = -d1;
    int32_t half = std::abs(d1) / 2;
    int32_t outer = truncating ? (a - d) / 4 : (a - d) >> 2;
    int32_t d2 = std::clamp(outer, -half, half);
    b = std::clamp(b + d1, 0, 255);
    c = std::clamp(c - d1, 0, 255);
    // No clamp is needed: d2 has the sign of a - d and is no larger, so both samples stay between
    // their old values.
    a -= d2;
    d += d2;
}

namespace {

// n positions across one edge: sample p is the first sample after the edge (c), step the
// distance across the edge, along the distance between positions.
void filterEdge(uint16_t* p, ptrdiff_t across, ptrdiff_t along, int32_t n, int32_t quantizer, bool truncating)
{
    int32_t strength = deblockStrength(quantizer);
    if (strength == 0)
        return;
    for (int32_t i = 0; i < n; ++i, p += along) {
        int32_t a = p[-2 * across], b = p[-across], c = p[0], d = p[across];
        deblockEdge(a, b, c, d, strength, truncating);
        p[-2 * across] = static_cast<uint16_t>(a);
        p[-across] = static_cast<uint16_t>(b);
        p[0] = static_cast<uint16_t>(c);
        p[across] = static_cast<uint16_t>(d);
    }
}

// Holds pointers only, so the planes, geometry and quantisers must outlive a job that uses them.
struct Pass {
    const DeblockPlanes* planes;
    const DeblockGeometry* g;
    const int32_t* q;
    bool vectorRounding;  // the eight-at-a-time passes round as the vector filter does
};

// Does no range check; callers that ask for the next row or column leave out the last one.
int32_t quantizerAt(const Pass& pass, int32_t mbx, int32_t mby) { return pass.q[mby * pass.g->mbColumns + mbx]; }

// Horizontal edges of macroblock rows first..last-1 (each with the edges below it).
void horizontalRows(const Pass& pass, int32_t first, int32_t last)
{
    const DeblockGeometry& g = *pass.g;
    bool trunc = !pass.vectorRounding;
    for (int32_t mby = first; mby < last; ++mby) {
        for (int32_t mbx = 0; mbx < g.mbColumns; ++mbx) {
            uint16_t* y = pass.planes->y + (mby * 16) * g.yStride + mbx * 16;
            filterEdge(y + 8 * g.yStride, g.yStride, 1, 16, quantizerAt(pass, mbx, mby), trunc);
            // An edge between macroblocks takes the quantiser of the one after it. Chroma has one
            // 8x8 block per macroblock, so it has only this edge.
            int32_t below = quantizerAt(pass, mbx, mby + 1);
            filterEdge(y + 16 * g.yStride, g.yStride, 1, 16, below, trunc);
            ptrdiff_t chroma = (mby * 8 + 8) * g.uvStride + mbx * 8;
            filterEdge(pass.planes->u + chroma, g.uvStride, 1, 8, below, trunc);
            filterEdge(pass.planes->v + chroma, g.uvStride, 1, 8, below, trunc);
        }
    }
}

void verticalColumns(const Pass& pass, int32_t first, int32_t last)
{
    const DeblockGeometry& g = *pass.g;
    bool trunc = !pass.vectorRounding;
    for (int32_t mbx = first; mbx < last; ++mbx) {
        for (int32_t mby = 0; mby < g.mbRows; ++mby) {
            uint16_t* y = pass.planes->y + (mby * 16) * g.yStride + mbx * 16;
            filterEdge(y + 8, 1, g.yStride, 16, quantizerAt(pass, mbx, mby), trunc);
            int32_t right = quantizerAt(pass, mbx + 1, mby);
            filterEdge(y + 16, 1, g.yStride, 16, right, trunc);
            ptrdiff_t chroma = (mby * 8) * g.uvStride + mbx * 8 + 8;
            filterEdge(pass.planes->u + chroma, 1, g.uvStride, 8, right, trunc);
            filterEdge(pass.planes->v + chroma, 1, g.uvStride, 8, right, trunc);
        }
    }
}

void copyPlane(const uint16_t* from, uint16_t* to, ptrdiff_t stride, int32_t width, int32_t height)
{
    // Copies line by line so that the samples between the picture and the next stride stay as they
    // were.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(to + stride * row, from + stride * row, static_cast<size_t>(width) * sizeof(uint16_t));
}

}  // namespace

void deblockFrame(const DeblockPlanes& source, const DeblockPlanes& destination, const DeblockGeometry& g,
                  const int32_t* quantizers, DeblockWorker* worker)
{
    if (source.y != destination.y) {
        copyPlane(source.y, destination.y, g.yStride, g.mbColumns * 16, g.mbRows * 16);
        copyPlane(source.u, destination.u, g.uvStride, g.mbColumns * 8, g.mbRows * 8);
        copyPlane(source.v, destination.v, g.uvStride, g.mbColumns * 8, g.mbRows * 8);
    }
    Pass pass{&destination, &g, quantizers, simdLevel() >= SimdLevel::Sse2};

    // Horizontal edges: every macroblock row but the last with the edges below it, split
    // between the worker and this thread; then the inner luma edges of the last row.
    int32_t split = worker ? (g.mbRows - 1) / 2 : 0;
    // The job refers to pass on this stack frame, so wait() must come before the function moves
    // on. With 18 rows the worker takes 0 to 7, this thread 8 to 16, and row 17 follows below.
    if (split > 0)
        worker->start([&pass, split] { horizontalRows(pass, 0, split); });
    horizontalRows(pass, split, g.mbRows - 1);
    if (split > 0)
        worker->wait();
    {
        // The last row has no macroblock below whose quantiser could be read. Its edges round
        // toward zero whatever vectorRounding says.
        int32_t mby = g.mbRows - 1;
        for (int32_t mbx = 0; mbx < g.mbColumns; ++mbx)
            filterEdge(destination.y + (mby * 16 + 8) * g.yStride + mbx * 16, g.yStride, 1, 16,
                       quantizerAt(pass, mbx, mby), true);
    }

    // Vertical edges likewise by macroblock column.
    split = worker ? (g.mbColumns - 1) / 2 : 0;
    if (split > 0)
        worker->start([&pass, split] { verticalColumns(pass, 0, split); });
    verticalColumns(pass, split, g.mbColumns - 1);
    if (split > 0)
        worker->wait();
    {
        // Only the luma edge inside the last column remains, as its right side is the picture's
        // border.
        int32_t mbx = g.mbColumns - 1;
        for (int32_t mby = 0; mby < g.mbRows; ++mby)
            filterEdge(destination.y + (mby * 16) * g.yStride + mbx * 16 + 8, 1, g.yStride, 16,
                       quantizerAt(pass, mbx, mby), true);
    }
}

}  // namespace vx::video
