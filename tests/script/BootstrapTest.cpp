// Runs the bootstrap movie in the stage-less engine with the native registry and compares
// the `_global` it builds with the binding table (native_class_table.tsv).

#include "script/Bootstrap.h"
#include "script/NativeClasses.h"
#include "script/ScriptFunction.h"
#include "script/ScriptSandbox.h"
#include "runtime/ScanRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VX_NATIVE_TABLE
#error "VX_NATIVE_TABLE names the binding table"
#endif

namespace vx {
namespace {

// The stage-less engine with the player's rules for natives: a constructing call's value is
// its this object, calls from native code reach natives too, and new objects are instances
// of Object.
class BootstrapSandbox : public ScriptSandbox {
public:
    // Anything that is not a ScriptFunction is offered to callNative first; its result is returned
    // only when callNative reports true. A null function, a script function or a refused call goes
    // on to the base class.
    ScriptValue callFunction(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments,
                             uint32_t count) override
    {
        ScriptValue result;
        if (function && !dynamic_cast<ScriptFunction*>(function) && callNative(function, thisObject, arguments, count, false, nullptr, result))
            return result;
        return ScriptSandbox::callFunction(function, thisObject, arguments, count);
    }
    ScriptObject* newObject(uint32_t capacity) override
    {
        ScriptObject* object = ScriptSandbox::newObject(capacity);
        // The base class makes the bare object and this step ties it to the class named "Object",
        // so objects made by the movie and by the tests alike get that link.
        NativeRegistry::makeInstanceOf(this, this, object, "Object", false);
        return object;
    }
    // True only while SetUp runs the movie's blocks; calls made later by the test bodies see
    // false.
    bool constructingRun() override { return bootstrapping; }

    bool bootstrapping = false;
};

// One tab-separated line of the table, fields in column order. cls and member stay text because
// only the native checks turn them into numbers; hidden is a mask tested against slot attributes.
struct Row {
    std::string object, name, kind, cls, member;
    uint32_t hidden;
};

// Skips blank lines and those starting with '#'. A table that cannot be opened gives an empty
// vector, not an error, so the caller has to check the size.
std::vector<Row> readTable()
{
    std::vector<Row> rows;
    std::ifstream in(VX_NATIVE_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Row r;
        std::string hidden;
        std::getline(fields, r.object, '\t');
        std::getline(fields, r.name, '\t');
        std::getline(fields, r.kind, '\t');
        std::getline(fields, r.cls, '\t');
        std::getline(fields, r.member, '\t');
        std::getline(fields, hidden, '\t');
        // std::stoul throws when the sixth column is missing or not a number, so even rows that
        // hide nothing need a 0 there.
        r.hidden = uint32_t(std::stoul(hidden));
        rows.push_back(r);
    }
    return rows;
}

// Builds a fresh global object for each test, in a fixed order: prepareGlobal, then the movie's
// blocks, then finishGlobal. The tests inspect only the finished result.
class BootstrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareGlobal(&box, &box, box.globalObject());
        // Script functions of the movie run from its action bytes: keep them for the test.
        blocks = bootstrapActionBlocks();
        // A fatal failure in SetUp keeps the test body from running, so no test inspects a global
        // the movie never filled.
        ASSERT_FALSE(blocks.empty());
        box.bootstrapping = true;
        for (auto& block : blocks)
            box.run(block.data(), block.size(), kBootstrapVersion);
        box.bootstrapping = false;
        finishGlobal(&box, box.globalObject(), true);
    }

    // Walks a dotted path from the global object and returns the slot called name on the object it
    // reaches. For "_global.Array.prototype" and "push" it drops the first part unchecked, steps
    // through Array and prototype, then looks up push. The path "_global" alone takes no steps. A
    // missing step, or one whose value is no object, gives null.
    PropertySlot* slotAt(const std::string& path, const std::string& name)
    {
        ScriptObject* object = box.globalObject();
        std::istringstream parts(path);
        std::string part;
        std::getline(parts, part, '.');  // _global
        while (object && std::getline(parts, part, '.')) {
            PropertySlot* slot = object->findSlotExact(box.nameTable()->internName(part.c_str(), 8));
            object = slot && slot->value.isObject() ? slot->value.object() : nullptr;
        }
        return object ? object->findSlotExact(box.nameTable()->internName(name.c_str(), 8)) : nullptr;
    }

    BootstrapSandbox box;
    std::vector<std::vector<uint8_t>> blocks;
};

