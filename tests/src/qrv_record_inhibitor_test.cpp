#include "src/QrvRecordInhibitor.h"
#include "src/QrvWorkQueues.h"
#include "src/workqueue.h"
#include "tests/src/loop_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The real 200 ms. The steps of a case run on "VR" in one go, so no period
// ends between two of them however slow the machine; what must happen after
// a period is shown against marks of the same period.
constexpr int kPeriod = RecordInhibitor::kIntervalMs;

// What ran, in order, on which queue, and whether it ran inside the step that
// added it. Marks are timers of one period armed by a step.
struct ActionRun {
    std::string name;
    std::string queue;
    bool synchronous;
};

struct Journal {
    std::mutex mutex;
    std::vector<ActionRun> runs;
    std::atomic<bool> inStep{false};

    void add(const std::string& name)
    {
        workqueue* self = workqueue_self();
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(ActionRun{name, self != nullptr ? workqueue_getName(self) : "?", inStep.load()});
    }
    std::vector<ActionRun> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return runs;
    }
};

Journal* g_journal = nullptr;

struct Tag {
    const char* name;
};

void action(void* arg)
{
    g_journal->add(static_cast<Tag*>(arg)->name);
}

Tag tagA{"A"}, tagB{"B"}, tagC{"C"};

// On "VR": a timer of one period that journals `name` when it fires. Armed
// just before a period starts, it is due no later than that period's end and
// fires first; armed after, it fires after.
void armMark(const char* name)
{
    GSource* source = g_timeout_source_new(kPeriod);
    g_source_set_callback(source, [](gpointer n) -> gboolean {
        g_journal->add(static_cast<const char*>(n));
        return G_SOURCE_REMOVE;
    }, const_cast<char*>(name), nullptr);
    g_source_attach(source, workqueue_getContext(workqueue_self()));
    g_source_unref(source);
}

// One step of a case.
struct Step {
    char op;      // 's' S_start, 'a' 'b' 'c' add A/B/C, 'x' S_cancel, 'n' add an empty function,
                  // 'm' arm a mark "period", 'w' wait for the end of the period
    bool fromVr;  // run the operation on "VR" (else on this, the "UI" thread)
};

struct Expected {
    const char* name;
    bool synchronous;  // at once, inside the step that added it
};

struct InhibitorCase {
    const char* title;
    std::vector<Step> steps;
    std::vector<Expected> runs;  // in this order, nothing else
};

struct StepCall {
    Step step{};
    std::atomic<bool> done{false};
};

void doStep(void* data)
{
    auto* call = static_cast<StepCall*>(data);
    g_journal->inStep = true;
    switch (call->step.op) {
    case 's': RecordInhibitor::S_start(); break;
    case 'a': RecordInhibitor::S_addDoneAction(action, &tagA); break;
    case 'b': RecordInhibitor::S_addDoneAction(action, &tagB); break;
    case 'c': RecordInhibitor::S_addDoneAction(action, &tagC); break;
    case 'n': RecordInhibitor::S_addDoneAction(nullptr, &tagC); break;
    case 'x': RecordInhibitor::S_cancel(); break;
    case 'm': armMark("period"); break;
    case 'e': armMark("end"); break;
    }
    g_journal->inStep = false;
    call->done = true;
}

// Holds "VR" in one work item until released: what is posted meanwhile
// runs after it in one go.
struct VrHold {
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};

    void hold()
    {
        holding = false;
        release = false;
        QrvExecuteInVrThread(
            [](void* h) {
                auto* self = static_cast<VrHold*>(h);
                self->holding = true;
                while (!self->release.load())
                    std::this_thread::yield();
            },
            this, QRV_THREAD_ALWAYS_POST);
        ASSERT_TRUE(iterateUntil([this] { return holding.load(); }));
    }
};

void PrintTo(const InhibitorCase& c, std::ostream* os)
{
    *os << c.title;
}

