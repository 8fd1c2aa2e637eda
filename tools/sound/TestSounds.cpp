#include "tools/sound/TestSounds.h"

#include "media/sound/AdpcmTables.h"
#include "media/sound/Mp3FrameHeader.h"

#include "media/sound/SpeechCodec.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace vx::testsound {

namespace {

using adpcm::kIndexTables;
using adpcm::kStepTable;

// Packs fields with the highest bit first. Writing 5 in 3 bits and then 1 in 1 bit gives 1011,
// stored as 0xB0; unused bits of the last byte stay zero.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // The next free bit of the last byte, counted from its top; 0 means that the next write opens
    // a new byte.
    uint32_t bit = 0;
    void write(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;) {
            if (bit == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80 >> bit));
            bit = (bit + 1) & 7;
        }
    }
};

}  // namespace

std::vector<int16_t> tone(uint32_t frames, uint32_t rate, double hz, double amplitude, bool stereo)
{
    std::vector<int16_t> out;
    out.reserve(size_t{frames} * (stereo ? 2 : 1));
    for (uint32_t i = 0; i < frames; ++i) {
        // Time is worked out afresh from the frame number, so rounding errors do not add up over a
        // long tone.
        double t = static_cast<double>(i) / rate;
        out.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * t))));
        if (stereo)
            out.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * 1.5 * t))));
    }
    return out;
}

std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& samples, bool stereo, uint32_t codeSize)
{
    const uint32_t channels = stereo ? 2 : 1;
    const size_t frames = samples.size() / channels;
    BitWriter w;
    // The code size is written once, ahead of all blocks, as 0 to 3 for sizes 2 to 5.
    w.write(codeSize - 2, 2);
    int32_t predictor[2] = {0, 0};
    int32_t index[2] = {0, 0};
    const uint32_t signBit = 1u << (codeSize - 1);
    for (size_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            int32_t sample = samples[f * channels + c];
            // Every 4096 frames a new block restates a full sample and the step index for each
            // channel, so coding errors do not carry over into the next block.
            if (f % 4096 == 0) {
                // The header's index has 6 bits: a block starts from at most 63.
                predictor[c] = sample;
                index[c] = std::min(index[c], 63);
                w.write(static_cast<uint16_t>(sample), 16);
                w.write(static_cast<uint32_t>(index[c]), 6);
                continue;
            }
            int32_t step = kStepTable[index[c]];
            int32_t diff = sample - predictor[c];
            uint32_t code = 0;
            if (diff < 0) {
                code = signBit;
                diff = -diff;
            }
            // Choose the magnitude bits, then reconstruct exactly as the decoder does.
            int32_t part = step;
            int32_t difference = 0;
            // With codeSize 4, step 16 and a difference of 21, the parts tried are 16, 8 and 4.
            // The first and last fit, giving code 5 and a sum of 20; the term 16 >> 3 below adds
            // 2, so the predictor moves by 22. Following this rebuilt value, not the true sample,
            // keeps encoder and decoder in step.
            for (uint32_t bit = signBit >> 1; bit; bit >>= 1) {
                if (diff >= part) {
                    code |= bit;
                    diff -= part;
                    difference += part;
                }
                part >>= 1;
            }
            difference += step >> (codeSize - 1);
            int32_t p = (code & signBit) ? predictor[c] - difference : predictor[c] + difference;
            predictor[c] = p > 32767 ? 32767 : (p < -32768 ? -32768 : p);
            // The sign bit is masked off, as the step index depends on the magnitude only; it is
            // then held within 0 to 88.
            int32_t i = index[c] + kIndexTables[codeSize][code & (signBit - 1)];
            index[c] = i < 0 ? 0 : (i > 88 ? 88 : i);
            w.write(code, codeSize);
        }
    }
    return w.bytes;
}

std::vector<uint8_t> encodeSpeech(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    SpeechHandle* encoder = nullptr;
    if (SpeechEncoder::create(encoder) != kSpeechOk)
        return out;
    // One encoder handle takes the blocks in order, and the zeroed block pads a short last one.
    for (size_t at = 0; at < samples.size(); at += kSpeechFrameSamples) {
        int16_t block[kSpeechFrameSamples] = {};
        for (size_t i = 0; i < kSpeechFrameSamples && at + i < samples.size(); ++i)
            block[i] = samples[at + i];
        uint8_t bytes[kSpeechFrameBytes] = {};
        SpeechFrame frame;
        frame.samples = block;
        frame.bytes = bytes;
        frame.byteCount = kSpeechFrameBytes;
        SpeechEncoder::encodeFrame(encoder, &frame);
        out.insert(out.end(), bytes, bytes + kSpeechFrameBytes);
    }
    SpeechEncoder::close(encoder);
    return out;
}

std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        // Going through uint16_t keeps the sign out of the shift: -2 becomes FE FF.
        out.push_back(static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF));
    }
    return out;
}

