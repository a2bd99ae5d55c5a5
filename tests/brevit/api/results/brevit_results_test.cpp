/*
 * Runs the calls that read and edit a recognition result against engines whose decoders hand back
 * scripted choices. The usual test scripts choices with rising scores, lowest and best first, then
 * makes a call that needs the choice list. The engine builds that list from the current decoder on
 * first need, and later calls work on the stored list, so a script must be in place before then.
 * Discards, rule parses and the word purge are checked by the words, scores and confidence they
 * leave in the list. The second fixture adds class and constraint managers for results that are
 * split into class parts.
 */
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/grammar.h"
#include "tests/brevit/api/results/results_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace results_fixture;
using Choice = ScriptedDecoder::Choice;

// Ends the ids in the caller's buffer. It takes one of the entries the caller's limit allows, but
// the returned count leaves it out.
constexpr VocId kEnd = 0xFFFFFFFFu;
// Separates class parts when the caller asks for marks. Unlike the terminator it is counted: three
// words with one mark give a count of 4.
constexpr VocId kMark = 0xFFFFFFFEu;

// Holds one engine at a time. A test that needs an unbuilt list replaces m_engine, after which
// pointers taken from the former engine through m() or e() are dead.
class ResultsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the grammar goes while the engine and
        // the vocabulary it was built over still exist.
        if (m_grammar != nullptr) {
            // addGrammar puts the earlier global parameter block back before it returns, so the
            // delete gets a block of its own for its duration.
            ScopedParamBlock params{ParamBlockBuilder()};
            Grammar_Delete(m_grammar);
        }
    }

    // Sets what the decoder will answer, not the list itself. Once a pass's list is built, a new
    // script has no effect on it.
    void script(std::vector<Choice> choices) { m().decoder.choices = std::move(choices); }
    // A new engine whose pass ends with one-word choices of these scores.
    void freshEngineWithChoices(const std::vector<int32_t>& scores)
    {
        // The new engine is complete before the assignment releases the old one, so for a moment
        // both draw on the same allocator and vocabulary.
        m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary);
        std::vector<Choice> choices;
        // Choice i holds the single word kCall + i, so no two choices of the list are the same
        // word sequence.
        for (size_t i = 0; i < scores.size(); ++i)
            choices.push_back({scores[i], {kCall + static_cast<VocId>(i)}});
        script(choices);
    }
    ResultsEngine& m() { return *m_engine; }
    BrevitEngine* e() { return m_engine->e; }

    // A grammar whose rule "city" parses a sequence starting with "New York".
    void addGrammar()
    {
        BrevitGlobalParameters* previous = gpBrevitGlobalParameters;
        // The grammar is created and probed with the engine's own parameter block as the global
        // one, and the previous block returns afterwards.
        gpBrevitGlobalParameters = e()->parameters;
        m_grammar = Grammar_Create(e()->vocabulary, 8, 32);
        ASSERT_NE(m_grammar, nullptr);
        ASSERT_EQ(Grammar_AddTerminal(m_grammar, "city", 1, &kNewYork, 1), 0);
        // Parse tests rest on these two answers: the rule accepts New York and refuses river. A
        // change to the terminal would turn their expected drops into keeps.
        ASSERT_GT(Grammar_ParseExists(m_grammar, "city", 1, &kNewYork), 0);
        ASSERT_EQ(Grammar_ParseExists(m_grammar, "city", 1, &kRiver), 0);
        gpBrevitGlobalParameters = previous;
        e()->grammar = m_grammar;
    }

    // Reads choice i through the entry point and returns its words without the terminator. A
    // refused call gives an empty vector, so a caller that must tell this from an empty choice
    // passes result.
    std::vector<VocId> choice(int32_t i, int32_t maxWords = 40, int32_t* result = nullptr)
    {
        // One entry more than the limit passed to the call, filled with a value that is no
        // expected word id.
        std::vector<VocId> out(static_cast<size_t>(maxWords) + 1, 0x12345678u);
        int32_t count = -5;
        const EBrevit r = Brevit_GetChoice(e(), i, maxWords, out.data(), &count);
        if (result != nullptr)
            *result = r;
        out.resize(r == EBrevit_OK ? static_cast<size_t>(count) : 0);
        return out;
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // engine goes before the vocabulary and the context, and the allocator that served them goes
    // last.
    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
    VocabularyFixture m_vocabulary;
    std::unique_ptr<ResultsEngine> m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary);
    Grammar* m_grammar = nullptr;
};

// The word limit includes the terminator. With a limit of 40, 39 words fit and 40 do not; the
// latter still leaves 39 ids and a terminator in the buffer, but reports a count of 0.
TEST_F(ResultsTest, WordBufferRows)
{
    struct Row {
        int32_t words;
        int32_t maxWords;
        EBrevit result;
        int32_t count;
        // For 3 words and a limit of 1 this is 0: the single entry goes to the terminator, so even
        // a refused answer can be walked up to its end.
        int32_t written;  // ids before the terminator; -1: nothing written
    };
    const Row rows[] = {
        {39, 40, EBrevit_OK, 39, 39},
        {40, 40, EBrevit_BufferTooSmall, 0, 39},
        {3, 1, EBrevit_BufferTooSmall, 0, 0},
        {3, 0, EBrevit_BadArgument, -5, -1},   // nowhere to put even the terminator
        {3, -2, EBrevit_BadArgument, -5, -1},
    };
    for (const Row& row : rows) {
        m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary);
        script({{10, std::vector<VocId>(static_cast<size_t>(row.words), kCall)}});
        std::vector<VocId> out(50, 0x12345678u);
        // A start value no call returns, which tells a count set to 0 (buffer too small) from a
        // count left alone (bad argument).
        int32_t count = -5;
        EXPECT_EQ(Brevit_GetChoice(e(), 0, row.maxWords, out.data(), &count), row.result);
        EXPECT_EQ(count, row.count);
        // A limit of 0 or below is refused before the buffer is touched, so there is no terminator
        // to look for.
        if (row.written < 0) {
            EXPECT_EQ(out[0], 0x12345678u);
            continue;
        }
        for (int32_t i = 0; i < row.written; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], kCall);
        EXPECT_EQ(out[static_cast<size_t>(row.written)], kEnd);
    }
}