class InhibitorCases : public ::testing::TestWithParam<InhibitorCase> {};

TEST_P(InhibitorCases, RunsTheDoneActionsAsQueued)
{
    RecordInhibitor::setIntervalForTesting(kPeriod);
    QrvWorkQueuesInit();
    Journal journal;
    g_journal = &journal;
    std::list<StepCall> calls;
    VrHold vr;
    auto allDone = [&] {
        return std::all_of(calls.begin(), calls.end(), [](const StepCall& c) { return c.done.load(); });
    };
    std::vector<Step> steps = GetParam().steps;
    // The last mark: whatever the steps armed is due before it.
    steps.push_back(Step{'e', true});
    vr.hold();
    for (const Step& step : steps) {
        if (step.op == 'w') {
            vr.release = true;
            ASSERT_TRUE(iterateUntil([&] { return allDone() && !RecordInhibitor::S_active(); }));
            vr.hold();
            continue;
        }
        StepCall& call = calls.emplace_back();
        call.step = step;
        if (step.fromVr)
            QrvExecuteInVrThread(doStep, &call, QRV_THREAD_ALWAYS_POST);
        else
            doStep(&call);
    }
    vr.release = true;
    ASSERT_TRUE(iterateUntil([&] {
        const std::vector<ActionRun> runs = journal.snapshot();
        return allDone() && !runs.empty() && runs.back().name == "end";
    }));
    EXPECT_FALSE(RecordInhibitor::S_active());

    std::vector<ActionRun> runs = journal.snapshot();
    runs.pop_back();
    ASSERT_EQ(runs.size(), GetParam().runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const ActionRun& run = runs[i];
        const Expected& expected = GetParam().runs[i];
        SCOPED_TRACE(run.name);
        EXPECT_EQ(run.name, expected.name);
        EXPECT_EQ(run.queue, "VR");  // the inhibitor's actions always run on "VR"
        EXPECT_EQ(run.synchronous, expected.synchronous);
    }
    g_journal = nullptr;
}

constexpr bool kAtOnce = true;
constexpr bool kLater = false;

INSTANTIATE_TEST_SUITE_P(
    Table, InhibitorCases,
    ::testing::Values(
        InhibitorCase{"NoPeriodRunsAtOnce", {{'a', true}}, {{"A", kAtOnce}}},
        InhibitorCase{"EmptyFunctionIsIgnored", {{'n', true}, {'s', true}, {'n', true}}, {}},
        InhibitorCase{"ActionWaitsForThePeriod",
                      {{'m', true}, {'s', true}, {'a', true}},
                      {{"period", kLater}, {"A", kLater}}},
        // Mended: every action added during one period runs, in order.
        InhibitorCase{"AllActionsRunInOrder",
                      {{'m', true}, {'s', true}, {'a', true}, {'b', true}, {'c', true}},
                      {{"period", kLater}, {"A", kLater}, {"B", kLater}, {"C", kLater}}},
        // Mended: a new period keeps what was pending; it runs at the end of
        // the new period, not of the first.
        InhibitorCase{"RestartKeepsPendingActions",
                      {{'s', true}, {'a', true}, {'m', true}, {'s', true}, {'b', true}},
                      {{"period", kLater}, {"A", kLater}, {"B", kLater}}},
        // The dropped period would have ended before the mark.
        InhibitorCase{"CancelDropsThePeriodAndItsActions",
                      {{'s', true}, {'a', true}, {'m', true}, {'x', true}, {'b', true}},
                      {{"B", kAtOnce}, {"period", kLater}}},
        InhibitorCase{"AfterThePeriodActionsRunAtOnce",
                      {{'s', true}, {'w', true}, {'a', true}},
                      {{"A", kAtOnce}}},
        // Mended: callers on "UI" (the call notification) are posted to "VR".
        InhibitorCase{"CallsFromUiRunOnVr",
                      {{'m', true}, {'s', false}, {'a', false}, {'b', true}},
                      {{"period", kLater}, {"A", kLater}, {"B", kLater}}},
        InhibitorCase{"CallFromUiWithoutPeriodRunsOnVr", {{'a', false}}, {{"A", kLater}}}),
    [](const ::testing::TestParamInfo<InhibitorCase>& info) { return std::string(info.param.title); });

