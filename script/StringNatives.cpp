// String (class 251) and the older 8-bit case conversions (class 102).

#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vx {

namespace {

ScriptString* makeString(NativeCall& call, const char16_t* units, int32_t length, bool legacy)
{
    return ScriptString::create(call.host->stringCollector(), units, length, legacy);
}

// The range is half-open: 1 to 3 of "hello" gives "el". An empty or inverted range gives the
// host's empty string. Callers bring both ends into 0..length first, as nothing here checks them
// against the text.
ScriptString* part(NativeCall& call, ScriptString* s, int32_t start, int32_t end)
{
    if (end <= start)
        return call.host->emptyString();
    return ScriptString::substring(s, start, end - start);
}

// A null string, such as a concat that failed, becomes the empty string here, so the script still
// gets a string result.
void setResult(NativeCall& call, ScriptString* s)
{
    if (!s)
        s = call.host->emptyString();
    call.result = ScriptValue::string(s);
}

// Maps a slice argument into 0..n, with negative values counted from the end. For n = 5, -2 gives
// 3, -9 gives 0 and 8 gives 5.
int32_t clampSlice(int32_t v, int32_t n)
{
    if (v < 0) {
        int64_t w = int64_t(v) + n;
        return w < 0 ? 0 : static_cast<int32_t>(w);
    }
    return v > n ? n : v;
}

// Tells whether the pattern stands at one position of the text. The caller must keep at + m within
// the text, because the comparison at the end does not check it; indexOf does so by stopping at n
// - m.
bool unitsEqual(ScriptString* s, int32_t at, ScriptString* pattern)
{
    int32_t m = pattern->length();
    const char16_t* a = s->chars();
    const char16_t* b = pattern->chars();
    if (!a || !b)
        return m == 0;
    // If either string is legacy, the raw units are not compared directly: a substring is cut and
    // compare decides. That makes a new piece for each position tried, and a piece that could not
    // be made counts as no match.
    if (s->isLegacy() || pattern->isLegacy()) {
        ScriptString* piece = ScriptString::substring(s, at, m);
        return piece && piece->compare(pattern) == 0;
    }
    return std::memcmp(a + at, b, size_t(m) * sizeof(char16_t)) == 0;
}

// Whether the script may go on after `work` more units were compared: a search of a long
// text for a long pattern, or a split of a long text, stops at the script time limit.
bool withinTimeLimit(NativeCall& call, int64_t& work, int64_t more)
{
    // The services are asked once per 65536 units of work, not at each step. A pattern of 9 units
    // adds 10 per position, so the question comes at every 6554th position.
    work += more;
    if (work < 0x10000)
        return true;
    work = 0;
    return !call.services || call.services->withinTimeLimit();
}

// Serves both search directions and gives the position or -1. When the pattern cannot be converted
// or the time limit stops the search, call.result stays as it was.
void indexOf(NativeCall& call, ScriptString* s, bool last)
{
    ScriptString* pattern = call.toScriptString(call.args[0]);
    if (!pattern)
        return;
    int32_t n = s->length();
    int32_t m = pattern->length();
    // This is the last position where the pattern still fits. It is negative when the pattern is
    // longer than the text, and then neither loop runs and the answer is -1.
    int32_t d = n - m;
    int64_t start = last ? d : 0;
    if (call.hasArg(1))
        start = call.args[1].toInteger(call.host);
    int32_t found = -1;
    int64_t work = 0;
    if (!last) {
        // A negative start searches forward from the beginning. The backward search does not raise
        // it, so there a negative start finds nothing.
        if (start < 0)
            start = 0;
        for (int64_t i = start; i <= d; ++i) {
            if (!withinTimeLimit(call, work, int64_t(m) + 1))
                return;
            if (unitsEqual(s, int32_t(i), pattern)) {
                found = int32_t(i);
                break;
            }
        }
    } else {
        if (start > d)
            start = d;
        for (int64_t i = start; i >= 0; --i) {
            if (!withinTimeLimit(call, work, int64_t(m) + 1))
                return;
            if (unitsEqual(s, int32_t(i), pattern)) {
                found = int32_t(i);
                break;
            }
        }
    }
    call.result = ScriptValue::smallInteger(found);
}

void split(NativeCall& call, ScriptString* s)
{
    ScriptObject* array = call.host->newArray();
    if (!array)
        return;
    // The array becomes the result before it is filled, so the early returns below hand the script
    // an array, empty or with the pieces so far.
    call.result = ScriptValue::fromPointer(array, kTypeObject);
    // Calls from native code (no calling timeline) split the new way.
    bool newMode = !call.callerTimeline || call.version() >= 6;
    int32_t n = s->length();
    bool hasSeparator = call.hasArg(0);
    ScriptString* separator = hasSeparator ? call.toScriptString(call.args[0]) : nullptr;
    if (hasSeparator && !separator)
        return;
    if (newMode) {
        // Empty text gives one empty piece, except with an empty separator, where the array stays
        // empty.
        if (n == 0) {
            if (!(separator && separator->length() == 0))
                array->push(ScriptValue::string(call.host->emptyString()), 0);
            return;
        }
        if (!hasSeparator) {
            array->push(ScriptValue::string(s), 0);
            return;
        }
    } else if (separator && separator->length() == 0) {
        array->push(ScriptValue::string(s), 0);
        return;
    }
    // Only the old mode gets here without a separator, since the new mode has already returned the
    // whole text as one piece. The default is a comma.
    if (!separator)
        separator = ScriptStringRef::fromText(call.host, ",", call.version()).get();
    if (!separator)
        return;
    int32_t m = separator->length();
    bool hasLimit = call.hasArg(1);
    int64_t limit = hasLimit ? call.args[1].toInteger(call.host) : 0;
    const char16_t* units = s->chars();
    const char16_t* sep = separator->chars();
    if (!units || (m > 0 && !sep))
        return;
    int32_t pieceStart = 0;
    int32_t i = 0;
    int64_t work = 0;
    // The loop includes i == n, because the end of the text counts as a match and pushes the last
    // piece. "a,b" pushes "a" at i = 1 and "b" at i = 3; "a," ends with an empty piece.
    while (i <= n) {
        // The limit is tested before a piece is pushed, so zero or a negative limit leaves the
        // array empty.
        if (hasLimit && array->length() >= limit)
            break;
        // Stopped by the time limit, the split gives no array.
        if (!withinTimeLimit(call, work, int64_t(m) + 1)) {
            call.result = ScriptValue::undefined();
            return;
        }
        // An empty separator cuts the text into single units. It needs its own branch because i +=
        // m below would not advance.
        if (newMode && m == 0) {
            if (i < n)
                array->push(ScriptValue::string(part(call, s, i, i + 1)), 0);
            ++i;
            continue;
        }
        if (newMode) {
            // The length test must come before memcmp, which would otherwise read past the end of
            // the text. After a match i skips the whole separator, so matches do not overlap:
            // "aaa" split by "aa" gives "" and "a".
            bool match = i == n || (i + m <= n && std::memcmp(units + i, sep, size_t(m) * 2) == 0);
            if (match) {
                array->push(ScriptValue::string(part(call, s, pieceStart, i)), 0);
                i += m;
                pieceStart = i;
            } else {
                ++i;
            }
            continue;
        }
        // The old mode matches only a separator of one unit. With a longer one the sole match is
        // at i == n, and the whole text comes out as one piece.
        bool match = i == n || (m == 1 && units[i] == sep[0]);
        if (match) {
            array->push(ScriptValue::string(part(call, s, pieceStart, i)), 0);
            pieceStart = i + 1;
        }
        ++i;
    }
}

void fromCharCode(NativeCall& call)
{
    if (call.argc == 0) {
        setResult(call, call.host->emptyString());
        return;
    }
    if (call.version() >= 6) {
        std::u16string units;
        for (int32_t i = 0; i < call.argc; ++i) {
            // Codes wrap to 16 bits, so 65601 gives 65, "A". A zero unit ends the string, and the
            // arguments after it are not converted.
            char16_t unit = static_cast<char16_t>(static_cast<uint32_t>(call.args[i].toInteger(call.host)) & 0xFFFF);
            if (unit == 0)
                break;
            units.push_back(unit);
        }
        setResult(call, makeString(call, units.data(), int32_t(units.size()), false));
        return;
    }
    std::string bytes;
    for (int32_t i = 0; i < call.argc; ++i) {
        uint32_t code = static_cast<uint32_t>(call.args[i].toInteger(call.host)) & 0xFFFF;
        if (code == 0)
            break;
        // Older versions build byte text: a code above 255 becomes two bytes, high byte first, so
        // 0x82A0 adds 0x82 and then 0xA0. The bytes are then read as version 5 text.
        if (code > 255)
            bytes.push_back(static_cast<char>(code >> 8));
        bytes.push_back(static_cast<char>(code & 0xFF));
    }
    setResult(call, ScriptStringRef::fromText(call.host, bytes.c_str(), 5).get());
}

}  // namespace

