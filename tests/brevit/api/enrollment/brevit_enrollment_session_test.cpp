// Enrollment sessions over scripted models and decoders: the plan a session
// starts with, its states reading by reading, the phrase's words, the end,
// and the phrase set's getters.
#include "tests/brevit/api/enrollment/enrollment_fixture.h"

namespace {

using EnrollmentSessionTest = EnrollmentFixture;

// The first seven numbers are what the session finds, from the parameter words and from the model;
// the rest is the plan expected of it. State 1 is the front-end pass, 3 the warm-up of the warp
// search, 4 its scored readings and 6 the adaptation.
struct PlanRow {
    const char* name;
    int warmup, scored, startKind, endKind;
    int warped, mllr, adaptationFlag;
    EBrevit result;
    int32_t state, plannedStart, plannedEnd, batch;
};

TEST_F(EnrollmentSessionTest, FirstStageFollowsTheWordsAndTheModelFlags)
{
    // Scored readings call for a warp search, warm-up readings alone for a front-end pass, and
    // neither for adaptation at once, which then needs a start kind. A model that is already
    // warped goes straight to adaptation even with 2 and 3 readings asked for. With a transform or
    // the adaptation flag, the kinds in the words are overruled by start kind 1 and no batch, so 5
    // and 3 become 1 and 0.
    const PlanRow rows[] = {
        {"warp search with warm-up", 2, 3, 1, 2, 0, 0, 0, EBrevit_OK, 3, 1, 2, 1},
        {"warp search without warm-up", 0, 3, 1, 0, 0, 0, 0, EBrevit_OK, 4, 1, 0, 0},
        {"front-end pass", 2, 0, 3, 0, 0, 0, 0, EBrevit_OK, 1, 3, 0, 0},
        {"adaptation at once", 0, 0, 4, 5, 0, 0, 0, EBrevit_OK, 6, 4, 5, 1},
        {"nothing to adapt with", 0, 0, 0, 0, 0, 0, 0, EBrevit_BadArgument, 0, 0, 0, 0},
        {"warped model skips pass and search", 2, 3, 2, 2, 1, 0, 0, EBrevit_OK, 6, 2, 2, 1},
        {"transformed model adapts without batch", 0, 0, 0, 3, 0, 1, 0, EBrevit_OK, 6, 1, 0, 0},
        {"adapted model adapts without batch", 0, 0, 5, 3, 0, 0, 1, EBrevit_OK, 6, 1, 0, 0},
    };
    for (const PlanRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The fakes outlive the row's engine, so the three model flags are written for each row,
        // the zeros included.
        componentFakes().warpIndexSet = row.warped;
        enrollmentScript().mllr = row.mllr;
        enrollmentScript().adaptationFlag = row.adaptationFlag;
        BrevitEngine* e = make(sessionWords(row.warmup, row.scored, row.startKind, row.endKind));
        EXPECT_EQ(Brevit_StartEnrollmentSession(e), row.result);
        const BrevitEnrollment& n = e->enrollment;
        EXPECT_EQ(n.state, row.state);
        EXPECT_EQ(n.startKind, row.plannedStart);
        EXPECT_EQ(n.endKind, row.plannedEnd);
        EXPECT_EQ(n.batchAdaptation, row.batch);
        // A refused start must leave no session behind, and the audio input's flag has to agree
        // with the session's.
        EXPECT_EQ(n.sessionActive, row.result == EBrevit_OK ? 1 : 0);
        EXPECT_EQ(e->audioInput.enrollmentFlag, n.sessionActive);
        // Just the stage the session starts in is pending; the later ones are marked when they are
        // reached.
        EXPECT_EQ(n.warpPending, row.state == 3 || row.state == 4 ? 1 : 0);
        EXPECT_EQ(n.frontEndPending, row.state == 1 ? 1 : 0);
        EXPECT_EQ(n.adaptPending, row.state == 6 ? 1 : 0);
        // Audio is recorded for the warp search alone, which replays it through the candidates.
        EXPECT_EQ(e->audioInput.recordAudio, row.state == 3 || row.state == 4 ? 1 : 0);
    }
}

struct StepsRow {
    const char* name;
    int warmup, scored;
    std::vector<int32_t> states;  // after the start, then after each reading
};

TEST_F(EnrollmentSessionTest, EachReadingAdvancesTheStages)
{
    // With 2 warm-up and 3 scored readings the state is 3 at the start and after the first
    // reading, turns to 4 with the second, stays 4 for two more and turns to 6 with the fifth. A
    // reading that completes a stage thus already shows the next state. The last entry of each row
    // is a reading in adaptation, which has no planned length and stays at 6.
    const StepsRow rows[] = {
        {"warm-up, scoring, adaptation", 2, 3, {3, 3, 4, 4, 4, 6, 6}},
        {"scoring only", 0, 2, {4, 4, 6, 6}},
        {"front-end pass", 3, 0, {1, 1, 1, 6, 6}},
    };
    for (const StepsRow& row : rows) {
        SCOPED_TRACE(row.name);
        componentFakes().warpIndexSet = 0;  // the previous row's search set it
        BrevitEngine* e = make(sessionWords(row.warmup, row.scored));
        ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
        std::vector<int32_t> states{e->enrollment.state};
        for (size_t i = 1; i < row.states.size(); ++i) {
            // No pass is run beforehand: advancing counts readings and does not ask whether one
            // was recorded.
            EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
            states.push_back(e->enrollment.state);
        }
        EXPECT_EQ(states, row.states);
        EXPECT_EQ(e->enrollment.adaptPending, 1);
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
    }
}

TEST_F(EnrollmentSessionTest, AFrontEndPassWithoutAdaptationEndsTheSession)
{
    BrevitEngine* e = make(sessionWords(1, 0));
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    // Cleared after the start, so that the one warm-up reading completes the last stage there is.
    e->enrollment.continueToAdaptation = 0;
    EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
    EXPECT_EQ(e->enrollment.state, 0);
    // The session closes itself here without a call to Brevit_EndEnrollmentSession, and a further
    // reading finds none open.
    EXPECT_EQ(e->enrollment.ended, 1);
    EXPECT_EQ(e->enrollment.sessionActive, 0);
    EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_NoData);
}

