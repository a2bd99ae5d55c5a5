#include "sdk/common/dvk_timer.h"

#include "oem/dvk_oem_timer.h"
#include "sdk/common/dvk_mem.h"
#include "tests/support/vr_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Fired {
    int timerID;
    void* userData;
};

std::vector<Fired> s_fired;  // written on "VR", read after a drain

void record(int timerID, void* userData)
{
    s_fired.push_back({timerID, userData});
}

int s_tag[4];
int s_mark;  // the userData of marks

// On a step on "VR": holds the step until GLib's clock has passed `periodMs`
// after `armedAtUs`, so that a timer armed before then is due and fires
// ahead of anything queued behind the step.
void holdUntilDue(gint64 armedAtUs, long periodMs)
{
    while (g_get_monotonic_time() < armedAtUs + periodMs * 1000)
        std::this_thread::yield();
}

void restartOnce(int timerID, void* userData)
{
    record(timerID, userData);
    if (userData == &s_tag[0]) {
        EXPECT_EQ(dvk_timer_startTimer(timerID, 5, record, &s_tag[1]), 0);
    }
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureWorkQueues();
        runOnVr([] { s_fired.clear(); });
    }
    void TearDown() override
    {
        dvk_mem_failAfter(-1);
        runOnVr([] {
            for (int id = 0; id < DVK_TIMER_MAX; ++id)
                dvk_timer_stopTimer(id);
        });
        drainVr();
    }

    static dvk_timer_SlotState state(int id)
    {
        dvk_timer_SlotState s{};
        runOnVr([&] { s = dvk_timer_getSlotState(id); });
        return s;
    }

    static std::vector<Fired> fired()
    {
        std::vector<Fired> copy;
        runOnVr([&] { copy = s_fired; });
        return copy;
    }

    // Arms a timer of `period` on the free `slot` and waits for its callback:
    // every timer armed before it with no longer a period fell due first,
    // and its expiry came through the same queue ahead of the mark's. What
    // fired before the mark is returned, without the mark.
    static std::vector<Fired> firedBeforeMark(int slot, long period)
    {
        runOnVr([&] { EXPECT_EQ(dvk_timer_startTimer(slot, period, record, &s_mark), 0); });
        const auto marked = [](const std::vector<Fired>& f) { return !f.empty() && f.back().userData == &s_mark; };
        EXPECT_TRUE(waitFor([&] { return marked(fired()); }));
        std::vector<Fired> f = fired();
        if (marked(f))
            f.pop_back();
        return f;
    }
};

void expectIdle(const dvk_timer_SlotState& s)
{
    EXPECT_FALSE(s.hasRecord);
    EXPECT_EQ(s.active, 0);
}

TEST_F(TimerTest, ExpiryCallsBackOnceAndLeavesTheSlotIdle)
{
    dvk_timer_SlotState running{};
    runOnVr([&] {
        EXPECT_EQ(dvk_timer_startTimer(1, 20, record, &s_tag[0]), 0);
        running = dvk_timer_getSlotState(1);
    });
    EXPECT_TRUE(running.hasRecord);
    EXPECT_EQ(running.active, 1);
    EXPECT_EQ(running.stopping, 0);
    ASSERT_TRUE(waitFor([] { return fired().size() == 1; }));
    // A timer that went on would fire again one period after its first.
    std::vector<Fired> f = firedBeforeMark(3, 20);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].timerID, 1);
    EXPECT_EQ(f[0].userData, &s_tag[0]);
    expectIdle(state(1));
}

TEST_F(TimerTest, StopBeforeExpiryGoesThroughStoppingToIdle)
{
    runOnVr([] {
        ASSERT_EQ(dvk_timer_startTimer(0, 30, record, nullptr), 0);
        dvk_timer_stopTimer(0);
        dvk_timer_SlotState s = dvk_timer_getSlotState(0);
        EXPECT_TRUE(s.hasRecord);
        EXPECT_EQ(s.active, 0);
        EXPECT_EQ(s.stopping, 1);
        dvk_timer_stopTimer(3);  // never started: nothing
    });
    drainVr();
    expectIdle(state(0));
    EXPECT_TRUE(firedBeforeMark(1, 30).empty());
}