// Member 0 converts or constructs and member 14 builds text from codes, so both are handled before
// a text is taken from the this value. Members 1 to 13 work on that text, and their numbers must
// agree with the switch below.
void StringNatives::dispatchNative(NativeCall& call)
{
    int32_t member = call.memberIndex;
    if (member == 0) {
        ScriptString* s = call.argc > 0 ? call.toScriptString(call.args[0]) : call.host->emptyString();
        if (!s)
            s = call.host->emptyString();
        if (!call.constructing) {
            setResult(call, s);
            return;
        }
        ScriptObject* object = call.thisValue.isObject() ? call.thisValue.object() : nullptr;
        if (!object)
            return;
        // The string pointer and the kind belong together: the code below casts the native data to
        // a string on the strength of kKindString alone.
        object->setNativeData(reinterpret_cast<intptr_t>(s));
        object->setKind(kKindString);
        object->setSlot(call.host->nameTable()->internName("length", 8), ScriptValue::fromInt(s->length(), call.host),
                        kDontEnum | kDontDelete | kForceStore);
        return;
    }
    if (member == 14) {
        fromCharCode(call);
        return;
    }
    if (member < 1 || member > 13)
        return;
    // Member 2 gives no result for an object that is not a String, whereas member 1 goes on and
    // converts it.
    if (member == 2 && call.thisValue.isObject() && call.thisValue.object()->kind() != kKindString)
        return;
    // A String object's own text is its native data: converting the object would ask its
    // toString, which is this very native.
    ScriptString* s = nullptr;
    if (call.thisValue.isObject() && call.thisValue.object()->kind() == kKindString) {
        s = reinterpret_cast<ScriptString*>(call.thisValue.object()->native()->nativeData);
        // Its text as the calling code's version has texts (an older movie's text re-encoded).
        if (ScriptString* converted = s ? call.toScriptString(ScriptValue::string(s)) : nullptr)
            s = converted;
    }
    if (!s)
        s = call.toScriptString(call.thisValue);
    if (!s)
        return;
    int32_t n = s->length();
    switch (member) {
    case 1:
    case 2:
        setResult(call, s);
        break;
    case 3:
        setResult(call, s->toUpperCase());
        break;
    case 4:
        setResult(call, s->toLowerCase());
        break;
    case 5: {
        int32_t i = call.hasArg(0) ? call.args[0].toInteger(call.host) : 0;
        setResult(call, i >= 0 && i < n ? part(call, s, i, i + 1) : call.host->emptyString());
        break;
    }
    case 6: {
        int32_t i = call.hasArg(0) ? call.args[0].toInteger(call.host) : 0;
        double code;
        // Empty text is decided first, by the caller's version: 0 up to version 5, NaN later. Past
        // the end of other text, the text's own encoding decides: 0 for legacy text, otherwise
        // NaN. A negative index gives NaN in both cases.
        if (n == 0 && i >= 0)
            code = call.version() <= 5 ? 0 : std::nan("");
        else if (i < 0)
            code = std::nan("");
        else if (i >= n)
            code = s->isLegacy() ? 0 : std::nan("");
        else
            code = s->chars() ? s->chars()[i] : std::nan("");
        call.result.setDouble(call.host, code);
        break;
    }
    case 7: {
        ScriptString* joined = s;
        for (int32_t i = 0; i < call.argc && joined; ++i) {
            ScriptString* next = call.toScriptString(call.args[i]);
            joined = next ? ScriptString::concat(joined, next) : nullptr;
        }
        setResult(call, joined);
        break;
    }
    case 8:
    case 9:
        if (call.argc > 0)
            indexOf(call, s, member == 9);
        break;
    case 10: {
        if (call.argc == 0)
            break;
        // Both ends may count from the end of the text: "hello" with -3 and -1 becomes 2 to 4,
        // "ll". An end before the start gives the empty string, with no swap.
        int32_t start = clampSlice(call.args[0].toInteger(call.host), n);
        int32_t end = call.hasArg(1) ? clampSlice(call.args[1].toInteger(call.host), n) : n;
        setResult(call, part(call, s, start, end < start ? start : end));
        break;
    }
    case 11: {
        if (call.argc == 0)
            break;
        int32_t start = call.args[0].toInteger(call.host);
        int32_t end = call.hasArg(1) ? call.args[1].toInteger(call.host) : n;
        if (end < 0) end = 0;
        if (end > n) end = n;
        if (start < 0) start = 0;
        // This must come before the swap. "hello" with 4 and 1 swaps to 1 to 4, "ell", but with 9
        // and 2 the start is past the end and the result is empty.
        if (start >= n) start = end = 0;
        if (start > end) std::swap(start, end);
        setResult(call, part(call, s, start, end));
        break;
    }
    case 12:
        split(call, s);
        break;
    case 13: {
        if (call.argc == 0)
            break;
        // 64-bit values keep start + length from overflowing when the length is near the 32-bit
        // maximum.
        int64_t start = call.args[0].toInteger(call.host);
        if (start < 0) {
            start += n;
            if (start < 0)
                start = 0;
        }
        int64_t length = call.hasArg(1) ? call.args[1].toInteger(call.host) : n;
        int64_t end = start + length;
        int32_t from = start > n ? n : int32_t(start);
        // A negative end counts from the end of the text once more: "hello" with start 1 and
        // length -3 has end -2, which becomes 3, so the result is "el".
        int32_t to = end < 0 ? clampSlice(static_cast<int32_t>(std::max<int64_t>(end, INT32_MIN)), n)
                             : (end > n ? n : int32_t(end));
        setResult(call, part(call, s, from, to < from ? from : to));
        break;
    }
    default:
        break;
    }
}

