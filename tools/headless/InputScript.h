#pragma once
// The input a headless run plays into the player: a text of lines "FRAME ACTION ARGS",
// each applied before that frame plays (lines of frame 1 right after the movie opened).
// The mouse acts at points of the view, which are the stage's pixels while the view has the
// movie's size (--window and resize scale the stage into a view of another size), and the
// keys:
//   move X Y      the pointer moves
//   down / up     the mouse button at the pointer
//   click X Y     move, down, up
//   wheel N       the wheel turns N lines at the pointer
//   key CODE      a key (a script key code, as Key.getCode gives it) pressed and released
//   keydown CODE / keyup CODE   (keys go as the window's keyboard sends them: Shift, 16,
//                 held and Caps Lock, 20, on shape the character; with Control, 17, a
//                 letter is its edit key (Ctrl+A selects all) unless the movie traps
//                 all keys, as in the window; Alt, 18, F10, 121, and
//                 keys pressed with Alt are the system's: held, but not told to the
//                 movie; 96 to 111 are the keypad's digits and operators; from
//                 version 8 a movie hears the release of the last key down only)
//   type TEXT     characters typed (the rest of the line)
// The desktop acts on the view:
//   resize W H    the view becomes W by H pixels (each from 1 to 8000)
//   menu X Y      the pointer moves to the view point (X, Y from 0 to 8000) and the right
//                 button goes down: the player builds its context menu, which the
//                 headless player tells
//   choose N      the movie's context-menu item of number N (0 to 29) is chosen
//   choose settings  the player's own settings entry is chosen
//   choose NAME   an entry of a text field's edit menu (cut, copy, paste, delete,
//                 selectall) or of its link menu (openlink, copylink) is chosen
// Lines end with "\n" or "\r\n"; blank lines and lines beginning with '#' are passed over.

#include <cstdint>
#include <string>
#include <vector>

#include "movie/player/KeyTranslation.h"

namespace vx {

class HeadlessWindow;
class NullHost;

class InputScript {
public:
    struct Step {
        enum Kind { Move, Down, Up, Click, Wheel, Key, KeyDown, KeyUp, Type, Resize, Menu, Choose, ChooseText, ChooseSettings };
        int64_t frame = 1;
        Kind kind = Move;
        int32_t x = 0, y = 0, n = 0;  // the point or the view size; the lines, key code or item number
        std::string text;
    };

    // Reads the script; false with a message naming the line ("line N: ...") for a line it
    // cannot read (the steps before it are kept).
    bool parse(const std::string& text, std::string& error);
    // Applies the steps of the frame (and any earlier ones not yet applied).
    void applyThrough(NullHost& player, int64_t frame);
    const std::vector<Step>& steps() const { return m_steps; }

    // The key event of a script key code (the key's virtual key) going down or up, as the
    // window builds it with the keys the headless window holds.
    static KeyEvent keyEventFor(HeadlessWindow& window, int32_t scriptKeyCode, bool down);

private:
    void apply(NullHost& player, const Step& step);

    std::vector<Step> m_steps;
    size_t m_next = 0;
    KeyReleaseRule m_keyRelease;  // as the window applies it
};

}  // namespace vx