// The expiry is already queued behind the current step when the stop or the
// restart comes: it never reaches the callback; a restart fires once, with
// its own values.
TEST_F(TimerTest, StaleExpiryNeverReachesTheCallback)
{
    for (const bool restart : {false, true}) {
        const int id = restart ? 5 : 4;
        std::atomic<bool> checked{false};
        runOnVr([&] {
            ASSERT_EQ(dvk_timer_startTimer(id, 1, record, &s_tag[0]), 0);
            holdUntilDue(g_get_monotonic_time(), 1);
            // Queued now; the timer fires (and posts its expiry) before this step runs.
            postToSelf([id, restart, done = &checked] {
                EXPECT_EQ(dvk_timer_getSlotState(id).active, 1);
                if (restart) {
                    EXPECT_EQ(dvk_timer_startTimer(id, 10, record, &s_tag[1]), 0);
                } else {
                    dvk_timer_stopTimer(id);
                }
                *done = true;
            });
        });
        ASSERT_TRUE(waitFor([&] { return checked.load(); })) << restart;
        std::vector<Fired> f;
        if (restart) {
            ASSERT_TRUE(waitFor([] { return !fired().empty(); }));
            f = firedBeforeMark(0, 10);
        } else {
            drainVr();
            f = fired();
        }
        expectIdle(state(id));
        ASSERT_EQ(f.size(), restart ? 1u : 0u);
        if (restart) {
            EXPECT_EQ(f[0].userData, &s_tag[1]);
        }
    }
}

TEST_F(TimerTest, RestartWaitsForTheStopAndKeepsOnlyTheLatestValues)
{
    dvk_timer_SlotState afterStop{};
    runOnVr([&] {
        ASSERT_EQ(dvk_timer_startTimer(2, 5000, record, &s_tag[0]), 0);
        ASSERT_EQ(dvk_timer_startTimer(2, 5000, record, &s_tag[1]), 0);
        dvk_timer_SlotState s = dvk_timer_getSlotState(2);
        EXPECT_EQ(s.active, 0);
        EXPECT_EQ(s.stopping, 1);
        EXPECT_EQ(s.restartPending, 1);
        EXPECT_EQ(s.pendingExpiration, 5000);
        ASSERT_EQ(dvk_timer_startTimer(2, 15, record, &s_tag[2]), 0);
        EXPECT_EQ(dvk_timer_getSlotState(2).pendingExpiration, 15);
        // Right behind the stop message, before the restarted timer can fire.
        postToSelf([out = &afterStop] { *out = dvk_timer_getSlotState(2); });
    });
    drainVr();
    ASSERT_TRUE(afterStop.hasRecord);
    EXPECT_EQ(afterStop.active, 1);
    EXPECT_EQ(afterStop.stopping, 0);
    EXPECT_EQ(afterStop.restartPending, 0);
    ASSERT_TRUE(waitFor([] { return !fired().empty(); }));
    std::vector<Fired> f = firedBeforeMark(0, 15);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].userData, &s_tag[2]);
}

TEST_F(TimerTest, StopCancelsAPendingRestart)
{
    runOnVr([] {
        ASSERT_EQ(dvk_timer_startTimer(5, 10, record, nullptr), 0);
        ASSERT_EQ(dvk_timer_startTimer(5, 10, record, nullptr), 0);
        dvk_timer_stopTimer(5);
        dvk_timer_SlotState s = dvk_timer_getSlotState(5);
        EXPECT_EQ(s.stopping, 1);
        EXPECT_EQ(s.restartPending, 0);
        EXPECT_EQ(s.pendingExpiration, -1);
    });
    drainVr();
    expectIdle(state(5));
    EXPECT_TRUE(firedBeforeMark(0, 10).empty());
}

TEST_F(TimerTest, CallbackMayRestartItsOwnTimer)
{
    runOnVr([] { ASSERT_EQ(dvk_timer_startTimer(2, 5, restartOnce, &s_tag[0]), 0); });
    ASSERT_TRUE(waitFor([] { return fired().size() == 2; }));
    std::vector<Fired> f = fired();
    EXPECT_EQ(f[0].userData, &s_tag[0]);
    EXPECT_EQ(f[1].userData, &s_tag[1]);
    expectIdle(state(2));
}

