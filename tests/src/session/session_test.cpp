// Whole sessions: the application runs in this process on a private bus,
// as the merrowind program does, and is called by a second service of this
// process. The bring-up's later steps and the audio machinery are doubles.
#include "oem/dvk_oem_mem.h"
#include "oem/dvk_oem_phonebook.h"
#include "src/QrvContactsQuerySizeGetter.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvServiceEnd.h"
#include "src/UIServiceHandler.h"
#include "tests/src/loop_util.h"
#include "tests/src/session/session_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// ---- background update ------------------------------------------------------------

TEST_F(Session, SyncDoneBringsTheSuiteUpThenShutsDownWithoutChirp)
{
    sendWhenRunning("syncDone");
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(doubles.events.list(),
              (std::vector<std::string>{"language identify", "counts start", "board type", "last call",
                                        "suite create", "recorder stop on VR", "player stop graceful on VR",
                                        "capture shutdown on UI", "audio cancel"}));
    for (const char* step : {"> languageSettingIdentified", "> watermarksSynced", "> loadLanguage",
                             "> boardTypeSettingRead", "> outgoingCallGetterdone", "initializing dravik...",
                             "dvk_app_create() done", "Dravik done starting!", "doDownChirpAndExitUI: entered",
                             "S_shutdownStart: entered", "stopRecorder: entered",
                             "S_shutdownRecorderStopDoneCbUIThread: entered", "S_finalShutDownWrapper: entered",
                             "merrowind stopped."})
        EXPECT_TRUE(log.contains(step)) << step;
    EXPECT_FALSE(log.contains("DownChirpAndExitPimpl"));
    EXPECT_FALSE(log.contains("calling dvk_app_startCmdRecog()"));
}

TEST_F(Session, StopDuringABackgroundUpdateShutsDownAtOnceWithoutChirp)
{
    // The suite is still rebuilding its grammars.
    doubles.suite.answers = {6};
    sendWhenRunning("syncDone");
    when([this] { return doubles.suite.delivered == 1; }, [this] { send("stopVoiceCommand"); });
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("doDownChirpAndExitUI: entered"));
    EXPECT_FALSE(log.contains("DownChirpAndExitPimpl"));
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

// A contact update that cannot build its grammar ends with a failure
// status, whichever step fails; the log says why.
TEST_F(Session, ASuiteThatCannotStartFailsTheContactUpdate)
{
    doubles.suite.answers = {4};  // out of memory
    sendWhenRunning("syncDone");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the contact update failed: ERROR: No memory"));
    EXPECT_FALSE(log.contains("DownChirpAndExitPimpl"));
}

TEST_F(Session, AContactUpdateThatNeverFinishesFailsWhenTheWatchdogEndsIt)
{
    doubles.suite.answers = {6};  // still building, and never done
    sendWhenRunning("syncDone");
    when([this] { return doubles.suite.delivered == 1; }, [] {
        QrvWatchdog::setIntervalForTesting(300);
        QrvWatchdog::iAmAlive();
    });
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("no sign of life"));
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the contact update failed: a step never answered"));
}

// ---- foreground sessions ----------------------------------------------------------

TEST_F(Session, StopPlaysTheInstalledChirpThenStopsInOrder)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.recorder.running = true;
    doubles.player.running = true;
    doubles.player.playMs = 50;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this] { send("stopVoiceCommand"); });
    EXPECT_EQ(runService(), 0);

    const std::vector<std::string> seen = doubles.events.list();
    const std::vector<std::string> bringup{"counts start", "board type", "last call", "audio activate",
                                           "audio subscribe", "ui launch 2", "suite create",
                                           "suite start recognition"};
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + static_cast<long>(bringup.size())), bringup);
    // The chirp: what played stops, the chirp starts, the shut-down follows.
    std::vector<std::string> ending{"player stop at once on UI", "player start on UI"};
    ending.insert(ending.end(), kStopChain.begin(), kStopChain.end());
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(bringup.size()), seen.end()), ending);

    EXPECT_EQ(doubles.player.playedBytes(), chirpBytes());
    EXPECT_TRUE(log.contains("QrvLogVR", WexLogError, "stopRecorder: recorder is running."));
    EXPECT_TRUE(log.contains("QrvLogVR", WexLogWarning, "stopRecorder: player is running."));
    EXPECT_TRUE(log.contains("~DownChirpAndExitPimpl"));
    EXPECT_FALSE(log.contains("did not finish"));
}


// Sessions played through the real recorder and player fronts, the playback
// worker and the desktop's "voicedial" device.
class RealAudioSession : public Session {
protected:
    // A foreground session stopped as soon as it recognises; the contents
    // of what the name names below the root ("" when it cannot be read).
    std::string stopThenRead(const std::string& path)
    {
        QrvRecorderControl::set(nullptr);
        QrvPlayerControl::set(nullptr);
        g_setenv("VOICEDIAL_OUT", wexRootPath("/voicedial.raw").c_str(), TRUE);
        uiSubscribesWhenLaunched();
        doubles.language.known = true;
        sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
        when(recognising(), [this] { send("stopVoiceCommand"); });
        EXPECT_EQ(runService(), 0);
        gchar* contents = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
            return "";
        std::string bytes(contents, length);
        g_free(contents);
        return bytes;
    }
};

TEST_F(RealAudioSession, AForegroundStopPlaysTheChirpIntoTheSoundDevice)
{
    EXPECT_EQ(stopThenRead(wexRootPath("/voicedial.raw")), chirpBytes());
    EXPECT_TRUE(log.contains("~DownChirpAndExitPimpl"));
}

TEST_F(RealAudioSession, APlaybackDumpMakesTheDataDirectoryNothingElseMade)
{
    // Dumps are on (every logger at trace); nothing has made the writable
    // data directory yet.
    ASSERT_EQ(g_remove(QrvFileSystem::makeFullPathname1("downchirp.bin").c_str()), 0);
    ASSERT_EQ(g_rmdir(QrvFileSystem::makeFullPathname1("").c_str()), 0);
    EXPECT_EQ(stopThenRead(QrvFileSystem::makeFullPathname1("000PlayWorker.pcm")), chirpBytes());
    EXPECT_FALSE(log.contains("Cannot open file"));
    struct stat st {};
    ASSERT_EQ(::stat(QrvFileSystem::makeFullPathname1("").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Session, AHangingChirpEndsTheProcessAfterItsTimeoutWithoutTheStopChain)
{
    static constexpr int kTimeout = 400;  // the real 10,000 ms scaled down
    DownChirpAndExit::setTimeoutForTesting(kTimeout);
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.player.hang = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    std::unique_ptr<LaterTimer> chirpTime;
    when(recognising(), [this, &chirpTime] {
        // Armed before the stop reaches the service, so before the chirp's
        // timeout: due no later, it comes first unless the timeout is early.
        chirpTime = std::make_unique<LaterTimer>(kTimeout, [this] { doubles.events.add("chirp time"); });
        send("stopVoiceCommand");
    });
    EXPECT_EQ(runService(), 0);

    EXPECT_EQ(doubles.events.count("player start on UI"), 1);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogWarning, "the closing chirp did not finish in 400 ms"));
    // Only the final step ran, once the chirp had had its time.
    EXPECT_EQ(doubles.events.only(kStopChain), std::vector<std::string>{"audio cancel"});
    EXPECT_EQ(doubles.events.only({"chirp time", "audio cancel"}),
              (std::vector<std::string>{"chirp time", "audio cancel"}));
}

// A session whose bring-up waits for a step that never answers is ended by
// the watchdog, its period counted from the last sign of life (the real
// 15,000 ms scaled down), with the chirp. The session the user asked for
// never began: the launcher is told it failed.
struct StallCase {
    const char* title;
    AudioRoutingDouble::Mode audio;
    bool uiSubscribes;
    const char* stalledAt;  // the step that never answers
};

