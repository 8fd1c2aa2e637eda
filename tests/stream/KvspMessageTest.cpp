/*
 * Checks KvspMessage and MessageList through their public calls: header bytes, buffer growth,
 * cloning and list order. A message is owned by one pointer at a time; pushBack takes it over by
 * move, and takeFirst or popFront hand it back. Each case builds its own messages, so the cases
 * share no state and may run in any order.
 */
#include "stream/kvsp/KvspMessage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vx::kvsp {
namespace {

TEST(KvspMessage, HeaderFieldsKeepTheirWireLayout)
{
    auto m = KvspMessage::allocate();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->capacity(), 1024);
    m->setType(kCommand);
    m->setTimestamp((1u << 24) + 1);
    m->setStreamId(0x1234567);  // only the low 24 bits are kept
    m->setLength(0x1ABCDEF);
    // Byte 0 is the type, bytes 1 to 3 the length, high byte first. The timestamp is split: its
    // low 24 bits come first and its top 8 bits follow in byte 7, so 0x01000001 becomes 00 00 01,
    // then 01. The stream id fills the last three bytes.
    const uint8_t expected[11] = {20, 0xAB, 0xCD, 0xEF, 0x00, 0x00, 0x01, 0x01, 0x23, 0x45, 0x67};
    EXPECT_EQ(std::memcmp(m->header(), expected, 11), 0);
    EXPECT_EQ(m->timestamp(), (1u << 24) + 1);
    EXPECT_EQ(m->streamId(), 0x234567u);
    EXPECT_EQ(m->length(), 0xABCDEFu);
    m->setTimestamp(0xFEDCBA98);
    EXPECT_EQ(m->timestamp(), 0xFEDCBA98u);
}

TEST(KvspMessage, MediaKindOfEachType)
{
    auto m = KvspMessage::create(0);
    ASSERT_TRUE(m);
    for (auto [type, kind] : {std::pair<uint8_t, int32_t>{kAudio, 0}, {kVideo, 1}, {kData, 2}, {kCommand, 2}, {0, 2}}) {
        m->setType(type);
        EXPECT_EQ(m->mediaKind(), kind) << int(type);
    }
}

TEST(KvspMessage, AppendAndResizeGrowExactlyAndKeepTheGuardBytes)
{
    auto m = KvspMessage::allocate();
    ASSERT_TRUE(m);
    std::vector<uint8_t> bytes(1020, 0x41);
    ASSERT_TRUE(m->append(bytes.data(), 1020));
    EXPECT_EQ(m->capacity(), 1024);
    ASSERT_TRUE(m->append(bytes.data(), 0));
    EXPECT_EQ(m->length(), 1020u);
    EXPECT_EQ(m->capacity(), 1024);
    // 1020 + 10 passes the capacity of 1024, so the buffer grows to exactly 1030, with no spare
    // room. The four zero bytes checked below therefore lie beyond the capacity.
    ASSERT_TRUE(m->append(bytes.data(), 10));
    EXPECT_EQ(m->capacity(), 1030);
    EXPECT_EQ(m->length(), 1030u);
    // The payload of text is always terminated.
    EXPECT_EQ(std::memcmp(m->payload() + 1030, "\0\0\0\0", 4), 0);
    ASSERT_TRUE(m->resize(2000));
    EXPECT_EQ(m->capacity(), 2000);
    EXPECT_EQ(m->payload()[1029], 0x41);
    ASSERT_TRUE(m->resize(10));
    EXPECT_EQ(m->capacity(), 2000);
    EXPECT_EQ(m->length(), 10u);
    // A growth past what a message may hold fails and changes nothing.
    EXPECT_FALSE(m->resize(0x7FFFFFFF));
    EXPECT_EQ(m->length(), 10u);
}

TEST(KvspMessage, CloneCopiesTheWholeBuffer)
{
    auto m = KvspMessage::create(4096);
    ASSERT_TRUE(m);
    for (int i = 0; i < 4096; i++) m->payload()[i] = uint8_t(i);
    // The length is far below the 4096 bytes filled above, so comparing them all shows that clone
    // goes by capacity, not by length.
    m->setLength(10);
    m->setType(kVideo);
    m->setTimestamp(77);
    auto copy = m->clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->capacity(), 4096);
    EXPECT_EQ(std::memcmp(copy->payload(), m->payload(), 4096), 0);
    EXPECT_EQ(std::memcmp(copy->header(), m->header(), 11), 0);
    EXPECT_EQ(copy->next, nullptr);

    // A small message's clone has the default capacity and keeps its text terminated.
    auto small = KvspMessage::create(3);
    ASSERT_TRUE(small->append(reinterpret_cast<const uint8_t*>("abc"), 3));
    auto smallCopy = small->clone();
    EXPECT_EQ(smallCopy->capacity(), 1024);
    EXPECT_STREQ(reinterpret_cast<const char*>(smallCopy->payload()), "abc");
}

TEST(KvspMessage, ListsKeepOrderAndTakeFromTheMiddle)
{
    MessageList list;
    for (uint8_t type : {kAudio, kVideo, kCommand, kVideo}) {
        auto m = KvspMessage::create(0);
        m->setType(type);
        list.pushBack(std::move(m));
    }
    EXPECT_EQ(list.count(), 4);
    auto command = list.takeFirst([](const KvspMessage& m) { return m.type() == kCommand; });
    ASSERT_TRUE(command);
    EXPECT_EQ(command->next, nullptr);
    // This takes the earlier of the two videos and leaves audio, then video.
    EXPECT_TRUE(list.takeFirst([](const KvspMessage& m) { return m.type() == kVideo; }));
    EXPECT_EQ(list.popFront()->type(), kAudio);
    EXPECT_EQ(list.popFront()->type(), kVideo);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.popFront(), nullptr);
    // Taking the tail leaves a list that appends correctly.
    list.pushBack(KvspMessage::create(0));
    list.pushBack(KvspMessage::create(0));
    // Only the last message has a null next, so this takes the tail. If the list still pointed to
    // it afterwards, the next pushBack would link the new message behind the removed one, and the
    // second popFront would not find it.
    list.takeFirst([&](const KvspMessage& m) { return m.next == nullptr; });
    auto tail = KvspMessage::create(0);
    tail->setType(kData);
    list.pushBack(std::move(tail));
    list.popFront();
    EXPECT_EQ(list.popFront()->type(), kData);
}

}  // namespace
}  // namespace vx::kvsp
