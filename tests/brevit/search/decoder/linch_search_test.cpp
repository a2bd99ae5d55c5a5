// The linear-chain search over the fixture vocabulary and model: the frame
// step against a Viterbi recursion written here over the same topology,
// thresholds, word ends, end-pointing and the end of the utterance.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/histogram.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"
#include "tests/support/linear_chain_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace {

using Words = std::vector<std::pair<int, uint32_t>>;

constexpr int64_t kInf = int64_t{1} << 40;
constexpr uint32_t kInsertion = 50;  // word 272: a start from silence
constexpr uint32_t kPenalty = 70;    // word 300: a start from a word end

// Wide beams and caps: nothing is pruned.
Words wide(const Words& more = {})
{
    Words w = {{kBrevitParamBaseBeamLevel, 16000}, {kBrevitParamBeamLevel1, 16000},
               {kBrevitParamPruneOffset, 16000},   {kBrevitParamNewWordBeam, 16000},
               {kBrevitParamWordEndBeam, 16000},   {kBrevitParamWordInsertionCost, kInsertion},
               {kBrevitParamGraphWordPenalty, kPenalty}, {kBrevitParamDecoderOut2, 100000},
               {kBrevitParamWordEndCap, 100000}};
    w.insert(w.end(), more.begin(), more.end());
    return w;
}

class LinChSearchTest : public DecoderTest {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

struct Word {
    uint16_t pron;
    std::vector<uint16_t> models;
};

// The Viterbi recursion over silence, word chains and word-final pauses.
class Reference {
public:
    Reference(LinChDecoder* d, const std::vector<Word>& words) : m_d(d), m_words(words)
    {
        for (const Word& w : words)
            m_cost.push_back(std::vector<int64_t>(2 * w.models.size() + 1, kInf));
        m_silence = 0;
    }

    // One frame given every state's score; the lowest cost alive.
    int64_t step(const std::vector<int32_t>& score, bool first)
    {
        const uint16_t sil = m_d->silenceHyp.model;
        auto states = [&](uint16_t m) { return AM_GetModelStateIds(m_d->base.model, m); };
        auto two = [&](uint16_t m) { return m_d->statesPerModel == 2 && m != sil; };
        int64_t wordEnd = kInf;
        for (size_t i = 0; i < m_words.size(); ++i) {
            const auto& c = m_cost[i];
            const size_t n = m_words[i].models.size();
            const uint16_t lastModel = m_words[i].models[n - 1];
            wordEnd = std::min({wordEnd, c[2 * (n - 1) + (two(lastModel) ? 1 : 0)], c[2 * n]});
        }
        const int64_t entry = first ? kInf
                                    : std::min(m_silence + int64_t{kInsertion},
                                               wordEnd == kInf ? kInf : wordEnd + int64_t{kPenalty});
        const int32_t silScore = score[m_d->silenceState];
        m_silence += silScore;
        int64_t best = m_silence;
        for (size_t i = 0; i < m_words.size(); ++i) {
            std::vector<int64_t> old = m_cost[i];
            auto& c = m_cost[i];
            const size_t n = m_words[i].models.size();
            int64_t in = entry;
            for (size_t j = 0; j < n; ++j) {
                const uint16_t m = m_words[i].models[j];
                const int32_t score0 = m == sil ? silScore : score[states(m)[0]];
                const int64_t s0 = std::min(in, old[2 * j]);
                if (two(m)) {
                    const int64_t s1 = std::min(old[2 * j], old[2 * j + 1]);
                    c[2 * j + 1] = s1 == kInf ? kInf : s1 + score[states(m)[1]];
                    in = old[2 * j + 1];
                } else {
                    in = old[2 * j];
                }
                c[2 * j] = s0 == kInf ? kInf : s0 + score0;
            }
            const int64_t p = std::min(in, old[2 * n]);
            c[2 * n] = p == kInf ? kInf : p + silScore;
            for (int64_t v : c)
                best = std::min(best, v);
        }
        return best;
    }

    // The lowest cost of a path that has finished its words: one in a
    // word's last state or its final pause.
    int64_t finished() const
    {
        int64_t best = kInf;
        for (size_t i = 0; i < m_words.size(); ++i) {
            const auto& c = m_cost[i];
            const size_t n = m_words[i].models.size();
            const bool two = m_d->statesPerModel == 2 && m_words[i].models[n - 1] != m_d->silenceHyp.model;
            best = std::min({best, c[2 * (n - 1) + (two ? 1 : 0)], c[2 * n]});
        }
        return best;
    }

private:
    LinChDecoder* m_d;
    std::vector<Word> m_words;
    std::vector<std::vector<int64_t>> m_cost;  // per word: 2 per phone, then the pause
    int64_t m_silence;
};

// Every pron the constraint starts from silence.
std::vector<Word> startable(LinChDecoder* d)
{
    std::vector<Word> words;
    Constraint* con = d->constraints[0];
    ConstraintIterator it{};
    ClassPair_InitIterator(con, &it);
    Constraint_IteratorInitFromActiveId(con, &it, kConstraintSilencePron, 0, Constraint_MakeActiveId(con, 0),
                                        kConstraintNoPron);
    ConstraintSuccessor s{};
    while (Constraint_IteratorNext(con, &it, &s) != 0) {
        EXPECT_EQ(s.score, 0);
        const uint16_t* models = nullptr;
        const int32_t n = LinChDecoder_PronModels(d, s.member, &models);
        Word w{s.member, {}};
        for (int32_t j = 0; j < n; ++j)
            w.models.push_back(models[j]);
        if (n > 0 && std::none_of(words.begin(), words.end(), [&](const Word& x) { return x.pron == s.member; }))
            words.push_back(w);
    }
    return words;
}

// Each frame a random state's mean plus small noise.
std::vector<uint8_t> noisyFrames(LinearChainFixture& f, int32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int32_t> states;
    for (int32_t i = 0; i < count; ++i)
        states.push_back(static_cast<int32_t>(rng() % 8));
    std::vector<uint8_t> frames = f.frames(states);
    for (uint8_t& b : frames)
        b = static_cast<uint8_t>(std::clamp<int32_t>(b + static_cast<int32_t>(rng() % 5) - 2, 0, 255));
    return frames;
}

// Every state's score of a frame, through the decoder's own scoring set.
std::vector<int32_t> scoresOf(LinChDecoder* d, const uint8_t* frame, int32_t index)
{
    const int16_t side = 0;
    AM_NewFrame(d->base.model, frame, &side, d->base.scoringSet, index, 1);
    std::vector<int32_t> score(8);
    for (int32_t s = 0; s < 8; ++s)
        score[s] = AM_GetStateScore(d->base.model, s);
    uint32_t crc = 0;
    AM_EndFrame(d->base.model, index, &crc);
    return score;
}

int32_t bestOf(LinChDecoder* d)
{
    int32_t best = 0, silence = 0, end = 0;
    Decoder_GetKeyScores(&d->base, &best, &silence, &end);
    return best;
}

// The audio of a differential run: frames (the model's feature bytes each)
// for the decoder set up and its startable words.
using Audio = std::function<std::vector<uint8_t>(LinearChainFixture&, LinChDecoder*, const std::vector<Word>&)>;

void runDifferential(LinearChainFixture& f, int32_t frames, uint32_t seed, LinChDecoder** used = nullptr,
                     void (*prepare)(LinChDecoder*) = nullptr, const Audio& audio = nullptr)
{
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    if (used != nullptr)
        *used = d;
    if (prepare != nullptr)
        prepare(d);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    const std::vector<Word> words = startable(d);
    ASSERT_FALSE(words.empty());
    const int32_t dim = AM_GetFeatureDim(f.model());
    const std::vector<uint8_t> data = audio ? audio(f, d, words) : noisyFrames(f, frames, seed);
    if (audio)
        frames = static_cast<int32_t>(data.size()) / dim;
    std::vector<std::vector<int32_t>> scores;
    for (int32_t t = 0; t < frames; ++t)
        scores.push_back(scoresOf(d, &data[static_cast<size_t>(t * dim)], t));
    Reference ref(d, words);
    const int32_t side = 0;
    for (int32_t t = 0; t < frames; ++t) {
        const int64_t expected = ref.step(scores[static_cast<size_t>(t)], t == 0);
        Decoder_ProcessFrame(&d->base, &data[static_cast<size_t>(t * dim)], &side);
        ASSERT_NE(d->state, kDecoderStateFailed) << "frame " << t;
        ASSERT_EQ(bestOf(d), expected) << "frame " << t;
        // Nothing the reference keeps may lie outside the thresholds.
        ASSERT_LE(d->pruneThreshold - d->bestCost, 16383);
    }
}

} // namespace