TEST_F(ResultsTest, ClassMarksAndContextWords)
{
    // The sentence start and end words frame the choice in the decoder's answer and must not reach
    // the caller.
    Choice c{10, {kVocSentenceStart, kCall, kNewYork, kRiver, kVocSentenceEnd}};
    // kCall ends a part of class 4, and kNewYork and kRiver share class 5 with the end on kRiver.
    // This gives one mark, after kCall; the part that closes the choice gets none.
    c.classEnds = {0, 1, 0, 1, 0};
    c.classIds = {0, 4, 5, 5, 0};
    c.memberValues = {0, 40, 50, 51, 0};
    script({c});
    std::vector<VocId> out(10, 0);
    int32_t count = 0;
    int32_t score = 0;
    ASSERT_EQ(Brevit_GetChoiceAndScore(e(), 0, 10, 1, out.data(), &count, &score, nullptr), EBrevit_OK);
    EXPECT_EQ(score, 10);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<VocId>(out.begin(), out.begin() + 5),
              (std::vector<VocId>{kCall, kMark, kNewYork, kRiver, kEnd}));
    // The same choice without marks comes back as the three words alone, since the fourth argument
    // decides per call and the stored list is not altered.
    ASSERT_EQ(Brevit_GetChoiceAndScore(e(), 0, 10, 0, out.data(), &count, &score, nullptr), EBrevit_OK);
    EXPECT_EQ(std::vector<VocId>(out.begin(), out.begin() + 4), (std::vector<VocId>{kCall, kNewYork, kRiver, kEnd}));
    // A mark never takes the terminator's entry.
    ASSERT_EQ(Brevit_GetChoiceAndScore(e(), 0, 2, 1, out.data(), &count, &score, nullptr), EBrevit_BufferTooSmall);
    EXPECT_EQ(out[0], kCall);
    EXPECT_EQ(out[1], kEnd);
}

// Prepares the list and then reads a choice in each engine state. The two calls do not share their
// codes: with no current decoder the read is a bad argument while the preparation reports no
// result.
TEST_F(ResultsTest, StateRows)
{
    struct Row {
        const char* name;
        int32_t ready, running, mode, choice;
        bool decoder;
        EBrevit getChoice, prepare;
        // A value of -7 means the count was left as the test set it. Refusals for a running pass
        // or missing recognition data write nothing, while the one for a missing decoder does
        // store 0.
        int32_t prepareCount;
    };
    const Row rows[] = {
        {"built list", 1, 0, 3, 0, true, EBrevit_OK, EBrevit_OK, 2},
        {"index beyond the list", 1, 0, 3, 2, true, EBrevit_NoResult, EBrevit_OK, 2},
        {"negative index", 1, 0, 3, -1, true, EBrevit_BadArgument, EBrevit_OK, 2},
        {"pass running", 1, 1, 3, 0, true, EBrevit_NoResult, EBrevit_NoResult, -7},
        {"no recognition data", 0, 0, 3, 0, true, EBrevit_WrongState, EBrevit_WrongState, -7},
        {"no current decoder", 1, 0, 3, 0, false, EBrevit_BadArgument, EBrevit_NoResult, 0},
        {"detection only", 1, 0, 6, 0, true, EBrevit_OK, EBrevit_OK, 0},
        {"enrollment", 1, 0, 8, 0, true, EBrevit_NoResult, EBrevit_OK, 0},
    };
    for (const Row& row : rows) {
        m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary);
        script({{10, {kCall}}, {30, {kRiver}}});
        // The state is set by hand on a new engine, since a list built under one row's mode would
        // otherwise answer for the next row.
        e()->recognitionStarted = row.ready;
        e()->recognitionRunning = row.running;
        e()->recognitionMode = row.mode;
        if (!row.decoder)
            e()->currentDecoder = nullptr;
        int32_t count = -7;
        int32_t confidence = -7;
        EXPECT_EQ(Brevit_PrepareChoiceList(e(), &count, &confidence), row.prepare) << row.name;
        EXPECT_EQ(count, row.prepareCount) << row.name;
        int32_t result = 0;
        choice(row.choice, 40, &result);
        EXPECT_EQ(result, row.getChoice) << row.name;
    }
    // These run on the last row's engine, in mode 8, where a well-formed read answers NoResult.
    // BadArgument here shows that the null output pointers are refused before the mode is looked
    // at.
    EXPECT_EQ(Brevit_PrepareChoiceList(e(), nullptr, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetChoice(e(), 0, 40, nullptr, nullptr), EBrevit_BadArgument);
}

