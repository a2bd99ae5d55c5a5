// The warp search over the real front end with scripted alignment and
// segmentation scores: totals, the choice, the refusals, replaying kept
// audio through every candidate, abandoning and completing a session early.
#include "tests/brevit/api/enrollment/enrollment_fixture.h"

#include <cmath>

namespace {

// Fixture for the warp search, in which five candidate front ends hear the same kept audio and the
// lowest total score picks one. Scores, totals and snapshots are arrays in candidate order, and
// the warps at indexes 0 to 4 are 0, -2, -1, 1 and 2. keepReading() supplies the audio,
// finishReading() has the candidates hear and score it, and Brevit_ProcessEnrollment adds the
// scores to the totals and moves the session on.
class EnrollmentWarpTest : public EnrollmentFixture {
protected:
    BrevitEngine* startSearch(int warmup, int scored, ParamBlockBuilder extra = ParamBlockBuilder())
    {
        ParamBlockBuilder p = sessionWords(warmup, scored);
        const BrevitGlobalParameters more = extra.block();
        // Lays the extra words over the session's own. A 0 in extra means not given, so it cannot
        // be used to clear a word that sessionWords() sets.
        for (int i = 0; i < kBrevitParamWordCount; ++i)
            if (more.words[i] != 0)
                p.word(i, more.words[i]);
        BrevitEngine* e = make(p);
        EXPECT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
        const VocId words[] = {0xC0000011u, 0xC0000012u};
        EXPECT_EQ(Brevit_SetEnrollmentConstraint(e, 2, words), EBrevit_OK);
        return e;
    }

    // A reading: blocks of a tone the kept audio holds as if it had been heard.
    static void keepReading(BrevitEngine* e, int32_t blocks, double hz)
    {
        BrevitAudioInput& a = e->audioInput;
        // The buffer was sized when the session started, so a longer reading is cut to what it
        // holds.
        blocks = std::min(blocks, a.waveCapacity);
        const double rate = FE_GetSampleRate(e->frontEnd);
        // The second term adds a repeating pattern of 0 to 60 to the tone, for example 50 at
        // sample 1. With an amplitude of 6000 the sum stays well inside 16 bits.
        for (int32_t i = 0; i < blocks * a.blockSize; ++i)
            a.waveBuffer[i] = static_cast<int16_t>(6000.0 * std::sin(2 * M_PI * hz * i / rate) + (i * 7919 % 61));
        a.waveFrames = blocks;
    }

    // Runs the check at the end of a pass on the kept audio and returns its outcome: 0 when the
    // reading was taken, 2 when it was rejected. The session is not advanced; that takes a call to
    // Brevit_ProcessEnrollment afterwards.
    static int32_t finishReading(BrevitEngine* e)
    {
        int32_t outcome = -1;
        const EBrevit result = call(e, [&](BrevitEngine* x) -> EBrevit {
            return BrevitPriv_FinishEnrollmentUtterance(x, x->recognizingUtteranceId, &outcome);
        });
        EXPECT_EQ(result, outcome == 2 ? EBrevit_UtteranceNotUsable : EBrevit_OK);
        return outcome;
    }

