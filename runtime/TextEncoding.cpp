/*
 * Converts text between UTF-8, UTF-16 and byte code pages, and supplies length, comparison and
 * case mapping for 16-bit units. UTF-16 is the middle form: codePageToUtf8 turns bytes into units
 * and passes them to newTextFromUtf16, while utf8ToAnsi goes from UTF-8 through units to the
 * system code page. The low-level converters fill a caller's buffer and report failure as 0; the
 * functions around them allocate a result that the caller must release. A UTF-8 sequence becomes
 * one unit, so surrogates travel as separate three-byte sequences, and wellFormedUtf8 is the
 * encoder that joins them. Shared state is an atomic keyboard code page query and a per-thread
 * case table.
 */
#include "runtime/TextEncoding.h"

#include "platform/CodePages.h"
#include "runtime/CaseTables.h"
#include "runtime/CString.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

// Stands in for malformed sequences and for those of four or more bytes, whose value does not fit
// one 16-bit unit.
constexpr char16_t kReplacement = 0xFFFD;

// Sequence length by first byte, computed at compile time. Bytes 0x80 to 0xBF count as length 1,
// so a stray continuation byte is passed through as a unit of its own value and a scan always
// advances.
struct SequenceLengths {
    uint8_t length[256];
    constexpr SequenceLengths() : length()
    {
        for (int b = 0; b < 256; ++b)
            length[b] = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    }
};
constexpr SequenceLengths kSequenceLengths;

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
inline bool isContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Decodes a sequence of the given length whose bytes all lie in the text.
inline char16_t decodeSequence(const uint8_t* p, int32_t n)
{
    // Only the continuation bytes are checked, so an overlong form is decoded as it stands: 0xC1
    // 0x81 gives 0x41. For an ordinary case, 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
    switch (n) {
    case 1:
        return p[0];
    case 2:
        return isContinuation(p[1]) ? char16_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)) : kReplacement;
    case 3:
        return isContinuation(p[1]) && isContinuation(p[2])
                   ? char16_t(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F))
                   : kReplacement;
    default:
        return kReplacement;
    }
}

// The positions of bytes that start a multi-byte sequence (0xC0 and above) among the
// sixteen at p, as bits; with out, the sixteen bytes are also stored as units (those from
// the first such byte on are overwritten by the caller).
#if defined(__SSE2__)
inline uint32_t leadBytesOfSixteen(const uint8_t* p, char16_t* out)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // SSE2 has no unsigned byte comparison, so the test is made with a maximum: max(v, 0xC0)
    // equals v exactly when v is at least 0xC0.
    __m128i lead = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xC0))), v);
    if (out) {
        __m128i zero = _mm_setzero_si128();
        // Interleaving with zero bytes widens each byte to a little-endian unit, the low eight
        // into out and the high eight into out + 8. All sixteen units are written whatever the
        // mask, so out needs room for sixteen.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
    }
    return uint32_t(_mm_movemask_epi8(lead));
}
#else
inline uint32_t leadBytesOfSixteen(const uint8_t* p, char16_t* out)
{
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        if (p[i] >= 0xC0)
            mask |= 1u << i;
        if (out)
            out[i] = p[i];
    }
    return mask;
}
#endif

std::atomic<CodePageQuery> g_keyboardCodePageQuery{nullptr};

// Returns 0 for types that are not byte code pages, such as the UTF ones; codePageToUtf8 takes
// that as nothing to convert.
uint32_t codePageOfType(int32_t type)
{
    switch (type) {
    case kTextCodePage1252:
        return 1252;
    case kTextCodePage932:
        return 932;
    case kTextKeyboardCodePage:
        return keyboardCodePageForText();
    case kTextSystemCodePage:
        return platform::systemCodePage();
    default:
        return 0;
    }
}

// A fresh allocation rather than a shared constant, so that callers can free an empty result like
// any other.
char* emptyText()
{
    return strDup("");
}

