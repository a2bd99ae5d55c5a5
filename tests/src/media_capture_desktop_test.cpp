// The desktop's capture object behind the client and the recorder: a WAV
// file or the ALSA device "record" played into the pipe in real time.
#include "platform/core/wex_root.h"
#include "src/MediaRecorderService.h"
#include "src/QrvLog.h"
#include "src/Recorder.h"
#include "tests/support/vr_thread.h"
#include "tests/src/audio_ui_double.h"
#include "tests/src/media_recording.h"
#include "tests/support/log_capture.h"
#include "tests/support/wav_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using ::testing::ElementsAre;

class DesktopCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureWorkQueues();
        ::mkdir(wexRootPath("/tmp").c_str(), 0755);
        QrvLog::multiThread::qrvLogRecorder().setLevel(WexLogDebug);
        ::unsetenv("MERROWIND_CAPTURE_WAV");
    }
    void TearDown() override
    {
        ::unsetenv("MERROWIND_CAPTURE_WAV");
        ::unsetenv("RECORD_IN");
    }

    void useWav(const std::vector<int16_t>& samples)
    {
        const std::string path = wexRootPath("/capture.wav");
        writeBytes(path, wavImage(samples));
        ::setenv("MERROWIND_CAPTURE_WAV", path.c_str(), 1);
    }

    std::vector<int32_t> record(int reads, std::vector<int16_t>& samples) { return recordBuffers(reads, samples); }

    const std::string pipe = wexRootPath(MediaRecorderService::namedPipeFileName);
    AudioUiDouble ui;
    LogCapture logs;
};

// A microphone never runs dry: after the file's last sample the capture
// goes on with silence until the recorder stops it, so a command that ends
// right at the file's end is still followed by the quiet that ends it.
TEST_F(DesktopCapture, PlaysTheWavFileIntoEachCaptureFromItsStartThenSilence)
{
    const std::vector<int16_t> second = rampSamples(8000, -4000);
    useWav(second);
    for (int capture = 0; capture < 2; ++capture) {
        SCOPED_TRACE(capture);
        std::vector<int16_t> samples;
        const auto begin = std::chrono::steady_clock::now();
        const std::vector<int32_t> results = record(75, samples);
        // Real time: the capture holds block n until n × 20 ms after its
        // clock starts, which is after `begin`; load only makes this longer.
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1400));
        EXPECT_EQ(results, std::vector<int32_t>(75, 160));
        std::vector<int16_t> expected = second;
        expected.resize(75 * 160, 0);
        EXPECT_EQ(samples, expected);
        EXPECT_EQ(logs.count("read: Pipe thread read EOF"), 0u);
        ASSERT_TRUE(waitFor([&] { return ui.recordings.load() == capture + 1; }));
        MediaRecorderService* client = MediaRecorderManager::serviceForTesting();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->getState(), MediaRecorderService::STATE_READY_TO_CAPTURE);
        struct stat st {};
        EXPECT_NE(::lstat(pipe.c_str(), &st), 0);
    }
    EXPECT_EQ(logs.count("header: 52 49 46 46 24 00 ff 7f "), 2u);
    EXPECT_FALSE(logs.contains("mismatch"));
}

