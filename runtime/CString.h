#pragma once

// Helpers over zero-terminated 8-bit text (UTF-8 or system-code-page bytes: nothing here
// looks at characters above 0x7F). Every new text comes from memAlloc and is owned by the
// caller, who frees it with memFree (or textFree). Null arguments give null or false unless
// stated.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx {

// memAlloc and memFree under the names the text helpers use: every text, buffer and entry
// made by strings, encodings and hash tables comes from the size-class heap.
void* textAlloc(size_t bytes);
void textFree(void* block);

// Duplication.
char* strDup(const char* text);
// A copy of the first n bytes, zeros included, terminated.
char* strDupN(const char* text, size_t n);
// a followed by b; null when either is null.
char* concatNew(const char* a, const char* b);

// Difference of the first differing bytes, both read as signed 8-bit values; 0 when equal.
// A null text orders before any text.
int32_t strCompare(const char* a, const char* b);

// First byte equal to c, or null; searching for 0 gives null.
const char* strChr(const char* text, int c);
// Last byte equal to c, or null; an empty text or c = 0 gives null.
const char* strRChr(const char* text, int c);
// First occurrence of needle; the text itself for a null or empty needle.
const char* strStr(const char* text, const char* needle);

// The position just past prefix when text starts with it, else null.
const char* startsWith(const char* text, const char* prefix);
// The same with ASCII letters compared without case.
const char* startsWithNoCase(const char* text, const char* prefix);
// The same over UTF-16 text; each unit is compared with a prefix byte read as unsigned.
const char16_t* startsWithWide(const char16_t* text, const char* prefix);
const char16_t* startsWithNoCaseWide(const char16_t* text, const char* prefix);

// Equality with ASCII letters folded; false when either is null.
bool equalsNoCase(const char* a, const char* b);
// The same over texts that carry their length (either may hold zero bytes).
bool equalsNoCase(std::string_view a, std::string_view b);
// Exact byte equality when exact is set, else equalsNoCase.
bool equalsWithCase(const char* a, const char* b, bool exact);

// An optional leading '-', then decimal digits up to the first non-digit; no digits give 0.
// The value wraps at 32 bits (there is no overflow check).
int32_t parseInt8(const char* text);
int32_t parseIntWide(const char16_t* text);

bool isAsciiLetter(int c);

// Removes trailing tabs, line feeds, carriage returns and spaces in place (null is left).
void trimTrailingSpace(char* text);

// 0x20 at 'A' to 'Z', 0 elsewhere: XOR lower-cases ASCII letters and nothing else.
extern const uint8_t kAsciiLowerTable[256];

inline uint8_t asciiLower(uint8_t c) { return c ^ kAsciiLowerTable[c]; }
inline uint8_t asciiUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 0x20) : c; }

}  // namespace vx