// Binary search over parallel arrays: keys must be in ascending order and values[i] must belong to
// keys[i]. A unit without an entry is returned unchanged.
char16_t lookup(const char16_t* keys, const char16_t* values, int count, char16_t unit)
{
    const char16_t* end = keys + count;
    const char16_t* it = std::lower_bound(keys, end, unit);
    return (it != end && *it == unit) ? values[it - keys] : unit;
}

}  // namespace

// --- UTF-8 -------------------------------------------------------------------------------

int32_t utf8SequenceLength(uint8_t firstByte)
{
    return kSequenceLengths.length[firstByte];
}

// Decodes one sequence of a zero-terminated text. The length returned comes from the first byte
// alone, and unit may be null when only the length is wanted.
int32_t utf8Decode(const char* position, char16_t* unit)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(position);
    int32_t n = kSequenceLengths.length[p[0]];
    char16_t value;
    if (n == 1)
        value = p[0];
    else if (n > 3 || p[1] == 0 || (n == 3 && p[2] == 0))
        value = kReplacement;  // never read past a terminator
    else
        value = decodeSequence(p, n);
    if (unit)
        *unit = value;
    return n;
}

// Like utf8Decode, but bounded by limit instead of a terminator. It returns 0 when no whole
// sequence is left: at the limit the unit is 0, and for a cut sequence it is the replacement
// character, as with 0xE2 when only two bytes remain.
int32_t utf8DecodeChecked(const char* position, const char* limit, char16_t* unit)
{
    if (position >= limit) {
        if (unit)
            *unit = 0;
        return 0;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(position);
    int32_t n = kSequenceLengths.length[p[0]];
    if (limit - position < n) {
        if (unit)
            *unit = p[0] == 0 ? 0 : kReplacement;
        return 0;
    }
    if (unit)
        *unit = decodeSequence(p, n);
    return n;
}

// Moves back n characters, or returns null when begin is reached before n steps are made. In the
// bytes 61 C3 A9, one step from the end passes A9, a continuation byte, and stops at C3; a second
// stops at 61; a third gives null.
const char* utf8StepBack(const char* position, int32_t n, const char* begin)
{
    const char* p = position;
    for (int32_t k = 0; k < n; ++k) {
        if (!p || p <= begin)
            return nullptr;
        --p;
        while (p > begin && isContinuation(uint8_t(*p)))
            --p;
    }
    return p;
}

// Writes one to three bytes without a terminator. When out is null or the sequence does not fit,
// it returns 0 and writes nothing, so no partial sequence is left behind. 0x20AC becomes E2 82 AC.
int32_t utf8Encode(uint32_t unit, char* out, char* outEnd)
{
    // Higher bits are dropped, which keeps the result within three bytes. A surrogate is encoded
    // by itself and not joined with its partner.
    unit &= 0xFFFF;
    int32_t n = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    if (!out || outEnd - out < n)
        return 0;
    switch (n) {
    case 1:
        out[0] = char(unit);
        break;
    case 2:
        out[0] = char(0xC0 | (unit >> 6));
        out[1] = char(0x80 | (unit & 0x3F));
        break;
    default:
        out[0] = char(0xE0 | (unit >> 12));
        out[1] = char(0x80 | ((unit >> 6) & 0x3F));
        out[2] = char(0x80 | (unit & 0x3F));
        break;
    }
    return n;
}

int32_t utf8EncodeChar(uint32_t unit, char* out, char* outEnd)
{
    return utf8Encode(unit, out, outEnd);
}

// Unlike utf16ToUtf8, this joins surrogate pairs into four-byte sequences and replaces a lone
// surrogate with U+FFFD, so the result is valid UTF-8. Zero units are kept, since the length comes
// from count.
std::string wellFormedUtf8(const char16_t* units, size_t count)
{
    std::string out;
    // Three bytes a unit is the upper bound: a pair takes four bytes but uses up two units.
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        // The bound on i + 1 is tested before the low half is read, and ++i then consumes it so
        // that it is not encoded again. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
        // written as F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// With a null out, returns the number of bytes needed; otherwise writes them and returns the
// number written. No terminator is added, so callers reserve a byte for it themselves.
int32_t utf16ToUtf8(const char16_t* units, int32_t count, char* out, int32_t outSize)
{
    if (!units || count <= 0)
        return 0;
    if (!out) {
        // Up to three bytes a unit: a text of more than about 715 million units may need
        // more bytes than a length can hold, and then cannot be converted.
        int64_t needed = 0;
        for (int32_t i = 0; i < count; ++i)
            needed += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
        return needed > INT32_MAX ? 0 : int32_t(needed);
    }
    char* p = out;
    char* end = out + std::max(outSize, 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t n = utf8Encode(units[i], p, end);
        // A buffer too small is a failure of the whole conversion, not a truncation: the text
        // written so far is cut to empty and 0 is returned.
        if (n == 0) {
            if (outSize > 0)
                out[0] = 0;
            return 0;
        }
        p += n;
    }
    return int32_t(p - out);
}

// With a null out, counts the units; otherwise converts and returns the units written, without
// adding a terminator on success. When capacity runs out, the first unit is set to zero and the
// result is 0.
int32_t utf8ToUtf16(const char* text, int32_t byteLength, char16_t* out, int32_t capacity)
{
    if (!text || byteLength <= 0)
        return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + byteLength;

    if (!out) {
        int32_t count = 0;
        while (p < end) {
            if (end - p >= 16) {
                uint32_t mask = leadBytesOfSixteen(p, nullptr);
                if (mask == 0) {
                    p += 16;
                    count += 16;
                    continue;
                }
                // The lowest set bit is the index of the first lead byte, so the bytes before it
                // are one unit each. A mask of 0x0020 skips five; ctz is undefined for 0, which
                // the branch above has excluded.
                int skip = __builtin_ctz(mask);
                p += skip;
                count += skip;
            }
            p += kSequenceLengths.length[*p];
            ++count;
        }
        // The table length may carry p beyond end when the last sequence is cut short; the count
        // is then 0.
        return p == end ? count : 0;
    }

    int32_t count = 0;
    while (p < end) {
        // Both conditions are needed: sixteen bytes are read and sixteen units stored even when a
        // lead byte stands among them. As the skip is at most 15, room for at least one unit
        // remains for the sequence decoded below.
        if (end - p >= 16 && capacity - count >= 16) {
            // Runs of one-byte sequences are widened sixteen at a time.
            uint32_t mask = leadBytesOfSixteen(p, out + count);
            if (mask == 0) {
                p += 16;
                count += 16;
                continue;
            }
            int skip = __builtin_ctz(mask);
            p += skip;
            count += skip;
        } else if (count >= capacity) {
            if (capacity > 0)
                out[0] = 0;
            return 0;
        }
        // One sequence, and the multi-byte ones that follow it directly.
        do {
            uint8_t b = *p;
            ptrdiff_t left = end - p;
            char16_t unit;
            if (b < 0xC0) {
                unit = b;
                p += 1;
            } else if (b < 0xE0) {
                // Leaving the loop here keeps p on the cut sequence, which the test after the loop
                // recognises and ends the conversion with. Without that test the outer loop would
                // come back to the same byte forever.
                if (left < 2)
                    break;
                unit = isContinuation(p[1]) ? char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F)) : kReplacement;
                p += 2;
            } else if (b < 0xF0) {
                if (left < 3)
                    break;
                unit = isContinuation(p[1]) && isContinuation(p[2])
                           ? char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F))
                           : kReplacement;
                p += 3;
            } else {
                // Sequences of four to six bytes are skipped as a whole and give a single
                // replacement unit; their continuation bytes are not checked.
                int32_t n = kSequenceLengths.length[b];
                if (left < n)
                    break;
                unit = kReplacement;
                p += n;
            }
            out[count++] = unit;
        } while (p < end && *p >= 0xC0 && count < capacity);
        if (p < end && end - p < kSequenceLengths.length[*p] && *p >= 0xC0) {
            if (count >= capacity) {
                if (capacity > 0)
                    out[0] = 0;
                return 0;
            }
            // A last sequence cut short by the end of the text ends the text with a counted
            // zero unit.
            out[count] = 0;
            return count + 1;
        }
    }
    return count;
}

