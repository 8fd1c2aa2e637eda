/*
 * Provides null-tolerant helpers for zero-terminated byte and UTF-16 text: copying, comparing,
 * searching, prefix tests and decimal parsing. New strings come from textAlloc and belong to the
 * caller, who gives them back through textFree. The prefix tests return the position after the
 * prefix, so a caller can go straight on to parse what follows.
 */
#include "runtime/CString.h"

#include "runtime/SizeClassHeap.h"

#include <cstring>

namespace vx {

// Texts made here and in the string and encoding helpers live in the process-wide
// size-class heap, so memFree and textFree are interchangeable.
void* textAlloc(size_t bytes)
{
    // A request for zero bytes still asks for one, so it does not depend on how the heap treats
    // size 0.
    return memAlloc(bytes == 0 ? 1 : bytes);
}

void textFree(void* block)
{
    memFree(block);
}

const uint8_t kAsciiLowerTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0, 0, 0, 0, 0,
};

char* strDup(const char* text)
{
    if (!text)
        return nullptr;
    return strDupN(text, std::strlen(text));
}

// Copies exactly n bytes without looking for a terminator, so text must have n readable bytes; the
// copy gets its own terminator.
char* strDupN(const char* text, size_t n)
{
    if (!text)
        return nullptr;
    char* copy = static_cast<char*>(textAlloc(n + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

char* concatNew(const char* a, const char* b)
{
    if (!a || !b)
        return nullptr;
    size_t na = std::strlen(a);
    size_t nb = std::strlen(b);
    char* joined = static_cast<char*>(textAlloc(na + nb + 1));
    if (!joined)
        return nullptr;
    std::memcpy(joined, a, na);
    // The extra byte brings b's terminator along.
    std::memcpy(joined + na, b, nb + 1);
    return joined;
}

int32_t strCompare(const char* a, const char* b)
{
    // Null sorts before any text, and two nulls are equal.
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Bytes compare as signed values, so 0xE9 counts as -23 and sorts before 'a', the reverse of
    // strcmp's order.
    return int32_t(int8_t(*a)) - int32_t(int8_t(*b));
}

const char* strChr(const char* text, int c)
{
    // Only the low byte of c counts, and searching for the terminator gives null, unlike the
    // standard strchr.
    if (!text || (c & 0xFF) == 0)
        return nullptr;
    for (char ch = char(c); *text; ++text) {
        if (*text == ch)
            return text;
    }
    return nullptr;
}

const char* strRChr(const char* text, int c)
{
    if (!text || (c & 0xFF) == 0)
        return nullptr;
    const char* found = nullptr;
    for (char ch = char(c); *text; ++text) {
        if (*text == ch)
            found = text;
    }
    return found;
}

const char* strStr(const char* text, const char* needle)
{
    if (!text)
        return nullptr;
    if (!needle || !*needle)
        return text;
    return std::strstr(text, needle);
}

const char* startsWith(const char* text, const char* prefix)
{
    if (!text || !prefix)
        return nullptr;
    for (; *prefix; ++prefix, ++text) {
        // A text shorter than the prefix fails here at its terminator, so nothing past its end is
        // read.
        if (*text != *prefix)
            return nullptr;
    }
    return text;
}

const char* startsWithNoCase(const char* text, const char* prefix)
{
    if (!text || !prefix)
        return nullptr;
    for (; *prefix; ++prefix, ++text) {
        if (asciiUpper(uint8_t(*text)) != asciiUpper(uint8_t(*prefix)))
            return nullptr;
    }
    return text;
}

const char16_t* startsWithWide(const char16_t* text, const char* prefix)
{
    if (!text || !prefix)
        return nullptr;
    for (; *prefix; ++prefix, ++text) {
        // Prefix bytes are widened as unsigned, so byte 0xE9 matches the unit 0x00E9 and not a
        // sign-extended value.
        if (*text != char16_t(uint8_t(*prefix)))
            return nullptr;
    }
    return text;
}

const char16_t* startsWithNoCaseWide(const char16_t* text, const char* prefix)
{
    if (!text || !prefix)
        return nullptr;
    // Folds only a to z; other letters must match exactly.
    auto upper = [](char16_t u) -> char16_t { return (u >= 'a' && u <= 'z') ? char16_t(u - 0x20) : u; };
    for (; *prefix; ++prefix, ++text) {
        if (upper(*text) != upper(char16_t(uint8_t(*prefix))))
            return nullptr;
    }
    return text;
}

bool equalsNoCase(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (;; ++a, ++b) {
        if (asciiLower(uint8_t(*a)) != asciiLower(uint8_t(*b)))
            return false;
        // Reached only when both characters match, so a zero here means both texts ended together.
        if (!*a)
            return true;
    }
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(uint8_t(a[i])) != asciiLower(uint8_t(b[i])))
            return false;
    return true;
}

bool equalsWithCase(const char* a, const char* b, bool exact)
{
    if (!exact)
        return equalsNoCase(a, b);
    if (!a || !b)
        return false;
    return std::strcmp(a, b) == 0;
}

// Reads an optional minus and then digits up to the first other character: "12px" gives 12, while
// a leading space or plus gives 0. The sum is unsigned, so long numbers wrap modulo 2^32 without
// undefined overflow; 4294967295 becomes -1.
template <typename Unit>
static int32_t parseDecimal(const Unit* text)
{
    if (!text)
        return 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + uint32_t(*text - '0');
    return int32_t(negative ? 0u - value : value);
}

int32_t parseInt8(const char* text)
{
    return parseDecimal(text);
}

int32_t parseIntWide(const char16_t* text)
{
    return parseDecimal(text);
}

bool isAsciiLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Shortens the text in place, so it must be writable; a text of nothing but these characters
// becomes empty.
void trimTrailingSpace(char* text)
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    text[n] = 0;
}

}  // namespace vx
