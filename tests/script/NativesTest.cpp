/*
 * Calls the script built-ins by class id and member index and compares the values, attributes and
 * side effects they leave. Most tests go through host.call, which fills a NativeCall record and
 * hands it to the dispatcher that NativeRegistry finds for the class id; the registry tests also
 * call function objects through callNative. A plain call is judged by its result, a constructing
 * one by the `this` it leaves. Tests that need a host make their own, so a changed version, time
 * limit or constructing flag does not reach the next test. Within a test order matters, as later
 * checks often work on what earlier calls left in the same object.
 */
#include "script/NativeClasses.h"
#include "script/NativeRegistry.h"
#include "tests/script/NativeTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vx {
namespace {

using test::NativeTestHost;

// Stands for `this` where a native is called as a plain function, and for an argument that is
// present but undefined.
const ScriptValue kUndef = ScriptValue::undefined();

// ---- Registry built-ins ----

TEST(NativeRegistry, TableHasEveryClassOnce)
{
    uint32_t count = 0;
    const NativeClassEntry* table = NativeRegistry::classTable(count);
    // An ASSERT, because the count also bounds the loops below. Adding or removing a class in the
    // table means changing this number.
    ASSERT_EQ(count, 67u);
    // The inner loop starts at i + 1, so a pair is compared once and no entry with itself: 67
    // entries make 2211 pairs. Two entries with one id would leave a lookup by id ambiguous.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            EXPECT_NE(table[i].classId, table[j].classId);
    // Ids that are not in the table give null. host.call relies on this: it then runs nothing and
    // hands back the untouched record.
    EXPECT_EQ(NativeRegistry::findDispatcher(1021), nullptr);
    EXPECT_EQ(NativeRegistry::findDispatcher(2202), nullptr);
}

TEST(NativeRegistry, ZSnativeNeedsExactlyTwoArgumentsAndAKnownClass)
{
    NativeTestHost host;
    ScriptObject* builtin = ScriptObject::create(host.gc(), 0);
    // The dispatcher is what makes this bare object callable. `run` then calls it as a script
    // would, with a class id and a member index as its arguments.
    builtin->setNativeDispatcher(NativeRegistry::nativeFunctionBuiltin);
    auto run = [&](std::initializer_list<ScriptValue> args) {
        ScriptValue out;
        NativeRegistry::callNative(&host, &host, builtin, kUndef, std::data(args), int32_t(args.size()), false,
                                   nullptr, out);
        return out;
    };
    // Class 100, member 0 is escape, the same pair that the global function tests below call
    // directly.
    ScriptValue escape = run({host.num(100), host.num(0)});
    ASSERT_TRUE(escape.isObject());
    EXPECT_TRUE(escape.object()->isFunction());
    ScriptValue arg = host.str("a b");
    ScriptValue out;
    // Neither class nor member is passed here: the function object carries both from the time it
    // was made.
    NativeRegistry::callNative(&host, &host, escape.object(), kUndef, &arg, 1, false, nullptr, out);
    EXPECT_EQ(host.text(out), "a%20b");
    // One argument too few and one too many fail alike, so the count is matched exactly and is not
    // a minimum. The last case has the right count, but a class that is not in the table.
    EXPECT_TRUE(run({host.num(100)}).isUndefined());
    EXPECT_TRUE(run({host.num(100), host.num(0), host.num(0)}).isUndefined());
    EXPECT_TRUE(run({host.num(1021), host.num(1)}).isUndefined());
    // A function made this way gets no prototype object; the constructor form in the next test
    // does.
    EXPECT_EQ(escape.object()->findSlotExact(host.name("prototype")), nullptr);
}

TEST(NativeRegistry, ConstructorFormLinksItsPrototype)
{
    NativeTestHost host;
    ScriptObject* global = host.global();
    ScriptValue object;
    // Object and Function are made and put into _global before the Array constructor, because the
    // links checked below lead to the prototypes of these two. With the order turned round, there
    // would be nothing in _global for the new constructor to link to.
    NativeRegistry::makeNativeFunction(&host, &host, 101, 9, true, object);
    global->setSlot(host.name("Object"), object, 0);
    ScriptValue function;
    NativeRegistry::makeNativeFunction(&host, &host, 101, 9, true, function);
    global->setSlot(host.name("Function"), function, kHiddenBelow6);
    ScriptValue array;
    NativeRegistry::makeNativeFunction(&host, &host, 252, 0, true, array);
    ScriptObject* prototype = host.member(array.object(), "prototype").object();
    ASSERT_NE(prototype, nullptr);
    // The link runs both ways: the constructor holds the prototype, and the prototype's
    // "constructor" leads back to the same function.
    EXPECT_EQ(host.member(prototype, "constructor"), array);
    EXPECT_EQ(host.member(prototype, "__proto__"), host.member(object.object(), "prototype"));
    // A function's __proto__ is Function.prototype, hidden from movies below 6.
    PropertySlot* proto = array.object()->findSlotExact(host.name("__proto__"));
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->value, host.member(function.object(), "prototype"));
    EXPECT_EQ(proto->attributes(), kDontEnum | kDontDelete | kHiddenBelow6);
    EXPECT_EQ(host.member(array.object(), "constructor"), function);
}

