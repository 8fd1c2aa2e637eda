#pragma once

// The collected object of the script language: an ordered array of named property slots
// (with a hash index once it holds more than eight), a prototype link kept through the
// `__proto__` member, a kind byte naming the built-in class that made it, the security
// contexts it was made under, and a side record for what only some objects need.
//
// Objects are counted (CountedObject): the counted base sits at the start of the record, so
// an object value's pointer is the counted record's pointer.

#include "movie/records/SecurityContext.h"
#include "runtime/GC.h"
#include "script/PropertySlot.h"
#include "script/ScriptHost.h"
#include "script/ScriptValue.h"
#include "script/SlotIndex.h"

#include <cstdint>

namespace vx {

class AtomTable;
class ClipReference;
class ObjectReference;
struct SecurityContext;
class ScriptFunction;
class Timeline;
struct NativeCall;

using NativeDispatcher = void (*)(NativeCall& call);
using NativeRelease = void (*)(class ScriptObject* object, intptr_t nativeData);

// Built-in classes as the kind byte records them.
enum ObjectKind : uint8_t {
    kKindPlain = 0,
    kKindTextField = 2,
    kKindButton = 3,
    kKindNumber = 4,
    kKindBoolean = 5,
    kKindString = 6,
    kKindArray = 7,
    kKindDate = 8,
    kKindSound = 9,
};

// The words that only some objects need. Every object starts on one shared default record
// and gets a private copy on the first write of any word.
struct NativeRecord {
    int32_t serialId = -1;
    uint32_t soundWord = 0;
    AtomTable* hookTable = nullptr;
    ScriptValue boundName;
    ClipReference* clipReference = nullptr;
    ObjectReference* weakReference = nullptr;
    char* registeredName = nullptr;      // textAlloc copy
    NativeDispatcher dispatcher = nullptr;
    NativeRelease release = nullptr;
    intptr_t nativeData = 0;
    void* sharedOwnerList = nullptr;
    ScriptValue* interfaces = nullptr;   // collected block: a count word, then the values

    static const NativeRecord* shared();
};

// One hooked name of an object: its watcher (`watch`) and its getter/setter pair
// (`addProperty`). A collected block; its value words hold references.
struct HookRecord {
    ScriptValue watcher;
    ScriptValue watchData;
    ScriptValue getter;
    ScriptValue setter;
    uint8_t depth;  // running calls of its watcher or setter (version 7 and above)
    uint8_t busy;   // a watcher or setter of older code is running
};

class ScriptObject : public CountedObject {
public:
    // Flags byte.
    static constexpr uint8_t kHasGetterSetter = 0x01;
    static constexpr uint8_t kNativeAccessorsInstalled = 0x02;
    static constexpr uint8_t kHasResolve = 0x04;
    // Arrays longer than this that hold few of their elements shift only what they hold.
    static constexpr int32_t kDenseShiftLimit = 1 << 20;
    // Prototype walks stop here and end the running scripts.
    static constexpr int kMaxPrototypeDepth = 256;

    // A plain object with room for max(4, capacity) slots (and its slot index at once when
    // that is more than eight); null when memory is exhausted. Room for up to
    // kInlineSlotLimit slots comes in the object's own block, right after its record, until
    // the object outgrows it and its slots move to a block of their own.
    static ScriptObject* create(GC* gc, uint32_t capacity);
    static constexpr uint32_t kInlineSlotLimit = 8;
    ~ScriptObject() override;

    // The object's kind of callable: a native dispatcher makes a plain object callable.
    virtual bool isFunction() const { return native()->dispatcher != nullptr; }
    // The movie clip the object stands for; null but for clip objects.
    virtual Timeline* clip() const { return nullptr; }
    // The object as a function defined in script; null for every other object.
    virtual ScriptFunction* asScriptFunction() { return nullptr; }

