#include "stream/kvsp/ChunkWriter.h"

#include "tests/stream/ChunkTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace vx::kvsp {
namespace {

using test::Bytes;
using test::WireChunk;

uint32_t g_now = 1000;
uint32_t fakeClock() { return g_now; }

// A channel source with a list of messages to hand out.
class ListSource : public ChunkSource {
public:
    MessagePtr nextMessage(int32_t, uint32_t& streamId, uint32_t& timestamp) override
    {
        if (messages.empty()) return nullptr;
        MessagePtr m = std::move(messages.front());
        messages.pop_front();
        streamId = m->streamId();
        timestamp = m->timestamp();
        return m;
    }
    void add(uint8_t type, uint32_t length, uint32_t timestamp, uint32_t streamId = 0, uint8_t seed = 1)
    {
        MessagePtr m = KvspMessage::create(int32_t(length));
        Bytes payload = test::pattern(length, seed);
        std::copy(payload.begin(), payload.end(), m->payload());
        m->setLength(length);
        m->setType(type);
        m->setTimestamp(timestamp);
        m->setStreamId(streamId);
        messages.push_back(std::move(m));
    }
    std::deque<MessagePtr> messages;
};

// A writer past its handshake, writing into `sink`; the bytes of the handshake are dropped.
struct WriterRig {
    explicit WriterRig(uint32_t timeBase = 0) : writer(timeBase)
    {
        g_now = 1000;
        writer.setClock(fakeClock);
        writer.setOutput(&sink);
        bool wrote = false;
        writer.writeChunks(wrote);  // C0 and C1
        test::EventLog ignored;
        ReaderEventData part;
        Bytes s1(1536, 0x33);
        part.bytes = s1.data();
        part.value = 0;
        writer.onReaderEvent(ReaderEvent::ServerPart, part);
        writer.writeChunks(wrote);  // C2
        sink.data.clear();
    }
    // Writes until nothing more goes out; returns the messages that finished.
    std::vector<MessagePtr> drain(int32_t limit = 1000000)
    {
        std::vector<MessagePtr> done;
        for (int32_t i = 0; i < limit; i++) {
            bool wrote = false;
            MessagePtr m = writer.writeChunks(wrote);
            if (m) done.push_back(std::move(m));
            if (!wrote) break;
        }
        return done;
    }
    std::vector<WireChunk> chunks()
    {
        std::vector<WireChunk> out;
        EXPECT_TRUE(test::decodeChunks(sink.data, out));
        return out;
    }
    test::ByteSink sink;
    ChunkWriter writer;
};

TEST(ChunkWriter, HandshakeThenEchoThenChunks)
{
    g_now = 0x80000000u + 0x1234;  // bit 31 is cleared on the wire
    ChunkWriter writer;
    writer.setClock(fakeClock);
    test::ByteSink sink;
    writer.setOutput(&sink);
    ListSource source;
    writer.addChannel(&source, 10, 0);
    source.add(kCommand, 5, 0);

    bool wrote = false;
    writer.writeChunks(wrote);
    ASSERT_TRUE(wrote);
    ASSERT_EQ(sink.data.size(), 1u + 1536u);
    EXPECT_EQ(sink.data[0], 3);
    EXPECT_EQ(Bytes(sink.data.begin() + 1, sink.data.begin() + 9), (Bytes{0, 0, 0x12, 0x34, 0, 0, 0, 0}));
    uint8_t x = 0x34;
    for (size_t i = 8; i < 1536; i++) {
        if (i % 2 == 0) {
            x = uint8_t(x * 117 + 1);
            ASSERT_EQ(sink.data[1 + i], x) << i;
        } else {
            ASSERT_EQ(sink.data[1 + i], 0) << i;
        }
    }
    // Nothing until the server's part arrived, then C2: S1 with the time taken to receive it.
    sink.data.clear();
    writer.writeChunks(wrote);
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(writer.handshakeDone());
    Bytes s1 = test::pattern(1536, 5);
    ReaderEventData part;
    part.bytes = s1.data();
    part.value = 0x01020304;
    EXPECT_TRUE(writer.onReaderEvent(ReaderEvent::ServerPart, part));
    writer.writeChunks(wrote);
    Bytes c2 = s1;
    c2[4] = 1, c2[5] = 2, c2[6] = 3, c2[7] = 4;
    EXPECT_EQ(sink.data, c2);
    EXPECT_TRUE(writer.handshakeDone());
    sink.data.clear();
    writer.writeChunks(wrote);
    std::vector<WireChunk> chunks;
    ASSERT_TRUE(test::decodeChunks(sink.data, chunks));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].channel, 3);
    EXPECT_EQ(chunks[0].type, kCommand);
}

