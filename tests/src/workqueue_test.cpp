/*
 * Checks the work queues and the calls built on them by posting small callbacks that note which
 * queue they ran on. The test's own thread becomes "UI" through workqueue_self() or
 * QrvWorkQueuesInit(), and what is posted there runs only while the test iterates its loop; other
 * queues run on threads of their own. Posted data often points into the test's stack frame, so a
 * test waits for the callback, or joins the queue with workqueue_destroy(), before it returns. The
 * cross-thread tests share the global queues appWorkQueue and dvkWorkQueue, which exist once
 * QrvWorkQueuesInit() has run.
 */
#include "oem/dvk_oem_mem.h"
#include "src/QrvSemaphore.h"
#include "src/QrvWorkQueues.h"
#include "src/workqueue.h"
#include "tests/src/loop_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects the order in which posted items ran and on which queue.
struct Journal {
    // Queue threads add entries while the test's thread polls size(), so each access takes this
    // lock.
    std::mutex mutex;
    std::vector<std::string> entries;

    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
};

struct Item {
    Journal* journal;
    std::string text;
};

// Notes the item as "text@queue", taking the queue from the thread it really runs on: "first" run
// on "VR" gives "first@VR". A thread without a queue gives "?", so a post on the wrong thread
// fails the comparison instead of crashing. Returning G_SOURCE_REMOVE makes each post run once.
gboolean record(gpointer data)
{
    auto* item = static_cast<Item*>(data);
    workqueue* self = workqueue_self();
    item->journal->add(item->text + "@" + (self != nullptr ? workqueue_getName(self) : "?"));
    return G_SOURCE_REMOVE;
}

class WorkQueueOrder : public ::testing::TestWithParam<const char*> {};

TEST_P(WorkQueueOrder, PostsRunInOrderOnTheTargetThread)
{
    workqueue* ui = workqueue_self();  // this thread becomes "UI"
    ASSERT_NE(ui, nullptr);
    // "UI" is this thread's own queue and cannot be created here; the other names each get a new
    // queue with its own thread.
    const bool onUi = std::string(GetParam()) == "UI";
    workqueue* target = onUi ? ui : workqueue_create(GetParam());

    Journal journal;
    Item items[] = {{&journal, "first"}, {&journal, "second"}, {&journal, "third"}};
    for (Item& item : items)
        workqueue_add(target, record, &item, 0);
    // The items are on this stack frame, so all three must have run before the test goes on.
    ASSERT_TRUE(iterateUntil([&] { return journal.size() == 3; }));

    const std::string at = std::string("@") + GetParam();
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"first" + at, "second" + at, "third" + at}));
    if (!onUi)
        workqueue_destroy(target);
}

INSTANTIATE_TEST_SUITE_P(Queues, WorkQueueOrder, ::testing::Values("UI", "VR", "worker"));

TEST(WorkQueue, DelayedPostRunsAfterItsDelay)
{
    workqueue_self();
    workqueue* target = workqueue_create("delay");
    Journal journal;
    Item never{&journal, "never"};
    // Once this has run, the target's loop is known to be turning, and the ten-minute post queued
    // before it has not blocked it.
    Item early{&journal, "early"};
    Item mark{&journal, "mark"};
    Item late{&journal, "late"};
    // A delay no test reaches holds back only its own post.
    workqueue_add(target, record, &never, 10 * 60 * 1000);
    workqueue_add(target, record, &early, 0);
    ASSERT_TRUE(iterateUntil([&] { return journal.size() == 1; }));
    // A timer of the same delay armed just before on the target's loop is
    // due no later, so it runs first unless the post comes early.
    constexpr guint kDelay = 50;
    // The due time counts from the creation of the source, so it must be created before the late
    // post for "mark" to be due first.
    GSource* timer = g_timeout_source_new(kDelay);
    g_source_set_callback(timer, record, &mark, nullptr);
    g_source_attach(timer, workqueue_getContext(target));
    // The context holds its own reference once the source is attached, so this one can go.
    g_source_unref(timer);
    workqueue_add(target, record, &late, kDelay);
    ASSERT_TRUE(iterateUntil([&] { return journal.size() == 3; }));
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"early@delay", "mark@delay", "late@delay"}));
    workqueue_destroy(target);
}