TEST_F(EnrollmentSessionTest, AdaptationKindsReachTheDecodersAsTheirKindAndFlag)
{
    // value, kind and flag at the start, kind and flag of the batch at the end
    const int32_t rows[][5] = {
        {0, 0, 0, 0, 0}, {1, 1, 0, 1, 0}, {2, 2, 0, 2, 0}, {3, 1, 1, 1, 1},
        {4, 3, 0, 3, 0}, {5, 3, 1, 3, 1}, {6, 0, 0, 1, 0}, {-1, 0, 0, 1, 0},
    };
    // Values 3 and 5 are kinds 1 and 3 with the flag set. Values outside 0 to 5, here 6 and -1,
    // fall back to kind 0 at the start but to kind 1 for the batch.
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        int32_t kind = -9;
        int32_t flag = -9;
        // The second argument picks the column: 0 for the start of the session, 1 for the batch at
        // its end.
        BrevitPriv_EnrollmentKind(row[0], 0, &kind, &flag);
        EXPECT_EQ(kind, row[1]);
        EXPECT_EQ(flag, row[2]);
        BrevitPriv_EnrollmentKind(row[0], 1, &kind, &flag);
        EXPECT_EQ(kind, row[3]);
        EXPECT_EQ(flag, row[4]);
    }
    for (const auto& row : rows) {
        if (row[0] == 0)
            continue;  // a start kind of 0 is refused
        SCOPED_TRACE(row[0]);
        // The same value is used as start and end kind, so one session shows both translations.
        // For 6 the decoders are started with "0 0" and the batch is run with "1 0".
        BrevitEngine* e = make(sessionWords(0, 0, row[0], row[0]));
        ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
        const std::string start = " " + std::to_string(row[1]) + " " + std::to_string(row[2]);
        EXPECT_EQ(callsOf("Decoder_SegmentAndAdapt"),
                  (std::vector<std::string>{"Decoder_SegmentAndAdapt decoder1" + start,
                                            "Decoder_SegmentAndAdapt decoder2" + start,
                                            "Decoder_SegmentAndAdapt decoder3" + start}));
        ASSERT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
        const std::string end = " " + std::to_string(row[3]) + " " + std::to_string(row[4]);
        EXPECT_EQ(callsOf("Decoder_AdaptAcousticModel"),
                  (std::vector<std::string>{"Decoder_AdaptAcousticModel decoder1" + end,
                                            "Decoder_AdaptAcousticModel decoder2" + end,
                                            "Decoder_AdaptAcousticModel decoder3" + end}));
    }
}

