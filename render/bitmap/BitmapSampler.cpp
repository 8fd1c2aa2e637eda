/*
 * Reads bitmap pixels along a straight 16.16 walk, either as wide colours (samplers) or directly
 * into target pixels (copiers). Small fetch structs turn a stored format into an 0xAARRGGBB word,
 * and templates combine them with a filter or a target format. The lookup functions at the end
 * pick an instance by format and return null where there is none. Apart from the box filter,
 * positions are not checked, so the caller must cut its spans to stay inside the bitmap. Samplers
 * and copiers leave x and y moved on by count steps.
 */
#include "render/bitmap/BitmapSampler.h"

#include "render/PixelFormat.h"
#include "render/SpanWriter.h"
#include "render/bitmap/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// ---------------------------------------------------------------------------------
// The weight table
// ---------------------------------------------------------------------------------

struct WeightTable {
    // Indexed by fx << 3 | fy, both fractions in eighths of a pixel.
    BilinearWeights entries[64];
    constexpr WeightTable() : entries{}
    {
        for (int fx = 0; fx < 8; ++fx) {
            for (int fy = 0; fy < 8; ++fy) {
                int32_t w[4] = {(8 - fx) * (8 - fy), fx * (8 - fy), fy * (8 - fx), fx * fy};
                int sum = 0, largest = 0;
                for (int i = 0; i < 4; ++i) {
                    w[i] = (w[i] + 4) / 8;
                    sum += w[i];
                    if (w[i] > w[largest])
                        largest = i;
                }
                // Rounding to eighths can miss the total of 8, so the largest weight takes the
                // difference. For fx = fy = 2 the products 36, 12, 12 and 4 round to 5, 2, 2 and
                // 1, which is 10, so the 5 becomes 3. With another total, flat areas would change
                // brightness and the packed sums below could overflow their lanes.
                w[largest] += 8 - sum;
                entries[fx << 3 | fy] = BilinearWeights{w[0], w[1], w[2], w[3]};
            }
        }
    }
};
constexpr WeightTable kWeightTable;

// ---------------------------------------------------------------------------------
// Reading one stored pixel as 0xAARRGGBB
// ---------------------------------------------------------------------------------

inline uint32_t expand555(uint16_t v)
{
    // Bit 15 is ignored: the format has no alpha, so each pixel comes out opaque.
    return 0xff000000u | uint32_t(kExpand5[(v >> 10) & 31]) << 16 | uint32_t(kExpand5[(v >> 5) & 31]) << 8 |
           kExpand5[v & 31];
}

struct Fetch8 {
    static uint32_t at(const BitmapSampler& s, int32_t x, int32_t y)
    {
        // The index is used as read, so the colour list must cover each value the pixels hold.
        return s.colors[s.pixels[int64_t(y) * s.rowBytes + x]];
    }
};

struct Fetch555 {
    static uint16_t raw(const BitmapSampler& s, int32_t x, int32_t y)
    {
        uint16_t v;
        std::memcpy(&v, s.pixels + int64_t(y) * s.rowBytes + 2 * int64_t(x), 2);
        return v;
    }
    static uint32_t at(const BitmapSampler& s, int32_t x, int32_t y) { return expand555(raw(s, x, y)); }
};

struct Fetch32 {
    static uint32_t at(const BitmapSampler& s, int32_t x, int32_t y)
    {
        uint32_t v;
        // memcpy needs no aligned address. The offset is signed and 64-bit because rowBytes is
        // negative for a borrowed bottom-up surface.
        std::memcpy(&v, s.pixels + int64_t(y) * s.rowBytes + 4 * int64_t(x), 4);
        return v;
    }
};

struct FetchSource {
    static uint32_t at(const BitmapSampler& s, int32_t x, int32_t y)
    {
        return s.bitmap && s.bitmap->source ? s.bitmap->source->pixelAt(x, y) : 0;
    }
};

