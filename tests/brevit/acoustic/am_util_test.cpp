/*
 * Checks the acoustic model's helper functions by loading small synthetic models, or filling in a
 * bare record, and comparing the results with values worked out by hand or by a slower method. The
 * scoring tests build a spec from a random Gaussian set, load it more than once, change one model
 * and compare it with an untouched one, so that the call under test is the only difference between
 * them. Frames go through stateScores, which installs the kernels, opens the frame, scores the
 * states and closes it. The cases of a test share one seeded generator, so reordering them changes
 * their data.
 */
#include "core/brevit/acoustic/am_util.h"

#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_err.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/acoustic_gaussian_set.h"
#include "tests/support/param_block_builder.h"

#include <memory>
#include <random>
#include <vector>

namespace {

// A four-dimension model of one covariance type; every unscaling scale 2.
AcousticModelRecords invVarModel(int32_t covType, int32_t rounding, int32_t invVarScale,
                                 bool unscaling = true)
{
    AcousticModelSpec s;
    s.states = 2;
    s.componentsPerState = 1;
    s.dim = 4;
    s.covType = covType;
    s.rounding = rounding;
    s.unscaling = unscaling;
    s.tree = AcousticTreeSpec::none();
    // The row belongs to type 2. The types 4 and 5 used below expect one value for all four
    // dimensions, which follows invVarScale instead.
    if (covType == 2)
        s.weights = {200, 100, 8, 1};
    AcousticModelRecords r = acousticModelRecords(s);
    r.set("10.invVarScale", invVarScale);
    // The scale enters the result squared: a weight of 8 with rounding 4 becomes 8 / (4 x 4) =
    // 0.5, but 8 / 4 = 2 when the vectors are left out.
    if (unscaling)
        r.setArray("20.unscaleScale", std::vector<int32_t>(4, 2));
    return r;
}

struct InvVarCase {
    int32_t covType;
    int32_t rounding;
    int32_t invVarScale;
    bool unscaling;
    std::vector<double> expected;
};

class InvVariancesTest : public AcousticTest, public ::testing::WithParamInterface<InvVarCase> {};

TEST_P(InvVariancesTest, WeighsEachDimensionInTheUnscaledDomain)
{
    const InvVarCase& c = GetParam();
    AM* am = load(invVarModel(c.covType, c.rounding, c.invVarScale, c.unscaling));
    ASSERT_NE(am, nullptr);
    // No case expects -1, so a dimension that the call leaves unwritten fails the comparison.
    std::vector<double> out(4, -1.0);
    AM_GetInvVariances(am, out.data());
    // Exact equality on doubles works here because the expected values are all finite binary
    // fractions, such as 6.25 and 0.0625.
    EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, InvVariancesTest,
    ::testing::Values(
        // Shared row over scale^2 x rounding: 200 / (4 x 4).
        InvVarCase{2, 4, 1, true, {12.5, 6.25, 0.5, 0.0625}},
        // Scalar covariance: 32 / 64 / (4 x 2), not the 0 of integer division.
        InvVarCase{5, 2, 64, true, {0.0625, 0.0625, 0.0625, 0.0625}},
        InvVarCase{4, 1, 16, true, {0.5, 0.5, 0.5, 0.5}},
        // No unscaling vectors: scale 1.
        InvVarCase{2, 4, 1, false, {50.0, 25.0, 2.0, 0.25}},
        InvVarCase{5, 2, 64, false, {0.25, 0.25, 0.25, 0.25}}));

// The shared row in its byte and 4-bit forms, on a bare model record: the
// loader's kernel choice does not take every form at four dimensions.
TEST(InvVariances, ReadByteAndFourBitRows)
{
    // The three rows encode the same values 9, 3, 5, 7. In the 4-bit form 0x39 gives 9 then 3, and
    // 0x75 gives 5 then 7. With laplacian set the bytes of a group of four run backwards, so 0x39
    // moves to index 3 and 0x75 to index 2.
    struct Case {
        bool fourBit;
        bool laplacian;
        std::vector<uint8_t> row;
    };
    const Case cases[] = {
        {false, false, {9, 3, 5, 7, 0, 0, 0, 0}},
        {true, false, {0x39, 0x75, 0, 0}},       // low nibble the even dimension
        {true, true, {0, 0, 0x75, 0x39}},        // byte j of a group meets byte 3 - j
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> row = c.row;
        AM am{};
        am.numStates = 1;
        am.featureDim = 4;
        am.covType = 2;
        // A rounding of 1 and no unscaling vectors leave the weights undivided, so the output has
        // to equal the decoded row.
        am.roundingWord = 1;
        am.fourBitWeights = c.fourBit;
        am.laplacian = c.laplacian;
        am.varStride = static_cast<int32_t>(row.size());
        // The record points into row and does not own it, so row has to live until the call below
        // returns.
        am.invVarByte = AMArray{row.data(), static_cast<uint32_t>(row.size()), 1};
        std::vector<double> out(4);
        AM_GetInvVariances(&am, out.data());
        EXPECT_EQ(out, (std::vector<double>{9, 3, 5, 7})) << c.fourBit << c.laplacian;
    }
}

using Bytes = std::vector<uint8_t>;
using UtilTest = AcousticTest;

// States of 1, 2, 3 and no components over four dimensions, byte means or
// inner-product rows.
AcousticModelSpec centroidModel(bool innerProduct)
{
    AcousticModelSpec s;
    s.tree = AcousticTreeSpec::none();
    s.modelRows = {{0, 0}};
    s.states = 4;
    // State s owns the components from offsets[s] up to, but not including, offsets[s + 1]. State
    // 2 therefore has 3, 4 and 5, and the repeated 6 leaves state 3 with none.
    s.offsets = {0, 1, 3, 6, 6};
    s.dim = 24;
    s.covType = 5;
    s.lowFeature = 3;
    if (innerProduct)
        s.storage = AcousticStorage::InnerProduct;
    // The first four dimensions of each component; the rest 0.
    const Bytes heads[] = {{7, 8, 9, 10}, {10, 1, 0, 255}, {21, 2, 0, 255}, {1, 2, 5, 0}, {2, 2, 5, 1}, {2, 2, 6, 1}};
    for (const Bytes& h : heads) {
        // Four head bytes and 20 zeros make up one component of dim 24, so component k starts at
        // byte 24 x k. A change of dim has to change the 20 as well.
        s.means.insert(s.means.end(), h.begin(), h.end());
        s.means.resize(s.means.size() + 20, 0);
    }
    return s;
}

TEST_F(UtilTest, StateCentroidsRoundTheAverageOfTheMeans)
{
    for (bool ip : {false, true}) {
        SCOPED_TRACE(ip);
        AM* am = load(centroidModel(ip));
        ASSERT_NE(am, nullptr);
        const auto centroid = [&](int32_t state) {
            // The fill value 99 is expected nowhere, so an unwritten byte shows. Past the heads
            // the average of zeros stays 0, since half the count divided by the count rounds down
            // to 0, while the state without components gets lowFeature in all 24 dimensions.
            Bytes out(24, 99);
            AM_GetStateCentroid(am, state, out.data());
            EXPECT_EQ(Bytes(out.begin() + 4, out.end()), Bytes(20, state == 3 ? 3 : 0)) << state;
            return Bytes(out.begin(), out.begin() + 4);
        };
        // Half the component count is added before the division. Two components of 255 give (255 +
        // 255 + 1) / 2 = 255, a sum that does not fit in a byte, and a single component comes back
        // unchanged because 1 / 2 adds 0.
        EXPECT_EQ(centroid(0), (Bytes{7, 8, 9, 10}));
        EXPECT_EQ(centroid(1), (Bytes{16, 2, 0, 255}));   // (10 + 21 + 1) / 2, (1 + 2 + 1) / 2
        EXPECT_EQ(centroid(2), (Bytes{2, 2, 5, 1}));      // (1 + 2 + 2 + 1) / 3, (5 + 5 + 6 + 1) / 3
        // No components: nothing to divide by, the low feature byte.
        EXPECT_EQ(centroid(3), (Bytes{3, 3, 3, 3}));
    }
}

// Costs of every trained state on a frame through the installed kernels.
std::vector<int32_t> stateScores(AM* am, const Bytes& frame, int32_t index)
{
    // The set has to hold its scoring functions before AM_NewFrame receives it, and it has to
    // outlive the scoring. The unique_ptr frees it on return, after AM_EndFrame has closed the
    // frame.
    std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> set(AM_NewScoringSet(), AM_DeleteScoringSet);
    AM_GetScoringFunctions(am, set.get(), 0, 0);
    AM_NewFrame(am, frame.data(), nullptr, set.get(), index, 1);
    std::vector<int32_t> out;
    for (int32_t s = 0; s < am->numStates; ++s)
        out.push_back(AM_ScoreStateDirect(am, s, 0, 0));
    uint32_t crc = 0;
    AM_EndFrame(am, 0, &crc);
    return out;
}

// One storage form together with the limits of its data. maxValue bounds the frame bytes and the
// stored means the tests draw, 15 for the 4-bit form, and word31 is the value given to
// kBrevitParamScoreTurtleFormat while the case runs.
struct WritableCase {
    const char* name;
    GaussianForm form;
    int32_t dim;
    uint32_t maxValue;
    bool threshold;
    uint32_t word31;
};

const WritableCase kWritableCases[] = {
    {"bytes", GaussianForm::Bytes, 24, 255, false, 0},
    {"inner product", GaussianForm::InnerProduct, 24, 127, false, 0},
    {"inner product, threshold", GaussianForm::InnerProduct, 24, 127, true, 0},
    {"inner product, 4-bit", GaussianForm::InnerProduct4Bit, 24, 15, true, 0},
    {"Turtle", GaussianForm::TurtleHare, 24, 255, false, 1},
};

AcousticModelSpec writableModel(const WritableCase& c, const GaussianSet& set)
{
    AcousticModelSpec spec = gaussianModelSpec(set, c.form, c.threshold);
    spec.adaptable = true;
    // The states 0 to 2 lie before this one. The copy test relies on the number 3 again when it
    // decides which states still read their loaded means, so the two have to change together.
    spec.firstAdaptableState = 3;
    // Kernels that serve the second parameter set.
    spec.nonEst = 1;
    spec.partialThreshold = 0x7FFFFFFF - 1000000;
    // w marks the two forms whose distance is weighted. Among the unweighted ones, 24 dimensions
    // of 4-bit values reach at most 24 x 15 x 15 = 5400, against 24 x 127 x 127 = 387096 for
    // values up to 127, so the smaller distances take the larger multiplier.
    const bool w = c.form == GaussianForm::Bytes || c.form == GaussianForm::TurtleHare;
    spec.multiplier = w ? 3000 : (c.maxValue == 15 ? 2000 : 40);
    spec.rounding = w ? 8192 : 512;
    spec.shift = w ? 12 : 10;
    spec.ceiling = 32767;
    return spec;
}

// Copies made with their content change no score; made empty, the states
// scored from them have zero means while the states before keep theirs.
TEST_F(UtilTest, WritableCopiesScoreAsBeforeOrHoldZeroMeans)
{
    std::mt19937 random(31);
    for (const WritableCase& c : kWritableCases) {
        SCOPED_TRACE(c.name);
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamScoreTurtleFormat, c.word31));
        const GaussianSet set = makeGaussianSet(random, c.dim, c.maxValue, c.maxValue, (1u << 16) - 1, 6);
        const AcousticModelSpec spec = writableModel(c, set);
        // loaded stays untouched as the reference. The second argument of
        // AM_MakeParametersWritable separates the other two: 1 carries the content over, 0 leaves
        // the copies empty.
        AM* loaded = load(spec);
        AM* copied = load(spec);
        AM* empty = load(spec);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(copied, nullptr);
        ASSERT_NE(empty, nullptr);
        ASSERT_EQ(AM_MakeParametersWritable(copied, 1, 6, 6), 1);
        ASSERT_EQ(AM_MakeParametersWritable(empty, 0, 6, 6), 1);
        EXPECT_EQ(copied->companionStates, 6);
        for (int32_t f = 0; f < 10; ++f) {
            Bytes x(static_cast<size_t>(c.dim));
            // The draw is made in uint32_t because the standard distribution does not accept
            // uint8_t as its type. The bound keeps a frame within the value range of the form.
            for (auto& b : x)
                b = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, c.maxValue)(random));
            EXPECT_EQ(stateScores(copied, x, f), stateScores(loaded, x, f));
        }
        // Hare/Turtle copies serve every state, the other forms the states
        // from the first adaptable one on.
        const int32_t from = c.form == GaussianForm::TurtleHare ? 0 : 3;
        for (int32_t s = 0; s < set.states(); ++s)
            for (int32_t k = 0; k < AM_GetNumComponents(empty, s); ++k) {
                // The pointer returned for the empty model shows which rows a state reads: the
                // loaded mean for a state before from, zeros for the others. With from at 0 that
                // means zeros for all states.
                const uint8_t* m = AM_GetComponentMean(empty, s, k);
                const Bytes got(m, m + c.dim);
                const uint8_t* o = AM_GetComponentMean(loaded, s, k);
                EXPECT_EQ(got, s < from ? Bytes(o, o + c.dim) : Bytes(static_cast<size_t>(c.dim), 0))
                    << s << " " << k;
            }
    }
}

