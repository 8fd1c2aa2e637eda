/*
 * Parses and builds level names and finds the separators in variable and target paths. The narrow
 * and wide entry points share templates, so both character widths follow the same rules. Nothing
 * is allocated except by appendLevelName's string; the find and split functions return pointers
 * into the caller's text, valid only as long as that text.
 */
#include "script/PathText.h"

#include "movie/player/LevelNumbers.h"

#include <cstring>

namespace vx {

namespace {

template <typename C>
bool isDigit(C c)
{
    return c >= '0' && c <= '9';
}

template <typename C>
C lowerAscii(C c)
{
    return c >= 'A' && c <= 'Z' ? C(c + ('a' - 'A')) : c;
}

// Whether text begins with the ASCII word (letters in any case unless caseSensitive).
template <typename C>
bool startsWith(const C* text, const char* word, bool caseSensitive)
{
    for (; *word; ++word, ++text) {
        if (!*text)
            return false;
        C c = *text, w = C(uint8_t(*word));
        if (caseSensitive ? c != w : lowerAscii(c) != lowerAscii(w))
            return false;
    }
    return true;
}

// The strict pass only checks the form; the value is then read from the start of the rest and
// stops at the first non-digit. So "_level5.3/" gives 5 in either mode, while "_level2abc" gives 2
// if lenient and -1 if not.
template <typename C>
int32_t parseLevel(const C* name, bool lenient, bool caseSensitive)
{
    if (!name || !(startsWith(name, "_vexil", caseSensitive) || startsWith(name, "_level", caseSensitive)))
        return -1;
    // Both accepted words are six characters long, so one offset serves either.
    const C* rest = name + 6;
    if (!lenient) {
        const C* p = rest;
        if (*p == '-')
            ++p;
        int32_t digits = 0;
        bool dot = false;
        for (; *p; ++p) {
            if (isDigit(*p))
                ++digits;
            else if (*p == '.' && !dot)
                dot = true;
            else
                break;
        }
        if (*p == '/')
            ++p;
        if (*p || digits == 0)
            return -1;
    }
    const C* p = rest;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    // Unsigned arithmetic makes long numbers wrap instead of overflowing a signed type: 4294967297
    // becomes 1.
    uint32_t value = 0;
    for (; isDigit(*p); ++p)
        value = value * 10u + uint32_t(*p - '0');
    return int32_t(negative ? 0u - value : value);
}

template <typename C>
const C* lastOf(C a, C b, const C* text)
{
    const C* found = nullptr;
    for (const C* p = text; p && *p; ++p)
        if (*p == a || *p == b)
            found = p;
    return found;
}

bool sameTail(const char* text, const char* word, bool caseSensitive)
{
    // The index is in bounds because a successful startsWith proves the text holds at least that
    // many characters.
    return startsWith(text, word, caseSensitive) && text[std::strlen(word)] == 0;
}

}  // namespace

void appendLevelName(std::string& out, int32_t level)
{
    if (level == kBootstrapLevel)
        out += "_global";
    else
        out += "_level" + std::to_string(level);
}

int32_t parseLevelName(const char* name, bool lenient, bool caseSensitive)
{
    return parseLevel(name, lenient, caseSensitive);
}

int32_t parseLevelNameWide(const char16_t* name, bool lenient, bool caseSensitive)
{
    return parseLevel(name, lenient, caseSensitive);
}

const char* findLastOf(char a, char b, const char* text) { return lastOf(a, b, text); }

const char16_t* findLastOfWide(char16_t a, char16_t b, const char16_t* text) { return lastOf(a, b, text); }

const char* splitVariablePath(const char* path, bool legacy, bool caseSensitive)
{
    if (!path)
        return nullptr;
    if (!legacy)
        return findLastOf(':', '.', path);
    const char* dot = std::strrchr(path, '.');
    // Legacy "a:b.scroll" splits at the dot, "a.b:c" at the colon, and "a.b" not at all.
    if (dot && (sameTail(dot, ".scroll", caseSensitive) || sameTail(dot, ".maxscroll", caseSensitive)))
        return dot;
    return std::strrchr(path, ':');
}

bool isSlashPath(const char16_t* text)
{
    bool slash = false;
    for (const char16_t* p = text; p && *p; ++p) {
        if (*p == '.' || *p == ':')
            return false;
        slash = slash || *p == '/';
    }
    return slash;
}

}  // namespace vx
