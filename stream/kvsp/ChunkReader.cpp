/*
 * Turns the input's byte stream into whole messages: readMessage takes a version byte and two
 * handshake parts, then reassembles messages whose chunks may be interleaved over several
 * channels. Chunks whose headers the input can lend whole go through readLent, the others through
 * a state machine that can stop wherever input runs out and resume on a later call. Both routes
 * share m_current, m_payloadPiece and the per-channel state, and both close a chunk in
 * finishPiece, which hands out a complete message or gives one from the control channel to
 * handleControl.
 */
#include "stream/kvsp/ChunkReader.h"

#include "runtime/Clock.h"

#include <algorithm>
#include <cstring>

namespace vx::kvsp {

namespace {
// Payload bytes asked of the input at a time; a payload buffer grows by what arrives.
constexpr uint32_t kReadStep = 4096;

// Big-endian: bytes 01 02 03 give 0x010203.
uint32_t read24(const uint8_t* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
}  // namespace

ChunkReader::ChunkReader()
    : m_clock(millisecondClock), m_handshake(kHandshakeSize)
{
}

ChunkReader::~ChunkReader() = default;

// Adds up afresh what m_held keeps as a running sum. Both count allocated capacity, not bytes
// received.
size_t ChunkReader::heldBytes() const
{
    size_t held = 0;
    for (const auto& [id, channel] : m_channels)
        if (channel->message) held += size_t(channel->message->capacity());
    return held;
}

void ChunkReader::clear()
{
    m_channels.clear();
    // Both pointers refer to ChunkStream objects owned by m_channels, so they must not outlive the
    // map's entries.
    m_current = nullptr;
    m_lastChannel = nullptr;
    m_held = 0;
}

// Discards a half-received message but keeps the channel, whose stored header later chunks may
// still rely on. The count must be lowered before the reset, while the capacity can still be read.
void ChunkReader::dropPartial(ChunkStream& channel)
{
    if (!channel.message) return;
    m_held -= size_t(channel.message->capacity());
    channel.message.reset();
}

ChunkStream* ChunkReader::channelFor(int32_t id)
{
    // Chunks of one channel mostly follow each other: the last one found is kept.
    if (!m_lastChannel || m_lastChannel->channelId != id) {
        auto& slot = m_channels[id];
        if (!slot) {
            slot = std::make_unique<ChunkStream>();
            slot->channelId = id;
        }
        // The raw pointer stays good when the map gains entries, because each slot owns its
        // ChunkStream on the heap.
        m_lastChannel = slot.get();
    }
    return m_lastChannel;
}

// Makes room for count bytes at offset. Callers keep offset + count within the message length, so
// the cap below cannot cut off needed room.
bool ChunkReader::reserve(KvspMessage& message, uint32_t offset, uint32_t count)
{
    const uint32_t capacity = uint32_t(message.capacity());
    if (offset + count <= capacity) return true;
    // At least doubles, to keep regrowth rare, but stops at the message length. With length 10000
    // and capacity 4096, a need of 8192 gives 8192, and the next need of 10000 gives 10000 rather
    // than 16384.
    const uint32_t grown = std::min(std::max(offset + count, capacity * 2), message.length());
    if (!message.grow(int32_t(grown))) {
        fail();
        return false;
    }
    m_held += grown - capacity;
    return true;
}

bool ChunkReader::sendEvent(ReaderEvent event, ReaderEventData& data)
{
    return m_events && m_events->onReaderEvent(event, data);
}

// Fills dest over as many calls as it takes: m_pieceHave survives a false return, so the caller
// must come back with the same dest and size. False without fail() means only that no input is
// there yet. A size of 0 succeeds at once, which lets states with nothing to read pass straight
// through.
bool ChunkReader::readPiece(uint8_t* dest, uint32_t size)
{
    while (m_pieceHave < size) {
        const uint32_t want = size - m_pieceHave;
        const int32_t got = m_input ? m_input->read(dest + m_pieceHave, int32_t(want)) : 0;
        if (got < 0 || uint32_t(got) > want) {
            fail();
            return false;
        }
        if (got == 0) return false;
        m_total += uint32_t(got);
        m_pieceHave += uint32_t(got);
    }
    m_pieceHave = 0;
    return true;
}

// Works like readPiece, but grows the message step by step, so a large announced length does not
// by itself claim memory. The channel's done stays unchanged until finishPiece; until then the
// write position is done + m_pieceHave.
bool ChunkReader::readPayload()
{
    KvspMessage& message = *m_current->message;
    while (m_pieceHave < m_payloadPiece) {
        const uint32_t offset = m_current->done + m_pieceHave;
        const uint32_t step = std::min(m_payloadPiece - m_pieceHave, kReadStep);
        if (!reserve(message, offset, step)) return false;
        // payload() is fetched after reserve, since growing may replace the buffer.
        const int32_t got = m_input ? m_input->read(message.payload() + offset, int32_t(step)) : 0;
        if (got < 0 || uint32_t(got) > step) {
            fail();
            return false;
        }
        if (got == 0) return false;
        m_total += uint32_t(got);
        m_pieceHave += uint32_t(got);
    }
    m_pieceHave = 0;
    return true;
}

bool ChunkReader::startMessage()
{
    ChunkStream& channel = *m_current;
    // A kind-0 chunk has set lastTimestamp to 0 beforehand, so its time counts as absolute; for
    // other kinds it is a step. An absolute 1000 followed by a step of 40 gives 1040, and a kind-3
    // chunk that starts another message adds the stored 40 again, giving 1080.
    channel.lastTimestamp += channel.timeValue();
    channel.done = 0;
    const uint32_t length = channel.lengthField();
    if (length > kMaxMessageLength) {
        fail();
        return false;
    }
    uint32_t capacity = std::min(length, kUpfrontLimit);
    // Once the partial messages of all channels together would exceed the budget, a new one starts
    // small and relies on reserve to grow.
    if (m_held + capacity > kUpfrontBudget) capacity = std::min(length, kFirstCapacity);
    MessagePtr message = KvspMessage::create(int32_t(capacity));
    if (!message) {
        fail();
        return false;
    }
    m_held += capacity;
    message->setType(channel.typeField());
    message->setTimestamp(channel.lastTimestamp);
    message->setStreamId(channel.streamIdField() & 0xFFFFFF);
    message->setLength(length);
    channel.message = std::move(message);
    return true;
}

// Returns the next complete message, or nullptr when input has run out or the reader has failed;
// m_error tells the two apart. After running dry it can be called again and goes on at the same
// byte.
MessagePtr ChunkReader::readMessage()
{
    while (!m_error) {
        if (!m_versionRead) {
            uint8_t version = 0;
            if (!readPiece(&version, 1)) return nullptr;
            m_versionRead = true;
            m_version = version;
            if (version > kProtocolVersion) {
                fail();
                return nullptr;
            }
            ReaderEventData data;
            data.value = version;
            sendEvent(ReaderEvent::Version, data);
            if (version < kProtocolVersion) {
                // A server of an older protocol: the connection closes on these events and
                // nothing more of what it sends is read.
                m_acksOn = false;
                ReaderEventData old;
                sendEvent(ReaderEvent::OldVersion, old);
                fail();
                return nullptr;
            }
            continue;
        }
        if (m_handshakeLeft > kHandshakeSize) {
            // The start time is taken once, on the first attempt, so the reported duration
            // includes waiting spread over several calls.
            if (!m_s1Timed) {
                m_s1Timed = true;
                m_s1Start = m_clock();
            }
            if (!readPiece(m_handshake.data(), kHandshakeSize)) return nullptr;
            m_handshakeLeft = kHandshakeSize;
            ReaderEventData data;
            // The event's bytes point into m_handshake, which the next part overwrites and which
            // is then released, so a handler must copy what it wants to keep.
            data.bytes = m_handshake.data();
            data.value = m_clock() - m_s1Start;
            sendEvent(ReaderEvent::ServerPart, data);
            continue;
        }
        if (m_handshakeLeft > 0) {
            if (!readPiece(m_handshake.data(), kHandshakeSize)) return nullptr;
            m_handshakeLeft = 0;
            ReaderEventData data;
            data.bytes = m_handshake.data();
            sendEvent(ReaderEvent::ServerEcho, data);
            // Swapping with an empty vector gives the memory back; clear() would keep the
            // allocation.
            std::vector<uint8_t>().swap(m_handshake);
            continue;
        }

        // Lent bytes are tried only on a chunk boundary. If readLent consumed something but
        // completed no message, the loop tries again; if it consumed nothing, the states below
        // read the chunk piece by piece.
        if (m_state == kBasicHeader) {
            MessagePtr message;
            if (readLent(message)) {
                if (message) return message;
                continue;
            }
        }
        switch (m_state) {
        case kBasicHeader: {
            if (!readPiece(m_basic, 1)) return nullptr;
            // The low six bits hold the channel id, or 0 or 1 to announce one or two more id
            // bytes; the top two bits hold the kind. 0xC3 is kind 3 on channel 3, while 01 05 02
            // is channel 64 + 5 + 512 = 581.
            const uint8_t field = m_basic[0] & 63;
            m_basicExtra = field == 0 ? 1 : field == 1 ? 2 : 0;
            m_state = kBasicRest;
            break;
        }
        case kBasicRest: {
            if (!readPiece(m_basic + 1, m_basicExtra)) return nullptr;
            const uint8_t field = m_basic[0] & 63;
            int32_t id = field;
            if (field == 0) id = 64 + m_basic[1];
            if (field == 1) id = 64 + m_basic[1] + 256 * m_basic[2];
            m_current = channelFor(id);
            const int kind = m_basic[0] >> 6;
            m_headerLength = uint32_t(kMessageHeaderLength[kind]);
            if (kind == 0) m_current->lastTimestamp = 0;
            m_state = kMessageHeader;
            break;
        }
        case kMessageHeader:
            // Shorter headers overwrite only the front of the stored one, so fields a chunk leaves
            // out keep their values from the channel's earlier chunks.
            if (!readPiece(m_current->header, m_headerLength)) return nullptr;
            m_extendedLength = m_current->hasExtendedTimestamp() ? 4 : 0;
            m_state = kExtendedTime;
            break;
        case kExtendedTime: {
            if (!readPiece(m_current->header + 11, m_extendedLength)) return nullptr;
            if (!m_current->message && !startMessage()) return nullptr;
            // The length comes from the message, fixed when it started, not from the header just
            // read. A length of 300 with chunk size 128 arrives as pieces of 128, 128 and 44.
            const uint32_t left = m_current->message->length() - m_current->done;
            m_payloadPiece = std::min(m_chunkSize, left);
            m_state = kPayload;
            break;
        }
        case kPayload: {
            if (!readPayload()) return nullptr;
            MessagePtr message;
            finishPiece(message);
            if (message) return message;
            break;
        }
        }
    }
    return nullptr;
}

// Leaves out empty when the message still lacks chunks or was a control message, so callers simply
// read on. State and m_current are reset first, because the next chunk may belong to another
// channel.
void ChunkReader::finishPiece(MessagePtr& out)
{
    ChunkStream& channel = *m_current;
    channel.done += m_payloadPiece;
    m_state = kBasicHeader;
    m_current = nullptr;
    if (channel.done < channel.message->length()) return;
    MessagePtr message = std::move(channel.message);
    m_held -= size_t(message->capacity());
    if (channel.channelId != kControlChannel) {
        out = std::move(message);
        return;
    }
    handleControl(*message);
}

// Returns true if any bytes were consumed, even without a finished message. It stops at the first
// complete message and leaves the remaining lent bytes for the next call.
bool ChunkReader::readLent(MessagePtr& out)
{
    if (!m_input) return false;
    const uint8_t* bytes = nullptr;
    const int32_t lent = m_input->peek(bytes);
    if (lent <= 0 || !bytes) return false;
    const uint32_t end = uint32_t(lent);
    uint32_t at = 0;
    // The same steps as the states of readMessage, for chunks whose headers the lent bytes
    // hold whole; a chunk cut short in its headers is left to them, one cut short in its
    // payload continues in state kPayload.
    while (!m_error && !out && at < end) {
        const uint8_t* chunk = bytes + at;
        const uint32_t available = end - at;
        const uint8_t field = chunk[0] & 63;
        const uint32_t basicLength = field == 0 ? 2 : field == 1 ? 3 : 1;
        const int kind = chunk[0] >> 6;
        const uint32_t headerLength = uint32_t(kMessageHeaderLength[kind]);
        // Must come before the id bytes chunk[1] and chunk[2] are read, as they may lie beyond the
        // lent bytes.
        if (available < basicLength + headerLength) break;
        int32_t id = field;
        if (field == 0) id = 64 + chunk[1];
        if (field == 1) id = 64 + chunk[1] + 256 * chunk[2];
        ChunkStream* channel = channelFor(id);
        const uint8_t* header = chunk + basicLength;
        // A kind-3 header keeps the stored timestamp field; the others bring their own.
        const uint32_t timeField = kind == 3 ? channel->timestampField() : read24(header);
        const uint32_t extendedLength = timeField == 0xFFFFFF ? 4 : 0;
        const uint32_t headersLength = basicLength + headerLength + extendedLength;
        // Nothing in the channel's header or timestamp has changed up to here, so a chunk given up
        // at this point can be read again from its first byte.
        if (available < headersLength) break;
        if (kind == 0) channel->lastTimestamp = 0;
        if (headerLength) std::memcpy(channel->header, header, headerLength);
        if (extendedLength) std::memcpy(channel->header + 11, header + headerLength, 4);
        at += headersLength;
        m_total += headersLength;
        m_current = channel;
        if (!channel->message && !startMessage()) break;
        KvspMessage& message = *channel->message;
        m_payloadPiece = std::min(m_chunkSize, message.length() - channel->done);
        const uint32_t have = std::min(m_payloadPiece, end - at);
        if (!reserve(message, channel->done, have)) break;
        if (have) std::memcpy(message.payload() + channel->done, bytes + at, have);
        at += have;
        m_total += have;
        if (have < m_payloadPiece) {
            // Hands over to readPayload in mid-piece: with a piece of 128 and 50 bytes lent, it
            // reads the other 78 at done + 50.
            m_pieceHave = have;
            m_state = kPayload;
            break;
        }
        finishPiece(out);
    }
    // Consumed only after the loop, since chunk and header point into the lent bytes until then.
    m_input->consume(int32_t(at));
    return at > 0;
}

// Acts on a complete control message. Events get only a pointer to it, and finishPiece destroys it
// on return, so handlers must not keep that pointer.
void ChunkReader::handleControl(const KvspMessage& message)
{
    const uint32_t length = message.length();
    const uint8_t* payload = message.payload();
    // The payload each control type needs before it is read.
    auto needs = [&](uint32_t n) {
        if (length >= n) return true;
        fail();
        return false;
    };
    ReaderEventData data;
    switch (message.type()) {
    case kSetChunkSize: {
        if (!needs(4)) return;
        const uint32_t size = readU32(payload);
        // A size of 0 would make each piece empty, so no message with a payload could ever
        // complete.
        if (size == 0 || size > 0x7FFFFFFF) {
            fail();
            return;
        }
        // Takes effect from the next chunk, also for messages already partly received on other
        // channels.
        m_chunkSize = std::min(size, kMaxChunkSize);
        return;
    }
    case kAbortMessage: {
        if (!needs(4)) return;
        const uint32_t id = readU32(payload);
        if (id <= uint32_t(kMaxChannelId)) {
            // Uses find rather than channelFor, so aborting an unknown channel does not create it.
            auto it = m_channels.find(int32_t(id));
            if (it != m_channels.end()) dropPartial(*it->second);
        }
        return;
    }
    case kBytesRead:
        if (!needs(4)) return;
        data.message = &message;
        sendEvent(ReaderEvent::PeerAck, data);
        return;
    case kUserControl:
        if (!needs(2)) return;
        data.message = &message;
        sendEvent(ReaderEvent::UserControl, data);
        return;
    case kPeerBandwidth:
        if (!needs(5)) return;
        data.message = &message;
        sendEvent(ReaderEvent::PeerBandwidth, data);
        return;
    case kWindowAckSize:
        if (!needs(4)) return;
        m_window = readU32(payload);
        data.value = m_window;
        sendEvent(ReaderEvent::WindowSize, data);
        sendAckIfDue(1);
        return;
    default:
        fail();
        return;
    }
}

// Sends an acknowledgement once the unacknowledged bytes exceed the window divided by 2 to the
// power of shift. With a window of 100000 and shift 1, 50000 bytes are not enough but 50001 are.
void ChunkReader::sendAckIfDue(int32_t shift)
{
    if (!m_acksOn || (m_window >> shift) >= m_total - m_acknowledged) return;
    // Past the restart limit, counting goes on from the bytes since the last acknowledgement: a
    // total of 1000 with 900 acknowledged would become 100, which is then the value reported.
    if (m_total > kCountRestart) m_total -= m_acknowledged;
    m_acknowledged = m_total;
    MessagePtr ack = KvspMessage::create(4);
    if (!ack) return;
    writeU32(ack->payload(), m_acknowledged);
    ack->setLength(4);
    ReaderEventData data;
    data.ownedMessage = std::move(ack);
    sendEvent(ReaderEvent::AckDue, data);
}

}  // namespace vx::kvsp
