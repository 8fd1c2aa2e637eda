// The rasterizer against cairo, the same scenes drawn by both in one run at 1920x1080:
// 1,000 filled curved shapes at low quality (factor 1 against cairo without
// anti-aliasing) and high quality (factor 4 against cairo's fast 4x4 anti-aliasing),
// 1,000 stroked curves, and a full-frame linear and radial gradient. Each benchmark
// reports both times per frame and their ratio (ours / cairo).

#include "render/ColorSource.h"
#include "render/EdgeAllocator.h"
#include "render/EdgeBuilder.h"
#include "render/Gradient.h"
#include "render/Raster.h"
#include "render/Stroker.h"

#include "bench/support/SideBySide.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vx;
using Clock = std::chrono::steady_clock;

// Draws identical scenes with the project's rasterizer and with cairo and hands both draw
// callables to compareSideBySide. Scenes are lists of closed curved shapes from a seeded
// generator, or a gradient over the whole frame. On our side each shape becomes a colour source
// and an edge list, which are painted and then kept by OurFrame until end() has flushed the
// raster. On the cairo side the same coordinates become a path that is filled or stroked. Both
// frames live through all iterations of a benchmark, so buffers are reused and the final images
// can be saved.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// One closed shape of quadratic pieces in pixels (anchor, control pairs around a centre).
struct Shape {
    // All four vectors have the same length. The last control point belongs to the piece from the
    // last anchor back to anchor 0.
    std::vector<double> x, y, cx, cy; // anchor i, then control between anchor i and i + 1
    uint32_t argb;                    // not premultiplied
};

// The same seed gives the same shapes in every run, so times from different runs cover the same
// scene.
std::vector<Shape> makeShapes(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0, kWidth), uy(0, kHeight), ur(15, 110), jitter(0.7, 1.3);
    std::vector<Shape> shapes;
    for (int i = 0; i < count; ++i) {
        Shape s;
        double x0 = ux(rng), y0 = uy(rng), r = ur(rng);
        // Gives 5 to 8 anchors.
        int n = 5 + int(rng() % 4);
        for (int k = 0; k < n; ++k) {
            // Anchors sit at equal angles and each control point halfway to the next anchor. With
            // n = 5 and k = 0 the anchor is at 0 degrees and its control at 36.
            double a = 2 * M_PI * k / n, b = 2 * M_PI * (k + 0.5) / n;
            // Anchors lie at 0.7 to 1.3 times r and controls at 0.84 to 1.56 times r, which makes
            // the outlines bulge unevenly.
            double ra = r * jitter(rng), rb = r * jitter(rng) * 1.2;
            s.x.push_back(x0 + ra * std::cos(a));
            s.y.push_back(y0 + ra * std::sin(a));
            s.cx.push_back(x0 + rb * std::cos(b));
            s.cy.push_back(y0 + rb * std::sin(b));
        }
        // Shapes 0, 3, 6 and so on are half transparent, so both blending and plain opaque filling
        // are exercised.
        uint32_t alpha = (i % 3 == 0) ? 0x80 : 0xff;
        s.argb = (alpha << 24) | (rng() & 0xffffff);
        shapes.push_back(std::move(s));
    }
    return shapes;
}

// Scales each channel by alpha, rounding to nearest by adding 127 before dividing by 255. With
// alpha 0x80, a channel of 100 becomes (12800 + 127) / 255 = 50. The channels go in from the
// lowest byte up: blue, green, red, then alpha.
WidePixel premultiplied(uint32_t argb)
{
    uint32_t a = argb >> 24;
    auto ch = [&](int shift) { return uint16_t((((argb >> shift) & 0xff) * a + 127) / 255); };
    return WidePixel{ch(0), ch(8), ch(16), uint16_t(a)};
}

// Cairo takes colours that are not premultiplied and multiplies by alpha itself, so the raw
// channels are passed here, unlike in premultiplied().
void cairoColour(cairo_t* cr, uint32_t argb)
{
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
                          (argb >> 24) / 255.0);
}

