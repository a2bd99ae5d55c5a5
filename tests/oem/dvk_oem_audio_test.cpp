// The porting layer's audio with its recorder and player glue: AMR prompts
// as a scripted suite hands them out, the closing-chirp marker, the record
// inhibitor's hold on recording, and the fronts' start, stop and done.
#include "oem/AmrStub.h"
#include "oem/QrvPlayer.h"
#include "oem/QrvRecorder.h"
#include "oem/dvk_oem_audio.h"
#include "oem/dvk_oem_watchdog.h"
#include "src/QrvLog.h"
#include "src/QrvRecordInhibitor.h"
#include "tests/oem/fifo_peer.h"
#include "tests/support/amr_fixture.h"
#include "tests/support/audio_session.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

namespace {

// Turns pairs of hex digits into bytes: "3440" gives 0x34, 0x40. The bound i + 1 < size drops an
// odd last digit, and std::stoi throws on a pair that does not start with a hex digit.
std::vector<uint8_t> hexBytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Twenty-seven bytes that decode to near silence. The player answers this frame with the contents
// of upchirp.bin when that file exists, and otherwise plays the frame like any other.
const std::vector<uint8_t> kMarkerFrame =
    hexBytes("3440b85a1f8021c03838808059b07aca7ca01405217f2075e3c797");

std::vector<uint8_t> amrFrame(int index)
{
    return amrToneFrames(1, MR122, 300.0, index)[0];
}

// The suite's side of a vocoded playback: hands out queued frames, then
// none.
std::deque<std::vector<uint8_t>> s_frames;
// Calls of suiteDone since the last reset. playFrames waits for exactly 1, so a test that plays
// twice must set it back to 0 in between.
int s_dones = 0;
int s_stopped = 0;

// Hands out one queued frame per call. The length is set to 0 before anything else, so a dry queue
// reports "no data" and leaves the buffer alone. The copy takes its size from the frame itself, so
// a test may queue only frames that fit the buffer the player passes in.
void scriptedSuite(int16_t*, uint8_t* vocoded, int32_t*, int32_t* frameLength, void*)
{
    *frameLength = 0;
    if (s_frames.empty())
        return;
    std::memcpy(vocoded, s_frames.front().data(), s_frames.front().size());
    *frameLength = static_cast<int32_t>(s_frames.front().size());
    // Popped last, because both the copy and the length read the front frame.
    s_frames.pop_front();
}

void suiteDone(void*)
{
    ++s_dones;
}

void suiteStopped()
{
    ++s_stopped;
}

// Fixture for vocoded playback. The callbacks are plain functions, so the script and the counters
// live in statics rather than in members, and SetUp has to clear them for each test.
class OemAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareAudioRoot();
        s_frames.clear();
        s_dones = 0;
        s_stopped = 0;
    }

    // Plays the frames to the end: starts on "VR", waits for the done callback, then lets "VR"
    // finish what is still queued before played() is read. s_dones must be 0 on entry, or the wait
    // passes before this playback has ended. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void playFrames(std::deque<std::vector<uint8_t>> frames)
    {
        s_frames = std::move(frames);
        runOnVr([] { dvk_oem_audio_startPlayback(0, 2, 1, scriptedSuite, suiteDone, nullptr); });
        ASSERT_TRUE(waitFor([] { return s_dones == 1; }));
        drainVr();
    }

    LogCapture logs;
};

// The expected output is 160 zeros for the empty answer, 160 decoded samples, then 320 zeros after
// the end: 640 samples in all.
TEST_F(OemAudio, AMissingFirstFrameIsSilenceAndPlaybackGoesOn)
{
    QrvLog::VRthread::qrvLogPlayer.setLevel(WexLogDebug);
    const std::vector<uint8_t> frame = amrFrame(0);
    // An empty answer first: 160 zeros; then a frame, then the end.
    s_frames = {frame};
    runOnVr([] {
        // scriptedSuite reports no data only when its queue is dry, so it cannot script a gap
        // ahead of a frame. This wrapper answers the first call itself and leaves the queued frame
        // for the second.
        dvk_oem_audio_startPlayback(0, 2, 1,
                                    [](int16_t* pcm, uint8_t* vocoded, int32_t* samples, int32_t* length, void* ctx) {
                                        // Static because a lambda passed as a plain function
                                        // pointer cannot capture.
                                        static bool first = true;
                                        if (first) {
                                            first = false;
                                            *length = 0;
                                            return;
                                        }
                                        scriptedSuite(pcm, vocoded, samples, length, ctx);
                                    },
                                    suiteDone, nullptr);
    });
    ASSERT_TRUE(waitFor([] { return s_dones == 1; }));
    std::vector<int16_t> expected(160, 0);
    // The frame is decoded on its own here, so the comparison also requires that the silent slot
    // before it left no trace in the decoder's output.
    const std::vector<int16_t> decoded = amrLibraryDecode({frame});
    expected.insert(expected.end(), decoded.begin(), decoded.end());
    expected.resize(expected.size() + 320, 0);
    EXPECT_EQ(played(), expected);
    EXPECT_TRUE(logs.contains("no AMR data 1st buf"));
}

