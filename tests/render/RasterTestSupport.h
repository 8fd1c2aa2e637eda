#pragma once

#include "render/ColorSource.h"
#include "render/Edge.h"
#include "render/PixelFormat.h"
#include "render/Raster.h"
#include "tools/headless/PngWriter.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vx::test {

// A 32-bit (or other format) pixel buffer with a raster over it.
struct Canvas {
    int width, height;
    std::vector<uint32_t> pixels;
    RasterSurface surface;
    Raster raster;

    Canvas(int w, int h, uint32_t fill = 0xffffffffu, uint8_t format = kFormat32Alpha)
        : width(w), height(h), pixels(size_t(w) * h, fill)
    {
        surface.bits = reinterpret_cast<uint8_t*>(pixels.data());
        surface.stride = w * 4;
        surface.width = w;
        surface.height = h;
        surface.format = format;
        raster.destValid = 1;
    }
    void begin(int factor)
    {
        raster.setTarget(surface, nullptr, factor);
        raster.reset();
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Owns edges and builds them top-down like the edge builder does.
struct EdgeList {
    std::deque<Edge> store;
    Edge* head = nullptr;

    Edge& add(int x0, int y0, int x1, int y1, ColorSource* s1, uint8_t kind = kEdgeEvenOdd,
              ColorSource* s2 = nullptr)
    {
        Edge& e = store.emplace_back();
        e.direction = 1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            e.direction = -1;
        }
        e.x0 = int16_t(x0);
        e.y0 = int16_t(y0);
        e.x1 = int16_t(x1);
        e.y1 = int16_t(y1);
        e.cx = int16_t((x0 + x1) / 2);
        e.cy = int16_t((y0 + y1) / 2);
        e.straight = 1;
        e.eventKind = kind;
        e.source1 = s1;
        e.source2 = s2;
        e.next = head;
        head = &e;
        return e;
    }
    // A closed axis-aligned rectangle (two vertical edges).
    void rect(int x0, int y0, int x1, int y1, ColorSource* s, uint8_t kind = kEdgeEvenOdd)
    {
        add(x0, y1, x0, y0, s, kind);
        add(x1, y0, x1, y1, s, kind);
    }
};

inline std::unique_ptr<ColorSource> solidSource(Raster& r, uint32_t argb, uint32_t depth = 0)
{
    auto s = std::make_unique<ColorSource>(&r);
    s->setType(kSourceSolid);
    s->colour = widePixelFromArgb(argb);
    s->mode = (argb >> 24) == 255 ? 0 : 1;
    s->depth = depth;
    return s;
}

// A grey palette with its inverse colour table, for 8-bit and smaller targets.
struct GreyPalette {
    uint32_t colours[256];
    uint8_t inverse[4096];

    GreyPalette()
    {
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xff000000u | uint32_t(i) * 0x010101u;
        for (int cell = 0; cell < 4096; ++cell)
            inverse[cell] =
                uint8_t((((cell >> 8) & 15) * 17 * 3 + ((cell >> 4) & 15) * 17 * 6 + (cell & 15) * 17) / 10);
    }
    static const GreyPalette& get()
    {
        static const GreyPalette palette;
        return palette;
    }
};

// Rows of any format filled with bytes from `nextByte`, with a surface over them that
// uses the grey palette.
struct ByteCanvas {
    int32_t stride;
    std::vector<uint8_t> pixels;
    RasterSurface surface;

    template <typename NextByte>
    ByteCanvas(int width, int height, uint8_t format, NextByte&& nextByte)
        : stride((width * bitsPerPixel(format) / 8 + 3) & ~3), pixels(size_t(stride) * size_t(height))
    {
        for (auto& b : pixels)
            b = uint8_t(nextByte());
        surface.bits = pixels.data();
        surface.stride = stride;
        surface.width = width;
        surface.height = height;
        surface.format = format;
        surface.paletteColours = GreyPalette::get().colours;
        surface.inverseTable = GreyPalette::get().inverse;
    }
};

// Writes a 32-bit buffer as an RGBA PNG (for looking at test output).
inline bool writePng(const std::string& path, const uint32_t* pixels, int width, int height)
{
    return writePngFile(path, pixels, width, height, true);
}

} // namespace vx::test
