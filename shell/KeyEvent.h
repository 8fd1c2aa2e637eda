#pragma once

// The key record the view hands the player: a key code or a character, with the
// modifier state and where on the keyboard the key lies.

#include <cstdint>

namespace vx {

struct KeyEvent {
    int32_t code = 0;
    int32_t virtualKey = -1;  // -1 when the event carries no virtual key
    uint8_t special = 0;      // the code is a key code, not a character
    uint8_t shift = 0;
    uint8_t control = 0;      // Ctrl down and Alt up
    uint8_t keypad = 0;
    uint8_t keyDown = 0;      // the key is down now
    uint8_t repeat = 1;       // always 1
    int32_t location = 0;     // 0 standard, 1 left, 2 right, 3 numeric keypad
    int32_t reserved = 0;

    KeyEvent() = default;
    KeyEvent(int32_t c, uint8_t sp, uint8_t sh, uint8_t ctl, uint8_t kp, uint8_t down, int32_t loc)
        : code(c), special(sp), shift(sh), control(ctl), keypad(kp), keyDown(down), location(loc) {}
};

}  // namespace vx
