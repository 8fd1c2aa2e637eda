/*
 * Stores one-word values under atom addresses in a single collector-allocated array, settling
 * collisions by probing with a growing step. Lookups, insertions and removals go through the same
 * probe, which starts from the case-folded twin so that spellings differing only in case share a
 * sequence. A removal leaves a marker that keeps later entries reachable and still counts in
 * m_used until a rehash rebuilds the array. Insertion may rehash, so an index from probe does not
 * outlive a put.
 */
#include "script/AtomTable.h"

#include <cstring>
#include <new>

namespace vx {

namespace {

constexpr uintptr_t kEmptyKey = 0;
constexpr uintptr_t kDeletedKey = 1;

AtomTable::Entry* allocEntries(GC* gc, uint32_t capacity)
{
    return static_cast<AtomTable::Entry*>(
        gc->alloc(size_t(capacity) * sizeof(AtomTable::Entry), kGCCleared | kGCContainsPointers));
}

ScriptString* twinOf(uintptr_t key)
{
    auto* atom = reinterpret_cast<ScriptString*>(key);
    ScriptString* twin = atom ? atom->caseFoldedLink() : nullptr;
    return twin ? twin : atom;
}

}  // namespace

AtomTable* AtomTable::create(GC* gc, uint32_t capacity)
{
    // The size must be a power of two because probe wraps its index with capacity - 1. Asking for
    // 5 entries gives 8; doubling stops at 2^28.
    uint32_t size = 2;
    while (size < capacity && size < (1u << 28))
        size *= 2;
    void* memory = gcAllocWithExtra(sizeof(AtomTable), gc, 0);
    if (!memory)
        return nullptr;
    auto* table = ::new (memory) AtomTable();
    Entry* entries = allocEntries(gc, size);
    if (!entries) {
        delete table;
        return nullptr;
    }
    GC::recordStore(&table->m_entries, entries);
    table->m_entries = entries;
    table->m_capacity = size;
    return table;
}

AtomTable::~AtomTable() = default;

// Steps by 7, 8, 9 and so on, which can revisit entries, so the loop allows twice the capacity.
// With capacity 8 and start 3 the order is 3, 2, 2, 3, 5, 0, 4, 1, 7, 6: eight tries would miss
// two entries.
int64_t AtomTable::probe(ScriptValue atom, bool caseSensitive) const
{
    uintptr_t key = atom.content().word & ~ScriptValue::kTagMask;
    uintptr_t h = reinterpret_cast<uintptr_t>(twinOf(key));
    uint32_t mask = m_capacity - 1;
    uint32_t p = static_cast<uint32_t>(h >> 3) & mask;
    uint32_t step = 7;
    for (uint64_t n = 0; n < uint64_t(m_capacity) * 2; ++n) {
        uintptr_t k = m_entries[p].key;
        if (k == key || k == kEmptyKey)
            return p;
        // The marker must be ruled out before twinOf, which would otherwise read address 1 as a
        // string.
        if (!caseSensitive && key && k > kDeletedKey && reinterpret_cast<uintptr_t>(twinOf(k)) == h)
            return p;
        p = (p + step) & mask;
        ++step;
    }
    return -1;
}

bool AtomTable::get(ScriptValue atom, uintptr_t& value, bool caseSensitive) const
{
    int64_t p = probe(atom, caseSensitive);
    if (p < 0 || m_entries[p].key == kEmptyKey)
        return false;
    value = m_entries[p].value;
    return true;
}

bool AtomTable::put(ScriptValue atom, uintptr_t value, bool caseSensitive)
{
    // Keeps the array under four fifths full so that probes stay short. With capacity 8 the test
    // first holds at six used entries: 7 * 5 = 35 against 32.
    if ((uint64_t(m_used) + 1) * 5 >= uint64_t(m_capacity) * 4)
        rehash();  // a table that cannot grow keeps serving while it has room
    int64_t p = probe(atom, caseSensitive);
    if (p < 0)
        return false;
    Entry& entry = m_entries[p];
    if (entry.key == kEmptyKey)
        ++m_used;
    uintptr_t key = atom.content().word & ~ScriptValue::kTagMask;
    GC::recordStore(&entry.key, key);
    // On a case-insensitive match this replaces the stored spelling with the caller's. Both have
    // the same twin, so the entry stays on its sequence.
    entry.key = key;
    GC::recordStore(&entry.value, value);
    entry.value = value;
    return true;
}

bool AtomTable::putCounted(ScriptValue atom, CountedObject* object, bool caseSensitive)
{
    removeReleasing(atom, caseSensitive);
    if (object)
        object->addRef();
    if (put(atom, reinterpret_cast<uintptr_t>(object), caseSensitive))
        return true;
    // Nothing was stored, so the reference taken above is given back.
    if (object)
        object->release();
    return false;
}

bool AtomTable::remove(ScriptValue atom, bool caseSensitive)
{
    int64_t p = probe(atom, caseSensitive);
    if (p < 0 || m_entries[p].key == kEmptyKey)
        return false;
    m_entries[p].key = kDeletedKey;
    m_entries[p].value = 0;
    ++m_deleted;
    return true;
}

bool AtomTable::removeReleasing(ScriptValue atom, bool caseSensitive)
{
    int64_t p = probe(atom, caseSensitive);
    if (p < 0 || m_entries[p].key == kEmptyKey)
        return false;
    if (auto* object = reinterpret_cast<CountedObject*>(m_entries[p].value))
        object->release();
    m_entries[p].key = kDeletedKey;
    m_entries[p].value = 0;
    ++m_deleted;
    return true;
}

bool AtomTable::rehash()
{
    // With m_deleted above four the size stays, as leaving the markers behind makes room;
    // otherwise it doubles.
    uint32_t capacity = m_deleted > 4 ? m_capacity : m_capacity * 2;
    if (capacity > (1u << 28))
        return false;
    Entry* entries = allocEntries(GC::ofObject(this), capacity);
    if (!entries)
        return false;
    Entry* old = m_entries;
    uint32_t oldCapacity = m_capacity;
    // probe reads m_entries and m_capacity, so the new array must be in place before the loop
    // below re-inserts anything.
    GC::recordStore(&m_entries, entries);
    m_entries = entries;
    m_capacity = capacity;
    m_used = 0;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].key <= kDeletedKey)
            continue;
        // Case-sensitive re-insertion at the first empty entry of the key's sequence.
        int64_t p = probe(ScriptValue::fromPointer(reinterpret_cast<void*>(old[i].key), kTypeAtom), true);
        entries[p] = old[i];
        ++m_used;
    }
    GC::ofObject(this)->free(old);
    return true;
}

void AtomTable::clear()
{
    std::memset(static_cast<void*>(m_entries), 0, size_t(m_capacity) * sizeof(Entry));
    m_used = 0;
}

void AtomTable::releaseAll()
{
    for (uint32_t i = 0; i < m_capacity; ++i) {
        if (m_entries[i].key <= kDeletedKey)
            continue;
        auto* object = reinterpret_cast<CountedObject*>(m_entries[i].value);
        if (!object)
            break;
        object->release();
    }
    clear();
}

// The cursor is left one past the entry returned, so passing it back continues the walk. A rehash
// in between moves entries and spoils the cursor.
uintptr_t AtomTable::nextValue(uint32_t& cursor) const
{
    while (cursor < m_capacity) {
        const Entry& entry = m_entries[cursor++];
        if (entry.key > kDeletedKey)
            return entry.value;
    }
    return 0;
}

}  // namespace vx
