/*
 * Checks that a download to disk replaces its destination only when every byte has arrived, and
 * that a failed or cancelled one leaves the folder as it was. Most tests call the request's
 * callbacks directly, in the order open, length, data, completion; the last one runs real requests
 * against a local HTTP server. Arriving bytes collect in a part file beside the destination, which
 * the tests look for by name and by counting folder entries. Requests are made with new and never
 * deleted here: once released, they are left to the registry.
 */
#include "net/LoadRequestDownload.h"

#include "tests/net/NetTestServers.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx {
namespace {

// Joins the callbacks into one string, so a single comparison checks their order, their number and
// the progress values.
struct RecordingTransfer : DownloadTransfer {
    void onOpen() override { log += "open;"; }
    void onProgress(uint64_t loaded, int64_t total) override
    {
        log += "progress " + std::to_string(loaded) + "/" + std::to_string(total) + ";";
    }
    void onComplete() override { log += "complete;"; }
    void onIOError() override { log += "ioerror;"; }
    std::string log;
};

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts the direct entries of the folder, subfolders included as one each; a part file left
// behind shows up as one too many.
size_t fileCount(const std::string& folder)
{
    size_t n = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) (void)entry, ++n;
    return n;
}

// Runs a download through its callbacks: the announced length (0: none announced) and the
// blocks that arrive.
std::string download(const std::string& destination, int32_t announced, const std::vector<std::string>& blocks)
{
    RequestRegistry registry;
    RecordingTransfer transfer;
    auto* request = new FileDownloadRequest(registry, nullptr, &transfer, destination);
    request->onOpened();
    // Only 0 skips the call: a length of -1 is passed on, which is how the "no length given" case
    // reaches the request.
    if (announced != 0) request->onTotalBytes(announced);
    for (const std::string& b : blocks) request->onData(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    request->onComplete();
    // Must be checked before the purge, which deletes the released request.
    EXPECT_TRUE(request->released());
    registry.purgeFinished();
    return transfer.log;
}

// The last progress appears twice, once for the final block and once on completion. The user's
// ".tmp" file has the name a download might pick for its own use, so it must survive, and a count
// of 2 shows that no part file remains.
TEST(FileDownload, CompleteDownloadReplacesTheDestinationAndNothingElse)
{
    test::TempDir dir;
    std::string destination = dir.file("song.txt");
    writeFile(destination, "old contents");
    writeFile(destination + ".tmp", "the user's own file");
    EXPECT_EQ(download(destination, 10, {"hello", "world"}),
              "open;progress 5/10;progress 10/10;progress 10/10;complete;");
    EXPECT_EQ(readFile(destination), "helloworld");
    EXPECT_EQ(readFile(destination + ".tmp"), "the user's own file");
    EXPECT_EQ(fileCount(dir.path()), 2u);

    // Into a folder that does not exist yet.
    std::string nested = dir.file("new/folder/file.bin");
    // The missing parent folders are created by the download itself.
    EXPECT_EQ(download(nested, 3, {"abc"}), "open;progress 3/3;progress 3/3;complete;");
    EXPECT_EQ(readFile(nested), "abc");
}

// Each case ends without a provably whole file: 5 bytes of 10, 5 where 3 were announced, an
// unknown length, and nothing at all. They share one destination, so damage done by one case would
// also show in those after it.
TEST(FileDownload, FailedDownloadLeavesEveryExistingFileAlone)
{
    test::TempDir dir;
    std::string destination = dir.file("song.txt");
    writeFile(destination, "old contents");
    writeFile(destination + ".tmp", "the user's own file");
    struct Case {
        const char* name;
        int32_t announced;
        std::vector<std::string> blocks;
    } cases[] = {
        {"cut short", 10, {"hello"}},
        {"longer than announced", 3, {"hello"}},
        {"no length given", -1, {"hello"}},
        {"empty", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log = download(destination, c.announced, c.blocks);
        EXPECT_EQ(log.substr(log.size() - 8), "ioerror;");
        EXPECT_EQ(readFile(destination), "old contents");
        EXPECT_EQ(readFile(destination + ".tmp"), "the user's own file");
        EXPECT_EQ(fileCount(dir.path()), 2u);
    }
}

// Our own file beside the destination, holding what has arrived so far; empty when none.
std::string partFile(const std::string& folder, const std::string& destination)
{
    // Matches on the start of the name: for movie.kvd, a file whose name begins with
    // movie.kvd.part. The first match is returned, in whatever order the folder is listed.
    for (auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string() != destination && entry.path().filename().string().starts_with(
                std::filesystem::path(destination).filename().string() + ".part"))
            return entry.path().string();
    return {};
}

TEST(FileDownload, BytesGoToAFileAsTheyArriveAndACancelledDownloadLeavesNothing)
{
    test::TempDir dir;
    std::string destination = dir.file("movie.kvd");
    writeFile(destination, "old contents");
    RequestRegistry registry;
    RecordingTransfer transfer;
    auto* request = new FileDownloadRequest(registry, nullptr, &transfer, destination);
    request->onOpened();
    request->onTotalBytes(10);
    request->onData(reinterpret_cast<const uint8_t*>("hello"), 5);
    std::string part = partFile(dir.path(), destination);
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(readFile(part), "hello");
    EXPECT_EQ(readFile(destination), "old contents");

    // Cancelled: the request is let go and deleted with its file.
    request->forgetTransfer();
    // No completion runs here to release the request, so the test does it before the purge. The
    // log below ends at the first progress: a forgotten transfer hears neither completion nor
    // error.
    request->setReleased();
    registry.purgeFinished();
    EXPECT_EQ(fileCount(dir.path()), 1u);
    EXPECT_EQ(readFile(destination), "old contents");
    EXPECT_EQ(transfer.log, "open;progress 5/10;");
}

// While the decision on the final URL is open, completion is only noted: the data is there, but no
// destination file exists and the request is not released. The decision then finishes both steps
// at once.
TEST(FileDownload, CompletionWaitsForAPendingDecisionAndFailureReportsOnce)
{
    test::TempDir dir;
    std::string destination = dir.file("a.bin");
    RequestRegistry registry;
    RecordingTransfer transfer;
    auto* request = new FileDownloadRequest(registry, nullptr, &transfer, destination);
    request->awaitFinalUrlDecision();
    request->onTotalBytes(2);
    request->onData(reinterpret_cast<const uint8_t*>("ok"), 2);
    // The complete message as the UI loop hands it over: the request stays live.
    WindowMessage complete = makeLoaderMessage(request->id(), LoaderEvent::Complete);
    EXPECT_TRUE(deliverLoaderMessage(registry, complete));
    EXPECT_FALSE(request->released());
    EXPECT_FALSE(std::filesystem::exists(destination));
    request->finalUrlDecided(true);
    EXPECT_EQ(readFile(destination), "ok");
    EXPECT_TRUE(request->released());

    RecordingTransfer second;
    auto* failing = new FileDownloadRequest(registry, nullptr, &second, dir.file("b.bin"));
    failing->onFailed();
    // The request has not been purged yet, so it is still there to take the second failure, which
    // must add nothing to the log.
    failing->onFailed();
    EXPECT_EQ(second.log, "ioerror;");
    registry.purgeFinished();
}

TEST(FileDownload, OverHttpReplacesItsDestinationOnlyWhenEveryByteArrived)
{
    auto& servers = test::NetTestServers::get();
    test::NetTestLoop loop;
    test::TempDir dir;
    std::string destination = dir.file("saved.bin");
    std::ofstream(destination) << "the user's file";
    // The cases share one destination and run in order. The successful one comes last because it
    // replaces the contents that the three failures must leave alone. With status 404 the log
    // starts with the error, so the transfer is never told of an opening.
    struct Case {
        std::string url;
        const char* first;
        const char* last;
        std::string contents;
    } cases[] = {
        {servers.url("a.test", "/truncated"), "open;", "ioerror;", "the user's file"},
        {servers.url("a.test", "/status/404"), "ioerror;", "ioerror;", "the user's file"},
        // No length and no end: it could never be whole, and fails at its first bytes.
        {servers.url("a.test", "/endless"), "open;", "ioerror;", "the user's file"},
        {servers.url("a.test", "/big?n=150000"), "open;", "complete;", test::bigBody(150000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        RecordingTransfer transfer;
        auto* request = new FileDownloadRequest(loop.registry(), nullptr, &transfer, destination);
        request->init(Url::fromText(c.url.c_str()), nullptr, 0, nullptr, 0, 0);
        ASSERT_TRUE(request->open());
        // Runs the loop until the request has finished; the log and the folder are settled only
        // then.
        EXPECT_TRUE(loop.runUntil([&] { return request->finished(); }));
        EXPECT_TRUE(transfer.log.starts_with(c.first)) << transfer.log;
        EXPECT_TRUE(transfer.log.ends_with(c.last)) << transfer.log;
        EXPECT_TRUE(readFile(destination) == c.contents);
        EXPECT_EQ(fileCount(dir.path()), 1u);
    }

    // A slow answer: what arrived is on disk beside the user's file until the end.
    writeFile(destination, "the user's file");
    RecordingTransfer transfer;
    auto* request = new FileDownloadRequest(loop.registry(), nullptr, &transfer, destination);
    const std::string url = servers.url("a.test", "/slow?n=6&ms=150");
    request->init(Url::fromText(url.c_str()), nullptr, 0, nullptr, 0, 0);
    ASSERT_TRUE(request->open());
    std::string part;
    // The part file appears only after data has arrived, so it is looked up anew on each check.
    // Stopping at 2000 of the 6000 bytes leaves the download unfinished while the destination is
    // read below.
    EXPECT_TRUE(loop.runUntil([&] {
        part = partFile(dir.path(), destination);
        return !part.empty() && readFile(part).size() >= 2000;
    }));
    EXPECT_EQ(readFile(destination), "the user's file");
    EXPECT_TRUE(loop.runUntil([&] { return request->finished(); }));
    EXPECT_TRUE(transfer.log.ends_with("complete;")) << transfer.log;
    EXPECT_EQ(readFile(destination), std::string(6000, 's'));
    // The part file is gone once its contents have become the destination.
    EXPECT_EQ(fileCount(dir.path()), 1u);
}

}  // namespace
}  // namespace vx
