// The media capture client against a scripted capture object: the format
// choice, the state table, the pipe, the audio level and the shut-down.
#include "platform/core/wex_root.h"
#include "src/MediaRecorderService.h"
#include "src/QrvLog.h"
#include "src/QrvWorkQueues.h"
#include "tests/support/vr_thread.h"
#include "tests/src/audio_ui_double.h"
#include "tests/src/service_end_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_media_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using State = MediaRecorderService::State;
using ::testing::ElementsAre;

// These tests play the capture service by hand: offered formats, connector calls and the ready and
// capturing flags move the client from initial through loading, ready and priming to capturing.
// Requests go in through the manager's static calls, and counters show when each callback runs,
// which tells a request that is merely remembered from one that has completed. The client lives in
// the manager rather than in the fixture, so the manager is reset around each fixture test and
// between the cases of a table. A disconnect is posted to "UI", so its effects show after that
// queue has run.
std::shared_ptr<media::CaptureFormat> format(const char* mime, uint32_t rate, uint32_t bitrate)
{
    return std::make_shared<media::CaptureFormat>(media::CaptureFormat{bitrate, rate, mime});
}

// Passed as the void* of a manager call, so it must outlive the request. A count, not a flag, so
// that a callback run twice shows.
struct Counter {
    int calls = 0;
    static void bump(void* self) { ++static_cast<Counter*>(self)->calls; }
};

// lstat does not follow links, and any failure of it reads as "not there".
bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class MediaRecorderServiceTest : public ::testing::Test {
protected:
    // One test below removes the /tmp directory, so it is made anew each time; where it already
    // exists, mkdir fails and changes nothing.
    void SetUp() override
    {
        ensureWorkQueues();
        MediaRecorderManager::resetForTesting();
        ::mkdir(wexRootPath("/tmp").c_str(), 0755);
        QrvLog::UIthread::qrvLogRecord.setLevel(WexLogDebug);
        QrvLog::UIthread::qrvLog.setLevel(WexLogTrace);
    }
    // Runs before the fixture's members are destroyed, so the manager is reset while the capture
    // object and the counters its callbacks point to still exist.
    void TearDown() override { MediaRecorderManager::resetForTesting(); }

    // Needs a client made earlier by init() or start(); after shutdownStart() there is none.
    MediaRecorderService& client()
    {
        MediaRecorderService* service = MediaRecorderManager::serviceForTesting();
        EXPECT_NE(service, nullptr);
        return *service;
    }
    int state() { return client().getState(); }
    // The first callback reports that the start request has been dealt with, even when no capture
    // came of it; the second reports that the capture is running.
    void start() { MediaRecorderManager::start(Counter::bump, &startDone, Counter::bump, &started); }

    const std::string pipe = wexRootPath(MediaRecorderService::namedPipeFileName);
    ScriptedMediaCapture capture;
    AudioUiDouble ui;
    LogCapture logs;
    Counter startDone;
    Counter started;
    Counter stopped;
};

// With fallBack set, nothing in offered qualifies: the case expects the fall-back bitrate and
// exactly one warning.
struct FormatCase {
    const char* name;
    media::FormatList offered;
    uint32_t bitrate;
    bool fallBack;
};