    // Copies the five scores of the last reading, which are overwritten from reading to reading;
    // totals() below gives the running sums.
    static std::vector<int32_t> scores(const BrevitEngine* e)
    {
        return std::vector<int32_t>(e->enrollment.warpScores, e->enrollment.warpScores + 5);
    }
    static std::vector<int32_t> totals(const BrevitEngine* e)
    {
        return std::vector<int32_t>(e->enrollment.warpTotals, e->enrollment.warpTotals + 5);
    }
};

TEST_F(EnrollmentWarpTest, TotalsAddEachReadingAndMarkSumsThatCannotBeTrusted)
{
    struct Row {
        int32_t total, score, expected;
    };
    // 0x40000000 marks a total that is out of the race. -5 + 3 is -2, below the score 3 just
    // added, and is marked, while 5 - 3 is 2, above the score -3, and stands. 0x7FFFFFF0 + 0x20 no
    // longer fits 32 bits. 0x3FFFFFFF + 1 reaches the mark itself, and adding to a marked total
    // leaves it marked.
    const Row rows[] = {
        {10, 5, 15},
        {0, 0, 0},
        {5, -3, 2},
        {-5, 3, 0x40000000},          // below its own score
        {0x7FFFFFF0, 0x20, 0x40000000},  // past 32 bits
        {0x3FFFFFFF, 1, 0x40000000},
        {0x40000000, 0x40000000, 0x40000000},
    };
    // A hundred scored readings are planned, so the sums made here do not complete the stage and
    // start the choice.
    BrevitEngine* e = startSearch(0, 100);
    // The first five rows fill the five candidates and are summed in one call; the other two
    // follow one at a time in slot 0.
    for (int32_t i = 0; i < 5; ++i) {
        const Row& row = rows[i];
        e->enrollment.warpTotals[i] = row.total;
        e->enrollment.warpScores[i] = row.score;
    }
    ASSERT_EQ(call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_AccumulateWarpScores(x); }), EBrevit_OK);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(e->enrollment.warpTotals[i], rows[i].expected) << i;
    for (int32_t i = 0; i < 2; ++i) {
        const Row& row = rows[5 + i];
        e->enrollment.warpTotals[0] = row.total;
        e->enrollment.warpScores[0] = row.score;
        ASSERT_EQ(call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_AccumulateWarpScores(x); }),
                  EBrevit_OK);
        EXPECT_EQ(e->enrollment.warpTotals[0], row.expected) << 5 + i;
    }
    // Counts calls, not candidates: one for the first five rows and two for the rest.
    EXPECT_EQ(e->enrollment.stageCount, 3);
}

TEST_F(EnrollmentWarpTest, TheLowestTotalWinsAndTiesGoToTheEarlierCandidate)
{
    struct Row {
        std::vector<int32_t> totals;
        int32_t warp;
    };
    // Equal totals go to the lower index, which is not the lower warp: {9, 3, 3, 7, 8} ties
    // indexes 1 and 2 and gives -2, {9, 9, 9, 1, 1} ties 3 and 4 and gives 1. In the last row the
    // marked totals lose to the 7 at index 2, warp -1.
    const Row rows[] = {
        {{5, 5, 5, 5, 5}, 0},  {{9, 3, 3, 7, 8}, -2}, {{9, 9, 9, 1, 1}, 1},
        {{4, 9, 9, 9, 2}, 2},  {{9, 9, 2, 9, 9}, -1}, {{0x40000000, 0x40000000, 7, 0x40000000, 7}, -1},
    };
    for (const Row& row : rows) {
        // The choice of the previous row marked the model as warped, and a session on such a model
        // would skip the search.
        componentFakes().warpIndexSet = 0;
        BrevitEngine* e = startSearch(0, 1);
        std::copy(row.totals.begin(), row.totals.end(), e->enrollment.warpTotals);
        // Zero scores keep the preset totals unchanged when the single planned reading is added.
        std::fill(e->enrollment.warpScores, e->enrollment.warpScores + 5, 0);
        // Copied before the reading is processed, because the choice releases the snapshots. The
        // warp is turned back into its index to find the right one.
        const std::vector<uint8_t> chosenFrontEnd(
            e->enrollment.warpSnapshots[std::find(kEnrollWarps, kEnrollWarps + 5, row.warp) - kEnrollWarps],
            e->enrollment.warpSnapshots[std::find(kEnrollWarps, kEnrollWarps + 5, row.warp) - kEnrollWarps] +
                FE_GetSnapshotSize(e->frontEnd));
        EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
        EXPECT_EQ(e->enrollment.chosenWarp, row.warp);
        EXPECT_EQ(componentFakes().warpIndex, row.warp);
        // The front end continues from the winner's own snapshot, not just with its warp index.
        EXPECT_EQ(frontEndState(e), chosenFrontEnd);
        // 2 marks the search as settled, as it does for a finished adaptation.
        EXPECT_EQ(e->enrollment.warpPending, 2);
        EXPECT_EQ(e->enrollment.state, 6);  // on to adaptation
        EXPECT_EQ(e->enrollment.warpSnapshots[0], nullptr);
        EXPECT_EQ(e->audioInput.waveBuffer, nullptr);
    }
}

