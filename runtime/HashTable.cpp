/*
 * Stores one-word key and value pairs in chained buckets and builds the text-keyed table on the
 * same code. Lookups and changes pick a bucket by the virtual hash, then walk its chain with the
 * virtual equal, so an override must hash equal keys alike. A pair passes through releaseEntry
 * before its entry is overwritten or freed. A bucket count of 0 marks a table without an array and
 * is tested before any remainder is taken.
 */
#include "runtime/HashTable.h"

#include "runtime/CString.h"

#include <cstring>

namespace vx {

uint32_t hashString(const char* text)
{
    uint32_t h = 0;
    if (!text)
        return h;
    // Each step rotates the hash left by four bits and mixes in a byte: "ab" gives 0x41, then
    // 0x410 ^ 0x42 = 0x452. Unsigned bytes keep values above 127 from sign-extending.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        h = (h << 4) ^ (h >> 28) ^ asciiUpper(*p);
    return h;
}

// --- HashTable ----------------------------------------------------------------------------

HashTable::HashTable(uint32_t bucketCount, uint8_t flag) : m_flag(flag)
{
    if (bucketCount == 0)
        return;
    m_buckets = static_cast<Entry**>(textAlloc(size_t(bucketCount) * sizeof(Entry*)));
    if (!m_buckets)
        return;
    std::memset(m_buckets, 0, size_t(bucketCount) * sizeof(Entry*));
    m_bucketCount = bucketCount;
}

HashTable::~HashTable()
{
    // A derived table's release runs in its own destructor, which clears first.
    clear();
    textFree(m_buckets);
}

uint32_t HashTable::hash(uintptr_t key) const
{
    return uint32_t(key);
}

bool HashTable::equal(uintptr_t entryKey, uintptr_t key) const
{
    return entryKey == key;
}

void HashTable::releaseEntry(uintptr_t, uintptr_t) {}

bool HashTable::insert(uintptr_t key, uintptr_t value)
{
    if (m_bucketCount == 0)
        return false;
    Entry** bucket = &m_buckets[bucketOf(key, m_bucketCount)];
    for (Entry* e = *bucket; e; e = e->next) {
        if (equal(e->key, key)) {
            releaseEntry(e->key, e->value);
            e->key = key;
            e->value = value;
            return true;
        }
    }
    auto* entry = static_cast<Entry*>(textAlloc(sizeof(Entry)));
    if (!entry)
        return false;
    entry->next = *bucket;
    entry->key = key;
    entry->value = value;
    *bucket = entry;
    ++m_count;
    // With 16 buckets the eighth entry triggers growth. The entry is already linked, so a failed
    // grow only leaves longer chains and insert still succeeds.
    if (m_count >= m_bucketCount / 2)
        grow();
    return true;
}

bool HashTable::find(uintptr_t key, uintptr_t* value) const
{
    if (m_bucketCount == 0)
        return false;
    for (Entry* e = m_buckets[bucketOf(key, m_bucketCount)]; e; e = e->next) {
        if (equal(e->key, key)) {
            if (value)
                *value = e->value;
            return true;
        }
    }
    return false;
}

bool HashTable::remove(uintptr_t key)
{
    if (m_bucketCount == 0)
        return false;
    // link addresses the pointer leading to the entry, so unlinking a bucket's first entry works
    // like any other.
    for (Entry** link = &m_buckets[bucketOf(key, m_bucketCount)]; *link; link = &(*link)->next) {
        Entry* e = *link;
        if (equal(e->key, key)) {
            *link = e->next;
            releaseEntry(e->key, e->value);
            textFree(e);
            --m_count;
            return true;
        }
    }
    return false;
}

void HashTable::forEach(ForEachFunction function, void* user) const
{
    if (m_count == 0)
        return;
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        for (Entry* e = m_buckets[b]; e;) {
            // Read before the call, because the function may free this entry; it must not remove
            // the next one.
            Entry* next = e->next;
            function(e->value, user);
            e = next;
        }
    }
}

void HashTable::clear()
{
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        while (Entry* e = m_buckets[b]) {
            m_buckets[b] = e->next;
            releaseEntry(e->key, e->value);
            textFree(e);
        }
    }
    m_count = 0;
}

void HashTable::grow()
{
    if (m_bucketCount == 0 || m_bucketCount > UINT32_MAX / 2)
        return;
    uint32_t newCount = m_bucketCount * 2;
    auto* buckets = static_cast<Entry**>(textAlloc(size_t(newCount) * sizeof(Entry*)));
    if (!buckets)
        return;
    std::memset(buckets, 0, size_t(newCount) * sizeof(Entry*));
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        while (Entry* e = m_buckets[b]) {
            m_buckets[b] = e->next;
            // Entries are relinked, not copied, and a chain can reverse: keys 1 and 9 in 4 buckets
            // stand as 9, 1, and after doubling to 8 as 1, 9.
            Entry** target = &buckets[bucketOf(e->key, newCount)];
            e->next = *target;
            *target = e;
        }
    }
    textFree(m_buckets);
    m_buckets = buckets;
    m_bucketCount = newCount;
}

// --- StringHashTable ----------------------------------------------------------------------

StringHashTable::StringHashTable(uint32_t bucketCount, uint8_t flag, uint32_t keyFlags)
    : HashTable(bucketCount, flag), m_keyFlags(keyFlags)
{
}

StringHashTable::~StringHashTable()
{
    // Must run here: from the base destructor the virtual call reaches the base releaseEntry,
    // which frees no keys.
    clear();
}

// Case is ignored even with kExactKeys; keys differing only in case then share a bucket, and equal
// tells them apart.
uint32_t StringHashTable::hash(uintptr_t key) const
{
    return hashString(reinterpret_cast<const char*>(key));
}

bool StringHashTable::equal(uintptr_t entryKey, uintptr_t key) const
{
    return equalsWithCase(reinterpret_cast<const char*>(entryKey), reinterpret_cast<const char*>(key),
                          (m_keyFlags & kExactKeys) != 0);
}

void StringHashTable::releaseEntry(uintptr_t key, uintptr_t)
{
    if (m_keyFlags & kOwnsKeys)
        textFree(reinterpret_cast<char*>(key));
}

}  // namespace vx
