// The grammar rebuild, one step per suite message on "VR".
#include "tests/core/vre/vre_fixture.h"

#include "sdk/common/dvk_ui.h"
#include "tests/support/log_capture.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

// Atomic because the events count here while the test thread polls. They are counters and not
// flags, so that an event sent twice shows as 2 and fails the comparison with the expected triple.
std::atomic<int> s_done, s_error, s_stop;
void onDone() { ++s_done; }
void onError() { ++s_error; }
void onStop() { ++s_stop; }

class VreRebuildTest : public VreTest {
protected:
    void SetUp() override
    {
        VreTest::SetUp();
        s_done = s_error = s_stop = 0;
    }

    // A recogniser of its own for each case of a table, on a fresh engine.
    void recreate()
    {
        // The old recogniser goes before the fake engine is reset under it, and the model set is
        // installed before the new one is created. Scripts in results and the onCall hook belong
        // after this call, as the tests that use it set them.
        dvk_vre_destroy(&vre_);
        resetFakeBrevit();
        installModelSet("lvr_enus.bin");
        create();
    }

    // Runs a rebuild of the list to its event; the events seen.
    std::tuple<int, int, int> rebuild(std::vector<dvk_constraints_Constraint*> list, bool stop = false)
    {
        s_done = s_error = s_stop = 0;
        // The set is passed on as a null-terminated array. The vector is a by-value parameter, so
        // the array stays in place until the wait below has seen the rebuild end.
        list.push_back(nullptr);
        int32_t started = -1;
        runOnVr([&] {
            started = dvk_vre_addConstraintSet(vre_, list.data(), onDone, onError);
            // Asked for in the same message that begins the rebuild, so no later step can run
            // between the two and the stop meets the rebuild at its earliest point.
            if (stop)
                dvk_vre_stopConstraintRebuild(vre_, onStop);
        });
        // A nonzero answer means the rebuild did not begin, so no event is waited for; the triple
        // returned is then expected to hold zeros.
        if (started == 0) {
            EXPECT_TRUE(waitFor([] { return s_done + s_error + s_stop > 0; }));
        }
        // The wait ends at the first event. Draining afterwards lets a wrongly sent second one be
        // counted before the triple is read, and lets the last step finish before
        // rebuildInProgress is checked.
        drainVr();
        EXPECT_EQ(vre_->rebuildInProgress, 0);
        return {s_done.load(), s_error.load(), s_stop.load()};
    }

    std::vector<std::string> callsSince(size_t from, const std::vector<std::string>& prefixes = {})
    {
        return fakeBrevitCalls(from, prefixes);
    }
};

// The triples are in the order done, error, stop, and each holds exactly one event. A rebuild that
// sent both a stop and a done would give {1, 0, 1} and match none of them.
const std::tuple<int, int, int> kDone{1, 0, 0}, kError{0, 1, 0}, kStopped{0, 0, 1};

TEST_F(VreRebuildTest, YesNoOnFreshStorageIsBuiltAndStored)
{
    create();
    int32_t loaded = -1;
    ASSERT_EQ(dvk_vre_load(vre_, 2, &loaded), 0);
    // Values that differ from -1, so that the check below shows the rebuild itself put the bar
    // back and did not merely leave it alone.
    dvk_ui_setProgressBarInfo(4, 9);
    // The call log keeps growing, so its length now marks where the calls of this rebuild start;
    // the calls made by create and load stay out of the comparison.
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(rebuild({&yesno_constraint}), kDone);
    EXPECT_EQ(callsSince(from), (std::vector<std::string>{
                                    "GrammarClear",
                                    "FindConstraint(\"yesno\") -1",
                                    "CreateEmptyClassPairConstraint(\"yesno\", 3, 2, 1)",
                                    "ClassExists(\"yesno\") 0",
                                    "AddClass(\"yesno\", 4, 2, 0, 0, 0)",
                                    "MakePhraseActiveU(\"String 100\")",
                                    "AddClassMemberFromIds(\"yesno\", \"String 100\", 0, 0)",
                                    "MakePhraseActiveU(\"String 41\")",
                                    "AddClassMemberFromIds(\"yesno\", \"String 41\", 0, 0)",
                                    "AddClassPairTransition(0, \"_CONSTRAINT_CLASS_START\", \"yesno\", 0)",
                                    "AddClassPairTransition(0, \"yesno\", \"_CONSTRAINT_CLASS_END\", 0)",
                                    "RemoveUnreferencedWordIds(1)",
                                    "PrecomputeStartRecognizing",
                                    "SaveToStoragePair(none, \"dvk_voc_enus.dat\")",
                                }));
    int32_t current, maximum;
    dvk_ui_getProgressBarInfo(&current, &maximum);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(maximum, -1);
    // The successful save clears the flag, which is why the second rebuild below has no reason to
    // store again.
    EXPECT_EQ(vre_->needsSave, 0);
    // Once stored, a rebuild adds nothing and stores nothing.
    const size_t again = fakeBrevit().calls.size();
    EXPECT_EQ(rebuild({&yesno_constraint}), kDone);
    EXPECT_TRUE(callsSince(again, {"AddClass(", "AddClassMember", "Make", "SaveToStoragePair"}).empty());
}

