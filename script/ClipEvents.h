#pragma once

// The nineteen clip events: each has a bit (its mask value) and an index (the bit's
// position), and the index names the script handler a clip's object may hold ("onLoad",
// "onEnterFrame", ...). Objects keep a mask of the events they have handlers for.

#include <cstdint>

namespace vx {

class ClipEvents {
public:
    static constexpr int32_t kEventCount = 19;
    // Handler names the core player knows: the events' 19 (index 17, the key press with a
    // key code, has the empty name: clip actions only), then 7 that are no clip events.
    static constexpr int32_t kHandlerNameCount = 26;
    static constexpr int32_t kKeyPress = 17;

    // The handler name of index i (0..25); null outside.
    static const char* handlerName(int32_t index);
    // The event a member name is the handler of: 0..16 or 18, compared exactly; -1 for any
    // other name.
    static int32_t eventIndexForName(const char16_t* units, int32_t length);
};

// The index of an event bit: 0..18 for exactly one of the 19 bits, else -1.
int32_t clipEventIndex(uint32_t bit);

}  // namespace vx
