#include "stream/ZdeStream.h"

#include "runtime/CString.h"
#include "runtime/GC.h"
#include "runtime/ScanRoot.h"
#include "runtime/SizeClassHeap.h"
#include "runtime/TextEncoding.h"
#include "runtime/TimeZone.h"
#include "script/DateObject.h"
#include "script/NameTable.h"
#include "script/PropertySlot.h"
#include "script/ScriptObject.h"
#include "script/XmlDocument.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {

namespace {

// The objects the last message written on this thread numbered (at most kMaxReferences):
// messages of one kind number about as many, so a writer's table starts with room for
// them (and an eighth more) rather than growing to them by copies.
thread_local uint32_t t_writtenObjects = 0;

enum NameIndex { kConstructor, kOldConstructor, kPrototype, kProto, kLength, kNameCount };
// The name table keeps these atoms: a stream takes them without interning their texts.
const NameTable::KnownName kNames[kNameCount] = {NameTable::kKnownConstructor, NameTable::kKnownOldConstructor,
                                                 NameTable::kKnownPrototype, NameTable::kKnownProto,
                                                 NameTable::kKnownLength};

// Change records of shared objects.
constexpr uint8_t kChangeEvent = 3;
constexpr uint8_t kDeleteEvent = 10;

// The string of an atom value the stream interned itself.
ScriptString* atomString(ScriptValue atom)
{
    return reinterpret_cast<ScriptString*>(atom.word & ~ScriptValue::kTagMask);
}

bool holdsFunction(const PropertySlot& slot)
{
    ScriptValue v = slot.value.content();
    return v.isObject() && v.object() && v.object()->isFunction();
}

// A text travels zero-terminated: it ends at its first zero byte.
std::string_view cutAtZero(std::string_view text)
{
    if (text.empty())
        return text;
    const void* zero = std::memchr(text.data(), 0, text.size());
    return zero ? text.substr(0, static_cast<const char*>(zero) - text.data()) : text;
}

bool isSevenBit(std::string_view text)
{
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    return true;
}

// 7-bit bytes widened to units, in a local buffer for short texts.
class WideText {
public:
    explicit WideText(std::string_view text)
    {
        m_length = static_cast<int32_t>(text.size());
        m_units = text.size() <= sizeof(m_local) / sizeof(m_local[0])
                      ? m_local
                      : static_cast<char16_t*>(textAlloc(text.size() * sizeof(char16_t)));
        if (!m_units)
            return;
        for (size_t i = 0; i < text.size(); ++i)
            m_units[i] = static_cast<uint8_t>(text[i]);
    }
    ~WideText()
    {
        if (m_units != m_local)
            textFree(m_units);
    }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    const char16_t* units() const { return m_units; }
    int32_t length() const { return m_length; }

private:
    char16_t m_local[256];
    char16_t* m_units = nullptr;
    int32_t m_length = 0;
};

// Gives object `constructor` and `__proto__` of a class function.
void makeInstanceOfClass(ScriptObject* object, ScriptObject* classObject, ScriptValue constructorAtom,
                         ScriptValue prototypeAtom, ScriptValue protoAtom)
{
    object->setSlot(constructorAtom, ScriptValue::fromPointer(classObject, kTypeObject),
                    kDontEnum | kDontDelete | kForceStore);
    if (PropertySlot* prototype = classObject->findSlotExact(prototypeAtom))
        object->setSlot(protoAtom, prototype->value, kDontEnum | kDontDelete | kForceStore);
}

}  // namespace

ZdeStream::ZdeStream(ScriptHost* host, NativeServices* services, bool strictArrays)
    : m_host(host),
      m_names(host->nameTable()),
      m_services(services),
      m_strictArrays(strictArrays),
      m_version(host->scriptVersion()),
      m_keptRoot(host->stringCollector(), &m_kept, sizeof(m_kept))
{
    m_buffer.initForWriting();
    std::memset(&m_kept, 0, sizeof(m_kept));
    std::memset(m_firstNames, kNoEntry, sizeof(m_firstNames));
}

ZdeStream::ZdeStream(const uint8_t* bytes, uint32_t length, ScriptHost* host, NativeServices* services,
                     bool strictArrays)
    : m_host(host),
      m_names(host->nameTable()),
      m_services(services),
      m_strictArrays(strictArrays),
      m_version(host->scriptVersion()),
      m_keptRoot(host->stringCollector(), &m_kept, sizeof(m_kept))
{
    m_buffer.initForReading(bytes, length);
    // A reader's sets are emptied when first filled (see remember): a short message fills
    // a few. Until then their entries hold whatever the memory held, which only the
    // collector's scan of the root reads (it takes any word for a possible address).
    std::memset(m_nameRecent, kUnfilledSet, sizeof(m_nameRecent));
    std::memset(m_textRecent, kUnfilledSet, sizeof(m_textRecent));
    std::memset(m_firstNames, kNoEntry, sizeof(m_firstNames));
}

ZdeStream::~ZdeStream()
{
    endBuild();
    resetReferences();
    m_buffer.release();
}

void ZdeStream::ensureAtoms()
{
    if (m_atomsKnown)
        return;
    for (int i = 0; i < kNameCount; ++i)
        m_atoms[i] = m_names->knownAtom(kNames[i]);
    m_atomsKnown = true;
}

namespace {

// The first eight bytes of a text of 1 to 28 bytes as one word, zero past the text's end;
// room: the bytes readable from the text's start (at least its length), so that a text
// within a message costs one load.
inline uint64_t headWord(const char* p, size_t n, size_t room)
{
    uint64_t word = 0;
    if (room >= 8) [[likely]] {
        std::memcpy(&word, p, 8);
        const uint32_t keep = 8 * static_cast<uint32_t>(n < 8 ? n : 8);
        if constexpr (std::endian::native == std::endian::little)
            word &= ~uint64_t(0) >> (64 - keep);
        else
            word &= ~uint64_t(0) << (64 - keep);
    } else {
        std::memcpy(&word, p, n < 8 ? n : 8);
    }
    return word;
}

// The hash that picks the set of a text of 1 to 28 bytes in a cache of kept texts: its
// length, its first eight bytes (head) and its last eight, so that it costs the same for
// every text.
inline uint32_t keptHash(const char* p, size_t n, uint64_t head)
{
    uint64_t last = 0;
    if (n > 8)
        std::memcpy(&last, p + n - 8, 8);
    const uint64_t h = (head ^ (last * 0x9E3779B97F4A7C15ull) ^ n) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<uint32_t>(h >> 32);
}

// Whether n bytes (1 to 28) are the same, in word-sized loads that stay within them.
bool sameBytes(const char* a, const char* b, size_t n)
{
    if (n >= 8) {
        uint64_t x;
        uint64_t y;
        for (size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y)
                return false;
        }
        std::memcpy(&x, a + n - 8, 8);
        std::memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        uint32_t x;
        uint32_t y;
        uint32_t z;
        uint32_t w;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&z, a + n - 4, 4);
        std::memcpy(&w, b + n - 4, 4);
        return x == y && z == w;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

}  // namespace

inline ZdeStream::KeptSet ZdeStream::keptSet(NameCacheEntry* cache, uint8_t* recent, uint32_t hash)
{
    const uint32_t index = hash % kCacheSets;
    return {&cache[index * kCacheWays], &recent[index]};
}

[[gnu::always_inline]] inline int ZdeStream::keptWay(const NameCacheEntry* entries, uint64_t head, size_t n)
{
    // Kept bytes are zero past their length, so their first eight compare as one word.
    uint64_t first;
    uint64_t second;
    std::memcpy(&first, entries[0].bytes, 8);
    std::memcpy(&second, entries[1].bytes, 8);
    if (first == head && entries[0].length == n)
        return 0;
    if (second == head && entries[1].length == n)
        return 1;
    return -1;
}

[[gnu::always_inline]] inline const ZdeStream::NameCacheEntry* ZdeStream::findKept(
    NameCacheEntry* cache, uint8_t* recent, std::string_view bytes, const char* end, KeptSet& set)
{
    const char* p = bytes.data();
    const size_t n = bytes.size();
    if (n - 1 >= sizeof(cache->bytes)) {
        set = KeptSet();
        return nullptr;
    }
    const uint64_t head = headWord(p, n, static_cast<size_t>(end - p));
    set = keptSet(cache, recent, keptHash(p, n, head));
    NameCacheEntry* const entries = set.entries;
    if (*set.recent == kUnfilledSet)
        return nullptr;
    const int found = keptWay(entries, head, n);
    if (found < 0)
        return nullptr;
    uint8_t way = static_cast<uint8_t>(found);
    if (n > 8 && !sameBytes(entries[way].bytes + 8, p + 8, n - 8)) {
        // The other entry may hold the same first eight bytes and length.
        way ^= 1;
        uint64_t other;
        std::memcpy(&other, entries[way].bytes, 8);
        if (other != head || entries[way].length != n || !sameBytes(entries[way].bytes + 8, p + 8, n - 8))
            return nullptr;
    }
    *set.recent = way;
    return &entries[way];
}

