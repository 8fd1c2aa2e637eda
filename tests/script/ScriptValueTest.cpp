/*
 * Checks how script values pack numbers, constants, strings, objects and named cells into one
 * word, and how a growing stack of them behaves. Each test makes its own TestHost, which supplies
 * the collector and the names, and whose fields choose how an object is treated or count
 * conversions. Counted setters such as initCopy, assign and clear are judged by the reference word
 * of a fake object, read after each step. The order of steps therefore matters, since later counts
 * build on earlier ones. The stack tests rely on the collector scanning the whole block of the
 * stack.
 */
#include "script/ScriptValue.h"
#include "script/ScriptValueStack.h"

#include "runtime/CString.h"
#include "runtime/String8.h"
#include "tests/script/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx {
namespace {

using test::FakeObject;
using test::TestHost;
using test::objectValue;
using test::asScriptObject;

// Twenty-nine signed bits reach from -268435456 to 268435455. The table has both ends and the
// first number past each, so a range that is off by one fails here.
TEST(ScriptValue, NumbersAreUnboxedExactlyWhenIntegralInTwentyNineBits)
{
    TestHost host;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        bool unboxed;
    } cases[] = {
        {-0.0, true}, {3.0, true}, {268435455, true}, {-268435456, true},
        {268435456, false}, {-268435457, false}, {0.5, false}, {inf, false},
        {-inf, false}, {NAN, false}, {2147483648.0, false}, {-2147483648.0, false},
    };
    for (const Case& c : cases) {
        ScriptValue v = ScriptValue::fromDouble(c.x, &host);
        EXPECT_EQ(v.type(), c.unboxed ? kTypeInteger : kTypeDouble) << c.x;
        EXPECT_TRUE(v.isNumber());
        if (std::isnan(c.x))
            EXPECT_TRUE(std::isnan(v.numberValue()));
        else
            EXPECT_EQ(v.numberValue(), c.x);
    }
    // The loop compares -0.0 with ==, which also accepts 0.0, so only this look at the word shows
    // what was stored.
    EXPECT_EQ(ScriptValue::fromDouble(-0.0, &host).word, 0u);  // the sign of zero is not kept
    EXPECT_EQ(ScriptValue::fromDouble(-5, &host).integerValue(), -5);
    EXPECT_EQ(ScriptValue::fromInt(268435455, &host).type(), kTypeInteger);
    // One below the lowest unboxed integer: fromInt falls back to a boxed double, so a value made
    // from an int need not have the integer type.
    ScriptValue boxed = ScriptValue::fromInt(-268435457, &host);
    EXPECT_EQ(boxed.type(), kTypeDouble);
    EXPECT_EQ(boxed.numberValue(), -268435457.0);
}

TEST(ScriptValue, ConstantsAndTypeCodes)
{
    TestHost host;
    EXPECT_EQ(ScriptValue::boolean(true).word, 0x32u);
    EXPECT_EQ(ScriptValue::boolean(false).word, 0x12u);
    EXPECT_EQ(ScriptValue::boolean(true).type(), kTypeBoolean);
    EXPECT_EQ(ScriptValue::boolean(false).type(), kTypeBoolean);
    EXPECT_TRUE(ScriptValue::boolean(true).booleanValue());
    EXPECT_FALSE(ScriptValue::boolean(false).booleanValue());
    EXPECT_EQ(ScriptValue::null().type(), kTypeNull);
    EXPECT_EQ(ScriptValue().type(), kTypeUndefined);
    EXPECT_TRUE(ScriptValue::null().isNullOrUndefined());
    // Zero is an integer and not undefined, so memory that is merely zeroed does not hold
    // undefined values.
    EXPECT_EQ(ScriptValue(0).type(), kTypeInteger);

    ScriptValue name = host.atom(u"x");
    EXPECT_TRUE(name.isAtom());
    EXPECT_TRUE(name.isString());
    EXPECT_TRUE(name.isValidName());
    EXPECT_FALSE(host.names().emptyAtom().isValidName());
    // The same string wrapped again is no longer an atom: being one belongs to the value, not to
    // the string it points to.
    ScriptValue text = ScriptValue::string(name.getString());
    EXPECT_TRUE(text.isString());
    EXPECT_FALSE(text.isAtom());
    EXPECT_FALSE(text.isValidName());
}

