#pragma once

// The key record the host hands the player for each key: a key command or a character,
// with the modifier state and where on the keyboard the key lies. The core reads the
// code, the command flag, shift and the keypad flag; the rest is the host's and the
// text fields'.

#include <cstdint>

namespace vx {

struct KeyEvent {
    // Key commands (codes when `special` is set).
    static constexpr int32_t kLeft = 1, kRight = 2, kHome = 3, kEnd = 4, kInsert = 5, kDelete = 6, kClear = 7,
                             kBackspace = 8, kEnter = 13, kUp = 14, kDown = 15, kPageUp = 16, kPageDown = 17,
                             kTab = 18, kEscape = 19, kUndo = 20, kSpace = 32;

    int32_t code = 0;
    int32_t virtualKey = -1;  // -1 when the event carries no virtual key
    uint8_t special = 0;      // the code is a key command, not a character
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

    // The script key code (the virtual-key numbering of the Key class): key commands by
    // their table, characters by the US keyboard; -1 for a command without one.
    int32_t scriptKeyCode() const;

private:
    mutable int32_t m_scriptKeyCode = -1;  // computed once
};

}  // namespace vx
