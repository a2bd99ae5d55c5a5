/*
 * Tests how a shortlist narrows the scoring of a state to the components named for the clusters
 * nearest to the current frame. Setting the features picks a best and a second cluster, the gap
 * between their scores decides which scorer runs, and that scorer reads a 4-bit entry per cluster
 * and state, falling back to the full score where the entry is 15. The fixture loads small models
 * whose scores can be worked out by hand and edits their entries directly. Further tests cover
 * reassigning entries, scaling centroids, and a tree that limits which clusters are tried.
 */
#include "core/brevit/acoustic/am_kernels.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/shortlist.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/param_block_builder.h"

#include <memory>
#include <random>
#include <vector>

namespace {

const std::vector<uint8_t> kZero = {0, 0, 0, 0};

// Scalar covariance, raw score = sum of squared differences: five states
// over (0, 1, 3, 6, 7, 7) components.
AcousticModelSpec shortlistSpec(std::vector<uint8_t> centroids, int32_t clusters)
{
    // The offsets give states 0 to 4 one, two, three, one and no components. With a multiplier of
    // 1 and no rounding or shift, the squared differences come out unscaled up to the ceiling.
    AcousticModelSpec s;
    s.tree = AcousticTreeSpec::none();
    s.states = 5;
    s.offsets = {0, 1, 3, 6, 7, 7};
    s.dim = 4;
    s.covType = 5;
    s.multiplier = 1;
    s.rounding = 0;
    s.shift = 0;
    s.ceiling = 16383;
    s.shortlist = true;
    s.shortlistClusters = clusters;
    s.shortlistCentroids = std::move(centroids);
    return s;
}

class ShortlistTest : public AcousticTest {
protected:
    // Loads a model under the given parameters, which stay in force for the scoring that follows.
    // The old block is dropped first, because assigning alone would build the new one before
    // destroying the old. setEntry edits the model loaded here last.
    AM* loadWith(const AcousticModelSpec& spec, const ParamBlockBuilder* params)
    {
        m_params.reset();
        if (params != nullptr)
            m_params = std::make_unique<ScopedParamBlock>(*params);
        m_am = load(spec);
        return m_am;
    }
    // Releases the parameter block before the base fixture cleans up. Left to the member's
    // destructor, it would outlive the base TearDown.
    void TearDown() override
    {
        m_params.reset();
        AcousticTest::TearDown();
    }
    // Two states share a byte, the even one in the low half and the odd one in the high half.
    // State 3 with value 15 goes to byte 1 of the cluster's row with shift 4: the low half is kept
    // and 0xF0 is set. The value has to lie in 0 to 15, or it spills over.
    void setEntry(int32_t cluster, int32_t state, int32_t value)
    {
        ShortListCompressed* sl = m_am->shortlist;
        uint8_t& b = sl->entries[cluster * sl->entryRowLength + state / 2];
        const int shift = 4 * (state % 2);
        b = static_cast<uint8_t>((b & ~(0x0F << shift)) | value << shift);
    }
    std::unique_ptr<ScopedParamBlock> m_params;
    AM* m_am = nullptr;
};

TEST_F(ShortlistTest, ClusterChoiceKeepsBestAndSecond)
{
    AM* am = loadWith(shortlistSpec({10, 10, 10, 0}, 1), nullptr);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->shortlistScorer, &AM_GetScoreByShlstCompressed);
    EXPECT_EQ(am->shortlistSetup, &Shortlist_SetFeatures);
    Shortlist_SetFeatures(am->shortlist, kZero.data(), am);
    EXPECT_EQ(ShortList_GetClusterIndex(am->shortlist, 0), 0);
    EXPECT_EQ(ShortList_GetClusterIndex(am->shortlist, 1), 0);
    // The single centroid scores 10 * 10 * 3 = 300 on the zero frame. With no other cluster, index
    // 1 repeats the best one, and the difference is 16384 - 300 = 16084.
    EXPECT_EQ(ShortList_GetClusterScoreDifference(am->shortlist), 16084);
    EXPECT_EQ(am->shortlist->separated, 1);
    EXPECT_EQ(am->shortlist->scorer, &AM_GetScoreByShlstCompressedPriv);