// Quadratic to cubic for cairo.
void cairoQuad(cairo_t* cr, double x0, double y0, double cx, double cy, double x1, double y1)
{
    // Each cubic control lies two thirds of the way from an end point to the quadratic control,
    // which gives exactly the same curve. For x0 = 0, cx = 3, x1 = 6 the controls are at 2 and 4.
    // Cairo starts the curve at its current point, so the path must already be at (x0, y0).
    cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1),
                   y1 + 2.0 / 3 * (cy - y1), x1, y1);
}

// Our render target with everything a frame in progress needs. Calls go begin(), then painting,
// then end(). The surface points straight into pixels, so that vector must not be resized.
struct OurFrame {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xffffffffu);
    RasterSurface surface;
    Raster raster;
    EdgeAllocator allocator;
    std::vector<std::unique_ptr<ColorSource>> sources;
    std::vector<Edge*> lists;

    OurFrame()
    {
        surface.bits = reinterpret_cast<uint8_t*>(pixels.data());
        // The stride is in bytes: 1920 pixels of 4 bytes give 7680.
        surface.stride = kWidth * 4;
        surface.width = kWidth;
        surface.height = kHeight;
        surface.format = kFormat32;
    }
    // `clear` paints the frame white first, as cairo's frames of the same scene do.
    void begin(int factor, bool clear = true)
    {
        if (clear)
            std::fill(pixels.begin(), pixels.end(), 0xffffffffu);
        raster.setTarget(surface, nullptr, factor);
        raster.reset();
    }
    // Creates a source that the frame owns until end(). The returned pointer stays valid while
    // more sources are added, because a growing vector moves the unique_ptrs and not the objects
    // they hold.
    ColorSource* solid(uint32_t argb, uint32_t depth)
    {
        auto s = std::make_unique<ColorSource>(&raster);
        s->setType(kSourceSolid);
        s->colour = premultiplied(argb);
        // Only a fully opaque colour gets mode 0; any other alpha gets mode 1.
        s->mode = (argb >> 24) == 255 ? 0 : 1;
        s->depth = depth;
        sources.push_back(std::move(s));
        return sources.back().get();
    }
    void end()
    {
        // The flush comes before the edge lists and sources are released, since the raster was
        // given pointers to both.
        raster.flush();
        // Taken by reference, so freeList works on the stored head itself and not on a copy.
        for (Edge*& e : lists)
            allocator.freeList(e);
        lists.clear();
        sources.clear();
    }
};

inline Point at(double x, double y, int f) { return Point{int32_t(std::lround(x * f)), int32_t(std::lround(y * f))}; }

void drawOurFills(OurFrame& frame, const std::vector<Shape>& shapes, int factor)
{
    frame.begin(factor);
    uint32_t depth = 0;
    for (const Shape& s : shapes) {
        ColorSource* source = frame.solid(s.argb, depth++);
        Edge* head = nullptr;
        // The builder writes through the address of head, so head is only meaningful once the
        // curves have been added.
        EdgeBuilder builder(&frame.allocator, &head);
        builder.source1 = source;
        builder.eventKind = kEdgeEvenOdd;
        size_t n = s.x.size();
        for (size_t k = 0; k < n; ++k) {
            // Wraps to anchor 0 after the last piece, which closes the outline.
            size_t j = (k + 1) % n;
            builder.addCurve(Curve::makeCurve(at(s.x[k], s.y[k], factor), at(s.cx[k], s.cy[k], factor),
                                              at(s.x[j], s.y[j], factor)));
        }
        frame.raster.paintEdges(head, source, nullptr, nullptr);
        // The list is kept rather than freed here, because its edges must outlive the flush in
        // end().
        frame.lists.push_back(head);
    }
    frame.end();
}

void drawOurStrokes(OurFrame& frame, const std::vector<Shape>& shapes, int factor, int widthPx)
{
    frame.begin(factor);
    uint32_t depth = 0;
    for (const Shape& s : shapes) {
        ColorSource* source = frame.solid(s.argb, depth++);
        Edge* head = nullptr;
        Stroker stroker(&frame.allocator, &head, 0, 3 << 8, factor);
        // The width has to be in the same grid as the points: 3 pixels at factor 4 are 12 units.
        stroker.setLineStyle(widthPx * factor, source);
        size_t n = s.x.size();
        for (size_t k = 0; k < n; ++k) {
            size_t j = (k + 1) % n;
            stroker.addSegment(Curve::makeCurve(at(s.x[k], s.y[k], factor), at(s.cx[k], s.cy[k], factor),
                                                at(s.x[j], s.y[j], factor)));
        }
        // The path is finished before its edge list is handed to the raster.
        stroker.finishPath();
        frame.raster.paintEdges(head, source, nullptr, nullptr);
        frame.lists.push_back(head);
    }
    frame.end();
}

