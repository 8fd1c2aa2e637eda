#pragma once

// Byte-level helpers for the chunk layer's tests: an input that hands out prepared bytes
// (in pieces of a chosen size), an output that keeps everything written, the server's
// handshake, chunks put together by hand, and a decoder of the writer's chunks that keeps
// each chunk's header kind. They are written from the wire format alone, so the tests do
// not check the reader and the writer against themselves.

#include "stream/kvsp/ChunkReader.h"
#include "stream/kvsp/ChunkWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace vx::test {

using Bytes = std::vector<uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void put24(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void put32(Bytes& out, uint32_t v)
{
    put24(out, v >> 8);
    out.push_back(uint8_t(v));
}

// Hands out its bytes, at most `step` per read (0: all that is asked), and lends as many
// unless `lends` is off (then the reader takes every byte through read()).
class ByteFeed : public kvsp::ChunkInput {
public:
    explicit ByteFeed(Bytes bytes = {}, int32_t step = 0) : m_bytes(std::move(bytes)), m_step(step) {}
    void add(const Bytes& more) { append(m_bytes, more); }
    int32_t read(uint8_t* dest, int32_t count) override
    {
        int32_t n = int32_t(std::min<size_t>(size_t(count), m_bytes.size() - m_at));
        if (m_step > 0) n = std::min(n, m_step);
        if (n > 0) std::memcpy(dest, m_bytes.data() + m_at, size_t(n));
        m_at += size_t(n);
        return n;
    }
    // Lends what read() would give when asked for everything.
    int32_t peek(const uint8_t*& bytes) override
    {
        int32_t n = int32_t(m_bytes.size() - m_at);
        if (m_step > 0) n = std::min(n, m_step);
        bytes = m_bytes.data() + m_at;
        return lends ? n : 0;
    }
    void consume(int32_t count) override { m_at += size_t(count); }
    size_t left() const { return m_bytes.size() - m_at; }
    bool lends = true;

private:
    Bytes m_bytes;
    size_t m_at = 0;
    int32_t m_step;
};

// Keeps what is written, taking at most `room` bytes per write when room is set and
// holding at most `limit` bytes in all when that is set.
class ByteSink : public kvsp::ChunkOutput {
public:
    int32_t write(const uint8_t* bytes, int32_t count) override
    {
        int32_t n = room >= 0 ? std::min(count, room) : count;
        n = int32_t(std::min<size_t>(size_t(n), limit > data.size() ? limit - data.size() : 0));
        data.insert(data.end(), bytes, bytes + n);
        return n;
    }
    // Lends as much room as one write() would take (unless `lends` is off).
    int32_t space(uint8_t*& bytes) override
    {
        size_t n = limit > data.size() ? limit - data.size() : 0;
        if (room >= 0) n = std::min(n, size_t(room));
        n = std::min<size_t>(n, 1 << 20);
        m_lent.resize(n);
        bytes = m_lent.data();
        return lends ? int32_t(n) : 0;
    }
    void commit(int32_t count) override { data.insert(data.end(), m_lent.begin(), m_lent.begin() + count); }
    Bytes data;
    int32_t room = -1;
    size_t limit = size_t(-1);
    bool lends = true;

private:
    Bytes m_lent;
};

// S0 (version), S1 and S2, each part filled with a recognisable byte.
inline Bytes serverHandshake(uint8_t version = 3)
{
    Bytes out{version};
    out.resize(1 + 1536, 0x11);
    out.resize(1 + 3072, 0x22);
    return out;
}

// One chunk: the basic header of `kind` for the channel, then the given message header
// bytes and payload piece.
inline Bytes basicHeader(int kind, int32_t channel)
{
    if (channel < 64) return {uint8_t((kind << 6) | channel)};
    if (channel < 320) return {uint8_t(kind << 6), uint8_t(channel - 64)};
    return {uint8_t((kind << 6) | 1), uint8_t((channel - 64) % 256), uint8_t((channel - 64) / 256)};
}
inline Bytes chunk0(int32_t channel, uint32_t timestamp, uint32_t length, uint8_t type, uint32_t streamId,
                    const Bytes& piece)
{
    Bytes out = basicHeader(0, channel);
    put24(out, timestamp >= 0xFFFFFF ? 0xFFFFFF : timestamp);
    put24(out, length);
    out.push_back(type);
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(streamId >> (8 * i)));
    if (timestamp >= 0xFFFFFF) put32(out, timestamp);
    append(out, piece);
    return out;
}
inline Bytes chunk1(int32_t channel, uint32_t delta, uint32_t length, uint8_t type, const Bytes& piece)
{
    Bytes out = basicHeader(1, channel);
    put24(out, delta);
    put24(out, length);
    out.push_back(type);
    append(out, piece);
    return out;
}
inline Bytes chunk2(int32_t channel, uint32_t delta, const Bytes& piece)
{
    Bytes out = basicHeader(2, channel);
    put24(out, delta);
    append(out, piece);
    return out;
}
inline Bytes chunk3(int32_t channel, const Bytes& piece, const Bytes& extended = {})
{
    Bytes out = basicHeader(3, channel);
    append(out, extended);
    append(out, piece);
    return out;
}
// A control message on channel 2 with a u32 payload (and more bytes when given).
inline Bytes control(uint8_t type, uint32_t value, const Bytes& more = {})
{
    Bytes payload;
    put32(payload, value);
    append(payload, more);
    return chunk0(2, 0, uint32_t(payload.size()), type, 0, payload);
}
inline Bytes pattern(size_t n, uint8_t seed = 1)
{
    Bytes out(n);
    for (size_t i = 0; i < n; i++) out[i] = uint8_t(i * 7 + seed);
    return out;
}

