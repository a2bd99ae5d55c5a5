/*
 * Holds the acoustic scoring kernels to plain arithmetic: simple loops work out a reference
 * distance, and the kernels must reach the same cost or the same least sum. Random sets become
 * models through gaussianModelSpec and loadWith, a frame is announced with AM_NewFrame or
 * AM_PrepareFrame, and only then are kernels called. Later tests cover pruning at finite
 * thresholds, added states, the kernel chosen for each storage form and models that must not load.
 * The vector level belongs to no model and outlives a test, so tests that change it set the
 * highest one again at their end.
 */
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/acoustic/am_added.h"
#include "core/brevit/acoustic/am_kernels.h"
#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/acoustic/am_simd.h"
#include "core/brevit/acoustic/am_util.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/acoustic_gaussian_set.h"
#include "tests/support/param_block_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// W costs go through AM_ScaleWeightedDistance, which shifts the distance down before multiplying;
// S costs go through AM_ScaleScalarDistance, which multiplies the whole distance first.
// scaledReference writes both out. A case given the wrong rule would compare a right distance at a
// wrong cost.
enum class Rule { W, S };

// The exact distance of one component to the frame.
using ExactDistance = std::function<int64_t(const GaussianSet&, size_t c, const std::vector<uint8_t>& x)>;

// The sum starts at the component's constant and runs in 64 bits, so it keeps the true value where
// a 32-bit sum could wrap. A single dimension with mean 10, frame 7, weight 5 and constant 100
// gives 100 + 5 x 9 = 145.
int64_t weightedSquares(const GaussianSet& g, size_t c, const std::vector<uint8_t>& x)
{
    int64_t sum = g.constants[c];
    for (size_t d = 0; d < x.size(); ++d) {
        const int64_t diff = g.means[c][d] - x[d];
        sum += g.weights[c][d] * diff * diff;
    }
    return sum;
}

// Leaves out both weight and constant, so it serves the cases whose set carries no variance rows.
// A square is at most 255 x 255 = 65025, so the int product cannot overflow before it is added to
// the wide sum.
int64_t squares(const GaussianSet& g, size_t c, const std::vector<uint8_t>& x)
{
    int64_t sum = 0;
    for (size_t d = 0; d < x.size(); ++d)
        sum += (g.means[c][d] - x[d]) * (g.means[c][d] - x[d]);
    return sum;
}

// The cost grows with the difference itself, not its square. In the largest case here, 24
// dimensions with weight and difference 255 and a constant below 2^20, the sum is at most 24 x
// 65025 + 1048575 = 2609175.
int64_t weightedAbsolute(const GaussianSet& g, size_t c, const std::vector<uint8_t>& x)
{
    int64_t sum = g.constants[c];
    for (size_t d = 0; d < x.size(); ++d)
        sum += g.weights[c][d] * std::abs(g.means[c][d] - x[d]);
    return sum;
}

// Without weights or a constant, 24 dimensions of bytes reach at most 24 x 255 = 6120, and 4-bit
// values at most 24 x 15 = 360.
int64_t absolute(const GaussianSet& g, size_t c, const std::vector<uint8_t>& x)
{
    int64_t sum = 0;
    for (size_t d = 0; d < x.size(); ++d)
        sum += std::abs(g.means[c][d] - x[d]);
    return sum;
}

// One storage form with the kernels that must agree on it. The maxima keep the random values
// inside what the form can store, exact supplies the reference distance and rule the scaling that
// turns it into a cost. The kernels in states and components are called directly, so the case need
// not list the ones the model itself would pick.
struct FormCase {
    const char* name;
    GaussianForm form;
    int32_t dim;
    uint32_t maxValue;     // means and features
    uint32_t maxWeight;
    uint32_t maxConstant;
    Rule rule;
    ExactDistance exact;
    std::vector<AMStateKernel> states;
    std::vector<AMComponentKernel> components;
    // Besides asking for the threshold form, this also switches on back-off in the model, so that
    // both kinds of pruning kernel can run on the same model.
    bool threshold = false;
    int32_t covType = 4;
    // Passed as the kBrevitParamScoreTurtleFormat word when the model is loaded. Of the HareTurtle
    // cases, the Turtle one sets it to 1 and the Hare one leaves it at 0.
    uint32_t paramWord31 = 0;
};

// Adds parameter handling to the acoustic fixture: a test that needs particular parameter words
// loads its model through loadWith, which puts the words in place first. No test here frees the
// model it gets back.
class KernelTest : public AcousticTest {
protected:
    AM* loadWith(const AcousticModelSpec& spec, const ParamBlockBuilder& params)
    {
        // The old block has to be gone before the new one is made. With the assignment alone, the
        // new block would be constructed while the old one still lived, and the old one's
        // destructor would then run after it.
        m_params.reset();
        m_params = std::make_unique<ScopedParamBlock>(params);
        return load(spec);
    }
    void TearDown() override
    {
        // The block is released before the base class tears down, the reverse of the order in
        // which they were set up. Otherwise it would live on until the fixture object itself is
        // destroyed.
        m_params.reset();
        AcousticTest::TearDown();
    }
    // Owns the current parameter block. It stays alive after loadWith returns, so the words also
    // hold while the test scores frames, and it is replaced at the next loadWith.
    std::unique_ptr<ScopedParamBlock> m_params;
};

