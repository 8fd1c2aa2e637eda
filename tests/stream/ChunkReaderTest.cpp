#include "stream/kvsp/ChunkReader.h"

#include "tests/stream/ChunkTestSupport.h"

#include <gtest/gtest.h>

namespace vx::kvsp {
namespace {

using test::Bytes;
using test::ByteFeed;
using test::EventLog;
using test::append;

// A reader fed the server's handshake and then `chunks`.
struct ReaderRig {
    explicit ReaderRig(const Bytes& chunks, int32_t step = 0, uint8_t version = 3)
        : feed(test::serverHandshake(version), step)
    {
        feed.add(chunks);
        reader.setInput(&feed);
        reader.setEventSink(&events);
    }
    // Every message the bytes make, reading until they run out.
    std::vector<MessagePtr> readAll()
    {
        std::vector<MessagePtr> out;
        for (int guard = 0; guard < 1000000; guard++) {
            MessagePtr m = reader.readMessage();
            if (m)
                out.push_back(std::move(m));
            else if (feed.left() == 0 || reader.hasError())
                break;
        }
        return out;
    }
    ByteFeed feed;
    EventLog events;
    ChunkReader reader;
};

Bytes payloadOf(const KvspMessage& m) { return Bytes(m.payload(), m.payload() + m.length()); }

TEST(ChunkReader, HandshakeEventsThenMessages)
{
    ReaderRig rig(test::chunk0(3, 1000, 5, kCommand, 0, test::pattern(5)));
    auto messages = rig.readAll();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_GE(rig.events.entries.size(), 3u);
    EXPECT_EQ(rig.events.entries[0].event, ReaderEvent::Version);
    EXPECT_EQ(rig.events.entries[0].value, 3u);
    EXPECT_EQ(rig.events.entries[1].event, ReaderEvent::ServerPart);
    EXPECT_EQ(rig.events.entries[1].bytes, Bytes(1536, 0x11));
    EXPECT_EQ(rig.events.entries[2].event, ReaderEvent::ServerEcho);
    EXPECT_EQ(rig.events.entries[2].bytes, Bytes(1536, 0x22));
    EXPECT_EQ(messages[0]->type(), kCommand);
    EXPECT_EQ(messages[0]->timestamp(), 1000u);
    EXPECT_EQ(payloadOf(*messages[0]), test::pattern(5));
    EXPECT_EQ(rig.reader.totalRead(), 1u + 3072u + 12u + 5u);
}

TEST(ChunkReader, ServerVersions)
{
    // Above 3: a protocol error before any event. Below 3: the events that close the
    // connection, and nothing more is read.
    ReaderRig newer(test::chunk0(3, 0, 1, kData, 0, {1}), 0, 4);
    EXPECT_TRUE(newer.readAll().empty());
    EXPECT_TRUE(newer.reader.hasError());
    EXPECT_TRUE(newer.events.entries.empty());

    ReaderRig older(test::chunk0(3, 0, 1, kData, 0, {1}), 0, 2);
    EXPECT_TRUE(older.readAll().empty());
    ASSERT_EQ(older.events.entries.size(), 2u);
    EXPECT_EQ(older.events.entries[0].event, ReaderEvent::Version);
    EXPECT_EQ(older.events.entries[0].value, 2u);
    EXPECT_EQ(older.events.entries[1].event, ReaderEvent::OldVersion);
    EXPECT_EQ(older.reader.readMessage(), nullptr);
}

TEST(ChunkReader, LongChannelIdsAndAbort)
{
    // Channel 64 (field 0, byte 0) and channel 336 (field 1, bytes 0x10 0x01): a kind-3
    // chunk written in the same form continues the message of the same channel.
    const Bytes first = test::pattern(200);
    Bytes bytes = test::chunk0(64, 5, 200, kData, 0, Bytes(first.begin(), first.begin() + 128));
    ASSERT_EQ(test::basicHeader(0, 64), (Bytes{0x00, 0x00}));
    ASSERT_EQ(test::basicHeader(3, 336), (Bytes{0xC1, 0x10, 0x01}));
    append(bytes, test::chunk3(64, Bytes(first.begin() + 128, first.end())));
    // A message started on 336 and abandoned by an abort naming 336; the next chunk of
    // 336 starts a new message. An abort for a channel with nothing partial changes nothing.
    append(bytes, test::chunk0(336, 9, 300, kData, 0, test::pattern(128, 9)));
    append(bytes, test::control(kAbortMessage, 336));
    append(bytes, test::control(kAbortMessage, 77));
    append(bytes, test::chunk0(336, 10, 4, kVideo, 0, {1, 2, 3, 4}));
    ReaderRig rig(bytes);
    auto messages = rig.readAll();
    ASSERT_FALSE(rig.reader.hasError());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(payloadOf(*messages[0]), test::pattern(200));
    EXPECT_EQ(messages[1]->type(), kVideo);
    EXPECT_EQ(payloadOf(*messages[1]), (Bytes{1, 2, 3, 4}));
}

TEST(ChunkReader, ReassemblesAcrossChunksAndAddsTheDeltaOnce)
{
    const Bytes payload = test::pattern(300);
    Bytes bytes = test::chunk1(5, 40, 300, kData, Bytes(payload.begin(), payload.begin() + 128));
    append(bytes, test::chunk3(5, Bytes(payload.begin() + 128, payload.begin() + 256)));
    append(bytes, test::chunk3(5, Bytes(payload.begin() + 256, payload.end())));
    // Other channels interleave without disturbing it.
    Bytes interleaved = test::chunk0(5, 1000, 10, kData, 0, test::pattern(10));
    append(interleaved, test::chunk1(5, 40, 300, kData, Bytes(payload.begin(), payload.begin() + 128)));
    append(interleaved, test::chunk0(6, 7, 3, kAudio, 1, {9, 9, 9}));
    append(interleaved, test::chunk3(5, Bytes(payload.begin() + 128, payload.begin() + 256)));
    append(interleaved, test::chunk3(5, Bytes(payload.begin() + 256, payload.end())));
    ReaderRig rig(interleaved);
    auto messages = rig.readAll();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1]->type(), kAudio);
    EXPECT_EQ(messages[1]->streamId(), 1u);
    EXPECT_EQ(payloadOf(*messages[2]), payload);
    EXPECT_EQ(messages[2]->timestamp(), 1040u);
}

