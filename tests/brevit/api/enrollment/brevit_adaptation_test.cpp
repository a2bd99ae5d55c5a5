// Speaker adaptation on stored utterances, language-model adaptation and
// words made from spellings, over scripted decoders and vocabulary.
#include "tests/brevit/api/enrollment/enrollment_fixture.h"

namespace {

// Drives the adaptation and word-making entry points of an engine whose decoders and vocabulary
// are scripted fakes, and checks both what they answer and which component calls they make. Each
// test makes an engine, records an utterance where one is needed, scripts the answers in
// enrollmentScript(), then compares componentFakes().calls with the expected calls. The script and
// the call log are shared by all the rows of a test, so rows set the answers they depend on and
// clear the log just before the call under test. Output variables are mostly preset to a value no
// row expects, which shows whether the call wrote them.
class AdaptationTest : public EnrollmentFixture {
protected:
    // Keeps the logged calls that start with "Decoder_", in order, and drops those that start with
    // "Decoder_SetRejection", so setting rejection parameters shifts neither the counts nor the
    // positions the tests index by.
    static std::vector<std::string> decoderCalls()
    {
        std::vector<std::string> out;
        for (const std::string& c : componentFakes().calls)
            if (c.rfind("Decoder_", 0) == 0 && c.rfind("Decoder_SetRejection", 0) != 0)
                out.push_back(c);
        return out;
    }
};

// The first id, 0xC0000005, is 3221225477 in decimal, which is how it appears in the logged
// accumulate calls after the word count of 2.
const VocId kWords[] = {0xC0000005u, 0xC0000006u};

TEST_F(AdaptationTest, ImmediateAdaptationRunsOnEveryDecoderAndAlwaysResets)
{
    struct Row {
        const char* name;
        int strong;
        // Answers handed out one per decoder call, in order; with an empty list every call
        // succeeds.
        std::deque<int32_t> accumulate, apply;
        EBrevit result;
        int32_t adapted;
        size_t calls;  // before the three resets
    };
    // Full success is three segment, three accumulate and three apply calls, so 9. An accumulate
    // answer of 3 from the second decoder stops after 3 + 2 = 5 calls and is still EBrevit_OK,
    // with adapted 0. An apply answer of 4 from the second decoder stops after 3 + 3 + 2 = 8 and
    // becomes EBrevit_MemoryError.
    const Row rows[] = {
        {"ordinary", 0, {}, {}, EBrevit_OK, 1, 9},
        {"strong", 1, {}, {}, EBrevit_OK, 1, 9},
        {"second decoder cannot align", 0, {0, 3}, {}, EBrevit_OK, 0, 5},
        {"memory short applying", 0, {}, {0, 4}, EBrevit_MemoryError, 0, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrevitEngine* e = make(sessionWords(0, 0));
        const uint32_t id = record(e, 25);
        enrollmentScript().accumulate = row.accumulate;
        enrollmentScript().apply = row.apply;
        // Cleared after make and record, so that the counts cover the adaptation call alone.
        componentFakes().calls.clear();
        int32_t adapted = -1;
        EXPECT_EQ(Brevit_AdaptOnUttImmediate(e, id, 2, kWords, row.strong, &adapted), row.result);
        EXPECT_EQ(adapted, row.adapted);
        const std::vector<std::string> calls = decoderCalls();
        // Must be an assertion that stops the test: the lines below index up to row.calls + 2, and
        // the shortest row has 5 + 3 = 8 entries.
        ASSERT_EQ(calls.size(), row.calls + 3);
        const std::string kind = row.strong != 0 ? "7" : "1";
        EXPECT_EQ(calls[0], "Decoder_SegmentAndAdapt decoder1 " + kind + " 0");
        EXPECT_EQ(calls[3], "Decoder_AccumulateAdaptation decoder1 2 3221225477");
        // The resets come straight after the last call made, also when a decoder failed halfway,
        // so no partly accumulated adaptation is carried into the next utterance.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(calls[row.calls + i].rfind("Decoder_ResetAdaptation", 0), 0u) << calls[row.calls + i];
    }
}

TEST_F(AdaptationTest, ImmediateAdaptationRefusals)
{
    BrevitEngine* e = make(sessionWords(0, 0));
    const uint32_t id = record(e, 25);
    int32_t adapted = -1;
    EXPECT_EQ(Brevit_AdaptOnUttImmediate(e, id, 0, kWords, 0, &adapted), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AdaptOnUttImmediate(e, id, 2, nullptr, 0, &adapted), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AdaptOnUttImmediate(e, id, 2, kWords, 0, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AdaptOnUttImmediate(e, id + 50, 2, kWords, 0, &adapted), EBrevit_NoSuchUtterance);
    EXPECT_EQ(adapted, 0);

    // A failure in the first stage still resets all three decoders. The log has not been cleared
    // since the engine was made, so a count of exactly three also means the refusals above reset
    // nothing.
    enrollmentScript().segmentAndAdaptAnswer = 0;
    EXPECT_EQ(Brevit_AdaptOnUttImmediate(e, id, 2, kWords, 0, &adapted), EBrevit_EngineError);
    EXPECT_EQ(callsOf("Decoder_ResetAdaptation").size(), 3u);
    enrollmentScript().segmentAndAdaptAnswer = 1;

    // Refused while a session is open, without touching the decoders.
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    componentFakes().calls.clear();
    // Set back to -1 because a refusal for an open session leaves the output untouched, unlike the
    // refusals above, after which it reads 0.
    adapted = -1;
    EXPECT_EQ(Brevit_AdaptOnUttImmediate(e, id, 2, kWords, 0, &adapted), EBrevit_WrongState);
    EXPECT_EQ(adapted, -1);
    EXPECT_TRUE(decoderCalls().empty());
}

TEST_F(AdaptationTest, AccumulatingBelongsToASession)
{
    BrevitEngine* e = make(sessionWords(0, 0));
    const uint32_t id = record(e, 25);
    int32_t used = -1;
    // Without a session the answer is EBrevit_NoData, but a null output or a negative word count
    // is still EBrevit_BadArgument, so the arguments are checked before the session.
    EXPECT_EQ(Brevit_AccumulateUtt(e, id, 2, kWords, &used), EBrevit_NoData);
    EXPECT_EQ(Brevit_AccumulateUtt(e, id, 2, kWords, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AccumulateUtt(e, id, -1, kWords, &used), EBrevit_BadArgument);
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);

    struct Row {
        const char* name;
        uint32_t utterance;
        std::deque<int32_t> answers;
        int rejection;
        EBrevit result;
        int32_t used;
    };
    // The answer 3, which immediate adaptation reports as EBrevit_OK with nothing adapted, is
    // EBrevit_EngineError here. In the memory row the first decoder succeeds and the second
    // answers 4; used is 0 all the same, so it is 1 only when every decoder took the utterance.
    const Row rows[] = {
        {"used", id, {}, 1, EBrevit_OK, 1},
        {"unknown utterance", id + 50, {}, 1, EBrevit_NoSuchUtterance, 0},
        {"memory", id, {0, 4}, 1, EBrevit_MemoryError, 0},
        {"not aligned", id, {3}, 1, EBrevit_EngineError, 0},
        {"rejection refused", id, {}, 0, EBrevit_EngineError, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        enrollmentScript().accumulate = row.answers;
        enrollmentScript().rejectionAnswer = row.rejection;
        componentFakes().calls.clear();
        used = -1;
        EXPECT_EQ(Brevit_AccumulateUtt(e, row.utterance, 2, kWords, &used), row.result);
        EXPECT_EQ(used, row.used);
    }
    // The last row left the rejection answer at 0, which would make the next call fail.
    enrollmentScript().rejectionAnswer = 1;
    componentFakes().calls.clear();
    ASSERT_EQ(Brevit_AccumulateUtt(e, id, 2, kWords, &used), EBrevit_OK);
    EXPECT_EQ(callsOf("Decoder_AccumulateAdaptation"),
              (std::vector<std::string>{"Decoder_AccumulateAdaptation decoder1 2 3221225477",
                                        "Decoder_AccumulateAdaptation decoder2 2 3221225477",
                                        "Decoder_AccumulateAdaptation decoder3 2 3221225477"}));
    EXPECT_EQ(callsOf("Decoder_SetRejectionParameters")[0], "Decoder_SetRejectionParameters decoder1 1 300");
}

TEST_F(AdaptationTest, LanguageModelAdaptation)
{
    BrevitEngine* e = make(sessionWords(0, 0));
    // Null lists are accepted when their counts are 0, and the whole sequence still runs: the
    // vocabulary first, then decoders 0 to 3. Decoder0 is told of language-model changes although
    // it takes no part in the acoustic adaptation above.
    EXPECT_EQ(Brevit_AdaptLM(e, 0, nullptr, 0, nullptr), EBrevit_OK);
    EXPECT_EQ(componentFakes().calls,
              (std::vector<std::string>{"Voc_AdaptLM vocabulary 0 0", "Voc_MarkUsed vocabulary 0",
                                        "Decoder_NotifyLMAdapt decoder0 0", "Decoder_NotifyLMAdapt decoder1 0",
                                        "Decoder_NotifyLMAdapt decoder2 0", "Decoder_NotifyLMAdapt decoder3 0"}));
    // A null list with a count above 0 is refused, whichever of the two lists it is.
    EXPECT_EQ(Brevit_AdaptLM(e, 1, nullptr, 2, kWords), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_AdaptLM(e, 2, kWords, 1, nullptr), EBrevit_BadArgument);
    componentFakes().calls.clear();
    EXPECT_EQ(Brevit_AdaptLM(e, 1, kWords, 2, kWords), EBrevit_OK);
    EXPECT_EQ(componentFakes().calls[0], "Voc_AdaptLM vocabulary 1 2");
}

TEST_F(AdaptationTest, WordsFromSpellings)
{
    const uint16_t written[] = {'z', 'o', 'e', 0};
    BrevitEngine* e = make(sessionWords(0, 0).word(kEnrollWordCandidateProns, 3));
    // Starts at 1 so that a switch left at 0 by the pronunciation search would show in the check
    // at the end of the loop.
    e->dynamicSilence = 1;
    struct Row {
        const char* name;
        uint32_t lookup;
        int32_t addAnswer;
        bool withUtterance, stored;
        EBrevit result;
        VocId word;
    };
    // A lookup of 0xFFFFFFFF means the spelling is not yet a word; another id means it exists, and
    // the call is refused. Add answers 1, 2 and 3 each map to their own error, while 5 gives
    // EBrevit_OK with no word, so a caller must check the word as well as the result.
    const Row rows[] = {
        {"spelling exists", 0xC0000001u, 0, false, false, EBrevit_BadArgument, 0xFFFFFFFFu},
        {"without audio", 0xFFFFFFFFu, 0, false, false, EBrevit_OK, 0xC0000009u},
        {"unusable", 0xFFFFFFFFu, 1, false, false, EBrevit_WordNotAdded, 0xFFFFFFFFu},
        {"refused", 0xFFFFFFFFu, 2, false, false, EBrevit_AdditionRefused, 0xFFFFFFFFu},
        {"bad spelling", 0xFFFFFFFFu, 3, false, false, EBrevit_BadArgument, 0xFFFFFFFFu},
        {"other answer", 0xFFFFFFFFu, 5, false, false, EBrevit_OK, 0xFFFFFFFFu},
        {"unknown utterance", 0xFFFFFFFFu, 0, true, false, EBrevit_NoSuchUtterance, 0xFFFFFFFFu},
        {"no pronunciation from the audio", 0xFFFFFFFFu, 0, true, true, EBrevit_WordNotAdded, 0xFFFFFFFFu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        enrollmentScript().lookupMaster = row.lookup;
        enrollmentScript().addWordAnswer = row.addAnswer;
        // 0xFFFFFFFF asks for a word without audio, 777 is an id with no stored utterance, and the
        // stored row records a real one. Recording comes before the log is cleared, so its calls
        // are not counted.
        const uint32_t id = !row.withUtterance ? 0xFFFFFFFFu : row.stored ? record(e, 20) : 777u;
        componentFakes().calls.clear();
        VocId word = 5;
        EXPECT_EQ(Brevit_CreateSIWordU(e, id, written, nullptr, &word), row.result);
        EXPECT_EQ(word, row.word);
        // Leaves out the row that answers EBrevit_OK without making a word.
        if (row.result == EBrevit_OK && row.word != 0xFFFFFFFFu) {
            EXPECT_EQ(callsOf("Voc_AddWord"), (std::vector<std::string>{"Voc_AddWord vocabulary none"}));
        }
        if (row.stored) {
            // Candidates come from the spelling; the dynamic silence switch
            // is back as it was.
            EXPECT_EQ(callsOf("Voc_GeneratePronunciations"),
                      (std::vector<std::string>{"Voc_GeneratePronunciations vocabulary 3"}));
            EXPECT_EQ(e->dynamicSilence, 1);
        }
    }
    EXPECT_EQ(Brevit_CreateSIWordU(e, 0xFFFFFFFFu, written, nullptr, nullptr), EBrevit_BadArgument);
}

TEST_F(AdaptationTest, TrainingAndSpeakerDependentWordsChangeNothing)
{
    BrevitEngine* e = make(sessionWords(0, 0));
    const uint32_t id = record(e, 20);
    componentFakes().calls.clear();
    EXPECT_EQ(Brevit_TrainWordU(e, 0xC0000005u, id, nullptr), EBrevit_OK);
    EXPECT_EQ(Brevit_TrainWordU(e, 0xC0000005u, id + 40, nullptr), EBrevit_NoSuchUtterance);
    // With this master id the word counts as unknown, and training answers EBrevit_BadArgument
    // even though the utterance exists.
    enrollmentScript().masterId = 0xFFFFFF;
    EXPECT_EQ(Brevit_TrainWordU(e, 0xC0000005u, id, nullptr), EBrevit_BadArgument);
    // Covers all three training calls above: looking up the master id is the only component call
    // they may make, even when training answers EBrevit_OK.
    for (const std::string& c : componentFakes().calls)
        EXPECT_EQ(c.rfind("Voc_GetMasterId", 0), 0u) << c;

    // Only its address is used, as a pointer that is not null.
    int something = 0;
    struct Row {
        const void *second, *fourth, *fifth;
        EBrevit result;
    };
    // With every pointer given the answer is EBrevit_WrongState; a null in the second, fourth or
    // fifth place is reported first, as EBrevit_BadArgument. In each case the word is overwritten
    // with 0xFFFFFFFF.
    const Row rows[] = {{&something, &something, &something, EBrevit_WrongState},
                        {&something, nullptr, &something, EBrevit_BadArgument},
                        {nullptr, &something, &something, EBrevit_BadArgument},
                        {&something, &something, nullptr, EBrevit_BadArgument}};
    for (const Row& row : rows) {
        VocId word = 5;
        EXPECT_EQ(Brevit_CreateSDWordU(e, &something, row.second, &word, row.fourth, row.fifth), row.result);
        EXPECT_EQ(word, 0xFFFFFFFFu);
    }
}

TEST_F(AdaptationTest, ACorrectionWithoutARecognisedWordOnlyActivatesTheWord)
{
    BrevitEngine* e = make(sessionWords(0, 0).word(kEnrollWordCorrectionAdapt, 1));
    const uint32_t id = record(e, 20);
    const uint16_t empty[] = {0};
    // Without a word id the text has to name the word, so null and empty text are both refused;
    // with an id, as below, null text is accepted.
    EXPECT_EQ(Brevit_OnCorrectedU(e, id, 0xFFFFFFFFu, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_OnCorrectedU(e, id, 0xFFFFFFFFu, empty), EBrevit_BadArgument);
    componentFakes().calls.clear();
    EXPECT_EQ(Brevit_OnCorrectedU(e, id, 0xC0000005u, nullptr), EBrevit_OK);
    // kEnrollWordCorrectionAdapt is set to 1 for this engine, yet no decoder is asked to adapt.
    // Calls that set rejection parameters would not show here, since decoderCalls leaves them out.
    EXPECT_TRUE(decoderCalls().empty());
}

} // namespace
