#include "script/AtomTable.h"
#include "script/NameTable.h"

#include "runtime/ScanRoot.h"

#include "tests/script/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

namespace vx {
namespace {

using test::FakeObject;
using test::TestHost;

std::u16string textOf(ScriptValue atom)
{
    ScriptString* s = atom.getString();
    return std::u16string(s->chars(), size_t(s->length()));
}

TEST(NameTable, InterningGivesOneAtomPerTextAndCaseTwins)
{
    TestHost host;
    NameTable& names = host.names();
    ScriptValue a = names.internWide(u"Name", 8);
    EXPECT_EQ(names.internWide(u"Name", 8), a);
    EXPECT_EQ(names.internName("Name", 8), a);
    ScriptValue b = names.internWide(u"name", 8);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.getString()->caseFoldedLink(), b.getString());
    EXPECT_EQ(b.getString()->caseFoldedLink(), b.getString());
    EXPECT_FALSE(atomEquals(a, b, true));
    EXPECT_TRUE(atomEquals(a, b, false));
    EXPECT_FALSE(atomEquals(a, names.internWide(u"other", 8), false));
    EXPECT_EQ(names.internWide(u"", 8), names.emptyAtom());
    EXPECT_EQ(names.internName(nullptr, 5), names.emptyAtom());

    // A string becomes the atom itself when its text is new.
    ScriptString* fresh = ScriptStringRef::fromWide(&host, u"brandNew", 8).get();
    EXPECT_EQ(names.internScriptString(fresh, 8).getString(), fresh);
    ScriptString* again = ScriptStringRef::fromWide(&host, u"brandNew", 8).get();
    EXPECT_EQ(names.internScriptString(again, 8).getString(), fresh);
}

TEST(NameTable, LegacyNamesWithWideUnitsAreSeparateAtoms)
{
    TestHost host;
    NameTable& names = host.names();
    ScriptValue old = names.internName("caf\xe9", 5);
    ScriptValue now = names.internName("caf\xc3\xa9", 6);
    EXPECT_EQ(textOf(old), u"caf\u00e9");
    EXPECT_EQ(textOf(now), u"caf\u00e9");
    EXPECT_NE(old, now);
    EXPECT_TRUE(old.getString()->isLegacy());
    EXPECT_EQ(names.internName("caf\xe9", 5), old);
    EXPECT_EQ(names.internName("plain", 5), names.internName("plain", 6));
}

TEST(NameTable, DecimalAtomsCarryTheirInteger)
{
    TestHost host;
    NameTable& names = host.names();
    struct Case {
        const char16_t* text;
        bool cached;
        int32_t value;
    } cases[] = {{u"42", true, 42}, {u"-7", true, -7}, {u" 12", true, 12}, {u"4x", false, 0}, {u"x", false, 0}};
    for (const Case& c : cases) {
        const int32_t* cache = names.internWide(c.text, 8).getString()->indexCache();
        ASSERT_EQ(cache != nullptr, c.cached);
        if (cache) {
            EXPECT_EQ(*cache, c.value);
        }
    }
}

TEST(NameTable, IndexAtomsAreCachedUpToTheGrowthRule)
{
    TestHost host;
    // Sizes of the cache are counted here, and a sweep trims a cache it left mostly empty.
    host.gc()->setStressMode(false);
    NameTable& names = host.names();
    ScriptValue five = names.indexAtom(5, 8);
    EXPECT_EQ(textOf(five), u"5");
    EXPECT_EQ(names.indexAtom(5, 8), five);
    EXPECT_EQ(names.internWide(u"5", 8), five);
    EXPECT_EQ(textOf(names.indexAtom(-3, 8)), u"-3");

    EXPECT_EQ(names.indexCacheSize(), 100u);
    names.indexAtom(110, 8);  // within 100 x 5 / 4: the cache grows
    EXPECT_EQ(names.indexCacheSize(), 125u);
    EXPECT_EQ(textOf(names.indexAtom(1000000, 8)), u"1000000");
    EXPECT_EQ(textOf(names.indexAtom(200, 8)), u"200");
    EXPECT_EQ(names.indexCacheSize(), 125u);  // beyond the next step: not cached
}

// An index's atom made by indexAtom is the atom its text interns to, whichever comes first.
TEST(NameTable, IndexAtomsAreTheAtomsOfTheirText)
{
    TestHost host;
    NameTable& names = host.names();
    TestHost other;
    struct Case {
        int32_t index;
        const char16_t* text;
        int32_t version;
    } cases[] = {{0, u"0", 8}, {7, u"7", 5}, {10, u"10", 8}, {99, u"99", 6}, {12345, u"12345", 5},
                 {2147483647, u"2147483647", 8}, {-12, u"-12", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ScriptValue atom = names.indexAtom(c.index, c.version);
        ASSERT_NE(atom.getString(), nullptr);
        EXPECT_EQ(textOf(atom), c.text);
        EXPECT_EQ(names.internWide(c.text, c.version), atom);
        EXPECT_EQ(names.indexAtom(c.index, c.version), atom);
        // The same properties as the atom of the text interned first.
        ScriptValue interned = other.names().internWide(c.text, c.version);
        ScriptString* s = atom.getString();
        ScriptString* t = interned.getString();
        EXPECT_EQ(s->isLegacy(), t->isLegacy());
        ASSERT_NE(s->indexCache(), nullptr);
        ASSERT_NE(t->indexCache(), nullptr);
        EXPECT_EQ(*s->indexCache(), *t->indexCache());
        EXPECT_EQ(s->caseFoldedLink(), s);
        EXPECT_EQ(t->caseFoldedLink(), t);
    }
}

TEST(NameTable, NumberAtoms)
{
    TestHost host;
    NameTable& names = host.names();
    EXPECT_EQ(textOf(names.numberToAtom(0.5, 8, 8)), u"0.5");
    EXPECT_EQ(textOf(names.numberToAtom(NAN, 6, 6)), u"NaN");
    EXPECT_EQ(textOf(names.numberToAtom(NAN, 7, 7)), u"0");
    EXPECT_EQ(textOf(names.numberToAtom(NAN, 8, 8)), u"NaN");
    EXPECT_EQ(names.numberToAtom(3, 8, 8), names.indexAtom(3, 8));
}

// Interns names that nothing keeps, in a frame of its own.
__attribute__((noinline)) void internGarbage(NameTable& names, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        std::u16string text = u"garbage" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'a' + i / 26);
        names.internWide(text.c_str(), 8);
    }
}