TEST_F(LinChSearchTest, TheFrameBestFollowsAViterbiRecursion)
{
    LinearChainFixture f(2, wide(), true);
    for (uint32_t seed : {1u, 2u, 3u})
        runDifferential(f, 60, seed);
}

TEST_F(LinChSearchTest, OneStateModelsFollowTheRecursionToo)
{
    LinearChainFixture f(1, wide(), true);
    runDifferential(f, 60, 7);
}

// The expanded new-word slots and the simple word-end step are the same
// search.
TEST_F(LinChSearchTest, EveryNewWordFormFollowsTheRecursion)
{
    struct Row {
        const char* name;
        Words more;
        int32_t states;
    } rows[] = {
        {"expanded", {{kBrevitParamExpandedNewWords, 1}}, 2},
        {"expanded, one state", {{kBrevitParamExpandedNewWords, 1}}, 1},
        {"simple step", {{kBrevitParamAllowPauseRequests, 1}}, 2},
        {"simple step, expanded", {{kBrevitParamAllowPauseRequests, 1}, {kBrevitParamExpandedNewWords, 1}}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(row.states, wide(row.more), true);
        LinChDecoder* d = nullptr;
        runDifferential(f, 60, 11, &d);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->expanded != 0, row.more.back().first == kBrevitParamExpandedNewWords);
        EXPECT_EQ(d->makeNewWordList == LinChDecoderNoTimes_MakeNewWordListSimple,
                  row.more.front().first == kBrevitParamAllowPauseRequests);
    }
}

namespace {

// Slots that forward to the search's own operations: the update then runs
// them through the decoder rather than in place.
int32_t forwardSequence(LinChDecoder* d, int32_t* readPos, int32_t* writePos, uint16_t pron, LinChNewWord* w)
{
    return LinChDecoderNoTimes_ProcessHypSequence(d, readPos, writePos, pron, w);
}

void forwardUpdate(LinChDecoder* d, const LinChHyp* incoming, LinChHyp* r)
{
    if (d->statesPerModel == 1)
        LinChDecoderNoTimes_UpdateHyp1(d, incoming, r);
    else
        LinChDecoderNoTimes_UpdateHyp2(d, incoming, r);
}

} // namespace

// The sequence and record updates run in place for the slots the decoder is
// made with; taken through other slots they keep the frame best the same.
TEST_F(LinChSearchTest, TheUpdatesThroughTheirSlotsFollowTheRecursion)
{
    struct Row {
        const char* name;
        void (*prepare)(LinChDecoder*);
        int32_t states;
    } rows[] = {
        {"sequence slot", [](LinChDecoder* d) { d->processHypSequence = forwardSequence; }, 2},
        {"record slot", [](LinChDecoder* d) { d->updateHyp = forwardUpdate; }, 2},
        {"record slot, one state", [](LinChDecoder* d) { d->updateHyp = forwardUpdate; }, 1},
        {"both slots",
         [](LinChDecoder* d) {
             d->processHypSequence = forwardSequence;
             d->updateHyp = forwardUpdate;
         },
         2},
    };
    // Random frames, and a word spoken between silences, whose final pause
    // leads the frames after it.
    const Audio spokenWord = [](LinearChainFixture& f, LinChDecoder* d, const std::vector<Word>& words) {
        std::vector<int32_t> states(10, d->silenceState);
        for (uint16_t m : words.front().models)
            for (int32_t s = 0; s < d->statesPerModel; ++s)
                states.insert(states.end(), 3, AM_GetModelStateIds(d->base.model, m)[s]);
        states.insert(states.end(), 20, d->silenceState);
        return f.frames(states);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(row.states, wide(), true);
        runDifferential(f, 60, 5, nullptr, row.prepare);
        runDifferential(f, 0, 0, nullptr, row.prepare, spokenWord);
    }
}

namespace {

// Frames of silence, the states of a pron's models three frames each, and
// silence again.
std::vector<uint8_t> spoken(LinearChainFixture& f, LinChDecoder* d, uint16_t pron, int32_t trailing)
{
    std::vector<int32_t> states(10, d->silenceState);
    const uint16_t* models = nullptr;
    const int32_t n = LinChDecoder_PronModels(d, pron, &models);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t s = 0; s < d->statesPerModel; ++s)
            for (int32_t k = 0; k < 3; ++k)
                states.push_back(AM_GetModelStateIds(d->base.model, models[j])[s]);
    states.insert(states.end(), static_cast<size_t>(trailing), d->silenceState);
    return f.frames(states);
}

} // namespace

