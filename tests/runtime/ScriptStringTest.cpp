#include "runtime/ScriptString.h"

#include "runtime/CString.h"
#include "runtime/ScanRoot.h"
#include "runtime/TextEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// A core player's string services in miniature: its collector, its empty string and an
// interning list (tests make no collections, so the list need not be scanned).
class TestOwner : public StringOwner {
public:
    TestOwner() : m_gc(new GC()) { m_empty = ScriptString::create(m_gc.get(), u"", 0, false); }
    GC* stringCollector() override { return m_gc.get(); }
    ScriptString* emptyString() override { return m_empty; }
    ScriptString* internScriptString(ScriptString* text) override
    {
        for (ScriptString* s : m_interned) {
            if (s->compare(text) == 0)
                return s;
        }
        m_interned.push_back(text);
        return text;
    }
    ScriptStringRef make(const char16_t* text, int32_t version = 8)
    {
        return ScriptStringRef::fromWide(this, text, version);
    }

private:
    std::unique_ptr<GC> m_gc;
    ScriptString* m_empty;
    std::vector<ScriptString*> m_interned;
};

std::u16string textOf(ScriptString* s) { return std::u16string(s->chars(), size_t(s->length())); }

TEST(ScriptString, ConcatenationBuildsARopeThatTheFirstReaderFlattens)
{
    TestOwner owner;
    ScriptStringRef s = owner.make(u"a");
    s.concat(owner.make(u"b"));
    s.concat(owner.make(u"c"));
    ScriptString* node = s.get();
    ASSERT_FALSE(node->isFlat());
    ASSERT_NE(node->leftPart(), nullptr);
    EXPECT_FALSE(node->leftPart()->isFlat());  // a chain of two nodes
    EXPECT_EQ(node->length(), 3);
    EXPECT_EQ(textOf(node), u"abc");
    EXPECT_TRUE(node->isFlat());
    EXPECT_EQ(node->leftPart(), nullptr);
    EXPECT_EQ(node->chars()[3], 0);

    // A side of the rope that was flattened on its own still reads correctly inside it.
    ScriptStringRef left = owner.make(u"12");
    left.concat(owner.make(u"34"));
    ScriptStringRef whole = left;
    whole.concat(owner.make(u"56"));
    EXPECT_EQ(textOf(left.get()), u"1234");
    EXPECT_EQ(textOf(whole.get()), u"123456");
}

// Zeroes stack below the caller so that stale words of earlier calls keep nothing alive.
__attribute__((noinline, no_sanitize_address)) void scrubStack()
{
    volatile uintptr_t words[32 * 1024];
    for (auto& w : words)
        w = 0;
}

// Texts of every length around the point where a string's units move out of its record.
std::u16string ropePart(char16_t letter, int i) { return std::u16string(size_t(1 + i % 48), letter); }

__attribute__((noinline)) void makeRopes(GC* gc, ScriptString** slots, int count)
{
    for (int i = 0; i < count; ++i) {
        const std::u16string head = ropePart(u'a', i);
        const std::u16string tail = ropePart(u'b', i + 7);
        ScriptString* left = ScriptString::create(gc, head.data(), int32_t(head.size()), false);
        ScriptString* right = ScriptString::create(gc, tail.data(), int32_t(tail.size()), false);
        slots[i] = ScriptString::concat(left, right);
    }
}

__attribute__((noinline)) void collectAndReuse(GC* gc, int count)
{
    scrubStack();
    gc->collect();
    // Strings of the same sizes take the blocks of any part the collection freed.
    for (int i = 0; i < 4 * count; ++i) {
        const std::u16string text = ropePart(u'z', i);
        ScriptString::create(gc, text.data(), int32_t(text.size()), false);
    }
}

}  // namespace

// A rope node holds its parts alive by itself, whether a part keeps its units inside its
// record or in a block of its own.
TEST(ScriptString, RopesKeepTheirPartsThroughACollection)
{
    TestOwner owner;
    GC* gc = owner.stringCollector();
    constexpr int kCount = 96;
    ScriptString* slots[kCount] = {};
    ScanRoot root(gc, slots, sizeof slots);
    makeRopes(gc, slots, kCount);
    collectAndReuse(gc, kCount);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_FALSE(slots[i]->isFlat());
        EXPECT_EQ(textOf(slots[i]), ropePart(u'a', i) + ropePart(u'b', i + 7)) << i;
        EXPECT_EQ(slots[i]->chars()[slots[i]->length()], 0);
    }
}

