#pragma once

#include "render/Edge.h"
#include "runtime/Geometry.h"
#include "runtime/QuadCurve.h"

#include <cstdint>

namespace vx {

class EdgeAllocator;
struct ColorSource;

// Turns curves (already in raster units) into the edges the scan converter needs:
// y-monotonic, top-down, at most 256 rows tall (and from version 8 at most 256 wide),
// coordinates within 16 bits, horizontal pieces dropped, near-flat curves marked
// straight. In vector output the path is kept as passed in. Lives for one build; the
// edges belong to the list it appends to.
class EdgeBuilder {
public:
    enum Flags : uint32_t {
        kBoundsOnly = 1u << 0,   // no edges are made
        kBoundsSecond = 1u << 1, // unite piece bounds into the sources' second bounds
        kBoundsFirst = 1u << 2,  // ... into their first bounds
    };

    int32_t version = 8;
    uint32_t flags = 0;
    Matrix boundsMatrix;
    bool hasBoundsMatrix = false;
    bool vectorOutput = false;
    ColorSource* source1 = nullptr;
    ColorSource* source2 = nullptr;
    uint8_t eventKind = kEdgeTwoFills;
    int16_t lineWidth = 0;
    Edge** edgeList = nullptr;
    int32_t splitDepth = 0;

    EdgeBuilder(EdgeAllocator* allocator, Edge** edgeListHead, int32_t scriptVersion = 8, bool vector = false);

    void addCurve(const Curve& curve);
    void addLine(Point a, Point b) { addCurve(Curve::makeLine(a, b)); }

protected:
    EdgeAllocator* m_allocator;

private:
    void splitAndAdd(const Curve& first, const Curve& second);
    bool outsideRange(const Curve& piece, int8_t direction);
    void addBounds(const Curve& piece);
    void makeEdge(const Curve& piece, const Curve& given, int8_t direction);
};

} // namespace vx