// Returns a new zero-terminated buffer, or null for a null text, a length that does not fit, or a
// failed allocation.
char16_t* newUtf16FromText(const char* text)
{
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    if (length > size_t(INT32_MAX) - 1)
        return nullptr;
    // One unit a byte is the most a text can need, since each sequence gives one unit, and one
    // more holds the terminator.
    int32_t capacity = int32_t(length) + 1;
    auto* units = static_cast<char16_t*>(textAlloc(size_t(capacity) * 2));
    if (!units)
        return nullptr;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int32_t i = 0;
    // Leading one-byte sequences are widened directly, so a text without lead bytes never reaches
    // the general converter.
    while (i < int32_t(length) && p[i] <= 0xBF) {
        units[i] = p[i];
        ++i;
    }
    int32_t count = i;
    if (i < int32_t(length)) {
        int32_t converted = utf8ToUtf16(text + i, int32_t(length) - i, units + i, capacity - i);
        count += converted;
        if (count == 0) {
            textFree(units);
            return nullptr;
        }
        // Multi-byte text leaves part of the buffer unused, and a large remainder is given back by
        // copying. 300 three-byte characters take 901 units at first and fill 300, so they move to
        // a buffer of 301. If that allocation fails, the larger buffer is kept.
        if (capacity - count > 128) {
            auto* exact = static_cast<char16_t*>(textAlloc((size_t(count) + 1) * 2));
            if (exact) {
                std::memcpy(exact, units, size_t(count) * 2);
                textFree(units);
                units = exact;
            }
        }
    }
    units[count] = 0;
    return units;
}

