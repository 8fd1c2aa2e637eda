/*
 * Turns queued messages into a stream of chunks for m_output and reacts to what the server reports
 * back. writeChunks and writeBatch advance the handshake until m_handshakeState is 3, then call
 * writeOneChunk, which picks a channel, chooses its header, writes the pieces and lets finishChunk
 * close the chunk. A chunk the output cuts short stays in m_current and is resumed by a later
 * call. onReaderEvent feeds the same state from the other side: it supplies the echo that ends the
 * handshake and adjusts the window and send limit that hold writing back. The public sending,
 * channel and event methods take m_lock, while the private helpers expect it to be held already.
 */
#include "stream/kvsp/ChunkWriter.h"

#include "runtime/Clock.h"

#include <algorithm>
#include <cstring>

namespace vx::kvsp {

ChunkWriter::ChunkWriter(uint32_t timeBase)
    : m_timeBase(timeBase)
{
    // Also sets m_lastAckTime, so the first acknowledgement is measured from construction.
    setClock(millisecondClock);
    auto control = std::make_unique<ChunkStream>();
    control->channelId = kControlChannel;
    control->source = &m_controlSource;
    control->weight = kControlWeight;
    m_totalWeight = kControlWeight;
    // The control channel must stay at index 0: addChannel searches for free ids from the second
    // element on.
    m_channels.push_back(std::move(control));
}

ChunkWriter::~ChunkWriter() = default;

void ChunkWriter::setClock(uint32_t (*clock)())
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = clock;
    m_lastAckTime = clock();
}

// m_userControlQueue is served only once m_controlQueue is empty, so aborts, chunk sizes and
// acknowledgements overtake user control messages. Called from pickChannel, with the lock held.
MessagePtr ChunkWriter::ControlSource::nextMessage(int32_t, uint32_t& streamId, uint32_t& timestamp)
{
    MessagePtr message = m_writer.m_controlQueue.popFront();
    if (!message) message = m_writer.m_userControlQueue.popFront();
    if (message) {
        streamId = message->streamId();
        timestamp = message->timestamp();
    }
    return message;
}

// ---- Channels ----

ChunkStream* ChunkWriter::addChannel(ChunkSource* source, int32_t weight, int32_t argument)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto record = std::make_unique<ChunkStream>();
    record->source = source;
    // pickChannel multiplies by the weights, so a weight of 0 or less would break its comparison.
    record->weight = std::max(weight, 1);
    record->sourceArgument = argument;
    // The list is sorted by id, so the first position whose id differs from the expected one is a
    // gap. With ids 2, 3 and 5 the search stops at 5 with id 4, and the insert before it keeps the
    // order.
    int32_t id = kFirstDataChannel;
    auto at = m_channels.begin() + 1;  // after channel 2
    while (at != m_channels.end() && (*at)->channelId == id) {
        ++at;
        ++id;
    }
    // Nothing has been changed yet, so a full id range leaves the writer as it was and the new
    // record is freed.
    if (id > kMaxChannelId) return nullptr;
    record->channelId = id;
    ChunkStream* result = record.get();
    m_channels.insert(at, std::move(record));
    // A channel's recentChunks equals the number of its entries in m_history. Both must be reset
    // together, or later picks would decrement counts for chunks no longer counted.
    for (auto& channel : m_channels) channel->recentChunks = 0;
    std::fill(std::begin(m_history), std::end(m_history), nullptr);
    m_totalWeight += result->weight;
    return result;
}

// Only marks the channel; the record is freed by the next pick. Picks happen between chunks, so a
// chunk already under way still goes out whole. The caller must not use the pointer afterwards.
void ChunkWriter::closeChannel(ChunkStream* channel)
{
    if (!channel) return;
    std::lock_guard<std::mutex> guard(m_lock);
    channel->closeRequested = true;
    m_closeRequested = true;
}