// Runs of a pixel source along one row. A run of consecutive pixels is fetched straight
// into its output; a scaled run (a positive whole-row step) reads the source's cached copy
// of the columns it covers, so the source converts each of them once; anything else
// (a vertical component, a mirrored step) goes a pixel at a time.
template <typename Put>
void fetchSourceRun(const BitmapSampler& s, int32_t x, int32_t y, int32_t count, const Put& put)
{
    const BitmapPixelSource* source = s.bitmap ? s.bitmap->source : nullptr;
    const int32_t row = y >> 16, first = x >> 16;
    if (source && count > 0 && s.stepY == 0) {
        // Comparing the end column is enough. A step below 1.0 can repeat a column but not skip
        // one, and a step above 1.0 can skip but not repeat, so a total advance of exactly count
        // means that each step moved one column.
        if (int64_t(first) + count == ((int64_t(x) + int64_t(count) * s.stepX) >> 16)) {
            uint32_t words[256];
            for (int32_t done = 0; done < count;) {
                const int32_t n = std::min<int32_t>(count - done, 256);
                source->pixelRun(first + done, row, n, words);
                for (int32_t i = 0; i < n; ++i)
                    put(done + i, words[i]);
                done += n;
            }
            return;
        }
        if (s.stepX > 0) {
            // The run asked for spans the first to the last column read. From 0 by 0x8000 for 6
            // pixels the last position is 2.5, so 3 words are requested and read as 0, 0, 1, 1, 2,
            // 2. A null answer falls through to the loop below.
            const int64_t last = (int64_t(x) + int64_t(count - 1) * s.stepX) >> 16;
            if (const uint32_t* run = source->cachedRun(first, row, int32_t(last - first + 1))) {
                uint32_t u = uint32_t(x);
                for (int32_t i = 0; i < count; ++i) {
                    put(i, run[(int32_t(u) >> 16) - first]);
                    u += uint32_t(s.stepX);
                }
                return;
            }
        }
    }
    // Unsigned, so that the step taken after the last pixel may wrap round, where signed overflow
    // would be undefined.
    uint32_t u = uint32_t(x), v = uint32_t(y);
    for (int32_t i = 0; i < count; ++i) {
        put(i, FetchSource::at(s, int32_t(u) >> 16, int32_t(v) >> 16));
        u += uint32_t(s.stepX);
        v += uint32_t(s.stepY);
    }
}

// Sub-byte palette formats: through the bitmap's own reader.
struct FetchAny {
    static uint32_t at(const BitmapSampler& s, int32_t x, int32_t y)
    {
        // pixelAt needs the bitmap locked; its wide pixel is packed here because the samplers
        // expect a word.
        return s.bitmap ? packColor(s.bitmap->pixelAt(x, y)) : 0;
    }
};

// Moves the caller's position to where the per-pixel loops would end, whichever path produced the
// pixels, so that runs can be chained.
inline void advance(int32_t& x, int32_t& y, const BitmapSampler& s, int32_t count)
{
    x = int32_t(uint32_t(x) + uint32_t(count) * uint32_t(s.stepX));
    y = int32_t(uint32_t(y) + uint32_t(count) * uint32_t(s.stepY));
}

// True when the span covers exactly count consecutive pixels of one row.
inline bool consecutive(const BitmapSampler& s, int32_t x, int32_t count)
{
    return s.stepY == 0 && (int64_t(x >> 16) + count) == ((int64_t(x) + int64_t(count) * s.stepX) >> 16);
}

// ---------------------------------------------------------------------------------
// Nearest samplers
// ---------------------------------------------------------------------------------

