/*
 * Starts the loopback server script once per test program and turns the loop that brings loader
 * messages to their requests. get() does the set-up on first use: it clears the proxy variables,
 * reads the ports from the script's answer, then sets host names and HTTP options for the whole
 * process. NetTestLoop installs its poll loop as the network events while it lives, and runUntil
 * hands over messages on the caller's thread. Its destructor lets the workers end before it takes
 * the events away.
 */
#include "tests/net/NetTestServers.h"

#include "net/UrlStream.h"
#include "platform/HttpTransfer.h"
#include "platform/SocketAddress.h"
#include "tests/support/ServerScript.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>

#ifndef VX_NET_TEST_SERVER
#error "VX_NET_TEST_SERVER names the server script"
#endif

namespace vx::test {

namespace {
// The servers live as long as the test program; each test reads only the requests it made.
class RequestLogPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit RequestLogPerTest(const NetTestServers& servers) : m_servers(servers) {}
    // Clears the request log before a test's body runs, so that requestLog shows no requests of
    // earlier tests.
    void OnTestStart(const ::testing::TestInfo&) override { fetchText(m_servers.url("127.0.0.1", "/__log/forget")); }

private:
    const NetTestServers& m_servers;
};
}  // namespace

NetTestServers& NetTestServers::get()
{
    static NetTestServers servers;
    // http is the last port to be read, so a value other than 0 means the script has answered.
    // While it is 0, a call goes through the set-up again.
    if (servers.http) return servers;

    // Nothing of the tests may go through a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "FTP_PROXY", "ALL_PROXY"})
        unsetenv(name);
    servers.root = testRoot() + "/net-servers";
    std::filesystem::create_directories(servers.root);
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        std::filesystem::create_directories(servers.root + "/" + address);

    // Static, so the script's object outlives this call and the servers stay up for later tests.
    static ServerScript process;
    const std::string line = process.start(VX_NET_TEST_SERVER, {servers.root});
    servers.https = jsonPort(line, "https");
    servers.ftp = jsonPort(line, "ftp");
    servers.policyAnswer = jsonPort(line, "policy_answer");
    servers.policySilent = jsonPort(line, "policy_silent");
    servers.policyClose = jsonPort(line, "policy_close");
    servers.policyFlood = jsonPort(line, "policy_flood");
    servers.chat = jsonPort(line, "chat");
    servers.unanswered = jsonPort(line, "unanswered");
    servers.caFile = servers.root + "/tls/ca.pem";
    servers.http = jsonPort(line, "http");
    setHostOverrides({{"a.test", "127.0.0.1"}, {"b.test", "127.0.0.2"}, {"c.test", "127.0.0.3"},
                      {"www.b.test", "127.0.0.2"}, {"x.a.b.test", "127.0.0.3"},
                      {"www.kestravo.example", "127.0.0.1"}});
    setHttpTestOptions(servers.caFile, {});
    // The initializer of a static runs once, so one listener is added, and gtest deletes it. Added
    // during a test, it hears only later starts; the first test needs no clearing, as its servers
    // have just begun.
    static const bool logPerTest = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new RequestLogPerTest(servers));
        return true;
    }();
    (void)logPerTest;
    return servers;
}

void NetTestServers::serveFile(const std::string& address, const std::string& path, const std::string& text) const
{
    std::string full = root + "/" + address + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << text;
}

std::string NetTestServers::url(const std::string& host, const std::string& path) const
{
    return "http://" + host + ":" + std::to_string(http) + path;
}

std::string NetTestServers::requestLog(const std::string& host) const
{
    return fetchText(url(host, "/__log"));
}

std::string bigBody(size_t n)
{
    std::string out(n, '\0');
    // Byte 0 is 3, byte 1 is 10, byte 36 is 255 and byte 37 wraps to 6. As 7 is odd, all 256
    // values come up before the pattern repeats.
    for (size_t i = 0; i < n; i++) out[i] = char((i * 7 + 3) & 0xFF);
    return out;
}

NetTestLoop::NetTestLoop()
{
    setNetworkEvents(&m_events);
}

NetTestLoop::~NetTestLoop()
{
    // Workers still running are stopped and waited for before the loop goes.
    m_registry.releaseAll();
    runUntil([&] {
        m_registry.purgeFinished();
        return m_registry.count() == 0;
    }, 5000);
    // This comes after the wait, so that workers ending during it can still reach the loop.
    setNetworkEvents(nullptr);
}

bool NetTestLoop::runUntil(const std::function<bool()>& done, int32_t timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A condition that already holds returns without turning the loop. done() runs once per turn,
    // so callers also use it to do work such as purging or starting requests.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        m_loop.runOnce(20, [&](WindowMessage& message) { deliverLoaderMessage(m_registry, message); });
    }
    return true;
}

}  // namespace vx::test
