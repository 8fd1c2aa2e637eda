#include "script/interpreter/InterpreterFrame.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

using namespace interp;

// ======================================================================================
// Value conversions
// ======================================================================================

bool Interpreter::toPrimitive(ScriptValue value, ScriptValue& out, int hint)
{
    value = value.content();
    if (value.type() != kTypeObject) {
        out = value;
        return true;
    }
    ScriptObject* object = value.object();
    bool useString = hint == 2 || (hint == 0 && object->kind() == kKindDate);
    out = callMethod(object, useString ? "toString" : "valueOf", nullptr, 0);
    return out.type() != kTypeObject;
}

double Interpreter::toNumber(ScriptValue value, bool strict)
{
    value = value.content();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double fallback = (legacy() && !strict) ? 0.0 : nan;
    switch (value.type()) {
    case kTypeInteger:
    case kTypeDouble:
        return value.numberValue();
    case kTypeBoolean:
        return value.booleanValue() ? 1.0 : 0.0;
    case kTypeUndefined:
    case kTypeNull:
        return (strict || activeVersion() >= 7) ? fallback : 0.0;
    case kTypeString:
    case kTypeAtom: {
        std::string text = toText(value);
        double out = 0;
        if (m_frame && m_frame->version < 6) {
            bool whole = !legacy() && !strict;
            return parseNumber(text.c_str(), out, whole) ? out : fallback;
        }
        // Only a text that starts with the prefix is hexadecimal: a sign before it makes no
        // number ("-0x1F" is NaN; parseInt takes the sign).
        if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            int32_t n = 0;
            if (!parseInteger(text.c_str() + 2, n, 16, true))
                return nan;
            return double(n);
        }
        if (isOctalText(text.c_str())) {
            const char* t = text.c_str();
            bool negative = false;
            t = readSign(t, negative);
            int32_t n = 0;
            if (!parseInteger(t, n, 8, true))
                return nan;
            return negative ? -double(n) : double(n);
        }
        return parseNumber(text.c_str(), out, !strict) ? out : nan;
    }
    case kTypeObject: {
        ScriptValue primitive;
        if (!toPrimitive(value, primitive, 1))
            return fallback;
        if (primitive.isNumber())
            return primitive.numberValue();
        return toNumber(primitive, false);
    }
    default:
        return fallback;
    }
}

std::string Interpreter::toText(ScriptValue value)
{
    value = value.content();
    switch (value.type()) {
    case kTypeInteger:
        return std::to_string(value.integerValue());
    case kTypeDouble:
        return takeText(numberToString(value.numberValue()));
    case kTypeUndefined:
        return activeVersion() >= 7 ? "undefined" : "";
    case kTypeNull:
        return "null";
    case kTypeBoolean:
        if (legacy())
            return value.booleanValue() ? "1" : "0";
        return value.booleanValue() ? "true" : "false";
    case kTypeMovieClip: {
        ScriptObject* object = m_host->toObject(value);
        return object ? takeText(m_host->clipTargetPath(object)) : std::string();
    }
    case kTypeString:
    case kTypeAtom:
        return takeText(frameVersion() >= 6 ? value.toUtf8Copy() : value.toCString());
    case kTypeObject: {
        ScriptObject* object = value.object();
        if (object->kind() == kKindString && object->valueWord().isString())
            return toText(object->valueWord());
        ScriptValue result = callMethod(object, "toString", nullptr, 0);
        if (result.isString())
            return toText(result);
        return object->isFunction() ? "[type Function]" : "[type Object]";
    }
    default:
        return std::string();
    }
}