__attribute__((noinline)) void scrubStack()
{
    volatile char junk[16384];
    for (char& c : const_cast<char(&)[16384]>(junk))
        c = 0;
}

std::string recentName(int i) { return "recent" + std::string(1, char('a' + i % 26)) + char('a' + i / 26); }

__attribute__((noinline)) void internRecentGarbage(NameTable& names, int count)
{
    for (int i = 0; i < count; ++i)
        names.internSevenBitName(recentName(i).data(), static_cast<int32_t>(recentName(i).size()), 8);
}

// 7-bit names found again through the recent names are the table's atoms of their text,
// whatever the version; a name whose atom a collection swept is interned anew.
TEST(NameTable, SevenBitNamesFoundAgainAreTheAtomsOfTheirText)
{
    TestHost host;
    host.gc()->setStressMode(false);
    // Off the stack, which the collector scans: the table holds its names as weakly as
    // anywhere else.
    auto table = std::make_unique<NameTable>(host.gc());
    NameTable& names = *table;
    ASSERT_TRUE(names.init(64));
    for (const char* text : {"score", "ab", "abc", "a", "twentythree_bytes_name_", "_proto"}) {
        SCOPED_TRACE(text);
        const int32_t n = static_cast<int32_t>(std::strlen(text));
        const ScriptValue first = names.internSevenBitName(text, n, 5);
        EXPECT_EQ(first, names.internName(text, 8));
        EXPECT_EQ(names.internSevenBitName(text, n, 8), first);
        EXPECT_EQ(names.internSevenBitName(text, n, 5), first);
    }

    // A table of its own, so that only the names it interns may die.
    auto other = std::make_unique<NameTable>(host.gc());
    ASSERT_TRUE(other->init(64));
    NameTable& fresh = *other;
    const uint32_t before = fresh.count();
    internRecentGarbage(fresh, 40);
    const uint32_t interned = fresh.count();
    ASSERT_EQ(interned, before + 40);
    scrubStack();
    host.gc()->collect();
    ASSERT_LE(fresh.count(), before + 5);  // the stack is scanned conservatively
    // Every name is found or made again: none is an atom the sweep freed.
    for (int i = 0; i < 40; ++i) {
        const std::string text = recentName(i);
        fresh.internSevenBitName(text.data(), static_cast<int32_t>(text.size()), 8);
    }
    EXPECT_EQ(fresh.count(), interned);
}

