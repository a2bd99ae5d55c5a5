// Re-recognition of the current choice list with the scripted decoder in
// place of decoders 0 and 1 over a real class manager: the restriction to
// the current choices, mapping the new choices back to their sources,
// re-sorting, confidence, the temporary class and constraint taken away,
// and each allocation failing in turn. Then the rescoring of single-word
// utterances and the interval request.
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/word_graph.h"
#include "tests/brevit/api/grammar_ir/grammar_ir_fixture.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/scripted_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <tuple>

namespace {

using Words = std::vector<uint32_t>;

// One choice as the tests write and compare it. The comparison covers score, words, grammar share
// and class id; member values and constraints are outside it, so a test that cares about those has
// to look at the engine's list itself.
struct ListChoice {
    int32_t score;
    Words words;
    int16_t grammarShare = 0;
    uint32_t classId = 0;
    bool operator==(const ListChoice& o) const
    {
        return score == o.score && words == o.words && grammarShare == o.grammarShare && classId == o.classId;
    }
};

std::ostream& operator<<(std::ostream& out, const ListChoice& c)
{
    out << "{" << c.score << " [";
    for (uint32_t w : c.words)
        out << w << " ";
    return out << "] g" << c.grammarShare << " c" << c.classId << "}";
}

// Sine plus noise from a generator with a fixed seed, so repeated runs of one build feed the same
// samples. The amplitude of 6000 with noise of deviation 40 stays far inside the 16-bit range, so
// the narrowing cast loses nothing but the fraction.
std::vector<int16_t> tone(int32_t samples)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<int16_t> x(static_cast<size_t>(samples));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(std::lround(noise(random) + 6000 * std::sin(0.35 * double(i))));
    return x;
}

class RerecognitionTest : public GrammarIRTest {
protected:
    // An engine on an allocator of its own with scripted decoders 0 and 1,
    // the rescoring tables, and one utterance (3 s) held in the frame queue.
    void SetUp() override
    {
        GrammarIRTest::SetUp();
        model_set::ModelSetSpec s = grammar_ir::spec();
        s.params.word(kBrevitParamFrameQueueCapacity, 400)
            .word(kBrevitParamPathBeam, 16)
            .word(kBrevitParamTopChoiceSlots, 24);
        ASSERT_EQ(create(write(s, "rerecognition.dvk"), &m_engine, &m_allocator), EBrevit_OK);
        // The engine's own decoders are deleted before the scripted ones take their places. The
        // current decoder has to be set again as well, since otherwise it could still point at a
        // deleted one.
        inEngine(m_engine, [&](BrevitEngine* en) {
            Decoder_Delete(en->decoder0, 0);
            Decoder_Delete(en->decoder1, 0);
            en->decoder0 = m_first.create();
            en->decoder1 = m_second.create();
            en->currentDecoder = en->decoder0;
        });
        uint32_t id = 0;
        ASSERT_EQ(Brevit_StartListening(m_engine, &id), EBrevit_OK);
        const std::vector<int16_t> x = tone(8000 * 3);
        int32_t status = 0;
        // 24000 samples go in as 60 blocks of 400. The block size must divide the sample count,
        // because the call is given a fixed 400 and a shorter last block would be read past the
        // end of the vector.
        for (size_t at = 0; at < x.size(); at += 400)
            ASSERT_EQ(Brevit_PutWaveSamples(m_engine, &x[at], 400, &status), EBrevit_OK);
        ASSERT_EQ(Brevit_StopListening(m_engine), EBrevit_OK);
        // Re-recognition looks for the utterance named here; an id the engine does not hold gives
        // EBrevit_NoSuchUtterance, as the first test shows with 77.
        m_engine->recognizingUtteranceId = id;
        m_call = idOf(m_engine, u"call");
        m_river = idOf(m_engine, u"river");
        m_stop = idOf(m_engine, u"stop");
        m_blue = idOf(m_engine, u"blue");
    }
    void TearDown() override
    {
        // The engine is still null when SetUp stopped before creating it. It has to be destroyed
        // before the block count is read, as its own memory comes from the same allocator. The
        // scripted decoders are members of the fixture and so outlive the engine.
        if (m_engine != nullptr) {
            EXPECT_EQ(Brevit_Destroy(m_engine, nullptr), EBrevit_OK);
        }
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
        GrammarIRTest::TearDown();
    }