// Takes a zero-terminated text; null or empty gives a new empty text, while null is returned when
// an allocation or the conversion fails. The input is left unchanged, and a byte-swapped copy is
// made when bigEndian is set.
char* newTextFromUtf16(const char16_t* units, bool bigEndian)
{
    if (!units || !units[0])
        return emptyText();
    // Measured before swapping, which is sound because a zero unit is zero in either byte order.
    // The swapped copy has no terminator and relies on this count.
    int32_t count = wideLength(units);
    char16_t* swapped = nullptr;
    if (bigEndian) {
        swapped = static_cast<char16_t*>(textAlloc(size_t(count) * 2));
        if (!swapped)
            return nullptr;
        for (int32_t i = 0; i < count; ++i)
            swapped[i] = char16_t((units[i] >> 8) | (units[i] << 8));
        units = swapped;
    }
    char* text = nullptr;
    // The first pass measures and the second writes into exactly that size, with one extra byte
    // for the terminator.
    int32_t needed = utf16ToUtf8(units, count, nullptr, 0);
    if (needed > 0) {
        text = static_cast<char*>(textAlloc(size_t(needed) + 1));
        if (text) {
            int32_t written = utf16ToUtf8(units, count, text, needed);
            if (written == 0) {
                textFree(text);
                text = nullptr;
            } else {
                text[written] = 0;
            }
        }
    }
    textFree(swapped);
    return text;
}

// Seven-bit text has the same bytes in UTF-8 and in the system code page, which lets callers copy
// it instead of converting. Null counts as seven-bit.
bool isSevenBitText(const char* text)
{
    if (!text)
        return true;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p & 0x80)
            return false;
    }
    return true;
}

char* strDupText(const char* text)
{
    return strDup(text);
}

// --- Code pages --------------------------------------------------------------------------

char* convertText(const char* text, int32_t type)
{
    if (!text)
        return emptyText();
    size_t bytes = 0;
    if (type == kTextUtf16BE || type == kTextUtf16LE) {
        // A UTF-16 text ends at its first zero unit (read byte by byte: alignment does not
        // matter).
        while (text[bytes] || text[bytes + 1])
            bytes += 2;
    } else {
        bytes = std::strlen(text);
    }
    return convertTextN(text, bytes > size_t(INT32_MAX) ? INT32_MAX : int32_t(bytes), type);
}