TEST_F(MediaRecorderServiceTest, ChoosesTheFirstEightKilohertzWaveFormat)
{
    // In the first case a 16 kHz wave format stands before the match and another 8 kHz one after
    // it, so both the rate check and the order count. In the last, one format has the wrong type
    // and the other the wrong rate; its bitrate of 1 cannot be mistaken for the fall-back's
    // 256000.
    const FormatCase cases[] = {
        {"first 8 kHz wave wins",
         {format("audio/vnd.wave", 16000, 256000), format("audio/vnd.wave", 8000, 128000),
          format("audio/vnd.wave", 8000, 64000)},
         128000, false},
        {"none offered", {}, 256000, true},
        {"no wave at 8 kHz", {format("audio/amr", 8000, 12200), format("audio/vnd.wave", 16000, 1)}, 256000, true},
    };
    int warnings = 0;
    // The lambda captures nothing, so that it converts to GLib's C callback; the count travels as
    // the user pointer. That pointer is to a local, so the handler is removed before the test
    // returns.
    const guint handler = g_log_set_handler(
        "merrowind", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
            if (std::string(message) == "No audio format found! Using fall-back format...")
                ++*static_cast<int*>(count);
        },
        &warnings);
    MediaRecorderManager::init();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        warnings = 0;
        // An empty list still counts as an answer: it loads with the fall-back format, whereas
        // connecting before any list was offered loads nothing, as the next test shows.
        capture.offerFormats(c.offered);
        capture.connector->connected();
        ASSERT_TRUE(capture.loaded);
        EXPECT_EQ(capture.loaded->audioFormat->bitrate, c.bitrate);
        EXPECT_EQ(capture.loaded->audioFormat->sampleRate, 8000u);
        EXPECT_EQ(capture.loaded->audioFormat->mimeType, "audio/vnd.wave");
        EXPECT_EQ(capture.loaded->deviceUri, "voicedialsource:");
        EXPECT_EQ(warnings, c.fallBack ? 1 : 0);
        // The next case needs a new client in its initial state, because connected() loads nothing
        // in a later one. Clearing loaded keeps this case's result from passing for the next
        // one's.
        MediaRecorderManager::resetForTesting();
        capture.loaded.reset();
        MediaRecorderManager::init();
    }
    g_log_remove_handler("merrowind", handler);
}

TEST_F(MediaRecorderServiceTest, ConnectedBeforeTheFormatsLoadsNothing)
{
    MediaRecorderManager::init();
    capture.connector->connected();
    capture.offerFormats({format("audio/vnd.wave", 8000, 128000)});
    // Neither the arrival of the formats nor a not-ready report starts the load; it takes another
    // connected().
    capture.setReady(false);
    EXPECT_EQ(capture.loads, 0);
    EXPECT_EQ(state(), State::STATE_INITIAL);
    capture.connector->connected();
    EXPECT_EQ(capture.loads, 1);
    // The client is now loading, so a further connected() is logged and does not load twice.
    capture.connector->connected();
    EXPECT_TRUE(logs.contains("not in initialize state.  Hmmm...."));
    EXPECT_EQ(capture.loads, 1);
}

TEST_F(MediaRecorderServiceTest, RunsOneCaptureThroughEveryState)
{
    MediaRecorderManager::init();
    capture.offerFormats({format("audio/vnd.wave", 8000, 128000)});
    capture.connector->connected();
    EXPECT_EQ(state(), State::STATE_LOADING);

    start(); // while loading: remembered only
    EXPECT_EQ(capture.starts, 0);
    // Ready picks up the remembered start, so this one report takes the client past the ready
    // state straight to priming.
    capture.setReady(true);
    EXPECT_EQ(state(), State::STATE_CAPTURE_PRIMING);
    EXPECT_EQ(capture.starts, 1);
    EXPECT_EQ(capture.path, pipe);
    EXPECT_FLOAT_EQ(capture.options.maxSeconds, 600.0f);
    // The two limits agree: 128000 bits a second is 16000 bytes, and 600 seconds of that make
    // 9600000 bytes.
    EXPECT_EQ(capture.options.maxBytes, 9600000u);
    // The start request completes at priming already, before the capture is reported as running.
    EXPECT_EQ(startDone.calls, 1);
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Ready and idle again while priming: the capture under way is kept.
    ::unlink(pipe.c_str());
    // A client that took the second ready report for the end of a capture would remove this empty
    // pipe, and the check below would miss it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    capture.setReady(true);
    EXPECT_EQ(capture.starts, 1);
    EXPECT_EQ(startDone.calls, 1);
    EXPECT_EQ(state(), State::STATE_CAPTURE_PRIMING);
    EXPECT_TRUE(exists(pipe));

    capture.setCapturing(true);
    EXPECT_EQ(state(), State::STATE_CAPTURING);
    EXPECT_EQ(started.calls, 1);
    capture.setCapturing(true);
    EXPECT_EQ(started.calls, 1);
    // The text holds the state as a number, so renumbering the State values changes what is
    // expected here.
    EXPECT_TRUE(logs.contains("audioCaptureChanged: m_state = 4 mSornaMediaCapture->getAudioCapture()=1"));

    // The stop is passed on at once, but the state and the callback wait until the capture service
    // reports the end.
    MediaRecorderManager::stop(Counter::bump, &stopped);
    EXPECT_EQ(capture.stops, 1);
    EXPECT_EQ(stopped.calls, 0);
    EXPECT_EQ(state(), State::STATE_CAPTURING);
    capture.setCapturing(false);
    EXPECT_EQ(state(), State::STATE_READY_TO_CAPTURE);
    EXPECT_EQ(stopped.calls, 1);
    EXPECT_FALSE(exists(pipe)); // empty: removed

    // The start request went with the stop.
    capture.setReady(true);
    EXPECT_EQ(capture.starts, 1);
}