TEST_F(EnrollmentSessionTest, ARefusedAdaptationStartLeavesNothingStarted)
{
    // Makes the decoders refuse to start adapting, at a point where the start already has things
    // to undo.
    enrollmentScript().segmentAndAdaptAnswer = 0;
    BrevitEngine* e = make(sessionWords(0, 0, 1, 2));
    givePhrases(e, {{1}, {2}});
    EXPECT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_BadArgument);
    EXPECT_EQ(e->enrollment.sessionActive, 0);
    EXPECT_EQ(e->enrollment.keptUtterances, nullptr);
    // The refusal is rolled back as if a session had been ended: the kept list is released, all
    // three decoders are reset and all three models are told.
    EXPECT_EQ(callsOf("Decoder_ResetAdaptation").size(), 3u);
    EXPECT_EQ(callsOf("AM_EndEnrollmentSession"),
              (std::vector<std::string>{"AM_EndEnrollmentSession model0", "AM_EndEnrollmentSession model1",
                                        "AM_EndEnrollmentSession model2"}));
}

TEST_F(EnrollmentSessionTest, EndingTwiceFindsNoSession)
{
    // Completing and abandoning must both close the session, so that no later call finds it open,
    // whichever way it was ended.
    for (int abandon : {0, 1}) {
        BrevitEngine* e = make(sessionWords(0, 0));
        ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, abandon), EBrevit_OK);
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_NoData);
        EXPECT_EQ(Brevit_EndEnrollmentSession(e, 1), EBrevit_NoData);
        EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_NoData);
    }
}

TEST_F(EnrollmentSessionTest, ConstraintTakesAtMost128WordsAndRefusesTheEndMark)
{
    BrevitEngine* e = make(sessionWords(0, 0));
    std::vector<VocId> ids(200);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = 0xC0000000u + static_cast<VocId>(i);
    // Too many words are not an error: the call succeeds and keeps the first 128, so the last one
    // held is ids[127], 0xC0000000 + 0x7F.
    EXPECT_EQ(Brevit_SetEnrollmentConstraint(e, 200, ids.data()), EBrevit_OK);
    EXPECT_EQ(e->enrollment.wordCount, 128);
    EXPECT_EQ(e->enrollment.wordIds[127], 0xC000007Fu);

    struct Row {
        const char* name;
        int32_t count;
        bool endMark;
        bool nullIds;
    };
    const Row refused[] = {{"end mark", 10, true, false}, {"none", 0, false, false},
                           {"negative", -3, false, false}, {"null", 5, false, true}};
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        // Three words are set first, because a refused call has to clear the constraint rather
        // than leave the old one, and that shows only if there was one.
        ASSERT_EQ(Brevit_SetEnrollmentConstraint(e, 3, ids.data()), EBrevit_OK);
        std::vector<VocId> given(ids.begin(), ids.begin() + 10);
        // The mark sits in the middle of ten otherwise good ids; none of those before it may be
        // kept.
        if (row.endMark)
            given[4] = 0xFFFFFFFFu;
        EXPECT_EQ(Brevit_SetEnrollmentConstraint(e, row.count, row.nullIds ? nullptr : given.data()),
                  EBrevit_BadArgument);
        EXPECT_EQ(e->enrollment.wordCount, 0);
    }
}