    // The current list (decoder 0's) holds these choices.
    void current(const std::vector<ListChoice>& choices)
    {
        setList(m_engine->choiceLists[0], choices);
        // A successful re-recognition leaves decoder 1 as the current one, so a test that wants to
        // start from this list again has to come back through here.
        m_engine->currentDecoder = m_engine->decoder0;
    }
    // Writes the flat layout of the engine's list: scores, shares and constraints are indexed by
    // choice, while words, class ids and member values share one running index over all choices.
    // {call} and {river, stop} become call, end, river, stop, end, so the second choice starts at
    // index 2. Nothing is checked against the arrays' capacity.
    static void setList(BrevitChoiceList* l, const std::vector<ListChoice>& choices)
    {
        int32_t at = 0;
        l->count = 0;
        for (const ListChoice& c : choices) {
            l->scores[l->count] = c.score;
            l->grammarShares[l->count] = c.grammarShare;
            // The sources have no constraint on purpose: the allocation test relies on this to
            // recognise a constraint pointer that came from elsewhere.
            l->constraints[l->count] = nullptr;
            ++l->count;
            for (uint32_t w : c.words) {
                l->classIds[at] = c.classId;
                l->memberValues[at] = 0;
                l->wordIds[at++] = w;
            }
            // The end mark takes up an index of its own; the class id and member value at that
            // index keep whatever they held before.
            l->wordIds[at++] = 0xFFFFFFFFu;
        }
    }
    // Inverse of setList. The class id is read at the choice's first word and stands for the whole
    // choice, so differing class ids within a choice would go unseen, and a choice without words
    // would yield the entry at its end mark.
    static std::vector<ListChoice> listOf(const BrevitChoiceList* l)
    {
        std::vector<ListChoice> out;
        int32_t at = 0;
        for (int32_t c = 0; c < l->count; ++c) {
            ListChoice k{l->scores[c], {}, l->grammarShares[c], l->classIds[at]};
            while (l->wordIds[at] != 0xFFFFFFFFu)
                k.words.push_back(l->wordIds[at++]);
            ++at;
            out.push_back(k);
        }
        return out;
    }
    // What decoder 1 finds: choices and each one's member value.
    void decoded(const std::vector<std::pair<ListChoice, uint32_t>>& choices)
    {
        m_second.choices.clear();
        m_second.memberValues.clear();
        // Only score and words reach the decoder's script; the grammar share and class id given
        // here are dropped, so any that show up in the result were taken from a source choice. The
        // value is repeated for every word of the choice and is the position of the source it
        // stands for, counted from 0.
        for (const auto& [c, value] : choices) {
            m_second.choices.push_back({c.score, c.words});
            m_second.memberValues.push_back(Words(c.words.size(), value));
        }
    }
    bool temporaryClassLeft()
    {
        bool left = false;
        // A class index of 0 or more means the name was found. The class manager is asked
        // directly, so the check does not depend on what the re-recognition returned.
        inEngine(m_engine, [&](BrevitEngine* en) { left = ClassManager_FindClass(en->classManager, "\x01SCL") >= 0; });
        return left;
    }

    CountingAllocator m_allocator;
    BrevitEngine* m_engine = nullptr;
    ScriptedDecoder m_first, m_second;
    VocId m_call = 0, m_river = 0, m_stop = 0, m_blue = 0;
};

