#pragma once

// The script datum: one pointer-sized word whose three low bits are a tag.
//
//   tag 0  integer: a 29-bit two's-complement integer shifted left by 3
//   tag 1  double: pointer to an 8-byte collected block (plain)
//   tag 2  constant: undefined 0x02, null 0x0A, false 0x12, true 0x32 (bit 5 is the truth)
//   tag 3  movie clip: pointer to the ClipReference of a clip's script object
//   tag 4  string: pointer to a ScriptString
//   tag 5  atom: pointer to an interned ScriptString
//   tag 6  object: pointer to a ScriptObject (functions are objects)
//   tag 7  named cell: pointer to a collected {name, value} pair
//
// The integer range stays 29 bits whatever the word size, so which numbers are boxed is the
// same everywhere. Every reading of a value follows a named cell first (one level).
//
// Reference counts: only object values (type 6) count. Slots, object value words, cells
// and native locals filled with initCopy and emptied with clear hold references; stack
// items and words written by the plain setters do not.

#include "runtime/ScriptString.h"
#include "script/ScriptHost.h"

#include <cstdint>

namespace vx {

class String8;
class ScriptObject;
class ClipReference;
class Timeline;

enum ScriptType : int32_t {
    kTypeInteger = 0,
    kTypeDouble = 1,
    kTypeUndefined = 2,
    kTypeMovieClip = 3,
    kTypeString = 4,
    kTypeAtom = 5,
    kTypeObject = 6,
    kTypeNull = 10,
    kTypeBoolean = 18,
};

// The named cell: its name (an atom value or undefined) and the value it holds.
struct ScriptCell;

struct ScriptValue {
    static constexpr uintptr_t kTagMask = 7;
    static constexpr uintptr_t kUndefinedWord = 0x02;
    static constexpr uintptr_t kNullWord = 0x0A;
    static constexpr uintptr_t kFalseWord = 0x12;
    static constexpr uintptr_t kTrueWord = 0x32;
    static constexpr int32_t kMinInteger = -268435456;
    static constexpr int32_t kMaxInteger = 268435455;

    uintptr_t word = kUndefinedWord;

    ScriptValue() = default;
    constexpr explicit ScriptValue(uintptr_t w) : word(w) {}

    static constexpr ScriptValue undefined() { return ScriptValue(kUndefinedWord); }
    static constexpr ScriptValue null() { return ScriptValue(kNullWord); }
    static constexpr ScriptValue boolean(bool flag) { return ScriptValue(flag ? kTrueWord : kFalseWord); }
    // An integer known to fit 29 bits.
    static constexpr ScriptValue smallInteger(int32_t n)
    {
        return ScriptValue(static_cast<uintptr_t>(static_cast<intptr_t>(n) * 8));
    }
    static ScriptValue fromPointer(const void* pointer, uintptr_t tag)
    {
        return ScriptValue(reinterpret_cast<uintptr_t>(pointer) | tag);
    }
    // The number rule: integral values of the 29-bit range (and -0) as tag 0, everything
    // else boxed on the host's collector (the pointer part is null when that failed).
    static ScriptValue fromDouble(double x, ScriptHost* host)
    {
        // An integral value in the 29-bit range is a tagged integer (-0 included); the range
        // test comes first so that the conversion is always defined.
        if (x >= -268435456.0 && x < 268435456.0) {
            const int32_t i = static_cast<int32_t>(x);
            if (x == i)
                return smallInteger(i);
        }
        return boxedDouble(x, host);
    }
    // x in a new collected box (the pointer part is null when that failed).
    static ScriptValue boxedDouble(double x, ScriptHost* host);
    static ScriptValue fromInt(int32_t n, ScriptHost* host)
    {
        return fitsInteger(n) ? smallInteger(n) : boxedDouble(static_cast<double>(n), host);
    }
    static ScriptValue atom(ScriptString* atomString) { return fromPointer(atomString, kTypeAtom); }
    static ScriptValue string(ScriptString* string) { return fromPointer(string, kTypeString); }

    static bool fitsInteger(int32_t n) { return n >= kMinInteger && n <= kMaxInteger; }

    bool operator==(const ScriptValue& other) const { return word == other.word; }
    bool operator!=(const ScriptValue& other) const { return word != other.word; }

    // ---- Type tests (through a named cell) ----
    uintptr_t tag() const { return word & kTagMask; }
    bool isCell() const { return tag() == 7; }
    // The value word of the cell the word names (undefined without one).
    ScriptValue cellContent() const;
    // The word itself, or the value word of the cell it names.
    ScriptValue content() const { return tag() != 7 ? *this : cellContent(); }
    int32_t type() const
    {
        uintptr_t w = content().word;
        uintptr_t t = w & kTagMask;
        return static_cast<int32_t>(t == 2 ? (w & 0x1F) : t);
    }
    bool isNumber() const { int32_t t = type(); return t == kTypeInteger || t == kTypeDouble; }
    bool isAtom() const { return type() == kTypeAtom; }
    bool isString() const { int32_t t = type(); return t == kTypeString || t == kTypeAtom; }
    bool isNull() const { return type() == kTypeNull; }
    bool isUndefined() const { return type() == kTypeUndefined; }
    bool isNullOrUndefined() const { int32_t t = type(); return t == kTypeNull || t == kTypeUndefined; }
    bool isObject() const { return type() == kTypeObject; }
    bool isBoolean() const { return type() == kTypeBoolean; }
    // An atom with at least one character: the test every property definition applies.
    bool isValidName() const
    {
        if (!isAtom())
            return false;
        ScriptString* s = getString();
        return s && s->length() > 0;
    }