// Runs from pickChannel before the choice is made, so an abort queued here can already go out with
// that same pick.
void ChunkWriter::removeClosedChannels()
{
    bool removed = false;
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        ChunkStream& channel = **it;
        if (!channel.closeRequested) {
            ++it;
            continue;
        }
        // The peer drops what it holds of a message cut off here.
        if (channel.message && channel.done > 0) queueControl(kAbortMessage, uint32_t(channel.channelId));
        if (m_current == &channel) {
            m_current = nullptr;
            m_state = kBasic;
            m_pieceDone = 0;
        }
        m_totalWeight -= channel.weight;
        it = m_channels.erase(it);
        removed = true;
    }
    if (removed) {
        for (auto& channel : m_channels) channel->recentChunks = 0;
        std::fill(std::begin(m_history), std::end(m_history), nullptr);
    }
}

// Returns the channel for the next chunk, or null when no channel has anything to send. `fetched`
// tells the caller that a new message starts and needs a header of its own; otherwise the chunk
// continues the message already in the channel.
ChunkStream* ChunkWriter::pickChannel(bool& fetched)
{
    fetched = false;
    if (m_closeRequested) {
        m_closeRequested = false;
        removeClosedChannels();
    }
    for (auto& channel : m_channels) channel->skip = false;
    for (;;) {
        // The channel with the fewest recent chunks for its share of the total weight:
        // recentChunks / (weight / totalWeight), compared as the exact products
        // recentChunks × other weight (the total cancels out); a tie goes to the lower id.
        ChunkStream* best = nullptr;
        for (auto& channel : m_channels) {
            if (channel->skip) continue;
            // Example with control (weight 1000) and a channel of weight 10: after one control
            // chunk the other has 0 × 1000 < 1 × 10 and wins. With one chunk of its own it needs
            // 1000 < control × 10, which 100 history entries cannot give, so control goes first
            // while it has messages.
            if (!best || int64_t(channel->recentChunks) * best->weight < int64_t(best->recentChunks) * channel->weight)
                best = channel.get();
        }
        if (!best) return nullptr;
        if (!best->message) {
            uint32_t streamId = 0, timestamp = 0;
            // The control channel's queues are ours: an empty pair needs no call.
            const bool controlEmpty =
                best->source == &m_controlSource && m_controlQueue.empty() && m_userControlQueue.empty();
            MessagePtr message =
                controlEmpty ? nullptr : best->source->nextMessage(best->sourceArgument, streamId, timestamp);
            if (!message) {
                best->markEmpty();
                // The channel sits out only for this pick, and the loop tries the next best. Each
                // round without a message skips one more channel, so the loop ends.
                best->skip = true;
                continue;
            }
            best->message = std::move(message);
            best->streamId = streamId;
            best->timestamp = timestamp - m_timeBase;
            fetched = true;
        }
        // The pick enters the history of the last 100 chunks; the one it replaces leaves.
        best->recentChunks++;
        // Null entries are slots not filled since the ring was last cleared.
        if (ChunkStream* leaving = m_history[m_historyIndex]) leaving->recentChunks--;
        m_history[m_historyIndex] = best;
        m_historyIndex = (m_historyIndex + 1) % kHistorySize;
        return best;
    }
}

// Picks the shortest header for a new message and updates the stored header to what the peer will
// then hold. Example with equal stream, length and type: timestamp 40 goes out as kind 0, 80 as
// kind 3 because the delta 40 equals the stored value, and 130 as kind 2 with delta 50.
void ChunkWriter::chooseHeader(ChunkStream& channel)
{
    const KvspMessage& message = *channel.message;
    const uint32_t delta = channel.timestamp - channel.lastTimestamp;
    // A delta needs a nonzero previous timestamp and must not run backwards: 70 after 80 gives -10
    // as a signed value, so the absolute timestamp is sent again.
    const bool continues = channel.streamIdField() == channel.streamId && channel.lastTimestamp != 0 &&
                           int32_t(delta) >= 0;
    if (!continues) {
        m_kind = 0;
        channel.header[6] = message.type();
        channel.setStreamIdField(channel.streamId);
        channel.setLengthField(message.length());
        channel.setTimeValue(channel.timestamp);
        return;
    }
    if (message.length() == channel.lengthField() && message.type() == channel.typeField()) {
        if (channel.timeValue() == delta) {
            m_kind = 3;
        } else {
            m_kind = 2;
            channel.setTimeValue(delta);
        }
        return;
    }
    m_kind = 1;
    channel.header[6] = message.type();
    channel.setLengthField(message.length());
    channel.setTimeValue(delta);
}

