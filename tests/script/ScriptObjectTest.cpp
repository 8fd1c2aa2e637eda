/*
 * These tests drive script objects and their helpers (slot indexes, weak references, scope nodes,
 * clip objects, class registration) on a real collector that a test host owns, and check the state
 * left behind. The host also stands in for the player: its fields set the code version, refuse
 * objects or members, map timelines to clip objects, and record an abort or a handler change.
 * Tests set those fields between calls, so the order of statements matters. Many checks rest on
 * reference counts: a new object starts at zero, slots and caches add to the count, and an object
 * that falls back to zero stays readable until the zero-count table is reaped. The later tests
 * build the same object by two different paths and compare the results slot by slot.
 */
#include "script/ScriptObject.h"

#include "script/AtomTable.h"
#include "script/ClipObject.h"
#include "script/ObjectReference.h"
#include "script/RegisteredClasses.h"
#include "script/ScopeNode.h"
#include "tests/script/TestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using test::TestHost;

// Copies by the string's own length instead of looking for a terminator. The slot must hold a
// name, because its atom is read without a null check.
std::u16string nameOf(const PropertySlot* slot)
{
    ScriptString* s = slot->atom();
    return std::u16string(s->chars(), size_t(s->length()));
}

// Collects member names in the iterator's order, which is the order of the slots. Cleared slots do
// not appear, so the tests use the result to check both which members are left and where they sit.
std::vector<std::u16string> names(ScriptObject* object, bool backward = false)
{
    std::vector<std::u16string> out;
    SlotIterator it(object, backward);
    // The iterator signals its end with null, so this loop also ends at once for an object without
    // live slots.
    while (PropertySlot* slot = it.next())
        out.push_back(nameOf(slot));
    return out;
}

ScriptValue num(int32_t n) { return ScriptValue::smallInteger(n); }

TEST(ScriptObject, ConstructionAndTheCountedBase)
{
    TestHost host;
    ScriptObject* small = ScriptObject::create(host.gc(), 0);
    ASSERT_NE(small, nullptr);
    // A requested capacity of 0 is raised to four slots. So small an object gets no index.
    EXPECT_EQ(small->slotCapacity(), 4u);
    EXPECT_EQ(small->slotIndex(), nullptr);
    EXPECT_FALSE(small->isFunction());
    EXPECT_EQ(small->clip(), nullptr);
    ScriptObject* big = ScriptObject::create(host.gc(), 10);
    ASSERT_NE(big->slotIndex(), nullptr);
    // Ten slots are enough to need an index, and the index has more entries (16) than the object
    // was asked to have slots.
    EXPECT_EQ(big->slotIndex()->capacity(), 16u);
    // Object values count through the counted base at the record's start.
    EXPECT_EQ(static_cast<void*>(static_cast<CountedObject*>(small)), static_cast<void*>(small));
}

// The two capacities take the two lookup paths: 4 slots have no index, 16 slots have one. The
// results must be the same on both.
TEST(ScriptObject, StoresFindSlotsUnderEitherCaseRuleWithAndWithoutIndex)
{
    TestHost host;
    for (uint32_t capacity : {4u, 16u}) {
        ScriptObject* object = ScriptObject::create(host.gc(), capacity);
        ASSERT_NE(object->setSlot(host.atom(u"Speed"), num(3), 0), nullptr);
        object->setSlot(host.atom(u"other"), num(4), 0);
        // The first lookup matches case and misses, since the member was stored as "Speed"; the
        // next one ignores case and finds it under "SPEED".
        EXPECT_EQ(object->findSlot(host.atom(u"speed"), true), nullptr);
        PropertySlot* slot = object->findSlot(host.atom(u"SPEED"), false);
        ASSERT_NE(slot, nullptr) << capacity;
        EXPECT_EQ(slot->value.integerValue(), 3);
        EXPECT_EQ(object->findSlotExact(host.atom(u"Speed")), slot);

        // Version 6 code stores case-insensitively into the existing slot; version 7 code
        // makes a second member.
        host.activeVersion = 6;
        // The count stays at 2 because "speed" lands in the slot of "Speed". The slot pointer
        // taken earlier is still valid and shows the new value 5.
        object->setSlot(host.atom(u"speed"), num(5), 0);
        EXPECT_EQ(object->slotCount(), 2u);
        EXPECT_EQ(slot->value.integerValue(), 5);
        host.activeVersion = 7;
        // Under version 7 "speed" matches no existing name by case, so a third slot appears beside
        // "Speed" and "other".
        object->setSlot(host.atom(u"speed"), num(6), 0);
        EXPECT_EQ(object->slotCount(), 3u);
        // The host is shared by both passes, so the version is set back before the next capacity
        // is tried.
        host.activeVersion = 8;
    }
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    EXPECT_EQ(object->setSlot(host.names().emptyAtom(), num(1), 0), nullptr);  // not a valid name
    // A plain string value is not a name, even when it carries the string of an atom: the store
    // needs the atom value itself.
    EXPECT_EQ(object->setSlot(ScriptValue::string(host.atom(u"x").getString()), num(1), 0), nullptr);
}

TEST(ScriptObject, MemberAccessIsCheckedForLookupsAndStores)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    object->setSlot(host.atom(u"a"), num(1), 0);
    // Refusal starts after "a" was stored, so the null from the lookup below means refused, not
    // absent. The exact lookup at the end proves that the member is still there.
    host.memberRefused = true;
    EXPECT_EQ(object->findSlot(host.atom(u"a"), true), nullptr);
    EXPECT_EQ(object->setSlot(host.atom(u"b"), num(1), 0), nullptr);
    EXPECT_NE(object->findSlotExact(host.atom(u"a")), nullptr);  // the exact lookup is unchecked
}

TEST(ScriptObject, ReadOnlySlotsNeedTheForceFlag)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    PropertySlot* slot = object->setSlot(host.atom(u"k"), num(1), kReadOnly | kDontEnum);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->attributes(), uint32_t(kReadOnly | kDontEnum));
    // A refused store returns null and must leave the value at 1. The forced store after it
    // returns the same slot, so no second member was made.
    EXPECT_EQ(object->setSlot(host.atom(u"k"), num(2), 0), nullptr);
    EXPECT_EQ(object->setSlot(host.atom(u"k"), num(3), kForceStore), slot);
    EXPECT_EQ(slot->value.integerValue(), 3);
    // The force flag steers a single store. If it stayed in the slot's attributes, the flag would
    // become part of the member's lasting state.
    EXPECT_FALSE(slot->attributes() & kForceStore);
}

// Shows which hiding bits survive a store under each version. Version 7 drops kHiddenBelow8 and
// keeps the two lower ones; version 5 drops kHiddenBelow7 as well.
TEST(ScriptObject, VersionBitsAreDroppedByOlderCode)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    PropertySlot* slot = object->setSlot(host.atom(u"v"), num(1), kHiddenBelow6 | kHiddenBelow7 | kHiddenBelow8 | kHiddenFrom6);
    EXPECT_EQ(slot->attributes(), uint32_t(kHiddenBelow6 | kHiddenBelow7 | kHiddenBelow8));  // every store clears 0x100
    // This is the host's version field, not the activeVersion that chose the case rule in the
    // earlier test. A test must set the one that the behaviour under test reads.
    host.version = 7;
    object->setSlot(host.atom(u"v"), num(2), 0);
    EXPECT_EQ(slot->attributes(), uint32_t(kHiddenBelow6 | kHiddenBelow7));
    host.version = 5;
    // The store passes kHiddenBelow6 itself, so its presence afterwards does not tell whether the
    // old bit was kept. What the check shows is that kHiddenBelow7 is gone.
    object->setSlot(host.atom(u"v"), num(3), kHiddenBelow6);
    EXPECT_EQ(slot->attributes(), uint32_t(kHiddenBelow6));
}

