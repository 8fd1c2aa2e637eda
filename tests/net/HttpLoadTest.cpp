/*
 * Drives real transfers against the loopback servers and checks which callbacks a network stream
 * gets, in which order, and what the servers saw of the request. startLoad creates a recording
 * stream on the registry of a test loop and opens it; runLoad then turns the loop until the stream
 * completes or fails, and returns the text its callbacks wrote. Status, body and final URL are
 * read after that, while the registry still holds the stream. The servers and the HTTP options are
 * shared by the whole test program, so a test that changes the options has to put them back.
 */
#include "net/NetworkTransfer.h"
#include "net/UrlStream.h"
#include "platform/HttpTransfer.h"
#include "tests/net/NetTestServers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

using test::NetTestLoop;
using test::NetTestServers;

// A network stream without a core player that records its callbacks in order.
class RecordingStream : public PlatformStream {
public:
    using PlatformStream::PlatformStream;
    // Each logged callback adds a word that ends in a semicolon, so one string comparison checks
    // both which callbacks came and their order.
    bool onOpened() override { log += "open;"; return true; }
    void onTotalBytes(int32_t length) override { log += "total " + std::to_string(length) + ";"; }
    void onData(const uint8_t* bytes, size_t count) override
    {
        // These two marks get into the log only when a rule is broken: data after the release, or
        // a block above kBlockSize. A test that compares the whole log then fails without a check
        // of its own.
        if (released()) log += "late data;";
        if (count > kBlockSize) log += "oversized block;";
        // The count is needed because a body may hold zero bytes, as bigBody's does.
        body.append(reinterpret_cast<const char*>(bytes), count);
    }
    // Both ends release the stream and set finished, the flag runLoad waits for. The tests read
    // the stream after that, so the registry must not be purged before those reads.
    void onComplete() override { log += "complete;"; setReleased(); finished = true; }
    void onFailed() override { log += "failed;"; setReleased(); finished = true; }
    // Keeps the last URL reported and stays out of the log. It also comes for a load without a
    // redirect: the first test expects it to equal the requested URL.
    bool onRedirect(const char* finalUrl) override { this->finalUrl = finalUrl; return true; }
    std::string log, body, finalUrl;
    bool finished = false;
};

// The registry given to the stream's constructor frees the stream, so this plain pointer is good
// only until a purge and no test deletes it.
struct Load {
    RecordingStream* stream;
    bool started;
};

// Without a body the request goes out as a GET, with one as a POST. The content type text may
// carry further header fields after a line break.
Load startLoad(NetTestLoop& loop, const std::string& text, const uint8_t* body = nullptr, size_t length = 0,
               const char* contentType = nullptr, uint16_t flags = 0)
{
    auto* stream = new RecordingStream(loop.registry(), nullptr);
    stream->init(Url::fromText(text.c_str()), body, length, contentType, flags, 0);
    bool started = stream->open();
    // onComplete and onFailed are what release a stream. A load that did not start has no end to
    // wait for, so the release is made here.
    if (!started) stream->setReleased();
    return {stream, started};
}

// If runUntil's ten seconds pass first, the expectation fails and prints the log so far; the
// unfinished log is still returned for the caller's comparison.
std::string runLoad(NetTestLoop& loop, RecordingStream* stream)
{
    EXPECT_TRUE(loop.runUntil([&] { return stream->finished; })) << stream->log;
    return stream->log;
}

TEST(HttpLoad, GetDeliversStatusLengthFinalUrlAndEveryByteInBlocks)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    std::string url = servers.url("a.test", "/big?n=200000");
    Load load = startLoad(loop, url);
    ASSERT_TRUE(load.started);
    EXPECT_EQ(runLoad(loop, load.stream), "open;total 200000;complete;");
    EXPECT_EQ(load.stream->httpStatus(), 200);
    EXPECT_EQ(load.stream->finalUrl, url);
    // A plain truth check keeps a mismatch from printing 200000 binary bytes.
    EXPECT_TRUE(load.stream->body == test::bigBody(200000));
}