TEST_F(RerecognitionTest, NothingToDoLeavesTheListAsItWas)
{
    current({{100, {m_call}}, {120, {m_river}}});
    const std::vector<ListChoice> before = listOf(m_engine->choiceLists[0]);
    // A request for 0 choices succeeds without touching the list, and the empty log shows that
    // decoder 1 was not even started. The same holds below for an empty list with 3 choices asked
    // for.
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 0), EBrevit_OK);
    EXPECT_EQ(listOf(m_engine->choiceLists[0]), before);
    EXPECT_TRUE(m_second.log.empty());
    current({});
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 3), EBrevit_OK);
    EXPECT_TRUE(m_second.log.empty());

    current({{100, {m_call}}});
    m_engine->recognitionRunning = 1;
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 3), EBrevit_NoResult);
    m_engine->recognitionRunning = 0;
    m_engine->recognizingUtteranceId = 77;
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 3), EBrevit_NoSuchUtterance);
    // The utterance id is still the unknown 77 here, yet the answer is EBrevit_WrongState: the
    // state is checked before the utterance is looked up.
    m_engine->recognitionStarted = 0;
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 3), EBrevit_WrongState);
    m_engine->recognitionStarted = 1;
}

TEST_F(RerecognitionTest, NewChoicesAreMappedToTheirSourcesAndReRanked)
{
    // Shares and class ids differ for each source, so a result mapped to the wrong source would
    // show. The third choice lies beyond the 2 asked for below and must not take part.
    current({{100, {m_call}, 10, 4}, {120, {m_river, m_stop}, 20, 5}, {130, {m_blue}, 0, 6}});
    // Decoder 1 ranks the second source first; the first comes twice.
    decoded({{{90, {m_river, m_stop}, 0, 0}, 1},
             {{95, {m_call}, 0, 0}, 0},
             {{95, {m_call}, 0, 0}, 0},
             {{99, {m_stop}, 0, 0}, 9}});
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 2), EBrevit_OK);
    EXPECT_EQ(m_engine->currentDecoder, m_engine->decoder1);
    // Only the first two choices went into the restriction: one member each.
    ASSERT_FALSE(m_second.log.empty());
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // first log entry begins with the word.
    EXPECT_EQ(m_second.log[0].rfind("UttInit", 0), 0u) << m_second.log[0];
    EXPECT_NE(m_second.log[0].find("| 0 1 3 1 1 0"), std::string::npos) << m_second.log[0];
    // Scores take the source's grammar share; identical choices stay once;
    // a member value no source has drops the choice; the order is by score.
    std::vector<ListChoice> got = listOf(m_engine->choiceLists[1]);
    ASSERT_EQ(got.size(), 2u);
    // Lower scores rank first. Call gets 95 + 10 = 105 and river stop 90 + 20 = 110, so adding the
    // shares reverses the order decoder 1 gave. The second call entry is a duplicate and goes; the
    // entry with value 9 matches neither source 0 nor source 1 and goes too.
    EXPECT_EQ(got[0], (ListChoice{105, {m_call}, 10, 4}));
    EXPECT_EQ(got[1], (ListChoice{110, {m_river, m_stop}, 20, 5}));
    EXPECT_EQ(m_engine->choiceLists[1]->confidence,
              Decoder_ComputeConfidence(m_engine->decoder1, 105, 110));
    // Nothing temporary is left, and a second call works the same.
    EXPECT_FALSE(temporaryClassLeft());
    // This call starts with decoder 1 as the current decoder, since current() is not called in
    // between.
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 2), EBrevit_OK);
    EXPECT_FALSE(temporaryClassLeft());
}