// Words said into a listening microphone: a file renamed over the one
// played, once the capture hears silence, is heard from its start, with
// nothing but silence before it.
TEST_F(DesktopCapture, AFileRenamedInPlaceDuringTheSilenceIsHeardNext)
{
    const std::vector<int16_t> first = rampSamples(800, 1);
    const std::vector<int16_t> second = rampSamples(1600, -2000);
    useWav(first);
    const std::string path = wexRootPath("/capture.wav");
    // The capture runs on its clock however far this reader falls behind:
    // read on until the renamed file has been heard with 20 blocks of
    // silence after it, in which a replay would show. Only a capture that
    // never plays it reads on to the guard, a minute of sound.
    constexpr int kGuardReads = 3000;
    constexpr size_t kSilenceAfter = 20 * 160;
    std::vector<int16_t> samples;
    size_t notBefore = 0;  // where the renamed file may still begin
    const std::vector<int32_t> results = recordBuffersUntil(samples, [&](int read) {
        if (read == 9) {  // 1,600 samples in: silence since 800
            writeBytes(path + ".next", wavImage(second));
            std::rename((path + ".next").c_str(), path.c_str());
        }
        const auto from = samples.begin() + static_cast<std::ptrdiff_t>(notBefore);
        const auto heard = std::search(from, samples.end(), second.begin(), second.end());
        if (heard == samples.end()) {
            if (samples.size() >= second.size())
                notBefore = samples.size() - second.size() + 1;
            return read + 1 >= kGuardReads;
        }
        return static_cast<size_t>(samples.end() - heard) >= second.size() + kSilenceAfter;
    });
    EXPECT_EQ(results, std::vector<int32_t>(results.size(), 160));
    ASSERT_EQ(samples.size(), results.size() * 160);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), samples.begin()));
    const auto at = std::search(samples.begin(), samples.end(), second.begin(), second.end());
    ASSERT_NE(at, samples.end()) << "the renamed file was not heard";
    EXPECT_GE(at - samples.begin(), 1600);
    EXPECT_TRUE(std::all_of(samples.begin() + 800, at, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(at + 1600, samples.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(logs.count("capturing from " + path), 1u);
}

// A file that is no WAV gives the recorder the end of the stream at once
// instead of a capture that never says anything.
TEST_F(DesktopCapture, AFileThatCannotBeReadEndsTheStream)
{
    const std::string path = wexRootPath("/capture.wav");
    writeBytes(path, "not a wav");
    ::setenv("MERROWIND_CAPTURE_WAV", path.c_str(), 1);
    std::vector<int16_t> samples;
    const std::vector<int32_t> results = record(1, samples);
    EXPECT_EQ(results, std::vector<int32_t>{0});
    EXPECT_EQ(logs.count("read: Pipe thread read EOF"), 1u);
}

TEST_F(DesktopCapture, ReadsTheRecordDeviceAfreshForEachCapture)
{
    const std::vector<int16_t> input = rampSamples(320, 1);
    const std::string path = wexRootPath("/record.raw");
    writeBytes(path, rawBytes(input));
    ::setenv("RECORD_IN", path.c_str(), 1);
    for (int capture = 0; capture < 2; ++capture) {
        SCOPED_TRACE(capture);
        std::vector<int16_t> samples;
        EXPECT_EQ(record(3, samples), (std::vector<int32_t>{160, 160, 160}));
        std::vector<int16_t> expected = input;
        expected.resize(480, 0);
        EXPECT_EQ(samples, expected);
    }
}

TEST_F(DesktopCapture, ReportsTheLevelOfWhatItCaptures)
{
    std::vector<int16_t> squares;
    for (int amplitude : {32767, 16384, 8192, 0})
        for (int i = 0; i < 800; ++i)
            squares.push_back(static_cast<int16_t>(i % 2 == 0 ? amplitude : -amplitude));
    useWav(squares);
    std::vector<int16_t> samples;
    record(21, samples);
    const std::vector<uint32_t> levels = ui.levels();
    ASSERT_GE(levels.size(), 4u);
    EXPECT_THAT(std::vector<uint32_t>(levels.begin(), levels.begin() + 4), ElementsAre(11u, 7u, 5u, 0u));
}

int s_done = 0;

TEST_F(DesktopCapture, ShutsDownAfterTheLibraryHasLetGo)
{
    MediaRecorderManager::init();
    ASSERT_TRUE(waitFor([] {
        MediaRecorderService* client = MediaRecorderManager::serviceForTesting();
        return client != nullptr && client->getState() == MediaRecorderService::STATE_READY_TO_CAPTURE;
    }));
    MediaRecorderManager::shutdownStart([] { ++s_done; });
    EXPECT_EQ(s_done, 0);
    EXPECT_TRUE(waitFor([] { return s_done == 1; }));
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(s_done, 1);
}

} // namespace
