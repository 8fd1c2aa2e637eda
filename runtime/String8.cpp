/*
 * Implements a growable, zero-terminated byte string that owns its buffer, with formatting and
 * URL-escaping on top of it. A string is either without a buffer, with length and capacity 0, or
 * holds a buffer whose capacity counts the terminator as well. Replacing the text goes through
 * assignN, while growing it goes through appendBytes for runs and appendChar for single bytes, on
 * which the number, hex, format and URL code is built. An append that gets no memory returns
 * silently and leaves the text as it was, so callers see no error.
 */
#include "runtime/String8.h"

#include "runtime/CString.h"
#include "runtime/TextEncoding.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vx {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Plain range checks keep the result independent of the locale, and bytes from 0x80 up are
// rejected.
bool isAsciiAlnum(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Gives -1 for a text too long to hold. The limit is one below the int32_t maximum so that length
// + 1, the capacity with the terminator, still fits.
int32_t clampedLength(const char* text)
{
    size_t n = std::strlen(text);
    return n > size_t(std::numeric_limits<int32_t>::max() - 1) ? -1 : int32_t(n);
}

}  // namespace

// --- Construction -------------------------------------------------------------------------

String8::String8(const char* text)
{
    assign(text);
}

String8::String8(const String8& other)
{
    if (other.m_buffer)
        assign(other.m_buffer);
}

// The source is emptied so that only one of the two destructors frees the buffer.
String8::String8(String8&& other) noexcept
    : m_buffer(other.m_buffer), m_length(other.m_length), m_capacity(other.m_capacity)
{
    other.initEmpty();
}

String8& String8::operator=(String8&& other) noexcept
{
    if (this != &other) {
        textFree(m_buffer);
        m_buffer = other.m_buffer;
        m_length = other.m_length;
        m_capacity = other.m_capacity;
        other.initEmpty();
    }
    return *this;
}

String8::~String8()
{
    textFree(m_buffer);
}