TEST_F(RerecognitionTest, OneChoiceLeftIsCertainWhenTheListChanged)
{
    current({{100, {m_call}}, {120, {m_river}}});
    // Both entries map to source 1 with the same words, so they fall together into one choice.
    // Asking for 5 when the list holds 2 is allowed.
    decoded({{{80, {m_river}, 0, 0}, 1}, {{80, {m_river}, 0, 0}, 1}});
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 5), EBrevit_OK);
    ASSERT_EQ(listOf(m_engine->choiceLists[1]).size(), 1u);
    EXPECT_EQ(m_engine->choiceLists[1]->confidence, 100);

    // A failing decoder leaves no choice and an unknown confidence.
    current({{100, {m_call}}});
    // The script still holds the choices from above, so the empty result comes from the failed
    // state alone. The call itself still answers EBrevit_OK; the caller learns of the failure from
    // the count of 0 and the confidence of -1.
    m_second.state = kDecoderStateFailed;
    m_engine->currentDecoder = m_engine->decoder0;
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 5), EBrevit_OK);
    EXPECT_EQ(m_engine->choiceLists[1]->count, 0);
    EXPECT_EQ(m_engine->choiceLists[1]->confidence, -1);
    EXPECT_FALSE(temporaryClassLeft());
}

TEST_F(RerecognitionTest, EachAllocationFailingLeavesNothingBehind)
{
    current({{100, {m_call}}, {120, {m_river, m_stop}}});
    decoded({{{90, {m_river, m_stop}, 0, 0}, 1}, {{95, {m_call}, 0, 0}, 0}});
    // The decoded choices name the restriction's constraint, as a real
    // decoder's do (mapping them gives them their source's).
    int restrictionMark = 0;
    for (ScriptedDecoder::Choice& c : m_second.choices)
        c.constraint = reinterpret_cast<Constraint*>(&restrictionMark);
    // The first run comes before the baseline is taken, so blocks the engine keeps after a first
    // use are counted as live and not reported as a leak later.
    ASSERT_EQ(Brevit_RerecognizeChoiceList(m_engine, 2), EBrevit_OK);
    const size_t live = m_allocator.liveBlocks();
    const uint64_t before = m_allocator.calls();
    current({{100, {m_call}}, {120, {m_river, m_stop}}});
    ASSERT_EQ(Brevit_RerecognizeChoiceList(m_engine, 2), EBrevit_OK);
    const uint64_t calls = m_allocator.calls() - before;
    ASSERT_GT(calls, 0u);
    ASSERT_EQ(m_allocator.liveBlocks(), live);
    // The second run gave the number of allocations in one call. Failing the k-th one after the
    // present count reaches each of them in turn: with 1000 calls made so far and k = 3,
    // allocation 1003 fails.
    for (uint64_t k = 1; k <= calls; ++k) {
        current({{100, {m_call}}, {120, {m_river, m_stop}}});
        m_allocator.failAt(m_allocator.calls() + k);
        const EBrevit r = Brevit_RerecognizeChoiceList(m_engine, 2);
        // Disarmed at once, so that the checks below and the next round's setup cannot run into
        // the planned failure.
        m_allocator.failAt(0);
        // Success is accepted too, so a failed allocation may be absorbed. What has to hold in
        // every case is the state afterwards: engine not broken, no extra blocks, no temporary
        // class, no foreign constraint.
        EXPECT_TRUE(r == EBrevit_OK || r == EBrevit_MemoryError || r == EBrevit_BadArgument) << k << ": " << r;
        EXPECT_EQ(m_engine->broken, 0) << k;
        EXPECT_EQ(m_allocator.liveBlocks(), live) << k << "\n" << m_allocator.describeLeaks();
        EXPECT_FALSE(temporaryClassLeft()) << k;
        // The sources name no constraint: a choice left naming one names
        // a temporary one, deleted by now.
        const BrevitChoiceList* list = m_engine->choiceLists[1];
        for (int32_t c = 0; c < list->count; ++c)
            EXPECT_EQ(list->constraints[c], nullptr) << k << ", choice " << c;
    }
    // And it still works.
    current({{100, {m_call}}, {120, {m_river, m_stop}}});
    EXPECT_EQ(Brevit_RerecognizeChoiceList(m_engine, 2), EBrevit_OK);
    EXPECT_EQ(listOf(m_engine->choiceLists[1]).size(), 2u);
}

} // namespace

