/*
 * Checks scoring with vector-quantized codebooks. A frame is prepared first, a precompute function
 * then writes each codeword's distance to am->vqScores, and the component and state functions add
 * up the entries that their labels select, so results hold only in that order. The tests compare
 * packed, scalar and weighted forms with each other or with a reference in double precision, and
 * cover saturation, scaling and the tables a load must refuse. Fixed seeds keep a failure
 * repeatable.
 */
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_vq.h"
#include "core/brevit/acoustic/am_vq_adapt.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/param_block_builder.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

// Six streams of four dimensions, 256 codewords each, scalar covariance.
AcousticModelSpec vqSpec(std::mt19937& random, bool innerProduct, bool clustered, uint32_t maxValue,
                          int32_t states = 40)
{
    // Codebook bytes are drawn from 0 to maxValue, which lets a caller keep them within the range
    // of the packed form.
    AcousticModelSpec s;
    s.tree = AcousticTreeSpec::none();
    s.modelRows = {{0, 0}};
    s.states = states;
    s.offsets = {0};
    // offsets[i] is the first component of state i and the last entry is the total, so 40 states
    // need 41 entries.
    for (int32_t i = 0; i < s.states; ++i)
        s.offsets.push_back(s.offsets.back() + std::uniform_int_distribution<uint32_t>(1, 4)(random));
    s.dim = 24;
    s.covType = 5;
    s.ceiling = 32767;
    s.vq = true;
    s.vqSpec = AcousticVQSpec::sixStreamsOfFour(innerProduct, clustered);
    AcousticVQSpec& v = s.vqSpec;
    for (int32_t i = 0; i < v.elementCount; ++i)
        v.codebook.push_back(static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, maxValue)(random)));
    // Six labels per component, one for each stream. Any byte will do, since each stream has 256
    // codewords.
    for (uint32_t i = 0; i < 6 * s.offsets.back(); ++i)
        v.labels.push_back(static_cast<uint8_t>(random() & 0xFF));
    return s;
}

using VQTest = AcousticTest;

std::vector<uint8_t> randomFrame(std::mt19937& random, uint32_t maxValue)
{
    std::vector<uint8_t> x(24);
    for (auto& b : x)
        b = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, maxValue)(random));
    return x;
}

// Both functions write to am->vqScores, so the packed result is copied out before the scalar one
// replaces it. The 1,536 entries are 6 streams x 256 codewords. Agreement is expected only for
// features and codewords up to 127, so the caller's model must keep to that as well.
void expectPackedEqualsScalar(AM* am, std::mt19937& random, int frames)
{
    for (int f = 0; f < frames; ++f) {
        const std::vector<uint8_t> x = randomFrame(random, 127);
        AM_PrepareFrame(am, x.data(), 0);
        AM_VQPrecomputeScoresForClustersInnerProduct(am);
        const std::vector<uint16_t> packed(am->vqScores, am->vqScores + 1536);
        AM_VQPrecomputeScoresForClustersScalarCov(am);
        ASSERT_EQ(std::vector<uint16_t>(am->vqScores, am->vqScores + 1536), packed) << "frame " << f;
    }
}

TEST_F(VQTest, PackedPrecomputeEqualsTheScalarOneWithinItsRange)
{
    std::mt19937 random(21);
    AM* am = load(vqSpec(random, true, true, 127));
    ASSERT_NE(am, nullptr);
    // The comparison calls the precompute functions by name, so these checks are what shows that
    // the load picks the packed one.
    EXPECT_EQ(am->vqPrecompute, &AM_VQPrecomputeScoresForClustersInnerProduct);
    EXPECT_EQ(am->vqStateKernel, &AM_VQGetScoreOptimized);
    EXPECT_EQ(am->vqComponentKernel, &AM_VQGetComponentScore);
    expectPackedEqualsScalar(am, random, 50);
}

