// FileReference and FileReferenceList as upload and download pages use them, against the
// loopback test servers: the user's choice in the file dialogs (the headless window's
// chosen paths; none given is a cancelled dialog), the form post of an upload checked byte
// for byte where the server keeps it, downloads checked on disk, the errors a movie hears,
// and the administrator's settings that forbid file reads and transfers.

#include "net/FileUpload.h"
#include "platform/ThreadStart.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/MiniScript.h"
#include "tests/support/TempDir.h"
#include "tools/qvmasm/Assembler.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace vx::test {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Byte for byte, told briefly: the sizes and the first difference.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were wanted; first difference at "
                                         << at << ": " << ::testing::PrintToString(got.substr(at > 20 ? at - 20 : 0, 60))
                                         << " against " << ::testing::PrintToString(want.substr(at > 20 ? at - 20 : 0, 60));
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Traces every event of a file reference, with its arguments; how often progress is told
// depends on the ticks, so only the last progress is told, with the completion.
const char* const kListener = R"(l = {};
    l.onSelect = function(f) { trace("select " + f.name + " " + f.type + " " + f.size); };
    l.onCancel = function(f) { trace("cancel"); };
    l.onOpen = function(f) { trace("open"); };
    l.onProgress = function(f, done, total) { last = done + "/" + total; };
    l.onComplete = function(f) { trace("complete " + last); };
    l.onHTTPError = function(f, status) { trace("http error " + status); };
    l.onIOError = function(f) { trace("io error"); };
    l.onSecurityError = function(f, text) { trace("security error " + text); };
    FileReference = vexil.net.FileReference; FileReferenceList = vexil.net.FileReferenceList;
    )";

class FileReferenceTest : public NetworkMovieTest {
protected:
    // Plays the script as the first frame of a movie from a.test, with the dialogs choosing
    // `chosen`.
    void start(const std::string& script, const std::vector<std::string>& chosen = {}, std::string location = "")
    {
        if (location.empty())
            location = servers.url("a.test", "/data/movie.qvm");
        host->window().chosenPaths = chosen;
        const std::string source =
            "movie version=8\nscript\n" + MiniScript::compile(kListener + script) + "  ClipStop\nend\nframe\nframe\n";
        const std::vector<uint8_t> movie = assembleMovie(source);
        ASSERT_TRUE(host->openRootMovieBytes(movie.data(), movie.size(), location));
        tick();
    }
    void tick()
    {
        host->advanceClock(uint32_t(host->frameInterval()));
        host->doPlay();
        host->urlQueue().process(false);
    }
    // Ticks and runs the network until the trace holds `until`.
    void runUntil(const std::string& until)
    {
        EXPECT_TRUE(runNetworkUntil([&] {
            tick();
            return traced.find(until) != std::string::npos;
        })) << traced;
    }
    void settle()
    {
        runNetworkUntil([&] {
            tick();
            return false;
        }, 300);
    }
    std::string stored(const std::string& name) { return readFile(servers.root + "/127.0.0.1/stored/" + name); }
    std::string url(const std::string& path) { return servers.url("a.test", path); }
    std::string firstHostOperation()
    {
        const auto& operations = host->window().hostOperations;
        return operations.empty() ? "(none)" : operations.front();
    }

    TempDir dir;
};

// The body a form post of the file carries, with the boundary the request announced.
std::string formBody(const std::string& boundary, const std::string& name, const std::string& bytes)
{
    return Multipart::prologue(boundary, name) + bytes + Multipart::epilogue(boundary);
}

std::string boundaryOf(const std::string& log)
{
    std::smatch m;
    if (!std::regex_search(log, m, std::regex("multipart/form-data; boundary=(-{10}[A-Za-z0-9]{30})")))
        return "";
    return m[1];
}

