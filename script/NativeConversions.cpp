// The conversions natives rely on: values to text and strings, primitives to wrapper
// objects, and the conversion natives of class 3.

#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/NumberText.h"

namespace vx {

namespace {

// Release hook of Number objects: data is the textAlloc'd double. Its address also serves as a
// tag, since setNumberObject compares an object's release hook with it before treating the
// object's data as a number box.
void releaseNumber(ScriptObject*, intptr_t data)
{
    textFree(reinterpret_cast<void*>(data));
}

ScriptStringRef textString(ScriptHost* host, const char* text, int32_t version)
{
    return ScriptStringRef::fromText(host, text, version);
}

}  // namespace

// Strings and atoms come back as they are, without a copy; other values are rendered to text first
// and made into a string from that. Objects never run script code here: wrapper objects give the
// text of what they hold, and the rest one of two fixed texts. Null is a possible result, and
// toText passes it on as a failure.
ScriptString* NativeServices::toScriptString(ScriptHost* host, ScriptValue value, int32_t version)
{
    value = value.content();
    switch (value.type()) {
    case kTypeString:
    case kTypeAtom:
        return value.getString();
    case kTypeInteger:
    case kTypeDouble: {
        char buffer[kNumberTextCapacity];
        formatNumber(value.numberValue(), buffer);
        return textString(host, buffer, version).get();
    }
    case kTypeBoolean:
        return textString(host, value.booleanValue() ? "true" : "false", version).get();
    case kTypeNull:
        return textString(host, "null", version).get();
    case kTypeUndefined:
        // Undefined reads as "undefined" from version 7 on and as an empty text below it.
        return textString(host, version >= 7 ? "undefined" : "", version).get();
    case kTypeObject: {
        ScriptObject* object = value.object();
        switch (object->kind()) {
        case kKindString:
            // A String object without data leaves the switch and gets the generic object text, as
            // does a Number object without its box.
            if (object->native()->nativeData)
                return reinterpret_cast<ScriptString*>(object->native()->nativeData);
            break;
        case kKindNumber:
            // The boxed double goes through this method once more as a plain number, so the
            // recursion is one level deep: a box holding 5 gives "5".
            if (object->native()->nativeData)
                return toScriptString(host, ScriptValue::fromDouble(
                    *reinterpret_cast<double*>(object->native()->nativeData), host), version);
            break;
        case kKindBoolean:
            // The data is the truth value itself, 0 or 1 as wrapPrimitive stores it, not a
            // pointer.
            return textString(host, object->native()->nativeData ? "true" : "false", version).get();
        default:
            break;
        }
        return textString(host, object->isFunction() ? "[type Function]" : "[object Object]", version).get();
    }
    default:
        return host->emptyString();
    }
}

ScriptValue NativeServices::getMember(ScriptObject* object, ScriptValue name)
{
    // The depth limit ends the walk even when script has linked prototypes into a ring. The first
    // object holding the name wins, and its stored value is returned as is; a name found nowhere
    // gives undefined.
    for (int depth = 0; object && depth < ScriptObject::kMaxPrototypeDepth; ++depth) {
        if (PropertySlot* slot = object->findSlotByAtom(name))
            return slot->value;
        object = object->proto();
    }
    return ScriptValue::undefined();
}

ScriptString* NativeCall::toScriptString(ScriptValue value) const
{
    if (services)
        return services->toScriptString(host, value, version());
    return nullptr;
}

// The caller owns the returned text and gives it back with textFree. Null means the conversion
// failed, which callers must tell apart from an empty text.
char* NativeCall::toText(ScriptValue value) const
{
    ScriptString* string = toScriptString(value);
    if (!string)
        return nullptr;
    // An empty text is a text: natives take "" as they take any other (Stage.align = ""
    // clears the alignment), and null stays the sign of a conversion that failed.
    if (string->length() == 0)
        return strDup("");
    // The encoding follows the rule internName reads by, so a text made here can be interned under
    // the same version and keep its characters.
    return version() >= 6 ? string->toUtf8() : string->toMultiByte();
}

ScriptObject* NativeServices::wrapPrimitive(ScriptHost* host, ScriptValue value)
{
    value = value.content();
    if (!value.isNumber() && !value.isBoolean() && !value.isString())
        return nullptr;
    const char* className = value.isNumber() ? "Number" : value.isBoolean() ? "Boolean" : "String";
    ScriptObject* object = host->newObject(0);
    if (!object)
        return nullptr;
    NativeRegistry::makeInstanceOf(host, this, object, className, false);
    if (value.isNumber()) {
        double* box = static_cast<double*>(textAlloc(sizeof(double)));
        if (!box)
            return object;
        *box = value.numberValue();
        object->setKind(kKindNumber);
        object->setNativeData(reinterpret_cast<intptr_t>(box));
        object->setNativeRelease(releaseNumber);
    } else if (value.isBoolean()) {
        object->setKind(kKindBoolean);
        object->setNativeData(value.booleanValue() ? 1 : 0);
    } else {
        ScriptString* string = value.getString();
        object->setKind(kKindString);
        object->setNativeData(reinterpret_cast<intptr_t>(string));
        // The length is stored once as a plain slot, 3 for "abc", hidden from enumeration and
        // protected from deletion. Version 8 works for movies of every version because the name is
        // 7-bit.
        object->setSlot(host->nameTable()->internName("length", 8), ScriptValue::fromInt(string->length(), host),
                        kDontEnum | kDontDelete);
    }
    return object;
}

ScriptObject* wrapValue(NativeCall& call, ScriptValue value)
{
    value = value.content();
    if (value.isObject() || value.type() == kTypeMovieClip)
        return call.host->toObject(value);
    return call.services ? call.services->wrapPrimitive(call.host, value) : nullptr;
}

// The number box of Number objects (shared with the Number constructor).
bool setNumberObject(ScriptObject* object, double x)
{
    // The new box is allocated before the old one is touched, so a failure leaves the object with
    // its former number.
    double* box = static_cast<double*>(textAlloc(sizeof(double)));
    if (!box)
        return false;
    *box = x;
    // Native data means different things by object: a box, a string pointer, a member index. Only
    // the matching release hook shows that it is a box to free here.
    if (object->native()->release == releaseNumber)
        textFree(reinterpret_cast<void*>(object->native()->nativeData));
    object->setKind(kKindNumber);
    object->setNativeData(reinterpret_cast<intptr_t>(box));
    object->setNativeRelease(releaseNumber);
    return true;
}

// A number to text in a radix: radix 10 (and any radix outside 2..36) gives the number's
// own text, any other the 32-bit integer part in that radix.
void setRadixText(NativeCall& call, double x, int32_t radix)
{
    char buffer[kNumberTextCapacity];
    if (radix < 2 || radix > 36 || radix == 10)
        formatNumber(x, buffer);
    else
        formatIntegerRadix(doubleToInt32Wrap(x), radix, buffer);
    call.setResultText(buffer);
}

std::string nativeArgumentText(NativeCall& call, int32_t i)
{
    char* text = call.toText(call.arg(i));
    // A failed conversion becomes an empty string, so callers that must notice the failure use
    // toText instead.
    std::string out = text ? text : "";
    textFree(text);
    return out;
}

bool nativeToBoolean(NativeCall& call, ScriptValue value)
{
    ScriptValue v = value.content();
    bool flag;
    switch (v.type()) {
    case kTypeBoolean: flag = v.booleanValue(); break;
    case kTypeUndefined: case kTypeNull: flag = false; break;
    case kTypeObject: case kTypeMovieClip: flag = true; break;
    case kTypeString: case kTypeAtom:
        // From version 7 a string is true when it has any characters, so "0" is true. Below
        // version 7 it falls through and is judged by its number.
        if (call.version() >= 7) { flag = v.getString()->length() > 0; break; }
        [[fallthrough]];
    default: {
        double x = v.toNumber(call.host);
        // NaN is the one value unequal to itself, so x == x turns it into false, along with both
        // zeros.
        flag = x == x && x != 0;
    }
    }
    return flag;
}

void Conversions::dispatchNative(NativeCall& call)
{
    int32_t member = call.memberIndex;
    // Members 0 to 3 take exactly one argument; with another count the result stays as the caller
    // set it. Member 4 works on the this value instead, and its argument, the radix, may be
    // missing.
    if (member >= 0 && member <= 3 && call.argc != 1)
        return;
    switch (member) {
    case 0:
        if (ScriptString* s = call.toScriptString(call.args[0]))
            call.result = ScriptValue::string(s);
        break;
    case 1:
        call.result.setDouble(call.host, call.args[0].toNumber(call.host));
        break;
    case 2:
        call.result.setBoolean(nativeToBoolean(call, call.args[0]));
        break;
    case 3:
        if (ScriptObject* object = wrapValue(call, call.args[0]))
            call.result.setObject(object);  // a clip stays a clip value
        break;
    case 4: {
        int32_t radix = call.argc > 0 ? call.args[0].toInteger(call.host) : 10;
        if (radix < 2 || radix > 36)
            radix = 10;
        setRadixText(call, call.thisValue.toNumber(call.host), radix);
        break;
    }
    default:
        break;
    }
}

}  // namespace vx