TEST_F(LinChSearchTest, TheSpokenWordEndsTheUtteranceAfterItsFinalSilence)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    const uint16_t pron = 1;  // its models are no other pron's
    const std::vector<uint8_t> data = spoken(f, d, pron, 60);
    const int32_t dim = AM_GetFeatureDim(f.model());
    const int32_t side = 0;
    int32_t ended = -1;
    for (size_t t = 0; t * dim < data.size() && ended < 0; ++t)
        if (Decoder_ProcessFrame(&d->base, &data[t * static_cast<size_t>(dim)], &side) == kDecoderStateFinished)
            ended = static_cast<int32_t>(t);
    ASSERT_GT(ended, 0);
    uint32_t node = kResultGraphNone;
    int32_t score = 0;
    ResultGraph_GetBest(d->resultGraph, &node, &score);
    ASSERT_NE(node, kResultGraphNone);
    EXPECT_EQ(ResultGraph_GetNodeWord(d->resultGraph, node), pron);
    EXPECT_EQ(Decoder_UttFinish(&d->base, nullptr), 0);
    EXPECT_EQ(d->state, kDecoderStateFinishedFast);
    // The front end's question in a state other than 1 answers that state.
    for (int32_t state : {2, 5, 6}) {
        d->state = state;
        EXPECT_EQ(Decoder_FESeenFinalSilence(&d->base, 0), state);
    }
}

// The word-end step's view of the list it kept, which the frame's silence
// decision reads instead of walking the list again, is what a walk of the
// kept list finds: the lowest best off a final pause and the first of the
// cheapest final pauses, frame by frame, in every list form; and so is the
// lowest best before a final pause the state checksum covers (silence's
// cost included while silence lives on).
TEST_F(LinChSearchTest, TheKeptListsSilenceViewIsWhatAWalkOfItFinds)
{
    struct Row {
        const char* name;
        int32_t states;
        Words more;
        int32_t allowPauseStart;
    } rows[] = {
        {"two states", 2, {}, 1},
        {"one state", 1, {}, 1},
        {"expanded", 2, {{kBrevitParamExpandedNewWords, 1}}, 1},
        {"simple step", 2, {{kBrevitParamAllowPauseRequests, 1}}, 1},
        {"no starts from pauses", 2, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(row.states, wide(row.more), true);
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}, 3, 0, row.allowPauseStart), 1);
        // Two words and the silence after them: word ends and final pauses
        // of several words live together.
        std::vector<uint8_t> data = spoken(f, d, 1, 0);
        const std::vector<uint8_t> second = spoken(f, d, 2, 30);
        data.insert(data.end(), second.begin(), second.end());
        const int32_t dim = AM_GetFeatureDim(f.model());
        const int32_t side = 0;
        int32_t pauses = 0;
        for (size_t t = 0; t * dim < data.size(); ++t) {
            SCOPED_TRACE(t);
            if (Decoder_ProcessFrame(&d->base, &data[t * static_cast<size_t>(dim)], &side) != kDecoderStateRunning)
                break;
            ASSERT_EQ(d->listSeen, 1);
            int16_t nonPause = kLinChDeadCost, beforePause = kLinChDeadCost;
            const LinChHyp* finalPause = nullptr;
            const int32_t start = LinChDecoder_ListStart(d);
            for (int32_t i = start; i < start + d->hypCount - 1; ++i) {
                const LinChHyp* r = LinChDecoder_HypAt(d, i);
                const uint16_t* models = nullptr;
                const int32_t n = LinChDecoder_PronModels(d, r->pron, &models);
                if (r->phone < n)
                    beforePause = std::min(beforePause, r->best);
                if (r->phone != n)
                    nonPause = std::min(nonPause, r->best);
                else if (((r->activeIdHigh & kLinChFinalBit) != 0 || d->mode == 2) &&
                         (finalPause == nullptr || r->cost[0] < finalPause->cost[0]))
                    finalPause = r;
            }
            EXPECT_EQ(d->listNonPauseCost, nonPause);
            EXPECT_EQ(d->listFinalPause, finalPause);
            // A silence pruned in the step costed more than any record kept.
            if (d->silenceHyp.cost[0] != kLinChDeadCost) {
                EXPECT_EQ(d->bestNonPauseCost, std::min(beforePause, d->silenceHyp.cost[0]));
            } else if (beforePause != kLinChDeadCost) {
                EXPECT_EQ(d->bestNonPauseCost, beforePause);
            }
            pauses += finalPause != nullptr ? 1 : 0;
        }
        EXPECT_GT(pauses, 0);
    }
}

// The audio ends where no frame registered a finished path: one model into
// a second word, so the frame's best is that unfinished word and a tight
// word-end beam keeps the first word's final pause from being registered; or
// at the last frame of the word, so the best complete path is in the word's
// last state, which no frame registers. The best complete path still alive is
// the result, at the cost the Viterbi recursion gives it.
TEST_F(LinChSearchTest, TheBestCompletePathAliveWhenTheAudioEndsIsTheResult)
{
    struct Row {
        const char* name;
        uint32_t wordEndBeam;
        bool secondWord;
    } rows[] = {
        {"into a second word, wide beams", 16000, true},
        {"into a second word, tight word-end beam", 100, true},
        {"at the word's last frame", 16000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(2, wide({{kBrevitParamWordEndBeam, row.wordEndBeam}}), true);
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
        const std::vector<Word> words = startable(d);
        const uint16_t first = 1;
        const auto second = std::find_if(words.begin(), words.end(),
                                         [&](const Word& w) { return w.pron != first && w.models.size() > 1; });
        ASSERT_NE(second, words.end());
        std::vector<uint8_t> data = spoken(f, d, first, 0);
        if (row.secondWord) {
            std::vector<int32_t> unfinished;
            for (int32_t s = 0; s < d->statesPerModel; ++s)
                unfinished.insert(unfinished.end(), 3, AM_GetModelStateIds(d->base.model, second->models[0])[s]);
            const std::vector<uint8_t> tail = f.frames(unfinished);
            data.insert(data.end(), tail.begin(), tail.end());
        }
        const int32_t dim = AM_GetFeatureDim(f.model());
        const auto frames = static_cast<int32_t>(data.size()) / dim;
        std::vector<std::vector<int32_t>> scores;
        for (int32_t t = 0; t < frames; ++t)
            scores.push_back(scoresOf(d, &data[static_cast<size_t>(t * dim)], t));
        Reference ref(d, words);
        const int32_t side = 0;
        for (int32_t t = 0; t < frames; ++t) {
            const uint8_t* frame = &data[static_cast<size_t>(t * dim)];
            const int64_t expected = ref.step(scores[static_cast<size_t>(t)], t == 0);
            ASSERT_NE(Decoder_ProcessFrame(&d->base, frame, &side), kDecoderStateFailed) << "frame " << t;
            ASSERT_EQ(bestOf(d), expected) << "frame " << t;
        }
        if (row.secondWord) {
            ASSERT_LT(bestOf(d), ref.finished());
        }
        EXPECT_EQ(Decoder_UttFinish(&d->base, nullptr), 0);
        uint32_t node = kResultGraphNone;
        int32_t score = 0;
        ResultGraph_GetBest(d->resultGraph, &node, &score);
        ASSERT_NE(node, kResultGraphNone);
        EXPECT_EQ(ResultGraph_GetNodeWord(d->resultGraph, node), first);
        EXPECT_EQ(score, ref.finished());
    }
}

TEST_F(LinChSearchTest, AFrameWithNothingAliveScoresNothing)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    const std::vector<uint8_t> data = f.frames({0, 0});
    const int32_t side = 0;
    Decoder_ProcessFrame(&d->base, data.data(), &side);
    d->bestCost = kLinChDeadCost;  // nothing survived that frame
    Decoder_ProcessFrame(&d->base, data.data() + AM_GetFeatureDim(f.model()), &side);
    EXPECT_EQ(d->state, kDecoderStateNoHypothesis);
    EXPECT_EQ(d->frameIndex, 2);
    EXPECT_EQ(d->normaliserSum, kDecoderNoScore);
    // No more states scored than a new frame scores by itself.
    const int32_t scored = AM_GetNumScoredStates(f.model());
    const int16_t tag = 0;
    AM_NewFrame(f.model(), data.data(), &tag, d->base.scoringSet, 5, 1);
    EXPECT_EQ(scored, AM_GetNumScoredStates(f.model()));
    uint32_t crc = 0;
    AM_EndFrame(f.model(), 5, &crc);
}

