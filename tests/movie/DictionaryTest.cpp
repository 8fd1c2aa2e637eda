/*
 * Checks the character dictionary and the pointer vector directly, with no movie or player. The
 * dictionary tests create characters by id, then look them up, free them or redirect them, and
 * count payload destructions to show when a freed character really goes. The vector test runs one
 * vector through growth, edits at both ends and a clear, so its later expectations depend on the
 * earlier steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "movie/records/Dictionary.h"

namespace vx {
namespace {

// Reports its own destruction through a reference, so the test's counter must outlive the payload;
// the tests declare the counter before the dictionary for that reason.
struct CountingPayload : CharacterPayload {
    explicit CountingPayload(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingPayload() override { ++m_destroyed; }
    int& m_destroyed;
};

TEST(DictionaryTest, CreateFindAndDuplicates)
{
    CharacterDictionary dict;
    Character* a = dict.createCharacter(5);
    Character* b = dict.createCharacter(133);  // same bucket as 5
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dict.findCharacter(5), a);
    EXPECT_EQ(dict.findCharacter(133), b);
    EXPECT_EQ(dict.findCharacter(6), nullptr);
    EXPECT_EQ(a->type, CharacterType::Shape);
    EXPECT_TRUE(a->bounds.isEmpty());
    EXPECT_TRUE(a->edgeBounds.isEmpty());

    // Changing the type marks the first character, so the lookup below also shows that the refused
    // duplicate did not reset it.
    a->type = CharacterType::Sprite;
    EXPECT_EQ(dict.createCharacter(5), nullptr) << "the first definition of an id wins";
    EXPECT_EQ(dict.findCharacter(5)->type, CharacterType::Sprite);
    EXPECT_EQ(dict.count(), 2);
}

TEST(DictionaryTest, FreeReleasesPayloadsAndIgnoresMissingIds)
{
    int destroyed = 0;
    CharacterDictionary dict;
    dict.createCharacter(7)->payload = new CountingPayload(destroyed);
    // 135 is 128 above 7, the same distance as 5 and 133, so freeing 7 must unlink it without
    // losing its bucket neighbour.
    dict.createCharacter(135)->payload = new CountingPayload(destroyed);
    dict.freeCharacter(9);
    EXPECT_EQ(dict.count(), 2);
    dict.freeCharacter(7);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(dict.findCharacter(7), nullptr);
    EXPECT_NE(dict.findCharacter(135), nullptr);
    dict.clear();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(dict.count(), 0);
}

TEST(DictionaryTest, FreeWhileInUseWaitsForTheLastUse)
{
    int destroyed = 0;
    CharacterDictionary dict;
    Character* c = dict.createCharacter(3);
    c->payload = new CountingPayload(destroyed);
    // This use keeps c readable after the free below; once it is dropped, c must not be touched.
    c->addUse();
    dict.freeCharacter(3);
    EXPECT_EQ(dict.findCharacter(3), nullptr) << "unlinked at once";
    EXPECT_EQ(destroyed, 0) << "but kept while shown";
    EXPECT_EQ(c->id, 3);
    Character::dropUse(c);
    EXPECT_EQ(destroyed, 1);
}

TEST(DictionaryTest, ImportPlaceholdersFollowTheirTarget)
{
    CharacterDictionary exporter;
    CharacterDictionary importer;
    Character* real = exporter.createCharacter(40);
    Character* placeholder = importer.createCharacter(2);
    placeholder->type = CharacterType::ImportPlaceholder;
    EXPECT_EQ(importer.findCharacter(2), nullptr) << "unbound";
    placeholder->target = real;
    EXPECT_EQ(importer.findCharacter(2), real);
    // findCharacter answers with the target, so the placeholder itself is reachable only through
    // findOwn.
    EXPECT_EQ(importer.findOwn(2), placeholder);
}

} // namespace
} // namespace vx

#include "movie/records/PointerVector.h"

namespace vx {
namespace {

TEST(PointerVectorTest, GrowthRuleAndBounds)
{
    PointerVector v;
    EXPECT_EQ(v.capacity(), 8) << "room for 16 asked, one growth step gives 8";
    int values[130];
    std::vector<int32_t> capacities;
    for (int i = 0; i < 130; ++i) {
        ASSERT_EQ(v.append(&values[i]), i);
        // Notes a capacity only when it changes: 120 lasts through the 120th item, and the 121st
        // append moves it to 216.
        if (capacities.empty() || capacities.back() != v.capacity())
            capacities.push_back(v.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 16, 32, 64, 120, 216}));
    EXPECT_EQ(v.item(129), &values[129]);
    EXPECT_EQ(v.item(130), nullptr);
    EXPECT_EQ(v.item(-1), nullptr);
    EXPECT_EQ(v.removeAt(130), nullptr) << "index = count removes nothing";
    EXPECT_EQ(v.count(), 130);
    EXPECT_EQ(v.removeAt(0), &values[0]);
    EXPECT_EQ(v.item(0), &values[1]);
    // The removal left 129 items, so index 129 equals the count and appends; that makes 130, and
    // index 132 would leave a gap. insertAt returns a success flag, while append returns the new
    // index.
    EXPECT_EQ(v.insertAt(129, &values[0]), 1) << "insert at the end";
    EXPECT_EQ(v.insertAt(132, &values[0]), 0);
    EXPECT_EQ(v.insertAt(0, &values[0]), 1);
    EXPECT_EQ(v.item(0), &values[0]);
    EXPECT_EQ(v.item(1), &values[1]);
    v.clear();
    EXPECT_EQ(v.count(), 0);
    EXPECT_EQ(v.capacity(), 0);
    // Clearing also gave up the storage, so this append has to grow from capacity 0.
    EXPECT_EQ(v.append(&values[0]), 0);
}

} // namespace
} // namespace vx
