// The acoustic adaptation stage of an enrollment session over scripted
// decoders: each reading adapted on and kept, the batch at the end, the
// reading's check at the end of the pass, and the pronunciation check of
// one-word phrases frame by frame.
#include "tests/brevit/api/enrollment/enrollment_fixture.h"

#include "core/brevit/frontend/utterance.h"

#include <algorithm>

namespace {

// Fixture for sessions planned with neither warm-up nor scored readings, so the start goes
// straight to state 6, the adaptation stage. A test gets its engine from adapting(), names a
// reading in recognizingUtteranceId, and runs finish() for the check at the end of the pass or
// adaptOnReading() for the adaptation itself. What reached the scripted decoders is then read back
// from the call record.
class EnrollmentAdaptTest : public EnrollmentFixture {
protected:
    // A session in its adaptation stage reading the given words.
    BrevitEngine* adapting(std::vector<VocId> words, ParamBlockBuilder p = sessionWords(0, 0, 1, 2))
    {
        BrevitEngine* e = make(p);
        givePhrases(e, {{1}, {2}, {3}});
        EXPECT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
        EXPECT_EQ(e->enrollment.state, 6);
        // An empty list skips the call, because a count of 0 is refused with EBrevit_BadArgument;
        // the session then has no words.
        if (!words.empty()) {
            EXPECT_EQ(Brevit_SetEnrollmentConstraint(e, static_cast<int32_t>(words.size()), words.data()),
                      EBrevit_OK);
        }
        // Starting the session already called into models and decoders, so the record is emptied
        // and a test sees just the calls it causes itself.
        componentFakes().calls.clear();
        return e;
    }

    // No id is passed: the step finds the reading through e->recognizingUtteranceId, which the
    // caller has to set first.
    static EBrevit adaptOnReading(BrevitEngine* e)
    {
        return call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_AdaptOnEnrollmentUtterance(x); });
    }

    // Returns the outcome of the check: 0 for an accepted reading, 2 for a rejected one, 1 when
    // the reading could not be found. It needs an open session, since without one the result is
    // EBrevit_NoData, which the expectation below does not allow for.
    static int32_t finish(BrevitEngine* e, uint32_t id)
    {
        // Starts at a value that is no outcome, so a check that writes nothing is noticed.
        int32_t outcome = -1;
        const EBrevit result =
            call(e, [&](BrevitEngine* x) -> EBrevit { return BrevitPriv_FinishEnrollmentUtterance(x, id, &outcome); });
        // A rejected reading is what the pass reports as not usable.
        EXPECT_EQ(result, outcome == 2 ? EBrevit_UtteranceNotUsable : EBrevit_OK);
        return outcome;
    }
};