// The fraction is cut toward zero first, then the rest wraps into a signed 32-bit integer. So
// 4294967296.5 becomes 4294967296 and then 0, and 4294967295 becomes -1. NaN and infinity give 0.
TEST(ScriptValue, ToIntegerReducesModuloTwoToTheThirtyTwo)
{
    TestHost host;
    struct Case {
        double x;
        int32_t n;
    } cases[] = {
        {4294967296.5, 0}, {-1.9, -1}, {2147483648.0, -2147483647 - 1}, {4294967295.0, -1},
        {NAN, 0}, {std::numeric_limits<double>::infinity(), 0}, {1e20, 1661992960},
        {-4294967297.0, -1}, {123.9, 123},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptValue::fromDouble(c.x, &host).toInteger(&host), c.n) << c.x;
    // Values that are not numbers go through the player's general conversion.
    EXPECT_EQ(host.atom(u"7").toInteger(&host), 42);
    // The nine numbers above never reached the host's conversion; only the atom did. Its answer of
    // 42 for "7" shows that the result is the host's and not parsed here.
    EXPECT_EQ(host.conversions, 1);
}

TEST(ScriptValue, StringSettersByVersion)
{
    TestHost host;
    ScriptValue v = ScriptValue::smallInteger(5);
    // A null text leaves the value alone in version 5, but replaces it with the empty string in
    // version 6.
    v.setStringVersioned(&host, nullptr, 5);
    EXPECT_EQ(v.integerValue(), 5);  // kept
    v.setStringVersioned(&host, nullptr, 6);
    EXPECT_EQ(v.type(), kTypeString);
    EXPECT_EQ(v.getString(), host.emptyString());
    v.setString(&host, String8("caf\xc3\xa9"), 6);
    // The copy belongs to the caller, who releases it with textFree. That holds for the empty text
    // of a null string too.
    char* text = v.toCString();
    EXPECT_STREQ(text, "caf\xc3\xa9");
    textFree(text);
    v.setStringVersioned(&host, "caf\xe9", 5);
    text = v.toCString();
    EXPECT_STREQ(text, "caf\xe9");  // legacy strings give back their bytes
    textFree(text);
    // The same value as UTF-8: the single byte E9 comes out as the pair C3 A9.
    text = v.toUtf8Copy();
    EXPECT_STREQ(text, "caf\xc3\xa9");
    textFree(text);
    ScriptValue missing = ScriptValue::string(nullptr);
    text = missing.toCString();
    EXPECT_STREQ(text, "");
    textFree(text);
}

TEST(ScriptValue, SetObjectAppliesAccessAndClipRules)
{
    TestHost host;
    ScriptValue v;
    v.setObject(nullptr);
    EXPECT_TRUE(v.isUndefined());
    FakeObject* plain = host.newFake();
    v.setObject(asScriptObject(plain));
    EXPECT_EQ(v.type(), kTypeObject);
    EXPECT_EQ(v.objectPointer(), plain);
    FakeObject* clip = host.newFake();
    host.clipObject = clip;
    v.setObject(asScriptObject(clip));
    EXPECT_EQ(v.type(), kTypeMovieClip);
    FakeObject* foreign = host.newFake();
    // The host must know the refused object before setObject asks about it. v still holds the clip
    // here, so the undefined below also shows that a refusal overwrites the old value.
    host.refusedObject = foreign;
    v.setObject(asScriptObject(foreign));
    EXPECT_TRUE(v.isUndefined());
}

