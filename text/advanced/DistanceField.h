#pragma once
// Adaptive distance fields of glyph outlines: a quadtree over the unit square whose leaf
// cells hold nine samples of the signed distance to the outline (positive inside),
// refined where interpolating them would be inaccurate. Built once per glyph, font and
// level, sampled whenever a glyph image is drawn.
//
// The record is one block of little-endian words:
//   0 tag 0x41444631, 4 total size, 8 offset of the root cell (72), 12 cell words,
//   16 glyph code, 20 scale (field units per glyph unit), 24 em size in field units,
//   28 x offset, 32 y offset, 36..48 outline box in field units, 52..64 zone positions
//   and sizes, 68 zone mask, 72 the cells then the leaf payloads.
// A cell word with top byte 0 is interior (low 24 bits: byte offset of its four children,
// low x low y, high x low y, low x high y, high x high y); top bytes 1 to 4 are leaves
// whose low 24 bits give the offset of their 16-bit payload (distances and positions
// × 32768, directions × 16384): type 1 nine samples in rows v = 0, 0.5, 1; type 2 two such
// sets A and B (two parts of the outline near each other); types 3 (concave) and 4
// (convex) the sets of the two sides of a corner, the corner point and the directions nA
// and nB along which the sides leave it.

#include "text/advanced/GlyphCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vx {

// A glyph outline in units of a 1024-unit em, y up.
struct GlyphShape {
    struct Point {
        enum Type : uint32_t { kMove = 0, kLine = 1, kQuad = 2 };
        uint32_t type = kMove;
        float x = 0, y = 0;    // end point
        float cx = 0, cy = 0;  // control point of a quadratic
    };
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    float emSize = 1024;
    uint32_t code = 0;
    std::vector<Point> points;
    // Alignment zones: two 16-bit floats in each of zoneA (horizontal position, vertical
    // position) and zoneB (horizontal size, vertical size); mask bit 0 horizontal, 1
    // vertical.
    uint32_t zoneA = 0, zoneB = 0, zoneMask = 0;
};

// The position and scale of an outline in the unit square.
struct FieldFrame {
    float scale = 1;    // field units per glyph unit
    float xOffset = 0;  // field x = scale × glyph x + xOffset
    float yOffset = 0;
    float emSize = 1024;  // in field units
};

class DistanceField : public CachedValue {
public:
    static constexpr uint32_t kTag = 0x41444631;
    static constexpr uint32_t kHeaderSize = 72;

    // Null when the outline has no segment or the record would be too large. Levels
    // above 14 are taken as 15.
    static std::shared_ptr<DistanceField> build(const GlyphShape& outline, int32_t maxLevel, float tolerance,
                                                float margin);
    static FieldFrame frameOf(const GlyphShape& outline);

    // The signed distance at a point of the unit square, in field units.
    float evaluate(float x, float y) const;

    uint32_t byteSize() const override { return uint32_t(m_bytes.size()); }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    uint32_t word(size_t offset) const;
    float real(size_t offset) const;
    FieldFrame frame() const { return {real(20), real(28), real(32), real(24)}; }
    // The outline's box in field units: xMin, yMin, xMax, yMax.
    void box(float out[4]) const;
    // The deepest cell level.
    int32_t depth() const;

private:
    std::vector<uint8_t> m_bytes;
    friend class FieldBuilder;
};

// Where a glyph image goes and how it is sampled from its field.
struct GlyphRenderParams {
    float x = 0, y = 0;       // origin, device pixels, y up
    float size = 0;           // font size, pixels
    float scaleX = 1, scaleY = 1;  // device pixels per text pixel
    float angle = 0;          // radians
    int32_t gridFit = 0;      // 0 none, 1 pixel, 2 sub-pixel
    int32_t subpixel = 0;     // 1: three coverages per pixel, one for each colour stripe
    float insideCutoff = 0.5f, outsideCutoff = -0.56f, exponent = 1;  // device pixels
};

struct GlyphPlacement {
    int32_t left = 0, bottom = 0;  // device pixels, y up
    int32_t width = 0, height = 0;
    // Field coordinates of pixel (0, 0) and their steps per column and per row.
    float fx = 0, fy = 0, colX = 0, colY = 0, rowX = 0, rowY = 0;
    float inside = 0, outside = 0, exponent = 1;  // field units
    // The em in device pixels before and after fitting, and the fitting shifts.
    float emX = 0, emY = 0, fittedX = 0, fittedY = 0, shiftX = 0, shiftY = 0;
};

// Places a glyph of a field's frame (zones from the outline; zero without them).
GlyphPlacement placeGlyph(const DistanceField& field, const GlyphRenderParams& params);
// One coverage byte of a signed distance (field units).
uint8_t coverageOf(const GlyphPlacement& p, float distance);
// Fills an image of the placement's size, bottom row first: coverage bytes, or for an
// image of the sub-pixel form words sampled at the left, middle and right third of each
// pixel.
void rasteriseGlyph(const DistanceField& field, const GlyphPlacement& p, GlyphImage& image);

}  // namespace vx
