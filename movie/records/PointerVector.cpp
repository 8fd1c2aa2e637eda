/*
 * Holds untyped pointers in one contiguous heap block and replaces it with a larger one when an
 * insertion finds it full. Insertions call ensureRoom before they touch an item, so a refused
 * growth changes nothing. Only the block is freed here; the objects pointed to stay with the
 * caller.
 */
#include "movie/records/PointerVector.h"

#include <cstring>

#include "runtime/SizeClassHeap.h"

namespace vx {

PointerVector::PointerVector()
{
    ensureRoom(16);
}

bool PointerVector::ensureRoom(int32_t needed)
{
    if (needed <= m_capacity)
        return true;
    // One growth step; insertions ask for count + 1, which it always covers.
    int64_t capacity = ((int64_t(m_capacity) * 7) >> 5) * 8 + 8;
    // Keeps the byte size within a signed 32-bit value, which also makes the narrowing of the
    // capacity below exact.
    if (capacity > 0x7fffffff / int64_t(sizeof(void*)))
        return false;
    void** items = static_cast<void**>(memAlloc(size_t(capacity) * sizeof(void*)));
    if (!items)
        return false;
    if (m_count > 0)
        std::memcpy(items, m_items, size_t(m_count) * sizeof(void*));
    // The old block goes only once its items are copied.
    memFree(m_items);
    m_items = items;
    m_capacity = static_cast<int32_t>(capacity);
    return true;
}

void* PointerVector::item(int32_t index) const
{
    return (index < 0 || index >= m_count) ? nullptr : m_items[index];
}

int32_t PointerVector::append(void* item)
{
    if (!ensureRoom(m_count + 1))
        return -1;
    m_items[m_count] = item;
    return m_count++;
}

int32_t PointerVector::insertAt(int32_t index, void* item)
{
    if (index < 0 || index > m_count || !ensureRoom(m_count + 1))
        return 0;
    // The ranges overlap, hence memmove; at index == count it moves nothing.
    std::memmove(m_items + index + 1, m_items + index, size_t(m_count - index) * sizeof(void*));
    m_items[index] = item;
    ++m_count;
    return 1;
}

void* PointerVector::removeAt(int32_t index)
{
    if (index < 0 || index >= m_count)
        return nullptr;
    void* removed = m_items[index];
    std::memmove(m_items + index, m_items + index + 1, size_t(m_count - index - 1) * sizeof(void*));
    --m_count;
    return removed;
}

void PointerVector::clear()
{
    memFree(m_items);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

} // namespace vx