    // The host of the collector the object lives on (null when it has none).
    // An object's page begins with its collector, so this is a load, not a heap search.
    ScriptHost* host() const
    {
        GC* gc = GC::ofObject(this);
        return gc ? static_cast<ScriptHost*>(gc->owner()) : nullptr;
    }

    // ---- Lookup ----
    // The slot of the name under the case rule, after the member access check.
    PropertySlot* findSlot(ScriptValue name, bool caseSensitive);
    // Under the active movie's case rule (case-sensitive from version 7).
    PropertySlot* findSlotByAtom(ScriptValue name);
    // Exactly this atom, without the access check; remembered as the last found.
    PropertySlot* findSlotExact(ScriptValue name);
    PropertySlot* findSlotByName(const char* name);
    PropertySlot* findSlotByNameAnyCase(const char* name);
    PropertySlot* findResolve();
    // For a walk that asked the host once per object (access and the case rule): the slot
    // of the atom without the access check, and the prototype the same way. They answer
    // what findSlotByAtom and proto() answer when access is granted.
    PropertySlot* findSlotAllowed(ScriptString* atom, bool caseSensitive) const
    {
        if (atom && m_lastFound && m_lastFound->atom() == atom)
            return m_lastFound;
        return scanSlots(atom, caseSensitive);
    }
    ScriptObject* protoAllowed(ScriptString* protoAtom, bool caseSensitive);
    // The prototype that slot, the object's `__proto__` slot found by such a walk, gives
    // (null for none).
    ScriptObject* protoOfSlot(const PropertySlot* slot);
    // The prototype (the `__proto__` member's object) as the running version sees it.
    ScriptObject* proto();
    // The same with the atom of "__proto__" given (walks over many objects intern it once).
    ScriptObject* proto(ScriptValue protoAtom);
    // The integer of the `length` member, 0 without one.
    int32_t length();
    // Copies element n (plain copy) when 0 <= n < length and it exists.
    void getElement(int32_t n, ScriptValue& out);