TEST_F(VreRebuildTest, AStopRequestEndsTheRebuildWithTheStopEventOnly)
{
    create();
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(rebuild({&yesno_constraint}, true), kStopped);
    // The stop is noticed before the first constraint is looked up: GrammarClear has run, but
    // FindConstraint, the next call in a full rebuild, is missing.
    EXPECT_EQ(callsSince(from), std::vector<std::string>{"GrammarClear"});
    // Without a rebuild the stop event is sent at once.
    s_stop = 0;
    runOnVr([&] { EXPECT_EQ(dvk_vre_stopConstraintRebuild(vre_, onStop), 0); });
    EXPECT_TRUE(waitFor([] { return s_stop == 1; }));
}

TEST_F(VreRebuildTest, AStopDuringTheMembersIsHonouredAtTheNextStep)
{
    create();
    ListClass names("names", 0, 20, {u"Ann", u"Bob", u"Cy"});
    ListConstraint callName(-2, "callName", {&names.wordClass});
    callName.through("names");
    // The hook runs inside the engine call, before the member is in: the class still reads as
    // empty when the call for Ann is seen, and Ann is then added. The stop therefore arrives in
    // the middle of a step, which completes its member before the request is honoured.
    fakeBrevit().onCall = [&](const std::string& line) {
        if (line.rfind("AddClassMemberFromIds", 0) == 0 && fakeBrevitMembers(vre_->engine, "names").empty())
            dvk_vre_stopConstraintRebuild(vre_, onStop);
    };
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(rebuild({&callName.constraint}), kStopped);
    // The hook refers to locals of this test and would otherwise still be called for engine calls
    // made later, when those locals may be gone.
    fakeBrevit().onCall = nullptr;
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), std::vector<std::u16string>{u"Ann"});
    // Bob's words are not even made, and the transitions, which follow the members in a full
    // rebuild, are not reached.
    EXPECT_TRUE(callsSince(from, {"AddClassPairTransition", "MakeNameActiveU(\"Bob"}).empty());
    // The event is dropped once sent; if it stayed pending, the next rebuild would find a stop
    // nobody asked it for.
    EXPECT_EQ(vre_->pendingStopEvent, nullptr);
}