// Follows one object from four slots to nine: first a compaction that reuses cleared slots, then a
// doubling, then the creation of the index. Insertion order has to survive all three.
TEST(ScriptObject, FullSlotArraysCompactOrDoubleAndKeepOrder)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    for (const char16_t* n : {u"a", u"b", u"c", u"d"})
        object->setSlot(host.atom(n), num(1), 0);
    // Clearing a slot leaves a hole in the array and does not move its neighbours. The holes are
    // reclaimed when a store finds the array full.
    object->findSlotExact(host.atom(u"b"))->clear();
    object->findSlotExact(host.atom(u"c"))->clear();
    EXPECT_EQ(names(object), (std::vector<std::u16string>{u"a", u"d"}));
    object->setSlot(host.atom(u"e"), num(1), 0);  // 2 live of 4: compacted in place
    EXPECT_EQ(object->slotCapacity(), 4u);
    // The count falls from four used slots to a and d, and the new e makes three. Had the holes
    // been kept, it would be five.
    EXPECT_EQ(object->slotCount(), 3u);
    EXPECT_EQ(names(object), (std::vector<std::u16string>{u"a", u"d", u"e"}));
    EXPECT_EQ(names(object, true), (std::vector<std::u16string>{u"e", u"d", u"a"}));
    object->setSlot(host.atom(u"f"), num(1), 0);
    object->setSlot(host.atom(u"g"), num(1), 0);  // 4 live of 4: doubled
    EXPECT_EQ(object->slotCapacity(), 8u);
    // Eight slots still do without an index. The next four stores bring the members from five (a,
    // d, e, f, g) to nine, which is one too many.
    EXPECT_EQ(object->slotIndex(), nullptr);
    for (const char16_t* n : {u"h", u"i", u"j", u"k"})
        object->setSlot(host.atom(n), num(1), 0);
    ASSERT_NE(object->slotIndex(), nullptr);  // made when the ninth slot arrived
    for (const char16_t* n : {u"a", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k"})
        EXPECT_NE(object->findSlot(host.atom(n), true), nullptr) << char(n[0]);
    // An iterator over a null object is allowed and simply has nothing to give.
    EXPECT_EQ(SlotIterator(nullptr, false).next(), nullptr);
}

// A rebuild either cleans the index at its present size or doubles it, depending on how many
// entries were deleted since the last rebuild. Five deletions are enough to stay at 64; a single
// one is not, and the index goes to 128.
TEST(SlotIndex, RebuildsAtTheSameCapacityOnlyWithManyDeletions)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 32);
    for (int32_t i = 0; i < 30; ++i)
        object->setSlot(host.names().indexAtom(i, 8), num(i), 0);
    SlotIndex* index = object->slotIndex();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->capacity(), 64u);

    // The entries are removed from the index alone, not through the object. The lookups at the end
    // still read their keys from these same slots.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(index->remove(object->slots()[i].atom(), true, object->slots()));
    EXPECT_TRUE(index->rebuild(object->slots()));
    EXPECT_EQ(index->capacity(), 64u);
    // One deletion after a rebuild counts as one, not as six in total. If the earlier five were
    // still counted, this rebuild would have stayed at 64 too.
    index->remove(object->slots()[5].atom(), true, object->slots());
    EXPECT_TRUE(index->rebuild(object->slots()));
    EXPECT_EQ(index->capacity(), 128u);
    // A lookup yields the slot's number in the array, so the thirtieth member is found at 29. The
    // entry removed before the first rebuild must not come back through either rebuild.
    EXPECT_EQ(index->lookup(object->slots()[29].atom(), true, object->slots()), 29);
    EXPECT_EQ(index->lookup(object->slots()[2].atom(), true, object->slots()), SlotIndex::kEmpty);
}

// Setting a prototype stores a `__proto__` member and caches the object as well. Both hold a
// count, and the attributes on the slot decide for which versions proto() reports the parent.
TEST(ScriptObject, PrototypeFollowsTheVisibilityBits)
{
    TestHost host;
    ScriptObject* parent = ScriptObject::create(host.gc(), 4);
    ScriptObject* child = ScriptObject::create(host.gc(), 4);
    ASSERT_TRUE(child->setProto(ScriptValue::fromPointer(parent, kTypeObject), kHiddenBelow7 | kHiddenBelow6));
    EXPECT_EQ(child->protoCache(), parent);
    EXPECT_EQ(parent->refCount(), 2u);  // the slot's reference and the cache's
    PropertySlot* slot = child->findSlotByName("__proto__");
    ASSERT_NE(slot, nullptr);
    // Only the low attribute byte passes through setProto.
    EXPECT_EQ(slot->attributes(), uint32_t(kHiddenBelow6 | kDontEnum | kDontDelete));
    // Swaps the bit that setProto let through for the one that it dropped. With kHiddenBelow7 on
    // the slot, versions 7 and 8 see the prototype while 5 and 6 do not.
    slot->clearAttributes(kHiddenBelow6);
    slot->addAttributes(kHiddenBelow7);
    struct Case {
        int32_t version;
        bool seen;
    } cases[] = {{8, true}, {7, true}, {6, false}, {5, false}};
    for (const Case& c : cases) {
        host.version = c.version;
        EXPECT_EQ(child->proto() == parent, c.seen) << c.version;
    }
    host.version = 8;
    ScriptObject* plain = ScriptObject::create(host.gc(), 4);
    EXPECT_EQ(plain->proto(), nullptr);
    // A value that is no object takes the place of the prototype. Both the slot and the cache must
    // let go of the parent, which brings its count from 2 to 0.
    child->setProto(num(1), 0);
    EXPECT_EQ(child->proto(), nullptr);
    EXPECT_EQ(child->protoCache(), nullptr);
    EXPECT_EQ(parent->refCount(), 0u);
}

// The length of a plain object is its `length` member, or 0 without one. It limits what getElement
// reads, even when a member with a higher index exists.
TEST(ScriptObject, LengthAndElements)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    EXPECT_EQ(object->length(), 0);
    object->setSlot(host.atom(u"length"), num(2), 0);
    object->setSlot(host.names().indexAtom(1, 8), num(11), 0);
    object->setSlot(host.names().indexAtom(2, 8), num(12), 0);
    ScriptValue out;
    object->getElement(1, out);
    EXPECT_EQ(out.integerValue(), 11);
    // The value must be reset first: getElement leaves it untouched for an index at the length, so
    // the 11 from the previous read would remain.
    out.makeUndefined();
    object->getElement(2, out);  // at the length: left alone
    EXPECT_TRUE(out.isUndefined());
    object->getElement(0, out);
    EXPECT_TRUE(out.isUndefined());
}

// Objects start out with one shared native record and get their own when a write would really
// change something. The three setters called first change nothing, so they must not cause a copy.
TEST(ScriptObject, NativeRecordIsSharedUntilFirstWritten)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    EXPECT_FALSE(object->hasPrivateNativeRecord());
    object->setSerialId(-1);  // the value it already has
    object->setSoundWord(7);  // only Sound objects keep it
    object->setRegisteredName(nullptr);
    EXPECT_FALSE(object->hasPrivateNativeRecord());
    object->setSerialId(12);
    ASSERT_TRUE(object->hasPrivateNativeRecord());
    EXPECT_EQ(object->native()->serialId, 12);
    // The shared record has to keep its default. A write that reached it would show up in the
    // other objects that still use it.
    EXPECT_EQ(NativeRecord::shared()->serialId, -1);
    object->setRegisteredName("Widget");
    EXPECT_STREQ(object->native()->registeredName, "Widget");
    object->setKind(kKindSound);
    // The same call was ignored earlier because the object was not yet a Sound. The kind must be
    // set before the word.
    object->setSoundWord(7);
    EXPECT_EQ(object->native()->soundWord, 7u);

    ScriptObject* a = ScriptObject::create(host.gc(), 4);
    ScriptValue list[2] = {ScriptValue::fromPointer(a, kTypeObject), num(3)};
    object->setInterfaces(list, 2);
    // The second call is ignored completely, so the count stays 2 instead of shrinking to 1.
    object->setInterfaces(list, 1);  // only once
    EXPECT_EQ(object->interfaceCount(), 2u);
    EXPECT_EQ(object->interface(0), a);
    // The number 3 takes up a place in the list but gives no object. The next line asks past the
    // end and gets null as well.
    EXPECT_EQ(object->interface(1), nullptr);
    EXPECT_EQ(object->interface(2), nullptr);
}