    am = loadWith(shortlistSpec({20, 10, 0, 0, 20, 0, 10, 0}, 2), nullptr);
    ASSERT_NE(am, nullptr);
    Shortlist_SetFeatures(am->shortlist, kZero.data(), am);
    EXPECT_EQ(AM_GetShortListClusterIndex(am, 0), 0);  // equal scores keep the first
    EXPECT_EQ(AM_GetShortListClusterIndex(am, 1), 1);
    EXPECT_EQ(ShortList_GetClusterScoreDifference(am->shortlist), 0);

    am = loadWith(shortlistSpec({30, 0, 0, 0, 20, 10, 10, 10, 20, 10, 0, 0}, 3), nullptr);
    ASSERT_NE(am, nullptr);
    Shortlist_SetFeatures(am->shortlist, kZero.data(), am);
    // The clusters score 900, 700 and 500 in order, so the best one changes twice and the former
    // best has to move to second place. The difference is 700 - 500 = 200.
    EXPECT_EQ(AM_GetShortListClusterIndex(am, 0), 2);
    EXPECT_EQ(AM_GetShortListClusterIndex(am, 1), 1);
    EXPECT_EQ(ShortList_GetClusterScoreDifference(am->shortlist), 200);
    EXPECT_EQ(ShortList_GetBestCentroid(am->shortlist)[0], 20);
    EXPECT_EQ(ShortList_GetCentroidValue(am->shortlist, 0, 0), 30);
}

TEST_F(ShortlistTest, ScorersUseTheEntriesOfBothClusters)
{
    const std::vector<uint8_t> x = {11, 22, 28, 44};
    AcousticModelSpec spec = shortlistSpec({10, 20, 30, 40, 200, 200, 200, 200}, 2);
    spec.means = {12, 18, 33, 41, 30, 30, 30, 30, 11, 22, 28, 44, 60, 10,
                  0,  90, 11, 22, 28, 44, 200, 200, 200, 200, 20, 20, 20, 20};
    struct Case {
        uint32_t separation;
        uint32_t bySeparation;
        ShortListScorer scorer;
    };
    // Cluster 0 is best on x, by 16,383 - 25.
    const Case cases[] = {
        {0, 1, AM_GetScoreByShlstCompressedBest},
        {20000, 1, AM_GetScoreByShlstCompressedBoth},
        {0, 0, AM_GetScoreByShlstCompressedPriv},
    };
    // The difference is 16383 - 25 = 16358. It exceeds a separation of 0, so one cluster's entry
    // suffices; it falls short of 20000, so both are used. With the separation switch at 0 the
    // third scorer is kept, which also takes the lower of the two components.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separation);
        const ParamBlockBuilder params = ParamBlockBuilder()
                                             .word(kBrevitParamShortlistSeparation, c.separation)
                                             .word(kBrevitParamShortlistBySeparation, c.bySeparation);
        AM* am = loadWith(spec, &params);
        ASSERT_NE(am, nullptr);
        AMScoringSet* set = AM_NewScoringSet();
        AM_GetScoringFunctions(am, set, 1, 0);
        ShortList_ClearEntries(am->shortlist);
        setEntry(0, 2, 1);   // state 2: cluster 0 names component 1
        setEntry(1, 2, 0);   //          cluster 1 names component 0
        setEntry(0, 1, 1);
        setEntry(1, 1, 1);   // state 1: both name component 1
        setEntry(0, 3, 15);  // state 3: no entry
        const int16_t value = 0;
        AM_NewFrame(am, x.data(), &value, set, 0, 1);
        EXPECT_EQ(am->shortlist->scorer, c.scorer);
        const auto comp = [&](int32_t s, int32_t j) { return AM_CalculateComponentScoreScalarCov(am, s, j); };
        EXPECT_EQ(AM_GetStateScore(am, 1), comp(1, 1));
        const int32_t state2 = c.scorer == AM_GetScoreByShlstCompressedBest ? comp(2, 1) : std::min(comp(2, 1), comp(2, 0));
        EXPECT_EQ(AM_GetStateScore(am, 2), state2);
        EXPECT_EQ(AM_GetStateScore(am, 3), AM_CalculateFullScore(am, 3));
        AM_DeleteScoringSet(set);
    }
}