TEST(NativeRegistry, SetNativeBindsNamesWithVersionPrefixesAndSkipsEmptyPieces)
{
    NativeTestHost host;
    ScriptObject* target = ScriptObject::create(host.gc(), 0);
    ScriptValue self = NativeTestHost::objectValue(target);
    // A digit before a name is a version prefix, not part of the name: "6watch" defines `watch`
    // with kHiddenBelow6, "8x" defines `x` with kHiddenBelow8. The pieces are numbered from the
    // last argument, 0, giving watch 0, valueOf 1 and x 3.
    host.call(4, 0, kUndef, {self, host.num(101), host.str("6watch,valueOf,,8x"), host.num(0)});
    PropertySlot* watch = target->findSlotExact(host.name("watch"));
    PropertySlot* valueOf = target->findSlotExact(host.name("valueOf"));
    PropertySlot* x = target->findSlotExact(host.name("x"));
    ASSERT_TRUE(watch && valueOf && x);
    EXPECT_EQ(watch->attributes(), uint32_t(kHiddenBelow6));
    EXPECT_EQ(valueOf->attributes(), 0u);
    EXPECT_EQ(x->attributes(), uint32_t(kHiddenBelow8));
    EXPECT_EQ(watch->value.object()->native()->nativeData, 0);
    EXPECT_EQ(valueOf->value.object()->native()->nativeData, 1);
    EXPECT_EQ(x->value.object()->native()->nativeData, 3);  // the empty piece used index 2
    // Three slots for four pieces: the empty one uses up its index but makes no member with an
    // empty name.
    EXPECT_EQ(target->slotCount(), 3u);

    // An unknown class still defines the members, as undefined.
    ScriptObject* other = ScriptObject::create(host.gc(), 0);
    // The last argument is left out here, and the members are still defined.
    host.call(4, 0, kUndef, {NativeTestHost::objectValue(other), host.num(9999), host.str("a,b")});
    ASSERT_NE(other->findSlotExact(host.name("a")), nullptr);
    EXPECT_TRUE(other->findSlotExact(host.name("b"))->value.isUndefined());
    // Too few arguments: nothing.
    ScriptObject* none = ScriptObject::create(host.gc(), 0);
    host.call(4, 0, kUndef, {NativeTestHost::objectValue(none), host.num(101)});
    EXPECT_EQ(none->slotCount(), 0u);
}

TEST(NativeRegistry, SetNativeAccessorUsesIndexPairs)
{
    NativeTestHost host;
    ScriptObject* stage = ScriptObject::create(host.gc(), 0);
    // A name takes two member indexes, getter first, counted from the last argument. From 1, the
    // name at position k gets 1 + 2k and 2 + 2k: scaleMode has 1 and 2, align has 3 and 4.
    host.call(4, 1, kUndef, {NativeTestHost::objectValue(stage), host.num(666), host.str("scaleMode,align"), host.num(1)});
    HookRecord* scale = stage->hookFor(host.name("scaleMode"));
    HookRecord* align = stage->hookFor(host.name("align"));
    ASSERT_TRUE(scale && align);
    EXPECT_EQ(scale->getter.object()->native()->nativeData, 1);
    EXPECT_EQ(scale->setter.object()->native()->nativeData, 2);
    EXPECT_EQ(align->getter.object()->native()->nativeData, 3);
    EXPECT_EQ(align->setter.object()->native()->nativeData, 4);
    // An unknown class defines nothing.
    ScriptObject* other = ScriptObject::create(host.gc(), 0);
    host.call(4, 1, kUndef, {NativeTestHost::objectValue(other), host.num(9999), host.str("a")});
    // This differs from the plain form above, which still defines the names of an unknown class as
    // undefined members.
    EXPECT_EQ(other->hookFor(host.name("a")), nullptr);
}

