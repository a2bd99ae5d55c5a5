// The suite audio over the real porting layer, recorder and player: frames
// captured from the desktop capture into the ring, items played into the
// desktop's "voicedial" device.
#include "oem/AmrStub.h"
#include "oem/dvk_oem_ui.h"
#include "oem/dvk_oem_watchdog.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_audio.h"
#include "sdk/common/dvk_audio_frames.h"
#include "sdk/common/dvk_audio_output.h"
#include "src/MediaRecorderService.h"
#include "src/QrvLog.h"
#include "src/QrvRecordInhibitor.h"
#include "tests/support/amr_fixture.h"
#include "tests/support/audio_session.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// What the recording event handler took from the ring (on "VR").
std::mutex s_mutex;
// Guarded by s_mutex together with s_events and s_drain, because onFrame does not run on the
// test's own thread while the tests read the results there.
std::vector<int16_t> s_frames;
int s_events = 0;
// When false, onFrame only counts the event and leaves the frame in the ring, which is how the
// ring is filled up on purpose.
bool s_drain = true;

// Atomic rather than guarded by s_mutex, since countPing takes no lock.
std::atomic<int> s_pings{0};
void countPing() { ++s_pings; }

// Takes exactly one frame per event, so the number of samples held in s_frames must stay 160 times
// the number of drained events. The samples are copied before the advance, because the pointer
// leads into the ring and the advance gives that frame up.
void onFrame()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    ++s_events;
    if (!s_drain)
        return;
    int16_t* pcm = nullptr;
    int32_t samples = 0;
    uint8_t* vocoded = nullptr;
    int32_t bytes = 0;
    dvk_audio_getInputFrame(&pcm, &samples, &vocoded, &bytes);
    // 160 samples are 20 ms of sound at 8 kHz. The vocoded pointer stays null because these
    // recordings deliver PCM only.
    EXPECT_EQ(samples, 160);
    EXPECT_EQ(vocoded, nullptr);
    if (pcm != nullptr)
        s_frames.insert(s_frames.end(), pcm, pcm + samples);
    dvk_audio_advanceInputFrame();
}

class SuiteAudio : public ::testing::Test {
protected:
    // The handler's results are globals that outlive a fixture, so each test has to start by
    // clearing them, and s_drain goes back to true after a test that switched it off.
    void SetUp() override
    {
        prepareAudioRoot();
        std::lock_guard<std::mutex> lock(s_mutex);
        s_frames.clear();
        s_events = 0;
        s_drain = true;
        s_pings = 0;
        dvkOemSetAlivePing(countPing);
    }
    void TearDown() override { dvkOemSetAlivePing(nullptr); }

    int events()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_events;
    }
    std::vector<int16_t> frames()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_frames;
    }

    void startRecording(int32_t maxMs, int32_t bufferMs)
    {
        // The start is made on "VR", and its result is checked inside the lambda. The handler is
        // passed as a plain function pointer, which is why it reports through globals and not
        // through the fixture.
        runOnVr([&] { EXPECT_EQ(dvk_audio_startRecording(0, 0, 9, maxMs, bufferMs, onFrame), 0); });
    }
    // Stops and waits for the stop message and the capture's end.
    void stopRecording()
    {
        // Waits in two steps: the stop message must arrive, and the capture client must be back in
        // its ready state, so that a following startRecording does not meet a capture that is
        // still ending.
        MessageCounter stopped;
        runOnVr([&] { dvk_audio_stopRecording(stopped.message()); });
        EXPECT_TRUE(waitFor([&] { return stopped.count.load() == 1; }));
        EXPECT_TRUE(waitFor([] {
            MediaRecorderService* client = MediaRecorderManager::serviceForTesting();
            return client != nullptr && client->getState() == MediaRecorderService::STATE_READY_TO_CAPTURE;
        }));
        // A condition that is never true turns waitFor into a plain pause. A second stop message
        // arriving within these 50 ms would make the count 2 and fail the next check.
        waitFor([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(stopped.count.load(), 1);
        EXPECT_TRUE(stopped.onSuiteThread.load());
    }

    LogCapture logs;
};

TEST_F(SuiteAudio, RecordsEveryCapturedFrameOnce)
{
    // 16000 samples make exactly 100 frames of 160, which is why the loop below waits for 100
    // events before it stops.
    const std::vector<int16_t> speech = rampSamples(16000, -8000);
    captureFrom(speech);
    // The source is set once but recorded twice: the second recording must again begin with the
    // first sample of the speech, with nothing left over from the first.
    for (int recording = 0; recording < 2; ++recording) {
        SCOPED_TRACE(recording);
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_frames.clear();
            s_events = 0;
        }
        s_pings = 0;
        startRecording(10000, 500);
        ASSERT_TRUE(waitFor([&] { return events() >= 100; }, std::chrono::milliseconds(120000)));
        // The desktop microphone goes on with silence after the file, as a
        // real one would, until the recorder is stopped.
        stopRecording();
        // Lets work already queued on "VR" finish first, so that the frames and the event count
        // read below belong together.
        drainVr();
        const std::vector<int16_t> got = frames();
        ASSERT_GE(got.size(), speech.size());
        EXPECT_EQ(got.size(), static_cast<size_t>(events()) * 160);
        EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(speech.size())), speech);
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(speech.size()), got.end(),
                                [](int16_t sample) { return sample == 0; }));
        // One sign of life per 100 recorded buffers.
        EXPECT_EQ(s_pings.load(), events() / 100);
    }
}

