// The publish queue's limit and drop rules: a backlog just past the limit loses only
// disposable frames, past one and a half times the limit all queued video, past twice
// the limit everything; after a drop, video waits for a key frame.

#include "stream/PublishQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

constexpr uint8_t kKey = 0x12, kInter = 0x22, kDisposable = 0x32, kSound = 0x2A;

kvsp::MessagePtr media(uint8_t type, uint32_t timestamp, uint8_t first)
{
    kvsp::MessagePtr m = kvsp::KvspMessage::create(8);
    m->setType(type);
    m->setTimestamp(timestamp);
    m->payload()[0] = first;
    m->setLength(1);
    return m;
}

// What the writer takes from the queue, as "a@ts" and "v@ts" in order of kind.
std::string drain(PublishQueue& q)
{
    std::string out;
    for (int32_t kind = 0; kind < 2; ++kind) {
        uint32_t id = 0, ts = 0;
        while (kvsp::MessagePtr m = q.nextMessage(kind, id, ts))
            out += (kind ? "v@" : "a@") + std::to_string(ts) + (id == 7 ? " " : "?");
    }
    return out;
}

TEST(PublishQueue, TheLimitFollowsTheBufferTime)
{
    PublishQueue q(nullptr);
    q.setStreamId(7);
    const uint32_t cases[][2] = {{0, 0}, {300, 500}, {500, 500}, {2000, 2000}};
    for (const auto& c : cases) {
        q.setBufferTime(c[0]);
        EXPECT_EQ(q.limit(), c[1]) << c[0];
    }
    // Without a limit, or before the stream has its id, nothing is queued.
    q.setBufferTime(0);
    q.push(media(kvsp::kAudio, 0, kSound));
    PublishQueue noId(nullptr);
    noId.setBufferTime(1000);
    noId.push(media(kvsp::kAudio, 0, kSound));
    EXPECT_EQ(drain(q) + drain(noId), "");
}

TEST(PublishQueue, ABacklogDropsFramesByHowFarItIsPastTheLimit)
{
    struct Case {
        uint32_t backlog;  // ms of sound queued first (limit 1000)
        const char* taken;
    } cases[] = {
        // Within the limit: everything stays.
        {900, "a@0 a@900 v@900 v@900 v@900 "},
        // Past the limit: the disposable frame goes.
        {1200, "a@0 a@1200 v@1200 v@1200 "},
        // Past one and a half times: the video goes, and the inter frame waits for a key.
        {1600, "a@0 a@1600 v@1600 "},
        // Past twice: everything goes.
        {2500, "v@2500 "},
    };
    for (const Case& c : cases) {
        PublishQueue q(nullptr);
        q.setStreamId(7);
        q.setBufferTime(1000);
        q.push(media(kvsp::kAudio, 0, kSound));
        q.push(media(kvsp::kVideo, c.backlog / 2, kKey));
        q.push(media(kvsp::kAudio, c.backlog, kSound));
        q.push(media(kvsp::kVideo, c.backlog, kDisposable));
        q.push(media(kvsp::kVideo, c.backlog, kInter));
        q.push(media(kvsp::kVideo, c.backlog, kKey));
        // What is left of the first key frame tells the rule too: only within 1.5 times.
        std::string taken = drain(q);
        const std::string firstKey = "v@" + std::to_string(c.backlog / 2) + " ";
        if (const size_t at = taken.find(firstKey); at != std::string::npos)
            taken.erase(at, firstKey.size());
        EXPECT_EQ(taken, c.taken) << c.backlog;
    }
}

TEST(PublishQueue, FullAndEmptyAreToldInTheOrderTheyHappened)
{
    PublishQueue q(nullptr);
    q.setStreamId(7);
    q.setBufferTime(500);
    q.push(media(kvsp::kAudio, 0, kSound));
    q.push(media(kvsp::kAudio, 600, kSound));
    q.push(media(kvsp::kAudio, 700, kSound));  // past the limit: full
    drain(q);                                   // then empty
    int64_t empty = -1, full = -1;
    q.takeTimes(empty, full);
    EXPECT_GE(full, 0);
    EXPECT_GT(empty, full);
    q.takeTimes(empty, full);
    EXPECT_EQ(empty, -1);
    EXPECT_EQ(full, -1);
    // A check at most once a second.
    EXPECT_TRUE(q.checkDue(5000));
    EXPECT_FALSE(q.checkDue(5999));
    EXPECT_TRUE(q.checkDue(6000));
}

}  // namespace
}  // namespace vx
