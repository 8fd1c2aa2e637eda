// The gradient spans that store packed ramp entries straight into 32-bit rows and copy
// a row down when every row of a linear fill is alike must give exactly the pixels of
// the plain path: each pixel's ramp index walked along its 224-pixel chunk, turned into
// a wide pixel and stored by the target's span writer. Random fills (kinds, matrices,
// spreads, interpolation, focal ratios, translucent stops) are drawn through the raster
// and compared with that plain path computed here.

#include "render/Blend.h"
#include "render/EdgeAllocator.h"
#include "render/Gradient.h"

#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace vx {
namespace {

// The plain per-pixel walks: one index per pixel from the chunk's first pixel on.
std::vector<int32_t> plainIndices(const GradientFill& fill, int32_t x0, int32_t y, int32_t n)
{
    std::vector<int32_t> out(static_cast<size_t>(n));
    // The shifts run on unsigned values because left-shifting a negative column or row is not
    // defined in older C++. The result is a 24.8 position.
    Point g = Matrix::transformPoint(fill.inverse, Point{int32_t(uint32_t(x0) << 8), int32_t(uint32_t(y) << 8)});
    // A pixel is 256 units in 24.8, so the 16.16 matrix entry is divided by 256: 0x10000 gives a
    // step of 256.
    int32_t stepX = fill.inverse.a >> 8, stepY = fill.inverse.b >> 8;
    if (fill.kind == kGradientLinear) {
        int32_t gx = g.x;
        for (int32_t i = 0; i < n; ++i) {
            // The square runs from -0x400000 to 0x400000, which the shift turns into -128..128 and
            // the offset into entries 0..256.
            out[size_t(i)] = Gradient::spread((gx >> 15) + 128, fill.flags);
            gx = int32_t(uint32_t(gx) + uint32_t(stepX));
        }
    } else if (fill.kind == kGradientRadial) {
        // The last squares are capped at 65535, so climbing to entry 256 takes a squared distance
        // of at least 65536.
        static const auto squares = [] {
            std::vector<uint32_t> v(258);
            for (uint32_t k = 0; k < 258; ++k)
                v[k] = std::min<uint32_t>(k * k, 65535);
            return v;
        }();
        int32_t index = std::min(Point::length(g) >> 14, int32_t(256)), change = 0;
        int32_t gx = g.x, gy = g.y;
        for (int32_t i = 0; i < n; ++i) {
            // Each term can reach 2^34, so the squares need 64 bits.
            int64_t ax = gx >> 14, ay = gy >> 14;
            uint64_t f = uint64_t(ax * ax) + uint64_t(ay * ay);
            // The search starts from the last index plus its last change, and that start can
            // decide the result. A squared distance of 100 stops at 9 when climbing, since 100 is
            // not above squares[10], but at 10 when descending. The walk must therefore begin at
            // the same pixel as the raster's.
            int32_t k = std::clamp(index + change, 0, 256);
            while (k > 0 && f < squares[size_t(k)])
                --k;
            while (k < 256 && f > squares[size_t(k) + 1])
                ++k;
            change = k - index;
            index = k;
            out[size_t(i)] = k;
            gx = int32_t(uint32_t(gx) + uint32_t(stepX));
            gy = int32_t(uint32_t(gy) + uint32_t(stepY));
        }
    } else {
        // Keeping the focus inside the circle keeps 1 - e * e above zero; a ratio of -256 would
        // otherwise divide by zero below.
        double e = double(std::clamp<int32_t>(fill.focal, -255, 255)) / 256.0;
        double gs = 1.0 / (1.0 - e * e);
        double X = double(g.x) / 4194304.0 - e, Y = double(g.y) / 4194304.0;
        double u = double(fill.inverse.a) / 1073741824.0, v = double(fill.inverse.b) / 1073741824.0;
        // The ramp position is o + sqrt(t). Along a row o is linear and t quadratic, so o advances
        // by B, t by its first difference E, and E by the constant second difference C.
        double o = e * gs * X, t = gs * (X * X + Y * Y) + o * o, B = u * e * gs;
        double E = 2 * gs * (u * X + v * Y) + gs * (u * u + v * v) + 2 * o * B + B * B;
        double C = 2 * B * B + 2 * gs * (u * u + v * v);
        double D = std::sqrt(std::max(t, 0.0));
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) {
                double tt = std::max(t, 0.0);
                // A fresh root is taken while bit 4 of the remaining count is set, for example
                // with 31 to 16 pixels left. Elsewhere the previous root is refined, so the
                // rounding depends on the chunk's length as well as on the pixel.
                if (((n - i) & 16) || D <= 0) {
                    D = std::sqrt(tt);
                } else {
                    // Two Newton steps: for a target of 9 and an old root of 2 they give 3.25,
                    // then about 3.01.
                    D = (D + tt / D) / 2;
                    D = (D + tt / D) / 2;
                }
            }
            double r = (D + o) * 256.0;
            // The comparison fails only for NaN, which becomes entry 256. The clamp comes before
            // the conversion because a double outside the int range has no defined result.
            int32_t k = r == r ? int32_t(std::nearbyint(std::clamp(r, -1.0e9, 1.0e9))) : 256;
            out[size_t(i)] = Gradient::spread(std::clamp(k, -0x40000000, 0x3fffffff), fill.flags);
            o += B;
            t += E;
            E += C;
        }
    }
    return out;
}

