#pragma once

// A small open-addressing table keyed by atoms, used for hook tables, text-field bindings
// and registered classes. Keys are atom addresses (0 empty, 1 deleted); values are one word
// each, a pointer or a value word as the table's user decides. Case-insensitive lookups
// match keys through their case-folded twins.

#include "runtime/GC.h"
#include "script/ScriptValue.h"

#include <cstdint>

namespace vx {

class AtomTable : public GCObject {
public:
    struct Entry {
        uintptr_t key;
        uintptr_t value;
    };

    // A table of at least capacity entries (a power of two, at least 2) on the collector;
    // null when memory is exhausted.
    static AtomTable* create(GC* gc, uint32_t capacity);
    ~AtomTable() override;

    // The index where the atom is or would go; -1 only when a table could not grow and is
    // full.
    int64_t probe(ScriptValue atom, bool caseSensitive) const;
    bool get(ScriptValue atom, uintptr_t& value, bool caseSensitive) const;
    // False only when the table is full and could not grow.
    bool put(ScriptValue atom, uintptr_t value, bool caseSensitive);
    // Values are counted objects: the entry holds a reference.
    bool putCounted(ScriptValue atom, CountedObject* object, bool caseSensitive);
    bool remove(ScriptValue atom, bool caseSensitive);
    bool removeReleasing(ScriptValue atom, bool caseSensitive);
    bool rehash();
    void clear();
    void releaseAll();
    // The next live value from the cursor (which starts at 0); 0 at the end.
    uintptr_t nextValue(uint32_t& cursor) const;

    uint32_t capacity() const { return m_capacity; }
    uint32_t used() const { return m_used; }
    uint32_t deleted() const { return m_deleted; }

private:
    AtomTable() = default;
    Entry* m_entries = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_deleted = 0;
};

}  // namespace vx
