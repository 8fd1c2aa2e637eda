// A streaming server can send any bytes after its handshake: the chunk reader, and the
// writer answering the reader's events (acknowledgements, peer bandwidth, window sizes),
// must take them without reading outside them, looping or growing without bound. The
// first byte chooses how the bytes are cut into reads (1 to 64 at a time, or whole) and
// whether the input also lends them (the reader then parses whole chunks in place).

#include "stream/kvsp/ChunkReader.h"
#include "stream/kvsp/ChunkWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace vx::kvsp;

class Feed : public ChunkInput {
public:
    Feed(std::vector<uint8_t> bytes, int32_t step, bool lends) : m_bytes(std::move(bytes)), m_step(step), m_lends(lends) {}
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
        return m_lends ? n : 0;
    }
    void consume(int32_t count) override { m_at += size_t(count); }
    bool done() const { return m_at == m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
    int32_t m_step;
    bool m_lends;
};

class Discard : public ChunkOutput {
public:
    int32_t write(const uint8_t*, int32_t count) override { return count; }
    int32_t space(uint8_t*& bytes) override
    {
        bytes = m_room.data();
        return int32_t(m_room.size());
    }
    void commit(int32_t) override {}

private:
    std::vector<uint8_t> m_room = std::vector<uint8_t>(4096);
};

uint32_t fixedClock() { return 1000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int32_t step = data[0] % 65;  // 0: whole
    const bool lends = data[0] < 130;
    std::vector<uint8_t> bytes(1 + 2 * kHandshakeSize, 0);
    bytes[0] = kProtocolVersion;
    bytes.insert(bytes.end(), data + 1, data + size);

    Feed feed(std::move(bytes), step, lends);
    Discard discard;
    ChunkWriter writer;
    writer.setClock(fixedClock);
    writer.setOutput(&discard);
    ChunkReader reader;
    reader.setClock(fixedClock);
    reader.setInput(&feed);
    reader.setEventSink(&writer);

    // As the receive thread does: messages until the bytes run out, then the
    // acknowledgement check; the writer sends what the events queued.
    for (int round = 0; round < 1000000 && !reader.hasError(); round++) {
        MessagePtr message = reader.readMessage();
        if (message) {
            if (message->length() > kMaxMessageLength || int64_t(message->length()) > message->capacity()) __builtin_trap();
            continue;
        }
        reader.sendAckIfDue(1);
        for (int i = 0; i < 4; i++) {
            bool wrote = false;
            writer.writeChunks(wrote);
        }
        if (feed.done()) break;
    }
    return 0;
}
