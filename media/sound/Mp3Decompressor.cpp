/*
 * Pulls 16-bit frames out of an MP3 sound. Input bytes go to the decoder, each decoded frame goes
 * straight into m_output or waits in m_decoded for the rate converter, and take() moves bytes from
 * the front of m_output to the caller. Skipping runs the same read loop with a null output,
 * shortened by stepping over whole frames by their headers. start() sets the sound and the input
 * offset that the later reads advance. Once the decoder pointer is null, reads give silence and a
 * count of 0.
 */
#include "media/sound/Mp3Decompressor.h"

#include "media/sound/Mp3FrameHeader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx {

Mp3Decompressor::Mp3Decompressor()
{
    // A failed allocation and a decoder that did not open both end as a null m_decoder, the one
    // state that read() tests.
    m_decoder.reset(new (std::nothrow) Mp3Decoder);
    if (m_decoder && !m_decoder->isOpen())
        m_decoder.reset();
}

Mp3Decompressor::~Mp3Decompressor() = default;

// Without restart the input goes back to the first byte, but the decoder's state, the bytes in
// m_output and the converter's phase carry on. The frames to skip are set anew from the sound in
// either case, replacing a skip still pending.
bool Mp3Decompressor::start(const SoundData* sound, bool restart)
{
    m_sound = sound;
    if (m_decoder) {
        m_position = sound->data;
        m_inputOffset = 0;
        if (restart) {
            m_decoder->reset();
            m_outputFill = 0;
            m_converting = false;
            m_lastFrame[0] = m_lastFrame[1] = 0;
            restartConversion();
        }
    }
    m_pendingSkip = sound->seekSamples;
    return true;
}

int32_t Mp3Decompressor::decode(void* output, int32_t count)
{
    if (!output) {
        if (count > 0)
            m_pendingSkip += static_cast<uint32_t>(count);
        return static_cast<int32_t>(m_pendingSkip);
    }
    // Two reads in sequence: the first has no output and only discards. After a start with 1,105
    // seek samples, decode(nullptr, 2000) returns 3,105, and the next call with an output drops
    // 3,105 frames before it delivers.
    read(nullptr, static_cast<int32_t>(m_pendingSkip));
    int32_t got = read(static_cast<uint8_t*>(output), count);
    m_pendingSkip = 0;
    return got;
}

// A difference in rate counts only if the sound converts rates, while a difference in channels
// counts regardless: a mono frame in a stereo format needs conversion even at the same rate. An
// unknown rate or channel count never asks for it.
bool Mp3Decompressor::needsConversion(uint32_t rate, uint32_t channels) const
{
    if (rate == 0 || (channels != 1 && channels != 2))
        return false;
    const uint32_t format = m_sound->format;
    return (m_sound->convertsRate && rate != soundIndexRate(soundRateIndex(format))) ||
           channels != (soundIsStereo(format) ? 2u : 1u);
}

// The converter starts from silence at the format's rate; a decoded frame still waiting
// goes (the decoder restarts with it).
void Mp3Decompressor::restartConversion()
{
    m_converter = RateConverter(m_sound ? soundIndexRate(soundRateIndex(m_sound->format)) : 44100);
    m_decodedFill = 0;
    m_decodedAt = 0;
}

// Converts what of the decoded frame fits the free output space.
void Mp3Decompressor::convertDecoded()
{
    const uint32_t outChannels = soundIsStereo(m_sound->format) ? 2 : 1;
    const uint32_t inFrameBytes = 2 * m_decodedChannels;
    const uint32_t inFrames = (m_decodedFill - m_decodedAt) / inFrameBytes;
    // Free room in whole output frames. An empty buffer holds 10,240 / 4 = 2,560 stereo frames,
    // while 576 frames at 8 kHz become about 3,175 at 44.1 kHz, so such a frame takes two passes,
    // with m_decodedAt marking where the second begins.
    const uint32_t space = (kOutputBytes - m_outputFill) / (2 * outChannels);
    uint32_t consumed = 0;
    const uint32_t written =
        m_converter.convert(m_decoded + m_decodedAt / 2, inFrames, m_decodedChannels, m_decodedRate,
                            reinterpret_cast<int16_t*>(m_output + m_outputFill), space, outChannels, consumed);
    m_outputFill += written * 2 * outChannels;
    m_decodedAt += consumed * inFrameBytes;
    // inFrames is rounded down, so this also discards a tail shorter than one frame, which would
    // otherwise keep read() believing that input is waiting.
    if (consumed == inFrames)
        m_decodedAt = m_decodedFill = 0;
}