// Changes ASCII letters in place in the converted text, which works because no change alters the
// byte count. Index 0 makes upper case and 1 lower case; other bytes stay as they are.
void StringNatives::dispatchCase(NativeCall& call)
{
    if (call.memberIndex != 0 && call.memberIndex != 1)
        return;
    char* text = call.toText(call.thisValue);
    if (!text)
        return;
    int32_t version = call.version();
    bool upper = call.memberIndex == 0;
    for (char* p = text; *p;) {
        uint8_t byte = static_cast<uint8_t>(*p);
        // The second byte of a double-byte character can have the value of an ASCII letter, so the
        // pair is stepped over whole. A lead byte right before the terminator advances by one, so
        // that the loop does not run past the end.
        if (version < 6 && isDbcsLeadByte(byte)) {
            p += p[1] ? 2 : 1;
            continue;
        }
        if (version >= 6 && byte >= 0x80) {
            // A byte that starts no valid sequence still advances by one, or the loop would hang.
            // The test of *p stops a sequence cut short at the terminator.
            int32_t length = utf8SequenceLength(byte);
            for (int32_t k = 0; k < (length > 0 ? length : 1) && *p; ++k)
                ++p;
            continue;
        }
        if (upper && byte >= 'a' && byte <= 'z')
            *p = static_cast<char>(byte - 32);
        else if (!upper && byte >= 'A' && byte <= 'Z')
            *p = static_cast<char>(byte + 32);
        ++p;
    }
    call.setResultText(text);
    textFree(text);
}

}  // namespace vx
