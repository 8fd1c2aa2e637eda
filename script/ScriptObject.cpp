#include "script/ScriptObject.h"

#include "runtime/CString.h"
#include "runtime/GCRef.h"
#include "runtime/Numeric.h"
#include "runtime/ScanRoot.h"
#include "script/AtomTable.h"
#include "script/ClipEvents.h"
#include "script/NameTable.h"
#include "script/NumberText.h"
#include "script/ObjectReference.h"

#include <algorithm>
#include <vector>
#include <cstring>
#include <limits>
#include <new>

namespace vx {

namespace {

inline ScriptString* atomOf(ScriptValue name)
{
    const ScriptValue value = name.content();
    return reinterpret_cast<ScriptString*>(value.word & ~ScriptValue::kTagMask);
}

// While a collection sweeps, the records an object points at may be dead in the same sweep
// (and already freed): the sweep itself decides about them, so a finalizer neither counts
// them down nor frees them.
bool sweeping(const void* object)
{
    GC* gc = GC::ofObject(object);
    return gc && gc->isCollecting();
}

}  // namespace

const NativeRecord* NativeRecord::shared()
{
    static const NativeRecord record;
    return &record;
}

// ---- Construction and destruction -------------------------------------------------------

[[gnu::always_inline]] inline bool ScriptObject::initSlotsOf(GC* gc, uint32_t capacity)
{
    capacity = std::max<uint32_t>(4, std::min<uint32_t>(capacity, 1u << 24));
    auto* slots = static_cast<PropertySlot*>(
        gc->alloc(size_t(capacity) * sizeof(PropertySlot), kGCCleared | kGCContainsPointers));
    if (!slots)
        return false;
    // (At least four: those stored at once, the rest in the loop.)
    slots[0].value.makeUndefined();
    slots[1].value.makeUndefined();
    slots[2].value.makeUndefined();
    slots[3].value.makeUndefined();
    for (uint32_t i = 4; i < capacity; ++i)
        slots[i].value.makeUndefined();
    GCPointer::assign(m_slots, slots);
    m_capacity = capacity;
    m_lastFound = slots;
    // Objects get an index once they hold more than eight slots: one made with room for
    // more gets it at once, one made at the size of up to eight members scans them.
    if (capacity > 8) {
        if (SlotIndex* index = SlotIndex::create(this, capacity))
            GCPointer::assign(m_index, index);
    }
    return true;
}

ScriptObject* ScriptObject::create(GC* gc, uint32_t capacity)
{
    // Without the finalizer bit: in a sweep the destructor has work only for a private
    // native record, which gives the object the bit when it is made.
    if (capacity <= kInlineSlotLimit) {
        // One block for the record and its first slots (scanned with the record).
        constexpr uint32_t kInlineCapacity = 4;
        const uint32_t room = std::max(kInlineCapacity, capacity);
        void* memory = gc->alloc(sizeof(ScriptObject) + size_t(room) * sizeof(PropertySlot),
                                 kGCCleared | kGCContainsPointers);
        if (!memory)
            return nullptr;
        auto* object = ::new (memory) ScriptObject;
        auto* slots = reinterpret_cast<PropertySlot*>(static_cast<char*>(memory) + sizeof(ScriptObject));
        for (uint32_t i = 0; i < room; ++i)
            slots[i].value.makeUndefined();
        // (No barrier: the word points into the record itself.)
        object->m_slots = slots;
        object->m_inlineSlots = true;
        object->m_capacity = room;
        object->m_lastFound = slots;
        return object;
    }
    void* memory = gc->alloc(sizeof(ScriptObject), kGCCleared | kGCContainsPointers);
    if (!memory)
        return nullptr;
    // Every member has its initializer and the memory comes cleared: no value-initializing
    // (which would clear the record once more first).
    auto* object = ::new (memory) ScriptObject;
    if (!object->initSlotsOf(gc, capacity)) {
        delete object;
        return nullptr;
    }
    return object;
}

bool ScriptObject::initSlots(uint32_t capacity)
{
    return initSlotsOf(GC::ofObject(this), capacity);
}

ScriptObject::~ScriptObject()
{
    const bool inSweep = sweeping(this);
    if (m_native->release) {
        NativeRelease release = m_native->release;
        intptr_t data = m_native->nativeData;
        const_cast<NativeRecord*>(m_native)->release = nullptr;
        release(this, data);
    }
    if (hasPrivateNativeRecord()) {
        auto* record = const_cast<NativeRecord*>(m_native);
        // While a sweep runs the collector clears weak handles itself, and the references
        // may be dead in the same sweep.
        if (!inSweep) {
            if (record->clipReference) {
                record->clipReference->clearTarget();
                record->clipReference->clearClipObject();
            }
            if (record->weakReference)
                record->weakReference->clearTarget();
        }
        record->clipReference = nullptr;
        record->weakReference = nullptr;
        textFree(record->registeredName);
        record->registeredName = nullptr;
    }
    m_creatingContext = nullptr;
    m_effectiveContext = nullptr;
    if (!inSweep) {
        for (uint32_t i = 0; i < m_capacity && m_slots; ++i)
            m_slots[i].value.clear();
        if (m_slots && !m_inlineSlots)
            GC::ofObject(this)->free(m_slots);
        if (m_protoCache)
            m_protoCache->release();
        m_value.clear();
    }
    m_slots = nullptr;
    m_protoCache = nullptr;
}

// ---- Lookup -------------------------------------------------------------------------------

bool ScriptObject::caseSensitiveNames()
{
    ScriptHost* h = host();
    return !h || h->activeMovieVersion() >= 7;
}

PropertySlot* ScriptObject::scanSlots(ScriptString* name, bool caseSensitive) const
{
    if (m_index) {
        int32_t number = m_index->lookup(name, caseSensitive, m_slots);
        return number >= 0 ? &m_slots[number] : nullptr;
    }
    if (caseSensitive) {
        // A plain slot's name word is its atom with attribute bits 0-1, so one comparison
        // of the word without them finds it; slots with an extension are read through it.
        const uintptr_t wanted = reinterpret_cast<uintptr_t>(name);
        if (!wanted)
            return nullptr;
        for (uint32_t i = 0; i < m_count; ++i) {
            const uintptr_t word = m_slots[i].nameWord;
            if ((word & ~PropertySlot::kAttributeBits) == wanted ||
                ((word & PropertySlot::kExtensionBit) && m_slots[i].atom() == name))
                return &m_slots[i];
        }
        return nullptr;
    }
    ScriptString* twin = name ? name->caseFoldedLink() : nullptr;
    for (uint32_t i = 0; i < m_count; ++i) {
        ScriptString* slotName = m_slots[i].atom();
        if (!slotName)
            continue;
        if (slotName == name)
            return &m_slots[i];
        if (!caseSensitive && twin && slotName->caseFoldedLink() == twin)
            return &m_slots[i];
    }
    return nullptr;
}

PropertySlot* ScriptObject::findSlot(ScriptValue name, bool caseSensitive)
{
    ScriptHost* h = host();
    if (h && !objectOpenTo(h, this, kAccessMember))
        return nullptr;
    ScriptString* a = atomOf(name);
    if (m_lastFound && m_lastFound->atom() == a && a)
        return m_lastFound;
    return scanSlots(a, caseSensitive);
}

PropertySlot* ScriptObject::findSlotByAtom(ScriptValue name)
{
    // findSlot with the active case rule, asking the host once.
    ScriptHost* h = host();
    if (h && !objectOpenTo(h, this, kAccessMember))
        return nullptr;
    ScriptString* a = atomOf(name);
    if (m_lastFound && m_lastFound->atom() == a && a)
        return m_lastFound;
    return scanSlots(a, !h || h->activeMovieVersion() >= 7);
}

PropertySlot* ScriptObject::findSlotExact(ScriptValue name)
{
    ScriptString* a = atomOf(name);
    if (!a)
        return nullptr;
    if (m_lastFound && m_lastFound->atom() == a)
        return m_lastFound;
    PropertySlot* slot = scanSlots(a, true);
    if (slot)
        m_lastFound = slot;
    return slot;
}

PropertySlot* ScriptObject::findSlotByName(const char* name)
{
    ScriptHost* h = host();
    if (!h)
        return nullptr;
    return findSlot(h->nameTable()->internName(name, h->activeMovieVersion()), caseSensitiveNames());
}

PropertySlot* ScriptObject::findSlotByNameAnyCase(const char* name)
{
    ScriptHost* h = host();
    if (!h)
        return nullptr;
    return findSlot(h->nameTable()->internName(name, h->activeMovieVersion()), false);
}

PropertySlot* ScriptObject::findResolve()
{
    return findSlotByName("__resolve");
}

ScriptObject* ScriptObject::proto()
{
    ScriptHost* h = host();
    return h ? proto(h->nameTable()->protoAtom()) : nullptr;
}

ScriptObject* ScriptObject::proto(ScriptValue protoAtom)
{
    ScriptHost* h = host();
    if (h && !objectOpenTo(h, this, kAccessMember))
        return nullptr;
    return protoAllowed(atomOf(protoAtom), !h || h->activeMovieVersion() >= 7);
}

ScriptObject* ScriptObject::protoAllowed(ScriptString* protoAtom, bool caseSensitive)
{
    return protoOfSlot(findSlotAllowed(protoAtom, caseSensitive));
}

ScriptObject* ScriptObject::protoOfSlot(const PropertySlot* slot)
{
    if (!slot || slot->value.type() != kTypeObject)
        return nullptr;
    auto* object = slot->value.object();
    uint32_t bits = slot->attributes();
    if (!(bits & (kHiddenBelow6 | kHiddenBelow7 | kHiddenBelow8)))
        return object;
    int32_t v = host()->scriptVersion();
    if (v >= 8)
        return object;
    if (v == 7)
        return (bits & kHiddenBelow8) ? nullptr : object;
    if (v == 6)
        return (bits & kHiddenBelow7) ? nullptr : object;
    return nullptr;
}

int32_t ScriptObject::length()
{
    ScriptHost* h = host();
    PropertySlot* slot = h ? findSlotByAtom(h->nameTable()->lengthAtom()) : nullptr;
    return slot ? slot->value.toInteger(h) : 0;
}

void ScriptObject::getElement(int32_t n, ScriptValue& out)
{
    if (n < 0 || n >= length())
        return;
    ScriptHost* h = host();
    PropertySlot* slot = findSlotByAtom(h->nameTable()->indexAtom(n, h->scriptVersion()));
    if (slot)
        out = slot->value;
}

// ---- Stores -------------------------------------------------------------------------------

bool ScriptObject::makeRoom()
{
    uint32_t live = 0;
    for (uint32_t i = 0; i < m_count; ++i)
        live += m_slots[i].isNamed() ? 1 : 0;
    GC* gc = GC::ofObject(this);
    PropertySlot* block = m_slots;
    uint32_t capacity = m_capacity;
    if (uint64_t(live) * 4 >= uint64_t(m_capacity) * 3) {
        if (m_capacity >= (1u << 24))
            return false;
        capacity = m_capacity * 2;
        block = static_cast<PropertySlot*>(
            gc->alloc(size_t(capacity) * sizeof(PropertySlot), kGCCleared | kGCContainsPointers));
        if (!block)
            return false;
        for (uint32_t i = 0; i < capacity; ++i)
            block[i].value.makeUndefined();
    }
    // Live slots move to the front in order (their references move with them).
    uint32_t to = 0;
    for (uint32_t from = 0; from < m_count; ++from) {
        if (!m_slots[from].isNamed())
            continue;
        if (block != m_slots || to != from) {
            GC::recordStore(&block[to].value, m_slots[from].value.word);
            GC::recordStore(&block[to].nameWord, m_slots[from].nameWord);
            block[to] = m_slots[from];
            if (block == m_slots) {
                m_slots[from].value.makeUndefined();
                m_slots[from].nameWord = 0;
            }
        }
        ++to;
    }
    for (uint32_t i = to; i < m_count && block == m_slots; ++i) {
        m_slots[i].value.makeUndefined();
        m_slots[i].nameWord = 0;
    }
    if (block != m_slots) {
        PropertySlot* old = m_slots;
        GCPointer::assign(m_slots, block);
        if (m_inlineSlots) {
            // The record's own room stays with it, empty: its words moved with the slots
            // and must not keep what they pointed at alive.
            m_inlineSlots = false;
            for (uint32_t i = 0; i < m_capacity; ++i) {
                old[i].value.makeUndefined();
                old[i].nameWord = 0;
            }
        } else {
            gc->free(old);
        }
    }
    uint32_t oldCapacity = m_capacity;
    m_capacity = capacity;
    m_count = live;
    m_lastFound = m_slots;
    if (m_index && live != oldCapacity && !m_index->refill(m_slots, m_count))
        m_index = nullptr;  // lookups scan instead
    return true;
}

PropertySlot* ScriptObject::appendSlot(ScriptValue name, uint32_t attributes, bool caseSensitive)
{
    if (m_count == m_capacity && !makeRoom())
        return nullptr;
    PropertySlot* slot = &m_slots[m_count];
    slot->value.clear();
    slot->nameWord = 0;
    slot->setName(name);
    slot->addAttributes(attributes);
    indexAppended(caseSensitive);
    ++m_count;
    if (AtomTable* hooks = m_native->hookTable) {
        uintptr_t record;
        if (hooks->get(name, record, caseSensitive))
            slot->addAttributes(kHooked);
    }
    return slot;
}

void ScriptObject::indexAppended(bool caseSensitive)
{
    // Slot m_count was just named (the count not raised yet).
    if (m_index) {
        if (!m_index->insert(static_cast<int32_t>(m_count), caseSensitive, m_slots))
            m_index = nullptr;
    } else if (m_count >= 8) {
        if (SlotIndex* index = SlotIndex::create(this, 16)) {
            GCPointer::assign(m_index, index);
            if (!m_index->refill(m_slots, m_count + 1))
                m_index = nullptr;
        }
    }
}

void ScriptObject::storeSlotValue(PropertySlot* slot, ScriptValue value)
{
    ScriptValue cellName = slot->value.cellName();
    slot->value.assignInHeap(value);
    if (cellName.tag() == kTypeAtom) {
        if (ScriptHost* h = host())
            slot->value.setCellNameInHeap(h, cellName);
    }
}

void ScriptObject::updateNameEffects(ScriptValue name, PropertySlot* slot, bool caseSensitive)
{
    ScriptString* text = atomOf(name);
    if (!text || text->length() < 2)
        return;
    if (text->chars()[0] == u'o') {
        // A clip-event handler: the object's mask gains its bit and the player hears of it.
        int32_t event = ClipEvents::eventIndexForName(text->chars(), text->length());
        if (event >= 0) {
            host()->setHandlersChanged();
            m_ownEventMask |= uint32_t(1) << event;
            m_eventMask |= uint32_t(1) << event;
        }
        return;
    }
    if (text->chars()[0] != u'_')
        return;
    NameTable* names = host()->nameTable();
    int32_t version = host()->activeMovieVersion();
    (void)version;
    if (atomEquals(name, names->protoAtom(), caseSensitive)) {
        protoStored(slot, host());
    } else if (atomEquals(name, names->internName("__resolve", version), caseSensitive)) {
        if (slot->value.type() == kTypeObject)
            m_flags |= kHasResolve;
    }
}

void ScriptObject::protoStored(PropertySlot* slot, ScriptHost* h)
{
    keepPrototype(slot, h);
}

[[gnu::always_inline]] inline void ScriptObject::keepPrototype(PropertySlot* slot, ScriptHost* h)
{
    ScriptObject* object = slot->value.type() == kTypeObject ? slot->value.object() : nullptr;
    if (object)
        object->addRef();
    if (m_protoCache)
        m_protoCache->release();
    GCPointer::assign(m_protoCache, object);
    // A prototype chain that holds handlers gives them to this object too. (The chain is
    // walked first: most hold none, and then the host need not be asked.)
    int depth = 0;
    for (ScriptObject* p = object; p && depth < kMaxPrototypeDepth; p = p->m_protoCache, ++depth) {
        if (p->m_ownEventMask) {
            if (!h->handlersChanged())
                h->setHandlersChanged();
            break;
        }
    }
}

ScriptValue ScriptObject::indexName(int32_t n)
{
    ScriptHost* h = host();
    return h->nameTable()->indexAtom(n, h->scriptVersion());
}

ScriptValue ScriptObject::fixedName(const char* text)
{
    ScriptHost* h = host();
    return h->nameTable()->internName(text, h->activeMovieVersion());
}

// The length that takes in element i: one past it, held at the largest length there is
// (one past the largest element would wrap to a negative length, which deletes them all).
static int32_t lengthPast(int32_t i)
{
    return i < std::numeric_limits<int32_t>::max() ? i + 1 : i;
}

void ScriptObject::applyArrayRules(ScriptValue name, ScriptValue value, bool caseSensitive)
{
    ScriptString* text = atomOf(name);
    if (const int32_t* index = text->indexCache()) {
        if (*index >= length())
            setArrayLength(lengthPast(*index), true);
        return;
    }
    if (atomEquals(name, fixedName("length"), caseSensitive)) {
        setArrayLength(value.toInteger(host()), false);
        return;
    }
    int32_t i;
    if (host()->scriptVersion() < 7 && parseIntegerWide(text->chars(), i, 10, false) && i >= length())
        setArrayLength(lengthPast(i), true);
}

PropertySlot* ScriptObject::setSlot(ScriptValue name, ScriptValue value, uint32_t attributes)
{
    if (!name.isValidName())
        return nullptr;
    ScriptHost* h = host();
    if (h && !objectOpenTo(h, this, kAccessMember))
        return nullptr;
    bool caseSensitive = caseSensitiveNames();
    int32_t version = h ? h->scriptVersion() : 8;
    if (h && m_kind == kKindArray)
        applyArrayRules(name, value, caseSensitive);

    PropertySlot* slot = caseSensitive ? findSlotExact(name) : findSlot(name, false);
    bool isNew = false;
    bool throughChain = false;
    HookRecord* record = nullptr;
    if (slot) {
        if ((slot->attributes() & kReadOnly) && !(attributes & kForceStore))
            return nullptr;
    } else {
        attributes &= ~uint32_t(kForceStore);
        if (h && !(attributes & kNoSetterLookup))
            slot = inheritedAccessor(name, caseSensitive, record);
        if (slot) {
            throughChain = true;
        } else {
            slot = appendSlot(name, attributes, caseSensitive);
            if (!slot)
                return nullptr;
            isNew = true;
        }
    }

    if (h && slot->isHooked()) {
        if (!throughChain)
            record = hookRecord(name, caseSensitive);
        if (record) {
            if ((slot->attributes() & kHiddenBelow8) && h->scriptRunning() && version < 8) {
                record->getter.assignInHeap(ScriptValue::undefined());
                record->setter.assignInHeap(ScriptValue::undefined());
                slot->clearAttributes(kHooked);
                throughChain = false;
            }
            PropertySlot* slotsBefore = m_slots;
            uintptr_t nameBefore = slot->nameWord;
            HookRecord* watchRecord = throughChain ? hookRecord(name, caseSensitive) : record;
            if (watchRecord)
                callWatcher(watchRecord, slot, name, value, isNew);
            if (!record->busy && record->depth <= 64 && isFunctionValue(record->setter)) {
                if (version < 7)
                    record->busy = 1;
                else
                    ++record->depth;
                ScriptValue argument = value;
                h->callFunction(h->toObject(record->setter), this, &argument, 1);
                if (version < 7)
                    record->busy = 0;
                else
                    --record->depth;
            }
            if (!throughChain && (m_slots != slotsBefore || slot->nameWord != nameBefore)) {
                slot = caseSensitive ? findSlotExact(name) : findSlot(name, false);
                if (!slot)
                    return nullptr;
            }
        }
    }

    finishStore(slot, name, value, attributes, version, caseSensitive, !throughChain, h != nullptr);
    return slot;
}

void ScriptObject::finishStore(PropertySlot* slot, ScriptValue name, ScriptValue value, uint32_t attributes,
                               int32_t version, bool caseSensitive, bool storeValue, bool nameEffects)
{
    // Hiding bits the storing version could not have given are dropped unless asked for.
    if (version < 6)
        slot->clearAttributes(~attributes & (kHiddenBelow6 | kHiddenBelow7));
    if (version < 8)
        slot->clearAttributes(~attributes & kHiddenBelow8);
    if (!storeValue)
        return;
    storeSlotValue(slot, value);
    slot->clearAttributes(kHiddenFrom6);
    if (nameEffects)
        updateNameEffects(name, slot, caseSensitive);
}

PropertySlot* ScriptObject::inheritedAccessor(ScriptValue name, bool caseSensitive, HookRecord*& record)
{
    int32_t version = host()->scriptVersion();
    int depth = 0;
    const ScriptValue protoAtom = host()->nameTable()->internName("__proto__", host()->activeMovieVersion());
    for (ScriptObject* p = proto(protoAtom); p; p = p->proto(protoAtom)) {
        if (++depth > kMaxPrototypeDepth) {
            host()->requestScriptAbort();
            return nullptr;
        }
        if (!(p->m_flags & kHasGetterSetter))
            continue;
        PropertySlot* slot = caseSensitive ? p->findSlotExact(name) : p->findSlot(name, false);
        HookRecord* r = slot ? p->hookRecord(name, caseSensitive) : nullptr;
        if (r && !r->getter.isUndefined() && (!(slot->attributes() & kHiddenBelow8) || version >= 8)) {
            record = r;
            return slot;
        }
    }
    return nullptr;
}

bool ScriptObject::prototypesHoldAccessors()
{
    ScriptHost* h = host();
    if (!h)
        return false;
    int depth = 0;
    const ScriptValue protoAtom = h->nameTable()->protoAtom();
    for (ScriptObject* p = proto(protoAtom); p; p = p->proto(protoAtom)) {
        if (++depth > kMaxPrototypeDepth || (p->m_flags & kHasGetterSetter))
            return true;
    }
    return false;
}

PropertySlot* ScriptObject::setSlotWithoutAccessors(ScriptValue name, ScriptValue value, uint32_t attributes)
{
    // What setSlot does when no inherited setter can be found; objects with hooks take
    // setSlot itself.
    ScriptHost* h = host();
    if (!h || m_native->hookTable || !name.isValidName())
        return setSlot(name, value, attributes);
    if (!objectOpenTo(h, this, kAccessMember))
        return nullptr;
    const bool caseSensitive = caseSensitiveNames();
    const int32_t version = h->scriptVersion();
    if (m_kind == kKindArray) {
        // Names other than element indexes and `length` leave an Array's length alone
        // (when the case and number rules of version 7 apply).
        if (atomOf(name)->indexCache() || !caseSensitive || version < 7 ||
            name.content().word == h->nameTable()->lengthAtom().word)
            applyArrayRules(name, value, caseSensitive);
    }
    PropertySlot* slot = caseSensitive ? findSlotExact(name) : findSlot(name, false);
    if (slot) {
        if ((slot->attributes() & kReadOnly) && !(attributes & kForceStore))
            return nullptr;
    } else {
        slot = appendSlot(name, attributes & ~uint32_t(kForceStore), caseSensitive);
        if (!slot)
            return nullptr;
    }
    finishStore(slot, name, value, attributes, version, caseSensitive, true, true);
    return slot;
}

bool ScriptObject::setProto(ScriptValue value, uint32_t attributes)
{
    ScriptHost* h = host();
    if (!h)
        return false;
    return setSlot(h->nameTable()->protoAtom(), value, (attributes & 0xFF) | kDontEnum | kDontDelete) != nullptr;
}

bool ScriptObject::deleteMember(ScriptValue name)
{
    bool caseSensitive = caseSensitiveNames();
    PropertySlot* slot = findSlot(name, caseSensitive);
    if (!slot || slot->isDontDelete())
        return false;
    bool heldObject = slot->value.tag() == kTypeObject;
    ScriptString* slotName = slot->atom();
    if (m_index)
        m_index->remove(slotName, true, m_slots);
    slot->clear();
    if (slotName && slotName->length() > 2 && slotName->chars()[0] == u'o') {
        int32_t event = ClipEvents::eventIndexForName(slotName->chars(), slotName->length());
        if (event >= 0) {
            m_ownEventMask &= ~(uint32_t(1) << event);
            m_eventMask &= ~(uint32_t(1) << event);
            // Objects that inherit the handler stored it in their masks: they work theirs
            // out again, so the gone handler no longer queues calls or makes a button.
            if (ScriptHost* h = host())
                h->setHandlersChanged();
        }
    }
    if (heldObject && host() && atomEquals(name, fixedName("__resolve"), caseSensitive))
        m_flags &= ~kHasResolve;
    if (host())
        removeGetterSetter(name, caseSensitive);
    return true;
}

void ScriptObject::deleteElementsFrom(int32_t first, int32_t end)
{
    // Deleting element by element costs one lookup per index; a length far beyond the
    // slots the object has is shortened by walking the slots instead, so a script cannot
    // make one store spin through billions of absent elements.
    if (int64_t(end) - first <= int64_t(m_count) * 2) {
        for (int32_t i = first; i < end; ++i)
            deleteMember(indexName(i));
        return;
    }
    for (uint32_t k = 0; k < m_count; ++k) {
        ScriptString* name = m_slots[k].atom();
        const int32_t* index = name ? name->indexCache() : nullptr;
        if (!index || *index < first || *index >= end)
            continue;
        // Only the canonical decimal text is an element name ("12", not " 12" or "+12").
        char16_t canonical[34];
        intToWideStringRadix(*index, canonical, 10);
        if (name->compareWide(canonical, name->isLegacy()) == 0)
            deleteMember(ScriptValue::atom(name));
    }
}

void ScriptObject::setArrayLength(int32_t n, bool create)
{
    if (!host())
        return;
    PropertySlot* slot = findSlotByName("length");
    if (!slot) {
        if (create)
            setSlot(fixedName("length"), ScriptValue::fromInt(n, host()), kDontEnum | kDontDelete);
        return;
    }
    int32_t old = 0;
    ScriptValue v = slot->value.content();
    if (v.type() == kTypeInteger)
        old = v.integerValue();
    else if (v.type() == kTypeDouble)
        old = doubleToInt32Wrap(v.numberValue());
    // A watcher of `length` hears of the change but cannot alter it.
    if (HookRecord* record = hookRecord(fixedName("length"), caseSensitiveNames())) {
        ScriptValue proposed = ScriptValue::fromInt(n, host());
        callWatcher(record, slot, fixedName("length"), proposed, false);
        if (!(slot = findSlotByName("length")))
            return;
    }
    if (n == old)
        return;
    if (m_kind == kKindArray && n < old)
        deleteElementsFrom(std::max(n, 0), old);
    // The deletions may have moved the slot array.
    if ((slot = findSlotByName("length")))
        slot->value.assignInHeap(ScriptValue::fromInt(n, host()));
}

bool ScriptObject::push(ScriptValue value, uint32_t attributes)
{
    if (!host())
        return false;
    int32_t l = length();
    if (!setSlot(indexName(l), value, attributes))
        return false;
    if (m_kind != kKindArray)
        setArrayLength(lengthPast(l), true);
    return true;
}

bool ScriptObject::pop(ScriptValue& out)
{
    if (!host())
        return false;
    int32_t l = length();
    if (l == 0 || l == std::numeric_limits<int32_t>::min())
        return false;
    getElement(l - 1, out);
    bool deleted = deleteMember(indexName(l - 1));
    if (m_kind != kKindArray)
        return deleted;
    setArrayLength(l - 1, false);
    return true;
}

void ScriptObject::moveElement(int32_t from, int32_t to)
{
    if (!host())
        return;
    ScriptValue toName = indexName(to);
    PropertySlot* source = findSlotExact(indexName(from));
    ScriptValue value = source ? source->value : ScriptValue::undefined();
    bool caseSensitive = caseSensitiveNames();
    bool fastPath = m_index && m_count < m_capacity && !clip();
    if (fastPath) {
        int32_t number = m_index->lookup(atomOf(toName), caseSensitive, m_slots);
        if (number < 0 || m_slots[number].isDontDelete()) {
            setSlot(toName, value, 0);
            return;
        }
        // A getter/setter pair of the element goes with the slot it was defined on.
        if (m_slots[number].isHooked())
            removeGetterSetter(toName, caseSensitive);
        // A fresh slot at the end takes the element and the index entry of the old one; a
        // watch on the element stays in force on it.
        PropertySlot* old = &m_slots[number];
        PropertySlot* slot = &m_slots[m_count];
        slot->value.clear();
        slot->nameWord = 0;
        slot->setName(toName);
        if (hookRecord(toName, caseSensitive))
            slot->addAttributes(kHooked);
        storeSlotValue(slot, value);
        int32_t oldNumber = number;
        ++m_count;
        if (!m_index->insert(static_cast<int32_t>(m_count - 1), caseSensitive, m_slots))
            m_index = nullptr;
        if (m_lastFound == old)
            m_lastFound = slot;
        m_slots[oldNumber].clear();
        return;
    }
    deleteMember(toName);
    setSlot(toName, value, 0);
}

void ScriptObject::shiftElements(int32_t count)
{
    ScriptHost* h = host();
    if (!h || !objectOpenTo(h, this, kAccessMember))
        return;
    int32_t l = length();
    if (l <= 0 || count == 0)
        return;
    int64_t newLength = int64_t(l) + count;
    if (newLength > INT32_MAX)
        return;
    if (l > kDenseShiftLimit && uint64_t(l) > uint64_t(m_count) * 2) {
        shiftSparseElements(l, count);
    } else if (shiftPlainElements(l, count)) {
        // Laid out at once.
    } else if (count < 0) {
        for (int64_t j = -int64_t(count); j < l; ++j)
            moveElement(int32_t(j), int32_t(j + count));
    } else {
        for (int64_t i = int64_t(l) - 1; i >= 0; --i)
            moveElement(int32_t(i), int32_t(i + count));
        for (int32_t j = 0; j < count; ++j) {
            deleteMember(indexName(j));
            setSlot(indexName(j), ScriptValue::undefined(), 0);
        }
    }
    if (m_kind == kKindArray)
        setArrayLength(static_cast<int32_t>(std::max<int64_t>(newLength, 0)), true);
}

bool ScriptObject::shiftPlainElements(int32_t length, int32_t count)
{
    // Moved one by one, each element takes a fresh slot at the end of the block (its old
    // slot emptied, the block compacted whenever it fills): a queue of thousands emptied by
    // shift moved every element through the whole store path on each call. Where no move
    // can be heard (no watcher, getter or setter on the array or its prototypes, no clip)
    // and every element 0 .. length - 1 is a plain slot of its own holding a plain value,
    // the slots are laid out once as those moves would leave them: the other members in
    // their order, then the elements in the order of the moves.
    const NativeRecord* native = m_native;
    if (m_kind != kKindArray || clip() || (native->hookTable && native->hookTable->used() > 0) ||
        prototypesHoldAccessors())
        return false;
    if (count < 0 && -int64_t(count) >= length)
        return false;
    const uint32_t n = uint32_t(length);
    const uint32_t k = uint32_t(count < 0 ? -int64_t(count) : count);
    const uint32_t total = count < 0 ? n - k : n + k;  // elements afterwards
    // The element index a slot is named by (its name the decimal digits of an index below
    // n, as the index atom's text is), else -1.
    auto elementIndex = [n](const PropertySlot& slot) -> int64_t {
        ScriptString* name = slot.atom();
        const int32_t* cached = name ? name->indexCache() : nullptr;
        if (!cached || *cached < 0 || uint32_t(*cached) >= n)
            return -1;
        int32_t digits = 1;
        for (int32_t rest = *cached / 10; rest; rest /= 10)
            ++digits;
        const char16_t* units = name->length() == digits ? name->chars() : nullptr;
        if (!units)
            return -1;
        for (int32_t d = 0; d < digits; ++d)
            if (units[d] < u'0' || units[d] > u'9')
                return -1;
        return *cached;
    };
    // A slot no move can treat otherwise than by its value: no attributes, no named cell.
    auto plain = [](const PropertySlot& slot) {
        return !(slot.nameWord & (PropertySlot::kAttributeBits | PropertySlot::kExtensionBit)) && !slot.value.isCell();
    };
    // The collector hears of a word stored into the slots only while their block is marked
    // (nothing below marks it): asked once for the whole move.
    auto heard = [this] {
        GC* gc = GC::owning(m_slots);
        return gc && gc->isMarking() && gc->isMarked(gc->blockStartOf(m_slots));
    };
    try {
        if (count < 0 && m_count >= n) {
            // A queue as pushes and shifts leave it: the elements hold the last slots in
            // rising order. Only their values move down; the names stay where they are and
            // the slots of the last k elements go.
            const uint32_t first = m_count - n;
            bool run = true;
            for (uint32_t i = 0; i < n && run; ++i)
                run = plain(m_slots[first + i]) && elementIndex(m_slots[first + i]) == int64_t(i);
            if (run) {
                std::vector<uintptr_t> dropped(k);
                for (uint32_t j = 0; j < k; ++j)
                    dropped[j] = m_slots[first + j].value.word;
                const bool barrier = heard();
                for (uint32_t i = 0; i < total; ++i) {
                    ScriptValue& value = m_slots[first + i].value;
                    value.word = m_slots[first + i + k].value.word;
                    if (barrier)
                        GC::recordStore(&value, value.word);
                }
                for (uint32_t i = total; i < n; ++i) {
                    PropertySlot& slot = m_slots[first + i];
                    if (m_index)
                        m_index->remove(slot.atom(), true, m_slots);
                    slot.value.makeUndefined();
                    slot.nameWord = 0;
                }
                m_count = first + total;
                m_lastFound = m_slots;
                for (uintptr_t word : dropped) {
                    ScriptValue value;
                    value.word = word;
                    value.clear();
                }
                return true;
            }
        }
        std::vector<uint32_t> at(n, UINT32_MAX);  // the slot of each element
        std::vector<bool> isElement(m_count, false);
        uint32_t live = 0;
        for (uint32_t s = 0; s < m_count; ++s) {
            if (!m_slots[s].isNamed())
                continue;
            ++live;
            const int64_t index = elementIndex(m_slots[s]);
            if (index < 0)
                continue;
            if (!plain(m_slots[s]) || at[size_t(index)] != UINT32_MAX)
                return false;
            at[size_t(index)] = s;
            isElement[s] = true;
        }
        if (std::find(at.begin(), at.end(), UINT32_MAX) != at.end())
            return false;  // a hole: its move stores through the prototypes
        const uint64_t newCount = uint64_t(live - n) + total;
        if (newCount > m_capacity)
            return false;
        // The names of indexes from the old length up (unshift) are made first: making
        // them may collect, so each is counted and seen by the collector until it is stored.
        struct HeldNames {
            std::vector<ScriptValue> values;
            ScanRoot root;
            HeldNames(GC* gc, size_t count)
                : values(count), root(gc, values.data(), count * sizeof(ScriptValue))
            {
            }
            ~HeldNames()
            {
                for (ScriptValue& value : values)
                    value.clear();
            }
            ScriptValue operator[](size_t i) const { return values[i]; }
        } extra(GC::ofObject(this), total > n ? total - n : 0);
        for (uint32_t t = n; t < total; ++t)
            extra.values[t - n].initCopy(indexName(int32_t(t)));
        auto nameWordOf = [&](uint32_t t) {
            return t < n ? m_slots[at[t]].nameWord : reinterpret_cast<uintptr_t>(extra[t - n].getString());
        };
        struct Slot {
            uintptr_t nameWord;
            uintptr_t valueWord;
        };
        std::vector<Slot> layout;
        layout.reserve(size_t(newCount));
        for (uint32_t s = 0; s < m_count; ++s)
            if (m_slots[s].isNamed() && !isElement[s])
                layout.push_back({m_slots[s].nameWord, m_slots[s].value.word});
        std::vector<uintptr_t> dropped;
        if (count < 0) {
            // Element j moves to j - k in rising order; the first k values go.
            for (uint32_t t = 0; t < total; ++t)
                layout.push_back({nameWordOf(t), m_slots[at[t + k]].value.word});
            for (uint32_t j = 0; j < k; ++j)
                dropped.push_back(m_slots[at[j]].value.word);
        } else {
            // Element i moves to i + k from the top down; then the first k places are made
            // anew, undefined.
            for (uint32_t i = n; i-- > 0;)
                layout.push_back({nameWordOf(i + k), m_slots[at[i]].value.word});
            for (uint32_t j = 0; j < k; ++j)
                layout.push_back({nameWordOf(j), ScriptValue::undefined().word});
        }
        // Nothing below allocates: the values move between the slots of this block with
        // their references.
        const bool barrier = heard();
        const uint32_t end = std::max(m_count, uint32_t(newCount));
        for (uint32_t s = 0; s < end; ++s) {
            PropertySlot& slot = m_slots[s];
            if (s < newCount) {
                slot.value.word = layout[s].valueWord;
                slot.nameWord = layout[s].nameWord;
                if (barrier) {
                    GC::recordStore(&slot.value, slot.value.word);
                    GC::recordStore(&slot.nameWord, slot.nameWord);
                }
            } else {
                slot.value.makeUndefined();
                slot.nameWord = 0;
            }
        }
        m_count = uint32_t(newCount);
        m_lastFound = m_slots;
        if (m_index && !m_index->refill(m_slots, m_count))
            m_index = nullptr;  // lookups scan instead
        for (uintptr_t word : dropped) {
            ScriptValue value;
            value.word = word;
            value.clear();
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ScriptObject::shiftSparseElements(int32_t length, int32_t count)
{
    // Only the elements that exist move (in the order the dense walk would move them);
    // holes stay holes instead of becoming billions of undefined members.
    std::vector<int32_t> indexes;
    for (uint32_t k = 0; k < m_count; ++k) {
        ScriptString* name = m_slots[k].atom();
        const int32_t* index = name ? name->indexCache() : nullptr;
        if (!index || *index < 0 || *index >= length)
            continue;
        char16_t canonical[34];
        intToWideStringRadix(*index, canonical, 10);
        if (name->compareWide(canonical, name->isLegacy()) == 0)
            indexes.push_back(*index);
    }
    std::sort(indexes.begin(), indexes.end());
    // A moved element's old place empties unless another element moves into it later.
    auto present = [&](int64_t index) { return std::binary_search(indexes.begin(), indexes.end(), index); };
    if (count < 0) {
        for (int32_t index : indexes) {
            if (index >= -int64_t(count))
                moveElement(index, index + count);
            if (!present(int64_t(index) - count))
                deleteMember(indexName(index));
        }
    } else {
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
            moveElement(*it, *it + count);
            if (!present(int64_t(*it) - count))
                deleteMember(indexName(*it));
        }
        for (int32_t j = 0; j < count; ++j) {
            deleteMember(indexName(j));
            setSlot(indexName(j), ScriptValue::undefined(), 0);
        }
    }
}

// ---- Hooks ------------------------------------------------------------------------------

HookRecord* ScriptObject::hookRecord(ScriptValue name, bool caseSensitive) const
{
    uintptr_t record = 0;
    AtomTable* table = m_native->hookTable;
    return table && table->get(name, record, caseSensitive) ? reinterpret_cast<HookRecord*>(record) : nullptr;
}

HookRecord* ScriptObject::hookFor(ScriptValue name)
{
    return hookRecord(name, caseSensitiveNames());
}

HookRecord* ScriptObject::ensureHookRecord(ScriptValue name, bool caseSensitive)
{
    if (HookRecord* record = hookRecord(name, caseSensitive))
        return record;
    GC* gc = GC::ofObject(this);
    if (!m_native->hookTable) {
        AtomTable* table = AtomTable::create(gc, 16);
        if (!table)
            return nullptr;
        setHookTable(table);
        if (m_native->hookTable != table)
            return nullptr;
    }
    auto* record = static_cast<HookRecord*>(gc->alloc(sizeof(HookRecord), kGCCleared | kGCContainsPointers));
    if (!record)
        return nullptr;
    record->watcher.makeUndefined();
    record->watchData.makeUndefined();
    record->getter.makeUndefined();
    record->setter.makeUndefined();
    if (!m_native->hookTable->put(name, reinterpret_cast<uintptr_t>(record), caseSensitive))
        return nullptr;
    return record;
}

void ScriptObject::removeHookRecord(ScriptValue name, bool caseSensitive)
{
    HookRecord* record = hookRecord(name, caseSensitive);
    if (!record)
        return;
    record->watcher.clear();
    record->watchData.clear();
    record->getter.clear();
    record->setter.clear();
    m_native->hookTable->remove(name, caseSensitive);
}

void ScriptObject::removeGetterSetter(ScriptValue name, bool caseSensitive)
{
    HookRecord* record = hookRecord(name, caseSensitive);
    if (!record)
        return;
    record->getter.assignInHeap(ScriptValue::undefined());
    record->setter.assignInHeap(ScriptValue::undefined());
    if (record->watcher.isUndefined()) {
        if (PropertySlot* slot = findSlot(name, caseSensitive))
            slot->clearAttributes(kHooked);
        removeHookRecord(name, caseSensitive);
    }
}

bool ScriptObject::isFunctionValue(ScriptValue value)
{
    ScriptObject* object = host()->toObject(value);
    return object && object->isFunction();
}

void ScriptObject::callWatcher(HookRecord* record, PropertySlot* slot, ScriptValue name, ScriptValue& value, bool isNew)
{
    ScriptHost* h = host();
    if (!h || !record || record->busy || record->depth > 64 || h->watchersHeld())
        return;
    ScriptObject* callback = h->toObject(record->watcher);
    if (!callback)
        return;
    ScriptValue old = slot->value.content();
    if (isNew && old.isUndefined()) {
        int depth = 0;
        for (ScriptObject* p = proto(); p; p = p->proto()) {
            if (++depth > kMaxPrototypeDepth) {
                h->requestScriptAbort();
                break;
            }
            if (PropertySlot* inherited = p->findSlotByAtom(name)) {
                old = inherited->value.content();
                break;
            }
        }
    }
    ScriptValue arguments[4] = {name, old, value, record->watchData};
    bool legacy = h->scriptVersion() < 7;
    if (legacy)
        record->busy = 1;
    else
        ++record->depth;
    value = h->callFunction(callback, this, arguments, 4);
    if (legacy)
        record->busy = 0;
    else
        --record->depth;
}

bool ScriptObject::watch(ScriptValue name, ScriptValue callback, ScriptValue data, bool caseSensitive)
{
    if (!host() || !name.isValidName() || !isFunctionValue(callback))
        return false;
    HookRecord* record = ensureHookRecord(name, caseSensitive);
    if (!record)
        return false;
    record->watcher.assignInHeap(callback);
    record->watchData.assignInHeap(data);
    if (PropertySlot* slot = findSlot(name, caseSensitiveNames()))
        slot->addAttributes(kHooked);
    return true;
}

bool ScriptObject::unwatch(ScriptValue name)
{
    if (!host() || !m_native->hookTable || !name.isValidName())
        return false;
    bool caseSensitive = caseSensitiveNames();
    HookRecord* record = hookRecord(name, caseSensitive);
    if (!record || !record->getter.isUndefined())
        return false;
    if (PropertySlot* slot = findSlot(name, caseSensitive))
        slot->clearAttributes(kHooked);
    removeHookRecord(name, caseSensitive);
    return true;
}

bool ScriptObject::addProperty(ScriptValue name, ScriptValue getter, ScriptValue setter, uint32_t attributes)
{
    if (!host() || !name.isValidName() || !isFunctionValue(getter) || !(setter.isNull() || isFunctionValue(setter)))
        return false;
    bool caseSensitive = caseSensitiveNames();
    PropertySlot* slot = findSlot(name, caseSensitive);
    if (!slot) {
        slot = setSlot(name, ScriptValue::undefined(), kNoSetterLookup);
        if (!slot)
            return false;
    }
    HookRecord* record = ensureHookRecord(name, caseSensitive);
    if (!record)
        return false;
    // Making the record may have moved nothing, but find the slot again to be sure.
    if (!(slot = findSlot(name, caseSensitive)) || !slot->addAttributes(attributes | kHooked))
        return false;
    record->getter.assignInHeap(getter);
    record->setter.assignInHeap(setter);
    m_flags |= kHasGetterSetter;
    return true;
}

bool ScriptObject::installArgumentsAccessor(ScriptValue name, ScriptObject* getter, ScriptObject* setter)
{
    if (!getter || !setter || !setSlot(name, ScriptValue::undefined(), 0))
        return false;
    return addProperty(name, ScriptValue::fromPointer(getter, kTypeObject), ScriptValue::fromPointer(setter, kTypeObject), 0);
}

bool ScriptObject::addNativeAccessor(ScriptValue name, NativeDispatcher dispatcher, int32_t getterIndex,
                                     int32_t setterIndex, uint32_t attributes)
{
    GC* gc = GC::ofObject(this);
    ScriptObject* getter = ScriptObject::create(gc, 0);
    ScriptObject* setter = getter ? ScriptObject::create(gc, 0) : nullptr;
    if (!getter || !setter)
        return false;
    getter->setNativeDispatcher(dispatcher);
    getter->setNativeData(getterIndex);
    setter->setNativeDispatcher(dispatcher);
    setter->setNativeData(setterIndex);
    if (!getter->isFunction() || !setter->isFunction())
        return false;
    return addProperty(name, ScriptValue::fromPointer(getter, kTypeObject), ScriptValue::fromPointer(setter, kTypeObject),
                       attributes);
}

bool ScriptObject::addNativeAccessorByName(const char* name, NativeDispatcher dispatcher, int32_t getterIndex,
                                           int32_t setterIndex, uint32_t attributes)
{
    ScriptHost* h = host();
    if (!h)
        return false;
    return addNativeAccessor(h->nameTable()->internName(name, h->activeMovieVersion()), dispatcher, getterIndex,
                             setterIndex, attributes);
}

bool ScriptObject::addNativeAccessors(const char* names, NativeDispatcher dispatcher, int32_t firstIndex)
{
    ScriptObject* prototype = proto();
    if (!prototype || (prototype->m_flags & kNativeAccessorsInstalled))
        return false;
    int32_t k = 0;
    for (const char* name = names; *name; name += std::strlen(name) + 1, ++k)
        prototype->addNativeAccessorByName(name, dispatcher, firstIndex + 2 * k, firstIndex + 2 * k + 1, 0);
    prototype->m_flags |= kNativeAccessorsInstalled;
    return true;
}

// ---- References ---------------------------------------------------------------------------

ObjectReference* ScriptObject::weakReference()
{
    if (m_native->weakReference)
        return m_native->weakReference;
    ObjectReference* reference = ObjectReference::create(this);
    if (reference)
        setWeakReferenceWord(reference);
    return m_native->weakReference;
}

ClipReference* ScriptObject::clipReference()
{
    if (m_native->clipReference)
        return m_native->clipReference;
    ClipReference* reference = ClipReference::create(this);
    if (reference)
        setClipReferenceWord(reference);
    return m_native->clipReference;
}

ScriptObject* ScriptObject::referencedObject()
{
    ScriptValue v = m_value.content();
    if (v.tag() == kTypeObject)
        return v.object();
    if (v.tag() == kTypeMovieClip) {
        auto* reference = static_cast<ClipReference*>(v.objectPointer());
        return reference ? reference->resolve(false) : nullptr;
    }
    return nullptr;
}

void ScriptObject::setReferencedObject(ScriptObject* object)
{
    m_value.assignObject(object);
    GC::recordStore(&m_value, m_value.word);
}

uint32_t ScriptObject::computeEventHandlerMask()
{
    ScriptHost* h = host();
    Timeline* timeline = clip();
    int32_t version = 8, characterType = -1;
    if (timeline && h && h->clipEventContext(timeline, version, characterType) && version < 6)
        return 0;
    uint32_t mask = m_ownEventMask;
    int depth = 0;
    for (ScriptObject* p = proto(); p; p = p->proto()) {
        if (++depth >= kMaxPrototypeDepth) {
            if (h)
                h->requestScriptAbort();
            break;
        }
        mask |= p->m_ownEventMask;
    }
    if (!timeline || characterType < 0)
        return mask;
    // Sprites and the player's own clips take every event; buttons and other characters
    // have no frame, load or mouse events of their own, and only buttons have key events.
    const int32_t kSprite = 6, kButton = 2, kPlayerSprite = 97, kLevelRoot = 98;
    if (characterType == kSprite || characterType == kPlayerSprite || characterType == kLevelRoot)
        return mask;
    mask &= 0xFFFBFCC0u;
    if (characterType != kButton)
        mask &= 0xFFFFFF3Fu;
    return mask;
}

uint32_t ScriptObject::eventHandlerMask()
{
    ScriptHost* h = host();
    return h && h->handlersChanged() ? computeEventHandlerMask() : m_eventMask;
}

uint32_t ScriptObject::updateEventHandlerMask()
{
    m_eventMask = computeEventHandlerMask();
    return m_eventMask;
}

void ScriptObject::clearAll()
{
    if (m_index)
        m_index->refill(m_slots, 0);
    for (uint32_t i = 0; i < m_capacity; ++i)
        m_slots[i].clear();
    m_value.clear();
    if (m_protoCache) {
        m_protoCache->release();
        m_protoCache = nullptr;
    }
    if (hasPrivateNativeRecord()) {
        auto* record = const_cast<NativeRecord*>(m_native);
        if (record->interfaces) {
            GC::ofObject(this)->free(record->interfaces);
            record->interfaces = nullptr;
        }
        if (AtomTable* hooks = record->hookTable) {
            record->hookTable = nullptr;
            delete hooks;
        }
    }
    m_eventMask = 0;
    m_ownEventMask = 0;
}

// ---- Security contexts --------------------------------------------------------------------


// ---- Native record ------------------------------------------------------------------------

NativeRecord* ScriptObject::privateNativeRecord()
{
    if (hasPrivateNativeRecord())
        return const_cast<NativeRecord*>(m_native);
    void* memory = GC::ofObject(this)->alloc(sizeof(NativeRecord), kGCCleared | kGCContainsPointers);
    if (!memory)
        return nullptr;  // the write is dropped
    auto* record = ::new (memory) NativeRecord();
    GC::recordStore(&m_native, record);
    m_native = record;
    GC::ofObject(this)->addFinalizer(this);
    return record;
}

void ScriptObject::setSerialId(int32_t id)
{
    if (m_native->serialId != id)
        if (NativeRecord* r = privateNativeRecord())
            r->serialId = id;
}

void ScriptObject::setSoundWord(uint32_t word)
{
    if (m_kind == kKindSound && m_native->soundWord != word)
        if (NativeRecord* r = privateNativeRecord())
            r->soundWord = word;
}

void ScriptObject::setHookTable(AtomTable* table)
{
    if (m_native->hookTable != table)
        if (NativeRecord* r = privateNativeRecord())
            GCPointer::assign(r->hookTable, table);
}

void ScriptObject::setBoundName(ScriptValue name)
{
    if (m_native->boundName != name)
        if (NativeRecord* r = privateNativeRecord())
            r->boundName.assignInHeap(name);
}

void ScriptObject::setRegisteredName(const char* name)
{
    if (!name && !m_native->registeredName)
        return;
    NativeRecord* r = privateNativeRecord();
    if (!r)
        return;
    textFree(r->registeredName);
    r->registeredName = name ? strDup(name) : nullptr;
}

void ScriptObject::setNativeDispatcher(NativeDispatcher dispatcher)
{
    if (m_native->dispatcher != dispatcher)
        if (NativeRecord* r = privateNativeRecord())
            r->dispatcher = dispatcher;
}

void ScriptObject::setNativeRelease(NativeRelease release)
{
    if (m_native->release != release)
        if (NativeRecord* r = privateNativeRecord())
            r->release = release;
}

void ScriptObject::setNativeData(intptr_t data)
{
    if (m_native->nativeData != data)
        if (NativeRecord* r = privateNativeRecord()) {
            GC::recordStore(&r->nativeData, uintptr_t(data));
            r->nativeData = data;
        }
}

void ScriptObject::setClipReferenceWord(ClipReference* reference)
{
    if (m_native->clipReference != reference)
        if (NativeRecord* r = privateNativeRecord())
            GCPointer::assign(r->clipReference, reference);
}

void ScriptObject::setWeakReferenceWord(ObjectReference* reference)
{
    if (m_native->weakReference != reference)
        if (NativeRecord* r = privateNativeRecord())
            GCPointer::assign(r->weakReference, reference);
}

void** ScriptObject::sharedOwnerList()
{
    NativeRecord* r = privateNativeRecord();
    return r ? &r->sharedOwnerList : nullptr;
}

void ScriptObject::setInterfaces(const ScriptValue* values, uint32_t count)
{
    if (m_native->interfaces || count == 0 || count > (1u << 20))
        return;
    NativeRecord* r = privateNativeRecord();
    if (!r)
        return;
    auto* block = static_cast<ScriptValue*>(GC::ofObject(this)->alloc(
        (size_t(count) + 1) * sizeof(ScriptValue), kGCCleared | kGCContainsPointers));
    if (!block)
        return;
    block[0] = ScriptValue(uintptr_t(count));
    for (uint32_t i = 0; i < count; ++i)
        block[i + 1] = values[i];
    GCPointer::assign(r->interfaces, block);
}

uint32_t ScriptObject::interfaceCount() const
{
    return m_native->interfaces ? static_cast<uint32_t>(m_native->interfaces[0].word) : 0;
}

ScriptObject* ScriptObject::interface(uint32_t i) const
{
    if (i >= interfaceCount())
        return nullptr;
    ScriptValue v = m_native->interfaces[i + 1];
    return v.type() == kTypeObject ? v.object() : nullptr;
}

// ---- Stores of builders ------------------------------------------------------------------

ScriptObject::FreshStore ScriptObject::freshStoreContext()
{
    FreshStore context;
    ScriptHost* h = host();
    if (!h)
        return context;
    context.host = h;
    context.allowed = objectOpenTo(h, this, kAccessMember);
    context.caseSensitive = h->activeMovieVersion() >= 7;
    context.appending = context.allowed && context.caseSensitive;
    context.version = h->scriptVersion();
    if (m_count == 0)
        context.seenOwner = this;  // holds no name yet
    return context;
}

inline bool ScriptObject::holdsFreshName(ScriptString* atom, uint64_t bits, const FreshStore& context,
                                        bool absent) const
{
    // The exact-atom look-up of findSlotAllowed(atom, true). A small object keeps a word of
    // the names it holds in the context (worked out again whenever slots came another way):
    // a name whose bit is clear is surely not held.
    if (m_index)
        return !absent && findSlotAllowed(atom, true) != nullptr;
    if (context.seenOwner != this || context.seenCount != m_count) {
        if (context.seenOwner != this)
            context.lengthKnown = false;  // kept for another object
        uint64_t seen = 0;
        for (uint32_t i = 0; i < m_count; ++i) {
            if (const ScriptString* name = m_slots[i].atom())
                seen |= seenBit(name);
        }
        context.seen = seen;
        context.seenCount = m_count;
        context.seenOwner = this;
    }
    if ((context.seen & bits) != bits)
        return false;
    return scanSlots(atom, true) != nullptr;
}

inline PropertySlot* ScriptObject::appendFreshName(ScriptString* atom, uint64_t bits, uint32_t attributes,
                                                   const FreshStore& context)
{
    // appendSlot(atom, attributes, true) for an object without hooks: the slot past the
    // count is empty (undefined, no name), its name word is the atom with bits 0-1.
    if (m_count == m_capacity) {
        const uint32_t before = m_count;
        if (!makeRoom())
            return nullptr;
        // Slots that were deleted are gone: the names are worked out again.
        if (m_count != before)
            context.seenOwner = nullptr;
    }
    PropertySlot* slot = &m_slots[m_count];
    if (slot->value.word != ScriptValue::kUndefinedWord)
        slot->value.clear();
    const uintptr_t word = reinterpret_cast<uintptr_t>(atom) | (attributes & PropertySlot::kAttributeBits);
    GC::recordStore(&slot->nameWord, word);
    slot->nameWord = word;
    if (attributes & 0xFFFC)
        slot->addAttributes(attributes);
    if (m_index) {
        // holdsFreshName found no slot of the name.
        if (!m_index->insertAbsent(static_cast<int32_t>(m_count), m_slots))
            m_index = nullptr;
    } else if (m_count >= 8) {
        indexAppended(true);
    }
    ++m_count;
    noteFreshNames(context, bits, 1);
    return slot;
}

void ScriptObject::freshArrayRules(ScriptString* a, ScriptValue name, ScriptValue value, const FreshStore& context)
{
    // (appendFreshSlot has seen that the element is not below the length kept.)
    const int32_t* index = a->indexCache();
    context.lengthKnown = false;
    ScriptHost* h = context.host;
    const ScriptValue lengthAtom = h->nameTable()->lengthAtom();
    if (index) {
        // applyArrayRules for an element: the length as length() reads it (under the
        // access and case rule the context holds), raised past the element.
        const PropertySlot* lengthSlot = findSlotAllowed(atomOf(lengthAtom), true);
        const ScriptValue length = lengthSlot ? lengthSlot->value : ScriptValue::smallInteger(0);
        if (*index >= (length.tag() == kTypeInteger ? length.integerValue() : length.toInteger(h)))
            setArrayLength(lengthPast(*index), true);
        else
            keepFreshLength(length, context);
    } else if (context.version < 7 || name.word == lengthAtom.word) {
        applyArrayRules(name, value, true);
    }
}

inline void ScriptObject::keepFreshLength(ScriptValue length, const FreshStore& context) const
{
    if (length.tag() == kTypeInteger) {
        context.length = length.integerValue();
        context.lengthKnown = context.seenOwner == this;
    }
}

void ScriptObject::learnFreshLength(ScriptValue lengthAtom, const FreshStore& context) const
{
    // The length slot as freshArrayRules finds it for an element below the length.
    if (m_kind != kKindArray || !context.host)
        return;
    if (const PropertySlot* lengthSlot = findSlotAllowed(atomOf(lengthAtom), true))
        keepFreshLength(lengthSlot->value, context);
}

[[gnu::always_inline]] inline PropertySlot* ScriptObject::appendFreshSlot(ScriptValue name, ScriptValue value,
                                                                        uint32_t attributes,
                                                                        const FreshStore& context, bool& general,
                                                                        bool absent)
{
    general = true;
    if (!context.appending || m_native->hookTable ||
        name.tag() != kTypeAtom)
        return nullptr;
    ScriptString* a = atomOf(name);
    if (!a || a->length() == 0)
        return nullptr;
    const uint64_t bits = seenBit(a);
    if (holdsFreshName(a, bits, context, absent))
        return nullptr;
    general = false;
    if (m_kind == kKindArray) {
        // An element below an integer length leaves the length slot as it was, so the next
        // element of the same array compares with the integer kept in the context.
        const int32_t* index = a->indexCache();
        if (!index || !context.lengthKnown || context.seenOwner != this || *index >= context.length)
            freshArrayRules(a, name, value, context);
    }
    return appendFreshName(a, bits, attributes & ~uint32_t(kForceStore), context);
}

PropertySlot* ScriptObject::storeFreshMember(ScriptValue name, ScriptValue value, uint32_t attributes,
                                             const FreshStore& context)
{
    bool general = false;
    PropertySlot* slot = appendFreshSlot(name, value, attributes, context, general);
    // The general store may delete, move and append slots, and so may finishStore's
    // effects: the length kept is worked out again.
    context.lengthKnown = false;
    if (general) {
        context.seenOwner = nullptr;
        return setSlotWithoutAccessors(name, value, attributes);
    }
    if (!slot)
        return nullptr;
    finishStore(slot, name, value, attributes, context.version, true, true, true);
    return slot;
}

[[gnu::always_inline]] inline void ScriptObject::settleFreshSlot(PropertySlot* slot, uint32_t attributes,
                                                               int32_t version)
{
    // What finishStore does to the bits of a slot appendFreshName just made (no hook table
    // gave it kHooked): the hiding bits live in an extension, so a slot without one keeps
    // its word.
    if (!slot->hasExtension())
        return;
    if (version < 6)
        slot->clearAttributes(~attributes & (kHiddenBelow6 | kHiddenBelow7));
    if (version < 8)
        slot->clearAttributes(~attributes & kHiddenBelow8);
    slot->clearAttributes(kHiddenFrom6);
}

[[gnu::always_inline]] inline void ScriptObject::storeFreshWord(PropertySlot* slot, ScriptValue value, bool plain)
{
    // assignInHeap into the undefined word of a slot just appended; plain: an object value
    // is one setObject keeps as it is (open to the running code, no clip's object).
    const uintptr_t tag = value.tag();
    if (value.isCell() || (tag == kTypeObject && !plain)) {
        slot->value.assignInHeap(value);
        return;
    }
    GC::recordStore(&slot->value, value.word);
    slot->value.word = value.word;
    if (tag == kTypeObject && value.word != kTypeObject)
        value.object()->addRef();
}

PropertySlot* ScriptObject::storeFreshValueFully(ScriptValue name, ScriptValue value, uint32_t attributes,
                                                 const FreshStore& context, uint32_t flags)
{
    const bool plainName = flags & 1;
    const bool ownObject = flags & 2;
    bool general = false;
    PropertySlot* slot = appendFreshSlot(name, value, attributes, context, general, flags & 4);
    if (general) {
        // The general store may delete, move and append slots and change the length.
        context.seenOwner = nullptr;
        context.lengthKnown = false;
        return setSlotWithoutAccessors(name, value, attributes);
    }
    if (!slot)
        return nullptr;
    // The rest of finishStore for a slot just appended: it holds undefined, so there is no
    // count to give up and no cell name to keep.
    ScriptObject* object = value.tag() == kTypeObject ? value.object() : nullptr;
    if (ownObject && object) {
        // What assignObject answers for it: refused (undefined) when closed to the running
        // code, else the object itself (it is no clip's object).
        GC::recordStore(&slot->value, value.word);
        if (objectOpenTo(context.host, object, kAccessReference)) {
            slot->value.word = value.word;
            object->addRef();
        }
    } else {
        storeFreshWord(slot, value, false);
    }
    settleFreshSlot(slot, attributes, context.version);
    if (!plainName)
        updateNameEffects(name, slot, true);
    return slot;
}

ScriptObject::FreshInstance ScriptObject::freshInstance(ScriptValue constructorAtom, ScriptValue classValue,
                                                        ScriptValue protoAtom, ScriptValue prototype, ScriptHost* host,
                                                        bool valuesPlain)
{
    FreshInstance instance;
    instance.constructorAtom = constructorAtom;
    instance.classValue = classValue;
    instance.protoAtom = protoAtom;
    instance.prototype = prototype;
    instance.valuesPlain = valuesPlain;
    instance.host = host;
    ScriptString* c = constructorAtom.tag() == kTypeAtom ? atomOf(constructorAtom) : nullptr;
    ScriptString* p = protoAtom.tag() == kTypeAtom ? atomOf(protoAtom) : nullptr;
    if (host && c && p && c != p && c->length() > 0 && p->length() > 0) {
        instance.constructorWord = reinterpret_cast<uintptr_t>(c) | kDontEnum | kDontDelete;
        instance.protoWord = reinterpret_cast<uintptr_t>(p) | kDontEnum | kDontDelete;
        instance.bits = seenBit(c) | seenBit(p);
        instance.protoName = protoAtom.word == host->nameTable()->protoAtom().word;
    }
    return instance;
}

PropertySlot* ScriptObject::storeFreshInstance(const FreshInstance& instance, const FreshStore& context)
{
    constexpr uint32_t kAttributes = kDontEnum | kDontDelete | kForceStore;
    // The two stores at once for an object of a few slots that holds neither name yet and
    // has room for both (no index to keep; an Array of old rules takes the stores).
    const uintptr_t constructorWord = instance.constructorWord;
    const uintptr_t protoWord = instance.protoWord;
    bool direct = constructorWord && context.host == instance.host && context.appending &&
                  !m_native->hookTable && !m_index && m_count + 2 <= m_capacity && m_count + 2 <= 8 &&
                  (m_kind != kKindArray || context.version >= 7);
    const auto* c = reinterpret_cast<const ScriptString*>(constructorWord & ~uintptr_t(7));
    const auto* p = reinterpret_cast<const ScriptString*>(protoWord & ~uintptr_t(7));
    for (uint32_t i = 0; direct && i < m_count; ++i) {
        const ScriptString* name = m_slots[i].atom();
        direct = name != c && name != p;
    }
    if (!direct) {
        storeFreshValue(instance.constructorAtom, instance.classValue, kAttributes, context, true, false);
        return storeFreshValue(instance.protoAtom, instance.prototype, kAttributes, context, false, false);
    }
    // appendFreshName twice, with room for both and no index to keep.
    PropertySlot* constructor = &m_slots[m_count];
    PropertySlot* proto = constructor + 1;
    const uintptr_t classWord = instance.classValue.word;
    const uintptr_t prototypeWord = instance.prototype.word;
    auto* classObject = reinterpret_cast<ScriptObject*>(classWord & ~ScriptValue::kTagMask);
    auto* prototype = reinterpret_cast<ScriptObject*>(prototypeWord & ~ScriptValue::kTagMask);
    if (instance.valuesPlain && instance.protoName && (classWord & ScriptValue::kTagMask) == kTypeObject &&
        (prototypeWord & ScriptValue::kTagMask) == kTypeObject && classObject && prototype &&
        constructor->value.word == ScriptValue::kUndefinedWord && proto->value.word == ScriptValue::kUndefinedWord)
        [[likely]] {
        // The common instance (a class and a prototype object kept as they are, into empty
        // slots): the pair of slots written at once, as the stores below leave them.
        constructor->nameWord = constructorWord;
        constructor->value.word = classWord;
        proto->nameWord = protoWord;
        proto->value.word = prototypeWord;
        if (detail::t_markingCollectors) [[unlikely]] {
            GC::recordStore(&constructor->nameWord, constructorWord);
            GC::recordStore(&constructor->value, classWord);
            GC::recordStore(&proto->nameWord, protoWord);
            GC::recordStore(&proto->value, prototypeWord);
        }
        m_count += 2;
        noteFreshNames(context, instance.bits, 2);
        classObject->addRef();
        prototype->addRef();
        keepPrototype(proto, context.host);
        return proto;
    }
    for (PropertySlot* slot : {constructor, proto}) {
        if (slot->value.word != ScriptValue::kUndefinedWord)
            slot->value.clear();
    }
    GC::recordStore(&constructor->nameWord, constructorWord);
    constructor->nameWord = constructorWord;
    GC::recordStore(&proto->nameWord, protoWord);
    proto->nameWord = protoWord;
    m_count += 2;
    noteFreshNames(context, instance.bits, 2);
    storeFreshWord(constructor, instance.classValue, instance.valuesPlain);
    storeFreshWord(proto, instance.prototype, instance.valuesPlain);
    // The name's effect: the prototype cache (the name is checked as updateNameEffects does).
    if (instance.protoName)
        keepPrototype(proto, context.host);
    else
        updateNameEffects(instance.protoAtom, proto, true);
    return proto;
}

// ---- Iteration ----------------------------------------------------------------------------

SlotIterator::SlotIterator(ScriptObject* object, bool backward)
{
    if (!object)
        return;
    m_slots = object->m_slots;
    if (backward) {
        m_position = int64_t(object->m_count) - 1;
        m_end = -1;
        m_step = -1;
    } else {
        m_position = 0;
        m_end = object->m_count;
    }
}

PropertySlot* SlotIterator::next()
{
    while (m_slots && m_position != m_end) {
        PropertySlot* slot = &m_slots[m_position];
        m_position += m_step;
        if (slot->isNamed())
            return slot;
    }
    return nullptr;
}

}  // namespace vx