class StalledBringUp : public Session, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledBringUp, EndsByTheWatchdogAsAFailure)
{
    const StallCase c = GetParam();
    doubles.audio.mode = c.audio;
    if (c.uiSubscribes)
        uiSubscribesWhenLaunched();
    doubles.suite.answers = {6};  // still starting, and never done
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(seen(c.stalledAt), [] {
        QrvWatchdog::setIntervalForTesting(300);
        QrvWatchdog::iAmAlive();
    });
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("no sign of life"));
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the session never started: a step never answered"));
    EXPECT_EQ(doubles.events.count("suite start recognition"), 0);
    EXPECT_EQ(doubles.events.count("player start on UI"), 1);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

INSTANTIATE_TEST_SUITE_P(Session, StalledBringUp,
                         ::testing::Values(StallCase{"TheAudioRouting", AudioRoutingDouble::SILENT, false,
                                                     "audio activate"},
                                           StallCase{"TheUisLaunch", AudioRoutingDouble::ANSWER, false, "ui launch 2"},
                                           StallCase{"TheSuitesStart", AudioRoutingDouble::ANSWER, true,
                                                     "suite create"}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.title; });

TEST_F(Session, StopThenWatchdogPlaysOnceAndShutsDownOnce)
{
    doubles.audio.mode = AudioRoutingDouble::SILENT;
    doubles.player.hang = true;
    doubles.player.bufferSamples = 100;  // a player that asks for less than 160 at a time
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    sendWhenRunning("stopVoiceCommand");
    // The watchdog expires while the chirp still sounds; the chirp ends once
    // the second closing request has come and gone.
    when(seen("player start on UI"), [] {
        QrvWatchdog::setIntervalForTesting(1);
        QrvWatchdog::iAmAlive();
    });
    when([this] { return log.count("doDownChirpAndExitUI: entered") == 2; }, [this] {
        QrvWatchdog::setIntervalForTesting(QrvWatchdog::kIntervalMs);  // the shut-down's guard
        doubles.player.finish();
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("no sign of life"));
    EXPECT_EQ(log.count("doDownChirpAndExitUI: entered"), 2u);
    EXPECT_EQ(doubles.player.playedBytes(), chirpBytes());
    EXPECT_EQ(doubles.events.count("player start on UI"), 1);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
    EXPECT_EQ(log.count("S_shutdownStart: entered"), 1u);
}

TEST_F(Session, StopDuringTheBringUpStartsNothingMore)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.audio.mode = AudioRoutingDouble::HOLD_STATUS;
    doubles.player.hang = true;  // the chirp still sounds when the status comes
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(seen("audio subscribe"), [this] { send("stopVoiceCommand"); });
    when(seen("player start on UI"), [this] {
        AudioRoutingDouble::sendStatus();
        doubles.player.finish();
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(doubles.events.count("player start on UI"), 1);
    EXPECT_TRUE(log.contains("startUI: the session is ending.  Nothing more starts."));
    EXPECT_EQ(doubles.events.count("ui launch 2"), 0);
    EXPECT_EQ(doubles.events.count("suite create"), 0);
    EXPECT_EQ(log.count("S_shutdownStart: entered"), 1u);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

// A stop while the bring-up still reads the phone: the audio routing is not
// switched to voice command for a session that is closing. Switched under
// the closing chirp, its first status would start the capture as the stop
// chain ends it, and an answer that came after the end would leave the
// routing so, with no subscription left for the shut-down to cancel.
TEST_F(Session, StopBeforeTheAudioStepActivatesNoAudioRouting)
{
    doubles.language.hold = true;
    doubles.player.hang = true;  // the chirp sounds until the bring-up has gone on
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(seen("language identify"), [this] { send("stopVoiceCommand"); });
    when(seen("player start on UI"), [] { QrvBringUp::languageSettingIdentifiedStatic(); });
    when(seen("last call"), [this] { doubles.player.finish(); });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(doubles.events.count("last call"), 1);
    EXPECT_EQ(doubles.events.count("audio activate"), 0);
    EXPECT_EQ(log.count("S_shutdownStart: entered"), 1u);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

TEST_F(Session, AStopStepThatNeverCompletesEndsWhenTheWatchdogExpires)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.recorder.hang = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this] { send("stopVoiceCommand"); });
    // The chirp's guard is gone once it has played; the watchdog (the real
    // 15,000 ms scaled down) is all that is left.
    when(seen("recorder stop on VR"), [] {
        QrvWatchdog::setIntervalForTesting(300);
        QrvWatchdog::iAmAlive();
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the shut-down did not finish.  Stopping now."));
    EXPECT_EQ(doubles.events.count("player start on UI"), 1);
    // Only the final step ran after the stuck recorder.
    EXPECT_EQ(doubles.events.only(kStopChain), (std::vector<std::string>{"recorder stop on VR", "audio cancel"}));
}

TEST_F(Session, AWatchdogExpiryDuringTheChirpStillGuardsTheStopChain)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.player.hang = true;
    doubles.recorder.hang = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this] { send("stopVoiceCommand"); });
    when(seen("player start on UI"), [] {
        QrvWatchdog::setIntervalForTesting(1);
        QrvWatchdog::iAmAlive();
    });
    // The watchdog has fired during the chirp; the stop chain after it sticks.
    when([this] { return log.count("doDownChirpAndExitUI: entered") == 2; }, [this] {
        QrvWatchdog::setIntervalForTesting(300);
        doubles.player.finish();
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the shut-down did not finish.  Stopping now."));
    EXPECT_EQ(doubles.events.only(kStopChain), (std::vector<std::string>{"recorder stop on VR", "audio cancel"}));
}

TEST_F(Session, MissingLanguagePackEndsWithoutChirpOrAudio)
{
    doubles.language.known = true;
    doubles.packs.installed = false;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "watermarksSynced: language pack unavailable.  Exiting"));
    EXPECT_EQ(doubles.events.count("counts forget voice data"), 1);
    EXPECT_EQ(doubles.events.count("audio activate"), 0);
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

TEST_F(Session, MissingChirpFileShutsDownAtOnce)
{
    ASSERT_EQ(g_unlink(QrvFileSystem::makeFullPathname0("downchirp.bin").c_str()), 0);
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this] { send("stopVoiceCommand"); });
    // The chirp's 10 s guard is longer than the service is given here.
    EXPECT_EQ(runService(), 0);
    const std::string path = QrvFileSystem::makeFullPathname0("downchirp.bin");
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "Cannot open file " + path));
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
    EXPECT_FALSE(log.contains("did not finish"));
    // The whole stop chain ran: the shut-down was started, not the timeout's final step.
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

// The session can never listen: it ends at once, and its status tells the
// launcher it failed.
TEST_F(Session, AudioThatCannotBeActivatedShutsDownFailed)
{
    doubles.language.known = true;
    doubles.audio.mode = AudioRoutingDouble::SEND_FAILS;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "Audio start failure.  Exiting..."));
    EXPECT_EQ(doubles.events.count("ui launch 2"), 0);
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

// A suite that refuses its creation at once ends the session as one whose
// creation failed later does: the process's status tells its launcher that
// the session never began, or that the contact update built nothing.
TEST_F(Session, ASuiteThatRefusesItsCreationEndsTheSessionFailed)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.suite.answers.clear();
    doubles.suite.createResult = 1;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "failure starting Dravik"));
    EXPECT_FALSE(log.contains("dvk_app_create() done"));
    EXPECT_EQ(doubles.events.count("player start on UI"), 1);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

TEST_F(Session, ASuiteThatRefusesItsCreationFailsTheContactUpdate)
{
    doubles.suite.answers.clear();
    doubles.suite.createResult = 1;
    sendWhenRunning("syncDone");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the contact update failed: failure starting Dravik"));
    EXPECT_FALSE(log.contains("DownChirpAndExitPimpl"));
}

