#pragma once

// The hash index of an object's slots: entries hold slot numbers (-1 empty, -2 deleted),
// probed from the address of the name's case-folded twin, so every spelling of a name that
// differs only in letter case probes the same sequence and one index serves both case
// rules.

#include "runtime/GC.h"
#include "script/PropertySlot.h"

#include <cstdint>

namespace vx {

class SlotIndex : public GCObject {
public:
    static constexpr int32_t kEmpty = -1;
    static constexpr int32_t kDeleted = -2;

    // An index of at least capacity entries (a power of two), beside the object; null when
    // memory is exhausted.
    static SlotIndex* create(const void* owner, uint32_t capacity);

    // The entry where the name is or would go.
    uint32_t probe(ScriptString* name, bool caseSensitive, const PropertySlot* slots) const;
    // The slot number of the name, or -1.
    int32_t lookup(ScriptString* name, bool caseSensitive, const PropertySlot* slots) const;
    // False when the index had to grow and could not (the slot stays findable by a scan
    // only when the caller drops the index).
    bool insert(int32_t slotNumber, bool caseSensitive, const PropertySlot* slots);
    // insert(slotNumber, true, slots) for a slot whose name no other slot holds (exactly):
    // the walk stops at the first empty entry without reading the slots it passes.
    bool insertAbsent(int32_t slotNumber, const PropertySlot* slots);
    // Asks the processor to bring in the entry where a walk for the name starts, ahead of an
    // insert or lookup of it that follows some work later.
    void prefetch(const ScriptString* name) const
    {
        const ScriptString* twin = name ? name->caseFoldedLink() : nullptr;
        __builtin_prefetch(&m_table[firstEntry(twin ? twin : name, m_capacity - 1)], 1);
    }
    bool remove(ScriptString* name, bool caseSensitive, const PropertySlot* slots);
    bool rebuild(const PropertySlot* slots);
    // Empties the index and inserts slots 0..count-1 that hold a name.
    bool refill(const PropertySlot* slots, uint32_t count);

    uint32_t capacity() const { return m_capacity; }
    uint32_t used() const { return m_used; }
    uint32_t deleted() const { return m_deleted; }

private:
    SlotIndex() = default;
    // The first entry of a walk for the twin: its address mixed by a multiply. Records of
    // one size lie a fixed distance apart, so the low bits of their addresses alone would
    // start the walks of many names on a few entries and make long runs of taken entries.
    static uint32_t firstEntry(const ScriptString* twin, uint32_t mask)
    {
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(twin)) * 0x9E3779B97F4A7C15u;
        return static_cast<uint32_t>(h >> 32) & mask;
    }
    int32_t* m_table = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_deleted = 0;
};

}  // namespace vx