// ---- Writing ----

void ChunkWriter::writeHandshake()
{
    uint8_t hello[1 + kHandshakeSize] = {};
    hello[0] = kProtocolVersion;
    const uint32_t clock = m_clock() & 0x7FFFFFFF;
    uint8_t* part = hello + 1;
    writeU32(part, clock);
    // Filler: every even byte from 8 on takes the next value of x = x * 117 + 1 (mod 256),
    // starting from the clock's low byte; the odd bytes stay 0.
    uint8_t x = uint8_t(clock);
    // With a clock low byte of 0, bytes 8, 10 and 12 become 1, 118 and 239.
    for (int32_t i = 8; i < kHandshakeSize; i += 2) {
        x = uint8_t(x * 117 + 1);
        part[i] = x;
    }
    const int32_t total = 1 + kHandshakeSize;
    const int32_t written = m_output ? m_output->write(hello, total) : 0;
    if (written > 0) m_sent += written;
    m_handshakeSent = written == total;
    m_handshakeState = 2;
}

// m_pieceDone survives a short write, so the same piece must be passed again to go on from there.
// It returns to 0 only when the piece is out, ready for the next one. An empty piece, such as the
// message header of kind 3, succeeds without calling the output.
bool ChunkWriter::writePiece(const uint8_t* bytes, uint32_t count)
{
    while (m_pieceDone < count) {
        const int32_t written = m_output ? m_output->write(bytes + m_pieceDone, int32_t(count - m_pieceDone)) : 0;
        if (written <= 0) return false;
        m_pieceDone += uint32_t(written);
        m_sent += written;
    }
    m_pieceDone = 0;
    return true;
}

// `wrote` compares byte counts, so it is also true when only part of a chunk went out and no
// message is returned.
MessagePtr ChunkWriter::writeChunks(bool& wrote)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int64_t sentBefore = m_sent;
    MessagePtr finished;
    if (m_handshakeState != 3)
        writeHandshakeStep();
    else
        writeOneChunk(finished);
    wrote = m_sent != sentBefore;
    return finished;
}

bool ChunkWriter::writeBatch(MessageList& finished, int32_t pacedWindow)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_window < pacedWindow) return false;
    const int64_t sentBefore = m_sent;
    if (m_handshakeState != 3) {
        writeHandshakeStep();
    } else {
        for (;;) {
            MessagePtr done;
            const bool whole = writeOneChunk(done);
            // A message is handed over before the loop can end, so a finished one is not lost when
            // the output fills up.
            if (done) finished.pushBack(std::move(done));
            if (!whole) break;
        }
    }
    return m_sent != sentBefore;
}

// State 1 sends the version byte and the client's part, state 2 waits for the ServerPart event to
// fill m_echo and sends it over as many calls as the output needs, and state 3 lets chunks
// through.
void ChunkWriter::writeHandshakeStep()
{
    if (m_handshakeState == 1) {
        writeHandshake();
        return;
    }
    if (m_echo.empty()) return;
    const uint32_t offset = kHandshakeSize - m_echoLeft;
    const int32_t written = m_output ? m_output->write(m_echo.data() + offset, int32_t(m_echoLeft)) : 0;
    if (written > 0) {
        m_echoLeft -= uint32_t(written);
        m_sent += written;
    }
    if (m_echoLeft == 0) {
        std::vector<uint8_t>().swap(m_echo);
        m_handshakeState = 3;
    }
}