struct Case {
    int width, height, factor;
    uint8_t format, ditherMode;
    int32_t x0, x1;         // the gradient rectangle's columns (all rows)
    // Left at zero, the block's row range is empty and the gradient spans stay whole.
    int32_t blockX0 = 0, blockX1 = 0, blockY0 = 0, blockY1 = 0; // an opaque rectangle above it
};


// What the plain path stores: each span in chunks of 224 pixels, through the format's
// span writer (over the destination for a translucent fill).
std::vector<uint8_t> expectedImage(const Case& c, const GradientFill& fill, bool opaque, std::vector<uint8_t> image,
                                   int stride)
{
    SpanTarget t;
    t.format = c.format;
    t.ditherMode = c.ditherMode;
    t.paletteColours = test::GreyPalette::get().colours;
    t.inverseTable = test::GreyPalette::get().inverse;
    t.rowWidth = c.width;
    t.selectRoutines(true);
    for (int32_t y = 0; y < c.height; ++y) {
        t.row = image.data() + size_t(y) * size_t(stride);
        t.rowY = y;
        // A block splits its rows into two spans, and the right one starts a new walk at blockX1.
        // Walking on from x0 could give other radial or focal indices.
        std::vector<std::pair<int32_t, int32_t>> spans{{c.x0, c.x1}};
        if (y >= c.blockY0 && y < c.blockY1)
            spans = {{c.x0, c.blockX0}, {c.blockX1, c.x1}};
        for (auto [s0, s1] : spans) {
            for (int32_t x = s0; x < s1; x += kSpanChunk) {
                int32_t n = std::min<int32_t>(s1 - x, kSpanChunk);
                std::vector<int32_t> idx = plainIndices(fill, x, y, n);
                std::vector<WidePixel> px(static_cast<size_t>(n));
                for (int32_t i = 0; i < n; ++i)
                    px[size_t(i)] = widePixelFromArgb(fill.ramp[idx[size_t(i)]]);
                // The destination is read before anything is written to this chunk, and the blend
                // leaves its result in dest.
                if (!opaque) {
                    std::vector<WidePixel> dest(static_cast<size_t>(n));
                    t.readSpan(t, x, x + n, dest.data());
                    sourceOverSpan(px.data(), dest.data(), n);
                    px = dest;
                }
                t.writeSpan(t, x, x + n, px.data());
            }
        }
    }
    return image;
}

