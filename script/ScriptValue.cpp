/*
 * Converts, sets and stores tagged script values. The plain setters just overwrite the word, and
 * setObject decides whether an object is held directly, through its clip reference or not at all.
 * The assign functions call clear first, which gives up the old object's count, and take a new
 * count only when the word ends up with the object tag. The variants for words inside collected
 * blocks also report the new word to GC::recordStore. A named cell holds its own count on the
 * object inside it, separate from that of any word.
 */
#include "script/ScriptValue.h"

#include "runtime/CString.h"
#include "runtime/GCRef.h"
#include "runtime/Numeric.h"
#include "runtime/String8.h"
#include "script/ObjectReference.h"
#include "script/ScriptObject.h"

#include <cmath>

namespace vx {

namespace {

// Object values point at script objects, whose record starts with the counted base.
CountedObject* counted(const void* objectPointer)
{
    return reinterpret_cast<CountedObject*>(const_cast<void*>(objectPointer));
}

// A counted copy of a word without the access rules: cells and slots that move a value
// they already hold.
ScriptValue takeReference(ScriptValue value)
{
    // Only the word's own tag is tested: a cell word takes no count, since the cell itself holds
    // the one on its object.
    if (value.tag() == kTypeObject)
        counted(value.objectPointer())->addRef();
    return value;
}

char* emptyText()
{
    auto* text = static_cast<char*>(textAlloc(1));
    if (text)
        text[0] = 0;
    return text;
}

}  // namespace

ScriptValue ScriptValue::boxedDouble(double x, ScriptHost* host)
{
    auto* box = static_cast<double*>(host->stringCollector()->alloc(sizeof(double), 0));
    // On failure the word is the bare tag 1, which numberValueSlow reads back as NaN.
    if (box)
        *box = x;
    return fromPointer(box, kTypeDouble);
}

ScriptValue ScriptValue::cellContent() const
{
    const ScriptCell* c = cell();
    return c ? c->value : undefined();
}

// numberValue comes here for a cell, whose content may be an integer or a double, and for a double
// without a box.
double ScriptValue::numberValueSlow() const
{
    ScriptValue v = content();
    if (v.tag() == kTypeInteger)
        return v.integerValue();
    const auto* box = static_cast<const double*>(v.objectPointer());
    return box ? *box : NAN;
}

double ScriptValue::toNumber(ScriptHost* host) const
{
    int32_t t = type();
    if (t == kTypeInteger || t == kTypeDouble)
        return numberValue();
    return host->toNumber(content());
}

int32_t ScriptValue::toInteger(ScriptHost* host) const
{
    if (type() == kTypeInteger)
        return integerValue();
    double x = toNumber(host);
    if (std::isnan(x) || std::isinf(x))
        return 0;
    // The result wraps as 32-bit integers do: -1 becomes 4294967295 and the casts turn that back
    // into -1, while 4294967301 gives 5. Without the correction for r < 0, casting a negative
    // double to uint32_t would be undefined.
    double r = std::fmod(std::trunc(x), 4294967296.0);
    if (r < 0)
        r += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(r));
}

const char16_t* ScriptValue::stringChars() const
{
    // The tag is not tested, so the value must be a string or atom: integer 5 is word 40 and would
    // be taken for a string at address 40.
    ScriptString* s = getString();
    return s ? s->chars() : nullptr;
}

char* ScriptValue::toCString() const
{
    ScriptString* s = getString();
    char* text = s ? s->toMultiByte() : nullptr;
    return text ? text : emptyText();
}

char* ScriptValue::toUtf8Copy() const
{
    ScriptString* s = getString();
    char* text = s ? s->toUtf8() : nullptr;
    return text ? text : emptyText();
}

