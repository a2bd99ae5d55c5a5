// Recognition starts and frame steps, end detection, feature capture,
// adaptation and synthesis.
#include "tests/core/vre/vre_fixture.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Drives the recogniser against a scripted fake engine and checks two things: what each call
// returns and which engine calls it makes. A test queues answers in fakeBrevit(), notes the length
// of the call log, acts, and compares the entries logged since, so the order of engine calls is
// part of what is tested. The fixture gives the engine 32 constraint names and keeps matching
// records, from which list() cuts the null-ended arrays a start takes. Sessions and buffers held
// in vre_ carry over from one call to the next, so several tests stop or restart the recogniser
// between cases.
class VreRecogTest : public VreTest {
protected:
    void SetUp() override
    {
        VreTest::SetUp();
        for (int i = 0; i < 32; ++i) {
            names_.push_back("c" + std::to_string(i));
            // The names go into the engine's model before create() runs, so the recogniser is made
            // over a model that already holds them.
            fakeBrevit().modelConstraints.push_back(names_.back());
        }
        // A second loop is needed because each record keeps a pointer into its string in names_.
        // Were the strings still being added, the vector could grow and move them, leaving earlier
        // records pointing at freed text.
        for (int i = 0; i < 32; ++i) {
            auto c = std::make_unique<dvk_constraints_Constraint>();
            // Ids run downwards from -2, so c0 has -2 and c31 has -33.
            c->id = -2 - i;
            c->name = names_[static_cast<size_t>(i)].c_str();
            c->wordClasses = noClasses_;
            records_.push_back(std::move(c));
        }
        create();
    }

    // The first n constraints, null-ended.
    std::vector<dvk_constraints_Constraint*> list(int n)
    {
        std::vector<dvk_constraints_Constraint*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(records_[static_cast<size_t>(i)].get());
        // The null entry is the end mark, so list(31) returns 32 pointers. The count n is not
        // checked and must not go past the 32 records.
        out.push_back(nullptr);
        return out;
    }

    // Owns the text the records point to, so it must not change once SetUp is done.
    std::vector<std::string> names_;
    // A class list holding nothing but its end mark, shared by the constraints here, which are
    // told apart by name alone.
    dvk_constraints_WordClass* noClasses_[1] = {nullptr};
    // Held by pointer so that a record keeps its address while the vector grows; a test compares
    // that address with the one the recogniser stored.
    std::vector<std::unique_ptr<dvk_constraints_Constraint>> records_;
};

TEST_F(VreRecogTest, ThirtyOneConstraintsStartAndThirtyTwoFail)
{
    auto constraints = list(31);
    const size_t from = fakeBrevit().calls.size();
    ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, constraints.data()), 0);
    EXPECT_EQ(vre_->numConstraints, 31);
    // The engine's number for c30 matches its place among the model's names, counted from 0.
    EXPECT_EQ(vre_->brevitConstraints[30], 30);
    EXPECT_EQ(vre_->constraints[30], records_[30].get());
    EXPECT_EQ(vre_->resultWord, 0xFFFFFFFFu);
    // The last argument of StartRecognizing is the number of constraints, 31 here; end detection
    // and adaptation pass 0.
    EXPECT_EQ(fakeBrevitCalls(from, {"ClearFeatureQueueStats", "StartListening", "StartRecognizing"}),
              (std::vector<std::string>{"ClearFeatureQueueStats", "StartListening",
                                        "StartRecognizing(0, 3, 1, 0xFFFFFFFF, 31)"}));
    // Stopped first, so that the count is what makes the next start fail and not a recognition
    // still running.
    ASSERT_EQ(dvk_vre_stopRecog(vre_, 0), 0);
    auto tooMany = list(32);
    const size_t again = fakeBrevit().calls.size();
    EXPECT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, tooMany.data()), 1);
    // The list is refused before the engine is told to listen, so there is nothing to undo.
    EXPECT_TRUE(fakeBrevitCalls(again, {"StartListening"}).empty());
}