// ---- a call ends the session --------------------------------------------------------

TEST_F(Session, ACallLaunchLeavesEvenThoughTheServiceExitsAtOnce)
{
    SimProcess sim;
    GDBusConnection* bus = connectToBus();
    ASSERT_TRUE(waitForName(bus, "com.orvel.applicationManager"));
    g_object_unref(bus);
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [] { DvkOemUI::notifyCallCmd("5550100"); });
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("notifyCallCmd_UIthread: call initiated.  Shutting down normally."));
    const long at = sim.waitLine(R"("method":"launch")");
    ASSERT_GE(at, 0);
    EXPECT_EQ(sim.lines[static_cast<size_t>(at)],
              R"({"method":"launch","params":{"id":"com.orvel.app.phone","params":{"number":"5550100"}}})");
    // The shut-down without a chirp.
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

// A call or a message the suite completes on "VR" while a closing is asked
// for, in either order: the closing's step and the hand-over both run on
// "UI" later, and the session ends with its one chirp and nothing launched.
// "UI" is held until both have happened on "VR", so the order is the case's.
struct HandOverCase {
    const char* name;
    bool closingFirst;
    void (*complete)();
    const char* handedOver;  // logged when the launch goes out
};

const dvk_ucs2_Char* ucs2(const char16_t* text)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(text);
}

void completeCall()
{
    dvkCallbacks.notifyCallCmd(ucs2(u"Ann"), ucs2(u"Mobile"), ucs2(u"5550100"), nullptr);
}

void completeSend()
{
    dvkCallbacks.notifySendCmd(ucs2(u"Ann"), ucs2(u"Mobile"), ucs2(u"5550100"), nullptr, 0, nullptr);
}

class HandOverDuringClosing : public Session, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOverDuringClosing, EndsWithOneChirpAndNoLaunch)
{
    struct OnVr {
        const HandOverCase* c;
        std::promise<void> done;
    };
    static OnVr onVr;
    onVr = OnVr{&GetParam(), {}};
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [] {
        std::future<void> done = onVr.done.get_future();
        QrvExecuteInVrThread(
            [](void*) {
                if (onVr.c->closingFirst)
                    QrvServiceEnd::get().closingSequence();
                onVr.c->complete();
                if (!onVr.c->closingFirst)
                    QrvServiceEnd::get().closingSequence();
                onVr.done.set_value();
            },
            nullptr, QRV_THREAD_ALWAYS_POST);
        done.wait();
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(doubles.events.count("player start on UI"), 1) << "the session's end without its one chirp";
    EXPECT_EQ(doubles.player.playedBytes(), chirpBytes());
    EXPECT_FALSE(log.contains(GetParam().handedOver));
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

INSTANTIATE_TEST_SUITE_P(
    Session, HandOverDuringClosing,
    ::testing::Values(HandOverCase{"CallAfterTheClosing", true, completeCall, "call initiated"},
                      HandOverCase{"CallBeforeTheClosing", false, completeCall, "call initiated"},
                      HandOverCase{"SendAfterTheClosing", true, completeSend, "message handed over"},
                      HandOverCase{"SendBeforeTheClosing", false, completeSend, "message handed over"}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

// A call or a message the suite completes but no application gets (the bus
// refuses its launch: a payload past the bus's size limit, or not UTF-8; a
// number without a digit; no memory for the number) is not placed or sent:
// the session ends as a failed one, with its chirp and a failure status,
// never as handed over.
struct NotHandedOverCase {
    const char* name;
    void (*complete)();
    const char* why;         // the error logged
    const char* handedOver;  // logged when the launch goes out
};

// More digits than one bus message carries.
std::u16string tooLongForTheBus()
{
    return std::u16string(1024 * 1024 + 1, u'5');
}

class NotHandedOver : public Session, public ::testing::WithParamInterface<NotHandedOverCase> {};

TEST_P(NotHandedOver, EndsTheSessionFailedWithItsChirp)
{
    static const NotHandedOverCase* c;
    c = &GetParam();
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [] { QrvExecuteInVrThread([](void*) { c->complete(); }, nullptr, QRV_THREAD_ALWAYS_POST); });
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains(c->why));
    EXPECT_FALSE(log.contains(c->handedOver));
    EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
    EXPECT_EQ(doubles.events.count("player start on UI"), 1) << "the session's end without its chirp";
    EXPECT_EQ(doubles.player.playedBytes(), chirpBytes());
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

INSTANTIATE_TEST_SUITE_P(
    Session, NotHandedOver,
    ::testing::Values(
        NotHandedOverCase{"CallTooLongForTheBus",
                          [] {
                              const std::u16string number = tooLongForTheBus();
                              dvkCallbacks.notifyCallCmd(ucs2(u"Ann"), ucs2(u"Mobile"), ucs2(number.c_str()), nullptr);
                          },
                          "launch not sent", "call initiated"},
        NotHandedOverCase{"CallNotInUtf8", [] { DvkOemUI::notifyCallCmd("555\xff" "0100"); }, "launch not sent",
                          "call initiated"},
        NotHandedOverCase{"MessageTooLongForTheBus",
                          [] {
                              const std::u16string number = tooLongForTheBus();
                              dvkCallbacks.notifySendCmd(ucs2(u"Ann"), ucs2(u"Mobile"), ucs2(number.c_str()), nullptr,
                                                         0, nullptr);
                          },
                          "launch not sent", "message handed over"},
        NotHandedOverCase{"CallWithoutADigit", [] { DvkOemUI::notifyCallCmd("Ann"); }, "no digit in the number",
                          "call initiated"},
        NotHandedOverCase{"CallWithoutMemoryForTheNumber",
                          [] {
                              dvk_oem_mem_failOnceOnThisThread(0);
                              DvkOemUI::notifyCallCmd("5550100");
                              dvk_oem_mem_failOnceOnThisThread(-1);
                          },
                          "no memory for the number", "call initiated"}),
    [](const ::testing::TestParamInfo<NotHandedOverCase>& info) { return std::string(info.param.name); });

// ---- the platform's own steps ---------------------------------------------------------

TEST_F(PlatformSession, StartReadsThePhoneAndLaunchesTheUi)
{
    auto sim = startSim(R"({"locale":{"languageCode":"en","countryCode":"ca"},"enableVoiceCommand":true})");
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this] { send("stopVoiceCommand"); });
    EXPECT_EQ(runService(), 0);

    EXPECT_TRUE(log.contains("found language enca (enus) (5)"));
    EXPECT_EQ(QrvSettings::getBoardType().str(), "desktop");
    const QrvSettings::OutgoingCall& call = QrvSettings::getLastOutgoingCall();
    EXPECT_EQ(call.name.str() + "/" + call.addr.str() + "/" + call.personAddressType.str(),
              "Carl Jensen/6505550142/WORK");
    EXPECT_EQ(linesWith(*sim, R"("method":"voiceCommand/)"),
              (std::vector<std::string>{R"({"method":"voiceCommand/control","params":{"active":true}})",
                                        R"({"method":"voiceCommand/status","params":{"subscribe":true}})"}));
    EXPECT_EQ(doubles.events.count("capture init on UI"), 1);
    EXPECT_EQ(linesWith(*sim, R"("method":"launch")"),
              std::vector<std::string>{R"({"method":"launch","params":{"id":"com.orvel.app.phone",)"
                                       R"("params":{"action":"voicecommand","reason":"session start"}}})"});
    EXPECT_EQ(doubles.events.count("suite start recognition"), 1);
}

TEST_F(PlatformSession, VoiceCommandDisabledShutsDownAtOnce)
{
    auto sim = startSim(R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":false})");
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);
    EXPECT_FALSE(log.contains("found language"));
    EXPECT_EQ(doubles.events.count("counts start"), 0);
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
    EXPECT_TRUE(linesWith(*sim, "voiceCommand").empty());
}

