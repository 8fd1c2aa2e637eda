#include <gtest/gtest.h>

#include "movie/Dictionary.h"

namespace vx {
namespace {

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
    EXPECT_EQ(importer.findOwn(2), placeholder);
}

} // namespace
} // namespace vx