// A frame the decoder turns down takes up its 160 samples as silence instead of shortening the
// prompt or ending it.
TEST_F(OemAudio, FramesTheDecoderDeclinesAndMissingOnesAreSilence)
{
    std::deque<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> decodable;
    for (int i = 0; i < 5; ++i) {
        decodable.push_back(amrFrame(i));
        frames.push_back(decodable.back());
    }
    // The type sits in bits 3 to 6: 0x7C >> 3 is 15. The byte is not added to decodable, since
    // silence is expected in its place.
    frames.push_back({0x7C}); // type 15: no data
    playFrames(frames);
    std::vector<int16_t> expected = amrLibraryDecode(decodable);
    // 480 zeros are 160 for the declined frame and the 320 that follow the end of a prompt, making
    // 5 * 160 + 480 = 1280 samples.
    expected.resize(expected.size() + 480, 0);
    EXPECT_EQ(played(), expected);
}

// Runs the marker through three stages: decoded directly, to know what it sounds like; played with
// the chirp file in place; and played again without the file, where the directly decoded samples
// are expected.
TEST_F(OemAudio, TheMarkerFramePlaysTheOpeningChirpInstead)
{
    Decode_Init_AMR();
    int16_t decoded[160] = {};
    ASSERT_TRUE(Decode_AMR(decoded, kMarkerFrame.data(), static_cast<int32_t>(kMarkerFrame.size())));
    Decode_Cleanup_AMR();
    for (int i = 0; i < 160; ++i) {
        const bool marked = i == 120 || i == 121 || i == 126 || i == 130 || i == 131 || i == 134 || i == 144 ||
                            i == 148 || i == 149 || i == 158 || i == 159;
        EXPECT_EQ(decoded[i], marked ? -8 : 0) << i;
    }

    // A ramp is easily told from the marker's zeros and -8s. The playback must equal it exactly,
    // with neither the marker before it nor the usual 320 zeros after it.
    const std::vector<int16_t> chirp = rampSamples(1000, 7);
    const std::string path = QrvFileSystem::makeFullPathname0("upchirp.bin");
    // The directory has to exist before writeBytes can put the chirp into it.
    g_mkdir_with_parents(QrvFileSystem::makeFullPathname0("").c_str(), 0755);
    writeBytes(path, rawBytes(chirp));
    playFrames({kMarkerFrame, amrFrame(0), amrFrame(1), amrFrame(2)});
    EXPECT_EQ(played(), chirp);
    EXPECT_TRUE(s_frames.empty()); // the rest of the prompt was consumed unplayed

    // Without the file the marker plays as it decodes.
    ::unlink(path.c_str());
    // Still 1 from the first playback; without the reset playFrames would return before the second
    // one is done.
    s_dones = 0;
    playFrames({kMarkerFrame});
    EXPECT_TRUE(logs.contains("Cannot open upchirp.bin"));
    // Only the second playback is expected here, so played() must not still hold the chirp: 160
    // decoded samples and 320 zeros.
    std::vector<int16_t> expected(decoded, decoded + 160);
    expected.resize(160 + 320, 0);
    EXPECT_EQ(played(), expected);
}