TEST_F(EnrollmentWarpTest, StartRefusesBuffersThePlanCannotUse)
{
    struct Row {
        const char* name;
        int word, value;
    };
    // 500 ms of history against 2000 ms kept, delay 0 by default.
    const Row rows[] = {
        {"no kept audio", kEnrollWordKeptMs, 0},
        {"history below the delay", kEnrollWordChannelDelay, 100000},
        {"kept audio no longer than the history", kEnrollWordKeptMs, 1},
        {"buffers past 2 GB", kEnrollWordHistoryMs, 0x7FFFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrevitEngine* e = make(sessionWords(0, 2).word(row.word, static_cast<uint32_t>(row.value)));
        // The plan is refused before the model's warp is touched, so no AM_SetWarpIndex call may
        // show up and no buffer may be left.
        EXPECT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_BadArgument);
        EXPECT_EQ(e->enrollment.sessionActive, 0);
        EXPECT_EQ(e->audioInput.waveHistory, nullptr);
        EXPECT_EQ(e->audioInput.waveBuffer, nullptr);
        EXPECT_EQ(e->enrollment.warpSnapshots[0], nullptr);
        EXPECT_TRUE(callsOf("AM_SetWarpIndex").empty());
    }
    BrevitEngine* e = make(sessionWords(0, 2));
    BrevitGlobalParameters* block = e->parameters;
    // Takes the parameters away for one direct call, which must refuse rather than read them; they
    // are put back for the start below.
    e->parameters = nullptr;
    EXPECT_EQ(call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_StartWarpSearch(x); }),
              EBrevit_BadArgument);
    e->parameters = block;
    // A decoder side refusal instead of a bad size: here too the snapshots are released and the
    // model keeps its warp.
    enrollmentScript().rejectionAnswer = 0;
    EXPECT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_BadArgument);
    EXPECT_EQ(e->enrollment.warpSnapshots[0], nullptr);
    EXPECT_TRUE(callsOf("AM_SetWarpIndex").empty());
}

TEST_F(EnrollmentWarpTest, StartSizesTheKeptAudioFromTheRate)
{
    BrevitEngine* e = make(sessionWords(0, 2));
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    const BrevitAudioInput& a = e->audioInput;
    // Samples per millisecond. At 8000 Hz this is 8, so 500 ms are 4000 samples, or 50 blocks if a
    // block had 80.
    const int32_t perMs = FE_GetSampleRate(e->frontEnd) / 1000;
    EXPECT_EQ(a.historyCapacity, 500 * perMs / a.blockSize);
    // The 2500 ms are the 2000 ms to keep plus the 500 ms of history, rounded down to whole
    // blocks.
    EXPECT_EQ(a.waveCapacity, 2500 * perMs / a.blockSize);
    EXPECT_EQ(e->enrollment.warpAtStart, 0);
    // The search works on the first model alone and begins with candidate 0, whose warp is 0.
    EXPECT_EQ(callsOf("AM_SetWarpIndex"), (std::vector<std::string>{"AM_SetWarpIndex model0 0"}));
    EXPECT_EQ(FE_GetWarpIndex(e->frontEnd), 0);
}

