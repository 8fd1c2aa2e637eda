// Arbitrary paths built into edges (fills and strokes) and scan-converted at all three
// supersampling factors into targets of several pixel formats.

#include "render/ColorSource.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Gradient.h"
#include "render/Raster.h"
#include "render/Stroker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vx;

// p and n move together, so p never passes the end of the input.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte()
    {
        // An exhausted input goes on yielding zeros, so a path begun on the last bytes still
        // completes with its remaining fields 0.
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    int32_t coord(int32_t scale)
    {
        // The quarter of the values from -16384 to -1 goes far out and ignores the scale: -16384
        // becomes -114688. The rest fold into -159..159 first, so 1000 at scale 4 gives 1000 % 160
        // = 40, then 160.
        int16_t v = int16_t(byte() | (byte() << 8));
        // Mostly small coordinates on the canvas, sometimes far outside the 16-bit range.
        if ((v & 0xC000) == 0xC000)
            return int32_t(v) * 7;
        return (int32_t(v) % 160) * scale;
    }
    bool empty() const { return n == 0; }
};

constexpr int kWidth = 96;
constexpr int kHeight = 64;

struct Palette {
    uint32_t colours[256];
    uint8_t inverse[4096];
    Palette()
    {
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xff000000u | uint32_t(i) * 0x010101u;
        // The top four bits of the 12-bit index pick a grey: 0xA37 gives 10 * 17 = 170, whose
        // colour is 0xffaaaaaa.
        for (int c = 0; c < 4096; ++c)
            inverse[c] = uint8_t((c >> 8) * 17);
    }
};