// Each case runs in a child process, which must exit with status 1 and have the case's text on its
// stderr. stderr is fully buffered there, so the text arrives only if the exit path flushes it.
// The buffer is static because the stream goes on using it after the statement's block has ended.
TEST(OemAudioDeath, RefusesPlaybackWithoutExactlyOneMode)
{
    // Vocoder 1 with pcm 0 selects both modes, pcm 2 with vocoder 9 selects neither, and pcm 1
    // asks for the 16 kHz rate. playFrames passes 2 and 1, which is vocoded playback alone.
    const struct {
        int32_t pcm, vocoder;
        const char* log;
    } cases[] = {{0, 1, "playback mode currently not supported"},
                 {2, 9, "must select a playback mode"},
                 {1, 9, "16 kHz playback not supported"}};
    // The refusal comes on "VR" while other threads run: the end must run no
    // exit handler or static destructor (one that ran would change the
    // status to 3), yet what stdio holds must still be written out.
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                static char held[4096];
                std::setvbuf(stderr, held, _IOFBF, sizeof held);
                std::atexit([] { std::_Exit(3); });
                dvk_oem_audio_startPlayback(0, c.pcm, c.vocoder, scriptedSuite, suiteDone, nullptr);
            },
            ::testing::ExitedWithCode(1), c.log);
}

// ---- recording and the record inhibitor ----

int s_buffers = 0;
// Ignores the audio; a count above 0 is the tests' proof that a recording really started and
// delivers buffers.
void countBuffer(int16_t*, uint8_t*, int32_t*, int32_t*, void*)
{
    ++s_buffers;
}

// Fixture for recording. The recorder and the inhibitor are process-wide, so each test has to
// leave the recorder stopped for the next.
class OemRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareAudioRoot();
        s_buffers = 0;
        QrvLog::VRthread::qrvLogRecord.setLevel(WexLogDebug);
    }
    // Stops whatever the test left running or waiting, then waits for the recorder's end, since a
    // stop need not be complete when the call returns.
    void TearDown() override
    {
        runOnVr([] { dvk_oem_audio_stopRecording(nullptr); });
        waitFor([] { return !QrvRecorderIsRunning(); });
    }
    // Asks on "VR", so the answer comes after the tasks posted there earlier. The lambda writes to
    // a local by reference, which relies on runOnVr returning only once the lambda has run.
    static bool recording()
    {
        bool running = false;
        runOnVr([&] { running = QrvRecorderIsRunning(); });
        return running;
    }
    LogCapture logs;
};

// Both calls share one "VR" task, so nothing can run on that thread between them and the start
// meets an inhibitor that has only just begun. The start is held, not refused: buffers arrive
// later without a second call.
TEST_F(OemRecording, AStartRightAfterAPlaybackWaitsForTheInhibitor)
{
    runOnVr([] {
        RecordInhibitor::S_start();
        dvk_oem_audio_startRecording(0, 0, 9, countBuffer, nullptr);
    });
    EXPECT_FALSE(recording());
    EXPECT_TRUE(waitFor([] { return s_buffers > 0; }));
}

// The start waits as one of the inhibitor's done actions. The stop must take out that one and
// leave the action added after it.
TEST_F(OemRecording, AStopDropsTheWaitingStartButNotOtherActions)
{
    static int others = 0;
    runOnVr([] {
        RecordInhibitor::S_start();
        dvk_oem_audio_startRecording(0, 0, 9, countBuffer, nullptr);
        RecordInhibitor::S_addDoneAction([](void*) { ++others; }, nullptr);
        dvk_oem_audio_stopRecording(suiteStopped);
    });
    // Nothing was recording yet, so the stop is answered before runOnVr returns.
    EXPECT_EQ(s_stopped, 1);
    // The other action shows that the inhibitor has let go. Checked earlier, the absence of a
    // recording would prove nothing, as the start might still be waiting.
    EXPECT_TRUE(waitFor([] { return others == 1; }));
    drainVr();
    EXPECT_FALSE(recording());
    EXPECT_EQ(s_buffers, 0);
}

// Stop and start are issued in one "VR" task, so the second start finds the first recording still
// on its way out. It must be kept until then, not refused as a double start.
TEST_F(OemRecording, AStartDuringAStopRecordsOnceTheStopIsDone)
{
    runOnVr([] { dvk_oem_audio_startRecording(0, 0, 9, countBuffer, nullptr); });
    ASSERT_TRUE(waitFor([] { return s_buffers > 2; }));
    runOnVr([] {
        dvk_oem_audio_stopRecording(nullptr);
        dvk_oem_audio_startRecording(0, 0, 9, countBuffer, nullptr);
        // The first recording has already pushed the count above 2; zeroed, it has to be earned
        // again by the second.
        s_buffers = 0;
    });
    EXPECT_TRUE(waitFor([] { return s_buffers > 2; }));
    EXPECT_FALSE(logs.contains("Attempt to record when already recording"));
}

