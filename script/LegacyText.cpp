/*
 * Measures, compares, skips through and slices zero-terminated text, with the movie version
 * deciding what one character is. Two small helpers give the byte size of the character at a
 * pointer, and the length and skip loops advance by that size. Slicing first clamps its range
 * against the length, then skips to both ends, so measuring and cutting must agree on the unit.
 */
#include "script/LegacyText.h"

#include "runtime/CString.h"
#include "runtime/TextEncoding.h"

#include <cstring>

namespace vx {

namespace {

// The bytes of the UTF-8 sequence at p, never past the terminator.
size_t sequenceBytes(const char* p)
{
    size_t length = size_t(utf8SequenceLength(uint8_t(*p)));
    // Starting at 1 makes every step advance, so the loops that walk a text end whatever length
    // the first byte reports.
    size_t n = 1;
    while (n < length && p[n])
        ++n;
    return n;
}

// The bytes of the code-page character at p: a lead byte takes the byte after it, unless
// that is the terminator.
size_t codePageBytes(const char* p)
{
    return isDbcsLeadByte(uint8_t(*p)) && p[1] ? 2 : 1;
}

bool countsCharacters(int32_t version, bool doubleByte)
{
    return version >= 6 || (doubleByte && hasCodePageInfo());
}

}  // namespace

int32_t textLength(const char* text, int32_t version, bool doubleByte)
{
    if (!text)
        return 0;
    if (!countsCharacters(version, doubleByte))
        return int32_t(std::strlen(text));
    int32_t count = 0;
    for (const char* p = text; *p; ++count)
        p += version >= 6 ? sequenceBytes(p) : codePageBytes(p);
    return count;
}

int32_t textCompare(const char* a, const char* b, int32_t version)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    if (version >= 6) {
        char16_t* wa = newUtf16FromText(a);
        char16_t* wb = newUtf16FromText(b);
        // If either conversion gives null, the raw bytes are compared instead.
        int32_t result = wa && wb ? wideCompare(wa, wb) : std::strcmp(a, b);
        textFree(wa);
        textFree(wb);
        return result;
    }
    if (!hasCodePageInfo())
        return std::strcmp(a, b);
    // Units: a lead byte with its trail, or a single byte as a signed value in 16 bits.
    auto unit = [](const char*& p) -> int32_t {
        // At the end of b this gives 0 without moving, which differs from a's nonzero unit and
        // ends the loop below.
        if (!*p)
            return 0;
        const uint8_t lead = uint8_t(*p);
        if (isDbcsLeadByte(lead) && p[1]) {
            int32_t u = lead * 256 + uint8_t(p[1]);
            p += 2;
            return u;
        }
        ++p;
        // Byte 0xE9 becomes 0xFFE9 (65513), so it sorts after the pair 0x81 0x40 (33088); 0x41
        // stays 65.
        return uint16_t(int16_t(int8_t(lead)));
    };
    while (*a) {
        const int32_t ua = unit(a);
        const int32_t ub = unit(b);
        if (ua != ub)
            return ua - ub;
    }
    return *b ? -int32_t(int8_t(*b)) : 0;
}

const char* textSkipChars(const char* text, int32_t n, int32_t version)
{
    if (!text)
        return text;
    const char* p = text;
    for (; n > 0 && *p; --n)
        p += version >= 6 ? sequenceBytes(p) : codePageBytes(p);
    return p;
}

std::string textSubstring(const char* text, int32_t start, int32_t count, int32_t version, bool doubleByte)
{
    if (!text)
        return std::string();
    const int32_t length = textLength(text, version, doubleByte);
    if (start < 0)
        start = 0;
    if (start > length)
        start = length;
    // Comparing with the remainder avoids overflow in start + count: length 5, start 3, count 10
    // gives 2.
    if (count < 0 || count > length - start)
        count = length - start;
    // textSkipChars has no doubleByte parameter and may pair bytes below version 6, so byte slices
    // bypass it.
    if (!countsCharacters(version, doubleByte))
        return std::string(text + start, size_t(count));
    const char* begin = textSkipChars(text, start, version);
    const char* end = textSkipChars(begin, count, version);
    return std::string(begin, size_t(end - begin));
}

}  // namespace vx