[[gnu::always_inline]] inline const ZdeStream::NameCacheEntry* ZdeStream::takeKeptShort(NameCacheEntry* cache,
                                                                                       uint8_t* recent, uint32_t skip)
{
    // What readString and findKept do for a text of 1 to 8 bytes followed by enough bytes
    // to load its eight at once, in one step.
    if (m_buffer.remaining() < 10 + skip)
        return nullptr;
    const uint8_t* p = m_buffer.bytes() + m_buffer.position() + skip;
    const uint32_t n = uint32_t(p[0]) << 8 | p[1];
    if (n - 1 >= 8)
        return nullptr;
    const uint64_t head = headWord(reinterpret_cast<const char*>(p + 2), n, 8);
    const KeptSet set = keptSet(cache, recent, keptHash(reinterpret_cast<const char*>(p + 2), n, head));
    if (*set.recent == kUnfilledSet)
        return nullptr;
    const int way = keptWay(set.entries, head, n);
    if (way < 0)
        return nullptr;
    *set.recent = static_cast<uint8_t>(way);
    m_buffer.advance(skip + 2 + n);
    return &set.entries[way];
}

void ZdeStream::remember(KeptSet set, ScriptValue value, const char* bytes, uint32_t length, bool plain)
{
    // A set filled for the first time is emptied first (all zero: no text matches).
    if (*set.recent == kUnfilledSet) {
        std::memset(set.entries, 0, kCacheWays * sizeof(NameCacheEntry));
        *set.recent = 1;
    }
    // The entry of the set used less recently goes (the stream's root traces it).
    const uint8_t way = static_cast<uint8_t>(*set.recent ^ 1);
    *set.recent = way;
    NameCacheEntry& entry = set.entries[way];
    entry.atomWord = value.word;
    entry.length = length;
    entry.plain = plain;
    entry.next = entry.child = kNoEntry;
    std::memset(entry.bytes, 0, sizeof(entry.bytes));
    std::memcpy(entry.bytes, bytes, length);
}

// ---- The reference table --------------------------------------------------------------

void ZdeStream::addReference(ScriptObject* object)
{
    const uint32_t index = m_count++;
    if (writing())
        object->setWriteMark(index < kMaxReferences ? static_cast<int32_t>(index) : -1);
    // Past the 65,536 objects a reference can name, objects are numbered but not kept.
    if (index >= kMaxReferences)
        return;
    if (index >= m_capacity) {
        // The table doubles (from its first size, see kLeastObjectBytes), so entering n
        // objects moves fewer than n entries. It is plain memory that the collector scans
        // as a root (a root is scanned again when a collection finishes), so a large
        // message adds nothing to the collected heap.
        uint32_t capacity = m_capacity ? std::min(m_capacity * 2, kMaxReferences) : kReferenceGrowth;
        if (!m_capacity && writing())
            capacity = std::clamp(t_writtenObjects + t_writtenObjects / 8, capacity, kMaxReferences);
        else if (!m_capacity)
            capacity = std::clamp(m_buffer.remaining() / kLeastObjectBytes + 1, kLeastReferences, capacity);
        if (!m_capacity && !writing() && capacity <= kInlineReferences && GC::ofObject(object) == m_keptRoot.gc()) {
            // A short message's objects: a reader's first table lies among its kept entries,
            // under their root (the entries past the count are never read).
            m_table = m_kept.references;
            m_capacity = kInlineReferences;
            m_table[index].word = ScriptValue::fromPointer(object, kTypeObject).word;
            return;
        }
        auto* table = static_cast<ScriptValue*>(memAlloc(size_t(capacity) * sizeof(ScriptValue)));
        if (!table) {
            // Without room the object is not entered: a writer writes it again in full.
            if (writing())
                object->setWriteMark(-1);
            return;
        }
        // The entries move over with their references.
        if (m_capacity)
            std::memcpy(table, m_table, size_t(m_capacity) * sizeof(ScriptValue));
        for (uint32_t i = m_capacity; i < capacity; ++i)
            table[i].makeUndefined();
        if (m_tableRoot)
            m_tableRoot->set(table, size_t(capacity) * sizeof(ScriptValue));
        else
            m_tableRoot = std::make_unique<ScanRoot>(GC::ofObject(object), table, size_t(capacity) * sizeof(ScriptValue));
        if (m_table != m_kept.references)
            memFree(m_table);
        m_table = table;
        m_capacity = capacity;
    }
    m_table[index].word = ScriptValue::fromPointer(object, kTypeObject).word;
    // A writer's entry holds a reference of its own (counted as an object value's word),
    // whatever the running code may see: resetting gives every entered object its -1 back.
    // A reader's entry holds none: the table is a scanned root, which keeps what the reader
    // made through any collection, and the slots a value is stored in count it. (Counts
    // decide only what reaping frees, and reaping waits for a safe point between scripts,
    // which no read spans.)
    if (writing())
        object->addRef();
}

void ZdeStream::resetReferences()
{
    if (writing()) {
        if (m_count)
            t_writtenObjects = m_count;
        // Each entry gives its object its reference back and clears the object's mark (a
        // mark another stream has made since stays). The objects lie all over the heap and
        // few are still cached: each is fetched a few entries ahead, so that several
        // fetches are under way at once.
        const uint32_t kept = m_count < m_capacity ? m_count : m_capacity;
        constexpr uint32_t kAhead = 16;
        for (uint32_t i = 0; i < kept; ++i) {
            if (i + kAhead < kept)
                __builtin_prefetch(reinterpret_cast<const void*>(m_table[i + kAhead].word & ~ScriptValue::kTagMask), 1);
            ScriptValue& entry = m_table[i];
            if (entry.tag() == kTypeObject) {
                auto* object = reinterpret_cast<ScriptObject*>(entry.word & ~ScriptValue::kTagMask);
                if (object->writeMark() == static_cast<int32_t>(i))
                    object->setWriteMark(-1);
                object->release();
                entry.makeUndefined();
            } else {
                entry.clear();
            }
        }
    }
    // A reader's entries hold no references: its table is simply let go.
    m_tableRoot.reset();
    if (m_table != m_kept.references)
        memFree(m_table);
    m_table = nullptr;
    m_count = m_capacity = 0;
}

// ---- Transfers ------------------------------------------------------------------------

uint8_t ZdeStream::transferName(ZdeMember& member)
{
    if (writing()) {
        writeAtomName(member.name);
        return 0;
    }
    member.name = readName();
    return 0;
}

uint8_t ZdeStream::transferValue(ZdeMember& member, bool withName)
{
    if (withName)
        transferName(member);
    if (writing()) {
        startValue();
        return writeValue(member.value, 0);
    }
    return readBuiltValue(member.value, 0);
}

uint8_t ZdeStream::readBuiltValue(ScriptValue& out, int32_t depth)
{
    // Until script runs, everything a read makes hangs from the value being read (the
    // reference table holds each object as it is made): a collection cycle started by that
    // growth would reclaim none of it and only mark it again. The read is a build on the
    // collector until it ends or script may run (what script makes may be garbage).
    if (m_building || m_constructorsRun != 0 || !m_host)
        return readValue(out, depth);
    m_building = m_host->stringCollector();
    if (m_building)
        m_building->beginBuild();
    const uint8_t marker = readValue(out, depth);
    endBuild();
    return marker;
}

void ZdeStream::endBuild()
{
    if (m_building) {
        m_building->endBuild();
        m_building = nullptr;
    }
}

uint8_t ZdeStream::transferTopLevel(ScriptValue& value, bool reset)
{
    ZdeMember member;
    member.value = value;
    const uint8_t marker = transferValue(member, false);
    value = member.value;
    if (reset)
        resetReferences();
    return marker;
}

void ZdeStream::writeValues(const ScriptValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        ScriptValue v = values[i];
        transferTopLevel(v, false);
    }
}

uint8_t ZdeStream::transferMember(ZdeMember& member, bool reset)
{
    const uint8_t marker = transferValue(member, true);
    if (reset)
        resetReferences();
    return marker;
}

// ---- Writing --------------------------------------------------------------------------

void ZdeStream::startValue()
{
    m_silentPrototypes.clear();
    forgetHostAnswers();
}

int32_t ZdeStream::activeVersion(ScriptHost* host)
{
    // The active movie's version changes only when script runs, and writing runs none but
    // where forgetHostAnswers is called: it is asked once per value written.
    if (host != m_askedHost) {
        m_askedVersion = host->activeMovieVersion();
        m_askedHost = host;
    }
    return m_askedVersion;
}

namespace {

// Whether four 16-bit units (in the native word order) are all 7-bit and none is zero.
inline bool fourPlainUnits(uint64_t x)
{
    constexpr uint64_t kHigh = 0xFF80FF80FF80FF80ull;
    constexpr uint64_t kLaneTop = 0x8000800080008000ull;
    // Once every unit is below 0x80, adding 0x7FFF sets a unit's top bit unless it is zero
    // (and carries into no other unit).
    return (x & kHigh) == 0 && ((x + 0x7FFF7FFF7FFF7FFFull) & kLaneTop) == kLaneTop;
}

// The low bytes of four 7-bit units, as four bytes in memory order (little-endian words).
inline uint32_t fourUnitBytes(uint64_t x)
{
    const uint64_t pairs = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<uint32_t>(pairs | (pairs >> 16));
}

}  // namespace

