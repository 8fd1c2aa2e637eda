// Movies of ours trying to get out of their sandbox: local movies that reach the network
// or read local files they may not, and requests that slip past a policy file's folder.
// The servers are our own on 127.0.0.1 to 127.0.0.3.

#include "net/PolicyFile.h"
#include "net/Url.h"
#include "tests/sandbox/MovieScripts.h"
#include "tests/sandbox/NetworkMovieTest.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace vx {
namespace {

using test::getUrlValue;
using test::movieWithBox;

constexpr uint32_t kNetworkAccess = 1;  // the movie attribute asking for the network
constexpr uint8_t kLoadVariables = 0x80;

// Runs in a folder of its own and comes back to the one it came from.
class InFolder {
public:
    explicit InFolder(const std::string& path) : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~InFolder() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

class SandboxEscape : public test::NetworkMovieTest {
protected:
    void SetUp() override
    {
        setenv("VEXIL_SYSTEM_CONFIG_DIR", dir.path().c_str(), 1);
        NetworkMovieTest::SetUp();
    }
    void TearDown() override
    {
        NetworkMovieTest::TearDown();
        unsetenv("VEXIL_SYSTEM_CONFIG_DIR");
    }
    void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    test::TempDir dir;
};

TEST_F(SandboxEscape, LocalMovieReachesNoHostThroughAUrlWithoutOne)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // A network URL whose "//" is followed by another '/' names no host; transfer
    // libraries read one out of the path all the same.
    servers.serveFile("127.0.0.1", "escape/vars.txt", "leak=yes");
    {
        std::FILE* ftp = std::fopen((servers.root + "/ftp/escape.txt").c_str(), "wb");
        ASSERT_TRUE(ftp);
        std::fputs("leak=yes", ftp);
        std::fclose(ftp);
    }
    const std::string http = std::to_string(servers.http);
    const std::string https = std::to_string(servers.https);
    const std::string ftp = std::to_string(servers.ftp);
    const std::vector<std::string> urls = {
        "http:///127.0.0.1:" + http + "/escape/vars.txt?as=http",
        "HTTP:///127.0.0.1:" + http + "/escape/vars.txt?as=upper",
        "http:////127.0.0.1:" + http + "/escape/vars.txt?as=four",
        "https:///127.0.0.1:" + https + "/escape/vars.txt?as=https",
        "ftp:///127.0.0.1:" + ftp + "/escape.txt",
        "http:/127.0.0.1:" + http + "/escape/vars.txt?as=one",
        "http:\\\\127.0.0.1:" + http + "\\escape\\vars.txt?as=backslash",
    };
    const std::string movie = "file://" + dir.file("local.qvm");
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        traced.clear();
        play(movieWithBox({getUrlValue(url, "_level0", kLoadVariables)}), movie);
        EXPECT_EQ(variable("leak"), "");
        EXPECT_NE(traced.find("refused"), std::string::npos) << traced;
    }
    EXPECT_EQ(servers.requestLog("127.0.0.1").find("/escape/"), std::string::npos);

    // The transfer itself never takes such a URL, whoever hands it over.
    auto* stream = new PlatformStream(player->requests(), nullptr);  // the registry frees it
    stream->init(Url::fromText(urls[0].c_str()), nullptr, 0, nullptr, 0, 0);
    EXPECT_FALSE(stream->open());
    stream->setReleased();
    EXPECT_EQ(servers.requestLog("127.0.0.1").find("/escape/"), std::string::npos);
}

TEST_F(SandboxEscape, MovieOpenedByARelativePathReadsNothingThroughRelativeUrls)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // The movie lies in dir/movies with a secret beside it and one above it. Opened as
    // "x.qvm" from its own folder, it is known by the absolute URL of its file, so its
    // data loads of local files are refused as for any movie with network access.
    std::filesystem::create_directories(dir.file("movies"));
    writeFile(dir.file("movies/secret.txt"), "beside=yes");
    writeFile(dir.file("above.txt"), "above=yes");
    const std::vector<uint8_t> movie = movieWithBox({getUrlValue("secret.txt", "_level0", kLoadVariables),
                                                     getUrlValue("../above.txt", "_level0", kLoadVariables)},
                                                    kNetworkAccess);
    const std::string real = std::filesystem::canonical(dir.file("movies")).string();
    writeFile(dir.file("movies/x.qvm"), std::string(movie.begin(), movie.end()));
    InFolder inside(dir.file("movies"));
    for (const char* location : {"x.qvm", "./x.qvm", "file://x.qvm", "../movies/x.qvm"}) {
        SCOPED_TRACE(location);
        play(movie, location);
        EXPECT_EQ(host->level0()->url(), fileUrlOfPath(real + "/x.qvm"));
        EXPECT_EQ(host->level0()->securityContext()->sandboxType(), kSandboxLocalWithNetwork);
        nextFrame();
        EXPECT_EQ(variable("beside"), "");
        EXPECT_EQ(variable("above"), "");
    }
    // Network URLs stay as they are; odd file names are escaped, never read as a scheme.
    EXPECT_EQ(rootMovieUrl("http://a.test/m.qvm?x=1"), "http://a.test/m.qvm?x=1");
    EXPECT_EQ(rootMovieUrl("ab:c d.qvm"), "file://" + real + "/ab%3Ac%20d.qvm");
    EXPECT_EQ(Url::fromText(rootMovieUrl("ab:c d.qvm").c_str()).path().text(), real + "/ab:c d.qvm");
}

