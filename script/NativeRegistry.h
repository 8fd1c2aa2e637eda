#pragma once

// Native functions: the call record a native receives, the table that maps a native class
// id to its dispatcher, and the registry built-ins with which the bootstrap movie declares
// every built-in class (ZSnative, ZSconstructor, ZSSetNative, ZSSetNativeAccessor,
// ZSSetPropFlags).
//
// A native function is a plain script object whose native record holds its class's
// dispatcher and, as native data, the member index. The dispatcher switches on the index.

#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptValue.h"

#include <cstdint>

namespace vx {

class Timeline;
class SecurityServices;
struct SecurityContext;

// What natives need of the player beyond the script host. The core player implements it;
// the defaults serve players without a running interpreter (and the tests).
class NativeServices {
public:
    // `_global` of the running code's security domain, made when missing (null when none).
    virtual ScriptObject* global() = 0;
    // The string conversion of a value (objects through their toString); null when memory
    // is exhausted. The default converts primitives and names objects by their kind.
    virtual ScriptString* toScriptString(ScriptHost* host, ScriptValue value, int32_t version);
    // A member read through the prototype chain (getters and `__resolve` in the player; the
    // default reads slots only).
    virtual ScriptValue getMember(ScriptObject* object, ScriptValue name);
    // A new Number, String or Boolean object for a number, string or boolean; null for other
    // values and when memory is exhausted. The player makes it with the running domain's
    // class constructor; the default gives a plain object the class.
    virtual ScriptObject* wrapPrimitive(ScriptHost* host, ScriptValue value);
    // Whether the innermost running script thread runs a constructor or the bootstrap.
    virtual bool constructingRun() { return false; }
    // `System.useCodepage`.
    virtual bool useCodepage() { return false; }
    // Whether the running script is still within its time limit; long native loops over
    // script-sized data ask now and then and stop when it has passed (the script is then
    // aborted as at any other time limit).
    virtual bool withinTimeLimit() { return true; }
    // Registers (or, with a null class, unregisters) a symbol's class in the running
    // domain; false without a registry.
    virtual bool registerClass(const char* name, ScriptObject* classObject)
    {
        (void)name; (void)classObject;
        return false;
    }
    // The class registered under name in the running domain; null when none.
    virtual ScriptObject* registeredClass(const char* name)
    {
        (void)name;
        return nullptr;
    }
    // The player's sandbox and the security context of the running code (System.security);
    // none in engines without a player.
    virtual SecurityServices* securityServices() { return nullptr; }
    virtual SecurityContext* runningSecurityContext() { return nullptr; }
    // The player's secondary (effective) context, else the running code's.
    virtual SecurityContext* effectiveSecurityContext() { return runningSecurityContext(); }
    // The player's clip operations (timeline actions, duplicating and removing clips); null
    // in engines without a stage.
    virtual class InterpreterHost* clipServices() { return nullptr; }
    // The engine of a player with a stage (its core, clips, timers); null without one.
    virtual class StageScriptHost* stage() { return nullptr; }

protected:
    ~NativeServices() = default;
};

struct NativeCall {
    ScriptHost* host = nullptr;
    NativeServices* services = nullptr;
    Timeline* callerTimeline = nullptr;  // null when native code makes the call
    int32_t argc = 0;
    ScriptValue* args = nullptr;
    int32_t constructing = 0;
    ScriptValue result;
    ScriptValue thisValue;
    int32_t memberIndex = 0;

    ScriptValue arg(int32_t i) const { return i < argc ? args[i] : ScriptValue::undefined(); }
    // An optional argument counts only when present and not undefined.
    bool hasArg(int32_t i) const { return i < argc && !args[i].isUndefined(); }
    int32_t version() const { return host->scriptVersion(); }
    // For loops over script-sized counts: false at step i when the script time limit has
    // passed. The clock is looked at every 65,536 steps, the first included, so that once
    // scripts are aborted a loop stops at once.
    bool withinTimeLimitAt(int64_t i) const { return (i & 0xFFFF) != 0 || !services || services->withinTimeLimit(); }
    // The running code's text form of a value, as a new textAlloc text in the version's
    // encoding (UTF-8 from 6, the system code page below); null when it cannot be made.
    char* toText(ScriptValue value) const;
    ScriptString* toScriptString(ScriptValue value) const;
    void setResultText(const char* text) { result.setStringVersioned(host, text, version()); }
};

struct NativeClassEntry {
    uint32_t classId;
    NativeDispatcher dispatcher;
};

namespace NativeRegistry {

// Class 4: ZSSetNative (member 0) and ZSSetNativeAccessor (member 1).
void dispatchNative(NativeCall& call);
// The dispatcher of ZSnative (native data 0) and ZSconstructor (native data 1).
void nativeFunctionBuiltin(NativeCall& call);
// Class 1, member 0.
void setPropFlags(NativeCall& call);
// Class 2, member 0.
void isConstructing(NativeCall& call);

// The constant table of every native class (67 entries).
const NativeClassEntry* classTable(uint32_t& count);
NativeDispatcher findDispatcher(uint32_t classId);
// The dispatcher of a class that another part of the player serves, in place of the
// table's stand-in (process-wide; classes the bootstrap declares afterwards get it).
void installDispatcher(uint32_t classId, NativeDispatcher dispatcher);

// Stores a new native function for (class id, member index) into out; leaves out unchanged
// when the class id is unknown. constructorForm adds a `prototype` object.
void makeNativeFunction(ScriptHost* host, NativeServices* services, uint32_t classId, int32_t memberIndex,
                        bool constructorForm, ScriptValue& out);
// Gives object `constructor` and `__proto__` of the global class named name (hidden from
// movies below 6 when hideProto is set); nothing when the class does not exist.
void makeInstanceOf(ScriptHost* host, NativeServices* services, ScriptObject* object, const char* name,
                    bool hideProto);

// Runs a native function object with the arguments: the call record is built here, the
// dispatcher runs, and the value of the call is returned (this for a constructing call).
// False when the object has no dispatcher.
bool callNative(ScriptHost* host, NativeServices* services, ScriptObject* function, ScriptValue thisValue,
                const ScriptValue* arguments, int32_t count, bool constructing, Timeline* caller,
                ScriptValue& out);

}  // namespace NativeRegistry

// A native's this value as an object (clips through their object); null for primitives.
ScriptObject* nativeThisObject(NativeCall& call);

}  // namespace vx