// With nothing running the callback comes before the call returns, so stops is 1 at once. During a
// recording both stops are kept and both answered at its end, which makes 3.
TEST_F(OemRecording, StopsWithoutARecordingCompleteAtOnceAndQueuedOnesAfterTheEnd)
{
    static int stops = 0;
    runOnVr([] { QrvRecorderStop([] { ++stops; }); });
    EXPECT_EQ(stops, 1);
    runOnVr([] { QrvRecorderStart(countBuffer, nullptr); });
    ASSERT_TRUE(waitFor([] { return s_buffers > 0; }));
    runOnVr([] {
        QrvRecorderStop([] { ++stops; });
        QrvRecorderStop([] { ++stops; });
    });
    EXPECT_TRUE(waitFor([] { return stops == 3; }));
    EXPECT_FALSE(recording());
}

// The recording after this one looks for its stand-in file here: the path
// the last one looked for, numbered one on.
std::string nextTestInput(const LogCapture& logs)
{
    // The recorder logs the path it looked for when no such file exists, and this line is the only
    // source the helper uses.
    const std::string marker = "openTestInput: no file ";
    std::string last;
    // Later matches overwrite earlier ones, which leaves the path of the latest recording.
    for (const LogCapture::Line& line : logs.lines())
        if (line.text.starts_with(marker))
            last = line.text.substr(marker.size());
    const size_t at = last.rfind("Recording.pcm");
    // Without a match, or without room for three digits before the name, the result is empty, and
    // the calling test stops on that.
    if (at == std::string::npos || at < 3)
        return {};
    // The number is the three characters before the name: "007Recording.pcm" becomes
    // "008Recording.pcm". It wraps at a thousand, so 999 is followed by 000, and short numbers are
    // padded to keep the path's length.
    const int next = std::stoi(last.substr(at - 3, 3)) + 1;
    std::string digits = std::to_string(next % 1000);
    digits.insert(0, 3 - digits.size(), '0');
    return last.replace(at - 3, 3, digits);
}