// A rebuild that ends part way through a class's members (stopped for a
// session, failed, or replaced by another) must not leave the class looking
// built: the next rebuild fills it completely.
TEST_F(VreRebuildTest, AClassLeftHalfFilledIsFilledCompletelyByTheNextRebuild)
{
    ListClass names("names", 0, 20, {u"Ann", u"Bob", u"Cy"});
    ListConstraint callName(-2, "callName", {&names.wordClass});
    callName.through("names");
    ListClass call("call", 1, 9, {u"call"});
    // The replacing rebuild uses a class of its own, so it finishes without touching the
    // half-filled names class and leaves it for the second rebuild to repair.
    ListConstraint callOnly(-3, "callOnly", {&call.wordClass});
    callOnly.through("call");
    dvk_constraints_Constraint* other[] = {&callOnly.constraint, nullptr};
    enum class End { Stop, Fail, Replace };
    // For the replacement the expected triple holds a single done. Both rebuilds report to the
    // same handlers, so a second done from the replaced one would make it {2, 0, 0}.
    const struct {
        const char* name;
        End end;
        std::tuple<int, int, int> events;
    } cases[] = {
        {"stopped after the first member", End::Stop, kStopped},
        {"the second member failing", End::Fail, kError},
        {"replaced after the first member", End::Replace, kDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recreate();
        bool ended = false;
        // The script is used up call by call: Ann's words succeed, then Bob's fail on the first
        // try and again on the retry. The second answer has to be an error such as
        // EBrevit_MemoryError, because a refused addition there would just skip Bob and let the
        // rebuild go on.
        if (c.end == End::Fail)
            fakeBrevit().results["MakeNameActiveU"] = {kFakeNormal, EBrevit_EngineError, EBrevit_MemoryError};
        else
            fakeBrevit().onCall = [&](const std::string& line) {
                // Acts on the first member added to names and then no more, so one request is made
                // however many members follow.
                if (ended || line.rfind("AddClassMemberFromIds(\"names\"", 0) != 0)
                    return;
                ended = true;
                if (c.end == End::Stop)
                    dvk_vre_stopConstraintRebuild(vre_, onStop);
                else  // between two steps, as the suite asks for one
                    postToSelf([&] { EXPECT_EQ(dvk_vre_addConstraintSet(vre_, other, onDone, onError), 0); });
            };
        EXPECT_EQ(rebuild({&callName.constraint}), c.events);
        fakeBrevit().onCall = nullptr;
        // Guards the case itself: with all three members already in, the next rebuild would have
        // nothing to repair and the check after it would prove nothing. The exact number is left
        // open, since what remains in the class depends on how the rebuild ended.
        ASSERT_NE(fakeBrevitMembers(vre_->engine, "names").size(), 3u);
        EXPECT_EQ(rebuild({&callName.constraint}), kDone);
        EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cy"}));
    }
}

// The recogniser destroyed while a rebuild step waits in the suite's queue
// (the central engine ending during a contact update): the step finds it
// gone and does nothing; nothing is left behind once the queue is drained.
TEST_F(VreRebuildTest, DestroyingTheRecogniserWithARebuildStepQueuedEndsItQuietly)
{
    ListClass names("names", 0, 20, {u"Ann", u"Bob", u"Cy"});
    ListConstraint callName(-2, "callName", {&names.wordClass});
    callName.through("names");
    // Declared outside the loop so that the array and the classes behind it outlive each
    // recogniser and whatever step is still queued when it is destroyed.
    dvk_constraints_Constraint* list[] = {&callName.constraint, nullptr};
    // One step runs per message let through first: the first, a class's,
    // members', until the rebuild may have ended.
    for (int steps = 0; steps < 8; ++steps) {
        SCOPED_TRACE(steps);
        create();
        s_done = s_error = s_stop = 0;
        runOnVr([&] { ASSERT_EQ(dvk_vre_addConstraintSet(vre_, list, onDone, onError), 0); });
        // Each drain lets the queue move on by one message, so the value of steps chooses the
        // point at which the recogniser is destroyed: with 0 right after the rebuild began, with 3
        // after three messages.
        for (int i = 0; i < steps; ++i)
            drainVr();
        bool wasRebuilding = false;
        int eventsBefore = 0;
        // The state is read and the recogniser destroyed in one message, so no step can run in
        // between and make wasRebuilding or eventsBefore out of date.
        runOnVr([&] {
            wasRebuilding = vre_->rebuildInProgress != 0;
            eventsBefore = s_done + s_error + s_stop;
            dvk_vre_destroy(&vre_);
        });
        // The first drain takes the waiting step off the queue, the second whatever that step may
        // have posted in turn.
        drainVr();
        drainVr();
        EXPECT_EQ(fakeBrevit().live, 0);
        // For the larger values of steps the rebuild may be over before the destroy. Its event is
        // then already sent, and there is no interrupted rebuild to judge.
        if (wasRebuilding) {
            EXPECT_EQ(s_done + s_error + s_stop, eventsBefore);
        }
    }
}

// A listening asked for while the grammar is half built, or while an
// adaptation session holds the engine, is refused and leaves the state as it
// was; once the state is left, the same listening starts.
TEST_F(VreRebuildTest, AListeningDuringABuildOrAnAdaptationSessionIsRefused)
{
    create();
    // Builds the grammar beforehand, so that a refusal below comes from the state entered and not
    // from a constraint the engine does not know.
    ASSERT_EQ(rebuild({&yesno_constraint}), kDone);
    dvk_constraints_Constraint* yesno[] = {&yesno_constraint, nullptr};
    // enter runs inside the caller's message on "VR" while leave runs on the test thread. That is
    // why the second leave wraps its call in runOnVr and the first can simply wait for the done
    // event.
    const struct {
        const char* state;
        std::function<void()> enter, leave;
    } cases[] = {
        {"a grammar build",
         [&] { ASSERT_EQ(dvk_vre_addConstraintSet(vre_, yesno, onDone, onError), 0); },
         [&] { EXPECT_TRUE(waitFor([] { return s_done == 1; })); }},
        {"an adaptation session",
         [&] {
             int32_t failed = -1;
             ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call home")), 0);
             ASSERT_EQ(dvk_vre_stopAdaptRecog(vre_, &failed, 1), 0);
         },
         [&] { runOnVr([&] { EXPECT_EQ(dvk_vre_endAdaptationSession(vre_, 1), 0); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        s_done = s_error = s_stop = 0;
        size_t from = 0;
        // The state is entered and the listening asked for in one message. Were they two, the
        // steps of the short yes/no build could run in between and the listening would rightly be
        // accepted.
        runOnVr([&] {
            c.enter();
            from = fakeBrevit().calls.size();
            EXPECT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, yesno), 1);
        });
        // The log is compared after the state has been left, so a refused listening that was kept
        // and started late would show up too.
        c.leave();
        drainVr();
        EXPECT_TRUE(callsSince(from, {"StartListening", "StartRecognizing(0, 3"}).empty());
        // s_done is left out of the sum because the grammar build is expected to finish
        // undisturbed and send it.
        EXPECT_EQ(s_error + s_stop, 0);
        runOnVr([&] {
            EXPECT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, yesno), 0);
            // Ends the listening again so that the next case starts from an idle recogniser.
            EXPECT_EQ(dvk_vre_stopRecog(vre_, 1), 0);
        });
    }
}

// What a rebuild and its stops answer, in the order the suite thread hears
// it, when requests come in while a rebuild step is queued.
std::mutex s_heardLock;
// One list for both rebuilds and their stops, so that the order of the answers can be compared as
// well as their number. Read it through heard(), which copies it under the lock.
std::vector<std::string> s_heard;
void hear(const char* what)
{
    std::lock_guard<std::mutex> lock(s_heardLock);
    s_heard.push_back(what);
}
std::vector<std::string> heard()
{
    std::lock_guard<std::mutex> lock(s_heardLock);
    return s_heard;
}
void onFirstDone() { hear("first done"); }
void onFirstError() { hear("first error"); }
void onFirstStop() { hear("first stop"); }
void onSecondDone() { hear("second done"); }
void onSecondError() { hear("second error"); }
void onSecondStop() { hear("second stop"); }

// Requests taken on "VR" while a step of a first rebuild is queued: right
// after it began, or once the step that makes the named engine call has run.
// Every stop is answered once, a replaced rebuild's queued step does no more
// work, and the newer rebuild runs to its own end (it is still running once
// the replaced rebuild's step has come off the queue).
TEST_F(VreRebuildTest, RequestsDuringARebuildAreEachAnsweredOnceAndAReplacedRebuildStops)
{
    ListClass names("names", 0, 20, {u"Ann", u"Bob", u"Cy"});
    ListConstraint callName(-2, "callName", {&names.wordClass});
    callName.through("names");
    // Two members, so that the newer rebuild still has work to do at the moment its state is
    // sampled.
    ListClass call("call", 1, 9, {u"call", u"ring"});
    ListConstraint callOnly(-3, "callOnly", {&call.wordClass});
    callOnly.through("call");
    dvk_constraints_Constraint* first[] = {&callName.constraint, nullptr};
    dvk_constraints_Constraint* second[] = {&callOnly.constraint, nullptr};
    // The two rebuilds and the two stops have handlers of their own, so the list heard tells which
    // request was answered.
    auto add = [&] { EXPECT_EQ(dvk_vre_addConstraintSet(vre_, second, onSecondDone, onSecondError), 0); };
    auto stop1 = [&] { EXPECT_EQ(dvk_vre_stopConstraintRebuild(vre_, onFirstStop), 0); };
    auto stop2 = [&] { EXPECT_EQ(dvk_vre_stopConstraintRebuild(vre_, onSecondStop), 0); };
    auto destroy = [&] { dvk_vre_destroy(&vre_); };
    // Matched as prefixes of the logged calls. The first stands for the step that makes the
    // constraint, the second for the one that fills names, so a request meets a rebuild before and
    // during its members.
    const char* const constraintStep = "CreateEmptyClassPairConstraint(\"callName\"";
    const char* const memberStep = "AddClassMemberFromIds(\"names\", \"Ann\"";
    // No case expects "first done" or "first error": a rebuild that was stopped, replaced or
    // destroyed must not report an outcome. In "a newer rebuild, then its stop" even the second
    // one sends just its stop.
    const struct {
        const char* name;
        const char* after;  // none: in the step that began the first rebuild
        std::vector<std::function<void()>> requests;
        std::vector<std::string> heard;
    } cases[] = {
        {"a newer rebuild", nullptr, {add}, {"second done"}},
        {"a newer rebuild during the members", memberStep, {add}, {"second done"}},
        {"a stop, then a newer rebuild", constraintStep, {stop1, add}, {"first stop", "second done"}},
        {"a stop, then a newer rebuild during the members", memberStep, {stop1, add}, {"first stop", "second done"}},
        {"a newer rebuild, then its stop", constraintStep, {add, stop2}, {"second stop"}},
        {"two stops", memberStep, {stop1, stop2}, {"first stop", "second stop"}},
        {"a stop, then the recogniser destroyed", constraintStep, {stop1, destroy}, {"first stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recreate();
        {
            std::lock_guard<std::mutex> lock(s_heardLock);
            s_heard.clear();
        }
        // -1 until it is sampled, so the wait below can tell "not read yet" from 0, a rebuild that
        // has ended.
        std::atomic<int> rebuilding{-1};
        // Posted from a step, they run before the step it queues next.
        auto takeRequests = [&] {
            postToSelf([&] {
                // The case is about requests made during a rebuild, so the first one must still be
                // running when they are taken.
                EXPECT_EQ(vre_->rebuildInProgress, 1);
                for (const auto& request : c.requests)
                    request();
                // Posted behind the replaced rebuild's waiting step, so the value is read after
                // that step has come off the queue. If the old step ended the newer rebuild by
                // mistake, this reads 0 instead of 1. After the destroy case vre_ is null and 0 is
                // stored.
                postToSelf([&] { rebuilding = vre_ != nullptr ? vre_->rebuildInProgress : 0; });
            });
        };
        bool fired = false;
        fakeBrevit().onCall = [&](const std::string& line) {
            // fired belongs to one case. It keeps a repeated match from taking the requests a
            // second time, which would double the answers heard.
            if (!fired && c.after != nullptr && line.rfind(c.after, 0) == 0) {
                fired = true;
                takeRequests();
            }
        };
        runOnVr([&] {
            ASSERT_EQ(dvk_vre_addConstraintSet(vre_, first, onFirstDone, onFirstError), 0);
            if (c.after == nullptr)
                takeRequests();
        });
        const size_t expected = c.heard.size();
        // Waits for both the number of answers and the sample, because a stop is answered before
        // the message that takes the sample has run.
        EXPECT_TRUE(waitFor([&] { return heard().size() >= expected && rebuilding >= 0; }));
        // Gives an answer too many the time to arrive, so that the comparison below fails on it
        // and does not pass by being early.
        drainVr();
        drainVr();
        fakeBrevit().onCall = nullptr;
        EXPECT_EQ(heard(), c.heard);
        if (c.heard.back() == "second done") {
            EXPECT_EQ(rebuilding, 1) << "the newer rebuild was ended by the replaced one's step";
            EXPECT_EQ(fakeBrevitMembers(vre_->engine, "call"), (std::vector<std::u16string>{u"call", u"ring"}));
        }
        // In the destroy case vre_ is null, and the count of live engines is what remains to be
        // checked.
        if (vre_ != nullptr) {
            EXPECT_EQ(vre_->rebuildInProgress, 0);
            EXPECT_EQ(vre_->pendingStopEvent, nullptr);
        }
        EXPECT_EQ(fakeBrevit().live, vre_ != nullptr ? 1 : 0);
    }
}

// The engine takes no grammar change while it recognises: a rebuild asked
// for then (the optional set, once the required set's done event comes after
// a listening has begun) waits for the recognition's end and then runs in
// full; a stop meanwhile ends it at once.
TEST_F(VreRebuildTest, ARebuildAskedForDuringARecognitionWaitsForItsEnd)
{
    create();
    ASSERT_EQ(rebuild({&yesno_constraint}), kDone);
    ListClass call("call", 1, 9, {u"call", u"ring"});
    // Makes the rebuild of the second pass real work. The first pass leaves call filled, and a
    // filled class that is not rebuilt always would be kept as it is, so there would be less to
    // see if the engine were changed too early.
    call.wordClass.rebuildAlways = 1;
    ListConstraint callOnly(-3, "callOnly", {&call.wordClass});
    callOnly.through("call");
    dvk_constraints_Constraint* yesno[] = {&yesno_constraint, nullptr};
    dvk_constraints_Constraint* optional[] = {&callOnly.constraint, nullptr};
    // Prefixes of the calls a rebuild makes, lookups included: "AddClass" also covers members and
    // transitions, and "Make" covers names as well as phrases.
    const std::vector<std::string> grammarCalls = {"GrammarClear", "FindConstraint", "CreateEmpty", "AddClass",
                                                   "Make", "RemoveClassMembers", "ClassExists"};
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped while waiting" : "run after the recognition");
        {
            std::lock_guard<std::mutex> lock(s_heardLock);
            s_heard.clear();
        }
        size_t from = 0;
        runOnVr([&] {
            ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, yesno), 0);
            // Taken after the recognition has begun, so the calls that started it are not
            // compared.
            from = fakeBrevit().calls.size();
            EXPECT_EQ(dvk_vre_addConstraintSet(vre_, optional, onFirstDone, onFirstError), 0);
            if (stopped) {
                EXPECT_EQ(dvk_vre_stopConstraintRebuild(vre_, onFirstStop), 0);
            }
        });
        // Several turns of the queue, in which steps that did not wait would have run and left
        // engine calls in the log.
        for (int i = 0; i < 4; ++i)
            drainVr();
        EXPECT_TRUE(callsSince(from, grammarCalls).empty()) << "the engine was changed while it recognised";
        EXPECT_EQ(heard(), stopped ? std::vector<std::string>{"first stop"} : std::vector<std::string>{});
        runOnVr([&] { EXPECT_EQ(dvk_vre_stopRecog(vre_, 0), 0); });
        // In the stopped pass the answer came while the recognition was still going on, so there
        // is nothing more to wait for.
        if (!stopped) {
            EXPECT_TRUE(waitFor([] { return !heard().empty(); }));
        }
        drainVr();
        // One answer in either pass: a stopped rebuild must not come back to life when the
        // recognition ends and add a "first done".
        EXPECT_EQ(heard(), std::vector<std::string>{stopped ? "first stop" : "first done"});
        EXPECT_EQ(vre_->rebuildInProgress, 0);
    }
    // The members date from the first pass. The class is one to be emptied and refilled, so
    // finding them whole shows that the stopped rebuild did not get as far as removing them.
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "call"), (std::vector<std::u16string>{u"call", u"ring"}));
}