// Where the expected log is just "failed;", the stream was never told that it opened, and this
// holds for 204 as well as for 404. A load that fails later keeps its status: the truncated one
// ends with 200. Status 0 means that no answer came at all.
TEST(HttpLoad, StatusErrorsAndCutOffTransfersFail)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    struct Case {
        std::string url;
        const char* log;
        int32_t status;
    } cases[] = {
        {servers.url("a.test", "/status/404"), "failed;", 404},
        {servers.url("a.test", "/status/500"), "failed;", 500},
        {servers.url("a.test", "/status/204"), "failed;", 204},
        // Fewer bytes than the announced length: never complete.
        {servers.url("a.test", "/truncated"), "open;total 1000;failed;", 200},
        // No length: complete when the server closes.
        {servers.url("a.test", "/nolength"), "open;total -1;complete;", 200},
        // Nobody listens.
        {"http://127.0.0.3:1/x", "failed;", 0},
        // A redirect without a target is a status like any other.
        {servers.url("a.test", "/status/302"), "failed;", 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Load load = startLoad(loop, c.url);
        ASSERT_TRUE(load.started);
        EXPECT_EQ(runLoad(loop, load.stream), c.log);
        EXPECT_EQ(load.stream->httpStatus(), c.status);
    }
}

TEST(HttpLoad, PostSendsBodyContentTypeCustomFieldsAndPlayerHeaders)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    // These are 17 bytes: 10 for "name=value", 3 for "&x=" and 4 for "%20y". The escape goes out
    // and comes back undecoded, or the total below would differ.
    std::string body = "name=value&x=%20y";
    // The content type text holds two fields split by CR LF: its first line becomes the
    // Content-Type, the second a header of its own.
    Load post = startLoad(loop, servers.url("c.test", "/echo"), reinterpret_cast<const uint8_t*>(body.data()),
                          body.size(), "text/x-ours\r\nX-Custom: one two");
    ASSERT_TRUE(post.started);
    EXPECT_EQ(runLoad(loop, post.stream), "open;total 17;complete;");
    EXPECT_EQ(post.stream->body, body);
    // A form POST without a content type, and a GET of a picture.
    Load form = startLoad(loop, servers.url("c.test", "/echo"), reinterpret_cast<const uint8_t*>("a=1"), 3);
    // This load and the next run to their end before the log is read, since their requests might
    // not be in it otherwise.
    runLoad(loop, form.stream);
    Load picture = startLoad(loop, servers.url("c.test", "/photo.JPG"), nullptr, 0, "text/x-ours\r\nX-Get: no");
    runLoad(loop, picture.stream);

    // The three requests share this log, so a match shows that at least one of them carried the
    // field, not which one.
    std::string log = servers.requestLog("c.test");
    auto has = [&](const std::string& text) { return log.find(text) != std::string::npos; };
    EXPECT_TRUE(has(R"("method": "POST", "path": "/echo")"));
    EXPECT_TRUE(has(R"(["Content-Type", "text/x-ours"])"));
    EXPECT_TRUE(has(R"(["X-Custom", "one two"])"));
    EXPECT_TRUE(has(R"(["Content-Type", "application/x-www-form-urlencoded"])"));
    EXPECT_TRUE(has(R"(["x-vexil-version", "8,0,22,0"])"));
    EXPECT_TRUE(has(R"(["User-Agent", "Brontella Vexil"])"));
    // The expected Referer is the /echo address itself, although no call here names a referring
    // page.
    EXPECT_TRUE(has("[\"Referer\", \"" + servers.url("c.test", "/echo") + "\"]"));
    EXPECT_TRUE(has(R"(["Cache-Control", "no-transform"])"));
    // Custom fields go only with a body.
    EXPECT_FALSE(has("X-Get"));
}