// A decoder asks for a new scoring set at every utterance, after earlier
// frames have chosen a scorer: each frame must still score by its own choice.
TEST_F(ShortlistTest, EachFrameScoresByItsOwnChoiceInLaterScoringSets)
{
    AcousticModelSpec spec = shortlistSpec({10, 20, 30, 40, 200, 200, 200, 200}, 2);
    spec.means = {12, 18, 33, 41, 30, 30, 30, 30, 200, 200, 200, 200, 60, 10,
                  0,  90, 11, 22, 28, 44, 200, 200, 200, 200, 20, 20, 20, 20};
    // Frame x is far nearer cluster 0 than 1 (separated: one component);
    // frame y, on state 2's component 0, is not (both clusters' components).
    const std::vector<uint8_t> x = {11, 22, 28, 44};
    const std::vector<uint8_t> y = {60, 10, 0, 90};
    const ParamBlockBuilder params = ParamBlockBuilder()
                                         .word(kBrevitParamShortlistSeparation, 12000)
                                         .word(kBrevitParamShortlistBySeparation, 1);
    AM* am = loadWith(spec, &params);
    ASSERT_NE(am, nullptr);
    ShortList_ClearEntries(am->shortlist);
    setEntry(0, 2, 1);  // state 2: cluster 0 names component 1
    setEntry(1, 2, 0);  //          cluster 1 names component 0
    const int16_t value = 0;
    struct Step {
        const std::vector<uint8_t>* frame;
        ShortListScorer scorer;
        int32_t component;  // of state 2, the one its score must be
    };
    const Step steps[] = {
        {&x, AM_GetScoreByShlstCompressedBest, 1},
        {&y, AM_GetScoreByShlstCompressedBoth, 0},
        {&x, AM_GetScoreByShlstCompressedBest, 1},
        {&y, AM_GetScoreByShlstCompressedBoth, 0},
    };
    int32_t index = 0;
    // On x the clusters differ by 16358, above 12000, and on y by 16383 - 6000 = 10383, below it.
    // Component 0 of state 2 equals y and scores 0 there, while component 1 scores 5445, so a
    // scorer left over from x would give the wrong score. Alternating the frames tests the change
    // in both directions.
    for (const Step& step : steps) {
        SCOPED_TRACE(index);
        AMScoringSet* set = AM_NewScoringSet();
        AM_GetScoringFunctions(am, set, 1, 0);
        AM_NewFrame(am, step.frame->data(), &value, set, index++, 1);
        EXPECT_EQ(am->shortlist->scorer, step.scorer);
        EXPECT_EQ(AM_GetStateScore(am, 2), AM_CalculateComponentScoreScalarCov(am, 2, step.component));
        AM_EndFrame(am, 0, nullptr);
        AM_DeleteScoringSet(set);
    }
}

TEST_F(ShortlistTest, NoEntriesScoreEveryStateInFull)
{
    AcousticModelSpec spec = shortlistSpec({1, 2, 3, 4, 9, 9, 9, 9}, 2);
    // Five states need three bytes per cluster, so two clusters take six. Both halves of 0xFF are
    // 15, which means no entry.
    spec.shortlistEntries = std::vector<uint8_t>(6, 0xFF);
    AM* am = loadWith(spec, nullptr);
    ASSERT_NE(am, nullptr);
    AMScoringSet* set = AM_NewScoringSet();
    AM_GetScoringFunctions(am, set, 1, 0);
    const std::vector<uint8_t> x = {40, 30, 20, 10};
    const int16_t value = 0;
    AM_NewFrame(am, x.data(), &value, set, 0, 1);
    for (int32_t s = 0; s < 5; ++s)
        EXPECT_EQ(AM_GetStateScore(am, s), AM_CalculateFullScore(am, s)) << s;
    AM_DeleteScoringSet(set);
}