TEST(ChunkReader, TimestampsOfEachHeaderKind)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<uint32_t> timestamps;
    };
    auto joined = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) append(out, p);
        return out;
    };
    const Bytes one{1};
    const std::vector<Case> cases = {
        {"kind 1 then kind 3 adds the delta each time",
         joined({test::chunk0(4, 100, 1, kData, 0, one), test::chunk1(4, 30, 1, kData, one), test::chunk3(4, one)}),
         {100, 130, 160}},
        {"kind 3 after kind 0 repeats the absolute value as a delta",
         joined({test::chunk0(4, 250, 1, kData, 0, one), test::chunk3(4, one)}), {250, 500}},
        {"kind 2 changes only the delta",
         joined({test::chunk0(4, 10, 1, kData, 0, one), test::chunk2(4, 5, one), test::chunk3(4, one)}), {10, 15, 20}},
        {"extended timestamps follow kind 0 and every kind 3 after it",
         joined({test::chunk0(4, 0x1000000, 1, kData, 0, one), test::chunk3(4, one, {0x01, 0x00, 0x00, 0x00})}),
         {0x1000000u, 0x2000000u}},
        {"a kind 0 header restarts the channel's time",
         joined({test::chunk0(4, 500, 1, kData, 0, one), test::chunk0(4, 20, 1, kData, 0, one)}), {500, 20}},
    };
    for (const Case& c : cases) {
        for (int32_t step : {0, 1}) {
            ReaderRig rig(c.bytes, step);
            auto messages = rig.readAll();
            ASSERT_EQ(messages.size(), c.timestamps.size()) << c.name;
            for (size_t i = 0; i < messages.size(); i++) EXPECT_EQ(messages[i]->timestamp(), c.timestamps[i]) << c.name;
        }
    }
}

TEST(ChunkReader, ChunkSizeChangesTakeEffectAtTheNextChunk)
{
    // 300 bytes in chunks of 128, then 200 (the change arrives between two chunks of the
    // message), then the rest.
    const Bytes payload = test::pattern(500);
    Bytes bytes = test::chunk0(3, 0, 500, kData, 0, Bytes(payload.begin(), payload.begin() + 128));
    append(bytes, test::control(kSetChunkSize, 200));
    append(bytes, test::chunk3(3, Bytes(payload.begin() + 128, payload.begin() + 328)));
    append(bytes, test::chunk3(3, Bytes(payload.begin() + 328, payload.end())));
    for (int32_t step : {0, 1, 7}) {
        ReaderRig rig(bytes, step);
        auto messages = rig.readAll();
        ASSERT_EQ(messages.size(), 1u) << step;
        EXPECT_EQ(payloadOf(*messages[0]), payload);
        EXPECT_EQ(rig.reader.chunkSize(), 200u);
    }
    // A size beyond any message is held to the largest that matters.
    ReaderRig big(test::control(kSetChunkSize, 0x7FFFFFFF));
    big.readAll();
    EXPECT_FALSE(big.reader.hasError());
    EXPECT_EQ(big.reader.chunkSize(), ChunkReader::kMaxChunkSize);
}