template <typename F>
void sampleNearest(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, WidePixel* out)
{
    // The three paths yield the same pixels. The consecutive one avoids position arithmetic per
    // pixel, and the source path is chosen at compile time so that a decoder can hand over whole
    // runs.
    if constexpr (std::is_same_v<F, FetchSource>) {
        fetchSourceRun(s, x, y, count, [out](int32_t i, uint32_t word) { unpackColor(word, out[i]); });
    } else if (consecutive(s, x, count)) {
        const int32_t row = y >> 16, first = x >> 16;
        for (int32_t i = 0; i < count; ++i)
            unpackColor(F::at(s, first + i, row), out[i]);
    } else {
        uint32_t u = uint32_t(x), v = uint32_t(y);
        for (int32_t i = 0; i < count; ++i) {
            unpackColor(F::at(s, int32_t(u) >> 16, int32_t(v) >> 16), out[i]);
            u += uint32_t(s.stepX);
            v += uint32_t(s.stepY);
        }
    }
    advance(x, y, s, count);
}

// ---------------------------------------------------------------------------------
// Bilinear samplers (3-bit weights; the neighbours of the last column and row wrap)
// ---------------------------------------------------------------------------------

struct Neighbours {
    int32_t c, r, c1, r1;
};

// Wrapping the right and lower neighbours to 0 blends the tiles of a repeated fill into each
// other. A smoothed clipped fill keeps its last column and row out of the interior, so it does not
// reach the wrap.
inline Neighbours neighboursOf(const BitmapSampler& s, uint32_t u, uint32_t v)
{
    Neighbours n;
    n.c = int32_t(u) >> 16;
    n.r = int32_t(v) >> 16;
    n.c1 = n.c < s.width - 1 ? n.c + 1 : 0;
    n.r1 = n.r < s.height - 1 ? n.r + 1 : 0;
    return n;
}

// Packs three channels with room for weights totalling 8. Red from bit 21 and green from bit 10
// grow to at most 2040, which is 11 bits; blue gives up its lowest bit to stay below green, at
// most 127 * 8 = 1016 in 10 bits.
inline uint32_t packOpaque(uint32_t argb)
{
    return ((argb >> 16) & 0xff) << 21 | ((argb >> 8) & 0xff) << 10 | ((argb & 0xff) >> 1);
}

template <typename F>
void sampleBilinearOpaque(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, WidePixel* out)
{
    uint32_t u = uint32_t(x), v = uint32_t(y);
    for (int32_t i = 0; i < count; ++i) {
        const Neighbours n = neighboursOf(s, u, v);
        // The top three fraction bits choose the weights: a quarter, 0x4000, gives 2.
        const BilinearWeights& w = kWeightTable.entries[((u >> 13) & 7) << 3 | ((v >> 13) & 7)];
        const uint32_t sum = packOpaque(F::at(s, n.c, n.r)) * uint32_t(w.w00) +
                             packOpaque(F::at(s, n.c1, n.r)) * uint32_t(w.w10) +
                             packOpaque(F::at(s, n.c, n.r1)) * uint32_t(w.w01) +
                             packOpaque(F::at(s, n.c1, n.r1)) * uint32_t(w.w11);
        // The shifts also divide by 8: red sits at 21 + 3, green at 10 + 3, and blue at 3 - 1
        // because it was halved, so a blue of 255 comes out as 254. Alpha is 255 whatever the
        // pixels hold.
        out[i] = WidePixel{uint16_t((sum >> 2) & 255), uint16_t((sum >> 13) & 255), uint16_t(sum >> 24), 255};
        u += uint32_t(s.stepX);
        v += uint32_t(s.stepY);
    }
    advance(x, y, s, count);
}