// Converts at most byteLength bytes, stopping earlier at a zero byte or, for UTF-16, a zero unit.
// Unknown types and failed conversions give an empty text.
char* convertTextN(const char* text, int32_t byteLength, int32_t type)
{
    if (!text || byteLength <= 0)
        return emptyText();
    switch (type) {
    case kTextUtf8:
        return strDupN(text, strnlen(text, size_t(byteLength)));
    case kTextUtf16BE:
    case kTextUtf16LE: {
        int32_t count = 0;
        // Halving byteLength ignores an odd last byte: 5 bytes hold two units.
        while (count < byteLength / 2 && (text[2 * count] || text[2 * count + 1]))
            ++count;
        if (count == 0)
            return emptyText();
        auto* units = static_cast<char16_t*>(textAlloc((size_t(count) + 1) * 2));
        if (!units)
            return emptyText();
        // Copied bytewise because text may be unaligned, and because newTextFromUtf16 needs a
        // terminator that the bounded input may lack.
        std::memcpy(units, text, size_t(count) * 2);
        units[count] = 0;
        char* result = newTextFromUtf16(units, type == kTextUtf16BE);
        textFree(units);
        return result ? result : emptyText();
    }
    case kTextCodePage1252:
    case kTextCodePage932:
    case kTextKeyboardCodePage:
    case kTextSystemCodePage: {
        // codePageToUtf8 measures with strlen, so it is given a terminated copy cut to the bound.
        char* bounded = strDupN(text, strnlen(text, size_t(byteLength)));
        char* result = bounded && *bounded ? codePageToUtf8(bounded, type) : nullptr;
        textFree(bounded);
        return result ? result : emptyText();
    }
    default:
        return emptyText();
    }
}

char* codePageToUtf8(const char* text, int32_t type)
{
    uint32_t codePage = codePageOfType(type);
    if (!text || codePage == 0)
        return emptyText();
    size_t length = std::strlen(text);
    if (length > size_t(INT32_MAX) - 1)
        return emptyText();
    int32_t capacity = int32_t(length) + 1;
    auto* units = static_cast<char16_t*>(textAlloc(size_t(capacity) * 2));
    if (!units)
        return emptyText();
    // The terminator is converted with the text.
    int32_t count = platform::codePageToUtf16(codePage, text, capacity, units, capacity);
    char* result = nullptr;
    if (count > 0) {
        units[count - 1] = 0;  // the converted terminator, kept in case a pair swallowed it
        result = newTextFromUtf16(units, false);
    }
    textFree(units);
    return result ? result : emptyText();
}

// Converts UTF-8 to the system code page by way of UTF-16. Null, an oversized text and failed
// allocations give an empty text.
char* utf8ToAnsi(const char* text)
{
    if (!text || !*text)
        return emptyText();
    if (isSevenBitText(text))
        return strDup(text);
    size_t length = std::strlen(text);
    // Keeps 3 * length + 1, the byte buffer's size, within a 32-bit length.
    if (length > size_t(INT32_MAX) / 3 - 1)
        return emptyText();
    auto* units = static_cast<char16_t*>(textAlloc((length + 1) * 2));
    char* bytes = static_cast<char*>(textAlloc(3 * length + 1));
    // Either allocation may have failed alone, so both pointers are released.
    if (!units || !bytes) {
        textFree(units);
        textFree(bytes);
        return emptyText();
    }
    int32_t count = utf8ToUtf16(text, int32_t(length), units, int32_t(length) + 1);
    int32_t written =
        platform::utf16ToCodePage(platform::systemCodePage(), units, count, bytes, int32_t(3 * length + 1));
    bytes[written > 0 ? written : 0] = 0;
    textFree(units);
    return bytes;
}

// Before movie version 6 the text is handed on in the system code page, from version 6 on as an
// unchanged copy. Null stays null here, unlike in convertUrlVariableText, where it becomes an
// empty text.
char* textForVersion(const char* text, int32_t version)
{
    if (!text)
        return nullptr;
    return version < 6 ? utf8ToAnsi(text) : strDup(text);
}

// Conversion from the system code page takes place only from version 6 on, with useCodepage set,
// and for text holding bytes of 0x80 or above; otherwise the bytes are copied.
char* convertUrlVariableText(const char* text, int32_t version, bool useCodepage)
{
    if (!text)
        return emptyText();
    if (isSevenBitText(text) || version < 6 || !useCodepage)
        return strDup(text);
    return codePageToUtf8(text, kTextSystemCodePage);
}