// Every kernel of a form scores exactly what the plain distance gives, on
// random sets and frames within the form's word ranges.
TEST_F(KernelTest, EveryFormScoresTheExactDistance)
{
    // The first entry of states has a second role: it decides the cost ceiling further down, so
    // the order inside that list matters. A case that lists AM_CalculateScoreCSVByte36 must keep
    // it in front.
    const FormCase cases[] = {
        {"16-bit weights", GaussianForm::Words16, 36, 255, 255, (1u << 24) - 1, Rule::W, weightedSquares,
         {AM_CalculateScoreCSV, AM_CalculateScoreCSVThreshold, AM_CalculateFullScore},
         {AM_CalculateComponentScoreCSV}},
        {"byte weights", GaussianForm::Bytes, 24, 255, 255, (1u << 24) - 1, Rule::W, weightedSquares,
         {AM_CalculateScoreCSVByte, AM_CalculateScoreCSVByteThreshold, AM_CalculateFullScore},
         {AM_CalculateComponentScoreCSVByte}},
        {"byte weights, 36", GaussianForm::Bytes, 36, 255, 255, (1u << 24) - 1, Rule::W, weightedSquares,
         {AM_CalculateScoreCSVByte36, AM_CalculateScoreCSVByteThreshold36, AM_CalculateScoreCSVByte},
         {AM_CalculateComponentScoreCSVByte}},
        {"4-bit", GaussianForm::FourBit, 24, 15, 15, (1u << 24) - 1, Rule::W, weightedSquares,
         {AM_CalculateScoreCSV4B, AM_CalculateFullScore}, {AM_CalculateComponentScoreCSV4B}},
        {"Turtle", GaussianForm::TurtleHare, 24, 255, 255, (1u << 20) - 1, Rule::W, weightedSquares,
         {AM_CalculateScoreCSVInnerProductTurtle}, {AM_CalculateComponentScoreCSVInnerProductTurtle},
         false, 4, 1},
        {"Hare", GaussianForm::TurtleHare, 36, 31, 31, (1u << 20) - 1, Rule::W, weightedSquares,
         {AM_CalculateScoreCSVInnerProductHare, AM_CalculateScoreCSVInnerProductTurtle},
         {AM_CalculateComponentScoreCSVInnerProductHare}},
        {"inner product 24", GaussianForm::InnerProduct, 24, 127, 0, 0, Rule::S, squares,
         {AM_CalculateScoreScalarCovInnerProduct24EvenSimple, AM_CalculateScoreScalarCovInnerProduct24OddSimple,
          AM_CalculateScoreScalarCovInnerProduct24EvenNonEst, AM_CalculateScoreScalarCovInnerProduct24OddNonEst,
          AM_CalculateScoreScalarCovInnerProductSimpleGeneral, AM_CalculateFullScore},
         {AM_CalculateComponentScoreScalarCovInnerProduct24Simple,
          AM_CalculateComponentScoreScalarCovInnerProduct24NonEst, AM_CalculateComponentScoreScalarCov}},
        {"inner product 24, threshold", GaussianForm::InnerProduct, 24, 127, 0, 0, Rule::S, squares,
         {AM_CalculateScoreScalarCovInnerProduct24Even, AM_CalculateScoreScalarCovInnerProduct24Odd,
          AM_CalculateScoreScalarCovInnerProduct24Backoff},
         {AM_CalculateComponentScoreScalarCovInnerProduct24}, true, 5},
        {"inner product 36", GaussianForm::InnerProduct, 36, 127, 0, 0, Rule::S, squares,
         {AM_CalculateScoreScalarCovInnerProduct36Simple, AM_CalculateScoreScalarCovInnerProductSimpleGeneral},
         {AM_CalculateComponentScoreScalarCovInnerProduct36Simple}},
        {"inner product 28", GaussianForm::InnerProduct, 28, 127, 0, 0, Rule::S, squares,
         {AM_CalculateScoreScalarCovInnerProductSimpleGeneral}, {AM_CalculateComponentScoreScalarCov}},
        {"inner product, 4-bit", GaussianForm::InnerProduct4Bit, 24, 15, 0, 0, Rule::S, squares,
         {AM_CalculateScoreScalarCovInnerProduct24Even4BNonEst}, {AM_CalculateComponentScoreScalarCov4B}},
        {"inner product, 4-bit, threshold", GaussianForm::InnerProduct4Bit, 24, 15, 0, 0, Rule::S, squares,
         {AM_CalculateScoreScalarCovInnerProduct24Even4B, AM_CalculateScoreScalarCovInnerProduct24Backoff4B},
         {AM_CalculateComponentScoreScalarCov4B}, true, 5},
        {"scalar bytes", GaussianForm::Words16, 24, 255, 0, 0, Rule::S, squares,
         {AM_CalculateFullScore}, {AM_CalculateComponentScoreScalarCov}, false, 5},
        {"scalar 4-bit", GaussianForm::FourBit, 24, 15, 0, 0, Rule::S, squares,
         {AM_CalculateScoreScalarCov4B, AM_CalculateFullScore}, {AM_CalculateComponentScoreScalarCov4B}, false, 5},
        {"Laplacian", GaussianForm::Laplacian, 24, 255, 255, (1u << 20) - 1, Rule::S, weightedAbsolute,
         {AM_CalculateFullScore}, {AM_CalculateComponentScoreLaplacian}},
        {"Laplacian, scalar", GaussianForm::Laplacian, 24, 255, 0, 0, Rule::S, absolute,
         {AM_CalculateFullScore}, {AM_CalculateComponentScoreLaplacianScalarCov}, false, 5},
        {"Laplacian words", GaussianForm::LaplacianWords, 24, 15, 0, 0, Rule::S, absolute,
         {AM_CalculateLaplacianScalarCovInnerProduct24Even4B},
         {AM_CalculateLaplacianScalarCovInnerProduct24Component4B}, false, 5},
        {"Laplacian words, weighted", GaussianForm::LaplacianWords, 24, 15, 4, 1000, Rule::S,
         weightedAbsolute, {AM_CalculateLaplacianCSVInnerProduct24Even4B},
         {AM_CalculateLaplacianCSVInnerProduct24Component4B}},
    };
    // Every vector level the machine has gives the same scores.
    for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
        // Setting a level returns the level now in force. Insisting on equality keeps a level that
        // could not be set from passing as tested while another one did the work.
        ASSERT_EQ(AMSimd_SetLevel(level), level);
        SCOPED_TRACE("vector level " + std::to_string(level));
        // Seeded again for each level, so every level meets the same sets and the same frames, and
        // a failure on one level can be compared with the others.
        std::mt19937 random(11);
        for (const FormCase& c : cases) {
            SCOPED_TRACE(c.name);
            for (int model = 0; model < 20; ++model) {
                const GaussianSet set = makeGaussianSet(random, c.dim, c.maxValue, c.maxWeight, c.maxConstant);
                AcousticModelSpec spec = gaussianModelSpec(set, c.form, c.threshold, c.covType);
                if (c.rule == Rule::W) {
                    // By the weighted rule a distance of 1000000 costs (4096 + 3000 x 976) / 16384
                    // = 178, where 976 is 1000000 / 1024 rounded down. The largest distance here,
                    // 36 x 255 x 255^2 plus a constant below 2^24, gives a product of about 1.8 x
                    // 10^9, which stays below 2^31.
                    spec.multiplier = 3000;
                    spec.rounding = 8192;
                    spec.shift = 12;
                } else {
                    // 4-bit values give squared distances of at most 24 x 15^2 = 5400. A
                    // multiplier of 2000 spreads them up to (256 + 2000 x 5400) / 1024 = 10547,
                    // while 40 would squeeze them all into 0 to 211 and let small errors vanish in
                    // the rounding.
                    spec.multiplier = c.maxValue == 15 ? 2000 : 40;
                    spec.rounding = 512;
                    spec.shift = 10;
                }
                // The 36-dimension pruning kernels do not clip to the ceiling.
                spec.ceiling = c.states[0] == AM_CalculateScoreCSVByte36 ? 32767 : 16383;
                // The distance ceiling and the threshold lie far above the largest distance, about
                // 614 million, so no component is cut short. Only then must a pruning kernel give
                // the exact least distance; finite bounds have a test of their own.
                spec.distanceCeiling = 0x7FFFFFFF;
                spec.partialThreshold = 0x7FFFFFFF - 1000000;
                spec.backoffPenalty = 0;
                spec.backoff = c.threshold;
                AM* am = loadWith(spec, ParamBlockBuilder().word(kBrevitParamScoreTurtleFormat, c.paramWord31));
                ASSERT_NE(am, nullptr) << "model " << model;
                for (int f = 0; f < 100; ++f) {
                    std::vector<uint8_t> x(static_cast<size_t>(c.dim));
                    for (auto& b : x)
                        b = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, c.maxValue)(random));
                    const int16_t value = 0;
                    // The frame must be announced before any kernel is called. No scoring set is
                    // passed, because the kernels are called here by name and not through the
                    // model's own choice.
                    AM_NewFrame(am, x.data(), &value, nullptr, f, 1);
                    for (int32_t s = 0; s < set.states(); ++s) {
                        // Stands for the distance of a state without components. Real distances in
                        // this test stay below it, since 0x40000000 is about 1074 million and the
                        // largest of them about 614 million.
                        int64_t best = 0x40000000;
                        for (uint32_t k = set.offsets[static_cast<size_t>(s)]; k < set.offsets[static_cast<size_t>(s) + 1]; ++k)
                            best = std::min(best, c.exact(set, k, x));
                        const int32_t expected = c.rule == Rule::W
                                                     ? AM_ScaleWeightedDistance(am, static_cast<uint32_t>(best))
                                                     : AM_ScaleScalarDistance(am, static_cast<uint32_t>(best));
                        // An empty state takes the cost of the starting distance, capped at the
                        // ceiling. The fixed 16383 for AM_CalculateFullScore holds because each
                        // case that lists it uses the ceiling 16383; a new case with the higher
                        // ceiling would need 16384 there.
                        const bool empty = set.offsets[static_cast<size_t>(s)] == set.offsets[static_cast<size_t>(s) + 1];
                        for (size_t i = 0; i < c.states.size(); ++i) {
                            // Built on the component costs, an empty state is min(ceiling, 16384).
                            const int32_t want = empty && c.states[i] == AM_CalculateFullScore ? 16383 : expected;
                            ASSERT_EQ(c.states[i](am, s), want)
                                << "state kernel " << i << ", model " << model << " frame " << f << " state " << s;
                        }
                        // The set numbers its components across all states, while the kernels
                        // count from the state's first one, hence the subtraction of the state's
                        // offset in the call.
                        for (uint32_t k = set.offsets[static_cast<size_t>(s)]; k < set.offsets[static_cast<size_t>(s) + 1]; ++k) {
                            const int64_t d = c.exact(set, k, x);
                            const int32_t want = c.rule == Rule::W ? AM_ScaleWeightedDistance(am, static_cast<uint32_t>(d))
                                                                   : AM_ScaleScalarDistance(am, static_cast<uint32_t>(d));
                            for (size_t i = 0; i < c.components.size(); ++i)
                                ASSERT_EQ(c.components[i](am, s, static_cast<int32_t>(k - set.offsets[static_cast<size_t>(s)])), want)
                                    << "component kernel " << i << ", model " << model << " state " << s;
                        }
                    }
                }
            }
        }
    }
    // The level is not tied to a model, so it would carry over into the next test. Later tests
    // that do not set a level expect to run on the highest one.
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// The weighted sums on every vector level against a 64-bit reference taken
// modulo 2^32: every length up to past two AVX2 steps, weights up to their
// type's top (whose products need the high halves) and differences of
// either sign up to 255.
TEST_F(KernelTest, EveryVectorLevelSumsTheSameWeightedSquares)
{
    constexpr int32_t kLongest = 41;
    std::mt19937 random(23);
    for (int table = 0; table < 40; ++table) {
        std::vector<uint16_t> w16(kLongest);
        std::vector<uint8_t> w8(kLongest), m(kLongest), x(kLongest);
        // In every fourth table the means and the frame take 255 and 0 in opposite phase, so the
        // differences alternate between +255 and -255. A weight of 0xFFFF then gives 65535 x 65025
        // = 4261413375 in one dimension, just below 2^32, and the second dimension already wraps
        // the sum.
        const bool extremes = table % 4 == 0;
        for (int32_t d = 0; d < kLongest; ++d) {
            w16[static_cast<size_t>(d)] = extremes ? 0xFFFF : static_cast<uint16_t>(random());
            w8[static_cast<size_t>(d)] = extremes ? 0xFF : static_cast<uint8_t>(random());
            m[static_cast<size_t>(d)] = extremes ? (d % 2 ? 0 : 255) : static_cast<uint8_t>(random());
            x[static_cast<size_t>(d)] = extremes ? (d % 2 ? 255 : 0) : static_cast<uint8_t>(random());
        }
        // Starts at length 0, where both sums must be 0 although the copies below are empty, and
        // takes in each length up to the longest, so that each possible remainder after the vector
        // steps occurs.
        for (int32_t n = 0; n <= kLongest; ++n) {
            uint64_t want16 = 0, want8 = 0;
            for (int32_t d = 0; d < n; ++d) {
                const int64_t diff = int64_t{m[static_cast<size_t>(d)]} - x[static_cast<size_t>(d)];
                // The reference adds up in 64 bits, where 41 such products fit easily, and is cut
                // to 32 bits only when compared. That equals a sum that wrapped at each step,
                // because addition modulo 2^32 does not depend on when the cut is made.
                want16 += static_cast<uint64_t>(w16[static_cast<size_t>(d)] * diff * diff);
                want8 += static_cast<uint64_t>(w8[static_cast<size_t>(d)] * diff * diff);
            }
            for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
                ASSERT_EQ(AMSimd_SetLevel(level), level);
                // Exact-size copies, so a read past the dimensions is caught.
                const std::vector<uint16_t> a16(w16.begin(), w16.begin() + n);
                // Here am and ax are the copied means and the copied frame; no model is involved
                // in this test. The copies are made anew for each length and hold exactly n bytes.
                const std::vector<uint8_t> a8(w8.begin(), w8.begin() + n), am(m.begin(), m.begin() + n),
                    ax(x.begin(), x.begin() + n);
                EXPECT_EQ(AM_WeightedSquares16(a16.data(), am.data(), ax.data(), n), static_cast<uint32_t>(want16))
                    << "table " << table << " length " << n << " level " << level;
                EXPECT_EQ(AM_WeightedSquares8(a8.data(), am.data(), ax.data(), n), static_cast<uint32_t>(want8))
                    << "table " << table << " length " << n << " level " << level;
            }
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// The least of start and each row's constant plus its weighted squares,
// the sums taken modulo 2^32 and compared signed (a 64-bit reference).
int32_t wrappedLeast(const std::vector<uint16_t>& w, size_t wStride, const std::vector<uint8_t>& m, size_t mStride,
                     const std::vector<uint8_t>& x, int32_t count, uint32_t start,
                     const std::function<uint32_t(int32_t)>& constant)
{
    // The start value is read as signed like the sums, so 0x7FFFFFFF is the highest possible start
    // and any row can match or beat it.
    auto least = static_cast<int32_t>(start);
    for (int32_t k = 0; k < count; ++k) {
        uint64_t sum = 0;
        for (size_t d = 0; d < x.size(); ++d) {
            const int64_t diff = int64_t{m[static_cast<size_t>(k) * mStride + d]} - x[d];
            // A weight stride of 0 makes each row read the same weights, which is how the callers
            // pass one shared weight row. The sum stays in 64 bits until the constant is added.
            sum += static_cast<uint64_t>(w[static_cast<size_t>(k) * wStride + d] * diff * diff);
        }
        // Cutting to 32 bits and reading the result as signed lets a wrapped row win. A single
        // dimension with weight 0xFFFF and difference 255 sums to 4261413375, which reads as
        // -33553921 and is less than any start used in these tests.
        least = std::min(least, static_cast<int32_t>(static_cast<uint32_t>(sum) + constant(k)));
    }
    return least;
}

// A state's least distance on every vector level against a 64-bit
// reference taken modulo 2^32 and compared signed: row counts across the
// eight-row groups, lengths across the 16-dimension blocks, weights of
// their own or shared, constants of their own, shared or none, and extreme
// rows whose sums wrap, so the signed comparison decides.
TEST_F(KernelTest, EveryVectorLevelFindsTheSameLeastDistanceOfAState)
{
    std::mt19937 random(29);
    const int32_t lengths[] = {1, 7, 15, 16, 17, 24, 31, 32, 33, 36, 39, 41, 48, 64, 79, 80, 81};
    const int32_t counts[] = {1, 2, 7, 8, 9, 16, 17, 31, 32, 33};
    for (int table = 0; table < 24; ++table) {
        // The same remainder also picks the kind of constants, so extreme rows come with constants
        // of their own. With tables counted to 24, each combination of constant kind and shared or
        // separate weights occurs.
        const bool extremes = table % 3 == 0;
        const bool sharedWeights = table % 4 == 1;
        const int constantKind = table % 3; // 0 own, 1 shared, 2 none
        for (const int32_t n : lengths) {
            for (const int32_t count : counts) {
                // Rows are either packed or followed by one unused weight, and the means by up to
                // four unused bytes, so a kernel that steps by the length instead of the stride
                // reads the wrong row.
                const size_t wStride = sharedWeights ? 0 : static_cast<size_t>(n + table % 2);
                const size_t mStride = static_cast<size_t>(n + table % 5);
                // Exact-size tables, so a read past the last row is caught.
                std::vector<uint16_t> w(sharedWeights ? static_cast<size_t>(n)
                                                      : wStride * static_cast<size_t>(count - 1) + static_cast<size_t>(n));
                // The last row ends at its n-th value without padding: with length 17, stride 18
                // and 3 rows the table holds 2 x 18 + 17 = 53 values.
                std::vector<uint8_t> m(mStride * static_cast<size_t>(count - 1) + static_cast<size_t>(n));
                std::vector<uint8_t> x(static_cast<size_t>(n));
                std::vector<int32_t> constants(static_cast<size_t>(count));
                for (auto& v : w)
                    v = extremes && random() % 2 ? 0xFFFF : static_cast<uint16_t>(random() % (extremes ? 65536 : 1200));
                for (auto& v : m)
                    v = static_cast<uint8_t>(random());
                for (auto& v : x)
                    v = extremes ? static_cast<uint8_t>(random() % 2 ? 255 : 0) : static_cast<uint8_t>(random());
                for (auto& v : constants)
                    v = static_cast<int32_t>(random());
                const uint32_t shared = static_cast<uint32_t>(random());
                // Half of the tables start at 0x40000000, which can lie below every row and must
                // then come back unchanged. The others start at the greatest signed value, where a
                // row decides.
                const uint32_t start = table % 2 ? 0x40000000u : 0x7FFFFFFFu;
                const int32_t want = wrappedLeast(w, wStride, m, mStride, x, count, start, [&](int32_t k) {
                    return constantKind == 0 ? static_cast<uint32_t>(constants[static_cast<size_t>(k)])
                           : constantKind == 1 ? shared
                                               : 0u;
                });
                for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
                    ASSERT_EQ(AMSimd_SetLevel(level), level);
                    // Constants come either as a table or as one shared value, never both; with
                    // neither, the shared value is 0. The final 0 claims nothing about the range
                    // of the sums, which wrap here; the bounded test passes 1 instead.
                    const uint32_t got =
                        AM_WeightedMinimum16(w.data(), wStride, m.data(), mStride,
                                             constantKind == 0 ? constants.data() : nullptr,
                                             constantKind == 1 ? shared : 0u, x.data(), n, count, start, 0);
                    ASSERT_EQ(static_cast<int32_t>(got), want)
                        << "table " << table << " length " << n << " rows " << count << " level " << level;
                }
            }
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// The multiply-add form (weights below 2^15, constants biased by
// AM_WeightBias) against the same 64-bit reference on every level: weights
// and differences at their tops, so every square passes 2^15, constants
// that make the sums wrap, rows across the eight-row groups and lengths
// across the 16-dimension blocks.
TEST_F(KernelTest, TheMultiplyAddFormFindsTheSameLeastOnEveryLevel)
{
    std::mt19937 random(37);
    const int32_t lengths[] = {1, 15, 16, 17, 31, 32, 33, 39, 48, 64, 79, 80};
    const int32_t counts[] = {1, 3, 4, 7, 8, 9, 16, 17, 31, 32, 33};
    for (int table = 0; table < 12; ++table) {
        const bool extremes = table % 3 == 0;
        // A constant of the multiply-add form holds the bias of the weights it belongs to. Rows
        // with different weights need different biases, so one shared constant is possible only
        // when all rows share their weights, as in tables 1, 5 and 9.
        const bool sharedWeights = table % 4 < 2;
        // A shared constant goes with shared weights: it carries their bias.
        const bool ownConstants = !sharedWeights || table % 2 == 0;
        for (const int32_t n : lengths) {
            for (const int32_t count : counts) {
                const size_t wStride = sharedWeights ? 0 : static_cast<size_t>(n + table % 3);
                const size_t mStride = static_cast<size_t>(n + table % 5);
                std::vector<uint16_t> w(sharedWeights ? static_cast<size_t>(n)
                                                      : wStride * static_cast<size_t>(count - 1) + static_cast<size_t>(n));
                std::vector<uint8_t> m(mStride * static_cast<size_t>(count - 1) + static_cast<size_t>(n));
                std::vector<uint8_t> x(static_cast<size_t>(n));
                for (auto& v : w)
                    v = extremes && random() % 2 ? 0x7FFF : static_cast<uint16_t>(random() % (extremes ? 0x8000 : 1200));
                for (auto& v : m)
                    v = extremes ? static_cast<uint8_t>(random() % 2 ? 255 : 0) : static_cast<uint8_t>(random());
                for (auto& v : x)
                    v = extremes ? static_cast<uint8_t>(random() % 2 ? 255 : 0) : static_cast<uint8_t>(random());
                std::vector<uint32_t> constants(static_cast<size_t>(count));
                std::vector<int32_t> biased(static_cast<size_t>(count));
                for (size_t k = 0; k < constants.size(); ++k) {
                    // The reference gets the constant as drawn and the kernel the biased one. Both
                    // lead to the same sum modulo 2^32, so a bias that overflows does no harm.
                    // With shared weights the stride is 0 and each k reads the same row.
                    constants[k] = static_cast<uint32_t>(random());
                    biased[k] = static_cast<int32_t>(constants[k] + AM_WeightBias(w.data() + k * wStride, n));
                }
                const uint32_t shared = static_cast<uint32_t>(random());
                const uint32_t start = table % 3 == 1 ? 0x40000000u : 0x7FFFFFFFu;
                const int32_t want = wrappedLeast(w, wStride, m, mStride, x, count, start, [&](int32_t k) {
                    return ownConstants ? constants[static_cast<size_t>(k)] : shared;
                });
                for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
                    ASSERT_EQ(AMSimd_SetLevel(level), level);
                    // No head constants are given and the last argument is 0: these sums may wrap,
                    // and a partial sum then says nothing about the final one, so rows cannot be
                    // dropped early.
                    const uint32_t got = AM_WeightedMinimum16Biased(
                        w.data(), wStride, m.data(), mStride, ownConstants ? biased.data() : nullptr,
                        ownConstants ? 0u : shared + AM_WeightBias(w.data(), n), nullptr, 0u, x.data(), n, count, start,
                        0);
                    ASSERT_EQ(static_cast<int32_t>(got), want)
                        << "table " << table << " length " << n << " rows " << count << " level " << level;
                }
            }
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// Rows whose sums stay in [0, 2^31): bounded, every level gives the least of
// the 64-bit reference, whether start lies above, at or just past it, in
// the plain and the multiply-add form.
TEST_F(KernelTest, BoundedRowsGiveTheSameLeastOnEveryLevel)
{
    std::mt19937 random(31);
    // The lengths may not grow freely. With weights below 400 and constants below 2^24 the sums
    // must stay under 2^31, and at 82 dimensions the bound 82 x 400 x 255^2 + 2^24 = 2149597216 is
    // already past it.
    const int32_t lengths[] = {1, 8, 16, 17, 32, 33, 39, 48, 64, 80};
    const int32_t counts[] = {1, 3, 4, 8, 9, 16, 31, 32, 33};
    for (int table = 0; table < 12; ++table) {
        const bool sharedWeights = table % 4 == 1;
        const bool ownConstants = table % 3 != 0;
        for (const int32_t n : lengths) {
            for (const int32_t count : counts) {
                const size_t wStride = sharedWeights ? 0 : static_cast<size_t>(n + table % 2);
                const size_t mStride = static_cast<size_t>(n + table % 5);
                std::vector<uint16_t> w(sharedWeights ? static_cast<size_t>(n)
                                                      : wStride * static_cast<size_t>(count - 1) + static_cast<size_t>(n));
                std::vector<uint8_t> m(mStride * static_cast<size_t>(count - 1) + static_cast<size_t>(n));
                std::vector<uint8_t> x(static_cast<size_t>(n));
                std::vector<int32_t> constants(static_cast<size_t>(count));
                // 80 x 400 x 255^2 plus a constant below 2^24 stays below 2^31.
                for (auto& v : w)
                    v = static_cast<uint16_t>(random() % 400);
                for (auto& v : m)
                    v = static_cast<uint8_t>(random());
                for (auto& v : x)
                    v = static_cast<uint8_t>(random());
                for (auto& v : constants)
                    v = static_cast<int32_t>(random() % (1u << 24));
                // A copy of the first row's means, so that heads tie.
                if (table % 2 == 0 && count > 1)
                    for (int32_t d = 0; d < n; ++d)
                        m[mStride + static_cast<size_t>(d)] = m[static_cast<size_t>(d)];
                const uint32_t shared = random() % (1u << 24);
                // Covers the rows alone, without the start value, so that the starts chosen
                // further down can be placed exactly at the least, one above it and at half of it.
                int64_t least = INT64_MAX;
                for (int32_t k = 0; k < count; ++k) {
                    int64_t sum = ownConstants ? constants[static_cast<size_t>(k)] : shared;
                    for (int32_t d = 0; d < n; ++d) {
                        const int64_t diff = int64_t{m[k * mStride + static_cast<size_t>(d)]} - x[static_cast<size_t>(d)];
                        sum += w[k * wStride + static_cast<size_t>(d)] * diff * diff;
                    }
                    least = std::min(least, sum);
                }
                // The multiply-add form's constants, biased by whole rows and
                // by their first 16 weights.
                const auto bias = [&](size_t k, int32_t upTo) {
                    // Biases the first upTo weights but never more than the row has. For rows of
                    // up to 16 dimensions the head is the whole row, so the head constant and the
                    // whole constant are equal.
                    return AM_WeightBias(w.data() + k * wStride, std::min(n, upTo));
                };
                std::vector<int32_t> biased(constants.size()), heads(constants.size());
                for (size_t k = 0; k < constants.size(); ++k) {
                    biased[k] = static_cast<int32_t>(static_cast<uint32_t>(constants[k]) + bias(k, n));
                    heads[k] = static_cast<int32_t>(static_cast<uint32_t>(constants[k]) + bias(k, 16));
                }
                // False where the rows have different weights but only one constant, tables 0, 3
                // and 6. These run the plain form alone, because a single value cannot carry
                // several biases.
                const bool biasedShared = ownConstants || sharedWeights;
                // Starting at the least, no row beats the start; one above it, the best row wins
                // by exactly 1, so a bound that is too strict by one would show. Half the least
                // lies below every row that costs anything, so all rows may be dropped and the
                // start must come back.
                for (const int64_t start : {int64_t{0x40000000}, least, least + 1, least / 2}) {
                    for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
                        ASSERT_EQ(AMSimd_SetLevel(level), level);
                        // The final 1 promises sums in [0, 2^31), which permits the kernel to give
                        // up a row once its partial sum shows that it cannot win. The result must
                        // not depend on where it gives up.
                        const uint32_t got = AM_WeightedMinimum16(
                            w.data(), wStride, m.data(), mStride, ownConstants ? constants.data() : nullptr,
                            ownConstants ? 0u : shared, x.data(), n, count, static_cast<uint32_t>(start), 1);
                        ASSERT_EQ(int64_t{got}, std::min(start, least))
                            << "table " << table << " length " << n << " rows " << count << " start " << start
                            << " level " << level;
                        if (!biasedShared)
                            continue;
                        // Whole and head constants are passed side by side, each biased by just
                        // the weights that its sum covers. The shared values are filled in even
                        // when tables are given, with the biases of the first row.
                        const uint32_t madd = AM_WeightedMinimum16Biased(
                            w.data(), wStride, m.data(), mStride, ownConstants ? biased.data() : nullptr,
                            shared + bias(0, n), ownConstants ? heads.data() : nullptr, shared + bias(0, 16), x.data(),
                            n, count, static_cast<uint32_t>(start), 1);
                        ASSERT_EQ(int64_t{madd}, std::min(start, least))
                            << "multiply-add, table " << table << " length " << n << " rows " << count << " start "
                            << start << " level " << level;
                    }
                }
            }
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// Rows laid out dimension first, eight to a group, against the 64-bit
// reference on every level: sums that wrap (unbounded), and sums in
// [0, 2^31) bounded by their heads (the first kAMGroupHeadDims dimensions)
// with start above, at or past the least; the models' 39 dimensions and
// lengths around the pairs, the heads of every length, rows across the
// groups, the dimensions and the rows in their own order or shuffled (the
// heads then bound by the first dimensions of the shuffle, each lane's
// constants those of its row). Bounded, the free loop's form too, which
// also stops at the short heads (the first kAMGroupShortHeadDims) and the
// middle heads (the first kAMGroupMidHeadDims).
TEST_F(KernelTest, GroupedRowsFindTheSameLeastOnEveryLevel)
{
    std::mt19937 random(41);
    const int32_t lengths[] = {1,  2,  7,  8,  9,  10, 11, 15, 16, 17, 21, 22,
                               23, 29, 30, 31, 38, 39, 40, 41, 64, 79, 80};
    const int32_t counts[] = {1, 7, 8, 9, 16, 31, 32, 33};
    for (int table = 0; table < 6; ++table) {
        // Odd tables are bounded, every third has extreme values and the last three are shuffled.
        // Table 3 has all of this at once: its means and frames are 0 or 255, but its weights stay
        // below 400 so that the bound still holds.
        const bool bounded = table % 2 == 1;
        const bool extremes = table % 3 == 0;
        const bool shuffled = table >= 3;
        for (const int32_t n : lengths) {
            for (const int32_t count : counts) {
                const size_t wStride = static_cast<size_t>(n + table % 3);
                const size_t mStride = static_cast<size_t>(n + table % 5);
                std::vector<uint16_t> w(wStride * static_cast<size_t>(count));
                std::vector<uint8_t> m(mStride * static_cast<size_t>(count));
                std::vector<uint8_t> x(static_cast<size_t>(n));
                // Bounded: 80 x 400 x 255^2 plus a constant below 2^24 stays below 2^31.
                for (auto& v : w)
                    v = bounded ? static_cast<uint16_t>(random() % 400)
                                : extremes && random() % 2 ? 0x7FFF
                                                           : static_cast<uint16_t>(random() % (extremes ? 0x8000 : 1200));
                for (auto& v : m)
                    v = extremes ? static_cast<uint8_t>(random() % 2 ? 255 : 0) : static_cast<uint8_t>(random());
                for (auto& v : x)
                    v = extremes ? static_cast<uint8_t>(random() % 2 ? 255 : 0) : static_cast<uint8_t>(random());
                // Maps a place in the layout to the dimension stored there. A byte is enough for
                // the lengths used here, which end at 80.
                std::vector<uint8_t> order(static_cast<size_t>(n));
                for (size_t d = 0; d < order.size(); ++d)
                    order[d] = static_cast<uint8_t>(d);
                if (shuffled)
                    std::shuffle(order.begin(), order.end(), random);
                // Maps a lane to the row it holds. Since each lane gets the constants of its own
                // row, shuffling the rows must not change the least.
                std::vector<int32_t> rowOrder(static_cast<size_t>(count));
                for (size_t k = 0; k < rowOrder.size(); ++k)
                    rowOrder[k] = static_cast<int32_t>(k);
                if (shuffled)
                    std::shuffle(rowOrder.begin(), rowOrder.end(), random);
                // Rounds up to whole groups of eight: 33 rows take 5 groups, and the last of them
                // has 7 lanes without a row.
                const size_t groups = (static_cast<size_t>(count) + 7) / 8;
                std::vector<uint32_t> constants(static_cast<size_t>(count));
                // Lanes without a row keep INT32_MAX. The reference knows only the real rows, so
                // such a lane must never come out as the least, and INT32_MAX is not below any
                // start used here.
                std::vector<int32_t> whole(8 * groups, INT32_MAX), heads(8 * groups, INT32_MAX),
                    shortHeads(8 * groups, INT32_MAX), midHeads(8 * groups, INT32_MAX);
                for (size_t k = 0; k < constants.size(); ++k)
                    constants[k] = bounded ? random() % (1u << 24) : static_cast<uint32_t>(random());
                for (size_t lane = 0; lane < constants.size(); ++lane) {
                    const auto k = static_cast<size_t>(rowOrder[lane]);
                    const uint16_t* row = w.data() + k * wStride;
                    // The bias of a whole row is a sum over all of its weights, so the order of
                    // the dimensions does not matter here. For the heads it does.
                    whole[lane] = static_cast<int32_t>(constants[k] + AM_WeightBias(row, n));
                    // A square less 2^15 fits a signed 16-bit word, since 65025 - 32768 = 32257,
                    // and w x (square - 2^15) + w x 2^15 gives w x square back. The head's bias
                    // must therefore cover exactly the dimensions the head sums, the first ones of
                    // the layout and not of the row.
                    uint32_t headBias = 0;
                    for (int32_t d = 0; d < std::min(n, kAMGroupHeadDims); ++d)
                        headBias += static_cast<uint32_t>(row[order[static_cast<size_t>(d)]]) << 15;
                    heads[lane] = static_cast<int32_t>(constants[k] + headBias);
                    // Built like the full head but over fewer dimensions. A length shorter than
                    // the head ends the loop early, and the short head then covers the whole row.
                    uint32_t shortBias = 0;
                    for (int32_t d = 0; d < std::min(n, kAMGroupShortHeadDims); ++d)
                        shortBias += static_cast<uint32_t>(row[order[static_cast<size_t>(d)]]) << 15;
                    shortHeads[lane] = static_cast<int32_t>(constants[k] + shortBias);
                    // The middle heads are a third stopping point with a bias of their own. Using
                    // the bias of another head would set the bound too high or too low by the
                    // weights that differ.
                    uint32_t midBias = 0;
                    for (int32_t d = 0; d < std::min(n, kAMGroupMidHeadDims); ++d)
                        midBias += static_cast<uint32_t>(row[order[static_cast<size_t>(d)]]) << 15;
                    midHeads[lane] = static_cast<int32_t>(constants[k] + midBias);
                }
                std::vector<uint8_t> rows(groups * AM_GroupBytes(n));
                const uint8_t* layout = shuffled ? order.data() : nullptr;
                AM_GroupRows(w.data(), wStride, m.data(), mStride, n, count, layout, rows.data(),
                             shuffled ? rowOrder.data() : nullptr);
                // The frame is stored in pairs of dimensions and an odd length fills up its last
                // pair: 39 dimensions take 20 pairs.
                std::vector<uint8_t> pairs(static_cast<size_t>(n + 1) / 2 * kAMGroupPairBytes);
                // Rows and frame must be laid out with the same order. Otherwise each weight and
                // mean would meet the value of another dimension.
                AM_GroupFrame(x.data(), n, layout, pairs.data());
                // Worked out in the original order of rows and dimensions, since neither order
                // changes the least sum. The start is the highest signed value, so the result is
                // the rows' own least.
                const int32_t least = wrappedLeast(w, wStride, m, mStride, x, count, 0x7FFFFFFFu,
                                                   [&](int32_t k) { return constants[static_cast<size_t>(k)]; });
                // Unbounded sums can wrap to negative values, so starts derived from the least are
                // used only with bounded sums. Unbounded tables use two fixed high starts.
                const std::vector<int64_t> starts =
                    bounded ? std::vector<int64_t>{0x40000000, least, int64_t{least} + 1, least / 2}
                            : std::vector<int64_t>{0x40000000, 0x7FFFFFFF};
                for (const int64_t start : starts) {
                    const auto want = static_cast<int32_t>(std::min<int64_t>(start, least));
                    for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
                        ASSERT_EQ(AMSimd_SetLevel(level), level);
                        const uint32_t got =
                            AM_GroupedMinimum16(rows.data(), whole.data(), heads.data(), pairs.data(), n,
                                                static_cast<int32_t>(groups), static_cast<uint32_t>(start), bounded);
                        ASSERT_EQ(static_cast<int32_t>(got), want)
                            << "table " << table << " length " << n << " rows " << count << " start " << start
                            << " level " << level;
                        if (!bounded)
                            continue;
                        // This form takes no bounded flag and may stop at any of its three heads,
                        // so only tables whose sums cannot wrap reach it. It must return the same
                        // least as the form with a single head.
                        const uint32_t loop = AM_GroupedLoopMinimum16(
                            rows.data(), whole.data(), heads.data(), shortHeads.data(), midHeads.data(),
                            pairs.data(), n, static_cast<int32_t>(groups), static_cast<uint32_t>(start));
                        ASSERT_EQ(static_cast<int32_t>(loop), want)
                            << "free loop, table " << table << " length " << n << " rows " << count << " start "
                            << start << " level " << level;
                    }
                }
            }
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// A multiply-add model of the set whose costs are its distances scaled by
// multiplier / 2^shift.
AcousticModelSpec scaledWordsSpec(const GaussianSet& set, int32_t multiplier, int32_t shift)
{
    AcousticModelSpec spec = gaussianModelSpec(set, GaussianForm::Words16, false, 4);
    spec.multiplier = multiplier;
    spec.rounding = 8192;
    // By the weighted rule the shift acts twice: the distance is first cut by 2^(shift - 2), and
    // the product is then divided by 2^(shift + 2). Raising the shift by 1 thus divides the cost
    // by about 4.
    spec.shift = shift;
    spec.ceiling = 16383;
    spec.distanceCeiling = 0x7FFFFFFF;
    return spec;
}

// States score from the model's means however they were last written: a
// component's mean stored between frames (as adaptation stores it) is read
// by the next frame's state scores and by the free loop's bounded pass,
// and the writable copies adaptation makes score the same.
TEST_F(KernelTest, StateScoresFollowAStoredMean)
{
    std::mt19937 random(43);
    for (int model = 0; model < 8; ++model) {
        GaussianSet set = makeGaussianSet(random, 39, 255, 255, (1u << 20) - 1, 8);
        // A scaling under which every distance is in range, so that the
        // loop bounds its sums.
        AM* am = loadWith(scaledWordsSpec(set, 2047, 12), ParamBlockBuilder());
        ASSERT_NE(am, nullptr);
        // A precondition of the test, not a result. Without it the loop would not bound its sums,
        // and the pass that reads the means in another way would go untested.
        ASSERT_NE(am->distancesInRange, 0);
        // The deleter frees the scoring set on each way out of the scope, also when a failed
        // ASSERT returns early from the test.
        std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> scoring(AM_NewScoringSet(), AM_DeleteScoringSet);
        AM_GetScoringFunctions(am, scoring.get(), 0, 0);
        // Reads the set by reference on each call, so a mean changed at the end of one frame
        // counts in the expected scores of the next.
        const auto expected = [&](int32_t s, const std::vector<uint8_t>& x) {
            int64_t best = 0x40000000;
            for (uint32_t k = set.offsets[static_cast<size_t>(s)]; k < set.offsets[static_cast<size_t>(s) + 1]; ++k)
                best = std::min(best, weightedSquares(set, k, x));
            return AM_ScaleWeightedDistance(am, static_cast<uint32_t>(best));
        };
        for (int f = 0; f < 12; ++f) {
            std::vector<uint8_t> x(39);
            for (auto& b : x)
                b = static_cast<uint8_t>(random());
            const int16_t value = 0;
            AM_NewFrame(am, x.data(), &value, scoring.get(), f, 1);
            int32_t least = kAMNotComputed;
            for (int32_t s = 0; s < set.states(); ++s)
                least = std::min(least, expected(s, x));
            ASSERT_EQ(AM_GetLoopBestScore(am), least) << "model " << model << " frame " << f;
            for (int32_t s = 0; s < set.states(); ++s)
                ASSERT_EQ(AM_CalculateScoreCSV(am, s), expected(s, x)) << "model " << model << " frame " << f;
            // A component moved to the next frame's neighbourhood, through
            // the copies from the sixth frame on.
            if (f == 5) {
                // Made after frame 5 is scored and before its mean is stored. Frames 0 to 5
                // therefore score without the copies and frames 6 to 11 with them, and both must
                // match the same reference.
                ASSERT_NE(AM_MakeParametersWritable(am, 1, 0, 0), 0);
            }
            const auto c = static_cast<uint32_t>(random() % set.means.size());
            int32_t s = 0;
            // Finds the state that owns component c and passes over empty states. With offsets {0,
            // 2, 2, 5} and c = 2 the loop leaves state 0 and the empty state 1 and stops at state
            // 2.
            while (set.offsets[static_cast<size_t>(s) + 1] <= c)
                ++s;
            // The new mean goes into the set first and then into the model. If only one of them
            // changed, the next frame's expected scores and the kernels would part.
            for (auto& b : set.means[c])
                b = static_cast<uint8_t>(random() % 16);
            AM_PutComponentMean(am, s, static_cast<int32_t>(c - set.offsets[static_cast<size_t>(s)]),
                                set.means[c].data());
        }
    }
}

// Rows and frames close together, where a row's leading dimensions bound
// its whole sum tightly: a bound there a little too high (a head biased by
// more weights than it sums) leaves rows that hold the least unsummed, which
// rows spread over the whole byte range seldom show. States of up to three
// groups, so that a state's later groups are bounded by its first, scored
// one by one and by the free loop on every level against every
// component's distance.
TEST_F(KernelTest, RowsNearTheFrameKeepTheirLeastOneByOneAndInTheLoop)
{
    // Describes how closely rows and frames lie together, with a scaling that suits the distances
    // this allows. A narrower spread gives smaller distances and so needs a coarser cut to be
    // avoided, hence the smaller shift.
    struct Spread {
        uint32_t most;       // the means' and frames' greatest offset from a common centre
        // A scaling that keeps the costs apart and below the ceiling, with
        // every distance in range (so that the sums are bounded).
        int32_t multiplier;
        int32_t shift;
    };
    // The greatest distances stay below the ceiling 16383: 39 dimensions with weight 255 and
    // difference 255 cost at most 9866, with difference 24 at most 11112 and with difference 3 at
    // most 724. No cost is capped, so a wrong least is not hidden by the ceiling.
    const Spread spreads[] = {{255, 16383, 15}, {24, 127, 8}, {3, 31, 6}};
    std::mt19937 random(53);
    for (const Spread& spread : spreads) {
        for (int model = 0; model < 4; ++model) {
            std::vector<uint8_t> centre(39);
            for (auto& v : centre)
                v = static_cast<uint8_t>(random() % (256 - spread.most));
            // The centre is drawn below 256 - most and the offset is at most most, so the sum ends
            // at 255 and does not wrap. For a spread of 24 the centre is at most 231, and 231 + 24
            // = 255.
            const auto near = [&](size_t d) { return static_cast<uint8_t>(centre[d] + random() % (spread.most + 1)); };
            GaussianSet set;
            set.dim = 39;
            set.offsets = {0};
            // Gives each state 1 to 24 components, so none is empty and the largest fill three
            // groups of eight.
            for (int32_t s = 0; s < 12; ++s)
                set.offsets.push_back(set.offsets.back() + 1 + random() % 24);
            for (uint32_t c = 0; c < set.offsets.back(); ++c) {
                std::vector<uint8_t> m(39);
                std::vector<uint32_t> w(39);
                for (size_t d = 0; d < m.size(); ++d) {
                    m[d] = near(d);
                    // The weights run from 1 to 255, so no dimension drops out and each one adds
                    // to the heads and their bounds.
                    w[d] = 1 + random() % 255;
                }
                set.means.push_back(m);
                set.weights.push_back(w);
                // Kept small, below 4096, because the narrowest spread allows only 39 x 255 x 9 =
                // 89505 from the squares. A large constant would decide the least alone and leave
                // the means without a say.
                set.constants.push_back(random() % (1u << 12));
            }
            AM* am = loadWith(scaledWordsSpec(set, spread.multiplier, spread.shift), ParamBlockBuilder());
            ASSERT_NE(am, nullptr);
            ASSERT_NE(am->distancesInRange, 0);
            std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> scoring(AM_NewScoringSet(), AM_DeleteScoringSet);
            AM_GetScoringFunctions(am, scoring.get(), 0, 0);
            for (int f = 0; f < 8; ++f) {
                std::vector<uint8_t> x(39);
                for (size_t d = 0; d < x.size(); ++d)
                    x[d] = near(d);
                // Worked out once per frame, before the levels are tried, so that each level is
                // held to the same numbers.
                std::vector<int32_t> want(static_cast<size_t>(set.states()));
                for (size_t s = 0; s < want.size(); ++s) {
                    int64_t best = 0x40000000;
                    for (uint32_t k = set.offsets[s]; k < set.offsets[s + 1]; ++k)
                        best = std::min(best, weightedSquares(set, k, x));
                    want[s] = AM_ScaleWeightedDistance(am, static_cast<uint32_t>(best));
                }
                for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
                    ASSERT_EQ(AMSimd_SetLevel(level), level);
                    const int16_t value = 0;
                    // The frame number changes with the level as well as with the frame, so two
                    // announcements in a row do not carry the same number although the features
                    // repeat.
                    AM_NewFrame(am, x.data(), &value, scoring.get(), 4 * f + level, 1);
                    // The loop's best is asked for before the states are scored one by one. It
                    // must equal the least of the same expected scores that are then checked state
                    // by state.
                    ASSERT_EQ(AM_GetLoopBestScore(am), *std::min_element(want.begin(), want.end()))
                        << "spread " << spread.most << " model " << model << " frame " << f << " level " << level;
                    for (int32_t s = 0; s < set.states(); ++s)
                        ASSERT_EQ(AM_CalculateScoreCSV(am, s), want[static_cast<size_t>(s)])
                            << "spread " << spread.most << " model " << model << " frame " << f << " state " << s
                            << " level " << level;
                }
            }
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// The free loop leaves the same states scored and unscored, and finds the
// same best, whether the grouped copy serves it (runs of states tested in
// one kernel call) or the rows do (state by state). States the frame scored
// first, as the grammar's records score them, break the runs; states
// without components break them too.
TEST_F(KernelTest, FreeLoopScoresTheSameStatesGroupedAsByRows)
{
    std::mt19937 random(47);
    for (int model = 0; model < 6; ++model) {
        GaussianSet set = makeGaussianSet(random, 39, 255, 15, (1u << 20) - 1, 40);
        // Costs of a few hundred to a few thousand, and distances whose
        // scaling stays in 32 bits: the loop then bounds its sums.
        AM* am = loadWith(scaledWordsSpec(set, 30, 16), ParamBlockBuilder());
        ASSERT_NE(am, nullptr);
        std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> scoring(AM_NewScoringSet(), AM_DeleteScoringSet);
        AM_GetScoringFunctions(am, scoring.get(), 0, 0);
        ASSERT_NE(am->distancesInRange, 0);
        for (int f = 0; f < 24; ++f) {
            std::vector<uint8_t> x(39);
            for (auto& b : x)
                b = static_cast<uint8_t>(random());
            // About one state in five is scored ahead of the loop. The list is drawn once per
            // frame and used for both runs, because the caches can match only if the same states
            // were scored first.
            std::vector<int32_t> first;
            for (int32_t s = 0; s < set.states(); ++s)
                if (random() % 5 == 0)
                    first.push_back(s);
            std::vector<int16_t> cache[2];
            int32_t best[2] = {};
            // The highest level goes first and the scalar one second, each with a frame
            // announcement of its own, so the second run does not build on the first one's scores.
            const int32_t levels[2] = {AMSimd_MaxLevel(), kAMSimdScalar};
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(AMSimd_SetLevel(levels[i]), levels[i]);
                const int16_t value = 0;
                AM_NewFrame(am, x.data(), &value, scoring.get(), 2 * f + i, 1);
                for (const int32_t s : first)
                    AM_GetStateScore(am, s);
                best[i] = AM_GetLoopBestScore(am);
                // Taken after the loop has run, and for all states. The cache thus shows not only
                // the scores but also which states the loop left unscored, and both runs must
                // agree on that too.
                cache[i].assign(am->cache, am->cache + set.states());
            }
            ASSERT_EQ(best[0], best[1]) << "model " << model << " frame " << f;
            ASSERT_EQ(cache[0], cache[1]) << "model " << model << " frame " << f;
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// The grouped copy (dimension order, state groups, rows, constants and
// heads) is built byte for byte the same at every level, whose passes over
// the rows differ: on random sets of lengths around the four-dimension step
// and on the shipped set.
TEST_F(KernelTest, GroupedCopyIsBuiltTheSameOnEveryLevel)
{
    // Flattens the grouped copy into one byte string, so that copies built by different models can
    // be compared with a single equality. It reads the model's tables directly and therefore needs
    // a copy that was really built.
    const auto image = [](const AM* am) {
        // stateGroups holds running totals with one entry more than there are states. Its last
        // entry is the number of groups in the whole model and gives the size of the tables below.
        const int32_t groups = am->stateGroups[am->numStates];
        std::vector<uint8_t> bytes(am->groupedOrder, am->groupedOrder + am->featureDim);
        const auto add = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        add(am->stateGroups, (static_cast<size_t>(am->numStates) + 1) * sizeof(int32_t));
        add(am->groupedRows, static_cast<size_t>(groups) * am->groupedBytes);
        // The table holds three values for each lane, so its size is 3 x groups x rows per group.
        // Comparing only the first third would leave the other two unchecked.
        add(am->groupedConstants, 3 * static_cast<size_t>(groups) * kAMGroupRows * sizeof(int32_t));
        return bytes;
    };
    std::mt19937 random(53);
    // Holds functions that load a model, not loaded models. The grouped copy is built while
    // loading, so each level needs a fresh load with that level already set.
    std::vector<std::pair<std::string, std::function<AM*()>>> sources;
    for (const int32_t dim : {1, 3, 4, 5, 17, 39, 80}) {
        // The set has to outlive this loop, because the function that uses it runs later. The
        // lambda shares its ownership, and a shared pointer is copyable, as std::function demands
        // of what it stores.
        auto set = std::make_shared<GaussianSet>(makeGaussianSet(random, dim, 255, 15, (1u << 20) - 1, 40));
        sources.emplace_back("random, " + std::to_string(dim) + " dimensions",
                             [this, set] { return loadWith(scaledWordsSpec(*set, 30, 16), ParamBlockBuilder()); });
    }
    sources.emplace_back("shipped", [this] {
        DVKTar* tar = DVKTar_OpenForRead(MERROWIND_SOURCE_DIR "/data/voice/enus/lvr_enus.bin");
        // The model is handed to keep, since this path goes round the fixture's own load function.
        // The archive is closed right after, before the model is used.
        AM* am = tar != nullptr ? keep(AM_LoadFromBinFile(tar, nullptr, 0)) : nullptr;
        DVKTar_Close(tar);
        return am;
    });
    // Inside the loop load names the function of the current source and hides the fixture's load.
    for (const auto& [name, load] : sources) {
        std::vector<std::vector<uint8_t>> images;
        for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
            ASSERT_EQ(AMSimd_SetLevel(level), level);
            const AM* am = load();
            ASSERT_NE(am, nullptr) << name;
            // Checked before image runs, which follows the grouped tables' pointers without asking
            // whether they are set.
            ASSERT_NE(am->groupedReady, 0) << name;
            images.push_back(image(am));
            // The first image comes from the scalar level, so each higher level is compared with
            // that one. The first comparison is of an image with itself.
            EXPECT_EQ(images.back(), images.front()) << name << " level " << level;
        }
    }
    AMSimd_SetLevel(AMSimd_MaxLevel());
}

// Sums over dimensions [from, to) of one component: weighted squares, or
// plain squares when unweighted.
int64_t partial(const GaussianSet& g, size_t c, const std::vector<uint8_t>& x, size_t from, size_t to,
                bool weighted)
{
    // The end is cut at the frame's length, so a range that reaches past it sums only what exists.
    // Splitting at 8 thus gives head and tail parts that add up to the whole distance, without the
    // constant.
    int64_t sum = 0;
    for (size_t d = from; d < to && d < x.size(); ++d) {
        const int64_t diff = g.means[c][d] - x[d];
        sum += (weighted ? g.weights[c][d] : 1) * diff * diff;
    }
    return sum;
}

// HeadThreshold puts a fixed penalty in place of a tail whose head is too high. Backoff skips such
// components and completes one only if none passed. The staged rules stop a component as soon as a
// partial sum reaches the best found so far; the threshold version tests the first stage against a
// separate limit.
enum class Pruning { HeadThreshold, Backoff, Staged36, StagedThreshold36 };

// The rule of each pruning kernel written out plainly over one state.
int64_t prunedDistance(const GaussianSet& g, int32_t s, const std::vector<uint8_t>& x, Pruning rule,
                       bool weighted, int64_t t, int64_t b, int64_t ceiling)
{
    const size_t first = g.offsets[static_cast<size_t>(s)], last = g.offsets[static_cast<size_t>(s) + 1];
    int64_t best = 0x40000000;
    // Used by the staged rules. The bound starts at the distance ceiling, so their result never
    // exceeds it, and the first-stage limit starts at the threshold.
    int64_t bound = ceiling, prune = t;
    bool completed = false;
    int64_t lowestHead = 0;
    // The value last marks that no head has been skipped yet, since no component of the state has
    // that index.
    size_t lowest = last;
    for (size_t c = first; c < last; ++c) {
        const int64_t constant = weighted ? g.constants[c] : 0;
        const int64_t head = partial(g, c, x, 0, 8, weighted);
        const int64_t tail = partial(g, c, x, 8, x.size(), weighted);
        switch (rule) {
        case Pruning::HeadThreshold:
            // Only a head strictly above the threshold takes the penalty; one equal to it is
            // completed. With a threshold of 2000000 and a penalty of 3000000, a head of 2500000
            // and no constant counts as 5500000 whatever its tail is.
            best = std::min(best, constant + head + (head > t ? b : tail));
            break;
        case Pruning::Backoff:
            if (head <= t) {
                // The first completed component replaces the starting value and later ones only
                // lower it. The constant is left out because the back-off kernels are tested on
                // unweighted sets alone.
                best = completed ? std::min(best, head + tail) : head + tail;
                completed = true;
            } else if (lowest == last || head < lowestHead) {
                // The comparison is strict, so of several equal heads the first is kept.
                // Components whose heads pass the threshold never get here.
                lowest = c;
                lowestHead = head;
            }
            break;
        case Pruning::Staged36:
        case Pruning::StagedThreshold36: {
            const int64_t s1 = head;
            // The constant joins at the second stage, so the first test sees the bare head. The
            // parts are always weighted, as both staged kernels belong to the byte-weight form.
            const int64_t s2 = s1 + constant + partial(g, c, x, 8, 16, true);
            const int64_t s3 = s2 + partial(g, c, x, 16, 24, true);
            const int64_t s4 = s3 + partial(g, c, x, 24, 36, true);
            if (rule == Pruning::Staged36) {
                // Each stage is tested against the bound left by the earlier components. Since the
                // parts only add, a component dropped here could not have lowered the bound.
                if (bound >= s1 && bound > s2 && bound > s3)
                    bound = std::min(bound, s4);
                best = bound;
            } else {
                // The head is tested against the separate limit, so a component can be dropped
                // that would have been the best. If all heads of a state are too high, the bound
                // stays at the distance ceiling.
                if (prune >= s1 && bound > s2 && bound > s3 && s4 < bound) {
                    bound = s4;
                    // Once a full sum falls below the threshold it also limits the heads that
                    // follow, since a head above it can no longer win.
                    prune = std::min(prune, s4);
                }
                best = bound;
            }
            break;
        }
        }
    }
    // Reached only when not one component passed the threshold. The one with the lowest head is
    // then completed after all, so the state gets a real distance instead of the starting value.
    if (rule == Pruning::Backoff && !completed && lowest != last)
        best = lowestHead + partial(g, lowest, x, 8, x.size(), false);
    return best;
}

TEST_F(KernelTest, PruningKernelsFollowTheirRuleAtFiniteBounds)
{
    const struct {
        const char* name;
        GaussianForm form;
        int32_t dim;
        uint32_t maxValue;
        Pruning rule;
        AMStateKernel kernel;
        bool backoff;
    } cases[] = {
        {"16-bit threshold", GaussianForm::Words16, 24, 255, Pruning::HeadThreshold, AM_CalculateScoreCSVThreshold, false},
        {"byte threshold", GaussianForm::Bytes, 24, 255, Pruning::HeadThreshold, AM_CalculateScoreCSVByteThreshold, false},
        {"byte staged", GaussianForm::Bytes, 36, 255, Pruning::Staged36, AM_CalculateScoreCSVByte36, false},
        {"byte staged threshold", GaussianForm::Bytes, 36, 255, Pruning::StagedThreshold36, AM_CalculateScoreCSVByteThreshold36, false},
        {"inner product even", GaussianForm::InnerProduct, 24, 127, Pruning::HeadThreshold, AM_CalculateScoreScalarCovInnerProduct24Even, false},
        {"inner product odd", GaussianForm::InnerProduct, 24, 127, Pruning::HeadThreshold, AM_CalculateScoreScalarCovInnerProduct24Odd, false},
        {"inner product back-off", GaussianForm::InnerProduct, 24, 127, Pruning::Backoff, AM_CalculateScoreScalarCovInnerProduct24Backoff, true},
        {"inner product 4-bit even", GaussianForm::InnerProduct4Bit, 24, 15, Pruning::HeadThreshold, AM_CalculateScoreScalarCovInnerProduct24Even4B, false},
        {"inner product 4-bit back-off", GaussianForm::InnerProduct4Bit, 24, 15, Pruning::Backoff, AM_CalculateScoreScalarCovInnerProduct24Backoff4B, true},
    };
    std::mt19937 random(17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decides everything that differs between the two families: the sets' weights and
        // constants, the covariance type, the bounds and the scaling rule. The names of the forms
        // are the only source, so a new weighted form must be added here.
        const bool weighted = c.form == GaussianForm::Words16 || c.form == GaussianForm::Bytes;
        for (int model = 0; model < 10; ++model) {
            const GaussianSet set = makeGaussianSet(random, c.dim, c.maxValue, weighted ? 255 : 0,
                                                    weighted ? (1u << 20) - 1 : 0);
            AcousticModelSpec spec = gaussianModelSpec(set, c.form, !weighted, weighted ? 4 : 5);
            spec.threshold = true;
            spec.backoff = c.backoff;
            // Thresholds around typical head distances, so both branches run.
            const int64_t t = weighted ? 2000000 : (c.maxValue == 15 ? 150 : 30000);
            const int64_t b = weighted ? 3000000 : 40000;
            spec.partialThreshold = static_cast<int32_t>(t);
            spec.backoffPenalty = static_cast<int32_t>(b);
            // For the weighted kernels the ceiling is finite, because the staged rules start their
            // bound there. A state with no component below it must come out at exactly this
            // distance.
            spec.distanceCeiling = weighted ? 30000000 : 0x7FFFFFFF;
            spec.multiplier = weighted ? 3000 : (c.maxValue == 15 ? 2000 : 40);
            spec.rounding = weighted ? 8192 : 512;
            spec.shift = weighted ? 12 : 10;
            spec.ceiling = 32767;
            AM* am = loadWith(spec, ParamBlockBuilder());
            ASSERT_NE(am, nullptr);
            for (int f = 0; f < 30; ++f) {
                std::vector<uint8_t> x(static_cast<size_t>(c.dim));
                for (auto& v : x)
                    v = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, c.maxValue)(random));
                const int16_t value = 0;
                AM_NewFrame(am, x.data(), &value, nullptr, f, 1);
                for (int32_t s = 0; s < set.states(); ++s) {
                    // States without components are passed over here. With no rows there is no
                    // head to prune, and their fixed cost does not depend on the pruning rules.
                    if (set.offsets[static_cast<size_t>(s)] == set.offsets[static_cast<size_t>(s) + 1])
                        continue;
                    const int64_t d = prunedDistance(set, s, x, c.rule, weighted, t, b, spec.distanceCeiling);
                    // The rule gives a distance, and the model's own scaling turns it into a cost.
                    // That scaling is checked elsewhere against scaledReference, so here only the
                    // pruning is at stake.
                    const int32_t want = weighted ? AM_ScaleWeightedDistance(am, static_cast<uint32_t>(d))
                                                  : AM_ScaleScalarDistance(am, static_cast<uint32_t>(d));
                    ASSERT_EQ(c.kernel(am, s), want) << "model " << model << " frame " << f << " state " << s;
                }
            }
        }
    }
}

// A model small enough to score by hand: one state with one component, weight 1 throughout and a
// mean of 10 in the first dimension. A zero frame is 100 away, all of it in the head, and costs
// 100 / 16 = 6 with multiplier 1 and shift 2.
AcousticModelSpec plain(int32_t dim)
{
    AcousticModelSpec s;
    s.tree = AcousticTreeSpec::none();
    s.modelRows = {{0, 0}};
    s.states = 1;
    s.offsets = {0, 1};
    s.dim = dim;
    s.multiplier = 1;
    s.rounding = 0;
    s.shift = 2;
    s.ceiling = 16383;
    s.means.assign(static_cast<size_t>(dim), 0);
    s.means[0] = 10;   // head 100
    s.weights.assign(static_cast<size_t>(dim), 1);
    s.constants = {0};
    return s;
}

TEST_F(KernelTest, ThresholdsShiftsAndDistancesAtTheirEdges)
{
    AcousticModelSpec spec = plain(12);
    spec.threshold = true;
    spec.partialThreshold = 100;
    spec.backoffPenalty = 5000;
    std::vector<uint8_t> zero(12, 0);
    AM* am = loadWith(spec, ParamBlockBuilder());
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->stateKernel, &AM_CalculateScoreCSVThreshold);
    AM_PrepareFrame(am, zero.data(), 1);
    EXPECT_EQ(AM_CalculateScoreCSVThreshold(am, 0), 6);   // a head equal to T is completed
    // One less and the head of 100 is above the threshold. The tail, which is 0, gives way to the
    // penalty, and (100 + 5000) / 16 = 318.
    am->partialThreshold = 99;
    EXPECT_EQ(AM_CalculateScoreCSVThreshold(am, 0), 318);
    am->scoreShift = 1;
    am->roundingWord = 100;
    // With a stored shift of 1 the distance would be shifted by 1 - 2 = -1, which counts as out of
    // range and leaves 0. What remains is half the rounding word: 50 / 2^3 = 6.
    EXPECT_EQ(AM_CalculateScoreCSV(am, 0), 6);
    am->scoreShift = 30;
    // Now the final shift is 30 + 2 = 32, the full width of the word, and the distance has already
    // been shifted away by 28, so nothing is left.
    EXPECT_EQ(AM_CalculateScoreCSV(am, 0), 0);
    // The weighted rule offsets the stored shift by 2 either way; at the ends
    // of its range that offset must still read as out of range, not wrap.
    AcousticModelSpec pruning = plain(36);
    pruning.byteWeights = true;
    AM* byte36 = loadWith(pruning, ParamBlockBuilder());
    ASSERT_NE(byte36, nullptr);
    ASSERT_EQ(byte36->stateKernel, &AM_CalculateScoreCSVByte36);
    std::vector<uint8_t> zero36(36, 0);
    AM_PrepareFrame(byte36, zero36.data(), 1);
    // Added in 32 bits, INT32_MAX + 2 would wrap to a negative number and INT32_MIN - 2 to a large
    // positive one. Both kernels must give 0 at either end.
    for (const int32_t shift : {INT32_MAX, INT32_MAX - 1, INT32_MIN, INT32_MIN + 1}) {
        SCOPED_TRACE(shift);
        am->scoreShift = byte36->scoreShift = shift;
        EXPECT_EQ(AM_CalculateScoreCSV(am, 0), 0);
        EXPECT_EQ(AM_CalculateScoreCSVByte36(byte36, 0), 0);
    }

    std::vector<uint8_t> a(36, 0), b(36, 255);
    AcousticModelSpec wide = plain(36);
    wide.covType = 5;
    wide.weights.clear();
    wide.constants.clear();
    wide.rounding = 1000;
    wide.shift = 3;
    am = loadWith(wide, ParamBlockBuilder());
    ASSERT_NE(am, nullptr);
    // The squared distance is 36 x 255^2 = 2340900, and (500 + 2340900) / 8 = 292675. The result
    // stops at 32767 although the model's own ceiling is 16383, so this function has a limit of
    // its own.
    EXPECT_EQ(AM_GetFrameDistance(am, a.data(), b.data()), 32767);
    // Two equal frames have distance 0, which leaves only the rounding: 1000 / 2 = 500, and 500 /
    // 8 = 62 rounded down.
    EXPECT_EQ(fea_GetRawScoreScalarCov(am, b.data(), b.data()), 62);
}

TEST_F(KernelTest, BackoffCompletesTheFirstLowestHead)
{
    GaussianSet set;
    set.dim = 24;
    set.offsets = {0, 2};
    set.means.assign(2, std::vector<uint8_t>(24, 100));
    set.weights.assign(2, std::vector<uint32_t>(24, 0));
    set.constants = {0, 0};
    AcousticModelSpec spec = gaussianModelSpec(set, GaussianForm::InnerProduct, true);
    spec.backoff = true;
    // A threshold of 0 lets no head through, as both are 8 x 100^2 = 80000 against a zero frame.
    // The kernel has to fall back on its lowest head.
    spec.partialThreshold = 0;
    spec.multiplier = 40;
    spec.rounding = 512;
    spec.shift = 10;
    spec.ceiling = 16383;
    AM* am = loadWith(spec, ParamBlockBuilder());
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->stateKernel, &AM_CalculateScoreScalarCovInnerProduct24Backoff);
    std::vector<uint8_t> zero(24, 0);
    AM_PrepareFrame(am, zero.data(), 1);
    // The chosen component is completed over all 24 dimensions: 24 x 100^2 = 240000, and (256 + 40
    // x 240000) / 1024 = 9375. The head alone would have cost 3125.
    EXPECT_EQ(AM_CalculateScoreScalarCovInnerProduct24Backoff(am, 0), 9375);
}

TEST_F(KernelTest, MeanSquaresFromPackedRows)
{
    std::mt19937 random(3);
    const GaussianSet set = makeGaussianSet(random, 24, 127, 0, 0, 2);
    AM* am = loadWith(gaussianModelSpec(set, GaussianForm::InnerProduct), ParamBlockBuilder());
    ASSERT_NE(am, nullptr);
    for (int32_t s = 0; s < set.states(); ++s)
        for (uint32_t k = set.offsets[static_cast<size_t>(s)]; k < set.offsets[static_cast<size_t>(s) + 1]; ++k) {
            // Kept apart as the first 8 dimensions and the other 16, the same split the pruning
            // kernels use. Even the tail is at most 16 x 127^2 = 258064.
            uint32_t head = 0, tail = 0, wantHead = 0, wantTail = 0;
            for (int d = 0; d < 24; ++d)
                (d < 8 ? wantHead : wantTail) += set.means[k][static_cast<size_t>(d)] * set.means[k][static_cast<size_t>(d)];
            AM_SumMeanSquares24(am, s, static_cast<int32_t>(k - set.offsets[static_cast<size_t>(s)]), &head, &tail);
            EXPECT_EQ(head, wantHead);
            EXPECT_EQ(tail, wantTail);
        }
}

// The scaling rules written out over reals, apart from the model's own.
int32_t scaledReference(Rule rule, int64_t distance, const AcousticModelSpec& spec)
{
    // The rounding word is halved before it is added, so 8192 adds 4096. Doubles hold all the
    // values involved exactly, which leaves the floors as the only rounding. By the scalar rule a
    // distance of 1000 with 40, 512 and 10 gives (256 + 40000) / 1024 = 39.
    const double half = std::floor(spec.rounding / 2.0);
    double cost = 0;
    if (rule == Rule::W)
        cost = std::floor((half + spec.multiplier * std::floor(std::ldexp(static_cast<double>(distance), -(spec.shift - 2)))) /
                          std::ldexp(1.0, spec.shift + 2));
    else
        cost = std::floor((half + spec.multiplier * static_cast<double>(distance)) / std::ldexp(1.0, spec.shift));
    return static_cast<int32_t>(std::min<double>(cost, spec.ceiling));
}

// A state trained on the device holds one mean in the added-model storage
// and has no weight row of its own: it takes the first row and, where rows
// belong to states or components, no constant. Given the mean of trained
// state 0 (one component, row 0, constant 0 where rows are its own), it
// scores exactly as that state, through the state and the component
// kernels the model installs, and both meet the distance computed from the
// means and weights. At finite thresholds the two states still agree.
TEST_F(KernelTest, AddedStatesScoreAsTheTrainedStateWithTheirMean)
{
    const struct {
        const char* name;
        GaussianForm form;
        int32_t dim;
        uint32_t maxValue;
        uint32_t maxWeight;
        Rule rule;
        ExactDistance exact;
        bool threshold;
        bool backoff;
        int32_t covType;
        uint32_t word31;
    } cases[] = {
        {"16-bit weights, per component", GaussianForm::Words16, 36, 255, 255, Rule::W, weightedSquares, false, false, 4, 0},
        {"16-bit weights, threshold", GaussianForm::Words16, 24, 255, 255, Rule::W, weightedSquares, true, false, 4, 0},
        {"16-bit weights, per state", GaussianForm::Words16, 24, 255, 255, Rule::W, weightedSquares, false, false, 3, 0},
        {"16-bit weights, shared", GaussianForm::Words16, 24, 255, 255, Rule::W, weightedSquares, false, false, 2, 0},
        {"byte weights", GaussianForm::Bytes, 24, 255, 255, Rule::W, weightedSquares, false, false, 4, 0},
        {"byte weights, threshold", GaussianForm::Bytes, 24, 255, 255, Rule::W, weightedSquares, true, false, 4, 0},
        {"byte weights, 36", GaussianForm::Bytes, 36, 255, 255, Rule::W, weightedSquares, false, false, 4, 0},
        {"byte weights, 36, threshold", GaussianForm::Bytes, 36, 255, 255, Rule::W, weightedSquares, true, false, 4, 0},
        {"4-bit", GaussianForm::FourBit, 24, 15, 15, Rule::W, weightedSquares, false, false, 4, 0},
        {"Turtle", GaussianForm::TurtleHare, 24, 255, 255, Rule::W, weightedSquares, false, false, 4, 1},
        {"Hare", GaussianForm::TurtleHare, 36, 31, 31, Rule::W, weightedSquares, false, false, 4, 0},
        {"inner product", GaussianForm::InnerProduct, 24, 127, 0, Rule::S, squares, false, false, 5, 0},
        {"inner product, threshold", GaussianForm::InnerProduct, 24, 127, 0, Rule::S, squares, true, false, 5, 0},
        {"inner product, back-off", GaussianForm::InnerProduct, 24, 127, 0, Rule::S, squares, true, true, 5, 0},
        {"inner product, 4-bit", GaussianForm::InnerProduct4Bit, 24, 15, 0, Rule::S, squares, false, false, 5, 0},
        {"inner product, 4-bit, threshold", GaussianForm::InnerProduct4Bit, 24, 15, 0, Rule::S, squares, true, false, 5, 0},
        {"inner product, 4-bit, back-off", GaussianForm::InnerProduct4Bit, 24, 15, 0, Rule::S, squares, true, true, 5, 0},
        {"scalar bytes", GaussianForm::Words16, 24, 255, 0, Rule::S, squares, false, false, 5, 0},
        {"scalar 4-bit", GaussianForm::FourBit, 24, 15, 0, Rule::S, squares, false, false, 5, 0},
        {"Laplacian", GaussianForm::Laplacian, 24, 255, 255, Rule::S, weightedAbsolute, false, false, 4, 0},
        {"Laplacian, per state", GaussianForm::Laplacian, 24, 255, 255, Rule::S, weightedAbsolute, false, false, 3, 0},
        {"Laplacian, scalar", GaussianForm::Laplacian, 24, 255, 0, Rule::S, absolute, false, false, 5, 0},
        {"Laplacian words", GaussianForm::LaplacianWords, 24, 15, 0, Rule::S, absolute, false, false, 5, 0},
        {"Laplacian words, weighted", GaussianForm::LaplacianWords, 24, 15, 4, Rule::S, weightedAbsolute, false, false, 4, 0},
    };
    std::mt19937 random(23);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int model = 0; model < 4; ++model) {
            SCOPED_TRACE(model);
            GaussianSet set = makeGaussianSet(random, c.dim, c.maxValue, c.maxWeight, (1u << 20) - 1);
            // State 0 has exactly one component.
            set.offsets[1] = 1;
            // Offsets must not decrease. Where the first states were empty, later offsets of 0 are
            // lifted to 1: {0, 0, 0, 3} becomes {0, 1, 1, 3}.
            for (size_t i = 2; i < set.offsets.size(); ++i)
                set.offsets[i] = std::max<uint32_t>(set.offsets[i], 1);
            // Where rows are the state's or the component's own, the added
            // state takes none of their constant: with one, the states differ.
            const bool ownRows = c.covType == 3 || c.covType == 4;
            // Only for types 3 and 4 does the constant matter, and there every other model keeps
            // the random one. Trained and added state may then differ, and the added state is
            // compared with the computed distance alone.
            const bool sameConstant = !ownRows || model % 2 == 0;
            if (sameConstant && ownRows)
                set.constants[0] = 0;
            // Describes what the added state should score: row 0 and its mean, with the constant
            // cleared where it takes none. The model itself is still built from set, which keeps
            // its constant.
            GaussianSet reference = set;
            if (ownRows)
                reference.constants[0] = 0;
            AcousticModelSpec spec = gaussianModelSpec(set, c.form, c.threshold, c.covType);
            // Rows by state or one shared row: the first components' rows.
            const size_t rows = static_cast<size_t>(spec.varRows());
            // The set has a row for each component, but these types store one per state or one in
            // all. The surplus rows are cut off; row 0, which the comparison rests on, stays.
            if (c.covType == 2 || c.covType == 3) {
                spec.weights.resize(rows * static_cast<size_t>(spec.varStride()));
                spec.constants.resize(rows);
            }
            spec.addedModels = true;   // phones 3 and 4: states S .. S + 3
            spec.backoff = c.backoff;
            const bool w = c.rule == Rule::W;
            spec.multiplier = w ? 3000 : (c.maxValue == 15 ? 2000 : 40);
            spec.rounding = w ? 8192 : 512;
            spec.shift = w ? 12 : 10;
            spec.ceiling = 32767;
            // Models 0 and 1 use bounds that no distance reaches, so the plain distance is the
            // right answer. With finite bounds it need not be, and the two states are then only
            // compared with each other. A model whose constants differ has to be wide, or nothing
            // would be checked.
            const bool wide = model < 2 || !sameConstant;
            spec.distanceCeiling = wide ? 0x7FFFFFFF : 40000000;
            spec.partialThreshold = wide ? 0x7FFFFFFF - 1000000 : (w ? 2000000 : (c.maxValue == 15 ? 150 : 30000));
            spec.backoffPenalty = wide ? 0 : 40000;
            AM* am = loadWith(spec, ParamBlockBuilder().word(kBrevitParamScoreTurtleFormat, c.word31));
            ASSERT_NE(am, nullptr);
            const int32_t S = set.states();
            ASSERT_EQ(am->addedStateCount, 4);
            // Picks an added state other than the first, because state S must keep its zero mean
            // for the check at the end of each frame.
            const uint16_t added = AM_GetAddedStateId(am, 4, 1);
            AM_SetComponentMean(am, added, 0, set.means[0].data());
            std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> owned(AM_NewScoringSet(), AM_DeleteScoringSet);
            AMScoringSet* scoring = owned.get();
            ASSERT_NE(scoring, nullptr);
            AM_GetScoringFunctions(am, scoring, 0, 0);
            for (int f = 0; f < 20; ++f) {
                std::vector<uint8_t> x(static_cast<size_t>(c.dim));
                for (auto& b : x)
                    b = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, c.maxValue)(random));
                AM_NewFrame(am, x.data(), nullptr, scoring, f, 1);
                const int32_t trained = AM_ScoreStateDirect(am, 0, 0, 0);
                const int32_t direct = AM_ScoreStateDirect(am, added, 0, 0);
                // The same score must come out whether it is asked for through the scoring set's
                // path or directly.
                ASSERT_EQ(AM_GetStateScore(am, added), direct);
                if (sameConstant) {
                    ASSERT_EQ(direct, trained) << "frame " << f;
                    ASSERT_EQ(AM_ScoreComponent(am, added, 0), AM_ScoreComponent(am, 0, 0));
                }
                if (wide) {
                    // Goes through scaledReference and not the model's own scaling, so an error
                    // common to the kernel and that scaling would still show.
                    const int32_t want = scaledReference(c.rule, c.exact(reference, 0, x), spec);
                    ASSERT_EQ(AM_ScoreComponent(am, added, 0), want) << "frame " << f;
                    // Built on the component costs, the minimum starts at 16384.
                    ASSERT_EQ(direct, am->stateKernel == AM_CalculateFullScore ? std::min(want, 16384) : want);
                }
                // The other added states hold the zero mean they started with.
                GaussianSet zero = reference;
                // Only the mean is set to zero; the weights and the constant stay those of row 0.
                // The check shows that storing one added mean left the neighbouring state alone.
                zero.means[0].assign(static_cast<size_t>(c.dim), 0);
                if (wide) {
                    ASSERT_EQ(AM_ScoreComponent(am, S, 0), scaledReference(c.rule, c.exact(zero, 0, x), spec));
                }
                uint32_t crc = 0;
                // Closes the frame before the next one is announced, so each round begins from the
                // same state of the model.
                AM_EndFrame(am, 0, &crc);
            }
        }
    }
}

// One row of the selection table: shape edits the spec that small() returns, and the two pointers
// name the kernels the loaded model must have installed.
struct Selection {
    const char* name;
    std::function<void(AcousticModelSpec&)> shape;
    AMStateKernel state;
    AMComponentKernel component;
    uint32_t word31 = 0;
};

// A 36-dimension inner-product model with the NonEst flag scores over every
// dimension through the kernels it installs: the state cost meets the
// squared distance worked out in doubles, as does each component cost.
TEST_F(KernelTest, NonEst36InnerProductScoresEveryDimension)
{
    std::mt19937 random(36);
    for (int model = 0; model < 10; ++model) {
        const GaussianSet set = makeGaussianSet(random, 36, 127, 0, 0);
        // The scaling and the maximum of 127 match the other inner-product cases; only the
        // dimension and the flag differ. The kernels are reached through the model's pointers, so
        // the test also holds if another correct kernel is installed.
        AcousticModelSpec spec = gaussianModelSpec(set, GaussianForm::InnerProduct, false, 5);
        spec.nonEst = 1;
        spec.multiplier = 40;
        spec.rounding = 512;
        spec.shift = 10;
        spec.ceiling = 16383;
        spec.distanceCeiling = 0x7FFFFFFF;
        AM* am = loadWith(spec, ParamBlockBuilder());
        ASSERT_NE(am, nullptr) << "model " << model;
        for (int f = 0; f < 50; ++f) {
            std::vector<uint8_t> x(36);
            for (auto& b : x)
                b = static_cast<uint8_t>(std::uniform_int_distribution<uint32_t>(0, 127)(random));
            const int16_t value = 0;
            AM_NewFrame(am, x.data(), &value, nullptr, f, 1);
            for (int32_t s = 0; s < set.states(); ++s) {
                const size_t first = set.offsets[static_cast<size_t>(s)];
                const size_t last = set.offsets[static_cast<size_t>(s) + 1];
                // An empty state has no least distance to compare with, and the large starting
                // value below could not be turned into a cost.
                if (first == last)
                    continue;
                double best = 1e30;
                for (size_t k = first; k < last; ++k) {
                    // The sums are whole numbers of at most 36 x 127^2 = 580644, which a double
                    // holds exactly, so the casts back to integers lose nothing.
                    double sum = 0;
                    for (size_t d = 0; d < x.size(); ++d) {
                        const double diff = static_cast<double>(set.means[k][d]) - x[d];
                        sum += diff * diff;
                    }
                    best = std::min(best, sum);
                    EXPECT_EQ(am->componentKernel(am, s, static_cast<int32_t>(k - first)),
                              scaledReference(Rule::S, static_cast<int64_t>(sum), spec))
                        << "model " << model << " state " << s << " component " << k - first;
                }
                ASSERT_EQ(am->stateKernel(am, s), scaledReference(Rule::S, static_cast<int64_t>(best), spec))
                    << "model " << model << " frame " << f << " state " << s;
            }
        }
    }
}

// The base model of the selection and refusal tests. With one component in each of its five
// states, every state is odd, which is why the plain 24-dimension case ends up with the odd
// kernel.
AcousticModelSpec small()
{
    AcousticModelSpec s;
    s.tree = AcousticTreeSpec::none();
    s.modelRows = {{0, 0}};
    s.states = 5;
    s.componentsPerState = 1;
    s.dim = 24;
    return s;
}

TEST_F(KernelTest, SelectionFollowsTheStorageForm)
{
    // Sets the storage and the covariance type together, as the squared inner-product cases need
    // both. The Laplacian cases set the storage themselves because one of them keeps its weights.
    const auto ip = [](AcousticModelSpec& s) {
        s.storage = AcousticStorage::InnerProduct;
        s.covType = 5;
    };
    // Flags combine, and the combination decides: adding 4-bit means or a threshold to the same
    // storage leads to other kernels. A new kernel needs a row here with the smallest set of flags
    // that selects it.
    const Selection cases[] = {
        {"Laplacian scalar", [](AcousticModelSpec& s) { s.laplacian = true; s.covType = 5; },
         AM_CalculateFullScore, AM_CalculateComponentScoreLaplacianScalarCov},
        {"Laplacian", [](AcousticModelSpec& s) { s.laplacian = true; }, AM_CalculateFullScore,
         AM_CalculateComponentScoreLaplacian},
        {"Laplacian words scalar",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.laplacian = s.fourBitMeans = true;
             s.covType = 5;
         },
         AM_CalculateLaplacianScalarCovInnerProduct24Even4B, AM_CalculateLaplacianScalarCovInnerProduct24Component4B},
        {"Laplacian words weighted",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::InnerProduct;
             s.laplacian = s.fourBitMeans = s.fourBitWeights = true;
         },
         AM_CalculateLaplacianCSVInnerProduct24Even4B, AM_CalculateLaplacianCSVInnerProduct24Component4B},
        {"inner product back-off 4-bit", [&](AcousticModelSpec& s) { ip(s); s.threshold = s.backoff = s.fourBitMeans = true; },
         AM_CalculateScoreScalarCovInnerProduct24Backoff4B, AM_CalculateComponentScoreScalarCov4B},
        {"inner product back-off", [&](AcousticModelSpec& s) { ip(s); s.threshold = s.backoff = true; },
         AM_CalculateScoreScalarCovInnerProduct24Backoff, AM_CalculateComponentScoreScalarCovInnerProduct24},
        {"inner product threshold 4-bit", [&](AcousticModelSpec& s) { ip(s); s.threshold = s.fourBitMeans = true; },
         AM_CalculateScoreScalarCovInnerProduct24Even4B, AM_CalculateComponentScoreScalarCov4B},
        {"inner product threshold", [&](AcousticModelSpec& s) { ip(s); s.threshold = true; },
         AM_CalculateScoreScalarCovInnerProduct24Even, AM_CalculateComponentScoreScalarCovInnerProduct24},
        {"inner product 4-bit (restricted)", [&](AcousticModelSpec& s) { ip(s); s.fourBitMeans = true; },
         AM_CalculateScoreScalarCovInnerProduct24Even4BNonEst, AM_CalculateComponentScoreScalarCov4B},
        {"inner product NonEst 24 (restricted)", [&](AcousticModelSpec& s) { ip(s); s.nonEst = 1; },
         AM_CalculateScoreScalarCovInnerProduct24OddNonEst, AM_CalculateComponentScoreScalarCovInnerProduct24NonEst},
        {"inner product 24 (restricted, odd)", ip, AM_CalculateScoreScalarCovInnerProduct24OddSimple,
         AM_CalculateComponentScoreScalarCovInnerProduct24Simple},
        {"inner product 24 (restricted, even)",
         [&](AcousticModelSpec& s) { ip(s); s.componentsPerState = 2; },
         AM_CalculateScoreScalarCovInnerProduct24EvenSimple, AM_CalculateComponentScoreScalarCovInnerProduct24Simple},
        {"inner product 36 (restricted)", [&](AcousticModelSpec& s) { ip(s); s.dim = 36; },
         AM_CalculateScoreScalarCovInnerProduct36Simple, AM_CalculateComponentScoreScalarCovInnerProduct36Simple},
        {"inner product NonEst 36", [&](AcousticModelSpec& s) { ip(s); s.dim = 36; s.nonEst = 1; },
         AM_CalculateFullScore, AM_CalculateComponentScoreScalarCov},
        {"inner product 12", [&](AcousticModelSpec& s) { ip(s); s.dim = 12; },
         AM_CalculateScoreScalarCovInnerProduct12EvenSimple, AM_CalculateComponentScoreScalarCovInnerProduct12Simple},
        {"inner product 28", [&](AcousticModelSpec& s) { ip(s); s.dim = 28; },
         AM_CalculateScoreScalarCovInnerProductSimpleGeneral, AM_CalculateComponentScoreScalarCov},
        {"scalar 4-bit", [](AcousticModelSpec& s) { s.covType = 5; s.fourBitMeans = true; },
         AM_CalculateScoreScalarCov4B, AM_CalculateComponentScoreScalarCov4B},
        {"scalar", [](AcousticModelSpec& s) { s.covType = 5; }, AM_CalculateFullScore,
         AM_CalculateComponentScoreScalarCov},
        {"4-bit means and weights", [](AcousticModelSpec& s) { s.fourBitMeans = s.fourBitWeights = s.byteWeights = true; },
         AM_CalculateFullScore, AM_CalculateComponentScoreCSV4B},
        {"Hare", [](AcousticModelSpec& s) { s.storage = AcousticStorage::HareTurtle; s.byteWeights = true; s.dim = 36; },
         AM_CalculateScoreCSVInnerProductHare, AM_CalculateComponentScoreCSVInnerProductHare},
        {"Turtle", [](AcousticModelSpec& s) { s.storage = AcousticStorage::HareTurtle; s.byteWeights = true; },
         AM_CalculateScoreCSVInnerProductTurtle, AM_CalculateComponentScoreCSVInnerProductTurtle, 1},
        {"byte weights 36", [](AcousticModelSpec& s) { s.byteWeights = true; s.dim = 36; },
         AM_CalculateScoreCSVByte36, AM_CalculateComponentScoreCSVByte},
        {"byte weights", [](AcousticModelSpec& s) { s.byteWeights = true; }, AM_CalculateScoreCSVByte,
         AM_CalculateComponentScoreCSVByte},
        {"byte weights threshold 36", [](AcousticModelSpec& s) { s.byteWeights = s.threshold = true; s.dim = 36; },
         AM_CalculateScoreCSVByteThreshold36, AM_CalculateComponentScoreCSVByte},
        {"byte weights threshold", [](AcousticModelSpec& s) { s.byteWeights = s.threshold = true; },
         AM_CalculateScoreCSVByteThreshold, AM_CalculateComponentScoreCSVByte},
        {"threshold", [](AcousticModelSpec& s) { s.threshold = true; }, AM_CalculateScoreCSVThreshold,
         AM_CalculateComponentScoreCSV},
        {"per component", [](AcousticModelSpec&) {}, AM_CalculateScoreCSV, AM_CalculateComponentScoreCSV},
        {"global", [](AcousticModelSpec& s) { s.covType = 2; }, AM_CalculateScoreCSV, AM_CalculateComponentScoreCSV},
        {"per state", [](AcousticModelSpec& s) { s.covType = 3; }, AM_CalculateFullScore,
         AM_CalculateComponentScoreCSV},
    };
    for (const Selection& c : cases) {
        SCOPED_TRACE(c.name);
        AcousticModelSpec spec = small();
        c.shape(spec);
        AM* am = loadWith(spec, ParamBlockBuilder().word(kBrevitParamScoreTurtleFormat, c.word31));
        ASSERT_NE(am, nullptr);
        // Only pointers are compared, no frame is scored. That the kernels compute the right cost
        // is shown by the tests above.
        EXPECT_EQ(am->stateKernel, c.state);
        EXPECT_EQ(am->componentKernel, c.component);
        // The checksum functions and adaptation hooks do not depend on the storage form, so the
        // same five are expected for each row.
        EXPECT_EQ(am->modelCrc, &AM_ComputeCRC);
        EXPECT_EQ(am->dynSilCrc, &AM_DynSilComputeCRC);
        EXPECT_EQ(am->accumulatorCrc, &AM_ComputeAccumulatorCRC);
        EXPECT_EQ(am->adaptHook, &AM_AdaptModelsUsingMAPPriv);
        EXPECT_EQ(am->mllrHook, &AM_MLLRAdapt);
    }
}

TEST_F(KernelTest, OddMajorityAndPresetKernels)
{
    AcousticModelSpec spec = small();
    spec.storage = AcousticStorage::InnerProduct;
    spec.covType = 5;
    spec.states = 5;
    spec.offsets = {0, 1, 3, 4, 6, 7};   // 3 odd, 2 even
    AM* am = loadWith(spec, ParamBlockBuilder());
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->stateKernel, &AM_CalculateScoreScalarCovInnerProduct24OddSimple);
    spec.states = 4;
    // The states have 1, 2, 1 and 2 components. On a tie the even kernel is chosen, so odd states
    // need a true majority.
    spec.offsets = {0, 1, 3, 4, 6};      // 2 odd, 2 even
    am = loadWith(spec, ParamBlockBuilder());
    ASSERT_NE(am, nullptr);
    EXPECT_EQ(am->stateKernel, &AM_CalculateScoreScalarCovInnerProduct24EvenSimple);
    am->daMode = 1;
    // The tied model that was just given the even kernel now counts as odd, so this mode overrides
    // the count of the states.
    EXPECT_EQ(AM_IsOddMajority(am), 1);
    // Kernels already there are kept; a model without them gets a choice.
    am->stateKernel = AM_CalculateFullScore;
    // Called again on a loaded model, the initialisation still succeeds but leaves the pointer set
    // above alone, although its own choice had been the even kernel.
    EXPECT_EQ(AM_InitScoring(am), 1);
    EXPECT_EQ(am->stateKernel, &AM_CalculateFullScore);
    spec.secondConstant = true;   // no kernels preset by the flag alone
    am = loadWith(spec, ParamBlockBuilder());
    ASSERT_NE(am, nullptr);
    EXPECT_NE(am->stateKernel, nullptr);
}

// Each case describes rows too short or of the wrong layout for the kernel that would read them.
// Loading has to return null, because the kernels trust the sizes and do not check them again.
TEST_F(KernelTest, ModelsAKernelWouldOverrunAreRefused)
{
    const struct {
        const char* name;
        std::function<void(AcousticModelSpec&)> shape;
        uint32_t word31 = 0;
    } cases[] = {
        {"odd dimension with 4-bit means",
         [](AcousticModelSpec& s) {
             // Two 4-bit values share a byte, so 23 dimensions would end in the middle of one.
             s.dim = 23;
             s.fourBitMeans = s.fourBitWeights = s.byteWeights = true;
         }},
        {"Hare outside 36 dimensions",
         [](AcousticModelSpec& s) {
             // small() has 24 dimensions and the format word stays 0, which asks for the Hare
             // kernels; the selection table uses those with 36.
             s.storage = AcousticStorage::HareTurtle;
             s.byteWeights = true;
         }},
        {"byte weights where 16-bit ones are read",
         [](AcousticModelSpec& s) {
             // Type 3 gets the component kernel for 16-bit weights. With 24 dimensions it would
             // read 48 bytes from rows that hold only 24.
             s.byteWeights = true;
             s.covType = 3;
         }},
        {"4-bit weight rows under 16-bit weighted kernels, per component",
         [](AcousticModelSpec& s) { s.fourBitWeights = true; }},
        {"4-bit weight rows under 16-bit weighted kernels, per state",
         [](AcousticModelSpec& s) {
             // A 4-bit row of 24 weights takes 12 bytes, a quarter of the 48 that a 16-bit kernel
             // reads. The next case is the same with one row shared by all.
             s.fourBitWeights = true;
             s.covType = 3;
         }},
        {"4-bit weight rows under 16-bit weighted kernels, shared",
         [](AcousticModelSpec& s) {
             s.fourBitWeights = true;
             s.covType = 2;
         }},
        {"4-bit weight rows under the Laplacian kernel",
         [](AcousticModelSpec& s) {
             // The Laplacian kernel for bytes also expects full weight rows. The 4-bit Laplacian
             // form of the selection table goes with inner-product storage and 4-bit means.
             s.fourBitWeights = true;
             s.laplacian = true;
         }},
        {"4-bit weight rows under byte-weight kernels",
         [](AcousticModelSpec& s) { s.fourBitWeights = s.byteWeights = true; }},
        {"4-bit weight rows under byte-weight threshold kernels",
         [](AcousticModelSpec& s) { s.fourBitWeights = s.byteWeights = s.threshold = true; }},
        {"Turtle weight rows cut short by their word storage",
         [](AcousticModelSpec& s) {
             s.storage = AcousticStorage::HareTurtle;
             s.byteWeights = true;
             s.dim = 6;
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AcousticModelSpec spec = small();
        c.shape(spec);
        // The format word is passed in every case, though only the last sets it. The fault must
        // come from the shape alone, so all else is left as in small(), which loads in the
        // selection test.
        EXPECT_EQ(loadWith(spec, ParamBlockBuilder().word(kBrevitParamScoreTurtleFormat, c.word31)), nullptr);
    }
}

} // namespace