TEST_F(EnrollmentAdaptTest, EachReadingIsKeptAndAdaptedOnEveryDecoder)
{
    // The answers are handed out one per decoder call, and an empty list lets the decoders accept.
    // adaptCalls is how many decoders were asked before the step stopped, kept the length of the
    // kept list afterwards.
    struct Row {
        const char* name;
        bool words;
        std::deque<int32_t> answers;
        EBrevit result;
        size_t adaptCalls;
        int kept;
    };
    // Answer 3 becomes EBrevit_UtteranceNotUsable and 4 becomes EBrevit_MemoryError, and either
    // one stops the round: with {0, 4} the first decoder accepts, the second fails and the third
    // is not asked, which makes 2 calls. The reading is kept before the decoders answer, so these
    // rows still count 1; without words it is not kept.
    const Row rows[] = {
        {"used", true, {}, EBrevit_OK, 3, 1},
        {"first decoder finds it unusable", true, {3}, EBrevit_UtteranceNotUsable, 1, 1},
        {"second decoder out of memory", true, {0, 4}, EBrevit_MemoryError, 2, 1},
        {"no words", false, {}, EBrevit_UtteranceNotUsable, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrevitEngine* e = adapting(row.words ? std::vector<VocId>{0xC0000005u, 0xC0000006u} : std::vector<VocId>{});
        e->recognizingUtteranceId = record(e, 30);
        enrollmentScript().adaptOnUtterance = row.answers;
        EXPECT_EQ(adaptOnReading(e), row.result);
        const std::vector<std::string> adapted = callsOf("Decoder_AdaptOnUtterance");
        EXPECT_EQ(adapted.size(), row.adaptCalls);
        if (!adapted.empty()) {
            // The 2 is the number of words in the constraint, and none says that no pronunciation
            // was picked by a check beforehand.
            EXPECT_EQ(adapted[0], "Decoder_AdaptOnUtterance decoder1 2 none");
        }
        EXPECT_EQ(e->enrollment.keptUtterances->count, row.kept);
        // The stage counts the reading whatever became of it, including the rejected ones and the
        // one without words.
        EXPECT_EQ(e->enrollment.stageCount, 1);
    }
}

TEST_F(EnrollmentAdaptTest, ALostUtteranceIsNotUsed)
{
    BrevitEngine* e = adapting({0xC0000005u});
    // This id was never recorded, so the lookup fails before a decoder is reached.
    e->recognizingUtteranceId = 12345;
    EXPECT_EQ(adaptOnReading(e), EBrevit_UtteranceNotUsable);
    EXPECT_TRUE(callsOf("Decoder_AdaptOnUtterance").empty());
}

TEST_F(EnrollmentAdaptTest, CompletingAdaptsOnceMoreOnEveryKeptReading)
{
    BrevitEngine* e = adapting({0xC0000005u});
    for (int reading = 0; reading < 2; ++reading) {
        e->recognizingUtteranceId = record(e, 25 + 5 * reading);
        // The two readings get different words, 0xC0000007 and 0xC0000008, although the session
        // has a single constraint that the second call overwrites. The batch must therefore use
        // the words stored with the kept reading, not the current ones.
        const VocId word = 0xC0000007u + static_cast<VocId>(reading);
        ASSERT_EQ(Brevit_SetEnrollmentConstraint(e, 1, &word), EBrevit_OK);
        ASSERT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
    }
    ASSERT_EQ(e->enrollment.keptUtterances->count, 2);
    componentFakes().calls.clear();
    // An argument of 0 completes the session and runs the batch; 1 would abandon it.
    EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
    std::vector<std::string> adaptation;
    for (const std::string& c : componentFakes().calls)
        if (c.rfind("Decoder_", 0) == 0 || c.rfind("AM_EndEnrollment", 0) == 0)
            adaptation.push_back(c);
    // The order matters: first what the readings gathered is applied, then the batch accumulators
    // are set up with kind 2 and flag 0 from end kind 2. The readings follow in the order they
    // were kept, each on three decoders, before the second apply. Only then are the decoders reset
    // and the models' sessions ended. 3221225479 is 0xC0000007 in decimal.
    EXPECT_EQ(adaptation, (std::vector<std::string>{
                              "Decoder_ApplyAdaptation decoder1", "Decoder_ApplyAdaptation decoder2",
                              "Decoder_ApplyAdaptation decoder3", "Decoder_AdaptAcousticModel decoder1 2 0",
                              "Decoder_AdaptAcousticModel decoder2 2 0", "Decoder_AdaptAcousticModel decoder3 2 0",
                              "Decoder_AccumulateReading decoder1 1 3221225479",
                              "Decoder_AccumulateReading decoder2 1 3221225479",
                              "Decoder_AccumulateReading decoder3 1 3221225479",
                              "Decoder_AccumulateReading decoder1 1 3221225480",
                              "Decoder_AccumulateReading decoder2 1 3221225480",
                              "Decoder_AccumulateReading decoder3 1 3221225480",
                              "Decoder_ApplyAdaptation decoder1", "Decoder_ApplyAdaptation decoder2",
                              "Decoder_ApplyAdaptation decoder3", "Decoder_ResetAdaptation decoder1",
                              "Decoder_ResetAdaptation decoder2", "Decoder_ResetAdaptation decoder3",
                              "AM_EndEnrollmentSession model0", "AM_EndEnrollmentSession model1",
                              "AM_EndEnrollmentSession model2"}));
    // 2 marks an adaptation that was carried through, and the list of kept readings is released
    // with the session.
    EXPECT_EQ(e->enrollment.adaptPending, 2);
    EXPECT_EQ(e->enrollment.keptUtterances, nullptr);
}

// A few readings hold a state's contexts in a frame or two: the end's MAP
// asks more frames of each move below the set's count of readings.
TEST_F(EnrollmentAdaptTest, TheEndWeighsItsPriorByHowFewReadingsItKept)
{
    // The scaling call carries the wanted number of readings and the number kept, so 20 wanted
    // with 2 kept gives "20 2". It is made when at least one reading was kept and fewer than
    // wanted: 3 against 2 scales, 2 against 2 does not. A word of 0 counts as not set and stands
    // for 30, while 1 turns the scaling off, as one kept reading already reaches it.
    const struct {
        const char* name;
        int32_t fullReadings;
        int readings;
        std::vector<std::string> scaled;
    } rows[] = {
        {"off", 1, 2, {}},
        {"a set without the word", 0, 2,
         {"AM_ScaleAdaptationPrior model0 30 2", "AM_ScaleAdaptationPrior model1 30 2",
          "AM_ScaleAdaptationPrior model2 30 2"}},
        {"fewer than the word", 20, 2,
         {"AM_ScaleAdaptationPrior model0 20 2", "AM_ScaleAdaptationPrior model1 20 2",
          "AM_ScaleAdaptationPrior model2 20 2"}},
        {"one fewer", 3, 2,
         {"AM_ScaleAdaptationPrior model0 3 2", "AM_ScaleAdaptationPrior model1 3 2",
          "AM_ScaleAdaptationPrior model2 3 2"}},
        {"as many as the word", 2, 2, {}},
        {"more than the word", 1, 2, {}},
        {"no reading kept", 20, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BrevitEngine* e =
            adapting({0xC0000005u}, sessionWords(0, 0, 1, 2).word(kEnrollWordPriorFullReadings, row.fullReadings));
        for (int reading = 0; reading < row.readings; ++reading) {
            e->recognizingUtteranceId = record(e, 25 + 5 * reading);
            ASSERT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
        }
        componentFakes().calls.clear();
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
        EXPECT_EQ(callsOf("AM_ScaleAdaptationPrior"), row.scaled);
        // Weighed once the end's own accumulators are set up, before its first reading.
        if (!row.scaled.empty()) {
            const std::vector<std::string>& calls = componentFakes().calls;
            // Position of a call's first occurrence, or the size of the record when it is absent.
            // The comparison of row.scaled above has already shown that the scaling calls are
            // there.
            const auto at = [&](const std::string& c) {
                return std::find(calls.begin(), calls.end(), c) - calls.begin();
            };
            // decoder3 is the last one set up and model0 the first one scaled, so this one
            // comparison separates the two groups.
            EXPECT_LT(at("Decoder_AdaptAcousticModel decoder3 2 0"), at(row.scaled[0]));
            EXPECT_LT(at(row.scaled[2]), at("Decoder_AccumulateReading decoder1 1 3221225477"));
        }
    }
}

TEST_F(EnrollmentAdaptTest, MemoryShortInTheBatchLeavesNothingPending)
{
    BrevitEngine* e = adapting({0xC0000005u});
    e->recognizingUtteranceId = record(e, 25);
    ASSERT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
    // The first decoder takes the reading and the second runs out of memory, so the batch stops
    // after two calls.
    enrollmentScript().accumulate = {0, 4};
    componentFakes().calls.clear();
    EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_MemoryError);
    EXPECT_EQ(callsOf("Decoder_AccumulateReading").size(), 2u);
    EXPECT_EQ(callsOf("Decoder_ApplyAdaptation").size(), 3u);  // only before the batch
    EXPECT_EQ(callsOf("Decoder_ResetAdaptation").size(), 3u);
    // A batch that ran through leaves 2 here. After the failure the stage is back at 0 and the
    // session is closed although the end returned an error, so the caller has nothing left to end.
    EXPECT_EQ(e->enrollment.adaptPending, 0);
    EXPECT_EQ(e->enrollment.sessionActive, 0);
}

TEST_F(EnrollmentAdaptTest, TheReadingMustAlignOnEveryDecoder)
{
    // pending is passPending after the check: 0 once the reading was decided either way, 1 when
    // the pass stays open.
    struct Row {
        const char* name;
        bool words, stored;
        std::deque<int32_t> aligned;
        int32_t outcome;
        size_t alignCalls;
        int32_t pending;
    };
    // kNoAlignment from the second decoder ends the check after 2 of 3 alignments and rejects the
    // reading. Missing words reject it with no alignment tried. A reading that is not in the store
    // is neither accepted nor rejected: the outcome is 1 and the pass stays pending.
    const Row rows[] = {
        {"aligned", true, true, {}, 0, 3, 0},
        {"second decoder fails", true, true, {10, kNoAlignment}, 2, 2, 0},
        {"no words", false, true, {}, 2, 0, 0},
        {"not in the store", true, false, {}, 1, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrevitEngine* e = adapting(row.words ? std::vector<VocId>{0xC0000005u} : std::vector<VocId>{});
        const uint32_t id = row.stored ? record(e, 25) : 999;
        ASSERT_EQ(call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_StartPronunciationSegmenters(x); }),
                  EBrevit_OK);
        // Starting the segmenters opens the pass even though no pronunciation check was asked for
        // here.
        EXPECT_EQ(e->enrollment.passPending, 1);
        enrollmentScript().alignScores = row.aligned;
        componentFakes().calls.clear();
        EXPECT_EQ(finish(e, id), row.outcome);
        EXPECT_EQ(callsOf("Decoder_AlignReading").size(), row.alignCalls);
        // A rejection resets the segmentations of all three decoders, also of those the alignment
        // never reached; otherwise they are left alone.
        EXPECT_EQ(callsOf("Decoder_ResetSegmentations").size(), row.outcome == 2 ? 3u : 0u);
        EXPECT_EQ(e->enrollment.passPending, row.pending);
    }
}

