#pragma once

// The style sheets text fields read their HTML with: the CSS subset they are written in
// (rules of plain selectors and declarations), font-family lists and colours.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

namespace StyleSheet {

using Declarations = std::vector<std::pair<std::string, std::string>>;

// One selector with the declarations of its rule, property names in the camel-case form
// ("font-size" becomes "fontSize"), values as written.
struct Style {
    std::string selector;
    Declarations declarations;
};

// Parses CSS text into styles in the order their selectors appear; false when the text
// has an error (out then holds nothing). Code of version 8 and later may leave blanks and
// comments before a declaration. Linear in the text: every step consumes input.
bool parseCss(std::string_view text, int32_t version, std::vector<Style>& out);

// A font-family list mapped to the player's font names ("sans-serif" to "_sans", "serif"
// to "_serif", "mono" to "_typewriter"), joined by ",".
std::string parseFontFamily(std::string_view text);

// "#" and exactly six hexadecimal digits: their value; -1 for anything else.
int32_t parseColor(std::string_view text);

// Blanks (space, TAB, LF, CR) and comments from pos; returns the first position after
// them. After a comment it goes on only when a blank follows.
size_t skipBlanksAndComments(std::string_view text, size_t pos);

}  // namespace StyleSheet

}  // namespace vx
