#pragma once
// Glyph outlines of an outline font file, for the developer tools that write embedded
// fonts into test movies. Coordinates are in units of an em square of the caller's
// size, y growing downwards from the baseline, every curve quadratic.

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

struct OutlineSegment {
    enum class Kind : uint8_t { Move, Line, Quad };
    Kind kind = Kind::Move;
    int32_t cx = 0, cy = 0;  // control point (Quad)
    int32_t x = 0, y = 0;    // end point
};

struct OutlineGlyph {
    std::vector<OutlineSegment> segments;  // contours, each starting with a Move
    int32_t advance = 0;
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // bounds of the points
};

struct OutlineFontMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
};

// The font's ascent, descent (both positive) and line gap; false when the file is no
// outline font.
bool readOutlineFontMetrics(const std::string& path, int32_t emUnits, OutlineFontMetrics& out);

// The outline of a character's glyph; false when the file is no outline font or has no
// glyph for the character.
bool readGlyphOutline(const std::string& path, char32_t code, int32_t emUnits, OutlineGlyph& out);

}  // namespace vx