// script holds the answers entry gives to its calls, in order; once it is used up the calls
// succeed. One refusal is thus Ann's first try, and a second is the retry for Ann, not the call
// for Bob.
struct RefusalCase {
    const char* name;
    std::string entry;
    std::deque<EBrevit> script;
    std::tuple<int, int, int> events;
    std::vector<std::u16string> members;
};

// The answer to the retry decides. EBrevit_AdditionRefused or EBrevit_WordNotAdded leaves the name
// out and goes on to Bob; another error or refusal ends the rebuild. EBrevit_WordNotAdded on the
// first try is not retried: the script then has a single entry, so a retry would succeed and Ann
// would be in the class, but just Bob is.
TEST_F(VreRebuildTest, RefusedWordsAndMembersAreRetriedOnceAfterAClean)
{
    const RefusalCase cases[] = {
        {"member refused twice", "AddClassMemberFromIds", {kFakeRefuse, kFakeRefuse}, kError, {}},
        {"member refused once", "AddClassMemberFromIds", {kFakeRefuse}, kDone, {u"Ann", u"Bob"}},
        {"member error twice",
         "AddClassMemberFromIds",
         {EBrevit_MemoryError, EBrevit_EngineError},
         kError,
         {}},
        {"words fail twice", "MakeNameActiveU", {EBrevit_EngineError, EBrevit_MemoryError}, kError, {}},
        // A name the engine will not take (unspeakable, or past the room the
        // model set makes) leaves that contact out, not the rest.
        {"name unspeakable twice", "MakeNameActiveU", {EBrevit_EngineError, EBrevit_AdditionRefused}, kDone, {u"Bob"}},
        {"class full twice",
         "AddClassMemberFromIds",
         {EBrevit_AdditionRefused, EBrevit_AdditionRefused},
         kDone,
         {u"Bob"}},
        {"words refused once", "MakeNameActiveU", {EBrevit_EngineError}, kDone, {u"Ann", u"Bob"}},
        {"nothing to add", "MakeNameActiveU", {EBrevit_WordNotAdded}, kDone, {u"Bob"}},
        {"nothing to add on the retry",
         "MakeNameActiveU",
         {EBrevit_EngineError, EBrevit_WordNotAdded},
         kDone,
         {u"Bob"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        recreate();
        ListClass names("names", 0, 20, {u"Ann", u"Bob"});
        ListConstraint callName(-2, "callName", {&names.wordClass});
        callName.through("names");
        // Set after recreate, which resets the fake, and before the rebuild that uses it up.
        fakeBrevit().results[c.entry] = c.script;
        const size_t from = fakeBrevit().calls.size();
        EXPECT_EQ(rebuild({&callName.constraint}), c.events);
        EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), c.members);
        // Each refusal is followed by the clean before the retry.
        const std::vector<std::string> calls = callsSince(from, {c.entry.c_str(), "RemoveUnreferencedWordIds"});
        // Makes the index below valid. With the log cut down to the entry and the clean, calls[0]
        // is the refused first try and calls[1] is what followed it.
        ASSERT_GE(calls.size(), 2u);
        if (c.script.front() != EBrevit_WordNotAdded) {
            EXPECT_EQ(calls[1], "RemoveUnreferencedWordIds(1)");
        }
        int32_t current, maximum;
        dvk_ui_getProgressBarInfo(&current, &maximum);
        // The bar is put away after a failed rebuild as well as after one that is done.
        EXPECT_EQ(current, -1);
    }
}

