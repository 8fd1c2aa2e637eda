/*
 * Converts doubles to integers, divides and does trigonometry in fixed point, applies the script's
 * rules to doubles and produces random numbers. Sine and cosine reduce the angle to one turn, fold
 * it into a quarter and interpolate in a table. The arctangent starts from a rounded, saturating
 * division and evaluates a polynomial on ratios from 0 to 1. scriptPow relies on the out-of-range
 * result of doubleToInt32 to recognise exponents it can handle by squaring. Apart from Random,
 * which carries its register from call to call, the functions keep no state.
 */
#include "runtime/Numeric.h"

#include "platform/RandomBytes.h"
#include "runtime/Assert.h"
#include "runtime/Clock.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vx {

// ---------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------

int32_t doubleToInt32(double x)
{
    // The int32 range is (-2^31 - 1, 2^31) before truncation; NaN fails both tests.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    // The open bounds admit fractions just past the ends, which truncate back into range:
    // -2147483648.5 gives -2147483648.
    return static_cast<int32_t>(x);
}

int64_t doubleToInt64(double x)
{
    // The lower bound can be inclusive here, unlike in doubleToInt32: doubles just below -2^63 are
    // 2048 apart, so no fraction there could truncate into range. NaN fails the test too.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

int32_t doubleToInt32Wrap(double x)
{
    // Going through unsigned types drops the high word without a signed overflow: 2^31 comes out
    // as -2147483648. The INT64_MIN that stands for NaN and out-of-range input has a zero low
    // word, hence the 0.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(doubleToInt64(x))));
}

int32_t roundToInt32(double x)
{
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    double r = std::nearbyint(x);
    // Tested after rounding, since rounding can leave the range: 2147483647.5 becomes 2147483648
    // and is refused, while -2147483648.5 ties to the even -2147483648 and passes.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// ---------------------------------------------------------------------------------
// Fixed point
// ---------------------------------------------------------------------------------

int32_t fixedDivShift(int32_t a, int32_t b, int n)
{
    VX_DEBUG_ASSERT(n >= 0 && n <= 31);
    // The sign is kept apart so that rounding and the range check work on magnitudes alone.
    bool negative = (a < 0) != (b < 0) && a != 0;
    if (b == 0)
        return a < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    // Negating in 64 unsigned bits gives the lowest int32 its true magnitude, 0x80000000. With n
    // at most 31 the shifted dividend is at most 2^62, so it cannot overflow.
    uint64_t magA = a < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(a)) : static_cast<uint64_t>(a);
    uint64_t magB = b < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(b)) : static_cast<uint64_t>(b);
    uint64_t dividend = magA << n;
    uint64_t quotient = dividend / magB;
    uint64_t remainder = dividend % magB;
    // A remainder of half the divisor or more rounds the magnitude up, so ties move away from
    // zero: -3 / 2 with n = 0 has quotient 1 and remainder 1, and returns -2.
    if (remainder * 2 >= magB)
        ++quotient;
    // Past this test the quotient is at most 0x7FFFFFFF, so both the cast and the negation below
    // fit.
    if (quotient >= 0x80000000ull)
        return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    int32_t q = static_cast<int32_t>(quotient);
    return negative ? -q : q;
}

int32_t fixedDiv(int32_t a, int32_t b)
{
    // 1.0 / 3.0 is 0x10000 over 0x30000: the dividend 2^32 over 196608 gives 21845, or 0x5555.
    return fixedDivShift(a, b, 16);
}

