/*
 * Keeps observers in a doubly linked list headed in the collector: construction pushes at the
 * front, destruction unlinks.
 */
#include "runtime/CollectionObserver.h"

#include "runtime/GC.h"
#include "runtime/SizeClassHeap.h"

namespace vx {

void* CollectionObserver::operator new(size_t size)
{
    void* p = memAlloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void CollectionObserver::operator delete(void* p) { memFree(p); }

CollectionObserver::CollectionObserver(GC* gc) : m_gc(gc)
{
    if (!m_gc)
        return;
    m_next = m_gc->m_observers;
    if (m_next)
        m_next->m_prev = this;
    m_gc->m_observers = this;
}

CollectionObserver::~CollectionObserver() { unregister(); }

void CollectionObserver::unregister()
{
    // A null collector marks an observer that is already unlinked or never was linked, so the
    // destructor may follow an explicit unregister.
    if (!m_gc)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    else if (m_gc->m_observers == this)
        m_gc->m_observers = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    m_next = m_prev = nullptr;
    m_gc = nullptr;
}

}  // namespace vx
