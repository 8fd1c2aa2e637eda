// The generators of script pictures: plain random noise, Perlin noise (fractal sums or
// turbulence on a seeded gradient lattice, optionally stitched into a tile) and the
// dissolve that moves a reproducible sequence of pixels from a source.

#include "render/bitmapdata/BitmapData.h"

#include "runtime/Numeric.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx {

namespace {

// This modulus and the multiplier 16807 in nextRandom fix the random sequence: changing either one
// changes the picture that a given seed makes.
constexpr int32_t kModulus = 2147483647;

// Brings a seed into 1 to kModulus - 1, the range nextRandom needs: a state of 0 would turn into
// kModulus and stay there for ever. Zero becomes 1, -5 becomes 6 and kModulus becomes kModulus -
// 1.
int32_t prepareSeed(int32_t seed)
{
    if (seed <= 0)
        seed = 1 - (seed % (kModulus - 1));
    if (seed >= kModulus)
        seed = kModulus - 1;
    return seed;
}

// The minimal standard generator (Schrage's form: no overflow in 32 bits).
int32_t nextRandom(int32_t s)
{
    // The first product is at most 16807 * 127772 = 2147464004, just inside int32_t, and the
    // second is only subtracted. A result of 0 or less is lifted back into range by the modulus.
    int32_t r = 16807 * (s % 127773) - 2836 * (s / 127773);
    if (r <= 0)
        r += kModulus;
    return r;
}

constexpr int32_t kLattice = 256;
constexpr int32_t kMask = 255;
constexpr double kPerlinOffset = 4096;

// Holds a shuffled permutation of 0 to 255 and four gradient tables, of which perlinNoise gives
// one to each channel it computes. Both arrays repeat their start past kLattice, so noise2 can
// index selector with the sum of two values up to 255 (510 at most) without a second mask.
struct Lattice {
    int32_t selector[kLattice + kLattice + 2];
    double gradient[4][kLattice + kLattice + 2][2];

    explicit Lattice(int32_t seed)
    {
        seed = prepareSeed(seed);
        int32_t i = 0;
        for (int k = 0; k < 4; ++k) {
            for (i = 0; i < kLattice; ++i) {
                selector[i] = i;
                for (int j = 0; j < 2; ++j) {
                    seed = nextRandom(seed);
                    // The remainder runs from 0 to 511, so a component lies between -1 and
                    // 255/256. The draws follow a fixed order of table, point and component;
                    // another order would give other noise for the same seed.
                    gradient[k][i][j] = double((seed % (kLattice + kLattice)) - kLattice) / kLattice;
                }
                const double s = std::sqrt(gradient[k][i][0] * gradient[k][i][0] + gradient[k][i][1] * gradient[k][i][1]);
                // A zero vector stays zero rather than becoming NaN.
                if (s != 0) {
                    gradient[k][i][0] /= s;
                    gradient[k][i][1] /= s;
                }
            }
        }
        // i is 256 when the loops above end, so this swaps entries 255 down to 1 with random
        // partners. It carries on with the same seed and so has to stay after the gradients.
        while (--i) {
            const int32_t k = selector[i];
            seed = nextRandom(seed);
            const int32_t j = seed % kLattice;
            selector[i] = selector[j];
            selector[j] = k;
        }
        // The ascending order matters for the last two entries: 512 copies entry 256, which this
        // loop has set from entry 0 in its first step.
        for (i = 0; i < kLattice + 2; ++i) {
            selector[kLattice + i] = selector[i];
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 2; ++j)
                    gradient[k][kLattice + i][j] = gradient[k][i][j];
        }
    }
};

// The tile doubles with every octave: thirty octaves of a wide tile pass the 32-bit range.
struct Stitch {
    int64_t width = 0, height = 0, wrapX = 0, wrapY = 0;
};

// Eases from 0 to 1 with zero slope at both ends, so that neighbouring cells join without a
// crease; 0.25 gives 0.15625.
double sCurve(double t) { return t * t * (3. - 2. * t); }
double lerp(double t, double a, double b) { return a + t * (b - a); }

