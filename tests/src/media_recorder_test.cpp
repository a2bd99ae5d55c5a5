// The named-pipe recorder: on its own thread it starts a capture through the
// client on "UI" and reads what a writer puts into the pipe.
#include "oem/QrvRecorder.h"
#include "platform/core/wex_root.h"
#include "platform/media/media_wav.h"
#include "src/MediaRecorderService.h"
#include "src/QrvLog.h"
#include "src/Recorder.h"
#include "tests/src/media_recording.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_media_capture.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::string streamHeader()
{
    return std::string(media::kCaptureWavHeader.begin(), media::kCaptureWavHeader.end());
}

// Capture object whose "capture service" writes the given bytes into the
// pipe and closes it; the capture ends when asked to stop. Held open, the
// pipe stays open and silent after the bytes until the capture is stopped,
// as a microphone between two packets.
class PipeFeed {
public:
    // `opensPipe` false: the capture starts but never opens the pipe.
    explicit PipeFeed(std::string bytes, bool heldOpen = false, bool opensPipe = true)
        : m_bytes(std::move(bytes)), m_heldOpen(heldOpen), m_opensPipe(opensPipe)
    {
        ensureWorkQueues();
        MediaRecorderManager::resetForTesting();
        ::mkdir(wexRootPath("/tmp").c_str(), 0755);
        capture.onStart = [this](const std::string& path) {
            if (m_opensPipe)
                m_writer = std::thread([this, path] {
                    const int fd = ::open(path.c_str(), O_WRONLY);
                    m_fd = fd;
                    if (fd >= 0) {
                        EXPECT_EQ(::write(fd, m_bytes.data(), m_bytes.size()), static_cast<ssize_t>(m_bytes.size()));
                        std::unique_lock<std::mutex> lock(m_mutex);
                        m_wake.wait(lock, [this] { return !m_heldOpen || m_released; });
                        m_fd = -1;
                        ::close(fd);
                    }
                });
            g_idle_add(
                [](gpointer self) -> gboolean {
                    static_cast<PipeFeed*>(self)->capture.setCapturing(true);
                    return G_SOURCE_REMOVE;
                },
                this);
        };
        capture.onStop = [this] {
            release();
            g_idle_add(
                [](gpointer self) -> gboolean {
                    static_cast<PipeFeed*>(self)->capture.setCapturing(false);
                    return G_SOURCE_REMOVE;
                },
                this);
        };
        MediaRecorderManager::init();
        capture.connectAndLoad();
    }
    ~PipeFeed()
    {
        release();
        if (m_writer.joinable())
            m_writer.join();
        MediaRecorderManager::resetForTesting();
    }

    std::vector<int32_t> record(int reads) { return recordBuffers(reads, samples); }

    // The recorder has taken every byte written so far (the writer holds
    // the pipe open).
    bool drained() const
    {
        int waiting = -1;
        const int fd = m_fd;
        return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
    }

    ScriptedMediaCapture capture;
    std::vector<int16_t> samples;

private:
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }

    std::string m_bytes;
    bool m_heldOpen;
    bool m_opensPipe;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::thread m_writer;
    std::atomic<int> m_fd{-1};
};

class MediaRecorderPipe : public ::testing::Test {
protected:
    void SetUp() override { QrvLog::multiThread::qrvLogRecorder().setLevel(WexLogDebug); }
    LogCapture logs;
};

TEST_F(MediaRecorderPipe, ReadsSamplesAfterTheHeaderUntilTheEnd)
{
    const std::vector<int16_t> sent = rampSamples(240, 100);
    PipeFeed feed(streamHeader() + rawBytes(sent));
    EXPECT_EQ(feed.record(3), (std::vector<int32_t>{160, 80, 0}));
    std::vector<int16_t> expected = sent;
    expected.resize(320, 0); // the rest of the short buffer is zeroed
    expected.resize(480, 0); // nothing read: zeros
    EXPECT_EQ(feed.samples, expected);
    EXPECT_FALSE(logs.contains("mismatch"));
    EXPECT_EQ(logs.count("read: Pipe thread read EOF"), 1u);
    EXPECT_TRUE(logs.contains("read: read error."));
    EXPECT_TRUE(logs.contains("header: 52 49 46 46 24 00 ff 7f 57 41 56 45 "));
    EXPECT_EQ(feed.capture.stops, 1);
    EXPECT_EQ(MediaRecorderManager::serviceForTesting()->getState(), MediaRecorderService::STATE_READY_TO_CAPTURE);
}

TEST_F(MediaRecorderPipe, AnOrdinaryWavHeaderIsOnlyLogged)
{
    const std::vector<int16_t> sent = rampSamples(160, -40);
    PipeFeed feed(wavImage(sent));
    EXPECT_EQ(feed.record(1), (std::vector<int32_t>{160}));
    EXPECT_EQ(feed.samples, sent);
    EXPECT_TRUE(logs.contains("QrvLogMTRecorder", WexLogWarning, "mismatch 4"));
}