namespace {

// sin(i * 0.25 degrees) * 2^31 for i = 0 to 360, then mirrored past 90 degrees so the
// interpolation may read one entry beyond any index.
constexpr uint32_t kQuarterSine[513] = {
    0u, 9370135u, 18740092u, 28109692u, 37478757u, 46847109u,
    56214568u, 65580958u, 74946098u, 84309812u, 93671921u, 103032246u,
    112390610u, 121746834u, 131100740u, 140452151u, 149800887u, 159146771u,
    168489625u, 177829272u, 187165532u, 196498230u, 205827186u, 215152224u,
    224473166u, 233789834u, 243102050u, 252409639u, 261712422u, 271010223u,
    280302863u, 289590168u, 298871959u, 308148059u, 317418293u, 326682484u,
    335940456u, 345192031u, 354437035u, 363675290u, 372906622u, 382130854u,
    391347811u, 400557317u, 409759197u, 418953276u, 428139379u, 437317331u,
    446486956u, 455648081u, 464800532u, 473944133u, 483078711u, 492204092u,
    501320102u, 510426567u, 519523315u, 528610172u, 537686964u, 546753521u,
    555809667u, 564855232u, 573890043u, 582913927u, 591926714u, 600928232u,
    609918309u, 618896773u, 627863455u, 636818183u, 645760787u, 654691097u,
    663608942u, 672514154u, 681406561u, 690285996u, 699152288u, 708005270u,
    716844772u, 725670626u, 734482665u, 743280720u, 752064625u, 760834211u,
    769589312u, 778329761u, 787055391u, 795766038u, 804461534u, 813141714u,
    821806413u, 830455467u, 839088709u, 847705977u, 856307105u, 864891931u,
    873460290u, 882012020u, 890546958u, 899064940u, 907565806u, 916049394u,
    924515541u, 932964086u, 941394869u, 949807730u, 958202507u, 966579042u,
    974937175u, 983276746u, 991597596u, 999899569u, 1008182504u, 1016446246u,
    1024690635u, 1032915516u, 1041120732u, 1049306126u, 1057471543u, 1065616828u,
    1073741824u, 1081846378u, 1089930335u, 1097993542u, 1106035844u, 1114057089u,
    1122057124u, 1130035796u, 1137992955u, 1145928447u, 1153842123u, 1161733831u,
    1169603422u, 1177450745u, 1185275651u, 1193077991u, 1200857616u, 1208614379u,
    1216348132u, 1224058727u, 1231746018u, 1239409858u, 1247050102u, 1254666603u,
    1262259218u, 1269827801u, 1277372208u, 1284892296u, 1292387921u, 1299858942u,
    1307305214u, 1314726598u, 1322122951u, 1329494133u, 1336840003u, 1344160421u,
    1351455249u, 1358724347u, 1365967577u, 1373184801u, 1380375881u, 1387540681u,
    1394679064u, 1401790894u, 1408876037u, 1415934356u, 1422965718u, 1429969989u,
    1436947036u, 1443896724u, 1450818924u, 1457713501u, 1464580326u, 1471419268u,
    1478230195u, 1485012980u, 1491767492u, 1498493602u, 1505191184u, 1511860109u,
    1518500250u, 1525111481u, 1531693676u, 1538246711u, 1544770459u, 1551264796u,
    1557729600u, 1564164748u, 1570570115u, 1576945581u, 1583291025u, 1589606325u,
    1595891361u, 1602146013u, 1608370163u, 1614563692u, 1620726483u, 1626858416u,
    1632959377u, 1639029248u, 1645067915u, 1651075262u, 1657051175u, 1662995540u,
    1668908244u, 1674789175u, 1680638220u, 1686455268u, 1692240208u, 1697992930u,
    1703713325u, 1709401284u, 1715056699u, 1720679461u, 1726269464u, 1731826601u,
    1737350766u, 1742841855u, 1748299763u, 1753724386u, 1759115620u, 1764473364u,
    1769797514u, 1775087970u, 1780344631u, 1785567396u, 1790756167u, 1795910845u,
    1801031331u, 1806117528u, 1811169339u, 1816186668u, 1821169419u, 1826117498u,
    1831030811u, 1835909263u, 1840752762u, 1845561216u, 1850334533u, 1855072622u,
    1859775393u, 1864442757u, 1869074625u, 1873670908u, 1878231519u, 1882756372u,
    1887245379u, 1891698456u, 1896115518u, 1900496480u, 1904841260u, 1909149774u,
    1913421941u, 1917657679u, 1921856908u, 1926019547u, 1930145517u, 1934234741u,
    1938287139u, 1942302635u, 1946281153u, 1950222616u, 1954126950u, 1957994079u,
    1961823932u, 1965616434u, 1969371514u, 1973089100u, 1976769121u, 1980411507u,
    1984016189u, 1987583098u, 1991112166u, 1994603327u, 1998056513u, 2001471659u,
    2004848700u, 2008187571u, 2011488210u, 2014750553u, 2017974537u, 2021160103u,
    2024307188u, 2027415734u, 2030485680u, 2033516969u, 2036509543u, 2039463344u,
    2042378317u, 2045254406u, 2048091557u, 2050889714u, 2053648826u, 2056368839u,
    2059049702u, 2061691364u, 2064293773u, 2066856882u, 2069380641u, 2071865002u,
    2074309917u, 2076715341u, 2079081227u, 2081407530u, 2083694206u, 2085941212u,
    2088148504u, 2090316041u, 2092443781u, 2094531684u, 2096579711u, 2098587821u,
    2100555978u, 2102484143u, 2104372279u, 2106220352u, 2108028325u, 2109796164u,
    2111523836u, 2113211307u, 2114858546u, 2116465521u, 2118032202u, 2119558558u,
    2121044561u, 2122490182u, 2123895394u, 2125260170u, 2126584485u, 2127868312u,
    2129111628u, 2130314408u, 2131476631u, 2132598273u, 2133679313u, 2134719732u,
    2135719508u, 2136678623u, 2137597059u, 2138474799u, 2139311824u, 2140108121u,
    2140863673u, 2141578465u, 2142252486u, 2142885721u, 2143478158u, 2144029787u,
    2144540596u, 2145010577u, 2145439719u, 2145828016u, 2146175459u, 2146482042u,
    2146747759u, 2146972605u, 2147156576u, 2147299668u, 2147401878u, 2147463206u,
    2147483648u, 2147463206u, 2147401878u, 2147299668u, 2147156576u, 2146972605u,
    2146747759u, 2146482042u, 2146175459u, 2145828016u, 2145439719u, 2145010577u,
    2144540596u, 2144029787u, 2143478158u, 2142885721u, 2142252486u, 2141578465u,
    2140863673u, 2140108121u, 2139311824u, 2138474799u, 2137597059u, 2136678623u,
    2135719508u, 2134719732u, 2133679313u, 2132598273u, 2131476631u, 2130314408u,
    2129111628u, 2127868312u, 2126584485u, 2125260170u, 2123895394u, 2122490182u,
    2121044561u, 2119558558u, 2118032202u, 2116465521u, 2114858546u, 2113211307u,
    2111523836u, 2109796164u, 2108028325u, 2106220352u, 2104372279u, 2102484143u,
    2100555978u, 2098587821u, 2096579711u, 2094531684u, 2092443781u, 2090316041u,
    2088148504u, 2085941212u, 2083694206u, 2081407530u, 2079081227u, 2076715341u,
    2074309917u, 2071865002u, 2069380641u, 2066856882u, 2064293773u, 2061691364u,
    2059049702u, 2056368839u, 2053648826u, 2050889714u, 2048091557u, 2045254406u,
    2042378317u, 2039463344u, 2036509543u, 2033516969u, 2030485680u, 2027415734u,
    2024307188u, 2021160103u, 2017974537u, 2014750553u, 2011488210u, 2008187571u,
    2004848700u, 2001471659u, 1998056513u, 1994603327u, 1991112166u, 1987583098u,
    1984016189u, 1980411507u, 1976769121u, 1973089100u, 1969371514u, 1965616434u,
    1961823932u, 1957994079u, 1954126950u, 1950222616u, 1946281153u, 1942302635u,
    1938287139u, 1934234741u, 1930145517u, 1926019547u, 1921856908u, 1917657679u,
    1913421941u, 1909149774u, 1904841260u, 1900496480u, 1896115518u, 1891698456u,
    1887245379u, 1882756372u, 1878231519u, 1873670908u, 1869074625u, 1864442757u,
    1859775393u, 1855072622u, 1850334533u, 1845561216u, 1840752762u, 1835909263u,
    1831030811u, 1826117498u, 1821169419u, 1816186668u, 1811169339u, 1806117528u,
    1801031331u, 1795910845u, 1790756167u, 1785567396u, 1780344631u, 1775087970u,
    1769797514u, 1764473364u, 1759115620u, 1753724386u, 1748299763u, 1742841855u,
    1737350766u, 1731826601u, 1726269464u, 1720679461u, 1715056699u, 1709401284u,
    1703713325u, 1697992930u, 1692240208u,
};

// The sine of an angle f in [0, 90] degrees (b fraction bits) with c fraction bits.
int32_t quarterSine(uint32_t f, int b, int c)
{
    // The table has four entries per degree, so the two top fraction bits of the angle belong to
    // the index and the rest weigh the interpolation. For 30 degrees with b = 16 the shift is 14,
    // i is 120 and r is 0; the entry 2^30 then becomes 32768, or 0.5, for c = 16.
    int shift = b - 2;  // angle bits below a quarter degree
    // The mask holds i to 511, so that i + 1 stays inside the 513 entries. Angles up to 90 degrees
    // reach only 360, whose neighbour is the first mirrored entry.
    uint32_t i = (f >> shift) & 0x1FF;
    uint64_t r = f - (i << shift);
    // With b = 2 there are no bits to interpolate, and a shift by -1 must be avoided.
    uint64_t half = shift > 0 ? (1ull << (shift - 1)) : 0;
    uint32_t lo = kQuarterSine[i];
    uint32_t hi = kQuarterSine[i + 1];
    uint64_t v;
    // The entries are unsigned, so the smaller is subtracted from the larger and the step added or
    // taken away. At 0.125 degrees with b = 16, r and half are both 8192 and v is 4685068, halfway
    // to the first quarter-degree entry.
    if (hi >= lo)
        v = lo + (((hi - lo) * r + half) >> shift);
    else
        v = lo - (((lo - hi) * r + half) >> shift);
    // Rounds from 31 fraction bits to c; the added half needs c to be at most 30.
    return static_cast<int32_t>((v + (1ull << (30 - c))) >> (31 - c));
}

// Brings any angle into [0, 360) degrees. The % operator keeps the sign of the dividend, so -90
// stays -90 until a full turn is added and makes it 270.
uint32_t reduceAngle(int32_t a, int b)
{
    int64_t full = 360ll << b;
    int64_t r = static_cast<int64_t>(a) % full;
    if (r < 0)
        r += full;
    return static_cast<uint32_t>(r);
}

// Newton-form polynomial of arctan on [0, 1]: argument and value in 2^-25 (degrees).
int64_t arctanPolynomial(int64_t x)
{
    // Each pair holds a node in units of 2^-25 (16777216 is 0.5) and the coefficient added after
    // multiplying by the distance to that node. The final pair of zeros multiplies by x itself, so
    // an argument of 0 gives exactly 0.
    static constexpr int64_t kSteps[10][2] = {
        { 30198988, -51671014 }, { 23488102, 172290461 }, { 16777216, -174281885 },
        { 10066329, -104783335 }, { 3355443, 381432251 }, { 335544, 4459892 },
        { 33554, -640841711 }, { 16777, -384492 }, { 3355, 1922527331 }, { 0, 0 },
    };
    int64_t d = -30088283;
    // Every product carries 50 fraction bits and is rounded back to 25 by the added 2^24, which is
    // why the work needs 64 bits.
    for (const auto& step : kSteps)
        d = ((d * (x - step[0]) + (1ll << 24)) >> 25) + step[1];
    return d;
}

int32_t polynomialDegrees(uint32_t m, int b, int c)
{
    // Rescales the ratio to the polynomial's 25 fraction bits: with b = 16, 65536 becomes
    // 33554432, or 1.0. With b above 25 the lowest bits are dropped.
    int64_t x = b <= 25 ? static_cast<int64_t>(m) << (25 - b) : static_cast<int64_t>(m) >> (b - 25);
    int64_t d = arctanPolynomial(x);
    if (c < 25)
        return static_cast<int32_t>((d + (1ll << (24 - c))) >> (25 - c));
    return static_cast<int32_t>(static_cast<uint64_t>(d) << (c - 25));
}

// The arctangent in degrees (c bits) of a ratio with b fraction bits.
int32_t fixedArctan(int32_t x, int b, int c)
{
    // The lowest int32, which a saturated division can return, has no positive counterpart and is
    // taken as the largest magnitude.
    uint32_t m = x == std::numeric_limits<int32_t>::min() ? 0x7FFFFFFFu
                                                          : static_cast<uint32_t>(x < 0 ? -x : x);
    int32_t r;
    // Above 1 the polynomial does not apply, so arctan(m) is taken as 90 - arctan(1/m). With b =
    // 16, a ratio of 2.0 (131072) is looked up as 32768, or 0.5. The sign goes back on at the end
    // because the arctangent is odd.
    if (m > (1u << b))
        r = (90 << c) - polynomialDegrees(static_cast<uint32_t>(fixedDivShift(1 << b, static_cast<int32_t>(m), b)), b, c);
    else
        r = polynomialDegrees(m, b, c);
    return x < 0 ? -r : r;
}

}  // namespace