TEST_F(EnrollmentSessionTest, PhraseGettersCopyAndMarkTheEnd)
{
    BrevitEngine* e = make(sessionWords(0, 0));
    // The last argument is the count the getter reports first, chosen as 7 to differ from the
    // number of phrases, which is 3.
    givePhrases(e, {{11, 12, 13}, {}, {21}}, 7);
    int32_t count2 = -1;
    int32_t count = -1;
    int32_t longest = -1;
    EXPECT_EQ(Brevit_GetEnrollmentCount(e, &count2, &count, &longest), EBrevit_OK);
    EXPECT_EQ((std::vector<int32_t>{count2, count, longest}), (std::vector<int32_t>{7, 3, 3}));
    EXPECT_EQ(Brevit_GetEnrollmentCount(e, &count2, nullptr, &longest), EBrevit_BadArgument);

    struct Row {
        const char* name;
        int32_t n, capacity;
        EBrevit result;
        std::vector<VocId> written;  // the buffer's start afterwards
    };
    const VocId end = 0xFFFFFFFFu;
    // The capacity includes the end mark, so three words need 4. With 3 the phrase is cut to two
    // words and still ended by the mark, and with 1 just the mark fits. A capacity of 0 has no
    // room even for that, which makes it a bad argument that writes nothing. An empty phrase is
    // valid and gives the mark alone.
    const Row rows[] = {
        {"room for all", 0, 4, EBrevit_OK, {11, 12, 13, end}},
        {"room for all and more", 0, 6, EBrevit_OK, {11, 12, 13, end, 77}},
        {"one short", 0, 3, EBrevit_BufferTooSmall, {11, 12, end, 77}},
        {"only the mark", 0, 1, EBrevit_BufferTooSmall, {end, 77}},
        {"no room at all", 0, 0, EBrevit_BadArgument, {77}},
        {"empty phrase", 1, 4, EBrevit_OK, {end, 77}},
        {"below the first", -1, 4, EBrevit_BadArgument, {77}},
        {"past the last", 3, 4, EBrevit_BadArgument, {77}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Filled with 77, so that a 77 at the end of an expected list proves nothing was written
        // past the mark.
        std::vector<VocId> buffer(8, 77);
        int32_t copied = -5;
        EXPECT_EQ(Brevit_GetNthEnrollmentPhrase(e, row.n, row.capacity, buffer.data(), &copied), row.result);
        EXPECT_EQ(std::vector<VocId>(buffer.begin(), buffer.begin() + static_cast<long>(row.written.size())),
                  row.written);
        // The count leaves the mark out: the row that is one short reports 2. After a bad argument
        // it is not looked at.
        if (row.result != EBrevit_BadArgument) {
            EXPECT_EQ(copied, std::count_if(row.written.begin(), row.written.end(),
                                            [&](VocId v) { return v != end && v != 77; }));
        }
    }
    int32_t copied = 0;
    EXPECT_EQ(Brevit_GetNthEnrollmentPhrase(e, 0, 4, nullptr, &copied), EBrevit_BadArgument);

    struct WordRow {
        int32_t n;
        EBrevit result;
        VocId word;
    };
    // A phrase counts as a word only when it holds exactly one. The three-word and the empty
    // phrase give EBrevit_EngineError and the end mark, while an index outside 0 to 2 leaves the
    // caller's value, 5, as it was.
    const WordRow words[] = {{2, EBrevit_OK, 21}, {0, EBrevit_EngineError, end}, {1, EBrevit_EngineError, end},
                             {3, EBrevit_BadArgument, 5}, {-1, EBrevit_BadArgument, 5}};
    for (const WordRow& row : words) {
        SCOPED_TRACE(row.n);
        VocId word = 5;
        EXPECT_EQ(Brevit_GetNthEnrollmentWord(e, row.n, &word), row.result);
        EXPECT_EQ(word, row.word);
    }
    EXPECT_EQ(Brevit_GetNthEnrollmentWord(e, 2, nullptr), EBrevit_BadArgument);
}

TEST_F(EnrollmentSessionTest, StatusCountsWarpTransformAndAdaptationFlag)
{
    BrevitEngine* e = make(sessionWords(0, 0));
    // The columns are the warp, the transform, the adaptation flag and the expected status. Any
    // one of the three is enough, and no session has to be open to ask.
    const int rows[][4] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (const auto& row : rows) {
        componentFakes().warpIndexSet = row[0];
        enrollmentScript().mllr = row[1];
        enrollmentScript().adaptationFlag = row[2];
        int32_t adapted = -1;
        EXPECT_EQ(Brevit_GetEnrollmentStatus(e, &adapted), EBrevit_OK);
        EXPECT_EQ(adapted, row[3]);
    }
    EXPECT_EQ(Brevit_GetEnrollmentStatus(e, nullptr), EBrevit_BadArgument);
}

TEST_F(EnrollmentSessionTest, WaveBufferIsTheKeptAudioOfAnOpenSession)
{
    BrevitEngine* e = make(sessionWords(0, 2));
    // Points at itself just to be something other than null, so the next check proves that the
    // getter clears it when there is no session.
    const int16_t* samples = reinterpret_cast<const int16_t*>(&samples);
    int32_t sampleCount = -1;
    EXPECT_EQ(Brevit_GetWaveBuffer(e, &samples, &sampleCount), EBrevit_NoData);
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(sampleCount, 0);
    EXPECT_EQ(Brevit_GetWaveBuffer(e, nullptr, &sampleCount), EBrevit_BadArgument);
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    // Set by hand in place of recorded audio. The getter answers in samples, so 3 blocks become 3
    // times the block size.
    e->audioInput.waveFrames = 3;
    EXPECT_EQ(Brevit_GetWaveBuffer(e, &samples, &sampleCount), EBrevit_OK);
    EXPECT_EQ(samples, e->audioInput.waveBuffer);
    EXPECT_NE(samples, nullptr);
    EXPECT_EQ(sampleCount, 3 * e->audioInput.blockSize);
}

} // namespace