// Moves whole frames past the input while they lie wholly inside the data and leave at
// least one frame plus the encoder delay to go through the decoder. Returns the frames
// passed over.
uint32_t Mp3Decompressor::walkFrames(uint32_t framesToDrop)
{
    uint32_t dropped = 0;
    const uint32_t length = m_sound->length;
    while (length > m_inputOffset && length - m_inputOffset > 3) {
        Mp3FrameInfo info;
        if (!parseMp3FrameHeader(m_sound->data + m_inputOffset, info))
            break;
        // The frame's length at the format's rate, from the converter's phase.
        const bool converted = m_converting || needsConversion(info.sampleRate, info.channels);
        // Worked out on a copy: the real converter's phase may move only if the frame is really
        // passed over, which the two checks below decide.
        RateConverter after = m_converter;
        const uint32_t frames = converted ? after.skip(info.samplesPerFrame, info.sampleRate) : info.samplesPerFrame;
        // With 1,105 seek samples, 1,152 frames per header and 5,000 to drop, three frames pass
        // (3,456). The fourth stops here because 1,105 + 1,152 is not below the remaining 1,544,
        // which are left for decoding. The strict bound also keeps dropped below framesToDrop, so
        // the subtraction cannot wrap.
        if (uint64_t{m_sound->seekSamples} + frames >= uint64_t{framesToDrop} - dropped)
            break;
        uint32_t frameBytes = info.frameBits / 8;
        if (uint64_t{m_inputOffset} + frameBytes > length)
            break;
        m_inputOffset += frameBytes;
        dropped += frames;
        if (converted) {
            m_converting = true;
            m_converter = after;
        }
    }
    m_outputFill = 0;
    m_decodedFill = m_decodedAt = 0;
    m_decoder->reset();
    return dropped;
}

// Takes up to wanted bytes from the front of the output buffer; returns the bytes taken.
uint32_t Mp3Decompressor::take(uint8_t* output, uint32_t delivered, uint32_t wanted)
{
    uint32_t n = m_outputFill < wanted ? m_outputFill : wanted;
    if (output && n)
        std::memcpy(output + delivered, m_output, n);
    // The rest moves to the front because readers and writers of m_output take offset 0 as its
    // start; the ranges can overlap, hence memmove. With a null output the bytes are discarded but
    // still counted, which is how skipping consumes decoded sound.
    std::memmove(m_output, m_output + n, m_outputFill - n);
    m_outputFill -= n;
    return n;
}

