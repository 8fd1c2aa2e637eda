#pragma once

// Test sounds of our own making: tones, ADPCM through our own encoder and speech through
// the codec's encoder. Used by the media tests, fuzz seeds and benchmarks.

#include <cstdint>
#include <string>
#include <vector>

namespace vx::testsound {

// A sine tone of 16-bit samples (interleaved when stereo; the right channel a fifth up).
std::vector<int16_t> tone(uint32_t frames, uint32_t rate, double hz, double amplitude, bool stereo);

// ADPCM bytes for 16-bit samples with codes of codeSize (2 to 5) bits, as the ADPCM
// decoder reads them.
std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& samples, bool stereo, uint32_t codeSize);

// Speech frames (64 bytes per 256 samples; a short last frame is padded with silence).
std::vector<uint8_t> encodeSpeech(const std::vector<int16_t>& samples);

// Little-endian 16-bit samples as bytes, and 8-bit unsigned samples from 16-bit ones.
std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples);
std::vector<uint8_t> pcm8Bytes(const std::vector<int16_t>& samples);

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

}  // namespace vx::testsound