TEST_F(LinChSearchTest, CostSumsPastTheDeadMarkDieInsteadOfWrapping)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    const std::vector<uint8_t> data = f.frames({0});
    const int16_t side = 0;
    AM_NewFrame(f.model(), data.data(), &side, d->base.scoringSet, 0, 1);
    const int32_t score = AM_GetStateScore(f.model(), d->silenceState);
    struct Case {
        int16_t old;
        int32_t normaliser;
        int16_t expected;
    } cases[] = {
        {100, 100, static_cast<int16_t>(score)},
        {16000, static_cast<int16_t>(score - 384), kLinChDeadCost},   // exactly 16384
        {16000, static_cast<int16_t>(score - 383), 16383},            // the last live cost
        {16383, -16000, kLinChDeadCost},                               // past 32767
    };
    for (const Case& c : cases) {
        LinChHyp r{};
        r.model = d->silenceHyp.model;
        r.cost[0] = c.old;
        r.cost[1] = kLinChDeadCost;
        d->pruneThreshold = 16383;
        d->normaliser = static_cast<int16_t>(c.normaliser);
        d->bestCost = kLinChDeadCost;
        LinChDecoderNoTimes_UpdateHyp1(d, nullptr, &r);
        EXPECT_EQ(r.cost[0], c.expected) << c.old << " " << c.normaliser;
        EXPECT_GE(d->bestCost, 0);
    }
    uint32_t crc = 0;
    AM_EndFrame(f.model(), 0, &crc);
}

TEST_F(LinChSearchTest, ThresholdsKeepEqualCostsAndOwnRefs)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    const std::vector<uint8_t> data = f.frames({0});
    const int16_t side = 0;
    AM_NewFrame(f.model(), data.data(), &side, d->base.scoringSet, 0, 1);
    d->normaliser = 0;
    d->pruneThreshold = 500;
    for (int16_t old : {500, 501}) {
        LinChHyp r{};
        r.model = d->silenceHyp.model;
        r.cost[0] = old;
        r.ref[0] = 7;
        LinChHyp in{};
        in.cost[0] = old;  // equal incoming: the state keeps its own ref
        in.ref[0] = 9;
        LinChDecoderNoTimes_UpdateHyp1(d, &in, &r);
        EXPECT_EQ(r.cost[0] == kLinChDeadCost, old == 501) << old;
        EXPECT_EQ(r.ref[0], 7);
    }
    uint32_t crc = 0;
    AM_EndFrame(f.model(), 0, &crc);
}

TEST_F(LinChSearchTest, EndOfUtteranceQueriesOutsideTheirModes)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    // No final node: the utterance fails.
    EXPECT_EQ(Decoder_UttFinish(&d->base, nullptr), 0);
    EXPECT_EQ(d->state, kDecoderStateFailed);
    // Mode 2 reports no constraint costs and leaves the arrays alone.
    d->mode = 2;
    int32_t garbage[2] = {5, 5}, other[2] = {6, 6}, silence = 7;
    EXPECT_EQ(LinChDecoderNoTimes_GetBestConstraintScores(&d->base, 2, garbage, other, &silence), 0);
    EXPECT_EQ(garbage[0], 5);
    EXPECT_EQ(other[1], 6);
    EXPECT_EQ(silence, 7);
    // Nothing flagged alive and a dead silence: no extension, no extra frames.
    d->mode = 3;
    d->silenceHyp.cost[0] = kLinChDeadCost;
    const uint8_t flags[1] = {0};
    EXPECT_EQ(LinChDecoderNoTimes_ExtendFinalSilence(&d->base, 0, flags, 5, 1000), 0);
}

namespace {

// Continuous search sizes its space from the base cap (within 1..65533),
// not from a constraint.
Words continuous() { return {{kBrevitParamRescoreCapacity, 1024}, {kBrevitParamDecoderOut2, 65533}}; }

// Continuous search hears only the words offered for a frame: prons 1 and 2
// at every frame of the utterance.
void offerAtEveryFrame(LinChDecoder* d, size_t frames)
{
    for (size_t t = 0; t < frames; ++t)
        for (int16_t pron : {1, 2})
            LinChDecoder_AddRescorePair(&d->base, pron, static_cast<int16_t>(t));
}

bool start(LinearChainFixture& f, LinChDecoder* d, Constraint* whole, int32_t mode, size_t frames)
{
    if (mode == 2) {
        if (f.uttInit(d, {}, 2) != 1)
            return false;
        offerAtEveryFrame(d, frames);
        return true;
    }
    return f.uttInit(d, {whole}, mode) == 1;
}

} // namespace