TEST(NameTable, UnreferencedAtomsAreSweptAndDeletionsPurgedAtTheSameCapacity)
{
    TestHost host;
    host.gc()->setStressMode(false);  // counts what one collection sweeps
    NameTable names(host.gc());
    ASSERT_TRUE(names.init(64));
    ScriptValue kept = names.internWide(u"kept", 8);
    internGarbage(names, 0, 40);
    EXPECT_EQ(names.count(), 42u);
    scrubStack();
    host.gc()->collect();
    // The stack is scanned conservatively, so allow a few stragglers.
    EXPECT_GE(names.deletedCount(), 35u);
    EXPECT_EQ(names.count() + names.deletedCount(), 42u);
    EXPECT_EQ(names.internWide(u"kept", 8), kept);

    // New names reuse deleted entries or take empty ones; once live and deleted entries
    // pass 80% of the table it is rebuilt, and with few live names at the same capacity.
    int added = 0;
    while (names.deletedCount() != 0 && added < 30)
        internGarbage(names, 100 + added++, 1);
    EXPECT_EQ(names.deletedCount(), 0u);
    EXPECT_EQ(names.capacity(), 64u);
    EXPECT_EQ(names.internWide(u"kept", 8), kept);

    internGarbage(names, 200, 60);  // live names past 80%: the table doubles
    EXPECT_GE(names.capacity(), 128u);
}

// Interns count names and the index atoms below count, kept alive by a root until the
// function returns.
__attribute__((noinline)) void internBurst(NameTable& names, int count)
{
    std::vector<uintptr_t> kept(size_t(count) * 2, 0);
    ScanRoot root(names.collector(), kept.data(), kept.size() * sizeof(uintptr_t));
    for (int i = 0; i < count; ++i) {
        kept[size_t(i)] = names.internWide((u"burst" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                            std::u16string(1, char16_t(u'a' + i / 26 % 26)) +
                                            std::u16string(1, char16_t(u'a' + i / 676)))
                                               .c_str(),
                                           8)
                                .word;
        kept[size_t(count + i)] = names.indexAtom(i, 8).word;
    }
    EXPECT_GE(names.capacity(), uint32_t(count) * 2);
    EXPECT_GE(names.indexCacheSize(), uint32_t(count) / 2);
}

TEST(NameTable, ATableGrownByNamesThatDiedIsMadeSmallAgain)
{
    // Left at the size of a burst, every later collection would sweep, and every look-up
    // probe, a table sized for names long gone.
    TestHost host;
    host.gc()->setStressMode(false);
    NameTable names(host.gc());
    ASSERT_TRUE(names.init(64));
    ScriptValue kept = names.internWide(u"kept", 8);
    internBurst(names, 12000);
    scrubStack();
    host.gc()->collect();
    host.gc()->collect();  // index atoms stay through the first collection after their use
    EXPECT_LT(names.count(), 100u);  // conservative stack scanning may keep a few
    EXPECT_EQ(names.internWide(u"kept", 8), kept);
    EXPECT_LE(names.capacity(), 512u);
    EXPECT_EQ(names.deletedCount(), 0u);
    EXPECT_EQ(textOf(names.indexAtom(7, 8)), u"7");
    EXPECT_LT(names.indexCacheSize(), 1000u);
    EXPECT_EQ(textOf(names.indexAtom(11000, 8)), u"11000");
}