// The writer's chunks, taken apart: each with its header kind, channel, the header fields
// it carried and its payload piece. Tracks the writer's own set-chunk-size messages.
struct WireChunk {
    int kind = 0;
    int32_t channel = 0;
    uint32_t time = 0;  // timestamp or delta as carried (extended value when used)
    bool extended = false;
    uint32_t length = 0;
    uint8_t type = 0;
    uint32_t streamId = 0;
    Bytes piece;
};

// Decodes `bytes` (after the handshake); returns false when they end inside a chunk.
inline bool decodeChunks(const Bytes& bytes, std::vector<WireChunk>& out, uint32_t chunkSize = 128)
{
    struct State {
        uint32_t time = 0, length = 0, left = 0, streamId = 0;
        uint8_t type = 0;
        bool extended = false;
        Bytes message;
    };
    std::map<int32_t, State> channels;
    size_t at = 0;
    auto need = [&](size_t n) { return at + n <= bytes.size(); };
    while (at < bytes.size()) {
        WireChunk c;
        c.kind = bytes[at] >> 6;
        int32_t field = bytes[at] & 63;
        at++;
        if (field == 0) {
            if (!need(1)) return false;
            c.channel = 64 + bytes[at++];
        } else if (field == 1) {
            if (!need(2)) return false;
            c.channel = 64 + bytes[at] + 256 * bytes[at + 1];
            at += 2;
        } else {
            c.channel = field;
        }
        State& s = channels[c.channel];
        const size_t headerLength = size_t(kvsp::kMessageHeaderLength[c.kind]);
        if (!need(headerLength)) return false;
        const uint8_t* h = bytes.data() + at;
        if (c.kind <= 2) s.time = (uint32_t(h[0]) << 16) | (uint32_t(h[1]) << 8) | h[2];
        if (c.kind <= 1) {
            s.length = (uint32_t(h[3]) << 16) | (uint32_t(h[4]) << 8) | h[5];
            s.type = h[6];
        }
        if (c.kind == 0) s.streamId = uint32_t(h[7]) | (uint32_t(h[8]) << 8) | (uint32_t(h[9]) << 16) | (uint32_t(h[10]) << 24);
        at += headerLength;
        c.time = s.time;
        if (s.time == 0xFFFFFF) {
            if (!need(4)) return false;
            c.time = kvsp::readU32(bytes.data() + at);
            c.extended = true;
            at += 4;
        }
        if (s.left == 0) s.left = s.length;
        const uint32_t piece = std::min(chunkSize, s.left);
        if (!need(piece)) return false;
        c.piece.assign(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + piece));
        at += piece;
        s.left -= piece;
        c.length = s.length;
        c.type = s.type;
        c.streamId = s.streamId;
        append(s.message, c.piece);
        if (s.left == 0) {
            if (c.channel == 2 && s.type == kvsp::kSetChunkSize && s.message.size() >= 4)
                chunkSize = kvsp::readU32(s.message.data());
            s.message.clear();
        }
        out.push_back(std::move(c));
    }
    return true;
}

// Records every reader event.
class EventLog : public kvsp::ReaderEventSink {
public:
    struct Entry {
        kvsp::ReaderEvent event;
        uint32_t value = 0;
        Bytes bytes;
    };
    bool onReaderEvent(kvsp::ReaderEvent event, kvsp::ReaderEventData& data) override
    {
        Entry entry{event, data.value, {}};
        if (data.ownedMessage)
            entry.bytes.assign(data.ownedMessage->payload(), data.ownedMessage->payload() + data.ownedMessage->length());
        else if (data.message)
            entry.bytes.assign(data.message->payload(), data.message->payload() + data.message->length());
        else if (data.bytes)
            entry.bytes.assign(data.bytes, data.bytes + kvsp::kHandshakeSize);
        entries.push_back(std::move(entry));
        return true;
    }
    size_t count(kvsp::ReaderEvent event) const
    {
        size_t n = 0;
        for (const Entry& e : entries) n += e.event == event;
        return n;
    }
    const Entry* last(kvsp::ReaderEvent event) const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->event == event) return &*it;
        return nullptr;
    }
    std::vector<Entry> entries;
};

}  // namespace vx::test