// A mean stored after the copies were made goes to the copies; recomputed
// companions or Hare/Turtle values then make the state cost the distance
// to the new mean, as the exact sum over the dimensions gives it.
TEST_F(UtilTest, RecomputedValuesScoreTheStoredMean)
{
    std::mt19937 random(37);
    for (const WritableCase& c : kWritableCases) {
        // The expected cost does not depend on this word, so both settings have to arrive at the
        // same result.
        for (uint32_t word632 : {0u, 1u}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(word632);
            ScopedParamBlock params(ParamBlockBuilder()
                                        .word(kBrevitParamScoreTurtleFormat, c.word31)
                                        .word(kBrevitParamByteMeanScoring, word632));
            GaussianSet set = makeGaussianSet(random, c.dim, c.maxValue, c.maxValue, (1u << 16) - 1, 6);
            // State 4 has one component.
            const uint32_t at = set.offsets[4];
            // Later offsets are raised to at least at + 1, so that the list still ascends once
            // state 4 has its one component, even if state 4 and those after it were empty.
            for (size_t i = 5; i < set.offsets.size(); ++i)
                set.offsets[i] = std::max(set.offsets[i], at + 1);
            // If state 4 began at the very end of the list, the new component has no data yet.
            // With 14 components stored and at = 14 the last offset becomes 15, so the three
            // arrays grow by one entry.
            if (set.offsets.back() > set.means.size()) {
                set.means.resize(set.offsets.back(), set.means[0]);
                set.weights.resize(set.offsets.back(), set.weights[0]);
                set.constants.resize(set.offsets.back(), 0);
            }
            // Any further components of state 4 pass to state 5. If state 4 held 9 to 11 and state
            // 5 held 12 and 13, state 4 keeps 9 and state 5 takes 10 to 13. With one component,
            // the cost of state 4 depends on the stored mean alone.
            set.offsets[5] = at + 1;
            const AcousticModelSpec spec = writableModel(c, set);
            AM* am = load(spec);
            AM* untouched = load(spec);
            ASSERT_NE(am, nullptr);
            ASSERT_NE(untouched, nullptr);
            ASSERT_EQ(AM_MakeParametersWritable(am, 1, 6, 6), 1);
            Bytes mean(static_cast<size_t>(c.dim));
            for (auto& b : mean)
                b = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, c.maxValue)(random));
            // The store has to follow AM_MakeParametersWritable, and the two recomputations have
            // to follow the store, because they derive their values from the means. Both are
            // called for all forms, so the test need not know which one a form uses.
            AM_StoreComponentMean(am, 4, 0, mean.data());
            AM_ComputeCompanions(am);
            AM_ComputeSumScaledMeans(am);
            GaussianSet expected = set;
            expected.means[at] = mean;
            for (int32_t f = 0; f < 10; ++f) {
                Bytes x(static_cast<size_t>(c.dim));
                for (auto& b : x)
                    b = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, c.maxValue)(random));
                const std::vector<int32_t> got = stateScores(am, x, f);
                const std::vector<int32_t> before = stateScores(untouched, x, f);
                const bool weighted = c.form == GaussianForm::Bytes || c.form == GaussianForm::TurtleHare;
                // The weighted forms start from the component's constant and multiply each squared
                // difference by its weight. The others start from 0 with weight 1, so a mean of 10
                // against a frame value of 7 adds 9.
                int64_t dist = weighted ? expected.constants[at] : 0;
                for (size_t d = 0; d < x.size(); ++d) {
                    const int64_t diff = mean[d] - x[d];
                    dist += (weighted ? expected.weights[at][d] : 1) * diff * diff;
                }
                const int32_t want = weighted ? AM_ScaleWeightedDistance(am, static_cast<uint32_t>(dist))
                                              : AM_ScaleScalarDistance(am, static_cast<uint32_t>(dist));
                EXPECT_EQ(got[4], want) << "frame " << f;
                for (int32_t s = 0; s < set.states(); ++s)
                    if (s != 4) {
                        // The recomputation covers the whole model, so the states whose means were
                        // not touched must keep their costs.
                        EXPECT_EQ(got[static_cast<size_t>(s)], before[static_cast<size_t>(s)]) << s;
                    }
            }
        }
    }
}