TEST_F(FileReferenceTest, ChosenFileIsUploadedAsAFormPost)
{
    // Bytes a text upload would mangle: zero, CR LF, high bytes.
    std::string bytes = "line one\r\nline two\n";
    bytes += std::string("\0\x01\xff\xfe", 4) + std::string(3000, 'x');
    writeFile(dir.file("notes.txt"), bytes);
    start(R"(fr = new FileReference(); fr.addListener(l);
        trace("before " + fr.name + " " + fr.size);
        l.onSelect = function(f) {
            trace("select " + f.name + " " + f.type + " " + f.size + " " + (f.modificationDate instanceof Date) + " " + f.creator);
            f.name = "other"; trace("still " + f.name);
            trace("upload " + f.upload(")" + url("/store?name=notes") + R"("));
        };
        trace("browse " + fr.browse(new Array({ description: "Text", extension: "*.txt" })));
        trace("second " + fr.browse());)",
          {dir.file("notes.txt")});
    runUntil("complete");
    settle();
    const std::string size = std::to_string(bytes.size());
    EXPECT_EQ(traced, "before undefined undefined\nbrowse true\nsecond false\n"
                      "select notes.txt .txt " + size + " true undefined\nstill notes.txt\nupload true\nopen\n"
                      "complete " + size + "/" + size + "\n");
    const std::string log = servers.requestLog("127.0.0.1");
    const std::string boundary = boundaryOf(log);
    ASSERT_FALSE(boundary.empty()) << log;
    EXPECT_TRUE(sameBytes(stored("notes"), formBody(boundary, "notes.txt", bytes)));
    EXPECT_EQ(count(log, "/store?name=notes"), 1u);
    EXPECT_EQ(firstHostOperation(), "open-file dialog from (anywhere): " + dir.file("notes.txt"));
}

TEST_F(FileReferenceTest, NamesThatWouldBreakTheFormAreEscaped)
{
    // A name on this system may hold a double quote or a line end.
    const std::string name = "say \"hi\"\r\nX-Part: 1.txt";
    writeFile(dir.file(name), "hello");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) { f.upload(")" + url("/store?name=quoted") + R"("); };
        fr.browse();)",
          {dir.file(name)});
    runUntil("complete");
    const std::string body = stored("quoted");
    const std::string escaped = "say %22hi%22%0D%0AX-Part: 1.txt";
    EXPECT_NE(body.find("name=\"Filename\"\r\n\r\n" + escaped + "\r\n--"), std::string::npos) << body;
    EXPECT_NE(body.find("filename=\"" + escaped + "\"\r\nContent-Type: application/octet-stream\r\n\r\nhello\r\n--"),
              std::string::npos)
        << body;
}

TEST_F(FileReferenceTest, MovieThatMayOnlyReadLocalFilesSendsNothing)
{
    writeFile(dir.file("secret.txt"), "private");
    const std::string upload = R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) { trace("select"); trace("upload " + f.upload(")" + url("/store?name=leak") + R"(")); };
        fr.browse();)";
    const std::string download = R"(fr = new FileReference(); fr.addListener(l);
        trace("download " + fr.download(")" + url("/big?n=10") + R"("));)";
    struct Case {
        std::string script, chosen, expected;
    } cases[] = {
        {upload, "secret.txt", "select\nsecurity error securitySandboxError\nupload true\n"},
        {download, "copy.txt", "download true\nselect copy.txt .txt 0\nsecurity error securitySandboxError\n"},
    };
    for (const Case& c : cases) {
        traced.clear();
        start(c.script, {dir.file(c.chosen)}, dir.file("movie.qvm"));
        runUntil("security error");
        settle();
        EXPECT_EQ(traced, c.expected);
    }
    EXPECT_EQ(count(servers.requestLog("127.0.0.1"), "leak"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.txt")));
}

TEST_F(FileReferenceTest, LargeFileFollowsARequestWithoutIt)
{
    // Up to 10,240 bytes the file goes in the first request; beyond, a request without it
    // comes first and the file goes in the second.
    for (size_t size : {size_t(10240), size_t(10241)}) {
        const std::string name = "f" + std::to_string(size);
        const std::string bytes = bigBody(size);
        writeFile(dir.file(name + ".bin"), bytes);
        traced.clear();
        start(R"(fr = new FileReference(); fr.addListener(l);
            l.onSelect = function(f) { f.upload(")" + url("/store?name=" + name) + R"("); };
            fr.browse();)",
              {dir.file(name + ".bin")});
        runUntil("complete");
        const std::string log = servers.requestLog("127.0.0.1");
        EXPECT_EQ(count(log, "/store?name=" + name), size > 10240 ? 2u : 1u) << size;
        EXPECT_TRUE(sameBytes(stored(name), formBody(boundaryOf(log.substr(log.rfind("/store?name=" + name))), name + ".bin", bytes)))
            << size;
    }
}