TEST_F(PlatformSession, ALocaleThatCannotBeReadEndsTheContactUpdateAtOnceWithAFailure)
{
    auto sim = startSim();
    sim->send("prefs-fail");
    sendWhenRunning("syncDone");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the contact update failed: the locale could not be read"));
    EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
    EXPECT_EQ(doubles.events.count("suite create"), 0);
}

// A session whose preferences cannot be read has no language, so no suite
// and no user interface: it ends at once, with a failure status and without
// the closing chirp or any audio request, as a session without a language
// pack does, instead of leaving the user with nothing until the watchdog.
TEST_F(PlatformSession, ALocaleThatCannotBeReadEndsTheSessionAtOnceWithAFailure)
{
    auto sim = startSim();
    sim->send("prefs-fail");
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the session cannot start: the locale could not be read"));
    EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
    EXPECT_EQ(doubles.events.count("suite create"), 0);
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
    EXPECT_TRUE(linesWith(*sim, "voiceCommand").empty());
    EXPECT_TRUE(linesWith(*sim, R"("method":"launch")").empty());
}

// A contact update whose preferences carry no usable locale, or whose
// request for them cannot even be sent, builds nothing: it ends at once with
// a failure status, as one whose preferences cannot be read. One session per
// process: a test per case.
class UpdateWithoutLocale : public PlatformSession {
protected:
    void expectFailsAtOnce(const std::string& preferences)
    {
        auto sim = startSim(preferences);
        sendWhenRunning("syncDone");
        EXPECT_NE(runService(), 0);
        EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the contact update failed: the locale could not be read"));
        EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
        EXPECT_EQ(doubles.events.count("suite create"), 0);
    }
};

TEST_F(UpdateWithoutLocale, ThePreferencesHaveNoLocale)
{
    expectFailsAtOnce(R"({"enableVoiceCommand":true})");
}

TEST_F(UpdateWithoutLocale, TheLocaleHasNoCountry)
{
    expectFailsAtOnce(R"({"locale":{"languageCode":"en"},"enableVoiceCommand":true})");
}

TEST_F(UpdateWithoutLocale, ThePreferencesCannotBeAskedFor)
{
    struct Unsendable : QrvLanguageStep {
        bool languageKnown() override { return false; }
        void identify(WexService*) override { QrvLangSettingGetter::init(nullptr); }
    } step;
    QrvLanguageStep::set(&step);
    expectFailsAtOnce("");
    QrvLanguageStep::set(nullptr);
}

TEST_F(PlatformSession, ABoardTypeErrorLetsTheSessionStart)
{
    auto sim = startSim();
    sim->send("board-fail");
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this] { send("stopVoiceCommand"); });
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("Result: err="));
    EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
    EXPECT_EQ(linesWith(*sim, R"("method":"voiceCommand/control")").size(), 1u);
    EXPECT_EQ(doubles.events.count("suite create"), 1);
    EXPECT_EQ(doubles.events.count("suite start recognition"), 1);
}

// ---- contacts: the update decision and the voice data's watermark ------------------------

class ContactsSession : public PlatformSession {
protected:
    void SetUp() override
    {
        PlatformSession::SetUp();
        QrvContactCountsStep::set(nullptr);
    }

    static std::string builtIn(const char* kind)
    {
        gchar* text = nullptr;
        gsize size = 0;
        EXPECT_TRUE(g_file_get_contents((std::string(SimDbDataDir) + kind).c_str(), &text, &size, nullptr));
        std::string out(text != nullptr ? text : "", size);
        g_free(text);
        return out;
    }

    // The suite's full update, through the phonebook provider on "VR": it
    // walks the book, stores its voice data, and the provider records the
    // update.
    void fullUpdateWhenTheSuiteIsCreated()
    {
        when(seen("suite create"), [] {
            QrvExecuteInVrThread(
                [](void*) {
                    EXPECT_EQ(dvk_oem_pbook_fullUpdateRequired(), 1);
                    for (auto it = dvk_oem_pbook_getFirstContact(); it != nullptr;
                         it = dvk_oem_pbook_getNextContact(it)) {
                        dvk_oem_pbook_Entry entry{};
                        dvk_oem_pbook_getContactNameEntry(it, &entry);
                    }
                    writeFile(QrvFileSystem::makeFullPathname1("dvk_voc_enus.dat"), "voice");
                    dvk_oem_pbook_resetFullUpdateRequired();
                },
                nullptr, QRV_THREAD_ALWAYS_POST);
        });
    }

    // The next start's update decision (the stored watermark, the changes
    // counted since), as a new process makes it against the same database.
    std::vector<std::pair<long long, long long>> nextStartDecision()
    {
        struct NextStart : QrvContactsQuerySizeGetter {
            explicit NextStart(WexService* service) : QrvContactsQuerySizeGetter(service) { start(); }
            void getterDone(long long previous, long long newCount) override
            {
                done.emplace_back(previous, newCount);
            }
            std::vector<std::pair<long long, long long>> done;
        };
        QrvSettings::setBackgroundProcessingFlag(false);
        QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
        QrVoiceCmdServiceApp app;
        EXPECT_EQ(app.open(), WexErrNone);
        NextStart next(QrVoiceCmdServiceApp::getSornaService());
        EXPECT_TRUE(runUntil([&] { return !next.done.empty(); }));
        app.close();
        return next.done;
    }

    // The built-in persons (p1 to p9 at revisions 1 to 9), their deleted
    // one deleted at revision `deletedAt`.
    static std::string personsDeletedAt(long long deletedAt)
    {
        std::string persons = builtIn("/com.orvel.person_1.json");
        const std::string deleted = R"("_id": "p10", "_rev": 10, "_del": true)";
        const size_t at = persons.find(deleted);
        EXPECT_NE(at, std::string::npos) << "the built-in persons have no deleted person";
        if (at != std::string::npos)
            persons.replace(at, deleted.size(),
                            R"("_id": "p10", "_rev": )" + std::to_string(deletedAt) + R"(, "_del": true)");
        return persons;
    }

    // A database directory: the persons (the built-in ones when empty) and
    // calls, and the service's record with `watermark` (none when negative).
    void writeData(long long watermark, const std::string& persons = {})
    {
        m_data.writeFile("/com.orvel.person_1.json", persons.empty() ? builtIn("/com.orvel.person_1.json") : persons);
        m_data.writeFile("/com.orvel.phonecall_1.json", builtIn("/com.orvel.phonecall_1.json"));
        if (watermark >= 0)
            m_data.writeFile("/com.orvel.merrowind_1.json",
                             R"({"kind": {"id": "com.orvel.merrowind:1", "owner": "com.orvel.merrowind"}, "records": [)"
                             R"({"_id": "m1", "_rev": 1, "_kind": "com.orvel.merrowind:1", )"
                             R"("recognizer_version": "20110107.1.16", "rev_watermark": )" +
                                 std::to_string(watermark) + "}]}");
    }

    void writeVoiceData() { writeFile(QrvFileSystem::makeFullPathname1("dvk_voc_enus.dat"), "voice"); }

    std::vector<const char*> dataArgs() { return {"--data", m_data.path().c_str()}; }

    // Once the suite has answered, "VR" stores the watermark of a walk of
    // the built-in book, 9, and the session closes. The record covers the
    // book's last change, p10's deletion at 10, too: the walk reads no
    // deleted person.
    void writeWatermarkNineThenExitOnceTheSuiteAnswers()
    {
        when([this] { return doubles.suite.delivered == 1; }, [] {
            QrvExecuteInVrThread(
                [](void*) {
                    QrvMetaDbInfo::updateMetaDbInfoWatermark(9);
                    QrvMetaDbInfo::writeMetaDbInfoFile();
                    DownChirpAndExit::doDownChirpAndExit();
                },
                nullptr, QRV_THREAD_ALWAYS_POST);
        });
    }