// aligned and alongSegmentation are the answers scripted for the two ways of scoring, used up in
// call order; scores is what the five slots hold afterwards.
struct ScoringRow {
    const char* name;
    int allAligned, alongAlignment;
    std::deque<int32_t> aligned, alongSegmentation;
    std::vector<int32_t> scores;
    int32_t outcome;
    size_t alignCalls, segmentationCalls;
};

TEST_F(EnrollmentWarpTest, CandidatesAreScoredAsTheWordsChoose)
{
    // By default candidate 0 is aligned and the other four are scored along its segmentation. With
    // the second switch candidate 0 is scored that way too, so its 100 from the alignment is
    // replaced by 20. A failed first alignment leaves nothing to score along, and the remaining
    // slots read 0. When all are aligned, one failure rejects the reading, yet the others are
    // still tried, which makes 5 calls.
    const ScoringRow rows[] = {
        {"first aligned, others along it", 0, 0, {100}, {11, 12, 13, 14}, {100, 11, 12, 13, 14}, 0, 1, 4},
        {"every candidate aligned", 1, 0, {100, 101, 102, 103, 104}, {}, {100, 101, 102, 103, 104}, 0, 5, 0},
        {"every candidate along the alignment", 0, 1, {100}, {20, 21, 22, 23, 24}, {20, 21, 22, 23, 24}, 0, 1, 5},
        {"first alignment failed", 0, 0, {kNoAlignment}, {}, {-7, 0, 0, 0, 0}, 2, 1, 0},
        {"one of all failed", 1, 0, {100, kNoAlignment, 102, 103, 104}, {}, {100, -7, 102, 103, 104}, 2, 5, 0},
    };
    for (const ScoringRow& row : rows) {
        SCOPED_TRACE(row.name);
        componentFakes().warpIndexSet = 0;
        BrevitEngine* e = startSearch(0, 3,
                                      ParamBlockBuilder()
                                          .word(kEnrollWordAllCandidatesAligned, row.allAligned)
                                          .word(kEnrollWordScoreAlongFirst, row.alongAlignment));
        // -7 is not among the scripted scores, so a slot that still holds it was not written, as
        // for a candidate whose alignment failed.
        std::fill(e->enrollment.warpScores, e->enrollment.warpScores + 5, -7);
        keepReading(e, 40, 440);
        const std::vector<uint8_t> before = frontEndState(e);
        enrollmentScript().alignScores = row.aligned;
        enrollmentScript().segmentationScores = row.alongSegmentation;
        componentFakes().calls.clear();
        EXPECT_EQ(finishReading(e), row.outcome);
        EXPECT_EQ(scores(e), row.scores);
        EXPECT_EQ(callsOf("Decoder_AlignTranscription").size(), row.alignCalls);
        const std::vector<std::string> along = callsOf("Decoder_ScoreSegmentation");
        EXPECT_EQ(along.size(), row.segmentationCalls);
        for (const std::string& c : along)
            EXPECT_EQ(c, "Decoder_ScoreSegmentation decoder1 decoder1 0 0");
        // Replaying the audio through the candidates borrows the engine's front end, which has to
        // come back unchanged whether or not the reading was accepted.
        EXPECT_EQ(frontEndState(e), before);
        if (row.outcome == 0) {
            EXPECT_EQ(callsOf("Decoder_AlignTranscription")[0],
                      "Decoder_AlignTranscription decoder1 2 3221225489 3221225490 1");
        }
    }
}