// Gives the noise at one point. Each of the four lattice corners around it finds a gradient
// through selector, and the dot product with the distance from that corner is the corner's share.
// The shares are blended along x, then along y, with weights from sCurve. On a lattice point the
// result is 0.
double noise2(const Lattice& l, int channel, double vx, double vy, const Stitch* stitch)
{
    // The offset is a whole number of cells, so the fraction is unchanged; the wrap limits in
    // Stitch are counted from the same origin.
    double t = vx + kPerlinOffset;
    // Rounding t - 0.5 finds the cell below t: 4096.3 becomes 4095.8 and rounds to 4096, which
    // leaves a fraction of 0.3. The clamp keeps far coordinates within int32_t.
    const double cellX = double(roundToInt32(std::clamp(t - 0.5, -1e9, 1e9)));
    int64_t bx0 = int64_t(cellX), bx1 = bx0 + 1;
    const double rx0 = t - cellX, rx1 = rx0 - 1.0;
    t = vy + kPerlinOffset;
    const double cellY = double(roundToInt32(std::clamp(t - 0.5, -1e9, 1e9)));
    int64_t by0 = int64_t(cellY), by1 = by0 + 1;
    const double ry0 = t - cellY, ry1 = ry0 - 1.0;
    // A stitched tile wraps its lattice points back by the tile's size, so that the noise
    // past its right and bottom edges is the noise at its left and top. The points are
    // compared whole: reduced to the lattice first, none would ever reach the wrap.
    if (stitch) {
        if (bx0 >= stitch->wrapX)
            bx0 -= stitch->width;
        if (bx1 >= stitch->wrapX)
            bx1 -= stitch->width;
        if (by0 >= stitch->wrapY)
            by0 -= stitch->height;
        if (by1 >= stitch->wrapY)
            by1 -= stitch->height;
    }
    // The mask also brings negative cells into the lattice: -1 & 255 is 255.
    bx0 &= kMask;
    bx1 &= kMask;
    by0 &= kMask;
    by1 &= kMask;
    const int32_t i = l.selector[bx0], j = l.selector[bx1];
    const int32_t b00 = l.selector[i + by0], b10 = l.selector[j + by0];
    const int32_t b01 = l.selector[i + by1], b11 = l.selector[j + by1];
    const double sx = sCurve(rx0), sy = sCurve(ry0);
    const double* q = l.gradient[channel][b00];
    double u = rx0 * q[0] + ry0 * q[1];
    q = l.gradient[channel][b10];
    double v = rx1 * q[0] + ry0 * q[1];
    const double a = lerp(sx, u, v);
    q = l.gradient[channel][b01];
    u = rx0 * q[0] + ry1 * q[1];
    q = l.gradient[channel][b11];
    v = rx1 * q[0] + ry1 * q[1];
    const double b = lerp(sx, u, v);
    return lerp(sy, a, b);
}

// The feedback masks of maximal-length shift registers by bit count.
constexpr uint32_t kDissolveMasks[33] = {
    0, 0, 0x3, 0x6, 0xC, 0x14, 0x30, 0x60, 0xB8, 0x110, 0x240, 0x500, 0xCA0, 0x1B00, 0x3500, 0x6000, 0xB400,
    0x12000, 0x20400, 0x72000, 0x90000, 0x140000, 0x300000, 0x420000, 0xD80000, 0x1200000, 0x3880000,
    0x7200000, 0x9000000, 0x14000000, 0x32800000, 0x48000000, 0xA3000000};

// Counts the bits that hold 0 to n - 1: 5 needs 3, 4 needs 2 and 1 needs none.
int32_t bitsFor(int32_t n)
{
    int32_t bits = 0;
    for (uint32_t v = uint32_t(n - 1); v; v >>= 1)
        ++bits;
    return bits;
}

} // namespace

// Fills the picture from one random sequence, so equal arguments give equal pixels. A pixel draws
// red, green, blue and alpha in that order, and a channel that is left out takes no draw, which
// shifts the values of those after it.
void BitmapData::noise(int32_t seed, int32_t low, int32_t high, int32_t channels, bool grayScale)
{
    if (!isValid())
        return;
    low = std::clamp(low, 0, 255);
    // high is raised to low when it is smaller, so range is at least 1 and the remainder in draw
    // cannot divide by zero. With low 200 and high 50 each draw gives 200.
    high = std::clamp(high, low, 255);
    const uint32_t range = uint32_t(high - low + 1);
    int32_t s = prepareSeed(seed);
    auto draw = [&]() {
        s = nextRandom(s);
        return uint32_t(s) % range + uint32_t(low);
    };
    for (int32_t y = 0; y < height(); ++y) {
        uint32_t* row = surface.row32(y);
        for (int32_t x = 0; x < width(); ++x) {
            uint32_t r = 0, g = 0, b = 0, a = 255;
            if (grayScale) {
                r = g = b = draw();
            } else {
                if (channels & 1)
                    r = draw();
                if (channels & 2)
                    g = draw();
                if (channels & 4)
                    b = draw();
            }
            if (transparent() && (channels & 8))
                a = draw();
            const uint32_t p = 0xFF000000u | r << 16 | g << 8 | b;
            row[x] = transparent() ? premultiplyColor(p, a) : p;
        }
    }
    notifyChanged(surface.bounds());
}