TEST_F(FileReferenceTest, FailedUploadsTellWhy)
{
    writeFile(dir.file("a.txt"), "abc");
    writeFile(dir.file("empty.txt"), "");
    struct Case {
        std::string file, target, expected;
    } cases[] = {
        {"a.txt", url("/status/500"), "upload true\nopen\nhttp error 500\n"},
        {"a.txt", "http://a.test:1/nothing", "upload true\nopen\nio error\n"},
        // Nothing is sent for an empty file.
        {"empty.txt", url("/store?name=empty"), "upload true\nio error\n"},
        {"a.txt", "file:///tmp/x", "io error\nupload false\n"},
        {"a.txt", "", "io error\nupload false\n"},
    };
    for (const Case& c : cases) {
        traced.clear();
        start(R"(fr = new FileReference(); fr.addListener(l);
            l.onSelect = function(f) { trace("upload " + f.upload(")" + c.target + R"(")); };
            fr.browse();)",
              {dir.file(c.file)});
        runUntil("error");
        settle();
        EXPECT_EQ(traced, c.expected) << c.target;
    }
    EXPECT_EQ(count(servers.requestLog("127.0.0.1"), "name=empty"), 0u);
}

TEST(FileUploadWorker, AnUploadTheSystemGivesNoThreadEndsFailedWithoutAnAnswer)
{
    platform::failNextThreadStartsForTesting(1);
    std::unique_ptr<FileUpload> upload = FileUpload::start("/nonexistent/a.txt", "a.txt", UploadTarget {"127.0.0.1", 1, false, "/"});
    // Told as an input/output error at the next tick, as an upload that reached no server.
    EXPECT_TRUE(upload->takeDone());
    EXPECT_TRUE(upload->failed());
    EXPECT_EQ(upload->httpStatus(), 0);
}

TEST_F(FileReferenceTest, UploadGoesToTheHostAfterTheUserInformation)
{
    // "user:pw@" names no host: the file goes to a.test, the movie's own domain.
    writeFile(dir.file("a.txt"), "abc");
    std::string target = url("/store?name=credentials");
    target.replace(0, 7, "http://user:pw@");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) { trace("upload " + f.upload(")" + target + R"(")); };
        fr.browse();)",
          {dir.file("a.txt")});
    runUntil("complete");
    settle();
    EXPECT_EQ(traced, "upload true\nopen\ncomplete 3/3\n");
    EXPECT_NE(stored("credentials").find("abc"), std::string::npos);
}

TEST_F(FileReferenceTest, LargeFileThatShrinksBeforeItIsSentIsAnInputError)
{
    // The server answers the request without the file (200); the file is cut short before
    // the request that carries it, which cannot send what it declared. No answer came to
    // that request: the movie hears of a failed read, not of an HTTP error.
    const std::string path = dir.file("growing.log");
    writeFile(path, bigBody(20000));
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) { f.upload(")" + url("/store?name=shrunk&ms=1500") + R"("); };
        fr.browse();)",
          {path});
    EXPECT_TRUE(runNetworkUntil([&] {
        tick();
        return count(servers.requestLog("127.0.0.1"), "/store?name=shrunk") == 1;
    }));
    std::filesystem::resize_file(path, 100);
    runUntil("error");
    settle();
    EXPECT_EQ(traced, "open\nio error\n");
}

