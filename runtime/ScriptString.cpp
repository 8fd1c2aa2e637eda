/*
 * Makes, joins, compares and converts the script engine's strings, and provides the handle and
 * buffer that native code uses with them. Flat strings come from makeFlat, which places the units
 * and leaves its callers to fill them; concat only links two strings, and chars() later runs
 * flatten when somebody reads the text. Collected fields are set through GCPointer::assign, while
 * the UTF-8 copy and the index are textAlloc blocks that the destructor frees. ScriptStringRef
 * passes failures on as a null handle, so callers test it before using it again. WideBuilder has
 * its own textAlloc buffer and does not use the collector.
 */
#include "runtime/ScriptString.h"

#include "runtime/CString.h"
#include "runtime/GCRef.h"
#include "runtime/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

// Units up to 127 mean the same in legacy and Unicode strings; above that, equal units may stand
// for different characters, so the comparisons ask this first.
bool anyUnitAbove127(const char16_t* units, int32_t length)
{
    for (int32_t i = 0; i < length; ++i) {
        if (units[i] >= 128)
            return true;
    }
    return false;
}

// A string record starts without the finalizer bit: its destructor has work only once
// a text copy or an index is kept beside it (keepBeside gives it the bit then).
constexpr uint32_t kStringFlags = kGCCleared | kGCContainsPointers;

// A text whose record and units together take at most this many bytes is kept inside its
// record: one block to make, and the units next to the fields that describe them. The
// collector reads those units as words when it marks the record, so longer texts keep a
// plain block of their own, which it never reads.
constexpr size_t kInlineRecordBytes = 128;

// True when each of the n bytes is 1 to 127. Eight bytes are tested at a time: a byte is
// out of that range when its low seven bits are all clear or its high bit is set.
bool allSevenBit(const char* bytes, size_t n)
{
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // Per byte: 0x00 gives 0x7F, whose complement has the high bit set, so it is flagged; 0x01
    // gives 0x80 and passes. The largest sum is 0x7F + 0x7F = 0xFE, so no carry reaches the next
    // byte.
    auto outOfRange = [](uint64_t w) { return (~((w & kLow) + kLow) | w) & kHigh; };
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            // Subtracting 1 turns 0 into 255, so one comparison rejects both zero and 128 to 255.
            if (static_cast<uint8_t>(static_cast<uint8_t>(bytes[i]) - 1) >= 127)
                return false;
        }
        return true;
    }
    uint64_t w;
    // The loop stops short of the final word, which is read separately: 13 bytes are tested at
    // offsets 0 and 5, and exactly 8 only at offset 0.
    for (size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&w, bytes + i, 8);
        if (outOfRange(w))
            return false;
    }
    std::memcpy(&w, bytes + n - 8, 8);  // the last eight, overlapping the others
    return !outOfRange(w);
}

// Each of the n bytes as a unit.
void widenSevenBit(const char* bytes, size_t n, char16_t* out)
{
#if defined(__SSE2__)
    // At least eight bytes are needed, or n - 8 below would wrap.
    if (n >= 8) {
        const __m128i zero = _mm_setzero_si128();
        auto widenEight = [&](size_t i) {
            // Loads exactly eight bytes, and interleaving them with zeros makes eight
            // little-endian units. Neither pointer has to be aligned.
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
        };
        for (size_t i = 0; i + 8 < n; i += 8)
            widenEight(i);
        widenEight(n - 8);  // the last eight again: the same units where they overlap
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(bytes[i]);
}

}  // namespace

// ---- ScriptString ---------------------------------------------------------------------

void ScriptString::keepBeside()
{
    // Called after a textAlloc block is attached to the record; without the finalizer the
    // destructor would not run at collection and the block would leak.
    if (GC* gc = GC::ofObject(this))
        gc->addFinalizer(this);
}

bool ScriptString::allocUnits(int32_t length)
{
    GC* gc = GC::ofObject(this);
    // Flags of 0 leave out kGCContainsPointers, so text is not scanned for pointers. The extra
    // unit holds the closing zero.
    auto* units = static_cast<char16_t*>(gc->alloc((size_t(length) + 1) * sizeof(char16_t), 0));
    if (!units)
        return false;
    units[length] = 0;
    GCPointer::assign(m_units, units);
    return true;
}

