#pragma once

// The derived parts of the VP6 probability models, shared by the decoder and by our own
// stream writer: mode-tree probabilities from mode statistics, the DC context
// probabilities, the scan order from the bands, and Huffman symbol weights.

#include <cstdint>

namespace vx::video::vp6 {

// The repeat probability and the nine tree probabilities of one context and previous mode.
void deriveModeProbabilities(const uint8_t stats[10][2], int32_t previous, uint8_t& same, uint8_t tree[9]);

// dcContext[plane][context][node] from dc[plane][node].
void deriveDcContextProbabilities(const uint8_t dc[2][11], uint8_t dcContext[2][3][5]);

// The scan order (zig-zag indices by scan position) and transform selectors from the bands.
void buildScanOrder(const uint8_t bands[64], int32_t streamVersion, uint8_t scan[64], uint8_t selectors[64]);

// Huffman symbol weights of the token tree (12 symbols: tokens 0..10, 11 end of block) and
// of the run tree (9 symbols: runs 1..8 and the escape).
void tokenWeights(const uint8_t* probabilities, uint32_t* weights);
void runWeights(const uint8_t* probabilities, uint32_t* weights);

// Coefficient-position group of a scan position (boolean coding; Huffman limits it to 3).
constexpr int32_t coefficientGroup(int32_t position)
{
    return position <= 1 ? 0 : position <= 4 ? 1 : position <= 10 ? 2 : position <= 21 ? 3 : position <= 36 ? 4 : 5;
}

// Reference frame of each mode: 1 last decoded, 2 golden, 0 intra.
inline constexpr uint8_t kModeReference[10] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};

}  // namespace vx::video::vp6