TEST_F(VreRebuildTest, JapaneseNamesAreMadeFromTheirSpokenForms)
{
    // Has to be in place before create, which here asks for a Japanese recogniser.
    installModelSet("lvr_jajp.bin", FakeModelSet{true, "jajp", 92, 4, 8000});
    create(kJapanese);
    // An entry holds the written form, a tab and the spoken form. Ann has no tab and so no spoken
    // form: no words are made for it and it is left out, while the rebuild still ends with done.
    ListClass names("names", 0, 20, {u"山田\tやまだ", u"Ann"});
    ListConstraint callName(-2, "callName", {&names.wordClass});
    callName.through("names");
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(rebuild({&callName.constraint}), kDone);
    EXPECT_EQ(callsSince(from, {"Make"}),
              std::vector<std::string>{"MakeSpokenPhraseActiveU(\"山田\", \"やまだ\")"});
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), std::vector<std::u16string>{u"山田"});
}

// A phrase the engine will not take is left out and named; the rest of the
// class and the rebuild go on (once this ended every grammar of the service).
TEST_F(VreRebuildTest, ARefusedPhraseIsSkippedAndNamed)
{
    // Begins before the rebuild so that the line about the skipped phrase is caught.
    LogCapture log;
    create();
    ListClass call("call", 1, 9, {u"call|dial up", u"ring"});
    ListConstraint callOnly(-2, "callOnly", {&call.wordClass});
    callOnly.through("call");
    // Both answers go to the alternative "call", its first try and its retry. "dial up" belongs to
    // the same entry but is made separately and succeeds, so one refused alternative does not take
    // the others with it.
    fakeBrevit().results["MakePhraseActiveU"] = {EBrevit_AdditionRefused, EBrevit_AdditionRefused};
    EXPECT_EQ(rebuild({&callOnly.constraint}), kDone);
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "call"), (std::vector<std::u16string>{u"dial up", u"ring"}));
    EXPECT_TRUE(log.contains("words of a \"call\" member refused: \"call\" skipped"));
}

