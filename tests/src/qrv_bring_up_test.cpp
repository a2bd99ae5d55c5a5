// The bring-up's decisions on a handler of its own, without a bus: the
// outside steps and the ending of the service are doubles.
#include "src/QrVoiceCmdServiceHandler.h"
#include "src/QrvBringUp.h"
#include "src/QrvSettings.h"
#include "src/QrvWorkQueues.h"
#include "tests/src/loop_util.h"
#include "tests/src/service_end_double.h"
#include "tests/src/session/session_doubles.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

class BringUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Level 1 lets debug lines through, which the error code test looks for.
        WexLogger::configure("*=1");
        QrvWorkQueuesInit();
        handler = QrVoiceCmdServiceHandler::newService(service);
        ASSERT_TRUE(handler);
    }
    void TearDown() override
    {
        // The service is shut down while the test still holds its reference. One test has done
        // both steps itself by now, so both must bear being repeated.
        QrVoiceCmdServiceHandler::shutdown();
        handler.reset();
    }

    // The language settled, as the chain has it by the time the suite may be
    // created; the board type it reads next never answers.
    void languageSettled()
    {
        // With a board type that never answers, the chain stops right after the language is
        // settled, and nothing further happens behind the test's back.
        struct Silent : Installed<QrvPhoneInfoStep> {
            using Installed::Installed;
            void readBoardType(WexService*) override {}
            void readLastOutgoingCall(WexService*) override {}
        } silent{doubles.events};
        QrvBringUp::loadLanguage(*handler);
        // The silent step is a local of this function, so the fixture's phone double is made the
        // current step again before it goes.
        QrvPhoneInfoStep::set(&doubles.phone);
    }

    // Members are destroyed in reverse order: the handler reference goes first, while the service,
    // the log and the doubles it may use still exist.
    ServiceEndDouble end;
    SessionDoubles doubles;
    LogCapture log;
    WexSornaService service{true, nullptr};
    WexRefCountedPtr<QrVoiceCmdServiceHandler> handler;
};

TEST_F(BringUp, ASecondLaunchWithoutRegistrationIsLoggedAndIgnored)
{
    QrvBringUp::startUI(*handler, QrvUiStep::REASON_SESSION_START);
    // No registration came between the two calls, so this one only logs; the launch count stays at
    // one.
    QrvBringUp::startUI(*handler, QrvUiStep::REASON_SESSION_START);
    EXPECT_EQ(doubles.events.count("ui launch 2"), 1);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError,
                             "Internal download state inconsistency.  Ignoring startVoiceCommand primitive. 1 0"));
}

TEST_F(BringUp, LanguageAfterAudioIsAnEventSequenceErrorButGoesOn)
{
    // Audio is reported before the language, the reverse of the expected order. The error is
    // logged, yet the language becomes ready and the chain goes on to ask for the board type.
    QrvBringUp::notifyAudiodSubscrReceived();
    QrvBringUp::loadLanguage(*handler);
    EXPECT_TRUE(handler->languageReady());
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "event sequence error related to audiod and language packs"));
    EXPECT_EQ(doubles.events.count("board type"), 1);
}

TEST_F(BringUp, TheSuiteIsAskedForOnceAndARefusalThrows)
{
    languageSettled();
    doubles.suite.createResult = 1;
    // Without answers the double reports no outcome of its own, so only the request itself is
    // observed.
    doubles.suite.answers.clear();
    EXPECT_THROW(QrvBringUp::startVRThread(*handler), std::runtime_error);
    // A refused request still counts as made: the second call neither throws nor reaches the suite
    // again, and the count stays at one.
    EXPECT_NO_THROW(QrvBringUp::startVRThread(*handler));
    EXPECT_EQ(doubles.events.count("suite create"), 1);
}

// A UI that registers before the language is settled must not create the
// suite: it would be created without a language (and, in the background,
// before the contact counts decided the grammar update).
TEST_F(BringUp, TheSuiteWaitsForTheLanguage)
{
    doubles.suite.answers.clear();
    // Having to wait is no error for initCheck; it returns WexErrNone and has to be called again
    // once the language is there.
    EXPECT_EQ(QrvBringUp::initCheck(*handler), WexErrNone);
    EXPECT_EQ(doubles.events.count("suite create"), 0);
    languageSettled();
    EXPECT_EQ(QrvBringUp::initCheck(*handler), WexErrNone);
    EXPECT_EQ(doubles.events.count("suite create"), 1);
}

TEST_F(BringUp, InitCheckCatchesTheSuitesRefusal)
{
    languageSettled();
    doubles.suite.createResult = 1;
    doubles.suite.answers.clear();
    // The exception that startVRThread throws on a refusal must not leave initCheck. It becomes a
    // log line and one closing, and the caller still sees WexErrNone.
    EXPECT_EQ(QrvBringUp::initCheck(*handler), WexErrNone);
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "failure starting Dravik"));
    EXPECT_EQ(end.closings, 1);
}

TEST_F(BringUp, BackgroundEndsOnceTheSuiteHasStartedAndNeverStartsRecognition)
{
    languageSettled();
    ASSERT_TRUE(QrvSettings::getBackgroundProcessingFlag());
    EXPECT_EQ(QrvBringUp::initCheck(*handler), WexErrNone);
    EXPECT_EQ(doubles.events.count("suite create"), 1);
    // The creation report comes through the main loop, so nothing has closed when initCheck
    // returns; the closing follows only once the loop runs.
    EXPECT_EQ(end.closings, 0);
    ASSERT_TRUE(iterateUntil([&] { return end.closings == 1; }));
    EXPECT_TRUE(handler->suiteReady());
    EXPECT_EQ(doubles.events.count("suite start recognition"), 0);
}

TEST_F(BringUp, ACreationReportAfterTheShutDownIsIgnored)
{
    // This raw pointer may refer to a destroyed handler after the reset, so app_create_notify has
    // to notice the shutdown before it uses its context.
    QrVoiceCmdServiceHandler* context = handler.get();
    QrVoiceCmdServiceHandler::shutdown();
    handler.reset();
    QrvBringUp::app_create_notify(QrvBringUp::DVK_APP_INVALID_LANGUAGE, context);
    QrvBringUp::app_create_notify(QrvBringUp::DVK_APP_SUCCESS, context);
    EXPECT_EQ(end.total(), 0);
    EXPECT_EQ(doubles.events.count("suite create"), 0);
}

TEST_F(BringUp, EveryErrorCodeStartsTheClosingSequenceAndTheOthersNothing)
{
    struct Case {
        int32_t code;
        // This is the running total, not the number for one case: after code 5 it is 5, and code 7
        // makes it 6. The first four codes leave it at 0.
        int closings;
    } cases[] = {{-1, 0}, {6, 0}, {99, 0}, {-7, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 6}, {8, 7}, {9, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QrvBringUp::app_create_notify(static_cast<dvk_app_CompletionCode>(c.code), handler.get());
        EXPECT_EQ(end.closings, c.closings);
    }
    // No case reports success, so the suite must not have become ready on the way.
    EXPECT_FALSE(handler->suiteReady());
    for (const char* text : {"ERROR: Aborted", "ERROR: timed out", "ERROR: invalid language", "ERROR: No memory",
                             "ERROR: Cancelled", "ERROR: already created", "User request to exit",
                             "ERROR: grammar update failed"})
        EXPECT_TRUE(log.contains("QrvLogUI", WexLogDebug, text)) << text;
    EXPECT_EQ(log.count("INCOMPLETE.  Continuing..."), 2u);
}

} // namespace
