#pragma once

// 8-bit text as the old string actions see it, by movie version: below version 6 it is in
// the system code page (where a double-byte code page makes a lead byte and the byte after
// it one character), from version 6 it is UTF-8 (one character per sequence). The texts are
// zero-terminated; no routine reads past the terminator, whatever the bytes before it say.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx {

// Characters of the text: below 6 its bytes, or, with doubleByte and a double-byte system
// code page, its characters with a lead byte and its trail counted once (a lead byte at the
// end counts alone); from 6 its UTF-8 sequences, a sequence cut short by the end counting
// as one.
int32_t textLength(const char* text, int32_t version, bool doubleByte);

// The ordering of two texts (negative, 0, positive). From 6 both are read as UTF-16 and
// compared unit by unit. Below 6 a plain byte comparison without a double-byte code page;
// with one, units of a lead byte and its trail (lead x 256 + trail) or single bytes taken
// as signed values in 16 bits are compared, and when a ends first the result is the
// negative of b's next byte as a signed byte.
int32_t textCompare(const char* a, const char* b, int32_t version);

// The position n characters on (below 6 a lead byte takes its trail with it, from 6 whole
// UTF-8 sequences), never past the terminator.
const char* textSkipChars(const char* text, int32_t n, int32_t version);

// count characters from the 0-based character start: a negative start or one past the end
// is taken as 0 or the end, a negative count or one beyond the characters left means all
// of them. Below 6 without doubleByte or a double-byte code page the slice is in bytes,
// otherwise in characters.
std::string textSubstring(const char* text, int32_t start, int32_t count, int32_t version, bool doubleByte);

}  // namespace vx
