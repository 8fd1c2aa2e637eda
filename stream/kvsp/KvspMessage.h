#pragma once

// One message of the streaming protocol: a command, an audio or video frame, a data
// message, a shared-object message or a protocol control message, with its 11-byte header
// and a growable payload.
//
// The header is laid out exactly as the tag header of the streamed-video file format, so a
// file reader can read a tag header straight into a message:
//
//   0  type          1 byte
//   1  length        3 bytes, big-endian (the payload length)
//   4  timestamp     low 24 bits, big-endian
//   7  extension     bits 24-31 of the timestamp
//   8  stream id     3 bytes, big-endian (0: the connection itself)
//
// The payload buffer always has four zero bytes after its capacity, so a payload holding
// text is terminated. A message has one holder at a time (a queue, a channel, a consumer);
// holders pass it on as std::unique_ptr, and the `next` link is used only by the message
// lists that hold it.

#include <cstdint>
#include <memory>

namespace vx::kvsp {

enum MessageType : uint8_t {
    kSetChunkSize = 1,
    kAbortMessage = 2,
    kBytesRead = 3,
    kUserControl = 4,
    kWindowAckSize = 5,
    kPeerBandwidth = 6,
    kAudio = 8,
    kVideo = 9,
    kData = 18,
    kSharedObject = 19,
    kCommand = 20,
};

class KvspMessage {
public:
    static constexpr int32_t kDefaultCapacity = 1024;
    static constexpr int32_t kHeaderSize = 11;
    static constexpr int32_t kGuardBytes = 4;
    // No payload grows past this (the protocol's lengths are 24-bit).
    static constexpr int32_t kMaxCapacity = 0x7FFFFFFF - kGuardBytes;

    // A message with a zeroed header and `capacity` payload bytes; null when memory runs out.
    static std::unique_ptr<KvspMessage> create(int32_t capacity = kDefaultCapacity);
    // create() with the default capacity of 1024.
    static std::unique_ptr<KvspMessage> allocate() { return create(kDefaultCapacity); }
    ~KvspMessage();
    KvspMessage(const KvspMessage&) = delete;
    KvspMessage& operator=(const KvspMessage&) = delete;

    // Link of the lists that hold messages; null outside a list.
    KvspMessage* next = nullptr;

    uint8_t type() const { return m_header[0]; }
    void setType(uint8_t type) { m_header[0] = type; }
    // The header length (24 bits).
    uint32_t length() const { return read24(1); }
    void setLength(uint32_t length) { write24(1, length); }
    // Extension byte × 2^24 + the 24-bit field.
    uint32_t timestamp() const { return (uint32_t(m_header[7]) << 24) | read24(4); }
    void setTimestamp(uint32_t timestamp);
    uint32_t streamId() const { return read24(8); }
    void setStreamId(uint32_t id) { write24(8, id); }
    // 0 audio, 1 video, 2 anything else.
    int32_t mediaKind() const;

    const uint8_t* header() const { return m_header; }
    uint8_t* header() { return m_header; }
    int32_t capacity() const { return m_capacity; }
    uint8_t* payload() { return m_payload; }
    const uint8_t* payload() const { return m_payload; }

    // Replaces the payload by one of exactly `capacity` bytes, keeping the bytes that fit;
    // false (nothing changed) when memory runs out or the capacity is out of range.
    bool grow(int32_t capacity);
    // Grows to exactly `length` when the capacity is smaller, then sets the header length;
    // false (header unchanged) when growing fails.
    bool resize(uint32_t length);
    // Adds n bytes after the header length, growing to exactly the new length when needed;
    // false (nothing changed) when growing fails.
    bool append(const uint8_t* bytes, uint32_t n);
    // A copy of the header and of the whole payload buffer; null when memory runs out.
    std::unique_ptr<KvspMessage> clone() const;

private:
    KvspMessage() = default;
    uint32_t read24(int at) const
    {
        return (uint32_t(m_header[at]) << 16) | (uint32_t(m_header[at + 1]) << 8) | m_header[at + 2];
    }
    void write24(int at, uint32_t v)
    {
        m_header[at] = uint8_t(v >> 16);
        m_header[at + 1] = uint8_t(v >> 8);
        m_header[at + 2] = uint8_t(v);
    }

    int32_t m_capacity = 0;
    uint8_t m_header[kHeaderSize] = {};
    uint8_t* m_payload = nullptr;
};

using MessagePtr = std::unique_ptr<KvspMessage>;

// A first-in first-out list of messages linked through their `next` field; it owns what
// it holds and frees it when it goes.
class MessageList {
public:
    MessageList() = default;
    ~MessageList() { clear(); }
    MessageList(const MessageList&) = delete;
    MessageList& operator=(const MessageList&) = delete;

    bool empty() const { return m_head == nullptr; }
    int32_t count() const { return m_count; }
    const KvspMessage* front() const { return m_head; }
    void pushBack(MessagePtr message);
    MessagePtr popFront();
    // Unlinks the first message for which the test holds; null when none does.
    template <typename Test>
    MessagePtr takeFirst(Test test)
    {
        KvspMessage* previous = nullptr;
        for (KvspMessage* m = m_head; m; previous = m, m = m->next)
            if (test(*m)) return unlink(previous, m);
        return nullptr;
    }
    template <typename Visit>
    void forEach(Visit visit)
    {
        for (KvspMessage* m = m_head; m; m = m->next) visit(*m);
    }
    void clear();

private:
    MessagePtr unlink(KvspMessage* previous, KvspMessage* m);

    KvspMessage* m_head = nullptr;
    KvspMessage* m_tail = nullptr;
    int32_t m_count = 0;
};

// Big-endian fields of payloads.
inline uint32_t readU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint16_t readU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline void writeU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace vx::kvsp
