// How the media capture client's disconnect ends the process: the capture
// service going away mid-session cuts the user off and is a failure; the
// disconnect that answers the service's own shut-down is not.
#include "platform/core/wex_root.h"
#include "src/MediaRecorderService.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvWorkQueues.h"
#include "tests/src/service_end_double.h"
#include "tests/support/scripted_media_capture.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Runs what is already posted to "UI" (a disconnect's report among it).
void drainUi()
{
    bool reached = false;
    QrvExecuteInUiThread([](void* flag) { *static_cast<bool*>(flag) = true; }, &reached, QRV_THREAD_ALWAYS_POST);
    ASSERT_TRUE(waitFor([&] { return reached; }));
}

int s_shutDownDone = 0;
void shutDownDone()
{
    ++s_shutDownDone;
}

TEST(MediaCaptureEnd, OnlyACaptureServiceThatGoesAwayMidSessionFailsTheProcess)
{
    const struct {
        const char* name;
        bool shutDownFirst;  // the service's own shut-down asked for the disconnect
        int closings;
        bool failed;
    } cases[] = {
        {"mid-session", false, 1, true},
        {"answering the shut-down", true, 0, false},
    };
    ensureWorkQueues();
    ::mkdir(wexRootPath("/tmp").c_str(), 0755);
    // Outlives the client, whose capture object reports to it.
    ScriptedMediaCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaRecorderManager::resetForTesting();
        ServiceEndDouble end;
        QrVoiceCmdServiceApp::s_exitFailure = false;
        s_shutDownDone = 0;
        MediaRecorderManager::init();
        capture.connectAndLoad();
        if (c.shutDownFirst)
            MediaRecorderManager::shutdownStart(shutDownDone);
        std::shared_ptr<media::SornaConnector> connector = capture.connector;
        ASSERT_TRUE(connector);
        connector->disconnected();
        drainUi();
        EXPECT_EQ(end.closings, c.closings);
        EXPECT_EQ(end.shutdowns, 0);
        EXPECT_EQ(s_shutDownDone, c.shutDownFirst ? 1 : 0);
        EXPECT_EQ(QrVoiceCmdServiceApp::s_exitFailure.load(), c.failed);
    }
    QrVoiceCmdServiceApp::s_exitFailure = false;
    MediaRecorderManager::resetForTesting();
}

void noop(void*) {}

// The chirp's and the watchdog's timeouts run the final step without the
// stop chain, and the process ends right after it: a capture under way is
// neither shut down nor waited for, but its pipe, which would outlive the
// process, goes.
TEST(MediaCaptureEnd, TheFinalStepWithoutTheStopChainLeavesNoPipe)
{
    ensureWorkQueues();
    ::mkdir(wexRootPath("/tmp").c_str(), 0755);
    const std::string pipe = wexRootPath(MediaRecorderService::namedPipeFileName);
    ScriptedMediaCapture capture;
    MediaRecorderManager::resetForTesting();
    MediaRecorderManager::init();
    capture.connectAndLoad();
    MediaRecorderManager::start(noop, nullptr, noop, nullptr);
    capture.setCapturing(true);
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    ASSERT_TRUE(S_ISFIFO(st.st_mode));

    QrVoiceCmdServiceApp::S_finalShutDown();
    EXPECT_NE(::lstat(pipe.c_str(), &st), 0);
    EXPECT_EQ(capture.shutdowns, 0);
    MediaRecorderManager::resetForTesting();
}

} // namespace
