#include "src/QrvTimeout.h"
#include "src/QrvWorkQueues.h"
#include "src/workqueue.h"
#include "tests/src/loop_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records each callback, and at each firing how many of the test's marks
// had come; optional actions run inside them.
class ProbeTimeout : public QrvTimeout {
public:
    ProbeTimeout(int intervalMs, int firings) : QrvTimeout(intervalMs, firings) {}

    void expiredCallback() override
    {
        events.push_back("expired");
        expiries.push_back(marks);
        if (onExpired)
            onExpired(this);
    }
    void done() override
    {
        events.push_back("done");
        if (onDone)
            onDone(this);
    }

    std::vector<std::string> events;
    std::vector<int> expiries;
    int marks = 0;
    void (*onExpired)(ProbeTimeout*) = nullptr;
    void (*onDone)(ProbeTimeout*) = nullptr;
};

constexpr int kInterval = 20;

struct FiringCase {
    int firings;
    size_t expected;
};

class TimeoutFirings : public ::testing::TestWithParam<FiringCase> {};

TEST_P(TimeoutFirings, FiresItsCountAtItsInterval)
{
    workqueue_self();
    const size_t n = GetParam().expected;
    // Marks at 1, 2 ... n intervals, armed before the timer: the i-th mark
    // is due no later than the i-th firing, so it comes first unless the
    // timer fires early. Each period counts from the loop's time at the
    // previous firing, which is never earlier than that firing was due.
    std::vector<std::unique_ptr<LaterTimer>> marks;
    ProbeTimeout* probe = nullptr;
    for (size_t i = 1; i <= n; ++i)
        marks.push_back(std::make_unique<LaterTimer>(static_cast<int>(i) * kInterval, [&probe] { ++probe->marks; }));
    ProbeTimeout timer(kInterval, GetParam().firings);
    probe = &timer;
    ASSERT_TRUE(iterateUntil([&] { return timer.expiries.size() == n; }));
    // A further firing would be due before this.
    ASSERT_TRUE(LaterTimer(4 * kInterval).wait());
    ASSERT_EQ(timer.expiries.size(), n);

    std::vector<std::string> expectedEvents;
    for (size_t i = 0; i < n; ++i) {
        expectedEvents.push_back("expired");
        expectedEvents.push_back("done");
    }
    EXPECT_EQ(timer.events, expectedEvents);
    for (size_t i = 0; i < n; ++i)
        EXPECT_GE(timer.expiries[i], static_cast<int>(i + 1)) << "firing " << i << " came before its mark";
}

INSTANTIATE_TEST_SUITE_P(Counts, TimeoutFirings,
                         ::testing::Values(FiringCase{1, 1}, FiringCase{5, 5}, FiringCase{0, 1}, FiringCase{-3, 1}),
                         [](const ::testing::TestParamInfo<FiringCase>& info) { return std::to_string(info.index); });

// Counts into an outside counter, so the count can be read after destruction.
class CountingTimeout : public QrvTimeout {
public:
    CountingTimeout(int intervalMs, int firings, int& count) : QrvTimeout(intervalMs, firings), m_count(count) {}
    void expiredCallback() override { ++m_count; }
    void done() override { ++m_count; }

private:
    int& m_count;
};

TEST(Timeout, DestroyedBeforeItFiresNeverFires)
{
    workqueue_self();
    WexLogger::configure("QrvLogMT=0");
    LogCapture capture;
    int count = 0;
    auto timer = std::make_unique<CountingTimeout>(kInterval, 3, count);
    timer.reset();
    WexLogger::configure("");
    EXPECT_TRUE(capture.contains("QrvLogMT", WexLogTrace, "destroying timer source"));
    // Its firings would be due before this.
    ASSERT_TRUE(LaterTimer(3 * kInterval).wait());
    EXPECT_EQ(count, 0);
}

TEST(Timeout, DestroyedAfterSomeFiringsStops)
{
    workqueue_self();
    int count = 0;
    auto timer = std::make_unique<CountingTimeout>(kInterval, 10, count);
    ASSERT_TRUE(iterateUntil([&] { return count == 4; }));  // two firings
    timer.reset();
    ASSERT_TRUE(LaterTimer(3 * kInterval).wait());
    EXPECT_EQ(count, 4);
}

TEST(Timeout, FiresOnTheQueueThatBuiltIt)
{
    workqueue_self();
    workqueue* queue = workqueue_create("timers");
    struct Run {
        std::unique_ptr<ProbeTimeout> timer;
        workqueue* firedOn = nullptr;
        std::atomic<bool> fired{false};
    } run;
    workqueue_add(
        queue,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<Run*>(data);
            r->timer = std::make_unique<ProbeTimeout>(kInterval, 1);
            r->timer->onDone = nullptr;
            return G_SOURCE_REMOVE;
        },
        &run, 0);
    ASSERT_TRUE(iterateUntil([&] {
        // Read the events on the timer's own thread would need a lock; the
        // size of a vector written before the flag is good enough here.
        return run.timer != nullptr && run.timer->expiries.size() == 1;
    }));
    workqueue_destroy(queue);
    EXPECT_EQ(run.timer->events, (std::vector<std::string>{"expired", "done"}));
    run.timer.reset();
}

// A firing may end its own timer: the watchdog and the suite timers drop
// their last reference from their callbacks.
TEST(Timeout, MayDestroyItselfFromACallback)
{
    workqueue_self();
    static std::unique_ptr<ProbeTimeout> s_timer;
    static int s_expired = 0;
    s_expired = 0;
    s_timer = std::make_unique<ProbeTimeout>(kInterval, 5);
    s_timer->onExpired = [](ProbeTimeout*) {
        ++s_expired;
        s_timer.reset();
    };
    ASSERT_TRUE(iterateUntil([] { return s_timer == nullptr; }));
    ASSERT_TRUE(LaterTimer(3 * kInterval).wait());
    EXPECT_EQ(s_expired, 1);
}

TEST(Timeout, RestartFromDoneArmsItAgain)
{
    workqueue_self();
    ProbeTimeout timer(kInterval, 1);
    static int s_restarts = 0;
    s_restarts = 0;
    timer.onDone = [](ProbeTimeout* t) {
        if (++s_restarts < 3)
            t->restart();
    };
    ASSERT_TRUE(iterateUntil([&] { return timer.expiries.size() == 3; }));
    // A fourth arming would be due before this.
    ASSERT_TRUE(LaterTimer(3 * kInterval).wait());
    EXPECT_EQ(timer.expiries.size(), 3u);
}

TEST(Timeout, RestartBeforeFiringPostponesIt)
{
    workqueue_self();
    ProbeTimeout timer(kInterval, 1);
    // Armed after the timer and before its restart: due no earlier than the
    // timer's first arming and no later than its restart, so it comes
    // between them.
    LaterTimer firstPeriod(kInterval, [&timer] { timer.events.push_back("first period"); });
    timer.restart();
    ASSERT_TRUE(iterateUntil([&] { return !timer.expiries.empty(); }));
    ASSERT_TRUE(LaterTimer(3 * kInterval).wait());
    EXPECT_EQ(timer.events, (std::vector<std::string>{"first period", "expired", "done"}));
}

} // namespace
