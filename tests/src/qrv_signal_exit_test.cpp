// TERM and INT from outside: the first ends the session through the closing
// sequence as a failure, on the "UI" loop; a second one ends the process at
// once. The service's own run is in the entry and bus tests.
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvSignalExit.h"
#include "tests/src/loop_util.h"
#include "tests/src/service_end_double.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

class SignalExit : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { QrVoiceCmdServiceApp::s_exitFailure = false; }
};

TEST_P(SignalExit, TheFirstStartsTheClosingOnTheLoopAsAFailure)
{
    ServiceEndDouble end;
    {
        QrvSignalExit taken;
        ASSERT_EQ(::raise(GetParam()), 0);
        // Nothing is done in the handler itself: the loop does it.
        EXPECT_EQ(end.total(), 0);
        ASSERT_TRUE(iterateUntil([&] { return end.closings.load() == 1; }));
    }
    EXPECT_EQ(end.shutdowns.load(), 0);
    EXPECT_TRUE(QrVoiceCmdServiceApp::s_exitFailure);
}

// A stop asked for before the signal is what ended the session: no failure.
TEST_P(SignalExit, AfterAStopAlreadyAskedForTheEndIsNoFailure)
{
    ServiceEndDouble end;
    QrVoiceCmdServiceApp::s_shutdownActive = true;
    {
        QrvSignalExit taken;
        ASSERT_EQ(::raise(GetParam()), 0);
        ASSERT_TRUE(iterateUntil([&] { return end.closings.load() == 1; }));
    }
    QrVoiceCmdServiceApp::s_shutdownActive = false;
    EXPECT_FALSE(QrVoiceCmdServiceApp::s_exitFailure);
}

TEST_P(SignalExit, ASecondOneEndsTheProcessAtOnce)
{
    EXPECT_EXIT(
        {
            ServiceEndDouble end;
            QrvSignalExit taken;
            ::raise(GetParam());
            // The loop never gets to the first: the closing is stuck.
            ::raise(GetParam());
            std::_Exit(0);
        },
        ::testing::KilledBySignal(GetParam()), "");
}

// Once the service has run, the signals are what they were before.
TEST_P(SignalExit, GivesTheSignalBackWhenDone)
{
    struct sigaction before {};
    ASSERT_EQ(::sigaction(GetParam(), nullptr, &before), 0);
    {
        QrvSignalExit taken;
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(GetParam(), nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, SignalExit, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "TERM" : "INT");
                         });

} // namespace
