/*
 * Follows a URL stream from its source to its callbacks, by two routes: a local file read inside
 * open(), and loader messages delivered by request id. A recording subclass writes each callback
 * into a log, so one string comparison checks order, sizes and the absence of extra calls. Another
 * test lets the unmodified stream feed a real player and inspects the movie that results. Streams
 * are made with new and belong to the registry, which deletes them once they are released.
 */
#include "net/UrlStream.h"

#include "tests/support/TempDir.h"
#include "tools/writer/MovieWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

// A local-file stream without a core player that records its callbacks in order.
class RecordingStream : public PlatformStream {
public:
    using PlatformStream::PlatformStream;
    // The return value decides whether the stream goes on: with acceptOpen false, open() fails and
    // onFailed follows.
    bool onOpened() override { log += "open;"; return acceptOpen; }
    void onTotalBytes(int32_t length) override { log += "total " + std::to_string(length) + ";"; }
    void onData(const uint8_t*, size_t count) override { log += "data " + std::to_string(count) + ";"; }
    // Releasing here ends the stream's life as a live request: later messages no longer reach it,
    // and the next purge may delete it.
    void onComplete() override { log += "complete;"; setReleased(); }
    void onFailed() override { log += "failed;"; setReleased(); }
    std::string log;
    bool acceptOpen = true;
};

void writeFile(const std::string& path, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::string bytes(size, 'x');
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Blocks hold 65536 bytes, so 70000 arrives as 65536 and then 4464. Neither a short block nor
// reaching the announced total ends the reading; only an empty read does, and it is passed on as
// "data 0" before completion. An empty file therefore still gets one data callback.
TEST(UrlStream, LocalFileIsReadInBlocksIncludingTheFinalEmptyRead)
{
    test::TempDir dir;
    struct Case {
        size_t size;
        const char* log;
    } cases[] = {
        {65536, "open;total 65536;data 65536;data 0;complete;"},
        {70000, "open;total 70000;data 65536;data 4464;data 0;complete;"},
        {0, "open;total 0;data 0;complete;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The space in the name checks that a path survives being turned into a URL and back.
        std::string path = dir.file("movie " + std::to_string(c.size) + ".qvm");
        writeFile(path, c.size);
        RequestRegistry registry;
        auto* stream = new RecordingStream(registry, nullptr);
        Url url;
        url.setFromPath(path.c_str());
        stream->init(url, nullptr, 0, nullptr, 0, 0);
        EXPECT_TRUE(stream->open());
        // The log is complete as soon as open() returns, so a local file needs no event loop.
        EXPECT_EQ(stream->log, c.log);
        registry.purgeFinished();
        EXPECT_EQ(registry.count(), 0u);
    }
}

TEST(UrlStream, MissingOrRefusedFileFailsOnce)
{
    test::TempDir dir;
    RequestRegistry registry;
    Url missing;
    missing.setFromPath(dir.file("absent.qvm").c_str());
    auto* stream = new RecordingStream(registry, nullptr);
    stream->init(missing, nullptr, 0, nullptr, 0, 0);
    EXPECT_FALSE(stream->open());
    EXPECT_EQ(stream->log, "failed;");  // no open callback

    std::string path = dir.file("present.qvm");
    writeFile(path, 10);
    Url present;
    present.setFromPath(path.c_str());
    auto* refused = new RecordingStream(registry, nullptr);
    refused->acceptOpen = false;
    refused->init(present, nullptr, 0, nullptr, 0, 0);
    EXPECT_FALSE(refused->open());
    // Refusal comes before the length is announced: no total or data appears between the two
    // callbacks.
    EXPECT_EQ(refused->log, "open;failed;");

    // A path that climbs above its root is refused before the file is touched.
    Url climbing = Url::fromText("file:///tmp/a/../../etc/passwd");
    auto* redirected = new RecordingStream(registry, nullptr);
    redirected->init(climbing, nullptr, 0, nullptr, 0, 0);
    EXPECT_FALSE(redirected->open());
    EXPECT_EQ(redirected->log, "failed;");
    registry.releaseAll();
}

// The requested URL's query wins: x=1 is added to a target without a query and replaces y=2 on a
// target that has one. Without a requested query, the target keeps its own. For an MHTML address,
// the prefix and everything from the '!' are dropped, leaving the archive's own URL.
TEST(UrlStream, QueryOfTheRequestedUrlSurvivesARedirect)
{
    EXPECT_EQ(finalUrlAfterRedirect("http://h/b.qvm", "http://h/a.qvm?x=1"), "http://h/b.qvm?x=1");
    EXPECT_EQ(finalUrlAfterRedirect("http://h/b.qvm?y=2", "http://h/a.qvm?x=1"), "http://h/b.qvm?x=1");
    EXPECT_EQ(finalUrlAfterRedirect("http://h/b.qvm?y=2", "http://h/a.qvm"), "http://h/b.qvm?y=2");
    EXPECT_EQ(finalUrlAfterRedirect("MHTML:http://h/c.mht!x.qvm", "http://h/a"), "http://h/c.mht");
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

TEST(UrlStream, LocalMovieFileLoadsIntoItsLevel)
{
    test::TempDir dir;
    MovieWriter writer;
    for (int i = 0; i < 3; ++i) {
        // Three such tags make over 120000 bytes. The second lies across the 65536 boundary, so
        // the movie's intake has to continue a tag from one block to the next.
        writer.tag(TagCode::FrameScript, std::vector<uint8_t>(40000, 0));  // spans blocks
        writer.frameBreak();
    }
    std::vector<uint8_t> bytes = writer.finish();
    std::string path = dir.file("three frames.qvm");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the movie is opened.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));

    RequestRegistry registry;
    HostInterface windowless;
    CorePlayer player(windowless);
    auto* stream = new PlatformStream(registry, &player);
    Url url;
    url.setFromPath(path.c_str());
    stream->init(url, nullptr, 0, nullptr, 0, 0);
    ASSERT_TRUE(stream->open());
    MoviePlayer* movie = player.level0();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->intake().isComplete());
    EXPECT_EQ(movie->intake().frameCount(), 3);
    EXPECT_EQ(movie->intake().totalBytes(), int32_t(bytes.size()));
    EXPECT_EQ(movie->url(), url.text().text());
    EXPECT_TRUE(stream->released());
    // The stream was given a pointer to the player, and the registry, declared earlier, is
    // destroyed after it. Cancelling here removes the request while the player still exists.
    registry.cancelAndWait(&player);
    EXPECT_EQ(registry.count(), 0u);
}