std::u16string decimalText(int i)
{
    const std::string digits = std::to_string(i);
    return std::u16string(digits.begin(), digits.end());
}

// Index atoms interned by text or by number, held or not, looked up while a cycle marks
// (which keeps them through it) and again after collections: the cache gives each index
// the atom of its text every time and lets go of the atoms that died.
__attribute__((noinline)) void internIndexes(NameTable& names, int count, std::vector<uintptr_t>& words,
                                             std::vector<uintptr_t>& held)
{
    for (int i = 0; i < count; ++i) {
        ScriptValue atom = i % 2 ? names.indexAtom(i, 8) : names.internWide(decimalText(i).c_str(), 8);
        words[size_t(i)] = atom.word;
        if (i % 3 == 0)
            held[size_t(i)] = atom.word;
    }
}

TEST(NameTable, IndexCacheFollowsItsAtomsThroughCycles)
{
    TestHost host;
    host.gc()->setStressMode(false);
    NameTable names(host.gc());
    ASSERT_TRUE(names.init(64));
    constexpr int kCount = 300;
    std::vector<uintptr_t> words(kCount, 0);  // not scanned: only what the cycle keeps stays
    std::vector<uintptr_t> held(kCount, 0);
    ScanRoot root(host.gc(), held.data(), held.size() * sizeof(uintptr_t));
    internIndexes(names, kCount, words, held);

    host.gc()->startIncrementalCollection();
    ASSERT_TRUE(host.gc()->isMarking());
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(names.indexAtom(i, 8).word, words[size_t(i)]) << i;
    }
    host.gc()->finishIncrementalCollection();
    ASSERT_FALSE(host.gc()->isMarking());
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(names.indexAtom(i, 8).word, words[size_t(i)]) << i;

    scrubStack();
    host.gc()->collect();
    host.gc()->collect();  // index atoms stay through the first collection after their use
    EXPECT_LT(names.count(), uint32_t(kCount) * 2 / 3);  // the atoms nothing holds are gone
    for (int i = 0; i < kCount; ++i) {
        ScriptValue atom = names.indexAtom(i, 8);
        EXPECT_EQ(textOf(atom), decimalText(i)) << i;
        if (i % 3 == 0) {
            EXPECT_EQ(atom.word, held[size_t(i)]) << i;
        }
        EXPECT_EQ(names.internWide(decimalText(i).c_str(), 8), atom) << i;  // the table's atom
        EXPECT_EQ(names.indexAtom(i, 8), atom);
    }
}

// Arrays made again and again name their elements with the same index atoms: an index atom
// given out since the last collection stays through it, whether or not anything holds it,
// and goes at the next collection when nothing asked for it in between.
__attribute__((noinline)) void askIndexes(NameTable& names, int from, int to, std::vector<uintptr_t>& words)
{
    for (int i = from; i < to; ++i)
        words[size_t(i)] = names.indexAtom(i, 8).word;
}

TEST(NameTable, IndexAtomsInUseStayThroughOneCollection)
{
    TestHost host;
    host.gc()->setStressMode(false);
    NameTable names(host.gc());
    ASSERT_TRUE(names.init(64));
    constexpr int kCount = 400;
    std::vector<uintptr_t> words(kCount, 0);  // not scanned
    askIndexes(names, 0, kCount, words);
    const uint32_t before = names.count();
    scrubStack();
    host.gc()->collect();
    EXPECT_EQ(names.count(), before);
    std::vector<uintptr_t> again(kCount, 0);
    askIndexes(names, 0, kCount / 2, again);  // the first half is used again
    for (int i = 0; i < kCount / 2; ++i)
        ASSERT_EQ(again[size_t(i)], words[size_t(i)]) << i;

    scrubStack();
    host.gc()->collect();  // the second half was idle: it goes
    EXPECT_LE(names.count(), before - kCount / 2 + 10);  // conservative stack scanning may keep a few
    EXPECT_GE(names.count(), before - kCount / 2);
    askIndexes(names, 0, kCount / 2, again);
    for (int i = 0; i < kCount / 2; ++i)
        ASSERT_EQ(again[size_t(i)], words[size_t(i)]) << i;
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(textOf(names.indexAtom(i, 8)), decimalText(i)) << i;
        EXPECT_EQ(names.internWide(decimalText(i).c_str(), 8), names.indexAtom(i, 8)) << i;
    }

    // Nothing asks for them any more: two collections later none is left.
    scrubStack();
    host.gc()->collect();
    host.gc()->collect();
    EXPECT_LT(names.count(), 20u);
}