TEST_F(SuiteAudio, TakesItsSamplesFromANumberedTestFile)
{
    // The checks on the log below look for messages about the chosen file, so the level is set to
    // debug before the recording starts.
    QrvLog::VRthread::qrvLogRecord.setLevel(WexLogDebug);
    // 500 samples fill three frames (480 samples) and leave 20 for a fourth. The rest of that
    // frame and the whole fifth one must be zeros, giving the 800 samples compared below.
    const std::vector<int16_t> test = rampSamples(500, 1);
    writeBytes(QrvFileSystem::makeFullPathname1("test001/000Recording.pcm"), rawBytes(test));
    startRecording(10000, 500);
    ASSERT_TRUE(waitFor([&] { return events() >= 5; }));
    std::vector<int16_t> got = frames();
    // More than five frames may have come by now; cutting to 800 samples keeps the comparison
    // independent of timing.
    got.resize(800);
    std::vector<int16_t> expected = test;
    expected.resize(800, 0);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(logs.contains("using audio file "));
    stopRecording();
    // The number in the file name goes up with each recording: the first one read 000, so this one
    // must name 001. Only the log is checked, because the test writes no such file.
    startRecording(10000, 500);
    EXPECT_TRUE(logs.contains("test001/001Recording.pcm"));
    stopRecording();
}

TEST_F(SuiteAudio, KeepsAtMostARingOfUnreadFrames)
{
    // The ring's size is the buffer time over 20 ms, rounded up: 500 gives 25, 30 gives 2 and 1
    // still gives 1. In the undrained cases the recorded count equals the ring's size, since a
    // dropped frame raises no event. In the last case the ring is emptied all along, and the
    // maximum time ends the recording after 100 / 20 = 5 frames.
    const struct {
        int32_t maxMs, bufferMs;
        bool drain;
        int32_t waitFrames, unread, recorded;
    } cases[] = {
        {10000, 500, false, 30, 25, 25}, // the 26th unread frame is dropped
        {10000, 1, false, 5, 1, 1},
        {10000, 30, false, 5, 2, 2},
        {100, 500, true, 10, 0, 5}, // at most max time / 20 frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferMs);
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_frames.clear();
            s_events = 0;
            s_drain = c.drain;
        }
        startRecording(c.maxMs, c.bufferMs);
        ASSERT_TRUE(waitFor([&] { return events() >= c.recorded; }, std::chrono::milliseconds(120000)));
        // Further frames come every 20 ms; none of them may be stored.
        waitFor([] { return false; }, std::chrono::milliseconds(20 * c.waitFrames));
        // Starts at -1, a value no case expects, so the check cannot pass unless the lambda has
        // really stored a count.
        int32_t unread = -1;
        runOnVr([&] { unread = dvk_audio_getNumInputFrames(); });
        EXPECT_EQ(unread, c.unread);
        EXPECT_EQ(events(), c.recorded);
        stopRecording();
    }
}

// Calls of the "playback" UI state, and whether each came on "UI" (the
// test's own thread).
std::atomic<int> s_playbackStates{0};
// Once false it stays false until the next SetUp, so a single call on a wrong thread is not hidden
// by later correct ones.
std::atomic<bool> s_playbackStateOnUi{true};
std::thread::id s_uiThread;
void recordPlaybackState(void*)
{
    s_playbackStateOnUi = s_playbackStateOnUi && std::this_thread::get_id() == s_uiThread;
    ++s_playbackStates;
}