Timeline* ScriptValue::toClip() const
{
    ScriptValue v = content();
    if (v.tag() == kTypeMovieClip) {
        auto* reference = static_cast<ClipReference*>(v.objectPointer());
        ScriptObject* object = reference ? reference->resolve(false) : nullptr;
        return object ? object->clip() : nullptr;
    }
    if (v.tag() == kTypeObject && v.objectPointer())
        return v.object()->clip();
    return nullptr;
}

ScriptValue ScriptValue::cellName() const
{
    if (tag() != 7 || !cell())
        return undefined();
    return cell()->name;
}

void ScriptValue::setString(ScriptHost* host, const String8& text, int32_t version)
{
    setStringRef(ScriptStringRef::fromText(host, text.text(), version));
}

void ScriptValue::setStringVersioned(ScriptHost* host, const char* text, int32_t version)
{
    if (!text && version <= 5)
        return;
    setStringRef(ScriptStringRef::fromText(host, text, version));
}

void ScriptValue::setObject(ScriptObject* object)
{
    if (!object) {
        makeUndefined();
        return;
    }
    // The host through the object's page rather than a member call, so a counted record
    // standing in for an object is read the same way.
    GC* gc = GC::ofObject(object);
    if (ScriptHost* host = gc ? static_cast<ScriptHost*>(gc->owner()) : nullptr) {
        if (!objectOpenTo(host, object, kAccessReference)) {
            makeUndefined();
            return;
        }
        if (ClipReference* reference = host->clipReferenceOf(object)) {
            *this = fromPointer(reference, kTypeMovieClip);
            return;
        }
    }
    *this = fromPointer(object, kTypeObject);
}

void ScriptValue::setMovieClip(ScriptHost* host, Timeline* clip)
{
    ScriptObject* object = clip ? host->clipObjectOf(clip) : nullptr;
    ClipReference* reference = object ? object->clipReference() : nullptr;
    if (reference)
        *this = fromPointer(reference, kTypeMovieClip);
    else
        makeUndefined();
}

void ScriptValue::setNewObject(ScriptHost* host) { setObject(host->newObject(0)); }
void ScriptValue::setNewArray(ScriptHost* host) { setObject(host->newArray()); }

int32_t ScriptValue::clear()
{
    int32_t old = type();
    // The word's own tag decides, because releaseObject reads through a cell and would drop the
    // count that belongs to the cell. The type returned is read through it, so a cell around an
    // object gives 6 with nothing released.
    if (tag() == kTypeObject)
        releaseObject();
    makeUndefined();
    return old;
}

void ScriptValue::releaseObject() const
{
    if (void* p = objectPointer())
        counted(p)->release();
}

void ScriptValue::initCopy(ScriptValue source)
{
    // Nothing is released here, so the old word may be uninitialised, but a counted object in it
    // must already have been given up. The reset matters because assignObject calls clear, which
    // needs a valid word.
    makeUndefined();
    // A cell around an object is unwrapped and the object counted; a cell around anything else is
    // copied as a cell, which both words then share.
    ScriptValue v = source.tag() == 7 ? source.content() : source;
    if (v.tag() == kTypeObject) {
        assignObject(v.object());
        return;
    }
    *this = source;
}

void ScriptValue::assign(ScriptValue source)
{
    // This also keeps an object assigned over itself from losing its last count in clear.
    if (source.word == word)
        return;
    clear();
    initCopy(source);
}

void ScriptValue::assignObject(ScriptObject* object)
{
    clear();
    setObject(object);
    // The reference belongs to the word only when it ended up holding the object itself:
    // a clip object is held through its clip reference, and a refused object not at all.
    if (tag() == kTypeObject)
        counted(object)->addRef();
}

void ScriptValue::assignStringVersioned(ScriptHost* host, const char* text, int32_t version)
{
    // setStringVersioned makes the same test, but clear would by then have wiped the value that
    // has to be kept.
    if (!text && version <= 5)
        return;
    clear();
    setStringVersioned(host, text, version);
}

void ScriptValue::assignNewObject(ScriptHost* host)
{
    ScriptObject* object = host->newObject(0);
    assignObject(object);
}

