#pragma once

// Small movies made in memory for content loaded where a movie is expected: a JPEG, PNG
// or GIF file becomes a one-frame movie that shows the picture at one pixel per 20 twips,
// so that the rest of the player only ever sees movies.

#include "media/sound/RateConverter.h"
#include "movie/records/MovieIntake.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The version of the movie that streams a loaded MP3: only 7 and 8 carry over.
int32_t streamedSoundVersion(int32_t targetVersion);

// The movie that holds a loaded MP3 file as event sound 1 (from its first frame on);
// empty when no MPEG audio frame is found.
std::vector<uint8_t> synthesizeEventSoundMovie(const uint8_t* bytes, size_t n, int32_t targetVersion);

// A streamed MP3 wrapped block by block into a growing movie: one movie frame of stream
// sound per MPEG audio frame, its samples counted at the rate of the stream's format.
// Bytes wait in a ring of 10,000 until a whole frame (and the header of the next one,
// while more may come) is there.
class Mp3StreamWrapper {
public:
    static constexpr size_t kRingSize = 10000;
    static constexpr size_t kPieceSize = 5000;
    static constexpr int32_t kLongestFrame = 1050;

    // Tag bytes as they pass: 2 with the whole block (the start of the file), 4 with the
    // last 128 bytes that entered the ring (the end of the file, so far).
    using TagSink = std::function<void(const uint8_t* bytes, size_t n, int32_t kind)>;

    // One block; answers the movie bytes it makes (the header comes with the first frame).
    std::vector<uint8_t> wrap(const uint8_t* bytes, size_t n, int32_t targetVersion, const TagSink& tags);

    bool started() const { return m_started; }
    int32_t frames() const { return m_frames; }
    double frameDurationMs() const { return m_frameDurationMs; }
    double soundDurationMs() const { return m_soundDurationMs; }
    // The average duration of the frames wrapped so far, truncated (1 before any).
    int32_t frameInterval() const;

private:
    void takeFrames(MovieByteWriter& out, bool morePending, int32_t targetVersion, double& blockMs, int32_t& blockFrames);
    void writeFrame(MovieByteWriter& out, const uint8_t* frame, size_t length, int32_t targetVersion);

    std::vector<uint8_t> m_ring;
    bool m_started = false;
    uint32_t m_samplesPerFrame = 0;
    RateConverter m_converted;
    int32_t m_frames = 0;
    double m_frameDurationMs = 0;
    double m_soundDurationMs = 0;
};

// The movie that shows a loaded JPEG, PNG or GIF file (`format` one of those); empty
// when the picture's header cannot be read.
std::vector<uint8_t> synthesizeImageMovie(const uint8_t* bytes, size_t n, WrapFormat format, int32_t targetVersion);

} // namespace vx
