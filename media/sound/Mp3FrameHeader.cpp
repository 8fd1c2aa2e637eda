/*
 * Reads MPEG audio frame headers and locates the start of a stream from them. parseMp3FrameHeader
 * does the bit work, mp3FrameLength adds the bounds check, and findMp3Start uses that length to
 * test whether a second header follows the first.
 */
#include "media/sound/Mp3FrameHeader.h"

namespace vx {

namespace {

// Kilobits per second by bit-rate index: MPEG-1 layers I, II, III, then MPEG-2 and 2.5
// layer I and layers II and III.
constexpr uint16_t kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Rates of version 0 by rate index; the parser shifts them right by the version, so 44,100 becomes
// 22,050 and then 11,025.
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

}  // namespace

int parseMp3FrameHeader(const uint8_t header[4], Mp3FrameInfo& info)
{
    info = Mp3FrameInfo{};
    const uint8_t b1 = header[1];
    const uint8_t b2 = header[2];
    // The sync mark is eleven set bits: the whole first byte and the top three bits of the second.
    if (header[0] != 0xFF || (b1 & 0xE0) != 0xE0)
        return 0;
    uint32_t layerBits = (b1 >> 1) & 3;
    if (layerBits == 0)
        return 0;
    // The field counts downwards: 3 is layer I, 1 is layer III.
    uint32_t layer = 4 - layerBits;
    uint32_t version;
    switch ((b1 >> 3) & 3) {
    case 3: version = 0; break;
    case 2: version = 1; break;
    case 0: version = 2; break;
    default: return 0;
    }
    uint32_t bitRateIndex = b2 >> 4;
    uint32_t rateIndex = (b2 >> 2) & 3;
    if (bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return 0;
    uint32_t padding = (b2 >> 1) & 1;

    uint32_t row = version == 0 ? layer - 1 : (layer == 1 ? 3 : 4);
    uint32_t bitRate = kBitRates[row][bitRateIndex] * 1000u;
    uint32_t sampleRate = kSampleRates[rateIndex] >> version;  // halved, quartered

    uint32_t frameBytes;
    if (layer == 1)
        frameBytes = (12 * bitRate / sampleRate + padding) * 4;
    else if (layer == 3 && version != 0)
        frameBytes = 72 * bitRate / sampleRate + padding;
    else
        frameBytes = 144 * bitRate / sampleRate + padding;

    uint32_t samples = layer == 1 ? 384 : (layer == 2 ? 1152 : (version == 0 ? 1152 : 576));

    info.frameBits = frameBytes * 8;
    info.samplesPerFrame = samples;
    info.version = version;
    info.rateIndex = rateIndex;
    info.sampleRate = sampleRate;
    info.channels = (header[3] >> 6) == 3 ? 1 : 2;
    info.durationMs = static_cast<float>(samples) * 1000.0f / static_cast<float>(sampleRate);
    return 1;
}

int32_t mp3FrameLength(const uint8_t* p, size_t avail)
{
    Mp3FrameInfo info;
    if (!p || avail < 4 || !parseMp3FrameHeader(p, info))
        return -1;
    return static_cast<int32_t>(info.frameBits / 8);
}

int64_t findMp3Start(const uint8_t* bytes, size_t n)
{
    if (!bytes || n < 4)
        return -1;
    auto lower = [](uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; };
    if (lower(bytes[0]) == 'r' && lower(bytes[1]) == 'i' && lower(bytes[2]) == 'f' && lower(bytes[3]) == 'f')
        return -1;
    // at never passes n, so the unsigned difference cannot wrap.
    for (size_t at = 0; n - at >= 4; ++at) {
        if (bytes[at] != 0xFF)
            continue;
        const size_t remaining = n - at;
        const int32_t frame = mp3FrameLength(bytes + at, remaining);
        if (frame <= 0)
            continue;
        const size_t length = static_cast<size_t>(frame);
        // A 417-byte frame is accepted with exactly 417 bytes left, or with at least 421 if a
        // valid header follows. With 420 left it is refused, as the second header would be
        // incomplete.
        if (length == remaining || (remaining >= length + 4 && mp3FrameLength(bytes + at + length, remaining - length) > 0))
            return static_cast<int64_t>(at);
    }
    return -1;
}

}  // namespace vx