TEST_F(MediaRecorderPipe, AShortHeaderEndsTheStream)
{
    PipeFeed feed(streamHeader().substr(0, 10));
    EXPECT_EQ(feed.record(2), (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(logs.contains("readHeader: can't read header"));
    EXPECT_EQ(logs.count("read: Pipe thread read EOF"), 1u);
    EXPECT_EQ(feed.samples, std::vector<int16_t>(320, 0));
}

// The end-pointer asks for the stop right after a packet: a read waiting
// for the next one would hold the stop, and the prompts that wait for it, a
// whole packet longer for samples that are dropped anyway.
std::atomic<int> s_heldBuffers{0};

TEST_F(MediaRecorderPipe, AStopEndsTheRecordingWithoutWaitingForTheNextPacket)
{
    PipeFeed feed(streamHeader() + rawBytes(rampSamples(160, 7)), true);
    s_heldBuffers = 0;
    static std::atomic<int> stops{0};
    stops = 0;
    runOnVr([] { QrvRecorderStart([](int16_t*, uint8_t*, int32_t*, int32_t*, void*) { ++s_heldBuffers; }, nullptr); });
    ASSERT_TRUE(waitFor([] { return s_heldBuffers == 1; }));
    runOnVr([] { QrvRecorderStop([] { ++stops; }); });
    EXPECT_TRUE(waitFor([] { return stops == 1; }, std::chrono::milliseconds(120000)));
    EXPECT_EQ(feed.capture.stops, 1);
    EXPECT_EQ(s_heldBuffers, 1);
    EXPECT_FALSE(logs.contains("Pipe thread read"));
}

// The capture service writes in chunks of its own size, so a packet is often
// half in the pipe while the recorder waits for the rest: when the capture
// stalls there, a stop still ends the recording (the half packet is dropped).
TEST_F(MediaRecorderPipe, AStopEndsTheRecordingWhileAPacketIsHalfRead)
{
    PipeFeed feed(streamHeader() + rawBytes(rampSamples(160 + 50, 7)), true);
    s_heldBuffers = 0;
    static std::atomic<int> stops{0};
    stops = 0;
    runOnVr([] { QrvRecorderStart([](int16_t*, uint8_t*, int32_t*, int32_t*, void*) { ++s_heldBuffers; }, nullptr); });
    ASSERT_TRUE(waitFor([] { return s_heldBuffers == 1; }));
    ASSERT_TRUE(waitFor([&] { return feed.drained(); }));
    runOnVr([] { QrvRecorderStop([] { ++stops; }); });
    EXPECT_TRUE(waitFor([] { return stops == 1; }, std::chrono::milliseconds(120000)));
    EXPECT_EQ(feed.capture.stops, 1);
    EXPECT_EQ(s_heldBuffers, 1);
}

// A capture that never opens its end of the pipe leaves the recorder
// nothing to read: a stop still ends the recording.
TEST_F(MediaRecorderPipe, AStopEndsARecordingWhoseCaptureNeverOpensThePipe)
{
    PipeFeed feed("", false, false);
    s_heldBuffers = 0;
    static std::atomic<int> stops{0};
    stops = 0;
    runOnVr([] { QrvRecorderStart([](int16_t*, uint8_t*, int32_t*, int32_t*, void*) { ++s_heldBuffers; }, nullptr); });
    ASSERT_TRUE(waitFor([&] { return feed.capture.starts == 1; }));
    runOnVr([] { QrvRecorderStop([] { ++stops; }); });
    EXPECT_TRUE(waitFor([] { return stops == 1; }, std::chrono::milliseconds(120000)));
    EXPECT_EQ(feed.capture.stops, 1);
    EXPECT_EQ(s_heldBuffers, 0);
}

// The worker's loop ends with its last post: the join on "VR" (between the
// end of speech and the call) finds the thread gone or going, instead of
// waiting for it to be woken once more. "VR" is held here until the thread
// has ended by itself.
TEST_F(MediaRecorderPipe, TheWorkerThreadEndsWithoutWaitingForTheStartersJoin)
{
    QrvLog::multiThread::qrvLog().setLevel(WexLogDebug);  // "Thread ... exiting"
    PipeFeed feed(streamHeader() + rawBytes(rampSamples(160, 7)), true);
    s_heldBuffers = 0;
    static std::atomic<int> stops{0};
    static std::atomic<bool> held{false};
    stops = 0;
    held = true;
    runOnVr([] { QrvRecorderStart([](int16_t*, uint8_t*, int32_t*, int32_t*, void*) { ++s_heldBuffers; }, nullptr); });
    ASSERT_TRUE(waitFor([] { return s_heldBuffers == 1; }));
    runOnVr([] { QrvRecorderStop([] { ++stops; }); });
    workqueue_add(
        dvkWorkQueue.load(),
        [](gpointer) -> gboolean {
            while (held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return G_SOURCE_REMOVE;
        },
        nullptr, 0);
    const auto workerEnded = [&] {
        for (const LogCapture::Line& line : logs.lines())
            if (line.text.find("Thread \"rworker\"") != std::string::npos &&
                line.text.find(") exiting") != std::string::npos)
                return true;
        return false;
    };
    const bool ended = waitFor(workerEnded, std::chrono::milliseconds(120000));
    held = false;
    EXPECT_TRUE(ended);
    EXPECT_TRUE(waitFor([] { return stops == 1; }));
    EXPECT_EQ(feed.capture.stops, 1);
}

} // namespace
