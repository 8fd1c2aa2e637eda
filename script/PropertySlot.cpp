/*
 * Keeps a slot's name, attributes and store flags in one word until they need an extension. The
 * word is rebuilt whole on each change of form, and pointer stores are announced to the collector
 * before they are made.
 */
#include "script/PropertySlot.h"

namespace vx {

bool PropertySlot::ensureExtension()
{
    if (hasExtension())
        return true;
    auto* e = static_cast<SlotExtension*>(
        GC::owning(this)->alloc(sizeof(SlotExtension), kGCCleared | kGCContainsPointers));
    if (!e)
        return false;
    // The atom must be copied out before nameWord is overwritten, as the word holds its only
    // address in this slot.
    e->name = reinterpret_cast<ScriptString*>(nameWord & ~uintptr_t(7));
    GC::recordStore(&e->name, e->name);
    uintptr_t word = reinterpret_cast<uintptr_t>(e) | kExtensionBit | (nameWord & kAttributeBits);
    GC::recordStore(&nameWord, word);
    nameWord = word;
    return true;
}

bool PropertySlot::addAttributes(uint32_t bits)
{
    if ((bits & 0xFFFF) == 0)
        return true;
    // Bits 0-1 fit in the name word; kDontEnum with kDontDelete (3) needs no extension, while
    // kReadOnly (4) does.
    if ((bits & 0xFFFC) && !ensureExtension())
        return false;
    nameWord |= bits & kAttributeBits;
    if (SlotExtension* e = extension())
        e->attributes = static_cast<uint16_t>(e->attributes | (bits & 0xFFFC));
    return true;
}

bool PropertySlot::setStoreFlags(uint8_t flags)
{
    // Without an extension the flags already read as 0.
    if (!flags && !hasExtension())
        return true;
    if (!ensureExtension())
        return false;
    extension()->storeState = flags;
    return true;
}

bool PropertySlot::markStored()
{
    if (!ensureExtension())
        return false;
    extension()->storeState |= 1;
    return true;
}

void PropertySlot::setName(ScriptValue name)
{
    auto* a = static_cast<ScriptString*>(name.objectPointer());
    if (SlotExtension* e = extension()) {
        GC::recordStore(&e->name, a);
        e->name = a;
        return;
    }
    uintptr_t word = reinterpret_cast<uintptr_t>(a) | (nameWord & kAttributeBits);
    GC::recordStore(&nameWord, word);
    nameWord = word;
}

void PropertySlot::clear()
{
    value.clear();
    // Freed before nameWord is zeroed, since the extension's address is found through that word.
    if (SlotExtension* e = extension())
        GC::owning(this)->free(e);
    nameWord = 0;
}

}  // namespace vx