    // The service kind's records as the sim last wrote them back; false while
    // there is no such file or it does not parse.
    bool storedRecords(WexObject& records)
    {
        gchar* text = nullptr;
        if (!g_file_get_contents(m_data.at("/com.orvel.merrowind_1.json").c_str(), &text, nullptr, nullptr))
            return false;
        WexObject kind;
        records = WexObject();
        const bool parsed = WexObject::parse(text, kind) == WexErrNone && kind.get("records", records) == WexErrNone;
        g_free(text);
        return parsed;
    }

    // The stored records not marked deleted, and how many there are in all.
    std::vector<WexObject> liveRecords(size_t& all)
    {
        std::vector<WexObject> live;
        WexObject records;
        all = storedRecords(records) ? records.size() : 0;
        for (size_t i = 0; i < all; ++i) {
            WexObject record;
            bool deleted = false;
            records.at(i, record);
            record.getOptional("_del", deleted);
            if (!deleted)
                live.push_back(record);
        }
        return live;
    }

    // The one record left once the sim has deleted the old and stored the
    // new: it writes the kind back after both.
    bool replacedRecord(WexObject& record)
    {
        std::vector<WexObject> live;
        const bool replaced = runUntil([&] {
            size_t all = 0;
            live = liveRecords(all);
            return live.size() == 1 && all == 2;
        });
        if (replaced)
            record = live[0];
        return replaced;
    }

    static constexpr const char* SimDbDataDir = MERROWIND_SIM_DATA_DIR;
    TempRoot m_data{false};
};

TEST_F(ContactsSession, WithoutVoiceDataEveryPersonForcesAFullUpdate)
{
    auto sim = startSim();
    doubles.suite.answers = {0};
    sendWhenRunning("syncDone");
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("readMetaDbInfoFile: No sync info available."));
    EXPECT_TRUE(log.contains(
        "full update forced.  # contacts processed in previous full update: 0.  # new since then: 9"));
    EXPECT_TRUE(log.contains("contactCountsDone: 0 9"));
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), -1);
    EXPECT_EQ(doubles.events.count("suite create"), 1);
}

TEST_F(ContactsSession, AFewChangesSinceTheStoredWatermarkEndABackgroundRun)
{
    writeData(6, personsDeletedAt(3));  // deleted before the voice data was built
    writeVoiceData();
    auto sim = startSim({}, dataArgs());
    sendWhenRunning("syncDone");
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), 6);
    EXPECT_TRUE(log.contains(
        "Using previous full update.  # contacts processed in previous full update: 6.  # new since then: 3"));
    EXPECT_FALSE(log.contains("contactCountsDone"));
    EXPECT_EQ(doubles.events.count("suite create"), 0);
    EXPECT_EQ(doubles.events.only(kStopChain), (std::vector<std::string>{"recorder stop on VR",
                                                                         "player stop graceful on VR",
                                                                         "capture shutdown on UI"}));
}

// An incremental update only adds the names of the persons changed since
// the voice data was built: one deleted since would stay in the grammar,
// heard but never found. Her deletion forces a full update, in the
// background as in the foreground; one deleted before changes nothing.
struct DeletionCase {
    const char* name;
    bool background;
    long long deletedAt;  // the watermark is 6: three persons are new since
    bool full;
};

class ContactDeletion : public ContactsSession, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(ContactDeletion, SinceTheVoiceDataForcesAFullUpdate)
{
    const DeletionCase c = GetParam();
    writeData(6, personsDeletedAt(c.deletedAt));
    writeVoiceData();
    auto sim = startSim(R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":true})",
                        dataArgs());
    if (c.background) {
        doubles.suite.answers = {0};
        sendWhenRunning("syncDone");
    } else {
        sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
        when(recognising(), [this] { send("stopVoiceCommand"); });
    }
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(log.contains("1 contacts deleted since the previous full update"), c.full);
    EXPECT_EQ(log.contains(
                  "full update forced.  # contacts processed in previous full update: 6.  # new since then: 3"),
              c.full);
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), c.full ? -1 : 6);
    // A background run with nothing to update ends before the suite.
    const bool suiteStarted = c.full || !c.background;
    EXPECT_EQ(log.contains("contactCountsDone: 6 3"), suiteStarted);
    EXPECT_EQ(doubles.events.count("suite create"), suiteStarted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(ContactsSession, ContactDeletion,
                         ::testing::Values(DeletionCase{"BackgroundAfter", true, 10, true},
                                           DeletionCase{"BackgroundBefore", true, 3, false},
                                           DeletionCase{"ForegroundAfter", false, 10, true},
                                           DeletionCase{"ForegroundBefore", false, 3, false}),
                         [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });

// A full update's walk reads no deleted person. When a deletion is the last
// change before it, the stored watermark covers her too: else every later
// start counts her as deleted since and orders another full update, until
// someone edits a contact.
TEST_F(ContactsSession, ADeletionLastBeforeAFullUpdateIsNotCountedAgainAtTheNextStart)
{
    writeData(6, personsDeletedAt(10));  // p1 to p9 live at revisions 1 to 9
    writeVoiceData();
    auto sim = startSim({}, dataArgs());
    doubles.suite.answers = {};  // the suite rebuilds, as below, and ends the run
    sendWhenRunning("syncDone");
    // The suite's full update, through the phonebook provider on "VR": it
    // walks the book, stores its voice data, and the provider records the
    // update and ends the background run.
    fullUpdateWhenTheSuiteIsCreated();
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("1 contacts deleted since the previous full update"));
    // The sim writes the kind back once it has stored the update's record.
    ASSERT_TRUE(runUntil([&] {
        size_t all = 0;
        return liveRecords(all).size() == 1 && all == 2;
    }));

    // The next start's decision, as a new process makes it against the same
    // database: nothing has changed since the update.
    EXPECT_EQ(nextStartDecision(), (std::vector<std::pair<long long, long long>>{{9, 0}}));
    EXPECT_EQ(log.count("full update forced"), 1u);
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), 10);
}

// A database reset or restored numbers its revisions from low again: a
// stored watermark above every revision it holds would keep every person
// added since out of the incremental updates, her revision being at or
// below it. The voice data no longer describes the book: a full update,
// whose record then holds the book's own revisions, the latest deletion's
// (p10) included, so that the next start reuses it.
struct ResetCase {
    const char* name;
    bool background;
    long long stored;     // the stored watermark; p1 to p9 live at revisions 1 to 9
    long long deletedAt;  // p10's deletion
    bool full;
};

class ContactReset : public ContactsSession, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ContactReset, AWatermarkAboveEveryRevisionOfTheBookForcesAFullUpdate)
{
    const ResetCase c = GetParam();
    writeData(c.stored, personsDeletedAt(c.deletedAt));
    writeVoiceData();
    auto sim = startSim(R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":true})",
                        dataArgs());
    if (c.full)
        fullUpdateWhenTheSuiteIsCreated();  // ends a background run
    if (c.background) {
        doubles.suite.answers = {};
        sendWhenRunning("syncDone");
    } else {
        sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
        // The suite's update is over, and a full one's record stored, before
        // the session ends.
        when(
            [this, c] {
                return recognising()() && (!c.full || log.contains("watermark written successfully") ||
                                           log.contains("fullUpdateRequired: Using previous full update"));
            },
            [this] { send("stopVoiceCommand"); });
    }
    EXPECT_EQ(runService(), 0);
    const std::string forced = "full update forced.  # contacts processed in previous full update: 9.  # new "
                               "since then: 0";
    EXPECT_EQ(doubles.events.count("suite create"), c.full || !c.background ? 1 : 0);
    ASSERT_EQ(log.count(forced), c.full ? 1u : 0u);
    if (!c.full) {
        EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), c.stored);
        return;
    }
    WexObject stored;
    ASSERT_TRUE(replacedRecord(stored));
    int64_t watermark = 0;
    EXPECT_EQ(stored.get("rev_watermark", watermark), WexErrNone);
    EXPECT_EQ(watermark, std::max<long long>(9, c.deletedAt));

    // The next start, against the same database: nothing has changed.
    EXPECT_EQ(nextStartDecision(), (std::vector<std::pair<long long, long long>>{{9, 0}}));
    EXPECT_EQ(log.count(forced), 1u);
}