void ScriptValue::assignNewArray(ScriptHost* host)
{
    ScriptObject* array = host->newArray();
    assignObject(array);
}

void ScriptValue::barrier() const
{
    GC::recordStore(this, word);
}

void ScriptValue::assignInHeap(ScriptValue source)
{
    if (source.word != 0)
        GC::recordStore(this, source.word);
    // No count to give up or take (neither word holds an object, the new one is no cell):
    // the word is copied, as assign would.
    if (tag() != kTypeObject && source.tag() != kTypeObject && source.tag() != 7) {
        word = source.word;
        return;
    }
    assign(source);
}

void ScriptValue::adoptInHeap(ScriptValue value)
{
    clear();
    if (value.word != 0)
        GC::recordStore(this, value.word);
    // initCopy takes its own count and the caller's is then released, so one count moves over. The
    // release happens even when setObject stored a clip reference or undefined instead, so the
    // caller must not release again.
    initCopy(value);
    if (value.tag() == kTypeObject)
        value.releaseObject();
}

void ScriptValue::storeDouble(ScriptHost* host, double x)
{
    assignDouble(host, x);
    barrier();
}

void ScriptValue::storeStringRef(const ScriptStringRef& ref)
{
    assignStringRef(ref);
    barrier();
}

void ScriptValue::storeString(ScriptHost* host, const String8& text, int32_t version)
{
    assignString(host, text, version);
    barrier();
}

void ScriptValue::storeStringVersioned(ScriptHost* host, const char* text, int32_t version)
{
    assignStringVersioned(host, text, version);
    barrier();
}

void ScriptValue::storeObject(ScriptObject* object)
{
    assignObject(object);
    barrier();
}

ScriptValue* newValueArray(GC* gc, uint32_t n)
{
    if (n > (1u << 26))
        return nullptr;
    // A length of 0 still gets one word, so null means a refused size or a failed allocation.
    // Cleared memory would read as integer 0, hence the loop.
    auto* values = static_cast<ScriptValue*>(
        gc->alloc(size_t(n ? n : 1) * sizeof(ScriptValue), kGCCleared | kGCContainsPointers));
    for (uint32_t i = 0; values && i < n; ++i)
        values[i].makeUndefined();
    return values;
}

ScriptCell* ScriptValue::newCell(GC* gc)
{
    auto* c = static_cast<ScriptCell*>(gc->alloc(sizeof(ScriptCell), kGCCleared | kGCContainsPointers));
    if (c) {
        c->name.makeUndefined();
        c->value.makeUndefined();
    }
    return c;
}

void ScriptValue::storeCellValue(ScriptCell* cell, ScriptValue value)
{
    // Taking the new count before releasing the old one lets the cell's present object be stored
    // again without its count reaching zero. Reading through content keeps cells from nesting.
    ScriptValue copy = takeReference(value.content());
    if (cell->value.tag() == kTypeObject)
        cell->value.releaseObject();
    cell->value = copy;
    GC::recordStore(&cell->value, copy.word);
}

void ScriptValue::setCellName(ScriptHost* host, ScriptValue name)
{
    if (name.tag() == kTypeAtom) {
        ScriptCell* c = newCell(host->stringCollector());
        if (!c)
            return;
        // The cell takes its own count before clear gives up this word's. If the word already
        // named a cell, only the value inside goes into the new one.
        storeCellValue(c, *this);
        c->name = name;
        GC::recordStore(&c->name, name.word);
        clear();
        *this = fromPointer(c, 7);
        return;
    }
    if (tag() == 7) {
        // The word now holds the object itself instead of the cell, so it needs a count beside the
        // cell's.
        ScriptValue inner = takeReference(content());
        *this = inner;
    }
}

void ScriptValue::setCellNameInHeap(ScriptHost* host, ScriptValue name)
{
    setCellName(host, name);
    barrier();
}

}  // namespace vx
