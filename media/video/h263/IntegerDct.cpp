/*
 * Computes the 8x8 DCT and its inverse in fixed point, each as two one-dimensional passes through
 * a 64-value workspace. The inverse takes columns first, the forward transform rows first. The
 * first pass keeps 2 fraction bits to limit rounding loss; the second removes them together with
 * the factor of 8 that the two passes build up. All input is read before any output is written, so
 * fdctIslow and idctIslowValues can work in place.
 */
#include "media/video/h263/IntegerDct.h"

#include <algorithm>

namespace vx::video::h263 {

namespace {

// The multipliers below are real factors times 2^13, rounded: 1.175875602 x 8192 gives 9633.
constexpr int32_t kConstBits = 13;
constexpr int32_t kPass1Bits = 2;

constexpr int32_t k0_298631336 = 2446;
constexpr int32_t k0_390180644 = 3196;
constexpr int32_t k0_541196100 = 4433;
constexpr int32_t k0_765366865 = 6270;
constexpr int32_t k0_899976223 = 7373;
constexpr int32_t k1_175875602 = 9633;
constexpr int32_t k1_501321110 = 12299;
constexpr int32_t k1_847759065 = 15137;
constexpr int32_t k1_961570560 = 16069;
constexpr int32_t k2_053119869 = 16819;
constexpr int32_t k2_562915447 = 20995;
constexpr int32_t k3_072711026 = 25172;

// Rounds to nearest, halves upwards: descale(20, 5) is 36 >> 5 = 1. n must be at least 1, and a
// negative x relies on an arithmetic right shift.
inline int32_t descale(int32_t x, int32_t n) { return (x + (1 << (n - 1))) >> n; }

// One 8-point inverse transform over in[0], in[step], ...; writes 8 descaled values.
inline void inverse8(const int32_t* in, ptrdiff_t step, int32_t* out, ptrdiff_t outStep, int32_t shift)
{
    int32_t z2 = in[2 * step], z3 = in[6 * step];
    // Sharing z1 rotates inputs 2 and 6 with three multiplications instead of four.
    int32_t z1 = (z2 + z3) * k0_541196100;
    int32_t tmp2 = z1 + z3 * -k1_847759065;
    int32_t tmp3 = z1 + z2 * k0_765366865;
    z2 = in[0];
    z3 = in[4 * step];
    // Inputs 0 and 4 have no multiplier of their own, so they are scaled by 8192 to match the
    // products they are added to.
    int32_t tmp0 = (z2 + z3) * (1 << kConstBits);
    int32_t tmp1 = (z2 - z3) * (1 << kConstBits);
    int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

    tmp0 = in[7 * step];
    tmp1 = in[5 * step];
    tmp2 = in[3 * step];
    tmp3 = in[1 * step];
    // The sums of the odd inputs must be formed before tmp0 to tmp3 are overwritten by their
    // products.
    z1 = tmp0 + tmp3;
    z2 = tmp1 + tmp2;
    z3 = tmp0 + tmp2;
    int32_t z4 = tmp1 + tmp3;
    int32_t z5 = (z3 + z4) * k1_175875602;
    tmp0 *= k0_298631336;
    tmp1 *= k2_053119869;
    tmp2 *= k3_072711026;
    tmp3 *= k1_501321110;
    z1 *= -k0_899976223;
    z2 *= -k2_562915447;
    z3 *= -k1_961570560;
    z4 *= -k0_390180644;
    z3 += z5;
    z4 += z5;
    tmp0 += z1 + z3;
    tmp1 += z2 + z4;
    tmp2 += z2 + z3;
    tmp3 += z1 + z4;

    out[0] = descale(tmp10 + tmp3, shift);
    out[7 * outStep] = descale(tmp10 - tmp3, shift);
    out[1 * outStep] = descale(tmp11 + tmp2, shift);
    out[6 * outStep] = descale(tmp11 - tmp2, shift);
    out[2 * outStep] = descale(tmp12 + tmp1, shift);
    out[5 * outStep] = descale(tmp12 - tmp1, shift);
    out[3 * outStep] = descale(tmp13 + tmp0, shift);
    out[4 * outStep] = descale(tmp13 - tmp0, shift);
}

// Both passes into a workspace of 64 values.
void inverse(const int32_t* coefficients, int32_t* out)
{
    int32_t ws[64];
    // Columns, descaled by 11 bits; a column of zero AC inputs gives DC x 4.
    for (int32_t c = 0; c < 8; ++c) {
        const int32_t* in = coefficients + c;
        // The OR is zero only if all seven values are. The shortcut then equals the full transform
        // exactly, as DC x 8192 descaled by 11 bits is DC x 4.
        if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
            int32_t dc = in[0] * (1 << kPass1Bits);
            for (int32_t r = 0; r < 8; ++r)
                ws[r * 8 + c] = dc;
            continue;
        }
        inverse8(in, 8, ws + c, 8, kConstBits - kPass1Bits);
    }
    // Rows, descaled by 18 bits; a row of zero AC values gives (DC + 16) >> 5.
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t* in = ws + r * 8;
        if ((in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0) {
            // A lone DC coefficient of 8 leaves the column pass as 32 and gives (32 + 16) >> 5 = 1
            // for every output.
            int32_t dc = descale(in[0], kPass1Bits + 3);
            std::fill(out + r * 8, out + r * 8 + 8, dc);
            continue;
        }
        inverse8(in, 1, out + r * 8, 1, kConstBits + kPass1Bits + 3);
    }
}

}  // namespace