    // ---- Stores (the plain store path of named members) ----
    // Stores value under name: refused (null) for an invalid name, a refused access or a
    // ReadOnly slot without kForceStore. Returns the slot holding the value.
    PropertySlot* setSlot(ScriptValue name, ScriptValue value, uint32_t attributes);
    // Whether an object of the prototype chain holds a getter/setter pair (a chain too long
    // to walk counts as holding one).
    bool prototypesHoldAccessors();
    // setSlot for a caller that knows prototypesHoldAccessors() is false: the search of
    // the chain for an inherited setter is left out. Builders of many fresh objects
    // (decoders) use it.
    PropertySlot* setSlotWithoutAccessors(ScriptValue name, ScriptValue value, uint32_t attributes = 0);
    // What a builder of a fresh object (a decoder) asks once for the many members it stores:
    // the answers setSlotWithoutAccessors would otherwise get from the host on every store.
    struct FreshStore {
        bool allowed = false;         // the host grants member access to the object
        bool caseSensitive = true;    // the active movie's case rule
        // With lengthKnown, for the object seenOwner (an Array): the integer its `length`
        // slot held when its last element was stored (elements in order below the length
        // leave it as it is; a store that may change it, or another owner, clears
        // lengthKnown). Kept in what would be padding: the record keeps its size.
        mutable bool lengthKnown = false;
        // host, allowed and caseSensitive together: stores may append at once (in what
        // would be padding too).
        bool appending = false;
        int32_t version = 8;          // the running script version
        ScriptHost* host = nullptr;   // the object's host (null: it has none)
        // The names a small object holds, as bits of their atoms' addresses, for the
        // object seenOwner while it holds seenCount slots (worked out again otherwise).
        mutable uint64_t seen = 0;
        mutable uint32_t seenCount = 0;
        mutable int32_t length = 0;
        mutable const ScriptObject* seenOwner = nullptr;
    };
    // A context is the object's own (made by its freshStoreContext), used while the object
    // changes only through the stores that take it (after any other change: a new one).
    FreshStore freshStoreContext();
    // The context freshStoreContext would give, from the answers of earlier, a context of
    // another object with the same host and creating context and no clip, asked while
    // nothing has run since (the host's answers depend on nothing else).
    FreshStore freshStoreContextLike(const FreshStore& earlier) const
    {
        FreshStore context;
        context.allowed = earlier.allowed;
        context.caseSensitive = earlier.caseSensitive;
        context.version = earlier.version;
        context.host = earlier.host;
        context.appending = earlier.appending;
        if (m_count == 0)
            context.seenOwner = this;
        return context;
    }
    // setSlotWithoutAccessors(name, value, attributes) under the answers of context, which
    // the caller keeps current (asks again after running script). A name the object does
    // not hold yet is appended at once; an existing name, hooks or a name that is no valid
    // atom take setSlotWithoutAccessors itself.
    PropertySlot* storeFreshMember(ScriptValue name, ScriptValue value, uint32_t attributes,
                                   const FreshStore& context);
    // storeFreshMember(name, value, attributes, context) for a decoder, leaving out the
    // checks that cannot apply to what it stores. plainName: the name surely gives no name
    // effects (its text begins with neither 'o' nor '_'). ownObject: an object value is a
    // plain object the caller made itself on this object's collector, which no clip
    // reference stands for. absent: the caller knows the object holds no slot of the name
    // (a name it never stored there, in an object nothing else has changed since the
    // context was made), so a large object's index is not searched for it.
    PropertySlot* storeFreshValue(ScriptValue name, ScriptValue value, uint32_t attributes,
                                  const FreshStore& context, bool plainName, bool ownObject, bool absent = false);
    // What storeFreshInstance works out from its names and values alone, once for the many
    // objects a decoder makes instances of one class (made again whenever script may have
    // changed the values or the name table).
    struct FreshInstance {
        ScriptValue constructorAtom;
        ScriptValue classValue;
        ScriptValue protoAtom;
        ScriptValue prototype;
        ScriptHost* host = nullptr;  // the host it was worked out for
        // The names' words as their slots hold them; 0 when the two stores must take
        // storeFreshValue (names that are no atoms, empty or the same).
        uintptr_t constructorWord = 0;
        uintptr_t protoWord = 0;
        uint64_t bits = 0;          // the seen bits of both names
        // The caller found that ScriptValue::setObject keeps each object value as it is
        // (open to the running code, no clip's object), and nothing ran since.
        bool valuesPlain = false;
        bool protoName = false;     // protoAtom is the name table's `__proto__`
    };
    static FreshInstance freshInstance(ScriptValue constructorAtom, ScriptValue classValue, ScriptValue protoAtom,
                                       ScriptValue prototype, ScriptHost* host, bool valuesPlain);
    // storeFreshValue of `constructor` (classValue) and then `__proto__` (prototype), both
    // DontEnum | DontDelete | kForceStore, the second with its name's effects: what a
    // decoder does to make a fresh object an instance. Returns the `__proto__` slot.
    PropertySlot* storeFreshInstance(const FreshInstance& instance, const FreshStore& context);
    // For an Array just given its `length` through the fresh stores: keeps that length in
    // the context for the elements that follow (what the first element's array rules would
    // keep). lengthAtom: the name table's lengthAtom(), which callers keep.
    void learnFreshLength(ScriptValue lengthAtom, const FreshStore& context) const;
    bool setProto(ScriptValue value, uint32_t attributes);
    // The counted store of a value into a slot of this object, keeping a bound cell's name.
    void storeSlotValue(PropertySlot* slot, ScriptValue value);
    // True when a slot was removed (DontDelete slots stay).
    bool deleteMember(ScriptValue name);
    // Sets the `length` member (made DontEnum | DontDelete when absent and create is set);
    // shortening an Array deletes the elements past the new length.
    void setArrayLength(int32_t n, bool create);
    // Stores value as element `length` and extends the length.
    bool push(ScriptValue value, uint32_t attributes);
    // Takes the last element out (into out) and shortens the length; false when empty.
    bool pop(ScriptValue& out);
    // ---- Hooks ----
    // The hook record of a name under the case rule, or null.
    HookRecord* hookFor(ScriptValue name);
    bool watch(ScriptValue name, ScriptValue callback, ScriptValue data, bool caseSensitive);
    bool unwatch(ScriptValue name);
    // A getter/setter property: reads go through the getter, stores through the setter.
    bool addProperty(ScriptValue name, ScriptValue getter, ScriptValue setter, uint32_t attributes);
    // Native getter/setter pairs: two function objects of the dispatcher whose native data
    // are the member indexes.
    bool addNativeAccessor(ScriptValue name, NativeDispatcher dispatcher, int32_t getterIndex,
                           int32_t setterIndex, uint32_t attributes);
    bool addNativeAccessorByName(const char* name, NativeDispatcher dispatcher, int32_t getterIndex,
                                 int32_t setterIndex, uint32_t attributes);
    // An activation object's `arguments` property: undefined stored under the name, then the
    // getter/setter pair of the two native accessors.
    bool installArgumentsAccessor(ScriptValue name, ScriptObject* getter, ScriptObject* setter);
    // On the prototype, once: a run of zero-terminated names ended by an empty one; name k
    // gets the indexes first + 2k and first + 2k + 1.
    bool addNativeAccessors(const char* names, NativeDispatcher dispatcher, int32_t firstIndex);