void String8::initEmpty()
{
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void String8::clear()
{
    textFree(m_buffer);
    initEmpty();
}

// The copy belongs to the caller and this string keeps its own. A string without a buffer yields a
// copy of the empty text.
char* String8::copyText() const
{
    return strDup(m_buffer ? m_buffer : "");
}

// Ownership passes to the caller, who gets null if there was no buffer; the string is left empty
// and can be used again.
char* String8::detachBuffer()
{
    char* buffer = m_buffer;
    initEmpty();
    return buffer;
}

// --- Assignment ---------------------------------------------------------------------------

void String8::assignN(const char* text, int32_t n)
{
    // The text may live in this string's own buffer: copy before freeing.
    int32_t available = 0;
    if (text) {
        // The copy ends at n bytes or at the terminator, whichever comes first, so n may exceed
        // the real length.
        while (available < n && text[available])
            ++available;
    }
    char* buffer = static_cast<char*>(textAlloc(size_t(available) + 1));
    if (buffer) {
        if (available)
            std::memcpy(buffer, text, size_t(available));
        buffer[available] = 0;
    }
    // The old text goes even when the allocation failed: the string then ends up without a buffer
    // rather than with stale content.
    textFree(m_buffer);
    if (!buffer) {
        initEmpty();
        return;
    }
    m_buffer = buffer;
    m_length = available;
    m_capacity = available + 1;
}

// A null text counts as length 0 and so gives an empty text with a buffer, whereas a text that is
// too long leaves the string without one. equals tells these two states apart.
void String8::assign(const char* text)
{
    int32_t n = text ? clampedLength(text) : 0;
    if (n < 0) {
        clear();
        return;
    }
    assignN(text, n);
}

String8& String8::assignFrom(const char* text)
{
    assign(text);
    return *this;
}

void String8::assignString(const String8& other)
{
    if (this == &other)
        return;
    if (other.m_buffer)
        assign(other.m_buffer);
    else
        clear();
}

// Both positions are inclusive, and an end of -1 means the last byte. For "hello", (1, 3) copies 3
// - 1 + 1 = 3 bytes, "ell", and (2, -1) gives "llo". A range outside the text gives a string
// without a buffer.
String8 String8::substring(int32_t start, int32_t end) const
{
    if (end == -1)
        end = m_length - 1;
    String8 result;
    if (m_buffer && start >= 0 && start < m_length && end < m_length && end >= start)
        result.assignN(m_buffer + start, end - start + 1);
    return result;
}

// Only shortens. The capacity stays, so later appends can reuse the room; n below m_length also
// implies that a buffer exists.
void String8::truncate(int32_t n)
{
    if (n >= 0 && n < m_length) {
        m_length = n;
        m_buffer[n] = 0;
    }
}

// --- Appending ----------------------------------------------------------------------------

bool String8::growTo(int64_t newCapacity)
{
    if (newCapacity > std::numeric_limits<int32_t>::max())
        return false;
    char* buffer = static_cast<char*>(textAlloc(size_t(newCapacity)));
    if (!buffer)
        return false;
    // The extra byte carries the terminator over, so the text is complete before the caller adds
    // to it.
    if (m_buffer)
        std::memcpy(buffer, m_buffer, size_t(m_length) + 1);
    else
        buffer[0] = 0;
    textFree(m_buffer);
    m_buffer = buffer;
    m_capacity = int32_t(newCapacity);
    return true;
}

void String8::appendBytes(const char* bytes, int32_t n)
{
    int64_t needed = int64_t(m_length) + n + 1;
    // From an empty string, 3 bytes need 4 and get 4 + 256 = 260. With capacity 2048 and length
    // 2040, 100 bytes need 2141 and get 2141 + 1024 = 3165. The sums are 64-bit so that the limit
    // check sees the true value.
    if (needed >= m_capacity) {
        // Small strings grow by a fixed 256 bytes, larger ones by half their capacity.
        int64_t newCapacity = needed + (m_capacity < 1024 ? 256 : m_capacity / 2);
        if (newCapacity > std::numeric_limits<int32_t>::max())
            return;
        char* buffer = static_cast<char*>(textAlloc(size_t(newCapacity)));
        if (!buffer)
            return;
        if (m_buffer)
            std::memcpy(buffer, m_buffer, size_t(m_length));
        // The appended bytes may lie in the old buffer (appending a string to itself), so
        // they are copied before it is freed.
        std::memcpy(buffer + m_length, bytes, size_t(n));
        buffer[m_length + n] = 0;
        textFree(m_buffer);
        m_buffer = buffer;
        m_capacity = int32_t(newCapacity);
    } else {
        std::memmove(m_buffer + m_length, bytes, size_t(n));
        m_buffer[m_length + n] = 0;
    }
    m_length += n;
}

void String8::append(const char* text)
{
    if (!text)
        return;
    int32_t n = clampedLength(text);
    if (n < 0)
        return;
    appendBytes(text, n);
}

void String8::appendString(const String8& other)
{
    if (other.m_buffer)
        appendBytes(other.m_buffer, other.m_length);
}

// Keeps one byte free for the terminator: with capacity 4 and length 3 the buffer first grows to
// 260. If growing fails, the character is dropped.
void String8::appendChar(char c)
{
    // Small strings grow by 256 bytes; larger ones by half their capacity, as append does,
    // so that a long text built byte by byte (an escaped or URL-encoded one) is not copied
    // again for every 256 bytes it gains.
    if (m_length >= m_capacity - 1
        && !growTo(int64_t(m_capacity) + (m_capacity < 1024 ? 256 : m_capacity / 2)))
        return;
    m_buffer[m_length++] = c;
    m_buffer[m_length] = 0;
}

void String8::appendThreeChars(const char* text)
{
    if (!text)
        return;
    // A shorter text ends at its terminator; nothing past it is read.
    for (int i = 0; i < 3 && text[i]; ++i)
        appendChar(text[i]);
}

// Digits come out lowest first and are then reversed: -255 in radix 16 collects "ff-" and appends
// "-ff". Radix 2 needs the most room, 32 digits and a sign, which fits the arrays. A radix outside
// 2 to 36 appends nothing.
void String8::appendInt(int32_t value, int32_t radix)
{
    if (radix < 2 || radix > 36)
        return;
    char digits[40];
    int count = 0;
    // The magnitude in unsigned arithmetic covers the most negative value too.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        uint32_t d = magnitude % uint32_t(radix);
        digits[count++] = char(d < 10 ? '0' + d : 'a' + (d - 10));
        magnitude /= uint32_t(radix);
    } while (magnitude);
    if (value < 0)
        digits[count++] = '-';
    char text[41];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = 0;
    append(text);
}

void String8::appendHexByte(uint8_t byte)
{
    appendChar(kHexDigits[byte >> 4]);
    appendChar(kHexDigits[byte & 0xF]);
}

// Arguments are taken in order, one for each known directive: "%2:%2" with 7 and 12 gives "07:12".
// An argument of the wrong kind is used up but appends nothing, and an unknown directive takes
// none.
void String8::formatArgs(const char* fmt, const FormatArg* args, size_t count)
{
    if (!fmt)
        return;
    size_t next = 0;
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            appendChar(*p);
            continue;
        }
        char directive = *++p;
        // A lone % at the end must stop here, or the loop's increment would step past the
        // terminator.
        if (!directive)
            return;
        const FormatArg* arg = nullptr;
        switch (directive) {
        case 'd':
        case '2':
            arg = take();
            if (arg && arg->kind == FormatArg::Kind::Integer) {
                if (directive == '2' && arg->integer < 10)
                    appendChar('0');
                appendInt(arg->integer, 10);
            }
            break;
        case 's':
            arg = take();
            if (arg && arg->kind == FormatArg::Kind::Text)
                append(arg->text);
            break;
        case 'c':
            arg = take();
            if (arg && arg->kind == FormatArg::Kind::Integer)
                appendChar(char(arg->integer & 0xFF));
            break;
        case 'b':
            arg = take();
            if (arg) {
                bool set = arg->kind == FormatArg::Kind::Integer ? arg->integer != 0 : arg->text != nullptr;
                appendChar(set ? 't' : 'f');
            }
            break;
        case '3':
            arg = take();
            if (arg && arg->kind == FormatArg::Kind::Text)
                appendThreeChars(arg->text);
            break;
        default:
            break;
        }
    }
}