namespace {

// Writes the top choices straight into the rescoring tables, so a test sets the exact scores of an
// utterance without having it recognised. It inherits the whole engine setup of the re-recognition
// tests.
class RescoreUtterancesTest : public RerecognitionTest {
protected:
    // Utterance id's top choices: (word, full score, acoustic score).
    void topChoices(int32_t id, const std::vector<std::tuple<uint32_t, int32_t, int32_t>>& choices)
    {
        BrevitRescoringTables& t = m_engine->rescoring;
        BrevitTopChoiceSlot* slot = nullptr;
        // Takes the first free slot, marked by the utterance id -1. SetUp asks for 24 slots, which
        // limits how many utterances a single test can add. The assertion below leaves only this
        // helper, so the calling test would run on after a full table.
        for (int32_t s = 0; s < t.topChoiceCount && slot == nullptr; ++s)
            if (t.topChoices[s].utteranceId == -1)
                slot = &t.topChoices[s];
        ASSERT_NE(slot, nullptr);
        slot->utteranceId = id;
        // The record holds the number of choices at 0, full scores from 2, acoustic scores from 12
        // and words from 22. The blocks are 10 entries apart, so more than 10 choices would
        // overwrite the next block.
        slot->record[0] = static_cast<int32_t>(choices.size());
        for (size_t c = 0; c < choices.size(); ++c) {
            slot->record[22 + c] = static_cast<int32_t>(std::get<0>(choices[c]));
            slot->record[2 + c] = std::get<1>(choices[c]);
            slot->record[12 + c] = std::get<2>(choices[c]);
        }
    }
    struct Result {
        EBrevit result;
        int32_t count;
        std::vector<int32_t> scores;
        std::vector<uint32_t> words;
    };
    // Rows name words by another kind of id: compared as active words.
    int32_t active(uint32_t id)
    {
        // Both sides of a comparison go through this conversion, so two ids count as equal when
        // they lead to the same active word.
        int32_t a = -1;
        inEngine(m_engine, [&](BrevitEngine* en) { a = Voc_GetActiveId(en->vocabulary, id); });
        return a;
    }
    Result rescore(const std::vector<uint32_t>& ids, int32_t max = 4)
    {
        Result r;
        // The outputs start with values the tests can recognise, so an entry the call did not
        // write stays visible. Each row needs one place for each utterance and one more for the
        // end mark: 2 utterances and 4 rows make 12 words.
        r.scores.assign(static_cast<size_t>(max), -7);
        r.words.assign(static_cast<size_t>(max) * (ids.size() + 1), 7);
        r.count = -1;
        r.result = Brevit_RescoreUtterances(m_engine, static_cast<int32_t>(ids.size()), ids.data(), 0, nullptr, max,
                                            r.scores.data(), nullptr, r.words.data(), &r.count);
        return r;
    }
};

TEST_F(RescoreUtterancesTest, RowsFollowTheAcousticScores)
{
    // Utterance 1: call looks better by its full score, river by sound.
    topChoices(1, {{m_call, 100, 90}, {m_river, 110, 50}});
    topChoices(2, {{m_stop, 100, 100}});
    const Result r = rescore({1, 2});
    ASSERT_EQ(r.result, EBrevit_OK);
    ASSERT_GE(r.count, 1);
    // River wins with the acoustic score 50 against 90, although its full score of 110 is worse
    // than call's 100. This shows which of the two scores sets the order.
    EXPECT_EQ(active(r.words[0]), active(m_river));
    EXPECT_EQ(active(r.words[1]), active(m_stop));
    for (int32_t row = 0; row < r.count; ++row)
        EXPECT_EQ(r.words[static_cast<size_t>(row) * 3 + 2], 0xFFFFFFFFu) << row;

    struct Row {
        const char* what;
        std::vector<uint32_t> ids;
        EBrevit expected;
    };
    // Utterance 3 has a slot but no choices, while 9 below has no slot at all; the two cases give
    // different errors, and both set the count to 0.
    topChoices(3, {});
    for (const Row& row : std::vector<Row>{{"never recognised", {1, 9}, EBrevit_NoSuchUtterance},
                                           {"no choices", {3}, EBrevit_EngineError}}) {
        const Result bad = rescore(row.ids);
        EXPECT_EQ(bad.result, row.expected) << row.what;
        EXPECT_EQ(bad.count, 0) << row.what;
    }
    int32_t scores[2] = {};
    uint32_t words[6] = {};
    int32_t count = 0;
    const uint32_t one[] = {1};
    // Each of these four calls spoils one argument: no place for the count, no utterance ids, a
    // length of 2 with a null array, and no place for the scores. The null after the scores is not
    // the cause, as the successful calls pass it as well.
    EXPECT_EQ(Brevit_RescoreUtterances(m_engine, 1, one, 0, nullptr, 2, scores, nullptr, words, nullptr),
              EBrevit_BadArgument);
    EXPECT_EQ(Brevit_RescoreUtterances(m_engine, 1, nullptr, 0, nullptr, 2, scores, nullptr, words, &count),
              EBrevit_BadArgument);
    EXPECT_EQ(Brevit_RescoreUtterances(m_engine, 1, one, 2, nullptr, 2, scores, nullptr, words, &count),
              EBrevit_BadArgument);
    EXPECT_EQ(Brevit_RescoreUtterances(m_engine, 1, one, 0, nullptr, 2, nullptr, nullptr, words, &count),
              EBrevit_BadArgument);

    // Twenty-one utterances: one row of all their words.
    std::vector<uint32_t> ids;
    // The ids run from 10 to 30. With utterances 1, 2 and 3 from above that makes 24, the number
    // of slots asked for in SetUp. Id and index have the same parity, so the check below can use
    // the index.
    for (int32_t id = 10; id < 31; ++id) {
        topChoices(id, {{id % 2 == 0 ? m_call : m_blue, 100, 100}});
        ids.push_back(static_cast<uint32_t>(id));
    }
    const Result many = rescore(ids);
    ASSERT_EQ(many.result, EBrevit_OK);
    // Room for 4 rows was offered, so the single row comes from the length of the run and not from
    // the caller's limit.
    ASSERT_EQ(many.count, 1);
    for (size_t k = 0; k < ids.size(); ++k)
        EXPECT_EQ(active(many.words[k]), active(k % 2 == 0 ? m_call : m_blue)) << k;
    EXPECT_EQ(many.words[ids.size()], 0xFFFFFFFFu);

    // Recorded by a build in mode 1, an utterance can be rescored.
    m_engine->recognition.modeArgument = 1;
    current({{40, {m_river}}});
    inEngine(m_engine, [](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 50); });
    const Result built = rescore({50});
    EXPECT_EQ(built.result, EBrevit_OK);
    ASSERT_EQ(built.count, 1);
    EXPECT_EQ(active(built.words[0]), active(m_river));