    // Moves every element by count places (negative: towards 0, dropping the first ones;
    // positive: away from 0, leaving undefined elements in front); Arrays take the new
    // length.
    void shiftElements(int32_t count);
    // Moves element from to element to (an element moved onto an existing one goes to the
    // end of the iteration order).
    void moveElement(int32_t from, int32_t to);

    // ---- Slots ----
    uint32_t slotCount() const { return m_count; }
    uint32_t slotCapacity() const { return m_capacity; }
    PropertySlot* slots() const { return m_slots; }
    SlotIndex* slotIndex() const { return m_index; }

    // ---- References ----
    // The object's weak reference, made on first use (null when memory is exhausted).
    ObjectReference* weakReference();
    // The object's clip reference (what movie-clip values and scope nodes hold), made on
    // first use (null when memory is exhausted).
    ClipReference* clipReference();
    // The object the value word stands for: an object value's object, a movie-clip value's
    // clip object (when its reference resolves); null otherwise.
    ScriptObject* referencedObject();
    void setReferencedObject(ScriptObject* object);
    // Empties the object in place (a movie is closed): every slot, the value word, the
    // prototype cache, the interfaces and the hook table; the slot count stays.
    void clearAll();

    // ---- Object words ----
    uint8_t flags() const { return m_flags; }
    void setFlags(uint8_t flags) { m_flags = flags; }
    uint8_t kind() const { return m_kind; }
    void setKind(uint8_t kind) { m_kind = kind; }
    uint32_t storedEventMask() const { return m_eventMask; }
    // The clip events (bit n: event n) the object has handlers for, its prototypes'
    // included: recomputed while the player's handler-change flag is set, else the stored
    // mask. The update recomputes and stores it.
    uint32_t eventHandlerMask();
    uint32_t updateEventHandlerMask();
    // Tests: the object holds handlers for the mask's events (stored as well).
    void setStoredEventMask(uint32_t mask) { m_eventMask = m_ownEventMask = mask; }
    ScriptValue& valueWord() { return m_value; }
    ScriptObject* protoCache() const { return m_protoCache; }