TEST_F(EnrollmentWarpTest, WarmUpReadingsCarryNormalisationButNoScores)
{
    BrevitEngine* e = startSearch(2, 2);
    // Copies, because the session goes on updating its own snapshots in place.
    std::vector<std::vector<uint8_t>> snapshots;
    for (uint8_t* s : e->enrollment.warpSnapshots)
        snapshots.emplace_back(s, s + FE_GetSnapshotSize(e->frontEnd));
    for (int reading = 0; reading < 2; ++reading) {
        keepReading(e, 40, 300 + 100 * reading);
        EXPECT_EQ(finishReading(e), 0);
        EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
        // Warm-up readings are counted for the stage but add nothing to the totals, so the scored
        // readings start from 0.
        EXPECT_EQ(totals(e), std::vector<int32_t>(5, 0));
    }
    EXPECT_TRUE(callsOf("Decoder_AlignTranscription").empty());
    EXPECT_EQ(e->enrollment.state, 4);
    // Every candidate's front end moved on with the audio it heard.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_NE(std::vector<uint8_t>(e->enrollment.warpSnapshots[i],
                                       e->enrollment.warpSnapshots[i] + FE_GetSnapshotSize(e->frontEnd)),
                  snapshots[i])
            << i;
    // Two scored readings choose the candidate with the lowest sum.
    enrollmentScript().alignScores = {50, 50};
    // One alignment score per reading goes to candidate 0 and four along its segmentation to the
    // others. The sums are 50 + 50 = 100, 40 + 30 = 70, 30 + 45 = 75, 60 + 20 = 80 and 70 + 90 =
    // 160, so index 1 wins.
    enrollmentScript().segmentationScores = {40, 30, 60, 70, 30, 45, 20, 90};
    for (int reading = 0; reading < 2; ++reading) {
        keepReading(e, 40, 500);
        EXPECT_EQ(finishReading(e), 0);
        EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
    }
    EXPECT_EQ(e->enrollment.chosenWarp, -2);  // 40 + 30 against 50 + 50, 30 + 45, ...
    EXPECT_EQ(e->enrollment.state, 6);
}

TEST_F(EnrollmentWarpTest, ReadingsWithoutWordsAreRejected)
{
    BrevitEngine* e = startSearch(0, 2);
    // Cleared by hand, as startSearch() has set two words. Without words there is nothing to
    // align, and the reading is rejected before a decoder is asked.
    e->enrollment.wordCount = 0;
    keepReading(e, 20, 440);
    EXPECT_EQ(finishReading(e), 2);
    EXPECT_TRUE(callsOf("Decoder_AlignTranscription").empty());
}

TEST_F(EnrollmentWarpTest, AbandonRestoresTheFrontEndAndTheWarpAtTheStart)
{
    for (int32_t warp : {0, 1, -2}) {
        SCOPED_TRACE(warp);
        componentFakes().warpIndexSet = 0;
        BrevitEngine* e = make(sessionWords(0, 2));
        // Gives the front end a known state and warp before the session, without marking the model
        // as warped, so the search still runs.
        call(e, [&](BrevitEngine* x) -> EBrevit {
            FE_Reset(x->frontEnd, 0);
            FE_SetWarpIndex(x->frontEnd, warp);
            return EBrevit_OK;
        });
        const std::vector<uint8_t> before = frontEndState(e);
        ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
        EXPECT_EQ(e->enrollment.warpAtStart, warp);
        // During the search the front end stands at the first candidate's warp, whatever it had
        // before, so the restoring below has something to undo.
        EXPECT_EQ(FE_GetWarpIndex(e->frontEnd), 0);
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, 1), EBrevit_OK);
        EXPECT_EQ(frontEndState(e), before);
        // The model follows the front end back. If just one of them were restored, the two would
        // work with different warps.
        EXPECT_EQ(componentFakes().warpIndex, warp);
        EXPECT_EQ(e->enrollment.sessionActive, 0);
        EXPECT_EQ(e->enrollment.state, 0);
        EXPECT_EQ(e->audioInput.waveBuffer, nullptr);
    }
}

