/*
 * Finds a property's slot number by name through an open-addressing hash table that stores only
 * numbers, so the caller passes the slot array the names are read from. Lookup, insert and remove
 * share probe, which stops at a matching entry or at the first empty one. Removed entries stay
 * behind as markers until a rebuild or refill drops them. Live entries must keep pointing at slots
 * with unchanged names, or later walks and rebuilds go astray.
 */
#include "script/SlotIndex.h"

#include <cstring>
#include <new>

namespace vx {

namespace {

int32_t* allocTable(GC* gc, uint32_t capacity)
{
    auto* table = static_cast<int32_t*>(gc->alloc(size_t(capacity) * sizeof(int32_t), 0));
    // Bytes of 0xFF make each entry -1, which the walks take as empty.
    if (table)
        std::memset(table, 0xFF, size_t(capacity) * sizeof(int32_t));
    return table;
}

// Hashing starts from the folded name in both case modes, so spellings that differ only in case
// share one walk and a single table serves both.
ScriptString* twinOf(ScriptString* name)
{
    ScriptString* twin = name ? name->caseFoldedLink() : nullptr;
    return twin ? twin : name;
}

}  // namespace

SlotIndex* SlotIndex::create(const void* owner, uint32_t capacity)
{
    // The size must be a power of two because the walks wrap with capacity - 1 as a mask; a
    // request for 100 gives 128.
    uint32_t size = 2;
    while (size < capacity && size < (1u << 28))
        size *= 2;
    void* memory = gcAllocBeside(sizeof(SlotIndex), owner, 0);
    if (!memory)
        return nullptr;
    auto* index = ::new (memory) SlotIndex();
    int32_t* table = allocTable(GC::ofObject(index), size);
    if (!table) {
        delete index;
        return nullptr;
    }
    GC::recordStore(&index->m_table, table);
    index->m_table = table;
    index->m_capacity = size;
    return index;
}

uint32_t SlotIndex::probe(ScriptString* name, bool caseSensitive, const PropertySlot* slots) const
{
    ScriptString* h = twinOf(name);
    uint32_t mask = m_capacity - 1;
    uint32_t p = firstEntry(h, mask);
    uint32_t step = 7;
    // Twice the capacity of growing steps visits every entry; the index always keeps empty
    // entries, so the walk ends at one of them at the latest.
    for (uint64_t n = 0; n < uint64_t(m_capacity) * 2; ++n) {
        int32_t e = m_table[p];
        if (e == kEmpty)
            return p;
        if (e != kDeleted) {
            ScriptString* slotName = slots[e].atom();
            if (slotName == name)
                return p;
            if (!caseSensitive && slotName && name && twinOf(slotName) == h)
                return p;
        }
        p = (p + step) & mask;
        ++step;
    }
    return p;
}

int32_t SlotIndex::lookup(ScriptString* name, bool caseSensitive, const PropertySlot* slots) const
{
    int32_t e = m_table[probe(name, caseSensitive, slots)];
    return e < 0 ? kEmpty : e;
}

bool SlotIndex::insert(int32_t slotNumber, bool caseSensitive, const PropertySlot* slots)
{
    // Rebuilds before the table is four fifths full: with 8 entries, 6 may be in use and the
    // seventh insert triggers it (7 * 5 >= 32). The used count includes removed entries, as they
    // lengthen walks too.
    if ((uint64_t(m_used) + 1) * 5 >= uint64_t(m_capacity) * 4 && !rebuild(slots))
        return false;
    uint32_t p = probe(slots[slotNumber].atom(), caseSensitive, slots);
    if (m_table[p] == kEmpty)
        ++m_used;
    m_table[p] = slotNumber;
    return true;
}

bool SlotIndex::insertAbsent(int32_t slotNumber, const PropertySlot* slots)
{
    // The caller must know the name is absent: names are not compared, so a duplicate would get a
    // second entry.
    if ((uint64_t(m_used) + 1) * 5 >= uint64_t(m_capacity) * 4 && !rebuild(slots))
        return false;
    // probe's walk: no entry holds the name, so it ends at the first empty one.
    const uint32_t mask = m_capacity - 1;
    uint32_t p = firstEntry(twinOf(slots[slotNumber].atom()), mask);
    uint32_t step = 7;
    for (uint64_t n = 0; n < uint64_t(m_capacity) * 2 && m_table[p] != kEmpty; ++n) {
        p = (p + step) & mask;
        ++step;
    }
    if (m_table[p] == kEmpty)
        ++m_used;
    m_table[p] = slotNumber;
    return true;
}

bool SlotIndex::remove(ScriptString* name, bool caseSensitive, const PropertySlot* slots)
{
    uint32_t p = probe(name, caseSensitive, slots);
    if (m_table[p] == kEmpty)
        return false;
    // Marking it empty would end the walks of names placed beyond this entry. m_used stays as it
    // is, since the entry is still occupied for probing.
    m_table[p] = kDeleted;
    ++m_deleted;
    return true;
}

bool SlotIndex::rebuild(const PropertySlot* slots)
{
    // With at least 5 removed entries, dropping them frees enough room at the same size; otherwise
    // the table doubles. Either way the inserts below stay under the limit and do not rebuild
    // again.
    uint32_t capacity = m_deleted > 4 ? m_capacity : m_capacity * 2;
    if (capacity > (1u << 28))
        return false;
    GC* gc = GC::ofObject(this);
    int32_t* table = allocTable(gc, capacity);
    if (!table)
        return false;
    int32_t* old = m_table;
    uint32_t oldCapacity = m_capacity;
    GC::recordStore(&m_table, table);
    m_table = table;
    m_capacity = capacity;
    m_used = 0;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        // Exact matching keeps names that differ only in case as separate entries.
        if (old[i] >= 0)
            insert(old[i], true, slots);
    }
    gc->free(old);
    return true;
}

bool SlotIndex::refill(const PropertySlot* slots, uint32_t count)
{
    std::memset(m_table, 0xFF, size_t(m_capacity) * sizeof(int32_t));
    m_used = 0;
    m_deleted = 0;
    // An insert may enlarge the table on the way. If that fails, the index is left holding only
    // the slots before i.
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i].isNamed() && !insert(static_cast<int32_t>(i), true, slots))
            return false;
    }
    return true;
}

}  // namespace vx