TEST_F(VreRebuildTest, PhrasesMakeOneMemberPerAlternative)
{
    create();
    // In this kind of class "|" parts the alternatives of an entry, so two entries give 2 + 1 = 3
    // members.
    ListClass call("call", 1, 9, {u"call|dial up", u"ring"});
    ListConstraint callOnly(-2, "callOnly", {&call.wordClass});
    callOnly.through("call");
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(rebuild({&callOnly.constraint}), kDone);
    // Words: call, dial, up, one for "|", ring; members: three alternatives.
    EXPECT_EQ(callsSince(from, {"AddClass("}), std::vector<std::string>{"AddClass(\"call\", 5, 3, 0, 0, 0)"});
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "call"), (std::vector<std::u16string>{u"call", u"dial up", u"ring"}));
}

TEST_F(VreRebuildTest, WithoutPartialModelsMusicConstraintsAreLeftOut)
{
    installModelSet("lvr_enus.bin", FakeModelSet{true, "enus", 28, 4, 8000});
    create();
    // Checks that the installed model set really leads to the state under test.
    ASSERT_EQ(vre_->partialModelsSupported, 0);
    const size_t from = fakeBrevit().calls.size();
    // Leaving the music constraint out is not an error: the rebuild is done, and the engine is not
    // even asked for that constraint.
    EXPECT_EQ(rebuild({&playMusic_constraint, &yesno_constraint}), kDone);
    EXPECT_EQ(callsSince(from, {"FindConstraint"}), std::vector<std::string>{"FindConstraint(\"yesno\") -1"});
    dvk_constraints_Constraint* both[] = {&playMusic_constraint, &yesno_constraint, nullptr};
    // The same list is filtered again when a listening starts. The yes/no constraint, second in
    // the list, moves up to index 0 so that the kept ones stand without a gap.
    ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, both), 0);
    EXPECT_EQ(vre_->numConstraints, 1);
    EXPECT_EQ(vre_->constraints[0], &yesno_constraint);
}

