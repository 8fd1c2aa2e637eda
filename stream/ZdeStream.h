#pragma once

// ZDE values: one script value at a time, each behind its one-byte type marker (ZdeType),
// with a table of the objects met so far so that an object written twice, or holding
// itself, is written once and referred to by its index afterwards.
//
// A stream either writes (its buffer owns the bytes, which callers copy into a message or
// a file) or reads borrowed bytes. The transfer operations do whichever the stream's
// direction asks: writing takes the value given, reading fills it in.
//
// Objects are numbered in the order they are first met, from 0. A writing stream marks
// each with its index (`ScriptObject::setWriteMark`) and trusts a mark only when its table
// holds the object at that index, so that streams writing at once never take each other's
// numbers; `resetReferences` gives every object of the table its -1 back and releases the
// table's references (a writer's: a reader's table keeps what it read from the collector
// as a scanned root, without counting it). Values of one message normally share one table.
//
// Limits (the format itself has none): objects nest at most kMaxDepth deep; a reader
// meeting deeper data stops with the error flag set, and so does a writer. A reference
// is a u16, so a writer refers back only to the first 65,536 objects and writes later
// ones again in full (the reader numbers them the same way), and a reader
// keeps only those 65,536 in its table. A message grows to at most kMaxMessageBytes: a
// writer that would pass it (a strict array of a huge length is a value per index, holes
// included) stops writing and sets its buffer's error flag, which senders test.

#include "runtime/ScanRoot.h"
#include "script/NameTable.h"
#include "script/NativeRegistry.h"
#include "script/ScriptObject.h"
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"
#include "stream/ZdeBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class ScriptObject;
struct PropertySlot;

// A named value in transit: the slot a member is read into, or written from.
struct ZdeMember {
    ScriptValue name;   // an atom (undefined: no name)
    ScriptValue value;
    uint8_t storeFlags = 0;
};

// What the shared-object records carry of a shared object; the shared objects own these
// fields, the stream only reads and writes them.
struct ZdeSharedData {
    ScriptObject* data = nullptr;  // the shared object's `data` object
    uint32_t version = 0;          // its data version counter
    // A local object (flag bit of value 4): members are written with store state 0 and a
    // read member does not mark the object changed.
    bool localObject = false;
    bool changed = false;          // set by a read member still to be sent
};

class ZdeStream {
public:
    static constexpr int32_t kMaxDepth = 1024;
    static constexpr uint32_t kReferenceGrowth = 1024;
    // A reader's first table has room for the objects the bytes left can hold (each takes
    // at least kLeastObjectBytes: a marker, the empty name and the end marker), from
    // kLeastReferences up to kReferenceGrowth, so that a short message does not make room
    // for a thousand.
    static constexpr uint32_t kLeastObjectBytes = 4;
    static constexpr uint32_t kLeastReferences = 16;
    static constexpr uint32_t kInlineReferences = kLeastReferences;
    static constexpr uint32_t kMaxReferences = 65536;
    static constexpr uint32_t kMaxMessageBytes = 128u << 20;

    // A writing stream; with strictArrays, dense Arrays go as strict arrays (marker 10).
    ZdeStream(ScriptHost* host, NativeServices* services, bool strictArrays);
    // A reading stream over the caller's bytes (they must outlive the stream).
    ZdeStream(const uint8_t* bytes, uint32_t length, ScriptHost* host, NativeServices* services,
              bool strictArrays = false);
    ~ZdeStream();
    ZdeStream(const ZdeStream&) = delete;
    ZdeStream& operator=(const ZdeStream&) = delete;

    bool writing() const { return m_buffer.owns(); }
    ZdeBuffer& buffer() { return m_buffer; }
    bool strictArrays() const { return m_strictArrays; }

    // One value, with its name first when withName is set (the atom's text as a short
    // string; a name read is interned with the running movie's version). Returns the marker
    // written or read.
    uint8_t transferValue(ZdeMember& member, bool withName);
    uint8_t transferName(ZdeMember& member);
    // One value without a name (read values are plain copies: the caller stores them);
    // afterwards the table is reset when asked.
    uint8_t transferTopLevel(ScriptValue& value, bool reset);
    // Writes a message's values one after another, sharing one reference table.
    void writeValues(const ScriptValue* values, int32_t count);
    // The same for a named member.
    uint8_t transferMember(ZdeMember& member, bool reset);
    void resetReferences();
    uint32_t referenceCount() const { return m_count; }