// Draws the scene coded in data and returns the whole buffer. Neither splitRuns nor repeatRows
// alters what is read from the input, so calls that differ only in them draw the same paths and
// can be compared pixel for pixel.
std::vector<uint32_t> runOnce(const uint8_t* data, size_t size, int factor, uint8_t format, bool splitRuns,
                              bool repeatRows = true)
{
    static Palette palette;
    Reader in{data, size};
    // Four bytes a pixel whatever the format, to match the stride; the narrower formats need only
    // part of each row.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xff808080u);
    RasterSurface surface;
    surface.bits = reinterpret_cast<uint8_t*>(pixels.data());
    surface.width = kWidth;
    surface.height = kHeight;
    surface.format = format;
    surface.stride = kWidth * 4;
    surface.paletteColours = palette.colours;
    surface.inverseTable = palette.inverse;
    surface.bottomUp = (in.byte() & 1) != 0;

    Raster raster;
    raster.splitRunsPerSubRow = splitRuns;
    raster.repeatRows = repeatRows;
    raster.ditherMode = uint8_t(in.byte() % 3);
    raster.solidDither = uint8_t(in.byte() % 3);
    raster.destValid = 1;
    Rect clip;
    // The ranges cannot cross: the low corner reaches at most 39, 29 and the high corner at least
    // 57, 35, so the clip is never empty.
    clip.set(int32_t(in.byte() % 40), int32_t(in.byte() % 30), kWidth - int32_t(in.byte() % 40),
             kHeight - int32_t(in.byte() % 30));
    raster.setTarget(surface, &clip, factor, 7 + (in.byte() & 1));
    raster.reset();

    EdgeAllocator allocator;
    // Edges and raster work with raw pointers to these sources, so each is kept until after the
    // flush; held by unique_ptr, they stay put when the vector grows.
    std::vector<std::unique_ptr<ColorSource>> sources;
    std::vector<Edge*> lists;
    Point pen{0, 0};
    while (!in.empty() && lists.size() < 24) {
        // One byte steers the path: 0x80 stroke or fill, 0x10 gradient or solid, 0x20 and 0x40 the
        // gradient kind. The low bits also feed the fill's settings: 0x50 is a focal gradient fill
        // with event kind 40 % 3 = 1.
        uint8_t op = in.byte();
        auto source = std::make_unique<ColorSource>(&raster);
        bool gradient = (op & 0x10) != 0;
        source->setType(gradient ? kSourceGradient : kSourceSolid);
        uint8_t alpha = in.byte();
        uint8_t shade = in.byte();
        // Colours are premultiplied, so none exceeds alpha: shade 200 at alpha 128 gives 100, 27
        // and 50.
        source->colour = WidePixel{uint16_t((shade * alpha) / 255), uint16_t(((255 - shade) * alpha) / 255),
                                   uint16_t((shade / 2 * alpha) / 255), alpha};
        source->mode = alpha == 255 ? 0 : 1;
        source->depth = uint32_t(lists.size());
        if (gradient && source->gradient) {
            GradientFill& g = *source->gradient;
            g.kind = (op & 0x20) ? kGradientLinear : ((op & 0x40) ? kGradientFocal : kGradientRadial);
            g.flags = in.byte();
            g.focal = int16_t(int8_t(in.byte()) * 2);
            // The count, 0 to 19, is drawn independently of the stops, which are all filled below.
            g.gradient.count = uint8_t(in.byte() % 20);
            for (int i = 0; i < GradientRecord::kMaxStops; ++i) {
                g.gradient.ratios[i] = uint8_t(i * 16);
                g.gradient.colours[i] = {in.byte(), in.byte(), in.byte(), in.byte()};
            }
            Matrix m = Matrix::identity(false);
            // Zero bytes make all four terms 0, a matrix without an inverse, which setMatrix gets
            // as well.
            m.a = int32_t(in.byte()) << 8;
            m.b = int32_t(int8_t(in.byte())) << 8;
            m.c = int32_t(int8_t(in.byte())) << 8;
            m.d = int32_t(in.byte()) << 8;
            m.tx = in.coord(factor);
            m.ty = in.coord(factor);
            g.setMatrix(m);
        }
        Edge* head = nullptr;
        int segments = 1 + in.byte() % 12;
        if (op & 0x80) {
            uint16_t flags = uint16_t(in.byte() | (in.byte() << 8));
            Stroker stroker(&allocator, &head, flags, uint16_t(in.byte() << 4), factor, 8);
            stroker.setLineStyle(in.byte() % 64, source.get());
            for (int i = 0; i < segments; ++i) {
                Point to{in.coord(factor), in.coord(factor)};
                if (in.byte() & 1)
                    stroker.addSegment(Curve::makeLine(pen, to));
                else
                    stroker.addSegment(Curve::makeCurve(pen, Point{in.coord(factor), in.coord(factor)}, to));
                pen = to;
            }
            stroker.finishPath();
        } else {
            EdgeBuilder builder(&allocator, &head, 7 + (op & 1));
            builder.source1 = source.get();
            builder.eventKind = uint8_t((op >> 1) % 3);
            Point start = pen;
            for (int i = 0; i < segments; ++i) {
                // The last segment returns to the start, so a fill is closed and leaves the pen
                // where it was; strokes stay open and move it on.
                Point to = i + 1 == segments ? start : Point{in.coord(factor), in.coord(factor)};
                if (in.byte() & 1)
                    builder.addCurve(Curve::makeLine(pen, to));
                else
                    builder.addCurve(Curve::makeCurve(pen, Point{in.coord(factor), in.coord(factor)}, to));
                pen = to;
            }
        }
        raster.paintEdges(head, source.get(), nullptr, nullptr);
        lists.push_back(head);
        sources.push_back(std::move(source));
    }
    // Flushed before the edges are freed and the pixels returned.
    raster.flush();
    for (Edge*& head : lists)
        allocator.freeList(head);
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // One-byte elements make sizeof the number of formats: a first byte of 10 picks index 2,
    // kFormat565.
    static const uint8_t kFormats[] = {kFormat32Alpha, kFormat32, kFormat565, kFormat555, kFormat24,
                                       kFormat8Bit,    kFormat4Bit, kFormat1Bit};
    uint8_t format = kFormats[data[0] % sizeof kFormats];
    for (int factor : {1, 2, 4}) {
        // The reference for this factor; each factor draws once more with one switch changed, six
        // renders per input.
        std::vector<uint32_t> merged = runOnce(data + 1, size - 1, factor, format, false);
        // Supersampled rows give the same pixels whether their coverage runs are split
        // per sub-row or merged from the sub-rows' spans.
        if (factor > 1 && runOnce(data + 1, size - 1, factor, format, true) != merged)
            std::abort();
        // Full-pixel rows copied from the row above come out as walking them does.
        if (factor == 1 && runOnce(data + 1, size - 1, factor, format, false, false) != merged)
            std::abort();
    }
    return 0;
}