// Checks that destroying the holder cascades: its slots give up their counts, and an object that
// falls to zero this way is destroyed in the same reaping.
TEST(ScriptObject, ReapingAnObjectReleasesWhatItsSlotsHold)
{
    TestHost host;
    ScriptObject* holder = ScriptObject::create(host.gc(), 4);
    ScriptObject* held = ScriptObject::create(host.gc(), 4);
    holder->setSlot(host.atom(u"child"), ScriptValue::fromPointer(held, kTypeObject), 0);
    EXPECT_EQ(held->refCount(), 1u);
    static bool heldFinalized;
    heldFinalized = false;
    // The callback captures nothing, so the address of the flag travels to it as the object's
    // native data. The flag is static and is therefore set to false by hand first.
    held->setNativeRelease([](ScriptObject*, intptr_t data) { *reinterpret_cast<bool*>(data) = true; });
    held->setNativeData(reinterpret_cast<intptr_t>(&heldFinalized));
    // Nothing holds the holder yet. This pair gives it one reference and takes it away again, and
    // that fall to zero is what puts it into the table.
    holder->addRef();
    holder->release();  // count 0: into the zero-count table
    host.gc()->reapZeroCountTable();
    // The holder's destructor dropped its reference, so the held object was reaped in turn
    // and its native release ran.
    EXPECT_TRUE(heldFinalized);
    EXPECT_EQ(host.gc()->zeroCountTableSize(), 0u);
}

// Makes an empty Array with a few slots to spare beyond the elements asked for, since members such
// as `length` take slots too. The kind is set before the length.
ScriptObject* newArray(TestHost& host, uint32_t capacity = 4)
{
    ScriptObject* array = ScriptObject::create(host.gc(), capacity + 3);
    array->setKind(kKindArray);
    array->setArrayLength(0, true);
    return array;
}

// Storing an element at or past the length sets the length to one more than its index: "5" gives
// 6. What counts as an element name depends on the host's version.
TEST(ScriptObject, ArrayElementStoresExtendTheLength)
{
    TestHost host;
    ScriptObject* array = newArray(host);
    EXPECT_EQ(array->findSlotByName("length")->attributes(), uint32_t(kDontEnum | kDontDelete));
    array->setSlot(host.atom(u"5"), num(1), 0);
    EXPECT_EQ(array->length(), 6);
    array->setSlot(host.atom(u"2"), num(1), 0);  // below the length: unchanged
    EXPECT_EQ(array->length(), 6);

    // Names that only parse as integers count for code below version 7.
    host.version = 6;
    array->setSlot(host.atom(u" 12"), num(1), 0);
    EXPECT_EQ(array->length(), 13);
    host.version = 7;
    // Trailing text rules the name out from version 7 on, so the length stays at 13. The member
    // itself is still stored.
    array->setSlot(host.atom(u" 20x"), num(1), 0);
    EXPECT_EQ(array->length(), 13);
    host.version = 6;
    // This time the name already has a slot from the store above. A store into an existing member
    // must extend the length too, here from 13 to 21.
    array->setSlot(host.atom(u" 20x"), num(1), 0);
    EXPECT_EQ(array->length(), 21);
    host.version = 8;

    // A plain object keeps no length by its members.
    ScriptObject* plain = ScriptObject::create(host.gc(), 4);
    plain->setSlot(host.atom(u"5"), num(1), 0);
    EXPECT_EQ(plain->length(), 0);
}

// Lowering the length removes the elements at or past the new value, whether it is stored as a
// member or set through setArrayLength.
TEST(ScriptObject, ShorteningAnArrayDeletesTheElementsPastItsLength)
{
    TestHost host;
    ScriptObject* array = newArray(host);
    for (int32_t i = 0; i < 5; ++i)
        array->push(num(i * 10), 0);
    EXPECT_EQ(array->length(), 5);
    array->setSlot(host.atom(u"length"), num(2), 0);
    EXPECT_EQ(array->length(), 2);
    EXPECT_NE(array->findSlotByName("1"), nullptr);
    for (const char* gone : {"2", "3", "4"})
        EXPECT_EQ(array->findSlotByName(gone), nullptr) << gone;
    // A negative length is kept as it is, not raised to 0. No index is below it, so the last two
    // elements go as well.
    array->setSlot(host.atom(u"length"), num(-1), 0);
    EXPECT_EQ(array->length(), -1);
    EXPECT_EQ(array->findSlotByName("0"), nullptr);

    // A huge length shrinks by walking the slots, not the billions of absent elements;
    // only canonical element names are elements.
    array->setSlot(host.atom(u"7"), num(7), 0);
    array->setSlot(host.atom(u"007"), num(7), 0);
    array->setArrayLength(2000000000, false);
    array->setArrayLength(0, false);
    EXPECT_EQ(array->findSlotByName("7"), nullptr);
    // "007" reads as the number 7 but is not how the index 7 is written, so it counts as an
    // ordinary member and outlives the shortening.
    EXPECT_NE(array->findSlotByName("007"), nullptr);
    EXPECT_EQ(array->length(), 0);
}

// Runs the same pushes and pops on a plain object and on an Array, then checks which members can
// be deleted.
TEST(ScriptObject, PushPopAndDelete)
{
    TestHost host;
    for (bool isArray : {false, true}) {
        ScriptObject* object = isArray ? newArray(host) : ScriptObject::create(host.gc(), 4);
        ScriptValue out;
        // Popping an empty object reports false. The plain object has no `length` member at this
        // point; the pushes below give it one.
        EXPECT_FALSE(object->pop(out));
        object->push(num(1), 0);
        object->push(num(2), 0);
        EXPECT_EQ(object->length(), 2);
        EXPECT_TRUE(object->pop(out));
        EXPECT_EQ(out.integerValue(), 2);
        // The popped element is gone in both cases, but the plain object still says 2. Code that
        // pops from a plain object cannot rely on its length to know when to stop.
        EXPECT_EQ(object->length(), isArray ? 1 : 2);  // only an Array shortens
        EXPECT_EQ(object->findSlotByName("1"), nullptr);
    }
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    object->setSlot(host.atom(u"fixed"), num(1), kDontDelete);
    EXPECT_FALSE(object->deleteMember(host.atom(u"fixed")));
    EXPECT_FALSE(object->deleteMember(host.atom(u"absent")));
    object->setSlot(host.atom(u"__resolve"), ScriptValue::fromPointer(ScriptObject::create(host.gc(), 4), kTypeObject), 0);
    // The flag follows the `__resolve` member: storing it sets the flag and deleting it clears it.
    // One left over would claim a handler that the object no longer has.
    EXPECT_TRUE(object->flags() & ScriptObject::kHasResolve);
    EXPECT_TRUE(object->deleteMember(host.atom(u"__resolve")));
    EXPECT_FALSE(object->flags() & ScriptObject::kHasResolve);
    EXPECT_EQ(object->findResolve(), nullptr);
}

// Reads an Array into plain numbers. The preset -1 stays wherever getElement writes nothing, while
// -2 marks an element that holds undefined, so the two kinds of gap look different in a
// comparison.
std::vector<int32_t> elements(ScriptObject* array)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < array->length(); ++i) {
        ScriptValue v = ScriptValue::smallInteger(-1);
        array->getElement(i, v);
        out.push_back(v.isUndefined() ? -2 : v.integerValue());
    }
    return out;
}