int32_t fixedSin(int32_t angle, int b, int c)
{
    VX_DEBUG_ASSERT(b >= 2 && b <= 22 && c >= 0 && c <= 30);  // a full turn fits 32 bits
    uint32_t a = reduceAngle(angle, b);
    uint32_t half = 180u << b;
    uint32_t quarter = 90u << b;
    // The second half turn repeats the first with the opposite sign, and angles past 90 mirror
    // back. 210 degrees becomes 30 and yields -0.5; 150 also becomes 30 and yields 0.5.
    uint32_t f = a < half ? a : a - half;
    if (f > quarter)
        f = half - f;
    int32_t v = quarterSine(f, b, c);
    return a >= half ? -v : v;
}

int32_t fixedCos(int32_t angle, int b, int c)
{
    VX_DEBUG_ASSERT(b >= 2 && b <= 22 && c >= 0 && c <= 30);
    uint32_t a = reduceAngle(angle, b);
    uint32_t quarter = 90u << b;
    // Each quadrant is rewritten as a sine within [0, 90]: 60 degrees uses sin 30, 200 gives 110
    // and then folds to -sin 70, and 300 uses sin 30 again.
    if (a < (270u << b)) {
        if (a < quarter)
            return quarterSine(quarter - a, b, c);
        uint32_t f = a - quarter;
        if (f > quarter)
            f = (180u << b) - f;
        return -quarterSine(f, b, c);
    }
    return quarterSine(a - (270u << b), b, c);
}

