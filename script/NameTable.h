#pragma once

// The name table of a core player: every name of the script engine is an atom, a string
// interned here, so two names are the same exactly when their atoms are the same pointer.
// The table holds its atoms weakly: an atom nothing else references disappears at the
// next collection (the table's entry becomes deleted) and is interned afresh when needed.
// Index atoms ("0", "1", ...) are the exception: each stays until the first collection
// after the last time indexAtom gave it out, so arrays built again and again (a decoder
// reading message after message) do not intern their element names again after every
// collection.
//
// Matching follows the legacy rule: a name with units of 128 or more interned for a movie
// below version 6 and the same name from version 6 on are two atoms; 7-bit names are one.
// Case-insensitive matching (movies below version 7) goes through each atom's case-folded
// twin, the atom of its text with A-Z lowered.

#include "runtime/CollectionObserver.h"
#include "runtime/GC.h"
#include "runtime/ScanRoot.h"
#include "runtime/ScriptString.h"
#include "script/ScriptValue.h"

#include <cstdint>

namespace vx {

class NameTable final : public StringOwner {
public:
    static constexpr uint32_t kInitialCapacity = 1024;
    static constexpr uint32_t kInitialIndexCacheSize = 100;
    static constexpr int32_t kMaxCachedIndex = 999999;

    explicit NameTable(GC* gc);
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // Makes the table, the index-atom cache and the empty atom; false when memory is
    // exhausted (the table is then unusable).
    bool init(uint32_t capacity = kInitialCapacity);

    // Every interning returns an atom value; its pointer is null when memory ran out.
    // version is the movie version of the running code: it decides the legacy flag of new
    // atoms and the matching rule.
    ScriptValue internWide(const char16_t* text, int32_t version);
    ScriptValue internUnits(const char16_t* units, int32_t length, int32_t version);
    // The string itself becomes the atom when its text is new.
    ScriptValue internScriptString(ScriptString* string, int32_t version);
    // Below version 6 system-code-page bytes, from 6 UTF-8.
    ScriptValue internName(const char* text, int32_t version);
    // internUnits of a name's bytes, all 7-bit and none zero (one atom serves every
    // version), 1 to kRecentNameBytes of them: found again through a small cache of the
    // names interned this way, without widening and looking up their units, for decoders
    // that read the same member names message after message.
    ScriptValue internSevenBitName(const char* bytes, int32_t length, int32_t version);
    static constexpr int32_t kRecentNameBytes = 23;
    // The atom of the decimal text of i; atoms of 0..999999 are cached as the cache grows.
    ScriptValue indexAtom(int32_t i, int32_t version)
    {
        // An index already cached, while no trim is owed: its atom as is. A cycle under way
        // needs no barrier: the cache is scanned again as a root before that cycle sweeps.
        if (uint32_t(i) < m_indexCacheSize && !m_indexCacheTrim) {
            uintptr_t& entry = m_indexCache[i];
            if (entry) {
                if (isIdleIndexEntry(entry))
                    entry = ~entry;  // in use again: held until after the next collection
                return ScriptValue::atom(reinterpret_cast<ScriptString*>(entry));
            }
        }
        return indexAtomSlow(i, version);
    }
    // The atom of a number's text; a movie of exactly version 7 names NaN "0".
    ScriptValue numberToAtom(double x, int32_t activeVersion, int32_t version);

    ScriptValue emptyAtom() const { return ScriptValue::atom(m_empty); }
    // Names looked up on every prototype step and array access, and by decoders for every
    // message they read, interned once and kept (their text is 7-bit, so one atom serves
    // every version).
    enum KnownName {
        kKnownProto,           // __proto__
        kKnownLength,          // length
        kKnownConstructor,     // constructor
        kKnownOldConstructor,  // __constructor__
        kKnownPrototype,       // prototype
        kKnownObject,          // Object
        kKnownArray,           // Array
        kKnownNameCount
    };
    ScriptValue knownAtom(KnownName which)
    {
        if (!m_known[which])
            m_known[which] = internName(kKnownTexts[which], 8).getString();
        return ScriptValue::atom(m_known[which]);
    }
    ScriptValue protoAtom() { return knownAtom(kKnownProto); }
    ScriptValue lengthAtom() { return knownAtom(kKnownLength); }

