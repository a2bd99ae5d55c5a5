// The recorder reads the capture's named pipe: a 44-byte header, then 8 kHz
// 16-bit samples until the capture closes its end. The capture here is
// scripted: it writes the input into the pipe and closes it. Whatever the
// pipe carries, the recorder hands on exactly the whole samples after the
// header, in order, 160 a read, zeroes the rest of a short buffer and then
// reads nothing more; a header cut short ends the stream. (The header is
// only checked and logged, so any 44 bytes lead on to the samples.)
#include "fuzz/fuzz_main_loop.h"
#include "fuzz/fuzz_root.h"
#include "platform/core/wex_logger.h"
#include "platform/core/wex_root.h"
#include "src/MediaRecorderService.h"
#include "src/QrvWorkQueues.h"
#include "src/Recorder.h"
#include "tests/support/scripted_media_capture.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr int32_t kBufferSamples = 160;
// Three buffers and a stray byte past the header end in a short buffer of
// their own; a longer stream only takes longer.
constexpr size_t kMaxBytes = kHeaderBytes + 2 * (3 * kBufferSamples + 1) + 1;
constexpr int16_t kUntouched = 0x5555;

void prepare()
{
    static const bool ready = [] {
        useFuzzRoot();
        WexLogger::configure(getenv("FUZZ_LOG") ? getenv("FUZZ_LOG") : "*=9");
        QrvWorkQueuesInit();
        ::mkdir(wexRootPath("/tmp").c_str(), 0755);
        return true;
    }();
    (void)ready;
}

void idle(ScriptedMediaCapture* capture, bool capturing)
{
    struct Change {
        ScriptedMediaCapture* capture;
        bool capturing;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* change = static_cast<Change*>(data);
            change->capture->setCapturing(change->capturing);
            delete change;
            return G_SOURCE_REMOVE;
        },
        new Change{capture, capturing});
}

// Each read's result and the buffers it filled, primed so that untouched
// samples show.
struct Reads {
    std::vector<int32_t> results;
    std::vector<int16_t> samples;
};

Reads readUntilTheEnd(const std::string& bytes)
{
    ScriptedMediaCapture capture;
    std::thread writer;
    capture.onStart = [&](const std::string& path) {
        writer = std::thread([&bytes, path] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                std::abort();
            if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                std::abort();
            ::close(fd);
        });
        idle(&capture, true);
    };
    capture.onStop = [&] { idle(&capture, false); };
    MediaRecorderManager::resetForTesting();
    MediaRecorderManager::init();
    capture.connectAndLoad();

    Reads reads;
    std::atomic<bool> done{false};
    std::thread recorder([&] {
        {
            MediaRecorder mediaRecorder;
            // Past the stream's end one read more must come back empty.
            const size_t most = bytes.size() / (2 * kBufferSamples) + 2;
            while (reads.results.size() < most) {
                std::vector<int16_t> buffer(kBufferSamples, kUntouched);
                Recorder::RecordBufInfo info{buffer.data(), kBufferSamples};
                reads.results.push_back(mediaRecorder.read(info));
                reads.samples.insert(reads.samples.end(), buffer.begin(), buffer.end());
                if (reads.results.back() == 0)
                    break;
            }
        }
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    recorder.join();
    writer.join();
    MediaRecorderManager::resetForTesting();
    return reads;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    prepare();
    const std::string bytes(reinterpret_cast<const char*>(data), std::min(size, kMaxBytes));
    const Reads reads = readUntilTheEnd(bytes);

    std::vector<int16_t> expected;
    if (bytes.size() >= kHeaderBytes) {
        expected.resize((bytes.size() - kHeaderBytes) / 2);
        if (!expected.empty())
            std::memcpy(expected.data(), bytes.data() + kHeaderBytes, expected.size() * 2);
    }
    // Full buffers, perhaps one short one, then an empty one.
    const size_t count = reads.results.size();
    if (count == 0 || reads.results.back() != 0)
        std::abort();
    size_t heard = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        const int32_t got = reads.results[i];
        if (got <= 0 || got > kBufferSamples || (got < kBufferSamples && i + 2 != count))
            std::abort();
        heard += static_cast<size_t>(got);
    }
    if (heard != expected.size())
        std::abort();
    expected.resize(reads.samples.size(), 0);
    if (reads.samples != expected)
        std::abort();
    return 0;
}