int32_t fixedAtan2(int32_t y, int32_t x, int b, int c)
{
    VX_DEBUG_ASSERT(b >= 0 && b <= 30 && c >= 0 && c <= 22);  // 180 degrees fits 32 bits
    // Handled before the division, whose saturated quotient would give only an angle near 90
    // rather than exactly 90.
    if (x == 0)
        return y < 0 ? -(90 << c) : (90 << c);
    int32_t r = fixedArctan(fixedDivShift(y, x, b), b, c);
    // The ratio cannot tell opposite quadrants apart, so a negative x turns the result by 180
    // degrees toward the sign of y. For y = 1, x = -1 the ratio gives -45 and the result is 135;
    // for y = -1, x = -1 it is 45 and then -135. A zero y gives +180.
    if (x < 0)
        r = y < 0 ? r - (180 << c) : r + (180 << c);
    return r;
}

// ---------------------------------------------------------------------------------
// Doubles
// ---------------------------------------------------------------------------------

double makeNaN()
{
    return std::bit_cast<double>(0x7FF8000000000000ull);
}

double makeInfinity()
{
    return std::numeric_limits<double>::infinity();
}

int isInfinite(double x)
{
    if (x == std::numeric_limits<double>::infinity())
        return 1;
    if (x == -std::numeric_limits<double>::infinity())
        return -1;
    return 0;
}