// A session completed while its warp search still runs settles the search
// first: on the scores it has, or back to the warp it started from.
TEST_F(EnrollmentWarpTest, CompletingDuringTheSearchSettlesTheWarp)
{
    {
        SCOPED_TRACE("scored");
        // Five scored readings are planned but only two arrive, so the end has to choose on totals
        // of 18 four times and 7 for index 4, warp 2.
        BrevitEngine* e = startSearch(0, 5);
        const int32_t readings[][5] = {{9, 9, 9, 9, 3}, {9, 9, 9, 9, 4}};
        for (const auto& reading : readings) {
            // The scores are written straight into the slots, and processing the reading adds them
            // to the totals.
            std::copy(reading, reading + 5, e->enrollment.warpScores);
            ASSERT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
        }
        // Copied first, since the end releases the snapshots.
        const std::vector<uint8_t> winner(e->enrollment.warpSnapshots[4],
                                          e->enrollment.warpSnapshots[4] + FE_GetSnapshotSize(e->frontEnd));
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
        EXPECT_EQ(e->enrollment.chosenWarp, 2);
        EXPECT_EQ(componentFakes().warpIndex, 2);
        EXPECT_EQ(frontEndState(e), winner);
        EXPECT_EQ(e->enrollment.sessionActive, 0);
        EXPECT_EQ(e->audioInput.waveBuffer, nullptr);
    }
    {
        SCOPED_TRACE("nothing scored");
        componentFakes().warpIndexSet = 0;
        BrevitEngine* e = make(sessionWords(1, 5));
        call(e, [](BrevitEngine* x) -> EBrevit {
            FE_Reset(x->frontEnd, 0);
            FE_SetWarpIndex(x->frontEnd, -1);
            return EBrevit_OK;
        });
        const std::vector<uint8_t> before = frontEndState(e);
        ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
        ASSERT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);  // the warm-up reading
        EXPECT_EQ(e->enrollment.state, 4);
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
        // The totals are all 0 here because nothing was scored. They must not pass for a five-way
        // tie, which would go to candidate 0 and warp 0 instead of back to -1.
        EXPECT_EQ(componentFakes().warpIndex, -1);
        EXPECT_EQ(FE_GetWarpIndex(e->frontEnd), -1);
        EXPECT_EQ(frontEndState(e), before);
        EXPECT_EQ(e->enrollment.sessionActive, 0);
    }
}

TEST_F(EnrollmentWarpTest, AbandoningAfterACompletedSearchKeepsItsWarp)
{
    // One scored reading completes the search; its lowest score is at index 2, so the session goes
    // on to adaptation with warp -1.
    BrevitEngine* e = startSearch(0, 1);
    const int32_t reading[] = {9, 9, 1, 9, 9};
    std::copy(reading, reading + 5, e->enrollment.warpScores);
    ASSERT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
    ASSERT_EQ(e->enrollment.state, 6);
    const std::vector<uint8_t> chosen = frontEndState(e);
    componentFakes().calls.clear();
    EXPECT_EQ(Brevit_EndEnrollmentSession(e, 1), EBrevit_OK);
    EXPECT_EQ(componentFakes().warpIndex, -1);
    EXPECT_EQ(frontEndState(e), chosen);
    EXPECT_EQ(callsOf("Decoder_ResetAdaptation").size(), 3u);
    // Abandoning undoes the stage that is running. The search is already settled, so just the
    // decoders are reset, and neither the model's warp nor the front end is touched.
    EXPECT_TRUE(callsOf("AM_SetWarpIndex").empty());
}

TEST_F(EnrollmentWarpTest, DestroyDuringTheSearchAbandonsIt)
{
    BrevitEngine* e = startSearch(1, 2);
    keepReading(e, 30, 440);
    EXPECT_EQ(finishReading(e), 0);
    componentFakes().calls.clear();
    // The test destroys this engine itself, so the fixture's list is emptied first.
    m_engines.clear();
    EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
    // The model went back to the front end's warp before anything was freed.
    EXPECT_EQ(callsOf("AM_SetWarpIndex"), (std::vector<std::string>{"AM_SetWarpIndex model0 0"}));
    // The snapshots and the kept audio of the unfinished search must have gone back to the
    // allocator as well.
    EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
}

} // namespace