TEST_F(VreRecogTest, AStartFailsOnAnAbsentConstraintOrAnEngineRefusal)
{
    auto one = list(1);
    // A scripted result answers one call and is then used up; later calls get the normal answer
    // again.
    fakeBrevit().results["FindConstraint"] = {EBrevit_EngineError};
    EXPECT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, one.data()), 1);
    // Each of these engine calls is refused in turn, and whichever it is, the start must return 1.
    for (const char* entry : {"ClearFeatureQueueStats", "StartListening", "StartRecognizing"}) {
        SCOPED_TRACE(entry);
        fakeBrevit().results[entry] = {EBrevit_WrongState};
        EXPECT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, one.data()), 1);
    }
    dvk_constraints_Constraint absent{};
    absent.name = "absent";
    absent.wordClasses = noClasses_;
    // The absent constraint stands second, after one the engine knows, so the search has to go
    // through the whole list and not stop at the first match.
    dvk_constraints_Constraint* withAbsent[] = {records_[0].get(), &absent, nullptr};
    EXPECT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, withAbsent), 1);
}

// A start the engine refuses after listening began leaves nothing running:
// the callers never stop a recognition that did not start, and an engine
// still listening refuses the next save of the user's data.
TEST_F(VreRecogTest, AStartTheEngineRefusesLeavesItNotListening)
{
    auto one = list(1);
    // The four starts share one table because each ends in StartRecognizing, the call that is
    // refused below.
    const std::pair<const char*, std::function<int32_t()>> starts[] = {
        {"recognition", [&] { return dvk_vre_startRecog(vre_, nullptr, nullptr, one.data()); }},
        {"end detection", [&] { return dvk_vre_startUtteranceEndDetect(vre_); }},
        {"capture", [&] { return dvk_vre_startCapture(vre_, 100); }},
        {"adaptation", [&] { return dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call home")); }},
    };
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        // StartListening comes before StartRecognizing, so by the time of this refusal the engine
        // is already listening and the start itself has to stop it. The result is queued anew in
        // each round because the round before used it up.
        fakeBrevit().results["StartRecognizing"] = {EBrevit_WrongState};
        EXPECT_EQ(start(), 1);
        EXPECT_FALSE(fakeBrevitListening(vre_->engine));
    }
    // The adaptation start opens its session before it reaches StartRecognizing, so the session
    // can still be ended after the refusal.
    EXPECT_EQ(dvk_vre_endAdaptationSession(vre_, 1), 0);
}

TEST_F(VreRecogTest, SampleStatusTwoStopsTheAudio)
{
    auto one = list(1);
    ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, one.data()), 0);
    // One status is taken for each buffer: 0 and 1 let the audio go on, and 2 makes processPCM
    // return 1.
    fakeBrevit().sampleStatuses = {0, 1, 2};
    const int16_t samples[160] = {};
    EXPECT_EQ(dvk_vre_processPCM(vre_, samples, 160), 0);
    EXPECT_EQ(dvk_vre_processPCM(vre_, samples, 160), 0);
    EXPECT_EQ(dvk_vre_processPCM(vre_, samples, 160), 1);
    // An empty buffer gives 0 even right after the end was reported, so a caller must act on the
    // earlier 1 and not ask again this way.
    EXPECT_EQ(dvk_vre_processPCM(vre_, samples, 0), 0);
}

// One frame step: the status the engine gives, the value processFeature then returns, and what it
// stores in processed.
struct FrameCase {
    int32_t status;
    int32_t finished, processed;
};

TEST_F(VreRecogTest, FrameStatusesZeroAndOneFinish)
{
    // Statuses 0 and 1 finish with a frame processed, 2 processes a frame and goes on, and 3 goes
    // on with no frame processed.
    const FrameCase cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 0, 1}, {3, 0, 0}};
    auto one = list(1);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.status);
        // Each case needs a start of its own, since a finished recognition asks for no more frames
        // and would hide the next status.
        ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, one.data()), 0);
        fakeBrevit().frameStatuses = {c.status};
        // Starting from -1, a value no case expects, shows that both outputs are really written.
        int32_t processed = -1, memoryError = -1;
        EXPECT_EQ(dvk_vre_processFeature(vre_, &processed, &memoryError), c.finished);
        EXPECT_EQ(processed, c.processed);
        EXPECT_EQ(memoryError, 0);
        // Once finished, no further frame is asked for.
        const size_t from = fakeBrevit().calls.size();
        if (c.finished) {
            EXPECT_EQ(dvk_vre_processFeature(vre_, &processed, &memoryError), 1);
            EXPECT_TRUE(fakeBrevitCalls(from, {"ProcessFrame"}).empty());
        }
        ASSERT_EQ(dvk_vre_stopRecog(vre_, 0), 0);
    }
}