TEST_F(LinChSearchTest, ASecondUtteranceAllocatesNothingPerFrame)
{
    struct Row {
        const char* name;
        Words more;
        int32_t mode;
    } rows[] = {
        {"plain", {}, 3},
        {"expanded", {{kBrevitParamExpandedNewWords, 1}}, 3},
        {"simple step", {{kBrevitParamAllowPauseRequests, 1}}, 3},
        {"continuous with rescoring words", continuous(), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(2, wide(row.more), true);
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        Constraint* whole = f.wholeVocabulary();
        const int32_t dim = AM_GetFeatureDim(f.model());
        const int32_t side = 0;
        for (int32_t utterance = 0; utterance < 2; ++utterance) {
            SCOPED_TRACE(utterance);
            ASSERT_TRUE(start(f, d, whole, row.mode, 200));
            const std::vector<uint8_t> data = spoken(f, d, 1, 0);
            const std::vector<uint8_t> tail = spoken(f, d, 1, 200 - static_cast<int32_t>(data.size()) / dim);
            ASSERT_EQ(tail.size(), 200u * static_cast<size_t>(dim));
            uint64_t calls = 0;
            for (size_t t = 0; t < 200; ++t) {
                const uint64_t before = m_allocator.calls();
                Decoder_ProcessFrame(&d->base, &tail[t * static_cast<size_t>(dim)], &side);
                calls += m_allocator.calls() - before;
                ASSERT_NE(d->state, kDecoderStateFailed) << t;
            }
            if (utterance == 1) {
                EXPECT_EQ(calls, 0u);
            }
        }
    }
}

TEST_F(LinChSearchTest, ContinuousSearchEndsInTheWordOfferedAtItsFrames)
{
    LinearChainFixture f(2, wide(continuous()), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    const std::vector<uint8_t> data = spoken(f, d, 1, 60);
    const auto dim = static_cast<size_t>(AM_GetFeatureDim(f.model()));
    offerAtEveryFrame(d, data.size() / dim);
    const int32_t side = 0;
    for (size_t t = 0; t * dim < data.size(); ++t) {
        Decoder_ProcessFrame(&d->base, &data[t * dim], &side);
        ASSERT_NE(d->state, kDecoderStateFailed) << t;
    }
    uint32_t node = kResultGraphNone;
    int32_t score = 0;
    ResultGraph_GetBest(d->resultGraph, &node, &score);
    ASSERT_NE(node, kResultGraphNone);
    EXPECT_EQ(ResultGraph_GetNodeWord(d->resultGraph, node), 1);
    // Continuous search keeps its end state.
    EXPECT_EQ(d->state, kDecoderStateFinished);
    Decoder_UttFinish(&d->base, nullptr);
    EXPECT_EQ(d->state, kDecoderStateFinished);
}

TEST_F(LinChSearchTest, HistogramPruningKeepsTheCapButAlwaysTheBestBin)
{
    struct Row {
        std::map<int32_t, uint16_t> bins;
        int32_t cap, hypCount;
        int16_t expected;
    } rows[] = {
        {{{10, 2}, {11, 1}, {12, 2}, {13, 1}}, 3, 7, 11},  // bin 12 overflows the cap
        {{{10, 5}, {11, 1}}, 3, 7, 10},                    // the best bin survives
        {{{10, 2}, {11, 1}}, 3, 4, 40},                    // within the cap: the beam alone
        {{{10, 1}}, 3, 3, 40},                             // not above the cap: no histogram
    };
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    ASSERT_NE(d->costHistogram, nullptr);
    ASSERT_GT(d->costHistogram->numBins, 50);
    for (const Row& row : rows) {
        Histogram_Clear(d->costHistogram);
        for (const auto& [bin, count] : row.bins) {
            d->costHistogram->bins[bin] = count;
            d->costHistogram->count += count;
        }
        d->bestCost = 10;
        d->beam = 30;
        d->hypCap = row.cap;
        d->hypCount = row.hypCount;
        d->mode = 2;  // no silence-frame lowering
        EXPECT_EQ(LinChDecoderNoTimes_GetPruneThreshold(d), row.expected) << row.cap << " " << row.hypCount;
    }
    d->hypCount = 1;
}

TEST_F(LinChSearchTest, AWordStartWithoutRoomFailsAndWritesNothing)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    LinChNewWord w{};
    w.cost = 0;
    w.ref = -1;
    for (int32_t gap : {3, 2}) {
        d->state = kDecoderStateRunning;
        const int32_t readPos = 10;
        int32_t writePos = readPos - gap;
        LinChHyp* at = LinChDecoder_HypAt(d, writePos);
        at->pron = 4321;
        LinChDecoderNoTimes_StartWord(d, 1, &w, 0, readPos, &writePos);
        EXPECT_EQ(d->state == kDecoderStateFailed, gap == 2) << gap;
        EXPECT_EQ(writePos, readPos - gap + (gap == 3 ? 1 : 0)) << gap;
        EXPECT_EQ(at->pron == 4321, gap == 2) << gap;
    }
}

namespace {

// What a sequence update leaves: the records written from its write
// position, how far it read, what it answered and the decoder's frame best,
// word-end best and histogram.
struct SequenceRun {
    std::vector<LinChHyp> written;
    int32_t read;
    int32_t used;
    int32_t state;
    int16_t best;
    uint16_t bestPron;
    int16_t bestWordEnd;
    std::vector<uint16_t> bins;
    int32_t binCount;
};

bool sameRecord(const LinChHyp& a, const LinChHyp& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

struct SequenceProbe {
    std::vector<int32_t> gaps;  // write positions below the reads to try
    int32_t walks = 0;          // sequences of more than one record
    int32_t failed = 0;         // walks the room stopped
    int32_t differed = 0;       // walks with room that answered otherwise
    int32_t clobbered = 0;      // stopped walks that wrote into the reads
};
SequenceProbe* gProbe = nullptr;

// One walk from the positions given, on a copy of the page space that is
// put back afterwards.
SequenceRun walkOnce(LinChDecoder* d, int32_t readPos, int32_t writePos, uint16_t pron, LinChNewWord* w)
{
    const int32_t total = kLinChPageRecords * d->hypPageCount;
    std::vector<LinChHyp> pages(static_cast<size_t>(total));
    for (int32_t i = 0; i < total; ++i)
        pages[static_cast<size_t>(i)] = *LinChDecoder_HypAt(d, i);
    const int16_t best = d->bestCost, wordEnd = d->bestWordEndCost;
    const uint16_t bestPron = d->bestPron, bestModel = d->bestModel;
    const int32_t state = d->state;
    Histogram* h = d->wordEndHistogram;
    const std::vector<uint16_t> bins = h != nullptr ? std::vector<uint16_t>(h->bins, h->bins + h->numBins + 1)
                                                    : std::vector<uint16_t>{};
    const int32_t binCount = h != nullptr ? h->count : 0;

    SequenceRun run{};
    const int32_t read0 = readPos, write0 = writePos;
    run.used = LinChDecoderNoTimes_ProcessHypSequence(d, &readPos, &writePos, pron, w);
    for (int32_t i = write0; i < writePos; ++i)
        run.written.push_back(*LinChDecoder_HypAt(d, i));
    run.read = readPos - read0;
    run.state = d->state;
    run.best = d->bestCost;
    run.bestPron = d->bestPron;
    run.bestWordEnd = d->bestWordEndCost;
    if (h != nullptr) {
        run.bins.assign(h->bins, h->bins + h->numBins + 1);
        run.binCount = h->count;
    }
    // A stopped walk writes nothing the reads had not passed.
    if (run.state == kDecoderStateFailed)
        for (int32_t i = readPos - 2; i < total; ++i)
            if (!sameRecord(*LinChDecoder_HypAt(d, i), pages[static_cast<size_t>(i)]))
                ++gProbe->clobbered;

    for (int32_t i = 0; i < total; ++i)
        *LinChDecoder_HypAt(d, i) = pages[static_cast<size_t>(i)];
    d->bestCost = best;
    d->bestWordEndCost = wordEnd;
    d->bestPron = bestPron;
    d->bestModel = bestModel;
    d->state = state;
    if (h != nullptr) {
        std::copy(bins.begin(), bins.end(), h->bins);
        h->count = binCount;
    }
    return run;
}

// The merge's own walk, first tried from write positions close below the
// reads (where every write asks for room) against the walk with the room
// the merge reserved.
int32_t probedSequence(LinChDecoder* d, int32_t* readPos, int32_t* writePos, uint16_t pron, LinChNewWord* w)
{
    const SequenceRun roomy = walkOnce(d, *readPos, *writePos, pron, w);
    if (roomy.read > 1)
        ++gProbe->walks;
    for (int32_t gap : gProbe->gaps) {
        if (*readPos - gap < *writePos)
            continue;
        const SequenceRun close = walkOnce(d, *readPos, *readPos - gap, pron, w);
        if (close.state == kDecoderStateFailed) {
            ++gProbe->failed;
            // It stopped at the first write that would have come within
            // two records of the reads, having written what the roomy walk
            // wrote first.
            const size_t writes = close.written.size();
            if (gap - static_cast<int32_t>(writes) + close.read > 2 || writes > roomy.written.size() ||
                !std::equal(close.written.begin(), close.written.end(), roomy.written.begin(), sameRecord))
                ++gProbe->differed;
            continue;
        }
        if (close.written.size() != roomy.written.size() ||
            !std::equal(close.written.begin(), close.written.end(), roomy.written.begin(), sameRecord) ||
            close.read != roomy.read || close.used != roomy.used ||
            close.best != roomy.best || close.bestPron != roomy.bestPron || close.bestWordEnd != roomy.bestWordEnd ||
            close.bins != roomy.bins || close.binCount != roomy.binCount)
            ++gProbe->differed;
    }
    return LinChDecoderNoTimes_ProcessHypSequence(d, readPos, writePos, pron, w);
}

} // namespace

// The sequence update asks for room once when the merge's reserved room
// covers the whole walk; from a write position close below the reads it asks
// at every write. Both walks write the same records and the same frame best,
// and the close one stops where a write would reach the reads.
TEST_F(LinChSearchTest, ASequenceWalkedCloseBelowTheReadsWritesWhatARoomyOneDoes)
{
    struct Row {
        const char* name;
        int32_t states;
    } rows[] = {{"two states", 2}, {"one state", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinearChainFixture f(row.states, wide(), true);
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
        SequenceProbe probe;
        for (int32_t gap = 0; gap <= 16; ++gap)
            probe.gaps.push_back(gap);
        gProbe = &probe;
        d->processHypSequence = probedSequence;
        std::vector<uint8_t> data = spoken(f, d, 1, 0);
        const std::vector<uint8_t> second = spoken(f, d, 2, 10);
        data.insert(data.end(), second.begin(), second.end());
        const int32_t dim = AM_GetFeatureDim(f.model());
        const int32_t side = 0;
        for (size_t t = 0; t * dim < data.size(); ++t)
            if (Decoder_ProcessFrame(&d->base, &data[t * static_cast<size_t>(dim)], &side) != kDecoderStateRunning)
                break;
        gProbe = nullptr;
        EXPECT_EQ(probe.differed, 0);
        EXPECT_EQ(probe.clobbered, 0);
        // Walks of several records, some stopped by the room and some not.
        EXPECT_GT(probe.walks, 0);
        EXPECT_GT(probe.failed, 0);
    }
}

TEST_F(LinChSearchTest, ModeElevenStopsWhenSilenceFallsTooFarBehind)
{
    LinearChainFixture f(2, wide({{kBrevitParamMode11, 1}}), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}, 11), 1);
    const std::vector<uint8_t> data = spoken(f, d, 1, 0);
    const int32_t dim = AM_GetFeatureDim(f.model());
    const int32_t side = 0;
    bool sawSix = false;
    for (size_t t = 0; t * dim < data.size() && !sawSix; ++t) {
        Decoder_ProcessFrame(&d->base, &data[t * static_cast<size_t>(dim)], &side);
        if (d->state == 6) {
            sawSix = true;
            EXPECT_GT(int32_t{d->silenceHyp.cost[0]} - d->bestCost, 1);
        }
    }
    EXPECT_TRUE(sawSix);
}

namespace {

// The whole-vocabulary position of pron from silence, with its final flag.
void positionOf(LinChDecoder* d, uint16_t pron, uint32_t* low, uint32_t* high)
{
    Constraint* con = d->constraints[0];
    ConstraintIterator it{};
    ClassPair_InitIterator(con, &it);
    Constraint_IteratorInitFromActiveId(con, &it, kConstraintSilencePron, 0, Constraint_MakeActiveId(con, 0),
                                        kConstraintNoPron);
    ConstraintSuccessor s{};
    while (Constraint_IteratorNext(con, &it, &s) != 0)
        if (s.member == pron) {
            *low = ActiveId_Low(s.next);
            *high = ActiveId_High(s.next) | (s.final != 0 ? kLinChFinalBit : 0u);
            return;
        }
    ADD_FAILURE() << "pron " << pron << " does not start";
}

// A record of pron 1 ending in this frame: on its last phone, or its pause.
LinChHyp wordEndRecord(LinChDecoder* d, bool pause, int16_t cost)
{
    const uint16_t* models = nullptr;
    const int32_t n = LinChDecoder_PronModels(d, 1, &models);
    LinChHyp r{};
    r.pron = 1;
    r.phone = static_cast<uint8_t>(pause ? n : n - 1);
    r.model = pause ? d->silenceHyp.model : models[n - 1];
    r.cost[0] = r.cost[1] = r.best = cost;
    r.ref[0] = r.ref[1] = -1;
    positionOf(d, 1, &r.activeIdLow, &r.activeIdHigh);
    return r;
}

// The word-end step over the given records as the update leaves them (at the
// bottom of the page space), best cost 0, the threshold at 1000 and silence
// dead (it starts nothing).
void wordEndStep(LinChDecoder* d, const std::vector<LinChHyp>& records)
{
    for (size_t i = 0; i < records.size(); ++i)
        *LinChDecoder_HypAt(d, static_cast<int32_t>(i)) = records[i];
    LinChHyp* end = LinChDecoder_HypAt(d, static_cast<int32_t>(records.size()));
    *end = LinChHyp{};
    end->pron = kLinChNoPron;
    end->activeIdLow = kLinChEndLow;
    end->activeIdHigh = kLinChEndHigh;
    d->hypCount = static_cast<int32_t>(records.size()) + 1;
    d->bestCost = 0;
    d->bestWordEndCost = 0;
    d->beam = 1000;
    d->silenceHyp.cost[0] = d->silenceHyp.best = kLinChDeadCost;
    d->makeNewWordList(d);
}

} // namespace

TEST_F(LinChSearchTest, WordEndsMakeNodesAndNewWordsWithinTheirLimits)
{
    struct Row {
        const char* name;
        int16_t newWordBeam, wordPenalty, cost;
        bool pause;
        int32_t allowPause, onlyPause;
        bool node, starts;
    } rows[] = {
        {"at the word-end limit", 100, 0, 100, false, 1, 0, true, true},
        {"one above the word-end limit", 100, 0, 101, false, 1, 0, false, false},
        {"a new word at the threshold", 16000, 500, 500, false, 1, 0, true, true},
        {"a new word one above the threshold", 16000, 501, 500, false, 1, 0, true, false},
        {"a pause end, pauses allowed", 16000, 0, 10, true, 1, 0, true, true},
        {"a pause end, pauses not allowed", 16000, 0, 10, true, 0, 0, true, false},
        {"a last phone, only pauses", 16000, 0, 10, false, 1, 1, true, false},
        {"a pause end, only pauses", 16000, 0, 10, true, 1, 1, true, true},
        {"only pauses, none allowed: a last phone", 16000, 0, 10, false, 0, 1, true, false},
        {"only pauses, none allowed: a pause end", 16000, 0, 10, true, 0, 1, true, false},
    };
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    Constraint* whole = f.wholeVocabulary();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(f.uttInit(d, {whole}, 3, 0, row.allowPause, row.onlyPause), 1);
        ASSERT_EQ(d->makeNewWordList, LinChDecoderNoTimes_MakeNewWordList);
        d->newWordBeam = row.newWordBeam;
        d->wordEndBeam = 16000;
        d->wordPenalty = row.wordPenalty;
        const int32_t nodes = d->resultGraph->count;
        wordEndStep(d, {wordEndRecord(d, row.pause, row.cost)});
        ASSERT_EQ(d->pruneThreshold, 1000);
        EXPECT_NE(d->state, kDecoderStateFailed);
        EXPECT_EQ(d->resultGraph->count > nodes, row.node);
        EXPECT_EQ(d->newWordCount > 0, row.starts);
        // The record itself survives within the threshold either way.
        EXPECT_EQ(d->hypCount, 2);
    }
}

