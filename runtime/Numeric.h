#pragma once

// Numeric helpers shared by the whole player: exact double-to-integer conversions,
// 16.16 fixed point with its trigonometry in degrees, the script language's double
// rules (NaN, infinities, power), the small random generator and its noise hash,
// cryptographic random bytes and hexadecimal digits.
//
// All "32-bit" arithmetic here wraps like the machine words it models: it is done in
// uint32_t or int64_t and truncated, never left to signed overflow.

#include <cstddef>
#include <cstdint>

namespace vx {

// ---------------------------------------------------------------------------------
// Conversions with the processor's out-of-range results
// ---------------------------------------------------------------------------------

// Truncates toward zero to a 32-bit integer. NaN and values outside the int32 range give
// 0x80000000, the "integer indefinite" value the x86 conversion instruction produces.
int32_t doubleToInt32(double x);

// Truncates toward zero to a 64-bit integer; NaN and out-of-range values give INT64_MIN.
int64_t doubleToInt64(double x);

// The script engine's conversion: truncation toward zero through a 64-bit integer,
// keeping the low 32 bits (so 2^32 + 5 gives 5; NaN and huge values give 0).
int32_t doubleToInt32Wrap(double x);

// Rounds to the nearest integer, ties to even. NaN and out-of-range values give 0x80000000.
int32_t roundToInt32(double x);

// A float result that becomes an integer: rounded to single precision first, then to the
// nearest integer with ties to even (out of range: 0x80000000).
inline int32_t roundFloatToInt32(float x)
{
    return roundToInt32(static_cast<double>(x));
}

// 32-bit wrapping add and subtract of signed words.
inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapNeg(int32_t a)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}
inline int32_t wrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// ---------------------------------------------------------------------------------
// 16.16 fixed point
// ---------------------------------------------------------------------------------

constexpr int32_t kFixedOne = 0x10000;

// The signed 64-bit product shifted right by 16, rounded half up (plus bit 15 of the
// product), kept as 32 bits.
inline int32_t fixmul(int32_t p, int32_t q)
{
    int64_t product = static_cast<int64_t>(p) * q;
    return static_cast<int32_t>(static_cast<uint32_t>((product >> 16) + ((product >> 15) & 1)));
}

// (a << 16) / b, rounded half up on magnitudes; saturates to 0x7FFFFFFF (non-negative
// result) or 0x80000000 (negative) when b is 0 or the quotient's magnitude reaches 32768.
int32_t fixedDiv(int32_t a, int32_t b);

// (a << n) / b with the same rounding and saturation (the integer part must fit 31 - n bits).
int32_t fixedDivShift(int32_t a, int32_t b, int n);

// Sine and cosine of an angle in degrees with `inBits` fraction bits; the result has
// `outBits` fraction bits. Callers use 16 and 16 (inBits 2 to 22, outBits up to 30).
int32_t fixedSin(int32_t angle, int inBits, int outBits);
int32_t fixedCos(int32_t angle, int inBits, int outBits);

// The angle of (x, y) in degrees with `outBits` fraction bits, from coordinates with
// `inBits` fraction bits; in (-180, 180]. (0, 0) gives +90. (outBits up to 22.)
int32_t fixedAtan2(int32_t y, int32_t x, int inBits, int outBits);

// ---------------------------------------------------------------------------------
// Doubles with the script language's rules
// ---------------------------------------------------------------------------------

double makeNaN();        // the quiet NaN 0x7FF8000000000000
double makeInfinity();   // +Infinity
int isInfinite(double x);  // -1 for -Infinity, +1 for +Infinity, 0 otherwise
bool isNaNDouble(double x);
// False when either is NaN or the infinity signs differ; else a == b (+0 equals -0).
bool numbersEqual(double a, double b);
bool nearlyEqualDoubles(double a, double b, double tolerance);
double floatModulo(double x, double y);  // NaN when y is 0, else fmod
double truncateToInteger(double x);
double roundHalfUp(double x);             // floor(x + 0.5)
double scriptPow(double x, double y);
double scriptPowAlt(double x, double y);  // same results; used by the codecs
// The smallest power of two that is at least n, and at least 2 (0 above 2^31: it wraps).
uint32_t nextPowerOfTwo(uint32_t n);

// ---------------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------------

// The integer noise hash: 32-bit wrapping arithmetic, arithmetic right shifts.
int32_t noiseHash(int32_t x);

// A 31-bit linear feedback shift register whitened by the noise hash. Seeded from the
// millisecond clock on first use.
class Random {
public:
    // A number in 0 to 0x7FFFFFFF.
    int32_t next();
    // 0 when n <= 0, else next() modulo n.
    int32_t below(int32_t n);
    // Starts the sequence from a known state (tests and reproducible runs); 0 means
    // "seed from the clock on next use".
    void seed(uint32_t state) { m_state = state & 0x7FFFFFFFu; }

private:
    uint32_t m_state = 0;
    uint32_t m_tapMask = 0x48000000u;
    uint32_t m_maximum = 0x7FFFFFFFu;
};

// Fills n bytes from the system's cryptographic source. False when it cannot.
bool randomBytes(void* buffer, size_t n);

// ---------------------------------------------------------------------------------
// Hexadecimal
// ---------------------------------------------------------------------------------

// The upper-case digit of the low four bits.
inline char hexDigit(uint32_t n)
{
    return "0123456789ABCDEF"[n & 0xF];
}

// 0 to 15 for a hexadecimal digit of either case, else -1.
inline int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace vx