TEST(ScriptValue, CountedCopiesTakeAndDropReferences)
{
    TestHost host;
    FakeObject* object = host.newFake();
    ScriptValue a;
    a.initCopy(objectValue(object));
    EXPECT_EQ(object->refCount(), 1u);
    ScriptValue b;
    b.assign(a);
    EXPECT_EQ(object->refCount(), 2u);
    b.assign(b);  // assigning a value to itself changes nothing
    EXPECT_EQ(object->refCount(), 2u);
    EXPECT_EQ(b.clear(), kTypeObject);
    EXPECT_TRUE(b.isUndefined());
    EXPECT_EQ(object->refCount(), 1u);
    // Taken before the last reference goes, so that the growth by one can be put down to assignInt
    // alone.
    uint32_t before = host.gc()->zeroCountTableSize();
    a.assignInt(&host, 7);
    // The object can still be read at count 0, because the last drop only enters it in the table
    // and does not free it at once.
    EXPECT_EQ(object->refCount(), 0u);
    EXPECT_TRUE(object->refWord() & CountedObject::kInZeroCountTable);
    EXPECT_EQ(host.gc()->zeroCountTableSize(), before + 1);

    // A clip object is held through its clip reference and a refused one not at all: the
    // word takes no reference on the object in either case.
    FakeObject* clip = host.newFake();
    host.clipObject = clip;
    ScriptValue c;
    c.assignObject(asScriptObject(clip));
    EXPECT_EQ(c.type(), kTypeMovieClip);
    EXPECT_EQ(clip->refCount(), 0u);
    c.clear();
    // A count of 0 alone does not put an object in the table; it takes a drop to 0, and this clip
    // was never counted.
    EXPECT_EQ(clip->refWord() & CountedObject::kInZeroCountTable, 0u);
}

TEST(ScriptValue, SaturatedCountsBecomeSticky)
{
    TestHost host;
    FakeObject* object = host.newFake();
    // Written straight into the word, so that the one reference taken by initCopy is enough to
    // make the count sticky.
    object->refWordRef() = 0xFFFF;
    ScriptValue a;
    a.initCopy(objectValue(object));
    EXPECT_TRUE(object->refWord() & CountedObject::kSticky);
    a.clear();
    // The second clear meets a value that is already undefined and must drop nothing.
    a.clear();
    EXPECT_TRUE(object->refWord() & CountedObject::kSticky);
    EXPECT_EQ(object->refWord() & CountedObject::kInZeroCountTable, 0u);
}

TEST(ScriptValue, AdoptionKeepsTheCallersSingleReference)
{
    TestHost host;
    FakeObject* object = host.newFake();
    object->addRef();  // the caller's reference
    auto* holder = static_cast<ScriptValue*>(host.gc()->alloc(sizeof(ScriptValue), kGCCleared | kGCContainsPointers));
    // No constructor runs on this block, so the value has to be made valid before a setter looks
    // at what it replaces.
    holder->makeUndefined();
    // Adopting takes over the caller's reference: the count stays 1, and the caller must not drop
    // it again.
    holder->adoptInHeap(objectValue(object));
    EXPECT_EQ(holder->objectPointer(), object);
    EXPECT_EQ(object->refCount(), 1u);
    holder->assignInHeap(ScriptValue::smallInteger(1));
    EXPECT_EQ(object->refCount(), 0u);
}