// Sums octaves of noise2 for each pixel. Each octave doubles the frequency and halves the weight,
// so the fourth samples 8 times as finely as the first and counts for an eighth.
void BitmapData::perlinNoise(double baseX, double baseY, int32_t octaves, int32_t seed, bool stitch, bool fractal,
                             int32_t channels, bool grayScale, const std::vector<double>* offsetValues)
{
    if (!isValid())
        return;
    octaves = std::clamp(octaves, 0, 30);
    const Lattice lattice(seed);
    // A base of 0 or NaN gives frequency 0, and the noise then does not vary along that axis.
    double fx = baseX == 0 || std::isnan(baseX) ? 0 : 1.0 / std::fabs(baseX);
    double fy = baseY == 0 || std::isnan(baseY) ? 0 : 1.0 / std::fabs(baseY);
    Stitch first;
    if (stitch) {
        // Moves a frequency to the closer of the two that put a whole number of cells across the
        // picture, so that opposite edges meet. A width of 100 and a base of 30 hold 3.33 cells:
        // 0.03 is off by a ratio of 1.11 and 0.04 by 1.2, so 3 cells win. Where the lower choice
        // is 0, the upper one is taken.
        auto fit = [](double f, int32_t size) {
            if (f == 0)
                return f;
            const double lo = std::floor(size * f) / size, hi = std::ceil(size * f) / size;
            return (lo != 0 && f / lo < hi / f) ? lo : hi;
        };
        fx = fit(fx, width());
        fy = fit(fy, height());
        first.width = roundToInt32(std::clamp(width() * fx, 0.0, 1e6));
        first.height = roundToInt32(std::clamp(height() * fy, 0.0, 1e6));
        first.wrapX = int64_t(kPerlinOffset) + first.width;
        first.wrapY = int64_t(kPerlinOffset) + first.height;
    }
    // Which gradient table serves each channel (-1: not computed).
    int32_t table[4] = {-1, -1, -1, -1}; // red, green, blue, alpha
    // Tables go in order to the channels in use: with red and blue alone, red gets 0 and blue gets
    // 1. A channel's noise thus depends on which channels before it are asked for.
    int32_t next = 0;
    if (grayScale) {
        table[0] = table[1] = table[2] = next++;
    } else {
        for (int c = 0; c < 3; ++c)
            if (channels & (1 << c))
                table[c] = next++;
    }
    if (transparent() && (channels & 8))
        table[3] = next++;
    std::vector<double> offX(size_t(octaves), 0.0), offY(size_t(octaves), 0.0);
    if (offsetValues)
        for (int32_t k = 0; k < octaves; ++k) {
            // offsetValues holds x and y by turns, one pair for each octave; octaves past its end
            // keep 0.
            if (size_t(2 * k) < offsetValues->size())
                offX[size_t(k)] = (*offsetValues)[size_t(2 * k)];
            if (size_t(2 * k + 1) < offsetValues->size())
                offY[size_t(k)] = (*offsetValues)[size_t(2 * k + 1)];
        }
    for (int32_t y = 0; y < height(); ++y) {
        uint32_t* row = surface.row32(y);
        for (int32_t x = 0; x < width(); ++x) {
            double sum[4] = {0, 0, 0, 0};
            Stitch st = first;
            double scale = 1.0;
            for (int32_t k = 0; k < octaves; ++k) {
                const double px = (x + offX[size_t(k)]) * fx * scale, py = (y + offY[size_t(k)]) * fy * scale;
                for (int c = 0; c < 4; ++c) {
                    if (table[c] < 0 || (c > 0 && c < 3 && grayScale))
                        continue;
                    const double n = noise2(lattice, table[c], px, py, stitch ? &st : nullptr);
                    sum[c] += (fractal ? n : std::fabs(n)) * 255 / scale;
                }
                scale *= 2;
                if (stitch) {
                    st.width *= 2;
                    st.height *= 2;
                    // Keeps the limit at offset plus width while the width doubles: 2 * (4096 + 3)
                    // - 4096 is 4096 + 6.
                    st.wrapX = 2 * st.wrapX - int64_t(kPerlinOffset);
                    st.wrapY = 2 * st.wrapY - int64_t(kPerlinOffset);
                }
            }
            if (grayScale)
                sum[1] = sum[2] = sum[0];
            int32_t v[4];
            for (int c = 0; c < 4; ++c) {
                if (table[c] < 0) {
                    v[c] = c == 3 ? 255 : 0;
                    continue;
                }
                const double s = std::clamp(sum[c], -1e6, 1e6);
                // A fractal sum is signed and centred on 0, so it is shifted and halved: a sum of
                // 0 gives 127. Turbulence adds absolute values and needs no shift.
                v[c] = fractal ? (roundToInt32(s + 255) >> 1) : roundToInt32(s);
            }
            const int32_t a = std::clamp(v[3], 0, 255);
            // Colours are capped at alpha, not multiplied by it, since a premultiplied pixel may
            // hold no colour above its alpha: with alpha 100, a red of 180 becomes 100.
            row[x] = uint32_t(a) << 24 | uint32_t(std::clamp(v[0], 0, a)) << 16 | uint32_t(std::clamp(v[1], 0, a)) << 8 |
                     uint32_t(std::clamp(v[2], 0, a));
            if (!transparent())
                row[x] |= 0xFF000000u;
        }
    }
    notifyChanged(surface.bounds());
}