TEST_F(ResultsTest, DetectionOnlyAnswersAnEmptyChoiceAndLeavesTheConfidence)
{
    e()->recognitionMode = 6;
    int32_t count = -1;
    int32_t confidence = -7;
    ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, &confidence), EBrevit_OK);
    EXPECT_EQ(count, 0);
    // The count is stored but the confidence is not, so a caller must not read the confidence
    // after a pass in mode 6.
    EXPECT_EQ(confidence, -7);
    VocId out[3] = {1, 2, 3};
    int32_t score = -1, nonAcoustic = -1;
    ASSERT_EQ(Brevit_GetChoiceAndScore(e(), 0, 3, 0, out, &count, &score, &nonAcoustic), EBrevit_OK);
    EXPECT_EQ(out[0], kEnd);
    EXPECT_EQ(count + score + nonAcoustic, 0);
    // An empty log shows that the answer came without a call to the decoder.
    EXPECT_TRUE(m().decoder.log.empty());
}

TEST_F(ResultsTest, TheListIsBuiltOnceAPass)
{
    script({{10, {kCall}}, {25, {kRiver}}});
    // Must be set before the list is built, because the list takes its copy of the rejection score
    // at that time.
    e()->currentDecoder->rejectionOn = 1;
    e()->currentDecoder->rejectionScore = 77;
    int32_t count = 0, confidence = 0;
    ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, &confidence), EBrevit_OK);
    EXPECT_EQ(count, 2);
    // The confidence is the distance between the first two scores, here 25 - 10 = 15.
    EXPECT_EQ(confidence, 15);
    EXPECT_EQ(m().list()->rejectionScore, 77);
    // With the script emptied, a second build would give no choices. The count of 2 that follows
    // can come only from the stored list, and the log confirms a single request.
    m().decoder.choices.clear();
    ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, &confidence), EBrevit_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::count(m().decoder.log.begin(), m().decoder.log.end(), "GetChoicesAndScores 8 48 - -"), 1);
    // The decoder-1 pass reads decoder 1's list.
    e()->currentDecoder = e()->decoder1;
    m().decoder1.choices = {{5, {kNewYork}}};
    ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, &confidence), EBrevit_OK);
    EXPECT_EQ(count, 1);
    // With a single choice there is no second score to subtract, and the confidence is 100.
    EXPECT_EQ(confidence, 100);
    EXPECT_EQ(choice(0), std::vector<VocId>{kNewYork});
}

// No row prepares the list first: the discard builds it itself, even when it then refuses the
// index, which is why the refused rows find the confidence at 30 - 10 = 20.
TEST_F(ResultsTest, DiscardRows)
{
    struct Row {
        const char* name;
        std::vector<int32_t> scores;
        int32_t discard;
        EBrevit result;
        int32_t confidence;
    };
    // Removing choice 1 of 10, 30, 70 leaves 10 and 70, hence 60. Removing choice 0 sets the
    // confidence to -1 and does not take the distance of the new first two, which would be 40.
    const Row rows[] = {
        {"choice 1 of three: the new first two", {10, 30, 70}, 1, EBrevit_OK, 60},
        {"choice 0", {10, 30, 70}, 0, EBrevit_OK, -1},
        {"choice 2 of three: unchanged", {10, 30, 70}, 2, EBrevit_OK, 20},
        {"down to one choice", {10, 30}, 1, EBrevit_OK, 100},
        {"beyond the list", {10, 30}, 2, EBrevit_BadArgument, 20},
        {"negative", {10, 30}, -1, EBrevit_BadArgument, 20},
    };
    for (const Row& row : rows) {
        freshEngineWithChoices(row.scores);
        EXPECT_EQ(Brevit_DiscardChoice(e(), row.discard), row.result) << row.name;
        EXPECT_EQ(m().list()->confidence, row.confidence) << row.name;
    }
    // While a pass runs a discard is a bad argument, where preparing the list in the same state
    // answers NoResult.
    e()->recognitionRunning = 1;
    EXPECT_EQ(Brevit_DiscardChoice(e(), 0), EBrevit_BadArgument);
}

