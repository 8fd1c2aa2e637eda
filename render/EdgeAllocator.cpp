/*
 * Hands out edge records from a pool sized for Edge and takes them back singly or as a whole list.
 */
#include "render/EdgeAllocator.h"

#include "runtime/SizeClassHeap.h"

#include <new>

namespace vx {

EdgeAllocator::EdgeAllocator() : m_pool(std::make_unique<SizeClassPool>(uint32_t(sizeof(Edge)))) {}

EdgeAllocator::~EdgeAllocator() = default;

Edge* EdgeAllocator::alloc()
{
    if (m_failAfter == 0)
        return nullptr;
    if (m_failAfter > 0)
        --m_failAfter;
    void* p = m_pool->alloc();
    return p ? new (p) Edge() : nullptr;
}

void EdgeAllocator::free(Edge* edge)
{
    if (edge)
        m_pool->free(edge);
}

void EdgeAllocator::freeList(Edge*& head)
{
    while (head) {
        // The link lies inside the record, so it is read before the record is freed.
        Edge* next = head->next;
        m_pool->free(head);
        head = next;
    }
}

} // namespace vx