TEST_F(ShortlistTest, ReassignedEntriesNameTheNearestComponent)
{
    AcousticModelSpec spec = shortlistSpec({0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 50, 50, 0, 0}, 4);
    spec.states = 3;
    spec.offsets = {0, 1, 3, 5};
    spec.means = {0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 0, 50, 50, 0, 0, 50, 50, 0, 0};
    for (const double closeness : {0.0, 1.0}) {
        SCOPED_TRACE(closeness);
        const ParamBlockBuilder params = ParamBlockBuilder().real(kBrevitParamClusterCloseness, closeness);
        AM* am = loadWith(spec, &params);
        ASSERT_NE(am, nullptr);
        AM_ReassignShortList(am);
        const ShortListCompressed* sl = am->shortlist;
        // Equal distances keep the first component: state 1 lies at 5000 from cluster 3 with both
        // of its components and gets 0. State 2 has both components exactly on that centroid, and
        // with a closeness of 1 this pair gets 15 instead.
        const int32_t want[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, closeness > 0 ? 15 : 0}};
        for (int32_t c = 0; c < 4; ++c)
            for (int32_t s = 0; s < 3; ++s)
                EXPECT_EQ(ShortList_GetEntry(sl, c, s), want[c][s]) << "cluster " << c << " state " << s;
    }
    // On random models every entry names a component of its state, or none.
    std::mt19937 random(5);
    for (int model = 0; model < 10; ++model) {
        AcousticModelSpec r = shortlistSpec({}, 3);
        r.offsets = {0};
        for (int32_t s = 0; s < 5; ++s)
            r.offsets.push_back(r.offsets.back() + std::uniform_int_distribution<uint32_t>(0, 5)(random));
        r.seed = static_cast<uint32_t>(model + 1);
        const ParamBlockBuilder params = ParamBlockBuilder().real(kBrevitParamClusterCloseness, 3000.0);
        AM* am = loadWith(r, &params);
        ASSERT_NE(am, nullptr);
        AM_ReassignShortList(am);
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t s = 0; s < 5; ++s) {
                const int32_t e = ShortList_GetEntry(am->shortlist, c, s);
                // A state drawn without components may still hold entry 0, so the bound is at
                // least 1.
                EXPECT_TRUE(e == 15 || e < std::max(AM_GetNumComponents(am, s), 1)) << e;
            }
    }
}

TEST_F(ShortlistTest, ScaledCentroidsClip)
{
    AM* am = loadWith(shortlistSpec({10, 100, 200, 50, 1, 2, 3, 4}, 2), nullptr);
    ASSERT_NE(am, nullptr);
    const double scale[] = {-1.0, 1.0, 2.0, 0.5};
    ShortList_Scale(am->shortlist, scale);
    const uint8_t* c0 = ShortList_GetCentroid(am->shortlist, 0);
    // Feature by feature, 10 * -1 clips to 0, 100 stays, 200 * 2 clips to 255 and 50 * 0.5 gives
    // 25.
    EXPECT_EQ(std::vector<uint8_t>(c0, c0 + 4), (std::vector<uint8_t>{0, 100, 255, 25}));
    EXPECT_EQ(ShortList_GetNumClusters(am->shortlist), 2);
    EXPECT_EQ(AM_GetShortList(am), am->shortlist);
}

