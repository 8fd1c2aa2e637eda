#pragma once
// The headless player's input file: one line a frame, done before that frame is played.
// A line is one of
//   (blanks only)   nothing happens
//   resize W H      the view becomes W by H pixels (each from 1 to 8000)
//   menu X Y        a right click at the view point (X, Y from 0 to 8000): the player
//                   builds its context menu, which the headless player tells
//   choose N        the movie's context-menu item of number N (0 to 29) is chosen
// Lines end with "\n" or "\r\n".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct InputLine {
    enum class Kind : uint8_t { None, Resize, Menu, Choose };
    Kind kind = Kind::None;
    int32_t x = 0;  // the width, the point's x or the item number
    int32_t y = 0;  // the height or the point's y
};

// One line (without its end); false when it is none of the forms above.
bool parseInputLine(const std::string& line, InputLine& out);

// The whole file; on a bad line, false with its 1-based number in badLine (out keeps the
// lines before it).
bool parseInputScript(const char* text, size_t length, std::vector<InputLine>& out, size_t& badLine);

}  // namespace vx
