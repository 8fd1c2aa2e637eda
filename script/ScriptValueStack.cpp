/*
 * Grows the operand stack by moving it to a larger block, and clears the items it gives up. The
 * collector scans the whole capacity, not just the items below the count, so each word of the
 * block must be valid. A reference from top or at does not survive a push that grows.
 */
#include "script/ScriptValueStack.h"

#include "runtime/SizeClassHeap.h"

#include <cstring>

namespace vx {

ScriptValueStack::ScriptValueStack(GC* gc) : ScanRoot(gc, nullptr, 0) {}

ScriptValueStack::~ScriptValueStack()
{
    clear();
    memFree(m_items);
}

bool ScriptValueStack::grow(uint32_t capacity)
{
    if (capacity <= m_capacity || capacity > kMaxCapacity)
        return false;
    auto* items = static_cast<ScriptValue*>(memAlloc(size_t(capacity) * sizeof(ScriptValue)));
    if (!items)
        return false;
    for (uint32_t i = 0; i < capacity; ++i)
        items[i].makeUndefined();
    if (m_count)
        std::memcpy(static_cast<void*>(items), m_items, size_t(m_count) * sizeof(ScriptValue));
    // The new block is scanned before the old one goes, so no item is ever unrooted.
    set(items, size_t(capacity) * sizeof(ScriptValue));
    memFree(m_items);
    m_items = items;
    m_capacity = capacity;
    return true;
}

bool ScriptValueStack::pushGrowing(ScriptValue value)
{
    // Doubling from 128 reaches 2^26 exactly; the next step, 2^27, is refused by grow and the push
    // fails.
    uint32_t capacity = m_capacity == 0 ? kInitialCapacity : m_capacity * 2;
    if (!grow(capacity))
        return false;
    m_items[m_count++] = value;
    return true;
}

void ScriptValueStack::truncate(uint32_t count)
{
    while (m_count > count)
        m_items[--m_count].makeUndefined();
}

}  // namespace vx