// The units are left unwritten, so each caller fills all of them before handing the string out.
ScriptString* ScriptString::makeFlat(GC* gc, int32_t length, bool legacy)
{
    if (!gc || length < 0 || length > kMaxLength)
        return nullptr;
    // The record, the units and the closing zero must fit together: a 64-byte record would leave
    // room for 31 units, as 64 + 32 * 2 = 128.
    const size_t inlineBytes = sizeof(ScriptString) + (size_t(length) + 1) * sizeof(char16_t);
    const bool inlined = inlineBytes <= kInlineRecordBytes;
    void* memory = gc->alloc(inlined ? inlineBytes : sizeof(ScriptString), kStringFlags);
    if (!memory)
        return nullptr;
    auto* string = ::new (memory) ScriptString();
    string->m_length = length;
    string->m_legacy = legacy;
    if (inlined) {
        // A pointer into its own record keeps nothing alive: no barrier is owed.
        string->m_units = string->inlineUnits();
        string->m_units[length] = 0;
    } else if (!string->allocUnits(length)) {
        // The record is given up as well, so no caller receives a string without units.
        delete string;
        return nullptr;
    }
    return string;
}

ScriptString* ScriptString::create(GC* gc, const char16_t* units, int32_t length, bool legacy)
{
    ScriptString* string = makeFlat(gc, length, legacy);
    // With length 0 units is not read and may be null, as fromWide relies on. Otherwise it is read
    // after the allocation and must stay valid across it.
    if (string && length)
        std::memcpy(string->m_units, units, size_t(length) * sizeof(char16_t));
    return string;
}

ScriptString* ScriptString::createSevenBit(GC* gc, const char* bytes, int32_t length, bool legacy)
{
    // The bytes are tested before anything is allocated, so fromText can try this first and fall
    // back on null.
    if (length < 0 || !allSevenBit(bytes, size_t(length)))
        return nullptr;
    ScriptString* string = makeFlat(gc, length, legacy);
    if (string)
        widenSevenBit(bytes, size_t(length), string->m_units);
    return string;
}

ScriptString* ScriptString::concat(ScriptString* first, ScriptString* second)
{
    // Subtracting instead of adding keeps the test itself from overflowing.
    if (first->m_length > kMaxLength - second->m_length)
        return nullptr;
    // flatten reads the right part's m_units directly, so that part has to be flat. The first may
    // stay a rope, which lets repeated appends build a chain to the left without copying.
    if (!second->flatten())
        return nullptr;
    void* memory = GC::ofObject(first)->alloc(sizeof(ScriptString), kStringFlags);
    if (!memory)
        return nullptr;
    auto* node = ::new (memory) ScriptString();
    node->m_length = first->m_length + second->m_length;
    node->m_legacy = first->m_legacy;
    // A non-null m_left is what marks the node as a rope and makes m_right the valid member of the
    // union.
    GCPointer::assign(node->m_left, first);
    GCPointer::assign(node->m_right, second);
    return node;
}

ScriptString* ScriptString::substring(ScriptString* source, int32_t index, int32_t count)
{
    // Reading the units flattens a rope source, which stays flat afterwards.
    const char16_t* units = source->chars();
    // Written as a subtraction so that index + count cannot overflow. Length 5 with index 3 and
    // count 3 fails, since 3 > 2.
    if (!units || index < 0 || count < 0 || index > source->m_length - count)
        return nullptr;
    return create(GC::ofObject(source), units + index, count, source->m_legacy);
}

ScriptString::~ScriptString()
{
    // Only the textAlloc blocks are freed here; units and linked strings belong to the collector.
    textFree(m_indexCache);
    textFree(m_utf8);
}

