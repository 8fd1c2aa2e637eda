/*
 * Encodes and decodes speech in frames of 256 samples, each sent as two overlapping transform
 * blocks. The encoder quantises one exponent per band and writes those codes ahead of the
 * quantised coefficients. The decoder reads the exponents, runs the same integer bit allocation to
 * learn each coefficient's width, and rebuilds samples by inverse transform and overlap-add. A
 * handle carries 128 floats from frame to frame, so the frames of one stream must pass through one
 * handle in order.
 */
#include "media/sound/SpeechCodec.h"

#include "runtime/SizeClassHeap.h"

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <new>

namespace vx {

// ---------------------------------------------------------------------------------
// Tables of the format
// ---------------------------------------------------------------------------------

namespace {

// Exclusive upper ends; the first band starts at 0, so band 9 covers coefficients 18 to 20.
// Coefficients 124 to 127 lie in no band and are not sent.
constexpr int kBandEnds[speech::kBands] = {2,  4,  6,  8,  10, 12, 14, 16, 18, 21, 24, 28,
                                           32, 37, 43, 49, 56, 64, 73, 83, 95, 109, 124};

// An exponent counts 2048 to a doubling of amplitude, so 4096 means a level of 4. The 64 entries
// give every 6-bit code a value.
constexpr int32_t kFirstExponent[64] = {
    3134,  5342,  6870,  7792,  8569,  9185,  9744,  10191, 10631, 11061, 11434, 11770, 12116,
    12513, 12925, 13300, 13674, 14027, 14352, 14716, 15117, 15477, 15824, 16157, 16513, 16804,
    17090, 17401, 17679, 17948, 18238, 18520, 18764, 19078, 19381, 19640, 19921, 20205, 20500,
    20813, 21162, 21465, 21794, 22137, 22453, 22756, 23067, 23350, 23636, 23926, 24227, 24521,
    24819, 25107, 25414, 25730, 26120, 26497, 26895, 27344, 27877, 28463, 29426, 31355};

// Steps from one band's exponent to the next, one for each 5-bit code.
constexpr int32_t kExponentDelta[32] = {
    -11725, -9420, -7910, -6801, -5948, -5233, -4599, -4039, -3507, -3030, -2596,
    -2170,  -1774, -1383, -1016, -660,  -329,  -1,    337,   696,   1085,  1512,
    1962,   2433,  2968,  3569,  4314,  5279,  6622,  8154,  10076, 12975};

// Levels for coefficients already divided by their band's level, one row per code width. Rows must
// stay ascending because nearestLevel bisects them.
constexpr float kLevels1[2] = {-0.847256f, 0.722471f};
constexpr float kLevels2[4] = {-1.524748f, -0.453148f, 0.375361f, 1.47179f};
constexpr float kLevels3[8] = {-1.982258f, -1.192938f, -0.582937f, -0.069378f,
                               0.390957f,  0.90692f,   1.486274f,  2.221541f};
constexpr float kLevels4[16] = {-2.388787f, -1.806754f, -1.410542f, -1.077361f,
                                -0.799501f, -0.555811f, -0.333402f, -0.132449f,
                                0.056802f,  0.254877f,  0.477355f,  0.738685f,
                                1.044306f,  1.395446f,  1.809875f,  2.391876f};
constexpr float kLevels5[32] = {
    -2.389383f, -1.988468f, -1.751404f, -1.564312f, -1.392213f, -1.216465f, -1.04695f,
    -0.89051f,  -0.764558f, -0.645458f, -0.525928f, -0.405955f, -0.302972f, -0.20969f,
    -0.123987f, -0.047923f, 0.025773f,  0.100134f,  0.173718f,  0.258554f,  0.35229f,
    0.456988f,  0.576775f,  0.700316f,  0.842552f,  1.009388f,  1.182135f,  1.353456f,
    1.532082f,  1.733262f,  1.972235f,  2.397814f};
constexpr float kLevels6[64] = {
    -2.575631f, -2.057332f, -1.898492f, -1.772781f, -1.66626f,  -1.574218f, -1.499332f,
    -1.431664f, -1.365228f, -1.300099f, -1.228093f, -1.158858f, -1.092125f, -1.013574f,
    -0.920285f, -0.828705f, -0.737489f, -0.644776f, -0.559094f, -0.485714f, -0.411032f,
    -0.34597f,  -0.285116f, -0.234162f, -0.187058f, -0.14425f,  -0.110717f, -0.073968f,
    -0.036561f, -0.007329f, 0.020361f,  0.047904f,  0.075197f,  0.0981f,    0.122039f,
    0.1459f,    0.169435f,  0.197046f,  0.225243f,  0.255687f,  0.28701f,   0.31971f,
    0.352583f,  0.388907f,  0.433492f,  0.476946f,  0.520482f,  0.564453f,  0.612204f,
    0.668593f,  0.734165f,  0.803216f,  0.878404f,  0.956621f,  1.039707f,  1.129377f,
    1.221116f,  1.308028f,  1.40248f,   1.505682f,  1.622773f,  1.772496f,  1.943088f,
    2.290393f};

// Indexed by code width: row w holds 2^w levels. Width 0 has no row, so callers test the width
// first.
const float* const kLevelRows[7] = {nullptr, kLevels1, kLevels2, kLevels3, kLevels4, kLevels5, kLevels6};

// The transform tables: the sine window, the twiddles of the 64-point FFT and the pre- and
// post-rotations of the DCT-IV that both transforms share.
struct TransformTables {
    // The squares of window[n] and window[128 + n] add up to 1, so windowing before the forward
    // and again after the inverse transform leaves the overlapped sum at unit gain.
    float window[256];
    std::complex<float> fftTwiddle[32];
    std::complex<float> rotation[64];
    uint8_t bitReverse[64];

