// How a capture device that fails ends the process: the session closes as a
// failed one, since nothing the user says can be heard.
#include "platform/core/wex_root.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/Recorder.h"
#include "tests/src/service_end_double.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(AlsaRecorderEnd, ADeviceThatCannotBeOpenedFailsTheSession)
{
    const char* before = ::getenv("ALSA_CONFIG_PATH");
    const std::string saved = before != nullptr ? before : "";
    const std::string conf = wexRootPath("/no-devices-asound.conf");
    writeBytes(conf, "# no devices\n");
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    QrVoiceCmdServiceApp::s_exitFailure = false;
    {
        ServiceEndDouble end;
        AlsaRecorder recorder;
        EXPECT_EQ(end.closings.load(), 1);
        EXPECT_EQ(end.shutdowns.load(), 0);
        EXPECT_TRUE(QrVoiceCmdServiceApp::s_exitFailure);
    }
    QrVoiceCmdServiceApp::s_exitFailure = false;
    if (saved.empty())
        ::unsetenv("ALSA_CONFIG_PATH");
    else
        ::setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
}

} // namespace
