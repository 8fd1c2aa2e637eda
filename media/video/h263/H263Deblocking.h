#pragma once

// The H.263 deblocking post-filter: the edges of the 8x8 blocks inside the picture are
// smoothed with a strength taken from the macroblocks' quantisers. On machines with more
// than one processor each phase (horizontal edges, then vertical edges) is split between
// the calling thread and a worker; the two halves touch disjoint rows or columns.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vx::video {

// A thread that runs one job at a time for its owner. The owner waits for every job it
// starts before it touches the job's data again, and the destructor joins the thread, so
// a worker never outlives the frames its owner hands it.
class DeblockWorker {
public:
    DeblockWorker();
    ~DeblockWorker();
    DeblockWorker(const DeblockWorker&) = delete;
    DeblockWorker& operator=(const DeblockWorker&) = delete;

    void start(std::function<void()> job);
    void wait();

    // Whether splitting is worth a worker: more than one processor (read once).
    static bool useful();

private:
    void main();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

struct DeblockPlanes {
    uint16_t* y = nullptr;
    uint16_t* u = nullptr;
    uint16_t* v = nullptr;
};

struct DeblockGeometry {
    ptrdiff_t yStride = 0;
    ptrdiff_t uvStride = 0;
    int32_t mbColumns = 0;
    int32_t mbRows = 0;
};

// Filters the picture of source into destination (copied first when they differ). The
// quantisers are per macroblock; quantiser 0 leaves an edge unchanged. worker may be null.
void deblockFrame(const DeblockPlanes& source, const DeblockPlanes& destination, const DeblockGeometry& geometry,
                  const int32_t* quantizers, DeblockWorker* worker);

// One edge of four samples a, b | c, d with strength s. truncating: the divisions round
// toward zero (the plain filter); otherwise toward minus infinity (the vector filter).
void deblockEdge(int32_t& a, int32_t& b, int32_t& c, int32_t& d, int32_t strength, bool truncating);

// The strength of a quantiser (0 for 0).
int32_t deblockStrength(int32_t quantizer);

}  // namespace vx::video