TEST(ChunkWriter, ReaderEventsItAcceptsAndRefuses)
{
    ChunkWriter writer;
    ReaderEventData data;
    data.value = 3;
    EXPECT_TRUE(writer.onReaderEvent(ReaderEvent::Version, data));
    data.value = 2;
    EXPECT_FALSE(writer.onReaderEvent(ReaderEvent::Version, data));
    EXPECT_FALSE(writer.onReaderEvent(ReaderEvent::OldVersion, data));
    EXPECT_FALSE(writer.onReaderEvent(ReaderEvent::UserControl, data));
    EXPECT_TRUE(writer.onReaderEvent(ReaderEvent::ServerEcho, data));
    EXPECT_TRUE(writer.onReaderEvent(ReaderEvent::WindowSize, data));
}

TEST(ChunkWriter, ControlFirstAndEqualChannelsAlternate)
{
    WriterRig rig;
    ListSource a, b;
    rig.writer.addChannel(&a, 10, 0);
    rig.writer.addChannel(&b, 10, 0);
    for (int i = 0; i < 6; i++) {
        a.add(kData, 100, 0, 0, 1);
        b.add(kData, 100, 0, 0, 2);
    }
    rig.writer.sendWindowAckSize(5000);
    rig.drain();
    auto chunks = rig.chunks();
    ASSERT_EQ(chunks.size(), 13u);
    EXPECT_EQ(chunks[0].channel, 2);
    EXPECT_EQ(chunks[0].type, kWindowAckSize);
    for (size_t i = 1; i < chunks.size(); i++) EXPECT_EQ(chunks[i].channel, i % 2 ? 3 : 4) << i;

    // A control message queued while a busy channel sends goes next.
    for (int i = 0; i < 5; i++) a.add(kData, 100, 0);
    bool wrote = false;
    rig.sink.data.clear();
    rig.writer.writeChunks(wrote);
    rig.writer.sendChunkSize(4096);
    rig.writer.writeChunks(wrote);
    chunks = rig.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].channel, 2);
}

TEST(ChunkWriter, ChannelsGetTheLowestFreeIds)
{
    ChunkWriter writer;
    ListSource s;
    ChunkStream* a = writer.addChannel(&s, 10, 0);
    ChunkStream* b = writer.addChannel(&s, 10, 0);
    ChunkStream* c = writer.addChannel(&s, 10, 0);
    EXPECT_EQ(a->channelId, 3);
    EXPECT_EQ(b->channelId, 4);
    EXPECT_EQ(c->channelId, 5);
    writer.closeChannel(b);
    bool wrote = false;
    writer.writeChunks(wrote);  // the handshake; the closed channel goes at the next pick
    writer.writeChunks(wrote);
    ChunkStream* d = writer.addChannel(&s, 10, 0);
    EXPECT_TRUE(d->channelId == 4 || d->channelId == 6);
}

TEST(ChunkWriter, ShortestHeaderForEachMessage)
{
    WriterRig rig;
    ListSource s;
    rig.writer.addChannel(&s, 10, 0);
    s.add(kData, 10, 100, 1);       // kind 0: the first message
    s.add(kData, 10, 150, 1);       // kind 2: same length and type, a new delta (50)
    s.add(kData, 10, 200, 1);       // kind 3: everything as before
    s.add(kVideo, 20, 260, 1);      // kind 1: a new type and length
    s.add(kVideo, 20, 240, 1);      // kind 0: the time went back
    s.add(kVideo, 20, 260, 2);      // kind 0: another stream id
    s.add(kVideo, 20, 0x2000000, 2);  // kind 2 with an extended delta
    s.add(kVideo, 300, 0x2000000, 2);  // kind 1, delta 0; its chunks after the first are kind 3
    rig.drain();
    auto chunks = rig.chunks();
    std::vector<int> kinds;
    for (const WireChunk& c : chunks) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<int>{0, 2, 3, 1, 0, 0, 2, 1, 3, 3}));
    EXPECT_EQ(chunks[1].time, 50u);
    EXPECT_EQ(chunks[4].time, 240u);
    EXPECT_EQ(chunks[5].streamId, 2u);
    EXPECT_TRUE(chunks[6].extended);
    EXPECT_EQ(chunks[6].time, 0x2000000u - 260u);
    EXPECT_FALSE(chunks[7].extended);
}

