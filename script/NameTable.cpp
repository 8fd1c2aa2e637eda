#include "script/NameTable.h"

#include "runtime/CString.h"
#include "runtime/SizeClassHeap.h"
#include "runtime/TextEncoding.h"
#include "script/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

constexpr uintptr_t kEmptyEntry = 0;
constexpr uintptr_t kDeletedEntry = 1;

ScriptString* atomOfEntry(uintptr_t entry) { return reinterpret_cast<ScriptString*>(entry & ~uintptr_t(7)); }

bool anyUnitAbove127(const char16_t* units, int32_t length)
{
    for (int32_t i = 0; i < length; ++i) {
        if (units[i] >= 128)
            return true;
    }
    return false;
}

}  // namespace

class NameTable::SweepObserver : public CollectionObserver {
public:
    SweepObserver(GC* gc, NameTable* table) : CollectionObserver(gc), m_table(table) {}
    void presweep() override { m_table->sweepWeakEntries(); }

private:
    NameTable* m_table;
};

const char* const NameTable::kKnownTexts[kKnownNameCount] = {"__proto__",       "length",    "constructor",
                                                              "__constructor__", "prototype", "Object",
                                                              "Array"};

NameTable::NameTable(GC* gc)
    : m_gc(gc),
      m_indexRoot(gc, nullptr, 0),
      m_emptyRoot(gc, &m_empty, sizeof(m_empty)),
      m_knownRoot(gc, m_known, sizeof(m_known))
{
}

NameTable::~NameTable()
{
    delete m_observer;
    memFree(m_slots);
    m_indexRoot.clear();
    memFree(m_indexCache);
}

void NameTable::setIndexCache(uintptr_t* cache, uint32_t size)
{
    m_indexRoot.set(cache, size_t(size) * sizeof(uintptr_t));
    memFree(m_indexCache);
    m_indexCache = cache;
    m_indexCacheSize = size;
}

bool NameTable::init(uint32_t capacity)
{
    uint32_t size = 2;
    while (size < capacity)
        size *= 2;
    m_slots = static_cast<uintptr_t*>(memAlloc(size_t(size) * sizeof(uintptr_t)));
    auto* cache = static_cast<uintptr_t*>(memAlloc(kInitialIndexCacheSize * sizeof(uintptr_t)));
    if (cache) {
        std::memset(cache, 0, kInitialIndexCacheSize * sizeof(uintptr_t));
        setIndexCache(cache, kInitialIndexCacheSize);
    }
    m_empty = ScriptString::create(m_gc, u"", 0, false);
    m_observer = new SweepObserver(m_gc, this);
    if (!m_slots || !m_indexCache || !m_empty || !m_observer)
        return false;
    std::memset(m_slots, 0, size_t(size) * sizeof(uintptr_t));
    m_capacity = size;
    m_minCapacity = size;
    m_empty->setCaseFoldedLink(m_empty);
    // The empty atom is in the table like every other name (its quick-reject tag is 0).
    uint32_t p = hashUnits(u"", 0) & (m_capacity - 1);
    m_slots[p] = reinterpret_cast<uintptr_t>(m_empty);
    m_count = 1;
    return true;
}