__attribute__((always_inline)) inline void ZdeStream::writeText(ScriptString* text, bool isValue)
{
    const char16_t* units = text ? text->chars() : nullptr;
    const int32_t n = units ? text->length() : 0;
    // Most texts are short and 7-bit: their bytes are written as they are checked (four
    // units at a time), and only a text that turns out otherwise takes writeTextInFull.
    const uint32_t front = isValue ? 3 : 2;
    if (n < int32_t(ZdeBuffer::kShortTextLimit)) {
        if (uint8_t* out = m_buffer.spaceFor(front + static_cast<uint32_t>(n))) {
            uint8_t* bytes = out + front;
            int32_t i = 0;
            if constexpr (std::endian::native == std::endian::little) {
                for (; i + 4 <= n; i += 4) {
                    uint64_t four;
                    std::memcpy(&four, units + i, 8);
                    if (!fourPlainUnits(four))
                        break;
                    const uint32_t packed = fourUnitBytes(four);
                    std::memcpy(bytes + i, &packed, 4);
                }
            }
            for (; i < n; ++i) {
                const char16_t unit = units[i];
                if (uint16_t(unit - 1) >= 0x7F)
                    break;  // a zero or a unit of 0x80 and above
                bytes[i] = static_cast<uint8_t>(unit);
            }
            if (i == n) {
                if (isValue)
                    *out++ = kZdeString;
                out[0] = static_cast<uint8_t>(n >> 8);
                out[1] = static_cast<uint8_t>(n);
                m_buffer.advance(front + static_cast<uint32_t>(n));
                return;
            }
        }
    }
    writeTextInFull(units, n, isValue);
}

__attribute__((noinline)) void ZdeStream::writeTextInFull(const char16_t* units, int32_t n, bool isValue)
{
    bool sevenBit = true;
    for (int32_t i = 0; i < n; ++i) {
        if (units[i] == 0) {
            n = i;
            break;
        }
        if (units[i] >= 0x80)
            sevenBit = false;
    }
    char* converted = nullptr;
    uint32_t bytes = static_cast<uint32_t>(n);
    if (!sevenBit) {
        if (m_version >= 6) {
            bytes = static_cast<uint32_t>(utf16ToUtf8(units, n, nullptr, 0));
        } else {
            char* utf8 = newTextFromUtf16(units, false);
            converted = utf8 ? utf8ToAnsi(utf8) : nullptr;
            textFree(utf8);
            bytes = converted ? static_cast<uint32_t>(std::strlen(converted)) : 0;
        }
    }
    uint8_t marker = kZdeString;
    if (isValue) {
        marker = bytes < ZdeBuffer::kShortTextLimit ? kZdeString : kZdeLongString;
    } else if (bytes >= ZdeBuffer::kShortTextLimit) {
        bytes = 0;  // a name too long for its u16 length goes as the empty name
    }
    const uint32_t header = marker == kZdeString ? 2 : 4;
    // A value's marker goes with its text; when the room for the text cannot be had, the
    // marker alone is written (as its own write would have been).
    uint8_t* out = m_buffer.appendSpace((isValue ? 1 : 0) + header + bytes);
    if (!out) {
        if (isValue)
            m_buffer.writeU8(marker);
        textFree(converted);
        return;
    }
    if (isValue)
        *out++ = marker;
    // The big-endian length, then the bytes.
    for (uint32_t i = 0; i < header; ++i)
        out[i] = static_cast<uint8_t>(bytes >> (8 * (header - 1 - i)));
    out += header;
    if (bytes) {
        if (converted) {
            std::memcpy(out, converted, bytes);
        } else if (sevenBit) {
            for (uint32_t i = 0; i < bytes; ++i)
                out[i] = static_cast<uint8_t>(units[i]);
        } else {
            utf16ToUtf8(units, n, reinterpret_cast<char*>(out), static_cast<int32_t>(bytes));
        }
    }
    textFree(converted);
}

inline ZdeStream::KeptSet ZdeStream::writtenNameSet(ScriptString* name)
{
    // While writing, names are kept by their atom's address.
    const uint32_t hash = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(name) >> 3) * 2654435761u);
    return keptSet(m_kept.names, m_nameRecent, hash >> 16);
}

inline bool ZdeStream::writeKeptName(ScriptString* name)
{
    // Member names repeat from object to object: the bytes written for recent ones (their
    // length first) are kept by atom (the stream's version does not change, so neither do
    // they) and copied as one block of the entry's full size, the position then moved by
    // what they take.
    const KeptSet set = writtenNameSet(name);
    const uintptr_t word = ScriptValue::atom(name).word;
    uint8_t way;
    if (set.entries[0].atomWord == word)
        way = 0;
    else if (set.entries[1].atomWord == word)
        way = 1;
    else
        return false;
    *set.recent = way;
    const NameCacheEntry& entry = set.entries[way];
    if (uint8_t* out = m_buffer.spaceFor(sizeof(entry.bytes))) {
        std::memcpy(out, entry.bytes, sizeof(entry.bytes));
        m_buffer.advance(entry.length);
    }
    return true;
}

void ZdeStream::writeNewName(ScriptString* name)
{
    const uint32_t before = m_buffer.position();
    writeText(name, false);
    const uint32_t after = m_buffer.position();
    if (!name || m_buffer.error() || after < before + 2 || after - before > sizeof(m_kept.names[0].bytes))
        return;
    remember(writtenNameSet(name), ScriptValue::atom(name),
             reinterpret_cast<const char*>(m_buffer.bytes()) + before, after - before);
}

void ZdeStream::writeAtomName(ScriptValue atom)
{
    writeText(atom.isString() ? atom.getString() : nullptr, false);
}

__attribute__((always_inline)) inline ScriptObject* ZdeStream::classOf(ScriptObject* object)
{
    // The object's `constructor` slot, else its `__constructor__` one (exact atoms). A small
    // object is searched for both in one pass, as findSlotExact would search for each (an
    // object holds an atom once).
    PropertySlot* slot = nullptr;
    ScriptString* const constructorAtom = atomString(m_atoms[kConstructor]);
    ScriptString* const oldConstructorAtom = atomString(m_atoms[kOldConstructor]);
    if ((!object->slotIndex() || object->slotCount() <= 16) && constructorAtom && oldConstructorAtom) {
        PropertySlot* const slots = object->slots();
        const uint32_t count = slots ? object->slotCount() : 0;
        PropertySlot* old = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            ScriptString* atom = slots[i].atom();
            if (atom == constructorAtom) {
                slot = &slots[i];
                break;
            }
            if (atom == oldConstructorAtom && !old)
                old = &slots[i];
        }
        if (!slot)
            slot = old;
    } else {
        slot = object->findSlotExact(m_atoms[kConstructor]);
        if (!slot)
            slot = object->findSlotExact(m_atoms[kOldConstructor]);
    }
    if (!slot)
        return nullptr;
    const ScriptValue v = slot->value.content();
    ScriptObject* const function = v.tag() == kTypeObject ? v.object() : nullptr;
    if (!function || !function->isFunction())
        return nullptr;
    const char* name = function->native()->registeredName;
    return name && m_services && m_services->registeredClass(name) ? function : nullptr;
}

__attribute__((always_inline)) inline bool ZdeStream::numbered(ScriptObject* object) const
{
    // The mark is this stream's only when its table holds the object at that index.
    const int32_t mark = object->writeMark();
    const uint32_t entered = m_count < m_capacity ? m_count : m_capacity;
    return mark >= 0 && uint32_t(mark) < entered &&
           m_table[mark].word == ScriptValue::fromPointer(object, kTypeObject).word;
}

__attribute__((always_inline)) inline uint8_t ZdeStream::markerOfObject(ScriptObject* object, ScriptObject*& typedClass)
{
    typedClass = nullptr;
    if (object->clip())
        return kZdeUndefined;
    if (numbered(object))
        return kZdeReference;
    double time;
    switch (object->kind()) {
    case kKindArray:
        return m_strictArrays && !hasNonIndexNames(object) ? kZdeStrictArray : kZdeEcmaArray;
    case kKindDate:
        return dateTime(object, time) ? kZdeDate : kZdeUnsupported;
    case kKindXmlDocument:
        return XmlNode::fromObject(object) ? kZdeXml : kZdeUnsupported;
    case kKindPlain:
        break;
    default:
        return kZdeUnsupported;
    }
    if (object->isFunction() || object->native()->dispatcher)
        return kZdeUnsupported;
    typedClass = classOf(object);
    return typedClass ? kZdeTypedObject : kZdeObject;
}