bool isNaNDouble(double x)
{
    return std::isnan(x);
}

bool numbersEqual(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    if (isInfinite(a) != isInfinite(b))
        return false;
    return a == b;
}

bool nearlyEqualDoubles(double a, double b, double tolerance)
{
    // Comparisons with NaN are false, so a NaN operand fails, and so do two equal infinities,
    // whose difference is NaN.
    return std::fabs(a - b) <= tolerance;
}

double floatModulo(double x, double y)
{
    if (y == 0)
        return makeNaN();
    // The result takes the sign of x: -7 modulo 3 is -1.
    return std::fmod(x, y);
}

double truncateToInteger(double x)
{
    // Flooring the magnitude cuts toward zero, so -2.7 gives -2. NaN fails the comparison and
    // passes through floor.
    return x < 0 ? -std::floor(-x) : std::floor(x);
}

double roundHalfUp(double x)
{
    // floor(x + 0.5), but without rounding the sum: the largest double below one half plus
    // 0.5 rounds up to 1, and so does every odd integer from 2^52 on to the next even one.
    // The difference x - floor(x) is exact. Adding zero keeps -0 coming back as +0.
    const double whole = std::floor(x);
    // Ties go toward positive infinity: 2.5 gives 3, and -2.5 has floor -3 and difference 0.5,
    // giving -2. For an infinity the difference is NaN, the test fails and the infinity itself is
    // returned.
    return (x - whole >= 0.5 ? whole + 1 : whole) + 0.0;
}

