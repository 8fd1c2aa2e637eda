#include "net/NetworkEvents.h"

#include "platform/ThreadStart.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

namespace {

// How long the removal of a loop waits for the transfer workers that report to it.
constexpr auto kWorkerPatience = std::chrono::seconds(5);

struct Worker {
    std::thread thread;
    bool done = false;
};

// The installed loop and the workers, shared with worker threads. Never destroyed: a worker
// may still be finishing while the program's static objects go.
struct Shared {
    std::mutex lock;
    std::condition_variable workerEnded;
    std::atomic<NetworkEvents*> events{nullptr};
    std::atomic<uint64_t> generation{1};
    std::vector<std::shared_ptr<Worker>> workers;
};

Shared& shared()
{
    static Shared* state = new Shared;
    return *state;
}

// Joins the workers that have ended (their threads gone for good); the caller holds the lock.
void reapEnded(Shared& s)
{
    for (auto it = s.workers.begin(); it != s.workers.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = s.workers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

NetworkEvents* networkEvents()
{
    return shared().events.load(std::memory_order_acquire);
}

void setNetworkEvents(NetworkEvents* events)
{
    Shared& s = shared();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.events.load(std::memory_order_relaxed) == events) return;
    // Posts check the generation under the lock: from here on none reaches the old loop.
    s.events.store(events, std::memory_order_release);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    // The workers of the old loop see their reporter die and stop; wait for them so that
    // none still runs while the caller tears down the requests and state they worked for.
    // A worker that does not end in time is left to finish alone: it can only be refused.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerPatience;
    s.workerEnded.wait_until(guard, deadline, [&] {
        for (const auto& worker : s.workers)
            if (!worker->done) return false;
        return true;
    });
    reapEnded(s);
    for (auto& worker : s.workers)
        if (worker->thread.joinable()) worker->thread.detach();
    s.workers.clear();
}

NetworkReporter NetworkReporter::current()
{
    NetworkReporter reporter;
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.events.load(std::memory_order_relaxed)) reporter.m_generation = s.generation.load(std::memory_order_relaxed);
    return reporter;
}

bool NetworkReporter::live() const
{
    return m_generation != 0 && shared().generation.load(std::memory_order_acquire) == m_generation;
}

bool NetworkReporter::post(WindowMessage message) const
{
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    NetworkEvents* events = s.events.load(std::memory_order_relaxed);
    if (!events || m_generation == 0 || s.generation.load(std::memory_order_relaxed) != m_generation) return false;
    return events->post(std::move(message));
}

bool NetworkReporter::postCall(std::function<void()> fn) const
{
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    NetworkEvents* events = s.events.load(std::memory_order_relaxed);
    if (!events || m_generation == 0 || s.generation.load(std::memory_order_relaxed) != m_generation) return false;
    return events->postCall(std::move(fn));
}

bool startNetworkWorker(std::function<void(const NetworkReporter&)> work)
{
    NetworkReporter reporter = NetworkReporter::current();
    if (!reporter.live()) return false;
    Shared& s = shared();
    auto worker = std::make_shared<Worker>();
    std::lock_guard<std::mutex> guard(s.lock);
    reapEnded(s);
    const bool started = platform::startThread(worker->thread, [worker, reporter, work = std::move(work)] {
        work(reporter);
        Shared& state = shared();
        std::lock_guard<std::mutex> ended(state.lock);
        worker->done = true;
        state.workerEnded.notify_all();
    });
    if (!started)
        return false;
    s.workers.push_back(std::move(worker));
    return true;
}

uint32_t NetworkEvents::rewatchFd(uint32_t watchId, int fd, uint32_t events, FdCallback callback)
{
    if (watchId) unwatchFd(watchId);
    return watchFd(fd, events, std::move(callback));
}

}  // namespace vx
