#pragma once
// A growable array of pointers (used by the text renderer's settings). Growth follows
// a fixed rule, capacity ((capacity * 7) >> 5) * 8 + 8: 0, 8, 16, 32, 64, 120, ...
// An allocation failure leaves the vector as it was and the insertion fails.

#include <cstdint>

namespace vx {

class PointerVector {
public:
    PointerVector();
    ~PointerVector() { clear(); }
    PointerVector(const PointerVector&) = delete;
    PointerVector& operator=(const PointerVector&) = delete;

    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    // The item, or null when index < 0 or >= count.
    void* item(int32_t index) const;
    // The new item's index, or -1 when no room could be made.
    int32_t append(void* item);
    // 1, or 0 when index < 0 or > count or no room could be made.
    int32_t insertAt(int32_t index, void* item);
    // The removed item, or null when index < 0 or >= count.
    void* removeAt(int32_t index);
    // Frees the storage; count and capacity become 0.
    void clear();

private:
    bool ensureRoom(int32_t needed);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    void** m_items = nullptr;
};

} // namespace vx
