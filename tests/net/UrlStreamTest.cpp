#include "net/UrlStream.h"

#include "tests/support/TempDir.h"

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
    bool onOpened() override { log += "open;"; return acceptOpen; }
    void onTotalBytes(int32_t length) override { log += "total " + std::to_string(length) + ";"; }
    void onData(const uint8_t*, size_t count) override { log += "data " + std::to_string(count) + ";"; }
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
        std::string path = dir.file("movie " + std::to_string(c.size) + ".qvm");
        writeFile(path, c.size);
        RequestRegistry registry;
        auto* stream = new RecordingStream(registry, nullptr);
        Url url;
        url.setFromPath(path.c_str());
        stream->init(url, nullptr, 0, nullptr, 0, 0);
        EXPECT_TRUE(stream->open());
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
    EXPECT_EQ(refused->log, "open;failed;");

    // A path that climbs above its root is refused before the file is touched.
    Url climbing = Url::fromText("file:///tmp/a/../../etc/passwd");
    auto* redirected = new RecordingStream(registry, nullptr);
    redirected->init(climbing, nullptr, 0, nullptr, 0, 0);
    EXPECT_FALSE(redirected->open());
    EXPECT_EQ(redirected->log, "failed;");
    registry.releaseAll();
}

TEST(UrlStream, QueryOfTheRequestedUrlSurvivesARedirect)
{
    EXPECT_EQ(finalUrlAfterRedirect("http://h/b.qvm", "http://h/a.qvm?x=1"), "http://h/b.qvm?x=1");
    EXPECT_EQ(finalUrlAfterRedirect("http://h/b.qvm?y=2", "http://h/a.qvm?x=1"), "http://h/b.qvm?x=1");
    EXPECT_EQ(finalUrlAfterRedirect("http://h/b.qvm?y=2", "http://h/a.qvm"), "http://h/b.qvm?y=2");
    EXPECT_EQ(finalUrlAfterRedirect("MHTML:http://h/c.mht!x.qvm", "http://h/a"), "http://h/c.mht");
}

}  // namespace
}  // namespace vx
