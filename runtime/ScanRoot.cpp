#include "runtime/ScanRoot.h"

#include "runtime/Assert.h"
#include "runtime/GC.h"
#include "runtime/SizeClassHeap.h"

#include <cstring>

namespace vx {

void* ScanRoot::operator new(size_t size)
{
    // Zeroed, so that the slack of the block holds no stale words that would keep objects.
    void* p = memAlloc(size);
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0, memUsableSize(p) ? memUsableSize(p) : size);
    return p;
}

void ScanRoot::operator delete(void* p) { memFree(p); }

ScanRoot::ScanRoot(GC* gc) : m_gc(gc)
{
    // The record scans its own memAlloc block: an item's size, or its page run.
    VX_ASSERT(processPageHeap()->inArena(this));
    m_start = this;
    m_size = memUsableSize(this);
    link();
}

ScanRoot::ScanRoot(GC* gc, const void* start, size_t size) : m_gc(gc), m_start(start), m_size(size) { link(); }

ScanRoot::~ScanRoot() { unlink(); }

void ScanRoot::link()
{
    if (!m_gc)
        return;
    SpinLockHolder hold(m_gc->m_rootLock);
    m_prev = nullptr;
    m_next = m_gc->m_roots;
    if (m_next)
        m_next->m_prev = this;
    m_gc->m_roots = this;
}

void ScanRoot::unlink()
{
    if (!m_gc)
        return;
    SpinLockHolder hold(m_gc->m_rootLock);
    if (m_prev)
        m_prev->m_next = m_next;
    else if (m_gc->m_roots == this)
        m_gc->m_roots = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    m_next = m_prev = nullptr;
}

void ScanRoot::set(const void* start, size_t size)
{
    if (!m_gc) {
        m_start = start;
        m_size = size;
        return;
    }
    SpinLockHolder hold(m_gc->m_rootLock);
    m_start = start;
    m_size = size;
}

void ScanRoot::clear()
{
    unlink();
    m_start = nullptr;
    m_size = 0;
    m_gc = nullptr;
}

}  // namespace vx