TEST_F(EnrollmentAdaptTest, OtherStagesAcceptTheReadingAndEmptyTheList)
{
    BrevitEngine* e = make(sessionWords(2, 0));
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    ASSERT_EQ(e->enrollment.state, 1);
    // Stands for choices left over from the reading; finishing in state 1 has to empty the list
    // while accepting the reading unchecked.
    e->choiceLists[1]->count = 4;
    EXPECT_EQ(finish(e, 0), 0);
    EXPECT_EQ(e->choiceLists[1]->count, 0);
    EXPECT_EQ(Brevit_EndEnrollmentSession(e, 1), EBrevit_OK);
    int32_t outcome = -1;
    // Called directly because finish() would expect EBrevit_OK with outcome 1, whereas a closed
    // session answers EBrevit_NoData.
    EXPECT_EQ(call(e, [&](BrevitEngine* x) -> EBrevit {
                  return BrevitPriv_FinishEnrollmentUtterance(x, 0, &outcome);
              }),
              EBrevit_NoData);
    EXPECT_EQ(outcome, 1);
}

TEST_F(EnrollmentAdaptTest, OneWordPhrasesAreCheckedAgainstEachPronunciation)
{
    ParamBlockBuilder p = sessionWords(0, 0, 1, 2);
    p.word(kEnrollWordPronCheck, 1).word(kEnrollWordSegmenterStable, 40)
        .word(kEnrollWordAlignmentScoring, 6);
    enrollmentScript().prons = {9, 4, 7};
    enrollmentScript().maxProns = 5;
    BrevitEngine* e = adapting({0xC0000005u}, p);
    ASSERT_EQ(call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_StartPronunciationSegmenters(x); }),
              EBrevit_OK);
    // Room is made for the set's largest number of pronunciations, 5, while just the 3 of this
    // word are started, in the order the word lists them.
    EXPECT_EQ(e->enrollment.pronSegmenterCapacity, 5);
    EXPECT_EQ(e->enrollment.pronSegmenterCount, 3);
    EXPECT_EQ(callsOf("Segmenter_Start"),
              (std::vector<std::string>{"Segmenter_Start segmenter 400 40 9", "Segmenter_Start segmenter 400 40 4",
                                        "Segmenter_Start segmenter 400 40 7"}));
    EXPECT_EQ(callsOf("Decoder_InitAMScoring"), (std::vector<std::string>{"Decoder_InitAMScoring decoder1 0 6"}));

    // (Word 742 is also the frame queue's capacity, 400 here.)
    // Frames: the running score grows by the first segmenter's frame score
    // until no segmenter goes on.
    uint8_t features[64] = {};
    BrevitQueuedFrame frame{features, 0, 0, 0, 0};
    enrollmentScript().segmenterFrames = {1, 0, 0, 0, 3, 2};
    int32_t status = -1;
    // The status is 2 while the pass goes on after a frame and 0 once it is over.
    for (int32_t expected : {2, 0}) {
        EXPECT_EQ(call(e, [&](BrevitEngine* x) -> EBrevit { return BrevitPriv_SegmentFrame(x, &frame, &status); }),
                  EBrevit_OK);
        EXPECT_EQ(status, expected);
    }
    EXPECT_EQ(e->enrollment.segmentRunningScore, 4);

    struct Row {
        const char* name;
        std::deque<int32_t> scores;  // per pronunciation 9, 4, 7
        int32_t outcome;
        const char* adapted;
    };
    // The tie at 50 lies between pronunciations 9 and 4 and goes to 4, although 9 was scored
    // first. A winner must also stay near the running score: 305 is 301 above the 4 set below,
    // which is too far. 0x40000000 stands for no path.
    const Row rows[] = {
        {"equal scores go to the lower pronunciation", {50, 50, 60}, 0, "Decoder_AdaptOnUtterance decoder1 1 pron 4"},
        {"lowest score wins", {50, 80, 30}, 0, "Decoder_AdaptOnUtterance decoder1 1 pron 7"},
        {"beyond the margin", {305, 400, 0x40000000}, 2, nullptr},
        {"no path for any", {0x40000000, 0x40000000, 0x40000000}, 2, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        e->recognizingUtteranceId = record(e, 20);
        ASSERT_EQ(call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_StartPronunciationSegmenters(x); }),
                  EBrevit_OK);
        // No frames are fed in this loop, so the running score the margin is measured from is set
        // by hand.
        e->enrollment.segmentRunningScore = 4;
        enrollmentScript().segmenterScores = row.scores;
        componentFakes().calls.clear();
        EXPECT_EQ(finish(e, e->recognizingUtteranceId), row.outcome);
        // finish() leaves its chosen pronunciation for this step. After a rejection there is none
        // to adapt on, and the step refuses without asking a decoder.
        EXPECT_EQ(adaptOnReading(e), row.adapted != nullptr ? EBrevit_OK : EBrevit_UtteranceNotUsable);
        const std::vector<std::string> adapted = callsOf("Decoder_AdaptOnUtterance");
        // The whole list is compared: with a pronunciation chosen, decoder1 alone is called, where
        // an unchecked phrase went to three decoders.
        EXPECT_EQ(adapted, row.adapted != nullptr ? std::vector<std::string>{row.adapted}
                                                  : std::vector<std::string>{});
    }
    // Completing the stage lets the checkers go.
    EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
    EXPECT_EQ(e->enrollment.pronSegmenters, nullptr);
    // All 5 segmenters are deleted, including the 2 that this word never started.
    EXPECT_EQ(callsOf("Segmenter_Delete").size(), 5u);
}

