#pragma once

// The chunk layer's wire format and its per-channel record.
//
// After the handshake every message travels cut into chunks, and chunks of different
// messages interleave; each chunk names its channel (chunk stream). A chunk is:
//
//   basic header    first byte: header kind in the top two bits, channel field in the low
//                   six. Field 2-63 is the channel id; field 0: one more byte follows, id =
//                   64 + byte; field 1: two more bytes, id = 64 + first + 256 × second.
//   message header  by kind: 0 = timestamp (3, absolute), length (3), type (1), stream id
//                   (4, little-endian); 1 = delta (3), length, type; 2 = delta (3); 3 = none,
//                   everything as the channel's previous header (the delta too)
//   extended time   4 bytes big-endian whenever the channel's stored 3-byte timestamp field
//                   holds FF FF FF (also after kind 3 headers)
//   payload         the next part of the message: at most the receiver's chunk size
//
// Channel 2 carries the protocol control messages (types 1 to 6, stream id 0).

#include "stream/kvsp/KvspMessage.h"

#include <cstdint>
#include <atomic>

namespace vx::kvsp {

inline constexpr int32_t kControlChannel = 2;
inline constexpr int32_t kFirstDataChannel = 3;
inline constexpr int32_t kMaxChannelId = 65599;
inline constexpr int32_t kDefaultChunkSize = 128;
// Longest message the reader accepts.
inline constexpr uint32_t kMaxMessageLength = 10485760;
// Length of the stored message header: timestamp or delta (3), length (3), type (1),
// stream id (4, little-endian), extended timestamp (4).
inline constexpr int32_t kStoredHeaderSize = 15;
// Message header length of each header kind.
inline constexpr int32_t kMessageHeaderLength[4] = {11, 7, 3, 0};
inline constexpr int32_t kHandshakeSize = 1536;
inline constexpr uint8_t kProtocolVersion = 3;

// Where a channel of the writer takes its messages from: the next message to send and its
// stream id and timestamp, or null when there is none now. Called under the writer's lock;
// the writer owns what it returns.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    virtual MessagePtr nextMessage(int32_t argument, uint32_t& streamId, uint32_t& timestamp) = 0;
};

// One channel in one direction. The reader keeps one per inbound channel id; the writer
// one per registered channel, with the fields marked "writer".
struct ChunkStream {
    // writer: the channel's message source and its argument
    ChunkSource* source = nullptr;
    int32_t sourceArgument = 0;
    int32_t weight = 0;        // writer: share of the connection
    int32_t recentChunks = 0;  // writer: chunks of this channel among the last 100 sent
    bool skip = false;         // writer: the source had nothing in the current pick
    bool closeRequested = false;  // writer: drop the channel before the next pick

    MessagePtr message;        // the message being sent or assembled
    uint32_t streamId = 0;     // writer: stream id of the current message
    uint32_t timestamp = 0;    // writer: timestamp of the current message
    uint32_t done = 0;         // payload bytes already sent or received
    int32_t channelId = 0;
    uint32_t lastTimestamp = 0;  // absolute timestamp of the channel's previous message
    uint8_t header[kStoredHeaderSize] = {};

    // writer: the source had no message; read and cleared by a publisher without the
    // writer's lock (a flag of its own: the writer sets it at nearly every chunk).
    bool isEmpty() const { return m_empty.load(std::memory_order_acquire); }
    void clearEmpty() { m_empty.store(false, std::memory_order_release); }
    void markEmpty() { m_empty.store(true, std::memory_order_release); }

    // Fields of the stored header.
    uint32_t timestampField() const { return read24(0); }
    uint32_t lengthField() const { return read24(3); }
    uint8_t typeField() const { return header[6]; }
    uint32_t streamIdField() const
    {
        return uint32_t(header[7]) | (uint32_t(header[8]) << 8) | (uint32_t(header[9]) << 16) |
               (uint32_t(header[10]) << 24);
    }
    uint32_t extendedField() const { return readU32(header + 11); }
    bool hasExtendedTimestamp() const { return timestampField() == 0xFFFFFF; }
    // The timestamp or delta the header stands for.
    uint32_t timeValue() const { return hasExtendedTimestamp() ? extendedField() : timestampField(); }

    void setTimestampField(uint32_t v) { write24(0, v); }
    void setLengthField(uint32_t v) { write24(3, v); }
    void setStreamIdField(uint32_t v)
    {
        header[7] = uint8_t(v);
        header[8] = uint8_t(v >> 8);
        header[9] = uint8_t(v >> 16);
        header[10] = uint8_t(v >> 24);
    }
    // Stores a timestamp or delta: values above 16,777,214 go to the extended field.
    void setTimeValue(uint32_t v)
    {
        if (v > 0xFFFFFE) {
            setTimestampField(0xFFFFFF);
            writeU32(header + 11, v);
        } else {
            setTimestampField(v);
        }
    }

private:
    uint32_t read24(int at) const
    {
        return (uint32_t(header[at]) << 16) | (uint32_t(header[at + 1]) << 8) | header[at + 2];
    }
    void write24(int at, uint32_t v)
    {
        header[at] = uint8_t(v >> 16);
        header[at + 1] = uint8_t(v >> 8);
        header[at + 2] = uint8_t(v);
    }

    std::atomic<bool> m_empty{false};
};

}  // namespace vx::kvsp
