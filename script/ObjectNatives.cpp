// Object and Function (class 101): the members of Object.prototype and Function.prototype,
// Object.registerClass, the shared constructor of Object and Function, and the
// broadcastMessage of broadcaster objects.

#include "runtime/CString.h"
#include "script/HeldValues.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/ScriptValueStack.h"

#include <algorithm>
#include <vector>

namespace vx {

namespace {

// Interns the value's string form under the calling code's version. The result is undefined when
// no string comes back, so callers test it before using it as a member name.
ScriptValue atomOf(NativeCall& call, ScriptValue value)
{
    ScriptString* s = call.toScriptString(value);
    return s ? call.host->nameTable()->internScriptString(s, call.version()) : ScriptValue::undefined();
}

// Calls object's method of the name with the arguments; false when there is none.
bool callMember(NativeCall& call, ScriptObject* object, ScriptValue name, const ScriptValue* arguments,
                int32_t count)
{
    // Without services the lookup counts as undefined, so the call ends in the same false as a
    // missing or non-function member.
    ScriptValue method = call.services ? call.services->getMember(object, name) : ScriptValue::undefined();
    if (!method.isObject() || !method.object()->isFunction())
        return false;
    // The method runs with object as its this, and its return value is dropped.
    call.host->callFunction(method.object(), object, arguments, static_cast<uint32_t>(count));
    return true;
}

// The first argument names the event and the rest go to each listener. From version 7 the
// listeners are gathered before the first call, so changes a listener makes to the list don't
// alter who is called; below 7 the live list is walked. The result is left as it came unless some
// entry wraps to an object.
void broadcastMessage(NativeCall& call, ScriptObject* broadcaster)
{
    if (!call.services)
        return;
    ScriptValue listenersValue =
        call.services->getMember(broadcaster, call.host->nameTable()->internName("_listeners", call.version()));
    ScriptObject* listeners = wrapValue(call, listenersValue);
    // The argc test also guards the read of args[0] and keeps passedCount from going negative:
    // three arguments pass two on, one passes none.
    if (!listeners || call.argc < 1)
        return;
    ScriptValue event = atomOf(call, call.args[0]);
    if (!event.isAtom())
        return;
    const ScriptValue* passed = call.args + 1;
    int32_t passedCount = call.argc - 1;
    if (call.version() >= 7) {
        int32_t n = listeners->length();
        if (n <= 0)
            return;
        // The snapshot leaves out missing listeners (no call is made for them): a
        // `_listeners` whose length was set to billions holds only those there are, and is
        // walked until the script time limit. It is a root of the collector: a listener
        // may take the later ones off `_listeners` (a clip's value is then held by nothing
        // else) and run long enough for a collection.
        HeldValues snapshot(GC::owning(broadcaster));
        bool inTime = true;
        // When time runs out while gathering, entry stays undefined and both loops end, so no
        // listener is called from a partial snapshot.
        for (int32_t i = 0; i < n && inTime; ++i) {
            ScriptValue entry;
            if ((inTime = call.withinTimeLimitAt(i)))
                listeners->getElement(i, entry);
            if (!entry.isUndefined())
                snapshot.push(entry);
        }
        // Entries that are not undefined but wrap to no object are skipped here rather than while
        // gathering.
        for (size_t i = 0; i < snapshot.size() && inTime; ++i) {
            ScriptObject* listener = wrapValue(call, snapshot[i]);
            if (!listener)
                continue;
            callMember(call, listener, event, passed, passedCount);
            // True means a listener object was reached, whether or not it had a method for the
            // event.
            call.result.setBoolean(true);
        }
        return;
    }
    // The length is read again on each pass, so a listener added during the broadcast is reached
    // and a shortened list ends the walk early.
    for (int32_t i = 0; i < listeners->length() && call.withinTimeLimitAt(i); ++i) {
        ScriptValue entry;
        listeners->getElement(i, entry);
        ScriptObject* listener = wrapValue(call, entry);
        if (!listener)
            continue;
        callMember(call, listener, event, passed, passedCount);
        call.result.setBoolean(true);
    }
}

// Runs function with the first argument as this. With apply false the remaining arguments are
// passed one by one; with apply true the second argument is read as a list. Each early return
// leaves the result untouched.
void callOrApply(NativeCall& call, ScriptObject* function, bool apply)
{
    if (!function->isFunction())
        return;
    // A first argument that is absent or wraps to no object makes the global object the target.
    ScriptObject* target = call.argc > 0 ? wrapValue(call, call.args[0]) : nullptr;
    if (!target && call.services)
        target = call.services->global();
    // Checked before the arguments are gathered, so a refused target causes no reads from the
    // list.
    if (target && !call.host->canAccessObject(target, kAccessMember))
        return;
    std::vector<ScriptValue> arguments;
    if (!apply) {
        // Starts at 1 because args[0] is the target: with argc 3, two arguments are passed.
        for (int32_t i = 1; i < call.argc; ++i)
            arguments.push_back(call.args[i]);
    } else if (call.argc > 1) {
        // A second argument that wraps to no object leaves the vector empty, and the function is
        // still called, with no arguments.
        if (ScriptObject* list = wrapValue(call, call.args[1])) {
            // No call can pass more arguments than the operand stack holds; a longer list
            // (a length of billions set by script) calls nothing, and so does one whose
            // gathering runs past the script time limit.
            int32_t n = list->length();
            // The max makes a negative length count as 0, which gives a call without arguments.
            // Cast directly, -1 would become 4294967295 and be refused as too long.
            if (uint32_t(std::max(n, 0)) > ScriptValueStack::kMaxCapacity)
                return;
            for (int32_t i = 0; i < n; ++i) {
                if (!call.withinTimeLimitAt(i))
                    return;
                ScriptValue v;
                list->getElement(i, v);
                arguments.push_back(v);
            }
        }
    }
    call.result = call.host->callFunction(function, target, arguments.data(),
                                          static_cast<uint32_t>(arguments.size()));
}

// A slot counts only if it has none of the refused attribute bits. With attributes 0x0003, member
// 5 (refusing 0x0100) answers true, while member 7 (refusing 0x0001) answers false.
bool hasOwn(NativeCall& call, ScriptObject* object, ScriptValue name, uint32_t refused)
{
    char* text = call.toText(name);
    if (!text)
        return false;
    PropertySlot* slot = object->findSlotByName(text);
    // The text is owned here and no longer needed after the lookup, so it is freed before either
    // outcome returns.
    textFree(text);
    return slot && !(slot->attributes() & refused);
}

}  // namespace

// Selects the native by memberIndex. The constructor, 9, comes first because it must work without
// a this object, which the other members require; an index without a case leaves the result
// unchanged.
void ObjectNatives::dispatchNative(NativeCall& call)
{
    int32_t member = call.memberIndex;
    if (member == 9) {
        // An explicit null or undefined is treated like no argument at all.
        bool given = call.argc > 0 && !call.args[0].isNullOrUndefined();
        if (!call.constructing) {
            ScriptObject* object = given ? wrapValue(call, call.args[0]) : call.host->newObject(0);
            if (object) {
                // Only the newly made object is set up as an Object instance; a wrapped argument
                // is returned as it is.
                if (!given)
                    NativeRegistry::makeInstanceOf(call.host, call.services, object, "Object", false);
                call.result.setObject(object);  // a clip stays a clip value
            }
        } else if (given) {
            // Under new, the wrapped argument replaces the object being constructed. With no
            // argument, or one that doesn't wrap, thisValue stays.
            if (ScriptObject* object = wrapValue(call, call.args[0]))
                call.thisValue = ScriptValue::fromPointer(object, kTypeObject);
        }
        return;
    }
    ScriptObject* self = nativeThisObject(call);
    if (!self)
        return;
    switch (member) {
    case 0: {
        bool set = false;
        if (call.argc >= 2) {
            ScriptValue name = atomOf(call, call.args[0]);
            // Only two arguments are certain here, so the third is fetched through arg(2) rather
            // than by indexing args.
            set = name.isAtom() && self->watch(name, call.args[1], call.arg(2), call.host->activeMovieVersion() >= 7);
        }
        call.result.setBoolean(set);
        break;
    }
    case 1: {
        bool removed = false;
        if (call.argc >= 1) {
            ScriptValue name = atomOf(call, call.args[0]);
            removed = name.isAtom() && self->unwatch(name);
        }
        call.result.setBoolean(removed);
        break;
    }
    case 2: {
        bool added = false;
        if (call.argc >= 3) {
            ScriptValue name = atomOf(call, call.args[0]);
            // All three arguments must be present because both args[1] and args[2] are read
            // directly.
            added = name.isValidName() && self->addProperty(name, call.args[1], call.args[2], 0);
        }
        call.result.setBoolean(added);
        break;
    }
    case 3:
        // Returns the original this value rather than self, so its kind of value is kept.
        call.result = call.thisValue;
        break;
    case 4:
        call.setResultText(self->isFunction() ? "[type Function]" : "[object Object]");
        break;
    case 5:
        call.result.setBoolean(call.argc > 0 && hasOwn(call, self, call.args[0], kHiddenFrom6));
        break;
    case 6: {
        bool found = false;
        if (ScriptObject* other = call.argc > 0 ? wrapValue(call, call.args[0]) : nullptr) {
            // The walk starts at the other object's prototype, so an object is not reported as its
            // own prototype. The depth bound ends the walk on a cyclic chain.
            ScriptObject* p = other->proto();
            for (int depth = 0; p && depth < ScriptObject::kMaxPrototypeDepth && !found; ++depth) {
                found = p == self;
                p = p->proto();
            }
        }
        call.result.setBoolean(found);
        break;
    }
    case 7:
        call.result.setBoolean(call.argc > 0 && hasOwn(call, self, call.args[0], kDontEnum));
        break;
    case 8: {
        // Set first so that each early break below answers false.
        call.result.setBoolean(false);
        if (call.argc < 2)
            break;
        ScriptValue classValue = call.args[1].content();
        // Null and undefined pass this test and reach registerClass as a null class; other values
        // must be functions.
        if (!classValue.isNullOrUndefined() && !(classValue.isObject() && classValue.object()->isFunction()))
            break;
        char* name = call.toText(call.args[0]);
        if (!name)
            break;
        ScriptObject* classObject = classValue.isObject() ? classValue.object() : nullptr;
        call.result.setBoolean(call.services && call.services->registerClass(name, classObject));
        textFree(name);
        break;
    }
    case 10:
    case 11:
        callOrApply(call, self, member == 11);
        break;
    case 12:
        broadcastMessage(call, self);
        break;
    default:
        break;
    }
}

}  // namespace vx