class SuitePlayback : public ::testing::Test {
protected:
    // Replaces one entry in a copy of the porting layer's function table and leaves the others
    // working. The pointer then leads into this fixture, so TearDown must put the saved one back
    // before the fixture is destroyed.
    void SetUp() override
    {
        prepareAudioRoot();
        s_uiThread = std::this_thread::get_id();
        s_playbackStates = 0;
        s_playbackStateOnUi = true;
        saved_ = dvkOemUiFuncs_p;
        funcs_ = *saved_;
        funcs_.uiStateChangeToPlayback = recordPlaybackState;
        dvkOemUiFuncs_p = &funcs_;
    }
    void TearDown() override { dvkOemUiFuncs_p = saved_; }

    dvk_oem_ui_Funcs funcs_{};
    const dvk_oem_ui_Funcs* saved_ = nullptr;

    // Queues on "VR" and waits for the done message; whether recording was
    // inhibited when it came.
    bool playAndWait(const std::function<void(dvk_msg_Message*)>& queue)
    {
        // The counter lives on this stack frame and its message is handed to the player, so the
        // function must not return before the message has come. The pause after the wait is there
        // to catch a message sent twice.
        MessageCounter done;
        runOnVr([&] { queue(done.message()); });
        EXPECT_TRUE(waitFor([&] { return done.count.load() == 1; }));
        waitFor([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(done.count.load(), 1);
        EXPECT_TRUE(done.onSuiteThread.load());
        return done.recordingInhibited.load();
    }
};

TEST_F(SuitePlayback, PlaysPcmAndEndsAShortFrameWithSilence)
{
    // 4000 samples are 25 whole frames. 4100 leave 100 samples over, and the expected output has
    // 160 zeros in place of that short frame: 26 frames, or 4160 samples, of which the first 4000
    // are the ramp.
    const std::pair<int, std::vector<int16_t>> cases[] = {
        {4000, rampSamples(4000, 1)},
        {4100, [] {
             std::vector<int16_t> v = rampSamples(4000, 1);
             v.resize(4160, 0);
             return v;
         }()},
    };
    for (const auto& [count, expected] : cases) {
        SCOPED_TRACE(count);
        s_playbackStates = 0;
        const std::vector<int16_t> samples = rampSamples(static_cast<size_t>(count), 1);
        const bool inhibited = playAndWait([&](dvk_msg_Message* done) {
            EXPECT_EQ(dvk_audio_startPcmPlayback(0, 0, samples.data(), count, done), 0);
        });
        EXPECT_EQ(played(), expected);
        EXPECT_TRUE(inhibited);
        // Waited for separately, because the done message and the UI call arrive on different
        // threads and neither order is assumed.
        EXPECT_TRUE(waitFor([] { return s_playbackStates.load() == 1; }));
        EXPECT_EQ(s_playbackStates.load(), 1);
        EXPECT_TRUE(s_playbackStateOnUi.load());
        int32_t time = 0;
        runOnVr([&] { time = dvk_audio_getPlaybackTime(); });
        // Playback time counts whole frames, the silent one included: 4000 samples give 25 * 20 =
        // 500 ms and 4160 give 520 ms.
        EXPECT_EQ(time, static_cast<int32_t>(expected.size() / 160 * 20));
        // This stop asks for no message, so there is nothing to wait on; the drain and the pause
        // give the player time to settle before the next case.
        runOnVr([] { dvk_audio_stopPlayback(nullptr); });
        drainVr();
        waitFor([] { return false; }, std::chrono::milliseconds(300));
    }
}

TEST_F(SuitePlayback, EveryStopMessageWaitingForTheStopReportIsSentOnce)
{
    // A second stop before the player has reported the first keeps the
    // first stop's message: its owner waits for it.
    MessageCounter first, second;
    // All three stops are made in one lambda, so they run back to back on "VR". The middle one,
    // without a message, must not wipe out the first message, and the last must not replace it.
    runOnVr([&] {
        dvk_audio_stopPlayback(first.message());
        dvk_audio_stopPlayback(nullptr);
        dvk_audio_stopPlayback(second.message());
    });
    EXPECT_TRUE(waitFor([&] { return first.count.load() == 1 && second.count.load() == 1; }));
    waitFor([] { return false; }, std::chrono::milliseconds(200));
    drainVr();
    EXPECT_EQ(first.count.load(), 1);
    EXPECT_EQ(second.count.load(), 1);
    EXPECT_TRUE(first.onSuiteThread.load());
}

TEST_F(SuitePlayback, PlaysAmrFramesAsTheLibraryDecodesThem)
{
    const auto frames = amrToneFrames(50, MR122);
    const std::vector<uint8_t> stream = amrJoined(frames);
    // Each MR122 frame takes 32 bytes including its header byte, so 50 frames make 1600 bytes.
    ASSERT_EQ(stream.size(), 50u * 32);
    playAndWait([&](dvk_msg_Message* done) {
        EXPECT_EQ(dvk_audio_startVocodedPlayback(0, 1, stream.data(), static_cast<int32_t>(stream.size()), done), 0);
    });
    std::vector<int16_t> expected = amrLibraryDecode(frames);
    // The item is followed by 320 zero samples, which is two frames of silence.
    expected.resize(expected.size() + 320, 0);
    EXPECT_EQ(played(), expected);
}

TEST_F(SuitePlayback, AnUnplayableAmrModeEndsTheItemWithAFillFrame)
{
    std::vector<std::vector<uint8_t>> frames = amrToneFrames(10, MR122);
    const auto other = amrToneFrames(1, MR59);
    // The header byte carries the mode in bits 3 to 6: 0x14 holds 2 there, while the MR122 frames
    // around it start with 0x3C, which holds 7.
    ASSERT_EQ(other[0][0], 0x14);
    std::vector<uint8_t> item = amrJoined(frames);
    item.insert(item.end(), other[0].begin(), other[0].end());
    // These five good frames stand behind the unplayable one and must not be heard: the item ends
    // there and is not resumed.
    const std::vector<uint8_t> more = amrJoined(amrToneFrames(5, MR122));
    item.insert(item.end(), more.begin(), more.end());
    playAndWait([&](dvk_msg_Message* done) {
        dvk_audio_startVocodedPlayback(0, 1, item.data(), static_cast<int32_t>(item.size()), done);
    });
    int32_t fillSize = 0;
    const uint8_t* fill = dvk_audio_fillFrame(1, &fillSize);
    // The fill frame is decoded in one run with the ten frames before it, because an AMR decoder
    // carries state from frame to frame and a separate decode would give other samples.
    frames.emplace_back(fill, fill + fillSize);
    std::vector<int16_t> expected = amrLibraryDecode(frames);
    expected.resize(expected.size() + 320, 0);
    EXPECT_EQ(played(), expected);
}

TEST(SuiteAudioFrames, SizesFramesByTheirFirstByte)
{
    // A size of 0 means the first byte or the type is not playable. Types 5 and 6 give the first
    // byte plus one (10 gives 11, 255 gives 256), while 3 and 4 have a fixed size whatever the
    // byte is.
    const struct {
        dvk_oem_audio_VocoderType type;
        uint8_t first;
        int32_t size;
    } cases[] = {
        {1, 0x3C, 32}, {1, 0x04, 13}, {2, 0x34, 27}, {0, 4, 23}, {0, 6, 0}, {0, 0, 1}, {5, 10, 11},
        {6, 255, 256}, {3, 0, 33}, {4, 9, 65}, {8, 4, 35}, {8, 7, 0}, {9, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dvk_audio_vocoderFrameSize(c.type, c.first), c.size) << c.type << " " << int{c.first};
    // A fill frame has to be readable as a normal frame of its type: the one for type 1 starts
    // with 4, which the table above sizes at 13 bytes.
    const std::pair<dvk_oem_audio_VocoderType, std::vector<uint8_t>> fills[] = {
        {0, {0}}, {1, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {3, std::vector<uint8_t>(33, 0)},
        {4, std::vector<uint8_t>(65, 0)}, {5, {0}}, {8, {0}}};
    for (const auto& [type, frame] : fills) {
        int32_t size = 0;
        const uint8_t* fill = dvk_audio_fillFrame(type, &size);
        EXPECT_EQ(std::vector<uint8_t>(fill, fill + size), frame) << type;
    }
}

// The output callback over a queue built by hand.
struct QueueOf {
    std::vector<dvk_audio_Item> items;
    dvk_audio_Queue queue{};

    // Needs at least one item. The queue and the items keep raw pointers into the vector, so it
    // must not grow or be reassigned after this.
    void link()
    {
        for (size_t i = 0; i + 1 < items.size(); ++i)
            items[i].next = &items[i + 1];
        queue.oldest = queue.current = &items.front();
        queue.newest = &items.back();
    }
    // The frame lengths delivered until the end (or n frames).
    std::vector<int32_t> lengths(int n, std::vector<std::vector<uint8_t>>* frames = nullptr)
    {
        std::vector<int32_t> result;
        for (int i = 0; i < n; ++i) {
            uint8_t buffer[DVK_AUDIO_FRAME_BUFFER];
            int32_t samples = 0;
            int32_t length = 0;
            dvk_audio_outputFrame(&queue, nullptr, buffer, &samples, &length);
            result.push_back(length);
            if (frames != nullptr)
                frames->emplace_back(buffer, buffer + length);
            // A null current means the queue is played out. The length of that last call is
            // already in the result, so a finished queue ends with a 0.
            if (queue.current == nullptr)
                break;
        }
        return result;
    }
};

dvk_audio_Item vocodedItem(dvk_oem_audio_VocoderType type, const std::vector<uint8_t>& data, bool streaming,
                           int32_t lead = 0)
{
    // The item stores pointers to the start and the end of the data, not a copy, so the vector
    // passed in must outlive the queue.
    return dvk_audio_Item{nullptr, 0, 2, type, data.data(), data.data() + data.size(), nullptr, streaming, lead, false};
}

TEST(SuiteAudioOutput, ServesVocodedFramesAndStopsAtABrokenOne)
{
    const std::vector<uint8_t> evrc = {4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                       1, 0xAA, 0xBB, 6, 9};
    QueueOf q;
    q.items = {vocodedItem(0, evrc, false)};
    q.link();
    // The first byte 4 takes 23 bytes and the 1 after them takes 3. The 6 has size 0 for this
    // type, so nothing more is delivered, and the 9 behind it is never taken as a frame. Only the
    // two real frames count towards the time: 2 * 20 = 40 ms.
    EXPECT_EQ(q.lengths(10), (std::vector<int32_t>{23, 3, 0, 0}));
    EXPECT_EQ(q.queue.playbackTime, 40);

    const std::vector<uint8_t> speex = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, 1};
    QueueOf s;
    s.items = {vocodedItem(5, speex, false)};
    s.link();
    // The second frame starts with 3 and so needs 4 bytes, but just 2 are left; a frame cut off by
    // the end of the data is not delivered in part.
    EXPECT_EQ(s.lengths(10), (std::vector<int32_t>{11, 0, 0}));
}

TEST(SuiteAudioOutput, ADryStreamPlaysFillFramesUntilItsLeadIsQueued)
{
    std::vector<uint8_t> first(64, 0);
    first[0] = 0x3C;
    first[32] = 0x3C;
    const std::vector<uint8_t> second = first;
    QueueOf q;
    // The lead of 64 bytes equals two 32-byte frames, exactly what each piece holds, so the second
    // piece alone is enough to start real sound again.
    q.items = {vocodedItem(1, first, true, 64), vocodedItem(1, second, true, 64)};
    q.items.reserve(2);
    // The second piece is not queued yet: play the first, then run dry.
    q.queue.oldest = q.queue.current = q.queue.newest = &q.items[0];
    std::vector<std::vector<uint8_t>> frames;
    // The open stream keeps its current item when it runs dry, so the loop makes all four calls:
    // two real frames, then 13-byte fill frames.
    EXPECT_EQ(q.lengths(4, &frames), (std::vector<int32_t>{32, 32, 13, 13}));
    EXPECT_EQ(frames[2][0], 0x04);
    // More data arrives: the next frame is real again.
    q.items[0].next = &q.items[1];
    q.queue.newest = &q.items[1];
    // The stream is still open after the second piece, so the third call gives a fill frame again
    // and not an end.
    EXPECT_EQ(q.lengths(3), (std::vector<int32_t>{32, 32, 13}));
}

TEST(SuiteAudioDeath, APlainItemBehindAnOpenStreamAsserts)
{
    // Static so that the lambda below can use it without a capture, and so that the bytes stay
    // valid for the player as long as the process runs.
    static const std::vector<uint8_t> frames(32 * 4, 0x3C);
    EXPECT_DEATH(
        {
            prepareAudioRoot();
            runOnVr([] {
                dvk_audio_startStreamingVocodedPlayback(0, 1, 100, frames.data(), 32, nullptr);
                dvk_audio_startVocodedPlayback(0, 1, frames.data(), 32, nullptr);
            });
        },
        "Assertion failed: item->streaming");
}

} // namespace