TEST_F(UtilTest, MakingCopiesWithEachAllocationFailingChangesNothing)
{
    std::mt19937 random(41);
    const GaussianSet set = makeGaussianSet(random, 24, 127, 0, 0, 6);
    const AcousticModelSpec spec = writableModel(kWritableCases[2], set);
    // Round n lets n - 1 allocations through and fails the next one. The first round in which
    // nothing fails has gone past the last allocation of the call and ends the test.
    for (uint64_t n = 1; n < 20; ++n) {
        SCOPED_TRACE(n);
        AM* am = load(spec);
        ASSERT_NE(am, nullptr);
        const uint32_t crc = AM_ComputeCRC(am, 0);
        m_allocator.failAt(m_allocator.calls() + n);
        const uint64_t before = m_allocator.failures();
        // The start value -1 tells a call that returned 0 from one that was left early and
        // assigned nothing.
        int32_t result = -1;
        DVKErr_Protect([&] { result = AM_MakeParametersWritable(am, 1, 6, 6); });
        const bool failed = m_allocator.failures() > before;
        // The failure is disarmed before the checks, so that it cannot hit the checksum or the
        // load of the next round.
        m_allocator.failAt(0);
        if (!failed) {
            EXPECT_EQ(result, 1);
            // Reaching success at n = 4 or later means that at least three allocations were made
            // to fail on the way.
            EXPECT_GE(n, 4u);   // the rows and both companions
            return;
        }
        EXPECT_EQ(result, 0);
        // A failed call must leave no half-made state: the adapted pointers are null and the
        // checksum equals the one taken before the call.
        EXPECT_EQ(am->adaptedIpMeans, nullptr);
        EXPECT_EQ(am->adaptedFirst32, nullptr);
        EXPECT_EQ(AM_ComputeCRC(am, 0), crc);
    }
    ADD_FAILURE() << "never made";
}