// A scripted audio source. Each poll takes one entry of counts: a number of samples, or -1 for the
// end of the input.
struct Source {
    std::deque<int32_t> counts;
    int16_t samples[160] = {};
    int32_t memoryError = 0;
};

// The callback given to startRecog, which hands back the context pointer it was started with. It
// takes the front of counts without looking whether one is there, so a test must queue a count for
// each poll it causes.
int32_t pollSource(int16_t** samples, void* context, int32_t* memoryError)
{
    auto* source = static_cast<Source*>(context);
    *samples = source->samples;
    *memoryError = source->memoryError;
    const int32_t count = source->counts.front();
    source->counts.pop_front();
    return count;
}

TEST_F(VreRecogTest, TheAudioSourceIsPolledUntilItsInputEnds)
{
    Source source;
    // The first poll gives 160 samples and the second ends the input; a third would find the queue
    // empty.
    source.counts = {160, -1};
    auto one = list(1);
    ASSERT_EQ(dvk_vre_startRecog(vre_, pollSource, &source, one.data()), 0);
    // The first step polls 160 samples, passes them on and gets status 2, so a frame is processed
    // and 0 returned. The second polls -1 and gets status 3, which would mean going on if more
    // input could come, but here ends the recognition.
    fakeBrevit().frameStatuses = {2, 3, 3};
    int32_t processed, memoryError;
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(dvk_vre_processFeature(vre_, &processed, &memoryError), 0);
    EXPECT_EQ(processed, 1);
    // Input over and no frame ready: recognition is over.
    EXPECT_EQ(dvk_vre_processFeature(vre_, &processed, &memoryError), 1);
    EXPECT_EQ(processed, 0);
    EXPECT_EQ(vre_->inputEnded, 1);
    // Clearing the callback is what keeps the source from being polled again after its end.
    EXPECT_EQ(vre_->featureCallback, nullptr);
    // The poll that returned -1 passes no samples on, yet the engine is still asked for a frame,
    // since earlier audio may have left some waiting.
    EXPECT_EQ(fakeBrevitCalls(from, {"PutWaveSamples", "ProcessFrame"}),
              (std::vector<std::string>{"PutWaveSamples(160)", "ProcessFrame", "ProcessFrame"}));
}

TEST_F(VreRecogTest, AnyFailingFrameStepIsReportedAsAMemoryError)
{
    auto one = list(1);
    // Three different engine errors must look the same to the caller, whatever their cause.
    for (EBrevit failure : {EBrevit_EngineError, EBrevit_MemoryError, EBrevit_WrongState}) {
        SCOPED_TRACE(failure);
        ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, one.data()), 0);
        fakeBrevit().results["ProcessFrame"] = {failure};
        int32_t processed = -1, memoryError = -1;
        // The step returns 0, as it does when recognition simply goes on. A caller has to look at
        // memoryError to notice the failure.
        EXPECT_EQ(dvk_vre_processFeature(vre_, &processed, &memoryError), 0);
        EXPECT_EQ(memoryError, 1);
        EXPECT_EQ(processed, 0);
        ASSERT_EQ(dvk_vre_stopRecog(vre_, 0), 0);
    }
    // The source's own memory error is kept.
    Source source;
    source.counts = {160};
    source.memoryError = 1;
    ASSERT_EQ(dvk_vre_startRecog(vre_, pollSource, &source, one.data()), 0);
    // The frame step itself succeeds with status 2, so the 1 seen below can come from the source
    // alone: a good frame must not overwrite it.
    fakeBrevit().frameStatuses = {2};
    int32_t processed, memoryError;
    dvk_vre_processFeature(vre_, &processed, &memoryError);
    EXPECT_EQ(memoryError, 1);
}

