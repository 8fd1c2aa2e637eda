/*
 * Pins down the results of the numeric helpers: double to integer conversion, fixed-point
 * arithmetic and trigonometry, script number rules, powers, noise hashing, random numbers and the
 * byte buffer. Many expected values sit right at a limit, where rounding, wrapping or saturation
 * changes the answer. Trigonometry is also compared with the standard math library within a
 * tolerance, and the noise hash with a reference written in 64-bit arithmetic. Fixed-point values
 * are plain int32_t; with 16 fractional bits, 65536 stands for 1.0.
 */
#include "runtime/Numeric.h"

#include "runtime/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vx {
namespace {

// Doubles as the result doubleToInt32 gives for NaN and for values outside the 32-bit range.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Numeric, DoubleConversionsGiveTheProcessorsOutOfRangeValue)
{
    // The two conversions differ only outside the 32-bit range. 4294967301 is 2^32 + 5 and wraps
    // to 5; -2147483649 is one below the minimum and wraps to the maximum. NaN, infinity and 1e300
    // do not fit 64 bits either and wrap to 0.
    struct Case {
        double in;
        int32_t truncated;
        int32_t wrapped;
    } cases[] = {
        { 1.9, 1, 1 },
        { -1.9, -1, -1 },
        { 2147483647.9, kMax, kMax },
        { 2147483648.0, kMin, kMin },  // 2^31: low 32 bits of the 64-bit value
        { -2147483648.9, kMin, kMin },
        { -2147483649.0, kMin, 2147483647 },
        { 4294967301.0, kMin, 5 },
        { std::nan(""), kMin, 0 },
        { kInf, kMin, 0 },
        { 1e300, kMin, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubleToInt32(c.in), c.truncated) << c.in;
        EXPECT_EQ(doubleToInt32Wrap(c.in), c.wrapped) << c.in;
    }
    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4.
    EXPECT_EQ(roundToInt32(2.5), 2);
    EXPECT_EQ(roundToInt32(3.5), 4);
    EXPECT_EQ(roundToInt32(-2.5), -2);
    EXPECT_EQ(roundToInt32(3e9), kMin);
}

TEST(Numeric, FixmulRoundsHalfUpAndWraps)
{
    EXPECT_EQ(fixmul(0x18000, 3), 5);        // 4.5 rounds up
    EXPECT_EQ(fixmul(-0x18000, 3), -4);      // -4.5 rounds up too
    EXPECT_EQ(fixmul(0x10000, 0x10000), 0x10000);
    // The product is 0xFFFFFFFE0000; adding the rounding half and shifting right by 16 leaves
    // 0xFFFFFFFE, which is -2 as int32_t.
    EXPECT_EQ(fixmul(0x7FFFFFFF, 0x20000), -2);  // kept as 32 bits
}

TEST(Numeric, FixedDivRoundsAndSaturates)
{
    // A zero divisor saturates by the sign of the dividend, with 0 counted as positive.
    EXPECT_EQ(fixedDiv(1, 0), 0x7FFFFFFF);
    EXPECT_EQ(fixedDiv(0, 0), 0x7FFFFFFF);
    EXPECT_EQ(fixedDiv(-1, 0), kMin);
    // 32768 * 65536 is 2^31, one more than int32_t holds, while -32768 * 65536 is exactly the
    // minimum.
    EXPECT_EQ(fixedDiv(32768, 1), 0x7FFFFFFF);
    EXPECT_EQ(fixedDiv(-32768, 1), kMin);
    EXPECT_EQ(fixedDiv(32767, 1), 32767 * 65536);
    EXPECT_EQ(fixedDiv(1, 3), 21845);
    EXPECT_EQ(fixedDiv(2, 3), 43691);
    // The magnitude is rounded and the sign applied afterwards: 43690.67 becomes 43691 whichever
    // operand is negative. This differs from fixmul, which rounds halves upward.
    EXPECT_EQ(fixedDiv(-2, 3), -43691);
    EXPECT_EQ(fixedDiv(2, -3), -43691);
    EXPECT_EQ(fixedDiv(kMin, kMin), 0x10000);
    EXPECT_EQ(fixedDivShift(1, 3, 8), 85);
    EXPECT_EQ(fixedDivShift(1 << 23, 1, 8), 0x7FFFFFFF);  // integer part needs 24 bits
    EXPECT_EQ(fixedDivShift((1 << 23) - 1, 1, 8), ((1 << 23) - 1) << 8);
}

TEST(Numeric, FixedTrigonometryInDegrees)
{
    EXPECT_EQ(fixedSin(90 << 16, 16, 16), 65536);
    EXPECT_EQ(fixedSin(-90 << 16, 16, 16), -65536);
    EXPECT_EQ(fixedSin(450 << 16, 16, 16), 65536);
    EXPECT_EQ(fixedSin(0, 16, 16), 0);
    EXPECT_EQ(fixedSin(30 << 16, 16, 16), 32768);
    EXPECT_EQ(fixedSin(210 << 16, 16, 16), -32768);
    EXPECT_EQ(fixedCos(180 << 16, 16, 16), -65536);
    EXPECT_EQ(fixedCos(0, 16, 16), 65536);
    EXPECT_EQ(fixedCos(60 << 16, 16, 16), 32768);
    EXPECT_EQ(fixedCos(300 << 16, 16, 16), 32768);
    // kMin is -32768 degrees and cannot be negated in 32 bits. Its remainder by 360 is -8, since %
    // keeps the dividend's sign, so adding a full turn gives 352 degrees.
    EXPECT_EQ(fixedCos(kMin, 16, 16), fixedCos(static_cast<int32_t>((static_cast<int64_t>(kMin) % (360 << 16)) + (360 << 16)), 16, 16));

    // Between table nodes the result follows the true sine closely.
    for (int32_t deg = -720; deg <= 720; deg += 7) {
        // The offset adds about 0.19 degrees, so the angles are not whole degrees.
        int32_t angle = deg * 65536 + 12345;
        double expected = std::sin(angle / 65536.0 * M_PI / 180) * 65536;
        EXPECT_NEAR(fixedSin(angle, 16, 16), expected, 1.0) << deg;
        expected = std::cos(angle / 65536.0 * M_PI / 180) * 65536;
        EXPECT_NEAR(fixedCos(angle, 16, 16), expected, 1.0) << deg;
    }
}

TEST(Numeric, FixedAtan2)
{
    EXPECT_EQ(fixedAtan2(65536, 65536, 16, 16), 45 << 16);
    EXPECT_EQ(fixedAtan2(0, -65536, 16, 16), 180 << 16);
    // The origin has no direction; it is treated like a point on the positive y axis.
    EXPECT_EQ(fixedAtan2(0, 0, 16, 16), 90 << 16);
    EXPECT_EQ(fixedAtan2(-5, 0, 16, 16), -(90 << 16));
    EXPECT_EQ(fixedAtan2(-65536, -65536, 16, 16), -(135 << 16));
    for (int i = -50; i <= 50; ++i) {
        // x stays between 30000 and 50000 while y runs from -65550 to 65550, so the sweep covers
        // both signs of y and ratios on both sides of 1.
        int32_t y = i * 1311, x = 40000 - i * 200;
        double expected = std::atan2(y, x) * 180 / M_PI * 65536;
        EXPECT_NEAR(fixedAtan2(y, x, 16, 16), expected, 64.0) << i;  // the ratio has 16 bits
    }
    // A ratio that saturates still gives a sensible angle.
    EXPECT_NEAR(fixedAtan2(kMax, 1, 16, 16), (90 << 16) - 115, 2);  // atan(32768)
}

TEST(Numeric, ScriptDoubles)
{
    // Compared by bits, because a NaN is not equal even to itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(makeNaN()), 0x7FF8000000000000ull);
    EXPECT_EQ(isInfinite(-kInf), -1);
    EXPECT_EQ(isInfinite(kInf), 1);
    EXPECT_EQ(isInfinite(1e308), 0);
    EXPECT_FALSE(numbersEqual(makeNaN(), makeNaN()));
    EXPECT_TRUE(numbersEqual(0.0, -0.0));
    EXPECT_FALSE(numbersEqual(kInf, -kInf));
    EXPECT_TRUE(std::isnan(floatModulo(5, 0)));
    // The result takes the sign of the dividend.
    EXPECT_EQ(floatModulo(-5, 3), -2);
    EXPECT_EQ(truncateToInteger(-2.7), -2);
    EXPECT_EQ(truncateToInteger(2.7), 2);
    EXPECT_EQ(roundHalfUp(-2.5), -2);
    EXPECT_EQ(roundHalfUp(2.5), 3);
    // The sum x + 0.5 must not round on its own.
    EXPECT_EQ(roundHalfUp(0.49999999999999994), 0);
    // Just past the tie, so it goes down to -1, whereas an exact -0.5 would round up to 0.
    EXPECT_EQ(roundHalfUp(-0.5000000000000001), -1);
    // From 2^52 on, doubles have no fraction and must come back unchanged. Adding 0.5 to 2^52 + 1
    // would be a tie that rounds to 2^52 + 2.
    EXPECT_EQ(roundHalfUp(4503599627370497.0), 4503599627370497.0);
    EXPECT_EQ(roundHalfUp(-4503599627370497.0), -4503599627370497.0);
    EXPECT_EQ(roundHalfUp(9007199254740991.0), 9007199254740991.0);
    // A zero result is positive zero, even for negative input.
    EXPECT_FALSE(std::signbit(roundHalfUp(-0.0)));
    EXPECT_FALSE(std::signbit(roundHalfUp(-0.25)));
    EXPECT_EQ(roundHalfUp(kInf), kInf);
    EXPECT_EQ(roundHalfUp(-kInf), -kInf);
    EXPECT_TRUE(std::isnan(roundHalfUp(makeNaN())));
    // The smallest result is 2, and a power of two from there on is returned as it is.
    EXPECT_EQ(nextPowerOfTwo(0), 2u);
    EXPECT_EQ(nextPowerOfTwo(1), 2u);
    EXPECT_EQ(nextPowerOfTwo(3), 4u);
    EXPECT_EQ(nextPowerOfTwo(1024), 1024u);
    EXPECT_EQ(hexValue('g'), -1);
    EXPECT_EQ(hexValue('f'), 15);
    EXPECT_EQ(hexValue('A'), 10);
    // Only the low four bits count.
    EXPECT_EQ(hexDigit(0x1C), 'C');
}

TEST(Numeric, ScriptPowSpecialCases)
{
    struct Case {
        double x, y, expected;
    } cases[] = {
        { makeNaN(), 0, 1 },
        { 2, -2, 0.25 },
        { -2, 3, -8 },
        { 0, -1, kInf },
        { -0.0, -1, -kInf },   // integral path: 1 / -0
        { 0, 2.5, 0 },
        { 0, -2.5, kInf },
        { 2, kInf, kInf },
        { 0.5, kInf, 0 },
        { 2, -kInf, 0 },
        { 0.5, -kInf, kInf },
        { -3, 1e10, kInf },      // integral but beyond 32 bits: through the general path
        { 4, 0.5, 2 },
        { -8, 3e9, kInf },     // even integral beyond 32 bits: positive
        { -2, 3e9 + 1, -kInf },
    };
    for (const Case& c : cases)
        EXPECT_EQ(scriptPow(c.x, c.y), c.expected) << c.x << " ^ " << c.y;
    // std::pow returns 1 for these two; the script rule is NaN. NaN results are checked outside
    // the table because EXPECT_EQ cannot match them.
    EXPECT_TRUE(std::isnan(scriptPow(1, kInf)));
    EXPECT_TRUE(std::isnan(scriptPow(-1, -kInf)));
    EXPECT_TRUE(std::isnan(scriptPow(-8, 1.0 / 3)));
    EXPECT_TRUE(std::isnan(scriptPow(2, makeNaN())));
    EXPECT_EQ(scriptPowAlt(-2, 3), -8);
}

TEST(Numeric, NoiseHashAndRandomAreDeterministic)
{
    // Reference: the hash steps written out in 64-bit unsigned arithmetic and truncated.
    auto reference = [](int32_t v) {
        auto step = [](int64_t x) {
            int32_t x32 = static_cast<int32_t>(x);
            int64_t shifted = static_cast<int32_t>(static_cast<uint32_t>(x32) << 13);
            return static_cast<int32_t>(static_cast<uint32_t>((x32 ^ shifted) - (x32 >> 21)));
        };
        uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(step(v)));
        // The low bits of sums and products do not depend on higher bits, so the masked 31 bits
        // equal those of wrapping 32-bit arithmetic. For v = 0, x is 0 and inner is 1376312589.
        uint64_t inner = (x * (x * x * 15731 + 789221) - 771171059) & 0x7FFFFFFF;
        return step(static_cast<int32_t>(static_cast<uint32_t>(x + inner)));
    };
    for (int32_t v : { 0, 1, -1, 12345, kMax, kMin, 0x40000000 })
        EXPECT_EQ(noiseHash(v), reference(v)) << v;

