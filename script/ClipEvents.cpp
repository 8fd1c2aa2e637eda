/*
 * Maps between clip event indices, handler names and mask bits. A name's place in the table is its
 * event index, so the name lookups and clipEventIndex agree only while the table follows the bit
 * order.
 */
#include "script/ClipEvents.h"

namespace vx {

namespace {

const char* const kHandlerNames[ClipEvents::kHandlerNameCount] = {
    "onLoad",        "onEnterFrame", "onUnload",         "onMouseMove",  "onMouseDown",    "onMouseUp",
    "onKeyDown",     "onKeyUp",      "onData",           "onInitialize", "onPress",        "onRelease",
    "onReleaseOutside", "onRollOver", "onRollOut",       "onDragOver",   "onDragOut",      "",
    "onConstruct",   "onChanged",    "onScroller",       "onLoadStart",  "onLoadComplete", "onLoadError",
    "onLoadProgress", "onLoadInit",
};

bool sameText(const char16_t* units, int32_t length, const char* name)
{
    // Both texts must end together, so "onLoad" does not match "onLoadInit".
    int32_t i = 0;
    for (; i < length && name[i]; ++i)
        if (units[i] != static_cast<unsigned char>(name[i]))
            return false;
    return i == length && name[i] == 0;
}

}  // namespace

const char* ClipEvents::handlerName(int32_t index)
{
    return index >= 0 && index < kHandlerNameCount ? kHandlerNames[index] : nullptr;
}

int32_t ClipEvents::eventIndexForName(const char16_t* units, int32_t length)
{
    if (!units || length < 3 || units[0] != u'o' || units[1] != u'n')
        return -1;
    // Stops before the last seven names: handlerName knows "onChanged", but here it gives -1.
    for (int32_t i = 0; i < kEventCount; ++i)
        if (i != kKeyPress && sameText(units, length, kHandlerNames[i]))
            return i;
    return -1;
}

int32_t clipEventIndex(uint32_t bit)
{
    // Zero must be refused here, or the shift loop below would never end. Bit 0x20 gives 5,
    // onMouseUp; 0x80000 gives 19 and so -1.
    if (bit == 0 || (bit & (bit - 1)) != 0)
        return -1;
    int32_t index = 0;
    while (!(bit & 1)) {
        bit >>= 1;
        ++index;
    }
    return index < ClipEvents::kEventCount ? index : -1;
}

}  // namespace vx