INSTANTIATE_TEST_SUITE_P(ContactsSession, ContactReset,
                         ::testing::Values(ResetCase{"BackgroundAboveTheBook", true, 500, 10, true},
                                           ResetCase{"ForegroundAboveTheBook", false, 500, 10, true},
                                           ResetCase{"AboveTheLatestDeletion", true, 11, 10, true},
                                           ResetCase{"AboveTheLastLivePersonNoDeletion", true, 10, 3, true},
                                           ResetCase{"AtTheLatestDeletion", true, 10, 10, false},
                                           ResetCase{"AtTheLastLivePerson", false, 9, 3, false}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

// A full update of an empty book reads no revision. Its record must still
// tell the next start that the voice data covers the book: stored as none,
// it made every later session rebuild the contact grammar in full.
TEST_F(ContactsSession, AFullUpdateOfAnEmptyBookIsReusedAtTheNextStart)
{
    writeData(-1, R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": []})");
    auto sim = startSim(R"({"locale":{"languageCode":"en","countryCode":"US"},"enableVoiceCommand":true})",
                        dataArgs());
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    // The suite's first full update, through the phonebook provider on "VR".
    fullUpdateWhenTheSuiteIsCreated();
    when(recognising(), [this] { send("stopVoiceCommand"); });
    EXPECT_EQ(runService(), 0);
    ASSERT_TRUE(runUntil([&] {
        size_t all = 0;
        return liveRecords(all).size() == 1;
    }));

    // The next start, as a new process makes it against the same database.
    EXPECT_EQ(nextStartDecision(), (std::vector<std::pair<long long, long long>>{{0, 0}}));
    // What the suite's question reads: no full update is wanted.
    EXPECT_GE(QrvMetaDbInfo::getMetaDbInfoWatermark(), 0);
}

TEST_F(ContactsSession, TheWatermarkWrittenBeforeTheEndIsTheOneRecordLeft)
{
    writeData(2);
    writeVoiceData();
    auto sim = startSim({}, dataArgs());
    doubles.suite.answers = {6};  // the suite is still rebuilding
    sendWhenRunning("syncDone");
    writeWatermarkNineThenExitOnceTheSuiteAnswers();
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("full update forced.  # contacts processed in previous full update: 2.  # new since then: 7"));
    WexObject stored;
    ASSERT_TRUE(replacedRecord(stored));
    int64_t watermark = 0;
    std::string version;
    std::string kindName;
    EXPECT_EQ(stored.get("rev_watermark", watermark), WexErrNone);
    EXPECT_EQ(stored.get("recognizer_version", version), WexErrNone);
    EXPECT_EQ(stored.get("_kind", kindName), WexErrNone);
    EXPECT_EQ(watermark, 10);
    EXPECT_EQ(version, "20110107.1.16");
    EXPECT_EQ(kindName, "com.orvel.merrowind:1");
}

// Each update of a run writes the watermark again: the record the run
// stored before is deleted with the one the start read, so the next start
// finds one record, the last written.
TEST_F(ContactsSession, AWatermarkWrittenTwiceInARunLeavesOneRecord)
{
    writeData(2);
    writeVoiceData();
    auto sim = startSim({}, dataArgs());
    doubles.suite.answers = {6};
    sendWhenRunning("syncDone");
    when([this] { return doubles.suite.delivered == 1; }, [] {
        QrvExecuteInVrThread(
            [](void*) {
                QrvMetaDbInfo::updateMetaDbInfoWatermark(9);
                QrvMetaDbInfo::writeMetaDbInfoFile();
            },
            nullptr, QRV_THREAD_ALWAYS_POST);
    });
    when([this] { return log.contains("watermark written successfully"); }, [] {
        QrvExecuteInVrThread(
            [](void*) {
                QrvMetaDbInfo::updateMetaDbInfoWatermark(11);
                QrvMetaDbInfo::writeMetaDbInfoFile();
                DownChirpAndExit::doDownChirpAndExit();
            },
            nullptr, QRV_THREAD_ALWAYS_POST);
    });
    EXPECT_EQ(runService(), 0);
    // The start's record and the run's two: both writes and their deletions
    // have reached the database once the third is there.
    std::vector<WexObject> live;
    ASSERT_TRUE(runUntil([&] {
        size_t all = 0;
        live = liveRecords(all);
        return all == 3;
    }));
    ASSERT_EQ(live.size(), 1u);
    int64_t watermark = 0;
    EXPECT_EQ(live[0].get("rev_watermark", watermark), WexErrNone);
    EXPECT_EQ(watermark, 11);
}

TEST_F(ContactsSession, TheFirstWatermarkIsStoredBeforeAnyVoiceDataExists)
{
    // The first run: no voice data and the service's kind not yet known to
    // the database, so no read has registered it.
    writeData(-1);
    auto sim = startSim({}, dataArgs());
    doubles.suite.answers = {6};
    sendWhenRunning("syncDone");
    writeWatermarkNineThenExitOnceTheSuiteAnswers();
    EXPECT_EQ(runService(), 0);
    EXPECT_TRUE(log.contains("readMetaDbInfoFile: No sync info available."));
    WexObject records;
    ASSERT_TRUE(runUntil([&] { return storedRecords(records) && records.size() == 1; })) << "no record stored";
    WexObject record;
    int64_t watermark = 0;
    ASSERT_EQ(records.at(0, record), WexErrNone);
    EXPECT_EQ(record.get("rev_watermark", watermark), WexErrNone);
    EXPECT_EQ(watermark, 10);
}

// A full update drops the stored record as it starts (the phonebook provider
// deletes the metadata): should the update then end unrecorded (a page of
// persons that could not be read), the old watermark must not remain to pass
// for the rebuilt voice data, or the next run would only add the persons
// changed since it and never those the failed walk missed.
TEST_F(ContactsSession, DeletingTheMetadataDropsTheRecordTheReadFound)
{
    writeData(2);
    writeVoiceData();
    auto sim = startSim({}, dataArgs());
    doubles.suite.answers = {6};  // the suite is still rebuilding
    sendWhenRunning("syncDone");
    when([this] { return doubles.suite.delivered == 1; }, [] {
        QrvExecuteInVrThread(
            [](void*) {
                QrvMetaDbInfo::deleteMetaDbInfoFile();
                DownChirpAndExit::doDownChirpAndExit();
            },
            nullptr, QRV_THREAD_ALWAYS_POST);
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), -1);  // the full update forced
    // The sim writes the kind back once it has handled the delete.
    ASSERT_TRUE(runUntil([&] {
        WexObject records;
        WexObject record;
        bool deleted = false;
        return storedRecords(records) && records.size() == 1 && records.at(0, record) == WexErrNone &&
               record.getOptional("_del", deleted) == WexErrNone && deleted;
    })) << "the old record is still stored";
}

// ---- the suite's completion codes -------------------------------------------------

struct CodeCase {
    int32_t code;
    const char* text;
    bool ends;
    bool failed;  // the suite never started: the process says so
};

class CompletionCode : public Session, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CompletionCode, EndsTheSessionOrChangesNothing)
{
    const CodeCase c = GetParam();
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.suite.answers = {c.code};
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    if (!c.ends) {
        when([this] { return doubles.suite.delivered == 1; }, [this] {
            EXPECT_EQ(log.count("doDownChirpAndExit: entered"), 0u);
            EXPECT_EQ(doubles.events.count("suite start recognition"), 0);
            send("stopVoiceCommand");
        });
    }
    const int status = runService();
    if (c.failed)
        EXPECT_NE(status, 0);
    else
        EXPECT_EQ(status, 0);
    if (c.text != nullptr) {
        EXPECT_TRUE(log.contains("QrvLogUI", WexLogDebug, c.text)) << c.text;
    }
    EXPECT_EQ(doubles.events.count("player start on UI"), 1);  // foreground: with the chirp
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

INSTANTIATE_TEST_SUITE_P(Session, CompletionCode,
                         ::testing::Values(CodeCase{3, "ERROR: invalid language", true, true},
                                           CodeCase{1, "ERROR: Aborted", true, true},
                                           CodeCase{5, "ERROR: Cancelled", true, false},
                                           CodeCase{8, "User request to exit", true, false},
                                           CodeCase{-1, "INCOMPLETE.  Continuing...", false, false},
                                           CodeCase{6, "INCOMPLETE.  Continuing...", false, false},
                                           CodeCase{42, nullptr, false, false}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) {
                             const int32_t code = info.param.code;
                             return code < 0 ? "minus" + std::to_string(-code) : std::to_string(code);
                         });

// ---- a subscription that gets no memory ------------------------------------------

// A "registerUI" whose subscription cannot be made registers no UI: at the
// audio status the phone application is launched to subscribe again, and
// neither the suite nor a UI request is started for a UI that is not there.
TEST_F(Session, ARegistrationWithoutMemoryForItsSubscriptionRegistersNoUi)
{
    doubles.language.known = true;
    doubles.audio.mode = AudioRoutingDouble::HOLD_STATUS;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    WexRefCountedPtr<Call> ui;
    when(seen("audio subscribe"), [&] {
        ui = send("registerUI", "{}", WexServiceRequest::Unlimited);
        // The next block on this thread, the subscription, is refused.
        dvk_oem_mem_failOnceOnThisThread(0);
    });
    when([&] { return ui && !ui->replies.empty(); }, [&] {
        dvk_oem_mem_failOnceOnThisThread(-1);
        bool ok = true;
        EXPECT_TRUE(ui->errors.front() != WexErrNone ||
                    (ui->replies.front().get("returnValue", ok) == WexErrNone && !ok));
        AudioRoutingDouble::sendStatus();
    });
    when([this] { return doubles.events.count("ui launch 2") + doubles.events.count("ui neither") > 0; },
         [this] { send("stopVoiceCommand"); });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(doubles.events.count("ui launch 2"), 1);
    EXPECT_EQ(doubles.events.count("ui neither"), 0);
    EXPECT_EQ(doubles.events.count("suite create"), 0);
}

// ---- command recognition starts once ----------------------------------------------

TEST_F(Session, RecognitionStartsOnceWhenTheUiRegistersLast)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this] {
        // Further checks after completion start nothing.
        auto handler = QrVoiceCmdServiceHandler::S_getQrVoiceCmdServiceHandler();
        QrvBringUp::initCheck(*handler);
        QrvBringUp::initCheck(*handler);
        send("stopVoiceCommand");
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(doubles.events.count("suite start recognition"), 1);
    EXPECT_EQ(doubles.events.count("suite create"), 1);
}

