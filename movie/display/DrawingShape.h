#pragma once
// What scripts draw into a clip (moveTo, lineTo, curveTo, lineStyle, the fills, endFill,
// clear) kept as a list of commands with the bounds brought up to date per command, and
// turned into shape edges, fills and line styles for the renderer, open fills closed
// automatically.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "movie/records/ShapeParser.h"
#include "render/ColorTransform.h"
#include "render/GradientRecord.h"
#include "runtime/Geometry.h"

namespace vx {

class DisplayObject;
struct Character;

struct DrawGradient {
    Matrix matrix;
    bool linear = true;
    uint8_t count = 0;
    uint8_t ratios[GradientRecord::kMaxStops] = {};
    uint32_t colors[GradientRecord::kMaxStops] = {};  // red bits 0-7 ... alpha 24-31
    // Bits 0-8 the focal ratio × 255 (signed), 0x200 linear RGB, 0x800 reflect, 0x1000 repeat.
    uint32_t mode = 0;
};

struct DrawCommand {
    enum Type : int32_t {
        kSolidFill = 0,
        kGradientFill = 1,
        kMoveTo = 2,
        kLineTo = 3,
        kCurveTo = 4,
        kLineStyle = 5,
        kEndFill = 6,
        kBitmapFill = 7,
        kPlaceholder = 8,
    };
    int32_t type = kPlaceholder;
    // Solid fill: no-fill flag, colour 0xRRGGBB, alpha × 255 (0..25500).
    // Gradient: no-fill flag, line flag (the gradient colours the current line).
    // moveTo: x, y. lineTo: x, y, advance-pen flag. curveTo: control x, y, anchor x, y.
    // lineStyle: width (twips), colour, alpha × 255, no-line flag, line flags, miter limit.
    // Bitmap fill: clamp flag, smoothing flag.
    int32_t v[6] = {};
    std::shared_ptr<const DrawGradient> gradient;  // gradient fills
    Matrix bitmapMatrix;                           // bitmap fills: bitmap pixels to twips
    std::shared_ptr<Character> bitmap;             // bitmap fills: the picture's character
};

class DrawingState {
public:
    explicit DrawingState(DisplayObject* owner);

    // ---- The script natives' operations (coordinates in twips)
    void moveTo(int32_t x, int32_t y);
    void lineTo(int32_t x, int32_t y);
    void curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    // alpha in per cent (clamped to 0..100); noFill when the script gave no colour.
    void beginFill(uint32_t rgb, double alpha, bool noFill);
    // Answers false (and appends nothing) when a ratio lies outside 0..255.
    bool beginGradientFill(bool linear, const std::vector<uint32_t>& rgbs, const std::vector<double>& alphas,
                           const std::vector<int32_t>& ratios, const Matrix& matrix, bool noFill, uint32_t mode,
                           bool lineGradient);
    // `bitmap` is the character that shows the picture (none: the fill paints nothing).
    void beginBitmapFill(const Matrix& matrix, bool clamp, bool smoothing, std::shared_ptr<Character> bitmap = {});
    // width in pixels (clamped to 0..255), alpha in per cent, miter limit 8.8.
    void lineStyle(double width, uint32_t rgb, double alpha, bool noLine, uint16_t flags, uint32_t miterLimit);
    void endFill();
    void clear();

    // A copy of the commands for a duplicated clip, taken before the copy's clip is made:
    // it belongs to no clip until setOwner.
    std::unique_ptr<DrawingState> copy() const;
    void setOwner(DisplayObject* owner) { m_owner = owner; }

    // strokeBounds with strokes (or below version 8), else edgeBounds; twips.
    Rect bounds(bool withStrokes) const;
    // The geometry with the lines' widths. Mitered corners reach further than any
    // per-segment margin tells: once a mitered line style was used, the bounds of the
    // stroked outlines themselves (worked out when asked, then kept until the next command).
    Rect strokeBounds() const;
    const Rect& edgeBounds() const { return m_edgeBounds; }
    const std::vector<DrawCommand>& commands() const { return m_commands; }
    uint8_t flags() const { return m_flags; }

    // The shape the commands draw under `matrix` (edges in the matrix's units), open
    // fills closed; a clip that is a mask gets no line styles.
    void buildShape(const Matrix& matrix, const ColorTransform* colorTransform, std::vector<ShapeEdge>& edges,
                    std::vector<ShapeFill>& fills, std::vector<ShapeLine>& lines);

    // Refuses to grow past this many commands (memory bound); the list is then emptied,
    // as when memory runs out, and the drawing is as after clear().
    static constexpr size_t kMaxCommands = 1u << 22;
    // A lower bound for this list (tests reach it without millions of commands).
    void setCommandLimit(size_t limit) { m_commandLimit = std::min(limit, kMaxCommands); }

private:
    void append(const DrawCommand& c);
    void placeholder();
    int32_t version() const;
    void touchOwner();
    void hearPictureChanges(const DrawCommand& c);
    // The bounds of the fills and of the stroked outlines, under no matrix.
    Rect exactBounds() const;

    DisplayObject* m_owner;
    std::vector<DrawCommand> m_commands;
    size_t m_commandLimit = kMaxCommands;
    Rect m_strokeBounds;
    Rect m_edgeBounds;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
    int32_t m_lineWidth = 0;
    uint32_t m_miterLimit = 0;
    uint32_t m_maxMiterLimit = 0;
    bool m_live = true;
    uint8_t m_flags = 0;
    mutable Rect m_exactBounds;
    mutable bool m_exactBoundsKnown = false;
};

} // namespace vx