// The packed scores depend on codeword norms, which must follow the codewords when they move; with
// the norms of the loaded ones the two forms would disagree.
TEST_F(VQTest, AdaptedPackedCodewordsScoreWithTheirOwnNorms)
{
    std::mt19937 random(26);
    AcousticModelSpec spec = vqSpec(random, true, true, 127);
    // The adaptation clamps to the feature limits, so 127 keeps the moved codewords within the
    // packed range although the frames run up to 255.
    spec.highFeature = 127;
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    ASSERT_EQ(AM_VQInitAccumulators(am, 0, 1), 1);
    for (int f = 0; f < 200; ++f) {
        const std::vector<uint8_t> x = randomFrame(random, 255);
        const int32_t state = static_cast<int32_t>(random() % 40);
        // Components are numbered within their state, so the remainder by the state's own count
        // gives a pair that exists, and the increment must report 1.
        const int32_t component = static_cast<int32_t>(random() % static_cast<uint32_t>(AM_GetNumComponents(am, state)));
        ASSERT_EQ(AM_VQIncrementAccumulator(am, x.data(), state, component, 300), 1);
    }
    ASSERT_EQ(AM_VQAdaptModelsFromAccumulators(am), 1);
    // If no codeword had moved, the comparison below would prove nothing about adapted norms.
    ASSERT_NE(std::vector<uint8_t>(am->vq.adapted, am->vq.adapted + 6144),
              std::vector<uint8_t>(static_cast<const uint8_t*>(am->vq.codewords.data),
                                   static_cast<const uint8_t*>(am->vq.codewords.data) + 6144));
    expectPackedEqualsScalar(am, random, 20);
}

// The reference is the plain minimum over a state's component scores, begun at the model's ceiling
// of 32,767. The states differ in size, from 1 to 4 components, so both functions are tried on
// short and long ones.
TEST_F(VQTest, OptimizedAndGeneralScoresAreTheBestComponent)
{
    std::mt19937 random(22);
    for (int model = 0; model < 5; ++model) {
        AM* am = load(vqSpec(random, false, true, 255, 400));
        ASSERT_NE(am, nullptr);
        EXPECT_EQ(am->vqPrecompute, &AM_VQPrecomputeScoresForClustersScalarCov);
        const std::vector<uint8_t> x = randomFrame(random, 255);
        AM_PrepareFrame(am, x.data(), 0);
        am->vqPrecompute(am);
        for (int32_t s = 0; s < am->numStates; ++s) {
            int32_t best = 32767;
            for (int32_t k = 0; k < AM_GetNumComponents(am, s); ++k)
                best = std::min(best, AM_VQGetComponentScore(am, s, k));
            ASSERT_EQ(AM_VQGetScore(am, s), best) << s;
            ASSERT_EQ(AM_VQGetScoreOptimized(am, s), best) << s;
        }
    }
}

// With codewords of 0 and features of 255 a distance is 4 x 255^2 = 260,100, which 16 bits cannot
// hold, so it must stop at 65,535. Entries 0 and 1,535 are the first and the last codeword.
TEST_F(VQTest, CodewordScoresSaturate)
{
    std::mt19937 random(23);
    AcousticModelSpec spec = vqSpec(random, false, false, 0);
    spec.vqSpec.codebook.assign(spec.vqSpec.codebook.size(), 0);
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->vqStateKernel, &AM_VQGetScore);
    const std::vector<uint8_t> x(24, 255);
    AM_PrepareFrame(am, x.data(), 0);
    AM_VQPrecomputeScoresForClustersScalarCov(am);
    EXPECT_EQ(am->vqScores[0], 65535);
    EXPECT_EQ(am->vqScores[1535], 65535);
    // Scores pass the frame's scoring set only when asked for.
    AMScoringSet* set = AM_NewScoringSet();
    AM_GetScoringFunctions(am, set, 0, 1);
    EXPECT_EQ(set->useVQ, 1);
    EXPECT_EQ(set->cachedScorer, &AM_VQGetScore);
    AM_DeleteScoringSet(set);
}

// With a multiplier of 1 the result is (sum + offset) / 2^shift, rounded down and capped. 560,000
// / 8 = 70,000 must be capped while still wide: its low 16 bits are 4,464, which would pass for a
// good score.
TEST_F(VQTest, ScalingCapsBeforeNarrowing)
{
    std::mt19937 random(24);
    AM* am = load(vqSpec(random, false, false, 255));
    ASSERT_NE(am, nullptr);
    am->vq.multiplier = 1;
    am->vq.shift = 3;
    am->scoreCeiling = 16000;
    EXPECT_EQ(AM_VQScale(am, 560000), 16000);   // not 70,000 narrowed
    EXPECT_EQ(AM_VQScale(am, 800), 100);
    // The offset is added before the shift: 796 / 8 = 99.5 gives 99, whereas adding it afterwards
    // would give 96.
    am->vq.offset = -4;
    EXPECT_EQ(AM_VQScale(am, 800), 99);
    // More than a 32-bit value can be shifted by, so this case needs a wider sum or a test of its
    // own.
    am->vq.shift = 40;
    EXPECT_EQ(AM_VQScale(am, 800), 0);
}