TEST_F(VreRecogTest, StoppingStopsListeningAndRecognising)
{
    auto one = list(1);
    ASSERT_EQ(dvk_vre_startRecog(vre_, nullptr, nullptr, one.data()), 0);
    const size_t from = fakeBrevit().calls.size();
    // StopListening fails, but StopRecognizing must follow all the same, or the engine would be
    // left recognising. The failure shows in the result.
    fakeBrevit().results["StopListening"] = {EBrevit_WrongState};
    EXPECT_EQ(dvk_vre_stopRecog(vre_, 0), 1);
    EXPECT_EQ(fakeBrevitCalls(from), (std::vector<std::string>{"StopListening", "StopRecognizing(0)"}));
    ASSERT_EQ(dvk_vre_startUtteranceEndDetect(vre_), 0);
    ASSERT_EQ(dvk_vre_finishUtteranceEndDetect(vre_), 0);
    // The offset of 2 skips the two calls logged by the stop above. End detection starts and stops
    // with 1 as its first argument, where recognition has 0.
    EXPECT_EQ(fakeBrevitCalls(from + 2),
              (std::vector<std::string>{"StartListening", "StartRecognizing(1, 6, 1, 0xFFFFFFFF, 0)",
                                        "StopListening", "StopRecognizing(1)"}));
}

// ---- Capture ---------------------------------------------------------------------------------------

