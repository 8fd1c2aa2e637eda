/*
 * Turns virtual keys and typed characters into KeyEvent records, reading held keys and lock keys
 * from the KeyboardState passed in and keeping no state between calls. A virtual key runs through
 * translate's range checks and command table first, and what none of them claims gets its
 * character from characterForKey. That asks the keyboard's layout, then falls back on the US pairs
 * in shiftedCharacter. A typed character skips those tables, and typedCharacter may replace its
 * record with an edit command.
 */
#include "movie/player/KeyTranslation.h"

#include <cstddef>

namespace vx::KeyTranslation {

namespace {

constexpr uint32_t kShift = 0x10, kControl = 0x11, kAlt = 0x12, kCapsLock = 0x14, kNumLock = 0x90,
                   kRightShift = 0xA1, kRightControl = 0xA3;

} // namespace

uint32_t shiftedCharacter(uint32_t c)
{
    // The two strings pair up by index, so an entry added to one needs its partner at the same
    // place in the other: '2' is at index 7 in both lists and gives '@'.
    static constexpr char from[] = "',-./0123456789;=[\\]`";
    static constexpr char to[] = "\"<_>?)!@#$%^&*(:+{|}~";
    for (size_t i = 0; from[i]; ++i)
        if (c == static_cast<unsigned char>(from[i]))
            return static_cast<unsigned char>(to[i]);
    return c;
}

uint32_t characterForKey(uint32_t key, const KeyboardState& keyboard)
{
    // Letters and digits are their own characters; the punctuation keys of the US layout.
    // The layout's own character takes their place where the keyboard knows it: one
    // beyond Latin-1 leaves the key its number, one beyond ASCII is the key's as it is.
    uint32_t c = key;
    switch (key) {
    case 0xBA: c = ';'; break;
    case 0xBB: c = '='; break;
    case 0xBC: c = ','; break;
    case 0xBD: c = '-'; break;
    case 0xBE: c = '.'; break;
    case 0xBF: c = '/'; break;
    case 0xC0: c = '`'; break;
    case 0xDB: c = '['; break;
    case 0xDC: c = '\\'; break;
    case 0xDD: c = ']'; break;
    case 0xDE: c = '\''; break;
    default:
        if (!((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')))
            return key;
    }
    uint32_t layoutShifted = 0;
    // A 0 here keeps the US character and leaves layoutShifted at 0, which sends shifted() to the
    // US table.
    if (const uint32_t own = keyboard.layoutCharacter(key, false)) {
        if (own > 255)
            return key;
        // Returned before Shift and Caps Lock are looked at, so neither changes such a character.
        if (own > 127)
            return own;
        c = own;
        layoutShifted = keyboard.layoutCharacter(key, true);
    }
    // Shift gives what it gives on the layout (a Latin-1 character), else the US layout's.
    auto shifted = [&](uint32_t ch) {
        return layoutShifted >= 0x20 && layoutShifted <= 0xFF && layoutShifted != 0x7F ? layoutShifted
                                                                                        : shiftedCharacter(ch);
    };
    const bool shift = keyboard.isKeyDown(kShift);
    if (keyboard.isKeyToggled(kCapsLock)) {
        if (!shift)
            return c;
        // Shift undoes Caps Lock for letters only: 'A' (65) becomes 'a' (97), while '1' still
        // becomes '!' on the US layout.
        return (c >= 'A' && c <= 'Z') ? c + 32 : shifted(c);
    }
    if (shift)
        return shifted(c);
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

KeyEvent typedCharacter(uint32_t c, const KeyboardState& keyboard, bool trapAllKeys)
{
    KeyEvent e = translate(c, false, keyboard);
    if (!e.control || trapAllKeys)
        return e;
    // Control with a letter types the letter's place in the alphabet, so Z arrives as 26.
    switch (c) {
    case 26: return KeyEvent(KeyEvent::kUndo, 1, 0, 0, 0, 0, 0);
    case 24: return KeyEvent(9, 1, 0, 0, 0, 0, 0);   // cut
    case 3: return KeyEvent(10, 1, 0, 0, 0, 0, 0);   // copy
    case 22: return KeyEvent(11, 1, 0, 0, 0, 0, 0);  // paste
    case 1: return KeyEvent(12, 1, 0, 0, 0, 0, 0);   // select all
    default: return e;
    }
}

KeyEvent translate(uint32_t value, bool isVirtualKey, const KeyboardState& keyboard)
{
    KeyEvent e;
    e.shift = keyboard.isKeyDown(kShift);
    // Control together with Alt, as AltGr reports itself on Windows, does not count as Control, so
    // typedCharacter leaves such characters as typed.
    e.control = keyboard.isKeyDown(kControl) && !keyboard.isKeyDown(kAlt);
    if (!isVirtualKey) {
        e.code = static_cast<int32_t>(value);
        return e;
    }
    e.keyDown = keyboard.isKeyDown(value);
    struct Special {
        uint32_t key;
        int32_t code;
    };
    static constexpr Special specials[] = {
        {8, 8},   {9, 18},  {12, 7},  {13, 13}, {19, 22}, {20, 23}, {27, 19}, {32, 32},
        {33, 16}, {34, 17}, {35, 4},  {36, 3},  {37, 1},  {38, 14}, {39, 2},  {40, 15},
        {45, 5},  {46, 6},  {91, 56}, {92, 57}, {93, 58}, {144, 24}, {145, 25},
    };
    if (value == kShift || value == kControl) {
        // Shift (16) gives 101 and Control (17) gives 102.
        e.code = static_cast<int32_t>(value) + 85;
        e.special = 1;
        e.location = keyboard.isKeyDown(value == kShift ? kRightShift : kRightControl) ? 2 : 1;
        return e;
    }
    if (value >= 0x60 && value <= 0x69 && keyboard.isKeyToggled(kNumLock)) {
        // Maps onto the ASCII digits: 0x60 (96) gives 48, '0', and 0x69 gives 57, '9'.
        e.code = static_cast<int32_t>(value) - 48;
        e.keypad = 1;
        e.location = 3;
        return e;
    }
    if (value >= 0x6A && value <= 0x6F) {
        // Lands on the ASCII operators: 0x6A (106) gives 42, '*', and 0x6F gives 47, '/'.
        e.code = static_cast<int32_t>(value) - 64;
        e.keypad = 1;
        e.location = 3;
        return e;
    }
    if (value >= 0x70 && value <= 0x7E) {
        // Gives 41 to 55, just below the table's 56 to 58, so the codes do not collide.
        e.code = static_cast<int32_t>(value) - 71;
        e.special = 1;
        return e;
    }
    for (const Special& s : specials) {
        if (s.key == value) {
            e.code = s.code;
            e.special = 1;
            return e;
        }
    }
    e.code = static_cast<int32_t>(characterForKey(value, keyboard));
    // The code varies with layout, Shift and Caps Lock, so the key's own number is kept beside it.
    e.virtualKey = static_cast<int32_t>(value);
    return e;
}

} // namespace vx::KeyTranslation
