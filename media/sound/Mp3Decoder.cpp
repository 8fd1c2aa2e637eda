/*
 * Wraps one Mp3Library instance and turns its statuses into the adapter's result codes. A null
 * library pointer is the single closed state: after a failed open or a decoding error, feed
 * returns -1, decode returns kError and reset does nothing.
 */
#include "media/sound/Mp3Decoder.h"

#include "platform/Mp3Library.h"

namespace vx {

Mp3Decoder::Mp3Decoder() : m_library(Mp3Library::open()) {}

Mp3Decoder::~Mp3Decoder() = default;

void Mp3Decoder::reset()
{
    if (m_library)
        m_library->reset();
}

int32_t Mp3Decoder::feed(uint32_t length, const uint8_t* bytes)
{
    if (!m_library)
        return -1;
    if (m_library->freeSpace() == 0) {
        m_library->endOfInput();
        return -1;
    }
    return static_cast<int32_t>(m_library->feed(bytes, length));
}

int Mp3Decoder::decode(uint8_t* output, uint32_t space, uint32_t& produced, uint32_t* sampleRate,
                       uint32_t* channels)
{
    produced = 0;
    if (!m_library)
        return kError;
    uint32_t rate = 0;
    uint32_t count = 0;
    switch (m_library->decodeFrame(output, space, produced, rate, count)) {
    case Mp3Library::Status::Decoded:
        // A call that yields no bytes still returns kDecoded, so the caller has to look at
        // produced to tell it from a real frame.
        if (produced == 0)
            m_library->endOfInput();
        if (sampleRate)
            *sampleRate = rate;
        if (channels)
            *channels = count;
        return kDecoded;
    case Mp3Library::Status::NeedMore:
        return kNeedMore;
    case Mp3Library::Status::SyncLost:
        m_library->endOfInput();
        return kSyncLost;
    case Mp3Library::Status::End:
        m_library->endOfInput();
        return kEndOfStream;
    case Mp3Library::Status::Error:
        break;
    }
    // Reached through the Error break. Nothing here opens another instance, so isOpen() stays
    // false.
    m_library.reset();
    return kError;
}

}  // namespace vx