TEST_F(VreRecogTest, CaptureKeepsEveryPacketWhileTheBufferHasRoom)
{
    // The finished capture is 10 bytes of header, 20 for each packet and 4 closing zeros. In 100
    // bytes that leaves room for four packets: 10 + 4 * 20 + 4 = 94, while a fifth would need 114.
    ASSERT_EQ(dvk_vre_startCapture(vre_, 100), 0);
    const int16_t samples[160] = {};
    // A buffer makes two frames: the second packet of the first buffer is
    // taken in the same call.
    fakeBrevit().packetStatuses = {0, 1, 2, 3, 2, 0, 2, 0, 2};
    EXPECT_EQ(dvk_vre_processCapturePCM(vre_, samples, 160), 0);
    EXPECT_EQ(dvk_vre_processCapturePCM(vre_, samples, 160), 0);
    EXPECT_EQ(dvk_vre_processCapturePCM(vre_, samples, 160), 0);
    EXPECT_EQ(dvk_vre_processCapturePCM(vre_, samples, 160), 0);
    EXPECT_EQ(vre_->captureTempBuffer.packetCount, 4);
    // Four packets fill the room, so the fifth call returns 1 to tell the caller to stop sending
    // audio.
    EXPECT_EQ(dvk_vre_processCapturePCM(vre_, samples, 160), 1);
    uint8_t out[100];
    // A fill value that is neither zero nor a header byte shows which bytes finishCapture leaves
    // alone.
    std::memset(out, 0xEE, sizeof out);
    int32_t outLen = 0;
    ASSERT_EQ(dvk_vre_finishCapture(vre_, out, &outLen), 0);
    EXPECT_EQ(outLen, 94);
    EXPECT_EQ(out[0], 0xA0);
    EXPECT_EQ(out[9], 0xA9);
    for (int i = 10; i < 90; ++i)
        EXPECT_NE(out[i], 0) << i;
    // The closing zeros come right after the last packet, at 90 to 93, and the byte after them
    // still has its fill value.
    EXPECT_EQ(std::vector<uint8_t>(out + 90, out + 94), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(out[94], 0xEE);
    EXPECT_EQ(vre_->captureTempBuffer.data, nullptr);
}

TEST_F(VreRecogTest, CaptureDrainsAtTheEndAndReportsTheUtteranceEnd)
{
    ASSERT_EQ(dvk_vre_startCapture(vre_, 200), 0);
    const int16_t samples[160] = {};
    // There is plenty of room in 200 bytes, so the 1 returned below comes from the engine's status
    // 2 and not from a full buffer.
    fakeBrevit().sampleStatuses = {2};
    fakeBrevit().packetStatuses = {0, 2};
    EXPECT_EQ(dvk_vre_processCapturePCM(vre_, samples, 160), 1);
    uint8_t out[200];
    int32_t outLen = 0;
    const size_t from = fakeBrevit().calls.size();
    // Packets are asked for between StopListening and StopRecognizing: what the engine still holds
    // is collected after the audio has ended but before recognition is closed.
    ASSERT_EQ(dvk_vre_finishCapture(vre_, out, &outLen), 0);
    // Listening has stopped: the engine has nothing left (4).
    EXPECT_EQ(fakeBrevitCalls(from, {"StopListening", "GetNextSigProcPacket", "StopRecognizing"}),
              (std::vector<std::string>{"StopListening", "GetNextSigProcPacket", "StopRecognizing(1)"}));
    EXPECT_EQ(outLen, 10 + 20 + 4);
}

TEST_F(VreRecogTest, AFailedCaptureFreesItsBuffer)
{
    // Header and closing zeros alone take 10 + 4 = 14 bytes, so 13 cannot hold even a capture
    // without packets.
    EXPECT_EQ(dvk_vre_startCapture(vre_, 13), 1);
    EXPECT_EQ(vre_->captureTempBuffer.data, nullptr);
    fakeBrevit().results["GetSigProcInfo"] = {EBrevit_EngineError};
    EXPECT_EQ(dvk_vre_startCapture(vre_, 100), 1);
    // By the time StartRecognizing is refused, the calls before it have succeeded, and the start
    // has to give back what they set up.
    fakeBrevit().results["StartRecognizing"] = {EBrevit_BadArgument};
    EXPECT_EQ(dvk_vre_startCapture(vre_, 100), 1);
    EXPECT_EQ(vre_->captureTempBuffer.data, nullptr);
    // An argument of 0 makes the very next allocation fail, and -1 lets allocations succeed again.
    dvk_mem_failAfter(0);
    EXPECT_EQ(dvk_vre_startCapture(vre_, 100), 1);
    dvk_mem_failAfter(-1);
    ASSERT_EQ(dvk_vre_startCapture(vre_, 100), 0);
    // A finish that fails must still free the buffer and leave outLen as it was. The capture is
    // over then, so finishing again fails too.
    fakeBrevit().results["StopRecognizing"] = {EBrevit_EngineError};
    uint8_t out[100];
    int32_t outLen = -1;
    EXPECT_EQ(dvk_vre_finishCapture(vre_, out, &outLen), 1);
    EXPECT_EQ(outLen, -1);
    EXPECT_EQ(vre_->captureTempBuffer.data, nullptr);
    EXPECT_EQ(dvk_vre_finishCapture(vre_, out, &outLen), 1);
}

// ---- Adaptation ----------------------------------------------------------------------------------

TEST_F(VreRecogTest, AdaptationSaysDigitsOneByOne)
{
    const size_t from = fakeBrevit().calls.size();
    ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call 555")), 0);
    // The order matters: the session is opened and the phrase is set as the enrollment constraint
    // before listening begins. The text reaches the engine with its digits already apart, \"555\"
    // as \"5 5 5\".
    EXPECT_EQ(fakeBrevitCalls(from), (std::vector<std::string>{
                                         "StartEnrollmentSession",
                                         "TokenizeU(\"call 5 5 5\", 1, 1, 32)",
                                         "SetEnrollmentConstraint(\"call 5 5 5\")",
                                         "StartListening",
                                         "StartRecognizing(0, 8, 1, 0xFFFFFFFF, 0)",
                                     }));
    EXPECT_EQ(vre_->adaptationStarted, 1);
    int32_t failed = -1;
    ASSERT_EQ(dvk_vre_stopAdaptRecog(vre_, &failed, 0), 0);
    // The session stays open for the next phrase.
    const size_t next = fakeBrevit().calls.size();
    ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"a1b22")), 0);
    // A space goes only between two digits that touch: in \"a1b22\" the 1 and the first 2 have a
    // letter between them, so just the last pair is split. No second StartEnrollmentSession
    // appears.
    EXPECT_EQ(fakeBrevitCalls(next, {"StartEnrollmentSession", "TokenizeU"}),
              std::vector<std::string>{"TokenizeU(\"a1b2 2\", 1, 1, 32)"});
}

