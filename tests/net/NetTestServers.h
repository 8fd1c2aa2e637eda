#pragma once

// The loopback servers of tests/net/servers, started once per test program, and a loop
// that drives the network road on the test's thread.

#include "net/NetworkEvents.h"
#include "net/RequestRegistry.h"
#include "platform/SocketPollLoop.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vx::test {

struct NetTestServers {
    int http = 0;          // the same port on 127.0.0.1, .2 and .3
    int https = 0;
    int ftp = 0;           // 127.0.0.1
    int policyAnswer = 0;  // socket policy servers on 127.0.0.2
    int policySilent = 0;
    int policyClose = 0;
    int policyFlood = 0;
    int chat = 0;          // a text socket of zero-ended messages on 127.0.0.1 and .2
    int unanswered = 0;    // 127.0.0.1: a port where connections never complete
    std::string root;      // files served: root/<address>/..., root/ftp/..., root/socket-policy.xml
    std::string caFile;

    // Starts the servers on first use; also names the hosts a.test (127.0.0.1), b.test
    // (127.0.0.2), c.test (127.0.0.3), www.b.test (127.0.0.2), x.a.b.test (127.0.0.3) and
    // the maker's www.kestravo.example (127.0.0.1), and trusts the test authority.
    static NetTestServers& get();
    // Writes a file the HTTP servers of one address serve.
    void serveFile(const std::string& address, const std::string& path, const std::string& text) const;
    // The requests an address saw since the running test began (JSON text of the /__log
    // path): the servers serve every test of the program, in whatever order they run.
    std::string requestLog(const std::string& host) const;
    std::string url(const std::string& host, const std::string& path) const;
};

// The bytes the servers' /big path sends.
std::string bigBody(size_t n);

// The test thread's UI loop: loader messages go to their requests in the registry.
class NetTestLoop {
public:
    NetTestLoop();
    ~NetTestLoop();
    RequestRegistry& registry() { return m_registry; }
    SocketPollLoop& loop() { return m_loop; }
    // Runs the loop until done() holds or timeoutMs passed; returns done().
    bool runUntil(const std::function<bool()>& done, int32_t timeoutMs = 10000);

private:
    SocketPollLoop m_loop;
    PollLoopNetworkEvents m_events{m_loop};
    RequestRegistry m_registry;
};

}  // namespace vx::test
