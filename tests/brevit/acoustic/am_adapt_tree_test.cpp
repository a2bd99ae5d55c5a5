/*
 * Tests how adaptation statistics are smoothed along a model's decision trees. The first test runs
 * a whole adaptation and compares the distance each mean moves with whole numbers worked out by
 * hand. The second stops after the smoothing and compares the model's accumulators with
 * RefSmoothing, which copies the counts and sums, builds each tree from its leaves up and passes
 * average deviations down again in doubles. Both keep one order: parameter block in force, model
 * loaded, adaptation initialised, frames accumulated. The reference takes its copy before the
 * model smooths, because smoothing changes the accumulators in place.
 */
#include "core/brevit/acoustic/am_adapt.h"

#include "core/brevit/acoustic/decision_tree.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/adaptation_fixture.h"
#include "tests/support/param_block_builder.h"

namespace {

using AdaptTreeTest = AcousticTest;

// Tree A: phone 1's first position splits into states 1 and 2, its second
// is the single leaf 3. Fifteen frames 8 above each component of states 1
// and 3; node and leaf weights of 20 frames unless a case says otherwise, a
// prior of 8. Without weights smoothing is plain MAP, and a tree without
// internal nodes (state 3) moves the same whatever the node weight.
TEST_F(AdaptTreeTest, SmoothingPassesDeviationsToRelatives)
{
    // Plain MAP gives 15 * 8 / (15 + 8) = 5.2, so 5. With smoothing the leaf of state 1 hands each
    // component 20 more frames of deviation 8: 35 * 8 / 43 = 6.5, so 7. State 2 has no frames of
    // its own and lives on the 20 its parent passes: 20 * 8 / 28 = 5.7, so 6. Without the
    // hierarchy or a node weight nothing reaches it and it stays at 0.
    const struct {
        const char* name;
        bool smoothing;
        int noHierarchy;
        uint32_t nodeWeight, leafWeight;
        int32_t moves[4];   // states 0..3
    } cases[] = {
        {"no smoothing", false, 0, 20, 20, {0, 5, 0, 5}},
        {"smoothing", true, 0, 20, 20, {0, 7, 6, 7}},
        {"leaves only", true, 1, 20, 20, {0, 7, 0, 7}},
        {"no weights", true, 0, 0, 0, {0, 5, 0, 5}},
        {"no node weight", true, 0, 0, 20, {0, 7, 0, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the load and alive to the end of the iteration, so that loading,
        // accumulating and finishing all run under this case's weights.
        ScopedParamBlock params(ParamBlockBuilder()
                                    .word(kBrevitParamAdaptCountWeight, 8)
                                    .word(kBrevitParamAdaptPriorWeight, 8)
                                    .word(kBrevitParamNodeWeight, c.nodeWeight)
                                    .word(kBrevitParamLeafWeight, c.leafWeight)
                                    .word(kBrevitParamNoSlotMerge, static_cast<uint32_t>(c.noHierarchy))
                                    .real(kBrevitParamAdaptSilenceShare, 1.0));
        AM* am = load(adaptableSpec(11));
        ASSERT_NE(am, nullptr);
        // A copy, since finishing the adaptation moves the means that AM_GetComponentMean returns
        // below.
        const std::vector<Bytes> before = allMeans(am);
        std::vector<StateFrame> frames;
        for (int32_t s : {1, 3})
            for (int32_t k = 0; k < 2; ++k) {
                // Each frame starts from the component's own mean, so one expected move per state
                // serves both components and all twelve dimensions.
                Bytes f(AM_GetComponentMean(am, s, k), AM_GetComponentMean(am, s, k) + 12);
                for (auto& b : f)
                    b = static_cast<uint8_t>(b + 8);
                for (int32_t i = 0; i < 15; ++i)
                    frames.push_back({s, f});
            }
        ASSERT_EQ(AM_InitAdaptation(am, 1, c.smoothing), 1);
        Scorer scorer(am);
        ASSERT_TRUE(scorer.accumulate(frames));
        ASSERT_EQ(AM_FinishAdaptation(am), 1);
        for (int32_t s = 0; s < 4; ++s)
            for (int32_t k = 0; k < 2; ++k) {
                const uint8_t* now = AM_GetComponentMean(am, s, k);
                // The copies lie state by state with two components each: state 3, component 1 is
                // entry 7.
                const Bytes& old = before[static_cast<size_t>(2 * s + k)];
                for (int32_t d = 0; d < 12; ++d)
                    EXPECT_EQ(now[d] - old[static_cast<size_t>(d)], c.moves[s]) << "state " << s << " component " << k;
            }
        AM_FreeAdaptationBuffers(am);
    }
}

// The smoothing of the tree in doubles, from the statistics as gathered:
// sums from the tied states up to each root, the root blended with the
// phone's or every phone's roots, and each node's average deviation passed
// down. Pseudo-frame counts are whole numbers as in the model; only the
// deviations are real.
struct RefSmoothing {
    // Statistics of one node. add scales only the sums, as the count it is given is already the
    // weight to pass: 20 frames from a node of 30 are add(20, sums, 20.0 / 30).
    struct Tally {
        int64_t count = 0;
        std::vector<double> sums = std::vector<double>(12, 0.0);
        void add(int64_t c, const std::vector<double>& s, double scale)
        {
            count += c;
            for (size_t d = 0; d < sums.size(); ++d)
                sums[d] += s[d] * scale;
        }
    };
    struct Component {
        int64_t count = 0;
        std::vector<double> sums = std::vector<double>(12, 0.0);
    };

    const DecisionTree* tree;
    std::vector<std::vector<Component>> states;   // empty: no accumulator
    int64_t nodeWeight, leafWeight, globalWeight;
    // byCount is tested before capped, so it wins when both are set.
    bool noHierarchy, byCount, capped, replace;
    // What gather has collected for the blend: the roots of one phone or of every phone, as run
    // decides.
    Tally global;

    // Must run after the frames are accumulated and before the model smooths. Counts and sums are
    // copied, so what the model does later cannot leak into the expected values.
    static RefSmoothing from(AM* am)
    {
        RefSmoothing r{};
        r.tree = am->tree;
        r.states.resize(static_cast<size_t>(am->numStates));
        for (int32_t s = 0; s < am->numStates; ++s) {
            const AMFStateAccumulator* st = am->amf->states[s];
            if (st == nullptr)
                continue;
            for (uint32_t c = 0; c < st->componentCount; ++c) {
                Component k;
                k.count = st->counts[c];
                // A component without sums keeps the zeros it was built with.
                if (st->sums[c] != nullptr)
                    k.sums.assign(st->sums[c], st->sums[c] + 12);
                r.states[static_cast<size_t>(s)].push_back(std::move(k));
            }
        }
        // Weights are set in frames, while counts carry the adaptation value as a factor; the
        // product puts both in one unit.
        const auto frames = [&](int w) { return int64_t{am->adaptationValue} * BrevitParam_Word(w); };
        r.nodeWeight = frames(kBrevitParamNodeWeight);
        r.leafWeight = frames(kBrevitParamLeafWeight);
        r.globalWeight = frames(kBrevitParamGlobalWeight);
        r.noHierarchy = BrevitParam_Word(kBrevitParamNoSlotMerge) != 0;
        r.byCount = BrevitParam_Word(kBrevitParamTreeNodeWeightByCount) != 0;
        r.capped = BrevitParam_Word(kBrevitParamTreeNodeWeightCap) != 0;
        r.replace = BrevitParam_Word(kBrevitParamTreeReplace) != 0;
        return r;
    }

    // A child reference: negative an internal node, else a tied state.
    struct Node {
        int32_t internal;   // -1: the leaf of state
        int32_t state;
        Tally tally;
        std::vector<Node> children;
    };

    // A reference of 5 is tied state 5, one of -2 is internal node 2. A leaf joins the statistics
    // of its components; a state without an accumulator gives a tally of zero and still becomes a
    // node, so that down can reach it.
    Node layout(uint16_t phone, int32_t position, int32_t ref)
    {
        Node node;
        if (ref >= 0) {
            node.internal = -1;
            node.state = ref;
            for (const Component& k : states[static_cast<size_t>(ref)])
                if (k.count > 0)
                    node.tally.add(k.count, k.sums, 1.0);
            return node;
        }
        return internalNode(phone, position, -ref);
    }

    Node internalNode(uint16_t phone, int32_t position, int32_t index)
    {
        Node node;
        node.internal = index;
        for (const int16_t child : {DecisionTree_GetNoChild(tree, phone, position, index),
                                    DecisionTree_GetYesChild(tree, phone, position, index)}) {
            // The child is complete, with its whole subtree counted, before its tally is added
            // here. Without the hierarchy an internal node stays at zero and only leaves hold
            // statistics.
            node.children.push_back(layout(phone, position, child));
            if (!noHierarchy)
                node.tally.add(node.children.back().tally.count, node.children.back().tally.sums, 1.0);
        }
        return node;
    }

    // The root, node 0, cannot be told from state 0 as a reference.
    Node root(uint16_t phone, int32_t position)
    {
        // A tree without internal nodes is one leaf, and its leaf base is then the tied state
        // itself.
        if (DecisionTree_GetNumNodes(tree, phone, position) == 0)
            return layout(phone, position, DecisionTree_GetLeafBase(tree, phone, position));
        return internalNode(phone, position, 0);
    }

    // Works from the root towards the leaves: a child first receives its parent's share and only
    // then passes on its own, so a deviation reaches states several levels away.
    void down(Node& node)
    {
        const int64_t stored = node.tally.count;
        // Keeps the divisions defined for an empty node. An empty leaf therefore still adds
        // min(leafWeight, 1) to each component's count, with sums of zero.
        const int64_t k = stored != 0 ? stored : 1;
        if (node.internal < 0) {
            auto& comps = states[static_cast<size_t>(node.state)];
            // A state that saw no frames gets its two components here, as it may still inherit a
            // deviation from its relatives.
            if (comps.empty())
                comps.resize(2);
            // A leaf passes no more frames than it holds: with a weight of 5 a leaf of 6 passes 5,
            // a leaf of 3 passes 3. Each component receives the full share, it is not divided
            // among them.
            const int64_t w = std::min(leafWeight, k);
            for (Component& c : comps) {
                c.count += w;
                for (size_t d = 0; d < 12; ++d)
                    c.sums[d] += node.tally.sums[d] * static_cast<double>(w) / static_cast<double>(k);
            }
            return;
        }
        for (Node& child : node.children) {
            if (!noHierarchy) {
                // For a node of count 6 and a weight of 20, each child receives 20 frames as it
                // stands, 6 * 20 / 26 = 4 by count (whole-number division) and 6 when capped.
                int64_t w = nodeWeight;
                if (byCount)
                    w = stored * w / (w + k);
                else if (capped)
                    w = std::min(w, k);
                // Replacing drops the child's own statistics, so below this point only the
                // parent's average counts.
                if (replace)
                    child.tally = Tally{};
                child.tally.add(w, node.tally.sums, static_cast<double>(w) / static_cast<double>(k));
            }
            down(child);
        }
    }

    void gather(uint16_t phone, int32_t position)
    {
        const Node r = root(phone, position);
        global.add(r.tally.count, r.tally.sums, 1.0);
    }

    void smooth(uint16_t phone, int32_t position, bool blend)
    {
        // Built anew from the states, as the tree that gather made was used only for its root.
        Node r = root(phone, position);
        // An empty root counts as one frame without deviation. The blend adds to that one frame,
        // or discards it when replacing.
        if (r.tally.count == 0)
            r.tally.count = 1;
        if (blend && global.count != 0) {
            // The blend brings at most globalWeight frames of the average deviation: with 30
            // frames gathered and a weight of 7, the sums are scaled by 7 / 30 and the count grows
            // by 7.
            const int64_t v = std::min(global.count, globalWeight);
            if (replace)
                r.tally = Tally{};
            r.tally.add(v, global.sums, static_cast<double>(v) / static_cast<double>(global.count));
        }
        down(r);
    }

    // Without a blend each root is smoothed as it comes. With one, every root that feeds the blend
    // must be gathered before the first of them is smoothed, or changed statistics would enter the
    // average. allPhones takes precedence over perPhone.
    void run(bool perPhone, bool allPhones, int32_t positions)
    {
        const int32_t phones = DecisionTree_GetNumPhones(tree);
        for (int32_t p = 1; p < phones; ++p) {
            const auto phone = static_cast<uint16_t>(p);
            for (int32_t q = 0; q < positions; ++q) {
                if (perPhone || allPhones)
                    gather(phone, q);
                else
                    smooth(phone, q, false);
            }
            if (perPhone && !allPhones) {
                for (int32_t q = 0; q < positions; ++q)
                    smooth(phone, q, true);
                // The next phone starts from nothing, so phones do not mix.
                global = Tally{};
            }
        }
        for (int32_t p = 1; allPhones && p < phones; ++p)
            for (int32_t q = 0; q < positions; ++q)
                smooth(static_cast<uint16_t>(p), q, true);
    }
};

// Every way of weighting and blending against the reference: node weights
// as they stand, scaled by the node's count (121) or capped by it (17), and
// the roots blended with their phone's (139) or every phone's (129)
// statistics, adding or replacing (134). Counts agree exactly, sums within
// the rounding of each pass.
TEST_F(AdaptTreeTest, SmoothingMatchesADoubleReference)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, uint32_t>> words;
    } cases[] = {
        {"node weight", {}},
        {"weight by count", {{kBrevitParamTreeNodeWeightByCount, 1}}},
        {"weight capped by count", {{kBrevitParamTreeNodeWeightCap, 1}}},
        {"both: by count wins", {{kBrevitParamTreeNodeWeightByCount, 1}, {kBrevitParamTreeNodeWeightCap, 1}}},
        {"phone blend", {{kBrevitParamTreePhoneBlend, 1}}},
        {"global blend", {{kBrevitParamTreeGlobalBlend, 1}}},
        {"global blend over phone blend", {{kBrevitParamTreeGlobalBlend, 1}, {kBrevitParamTreePhoneBlend, 1}}},
        {"phone blend replacing", {{kBrevitParamTreePhoneBlend, 1}, {kBrevitParamTreeReplace, 1}}},
        {"global blend by count", {{kBrevitParamTreeGlobalBlend, 1}, {kBrevitParamTreeNodeWeightByCount, 1}}},
    };
    // Deviations per state (0: no frames); three frames on each component.
    const int32_t deviation[8] = {0, 6, 0, -4, 3, 5, 0, -6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double worst = 0.0;
        ParamBlockBuilder builder;
        builder.word(kBrevitParamAdaptCountWeight, 0)
            .word(kBrevitParamAdaptPriorWeight, 0)
            .word(kBrevitParamNodeWeight, 20)
            .word(kBrevitParamLeafWeight, 5)
            .word(kBrevitParamGlobalWeight, 7)
            .real(kBrevitParamAdaptSilenceShare, 1.0);
        for (const auto& [w, v] : c.words)
            builder.word(w, v);
        ScopedParamBlock params(builder);
        AM* am = load(adaptableSpec(23));
        ASSERT_NE(am, nullptr);
        std::vector<StateFrame> frames;
        for (int32_t s = 0; s < 8; ++s)
            for (int32_t k = 0; deviation[s] != 0 && k < 2; ++k) {
                Bytes f(AM_GetComponentMean(am, s, k), AM_GetComponentMean(am, s, k) + 12);
                // The term d % 3 - 1 makes neighbouring dimensions differ (state 1 gets 5, 6, 7
                // and so on), so sums credited to the wrong dimension would show.
                for (int32_t d = 0; d < 12; ++d)
                    f[static_cast<size_t>(d)] = static_cast<uint8_t>(f[static_cast<size_t>(d)] + deviation[s] + d % 3 - 1);
                for (int32_t i = 0; i < 3; ++i)
                    frames.push_back({s, f});
            }
        ASSERT_EQ(AM_InitAdaptation(am, 1, 1), 1);
        Scorer scorer(am);
        ASSERT_TRUE(scorer.accumulate(frames));
        RefSmoothing ref = RefSmoothing::from(am);
        ref.run(BrevitParam_Word(kBrevitParamTreePhoneBlend) != 0, BrevitParam_Word(kBrevitParamTreeGlobalBlend) != 0,
                am->statesPerModel);
        // Smoothing is called by itself, without AM_FinishAdaptation, so counts and sums can be
        // compared directly instead of through rounded means.
        ASSERT_EQ(AM_AMFSmoothAllTrees(am), 1u);
        for (int32_t s = 0; s < 8; ++s) {
            const AMFStateAccumulator* st = am->amf->states[s];
            const auto& want = ref.states[static_cast<size_t>(s)];
            // Both sides must agree on which states own an accumulator, including those that
            // smoothing created for states without frames.
            ASSERT_EQ(st != nullptr, !want.empty()) << s;
            for (size_t k = 0; k < want.size(); ++k) {
                EXPECT_EQ(st->counts[k], want[k].count) << "state " << s << " component " << k;
                for (size_t d = 0; d < 12; ++d) {
                    const double got = st->sums[k] != nullptr ? st->sums[k][d] : 0.0;
                    worst = std::max(worst, std::abs(got - want[k].sums[d]));
                }
            }
        }
        AM_FreeAdaptationBuffers(am);
        // Each pass rounds to the nearest unit and the blend truncates
        // (measured at most 0.67 over these cases).
        EXPECT_LE(worst, 1.0);
    }
}

} // namespace
