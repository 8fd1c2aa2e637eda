/*
 * Runs the test server as a child process and drives both ends of a streaming connection. The
 * first get() starts the process and reads its ports; control requests and logs then travel as
 * HTTP over the tunnel port, while streams to play are handed over as files. KvspTestClient owns a
 * transport and its queue, and the transport calls back into it to route messages and report
 * stream events. Those callbacks share the stream map and the event list with the test's thread
 * under m_lock.
 */
#include "tests/stream/KvspTestServer.h"

#include "platform/HttpTransfer.h"
#include "platform/SocketAddress.h"
#include "runtime/Clock.h"
#include "stream/ZdeBuffer.h"
#include "tests/support/ServerScript.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef VX_KVSP_TEST_SERVER
#error "VX_KVSP_TEST_SERVER names the server script"
#endif

namespace vx::test {

using namespace kvsp;

namespace {
std::string fetch(int port, const std::string& path)
{
    return fetchText("http://127.0.0.1:" + std::to_string(port) + path);
}
}  // namespace

KvspTestServer& KvspTestServer::get()
{
    static KvspTestServer server;
    // A nonzero kvsp port marks the server as started. It is the last port assigned, so the others
    // have been read by then.
    if (server.kvsp) return server;
    // Nothing of the tests may go through a proxy.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        unsetenv(name);
    const std::string folder = testRoot() + "/kvsp-server";
    std::filesystem::create_directories(folder);
    // Static, so that the process object outlives this call and lasts until the program ends.
    static ServerScript process;
    const std::string line = process.start(VX_KVSP_TEST_SERVER, {folder});
    server.badVersion = jsonPort(line, "bad_version");
    server.oldVersion = jsonPort(line, "old_version");
    server.silent = jsonPort(line, "silent");
    server.refused = jsonPort(line, "refused");
    server.tunnel = jsonPort(line, "tunnel");
    server.tunnelTls = jsonPort(line, "tunnel_tls");
    server.discovery = jsonPort(line, "discovery");
    server.kvsp = jsonPort(line, "kvsp");
    setHostOverrides({{"proxy.test", "127.0.0.1"}, {"stream.test", "127.0.0.1"}});
    setHttpTestOptions(folder + "/tls/ca.pem", {});
    return server;
}

std::string KvspTestServer::log() const { return fetch(tunnel, "/__log"); }
void KvspTestServer::mode(const std::string& query) const
{
    // Values may hold JSON: everything but the pairs' own separators is escaped.
    std::string escaped;
    for (unsigned char c : query) {
        // '=' and '&' pass through as separators, so a value cannot contain either. A '{' becomes
        // %7B, and a '%' becomes %25, so the query must not arrive already escaped.
        if (std::isalnum(c) || c == '=' || c == '&' || c == '-' || c == '_' || c == '.') {
            escaped += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    fetch(tunnel, "/__mode?" + escaped);
}
void KvspTestServer::reset() const { fetch(tunnel, "/__reset"); }

void KvspTestServer::serveStream(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    const std::string folder = testRoot() + "/kvsp-server/streams";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/" + name + ".kvd", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

size_t KvspTestServer::logCount(const std::string& text) const
{
    const std::string all = log();
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
    return n;
}

std::vector<PublishedMessage> KvspTestServer::published() const
{
    std::vector<PublishedMessage> out;
    const std::string all = fetch(tunnel, "/__published");
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(at, end - at);
        at = end + 1;
        PublishedMessage m;
        unsigned long type = 0, stream = 0, timestamp = 0;
        int used = 0;
        // %n stores how many characters were read, including the blanks after the timestamp, and
        // does not add to the result, hence the 3. For "8 1 40 af01" used is 7, and the loop below
        // turns the rest into the bytes AF 01.
        if (std::sscanf(line.c_str(), "%lu %lu %lu %n", &type, &stream, &timestamp, &used) < 3)
            continue;
        m.type = int32_t(type);
        m.stream = uint32_t(stream);
        m.timestamp = uint32_t(timestamp);
        for (size_t i = size_t(used); i + 1 < line.size(); i += 2)
            m.payload.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
        out.push_back(std::move(m));
    }
    return out;
}

bool waitFor(const std::function<bool()>& done, int32_t timeoutMs)
{
    const uint32_t start = millisecondClock();
    while (!done()) {
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms. The last call of done() catches a condition met during the final sleep. Once done()
        // has returned true it is not called again, so it may take something out of a queue, as
        // next() does.
        if (int32_t(millisecondClock() - start) > timeoutMs) return done();
        sleepMs(2);
    }
    return true;
}

// ---- Commands ----

std::vector<uint8_t> commandPayload(const std::string& name, double id, const std::vector<CommandArg>& args)
{
    ZdeBuffer out;
    out.writeU8(kZdeString);
    out.writeString(name, kZdeString);
    out.writeU8(kZdeNumber);
    out.writeDouble(id);
    out.writeU8(kZdeNull);
    for (const CommandArg& a : args) {
        if (a.kind == CommandArg::Number) {
            out.writeU8(kZdeNumber);
            out.writeDouble(a.number);
        } else if (a.kind == CommandArg::Text) {
            out.writeU8(kZdeString);
            out.writeString(a.text, kZdeString);
        } else {
            out.writeU8(kZdeNull);
        }
    }
    return std::vector<uint8_t>(out.bytes(), out.bytes() + out.position());
}

MessagePtr connectCommand(const std::string& app, bool viaProxy)
{
    ZdeBuffer out;
    out.writeU8(kZdeString);
    out.writeString("connect", kZdeString);
    out.writeU8(kZdeNumber);
    out.writeDouble(1);
    out.writeU8(kZdeObject);
    // Keys are written without a type byte; only the value gets one.
    auto text = [&](const char* key, const std::string& value) {
        out.writeString(key, kZdeString);
        out.writeU8(kZdeString);
        out.writeString(value, kZdeString);
    };
    text("app", app);
    text("tcUrl", "kvsp://127.0.0.1/" + app);
    out.writeString("vpad", kZdeString);
    out.writeU8(kZdeBoolean);
    out.writeU8(viaProxy ? 1 : 0);
    // An empty key followed by the end marker closes the object.
    out.writeString("", kZdeString);
    out.writeU8(kZdeObjectEnd);
    MessagePtr message = KvspMessage::create(int32_t(out.position()));
    std::copy(out.bytes(), out.bytes() + out.position(), message->payload());
    // The bytes were copied straight into the payload, which does not set the length as append
    // would.
    message->setLength(out.position());
    message->setType(kCommand);
    message->setTimestamp(millisecondClock());
    return message;
}

// Reads the values in the order commandPayload writes them. When the id is missing or cut short
// the result is false, but name may already have been overwritten.
bool commandHeader(const KvspMessage& message, std::string& name, double& id)
{
    ZdeBuffer in(message.payload(), message.length());
    if (in.readU8() != kZdeString) return false;
    name = std::string(in.readString(kZdeString));
    if (in.readU8() != kZdeNumber) return false;
    id = in.readDouble();
    return !in.error();
}

bool payloadHas(const KvspMessage& message, const std::string& text)
{
    const std::string payload(reinterpret_cast<const char*>(message.payload()), message.length());
    return payload.find(text) != std::string::npos;
}

// ---- Client ----

KvspTestClient::KvspTestClient()
    : m_transport(std::make_unique<KvspConnection>(this)),
      m_queue(std::make_unique<MessageQueue>(m_transport.get(), &m_pending, false))
{
    // The channel is registered with the queue's address, so the queue has to exist before it can
    // be given its channel.
    m_queue->setChannel(m_transport->writer().addChannel(m_queue.get(), 10, 2));
}

KvspTestClient::~KvspTestClient()
{
    m_transport->writer().closeChannel(m_queue->channel());
    // The transport calls back into this object, so it is detached and destroyed here while all
    // members still exist. Left to the automatic order, the event list, stream queues and lock
    // would go first, being declared after it.
    m_transport->detachOwner();
    m_transport.reset();  // closes and waits for its threads
}

ConnectArguments KvspTestClient::direct(int port, const std::string& host)
{
    ConnectArguments a;
    a.host = host;
    a.port = port;
    a.kind = KvspKind::Direct;
    return a;
}

bool KvspTestClient::connect(ConnectArguments arguments, const std::string& app)
{
    // Both forms of the command must be in place before start. The result tells only how start
    // went; the server's answer comes later as the reply to id 1.
    m_transport->setConnectCommands(connectCommand(app, true), connectCommand(app, false));
    return m_transport->start(std::move(arguments));
}

void KvspTestClient::call(const std::string& name, double id, const std::vector<CommandArg>& args)
{
    const std::vector<uint8_t> payload = commandPayload(name, id, args);
    m_queue->send(kCommand, payload.data(), uint32_t(payload.size()), millisecondClock());
}

MessagePtr KvspTestClient::next(int32_t type, int32_t timeoutMs)
{
    MessagePtr found;
    waitFor([&] { return bool(found = m_queue->popIncoming(type)); }, timeoutMs);
    return found;
}

// Commands with another id are taken from the queue and dropped, so replies must be awaited in the
// order they arrive: waiting for 3 loses a reply to 2 that came before it. The wait runs in slices
// of 50 ms and may overrun timeoutMs by about one slice.
MessagePtr KvspTestClient::reply(double id, int32_t timeoutMs)
{
    const uint32_t start = millisecondClock();
    while (int32_t(millisecondClock() - start) <= timeoutMs) {
        MessagePtr m = next(kCommand, 50);
        std::string name;
        double got = 0;
        if (m && commandHeader(*m, name, got) && got == id) return m;
    }
    return nullptr;
}

bool KvspTestClient::connectAndWait(ConnectArguments arguments, const std::string& app, std::string* replyName)
{
    if (!connect(std::move(arguments), app)) return false;
    MessagePtr answer = reply(1);
    if (!answer) return false;
    std::string name;
    double id = 0;
    commandHeader(*answer, name, id);
    if (replyName) *replyName = name;
    // Any reply clears the pending state, even a refusal, and this comes before the wake so that
    // the transport finds it cleared. replyName stays untouched if the start failed or no reply
    // came.
    m_pending.clear();
    m_transport->wake();
    return name == "_result";
}

// Claiming an id again destroys its earlier queue, so references returned before for that id
// become invalid.
MessageQueue& KvspTestClient::claimStream(uint32_t id)
{
    MessageQueue* queue;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto& slot = m_streams[id];
        slot = std::make_unique<MessageQueue>(m_transport.get(), nullptr, true);
        queue = slot.get();
    }
    // Called after m_lock is released, because the lock is not recursive and a callback into
    // routeToStream from here would block on it.
    queue->claimStream(id);
    return *queue;
}

std::vector<std::pair<uint32_t, uint16_t>> KvspTestClient::streamEvents()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

bool KvspTestClient::routeToStream(MessagePtr& message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_streams.find(message->streamId());
    if (it == m_streams.end()) return false;
    // The message is moved only when a stream has claimed its id; on false the caller still owns
    // it. Holding the lock during the push keeps claimStream from replacing the queue meanwhile.
    it->second->pushIncoming(std::move(message));
    return true;
}

void KvspTestClient::streamEvent(uint32_t streamId, uint16_t event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.emplace_back(streamId, event);
}

}  // namespace vx::test