TEST(ScriptValue, NamedCellsAreReadThroughAndCopiedByRule)
{
    TestHost host;
    ScriptValue name = host.atom(u"_root.field");
    FakeObject* object = host.newFake();
    ScriptValue slot;
    slot.initCopy(objectValue(object));
    // An atom as name moves the value into a cell and leaves the word pointing to that cell.
    slot.setCellName(&host, name);
    EXPECT_TRUE(slot.isCell());
    EXPECT_EQ(slot.cellName(), name);
    EXPECT_EQ(slot.type(), kTypeObject);  // type tests read through the cell
    EXPECT_EQ(slot.objectPointer(), object);
    EXPECT_EQ(object->refCount(), 1u);  // held by the cell, no longer by the word

    // A counted copy of a cell holding an object takes the object itself.
    ScriptValue copy;
    copy.initCopy(slot);
    EXPECT_FALSE(copy.isCell());
    EXPECT_EQ(copy.objectPointer(), object);
    EXPECT_EQ(object->refCount(), 2u);
    // Brings the count back to the cell's single reference, on which the last count of this test
    // depends.
    copy.clear();

    ScriptValue number = ScriptValue::smallInteger(9);
    number.setCellName(&host, name);
    ScriptValue numberCopy;
    numberCopy.initCopy(number);
    EXPECT_EQ(numberCopy.word, number.word);  // the same cell
    // Writing to the cell changes what each word that shares it reads, so the copy goes from 9 to
    // 10.
    ScriptValue::storeCellValue(number.cell(), ScriptValue::smallInteger(10));
    EXPECT_EQ(numberCopy.integerValue(), 10);

    // A name that is not an atom turns the cell back into its value.
    slot.setCellName(&host, ScriptValue::undefined());
    EXPECT_FALSE(slot.isCell());
    EXPECT_EQ(slot.objectPointer(), object);
    EXPECT_EQ(object->refCount(), 2u);  // the word's own, and the orphaned cell's
    EXPECT_TRUE(ScriptValue().cellName().isUndefined());
}

TEST(ScriptValue, ValueArraysStartUndefined)
{
    TestHost host;
    ScriptValue* values = newValueArray(host.gc(), 5);
    ASSERT_NE(values, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(values[i].isUndefined());
    // An oversized count gives null, so callers have to test the result.
    EXPECT_EQ(newValueArray(host.gc(), 0x7FFFFFFF), nullptr);  // script-sized counts stay bounded
}

TEST(ScriptValueStack, GrowsFromOneHundredTwentyEightAndPopsUndefinedWhenEmpty)
{
    TestHost host;
    ScriptValueStack stack(host.gc());
    EXPECT_TRUE(stack.pop().isUndefined());
    EXPECT_EQ(stack.count(), 0u);
    // Dropping from an empty stack must not take the count below zero; the 129 counted after 129
    // pushes would show it.
    stack.drop();
    for (int32_t i = 0; i < 129; ++i)
        ASSERT_TRUE(stack.push(ScriptValue::smallInteger(i)));
    EXPECT_EQ(stack.capacity(), 256u);
    EXPECT_EQ(stack.count(), 129u);
    EXPECT_EQ(stack.rootStart(), stack.items());
    // The root covers the full capacity and not just the count, so slots above the top must hold
    // valid values too.
    EXPECT_EQ(stack.rootSize(), 256 * sizeof(ScriptValue));
    for (uint32_t i = 129; i < 256; ++i)
        EXPECT_TRUE(stack.at(i).isUndefined());
    EXPECT_EQ(stack.pop().integerValue(), 128);
    // A popped slot is reset; otherwise the scan of the whole block would keep finding the old
    // value.
    EXPECT_TRUE(stack.at(128).isUndefined());
    stack.truncate(3);
    EXPECT_EQ(stack.count(), 3u);
    EXPECT_EQ(stack.top().integerValue(), 2);
    EXPECT_TRUE(stack.at(3).isUndefined());
}

// Each i + 0.5 has a fraction and so needs a box, and 200 of them outgrow the first 128 slots, so
// the values must survive the move to a larger block as well.
TEST(ScriptValueStack, ValuesOnTheStackSurviveACollection)
{
    TestHost host;
    ScriptValueStack stack(host.gc());
    // Boxed doubles reachable only from the stack's block.
    for (int32_t i = 0; i < 200; ++i)
        ASSERT_TRUE(stack.push(ScriptValue::fromDouble(i + 0.5, &host)));
    host.gc()->collect();
    // Fresh boxes would reuse any block the collection had wrongly freed.
    for (int32_t i = 0; i < 400; ++i)
        ScriptValue::fromDouble(-1.5, &host);
    // Popped from the top down; a box that had been freed and reused would read -1.5.
    for (int32_t i = 199; i >= 0; --i)
        EXPECT_EQ(stack.pop().numberValue(), i + 0.5);
}

}  // namespace
}  // namespace vx