uint32_t NameTable::hashUnits(const char16_t* units, int32_t length)
{
    uint32_t h = 0;
    for (int32_t i = 0; i < length; ++i)
        h = (h << 4) ^ static_cast<uint32_t>(static_cast<int32_t>(h) >> 28) ^ units[i];
    // The sum above gives each unit four bits, so names alike but for their last units
    // (decimal indexes above all: a digit fills 10 of its 16 values) land in runs of
    // neighbouring slots. Mixing every bit into the low ones the mask keeps spreads them.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

bool NameTable::matches(ScriptString* atom, const Lookup& lookup) const
{
    if (atom == lookup.string)
        return true;
    if (atom->length() != lookup.length)
        return false;
    if (lookup.length == 0)
        return true;
    const char16_t* units = atom->chars();
    if (!units)
        return false;
    if (atom->isLegacy() != lookup.legacy
        && (anyUnitAbove127(units, atom->length()) || anyUnitAbove127(lookup.units, lookup.length)))
        return false;
    return std::memcmp(units, lookup.units, size_t(lookup.length) * sizeof(char16_t)) == 0;
}

bool NameTable::rebuild(uint32_t capacity)
{
    auto* slots = static_cast<uintptr_t*>(memAlloc(size_t(capacity) * sizeof(uintptr_t)));
    if (!slots)
        return false;
    std::memset(slots, 0, size_t(capacity) * sizeof(uintptr_t));
    for (uint32_t i = 0; i < m_capacity; ++i) {
        uintptr_t entry = m_slots[i];
        if (entry <= kDeletedEntry)
            continue;
        ScriptString* atom = atomOfEntry(entry);
        uint32_t p = hashUnits(atom->chars(), atom->length()) & (capacity - 1) & 0x7FFFFFFF;
        uint32_t step = 7;
        while (slots[p] != kEmptyEntry) {
            p = (p + step) & (capacity - 1);
            ++step;
        }
        slots[p] = entry;
    }
    memFree(m_slots);
    m_slots = slots;
    m_capacity = capacity;
    m_deleted = 0;
    return true;
}

int64_t NameTable::atomSlot(const Lookup& lookup, uint32_t hash)
{
    if (uint64_t(m_capacity) * 4 < (uint64_t(m_count) + m_deleted + 1) * 5) {
        uint32_t capacity = m_capacity < 2 * uint64_t(m_count) ? m_capacity * 2 : m_capacity;
        // When no bigger table can be had the old one serves while it has room.
        rebuild(capacity);
    } else if (m_capacity > m_minCapacity && uint64_t(m_count) * 8 < m_capacity) {
        // A burst of names that died since: the table is made small again (its deleted
        // entries purged), or every later collection sweeps, and every look-up probes, a
        // table sized for names long gone. A quarter full at most afterwards.
        uint32_t capacity = m_minCapacity;
        while (capacity < uint64_t(m_count) * 4)
            capacity *= 2;
        if (capacity < m_capacity)
            rebuild(capacity);
    }
    uintptr_t tag = lookup.length ? (lookup.units[0] & 7) : 0;
    uint32_t mask = m_capacity - 1;
    uint32_t p = hash & mask & 0x7FFFFFFF;
    uint32_t step = 7;
    int64_t firstDeleted = -1;
    // The step grows by one each time: twice the capacity of steps visits every entry.
    for (uint64_t n = 0; n < uint64_t(m_capacity) * 2; ++n) {
        uintptr_t entry = m_slots[p];
        if (entry == kEmptyEntry)
            return m_deleted && firstDeleted >= 0 ? firstDeleted : p;
        if (entry == kDeletedEntry) {
            if (firstDeleted < 0)
                firstDeleted = p;
        } else if ((entry & 7) == tag && matches(atomOfEntry(entry), lookup)) {
            return p;
        }
        p = (p + step) & mask;
        ++step;
    }
    return firstDeleted;
}

ScriptString* NameTable::keep(ScriptString* atom)
{
    // An atom found while a cycle marks may have been seen by nothing else yet.
    if (atom && m_gc->isMarking() && m_gc->isWhite(atom))
        m_gc->markGrey(atom);
    return atom;
}

ScriptValue NameTable::intern(const Lookup& lookup, int32_t version, int32_t index)
{
    if (lookup.length == 0)
        return emptyAtom();
    if (!m_slots)
        return ScriptValue::atom(nullptr);
    int64_t slot = atomSlot(lookup, hashUnits(lookup.units, lookup.length));
    if (slot < 0)
        return ScriptValue::atom(nullptr);
    if (m_slots[slot] > kDeletedEntry)
        return ScriptValue::atom(keep(atomOfEntry(m_slots[slot])));

    ScriptString* atom = lookup.string;
    if (!atom)
        atom = ScriptString::create(m_gc, lookup.units, lookup.length, version < 6);
    if (!atom)
        return ScriptValue::atom(nullptr);
    // A collection during the allocation only turns live entries into deleted ones, so the
    // probed entry is still free.
    if (m_slots[slot] == kDeletedEntry)
        --m_deleted;
    m_slots[slot] = reinterpret_cast<uintptr_t>(atom) | (lookup.units[0] & 7);
    ++m_count;

    if (index >= 0) {
        // The decimal text of an index: its number is known and digits fold to themselves.
        atom->setIndexCache(index);
        atom->setCaseFoldedLink(atom);
        return ScriptValue::atom(atom);
    }
    if (parseIntegerWide(atom->chars(), index, 10, true))
        atom->setIndexCache(index);
    int32_t savedVersion = m_foldVersion;
    m_foldVersion = version;
    atom->caseFoldedAtom(this);
    m_foldVersion = savedVersion;
    return ScriptValue::atom(atom);
}

ScriptValue NameTable::internUnits(const char16_t* units, int32_t length, int32_t version)
{
    return intern(Lookup{units, length, nullptr, version < 6}, version);
}

ScriptValue NameTable::internSevenBitName(const char* bytes, int32_t length, int32_t version)
{
    if (length <= 0 || length > kRecentNameBytes)
        return ScriptValue::atom(nullptr);
    uint64_t h = 0xCBF29CE484222325ull ^ uint64_t(length);
    for (int32_t i = 0; i < length; ++i)
        h = (h ^ static_cast<uint8_t>(bytes[i])) * 0x100000001B3ull;
    // (Mixed, so that names that differ only in their last bytes spread over the cache.)
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    RecentName& recent = m_recent[(h >> 58) % kRecentNames];
    if (recent.atom && recent.length == length && std::memcmp(recent.bytes, bytes, size_t(length)) == 0)
        return ScriptValue::atom(keep(recent.atom));
    char16_t units[kRecentNameBytes];
    for (int32_t i = 0; i < length; ++i)
        units[i] = static_cast<uint8_t>(bytes[i]);
    const ScriptValue atom = internUnits(units, length, version);
    if (ScriptString* string = atom.getString()) {
        recent.atom = string;
        recent.length = static_cast<uint8_t>(length);
        std::memcpy(recent.bytes, bytes, size_t(length));
    }
    return atom;
}

ScriptValue NameTable::internWide(const char16_t* text, int32_t version)
{
    return internUnits(text, text ? wideLength(text) : 0, version);
}

ScriptValue NameTable::internScriptString(ScriptString* string, int32_t version)
{
    if (!string)
        return ScriptValue::atom(nullptr);
    const char16_t* units = string->chars();
    if (!units)
        return ScriptValue::atom(nullptr);
    return intern(Lookup{units, string->length(), string, version < 6}, version);
}

ScriptString* NameTable::internScriptString(ScriptString* text)
{
    return internScriptString(text, m_foldVersion).getString();
}

ScriptValue NameTable::internName(const char* text, int32_t version)
{
    if (!text || !*text)
        return emptyAtom();
    size_t byteLength = std::strlen(text);
    if (byteLength > size_t(ScriptString::kMaxLength))
        return ScriptValue::atom(nullptr);
    if (version < 6) {
        char16_t* units = multiByteToWide(text, 0, static_cast<int32_t>(byteLength));
        if (!units)
            return ScriptValue::atom(nullptr);
        ScriptValue atom = internWide(units, version);
        textFree(units);
        return atom;
    }
    char16_t local[256];
    int32_t capacity = static_cast<int32_t>(byteLength) + 1;
    char16_t* buffer = byteLength <= 255 ? local : static_cast<char16_t*>(textAlloc(size_t(capacity) * sizeof(char16_t)));
    if (!buffer)
        return ScriptValue::atom(nullptr);
    int32_t count = utf8ToUtf16(text, static_cast<int32_t>(byteLength), buffer, capacity);
    if (count > 0 && buffer[count - 1] == 0)
        --count;
    ScriptValue atom = internUnits(buffer, count > 0 ? count : 0, version);
    if (buffer != local)
        textFree(buffer);
    return atom;
}

ScriptValue NameTable::indexAtomSlow(int32_t i, int32_t version)
{
    auto format = [&]() {
        if (i < 0) {
            char16_t text[34];
            intToWideStringRadix(i, text, 10);
            return internWide(text, version);
        }
        char16_t text[10];
        int32_t start = 10;
        uint32_t rest = static_cast<uint32_t>(i);
        do {
            text[--start] = static_cast<char16_t>(u'0' + rest % 10);
            rest /= 10;
        } while (rest);
        return intern(Lookup{text + start, 10 - start, nullptr, version < 6}, version, i);
    };
    if (i < 0 || !m_indexCache)
        return format();
    if (m_indexCacheTrim)
        trimIndexCache();
    if (uint32_t(i) >= m_indexCacheSize) {
        uint32_t candidate = m_indexCacheSize * 5 / 4;
        if (uint32_t(i) >= candidate || i > kMaxCachedIndex)
            return format();
        auto* cache = static_cast<uintptr_t*>(memAlloc(size_t(candidate) * sizeof(uintptr_t)));
        if (!cache)
            return format();
        std::memcpy(cache, m_indexCache, size_t(m_indexCacheSize) * sizeof(uintptr_t));
        std::memset(cache + m_indexCacheSize, 0, size_t(candidate - m_indexCacheSize) * sizeof(uintptr_t));
        setIndexCache(cache, candidate);
    }
    if (uintptr_t& entry = m_indexCache[i]) {
        if (isIdleIndexEntry(entry))
            entry = ~entry;
        return ScriptValue::atom(reinterpret_cast<ScriptString*>(entry));
    }
    ScriptValue atom = format();
    // The cache may have been swept (never moved) while the atom was made. Only an atom
    // of the table that knows it is this index is cached.
    ScriptString* string = atom.getString();
    const int32_t* known = string ? string->indexCache() : nullptr;
    m_indexCache[i] = known && *known == i ? reinterpret_cast<uintptr_t>(string) : 0;
    return atom;
}

ScriptValue NameTable::numberToAtom(double x, int32_t activeVersion, int32_t version)
{
    if (activeVersion == 7 && std::isnan(x))
        x = 0;
    char16_t text[kNumberTextCapacity];
    numberToWideString(x, text);
    return internWide(text, version);
}

void NameTable::sweepWeakEntries()
{
    // Every atom of the index cache is an entry of the table (indexAtom caches nothing
    // else): a dead one leaves both. The cache is tested on its own, so the sweep of the
    // table never reads the records of the atoms that died (each would be a cache miss).
    // The atoms given out since the last collection were kept by the cache itself; from
    // now on they are idle.
    for (uint32_t i = 0; i < m_indexCacheSize; ++i) {
        const uintptr_t entry = m_indexCache[i];
        if (!entry)
            continue;
        if (!m_gc->isMarked(indexEntryAtom(entry)))
            m_indexCache[i] = 0;
        else if (!isIdleIndexEntry(entry))
            m_indexCache[i] = ~entry;
    }
    for (uint32_t i = 0; i < m_capacity; ++i) {
        uintptr_t entry = m_slots[i];
        if (entry <= kDeletedEntry)
            continue;
        if (m_gc->isMarked(atomOfEntry(entry)))
            continue;
        m_slots[i] = kDeletedEntry;
        --m_count;
        ++m_deleted;
    }
    for (RecentName& recent : m_recent) {
        if (recent.atom && !m_gc->isMarked(recent.atom))
            recent = RecentName();
    }
    uint32_t end = m_indexCacheSize;  // past the highest index still cached
    while (end > 0 && !m_indexCache[end - 1])
        --end;
    // A cache grown by a long array that is gone is cut down at its next use (a sweep may
    // run while indexAtom holds an entry's place, so never here).
    m_indexCacheTrim = m_indexCacheSize > kInitialIndexCacheSize && uint64_t(end) * 4 < m_indexCacheSize;
}

void NameTable::trimIndexCache()
{
    m_indexCacheTrim = false;
    uint32_t end = m_indexCacheSize;
    while (end > 0 && !m_indexCache[end - 1])
        --end;
    const uint32_t size = std::max<uint32_t>(kInitialIndexCacheSize, end);
    if (size >= m_indexCacheSize)
        return;
    auto* cache = static_cast<uintptr_t*>(memAlloc(size_t(size) * sizeof(uintptr_t)));
    if (!cache)
        return;
    std::memcpy(cache, m_indexCache, size_t(size) * sizeof(uintptr_t));
    setIndexCache(cache, size);
}

bool atomEquals(ScriptValue a, ScriptValue b, bool caseSensitive)
{
    ScriptValue x = a.content();
    ScriptValue y = b.content();
    if (x.word == y.word)
        return true;
    if (caseSensitive || x.tag() != kTypeAtom || y.tag() != kTypeAtom)
        return false;
    ScriptString* s = x.getString();
    ScriptString* t = y.getString();
    if (!s || !t)
        return false;
    ScriptString* twin = s->caseFoldedLink();
    return twin && twin == t->caseFoldedLink();
}

}  // namespace vx