TEST(UrlStream, LoaderMessagesReachTheirRequestByIdInOrder)
{
    RequestRegistry registry;
    auto* stream = new RecordingStream(registry, nullptr);
    uint32_t id = stream->id();
    std::vector<WindowMessage> messages;
    messages.push_back(makeLoaderMessage(id, LoaderEvent::HttpStatus, 200));
    messages.push_back(makeLoaderMessage(id, LoaderEvent::Opened));
    messages.push_back(makeLoaderMessage(id, LoaderEvent::TotalBytes, 5));
    messages.push_back(makeLoaderMessage(id, LoaderEvent::Data, 5, {1, 2, 3, 4, 5}));
    // The message claims 9 bytes but carries 2, and the log shows "data 2": the count passed on is
    // limited to the bytes present.
    messages.push_back(makeLoaderMessage(id, LoaderEvent::Data, 9, {1, 2}));  // count clamped
    messages.push_back(makeLoaderMessage(id, LoaderEvent::Complete));
    // Late messages: the request is released, they are only dropped.
    messages.push_back(makeLoaderMessage(id, LoaderEvent::Data, 1, {7}));
    messages.push_back(makeLoaderMessage(id, LoaderEvent::Failed));
    messages.push_back(makeLoaderMessage(id + 100, LoaderEvent::Failed));
    // True means the message was a loader message, not that a request received it; the late ones
    // and the one with an unknown id return true as well.
    for (WindowMessage& m : messages) EXPECT_TRUE(deliverLoaderMessage(registry, m));
    // The status is kept on the stream and raises no callback, so it is missing from the log. Both
    // can still be read after the release because no purge has run.
    EXPECT_EQ(stream->httpStatus(), 200);
    EXPECT_EQ(stream->log, "open;total 5;data 5;data 2;complete;");

    WindowMessage tick(wm::Tick);
    // A message of another kind returns false, which leaves it for the caller to handle.
    EXPECT_FALSE(deliverLoaderMessage(registry, tick));
    registry.purgeFinished();
    EXPECT_EQ(registry.count(), 0u);
}

}  // namespace
}  // namespace vx
