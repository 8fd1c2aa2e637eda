#include "media/sound/Mp3Decompressor.h"

#include "media/sound/Mp3FrameHeader.h"

#include <cstring>
#include <new>

namespace vx {

Mp3Decompressor::Mp3Decompressor()
{
    m_decoder.reset(new (std::nothrow) Mp3Decoder);
    if (m_decoder && !m_decoder->isOpen())
        m_decoder.reset();
}

Mp3Decompressor::~Mp3Decompressor() = default;

bool Mp3Decompressor::start(const SoundData* sound, bool restart)
{
    m_sound = sound;
    if (m_decoder) {
        m_position = sound->data;
        m_inputOffset = 0;
        if (restart) {
            m_decoder->reset();
            m_outputFill = 0;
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
    read(nullptr, static_cast<int32_t>(m_pendingSkip));
    int32_t got = read(static_cast<uint8_t*>(output), count);
    m_pendingSkip = 0;
    return got;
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
        if (uint64_t{m_sound->seekSamples} + info.samplesPerFrame >= uint64_t{framesToDrop} - dropped)
            break;
        uint32_t frameBytes = info.frameBits / 8;
        if (uint64_t{m_inputOffset} + frameBytes > length)
            break;
        m_inputOffset += frameBytes;
        dropped += info.samplesPerFrame;
    }
    m_outputFill = 0;
    m_decoder->reset();
    return dropped;
}

// Takes up to wanted bytes from the front of the output buffer; returns the bytes taken.
uint32_t Mp3Decompressor::take(uint8_t* output, uint32_t delivered, uint32_t wanted)
{
    uint32_t n = m_outputFill < wanted ? m_outputFill : wanted;
    if (output && n)
        std::memcpy(output + delivered, m_output, n);
    std::memmove(m_output, m_output + n, m_outputFill - n);
    m_outputFill -= n;
    return n;
}

int32_t Mp3Decompressor::read(uint8_t* output, int32_t count)
{
    if (count <= 0 || !m_sound)
        return 0;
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
        if (m_sound->length > m_inputOffset) {
            int32_t accepted = m_decoder->feed(m_sound->length - m_inputOffset, m_sound->data + m_inputOffset);
            if (accepted > 0)
                m_inputOffset += static_cast<uint32_t>(accepted);
        }
        uint32_t produced = 0;
        int result = m_decoder->decode(m_output + m_outputFill, kOutputBytes - m_outputFill, produced);
        if (result == Mp3Decoder::kDecoded) {
            if (produced == 0)
                break;
            m_outputFill += produced;
            delivered += take(output, delivered, wantedBytes - delivered);
        } else if (result == Mp3Decoder::kNeedMore) {
            if (!output) {
                uint32_t stillToDrop = (wantedBytes - delivered) / frameSize;
                uint32_t dropped = walkFrames(stillToDrop);
                uint32_t droppedBytes = dropped * frameSize;
                delivered += droppedBytes < wantedBytes - delivered ? droppedBytes : wantedBytes - delivered;
            }
            if (m_sound->length <= m_inputOffset)
                break;
            int32_t accepted = m_decoder->feed(m_sound->length - m_inputOffset, m_sound->data + m_inputOffset);
            if (accepted <= 0)
                break;
            m_inputOffset += static_cast<uint32_t>(accepted);
        } else if (result == Mp3Decoder::kEndOfStream) {
            if (output)
                std::memset(output + delivered, 0, wantedBytes - delivered);
            delivered = wantedBytes;
        } else if (result == Mp3Decoder::kSyncLost) {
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