struct NameCase {
    const char* given;
    const char* kept;
};

class WorkQueueName : public ::testing::TestWithParam<NameCase> {};

// Names are cut, not refused: "pworker123" has ten characters and comes back as "pworker". A name
// of exactly seven, a shorter one and an empty one come back unchanged.
TEST_P(WorkQueueName, KeepsAtMostSevenCharacters)
{
    workqueue_self();
    workqueue* queue = workqueue_create(GetParam().given);
    EXPECT_STREQ(workqueue_getName(queue), GetParam().kept);
    workqueue_destroy(queue);
}

INSTANTIATE_TEST_SUITE_P(Names, WorkQueueName,
                         ::testing::Values(NameCase{"pworker123", "pworker"}, NameCase{"rworker", "rworker"},
                                           NameCase{"VR", "VR"}, NameCase{"", ""}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::to_string(info.index); });

TEST(WorkQueue, SelfOfAForeignThreadIsNullAndLogged)
{
    workqueue_self();
    LogCapture capture;
    // Starts as a non-null value, so the null seen below must have come from the call in the other
    // thread.
    workqueue* seen = reinterpret_cast<workqueue*>(1);
    // The join comes before the read of seen, so the two threads do not race on it.
    std::thread([&] { seen = workqueue_self(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_TRUE(capture.contains("QrvLogMT", WexLogError, "Can't find self"));
}

// Nothing waits for the item here: workqueue_destroy() itself must let it run before the join. The
// journal can then be read at once, as the queue's thread has ended.
TEST(WorkQueue, DestroyRunsEarlierPostsAndJoins)
{
    workqueue_self();
    workqueue* queue = workqueue_create("gone");
    Journal journal;
    Item item{&journal, "before"};
    workqueue_add(queue, record, &item, 0);
    workqueue_destroy(queue);
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"before@gone"}));
}

// A queue that ends its own loop runs nothing posted after that; the join
// of its thread still works.
TEST(WorkQueue, QuitSelfEndsTheLoopAfterTheWorkInHand)
{
    workqueue_self();
    workqueue* queue = workqueue_create("quit");
    Journal journal;
    // Carries the second item as well, so the callback can post it from inside the queue. It stays
    // valid until the join in workqueue_destroy().
    struct Quit {
        Journal* journal;
        Item after;
    } quit{&journal, Item{&journal, "after"}};
    workqueue_add(
        queue,
        [](gpointer data) -> gboolean {
            auto* q = static_cast<Quit*>(data);
            workqueue_quitSelf();
            workqueue_add(workqueue_self(), record, &q->after, 0);
            // Added last, so the test cannot see this entry and go on to destroy the queue before
            // "after" has been posted.
            q->journal->add("quit");
            return G_SOURCE_REMOVE;
        },
        &quit, 0);
    ASSERT_TRUE(iterateUntil([&] { return journal.size() == 1; }));
    workqueue_destroy(queue);
    // Read after the join, when "after" has no thread left to run on; a late run would have shown
    // up as a second entry.
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"quit"}));
}

TEST(WorkQueue, DestroyOfNullIsLogged)
{
    LogCapture capture;
    workqueue_destroy(nullptr);
    EXPECT_TRUE(capture.contains("QrvLogUI", WexLogError, "attempt to destroy null workqueue "));
}

TEST(WorkQueue, UiQueueIsNeverDestroyed)
{
    workqueue* ui = workqueue_self();
    LogCapture capture;
    workqueue_destroy(ui);
    // The same pointer and a readable name after the call show that the record is still in place.
    EXPECT_EQ(workqueue_self(), ui);
    EXPECT_STREQ(workqueue_getName(ui), "UI");
}

// A queue cannot join its own thread: the call is refused and the queue
// keeps running.
TEST(WorkQueue, DestroyFromItsOwnThreadIsRefused)
{
    workqueue_self();
    workqueue* queue = workqueue_create("self");
    LogCapture capture;
    std::atomic<bool> tried{false};
    struct Try {
        workqueue* queue;
        std::atomic<bool>* tried;
    } attempt{queue, &tried};
    workqueue_add(
        queue,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Try*>(data);
            // Runs on the very thread the destroy would have to join. The flag set after it shows
            // that the call returned instead of waiting for itself.
            workqueue_destroy(t->queue);
            *t->tried = true;
            return G_SOURCE_REMOVE;
        },
        &attempt, 0);
    ASSERT_TRUE(iterateUntil([&] { return tried.load(); }));
    EXPECT_TRUE(capture.contains("QrvLogMT", WexLogError, "cannot destroy workqueue"));

    Journal journal;
    Item item{&journal, "after"};
    workqueue_add(queue, record, &item, 0);
    ASSERT_TRUE(iterateUntil([&] { return journal.size() == 1; }));
    EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"after@self"}));
    // From the test's thread the same call is allowed and joins the queue.
    workqueue_destroy(queue);
}