ScriptString* Interpreter::toScriptString(ScriptValue value)
{
    value = value.content();
    if (value.isString()) {
        // A text made by code of version 5 or earlier holds code-page units: code of a later
        // version gets a UTF-16 copy of it, so that it compares, searches and joins as a
        // text of its own would. (Older code keeps UTF-16 texts as they are: taking them
        // through their UTF-8 bytes as code-page text would garble every other character.)
        ScriptString* text = value.getString();
        if (!text || !text->isLegacy() || text->length() == 0 || frameVersion() < 6)
            return text;
    }
    // Small whole numbers have cached atoms of their decimal text.
    if (value.type() == kTypeInteger && value.integerValue() >= 0 &&
        value.integerValue() <= NameTable::kMaxCachedIndex) {
        ScriptValue digits = m_names->indexAtom(value.integerValue(), frameVersion());
        if (digits.getString())
            return digits.getString();
    }
    ScriptValue made = makeString(toText(value));
    return made.isString() ? made.getString() : m_host->emptyString();
}

bool Interpreter::toBoolean(ScriptValue value)
{
    value = value.content();
    switch (value.type()) {
    case kTypeMovieClip:
    case kTypeObject:
        return true;
    case kTypeString:
    case kTypeAtom:
        if (activeVersion() >= 7)
            return value.getString() && value.getString()->length() > 0;
        [[fallthrough]];
    case kTypeInteger:
    case kTypeDouble: {
        double x = value.isNumber() ? value.numberValue() : toNumber(value);
        return x != 0 && !std::isnan(x);
    }
    case kTypeBoolean:
        return value.booleanValue();
    default:
        return false;
    }
}

ScriptValue Interpreter::toAtomSlow(ScriptValue value)
{
    value = value.content();
    int32_t version = frameVersion();
    switch (value.type()) {
    case kTypeAtom:
        return value;
    case kTypeString:
        return m_names->internScriptString(value.getString(), version);
    case kTypeInteger:
        if (value.integerValue() >= 0)
            return m_names->indexAtom(value.integerValue(), version);
        [[fallthrough]];
    default:
        return m_names->internName(toText(value).c_str(), version);
    }
}

namespace {

// Character types (as the host reports them) of placed objects that are not clips.
constexpr int32_t kButtonCharacter = 2;
constexpr int32_t kEditTextCharacter = 9;
constexpr int32_t kVideoCharacter = 10;

}  // namespace

ScriptValue Interpreter::typeOf(ScriptValue value)
{
    value = value.content();
    const char* name = "undefined";
    switch (value.type()) {
    case kTypeInteger:
    case kTypeDouble: name = "number"; break;
    case kTypeNull: name = "null"; break;
    case kTypeBoolean: name = "boolean"; break;
    case kTypeString:
    case kTypeAtom: name = "string"; break;
    case kTypeMovieClip:
    case kTypeObject: {
        Timeline* clip = value.type() == kTypeMovieClip ? value.toClip() : value.object()->clip();
        if (value.type() == kTypeObject && !clip) {
            name = value.object()->isFunction() ? "function" : "object";
            break;
        }
        // Buttons, text fields and videos are objects to scripts, though they live on
        // timelines of their own.
        int32_t version = 0, characterType = -1;
        const bool placedObject = clip && m_host->clipEventContext(clip, version, characterType) &&
                                  (characterType == kButtonCharacter || characterType == kEditTextCharacter ||
                                   characterType == kVideoCharacter);
        name = placedObject ? "object" : "movieclip";
        break;
    }
    default: break;
    }
    return intern(name);
}

ScriptObject* Interpreter::toObjectSlow(ScriptValue value)
{
    value = value.content();
    if (value.type() == kTypeObject)
        return value.object();
    if (value.type() == kTypeMovieClip) {
        // A live clip object open to the running code is found at once; a clip that is gone
        // (found again by its path) or of another domain is the host's question.
        auto* reference = static_cast<ClipReference*>(value.objectPointer());
        ScriptObject* object = reference ? reference->target() : nullptr;
        if (object && m_host->openContextSlot() && objectOpenTo(m_host, object, kAccessReference))
            return object;
        return m_host->toObject(value);
    }
    return nullptr;
}

ScriptObject* Interpreter::toObjectOrWrapper(ScriptValue value)
{
    value = value.content();
    if (value.type() == kTypeObject || value.type() == kTypeMovieClip)
        return toObject(value);
    return wrapPrimitive(value);
}

