// A test program whose test leaves a thread running, as the service's tests
// leave "VR" and GLib's workers: the program must end without destroying
// its static objects under that thread. A witness built before every other
// static object, so destroyed after them all, ends the program with status
// 3 should its destructor run while the thread is there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<bool> s_threadRunning{false};

class EndWitness {
public:
    EndWitness() = default;
    EndWitness(const EndWitness&) = delete;
    EndWitness& operator=(const EndWitness&) = delete;
    ~EndWitness()
    {
        if (!s_threadRunning.load())
            return;
        std::fprintf(stderr, "static objects destroyed under a running thread\n");
        std::_Exit(3);
    }
};

EndWitness witness __attribute__((init_priority(101)));

TEST(TestProgramEnd, LeavesAThreadRunning)
{
    std::thread([] {
        s_threadRunning = true;
        for (;;)
            ::pause();
    }).detach();
    while (!s_threadRunning.load())
        std::this_thread::yield();
}

} // namespace
