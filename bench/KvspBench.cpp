// Streaming connection speed over loopback: (a) the round trip of a small data message and
// (b) the throughput of 64 KB data messages, both through the player's streaming
// transport (chunk writer, send thread, socket, receive thread, chunk reader, the
// connection's queue) to an echo server of this program and back; beside the same bytes
// sent and echoed over a plain TCP socket (the reference). Goals: at least half the plain
// socket's throughput, and under 1 ms per round trip.
//
// The echo server answers the handshake, grants the largest peer bandwidth (so the
// transport's pacing does not decide the figure) and then sends back every byte it gets:
// the client's chunks come back as the server's chunks, its acknowledgements as the
// peer's. The client's outgoing chunk size is the protocol's default of 128 unless the
// "/chunk4096" form says otherwise (the size a publisher may ask for).
//
// Ours runs four busy threads (the caller, the send and receive threads, the echo) where
// the plain socket runs three, so a busy machine moves the figures a lot: there, run with
// --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true, and the medians
// are compared. "chunkLayer" is the chunk writer and reader alone (see below).

#include "bench/support/LoopbackSocket.h"
#include "bench/support/RatioReporter.h"

#include "runtime/Clock.h"
#include "stream/kvsp/KvspConnection.h"

#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vx::kvsp;

constexpr size_t kSmall = 32;
constexpr size_t kLarge = 64 * 1024;
constexpr int kBatch = 32;  // large messages in flight per iteration

using vx::bench::receiveAll;
using vx::bench::sendAll;

// Echoes every connection; with `handshake`, first answers as a streaming server would.
class EchoServer {
public:
    explicit EchoServer(bool handshake) : m_handshake(handshake)
    {
        m_listen = vx::bench::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EchoServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([this, fd] { echo(fd); }).detach();
        }
    }
    void echo(int fd)
    {
        if (m_handshake && !answerHandshake(fd)) {
            ::close(fd);
            return;
        }
        std::vector<uint8_t> buffer(256 * 1024);
        for (;;) {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !sendAll(fd, buffer.data(), size_t(n))) break;
        }
        ::close(fd);
    }
    static void control(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& payload)
    {
        const uint8_t header[12] = {0x02, 0, 0, 0, 0, 0, uint8_t(payload.size()), type, 0, 0, 0, 0};
        out.insert(out.end(), header, header + 12);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    static bool answerHandshake(int fd)
    {
        std::vector<uint8_t> hello(1 + 1536);
        if (!receiveAll(fd, hello.data(), hello.size())) return false;
        std::vector<uint8_t> answer(1 + 1536, 0);
        answer[0] = 3;
        answer.insert(answer.end(), hello.begin() + 1, hello.end());
        std::vector<uint8_t> echo(1536);
        if (!sendAll(fd, answer.data(), answer.size()) || !receiveAll(fd, echo.data(), echo.size())) return false;
        // The largest window and peer bandwidth.
        std::vector<uint8_t> grants;
        control(grants, kWindowAckSize, {0x7F, 0xFF, 0xFF, 0xFF});
        control(grants, kPeerBandwidth, {0x7F, 0xFF, 0xFF, 0xFF, 0});
        return sendAll(fd, grants.data(), grants.size());
    }

    bool m_handshake;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The connection's owner as a NetConnection would be, reduced to its queue.
class BenchClient : public KvspConnectionOwner {
public:
    explicit BenchClient(int port, uint32_t chunkSize)
        : m_transport(std::make_unique<KvspConnection>(this)),
          m_queue(std::make_unique<MessageQueue>(m_transport.get(), &m_pending, false))
    {
        m_queue->setChannel(m_transport->writer().addChannel(m_queue.get(), 10, 2));
        // The echo server sends the connect command back, which serves as its reply.
        MessagePtr command = KvspMessage::create(16);
        command->setType(kCommand);
        command->setLength(16);
        std::memset(command->payload(), 0, 16);
        m_transport->setConnectCommands(nullptr, std::move(command));
        ConnectArguments a;
        a.host = "127.0.0.1";
        a.port = port;
        m_transport->start(a);
        m_ok = bool(waitFor(kCommand));
        m_pending.clear();
        if (chunkSize != 128) m_transport->writer().sendChunkSize(chunkSize);
        m_transport->wake();
    }
    ~BenchClient() override
    {
        m_transport->writer().closeChannel(m_queue->channel());
        m_transport->detachOwner();
        m_transport.reset();
    }
    bool ok() const { return m_ok; }
    void send(const std::vector<uint8_t>& payload)
    {
        m_queue->send(kData, payload.data(), uint32_t(payload.size()), vx::millisecondClock());
    }
    MessagePtr waitFor(int32_t type)
    {
        return m_queue->waitIncoming(type, 10000);
    }

    MessageQueue& connectionQueue() override { return *m_queue; }
    PendingConnect& pendingConnect() override { return m_pending; }
    bool routeToStream(MessagePtr&) override { return false; }
    void streamEvent(uint32_t, uint16_t) override {}

private:
    std::unique_ptr<KvspConnection> m_transport;
    PendingConnect m_pending;
    std::unique_ptr<MessageQueue> m_queue;
    bool m_ok = false;
};

std::vector<uint8_t> payload(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++) out[i] = uint8_t(i * 31 + 7);
    return out;
}