TEST_F(EnrollmentAdaptTest, PhrasesOfSeveralWordsAreNotChecked)
{
    BrevitEngine* e = adapting({0xC0000005u, 0xC0000006u},
                               sessionWords(0, 0, 1, 2).word(kEnrollWordPronCheck, 1));
    ASSERT_EQ(call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_StartPronunciationSegmenters(x); }),
              EBrevit_OK);
    // The check is switched on in the parameters, but two words leave it out: the start succeeds
    // with no segmenter made or started.
    EXPECT_EQ(e->enrollment.pronSegmenterCount, 0);
    EXPECT_TRUE(callsOf("Segmenter_").empty());
}

TEST_F(EnrollmentAdaptTest, WithoutAFrameTheStatusFollowsTheListening)
{
    BrevitEngine* e = adapting({0xC0000005u});
    int32_t status = -1;
    auto step = [&](BrevitEngine* x) -> EBrevit { return BrevitPriv_SegmentFrame(x, nullptr, &status); };
    EXPECT_EQ(call(e, step), EBrevit_OK);
    EXPECT_EQ(status, 1);  // no pass under way
    // Opened by hand, so that the rows below reach the test of the listening flags.
    e->enrollment.passPending = 1;

    struct Row {
        const char* name;
        int listening, stopped, overflowed;
        EBrevit result;
        int32_t status;
    };
    // Status 0 ends the pass and 3 says to come back later. An overflowed queue also ends it, and
    // just the result tells it from a normal end, because frames were lost and the reading cannot
    // be used.
    const Row rows[] = {
        {"not listening", 0, 0, 0, EBrevit_OK, 0},
        {"listening stopped", 1, 1, 0, EBrevit_OK, 0},
        {"queue overflowed", 1, 0, 1, EBrevit_UtteranceNotUsable, 0},
        {"nothing ready", 1, 0, 0, EBrevit_OK, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        e->listening = row.listening;
        e->audioInput.stopped = row.stopped;
        e->audioInput.queueOverflowed = row.overflowed;
        EXPECT_EQ(call(e, step), row.result);
        EXPECT_EQ(status, row.status);
    }
    // The last row left the engine listening, which is undone before the session is abandoned.
    e->listening = 0;
    ASSERT_EQ(Brevit_EndEnrollmentSession(e, 1), EBrevit_OK);
    EXPECT_EQ(call(e, step), EBrevit_NoData);
    EXPECT_EQ(status, 2);
}

} // namespace
