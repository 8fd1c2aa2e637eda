/*
 * Links each weak handle into a doubly linked list headed in its collector, so that destruction
 * unlinks it without a search.
 */
#include "runtime/WeakHandle.h"

#include "runtime/GC.h"
#include "runtime/SizeClassHeap.h"

namespace vx {

void* WeakHandle::operator new(size_t size)
{
    void* p = memAlloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void WeakHandle::operator delete(void* p) { memFree(p); }

WeakHandle::WeakHandle(GC* gc, const void* target) : m_target(const_cast<void*>(target)), m_gc(gc)
{
    if (!m_gc)
        return;
    // Inserting at the head leaves m_prev null, which the destructor takes as the sign of a
    // possible list head.
    m_next = m_gc->m_weakHandles;
    if (m_next)
        m_next->m_prev = this;
    m_gc->m_weakHandles = this;
    if (target)
        m_gc->noteWeakTarget(target);
}

WeakHandle::~WeakHandle()
{
    if (!m_gc)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    else if (m_gc->m_weakHandles == this)
        m_gc->m_weakHandles = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
}

void WeakHandle::setTarget(const void* target)
{
    m_target = const_cast<void*>(target);
    // The handle stays linked whatever its target; a null target is stored without notifying the
    // collector.
    if (m_gc && target)
        m_gc->noteWeakTarget(target);
}

}  // namespace vx
