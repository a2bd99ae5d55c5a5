// The multiply-add kernel's constants and the distance-range check, worked
// out at load, against the weight sums of AM_WeightBias.
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_simd.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace {

// Type-4 model of one component a state: a weight row and a constant each.
AcousticModelSpec rowsSpec(int32_t dim, int32_t states, uint32_t seed)
{
    AcousticModelSpec spec;
    spec.tree = AcousticTreeSpec::none();
    spec.states = states;
    spec.dim = dim;
    spec.covType = 4;
    spec.componentsPerState = 1;
    spec.multiplier = 1;
    spec.rounding = 128;
    spec.shift = 10;
    std::mt19937 random(seed);
    for (int32_t i = 0; i < states * dim; ++i)
        spec.weights.push_back(random() % 4 == 0 ? 0x7FFF : random() % 0x8000);
    for (int32_t i = 0; i < states; ++i)
        spec.constants.push_back(static_cast<int32_t>(random() % (1u << 20)));
    for (int32_t i = 0; i < states * dim; ++i)
        spec.means.push_back(static_cast<uint8_t>(random()));
    return spec;
}

class BiasedConstantsTest : public AcousticTest {};

TEST_F(BiasedConstantsTest, EveryRowHoldsItsConstantPlusItsWeightSums)
{
    for (const int32_t dim : {1, 15, 16, 17, 39, 80}) {
        SCOPED_TRACE(dim);
        const AcousticModelSpec spec = rowsSpec(dim, 9, static_cast<uint32_t>(dim));
        AM* am = load(spec);
        ASSERT_NE(am, nullptr);
        ASSERT_EQ(am->weightsBiased, 1);
        ASSERT_EQ(am->biasedRows, spec.states);
        const auto* weights = static_cast<const uint16_t*>(am->invVar16.data);
        for (int32_t row = 0; row < spec.states; ++row) {
            const uint16_t* w = weights + static_cast<size_t>(row) * static_cast<uint32_t>(am->varStride);
            const auto constant = static_cast<uint32_t>(spec.constants[static_cast<size_t>(row)]);
            EXPECT_EQ(am->biasedConstants[row], static_cast<int32_t>(constant + AM_WeightBias(w, dim)));
            EXPECT_EQ(am->biasedConstants[am->biasedRows + row],
                      static_cast<int32_t>(constant + AM_WeightBias(w, std::min(dim, 16))));
        }
    }
}

TEST_F(BiasedConstantsTest, AWeightOfHalfTheRangeAnywhereInARowLeavesTheRowsUnbiased)
{
    for (const int32_t at : {0, 15, 16, 38}) {
        SCOPED_TRACE(at);
        AcousticModelSpec spec = rowsSpec(39, 5, 7);
        spec.weights[static_cast<size_t>(3 * spec.dim + at)] = 0x8000;
        AM* am = load(spec);
        ASSERT_NE(am, nullptr);
        EXPECT_EQ(am->weightsBiased, 0);
    }
}

// A row's largest distance is its constant plus 255^2 times its weight sum:
// in range up to INT32_MAX, out of it one above, and a negative constant is
// out of it whatever the weights.
TEST_F(BiasedConstantsTest, DistancesAreInRangeUpToTheLargestInt32)
{
    const struct {
        int64_t aboveLimit;  // the heaviest row's largest distance less INT32_MAX
        int32_t lastConstant;
        int32_t inRange;
    } cases[] = {{0, 5, 1}, {-1, 5, 1}, {1, 5, 0}, {-1000, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aboveLimit);
        AcousticModelSpec spec = rowsSpec(3, 4, 3);
        std::fill(spec.weights.begin(), spec.weights.begin() + 3, 11000u);
        std::fill(spec.weights.begin() + 3, spec.weights.end(), 7u);
        const int64_t weightSum = 3 * 11000;
        spec.constants[0] = static_cast<int32_t>(INT32_MAX - int64_t{255 * 255} * weightSum + c.aboveLimit);
        spec.constants[3] = c.lastConstant;
        AM* am = load(spec);
        ASSERT_NE(am, nullptr);
        EXPECT_EQ(am->distancesInRange, c.inRange);
    }
}

} // namespace