std::vector<uint8_t> pcm8Bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.size());
    // The shift gives -128 to 127, and adding 128 makes it unsigned, so silence is 128.
    for (int16_t s : samples)
        out.push_back(static_cast<uint8_t>((s >> 8) + 128));
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> silentMp3Frames(uint32_t frames, const uint8_t header[4])
{
    const int32_t length = mp3FrameLength(header, 4);
    std::vector<uint8_t> out;
    // A header without a usable frame length gives no frames.
    if (length <= 0)
        return out;
    for (uint32_t i = 0; i < frames; ++i) {
        const size_t at = out.size();
        out.resize(at + size_t(length), 0);
        std::copy(header, header + 4, out.begin() + long(at));
    }
    return out;
}

std::vector<uint8_t> toneMp3Frames(uint32_t frames, const uint8_t header[4], uint32_t subband)
{
    Mp3FrameInfo info;
    if (!parseMp3FrameHeader(header, info) || (header[1] & 0x07) != 0x07 || subband >= 32 || (header[3] >> 6) == 1)
        return {};
    const uint32_t channels = info.channels;
    const uint32_t length = info.frameBits / 8;
    // Four-bit samples (allocation 3) with the scale factor 0.5: codes 14 and 0 are
    // +-14/15 of it.
    constexpr uint32_t kAllocation = 3, kBits = 4, kScaleIndex = 6;
    // Header, 4 allocation bits for each of 32 subbands, a 6-bit scale factor and 12 samples: 214
    // bits for mono, 396 for two channels.
    const uint32_t bits = 32 + 32 * 4 * channels + 6 * channels + 12 * kBits * channels;
    if (bits > length * 8)
        return {};
    std::vector<uint8_t> out;
    for (uint32_t f = 0; f < frames; ++f) {
        BitWriter w;
        for (int i = 0; i < 4; ++i)
            w.write(header[i], 8);
        // All 32 subbands need an allocation. Those given 0 have no scale factor or samples, so
        // the later loops write just one set per channel.
        for (uint32_t sb = 0; sb < 32; ++sb)
            for (uint32_t c = 0; c < channels; ++c)
                w.write(sb == subband ? kAllocation : 0, 4);
        for (uint32_t c = 0; c < channels; ++c)
            w.write(kScaleIndex, 6);
        // Twelve is even, so the alternation goes on unbroken from one frame to the next.
        for (uint32_t s = 0; s < 12; ++s)
            for (uint32_t c = 0; c < channels; ++c)
                w.write(s % 2 ? 0 : 14, kBits);
        // Fills the frame up with zeros; the size check above ensures that this cuts nothing off.
        w.bytes.resize(length, 0);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    return out;
}

std::vector<uint8_t> id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames, int version)
{
    std::vector<uint8_t> body;
    for (const auto& [id, text] : frames) {
        // Text frames lead with their encoding (ISO-8859-1); links are bare text.
        std::vector<uint8_t> data;
        if (id[0] != 'W')
            data.push_back(0);
        if (id == "COMM")
            data.insert(data.end(), {'e', 'n', 'g', 0});
        data.insert(data.end(), text.begin(), text.end());
        const uint32_t n = uint32_t(data.size());
        // A frame id must have at least four characters, as four are copied.
        body.insert(body.end(), id.begin(), id.begin() + 4);
        // Version 4 stores frame sizes with 7 bits to a byte: 200 becomes 00 00 01 48, where
        // version 3 has 00 00 00 C8.
        if (version == 4)
            body.insert(body.end(), {uint8_t(n >> 21 & 0x7F), uint8_t(n >> 14 & 0x7F), uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F)});
        else
            body.insert(body.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        body.insert(body.end(), {0, 0});
        body.insert(body.end(), data.begin(), data.end());
    }
    const uint32_t n = uint32_t(body.size());
    // The tag's own size uses 7 bits to a byte in both versions and leaves out these ten header
    // bytes.
    std::vector<uint8_t> tag{'I', 'D', '3', uint8_t(version), 0, 0,
                             uint8_t(n >> 21 & 0x7F), uint8_t(n >> 14 & 0x7F), uint8_t(n >> 7 & 0x7F), uint8_t(n & 0x7F)};
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

std::vector<uint8_t> id3v1Trailer(const std::string& title, const std::string& artist, const std::string& album,
                                  const std::string& year, const std::string& comment, int track, int genre)
{
    std::vector<uint8_t> out(128, 0);
    out[0] = 'T', out[1] = 'A', out[2] = 'G';
    auto put = [&](size_t at, size_t length, const std::string& text) {
        for (size_t i = 0; i < length && i < text.size(); ++i)
            out[at + i] = uint8_t(text[i]);
    };
    put(3, 30, title);
    put(33, 30, artist);
    put(63, 30, album);
    put(93, 4, year);
    // With a track number the comment gives up two bytes: 125 stays zero to mark this form, and
    // 126 holds the track. Longer texts are cut, shorter ones end in zeros.
    put(97, track > 0 ? 28 : 30, comment);
    if (track > 0)
        out[126] = uint8_t(track);
    out[127] = uint8_t(genre);
    return out;
}

}  // namespace vx::testsound