    // ---- Readers ----
    void* objectPointer() const { return reinterpret_cast<void*>(content().word & ~kTagMask); }
    ScriptObject* object() const { return static_cast<ScriptObject*>(objectPointer()); }
    int32_t integerValue() const { return static_cast<int32_t>(static_cast<intptr_t>(content().word) >> 3); }
    bool booleanValue() const { return (content().word & 0x20) != 0; }
    // Type 0 or 1 only.
    double numberValue() const
    {
        if (tag() == kTypeInteger)
            return static_cast<double>(static_cast<int32_t>(static_cast<intptr_t>(word) >> 3));
        if (tag() == kTypeDouble && word != kTypeDouble)
            return *reinterpret_cast<const double*>(word & ~kTagMask);
        return numberValueSlow();
    }
    double numberValueSlow() const;
    double toNumber(ScriptHost* host) const;
    // Truncated and reduced modulo 2^32 (NaN and the infinities give 0).
    int32_t toInteger(ScriptHost* host) const;
    ScriptString* getString() const { return static_cast<ScriptString*>(objectPointer()); }
    const char16_t* stringChars() const;
    // New 8-bit copies of a string or atom value (textAlloc, caller frees); an empty string
    // or a missing string gives a new empty text; null only when memory is exhausted.
    char* toCString() const;
    char* toUtf8Copy() const;
    // The movie clip a value stands for: a movie-clip value's clip (when its reference
    // resolves for the running code), an object's clip; null otherwise.
    Timeline* toClip() const;
    // A named cell's name; undefined for every other value.
    ScriptValue cellName() const;

    // ---- Plain setters (nothing released, no reference taken) ----
    void makeUndefined() { word = kUndefinedWord; }
    void setDouble(ScriptHost* host, double x) { *this = fromDouble(x, host); }
    void setInt(ScriptHost* host, int32_t n) { *this = fromInt(n, host); }
    void setBoolean(bool flag) { word = flag ? kTrueWord : kFalseWord; }
    void setNull() { word = kNullWord; }
    void setString(ScriptHost* host, const String8& text, int32_t version);
    // A null text keeps the value below version 6 and gives the empty string from 6.
    void setStringVersioned(ScriptHost* host, const char* text, int32_t version);
    void setStringRef(const ScriptStringRef& ref) { word = fromPointer(ref.get(), kTypeString).word; }
    // A movie-clip value for the timeline's clip object (undefined when it cannot be had).
    void setMovieClip(ScriptHost* host, Timeline* clip);
    // Null gives undefined; an object the running code may not see gives undefined; a clip
    // object gives a movie-clip value for its reference.
    void setObject(ScriptObject* object);
    void setNewObject(ScriptHost* host);
    void setNewArray(ScriptHost* host);

    // ---- Counted assignment ----
    // Drops the reference of an object value, writes undefined; returns the old type.
    int32_t clear();
    void releaseObject() const;
    void initCopy(ScriptValue source);
    void assign(ScriptValue source);
    void assignObject(ScriptObject* object);
    void assignBoolean(bool flag) { clear(); setBoolean(flag); }
    void assignNull() { clear(); setNull(); }
    void assignInt(ScriptHost* host, int32_t n) { clear(); setInt(host, n); }
    void assignDouble(ScriptHost* host, double x) { clear(); setDouble(host, x); }
    void assignString(ScriptHost* host, const String8& text, int32_t version) { clear(); setString(host, text, version); }
    void assignStringRef(const ScriptStringRef& ref) { clear(); setStringRef(ref); }
    void assignStringVersioned(ScriptHost* host, const char* text, int32_t version);
    void assignNewObject(ScriptHost* host);
    void assignNewArray(ScriptHost* host);

    // ---- Stores into values inside collected blocks (write barrier) ----
    void assignInHeap(ScriptValue source);
    // The destination takes over the single reference the caller held on an object value.
    void adoptInHeap(ScriptValue value);
    void storeDouble(ScriptHost* host, double x);
    void storeStringRef(const ScriptStringRef& ref);
    void storeString(ScriptHost* host, const String8& text, int32_t version);
    void storeStringVersioned(ScriptHost* host, const char* text, int32_t version);
    void storeObject(ScriptObject* object);

    // ---- Named cells ----
    // With an atom name: the value moves into a new cell of that name. With any other name
    // a cell is replaced by its value. For words outside collected blocks.
    void setCellName(ScriptHost* host, ScriptValue name);
    // The same for a word inside a collected block (a property slot's value).
    void setCellNameInHeap(ScriptHost* host, ScriptValue name);
    // Stores a counted copy of value (read through any cell) as the cell's value.
    static void storeCellValue(ScriptCell* cell, ScriptValue value);
    ScriptCell* cell() const { return reinterpret_cast<ScriptCell*>(word & ~kTagMask); }
    static ScriptCell* newCell(GC* gc);

private:
    void barrier() const;
};

// A collected block of n value words (scanned), every word undefined; null when memory is
// exhausted.
ScriptValue* newValueArray(GC* gc, uint32_t n);

struct ScriptCell {
    ScriptValue name;
    ScriptValue value;
};

static_assert(sizeof(ScriptValue) == sizeof(uintptr_t), "a script value is one word");

}  // namespace vx