// Each case starts from a fresh spec and changes one table, so that the refusal can be traced to
// that change.
TEST_F(VQTest, TablesOutsideTheirBoundsAreRefused)
{
    std::mt19937 random(25);
    AcousticModelSpec spec = vqSpec(random, false, false, 255);
    // The last stream would reach feature 24, while a frame of 24 dimensions ends at 23.
    spec.vqSpec.dimensionBounds.back() = 25;
    EXPECT_EQ(load(spec), nullptr);
    spec = vqSpec(random, false, false, 255);
    // The sixth stream takes 256 x 4 = 1,024 bytes; from 6,000 it would end at 7,024, past the
    // codebook's 6,144.
    spec.vqSpec.codebookOffsets[5] = 6000;
    EXPECT_EQ(load(spec), nullptr);
    spec = vqSpec(random, false, false, 255);
    spec.vqSpec.codewordBounds = {0, 256, 512, 768, 1024, 1280, 1530};
    EXPECT_EQ(load(spec), nullptr);   // labels past the last stream's codewords
}


// The packed forms address stream k at codewords 256k (and, for packed
// codewords, at word 256k of the codebook and features 4k): a model that
// fits its tables another way must not reach them.
TEST_F(VQTest, PackedFormsRefuseOtherLayouts)
{
    struct Case {
        const char* name;
        bool innerProduct;
        std::vector<int32_t> dimensionBounds, codewordBounds, codebookOffsets;
        int32_t codebookBytes;
    };
    const Case cases[] = {
        {"streams sharing one block of packed codewords", true, {0, 4, 8, 12, 16, 20, 24},
         {0, 256, 512, 768, 1024, 1280, 1536}, {0, 0, 0, 0, 0, 0, 0}, 1024},
        {"codewords numbered from 256", false, {0, 4, 8, 12, 16, 20, 24},
         {256, 512, 768, 1024, 1280, 1536, 1792}, {0, 1024, 2048, 3072, 4096, 5120, 6144}, 6144},
        {"packed streams from feature 2", true, {2, 6, 10, 14, 18, 22, 26},
         {0, 256, 512, 768, 1024, 1280, 1536}, {0, 1024, 2048, 3072, 4096, 5120, 6144}, 6144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(27);
        AcousticModelSpec spec = vqSpec(random, c.innerProduct, true, 127);
        // The third case has streams up to feature 26; with 24 dimensions it would be refused
        // merely for running past the frame.
        spec.dim = 26;
        spec.vqSpec.dimensionBounds = c.dimensionBounds;
        spec.vqSpec.codewordBounds = c.codewordBounds;
        spec.vqSpec.codebookOffsets = c.codebookOffsets;
        spec.vqSpec.elementCount = c.codebookBytes;
        // In the first case all streams share 1,024 bytes, so the 6,144 drawn are cut to match
        // elementCount.
        spec.vqSpec.codebook.resize(static_cast<size_t>(c.codebookBytes));
        EXPECT_EQ(load(spec), nullptr);
    }
}

// Weighted codeword scores saturate however far the sum runs: a sum just
// past 2^32 must not come back as a near codeword.
TEST_F(VQTest, WeightedCodewordScoresSaturateAtAnyWidth)
{
    // One component with one codeword of two zero bytes: the score is w[0] x x[0]^2 + w[1] x
    // x[1]^2, which can be steered to an exact sum.
    AcousticModelSpec spec;
    spec.tree = AcousticTreeSpec::none();
    spec.modelRows = {{0, 0}};
    spec.states = 1;
    spec.offsets = {0, 1};
    spec.dim = 2;
    spec.covType = 2;
    spec.vq = true;
    AcousticVQSpec& v = spec.vqSpec;
    v.codebookSize = 1;
    v.elementCount = 2;
    v.dimensionBounds = {0, 2};
    v.codewordBounds = {0, 1};
    v.codebookOffsets = {0, 2};
    v.codebook = {0, 0};
    v.labels = {0};
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    ASSERT_EQ(am->vqPrecompute, &AM_VQPrecomputeScoresForClusters);
    auto* w = static_cast<uint16_t*>(am->invVar16.data);
    w[0] = 65535;
    w[1] = 63429;
    // 65,535 x 255^2 + 63,429 x 23^2 = 2^32 + 20.
    const std::vector<uint8_t> x = {255, 23};
    AM_PrepareFrame(am, x.data(), 0);
    AM_VQPrecomputeScoresForClusters(am);
    // In 32 bits the sum would wrap to 20, almost a perfect match, so the cap has to act before
    // any such wrap.
    EXPECT_EQ(am->vqScores[0], 65535);
}

// The trained set's form: per-component weights (the codeword scores weigh
// by the first row), 39 dimensions in streams of three, codebooks of
// different sizes, a first constant every component adds and the kernels'
// scale (multiplier x sum / 2^shift). Every score against a double
// reference.
struct SetFormReference {
    // labels has one row per component with an entry for each stream. dims, words and offsets hold
    // each stream's start and, last, the end; weights is the first component's row alone.
    std::vector<uint8_t> codebook, labels;
    std::vector<int32_t> dims, words, offsets;
    std::vector<uint32_t> weights;
    double constant = 0, scale = 0;

    // k counts within stream s, whose codewords lie width bytes apart. The cap stands for the
    // 16-bit entries of vqScores and so applies to each stream before the streams are added up.
    double codewordScore(const std::vector<uint8_t>& x, size_t s, int32_t k) const
    {
        double sum = 0;
        const int32_t width = dims[s + 1] - dims[s];
        for (int32_t j = 0; j < width; ++j) {
            const double d = double(x[size_t(dims[s] + j)]) - codebook[size_t(offsets[s] + k * width + j)];
            sum += weights[size_t(dims[s] + j)] * d * d;
        }
        return std::min(sum, 65535.0);
    }
    // Rounds to the nearest integer, then caps: a sum of 1,100 gives 0.5 + 2.69 = 3.19, hence 3.
    // The largest sum possible here, 13 x 65,535 + 90,000 = 941,955, gives only 2,300, so this
    // test does not reach the cap.
    int32_t scaled(double sum) const { return int32_t(std::min(16000.0, std::trunc(0.5 + sum * scale))); }
    double componentSum(const std::vector<uint8_t>& x, uint32_t c) const
    {
        double sum = constant;
        for (size_t s = 0; s + 1 < dims.size(); ++s)
            sum += codewordScore(x, s, labels[c * (dims.size() - 1) + s]);
        return sum;
    }
    // Takes each stream's best codeword on its own, even if no component combines them, so the sum
    // can never exceed a component's.
    double bestSum(const std::vector<uint8_t>& x) const
    {
        double sum = constant;
        for (size_t s = 0; s + 1 < dims.size(); ++s) {
            double best = 1e30;
            for (int32_t k = 0; k < words[s + 1] - words[s]; ++k)
                best = std::min(best, codewordScore(x, s, k));
            sum += best;
        }
        return sum;
    }
};

// Fills the spec and ref from the same draws, so that both describe one model.
AcousticModelSpec setFormSpec(std::mt19937& random, SetFormReference& ref)
{
    AcousticModelSpec s;
    s.tree = AcousticTreeSpec::none();
    s.modelRows = {{0, 0}};
    s.states = 30;
    s.dim = 39;
    s.covType = 4;
    // This pair belongs to the model itself; the codeword sums use the one in vqSpec, 10 / 2^12,
    // which ref.scale repeats.
    s.multiplier = 10;
    s.shift = 6;
    s.ceiling = 16000;
    s.offsets = {0};
    for (int32_t i = 0; i < s.states; ++i)
        s.offsets.push_back(s.offsets.back() + std::uniform_int_distribution<uint32_t>(1, 32)(random));
    const uint32_t K = s.offsets.back();
    for (uint32_t i = 0; i < K * 39; ++i) {
        s.means.push_back(uint8_t(random()));
        s.weights.push_back(std::uniform_int_distribution<uint32_t>(1, 300)(random));
    }
    for (uint32_t c = 0; c < K; ++c)
        s.constants.push_back(std::uniform_int_distribution<int32_t>(0, 90000)(random));
    s.vq = true;
    AcousticVQSpec& v = s.vqSpec;
    v.codebookSize = 13;
    v.multiplier = 10;
    v.shift = 12;
    v.dimensionBounds = v.codewordBounds = v.codebookOffsets = {0};
    for (int32_t k = 0; k < 13; ++k) {
        // Stream 0 has the full 256 codewords and the others 1 to 256, so stream 1 begins at
        // codeword 256 and byte 768.
        const int32_t n = k == 0 ? 256 : std::uniform_int_distribution<int32_t>(1, 256)(random);
        v.dimensionBounds.push_back(3 * (k + 1));
        v.codewordBounds.push_back(v.codewordBounds.back() + n);
        v.codebookOffsets.push_back(v.codebookOffsets.back() + 3 * n);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < 3; ++j)
                v.codebook.push_back(uint8_t(std::uniform_int_distribution<int32_t>(64, 192)(random)));
        // Only makes room: 13 passes of K zeros give the K x 13 entries that are filled in once
        // the stream sizes are known.
        for (uint32_t c = 0; c < K; ++c)
            ref.labels.push_back(0);
    }
    // Component 2 in stream 5 is entry 2 x 13 + 5 = 31. The remainder keeps each label below its
    // stream's codeword count.
    for (uint32_t c = 0; c < K; ++c)
        for (size_t k = 0; k < 13; ++k)
            ref.labels[c * 13 + k] =
                uint8_t(random() % uint32_t(v.codewordBounds[k + 1] - v.codewordBounds[k]));
    v.labels = ref.labels;
    v.elementCount = int32_t(v.codebook.size());
    ref.codebook = v.codebook;
    ref.dims = v.dimensionBounds;
    ref.words = v.codewordBounds;
    ref.offsets = v.codebookOffsets;
    // Weights and constant are those of component 0, although each component has drawn its own:
    // the reference applies them to all components.
    ref.weights.assign(s.weights.begin(), s.weights.begin() + 39);
    ref.constant = s.constants[0];
    ref.scale = 10.0 / 4096.0;
    return s;
}

