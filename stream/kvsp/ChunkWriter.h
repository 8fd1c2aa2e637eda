#pragma once

// The sending half of the chunk layer: writes the client's handshake, then takes messages
// from the channels registered with it and writes them as chunks: one chunk per
// writeChunks call, or as many as the output takes per writeBatch call (each chunk picked
// as writeChunks would pick it).
//
// Scheduling: each channel has a weight (control channel 2: 1000, a connection's command
// channel: 10, publishers choose theirs). The next chunk goes to the channel with the
// fewest chunks among the last 100 sent relative to its share of the total weight, so
// control messages go first and equal channels alternate. Each chunk takes the shortest
// header the channel's previous header allows. Audio grows the chunk size to 1024.
//
// Flow control: the peer's window (its bandwidth, also the transport's pacing rate) and
// its acknowledgements set a send limit; without acknowledgements writing stops once
// more than the limit plus ten windows went out. Counts are kept in 64 bits, so no window
// or time gap the server sends can make them wrap.
//
// One lock guards the writer: the network thread holds it for a whole writeChunks or
// writeBatch call, the receive thread while handling reader events, publishers while
// adding and closing channels. Sources are called under it.

#include "stream/kvsp/ChunkReader.h"
#include "stream/kvsp/ChunkStream.h"
#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vx::kvsp {

// Where the writer's bytes go. write() returns how many of `count` it took (0 when none
// now).
//
// An output that gathers its bytes in a buffer may also lend its room: space() points
// `bytes` at the free room and returns its size, and commit() then takes the first
// `count` bytes put there. The writer puts a chunk that fits there whole, and writes
// through write() otherwise. Outputs that cannot lend keep the defaults.
class ChunkOutput {
public:
    virtual ~ChunkOutput() = default;
    virtual int32_t write(const uint8_t* bytes, int32_t count) = 0;
    virtual int32_t space(uint8_t*& bytes)
    {
        bytes = nullptr;
        return 0;
    }
    virtual void commit(int32_t count) { (void)count; }
};

class ChunkWriter : public ReaderEventSink {
public:
    static constexpr int32_t kControlWeight = 1000;
    static constexpr int32_t kHistorySize = 100;
    static constexpr int32_t kDefaultWindow = 250000;
    static constexpr int32_t kAudioChunkSize = 1024;

    // timeBase is subtracted from every message timestamp (the connection's start time).
    explicit ChunkWriter(uint32_t timeBase = 0);
    ~ChunkWriter() override;
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void setOutput(ChunkOutput* output) { m_output = output; }
    // The millisecond clock of acknowledgement processing (the player's unless a test
    // sets one); set before use.
    void setClock(uint32_t (*clock)());

    // Registers a channel: it gets the lowest free id from 3 up. The writer owns the record;
    // the caller keeps the pointer to close it and to test its empty flag.
    ChunkStream* addChannel(ChunkSource* source, int32_t weight, int32_t argument);
    // The channel is dropped before the next pick (an abort goes out for a message it was
    // sending); its source is never called again once this returns.
    void closeChannel(ChunkStream* channel);

    // Writes at most one chunk (or a part of the handshake). `wrote` tells whether bytes
    // went out. Returns a message that finished sending on a channel other than 2.
    MessagePtr writeChunks(bool& wrote);
    // Writes chunks, each picked and written as writeChunks would, until the output takes
    // no more, nothing is left to send or the acknowledgement rule holds back (a part of
    // the handshake is written alone), all under one hold of the lock. Messages that
    // finished sending on channels other than 2 are added to `finished`. True when bytes
    // went out.
    //
    // `pacedWindow` is the window the caller measured the output's room by (0: none). A
    // peer window that arrived since and is smaller makes that room too large, so then
    // nothing is written and the caller measures again at the window now in force.
    bool writeBatch(MessageList& finished, int32_t pacedWindow = 0);

    // Control messages queued for channel 2.
    void sendUserControl(const uint8_t* bytes, uint32_t count);
    void sendWindowAckSize(uint32_t size);
    void sendChunkSize(uint32_t size);

    // Reader events other than user control (the transport handles those); false for an
    // event the writer does not accept.
    bool onReaderEvent(ReaderEvent event, ReaderEventData& data) override;

    // Drops the message being sent and both control queues, and clears the counters.
    void clearQueues();

    // State, for the transport's pacing and for tests.
    int32_t window();
    int32_t chunkSize();
    int64_t sent();
    int64_t sendLimit();
    bool handshakeDone();

private:
    enum WriteState { kBasic = 2, kHeader = 3, kExtended = 4, kPayload = 5 };
    class ControlSource : public ChunkSource {
    public:
        explicit ControlSource(ChunkWriter& writer) : m_writer(writer) {}
        MessagePtr nextMessage(int32_t, uint32_t& streamId, uint32_t& timestamp) override;

    private:
        ChunkWriter& m_writer;
    };

    void writeHandshake();
    void writeHandshakeStep();
    // Writes the current chunk, picking one first when none is under way; true once a
    // whole chunk went out.
    bool writeOneChunk(MessagePtr& finished);
    // Writes the rest of the current piece; true once it is all out.
    bool writePiece(const uint8_t* bytes, uint32_t count);
    ChunkStream* pickChannel(bool& fetched);
    void removeClosedChannels();
    void chooseHeader(ChunkStream& channel);
    void finishChunk(MessagePtr& finished);
    void processAck(uint32_t ack);
    void setBandwidth(int32_t value, uint8_t limitType);
    void queueControl(uint8_t type, uint32_t value);

    std::mutex m_lock;
    std::vector<std::unique_ptr<ChunkStream>> m_channels;  // by id, 2 first
    ControlSource m_controlSource{*this};
    ChunkStream* m_current = nullptr;
    ChunkOutput* m_output = nullptr;
    uint32_t (*m_clock)() = nullptr;

    // The channels of the last 100 chunks (a channel's id stands for it; the ring is
    // cleared whenever a channel comes or goes, so no entry outlives its channel).
    ChunkStream* m_history[kHistorySize] = {};
    int32_t m_historyIndex = 0;
    int32_t m_totalWeight = 0;
    bool m_closeRequested = false;  // a channel waits to be removed

    WriteState m_state = kBasic;
    uint8_t m_basic[3] = {};
    uint32_t m_basicLength = 0;
    int32_t m_kind = 0;
    uint32_t m_pieceDone = 0;
    uint32_t m_payloadPiece = 0;
    int32_t m_chunkSize = kDefaultChunkSize;

    MessageList m_controlQueue;
    MessageList m_userControlQueue;
    uint32_t m_timeBase = 0;

    int32_t m_window = kDefaultWindow;
    uint32_t m_lastAck = 0;
    int64_t m_sent = 0;
    bool m_ackPending = false;
    int64_t m_sentAtLastAck = 0;
    int64_t m_sendLimit = kDefaultWindow;
    uint32_t m_lastAckTime = 0;
    int32_t m_handshakeState = 1;
    bool m_handshakeSent = false;
    std::vector<uint8_t> m_echo;
    uint32_t m_echoLeft = kHandshakeSize;
    int32_t m_lastLimit = 0;
    bool m_lastLimitHard = true;
};

}  // namespace vx::kvsp