    // ---- Security contexts ----
    bool hasSecurityContext() const { return m_creatingContext != nullptr; }
    SecurityContext* securityContext() const { return m_effectiveContext ? m_effectiveContext : m_creatingContext; }
    SecurityContext* creatingContext() const { return m_creatingContext; }
    // (GCPointer::assign, written out: every object made takes one.)
    void setSecurityContext(SecurityContext* context)
    {
        GC::recordStore(&m_creatingContext, context);
        m_creatingContext = context;
    }
    void setEffectiveSecurityContext(SecurityContext* context)
    {
        GC::recordStore(&m_effectiveContext, context);
        m_effectiveContext = context;
    }

    // ---- Native record ----
    const NativeRecord* native() const { return m_native; }
    bool hasPrivateNativeRecord() const { return m_native != NativeRecord::shared(); }
    void setSerialId(int32_t id);
    // A mark a writing ZDE stream keeps on the objects it numbers (their index in its table,
    // which it checks there: a mark of another stream is no answer). -1 when never marked.
    int32_t writeMark() const { return m_writeMark; }
    void setWriteMark(int32_t mark) { m_writeMark = mark; }
    void setSoundWord(uint32_t word);  // kept only for Sound objects
    void setHookTable(AtomTable* table);
    void setBoundName(ScriptValue name);
    // Keeps a copy of the text (null frees the old copy).
    void setRegisteredName(const char* name);
    void setNativeDispatcher(NativeDispatcher dispatcher);
    void setNativeRelease(NativeRelease release);
    void setNativeData(intptr_t data);
    void setClipReferenceWord(ClipReference* reference);
    void setWeakReferenceWord(ObjectReference* reference);
    // The address of the shared-owner list head (the record made private first); null when
    // no private record could be made.
    void** sharedOwnerList();
    // Only once, with count > 0: keeps copies of the values.
    void setInterfaces(const ScriptValue* values, uint32_t count);
    uint32_t interfaceCount() const;
    ScriptObject* interface(uint32_t i) const;

protected:
    ScriptObject() = default;
    bool initSlots(uint32_t capacity);

private:
    friend class SlotIterator;