// Counts the calls that reach the hook. It is shared by the whole file, so a test has to set it to
// 0 before using it.
uint32_t calls = 0;
uint32_t countCall(AM*, const uint8_t*, int32_t, int32_t, int16_t)
{
    return ++calls;
}

TEST_F(UtilTest, TablesChecksumsAndTheAccumulateSlot)
{
    AcousticModelSpec spec;
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    // The writer's posterior weights are 0, 1, 2.
    EXPECT_EQ(AM_GetPosteriorWeight(am, 2), 2);
    // One past the last weight and a negative index both give 0 instead of reading outside the
    // table.
    EXPECT_EQ(AM_GetPosteriorWeight(am, 3), 0);
    EXPECT_EQ(AM_GetPosteriorWeight(am, -1), 0);
    // The checksum runs over the modelToState entries of two bytes, starting from 0xFFFFFFFF. A
    // model without parameters adds nothing and returns that start value.
    const uint32_t table = AM_ComputeModelTableCRC(am);
    EXPECT_EQ(table, DVKCrc_AddArray(am->modelToState.data, 2, static_cast<int32_t>(am->modelToState.count),
                                     0xFFFFFFFFu));
    AcousticModelSpec other = spec;
    other.modelRows = {{0, 0}, {1, 3}, {2, 3}, {4, 7}, {5, 7}, {6, 6}};
    AM* changed = load(other);
    ASSERT_NE(changed, nullptr);
    EXPECT_NE(AM_ComputeModelTableCRC(changed), table);
    AcousticModelSpec none;
    none.noParameters = true;
    AM* bare = load(none);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(AM_ComputeModelTableCRC(bare), 0xFFFFFFFFu);

    const Bytes frame(36, 1);
    calls = 0;
    am->accumulateHook = countCall;
    AM_CallAccumulateHook(am, frame.data(), 0, 0, 5);
    EXPECT_EQ(calls, 0u);   // not adaptable
    // The hook runs only when the model is adaptable and a function is set. The three calls take
    // away one condition, then none, then the other, so the count goes 0, 1, 1.
    am->adaptable = 1;
    AM_CallAccumulateHook(am, frame.data(), 0, 0, 5);
    EXPECT_EQ(calls, 1u);
    am->accumulateHook = nullptr;
    AM_CallAccumulateHook(am, frame.data(), 0, 0, 5);
    EXPECT_EQ(calls, 1u);
}

