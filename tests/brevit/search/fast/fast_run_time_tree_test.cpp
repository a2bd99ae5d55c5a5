// The fast decoder's run-time tree: prons made active go through a batch
// of fixed capacity into the last tree and are recognised from the next
// utterance on; the tree written and read back into a decoder of the same
// model tree gives the same checksum and the same choices.
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/lex_tree_parts.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/fast_decoder.h"
#include "core/brevit/search/search_engine_calls.h"
#include "core/brevit/search/search_lexicon_calls.h"
#include "tests/brevit/search/decoder/decoder_test.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/linear_chain_fixture.h"

#include <map>
#include <vector>

namespace {

using linear_chain_fixture::fastPreset;

class FastRunTimeTreeTest : public DecoderTest {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

std::vector<std::pair<int, uint32_t>> preset(uint32_t batch)
{
    auto p = fastPreset();
    p.push_back({574, batch});
    p.push_back({576, 0});
    return p;
}

// The model tree of the fixture: "New York" (pron 1) alone; the run-time
// tree starts with "call" (pron 0).
LexTree* modelTree(LinearChainFixture& f)
{
    LexTree* tree = LexTree_CreateEmpty();
    const uint16_t stored[] = {1};
    EXPECT_EQ(LexTree_BuildFromProns(tree, stored, 1, f.voc(), f.model(), nullptr, 0, 0, 0, nullptr), 1);
    const uint16_t first[] = {0};
    EXPECT_EQ(LexTree_CreateDynamicTree(tree, first, 1, kLexTreeMaxArcs, 0), 1);
    return tree;
}

// Silence, each state of the pron's whole phone string twice, silence. The
// model tree's paths stop once a pron is told apart from its neighbours,
// so the frames follow the vocabulary's pron, not the tree path.
std::vector<uint8_t> spoken(LinearChainFixture& f, uint16_t pron)
{
    uint16_t phonemes[64] = {};
    const int32_t n = Voc_GetRecogPronunciation(f.voc(), pron, phonemes);
    if (n <= 0)
        return {};
    std::vector<uint16_t> models(static_cast<size_t>(n));
    AM_ConvertPhonemesToTriphoneIds(f.model(), phonemes, n, models.data(), 0, 0);
    const int32_t silence = AM_GetSilenceStateId(f.model());
    std::vector<int32_t> states(3, silence);
    for (uint16_t m : models) {
        const uint16_t* s = AM_GetModelStateIds(f.model(), m);
        for (int32_t k = 0; k < 2; ++k)
            states.insert(states.end(), 2, s[k]);
    }
    states.insert(states.end(), 3, silence);
    return f.frames(states);
}

struct Result {
    int32_t best = 0;
    std::map<uint32_t, int32_t> scores;   // pron id -> score
};

Result recognise(LinearChainFixture& f, Decoder* d, const std::vector<uint8_t>& frames,
                 std::vector<Constraint*> constraints = {})
{
    Result r;
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, static_cast<int32_t>(constraints.size()), constraints.data(), 1, 0, 0,
                              0, 0),
              1);
    const size_t dim = static_cast<size_t>(AM_GetFeatureDim(f.model()));
    for (size_t i = 0; i + dim <= frames.size(); i += dim)
        Decoder_ProcessFrame(d, frames.data() + i, nullptr);
    Decoder_UttFinish(d, nullptr);
    int32_t scores[16] = {};
    uint32_t words[40] = {};
    const int32_t n = d->getChoicesAndScores(d, 16, scores, nullptr, 40, words, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
    for (int32_t c = 0; c < n; ++c)
        r.scores[words[2 * c] & 0xFFFF] = scores[c];
    r.best = n > 0 ? scores[0] : kDecoderNoScore;
    return r;
}

// The pron is among the best choices.
bool heard(const Result& r, uint16_t pron)
{
    const auto it = r.scores.find(pron);
    return it != r.scores.end() && it->second == r.best;
}

TEST_F(FastRunTimeTreeTest, BatchedPronsJoinTheLastTreeAndAreRecognised)
{
    LinearChainFixture f(2, preset(2), true);
    Decoder* d = FastDecoder_Create(modelTree(f), f.voc(), f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder* fd = FastDecoder_Of(d);
    const uint32_t before = LexTree_ComputeCRC(fd->tree);
    // Capacity 2 over three prons: the third makes room by merging the first two.
    for (uint16_t pron : {2, 3, 4})
        ASSERT_EQ(Decoder_MakePronActive(d, 2, pron), 1) << pron;
    EXPECT_EQ(fd->batchCount, 1);
    EXPECT_NE(LexTree_ComputeCRC(fd->tree), before);
    const int32_t trees = LexTree_GetNumTrees(fd->tree);
    for (uint16_t pron : {0, 1, 2, 3, 4}) {
        if (pron == 4) {
            // The next utterance takes the rest of the batch into the tree.
            EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
            EXPECT_EQ(fd->batchCount, 0);
        }
        const Result r = recognise(f, d, spoken(f, pron));
        EXPECT_TRUE(heard(r, pron)) << "pron " << pron;
    }
    EXPECT_EQ(LexTree_GetNumTrees(fd->tree), trees) << "merged into the last tree, not a new one";
    Decoder_Delete(d, 0);
}

TEST_F(FastRunTimeTreeTest, RefusalsAndInactivePronsTable)
{
    struct Case {
        const char* what;
        uint32_t batch;
        int32_t (*call)(Decoder*, Voc*);
        int32_t result;
        int32_t state;   // after the call, -1: unchanged
    };
    const Case cases[] = {
        {"no batch: a pron", 0, [](Decoder* d, Voc*) { return Decoder_MakePronActive(d, 2, 3); }, 0, -1},
        {"no batch: a word", 0,
         [](Decoder* d, Voc* v) { return Decoder_MakeWordActive(d, static_cast<int32_t>(Voc_MasterIdToVocId(v, 2))); },
         0, -1},
        {"more prons than the batch", 2,
         [](Decoder* d, Voc* v) { return Decoder_MakeWordActive(d, static_cast<int32_t>(Voc_MasterIdToVocId(v, 2))); },
         0, -1},
        {"a word that fits", 3,
         [](Decoder* d, Voc* v) { return Decoder_MakeWordActive(d, static_cast<int32_t>(Voc_MasterIdToVocId(v, 2))); },
         1, -1},
        {"a pron made inactive", 2, [](Decoder* d, Voc*) { return Decoder_MakePronInactive(d, 0); }, 1,
         kDecoderStateStarting},
    };
    for (const Case& c : cases) {
        LinearChainFixture f(2, preset(c.batch), true);
        Decoder* d = FastDecoder_Create(modelTree(f), f.voc(), f.model(), 10);
        ASSERT_NE(d, nullptr) << c.what;
        FastDecoder_Of(d)->state = kDecoderStateFinishedFast;
        EXPECT_EQ(c.call(d, f.voc()), c.result) << c.what;
        EXPECT_EQ(FastDecoder_Of(d)->state, c.state < 0 ? kDecoderStateFinishedFast : c.state) << c.what;
        Decoder_Delete(d, 0);
    }
}

TEST_F(FastRunTimeTreeTest, WrittenTreeReadsBackIntoTheSameModelTree)
{
    LinearChainFixture f(2, preset(2), true);
    Decoder* d = FastDecoder_Create(modelTree(f), f.voc(), f.model(), 10);
    ASSERT_NE(d, nullptr);
    for (uint16_t pron : {2, 4})
        ASSERT_EQ(Decoder_MakePronActive(d, 2, pron), 1);
    ArchiveFixture archive("fast-run-time.dvk");
    ASSERT_EQ(Decoder_WritePSAFile(d, archive.tar(), "bdec1/"), 1);
    archive.finish();
    // The same model tree, without a run-time tree of its own.
    LexTree* tree = LexTree_CreateEmpty();
    const uint16_t stored[] = {1};
    ASSERT_EQ(LexTree_BuildFromProns(tree, stored, 1, f.voc(), f.model(), nullptr, 0, 0, 0, nullptr), 1);
    Decoder* e = FastDecoder_Create(tree, f.voc(), f.model(), 10);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Decoder_ReadPSAFile(e, archive.openForRead(), "bdec1/"), 1);
    EXPECT_EQ(LexTree_ComputeCRC(FastDecoder_Of(e)->tree), LexTree_ComputeCRC(FastDecoder_Of(d)->tree));
    for (uint16_t pron : {0, 1, 2, 4}) {
        const std::vector<uint8_t> frames = spoken(f, pron);
        ASSERT_FALSE(frames.empty()) << pron;
        const Result a = recognise(f, d, frames);
        const Result b = recognise(f, e, frames);
        EXPECT_TRUE(heard(a, pron)) << pron;
        EXPECT_EQ(a.scores, b.scores) << pron;
    }
    Decoder_Delete(e, 0);
    Decoder_Delete(d, 0);
}

// With word 315 the decoder searches a tree of the constraints' words alone,
// built at the start of an utterance and rebuilt when a class changes.
TEST_F(FastRunTimeTreeTest, TheTreeFollowsTheWordsOfTheConstraints)
{
    auto p = preset(2);
    p.push_back({315, 1});
    LinearChainFixture f(2, p, true);
    ConstraintManager* manager = ConstraintManager_Create(4);
    ClassManager* classes = ClassManager_Create(f.voc(), f.model(), manager, 4);
    ASSERT_NE(classes, nullptr);
    ASSERT_EQ(ClassManager_AddClass(classes, "words", 8, 8, 0, 0, 0, 0), 1);
    auto activeOf = [&](uint16_t pron) { return static_cast<uint16_t>(Voc_GetActiveIdFromPronId(f.voc(), pron, nullptr)); };
    // Prons 2, 3 and 4 are one word's.
    const uint16_t member = activeOf(2);
    ASSERT_EQ(activeOf(4), member);
    ASSERT_EQ(ClassManager_AddClassMember(classes, "words", &member, 1, 0, 0), 1);
    ASSERT_EQ(ClassManager_FinishEdit(classes), 1);
    const auto words = static_cast<uint32_t>(ClassManager_FindClass(classes, "words"));
    Constraint* cp = ClassPairConstraint_Create("cp", classes, 2, 4, 0);
    ASSERT_NE(cp, nullptr);
    ASSERT_EQ(ClassPairConstraint_AddTransition(cp, 0, words, 0), 1);
    ASSERT_EQ(ClassPairConstraint_AddTransition(cp, words, 0, 0), 1);

    Decoder* d = FastDecoder_Create(LexTree_CreateEmpty(), f.voc(), f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder* fd = FastDecoder_Of(d);
    for (uint16_t pron : {2, 3, 4})
        EXPECT_TRUE(heard(recognise(f, d, spoken(f, pron), {cp}), pron)) << pron;
    const int32_t last = LexTree_GetNumTrees(fd->tree) - 1;
    // Every pron of each member word.
    auto pronsOf = [&](std::initializer_list<uint16_t> prons) {
        uint32_t n = 0;
        for (uint16_t pron : prons)
            n += static_cast<uint32_t>(AWL_GetNumProns(Voc_GetActiveWordList(f.voc()), activeOf(pron)));
        return n;
    };
    EXPECT_EQ(fd->tree->numProns[last], pronsOf({2}));
    EXPECT_EQ(recognise(f, d, spoken(f, 0), {cp}).scores.count(0), 0u) << "a word outside the class";
    const uint32_t built = LexTree_ComputeCRC(fd->tree);
    recognise(f, d, spoken(f, 2), {cp});
    EXPECT_EQ(LexTree_ComputeCRC(fd->tree), built);

    const uint16_t call = activeOf(0);
    ASSERT_EQ(ClassManager_AddClassMember(classes, "words", &call, 1, 0, 0), 1);
    ASSERT_EQ(ClassManager_FinishEdit(classes), 1);
    EXPECT_TRUE(heard(recognise(f, d, spoken(f, 0), {cp}), 0)) << "a member added since";
    EXPECT_EQ(fd->tree->numProns[LexTree_GetNumTrees(fd->tree) - 1], pronsOf({0, 2}));
    EXPECT_EQ(LexTree_GetNumTrees(fd->tree), last + 1) << "the same tree rebuilt, not a new one";
    Decoder_Delete(d, 0);
    ClassPairConstraint_Delete(cp, 0);
    ClassManager_Delete(classes);
    ConstraintManager_Delete(manager);
}

} // namespace