// Copies pixels, or paints fillColor when the source is this same picture, in the order of a shift
// register whose low bits give x and high bits give y. The returned state, passed in as the next
// seed, carries the sequence on. When nothing can be drawn, the seed comes back unchanged.
int32_t BitmapData::pixelDissolve(const BitmapData& source, const Rect& sourceRect, Point destPoint, int32_t seed,
                                  int32_t count, uint32_t fillColor)
{
    if (!isValid() || !source.isValid())
        return seed;
    Rect s = sourceRect, d = makeRect(destPoint.x, destPoint.y, rectWidth(sourceRect), rectHeight(sourceRect));
    if (!clipBlitRects(source.surface, surface, s, d))
        return seed;
    const int32_t w = rectWidth(s), h = rectHeight(s);
    const int32_t bx = bitsFor(w), by = bitsFor(h);
    // A side of one pixel needs no bits and ends here, so below this line w and h are at least 2
    // and cells is at least 3, never a zero divisor. The sum also has to stay within the mask
    // table.
    if (bx == 0 || by == 0 || bx + by > 32)
        return seed;
    const bool same = &source == this;
    Surface converted;
    const Surface* from = &source.surface;
    if (!same && source.surface.format != surface.format) {
        if (!converted.create(w, h, surface.format))
            return seed;
        // The clipped part is converted into a picture of its own and s is moved to that picture's
        // origin, so that put can copy stored pixels as they are.
        vx::copyPixels(source.surface, converted, s, {0, 0}, nullptr, {}, true);
        from = &converted;
        s = makeRect(0, 0, w, h);
    }
    const uint32_t fill = storedColor(fillColor);
    const uint32_t mask = kDissolveMasks[bx + by];
    uint32_t state = seed == 0 ? mask : uint32_t(seed);
    auto put = [&](int32_t x, int32_t y) {
        surface.row32(d.ymin + y)[d.xmin + x] = same ? fill : from->row32(s.ymin + y)[s.xmin + x];
    };
    // The register never reaches state 0 within its cycle, so the first pixel is written apart, on
    // each call that gets here, even for a count of 0.
    put(0, 0);
    // Each period of the register visits every pixel but the first once and ends where it
    // started, so whole periods beyond the first change nothing: the work is bounded by
    // two periods while the pixels and the returned state are those of the full count.
    const uint64_t cells = uint64_t(w) * uint64_t(h) - 1;
    // A negative count is read as unsigned: -1 stands for 4294967295 pixels.
    const uint64_t wanted = uint64_t(uint32_t(count));
    // With 15 cells, a count of 40 does 15 + 10 pixels.
    const uint64_t effective = wanted >= cells ? cells + wanted % cells : wanted;
    const uint64_t xMask = (uint64_t(1) << bx) - 1;
    for (uint64_t done = 0; done < effective;) {
        const uint64_t x = state & xMask, y = uint64_t(state) >> bx;
        // States outside the rectangle are passed over and not counted. Each side fills more than
        // half of its power of two, so over a quarter of the states land on a pixel.
        if (x < uint64_t(w) && y < uint64_t(h)) {
            put(int32_t(x), int32_t(y));
            ++done;
        }
        state = (state >> 1) ^ ((state & 1) ? mask : 0);
        // A seed with bits above the register can step to 0, where the register would
        // stay for ever: the dissolve ends there.
        if (state == 0)
            break;
    }
    notifyChanged(makeRect(d.xmin, d.ymin, w, h));
    return int32_t(state);
}

} // namespace vx