// The least distance above a cost, against a plain search of the scaling over
// every distance the loop may ask about: each step size and rounding, costs
// below, across and above the ceiling.
TEST(DistanceAbove, IsTheLeastDistanceWhoseCostExceedsIt)
{
    struct Case {
        int32_t shift, multiplier, rounding, ceiling;
    };
    const Case cases[] = {{12, 1000, 4096, 16383}, {12, 1, 0, 16383}, {14, 3, 16383, 2000}, {2, 1, 0, 16383},
                          {3, 7, 5, 900},          {20, 255, 1 << 20, 16383}, {29, 1, 0, 16383}, {0, 5, 0, 16383},
                          {1, 9, 3, 16383},        {10, 0, 0, 16383}};
    // The largest distance still at or below the cost, built bit by bit from
    // the top, and one past it.
    const auto reference = [](const AM* am, int32_t cost) {
        // INT32_MAX is the answer when no distance in range costs more than the given cost.
        if (AM_ScaleWeightedDistance(am, INT32_MAX) <= cost)
            return uint32_t{INT32_MAX};
        if (AM_ScaleWeightedDistance(am, 0) > cost)
            return uint32_t{0};
        uint32_t atOrBelow = 0;
        // A bit is kept if the distance with it still costs no more than the limit, which finds
        // the largest such distance only if the cost does not fall as the distance rises. That
        // distance is below INT32_MAX here, because the first test has returned otherwise, so
        // adding 1 stays in range.
        for (int bit = 30; bit >= 0; --bit) {
            const uint32_t wider = atOrBelow | (uint32_t{1} << bit);
            if (AM_ScaleWeightedDistance(am, wider) <= cost)
                atOrBelow = wider;
        }
        return atOrBelow + 1;
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        // Only the four scaling fields are filled in; the rest of the record stays zero.
        AM am{};
        am.scoreShift = c.shift;
        am.scoreMultiplier = c.multiplier;
        am.roundingWord = c.rounding;
        am.scoreCeiling = static_cast<int16_t>(c.ceiling);
        // The scaling rises with the distance only while its sums fit.
        if (uint64_t{static_cast<uint32_t>(c.rounding / 2)} +
                uint64_t{static_cast<uint32_t>(c.multiplier)} * AM_ShiftRight(INT32_MAX, int64_t{c.shift} - 2) >
            UINT32_MAX)
            continue;
        std::vector<int32_t> costs;
        for (int32_t cost = -3; cost <= 300; ++cost)
            costs.push_back(cost);
        for (int32_t cost = c.ceiling - 3; cost <= c.ceiling + 3; ++cost)
            costs.push_back(cost);
        for (int i = 0; i < 300; ++i)
            costs.push_back(std::uniform_int_distribution<int32_t>(-100, 20000)(random));
        for (const int32_t cost : costs) {
            const uint32_t got = AM_DistanceAbove(&am, cost);
            ASSERT_EQ(got, reference(&am, cost)) << "shift " << c.shift << " multiplier " << c.multiplier
                                                 << " cost " << cost;
            // At this value no distance exceeds the cost, so the check that follows would not
            // hold.
            if (got == INT32_MAX)
                continue;
            EXPECT_GT(AM_ScaleWeightedDistance(&am, got), cost);
            // got is unsigned, so at 0 the subtraction would wrap round to the largest value. For
            // other results, the distance one lower must not exceed the cost, which proves that
            // got is the least.
            if (got > 0) {
                EXPECT_LE(AM_ScaleWeightedDistance(&am, got - 1), cost);
            }
        }
    }
}

} // namespace
