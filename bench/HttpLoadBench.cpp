// Network load speed: a 50 MB movie served over HTTP from 127.0.0.1 by a server thread of
// this program, loaded (a) through the player's network road, its blocks handed to the
// request through the UI loop until complete, and (b) by a plain libcurl easy transfer into
// memory (the reference). Goal: ours within 10 % of curl. Ours uses one thread more (the
// transfer worker beside the UI loop), so a busy machine moves it more: there, run with
// --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true and the medians
// are compared.

#include "bench/support/LoopbackSocket.h"
#include "bench/support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/NetworkEvents.h"
#include "net/RequestRegistry.h"
#include "net/UrlStream.h"
#include "platform/SocketPollLoop.h"
#include "tools/writer/MovieWriter.h"

namespace {

constexpr size_t kPayload = 50u * 1024 * 1024;

// A movie of one frame whose bulk is a tag the player skips; written to a temp folder
// and read back, so the server serves a file as a web server would.
std::vector<uint8_t> makeMovieFile()
{
    std::vector<uint8_t> bulk(kPayload);
    std::mt19937 random(7);
    for (size_t i = 0; i + 4 <= bulk.size(); i += 4) {
        uint32_t v = random();
        std::memcpy(&bulk[i], &v, 4);
    }
    vx::MovieWriter writer;
    writer.tag(uint16_t(1000), bulk, true);
    writer.frameBreak();
    std::vector<uint8_t> movie = writer.finish();

    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vx-http-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / "big.mvq";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()),
                                                std::streamsize(movie.size()));
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> served((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return served;
}

// One connection at a time: reads the request head, answers 200 with the whole file and
// a Content-Length, closes.
class FileServer {
public:
    explicit FileServer(std::vector<uint8_t> body) : m_body(std::move(body))
    {
        m_listen = vx::bench::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FileServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/big.mvq"; }
    size_t size() const { return m_body.size(); }

private:
    void serve()
    {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-vexil-movie\r\nContent-Length: " +
                           std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, size_t(n));
            }
            if (vx::bench::sendAll(fd, reinterpret_cast<const uint8_t*>(head.data()), head.size()))
                vx::bench::sendAll(fd, m_body.data(), m_body.size());
            ::close(fd);
        }
    }
    std::vector<uint8_t> m_body;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

FileServer& server()
{
    static FileServer instance(makeMovieFile());
    return instance;
}

// The movie's bytes kept in memory as they arrive, as a level load holds a movie.
class MemoryStream : public vx::PlatformStream {
public:
    MemoryStream(vx::RequestRegistry& registry, std::vector<uint8_t>& into, bool& done, bool& ok)
        : PlatformStream(registry, nullptr), m_into(into), m_done(done), m_ok(ok) {}
    bool onOpened() override { return true; }
    void onTotalBytes(int32_t length) override
    {
        if (length > 0) m_into.reserve(size_t(length));
    }
    void onData(const uint8_t* bytes, size_t count) override { m_into.insert(m_into.end(), bytes, bytes + count); }
    void onComplete() override { finish(true); }
    void onFailed() override { finish(false); }
    bool onRedirect(const char*) override { return true; }

private:
    void finish(bool ok)
    {
        setReleased();
        m_ok = ok;
        m_done = true;
    }
    std::vector<uint8_t>& m_into;
    bool& m_done;
    bool& m_ok;
};

void ourNetworkRoad(benchmark::State& state)
{
    FileServer& files = server();
    vx::SocketPollLoop loop;
    vx::PollLoopNetworkEvents events(loop);
    vx::setNetworkEvents(&events);
    vx::RequestRegistry registry;
    vx::Url url = vx::Url::fromText(files.url().c_str());
    for (auto _ : state) {
        std::vector<uint8_t> movie;
        bool done = false, ok = false;
        auto* stream = new MemoryStream(registry, movie, done, ok);
        stream->init(url, nullptr, 0, nullptr, 0, 0);
        if (!stream->open()) {
            stream->setReleased();
            state.SkipWithError("the load did not start");
            break;
        }
        while (!done)
            loop.runOnce(100, [&](vx::WindowMessage& message) { vx::deliverLoaderMessage(registry, message); });
        if (!ok || movie.size() != files.size()) {
            state.SkipWithError("the load failed");
            break;
        }
        // The worker's last act follows its final message; the request goes once idle.
        while (registry.count() != 0) {
            registry.purgeFinished();
            if (registry.count() != 0) std::this_thread::yield();
        }
    }
    registry.releaseAll();
    while (registry.count() != 0) {
        loop.runOnce(10, [&](vx::WindowMessage& message) { vx::deliverLoaderMessage(registry, message); });
        registry.purgeFinished();
    }
    vx::setNetworkEvents(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}

struct CurlTarget {
    CURL* easy;
    std::vector<uint8_t> bytes;
};

// As a careful libcurl user would: room for the announced length, then plain appends.
size_t appendBody(char* bytes, size_t size, size_t count, void* user)
{
    auto& into = *static_cast<CurlTarget*>(user);
    if (into.bytes.empty()) {
        curl_off_t length = -1;
        curl_easy_getinfo(into.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0) into.bytes.reserve(size_t(length));
    }
    into.bytes.insert(into.bytes.end(), bytes, bytes + size * count);
    return size * count;
}

void curlEasy(benchmark::State& state)
{
    FileServer& files = server();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string url = files.url();
    for (auto _ : state) {
        CurlTarget movie{curl_easy_init(), {}};
        CURL* easy = movie.easy;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &movie);
        CURLcode result = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (result != CURLE_OK || movie.bytes.size() != files.size()) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files.size()));
}

BENCHMARK(ourNetworkRoad)->Name("httpLoad/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(curlEasy)->Name("httpLoad/curl")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("movie: %zu bytes served from %s\n", server().size(), server().url().c_str());
    vx::RatioReporter reporter(vx::RatioReporter::Clock::Wall);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With repetitions the medians compare; a single run compares itself.
    auto figure = [&](const std::string& name) {
        double median = reporter.time(name + "/real_time_median");
        return median > 0 ? median : reporter.time(name + "/real_time");
    };
    double ours = figure("httpLoad/ours"), ref = figure("httpLoad/curl");
    if (ours > 0 && ref > 0)
        std::printf("50 MB HTTP load: ours %.2f ms, curl %.2f ms, ours/curl = %.2fx (goal <= 1.10x)\n", ours, ref,
                    ours / ref);
    benchmark::Shutdown();
    return 0;
}