// A negative amount drops elements at the front and a positive one opens undefined elements there;
// the length changes by the same amount.
TEST(ScriptObject, ShiftingElements)
{
    TestHost host;
    ScriptObject* array = newArray(host, 16);
    for (int32_t i = 0; i < 4; ++i)
        array->push(num(i), 0);
    array->shiftElements(-1);
    EXPECT_EQ(elements(array), (std::vector<int32_t>{1, 2, 3}));
    array->shiftElements(2);
    EXPECT_EQ(elements(array), (std::vector<int32_t>{-2, -2, 1, 2, 3}));  // -2: undefined
    // Nine is more than the five elements present. The length stops at 0 and does not become -4.
    array->shiftElements(-9);
    EXPECT_EQ(array->length(), 0);

    // A huge, nearly empty Array moves only the elements it holds.
    ScriptObject* sparse = newArray(host);
    // 10 and 11 are neighbours on purpose. When shifting by one, the new place of one is the old
    // place of the other, so moving them in the wrong order would lose a value.
    sparse->setSlot(host.atom(u"10"), num(10), 0);
    sparse->setSlot(host.atom(u"11"), num(11), 0);
    sparse->setSlot(host.atom(u"4000000"), num(4), 0);
    sparse->setArrayLength(5000000, false);
    sparse->shiftElements(-1);
    EXPECT_EQ(sparse->length(), 4999999);
    EXPECT_EQ(sparse->findSlotByName("9")->value.integerValue(), 10);
    EXPECT_EQ(sparse->findSlotByName("10")->value.integerValue(), 11);
    // Both the old name 11 and the new name 10 were in use before the shift. Only the vacated end
    // of the run may disappear, and the same holds for 4000000.
    EXPECT_EQ(sparse->findSlotByName("11"), nullptr);
    EXPECT_EQ(sparse->findSlotByName("3999999")->value.integerValue(), 4);
    EXPECT_EQ(sparse->findSlotByName("4000000"), nullptr);
    sparse->shiftElements(1);
    EXPECT_EQ(sparse->length(), 5000000);
    EXPECT_EQ(sparse->findSlotByName("10")->value.integerValue(), 10);
    EXPECT_EQ(sparse->findSlotByName("11")->value.integerValue(), 11);
    EXPECT_EQ(sparse->findSlotByName("9"), nullptr);
    EXPECT_EQ(sparse->findSlotByName("4000000")->value.integerValue(), 4);
    // The element opened at the front is a real member whose value is undefined, not an absent
    // one.
    EXPECT_TRUE(sparse->findSlotByName("0")->value.isUndefined());
}

// A watcher normally decides the stored value. For the length of an Array its answer of 100 is
// ignored, because the length must agree with the elements: one push gives 1.
TEST(ScriptObjectHooks, AWatcherOfAnArrayLengthHearsButCannotChangeIt)
{
    TestHost host;
    ScriptObject* array = newArray(host);
    int calls = 0;
    ScriptValue watcher = host.function([&](ScriptObject*, const ScriptValue* args, uint32_t) {
        ++calls;
        return num(100);
    });
    array->watch(host.atom(u"length"), watcher, num(0), true);
    array->push(num(1), 0);
    // At least one call is required and no exact number, as a push may store the length more than
    // once.
    EXPECT_GE(calls, 1);
    EXPECT_EQ(array->length(), 1);
}

// moveElement takes the source index, then the target. The source member stays where it is, as the
// expected orders show, so removing it is up to the caller.
TEST(ScriptObject, MovedElementsGoToTheEndOfTheOrder)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 16);
    for (int32_t i = 0; i < 4; ++i)
        object->setSlot(host.names().indexAtom(i, 8), num(i), 0);
    // The order was 0, 1, 2, 3. The old slot of 1 is given up and 1 is appended with the value of
    // 3, which leaves 0, 2, 3, 1.
    object->moveElement(3, 1);  // onto an existing element: a fresh slot at the end
    EXPECT_EQ(names(object), (std::vector<std::u16string>{u"0", u"2", u"3", u"1"}));
    EXPECT_EQ(object->findSlotByName("1")->value.integerValue(), 3);
    object->moveElement(0, 9);  // onto an absent one: an ordinary store
    EXPECT_EQ(object->findSlotByName("9")->value.integerValue(), 0);
    EXPECT_EQ(names(object).back(), u"9");
    ScriptObject* small = ScriptObject::create(host.gc(), 4);  // no index: delete, then store
    small->setSlot(host.names().indexAtom(0, 8), num(5), 0);
    small->setSlot(host.names().indexAtom(1, 8), num(6), 0);
    small->moveElement(1, 0);
    // The path without an index gives the same kind of order: the target 0 was first and is now
    // last, with the source's value 6.
    EXPECT_EQ(names(small), (std::vector<std::u16string>{u"1", u"0"}));
    EXPECT_EQ(small->findSlotByName("0")->value.integerValue(), 6);
}

// A watcher is called with the name, the old value, the new value and the data given to watch.
// What it returns is stored in place of the new value.
TEST(ScriptObjectHooks, WatchersSeeTheStoreAndDecideTheValue)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    std::vector<ScriptValue> seen;
    ScriptValue watcher = host.function([&](ScriptObject* self, const ScriptValue* args, uint32_t count) {
        EXPECT_EQ(self, object);
        EXPECT_EQ(count, 4u);
        seen.assign(args, args + count);
        // Multiplying the new value by ten makes the watcher's answer differ from the stored
        // argument, so a store that ignored the answer would be noticed.
        return ScriptValue::smallInteger(args[2].integerValue() * 10);
    });
    ScriptValue name = host.atom(u"score");
    object->setSlot(name, num(1), 0);
    ASSERT_TRUE(object->watch(name, watcher, num(99), true));
    EXPECT_TRUE(object->findSlotExact(name)->isHooked());
    PropertySlot* slot = object->setSlot(name, num(2), 0);
    ASSERT_NE(slot, nullptr);
    // The store asked for 2 and the watcher answered 20. The slot returned is the one that already
    // holds the replaced value.
    EXPECT_EQ(slot->value.integerValue(), 20);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], name);
    EXPECT_EQ(seen[1].integerValue(), 1);
    EXPECT_EQ(seen[2].integerValue(), 2);
    EXPECT_EQ(seen[3].integerValue(), 99);

    // A watched name applies to a member made later, and its old value comes from the
    // prototype chain.
    ScriptObject* parent = ScriptObject::create(host.gc(), 4);
    parent->setSlot(host.atom(u"later"), num(7), 0);
    object->setProto(ScriptValue::fromPointer(parent, kTypeObject), 0);
    object->watch(host.atom(u"later"), watcher, num(0), true);
    object->setSlot(host.atom(u"later"), num(3), 0);
    // The object has no member "later" of its own yet, so the old value passed is the parent's 7.
    // The new member then gets 3 times 10.
    EXPECT_EQ(seen[1].integerValue(), 7);
    EXPECT_EQ(object->findSlotExact(host.atom(u"later"))->value.integerValue(), 30);

    // The refused call leaves the earlier watch on the same name in force, which is why unwatch
    // succeeds on the next line.
    EXPECT_FALSE(object->watch(name, num(1), num(0), true));  // not a function
    EXPECT_TRUE(object->unwatch(name));
    EXPECT_FALSE(object->findSlotExact(name)->isHooked());
    object->setSlot(name, num(4), 0);
    EXPECT_EQ(object->findSlotExact(name)->value.integerValue(), 4);
    // Nothing is watched under this name any more, so a second unwatch reports false.
    EXPECT_FALSE(object->unwatch(name));
}

// Covers accessor pairs on a prototype: how a store on the child reaches them, which arguments
// addProperty refuses, and how they share one hook record with a watcher on the same name.
TEST(ScriptObjectHooks, GetterSetterPropertiesAndInheritedSetters)
{
    TestHost host;
    ScriptObject* parent = ScriptObject::create(host.gc(), 4);
    ScriptObject* child = ScriptObject::create(host.gc(), 4);
    child->setProto(ScriptValue::fromPointer(parent, kTypeObject), 0);
    int setterCalls = 0;
    ScriptObject* setterThis = nullptr;
    ScriptValue getter = host.function([](ScriptObject*, const ScriptValue*, uint32_t) { return num(5); });
    ScriptValue setter = host.function([&](ScriptObject* self, const ScriptValue* args, uint32_t count) {
        ++setterCalls;
        // Keeps the object the setter ran on. It has to be the child that was written to, not the
        // parent where the property was defined.
        setterThis = self;
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(args[0].integerValue(), 8);
        return ScriptValue::undefined();
    });
    ScriptValue name = host.atom(u"prop");
    ASSERT_TRUE(parent->addProperty(name, getter, setter, 0));
    EXPECT_TRUE(parent->flags() & ScriptObject::kHasGetterSetter);
    EXPECT_TRUE(parent->findSlotExact(name)->isHooked());

    // The inherited setter runs in place of a new own member.
    EXPECT_NE(child->setSlot(name, num(8), 0), nullptr);
    EXPECT_EQ(setterCalls, 1);
    EXPECT_EQ(setterThis, child);
    EXPECT_EQ(child->findSlotExact(name), nullptr);
    // With the 0x200 flag the own member is made.
    child->setSlot(name, num(8), kNoSetterLookup);
    EXPECT_EQ(setterCalls, 1);
    ASSERT_NE(child->findSlotExact(name), nullptr);

    // An inherited getter without a setter makes the store do nothing.
    ScriptValue readOnly = host.atom(u"readOnly");
    // Null is accepted as "no setter", while other values that are no function are refused, as the
    // two failing calls below show. The getter has to be a function in any case.
    ASSERT_TRUE(parent->addProperty(readOnly, getter, ScriptValue::null(), 0));
    child->setSlot(readOnly, num(8), 0);
    EXPECT_EQ(child->findSlotExact(readOnly), nullptr);
    EXPECT_FALSE(parent->addProperty(host.atom(u"bad"), getter, num(1), 0));
    EXPECT_FALSE(parent->addProperty(host.atom(u"bad"), num(1), ScriptValue::null(), 0));

    // unwatch leaves a getter/setter pair, watcher included; deleting the member removes it.
    ScriptValue watcher = host.function([](ScriptObject*, const ScriptValue* args, uint32_t) { return args[2]; });
    ASSERT_TRUE(parent->watch(name, watcher, num(0), true));
    // False here means that nothing was removed: the record belongs to an accessor pair, and its
    // watcher stays.
    EXPECT_FALSE(parent->unwatch(name));
    ASSERT_NE(parent->hookFor(name), nullptr);
    EXPECT_FALSE(parent->hookFor(name)->watcher.isUndefined());
    // Deleting the member takes away the getter and setter but keeps the record for the watcher.
    // From then on the name is merely watched, and the final unwatch can remove the record.
    EXPECT_TRUE(parent->deleteMember(name));
    ASSERT_NE(parent->hookFor(name), nullptr);  // the watch stays
    EXPECT_TRUE(parent->hookFor(name)->getter.isUndefined());
    EXPECT_TRUE(parent->unwatch(name));
    EXPECT_EQ(parent->hookFor(name), nullptr);
}