TEST_F(SandboxEscape, UrlWithAnUnknownSchemeIsNeverALocalFile)
{
    if (!host->variableAccess())
        GTEST_SKIP() << "no variable access in this script engine";
    // Files in the current folder named like URLs; the movie lies elsewhere.
    std::filesystem::create_directories(dir.file("cwd"));
    writeFile(dir.file("cwd/ab:c"), "unknown=yes");
    writeFile(dir.file("cwd/C:x"), "drive=yes");
    InFolder inside(dir.file("cwd"));
    for (uint32_t attributes : {0u, kNetworkAccess}) {
        SCOPED_TRACE(attributes);
        play(movieWithBox({getUrlValue("ab:c", "_level0", kLoadVariables)}, attributes),
             "file://" + dir.file("movie.qvm"));
        play(movieWithBox({getUrlValue("C:x", "_level0", kLoadVariables)}, attributes),
             "file://" + dir.file("movie.qvm"));
        EXPECT_EQ(variable("unknown"), "");
        EXPECT_EQ(variable("drive"), "");
    }
    for (const char* text : {"ab:c", "C:x", "C|/x", "x.txt", "../x", "file:x", "file://x", "\\\\server\\x"})
        EXPECT_EQ(loadTargetOf(Url::fromText(text)), UrlTarget::Nowhere) << text;
    for (const char* text : {"/x", "file:///x", "FILE:///x/a:b"})
        EXPECT_EQ(loadTargetOf(Url::fromText(text)), UrlTarget::LocalFile) << text;
}

TEST_F(SandboxEscape, NetworkMovieOpensNoLocalFileInTheBrowser)
{
    // Every spelling of a file URL stays closed to a movie from the network, whether it is
    // loaded or handed to the browser; a web page still opens.
    std::vector<std::vector<uint8_t>> scripts;
    for (const char* url : {"file:///etc/hostname", "FILE:///etc/hostname", "file:/etc/hostname", "File:/etc/hostname",
                            "file:%2F%2F/etc/hostname", "file:etc/hostname"})
        scripts.push_back(test::getUrl(url, "_blank"));
    scripts.push_back(test::getUrl(servers.url("b.test", "/page.html"), "_blank"));
    play(movieWithBox(scripts), servers.url("a.test", "/escape/movie.qvm"));
    for (size_t i = 1; i < scripts.size(); ++i)
        nextFrame();
    EXPECT_EQ(host->window().hostOperations,
              (std::vector<std::string>{"browser " + servers.url("b.test", "/page.html") + " _blank"}));
}

TEST(PolicyFolder, BackslashesSeparateSegmentsWhenAFolderIsMatched)
{
    PolicyFile sub;
    sub.folder = PolicyFile::folderOf("http://b.test/sub/policy.xml");
    for (const char* outside : {"http://b.test/sub/..\\other/x", "http://b.test/sub/..%5cother/x",
                                "http://b.test/sub/..%5Cother/x", "http://b.test/sub/%2e%2e%5cother/x",
                                "http://b.test/sub\\..\\other/x", "http://b.test/sub/x\\..\\..\\other/y"})
        EXPECT_FALSE(sub.covers(outside)) << outside;
    for (const char* inside : {"http://b.test/sub/x", "http://b.test/sub\\x", "http://b.test/sub/a%5cb/..\\x"})
        EXPECT_TRUE(sub.covers(inside)) << inside;
    // A policy named through a backslash covers the same folder as through a slash.
    EXPECT_EQ(PolicyFile::folderOf("http://b.test/sub\\policy.xml"), "http://b.test/sub/");
}

}  // namespace
}  // namespace vx