// Only reports the type; the mark stays in the bytes, so a caller has to step over it. Without a
// mark, the text counts as system code page text.
int32_t textTypeFromByteOrderMark(const uint8_t* bytes, int32_t length)
{
    if (!bytes || length < 2)
        return kTextSystemCodePage;
    if (bytes[0] == 0xFE && bytes[1] == 0xFF)
        return kTextUtf16BE;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
        return kTextUtf16LE;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return kTextUtf8;
    return kTextSystemCodePage;
}

// True only when the system code page is a double-byte one.
bool hasCodePageInfo()
{
    return platform::isDoubleByteCodePage(platform::systemCodePage());
}

// Two code pages take part: the system page decides whether lead bytes exist at all, and the
// keyboard page decides which bytes they are.
bool isDbcsLeadByte(uint8_t byte)
{
    return hasCodePageInfo() && platform::isCodePageLeadByte(keyboardCodePageForText(), byte);
}

void setKeyboardCodePageQuery(CodePageQuery query)
{
    g_keyboardCodePageQuery.store(query);
}

uint32_t keyboardCodePageForText()
{
    // Loaded once into a local, so that the null test and the call see the same pointer even if
    // another thread replaces the query in between. With no query set, the system code page is
    // used.
    CodePageQuery query = g_keyboardCodePageQuery.load();
    return query ? query() : platform::systemCodePage();
}

// Packs bytes into units without converting to Unicode: on a double-byte system page a lead byte
// and its trail share one unit, so 0x82 0xA0 under page 932 becomes 0x82A0. Exactly n bytes from
// offset are read and zero bytes do not end the run, so the range must lie in the text. A null
// text gives an empty result.
char16_t* multiByteToWide(const char* text, int32_t offset, int32_t n)
{
    if (n < 0)
        n = 0;
    auto* units = static_cast<char16_t*>(textAlloc((size_t(n) + 1) * 2));
    if (!units)
        return nullptr;
    int32_t count = 0;
    if (text) {
        uint32_t codePage = platform::systemCodePage();
        bool doubleByte = platform::isDoubleByteCodePage(codePage);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text) + offset;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t b = p[i];
            if (doubleByte && platform::isCodePageLeadByte(codePage, b)) {
                if (i + 1 >= n)
                    break;  // a lead byte without its trail byte is dropped
                units[count++] = char16_t((b << 8) | p[i + 1]);
                ++i;
            } else {
                units[count++] = b;
            }
        }
    }
    units[count] = 0;
    return units;
}

// The reverse of multiByteToWide: a unit of 256 or more gives two bytes, high byte first, and a
// smaller one gives one. The caller must ensure that start and count lie within units.
char* wideToMultiByte(const char16_t* units, int32_t start, int32_t count)
{
    if (count < 0)
        count = 0;
    auto* bytes = static_cast<char*>(textAlloc(size_t(count) * 2 + 1));
    if (!bytes)
        return nullptr;
    int32_t n = 0;
    if (units) {
        for (int32_t i = 0; i < count; ++i) {
            char16_t u = units[start + i];
            if (u >= 256)
                bytes[n++] = char(u >> 8);
            bytes[n++] = char(u & 0xFF);
        }
    }
    bytes[n] = 0;
    return bytes;
}

// --- UTF-16 ------------------------------------------------------------------------------

int32_t wideLength(const char16_t* text)
{
    if (!text)
        return 0;
    const char16_t* p = text;
    while (*p)
        ++p;
    return int32_t(p - text);
}

// The sign gives the order by unit value, and the difference of two 16-bit units cannot overflow.
// Neither text may be null.
int32_t wideCompare(const char16_t* a, const char16_t* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int32_t(*a) - int32_t(*b);
}

int32_t wideCompareN(const char16_t* a, const char16_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return int32_t(a[i]) - int32_t(b[i]);
        // The units are equal here, so a zero ends both texts; going on would read beyond their
        // terminators.
        if (!a[i])
            break;
    }
    return 0;
}

