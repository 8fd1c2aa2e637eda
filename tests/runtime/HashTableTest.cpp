/*
 * Checks the integer-keyed and string-keyed hash tables: when they grow, what a replace, remove or
 * clear releases, the order of a walk, and how letter case and key ownership are treated. Two
 * subclasses override the releaseEntry hook and log what leaves the table, so the tests can assert
 * on releases. Bucket counts are chosen with care, since they decide both when growth happens and
 * which keys share a bucket.
 */
#include "runtime/HashTable.h"

#include "runtime/CString.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vx;

namespace {

// Records every released pair.
class RecordingTable : public HashTable {
public:
    using HashTable::HashTable;
    // Once the base destructor runs, virtual calls no longer reach the override below, so the
    // remaining entries are cleared here, while released still exists.
    ~RecordingTable() override { clear(); }
    std::vector<std::pair<uintptr_t, uintptr_t>> released;

protected:
    void releaseEntry(uintptr_t key, uintptr_t value) override { released.emplace_back(key, value); }
};

// Records the text and address of every released key before the table frees it.
class RecordingStringTable : public StringHashTable {
public:
    using StringHashTable::StringHashTable;
    ~RecordingStringTable() override { clear(); }
    std::vector<std::pair<std::string, uintptr_t>> released;

protected:
    void releaseEntry(uintptr_t key, uintptr_t value) override
    {
        // The text is copied before the base call, which may free the key. The address is kept as
        // a plain number, to be compared and not dereferenced.
        released.emplace_back(reinterpret_cast<const char*>(key), key);
        StringHashTable::releaseEntry(key, value);
    }
};

std::vector<uintptr_t> valuesInOrder(const HashTable& table)
{
    std::vector<uintptr_t> values;
    table.forEach([](uintptr_t value, void* user) { static_cast<std::vector<uintptr_t>*>(user)->push_back(value); },
                  &values);
    return values;
}

}  // namespace

TEST(HashTable, GrowsWhenHalfFull)
{
    HashTable table(15, 0);
    for (uintptr_t k = 1; k <= 6; ++k)
        ASSERT_TRUE(table.insert(k, k * 10));
    EXPECT_EQ(table.bucketCount(), 15u);
    table.insert(7, 70);  // 7 >= 15 / 2
    EXPECT_EQ(table.bucketCount(), 30u);
    for (uintptr_t k = 8; k <= 14; ++k)
        table.insert(k, k * 10);
    EXPECT_EQ(table.bucketCount(), 30u);
    // 14 entries stay below 30 / 2; the 15th reaches it and doubles the buckets again.
    table.insert(15, 150);
    EXPECT_EQ(table.bucketCount(), 60u);
    EXPECT_EQ(table.count(), 15u);
    for (uintptr_t k = 1; k <= 15; ++k) {
        uintptr_t value = 0;
        ASSERT_TRUE(table.find(k, &value));
        EXPECT_EQ(value, k * 10);
    }
    // A null result pointer is allowed when only presence matters.
    EXPECT_FALSE(table.find(16, nullptr));
}

TEST(HashTable, ReplaceReleasesTheOldPairOnceAndKeepsTheCount)
{
    RecordingTable table(7, 3);
    EXPECT_EQ(table.flag(), 3);
    table.insert(5, 50);
    table.insert(5, 51);
    EXPECT_EQ(table.count(), 1u);
    ASSERT_EQ(table.released.size(), 1u);
    EXPECT_EQ(table.released[0], std::make_pair(uintptr_t(5), uintptr_t(50)));
    uintptr_t value = 0;
    EXPECT_TRUE(table.find(5, &value));
    EXPECT_EQ(value, 51u);

    EXPECT_TRUE(table.remove(5));
    EXPECT_FALSE(table.remove(5));
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.released.back(), std::make_pair(uintptr_t(5), uintptr_t(51)));

    table.insert(1, 10);
    table.insert(2, 20);
    table.clear();
    EXPECT_EQ(table.count(), 0u);
    // One pair from the replace, one from the successful remove and two from clear make 4; the
    // failed remove adds none.
    EXPECT_EQ(table.released.size(), 4u);
    EXPECT_EQ(table.bucketCount(), 7u);
}

