#pragma once

#include <cstdint>

namespace vx {

// Where a line of a text field may break between two characters (before, after).

// Latin-like: below 0x500, 0x530..0x5FF, 0x1E00..0x22FF.
bool isLatinLike(char16_t code);

// Unicode text (movies of version 6 and later): Latin pairs break only next to a space
// or a hyphen; other pairs unless the first may not end a line, the second may not start
// one, or a currency prefix or percent-like postfix would be cut from its digit.
bool canBreakBetweenWide(char16_t before, char16_t after);
// Older text: single-byte text breaks after a space or hyphen; double-byte text (codes of
// lead byte x 256 + trail byte) uses the double-byte kinsoku tables.
bool canBreakBetweenMultibyte(char16_t before, char16_t after, bool doubleByteFont, bool hasCodePageInfo = true);
// language 0 picks the older rule, any other the Unicode rule.
bool canBreakBetween(char16_t before, char16_t after, int32_t language, bool doubleByteFont);
// The rule of the current wrapper: between two Latin characters a break needs a space or
// hyphen before it or a space after it (never before a hyphen).
bool canBreakBetweenForWrap(char16_t before, char16_t after, int32_t language, bool doubleByteFont);

}  // namespace vx