TEST(NativeRegistry, SetPropFlagsClearsBeforeSettingAndZeroMasksResetLength)
{
    NativeTestHost host;
    ScriptObject* o = ScriptObject::create(host.gc(), 0);
    ScriptValue self = NativeTestHost::objectValue(o);
    o->setSlot(host.name("x"), host.num(1), 0);
    o->setSlot(host.name("y"), host.num(2), 0);
    // null in place of a name list means all members of the object. The one mask given holds the
    // bits to set; the mask of bits to clear is left out.
    host.call(1, 0, kUndef, {self, ScriptValue::null(), host.num(1)});
    EXPECT_EQ(o->findSlotExact(host.name("x"))->attributes(), uint32_t(kDontEnum));
    EXPECT_EQ(o->findSlotExact(host.name("y"))->attributes(), uint32_t(kDontEnum));
    // The set mask comes before the clear mask. `x` loses bit 1, the name without a member is
    // passed over, and `y`, which is not listed, keeps its attribute.
    host.call(1, 0, kUndef, {self, host.str("x,nothing"), host.num(0), host.num(1)});
    EXPECT_EQ(o->findSlotExact(host.name("x"))->attributes(), 0u);
    EXPECT_EQ(o->findSlotExact(host.name("y"))->attributes(), uint32_t(kDontEnum));
    // Bit 4 is in both masks, which shows the order: from 1, clearing 4 leaves 1 and setting 4
    // then gives 5, kDontEnum and kReadOnly. Setting first would end at 1.
    host.call(1, 0, kUndef, {self, host.str("y"), host.num(4), host.num(4)});
    EXPECT_EQ(o->findSlotExact(host.name("y"))->attributes(), uint32_t(kDontEnum | kReadOnly));

    // Both masks 0: length 0 (an Array loses its elements; a plain object gets length).
    host.call(1, 0, kUndef, {self, ScriptValue::null(), host.num(0)});
    PropertySlot* length = o->findSlotExact(host.name("length"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->attributes(), uint32_t(kDontEnum | kDontDelete));
    // Here both masks are given as 0, while the call on the plain object left the second out; a
    // missing mask counts as 0.
    ScriptObject* array = host.arrayOf({host.num(1), host.num(2), host.num(3), host.num(4), host.num(5)});
    host.call(1, 0, kUndef, {NativeTestHost::objectValue(array), ScriptValue::null(), host.num(0), host.num(0)});
    EXPECT_EQ(array->length(), 0);
    EXPECT_EQ(host.elements(NativeTestHost::objectValue(array)), "");
}

TEST(NativeRegistry, IsConstructingReportsTheRunningThread)
{
    NativeTestHost host;
    // Neither call passes constructingCall, so the answer can come only from the host's
    // constructingRun, which returns the flag changed between them.
    EXPECT_EQ(host.call(2, 0, kUndef, {}), ScriptValue::boolean(false));
    host.constructing = true;
    EXPECT_EQ(host.call(2, 0, kUndef, {}), ScriptValue::boolean(true));
}

// ---- Global functions, Number, Boolean, Math ----

TEST(GlobalFunctions, EscapeUnescapeParseIntParseFloat)
{
    NativeTestHost host;
    // A null radix means the argument is not passed at all. A radix is passed as text, so these
    // cases also cover its conversion to a number.
    struct Case { int32_t member; const char* input; const char* radix; const char* expected; };
    // Members 0 to 3 are escape, unescape, parseInt and parseFloat. A bad escape loses the
    // characters read up to the fault: "%zz" fails at the first z, so the second stays, while
    // "%4G!" fails at the G and only "!" is left. In parseInt a leading 0 means octal only if the
    // digits allow it: "012" is 10 but "019" is 19. "0x" is skipped even with radix 10, so "0x10"
    // reads as 10.
    const Case cases[] = {
        {0, "a b.c", nullptr, "a%20b%2Ec"},
        {0, "~", nullptr, "%7E"},
        {1, "a+b%41%zz", nullptr, "a bAz"},
        {1, "ab%4", nullptr, "ab"},
        {1, "ab%", nullptr, "ab"},
        {1, "%4G!", nullptr, "!"},
        {2, "0x1A", nullptr, "26"},
        {2, "-0x1A", nullptr, "-26"},
        {2, "012", nullptr, "10"},
        {2, "019", nullptr, "19"},
        {2, "0x10", "10", "10"},
        {2, "12", "1", "NaN"},
        {2, "  -7abc", nullptr, "-7"},
        {2, "ff", "16", "255"},
        {3, "3.5e2xyz", nullptr, "350"},
        {3, "abc", nullptr, "NaN"},
        {3, "  -1.5", nullptr, "-1.5"},
    };
    for (const Case& c : cases) {
        ScriptValue r = c.radix ? host.call(100, c.member, kUndef, {host.str(c.input), host.str(c.radix)})
                                : host.call(100, c.member, kUndef, {host.str(c.input)});
        EXPECT_EQ(host.text(r), c.expected) << c.member << " " << c.input;
    }
    // A missing argument gives undefined, not the text "undefined" escaped. Member 4 lies past the
    // four functions above and gives undefined too.
    EXPECT_TRUE(host.call(100, 0, kUndef, {}).isUndefined());
    EXPECT_TRUE(host.call(100, 4, kUndef, {host.str("x")}).isUndefined());
}

TEST(NumberNatives, ConstructorsConversionsAndRadixText)
{
    NativeTestHost host;
    EXPECT_EQ(host.text(host.call(106, 2, kUndef, {})), "0");
    EXPECT_EQ(host.text(host.call(106, 2, kUndef, {host.str("12.5")})), "12.5");
    // Called without an argument, Boolean gives undefined where Number gives 0. Constructed
    // without one, further down, it does hold false.
    EXPECT_TRUE(host.call(107, 2, kUndef, {}).isUndefined());
    EXPECT_EQ(host.call(107, 2, kUndef, {host.num(0)}), ScriptValue::boolean(false));

    struct Case { double value; double radix; const char* expected; };
    // Radixes outside 2 to 36 fall back to ordinary decimal text, which keeps the fraction: 2.5
    // with 37 stays "2.5". Within the range the number is cut toward zero first, so -255.9 becomes
    // "-ff". A radix of -4294967280 would also wrap to 16 in 32 bits, and must not.
    const Case cases[] = {
        {255, 16, "ff"}, {255, 10, "255"}, {255, 1, "255"}, {-255.9, 16, "-ff"}, {2.5, 37, "2.5"}, {5, 2, "101"},
        // Truncated, not wrapped to 32 bits: 2^32 + 16 is no radix.
        {255, 4294967312.0, "255"}, {255, 16.9, "ff"}, {255, -4294967280.0, "255"},
    };
    for (const Case& c : cases) {
        ScriptObject* n = ScriptObject::create(host.gc(), 0);
        // The constructing call turns the plain object passed as `this` into a number object,
        // which is why a new object is made for each case.
        host.call(106, 2, NativeTestHost::objectValue(n), {host.num(c.value)}, true);
        EXPECT_EQ(n->kind(), kKindNumber);
        EXPECT_EQ(host.text(host.call(106, 1, NativeTestHost::objectValue(n), {host.num(c.radix)})), c.expected);
        // The stored value is untouched by the conversion to text: -255.9 comes back whole
        // although its text was "-ff".
        EXPECT_EQ(host.call(106, 0, NativeTestHost::objectValue(n), {}).toNumber(&host), c.value);
    }
    // Members on the wrong kind of object give undefined.
    ScriptObject* plain = ScriptObject::create(host.gc(), 0);
    EXPECT_TRUE(host.call(106, 1, NativeTestHost::objectValue(plain), {}).isUndefined());
    EXPECT_TRUE(host.call(107, 1, NativeTestHost::objectValue(plain), {}).isUndefined());
    ScriptObject* b = ScriptObject::create(host.gc(), 0);
    host.call(107, 2, NativeTestHost::objectValue(b), {}, true);
    EXPECT_EQ(host.text(host.call(107, 1, NativeTestHost::objectValue(b), {})), "false");
    // Conversions: number text in a radix from this itself.
    EXPECT_EQ(host.text(host.call(3, 4, host.num(255), {host.num(16)})), "ff");
    EXPECT_EQ(host.text(host.call(3, 4, host.num(255), {host.num(40)})), "255");
}

TEST(MathNatives, EdgeResults)
{
    NativeTestHost host;
    // Takes doubles and calls the Math dispatcher directly, without the lookup by class id. The
    // record only points at `values`, so the vector has to outlive the dispatch; the result is
    // returned by value.
    auto math = [&](int32_t member, std::initializer_list<double> args) {
        std::vector<ScriptValue> values;
        for (double a : args)
            values.push_back(host.num(a));
        NativeCall call;
        call.host = &host;
        call.services = &host;
        call.argc = int32_t(values.size());
        call.args = values.data();
        call.memberIndex = member;
        MathNatives::dispatchNative(call);
        return call.result;
    };
    // Member 1 is min and member 2 is max. With no arguments they give the starting value of such
    // a search, with one argument NaN, and beyond two the rest is ignored: min of 3, 1, 0 is 1,
    // not 0.
    EXPECT_EQ(math(1, {}).toNumber(&host), INFINITY);
    EXPECT_EQ(math(2, {}).toNumber(&host), -INFINITY);
    EXPECT_TRUE(std::isnan(math(1, {3}).toNumber(&host)));
    EXPECT_EQ(math(1, {3, 1, 0}).toNumber(&host), 1);
    // Halves round upward, so -2.5 gives -2. The next two inputs are those where a bare floor(x +
    // 0.5) fails: 0.49999999999999994 + 0.5 rounds to 1 in a double, and 2^52 + 1 plus 0.5 rounds
    // to the even neighbour 2^52 + 2.
    EXPECT_EQ(math(10, {-2.5}).toNumber(&host), -2);
    EXPECT_EQ(math(10, {2.5}).toNumber(&host), 3);
    EXPECT_EQ(math(10, {0.49999999999999994}).toNumber(&host), 0);
    EXPECT_EQ(math(10, {4503599627370497.0}).toNumber(&host), 4503599627370497.0);
    // The arguments are y, then x: the point straight up the y axis has the angle pi/2. The other
    // order would give 0.
    EXPECT_DOUBLE_EQ(math(5, {1, 0}).toNumber(&host), M_PI / 2);
    EXPECT_TRUE(std::isnan(math(15, {2}).toNumber(&host)));
    EXPECT_EQ(math(18, {}), ScriptValue::boolean(true));
    EXPECT_EQ(math(19, {INFINITY}), ScriptValue::boolean(false));
    // This goes through the lookup by class id, and with text as the argument: "12" is converted
    // before it is tested.
    EXPECT_EQ(host.call(200, 19, kUndef, {host.str("12")}), ScriptValue::boolean(true));
    // The value is random, so the test can only sample its range: 0 may occur, 1 may not.
    for (int i = 0; i < 100; ++i) {
        double r = math(11, {}).toNumber(&host);
        ASSERT_TRUE(r >= 0 && r < 1);
    }
}

// ---- String ----

TEST(StringNatives, MembersAndIndexes)
{
    NativeTestHost host;
    host.version = 6;
    // Calls a String member on a primitive string and turns the result into text, so that numeric
    // results such as indexes are compared as text as well.
    auto s = [&](const char* self, int32_t member, std::initializer_list<ScriptValue> args) {
        return host.text(host.call(251, member, host.str(self), args));
    };
    EXPECT_EQ(host.text(host.call(251, 0, kUndef, {})), "");
    // At an index equal to the length, charAt gives an empty string and charCodeAt gives NaN. In
    // version 5 the code taken from an empty string is 0 instead, hence the switch of version
    // below.
    EXPECT_EQ(s("abc", 5, {host.num(3)}), "");
    EXPECT_EQ(s("abc", 6, {host.num(3)}), "NaN");
    EXPECT_EQ(s("", 6, {host.num(0)}), "NaN");
    host.version = 5;
    EXPECT_EQ(s("", 6, {host.num(0)}), "0");
    host.version = 6;
    // Start positions are brought into range: -5 searches from 0 and finds the first "c" at 2,
    // while 99 searches backward from the end and finds the last at 5. An empty search text is
    // found at 0, but not from a start past the end.
    EXPECT_EQ(s("abcabc", 8, {host.str("c"), host.num(-5)}), "2");
    EXPECT_EQ(s("abcabc", 9, {host.str("c"), host.num(99)}), "5");
    EXPECT_EQ(s("abc", 8, {host.str("")}), "0");
    EXPECT_EQ(s("abc", 8, {host.str(""), host.num(5)}), "-1");
    // A negative start counts from the end: 6 - 2 = 4 leaves "ef". slice does not swap its bounds,
    // so (4, 1) is empty, while substring swaps them to (1, 4) and gives "bcd".
    EXPECT_EQ(s("abcdef", 10, {host.num(-2)}), "ef");
    EXPECT_EQ(s("abcdef", 10, {host.num(4), host.num(1)}), "");
    EXPECT_EQ(s("abcdef", 11, {host.num(4), host.num(1)}), "bcd");
    // A start past the end gives an empty string before the bounds are swapped. Cutting 9 down to
    // 6 and then swapping would have given "cdef".
    EXPECT_EQ(s("abcdef", 11, {host.num(9), host.num(2)}), "");
    EXPECT_EQ(s("abcdef", 13, {host.num(-3), host.num(2)}), "de");
    // A negative count is added to the length of the string: 10 - 5 = 5 characters from index 2,
    // "cdefg".
    EXPECT_EQ(s("abcdefghij", 13, {host.num(2), host.num(-5)}), "cdefg");
    EXPECT_EQ(s("aB", 3, {}), "AB");
    EXPECT_EQ(s("aB", 7, {host.num(1), host.str("c")}), "aB1c");
    EXPECT_TRUE(host.call(251, 10, host.str("abc"), {}).isUndefined());
    // A code of 0 ends the text, so the 73 after it is not seen.
    EXPECT_EQ(host.text(host.call(251, 14, kUndef, {host.num(72), host.num(0), host.num(73)})), "H");

    ScriptObject* wrapper = ScriptObject::create(host.gc(), 0);
    // Constructing converts the number to text and keeps it in the object: "5", with a length
    // member of 1. The plain object below was never constructed this way, so the same member gives
    // undefined for it.
    host.call(251, 0, NativeTestHost::objectValue(wrapper), {host.num(5)}, true);
    EXPECT_EQ(host.member(wrapper, "length").toNumber(&host), 1);
    EXPECT_EQ(host.text(host.call(251, 2, NativeTestHost::objectValue(wrapper), {})), "5");
    ScriptObject* plain = ScriptObject::create(host.gc(), 0);
    EXPECT_TRUE(host.call(251, 2, NativeTestHost::objectValue(plain), {}).isUndefined());
}

TEST(StringNatives, SplitByVersion)
{
    NativeTestHost host;
    // A null separator means none is passed, and a limit of -1 means no limit. The count is
    // checked besides the joined text because both an empty array and an array holding one empty
    // string join to "".
    struct Case { int32_t version; const char* self; const char* separator; int limit; const char* expected; int count; };
    // Up to version 5 the rules differ: a separator of two characters does not split, a missing
    // one counts as a comma, and an empty one leaves the string whole. From 6 on these give a
    // split at "--", the whole string, and single characters.
    const Case cases[] = {
        {6, "a,b,,c", ",", -1, "a|b||c", 4},
        {6, "abc", "", -1, "a|b|c", 3},
        {6, "abc", nullptr, -1, "abc", 1},
        {6, "", ",", -1, "", 1},
        {6, "", "", -1, "", 0},
        {6, "a,b,c", ",", 2, "a|b", 2},
        {6, "a,b,c", ",", 0, "", 0},
        {6, "a--b--", "--", -1, "a|b|", 3},
        {5, "a--b", "--", -1, "a--b", 1},
        {5, "a,b", nullptr, -1, "a|b", 2},
        {5, "abc", "", -1, "abc", 1},
    };
    for (const Case& c : cases) {
        host.version = c.version;
        // The arguments live on the stack, where the collector looks for them.
        ScriptValue args[2] = {c.separator ? host.str(c.separator) : kUndef, kUndef};
        int32_t count = 1;
        if (c.limit >= 0)
            args[count++] = host.num(c.limit);
        // Filled by hand because host.call sets no callerTimeline, without which the version 5
        // rows would split by the newer rules.
        NativeCall call;
        call.host = &host;
        call.services = &host;
        // With neither separator nor limit the call has no arguments at all; args[0] is then
        // present but not counted.
        call.argc = c.separator || c.limit >= 0 ? count : 0;
        call.args = args;
        call.thisValue = host.str(c.self);
        call.memberIndex = 12;
        // Frame code of a movie calls it (native callers always split the new way).
        call.callerTimeline = reinterpret_cast<Timeline*>(&host);
        StringNatives::dispatchNative(call);
        ASSERT_TRUE(call.result.isObject()) << c.self;
        EXPECT_EQ(call.result.object()->length(), c.count) << c.self << " / " << (c.separator ? c.separator : "-");
        EXPECT_EQ(host.elements(call.result), c.expected) << c.self;
    }
}

// ---- Array ----

class ArrayNativesTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so the host and its time limit flag
    // start fresh.
    NativeTestHost host;
    ScriptValue array(std::initializer_list<ScriptValue> values)
    {
        return NativeTestHost::objectValue(host.arrayOf(values));
    }
    ScriptValue nums(std::initializer_list<double> values)
    {
        ScriptObject* a = host.arrayOf({});
        for (double v : values)
            a->push(host.num(v), 0);
        return NativeTestHost::objectValue(a);
    }
    // Fixes the class id to 252, Array. The members used below are 1 push, 2 pop, 3 concat, 4
    // shift, 5 unshift, 6 slice, 7 join, 8 splice, 9 toString, 10 sort, 11 reverse and 12 sortOn.
    ScriptValue call(int32_t member, ScriptValue self, std::initializer_list<ScriptValue> args)
    {
        return host.call(252, member, self, args);
    }
};