// Identifies a native by its pair of numbers: cls selects the dispatcher and member must equal the
// record's nativeData. Both strings must be numeric, since the conversions throw otherwise; a
// value that is no object is simply false.
bool isNative(ScriptValue value, const std::string& cls, const std::string& member)
{
    if (!value.isObject())
        return false;
    const NativeRecord* record = value.object()->native();
    return record->dispatcher == NativeRegistry::findDispatcher(uint32_t(std::stoul(cls))) &&
           record->nativeData == std::stol(member);
}

// Takes the table row by row and lets the kind choose the checks. ASSERT ends the whole test at
// the first missing slot, holder or hook, while EXPECT notes a mismatch and goes on to later rows.
TEST_F(BootstrapTest, GlobalMatchesTheBindingTable)
{
    std::vector<Row> rows = readTable();
    // Without this an unreadable table would pass: the loop would do nothing and the final
    // comparison would be 0 against 0.
    ASSERT_GT(rows.size(), 300u);
    int checked = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.object + "." + r.name);
        // May be null for the getter kinds, so the null check waits until the kind is known.
        PropertySlot* slot = slotAt(r.object, r.name);
        if (r.kind == "accessor" || r.kind == "getter" || r.kind == "scriptgetter") {
            // A getter/setter pair keeps its hook record; the slot itself may hold nothing.
            ScriptObject* holder = nullptr;
            if (r.object == "_global")
                holder = box.globalObject();
            else {
                // Splits off the last part to find the object that owns the pair:
                // "_global.Array.prototype" becomes parent "_global.Array" and last "prototype".
                // Plain "_global" has no dot to split at, hence the branch above.
                std::string parent = r.object.substr(0, r.object.rfind('.'));
                std::string last = r.object.substr(r.object.rfind('.') + 1);
                PropertySlot* holderSlot = slotAt(parent, last);
                holder = holderSlot && holderSlot->value.isObject() ? holderSlot->value.object() : nullptr;
            }
            ASSERT_NE(holder, nullptr);
            HookRecord* hook = holder->hookFor(box.nameTable()->internName(r.name.c_str(), 8));
            ASSERT_NE(hook, nullptr);
            // The pair's version hiding sits on its slot.
            if (r.hidden) {
                ASSERT_NE(slot, nullptr);
                // One shared bit is enough; the slot need not carry the whole mask.
                EXPECT_TRUE(slot->attributes() & r.hidden);
            }
            if (r.kind == "scriptgetter") {
                // A getter written in the movie that asks the native itself.
                EXPECT_TRUE(hook->getter.isObject());
                ++checked;
                continue;
            }
            EXPECT_TRUE(isNative(hook->getter, r.cls, r.member));
            if (r.kind == "accessor") {
                // A setter is numbered one above its getter, so a row with member 5 expects 6
                // here. Rows of kind "getter" leave the setter unchecked.
                EXPECT_TRUE(isNative(hook->setter, r.cls, std::to_string(std::stol(r.member) + 1)));
            }
            ++checked;
            continue;
        }
        ASSERT_NE(slot, nullptr);
        if (r.hidden) {
            EXPECT_TRUE(slot->attributes() & r.hidden);
        }
        if (r.kind == "native" || r.kind == "ctor") {
            EXPECT_TRUE(isNative(slot->value, r.cls, r.member));
        }
        // Constructors have already passed the native check above; they must also own a prototype
        // slot.
        if (r.kind == "ctor") {
            ASSERT_TRUE(slot->value.isObject());
            EXPECT_NE(slot->value.object()->findSlotExact(box.nameTable()->internName("prototype", 8)), nullptr);
        }
        if (r.kind == "script" || r.kind == "class" || r.kind == "object") {
            EXPECT_TRUE(slot->value.isObject());
        }
        // The slot must exist and hold undefined; an absent member has already failed the null
        // check.
        if (r.kind == "undefined") {
            EXPECT_TRUE(slot->value.isUndefined());
        }
        ++checked;
    }
    EXPECT_EQ(checked, int(rows.size()));
}

TEST_F(BootstrapTest, GlobalMembersAreHiddenFromEnumerationAndFlagsApply)
{
    SlotIterator slots(box.globalObject(), false);
    int count = 0;
    while (PropertySlot* slot = slots.next()) {
        EXPECT_TRUE(slot->attributes() & kDontEnum);
        ++count;
    }
    // Keeps the loop from passing on an empty or barely filled global.
    EXPECT_GT(count, 40);
    EXPECT_EQ(box.globalObject()->findSlotExact(box.nameTable()->internName("_global", 8)), nullptr);
    // Object gets 7 on every member, prototypes 3.
    PropertySlot* registerClass = slotAt("_global.Object", "registerClass");
    ASSERT_NE(registerClass, nullptr);
    EXPECT_EQ(registerClass->attributes() & 7u, 7u);
    PropertySlot* push = slotAt("_global.Array.prototype", "push");
    ASSERT_NE(push, nullptr);
    // Comparing after the mask also proves that the bit worth 4 is clear: a value of 7 would fail
    // here.
    EXPECT_EQ(push->attributes() & 7u, 3u);
}

