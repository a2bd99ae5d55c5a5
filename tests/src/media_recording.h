// One recording through the named-pipe recorder, on a thread of its own
// while this thread ("UI") runs the capture client.
#pragma once

#include "src/Recorder.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// Reads buffers of 160 frames (each primed with a pattern, so that untouched
// samples show) until done(read) holds after a read, appending them to
// samples; returns each read's result. done runs on the reading thread.
inline std::vector<int32_t> recordBuffersUntil(std::vector<int16_t>& samples,
                                               const std::function<bool(int)>& done)
{
    std::vector<int32_t> results;
    std::atomic<bool> finished{false};
    std::thread recorder([&] {
        {
            MediaRecorder mediaRecorder;
            for (int i = 0;; ++i) {
                std::vector<int16_t> buffer(160, 0x5555);
                Recorder::RecordBufInfo info{buffer.data(), 160};
                results.push_back(mediaRecorder.read(info));
                samples.insert(samples.end(), buffer.begin(), buffer.end());
                if (done(i))
                    break;
            }
        }
        finished = true;
    });
    EXPECT_TRUE(waitFor([&] { return finished.load(); }, std::chrono::milliseconds(120000)));
    recorder.join();
    return results;
}

// Reads `reads` buffers, calling afterRead after each.
inline std::vector<int32_t> recordBuffers(int reads, std::vector<int16_t>& samples,
                                          const std::function<void(int)>& afterRead = {})
{
    return recordBuffersUntil(samples, [&](int read) {
        if (afterRead)
            afterRead(read);
        return read + 1 >= reads;
    });
}