TEST_F(ArrayNativesTest, Constructor)
{
    // A single number is a length and makes no elements; the text "3" further down is no number,
    // so it becomes the one element.
    ScriptValue three = host.call(252, 0, kUndef, {host.num(3)});
    EXPECT_EQ(three.object()->length(), 3);
    EXPECT_EQ(three.object()->slotCount(), 1u);  // only length
    EXPECT_EQ(host.elements(host.call(252, 0, kUndef, {host.str("3")})), "3");
    EXPECT_EQ(host.call(252, 0, kUndef, {}).object()->length(), 0);
    // Lengths out of the element range make no elements.
    for (double n : {-1.0, 1e10, 2147483647.0})
        EXPECT_EQ(host.call(252, 0, kUndef, {host.num(n)}).object()->slotCount(), 1u);
}

TEST_F(ArrayNativesTest, SortFlagsAndResults)
{
    ScriptValue a = nums({3, 1, 2});
    // sort works in place and returns the same array, not a copy.
    EXPECT_EQ(call(10, a, {}), a);
    EXPECT_EQ(host.elements(a), "1|2|3");
    // Without flags the elements compare as text, which puts "10" before "9". Flag 16 compares
    // them as numbers, and adding 2 reverses the order.
    ScriptValue b = nums({10, 9, 1});
    call(10, b, {});
    EXPECT_EQ(host.elements(b), "1|10|9");
    call(10, b, {host.num(16)});
    EXPECT_EQ(host.elements(b), "1|9|10");
    call(10, b, {host.num(16 | 2)});
    EXPECT_EQ(host.elements(b), "10|9|1");

    ScriptValue c = array({host.str("b"), host.str("A"), host.str("a")});
    call(10, c, {host.num(1)});
    // The two equal keys stay in the order the partitioning leaves them.
    EXPECT_EQ(host.elements(c), "a|A|b");

    ScriptValue u = array({host.str("b"), host.str("a"), host.str("b")});
    // Flag 4 asks for distinct keys. The two "b" make the sort return 0 and leave the array as it
    // was.
    EXPECT_EQ(call(10, u, {host.num(4)}), ScriptValue::smallInteger(0));
    EXPECT_EQ(host.elements(u), "b|a|b");
    ScriptValue r = array({host.str("b"), host.str("a")});
    // Flag 8 returns the sorted order as indexes and leaves the array alone: "a" at 1 comes first,
    // then "b" at 0.
    EXPECT_EQ(host.elements(call(10, r, {host.num(8)})), "1|0");
    EXPECT_EQ(host.elements(r), "b|a");
    // Text is neither flags nor a compare function, so nothing is sorted and the result is
    // undefined.
    EXPECT_TRUE(call(10, r, {host.str("x")}).isUndefined());
    EXPECT_EQ(host.elements(r), "b|a");
}