TEST(HttpLoad, HeaderTextWithLineBreaksIsRefusedBeforeAnythingIsSent)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    const uint8_t body[] = {'a'};
    // In turn: a bare LF, a bare CR inside a value, a blank in a field name, a line without a
    // colon, and an empty name. The body makes each of these a POST, where custom fields would be
    // sent.
    for (const char* contentType : {"text/plain\nHost: evil", "text/plain\r\nX-A: b\rc", "a\r\nbad name: x",
                                    "a\r\nNoColon", "a\r\n: empty"}) {
        SCOPED_TRACE(contentType);
        Load load = startLoad(loop, servers.url("a.test", "/echo?refused"), body, 1, contentType);
        EXPECT_FALSE(load.started);
    }
    auto* stream = new RecordingStream(loop.registry(), nullptr);
    stream->init(Url::fromText(servers.url("a.test", "/echo?refused").c_str()), body, 1, nullptr, 0, 0);
    // One bad field refuses the whole set, the good one beside it included, and the stream then
    // does not open. A correct set is accepted afterwards, so the refusal does not stick.
    EXPECT_FALSE(stream->setRequestHeaders("text/plain", {{"X-Ok", "fine"}, {"X-Bad", "v\r\nHost: evil"}}));
    EXPECT_FALSE(stream->open());
    EXPECT_TRUE(stream->setRequestHeaders("text/plain", {{"X-Ok", "fine"}}));
    stream->setReleased();
    // Both URLs of this test carry the word "refused" in their query, so its absence from the log
    // shows that no request arrived.
    EXPECT_EQ(servers.requestLog("a.test").find("refused"), std::string::npos);
}

TEST(HttpLoad, RedirectsAreFollowedWithEachHopChecked)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    std::string same = servers.url("a.test", "/big?n=10");
    std::string other = servers.url("b.test", "/big?n=10");
    // The target goes into the query without escaping, so a query of its own for a later hop has
    // to be escaped by the caller. One decoding turns %252e into %2e, which is still an escaped
    // dot.
    auto redirect = [&](const std::string& to, const char* code = "302") {
        return servers.url("a.test", "/redirect?code=" + std::string(code) + "&to=" + to);
    };
    struct Case {
        std::string url;
        const char* log;
        // Stays empty where a hop is refused: the stream then fails without having been told a
        // final URL.
        std::string finalUrl;
    } cases[] = {
        {redirect(same), "open;total 10;complete;", same},
        {redirect(other, "301"), "open;total 10;complete;", other},
        // Two hops, the second relative.
        {redirect(servers.url("b.test", "/redirect?to=/big%3Fn%3D10")), "open;total 10;complete;", other},
        // Hops that are never followed.
        // Plain ".." segments are resolved before the hop; escaped ones would climb.
        {redirect(servers.url("b.test", "/a/../big")), "open;total 100000;complete;", servers.url("b.test", "/big")},
        {redirect(servers.url("b.test", "/a/%252e%252e/%252e%252e/big")), "failed;", ""},
        {redirect("file:///etc/passwd"), "failed;", ""},
        {redirect("ftp://127.0.0.1/x"), "failed;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Load load = startLoad(loop, c.url);
        EXPECT_EQ(runLoad(loop, load.stream), c.log);
        EXPECT_EQ(load.stream->finalUrl, c.finalUrl);
    }

    // A redirected POST becomes a GET for 302 and stays a POST for 307.
    const uint8_t body[] = {'k', '=', 'v'};
    Load moved = startLoad(loop, servers.url("b.test", "/redirect?code=302&to=/echo"), body, 3);
    runLoad(loop, moved.stream);
    EXPECT_EQ(moved.stream->body, "");
    // /echo returns the body it received, so the empty answer above shows that the GET carried
    // none, and "k=v" here that the three bytes were sent again to the new place.
    Load kept = startLoad(loop, servers.url("b.test", "/redirect?code=307&to=/echo"), body, 3);
    runLoad(loop, kept.stream);
    EXPECT_EQ(kept.stream->body, "k=v");
}