    m_engine->recognitionStarted = 0;
    EXPECT_EQ(rescore({1}).result, EBrevit_WrongState);
    m_engine->recognitionStarted = 1;
}

TEST_F(RescoreUtterancesTest, IntervalsGiveNoChoices)
{
    // Gives the scripted decoder a real word graph on the engine's own model and vocabulary. The
    // function captures the fixture and reads the engine when it is called, so it must not be used
    // after the engine is destroyed.
    m_first.makeGraph = [this] { return WordGraph_Create(m_engine->acousticModel0, m_engine->vocabulary, 0, 8, 0, 0, 0, 0); };
    m_engine->recognitionMode = 2;
    current({{40, {m_river, m_call}}});
    inEngine(m_engine, [](BrevitEngine* en) { BrevitPriv_FillRescoringTables(en, 5); });
    // The rows below depend on utterance 5 being kept, so the test stops here if it was not
    // recorded.
    ASSERT_EQ(m_engine->rescoring.kept[0].utteranceId, 5);
    VocId words[4] = {};
    int32_t count = -1;
    struct Row {
        const char* what;
        uint32_t id;
        int32_t first, last, choice;
        EBrevit expected;
    };
    // The kept utterance has two words, numbered 0 and 1, and the last word is included: 0 to 1 is
    // valid, 0 to 2 is not. Well-formed requests end in EBrevit_NoResult, as does an utterance
    // that is not kept, while malformed ones end in EBrevit_BadArgument.
    const std::vector<Row> rows = {
        {"a kept utterance", 5, 0, 1, 0, EBrevit_NoResult},
        {"the current one", 0xFFFFFFFEu, 0, 0, 0, EBrevit_NoResult},
        {"none", 0xFFFFFFFFu, 0, 0, 0, EBrevit_BadArgument},
        {"not kept", 6, 0, 0, 0, EBrevit_NoResult},
        {"past its words", 5, 0, 2, 0, EBrevit_BadArgument},
        {"last before first", 5, 1, 0, 0, EBrevit_BadArgument},
        {"a negative choice", 5, 0, 1, -1, EBrevit_BadArgument},
    };
    // Needed for the row with 0xFFFFFFFE, which asks for the current utterance in place of a
    // numbered one.
    m_engine->recognizingUtteranceId = 5;
    for (const Row& row : rows)
        EXPECT_EQ(Brevit_GetChoicesInterval(m_engine, row.id, row.first, row.last, row.choice, 4, words, &count),
                  row.expected)
            << row.what;
    EXPECT_EQ(m_engine->choiceLists[0]->count, 0);
    EXPECT_EQ(m_engine->choiceLists[0]->intervalLastWord, 1);
    m_engine->recognitionMode = 6;
    // A value other than the end mark, so the check shows that the call wrote an empty list into
    // the array. In this mode the same request succeeds with no choices.
    words[0] = 3;
    EXPECT_EQ(Brevit_GetChoicesInterval(m_engine, 5, 0, 1, 0, 4, words, &count), EBrevit_OK);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(count, 0);
    m_engine->recognitionMode = 2;
    m_engine->recognitionRunning = 1;
    EXPECT_EQ(Brevit_GetChoicesInterval(m_engine, 5, 0, 1, 0, 4, words, &count), EBrevit_NoResult);
    m_engine->recognitionRunning = 0;
    m_engine->recognitionStarted = 0;
    EXPECT_EQ(Brevit_GetChoicesInterval(m_engine, 5, 0, 1, 0, 4, words, &count), EBrevit_WrongState);
    m_engine->recognitionStarted = 1;
}

} // namespace

