#pragma once

#include "render/EdgeBuilder.h"

#include <cstdint>

namespace vx {

// Turns stroked paths into closed fill outlines (non-zero winding) with widths, caps,
// joins, the miter limit and pixel hinting; lines at most 3 raster units wide take a
// cheaper construction. In vector output a line style without flags passes its
// segments on as plain edges carrying the width.
class Stroker : public EdgeBuilder {
public:
    enum LineFlags : uint16_t {
        kPixelHinting = 0x1,
        kJoinMask = 0x30,
        kJoinRound = 0x00,
        kJoinBevel = 0x10,
        kJoinMiter = 0x20,
        kJoinNone = 0x30,
        kStartCapMask = 0xC0,
        kStartCapRound = 0x00,
        kStartCapNone = 0x40,
        kStartCapSquare = 0x80,
        kStartCapNothing = 0xC0,
        kEndCapMask = 0x300,
        kEndCapRound = 0x000,
        kEndCapNone = 0x100,
        kEndCapSquare = 0x200,
        kEndCapNothing = 0x300,
        kNoClose = 0x400,
    };

    bool outline = false;
    int32_t width = 0;
    bool started = false;
    Point startLeft, startPoint, startRight;
    Point endLeft, endPoint, endRight;
    Point lastPoint{int32_t(0x80000000), int32_t(0x80000000)};
    uint16_t lineFlags = 0;
    uint16_t miterLimit = 0; // 8.8 factor of the width
    Curve currentLeft, currentRight;
    Curve previousLeft, previousRight;
    Curve firstLeft, firstRight;
    int32_t factor = 1;

    Stroker(EdgeAllocator* allocator, Edge** edgeListHead, uint16_t flags, uint16_t miterLimit, int32_t factor,
            int32_t scriptVersion = 8, bool vector = false);

    void setLineStyle(int32_t width, ColorSource* source);
    void addSegment(const Curve& curve);
    void finishPath();

private:
    bool hasLastPoint() const { return lastPoint.x != int32_t(0x80000000) || lastPoint.y != int32_t(0x80000000); }
    bool thick() const { return outline || ((lineFlags & kPixelHinting) && factor != 1); }
    bool plainVector() const { return vectorOutput && lineFlags == 0; }
    int32_t hintCoordinate(int32_t v, int32_t basis) const;

    void line(Point a, Point b);
    void curve(const Curve& c);
    void outlineSegment(const Curve& segment);
    void joinTo(Point l0, Point p0, Point r0);
    void arc(Point a, Point b, Point centre);
    void squareCap(Point a, Point b);
    void miter(const Curve& piece1, const Curve& piece2, Point centre, bool left);
    void thinLine(Point p0, Point p1);
    void thinCurve(const Curve& c, int depth);
    void thinPiece(const Curve& c);
};

} // namespace vx