bool ScriptString::flatten()
{
    if (!m_left)
        return true;
    GC* gc = GC::ofObject(this);
    // The joined block is obtained before any field changes, so a failure leaves the rope usable.
    auto* units = static_cast<char16_t*>(gc->alloc((size_t(m_length) + 1) * sizeof(char16_t), 0));
    if (!units)
        return false;
    units[m_length] = 0;
    // Walk the left-part chain: each node's own units go after its left part's text; the
    // leftmost string (a flat one) gives the start.
    for (ScriptString* node = this; node; node = node->m_left) {
        // For ("ab" + "cd") + "e" the walk writes "e" at 4, "cd" at 2 and "ab" at 0. A left part
        // that was flattened earlier ends the walk, as its units hold its whole text.
        const int32_t offset = node->m_left ? node->m_left->m_length : 0;
        const char16_t* own = node->m_left ? node->m_right->m_units : node->m_units;
        std::memcpy(units + offset, own, size_t(node->m_length - offset) * sizeof(char16_t));
    }
    // m_units shares storage with m_right, so it is replaced only after the walk has read the
    // right part. Clearing m_left then marks the string as flat.
    GCPointer::assign(m_units, units);
    m_left = nullptr;
    return true;
}

int32_t ScriptString::compare(ScriptString* other)
{
    if (other == this)
        return 0;
    // A null string compares equal to an empty one, because the length returned is then 0.
    if (!other)
        return m_length;
    // The signs returned around empty strings do not give an ordering: empty against non-empty is
    // 1, the reverse -1. Rely on zero or non-zero.
    if (m_length == 0)
        return other->m_length != 0 ? 1 : 0;
    if (other->m_length == 0)
        return -1;
    const char16_t* a = chars();
    const char16_t* b = other->chars();
    // Text that could not be flattened counts as different, so exhausted memory does not produce a
    // false match.
    if (!a || !b)
        return 1;
    if (m_legacy != other->m_legacy
        && (anyUnitAbove127(a, m_length) || anyUnitAbove127(b, other->m_length)))
        return 1;
    return wideCompare(a, b);
}

// Follows the steps of compare on raw units, so no string has to be made for them; null units
// match an empty string.
int32_t ScriptString::compareWide(const char16_t* units, bool legacy)
{
    int32_t otherLength = units ? wideLength(units) : 0;
    if (!units)
        return m_length;
    if (m_length == 0)
        return otherLength != 0 ? 1 : 0;
    if (otherLength == 0)
        return -1;
    const char16_t* a = chars();
    if (!a)
        return 1;
    if (m_legacy != legacy && (anyUnitAbove127(a, m_length) || anyUnitAbove127(units, otherLength)))
        return 1;
    return wideCompare(a, units);
}

const char* ScriptString::utf8Cache()
{
    // The text does not change, so the copy never goes stale. A failed conversion leaves the field
    // null and is tried again on the next call.
    if (!m_utf8) {
        const char16_t* units = chars();
        if (units && (m_utf8 = newTextFromUtf16(units, false)))
            keepBeside();
    }
    return m_utf8;
}

char* ScriptString::toMultiByte()
{
    if (m_length == 0)
        return nullptr;
    // Legacy units are code-page bytes and need the code-page converter. The other path copies the
    // cached UTF-8, so the caller can free its result without touching the cache.
    if (m_legacy) {
        const char16_t* units = chars();
        return units ? wideToMultiByte(units, 0, m_length) : nullptr;
    }
    return strDup(utf8Cache());
}

char* ScriptString::toUtf8()
{
    if (m_length == 0)
        return nullptr;
    return strDup(utf8Cache());
}

bool ScriptString::setIndexCache(int32_t value)
{
    // The block is made once and overwritten later, so the finalizer is asked for only the first
    // time. A null pointer means no index, which keeps it apart from an index of 0.
    if (!m_indexCache) {
        m_indexCache = static_cast<int32_t*>(textAlloc(sizeof(int32_t)));
        if (!m_indexCache)
            return false;
        keepBeside();
    }
    *m_indexCache = value;
    return true;
}

void ScriptString::setCaseFoldedLink(ScriptString* twin)
{
    GCPointer::assign(m_caseFolded, twin);
}