uint8_t ZdeStream::writeValue(ScriptValue value, int32_t depth)
{
    // A message past its limit has failed: nothing more is written or walked.
    if (m_buffer.error())
        return kZdeUndefined;
    if (m_buffer.position() > kMaxMessageBytes) {
        m_buffer.setError();
        return kZdeUndefined;
    }
    value = value.content();
    switch (value.type()) {
    case kTypeInteger:
        m_buffer.writeMarkedDouble(kZdeNumber, value.integerValue());
        return kZdeNumber;
    case kTypeDouble:
        m_buffer.writeMarkedDouble(kZdeNumber, value.numberValue());
        return kZdeNumber;
    case kTypeUndefined:
    case kTypeMovieClip:
        m_buffer.writeU8(kZdeUndefined);
        return kZdeUndefined;
    case kTypeNull:
        m_buffer.writeU8(kZdeNull);
        return kZdeNull;
    case kTypeBoolean:
        m_buffer.writeU8(kZdeBoolean);
        m_buffer.writeU8(value.booleanValue() ? 1 : 0);
        return kZdeBoolean;
    case kTypeString:
    case kTypeAtom: {
        const uint32_t before = m_buffer.position();
        writeText(value.getString(), true);
        return m_buffer.position() > before ? m_buffer.bytes()[before] : uint8_t(kZdeString);
    }
    case kTypeObject:
        break;
    default:
        m_buffer.writeU8(kZdeUnsupported);
        return kZdeUnsupported;
    }
    ScriptObject* object = value.object();
    if (!object) {
        m_buffer.writeU8(kZdeUndefined);
        return kZdeUndefined;
    }
    return writeObjectValue(object, depth);
}

__attribute__((always_inline)) inline void ZdeStream::enterObject(ScriptObject* object)
{
    // addReference while the table has room (its capacity never passes kMaxReferences).
    const uint32_t index = m_count;
    if (index >= m_capacity) {
        addReference(object);
        return;
    }
    m_count = index + 1;
    m_table[index].word = ScriptValue::fromPointer(object, kTypeObject).word;
    if (writing()) {
        object->setWriteMark(static_cast<int32_t>(index));
        object->addRef();
    }
}

__attribute__((always_inline)) inline void ZdeStream::writeObject(ScriptObject* object, uint8_t marker, ScriptObject* typedClass, int32_t depth)
{
    enterObject(object);
    m_buffer.writeU8(marker);
    if (marker == kZdeEcmaArray || marker == kZdeStrictArray) {
        const int32_t length = arrayLength(object);
        m_buffer.writeU32(static_cast<uint32_t>(length < 0 ? 0 : length));
        if (marker == kZdeStrictArray) {
            writeStrictElements(object, length, depth);
            return;
        }
    } else if (marker == kZdeTypedObject) {
        const char* name = typedClass->native()->registeredName;
        m_buffer.writeString(name ? std::string_view(name) : std::string_view(), kZdeString);
    }
    writeMembers(object, depth);
}

uint8_t ZdeStream::writeObjectValue(ScriptObject* object, int32_t depth)
{
    ensureAtoms();
    ScriptObject* typedClass = nullptr;
    uint8_t marker = markerOfObject(object, typedClass);
    // Nesting past the limit fails the message: a value cut there would be taken as whole.
    if (depth >= kMaxDepth && (marker == kZdeObject || marker == kZdeEcmaArray || marker == kZdeStrictArray ||
                               marker == kZdeTypedObject)) {
        m_buffer.setError();
        return kZdeUndefined;
    }
    // A strict array writes a value for every index below its length, holes included.
    if (marker == kZdeStrictArray &&
        uint64_t(m_buffer.position()) + 5 + uint64_t(std::max(arrayLength(object), 0)) > kMaxMessageBytes) {
        m_buffer.setError();
        return kZdeUndefined;
    }
    switch (marker) {
    case kZdeReference:
        m_buffer.writeU8(kZdeReference);
        m_buffer.writeU16(static_cast<uint16_t>(object->writeMark()));
        break;
    case kZdeDate: {
        double time = 0;
        dateTime(object, time);
        m_buffer.writeU8(kZdeDate);
        m_buffer.writeDouble(time);  // an invalid date stays invalid (NaN)
        // UTC minus local time, in minutes, at that moment (an invalid date has no
        // daylight saving).
        const double offset = -(timeZoneOffsetMs() + (std::isnan(time) ? 0 : daylightOffset(time))) / 60000.0;
        m_buffer.writeU16(static_cast<uint16_t>(static_cast<int16_t>(offset)));
        break;
    }
    case kZdeXml: {
        const std::string markup = documentMarkup(object);
        forgetHostAnswers();  // the text of attribute values may run their conversions
        addReference(object);
        m_buffer.writeU8(kZdeXml);
        m_buffer.writeString(markup, kZdeLongString);
        break;
    }
    case kZdeObject:
    case kZdeEcmaArray:
    case kZdeStrictArray:
    case kZdeTypedObject:
        writeObject(object, marker, typedClass, depth);
        break;
    default:
        m_buffer.writeU8(marker);
        break;
    }
    return marker;
}

namespace {

// The element number of a slot name in canonical decimal form ("0", "17", not "017"),
// below limit; -1 for any other name.
int64_t elementIndex(ScriptString* name, int64_t limit)
{
    const char16_t* units = name ? name->chars() : nullptr;
    const int32_t n = units ? name->length() : 0;
    if (n == 0 || n > 10 || (n > 1 && units[0] == u'0'))
        return -1;
    int64_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (units[i] < u'0' || units[i] > u'9')
            return -1;
        value = value * 10 + (units[i] - u'0');
    }
    return value < limit ? value : -1;
}

}  // namespace

void ZdeStream::writeStrictElements(ScriptObject* array, int32_t length, int32_t depth)
{
    // The elements are the slots named by indexes: they are gathered once, so writing costs
    // what the array holds, and the holes between them go as runs of undefined markers.
    const size_t first = m_elements.size();
    bool ordered = true;
    for (uint32_t position = 0; array->slots() && position < array->slotCount(); ++position) {
        const PropertySlot* slot = &array->slots()[position];
        if (!slot->isNamed() || (slot->attributes() & kDontEnum) || holdsFunction(*slot))
            continue;
        const int64_t index = elementIndex(slot->atom(), length);
        if (index < 0)
            continue;
        if (m_elements.size() > first && m_elements.back().index >= index)
            ordered = false;
        m_elements.push_back({static_cast<uint32_t>(index), position, slot->atom()});
    }
    if (!ordered)
        std::sort(m_elements.begin() + static_cast<std::ptrdiff_t>(first), m_elements.end(),
                  [](const Element& a, const Element& b) { return a.index < b.index; });
    // Nested arrays add to the same list past this array's part, so it is walked by
    // position, not by iterator.
    const size_t end = m_elements.size();
    uint32_t next = 0;
    for (size_t i = first; i < end; ++i) {
        const Element element = m_elements[i];
        if (element.index < next)
            continue;  // one value per index, whatever the slots hold
        writeUndefinedRun(element.index - next);
        // A value written before may have run script that changed the array's slots: the
        // element is taken where it was found when it is still there, else found again.
        const PropertySlot* slot = nullptr;
        if (array->slots() && element.position < array->slotCount() &&
            array->slots()[element.position].atom() == element.atom)
            slot = &array->slots()[element.position];
        else
            slot = array->findSlotExact(ScriptValue::atom(element.atom));
        writeValue(slot ? slot->value : ScriptValue::undefined(), depth + 1);
        next = element.index + 1;
    }
    writeUndefinedRun(static_cast<uint32_t>(length) - next);
    m_elements.resize(first);
}

void ZdeStream::writeUndefinedRun(uint32_t count)
{
    if (count && m_buffer.reserve(count))
        std::memset(m_buffer.appendSpace(count), kZdeUndefined, count);
}

int32_t ZdeStream::arrayLength(ScriptObject* array)
{
    // The `length` slot (exactly that atom): a small array is searched in one pass, as
    // findSlotExact would search it.
    PropertySlot* slot = nullptr;
    if (array->slotCount() <= 16) {
        ScriptString* const lengthAtom = atomString(m_atoms[kLength]);
        PropertySlot* const slots = array->slots();
        const uint32_t count = slots && lengthAtom ? array->slotCount() : 0;
        for (uint32_t i = 0; i < count && !slot; ++i)
            if (slots[i].atom() == lengthAtom)
                slot = &slots[i];
    } else {
        slot = array->findSlotExact(m_atoms[kLength]);
    }
    if (slot) {
        if (slot->value.isNumber())
            return slot->value.toInteger(m_host);
        // Any other value is converted by the host, which may run script (valueOf).
        const int32_t length = slot->value.toInteger(m_host);
        forgetHostAnswers();
        return length;
    }
    return array->length();
}

__attribute__((always_inline)) inline const ZdeStream::SilentPrototype* ZdeStream::silentPrototype(
    ScriptObject* prototype)
{
    // Prototypes are mostly class prototypes holding methods and hidden members, met again
    // for every instance: the ones that write nothing are remembered, with their own
    // prototype, while the stream walks one value (no script runs meanwhile to change them).
    for (const SilentPrototype& known : m_silentPrototypes)
        if (known.object == prototype)
            return &known;
    return learnSilentPrototype(prototype);
}

