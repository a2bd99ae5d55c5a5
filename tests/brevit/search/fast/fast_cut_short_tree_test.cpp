// A tree whose paths stop once each pron is told apart from its neighbours
// (a depth limit) is searched through the pron cache: its word ends run on
// through the rest of each pron, so it recognises exactly as the tree that
// spells every pron out.
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/fast_decoder.h"
#include "tests/brevit/search/decoder/decoder_test.h"
#include "tests/support/linear_chain_fixture.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

using linear_chain_fixture::fastPreset;

class FastCutShortTreeTest : public DecoderTest {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

// The fixture's active prons: "call", "New York" and the three of "river".
const uint16_t kProns[] = {0, 1, 2, 3, 4};

// A tree over every active pron, built with full depth and depth limit as
// the given parameter words.
LexTree* treeWithDepth(LinearChainFixture& f, uint32_t fullDepth, uint32_t maxDepth)
{
    f.set(663, fullDepth);
    f.set(662, maxDepth);
    LexTree* tree = LexTree_CreateEmpty();
    EXPECT_EQ(LexTree_BuildFromProns(tree, kProns, 5, f.voc(), f.model(), nullptr, 0, 0, 0, nullptr), 1);
    return tree;
}

// Silence, each state of the pron's whole phone string two or three times,
// silence; each feature moved by at most one.
std::vector<uint8_t> spoken(LinearChainFixture& f, int32_t statesPerModel, uint16_t pron, std::mt19937& rng)
{
    uint16_t phonemes[64] = {};
    const int32_t n = Voc_GetRecogPronunciation(f.voc(), pron, phonemes);
    std::vector<uint16_t> models(static_cast<size_t>(std::max(n, 0)));
    AM_ConvertPhonemesToTriphoneIds(f.model(), phonemes, n, models.data(), 0, 0);
    const int32_t silence = AM_GetSilenceStateId(f.model());
    std::vector<int32_t> states(3, silence);
    for (uint16_t m : models) {
        const uint16_t* s = AM_GetModelStateIds(f.model(), m);
        for (int32_t k = 0; k < statesPerModel; ++k)
            states.insert(states.end(), 2 + rng() % 2, s[k]);
    }
    states.insert(states.end(), 4, silence);
    std::vector<uint8_t> frames = f.frames(states);
    for (uint8_t& b : frames)
        b = static_cast<uint8_t>(std::clamp(static_cast<int>(b) + static_cast<int>(rng() % 3) - 1, 0, 255));
    return frames;
}

// (score, word) of every choice.
std::vector<std::pair<int32_t, uint32_t>> choices(LinearChainFixture& f, Decoder* d, const std::vector<uint8_t>& frames)
{
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    const size_t dim = static_cast<size_t>(AM_GetFeatureDim(f.model()));
    for (size_t i = 0; i + dim <= frames.size(); i += dim)
        Decoder_ProcessFrame(d, frames.data() + i, nullptr);
    Decoder_UttFinish(d, nullptr);
    int32_t scores[16] = {};
    uint32_t words[40] = {};
    const int32_t n = d->getChoicesAndScores(d, 16, scores, nullptr, 40, words, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (int32_t c = 0; c < n; ++c)
        out.emplace_back(scores[c], words[2 * c]);
    return out;
}

TEST_F(FastCutShortTreeTest, RecognisesAsTheTreeThatSpellsEveryPronOut)
{
    std::mt19937 rng(663);
    for (int32_t statesPerModel : {1, 2}) {
        LinearChainFixture f(statesPerModel, fastPreset(), true);
        // Paths cut below the second level: "river"'s three prons end
        // on two arcs, the other words after two phones.
        LexTree* cut = treeWithDepth(f, 1, 1);
        LexTree* full = treeWithDepth(f, 100, 100);
        ASSERT_EQ(LexTree_GetHeaderWord(cut), 1);
        ASSERT_EQ(LexTree_GetHeaderWord(full), 0);
        f.set(663, 1);
        Decoder* a = FastDecoder_Create(cut, f.voc(), f.model(), 10);
        Decoder* b = FastDecoder_Create(full, f.voc(), f.model(), 10);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(FastDecoder_Of(a)->pronCache, nullptr);
        for (uint16_t pron : kProns)
            for (int repeat = 0; repeat < 3; ++repeat) {
                const std::vector<uint8_t> frames = spoken(f, statesPerModel, pron, rng);
                const auto expected = choices(f, b, frames);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(choices(f, a, frames), expected)
                    << statesPerModel << " states, pron " << pron << ", repeat " << repeat;
            }
        Decoder_Delete(a, 0);
        Decoder_Delete(b, 0);
    }
}

}  // namespace