template <typename F>
void sampleBilinearAlpha(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, WidePixel* out)
{
    uint32_t u = uint32_t(x), v = uint32_t(y);
    for (int32_t i = 0; i < count; ++i) {
        const Neighbours n = neighboursOf(s, u, v);
        const BilinearWeights& w = kWeightTable.entries[((u >> 13) & 7) << 3 | ((v >> 13) & 7)];
        // Two channels per word, each sum below 2040: no lane overflows.
        const uint32_t p[4] = {F::at(s, n.c, n.r), F::at(s, n.c1, n.r), F::at(s, n.c, n.r1), F::at(s, n.c1, n.r1)};
        const uint32_t ws[4] = {uint32_t(w.w00), uint32_t(w.w10), uint32_t(w.w01), uint32_t(w.w11)};
        uint32_t br = 0, ga = 0; // blue with red, green with alpha
        for (int k = 0; k < 4; ++k) {
            br += (p[k] & 0x00ff00ffu) * ws[k];
            ga += ((p[k] >> 8) & 0x00ff00ffu) * ws[k];
        }
        // The shift drops the low bits of the upper channel into the lower half of the word; the
        // mask clears them.
        br = (br >> 3) & 0x00ff00ffu;
        ga = (ga >> 3) & 0x00ff00ffu;
        out[i] = WidePixel{uint16_t(br & 0xff), uint16_t(ga & 0xff), uint16_t(br >> 16), uint16_t(ga >> 16)};
        u += uint32_t(s.stepX);
        v += uint32_t(s.stepY);
    }
    advance(x, y, s, count);
}

// ---------------------------------------------------------------------------------
// Best quality: 8-bit fractions, box-filtered minification
// ---------------------------------------------------------------------------------

template <typename F>
void sampleBest(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, WidePixel* out)
{
    // Averaging is needed only when shrinking, where a step above 1.0 makes a device pixel cover
    // more than one bitmap pixel. sampleBox advances x and y itself, hence the plain return.
    if (s.boxFilter && (std::max(std::abs(int64_t(s.stepX)), std::abs(int64_t(s.c))) > 0x10000 ||
                        std::max(std::abs(int64_t(s.stepY)), std::abs(int64_t(s.d))) > 0x10000)) {
        sampleBox(s, x, y, count, out);
        return;
    }
    uint32_t u = uint32_t(x), v = uint32_t(y);
    for (int32_t i = 0; i < count; ++i) {
        const Neighbours n = neighboursOf(s, u, v);
        const uint32_t fx = (u >> 8) & 0xff, fy = (v >> 8) & 0xff;
        const uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
        const uint32_t w10 = ((256 - fy) * fx) >> 8;
        const uint32_t w01 = ((256 - fx) * fy) >> 8;
        // The last weight takes what the three truncated ones leave, so the total is exactly 256
        // and a lane holds at most 255 * 256 = 65280, which fits 16 bits. With fx = fy = 1 the
        // weights are 254, 0, 0 and 2.
        const uint32_t w11 = 256 - w00 - w10 - w01;
        const uint32_t p00 = F::at(s, n.c, n.r), p10 = F::at(s, n.c1, n.r);
        const uint32_t p01 = F::at(s, n.c, n.r1), p11 = F::at(s, n.c1, n.r1);
        // Blue with red and green with alpha, two channels to a word.
        const uint32_t br = ((p00 & 0x00ff00ffu) * w00 + (p10 & 0x00ff00ffu) * w10 + (p01 & 0x00ff00ffu) * w01 +
                             (p11 & 0x00ff00ffu) * w11) >> 8 & 0x00ff00ffu;
        const uint32_t ga = (((p00 >> 8) & 0x00ff00ffu) * w00 + ((p10 >> 8) & 0x00ff00ffu) * w10 +
                             ((p01 >> 8) & 0x00ff00ffu) * w01 + ((p11 >> 8) & 0x00ff00ffu) * w11) >> 8 & 0x00ff00ffu;
        out[i] = WidePixel{uint16_t(br & 0xff), uint16_t(ga & 0xff), uint16_t(br >> 16), uint16_t(ga >> 16)};
        u += uint32_t(s.stepX);
        v += uint32_t(s.stepY);
    }
    advance(x, y, s, count);
}