bool ChunkWriter::writeOneChunk(MessagePtr& finished)
{
    // A pending acknowledgement lifts the hold so that it can still go out. With the starting
    // values the hold begins above 250,000 + 10 × 250,000 = 2,750,000 bytes. The test also applies
    // in the middle of a chunk.
    if (!m_ackPending && m_sent > m_sendLimit + 10 * int64_t(m_window)) return false;

    if (!m_current) {
        bool fetched = false;
        ChunkStream* channel = pickChannel(fetched);
        if (!channel) return false;
        const int32_t id = channel->channelId;
        // One byte holds ids up to 63, two bytes up to 319 (64 + 255). Id 70 becomes 0, 6; id 400
        // becomes 1, 80, 1, since 64 + 80 + 256 × 1 = 400.
        if (id < 64) {
            m_basicLength = 1;
            m_basic[0] = uint8_t(id);
        } else if (id < 320) {
            m_basicLength = 2;
            m_basic[0] = 0;
            m_basic[1] = uint8_t(id - 64);
        } else {
            m_basicLength = 3;
            m_basic[0] = 1;
            m_basic[1] = uint8_t((id - 64) % 256);
            m_basic[2] = uint8_t((id - 64) / 256);
        }
        if (fetched) {
            channel->done = 0;
            chooseHeader(*channel);
        } else {
            m_kind = 3;  // a chunk that continues a message
        }
        m_basic[0] |= uint8_t(m_kind << 6);
        m_current = channel;
        m_state = kBasic;
        m_pieceDone = 0;
        // The piece size is fixed when the chunk starts. At chunk size 128 a 300-byte message goes
        // out as 128, 128 and 44 bytes; an empty message still takes one chunk, made of headers
        // alone.
        const uint32_t left = channel->message->length() - channel->done;
        m_payloadPiece = std::min(uint32_t(m_chunkSize), left);
    }

    ChunkStream& channel = *m_current;
    const uint32_t headerLength = uint32_t(kMessageHeaderLength[m_kind]);
    // Taken from the stored header rather than from m_kind, so continuing chunks repeat the
    // extended time as the wire format demands.
    const uint32_t extendedLength = channel.hasExtendedTimestamp() ? 4 : 0;
    if (m_state == kBasic) {
        // A chunk that fits the room the output lends goes there whole; otherwise piece by
        // piece, each continued by the next call where the output stopped taking bytes.
        uint8_t* out = nullptr;
        const int32_t room = m_output ? m_output->space(out) : 0;
        const uint32_t total = m_basicLength + headerLength + extendedLength + m_payloadPiece;
        if (out && room > 0 && uint32_t(room) >= total) {
            uint8_t* at = out;
            for (uint32_t i = 0; i < m_basicLength; i++) *at++ = m_basic[i];
            // The stored header has the wire layout, and each kind sends a prefix of it: 11, 7, 3
            // or 0 bytes.
            if (headerLength) std::memcpy(at, channel.header, headerLength);
            at += headerLength;
            if (extendedLength) std::memcpy(at, channel.header + 11, extendedLength);
            at += extendedLength;
            std::memcpy(at, channel.message->payload() + channel.done, m_payloadPiece);
            m_output->commit(int32_t(total));
            m_sent += total;
            finishChunk(finished);
            return true;
        }
        if (!writePiece(m_basic, m_basicLength)) return false;
        m_state = kHeader;
    }
    if (m_state == kHeader) {
        if (!writePiece(channel.header, headerLength)) return false;
        m_state = kExtended;
    }
    if (m_state == kExtended) {
        if (!writePiece(channel.header + 11, extendedLength)) return false;
        m_state = kPayload;
    }
    if (!writePiece(channel.message->payload() + channel.done, m_payloadPiece)) return false;
    finishChunk(finished);
    return true;
}

