#pragma once
// Building blocks of the stage test movies: shapes in pixel coordinates, fills,
// placements and a 100 x 80 pixel movie with a white background.

#include <optional>
#include <utility>
#include <vector>

#include "tools/writer/MorphRecords.h"
#include "tools/writer/MovieWriter.h"

namespace vx {

constexpr int32_t kTw = 20; // twips per pixel

inline ShapeRecordSpec moveTo(int32_t x, int32_t y, std::optional<uint32_t> fill0, std::optional<uint32_t> fill1,
                       std::optional<uint32_t> line = {})
{
    ShapeRecordSpec r;
    r.moveTo = std::make_pair(x, y);
    r.fill0 = fill0;
    r.fill1 = fill1;
    r.line = line;
    return r;
}

// A closed rectangle path in pixels, drawn clockwise.
inline void rectPath(std::vector<ShapeRecordSpec>& out, int x0, int y0, int x1, int y1, uint32_t fill,
              std::optional<uint32_t> line = {})
{
    out.push_back(moveTo(x0 * kTw, y0 * kTw, std::nullopt, fill, line));
    out.push_back(ShapeRecordSpec::straight((x1 - x0) * kTw, 0));
    out.push_back(ShapeRecordSpec::straight(0, (y1 - y0) * kTw));
    out.push_back(ShapeRecordSpec::straight((x0 - x1) * kTw, 0));
    out.push_back(ShapeRecordSpec::straight(0, (y0 - y1) * kTw));
}

// A circle of four quadratic arcs per quadrant pair (eight curves), centre and radius in pixels.
inline void circlePath(std::vector<ShapeRecordSpec>& out, int cx, int cy, int r, uint32_t fill,
                std::optional<uint32_t> line = {})
{
    const int32_t R = r * kTw;
    const int32_t k = R * 414 / 1000; // tan(22.5 degrees)
    const int32_t m = R * 707 / 1000;
    out.push_back(moveTo(cx * kTw + R, cy * kTw, std::nullopt, fill, line));
    const int32_t pts[8][2] = {{R, 0}, {m, m}, {0, R}, {-m, m}, {-R, 0}, {-m, -m}, {0, -R}, {m, -m}};
    for (int i = 0; i < 8; ++i) {
        const int32_t* a = pts[i];
        const int32_t* b = pts[(i + 1) % 8];
        // The control point is where the tangents at both ends meet.
        const int32_t tx = a[0] - a[1] * k / R;
        const int32_t ty = a[1] + a[0] * k / R;
        out.push_back(ShapeRecordSpec::curve(tx - a[0], ty - a[1], b[0] - tx, b[1] - ty));
    }
}

inline FillStyleSpec solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    FillStyleSpec f;
    f.color = {r, g, b, a};
    return f;
}

// A gradient fill (0x10 linear, 0x12 radial) spanning a square of `size` pixels at (x, y).
inline FillStyleSpec gradient(uint8_t type, int x, int y, int size, std::vector<std::pair<uint8_t, RgbaColor>> stops,
                       uint8_t modes = 0)
{
    FillStyleSpec f;
    f.type = type;
    ByteWriter w;
    MatrixRecord m;
    m.hasScale = true;
    m.scaleX = m.scaleY = size * kTw * 2; // the gradient square is 32768 twips wide
    m.tx = (x + size / 2) * kTw;
    m.ty = (y + size / 2) * kTw;
    writeMatrix(w, m);
    w.u8(static_cast<uint32_t>(modes << 4 | stops.size()));
    for (auto& [ratio, c] : stops) {
        w.u8(ratio);
        writeColor(w, c, true);
    }
    f.raw = w.take();
    return f;
}

inline ShapeSpec shape(uint16_t id, std::vector<FillStyleSpec> fills, std::vector<LineStyleSpec> lines = {})
{
    ShapeSpec s;
    s.id = id;
    s.form = 3;
    s.bounds = {0, 100 * kTw, 0, 80 * kTw, 0};
    s.fills = std::move(fills);
    s.lines = std::move(lines);
    return s;
}

inline PlaceSpec place(uint16_t id, uint16_t depth)
{
    PlaceSpec p;
    p.id = id;
    p.depth = depth;
    return p;
}

inline MovieWriter newMovie(uint8_t version = 6)
{
    MovieHeaderSpec h;
    h.version = version;
    h.frame = {0, 100 * kTw, 0, 80 * kTw, 0};
    MovieWriter w(h);
    w.backgroundColor({255, 255, 255, 255});
    return w;
}

// A 20-pixel square at (10, 10) that becomes a 40 x 30 box at (40, 30) whose right side
// bulges (a curve), red to translucent blue, its line 1 to 5 pixels wide.
inline MorphShapeSpec squareToBox(int form = 1)
{
    MorphShapeSpec m;
    m.id = 1;
    m.form = form;
    m.startBounds = {10 * kTw, 30 * kTw, 10 * kTw, 30 * kTw, 0};
    m.endBounds = {40 * kTw, 90 * kTw, 30 * kTw, 60 * kTw, 0};
    m.startEdgeBounds = m.startBounds;
    m.endEdgeBounds = m.endBounds;
    MorphFillSpec f;
    f.start = {255, 0, 0, 255};
    f.end = {0, 0, 255, 128};
    m.fills = {f};
    MorphLineSpec l;
    l.startWidth = kTw;
    l.endWidth = 5 * kTw;
    l.start = {0, 0, 0, 255};
    l.end = {0, 200, 0, 255};
    m.lines = {l};
    m.startRecords = {moveTo(10 * kTw, 10 * kTw, std::nullopt, 1, 1), ShapeRecordSpec::straight(20 * kTw, 0),
                      ShapeRecordSpec::straight(0, 20 * kTw), ShapeRecordSpec::straight(-20 * kTw, 0),
                      ShapeRecordSpec::straight(0, -20 * kTw)};
    m.endRecords = {moveTo(40 * kTw, 30 * kTw, std::nullopt, std::nullopt), ShapeRecordSpec::straight(40 * kTw, 0),
                    ShapeRecordSpec::curve(10 * kTw, 15 * kTw, -10 * kTw, 15 * kTw),
                    ShapeRecordSpec::straight(-40 * kTw, 0), ShapeRecordSpec::straight(0, -30 * kTw)};
    return m;
}

} // namespace vx