    bool caseSensitiveNames();
    uint32_t computeEventHandlerMask();
    PropertySlot* scanSlots(ScriptString* name, bool caseSensitive) const;
    NativeRecord* privateNativeRecord();
    bool makeRoom();
    PropertySlot* appendSlot(ScriptValue name, uint32_t attributes, bool caseSensitive);
    void updateNameEffects(ScriptValue name, PropertySlot* slot, bool caseSensitive);
    // The effect of a stored `__proto__` slot: the prototype cache and the handlers check.
    void protoStored(PropertySlot* slot, ScriptHost* h);
    void keepPrototype(PropertySlot* slot, ScriptHost* h);  // protoStored, inline for builders
    bool initSlotsOf(GC* gc, uint32_t capacity);  // initSlots; gc: the object's collector
    // The index's part of appending slot m_count (made once the object passes eight slots).
    void indexAppended(bool caseSensitive);
    // The two bits of a name in a fresh store's word of names seen.
    static uint64_t seenBit(const ScriptString* atom)
    {
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(atom)) * 0x9E3779B97F4A7C15u;
        return (uint64_t(1) << (h >> 58)) | (uint64_t(1) << ((h >> 52) & 63));
    }
    // bits: seenBit of the atom.
    // absent: the caller knows the object holds no slot of the atom (an index is then not
    // looked up).
    bool holdsFreshName(ScriptString* atom, uint64_t bits, const FreshStore& context, bool absent) const;
    PropertySlot* appendFreshName(ScriptString* atom, uint64_t bits, uint32_t attributes, const FreshStore& context);
    static void storeFreshWord(PropertySlot* slot, ScriptValue value, bool plain);
    // After `added` slots were appended to the object with the names of bits: the context
    // keeps knowing its names when it knew them before (otherwise it forgets the object).
    void noteFreshNames(const FreshStore& context, uint64_t bits, uint32_t added) const
    {
        if (context.seenOwner == this && context.seenCount + added == m_count) {
            context.seen |= bits;
            context.seenCount = m_count;
        } else {
            context.seenOwner = nullptr;  // slots came another way (the array rules)
        }
    }
    static void settleFreshSlot(PropertySlot* slot, uint32_t attributes, int32_t version);
    // The end of setSlot and setSlotWithoutAccessors: the slot's version-hiding bits are
    // settled, then (when storeValue) the value is stored and its name's effects follow.
    void finishStore(PropertySlot* slot, ScriptValue name, ScriptValue value, uint32_t attributes, int32_t version,
                     bool caseSensitive, bool storeValue, bool nameEffects);
    void applyArrayRules(ScriptValue name, ScriptValue value, bool caseSensitive);
    // The common start of storeFreshMember and storeFreshValue: appends a slot for a name
    // the object does not hold yet (array rules applied), or sets general when the store
    // must take setSlotWithoutAccessors (no host or access, old case rule, hooks, a name
    // that is no valid atom or one already held). Null without general: out of memory.
    PropertySlot* appendFreshSlot(ScriptValue name, ScriptValue value, uint32_t attributes,
                                  const FreshStore& context, bool& general, bool absent = false);
    // storeFreshValue past its common case; flags: 1 plainName, 2 ownObject, 4 absent.
    [[gnu::noinline]] PropertySlot* storeFreshValueFully(ScriptValue name, ScriptValue value, uint32_t attributes,
                                                         const FreshStore& context, uint32_t flags);
    // appendFreshSlot's array rules for a name a an Array does not hold yet.
    [[gnu::noinline]] void freshArrayRules(ScriptString* a, ScriptValue name, ScriptValue value,
                                           const FreshStore& context);
    // Keeps length (an Array's length slot's value) in the context when it is an integer.
    void keepFreshLength(ScriptValue length, const FreshStore& context) const;
    ScriptValue indexName(int32_t n);
    ScriptValue fixedName(const char* text);
    void deleteElementsFrom(int32_t first, int32_t end);
    void shiftSparseElements(int32_t length, int32_t count);
    // shiftElements of an Array no store can be heard on, in one pass; false (nothing
    // changed) for any other object.
    bool shiftPlainElements(int32_t length, int32_t count);
    HookRecord* hookRecord(ScriptValue name, bool caseSensitive) const;
    HookRecord* ensureHookRecord(ScriptValue name, bool caseSensitive);
    void removeHookRecord(ScriptValue name, bool caseSensitive);
    void removeGetterSetter(ScriptValue name, bool caseSensitive);
    bool isFunctionValue(ScriptValue value);
    void callWatcher(HookRecord* record, PropertySlot* slot, ScriptValue name, ScriptValue& value, bool isNew);
    PropertySlot* inheritedAccessor(ScriptValue name, bool caseSensitive, HookRecord*& record);

    ScriptValue m_value;
    ScriptObject* m_protoCache = nullptr;
    PropertySlot* m_lastFound = nullptr;
    SlotIndex* m_index = nullptr;
    PropertySlot* m_slots = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint8_t m_flags = 0;
    uint8_t m_kind = 0;
    bool m_inlineSlots = false;   // m_slots lies in the object's own block (in what was padding)
    uint32_t m_eventMask = 0;     // stored: the handlers of the object and its prototypes
    uint32_t m_ownEventMask = 0;  // the handlers the object holds itself
    int32_t m_writeMark = -1;     // see writeMark (in what was padding)
    SecurityContext* m_creatingContext = nullptr;
    SecurityContext* m_effectiveContext = nullptr;
    const NativeRecord* m_native = NativeRecord::shared();
};

// Walks an object's named slots in slot-array order (or backwards).
class SlotIterator {
public:
    SlotIterator(ScriptObject* object, bool backward);
    // The next slot that holds a name; null at the end.
    PropertySlot* next();

private:
    PropertySlot* m_slots = nullptr;
    int64_t m_position = 0;
    int64_t m_end = 0;
    int64_t m_step = 1;
};