// --- Queries ------------------------------------------------------------------------------

bool String8::equals(const String8& other) const
{
    if (this == &other)
        return true;
    if (m_buffer && other.m_buffer)
        return std::strcmp(m_buffer, other.m_buffer) == 0;
    return !m_buffer && !other.m_buffer;
}

double String8::charAt(int32_t position) const
{
    if (position < 0 || position >= m_length)
        return std::numeric_limits<double>::quiet_NaN();
    // The byte is read as signed, so 0xE9 gives -23, not 233.
    return double(int8_t(m_buffer[position]));
}

void String8::toLowerInPlace()
{
    for (int32_t i = 0; i < m_length; ++i)
        m_buffer[i] = char(asciiLower(uint8_t(m_buffer[i])));
}

// --- URLs ---------------------------------------------------------------------------------

void String8::appendUrlEncoded(const char* text, int32_t version, bool spaceAsPlus, bool useCodepage)
{
    if (!text)
        return;
    char* converted = nullptr;
    if (version >= 6 && useCodepage) {
        converted = utf8ToAnsi(text);
        // If the conversion yields null or an empty text, the original bytes are encoded instead.
        // The converted copy keeps its own pointer because it is freed at the end either way.
        if (converted && *converted)
            text = converted;
    }
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (isAsciiAlnum(*p)) {
            appendChar(char(*p));
        } else if (*p == ' ' && spaceAsPlus) {
            appendChar('+');
        } else {
            appendChar('%');
            appendHexByte(*p);
        }
    }
    textFree(converted);
}

// Without escapeAll, single-byte characters pass unchanged and only longer sequences are escaped.
// With it, everything but ASCII letters, digits, '.' and '-' is escaped, a space becoming %20. The
// caller owns the result; an empty string gives null.
char* String8::percentEncode(bool escapeAll) const
{
    if (!m_buffer || m_length == 0)
        return nullptr;
    String8 out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(m_buffer);
    const uint8_t* end = p + m_length;
    while (p < end) {
        int32_t n = utf8SequenceLength(*p);
        if (n == 1) {
            uint8_t c = *p;
            if (!escapeAll || isAsciiAlnum(c) || c == '.' || c == '-') {
                out.appendChar(char(c));
            } else {
                out.appendChar('%');
                out.appendHexByte(c);
            }
            ++p;
            continue;
        }
        // The check against end stops a sequence cut short by the end of the text from being read
        // past it.
        for (int32_t i = 0; i < n && p < end; ++i, ++p) {
            out.appendChar('%');
            out.appendHexByte(*p);
        }
    }
    if (!out.m_buffer)
        return nullptr;
    return out.detachBuffer();
}

bool String8::queryHasSeparator(int32_t version) const
{
    if (!m_buffer || m_length == 0)
        return false;
    // The text is read as the movie's text would be: a byte that belongs to a longer
    // sequence (or to a double-byte character) is not a separator.
    char16_t local[256];
    char16_t* units = nullptr;
    int32_t count = 0;
    if (version < 6) {
        units = multiByteToWide(m_buffer, 0, m_length);
        count = units ? wideLength(units) : 0;
    } else {
        // UTF-8 never yields more UTF-16 units than it has bytes, so m_length + 1 units suffice
        // with a terminator. The 256 local units thus serve texts of up to 255 bytes without an
        // allocation.
        units = m_length < 256 ? local : static_cast<char16_t*>(textAlloc((size_t(m_length) + 1) * 2));
        // When no units could be obtained the count is 0, the search does not run and the answer
        // is false.
        count = units ? utf8ToUtf16(m_buffer, m_length, units, m_length + 1) : 0;
    }
    bool found = false;
    for (int32_t i = count - 1; i >= 0 && !found; --i)
        found = units[i] == u'=' || units[i] == u'&' || units[i] == u'?';
    if (units != local)
        textFree(units);
    return found;
}

// The caller keeps first across calls and sets it to true before the first pair: a=1 and b=2 then
// give "?a=1&b=2", or "a=1&b=2" with noQuestionMark. A null value still leaves "name=", since
// appendUrlEncoded skips null.
void String8::appendQueryPair(const char* name, const char* value, int32_t version, bool useCodepage,
                              bool noQuestionMark, bool& first)
{
    if (first) {
        if (!noQuestionMark)
            appendChar('?');
        first = false;
    } else {
        appendChar('&');
    }
    appendUrlEncoded(name, version, true, useCodepage);
    appendChar('=');
    appendUrlEncoded(value, version, true, useCodepage);
}

}  // namespace vx