// Books a chunk that is fully out. A finished message is handed to the caller, except on the
// control channel, where it is applied here and freed.
void ChunkWriter::finishChunk(MessagePtr& finished)
{
    ChunkStream& channel = *m_current;
    m_current = nullptr;
    m_state = kBasic;
    channel.done += m_payloadPiece;
    KvspMessage& message = *channel.message;
    if (channel.done >= message.length()) {
        // The next message's delta is taken from this value, so it moves only when a whole message
        // is out.
        channel.lastTimestamp = channel.timestamp;
        MessagePtr done = std::move(channel.message);
        if (channel.channelId != kControlChannel) {
            finished = std::move(done);
            return;
        }
        // Our own control messages take effect once they are out.
        if (done->type() == kSetChunkSize && done->length() >= 4) {
            const uint32_t size = readU32(done->payload());
            // The new size must not be used before the peer has been told of it. Zero or a value
            // that does not fit a positive int32_t leaves the old size in force.
            if (size > 0 && size <= 0x7FFFFFFF) m_chunkSize = int32_t(size);
        } else if (done->type() == kBytesRead) {
            m_ackPending = false;
        }
        return;
    }
    if (message.type() == kAudio) {
        // Reached only when the audio message needs more chunks. At chunk size 128, a 400-byte
        // message asks for 400 and a 3000-byte one for 1024; the size is not lowered here.
        const int32_t target = int32_t(std::min<uint32_t>(message.length(), kAudioChunkSize));
        // One request to grow is enough while it waits to go out.
        bool waiting = false;
        m_controlQueue.forEach([&](KvspMessage& m) { waiting = waiting || m.type() == kSetChunkSize; });
        if (m_chunkSize < target && !waiting) queueControl(kSetChunkSize, uint32_t(target));
    }
}

// ---- Control messages ----

void ChunkWriter::queueControl(uint8_t type, uint32_t value)
{
    // The caller must hold m_lock. If no message can be created, the control message is silently
    // dropped.
    MessagePtr message = KvspMessage::create(4);
    if (!message) return;
    message->setType(type);
    writeU32(message->payload(), value);
    message->setLength(4);
    m_controlQueue.pushBack(std::move(message));
}

void ChunkWriter::sendUserControl(const uint8_t* bytes, uint32_t count)
{
    MessagePtr message = KvspMessage::create(int32_t(count));
    if (!message) return;
    message->setType(kUserControl);
    if (count) std::memcpy(message->payload(), bytes, count);
    message->setLength(count);
    // The message is built before locking, so the network thread is not held up by the allocation
    // and copy.
    std::lock_guard<std::mutex> guard(m_lock);
    m_userControlQueue.pushBack(std::move(message));
}

void ChunkWriter::sendWindowAckSize(uint32_t size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    queueControl(kWindowAckSize, size);
}

void ChunkWriter::sendChunkSize(uint32_t size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    queueControl(kSetChunkSize, size);
}

bool ChunkWriter::onReaderEvent(ReaderEvent event, ReaderEventData& data)
{
    std::lock_guard<std::mutex> guard(m_lock);
    switch (event) {
    case ReaderEvent::AckDue:
        if (data.ownedMessage) {
            data.ownedMessage->setType(kBytesRead);
            // Takes the message out of the event data; the reader has already put the byte count
            // in it.
            m_controlQueue.pushBack(std::move(data.ownedMessage));
            m_ackPending = true;
        }
        return true;
    case ReaderEvent::PeerAck:
        processAck(readU32(data.message->payload()));
        return true;
    case ReaderEvent::Version:
        return data.value > 2;
    case ReaderEvent::ServerPart:
        m_echo.assign(data.bytes, data.bytes + kHandshakeSize);
        // The echo is the server's part with its bytes 4 to 7 replaced by the milliseconds it took
        // to arrive.
        writeU32(m_echo.data() + 4, data.value);
        m_echoLeft = kHandshakeSize;
        return true;
    case ReaderEvent::ServerEcho:
        return true;
    case ReaderEvent::PeerBandwidth:
        setBandwidth(int32_t(readU32(data.message->payload())), data.message->payload()[4]);
        return true;
    case ReaderEvent::WindowSize:
        return true;
    default:
        return false;
    }
}