TEST(HttpLoad, HttpsUsesPort443AndTrustsOnlyKnownAuthorities)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    std::string port = std::to_string(servers.https);
    // Port 443 of b.test is the test server: the URL's own port is not used.
    setHttpTestOptions(servers.caFile, {"b.test:443:127.0.0.2:" + port});
    // Schemes are the same in any case.
    for (const char* scheme : {"https", "HTTPS"}) {
        Load secure = startLoad(loop, std::string(scheme) + "://b.test:1/big?n=5000");
        EXPECT_EQ(runLoad(loop, secure.stream), "open;total 5000;complete;") << scheme;
        EXPECT_TRUE(secure.stream->body == test::bigBody(5000));
    }

    // The connection rule is unchanged but the authority file does not exist, so the server's
    // certificate cannot be verified and the load fails before it opens.
    setHttpTestOptions("/nonexistent/ca.pem", {"b.test:443:127.0.0.2:" + port});
    Load untrusted = startLoad(loop, "https://b.test/big?n=10");
    EXPECT_EQ(runLoad(loop, untrusted.stream), "failed;");
    // The options outlive this test, and get() sets them only when it starts the servers. Later
    // tests need the test authority back and the rule for port 443 gone.
    setHttpTestOptions(servers.caFile, {});
}

TEST(HttpLoad, FtpFileArrivesWithoutStatusOrLength)
{
    auto& servers = NetTestServers::get();
    // "ftp" is the folder under the servers' root from which the FTP server reads.
    servers.serveFile("ftp", "data.bin", test::bigBody(70000));
    NetTestLoop loop;
    for (const char* scheme : {"ftp", "FTP"}) {
        Load load = startLoad(loop, std::string(scheme) + "://127.0.0.1:" + std::to_string(servers.ftp) + "/data.bin");
        // A total of 0 does not mean an empty file here, as 70000 bytes follow. An HTTP answer
        // without a length reports -1 instead.
        EXPECT_EQ(runLoad(loop, load.stream), "open;total 0;complete;") << scheme;
        EXPECT_TRUE(load.stream->body == test::bigBody(70000));
        EXPECT_EQ(load.stream->httpStatus(), 0);
    }
    Load missing = startLoad(loop, "ftp://127.0.0.1:" + std::to_string(servers.ftp) + "/absent.bin");
    EXPECT_EQ(runLoad(loop, missing.stream), "failed;");
}

TEST(HttpLoad, ReleasedRequestHearsNothingMoreAndItsWorkerEnds)
{
    auto& servers = NetTestServers::get();
    NetTestLoop loop;
    Load load = startLoad(loop, servers.url("a.test", "/slow?n=100&ms=50"));
    // Waiting for the first bytes makes the release fall into a transfer that has begun.
    ASSERT_TRUE(loop.runUntil([&] { return !load.stream->body.empty(); }));
    load.stream->setReleased();
    // The worker notices within a block or a progress poll and ends; the registry frees it.
    EXPECT_TRUE(loop.runUntil([&] {
        // The purge has to be repeated because the worker may need some turns to end. Once the
        // count is 0 the stream is gone, and load.stream must not be used.
        loop.registry().purgeFinished();
        return loop.registry().count() == 0;
    }, 5000));
}

TEST(HttpLoad, WithoutANetworkLoopNetworkUrlsDoNotStart)
{
    // A registry of its own takes the place of NetTestLoop, whose constructor would install the
    // network events that this test needs to be absent.
    RequestRegistry registry;
    auto* stream = new RecordingStream(registry, nullptr);
    stream->init(Url::fromText("http://a.test/x"), nullptr, 0, nullptr, 0, 0);
    EXPECT_FALSE(stream->open());
    EXPECT_TRUE(stream->idle());
    stream->setReleased();
}

}  // namespace
}  // namespace vx