TEST_F(VreRebuildTest, LargeClassesReportProgressPerMember)
{
    create();
    ListClass names("names", 0, 20, {u"Ann", u"Bob", u"Cy"});
    ListClass location("location", 1, 15, {u"home", u"work"});
    ListConstraint namesLocs(-2, "namesLocs", {&names.wordClass, &location.wordClass});
    // through gives a class a transition from the start and one to the end, so a name alone, a
    // location alone or both in turn can be said. That makes 2 + 1 + 2 = 5 transitions, the number
    // checked at the end.
    namesLocs.through("names").transition("names", "location").through("location");
    std::vector<int32_t> progress;
    fakeBrevit().onCall = [&](const std::string& line) {
        if (line.rfind("AddClassMemberFromIds", 0) == 0) {
            int32_t current, maximum;
            dvk_ui_getProgressBarInfo(&current, &maximum);
            // Read while the member is being added, so the value includes that member: 1 for Ann,
            // 2 for Bob and 3 for Cy.
            progress.push_back(current);
        }
    };
    dvk_ui_setProgressBarInfo(-1, -1);
    EXPECT_EQ(rebuild({&namesLocs.constraint}), kDone);
    fakeBrevit().onCall = nullptr;
    // The locations leave the bar where the names left it.
    EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3, 3, 3}));
    // The count starts from zero again for the next rebuild.
    EXPECT_EQ(vre_->progressCount, 0);
    EXPECT_EQ(fakeBrevitTransitions(vre_->engine, "namesLocs").size(), 5u);
}

TEST_F(VreRebuildTest, ANameTheEngineRefusesFailsTheRebuild)
{
    create();
    ListClass names("names", 0, 20, {u"Ann"});
    // The name has 16 characters and is taken; the one below has 20 and is refused. Both
    // constraints use the same class, so the name is what differs.
    ListConstraint sixteen(-2, "callNameOrNbrRaz", {&names.wordClass});
    sixteen.through("names");
    EXPECT_EQ(rebuild({&sixteen.constraint}), kDone);
    EXPECT_TRUE(fakeBrevitHasConstraint(vre_->engine, "callNameOrNbrRaz"));
    ListConstraint twenty(-3, "abcdefghijklmnopqrst", {&names.wordClass});
    twenty.through("names");
    EXPECT_EQ(rebuild({&twenty.constraint}), kError);
    // The refused constraint must not remain in the engine, even in part.
    EXPECT_FALSE(fakeBrevitHasConstraint(vre_->engine, "abcdefghijklmnopqrst"));
}

TEST_F(VreRebuildTest, EngineRefusalsOfClassesAndTransitionsFailTheRebuild)
{
    // One bad answer is enough in each case: unlike words and members, these calls are not
    // retried. For the transitions the first call succeeds and the second fails, so the failure
    // comes with the constraint already half linked.
    const std::pair<const char*, std::deque<EBrevit>> cases[] = {
        {"AddClass", {kFakeRefuse}},
        {"AddClass", {EBrevit_WrongState}},
        {"AddClassPairTransition", {kFakeNormal, kFakeRefuse}},
        {"ClassExists", {EBrevit_EngineError}},
        {"FindConstraint", {EBrevit_EngineError}},
        {"CreateEmptyClassPairConstraint", {EBrevit_MemoryError}},
        {"SaveToStoragePair", {EBrevit_StorageWriteError}},
        {"PrecomputeStartRecognizing", {EBrevit_EngineError}},
    };
    for (const auto& [entry, script] : cases) {
        SCOPED_TRACE(entry);
        recreate();
        // Asks for a save at the end of the rebuild, without which the SaveToStoragePair case
        // could pass by and its script go unused.
        vre_->needsSave = 1;
        fakeBrevit().results[entry] = script;
        EXPECT_EQ(rebuild({&yesno_constraint}), kError);
    }
}

// The vocabulary half is removed before the rebuilt one is saved, so a
// save that fails leaves none: what it held (the phone's data made into
// grammars) the next update builds again in full. The models half, the
// user's adaptation, which nothing builds again, is not touched.
TEST_F(VreRebuildTest, ARebuildWhoseSaveFailsLeavesTheModelsHalfAsItWas)
{
    create();
    const std::string models = "fake models\nadapted\n";
    // Stands in for an adaptation stored earlier. It is written after create and compared byte for
    // byte after the failed save, hence the binary mode of the stream.
    writeTableFile("dvk_mdl_enus.dat", models);
    vre_->needsSave = 1;
    fakeBrevit().results["SaveToStoragePair"] = {EBrevit_StorageWriteError};
    EXPECT_EQ(rebuild({&yesno_constraint}), kError);
    std::ifstream in(dvkOemJoin(dvkOemWritableDir(), "dvk_mdl_enus.dat"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), models);
    EXPECT_EQ(vre_->needsSave, 1) << "the next rebuild stores the vocabulary half";
}

TEST_F(VreRebuildTest, RebuildAlwaysClassesAndConstraintsAreMadeAgain)
{
    create();
    ListClass names("names", 0, 20, {u"Ann", u"Bob"});
    // names is to be made again and call is not; the constraint that refers to both is. The second
    // rebuild thus meets a class to empty, a class to keep and a constraint to replace.
    names.wordClass.rebuildAlways = 1;
    ListClass call("call", 1, 9, {u"call"});
    ListConstraint callName(-2, "callName", {&call.wordClass, &names.wordClass});
    callName.through("call").transition("call", "names").through("names");
    callName.constraint.rebuildAlways = 1;
    EXPECT_EQ(rebuild({&callName.constraint}), kDone);
    // Both sources change, so the members found afterwards show which of the classes was read
    // again.
    names.entries = {u"Cy"};
    call.entries = {u"dial"};
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(rebuild({&callName.constraint}), kDone);
    // "AddClass(" is given with its bracket so that AddClassMemberFromIds does not match. No such
    // call is expected: names keeps its class and loses its members, and the constraint is deleted
    // before it is created anew under the same name.
    EXPECT_EQ(callsSince(from, {"RemoveClassMembers", "DeleteConstraint", "CreateEmpty", "AddClass("}),
              (std::vector<std::string>{"RemoveClassMembers(\"names\")", "DeleteConstraint(0)",
                                        "CreateEmptyClassPairConstraint(\"callName\", 4, 5, 0)"}));
    // A class kept with members is left as it is; an emptied one is filled.
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), std::vector<std::u16string>{u"Cy"});
    // "dial" is not picked up. A changed list behind a class that is not rebuilt always stays
    // unseen while the class has members.
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "call"), std::vector<std::u16string>{u"call"});
}

