#include "oem/dvk_oem_app.h"

#include "oem/dvk_oem_mem.h"
#include "oem/dvk_oem_ui.h"
#include "src/QrvRecordInhibitor.h"
#include "src/QrvSettings.h"
#include "tests/src/service_end_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

std::string s_number;
void* s_callThread = nullptr;
// A timer of the inhibition's period, armed on "VR" just before it starts:
// due no later than the inhibition's end, so it has fired first unless the
// call came early.
std::atomic<bool> s_periodOver{false};
bool s_periodOverAtCall = false;

void recordCall(const char* number)
{
    s_number = number;
    s_callThread = workqueue_self();
    s_periodOverAtCall = s_periodOver.load();
}

const dvk_ucs2_Char* u(const char16_t* text)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(text);
}

class OemAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureWorkQueues();
        saved_ = dvkOemUiFuncs_p;
        funcs_.notifyCallCmd = recordCall;
        dvkOemUiFuncs_p = &funcs_;
        s_number.clear();
        s_callThread = nullptr;
    }
    void TearDown() override { dvkOemUiFuncs_p = saved_; }

    ServiceEndDouble end_;
    dvk_oem_ui_Funcs funcs_{};
    const dvk_oem_ui_Funcs* saved_ = nullptr;
};

// Every exit ends the service; only a failure is logged as one, by its name.
TEST_F(OemAppTest, ExitEndsTheServiceLoggingFailures)
{
    const struct {
        dvk_app_CompletionCode code;
        const char* failure;  // null: no failure logged
    } cases[] = {
        {DVK_APP_SUCCESS, nullptr},
        {DVK_APP_CANCELLED, nullptr},
        {DVK_APP_ALWAYS_AVAILABLE_EXIT, nullptr},
        {DVK_APP_TIMED_OUT, "dvk_notifyExit: failure.  Error was \"timed out\""},
        {DVK_APP_OUT_OF_MEMORY, "dvk_notifyExit: failure.  Error was \"out of memory\""},
        {static_cast<dvk_app_CompletionCode>(42), "dvk_notifyExit: failure.  Error was \"Unknown error\""},
    };
    int closings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        LogCapture log;
        dvk_notifyExit(c.code, nullptr);
        ASSERT_TRUE(waitFor([&] { return end_.closings == closings + 1; }));
        ++closings;
        if (c.failure == nullptr)
            EXPECT_EQ(log.count("failure."), 0u);
        else
            EXPECT_TRUE(log.contains("DvkOemApp", WexLogError, c.failure));
    }
    EXPECT_EQ(dvkCallbacks.notifyExit, dvk_notifyExit);
}

TEST_F(OemAppTest, ACallReachesTheUiTableOnUi)
{
    EXPECT_FALSE(QrvSettings::getDialingOutFlag());
    dvkCallbacks.notifyCallCmd(u(u"Ann"), u(u"Mobile"), u(u"5550100"), nullptr);
    ASSERT_TRUE(waitFor([] { return !s_number.empty(); }));
    EXPECT_EQ(s_number, "5550100");
    EXPECT_EQ(s_callThread, static_cast<void*>(appWorkQueue.load()));
    EXPECT_TRUE(QrvSettings::getDialingOutFlag());
    EXPECT_EQ(end_.closings.load(), 0);  // the UI table's call slot ends the service
}

TEST_F(OemAppTest, ACallWaitsForTheRunningInhibition)
{
    s_periodOver = false;
    runOnVr([] {
        GSource* period = g_timeout_source_new(RecordInhibitor::kIntervalMs);
        g_source_set_callback(period, [](gpointer) -> gboolean {
            s_periodOver = true;
            return G_SOURCE_REMOVE;
        }, nullptr, nullptr);
        g_source_attach(period, workqueue_getContext(workqueue_self()));
        g_source_unref(period);
        RecordInhibitor::S_start();
    });
    dvk_NotifyCallCmd(nullptr, nullptr, u(u"5550100"), nullptr);
    ASSERT_TRUE(waitFor([] { return !s_number.empty(); }));
    EXPECT_TRUE(s_periodOverAtCall) << "the call did not wait for the inhibition";
}