    Random r;
    r.seed(1);
    // State 1 is odd: the register shifts to 0 and takes the tap mask.
    EXPECT_EQ(r.next(), noiseHash(static_cast<int32_t>(0x48000000u * 71u)) & 0x7FFFFFFF);
    Random a, b;
    a.seed(987654);
    b.seed(987654);
    for (int i = 0; i < 100; ++i) {
        int32_t v = a.next();
        EXPECT_EQ(v, b.next());
        EXPECT_GE(v, 0);
    }
    // An empty or negative range yields 0.
    EXPECT_EQ(a.below(0), 0);
    EXPECT_EQ(a.below(-5), 0);
    for (int i = 0; i < 100; ++i) {
        int32_t v = a.below(7);
        EXPECT_TRUE(v >= 0 && v < 7);
    }
    // Without a call to seed, the value cannot be predicted, so only its sign is checked.
    Random clockSeeded;
    EXPECT_GE(clockSeeded.next(), 0);
}

TEST(Numeric, RandomBytesFillTheBuffer)
{
    uint8_t first[64] = {}, second[64] = {};
    ASSERT_TRUE(randomBytes(first, sizeof first));
    ASSERT_TRUE(randomBytes(second, sizeof second));
    // Both buffers start zeroed, so a call that wrote nothing would leave them equal; 64 random
    // bytes matching by chance is negligible.
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
    EXPECT_TRUE(randomBytes(nullptr, 0));
}

TEST(Numeric, ByteBufferOwnsItsStorage)
{
    ByteBuffer empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.size, 0u);
    ByteBuffer buffer(100);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 100u);
    EXPECT_EQ(buffer.used, 0u);
    buffer.data[99] = 7;
    ByteBuffer moved(std::move(buffer));
    // The source must give up its pointer, or both objects would own the same block.
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(moved.data[99], 7);
}

}  // namespace
}  // namespace vx