ScriptString* ScriptString::mapCase(bool upper)
{
    const char16_t* units = chars();
    if (!units)
        return nullptr;
    // Strings are immutable, so the case change is done on a new copy before anyone else can see
    // it.
    ScriptString* copy = create(GC::ofObject(this), units, m_length, m_legacy);
    if (!copy)
        return nullptr;
    char16_t* out = copy->m_units;
    if (m_legacy) {
        // Code-page characters: the Unicode tables would read a byte as a Latin-1 letter.
        for (int32_t i = 0; i < m_length; ++i)
            out[i] = legacyCaseUnit(out[i], upper);
        return copy;
    }
    int32_t i = 0;
    // ASCII letters differ from their other case only in bit 0x20: 'a' 0x61 becomes 'A' 0x41. The
    // first unit above 127 ends this loop.
    for (; i < m_length && out[i] <= 127; ++i) {
        char16_t c = out[i];
        if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z'))
            out[i] = static_cast<char16_t>(c ^ 0x20);
    }
    // These routines receive no length, so they depend on the zero unit that closes the copy.
    if (i < m_length) {
        if (upper)
            toUpperCaseWide(out + i);
        else
            toLowerCaseWide(out + i);
    }
    return copy;
}

ScriptString* ScriptString::toUpperCase() { return mapCase(true); }
ScriptString* ScriptString::toLowerCase() { return mapCase(false); }

ScriptString* ScriptString::caseFoldedAtom(StringOwner* owner)
{
    if (m_caseFolded)
        return m_caseFolded;
    const char16_t* units = chars();
    if (!units)
        return nullptr;
    // A unit above 127 also ends the scan as not folded, even if it is lower case already; such
    // text takes the longer way below.
    bool folded = true;
    for (int32_t i = 0; i < m_length && folded; ++i)
        folded = units[i] <= 127 && !(units[i] >= 'A' && units[i] <= 'Z');
    // An already folded string becomes its own twin without being interned, so the result need not
    // come from the name table.
    if (folded) {
        setCaseFoldedLink(this);
        return this;
    }
    ScriptString* lower = toLowerCase();
    ScriptString* atom = lower ? owner->internScriptString(lower) : nullptr;
    if (!atom)
        return nullptr;
    // A link filled while interning ran is kept. If the atom is this very string, as for an
    // interned text already in lower case with units above 127, it ends up linked to itself.
    if (!m_caseFolded)
        setCaseFoldedLink(atom);
    // The atom is its own twin, so asking it later returns at once.
    atom->setCaseFoldedLink(atom);
    return m_caseFolded;
}

// ---- ScriptStringRef ------------------------------------------------------------------

ScriptStringRef ScriptStringRef::fromText(StringOwner* owner, const char* text, int32_t version)
{
    if (!text || !*text)
        return ScriptStringRef(owner->emptyString());
    size_t byteLength = std::strlen(text);
    if (version < 6) {
        // The length is capped before the cast to 32 bits.
        char16_t* units = multiByteToWide(text, 0, static_cast<int32_t>(std::min<size_t>(byteLength, ScriptString::kMaxLength)));
        if (!units)
            return ScriptStringRef();
        // Units are counted anew because a double-byte character takes two bytes but one unit: two
        // such characters are 4 bytes and 2 units. create copies them, so the temporary block can
        // go.
        ScriptString* string = ScriptString::create(owner->stringCollector(), units, wideLength(units), true);
        textFree(units);
        return ScriptStringRef(string);
    }
    // This bound also makes the casts of byteLength to int32_t below exact.
    if (byteLength > size_t(ScriptString::kMaxLength))
        return ScriptStringRef();
    // 7-bit text reads the same as UTF-8 and as units.
    if (ScriptString* string = ScriptString::createSevenBit(owner->stringCollector(), text, int32_t(byteLength), false))
        return ScriptStringRef(string);
    // Short texts convert in a local buffer; longer ones in a temporary block.
    char16_t local[256];
    // UTF-8 does not decode to more units than it has bytes (four bytes make at most two), so one
    // unit per byte plus a zero is enough.
    int32_t capacity = static_cast<int32_t>(byteLength) + 1;
    // Up to 255 bytes fit the local buffer with the closing zero.
    char16_t* buffer = byteLength < 256 ? local : static_cast<char16_t*>(textAlloc(size_t(capacity) * sizeof(char16_t)));
    if (!buffer)
        return ScriptStringRef();
    int32_t count = utf8ToUtf16(text, static_cast<int32_t>(byteLength), buffer, capacity);
    // A closing zero included in the count is dropped, since makeFlat adds its own.
    if (count > 0 && buffer[count - 1] == 0)
        --count;
    ScriptString* string = ScriptString::create(owner->stringCollector(), buffer, count > 0 ? count : 0, false);
    if (buffer != local)
        textFree(buffer);
    return ScriptStringRef(string);
}