    // ---- Shared-object records (the data object must be an object) ----
    // The data version, then every own member of data (hidden ones only when they hold
    // undefined, functions never) with a store-state byte after each. True when a member
    // was written.
    bool writeSharedData(ZdeSharedData& shared, bool reset);
    // The reverse, up to the byte offset end (or a closing object end). Members keep state
    // 1 when they were stored changed or sent, else 0.
    void readSharedData(ZdeSharedData& shared, uint32_t end, bool reset);
    // Change records for every member changed and not yet sent, each then marked sent:
    // event 3 (name and value) or 10 (deleted: name alone), each with a u32 length. True
    // when a record was written.
    bool writeSharedChanges(ZdeSharedData& shared, bool reset);

    // True when an own slot of array that is not hidden and holds no function has a name
    // other than decimal digits.
    static bool hasNonIndexNames(ScriptObject* array);

private:
    // ---- Writing ----
    // Before each value written from outside: what was learnt while writing the previous
    // one (silent prototypes, host answers) is forgotten, as script may have run since.
    void startValue();
    // Code that may run script was called: the host's answers are asked again.
    void forgetHostAnswers() { m_askedHost = nullptr; }
    // The host's activeMovieVersion, asked once per value written.
    int32_t activeVersion(ScriptHost* host);
    // Whether the object is in this stream's table (its mark is this stream's).
    bool numbered(ScriptObject* object) const;
    uint8_t writeValue(ScriptValue value, int32_t depth);
    // writeValue of an object value.
    uint8_t writeObjectValue(ScriptObject* object, int32_t depth);
    // A member's value (its cell followed): numbers and texts here, the rest by writeValue.
    void writeMemberValue(ScriptValue value, int32_t depth);
    uint8_t markerOfObject(ScriptObject* object, ScriptObject*& typedClass);
    void writeObject(ScriptObject* object, uint8_t marker, ScriptObject* typedClass, int32_t depth);
    void writeMembers(ScriptObject* object, int32_t depth);
    // Puts the names writeMembers wrote from the object's own slots on m_written.
    void stackWrittenNames(ScriptObject* object);
    void writeStrictElements(ScriptObject* array, int32_t length, int32_t depth);
    void writeUndefinedRun(uint32_t count);
    int32_t arrayLength(ScriptObject* array);
    struct SilentPrototype {
        ScriptObject* object;
        ScriptObject* next;  // its prototype
    };
    // The prototype's entry when it has no member to write (null otherwise); learned on
    // the first meeting.
    const SilentPrototype* silentPrototype(ScriptObject* prototype);
    const SilentPrototype* learnSilentPrototype(ScriptObject* prototype);
    void writeText(ScriptString* text, bool isValue);
    // The general way of writeText (n units): texts cut at a zero, 8-bit ones converted.
    void writeTextInFull(const char16_t* units, int32_t n, bool isValue);
    void writeAtomName(ScriptValue atom);
    // The kept bytes of a name written recently; false when none are kept.
    bool writeKeptName(ScriptString* name);
    // A name whose bytes are not kept: written, then kept.
    void writeNewName(ScriptString* name);
    // ---- Reading ----
    // nameEntry: the name cache entry of the member name the value is read for (see
    // NameCacheEntry::child), or kNoEntry.
    uint8_t readValue(ScriptValue& out, int32_t depth, uint8_t nameEntry = kNoEntry);
    // readValue's number or kept short text, when the next value is one: its marker (-1:
    // nothing read).
    int readQuickValue(ScriptValue& out);
    // readValue past readQuickValue (out undefined, the read position at the marker).
    uint8_t readOtherValue(ScriptValue& out, int32_t depth, uint8_t nameEntry);
    [[gnu::noinline]] void readDateOrXml(uint8_t marker, ScriptValue& out);
    // An XML document's markup as the bytes of a text of the stream's version, and a new
    // document of the markup bound to a fresh object.
    std::string documentMarkup(ScriptObject* document);
    void bindDocument(ScriptObject* object, std::string_view markup);
    void readObject(uint8_t marker, ScriptValue& out, int32_t depth, uint8_t nameEntry);
    ScriptValue readText(uint8_t marker);
    struct KeptSet;
    // readText and readName past their shortcut.
    [[gnu::noinline]] ScriptValue readLongerText(uint8_t marker);
    [[gnu::noinline]] ScriptValue readLongerName();
    // The ends of readText and readName for bytes not kept (set: the set they go to).
    [[gnu::noinline]] ScriptValue readNewText(std::string_view raw, KeptSet set);
    [[gnu::noinline]] ScriptValue readNewName(std::string_view raw, KeptSet set);
    // A new string of a 7-bit text (raw cut at its first zero byte), kept in the text cache.
    ScriptValue newSevenBitText(std::string_view raw, std::string_view text, KeptSet set);
    // The atom of the next member name; m_namePlain tells whether the name surely gives no
    // name effects (its text begins with none of 'o', 'O' and '_').
    ScriptValue readName();
    // readName with a guess of the name's cache entry (kEndEntry: the end of the object):
    // when the bytes at the read position are the guessed entry's, they are taken without
    // hashing them. Both leave the entry the name was found in (or kEndEntry, or kNoEntry:
    // none) in m_nameEntry. Without a guessed entry, index (from kKeptIndexNames; -1: none)
    // is the element index the name is guessed to be.
    ScriptValue readGuessedName(uint8_t guess, int32_t index);
    struct ClassCache;
    // True when the object got the class's prototype as its `__proto__`.
    bool makeInstance(ScriptObject* object, ClassCache& entry, NameTable::KnownName className,
                      const ScriptObject::FreshStore& context);
    // An Array of the declared length; elementBytes: the fewest bytes an element takes.
    // context: what the host answers about the new array; instance: whether it got the
    // Array class's prototype through m_arrayClass.
    ScriptObject* newArray(uint32_t length, uint32_t elementBytes, ScriptObject::FreshStore& context,
                           bool& instance);
    // Whether a prototype of the fresh object holds a getter/setter pair (as
    // prototypesHoldAccessors answers); entry: the class whose prototype the object got
    // (null: another chain), whose answer is kept.
    bool chainHoldsAccessors(ScriptObject* object, ClassCache* entry, const ScriptObject::FreshStore& context);
    [[gnu::noinline]] bool chainHoldsAccessorsFully(ScriptObject* object, ClassCache* entry,
                                                    const ScriptObject::FreshStore& context);
    // Called before script or natives run that may change the classes and their
    // prototypes: the caches are worked out again afterwards, and the read under way stops
    // being a build on the collector.
    void forgetClasses();
    // readValue as a build on the collector while no script has run.
    uint8_t readBuiltValue(ScriptValue& out, int32_t depth);
    // Ends the read's build on the collector, if one is under way.
    void endBuild();
    // object->freshStoreContext() for an object this reader just made: asked of the host
    // once for the objects of one creating context while nothing runs.
    void freshContext(ScriptObject* object, ScriptObject::FreshStore& context);
    // freshContext asking the host.
    [[gnu::noinline]] void askFreshContext(ScriptObject* object, ScriptObject::FreshStore& context);
    ScriptValue internName(std::string_view text);
    // ---- The reference table ----
    void addReference(ScriptObject* object);
    // addReference, inline while the table has room.
    void enterObject(ScriptObject* object);
    void ensureAtoms();
    ScriptObject* classOf(ScriptObject* object);

