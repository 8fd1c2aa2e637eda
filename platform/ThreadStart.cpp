/*
 * Starts threads and turns a refused start into false. A counter of injected failures, shared by
 * all threads, is consulted before a real start, and the detached variant goes through the same
 * path.
 */
#include "platform/ThreadStart.h"

#include <atomic>
#include <system_error>

namespace vx::platform {

namespace {

std::atomic<int> s_failingStarts { 0 };

bool takeInjectedFailure()
{
    // A failed exchange reloads pending, so concurrent starts each take a separate failure and the
    // counter stops at 0.
    for (int pending = s_failingStarts.load(); pending > 0;) {
        if (s_failingStarts.compare_exchange_weak(pending, pending - 1))
            return true;
    }
    return false;
}

}  // namespace

bool startThread(std::thread& thread, std::function<void()> body)
{
    if (takeInjectedFailure())
        return false;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool startDetachedThread(std::function<void()> body)
{
    std::thread thread;
    if (!startThread(thread, std::move(body)))
        return false;
    thread.detach();
    return true;
}

void failNextThreadStartsForTesting(int count)
{
    s_failingStarts.store(count);
}

}  // namespace vx::platform
