#pragma once

// One named member of a script object: a counted value word and a name word. The name word
// holds the atom's address with attribute bits 0-1 in its low bits; when bit 2 is set it
// holds instead the address of a SlotExtension (with the same two attribute bits), which
// carries the atom and the higher attribute bits. A name word below 8 is an empty or
// deleted slot.

#include "script/ScriptValue.h"

#include <cstdint>

namespace vx {

enum SlotAttribute : uint32_t {
    kDontEnum = 0x0001,
    kDontDelete = 0x0002,
    kReadOnly = 0x0004,
    kForceStore = 0x0040,      // a store call flag, never kept
    kHiddenBelow6 = 0x0080,
    kHiddenFrom6 = 0x0100,
    kNoSetterLookup = 0x0200,
    kHiddenBelow7 = 0x0400,
    kHooked = 0x0800,
    kHiddenBelow8 = 0x1000,
};

struct SlotExtension {
    ScriptString* name;
    uint8_t storeState;   // used by the shared-object serializer
    uint8_t reserved;
    uint16_t attributes;
};

struct PropertySlot {
    static constexpr uintptr_t kExtensionBit = 4;
    static constexpr uintptr_t kAttributeBits = 3;

    ScriptValue value;
    uintptr_t nameWord;

    bool hasExtension() const { return nameWord & kExtensionBit; }
    SlotExtension* extension() const
    {
        return hasExtension() ? reinterpret_cast<SlotExtension*>(nameWord & ~uintptr_t(7)) : nullptr;
    }
    ScriptString* atom() const
    {
        if (nameWord < 8)
            return nullptr;
        if (SlotExtension* e = extension())
            return e->name;
        return reinterpret_cast<ScriptString*>(nameWord & ~uintptr_t(7));
    }
    bool isNamed() const { return atom() != nullptr; }
    // The slot's name as an atom value; undefined for an empty or deleted slot.
    ScriptValue nameAtom() const
    {
        ScriptString* a = atom();
        return a ? ScriptValue::atom(a) : ScriptValue::undefined();
    }

    uint32_t attributes() const
    {
        uint32_t bits = static_cast<uint32_t>(nameWord & kAttributeBits);
        if (SlotExtension* e = extension())
            bits |= e->attributes;
        return bits;
    }
    void clearAttributes(uint32_t bits)
    {
        nameWord &= ~(uintptr_t(bits) & kAttributeBits);
        if (SlotExtension* e = extension())
            e->attributes = static_cast<uint16_t>(e->attributes & ~bits);
    }
    // False when an extension was needed and could not be made (nothing changed then).
    bool addAttributes(uint32_t bits);
    bool isDontDelete() const { return attributes() & kDontDelete; }
    bool isHooked() const { return extensionAttributes() & kHooked; }
    bool hiddenBelow7() const { return extensionAttributes() & kHiddenBelow7; }
    bool hiddenBelow8() const { return extensionAttributes() & kHiddenBelow8; }

    uint8_t storeFlags() const { return hasExtension() ? extension()->storeState : 0; }
    bool storeFlagBit0() const { return storeFlags() & 1; }
    bool storeFlagBit1() const { return storeFlags() & 2; }
    bool setStoreFlags(uint8_t flags);
    bool markStored();

    // Names the slot (kept attribute bits 0-1 stay), with the write barrier.
    void setName(ScriptValue name);
    // Releases the value, frees the extension and empties the name.
    void clear();
    // Makes the extension when there is none; false when it cannot be had.
    bool ensureExtension();

private:
    uint32_t extensionAttributes() const { return hasExtension() ? extension()->attributes : 0; }
};

}  // namespace vx