    TransformTables()
    {
        for (int n = 0; n < 256; ++n)
            window[n] = static_cast<float>(std::sin((n + 0.5) * M_PI / 256.0));
        for (int k = 0; k < 32; ++k)
            fftTwiddle[k] = std::complex<float>(static_cast<float>(std::cos(-2.0 * M_PI * k / 64.0)),
                                                static_cast<float>(std::sin(-2.0 * M_PI * k / 64.0)));
        for (int m = 0; m < 64; ++m) {
            double angle = -M_PI * (m + 0.125) / 128.0;
            rotation[m] = std::complex<float>(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
            int r = 0;
            for (int b = 0; b < 6; ++b)
                r |= ((m >> b) & 1) << (5 - b);
            bitReverse[m] = static_cast<uint8_t>(r);
        }
    }
};

const TransformTables& tables()
{
    static const TransformTables t;
    return t;
}

// The shared core: an unscaled DCT-IV of 128 values through a 64-point complex FFT with
// pre- and post-rotation, then the factor 1/8. Applied once each way it gives back the
// input, so encoder and decoder levels agree.
void dct4(const float in[128], float out[128])
{
    const TransformTables& t = tables();
    std::complex<float> z[64];
    // Pairs even inputs from the front with odd inputs from the back, packing 128 real values into
    // 64 complex ones: m = 1 takes in[2] and in[125] and lands in slot 32.
    for (int m = 0; m < 64; ++m)
        z[t.bitReverse[m]] = std::complex<float>(in[2 * m], in[127 - 2 * m]) * t.rotation[m];
    for (int size = 2; size <= 64; size <<= 1) {
        int half = size >> 1;
        int step = 64 / size;
        for (int start = 0; start < 64; start += size) {
            for (int j = 0; j < half; ++j) {
                std::complex<float> a = z[start + j];
                std::complex<float> b = z[start + j + half] * t.fftTwiddle[j * step];
                z[start + j] = a + b;
                z[start + j + half] = a - b;
            }
        }
    }
    // Two unscaled passes multiply by 64, so 1/8 in each direction cancels it.
    constexpr float kScale = 1.0f / 8.0f;
    for (int k = 0; k < 64; ++k) {
        std::complex<float> y = z[k] * t.rotation[k];
        out[2 * k] = y.real() * kScale;
        out[127 - 2 * k] = -y.imag() * kScale;
    }
}

// Counts the left shifts that fill 32 bits without overflow: 10000 gives 17, as 10000 x 2^17 is
// the first product to reach 2^30. Zero gives 31.
int32_t headroom32(int32_t v)
{
    int64_t x = v;
    int n = 0;
    if (v > 0) {
        while (n < 31 && (x << n) < (int64_t{1} << 30))
            ++n;
    } else if (v < 0) {
        // The negative range reaches one further, so exactly -2^30 is shifted once more: -1 gives
        // 31 where 1 gives 30.
        while (n < 31 && (x * (int64_t{1} << n)) >= -(int64_t{1} << 30))
            ++n;
    } else {
        n = 31;
    }
    return n;
}

int32_t headroom16(int32_t v)
{
    int64_t x = v;
    int n = 0;
    if (v > 0) {
        while (n < 15 && (x << n) < (int64_t{1} << 14))
            ++n;
    } else if (v < 0) {
        while (n < 15 && (x * (int64_t{1} << n)) >= -(int64_t{1} << 14))
            ++n;
    } else {
        n = 15;
    }
    return n;
}

// 32-bit shifts: a negative count shifts the other way; left shifts wrap as on the
// 32-bit machine.
int32_t shiftLeft32(int32_t v, int32_t n)
{
    if (n >= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(v) << (n > 31 ? 31 : n));
    int32_t r = -n;
    return v >> (r > 31 ? 31 : r);
}

int32_t shiftRight32(int32_t v, int32_t n) { return shiftLeft32(v, -n); }

constexpr int32_t kReciprocal124 = 4228;  // 4228 x 2^-19

// Gives each coefficient (s - offset) / 2^shift bits, rounded and clamped to 0 to 6, and returns
// the sum. With offset 5000 and shift 12, s = 15000 gets (10000 + 2048) >> 12 = 2 bits. Raising
// the offset takes bits away, which the search in allocateBits relies on. With null widths it just
// counts.
int32_t allocatedBits(const int16_t s[speech::kCodedCoefficients], int32_t offset, int32_t shift,
                      uint8_t* widths)
{
    int32_t round = shift >= 1 ? shiftLeft32(1, shift - 1) : 0;
    int32_t total = 0;
    for (int j = 0; j < speech::kCodedCoefficients; ++j) {
        int32_t w = 0;
        if (s[j] >= offset) {
            int32_t v = static_cast<int32_t>(static_cast<uint32_t>(s[j]) - static_cast<uint32_t>(offset) +
                                             static_cast<uint32_t>(round));
            w = shiftRight32(v, shift);
            if (w > 6)
                w = 6;
            if (w < 0)
                w = 0;
        }
        if (widths)
            widths[j] = static_cast<uint8_t>(w);
        total += w;
    }
    return total;
}

// Codes are packed least significant bit first from the current bit of the current
// byte; positions wrap to 0 at the byte count.
struct BitCursor {
    uint8_t* bytes;
    uint16_t count;
    uint16_t byte;
    uint8_t bit;