// Example with window 250,000: 300,000 bytes sent since the last acknowledgement, one second
// passed, ack 200,000. The allowance is 250,000, so the excess is 50,000; the budget is 200,000 +
// 250,000 - 300,000 = 150,000. The limit moves ahead of m_sent by the larger of 25,001 and
// 200,000.
void ChunkWriter::processAck(uint32_t ack)
{
    const int64_t since = m_sent - m_sentAtLastAck;
    m_sentAtLastAck = m_sent;
    if (ack < m_lastAck) {
        // The peer's counter restarted.
        m_sent -= m_lastAck;
        m_sendLimit = 0;
    }
    m_lastAck = ack;
    const uint32_t now = m_clock();
    // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
    const int64_t allowance = int64_t(m_window) * int64_t(uint32_t(now - m_lastAckTime)) / 1000;
    m_lastAckTime = now;
    const int64_t excess = since > allowance ? since - allowance : 0;
    const int64_t budget = int64_t(ack) + m_window - m_sent;
    // More than a window is unacknowledged, so the limit gets no headroom beyond what is already
    // sent.
    if (budget < 0)
        m_sendLimit = m_sent;
    else
        m_sendLimit = m_sent + std::max(budget - m_window / 2 + 1, int64_t(m_window) - excess);
}

// Type 0 sets the window, type 1 can only lower it, and other types set it only if the last type 0
// or 1 message was type 0. With a window of 250,000, type 1 with 500,000 changes nothing at once
// but makes a following type 2 ignored.
void ChunkWriter::setBandwidth(int32_t value, uint8_t limitType)
{
    // The value arrives unsigned, so one above 0x7FFFFFFF is negative here and ignored; small ones
    // are raised, 300 to 1000.
    if (value <= 0) return;
    value = std::max(value, 1000);
    const int32_t before = m_window;
    if (limitType == 0) {
        m_lastLimit = value;
        m_lastLimitHard = true;
        m_window = value;
    } else if (limitType == 1) {
        m_lastLimit = value;
        m_lastLimitHard = false;
        if (value < m_window) m_window = value;
    } else if (m_lastLimitHard && value != m_window) {
        m_window = value;
    }
    // The peer is answered only on a real change, so repeating the same bandwidth neither queues a
    // reply nor raises the limit again.
    if (m_window != before) {
        m_sendLimit += m_window;
        queueControl(kWindowAckSize, uint32_t(m_window));
    }
}

// The handshake state, window, chunk size and byte counts are kept, and so are the messages of
// channels other than m_current.
void ChunkWriter::clearQueues()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_current) {
        m_current->message.reset();
        m_current = nullptr;
    }
    m_state = kBasic;
    m_pieceDone = 0;
    m_controlQueue.clear();
    m_userControlQueue.clear();
    // The acknowledgement went with its queue. Left set, the flag would keep lifting the hold in
    // writeOneChunk.
    m_ackPending = false;
    for (auto& channel : m_channels) channel->recentChunks = 0;
    std::fill(std::begin(m_history), std::end(m_history), nullptr);
}

// ---- State ----

int32_t ChunkWriter::window()
{
    // Locks a mutex that is not recursive, so code already running under it, such as a
    // ChunkSource, must not call this or the getters below.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_window;
}

int32_t ChunkWriter::chunkSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_chunkSize;
}

// Includes handshake bytes, and is no lifetime total: processAck lowers it when the peer's counter
// restarts.
int64_t ChunkWriter::sent()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sent;
}

int64_t ChunkWriter::sendLimit()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sendLimit;
}

// True once our echo is fully out; the server's echo is accepted but not waited for.
bool ChunkWriter::handshakeDone()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handshakeState == 3;
}

}  // namespace vx::kvsp