TEST_F(FileReferenceTest, UploadStartedByTheEndOfTheLastOneTellsItsOwnEnd)
{
    // A page that tries a second server when the first refuses: the second upload starts
    // inside the first one's error event and is heard to its end.
    writeFile(dir.file("a.txt"), "abc");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) { f.upload(")" + url("/status/500") + R"("); };
        l.onHTTPError = function(f, status) {
            trace("http error " + status);
            trace("again " + f.upload(")" + url("/store?name=second") + R"("));
        };
        fr.browse();)",
          {dir.file("a.txt")});
    runUntil("complete");
    settle();
    EXPECT_EQ(traced, "open\nhttp error 500\nagain true\nopen\ncomplete 3/3\n");
    EXPECT_EQ(stored("second").find("abc"), stored("second").rfind("abc"));
}

TEST_F(FileReferenceTest, ADialogOpenedDuringAnUploadLeavesTheUploadItsEnd)
{
    // The user browses for the next file while the first one is still going up.
    writeFile(dir.file("a.txt"), "abc");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) {
            trace("select " + f.name);
            l.onSelect = function(g) { trace("select " + g.name); };
            f.upload(")" + url("/store?name=during&ms=800") + R"(");
        };
        l.onOpen = function(f) { trace("open"); trace("browse " + f.browse()); };
        fr.browse();)",
          {dir.file("a.txt")});
    runUntil("complete");
    settle();
    EXPECT_EQ(traced, "select a.txt\nopen\nbrowse true\nselect a.txt\ncomplete 3/3\n");
}

TEST_F(FileReferenceTest, ObjectsThatOnlyTheirTransfersKeepLiveThroughACollection)
{
    // The page keeps no variable of its FileReferences, nor of its FileReferenceList: the
    // running upload or download, and the list's dialog until its event, keep them.
    writeFile(dir.file("a.txt"), "abc");
    writeFile(dir.file("b.txt"), "bb");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) { f.upload(")" + url("/store?name=kept&ms=600") + R"("); };
        fr.browse();
        fr = null;)",
          {dir.file("a.txt")});
    runUntil("open");
    runner->sandbox().gc()->collect();
    runUntil("complete");
    settle();
    EXPECT_EQ(traced, "open\ncomplete 3/3\n");

    traced.clear();
    start(R"(list = new FileReferenceList();
        list.onSelect = function(fl) { trace("selected " + fl.fileList.length + " " + fl.fileList[0].name); };
        list.addListener(list);
        trace("browse " + list.browse());
        list = null;)",
          {dir.file("b.txt")});
    runner->sandbox().gc()->collect();
    runUntil("selected");
    EXPECT_EQ(traced, "browse true\nselected 1 b.txt\n");

    traced.clear();
    const std::string saved = dir.file("slow.bin");
    start(R"(fr = new FileReference(); fr.addListener(l);
        fr.download(")" + url("/slow?n=3&ms=300") + R"(", "slow.bin");
        fr = null;)",
          {saved});
    runUntil("open");
    runner->sandbox().gc()->collect();
    runUntil("complete");
    EXPECT_EQ(traced, "select slow.bin .bin 0\nopen\ncomplete 3000/3000\n");
    EXPECT_EQ(readFile(saved).size(), 3000u);
}

TEST_F(FileReferenceTest, UploadNeedsAChoiceAndACancelledDialogSaysSo)
{
    start(R"(fr = new FileReference(); fr.addListener(l);
        trace("upload " + fr.upload(")" + url("/echo") + R"("));
        trace("browse " + fr.browse());)");
    runUntil("cancel");
    settle();
    EXPECT_EQ(traced, "upload undefined\nbrowse true\ncancel\n");
    EXPECT_EQ(host->window().hostOperations, (std::vector<std::string>{"open-file dialog from (anywhere): cancelled"}));
}

TEST_F(FileReferenceTest, CancelledUploadIsAnError)
{
    writeFile(dir.file("a.txt"), "abc");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onSelect = function(f) { f.upload(")" + url("/store?name=late&ms=3000") + R"("); };
        l.onOpen = function(f) { trace("open"); f.cancel(); trace("cancelled"); };
        fr.browse();)",
          {dir.file("a.txt")});
    runUntil("io error");
    settle();
    EXPECT_EQ(traced, "open\ncancelled\nio error\n");
}