TEST_F(BootstrapTest, DeclaredClassesWorkFromScript)
{
    // Broadcasters: addListener, broadcastMessage and removeListener written in the movie.
    const char* names[] = {"Mouse", "Key", "Stage"};
    for (const char* n : names) {
        PropertySlot* listeners = slotAt(std::string("_global.") + n, "_listeners");
        ASSERT_NE(listeners, nullptr) << n;
        EXPECT_TRUE(listeners->value.isObject());
        // All three bits of 0x83 (0x80, 2 and 1) must be set; other attributes are ignored.
        EXPECT_EQ(listeners->attributes() & 0x83u, 0x83u);
    }
    PropertySlot* number = slotAt("_global", "Number");
    ASSERT_NE(number, nullptr);
    PropertySlot* negative = slotAt("_global.Number", "NEGATIVE_INFINITY");
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->value.toNumber(&box), -INFINITY);
}

TEST_F(BootstrapTest, BroadcasterListenersFromTheMovie)
{
    // Reads through the interpreter's getMember, as opposed to the direct slot lookup of slotAt.
    auto member = [&](ScriptObject* object, const char* name) {
        return box.interpreter().getMember(object, box.nameTable()->internName(name, 8));
    };
    // Looks the function up on object and passes the same object as this. EXPECT is used because
    // ASSERT cannot appear in a lambda that returns a value.
    auto callMember = [&](ScriptObject* object, const char* name, std::vector<ScriptValue> args) {
        ScriptValue f = member(object, name);
        EXPECT_TRUE(f.isObject()) << name;
        return box.interpreter().call(f.object(), object, args.data(), uint32_t(args.size()));
    };
    ScriptObject* broadcaster = box.newObject(0);
    ScriptObject* listener = box.newArray();
    ScriptValue keep[2] = {ScriptValue::fromPointer(broadcaster, kTypeObject), ScriptValue::fromPointer(listener, kTypeObject)};
    // Has the collector scan keep, so both objects stay reachable while the calls below allocate.
    ScanRoot root(box.gc(), keep, sizeof(keep));
    PropertySlot* zs = slotAt("_global", "ZsBroadcaster");
    ASSERT_NE(zs, nullptr);
    callMember(zs->value.object(), "initialize", {keep[0]});
    // Held for the rest of the test: the later length checks read this same array, so adding and
    // removing must change it in place.
    ScriptObject* listeners = member(broadcaster, "_listeners").object();
    ASSERT_NE(listeners, nullptr);

    // Adding twice keeps one entry; the event name is the listener's method.
    callMember(broadcaster, "addListener", {keep[1]});
    EXPECT_EQ(callMember(broadcaster, "addListener", {keep[1]}), ScriptValue::boolean(true));
    EXPECT_EQ(listeners->length(), 1);
    // The listener is an array the engine made: its push is found through the Array class.
    ScriptValue event = ScriptValue::string(ScriptStringRef::fromText(&box, "push", 8).get());
    // Arguments after the event name go to the listener's method, so this amounts to
    // listener.push(7), which the array's length and first element then confirm.
    EXPECT_EQ(callMember(broadcaster, "broadcastMessage", {event, ScriptValue::smallInteger(7)}),
              ScriptValue::boolean(true));
    ASSERT_EQ(listener->length(), 1);
    ScriptValue pushed;
    listener->getElement(0, pushed);
    EXPECT_EQ(pushed, ScriptValue::smallInteger(7));

    EXPECT_EQ(callMember(broadcaster, "removeListener", {keep[1]}), ScriptValue::boolean(true));
    // The listener is already gone, so the second removal reports false.
    EXPECT_EQ(callMember(broadcaster, "removeListener", {keep[1]}), ScriptValue::boolean(false));
    EXPECT_EQ(listeners->length(), 0);
    // With no listeners left the broadcast returns undefined, where it returned true above.
    EXPECT_TRUE(callMember(broadcaster, "broadcastMessage", {event}).isUndefined());
}

}  // namespace
}  // namespace vx
