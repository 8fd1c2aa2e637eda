#pragma once

// The text of the script engine: immutable UTF-16 strings in a core player's collected heap.
// Concatenation makes a rope node (no copying); the first reader of the characters flattens
// it. A string made from 8-bit text for a movie below version 6 is a legacy string: its
// units hold system-code-page bytes (a double-byte character as one unit, lead byte high),
// and the legacy flag decides how it converts back and how it compares with other strings.
//
// ScriptStringRef is the one-word handle that native code uses; WideBuilder is a plain
// growable UTF-16 buffer for writers of XML, URL-encoded variables and HTML text.

#include "runtime/GC.h"

#include <cstddef>
#include <cstdint>

namespace vx {

class ScriptString;

// What strings need from the core player that owns them.
class StringOwner {
public:
    // The collector that new strings are made on.
    virtual GC* stringCollector() = 0;
    // The player's empty string (never null once the player is built).
    virtual ScriptString* emptyString() = 0;
    // The atom of a string's text (the name table's own string); null when it cannot be made.
    virtual ScriptString* internScriptString(ScriptString* text) = 0;

protected:
    ~StringOwner() = default;
};

class ScriptString : public GCObject {
public:
    // Longest text in units. Longer concatenations fail like an exhausted heap.
    static constexpr int32_t kMaxLength = 0x3FFFFFFF;

    // A flat string of the units (a zero unit is appended); null when memory is exhausted.
    static ScriptString* create(GC* gc, const char16_t* units, int32_t length, bool legacy);
    // A flat string of 7-bit bytes, each byte one unit. Null when a byte is zero or above
    // 127 (nothing is made then) and when memory is exhausted.
    static ScriptString* createSevenBit(GC* gc, const char* bytes, int32_t length, bool legacy);
    // A rope node: first's text followed by second's (second is flattened first); legacy
    // flag of first. Null when memory is exhausted or the text would be too long.
    static ScriptString* concat(ScriptString* first, ScriptString* second);
    // count units of source from index, as a new flat string with source's legacy flag.
    static ScriptString* substring(ScriptString* source, int32_t index, int32_t count);

    ~ScriptString() override;

    int32_t length() const { return m_length; }
    bool isLegacy() const { return m_legacy; }
    bool isEmpty() const { return m_length == 0; }
    bool isFlat() const { return m_left == nullptr; }
    ScriptString* leftPart() const { return m_left; }

    // Joins a rope into one units block; false (the rope unchanged) when memory is exhausted.
    bool flatten();
    // The zero-terminated units, after flattening; null when flattening failed.
    const char16_t* chars() { return !m_left || flatten() ? m_units : nullptr; }

    // 0 when equal, otherwise non-zero: strings of different kinds are equal only when both
    // are 7-bit text with the same units.
    int32_t compare(ScriptString* other);
    int32_t compareWide(const char16_t* units, bool legacy);

    // New 8-bit texts (textAlloc, caller frees with textFree); null for an empty string.
    // toMultiByte gives system-code-page bytes for a legacy string and UTF-8 otherwise;
    // toUtf8 always gives UTF-8 (from a cached copy made on first use).
    char* toMultiByte();
    char* toUtf8();

    // The case-folded twin: the string itself when ASCII lower-casing changes none of its
    // units, else the interned lower-case copy. Filled on first use; null when it could
    // not be made.
    ScriptString* caseFoldedAtom(StringOwner* owner);
    ScriptString* caseFoldedLink() const { return m_caseFolded; }
    void setCaseFoldedLink(ScriptString* twin);

    // Index cache of atoms whose text is a decimal integer.
    const int32_t* indexCache() const { return m_indexCache; }
    bool setIndexCache(int32_t value);