TEST_F(FileReferenceTest, BadTypeListsShowNoDialog)
{
    start(R"(fr = new FileReference();
        trace(fr.browse(new Array({ description: "Images", extension: "*.jpg" }, { description: "Text", extension: "*.txt", macType: "TEXT" })));
        trace(fr.browse(new Array({ description: "Images", extension: "*.jpg", macType: "" })));
        trace(fr.browse(new Array({ description: "", extension: "*.jpg" })));
        trace(fr.browse(new Array()));
        trace(fr.browse("*.jpg"));
        trace(fr.browse({ length: 1 / 0 }));)");
    settle();
    EXPECT_EQ(traced, "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\n");
    EXPECT_TRUE(host->window().hostOperations.empty());
}

TEST_F(FileReferenceTest, DownloadIsSavedWhereTheUserChose)
{
    const std::string saved = dir.file("saved.bin");
    writeFile(saved, "the old file");
    start(R"(fr = new FileReference(); fr.addListener(l);
        trace(fr.download(")" + url("/big?n=70000") + R"(", "report.bin"));)",
          {saved});
    runUntil("complete");
    settle();
    EXPECT_EQ(traced, "true\nselect saved.bin .bin 12\nopen\ncomplete 70000/70000\n");
    EXPECT_TRUE(sameBytes(readFile(saved), bigBody(70000)));
    EXPECT_EQ(firstHostOperation(), "save dialog for report.bin: " + saved);
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        (void)entry, ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(FileReferenceTest, ANewDownloadReplacesTheOneStillRunning)
{
    // The user clicks the download button again while the slow first download runs, and
    // saves to the same place: the file is the second download, and only it is heard of.
    const std::string saved = dir.file("report.bin");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onOpen = function(f) {
            trace("open");
            l.onOpen = function(g) { trace("open again"); };
            trace("again " + f.download(")" + url("/big?n=100") + R"(", "report.bin"));
        };
        fr.download(")" + url("/slow?n=3&ms=400") + R"(", "report.bin");)",
          {saved});
    runUntil("complete");
    // Long enough for the first download to have ended had it gone on.
    runNetworkUntil([&] {
        tick();
        return false;
    }, 2000);
    EXPECT_EQ(traced, "select report.bin .bin 0\nopen\nagain true\nselect report.bin .bin 0\nopen again\ncomplete 100/100\n");
    EXPECT_TRUE(sameBytes(readFile(saved), bigBody(100)));
}

TEST_F(FileReferenceTest, FailedDownloadLeavesTheChosenFileAlone)
{
    const std::string saved = dir.file("kept.txt");
    writeFile(saved, "the user's own file");
    start(R"(fr = new FileReference(); fr.addListener(l);
        trace(fr.download(")" + url("/missing.txt") + R"("));)",
          {saved});
    runUntil("io error");
    settle();
    // A missing file never opens.
    EXPECT_EQ(traced, "true\nselect kept.txt .txt 19\nio error\n");
    EXPECT_EQ(readFile(saved), "the user's own file");
    EXPECT_EQ(firstHostOperation(), "save dialog for missing.txt: " + saved);
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        (void)entry, ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(FileReferenceTest, DownloadFromADomainThatAllowsNoneIsNeitherFetchedNorMeasured)
{
    // b.test has no policy file: the movie from a.test may not have its data. It hears
    // no opening and no progress (which would tell the file's size), and the file is never
    // asked for.
    const std::string saved = dir.file("theirs.bin");
    start(R"(fr = new FileReference(); fr.addListener(l);
        l.onProgress = function(f, done, total) { trace("progress " + done + "/" + total); };
        trace(fr.download(")" + servers.url("b.test", "/big?n=5000") + R"("));)",
          {saved});
    runUntil("security error");
    settle();
    EXPECT_EQ(traced, "true\nselect theirs.bin .bin 0\nsecurity error securitySandboxError\n");
    EXPECT_EQ(count(servers.requestLog("b.test"), "/big?n=5000"), 0u);
    EXPECT_FALSE(std::filesystem::exists(saved));
}