TEST(ChunkWriter, AudioGrowsTheChunkSizeAndVideoDoesNot)
{
    WriterRig rig;
    ListSource s;
    rig.writer.addChannel(&s, 10, 0);
    s.add(kVideo, 2000, 0, 1);
    rig.drain();
    auto chunks = rig.chunks();
    EXPECT_EQ(chunks.size(), 16u);  // 15 × 128 + 80
    for (const WireChunk& c : chunks) EXPECT_NE(c.channel, 2);
    EXPECT_EQ(rig.writer.chunkSize(), 128);

    rig.sink.data.clear();
    s.add(kAudio, 2000, 0, 1);
    rig.drain();
    chunks = rig.chunks();
    // The first audio chunk, the set-chunk-size of 1024, then 1024 and the rest.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].piece.size(), 128u);
    EXPECT_EQ(chunks[1].channel, 2);
    EXPECT_EQ(chunks[1].type, kSetChunkSize);
    EXPECT_EQ(chunks[1].piece, (Bytes{0, 0, 4, 0}));
    EXPECT_EQ(chunks[2].piece.size(), 1024u);
    EXPECT_EQ(chunks[3].piece.size(), 2000u - 128u - 1024u);
    EXPECT_EQ(rig.writer.chunkSize(), 1024);
}