const ZdeStream::SilentPrototype* ZdeStream::learnSilentPrototype(ScriptObject* prototype)
{
    if (m_silentPrototypes.size() >= kSilentPrototypeLimit)
        return nullptr;
    SlotIterator slots(prototype, false);
    while (PropertySlot* slot = slots.next())
        if (!(slot->attributes() & kDontEnum) && !holdsFunction(*slot))
            return nullptr;
    m_silentPrototypes.push_back({prototype, prototype->proto(m_atoms[kProto])});
    return &m_silentPrototypes.back();
}

void ZdeStream::stackWrittenNames(ScriptObject* object)
{
    // The names writeMembers wrote from the object's own slots: the same walk (writing
    // changes no slot).
    PropertySlot* const slots = object->slots();
    const uint32_t count = slots ? object->slotCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PropertySlot& slot = slots[i];
        if (slot.isNamed() && !(slot.attributes() & kDontEnum) && !holdsFunction(slot))
            m_written.push_back(slot.atom());
    }
}

__attribute__((always_inline)) inline void ZdeStream::writeMemberValue(ScriptValue value, int32_t depth)
{
    // Numbers and texts of a message within its limit are written here, as writeValue would
    // write them; everything else goes there.
    if (!m_buffer.error() && m_buffer.position() <= kMaxMessageBytes) {
        switch (value.tag()) {
        case kTypeInteger:
            m_buffer.writeMarkedDouble(kZdeNumber, value.integerValue());
            return;
        case kTypeDouble:
            m_buffer.writeMarkedDouble(kZdeNumber, value.numberValue());
            return;
        case kTypeString:
        case kTypeAtom:
            writeText(value.getString(), true);
            return;
        case kTypeObject:
            if (ScriptObject* object = value.object()) {
                // An object met before goes as its reference, as writeObjectValue writes it
                // (only objects that are not clips are numbered, and depth limits no
                // reference).
                if (numbered(object)) {
                    if (uint8_t* out = m_buffer.spaceFor(3)) {
                        const int32_t mark = object->writeMark();
                        out[0] = kZdeReference;
                        out[1] = static_cast<uint8_t>(mark >> 8);
                        out[2] = static_cast<uint8_t>(mark);
                        m_buffer.advance(3);
                        return;
                    }
                }
                writeObjectValue(object, depth);
                return;
            }
            break;
        default:
            break;
        }
    }
    writeValue(value, depth);
}

void ZdeStream::writeMembers(ScriptObject* object, int32_t depth)
{
    // Members of the object's own slots, then of each prototype, each name once. The names
    // written so far sit on a stack shared by the nested objects; the object's own names
    // go there only once a prototype with members to write is met (most have none).
    size_t first = 0;
    bool stacked = false;
    int32_t level = 0;
    ScriptObject* next = nullptr;
    const uintptr_t protoWord = m_atoms[kProto].word & ~ScriptValue::kTagMask;
    for (ScriptObject* holder = object; holder && level < ScriptObject::kMaxPrototypeDepth; holder = next, ++level) {
        if (level > 0) {
            if (const SilentPrototype* silent = silentPrototype(holder)) {
                next = silent->next;
                continue;
            }
            if (!stacked) {
                first = m_written.size();
                stackWrittenNames(object);
                stacked = true;
            }
        }
        // The prototype as proto() finds it: under the case rule of version 7 and above the
        // `__proto__` slot is the one of exactly that atom, met on the way through the slots
        // (writing changes no slot).
        ScriptHost* h = holder->host();
        const bool seesProto = h && objectOpenTo(h, holder, kAccessMember);
        const bool exactNames = seesProto && activeVersion(h) >= 7;
        next = exactNames ? nullptr : holder->proto(m_atoms[kProto]);
        // The slots in order, as SlotIterator gives them. Writing changes none, but a value
        // written may run script (an array's length converted by its valueOf) that adds or
        // removes slots of the holder, so its slot array is taken afresh for each slot.
        for (uint32_t i = 0; holder->slots() && i < holder->slotCount(); ++i) {
            const PropertySlot* slot = &holder->slots()[i];
            const uintptr_t nameWord = slot->nameWord;
            if (nameWord < 8)
                continue;  // an empty or deleted slot
            ScriptString* name;
            if (nameWord & PropertySlot::kExtensionBit) {
                name = slot->atom();
                if (!name)
                    continue;
                if (exactNames && reinterpret_cast<uintptr_t>(name) == protoWord)
                    next = holder->protoOfSlot(slot);
                if (slot->attributes() & kDontEnum)
                    continue;
            } else {
                name = reinterpret_cast<ScriptString*>(nameWord & ~uintptr_t(7));
                if (exactNames && reinterpret_cast<uintptr_t>(name) == protoWord) {
                    // Without an extension the slot has no version-hiding bits: an object
                    // value is the prototype, as protoOfSlot answers.
                    next = slot->value.tag() == kTypeObject ? slot->value.object() : holder->protoOfSlot(slot);
                }
                if (nameWord & kDontEnum)
                    continue;
            }
            // Function members are left out.
            ScriptValue value = slot->value.content();
            if (value.tag() == kTypeObject) {
                ScriptObject* member = value.object();
                if (member && member->isFunction())
                    continue;
            }
            if (level > 0) {
                if (std::find(m_written.begin() + first, m_written.end(), name) != m_written.end())
                    continue;
                m_written.push_back(name);
            }
            if (!writeKeptName(name))
                writeNewName(name);
            writeMemberValue(value, depth + 1);
        }
    }
    if (stacked)
        m_written.resize(first);
    m_buffer.writeEnd();
}

bool ZdeStream::hasNonIndexNames(ScriptObject* array)
{
    SlotIterator slots(array, false);
    while (PropertySlot* slot = slots.next()) {
        if ((slot->attributes() & kDontEnum) || holdsFunction(*slot))
            continue;
        ScriptString* name = slot->atom();
        const char16_t* units = name->chars();
        for (int32_t i = 0; units && i < name->length(); ++i)
            if (units[i] < u'0' || units[i] > u'9')
                return true;
    }
    return false;
}

// ---- Reading --------------------------------------------------------------------------

namespace {

// The element index that text names (digits without a leading zero, at most nine), or -1.
int32_t indexName(std::string_view text)
{
    if (text.empty() || text.size() > 9 || (text[0] == '0' && text.size() != 1))
        return -1;
    int32_t index = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        index = index * 10 + (c - '0');
    }
    return index;
}

}  // namespace

ScriptValue ZdeStream::readName()
{
    // Member names repeat from object to object: the atoms of recent ones are kept by the
    // hash of their bytes. A kept name holds no zero byte, so bytes that match one need no
    // cutting at their first zero.
    if (const NameCacheEntry* kept = takeKeptShort(m_kept.names, m_nameRecent)) {
        m_namePlain = kept->plain;
        m_nameEntry = static_cast<uint8_t>(kept - m_kept.names);
        return kept->atom();
    }
    // The empty name that ends every object, without reading it as a text.
    if (m_buffer.remaining() >= 2) {
        const uint8_t* p = m_buffer.bytes() + m_buffer.position();
        if ((p[0] | p[1]) == 0) {
            m_buffer.advance(2);
            m_namePlain = true;
            m_nameEntry = kEndEntry;
            return m_names->emptyAtom();
        }
    }
    return readLongerName();
}

[[gnu::always_inline]] inline ScriptValue ZdeStream::readGuessedName(uint8_t guess, int32_t index)
{
    static_assert(kNameCacheSize <= kEndEntry && kCacheWays == 2);
    // What takeKeptShort finds when the bytes are the guessed entry's (kept entries hold 1
    // to 28 bytes, zero past their length; entries never kept hold none), and what readName
    // does with the end name.
    if (m_buffer.remaining() >= 10) [[likely]] {
        const uint8_t* p = m_buffer.bytes() + m_buffer.position();
        const uint32_t n = uint32_t(p[0]) << 8 | p[1];
        if (guess < kNameCacheSize) {
            const NameCacheEntry& entry = m_kept.names[guess];
            uint64_t kept;
            std::memcpy(&kept, entry.bytes, 8);
            if (n == entry.length && n - 1 < 8 && headWord(reinterpret_cast<const char*>(p + 2), n, 8) == kept) {
                m_nameRecent[guess / kCacheWays] = guess % kCacheWays;
                m_buffer.advance(2 + n);
                m_namePlain = entry.plain;
                m_nameEntry = guess;
                return entry.atom();
            }
        } else if (guess == kEndEntry && n == 0) {
            m_buffer.advance(2);
            m_namePlain = true;
            m_nameEntry = kEndEntry;
            return m_names->emptyAtom();
        } else if (index >= 0 && n >= 2 && m_buffer.remaining() >= 2 + n) {
            // The next element of an array (names of such indexes are never kept), as
            // readLongerName reads it.
            if (indexName(std::string_view(reinterpret_cast<const char*>(p + 2), n)) == index) {
                m_buffer.advance(2 + n);
                m_namePlain = true;
                m_nameEntry = kNoEntry;
                m_nameIndex = index;
                return m_names->indexAtom(index, m_version);
            }
        }
    }
    return readName();
}