namespace {

class RescoreUtterancesLimitTest : public RescoreUtterancesTest {
protected:
    // Utterances 1 to 20, two choices each: more paths than the beam holds.
    void twentyUtterances()
    {
        const VocId words[] = {m_call, m_river, m_stop, m_blue};
        // The two words of an utterance are neighbours in the table and so always differ.
        // Utterance 1 gets river at 101 and stop at 105; the gap between first and second grows
        // from 4 to 23 at utterance 20. Full scores are all 100 and cannot influence the ranking.
        // Two choices for 20 utterances allow over a million paths.
        for (int32_t id = 1; id <= 20; ++id)
            topChoices(id, {{words[id % 4], 100, 100 + id}, {words[(id + 1) % 4], 100, 103 + 2 * id}});
    }
    // The call with room for `rows` rows, past which nothing may be written.
    Result rescoreInto(const std::vector<uint32_t>& ids, int32_t max, int32_t rows)
    {
        Result r;
        // One row more than expected is allocated and filled with marks. The result limit passed
        // on may be far larger than the buffers, so a write past the expected rows lands in the
        // spare row, where the test can see it.
        r.scores.assign(static_cast<size_t>(rows) + 1, -7);
        r.words.assign((static_cast<size_t>(rows) + 1) * (ids.size() + 1), 7);
        r.count = -1;
        r.result = Brevit_RescoreUtterances(m_engine, static_cast<int32_t>(ids.size()), ids.data(), 0, nullptr, max,
                                            r.scores.data(), nullptr, r.words.data(), &r.count);
        return r;
    }
};

// The beam holds 16 paths; a run longer than 20 utterances gives one row.
TEST_F(RescoreUtterancesLimitTest, AHugeResultCountGivesWhatTheBeamHolds)
{
    twentyUtterances();
    struct Row {
        const char* what;
        size_t utterances;
        int32_t rows;
    };
    // The 16 is the path beam set in SetUp. The long case repeats the ids 1 to 20 a thousand
    // times, since the same utterance may appear more than once in a run.
    for (const Row& row : std::vector<Row>{{"one run", 20, 16}, {"many runs", 20000, 1}}) {
        SCOPED_TRACE(row.what);
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < row.utterances; ++i)
            ids.push_back(static_cast<uint32_t>(i % 20 + 1));
        const Result sane = rescoreInto(ids, row.rows, row.rows);
        ASSERT_EQ(sane.result, EBrevit_OK);
        ASSERT_EQ(sane.count, row.rows);
        // INT32_MAX multiplied by a row width of 21 would not fit in 32 bits, and memory for that
        // many rows could hardly be had. The call has to give the same rows as with the exact
        // limit.
        const Result huge = rescoreInto(ids, INT32_MAX, row.rows);
        ASSERT_EQ(huge.result, EBrevit_OK);
        EXPECT_EQ(huge.count, row.rows);
        EXPECT_EQ(huge.scores, sane.scores);
        EXPECT_EQ(huge.words, sane.words);
        EXPECT_EQ(huge.scores[static_cast<size_t>(row.rows)], -7);
        EXPECT_EQ(huge.words[static_cast<size_t>(row.rows) * (ids.size() + 1)], 7u);
    }
}