TEST_F(MediaRecorderServiceTest, AnEndOfCaptureRemovesOnlyItsOwnPipe)
{
    // The capture service names the path of the capture that ended; an
    // empty file elsewhere is not the client's to remove.
    const std::string other = wexRootPath("/tmp/not-the-pipe");
    MediaRecorderManager::init();
    capture.connectAndLoad();
    start();
    capture.setCapturing(true);
    // Empty, like the pipe that the previous test sees removed, so its size gives the client no
    // reason to spare it.
    ASSERT_TRUE(g_file_set_contents(other.c_str(), "", 0, nullptr));
    capture.path = other;
    capture.setCapturing(false);
    EXPECT_EQ(state(), State::STATE_READY_TO_CAPTURE);
    EXPECT_TRUE(exists(other));
    ::unlink(other.c_str());
}

TEST_F(MediaRecorderServiceTest, StopsCompleteAtOnceWithoutACapture)
{
    MediaRecorderManager::stop(Counter::bump, &stopped); // no client at all
    EXPECT_EQ(stopped.calls, 1);

    MediaRecorderManager::init();
    capture.offerFormats({format("audio/vnd.wave", 8000, 128000)});
    capture.connector->connected();
    start();
    // The start was still waiting for ready, so the stop cancels it: its callback does not run,
    // and the ready report below leaves the client idle.
    MediaRecorderManager::stop(Counter::bump, &stopped);
    EXPECT_EQ(stopped.calls, 2);
    capture.setReady(true);
    EXPECT_EQ(state(), State::STATE_READY_TO_CAPTURE);
    EXPECT_EQ(capture.starts, 0);
    EXPECT_EQ(startDone.calls, 0);

    // Priming: the capture is asked to stop, the callback waits for its end.
    start();
    EXPECT_EQ(state(), State::STATE_CAPTURE_PRIMING);
    MediaRecorderManager::stop(Counter::bump, &stopped);
    EXPECT_EQ(capture.stops, 1);
    EXPECT_EQ(stopped.calls, 2);
    capture.setCapturing(true);
    capture.setCapturing(false);
    EXPECT_EQ(stopped.calls, 3);
}

TEST_F(MediaRecorderServiceTest, AStartWithoutAClientCapturesAtTheFirstReady)
{
    // With no client there, start() creates one and the request waits in it until the capture
    // object is loaded and ready.
    start();
    EXPECT_TRUE(logs.contains("creating new MediaRecorderService"));
    ASSERT_EQ(capture.creations, 1);
    capture.connectAndLoad();
    EXPECT_EQ(capture.starts, 1);
    EXPECT_EQ(startDone.calls, 1);
    EXPECT_EQ(state(), State::STATE_CAPTURE_PRIMING);
    // The manager's own init now finds everything in place.
    MediaRecorderManager::init();
    EXPECT_EQ(capture.creations, 1);
    start();
    EXPECT_TRUE(logs.contains("starting MediaRecorderService"));
}

TEST_F(MediaRecorderServiceTest, APipeThatCannotBeMadeStillCompletesTheStart)
{
    // rmdir succeeds only on an empty directory. With the parent gone, making the pipe fails with
    // errno 2, no such file or directory.
    ASSERT_EQ(::rmdir(wexRootPath("/tmp").c_str()), 0);
    MediaRecorderManager::init();
    capture.connectAndLoad();
    start();
    EXPECT_TRUE(logs.contains("Could not create name pipe errno=2 name=" + pipe));
    // The callback must run on failure too, or a caller blocked on the start would never wake. The
    // client returns to ready instead of staying in priming.
    EXPECT_EQ(startDone.calls, 1);
    EXPECT_EQ(capture.starts, 0);
    EXPECT_EQ(state(), State::STATE_READY_TO_CAPTURE);
}