TEST_F(ArrayNativesTest, SortWithCompareFunctionAndDeepInputsNeedNoNativeRecursion)
{
    int calls = 0;
    // Returns the second argument minus the first, which is positive when the first is smaller,
    // and so puts the larger number in front.
    ScriptValue descending = host.scripted([&](ScriptObject*, const ScriptValue* args, uint32_t) {
        ++calls;
        return host.num(args[1].toNumber(&host) - args[0].toNumber(&host));
    });
    ScriptValue a = nums({1, 3, 2});
    call(10, a, {descending});
    EXPECT_EQ(host.elements(a), "3|2|1");
    EXPECT_GT(calls, 0);

    // A compare function that always says "greater" drives the quicksort to its deepest
    // partitioning; a large array must not exhaust the native stack.
    ScriptValue always = host.scripted([&](ScriptObject*, const ScriptValue*, uint32_t) { return host.num(1); });
    ScriptObject* big = host.arrayOf({});
    for (int i = 0; i < 2000; ++i)
        big->push(host.num(i), 0);
    ScriptValue bigValue = NativeTestHost::objectValue(big);
    call(10, bigValue, {always});
    // Only the length is checked: a compare function that contradicts itself defines no order, but
    // no element may be lost or doubled.
    EXPECT_EQ(big->length(), 2000);
    ScriptObject* sorted = host.arrayOf({});
    // Pushes 4000 down to 1, an input in exactly reversed order. After a numeric sort the first
    // element must be 1.
    for (int i = 0; i < 4000; ++i)
        sorted->push(host.num(4000 - i), 0);
    call(10, NativeTestHost::objectValue(sorted), {host.num(16)});
    ScriptValue first;
    sorted->getElement(0, first);
    EXPECT_EQ(first.toNumber(&host), 1);
}