TEST_F(RescoreUtterancesLimitTest, EachAllocationFailingAnswersTheMemoryError)
{
    twentyUtterances();
    const std::vector<uint32_t> ids = {3, 1, 4, 1, 5, 9, 2, 6};
    // This result is the reference for the retries, and the run also comes before the baseline, so
    // blocks kept after a first use do not count as leaks.
    const Result expected = rescoreInto(ids, 8, 8);
    ASSERT_EQ(expected.result, EBrevit_OK);
    ASSERT_GT(expected.count, 1);
    const size_t live = m_allocator.liveBlocks();
    const uint64_t before = m_allocator.calls();
    ASSERT_EQ(rescoreInto(ids, 8, 8).result, EBrevit_OK);
    const uint64_t calls = m_allocator.calls() - before;
    ASSERT_GT(calls, 0u);
    for (uint64_t k = 1; k <= calls; ++k) {
        m_allocator.failAt(m_allocator.calls() + k);
        const Result r = rescoreInto(ids, 8, 8);
        m_allocator.failAt(0);
        // Stricter than the re-recognition test: every failed allocation must be reported, with a
        // count of 0 and the word buffer untouched, so a caller never sees half-written rows.
        EXPECT_EQ(r.result, EBrevit_MemoryError) << k << ": " << r.count << " rows";
        EXPECT_EQ(r.count, 0) << k;
        EXPECT_EQ(r.words, std::vector<uint32_t>(r.words.size(), 7u)) << k;
        EXPECT_EQ(m_engine->broken, 0) << k;
        EXPECT_EQ(m_allocator.liveBlocks(), live) << k << "\n" << m_allocator.describeLeaks();
        // A complete run after each failure, with no new setup, shows that the tables were not
        // damaged: the same scores and words must come out again.
        const Result again = rescoreInto(ids, 8, 8);
        EXPECT_EQ(again.result, EBrevit_OK) << k;
        EXPECT_EQ(again.scores, expected.scores) << k;
        EXPECT_EQ(again.words, expected.words) << k;
    }
}

} // namespace