TEST_F(Session, RecognitionStartsOnceWhenTheAudioStatusComesLast)
{
    doubles.language.known = true;
    doubles.audio.mode = AudioRoutingDouble::HOLD_STATUS;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    // The phone application subscribes before the audio routing's first status.
    when(seen("audio subscribe"), [this] { send("registerUI", "{}", WexServiceRequest::Unlimited); });
    when([this] { return doubles.suite.delivered == 1; }, [this] {
        // The suite was created at the registration and has reported.
        EXPECT_EQ(doubles.events.count("suite create"), 1);
        EXPECT_EQ(doubles.events.count("suite start recognition"), 0);
        AudioRoutingDouble::sendStatus();
        EXPECT_EQ(doubles.events.count("suite start recognition"), 1);
        send("stopVoiceCommand");
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(doubles.events.count("ui launch 2"), 0);
    EXPECT_EQ(doubles.events.count("ui neither"), 1);
    EXPECT_EQ(doubles.events.count("suite start recognition"), 1);
}

// The phone application cannot be launched (no application manager on this
// bus): no user interface will ever subscribe, so the session ends at once.
TEST_F(Session, AUserInterfaceThatCannotBeLaunchedEndsTheSessionWithAFailure)
{
    QrvUiStep::set(nullptr);
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "the user interface cannot be launched"));
    EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
    EXPECT_EQ(doubles.events.count("suite create"), 0);
}

// A stop that comes while the phone application is being launched is what
// ends the session: the launch refused afterwards is no failure of it.
TEST_F(Session, AUserInterfaceRefusedAfterAStopEndsTheSessionAsStopped)
{
    struct LaunchThenStop : QrvUiStep {
        void launch(WexService* service, Reason_E reason) override
        {
            UIServiceHandler::Start(service, AppLauncher::PHONE_APP_ID, reason);
            QrvServiceEnd::get().closingSequence();  // the stop, before any answer
        }
    } step;
    QrvUiStep::set(&step);
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    const int status = runService();
    QrvUiStep::set(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
}

TEST_F(Session, ARefusedRecognitionStartEndsTheSessionWithAFailure)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    doubles.suite.startResult = 1;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_NE(runService(), 0);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "dvk_app_startCmdRecog() failed."));
    EXPECT_TRUE(log.contains("doDownChirpAndExit: entered"));
    EXPECT_FALSE(log.contains("no sign of life")) << "ended by the watchdog";
    EXPECT_EQ(doubles.events.count("suite start recognition"), 1);
}

// ---- the shut-down ------------------------------------------------------------------

TEST_F(Session, ShutDownRequestsFromSeveralThreadsAtOnceStopOnce)
{
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [] {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&go] {
                while (!go.load())
                    std::this_thread::yield();
                QrVoiceCmdServiceApp::S_shutdownStart();
            });
        go = true;
        for (std::thread& t : threads)
            t.join();
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(log.count("S_shutdownStart: entered"), 4u);
    EXPECT_EQ(log.count("shutdown already running.  Ignoring this request."), 3u);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

// ---- the suite's own interface ------------------------------------------------------

// The engine on "VR" is a double answering through the suite's own messages.
struct SuiteEngineDouble {
    static void create(void* data, dvk_msg_Address sender)
    {
        auto* r = static_cast<dvk_ce_Request*>(data);
        dvk_msg_send(dvk_app_newNotifyCreateRspMsg(r->callback, r->context, DVK_APP_INCOMPLETE), sender);
        dvk_msg_send(dvk_app_newNotifyCreateRspMsg(r->callback, r->context, DVK_APP_SUCCESS), sender);
    }
    static void start(void* data, dvk_msg_Address sender)
    {
        auto* r = static_cast<dvk_ce_StartRequest*>(data);
        ++starts;
        mode = r->mode;
        table = r->notifications.notifyExit == dvkCallbacks.notifyExit &&
                r->notifications.notifyCallCmd == dvkCallbacks.notifyCallCmd;
        context = r->context;
        static const dvk_ucs2_Char ann[] = {'A', 'n', 'n', 0}, mobile[] = {'M', 'o', 'b', 0},
                                   number[] = {'5', '5', '5', '0', '1', '0', '0', 0};
        dvk_msg_send(dvk_app_newNotifyCallCmdRspMsg(r->notifications.notifyCallCmd, ann, mobile,
                                                    number, r->context),
                     sender);
    }
    static void none(void*, dvk_msg_Address) {}
    static inline std::atomic<int> starts{0};
    static inline std::atomic<int> mode{-1};
    static inline std::atomic<bool> table{false};
    static inline std::atomic<void*> context{reinterpret_cast<void*>(1)};
};