// The dialog's phrases are written as the screen shows them ("call John
// Smith on her mobile"): a word the list lacks, or spells in lower case
// only, is unknown to the tokeniser, and the engine refuses a constraint
// holding it. The phrase's words are then made active as a contact's name
// is, and the reading goes ahead with them.
TEST_F(VreRecogTest, AnAdaptationPhraseWithWordsTheListLacksIsReadWithThemMadeActive)
{
    // The tokeniser is made to miss two words of the phrase below, one in the middle and one near
    // its end.
    fakeBrevit().untokenised = {u"John", u"her"};
    const size_t from = fakeBrevit().calls.size();
    ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call John Smith on her mobile")), 0);
    // MakePhraseActiveU gets the whole phrase, not just the missing words, and comes before the
    // constraint is set.
    EXPECT_EQ(fakeBrevitCalls(from), (std::vector<std::string>{
                                         "StartEnrollmentSession",
                                         "TokenizeU(\"call John Smith on her mobile\", 1, 1, 32)",
                                         "MakePhraseActiveU(\"call John Smith on her mobile\")",
                                         "SetEnrollmentConstraint(\"call John Smith on her mobile\")",
                                         "StartListening",
                                         "StartRecognizing(0, 8, 1, 0xFFFFFFFF, 0)",
                                     }));
    // A phrase the engine cannot make active either is not read.
    fakeBrevit().results["MakePhraseActiveU"] = {EBrevit_AdditionRefused};
    EXPECT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call John")), 1);
}

// The engine's answers to StopRecognizing and ProcessEnrollment, then what stopAdaptRecog should
// return and store in failed.
struct StopCase {
    EBrevit stop;
    EBrevit enrollment;
    int32_t result, failed;
};

TEST_F(VreRecogTest, StoppingAnAdaptationUtteranceReadsTheEnginesVerdict)
{
    // The two outputs say different things. An unusable utterance sets failed but returns 0,
    // because the call itself worked; an error in ProcessEnrollment returns 1 without setting
    // failed; an error in stopping does both.
    const StopCase cases[] = {
        {EBrevit_OK, EBrevit_OK, 0, 0},
        {EBrevit_OK, EBrevit_EngineError, 1, 0},
        {EBrevit_UtteranceNotUsable, EBrevit_OK, 0, 1},
        {EBrevit_EngineError, EBrevit_OK, 1, 1},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.stop);
        ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call home")), 0);
        fakeBrevit().results["StopRecognizing"] = {c.stop};
        fakeBrevit().results["ProcessEnrollment"] = {c.enrollment};
        int32_t failed = -1;
        EXPECT_EQ(dvk_vre_stopAdaptRecog(vre_, &failed, 0), c.result);
        EXPECT_EQ(failed, c.failed);
    }
    ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call home")), 0);
    // An error as early as StopListening counts like one in StopRecognizing: the call returns 1
    // and failed is set.
    fakeBrevit().results["StopListening"] = {EBrevit_EngineError};
    int32_t failed = -1;
    EXPECT_EQ(dvk_vre_stopAdaptRecog(vre_, &failed, 0), 1);
    EXPECT_EQ(failed, 1);
}

TEST_F(VreRecogTest, EndingTheSessionSavesTheModelsHalfOnlyWhenKept)
{
    // Ending with no session open is not an error.
    EXPECT_EQ(dvk_vre_endAdaptationSession(vre_, 0), 0);
    ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call home")), 0);
    size_t from = fakeBrevit().calls.size();
    // With 1 the session is dropped and nothing is written; with 0, further down, the engine ends
    // it with 0 and the model is then saved to storage.
    ASSERT_EQ(dvk_vre_endAdaptationSession(vre_, 1), 0);
    EXPECT_EQ(fakeBrevitCalls(from), (std::vector<std::string>{"ReleaseUnusedMemory(1)", "EndEnrollmentSession(1)"}));
    ASSERT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call home")), 0);
    from = fakeBrevit().calls.size();
    ASSERT_EQ(dvk_vre_endAdaptationSession(vre_, 0), 0);
    EXPECT_EQ(fakeBrevitCalls(from), (std::vector<std::string>{"ReleaseUnusedMemory(1)", "EndEnrollmentSession(0)",
                                                               "SaveToStoragePair(\"dvk_mdl_enus.dat\", none)"}));
    // Asked after the session has ended, so the answer comes from the adaptation that was kept and
    // not from one still going on.
    int32_t adapted = 0;
    ASSERT_EQ(dvk_vre_isSystemAdapted(vre_, &adapted), 0);
    EXPECT_EQ(adapted, 1);
    EXPECT_EQ(vre_->adaptationStarted, 0);
}