void oursRoundTrip(benchmark::State& state)
{
    EchoServer server(true);
    BenchClient client(server.port(), 128);
    if (!client.ok()) {
        state.SkipWithError("no connection");
        return;
    }
    const auto bytes = payload(kSmall);
    for (auto _ : state) {
        client.send(bytes);
        MessagePtr back = client.waitFor(kData);
        if (!back || back->length() != kSmall) {
            state.SkipWithError("no echo");
            break;
        }
    }
}

void plainRoundTrip(benchmark::State& state)
{
    EchoServer server(false);
    int fd = vx::bench::connectToLoopback(server.port());
    const auto bytes = payload(kSmall);
    std::vector<uint8_t> back(kSmall);
    for (auto _ : state) {
        if (!sendAll(fd, bytes.data(), kSmall) || !receiveAll(fd, back.data(), kSmall)) {
            state.SkipWithError("no echo");
            break;
        }
    }
    ::close(fd);
}

void oursThroughput(benchmark::State& state)
{
    EchoServer server(true);
    BenchClient client(server.port(), uint32_t(state.range(0)));
    if (!client.ok()) {
        state.SkipWithError("no connection");
        return;
    }
    const auto bytes = payload(kLarge);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) client.send(bytes);
        for (int i = 0; i < kBatch; i++) {
            MessagePtr back = client.waitFor(kData);
            if (!back || back->length() != kLarge) {
                state.SkipWithError("no echo");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(kLarge));
}

void plainThroughput(benchmark::State& state)
{
    EchoServer server(false);
    int fd = vx::bench::connectToLoopback(server.port());
    const auto bytes = payload(kLarge);
    std::vector<uint8_t> back(kLarge);
    for (auto _ : state) {
        // A writer thread, as the transport's send thread beside its receive thread.
        std::thread writer([&] {
            for (int i = 0; i < kBatch; i++) sendAll(fd, bytes.data(), kLarge);
        });
        for (int i = 0; i < kBatch; i++) receiveAll(fd, back.data(), kLarge);
        writer.join();
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(kLarge));
}

// The chunk layer alone, on one thread and without sockets: 64 KB messages written as
// chunks into a buffer and read back, so the per-chunk work of both sides shows without
// the noise of threads and system calls (a developer's figure; it has no reference).
class MemoryPipe : public ChunkInput, public ChunkOutput {
public:
    int32_t write(const uint8_t* bytes, int32_t count) override
    {
        const int32_t n = std::min(count, int32_t(m_bytes.size() - m_end));
        std::memcpy(m_bytes.data() + m_end, bytes, size_t(n));
        m_end += size_t(n);
        return n;
    }
    int32_t read(uint8_t* dest, int32_t count) override
    {
        const int32_t n = std::min(count, int32_t(m_end - m_at));
        std::memcpy(dest, m_bytes.data() + m_at, size_t(n));
        m_at += size_t(n);
        return n;
    }
    int32_t peek(const uint8_t*& bytes) override
    {
        bytes = m_bytes.data() + m_at;
        return int32_t(m_end - m_at);
    }
    void consume(int32_t count) override { m_at += size_t(count); }
    int32_t space(uint8_t*& bytes) override
    {
        bytes = m_bytes.data() + m_end;
        return int32_t(m_bytes.size() - m_end);
    }
    void commit(int32_t count) override { m_end += size_t(count); }
    void reset() { m_at = m_end = 0; }

private:
    std::vector<uint8_t> m_bytes = std::vector<uint8_t>(256 * 1024);
    size_t m_at = 0, m_end = 0;
};