// A graph full at its planned size grows for the word end instead of ending
// the utterance with nothing heard.
TEST_F(LinChSearchTest, AFullResultGraphGrowsInTheWordEndStep)
{
    LinearChainFixture f(2, wide({{kBrevitParamResultGraphSize, 1024}}), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    d->newWordBeam = 16000;
    // Every node the planned graph may hold is in use.
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_NE(ResultGraph_AddNode(d->resultGraph, kResultGraphNone, 2, i, 0, 0, 0, 0), kResultGraphNone);
    wordEndStep(d, {wordEndRecord(d, false, 10)});
    EXPECT_NE(d->state, kDecoderStateFailed);
    EXPECT_EQ(d->resultGraph->count, 1025);
    EXPECT_GE(d->newWordCount, 1);
}

TEST_F(LinChSearchTest, AContinuousSlotKeepsItsWordOnAnEqualOffer)
{
    LinearChainFixture f(2, wide(continuous()), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {}, 2), 1);
    struct Row {
        int32_t offer;
        int16_t cost;
        int32_t ref;
    } rows[] = {{101, 100, 5}, {100, 100, 5}, {99, 99, 9}};
    for (const Row& row : rows) {
        LinChNewWord* slot = LinChDecoder_NewWordAt(d, 0);
        slot->pron = 1;
        slot->cost = 100;
        slot->ref = 5;
        d->newWordCount = 1;
        LinChDecoderNoTimes_NewWordContinuousSlots(d, row.offer, 2, 0, 0, 9);
        EXPECT_EQ(slot->cost, row.cost) << row.offer;
        EXPECT_EQ(slot->ref, row.ref) << row.offer;
    }
}