TEST(MediaRecorderLevel, MapsVuReportsToLevels)
{
    // The first row shows that the peak alone can raise the level while rms is 0. The last two pin
    // an exclusive lower bound: 0.0626 gives 4, 0.0625 itself gives 0.
    const struct {
        double rms, peak;
        uint32_t level;
    } cases[] = {
        {0.0, 0.99, 11}, {0.98, 0.98, 10}, {0.5, 0.5, 7}, {0.2, 0.2, 5}, {0.0, 0.0626, 4}, {0.0, 0.0625, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaRecorderService::levelFromVu(c.rms, c.peak), c.level) << c.rms << " " << c.peak;
}

TEST_F(MediaRecorderServiceTest, SendsTheLevelOnlyWhileCapturing)
{
    MediaRecorderManager::init();
    capture.connectAndLoad();
    capture.setVu(0.5f, 0.5f); // ready: ignored
    start();
    capture.setVu(0.5f, 0.5f); // priming: ignored
    capture.setCapturing(true);
    capture.setVu(0.5f, 0.5f);
    capture.setVu(0.0f, 0.99f);
    // A report without any VU data, made while capturing, adds no level and is not logged as
    // ignored; the two ignored lines come from the ready and priming reports.
    capture.vu.clear();
    capture.report(&media::MediaCaptureV3ChangeListener::vuDataChanged);
    EXPECT_THAT(ui.levels(), ElementsAre(7u, 11u));
    EXPECT_EQ(logs.count("vuDataChanged: ignored"), 2u);
}

TEST(MediaRecorderLevel, ConvertsPercentagesAndLevels)
{
    // The rows fit rounding to the nearest ten and clamping to 0 to 9: 4 gives 0, 5 gives 1, 94
    // gives 9, and 150 is held at 9.
    const std::pair<int, int> tics[] = {{-5, 0}, {4, 0}, {5, 1}, {50, 5}, {94, 9}, {150, 9}};
    for (const auto& [percent, tic] : tics)
        EXPECT_EQ(SCVolumeConvertPercentToTic(percent), tic) << percent;
    // The bars fit twenty times the level, rounded down and clamped to 0 to 20: 0.1875 makes 3.75,
    // so 3, and 0.875 makes 17.5, so 17.
    const struct {
        double level;
        int bars, band;
    } levels[] = {{-0.5, 0, 0}, {0.1875, 3, 1}, {0.5, 10, 3}, {0.875, 17, 4}, {1.0, 20, 5}, {2.0, 20, 5}};
    for (const auto& c : levels) {
        // Neither result can be -1, so an output left unset fails the check.
        int bars = -1;
        int band = -1;
        interpretLevel(c.level, bars, band);
        EXPECT_EQ(bars, c.bars) << c.level;
        EXPECT_EQ(band, c.band) << c.level;
    }
}

// Runs what is already posted to "UI" (a disconnect's report among it).
void drainUi()
{
    bool reached = false;
    // Posting even from "UI" itself puts the flag behind the work already queued; a direct call
    // would set it before that work had run.
    QrvExecuteInUiThread([](void* flag) { *static_cast<bool*>(flag) = true; }, &reached, QRV_THREAD_ALWAYS_POST);
    ASSERT_TRUE(waitFor([&] { return reached; }));
}

// The shut-down callback takes no user pointer, so its count lives at file scope and each test
// that uses it zeroes it first.
int s_doneCalls = 0;
void countDone()
{
    ++s_doneCalls;
}

TEST_F(MediaRecorderServiceTest, ShutsDownAtOnceWithoutAClientAndOnceOnly)
{
    s_doneCalls = 0;
    MediaRecorderManager::shutdownStart(countDone);
    EXPECT_EQ(s_doneCalls, 1);
    MediaRecorderManager::shutdownStart(countDone);
    EXPECT_EQ(s_doneCalls, 1);
    EXPECT_TRUE(logs.contains("shutdownStart: already called.  Ignoring."));
}

TEST_F(MediaRecorderServiceTest, ShutsDownAClientAfterTheLibraryDisconnects)
{
    s_doneCalls = 0;
    MediaRecorderManager::init();
    capture.connectAndLoad();
    // Keeps the connector alive after the client lets go of it, so that the disconnect can still
    // be reported.
    std::shared_ptr<media::SornaConnector> connector = capture.connector;
    MediaRecorderManager::shutdownStart(countDone);
    EXPECT_EQ(capture.shutdowns, 1);
    EXPECT_EQ(MediaRecorderManager::serviceForTesting(), nullptr);
    EXPECT_EQ(capture.object, nullptr); // released with the client
    EXPECT_EQ(s_doneCalls, 0);
    connector->disconnected(); // always posted
    EXPECT_EQ(s_doneCalls, 0);
    EXPECT_TRUE(waitFor([] { return s_doneCalls == 1; }));
    // A library that reports its disconnect twice completes it once.
    connector->disconnected();
    drainUi();
    EXPECT_EQ(s_doneCalls, 1);
    MediaRecorderManager::stop(Counter::bump, &stopped);
    EXPECT_EQ(stopped.calls, 1);
}

// The capture service goes away mid-session (it crashed, or its bus
// connection dropped) with a caller waiting for it: the recorder thread
// blocks until its start or stop completes, and the shut-down waits for a
// disconnect that no longer comes. The session would then listen to nothing
// until its dialog gave up: it ends at once, with the user told.
struct VanishCase {
    const char* name;
    bool starts;                              // a start is asked for first
    void (*then)(ScriptedMediaCapture&);      // where the capture stands
    bool stops;                               // then a stop is asked for
};

TEST_F(MediaRecorderServiceTest, ACaptureServiceThatGoesAwayLeavesNobodyWaiting)
{
    const VanishCase cases[] = {
        {"a start waiting for ready", true,
         [](ScriptedMediaCapture& c) {
             c.offerFormats({format("audio/vnd.wave", 8000, 128000)});
             c.connector->connected();
         },
         false},
        {"a stop waiting for the capture's end", true,
         [](ScriptedMediaCapture& c) {
             c.connectAndLoad();
             c.setCapturing(true);
         },
         true},
        {"nothing under way", false, [](ScriptedMediaCapture& c) { c.connectAndLoad(); }, false},
    };
    for (const VanishCase& c : cases) {
        SCOPED_TRACE(c.name);
        MediaRecorderManager::resetForTesting();
        startDone = {};
        stopped = {};
        s_doneCalls = 0;
        // Made anew for each case, so its counts start from zero.
        ServiceEndDouble end;
        MediaRecorderManager::init();
        // Asked for before the service connects, so in the first case it is still waiting when the
        // service goes away.
        if (c.starts)
            start();
        c.then(capture);
        if (c.stops)
            MediaRecorderManager::stop(Counter::bump, &stopped);
        // Where a stop follows, the capture was already running, so its start has completed; in
        // the first case the start is still pending.
        ASSERT_EQ(startDone.calls, c.starts && c.stops ? 1 : 0);
        ASSERT_EQ(stopped.calls, 0);
        std::shared_ptr<media::SornaConnector> connector = capture.connector;
        connector->disconnected();
        drainUi();
        // The disconnect completes the pending start of the first case, and does not run the
        // second case's completed one again.
        EXPECT_EQ(startDone.calls, c.starts ? 1 : 0);
        EXPECT_EQ(stopped.calls, c.stops ? 1 : 0);
        EXPECT_TRUE(logs.contains("the capture service went away"));
        EXPECT_EQ(end.closings, 1);
        EXPECT_EQ(end.shutdowns, 0);
        // The next listening and its stop complete without the service.
        start();
        EXPECT_EQ(startDone.calls, c.starts ? 2 : 1);
        MediaRecorderManager::stop(Counter::bump, &stopped);
        EXPECT_EQ(stopped.calls, c.stops ? 2 : 1);
        // The shut-down ends without a disconnect.
        MediaRecorderManager::shutdownStart(countDone);
        drainUi();
        EXPECT_EQ(s_doneCalls, 1);
        // The session was closed when the service went away; the shut-down must not close it a
        // second time.
        EXPECT_EQ(end.closings, 1);
    }
}

} // namespace