ScriptValue ZdeStream::readLongerName()
{
    const std::string_view raw = m_buffer.readString(kZdeString);
    m_namePlain = true;
    m_nameEntry = kNoEntry;
    m_nameIndex = -1;
    // The empty name ends an object.
    if (raw.empty()) {
        m_nameEntry = kEndEntry;
        return m_names->emptyAtom();
    }
    // The cache holds no element name past the first few (a long array's are many).
    if (raw[0] >= '1' && raw[0] <= '9' && raw.size() >= 2) {
        if (const int32_t index = indexName(raw); index >= kKeptIndexNames) {
            m_nameIndex = index;
            return m_names->indexAtom(index, m_version);
        }
    }
    KeptSet set;
    if (const NameCacheEntry* kept = findKept(m_kept.names, m_nameRecent, raw, readEnd(), set)) {
        m_namePlain = kept->plain;
        m_nameEntry = static_cast<uint8_t>(kept - m_kept.names);
        return kept->atom();
    }
    return readNewName(raw, set);
}

ScriptValue ZdeStream::readNewName(std::string_view raw, KeptSet set)
{
    // Element names: the name table keeps the atoms of indexes. The first few, which small
    // arrays repeat, are kept here too; a long array's would only push others out.
    if (const int32_t index = indexName(raw); index >= 0) {
        const ScriptValue atom = m_names->indexAtom(index, m_version);
        if (index < kKeptIndexNames && set.entries && atom.getString()) {
            remember(set, atom, raw.data(), static_cast<uint32_t>(raw.size()), true);
            m_nameEntry = static_cast<uint8_t>(set.entries + *set.recent - m_kept.names);
        }
        return atom;
    }
    const std::string_view text = cutAtZero(raw);
    // Names of effects (clip-event handlers, `__proto__`, `__resolve`) begin with 'o' or
    // '_' (whatever case rule interned them); a name of other 7-bit text needs no look at
    // its effects when stored.
    if (text.empty())
        return m_names->emptyAtom();
    if (text.size() != raw.size()) {
        if (const NameCacheEntry* kept = findKept(m_kept.names, m_nameRecent, text, readEnd(), set)) {
            m_namePlain = kept->plain;
            m_nameEntry = static_cast<uint8_t>(kept - m_kept.names);
            return kept->atom();
        }
        if (const int32_t index = indexName(text); index >= 0)
            return m_names->indexAtom(index, m_version);
    }
    const unsigned char first = static_cast<unsigned char>(text[0]);
    m_namePlain = first < 0x80 && first != 'o' && first != 'O' && first != '_';
    ScriptValue atom = internName(text);
    if (set.entries) {
        remember(set, atom, text.data(), static_cast<uint32_t>(text.size()), m_namePlain);
        m_nameEntry = static_cast<uint8_t>(set.entries + *set.recent - m_kept.names);
    }
    return atom;
}

ScriptValue ZdeStream::internName(std::string_view text)
{
    if (text.size() <= size_t(NameTable::kRecentNameBytes) && isSevenBit(text))
        return m_names->internSevenBitName(text.data(), static_cast<int32_t>(text.size()), m_version);
    if (isSevenBit(text)) {
        WideText wide(text);
        if (!wide.units())
            return m_names->emptyAtom();
        return m_names->internUnits(wide.units(), wide.length(), m_version);
    }
    std::string copy(text);
    return m_names->internName(copy.c_str(), m_version);
}

ScriptValue ZdeStream::readText(uint8_t marker)
{
    // Short texts repeat through a message: one string serves every value of the same text
    // (strings are values that nothing can tell apart). Kept texts hold no zero byte and
    // only 7-bit ones are kept.
    if (marker != kZdeLongString) {
        if (const NameCacheEntry* kept = takeKeptShort(m_kept.texts, m_textRecent))
            return kept->atom();
    }
    return readLongerText(marker);
}

ScriptValue ZdeStream::readLongerText(uint8_t marker)
{
    const std::string_view raw = m_buffer.readString(marker);
    KeptSet set;
    if (const NameCacheEntry* kept = findKept(m_kept.texts, m_textRecent, raw, readEnd(), set))
        return kept->atom();
    return readNewText(raw, set);
}

ScriptValue ZdeStream::readNewText(std::string_view raw, KeptSet set)
{
    ScriptValue out;
    // The common text, 7-bit bytes without a zero, is widened straight into its string.
    if (!raw.empty() && raw.size() <= size_t(ScriptString::kMaxLength)) {
        if (ScriptString* s = ScriptString::createSevenBit(m_host->stringCollector(), raw.data(),
                                                           static_cast<int32_t>(raw.size()), m_version < 6)) {
            out.setStringRef(ScriptStringRef(s));
            if (set.entries)
                remember(set, out, raw.data(), static_cast<uint32_t>(raw.size()));
            return out;
        }
    }
    const std::string_view text = cutAtZero(raw);
    if (!text.empty() && isSevenBit(text) && text.size() <= size_t(ScriptString::kMaxLength))
        return newSevenBitText(raw, text, set);
    // The empty text, and texts of 8-bit bytes decoded by the running version.
    if (text.empty()) {
        out.setStringRef(ScriptStringRef(m_host->emptyString()));
        return out;
    }
    std::string copy(text);
    ScriptStringRef ref = ScriptStringRef::fromText(m_host, copy.c_str(), m_version);
    out.setStringRef(ref ? ref : ScriptStringRef(m_host->emptyString()));
    return out;
}

ScriptValue ZdeStream::newSevenBitText(std::string_view raw, std::string_view text, KeptSet set)
{
    // A text cut short at a zero byte may be kept under its shorter bytes.
    if (text.size() != raw.size()) {
        if (const NameCacheEntry* kept = findKept(m_kept.texts, m_textRecent, text, readEnd(), set))
            return kept->atom();
    }
    ScriptString* s = ScriptString::createSevenBit(m_host->stringCollector(), text.data(),
                                                   static_cast<int32_t>(text.size()), m_version < 6);
    ScriptValue out;
    out.setStringRef(ScriptStringRef(s ? s : m_host->emptyString()));
    if (set.entries && s)
        remember(set, out, text.data(), static_cast<uint32_t>(text.size()));
    return out;
}

bool ZdeStream::makeInstance(ScriptObject* object, ClassCache& entry, NameTable::KnownName className,
                             const ScriptObject::FreshStore& context)
{
    // What NativeRegistry::makeInstanceOf does, with the class and its prototype looked up
    // once for the many objects of a message.
    if (!entry.looked) {
        entry.looked = true;
        entry.accessorsKnown = false;
        entry.classObject = nullptr;
        ScriptObject* global = m_services ? m_services->global() : nullptr;
        PropertySlot* classSlot = global ? global->findSlotExact(m_names->knownAtom(className)) : nullptr;
        if (classSlot && classSlot->value.isObject()) {
            ScriptObject* classObject = classSlot->value.object();
            if (PropertySlot* prototype = classObject->findSlotExact(m_atoms[kPrototype])) {
                entry.classObject = classObject;
                entry.prototype = prototype->value;
                // What a store of each does to the values, asked once (no script runs until
                // the entry is looked up again).
                ScriptValue kept;
                kept.setObject(classObject);
                bool valuesPlain = kept.word == ScriptValue::fromPointer(classObject, kTypeObject).word;
                if (entry.prototype.tag() == kTypeObject) {
                    kept.setObject(entry.prototype.object());
                    valuesPlain = valuesPlain && kept.word == entry.prototype.word;
                }
                entry.instance = ScriptObject::freshInstance(m_atoms[kConstructor],
                                                             ScriptValue::fromPointer(classObject, kTypeObject),
                                                             m_atoms[kProto], entry.prototype, m_host, valuesPlain);
            }
        }
    }
    if (!entry.classObject)
        return false;
    // A fresh object has no prototype yet, so no inherited setter to look for.
    const PropertySlot* proto = object->storeFreshInstance(entry.instance, context);
    // The store keeps the object itself (no clip reference stands for it, and it is not
    // refused to the running code).
    return proto && proto->value.word == entry.prototype.word;
}

[[gnu::always_inline]] inline void ZdeStream::freshContext(ScriptObject* object, ScriptObject::FreshStore& context)
{
    // The host's answers (access to the object, the case rule, the script version) depend
    // on the object's host and creating context, its clip (none for an object just made)
    // and the running code and movie, which change only when script runs: every chance
    // script has while reading counts in m_constructorsRun, and one stream reads one
    // message. (Filled in place: a context returned would be copied in wider loads than
    // its fields were stored with, which waits for the stores.)
    if (m_freshKnown && m_freshRun == m_constructorsRun && object->creatingContext() == m_freshOwner &&
        object->host() == m_fresh.host && m_fresh.host) [[likely]] {
        context = object->freshStoreContextLike(m_fresh);
        return;
    }
    askFreshContext(object, context);
}

void ZdeStream::askFreshContext(ScriptObject* object, ScriptObject::FreshStore& context)
{
    context = object->freshStoreContext();
    m_fresh = context;
    m_freshOwner = object->creatingContext();
    m_freshRun = m_constructorsRun;
    m_freshKnown = true;
}