TEST(ChunkWriter, ClosingAChannelInTheMiddleOfAMessageAbortsIt)
{
    WriterRig rig;
    ListSource s, other;
    ChunkStream* channel = rig.writer.addChannel(&s, 10, 0);
    rig.writer.addChannel(&other, 10, 0);
    s.add(kData, 1000, 0);
    bool wrote = false;
    rig.writer.writeChunks(wrote);
    rig.writer.closeChannel(channel);
    other.add(kData, 5, 0);
    rig.drain();
    auto chunks = rig.chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].channel, 2);
    EXPECT_EQ(chunks[1].type, kAbortMessage);
    EXPECT_EQ(chunks[1].piece, (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(chunks[2].channel, 4);
}

TEST(ChunkWriter, WritingStopsWithoutAcknowledgementsAndResumesWithThem)
{
    WriterRig rig;
    ListSource s;
    rig.writer.addChannel(&s, 10, 0);
    for (int i = 0; i < 700; i++) s.add(kData, 10000, uint32_t(i));
    rig.drain();
    // Once more than 250,000 + 10 × 250,000 bytes went out nothing more goes.
    const int64_t stopped = rig.writer.sent();
    EXPECT_GT(stopped, 2750000);
    EXPECT_LT(stopped, 2750000 + 200);
    EXPECT_FALSE(s.messages.empty());

    // The peer acknowledges what it got 2 s later: the limit moves on.
    g_now += 2000;
    Bytes ack;
    test::put32(ack, uint32_t(stopped));
    MessagePtr message = KvspMessage::create(4);
    std::copy(ack.begin(), ack.end(), message->payload());
    message->setLength(4);
    message->setType(kBytesRead);
    ReaderEventData data;
    data.message = message.get();
    ASSERT_TRUE(rig.writer.onReaderEvent(ReaderEvent::PeerAck, data));
    EXPECT_GT(rig.writer.sendLimit(), stopped);
    rig.drain();
    EXPECT_GT(rig.writer.sent(), stopped + 2500000);
}

TEST(ChunkWriter, AcknowledgementCountsDoNotWrap)
{
    // A huge window and a long silence: the allowance is computed without overflow.
    WriterRig rig;
    MessagePtr bandwidth = KvspMessage::create(5);
    Bytes payload{0x7F, 0xFF, 0xFF, 0xFF, 0};
    std::copy(payload.begin(), payload.end(), bandwidth->payload());
    bandwidth->setLength(5);
    ReaderEventData data;
    data.message = bandwidth.get();
    ASSERT_TRUE(rig.writer.onReaderEvent(ReaderEvent::PeerBandwidth, data));
    EXPECT_EQ(rig.writer.window(), 0x7FFFFFFF);
    g_now += 0x7FFFFFF0;
    MessagePtr ack = KvspMessage::create(4);
    test::Bytes count{0, 0, 0x10, 0};
    std::copy(count.begin(), count.end(), ack->payload());
    ack->setLength(4);
    data.message = ack.get();
    ASSERT_TRUE(rig.writer.onReaderEvent(ReaderEvent::PeerAck, data));
    EXPECT_GT(rig.writer.sendLimit(), 0x7FFFFFFF);
}

TEST(ChunkWriter, PeerBandwidthSetsTheWindow)
{
    struct Step {
        uint32_t value;
        uint8_t type;
        int32_t window;
        bool announced;
    };
    // Hard limits set it (at least 1000); dynamic ones follow while the last limit was
    // hard; soft ones only lower it; 0 and values with the top bit (negative) are ignored.
    const std::vector<Step> steps = {
        {500, 0, 1000, true},         {200000, 2, 200000, true}, {300000, 1, 200000, false},
        {100000, 1, 100000, true},    {400000, 2, 100000, false}, {800, 1, 1000, true},
        {0, 0, 1000, false},          {0x80000000u, 0, 1000, false},
    };
    WriterRig rig;
    for (const Step& step : steps) {
        rig.sink.data.clear();
        MessagePtr m = KvspMessage::create(5);
        writeU32(m->payload(), step.value);
        m->payload()[4] = step.type;
        m->setLength(5);
        ReaderEventData data;
        data.message = m.get();
        ASSERT_TRUE(rig.writer.onReaderEvent(ReaderEvent::PeerBandwidth, data));
        EXPECT_EQ(rig.writer.window(), step.window) << step.value << "/" << int(step.type);
        rig.drain();
        auto chunks = rig.chunks();
        ASSERT_EQ(chunks.size(), step.announced ? 1u : 0u) << step.value;
        if (step.announced) {
            EXPECT_EQ(chunks[0].type, kWindowAckSize);
            EXPECT_EQ(readU32(chunks[0].piece.data()), uint32_t(step.window));
        }
    }
}

TEST(ChunkWriter, ABatchPacedByALargerWindowThanTheOneInForceWritesNothing)
{
    // The send loop measures a pass by the window, then writes; a smaller window that came
    // in between must not let the pass spend a bucket of the larger one.
    WriterRig rig;
    ListSource source;
    rig.writer.addChannel(&source, 10, 0);
    source.add(kData, 2000, 0);
    MessagePtr bandwidth = KvspMessage::create(5);
    writeU32(bandwidth->payload(), 20000);
    bandwidth->payload()[4] = 0;
    bandwidth->setLength(5);
    ReaderEventData data;
    data.message = bandwidth.get();
    ASSERT_TRUE(rig.writer.onReaderEvent(ReaderEvent::PeerBandwidth, data));

    MessageList finished;
    EXPECT_FALSE(rig.writer.writeBatch(finished, ChunkWriter::kDefaultWindow));
    EXPECT_TRUE(rig.sink.data.empty());
    EXPECT_TRUE(rig.writer.writeBatch(finished, 20000));
    EXPECT_EQ(finished.count(), 1);
    // A larger window than the pass was measured by holds nothing back.
    source.add(kData, 100, 0);
    EXPECT_TRUE(rig.writer.writeBatch(finished, 1000));
}

TEST(ChunkWriter, TimeBaseIsTakenFromEveryTimestamp)
{
    WriterRig rig(5000);
    ListSource s;
    rig.writer.addChannel(&s, 10, 0);
    s.add(kCommand, 3, 7000);
    rig.writer.sendChunkSize(128);
    rig.drain();
    auto chunks = rig.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].channel, 2);
    EXPECT_TRUE(chunks[0].extended);
    EXPECT_EQ(chunks[0].time, 0u - 5000u);
    EXPECT_EQ(chunks[1].time, 2000u);
}