TEST_F(ArrayNativesTest, JoinStopsAtTheTimeLimit)
{
    EXPECT_EQ(host.text(call(7, nums({1, 2, 3}), {host.str("-")})), "1-2-3");
    EXPECT_EQ(host.text(call(9, nums({1, 2}), {})), "1,2");
    // Two billion holes: the walk asks for time and gives up without a result.
    ScriptValue huge = host.call(252, 0, kUndef, {host.num(2e9)});
    // Without this length the joins below would end early on their own, and their result would say
    // nothing about the time limit.
    ASSERT_EQ(huge.object()->length(), 2000000000);
    // From here on withinTimeLimit answers false. The flag has to be cleared before the joins,
    // which would otherwise walk all the holes.
    host.timeLeft = false;
    EXPECT_TRUE(call(7, huge, {host.str("")}).isUndefined());
    EXPECT_TRUE(call(9, huge, {}).isUndefined());
}

TEST_F(ArrayNativesTest, SortOnFieldsAndPerFieldFlags)
{
    auto record = [&](int a, int b) {
        ScriptObject* o = ScriptObject::create(host.gc(), 0);
        o->setSlot(host.name("a"), host.num(a), 0);
        o->setSlot(host.name("b"), host.num(b), 0);
        return NativeTestHost::objectValue(o);
    };
    ScriptValue list = array({record(2, 1), record(1, 1), record(1, 2)});
    // The flags array matches the fields by position: `a` ascending with 0, `b` descending with 2.
    // The two records with a = 1 therefore come out with b = 2 before b = 1.
    call(12, list, {array({host.str("a"), host.str("b")}), nums({0, 2})});
    std::string order;
    for (int i = 0; i < 3; ++i) {
        ScriptValue e;
        list.object()->getElement(i, e);
        order += host.text(host.member(e.object(), "a")) + host.text(host.member(e.object(), "b")) + " ";
    }
    EXPECT_EQ(order, "12 11 21 ");
    // Objects without the field compare equal (the order array keeps them unchanged).
    ScriptValue none = array({record(1, 1), record(2, 2)});
    call(12, none, {host.str("n")});
    ScriptValue e;
    none.object()->getElement(0, e);
    EXPECT_EQ(host.text(host.member(e.object(), "a")), "1");
    EXPECT_TRUE(call(12, none, {}).isUndefined());
}