// A cairo target of the same size. The surface must be declared before the context, since members
// are initialized in that order and cr is created from surface.
struct CairoFrame {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    ~CairoFrame()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void clear()
    {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
};

// Leaves the closed outline as the current path for a following fill or stroke. The initial move
// sets the current point that cairoQuad relies on. The last curve already ends at anchor 0, and
// closing there makes a stroke join its ends instead of capping them.
void cairoShapePath(cairo_t* cr, const Shape& s)
{
    size_t n = s.x.size();
    cairo_move_to(cr, s.x[0], s.y[0]);
    for (size_t k = 0; k < n; ++k) {
        size_t j = (k + 1) % n;
        cairoQuad(cr, s.x[k], s.y[k], s.cx[k], s.cy[k], s.x[j], s.y[j]);
    }
    cairo_close_path(cr);
}

void drawCairoFills(CairoFrame& frame, const std::vector<Shape>& shapes, cairo_antialias_t aa)
{
    frame.clear();
    cairo_set_antialias(frame.cr, aa);
    cairo_set_fill_rule(frame.cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (const Shape& s : shapes) {
        cairoShapePath(frame.cr, s);
        cairoColour(frame.cr, s.argb);
        // cairo_fill also clears the path, so the next shape starts from an empty one.
        // cairo_stroke does the same for the strokes.
        cairo_fill(frame.cr);
    }
    // Makes cairo finish any pending drawing, so that it falls within this frame.
    cairo_surface_flush(frame.surface);
}

void drawCairoStrokes(CairoFrame& frame, const std::vector<Shape>& shapes, cairo_antialias_t aa, int widthPx)
{
    frame.clear();
    cairo_set_antialias(frame.cr, aa);
    // The width stays in pixels, because cairo is given unscaled coordinates.
    cairo_set_line_width(frame.cr, widthPx);
    cairo_set_line_join(frame.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(frame.cr, CAIRO_LINE_CAP_ROUND);
    for (const Shape& s : shapes) {
        cairoShapePath(frame.cr, s);
        cairoColour(frame.cr, s.argb);
        cairo_stroke(frame.cr);
    }
    cairo_surface_flush(frame.surface);
}

// With VX_BENCH_PNG_DIR set, the last frames of both renderers are written there as PNG
// files for looking at them side by side.
void savePngs(const benchmark::State& state, const std::string& name, OurFrame& ours, CairoFrame& cairo)
{
    const char* dir = std::getenv("VX_BENCH_PNG_DIR");
    if (!dir)
        return;
    // The benchmark argument goes into the name, so the runs do not overwrite each other: fills
    // with argument 4 gives fills_4_ours.png and fills_4_cairo.png.
    std::string base = std::string(dir) + "/" + name + "_" + std::to_string(state.range(0));
    // Wraps our pixels without copying them, so they must stay alive until the surface is
    // destroyed. The RGB24 format ignores the top byte of each pixel.
    cairo_surface_t* mine = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(ours.pixels.data()),
                                                                CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    cairo_surface_write_to_png(mine, (base + "_ours.png").c_str());
    cairo_surface_destroy(mine);
    cairo_surface_write_to_png(cairo.surface, (base + "_cairo.png").c_str());
}

template <typename Ours, typename Theirs>
void compare(benchmark::State& state, Ours ours, Theirs theirs)
{
    compareSideBySide(state, ours, theirs, "cairo");
}

void BM_Fills(benchmark::State& state)
{
    const int factor = int(state.range(0));
    // Being static, the shapes are built once and shared by both quality levels.
    static const std::vector<Shape> shapes = makeShapes(1000, 1);
    OurFrame ours;
    CairoFrame cairo;
    cairo_antialias_t aa = factor == 1 ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_FAST;
    compare(state, [&] { drawOurFills(ours, shapes, factor); }, [&] { drawCairoFills(cairo, shapes, aa); });
    savePngs(state, "fills", ours, cairo);
}

void BM_Strokes(benchmark::State& state)
{
    const int factor = int(state.range(0));
    static const std::vector<Shape> shapes = makeShapes(1000, 2);
    OurFrame ours;
    CairoFrame cairo;
    cairo_antialias_t aa = factor == 1 ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_FAST;
    compare(state, [&] { drawOurStrokes(ours, shapes, factor, 3); },
            [&] { drawCairoStrokes(cairo, shapes, aa, 3); });
    savePngs(state, "strokes", ours, cairo);
}

void BM_Gradient(benchmark::State& state)
{
    // Here the argument picks the gradient kind, 0 for linear and 1 for radial, and not the
    // quality factor.
    const bool radial = state.range(0) != 0;
    OurFrame ours;
    CairoFrame cairo;
    GradientRecord stops;
    stops.count = 3;
    stops.ratios[0] = 0;
    // Ratios run from 0 to 255, while cairo's offsets run from 0 to 1, so the middle stop is 128 /
    // 255 on the other side.
    stops.ratios[1] = 128;
    stops.ratios[2] = 255;
    stops.colours[0] = {255, 0, 0, 255};
    stops.colours[1] = {0, 255, 0, 255};
    stops.colours[2] = {0, 0, 255, 255};
    auto ourFrame = [&] {
        // The gradient covers the whole frame, and neither side clears first.
        ours.begin(1, false);
        auto source = std::make_unique<ColorSource>(&ours.raster);
        source->setType(kSourceGradient);
        GradientFill& g = *source->gradient;
        g.kind = radial ? kGradientRadial : kGradientLinear;
        g.gradient = stops;
        // The gradient square spans the frame's width, centred.
        Matrix m = Matrix::identity(false);
        // Gives 3840, a scale of 3840 / 65536. A square 32768 units wide then covers 32768 * 3840
        // / 65536 = 1920 pixels.
        m.a = m.d = int32_t(int64_t(kWidth) * 65536 / 32768);
        m.tx = kWidth / 2;
        m.ty = kHeight / 2;
        g.setMatrix(m);
        Edge* head = nullptr;
        EdgeBuilder builder(&ours.allocator, &head);
        builder.source1 = source.get();
        builder.eventKind = kEdgeEvenOdd;
        // The left and right sides are enough to bound every row, so no horizontal edges are
        // added.
        builder.addLine(Point{0, 0}, Point{0, kHeight});
        builder.addLine(Point{kWidth, 0}, Point{kWidth, kHeight});
        ours.raster.paintEdges(head, source.get(), nullptr, nullptr);
        ours.lists.push_back(head);
        // Moving the unique_ptr leaves the source at the same address, so the pointer given to
        // paintEdges stays good until end() has flushed.
        ours.sources.push_back(std::move(source));
        ours.end();
    };
    auto cairoFrame = [&] {
        // The radial gradient reaches its last stop 960 pixels from the centre and the linear one
        // at the right edge, to match the matrix on our side.
        cairo_pattern_t* p = radial ? cairo_pattern_create_radial(kWidth / 2.0, kHeight / 2.0, 0, kWidth / 2.0,
                                                                  kHeight / 2.0, kWidth / 2.0)
                                    : cairo_pattern_create_linear(0, 0, kWidth, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(p, 128 / 255.0, 0, 1, 0);
        cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
        cairo_set_antialias(cairo.cr, CAIRO_ANTIALIAS_NONE);
        cairo_rectangle(cairo.cr, 0, 0, kWidth, kHeight);
        cairo_set_source(cairo.cr, p);
        cairo_fill(cairo.cr);
        // The context holds its own reference to the pattern, so releasing ours here is fine.
        cairo_pattern_destroy(p);
        cairo_surface_flush(cairo.surface);
    };
    compare(state, ourFrame, cairoFrame);
    savePngs(state, "gradient", ours, cairo);
}

} // namespace

// The argument is the quality factor. The iteration count is fixed at 8 instead of being chosen by
// the library.
BENCHMARK(BM_Fills)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Strokes)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Gradient)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

BENCHMARK_MAIN();
