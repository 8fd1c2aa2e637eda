#pragma once

// The code tables of the H.263 macroblock layer, shared by the decoder and the encoder:
// MCBPC for intra and inter pictures, CBPY, MVD and TCOEF with the symbol numbers the
// bit stream uses, the zig-zag scan, and the quantiser tables. All are built once per
// process on first use and never change.

#include "media/video/h263/BitReader.h"

#include <cstdint>
#include <vector>

namespace vx::video::h263 {

inline constexpr int32_t kMcbpcIntraStuffing = 8;
inline constexpr int32_t kMcbpcInterStuffing = 20;
inline constexpr int32_t kTcoefEscape = 102;
inline constexpr int32_t kTcoefLastZeroCount = 58;  // symbols 0..57 have LAST 0

struct VlcCode {
    uint32_t code;
    uint8_t length;
};

// A decoding table walked 8 bits per level. Each entry of a level is a symbol with its
// code length, a link to the next level, or nothing.
class VlcTable {
public:
    // Codes for symbols first, first + 1, ...
    VlcTable(int32_t first, const std::vector<VlcCode>& codes);

    // Decodes one symbol at the reader's position. On success answers true and advances;
    // on a bit pattern without a code sets kBitsInvalidCode, on a code longer than the bits
    // left sets kBitsExhausted, and answers false without touching symbol.
    bool decode(BitReader& reader, int32_t& symbol) const;

    // The code of a symbol for writing; length 0 when there is none.
    VlcCode codeOf(int32_t symbol) const;
    int32_t first() const { return m_first; }
    int32_t count() const { return static_cast<int32_t>(m_codes.size()); }

private:
    struct Entry {
        int16_t symbol = 0;
        uint8_t length = 0;  // total code length; 0: no code here
        int32_t next = -1;   // index of the next level's first entry, -1 when none
    };
    int32_t m_first;
    std::vector<VlcCode> m_codes;
    std::vector<Entry> m_entries;  // levels of 256 entries; level 0 first
};

const VlcTable& mcbpcIntraTable();
const VlcTable& mcbpcInterTable();
const VlcTable& cbpyTable();
const VlcTable& mvdTable();  // symbols -32 .. 31 (half-pels)
const VlcTable& tcoefTable();  // symbols 0 .. 102

struct RunLevel {
    uint8_t last;
    uint8_t run;
    uint8_t level;
};
// LAST, RUN and |LEVEL| of TCOEF symbols 0..101.
const RunLevel& tcoefEvent(int32_t symbol);
// The TCOEF symbol of an event, or -1 when it has no code of its own.
int32_t tcoefSymbol(int32_t last, int32_t run, int32_t level);

// The zig-zag scan: natural (raster) index of each scan position.
extern const uint8_t kZigzag[64];

// Inverse quantisation of level L (-1024..1023) with quantiser Q (1..31).
int32_t dequantize(int32_t quantizer, int32_t level);
// Quantisation of coefficient C (-2048..2047) with quantiser Q (1..31).
int32_t quantize(int32_t quantizer, int32_t coefficient);

// The DQUANT steps by their 2-bit code.
inline constexpr int32_t kDquantSteps[4] = {-1, -2, 1, 2};

}  // namespace vx::video::h263