// Folds both sides to lower case before comparing, so the sign reflects the order of the
// lower-case units.
int32_t wideCompareNoCaseN(const char16_t* a, const char16_t* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        char16_t x = toLowerCaseChar(a[i]);
        char16_t y = toLowerCaseChar(b[i]);
        if (x != y)
            return int32_t(x) - int32_t(y);
        if (!x)
            break;
    }
    return 0;
}

// The terminator is copied too, so the destination needs wideLength(source) + 1 units.
void wideCopy(char16_t* destination, const char16_t* source)
{
    while ((*destination++ = *source++) != 0) {
    }
}

// ASCII is mapped by arithmetic, the rest through the sorted table; a unit without a counterpart
// comes back unchanged.
char16_t toUpperCaseChar(char16_t unit)
{
    if (unit < 0x80)
        return (unit >= 'a' && unit <= 'z') ? char16_t(unit - 0x20) : unit;
    return lookup(kLowerToUpperKeys, kLowerToUpperValues, kLowerToUpperCount, unit);
}

char16_t toLowerCaseChar(char16_t unit)
{
    if (unit < 0x80)
        return (unit >= 'A' && unit <= 'Z') ? char16_t(unit + 0x20) : unit;
    return lookup(kUpperToLowerKeys, kUpperToLowerValues, kUpperToLowerCount, unit);
}

void toUpperCaseWide(char16_t* units)
{
    for (; units && *units; ++units)
        *units = toUpperCaseChar(*units);
}

void toLowerCaseWide(char16_t* units)
{
    for (; units && *units; ++units)
        *units = toLowerCaseChar(*units);
}

// Changes case where units from 0x80 to 0xFF stand for bytes of the system code page rather than
// Unicode characters. ASCII takes the ordinary mapping and units above 0xFF are returned as they
// are.
char16_t legacyCaseUnit(char16_t unit, bool upper)
{
    if (unit < 0x80)
        return upper ? toUpperCaseChar(unit) : toLowerCaseChar(unit);
    if (unit > 0xFF)
        return unit;
    // The mapped byte of each byte from 0x80, per direction, for the code page it was made
    // for: building it converts every byte both ways once.
    struct ByteCases {
        uint32_t codePage = 0;
        uint8_t mapped[2][128];
    };
    // One table per thread, so it needs no lock; a change of the system code page makes each
    // thread rebuild its own at its next call.
    thread_local ByteCases table;
    const uint32_t codePage = platform::systemCodePage();
    if (table.codePage != codePage) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = char(b);
            // Each byte starts out mapped to itself, so whatever is skipped or rejected below
            // stays unchanged.
            table.mapped[0][b - 0x80] = table.mapped[1][b - 0x80] = uint8_t(b);
            char16_t c = 0;
            // Lead bytes and bytes that do not decode to exactly one unit have no case of their
            // own.
            if (platform::isCodePageLeadByte(codePage, uint8_t(b)) ||
                platform::codePageToUtf16(codePage, &byte, 1, &c, 1) != 1)
                continue;
            for (int direction = 0; direction < 2; ++direction) {
                const char16_t m = direction ? toUpperCaseChar(c) : toLowerCaseChar(c);
                char out[2];
                char16_t back = 0;
                // A mapping is kept only if the cased unit is a single byte of this page and
                // decodes back to itself, which rejects approximate conversions. Under page 1252,
                // 0xE9 decodes to U+00E9; if its upper case is U+00C9, that is byte 0xC9 and
                // returns as U+00C9, so mapped[1][0x69] becomes 0xC9.
                if (m != c && platform::utf16ToCodePage(codePage, &m, 1, out, 2) == 1 &&
                    !platform::isCodePageLeadByte(codePage, uint8_t(out[0])) &&
                    platform::codePageToUtf16(codePage, out, 1, &back, 1) == 1 && back == m)
                    table.mapped[direction][b - 0x80] = uint8_t(out[0]);
            }
        }
        // Recorded only after all 128 entries are filled, so the page number vouches for a
        // complete table.
        table.codePage = codePage;
    }
    return table.mapped[upper ? 1 : 0][unit - 0x80];
}

}  // namespace vx