TEST_F(VreRebuildTest, EveryAllocationFailingInTurnEndsWithOneEventAndNoLeak)
{
    ListClass names("names", 0, 20, {u"Ann", u"Bob"});
    ListClass call("call", 1, 9, {u"call|dial"});
    ListConstraint callName(-2, "callName", {&call.wordClass, &names.wordClass});
    callName.through("call").transition("call", "names").through("names");
    // Each pass lets the failure fall later, until a rebuild gets through to its done event. The
    // limit of 300 keeps a rebuild that never succeeds from looping for ever.
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 300);
        recreate();
        // Takes the rebuild through the save as well, so that allocations made there are among
        // those that fail.
        vre_->needsSave = 1;
        // Counted after recreate, so the blocks the recogniser itself holds are part of the
        // baseline and the comparison shows what the rebuild left behind.
        const long live = dvk_mem_liveBlocks();
        s_done = s_error = s_stop = 0;
        dvk_constraints_Constraint* list[] = {&callName.constraint, nullptr};
        int32_t started = -1;
        runOnVr([&] {
            // Armed in the same message that begins the rebuild, so the count starts with the
            // rebuild's own allocations.
            dvk_mem_failAfter(n);
            started = dvk_vre_addConstraintSet(vre_, list, onDone, onError);
        });
        // An allocation that fails while the rebuild is being set up is reported by the return
        // value and sends no event; one that fails later ends in the error event. The caller thus
        // hears of it once, by one way or the other.
        if (started == 0) {
            ASSERT_TRUE(waitFor([] { return s_done + s_error > 0; }));
        }
        drainVr();
        // Switched off before the checks and before the next recreate, which has to allocate
        // without failing.
        runOnVr([] { dvk_mem_failAfter(-1); });
        EXPECT_EQ(dvk_mem_liveBlocks(), live) << "allocation " << n;
        EXPECT_EQ(s_done + s_error, started == 0 ? 1 : 0);
        EXPECT_EQ(vre_->rebuildInProgress, 0);
        // A done event must mean a complete class. Were a failed allocation passed over in
        // silence, Ann or Bob could be missing here.
        if (s_done == 1) {
            EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), (std::vector<std::u16string>{u"Ann", u"Bob"}));
            break;
        }
    }
}

TEST_F(VreRebuildTest, MembersAreRebuiltAndConstraintsDeletedOnRequest)
{
    create();
    ListClass names("names", 0, 20, {u"Ann"});
    ListConstraint callName(-2, "callName", {&names.wordClass});
    callName.through("names");
    // Shares the names class with callName, so that deleting one constraint later leaves the class
    // in use by the other.
    ListConstraint other(-3, "other", {&names.wordClass});
    other.through("names");
    EXPECT_EQ(rebuild({&callName.constraint, &other.constraint}), kDone);
    names.entries = {u"Bob", u"Cy"};
    // Works at once and answers by its return value: the new members are in the engine when it
    // returns, with no done event to wait for.
    EXPECT_EQ(dvk_vre_rebuildMembers(vre_, &callName.constraint), 0);
    EXPECT_EQ(fakeBrevitMembers(vre_->engine, "names"), (std::vector<std::u16string>{u"Bob", u"Cy"}));
    // Two refusals, because a member is tried again after the first; one alone would be made good
    // by the retry.
    fakeBrevit().results["AddClassMemberFromIds"] = {kFakeRefuse, kFakeRefuse};
    EXPECT_EQ(dvk_vre_rebuildMembers(vre_, &callName.constraint), 1);

    // Cleared so that the check below shows the deletion itself marks the vocabulary as changed.
    vre_->needsSave = 0;
    dvk_constraints_Constraint* list[] = {&callName.constraint, nullptr};
    EXPECT_EQ(dvk_vre_deleteConstraintSet(vre_, list), 0);
    EXPECT_FALSE(fakeBrevitHasConstraint(vre_->engine, "callName"));
    EXPECT_EQ(vre_->needsSave, 1);
    // Absent: nothing to delete.
    EXPECT_EQ(dvk_vre_deleteConstraintSet(vre_, list), 0);
    // An answer other than success is passed on as 1 and the constraint stays in the engine, which
    // gives the deletion of all constraints below something to remove.
    fakeBrevit().results["DeleteConstraint"] = {EBrevit_ConstraintReferenced};
    dvk_constraints_Constraint* others[] = {&other.constraint, nullptr};
    EXPECT_EQ(dvk_vre_deleteConstraintSet(vre_, others), 1);
    EXPECT_EQ(dvk_vre_deleteAllConstraints(vre_), 0);
    EXPECT_FALSE(fakeBrevitHasConstraint(vre_->engine, "other"));
    fakeBrevit().results["DeleteAllConstraints"] = {EBrevit_WrongState};
    EXPECT_EQ(dvk_vre_deleteAllConstraints(vre_), 1);
}

}  // namespace
