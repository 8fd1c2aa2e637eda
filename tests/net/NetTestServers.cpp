#include "tests/net/NetTestServers.h"

#include "net/UrlStream.h"
#include "platform/HttpTransfer.h"
#include "platform/SocketAddress.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VX_NET_TEST_SERVER
#error "VX_NET_TEST_SERVER names the server script"
#endif

namespace vx::test {

namespace {

struct ServerProcess {
    pid_t pid = -1;
    int input = -1;
    ~ServerProcess()
    {
        if (input >= 0) close(input);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

int portOf(const std::string& json, const std::string& name)
{
    // The server announces its ports as a flat JSON object: "name": 12345.
    const std::string key = "\"" + name + "\": ";
    const size_t at = json.find(key);
    if (at == std::string::npos) return 0;
    int port = 0;
    for (size_t i = at + key.size(); i < json.size() && json[i] >= '0' && json[i] <= '9'; ++i)
        port = port * 10 + (json[i] - '0');
    return port;
}

class Collector : public HttpTransferSink {
public:
    bool cancelled() override { return false; }
    bool allowRedirect(const std::string&) override { return false; }
    void status(int32_t) override {}
    void opened(int64_t, const std::string&) override {}
    bool data(const uint8_t* b, size_t n) override
    {
        text.append(reinterpret_cast<const char*>(b), n);
        return true;
    }
    std::string text;
};

}  // namespace

NetTestServers& NetTestServers::get()
{
    static NetTestServers servers;
    static ServerProcess process;
    if (servers.http) return servers;

    // Nothing of the tests may go through a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "FTP_PROXY", "ALL_PROXY"})
        unsetenv(name);
    servers.root = testRoot() + "/net-servers";
    std::filesystem::create_directories(servers.root);
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        std::filesystem::create_directories(servers.root + "/" + address);

    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return servers;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execl("/usr/bin/python3", "python3", VX_NET_TEST_SERVER, servers.root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    process.pid = pid;
    process.input = toChild[1];
    std::string line;
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
    close(fromChild[0]);

    servers.https = portOf(line, "https");
    servers.ftp = portOf(line, "ftp");
    servers.policyAnswer = portOf(line, "policy_answer");
    servers.policySilent = portOf(line, "policy_silent");
    servers.policyClose = portOf(line, "policy_close");
    servers.policyFlood = portOf(line, "policy_flood");
    servers.caFile = servers.root + "/tls/ca.pem";
    servers.http = portOf(line, "http");
    setHostOverrides({{"a.test", "127.0.0.1"}, {"b.test", "127.0.0.2"}, {"c.test", "127.0.0.3"},
                      {"www.b.test", "127.0.0.2"}, {"x.a.b.test", "127.0.0.3"}});
    setHttpTestOptions(servers.caFile, {});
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
    HttpTransferSpec spec;
    spec.url = url(host, "/__log");
    Collector collector;
    runHttpTransfer(spec, collector);
    return collector.text;
}

std::string bigBody(size_t n)
{
    std::string out(n, '\0');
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
    setNetworkEvents(nullptr);
}

bool NetTestLoop::runUntil(const std::function<bool()>& done, int32_t timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        m_loop.runOnce(20, [&](WindowMessage& message) { deliverLoaderMessage(m_registry, message); });
    }
    return true;
}

}  // namespace vx::test