TEST_F(VreRecogTest, AnAdaptationTextWithoutWordsFails)
{
    // Blank and empty texts must be turned down without leaving the engine listening.
    for (const char16_t* text : {u"   ", u""}) {
        EXPECT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(text)), 1);
        EXPECT_FALSE(fakeBrevitListening(vre_->engine));
    }
    // The tokeniser, the constraint and the allocation fail in turn, and each makes the start
    // return 1.
    fakeBrevit().results["TokenizeU"] = {EBrevit_EngineError};
    EXPECT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call")), 1);
    fakeBrevit().results["SetEnrollmentConstraint"] = {EBrevit_EngineError};
    EXPECT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call")), 1);
    dvk_mem_failAfter(0);
    EXPECT_EQ(dvk_vre_startAdaptation(vre_, nullptr, nullptr, u(u"call")), 1);
    dvk_mem_failAfter(-1);
    // Destroying the recogniser ends the open session.
    const size_t from = fakeBrevit().calls.size();
    // The failed starts above left their session open. Destroying ends it with 1, so a half-done
    // adaptation is not saved.
    dvk_vre_destroy(&vre_);
    EXPECT_EQ(fakeBrevitCalls(from, {"EndEnrollmentSession"}), std::vector<std::string>{"EndEnrollmentSession(1)"});
}

TEST_F(VreRecogTest, RecognisabilityComesFromMakingThePhraseActive)
{
    int32_t notRecognisable = -1;
    EXPECT_EQ(dvk_vre_isRecognizable(vre_, u(u"call home"), &notRecognisable), 1);
    EXPECT_EQ(notRecognisable, 0);
    // The two refusals both return 0 but differ in notRecognisable: 1 for AdditionRefused, 0 for
    // WordNotAdded. A return of 0 alone does not say that the phrase cannot be recognised.
    fakeBrevit().results["MakePhraseActiveU"] = {EBrevit_AdditionRefused, EBrevit_WordNotAdded};
    EXPECT_EQ(dvk_vre_isRecognizable(vre_, u(u"xq"), &notRecognisable), 0);
    EXPECT_EQ(notRecognisable, 1);
    EXPECT_EQ(dvk_vre_isRecognizable(vre_, u(u"xq"), &notRecognisable), 0);
    EXPECT_EQ(notRecognisable, 0);
}

// ---- Synthesis ---------------------------------------------------------------------------------------

struct EncodingCase {
    // The engine's encoding is the input of a case; the other three fields are what must come out
    // of it. One of pcm and vocoder is set and the other is none.
    int32_t encoding;
    dvk_oem_audio_PCMType pcm;
    dvk_oem_audio_VocoderType vocoder;
    int32_t rate;
};

TEST_F(VreRecogTest, SynthesisClampsItsSettingsAndReportsHowAudioComesOut)
{
    const EncodingCase cases[] = {
        {4, DVK_OEM_AUDIO_PCMTYPE_8K, DVK_OEM_AUDIO_VOCTYPE_NONE, 8000},
        {1, DVK_OEM_AUDIO_PCMTYPE_NONE, DVK_OEM_AUDIO_VOCTYPE_EVRC, 50},
        {3, DVK_OEM_AUDIO_PCMTYPE_NONE, DVK_OEM_AUDIO_VOCTYPE_AMR, 50},
    };
    const int32_t ids[] = {7};
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.encoding);
        fakeBrevit().ttsEncoding = c.encoding;
        dvk_oem_audio_PCMType pcm = -1;
        dvk_oem_audio_VocoderType vocoder = -1;
        const size_t from = fakeBrevit().calls.size();
        // The first number is held to 20 to 500 and the second to -10 to 10. Here 10 rises to 20
        // and -20 to -10; the text call below brings 900 down to 500 and 20 to 10.
        ASSERT_EQ(dvk_vre_startTTSFromIds(vre_, ids, 1, 10, -20, &pcm, &vocoder), 0);
        EXPECT_EQ(pcm, c.pcm);
        EXPECT_EQ(vocoder, c.vocoder);
        ASSERT_EQ(dvk_vre_startTTSFromText(vre_, u(u"hi"), 900, 20, &pcm, &vocoder), 0);
        const std::string rate = std::to_string(c.rate), encoding = std::to_string(c.encoding);
        EXPECT_EQ(fakeBrevitCalls(from), (std::vector<std::string>{
                                             "StartTTSFromIds(1, 1, " + encoding + ", " + rate + ", 20, -10)",
                                             "StartTTSFromTextU(1, \"hi\", " + encoding + ", " + rate + ", 500, 10)",
                                         }));
    }
}