TEST_F(ShortlistTest, TreeWalksToLeavesAndLearnsUpToTheCap)
{
    const ParamBlockBuilder params = ParamBlockBuilder().word(kBrevitParamClusterLeafCap, 1).word(kBrevitParamClusterTreeCandidates, 1);
    AM* am = loadWith(shortlistSpec({0, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0}, 3), &params);
    ASSERT_NE(am, nullptr);
    // The leaves are nodes 2, 4 and 5, with lists at 0, 4 and 8 of the twelve bytes. Node 2 starts
    // with one entry, cluster 2, and the others are empty. A first feature of 150 ends at node 2,
    // while 50 leads on to a test of the second feature, where 80 and 20 part.
    const EmShLsNode nodes[] = {{1, 0, 1}, {100, 0, 3}, {0, 1, 0}, {50, 1, 4}, {0, 0, 4}, {0, 0, 8}};
    const uint8_t lists[12] = {2};
    EmShLsTree* tree = EmShLsTree_Create(nodes, 6, lists, 12, 4, 3, 4);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(AM_SetEmShLsTree(am, tree), 1);
    EXPECT_EQ(AM_GetEmShLsTree(am), tree);
    const std::vector<uint8_t> high = {150, 0, 0, 0}, lowLow = {50, 20, 0, 0}, lowHigh = {50, 80, 0, 0};
    EXPECT_EQ(EmShLsTree_FindLeaf(tree, high.data()), 2);
    EXPECT_EQ(EmShLsTree_FindLeaf(tree, lowLow.data()), 5);
    EXPECT_EQ(EmShLsTree_FindLeaf(tree, lowHigh.data()), 4);
    // The leaf's list is the only candidate.
    Shortlist_SetFeatures(am->shortlist, high.data(), am);
    // Cluster 1 is nearer, at 90 * 90 = 8100, but the leaf lists cluster 2 alone, so that one is
    // chosen.
    EXPECT_EQ(AM_GetShortListClusterIndex(am, 0), 2);
    // Learning appends the best cluster, the second only below the cap.
    EmShLsTree_FeedFeatures(am, lowHigh.data());
    int32_t count = 0;
    const uint8_t* list = EmShLsTree_GetClusterList(tree, lowHigh.data(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 1);
    // Cluster 1 scored 6500 on this frame against 8900 for the others and took the one place
    // allowed by the cap, so feeding the frame again adds nothing.
    EmShLsTree_FeedFeatures(am, lowHigh.data());
    EmShLsTree_GetClusterList(tree, lowHigh.data(), &count);
    EXPECT_EQ(count, 1);

    // Links that go back or out of the tree are refused.
    const EmShLsNode back[] = {{1, 0, 1}, {100, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(EmShLsTree_Create(back, 3, lists, 12, 4, 3, 4), nullptr);
    const EmShLsNode out[] = {{1, 0, 2}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(EmShLsTree_Create(out, 3, lists, 12, 4, 3, 4), nullptr);
    const EmShLsNode badList[] = {{0, 1, 10}};
    EXPECT_EQ(EmShLsTree_Create(badList, 1, lists, 12, 4, 3, 4), nullptr);
}

TEST_F(ShortlistTest, ShortlistsThatCannotServeAreRefusedOrLeftOut)
{
    AcousticModelSpec spec = shortlistSpec({}, 2);
    AcousticModelRecords records = acousticModelRecords(spec);
    // Two bytes per row hold four states, one fewer than the model has. The second record set cuts
    // the centroids to three values for a model of four dimensions.
    records.set("35.rowLength", 2).setArray("35.entries", std::vector<uint8_t>(4, 0));
    EXPECT_EQ(load(records), nullptr);
    records = acousticModelRecords(spec);
    records.set("35.centroidLength", 3).setArray("35.centroids", std::vector<uint8_t>(6, 0));
    EXPECT_EQ(load(records), nullptr);
    spec.shortlistClusters = 0;
    spec.shortlistCentroids.clear();
    AM* am = loadWith(spec, nullptr);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->shortlistScorer, nullptr);
}

// A tree is checked against the model it is given to: one made for more
// clusters or wider frames would list centroids the shortlist lacks or test
// features past the frame.
TEST_F(ShortlistTest, TreesMadeForAnotherModelAreRefused)
{
    const ParamBlockBuilder params = ParamBlockBuilder().word(kBrevitParamClusterTreeCandidates, 1);
    AM* am = loadWith(shortlistSpec({0, 0, 0, 0, 60, 0, 0, 0}, 2), &params);
    ASSERT_NE(am, nullptr);
    const uint8_t lists[4] = {2};
    struct Case {
        const char* name;
        std::vector<EmShLsNode> nodes;
        int32_t clusters;
        int32_t dim;
    };
    // Both trees agree with the sizes they are created with, so creation succeeds and the refusal
    // has to come from the model: it has clusters 0 and 1 and features 0 to 3, while the trees
    // name cluster 2 and feature 6.
    const Case cases[] = {
        {"a cluster past the shortlist's", {{0, 1, 0}}, 3, 4},
        {"a feature past the model's", {{1, 0, 1}, {100, 6, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmShLsTree* tree = EmShLsTree_Create(c.nodes.data(), static_cast<int32_t>(c.nodes.size()), lists, 4, 1,
                                             c.clusters, c.dim);
        ASSERT_NE(tree, nullptr);
        if (AM_SetEmShLsTree(am, tree) == 0) {
            // A refused tree stays with the caller, who deletes it. An accepted one passes to the
            // model, so the test does not delete it.
            EmShLsTree_Delete(tree);
            EXPECT_EQ(AM_GetEmShLsTree(am), nullptr);
            continue;
        }
        ADD_FAILURE() << "tree taken";
        const std::vector<uint8_t> x = {0, 0, 0, 0};
        Shortlist_SetFeatures(am->shortlist, x.data(), am);
    }
    // One that fits is taken.
    const EmShLsNode fits[] = {{0, 1, 0}};
    const uint8_t fitting[1] = {1};
    EmShLsTree* tree = EmShLsTree_Create(fits, 1, fitting, 1, 1, 2, 4);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(AM_SetEmShLsTree(am, tree), 1);
}

} // namespace