TEST(ChunkReader, LongestMessageIsAcceptedAndOneByteMoreIsAnError)
{
    Bytes bytes = test::control(kSetChunkSize, 0xFFFFFF);
    const Bytes payload = test::pattern(kMaxMessageLength);
    append(bytes, test::chunk0(3, 0, kMaxMessageLength, kData, 0, payload));
    ReaderRig rig(bytes, 4096);
    auto messages = rig.readAll();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]->length(), kMaxMessageLength);
    EXPECT_EQ(payloadOf(*messages[0]), payload);

    ReaderRig over(test::chunk0(3, 0, kMaxMessageLength + 1, kData, 0, Bytes(128, 1)));
    EXPECT_TRUE(over.readAll().empty());
    EXPECT_TRUE(over.reader.hasError());
}

TEST(ChunkReader, AnnouncedLengthsDoNotAllocateBeforeTheBytesArrive)
{
    // A thousand channels each start a message announced as 10 MB with 16 bytes: past a
    // fixed budget for buffers sized from announced lengths, what they hold grows with
    // what arrived, not with what was announced.
    Bytes bytes = test::control(kSetChunkSize, 16);
    for (int32_t channel = 3; channel < 1003; channel++)
        append(bytes, test::chunk0(channel, 0, kMaxMessageLength, kData, 0, Bytes(16, 0)));
    for (bool lends : {true, false}) {
        ReaderRig rig(bytes);
        rig.feed.lends = lends;
        EXPECT_TRUE(rig.readAll().empty());
        EXPECT_FALSE(rig.reader.hasError());
        EXPECT_EQ(rig.reader.channelCount(), 1001u);  // channel 2 and the thousand
        EXPECT_LE(rig.reader.heldBytes(), ChunkReader::kUpfrontBudget + 1000u * ChunkReader::kFirstCapacity);
    }

    // One channel with a chunk size covering the whole message: past its first buffer the
    // buffer follows the bytes as they come.
    Bytes one = test::control(kSetChunkSize, 0xFFFFFF);
    append(one, test::chunk0(3, 0, kMaxMessageLength, kData, 0, Bytes(100000, 0)));
    ReaderRig rig2(one, 4096);
    EXPECT_TRUE(rig2.readAll().empty());
    EXPECT_GE(rig2.reader.heldBytes(), 100000u);
    EXPECT_LE(rig2.reader.heldBytes(), 2u * 100000u);
}

TEST(ChunkReader, DamagedServerBytesAreErrors)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"chunk size 0", test::control(kSetChunkSize, 0)},
        {"chunk size with the top bit", test::control(kSetChunkSize, 0x80000000)},
        {"short window size", test::chunk0(2, 0, 2, kWindowAckSize, 0, {0, 1})},
        {"short peer bandwidth", test::chunk0(2, 0, 4, kPeerBandwidth, 0, {0, 0, 1, 0})},
        {"short set chunk size", test::chunk0(2, 0, 3, kSetChunkSize, 0, {0, 0, 1})},
        {"short acknowledgement", test::chunk0(2, 0, 0, kBytesRead, 0, {})},
        {"short user control", test::chunk0(2, 0, 1, kUserControl, 0, {0})},
        {"unknown control type", test::control(7, 0)},
        {"a data message on the control channel", test::chunk0(2, 0, 1, kData, 0, {0})},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        append(bytes, test::chunk0(3, 0, 1, kData, 0, {1}));
        ReaderRig rig(bytes);
        EXPECT_TRUE(rig.readAll().empty()) << c.name;
        EXPECT_TRUE(rig.reader.hasError()) << c.name;
        // The error is final.
        rig.feed.add(test::chunk0(3, 0, 1, kData, 0, {1}));
        EXPECT_EQ(rig.reader.readMessage(), nullptr) << c.name;
    }

    // An input that claims more bytes than asked for.
    class Lying : public ChunkInput {
    public:
        int32_t read(uint8_t*, int32_t count) override { return count + 1; }
    } lying;
    ChunkReader reader;
    reader.setInput(&lying);
    EXPECT_EQ(reader.readMessage(), nullptr);
    EXPECT_TRUE(reader.hasError());
}

