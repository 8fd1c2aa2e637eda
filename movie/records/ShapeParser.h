#pragma once
// Reads the styles and shape records of a shape character as the renderer walks them:
// fill and line style arrays (solid, gradient and bitmap fills; plain and flags-word line
// styles) and the edges, each point accumulated in twips and transformed by the object's
// matrix. The reader is bounded by the character's own bytes.

#include <cstdint>
#include <vector>

#include "movie/records/StreamReader.h"
#include "render/ColorTransform.h"
#include "render/GradientRecord.h"
#include "runtime/Geometry.h"

namespace vx {

class MovieContext;
struct Character;

struct ShapeFill {
    // A shape record counts its gradient stops in four bits; a drawn gradient has up to
    // as many as the renderer takes.
    static constexpr int kMaxStops = 15;
    uint8_t type = 0x00;
    uint32_t color = 0xFF0000FF;     // red bits 0-7 ... alpha 24-31; a missing bitmap draws red
    Matrix matrix;                   // gradient and bitmap fills
    uint8_t modes = 0;               // spread and interpolation (high nibble of the count byte)
    int stopCount = 0;
    uint8_t ratios[GradientRecord::kMaxStops] = {};
    uint32_t stops[GradientRecord::kMaxStops] = {};
    int16_t focalPoint = 0;          // 8.8
    uint16_t bitmapId = 0;
    Character* bitmap = nullptr;     // the bitmap character of a bitmap fill, when found
    ColorTransform bitmapTransform;  // a bitmap fill's colour transform (applied per pixel)
    bool transparent = false;

    bool isGradient() const { return (type & 0x10) != 0; }
    bool isBitmap() const { return (type & 0x40) != 0; }
};

struct ShapeLine {
    uint16_t width = 0;              // twips, scaled as the flags ask
    uint16_t flags = 0;
    uint16_t miterLimit = 768;       // 8.8
    uint32_t color = 0;
    bool hasFill = false;
    ShapeFill fill;
    // Drawn lines: 0 the width follows the matrix, 1 its vertical and 2 its horizontal
    // scale, 3 none (the width stays in pixels).
    uint8_t scaleMode = 0;
};

// One edge in device twips (after the matrix). A straight edge is a curve whose control
// point is the midpoint of its ends. Style indexes count over every style array read so
// far (1-based; 0 no style).
struct ShapeEdge {
    Point from;
    Point control;
    Point to;
    bool straight = false;
    uint32_t fill0 = 0;
    uint32_t fill1 = 0;
    uint32_t line = 0;
};

class ShapeParser {
public:
    static constexpr int kEdge = 0;
    static constexpr int kEnd = 128;
    static constexpr int kError = -1;

    enum class ColorMode { Rgb, Rgba };
    // Line styles: a colour after the width; a flags word (with a miter limit and a fill
    // as its bits ask); or the early form of that, one flags byte whose cap bits give
    // both the start and the end cap.
    enum class LineForm { Plain, FlagsWord, FlagsByte };

    // The line form of a shape or morph-shape tag code.
    static LineForm lineFormOf(uint16_t tagCode);

    // The colour mode and the line form follow the character's tag code.
    ShapeParser(MovieContext* movie, const Character& shape, const Matrix& matrix,
                const ColorTransform* colorTransform = nullptr);
    ShapeParser(MovieContext* movie, const uint8_t* data, int32_t length, int32_t version, ColorMode mode,
                LineForm form, const Matrix& matrix, const ColorTransform* colorTransform = nullptr);

    // Morph mode: styles are read in their start/end form and interpolated at the ratio
    // (0 the start, 65535 just short of the end), and edges come back in twips before
    // the matrix (the morph interpolates them first).
    void setMorphRatio(uint16_t ratio);
    // A morph's blend of one coordinate or ratio: start + (ratio × (end - start) + 32768)
    // >> 16, computed wide so that far-apart values cannot overflow.
    static int32_t morphValue(int32_t start, int32_t end, int32_t ratio);
    // The style arrays and the index widths; false when the bytes run out.
    bool readStyles();
    // Only the index-width byte (the end shape of a morph has no styles of its own).
    bool readIndexWidths();
    // The next record: kEdge (out filled), kEnd, the style-change flags (1..31), or kError
    // when the bytes ran out or a style array was refused.
    int readEdge(ShapeEdge& out);
    // Styles, then every record to the end record; false for a damaged shape (what was
    // read stays available).
    bool parseAll(std::vector<ShapeEdge>& edges);

    const std::vector<ShapeFill>& fills() const { return m_fills; }
    const std::vector<ShapeLine>& lines() const { return m_lines; }
    Point currentPoint() const { return m_point; }

    // Refuses style arrays past this many entries in one shape (memory bound).
    static constexpr size_t kMaxStyles = 0x10000;

private:
    void readFill(ShapeFill& fill);
    void readMorphFill(ShapeFill& fill);
    void finishGradient(ShapeFill& fill);
    void findBitmap(ShapeFill& fill);
    void readLineStyle(ShapeLine& line);
    uint32_t readColor();
    Point transformed(Point p) const { return Matrix::transformPoint(m_matrix, p); }
    // The reads went past the shape's bytes (bit reads fetch ahead: count what was used).
    bool damaged() const;

    StreamReader m_reader;
    MovieContext* m_movie;
    Matrix m_matrix;
    ColorTransform m_cxform;
    ColorMode m_mode;
    LineForm m_form;
    std::vector<ShapeFill> m_fills;
    std::vector<ShapeLine> m_lines;
    uint32_t m_fillBase = 0;
    uint32_t m_lineBase = 0;
    uint32_t m_fillCount = 0;   // in the current array
    uint32_t m_lineCount = 0;
    int32_t m_fillBits = 0;
    int32_t m_lineBits = 0;
    uint32_t m_fill0 = 0;
    uint32_t m_fill1 = 0;
    uint32_t m_line = 0;
    Point m_point;
    bool m_morph = false;
    int32_t m_ratio = 0;
};

} // namespace vx