TEST_F(FileReferenceTest, DownloadsThatCannotStart)
{
    start(R"(fr = new FileReference(); fr.addListener(l);
        trace("colon " + fr.download(")" + url("/a.txt") + R"(", "c:a.txt"));
        trace("slash " + fr.download(")" + url("/a.txt") + R"(", "../a.txt"));
        trace("no name " + fr.download(")" + url("/folder/") + R"("));
        trace("file " + fr.download("file:///etc/passwd"));
        trace("blocked " + fr.download("shell:startup"));
        trace("empty " + fr.download(""));
        trace("first " + fr.download(")" + url("/a.txt") + R"("));
        trace("while open " + fr.download(")" + url("/b.txt") + R"("));)");
    runUntil("cancel");
    settle();
    EXPECT_EQ(traced, "colon false\nslash false\nno name false\nfile false\n"
                      "security error securitySandboxError\nblocked false\nempty false\n"
                      "first true\nwhile open false\ncancel\n");
}

TEST_F(FileReferenceTest, ListGivesAFileReferenceForEachChosenFile)
{
    writeFile(dir.file("a.txt"), "a");
    writeFile(dir.file("b.jpeg"), "bb");
    writeFile(dir.file("notes"), "ccc");
    start(R"(list = new FileReferenceList(); list.fileList.push("stale");
        list.onSelect = function(fl) {
            trace("selected " + fl.fileList.length);
            for0 = fl.fileList[0]; for1 = fl.fileList[1]; for2 = fl.fileList[2];
            trace(for0.name + " " + for0.type + " " + for0.size + " " + (for0 instanceof FileReference));
            trace(for1.name + " " + for1.type + " " + for1.size);
            trace(for2.name + "[" + for2.type + "] " + for2.size);
            for2.addListener(l);
            trace("upload " + for2.upload(")" + url("/store?name=fromlist") + R"("));
        };
        list.addListener(list);
        trace("browse " + list.browse());
        other = new FileReferenceList();
        trace("other " + other.browse() + " " + other.fileList.length);)",
          {dir.file("a.txt"), dir.file("b.jpeg"), dir.file("notes")});
    runUntil("complete");
    settle();
    EXPECT_EQ(traced, "browse true\nother false 0\nselected 3\na.txt .txt 1 true\nb.jpeg .jpeg 2\nnotes[] 3\n"
                      "upload true\nopen\ncomplete 3/3\n");
    EXPECT_EQ(firstHostOperation(), "open-file dialog (several files) from (anywhere): " +
                                                         dir.file("a.txt") + ", " + dir.file("b.jpeg") + ", " +
                                                         dir.file("notes"));
}

class AdministratorFileRules : public FileReferenceTest {
protected:
    void SetUp() override {}
    void configure(const std::string& config)
    {
        player.reset();
        writeFile(config_.file("kqs.cfg"), config);
        setenv("VEXIL_SYSTEM_CONFIG_DIR", config_.path().c_str(), 1);
        NetworkMovieTest::SetUp();
        traced.clear();
    }
    void TearDown() override
    {
        player.reset();
        unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
    }
    TempDir config_;
};

TEST_F(AdministratorFileRules, ForbiddenReadsAndTransfersDoNothing)
{
    writeFile(dir.file("a.txt"), "abc");
    const std::string script = R"(fr = new FileReference(); fl = new FileReferenceList();
        trace(fr.browse() + " " + fr.download(")" + url("/a.txt") + R"(") + " " + fr.upload(")" + url("/echo") + R"(") + " " +
              fl.browse());)";
    struct Case {
        std::string config, expected;
    } cases[] = {
        {"LocalFileReadDisable = 1\n", "false false false false\n"},
        {"FileUploadDisable = 1\nFileDownloadDisable = 1\n", "false false false false\n"},
        {"FileUploadDisable = 1\n", "undefined true undefined false\n"},
        // The browse dialog is still open for the list's browse.
        {"FileDownloadDisable = 1\n", "true undefined undefined false\n"},
    };
    for (const Case& c : cases) {
        configure(c.config);
        start(script, {dir.file("a.txt")});
        EXPECT_EQ(traced, c.expected) << c.config;
    }
}

}  // namespace
}  // namespace vx::test