// Queues are created and destroyed while their own threads look themselves up:
// the list must never hand a walker a freed record.
TEST(WorkQueue, ListSurvivesCreateAndDestroyWhileOthersWalkIt)
{
    workqueue_self();
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    // Looks its own queue up on every turn of the loop and stays scheduled until stop is set. The
    // count goes up before stop is read, so even a walker that first runs after the stop counts
    // one lookup.
    auto walker = [](gpointer data) -> gboolean {
        auto* counters = static_cast<std::pair<std::atomic<bool>*, std::atomic<int>*>*>(data);
        if (workqueue_self() == nullptr)
            ADD_FAILURE() << "a work queue lost itself";
        counters->second->fetch_add(1);
        return counters->first->load() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    };
    // Both walkers use this until their queues are joined at the end, so it must outlive the two
    // destroys.
    std::pair<std::atomic<bool>*, std::atomic<int>*> counters{&stop, &lookups};
    workqueue* a = workqueue_create("walkA");
    workqueue* b = workqueue_create("walkB");
    workqueue_add(a, walker, &counters, 0);
    workqueue_add(b, walker, &counters, 0);

    std::thread churn([] {
        // A second creator thread, as "pworker"/"rworker" owners are.
        for (int i = 0; i < 50; ++i) {
            workqueue* q = workqueue_create("churn");
            workqueue_destroy(q);
        }
    });
    // Runs alongside the churn thread, so two threads add and remove 50 queues each while "walkA"
    // and "walkB" search the list.
    for (int i = 0; i < 50; ++i) {
        workqueue* q = workqueue_create("short");
        workqueue_destroy(q);
    }
    churn.join();
    // Set before the destroys, so that the walkers take themselves off their loops.
    stop = true;
    workqueue_destroy(a);
    workqueue_destroy(b);
    EXPECT_GT(lookups.load(), 0);
}

TEST(WorkQueue, AddLogsBothQueueNamesAtTrace)
{
    workqueue* ui = workqueue_self();
    WexLogger::configure("QrvLogMT=0");
    LogCapture capture;
    bool ran = false;
    workqueue_add(ui, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &ran, 0);
    WexLogger::configure("");
    EXPECT_TRUE(capture.contains("QrvLogMT", WexLogTrace, "In workqueue \"UI\": adding work (func="));
    EXPECT_TRUE(capture.contains("to workqueue \"UI\""));
    // The log lines come from the add itself and are checked before the callback runs. The wait is
    // still needed, as the pending post points at the local flag.
    ASSERT_TRUE(iterateUntil([&] { return ran; }));
}

// Cross-thread calls -------------------------------------------------------

struct CallProbe {
    std::atomic<int> calls{0};
    std::atomic<bool> ranInline{false};
    // A plain pointer, written before the atomic increment of calls. Read it only after seeing
    // that count, which makes the write visible to the reading thread.
    workqueue* ranOn = nullptr;
};

void probeCall(void* data)
{
    auto* probe = static_cast<CallProbe*>(data);
    probe->ranOn = workqueue_self();
    probe->calls.fetch_add(1);
}

struct LevelCase {
    bool vr;
    ThreadOpimizationLevel level;
    bool inlineExpected;
};

class CrossThreadCall : public ::testing::TestWithParam<LevelCase> {};

struct LevelRun {
    LevelCase c;
    CallProbe probe;
    std::atomic<bool> done{false};
};