TEST(HashTable, ForEachVisitsBucketsInOrderNewestFirst)
{
    HashTable table(11, 0);
    // 1 and 12 share bucket 1 (12 is at the front); 3 is in bucket 3.
    table.insert(3, 300);
    // 12 % 11 is 1, hence the shared bucket. Three entries stay below 11 / 2 = 5, so no growth
    // redistributes them.
    table.insert(1, 100);
    table.insert(12, 1200);
    EXPECT_EQ(valuesInOrder(table), (std::vector<uintptr_t>{1200, 100, 300}));

    HashTable empty(11, 0);
    EXPECT_TRUE(valuesInOrder(empty).empty());

    // The visited entry may be removed by the function.
    std::pair<HashTable*, int> state{&table, 0};
    table.forEach(
        [](uintptr_t value, void* user) {
            auto* s = static_cast<std::pair<HashTable*, int>*>(user);
            // The callback gets no key, so it is derived from the value: 1200 / 100 gives 12. As
            // this removes the visited entry, forEach must not touch that entry after the call.
            s->first->remove(value / 100);
            ++s->second;
        },
        &state);
    EXPECT_EQ(state.second, 3);
    EXPECT_EQ(table.count(), 0u);
}

TEST(HashTable, WithoutBucketsEveryOperationFails)
{
    HashTable table(0, 0);
    EXPECT_FALSE(table.insert(1, 1));
    EXPECT_FALSE(table.find(1, nullptr));
    EXPECT_FALSE(table.remove(1));
    // Doubling zero buckets still leaves zero.
    table.grow();
    EXPECT_EQ(table.bucketCount(), 0u);
}

TEST(StringHashTable, HashIgnoresAsciiCase)
{
    EXPECT_EQ(hashString("Width"), hashString("WIDTH"));
    EXPECT_EQ(hashString(""), 0u);
    EXPECT_EQ(hashString("A"), 0x41u);
    EXPECT_EQ(hashString("AB"), (0x41u << 4) ^ 0x42u);
    // The top nibble rotates back in.
    EXPECT_EQ(hashString("\xF0" "AAAAAAA"), hashString("\xF0" "aaaaaaa"));
    // Recomputes the hash step by step. After seven bytes h is 0xF0111111; the last step shifts to
    // 0x01111110, then XORs in the top nibble 0xF and the byte 1, giving 0x0111111E. The uint8_t
    // cast keeps 0xF0 from being sign-extended where char is signed.
    uint32_t h = 0;
    for (const char* p = "\xF0\x01\x01\x01\x01\x01\x01\x01"; *p; ++p)
        h = (h << 4) ^ (h >> 28) ^ uint8_t(*p);
    EXPECT_EQ(hashString("\xF0\x01\x01\x01\x01\x01\x01\x01"), h);
}

TEST(StringHashTable, CaseRulesAndOwnedKeys)
{
    StringHashTable blind(15, 0, 0);
    // String literals can serve as keys here because kOwnsKeys is not set; an owning table would
    // try to free them.
    blind.insert("Width", 1);
    blind.insert("WIDTH", 2);
    EXPECT_EQ(blind.count(), 1u);
    uintptr_t value = 0;
    EXPECT_TRUE(blind.find("width", &value));
    EXPECT_EQ(value, 2u);

    StringHashTable exact(15, 0, StringHashTable::kExactKeys);
    exact.insert("Width", 1);
    exact.insert("WIDTH", 2);
    EXPECT_EQ(exact.count(), 2u);
    EXPECT_FALSE(exact.find("width", &value));
    EXPECT_TRUE(exact.find("WIDTH", &value));
    EXPECT_EQ(value, 2u);

    // An owning table frees the key stored before when a key is replaced and keeps the new
    // one, which it frees when the entry leaves.
    RecordingStringTable owning(15, 0, StringHashTable::kOwnsKeys);
    char* first = strDup("Name");
    char* second = strDup("NAME");
    owning.insert(first, 1);
    owning.insert(second, 2);
    EXPECT_EQ(owning.count(), 1u);
    ASSERT_EQ(owning.released.size(), 1u);
    EXPECT_EQ(owning.released[0], std::make_pair(std::string("Name"), uintptr_t(first)));
    EXPECT_TRUE(owning.find("name", &value));
    EXPECT_EQ(value, 2u);
    // The argument is only compared. What gets released is the stored pointer, second, with its
    // own spelling.
    EXPECT_TRUE(owning.remove("nAmE"));
    ASSERT_EQ(owning.released.size(), 2u);
    EXPECT_EQ(owning.released[1], std::make_pair(std::string("NAME"), uintptr_t(second)));
    owning.insert(strDup("kept"), 4);  // freed when the table is destroyed
}
