#include "script/NumberText.h"

#include "runtime/CString.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace vx {

namespace {

bool isBlank(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

template <typename Unit>
const Unit* skipBlanksT(const Unit* text)
{
    while (isBlank(static_cast<uint32_t>(text[0])))
        ++text;
    return text;
}

// Unit value of an 8-bit or 16-bit character, never sign-extended.
inline uint32_t unitOf(char c) { return static_cast<unsigned char>(c); }
inline uint32_t unitOf(char16_t c) { return c; }

template <typename Unit>
bool parseIntegerT(const Unit* text, int32_t& out, int radix, bool strict)
{
    if (!text || radix < 2 || radix > 36)
        return false;
    const Unit* p = skipBlanksT(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p == 0)
        return false;
    uint32_t value = 0;  // wraps like the 32-bit accumulator it stands for
    bool anyDigit = false;
    for (;; ++p) {
        int d = unitOf(*p) > 0xFFFF ? -1 : digitValue(static_cast<char16_t>(unitOf(*p)));
        if (d < 0 || d >= radix)
            break;
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
        anyDigit = true;
    }
    if (*p != 0 && (strict || !anyDigit))
        return false;
    out = static_cast<int32_t>(negative ? 0u - value : value);
    return true;
}

// Lays out one text of the formatter as 8-bit or UTF-16 units.
template <typename Unit>
size_t copyOut(const char* text, size_t length, Unit* out)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<Unit>(static_cast<unsigned char>(text[i]));
    out[length] = 0;
    return length;
}

// One digit of the running mantissa: d = trunc(m), then m = (m - d) x 10.
inline int takeDigit(double& m)
{
    double d = std::trunc(m);
    m = (m - d) * 10.0;
    return static_cast<int>(d);
}

}  // namespace

const char* skipBlanks(const char* text) { return skipBlanksT(text); }
const char16_t* skipBlanksWide(const char16_t* text) { return skipBlanksT(text); }

const char* readSign(const char* text, bool& negative)
{
    negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    return text;
}

int digitValue(char16_t unit)
{
    if (unit >= '0' && unit <= '9')
        return unit - '0';
    if (unit >= 'a' && unit <= 'z')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'Z')
        return unit - 'A' + 10;
    return -1;
}

bool parseInteger(const char* text, int32_t& out, int radix, bool strict)
{
    return parseIntegerT(text, out, radix, strict);
}

bool parseIntegerWide(const char16_t* text, int32_t& out, int radix, bool strict)
{
    return parseIntegerT(text, out, radix, strict);
}

double parseIntText(const char* text, int radix)
{
    if (!text || radix < 2 || radix > 36)
        return NAN;
    bool negative;
    const char* p = readSign(skipBlanks(text), negative);
    double value = 0;
    bool anyDigit = false;
    for (;; ++p) {
        int d = digitValue(static_cast<unsigned char>(*p));
        if (d < 0 || d >= radix)
            break;
        value = value * radix + d;
        anyDigit = true;
    }
    if (!anyDigit)
        return NAN;
    return negative ? -value : value;
}