// Averages the box starting at (u, v), weighting each bitmap pixel by the part the box covers.
// With the sides capped at 16 pixels it reads at most 17 columns by 17 rows.
template <typename F>
WidePixel boxPixel(const BitmapSampler& s, int64_t u, int64_t v, int64_t boxW, int64_t boxH)
{
    const int64_t u1 = u + boxW, v1 = v + boxH;
    const int64_t firstColumn = u >> 16, lastColumn = u1 >> 16, firstRow = v >> 16, lastRow = v1 >> 16;
    // The box may reach past the border: a clipped fill repeats its edge pixel there, a repeated
    // one reads the next tile.
    auto place = [&](int64_t k, int32_t size) -> int32_t {
        if (s.clipped)
            return int32_t(std::clamp<int64_t>(k, 0, size - 1));
        int64_t m = k % size;
        return int32_t(m < 0 ? m + size : m);
    };
    uint64_t sums[4] = {}, weightSum = 0;
    bool counted = false;
    for (int64_t j = firstRow; j <= lastRow; ++j) {
        const uint32_t rowWeight =
            j == firstRow ? 255 - (uint32_t(v >> 8) & 255) : j == lastRow ? uint32_t(v1 >> 8) & 255 : 256;
        const int32_t row = place(j, s.height);
        for (int64_t k = firstColumn; k <= lastColumn; ++k) {
            // Weights are in 256ths of a pixel: the first column loses the part left of the box,
            // and the last gets only its covered part. From u = 0.25 with a width of 2.0, columns
            // 0, 1 and 2 weigh 191, 256 and 64.
            const uint32_t columnWeight =
                k == firstColumn ? 255 - (uint32_t(u >> 8) & 255) : k == lastColumn ? uint32_t(u1 >> 8) & 255 : 256;
            const uint32_t p = F::at(s, place(k, s.width), row);
            // Skipped before the weight is added, so that clear pixels do not darken an opaque
            // average.
            if ((p >> 24) == 0 && s.mode == 0)
                continue;
            const uint32_t w = (columnWeight * rowWeight) >> 8;
            counted = true;
            weightSum += w;
            sums[0] += uint64_t(p & 0xff) * w;
            sums[1] += uint64_t((p >> 8) & 0xff) * w;
            sums[2] += uint64_t((p >> 16) & 0xff) * w;
            sums[3] += uint64_t(p >> 24) * w;
        }
    }
    // Nothing usable was gathered. Blending modes return an empty pixel; mode 0 falls back to the
    // pixel at the start of the box, clamped into the bitmap.
    if (sums[3] == 0 || weightSum == 0) {
        if (counted && s.mode != 0)
            return WidePixel{};
        return widePixelFromArgb(F::at(s, int32_t(std::clamp<int64_t>(u >> 16, 0, s.width - 1)),
                                       int32_t(std::clamp<int64_t>(v >> 16, 0, s.height - 1))));
    }
    WidePixel out;
    uint16_t* channels[4] = {&out.blue, &out.green, &out.red, &out.alpha};
    // One division gives a 24-bit reciprocal for the four channels. A sum is at most 255 times the
    // weight, so the product stays below 2^32 and the cast loses nothing. The truncated reciprocal
    // can land one low: 255 at a weight of 3 gives 254. From 0x10000 on it would be 256 or less,
    // too coarse, so each channel is divided instead.
    if (weightSum < 0x10000) {
        const uint64_t reciprocal = 0x1000000u / weightSum;
        for (int i = 0; i < 4; ++i)
            *channels[i] = uint16_t(uint32_t(sums[i] * reciprocal) >> 24);
    } else {
        for (int i = 0; i < 4; ++i)
            *channels[i] = uint16_t(sums[i] / weightSum);
    }
    return out;
}

template <typename F>
void sampleBoxOf(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, WidePixel* out)
{
    // The steps are constant along a span, so the box is sized once. c and d bring in the movement
    // from row to row, which rotated or vertically shrunk fills need.
    const int64_t boxW = footprintExtent(s.stepX, s.c), boxH = footprintExtent(s.stepY, s.d);
    uint32_t u = uint32_t(x), v = uint32_t(y);
    for (int32_t i = 0; i < count; ++i) {
        out[i] = boxPixel<F>(s, int32_t(u), int32_t(v), boxW, boxH);
        u += uint32_t(s.stepX);
        v += uint32_t(s.stepY);
    }
    advance(x, y, s, count);
}