TEST_F(ArrayNativesTest, SpliceSliceJoinPopShiftUnshiftReverseConcat)
{
    ScriptValue a = nums({1, 2, 3, 4});
    // splice returns what it removed and shortens the array itself. A negative count gives
    // undefined and removes nothing.
    EXPECT_EQ(host.elements(call(8, a, {host.num(1), host.num(2)})), "2|3");
    EXPECT_EQ(host.elements(a), "1|4");
    EXPECT_TRUE(call(8, a, {host.num(1), host.num(-1)}).isUndefined());
    EXPECT_EQ(host.elements(a), "1|4");
    // A start of -1 counts from the end, 2 - 1 = 1, and without a count all elements from there on
    // go, leaving "1".
    call(8, a, {host.num(-1)});
    EXPECT_EQ(host.elements(a), "1");
    ScriptValue b = nums({1, 2, 3});
    call(8, b, {host.num(1), host.num(0), host.str("x"), host.str("y")});
    EXPECT_EQ(host.elements(b), "1|x|y|2|3");

    ScriptValue c = nums({1, 2, 3});
    EXPECT_EQ(host.elements(call(6, c, {host.num(-2)})), "2|3");
    EXPECT_EQ(host.text(call(7, c, {})), "1,2,3");
    EXPECT_EQ(host.text(call(7, c, {host.str("")})), "123");
    EXPECT_EQ(host.text(call(9, c, {})), "1,2,3");
    // An array argument is taken apart into its elements, and the result is a new array: `c` still
    // has its three elements when it is reversed in the next step.
    EXPECT_EQ(host.elements(call(3, c, {host.num(4), nums({5, 6})})), "1|2|3|4|5|6");
    EXPECT_EQ(host.elements(call(11, c, {})), "3|2|1");

    // These calls build on each other: 3|2|1 loses its 3, gains 7 and 8 in front, loses the 1 at
    // its end, and has 4 elements again after the push.
    EXPECT_EQ(host.text(call(4, c, {})), "3");
    EXPECT_EQ(host.elements(c), "2|1");
    EXPECT_EQ(host.text(call(5, c, {host.num(7), host.num(8)})), "4");
    EXPECT_EQ(host.elements(c), "7|8|2|1");
    EXPECT_EQ(host.text(call(2, c, {})), "1");
    EXPECT_EQ(host.text(call(1, c, {host.num(9)})), "4");

    ScriptValue empty = nums({});
    EXPECT_TRUE(call(2, empty, {}).isUndefined());
    // Popping an empty array must leave its length at 0, not take it to -1.
    EXPECT_EQ(empty.object()->length(), 0);
}

// ---- Object and Function ----

TEST(ObjectNatives, MembersOfObjectPrototype)
{
    NativeTestHost host;
    ScriptObject* o = ScriptObject::create(host.gc(), 0);
    ScriptValue self = NativeTestHost::objectValue(o);
    ScriptObject* parent = ScriptObject::create(host.gc(), 0);
    parent->setSlot(host.name("inherited"), host.num(1), 0);
    o->setProto(NativeTestHost::objectValue(parent), 0);
    o->setSlot(host.name("own"), host.num(1), 0);
    // The slot exists, but kHiddenFrom6 hides it from the version the host runs, so hasOwnProperty
    // denies it below.
    o->setSlot(host.name("hidden"), host.num(1), kDontEnum)->addAttributes(kHiddenFrom6);

    EXPECT_EQ(host.text(host.call(101, 4, self, {})), "[object Object]");
    ScriptValue f = host.scripted([](ScriptObject*, const ScriptValue*, uint32_t) { return ScriptValue::undefined(); });
    EXPECT_EQ(host.text(host.call(101, 4, f, {})), "[type Function]");

    EXPECT_EQ(host.call(101, 5, self, {host.str("own")}), ScriptValue::boolean(true));
    EXPECT_EQ(host.call(101, 5, self, {host.str("inherited")}), ScriptValue::boolean(false));
    EXPECT_EQ(host.call(101, 5, self, {host.str("hidden")}), ScriptValue::boolean(false));
    EXPECT_EQ(host.call(101, 7, self, {host.str("own")}), ScriptValue::boolean(true));
    EXPECT_EQ(host.call(101, 7, self, {host.str("inherited")}), ScriptValue::boolean(false));
    // The search starts at the argument's prototype, not at the argument, so an object is not its
    // own prototype.
    EXPECT_EQ(host.call(101, 6, NativeTestHost::objectValue(parent), {self}), ScriptValue::boolean(true));
    EXPECT_EQ(host.call(101, 6, self, {self}), ScriptValue::boolean(false));

    // A number is no class, so the call returns false and the host's registerClass is not reached.
    // null is accepted and arrives there as a null class object.
    EXPECT_EQ(host.call(101, 8, self, {host.str("sym"), host.num(3)}), ScriptValue::boolean(false));
    EXPECT_TRUE(host.registered.empty());
    EXPECT_EQ(host.call(101, 8, self, {host.str("sym"), ScriptValue::null()}), ScriptValue::boolean(true));
    ASSERT_EQ(host.registered.size(), 1u);
    EXPECT_EQ(host.registered[0].second, nullptr);
}