bool isHexPrefix(const char* text)
{
    if (!text)
        return false;
    bool negative;
    const char* p = readSign(text, negative);
    return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

bool isOctalText(const char* text)
{
    if (!text)
        return false;
    bool negative;
    const char* p = readSign(text, negative);
    if (*p != '0')
        return false;
    for (++p; *p; ++p) {
        if (*p < '0' || *p > '7')
            return false;
    }
    return true;
}

double scaleByPowerOfTen(int32_t n, double x)
{
    // Zero stays zero (a zero digit with a huge exponent must not become 0 x infinity).
    if (n == 0 || x == 0 || std::isnan(x))
        return x;
    double c = 10.0;
    if (n > 0) {
        uint32_t m = static_cast<uint32_t>(n);
        for (;;) {
            if (m & 1)
                x = x * c;
            m >>= 1;
            if (!m)
                break;
            c = c * c;
        }
        return x;
    }
    // The quotient keeps 53 significant bits all the way and is rounded into the double
    // range only once at the end, so a result in the subnormal range is rounded once from
    // the 53-bit quotient. Working on x shifted up by 2^600 keeps every step normal.
    uint32_t m = 0u - static_cast<uint32_t>(n);
    bool shifted = std::fabs(x) < 0x1p400;
    double r = shifted ? x * 0x1p600 : x;
    for (;;) {
        if (m & 1)
            r = r / c;
        m >>= 1;
        if (!m)
            break;
        c = c * c;
    }
    return shifted ? r * 0x1p-600 : r;
}

namespace {

// The double nearest to the digits from `begin` to `end` (one '.' among them is skipped),
// the first digit standing for 10^firstExponent. Summing digit by scaled digit would round
// at every step: texts of ordinary decimals would then miss the numbers that the same
// literals in a script stand for, and the text of the largest number would overflow.
double nearestDouble(const char* begin, const char* end, int32_t firstExponent)
{
    // The significant digits: from the first that is not 0 (the '.' skipped).
    int64_t exponent = firstExponent;
    const char* first = begin;
    for (; first < end && (*first == '0' || *first == '.'); ++first) {
        if (*first == '0')
            --exponent;  // a leading zero: the next digit stands one power lower
    }
    if (first == end)
        return 0;
    // Up to 15 digits make an integer that a double holds exactly; scaled by an exact
    // power of ten up to 10^22, one multiplication or division rounds it once.
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double mantissa = 0;
    int count = 0;
    for (const char* q = first; q < end && count <= 15; ++q) {
        if (*q != '.') {
            mantissa = mantissa * 10 + (*q - '0');
            ++count;
        }
    }
    if (count <= 15) {
        const int64_t scale = exponent - (count - 1);
        if (scale >= 0 && scale <= 22)
            return mantissa * kPowers[scale];
        if (scale < 0 && scale >= -22)
            return mantissa / kPowers[-scale];
    }
    // Beyond these the value is infinite or below half the smallest double whatever the
    // digits are, and the exponent is kept small for the text below.
    if (exponent > 310)
        return HUGE_VAL;
    if (exponent < -330)
        return 0;
    std::string text = "0.";
    text.reserve(static_cast<size_t>(end - first) + 16);
    for (const char* q = first; q < end; ++q) {
        if (*q != '.')
            text.push_back(*q);
    }
    text += "e" + std::to_string(exponent + 1);
    double value = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range)
        return exponent > 0 ? HUGE_VAL : 0;
    return value;
}

}  // namespace

bool parseNumber(const char* text, double& out, bool strict)
{
    if (!text)
        return false;
    bool negative;
    const char* s = readSign(skipBlanks(text), negative);
    const char* p = s;
    // The decimal exponent of the first digit, in wrapping 32-bit arithmetic.
    uint32_t a = 0u - 1u;
    bool anyDigit = false;
    while (*p >= '0' && *p <= '9') {
        ++a;
        ++p;
        anyDigit = true;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
            anyDigit = true;
        }
    }
    const char* fractionEnd = p;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool expNegative = false;
        if (*p == '+' || *p == '-') {
            expNegative = *p == '-';
            ++p;
        }
        uint32_t e = 0;
        while (*p >= '0' && *p <= '9')
            e = e * 10u + static_cast<uint32_t>(*p++ - '0');
        a += expNegative ? 0u - e : e;
    }
    if (!anyDigit || (strict && *p != 0))
        return false;
    const double v = nearestDouble(s, fractionEnd, static_cast<int32_t>(a));
    out = negative ? -v : v;
    return true;
}

int formatIntegerRadix(int32_t value, int radix, char* buffer)
{
    if (radix < 2 || radix > 36)
        return -1;
    char digits[33];
    int count = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        uint32_t d = magnitude % static_cast<uint32_t>(radix);
        digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude);
    int length = 0;
    if (value < 0)
        buffer[length++] = '-';
    while (count)
        buffer[length++] = digits[--count];
    buffer[length] = 0;
    return length;
}

char* intToStringRadix(int32_t value, int radix)
{
    char text[34];
    int length = formatIntegerRadix(value, radix, text);
    return length < 0 ? nullptr : strDupN(text, static_cast<size_t>(length));
}

bool intToWideStringRadix(int32_t value, char16_t* buffer, int radix)
{
    char text[34];
    int length = formatIntegerRadix(value, radix, text);
    if (length < 0)
        return false;
    copyOut(text, static_cast<size_t>(length), buffer);
    return true;
}

int64_t roundHalfAway(double x)
{
    return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5);
}

