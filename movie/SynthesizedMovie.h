#pragma once

// Small movies made in memory for content loaded where a movie is expected: a JPEG, PNG
// or GIF file becomes a one-frame movie that shows the picture at one pixel per 20 twips,
// so that the rest of the player only ever sees movies.

#include "movie/MovieIntake.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

// A byte and bit writer with the tag framing of movie files.
class MovieByteWriter {
public:
    void u8(uint32_t v) { flushBits(), m_bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v);
    void u32(uint32_t v);
    void bytes(const uint8_t* data, size_t n);
    // The low n bits of value, most significant first.
    void bits(uint32_t value, int n);
    void flushBits();
    // Tags: a placeholder header (6 bytes in the long form, else 2), rewritten by endTag.
    void beginTag(uint16_t code, bool longForm);
    void endTag();
    // A packed rectangle with fields of max(15, b + 1) bits (b the bit length of the
    // largest magnitude).
    void rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
    // A straight edge record along one axis.
    void straightEdge(int32_t delta, bool vertical);
    // The matrix that draws one bitmap pixel as 20 twips.
    void pixelScaleMatrix();
    void patchU32(size_t at, uint32_t v);

    std::vector<uint8_t>& data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_pending = 0;
    int m_bitCount = 0;
    size_t m_tagStart = 0;
    uint16_t m_tagCode = 0;
    bool m_longForm = false;
};

// The version of a synthesized movie for the version of the movie it loads into.
int32_t synthesizedVersion(int32_t targetVersion);

// The movie that shows a loaded JPEG, PNG or GIF file (`format` one of those); empty
// when the picture's header cannot be read.
std::vector<uint8_t> synthesizeImageMovie(const uint8_t* bytes, size_t n, WrapFormat format, int32_t targetVersion);

} // namespace vx