void idctIslow(const int32_t* coefficients, uint16_t* block, ptrdiff_t stride)
{
    int32_t values[64];
    inverse(coefficients, values);
    // The bias lets signed residuals fit an unsigned type: -300 becomes 0, 0 becomes 256, and 255
    // or more becomes 511. The stride counts elements, not bytes.
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            block[r * stride + c] = static_cast<uint16_t>(std::clamp(values[r * 8 + c] + 256, 0, 511));
}

void idctIslowValues(const int32_t* coefficients, int32_t* out) { inverse(coefficients, out); }

void fdctIslow(const int32_t* samples, int32_t* coefficients)
{
    int32_t ws[64];
    auto forward8 = [](const int32_t* in, ptrdiff_t step, int32_t* out, ptrdiff_t outStep, int32_t dcShift,
                       int32_t shift, bool firstPass) {
        int32_t tmp0 = in[0] + in[7 * step], tmp7 = in[0] - in[7 * step];
        int32_t tmp1 = in[step] + in[6 * step], tmp6 = in[step] - in[6 * step];
        int32_t tmp2 = in[2 * step] + in[5 * step], tmp5 = in[2 * step] - in[5 * step];
        int32_t tmp3 = in[3 * step] + in[4 * step], tmp4 = in[3 * step] - in[4 * step];
        int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
        // The first pass scales these two outputs up by 4 without rounding. It must not reach
        // descale, because its dcShift is 0.
        if (firstPass) {
            out[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
            out[4 * outStep] = (tmp10 - tmp11) * (1 << kPass1Bits);
        } else {
            out[0] = descale(tmp10 + tmp11, dcShift);
            out[4 * outStep] = descale(tmp10 - tmp11, dcShift);
        }
        int32_t z1 = (tmp12 + tmp13) * k0_541196100;
        out[2 * outStep] = descale(z1 + tmp13 * k0_765366865, shift);
        out[6 * outStep] = descale(z1 + tmp12 * -k1_847759065, shift);
        z1 = tmp4 + tmp7;
        int32_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
        int32_t z5 = (z3 + z4) * k1_175875602;
        tmp4 *= k0_298631336;
        tmp5 *= k2_053119869;
        tmp6 *= k3_072711026;
        tmp7 *= k1_501321110;
        z1 *= -k0_899976223;
        z2 *= -k2_562915447;
        z3 *= -k1_961570560;
        z4 *= -k0_390180644;
        z3 += z5;
        z4 += z5;
        out[7 * outStep] = descale(tmp4 + z1 + z3, shift);
        out[5 * outStep] = descale(tmp5 + z2 + z4, shift);
        out[3 * outStep] = descale(tmp6 + z2 + z3, shift);
        out[1 * outStep] = descale(tmp7 + z1 + z4, shift);
    };
    // A flat block of 10 gives 80 x 4 = 320 per row, then 2560 descaled by 5 bits, which is 80. DC
    // is thus 8 times the mean, and the inverse turns 80 back into 10.
    for (int32_t r = 0; r < 8; ++r)
        forward8(samples + r * 8, 1, ws + r * 8, 1, 0, kConstBits - kPass1Bits, true);
    // The second pass is descaled by 3 more bits than the usual scaled output: plain
    // coefficients.
    for (int32_t c = 0; c < 8; ++c)
        forward8(ws + c, 8, coefficients + c, 8, kPass1Bits + 3, kConstBits + kPass1Bits + 3, false);
}

}  // namespace vx::video::h263
