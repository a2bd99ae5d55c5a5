// The linear-chain decoder's end-pointer with the phrase-end silence
// decision (word 271): a word's final pause against a word that follows it.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/result_graph.h"
#include "tests/support/linear_chain_fixture.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kTrailing = 5;  // frames of silence that end the utterance

class LinChEndPointerTest : public DecoderTest {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

std::vector<int32_t> statesOf(LinChDecoder* d, uint16_t pron, int32_t perState)
{
    std::vector<int32_t> states;
    const uint16_t* models = nullptr;
    const int32_t n = LinChDecoder_PronModels(d, pron, &models);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t s = 0; s < d->statesPerModel; ++s)
            states.insert(states.end(), static_cast<size_t>(perState), AM_GetModelStateIds(d->base.model, models[j])[s]);
    return states;
}

// What the frames of a state list gain on the silence state, summed.
int64_t gainOnSilence(LinearChainFixture& f, LinChDecoder* d, const std::vector<int32_t>& states)
{
    int64_t gain = 0;
    const int16_t side = 0;
    for (int32_t s : states) {
        const std::vector<uint8_t> frame = f.frames({s});
        AM_NewFrame(d->base.model, frame.data(), &side, d->base.scoringSet, 0, 1);
        gain += AM_GetStateScore(d->base.model, d->silenceState) - AM_GetStateScore(d->base.model, s);
        uint32_t crc = 0;
        AM_EndFrame(d->base.model, 0, &crc);
    }
    return gain;
}

} // namespace

// "call" then a name, the name's start paying a word penalty larger than
// what its first frames gain on silence but smaller than all of it gains:
// "call" + pause leads through the trailing-silence window although the
// name then wins. Weighed without the penalty it paid, the name keeps the
// utterance going to its own end. After a later word, or where words may
// start from a pause, the decision is the plain one, and the end comes
// inside the name.
TEST_F(LinChEndPointerTest, ANextWordKeepsThePhraseGoingThoughItPaidTheWordPenalty)
{
    struct Row {
        const char* name;
        int32_t allowPauseStart;
        bool leadingWord;  // a word before "call"
        bool heardWhole;
    } rows[] = {
        {"words start at word ends", 0, false, true},
        {"after a later word", 0, true, false},
        {"words may start from a pause", 1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::pair<int, uint32_t>> words = {
            {kBrevitParamBaseBeamLevel, 16000},  {kBrevitParamBeamLevel1, 16000},
            {kBrevitParamPruneOffset, 16000},    {kBrevitParamNewWordBeam, 16000},
            {kBrevitParamWordEndBeam, 16000},    {kBrevitParamWordInsertionCost, 50},
            {kBrevitParamDecoderOut2, 100000},   {kBrevitParamWordEndCap, 100000},
            {kBrevitParamSilenceDecision, 1},    {kBrevitParamMinTrailingSilence, kTrailing * 10},
            {kBrevitParamEndPointerValue1, 30},  {kBrevitParamSecondEndPointer, 300}};
        LinearChainFixture f(2, words, true);
        const uint16_t first = 1;  // its models are no other pron's
        const uint16_t second = 2;
        // The penalty from the model's own scores, through a decoder set up
        // with the default one.
        LinChDecoder* scorer = f.decoder();
        ASSERT_NE(scorer, nullptr);
        ASSERT_EQ(f.uttInit(scorer, {f.wholeVocabulary()}), 1);
        const std::vector<int32_t> name = statesOf(scorer, second, 3);
        const int64_t gain = gainOnSilence(f, scorer, name);
        const int64_t early =
            gainOnSilence(f, scorer, std::vector<int32_t>(name.begin(), name.begin() + kTrailing + 1));
        const int64_t penalty = (gain + early) / 2;
        ASSERT_LT(early + 20, penalty);  // the early frames do not pay it back
        ASSERT_LT(penalty + 20, gain);   // the whole name does
        f.set(kBrevitParamGraphWordPenalty, static_cast<uint32_t>(penalty));
        LinChDecoder* d = f.decoder();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(f.uttInit(d, {f.wholeVocabulary()}, 3, 0, row.allowPauseStart), 1);
        std::vector<int32_t> states(10, d->silenceState);
        if (row.leadingWord) {
            const std::vector<int32_t> before = statesOf(d, second, 3);
            states.insert(states.end(), before.begin(), before.end());
        }
        const std::vector<int32_t> call = statesOf(d, first, 3);
        states.insert(states.end(), call.begin(), call.end());
        const auto nameStart = static_cast<int32_t>(states.size());
        states.insert(states.end(), name.begin(), name.end());
        const auto nameEnd = static_cast<int32_t>(states.size());
        states.insert(states.end(), 30, d->silenceState);
        const std::vector<uint8_t> data = f.frames(states);
        const int32_t dim = AM_GetFeatureDim(f.model());
        const int32_t side = 0;
        int32_t ended = -1;
        for (int32_t t = 0; t < static_cast<int32_t>(states.size()) && ended < 0; ++t)
            if (Decoder_ProcessFrame(&d->base, &data[static_cast<size_t>(t * dim)], &side) == kDecoderStateFinished)
                ended = t;
        ASSERT_GT(ended, nameStart);
        if (!row.heardWhole) {
            EXPECT_LT(ended, nameEnd);
            continue;
        }
        EXPECT_GE(ended, nameEnd + kTrailing - 1);
        uint32_t node = kResultGraphNone;
        int32_t score = 0;
        ResultGraph_GetBest(d->resultGraph, &node, &score);
        ASSERT_NE(node, kResultGraphNone);
        EXPECT_EQ(ResultGraph_GetNodeWord(d->resultGraph, node), second);
        const uint32_t parent = ResultGraph_Node(d->resultGraph, node)->parent;
        ASSERT_NE(parent, kResultGraphNone);
        EXPECT_EQ(ResultGraph_GetNodeWord(d->resultGraph, parent), first);
    }
}
