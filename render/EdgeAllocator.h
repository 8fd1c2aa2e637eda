#pragma once

#include "render/Edge.h"

#include <memory>

namespace vx {

class SizeClassPool;

// The fixed-size allocator of edge records; one per player. Edges of a list are
// returned together when their owner drops them, and a page whose last edge is freed
// goes back to the page heap.
class EdgeAllocator {
public:
    EdgeAllocator();
    ~EdgeAllocator();
    EdgeAllocator(const EdgeAllocator&) = delete;
    EdgeAllocator& operator=(const EdgeAllocator&) = delete;

    // A cleared edge, or null when memory is out.
    Edge* alloc();
    void free(Edge* edge);
    // Frees every edge of a list linked through `next` and clears the head.
    void freeList(Edge*& head);

    // Test hook: refuse allocations after this many more (negative: never refuse).
    void failAfter(int count) { m_failAfter = count; }

private:
    std::unique_ptr<SizeClassPool> m_pool;
    int m_failAfter = -1;
};

} // namespace vx