TEST(RecordInhibitor, ActiveDuringThePeriodOnly)
{
    QrvWorkQueuesInit();
    EXPECT_FALSE(RecordInhibitor::S_active());
    // The step holds "VR" until released: the period cannot end meanwhile,
    // however long this thread takes to look.
    struct Run {
        StepCall call;
        std::atomic<bool> release{false};
    } run;
    QrvExecuteInVrThread(
        [](void* d) {
            auto* r = static_cast<Run*>(d);
            RecordInhibitor::S_start();
            r->call.done = RecordInhibitor::S_active();
            while (!r->release.load())
                std::this_thread::yield();
        },
        &run, QRV_THREAD_ALWAYS_POST);
    EXPECT_TRUE(iterateUntil([&] { return run.call.done.load(); }));
    EXPECT_TRUE(RecordInhibitor::S_active());
    run.release = true;
    ASSERT_TRUE(iterateUntil([] { return !RecordInhibitor::S_active(); }));
}

TEST(RecordInhibitor, AnActionAddedByAnExpiringActionRunsAtOnce)
{
    QrvWorkQueuesInit();
    static std::atomic<int> order{0};
    static std::atomic<int> innerAt{0};
    struct Local {
        static void inner(void*) { innerAt = ++order; }
        static void outer(void*)
        {
            ++order;
            RecordInhibitor::S_addDoneAction(inner, nullptr);
            ++order;
        }
    };
    QrvExecuteInVrThread(
        [](void*) {
            RecordInhibitor::S_start();
            RecordInhibitor::S_addDoneAction(Local::outer, nullptr);
        },
        nullptr, QRV_THREAD_ALWAYS_POST);
    ASSERT_TRUE(iterateUntil([] { return order.load() == 3; }));
    EXPECT_EQ(innerAt, 2);
}

TEST(RecordInhibitor, LogsWhatItDoes)
{
    QrvWorkQueuesInit();
    WexLogger::find("QrvLogVRRecord")->setLevel(WexLogDebug);
    LogCapture log;
    std::atomic<int> runs{0};
    QrvExecuteInVrThread([](void* r) { RecordInhibitor::S_addDoneAction([](void* n) { ++*static_cast<std::atomic<int>*>(n); }, r); },
                         &runs, QRV_THREAD_ALWAYS_POST);
    ASSERT_TRUE(iterateUntil([&] { return runs.load() == 1; }));
    EXPECT_TRUE(log.contains("QrvLogVRRecord", WexLogDebug,
                             "S_addDoneAction: starting recording immediately (recordInhibitor not running)"));
    QrvExecuteInVrThread([](void*) { RecordInhibitor::S_start(); }, nullptr, QRV_THREAD_ALWAYS_POST);
    // The period's end, however late this thread looks.
    ASSERT_TRUE(iterateUntil([&] { return log.contains("no action"); }));
    EXPECT_FALSE(RecordInhibitor::S_active());
    EXPECT_FALSE(log.contains("adding callback"));
}

} // namespace

namespace {

// Without "VR" no period can run: an action (a phone call) runs at once
// instead of being lost.
TEST(RecordInhibitor, ActionBeforeVrExistsRunsAtOnce)
{
    ASSERT_EQ(dvkWorkQueue.load(), nullptr);
    int runs = 0;
    RecordInhibitor::S_addDoneAction([](void* n) { ++*static_cast<int*>(n); }, &runs);
    EXPECT_EQ(runs, 1);
    RecordInhibitor::S_addDoneAction(nullptr, &runs);
    EXPECT_EQ(runs, 1);
}

} // namespace