TEST_F(LinChSearchTest, FrameSkippingHearsEverySecondFrame)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* skipping = f.decoder();
    LinChDecoder* every = f.decoder();
    ASSERT_NE(skipping, nullptr);
    ASSERT_NE(every, nullptr);
    Constraint* whole = f.wholeVocabulary();
    ASSERT_EQ(f.uttInit(skipping, {whole}), 1);
    ASSERT_EQ(f.uttInit(every, {whole}), 1);
    const int32_t dim = AM_GetFeatureDim(f.model());
    const std::vector<uint8_t> data = noisyFrames(f, 40, 5);
    const int32_t side = 0;
    for (int32_t t = 0; t < 40; ++t) {
        const uint8_t* frame = &data[static_cast<size_t>(t * dim)];
        const int32_t bestBefore = bestOf(skipping);
        f.set(kBrevitParamFrameSkipping, 1);
        Decoder_ProcessFrame(&skipping->base, frame, &side);
        f.set(kBrevitParamFrameSkipping, 0);
        if (t % 2 == 1) {
            EXPECT_EQ(bestOf(skipping), bestBefore) << t;
            continue;
        }
        Decoder_ProcessFrame(&every->base, frame, &side);
        ASSERT_EQ(skipping->frameIndex, every->frameIndex) << t;
        ASSERT_EQ(bestOf(skipping), bestOf(every)) << t;
    }
    EXPECT_EQ(skipping->frameIndex, 20);
}