    ZdeBuffer m_buffer;
    ScriptHost* m_host;
    NameTable* m_names;  // the host's, looked up once
    NativeServices* m_services;
    bool m_strictArrays;
    int32_t m_version;
    ScriptValue* m_table = nullptr;  // object values in plain memory (a scanned root; a writer's counted)
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    std::unique_ptr<ScanRoot> m_tableRoot;
    ScriptValue m_atoms[6];          // names the stream looks up often (the name table keeps them)
    bool m_atomsKnown = false;
    // Recently read member names and their atoms; while writing, recently written ones
    // with the bytes written for them (the u16 length, then the text).
    // Sets of two entries chosen by a hash, so that two texts of one hash both stay; each
    // set remembers which of its entries was used last.
    static constexpr uint32_t kNameCacheSize = 128;
    static constexpr uint8_t kCacheWays = 2;  // findKept looks at both
    static constexpr uint32_t kCacheSets = kNameCacheSize / kCacheWays;
    // Element names below this are kept beside the member names.
    static constexpr int32_t kKeptIndexNames = 16;
    // Entries are named by their index in m_kept.names; these two name no entry.
    static constexpr uint8_t kNoEntry = 0xFF;
    static constexpr uint8_t kEndEntry = 0xFE;  // the empty name that ends an object
    // All zero is an empty entry (no text has length 0 and no atom's word is 0): a writer
    // clears its caches at once when it is made, a reader each set when it first fills it
    // (kUnfilledSet). What an entry holds besides is read only once remember has filled it
    // in.
    struct NameCacheEntry {
        uintptr_t atomWord;  // the atom (a name) or the string (a text)
        uint32_t length;
        bool plain;  // read names: the name gives no name effects (see readName)
        // Read names: the entry of the name that followed this one in the object read
        // last, and of the first name of the object last read as this name's value
        // (objects of one shape repeat through a message, so their names are guessed).
        uint8_t next;
        uint8_t child;
        char bytes[28];
        ScriptValue atom() const { return ScriptValue(atomWord); }
    };
    struct KeptSet {
        NameCacheEntry* entries = nullptr;
        uint8_t* recent = nullptr;
    };
    static KeptSet keptSet(NameCacheEntry* cache, uint8_t* recent, uint32_t hash);
    // The way of the set whose entry holds n bytes (1 to 28) beginning with the eight of
    // head (zero past n), or -1.
    static int keptWay(const NameCacheEntry* entries, uint64_t head, size_t n);
    // The set of a name being written (kept by its atom).
    KeptSet writtenNameSet(ScriptString* name);
    // The kept entry of exactly these bytes (then the set's last used), or null; set: the
    // set they belong to (none when too long or empty to be kept). The bytes lie in the
    // buffer being read, which holds readable bytes up to end.
    static const NameCacheEntry* findKept(NameCacheEntry* cache, uint8_t* recent, std::string_view bytes,
                                          const char* end, KeptSet& set);
    // The kept entry of the text of 1 to 8 bytes (with its u16 length) at the read
    // position, read past; null (nothing read) when it is not kept, or other, or too near
    // the end for the shortcut.
    // skip: bytes before the length (a marker), read past too on a match.
    const NameCacheEntry* takeKeptShort(NameCacheEntry* cache, uint8_t* recent, uint32_t skip = 0);
    // The end of the bytes being read.
    const char* readEnd() const
    {
        return reinterpret_cast<const char*>(m_buffer.bytes()) + m_buffer.capacity();
    }
    void remember(KeptSet set, ScriptValue value, const char* bytes, uint32_t length, bool plain = false);
    struct KeptEntries {
        NameCacheEntry names[kNameCacheSize];
        // Recently read short texts and their strings.
        NameCacheEntry texts[kNameCacheSize];
        // A reader's first reference table, while its message can hold no more objects.
        ScriptValue references[kInlineReferences];
    };
    KeptEntries m_kept;
    // A reader's sets not filled yet (their entries not emptied) have this as their last
    // used way; a writer's are emptied when it is made.
    static constexpr uint8_t kUnfilledSet = 0xFF;
    uint8_t m_nameRecent[kCacheSets] = {};
    uint8_t m_textRecent[kCacheSets] = {};
    // The kept atoms and strings are traced (the bytes beside them hold no pointers), and
    // so is a reader's first reference table.
    ScanRoot m_keptRoot;
    // Names of the objects being written (atoms their slots hold, so not traced here).
    std::vector<ScriptString*> m_written;
    // Elements of the strict arrays being written, by index: where each slot was and its
    // name (an atom the array's slot holds, so not traced here).
    struct Element {
        uint32_t index;
        uint32_t position;
        ScriptString* atom;
    };
    std::vector<Element> m_elements;
    // Object and its prototype while reading (looked up again after a class constructor
    // ran; the global object holds them meanwhile).
    struct ClassCache {
        bool looked = false;
        bool accessorsKnown = false;
        bool accessors = false;
        ScriptObject* classObject = nullptr;
        ScriptValue prototype;
        // The stores of an instance's `constructor` and `__proto__`, worked out once.
        ScriptObject::FreshInstance instance;
    };
    ClassCache m_objectClass;
    ClassCache m_arrayClass;
    // What the host answered about the last fresh object asked (see freshContext).
    ScriptObject::FreshStore m_fresh;
    const SecurityContext* m_freshOwner = nullptr;
    uint32_t m_freshRun = 0;
    bool m_freshKnown = false;
    // Class constructors run (typed objects) and XML documents bound while reading; a
    // prototype may have got a getter/setter pair meanwhile.
    uint32_t m_constructorsRun = 0;
    // The collector the read under way is a build on (null: none).
    GC* m_building = nullptr;
    // The slots the last object (not array) read at each of the first nesting depths ended
    // with: the next one there is made with room for as many (a guess: objects of one shape
    // sit at one depth of a message).
    static constexpr int32_t kSizedDepths = 16;
    static constexpr uint32_t kMaxSizeGuess = 32;
    // Without a guess (the first object at a depth, or one deeper than kSizedDepths): room
    // for an instance's `constructor` and `__proto__` and a few members, all in the
    // object's own block.
    static constexpr uint32_t kFirstSizeGuess = ScriptObject::kInlineSlotLimit;
    uint8_t m_objectSlots[kSizedDepths] = {};
    // What readName tells of the name it returned last.
    bool m_namePlain = false;
    uint8_t m_nameEntry = kNoEntry;
    // With m_nameEntry kNoEntry: the element index the name was, from kKeptIndexNames (-1:
    // none).
    int32_t m_nameIndex = -1;
    // The entry of the first name of the object read last at each of the first depths.
    uint8_t m_firstNames[kSizedDepths];
    // Prototypes met while writing the current value that have no member to write.
    static constexpr size_t kSilentPrototypeLimit = 16;
    std::vector<SilentPrototype> m_silentPrototypes;
    // The host asked for its active movie version while writing the current value (null:
    // none), and its answer.
    ScriptHost* m_askedHost = nullptr;
    int32_t m_askedVersion = 0;
};

}  // namespace vx