// ---------------------------------------------------------------------------------
// Copiers (nearest, opaque, no colour transform)
// ---------------------------------------------------------------------------------

// The colour a copier converts: 5-5-5 pixels widen by a plain shift (only the 32-bit
// target expands them through E5).
template <typename F>
struct CopyColour {
    static uint32_t at(const BitmapSampler& s, int32_t x, int32_t y) { return F::at(s, x, y); }
};
template <>
struct CopyColour<Fetch555> {
    static uint32_t at(const BitmapSampler& s, int32_t x, int32_t y)
    {
        const uint16_t v = Fetch555::raw(s, x, y);
        // Only To8 reads through here: a 5-bit 31 becomes 248.
        return 0xff000000u | uint32_t((v >> 10) & 31) << 19 | uint32_t((v >> 5) & 31) << 11 | uint32_t(v & 31) << 3;
    }
};

struct To8 {
    using Out = uint8_t;
    template <typename F>
    static Out convert(const BitmapSampler& s, int32_t x, int32_t y, int32_t column)
    {
        return fromWord(s, CopyColour<F>::at(s, x, y), column);
    }
    static Out fromWord(const BitmapSampler& s, uint32_t c, int32_t column)
    {
        // column is the target column, not the position in the run, so the 8 by 8 pattern
        // continues unbroken where runs meet.
        const int d = kDither8[s.target->rowY & 7][column & 7];
        // The dither is added before the cut to 4 bits. The minimum keeps a bright value from
        // spilling into the next channel of the 12-bit index: 0xff with a d of 8 gives 263 >> 4 =
        // 16, held at 15.
        auto level = [d](uint32_t v) { return uint32_t(std::min<int>(15, (int(v & 0xff) + d) >> 4)); };
        return s.inverseTable[level(c >> 16) << 8 | level(c >> 8) << 4 | level(c)];
    }
};