TEST(GradientFastPath, SpansEqualThePlainPerPixelPath)
{
    // The fixed seed makes each round repeatable, so the round number in a failure message
    // identifies the case.
    std::mt19937 rng(20261214);
    auto rnd = [&](int n) { return int(rng() % uint32_t(n)); };
    const uint8_t formats[] = {kFormat32, kFormat32Alpha, kFormat24, kFormat565, kFormat555, kFormat8Bit};
    int copiedCases = 0;
    for (int round = 0; round < 400; ++round) {
        Case c;
        c.width = 1 + rnd(700);
        c.height = 1 + rnd(10);
        c.factor = rnd(3) == 0 ? 4 : 1;
        c.format = formats[rnd(6)];
        c.ditherMode = uint8_t(rnd(2));
        c.x0 = rnd(c.width);
        c.x1 = c.x0 + 1 + rnd(c.width - c.x0);
        // Three columns leave at least one gradient column on either side of the block: x0 = 0 and
        // x1 = 3 force columns 1..2. A narrower rectangle would call rnd(0), a remainder by zero.
        if (c.x1 - c.x0 >= 3 && c.height >= 3 && rnd(2)) {
            c.blockX0 = c.x0 + 1 + rnd(c.x1 - c.x0 - 2);
            c.blockX1 = c.blockX0 + 1 + rnd(c.x1 - c.blockX0 - 1);
            c.blockY0 = rnd(c.height);
            c.blockY1 = c.blockY0 + 1 + rnd(c.height - c.blockY0);
        }
        SCOPED_TRACE(testing::Message() << "round " << round);

        test::ByteCanvas canvas(c.width, c.height, c.format, rng);
        const int stride = canvas.stride;
        std::vector<uint8_t>& pixels = canvas.pixels;
        // Saved before painting, as translucent fills blend over these bytes and pixels outside
        // the rectangle must keep them.
        const std::vector<uint8_t> before = pixels;
        Raster raster;
        raster.destValid = 1;
        raster.ditherMode = c.ditherMode;
        raster.setTarget(canvas.surface, nullptr, c.factor);
        raster.reset();

        ColorSource source(&raster);
        source.setType(kSourceGradient);
        GradientFill& fill = *source.gradient;
        // Linear is listed twice, so about half the rounds can reach the row copy.
        const int32_t kinds[] = {kGradientLinear, kGradientLinear, kGradientRadial, kGradientFocal};
        fill.kind = kinds[rnd(4)];
        fill.flags = uint8_t(rnd(16));
        fill.focal = int16_t(rnd(512) - 256);
        fill.gradient.count = uint8_t(1 + rnd(6));
        bool opaque = rnd(4) != 0;
        // Ratios never decrease and stop at 255, so neighbouring stops may share one.
        for (int k = 0, ratio = 0; k < fill.gradient.count; ++k) {
            ratio = std::min(255, ratio + rnd(100));
            fill.gradient.ratios[k] = uint8_t(ratio);
            fill.gradient.colours[k] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()),
                                        uint8_t(opaque ? 255 : rng())};
        }
        Matrix m = Matrix::identity(false);
        // The 32768-unit square becomes 64 to 2048 pixels wide before the factor of 1 to 2.98 is
        // applied.
        double scale = std::ldexp(1.0, -4 - rnd(6)) * (1 + rnd(100) / 50.0);
        double angle = rnd(3) == 0 ? 0.0 : rnd(6283) / 1000.0;
        m.a = int32_t(scale * std::cos(angle) * 65536) * (rnd(5) == 0 ? -1 : 1);
        m.b = int32_t(scale * std::sin(angle) * 65536);
        m.c = rnd(3) == 0 ? 0 : int32_t(-scale * std::sin(angle) * 65536); // 0: every row alike
        m.d = int32_t(scale * (0.5 + rnd(100) / 50.0) * 65536);
        m.tx = rnd(c.width * 2) - c.width / 2;
        m.ty = rnd(c.height * 2) - c.height / 2;
        fill.setMatrix(m);
        source.mode = opaque ? 0 : 1;
        source.depth = 0;

        test::EdgeList edges;
        const int f = c.factor;
        // Edges are given in sub-pixels, while the gradient matrix stays in whole pixels for
        // either factor.
        edges.rect(c.x0 * f, 0, c.x1 * f, c.height * f, &source);
        raster.paintEdges(edges.head, &source, nullptr, nullptr);
        std::unique_ptr<ColorSource> blocker;
        test::EdgeList blockEdges;
        if (c.blockX1 > c.blockX0) {
            blocker = test::solidSource(raster, 0xff123456u, 1);
            blockEdges.rect(c.blockX0 * f, c.blockY0 * f, c.blockX1 * f, c.blockY1 * f, blocker.get());
            raster.paintEdges(blockEdges.head, blocker.get(), nullptr, nullptr);
        }
        ASSERT_NE(fill.ramp, nullptr);
        copiedCases += fill.rowsRepeat() && opaque && c.height > 1;
        // The copy holds the ramp's pointer, not its entries, so the ramp must still exist when
        // expectedImage reads it after the flush.
        const GradientFill reference = fill;
        raster.flush();

        std::vector<uint8_t> want = expectedImage(c, reference, opaque, before, stride);
        const int bytes = bitsPerPixel(c.format) / 8;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                if (y >= c.blockY0 && y < c.blockY1 && x >= c.blockX0 && x < c.blockX1)
                    continue; // the blocker's own colour is not the gradient's concern
                size_t at = size_t(y) * size_t(stride) + size_t(x) * size_t(bytes);
                // The loop also visits columns outside x0..x1, so a fill that spills over its
                // rectangle fails here.
                ASSERT_TRUE(std::equal(want.begin() + ptrdiff_t(at), want.begin() + ptrdiff_t(at) + bytes,
                                       pixels.begin() + ptrdiff_t(at)))
                    << "pixel " << x << "," << y << " kind " << fill.kind << " flags " << int(fill.flags)
                    << " format " << int(c.format) << " factor " << c.factor;
            }
        }
    }
    // Roughly 75 rounds should qualify: half are linear, three quarters opaque, nine tenths have
    // several rows, and m.c is zero in about five ninths, either directly or through a zero angle.
    EXPECT_GT(copiedCases, 40); // the row copy was exercised
}

} // namespace
} // namespace vx