    // Flat copies mapped by the ASCII table up to the first unit above 127 and by the
    // Unicode tables from there on; null when memory is exhausted.
    ScriptString* toUpperCase();
    ScriptString* toLowerCase();

private:
    ScriptString() = default;
    // A flat string of length units, every unit still to be written but the zero after them.
    static ScriptString* makeFlat(GC* gc, int32_t length, bool legacy);
    bool allocUnits(int32_t length);
    // The units of a flat string made with its text inside its own record, just after it.
    char16_t* inlineUnits() { return reinterpret_cast<char16_t*>(this + 1); }
    // The destructor must run when the collector frees the string.
    void keepBeside();
    const char* utf8Cache();
    ScriptString* mapCase(bool upper);

    ScriptString* m_left = nullptr;      // rope: the string whose text comes first
    int32_t* m_indexCache = nullptr;     // textAlloc block
    char* m_utf8 = nullptr;              // textAlloc block
    ScriptString* m_caseFolded = nullptr;
    union {
        // A flat string's units: inside its own record (a short text) or a collected plain
        // block (a longer text, or a flattened rope).
        char16_t* m_units = nullptr;
        // A rope node's second part: a flat string whose text follows the left part's.
        ScriptString* m_right;
    };
    int32_t m_length = 0;
    bool m_legacy = false;
};

// A one-word handle on a string. Operations that make a new string replace the pointer;
// it is null only when an allocation failed.
class ScriptStringRef {
public:
    ScriptStringRef() = default;
    explicit ScriptStringRef(StringOwner* owner) : m_string(owner->emptyString()) {}
    explicit ScriptStringRef(ScriptString* string) : m_string(string) {}

    // Null or empty text gives the owner's empty string. Below version 6 the bytes are the
    // system code page and the string is legacy; from 6 they are UTF-8.
    static ScriptStringRef fromText(StringOwner* owner, const char* text, int32_t version);
    // Zero-terminated units; legacy below version 6.
    static ScriptStringRef fromWide(StringOwner* owner, const char16_t* units, int32_t version);

    ScriptString* get() const { return m_string; }
    explicit operator bool() const { return m_string != nullptr; }
    int32_t length() const { return m_string->length(); }

    bool equals(const ScriptStringRef& other) const { return m_string->compare(other.m_string) == 0; }
    int32_t compare(const ScriptStringRef& other) const { return m_string->compare(other.m_string); }

    // An empty string is returned itself.
    ScriptStringRef toUpperCase() const;
    ScriptStringRef toLowerCase() const;
    // NaN below 0; at or past the end 0 for a legacy string and NaN otherwise.
    double charCodeAt(int32_t index) const;
    // Units and bytes agree up to the end of the shorter; bytes of 0x80 or more never match.
    bool matchesText(const char* text) const;
    // Distance from start to the first unit equal to unit; -1 when none or when that unit
    // is the last unit of the string.
    int32_t indexOfChar(char16_t unit, int32_t start) const;
    // In place; an empty side gives the other string itself; null when memory ran out.
    void concat(const ScriptStringRef& other);
    // end -1 means the length; an empty range gives the owner's empty string.
    ScriptStringRef substring(StringOwner* owner, int32_t start, int32_t end) const;
    bool substringEquals(int32_t start, int32_t end, const ScriptStringRef& other) const;

private:
    ScriptString* m_string = nullptr;
};

// A growable buffer of UTF-16 units, always followed by a zero unit. An append that cannot
// get memory returns false and leaves the builder as it was.
class WideBuilder {
public:
    explicit WideBuilder(int32_t capacity);
    ~WideBuilder();
    WideBuilder(const WideBuilder&) = delete;
    WideBuilder& operator=(const WideBuilder&) = delete;

    bool grow(int32_t capacity);
    bool appendChar(char16_t unit);
    bool appendWide(const char16_t* units, int32_t n);
    bool appendString(ScriptString* string);

    const char16_t* units() const { return m_buffer ? m_buffer : u""; }
    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }

private:
    bool ensureRoom(int32_t extra, int32_t newCapacity);

    char16_t* m_buffer = nullptr;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
};

}  // namespace vx