    // Entries whose atoms were not marked become deleted; index-cache entries are emptied,
    // and those still alive are idle until indexAtom gives them out again. A table or index
    // cache the sweep left mostly empty is made small again at its next use.
    // Runs after marking and before sweeping.
    void sweepWeakEntries();

    uint32_t capacity() const { return m_capacity; }
    uint32_t count() const { return m_count; }
    uint32_t deletedCount() const { return m_deleted; }
    uint32_t indexCacheSize() const { return m_indexCacheSize; }
    GC* collector() const { return m_gc; }

    // StringOwner: strings made by the name table's user (case folding interns with the
    // version of the interning under way).
    GC* stringCollector() override { return m_gc; }
    ScriptString* emptyString() override { return m_empty; }
    ScriptString* internScriptString(ScriptString* text) override;

    static uint32_t hashUnits(const char16_t* units, int32_t length);

private:
    class SweepObserver;

    struct Lookup {
        const char16_t* units;
        int32_t length;
        ScriptString* string;  // the string being interned, when there is one
        bool legacy;
    };
    bool matches(ScriptString* atom, const Lookup& lookup) const;
    // The entry index for the text (growing the table first when needed); -1 when full.
    int64_t atomSlot(const Lookup& lookup, uint32_t hash);
    bool rebuild(uint32_t capacity);
    void trimIndexCache();
    // index: the number the text is the decimal text of (-1: any text).
    ScriptValue intern(const Lookup& lookup, int32_t version, int32_t index = -1);
    ScriptValue indexAtomSlow(int32_t i, int32_t version);
    ScriptString* keep(ScriptString* atom);
    // Index-cache entries: an atom given out since the last collection is held as its
    // pointer, and the cache is a root, so that collection keeps it; an idle atom is held as
    // the pointer's complement, which the collector does not take for a reference (its
    // high bits lie outside every heap), so it lives only while something else holds it.
    static bool isIdleIndexEntry(uintptr_t entry) { return entry > (~uintptr_t(0) >> 1); }
    static ScriptString* indexEntryAtom(uintptr_t entry)
    {
        return reinterpret_cast<ScriptString*>(isIdleIndexEntry(entry) ? ~entry : entry);
    }
    void setIndexCache(uintptr_t* cache, uint32_t size);

    GC* m_gc;
    uintptr_t* m_slots = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_minCapacity = 0;  // the size init gave: the table never shrinks below it
    uint32_t m_count = 0;
    uint32_t m_deleted = 0;
    uintptr_t* m_indexCache = nullptr;
    uint32_t m_indexCacheSize = 0;
    bool m_indexCacheTrim = false;  // a sweep left the cache mostly empty
    ScanRoot m_indexRoot;           // the index cache
    ScriptString* m_empty = nullptr;
    ScanRoot m_emptyRoot;
    static const char* const kKnownTexts[kKnownNameCount];
    ScriptString* m_known[kKnownNameCount] = {};
    ScanRoot m_knownRoot;
    CollectionObserver* m_observer = nullptr;
    int32_t m_foldVersion = 8;
    // The names internSevenBitName found or made, by a hash of their bytes. Not a root: a
    // sweep takes out the atoms it frees, as it does from the table.
    struct RecentName {
        ScriptString* atom = nullptr;  // null: empty
        uint8_t length = 0;
        char bytes[kRecentNameBytes] = {};
    };
    static constexpr uint32_t kRecentNames = 64;
    RecentName m_recent[kRecentNames];
};

// True when the atoms are the same word; case-insensitively also when they share their
// case-folded twin.
bool atomEquals(ScriptValue a, ScriptValue b, bool caseSensitive);

}  // namespace vx