// Scores are checked upwards from components to states to the frame's best. The parameter word
// decides what AM_GetBestCachedScore returns: the lowest state score for 0, the codebooks' bound
// for 1.
TEST_F(VQTest, TheTrainedSetsFormScoresAsItsDoubleReference)
{
    std::mt19937 random(31);
    SetFormReference ref;
    const AcousticModelSpec spec = setFormSpec(random, ref);
    for (uint32_t word126 : {0u, 1u}) {
        SCOPED_TRACE(word126);
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamDaBestScore, word126));
        AM* am = load(spec);
        ASSERT_NE(am, nullptr);
        EXPECT_EQ(am->vqPrecompute, &AM_VQPrecomputeScoresForClusters);
        EXPECT_EQ(am->vqStateKernel, &AM_VQGetScore);
        AMScoringSet* set = AM_NewScoringSet();
        AM_GetScoringFunctions(am, set, 0, 1);
        // The first ten frames stay within 100..156, inside the codewords' 64..192; the others use
        // the full range, where features can lie much further from the codewords.
        for (int16_t f = 0; f < 20; ++f) {
            std::vector<uint8_t> x(39);
            for (auto& b : x)
                b = uint8_t(std::uniform_int_distribution<int32_t>(f < 10 ? 100 : 0, f < 10 ? 156 : 255)(random));
            AM_NewFrame(am, x.data(), nullptr, set, f, 1);
            // Lies above the ceiling of 16,000, so the first score replaces it.
            int32_t lowest = 16384;
            for (int32_t s = 0; s < am->numStates; ++s) {
                int32_t best = 16384;
                for (int32_t k = 0; k < AM_GetNumComponents(am, s); ++k) {
                    // The reference numbers components over the whole model and AM_ScoreComponent
                    // within a state, hence the state's first component is added.
                    const int32_t expected = ref.scaled(ref.componentSum(x, uint32_t(AM_GetFirstComponent(am, s) + k)));
                    ASSERT_EQ(AM_ScoreComponent(am, s, k), expected) << "state " << s << " component " << k;
                    best = std::min(best, expected);
                }
                ASSERT_EQ(AM_GetStateScore(am, s), best) << "state " << s;
                lowest = std::min(lowest, best);
            }
            // The codebooks' bound: every stream's best codeword, with the
            // constant every component carries; never above a state's score.
            const int32_t bound = ref.scaled(ref.bestSum(x));
            EXPECT_EQ(AM_VQGetBestFrameScore(am), bound);
            // Rounding cannot break this, since scaled never falls as the sum grows.
            EXPECT_LE(bound, lowest);
            EXPECT_EQ(AM_GetBestCachedScore(am), word126 ? bound : lowest);
        }
        AM_DeleteScoringSet(set);
    }
}

} // namespace