ScriptStringRef ScriptStringRef::fromWide(StringOwner* owner, const char16_t* units, int32_t version)
{
    // Null units make a new empty string here, not the owner's shared one as in fromText.
    int32_t length = units ? wideLength(units) : 0;
    return ScriptStringRef(ScriptString::create(owner->stringCollector(), units, length, version < 6));
}

ScriptStringRef ScriptStringRef::toUpperCase() const
{
    return m_string->isEmpty() ? *this : ScriptStringRef(m_string->toUpperCase());
}

ScriptStringRef ScriptStringRef::toLowerCase() const
{
    return m_string->isEmpty() ? *this : ScriptStringRef(m_string->toLowerCase());
}

double ScriptStringRef::charCodeAt(int32_t index) const
{
    if (index < 0)
        return NAN;
    // Range checks come before chars(), so an index outside the text does not flatten a rope.
    if (index >= m_string->length())
        return m_string->isLegacy() ? 0 : NAN;
    const char16_t* units = m_string->chars();
    return units ? units[index] : NAN;
}

bool ScriptStringRef::matchesText(const char* text) const
{
    // This works as a prefix test in both directions: "on" matches "only" and the reverse, and an
    // empty text matches too.
    const char16_t* units = m_string->chars();
    if (!units || !text)
        return false;
    for (int32_t i = 0; i < m_string->length() && text[i]; ++i) {
        // Bytes are read as signed values, so bytes of 0x80 and above never match a unit.
        if (int32_t(units[i]) != int32_t(static_cast<signed char>(text[i])))
            return false;
    }
    return true;
}

int32_t ScriptStringRef::indexOfChar(char16_t unit, int32_t start) const
{
    const char16_t* units = m_string->chars();
    int32_t length = m_string->length();
    if (!units || start < 0)
        return -1;
    for (int32_t i = start; i < length; ++i) {
        // In "a=b&c" the search for '&' from 2 finds index 3 and returns 1. In "ab&" the '&' is
        // the last unit, so the answer is the same as for no match.
        if (units[i] == unit)
            return i == length - 1 ? -1 : i - start;
    }
    return -1;
}

void ScriptStringRef::concat(const ScriptStringRef& other)
{
    // Taking over the other string also takes its legacy flag; joining two non-empty strings keeps
    // the flag of the left one.
    if (m_string->isEmpty()) {
        if (!other.m_string->isEmpty())
            m_string = other.m_string;
        return;
    }
    if (other.m_string->isEmpty())
        return;
    // On failure the handle becomes null and no longer refers to its earlier text, so test it
    // before the next call.
    m_string = ScriptString::concat(m_string, other.m_string);
}

ScriptStringRef ScriptStringRef::substring(StringOwner* owner, int32_t start, int32_t end) const
{
    int32_t length = m_string->length();
    if (end == -1)
        end = length;
    // Callers keep 0 <= start and end <= length; anything else is clamped into the text.
    if (start < 0)
        start = 0;
    // For length 5, a range of -2 to 9 becomes 0 to 5. A start beyond end is not swapped and gives
    // the empty string.
    if (end > length)
        end = length;
    if (length != 0 && start != end && start < length && end - start > 0)
        return ScriptStringRef(ScriptString::substring(m_string, start, end - start));
    return ScriptStringRef(owner->emptyString());
}