// Must run on the target queue. That queue is busy until this function returns, so a posted probe
// cannot have run when calls is read: 1 means it ran in place, 0 that it was posted. The done flag
// comes last, so whoever sees it also sees ranInline.
void callFromOwnQueue(void* data)
{
    auto* run = static_cast<LevelRun*>(data);
    if (run->c.vr)
        QrvExecuteInVrThread(probeCall, &run->probe, run->c.level);
    else
        QrvExecuteInUiThread(probeCall, &run->probe, run->c.level);
    run->probe.ranInline = run->probe.calls.load() == 1;
    run->done = true;
}

TEST_P(CrossThreadCall, LevelDecidesInlineOrPosted)
{
    QrvWorkQueuesInit();
    LevelRun run;
    run.c = GetParam();
    // Start on the target queue itself, as its own code would.
    if (run.c.vr)
        QrvExecuteInVrThread(callFromOwnQueue, &run, QRV_THREAD_ALWAYS_POST);
    else
        callFromOwnQueue(&run);
    // Both conditions are needed. A posted probe may still be pending when done is set, and an
    // inline one has counted before ranInline is stored; leaving early would also free the run
    // under the queue.
    ASSERT_TRUE(iterateUntil([&] { return run.done.load() && run.probe.calls.load() == 1; }));
    EXPECT_EQ(run.probe.ranInline.load(), run.c.inlineExpected);
    EXPECT_EQ(run.probe.ranOn, run.c.vr ? dvkWorkQueue.load() : appWorkQueue.load());
}

INSTANTIATE_TEST_SUITE_P(Levels, CrossThreadCall,
                         ::testing::Values(LevelCase{false, QRV_THREAD_CALL_IF_SAME, true},
                                           LevelCase{false, QRV_THREAD_ALWAYS_POST, false},
                                           LevelCase{true, QRV_THREAD_CALL_IF_SAME, true},
                                           LevelCase{true, QRV_THREAD_ALWAYS_POST, false}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             return std::string(info.param.vr ? "VR" : "UI") + "_level" +
                                    std::to_string(static_cast<int>(info.param.level));
                         });

// "Same" in the level refers to the caller's queue: from "UI" the call to "VR" is not run in place
// but lands on the "VR" thread.
TEST(CrossThreadCall, LevelOneFromAnotherQueueIsPosted)
{
    QrvWorkQueuesInit();
    CallProbe probe;
    QrvExecuteInVrThread(probeCall, &probe, QRV_THREAD_CALL_IF_SAME);  // from "UI"
    ASSERT_TRUE(iterateUntil([&] { return probe.calls.load() == 1; }));
    EXPECT_EQ(probe.ranOn, dvkWorkQueue.load());
}

// What a call owns travels with it: the call frees it.
struct OwnedArg {
    CallProbe* probe;
};

// Must run exactly once for each argument: a dropped call would leak it and a second run would
// free it twice. The probe belongs to the test and is not freed.
void probeAndFree(void* data)
{
    auto* owned = static_cast<OwnedArg*>(data);
    probeCall(owned->probe);
    delete owned;
}

// Callers hand over what the argument owns, or end a session with the call:
// a record the OEM memory refuses must not lose it.
TEST(CrossThreadCall, RunsWhenTheOemMemoryRefusesItsRecord)
{
    QrvWorkQueuesInit();
    // "UI" with QRV_THREAD_CALL_IF_SAME is left out, because from this thread it runs in place and
    // is not posted.
    const struct {
        bool vr;
        ThreadOpimizationLevel level;
    } cases[] = {{false, QRV_THREAD_ALWAYS_POST}, {true, QRV_THREAD_ALWAYS_POST}, {true, QRV_THREAD_CALL_IF_SAME}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.vr ? "VR" : "UI") << " level " << c.level);
        LogCapture capture;
        CallProbe probe;
        // The failure is armed for the posting thread only and disarmed right after the call, so
        // that the waiting below does not meet it.
        dvk_oem_mem_failOnceOnThisThread(0);
        if (c.vr)
            QrvExecuteInVrThread(probeAndFree, new OwnedArg{&probe}, c.level);
        else
            QrvExecuteInUiThread(probeAndFree, new OwnedArg{&probe}, c.level);
        dvk_oem_mem_failOnceOnThisThread(-1);
        // "UI" runs posted work only when this thread iterates it; "VR" may
        // have run it already, and shows it was posted by where it ran.
        if (!c.vr) {
            EXPECT_EQ(probe.calls.load(), 0) << "posted, not run in place";
        }
        ASSERT_TRUE(iterateUntil([&] { return probe.calls.load() == 1; }));
        EXPECT_EQ(probe.ranOn, c.vr ? dvkWorkQueue.load() : appWorkQueue.load());
        // Shows that the refusal really happened; without it the case would pass even if the
        // record had been allocated normally.
        EXPECT_TRUE(capture.contains("QrvLogMT", WexLogWarning, "out of memory"));
    }
}