struct To555 {
    using Out = uint16_t;
    template <typename F>
    static Out convert(const BitmapSampler& s, int32_t x, int32_t y, int32_t)
    {
        if constexpr (std::is_same_v<F, Fetch555>) {
            return Fetch555::raw(s, x, y);
        } else {
            return fromWord(s, F::at(s, x, y), 0);
        }
    }
    static Out fromWord(const BitmapSampler&, uint32_t c, int32_t)
    {
        return uint16_t(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
    }
};

struct To565 {
    using Out = uint16_t;
    template <typename F>
    static Out convert(const BitmapSampler& s, int32_t x, int32_t y, int32_t)
    {
        if constexpr (std::is_same_v<F, Fetch555>) {
            const uint16_t v = Fetch555::raw(s, x, y);
            return uint16_t(((v & 0xfff0) << 1) | (v & 0x3f));
        } else {
            return fromWord(s, F::at(s, x, y), 0);
        }
    }
    static Out fromWord(const BitmapSampler&, uint32_t c, int32_t)
    {
        // Truncates each channel, green to 6 bits: 0xff8040 gives 31, 32 and 8, or 0xfc08.
        return uint16_t(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
    }
};

struct To32 {
    using Out = uint32_t;
    template <typename F>
    static Out convert(const BitmapSampler& s, int32_t x, int32_t y, int32_t)
    {
        // Palette colours are stored with a zero top byte; the other formats keep theirs.
        if constexpr (std::is_same_v<F, Fetch8>)
            return F::at(s, x, y) & 0x00ffffffu;
        else
            return F::at(s, x, y);
    }
    static Out fromWord(const BitmapSampler&, uint32_t c, int32_t) { return c; }
};

// Pairs whose stored and target pixels are bit for bit the same, so a consecutive run can be
// copied whole.
template <typename T, typename F>
constexpr bool kBlockCopy = (std::is_same_v<T, To555> && std::is_same_v<F, Fetch555>) ||
                            (std::is_same_v<T, To32> && std::is_same_v<F, Fetch32>);

// destination is the address of the first target pixel and column its number, which only the 8-bit
// dither uses. Values go out through memcpy because the address need not be aligned for Out.
template <typename T, typename F>
void copySpan(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t count, uint8_t* destination, int32_t column)
{
    using Out = typename T::Out;
    if constexpr (std::is_same_v<F, FetchSource>) {
        fetchSourceRun(s, x, y, count, [&s, destination, column](int32_t i, uint32_t word) {
            const Out value = T::fromWord(s, word, column + i);
            std::memcpy(destination + size_t(i) * sizeof(Out), &value, sizeof(Out));
        });
    } else if (consecutive(s, x, count)) {
        const int32_t row = y >> 16, first = x >> 16;
        if constexpr (kBlockCopy<T, F>) {
            std::memcpy(destination, s.pixels + int64_t(row) * s.rowBytes + int64_t(first) * int64_t(sizeof(Out)),
                        size_t(count) * sizeof(Out));
        } else {
            for (int32_t i = 0; i < count; ++i) {
                const Out v = T::template convert<F>(s, first + i, row, column + i);
                std::memcpy(destination + size_t(i) * sizeof(Out), &v, sizeof(Out));
            }
        }
    } else {
        uint32_t u = uint32_t(x), v = uint32_t(y);
        for (int32_t i = 0; i < count; ++i) {
            const Out value = T::template convert<F>(s, int32_t(u) >> 16, int32_t(v) >> 16, column + i);
            std::memcpy(destination + size_t(i) * sizeof(Out), &value, sizeof(Out));
            u += uint32_t(s.stepX);
            v += uint32_t(s.stepY);
        }
    }
    advance(x, y, s, count);
}

// Indexed by BitmapFormat, as are the tables below, so the order must follow the enum. A null
// copier sends the fill through its sampler and writeSpan.
template <typename T>
constexpr BitmapCopierFn kCopierRow[7] = {nullptr, nullptr, nullptr, copySpan<T, Fetch8>, copySpan<T, Fetch555>,
                                          copySpan<T, Fetch32>, copySpan<T, FetchSource>};

constexpr BitmapSamplerFn kNearest[7] = {sampleNearest<FetchAny>, sampleNearest<FetchAny>, sampleNearest<FetchAny>,
                                         sampleNearest8, sampleNearest555, sampleNearest32, sampleNearestSource};
// The null entries make buildBitmapSource drop smoothing and take the nearest sampler.
constexpr BitmapSamplerFn kBilinearOpaque[7] = {nullptr, nullptr, nullptr, sampleBilinearOpaque8,
                                                sampleBilinearOpaque555, sampleBilinearOpaque32, nullptr};
constexpr BitmapSamplerFn kBilinear[7] = {nullptr, nullptr, nullptr, sampleBilinear8, sampleBilinear555,
                                          sampleBilinear32, nullptr};
constexpr BitmapSamplerFn kBest[7] = {nullptr, nullptr, nullptr, sampleBest8, sampleBest555, sampleBest32, nullptr};

inline bool formatInTable(int32_t format) { return format >= 0 && format < 7; }

} // namespace

// Entries are listed singly because an array cannot be initialised from another array; the values
// are those the samplers above read.
const BilinearWeights kBilinearWeights[64] = {
#define VX_W(i) kWeightTable.entries[i]
    VX_W(0),  VX_W(1),  VX_W(2),  VX_W(3),  VX_W(4),  VX_W(5),  VX_W(6),  VX_W(7),  VX_W(8),  VX_W(9),  VX_W(10),
    VX_W(11), VX_W(12), VX_W(13), VX_W(14), VX_W(15), VX_W(16), VX_W(17), VX_W(18), VX_W(19), VX_W(20), VX_W(21),
    VX_W(22), VX_W(23), VX_W(24), VX_W(25), VX_W(26), VX_W(27), VX_W(28), VX_W(29), VX_W(30), VX_W(31), VX_W(32),
    VX_W(33), VX_W(34), VX_W(35), VX_W(36), VX_W(37), VX_W(38), VX_W(39), VX_W(40), VX_W(41), VX_W(42), VX_W(43),
    VX_W(44), VX_W(45), VX_W(46), VX_W(47), VX_W(48), VX_W(49), VX_W(50), VX_W(51), VX_W(52), VX_W(53), VX_W(54),
    VX_W(55), VX_W(56), VX_W(57), VX_W(58), VX_W(59), VX_W(60), VX_W(61), VX_W(62), VX_W(63),
#undef VX_W
};

// This and the following wrappers tie a template to one format under a plain name, which the
// tables above refer to.
void sampleNearest8(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleNearest<Fetch8>(s, x, y, n, out);
}
void sampleNearest555(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleNearest<Fetch555>(s, x, y, n, out);
}
void sampleNearest32(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleNearest<Fetch32>(s, x, y, n, out);
}
void sampleNearestSource(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleNearest<FetchSource>(s, x, y, n, out);
}
void sampleBilinearOpaque8(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBilinearOpaque<Fetch8>(s, x, y, n, out);
}
void sampleBilinearOpaque555(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBilinearOpaque<Fetch555>(s, x, y, n, out);
}
void sampleBilinearOpaque32(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBilinearOpaque<Fetch32>(s, x, y, n, out);
}
void sampleBilinear8(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBilinearAlpha<Fetch8>(s, x, y, n, out);
}
void sampleBilinear555(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBilinearAlpha<Fetch555>(s, x, y, n, out);
}
void sampleBilinear32(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBilinearAlpha<Fetch32>(s, x, y, n, out);
}
void sampleBest8(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBest<Fetch8>(s, x, y, n, out);
}
void sampleBest555(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBest<Fetch555>(s, x, y, n, out);
}
void sampleBest32(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    sampleBest<Fetch32>(s, x, y, n, out);
}

void sampleBox(const BitmapSampler& s, int32_t& x, int32_t& y, int32_t n, WidePixel* out)
{
    // sampleBest comes here only for 8-bit, 5-5-5 and 32-bit bitmaps, as kBest has no other
    // entries. The default reads 4 bytes a pixel, so a narrower format must not reach it.
    switch (s.bitmap ? s.bitmap->format : kBitmap32) {
    case kBitmap8Bit:
        sampleBoxOf<Fetch8>(s, x, y, n, out);
        return;
    case kBitmap555:
        sampleBoxOf<Fetch555>(s, x, y, n, out);
        return;
    default:
        sampleBoxOf<Fetch32>(s, x, y, n, out);
        return;
    }
}

// An unknown format gives null, which buildBitmapSource answers with a solid fill.
BitmapSamplerFn nearestSamplerFor(int32_t format) { return formatInTable(format) ? kNearest[format] : nullptr; }
BitmapSamplerFn bilinearOpaqueSamplerFor(int32_t format)
{
    return formatInTable(format) ? kBilinearOpaque[format] : nullptr;
}
BitmapSamplerFn bilinearSamplerFor(int32_t format) { return formatInTable(format) ? kBilinear[format] : nullptr; }
BitmapSamplerFn bestSamplerFor(int32_t format) { return formatInTable(format) ? kBest[format] : nullptr; }

BitmapCopierFn copierFor(int32_t targetFormat, int32_t bitmapFormat)
{
    if (!formatInTable(bitmapFormat))
        return nullptr;
    switch (targetFormat) {
    case kFormat8Bit:
        return kCopierRow<To8>[bitmapFormat];
    case kFormat555:
        return kCopierRow<To555>[bitmapFormat];
    case kFormat565:
        return kCopierRow<To565>[bitmapFormat];
    case kFormat32:
        return kCopierRow<To32>[bitmapFormat];
    default:
        return nullptr;
    }
}

} // namespace vx