// The phone's rules refusing the best choice's digits hand the result to a
// runner-up: it must stand the pass's rejection tests as the best did (here
// the garbage margin, score - threshold, and the phone loop's).
TEST_F(ResultsTest, ARunnerUpThatTakesTheBestChoicesPlaceStandsTheRejectionTests)
{
    struct Row {
        const char* name;
        bool rejection;
        int32_t threshold;      // the garbage test's
        int32_t loopThreshold;  // 0: the loop test off
        std::vector<int32_t> scores;
        int32_t discard;
        std::vector<int32_t> after;
    };
    // With a threshold of 40 a new best of 30 stands (30 - 40 is below zero) and 70 stays behind
    // it untested. A new best of 50 fails and the list empties; as scores rise down the list, 60
    // could not have passed either. In the loop rows 36 is over 35 though well under the garbage
    // threshold of 100, so one failed test is enough.
    const Row rows[] = {
        {"rejection off: every runner-up stays", false, 40, 0, {10, 50, 60}, 0, {50, 60}},
        {"the next one stands", true, 40, 0, {10, 30, 70}, 0, {30, 70}},
        {"none stands: no result", true, 40, 0, {10, 50, 60}, 0, {}},
        {"the best stays: nothing weighed", true, 40, 0, {10, 50, 60}, 1, {10, 60}},
        {"the loop test rejects what the garbage test keeps", true, 100, 35, {10, 36, 50}, 0, {}},
        {"both tests kept", true, 100, 35, {10, 30, 50}, 0, {30, 50}},
    };
    for (const Row& row : rows) {
        freshEngineWithChoices(row.scores);
        m().decoder.answer = 0;
        // These settings go in after the engine is renewed and before the discard, which both
        // builds the list and applies the tests.
        Decoder* d = e()->currentDecoder;
        d->rejectionOn = row.rejection ? 1 : 0;
        d->rejectionScore = 0;
        d->rejectionThreshold = row.threshold;
        // The loop test has two switches, a parameter word and the decoder's threshold, and a row
        // sets them together so that they agree.
        m().setWord(kBrevitParamLoopRejection, row.loopThreshold != 0 ? 1 : 0);
        d->loopScore = 0;
        d->loopThreshold = row.loopThreshold != 0 ? row.loopThreshold : kDecoderLoopOff;
        ASSERT_EQ(Brevit_DiscardChoice(e(), row.discard), EBrevit_OK) << row.name;
        EXPECT_EQ(std::vector<int32_t>(m().list()->scores, m().list()->scores + m().list()->count), row.after)
            << row.name;
        // Once the best choice has been taken out, the confidence is -1 whether a runner-up stood,
        // none did, or rejection was off.
        if (row.discard == 0) {
            EXPECT_EQ(m().list()->confidence, -1) << row.name;
        }
    }
    // The same when the rules' parse drops the best choice.
    m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary, Sizes{8, 11, 4096});
    addGrammar();
    script({{10, {kCall}}, {30, {kCall, kRiver}}, {40, {kRiver}}});
    int32_t count = 0;
    ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, nullptr), EBrevit_OK);
    Decoder* d = e()->currentDecoder;
    // Rejection is turned on after the list is built, so the parse below is the first call to meet
    // it.
    d->rejectionOn = 1;
    d->rejectionScore = 0;
    d->rejectionThreshold = 35;
    m().decoder.answer = 0;
    m().decoder.massageScripted = true;
    int32_t changed = -1;
    // kCall does not parse and the decoder, answering 0, offers no rewrite, so the choice is
    // dropped. The new best of 30 is under 35 and keeps its place.
    EXPECT_EQ(Brevit_ParseChoiceWords(e(), 0, "city", 0, 1, &changed), EBrevit_OK);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(m().list()->count, 2);
    EXPECT_EQ(m().list()->scores[0], 30);
    d->rejectionThreshold = 25;
    // Choice 0 is now kCall, kRiver, hence two words. When it is dropped the last choice, at 40,
    // is over the threshold of 25 and the list ends up empty.
    EXPECT_EQ(Brevit_ParseChoiceWords(e(), 0, "city", 0, 2, &changed), EBrevit_OK);
    EXPECT_EQ(m().list()->count, 0);
}

// The accepted range is -10 to 10, both ends included. The field starts at 99, outside that range,
// so a refused value that was stored or clamped would show.
TEST_F(ResultsTest, RejectionSensitivityRows)
{
    const std::pair<int32_t, EBrevit> rows[] = {
        {11, EBrevit_BadArgument}, {-11, EBrevit_BadArgument}, {10, EBrevit_OK}, {-10, EBrevit_OK}, {0, EBrevit_OK}};
    for (const auto& [sensitivity, result] : rows) {
        e()->rejectionSensitivity = 99;
        EXPECT_EQ(Brevit_SetRejectionSensitivity(e(), sensitivity), result);
        EXPECT_EQ(e()->rejectionSensitivity, result == EBrevit_OK ? sensitivity : 99);
    }
}

// A choice the rule parses is left alone. Otherwise the decoder is asked for a rewrite: on 0 the
// choice is dropped, on 1 its new words and score are put back into the list at the rank the score
// earns.
TEST_F(ResultsTest, ParseRows)
{
    struct Row {
        const char* name;
        int32_t choice;
        bool parses;            // choice 0 holds "New York" when set
        // 0 means no rewrite. With 1 the decoder gives the prons below as the new words and adds
        // scoreChange to the choice's score.
        int32_t answer;         // the decoder's massage answer
        std::vector<uint16_t> prons;
        int32_t scoreChange;
        // The flag follows the ranking and not the words: a rewrite that keeps its rank reports 0
        // although the ids in the list are different.
        int32_t changed;
        std::vector<std::vector<VocId>> after;
        int32_t confidence;
    };
    const VocId river = 0x40000002u;  // river's first pron as a word
    // A rewritten word is stored as its pron number with 0x40000000 set, and not as the vocabulary
    // word, so the ids in the list change even where the word is the same.
    const VocId call = 0x40000000u;
    // A rewrite of choice 0 by 25 scores 35 and lands between 30 and 40. For choice 1 a change of
    // 5 also gives 35, which is still second, and the confidence becomes 35 - 10 = 25. A change of
    // -5 that yields the same words is ignored: the confidence of 20 shows that the score is still
    // 30.
    const Row rows[] = {
        {"the rule parses: nothing changes", 0, true, 1, {}, 0, 0, {{kNewYork}, {kCall, kRiver}, {kRiver}}, 20},
        {"nothing parses: the choice goes", 0, false, 0, {}, 0, 1, {{kCall, kRiver}, {kRiver}}, -1},
        {"rewritten with a worse score: moves down", 0, false, 1, {2}, 25, 1,
         {{kCall, kRiver}, {river}, {kRiver}}, -1},
        {"rewritten keeping its rank", 1, false, 1, {0}, 5, 0, {{kNewYork}, {call}, {kRiver}}, 25},
        {"a better score and the same words: unchanged", 1, false, 1, {0, 2}, -5, 0,
         {{kNewYork}, {kCall, kRiver}, {kRiver}}, 20},
        // Eleven slots hold the three choices; a rewrite of choice 2 into
        // a longer sequence does not fit after the first two: it comes back.
        {"refused for room: the choice comes back", 2, false, 1, {0, 0, 0, 0, 0, 0}, 0, 0,
         {{kNewYork}, {kCall, kRiver}, {kRiver}}, 20},
        {"refused for a better-ranked twin: it stays removed", 2, false, 1, {1}, 3, 1,
         {{kNewYork}, {kCall, kRiver}}, 20},
    };
    for (const Row& row : rows) {
        m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary, Sizes{8, 11, 4096});
        addGrammar();
        script({{10, {row.parses ? kNewYork : kCall}}, {30, {kCall, kRiver}}, {40, {kRiver}}});
        // Rows that parse a later choice need a best choice of New York, which replaces the script
        // before the list is built.
        if (!row.parses && row.choice != 0)
            script({{10, {kNewYork}}, {30, {kCall, kRiver}}, {40, {kRiver}}});
        int32_t count = 0;
        ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, nullptr), EBrevit_OK);
        // Singles out the twin row. Its rewrite gives pron 1 at 40 + 3 = 43, and the list holds
        // the same id at 10 once choice 0 is patched, so the worse copy is not put back.
        if (row.choice == 2 && row.answer == 1 && row.prons.size() == 1) {
            // "New York" as its pron id: choice 0's twin once mapped back.
            m().list()->wordIds[0] = 0x40000001u;
        }
        m().decoder.answer = row.answer;
        m().decoder.massageScripted = true;
        m().decoder.massageProns = row.prons;
        m().decoder.massageScore = row.scoreChange;
        int32_t changed = -1;
        // The whole choice is handed to the rule, so a rewrite replaces all of its words.
        const int32_t words = static_cast<int32_t>(m().words(row.choice).size());
        EXPECT_EQ(Brevit_ParseChoiceWords(e(), row.choice, "city", 0, words, &changed), EBrevit_OK) << row.name;
        EXPECT_EQ(changed, row.changed) << row.name;
        std::vector<std::vector<VocId>> after;
        for (int32_t i = 0; i < m().list()->count; ++i)
            after.push_back(m().words(i));
        // Undoes the patch in the copy that was read out, so that the row can name New York as the
        // others do.
        if (row.choice == 2 && row.answer == 1 && row.prons.size() == 1)
            after[0] = {kNewYork};
        EXPECT_EQ(after, row.after) << row.name;
        EXPECT_EQ(m().list()->confidence, row.confidence) << row.name;
    }
}

