#pragma once

// The speech codec: 256 mono 16-bit samples in 64 bytes. Each frame is two blocks of
// 128 samples; each block is an MDCT of 128 coefficients over a 256-sample sine window.
// The spectrum is cut into 23 bands whose energies travel as quantised logarithms; a bit
// allocation derived from those energies alone spreads 198 bits per block over the first
// 124 coefficients, and bands that get no bits are filled with noise at the band's level.

#include <cstdint>

namespace vx {

// Status codes of the frame calls (0 is success).
enum SpeechStatus : uint16_t {
    kSpeechOk = 0,
    kSpeechNoMemory = 6000,
    kSpeechBadHandle = 6100,
    kSpeechNotEncoder = 6110,
    kSpeechNotDecoder = 6115,
    kSpeechNoSamples = 6125,
    kSpeechNoBytes = 6130,
    kSpeechBadReadBit = 6135,
    kSpeechBadWriteBit = 6140,
    kSpeechBadReadByte = 6145,
    kSpeechBadWriteByte = 6150,
    kSpeechNullRecord = 6170,
};

constexpr uint32_t kSpeechFrameSamples = 256;
constexpr uint32_t kSpeechFrameBytes = 64;

// What one frame call works on. The decoder reads at the read position, the encoder
// writes at the write position; both wrap to 0 at the byte count.
struct SpeechFrame {
    int16_t* samples = nullptr;   // 256 samples
    uint32_t sampleCount = 0;     // the decoder sets 256
    uint8_t* bytes = nullptr;
    uint16_t byteCount = 0;
    uint16_t readByte = 0;
    uint8_t readBit = 0;
    uint16_t writeByte = 0;
    uint8_t writeBit = 0;
};

// The noise source of the decoder: a millisecond clock value. The default reads the
// player's millisecond clock; tests give a fixed one.
using SpeechClock = uint32_t (*)();

// A codec handle: the magic 0xFACE, the kind (10 encoder, 11 decoder) and the overlap
// of the previous block.
struct SpeechHandle {
    uint32_t magic = 0;
    uint8_t kind = 0;
    float* state = nullptr;  // 128 values
    SpeechClock clock = nullptr;
};

constexpr uint32_t kSpeechMagic = 0xFACE;
constexpr uint8_t kSpeechEncoderKind = 10;
constexpr uint8_t kSpeechDecoderKind = 11;

// The 31-bit hash of a millisecond clock value used as noise.
int32_t clockRandomAt(uint32_t ms);
// The same at the current millisecond: calls within one millisecond give one value.
int32_t clockRandom();

class SpeechEncoder {
public:
    static uint16_t create(SpeechHandle*& out);
    static uint16_t close(SpeechHandle*& handle);
    // Encodes the 256 samples into 64 bytes at the write position.
    static uint16_t encodeFrame(SpeechHandle* handle, SpeechFrame* frame);
};

class SpeechDecoder {
public:
    static uint16_t create(SpeechHandle*& out);
    static uint16_t close(SpeechHandle*& handle);
    // Decodes 64 bytes at the read position into 256 samples.
    static uint16_t decodeFrame(SpeechHandle* handle, SpeechFrame* frame);
};

namespace speech {

constexpr int kBands = 23;
constexpr int kCodedCoefficients = 124;
constexpr int kBlockBits = 198;

// The bit allocation shared by both sides: widths (0 to 6 bits) for the 124 coefficients
// from their exponents, and the padding that fills the block to 198 bits.
void allocateBits(const int32_t exponents[kCodedCoefficients], uint8_t widths[kCodedCoefficients],
                  int32_t& padding);

// The transform pair: 256 windowed samples to 128 coefficients and back, both through
// one core scaled by 1/8.
void forwardMdct(const float input[256], float output[128]);
void inverseMdct(const float input[128], float output[256]);

// Reference forms computed straight from the definition, for tests.
void forwardMdctReference(const float input[256], float output[128]);
void inverseMdctReference(const float input[128], float output[256]);

}  // namespace speech

}  // namespace vx
