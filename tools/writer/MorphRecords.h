#pragma once

// The morph-shape tags of the writer: MorphShapeDef (46) and MorphShapeDef2 (84). The
// start and end shapes must have the same edges in the same order; only the start shape
// selects styles, the end shape has moves and edges only.

#include "tools/writer/MovieRecords.h"
#include "tools/writer/MovieWriter.h"

#include <cstdint>
#include <vector>

namespace vx {

struct MorphFillSpec {
    uint8_t type = 0x00;        // 0x00 solid; gradients and bitmaps are written from raw
    RgbaColor start;
    RgbaColor end;
    std::vector<uint8_t> raw;   // the bytes after the type byte for other fills
};

struct MorphLineSpec {
    uint16_t startWidth = 20;
    uint16_t endWidth = 20;
    RgbaColor start;
    RgbaColor end;
    uint16_t flags = 0;         // MorphShapeDef2 only: the flags word
    uint16_t miterLimit = 0x300;
};

struct MorphShapeSpec {
    uint16_t id = 1;
    int form = 1;               // 1: MorphShapeDef, 2: MorphShapeDef2
    RectRecord startBounds;
    RectRecord endBounds;
    RectRecord startEdgeBounds; // form 2
    RectRecord endEdgeBounds;   // form 2
    uint8_t flags = 0;          // form 2
    std::vector<MorphFillSpec> fills;
    std::vector<MorphLineSpec> lines;
    std::vector<ShapeRecordSpec> startRecords;
    std::vector<ShapeRecordSpec> endRecords;
};

void writeMorphShape(TimelineWriter& t, const MorphShapeSpec& s);

// The bytes after the type byte of a morph gradient: two matrices, the modes and count
// byte, then per stop the start ratio and colour and the end ratio and colour.
struct MorphStopSpec {
    uint8_t startRatio = 0;
    RgbaColor start;
    uint8_t endRatio = 0;
    RgbaColor end;
};
std::vector<uint8_t> morphGradientBody(const MatrixRecord& start, const MatrixRecord& end,
                                       const std::vector<MorphStopSpec>& stops, uint8_t modes = 0);

}  // namespace vx