TEST_F(TimerTest, StartUnderMemoryShortageLeavesTheSlotAsItWas)
{
    const long before = dvk_mem_liveBlocks();
    for (long allowed : {0L, 1L, 2L}) {
        runOnVr([&] {
            dvk_mem_failAfter(allowed);
            EXPECT_EQ(dvk_timer_startTimer(3, 10, record, nullptr), 1) << allowed;
            dvk_mem_failAfter(-1);
        });
        expectIdle(state(3));
        EXPECT_EQ(dvk_mem_liveBlocks(), before);
    }
    // A running timer keeps running when its restart cannot be prepared.
    runOnVr([] {
        ASSERT_EQ(dvk_timer_startTimer(3, 20, record, &s_tag[3]), 0);
        dvk_mem_failAfter(0);
        EXPECT_EQ(dvk_timer_startTimer(3, 5000, record, nullptr), 1);
        dvk_mem_failAfter(-1);
    });
    ASSERT_TRUE(waitFor([] { return fired().size() == 1; }));
    EXPECT_EQ(fired()[0].userData, &s_tag[3]);
}

// The porting layer's slot: a second start replaces the first without a callback.
std::vector<std::string> s_oemRuns;  // written on "VR"
void oemFirst(dvk_oem_timer_TimerId id) { s_oemRuns.push_back("first " + std::to_string(id)); }
void oemSecond(dvk_oem_timer_TimerId id) { s_oemRuns.push_back("second " + std::to_string(id)); }
void oemMark(dvk_oem_timer_TimerId) { s_oemRuns.push_back("mark"); }

TEST_F(TimerTest, OemSlotRestartReplacesTheRunningTimer)
{
    runOnVr([] {
        s_oemRuns.clear();
        dvk_oem_timer_stopTimer(1);  // never started: nothing
        dvk_oem_timer_startTimer(2, 10, oemFirst);
        // The first timer is due before the restart; left running, it would
        // fire before the second.
        holdUntilDue(g_get_monotonic_time(), 10);
        dvk_oem_timer_startTimer(2, 60, oemSecond);
        // Armed after the second with its period: fires after it.
        dvk_oem_timer_startTimer(3, 60, oemMark);
    });
    std::vector<std::string> runs;
    ASSERT_TRUE(waitFor([&] {
        runOnVr([&] { runs = s_oemRuns; });
        return !runs.empty() && runs.back() == "mark";
    }));
    EXPECT_EQ(runs, (std::vector<std::string>{"second 2", "mark"}));
    runOnVr([] {
        dvk_oem_timer_stopTimer(2);
        dvk_oem_timer_stopTimer(3);
    });
}

using TimerDeathTest = TimerTest;

TEST_F(TimerDeathTest, ArgumentErrorsAndForeignThreadsStop)
{
    EXPECT_DEATH(runOnVr([] { dvk_timer_startTimer(6, 10, record, nullptr); }),
                 "Assertion failed: timerID < DVK_TIMER_MAX, file .*dvk_timer\\.cpp");
    EXPECT_DEATH(runOnVr([] { dvk_timer_startTimer(0, 0, record, nullptr); }), "expiration > 0");
    EXPECT_DEATH(runOnVr([] { dvk_timer_startTimer(0, 10, nullptr, nullptr); }),
                 "callback != \\(\\(void \\*\\)0\\)");
    EXPECT_DEATH(dvk_timer_startTimer(0, 10, record, nullptr),
                 "dvk_msg_getDvkAddr\\(\\) == dvk_msg_getMyAddr\\(\\)");
    EXPECT_DEATH(dvk_timer_stopTimer(0), "dvk_msg_getDvkAddr\\(\\) == dvk_msg_getMyAddr\\(\\)");
    EXPECT_DEATH(runOnVr([] { dvk_timer_stopTimer(-1); }), "timerID >= 0");
}

} // namespace
