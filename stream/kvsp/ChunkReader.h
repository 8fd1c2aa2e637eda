#pragma once

// The receiving half of the chunk layer: reads the server's handshake, parses chunk headers
// against the previous header of their channel, reassembles payloads, applies the protocol
// control messages of channel 2 and asks for acknowledgements of the bytes received.
//
// Everything it reads comes from the server and is checked before use: a version byte
// above 3, a message longer than kMaxMessageLength, a chunk size of 0 or with the top bit
// set, a control message shorter than its payload, an unknown control type and a read
// function that delivers more than asked all set the error flag, which is final: every
// later call returns null and the connection ends. A payload buffer is sized once from
// the length its header announces only within a fixed budget shared by all channels; past
// it a buffer grows with the bytes that actually arrive, so headers alone cannot make the
// reader hold more than the budget.
//
// Chunks are parsed straight from the input's buffer when it lends its bytes (one check
// and copy per chunk, no call per header field); the states below take over for a chunk
// the bytes at hand cut short, so any cut of the stream reads the same.
//
// Only the connection's receive thread calls it; events are sent on that thread.

#include "stream/kvsp/ChunkStream.h"
#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vx::kvsp {

// The bytes received from the server. read() puts up to count of them at dest and returns
// how many; 0 when none are available now.
//
// An input that holds its bytes in a buffer may also lend them: peek() points `bytes` at
// those available now and returns their count, and consume() then takes the first `count`
// of them. The reader parses whole chunks straight from lent bytes and falls back to
// read() for a chunk they do not hold whole. Inputs that cannot lend keep the defaults.
class ChunkInput {
public:
    virtual ~ChunkInput() = default;
    virtual int32_t read(uint8_t* dest, int32_t count) = 0;
    virtual int32_t peek(const uint8_t*& bytes)
    {
        bytes = nullptr;
        return 0;
    }
    virtual void consume(int32_t count) { (void)count; }
};

enum class ReaderEvent : int32_t {
    AckDue = 1,          // ownedMessage: a new message holding the u32 count to acknowledge
    PeerAck = 2,         // message: the received type-3 message
    OldVersion = 3,      // the server's version byte is 2 or less
    UserControl = 5,     // message: the received type-4 message (2 bytes or more)
    Version = 6,         // value: the server's version byte
    ServerPart = 7,      // bytes: S1 (1536 bytes); value: ms taken to receive it
    ServerEcho = 8,      // bytes: S2 (1536 bytes)
    PeerBandwidth = 9,   // message: the received type-6 message (5 bytes or more)
    WindowSize = 10,     // value: the new window acknowledgement size
};

struct ReaderEventData {
    MessagePtr ownedMessage;
    const KvspMessage* message = nullptr;
    uint32_t value = 0;
    const uint8_t* bytes = nullptr;
};

class ReaderEventSink {
public:
    virtual ~ReaderEventSink() = default;
    // True when the event was accepted.
    virtual bool onReaderEvent(ReaderEvent event, ReaderEventData& data) = 0;
};

class ChunkReader {
public:
    static constexpr uint32_t kDefaultWindow = 250000;
    // A chunk size above this covers any message the reader accepts in one chunk.
    static constexpr uint32_t kMaxChunkSize = 0xFFFFFF;
    // The acknowledged and total counts restart once the total passes this.
    static constexpr uint32_t kCountRestart = 4026531839u;

    ChunkReader();
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    void setInput(ChunkInput* input) { m_input = input; }
    void setEventSink(ReaderEventSink* sink) { m_events = sink; }
    // The millisecond clock that times S1 (the player's clock unless a test sets one).
    void setClock(uint32_t (*clock)()) { m_clock = clock; }

    // Reads until a message that is not a control message is complete and returns it; null
    // when the bytes available ran out (the state stays for the next call) or on error.
    MessagePtr readMessage();
    // Sends event AckDue when more than (window >> shift) bytes are unacknowledged.
    void sendAckIfDue(int32_t shift);
    // Drops every inbound channel and its partial message.
    void clear();

    bool hasError() const { return m_error; }
    uint32_t chunkSize() const { return m_chunkSize; }
    uint32_t window() const { return m_window; }
    uint32_t totalRead() const { return m_total; }
    uint8_t serverVersion() const { return m_version; }
    // Inbound channels in use, and the payload bytes their partial messages hold (tests).
    size_t channelCount() const { return m_channels.size(); }
    size_t heldBytes() const;

    // A new message's buffer is sized from its announced length (up to kUpfrontLimit) while
    // the partial messages of all channels hold less than kUpfrontBudget; past that it
    // starts small and grows with the bytes that arrive, so headers alone cannot make the
    // reader hold more than the budget.
    static constexpr uint32_t kUpfrontLimit = 65536;
    static constexpr size_t kUpfrontBudget = 1024 * 1024;
    static constexpr uint32_t kFirstCapacity = 1024;

private:
    enum State { kBasicHeader = 1, kBasicRest, kMessageHeader, kExtendedTime, kPayload };

    // Asks the input for the bytes still missing from a piece of `size` bytes at dest;
    // true once the piece is whole.
    bool readPiece(uint8_t* dest, uint32_t size);
    bool readPayload();
    // Parses whole chunks from the bytes the input lends; sets `out` when a message is
    // complete. True when it took any bytes.
    bool readLent(MessagePtr& out);
    ChunkStream* channelFor(int32_t id);
    bool startMessage();
    // Makes room in the current message for `count` more payload bytes at `offset`.
    bool reserve(KvspMessage& message, uint32_t offset, uint32_t count);
    // The current chunk's payload is in: the message is complete (returned in `out`, or
    // applied when it is a control message) or waits for its next chunk.
    void finishPiece(MessagePtr& out);
    void dropPartial(ChunkStream& channel);
    void handleControl(const KvspMessage& message);
    void fail() { m_error = true; }
    bool sendEvent(ReaderEvent event, ReaderEventData& data);

    ChunkInput* m_input = nullptr;
    ReaderEventSink* m_events = nullptr;
    uint32_t (*m_clock)() = nullptr;

    std::unordered_map<int32_t, std::unique_ptr<ChunkStream>> m_channels;
    ChunkStream* m_lastChannel = nullptr;  // the channel of the previous chunk
    ChunkStream* m_current = nullptr;
    State m_state = kBasicHeader;
    uint8_t m_basic[3] = {};
    uint32_t m_pieceHave = 0;      // bytes of the current piece already read
    uint32_t m_basicExtra = 0;     // bytes of the basic header after the first
    uint32_t m_headerLength = 0;   // message header bytes of the current chunk
    uint32_t m_extendedLength = 0;
    uint32_t m_payloadPiece = 0;   // payload bytes of the current chunk
    uint32_t m_chunkSize = kDefaultChunkSize;
    size_t m_held = 0;  // payload capacity of the partial messages of all channels

    bool m_versionRead = false;
    uint8_t m_version = 0;
    bool m_s1Timed = false;
    uint32_t m_s1Start = 0;
    uint32_t m_handshakeLeft = 2 * kHandshakeSize;
    std::vector<uint8_t> m_handshake;

    uint32_t m_window = kDefaultWindow;
    uint32_t m_acknowledged = 0;
    uint32_t m_total = 0;
    bool m_acksOn = true;
    bool m_error = false;
};

}  // namespace vx::kvsp