    // The first bit read becomes the lowest bit of the value. A 5-bit code starting at bit 6 takes
    // two bits from this byte and three from the next.
    uint32_t read(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            value |= static_cast<uint32_t>((bytes[byte] >> bit) & 1) << i;
            advance();
        }
        return value;
    }

    void write(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            // Changes one bit at a time, so earlier codes in the same byte survive and the buffer
            // need not be zeroed first.
            uint8_t mask = static_cast<uint8_t>(1u << bit);
            if ((value >> i) & 1)
                bytes[byte] = static_cast<uint8_t>(bytes[byte] | mask);
            else
                bytes[byte] = static_cast<uint8_t>(bytes[byte] & ~mask);
            advance();
        }
    }

    void advance()
    {
        if (++bit == 8) {
            bit = 0;
            if (++byte >= count)
                byte = 0;
        }
    }
};

void expandExponents(const int32_t bandExponent[speech::kBands], int32_t out[speech::kCodedCoefficients])
{
    int start = 0;
    for (int i = 0; i < speech::kBands; ++i) {
        for (int j = start; j < kBandEnds[i]; ++j)
            out[j] = bandExponent[i];
        start = kBandEnds[i];
    }
}

int16_t toSample(float v)
{
    // NaN is the one value unequal to itself. It fails both range tests below, and converting it
    // to an integer is undefined.
    if (!(v == v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(v);  // toward zero
}

// A failure of the second allocation undoes the first, and out stays null unless both succeed. The
// zeroed state makes the first block overlap with silence.
uint16_t create(SpeechHandle*& out, uint8_t kind)
{
    out = nullptr;
    void* record = codecAlloc(sizeof(SpeechHandle));
    if (!record)
        return kSpeechNoMemory;
    SpeechHandle* h = new (record) SpeechHandle;
    h->state = static_cast<float*>(codecAlloc(128 * sizeof(float)));
    if (!h->state) {
        h->~SpeechHandle();
        codecFree(h);
        return kSpeechNoMemory;
    }
    std::memset(h->state, 0, 128 * sizeof(float));
    h->magic = kSpeechMagic;
    h->kind = kind;
    out = h;
    return kSpeechOk;
}

// Nulls the caller's handle at the end, so closing the same variable again returns
// kSpeechNullRecord. A failed check leaves the handle open.
uint16_t close(SpeechHandle*& handle, uint8_t kind)
{
    if (!handle)
        return kSpeechNullRecord;
    if (handle->magic != kSpeechMagic)
        return kSpeechBadHandle;
    if (handle->kind != kind)
        return kSpeechNotEncoder;
    handle->magic = 0;
    handle->kind = 0;
    codecFree(handle->state);
    handle->~SpeechHandle();
    codecFree(handle);
    handle = nullptr;
    return kSpeechOk;
}

// Runs before a bit is read or written, so a rejected call leaves cursors, samples and history
// unchanged.
uint16_t checkFrame(const SpeechHandle* handle, const SpeechFrame* frame, uint8_t kind, uint16_t wrongKind)
{
    if (!handle || handle->magic != kSpeechMagic)
        return kSpeechBadHandle;
    if (handle->kind != kind)
        return wrongKind;
    if (!frame)
        return kSpeechNullRecord;
    if (!frame->bytes)
        return kSpeechNoBytes;
    if (!frame->samples)
        return kSpeechNoSamples;
    // Also rejects a byte count of 0. Both cursors are checked in either direction, so an
    // encoder's caller must keep the read cursor in range too.
    if (frame->readByte >= frame->byteCount)
        return kSpeechBadReadByte;
    if (frame->writeByte >= frame->byteCount)
        return kSpeechBadWriteByte;
    if (frame->readBit > 7)
        return kSpeechBadReadBit;
    if (frame->writeBit > 7)
        return kSpeechBadWriteBit;
    return kSpeechOk;
}

uint32_t steadyMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int nearestIndex(const int32_t* table, int count, int64_t value)
{
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        int64_t d = value - table[i];
        if (d * d < bestDistance) {
            bestDistance = d * d;
            best = i;
        }
    }
    return best;
}

// Nearest level of a sorted row by bisection; on a tie the lower level.
uint32_t nearestLevel(const float* row, int count, float v)
{
    int lo = 0;
    int hi = count - 1;
    if (v <= row[0])
        return 0;
    if (v >= row[hi])
        return static_cast<uint32_t>(hi);
    // Keeps row[lo] <= v < row[hi], which the early returns establish, until the two are
    // neighbours.
    while (hi - lo > 1) {
        int mid = (lo + hi) >> 1;
        if (row[mid] <= v)
            lo = mid;
        else
            hi = mid;
    }
    return (v - row[lo] <= row[hi] - v) ? static_cast<uint32_t>(lo) : static_cast<uint32_t>(hi);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Noise
// ---------------------------------------------------------------------------------

int32_t clockRandomAt(uint32_t ms)
{
    auto step = [](uint32_t x) {
        return (x ^ (x << 13)) - static_cast<uint32_t>(static_cast<int32_t>(x) >> 21);
    };
    // The same millisecond gives the same number. Masking to 31 bits makes the argument of each
    // step non-negative, though the result may be negative.
    uint32_t x = step(ms & 0x7FFFFFFFu);
    x = (x + x * (x * x * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return static_cast<int32_t>(step(x));
}

int32_t clockRandom() { return clockRandomAt(steadyMilliseconds()); }

// ---------------------------------------------------------------------------------
// Transforms and bit allocation
// ---------------------------------------------------------------------------------

namespace speech {

void forwardMdct(const float input[256], float output[128])
{
    // Fold the four quarters a b c d into (-c' - d, a - b') and take the DCT-IV.
    float u[128];
    for (int n = 0; n < 64; ++n)
        u[n] = -input[191 - n] - input[192 + n];
    for (int n = 64; n < 128; ++n)
        u[n] = input[n - 64] - input[191 - n];
    dct4(u, output);
}

// Unfolds 128 values into a block that still holds mirrored copies: a - b' with its negated
// mirror, then c + d' with its mirror. They cancel once the caller windows the block and adds the
// previous block's second half.
void inverseMdct(const float input[128], float output[256])
{
    float u[128];
    dct4(input, u);
    for (int n = 0; n < 64; ++n)
        output[n] = u[n + 64];
    for (int n = 64; n < 192; ++n)
        output[n] = -u[191 - n];
    for (int n = 192; n < 256; ++n)
        output[n] = -u[n - 192];
}

// Evaluates the defining sum term by term in double precision, 32768 cosines a call, with the sign
// and 1/8 factor of forwardMdct, so the two agree up to rounding.
void forwardMdctReference(const float input[256], float output[128])
{
    for (int k = 0; k < 128; ++k) {
        double s = 0;
        for (int n = 0; n < 256; ++n)
            s += input[n] * std::cos(M_PI / 128.0 * (n + 0.5 + 64.0) * (k + 0.5));
        output[k] = static_cast<float>(s / 8.0);
    }
}

// The inverse's defining sum, mirrored copies included, so it corresponds to inverseMdct before
// windowing.
void inverseMdctReference(const float input[128], float output[256])
{
    for (int n = 0; n < 256; ++n) {
        double s = 0;
        for (int k = 0; k < 128; ++k)
            s += input[k] * std::cos(M_PI / 128.0 * (n + 0.5 + 64.0) * (k + 0.5));
        output[n] = static_cast<float>(s / 8.0);
    }
}

// Shares out a block's bits from the exponents alone: a coefficient gains one bit for about each
// 2731 exponent units (8 dB) above a common offset. Both sides run this on the quantised exponents
// and the widths are not sent, so every shift, rounding and iteration limit is part of the format.
// Changing one on one side makes it misread the other's codes.
void allocateBits(const int32_t exponents[kCodedCoefficients], uint8_t widths[kCodedCoefficients], int32_t& padding)
{
    int32_t m = exponents[0];
    for (int j = 1; j < kCodedCoefficients; ++j)
        if (exponents[j] > m)
            m = exponents[j];
    int32_t h = m == 0 ? 31 : headroom32(m);

    int16_t s[kCodedCoefficients];
    int32_t sum = 0;
    for (int j = 0; j < kCodedCoefficients; ++j) {
        // Brings the exponents to the scale set by the largest. With a maximum of 10000, h is 17,
        // so 10000 becomes 20000 and, after the factor 3/4, 15000.
        int32_t v = h <= 16 ? shiftRight32(exponents[j], 16 - h) : shiftLeft32(exponents[j], h - 16);
        int16_t narrow = static_cast<int16_t>(static_cast<uint16_t>(v));
        narrow = static_cast<int16_t>((3 * static_cast<int32_t>(narrow)) >> 2);
        s[j] = narrow;
        sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(narrow));
    }

    // One bit is worth 2^shift in the scale of s, which is 4096 when h is 17.
    const int32_t shift = h - 5;
    const int32_t target = kBlockBits;
    // If no width were clamped, offset = (sum - target x 2^shift) / 124 would meet the budget; d
    // is that numerator.
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(sum) - static_cast<uint32_t>(shiftLeft32(target, shift)));
    int32_t offset = 0;
    if (d != 0) {
        // Divides d by 124 in 16-bit precision. For d = 124000, k is 14, normalised 31000 and
        // scaled 3999; the final shift right by 2 gives 999.
        int32_t k = headroom32(d);
        int32_t normalised = shiftLeft32(d, k) >> 16;
        int32_t scaled = static_cast<int32_t>((static_cast<int64_t>(kReciprocal124) * normalised) >> 15);
        offset = shiftLeft32(scaled, 12 - k);
    }

    int32_t count = allocatedBits(s, offset, shift, nullptr);
    int evaluations = 1;
    if (count != target) {
        // Clamping makes the first guess miss. The surplus is spread over the 124 coefficients in
        // the scale of s: 31 bits too many at h = 17 give a step of 1023, while a shortage gives a
        // negative step.
        int16_t w = static_cast<int16_t>(count - target);
        int32_t n = headroom16(w);
        int32_t stepBase = static_cast<int32_t>(
            (static_cast<int64_t>(shiftLeft32(w, n)) * kReciprocal124) >> 15);
        int32_t step = shiftLeft32(stepBase, h - 9 - n);

        int32_t previousOffset = offset;
        int32_t previousCount = count;
        for (int moves = 0; moves < 19; ++moves) {
            previousOffset = offset;
            previousCount = count;
            offset = static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(step));
            count = allocatedBits(s, offset, shift, nullptr);
            ++evaluations;
            if (count == target || (count > target) != (previousCount > target))
                break;
        }

        if (count != target) {
            // Bisection between the last two offsets: the low end keeps a count above
            // the budget, the high end one at or below it.
            int32_t low = previousOffset;
            int32_t lowCount = previousCount;
            int32_t high = offset;
            int32_t highCount = count;
            if (low > high) {
                std::swap(low, high);
                std::swap(lowCount, highCount);
            }
            // Trial allocations are limited to 20 in total. If the walk above used them up, the
            // bisection is skipped and the choice falls between its last two offsets.
            while (evaluations < 20) {
                int32_t mid = static_cast<int32_t>((static_cast<int64_t>(low) + high) >> 1);
                int32_t c = allocatedBits(s, mid, shift, nullptr);
                ++evaluations;
                if (c > target) {
                    low = mid;
                    lowCount = c;
                } else {
                    high = mid;
                    highCount = c;
                }
                if (c == target)
                    break;
            }
            // The end nearer the budget wins; on a tie, the one that stays within it, which needs
            // padding instead of trimming.
            int32_t lowDistance = lowCount > target ? lowCount - target : target - lowCount;
            int32_t highDistance = highCount > target ? highCount - target : target - highCount;
            if (lowDistance < highDistance) {
                offset = low;
            } else if (highDistance < lowDistance) {
                offset = high;
            } else {
                offset = lowCount <= target ? low : high;
            }
        }
    }

    int32_t total = allocatedBits(s, offset, shift, widths);
    // The nearer end may still exceed the budget. Bits are then kept from the lowest coefficient
    // up: with 2 bits left, a width of 5 is cut to 2 and the coefficients above it get none.
    if (total > target) {
        int32_t running = 0;
        int j = 0;
        for (; j < kCodedCoefficients; ++j) {
            running += widths[j];
            if (running >= target)
                break;
        }
        if (j < kCodedCoefficients) {
            widths[j] = static_cast<uint8_t>(widths[j] - (running - target));
            for (int r = j + 1; r < kCodedCoefficients; ++r)
                widths[r] = 0;
        }
        total = target;
    }
    // Widths and padding together make exactly kBlockBits, so each block has a fixed size.
    padding = target - total;
}

}  // namespace speech

// ---------------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------------

uint16_t SpeechEncoder::create(SpeechHandle*& out) { return vx::create(out, kSpeechEncoderKind); }

uint16_t SpeechEncoder::close(SpeechHandle*& handle)
{
    uint16_t status = vx::close(handle, kSpeechEncoderKind);
    return status;
}

// Takes 256 samples and writes 6 + 22 x 5 bits of exponent codes, then two blocks of kBlockBits
// each. The first block begins with the previous frame's last 128 samples, so decoded sound lags
// the input by 128 samples.
uint16_t SpeechEncoder::encodeFrame(SpeechHandle* handle, SpeechFrame* frame)
{
    if (uint16_t status = checkFrame(handle, frame, kSpeechEncoderKind, kSpeechNotEncoder))
        return status;
    const TransformTables& t = tables();

    // Two overlapping blocks: the stored previous half with the first new half, then
    // both new halves.
    float coefficients[2][128];
    float block[256];
    for (int b = 0; b < 2; ++b) {
        for (int n = 0; n < 128; ++n) {
            float first = b == 0 ? handle->state[n] : static_cast<float>(frame->samples[n]);
            float second = static_cast<float>(frame->samples[b * 128 + n]);
            block[n] = first * t.window[n];
            block[128 + n] = second * t.window[128 + n];
        }
        speech::forwardMdct(block, coefficients[b]);
    }
    // Saved after the loop because block 0 still needs the old half. Stored without the window,
    // which the next frame's first block applies.
    for (int n = 0; n < 128; ++n)
        handle->state[n] = static_cast<float>(frame->samples[128 + n]);

    int32_t bandExponent[speech::kBands];
    uint32_t codes[speech::kBands];
    int start = 0;
    for (int i = 0; i < speech::kBands; ++i) {
        double sum = 0;
        for (int j = start; j < kBandEnds[i]; ++j)
            sum += static_cast<double>(coefficients[0][j]) * coefficients[0][j] +
                   static_cast<double>(coefficients[1][j]) * coefficients[1][j];
        // The mean square over both blocks, which share one exponent. The floor of 1 covers
        // silence and NaN and keeps the logarithm from going negative.
        double energy = sum / (2.0 * (kBandEnds[i] - start));
        if (!(energy >= 1.0))
            energy = 1.0;
        // 1477.3197 is 1024 / ln 2, so x is 2048 times the log2 of the amplitude: energy 4,
        // amplitude 2, gives 2048.
        int64_t x = static_cast<int64_t>(std::floor(std::log(energy) * 1477.3197 + 0.5));
        if (i == 0) {
            codes[0] = static_cast<uint32_t>(nearestIndex(kFirstExponent, 64, x));
            bandExponent[0] = kFirstExponent[codes[0]];
        } else {
            // Measured from the quantised previous exponent, the one the decoder will have, so
            // rounding errors do not pile up across bands. After 9185, x = 9800 needs 615, takes
            // entry 19 (696) and becomes 9881.
            codes[i] = static_cast<uint32_t>(nearestIndex(kExponentDelta, 32, x - bandExponent[i - 1]));
            bandExponent[i] = bandExponent[i - 1] + kExponentDelta[codes[i]];
        }
        start = kBandEnds[i];
    }

    int32_t exponents[speech::kCodedCoefficients];
    expandExponents(bandExponent, exponents);
    uint8_t widths[speech::kCodedCoefficients];
    int32_t padding = 0;
    speech::allocateBits(exponents, widths, padding);

    BitCursor out{frame->bytes, frame->byteCount, frame->writeByte, frame->writeBit};
    // Exponents go first because the decoder derives the widths of all later codes from them.
    out.write(codes[0], 6);
    for (int i = 1; i < speech::kBands; ++i)
        out.write(codes[i], 5);
    for (int b = 0; b < 2; ++b) {
        for (int j = 0; j < speech::kCodedCoefficients; ++j) {
            if (!widths[j])
                continue;
            // Scales the coefficient to the range of the level rows: 6 at exponent 4096 becomes
            // 1.5 and, at width 2, gets code 3, which decodes to 1.47179 x 4 = 5.89.
            float normalised = coefficients[b][j] * static_cast<float>(std::exp2(-exponents[j] / 2048.0));
            out.write(nearestLevel(kLevelRows[widths[j]], 1 << widths[j], normalised), widths[j]);
        }
        for (int32_t p = padding; p > 0; p -= 8)
            out.write(0, p > 8 ? 8 : p);
    }
    frame->writeByte = out.byte;
    frame->writeBit = out.bit;
    return kSpeechOk;
}

// ---------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------

uint16_t SpeechDecoder::create(SpeechHandle*& out) { return vx::create(out, kSpeechDecoderKind); }

uint16_t SpeechDecoder::close(SpeechHandle*& handle)
{
    uint16_t status = vx::close(handle, kSpeechDecoderKind);
    return status;
}

// Reads one frame at the read cursor and writes 256 samples. The reads must mirror encodeFrame's
// writes bit for bit, since no marker separates the fields.
uint16_t SpeechDecoder::decodeFrame(SpeechHandle* handle, SpeechFrame* frame)
{
    if (uint16_t status = checkFrame(handle, frame, kSpeechDecoderKind, kSpeechNotDecoder))
        return status;
    const TransformTables& t = tables();
    BitCursor in{frame->bytes, frame->byteCount, frame->readByte, frame->readBit};

    int32_t bandExponent[speech::kBands];
    // The code widths match the table lengths, 6 bits for 64 entries and 5 for 32, so each code is
    // a valid index.
    bandExponent[0] = kFirstExponent[in.read(6)];
    for (int i = 1; i < speech::kBands; ++i)
        bandExponent[i] = bandExponent[i - 1] + kExponentDelta[in.read(5)];
    int32_t exponents[speech::kCodedCoefficients];
    expandExponents(bandExponent, exponents);
    float level[speech::kCodedCoefficients];
    for (int j = 0; j < speech::kCodedCoefficients; ++j)
        level[j] = static_cast<float>(std::exp2(exponents[j] / 2048.0));
    uint8_t widths[speech::kCodedCoefficients];
    int32_t padding = 0;
    speech::allocateBits(exponents, widths, padding);

    // Noise for the bands without bits takes its sign from the millisecond clock; a frame
    // decodes well inside one millisecond, so the clock is read once.
    int32_t noise = clockRandomAt(handle->clock ? handle->clock() : steadyMilliseconds());
    // One sign serves the whole frame, at 0.7071 of the level, or half the energy. A handle's own
    // clock replaces the system's; one that returns a fixed time makes the output repeatable.
    float noiseSign = noise > 16384 ? 0.7071f : -0.7071f;

    float coefficients[128];
    float block[256];
    for (int b = 0; b < 2; ++b) {
        for (int j = 0; j < speech::kCodedCoefficients; ++j) {
            if (widths[j])
                coefficients[j] = kLevelRows[widths[j]][in.read(widths[j])] * level[j];
            else
                coefficients[j] = noiseSign * level[j];
        }
        for (int j = speech::kCodedCoefficients; j < 128; ++j)
            coefficients[j] = 0;
        // The padding's value is ignored but must be consumed, or the next block would start at
        // the wrong bit.
        for (int32_t p = padding; p > 0; p -= 8)
            in.read(p > 8 ? 8 : p);

        speech::inverseMdct(coefficients, block);
        bool finite = true;
        for (int n = 0; n < 128; ++n) {
            // The stored half already carries its window; adding the windowed first half of this
            // block cancels the mirrored copies in both. The history must be read here before it
            // is replaced below.
            float v = handle->state[n] + block[n] * t.window[n];
            frame->samples[b * 128 + n] = toSample(v);
            handle->state[n] = block[128 + n] * t.window[128 + n];
            finite = finite && std::isfinite(handle->state[n]);
        }
        // Damaged exponents can overflow the levels; start the next block from silence
        // rather than carrying infinities forward.
        if (!finite)
            std::memset(handle->state, 0, 128 * sizeof(float));
    }
    // The next call continues from here, possibly in the middle of a byte.
    frame->readByte = in.byte;
    frame->readBit = in.bit;
    frame->sampleCount = kSpeechFrameSamples;
    return kSpeechOk;
}

}  // namespace vx