TEST_F(OemAppTest, ANumberThatCannotBeConvertedPlacesNoCall)
{
    const dvk_ucs2_Char broken[] = {'5', 0xD800, '1', 0};
    dvk_NotifyCallCmd(nullptr, nullptr, broken, nullptr);
    ASSERT_TRUE(waitFor([&] { return end_.closings == 1; }));
    drainVr();
    waitFor([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(s_number.empty());
}

// A send to a number goes to its launch; one without a number to send to
// ends the session at once. No request handler serves a bus here, so the
// launch cannot go out and the session ends by its closing, not as handed
// over (the hand-over itself is shown on the bus, in the session tests).
TEST_F(OemAppTest, ASendEndsTheSession)
{
    const struct {
        const dvk_ucs2_Char* number;
        const dvk_ucs2_Char* group;
        int shutdowns, closings;
        const char* logged;
    } cases[] = {
        {u(u"2065550101"), nullptr, 0, 1, "sendMessage: launch not sent: Bad state; no message"},
        {nullptr, u(u"Family"), 0, 1, "dvk_NotifySendCmd: no number to send to; no message"},
        {u(u"Mobile"), nullptr, 0, 1, "dvk_NotifySendCmd: no number to send to; no message"},
        // What a call dials after its pause is no address of its own.
        {u(u"5551234p12"), nullptr, 0, 1, "sendMessage: launch not sent: Bad state; no message"},
        {u(u"p12"), nullptr, 0, 1, "dvk_NotifySendCmd: no number to send to; no message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        LogCapture log;
        // Each send as in a session no closing has begun for: a send during
        // the closing hands nothing over.
        end_.closings = 0;
        const int shutdowns = end_.shutdowns, closings = end_.closings;
        dvkCallbacks.notifySendCmd(u(u"Ann"), u(u"Mobile 1"), c.number, c.group, 0, nullptr);
        ASSERT_TRUE(waitFor([&] { return log.contains(c.logged); }));
        ASSERT_TRUE(waitFor([&] { return end_.total() == shutdowns + closings + 1; }));
        EXPECT_EQ(end_.shutdowns - shutdowns, c.shutdowns);
        EXPECT_EQ(end_.closings - closings, c.closings);
        EXPECT_TRUE(s_number.empty()) << "no call";
    }
}

// A call or send whose copy of the number cannot be made ends the session
// without a launch, and without handing a null number on.
TEST_F(OemAppTest, ANumberThatCannotBeCopiedEndsTheSession)
{
    const struct {
        bool send;
        long failAfter;  // blocks made before the one that fails
        const char* logged;
    } cases[] = {
        {false, 0, "dvk_NotifyCallCmd: no memory for the number; no call"},
        {true, 0, "dvk_NotifySendCmd: no memory for the number; no message"},
        {true, 1, "dvk_NotifySendCmd: no memory for the number; no message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        SCOPED_TRACE(c.failAfter);
        LogCapture log;
        const int closings = end_.closings;
        dvk_oem_mem_failOnceOnThisThread(c.failAfter);
        if (c.send)
            dvkCallbacks.notifySendCmd(u(u"Ann"), u(u"Mobile 1"), u(u"2065550101"), nullptr, 0, nullptr);
        else
            dvkCallbacks.notifyCallCmd(u(u"Ann"), u(u"Mobile"), u(u"2065550101"), nullptr);
        dvk_oem_mem_failOnceOnThisThread(-1);
        EXPECT_TRUE(log.contains("DvkOemApp", WexLogError, c.logged));
        ASSERT_TRUE(waitFor([&] { return end_.closings == closings + 1; }));
        drainVr();
        EXPECT_EQ(end_.shutdowns, 0) << "no launch";
        EXPECT_TRUE(s_number.empty()) << "no call";
    }
}

// The dialog ends its session after each of these commands, which the
// service has no action for: each ends the service as an exit does, once,
// rather than leave it waiting for the watchdog.
TEST_F(OemAppTest, CommandsWithoutAnActionEndTheSession)
{
    const struct {
        const char* name;
        void (*notify)();
    } cases[] = {
        {"lookup", [] { dvkCallbacks.notifyLookupCmd(u(u"a"), 1, nullptr); }},
        {"connect to", [] { dvkCallbacks.notifyConnectToCmd(u(u"a"), nullptr); }},
        {"go to", [] { dvkCallbacks.notifyGoToCmd(u(u"a"), 1, nullptr); }},
        {"go to calendar", [] { dvkCallbacks.notifyGoToCalendarCmd(1, nullptr); }},
        {"play", [] { dvkCallbacks.notifyPlayCmd(u(u"a"), u(u"b"), u(u"c"), u(u"d"), 1, 2, 3, 4, nullptr); }},
        {"check", [] { dvkCallbacks.notifyCheckCmd(7, nullptr); }},
        {"help", [] { dvkCallbacks.notifyHelpCmd(u(u"Calling"), 3, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int closings = end_.closings;
        c.notify();
        ASSERT_TRUE(waitFor([&] { return end_.closings == closings + 1; }));
        drainVr();
        EXPECT_EQ(end_.closings, closings + 1);
    }
    EXPECT_EQ(end_.shutdowns, 0);
    EXPECT_TRUE(s_number.empty());
    EXPECT_EQ(dvkCallbacks.notifyAddContactCmd, nullptr);
    EXPECT_EQ(dvk_app_Version(), nullptr);
}

} // namespace
