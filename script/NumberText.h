#pragma once

// Numbers to text and text to numbers. The script engine uses its own routines here so that
// every conversion gives the same digits on every machine: the formatter writes 15
// significant digits by its own digit loop, and the parsers accumulate digit by digit with
// powers of ten built by binary exponentiation.

#include <cstddef>
#include <cstdint>

namespace vx {

// Room every formatter buffer must have (the longest text is far shorter).
constexpr size_t kNumberTextCapacity = 256;

// ---- Character helpers ----

// Skip tab, line feed, carriage return and space.
const char* skipBlanks(const char* text);
const char16_t* skipBlanksWide(const char16_t* text);
// Skip one '+' or '-'; negative is set for '-' (and cleared otherwise).
const char* readSign(const char* text, bool& negative);
// '0'-'9' give 0-9, letters of either case 10-35, anything else -1.
int digitValue(char16_t unit);

// ---- Parsers ----

// Radix 2..36 integer with 32-bit wrapping accumulation. Strict: the digits must run to the
// end of the text. Not strict: at least one digit, the rest ignored. `out` is written only
// on success. A null text fails.
bool parseInteger(const char* text, int32_t& out, int radix, bool strict);
bool parseIntegerWide(const char16_t* text, int32_t& out, int radix, bool strict);
// The global parseInt's digit reader: blanks, sign, digits below the radix in double
// arithmetic. NaN without digits or for a radix outside 2..36.
double parseIntText(const char* text, int radix);
// Optional sign, then "0x" or "0X" (no blanks skipped).
bool isHexPrefix(const char* text);
// Optional sign, then '0' and only octal digits up to the end ("0" alone counts).
bool isOctalText(const char* text);
// Decimal number with optional fraction and exponent. Strict: nothing may follow the number
// text. `out` is written only on success.
bool parseNumber(const char* text, double& out, bool strict);

// ---- Formatters ----

// Writes the radix text of value (lower-case letters, '-' for negatives, the magnitude taken
// as unsigned) and a terminating zero into buffer (at least 34 bytes); returns the length,
// or -1 for a radix outside 2..36.
int formatIntegerRadix(int32_t value, int radix, char* buffer);
// A new zero-terminated text from textAlloc (caller frees with textFree); null for a radix
// outside 2..36 or when memory is exhausted.
char* intToStringRadix(int32_t value, int radix);
// The same text as UTF-16 into the caller's buffer (at least 34 units); false for a bad radix.
bool intToWideStringRadix(int32_t value, char16_t* buffer, int radix);

// The script's text form of a number, zero-terminated, into a buffer of at least
// kNumberTextCapacity bytes; returns the length.
size_t formatNumber(double value, char* buffer);
// A new zero-terminated text from textAlloc (caller frees with textFree); null when memory is exhausted.
char* numberToString(double value);
// The same text as UTF-16 into a buffer of at least kNumberTextCapacity units; returns the
// length.
size_t numberToWideString(double value, char16_t* buffer);

// x + 0.5 (x - 0.5 for negative x) truncated toward zero.
int64_t roundHalfAway(double x);
// x scaled by 10^n through binary exponentiation (the rounding of every step is kept).
double scaleByPowerOfTen(int32_t n, double x);
// Copies 7-bit text unit by unit, ending with 0.
void widenText(const char* text, char16_t* out);

}  // namespace vx