// Accessors asked for on an instance are installed on its prototype, and a flag there stops a
// second installation. Without a prototype there is no place for them and the call fails.
TEST(ScriptObjectHooks, NativeAccessorsAreInstalledOncePerPrototype)
{
    TestHost host;
    ScriptObject* prototype = ScriptObject::create(host.gc(), 4);
    ScriptObject* instance = ScriptObject::create(host.gc(), 4);
    EXPECT_FALSE(instance->addNativeAccessors("a\0b\0", [](NativeCall&) {}, 10));  // no prototype
    instance->setProto(ScriptValue::fromPointer(prototype, kTypeObject), 0);
    // The names lie one after another, each closed by a zero character, and the literal's own
    // terminator adds one more zero after the last.
    ASSERT_TRUE(instance->addNativeAccessors("a\0b\0", [](NativeCall&) {}, 10));
    EXPECT_FALSE(instance->addNativeAccessors("a\0b\0", [](NativeCall&) {}, 10));
    HookRecord* b = prototype->hookFor(host.atom(u"b"));
    ASSERT_NE(b, nullptr);
    // The ids count up from the given 10, two for each name with the getter first. b is the second
    // name, so it gets 10 + 2 = 12 for its getter and 13 for its setter.
    EXPECT_EQ(b->getter.object()->native()->nativeData, 12);
    EXPECT_EQ(b->setter.object()->native()->nativeData, 13);
    EXPECT_TRUE(b->getter.object()->isFunction());
    EXPECT_TRUE(prototype->flags() & ScriptObject::kNativeAccessorsInstalled);
}

// A weak reference does not keep its target alive but can outlast it, after which it resolves to
// null. A reference set through setReferencedObject does count.
TEST(ScriptObject, WeakReferencesFollowTheirTargetUntilItGoes)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 4);
    ObjectReference* reference = object->weakReference();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(object->weakReference(), reference);  // made once
    EXPECT_EQ(reference->path(), nullptr);          // not a clip object
    EXPECT_EQ(reference->resolve(false), object);
    host.refusedObject = object;
    // With false the host's refusal applies and yields null; with true the target is returned
    // regardless. The target itself is unchanged.
    EXPECT_EQ(reference->resolve(false), nullptr);
    EXPECT_EQ(reference->resolve(true), object);
    host.refusedObject = nullptr;

    ScriptObject* holder = ScriptObject::create(host.gc(), 4);
    holder->setReferencedObject(object);
    EXPECT_EQ(holder->referencedObject(), object);
    // The single count comes from the holder. The weak reference made earlier added nothing, so
    // clearing the holder is enough to let the object go.
    EXPECT_EQ(object->refCount(), 1u);
    holder->setReferencedObject(nullptr);  // the last reference goes: reaped
    host.gc()->reapZeroCountTable();
    EXPECT_EQ(reference->target(), nullptr);
    EXPECT_EQ(reference->resolve(false), nullptr);
    EXPECT_EQ(holder->referencedObject(), nullptr);
}

// clearAll empties slots, prototype and hooks but keeps the slot array at its length. Read-only
// members are cleared too.
TEST(ScriptObject, ClearAllEmptiesTheObjectInPlace)
{
    TestHost host;
    ScriptObject* object = ScriptObject::create(host.gc(), 12);
    ScriptObject* parent = ScriptObject::create(host.gc(), 4);
    for (int32_t i = 0; i < 10; ++i)
        object->setSlot(host.names().indexAtom(i, 8), num(i), kReadOnly);
    object->setProto(ScriptValue::fromPointer(parent, kTypeObject), 0);
    object->watch(host.atom(u"w"), host.function([](ScriptObject*, const ScriptValue* a, uint32_t) { return a[2]; }),
                  num(0), true);
    uint32_t count = object->slotCount();
    object->clearAll();
    // Ten elements and `__proto__` were stored, and their slots are still counted although they
    // are empty. A slot count is therefore not a count of members.
    EXPECT_EQ(object->slotCount(), count);
    EXPECT_EQ(SlotIterator(object, false).next(), nullptr);
    // This object is large enough to have an index, so the lookup also shows that the index no
    // longer leads to the cleared slots.
    EXPECT_EQ(object->findSlot(host.names().indexAtom(3, 8), true), nullptr);
    EXPECT_EQ(object->protoCache(), nullptr);
    EXPECT_EQ(parent->refCount(), 0u);
    EXPECT_EQ(object->hookFor(host.atom(u"w")), nullptr);
    // The object has to remain usable after being emptied, with new members found as usual.
    object->setSlot(host.atom(u"again"), num(1), 0);
    EXPECT_NE(object->findSlot(host.atom(u"again"), true), nullptr);
}

// A store searches the prototypes for an inherited setter. The walk is cut off at a fixed depth so
// that a very long or circular chain cannot hold it forever, and the cut-off is reported to the
// host.
TEST(ScriptObject, PrototypeWalksStopAfter256Levels)
{
    TestHost host;
    ScriptObject* chain[300];
    for (int i = 0; i < 300; ++i) {
        chain[i] = ScriptObject::create(host.gc(), 4);
        // Links each object to the one made after it, so chain[0] is the bottom and has 299
        // prototypes above it.
        if (i)
            chain[i - 1]->setProto(ScriptValue::fromPointer(chain[i], kTypeObject), 0);
    }
    // The member is still stored when the walk is cut short; the abort is reported only through
    // the host.
    EXPECT_NE(chain[0]->setSlot(host.atom(u"x"), num(1), 0), nullptr);
    EXPECT_TRUE(host.aborted);
    // The flag is cleared by hand so that the second store is judged on its own.
    host.aborted = false;
    EXPECT_NE(chain[100]->setSlot(host.atom(u"y"), num(1), 0), nullptr);  // 199 levels
    EXPECT_FALSE(host.aborted);
}

