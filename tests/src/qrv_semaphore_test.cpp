#include "src/QrvSemaphore.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

TEST(Semaphore, SignalBeforeWaitDoesNotBlock)
{
    QrvSemaphore semaphore;
    semaphore.signal();
    semaphore.wait();  // returns at once
    SUCCEED();
}

// A wait that finds no signal logs that it goes to sleep on the condition.
bool waitsUntil(const LogCapture& capture, const std::function<bool()>& also)
{
    while (!capture.contains("doing g_cond_wait")) {
        if (also())
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(Semaphore, RemembersExactlyOneSignal)
{
    WexLogger::configure("QrvLogMT=1");
    LogCapture capture;
    QrvSemaphore semaphore;
    semaphore.signal();
    semaphore.signal();
    semaphore.wait();  // uses up both

    std::atomic<bool> released{false};
    std::thread waiter([&] {
        semaphore.wait();
        released = true;
    });
    // Either the waiter goes to sleep, or a remembered signal lets it through.
    EXPECT_TRUE(waitsUntil(capture, [&] { return released.load(); }))
        << "a second remembered signal released the wait";
    WexLogger::configure("");
    semaphore.signal();
    waiter.join();
    EXPECT_TRUE(released.load());
}

TEST(Semaphore, WaitLogsAtDebug)
{
    WexLogger::configure("QrvLogMT=1");
    LogCapture capture;
    QrvSemaphore semaphore;
    // Signals once the wait has gone to sleep.
    std::thread signaller([&] {
        waitsUntil(capture, [] { return false; });
        semaphore.signal();
    });
    semaphore.wait();
    signaller.join();
    WexLogger::configure("");
    EXPECT_TRUE(capture.contains("QrvLogMT", WexLogDebug, "doing g_cond_wait"));
    EXPECT_TRUE(capture.contains("QrvLogMT", WexLogDebug, "wait: while loop done"));
}

} // namespace