TEST_F(LinChSearchTest, ARepeatedFrameIsScoredFromTheStoredCopy)
{
    // Threshold 32767: no frame differs, each is heard as the first one;
    // -1: every frame differs and is heard as it is.
    for (uint32_t threshold : {32767u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(threshold);
        LinearChainFixture f(2, wide(), true);
        LinChDecoder* repeating = f.decoder();
        LinChDecoder* plain = f.decoder();
        ASSERT_NE(repeating, nullptr);
        ASSERT_NE(plain, nullptr);
        Constraint* whole = f.wholeVocabulary();
        ASSERT_EQ(f.uttInit(repeating, {whole}), 1);
        ASSERT_EQ(f.uttInit(plain, {whole}), 1);
        const int32_t dim = AM_GetFeatureDim(f.model());
        const std::vector<uint8_t> data = noisyFrames(f, 30, 9);
        const int32_t side = 0;
        for (int32_t t = 0; t < 30; ++t) {
            const uint8_t* frame = &data[static_cast<size_t>(t * dim)];
            f.set(kBrevitParamKeepPreviousFrame, 1);
            f.set(kBrevitParamFrameRepetition, 1);
            f.set(kBrevitParamFrameRepetitionDistance, threshold);
            Decoder_ProcessFrame(&repeating->base, frame, &side);
            f.set(kBrevitParamKeepPreviousFrame, 0);
            f.set(kBrevitParamFrameRepetition, 0);
            Decoder_ProcessFrame(&plain->base, threshold == 32767u ? data.data() : frame, &side);
            ASSERT_EQ(bestOf(repeating), bestOf(plain)) << t;
        }
    }
}

TEST_F(LinChSearchTest, ASilenceFrameTightensTheThresholdInModeThree)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    AM* am = f.model();
    // A filler far from silence: a frame on the silence mean is silent, one
    // on the filler's own mean is not.
    const AM saved = *am;
    am->hasFiller = 1;
    am->fillerScoring = 1;
    am->fillerStateId = 5;
    f.set(kBrevitParamSpeechSilenceMargin, 0);
    struct Row {
        const char* name;
        uint32_t tightening;
        int32_t frameState, mode;
        int16_t silence, expected;
    } rows[] = {
        {"off", 0, 0, 3, 10, 40},
        {"on a silence frame", 5, 0, 3, 10, 35},
        {"never below the best", 100, 0, 3, 10, 10},
        {"silence is not the best", 5, 0, 3, 11, 40},
        {"a frame of speech", 5, 5, 3, 10, 40},
        {"not in mode 11", 5, 0, 11, 10, 40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> frame = f.frames({row.frameState});
        const int16_t side = 0;
        AM_NewFrame(am, frame.data(), &side, d->base.scoringSet, 0, 1);
        EXPECT_EQ(AM_IsSilenceFrame(am) != 0, row.frameState == 0);
        f.set(kBrevitParamSilenceEndMode3, row.tightening);
        d->mode = row.mode;
        d->bestCost = 10;
        d->beam = 30;
        d->silenceHyp.cost[0] = row.silence;
        EXPECT_EQ(LinChDecoderNoTimes_GetPruneThreshold(d), row.expected);
        uint32_t crc = 0;
        AM_EndFrame(am, 0, &crc);
    }
    am->hasFiller = saved.hasFiller;
    am->fillerScoring = saved.fillerScoring;
    am->fillerStateId = saved.fillerStateId;
}

namespace {

// Calls of the model's state scorer per (frame, state), through the one the
// decoder's scoring set installed.
std::map<std::pair<int32_t, int32_t>, int32_t> gScored;
AMStateKernel gScorer = nullptr;

int32_t countingScorer(AM* am, int32_t state)
{
    ++gScored[{am->frameIndex, state}];
    return gScorer(am, state);
}

} // namespace

TEST_F(LinChSearchTest, EachStateIsScoredOnceAFrame)
{
    for (int32_t statesPerModel : {1, 2}) {
        LinearChainFixture f(statesPerModel, wide(), true);
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
        gScored.clear();
        gScorer = d->base.scoringSet->cachedScorer;
        ASSERT_NE(gScorer, nullptr);
        d->base.scoringSet->cachedScorer = countingScorer;
        const int32_t dim = AM_GetFeatureDim(f.model());
        const std::vector<uint8_t> data = noisyFrames(f, 40, 11);
        const int32_t side = 0;
        for (int32_t t = 0; t < 40; ++t)
            Decoder_ProcessFrame(&d->base, &data[static_cast<size_t>(t * dim)], &side);
        d->base.scoringSet->cachedScorer = gScorer;
        ASSERT_FALSE(gScored.empty());
        for (const auto& [at, calls] : gScored)
            ASSERT_EQ(calls, 1) << statesPerModel << " states: frame " << at.first << ", state " << at.second;
    }
}

// The decoder's pron table gives every pron's phone models as the pron
// cache does, met once or again, in this utterance or the next; its entries
// are written in the order the prons are met, so a pass that meets few of a
// large vocabulary's prons leaves the rest of the table untouched.
TEST_F(LinChSearchTest, ThePronTableAnswersAsTheCacheAndWritesOnlyTheEntriesMet)
{
    LinearChainFixture f(2, wide(), true);
    LinChDecoder* d = f.decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}), 1);
    ASSERT_GT(d->pronInfoCapacity, 2);
    const auto prons = static_cast<uint16_t>(d->pronInfoCapacity);
    std::mt19937 rng(7);
    for (int utterance = 0; utterance < 3; ++utterance) {
        ASSERT_EQ(LinChDecoder_ReservePronInfo(d), 1);
        // Entries no pron has taken keep what the allocation left there.
        std::memset(static_cast<void*>(d->pronInfo), 0xA5, sizeof(LinChPronInfo) * prons);
        std::vector<uint16_t> asked;
        for (int k = 0; k < 3 * prons; ++k)
            asked.push_back(static_cast<uint16_t>(rng() % (prons / 2 + 1)));
        for (const uint16_t pron : asked) {
            const uint16_t* models = nullptr;
            const int32_t n = LinChDecoder_PronModels(d, pron, &models);
            const uint16_t* expected = nullptr;
            int32_t length = 0;
            const int32_t m = PronCache_GetPronInfo(d->pronCache, pron, nullptr, &expected, &length);
            ASSERT_EQ(n, m > 0 ? m : length) << "pron " << pron;
            if (n > 0 && models != nullptr && expected != nullptr) {
                ASSERT_TRUE(std::equal(models, models + n, expected)) << "pron " << pron;
            }
        }
        const int32_t met = d->pronInfoFilledCount;
        ASSERT_GT(met, 0);
        std::vector<uint8_t> untouched(sizeof(LinChPronInfo), 0xA5);
        for (int32_t i = met; i < prons; ++i)
            ASSERT_EQ(std::memcmp(&d->pronInfo[i], untouched.data(), untouched.size()), 0) << "entry " << i;
        for (int32_t i = 0; i < met; ++i)
            ASSERT_EQ(d->pronInfoSlot[d->pronInfoFilled[i]], i);
    }
}