// The accepted row comes last because it may drop or rewrite the choice that the refused rows
// address.
TEST_F(ResultsTest, ParseRefusals)
{
    addGrammar();
    script({{10, {kNewYork, kCall}}});
    int32_t count = 0, changed = 0;
    ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, nullptr), EBrevit_OK);
    struct Row {
        int32_t choice;
        const char* rule;
        int32_t first, words;
        int32_t* changed;
        EBrevit result;
    };
    // The choice has two words, so a start of 1 with a length of 2 reaches one word too far. The
    // INT32_MAX rows would wrap to a negative end if start and length were simply added, and so
    // pass a plain comparison.
    const Row rows[] = {
        {0, "town", 0, 1, &changed, EBrevit_BadArgument},
        {0, "", 0, 1, &changed, EBrevit_BadArgument},
        {0, nullptr, 0, 1, &changed, EBrevit_BadArgument},
        {0, "city", 0, 0, &changed, EBrevit_BadArgument},
        {0, "city", -1, 1, &changed, EBrevit_BadArgument},
        {0, "city", 0, 1, nullptr, EBrevit_BadArgument},
        {1, "city", 0, 1, &changed, EBrevit_BadArgument},
        {0, "city", 1, 2, &changed, EBrevit_BadArgument},   // beyond the choice's words
        {0, "city", INT32_MAX, 1, &changed, EBrevit_BadArgument},  // a sum past the int range
        {0, "city", 1, INT32_MAX, &changed, EBrevit_BadArgument},
        {0, "city", 1, 1, &changed, EBrevit_OK},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Brevit_ParseChoiceWords(e(), row.choice, row.rule, row.first, row.words, row.changed), row.result)
            << row.choice << " " << (row.rule != nullptr ? row.rule : "-") << " " << row.first << " " << row.words;
    e()->audioInput.records[0].id = kBrevitUttEmpty;
    EXPECT_EQ(Brevit_ParseChoiceWords(e(), 0, "city", 0, 1, &changed), EBrevit_NoSuchUtterance);
    // The utterance record is still empty here, yet the answer is WrongState: the recognition
    // state is checked before the utterance.
    e()->recognitionStarted = 0;
    EXPECT_EQ(Brevit_ParseChoiceWords(e(), 0, "city", 0, 1, &changed), EBrevit_WrongState);
}

// Unlike the parse of one choice, this runs the rule over the entire list, which it builds itself.
// A sequence need only start with New York to be kept, so New York followed by kCall stays.
TEST_F(ResultsTest, MassageKeepsWhatTheRuleParsesAndDropsTheRest)
{
    addGrammar();
    script({{10, {kCall}}, {20, {kNewYork, kCall}}, {30, {kRiver}}, {40, {kNewYork}}});
    m().decoder.answer = 0;
    int32_t changed = -1;
    ASSERT_EQ(Brevit_MassageChoiceList(e(), "city", &changed), EBrevit_OK);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(m().list()->count, 2);
    EXPECT_EQ(m().words(0), (std::vector<VocId>{kNewYork, kCall}));
    EXPECT_EQ(m().words(1), std::vector<VocId>{kNewYork});
    // The second run finds nothing left to drop and sets the flag back to 0, so the flag speaks
    // for one call and does not add up.
    EXPECT_EQ(Brevit_MassageChoiceList(e(), "city", &changed), EBrevit_OK);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Brevit_MassageChoiceList(e(), "", &changed), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_MassageChoiceList(e(), "city", nullptr), EBrevit_BadArgument);
}

