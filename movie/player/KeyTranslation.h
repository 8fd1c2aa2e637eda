#pragma once
// The key record of a virtual key or a typed character, as the player's views build it:
// key commands for the keys that move and edit, characters by the US layout with Shift and
// Caps Lock as they stand, the keypad's digits and operators marked as such. The desktop
// window and the headless player's key lines share it, so a key means the same to a movie
// in both.

#include <cstdint>

#include "movie/records/KeyEvent.h"

namespace vx {

// The keyboard the translation reads: keys held and lock keys on, by virtual key.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual bool isKeyDown(uint32_t virtualKey) const = 0;
    virtual bool isKeyToggled(uint32_t virtualKey) const = 0;
    // What the key types on the keyboard's layout, without or with Shift (letters in
    // capitals); 0 where the keyboard does not say, and the US layout's character stands.
    virtual uint32_t layoutCharacter(uint32_t virtualKey, bool shifted) const
    {
        (void)virtualKey;
        (void)shifted;
        return 0;
    }
};

// The key that went down last, for the release rule of the views: from script version 8 a
// movie hears the release of that key only (the release of a key let go while another
// went down later is not told).
class KeyReleaseRule {
public:
    void keyWentDown(int32_t virtualKey) { m_lastKeyDown = virtualKey; }
    // Whether the release of the key goes on to a movie of the script version.
    bool heard(int32_t virtualKey, int32_t scriptVersion)
    {
        if (scriptVersion >= 8 && virtualKey != m_lastKeyDown)
            return false;
        m_lastKeyDown = 0;
        return true;
    }
    int32_t lastKeyDown() const { return m_lastKeyDown; }

private:
    int32_t m_lastKeyDown = 0;
};

namespace KeyTranslation {

// The record of a virtual key (isVirtualKey) or of a character, with the modifiers held now.
KeyEvent translate(uint32_t value, bool isVirtualKey, const KeyboardState& keyboard);
// The character of a key without a key command of its own: the layout's own character for
// the key where the keyboard knows it, else the US layout's.
uint32_t characterForKey(uint32_t key, const KeyboardState& keyboard);
// The key event of a character the view was sent. A control character typed with
// Control held is an edit command of the focused field unless the movie traps every key:
// Ctrl+Z undo, Ctrl+X, C, V and A cut, copy, paste and select all.
KeyEvent typedCharacter(uint32_t c, const KeyboardState& keyboard, bool trapAllKeys);
// The character Shift makes of an unshifted one on the US layout (letters unchanged).
uint32_t shiftedCharacter(uint32_t c);

} // namespace KeyTranslation

} // namespace vx