double scriptPow(double x, double y)
{
    // The order matters: a NaN exponent gives NaN even for base 1, where std::pow gives 1, while a
    // zero exponent gives 1 even for a NaN base.
    if (std::isnan(y))
        return makeNaN();
    if (y == 0)
        return 1;

    // Integral exponents in the 32-bit range: repeated squaring, dividing for negatives.
    if (static_cast<double>(doubleToInt32(y)) == y) {
        int32_t n = doubleToInt32(y);
        // Unsigned negation gives the exponent -2^31 its magnitude without overflow.
        uint32_t bits = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
        double result = 1;
        double base = x;
        // Walks the exponent from its lowest bit, with base holding x raised to that bit's weight.
        // For 2 to the 5th, result becomes 2, base goes to 4 and 16, and result ends at 32. For 2
        // to the -2nd, 1 is divided by 4.
        while (bits != 0) {
            if (bits & 1)
                result = n < 0 ? result / base : result * base;
            bits >>= 1;
            if (bits != 0)
                base *= base;
        }
        return result;
    }

    int g = isInfinite(y);
    if (g != 0) {
        double magnitude = std::fabs(x);
        // std::pow would give 1 here; the script rule is NaN. Below 1 the direction flips, so 0.5
        // to -Infinity is +Infinity.
        if (magnitude == 1)
            return makeNaN();
        if (magnitude < 1)
            g = -g;
        return g > 0 ? makeInfinity() : 0.0;
    }

    bool negate = false;
    // Integral exponents in the int32 range have already returned, so only larger ones matter
    // here. An odd one keeps the sign: -1 to the 4294967297th is -1. A fractional exponent of a
    // negative base gives NaN.
    if (x < 0) {
        if (std::floor(y) != y)
            return makeNaN();
        x = -x;
        negate = std::fmod(y, 2) != 0;
    }
    if (x == 0)
        return y < 0 ? makeInfinity() : 0.0;
    double result = std::pow(x, y);
    return negate ? -result : result;
}

double scriptPowAlt(double x, double y)
{
    return scriptPow(x, y);
}

uint32_t nextPowerOfTwo(uint32_t n)
{
    // The 64-bit counter ends the loop for n above 2^31: it reaches 2^32, which the cast turns
    // into 0. A 32-bit counter would wrap to 0 and loop forever.
    uint64_t p = 2;
    while (p < n)
        p <<= 1;
    return static_cast<uint32_t>(p);
}

// ---------------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------------

int32_t noiseHash(int32_t value)
{
    // The shift by 21 is done on a signed value to copy the sign bit down, the rest in unsigned
    // arithmetic that wraps. For -1 the xor leaves 0x1FFF, and subtracting -1 gives 0x2000.
    auto step = [](uint32_t x) {
        return (x ^ (x << 13)) - static_cast<uint32_t>(static_cast<int32_t>(x) >> 21);
    };
    uint32_t x = step(static_cast<uint32_t>(value));
    // Only the polynomial term is cut to 31 bits; the sum may still set the top bit, so the hash
    // can be negative.
    x = x + ((x * (x * x * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    return static_cast<int32_t>(step(x));
}

int32_t Random::next()
{
    // Zero can mark an unseeded generator because a nonzero 31-bit state never shifts into zero.
    // If the clock's low 31 bits are 0, the state stays 0 and the next call seeds again.
    if (m_state == 0) {
        m_state = millisecondClock() & 0x7FFFFFFFu;
        m_tapMask = 0x48000000u;
        m_maximum = 0x7FFFFFFFu;
    }
    // The bit shifted out decides whether the tap mask is applied: state 2 becomes 1, and state 1
    // becomes 0x48000000.
    uint32_t s = m_state >> 1;
    if (m_state & 1)
        s ^= m_tapMask;
    m_state = s;
    // The register keeps the plain state and only the returned number is hashed, so the hash does
    // not affect the sequence of states. The mask clears the sign bit, which below relies on for a
    // result from 0 to n - 1.
    return noiseHash(static_cast<int32_t>(s * 71u)) & static_cast<int32_t>(m_maximum);
}

int32_t Random::below(int32_t n)
{
    if (n <= 0)
        return 0;
    return next() % n;
}

// Takes nothing from Random, so seeding that generator does not make these bytes repeatable.
// Callers must check the result before using the buffer.
bool randomBytes(void* buffer, size_t n)
{
    return platform::fillRandomBytes(buffer, n);
}

}  // namespace vx