TEST_F(ResultsTest, PartialResultRows)
{
    // Partial results are read while a pass is running, the state in which the final choices are
    // refused.
    e()->recognitionRunning = 1;
    m().decoder.partialWords = {kVocSentenceStart, kCall, kNewYork};
    VocId out[4] = {};
    int32_t count = -1;
    ASSERT_EQ(Brevit_GetPartialResult(e(), 4, out, &count), EBrevit_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<VocId>(out, out + 3), (std::vector<VocId>{kCall, kNewYork, kEnd}));
    // The decoder is asked with a limit of the engine's own and not the caller's 4; the caller's
    // limit is applied when the words are copied out.
    EXPECT_EQ(m().decoder.log.back(), "GetPartialResult 47");
    // Two words and the terminator need three entries, so a limit of 2 is too small and the count
    // drops to 0.
    EXPECT_EQ(Brevit_GetPartialResult(e(), 2, out, &count), EBrevit_BufferTooSmall);
    EXPECT_EQ(count, 0);
    out[0] = 5;
    EXPECT_EQ(Brevit_GetPartialResult(e(), 0, out, &count), EBrevit_BadArgument);
    EXPECT_EQ(out[0], 5u);
    m().decoder.partialWords.clear();
    // A decoder with nothing to report yet is no error: the caller gets OK, a count of 0 and a
    // terminator.
    m().decoder.answer = 0;
    ASSERT_EQ(Brevit_GetPartialResult(e(), 4, out, &count), EBrevit_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out[0], kEnd);
    // A missing decoder gives the same empty answer here, whereas reading a final choice without
    // one is a bad argument.
    e()->currentDecoder = nullptr;
    out[0] = 5;
    ASSERT_EQ(Brevit_GetPartialResult(e(), 4, out, &count), EBrevit_OK);
    EXPECT_EQ(out[0], kEnd);
}

// The status weighs the constraint that has the final-silence flag against the other one, and
// stays 0 until the pass is far enough along.
TEST_F(ResultsTest, GarbageStatusRows)
{
    struct Row {
        const char* name;
        int32_t margin;
        std::vector<int32_t> scores;  // A of constraints 0, 1, then B
        int32_t frames;               // word 606
        int32_t status;
    };
    // Constraint 0 has the final-silence flag.
    const Row rows[] = {
        {"flagged far worse", 5, {100, 50, 200, 60}, 0, 100},
        {"flagged within the margin", 5, {54, 50, 200, 60}, 0, 0},
        {"too early", 5, {100, 50, 200, 60}, 8, 0},
        {"confidence decides", -1, {100, 50, 200, 60}, 0, 50},
        {"confidence: flagged better", -1, {10, 50, 200, 60}, 0, 0},
    };
    for (const Row& row : rows) {
        m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary);
        e()->recognitionRunning = 1;
        e()->recognition.constraintCount = 2;
        {
            ScopedEngineContext context(m_allocator);
            // The array comes zeroed from the test's allocator, so constraint 1 stays unflagged
            // and the set flag below is the one difference between the two.
            e()->recognition.finalSilenceFlags = static_cast<int32_t*>(DVKMem_Calloc(3 * sizeof(int32_t)));
        }
        e()->recognition.finalSilenceFlags[0] = 1;
        m().setWord(604, static_cast<uint32_t>(row.margin));
        m().setWord(606, static_cast<uint32_t>(row.frames));
        m().decoder.constraintScores = row.scores;
        m().decoder.answer = 7;  // the current frame too
        int32_t status = -1, frame = -1;
        ASSERT_EQ(Brevit_ReportGarbageStatus(e(), &status, &frame), EBrevit_OK) << row.name;
        EXPECT_EQ(status, row.status) << row.name;
        // The frame is reported in every row, also where the status is held at 0 for being too
        // early.
        EXPECT_EQ(frame, 7) << row.name;
    }
    int32_t status = 0;
    m().decoder.answer = 0;
    EXPECT_EQ(Brevit_ReportGarbageStatus(e(), &status, nullptr), EBrevit_BadArgument);
    m().decoder.answer = 7;
    EXPECT_EQ(Brevit_ReportGarbageStatus(e(), nullptr, nullptr), EBrevit_BadArgument);
    e()->recognitionRunning = 0;
    EXPECT_EQ(Brevit_ReportGarbageStatus(e(), &status, nullptr), EBrevit_BadArgument);
}