ScriptObject* ZdeStream::newArray(uint32_t length, uint32_t elementBytes, ScriptObject::FreshStore& context,
                                  bool& instance)
{
    instance = false;
    if (length > 0x7FFFFFFF) {
        ScriptObject* array = m_host->newArray();
        if (array) {
            array->setSlot(m_atoms[kLength], ScriptValue::fromDouble(length, m_host), kDontEnum | kDontDelete);
            context = array->freshStoreContext();
        }
        return array;
    }
    // The host's newArray and then the length, with room for the elements declared (but
    // never for more than the bytes left could hold: each element takes at least
    // elementBytes) and the Array class looked up once.
    const uint32_t room = std::min<uint32_t>(length, m_buffer.remaining() / elementBytes);
    ScriptObject* array = m_host->newObject(room + 3);
    if (!array)
        return nullptr;
    freshContext(array, context);
    // The length is stored before the object becomes an Array, whose rules would look for
    // the length it does not have yet.
    array->storeFreshValue(m_atoms[kLength], ScriptValue::fromInt(static_cast<int32_t>(length), m_host),
                           kDontEnum | kDontDelete, context, true, false);
    array->setKind(kKindArray);
    instance = makeInstance(array, m_arrayClass, NameTable::kKnownArray, context);
    // The elements that follow compare with the length just stored.
    array->learnFreshLength(m_atoms[kLength], context);
    return array;
}

void ZdeStream::forgetClasses()
{
    endBuild();
    m_objectClass.looked = false;
    m_arrayClass.looked = false;
    ++m_constructorsRun;
}

[[gnu::always_inline]] inline bool ZdeStream::chainHoldsAccessors(ScriptObject* object, ClassCache* entry,
                                                                  const ScriptObject::FreshStore& context)
{
    // (An entry's answer is known only while it has a class and a prototype object.)
    if (entry && entry->accessorsKnown && context.allowed) [[likely]]
        return entry->accessors;
    return chainHoldsAccessorsFully(object, entry, context);
}

bool ZdeStream::chainHoldsAccessorsFully(ScriptObject* object, ClassCache* entry,
                                         const ScriptObject::FreshStore& context)
{
    // Objects made instances through a cache entry (its prototype stored as their
    // `__proto__`, which they may see: proto() gives it) have its prototype, whose chain is
    // walked once per entry (entries are looked up again after script ran).
    ScriptObject* prototype = entry && context.allowed && entry->classObject &&
                                      entry->prototype.tag() == kTypeObject
                                  ? entry->prototype.object()
                                  : nullptr;
    if (!prototype)
        return object->prototypesHoldAccessors();
    if (!entry->accessorsKnown) {
        const ScriptValue protoAtom = m_host->nameTable()->protoAtom();
        // What prototypesHoldAccessors walks from an object whose prototype this is.
        entry->accessors = false;
        int depth = 0;
        for (ScriptObject* p = prototype; p; p = p->proto(protoAtom)) {
            if (++depth > ScriptObject::kMaxPrototypeDepth || (p->flags() & ScriptObject::kHasGetterSetter)) {
                entry->accessors = true;
                break;
            }
        }
        entry->accessorsKnown = true;
    }
    return entry->accessors;
}