// The table holds one count on a registered object, and the object's native record holds the name.
// Replacing or removing an entry must undo both.
TEST(RegisteredClasses, ReRegisteringReplacesAndNullRemoves)
{
    TestHost host;
    AtomTable* table = AtomTable::create(host.gc(), 16);
    ScriptObject* first = ScriptObject::create(host.gc(), 4);
    ScriptObject* second = ScriptObject::create(host.gc(), 4);
    EXPECT_FALSE(registerClass(nullptr, host.names(), "Widget", first, 8, true));
    ASSERT_TRUE(registerClass(table, host.names(), "Widget", first, 8, true));
    EXPECT_STREQ(first->native()->registeredName, "Widget");
    EXPECT_EQ(first->refCount(), 1u);
    ASSERT_TRUE(registerClass(table, host.names(), "Widget", second, 8, true));
    // The replaced object must forget the name, or two objects would claim to be "Widget".
    EXPECT_EQ(first->native()->registeredName, nullptr);
    EXPECT_EQ(first->refCount(), 0u);
    // The table stores plain integers, so the object comes back as its address and is compared in
    // that form.
    uintptr_t found = 0;
    ASSERT_TRUE(table->get(host.atom(u"Widget"), found, true));
    EXPECT_EQ(found, reinterpret_cast<uintptr_t>(second));
    ASSERT_TRUE(registerClass(table, host.names(), "Widget", nullptr, 8, true));
    EXPECT_FALSE(table->get(host.atom(u"Widget"), found, true));
    EXPECT_EQ(second->native()->registeredName, nullptr);
    EXPECT_EQ(second->refCount(), 0u);
}

// A scope node keeps its object and the next node alive by counts. A node may also carry a range
// of code positions, outside of which popTo drops it.
TEST(ScopeNode, ChainsHoldTheirObjectsAndPopRangedNodes)
{
    TestHost host;
    ScriptObject* global = ScriptObject::create(host.gc(), 4);
    ScriptObject* with = ScriptObject::create(host.gc(), 4);
    ScopeNode* base = ScopeNode::push(global, nullptr, 0, 0);
    ASSERT_NE(base, nullptr);
    base->addRef();  // the running code's hold
    EXPECT_EQ(global->refCount(), 1u);
    EXPECT_EQ(base->object(), global);
    ScopeNode* ranged = ScopeNode::push(with, base, 100, 200);
    ASSERT_NE(ranged, base);
    ranged->addRef();
    EXPECT_EQ(ranged->next(), base);
    EXPECT_EQ(with->refCount(), 1u);
    // One count is the test's own hold and the other comes from the ranged node that links to it.
    EXPECT_EQ(base->refCount(), 2u);

    EXPECT_EQ(ranged->popTo(150), ranged);  // inside the range
    EXPECT_EQ(ranged->popTo(250), base);    // past it: the with-object is dropped
    EXPECT_EQ(with->refCount(), 0u);
    // The popped node can still be read here, but it has been emptied: its object's count is back
    // to 0 and its start is reset.
    EXPECT_EQ(ranged->start(), 0);
    EXPECT_EQ(base->firstClip(), nullptr);  // no clip objects here

    // A chain of 16 nodes takes no more.
    ScopeNode* chain = base;
    // Twenty more nodes on top of base would make 21. A push onto a full chain returns the node it
    // was given, so the loop carries on with a valid chain.
    for (int i = 0; i < 20; ++i)
        chain = ScopeNode::push(global, chain, 0, 0);
    int length = 0;
    for (ScopeNode* node = chain; node; node = node->next())
        ++length;
    EXPECT_EQ(length, ScopeNode::kMaxChainLength + 1);
    // A push without an object adds nothing and returns the chain as it was.
    EXPECT_EQ(ScopeNode::push(nullptr, base, 0, 0), base);
}

// Values and scope nodes do not point at a clip object directly but at its clip reference. That is
// why they can outlive the object and then resolve to nothing.
TEST(ClipObject, ValuesOfClipsGoThroughTheirClipReference)
{
    TestHost host;
    // Any distinct addresses serve as timelines here.
    static char timelineA, timelineB;
    auto* a = reinterpret_cast<Timeline*>(&timelineA);
    auto* b = reinterpret_cast<Timeline*>(&timelineB);
    ClipObject* clip = ClipObject::create(host.gc(), a);
    ASSERT_NE(clip, nullptr);
    // Enters the object under its timeline by hand, since setMovieClip finds a clip's object
    // through the host. The timeline b is left out for the failing case below.
    host.clipObjects[a] = clip;
    EXPECT_EQ(clip->clip(), a);

    ScriptValue v;
    v.setMovieClip(&host, a);
    EXPECT_EQ(v.type(), kTypeMovieClip);
    EXPECT_EQ(v.objectPointer(), clip->clipReference());
    EXPECT_EQ(v.toClip(), a);
    ScriptValue w;
    w.setObject(clip);  // a clip object becomes a movie-clip value too
    EXPECT_EQ(w, v);
    ScriptValue none;
    none.setMovieClip(&host, b);  // a timeline without an object
    EXPECT_TRUE(none.isUndefined());

    // Scope chains skip clips of the _global pseudo-level.
    ScopeNode* node = ScopeNode::push(clip, nullptr, 0, 0);
    EXPECT_EQ(node->firstClip(), a);
    host.globalLevelClip = a;
    // The same node gives a clip or none depending on the host's current global level, so the
    // answer is worked out at the call and not kept in the node.
    EXPECT_EQ(node->firstClip(), nullptr);

    // Destroying the object tells the timeline, and values of the clip resolve to nothing.
    delete clip;
    // The destructor removed the entry. The value and the scope node made before it still exist,
    // and both must now yield null.
    EXPECT_EQ(host.clipObjects.count(a), 0u);
    EXPECT_EQ(v.toClip(), nullptr);
    EXPECT_EQ(node->object(), nullptr);
}

// Kept out of line so that its local pointers are not part of the caller's frame when the
// collection runs.
__attribute__((noinline)) void makeGarbageGraph(TestHost& host)
{
    // Objects that point at each other (and at themselves), unreachable once this returns.
    ScriptObject* previous = nullptr;
    for (int32_t i = 0; i < 200; ++i) {
        // The capacities run from 0 to 11, so the graph mixes objects that have an index with
        // objects that have none.
        ScriptObject* object = ScriptObject::create(host.gc(), i % 12);
        object->setSlot(host.atom(u"self"), ScriptValue::fromPointer(object, kTypeObject), 0);
        if (previous) {
            // The two stores form a loop: the new object points back through "prev" and the older
            // one points forward through its prototype. With "self" added, no count here falls to
            // zero by itself.
            object->setSlot(host.atom(u"prev"), ScriptValue::fromPointer(previous, kTypeObject), 0);
            previous->setProto(ScriptValue::fromPointer(object, kTypeObject), 0);
            // Changing the serial id gives the object a native record of its own, so the collector
            // has those to clean up as well.
            previous->setSerialId(i);
        }
        previous = object;
    }
}

// Collects loops of garbage twice, with one reachable object beside them that must come through
// with its member intact.
TEST(ScriptObject, CollectingObjectsThatReferToEachOtherIsSafe)
{
    TestHost host;
    ScriptObject* survivor = ScriptObject::create(host.gc(), 4);
    survivor->setSlot(host.atom(u"name"), ScriptValue::fromDouble(0.5, &host), 0);
    makeGarbageGraph(host);
    host.gc()->collect();
    host.gc()->reapZeroCountTable();
    // The second round allocates and collects after a collection has already run, so damage left
    // by the first one has a chance to show.
    makeGarbageGraph(host);
    host.gc()->collect();
    PropertySlot* slot = survivor->findSlot(host.atom(u"name"), true);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->value.numberValue(), 0.5);
}

// Members reached only through the holder's slots; each refers to itself, so its count stays
// above zero and only a collection can reclaim it.
__attribute__((noinline)) void addMembers(TestHost& host, ScriptObject* holder, ObjectReference** references,
                                          int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        ScriptObject* member = ScriptObject::create(host.gc(), 4);
        member->setSlot(host.atom(u"self"), ScriptValue::fromPointer(member, kTypeObject), 0);
        // The weak references are what the caller gets back. They let it see whether a member is
        // alive without keeping the member alive.
        references[i] = member->weakReference();
        holder->setSlot(host.names().indexAtom(i, 8), ScriptValue::fromPointer(member, kTypeObject), 0);
    }
}