class ListChannel : public ChunkSource {
public:
    MessagePtr nextMessage(int32_t, uint32_t& streamId, uint32_t& timestamp) override
    {
        MessagePtr m = list.popFront();
        if (m) streamId = m->streamId(), timestamp = m->timestamp();
        return m;
    }
    MessageList list;
};

void chunkLayer(benchmark::State& state)
{
    const auto bytes = payload(kLarge);
    MemoryPipe pipe;
    ChunkWriter writer;
    writer.setOutput(&pipe);
    ChunkReader reader;
    reader.setInput(&pipe);
    ListChannel channel;
    writer.addChannel(&channel, 10, 0);
    // Past both handshakes: the writer's goes nowhere, the server's is read from the pipe.
    bool wrote = false;
    writer.writeChunks(wrote);
    std::vector<uint8_t> server(1 + 2 * kHandshakeSize, 0);
    server[0] = kProtocolVersion;
    ReaderEventData part;
    part.bytes = server.data() + 1;
    writer.onReaderEvent(ReaderEvent::ServerPart, part);
    writer.writeChunks(wrote);
    pipe.reset();
    pipe.write(server.data(), int32_t(server.size()));
    reader.readMessage();
    // The largest window: flow control does not decide the figure.
    const uint8_t grant[5] = {0x7F, 0xFF, 0xFF, 0xFF, 0};
    MessagePtr bandwidth = KvspMessage::create(5);
    std::memcpy(bandwidth->payload(), grant, 5);
    bandwidth->setLength(5);
    ReaderEventData data;
    data.message = bandwidth.get();
    writer.onReaderEvent(ReaderEvent::PeerBandwidth, data);
    const uint32_t chunkSize = uint32_t(state.range(0));
    if (chunkSize != 128) writer.sendChunkSize(chunkSize);

    uint32_t time = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            MessagePtr m = KvspMessage::create(int32_t(kLarge));
            std::memcpy(m->payload(), bytes.data(), kLarge);
            m->setLength(uint32_t(kLarge));
            m->setType(kData);
            m->setTimestamp(time += 10);
            channel.list.pushBack(std::move(m));
        }
        int received = 0;
        while (received < kBatch) {
            pipe.reset();
            MessageList finished;
            writer.writeBatch(finished);
            while (MessagePtr m = reader.readMessage()) received += m->type() == kData;
            if (reader.hasError()) {
                state.SkipWithError("damaged chunks");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * int64_t(kLarge));
}

BENCHMARK(chunkLayer)->Name("chunkLayer/chunk")->Arg(128)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(oursRoundTrip)->Name("roundTrip/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(plainRoundTrip)->Name("roundTrip/plain")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(oursThroughput)->Name("throughput/ours/chunk")->Arg(128)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plainThroughput)->Name("throughput/plain")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter(vx::RatioReporter::Clock::Wall);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto figure = [&](const std::string& name) {
        double median = reporter.time(name + "/real_time_median");
        return median > 0 ? median : reporter.time(name + "/real_time");
    };
    const double rtOurs = figure("roundTrip/ours"), rtPlain = figure("roundTrip/plain");
    if (rtOurs > 0 && rtPlain > 0)
        std::printf("round trip of %zu bytes: ours %.1f us, plain socket %.1f us (goal: ours under 1000 us)\n", kSmall,
                    rtOurs, rtPlain);
    const double plain = figure("throughput/plain");
    for (const char* name : {"throughput/ours/chunk/128", "throughput/ours/chunk/4096"}) {
        const double ours = figure(name);
        if (ours > 0 && plain > 0) {
            const double mb = double(kBatch * kLarge) / (1024.0 * 1024.0);
            std::printf("%s: %.0f MB/s, plain socket %.0f MB/s, ours/plain = %.2f (goal >= 0.50)\n", name,
                        mb / (ours / 1000.0), mb / (plain / 1000.0), plain / ours);
        }
    }
    const double layer128 = figure("chunkLayer/chunk/128"), layer4096 = figure("chunkLayer/chunk/4096");
    if (layer128 > 0 && layer4096 > 0) {
        const double mb = double(kBatch * kLarge) / (1024.0 * 1024.0);
        std::printf("chunk layer alone (writer and reader on one thread): %.0f MB/s in 128-byte chunks, %.0f MB/s in 4096\n",
                    mb / (layer128 / 1000.0), mb / (layer4096 / 1000.0));
    }
    benchmark::Shutdown();
    return 0;
}
