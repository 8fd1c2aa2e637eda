#pragma once

// Test sounds of our own making: tones, ADPCM through our own encoder, speech through the
// codec's encoder, silent MP3 files with their tags. Used by the media tests, fuzz seeds and benchmarks.

#include <cstdint>
#include <string>
#include <utility>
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

// MP3 files of our own making: MPEG audio frames whose side information codes silence
// (the four header bytes given, e.g. FF FB 90 64 for MPEG-1 layer III, 128 kbit/s,
// 44.1 kHz, joint stereo; the rest of each frame zero), and their tags.
std::vector<uint8_t> silentMp3Frames(uint32_t frames, const uint8_t header[4]);
// MPEG audio layer I frames (the header's layer bits must say layer I, without a checksum;
// mono or two-channel stereo) whose one coded subband carries samples of alternating sign,
// the same in every channel: the decoder's synthesis makes a steady tone of them at the
// subband's edge that is an odd multiple of 1/64 of the sample rate, (subband | 1) / 64.
// Empty when the samples do not fit the frame.
std::vector<uint8_t> toneMp3Frames(uint32_t frames, const uint8_t header[4], uint32_t subband);
// An ID3v2 tag of the version (3 or 4) with text frames {id, ISO-8859-1 text}; a "COMM"
// frame gets the language "eng" and an empty description.
std::vector<uint8_t> id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames, int version = 3);
// A 128-byte "TAG" trailer; a track number of 0 leaves the 30-byte comment form.
std::vector<uint8_t> id3v1Trailer(const std::string& title, const std::string& artist, const std::string& album,
                                  const std::string& year, const std::string& comment, int track, int genre);

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

}  // namespace vx::testsound
