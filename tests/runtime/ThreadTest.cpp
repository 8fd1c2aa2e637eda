#include "runtime/Thread.h"

#include "runtime/Clock.h"
#include "runtime/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace vx {
namespace {

// A worker that polls the stop flag of the record it was given.
struct PollingJob {
    Thread thread;
    std::atomic<int> loops { 0 };

    static void routine(void* argument)
    {
        auto* job = static_cast<PollingJob*>(argument);
        while (!job->thread.isStopRequested()) {
            ++job->loops;
            sleepMs(1);
        }
    }
};

// A worker that ignores the stop flag and waits for its event, then notes whether a stop
// was asked of it (through its shared block: its record may be gone by then).
struct StubbornJob {
    ThreadEvent release;
    std::atomic<bool> sawStop { false };
    std::atomic<bool> finished { false };

    static void routine(void* argument)
    {
        auto* job = static_cast<StubbornJob*>(argument);
        job->release.wait(ThreadEvent::kInfinite);
        job->sawStop = Thread::stopRequestedOnThisThread();
        job->finished = true;
    }
};

TEST(Thread, WorkerStopsWhenAsked)
{
    PollingJob job;
    EXPECT_FALSE(job.thread.isRunning());
    ASSERT_TRUE(job.thread.start(&PollingJob::routine, &job, 1));
    EXPECT_TRUE(job.thread.isRunning());
    EXPECT_NE(job.thread.threadId(), 0u);
    while (job.loops == 0)
        sleepMs(1);
    EXPECT_TRUE(job.thread.stopAndWait(5000));
    EXPECT_FALSE(job.thread.isRunning());
    EXPECT_FALSE(job.thread.isStopRequested());  // the worker's end clears both flags

    // The record can be started again.
    job.loops = 0;
    ASSERT_TRUE(job.thread.start(&PollingJob::routine, &job, 2));
    EXPECT_TRUE(job.thread.stopAndWait(5000));
}

TEST(Thread, StopAndWaitGivesUpAfterTheTimeOut)
{
    StubbornJob job;
    Thread thread;
    ASSERT_TRUE(thread.start(&StubbornJob::routine, &job, 0));
    uint32_t before = tickCount();
    EXPECT_FALSE(thread.stopAndWait(100));
    EXPECT_GE(tickCount() - before, 100u);
    EXPECT_TRUE(thread.isRunning());
    EXPECT_TRUE(thread.isStopRequested());
    job.release.set();
    EXPECT_TRUE(thread.stopAndWait(5000));
    EXPECT_TRUE(job.finished);
}

TEST(Thread, FailedCreationIsNotReportedAsRunning)
{
    PollingJob job;
    Thread::failNextStartsForTesting(1);
    EXPECT_FALSE(job.thread.start(&PollingJob::routine, &job, 0));
    EXPECT_FALSE(job.thread.isRunning());
    uint32_t before = tickCount();
    EXPECT_TRUE(job.thread.stopAndWait(5000));
    EXPECT_LT(tickCount() - before, 1000u);
    // The next start works again.
    ASSERT_TRUE(job.thread.start(&PollingJob::routine, &job, 0));
    EXPECT_TRUE(job.thread.stopAndWait(5000));
}

TEST(Thread, DestroyedRecordOutlivedByItsWorker)
{
    // The owner gives up after its 2-second wait and frees the record while the worker
    // still runs; the worker's final flag update must not touch the freed record.
    StubbornJob job;
    auto thread = std::make_unique<Thread>();
    ASSERT_TRUE(thread->start(&StubbornJob::routine, &job, 0));
    thread.reset();
    EXPECT_FALSE(job.finished);
    job.release.set();
    for (int i = 0; i < 500 && !job.finished; ++i)
        sleepMs(10);
    EXPECT_TRUE(job.finished);
    EXPECT_TRUE(job.sawStop);
    EXPECT_FALSE(Thread::stopRequestedOnThisThread());  // not a worker
    sleepMs(20);  // let the worker leave its final lock before the job goes
}

TEST(Thread, LateWorkerDoesNotClearALaterStart)
{
    StubbornJob late, current;
    Thread thread;
    ASSERT_TRUE(thread.start(&StubbornJob::routine, &late, 0));
    EXPECT_FALSE(thread.stopAndWait(30));
    ASSERT_TRUE(thread.start(&StubbornJob::routine, &current, 0));
    late.release.set();
    for (int i = 0; i < 500 && !late.finished; ++i)
        sleepMs(10);
    sleepMs(20);
    EXPECT_TRUE(thread.isRunning());  // the late worker's end left the new run alone
    current.release.set();
    EXPECT_TRUE(thread.stopAndWait(5000));
    EXPECT_TRUE(current.sawStop);
}

TEST(Thread, StaleStopDoesNotEndANewWorker)
{
    PollingJob job;
    EXPECT_TRUE(job.thread.stopAndWait(0));  // nothing running: a stop asked in vain
    ASSERT_TRUE(job.thread.start(&PollingJob::routine, &job, 0));
    while (job.loops < 3)
        sleepMs(1);
    EXPECT_TRUE(job.thread.isRunning());
    EXPECT_TRUE(job.thread.stopAndWait(5000));
}

TEST(Thread, AdoptedThreadRunsEntryItself)
{
    static int calls;
    calls = 0;
    int amount = 3;
    Thread thread;
    ASSERT_TRUE(thread.start([](void* argument) { calls += *static_cast<int*>(argument); }, &amount, 0, 42));
    EXPECT_EQ(thread.threadId(), 42u);
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(calls, 0);
    thread.entry();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(thread.isRunning());
}

TEST(ThreadEvent, AutoResetAndTimeOut)
{
    ThreadEvent event;
    EXPECT_EQ(event.wait(10), ThreadEvent::kWaitTimeout);
    event.set();
    event.set();  // setting twice still releases one wait
    EXPECT_EQ(event.wait(0), ThreadEvent::kWaitSignalled);
    EXPECT_EQ(event.wait(0), ThreadEvent::kWaitTimeout);

    ThreadEvent ready;
    Thread thread;
    ASSERT_TRUE(thread.start([](void* argument) { static_cast<ThreadEvent*>(argument)->set(); }, &ready, 0));
    EXPECT_EQ(ready.wait(5000), ThreadEvent::kWaitSignalled);
    EXPECT_TRUE(thread.stopAndWait(5000));
}

TEST(Processor, SpeedFromTheKernelsDescription)
{
    EXPECT_EQ(cpuSpeedFromCpuInfo("processor\t: 0\ncpu MHz\t\t: 2899.998\ncache size\t: 512 KB\ncpu MHz : 1200.0\n"), 2900u);
    EXPECT_EQ(cpuSpeedFromCpuInfo("processor\t: 0\nBogoMIPS\t: 48.00\n"), 500u);  // no speed line
    EXPECT_EQ(cpuSpeedFromCpuInfo("cpu MHz\t\t: 0.000\n"), 500u);
    EXPECT_EQ(cpuSpeedFromCpuInfo("cpu MHz\t\t: unknown\n"), 500u);
    EXPECT_EQ(cpuSpeedFromCpuInfo(""), 500u);
    EXPECT_GT(cpuSpeedMHz(), 0u);
}

TEST(Processor, Sse2ProbeSkipsIntel)
{
    constexpr uint32_t sse2 = 1u << 26;
    // "GenuineIntel": any one matching vendor word is enough.
    EXPECT_FALSE(sse2NonIntelFromWords(0x756E6547, 0x49656E69, 0x6C65746E, sse2));
    EXPECT_FALSE(sse2NonIntelFromWords(0, 0, 0x6C65746E, sse2));
    // "AuthenticAMD".
    EXPECT_TRUE(sse2NonIntelFromWords(0x68747541, 0x69746E65, 0x444D4163, sse2));
    EXPECT_FALSE(sse2NonIntelFromWords(0x68747541, 0x69746E65, 0x444D4163, 1u << 25));
#if defined(__x86_64__)
    EXPECT_TRUE(cpuHasSse());  // every x86-64 processor has both
    EXPECT_TRUE(cpuHasSse2());
#endif
    (void)cpuHasSse2NonIntel();
}

}  // namespace
}  // namespace vx