TEST(ObjectNatives, ConstructorCallApplyAndBroadcast)
{
    NativeTestHost host;
    ScriptValue plain = host.call(101, 9, kUndef, {ScriptValue::null()});
    ASSERT_TRUE(plain.isObject());
    EXPECT_EQ(plain.object()->slotCount(), 0u);
    ScriptValue wrapped = host.call(101, 9, kUndef, {host.num(5)});
    ASSERT_TRUE(wrapped.isObject());
    EXPECT_EQ(wrapped.object()->kind(), kKindNumber);
    ScriptObject* existing = ScriptObject::create(host.gc(), 0);
    ScriptObject* fresh = ScriptObject::create(host.gc(), 0);
    // An object passed to the constructor replaces the new one: the call hands back `existing`,
    // not `fresh`.
    EXPECT_EQ(host.call(101, 9, NativeTestHost::objectValue(fresh), {NativeTestHost::objectValue(existing)}, true),
              NativeTestHost::objectValue(existing));

    ScriptObject* seenThis = nullptr;
    std::vector<std::string> seenArgs;
    // Records the last call only, and returns its argument count so that the result passed back
    // through call can be checked too.
    ScriptValue f = host.scripted([&](ScriptObject* self, const ScriptValue* args, uint32_t n) {
        seenThis = self;
        seenArgs.clear();
        for (uint32_t i = 0; i < n; ++i)
            seenArgs.push_back(host.text(args[i]));
        return host.num(n);
    });
    // The first argument is `this` and is not passed on, so two arguments arrive. null as `this`
    // becomes _global.
    EXPECT_EQ(host.call(101, 10, f, {ScriptValue::null(), host.num(1), host.num(2)}), host.num(2));
    EXPECT_EQ(seenThis, host.global());
    EXPECT_EQ(seenArgs, (std::vector<std::string>{"1", "2"}));
    host.call(101, 11, f, {NativeTestHost::objectValue(existing), NativeTestHost::objectValue(host.arrayOf({host.num(7), host.num(8)}))});
    EXPECT_EQ(seenThis, existing);
    EXPECT_EQ(seenArgs, (std::vector<std::string>{"7", "8"}));
    // A list that is not an array counts as no arguments. The function still runs: otherwise
    // seenArgs would hold 7 and 8 from the call before.
    host.call(101, 11, f, {NativeTestHost::objectValue(existing), host.num(3)});
    EXPECT_TRUE(seenArgs.empty());

    // Broadcast: an empty listener list gives undefined; from version 7 a listener that
    // removes itself does not make the next one skipped.
    ScriptObject* broadcaster = ScriptObject::create(host.gc(), 0);
    ScriptObject* listeners = host.arrayOf({});
    broadcaster->setSlot(host.name("_listeners"), NativeTestHost::objectValue(listeners), 0);
    EXPECT_TRUE(host.call(101, 12, NativeTestHost::objectValue(broadcaster), {host.str("onX")}).isUndefined());
    std::vector<int> order;
    ScriptObject* first = ScriptObject::create(host.gc(), 0);
    ScriptObject* second = ScriptObject::create(host.gc(), 0);
    first->setSlot(host.name("onX"), host.scripted([&](ScriptObject*, const ScriptValue*, uint32_t) {
        order.push_back(1);
        // Leaves `second` at index 0 while the broadcast is still running; a walk over the live
        // list would go on to index 1 and miss it.
        listeners->shiftElements(-1);  // removes itself
        return ScriptValue::undefined();
    }), 0);
    second->setSlot(host.name("onX"), host.scripted([&](ScriptObject*, const ScriptValue* args, uint32_t n) {
        // Records 42 only if exactly one argument arrives, so a -1 in the order would show that
        // the message name was passed on as well.
        order.push_back(n == 1 ? int(args[0].toNumber(&host)) : -1);
        return ScriptValue::undefined();
    }), 0);
    listeners->push(NativeTestHost::objectValue(first), 0);
    listeners->push(NativeTestHost::objectValue(second), 0);
    host.version = 7;
    EXPECT_EQ(host.call(101, 12, NativeTestHost::objectValue(broadcaster), {host.str("onX"), host.num(42)}),
              ScriptValue::boolean(true));
    EXPECT_EQ(order, (std::vector<int>{1, 42}));
}

}  // namespace
}  // namespace vx
