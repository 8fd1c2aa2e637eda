#pragma once

// The loopback streaming server of tests/stream/servers, started once per test program,
// and a client around one streaming connection for the tests: the connection's own queue,
// its connect command, and streams that claim ids.

#include "stream/kvsp/KvspConnection.h"
#include "stream/kvsp/MessageQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

// A sound (type 8) or video (type 9) message a client published, as the server got it.
struct PublishedMessage {
    int32_t type = 0;
    uint32_t stream = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
};

struct KvspTestServer {
    int kvsp = 0;
    int badVersion = 0;
    int oldVersion = 0;
    int silent = 0;
    int refused = 0;
    int tunnel = 0;      // the tunnel endpoint's HTTP port (also the control paths)
    int tunnelTls = 0;   // the same over TLS, its authority trusted by the tests
    int discovery = 0;   // UDP

    // Starts the server on first use.
    static KvspTestServer& get();
    // What the server saw (JSON), a change of its mode ("poll=16"), and a reset of both.
    std::string log() const;
    void mode(const std::string& query) const;
    void reset() const;
    // How often `text` occurs in the log.
    size_t logCount(const std::string& text) const;
    // The sound and video messages published to the server since the last reset, in order.
    std::vector<PublishedMessage> published() const;
    // Puts a stream (KVD bytes) the server can play under `name`.
    void serveStream(const std::string& name, const std::vector<uint8_t>& bytes) const;
};

// Polls `done` every few milliseconds for up to timeoutMs; returns done().
bool waitFor(const std::function<bool()>& done, int32_t timeoutMs = 10000);

// Command payloads: the name, the transaction id, null (or the connect object), then the
// arguments, as the protocol's value encoding writes them.
struct CommandArg {
    enum Kind { Number, Text, Null } kind;
    double number = 0;
    std::string text;
    CommandArg(double n) : kind(Number), number(n) {}
    CommandArg(int n) : kind(Number), number(n) {}
    CommandArg(const char* t) : kind(Text), text(t) {}
    CommandArg(std::string t) : kind(Text), text(std::move(t)) {}
    static CommandArg null() { CommandArg a(0); a.kind = Null; return a; }
};
std::vector<uint8_t> commandPayload(const std::string& name, double id, const std::vector<CommandArg>& args);
// The connect command for an application, with "vpad" true or false.
kvsp::MessagePtr connectCommand(const std::string& app, bool viaProxy);
// The first value of a command (its name) and its transaction id; false when unreadable.
bool commandHeader(const kvsp::KvspMessage& message, std::string& name, double& id);
// Whether the payload holds the text.
bool payloadHas(const kvsp::KvspMessage& message, const std::string& text);

class KvspTestClient : public kvsp::KvspConnectionOwner {
public:
    KvspTestClient();
    ~KvspTestClient() override;

    // Starts connecting with the given arguments and application name.
    bool connect(kvsp::ConnectArguments arguments, const std::string& app);
    static kvsp::ConnectArguments direct(int port, const std::string& host = "127.0.0.1");

    kvsp::KvspConnection& transport() { return *m_transport; }
    kvsp::MessageQueue& queue() { return *m_queue; }
    kvsp::PendingConnect& pending() { return m_pending; }

    // Queues a command on the connection's channel.
    void call(const std::string& name, double id, const std::vector<CommandArg>& args = {});
    // The next incoming message of that type within timeoutMs, or null.
    kvsp::MessagePtr next(int32_t type, int32_t timeoutMs = 10000);
    // The reply (a command) to the transaction id, skipping other commands.
    kvsp::MessagePtr reply(double id, int32_t timeoutMs = 10000);
    // Connects and waits for the connect reply; lets the queued commands flow after it.
    bool connectAndWait(kvsp::ConnectArguments arguments, const std::string& app, std::string* replyName = nullptr);

    // A stream of this connection learns its id: what the transport holds for it moves to
    // the stream's queue, and later messages of that id go there.
    kvsp::MessageQueue& claimStream(uint32_t id);
    std::vector<std::pair<uint32_t, uint16_t>> streamEvents();

    // KvspConnectionOwner
    kvsp::MessageQueue& connectionQueue() override { return *m_queue; }
    kvsp::PendingConnect& pendingConnect() override { return m_pending; }
    bool routeToStream(kvsp::MessagePtr& message) override;
    void streamEvent(uint32_t streamId, uint16_t event) override;

private:
    std::unique_ptr<kvsp::KvspConnection> m_transport;
    kvsp::PendingConnect m_pending;
    std::unique_ptr<kvsp::MessageQueue> m_queue;
    std::mutex m_lock;
    std::map<uint32_t, std::unique_ptr<kvsp::MessageQueue>> m_streams;
    std::vector<std::pair<uint32_t, uint16_t>> m_events;
};

}  // namespace vx::test
