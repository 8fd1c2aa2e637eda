#pragma once

// HashTable: the general-purpose chained map of plain (not collected) records, from one-word
// keys to one-word values. Hashing, key equality and the release of an entry are virtual, so
// owners derive variants; the base hashes and compares the key words themselves. New entries
// go to the front of their bucket, and forEach visits buckets from 0, each from its front:
// that order is part of the behaviour of the tables' users.
//
// StringHashTable keys the table by zero-terminated 8-bit text with a hash that ignores ASCII
// case, compares keys exactly or without ASCII case, and may own its key copies.

#include <cstdint>

namespace vx {

// h = (h << 4) ^ (h >> 28) ^ upper(c) over the bytes, with 'a' to 'z' taken as 'A' to 'Z'.
uint32_t hashString(const char* text);

class HashTable {
public:
    using ForEachFunction = void (*)(uintptr_t value, void* user);

    // When the bucket array cannot be had the bucket count is 0 and every later operation
    // fails or finds nothing. The flag byte is kept for the owner.
    HashTable(uint32_t bucketCount, uint8_t flag);
    virtual ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // Replaces the key and value of an equal entry (releasing the old pair) or adds an entry
    // at the front of its bucket; grows when the count reaches half the bucket count.
    bool insert(uintptr_t key, uintptr_t value);
    bool find(uintptr_t key, uintptr_t* value) const;
    bool remove(uintptr_t key);
    // Calls function(value, user) for every entry; the function may remove the entry it is
    // given.
    void forEach(ForEachFunction function, void* user) const;
    // Releases and frees every entry; the buckets stay.
    void clear();
    // Doubles the bucket count; on failure the table stays as it is.
    void grow();

    uint32_t count() const { return m_count; }
    uint32_t bucketCount() const { return m_bucketCount; }
    uint8_t flag() const { return m_flag; }

protected:
    virtual uint32_t hash(uintptr_t key) const;
    virtual bool equal(uintptr_t entryKey, uintptr_t key) const;
    // Called when an entry leaves the table or its pair is replaced.
    virtual void releaseEntry(uintptr_t key, uintptr_t value);

private:
    struct Entry {
        Entry* next;
        uintptr_t key;
        uintptr_t value;
    };

    uint32_t bucketOf(uintptr_t key, uint32_t bucketCount) const { return hash(key) % bucketCount; }

    Entry** m_buckets = nullptr;
    uint32_t m_count = 0;
    uint32_t m_bucketCount = 0;
    uint8_t m_flag = 0;
};

class StringHashTable : public HashTable {
public:
    // Key flags.
    static constexpr uint32_t kExactKeys = 1;  // clear: keys compare without ASCII case
    static constexpr uint32_t kOwnsKeys = 2;   // releasing an entry frees its key (textFree)

    StringHashTable(uint32_t bucketCount, uint8_t flag, uint32_t keyFlags);
    ~StringHashTable() override;

    using HashTable::find;
    using HashTable::insert;
    using HashTable::remove;
    // With kOwnsKeys the table takes over the key (a textAlloc copy) once insert succeeds.
    bool insert(const char* key, uintptr_t value) { return insert(uintptr_t(key), value); }
    bool find(const char* key, uintptr_t* value) const { return find(uintptr_t(key), value); }
    bool remove(const char* key) { return remove(uintptr_t(key)); }

    uint32_t keyFlags() const { return m_keyFlags; }

protected:
    uint32_t hash(uintptr_t key) const override;
    bool equal(uintptr_t entryKey, uintptr_t key) const override;
    void releaseEntry(uintptr_t key, uintptr_t value) override;

private:
    uint32_t m_keyFlags;
};

}  // namespace vx