TEST_F(Session, TheSuiteInterfaceBringsTheSessionUpAndACallEndsIt)
{
    QrvSuiteStep::set(nullptr);  // the suite's own entry points
    static const dvk_ce_RequestHandlers engine = {SuiteEngineDouble::create, SuiteEngineDouble::start,
                                                  SuiteEngineDouble::none, SuiteEngineDouble::none, nullptr};
    dvk_ce_setRequestHandlers(&engine);
    SimProcess sim;
    GDBusConnection* bus = connectToBus();
    ASSERT_TRUE(waitForName(bus, "com.orvel.applicationManager"));
    g_object_unref(bus);
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    EXPECT_EQ(runService(), 0);
    dvk_ce_setRequestHandlers(nullptr);
    EXPECT_TRUE(log.contains("INCOMPLETE.  Continuing..."));
    EXPECT_TRUE(log.contains("Dravik done starting!"));
    EXPECT_EQ(SuiteEngineDouble::starts.load(), 1);
    EXPECT_EQ(SuiteEngineDouble::mode.load(), 0);
    EXPECT_TRUE(SuiteEngineDouble::table.load());
    EXPECT_EQ(SuiteEngineDouble::context.load(), nullptr);
    const long at = sim.waitLine(R"("method":"launch")");
    ASSERT_GE(at, 0);
    EXPECT_EQ(sim.lines[static_cast<size_t>(at)],
              R"({"method":"launch","params":{"id":"com.orvel.app.phone","params":{"number":"5550100"}}})");
    EXPECT_EQ(doubles.events.count("player start on UI"), 0);
}

struct ExitCase {
    const char* title;
    dvk_app_CompletionCode code;
    bool failure;  // the service's status says it failed
};

class SessionExit : public Session, public ::testing::WithParamInterface<ExitCase> {};

// The suite's exit answer closes the subscription and plays the chirp; the
// suite's own failures end the service with a failure status.
TEST_P(SessionExit, ClosesTheSubscriptionAndPlaysTheChirp)
{
    static dvk_app_CompletionCode exitCode;
    exitCode = GetParam().code;
    struct ExitEngine {
        static void create(void* data, dvk_msg_Address sender)
        {
            auto* r = static_cast<dvk_ce_Request*>(data);
            dvk_msg_send(dvk_app_newNotifyCreateRspMsg(r->callback, r->context, DVK_APP_SUCCESS), sender);
        }
        static void start(void* data, dvk_msg_Address sender)
        {
            auto* r = static_cast<dvk_ce_StartRequest*>(data);
            dvk_msg_send(dvk_app_newNotifyExitRspMsg(r->notifications.notifyExit, exitCode, r->context), sender);
        }
        static void none(void*, dvk_msg_Address) {}
    };
    QrvSuiteStep::set(nullptr);
    static const dvk_ce_RequestHandlers engine = {ExitEngine::create, ExitEngine::start,
                                                  ExitEngine::none, ExitEngine::none, nullptr};
    dvk_ce_setRequestHandlers(&engine);
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    const int status = runService();
    dvk_ce_setRequestHandlers(nullptr);
    if (GetParam().failure)
        EXPECT_NE(status, 0);
    else
        EXPECT_EQ(status, 0);
    EXPECT_TRUE(log.contains("cancelling UI subscription..."));
    // The end may reach the subscriber after the service's loop has stopped.
    ASSERT_TRUE(runUntil([this] { return uiSubscriptionEnded(); }));
    int64_t code = -1;
    EXPECT_EQ(uiSubscription->replies.back().get("errorCode", code), WexErrNone);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(uiSubscription->errors.back(), WexErrNone);
    EXPECT_FALSE(uiSubscription->request->isPending());
    EXPECT_EQ(log.contains("failure.  Error was"), GetParam().failure || GetParam().code == DVK_APP_TIMED_OUT);
    EXPECT_EQ(doubles.events.count("player start on UI"), 1);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionExit,
                         ::testing::Values(ExitCase{"Success", DVK_APP_SUCCESS, false},
                                           ExitCase{"Cancelled", DVK_APP_CANCELLED, false},
                                           ExitCase{"AlwaysAvailableExit", DVK_APP_ALWAYS_AVAILABLE_EXIT, false},
                                           ExitCase{"Unanswered", DVK_APP_TIMED_OUT, false},
                                           ExitCase{"OutOfMemory", DVK_APP_OUT_OF_MEMORY, true},
                                           ExitCase{"InvalidLanguage", DVK_APP_INVALID_LANGUAGE, true},
                                           ExitCase{"Aborted", DVK_APP_ABORTED, true}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.title; });

// ---- the UI's subscription at the end -----------------------------------------------

// Callers do not notice a service that leaves the bus: however the session
// ends, a UI still subscribed must hear of it, or it waits (and goes on
// showing the session) for ever.
struct EndingCase {
    const char* title;
    bool stop;      // a stop request ends the session, else the watchdog
    bool uiLeaves;  // the UI cancels its subscription first
};

class SessionEnding : public Session, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(SessionEnding, TheUiSubscriptionEndsWithTheService)
{
    const EndingCase c = GetParam();
    uiSubscribesWhenLaunched();
    doubles.language.known = true;
    sendWhenRunning("startVoiceCommand", R"({"source":"test"})");
    when(recognising(), [this, c] {
        if (c.uiLeaves)
            uiSubscription->request->cancel();
        if (c.stop) {
            send("stopVoiceCommand");
            return;
        }
        // The real 15,000 ms scaled down.
        QrvWatchdog::setIntervalForTesting(300);
        QrvWatchdog::iAmAlive();
    });
    EXPECT_EQ(runService(), 0);
    EXPECT_EQ(doubles.events.only(kStopChain), kStopChain);
    ASSERT_TRUE(uiSubscription);
    if (c.uiLeaves) {
        // Nothing is sent to a UI that has gone.
        EXPECT_FALSE(log.contains("CAUGHT"));
        EXPECT_FALSE(uiSubscriptionEnded());
        return;
    }
    ASSERT_TRUE(runUntil([this] { return uiSubscriptionEnded(); }));
    int64_t code = -1;
    EXPECT_EQ(uiSubscription->replies.back().get("errorCode", code), WexErrNone);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(uiSubscription->request->isPending());
    EXPECT_FALSE(log.contains("CAUGHT"));
}

INSTANTIATE_TEST_SUITE_P(Session, SessionEnding,
                         ::testing::Values(EndingCase{"Stop", true, false}, EndingCase{"Watchdog", false, false},
                                           EndingCase{"UiLeftBeforeTheWatchdog", false, true}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.title); });

// ---- the tests' own waiting ---------------------------------------------------------

// A test waiting on a condition slower than its polling period (a loaded
// machine, a long log) never holds back the work the service's threads post
// to the main loop as idle sources: before, the poll was due again at once
// at a higher priority, and a capture's stop waited until the watchdog.
TEST_F(Session, AWaitOnASlowConditionLetsPostedWorkRun)
{
    // Two waits, each polling slower than the period; the work is posted
    // once they poll.
    bool posted = false;
    int polls = 0;
    int answered = 0;
    for (int i = 0; i < 2; ++i)
        when([&] {
            if (++polls == 1)
                g_idle_add([](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                }, &posted);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return posted || polls >= 40;
        }, [&] { ++answered; });
    while (answered < 2)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(posted);
    EXPECT_LT(polls, 40);
}

} // namespace