namespace {

// A string is finalized only once it keeps a block of its own beside it (a UTF-8 copy, an
// index), which its destructor frees.
TEST(ScriptString, KeepingACopyOrAnIndexGivesTheStringItsFinalizer)
{
    TestOwner owner;
    GC* gc = owner.stringCollector();
    ScriptString* a = ScriptString::create(gc, u"12", 2, false);
    ScriptString* b = ScriptString::concat(a, ScriptString::create(gc, u"x", 1, false));
    EXPECT_FALSE(gc->hasFinalizerBit(a));
    EXPECT_FALSE(gc->hasFinalizerBit(b));
    ASSERT_TRUE(a->setIndexCache(12));
    EXPECT_TRUE(gc->hasFinalizerBit(a));
    textFree(b->toUtf8());
    EXPECT_TRUE(gc->hasFinalizerBit(b));
}

TEST(ScriptString, ConcatenationWithAnEmptySideKeepsTheOtherString)
{
    TestOwner owner;
    ScriptStringRef a = owner.make(u"text");
    ScriptStringRef empty(&owner);
    ScriptStringRef s = empty;
    s.concat(a);
    EXPECT_EQ(s.get(), a.get());
    s.concat(empty);
    EXPECT_EQ(s.get(), a.get());
}

TEST(ScriptString, ConcatenationPastTheLengthLimitFailsInsteadOfWrapping)
{
    TestOwner owner;
    std::u16string big(1 << 20, u'x');
    ScriptString* block = ScriptString::create(owner.stringCollector(), big.data(), int32_t(big.size()), false);
    ASSERT_NE(block, nullptr);
    // Rope nodes share the block's units, so the text grows without memory to match.
    ScriptString* s = block;
    int steps = 1;
    while (s && steps < 2000) {
        s = ScriptString::concat(s, block);
        ++steps;
    }
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(steps, 1024);  // 1024 x 2^20 units would pass the limit of 2^30 - 1
}

TEST(ScriptString, KindsCompareEqualOnlyOverSevenBitText)
{
    TestOwner owner;
    EXPECT_TRUE(owner.make(u"name", 5).equals(owner.make(u"name", 6)));
    EXPECT_FALSE(owner.make(u"caf\u00e9", 5).equals(owner.make(u"caf\u00e9", 6)));
    EXPECT_TRUE(owner.make(u"caf\u00e9", 6).equals(owner.make(u"caf\u00e9", 7)));
    EXPECT_LT(owner.make(u"abc").compare(owner.make(u"abd")), 0);
    EXPECT_EQ(owner.make(u"").compare(owner.make(u"x")), 1);
    EXPECT_EQ(owner.make(u"x").compare(owner.make(u"")), -1);
    EXPECT_EQ(owner.make(u"xy").get()->compare(nullptr), 2);
    EXPECT_EQ(owner.make(u"caf\u00e9", 5).get()->compareWide(u"caf\u00e9", true), 0);
    EXPECT_NE(owner.make(u"caf\u00e9", 5).get()->compareWide(u"caf\u00e9", false), 0);
}

TEST(ScriptString, FromTextByVersion)
{
    TestOwner owner;
    for (int32_t version : {4, 5, 6, 8})
        EXPECT_EQ(ScriptStringRef::fromText(&owner, "", version).get(), owner.emptyString());
    EXPECT_EQ(ScriptStringRef::fromText(&owner, nullptr, 8).get(), owner.emptyString());

    ScriptStringRef utf8 = ScriptStringRef::fromText(&owner, "caf\xc3\xa9", 6);
    EXPECT_FALSE(utf8.get()->isLegacy());
    EXPECT_EQ(textOf(utf8.get()), u"caf\u00e9");
    ScriptStringRef legacy = ScriptStringRef::fromText(&owner, "caf\xe9", 5);
    EXPECT_TRUE(legacy.get()->isLegacy());
    EXPECT_EQ(textOf(legacy.get()), u"caf\u00e9");

    // Back to 8 bits: legacy strings as their bytes, others as UTF-8 (a cached copy).
    char* bytes = legacy.get()->toMultiByte();
    EXPECT_STREQ(bytes, "caf\xe9");
    textFree(bytes);
    char* text = legacy.get()->toUtf8();
    EXPECT_STREQ(text, "caf\xc3\xa9");
    textFree(text);
    text = utf8.get()->toMultiByte();
    EXPECT_STREQ(text, "caf\xc3\xa9");
    textFree(text);
    EXPECT_EQ(owner.emptyString()->toMultiByte(), nullptr);

    // A long text converts through a temporary block.
    std::string longText(1000, 'q');
    EXPECT_EQ(ScriptStringRef::fromText(&owner, longText.c_str(), 8).length(), 1000);
}

// Bytes are taken eight at a time, the last eight overlapping: every length across those
// steps, with one byte out of the 7-bit range at each place in turn.
TEST(ScriptString, SevenBitBytesWidenToTheirUnitsAndOthersMakeNothing)
{
    TestOwner owner;
    GC* gc = owner.stringCollector();
    for (int32_t length = 0; length <= 40; ++length) {
        std::string bytes;
        for (int32_t i = 0; i < length; ++i)
            bytes += char(i % 2 ? 1 + (i * 37) % 127 : 'a' + i % 26);
        ScriptString* s = ScriptString::createSevenBit(gc, bytes.data(), length, length % 3 == 0);
        ASSERT_NE(s, nullptr) << length;
        EXPECT_EQ(textOf(s), std::u16string(bytes.begin(), bytes.end())) << length;
        EXPECT_EQ(s->chars()[length], 0);
        EXPECT_EQ(s->isLegacy(), length % 3 == 0);

        // From version 6 the same bytes read as UTF-8 give the same units.
        if (length > 0) {
            char16_t* units = newUtf16FromText(bytes.c_str());
            ScriptStringRef fromText = ScriptStringRef::fromText(&owner, bytes.c_str(), 8);
            EXPECT_EQ(textOf(fromText.get()), std::u16string(units)) << length;
            EXPECT_FALSE(fromText.get()->isLegacy());
            textFree(units);
        }
        for (int32_t at = 0; at < length; ++at) {
            for (char outside : {'\0', '\x80', '\xff'}) {
                std::string bad = bytes;
                bad[size_t(at)] = outside;
                EXPECT_EQ(ScriptString::createSevenBit(gc, bad.data(), length, false), nullptr) << length << " " << at;
            }
        }
    }
    // Text above 7 bits still converts as UTF-8, whatever its length.
    EXPECT_EQ(textOf(ScriptStringRef::fromText(&owner, "abcdefgh\xc3\xa9", 8).get()), u"abcdefgh\u00e9");
    EXPECT_EQ(textOf(ScriptStringRef::fromText(&owner, "\xc3\xa9", 8).get()), u"\u00e9");
}

TEST(ScriptString, CharacterQueries)
{
    TestOwner owner;
    EXPECT_EQ(owner.make(u"ab", 5).charCodeAt(2), 0);
    EXPECT_TRUE(std::isnan(owner.make(u"ab", 6).charCodeAt(2)));
    EXPECT_TRUE(std::isnan(owner.make(u"ab", 5).charCodeAt(-1)));
    EXPECT_EQ(owner.make(u"ab").charCodeAt(1), 'b');

    EXPECT_EQ(owner.make(u"ab:").indexOfChar(u':', 0), -1);
    EXPECT_EQ(owner.make(u"a:b").indexOfChar(u':', 1), 0);
    EXPECT_EQ(owner.make(u"a:b").indexOfChar(u':', 0), 1);
    EXPECT_EQ(owner.make(u"abc").indexOfChar(u':', 0), -1);

    EXPECT_TRUE(owner.make(u"abc").matchesText("ab"));
    EXPECT_TRUE(owner.make(u"ab").matchesText("abc"));
    EXPECT_FALSE(owner.make(u"abd").matchesText("abc"));
    EXPECT_FALSE(owner.make(u"\u00e9").matchesText("\xe9"));
}

TEST(ScriptString, SubstringsAndTheirComparison)
{
    TestOwner owner;
    ScriptStringRef s = owner.make(u"hello");
    EXPECT_EQ(textOf(s.substring(&owner, 1, 3).get()), u"el");
    EXPECT_EQ(textOf(s.substring(&owner, 2, -1).get()), u"llo");
    EXPECT_EQ(s.substring(&owner, 2, 2).get(), owner.emptyString());
    EXPECT_EQ(s.substring(&owner, 5, -1).get(), owner.emptyString());

    EXPECT_TRUE(s.substringEquals(1, 3, owner.make(u"el")));
    EXPECT_FALSE(s.substringEquals(1, 3, owner.make(u"ex")));
    EXPECT_FALSE(s.substringEquals(1, 4, owner.make(u"el")));
    EXPECT_TRUE(s.substringEquals(2, 2, ScriptStringRef(&owner)));
    EXPECT_TRUE(s.substringEquals(1, 3, owner.make(u"el", 5)));
    EXPECT_FALSE(owner.make(u"x\u00e9", 5).substringEquals(0, -1, owner.make(u"x\u00e9", 6)));
}

TEST(ScriptString, CaseMappingUsesTheAsciiTableUpToTheFirstWideUnit)
{
    TestOwner owner;
    EXPECT_EQ(textOf(owner.make(u"abc").toUpperCase().get()), u"ABC");
    EXPECT_EQ(textOf(owner.make(u"a\u00e9").toUpperCase().get()), u"A\u00c9");
    EXPECT_EQ(textOf(owner.make(u"\u00c9A").toLowerCase().get()), u"\u00e9a");
    EXPECT_EQ(textOf(owner.make(u"Mixed 1!").toLowerCase().get()), u"mixed 1!");
    ScriptStringRef legacy = owner.make(u"ab", 5).toUpperCase();
    EXPECT_TRUE(legacy.get()->isLegacy());
    ScriptStringRef empty(&owner);
    EXPECT_EQ(empty.toUpperCase().get(), owner.emptyString());
}

TEST(ScriptString, CaseFoldedTwin)
{
    TestOwner owner;
    ScriptString* lower = owner.make(u"name1").get();
    EXPECT_EQ(lower->caseFoldedAtom(&owner), lower);
    ScriptString* upper = owner.make(u"NaMe1").get();
    ScriptString* twin = upper->caseFoldedAtom(&owner);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(textOf(twin), u"name1");
    EXPECT_EQ(twin->caseFoldedLink(), twin);
    EXPECT_EQ(upper->caseFoldedLink(), twin);
    // A unit above 127 always goes through the lower-case copy.
    ScriptString* wide = owner.make(u"\u00e9").get();
    EXPECT_NE(wide->caseFoldedAtom(&owner), wide);
}

TEST(WideBuilder, GrowsByDoublingAndKeepsAZeroAfterTheText)
{
    WideBuilder b(4);
    for (char16_t c : u"abc")
        if (c) {
            ASSERT_TRUE(b.appendChar(c));
        }
    EXPECT_EQ(b.capacity(), 4);
    ASSERT_TRUE(b.appendChar(u'd'));
    EXPECT_EQ(b.capacity(), 8);
    ASSERT_TRUE(b.appendWide(u"ef", 2));
    EXPECT_EQ(b.length(), 6);
    ASSERT_TRUE(b.appendWide(u"ghi", 3));
    EXPECT_EQ(b.capacity(), 19);
    EXPECT_EQ(std::u16string(b.units()), u"abcdefghi");

    WideBuilder none(0);  // a builder made without room still grows
    ASSERT_TRUE(none.appendChar(u'x'));
    EXPECT_EQ(std::u16string(none.units()), u"x");

    TestOwner owner;
    ScriptStringRef rope = owner.make(u"12");
    rope.concat(owner.make(u"34"));
    ASSERT_TRUE(none.appendString(rope.get()));
    EXPECT_EQ(std::u16string(none.units()), u"x1234");
}

TEST(WideBuilder, AFailedGrowthLeavesTheBuilderAsItWas)
{
    WideBuilder b(2);
    ASSERT_TRUE(b.appendChar(u'a'));
    std::u16string huge(8, u'z');
    // No append may reach past the length limit; the builder keeps its text.
    EXPECT_FALSE(b.appendWide(huge.data(), ScriptString::kMaxLength));
    EXPECT_EQ(b.length(), 1);
    EXPECT_EQ(b.capacity(), 2);
    EXPECT_EQ(std::u16string(b.units()), u"a");
}

}  // namespace
}  // namespace vx