TEST_F(VreRecogTest, SynthesisFillsBuffersUntilDone)
{
    uint8_t buffer[400];
    int32_t bytes = -1, frames = -1;
    // With no synthesis started, getTTS reports the end at once and clears both counts, and
    // stopping is harmless.
    EXPECT_EQ(dvk_vre_getTTS(vre_, buffer, sizeof buffer, &bytes, &frames), 1);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(dvk_vre_stopTTS(vre_), 0);

    dvk_oem_audio_PCMType pcm;
    dvk_oem_audio_VocoderType vocoder;
    ASSERT_EQ(dvk_vre_startTTSFromText(vre_, u(u"hello"), 100, 0, &pcm, &vocoder), 0);
    EXPECT_EQ(dvk_vre_getTTS(vre_, buffer, sizeof buffer, &bytes, &frames), 0);
    // A frame of PCM is one 16-bit sample, so 400 bytes are 200 frames.
    EXPECT_EQ(bytes, 400);
    EXPECT_EQ(frames, 200);
    // The last 200 bytes come together with the 1 that reports the end, so a caller must play what
    // it got before it stops.
    EXPECT_EQ(dvk_vre_getTTS(vre_, buffer, sizeof buffer, &bytes, &frames), 1);
    EXPECT_EQ(bytes, 200);
    EXPECT_EQ(frames, 100);

    // Wide-band playback asks for 16 kHz synthesis.
    fakePlaybackPcmType() = DVK_OEM_AUDIO_PCMTYPE_16K;
    const size_t wide = fakeBrevit().calls.size();
    ASSERT_EQ(dvk_vre_startTTSFromText(vre_, u(u"hi"), 100, 0, &pcm, &vocoder), 0);
    EXPECT_EQ(pcm, DVK_OEM_AUDIO_PCMTYPE_16K);
    // Entries are matched by their beginning, so \"StartTTS\" finds StartTTSFromTextU. The
    // settings 100 and 0 lie within their ranges and pass unchanged.
    EXPECT_EQ(fakeBrevitCalls(wide, {"StartTTS"}),
              std::vector<std::string>{"StartTTSFromTextU(1, \"hi\", 4, 16000, 100, 0)"});

    fakeBrevit().ttsEncoding = 1;
    ASSERT_EQ(dvk_vre_startTTSFromText(vre_, u(u"hello"), 100, 0, &pcm, &vocoder), 0);
    EXPECT_EQ(dvk_vre_getTTS(vre_, buffer, 250, &bytes, &frames), 0);
    EXPECT_EQ(bytes, 250);
    // Frames of this encoding are 10 bytes long, so 250 bytes hold 25 of them.
    EXPECT_EQ(frames, 25);
    const size_t from = fakeBrevit().calls.size();
    EXPECT_EQ(dvk_vre_stopTTS(vre_), 0);
    EXPECT_EQ(dvk_vre_stopTTS(vre_), 0);
    // The second stop does not reach the engine, since the first has already ended the synthesis.
    EXPECT_EQ(fakeBrevitCalls(from), std::vector<std::string>{"StopTTS(1)"});
    EXPECT_EQ(dvk_vre_getTTS(vre_, buffer, 250, &bytes, &frames), 1);

    fakeBrevit().results["StartTTSFromTextU"] = {EBrevit_NothingToSynthesize};
    EXPECT_EQ(dvk_vre_startTTSFromText(vre_, u(u""), 100, 0, &pcm, &vocoder), 1);
}

}  // namespace
