#include "oem/dvk_oem_watchdog.h"
#include "src/QrvWatchdog.h"
#include "src/QrvWorkQueues.h"
#include "tests/src/loop_util.h"
#include "tests/src/service_end_double.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

// The watchdog's real 15 s scaled down; the arithmetic stays the same.
constexpr int kInterval = 400;
// A period no test waits for: a timer armed with it is one that must have
// been replaced for the test to go on. How late a loaded machine runs the
// steps then changes nothing.
constexpr int kNever = 10 * 60 * 1000;

// Notes each closing sequence in the test's journal, beside its own marks.
class JournalEnd : public ServiceEndDouble {
public:
    explicit JournalEnd(std::vector<std::string>& journal) : m_journal(journal) {}
    void closingSequence() override
    {
        m_journal.push_back("closing");
        ServiceEndDouble::closingSequence();
    }

private:
    std::vector<std::string>& m_journal;
};

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        QrvWorkQueuesInit();
        QrvWatchdog::setIntervalForTesting(kInterval);
    }
    // "UI" only: the closings and the marks of the tests' timers.
    std::vector<std::string> journal;
    JournalEnd end{journal};
    // Marks the journal: given to a timer of the watchdog's period armed just
    // before the watchdog's, which is due no later and so comes first unless
    // the watchdog fires early.
    std::function<void()> mark(const char* what)
    {
        return [this, what] { journal.push_back(what); };
    }
};

TEST_F(Watchdog, ExpiresOnceAfterItsIntervalWithoutSignOfLife)
{
    LaterTimer interval(kInterval, mark("interval"));
    QrvWatchdog::start();
    ASSERT_TRUE(iterateUntil([&] { return end.closings > 0; }));
    // Whatever the expiry armed anew would be due before this.
    ASSERT_TRUE(LaterTimer(3 * kInterval).wait());
    EXPECT_EQ(journal, (std::vector<std::string>{"interval", "closing"}));
    EXPECT_EQ(end.closings, 1);
    EXPECT_EQ(end.shutdowns, 0);
}

TEST_F(Watchdog, PingsReplaceTheArmedPeriodAndTheIntervalCountsFromTheLastOne)
{
    QrvWatchdog::start();
    // Each ping replaces the short period armed so far by one no test
    // reaches: the short ones must all be gone by the time a later timer of
    // their period fires.
    QrvWatchdog::setIntervalForTesting(kNever);
    for (int i = 0; i < 3; ++i) {
        QrvWatchdog::iAmAlive();
        ASSERT_TRUE(LaterTimer(kInterval).wait());
    }
    EXPECT_EQ(end.closings, 0);
    // The last ping arms a short period again: it alone ends the wait.
    QrvWatchdog::setIntervalForTesting(kInterval);
    LaterTimer interval(kInterval, mark("interval"));
    QrvWatchdog::iAmAlive();
    ASSERT_TRUE(iterateUntil([&] { return end.closings > 0; }));
    ASSERT_TRUE(LaterTimer(2 * kInterval).wait());
    EXPECT_EQ(journal, (std::vector<std::string>{"interval", "closing"}));
    EXPECT_EQ(end.closings, 1);
}

TEST_F(Watchdog, NothingHappensAfterExpiry)
{
    QrvWatchdog::start();
    ASSERT_TRUE(iterateUntil([&] { return end.closings > 0; }));
    LogCapture log;
    QrvWatchdog::iAmAlive();
    QrvWatchdog::start();
    QrvWatchdog::stop();
    // A period these armed would be due before this.
    ASSERT_TRUE(LaterTimer(3 * kInterval).wait());
    EXPECT_EQ(end.closings, 1);
    EXPECT_FALSE(log.contains("Attempt to start watchdog timer second time"));
    EXPECT_FALSE(log.contains("stopping watchdog timer"));
}

TEST_F(Watchdog, SecondStartIsLoggedAndRearms)
{
    LogCapture log;
    // The first period is one no test reaches: only the second start's
    // ends the wait.
    QrvWatchdog::setIntervalForTesting(kNever);
    QrvWatchdog::start();
    QrvWatchdog::setIntervalForTesting(kInterval);
    LaterTimer interval(kInterval, mark("interval"));
    QrvWatchdog::start();
    EXPECT_TRUE(log.contains("QrvLogUI", WexLogError, "Attempt to start watchdog timer second time"));
    ASSERT_TRUE(iterateUntil([&] { return end.closings > 0; }));
    EXPECT_EQ(journal, (std::vector<std::string>{"interval", "closing"}));
}

TEST_F(Watchdog, StopDropsTheTimerUntilTheNextSignOfLife)
{
    QrvWatchdog::start();
    QrvWatchdog::stop();
    ASSERT_TRUE(LaterTimer(2 * kInterval).wait());
    EXPECT_EQ(end.closings, 0);
    QrvWatchdog::iAmAlive();
    ASSERT_TRUE(iterateUntil([&] { return end.closings > 0; }));
}

TEST_F(Watchdog, PingsFromOtherThreadsCountOnceTheUiLoopRunsThem)
{
    QrvWatchdog::setIntervalForTesting(kNever);
    QrvWatchdog::start();
    dvkOemSetAlivePing(&QrvWatchdog::iAmAlive);
    // The porting layer pings from "VR" (its file operations); each ping
    // reaches "UI" through a posted call. A ping that sees `markInterval`
    // first arms a timer of the watchdog's period on "UI", where the ping
    // arms the watchdog only later.
    struct Pings {
        std::atomic<int> count{0};
        std::atomic<bool> markInterval{false};
        std::vector<std::string>* journal = nullptr;
    } pings;
    pings.journal = &journal;
    auto ping = [&] {
        QrvExecuteInVrThread(
            [](void* data) {
                auto* p = static_cast<Pings*>(data);
                if (p->markInterval)
                    g_timeout_add(kInterval, [](gpointer journal) -> gboolean {
                        static_cast<std::vector<std::string>*>(journal)->push_back("interval");
                        return G_SOURCE_REMOVE;
                    }, p->journal);
                dvkOemIAmAlive();
                ++p->count;
            },
            &pings, QRV_THREAD_ALWAYS_POST);
    };
    const long before = QrvWatchdog::signsOfLifeForTesting();
    constexpr int n = 4;
    for (int i = 0; i < n; ++i)
        ping();
    ASSERT_TRUE(iterateUntil([&] { return QrvWatchdog::signsOfLifeForTesting() == before + n; }));
    EXPECT_EQ(pings.count, n);
    EXPECT_EQ(end.closings, 0);

    // Only a ping that reached the watchdog replaces its unreachable period.
    QrvWatchdog::setIntervalForTesting(kInterval);
    pings.markInterval = true;
    ping();
    ASSERT_TRUE(iterateUntil([&] { return end.closings > 0; }));
    dvkOemSetAlivePing(nullptr);
    EXPECT_EQ(QrvWatchdog::signsOfLifeForTesting(), before + n + 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"interval", "closing"}));
}

} // namespace