// "VR" waits on a semaphore for work it posted to "UI" (a page of contacts,
// starting the recorder): that work must come even without OEM memory.
TEST(CrossThreadCall, AWaiterIsReleasedWhenTheOemMemoryRefusesTheRecord)
{
    QrvWorkQueuesInit();
    struct Wait {
        QrvSemaphore semaphore;
        std::atomic<bool> released{false};
    } wait;
    QrvExecuteInVrThread(
        [](void* data) {
            auto* w = static_cast<Wait*>(data);
            // Armed inside the callback because the failure applies per thread, and here "VR" is
            // the one that posts.
            dvk_oem_mem_failOnceOnThisThread(0);
            QrvExecuteInUiThread([](void* s) { static_cast<QrvSemaphore*>(s)->signal(); }, &w->semaphore,
                                 QRV_THREAD_ALWAYS_POST);
            dvk_oem_mem_failOnceOnThisThread(-1);
            // Blocks "VR" until "UI" runs the signal, which happens while the test's thread
            // iterates its loop below.
            w->semaphore.wait();
            w->released = true;
        },
        &wait, QRV_THREAD_ALWAYS_POST);
    // Kept in a variable instead of asserted: returning here would destroy the semaphore while
    // "VR" still waits on it.
    const bool released = iterateUntil([&] { return wait.released.load(); });
    if (!released)
        wait.semaphore.signal();  // let "VR" go before the wait is gone
    EXPECT_TRUE(released);
    // After a rescue by the signal above, this waits until "VR" has left the semaphore, so that
    // wait can go out of scope.
    ASSERT_TRUE(iterateUntil([&] { return wait.released.load(); }));
}

TEST(CrossThreadCall, CallsBeforeTheQueuesExistAreLoggedAndDropped)
{
    LogCapture capture;
    CallProbe probe;
    for (ThreadOpimizationLevel level : {QRV_THREAD_ALWAYS_POST, QRV_THREAD_CALL_IF_SAME}) {
        QrvExecuteInVrThread(probeCall, &probe, level);
        QrvExecuteInUiThread(probeCall, &probe, level);
    }
    // One call per level for each thread gives two messages each.
    EXPECT_EQ(capture.count("VR thread not created yet!"), 2u);
    EXPECT_TRUE(capture.contains("QrvLogUI", WexLogError, "VR thread not created yet!"));
    EXPECT_EQ(capture.count("UI thread not created yet!"), 2u);
    QrvWorkQueuesInit();
    // Had they been queued, they would run before these.
    std::atomic<bool> vrDrained{false};
    // Posts to a queue run in order, so once this one has run, an earlier one on "VR" would have
    // run too.
    QrvExecuteInVrThread([](void* d) { *static_cast<std::atomic<bool>*>(d) = true; }, &vrDrained,
                         QRV_THREAD_ALWAYS_POST);
    ASSERT_TRUE(iterateUntil([&] { return vrDrained.load(); }));
    // Does the same for "UI": runs whatever is ready on the default context without blocking,
    // until nothing is left.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST(CrossThreadCall, InitMakesThisThreadUiAndStartsVr)
{
    // Holds only in a process where QrvWorkQueuesInit() has not run yet.
    EXPECT_EQ(dvkWorkQueue.load(), nullptr);
    QrvWorkQueuesInit();
    EXPECT_EQ(appWorkQueue.load(), workqueue_self());
    EXPECT_STREQ(workqueue_getName(appWorkQueue.load()), "UI");
    ASSERT_NE(dvkWorkQueue.load(), nullptr);
    EXPECT_STREQ(workqueue_getName(dvkWorkQueue.load()), "VR");
    // "UI" must sit on the default main context, since that is the loop the tests iterate to run
    // its posts.
    EXPECT_EQ(workqueue_getContext(appWorkQueue.load()), g_main_context_default());
}

} // namespace