size_t formatNumber(double x, char* buffer)
{
    if (std::isnan(x))
        return copyOut("NaN", 3, buffer);
    if (std::isinf(x))
        return x > 0 ? copyOut("Infinity", 8, buffer) : copyOut("-Infinity", 9, buffer);

    // Whole numbers of the 32-bit range (but not its lowest value) print as integers; -0
    // prints as 0.
    if (x == std::trunc(x) && x > -2147483648.0 && x <= 2147483647.0)
        return static_cast<size_t>(formatIntegerRadix(static_cast<int32_t>(x), 10, buffer));

    char* p = buffer;
    if (x < 0) {
        *p++ = '-';
        x = -x;
    }
    char* digits = p;

    int e;
    std::frexp(x, &e);
    int32_t l = static_cast<int32_t>(roundHalfAway((e - 1) * 0.30102999566398120));
    double m = scaleByPowerOfTen(-l, x);
    if (std::trunc(m) == 0) {
        --l;
        m = scaleByPowerOfTen(-l, x);
    }
    if (std::trunc(m) >= 10) {
        ++l;
        m = scaleByPowerOfTen(-l, x);
    }

    int32_t exponent = 0;
    if (l >= -5 && l <= -1) {
        *p++ = '0';
        *p++ = '0';
        *p++ = '.';
        for (int32_t i = 0; i < -l - 1; ++i)
            *p++ = '0';
        for (int i = 0; i < 15; ++i)
            *p++ = static_cast<char>('0' + takeDigit(m));
    } else if (l >= 15) {
        *p++ = static_cast<char>('0' + takeDigit(m));
        *p++ = '.';
        for (int i = 0; i < 14; ++i)
            *p++ = static_cast<char>('0' + takeDigit(m));
        exponent = l;
    } else {
        // A placeholder digit in front takes a carry out of the first digit.
        *p++ = '0';
        int first = takeDigit(m);
        if (first != 0)
            *p++ = static_cast<char>('0' + first);
        int32_t integerDigits = 0;
        if (l > 0) {
            for (; integerDigits < l; ++integerDigits)
                *p++ = static_cast<char>('0' + takeDigit(m));
        } else {
            exponent = l;
        }
        *p++ = '.';
        for (int32_t i = 0; i < 14 - integerDigits; ++i)
            *p++ = static_cast<char>('0' + takeDigit(m));
    }

    // Round on the next digit, carrying leftwards over nines.
    if (takeDigit(m) >= 5) {
        for (ptrdiff_t i = p - buffer - 1; i >= 0; --i) {
            if (buffer[i] == '.' || buffer[i] == '-')
                continue;
            if (buffer[i] == '9') {
                buffer[i] = '0';
                continue;
            }
            ++buffer[i];
            break;
        }
    }

    while (p > digits && p[-1] == '0')
        --p;
    if (p > digits && p[-1] == '.')
        --p;

    if (exponent != 0) {
        bool allZero = true;
        for (char* q = digits; q < p; ++q)
            allZero = allZero && *q == '0';
        if (allZero) {
            // The carry ran out of the first digit: 9.99...e+n became 1e+(n+1).
            *p++ = '1';
            ++exponent;
        } else if (p - digits > 1 && digits[0] != '0') {
            bool zerosAfter = true;
            for (char* q = digits + 1; q < p; ++q)
                zerosAfter = zerosAfter && *q == '0';
            if (zerosAfter) {
                exponent += static_cast<int32_t>(p - digits - 1);
                p = digits + 1;
            }
        }
        *p++ = 'e';
        if (exponent > 0)
            *p++ = '+';
        p += formatIntegerRadix(exponent, 10, p);
    }
    *p = 0;

    if (digits[0] == '0' && digits[1] != '.' && p > digits + 1) {
        std::memmove(digits, digits + 1, static_cast<size_t>(p - digits));
        --p;
    }
    return static_cast<size_t>(p - buffer);
}

char* numberToString(double value)
{
    char text[kNumberTextCapacity];
    size_t length = formatNumber(value, text);
    return strDupN(text, length);
}

size_t numberToWideString(double value, char16_t* buffer)
{
    char text[kNumberTextCapacity];
    size_t length = formatNumber(value, text);
    return copyOut(text, length, buffer);
}

void widenText(const char* text, char16_t* out)
{
    copyOut(text, std::strlen(text), out);
}

}  // namespace vx