int32_t Mp3Decompressor::read(uint8_t* output, int32_t count)
{
    m_atEnd = false;
    if (count <= 0 || !m_sound)
        return 0;
    // At four bytes a frame the limit gives 0xFFFFFFFC bytes, which still fits.
    if (count > 0x3FFFFFFF)
        count = 0x3FFFFFFF;  // keeps the byte counts inside 32 bits
    const uint32_t frameSize = soundFrameSize(m_sound->format);
    const uint64_t wantedBytes64 = uint64_t(count) * frameSize;
    if (!m_decoder) {
        if (output)
            std::memset(output, 0, wantedBytes64);
        return 0;
    }
    const uint32_t wantedBytes = static_cast<uint32_t>(wantedBytes64);
    uint32_t delivered = 0;

    uint32_t framesToDrop = output ? 0 : static_cast<uint32_t>(count);
    if (!output) {
        uint32_t dropped = walkFrames(framesToDrop);
        framesToDrop -= dropped;
        delivered = dropped * frameSize < wantedBytes ? dropped * frameSize : wantedBytes;
    }

    delivered += take(output, delivered, wantedBytes - delivered);
    while (delivered < wantedBytes && m_decoder) {
        // m_decoded is both the decoder's target and the converter's source, so a waiting frame
        // must be used up before the next decode overwrites it.
        if (m_decodedFill > m_decodedAt) {
            convertDecoded();
            delivered += take(output, delivered, wantedBytes - delivered);
            continue;
        }
        if (m_sound->length > m_inputOffset) {
            // The decoder may accept less than the whole rest; the offset advances only by what it
            // took, so the remainder is offered again.
            int32_t accepted = m_decoder->feed(m_sound->length - m_inputOffset, m_sound->data + m_inputOffset);
            if (accepted > 0)
                m_inputOffset += static_cast<uint32_t>(accepted);
        }
        // Decoded frames land in the output unless they need converting.
        uint32_t produced = 0, rate = 0, channels = 0;
        // The bound keeps the unconverted copy below inside m_output, and the mask offers the
        // decoder whole four-byte units.
        const uint32_t space = std::min<uint32_t>(kDecodedBytes, kOutputBytes - m_outputFill) & ~3u;
        uint8_t* decoded = reinterpret_cast<uint8_t*>(m_decoded);
        int result = m_decoder->decode(decoded, space, produced, &rate, &channels);
        if (result == Mp3Decoder::kDecoded) {
            if (produced == 0)
                break;
            // The first frame that differs switches conversion on. The new converter is given the
            // last frame passed on unconverted, so it continues from that value instead of from
            // silence.
            if (!m_converting && needsConversion(rate, channels)) {
                m_converting = true;
                m_converter = RateConverter(soundIndexRate(soundRateIndex(m_sound->format)));
                m_converter.setPrevious(m_lastFrame[0], m_lastFrame[1]);
            }
            if (m_converting && (channels == 1 || channels == 2)) {
                m_decodedFill = produced;
                m_decodedAt = 0;
                m_decodedRate = rate;
                m_decodedChannels = channels;
                convertDecoded();
            } else {
                std::memcpy(m_output + m_outputFill, decoded, produced);
                m_outputFill += produced;
                const uint32_t frameSize = soundIsStereo(m_sound->format) ? 4 : 2;
                if (produced >= frameSize) {
                    // For 4,608 stereo bytes the last frame is at samples 2,302 and 2,303. A mono
                    // sample is stored for both channels.
                    const int16_t* last = m_decoded + (produced - frameSize) / 2;
                    m_lastFrame[0] = last[0];
                    m_lastFrame[1] = frameSize == 4 ? last[1] : last[0];
                }
            }
            delivered += take(output, delivered, wantedBytes - delivered);
        } else if (result == Mp3Decoder::kNeedMore) {
            if (!output) {
                uint32_t stillToDrop = (wantedBytes - delivered) / frameSize;
                uint32_t dropped = walkFrames(stillToDrop);
                uint32_t droppedBytes = dropped * frameSize;
                delivered += droppedBytes < wantedBytes - delivered ? droppedBytes : wantedBytes - delivered;
            }
            // When all data has been fed and the decoder still wants more, the read ends short and
            // m_atEnd stays false.
            if (m_sound->length <= m_inputOffset)
                break;
            int32_t accepted = m_decoder->feed(m_sound->length - m_inputOffset, m_sound->data + m_inputOffset);
            if (accepted <= 0)
                break;
            m_inputOffset += static_cast<uint32_t>(accepted);
        } else if (result == Mp3Decoder::kEndOfStream) {
            // The end of the stream counts as a full delivery: if 300 of 1,000 frames were there,
            // the rest is silence and the result is 1,000. Only atEnd() tells the caller.
            if (output)
                std::memset(output + delivered, 0, wantedBytes - delivered);
            delivered = wantedBytes;
            m_atEnd = true;
        } else if (result == Mp3Decoder::kSyncLost) {
            // Unlike a decoding error, this keeps the decoder; the read just comes back short.
            break;
        } else {
            // A decoding error ends this sound for good: no more samples from it.
            m_decoder.reset();
        }
    }
    // A short read never leaves stale bytes in the caller's buffer.
    if (output && delivered < wantedBytes)
        std::memset(output + delivered, 0, wantedBytes - delivered);
    return static_cast<int32_t>(delivered / frameSize);
}

}  // namespace vx