// A FIFO in a test recording's place stands in for nothing: the open neither
// waits for a writer nor takes it, and the microphone is heard.
TEST_F(OemRecording, AFifoInPlaceOfATestRecordingIsPassedBy)
{
    // Started and stopped only to have the recorder log which path it looked for, so that the FIFO
    // can be put at the next one.
    runOnVr([] {
        dvk_oem_audio_startRecording(0, 0, 9, countBuffer, nullptr);
        dvk_oem_audio_stopRecording(nullptr);
    });
    const std::string fifo = nextTestInput(logs);
    ASSERT_FALSE(fifo.empty());
    std::filesystem::create_directories(std::filesystem::path(fifo).parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    openBesideFifo(fifo, false, [] {
        // Lives on this stack frame while another thread writes to it. The loop below stays here
        // until the store has happened, and the callback does not touch it afterwards.
        std::atomic<bool> started{false};
        workqueue_add(
            dvkWorkQueue.load(),
            [](gpointer done) -> gboolean {
                dvk_oem_audio_startRecording(0, 0, 9, countBuffer, nullptr);
                static_cast<std::atomic<bool>*>(done)->store(true);
                // Makes the callback run once; a second run would write to started after its frame
                // is gone.
                return G_SOURCE_REMOVE;
            },
            &started, 0);
        while (!started)
            std::this_thread::yield();
        return true;
    });
    EXPECT_TRUE(waitFor([] { return s_buffers > 0; }));
    // Confirms that the recorder really looked at the FIFO's path. Had nextTestInput worked out a
    // wrong one, the other checks would pass without testing anything.
    EXPECT_TRUE(logs.contains("openTestInput: no file " + fifo));
    EXPECT_FALSE(logs.contains("using audio file"));
}

std::atomic<int> s_pings{0};

// Tries a path that does not exist and a file of 100 bytes that is no WAV. In both cases the
// recording must run on zeros until it is stopped, and deliver nothing after the stop is answered.
TEST_F(OemRecording, ACaptureWhoseSourceCannotBeReadGoesOnAsSilenceUntilTheStop)
{
    dvkOemSetAlivePing([] { ++s_pings; });
    // The test itself touches this only inside runOnVr tasks.
    static std::vector<int16_t> heard;
    auto keep = [](int16_t* samples, uint8_t*, int32_t* count, int32_t*, void*) {
        heard.insert(heard.end(), samples, samples + *count);
    };
    const std::string notAWav = wexRootPath("/not a capture.wav");
    writeBytes(notAWav, std::string(100, 'x'));
    for (const std::string& source : {wexRootPath("/no such capture.wav"), notAWav}) {
        SCOPED_TRACE(source);
        ::setenv("MERROWIND_CAPTURE_WAV", source.c_str(), 1);
        s_pings = 0;
        runOnVr([&] {
            heard.assign(1, 7); // not silence: shows where this recording starts
            QrvRecorderStart(keep, nullptr);
        });
        // Silence keeps telling the watchdog the recording is alive, as a
        // quiet microphone does, so the dialog's own time-outs end the pass.
        ASSERT_TRUE(waitFor([] { return s_pings > 0; }));
        static int stops = 0;
        // The initializer of a static runs once, so the second source needs this reset to see its
        // own stop.
        stops = 0;
        runOnVr([] { QrvRecorderStop([] { ++stops; }); });
        ASSERT_TRUE(waitFor([] { return stops == 1; }));
        // The size is noted once the stop has been answered; after two drains of "VR" it must be
        // unchanged, so no late buffer came in.
        size_t atTheStop = 0;
        runOnVr([&] { atTheStop = heard.size(); });
        drainVr();
        drainVr();
        runOnVr([&] {
            EXPECT_EQ(heard.size(), atTheStop);
            EXPECT_EQ(heard[0], 7);
            EXPECT_TRUE(std::all_of(heard.begin() + 1, heard.end(), [](int16_t v) { return v == 0; }));
        });
    }
    EXPECT_TRUE(logs.contains("no data; reading ends"));
    dvkOemSetAlivePing(nullptr);
}

// ---- player front ----

struct PcmSource {
    std::vector<int16_t> samples;
    size_t pos = 0;
    int calls = 0;
    // Runs before the samples are handed out and gets the call's number, counted from 1. Tests use
    // it to act at an exact point inside a playback.
    std::function<void(int)> onCall;
};
PcmSource s_source;
int s_playDones = 0;

// Hands out up to *samples samples and reports the number both ways, through the pointer and as
// the result. pos never passes the end, because n is capped by what is left; once all is handed
// out the answer is 0, which ends the playback.
int pcmGetBuf(int16_t* buffer, int* samples, void*)
{
    ++s_source.calls;
    if (s_source.onCall)
        s_source.onCall(s_source.calls);
    const size_t n = std::min<size_t>(static_cast<size_t>(*samples), s_source.samples.size() - s_source.pos);
    std::copy_n(s_source.samples.begin() + static_cast<long>(s_source.pos), n, buffer);
    s_source.pos += n;
    *samples = static_cast<int>(n);
    return *samples;
}

class PlayerFront : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareAudioRoot();
        // A fresh source also drops the onCall hook of the test before, which refers to that
        // test's statics.
        s_source = PcmSource{};
        s_playDones = 0;
    }
    // Only starts the playback and does not wait for its end. The samples must be in place first,
    // as the player may ask for them at once.
    void play(std::vector<int16_t> samples)
    {
        s_source.samples = std::move(samples);
        runOnVr([] { QrvPlayerStart(pcmGetBuf, [](void*) { ++s_playDones; }, nullptr, nullptr); });
    }
};

TEST_F(PlayerFront, AnEmptyFirstAnswerEndsThePlaybackAtOnce)
{
    play({});
    ASSERT_TRUE(waitFor([] { return s_playDones == 1; }));
    EXPECT_EQ(s_source.calls, 1);
    EXPECT_TRUE(played().empty());
    EXPECT_FALSE(QrvPlayerIsRunning());
}

// Call 11 opens the third request, so a request is five calls. The stop lets that request finish:
// three requests of 5 * 160 samples give the 2400 expected out of 4000. The stop's callback is
// called and the playback's own done callback is not.
TEST_F(PlayerFront, ANonGracefulStopEndsAfterTheBufferInHand)
{
    static int stops = 0;
    s_source.onCall = [](int call) {
        if (call == 11) // the first slot of the third request
            QrvPlayerStop([](void*) { ++stops; }, nullptr, false);
    };
    play(rampSamples(4000, 3));
    ASSERT_TRUE(waitFor([] { return stops == 1; }));
    drainVr();
    EXPECT_EQ(s_playDones, 0);
    std::vector<int16_t> expected = rampSamples(2400, 3);
    EXPECT_EQ(played(), expected);
}