TEST(AtomTable, PutGetRemoveByCaseRule)
{
    TestHost host;
    AtomTable* table = AtomTable::create(host.gc(), 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity(), 4u);
    ScriptValue upper = host.atom(u"Key");
    ScriptValue lower = host.atom(u"key");
    EXPECT_TRUE(table->put(upper, 11, true));
    uintptr_t value = 0;
    EXPECT_TRUE(table->get(upper, value, true));
    EXPECT_EQ(value, 11u);
    EXPECT_FALSE(table->get(lower, value, true));
    EXPECT_TRUE(table->get(lower, value, false));
    EXPECT_TRUE(table->put(lower, 12, false));  // takes over the entry of its twin, key and all
    EXPECT_EQ(table->used(), 1u);
    EXPECT_FALSE(table->get(upper, value, true));
    EXPECT_TRUE(table->get(upper, value, false));
    EXPECT_EQ(value, 12u);
    EXPECT_FALSE(table->remove(upper, true));
    EXPECT_TRUE(table->remove(upper, false));
    EXPECT_FALSE(table->get(lower, value, false));
    EXPECT_EQ(table->deleted(), 1u);
}

TEST(AtomTable, GrowsAndRehashesAtTheSameCapacityAfterManyDeletions)
{
    TestHost host;
    AtomTable* table = AtomTable::create(host.gc(), 2);
    ScriptValue atoms[40];
    for (int i = 0; i < 40; ++i) {
        atoms[i] = host.names().indexAtom(i, 8);
        ASSERT_TRUE(table->put(atoms[i], uintptr_t(i + 1) * 8, true));
    }
    EXPECT_EQ(table->capacity(), 64u);
    for (int i = 0; i < 40; ++i) {
        uintptr_t value = 0;
        ASSERT_TRUE(table->get(atoms[i], value, true));
        EXPECT_EQ(value, uintptr_t(i + 1) * 8);
    }
    for (int i = 0; i < 20; ++i)
        table->remove(atoms[i], true);
    table->rehash();
    EXPECT_EQ(table->capacity(), 64u);
    EXPECT_EQ(table->used(), 20u);
    EXPECT_EQ(table->deleted(), 0u);

    uint32_t cursor = 0;
    int seen = 0;
    while (table->nextValue(cursor))
        ++seen;
    EXPECT_EQ(seen, 20);
}

TEST(AtomTable, CountedValuesHoldReferences)
{
    TestHost host;
    AtomTable* table = AtomTable::create(host.gc(), 4);
    ScriptValue name = host.atom(u"Widget");
    FakeObject* first = host.newFake();
    FakeObject* second = host.newFake();
    table->putCounted(name, first, true);
    EXPECT_EQ(first->refCount(), 1u);
    table->putCounted(name, second, true);  // the old constructor's reference goes
    EXPECT_EQ(first->refCount(), 0u);
    EXPECT_EQ(second->refCount(), 1u);
    table->putCounted(host.atom(u"Other"), first, true);
    table->releaseAll();
    EXPECT_EQ(second->refCount(), 0u);
    EXPECT_EQ(first->refCount(), 0u);
    EXPECT_EQ(table->used(), 0u);
    uintptr_t value;
    EXPECT_FALSE(table->get(name, value, true));
}

}  // namespace
}  // namespace vx