TEST(ChunkReader, ControlMessagesReachTheirEvents)
{
    Bytes bytes = test::control(kBytesRead, 5000);
    append(bytes, test::chunk0(2, 0, 6, kUserControl, 0, {0, 6, 0, 0, 0, 42}));
    append(bytes, test::control(kPeerBandwidth, 123456, {2}));
    append(bytes, test::control(kWindowAckSize, 1000));
    ReaderRig rig(bytes);
    EXPECT_TRUE(rig.readAll().empty());
    ASSERT_FALSE(rig.reader.hasError());
    ASSERT_TRUE(rig.events.last(ReaderEvent::PeerAck));
    EXPECT_EQ(rig.events.last(ReaderEvent::PeerAck)->bytes, (Bytes{0, 0, 0x13, 0x88}));
    EXPECT_EQ(rig.events.last(ReaderEvent::UserControl)->bytes, (Bytes{0, 6, 0, 0, 0, 42}));
    EXPECT_EQ(rig.events.last(ReaderEvent::PeerBandwidth)->bytes, (Bytes{0, 1, 0xE2, 0x40, 2}));
    EXPECT_EQ(rig.events.last(ReaderEvent::WindowSize)->value, 1000u);
    EXPECT_EQ(rig.reader.window(), 1000u);
    // A window of 1000 makes the bytes read so far (more than 500) due at once.
    ASSERT_TRUE(rig.events.last(ReaderEvent::AckDue));
}

TEST(ChunkReader, AcknowledgesOnceMoreThanHalfAWindowIsUnacknowledged)
{
    // The handshake (3073 bytes) and data messages up to 125,000 bytes read: not yet due;
    // the next batch takes the count past half the default window.
    Bytes bytes;
    const uint32_t total = 125000 - 3073;
    uint32_t put = 0;
    while (put < total) {
        const uint32_t n = std::min<uint32_t>(100, total - put - 12);
        append(bytes, test::chunk0(3, 0, n, kData, 0, Bytes(n, 0)));
        put += 12 + n;
        if (total - put < 13) break;
    }
    ReaderRig rig(bytes);
    rig.readAll();
    const uint32_t read = rig.reader.totalRead();
    ASSERT_LE(read, 125000u);
    rig.reader.sendAckIfDue(1);
    EXPECT_EQ(rig.events.count(ReaderEvent::AckDue), 0u);

    rig.feed.add(test::chunk0(3, 0, 200, kData, 0, Bytes(200, 0)));
    rig.readAll();
    rig.reader.sendAckIfDue(1);
    ASSERT_EQ(rig.events.count(ReaderEvent::AckDue), 1u);
    Bytes count;
    test::put32(count, rig.reader.totalRead());
    EXPECT_EQ(rig.events.last(ReaderEvent::AckDue)->bytes, count);
    // Nothing more is due until another half window has arrived.
    rig.reader.sendAckIfDue(1);
    EXPECT_EQ(rig.events.count(ReaderEvent::AckDue), 1u);
}

TEST(ChunkReader, AnyCutOfTheBytesGivesTheSameMessages)
{
    // A mix of kinds, channels and sizes, delivered whole and in pieces of 1 to 13 bytes.
    Bytes bytes = test::control(kSetChunkSize, 64);
    const Bytes big = test::pattern(1000, 3);
    append(bytes, test::chunk0(70, 0x1000001, 1000, kVideo, 9, Bytes(big.begin(), big.begin() + 64)));
    for (size_t at = 64; at < 1000; at += 64) {
        if (at == 640) append(bytes, test::chunk0(3, 1, 2, kCommand, 0, {7, 7}));
        append(bytes, test::chunk3(70, Bytes(big.begin() + ptrdiff_t(at), big.begin() + ptrdiff_t(std::min<size_t>(at + 64, 1000))),
                                   {0x01, 0x00, 0x00, 0x01}));
    }
    append(bytes, test::chunk1(70, 17, 3, kAudio, {1, 2, 3}));
    ReaderRig whole(bytes);
    auto expected = whole.readAll();
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(payloadOf(*expected[1]), big);
    EXPECT_EQ(expected[1]->streamId(), 9u);
    EXPECT_EQ(expected[2]->timestamp(), 0x1000001u + 17);
    // Read through read() alone and with the bytes also lent (whole chunks are then parsed
    // in place, a chunk cut short finishes through read()).
    for (bool lends : {false, true}) {
        for (int32_t step = 0; step <= 13; step++) {
            ReaderRig cut(bytes, step);
            cut.feed.lends = lends;
            auto got = cut.readAll();
            ASSERT_EQ(got.size(), expected.size()) << step;
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_EQ(std::memcmp(got[i]->header(), expected[i]->header(), 11), 0) << step;
                EXPECT_EQ(payloadOf(*got[i]), payloadOf(*expected[i])) << step;
            }
            EXPECT_EQ(cut.reader.totalRead(), whole.reader.totalRead()) << step;
        }
    }
}

}  // namespace
}  // namespace vx::kvsp
