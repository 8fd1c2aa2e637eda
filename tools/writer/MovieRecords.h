#pragma once
// Encoders of the packed records of the movie format: rectangle, matrix, colour
// transform, colours and the sound-info record. The structs say explicitly which
// optional parts are present, so tests can write every form the reader must accept.

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/writer/ByteWriter.h"

namespace vx {

struct RectRecord {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
    int minBits = 0;  // field width at least this (0..31), to write wider forms than needed
};

// 16.16 scale and rotate-skew values, twips translation.
struct MatrixRecord {
    bool hasScale = false;
    int32_t scaleX = 0x10000;
    int32_t scaleY = 0x10000;
    bool hasRotate = false;
    int32_t rotate0 = 0;
    int32_t rotate1 = 0;
    int32_t tx = 0;
    int32_t ty = 0;
};

// 8.8 multipliers and additions; the alpha pair is written only in the alpha form.
struct CxformRecord {
    bool hasMul = false;
    bool hasAdd = false;
    int32_t redMul = 256, greenMul = 256, blueMul = 256, alphaMul = 256;
    int32_t redAdd = 0, greenAdd = 0, blueAdd = 0, alphaAdd = 0;
};

struct RgbaColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;
};

struct EnvelopePoint {
    uint32_t position = 0;
    uint16_t left = 0;
    uint16_t right = 0;
};

struct SoundInfoRecord {
    uint8_t syncFlags = 0;  // the high nibble of the flags byte
    std::optional<uint32_t> inPoint;
    std::optional<uint32_t> outPoint;
    std::optional<uint16_t> loopCount;
    std::optional<std::vector<EnvelopePoint>> envelope;
};

void writeRect(ByteWriter& w, const RectRecord& r);
void writeMatrix(ByteWriter& w, const MatrixRecord& m);
void writeColorTransform(ByteWriter& w, const CxformRecord& c, bool withAlpha);
void writeColor(ByteWriter& w, RgbaColor c, bool withAlpha);
void writeSoundInfo(ByteWriter& w, const SoundInfoRecord& s);

} // namespace vx