// The access test of look-ups that run on every step (members, prototype walks, clip
// references): the common answers are worked out on the object itself, and the host is
// asked only about an object of another domain (see ScriptHost::openContextSlot). The same
// answer as host->canAccessObject(object, purpose) for a non-null object.
// objectOpenWithoutAsking: the common answers alone (false: the host must be asked).
inline bool objectOpenWithoutAsking(ScriptHost* host, const ScriptObject* object)
{
    if (SecurityContext* const* slot = host->openContextSlot()) {
        const SecurityContext* own = object->creatingContext();
        const SecurityContext* current = *slot;
        return !own || !current || own == current || own->domain == current->domain;
    }
    return false;
}

inline bool objectOpenTo(ScriptHost* host, ScriptObject* object, int32_t purpose)
{
    return objectOpenWithoutAsking(host, object) || host->canAccessObject(object, purpose);
}

[[gnu::always_inline]] inline PropertySlot* ScriptObject::storeFreshValue(ScriptValue name, ScriptValue value,
                                                                         uint32_t attributes,
                                                                         const FreshStore& context, bool plainName,
                                                                         bool ownObject, bool absent)
{
    // A decoder's common store, made here at once: a plain name whose seen bits are clear
    // (so surely not held), appended to a small object with room, and a value that is no
    // cell and, for an object, one of the caller's own that is open to the running code
    // without asking the host. What storeFreshValueFully does for it; any other store is
    // left to that. (Inline: decoders make it for nearly every member.)
    const uintptr_t tag = value.word & ScriptValue::kTagMask;
    // Neither word is a cell here, so the pointers are the words without their tags.
    auto* a = reinterpret_cast<ScriptString*>(name.word & ~ScriptValue::kTagMask);
    if ((name.word & ScriptValue::kTagMask) == kTypeAtom && a && plainName && context.appending &&
        context.seenOwner == this && context.seenCount == m_count &&
        m_count < m_capacity && m_count < 8 && !m_index &&
        (attributes & ~uint32_t(kForceStore | PropertySlot::kAttributeBits)) == 0 &&
        !m_native->hookTable && tag != 7 && a->length() > 0) {
        const uint64_t bits = seenBit(a);
        PropertySlot* slot = &m_slots[m_count];
        bool plain = slot->value.word == ScriptValue::kUndefinedWord;
        if ((context.seen & bits) == bits) {
            // The bits of names held cover the name's: scanSlots(a, true) over the few slots.
            for (const PropertySlot* s = m_slots; plain && s != slot; ++s) {
                const uintptr_t word = s->nameWord;
                plain = (word & ~PropertySlot::kAttributeBits) != reinterpret_cast<uintptr_t>(a) &&
                        (!(word & PropertySlot::kExtensionBit) || s->atom() != a);
            }
        }
        if (plain && m_kind == kKindArray) {
            // The elements below the length kept; other names take the array rules.
            const int32_t* index = a->indexCache();
            plain = index && context.lengthKnown && context.seenOwner == this && *index < context.length;
        }
        auto* object = reinterpret_cast<ScriptObject*>(value.word & ~ScriptValue::kTagMask);
        if (plain && tag == kTypeObject)
            plain = ownObject && object && objectOpenWithoutAsking(context.host, object);
        if (plain) {
            const uintptr_t word = reinterpret_cast<uintptr_t>(a) | (attributes & PropertySlot::kAttributeBits);
            GC::recordStore(&slot->nameWord, word);
            slot->nameWord = word;
            ++m_count;
            context.seen |= bits;
            context.seenCount = m_count;
            GC::recordStore(&slot->value, value.word);
            slot->value.word = value.word;
            if (tag == kTypeObject)
                object->addRef();
            return slot;
        }
    }
    return storeFreshValueFully(name, value, attributes, context,
                                (plainName ? 1u : 0u) | (ownObject ? 2u : 0u) | (absent ? 4u : 0u));
}

}  // namespace vx
