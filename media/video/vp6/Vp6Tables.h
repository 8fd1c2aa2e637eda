#pragma once

// The constant tables of the VP6 decoder: model defaults and update probabilities, the
// predefined mode statistics, dequantisation factors, prediction filter taps and the
// post-processing tables. All values are part of the bit-stream format.

#include <cstdint>

namespace vx::video::vp6 {

// Motion-vector model defaults and update probabilities, per component (0 horizontal).
extern const uint8_t kVectorShortDefaults[2][7];
extern const uint8_t kVectorLongDefaults[2][8];
extern const uint8_t kVectorLongFormDefaults[2];
extern const uint8_t kVectorUpdateProbabilities[2][17];

// Mode statistics (a, b per mode) at key frames, and the predefined sets by context and index.
extern const uint8_t kModeStatsDefaults[3][10][2];
extern const uint8_t kModeStatsPredefined[3][16][10][2];

extern const uint8_t kScanBandDefaults[64];
extern const uint8_t kScanBandUpdateProbabilities[64];

extern const uint8_t kDcUpdateProbabilities[2][11];
extern const uint8_t kRunDefaults[2][14];
extern const uint8_t kRunUpdateProbabilities[2][14];
extern const uint8_t kAcUpdateProbabilities[3][2][6][11];
// (m, c) of the DC context probabilities per context and node (nodes 0, 2, 3, 4 used).
extern const int16_t kDcContextFactors[3][5][2];

// Extra bits of the category tokens 5..10: base, bit count and probabilities (least
// significant bit first).
struct TokenCategory {
    int32_t base;
    int32_t bits;
    uint8_t probabilities[11];
};
extern const TokenCategory kTokenCategories[6];

// Dequantisation by quantizer 0..63.
extern const uint8_t kDcQuant[64];
extern const uint8_t kAcQuant[64];

// Bicubic tap sets by filter selection 0..16 and phase 0..7 (eighths).
extern const int16_t kBicubicTaps[17][8][4];
// Edge-filter limit of the smoothed reference by quantizer.
extern const uint8_t kPredictionEdgeLimit[64];

// Post-processing by the strength Q (0..63).
extern const uint8_t kDeblockLimit[64];
extern const uint8_t kDeringBase[64];
extern const int8_t kDeringEdgeWeight[64];

// The JPEG zig-zag: raster position of each zig-zag index.
extern const uint8_t kZigzagToRaster[64];

// The candidate positions of the vector search, (rows, columns) relative to the macroblock.
extern const int8_t kCandidatePositions[12][2];

}  // namespace vx::video::vp6