// A collection has to find members both while the slots lie inside the object's record and after
// they have moved to their own block. It must then ignore the old place.
TEST(ScriptObject, CollectionsFollowSlotsInTheRecordAndAfterTheyMoveOut)
{
    TestHost host;
    ObjectReference* references[6] = {};
    ScriptObject* holder = ScriptObject::create(host.gc(), 4);  // room for four in its record
    addMembers(host, holder, references, 0, 3);
    host.gc()->collect();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NE(references[i]->target(), nullptr) << i;
    addMembers(host, holder, references, 3, 6);  // the slots move to a block of their own
    // Six members do not fit in four slots, so the capacity doubled and the slots moved.
    EXPECT_EQ(holder->slotCapacity(), 8u);
    host.gc()->collect();
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_NE(references[i]->target(), nullptr) << i;
    // A member taken out afterwards is held by nothing: not by the room the slots left.
    EXPECT_TRUE(holder->deleteMember(host.names().indexAtom(0, 8)));
    host.gc()->collect();
    EXPECT_EQ(references[0]->target(), nullptr);
    for (int32_t i = 1; i < 6; ++i)
        EXPECT_NE(references[i]->target(), nullptr) << i;
    EXPECT_EQ(names(holder), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5"}));

    // Freed at once, a holder with its slots in its record gives up its members' counts.
    ScriptObject* member = ScriptObject::create(host.gc(), 4);
    ScriptObject* small = ScriptObject::create(host.gc(), 2);
    small->setSlot(host.atom(u"m"), ScriptValue::fromPointer(member, kTypeObject), 0);
    EXPECT_EQ(member->refCount(), 1u);
    // The deletion is direct, without a collection or a reaping, so the destructor alone must give
    // the member's count back.
    delete small;
    EXPECT_EQ(member->refCount(), 0u);
}

// What a decoder's fresh stores leave must be what the stores they stand for leave: the
// same slots in order (names, attributes, values), counts taken, prototype cache, handler
// masks and the handler-change flag.
TEST(ScriptObject, FreshStoresLeaveWhatTheGeneralStoresLeave)
{
    TestHost host;
    // Four objects serve as values in both builds, so equal slots hold identical words. The extra
    // reference keeps them from being reclaimed between cases.
    ScriptObject* values[4];
    for (ScriptObject*& o : values) {
        o = ScriptObject::create(host.gc(), 4);
        o->addRef();
    }
    // Places in the array above, named after the role that the next lines give each object:
    // ordinary, refused by the host, belonging to a clip, and holding a stored handler mask.
    enum { kPlain, kRefused, kClip, kHandlers };
    host.refusedObject = values[kRefused];
    host.clipObject = values[kClip];
    values[kHandlers]->setStoredEventMask(1);
    // value >= 0: that object; below 0: the integer -value.
    auto valueOf = [&](int v) { return v < 0 ? num(-v) : ScriptValue::fromPointer(values[v], kTypeObject); };
    struct Store {
        const char16_t* name;
        int value;
        uint32_t attributes;
    };
    struct Case {
        const char* what;
        bool array;
        int32_t version;
        int classValue;  // with protoValue: made an instance first (unless kNone)
        int protoValue;
        std::vector<Store> stores;
    };
    // Marks a case without an instance. It is compared before valueOf is called, so it never turns
    // into the integer 100.
    constexpr int kNone = -100;
    const Case cases[] = {
        {"members and a repeated name", false, 8, kNone, kNone,
         {{u"a", -1, 0}, {u"b", kPlain, 0}, {u"a", -2, 0}, {u"c", kRefused, 0}, {u"d", kClip, 0}}},
        {"names with effects", false, 8, kNone, kNone,
         {{u"onPress", -1, 0}, {u"__proto__", kHandlers, 0}, {u"__resolve", kPlain, 0}, {u"x", -1, 0}}},
        {"past eight members, then a repeated one", false, 8, kPlain, kHandlers,
         {{u"a", -1, 0}, {u"b", -1, 0}, {u"c", -1, 0}, {u"d", -1, 0}, {u"e", -1, 0}, {u"f", -1, 0},
          {u"g", -1, 0}, {u"h", -1, 0}, {u"i", -1, 0}, {u"c", -5, 0}}},
        {"hiding bits under an older version", false, 6, kNone, kNone,
         {{u"h", -1, kHiddenBelow7 | kDontEnum}, {u"g", -1, kHiddenBelow8}, {u"f", -1, kHiddenFrom6}}},
        {"an instance whose values are refused or a clip's", false, 8, kRefused, kClip, {{u"a", -1, 0}}},
        {"an instance whose prototype is __proto__ again", false, 8, kPlain, kPlain, {{u"__proto__", kHandlers, 0}}},
        {"array elements and length", true, 8, kPlain, kPlain,
         {{u"0", -1, 0}, {u"5", -1, 0}, {u"2", -1, 0}, {u"name", -1, 0}, {u"length", -9, 0}, {u"12", -1, 0}}},
        {"array under older rules", true, 6, kPlain, kPlain, {{u"3", -1, 0}, {u"7", -1, 0}, {u"x1", -1, 0}}},
        // Elements below the length leave it alone; one past it, or a store of the length,
        // changes what the next element is compared with.
        {"elements past the length and back below it", true, 8, kPlain, kPlain,
         {{u"0", -1, 0}, {u"1", -1, 0}, {u"9", -1, 0}, {u"5", -1, 0}, {u"2", -1, 0}}},
        {"an element after the length was lowered", true, 8, kPlain, kPlain,
         {{u"0", -1, 0}, {u"1", -1, 0}, {u"length", -1, 0}, {u"3", -1, 0}, {u"2", -1, 0}}},
        // Four slots, the element deleted by the shorter length: the next name moves the
        // slots into a larger block, and must still be found when it comes again.
        {"a name appended as the slots move", true, 8, kPlain, kPlain,
         {{u"3", -1, 0}, {u"length", -1, 0}, {u"t", -1, 0}, {u"t", -2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.version = c.version;
        // fresh: the decoder's stores; else the general ones.
        auto build = [&](bool fresh) {
            ScriptObject* object = ScriptObject::create(host.gc(), 0);
            object->addRef();
            // The context is taken while the object is still empty and is then handed to each
            // fresh store, which relies on what it has recorded so far.
            ScriptObject::FreshStore context = object->freshStoreContext();
            auto store = [&](ScriptValue name, ScriptValue value, uint32_t attributes) {
                if (!fresh) {
                    object->setSlotWithoutAccessors(name, value, attributes);
                    return;
                }
                // The hint passed on is true when the name cannot have side effects. In these
                // cases such names begin with "o" or "_" (onPress, `__proto__`, `__resolve`), so
                // "a" gives true and "onPress" gives false.
                const char16_t first = name.getString()->chars()[0];
                // True for an object value other than the clip's one. Integers give false.
                const bool own = value.isObject() && value.object() != values[kClip];
                object->storeFreshValue(name, value, attributes, context, first != u'o' && first != u'_', own);
            };
            if (c.array) {
                // The length is stored while the object is still plain, and the kind changes
                // afterwards. From this 4, the first array case goes to 6 with "5", to 9 by the
                // stored length and to 13 with "12".
                store(host.atom(u"length"), num(4), kDontEnum | kDontDelete);
                object->setKind(kKindArray);
            }
            if (c.classValue != kNone) {
                const ScriptValue constructor = host.atom(u"constructor");
                const ScriptValue proto = host.names().protoAtom();
                const uint32_t bits = kDontEnum | kDontDelete | kForceStore;
                if (fresh) {
                    // (The object of handlers is kept as it is too.)
                    const bool plain = (c.classValue == kPlain || c.classValue == kHandlers) &&
                                       (c.protoValue == kPlain || c.protoValue == kHandlers);
                    // One call makes both members of an instance, which the general path makes
                    // with two stores: the constructor first, then the prototype. Slot order is
                    // compared later, so that order matters.
                    object->storeFreshInstance(ScriptObject::freshInstance(constructor, valueOf(c.classValue), proto,
                                                                           valueOf(c.protoValue), context.host, plain),
                                               context);
                    // What a decoder does once it made an Array.
                    object->learnFreshLength(host.names().lengthAtom(), context);
                } else {
                    object->setSlotWithoutAccessors(constructor, valueOf(c.classValue), bits);
                    object->setSlotWithoutAccessors(proto, valueOf(c.protoValue), bits);
                }
            }
            for (const Store& s : c.stores)
                store(host.atom(s.name), valueOf(s.value), s.attributes);
            return object;
        };
        // Baseline for the counts. The values may still be held by objects from earlier cases, so
        // the differences are compared, not the totals.
        uint32_t counts[4];
        for (int i = 0; i < 4; ++i)
            counts[i] = values[i]->refCount();
        // Cleared before each build, because either one may raise it and the two outcomes are
        // compared.
        host.handlerChange = false;
        ScriptObject* fresh = build(true);
        const bool freshChange = host.handlerChange;
        uint32_t freshCounts[4];
        for (int i = 0; i < 4; ++i)
            freshCounts[i] = values[i]->refCount() - counts[i];
        host.handlerChange = false;
        ScriptObject* general = build(false);
        EXPECT_EQ(freshChange, host.handlerChange);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(freshCounts[i], values[i]->refCount() - counts[i] - freshCounts[i]) << i;
        // This check must stop the test on failure, since the loop below reads both arrays by the
        // fresh object's count.
        ASSERT_EQ(fresh->slotCount(), general->slotCount());
        for (uint32_t i = 0; i < fresh->slotCount(); ++i) {
            const PropertySlot& a = fresh->slots()[i];
            const PropertySlot& b = general->slots()[i];
            EXPECT_EQ(a.atom(), b.atom()) << i;
            EXPECT_EQ(a.attributes(), b.attributes()) << i;
            // Compares the raw words, which is stricter than comparing meanings: type and content
            // have to match bit for bit.
            EXPECT_EQ(a.value.word, b.value.word) << i;
        }
        EXPECT_EQ(fresh->protoCache(), general->protoCache());
        EXPECT_EQ(fresh->storedEventMask(), general->storedEventMask());
        EXPECT_EQ(fresh->flags(), general->flags());
        EXPECT_EQ(fresh->length(), general->length());
        // Gives the slot number that a lookup by name arrives at, or -1. The loop above compared
        // the slots themselves; this shows that both objects also find them under their names.
        auto numberOf = [&](ScriptObject* object, const char16_t* name) {
            const PropertySlot* slot = object->findSlotExact(host.atom(name));
            return slot ? slot - object->slots() : -1;
        };
        for (const Store& s : c.stores)
            EXPECT_EQ(numberOf(fresh, s.name), numberOf(general, s.name)) << std::string(s.name, s.name + 1);
    }
    host.version = 8;
}

// A small object tells the names it holds from new ones by a few bits of each name, which
// many pairs of names share: stores drawn from a pool of names (new ones and repeats, in
// objects of up to eight slots) leave what the general stores leave.
TEST(ScriptObject, FreshStoresTellNamesHeldFromNamesSharingTheirBits)
{
    TestHost host;
    std::vector<std::u16string> pool;
    // Gives nA to nZ and then nAx to nVx, 48 different names. They all start with "n", so the hint
    // that a name has no side effects can be passed as true below.
    for (int i = 0; i < 48; ++i)
        pool.push_back(u"n" + std::u16string(1, char16_t(u'A' + i % 26)) + (i >= 26 ? u"x" : u""));
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated by its
    // number.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 300; ++round) {
        // The capacities run from 1 to 8 and the stores from 1 to 9, so some objects outgrow their
        // slots while names are being added.
        const uint32_t capacity = 1 + next(8);
        std::vector<std::pair<std::u16string, int32_t>> stores;
        for (uint32_t i = 0, n = 1 + next(9); i < n; ++i)
            stores.push_back({pool[next(uint32_t(pool.size()))], int32_t(next(1000))});
        ScriptObject* fresh = ScriptObject::create(host.gc(), capacity);
        ScriptObject* general = ScriptObject::create(host.gc(), capacity);
        fresh->addRef();
        general->addRef();
        ScriptObject::FreshStore context = fresh->freshStoreContext();
        for (const auto& [name, value] : stores) {
            fresh->storeFreshValue(host.atom(name.c_str()), num(value), 0, context, true, false);
            general->setSlotWithoutAccessors(host.atom(name.c_str()), num(value), 0);
        }
        ASSERT_EQ(fresh->slotCount(), general->slotCount()) << round;
        for (uint32_t i = 0; i < fresh->slotCount(); ++i) {
            EXPECT_EQ(fresh->slots()[i].atom(), general->slots()[i].atom()) << round << " " << i;
            EXPECT_EQ(fresh->slots()[i].value.word, general->slots()[i].value.word) << round << " " << i;
        }
    }
}

// The stored mask follows the object's own handler members. Handlers of a prototype are added when
// the mask is read with the change flag up, or when it is updated.
TEST(ScriptObject, EventHandlerMaskFollowsHandlerMembers)
{
    TestHost host;
    host.activeVersion = 7;
    ScriptObject* o = ScriptObject::create(host.gc(), 4);
    auto store = [&](ScriptObject* target, const char16_t* name) {
        target->setSlot(host.atom(name), num(1), 0);
    };
    // Names that are no clip-event handlers leave the mask and the flag alone.
    for (const char16_t* other : {u"onload", u"onChanged", u"on", u"", u"x"})
        store(o, other);
    EXPECT_EQ(o->storedEventMask(), 0u);
    EXPECT_FALSE(host.handlerChange);
    store(o, u"onEnterFrame");
    store(o, u"onConstruct");
    // One bit stands for each of the two handlers. Deleting onEnterFrame leaves 0x40000, so that
    // bit belongs to onConstruct and 0x2 to onEnterFrame.
    EXPECT_EQ(o->storedEventMask(), 0x2u | 0x40000u);
    EXPECT_TRUE(host.handlerChange);
    EXPECT_TRUE(o->deleteMember(host.atom(u"onEnterFrame")));
    EXPECT_EQ(o->storedEventMask(), 0x40000u);

    // A prototype's handlers: storing `__proto__` raises the flag, and the mask read while
    // it is set includes them; the update stores the union.
    host.handlerChange = false;
    ScriptObject* proto = ScriptObject::create(host.gc(), 4);
    store(proto, u"onPress");
    // Storing onPress has just raised the flag. It is lowered so that the check after setProto
    // sees what the prototype store does by itself.
    host.handlerChange = false;
    ScriptObject* child = ScriptObject::create(host.gc(), 4);
    child->setProto(ScriptValue::fromPointer(proto, kTypeObject), 0);
    EXPECT_TRUE(host.handlerChange);
    EXPECT_EQ(child->storedEventMask(), 0u);
    // The flag is still up, so this read includes the prototype's onPress. It does not save the
    // result, as the next read with the flag down gives 0 again.
    EXPECT_EQ(child->eventHandlerMask(), 0x400u);
    host.handlerChange = false;
    EXPECT_EQ(child->eventHandlerMask(), 0u);  // the stored mask
    // The update takes in the prototype even though the flag is down, and it saves the union, so
    // later plain reads see 0x400.
    EXPECT_EQ(child->updateEventHandlerMask(), 0x400u);
    EXPECT_EQ(child->storedEventMask(), 0x400u);

    o->clearAll();
    EXPECT_EQ(o->storedEventMask(), 0u);
}

// The clip's kind and version decide which handler bits survive an update. The stored mask starts
// with its low 19 bits set so that whatever is taken away becomes visible.
TEST(ClipObject, EventHandlerMaskByCharacterAndVersion)
{
    TestHost host;
    static char timeline;
    auto* t = reinterpret_cast<Timeline*>(&timeline);
    ClipObject* clip = ClipObject::create(host.gc(), t);
    ASSERT_NE(clip, nullptr);
    host.clipObjects[t] = clip;
    clip->setStoredEventMask(0x7FFFFu);
    struct Case {
        int32_t version, characterType;
        uint32_t mask;
    };
    const Case cases[] = {
        {8, 6, 0x7FFFFu},        // a sprite takes every event
        {6, 98, 0x7FFFFu},       // a level's root clip too
        {8, 2, 0x3FCC0u},        // a button: no frame, load or mouse events, keys kept
        {8, 9, 0x3FC00u},        // a text field: no key events either
        {5, 6, 0u},              // handlers count from version 6
    };
    for (const Case& c : cases) {
        // The host reports the version and character type for the timeline, and the update takes
        // both from there. The clip object itself stays the same in all cases.
        host.clipEvents[t] = {c.version, c.characterType};
        EXPECT_EQ(clip->updateEventHandlerMask(), c.mask) << c.version << " " << c.characterType;
        // An update stores the narrowed mask, so the full one is put back. Otherwise the bits lost
        // in one case would be missing from the next.
        clip->setStoredEventMask(0x7FFFFu);
    }
}

}  // namespace
}  // namespace vx
