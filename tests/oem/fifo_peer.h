// Runs an opener that may meet a FIFO on a helper thread. An open of a FIFO
// that blocks waits for the FIFO's other end: this thread opens that end once
// the helper is blocked, so that the test ends whatever the opener does and
// checks only what it returned.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

template <class Open>
auto openBesideFifo(const std::string& fifo, bool writing, Open open)
{
    std::atomic<bool> done{false};
    decltype(open()) result{};
    std::thread opener([&] {
        result = open();
        done = true;
    });
    int otherEnd = -1;
    if (writing) {
        // A reader never blocks, and lets a blocked writer through.
        otherEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    } else {
        // A writer opens only once a reader is there: the helper, blocked.
        while (!done && otherEnd < 0) {
            otherEnd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            std::this_thread::yield();
        }
    }
    opener.join();
    if (otherEnd >= 0)
        ::close(otherEnd);
    return result;
}