bool ScriptStringRef::substringEquals(int32_t start, int32_t end, const ScriptStringRef& other) const
{
    int32_t length = m_string->length();
    if (end == -1)
        end = length;
    if (length == 0 || start == end || start >= length)
        return other.m_string->isEmpty();
    // Unlike substring, a range outside the text is a mismatch and is not clamped.
    if (start < 0 || end > length || end - start != other.m_string->length())
        return false;
    // Legacy text needs the rules of compare for mixed kinds, so the part is made into a string
    // that carries its flag. If that fails the answer is false.
    if (m_string->isLegacy() || other.m_string->isLegacy()) {
        ScriptString* part = ScriptString::substring(m_string, start, end - start);
        return part && part->compare(other.m_string) == 0;
    }
    const char16_t* a = m_string->chars();
    const char16_t* b = other.m_string->chars();
    return a && b && wideCompareN(a + start, b, end - start) == 0;
}

// ---- WideBuilder ----------------------------------------------------------------------

WideBuilder::WideBuilder(int32_t capacity)
{
    // A failed first allocation is not reported here; the builder stays empty and the next append
    // tries again.
    if (capacity > 0)
        grow(capacity);
}

WideBuilder::~WideBuilder()
{
    textFree(m_buffer);
}

bool WideBuilder::grow(int32_t capacity)
{
    // The capacity must exceed the length, leaving at least one unit for the closing zero.
    if (capacity <= m_length)
        return false;
    auto* buffer = static_cast<char16_t*>(textAlloc(size_t(capacity) * sizeof(char16_t)));
    if (!buffer)
        return false;
    // Appends write no zero themselves; the text stays terminated because everything after it was
    // cleared here.
    std::memset(buffer, 0, size_t(capacity) * sizeof(char16_t));
    if (m_length)
        std::memcpy(buffer, m_buffer, size_t(m_length) * sizeof(char16_t));
    // The old buffer goes only after its text is copied, so a failed allocation leaves the builder
    // unchanged.
    textFree(m_buffer);
    m_buffer = buffer;
    m_capacity = capacity;
    return true;
}

bool WideBuilder::ensureRoom(int32_t extra, int32_t newCapacity)
{
    // The strict comparison reserves the closing zero: capacity 8 with 7 units used has to grow
    // for one more. The sum is 64-bit so that it cannot overflow.
    if (int64_t(m_length) + extra < m_capacity)
        return true;
    // A builder made with no room still grows; the text stays below 2^30 units.
    int64_t wanted = std::max<int64_t>(newCapacity, int64_t(m_length) + extra + 1);
    // Larger requests fail before grow is reached.
    if (wanted > ScriptString::kMaxLength)
        return false;
    return grow(static_cast<int32_t>(wanted));
}

bool WideBuilder::appendChar(char16_t unit)
{
    // Doubling keeps the copying small over many single appends. From capacity 0 the request is 0,
    // and ensureRoom raises it to 2.
    if (!ensureRoom(1, int32_t(std::min<int64_t>(int64_t(m_capacity) * 2, ScriptString::kMaxLength))))
        return false;
    m_buffer[m_length++] = unit;
    return true;
}

bool WideBuilder::appendWide(const char16_t* units, int32_t n)
{
    if (n <= 0)
        return true;
    // Growth covers the new units and twice the old capacity: 20 units on a full buffer of 8 ask
    // for 36.
    int64_t wanted = int64_t(n) + int64_t(m_capacity) * 2;
    if (!ensureRoom(n, int32_t(std::min<int64_t>(wanted, ScriptString::kMaxLength))))
        return false;
    // Growing has already freed the old buffer by now, so units must not point into this builder's
    // own text.
    std::memcpy(m_buffer + m_length, units, size_t(n) * sizeof(char16_t));
    m_length += n;
    return true;
}

bool WideBuilder::appendString(ScriptString* string)
{
    // Reading the units flattens a rope; if that fails nothing is appended and the result is
    // false.
    const char16_t* units = string->chars();
    return units && appendWide(units, string->length());
}

}  // namespace vx