// A purged word must vanish from two places: the choice list, where any choice holding it goes as
// a whole, and the top-choice records kept for rescoring.
TEST_F(ResultsTest, PurgeDropsEveryResultHoldingTheWord)
{
    script({{10, {kCall, kRiver}}, {20, {kNewYork}}, {30, {kRiver}}, {40, {kCall}}});
    int32_t count = 0;
    ASSERT_EQ(Brevit_PrepareChoiceList(e(), &count, nullptr), EBrevit_OK);
    BrevitTopChoiceSlot slots[2] = {};
    slots[0].utteranceId = 3;
    int32_t* r = slots[0].record;
    r[0] = 3;
    // Unused places hold kBrevitChoiceNoScore in both score columns and -1 as the word. The purge
    // has to restore this pattern in the places it frees.
    for (int32_t k = 0; k < kBrevitTopChoices; ++k) {
        r[2 + k] = r[12 + k] = kBrevitChoiceNoScore;
        r[22 + k] = -1;
    }
    const VocId words[3] = {kRiver, kCall, kRiver};
    // Fills three places with river at 10 and 5, call at 20 and 10, and river at 30 and 15, so the
    // word to purge stands on both sides of the one that stays.
    for (int32_t k = 0; k < 3; ++k) {
        r[2 + k] = 10 * (k + 1);
        r[12 + k] = 5 * (k + 1);
        r[22 + k] = static_cast<int32_t>(words[k]);
    }
    e()->rescoring.topChoices = slots;
    e()->rescoring.topChoiceCount = 2;
    BrevitPriv_PurgeWordFromResults(e(), kRiver);
    // The slots live on this test's stack while the engine lives on until the fixture is
    // destroyed, so the pointer must not stay behind.
    e()->rescoring.topChoices = nullptr;
    ASSERT_EQ(m().list()->count, 2);
    EXPECT_EQ(m().words(0), std::vector<VocId>{kNewYork});
    EXPECT_EQ(m().words(1), std::vector<VocId>{kCall});
    // Call moves up from the second place to the first and takes both of its scores along, 20 and
    // 10; the count falls from 3 to 1.
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[2], 20);
    EXPECT_EQ(r[12], 10);
    EXPECT_EQ(static_cast<VocId>(r[22]), kCall);
    for (int32_t k = 1; k < 3; ++k) {
        EXPECT_EQ(r[2 + k], kBrevitChoiceNoScore);
        EXPECT_EQ(r[12 + k], kBrevitChoiceNoScore);
        EXPECT_EQ(r[22 + k], -1);
    }
}

// Round n makes the nth allocation after the setup fail, so successive rounds move the failure
// through the parse and then the read. Each round must end in OK or EngineError and give back all
// it took.
TEST_F(ResultsTest, EachScratchAllocationFailingInTurnLeavesNothingBehind)
{
    // A first grammar over the vocabulary leaves what the vocabulary keeps.
    addGrammar();
    {
        ScopedParamBlock params{ParamBlockBuilder()};
        Grammar_Delete(m_grammar);
        m_grammar = nullptr;
    }
    m_engine.reset();
    // The engine is released first, so the base counts what outlives an engine and its grammar;
    // each round is measured against it.
    const size_t base = m_allocator.liveBlocks();
    int broken = 0;
    for (uint64_t n = 1;; ++n) {
        m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary, Sizes{8, 48, 64});
        addGrammar();
        script({{10, {kCall, kRiver, kCall}}, {20, {kNewYork}}});
        m().decoder.answer = 0;
        const uint64_t failuresBefore = m_allocator.failures();
        // Armed after the engine, grammar and script are in place, so the failure falls in the
        // calls under test and not in the setup.
        m_allocator.failAt(m_allocator.calls() + n);
        int32_t changed = 0;
        const EBrevit parse = Brevit_ParseChoiceWords(e(), 0, "city", 0, 3, &changed);
        VocId out[40];
        const char* names[40];
        int32_t first[40], lengths[40], parts = 0, index = 0, zero1[40], zero2[40], extra1[10], extra2[10];
        int32_t count = 0, score = 0;
        // A parse that broke the engine ends the round's work: the read is skipped and counted as
        // an EngineError.
        const EBrevit get = e()->broken != 0
                                ? EBrevit_EngineError
                                : Brevit_GetChoiceAndScoreExtended(e(), 0, 40, 10, 0, out, &count, &score, nullptr,
                                                                   names, first, lengths, &parts, &index, zero1,
                                                                   zero2, extra1, extra2);
        const bool failed = m_allocator.failures() != failuresBefore;
        // Disarmed before the checks and the cleanup, which must not meet the planned failure.
        m_allocator.failAt(0);
        EXPECT_TRUE(parse == EBrevit_OK || parse == EBrevit_EngineError) << n;
        EXPECT_TRUE(get == EBrevit_OK || get == EBrevit_EngineError) << n;
        // The broken flag and the returned codes must agree: it is set when one of the calls
        // failed and clear when both succeeded.
        EXPECT_EQ(e()->broken != 0, parse != EBrevit_OK || get != EBrevit_OK) << n;
        broken += e()->broken != 0 ? 1 : 0;
        // The grammar goes before the engine, as in TearDown, and the pointer is cleared so that
        // TearDown does not delete it again.
        if (m_grammar != nullptr) {
            ScopedParamBlock params{ParamBlockBuilder()};
            Grammar_Delete(m_grammar);
            m_grammar = nullptr;
        }
        m_engine.reset();
        EXPECT_EQ(m_allocator.liveBlocks(), base) << n << " " << m_allocator.describeLeaks();
        // A round without a failure means n is past the last allocation the two calls make, so
        // every earlier position has been tried.
        if (!failed)
            break;
        // Stops the loop if the calls keep allocating without end, which would otherwise keep the
        // test running for ever.
        ASSERT_LT(n, 200u);
    }
    // The scratch stack grows block by block here: some calls did fail.
    EXPECT_GT(broken, 0);
}

} // namespace