ScriptObject* Interpreter::wrapPrimitive(ScriptValue value)
{
    value = value.content();
    const char* className = value.isNumber() ? "Number" : value.isString() ? "String" : value.isBoolean() ? "Boolean"
                                                                                                       : nullptr;
    if (!className || !m_global)
        return nullptr;
    // The class of the running domain's `_global` as it stands now, so that a movie that
    // replaced the class gets its own wrappers.
    ScriptObject* constructor = toObject(getMember(m_global, intern(className), 0));
    if (!isFunctionObject(constructor))
        return nullptr;
    return toObject(callFrom(constructor, nullptr, CallObject{}, &value, 1, true));
}

// ======================================================================================
// Comparisons
// ======================================================================================

int Interpreter::lessThan(ScriptValue x, ScriptValue y)
{
    x = x.content();
    y = y.content();
    if (x.type() == kTypeInteger && y.type() == kTypeInteger)
        return x.integerValue() < y.integerValue() ? 1 : 0;
    if (!(x.isNumber() && y.isNumber())) {
        ScriptValue px, py;
        if (!toPrimitive(x, px, 1) || !toPrimitive(y, py, 1))
            return 0;
        x = px;
        y = py;
        if (x.isString() && y.isString())
            return x.getString()->compare(y.getString()) < 0 ? 1 : 0;
    }
    double a = x.isNumber() ? x.numberValue() : toNumber(x);
    double b = y.isNumber() ? y.numberValue() : toNumber(y);
    if (std::isnan(a) || std::isnan(b))
        return -1;
    return a < b ? 1 : 0;
}

bool Interpreter::strictEquals(ScriptValue x, ScriptValue y)
{
    x = x.content();
    y = y.content();
    // The very same value is equal to itself: a NaN read twice from one variable too.
    if (x.word == y.word)
        return true;
    if (x.isNumber() && y.isNumber())
        return x.numberValue() == y.numberValue();
    if (x.isString() && y.isString())
        return x.getString() == y.getString() || x.getString()->compare(y.getString()) == 0;
    if (x.type() != y.type())
        return false;
    if (x.type() == kTypeMovieClip || x.type() == kTypeObject)
        return toObject(x) == toObject(y);
    return x.word == y.word;
}

bool Interpreter::looseEquals(ScriptValue x, ScriptValue y)
{
    x = x.content();
    y = y.content();
    int32_t tx = x.type(), ty = y.type();
    bool sameClass = (x.isNumber() && y.isNumber()) || (x.isString() && y.isString()) || tx == ty;
    if (sameClass)
        return strictEquals(x, y);
    if (x.isNullOrUndefined() && y.isNullOrUndefined())
        return true;
    if ((tx == kTypeObject || tx == kTypeMovieClip) && (ty == kTypeObject || ty == kTypeMovieClip))
        return toObject(x) == toObject(y);
    if (x.isNumber() && y.isString())
        return x.numberValue() == toNumber(y);
    if (x.isString() && y.isNumber())
        return toNumber(x) == y.numberValue();
    if (tx == kTypeBoolean)
        return looseEquals(number(x.booleanValue() ? 1 : 0), y);
    if (ty == kTypeBoolean)
        return looseEquals(x, number(y.booleanValue() ? 1 : 0));
    // An object meets anything else through its valueOf, a Date too (its number, not its
    // text): undefined and null as well, through a valueOf the object has. One without any
    // (a bare object of the player's own making) is never nothing.
    if (x.isNullOrUndefined() || y.isNullOrUndefined()) {
        if (tx != kTypeObject && ty != kTypeObject)
            return false;
        bool found = false;
        const ScriptValue p = callMethod((tx == kTypeObject ? x : y).object(), "valueOf", nullptr, 0, &found);
        return found && p.content().isNullOrUndefined();
    }
    if (tx == kTypeObject || ty == kTypeObject) {
        ScriptValue px, py;
        return toPrimitive(x, px, 1) && toPrimitive(y, py, 1) && looseEquals(px, py);
    }
    return false;
}

}  // namespace vx