TEST(ChunkWriter, ItsChunksReadBackAsTheSameMessages)
{
    // Random messages on three channels and chunk size changes, written and then read by
    // the reader after a server handshake: the same messages, in each channel's order.
    std::mt19937 random(7);
    for (int round = 0; round < 20; round++) {
        WriterRig rig;
        ListSource sources[3];
        std::vector<std::vector<Bytes>> sent(3);
        std::vector<std::vector<uint32_t>> times(3);
        for (auto& source : sources) rig.writer.addChannel(&source, 1 + int32_t(random() % 20), 0);
        uint32_t clock[3] = {0, 0, 0};
        for (int i = 0; i < 60; i++) {
            const int c = int(random() % 3);
            const uint32_t length = random() % 5 ? random() % 400 : random() % 5000;
            clock[c] += random() % 4 ? random() % 100 : 0x1000000 + random() % 1000;
            const uint8_t types[] = {kAudio, kVideo, kData, kCommand};
            sources[c].add(types[random() % 4], length, clock[c], random() % 3, uint8_t(i));
            sent[c].push_back(test::pattern(length, uint8_t(i)));
            times[c].push_back(clock[c]);
            if (random() % 10 == 0) rig.writer.sendChunkSize(64 + random() % 3000);
        }
        rig.drain();
        test::ByteFeed feed(test::serverHandshake());
        feed.add(rig.sink.data);
        ChunkReader reader;
        reader.setInput(&feed);
        std::vector<size_t> next(3, 0);
        size_t count = 0;
        while (MessagePtr m = reader.readMessage()) {
            // Channel ids 3, 4, 5 were the three sources; find which by content.
            bool matched = false;
            for (int c = 0; c < 3 && !matched; c++) {
                if (next[c] >= sent[c].size()) continue;
                const Bytes& want = sent[c][next[c]];
                if (m->length() == want.size() && std::equal(want.begin(), want.end(), m->payload()) &&
                    m->timestamp() == times[c][next[c]]) {
                    next[c]++;
                    matched = true;
                }
            }
            EXPECT_TRUE(matched) << "round " << round << " message " << count;
            count++;
        }
        EXPECT_FALSE(reader.hasError());
        EXPECT_EQ(count, 60u) << "round " << round;
    }
}

TEST(ChunkWriter, BatchesWriteTheSameBytesAsSingleChunks)
{
    // The same messages and control messages, written one chunk per call and in batches
    // into an output that takes a few hundred bytes per pass (cutting chunks anywhere):
    // byte for byte the same stream, and the same messages finish.
    std::mt19937 random(11);
    for (int round = 0; round < 10; round++) {
        const uint32_t seed = uint32_t(random());
        auto fill = [seed](WriterRig& rig, ListSource (&sources)[2]) {
            std::mt19937 r(seed);
            rig.writer.addChannel(&sources[0], 10, 0);
            rig.writer.addChannel(&sources[1], 1 + int32_t(r() % 20), 0);
            for (int i = 0; i < 30; i++) {
                const uint8_t types[] = {kAudio, kVideo, kData};
                sources[r() % 2].add(types[r() % 3], r() % 3000, 100 * uint32_t(i), r() % 2, uint8_t(i));
                if (r() % 8 == 0) rig.writer.sendChunkSize(64 + r() % 500);
            }
        };
        WriterRig single, batched;
        ListSource singleSources[2], batchedSources[2];
        fill(single, singleSources);
        fill(batched, batchedSources);
        const size_t finishedSingly = single.drain().size();

        size_t finishedInBatches = 0;
        for (int pass = 0; pass < 100000; pass++) {
            batched.sink.limit = batched.sink.data.size() + 1 + random() % 600;
            MessageList finished;
            const bool wrote = batched.writer.writeBatch(finished);
            finishedInBatches += size_t(finished.count());
            if (!wrote) break;
        }
        EXPECT_EQ(batched.sink.data, single.sink.data) << "round " << round;
        EXPECT_EQ(finishedInBatches, finishedSingly) << "round " << round;
        EXPECT_EQ(finishedSingly, 30u);
    }
}

}  // namespace
}  // namespace vx::kvsp