namespace {

// Gives the engine two classes and a class-pair constraint built over them, so that a scripted
// choice can name a constraint and be split into its parts.
class ExtendedTest : public ResultsTest {
protected:
    void SetUp() override
    {
        BrevitGlobalParameters* previous = gpBrevitGlobalParameters;
        // The managers, classes and constraint are made under the engine's parameter block, and
        // TearDown deletes them under the same one.
        gpBrevitGlobalParameters = e()->parameters;
        m_constraints = ConstraintManager_Create(8);
        m_classes = ClassManager_Create(e()->vocabulary, nullptr, m_constraints, 4);
        ASSERT_NE(m_classes, nullptr);
        ASSERT_EQ(ClassManager_AddClass(m_classes, "person", 4, 8, 0, 0, 0, 0), 1);
        ASSERT_EQ(ClassManager_AddClass(m_classes, "place", 4, 8, 0, 0, 0, 0), 1);
        m_pair = ClassPairConstraint_Create("command", m_classes, 4, 4, 0);
        ASSERT_NE(m_pair, nullptr);
        // The index the manager assigns is kept, since the extended read reports a choice's
        // constraint by this number and not by pointer.
        m_index = ConstraintManager_AddConstraint(m_constraints, m_pair, -1);
        ASSERT_GE(m_index, 0);
        gpBrevitGlobalParameters = previous;
        e()->constraintManager = m_constraints;
        e()->classManager = m_classes;
    }
    void TearDown() override
    {
        BrevitGlobalParameters* previous = gpBrevitGlobalParameters;
        gpBrevitGlobalParameters = e()->parameters;
        // The class manager was created with a pointer to the constraint manager, so it is deleted
        // first. Both go before the base TearDown and before the engine itself is destroyed.
        ClassManager_Delete(m_classes);
        ConstraintManager_Delete(m_constraints);
        gpBrevitGlobalParameters = previous;
        ResultsTest::TearDown();
    }

    ConstraintManager* m_constraints = nullptr;
    ClassManager* m_classes = nullptr;
    Constraint* m_pair = nullptr;
    int32_t m_index = -1;
};

TEST_F(ExtendedTest, AClassPairChoiceIsSplitIntoItsClassParts)
{
    const auto person = static_cast<uint32_t>(ClassManager_FindClass(m_classes, "person"));
    const auto place = static_cast<uint32_t>(ClassManager_FindClass(m_classes, "place"));
    Choice withClasses{10, {kCall, kNewYork, kRiver}};
    withClasses.constraint = m_pair;
    // A 1 opens a new part: person covers word 0, and place starts at word 1 and runs on over word
    // 2, which gives starts 0 and 1 with lengths 1 and 2.
    withClasses.classStarts = {1, 1, 0};
    withClasses.classIds = {person, place, place};
    withClasses.memberValues = {1, 2, 2};
    script({withClasses, {20, {kRiver}}});

    VocId out[5];
    const char* names[5];
    int32_t first[5], lengths[5], zero1[5], zero2[5], extra1[3], extra2[3];
    int32_t count = 0, score = 0, parts = 0, index = 0;
    // Filled with 9 to show how far the call writes: it stores a 0 for each of the two parts and
    // leaves the third entry as it was.
    std::fill_n(zero1, 5, 9);
    std::fill_n(zero2, 5, 9);
    ASSERT_EQ(Brevit_GetChoiceAndScoreExtended(e(), 0, 5, 3, 0, out, &count, &score, nullptr, names, first,
                                               lengths, &parts, &index, zero1, zero2, extra1, extra2),
              EBrevit_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(index, m_index);
    ASSERT_EQ(parts, 2);
    EXPECT_STREQ(names[0], "person");
    EXPECT_STREQ(names[1], "place");
    // Starts and lengths beyond the last part are set to -1 up to the limit of 5, and the names
    // there to null, so a reader can stop at either.
    EXPECT_EQ(std::vector<int32_t>(first, first + 5), (std::vector<int32_t>{0, 1, -1, -1, -1}));
    EXPECT_EQ(std::vector<int32_t>(lengths, lengths + 5), (std::vector<int32_t>{1, 2, -1, -1, -1}));
    EXPECT_EQ(names[2], nullptr);
    EXPECT_EQ(std::vector<int32_t>(zero1, zero1 + 3), (std::vector<int32_t>{0, 0, 9}));
    EXPECT_EQ(std::vector<int32_t>(zero2, zero2 + 2), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(std::vector<int32_t>(extra1, extra1 + 3), (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(std::vector<int32_t>(extra2, extra2 + 3), (std::vector<int32_t>{-1, -1, -1}));

    // A choice without a constraint: index -1, no breakdown.
    parts = 77;
    ASSERT_EQ(Brevit_GetChoiceAndScoreExtended(e(), 1, 5, 3, 0, out, &count, &score, nullptr, names, first,
                                               lengths, &parts, &index, zero1, zero2, extra1, extra2),
              EBrevit_OK);
    EXPECT_EQ(index, -1);
    // The part count is not written for such a choice, so a caller must look at the index before
    // trusting the count.
    EXPECT_EQ(parts, 77);
    EXPECT_EQ(score, 20);
}

TEST_F(ExtendedTest, TheNonAcousticScoreComesWithTheLeftContext)
{
    script({{10, {kCall, kRiver}}});
    // The context is a local array lent to the engine, which holds just the pointer and the count.
    VocId left[2] = {kNewYork, kCall};
    e()->recognition.leftContext = left;
    e()->recognition.leftContextCount = 2;
    m().decoder.answer = -3;
    VocId out[4];
    int32_t count = 0, score = 0, nonAcoustic = 0;
    ASSERT_EQ(Brevit_GetChoiceAndScore(e(), 0, 4, 0, out, &count, &score, &nonAcoustic), EBrevit_OK);
    // The decoder's answer reaches the caller unchanged, sign included.
    EXPECT_EQ(nonAcoustic, -3);
    EXPECT_EQ(m().decoder.log.back(), "GetNonAcousticScore 2 4 2");
    // Taken back before the array goes out of scope, because the engine outlives the test body.
    e()->recognition.leftContext = nullptr;
    e()->recognition.leftContextCount = 0;
}

} // namespace