TEST_F(PlayerFront, StartsFromTwoThreadsAtOnceMakeOneWorkerAtATime)
{
    // "VR" starts a prompt while "UI" starts the closing chirp: the later
    // start either finds the first one's worker (and is refused) or comes
    // after its end; never a second worker over the one playback context.
    static std::atomic<int> arrived{0}, returned{0}, vrDones{0}, uiDones{0};
    // Both threads spin here, so their starts meet within microseconds.
    static void (*const meet)() = [] {
        // Each thread counts itself in and spins until both are there. arrived must be back at 0
        // before each round, or nobody waits.
        ++arrived;
        while (arrived.load() < 2) {
        }
    };
    LogCapture logs;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        arrived = 0;
        returned = 0;
        vrDones = 0;
        uiDones = 0;
        // The capture keeps the lines of all rounds, so each round counts from here.
        const size_t refusedBefore = logs.count("Attempt to start playback while it's already running");
        QrvExecuteInVrThread(
            [](void*) {
                meet();
                QrvPlayerStart(pcmGetBuf, [](void*) { ++vrDones; }, nullptr, nullptr);
                ++returned;
            },
            nullptr, QRV_THREAD_ALWAYS_POST);
        meet();
        // The source is empty, so a playback ends at its first request. That keeps the rounds
        // short and lets the second start land before or after the first one's end.
        QrvPlayerStart(pcmGetBuf, [](void*) { ++uiDones; }, nullptr, nullptr);
        ++returned;
        const auto refused = [&] {
            return logs.count("Attempt to start playback while it's already running") - refusedBefore;
        };
        // Two outcomes are right: one start refused and one done, or none refused and two done.
        // Waiting for returned == 2 keeps the idle moment before a late start from passing for the
        // end.
        const auto settled = [&] {
            const int dones = vrDones + uiDones;
            return returned == 2 && !QrvPlayerIsRunning() &&
                   ((refused() == 1 && dones == 1) || (refused() == 0 && dones == 2));
        };
        ASSERT_TRUE(waitFor(settled)) << "refused " << refused() << ", done " << vrDones + uiDones;
        // Clears what "VR" still holds before the next round zeroes the counters.
        drainVr();
    }
}

// Four stops are issued but three answers expected: the repeated graceful one counts as the same
// request. The done callback given at the start stays silent.
TEST_F(PlayerFront, EveryStopIsAnsweredOnce)
{
    static std::atomic<int> graceful{0}, hard{0}, fromUi{0};
    static std::atomic<bool> vrStopped{false}, uiStopped{false};
    // One function pointer used for both calls, so that they are the same request; two lambdas
    // with equal bodies would be two functions.
    static const QrvPlayerCallback gracefulStop = [](void*) { ++graceful; };
    // Every stop arrives while the playback runs: "VR" issues its three from
    // inside a buffer request and holds there until "UI" has issued its own,
    // so a fast device cannot finish the samples first.
    s_source.onCall = [](int call) {
        // Call 6 is the first slot of the second request, so the playback is well under way.
        if (call != 6)
            return;
        QrvPlayerStop(gracefulStop, nullptr, true);
        QrvPlayerStop(gracefulStop, nullptr, true); // the same request again
        QrvPlayerStop([](void*) { ++hard; }, nullptr, false);
        vrStopped = true;
        while (!uiStopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    play(rampSamples(40000, 0));
    ASSERT_TRUE(waitFor([] { return vrStopped.load(); }));
    QrvPlayerStop([](void*) { ++fromUi; }, nullptr, false); // this thread is "UI"
    uiStopped = true;
    ASSERT_TRUE(waitFor([] { return graceful + hard + fromUi == 3; }));
    drainVr();
    // The condition is never true, so this just lets 100 ms pass in which a surplus callback could
    // still show up in the exact counts below.
    waitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(graceful.load(), 1);
    EXPECT_EQ(hard.load(), 1);
    EXPECT_EQ(fromUi.load(), 1);
    EXPECT_EQ(s_playDones, 0);
}

} // namespace