std::string ZdeStream::documentMarkup(ScriptObject* document)
{
    // The document's text conversion, in the bytes a text of the stream's version takes.
    XmlNode* node = XmlNode::fromObject(document);
    if (!node)
        return {};
    XmlScope scope{m_host, m_services, m_version};
    std::u16string units;
    node->write(scope, units);
    const int32_t n = static_cast<int32_t>(std::min<size_t>(units.size(), kMaxMessageBytes));
    if (m_version >= 6) {
        std::string bytes(static_cast<size_t>(utf16ToUtf8(units.data(), n, nullptr, 0)), '\0');
        utf16ToUtf8(units.data(), n, bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }
    units.resize(static_cast<size_t>(n));
    char* utf8 = newTextFromUtf16(units.c_str(), false);
    char* ansi = utf8 ? utf8ToAnsi(utf8) : nullptr;
    std::string bytes = ansi ? std::string(ansi) : std::string();
    textFree(ansi);
    textFree(utf8);
    return bytes;
}

void ZdeStream::bindDocument(ScriptObject* object, std::string_view markup)
{
    // What the XML constructor does with a text: a new document bound to the object, with
    // the markup (decoded by the running version, cut at a zero byte) parsed into it.
    XmlScope scope{m_host, m_services, m_version};
    XmlNode* document = XmlNode::create(scope, kXmlElementNode, nullptr, true);
    if (!document)
        return;
    document->bind(object);
    const std::string text(cutAtZero(markup));
    if (!text.empty()) {
        ScriptString* units = ScriptStringRef::fromText(m_host, text.c_str(), m_version).get();
        if (units && !units->isEmpty())
            document->parse(scope, units->chars(), size_t(units->length()), m_services && m_services->useCodepage());
    }
    object->addNativeAccessors(kXmlDocumentAccessorNames, xmlDocumentAccessor, 0);
}

void ZdeStream::readDateOrXml(uint8_t marker, ScriptValue& out)
{
    // Rare values, kept out of readValue so that its common cases stay lean.
    switch (marker) {
    case kZdeDate: {
        const double time = m_buffer.readDouble();
        m_buffer.readU16();  // the writer's time zone; a date is a moment
        if (m_buffer.error())
            break;
        if (ScriptObject* date = m_host->newObject(0)) {
            NativeRegistry::makeInstanceOf(m_host, m_services, date, "Date", false);
            setDateTime(date, time);
            out = ScriptValue::fromPointer(date, kTypeObject);
        }
        break;
    }
    case kZdeXml: {
        std::string_view markup = m_buffer.readString(kZdeLongString);
        if (m_buffer.error())
            break;
        if (ScriptObject* xml = m_host->newObject(0)) {
            NativeRegistry::makeInstanceOf(m_host, m_services, xml, "XML", false);
            // A writer numbers the document as it numbers objects, so the reader enters it
            // in its table too: later references of the message keep their objects.
            addReference(xml);
            // Binding gives the object the document's accessors, and its conversions may run
            // script.
            forgetClasses();
            bindDocument(xml, markup);
            out = ScriptValue::fromPointer(xml, kTypeObject);
        }
        break;
    }
    default:
        break;
    }
}

[[gnu::always_inline]] inline int ZdeStream::readQuickValue(ScriptValue& out)
{
    // Numbers and kept short texts with their marker in one step (one move of the read
    // position, which the next value's bytes wait for).
    if (m_buffer.remaining() >= 9) [[likely]] {
        const uint8_t* p = m_buffer.bytes() + m_buffer.position();
        if (p[0] == kZdeNumber) {
            m_buffer.advance(9);
            out.setDouble(m_host, ZdeBuffer::loadDouble(p + 1));
            return kZdeNumber;
        }
        if (p[0] == kZdeString) {
            if (const NameCacheEntry* kept = takeKeptShort(m_kept.texts, m_textRecent, 1)) {
                out = kept->atom();
                return kZdeString;
            }
        }
    }
    return -1;
}

uint8_t ZdeStream::readValue(ScriptValue& out, int32_t depth, uint8_t nameEntry)
{
    out.makeUndefined();
    if (const int marker = readQuickValue(out); marker >= 0)
        return static_cast<uint8_t>(marker);
    return readOtherValue(out, depth, nameEntry);
}

uint8_t ZdeStream::readOtherValue(ScriptValue& out, int32_t depth, uint8_t nameEntry)
{
    const uint8_t marker = m_buffer.readU8();
    if (m_buffer.error())
        return marker;
    switch (marker) {
    case kZdeNumber:
        out.setDouble(m_host, m_buffer.readDouble());
        break;
    case kZdeBoolean:
        out.setBoolean(m_buffer.readU8() != 0);
        break;
    case kZdeString:
    case kZdeShortText:
    case kZdeLongString:
        out = readText(marker);
        break;
    case kZdeNull:
        out.setNull();
        break;
    case kZdeReference: {
        const uint16_t index = m_buffer.readU16();
        if (index < m_count && index < m_capacity && m_table[index].isObject())
            out = m_table[index];
        break;
    }
    case kZdeDate:
    case kZdeXml:
        readDateOrXml(marker, out);
        break;
    case kZdeObject:
    case kZdeEcmaArray:
    case kZdeStrictArray:
    case kZdeTypedObject:
        readObject(marker, out, depth, nameEntry);
        break;
    default:
        // Undefined, unsupported, the object end and markers without a body.
        break;
    }
    return marker;
}

[[gnu::flatten]] void ZdeStream::readObject(uint8_t marker, ScriptValue& out, int32_t depth, uint8_t nameEntry)
{
    if (depth >= kMaxDepth) {
        m_buffer.setError();
        return;
    }
    ensureAtoms();
    ScriptObject* object = nullptr;
    ScriptObject* typedClass = nullptr;
    // The class cache entry whose prototype the new object has (null: another chain).
    ClassCache* classEntry = nullptr;
    // What the host answers about the object, asked once.
    ScriptObject::FreshStore context;
    uint32_t length = 0;
    if (marker == kZdeEcmaArray || marker == kZdeStrictArray) {
        length = m_buffer.readU32();
        bool instance = false;
        object = newArray(length, marker == kZdeStrictArray ? 1 : 3, context, instance);
        classEntry = instance ? &m_arrayClass : nullptr;
        if (!object) {
            m_buffer.setError();
            return;
        }
    } else {
        std::string className;
        if (marker == kZdeTypedObject)
            className = cutAtZero(m_buffer.readString(kZdeString));
        const uint8_t guess = depth < kSizedDepths ? m_objectSlots[depth] : 0;
        object = m_host->newObject(guess ? guess : kFirstSizeGuess);
        if (!object) {
            m_buffer.setError();
            return;
        }
        freshContext(object, context);
        if (marker == kZdeTypedObject && m_services)
            typedClass = m_services->registeredClass(className.c_str());
        if (typedClass) {
            makeInstanceOfClass(object, typedClass, m_atoms[kConstructor], m_atoms[kPrototype], m_atoms[kProto]);
            context = object->freshStoreContext();
        } else if (marker == kZdeObject || m_version >= 8) {
            if (makeInstance(object, m_objectClass, NameTable::kKnownObject, context))
                classEntry = &m_objectClass;
        }
    }
    out = ScriptValue::fromPointer(object, kTypeObject);
    enterObject(object);

    // Nothing but this reader has seen the object: without a getter/setter on its
    // prototypes, members are stored without searching the chain for one on every store,
    // and what the host answers about the object is asked once. A member such as
    // `__proto__` may change the chain, and so may a class constructor (which may also
    // change what the host answers).
    uint32_t checkedAt = m_constructorsRun;
    bool plainStores = !chainHoldsAccessors(object, classEntry, context);
    // Until script runs, every object value read is a plain object this reader made.
    bool ownObjects = checkedAt == 0 && !writing();
    // Until script runs, the object holds only the names this reader stored: element names
    // above every one stored before are surely not held (see the member loop).
    bool ascending = !typedClass;
    // plainName: the name gives no name effects (none begins with '_', so the chain stays).
    auto store = [&](ScriptValue name, ScriptValue value, bool plainName, bool absent) __attribute__((always_inline)) {
        if (checkedAt != m_constructorsRun) {
            checkedAt = m_constructorsRun;
            plainStores = !object->prototypesHoldAccessors();
            context = object->freshStoreContext();
            ownObjects = false;
            ascending = absent = false;
        }
        if (!plainStores) {
            // A setter of the chain may run script, which may change the classes and what
            // the host answers: the caches are worked out again afterwards.
            forgetClasses();
            object->setSlot(name, value, 0);
            return;
        }
        object->storeFreshValue(name, value, 0, context, plainName, ownObjects, absent);
        if (plainName)
            return;
        ScriptString* text = name.getString();
        if (text && text->length() > 0 && text->chars()[0] == u'_')
            plainStores = !object->prototypesHoldAccessors();
    };
    if (marker == kZdeStrictArray) {
        NameTable* names = m_host->nameTable();
        for (uint32_t i = 0; i < length && i <= 0x7FFFFFFF && !m_buffer.error(); ++i) {
            ScriptValue element;
            readValue(element, depth + 1);
            if (m_buffer.error())
                break;
            // The elements come in order after no other element.
            store(names->indexAtom(static_cast<int32_t>(i), m_version), element, true, ascending);
        }
        return;
    }
    // The names are guessed from the entries of the names read before: the first from the
    // object last read under the same name (or at the same depth), each next one from the
    // name that followed the one before last time.
    uint8_t* const firstName = depth < kSizedDepths ? &m_firstNames[depth] : nullptr;
    uint8_t guess = nameEntry < kNameCacheSize ? m_kept.names[nameEntry].child : kNoEntry;
    if (guess == kNoEntry && firstName)
        guess = *firstName;
    uint8_t previous = kNoEntry;
    int32_t nextIndex = -1;
    bool first = true;
    // Names of the name cache are no element names from kKeptIndexNames on; names outside
    // it are such element names (m_nameIndex: the index) or others. While every name
    // outside the cache was an element name above the one before, the next such name is
    // held by no slot yet.
    int32_t lastIndex = -1;
    while (!m_buffer.error()) {
        ScriptValue name = readGuessedName(guess, nextIndex);
        const bool plainName = m_namePlain;
        const uint8_t entry = m_nameEntry;
        bool absent = false;
        if (entry == kNoEntry) {
            absent = ascending && m_nameIndex > lastIndex;
            ascending = absent;
            lastIndex = m_nameIndex;
            // A long array's index entry is brought in while its element is read.
            if (SlotIndex* index = object->slotIndex(); index && absent)
                index->prefetch(atomString(name));
        }
        if (entry != guess) {
            if (!first) {
                if (previous < kNameCacheSize)
                    m_kept.names[previous].next = entry;
            } else {
                if (nameEntry < kNameCacheSize)
                    m_kept.names[nameEntry].child = entry;
                if (firstName)
                    *firstName = entry;
            }
        }
        if (entry == kEndEntry && m_buffer.remaining() && m_buffer.bytes()[m_buffer.position()] == kZdeObjectEnd) {
            // The end marker after the end name (what readValue would read and stop at).
            m_buffer.advance(1);
            break;
        }
        first = false;
        previous = entry;
        guess = entry < kNameCacheSize ? m_kept.names[entry].next : kNoEntry;
        nextIndex = entry == kNoEntry && m_nameIndex >= 0 && m_nameIndex < 0x7FFFFFFF ? m_nameIndex + 1 : -1;
        ScriptValue value;
        if (readQuickValue(value) < 0 && readOtherValue(value, depth + 1, entry) == kZdeObjectEnd)
            break;
        store(name, value, plainName, absent);
    }
    if (depth < kSizedDepths)
        m_objectSlots[depth] = static_cast<uint8_t>(std::min(object->slotCount(), kMaxSizeGuess));
    if (typedClass && !m_buffer.error()) {
        // The constructor's actions may change the global classes.
        forgetClasses();
        m_host->callFunction(typedClass, object, nullptr, 0);
    }
}

// ---- Shared-object records ------------------------------------------------------------

bool ZdeStream::writeSharedData(ZdeSharedData& shared, bool reset)
{
    if (!shared.data)
        return false;
    m_buffer.writeU32(shared.version);
    addReference(shared.data);
    bool wrote = false;
    SlotIterator slots(shared.data, false);
    while (PropertySlot* slot = slots.next()) {
        const bool hidden = slot->attributes() & kDontEnum;
        if ((hidden && !slot->value.isUndefined()) || holdsFunction(*slot))
            continue;
        writeText(slot->atom(), false);
        startValue();
        writeValue(slot->value, 1);
        m_buffer.writeU8(shared.localObject ? 0 : slot->storeFlags());
        wrote = true;
    }
    if (reset)
        resetReferences();
    return wrote;
}

void ZdeStream::readSharedData(ZdeSharedData& shared, uint32_t end, bool reset)
{
    if (!shared.data)
        return;
    shared.version = m_buffer.readU32();
    addReference(shared.data);
    while (m_buffer.position() < end && !m_buffer.error()) {
        ScriptValue name = readName();
        ScriptValue value;
        if (readBuiltValue(value, 1) == kZdeObjectEnd)
            break;
        const uint8_t state = m_buffer.readU8();
        if (m_buffer.error())
            break;
        if (!shared.localObject && (state & 1))
            shared.changed = true;
        if (PropertySlot* slot = shared.data->setSlot(name, value, 0))
            slot->setStoreFlags((state & 3) ? 1 : 0);
    }
    if (reset)
        resetReferences();
}

bool ZdeStream::writeSharedChanges(ZdeSharedData& shared, bool reset)
{
    if (!shared.data)
        return false;
    // Slots are marked sent only once the whole message is written: a message that fails
    // (the buffer's error flag) is not sent, so every change in it stays to be sent.
    std::vector<PropertySlot*> written;
    SlotIterator slots(shared.data, false);
    while (PropertySlot* slot = slots.next()) {
        const bool hidden = slot->attributes() & kDontEnum;
        if ((hidden && !slot->value.isUndefined()) || holdsFunction(*slot))
            continue;
        if (!slot->storeFlagBit0() || slot->storeFlagBit1())
            continue;
        const bool deleted = slot->value.isNullOrUndefined();
        m_buffer.writeU8(deleted ? kDeleteEvent : kChangeEvent);
        const uint32_t lengthAt = m_buffer.position();
        m_buffer.writeU32(0);
        writeText(slot->atom(), false);
        if (!deleted) {
            startValue();
            writeValue(slot->value, 1);
        }
        if (reset)
            resetReferences();
        if (m_buffer.error())
            return false;
        m_buffer.patchU32(lengthAt, m_buffer.position() - lengthAt - 4);
        written.push_back(slot);
    }
    // Writing changes no slot of data, so the slots gathered are still its own.
    for (PropertySlot* slot : written)
        slot->setStoreFlags(2);
    return !written.empty();
}

}  // namespace vx
